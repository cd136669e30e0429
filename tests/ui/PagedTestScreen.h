/*
 * Backs a paged screen with plain members, so a test can set what the screen edits and read what
 * it called. TestPages answers the hooks of PagedMode from these members and logs edits and
 * writes; PagedUi owns the Ui, installs the screen in it and sends keys through keyEvent.
 * Constructing PagedUi only installs the screen, and enter() then makes it the current mode.
 * Results are read from the display, from the store or from the logs.
 */
#pragma once
// A concrete paged screen for tests: it edits a 256-byte store (byte = the item's location) and
// shows the generic page groups of the canonical data (group pages 100 and 106), or one fixed
// group page.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testrom/UiData.h"
#include "ui/FirmwareText.h"
#include "ui/PagedMode.h"
#include "ui/Ui.h"

namespace vek::ui::testing {

class TestPages : public PagedMode
{
public:
    // Draws through the refresh override, so one entry raises both entered and refreshed.
    void enter(Ui& ui) override
    {
        entered += 1;
        refresh(ui);
    }
    bool key(Ui& ui, Key k, bool pressed) override { return PagedMode::key(ui, k, pressed); }
    void refresh(Ui& ui) override
    {
        refreshed += 1;
        PagedMode::refresh(ui);
    }
    // A set fixedGroup wins over the list. Otherwise groupIndex picks from the generic list, and
    // at() throws when it lies outside that list.
    int currentPage(Ui& ui) override
    {
        if (fixedGroup)
            return *fixedGroup;
        const PageList list = readPageList(*ui.image, testrom::canonical::genericGroupList);
        return list.pages.at(static_cast<std::size_t>(groupIndex));
    }
    // Hands out a pointer into store, so an edit made through it shows up there at once.
    // Label-only items and locations outside 0 to 255 have no byte and get null.
    std::uint8_t* valuePointer(Ui&, const Item& item) override
    {
        if (item.labelOnly || item.location < 0 || item.location >= static_cast<int>(store.size()))
            return nullptr;
        return &store[static_cast<std::size_t>(item.location)];
    }
    void beginEdit(Ui&, const Item&) override { beginEdits += 1; }
    void endEdit(Ui&, const Item& item, std::uint8_t*) override { endEdits.push_back(item.descriptorAddress); }
    // Logs -1 when Write comes with no current item.
    void write(Ui&, const Item* current) override { writes.push_back(current ? current->descriptorAddress : -1); }
    int pageCount(Ui&) override { return groups; }
    int pageIndex(Ui&) override { return groupIndex; }
    void setPageIndex(Ui&, int index) override { groupIndex = index; }
    std::string pageTitle(Ui& ui, int index) override
    {
        const PageList list = readPageList(*ui.image, testrom::canonical::genericGroupList);
        return optionText(*ui.image, list.titles, index);
    }

    std::array<std::uint8_t, 256> store{};
    std::optional<int> fixedGroup;
    int groups = 0; // page groups offered with Page held (0 or 2)
    int groupIndex = 0;
    int entered = 0;
    int refreshed = 0;
    int beginEdits = 0;
    std::vector<std::int32_t> endEdits;
    std::vector<std::int32_t> writes;
};

// A Ui on the canonical data with a TestPages screen as base mode 1, entered.
struct PagedUi
{
    explicit PagedUi(const FirmwareImage& image = testrom::uiFirmware()) : ui(std::make_unique<Ui>(image))
    {
        auto p = std::make_unique<TestPages>();
        // The raw pointer is taken before the move, which leaves p empty. It stays valid while
        // baseModes holds this screen.
        pages = p.get();
        ui->baseModes[kEditSoundMode] = std::move(p);
    }

    void enter() { ui->enterMode(kEditSoundMode); }
    void press(Key k) { keyEvent(*ui, k, true); }
    void release(Key k) { keyEvent(*ui, k, false); }
    void tap(Key k)
    {
        press(k);
        release(k);
    }
    // Row r covers cells 16 * r to 16 * r + 15, read straight from the display and not from the
    // LCD view.
    std::string row(int r) const
    {
        return std::string(ui->display.text.begin() + 16 * r, ui->display.text.begin() + 16 * r + 16);
    }
    std::vector<int> blinking() const
    {
        std::vector<int> cells;
        for (int i = 0; i < kLcdCells; ++i)
            if (ui->display.blink[static_cast<std::size_t>(i)] != 0)
                cells.push_back(i);
        return cells;
    }
    // Shows sub-page `index` of the current group with item `item` selected.
    void show(int index, int item)
    {
        const int group = pages->currentPage(*ui);
        *pageMemoryEntry(*ui, group) = static_cast<std::uint8_t>(index);
        const auto subs = pages->subPages(*ui);
        // Item memory is keyed by the sub-page, so the list is read first. Both memories are set
        // before the refresh that draws from them.
        ui->memory.itemMemory[subs.at(static_cast<std::size_t>(index))] = static_cast<std::uint8_t>(item);
        pages->refresh(*ui);
    }
    std::int32_t selectedDescriptor()
    {
        const auto it = pages->currentItem(*ui);
        return it ? it->descriptorAddress : -1;
    }

    std::unique_ptr<Ui> ui;
    TestPages* pages = nullptr;
};

} // namespace vek::ui::testing

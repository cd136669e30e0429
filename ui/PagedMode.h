#pragma once
// The common machinery of the screens made of firmware pages: the screen's group page lists its
// sub-pages, each sub-page lists labels, texts, parameter items and nested pages. The screen
// remembers per group which sub-page and per sub-page which item was last selected, draws a page
// with the selected value blinking, steps values with the value keys (accelerating auto-repeat,
// jumps to minimum, maximum and middle), moves between items and sub-pages with the parameter
// keys, and may offer groups of pages chosen with the Page key held.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/FirmwareText.h"
#include "ui/Ui.h"

namespace vek::ui {

// Written after a page group's title while the Page key is held.
inline constexpr std::int32_t kPageTitleTail = 0xC05948;
// Page numbers the page table holds (0..310); a group page outside it has no sub-pages.
inline constexpr int kPageTableEntries = 311;
// pageMemory always covers at least the pages 0..31.
inline constexpr int kMinPageMemory = 32;
// Bounds of the walk over a sub-page and its nested pages: nesting depth, entries visited in one
// walk, and items collected (item indices are stored in a byte).
inline constexpr int kMaxPageNesting = 8;
inline constexpr int kMaxPageWalkEntries = 1024;
inline constexpr std::size_t kMaxPageItems = 255;
// Sub-page passes of one parameter move.
inline constexpr int kMaxParameterPasses = 64;
// Descriptors of type 6 that a leftward move never skips.
inline constexpr std::int32_t kZoneKeyItem = 0xC06E92;
inline constexpr std::int32_t kKeyPairExceptionItem = 0xC07948;

class PagedMode : public Mode
{
public:
    void reselect(Ui& ui) override;
    // Subclasses handle their own keys and hand the rest to PagedMode::key.
    bool key(Ui& ui, Key key, bool pressed) override = 0;
    void refresh(Ui& ui) override;
    void soundChanged(Ui& ui) override;
    bool blocksKey(Ui& ui, Key key) override;

    virtual void draw(Ui& ui);
    // Page number of the group page whose entries are this screen's sub-pages.
    virtual int currentPage(Ui& ui) = 0;
    // The stored byte an item edits; null = none.
    virtual std::uint8_t* valuePointer(Ui& ui, const Item& item) = 0;
    // True when the screen drew the value itself.
    virtual bool formatValue(Ui& ui, const Item& item, bool selected);
    // True when the screen handled the change itself.
    virtual bool change(Ui& ui, const Item& item, int delta, std::optional<Jump> jump);
    virtual bool isItemVisible(Ui& ui, const Item& item);
    // Before a stored byte changes, and after it changed.
    virtual void beginEdit(Ui& ui, const Item& item);
    virtual void endEdit(Ui& ui, const Item& item, std::uint8_t* value);
    // The Write key, with the selected item or none.
    virtual void write(Ui& ui, const Item* current) = 0;
    // Page groups selectable with Page held.
    virtual int pageCount(Ui& ui);
    virtual int pageIndex(Ui& ui);
    virtual void setPageIndex(Ui& ui, int index);
    virtual std::string pageTitle(Ui& ui, int index);

    // Index into the sub-page list of the sub-page shown (corrected to 0 when out of range).
    int rememberedPage(Ui& ui);
    // The selected item of the sub-page shown, none when it has no selectable item.
    std::optional<Item> currentItem(Ui& ui);
    void drawPage(Ui& ui, int pageOffset, int selectedIndex, int& counter, std::optional<Item>& selected);
    void drawValue(Ui& ui, const Item& item, bool selected);
    // The items of a sub-page, nested pages in place, texts left out.
    std::vector<Item> collectPageItems(Ui& ui, int pageOffset);
    void stepPage(Ui& ui, int direction);
    void drawPageTitle(Ui& ui);
    void changeValue(Ui& ui, int delta, std::optional<Jump> jump);
    // Another item of the page on the display becomes selected.
    void drawItem(Ui& ui, const Item& item);
    void redrawValue(Ui& ui, const Item& item);

    // The group page's sub-page offsets (-1 for an entry that is no page reference).
    std::vector<std::int32_t> subPages(Ui& ui);

    std::uint8_t pageHeld = 0;
    std::uint8_t skipValueRedraw = 0;

protected:
    // Blink-selects an item: its value is drawn blinking, every other cell stops blinking.
    void blinkSelect(Ui& ui, const Item& item, int cost);

private:
    struct Selection
    {
        int index;
        Item item;
    };
    std::optional<Selection> selection(Ui& ui);
    void moveParameter(Ui& ui, Key key, int direction);
};

// The separators an item's layout puts after its label: a space (bit 5), "=" (unless bit 7), a
// space (bit 6).
void putSeparators(PanelDisplay& display, const Item& item);

// The entry of pageMemory for group page g, grown with the page table's defaults; null for a
// page outside the page table.
std::uint8_t* pageMemoryEntry(Ui& ui, int group);
// The remembered item index of sub-page s (the page table's default while none is stored).
int rememberedItem(const Ui& ui, int pageOffset);

} // namespace vek::ui

/*
 * Turns firmware page tables into an editable screen. Key presses lead to stepPage, moveParameter
 * or changeValue, which update the remembered positions or the stored byte and then redraw the
 * page or just one value. Positions live in ui.memory, the sub-page per group page and the item
 * per sub-page, and selection corrects them as it reads. collectPageItems and drawPage number
 * items in the same walk order, so an index from one fits the other. lastDrawnPage decides whether
 * draw clears the display, and savedCursors[0] holds the cell of the selected value for later
 * redraws.
 */
#include "ui/PagedMode.h"

#include <algorithm>
#include <utility>

#include "common/Arith.h"
#include "ui/Items.h"

namespace vek::ui {

namespace {

// Default remembered indices: byte 2 of a page-table entry.
constexpr std::uint32_t kPageDefaults = kPageTableOffset + 2;

// One walk over a sub-page and the pages nested in it. A page already being expanded (a cycle)
// adds nothing, nesting stops at a fixed depth and the walk at a fixed number of entries, so a
// page table that refers to itself or fans out cannot run away.
struct PageWalk
{
    int entriesLeft = kMaxPageWalkEntries;
    // Pages open at this moment, outermost first. A finished page is taken off again, so the same
    // page may appear twice side by side, though not inside itself.
    std::vector<std::int32_t> path;
};

template <typename OnEntry>
void walkPage(const FirmwareImage& pages, std::int32_t pageOffset, PageWalk& walk, OnEntry&& onEntry)
{
    if (pageOffset < 0 || walk.entriesLeft <= 0 || walk.path.size() >= static_cast<std::size_t>(kMaxPageNesting)
        || std::find(walk.path.begin(), walk.path.end(), pageOffset) != walk.path.end())
        return;
    walk.path.push_back(pageOffset);
    for (const PageEntry& e : readPageEntries(pages, pageOffset))
    {
        if (walk.entriesLeft <= 0)
            break;
        --walk.entriesLeft;
        onEntry(e, walk);
    }
    walk.path.pop_back();
}

// Cells a shorter value blanks first, so that it overwrites a longer special text.
int blankedCells(const Item& item, std::int32_t v)
{
    // Zero means that the value is written without blanking. An hour value of 12 blanks 3 cells,
    // 13 or more blanks none; fine tune spares its maximum, the two pan items their minimum.
    switch (item.descriptorAddress)
    {
    case kFineTuneItem: return v != item.max ? 5 : 0;
    case kHourItem: return v < 13 ? 3 : 0;
    case kPanItem: return v != item.min ? 7 : 0;
    case kZonePanItem: return v != item.min ? 4 : 0;
    default: return 0;
    }
}

// C++ keeps the sign in %, so -1 with n = 5 gives -1, the addition makes it 4, and 4 is the
// result. n must be above zero.
int positiveModulo(int x, int n) { return ((x % n) + n) % n; }

} // namespace

void putSeparators(PanelDisplay& display, const Item& item)
{
    if (item.layout & 0x20)
        display.put(' ');
    if ((item.layout & 0x80) == 0)
        display.put('=');
    if (item.layout & 0x40)
        display.put(' ');
}

std::uint8_t* pageMemoryEntry(Ui& ui, int group)
{
    if (group < 0 || group >= kPageTableEntries)
        return nullptr;
    auto& memory = ui.memory.pageMemory;
    // At least 32 entries are filled: group 5 asks for 32, group 40 for 41. Each new entry takes
    // the default of its own page number, and entries already there keep what was remembered.
    const std::size_t wanted = static_cast<std::size_t>(std::max(group, kMinPageMemory - 1)) + 1;
    const FirmwareImage& pages = pageTables(ui);
    while (memory.size() < wanted)
        memory.push_back(byteAtOffset(pages, kPageDefaults + 4u * static_cast<std::uint32_t>(memory.size())));
    return &memory[static_cast<std::size_t>(group)];
}

int rememberedItem(const Ui& ui, int pageOffset)
{
    const auto it = ui.memory.itemMemory.find(pageOffset);
    if (it != ui.memory.itemMemory.end())
        return it->second;
    if (pageOffset < 0)
        return 0;
    // pageOffset is already a byte offset, so it is added as it is, whereas pageMemoryEntry
    // multiplies an entry number by 4.
    return byteAtOffset(pageTables(ui), kPageDefaults + static_cast<std::uint32_t>(pageOffset));
}

// --- default slots ---------------------------------------------------------------------------

void PagedMode::reselect(Ui& ui) { stepPage(ui, +1); }

void PagedMode::refresh(Ui& ui)
{
    ui.lastDrawnPage = -1;
    draw(ui);
}

void PagedMode::soundChanged(Ui& ui)
{
    // draw then leaves out its second pass over the selected value; drawPage still draws that
    // value once.
    skipValueRedraw = 1;
    draw(ui);
}

bool PagedMode::blocksKey(Ui& ui, Key key)
{
    const bool valueKeyHeld = ui.pressedKeys.contains(Key::Up) || ui.pressedKeys.contains(Key::Down);
    return valueKeyHeld && key != Key::Down && key != Key::Left && key != Key::Up && key != Key::Right;
}

bool PagedMode::formatValue(Ui&, const Item&, bool) { return false; }
bool PagedMode::change(Ui&, const Item&, int, std::optional<Jump>) { return false; }
bool PagedMode::isItemVisible(Ui&, const Item& item) { return !item.hidden; }
void PagedMode::beginEdit(Ui&, const Item&) {}
void PagedMode::endEdit(Ui&, const Item&, std::uint8_t*) {}
int PagedMode::pageCount(Ui&) { return 0; }
int PagedMode::pageIndex(Ui&) { return 0; }
void PagedMode::setPageIndex(Ui&, int) {}
std::string PagedMode::pageTitle(Ui&, int) { return {}; }

// --- positions -------------------------------------------------------------------------------

std::vector<std::int32_t> PagedMode::subPages(Ui& ui)
{
    const int group = currentPage(ui);
    if (group < 0 || group >= kPageTableEntries)
        return {};
    return readPageItems(pageTables(ui), group);
}

int PagedMode::rememberedPage(Ui& ui)
{
    const int group = currentPage(ui);
    const auto n = static_cast<int>(subPages(ui).size());
    std::uint8_t* slot = pageMemoryEntry(ui, group);
    if (slot == nullptr)
        return 0;
    // A stored index past the list, say 5 with three sub-pages, is put back to 0 in the memory
    // itself, so the correction lasts.
    if (*slot < n)
        return *slot;
    *slot = 0;
    return 0;
}

// Finding the selection also stores it: when the remembered item is out of range or invisible, the
// first visible one is taken and written to itemMemory. Without sub-pages, with an entry that is
// no page reference or with no visible item, the result is empty and itemMemory stays as it was.
std::optional<PagedMode::Selection> PagedMode::selection(Ui& ui)
{
    const auto pages = subPages(ui);
    if (pages.empty())
        return std::nullopt;
    const int n = static_cast<int>(pages.size());
    const std::int32_t s = pages[static_cast<std::size_t>(std::min(rememberedPage(ui), n - 1))];
    if (s < 0)
        return std::nullopt;
    auto items = collectPageItems(ui, s);
    const int c = rememberedItem(ui, s);
    int index = -1;
    if (c < static_cast<int>(items.size()) && isItemVisible(ui, items[static_cast<std::size_t>(c)]))
        index = c;
    else
        for (std::size_t k = 0; k < items.size(); ++k)
            if (isItemVisible(ui, items[k]))
            {
                index = static_cast<int>(k);
                break;
            }
    if (index < 0)
        return std::nullopt;
    ui.memory.itemMemory[s] = static_cast<std::uint8_t>(index);
    return Selection{index, std::move(items[static_cast<std::size_t>(index)])};
}

std::optional<Item> PagedMode::currentItem(Ui& ui)
{
    auto sel = selection(ui);
    if (!sel)
        return std::nullopt;
    return std::move(sel->item);
}

std::vector<Item> PagedMode::collectPageItems(Ui& ui, int pageOffset)
{
    std::vector<Item> items;
    const FirmwareImage& pages = pageTables(ui);
    const FirmwareImage& descriptors = itemTables(ui);
    PageWalk walk;
    // The lambda gets itself as an argument, since it cannot name itself to recurse. Items past
    // the 255th are dropped, so the highest index is 254 and fits the byte in itemMemory.
    auto visit = [&](auto& self, std::int32_t offset) -> void {
        walkPage(pages, offset, walk, [&](const PageEntry& e, PageWalk&) {
            if (e.kind == PageEntry::nestedPage)
                self(self, e.pageOffset);
            else if (e.kind == PageEntry::itemDescriptor && items.size() < kMaxPageItems)
                items.push_back(readItem(descriptors, e.address));
        });
    };
    visit(visit, pageOffset);
    return items;
}

// --- drawing ---------------------------------------------------------------------------------

void PagedMode::blinkSelect(Ui& ui, const Item& item, int cost)
{
    addTraffic(ui, cost);
    ui.display.blink.fill(0);
    ui.display.attribute = 1;
    drawValue(ui, item, true);
    ui.display.attribute = 0;
    addTraffic(ui, 1);
}

void PagedMode::draw(Ui& ui)
{
    const auto pages = subPages(ui);
    const int n = static_cast<int>(pages.size());
    const std::int32_t s = n == 0 ? -1 : pages[static_cast<std::size_t>(std::min(rememberedPage(ui), n - 1))];
    int sel = -1;
    if (auto current = selection(ui))
        sel = current->index;

    // The same sub-page is drawn over its cells; any other (or none) starts from a clear display.
    if (s >= 0 && s == ui.lastDrawnPage)
    {
        ui.display.cursor = 0;
        addTraffic(ui, 2);
    }
    else
        ui.display.clear();
    ui.display.attribute = 0;
    addTraffic(ui, 1);

    if (s >= 0)
    {
        int counter = 0;
        std::optional<Item> selected;
        drawPage(ui, s, sel, counter, selected);
        if (selected && !selected->labelOnly && skipValueRedraw == 0)
        {
            // drawPage left the start of the selected value here. Drawing it once more puts it on
            // top of whatever later entries wrote into its cells.
            ui.display.cursor = ui.display.savedCursors[0];
            blinkSelect(ui, *selected, 3);
        }
    }
    skipValueRedraw = 0;
    ui.lastDrawnPage = s;
}

void PagedMode::drawPage(Ui& ui, int pageOffset, int selectedIndex, int& counter, std::optional<Item>& selected)
{
    const FirmwareImage& pages = pageTables(ui);
    const FirmwareImage& descriptors = itemTables(ui);
    PanelDisplay& display = ui.display;
    PageWalk walk;
    auto visit = [&](auto& self, std::int32_t offset) -> void {
        walkPage(pages, offset, walk, [&](const PageEntry& e, PageWalk&) {
            if (e.kind == PageEntry::nestedPage)
            {
                self(self, e.pageOffset);
                return;
            }
            if (e.kind == PageEntry::text)
            {
                display.write(readRomText(pages, e.address));
                return;
            }
            Item it = readItem(descriptors, e.address);
            // Label-only and invisible items count too, because collectPageItems numbers them as
            // well; skipping one here would mark the wrong item.
            const int d = counter;
            counter += 1;
            display.cursor = it.layout & 0x1F;
            addTraffic(ui, 2);
            display.write(it.label);
            if (it.labelOnly)
                return;
            putSeparators(display, it);
            if (d == selectedIndex)
            {
                // The cursor now stands on the first cell of the value; draw and redrawValue come
                // back to it. The item is moved out last, since blinkSelect still reads it.
                display.savedCursors[0] = display.cursor;
                blinkSelect(ui, it, 3);
                selected = std::move(it);
            }
            else
                drawValue(ui, it, false);
        });
    };
    visit(visit, pageOffset);
}

void PagedMode::drawValue(Ui& ui, const Item& item, bool selectedFlag)
{
    if (formatValue(ui, item, selectedFlag))
        return;
    const std::uint8_t* p = valuePointer(ui, item);
    if (p == nullptr)
        return;
    const std::int32_t v = extractValue(item, *p);
    PanelDisplay& display = ui.display;
    const int blank = blankedCells(item, v);
    if (blank > 0)
    {
        // The blanking writes cells directly and leaves the cursor alone, so the value starts in
        // the first blanked cell: at cursor 10 with 3 to blank, cells 10 to 12 are emptied and the
        // text begins at 10.
        const int from = std::clamp(display.cursor, 0, kLcdCells - 1);
        const int to = std::min(from + blank, kLcdCells);
        for (int k = from; k < to; ++k)
        {
            display.text[static_cast<std::size_t>(k)] = ' ';
            display.blink[static_cast<std::size_t>(k)] = 0;
        }
    }
    addTraffic(ui, 2);
    for (char c : valueText(itemTables(ui), item, v))
        display.put(c);
}

void PagedMode::stepPage(Ui& ui, int direction)
{
    const int n = static_cast<int>(subPages(ui).size());
    if (n == 0)
        return;
    // Both ends wrap: of three sub-pages, 2 stepped by +1 gives 6 mod 3 = 0, and 0 stepped by -1
    // gives 2.
    const int next = positiveModulo(direction + n + rememberedPage(ui), n);
    if (std::uint8_t* slot = pageMemoryEntry(ui, currentPage(ui)))
        *slot = static_cast<std::uint8_t>(next);
    draw(ui);
}

void PagedMode::drawPageTitle(Ui& ui)
{
    ui.display.clear();
    for (char c : pageTitle(ui, pageIndex(ui)))
        ui.display.put(c);
    ui.display.write(readRomText(pageTables(ui), kPageTitleTail));
    ui.lastDrawnPage = -1;
}

void PagedMode::drawItem(Ui& ui, const Item& item)
{
    // The value's position follows from the label; it is found on a copy, so that nothing of the
    // label's drawing (cells, LEDs, work) reaches the real display.
    PanelDisplay scratch = ui.display;
    scratch.cursor = item.layout & 0x1F;
    scratch.write(item.label);
    if (!item.labelOnly)
        putSeparators(scratch, item);
    // Wraps the cell into 0..31. It is saved as well, so that a following redrawValue writes at
    // the newly selected item.
    const std::int32_t position = scratch.cursor & 0x1F;
    ui.display.cursor = position;
    ui.display.savedCursors[0] = position;
    blinkSelect(ui, item, 5);
}

void PagedMode::redrawValue(Ui& ui, const Item& item)
{
    if (item.redrawPage)
    {
        draw(ui);
        return;
    }
    ui.display.cursor = ui.display.savedCursors[0];
    blinkSelect(ui, item, 5);
}

// --- changes and keys ------------------------------------------------------------------------

void PagedMode::changeValue(Ui& ui, int delta, std::optional<Jump> jump)
{
    const std::optional<Item> current = currentItem(ui);
    if (!current || current->labelOnly)
        return;
    const Item& it = *current;
    if (change(ui, it, delta, jump))
        return;
    // Checked before beginEdit, so that no edit begins for an item without a stored byte.
    if (valuePointer(ui, it) == nullptr)
        return;
    beginEdit(ui, it);
    // Asked again: beginEdit may have moved the data (a copy into an edit buffer).
    std::uint8_t* p = valuePointer(ui, it);
    if (p == nullptr)
        return;
    const std::uint8_t old = *p;
    const std::int32_t v = extractValue(it, old);
    std::int32_t next = v;
    // The last case is the middle: a range of 0 to 127 gives 0 + 128 / 2 = 64, and -50 to 50 gives
    // -50 + 101 / 2 = 0.
    if (!jump)
        next = stepValue(itemTables(ui), it, v, delta);
    else if (*jump == Jump::Maximum)
        next = it.max;
    else if (*jump == Jump::Minimum)
        next = it.min;
    else
        next = it.min + (it.max - it.min + 1) / 2;
    // An unchanged value, as after a jump to the maximum from the maximum, writes nothing, so
    // endEdit is reached only with a new value.
    if (next == v)
        return;
    *p = insertValue(it, old, next);
    endEdit(ui, it, p);
    redrawValue(ui, it);
}

void PagedMode::moveParameter(Ui& ui, Key key, int d)
{
    const auto pages = subPages(ui);
    const int n = static_cast<int>(pages.size());
    if (n > 0)
    {
        const FirmwareImage& descriptors = itemTables(ui);
        int i = rememberedPage(ui);
        // With no selection, a move right starts at -1 and tries item 0 first; a move left starts
        // at 0, steps to -1 at once and so goes on to the previous sub-page.
        int c = d > 0 ? -1 : 0;
        if (auto current = selection(ui))
            c = current->index;
        std::optional<Item> found;
        bool fromEnd = false;
        for (int pass = 0; pass < kMaxParameterPasses && !found; ++pass)
        {
            const std::int32_t s = pages[static_cast<std::size_t>(i)];
            // An entry that is no page reference is a sub-page without items.
            const std::vector<Item> items = s >= 0 ? collectPageItems(ui, s) : std::vector<Item>{};
            const int size = static_cast<int>(items.size());
            // The starting point for a sub-page entered from its end depends on its size: with
            // four items c becomes 4 and the first step lands on 3.
            if (fromEnd)
                c = size;
            for (c += d; c >= 0 && c < size; c += d)
            {
                // Going left, a type 6 item is passed over when the descriptor 8 bytes after its
                // own is not type 6, apart from the two addresses listed.
                const Item& it = items[static_cast<std::size_t>(c)];
                if (!isItemVisible(ui, it))
                    continue;
                // Moving left lands on the first of a pair of key items, not on its second.
                if (d < 0 && it.displayType == 6 && it.descriptorAddress != kZoneKeyItem
                    && it.descriptorAddress != kKeyPairExceptionItem
                    && readItem(descriptors, it.descriptorAddress + 8).displayType != 6)
                    continue;
                found = it;
                break;
            }
            if (found)
                break;
            i = positiveModulo(i + d + n, n);
            c = -1;
            fromEnd = d < 0;
        }
        if (found)
        {
            const std::int32_t s = pages[static_cast<std::size_t>(i)];
            if (std::uint8_t* slot = pageMemoryEntry(ui, currentPage(ui)))
                *slot = static_cast<std::uint8_t>(i);
            ui.memory.itemMemory[s] = static_cast<std::uint8_t>(c);
            const bool otherPage = s != ui.lastDrawnPage;
            if (otherPage || found->redrawPage)
            {
                draw(ui);
                // The first draw has set lastDrawnPage, so this one writes over the same cells
                // without clearing.
                if (otherPage && found->redrawPage)
                    draw(ui);
            }
            else
                drawItem(ui, *found);
        }
    }
    armRepeat(ui, key, false);
}

bool PagedMode::key(Ui& ui, Key key, bool pressed)
{
    if (key == Key::Page)
    {
        // Without page groups a press steps the sub-page at once. With them the press shows the
        // title and sets pageHeld, and the page comes back on the release.
        if (pageCount(ui) == 0)
        {
            if (pressed)
                stepPage(ui, +1);
        }
        else if (pressed)
        {
            pageHeld = 1;
            drawPageTitle(ui);
        }
        else if (pageHeld == 1)
        {
            pageHeld = 0;
            ui.lastDrawnPage = -1;
            draw(ui);
        }
        return true;
    }
    // Bit k of the mask tells whether the release of the key numbered k counts as handled: bits 0,
    // 1, 3, 4 and 17 are set. The shift needs key numbers below 32.
    if (!pressed)
        return ((0x2001Bu >> static_cast<unsigned>(key)) & 1u) != 0;

    const bool pageDown = ui.pressedKeys.contains(Key::Page);
    switch (key)
    {
    case Key::Up:
    case Key::Down:
    {
        const int d = key == Key::Up ? +1 : -1;
        const Key other = key == Key::Up ? Key::Down : Key::Up;
        const int groups = pageCount(ui);
        if (pageDown && groups > 0)
        {
            // With four groups, Down from 0 gives (0 - 1 + 4) mod 4 = 3. Just the title is drawn
            // here; the page follows when Page is released.
            setPageIndex(ui, positiveModulo(pageIndex(ui) + d + groups, groups));
            drawPageTitle(ui);
        }
        else if (ui.pressedKeys.contains(other))
            changeValue(ui, 0, Jump::Middle);
        else
        {
            changeValue(ui, d, std::nullopt);
            armRepeat(ui, key, true);
        }
        return true;
    }
    case Key::Left:
    case Key::Right:
    {
        // The held value key picks the jump, and Left and Right act alike: Up gives the maximum,
        // Down the minimum. This comes before the Page test, so a jump wins over a sub-page step.
        if (ui.pressedKeys.contains(Key::Up))
        {
            changeValue(ui, 0, Jump::Maximum);
            return true;
        }
        if (ui.pressedKeys.contains(Key::Down))
        {
            changeValue(ui, 0, Jump::Minimum);
            return true;
        }
        const int d = key == Key::Right ? +1 : -1;
        if (pageDown && pageCount(ui) > 0)
        {
            pageHeld = 1;
            stepPage(ui, d);
            return true;
        }
        moveParameter(ui, key, d);
        return true;
    }
    case Key::Write:
    {
        const std::optional<Item> current = currentItem(ui);
        // The pointer is to this local copy, so an override of write must not keep it; null means
        // that nothing is selected.
        write(ui, current ? &*current : nullptr);
        return true;
    }
    default: return false;
    }
}

} // namespace vek::ui

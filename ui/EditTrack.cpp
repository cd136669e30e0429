// EditTrack: the current track's settings (sound, MIDI status and channel, key range, transposition,
// volume and the rest of its two track blocks). The pages are the firmware's, but the parameter
// cursor is the screen's own: one remembered raw entry per sub-page, moved entry by entry; the
// paged machinery only draws and changes the one selected entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Arith.h"
#include "ui/FirmwareText.h"
#include "ui/Items.h"
#include "ui/MidiModel.h"
#include "ui/PagedMode.h"
#include "ui/PresetSelection.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

constexpr std::int32_t kTrackPageList = 0xC07CCC;
constexpr std::int32_t kChannelPrefixText = 0xC05FCE;
constexpr std::int32_t kStatusItem = 0xC0701A;
constexpr std::int32_t kTrackDigitItem = 0xC0702A;
constexpr std::int32_t kTrackDigitItem2 = 0xC07032;
constexpr std::int32_t kBankItem = 0xC0705A;
constexpr std::int32_t kNumberItem = 0xC0707A;
constexpr std::int32_t kNameItem = 0xC07082;
constexpr std::int32_t kOctaveItem = 0xC070BE;
constexpr std::int32_t kSemitoneItem = 0xC070C6;
constexpr std::int32_t kProgramItem = 0xC070D6;
constexpr std::int32_t kBankSelectItem = 0xC070DE;
constexpr std::int32_t kVolumeItem = 0xC07106;
constexpr std::int32_t kTimbreItem = 0xC0711E;
constexpr std::int32_t kReleaseItem = 0xC07126;
// System setting 16: show the channel instead of the name for tracks that only send MIDI.
constexpr std::size_t kNameOnMidiSetting = 16;
// Rounds of one entry move and of the leftward key-pair skip; a page list without selectable
// entries ends the move there.
constexpr int kMaxEntryRounds = 64;

// The list's slots end where the custom-character records begin: at most two page groups. A
// longer count read from the image would otherwise size the saved entry cursors by its pages.
constexpr std::size_t kMaxTrackPageGroups = 2;

// The functions here that use the page list go through this one, so that index, titles and cursor
// storage agree on the same shortened list.
PageList trackPageList(const FirmwareImage& pages)
{
    PageList list = readPageList(pages, kTrackPageList);
    if (list.pages.size() > kMaxTrackPageGroups)
        list.pages.resize(kMaxTrackPageGroups);
    return list;
}

// The stored sound a bank and number name (the edit buffer is not one of them).
const SoundRecord& storedSound(const UiMemory& m, int bank, int number)
{
    // Numbers from 80 up name the same sounds in whatever bank: 85 is entry 5 of the additional
    // factory sounds. Below 80, bank 1 takes the factory sounds and any other bank the internal
    // ones.
    const int n = std::clamp(number, 0, 99);
    if (n >= 80)
        return m.moreFactorySounds[static_cast<std::size_t>(n - 80)];
    if (bank == 1)
        return m.factorySounds[static_cast<std::size_t>(n)];
    return m.internalSounds[static_cast<std::size_t>(n)];
}

// Byte of the track block and whether block A (else B) holds the shown value, with the bit shift
// the item's display type expects.
struct StoredByte
{
    // The index is the same in both blocks: endEdit stores to block A and block B alike, and fromA
    // matters for reading only.
    int index;
    bool fromA;
    // The blocks hold plain numbers while some items expect theirs higher up in the byte. With a
    // shift of 4, a stored 1 is handed out as 0x10.
    int shift;
};

// Items without an entry here are not stored by endEdit. Bank, octave and semitone have their own
// change methods, and the status item gets its value in valuePointer.
std::optional<StoredByte> storedByte(std::int32_t descriptor)
{
    switch (descriptor)
    {
    case kNumberItem: return StoredByte{1, false, 0};
    case kBankSelectItem: return StoredByte{2, false, 0};
    case kVolumeItem: return StoredByte{3, false, 0};
    case 0xC0710E: return StoredByte{4, false, 0};
    case kTimbreItem: return StoredByte{5, false, 0};
    case kReleaseItem: return StoredByte{6, false, 0};
    case 0xC070F6: return StoredByte{7, false, 7};
    case kProgramItem: return StoredByte{8, false, 0};
    case 0xC07116: return StoredByte{9, true, 0};
    case 0xC070E6: return StoredByte{10, true, 4};
    case 0xC070EE: return StoredByte{11, true, 6};
    case 0xC070CE: return StoredByte{12, true, 0};
    case 0xC070AE: return StoredByte{13, true, 0};
    case 0xC070B6: return StoredByte{14, true, 0};
    default: return std::nullopt;
    }
}

// The paged machinery sees one item at a time: selectTrackEntry puts its address into
// entryDescriptor, isItemVisible hides the others, and value changes pass through scratch into
// both track blocks. Each track has a block A and a block B; edits bring A in line with B for
// bytes 0 to 8 before any MIDI is sent.
class EditTrack : public PagedMode
{
public:
    void enter(Ui& ui) override
    {
        pageHeld = 0;
        selectOnlyCurrentTrack(ui);
        sendActiveTrackSetups(ui);
        updateModeLeds(ui);
        // Must run before draw, because with no entry selected isItemVisible hides every item.
        selectTrackEntry(ui, trackEntryCursor(ui), 0);
        ui.lastDrawnPage = -1;
        draw(ui);
    }

    void reselect(Ui& ui) override
    {
        // If the screen shows something other than the current sub-page, the key merely brings
        // that back; otherwise it goes on to the next sub-page.
        if (currentSubPage(ui) != ui.lastDrawnPage)
        {
            refresh(ui);
            return;
        }
        stepTrackPage(ui, +1, false);
        // The remembered entry of the new sub-page is tried first. If it can't be selected, the
        // search goes on to the right.
        if (!selectTrackEntry(ui, trackEntryCursor(ui), +1))
            stepTrackEntry(ui, +1);
        draw(ui);
    }

    bool key(Ui& ui, Key k, bool pressed) override
    {
        // With a value key held, Left and Right are passed to PagedMode and don't move the entry.
        const bool valueKeyHeld = ui.pressedKeys.contains(Key::Up) || ui.pressedKeys.contains(Key::Down);
        if ((k == Key::Left || k == Key::Right) && pressed && !valueKeyHeld)
        {
            moveEntry(ui, k, k == Key::Right ? +1 : -1);
            return true;
        }
        // Presses and releases both go to trackKey, which changes the track on release and needs
        // the press to notice two keys held together.
        if (k == Key::TrackUp || k == Key::TrackDown)
        {
            trackKey(ui, k, pressed);
            return true;
        }
        return PagedMode::key(ui, k, pressed);
    }

    int modeLed() const override { return 0; }
    bool keepsOverlay(Key k) const override { return k == Key::TrackUp || k == Key::TrackDown; }

    int currentPage(Ui& ui) override
    {
        const PageList list = trackPageList(pageTables(ui));
        if (list.pages.empty())
            return -1;
        return list.pages[static_cast<std::size_t>(pageIndex(ui))];
    }

    // Returns a copy in scratch and not the stored byte, so writing through the pointer changes
    // nothing until endEdit stores it. The next call overwrites the copy.
    std::uint8_t* valuePointer(Ui& ui, const Item& item) override
    {
        TrackEntry& t = entry(ui);
        if (item.descriptorAddress == kStatusItem)
        {
            // Reduces the status to a yes or no: status 3 gives 0, the others give 1.
            scratch = t.blockA.midiStatus != 3 ? 1 : 0;
            return &scratch;
        }
        const auto s = storedByte(item.descriptorAddress);
        if (!s)
            return nullptr;
        const TrackBlock& b = s->fromA ? t.blockA : t.blockB;
        scratch = static_cast<std::uint8_t>(b[s->index] << s->shift);
        return &scratch;
    }

    bool formatValue(Ui& ui, const Item& item, bool) override
    {
        const UiMemory& m = ui.memory;
        const TrackEntry& t = entry(ui);
        PanelDisplay& d = ui.display;
        switch (item.descriptorAddress)
        {
        case kTrackDigitItem:
        case kTrackDigitItem2:
        {
            const int track = std::clamp(m.currentTrack, 1, 8);
            // In mode 3 and in modes below 2 the activity is looked up in slot 0, in the other
            // modes in the track's own slot. While notes are active, character 0x09 takes the
            // place of the digit.
            const int i = m.midiMode() == 3 || m.midiMode() < 2 ? 0 : track;
            if (i < 9 && m.noteActivity[static_cast<std::size_t>(i)] != 0)
                d.put(0x09);
            else
                d.put(static_cast<char>('0' + track));
            return true;
        }
        case kBankItem:
        {
            // From number 80 on the bank makes no difference to the sound, so option 4 is shown in
            // its place.
            const int option = t.blockB.number < 80 ? t.blockB.bank : 4;
            for (char c : optionText(itemTables(ui), item, option))
                d.put(c);
            return true;
        }
        case kNameItem:
            // With status 2 and the setting at 0 the channel is shown. It is stored from 0, so a
            // stored 15 appears as 16.
            if (t.blockA.midiStatus == 2 && m.systemSettings[kNameOnMidiSetting] == 0)
            {
                d.write(readRomText(pageTables(ui), kChannelPrefixText));
                for (char c : std::to_string((t.blockA.channel & 0xFF) + 1))
                    d.put(c);
            }
            else
                for (char c : soundName(trackSound(m, std::clamp(m.currentTrack, 1, 8))))
                    d.put(c);
            return true;
        case kOctaveItem:
        case kSemitoneItem:
        {
            // Splits signed semitones, rounding toward zero: -13 shows as octave -1 and semitone
            // -1.
            const int b = static_cast<std::int8_t>(t.blockA.transpose);
            const int v = item.descriptorAddress == kOctaveItem ? b / 12 : b % 12;
            for (char c : valueText(itemTables(ui), item, v))
                d.put(c);
            return true;
        }
        default: return false;
        }
    }

    bool change(Ui& ui, const Item& item, int delta, std::optional<Jump> jump) override
    {
        const std::int32_t desc = item.descriptorAddress;
        if (desc == kBankItem)
        {
            changeBank(ui, delta, jump);
            return true;
        }
        if (desc == kOctaveItem || desc == kSemitoneItem)
        {
            changeTranspose(ui, item, delta, jump);
            return true;
        }
        // Called for its side effect too: it loads scratch, which the lines below read. A null
        // result leaves the item to the caller.
        if (valuePointer(ui, item) == nullptr)
            return false;

        const std::int32_t x = extractValue(item, scratch);
        std::int32_t next = x;
        if (!jump)
            next = stepValue(itemTables(ui), item, x, delta);
        else if (*jump == Jump::Maximum)
            next = item.max;
        else if (*jump == Jump::Minimum)
            next = item.min;
        else
            next = item.min + (item.max - item.min + 1) / 2;
        // Storing and redrawing are skipped when a limit holds the value where it was.
        if (next != x)
        {
            scratch = insertValue(item, scratch, next);
            endEdit(ui, item, &scratch);
            redrawValue(ui, item);
        }
        TrackEntry& t = entry(ui);
        // Comes after endEdit has written both blocks, so copying B over A keeps the new value. It
        // runs even for an unchanged value and marks the preset as modified.
        followBlockB(ui, t);
        // Status 0 and 2 are the ones that send. sendChange reads block B and must therefore
        // follow the update.
        if (t.blockA.midiStatus == 0 || t.blockA.midiStatus == 2)
            sendChange(ui, t, desc);
        return true;
    }

    bool isItemVisible(Ui&, const Item& item) override
    {
        // Address 0 stands for no selected entry; the test keeps it from matching an item.
        return entryDescriptor != 0 && item.descriptorAddress == entryDescriptor;
    }

    void endEdit(Ui& ui, const Item& item, std::uint8_t*) override
    {
        const auto s = storedByte(item.descriptorAddress);
        if (!s)
            return;
        const std::int32_t x = extractValue(item, scratch);
        // Byte 7 is kept as a plain 0 or 1, whatever the item's bit layout yields; valuePointer
        // shifts it back up by 7.
        const auto v = static_cast<std::uint8_t>(s->index == 7 ? (x != 0 ? 1 : 0) : x);
        TrackEntry& t = entry(ui);
        t.blockA[s->index] = v;
        t.blockB[s->index] = v;
        if (item.descriptorAddress == kNumberItem)
        {
            // Choosing a sound by number takes the track off the edit buffer, and in sound mode 1
            // the chosen sound takes effect at once. This uses v because it is the number just
            // stored.
            t.usesEditBuffer = 0;
            if (ui.soundMode == 1)
                ui.memory.takeEffectOf(storedSound(ui.memory, t.blockB.bank, v));
        }
    }

    void write(Ui& ui, const Item*) override
    {
        if (ui.startSaveHook)
            ui.startSaveHook(ui, false);
    }

    int pageCount(Ui& ui) override { return static_cast<int>(trackPageList(pageTables(ui)).pages.size()); }

    int pageIndex(Ui& ui) override
    {
        std::uint8_t& b = ui.memory.editSoundState[1];
        // An index beyond the list is reset to 0 in memory too. With an empty list the result is
        // still 0, so currentPage checks for that case before indexing.
        if (b < pageCount(ui))
            return b;
        b = 0;
        return 0;
    }

    void setPageIndex(Ui& ui, int index) override
    {
        ui.memory.editSoundState[1] = static_cast<std::uint8_t>(index);
        // Each sub-page has its own remembered entry, so entryDescriptor has to be found again
        // once the page changes.
        selectTrackEntry(ui, trackEntryCursor(ui), 0);
    }

    std::string pageTitle(Ui& ui, int index) override
    {
        return optionText(pageTables(ui), trackPageList(pageTables(ui)).titles, index);
    }

    // Holds the value on its way between the track blocks and the item code: filled by
    // valuePointer, altered in change, stored by endEdit.
    std::uint8_t scratch = 0;
    // Descriptor address of the selected entry, 0 while nothing is selected. It is the one item
    // drawn.
    std::int32_t entryDescriptor = 0;
    // While 0, selectTrackEntry gives up on an unselectable entry and lets its caller move on; at
    // 1 it searches along the sub-page itself.
    std::uint8_t pageWrapped = 0;
    // Set when both track keys are down and cleared when the second is let go, so that neither
    // release changes the track.
    std::uint8_t trackChord = 0;

private:
    static TrackEntry& entry(Ui& ui)
    {
        // Track numbers run from 1 to 8 and index the array directly; a saved number outside that
        // range is pulled to the nearest end.
        return ui.memory.tracks[static_cast<std::size_t>(std::clamp(ui.memory.currentTrack, 1, 8))];
    }

    // The sub-page shown, -1 for none.
    std::int32_t currentSubPage(Ui& ui)
    {
        const auto pages = subPages(ui);
        if (pages.empty())
            return -1;
        // The remembered sub-page may exceed what the page has, so it is held to the last one.
        return pages[static_cast<std::size_t>(std::min<int>(rememberedPage(ui), static_cast<int>(pages.size()) - 1))];
    }

    std::vector<PageEntry> currentPageEntries(Ui& ui)
    {
        const std::int32_t s = currentSubPage(ui);
        if (s < 0)
            return {};
        return readPageEntries(pageTables(ui), s);
    }

    // The remembered entry of the sub-page shown: one byte per sub-page over the whole page list.
    std::uint8_t& trackEntryCursor(Ui& ui)
    {
        // Sub-pages are numbered through across the pages. With pages of 3 and 4 sub-pages,
        // sub-page 2 of the second page uses byte 3 + 2 = 5 of 7. The reference belongs to the
        // sub-page current at the call, so fetch it again after changing page.
        const PageList list = trackPageList(pageTables(ui));
        const int current = list.pages.empty() ? -1 : pageIndex(ui);
        std::size_t total = 0;
        std::size_t index = 0;
        bool found = false;
        for (std::size_t p = 0; p < list.pages.size(); ++p)
        {
            const auto n = readPageItems(pageTables(ui), list.pages[p]).size();
            if (static_cast<int>(p) == current && n > 0)
            {
                index = total + static_cast<std::size_t>(std::min<int>(rememberedPage(ui), static_cast<int>(n) - 1));
                found = true;
            }
            total += n;
        }
        auto& bytes = ui.memory.namedSettings["editTrackEntries"];
        // Never empty, so that a page list without sub-pages still has a byte 0.
        bytes.resize(std::max<std::size_t>(total, 1), 0);
        // Falls back to byte 0 when the current page has no sub-pages.
        return bytes[found ? index : 0];
    }

    bool isSelectable(Ui& ui, const PageEntry& e)
    {
        // A page also holds entries that are not items; the cursor passes over these and over
        // hidden items.
        return e.kind == PageEntry::itemDescriptor && !readItem(itemTables(ui), e.address).hidden;
    }

    // Tries entry a, then moves by d if allowed. False means the entry can't be selected and the
    // caller should step on. True means the search is over, which may also be without a find,
    // leaving entryDescriptor at 0. The cursor byte is updated along the way, so a later step
    // starts from the last entry tried.
    bool selectTrackEntry(Ui& ui, int a, int d)
    {
        entryDescriptor = 0;
        const std::vector<PageEntry> entries = currentPageEntries(ui);
        const int n = static_cast<int>(entries.size());
        std::uint8_t& cursor = trackEntryCursor(ui);
        // Each round either selects, ends, or moves a on by one within 0..n - 1.
        for (int round = 0; round <= n + 2; ++round)
        {
            if (a >= n || a < 0)
                a = 0;
            cursor = static_cast<std::uint8_t>(a);
            if (a < n && isSelectable(ui, entries[static_cast<std::size_t>(a)]))
            {
                entryDescriptor = entries[static_cast<std::size_t>(a)].address;
                return true;
            }
            // Without a direction, as on entering a page, an unselectable entry restarts the
            // search from entry 0 to the right.
            if (d == 0)
            {
                pageWrapped = 1;
                d = 1;
                a = 0;
                continue;
            }
            if (pageWrapped == 0)
                return false;
            a += d;
            // The search ends at the edge of the sub-page and doesn't cross into the next.
            if (a < 0 || a >= n)
                return true;
        }
        return true;
    }

    int stepTrackPage(Ui& ui, int d, bool setCursor)
    {
        const int n = static_cast<int>(subPages(ui).size());
        std::uint8_t* slot = pageMemoryEntry(ui, currentPage(ui));
        // Without sub-pages or a memory slot there is nowhere to go, and the cursor is returned
        // unchanged.
        if (n == 0 || slot == nullptr)
            return trackEntryCursor(ui);
        *slot = static_cast<std::uint8_t>(((rememberedPage(ui) + d) % n + n) % n);
        // Fetched after the slot has changed, so it is the cursor of the sub-page just entered.
        // Sub-pages wrap: from 0 of 4, a step of -1 lands on 3.
        std::uint8_t& cursor = trackEntryCursor(ui);
        // Entering from the left starts at the first entry and from the right at the last;
        // otherwise the remembered entry stands.
        if (setCursor)
            cursor = static_cast<std::uint8_t>(d >= 0 ? 0 : static_cast<int>(currentPageEntries(ui).size()) - 1);
        return trackEntryCursor(ui);
    }

    void stepTrackEntry(Ui& ui, int d)
    {
        // Cleared first, so that the search goes entry by entry and can leave the sub-page at
        // either end.
        pageWrapped = 0;
        for (int round = 0; round < kMaxEntryRounds; ++round)
        {
            int b = trackEntryCursor(ui) + d;
            const int n = static_cast<int>(currentPageEntries(ui).size());
            if (b < 0 || b >= n || n == 1)
            {
                // Past the edge the move continues on the neighbouring sub-page, and the flag lets
                // selectTrackEntry look along all of it in the direction of travel.
                b = stepTrackPage(ui, d, true);
                pageWrapped = 1;
            }
            if (selectTrackEntry(ui, b, d))
                return;
        }
    }

    void moveEntry(Ui& ui, Key k, int d)
    {
        // With Page held the keys move by whole sub-pages and return to the remembered entry. This
        // path leaves before armRepeat, so it doesn't repeat.
        if (ui.pressedKeys.contains(Key::Page))
        {
            pageHeld = 1;
            stepTrackPage(ui, d, false);
            if (!selectTrackEntry(ui, trackEntryCursor(ui), d))
                stepTrackEntry(ui, d);
            draw(ui);
            return;
        }
        const std::int32_t before = currentSubPage(ui);
        stepTrackEntry(ui, d);
        // Moving left lands on the first of a pair of key items, not on its second.
        for (int round = 0; d < 0 && entryDescriptor != 0 && round < kMaxEntryRounds; ++round)
        {
            const Item selected = readItem(itemTables(ui), entryDescriptor);
            // Descriptors are 8 bytes apart. If the next one is also of type 6, the selected item
            // is the first of the pair and the move is done. Otherwise it is the second, and one
            // more step left reaches the first.
            if (selected.displayType != 6 || readItem(itemTables(ui), entryDescriptor + 8).displayType == 6)
                break;
            stepTrackEntry(ui, -1);
        }
        // Within the sub-page already on screen, drawing the one item is enough; a new sub-page or
        // an empty selection needs a full draw.
        if (currentSubPage(ui) == before && entryDescriptor != 0 && before == ui.lastDrawnPage)
            drawItem(ui, readItem(itemTables(ui), entryDescriptor));
        else
            draw(ui);
        armRepeat(ui, k, false);
    }

    void trackKey(Ui& ui, Key k, bool pressed)
    {
        const Key other = k == Key::TrackUp ? Key::TrackDown : Key::TrackUp;
        if (pressed)
        {
            // A press alone does nothing yet. When the other key is already down, the pair toggles
            // the track in the preset instead of stepping.
            if (ui.pressedKeys.contains(other))
            {
                trackChord = 1;
                toggleTrackInPreset(ui);
                draw(ui);
            }
            return;
        }
        // Releases after such a pair are swallowed; the flag falls when the other key is up as
        // well.
        if (trackChord == 1)
        {
            if (!ui.pressedKeys.contains(other))
                trackChord = 0;
            return;
        }
        UiMemory& m = ui.memory;
        const int t = std::clamp(m.currentTrack, 1, 8);
        // Wraps within 1 to 8. Up from 8: (8 + 8) % 8 + 1 = 1; down from 1: (1 + 6) % 8 + 1 = 8.
        m.currentTrack = (t + (k == Key::TrackUp ? 2 : 0) + 6) % 8 + 1;
        // By now entry means the new track, which thus starts on its stored sound; the edit buffer
        // no longer counts as modified.
        entry(ui).usesEditBuffer = 0;
        m.editBufferModified = 0;
        if (ui.currentBaseMode != kPresetMode)
        {
            ui.display.leds[2] = ui.currentBaseMode == kEditSoundMode ? 1 : 0;
            addTraffic(ui, 2);
        }
        selectOnlyCurrentTrack(ui);
        sendTrackSetup(ui, m.currentTrack);
        sendActiveTrackSetups(ui);
        if (ui.soundMode == 1)
            m.takeEffectOf(trackSound(m, m.currentTrack));
        draw(ui);
    }

    // Block A takes block B's sound bytes and program; the playing flag follows the status.
    static void followBlockB(Ui& ui, TrackEntry& t)
    {
        // Runs even when the requested change is refused later, so an attempt at a limit also
        // marks the preset as modified.
        ui.memory.presetModified = 1;
        for (int i = 0; i <= 8; ++i)
            t.blockA[i] = t.blockB[i];
        t.playsInternally = t.blockA.midiStatus < 2 ? 1 : 0;
    }

    void changeBank(Ui& ui, int delta, std::optional<Jump> jump)
    {
        TrackEntry& t = entry(ui);
        const int old = t.blockB.bank;
        int next = old;
        if (jump)
            next = *jump == Jump::Minimum ? 0 : 1;
        else
        {
            // Banks 2 and 3 hold no sounds of their own: a step passes over them.
            next = old + delta;
            // From bank 1 a step up runs 2, 3, 4; 4 is out of range, so the bank stays at 1.
            for (int round = 0; round < 2 && (next == 2 || next == 3); ++round)
                next += delta;
            if (next < 0 || next > 3)
                next = old;
        }
        ui.memory.presetModified = 1;
        // Block A is brought in line with block B before the early return, so this happens even if
        // the bank stays the same.
        t.blockA.bank = static_cast<std::uint8_t>(old);
        for (int i = 1; i <= 8; ++i)
            t.blockA[i] = t.blockB[i];
        t.playsInternally = t.blockA.midiStatus < 2 ? 1 : 0;
        if (next == old)
            return;
        t.blockB.bank = t.blockA.bank = static_cast<std::uint8_t>(next);
        t.usesEditBuffer = 0;
        // Given the new bank with the old number; from number 80 on this is the same sound as
        // before.
        if (ui.soundMode == 1)
            ui.memory.takeEffectOf(storedSound(ui.memory, next, t.blockB.number));
        draw(ui);
    }

    void changeTranspose(Ui& ui, const Item& item, int delta, std::optional<Jump> jump)
    {
        TrackEntry& t = entry(ui);
        const int b = static_cast<std::int8_t>(t.blockA.transpose);
        int o = b / 12;
        int s = b % 12;
        if (item.descriptorAddress == kOctaveItem)
            o = !jump ? o + delta : *jump == Jump::Maximum ? 4 : *jump == Jump::Minimum ? -4 : 0;
        else if (!jump)
            s += delta;
        else
        {
            // As long as the value is an octave or more from zero, a semitone jump keeps its sign,
            // so the octave shown doesn't change.
            const int lo = b > 11 ? 0 : -11;
            const int hi = b < -11 ? 0 : 11;
            s = *jump == Jump::Maximum ? hi : *jump == Jump::Minimum ? lo : lo + (hi - lo + 1) / 2;
        }
        followBlockB(ui, t);
        const int v = s + 12 * o;
        // A result out of range is refused, not cut back: from 50 (octave 4, semitone 2) an octave
        // up does nothing. A semitone step may cross octaves, as 11 plus 1 gives 12, shown as
        // octave 1 and semitone 0.
        if (o < -4 || o > 4 || v < -59 || v > 59 || v == b)
            return;
        t.blockA.transpose = t.blockB.transpose = static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
        redrawValue(ui, item);
    }

    // The changed parameter as the receiver on the track's channel hears it, as the track's set-up
    // sends it (midiDataByte).
    static void sendChange(Ui& ui, const TrackEntry& t, std::int32_t desc)
    {
        const UiMemory& m = ui.memory;
        const int ch = t.blockA.channel & 0x0F;
        const TrackBlock& b = t.blockB;
        const bool controllers = m.controllersEnabled() == 1;
        const bool programs = m.programChangeEnabled() == 1;
        SystemArea& area = systemArea(ui);
        const auto control = static_cast<std::uint8_t>(0xB0 | ch);
        const auto programChange = [&] { sendShortMessage(ui, static_cast<std::uint8_t>(0xC0 | ch), b.program); };
        switch (desc)
        {
        case kProgramItem:
            // The last program sent on the channel is cached, and an equal one is not sent again.
            if (programs && area.programCache[static_cast<std::size_t>(ch)] != midiDataByte(b.program))
                programChange();
            break;
        case kBankSelectItem:
        {
            auto& cache = area.controllerCache[static_cast<std::size_t>(ch)];
            const std::uint8_t bank = midiDataByte(b.bankSelect);
            // Bank select is a pair, controller 0 as the high part and 32 as the low part. Both
            // are sent again if either differs from what the channel last received.
            if (controllers && (cache[0] != 0 || cache[32] != bank))
            {
                sendMessage(ui, control, 0, 0);
                sendMessage(ui, control, 32, bank);
                cache[0] = 0;
                cache[32] = bank;
                // A MIDI receiver applies a bank select at the next program change, so the program
                // follows even if its number is the same.
                if (programs)
                    programChange();
            }
            break;
        }
        case kVolumeItem:
            if (controllers)
                sendController(ui, ch, 7, b.volume);
            break;
        case kTimbreItem:
            if (controllers)
                sendController(ui, ch, 71, b.timbre);
            break;
        case kReleaseItem:
            if (!controllers)
                break;
            // The top bit selects another controller: 0x85 sends value 5 on controller 18. Without
            // it, controller 72 gets the value moved up by 64, so 0 is sent as the centre 64.
            if ((b.release & 0x80) != 0)
                sendMessage(ui, control, 18, static_cast<std::uint8_t>(b.release & 0x7F));
            else
                sendController(ui, ch, 72, b.release + 64);
            break;
        default: break;
        }
    }
};

} // namespace

std::unique_ptr<Mode> makeEditTrack() { return std::make_unique<EditTrack>(); }

} // namespace vek::ui

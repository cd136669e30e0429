// The sound editor: the current track's sound edited page by page through the firmware's sound
// pages. Voice sounds and zone sounds get their own page lists, the first page follows the class
// of the selected wave, and the first change copies the sound into the edit buffer, which the
// track then plays. The Edit key pressed again compares the edited and the stored sound.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "common/Arith.h"
#include "ui/SoundLayout.h"
#include "ui/FirmwareText.h"
#include "ui/Items.h"
#include "ui/Overlays.h"
#include "ui/PagedMode.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

using namespace soundlayout;

constexpr std::int32_t kVoicePageList = 0xC07CAA;
constexpr std::int32_t kZonePageList = 0xC07CBE;

constexpr std::int32_t kVoiceSelectorItem = 0xC06E8A;
constexpr std::int32_t kVoiceGroupHolder = 0xC06EA6;
constexpr std::int32_t kZoneGroupHolder = 0xC06EAC;
// The voice, envelope and zone ranges below lie end to end inside this one, so a sound item from
// kVoiceItemsFirst on falls into exactly one of them. Items before that belong to the sound as a
// whole and get offset 0 in voiceOffset.
constexpr std::int32_t kSoundItemsFirst = 0xC0712E;
constexpr std::int32_t kSoundItemsLast = 0xC073CD;
constexpr std::int32_t kVoiceEnablesItem = 0xC0713E;
constexpr std::int32_t kVoiceItemsFirst = 0xC07156;
constexpr std::int32_t kVoiceItemsLast = 0xC072C5;
constexpr std::int32_t kEnvelopeItemsFirst = 0xC072C6;
constexpr std::int32_t kEnvelopeItemsLast = 0xC0732D;
constexpr std::int32_t kZoneItemsFirst = 0xC0732E;
constexpr std::int32_t kVoiceWaveGroupItem = 0xC07156;
constexpr std::int32_t kVoiceWaveItem = 0xC0715E;
constexpr std::int32_t kVoiceOctaveItem = 0xC07196;
constexpr std::int32_t kVoiceSemitoneItem = 0xC0719E;
constexpr std::int32_t kZoneWaveGroupItem = 0xC0732E;
constexpr std::int32_t kZoneWaveItem = 0xC07336;
constexpr std::int32_t kZoneOctaveItem = 0xC07356;
constexpr std::int32_t kZoneSemitoneItem = 0xC0735E;
constexpr std::int32_t kVoiceOffMessage = 0xC057B8;

// First waves of the wave classes (image offset 0x80D0 + c); bytes 1..11 are the class bounds.
constexpr std::uint32_t kFirstWaves = 0x80D0;
// Also the highest class waveClass can return, reached when the wave is at or above all eleven
// bounds.
constexpr int kClassBounds = 11;
// First page per wave class: voice sounds by class, zone sounds by class (below 9, else 6).
constexpr std::int32_t kVoiceWavePages = 0xC080DC;
constexpr std::int32_t kZoneWavePages = 0xC080F2;
// isZoneWavePage looks through all nine entries to tell a zone page from a voice page;
// syncPageToWave sends classes from 9 up to entry 6.
constexpr int kZoneWavePageCount = 9;

constexpr int kVoiceWaveByte = 54;
// 255 in editSoundState[2]: no page chosen yet.
constexpr std::uint8_t kNoPage = 0xFF;

// editSoundState bytes.
constexpr std::size_t kWavePageByte = 2;
constexpr std::size_t kZoneKeyByte = 5;
// Five bytes per voice: a class, the top bit of the wave byte and three pitch bytes. Voices 0 to 2
// take bytes 6 to 20, so the block ends before kSavedEnablesByte at 22.
constexpr std::size_t kBackupBytes = 6;
// The voice enables as they were before a solo, in the low three bits; changeVoiceEnables puts
// them back when the solo ends.
constexpr std::size_t kSavedEnablesByte = 22;

std::uint8_t& state(Ui& ui, std::size_t k) { return ui.memory.editSoundState[k]; }

// Which record this is depends on whether the track plays the edit buffer. Fetch it again after
// beginEdit or after usesEditBuffer changes, since a reference taken earlier may still name the
// other record.
SoundRecord& currentSound(Ui& ui) { return editableCurrentSound(ui); }

// Bits 5 to 7 of the kind byte are the voice enables, so a zone sound is one with no voice
// enabled. Clearing the last enable would therefore turn a voice sound into a zone sound, which
// changeVoiceEnables refuses to do.
bool isZoneSound(const SoundRecord& s) { return s[kKindByte] < 0x20; }

// The zone selection as an index: a saved state may hold any byte, and only 1..17 address a zone.
int selectedZone(Ui& ui)
{
    const int h = state(ui, kZoneByte);
    return h >= 1 && h <= kZoneCount ? h : 1;
}

// Gives a voice index 0 to 2 for whatever the state byte holds. A byte above 2, such as 3 for all
// voices, yields the first enabled voice: enables 110 in binary give voice 1. With no voice
// enabled the result is 0.
int selectedVoice(Ui& ui)
{
    const int v = state(ui, kVoiceByte);
    if (v <= 2)
        return v;
    const int enables = currentSound(ui)[kKindByte] >> 5;
    for (int k = 0; k < 3; ++k)
        if (enables & (1 << k))
            return k;
    return 0;
}

// Counts the class bounds that are not above the wave, which needs the bounds to ascend. If they
// began 10, 20, wave 10 would be class 1 and wave 9 class 0, so a bound is itself the first wave
// of its class.
int waveClass(const FirmwareImage& image, int wave)
{
    // An image too short to hold the bounds yields the last class instead of reading past its end.
    if (image.size() < kFirstWaves + 1 + kClassBounds)
        return kClassBounds;
    int c = 0;
    while (c < kClassBounds && byteAtOffset(image, kFirstWaves + 1 + static_cast<std::uint32_t>(c)) <= wave)
        ++c;
    return c;
}

// Reads the same bytes as waveClass, one place earlier: entry c is both the first wave of class c
// and the bound that ends class c - 1. A negative class reads as class 0.
int firstWave(const FirmwareImage& image, int waveClassIndex)
{
    return byteAtOffset(image, kFirstWaves + static_cast<std::uint32_t>(std::max(waveClassIndex, 0)));
}

// The page number of a page-reference word, 0 for any other word.
int pageOfWord(const FirmwareImage& image, std::int32_t address)
{
    const std::uint16_t w = wordAt(image, static_cast<std::uint32_t>(address));
    // References lie four apart, so the word kPageRefBase + 12 means page 3.
    return isPageReference(w) ? static_cast<int>((w - kPageRefBase) / 4u) : 0;
}

// Tells which kind of sound a wave page belongs to; currentPage uses it to reject a page left over
// from a sound of the other kind.
bool isZoneWavePage(const FirmwareImage& image, int page)
{
    for (int k = 0; k < kZoneWavePageCount; ++k)
        if (pageOfWord(image, kZoneWavePages + 2 * k) == page)
            return true;
    return false;
}

// Zones count from 1, so zone 1 has its low key in byte 5 and its high key in byte 6. Zone 0 would
// give an index before the record; pass a number checked by selectedZone or taken from a loop that
// starts at 1.
int zoneLow(const SoundRecord& s, int z) { return s[static_cast<std::size_t>(kZoneSize * (z - 1) + 5)]; }
int zoneHigh(const SoundRecord& s, int z) { return s[static_cast<std::size_t>(kZoneSize * (z - 1) + 6)]; }

// A zone that plays no key of its own: an empty range, a first zone off the keyboard's middle, or
// a range the zones before it cover key for key.
bool isUnusableZone(const SoundRecord& s, int z)
{
    const int lo = zoneLow(s, z);
    const int hi = zoneHigh(s, z);
    if (hi < lo)
        return true;
    // No zone comes before the first, so it can't be covered; it is judged by whether it reaches
    // into keys 36 to 95.
    if (z == 1)
        return hi < 36 || lo > 95;
    // One key that no earlier zone holds is enough to make the zone usable. With zone 1 at 36..59,
    // a zone 2 at 48..60 is usable through key 60, while 48..59 is not usable.
    for (int key = hi; key >= lo; --key)
    {
        bool covered = false;
        // Only lower-numbered zones count, in line with changeZoneKey, where the first zone that
        // holds a key wins.
        for (int y = 1; y < z && !covered; ++y)
            covered = zoneLow(s, y) <= key && key <= zoneHigh(s, y);
        if (!covered)
            return false;
    }
    return true;
}

// The jump must be set, because it is dereferenced without a test. Callers pass a middle that
// rounds up: 0..127 gives 64.
int jumpTarget(std::optional<Jump> jump, int maximum, int minimum, int middle)
{
    return *jump == Jump::Maximum ? maximum : *jump == Jump::Minimum ? minimum : middle;
}

bool inRange(std::int32_t d, std::int32_t first, std::int32_t last) { return d >= first && d <= last; }

// Edits the sound in place: valuePointer hands out addresses inside the sound record or the editor
// state, and change either handles an item here or returns false to leave it to PagedMode. The
// page at index 0 is not fixed but follows the wave class through syncPageToWave, and the page
// lists are read anew for each query so that they follow the kind of the sound.
class EditSound : public PagedMode
{
public:
    void enter(Ui& ui) override
    {
        // The page is chosen before drawing, and lastDrawnPage is set to -1, which is no page
        // number, so that the screen doesn't count as already showing it.
        pageHeld = 0;
        initialEditPage(ui);
        updateModeLeds(ui);
        ui.lastDrawnPage = -1;
        draw(ui);
    }

    void reselect(Ui& ui) override { compare(ui); }

    bool key(Ui& ui, Key key, bool pressed) override
    {
        // Both the press and the release are swallowed here, so PagedMode sees neither and the
        // track stays the same while its sound is edited.
        if (key == Key::TrackUp || key == Key::TrackDown)
            return true;
        return PagedMode::key(ui, key, pressed);
    }

    void refresh(Ui& ui) override
    {
        // With the cursor on the voice selector the redraw takes the special branch in
        // formatValue. The flag has to be set before draw, which clears it again.
        const auto current = currentItem(ui);
        if (current && current->descriptorAddress == kVoiceSelectorItem)
            voiceRefresh = 1;
        ui.lastDrawnPage = -1;
        draw(ui);
    }

    int modeLed() const override { return 2; }

    void draw(Ui& ui) override
    {
        PagedMode::draw(ui);
        // The flag holds for a single draw; left set, it would keep the later voice enables from
        // being written in ordinary redraws.
        voiceRefresh = 0;
    }

    int currentPage(Ui& ui) override
    {
        const PageList list = kindList(ui);
        if (list.pages.empty())
            return -1;
        // Pages from index 1 on come straight from the list. Index 0 is the wave page, whose
        // number is remembered in the state.
        const int i = pageIndex(ui);
        if (i != 0)
            return list.pages[static_cast<std::size_t>(i)];
        const std::uint8_t r = state(ui, kWavePageByte);
        // The remembered page counts only if its kind matches the sound's. After a change from a
        // zone sound to a voice sound it fails this test, and the first page of the new list
        // replaces it.
        if (r != kNoPage && isZoneWavePage(*ui.image, r) == isZoneSound(currentSound(ui)))
            return r;
        state(ui, kWavePageByte) = static_cast<std::uint8_t>(list.pages[0] & 0xFF);
        return state(ui, kWavePageByte);
    }

    // The pointer leads into live memory, so writing through it changes the sound or the editor
    // state at once. The voice selector and the zone key are editor state; a null result means the
    // item has no byte in the sound.
    std::uint8_t* valuePointer(Ui& ui, const Item& item) override
    {
        const std::int32_t d = item.descriptorAddress;
        if (d == kVoiceSelectorItem)
            return &state(ui, kVoiceByte);
        if (d == kZoneKeyItem)
            return &state(ui, kZoneKeyByte);
        const auto offset = voiceOffset(ui, d, selectedVoice(ui));
        if (!offset)
            return nullptr;
        return soundByte(ui, item.location + *offset);
    }

    // Returns true for the items written here and false for the rest, whose text is left to the
    // caller.
    bool formatValue(Ui& ui, const Item& item, bool) override
    {
        const std::int32_t d = item.descriptorAddress;
        const FirmwareImage& image = *ui.image;
        PanelDisplay& display = ui.display;
        auto put = [&](const std::string& text) {
            for (char c : text)
                display.put(c);
        };
        switch (d)
        {
        case kZoneKeyItem:
        {
            const SoundRecord& s = currentSound(ui);
            const int h = state(ui, kZoneByte);
            bool unknown = false;
            // Zone byte 0 means no zone has been picked, so the key is shown as it stands.
            // Otherwise a zone that is empty or covered by others shows question marks, which is
            // also what appears after changeZoneKey lands on an unusable zone.
            if (h != 0)
            {
                const int z = selectedZone(ui);
                const int lo = zoneLow(s, z);
                const int hi = zoneHigh(s, z);
                unknown = hi < lo || isUnusableZone(s, z);
            }
            put(unknown ? std::string("???") : noteName(image, state(ui, kZoneKeyByte)));
            return true;
        }
        case kVoiceEnablesItem:
        {
            const SoundRecord& s = currentSound(ui);
            display.attribute = 0;
            addTraffic(ui, 1);
            // Writes the three voice states side by side and sets the display attribute around the
            // selected one. When the voice byte is 3 no voice matches and none is marked.
            for (int k = 0; k < 3; ++k)
            {
                const bool selected = state(ui, kVoiceByte) == k;
                if (selected)
                {
                    addTraffic(ui, 1);
                    display.blink.fill(0);
                    display.attribute = 1;
                }
                put(optionText(image, item, voiceState(ui, s, k)));
                if (selected)
                {
                    display.attribute = 0;
                    addTraffic(ui, 1);
                }
                // Ends the loop after voice 0: its state is written once more at cursor 16 with
                // the attribute set, and voices 1 and 2 are not written in this draw.
                if (voiceRefresh != 0)
                {
                    display.cursor = 16;
                    addTraffic(ui, 3);
                    display.blink.fill(0);
                    display.attribute = 1;
                    put(optionText(image, item, voiceState(ui, s, 0)));
                    display.attribute = 0;
                    addTraffic(ui, 1);
                    skipValueRedraw = 1;
                    break;
                }
            }
            return true;
        }
        case kVoiceWaveGroupItem:
        case kZoneWaveGroupItem:
        {
            // The class names belong to a separate holder item, so the options are read from that
            // and not from the item shown. The low seven bits of the byte are the wave; the top
            // bit is kept apart from it.
            if (const std::uint8_t* p = valuePointer(ui, item))
                put(optionText(image, readItem(image, d == kVoiceWaveGroupItem ? kVoiceGroupHolder : kZoneGroupHolder),
                               waveClass(image, *p & 0x7F)));
            return true;
        }
        case kVoiceWaveItem:
        case kZoneWaveItem:
        {
            if (const std::uint8_t* p = valuePointer(ui, item))
                put(optionText(image, item, *p & 0x7F));
            return true;
        }
        case kVoiceOctaveItem:
        case kVoiceSemitoneItem:
        case kZoneOctaveItem:
        case kZoneSemitoneItem:
        {
            if (const std::uint8_t* p = valuePointer(ui, item))
            {
                // The byte is a signed count of semitones shared by the octave and semitone items,
                // and display type 12 marks the octave. Division rounds toward zero, so -13 shows
                // as octave -1 and semitone -1.
                const int b = static_cast<std::int8_t>(*p);
                put(valueText(image, item, item.displayType == 12 ? b / 12 : b % 12));
            }
            return true;
        }
        default: return false;
        }
    }

    bool change(Ui& ui, const Item& item, int delta, std::optional<Jump> jump) override
    {
        const std::int32_t d = item.descriptorAddress;
        // Applies when one voice is selected. With the voice byte at 3 the test is skipped,
        // because changeVoiceByVoice passes over disabled voices itself.
        if (inRange(d, kVoiceItemsFirst, kEnvelopeItemsLast) && state(ui, kVoiceByte) <= 2)
        {
            const SoundRecord& s = currentSound(ui);
            // The mask is the enable bit of the voice: voice 1 tests 0x40. A zone sound has no
            // enables and must not be stopped here.
            if (!isZoneSound(s) && (s[kKindByte] & (0x20 << state(ui, kVoiceByte))) == 0)
            {
                // The value stays unchanged. The callback goes back to the first page and its
                // first sub-page, and the index has to be set first because currentPage depends on
                // it.
                showMessage(ui, kVoiceOffMessage, [this](Ui& u) {
                    setPageIndex(u, 0);
                    if (std::uint8_t* slot = pageMemoryEntry(u, currentPage(u)))
                        *slot = 0;
                    u.lastDrawnPage = -1;
                    topMode(u).refresh(u);
                });
                return true;
            }
        }
        // Moving the zone key changes editor state alone, so it is done without beginEdit and
        // doesn't bring in the edit buffer.
        if (d == kZoneKeyItem)
        {
            changeZoneKey(ui, item, delta, jump);
            return true;
        }
        if (d == kVoiceEnablesItem)
        {
            changeVoiceEnables(ui, item, delta, jump);
            return true;
        }
        return changeVoiceByVoice(ui, item, delta, jump);
    }

    bool isItemVisible(Ui& ui, const Item& item) override
    {
        if (item.hidden)
            return false;
        // With all voices selected there is no single voice to switch, so the item is hidden, and
        // changeVoiceEnables ignores voice 3 as well.
        return !(item.descriptorAddress == kVoiceEnablesItem && state(ui, kVoiceByte) == 3);
    }

    void beginEdit(Ui& ui, const Item& item) override
    {
        // Items outside the sound range, such as the voice selector, change editor state and must
        // leave the edit buffer alone.
        if (inRange(item.descriptorAddress, kSoundItemsFirst, kSoundItemsLast))
            makeEditBufferCurrent(ui);
    }

    void write(Ui& ui, const Item* current) override { soundEditorWrite(ui, current, voiceRefresh); }

    int pageCount(Ui& ui) override { return static_cast<int>(kindList(ui).pages.size()); }

    int pageIndex(Ui& ui) override
    {
        // The two kinds of sound have their own lists, so an index kept from one may be too large
        // for the other; it is then reset in the state as well. An empty list also gives 0, so
        // check for that before indexing.
        const int i = state(ui, kPageIndexByte);
        if (i < pageCount(ui))
            return i;
        state(ui, kPageIndexByte) = 0;
        return 0;
    }

    void setPageIndex(Ui& ui, int index) override { state(ui, kPageIndexByte) = static_cast<std::uint8_t>(index); }

    std::string pageTitle(Ui& ui, int index) override { return optionText(*ui.image, kindList(ui).titles, index); }

    // Set to 1 by refresh when the cursor is on the voice selector, read by formatValue and passed
    // to soundEditorWrite, and cleared at the end of draw.
    std::uint8_t voiceRefresh = 0;

private:
    PageList kindList(Ui& ui)
    {
        return readPageList(*ui.image, isZoneSound(currentSound(ui)) ? kZonePageList : kVoicePageList);
    }

    // The byte at index k of the current sound, none outside the record.
    std::uint8_t* soundByte(Ui& ui, int k)
    {
        // Item locations and offsets come from the image and the state, so the sum is checked
        // before it becomes an index.
        if (k < 0 || k >= static_cast<int>(kSoundRecordSize))
            return nullptr;
        return &currentSound(ui)[static_cast<std::size_t>(k)];
    }

    // The offset of a sound item's byte from its location for voice v; none outside the items.
    std::optional<int> voiceOffset(Ui& ui, std::int32_t d, int v)
    {
        if (!inRange(d, kSoundItemsFirst, kSoundItemsLast))
            return std::nullopt;
        if (inRange(d, kVoiceItemsFirst, kVoiceItemsLast))
            return kVoiceBlockSize * v;
        if (inRange(d, kEnvelopeItemsFirst, kEnvelopeItemsLast))
        {
            // One set of envelope items serves several pages: page index 5 moves the address on by
            // 10 bytes and index 6 by 20. Voice 1 on page index 6 thus gets kVoiceBlockSize + 20.
            const int i = state(ui, kPageIndexByte);
            return kVoiceBlockSize * v + (i == 5 ? 10 : i == 6 ? 20 : 0);
        }
        // Zone 1 has offset 0, since the item locations already point at its bytes. The voice
        // plays no part here.
        if (d >= kZoneItemsFirst)
            return kZoneSize * selectedZone(ui) - kZoneSize;
        return 0;
    }

    // A voice's shown state: 0 off, 1 on, 2 soloed.
    int voiceState(Ui& ui, const SoundRecord& s, int k)
    {
        // The solo bits count only while the edit buffer is marked as modified; otherwise the
        // enable bit decides.
        if (ui.memory.editBufferModified == 1 && (state(ui, kSoloByte) & (1 << k)) != 0)
            return 2;
        return (s[kKindByte] >> (5 + k)) & 1;
    }

    // Puts index 0 back on the first page of the list, then moves it to the page of the wave class
    // if the sound has voices and that index is showing. A zone sound stays on the first page.
    void initialEditPage(Ui& ui)
    {
        const PageList list = kindList(ui);
        state(ui, kWavePageByte) = static_cast<std::uint8_t>(list.pages.empty() ? 0 : list.pages[0] & 0xFF);
        if (!isZoneSound(currentSound(ui)) && pageIndex(ui) == 0)
            syncPageToWave(ui);
    }

    // Makes the page at index 0 follow the class of the selected wave. Call it after the wave byte
    // has been written, because it reads the class from the sound.
    void syncPageToWave(Ui& ui)
    {
        const FirmwareImage& image = *ui.image;
        const SoundRecord& s = currentSound(ui);
        const bool zone = isZoneSound(s);
        const int w = zone ? s[static_cast<std::size_t>(kZoneSize * selectedZone(ui) - 8)]
                           : s[static_cast<std::size_t>(kVoiceBlockSize * selectedVoice(ui) + kVoiceWaveByte)];
        const int c = waveClass(image, w & 0x7F);
        const int p = zone ? pageOfWord(image, kZoneWavePages + 2 * (c < kZoneWavePageCount ? c : 6))
                           : pageOfWord(image, kVoiceWavePages + 2 * c);
        // Page numbers live in a byte here, and 255 means none.
        if (p >= kNoPage)
            return;
        // Read before the state byte changes: currentPage returns that byte for index 0, and the
        // sub-page to carry over belongs to the page being left.
        const int shown = currentPage(ui);
        if (p == shown)
            return;
        rememberedPage(ui);
        const std::uint8_t* from = pageMemoryEntry(ui, shown);
        const int r = from ? *from : 0;
        // The new page opens on the same sub-page if it has that many, otherwise on its first.
        // Coming from sub-page 3, a page with three sub-pages (0 to 2) opens on 0.
        if (std::uint8_t* to = pageMemoryEntry(ui, p))
            *to = static_cast<std::uint8_t>(r < static_cast<int>(readPageItems(image, p).size()) ? r : 0);
        state(ui, kWavePageByte) = static_cast<std::uint8_t>(p);
    }

    // Saves the pitch bytes of the class the wave leaves and installs those kept for the class it
    // enters (or neutral ones).
    void backupVoicePitch(Ui& ui, int v, int waveIndex, int oldClass)
    {
        // Four bytes are read and written from waveIndex on, so the last of them must still lie in
        // the record.
        if (waveIndex < 0 || waveIndex + 3 >= static_cast<int>(kSoundRecordSize))
            return;
        SoundRecord& s = currentSound(ui);
        const auto at = [&](int k) -> std::uint8_t& { return s[static_cast<std::size_t>(waveIndex + k)]; };
        std::uint8_t* b = &ui.memory.editSoundState[kBackupBytes + 5u * static_cast<std::size_t>(v)];
        // The new wave is already in place here, which is why the caller has to pass the old
        // class.
        const int nc = waveClass(*ui.image, at(0) & 0x7F);
        std::array<std::uint8_t, 4> install{0, 0, static_cast<std::uint8_t>(nc == 9 ? 4 : 0), 0};
        // The slot remembers one class per voice. Going from class 2 to 5 saves the bytes of 2 and
        // installs neutral ones; going straight back finds class 2 in the slot and restores them.
        // A detour through a third class loses them. The slot must be copied before it is
        // overwritten below.
        if (b[0] == nc)
            install = {b[1], b[2], b[3], b[4]};
        b[0] = static_cast<std::uint8_t>(oldClass);
        b[1] = at(0) & 0x80;
        b[2] = at(1);
        b[3] = at(2);
        b[4] = at(3);
        // The new wave number stays; the top bit comes from the installed set.
        at(0) = static_cast<std::uint8_t>((at(0) & 0x7F) | install[0]);
        at(1) = install[1];
        at(2) = install[2];
        at(3) = install[3];
    }

    void compare(Ui& ui)
    {
        TrackEntry& e = currentEntry(ui);
        const std::uint8_t a = e.usesEditBuffer;
        e.usesEditBuffer = static_cast<std::uint8_t>(a ^ 1);
        ui.memory.editBufferModified = static_cast<std::uint8_t>(a ^ 1);
        // Comes after the flip, so that currentSound already means the record now to be heard.
        ui.memory.takeEffectOf(currentSound(ui));
        if (ui.currentBaseMode != kPresetMode)
        {
            // Here a is the value before the flip. LED 2 gets the value 2 while the edited sound
            // plays; back on the stored sound it gets 1 in the sound editor's base mode and 0 in
            // others.
            ui.display.leds[2] = a == 1 ? (ui.currentBaseMode == kEditSoundMode ? 1 : 0) : 2;
            addTraffic(ui, 2);
        }
        // The two sounds may differ in wave class or even in kind, so the first page is chosen
        // afresh.
        initialEditPage(ui);
        ui.lastDrawnPage = -1;
        draw(ui);
    }

    void changeZoneKey(Ui& ui, const Item& item, int delta, std::optional<Jump> jump)
    {
        const int lo = item.min;
        const int hi = std::max(item.min, item.max);
        const int k = jump ? jumpTarget(jump, hi, lo, lo + (hi - lo + 1) / 2)
                           : std::clamp(state(ui, kZoneKeyByte) + delta, lo, hi);
        state(ui, kZoneKeyByte) = static_cast<std::uint8_t>(k);
        const SoundRecord& s = currentSound(ui);
        int found = 0;
        // Zones may overlap; the lowest-numbered one that holds the key is selected.
        for (int z = 1; z <= kZoneCount && found == 0; ++z)
            if (zoneLow(s, z) <= k && k <= zoneHigh(s, z))
                found = z;
        if (found == 0)
        {
            // A key in a gap selects the next unusable zone instead, searching upward from the
            // selected one and ending on it. With 17 zones, a search from 17 tries 1 first. If
            // every zone is usable the selection stays.
            const int from = state(ui, kZoneByte);
            for (int i = 1; i <= kZoneCount && found == 0; ++i)
            {
                const int z = ((from - 1 + i) % kZoneCount + kZoneCount) % kZoneCount + 1;
                if (isUnusableZone(s, z))
                    found = z;
            }
        }
        if (found != 0)
            state(ui, kZoneByte) = static_cast<std::uint8_t>(found);
        draw(ui);
    }

    void changeVoiceEnables(Ui& ui, const Item& item, int delta, std::optional<Jump> jump)
    {
        const int v = state(ui, kVoiceByte);
        if (v == 3)
            return;
        // The edit buffer becomes current even when the change is then refused.
        beginEdit(ui, item);
        if (v > 2)
            return;
        SoundRecord& s = currentSound(ui);
        const int bit = 1 << v;
        // The states are 0 off, 1 on and 2 solo, and the solo bit comes first because a soloed
        // voice is enabled too.
        const int c = (state(ui, kSoloByte) & bit) != 0 ? 2 : (s[kKindByte] >> (5 + v)) & 1;
        const int next = jump ? jumpTarget(jump, 2, 0, 1) : std::clamp(c + delta, 0, 2);
        if (next == c)
            return;
        int enables = s[kKindByte] >> 5;
        int solo = state(ui, kSoloByte);
        int saved = state(ui, kSavedEnablesByte);
        if (next == 1)
        {
            // Turning a voice on during a solo ends the solo and restores the saved enables. With
            // voices 0 and 1 on, soloing voice 0 saves 011 and leaves 001; the step back to on
            // brings 011 again.
            if (solo != 0)
            {
                enables = saved;
                solo = 0;
            }
            else
                enables |= bit;
        }
        else if (next == 0)
            enables &= ~bit;
        else
        {
            // Another voice holds the solo, so the request is refused; a second solo would save
            // the reduced enables over the real ones.
            if (solo != 0)
                return;
            saved = enables;
            solo = bit;
            enables = bit;
        }
        enables &= 7;
        // Returning before the state is written leaves the solo and the saved enables as they
        // were. This also stops a soloed voice from being switched off, since it is then the one
        // enabled voice.
        if (enables == 0)
            return;
        state(ui, kSoloByte) = static_cast<std::uint8_t>(solo);
        state(ui, kSavedEnablesByte) = static_cast<std::uint8_t>(saved);
        const std::uint8_t old = s[kKindByte];
        s[kKindByte] = static_cast<std::uint8_t>((old & 0x1F) | (enables << 5));
        if (s[kKindByte] != old)
            redrawValue(ui, readItem(*ui.image, kVoiceEnablesItem));
    }

    bool changeVoiceByVoice(Ui& ui, const Item& item, int delta, std::optional<Jump> jump)
    {
        const std::int32_t d = item.descriptorAddress;
        // These items need their own arithmetic: a wave drags its class, page and pitch bytes
        // along, and octave and semitone share one byte.
        const bool own = d == kVoiceWaveGroupItem || d == kVoiceWaveItem || d == kVoiceOctaveItem
                         || d == kVoiceSemitoneItem || d == kZoneWaveGroupItem || d == kZoneWaveItem
                         || d == kZoneOctaveItem || d == kZoneSemitoneItem;
        // The remaining voice and envelope items come here only when they have to be changed in
        // several voices.
        const bool allVoices = inRange(d, kVoiceItemsFirst, kEnvelopeItemsLast) && state(ui, kVoiceByte) == 3
                               && !isZoneSound(currentSound(ui));
        if (!own && !allVoices)
            return false;
        // Has to come before the record is read, as it may make another record current; the
        // enables and pointers below must belong to that one.
        beginEdit(ui, item);
        const FirmwareImage& image = *ui.image;
        const bool voiceSound = !isZoneSound(currentSound(ui));
        const int enables = currentSound(ui)[kKindByte] >> 5;
        bool changed = false;
        for (int v = 0; v < 3; ++v)
        {
            // With all voices selected the loop visits the enabled ones, otherwise a single voice.
            // A zone item thus runs once, and its offset ignores v.
            if (allVoices ? (enables & (1 << v)) == 0 : v != selectedVoice(ui))
                continue;
            const auto offset = voiceOffset(ui, d, v);
            if (!offset)
                continue;
            const int index = item.location + *offset;
            std::uint8_t* p = soundByte(ui, index);
            if (p == nullptr)
                continue;
            const std::uint8_t before = *p;
            // A class change also swaps the pitch bytes behind the wave, so these are compared too
            // when deciding whether to redraw.
            const std::array<std::uint8_t, 3> after = trailingBytes(ui, index);
            if (d == kVoiceWaveGroupItem || d == kZoneWaveGroupItem)
            {
                // The holder's maximum gives the highest class. Moving to a class selects its
                // first wave.
                const Item g = readItem(image, d == kVoiceWaveGroupItem ? kVoiceGroupHolder : kZoneGroupHolder);
                const int gmax = std::max(g.max, 0);
                const int c = waveClass(image, *p & 0x7F);
                const int nc = jump ? jumpTarget(jump, gmax, 0, (gmax + 1) / 2) : std::clamp(c + delta, 0, gmax);
                *p = static_cast<std::uint8_t>((*p & 0x80) | (firstWave(image, nc) & 0x7F));
                // A step that keeps the class keeps the pitch bytes: the backup swaps them only
                // when the wave enters another class.
                if (voiceSound && waveClass(image, *p & 0x7F) != c)
                    backupVoicePitch(ui, v, index, c);
                syncPageToWave(ui);
            }
            else if (d == kVoiceWaveItem || d == kZoneWaveItem)
            {
                const int w = *p & 0x7F;
                const int c = waveClass(image, w);
                const int top = std::clamp(item.max, 0, 127);
                int next = 0;
                if (!jump)
                    next = std::clamp(w + delta, 0, top);
                else
                {
                    // A jump stays inside the class. If it starts at 20 and the next at 31, the
                    // range is 20..30 and the middle 25. A step, by contrast, may cross into
                    // another class, which is handled below.
                    const int lo = firstWave(image, c);
                    const int hi = std::min(item.max, firstWave(image, c + 1) - 1);
                    next = jumpTarget(jump, hi, lo, lo + (hi - lo + 1) / 2);
                }
                next = std::clamp(next, 0, 127);
                *p = static_cast<std::uint8_t>((*p & 0x80) | next);
                if (waveClass(image, next) != c)
                {
                    if (voiceSound)
                        backupVoicePitch(ui, v, index, c);
                    syncPageToWave(ui);
                }
            }
            else if (d == kVoiceOctaveItem || d == kVoiceSemitoneItem || d == kZoneOctaveItem || d == kZoneSemitoneItem)
            {
                const int b = static_cast<std::int8_t>(*p);
                // A semitone step may run past the octave: 11 plus 1 gives 12, read back as octave
                // 1 and semitone 0. The sum is held to 59 either way, four octaves and eleven
                // semitones.
                int o = b / 12;
                int st = b % 12;
                if (item.displayType == 12)
                    o = jump ? jumpTarget(jump, 4, -4, 0) : std::clamp(o + delta, -4, 4);
                else if (jump)
                {
                    // The jump range keeps to the sign of the octave. From 14 (octave 1, semitone
                    // 2) the lowest target is semitone 0, because -1 would give 11 and so change
                    // the octave.
                    const int lo = b > 11 ? 0 : -11;
                    const int hi = b < -11 ? 0 : 11;
                    st = jumpTarget(jump, hi, lo, lo + (hi - lo + 1) / 2);
                }
                else
                    st = std::clamp(st + delta, -12, 12);
                *p = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(st + 12 * o, -59, 59)));
            }
            else
            {
                // Each voice steps from its own value, so differences between voices survive a
                // step up to the limits; a jump gives them all the same value.
                const std::int32_t x = extractValue(item, *p);
                const std::int32_t next =
                    jump ? jumpTarget(jump, item.max, item.min, item.min + (item.max - item.min + 1) / 2)
                         : stepValue(image, item, x, delta);
                *p = insertValue(item, *p, next);
            }
            changed = changed || *p != before || trailingBytes(ui, index) != after;
        }
        // One redraw after the loop covers all the voices changed. The result is true even without
        // a change, since the item was dealt with here.
        if (changed)
            redrawValue(ui, item);
        return true;
    }

    // The three bytes after a sound byte (those past the record read as 0).
    std::array<std::uint8_t, 3> trailingBytes(Ui& ui, int index)
    {
        std::array<std::uint8_t, 3> out{};
        for (int k = 0; k < 3; ++k)
            if (const std::uint8_t* p = soundByte(ui, index + 1 + k))
                out[static_cast<std::size_t>(k)] = *p;
        return out;
    }
};

} // namespace

std::unique_ptr<Mode> makeEditSound() { return std::make_unique<EditSound>(); }

} // namespace vek::ui

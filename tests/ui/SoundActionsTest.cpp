// The sound editor's Write key on the canonical front-panel data: the four action items (the
// envelope defaults screen, change of kind, default zone sound, zone range reset), their common
// ending with the confirmation, and Write on items that are no action.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testrom/UiData.h"
#include "ui/PagedMode.h"
#include "ui/Ui.h"
#include "ui/UiMemory.h"
#include "ui/UiWiring.h"

namespace vek::ui {
namespace {

namespace cn = testrom::canonical;

// Distance between the voice blocks in a sound record: voice v starts at byte 59 * v, so voices 0,
// 1 and 2 start at 0, 59 and 118.
constexpr int kVoice = 59;
// Padded to 16 cells because row() returns a whole display row, trailing blanks included.
const std::string kDone = "DONE            ";

// Owns one Ui and drives it by key events, so the tests reach the actions along the same path as
// the panel keys. The helpers read and write UiMemory directly for setup and checks.
struct ActionRig
{
    ActionRig() : ui(std::make_unique<Ui>(testrom::uiFirmware())) {}

    // Tracks count from 1 but internalSounds from 0, so track 1 has sound 0. The tests rely on
    // track n playing sound n - 1. entry(), in contrast, indexes tracks with the track number
    // itself.
    SoundRecord& stored(int track) { return ui->memory.internalSounds[static_cast<std::size_t>(track - 1)]; }
    const SoundRecord& playing() const { return trackSound(ui->memory, ui->memory.currentTrack); }
    std::uint8_t& es(int k) { return ui->memory.editSoundState[static_cast<std::size_t>(k)]; }
    TrackEntry& entry() { return ui->memory.tracks[static_cast<std::size_t>(ui->memory.currentTrack)]; }

    // The track is set before the mode is entered, so the editor opens with that track already
    // current.
    void enter(int track)
    {
        ui->memory.currentTrack = track;
        ui->enterMode(kEditSoundMode);
    }
    void press(Key k) { keyEvent(*ui, k, true); }
    void release(Key k) { keyEvent(*ui, k, false); }
    void tap(Key k, int times = 1)
    {
        for (int i = 0; i < times; ++i)
        {
            press(k);
            release(k);
        }
    }
    // Page stays held while Up is tapped, which makes Up step through page groups instead of
    // changing a value. The steps count from the group shown now, not from the first one.
    void pageGroup(int steps)
    {
        press(Key::Page);
        tap(Key::Up, steps);
        release(Key::Page);
    }
    // The display text is one run of cells, 16 to a row: row 1 is cells 16 to 31.
    std::string row(int r) const
    {
        return std::string(ui->display.text.begin() + 16 * r, ui->display.text.begin() + 16 * r + 16);
    }
    // The item selected on the sound editor's shown sub-page.
    std::int32_t selectedItem()
    {
        // The sound editor is kept as a base mode, so it has to be cast to PagedMode to ask for
        // its item. Without a current item the result is 0, which matches none of the addresses
        // the tests expect.
        auto* editor = dynamic_cast<PagedMode*>(ui->baseModes[kEditSoundMode].get());
        const auto item = editor->currentItem(*ui);
        return item ? item->descriptorAddress : 0;
    }

    std::unique_ptr<Ui> ui;
};

// --- the rebuilding actions ----------------------------------------------------------------------

TEST(SoundActions, ChangeOfKindGivesTheDefaultZoneSoundOrTheInitialVoiceSound)
{
    struct Case
    {
        const char* what;
        int track;
        int group;  // page group of the action page
        int rights; // Right presses to the change-of-kind item
        bool becomesZone;
        const char* name;
    };
    // Both kinds of sound have the same change-of-kind item, but on different pages: a voice sound
    // needs four page groups and one Right, a zone sound two groups and no Right.
    const Case cases[] = {
        {"voice sound", 1, 4, 1, true, "ZONE DEFAULT  00"},
        {"zone sound", 2, 2, 0, false, "FRESH VOICE   00"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ActionRig r;
        r.enter(c.track);
        r.pageGroup(c.group);
        r.tap(Key::Right, c.rights);
        ASSERT_EQ(r.selectedItem(), 0xC0740C);
        const SoundRecord before = r.stored(c.track);
        // Set to something other than 0 beforehand, so that the check for 0 after the action
        // proves it was cleared.
        r.es(21) = 2;

        r.tap(Key::Write);

        const SoundRecord& s = r.ui->memory.editBuffer;
        EXPECT_EQ(r.entry().usesEditBuffer, 1);
        EXPECT_EQ(r.ui->memory.editBufferModified, 1);
        EXPECT_EQ(r.ui->display.leds[2], 2);
        EXPECT_EQ(r.stored(c.track), before) << "the stored sound stays as it was";
        // The upper three bits of byte 203 tell the kind: all clear, so a value below 0x20, means
        // a zone sound. The lower five bits hold the effect type.
        EXPECT_EQ(s[203] < 0x20, c.becomesZone);
        EXPECT_EQ(soundName(s), c.name);
        if (c.becomesZone)
        {
            // Zone 1's two range bytes. The new zone sound spans 21 to 108 here, while the range
            // reset in the next test sets both bytes to 21.
            EXPECT_EQ(s[5], 21);
            EXPECT_EQ(s[6], 108);
            // Bytes 170 to 176 follow the 17 zones of ten bytes each (0 to 169) and are carried
            // over from the old sound.
            for (std::size_t k = 170; k < 177; ++k)
                EXPECT_EQ(s[k], before[k]) << "byte " << k << " is kept";
            EXPECT_EQ(r.ui->memory.effectType, 2);
            EXPECT_EQ(r.ui->memory.effectParams[0], 0x60);
        }
        else
        {
            // The whole record is compared: going back to a voice sound keeps nothing of the zone
            // sound.
            EXPECT_EQ(s, initSound(testrom::uiFirmware()));
            EXPECT_EQ(r.ui->memory.effectType, cn::initSoundByte203 & 0x1F);
            EXPECT_EQ(r.ui->memory.effectParams[0], 0x50);
        }
        EXPECT_EQ(r.es(21), 0) << "the solo mark is cleared";
        ASSERT_EQ(r.ui->overlays.size(), 1u);
        EXPECT_EQ(r.row(0), kDone);
    }
}

// Both tools edit the sound through the edit buffer and send the page back to its first sub-page.
// They differ in what they keep: the default sound replaces the name but leaves the selected zone,
// the range reset keeps the name but selects zone 1.
TEST(SoundActions, ZoneToolsRebuildTheZonesAndReturnToTheFirstSubPage)
{
    struct Case
    {
        const char* what;
        int rights; // from the first item of the zone tools page
        std::int32_t item;
    };
    const Case cases[] = {
        {"default zone sound", 1, 0xC07414},
        {"zone ranges reset", 2, 0xC0741C},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ActionRig r;
        r.enter(2);
        r.pageGroup(2);
        r.tap(Key::Right, c.rights);
        ASSERT_EQ(r.selectedItem(), c.item);
        auto* editor = dynamic_cast<PagedMode*>(r.ui->baseModes[kEditSoundMode].get());
        // The page number is taken before Write, so that the same page's remembered sub-page can
        // be set to 3 now and found back at 0 afterwards.
        const int page = editor->currentPage(*r.ui);
        *pageMemoryEntry(*r.ui, page) = 3;
        // Zone 9 is neither 0 nor 1, so a selection that stays can be told from one that is reset
        // to 1.
        r.es(4) = 9;
        const SoundRecord before = r.stored(2);

        r.tap(Key::Write);

        const SoundRecord& s = r.ui->memory.editBuffer;
        EXPECT_EQ(*pageMemoryEntry(*r.ui, page), 0);
        EXPECT_EQ(r.row(0), kDone);
        if (c.item == 0xC07414)
        {
            EXPECT_EQ(soundName(s), "ZONE DEFAULT  00");
            EXPECT_EQ(s[12], 120) << "zone 1's level";
            for (std::size_t k = 170; k < 177; ++k)
                EXPECT_EQ(s[k], before[k]);
            EXPECT_EQ(r.es(4), 9) << "the selected zone stays";
        }
        else
        {
            // Each zone takes ten bytes with its range at offsets 5 and 6; for the last one, z =
            // 16, these are bytes 165 and 166.
            for (int z = 0; z < 17; ++z)
            {
                EXPECT_EQ(s[static_cast<std::size_t>(10 * z + 5)], 21) << "zone " << z + 1;
                EXPECT_EQ(s[static_cast<std::size_t>(10 * z + 6)], 21) << "zone " << z + 1;
            }
            EXPECT_EQ(soundName(s), soundName(before));
            EXPECT_EQ(r.es(4), 1);
        }

        // Once the message closes, the sound page is back.
        advance(*r.ui, 1500);
        EXPECT_TRUE(r.ui->overlays.empty());
        EXPECT_EQ(r.row(0), "ZONE TOOLS      ");
    }
}

// No key is pressed after the action: time alone has to remove the overlay and redraw the editor
// for the sound's new kind.
TEST(SoundActions, ConfirmationClosesOnItsTimeAndTheSoundPageReturns)
{
    ActionRig r;
    r.enter(1);
    r.pageGroup(4);
    r.tap(Key::Right);
    r.tap(Key::Write);
    ASSERT_EQ(r.row(0), kDone);
    advance(*r.ui, 1500);
    EXPECT_TRUE(r.ui->overlays.empty());
    // The sound is now a zone sound: its page list is shorter, so the first page group is shown.
    EXPECT_EQ(r.row(0), "KEY=A0          ");
    EXPECT_EQ(r.row(1), "ZG01 W012       ");
}

TEST(SoundActions, WriteOnAnItemThatIsNoActionChangesNothing)
{
    struct Case
    {
        const char* what;
        int group;
        int rights;
        std::int32_t item;
    };
    const Case cases[] = {
        {"a label-only item of no action", 4, 2, 0xC07424},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ActionRig r;
        r.enter(1);
        // The third item of the same page that holds the envelope defaults and the change of kind,
        // so only the item's address sets it apart.
        r.pageGroup(c.group);
        r.tap(Key::Right, c.rights);
        ASSERT_EQ(r.selectedItem(), c.item);
        const std::string shown = r.row(0) + r.row(1);
        // A copy, not a reference, so a change to the edit buffer would show up in the comparison
        // below.
        const SoundRecord buffer = r.ui->memory.editBuffer;

        r.tap(Key::Write);

        EXPECT_TRUE(r.ui->overlays.empty());
        EXPECT_EQ(r.entry().usesEditBuffer, 0);
        EXPECT_EQ(r.ui->memory.editBufferModified, 0);
        EXPECT_EQ(r.ui->memory.editBuffer, buffer);
        EXPECT_EQ(r.row(0) + r.row(1), shown);
    }
}

// On an ordinary parameter Write opens the name screen. Even without an edit, the track's sound is
// first copied to the edit buffer and marked as modified, so storing works from the buffer.
TEST(SoundActions, WriteOnAnOrdinaryParameterStartsStoringTheSound)
{
    ActionRig r;
    r.enter(1);
    r.pageGroup(3);
    ASSERT_EQ(r.selectedItem(), 0xC072C6);
    ASSERT_EQ(r.ui->memory.editBufferModified, 0);
    // Not edited: the track's stored sound is what gets stored.
    const SoundRecord buffer = trackSound(r.ui->memory, r.ui->memory.currentTrack);

    r.tap(Key::Write);

    ASSERT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_EQ(r.row(0).substr(0, 4), "NAME");
    EXPECT_EQ(r.entry().usesEditBuffer, 1);
    EXPECT_EQ(r.ui->memory.editBufferModified, 1);
    EXPECT_EQ(r.ui->memory.editBuffer, buffer);
}

// --- envelope defaults ---------------------------------------------------------------------------

TEST(SoundActions, EnvelopeDefaultsCopyTheChosenRowIntoTheAddressedVoices)
{
    struct Case
    {
        const char* what;
        int track;
        int voiceByte; // editSoundState byte 3
        int group;     // 4 = actions (first envelope), 5 = second envelope's second sub-page
        int ups;       // default row chosen
        int envelope;
        int voices; // bit mask of the voices that receive it
        const char* row0;
    };
    // Voice byte 1 addresses voice 1 alone and 3 addresses all voices. On the one-voice sound, all
    // voices comes down to voice 0, and the other two blocks must keep their bytes.
    const Case cases[] = {
        {"selected voice, first envelope", 1, 1, 4, 2, 0, 0b010, "E=0   DEF=ENV2  "},
        {"all voices, second envelope", 1, 3, 5, 1, 1, 0b111, "E=1   DEF=ENV1  "},
        {"all voices of a one-voice sound", 3, 3, 4, 3, 0, 0b001, "E=0   DEF=ENV3  "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ActionRig r;
        // Set before the editor is entered, so the voice choice is already in force when the pages
        // are shown.
        r.es(3) = static_cast<std::uint8_t>(c.voiceByte);
        r.enter(c.track);
        r.pageGroup(c.group);
        if (c.group == 5)
            r.tap(Key::Right, 2);
        // Both envelope pages lead to the same item address; which envelope gets the row depends
        // on the page the screen was opened from.
        ASSERT_EQ(r.selectedItem(), 0xC07404);
        const SoundRecord before = r.stored(c.track);

        r.tap(Key::Write);
        ASSERT_EQ(r.ui->overlays.size(), 1u);
        EXPECT_EQ(r.entry().usesEditBuffer, 0) << "opening the screen edits nothing yet";
        r.tap(Key::Up, c.ups);
        EXPECT_EQ(r.row(0), c.row0);
        // The first Write only opened the screen; this second one copies the row and replaces the
        // screen with the confirmation.
        r.tap(Key::Write);

        const SoundRecord& s = r.ui->memory.editBuffer;
        EXPECT_EQ(r.entry().usesEditBuffer, 1);
        // The first 30 bytes of a voice are three envelopes of ten: k / 10 is the envelope and k %
        // 10 the byte in it.
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 30; ++k)
            {
                const auto at = static_cast<std::size_t>(kVoice * v + k);
                const bool copied = (c.voices & (1 << v)) != 0 && k / 10 == c.envelope;
                // Default rows lie 16 bytes apart in the test data, with ten used. In the first
                // case, row 2 into voice 1, byte 3 sits at 59 + 3 = 62 and becomes 16 * 2 + 3 =
                // 35, while byte 10, at 69, belongs to the second envelope and stays.
                EXPECT_EQ(s[at], copied ? 16 * c.ups + k % 10 : before[at]) << "voice " << v << " byte " << k;
            }
        ASSERT_EQ(r.ui->overlays.size(), 1u) << "the envelope screen gave way to the confirmation";
        EXPECT_EQ(r.row(0), kDone);
    }
}

TEST(SoundActions, EnvelopeDefaultsIgnoreTheParameterKeysAndLeaveWithAModeKey)
{
    ActionRig r;
    r.enter(1);
    r.pageGroup(4);
    r.tap(Key::Write);
    // Moves off row 0, so a key that wrongly reset the choice would change the shown text.
    r.tap(Key::Up);
    const std::string shown = r.row(0) + r.row(1);
    for (Key k : {Key::Right, Key::Left, Key::Page})
    {
        r.tap(k);
        EXPECT_EQ(r.row(0) + r.row(1), shown);
        ASSERT_EQ(r.ui->overlays.size(), 1u);
    }

    // A new screen chooses from the first row again.
    r.tap(Key::Edit);
    EXPECT_TRUE(r.ui->overlays.empty());
    EXPECT_EQ(r.ui->currentBaseMode, kEditSoundMode);
    EXPECT_EQ(r.row(0), "ACTIONS         ");
    EXPECT_EQ(r.entry().usesEditBuffer, 0);
    r.tap(Key::Write);
    EXPECT_EQ(r.row(0), "E=0   DEF=ENV0  ");
}

// The edit buffer may hold another track's edits (PresetMode's track keys keep them): an action
// on this track's sound then rebuilds that sound, and the other track keeps playing its edits.
TEST(SoundActions, AnActionOnASecondTracksSoundLeavesTheFirstTracksEditsAlone)
{
    struct Case
    {
        const char* what;
        std::vector<Key> keys; // on the ACTIONS sub-page
        const char* name;      // of track 3's sound afterwards
        bool zone;
        int envelopeByte0;
    };
    // Must outlive the cases, which hold only a pointer to its characters.
    const std::string kept = cn::factorySoundName(2); // track 3's sound after a reset
    // An envelopeByte0 of -1 skips the envelope check, as a zone sound has zone data in those
    // bytes.
    const Case cases[] = {
        {"envelope defaults, row 0", {Key::Write, Key::Write}, kept.c_str(), false, 0},
        {"change of kind", {Key::Right, Key::Write}, "ZONE DEFAULT  00", true, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ActionRig r;
        // Known start values: Up on track 1 must give 27, and track 3's 40 differs from the 0 that
        // default row 0 writes there.
        r.stored(1)[0] = 26;
        r.stored(3)[0] = 40;
        const SoundRecord first = r.stored(1);
        r.enter(1);
        r.pageGroup(3); // ENV 1: voice 0's attack
        r.tap(Key::Up);
        ASSERT_EQ(r.ui->memory.editBuffer[0], 27);
        r.tap(Key::Preset);
        r.tap(Key::TrackUp, 2);
        r.tap(Key::Edit);
        // One step is enough: the editor comes back on the ENV 1 group, the third, and ACTIONS is
        // the fourth.
        r.pageGroup(1); // ACTIONS
        for (Key k : c.keys)
            r.tap(k);
        ASSERT_EQ(r.row(0), kDone);

        SoundRecord firstEdited = first;
        firstEdited[0] = 27;
        const UiMemory& m = r.ui->memory;
        EXPECT_EQ(m.tracks[1].usesEditBuffer, 1);
        EXPECT_EQ(trackSound(m, 1), firstEdited) << "track 1 still plays its own edits";
        // Read through trackSound, as track 1 still has its own edits and the edit buffer alone
        // would not tell whose sound it holds.
        const SoundRecord& third = trackSound(m, 3);
        EXPECT_EQ(soundName(third), c.name);
        EXPECT_EQ(third[203] < 0x20, c.zone);
        if (c.envelopeByte0 >= 0)
        {
            // Row 0 of the test data counts up from 0, so bytes 0 and 9 of the first envelope show
            // that the whole row arrived.
            EXPECT_EQ(third[0], c.envelopeByte0);
            EXPECT_EQ(third[9], 9);
        }
    }
}

// An action meant for the other kind of sound leaves the sound's data alone, so that zone keys
// never land in voice blocks nor envelopes in zones.
TEST(SoundActions, ActionsOfTheOtherKindLeaveTheSoundsDataAlone)
{
    {
        SCOPED_TRACE("envelope defaults after the sound became a zone sound");
        ActionRig r;
        r.enter(1);
        r.pageGroup(4);
        r.tap(Key::Write);
        // Clearing the upper three bits turns the stored sound into a zone sound while the
        // envelope screen is still open, which the keys alone would not do.
        r.stored(1)[203] &= 0x1F;
        const SoundRecord before = r.stored(1);
        r.tap(Key::Up);
        r.tap(Key::Write);
        // The sound is still taken into the edit buffer and the confirmation still shown; only the
        // copying of the envelope row is left out.
        EXPECT_EQ(r.ui->memory.editBuffer, before);
        EXPECT_EQ(r.row(0), kDone);
    }
    {
        SCOPED_TRACE("zone range reset on a voice sound");
        ActionRig r;
        r.enter(1);
        const SoundRecord before = r.stored(1);
        // The editor of a voice sound offers no zone range reset, so the item is built by hand and
        // passed straight to the write handler.
        Item reset;
        reset.descriptorAddress = 0xC0741C;
        reset.labelOnly = true;
        std::uint8_t voiceRefresh = 0;
        soundEditorWrite(*r.ui, &reset, voiceRefresh);
        EXPECT_EQ(r.ui->memory.editBuffer, before);
        EXPECT_EQ(r.row(0), kDone);
    }
}

} // namespace
} // namespace vek::ui

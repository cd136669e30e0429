/*
 * Checks the functions that turn the model into the records sent to the audio side: the settings
 * record, a track's sound and program id, and the panel snapshot. Each test fills the model with
 * values that reveal where they came from, calls the conversion directly and compares single bytes
 * or fields. No engine or queue is involved, so the tests are independent of one another and share
 * only the synthetic firmware image. The settings record is read as raw bytes, which pins its
 * memory layout as well as its contents.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "processor/Published.h"
#include "testrom/SyntheticRomSet.h"

namespace {

// The image is built on the first call and kept for the rest of the run, so each UiMemory made
// from it starts from the same contents.
const vek::FirmwareImage& firmware()
{
    static const vek::FirmwareImage image = vek::testrom::makeSyntheticRomSet().firmware();
    return image;
}

// Viewing an object through unsigned bytes is allowed by the aliasing rules. The pointer is valid
// only as long as the record it was taken from.
const std::uint8_t* bytesOf(const vek::GlobalsUpdate& g) { return reinterpret_cast<const std::uint8_t*>(&g); }

} // namespace

TEST(PublishedRecords, SettingsRecordBytesComeFromTheirMemoryFields)
{
    // Setting n gets 0xA0 + n, so an expected value names its source: 0xA8 in the table below can
    // only be setting 8.
    vek::ui::UiMemory m(firmware());
    for (int n = 0; n < vek::ui::kSystemSettingCount; ++n)
        m.systemSettings[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(0xA0 + n);
    m.systemSettings[11] = 0xF6; // master tune -10
    m.currentTrack = 0x103;      // only the low byte travels
    // Deliberately unsorted. The record must keep this order, with 5 as the first selected track
    // and not 2, the lowest.
    m.selectedTracks = {5, 2, 7};
    m.effectType = 9;
    for (int i = 0; i < 10; ++i)
        m.effectParams[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x30 + i);
    vek::ui::TrackEntry& e = m.tracks[4];
    // Block A holds 0x40 + i and block B 0x60 + i, so 0x4C is A[12] and 0x67 is B[7]. A[10] and
    // A[11] are overwritten afterwards with small values that fit the packed mode byte.
    for (int i = 0; i < 16; ++i)
    {
        e.blockA[i] = static_cast<std::uint8_t>(0x40 + i);
        e.blockB[i] = static_cast<std::uint8_t>(0x60 + i);
    }
    e.blockA[10] = 2; // MIDI status
    e.blockA[11] = 1; // pressure mode
    e.playsInternally = 0;

    const vek::GlobalsUpdate g = vek::makeGlobalsUpdate(m);
    const std::uint8_t* b = bytesOf(g);
    // Track entry k starts at byte 28 + 10 * k, which puts track 4 at byte 68. Seventeen entries
    // end at 28 + 170 = 198, where the effect type follows, and the ten effect parameters fill
    // bytes 199 to 208. Track 4's mode byte is (1 << 6) | (2 << 4) = 0x60.
    const struct
    {
        int byte;
        int value;
        const char* what;
    } cases[] = {
        {0, 0xA1, "MIDI mode (setting 1)"},
        {1, 0xA0, "base channel (setting 0)"},
        {2, 0xA3, "controllers (setting 3)"},
        {3, 0xA4, "program changes (setting 4)"},
        {4, 0xA8, "forwarding (setting 8)"},
        {5, 0xF6, "master tune (setting 11)"},
        {6, 0xAC, "bend range (setting 12)"},
        {7, 5, "first selected track"},
        {8, 0x03, "current track, low byte"},
        {9, 1, "first track of the layer window"},
        {10, 0, "track bank"},
        {11, 3, "layer count"},
        {12, 5, "layer list"},
        {13, 2, "layer list"},
        {14, 7, "layer list"},
        {15, 0, "layer list beyond the count"},
        {27, 0, "end of the layer list"},
        {28 + 40 + 0, 0x4C, "track 4: channel A[12]"},
        {28 + 40 + 1, (1 << 6) | (2 << 4), "track 4: mode and status"},
        {28 + 40 + 2, 0x67, "track 4: sustain B[7]"},
        {28 + 40 + 3, 0x4D, "track 4: low key A[13]"},
        {28 + 40 + 4, 0x4E, "track 4: high key A[14]"},
        {28 + 40 + 5, 0x4F, "track 4: transpose A[15]"},
        {28 + 40 + 6, 0x63, "track 4: volume B[3]"},
        {28 + 40 + 7, 0x64, "track 4: B[4]"},
        {28 + 40 + 8, 0x49, "track 4: A[9]"},
        {28 + 40 + 9, 0, "track 4: plays internally"},
        {198, 9, "effect type"},
        {199, 0x30, "first effect parameter"},
        {208, 0x39, "last effect parameter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(b[c.byte], c.value) << "byte " << c.byte << ": " << c.what;

    // Every track entry 0..16 has its ten bytes.
    for (std::size_t k = 0; k < 17; ++k)
    {
        // The table above looks inside entry 4 alone. This comparison covers the other entries and
        // ties the record to makeTrackSettings.
        const vek::TrackSettings t = vek::makeTrackSettings(m.tracks[k]);
        EXPECT_EQ(std::memcmp(&g.tracks[k], &t, sizeof t), 0) << "entry " << k;
    }

    // The mode byte keeps only 8 bits of its shifted fields.
    e.blockA[11] = 7;
    // 7 << 6 is 0x1C0 and 3 << 4 is 0x30, together 0x1F0. The ninth bit is lost in the byte, which
    // leaves 0xF0.
    e.blockA[10] = 3;
    EXPECT_EQ(vek::makeTrackSettings(e).statusAndMode, 0xF0);
}

TEST(PublishedRecords, SelectionsFromNoneToMoreThanTheLayerList)
{
    vek::ui::UiMemory m(firmware());
    struct Case
    {
        std::vector<std::uint8_t> selected;
        int first;
        int count;
    };
    std::vector<std::uint8_t> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.push_back(static_cast<std::uint8_t>(i));
    // Covers an empty selection, which gives 0 for both first track and count, a single track, and
    // twenty tracks, of which the first sixteen are kept and 17 to 20 dropped.
    const Case cases[] = {{{}, 0, 0}, {{3}, 3, 1}, {twenty, 1, 16}};
    for (const Case& c : cases)
    {
        m.selectedTracks = c.selected;
        const vek::GlobalsUpdate g = vek::makeGlobalsUpdate(m);
        EXPECT_EQ(g.firstSelectedTrack, c.first);
        ASSERT_EQ(g.layerCount, c.count);
        // Slots past the count must read 0, so the record's bytes depend only on the present
        // selection.
        for (int i = 0; i < vek::kLayerListSize; ++i)
            EXPECT_EQ(g.layerTracks[i], i < c.count ? c.selected[static_cast<std::size_t>(i)] : 0) << i;
    }
}

TEST(PublishedRecords, TrackSoundSourceAndId)
{
    vek::ui::UiMemory m(firmware());
    // The first bytes fall into separate ranges: 0 to 79 internal, 100 to 179 factory, 200 to 219
    // further factory and 250 for the edit buffer. One byte therefore identifies both the source
    // and the sound within it.
    for (std::size_t s = 0; s < 80; ++s)
    {
        m.internalSounds[s][0] = static_cast<std::uint8_t>(s);
        m.factorySounds[s][0] = static_cast<std::uint8_t>(100 + s);
    }
    for (std::size_t s = 0; s < 20; ++s)
        m.moreFactorySounds[s][0] = static_cast<std::uint8_t>(200 + s);
    m.editBuffer[0] = 250;

    struct Case
    {
        int bank;
        int number;
        int usesEditBuffer;
        // 0 for the edit buffer, otherwise bank * 100 + number + 1. The added 1 keeps bank 0 sound
        // 0 apart from the edit buffer.
        int id;
        int firstByte; // identifies the source
    };
    // Numbers from 80 up wrap within the twenty further factory sounds. For 150, (150 - 80) % 20 =
    // 10, so the first byte is 210 and the id is 80 + 10 + 1 = 91. For bank 255 and number 255,
    // 175 % 20 = 15 gives byte 215 and id 25500 + 95 + 1 = 25596.
    const Case cases[] = {
        {0, 7, 0, 8, 7},     // internal sound 7
        {1, 7, 0, 108, 107}, // factory sound 7
        {2, 7, 0, 208, 7},   // any bank but 1 plays the internal bank
        {3, 79, 0, 380, 79},
        {0, 85, 0, 86, 205}, // further factory sound 5, whatever the bank
        {2, 85, 0, 286, 205},
        {1, 99, 0, 200, 219},
        {1, 7, 1, 0, 250},  // the edit buffer
        {3, 50, 2, 0, 250}, // any non-zero flag is the edit buffer
        // Numbers of 100 and more (a damaged state) play further factory sounds; their id is that
        // sound's, so it can never be another bank's id: bank 0 sound 150 is not bank 1 sound 50.
        {0, 150, 0, 91, 210},
        {1, 50, 0, 151, 150},
        {255, 255, 0, 25596, 215},
    };
    for (const Case& c : cases)
    {
        // The same entry serves all the cases. Each case writes all three fields that matter, so
        // nothing carries over from the one before.
        vek::ui::TrackEntry& e = m.tracks[5];
        e.blockB.bank = static_cast<std::uint8_t>(c.bank);
        e.blockB.number = static_cast<std::uint8_t>(c.number);
        e.usesEditBuffer = static_cast<std::uint8_t>(c.usesEditBuffer);
        EXPECT_EQ(vek::trackProgramId(e), c.id) << c.bank << "/" << c.number << "/" << c.usesEditBuffer;
        EXPECT_EQ(vek::publishedTrackSound(m, 5)[0], c.firstByte) << c.bank << "/" << c.number;
    }
}

TEST(PublishedRecords, SnapshotOfTheView)
{
    vek::ui::PanelDisplay d;
    d.text.fill('x');
    d.text[17] = 'Q';
    d.blink[3] = 1;
    d.blink[4] = 2; // only an attribute of exactly 1 blinks
    d.glyphs[9] = 0x15;
    // Sixteen lamps are set but the snapshot carries the first four, which are given a
    // recognisable pattern.
    d.leds = {2, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int visible : {0, 1})
    {
        d.cursor = 17;
        d.cursorVisible = static_cast<std::uint8_t>(visible);
        // A fresh view in each round means the result comes from this refresh alone and not from
        // an earlier cursor state.
        vek::ui::LcdView view;
        vek::ui::refreshLcdView(d, view);
        // The lamps are passed separately because the view is built from the display without them.
        const vek::PanelSnapshot s = vek::makePanelSnapshot(view, d.leds);
        EXPECT_EQ(s.cursor, visible ? 17 : -1);
        EXPECT_EQ(s.text[17], 'Q');
        EXPECT_EQ(s.blink[3], 1);
        EXPECT_EQ(s.blink[4], 0);
        EXPECT_EQ(s.glyphs[9], 0x15);
        EXPECT_EQ(s.leds, (std::array<std::uint8_t, 4>{2, 1, 0, 1}));
        EXPECT_EQ(s.valid, 1);
    }
    // A default-constructed snapshot must already mean "nothing published", so a reader that comes
    // early sees no cursor and valid 0.
    const vek::PanelSnapshot unpublished;
    EXPECT_EQ(unpublished.valid, 0);
    EXPECT_EQ(unpublished.cursor, -1);
}

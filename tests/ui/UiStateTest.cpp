/*
 * Checks how the UI memory is saved to a byte chunk and restored from one. writeUiState serialises
 * a UiMemory; parseUiState reads a chunk into a memory and reports whether it was acceptable;
 * loadUiState works on a whole Ui, taking over the parsed state or falling back to the factory
 * state. It then runs the load listeners, clears the screen and key state and calls the load
 * callback. Most load tests go through LoadProbe, which records what the callback saw, and
 * memories are often compared by serialising them again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testrom/UiData.h"
#include "ui/Ui.h"
#include "ui/UiState.h"

using namespace vek::ui;
using Bytes = std::vector<std::uint8_t>;

namespace {

const vek::FirmwareImage& firmware() { return vek::testrom::uiFirmware(); }

// The chunk of an untouched memory serves both as valid input to damage and as the expected result
// after a reset.
Bytes factoryChunk()
{
    const UiMemory m(firmware());
    return writeUiState(m);
}

// The memory the factory state writes, to compare whole memories through their chunks.
Bytes chunkOf(const UiMemory& m) { return writeUiState(m); }

// An overlay that stays until it is removed.
struct Still : Mode
{
    void enter(Ui&) override {}
    bool key(Ui&, Key, bool) override { return true; }
};

// A Ui whose load callback only records what it saw, so the memory stays as the load left it.
struct LoadProbe
{
    // The callback set in the constructor captures this, so a probe must stay where it was built;
    // moving it would leave the callback pointing at the old object.
    std::unique_ptr<Ui> ui = std::make_unique<Ui>(firmware());
    int calls = 0;
    bool wasReset = false;
    bool ledsOff = false;
    bool cursorHidden = false;
    bool noOverlays = false;
    std::string text;

    LoadProbe()
    {
        // The display is inspected during the call, because the checks are about the state the
        // callback is handed, not the state after the load has returned.
        ui->loadCallback = [this](Ui& u, bool reset) {
            ++calls;
            wasReset = reset;
            ledsOff = std::all_of(u.display.leds.begin(), u.display.leds.end(), [](auto v) { return v == 0; });
            cursorHidden = u.display.cursorVisible == 0;
            noOverlays = u.overlays.empty();
            text.assign(u.display.text.begin(), u.display.text.end());
        };
    }

    // Changes the memory so that a reset is visible.
    void dirty()
    {
        // XOR with a non-zero mask changes the byte whatever it held, so the memory is sure to
        // differ from the factory state.
        ui->memory.internalSounds[5][0] ^= 0x5A;
        ui->memory.currentPreset = 42;
        ui->memory.namedSettings["x"] = {1, 2};
    }

    void load(const Bytes& chunk) { loadUiState(*ui, chunk); }
};

// A memory with a value off its factory default in every kind of field.
void fillEveryField(UiMemory& m)
{
    // Bool settings are saved as one bit, so they may only hold 0 or 1 here; the others get 0x80 +
    // n, which also shows that the top bit survives.
    for (int n = 0; n < kSystemSettingCount; ++n)
        m.systemSettings[static_cast<std::size_t>(n)] = isBoolSetting(n) ? 1 : static_cast<std::uint8_t>(0x80 + n);
    // Consecutive sounds are shifted by 7, so a record or byte read from the wrong place shows up.
    // The sum wraps at 256: sound 79, byte 203 gives 756, stored as 244.
    for (std::size_t s = 0; s < 80; ++s)
        for (std::size_t j = 0; j < kSoundRecordSize; ++j)
            m.internalSounds[s][j] = static_cast<std::uint8_t>(s * 7 + j);
    m.editBuffer.fill(0x33);
    m.editBufferModified = 1;
    for (std::size_t e = 0; e < 17; ++e)
    {
        for (int i = 0; i < 16; ++i)
        {
            m.tracks[e].blockA[i] = static_cast<std::uint8_t>(e + i);
            m.tracks[e].blockB[i] = static_cast<std::uint8_t>(0x40 + e + i);
        }
        // The loop above has put arbitrary values into these fields too. The load reduces them to
        // 0 to 3 or 0 to 1, so they are set again within range; otherwise the round trip would not
        // give equal chunks.
        m.tracks[e].blockA.bank = 3;
        m.tracks[e].blockA.sustainEnabled = 1;
        m.tracks[e].blockA.midiStatus = 2;
        m.tracks[e].blockB.bank = 1;
        m.tracks[e].blockB.sustainEnabled = 0;
        m.tracks[e].blockB.midiStatus = 3;
        // Kept at 0 because loadUiState clears it; the test of that clearing sets it itself.
        m.tracks[e].usesEditBuffer = 0;
        m.tracks[e].programBank = static_cast<std::uint8_t>(e & 3);
        m.tracks[e].takeSoundEffect = 1;
    }
    m.currentTrack = 6;
    for (std::size_t p = 0; p < 80; ++p)
    {
        m.presets[p].name = std::to_string(p);
        m.presets[p].name.insert(0, 1, 'P');
        // Track numbers have to be 1 to 8, since loadUiState drops others from the lists.
        m.presets[p].selectedTracks = {static_cast<std::uint8_t>(p % 8 + 1)};
        m.presets[p].effectType = static_cast<std::uint8_t>(p); // unmasked: above 31 too
        m.presets[p].effectParams[9] = static_cast<std::uint8_t>(p + 1);
        m.presets[p].tracks[p % 8].program = static_cast<std::uint8_t>(p);
    }
    m.editPreset.name = "EDITED NAME 1234";
    m.editPreset.selectedTracks = {2, 4, 6};
    // The length is passed explicitly, because a name may contain a NUL and the plain literal
    // constructor would stop at it.
    m.comparePreset.name = std::string("\0\x7F", 2);
    m.currentPreset = 79;
    m.presetModified = 1;
    // Bits above the low five are set on purpose: a type read from a sound is masked with 0x1F, a
    // saved type is not.
    m.effectType = 0xE7;
    for (std::size_t k = 0; k < 10; ++k)
        m.effectParams[k] = static_cast<std::uint8_t>(0xF0 + k);
    // Deliberately unsorted, since the order of the selected tracks has to survive the round trip.
    m.selectedTracks = {6, 1, 8};
    m.pageMemory = {0, 2, 0, 5};
    // Item keys are saved in two bytes, so the lowest and highest possible keys are included.
    m.itemMemory = {{0, 1}, {0x1234, 7}, {0xFFFF, 255}};
    // Bytes 3, 4 and 21 get special treatment on load: the first two are limited to 3 and 17, and
    // 21 is cleared. They get values the load keeps, the others run from 0xA0 upwards.
    for (std::size_t i = 0; i < 23; ++i)
        m.editSoundState[i] = static_cast<std::uint8_t>(i == 3 ? 2 : i == 4 ? 17 : i == 21 ? 0 : 0xA0 + i);
    // The last entry has an empty name and an empty list, so both of its length bytes are 0.
    m.namedSettings = {{"editTrackEntries", {1, 2, 3}}, {"system.storage", {1}}, {"", {}}};
}

} // namespace

// The format byte for byte, from the layout tables: fixed offsets, a preset record, the tail.
TEST(UiState, WritesTheLayoutByteForByte)
{
    UiMemory m(firmware());
    // The fixed part is 6 header bytes, 18 settings from 6, 80 sounds of 204 bytes from 24, the
    // edit buffer at 16344, its modified flag at 16548, 17 track entries of 35 bytes from 16549
    // and the current track at 17144. Each value set here marks an edge of one of these areas.
    m.systemSettings[0] = 0x0F;
    m.systemSettings[3] = 2; // bool written as value & 1
    m.systemSettings[11] = 0xFE;
    m.systemSettings[17] = 1;
    m.internalSounds[0][0] = 0x11;
    m.internalSounds[79][203] = 0xAB;
    m.editBuffer[0] = 0x22;
    m.editBuffer[203] = 0x44;
    m.editBufferModified = 1;
    m.tracks[0].blockA.bank = 2;
    m.tracks[16].blockB.transpose = 0xF4;
    m.tracks[16].takeSoundEffect = 1;
    m.tracks[16].playsInternally = 0; // never saved
    m.currentTrack = 0x105;           // low byte
    m.presets[0].name = "AB";
    m.presets[0].selectedTracks = {3, 1};
    m.presets[0].effectType = 0x2C;
    m.presets[0].tracks[7].transpose = 0x99;
    m.currentPreset = 7;
    m.presetModified = 1;
    m.effectType = 0x3F;
    for (std::size_t k = 0; k < 10; ++k)
        m.effectParams[k] = static_cast<std::uint8_t>(k + 1);
    m.selectedTracks = {2, 5};
    m.pageMemory = {0, 3, 1};
    // Given out of order: the map sorts its keys, so 0x0001 is written before 0x0102, each key
    // with its high byte first.
    m.itemMemory = {{0x0102, 9}, {0x0001, 4}};
    for (std::size_t i = 0; i < 23; ++i)
        m.editSoundState[i] = static_cast<std::uint8_t>(i);
    m.namedSettings = {{"b", {1}}, {"a", {}}};

    const Bytes c = writeUiState(m);
    // 17145 fixed; preset 0: 141 + 2 + 2; presets 1..79 and the edit preset: 141 + 16 + 1 each;
    // the compare preset 141 + 16 + 0; a 58-byte tail.
    ASSERT_EQ(c.size(), 17145u + 145u + 80u * 158u + 157u + 58u);

    EXPECT_EQ(Bytes(c.begin(), c.begin() + 6), (Bytes{'V', 'E', 'K', 'U', 'I', 2}));
    EXPECT_EQ(c[6], 0x0F);
    EXPECT_EQ(c[9], 0);
    EXPECT_EQ(c[17], 0xFE);
    EXPECT_EQ(c[23], 1);
    EXPECT_EQ(c[24], 0x11);
    // The last byte of the last sound: 24 + 79 * 204 + 203 = 16343.
    EXPECT_EQ(c[16343], 0xAB);
    EXPECT_EQ(c[16344], 0x22);
    EXPECT_EQ(c[16547], 0x44);
    EXPECT_EQ(c[16548], 1);
    EXPECT_EQ(c[16549], 2);                   // entry 0, block A byte 0
    // An entry is block A, block B and then usesEditBuffer, programBank and takeSoundEffect at 32
    // to 34. playsInternally has no byte of its own.
    EXPECT_EQ(c[16549 + 16 * 35 + 31], 0xF4); // entry 16, block B byte 15
    EXPECT_EQ(c[16549 + 16 * 35 + 34], 1);    // entry 16, takeSoundEffect
    EXPECT_EQ(c[17144], 0x05);

    // A preset record is a length byte and the name, 8 blocks of 16 bytes, a count and the
    // selected tracks, the effect type and 10 parameters. That is 141 bytes besides the name and
    // the list, so a change in either moves all that follows.
    EXPECT_EQ(Bytes(c.begin() + 17145, c.begin() + 17148), (Bytes{2, 'A', 'B'}));
    EXPECT_EQ(c[17148 + 7 * 16 + 15], 0x99); // preset 0, track 8, transpose
    EXPECT_EQ(Bytes(c.begin() + 17276, c.begin() + 17280), (Bytes{2, 3, 1, 0x2C}));
    EXPECT_EQ(c[17290], 16); // preset 1's name length

    // In order: current preset, modified flag, effect type, ten parameters, the selected tracks,
    // the page memory and the items, with a count before each of the three lists.
    Bytes tail{7, 1, 0x3F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 2, 5, 3, 0, 3, 1, 2, 0, 1, 4, 1, 2, 9};
    for (std::uint8_t i = 0; i < 23; ++i)
        tail.push_back(i);
    // Two named settings in key order: "a" with no values, then "b" with the single value 1. Each
    // has a name length, the name, a value count and the values.
    tail.insert(tail.end(), {2, 1, 'a', 0, 1, 'b', 1, 1});
    ASSERT_EQ(tail.size(), 58u);
    EXPECT_EQ(Bytes(c.end() - 58, c.end()), tail);
}

TEST(UiState, FactoryChunkHasTheDocumentedSize)
{
    const Bytes c = factoryChunk();
    // 17145 fixed bytes, 81 presets of 158 bytes (the edit preset included), 157 for the compare
    // preset and a tail of 41.
    ASSERT_EQ(c.size(), 30141u);
    EXPECT_EQ(c[29943], 16); // the compare preset's name length
    EXPECT_EQ(Bytes(c.begin() + 29944, c.begin() + 29960), Bytes(16, 0));
    EXPECT_EQ(c[29960 + 128], 0); // and no selected tracks
    // The tail starts at 30100 with 13 bytes of preset and effect data. Next come one selected
    // track, track 1, and empty page and item lists.
    EXPECT_EQ(Bytes(c.begin() + 30113, c.begin() + 30117), (Bytes{1, 1, 0, 0}));
    // The 23 state bytes start at 30117, so these are state bytes 2, 4 and 5 with their start
    // values 0xFF, 1 and 21.
    EXPECT_EQ(c[30119], 0xFF);
    EXPECT_EQ(c[30121], 0x01);
    EXPECT_EQ(c[30122], 0x15);
    EXPECT_EQ(c[30140], 0);
}

// One normalisation pass (bools 0/1, block bytes 0/7/10 and entry byte 33 masked), then stable.
TEST(UiState, RoundTripIsStableAfterOneNormalisation)
{
    UiMemory m(firmware());
    fillEveryField(m);
    const Bytes first = writeUiState(m);

    UiMemory read(firmware());
    ASSERT_TRUE(parseUiState(first, read));
    EXPECT_EQ(writeUiState(read), first); // already normal: nothing changes

    // Values that only the load normalises.
    m.systemSettings[5] = 3; // bool, written as 1
    m.systemSettings[6] = 2; // bool, written as 0
    m.editBufferModified = 2;
    m.tracks[4].blockA.bank = 7;
    m.tracks[4].blockA.sustainEnabled = 9;
    m.tracks[4].blockB.midiStatus = 0xFE;
    m.tracks[4].usesEditBuffer = 5;
    m.tracks[4].programBank = 0x0E;
    m.tracks[4].takeSoundEffect = 0x80;
    m.presets[3].tracks[2].bank = 0xFF;
    m.presetModified = 4;
    const Bytes raw = writeUiState(m);
    // The writer keeps only bit 0 of a bool setting, so 3 is saved as 1 but 2 as 0.
    EXPECT_EQ(raw[11], 1);
    EXPECT_EQ(raw[12], 0);
    const std::size_t e4 = 16549 + 4 * 35;
    EXPECT_EQ(raw[e4], 7); // the writer stores blocks as they are
    EXPECT_EQ(raw[e4 + 32], 5);

    UiMemory once(firmware());
    ASSERT_TRUE(parseUiState(raw, once));
    EXPECT_EQ(once.systemSettings[5], 1);
    EXPECT_EQ(once.systemSettings[6], 0);
    // Unlike the bool settings, this flag is saved unchanged and becomes 1 for any non-zero byte,
    // so 2 gives 1 here.
    EXPECT_EQ(once.editBufferModified, 1);
    // Two-bit fields keep their low bits: 7 gives 3, 0xFE gives 2 and a programBank of 0x0E gives
    // 2. The flags test for non-zero, so 9, 5 and 0x80 all become 1.
    EXPECT_EQ(once.tracks[4].blockA.bank, 3);
    EXPECT_EQ(once.tracks[4].blockA.sustainEnabled, 1);
    EXPECT_EQ(once.tracks[4].blockB.midiStatus, 2);
    EXPECT_EQ(once.tracks[4].usesEditBuffer, 1);
    EXPECT_EQ(once.tracks[4].programBank, 2);
    EXPECT_EQ(once.tracks[4].takeSoundEffect, 1);
    EXPECT_EQ(once.presets[3].tracks[2].bank, 3);
    EXPECT_EQ(once.presetModified, 1);
    EXPECT_EQ(once.effectType, 0xE7); // effect types stay unmasked
    EXPECT_EQ(once.presets[79].effectType, 79);
    for (const TrackEntry& e : once.tracks)
        EXPECT_EQ(e.playsInternally, 1);

    const Bytes normal = writeUiState(once);
    UiMemory twice(firmware());
    ASSERT_TRUE(parseUiState(normal, twice));
    EXPECT_EQ(writeUiState(twice), normal);
}

// The load commits exactly the saved part and then applies the start state's clears.
TEST(UiState, LoadCommitsTheSavedPartThenClearsTheEditFlags)
{
    UiMemory m(firmware());
    fillEveryField(m);
    // Both are set in the chunk itself, so the zeros expected below can only come from the clears
    // after the commit.
    m.tracks[2].usesEditBuffer = 1;
    m.editSoundState[21] = 6;
    const Bytes chunk = writeUiState(m);

    LoadProbe p;
    p.ui->memory.noteActivity[3] = 9; // not part of the state
    // fillEveryField gives block A midiStatus 2, for which updatePlaysInternally would yield 0 in
    // entries up to 8. Finding 1 after the load therefore shows that entries were replaced and the
    // flag was not derived again.
    for (TrackEntry& e : p.ui->memory.tracks)
        e.playsInternally = 0;
    p.load(chunk);
    ASSERT_EQ(p.calls, 1);
    EXPECT_FALSE(p.wasReset);

    // The expected memory is the saved one with just the three kinds of edit flag cleared.
    UiMemory expected = m;
    expected.tracks[2].usesEditBuffer = 0;
    expected.editBufferModified = 0;
    expected.editSoundState[21] = 0;
    // Comparing chunks covers the saved fields and leaves out noteActivity and playsInternally,
    // which are checked separately.
    EXPECT_EQ(chunkOf(p.ui->memory), chunkOf(expected));
    EXPECT_EQ(p.ui->memory.presets, expected.presets);
    EXPECT_EQ(p.ui->memory.namedSettings, expected.namedSettings);
    EXPECT_EQ(p.ui->memory.noteActivity[3], 9);
    for (const TrackEntry& e : p.ui->memory.tracks)
        EXPECT_EQ(e.playsInternally, 1); // whole entries, not recomputed
    // The factory sounds are not in the chunk and must still be those of the firmware.
    EXPECT_EQ(p.ui->memory.factorySounds, UiMemory(firmware()).factorySounds);
}

TEST(UiState, BadChunksGiveTheFactoryState)
{
    const Bytes good = factoryChunk();
    // Returns a fresh copy of the good chunk with a single byte replaced, so every such case has
    // exactly one thing wrong.
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes c = good;
        c[at] = v;
        return c;
    };
    Bytes magicOnly{'V', 'E', 'K', 'U', 'I'};
    Bytes header{'V', 'E', 'K', 'U', 'I', 2};
    const struct
    {
        const char* what;
        Bytes chunk;
    } cases[] = {
        {"empty", {}},
        {"magic only", magicOnly},
        {"header only", header},
        {"wrong magic", with(0, 'v')},
        {"version 1", with(5, 1)},
        {"version 3", with(5, 3)},
        {"last byte missing", Bytes(good.begin(), good.end() - 1)},
        {"fixed part only", Bytes(good.begin(), good.begin() + 17145)},
        {"current track 0", with(17144, 0)},
        {"current track 9", with(17144, 9)},
        {"current track 255", with(17144, 255)},
        {"name length past the end", with(17145, 255)},
        {"every byte 0xFF", Bytes(good.size(), 0xFF)},
    };
    for (const auto& c : cases)
    {
        // Each case gets its own probe, changed beforehand: without that, a load that simply left
        // the memory alone would look like a reset. The callback still has to run once, with its
        // reset flag set.
        LoadProbe p;
        p.dirty();
        p.load(c.chunk);
        EXPECT_EQ(p.calls, 1) << c.what;
        EXPECT_TRUE(p.wasReset) << c.what;
        EXPECT_EQ(chunkOf(p.ui->memory), good) << c.what;
    }
}

// A chunk that ends anywhere is read to its nominal end with zeros and then rejected, whatever
// length the chunk is cut to; bytes after the last entry are ignored.
TEST(UiState, TruncationAtEveryLengthIsRejected)
{
    UiMemory m(firmware());
    fillEveryField(m);
    const Bytes good = writeUiState(m);
    // One scratch memory serves every cut, so the verdict on a chunk must not depend on what
    // earlier attempts left in it.
    UiMemory scratch(firmware());
    for (std::size_t n = 0; n < good.size(); ++n)
        ASSERT_FALSE(parseUiState(std::span(good.data(), n), scratch)) << "cut to " << n;
    ASSERT_TRUE(parseUiState(good, scratch));

    // Trailing bytes are no error, so the same content must still be committed and not reset.
    Bytes longer = good;
    longer.insert(longer.end(), {0xFF, 0x00, 0x12});
    LoadProbe p;
    p.load(longer);
    EXPECT_FALSE(p.wasReset);
}

TEST(UiState, RepeatedKeysKeepTheLastValue)
{
    UiMemory m(firmware());
    m.itemMemory = {{1, 5}, {2, 6}};
    m.namedSettings = {{"a", {1}}, {"b", {2, 3}}};
    // A map cannot hold the same key twice, so the duplicates have to be made by patching the
    // finished chunk.
    Bytes c = writeUiState(m);
    // Tail: item count, {0,1,5}, {0,2,6}, 23 state bytes, 2, {1,'a',1,1}, {1,'b',2,2,3}.
    const std::size_t named = c.size() - 10;
    const std::size_t items = named - 23 - 7;
    ASSERT_EQ(c[items], 2);
    ASSERT_EQ(c[named], 2);
    // The second item starts at offset 4 with its key's high byte, so the low byte is at 5. Among
    // the names, the count and the first entry take 5 bytes and the second length byte one more,
    // which puts the letter at 6.
    c[items + 5] = 1;   // second item key 2 -> 1
    c[named + 6] = 'a'; // second name "b" -> "a"

    UiMemory read(firmware());
    ASSERT_TRUE(parseUiState(c, read));
    EXPECT_EQ(read.itemMemory, (std::map<std::int32_t, std::uint8_t>{{1, 6}}));
    EXPECT_EQ(read.namedSettings, (std::map<std::string, std::vector<std::uint8_t>>{{"a", {2, 3}}}));
}

// Values the format does not check but the model indexes with come out of a load within range;
// lists, strings and maps beyond the one-byte counts are cut instead of breaking the chunk.
TEST(UiState, UntrustedValuesAreBoundedAndOversizedListsStillLoad)
{
    UiMemory m(firmware());
    // An out-of-range preset number falls back to 0; it is not clamped to 79.
    m.currentPreset = 200;
    // Only 3 and 8 lie within 1 to 8 and are kept, in their order.
    m.selectedTracks = {0, 9, 3, 200, 8};
    m.presets[4].selectedTracks = {17, 2};
    m.editPreset.selectedTracks = {255};
    m.editSoundState[3] = 9;
    m.editSoundState[4] = 40;
    {
        LoadProbe p;
        p.load(writeUiState(m));
        ASSERT_FALSE(p.wasReset);
        const UiMemory& got = p.ui->memory;
        EXPECT_EQ(got.currentPreset, 0);
        EXPECT_EQ(got.selectedTracks, (std::vector<std::uint8_t>{3, 8}));
        EXPECT_EQ(got.presets[4].selectedTracks, (std::vector<std::uint8_t>{2}));
        // Dropping 255 leaves this list empty, and it is then filled with track 1, as the main
        // selection is in the next block.
        EXPECT_EQ(got.editPreset.selectedTracks, (std::vector<std::uint8_t>{1})) << "it plays in PresetMode";
        // Out-of-range values are replaced by a fixed fallback, not by the nearest limit: 9 gives
        // 0 and 40 gives 1.
        EXPECT_EQ(got.editSoundState[3], 0);
        EXPECT_EQ(got.editSoundState[4], 1);
    }
    m.selectedTracks = {12};
    {
        LoadProbe p;
        p.load(writeUiState(m));
        EXPECT_EQ(p.ui->memory.selectedTracks, (std::vector<std::uint8_t>{1}));
    }

    UiMemory big(firmware());
    // Counts and lengths are single bytes, so 300 elements do not fit and the writer has to store
    // the first 255 together with a matching count.
    big.pageMemory.assign(300, 1);
    for (int k = 0; k < 300; ++k)
        big.itemMemory[k * 3] = 2;
    // These two keys do not fit in 16 bits. They are left out and use up none of the 255 places:
    // the stored keys still run from 0 to 254 * 3 = 762.
    big.itemMemory[-1] = 4;
    big.itemMemory[70000] = 4;
    big.namedSettings["editTrackEntries"].assign(300, 7);
    big.namedSettings[std::string(300, 'k')] = {1};
    big.presets[9].name.assign(300, 'N');
    LoadProbe p;
    p.load(writeUiState(big));
    ASSERT_FALSE(p.wasReset);
    const UiMemory& got = p.ui->memory;
    EXPECT_EQ(got.pageMemory.size(), 255u);
    EXPECT_EQ(got.itemMemory.size(), 255u);
    EXPECT_EQ(got.itemMemory.begin()->first, 0);
    EXPECT_EQ(got.itemMemory.rbegin()->first, 254 * 3);
    EXPECT_EQ(got.namedSettings.at("editTrackEntries").size(), 255u);
    EXPECT_TRUE(got.namedSettings.contains(std::string(255, 'k')));
    EXPECT_EQ(got.presets[9].name, std::string(255, 'N'));
    // The preset after the shortened name reads back intact, so the stored length agrees with the
    // bytes actually written.
    EXPECT_EQ(got.presets[10].name, big.presets[10].name);
}

TEST(UiState, HostileBytesLoadWithinRange)
{
    const Bytes good = factoryChunk();
    // The seed is fixed, so a failing round can be run again with the same standard library.
    std::mt19937 rng(1234);
    // A failing ASSERT returns from this lambda only, so the remaining rounds still run and report
    // their own failures.
    auto check = [](const UiMemory& m, const std::string& what) {
        ASSERT_GE(m.currentTrack, 1) << what;
        ASSERT_LE(m.currentTrack, 8) << what;
        ASSERT_LT(m.currentPreset, 80) << what;
        for (int n = 0; n < kSystemSettingCount; ++n)
        {
            if (isBoolSetting(n))
            {
                ASSERT_LE(m.systemSettings[static_cast<std::size_t>(n)], 1) << what;
            }
        }
        for (const TrackEntry& e : m.tracks)
        {
            for (const TrackBlock* b : {&e.blockA, &e.blockB})
            {
                ASSERT_LE(b->bank, 3) << what;
                ASSERT_LE(b->sustainEnabled, 1) << what;
                ASSERT_LE(b->midiStatus, 3) << what;
            }
            // Required to be 0 and not just a valid flag, because the start state clears it in
            // every entry.
            ASSERT_EQ(e.usesEditBuffer, 0) << what;
            ASSERT_LE(e.programBank, 3) << what;
            ASSERT_LE(e.takeSoundEffect, 1) << what;
        }
        // Only the main selection is required to be non-empty here; the preset lists are checked
        // for range alone.
        ASSERT_FALSE(m.selectedTracks.empty()) << what;
        auto panel = [](const std::vector<std::uint8_t>& l) {
            return std::all_of(l.begin(), l.end(), [](auto t) { return t >= 1 && t <= 8; });
        };
        ASSERT_TRUE(panel(m.selectedTracks)) << what;
        ASSERT_TRUE(panel(m.editPreset.selectedTracks)) << what;
        ASSERT_TRUE(panel(m.comparePreset.selectedTracks)) << what;
        for (const Preset& p : m.presets)
            ASSERT_TRUE(panel(p.selectedTracks)) << what;
        ASSERT_LE(m.editSoundState[3], 3) << what;
        ASSERT_LE(m.editSoundState[4], 17) << what;
    };

    // The same Ui is used for all rounds, so each load starts from whatever the previous one left
    // behind.
    Ui ui(firmware()); // with the system's own load callback
    int committed = 0;
    for (int round = 0; round < 300; ++round)
    {
        Bytes c = good;
        // The rounds take turns between three kinds of damage, 100 rounds each.
        const int kind = round % 3;
        if (kind == 0)
        {
            // Anything in the fixed part except the header and current track: always read whole.
            for (int k = 0; k < 200; ++k)
                c[std::uniform_int_distribution<std::size_t>(6, 17143)(rng)] = static_cast<std::uint8_t>(rng());
        }
        else if (kind == 1)
        {
            // A few bytes of the variable part: counts and lengths shift what follows.
            for (int k = 0; k < 4; ++k)
                c[std::uniform_int_distribution<std::size_t>(17145, c.size() - 1)(rng)] =
                    static_cast<std::uint8_t>(rng());
        }
        else
        {
            // Random bytes of a random length behind a valid header.
            c.resize(std::uniform_int_distribution<std::size_t>(6, good.size() + 400)(rng));
            for (std::size_t i = 6; i < c.size(); ++i)
                c[i] = static_cast<std::uint8_t>(rng());
            // Puts a valid track number, 1 to 8, at the current track's place, so a long enough
            // chunk is not rejected for that byte alone. A shorter chunk has no such byte and gets
            // the value at offset 6 instead.
            c[17144 < c.size() ? 17144 : 6] = static_cast<std::uint8_t>(1 + rng() % 8);
        }
        // loadUiState does not return whether it committed or reset, so the chunk is parsed
        // separately to count the accepted ones.
        UiMemory probe(firmware());
        committed += parseUiState(c, probe) ? 1 : 0;
        loadUiState(ui, c);
        check(ui.memory, "round " + std::to_string(round));
        ASSERT_EQ(ui.currentBaseMode, kSelectSoundMode);
    }
    // The 100 rounds that damage only the fixed part are always accepted, so more than 100 means
    // that some chunk with a damaged variable part got through as well.
    EXPECT_GT(committed, 100); // the commit path ran on hostile data, not only the reset
}

// Listeners first, then the start state, then the callback with wasReset; nothing else is left
// over from before the load.
TEST(UiState, StartStateAndTheLoadCallback)
{
    // Counts its destructions, which shows that the load really destroys the overlays instead of
    // only hiding them.
    struct Overlay : Mode
    {
        explicit Overlay(int* destroyed) : destroyed(destroyed) {}
        ~Overlay() override { ++*destroyed; }
        void enter(Ui&) override {}
        bool key(Ui&, Key, bool) override { return true; }
        int* destroyed;
    };

    // Runs once with an acceptable chunk and once with a bad one, since both ways have to end in
    // the same start state and differ only in the flag passed to the callback.
    for (const bool good : {true, false})
    {
        LoadProbe p;
        Ui& ui = *p.ui;
        int destroyed = 0;
        ui.push(std::make_unique<Overlay>(&destroyed));
        ui.push(std::make_unique<Overlay>(&destroyed));
        // From here on, each display, key and timer field gets a value other than its start value,
        // so a missing clear becomes visible.
        ui.display.glyphs.fill(0x1F);
        ui.display.cursor = 17;
        ui.display.savedCursors = {3, 4};
        ui.display.attribute = 1;
        ui.display.cursorVisible = 1;
        ui.display.blink.fill(1);
        ui.pressedKeys[Key::Up] = 5;
        ui.swallowedKeys.insert(Key::Down);
        ui.repeatActive = 1;
        ui.oneShotDelay = 40;
        ui.oneShot = [](Ui&) {};
        ui.lastDrawnPage = 12;
        ui.currentBaseMode = 3;
        ui.lastMainMode = 2;
        ui.memory.editBufferModified = 1;
        ui.memory.tracks[5].usesEditBuffer = 1;
        ui.memory.editSoundState[21] = 4;

        std::vector<std::string> order;
        bool stateClearedAtListener = false;
        ui.loadListeners.emplace_back([&](Ui& u) {
            order.push_back("listener");
            // The cursor must still be visible here, which shows that listeners run before the
            // display is cleared. The LED and the character set next must be gone again by the
            // time the callback looks.
            stateClearedAtListener = u.display.cursorVisible == 0;
            u.display.leds[9] = 1;
            u.display.text[0] = 'X';
        });
        ui.loadListeners.emplace_back(nullptr); // an unset listener is skipped
        ui.loadListeners.emplace_back([&](Ui&) { order.push_back("second"); });

        UiMemory m(firmware());
        m.editBufferModified = 1;
        m.tracks[5].usesEditBuffer = 1;
        m.editSoundState[21] = 4;
        p.load(good ? writeUiState(m) : Bytes{1, 2, 3});

        EXPECT_EQ(order, (std::vector<std::string>{"listener", "second"}));
        EXPECT_FALSE(stateClearedAtListener);
        ASSERT_EQ(p.calls, 1);
        EXPECT_EQ(p.wasReset, !good);
        EXPECT_TRUE(p.ledsOff);
        EXPECT_TRUE(p.cursorHidden);
        EXPECT_TRUE(p.noOverlays);
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(p.text, std::string(32, ' '));
        EXPECT_TRUE(std::all_of(ui.display.blink.begin(), ui.display.blink.end(), [](auto b) { return b == 0; }));
        EXPECT_EQ(ui.display.cursor, 0);
        EXPECT_EQ(ui.display.savedCursors, (std::array<std::int32_t, 2>{0, 0}));
        EXPECT_EQ(ui.display.attribute, 0);
        EXPECT_TRUE(ui.pressedKeys.empty());
        // The swallowed keys survive the load, unlike the pressed keys just above.
        EXPECT_TRUE(ui.swallowedKeys.contains(Key::Down));
        EXPECT_EQ(ui.repeatActive, 0);
        EXPECT_EQ(ui.oneShotDelay, 0);
        EXPECT_FALSE(ui.oneShot);
        EXPECT_EQ(ui.lastDrawnPage, -1);
        EXPECT_EQ(ui.currentBaseMode, 0);
        EXPECT_EQ(ui.lastMainMode, 0);
        EXPECT_EQ(ui.memory.editBufferModified, 0);
        EXPECT_EQ(ui.memory.tracks[5].usesEditBuffer, 0);
        EXPECT_EQ(ui.memory.editSoundState[21], 0);

        // Glyphs from the firmware's three records (glyphs 4, 5, 6), each row & 0x1F, glyph 1 = 4.
        std::array<std::uint8_t, 64> glyphs{};
        for (std::uint32_t r = 0; r < 3; ++r)
        {
            // Each record is 9 bytes: one whose low three bits give the glyph number, then the
            // glyph's eight rows.
            const std::uint32_t at = 0xC07CD4 + 9 * r;
            const std::size_t g = vek::byteAt(firmware(), at) & 7u;
            for (std::uint32_t row = 0; row < 8; ++row)
                glyphs[8 * g + row] = vek::byteAt(firmware(), at + 1 + row) & 0x1F;
        }
        ASSERT_NE(glyphs[32 + 3], 0); // the canonical glyph 4 is not empty
        // Glyph g occupies rows 8 * g to 8 * g + 7, so this copies glyph 4, at 32, to glyph 1, at
        // 8.
        for (std::size_t row = 0; row < 8; ++row)
            glyphs[8 + row] = glyphs[32 + row];
        EXPECT_EQ(ui.display.glyphs, glyphs);
    }
}

// Without a load callback the load itself starts SelectSound with the track sound's effect.
TEST(UiState, WithoutCallbackEntersSelectSound)
{
    Ui ui(firmware());
    // Removes the callback a new Ui already has, so that the load has to use its own fallback.
    ui.loadCallback = nullptr;
    UiMemory m(firmware());
    m.currentTrack = 3;
    m.tracks[3].blockB = defaultTrackBlock(0, 2);
    m.tracks[3].blockB.number = 17;
    // Track 3's block B selects internal sound 17. Only the low five bits of byte 203 are the
    // type: 0xE9 & 0x1F = 0x09.
    m.internalSounds[17][203] = 0xE9;
    m.internalSounds[17][193] = 0x5D;
    // The chunk saves effect type 0, so the 9 expected below can only come from the track's sound.
    m.effectType = 0;
    ui.push(std::make_unique<Still>());
    loadUiState(ui, writeUiState(m));
    EXPECT_EQ(ui.memory.effectType, 0x09);
    EXPECT_EQ(ui.memory.effectParams[0], 0x5D);
    EXPECT_EQ(ui.currentBaseMode, kSelectSoundMode);
    EXPECT_EQ(ui.soundMode, 1);
    EXPECT_TRUE(ui.overlays.empty());
}

// Past the end a read gives 0, stays where it is and marks the chunk bad; a run read past the end
// gives what the single reads would.
TEST(UiState, ChunkReaderPastTheEnd)
{
    const Bytes data{'V', 'E', 'K', 'U', 'I', 2, 0x41, 0x42};
    // A new reader starts behind the 6 header bytes, so its first read gives 0x41 at offset 6.
    ChunkReader r{data};
    EXPECT_EQ(r.byte(), 0x41);
    EXPECT_TRUE(r.ok);
    // Filled with 9 so that the zeros for the missing bytes are seen to be written, not left over.
    // Only 0x42 remains to be read, and the position then stays at the chunk's size, 8.
    std::array<std::uint8_t, 3> run{9, 9, 9};
    r.bytes(run.data(), run.size());
    EXPECT_EQ(run, (std::array<std::uint8_t, 3>{0x42, 0, 0}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.position, 8u);
    EXPECT_EQ(r.byte(), 0);
    EXPECT_EQ(r.position, 8u);
}

/*
 * Checks the 168-byte preset record and the all-data image that carries eighty of them. Small
 * helpers build track blocks and presets, call the encoder and cut byte ranges out of its result,
 * so tests can compare with bytes written by hand or feed raw bytes to the decoder. Seeded random
 * presets and random raw records then go through both directions. The AllDataImage fixture fills a
 * Ui with presets, builds the image from it and keeps both, so offsets and records can be checked
 * against the presets they came from.
 */
#include <gtest/gtest.h>

#include <random>

#include "testrom/UiData.h"
#include "ui/PresetRecord.h"
#include "ui/Ui.h"

using namespace vek::ui;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Field = std::uint8_t TrackBlock::*;

// Values follow the order fromBytes takes: bank, number and bankSelect first, then from index 7
// sustainEnabled, program, bus, midiStatus, pressureMode, channel, lowKey, highKey and transpose.
// A shorter list leaves the remaining bytes 0. The index is not checked, so more than sixteen
// values would write past the array.
TrackBlock block(std::initializer_list<int> b)
{
    std::array<std::uint8_t, 16> out{};
    std::size_t i = 0;
    for (int v : b)
        out[i++] = static_cast<std::uint8_t>(v);
    return TrackBlock::fromBytes(out);
}

// Track k passes k for both arguments, which makes the eight blocks differ. In the golden record
// this shows as k in byte 1 of a track record and in the low nibble of byte 8, for example 0x02
// and 0x52 for track 2.
std::array<TrackBlock, 8> defaultTracks()
{
    std::array<TrackBlock, 8> t{};
    for (int k = 0; k < 8; ++k)
        t[static_cast<std::size_t>(k)] = defaultTrackBlock(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k));
    return t;
}

// Gives a view, not a copy: the bytes must stay alive while the span is used and must number at
// least kPresetRecordSize. A temporary Bytes inside the decodePreset call is fine, as it lives
// until the full expression ends.
std::span<const std::uint8_t, kPresetRecordSize> asRecord(const Bytes& b)
{
    return std::span<const std::uint8_t, kPresetRecordSize>(b.data(), kPresetRecordSize);
}

// Spreads a Preset over the encoder's separate arguments. The preset number, the dump kind and the
// eight extra bytes are not part of Preset, so they come in as parameters, and tests that do not
// care about them get 0, false and zeros.
Bytes encode(const Preset& p, int n = 0, bool single = false, std::array<std::uint8_t, 8> extra = {})
{
    return encodePreset(n, p.name, p.tracks, extra, p.selectedTracks, EffectSetting{p.effectType, p.effectParams},
                        single);
}

// Copies n bytes from position at. Nothing is checked here, so callers must keep at + n within the
// buffer.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Reads big-endian. Bytes 0x07 0x60 give 7 * 256 + 96 = 1888.
unsigned be16(const Bytes& b, std::size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }
unsigned be32(const Bytes& b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// A preset whose every field lies within its range.
Preset randomPreset(std::mt19937& rng)
{
    // The distribution draws an int and the result is narrowed afterwards, because the standard
    // does not allow 8-bit types as its parameter. Both lo and hi can be drawn.
    auto pick = [&rng](int lo, int hi) {
        return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
    };
    Preset p;
    for (int i = 0; i < 16; ++i)
        p.name.push_back(static_cast<char>(pick(0, 127)));
    // The upper limits match what survives a round trip: two bits for bank, six for bankSelect, at
    // most 4 for bus and 2 for pressureMode. A wider draw would come back changed and break the
    // equality tests. Braced lists are evaluated left to right, so the order of the draws is
    // fixed.
    for (auto& t : p.tracks)
        t = block({pick(0, 3), pick(0, 255), pick(0, 63), pick(0, 255), pick(0, 255), pick(0, 255), pick(0, 255),
                   pick(0, 1), pick(0, 127), pick(0, 4), pick(0, 3), pick(0, 2), pick(0, 15), pick(0, 255),
                   pick(0, 255), pick(0, 255)});
    const int listed = pick(0, 8);
    // Entries start at 1 because a 0 ends the list when it is decoded. A drawn 0 would cut the
    // list short and the preset would no longer equal itself after a round trip.
    for (int i = 0; i < listed; ++i)
        p.selectedTracks.push_back(pick(1, 255));
    p.effectType = pick(0, 31);
    for (auto& v : p.effectParams)
        v = pick(0, 255);
    return p;
}

void expectWithinFieldRanges(const Preset& p)
{
    // A failed ASSERT leaves only this helper, not the calling test. It comes first because the
    // decoder must return all sixteen characters, padding included.
    ASSERT_EQ(p.name.size(), 16u);
    for (char c : p.name)
        EXPECT_LE(static_cast<unsigned char>(c), 127);
    for (const auto& t : p.tracks)
    {
        EXPECT_LE(t.bank, 3);
        EXPECT_LE(t.bankSelect, 63);
        EXPECT_LE(t.sustainEnabled, 1);
        EXPECT_LE(t.program, 127);
        EXPECT_LE(t.bus, 4);
        EXPECT_LE(t.midiStatus, 3);
        EXPECT_LE(t.pressureMode, 2);
        EXPECT_LE(t.channel, 15);
    }
    EXPECT_LE(p.selectedTracks.size(), 8u);
    for (auto t : p.selectedTracks)
        EXPECT_NE(t, 0);
    EXPECT_LE(p.effectType, 31);
}

} // namespace

// Every byte written out by hand from the record's layout.
TEST(PresetRecord, GoldenRecord)
{
    std::array<TrackBlock, 8> tracks = defaultTracks();
    // Every field distinct and within range.
    tracks[0] = block({2, 0x4D, 0x2A, 0x64, 0x30, 0x11, 0x85, 0, 0x7E, 3, 2, 2, 9, 0x24, 0x60, 0xF4});
    // Fields past their width: the bits that do not fit are lost, bus is stored as it is.
    tracks[1] = block({5, 1, 0xFF, 0x7F, 0x80, 0, 0, 1, 0x90, 9, 1, 1, 0x1F, 21, 108, 0});
    // These land in byte 9 of the track records, one per track: 0x11 in track 0 up to 0x88 in
    // track 7.
    const std::array<std::uint8_t, 8> extra{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // The type 0x27 needs more than five bits, yet the encoder writes it whole at byte 162, after
    // the ten parameters at 152 to 161. Decoding is what cuts a type to five bits, which would
    // make this one 7.
    const EffectSetting effect{0x27, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};

    // Track 0 starts at byte 32. Bank 2 and bankSelect 0x2A pack into 2 << 6 | 0x2A = 0xAA;
    // pressureMode 2, midiStatus 2 and channel 9 pack into 0x80 | 0x20 | 0x09 = 0xA9. In track 1,
    // bank 5 keeps its low two bits and bankSelect 0xFF its low six, giving 0x7F. The record
    // stores transpose before highKey, the reverse of the order in block().
    const Bytes expected{0x03, 0x0A, 0xC1, 0xC2, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                         0x20, 0x20, 0x00, 0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x00,
                         0xAA, 0x4D, 0x64, 0x30, 0x11, 0x85, 0x7E, 0x03, 0xA9, 0x11, 0x24, 0xF4, 0x60, 0x00, 0x7F, 0x01,
                         0x7F, 0x80, 0x00, 0x00, 0x90, 0x09, 0x5F, 0x22, 0x15, 0x00, 0x6C, 0x00, 0x00, 0x02, 0x7F, 0x80,
                         0x00, 0x00, 0x80, 0x04, 0x52, 0x33, 0x15, 0x00, 0x6C, 0x00, 0x00, 0x03, 0x7F, 0x80, 0x00, 0x00,
                         0x80, 0x04, 0x53, 0x44, 0x15, 0x00, 0x6C, 0x00, 0x00, 0x04, 0x7F, 0x80, 0x00, 0x00, 0x80, 0x04,
                         0x54, 0x55, 0x15, 0x00, 0x6C, 0x00, 0x00, 0x05, 0x7F, 0x80, 0x00, 0x00, 0x80, 0x04, 0x55, 0x66,
                         0x15, 0x00, 0x6C, 0x00, 0x00, 0x06, 0x7F, 0x80, 0x00, 0x00, 0x80, 0x04, 0x56, 0x77, 0x15, 0x00,
                         0x6C, 0x00, 0x00, 0x07, 0x7F, 0x80, 0x00, 0x00, 0x80, 0x04, 0x57, 0x88, 0x15, 0x00, 0x6C, 0x00,
                         0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                         0x09, 0x0A, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(expected.size(), kPresetRecordSize);
    EXPECT_EQ(encodePreset(3, "AB", tracks, extra, {2, 5}, effect, false), expected);
}

TEST(PresetRecord, NumberKindAndByte30FollowThePresetNumberAndTheDumpKind)
{
    struct Case
    {
        int n;
        bool single;
        std::uint8_t byte1, byte30;
    };
    // The cases sit on both sides of the step from 69 to 70. Byte 1 depends on the number alone:
    // 0x0A below 70, 0x0B from 70. Byte 30 is 0 just when the number is 70 or more and the dump is
    // not a single one; the other combinations give 0x78.
    const Case cases[] = {{0, false, 0x0A, 0x78},  {69, false, 0x0A, 0x78}, {70, false, 0x0B, 0x00},
                          {79, false, 0x0B, 0x00}, {70, true, 0x0B, 0x78},  {79, true, 0x0B, 0x78},
                          {5, true, 0x0A, 0x78}};
    // Decoding a zeroed record is a short way to get a valid preset; its contents do not matter
    // for the three bytes checked here.
    const Preset p = decodePreset(asRecord(Bytes(kPresetRecordSize, 0)));
    for (const Case& c : cases)
    {
        const Bytes r = encode(p, c.n, c.single);
        EXPECT_EQ(r[0], c.n) << c.n;
        EXPECT_EQ(r[1], c.byte1) << c.n;
        EXPECT_EQ(r[30], c.byte30) << c.n << " single " << c.single;
    }
}

TEST(PresetRecord, NameAndListAreCutAndPadded)
{
    struct Case
    {
        std::string name;
        Bytes nameBytes;
    };
    // The first eight characters are stored with bit 7 set and the last eight without it: 'A' is
    // 0x41 and becomes 0xC1, a padding space becomes 0xA0 in the first half and stays 0x20 in the
    // second. The eighteen-letter name loses its last two letters.
    const Case names[] = {
        {"AB", {0xC1, 0xC2, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
        {"", {0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
        {"ABCDEFGHIJKLMNOPQR",
         {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50}},
        // Code 0 is a character like any other (the compare preset's name is sixteen of them).
        {std::string(16, '\0'), {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    Preset p = decodePreset(asRecord(Bytes(kPresetRecordSize, 0)));
    for (const Case& c : names)
    {
        p.name = c.name;
        EXPECT_EQ(slice(encode(p), 2, 16), c.nameBytes) << c.name;
    }

    struct ListCase
    {
        std::vector<std::uint8_t> list;
        Bytes stored;
    };
    // The list takes bytes 144 to 151 and is filled up with zeros. Of the ten entries in the last
    // case the first eight are kept; uncut, the 9 would land in byte 152, the first effect
    // parameter.
    const ListCase lists[] = {
        {{}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{1}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {{8, 3, 200}, {8, 3, 200, 0, 0, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const ListCase& c : lists)
    {
        p.selectedTracks = c.list;
        const Bytes r = encode(p);
        EXPECT_EQ(slice(r, 144, 8), c.stored);
        EXPECT_EQ(r[152], 0); // the list never spills into the effect
    }
}

TEST(PresetRecord, DecodeKeepsEveryFieldInRange)
{
    struct Case
    {
        std::size_t byte;
        std::uint8_t value;
        // A pointer to member, so one loop can check a different field for each case.
        Field field;
        std::uint8_t expected;
    };
    // Bytes of track record 0, with the field each one lands in.
    const Case cases[] = {
        {0, 0xFF, &TrackBlock::bank, 3},
        {0, 0xFF, &TrackBlock::bankSelect, 0x3F},
        {0, 0x80, &TrackBlock::bank, 2},
        {0, 0x80, &TrackBlock::bankSelect, 0},
        {6, 0xFF, &TrackBlock::sustainEnabled, 1},
        {6, 0xFF, &TrackBlock::program, 0x7F},
        {6, 0x05, &TrackBlock::sustainEnabled, 0},
        {6, 0x05, &TrackBlock::program, 5},
        {7, 9, &TrackBlock::bus, 4},
        {7, 4, &TrackBlock::bus, 4},
        {7, 3, &TrackBlock::bus, 3},
        {7, 0xFF, &TrackBlock::bus, 4},
        {8, 0xFF, &TrackBlock::pressureMode, 2},
        {8, 0xFF, &TrackBlock::midiStatus, 3},
        {8, 0xFF, &TrackBlock::channel, 15},
        {8, 0x80, &TrackBlock::pressureMode, 2},
        {8, 0x40, &TrackBlock::pressureMode, 1},
        {8, 0x25, &TrackBlock::midiStatus, 2},
        {8, 0x25, &TrackBlock::channel, 5},
        {1, 0xC8, &TrackBlock::number, 0xC8},
        {10, 0x30, &TrackBlock::lowKey, 0x30},
        {11, 0xF4, &TrackBlock::transpose, 0xF4},
        {12, 0x50, &TrackBlock::highKey, 0x50},
    };
    // Two fields are limited to a maximum rather than masked: bus 9 becomes 4, and pressure bits
    // of 3 become 2. The others are plain bit fields, so 0x25 in byte 8 splits into status 2 and
    // channel 5.
    for (const Case& c : cases)
    {
        // Starting from zeros for each case means the expected value can come from the one changed
        // byte alone.
        Bytes r(kPresetRecordSize, 0);
        r[32 + c.byte] = c.value;
        EXPECT_EQ(decodePreset(asRecord(r)).tracks[0].*c.field, c.expected)
            << "track byte " << c.byte << " = " << int(c.value);
    }

    // Bytes 9 and 13 of a track record are not read; the list ends at its first 0; the name and
    // the effect type lose their high bits.
    Bytes r(kPresetRecordSize, 0);
    r[32 + 14 * 3 + 9] = 0xAB;
    r[32 + 14 * 3 + 13] = 0xCD;
    EXPECT_EQ(decodePreset(asRecord(r)), decodePreset(asRecord(Bytes(kPresetRecordSize, 0))));
    // The 6 and 7 after the first 0 must not reach the decoded list.
    const std::uint8_t list[] = {4, 9, 0, 6, 7, 0, 0, 0};
    std::copy(std::begin(list), std::end(list), r.begin() + 144);
    r[2] = 0xC1;
    r[17] = 0xFF;
    r[162] = 0xE7;
    const Preset p = decodePreset(asRecord(r));
    EXPECT_EQ(p.selectedTracks, (std::vector<std::uint8_t>{4, 9}));
    EXPECT_EQ(p.name[0], 'A');
    EXPECT_EQ(p.name[15], 0x7F);
    EXPECT_EQ(p.effectType, 7);
}

TEST(PresetRecord, DecodeAfterEncodeReturnsThePreset)
{
    const UiMemory memory(vek::testrom::uiFirmware());
    for (int n = 0; n < 80; ++n)
    {
        const Preset& p = memory.presets[static_cast<std::size_t>(n)];
        // The number and the alternating dump kind change bytes 0, 1 and 30, and none of that may
        // show in the decoded preset.
        const Bytes r = encode(p, n, n % 2 == 0);
        EXPECT_EQ(decodePreset(asRecord(r)), p) << "factory preset " << n;
    }

    std::mt19937 rng(0x5eed147u);
    for (int k = 0; k < 500; ++k)
    {
        const Preset p = randomPreset(rng);
        const int n = std::uniform_int_distribution<int>(0, 79)(rng);
        // Random extra bytes fill byte 9 of each track record. The preset must still come back
        // equal, since that byte is not decoded; the second encode needs the same extras to
        // reproduce the record.
        std::array<std::uint8_t, 8> extra{};
        for (auto& x : extra)
            x = static_cast<std::uint8_t>(rng());
        const bool single = (rng() & 1) != 0;
        const Bytes r = encode(p, n, single, extra);
        const Preset back = decodePreset(asRecord(r));
        ASSERT_EQ(back, p) << "random preset " << k;
        // Stable: the decoded preset encodes to the same record.
        ASSERT_EQ(encode(back, n, single, extra), r) << "random preset " << k;
    }
}

TEST(PresetRecord, HostileRecordsDecodeWithinFieldRanges)
{
    // The three fixed fillings set every bit, bit 7 alone, and every bit but bit 7. None holds a
    // 0, so their track lists run to the full eight entries.
    std::vector<Bytes> records{Bytes(kPresetRecordSize, 0xFF), Bytes(kPresetRecordSize, 0x80),
                               Bytes(kPresetRecordSize, 0x7F)};
    std::mt19937 rng(0xbadf00du);
    for (int k = 0; k < 500; ++k)
    {
        Bytes r(kPresetRecordSize);
        for (auto& b : r)
            b = static_cast<std::uint8_t>(rng());
        records.push_back(r);
    }
    for (const Bytes& r : records)
    {
        // Decoding has to accept any 168 bytes. The remainder by 80 below keeps the number passed
        // to the encoder within 0..79.
        const Preset p = decodePreset(asRecord(r));
        expectWithinFieldRanges(p);
        // What a hostile record decodes to survives another encode and decode unchanged.
        EXPECT_EQ(decodePreset(asRecord(encode(p, r[0] % 80))), p);
    }
    // The first record is the one filled with 0xFF. Its pressure bits read 3 and come out as 2,
    // and its bus of 255 comes out as 4.
    const Preset ff = decodePreset(asRecord(records[0]));
    EXPECT_EQ(ff.selectedTracks, (std::vector<std::uint8_t>(8, 0xFF)));
    EXPECT_EQ(ff.tracks[7].pressureMode, 2);
    EXPECT_EQ(ff.tracks[7].midiStatus, 3);
    EXPECT_EQ(ff.tracks[7].channel, 15);
    EXPECT_EQ(ff.tracks[7].bus, 4);
}

// Googletest constructs the fixture anew for each test, and the fixed seed gives each one the same
// presets. The ui is kept beside the image because the decoded records are compared with its
// memory.
class AllDataImage : public ::testing::Test
{
protected:
    AllDataImage() : ui(vek::testrom::uiFirmware())
    {
        std::mt19937 rng(0xa11da7au);
        for (auto& p : ui.memory.presets)
            p = randomPreset(rng);
        // One preset has known contents, so its record can be checked by hand. Its
        // twelve-character name exercises the padding, and switching sustain off on track 2 makes
        // that track's byte 9 differ from its neighbours'.
        Preset& p75 = ui.memory.presets[75];
        p75.name = "SEVENTY FIVE";
        p75.tracks = defaultTracks();
        p75.tracks[2].sustainEnabled = 0;
        p75.selectedTracks = {3, 1};
        // Must come after all presets are set, since the image is compared with the memory as it
        // stands here.
        image = makeAllDataImage(ui);
    }

    Ui ui;
    Bytes image;
};

TEST_F(AllDataImage, SizeAndTheOffsetsOfItsParts)
{
    // The parts add up: 4308 bytes before the record block, 208 ahead of its first record, 80 *
    // 168 = 13440 of records and 21 at the end.
    ASSERT_EQ(image.size(), 17977u);
    EXPECT_EQ(slice(image, 0, 8), (Bytes{0x00, 0x00, 0x5B, 0x6A, 0x00, 0x00, 0x00, 0x15}));
    // Header offsets: presets 70..79 first, from 408 in 54-byte steps; presets 0..69 from 948 in 48s.
    struct Header
    {
        int i;
        unsigned offset, size;
    };
    // Preset 75 is the sixth of the high group: 408 + 5 * 54 = 678. The ten high headers end at
    // 408 + 540 = 948, where preset 0 starts, and preset 69 sits at 948 + 69 * 48 = 4260.
    const Header spots[] = {{0, 948, 48}, {1, 996, 48}, {69, 4260, 48}, {70, 408, 54}, {75, 678, 54}, {79, 894, 54}};
    for (const Header& h : spots)
        EXPECT_EQ(be32(image, 8 + 4 * static_cast<std::size_t>(h.i)), h.offset) << "header of preset " << h.i;
    // The header region, byte by byte: gaps are 0, every header has its size in byte 3.
    Bytes expected(4308, 0);
    // The first 328 bytes are the eight checked above and eighty 4-byte offsets. They are taken
    // from the image itself because the loop below checks each offset against its formula.
    std::copy_n(image.begin(), 328, expected.begin());
    for (int i = 0; i < 80; ++i)
    {
        const std::size_t at = be32(image, 8 + 4 * static_cast<std::size_t>(i));
        const std::size_t size = i < 70 ? 48 : 54;
        EXPECT_EQ(at, i < 70 ? 948u + 48u * unsigned(i) : 408u + 54u * unsigned(i - 70));
        expected[at + 3] = static_cast<std::uint8_t>(size);
        if (size == 54)
        {
            const std::uint8_t tail[] = {0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x06, 0x80, 0xE9};
            std::copy(std::begin(tail), std::end(tail), expected.begin() + static_cast<std::ptrdiff_t>(at + 44));
        }
    }
    EXPECT_EQ(slice(image, 0, 4308), expected);
    EXPECT_EQ(image[678 + 3], 54);
    EXPECT_EQ(slice(image, 678 + 44, 10), (Bytes{0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x06, 0x80, 0xE9}));

    // Record block from 4308: its lead, the record offsets (70..79 first), 40 zero bytes.
    EXPECT_EQ(slice(image, 4308, 8), (Bytes{0x00, 0x00, 0x35, 0x50, 0xFF, 0xFF, 0xE0, 0x7C}));
    struct Record
    {
        int j;
        unsigned offset;
    };
    // These offsets count from the start of the record block at 4308, not from the start of the
    // image. Preset 75 gives 208 + 5 * 168 = 1048, and preset 0 follows the ten high records at
    // 208 + 1680 = 1888.
    const Record records[] = {{0, 1888}, {1, 2056}, {69, 13480}, {70, 208}, {75, 1048}, {79, 1720}};
    for (const Record& r : records)
        EXPECT_EQ(be16(image, 4316 + 2 * static_cast<std::size_t>(r.j)), r.offset) << "record of preset " << r.j;
    for (int j = 0; j < 80; ++j)
        EXPECT_EQ(be16(image, 4316 + 2 * static_cast<std::size_t>(j)),
                  j < 70 ? 1888u + 168u * unsigned(j) : 208u + 168u * unsigned(j - 70));
    EXPECT_EQ(slice(image, 4308 + 168, 40), Bytes(40, 0));

    EXPECT_EQ(slice(image, 17956, 21), (Bytes{0x00, 0x00, 0x00, 0x00, 0x10, 0xD4, 0x7F, 0x00, 0x02, 0x00, 0x02,
                                              0x02, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x35}));
}

TEST_F(AllDataImage, RecordsAreTheStoredPresetsInImageForm)
{
    // Preset 75 at record-block offset 1048 (image 5356), written by hand.
    const Bytes r75 = slice(image, 5356, 168);
    EXPECT_EQ(r75[0], 75);
    EXPECT_EQ(r75[1], 0x0B);
    // Preset 75 has 0 here and preset 0 has 0x78 below, which is the pattern of a dump that is not
    // a single one.
    EXPECT_EQ(r75[30], 0x00);
    EXPECT_EQ(slice(r75, 2, 16),
              (Bytes{0xD3, 0xC5, 0xD6, 0xC5, 0xCE, 0xD4, 0xD9, 0xA0, 0x46, 0x49, 0x56, 0x45, 0x20, 0x20, 0x20, 0x20}));
    // Byte 9 of track record i: the sustain enable in bit 7, the track index below.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(r75[32 + 14 * i + 9], i == 2 ? i : 0x80 | i) << "track " << i;
    EXPECT_EQ(slice(r75, 144, 8), (Bytes{3, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(slice(image, 4308 + 1888, 2), (Bytes{0x00, 0x0A})); // preset 0 is a low preset
    EXPECT_EQ(image[4308 + 1888 + 30], 0x78);

    // Read back as a receiver does, through the record offsets: every preset returns.
    for (int j = 0; j < 80; ++j)
    {
        const std::size_t o = be16(image, 4316 + 2 * static_cast<std::size_t>(j));
        // Stops the test before the span is formed if a stored offset would lead past the image.
        ASSERT_LE(4308 + o + kPresetRecordSize, image.size());
        const Preset back =
            decodePreset(std::span<const std::uint8_t, kPresetRecordSize>(image.data() + 4308 + o, kPresetRecordSize));
        Preset want = ui.memory.presets[static_cast<std::size_t>(j)];
        // The decoder returns sixteen characters, so the shorter stored name of preset 75 needs
        // its spaces before the two can be equal. The random names already have sixteen.
        want.name.resize(16, ' ');
        EXPECT_EQ(back, want) << "preset " << j;
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(image[4308 + o + 32 + 14 * i + 9], ((want.tracks[i].sustainEnabled & 1) << 7) | i);
    }
}

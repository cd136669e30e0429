// Effect programs: parameter blocks built from hand-made effect definitions, the family values,
// the per-type selections and the holder's construction.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/Effects.h"
#include "testrom/EffectTables.h"
#include "testrom/FirmwareBuilder.h"
#include "testrom/SyntheticRomSet.h"

namespace vek {
namespace {

constexpr std::uint32_t kDefinition = 0xC1E800;
// Index table of the fixtures: T0..T10 and T12..T17 entries, T11 offset 0, limits 127 and 0.
constexpr std::array<std::uint8_t, 20> kIndexTable{1,  2, 3,  4,  8,  5,  6,  7,  11,  16,
                                                   17, 0, 24, 27, 14, 21, 12, 13, 127, 0};

// The three formulas give a different word for each index of their table, so a wrong index shows
// in the result. panWord starts negative (-3000 at 0), and levelWord(127) is 0x7FFF.
std::int16_t panWord(int i) { return static_cast<std::int16_t>(100 * i - 3000); }
std::int16_t levelWord(int i) { return static_cast<std::int16_t>(0x7FFF - 7 * (127 - i)); }
std::uint16_t rateWord(int n) { return static_cast<std::uint16_t>(1000 + 3 * n); }

// Builds a small image with the tables the effect code reads and runs one parameter build on it. A
// test changes b before it calls build, because build takes its image from b at that moment.
struct Fixture
{
    testrom::FirmwareBuilder b;

    // Every type's program byte is 0 and its definition `definition`; the five index tables
    // are kIndexTable with T0 telling them apart.
    explicit Fixture(const std::vector<std::uint8_t>& definition = {0xFF},
                     std::array<std::uint8_t, 20> table = kIndexTable)
    {
        b.putLong(0xC1D9AC, kDefinition, "definition pointer");
        // Records start 8 bytes after the pointer, so these filler bytes must not be read as
        // records.
        std::vector<std::uint8_t> d(8, 0xEE);
        d.insert(d.end(), definition.begin(), definition.end());
        b.putBytes(kDefinition, d, "definition");
        const std::uint32_t sources[] = {0xC1B6CE, 0xC1B6EE, 0xC1B70E, 0xC1B72E, 0xC1B74E};
        for (std::uint32_t s : sources)
            b.putBytes(s, table, "index table");
        for (int i = 0; i < 128; ++i)
        {
            b.putWord(0xC09F96 + 2 * i, static_cast<std::uint16_t>(levelWord(i)), "level table");
            b.putWord(0xC0A096 + 2 * i, static_cast<std::uint16_t>(panWord(i)), "pan table");
        }
        for (int n = 0; n < 100; ++n)
            b.putWord(0xC08506 + 2 * n, rateWord(n), "rate table");
        // Moves the rate value of type 8 to entry 200, away from the entries the record cases use.
        b.putByte(kModDescriptor8 + 9, 200, "type 8's rate destination");
    }

    struct Built
    {
        FirmwareImage image;
        std::unique_ptr<EffectsHolder> fx;
        EffectSetup setup;
    };
    // Builds the holder (initial program type 0, parameters 0), then the block of `type`.
    std::unique_ptr<Built> build(int type, EffectParams p = {}, int level = 127, int running = 1) const
    {
        // The holder is given the address of the image inside Built, so the image is filled first
        // and both live in one heap object that does not move when the pointer is returned. The
        // build also changes the holder, so its descriptor, index table and ramp fields can be
        // checked afterwards.
        auto r = std::make_unique<Built>();
        r->image = b.image();
        r->fx = std::make_unique<EffectsHolder>(&r->image, 0, EffectParams{});
        buildEffectParameters(r->setup, *r->fx, type, p, level, running);
        return r;
    }
};

std::int32_t pan(int v) { return panWord(v) * 256; }

TEST(EffectProgram, RecordsOfEveryKind)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> records;
        std::vector<std::pair<int, std::int32_t>> set; // entries besides type 8's F value
    };
    // A record is kind, count and start index, then its data; 0xFF in the place of a kind ends the
    // list. Kind 1 uses nine bytes per entry, kind 3 three, kind 2 skips six, and the other kinds
    // tried here carry an index and three value bytes per entry. Values are signed 24-bit, high
    // byte first: 0xFE 0xDC 0xBA is -0x012346. In the kind 2 case the skipped bytes look like
    // records for entries 40 and 41, so a wrong length would set them.
    const Case cases[] = {
        {"end at once", {0xFF}, {}},
        {"kind 1 takes the first three of nine bytes",
         {1, 2, 10, 0x12, 0x34, 0x56, 9, 9, 9, 9, 9, 9, 0xFE, 0xDC, 0xBA, 9, 9, 9, 9, 9, 9, 3, 1, 20, 0, 0, 7, 0xFF},
         {{10, 0x123456}, {11, -0x012346}, {20, 7}}},
        {"kind 3 wraps its index", {3, 2, 255, 0, 1, 0, 0x80, 0, 0, 0xFF}, {{255, 0x100}, {0, -0x800000}}},
        {"kind 2 skips six bytes per count",
         {2, 2, 30, 3, 1, 40, 0, 0, 1, 3, 1, 41, 0, 0, 2, 3, 1, 5, 0, 0, 9, 0xFF},
         {{5, 9}}},
        {"count 0 is three bytes", {1, 0, 7, 3, 1, 6, 0, 0, 4, 0xFF}, {{6, 4}}},
        {"other kinds: index and value, the start ignored",
         {0, 2, 99, 30, 0x7F, 0xFF, 0xFF, 31, 0x80, 0, 0, 7, 1, 99, 50, 0, 0, 1, 0xFF},
         {{30, 0x7FFFFF}, {31, -0x800000}, {50, 1}}},
    };
    for (const Case& c : cases)
    {
        Fixture f(c.records);
        const auto r = f.build(8); // with parameters 0, type 8 adds only block[140] and the tail
        EffectBlock want{};
        want[140] = -0x800000;
        want[200] = rateWord(0); // the R group's destination
        for (auto [i, v] : c.set)
            want[static_cast<std::size_t>(i)] = v;
        want[124] = pan(0);
        want[125] = pan(127);
        want[122] = pan(0);
        want[123] = pan(127);
        want[118] = pan(0);
        want[119] = pan(127);
        want[127] = levelWord(127) * 256;
        for (int i = 0; i < kEffectBlockSize; ++i)
            EXPECT_EQ(r->setup.block[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)])
                << c.what << ", entry " << i;
    }
}

TEST(EffectProgram, DefinitionsThatNeverEndStopAtTheImage)
{
    struct Case
    {
        const char* what;
        std::uint32_t pointer;
    };
    // The image begins at 0xC00000 and reading starts at pointer + 8: 0xC1FFF0 leads to 0xC1FFF8,
    // 0xFFFFFFFC wraps to 4, and 0xBFFFF0 gives 0xBFFFF8, below the start. In each case entry 9
    // must stay 0, while entry 140 shows that the family values are still computed.
    for (const Case c : {Case{"zero pointer", 0}, Case{"runs off the image", 0xC1FFF0},
                         Case{"pointer + 8 wraps", 0xFFFFFFFC}, Case{"just below the image", 0xBFFFF0}})
    {
        testrom::FirmwareBuilder b;
        b.putLong(0xC1D9AC, c.pointer, "definition pointer");
        b.putBytes(0xC1D9B0, std::vector<std::uint8_t>{3, 1, 9, 0, 0, 5}, "records the pointer must not reach");
        const FirmwareImage image = b.image();
        EffectsHolder fx(&image, 0, EffectParams{});
        EffectSetup s;
        buildEffectParameters(s, fx, 8, EffectParams{}, 127, 1);
        EXPECT_EQ(s.block[9], 0) << c.what;
        EXPECT_EQ(s.block[140], -0x800000) << c.what;
    }
}

TEST(EffectProgram, FamilyOfTypes0To2)
{
    // The high nibble 3 of p6 = 0x35 gives 3 << 19 = 0x180000 and the rest 0x7FFFFF - 0x180000 =
    // 0x67FFFF. The low nibble 5 gives 42 and 127 - 42 = 85, which are packed above 0x67 and its
    // complement 0xFF98.
    const EffectParams p{64, 0, 3, 2, 0, 0, 0x35, 160, 0, 127};
    Fixture f;
    const auto r = f.build(0, p);
    const EffectBlock& b = r->setup.block;
    // The entries are those named by kIndexTable, so T1..T4 are 2, 3, 4 and 8. For d = 64, T1 is
    // 64 << 16, T2 its negative, and T3 is (0x7FFFFFFE - 64 * 64 * 131072) >> 8 = 0x5FFFFF, whose
    // top byte 0x5F goes into T4. t = 160 runs through the same curve, and 160 << 16 reads as
    // -0x600000 in 24 bits.
    const std::pair<int, std::int32_t> want[] = {
        {1, 0x400000},     {2, 0x400000},   {3, -0x400000},  {4, 0x5FFFFF}, {8, 0x5F}, // V(64)
        {24, -0x600000},   {27, -0xA00000}, {14, -0x480001},                           // t = 160
        {21, 0x7F8000},    {12, -0x7F8000}, {13, 65407},                               // T15..T17
        {17, rateWord(3)}, {16, 256},                                                  // T10, T9
        {5, 0x180000},     {6, 0x67FFFF},   {11, 0x2A0067},  {7, 0x55FF98},            // S, e
        {124, pan(0)},     {125, pan(127)}, {122, pan(127)}, {123, pan(0)}, {127, levelWord(127) * 256},
    };
    for (auto [i, v] : want)
        EXPECT_EQ(b[static_cast<std::size_t>(i)], v) << "entry " << i;

    // T17 turns over between t = 160 and 161; V's limits and its optional output.
    EffectParams q = p;
    q[7] = 161;
    EXPECT_EQ(f.build(0, q)->setup.block[13], -46);

    // V's value d is p0 + T11, kept between T19 and T18; t1..t4 are the values expected in entries
    // T1..T4. Raising T18 to 200 in these tables lets d reach 128.
    struct VCase
    {
        std::uint8_t t11, t19, p0, p1;
        std::int32_t t1, t2, t3, t4;
    };
    // With d = 128, 128 << 16 reads as -0x800000 in 24 bits, and T3 is (0x7FFFFFFE - 2^31) >> 8 =
    // -1. The upper half of T4 is p1 as a signed byte, limited by the room around d: d = 120
    // leaves 127 - 120 = 7 of p1 = 20, and d = 10 leaves -10 of p1 = 0xF0 (-16).
    const VCase vcases[] = {
        {1, 0, 127, 0, -0x800000, -0x800000, -1, (0 << 16) | 0xFF}, // d = 128 (T18 = 200)
        {0, 10, 0, 0, 10 << 16, -(10 << 16), (0x7FFFFFFE - 100 * 131072) >> 8, (0 << 16) | 0x7F},
        {0, 0, 10, 0xF0, 10 << 16, -(10 << 16), (0x7FFFFFFE - 100 * 131072) >> 8,
         static_cast<std::int32_t>(0xFFF60000u)},
        {0, 0, 10, 5, 10 << 16, -(10 << 16), (0x7FFFFFFE - 100 * 131072) >> 8, (5 << 16) | 0x7F},
        {0, 0, 120, 20, 120 << 16, -(120 << 16), (0x7FFFFFFE - 14400 * 131072) >> 8, (7 << 16) | 0x0F},
    };
    for (const VCase& c : vcases)
    {
        auto table = kIndexTable;
        table[11] = c.t11;
        table[18] = 200;
        table[19] = c.t19;
        Fixture g({0xFF}, table);
        const auto v = g.build(3, EffectParams{c.p0, c.p1});
        const EffectBlock& vb = v->setup.block;
        EXPECT_EQ(vb[2], c.t1) << int{c.p0} << " " << int{c.p1};
        EXPECT_EQ(vb[3], c.t2) << int{c.p0};
        EXPECT_EQ(vb[4], c.t3) << int{c.p0};
        EXPECT_EQ(vb[8], c.t4) << int{c.p0} << " " << int{c.p1};
    }
}

TEST(EffectProgram, GroupAnchors)
{
    struct Case
    {
        const char* what;
        int type;
        EffectParams p;
        std::vector<std::pair<int, std::int32_t>> want;
    };
    // For D, entry 103 is 256 + 1019 * p7 with p7 held at 127, and 99 lies 130304 higher: p7 = 64
    // gives 65472, while 127 and 200 both give 129669. F is (p7 - 64) << 17, so 0 gives -0x800000,
    // 63 gives -0x20000 and 127 gives 0x7E0000.
    const Case cases[] = {
        {"D(0, 0)", 6, {0, 0, 0, 0, 0, 0, 0, 0}, {{141, 0}, {103, 256}, {104, 256}, {99, 130560}, {100, 130560}}},
        {"D(64, 127)", 6, {0, 0, 0, 127, 0, 0, 0, 64}, {{141, 64134}, {103, 65472}}},
        {"D(127, 127)", 7, {0, 0, 0, 127, 0, 0, 0, 127}, {{141, 0}, {103, 129669}, {99, 259973}}},
        {"D(200, 10): the width from the unclamped byte", 6, {0, 0, 0, 10, 0, 0, 0, 200}, {{141, 0}, {103, 129669}}},
        {"F(0), E(15) rising, p0 signed",
         8,
         {0x80, 0, 0, 0, 0, 0, 15, 0},
         {{140, -0x800000}, {136, 0x7F007F}, {129, -0x800000}}},
        {"F(63), E(15) falling",
         8,
         {0, 0, 0x80, 0, 0, 0, 15, 63},
         {{140, static_cast<std::int32_t>(0xFFFE0000u)}, {136, static_cast<std::int32_t>(0xFF810081u)}}},
        {"F(64)", 8, {0, 0, 0, 0, 0, 0, 0, 64}, {{140, 0}}},
        {"F(127), p3 clamped", 9, {0, 0, 0, 200, 0, 0, 0, 127}, {{140, 0x7E0000}, {141, 127 << 16}}},
        {"p1 signed into 134", 5, {0, 0xFF, 0, 0, 0, 0, 0, 0}, {{134, -0x10000}}},
        {"type 11: 143 and the pan index",
         11,
         {0, 0, 0, 0, 0, 0, 0x3A, 0},
         {{143, 9 * 0x8000 + 0x18000}, {118, pan(85)}, {119, pan(42)}}},
        {"type 5: split group, pan index",
         5,
         {0, 0, 0, 0, 0, 0, 0xF1, 0},
         {{5, 0x780000}, {6, 0x07FFFF}, {118, pan(8)}}},
        {"type 12: nibbles 0 and 11",
         12,
         {0, 0, 0, 0xB0, 0, 0, 0x00, 0x5A},
         {{143, 0x60000},
          {153, 0x60000},
          {137, 0x580000},
          {145, 5 << 19},
          {146, 10 << 19},
          {118, pan(127)},
          {119, pan(0)}}},
        {"type 12: nibble 11 and 12",
         12,
         {0, 0, 0, 0x0B, 0, 0, 0x0C, 0},
         {{143, 0x7F0000}, {153, static_cast<std::int32_t>(0xFF960000u)}}},
        {"type 10: m = 0, r = 0", 10, {0, 0, 0, 0, 0, 0, 0, 0}, {{142, 0x80}}},
        {"type 10: m = 0, r = 0x7F00", 10, {0, 0, 0, 0, 0, 0x7F, 0, 0}, {{142, 0x3F81}}},
        {"type 10: m = 0x20 adds 140 when p5 <= p2", 10, {0, 0, 0x20, 0, 0x20, 0x10, 0, 0}, {{142, 0x8B5}}},
        {"type 10: m = 0x10, p5 signed", 10, {0, 0, 0, 0, 0x10, 0x90, 0, 0}, {{142, 0xC8F0}}},
        {"type 4: tap centres",
         4,
         {0, 0x02, 0, 20, 0, 0, 0, 10},
         {{110, 20 << 8},
          {101, 0x20400},
          {102, 0x29900},
          {103, 0x22200},
          {104, 0x13900},
          {97, 0x10F200},
          {98, 0x112E00},
          {99, 0x118700},
          {100, 0x11E000},
          {134, 2 << 16}}},
        {"pan pairs: p8 127, p9 0",
         9,
         {0, 0, 0, 0, 0, 0, 0, 0, 127, 0},
         {{124, pan(127)}, {125, pan(0)}, {122, pan(0)}, {123, pan(127)}}},
        {"pan pairs from unclamped bytes",
         9,
         {0, 0, 0, 0, 0, 0, 0, 0, 200, 128},
         {{124, 0}, {125, levelWord(55) * 256}, {122, 0}, {123, static_cast<std::int16_t>(0x7FFF) * 256}}},
    };
    // In the last case the pan index is used without limits. The pan table lies right after the
    // 128 level words, so 127 - 200 = -73 reads level word 128 - 73 = 55, and 127 - 128 = -1 reads
    // level word 127. Indices 200 and 128 fall past the pan table, where this image holds 0.
    for (const Case& c : cases)
    {
        Fixture f;
        const auto r = f.build(c.type, c.p);
        for (auto [i, v] : c.want)
            EXPECT_EQ(r->setup.block[static_cast<std::size_t>(i)], v) << c.what << ", entry " << i;
    }
}

TEST(EffectProgram, TypeTenSetsUpItsRamp)
{
    struct Case
    {
        EffectParams p;
        std::int32_t value, step;
    };
    // The upper nibble of p4 is the mode m. With m = 0, p5 is unsigned: 0x90 << 8 = 0x9000. With m
    // = 0x10 it is signed and gives -0x7000. With 0x20 or 0x30 the step starts at 29, and 140 is
    // added to the value unless p5 is above p2: 0x1000 + 140 = 0x108C.
    const Case cases[] = {
        {{0, 0, 0, 0, 0x00, 0x90}, 0x9000, 0},     // m = 0 keeps p5 << 8
        {{0, 0, 0, 0, 0x10, 0x90}, -0x7000, 0},    // m = 0x10: signed
        {{0, 0, 0x20, 0, 0x30, 0x10}, 0x108C, 29}, // p5 <= p2: + 140
        {{0, 0, 0x05, 0, 0x20, 0x10}, 0x1000, 29}, // p5 > p2
    };
    for (const Case& c : cases)
    {
        Fixture f;
        const auto r = f.build(10, c.p);
        EXPECT_EQ(r->fx->rampValue, c.value) << int{c.p[4]};
        EXPECT_EQ(r->fx->rampStep, c.step) << int{c.p[4]};
        EXPECT_EQ(r->fx->rampDirection, 1);
    }
}

// The holder starts on type 0, so the build must switch to the new type's descriptor before it
// looks up the rate destinations; otherwise entries 50 and 51 would not be filled from descriptor
// 6.
TEST(EffectProgram, RateGroupUsesTheNewDescriptor)
{
    Fixture f;
    // Type 6's descriptor: rate into 50, a second destination 51 at 2 x.
    f.b.putBytes(0xC1BB08 + 8, std::vector<std::uint8_t>{0, 50, 0x01, 51, 0x02, 0x00}, "descriptor 6");
    // Type 4's list: {105, 0x100}, {0x1A0: entry 0xA0, 0x20}, end.
    f.b.putBytes(0xC1BB94, std::vector<std::uint8_t>{0, 105, 1, 0, 0x01, 0xA0, 0, 0x20, 0, 0, 0x55, 0x55},
                 "type 4 list");
    // p2 = 0xFF is limited to index 99, whose word is 1297; the factor 0x0200 makes 2594 of it for
    // entry 51.
    const auto r = f.build(6, EffectParams{0, 0, 0xFF});
    EXPECT_EQ(r->fx->modDescriptor, kModDescriptor6);
    EXPECT_EQ(r->setup.block[50], rateWord(99)) << "n limited to 99";
    EXPECT_EQ(r->setup.block[51], rateWord(99) * 2);
    // The list holds pairs of words, with the entry number in the low byte of the first and a
    // factor in the second; a zero word ends it. p2 = 10 yields 18 here, so 105 gets 18 * 256 / 32
    // = 144 and 0xA0 gets 18 * 32 / 32 = 18. Read past the end, the 0x55 bytes would name entry
    // 0x55.
    const auto t4 = f.build(4, EffectParams{0, 0, 10});
    EXPECT_EQ(t4->setup.block[105], (18 * 0x100) >> 5);
    EXPECT_EQ(t4->setup.block[0xA0], (18 * 0x20) >> 5);
    EXPECT_EQ(t4->setup.block[0x55], 0) << "the list ended";
}

TEST(EffectProgram, PerTypeSelections)
{
    // Each index-table source gets its own T0; the block shows which one V used.
    testrom::FirmwareBuilder b;
    const std::uint32_t sources[] = {0xC1B6CE, 0xC1B6EE, 0xC1B70E, 0xC1B72E, 0xC1B74E};
    for (int s = 0; s < 5; ++s)
    {
        auto t = kIndexTable;
        // T0 is the entry into which V writes p0 << 16. With p0 = 1, the entry 60 + s that holds 1
        // << 16 tells which source table was read.
        t[0] = static_cast<std::uint8_t>(60 + s);
        b.putBytes(sources[s], t, "index table");
    }
    const FirmwareImage image = b.image();
    EffectsHolder fx(&image, 0, EffectParams{});
    struct Case
    {
        int type;
        int source;
        std::uint32_t descriptor;
    };
    const Case cases[] = {
        {0, 0, kModDescriptor0to3}, {1, 1, kModDescriptor0to3}, {2, 0, kModDescriptor0to3},
        {3, 3, kModDescriptor0to3}, {4, 2, kModDescriptor4},    {5, 2, kModDescriptor5and11},
        {6, 2, kModDescriptor6},    {7, 2, kModDescriptor7},    {8, 2, kModDescriptor8},
        {9, 2, kModDescriptor9},    {10, 2, kModDescriptor9},   {11, 2, kModDescriptor5and11},
        {12, 4, kModDescriptor12},
    };
    for (const Case& c : cases) // in order: type 10 keeps type 9's descriptor
    {
        EffectSetup s;
        buildEffectParameters(s, fx, c.type, EffectParams{1}, 127, 1);
        EXPECT_EQ(fx.indexTable[0], 60 + c.source) << c.type;
        EXPECT_EQ(fx.modDescriptor, c.descriptor) << c.type;
        if (c.type != 4 && c.type != 8)
        {
            EXPECT_EQ(s.block[static_cast<std::size_t>(60 + c.source)], 1 << 16) << c.type;
        }
    }
}

TEST(EffectProgram, RunningType8ClearsEntry41ForSomeTypes)
{
    // The definition sets entry 41 to 0x1234, so a 0 there shows that the entry was cleared. The
    // last argument of build is the type that was running before; 5 serves as the comparison that
    // clears nothing.
    Fixture f({3, 1, 41, 0x00, 0x12, 0x34, 0xFF});
    for (int type = 0; type <= 12; ++type)
    {
        const bool clears = type <= 3 || type == 9 || type == 10 || type == 12;
        EXPECT_EQ(f.build(type, {}, 127, 8)->setup.block[41] == 0, clears) << "from type 8 to " << type;
        if (type != 0 && type != 2) // T15 = 21 of the fixture's table is not 41; types 0..3 do not write 41
        {
            EXPECT_EQ(f.build(type, {}, 127, 5)->setup.block[41], 0x1234) << "from type 5 to " << type;
        }
    }
}

TEST(EffectProgram, ProgramByteSelectsTheAlgorithm)
{
    for (int pb = 0; pb < 256; ++pb)
    {
        // Program bytes 0..10 map through this list, for example 6 to algorithm 9 and 9 to
        // algorithm 8; anything from 11 up gives 0, the silent choice.
        const int want = pb <= 10 ? std::array{1, 2, 2, 3, 4, 5, 9, 6, 7, 8, 10}[static_cast<std::size_t>(pb)] : 0;
        EXPECT_EQ(algorithmForProgramByte(static_cast<std::uint8_t>(pb)), want) << pb;
    }
    struct Case
    {
        const char* what;
        FirmwareImage image;
        int algorithm;
    };
    testrom::FirmwareBuilder b;
    b.putByte(0xC1D8E1 + 16 * 7, 9, "program byte 7");
    b.putByte(0xC1D8E1 + 16 * 3, 11, "program byte 3");
    // The rows of the types are 16 bytes apart, and type 0 has its program byte at 0xC1D8E1. An
    // image of 0x1D8E0 bytes ends before that offset, so the byte counts as 0 and algorithm 1 is
    // chosen, just as with no image at all.
    const Case cases[] = {
        {"program byte 9", b.image(), 8},
        {"program byte 11: silence", b.image(), 0},
        {"an image too short for the row: program byte 0", FirmwareImage(0x1D8E0, 0), 1},
        {"no image", FirmwareImage{}, 1},
    };
    // Runs parallel to cases: entry i is the type its holder is made with, so type 3 meets the row
    // that holds 11.
    const int types[] = {7, 3, 7, 7};
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        EffectsHolder fx(&cases[i].image, types[i], EffectParams{});
        EXPECT_EQ(fx.unit.algorithm, cases[i].algorithm) << cases[i].what;
        const std::int16_t in[8] = {1000};
        // out starts at 1, so silence has to be written and not just left alone.
        std::int16_t out[2] = {1, 1};
        runEffect(fx, in, out);
        if (cases[i].algorithm == 0)
        {
            EXPECT_EQ(out[0], 0) << cases[i].what;
        }
    }
}

TEST(EffectsHolderConstruction, ReadsItsTablesAndInstallsTheInitialProgram)
{
    const FirmwareImage image = testrom::canonicalFirmware().image();
    // Types 13 and 31 lie above the highest type changeEffect takes, yet the constructor must
    // install them as well.
    for (int type : {0, 1, 5, 12, 13, 31})
    {
        const EffectParams p{10, 0, 3, 4, 0x12, 0x20, 0x35, 40, 30, 90};
        EffectsHolder fx(&image, type, p);
        EXPECT_EQ(fx.currentType, type);
        EXPECT_EQ(fx.currentParams, p);
        EXPECT_EQ(fx.currentLevel, 127);
        EXPECT_EQ(fx.targetLevel, 127);
        EXPECT_FALSE(fx.eventsPending());
        EXPECT_GE(fx.events.capacity(), kEffectEventCapacity);
        const std::uint8_t pb = effectProgramByte(image, type);
        EXPECT_EQ(fx.programByte, pb);
        EXPECT_EQ(fx.unit.algorithm, algorithmForProgramByte(pb)) << type;
        // Played at once with its sends on: the block is the built one, nothing cleared.
        EffectsHolder other(&image, 0, EffectParams{});
        // The expected block is built on a second holder, because buildEffectParameters also
        // changes the holder it is given.
        EffectSetup s;
        buildEffectParameters(s, other, type, p, 127, 1);
        EXPECT_EQ(fx.currentBlock, s.block) << type;
        EXPECT_NE(fx.currentBlock[124], 0) << type;
        if (pb == 10)
        {
            // Algorithm 10's delay circle uses words 0..8061, so the two tables sit above it in
            // the same memory, B from 8062 and A from 8127.
            const auto& mem = fx.unit.states[9].memory;
            for (int k = 0; k < kWaveTableLength; ++k)
            {
                EXPECT_EQ(mem[static_cast<std::size_t>(8127 + k)], testrom::waveTableAWord(k)) << k;
                EXPECT_EQ(mem[static_cast<std::size_t>(8062 + k)], testrom::waveTableBWord(k)) << k;
            }
        }
    }
    EffectsHolder fx(&image, 0, EffectParams{});
    for (int k = 0; k < kWaveTableLength; ++k)
    {
        EXPECT_EQ(fx.waveTableA[static_cast<std::size_t>(k)], testrom::waveTableAWord(k));
        EXPECT_EQ(fx.waveTableB[static_cast<std::size_t>(k)], testrom::waveTableBWord(k));
    }
}

TEST(EffectsHolderConstruction, CanonicalDefinitionsReachTheBlock)
{
    const FirmwareImage image = testrom::canonicalFirmware().image();
    // The same image with every definition empty shows which entries the families compute.
    FirmwareImage empty = image;
    // The pointers of program bytes 0..10 are set to 0xC1FF00, and reading starts 8 bytes further
    // on, at image offset 0x1FF08, where 0xFF ends the list at once. They are stored high byte
    // first: 00 C1 FF 00.
    empty[0x1FF08] = 0xFF;
    for (int pb = 0; pb <= 10; ++pb)
        for (int k = 0; k < 4; ++k)
            empty[0x1D9AC + 4 * pb + k] = static_cast<std::uint8_t>(0xC1FF00u >> (24 - 8 * k));
    for (int type = 0; type <= 12; ++type)
    {
        const EffectsHolder fx(&image, type, EffectParams{});
        const EffectsHolder bare(&empty, type, EffectParams{});
        const int pb = testrom::kEffectProgramBytes[static_cast<std::size_t>(type)];
        EXPECT_EQ(fx.programByte, pb);
        EXPECT_EQ(fx.unit.algorithm, algorithmForProgramByte(static_cast<std::uint8_t>(pb)));
        // An entry that differs from its definition must equal the one in bare, whose definition
        // is empty, since then a family value has replaced it. The counter makes sure that at
        // least one definition value came through.
        int fromDefinition = 0;
        // Each entry is the definition's value unless a family value replaced it.
        for (std::uint8_t e : testrom::effectDefinitionEntries(pb))
            if (fx.currentBlock[e] == testrom::effectDefinitionValue(pb, e))
                ++fromDefinition;
            else
                EXPECT_EQ(fx.currentBlock[e], bare.currentBlock[e]) << type << " entry " << int{e};
        if (type != 4 && type != 8) // their families compute every entry their algorithms load
        {
            EXPECT_GT(fromDefinition, 0) << type;
        }
        EXPECT_EQ(fx.unit.selected()->coef[4], 0x7FFF00) << "full level, type " << type;
    }
}

} // namespace
} // namespace vek

/*
 * Builds the effects part of the synthetic firmware image. addEffectTables is the entry point: it
 * turns the value functions above it into big-endian bytes and writes them through the
 * FirmwareBuilder at fixed image offsets. Links between tables are absolute addresses, an image
 * offset plus the firmware base, so the definitions are encoded in the same loop that computes
 * their pointers. Definition values follow a formula that keeps programs and entries apart.
 */
#include "testrom/EffectTables.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "testrom/EngineTables.h"

namespace vek::testrom {
namespace {

constexpr std::uint32_t address(std::uint32_t offset) { return kFirmwareBase + offset; }

// High byte first. Bits above 16 are dropped, so a negative word keeps its two's complement form.
void putWordAt(std::vector<std::uint8_t>& v, std::uint32_t w)
{
    v.push_back(static_cast<std::uint8_t>(w >> 8));
    v.push_back(static_cast<std::uint8_t>(w));
}

void putLongAt(std::vector<std::uint8_t>& v, std::uint32_t l)
{
    putWordAt(v, l >> 16);
    putWordAt(v, l & 0xFFFF);
}

// Modulation descriptors: offset, rate destination, second destination (0: none) and its
// multiplier. Type 4's descriptor holds only its two table addresses: its rate list follows.
struct Descriptor
{
    std::uint32_t offset;
    std::uint8_t rate;
    std::uint8_t second;
    std::uint16_t multiplier;
};
// The first two descriptors lie 20 bytes apart (0x1BAF4 + 0x14 = 0x1BB08), exactly the size
// addEffectTables pads them to, so a longer one would run into its neighbour.
constexpr Descriptor kDescriptors[] = {
    {0x1BAF4, 106, 0, 0}, {0x1BB08, 110, 0, 0},      {0x1BB24, 110, 0, 0}, {0x1BB40, 110, 106, 0x80},
    {0x1BB5C, 110, 0, 0}, {0x1BB74, 110, 142, 0x40}, {0x1BBC8, 110, 0, 0},
};
// The rate list follows the two 4-byte addresses, at 0x1BB8C + 8 = 0x1BB94, which is
// kEffectType4ListOffset.
constexpr std::uint32_t kType4Descriptor = 0x1BB8C;

// Type 4's tap rates: {block entry, multiplier}.
constexpr std::pair<std::uint16_t, std::uint16_t> kType4List[] = {
    {105, 0x100}, {106, 0x120}, {107, 0x140}, {108, 0x160}, {128, 0x180}, {129, 0x1A0}, {130, 0x1C0}, {131, 0x1E0},
};

// The coefficients each algorithm loads (the program byte's algorithm: 1, 2, 2, 3, 4, 5, 9, 6,
// 7, 8, 10), as the processor's tables list them.
const std::vector<std::uint8_t>& algorithmEntries(int programByte)
{
    static const std::vector<std::uint8_t> lists[11] = {
        {110, 5, 6, 7, 108, 1, 2, 3, 4, 8, 11, 14, 106, 109, 41},
        {110, 5, 6, 7, 108, 1, 2, 3, 4, 8, 11, 16, 17, 24, 27, 106, 109, 41},
        {110, 5, 6, 7, 108, 1, 2, 3, 4, 8, 11, 16, 17, 24, 27, 106, 109, 41},
        {110, 5, 6, 7, 1, 2, 3, 4, 8, 11, 17, 106, 109, 41},
        {108, 107, 106, 105, 128, 129, 130, 131, 104, 103, 102, 101, 100, 99, 98, 97, 110, 134},
        {133, 107, 104, 103, 100, 99, 141, 134, 110, 5, 6, 7, 1, 2},
        {110, 5, 6, 7, 1, 2, 143, 133, 104, 100, 141, 134},
        {110, 5, 6, 7, 1, 2, 133, 107, 104, 103, 100, 99, 141, 134, 136},
        {129, 134, 140, 141, 110, 136},
        {110, 5, 6, 7, 108, 1, 2, 3, 4, 8, 11, 14, 106, 109, 41, 134, 140, 141, 142, 136},
        {110, 0, 3, 4, 1, 2, 133, 134, 137, 143, 153, 145, 146, 41},
    };
    static const std::vector<std::uint8_t> none;
    // A program byte outside 0..10 gives an empty list, and so a definition without records.
    return programByte >= 0 && programByte <= 10 ? lists[programByte] : none;
}

bool computedEntry(int e) { return e == 118 || e == 119 || (e >= 122 && e <= 125) || e == 127; }

} // namespace

std::array<std::uint8_t, 20> effectIndexTable(int source)
{
    // T0..T10 and T12..T17 are block entries, T11 an offset, T18 and T19 the upper and lower
    // limits (T18 stays below 128 so that the squares do not wrap). Tables 2 and 4 switch the
    // optional outputs T4 and T15 off.
    std::array<std::uint8_t, 20> t{1, 2, 3, 4, 8, 5, 6, 7, 11, 16, 17, 0, 24, 27, 14, 41, 12, 13, 120, 0};
    // Source 0, like a number outside 1..4, keeps the table as set above. The 0xFC of source 3 is
    // -4 as a signed byte, against the 4 of source 1.
    switch (source)
    {
    case 1:
        t[11] = 4;
        t[18] = 100;
        t[19] = 10;
        break;
    case 2:
        t[4] = 255;
        t[15] = 255;
        break;
    case 3:
        t[11] = 0xFC;
        t[18] = 127;
        break;
    case 4:
        t[4] = 255;
        t[15] = 255;
        t[5] = 137;
        t[6] = 138;
        break;
    default: break;
    }
    return t;
}

std::int32_t effectDefinitionValue(int programByte, int entry)
{
    // Entries are below 0x100, so 0x10 * entry stays under the 0x1000 step between programs and no
    // two pairs share a value. Program byte 3, entry 5 gives 0x200000 + 0x3000 + 0x50 = 0x203050.
    return 0x200000 + 0x1000 * programByte + 0x10 * entry;
}

std::vector<std::uint8_t> effectDefinitionEntries(int programByte)
{
    std::vector<std::uint8_t> out;
    for (std::uint8_t e : algorithmEntries(programByte))
        if (!computedEntry(e))
            out.push_back(e);
    return out;
}

// The size is 12 bytes plus 4 per entry: the header, then kind, count and a zero, the records and
// the closing 0xFF. Program byte 0 has 15 entries and takes 72 bytes.
std::vector<std::uint8_t> encodeEffectDefinition(int programByte)
{
    std::vector<std::uint8_t> d(8, 0); // header bytes the engine does not read
    const auto entries = effectDefinitionEntries(programByte);
    d.push_back(0); // kind 0: {index, value} entries
    d.push_back(static_cast<std::uint8_t>(entries.size()));
    d.push_back(0);
    for (std::uint8_t e : entries)
    {
        // Three bytes are enough: the largest value, 0x20A990 for program byte 10 and entry 153,
        // fits in 24 bits. 0x203050 goes out as 0x20, 0x30, 0x50 after its entry number.
        const auto v = static_cast<std::uint32_t>(effectDefinitionValue(programByte, e));
        d.push_back(e);
        d.push_back(static_cast<std::uint8_t>(v >> 16));
        d.push_back(static_cast<std::uint8_t>(v >> 8));
        d.push_back(static_cast<std::uint8_t>(v));
    }
    d.push_back(0xFF);
    return d;
}

std::int16_t waveTableAWord(int k)
{
    // Dividing by tanh(2) stretches the curve so that both ends reach full scale: k 0 gives
    // -32767, 32 gives 0 and 64 gives 32767.
    return static_cast<std::int16_t>(std::lround(32767.0 * std::tanh((k - 32) / 16.0) / std::tanh(2.0)));
}

// The cap acts on the last of the 65 entries: 64 * 512 is 32768, which would become -32768 in 16
// bits.
std::int16_t waveTableBWord(int k) { return static_cast<std::int16_t>(std::min(32767, k * 512)); }

void addEffectTables(FirmwareBuilder& b)
{
    // Row 0 of the effect rows shares its bytes with the multisample-list words of waves 123..127.
    b.allowOverlap(address(kSharedEffectRowOffset), kSharedEffectRowLength);
    for (int type = 0; type < 13; ++type)
        b.putByte(address(kEffectProgramByteOffset + 16u * static_cast<std::uint32_t>(type)),
                  kEffectProgramBytes[static_cast<std::size_t>(type)], "effect program byte " + std::to_string(type));

    // Definitions, program byte 0's first (where the bootstrap puts its empty one).
    std::vector<std::uint8_t> definitions;
    std::vector<std::uint8_t> pointers;
    for (int pb = 0; pb <= 10; ++pb)
    {
        const auto d = encodeEffectDefinition(pb);
        // The size before appending is where this definition starts, so the pointer must be taken
        // first. Program byte 1 gets kEffectDefinitionsOffset + 72.
        putLongAt(pointers, address(kEffectDefinitionsOffset + static_cast<std::uint32_t>(definitions.size())));
        definitions.insert(definitions.end(), d.begin(), d.end());
    }
    b.putBytesAtOffset(kEffectPointerTableOffset, pointers, "effect definition pointers");
    b.putBytesAtOffset(kEffectDefinitionsOffset, definitions, "effect definitions");

    for (int s = 0; s < 5; ++s)
        b.putBytesAtOffset(kEffectIndexTablesOffset + 32u * static_cast<std::uint32_t>(s), effectIndexTable(s),
                           "effect index table " + std::to_string(s));

    std::vector<std::uint8_t> level, pan;
    for (int i = 0; i < 128; ++i)
    {
        // The bootstrap in EngineTables.cpp fills its level and pan tables with the same two
        // functions, so a change to them reaches both.
        putWordAt(level, static_cast<std::uint16_t>(effectLevelWord(i)));
        putWordAt(pan, static_cast<std::uint16_t>(effectPanWord(i)));
    }
    b.putBytesAtOffset(kEffectLevelTableOffset, level, "effect level table");
    b.putBytesAtOffset(kEffectPanTableOffset, pan, "effect pan table");

    std::vector<std::uint8_t> handlers;
    for (std::uint16_t h : kModH1)
        putWordAt(handlers, h);
    for (std::uint16_t h : kModH2)
        putWordAt(handlers, h);
    b.putBytesAtOffset(kModHandlerTablesOffset, handlers, "modulation handler tables");

    // A descriptor begins with the addresses of the two handler tables. The second lies 32 bytes
    // on because the first holds 16 words.
    const auto tables = [&](std::vector<std::uint8_t>& v) {
        putLongAt(v, address(kModHandlerTablesOffset));
        putLongAt(v, address(kModHandlerTablesOffset + 32));
    };
    for (const Descriptor& d : kDescriptors)
    {
        std::vector<std::uint8_t> v;
        tables(v);
        v.push_back(0);
        v.push_back(d.rate);
        // A second destination is marked by 1 in the high byte: 142 becomes 0x18E, while none
        // stays a zero word.
        putWordAt(v, d.second == 0 ? 0u : 0x100u | d.second);
        putWordAt(v, d.multiplier);
        // Read as a {index, multiplier} list by the 0xBA9A recomputation: the zero word at + 16
        // ends it.
        v.resize(20, 0);
        b.putBytesAtOffset(d.offset, v, "modulation descriptor");
    }
    {
        std::vector<std::uint8_t> v;
        tables(v);
        for (const auto& [index, multiplier] : kType4List)
        {
            putWordAt(v, index);
            putWordAt(v, multiplier);
        }
        // A zero index word ends the list after its eight pairs.
        putWordAt(v, 0);
        b.putBytesAtOffset(kType4Descriptor, v, "modulation descriptor of type 4 and its rate list");
    }

    std::vector<std::uint8_t> sources;
    for (std::uint16_t w : kModSources)
        putWordAt(sources, w);
    b.putBytesAtOffset(kModSourceOffset, sources, "modulation source words");

    std::vector<std::uint8_t> wa, wb;
    for (int k = 0; k < 65; ++k)
    {
        putWordAt(wa, static_cast<std::uint16_t>(waveTableAWord(k)));
        putWordAt(wb, static_cast<std::uint16_t>(waveTableBWord(k)));
    }
    b.putBytesAtOffset(kWaveTableAOffset, wa, "effect wave table A");
    b.putBytesAtOffset(kWaveTableBOffset, wb, "effect wave table B");
}

} // namespace vek::testrom

/*
 * Builds the voice-engine part of the synthetic firmware image, with its wave descriptors and
 * multisample lists, plus a minimal effect set. addEngineTables runs addVoiceTables and then
 * addEffectBootstrap, which expand the per-entry functions into big-endian bytes and write them
 * through the FirmwareBuilder. The lists from canonicalMultisampleLists are the single source of
 * descriptor order: descriptorIndex, descriptorCount and the descriptor bytes all walk them, so
 * adding or moving a list shifts the offsets together.
 */
#include "testrom/EngineTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "testrom/WaveRom.h"

namespace vek::testrom {
namespace {

constexpr std::uint32_t address(std::uint32_t offset) { return kFirmwareBase + offset; }

void appendWord(std::vector<std::uint8_t>& out, std::uint16_t w)
{
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
}

// Calls value(i) for 0..count - 1 and keeps the low 16 bits, so a negative result is stored as
// two's complement.
template <typename F>
std::vector<std::uint8_t> words(int count, F value)
{
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(2 * count));
    for (int i = 0; i < count; ++i)
        appendWord(out, static_cast<std::uint16_t>(value(i)));
    return out;
}

template <typename F>
std::vector<std::uint8_t> bytes(int count, F value)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value(i));
    return out;
}

// The multisample-list words of waves 123..127 share their bytes with the first effect row
// (page byte and program byte of effect type 0, then its first defaults): the row's 12 bytes
// may be written over them, as one write or byte by byte.
void declareWaveListEffectOverlap(FirmwareBuilder& b)
{
    b.allowOverlap(address(kSharedEffectRowOffset), kSharedEffectRowLength);
}

std::vector<MultisampleList> buildLists()
{
    const auto loop = [](const SampleSpan& s, std::uint32_t loopEnd, std::uint8_t flag = kFlagLoop) {
        return makeDescriptor(s.begin, s.begin, loopEnd, 0x7F, flag);
    };
    // Loops end a whole number of periods after their start, inside the span, so that the loop
    // (which plays loopStart + 1 .. end) is seamless and the interpolation's next sample is the
    // waveform's own.
    const WaveDescriptor dc = loop(kDcSpan, kDcSpan.begin + 0xF00);
    const WaveDescriptor square64 = loop(kSquare64Span, kSquare64Span.begin + 15 * kSquare64Period);
    const std::uint32_t rampLast = kRampSpan.end - 1;
    WaveDescriptor wrap = loop(kWrapRampSpan, 0xFFFFF);
    wrap.end |= 0x100; // half a sample past the last one: a half step reads sample 0 as the next sample
    // The low byte of loopStart holds the flag index, so the flag set by loop() is cleared before
    // the new one goes in. The sample number, from bit 9 up, stays.
    WaveDescriptor scan = square64;
    scan.loopStart = (scan.loopStart & ~0xFFu) | kFlagScanLoop;
    // The top key in the low byte of start changes from 0x7F to kSplitTopKey. The DC descriptor
    // that follows in the split list keeps 0x7F and so covers the keys above.
    WaveDescriptor split = square64;
    split.start = (split.start & ~0xFFu) | kSplitTopKey;
    // Filed under wave -1, which no wave number from 0 to 127 matches, so the list table does not
    // point to it; gapDescriptorIndex finds it.
    WaveDescriptor gap = dc;
    gap.start = kGapMarker;

    return {
        {kWaveSilence, {loop(kSilenceSpan, kSilenceSpan.begin + 0x3C0)}},
        {kWaveDc, {dc}},
        {kWaveSquare64, {square64}},
        {kWaveRampLoop, {loop(kRampSpan, rampLast)}},
        {kWaveOneShot,
         {makeDescriptor(kOneShotSpan.begin, kOneShotSpan.begin, kOneShotSpan.end - 1, 0x7F, kFlagOneShot)}},
        {kWaveSine, {loop(kSineSpan, kSineSpan.begin + 15 * kSinePeriod)}},
        {kWaveSquare4, {loop(kSquare4Span, kSquare4Span.begin + 252 * kSquare4Period)}},
        {kWaveU26Dc, {loop(kU26DcSpan, kU26DcSpan.begin + 0xF00)}},
        {kWaveWrapRamp, {wrap}},
        {kWaveRampAlternate, {loop(kRampSpan, rampLast, kFlagAlternate)}},
        {kWaveRampBackward, {makeDescriptor(rampLast, kRampSpan.begin, rampLast, 0x7F, kFlagBackwardOneShot)}},
        {kWaveRampBackwardLoop, {makeDescriptor(rampLast, kRampSpan.begin, rampLast, 0x7F, kFlagBackwardLoop)}},
        {kWaveSplit, {split, dc}},
        {kWaveScanLoop, {scan}},
        {kWaveDcAligned, {dc}},
        {-1, {gap}},
    };
}

// Returns a pointer into the static vector, or null for a wave without a list. It must not be
// called while buildLists runs, as that would enter the vector's initialisation again.
const MultisampleList* listOf(int wave)
{
    for (const auto& l : canonicalMultisampleLists())
        if (l.wave == wave)
            return &l;
    return nullptr;
}

} // namespace

// Rounds 32768 / (i + 1) up, so an entry does not drop to 0: i 2 gives 32770 / 3 = 10923, where
// plain division gives 10922.
std::uint16_t rateTableWord(int i) { return static_cast<std::uint16_t>((32768 + i) / (i + 1)); }

// Fits 16 bits up to n 254 (65280); 255 would wrap to 0.
std::uint16_t lfoRateWord(int n) { return static_cast<std::uint16_t>(256 * (n + 1)); }

// The exact variant is flat, so the index has no influence; otherwise the 128 entries climb evenly
// from 0 to 254.
std::uint8_t panTableByte(TableVariant variant, int i)
{
    return variant == TableVariant::exact ? 252 : static_cast<std::uint8_t>(2 * i);
}

std::uint8_t levelTableByte(TableVariant variant, int i)
{
    // Runs 1, 3, 5 and so on up to 255 at index 127, so none of the 128 entries is 0.
    return variant == TableVariant::exact ? 255 : static_cast<std::uint8_t>(std::min(255, 2 * i + 1));
}

// Four curves of 128 bytes fill the table. Curve 0 runs from 1 to 0x80, curve 1 from 0 to 127,
// curve 2 is constant, and curve 3 takes the default and is all zero.
std::uint8_t velocityCurveByte(int curve, int v)
{
    switch (curve)
    {
    case 0: return static_cast<std::uint8_t>(std::min(0x80, v + 1));
    case 1: return static_cast<std::uint8_t>(v);
    case 2: return 0x80;
    default: return 0;
    }
}

std::uint16_t cutoffTableWord(TableVariant variant, int x)
{
    return variant == TableVariant::exact ? 0x0FFF : static_cast<std::uint16_t>(2 * x);
}

std::uint16_t pitchTableWord(int k)
{
    // 256 stands for a ratio of 1, 768 steps make an octave and 64 a semitone: k 64 gives 271 and
    // k 768 gives 512.
    return static_cast<std::uint16_t>(std::lround(256.0 * std::exp2(static_cast<double>(k) / 768.0)));
}

std::uint16_t pitchModCurveWord(int d) { return static_cast<std::uint16_t>(64 * d); }

std::uint8_t sampleFlagByte(int b)
{
    // 0x08 is the loop bit that addVoiceTables tests for: indexes 1, 2 and 4 have it, index 3 does
    // not.
    static constexpr std::array<std::uint8_t, kSampleFlagEntries> flags{0x00, 0x08, 0x18, 0x40, 0x48, 0, 0, 0};
    return b >= 0 && b < kSampleFlagEntries ? flags[static_cast<std::size_t>(b)] : 0;
}

std::uint8_t lfoWaveByte(int wave, int ph)
{
    int v = 0;
    switch (wave)
    {
    // Peaks at 126 for phases 63 and 64, passes 0 at 127, reaches -128 at 191 and 192 and is back
    // at -2 for 255, so it fits a signed byte.
    case kLfoTriangle: v = ph < 64 ? 2 * ph : ph < 192 ? 254 - 2 * ph : 2 * ph - 512; break;
    case kLfoSquare: v = ph < 128 ? 127 : -127; break;
    case kLfoConstant: v = 0x40; break;
    case kLfoSawUp: v = ph - 128; break;
    case kLfoSawDown: v = 127 - ph; break;
    case kLfoSine: v = static_cast<int>(std::lround(127.0 * std::sin(2.0 * std::numbers::pi * ph / 256.0))); break;
    default: v = 0;
    }
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
}

// Multiplying before dividing keeps the precision, and the fraction is dropped: 64 gives 2097088 /
// 127 = 16512, and 127 gives exactly 0x7FFF.
std::int16_t effectLevelWord(int level) { return static_cast<std::int16_t>(level * 0x7FFF / 127); }

std::int16_t effectPanWord(int i)
{
    // A quarter sine, from 0 at i 0 to 32767 at 127. Entry 127 - i is the matching cosine, so the
    // squares of the two add up to full scale squared, apart from rounding.
    return static_cast<std::int16_t>(std::lround(32767.0 * std::sin(std::numbers::pi * i / 254.0)));
}

WaveDescriptor makeDescriptor(std::uint32_t startSample, std::uint32_t loopStartSample, std::uint32_t endSample,
                              std::uint8_t topKey, std::uint8_t flagIndex, std::int16_t rootOffset)
{
    // Sample numbers start at bit 9, which leaves the low bits for the key, the flag index or a
    // fraction of a sample. Sample 0x100 with top key 0x7F becomes 0x20000 | 0x7F = 0x2007F.
    return {rootOffset, (startSample << 9) | topKey, (loopStartSample << 9) | flagIndex, endSample << 9};
}

// Big-endian throughout: the root word at byte 0, then start, loopStart and end at bytes 2, 6 and
// 10.
std::array<std::uint8_t, 14> encodeDescriptor(const WaveDescriptor& d)
{
    std::array<std::uint8_t, 14> out{};
    const auto root = static_cast<std::uint16_t>(d.rootOffset);
    out[0] = static_cast<std::uint8_t>(root >> 8);
    out[1] = static_cast<std::uint8_t>(root);
    const std::uint32_t longs[3] = {d.start, d.loopStart, d.end};
    for (int l = 0; l < 3; ++l)
        for (int k = 0; k < 4; ++k)
            out[static_cast<std::size_t>(2 + 4 * l + k)] = static_cast<std::uint8_t>(longs[l] >> (24 - 8 * k));
    return out;
}

const std::vector<MultisampleList>& canonicalMultisampleLists()
{
    static const std::vector<MultisampleList> lists = buildLists();
    return lists;
}

// Adds up the descriptors of the lists before the wanted one. The split list holds two, at 12 and
// 13, so the scanning loop after it is 14. A wave without a list gets the silence list; a j
// outside the list throws.
int descriptorIndex(int wave, int j)
{
    const MultisampleList* wanted = listOf(wave);
    if (wanted == nullptr)
        wanted = listOf(kWaveSilence);
    int index = 0;
    for (const auto& l : canonicalMultisampleLists())
    {
        if (&l == wanted)
        {
            if (j < 0 || j >= static_cast<int>(l.descriptors.size()))
                throw std::out_of_range("descriptorIndex: the list has no descriptor " + std::to_string(j));
            return index + j;
        }
        index += static_cast<int>(l.descriptors.size());
    }
    throw std::logic_error("descriptorIndex: wave 0 has no list");
}

std::uint32_t descriptorOffset(int wave, int j)
{
    // 14 is the size encodeDescriptor produces, so index 13 lies 182 bytes after the base.
    return kDescriptorBaseOffset + 14u * static_cast<std::uint32_t>(descriptorIndex(wave, j));
}

int gapDescriptorIndex() { return descriptorIndex(-1, 0); }

int descriptorCount()
{
    int n = 0;
    for (const auto& l : canonicalMultisampleLists())
        n += static_cast<int>(l.descriptors.size());
    return n;
}

void addVoiceTables(FirmwareBuilder& b, TableVariant variant)
{
    b.putBytesAtOffset(kRateTableOffset, words(kRateTableEntries, rateTableWord), "envelope rate table");
    b.putBytesAtOffset(kLfoRateTableOffset, words(kLfoRateTableEntries, lfoRateWord), "LFO rate table");
    b.putBytesAtOffset(kPanTableOffset, bytes(128, [&](int i) { return panTableByte(variant, i); }), "pan table");
    b.putBytesAtOffset(kLevelTableOffset, bytes(128, [&](int i) { return levelTableByte(variant, i); }), "level table");
    // Position 300 is curve 2, velocity 44. The LFO waves below are split the same way, by 256.
    b.putBytesAtOffset(kVelocityCurveOffset, bytes(512, [](int i) { return velocityCurveByte(i / 128, i % 128); }),
                       "velocity curves");
    b.putBytesAtOffset(kCutoffTableOffset,
                       words(kCutoffTableEntries, [&](int x) { return cutoffTableWord(variant, x); }), "cutoff table");
    b.putBytesAtOffset(kPitchTableOffset, words(kPitchTableEntries, pitchTableWord), "pitch table");
    b.putBytesAtOffset(kPitchModCurveOffset, words(kPitchModCurveEntries, pitchModCurveWord), "pitch-mod depth curve");
    b.putBytesAtOffset(kSampleFlagOffset, bytes(kSampleFlagEntries, sampleFlagByte), "sample flags");
    b.putBytesAtOffset(kLfoWaveOffset, bytes(256 * kLfoWaveCount, [](int i) { return lfoWaveByte(i / 256, i % 256); }),
                       "LFO waves");

    // The scanning-loop flag byte is an LFO wave byte; write it as the flag it also is.
    const std::uint32_t scanFlag = kSampleFlagOffset + kFlagScanLoop;
    // kFlagScanLoop indexes past the sample flags into the LFO waves. The byte comes from the
    // triangle's own formula, so the wave keeps its shape. Without bit 0x08 the scanning
    // descriptor would lose its loop, so the build stops instead.
    const std::uint8_t scanFlagByte = lfoWaveByte(kLfoTriangle, static_cast<int>(scanFlag - kLfoWaveOffset));
    if ((scanFlagByte & 0x08) == 0)
        throw std::logic_error("addVoiceTables: the scanning-loop flag byte lost its loop bit");
    b.allowOverlap(address(scanFlag), 1);
    b.putByte(address(scanFlag), scanFlagByte, "scanning-loop flag byte");

    b.putBytesAtOffset(kVoiceUpdateTableOffset, kVoiceUpdateCounts, "voice updates per tick phase");
    b.putBytesAtOffset(kInterpolationTableOffset, kInterpolationCounts, "interpolations per tick phase");

    std::vector<std::uint8_t> descriptors;
    // The same walk as in descriptorIndex, so descriptor n lands at 14 * n, where the list words
    // below expect it.
    for (const auto& l : canonicalMultisampleLists())
        for (const auto& d : l.descriptors)
        {
            const auto e = encodeDescriptor(d);
            descriptors.insert(descriptors.end(), e.begin(), e.end());
        }
    b.putBytesAtOffset(kDescriptorBaseOffset, descriptors, "wave descriptors");

    const auto listWord = [](int wave) {
        return static_cast<std::uint16_t>(descriptorOffset(wave) - kDescriptorBaseOffset);
    };
    // Split at 123 because the last five words share bytes with the effect row: the overlap is
    // declared first, then they are written one by one. A wave without a list of its own gets the
    // silence descriptor's offset.
    b.putBytesAtOffset(kWaveListTableOffset, words(123, listWord), "multisample-list offsets 0..122");
    declareWaveListEffectOverlap(b);
    for (int w = 123; w < 128; ++w)
        b.putWord(address(kWaveListTableOffset + 2u * static_cast<std::uint32_t>(w)), listWord(w),
                  "multisample-list offset " + std::to_string(w));
}

void addEffectBootstrap(FirmwareBuilder& b)
{
    // Declared here as well as in addVoiceTables, so neither function relies on the other having
    // run.
    declareWaveListEffectOverlap(b);
    b.putByte(address(kEffectProgramByteOffset), 0, "effect program byte of type 0");
    // Type 0 with program byte 0 is the one effect set up here, so one pointer and one definition
    // are enough.
    b.putLong(address(kEffectPointerTableOffset), address(kEffectDefinitionOffset), "effect definition pointer 0");
    std::array<std::uint8_t, 9> definition{};
    definition[8] = 0xFF; // no records
    b.putBytesAtOffset(kEffectDefinitionOffset, definition, "effect definition 0");
    b.putBytesAtOffset(kEffectLevelTableOffset, words(128, effectLevelWord), "effect level table");
    b.putBytesAtOffset(kEffectPanTableOffset, words(128, effectPanWord), "effect pan table");
}

void addEngineTables(FirmwareBuilder& b, TableVariant variant)
{
    addVoiceTables(b, variant);
    addEffectBootstrap(b);
}

} // namespace vek::testrom

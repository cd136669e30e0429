/*
 * Derives each byte of the wave images from its sample index alone. canonicalWaveByte finds the
 * span an index falls in and passes the offset from that span's start to a waveform helper. The
 * full-size image makers loop over it and canonicalWaveSample widens the same byte, so a test's
 * expected samples and the ROM contents cannot drift apart.
 */
#include "testrom/WaveRom.h"

#include <cmath>
#include <numbers>

namespace vek::testrom {
namespace {
bool in(const SampleSpan& s, std::uint32_t i) { return i >= s.begin && i < s.end; }
} // namespace

std::uint8_t squareByte(std::uint32_t i, std::uint32_t period, std::uint8_t high, std::uint8_t low)
{
    return (i % period) < period / 2 ? high : low;
}

std::uint8_t sineByte(std::uint32_t i, std::uint32_t period, int peak)
{
    // Reducing i modulo the period first makes each period repeat exactly the same bytes.
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i % period) / static_cast<double>(period);
    const long v = std::lround(peak * std::sin(phase));
    // Goes through int8_t to keep the two's complement bits: -96 is stored as 0xA0.
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
}

std::uint8_t rampByte(std::uint32_t i) { return static_cast<std::uint8_t>(0x80u + i); }

std::uint8_t canonicalWaveByte(std::uint32_t index)
{
    if (in(kDcSpan, index))
        return kDcByte;
    if (in(kSquare64Span, index))
        return squareByte(index - kSquare64Span.begin, kSquare64Period, 0x40, 0xC0);
    if (in(kRampSpan, index))
        return rampByte(index - kRampSpan.begin);
    if (in(kOneShotSpan, index))
        return index - kOneShotSpan.begin < kOneShotHighLength ? kDcByte : 0;
    if (in(kSineSpan, index))
        return sineByte(index - kSineSpan.begin, kSinePeriod, kSinePeak);
    if (in(kSquare4Span, index))
        return squareByte(index - kSquare4Span.begin, kSquare4Period, 0x40, 0xC0);
    if (in(kU26DcSpan, index))
        return kU26DcByte;
    // Offset 0 gives 4 and offset 15 gives 64, the byte 0x40.
    if (in(kWrapRampSpan, index))
        return static_cast<std::uint8_t>(4 * (index - kWrapRampSpan.begin + 1));
    return 0;
}

std::int16_t canonicalWaveSample(std::uint32_t index)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(canonicalWaveByte(index) << 8));
}

std::vector<std::uint8_t> makeWaveRomU25()
{
    std::vector<std::uint8_t> rom(kWaveRomSize);
    for (std::uint32_t i = 0; i < kWaveRomSize; ++i)
        rom[i] = canonicalWaveByte(i);
    return rom;
}

std::vector<std::uint8_t> makeWaveRomU26()
{
    std::vector<std::uint8_t> rom(kWaveRomSize);
    // i is an offset in this ROM; adding the base gives the wave-memory index.
    for (std::uint32_t i = 0; i < kWaveRomSize; ++i)
        rom[i] = canonicalWaveByte(kSecondWaveRomBase + i);
    return rom;
}

std::vector<std::uint8_t> makeShortWaveRomU25() { return std::vector<std::uint8_t>(kShortWaveRomSize, kDcByte); }

std::vector<std::uint8_t> makeShortWaveRomU26() { return {}; }

} // namespace vek::testrom

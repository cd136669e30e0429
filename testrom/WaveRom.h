#pragma once
// The project's own wave ROMs: two 512 KB images whose bytes become the wave memory's samples
// (byte << 8). The contents are simple, exactly predictable waveforms at fixed sample indices,
// so that engine tests can compute what a voice must play.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::testrom {

inline constexpr std::size_t kWaveRomSize = 0x80000;
inline constexpr std::uint32_t kSecondWaveRomBase = 0x80000; // wave-memory index of U26's byte 0

// A span of wave-memory sample indices, [begin, end).
struct SampleSpan
{
    std::uint32_t begin;
    std::uint32_t end;
    constexpr std::uint32_t size() const { return end - begin; }
};

// First wave ROM (U25): wave memory 0x00000..0x7FFFF.
inline constexpr SampleSpan kSilenceSpan{0x00000, 0x00400};  // zeros
inline constexpr SampleSpan kDcSpan{0x00400, 0x01400};       // byte 0x40 (sample 0x4000)
inline constexpr SampleSpan kSquare64Span{0x01400, 0x01800}; // period 64: 32 x 0x40, 32 x 0xC0
inline constexpr SampleSpan kRampSpan{0x01800, 0x01900};     // bytes 0x80, 0x81, .. 0x7F (-128..127)
inline constexpr SampleSpan kOneShotSpan{0x01900, 0x01D00};  // 256 x 0x40, then zeros
inline constexpr std::uint32_t kOneShotHighLength = 256;
inline constexpr SampleSpan kSineSpan{0x02000, 0x03000};    // period 256, peak 0x60
inline constexpr SampleSpan kSquare4Span{0x03000, 0x03400}; // period 4: 2 x 0x40, 2 x 0xC0

// Second wave ROM (U26): wave memory 0x80000..0xFFFFF.
inline constexpr SampleSpan kU26DcSpan{0x80000, 0x81000};     // byte 0xE0 (sample -0x2000)
inline constexpr SampleSpan kWrapRampSpan{0xFFFF0, 0x100000}; // bytes 4, 8, .. 64: the last sample is 0x4000

inline constexpr std::uint8_t kDcByte = 0x40;
inline constexpr std::uint8_t kU26DcByte = 0xE0;
inline constexpr std::uint32_t kSquare64Period = 64;
inline constexpr std::uint32_t kSquare4Period = 4;
inline constexpr std::uint32_t kSinePeriod = 256;
inline constexpr int kSinePeak = 0x60;

// The four bytes of each wave ROM that are forged to reach its check value (ROM offsets): clear
// of every waveform above, and not at the very end, where the wrap ramp lies.
inline constexpr std::size_t kWaveForgeOffset = 0x7FFE0;

// Simple waveforms at a sample index i, as signed bytes stored in a ROM byte.
std::uint8_t squareByte(std::uint32_t i, std::uint32_t period, std::uint8_t high, std::uint8_t low);
std::uint8_t sineByte(std::uint32_t i, std::uint32_t period, int peak);
std::uint8_t rampByte(std::uint32_t i); // 0x80 + i, wrapping every 256 samples

// The canonical ROM byte behind wave-memory sample `index` (0..0xFFFFF), and the sample itself.
std::uint8_t canonicalWaveByte(std::uint32_t index);
std::int16_t canonicalWaveSample(std::uint32_t index);

// The canonical images (not forged: the ROM set forges its copies).
std::vector<std::uint8_t> makeWaveRomU25();
std::vector<std::uint8_t> makeWaveRomU26();

// The short variant: a 1 KB first ROM of byte 0x40 (samples 0..0x3FF are 0x4000, the rest of the
// wave memory stays 0) and an empty second ROM.
inline constexpr std::size_t kShortWaveRomSize = 0x400;
std::vector<std::uint8_t> makeShortWaveRomU25();
std::vector<std::uint8_t> makeShortWaveRomU26();

} // namespace vek::testrom

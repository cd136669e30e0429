#pragma once
// The 128 KB firmware image and its reading rule: every byte is bounds-tested on its own and
// reads 0 outside the image; addresses are the 68000's (image offset = address - 0xC00000).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek {

using FirmwareImage = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kFirmwareBase = 0xC00000u;
inline constexpr std::size_t kFirmwareHalfSize = 0x10000;
inline constexpr std::size_t kFirmwareImageSize = 2 * kFirmwareHalfSize;

// Reads by image offset (unsigned 32-bit, so any wrap is harmless).
inline std::uint8_t byteAtOffset(const FirmwareImage& image, std::uint32_t offset) noexcept
{
    return offset < image.size() ? image[offset] : std::uint8_t{0};
}

inline std::uint16_t wordAtOffset(const FirmwareImage& image, std::uint32_t offset) noexcept
{
    return static_cast<std::uint16_t>((byteAtOffset(image, offset) << 8) | byteAtOffset(image, offset + 1u));
}

inline std::uint32_t longAtOffset(const FirmwareImage& image, std::uint32_t offset) noexcept
{
    return (std::uint32_t{byteAtOffset(image, offset)} << 24) | (std::uint32_t{byteAtOffset(image, offset + 1u)} << 16)
           | (std::uint32_t{byteAtOffset(image, offset + 2u)} << 8) | std::uint32_t{byteAtOffset(image, offset + 3u)};
}

// Reads by 68000 address.
inline std::uint8_t byteAt(const FirmwareImage& image, std::uint32_t address) noexcept
{
    return byteAtOffset(image, address - kFirmwareBase);
}

inline std::uint16_t wordAt(const FirmwareImage& image, std::uint32_t address) noexcept
{
    return static_cast<std::uint16_t>((byteAt(image, address) << 8) | byteAt(image, address + 1u));
}

inline std::uint32_t longAt(const FirmwareImage& image, std::uint32_t address) noexcept
{
    return (std::uint32_t{byteAt(image, address)} << 24) | (std::uint32_t{byteAt(image, address + 1u)} << 16)
           | (std::uint32_t{byteAt(image, address + 2u)} << 8) | std::uint32_t{byteAt(image, address + 3u)};
}

// Interleaves the two 64 KB halves: even bytes from the upper ROM, odd bytes from the lower.
FirmwareImage interleaveFirmware(const std::uint8_t* even, const std::uint8_t* odd, std::size_t halfSize);

} // namespace vek

#pragma once
// Recognition of a ROM image by its size and 32-bit check value, never by its name.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vek {

// The reflected CRC-32 register (polynomial 0xEDB88320, started at 0xFFFFFFFF) after the last
// byte, without the final inversion: the complement of the common CRC-32.
std::uint32_t romCheckValue(const std::uint8_t* data, std::size_t size) noexcept;

// Continues a check-value register over more bytes (start with 0xFFFFFFFF).
std::uint32_t romCheckUpdate(std::uint32_t reg, const std::uint8_t* data, std::size_t size) noexcept;

enum RomSlot : int
{
    slotFirmwareEven = 0,
    slotFirmwareOdd = 1,
    slotWaveU25 = 2,
    slotWaveU26 = 3
};
inline constexpr int kRomSlotCount = 4;

// The size an image must have to fill the slot.
inline constexpr std::array<std::size_t, kRomSlotCount> kRomSlotSizes{0x10000, 0x10000, 0x80000, 0x80000};

// The names under which the images are stored in the ROM folder, in slot order.
inline constexpr std::array<const char*, kRomSlotCount> kRomFileNames{"vek-102-upper.bin", "vek-102-lower.bin",
                                                                      "zif-u25.bin", "zif-u26.bin"};

} // namespace vek

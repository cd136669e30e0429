/*
 * Computes the check value a byte at a time through a table built at compile time; feeding data in
 * pieces gives the same register as one pass.
 */
#include "common/RomCheck.h"

namespace vek {
namespace {
struct CrcTable
{
    std::array<std::uint32_t, 256> entry{};
    constexpr CrcTable()
    {
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            // Runs index i through eight shifts, low bit first: entry[0] is 0 and entry[128] is
            // 0xEDB88320.
            std::uint32_t r = i;
            for (int k = 0; k < 8; ++k)
                r = (r >> 1) ^ ((r & 1u) ? 0xEDB88320u : 0u);
            entry[i] = r;
        }
    }
};
constexpr CrcTable kTable;
} // namespace

std::uint32_t romCheckUpdate(std::uint32_t reg, const std::uint8_t* data, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size; ++i)
        reg = (reg >> 8) ^ kTable.entry[(reg ^ data[i]) & 0xFFu];
    return reg;
}

std::uint32_t romCheckValue(const std::uint8_t* data, std::size_t size) noexcept
{
    // Empty input returns 0xFFFFFFFF without reading data.
    return romCheckUpdate(0xFFFFFFFFu, data, size);
}

} // namespace vek

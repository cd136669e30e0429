#include "testrom/Forge.h"

#include <array>
#include <stdexcept>

#include "common/RomCheck.h"

namespace vek::testrom {
namespace {
std::array<std::uint32_t, 256> crcTable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t r = i;
        for (int k = 0; k < 8; ++k)
            r = (r >> 1) ^ ((r & 1u) ? 0xEDB88320u : 0u);
        t[i] = r;
    }
    return t;
}
} // namespace

void forgeCheckValue(std::vector<std::uint8_t>& data, std::uint32_t target)
{
    if (data.size() < 4)
        throw std::invalid_argument("forgeCheckValue: fewer than four bytes");
    forgeCheckValueAt(data, data.size() - 4, target);
}

void forgeCheckValueAt(std::vector<std::uint8_t>& data, std::size_t offset, std::uint32_t target)
{
    if (offset > data.size() || data.size() - offset < 4)
        throw std::invalid_argument("forgeCheckValueAt: the four bytes lie outside the data");
    static const auto table = crcTable();
    const auto indexWithTopByte = [](std::uint32_t x) {
        for (std::size_t i = 0; i < 256; ++i)
            if ((table[i] >> 24) == (x >> 24))
                return i;
        return std::size_t{0}; // unreachable: the 256 top bytes are distinct
    };
    // One register step is r' = (r >> 8) ^ T[(r ^ b) & 0xFF]; the top byte of r' names the
    // table index, so a step can be undone. Undo the bytes after the patch to find the register
    // the patch must leave.
    std::uint32_t x = target;
    for (std::size_t k = data.size(); k > offset + 4; --k)
    {
        const auto i = indexWithTopByte(x);
        x = ((x ^ table[i]) << 8) | (static_cast<std::uint32_t>(i) ^ data[k - 1]);
    }
    // The top byte of every table entry is distinct, so walking back from that register fixes the
    // table index of each of the four steps; walking forward then picks the bytes that hit them.
    std::array<std::uint8_t, 4> index{};
    for (int k = 3; k >= 0; --k)
    {
        const auto found = indexWithTopByte(x);
        index[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(found);
        x = (x ^ table[found]) << 8;
    }
    std::uint32_t r = romCheckUpdate(0xFFFFFFFFu, data.data(), offset);
    for (std::size_t k = 0; k < 4; ++k)
    {
        const auto b = static_cast<std::uint8_t>((r ^ index[k]) & 0xFFu);
        data[offset + k] = b;
        r = (r >> 8) ^ table[index[k]];
    }
}

} // namespace vek::testrom

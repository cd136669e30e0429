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
    static const auto table = crcTable();
    // The top byte of every table entry is distinct, so walking back from the target fixes the
    // table index of each of the four steps; walking forward then picks the bytes that hit them.
    std::array<std::uint8_t, 4> index{};
    std::uint32_t x = target;
    for (int k = 3; k >= 0; --k)
    {
        int found = -1;
        for (int i = 0; i < 256; ++i)
            if ((table[static_cast<std::size_t>(i)] >> 24) == (x >> 24))
                found = i;
        index[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(found);
        x = (x ^ table[static_cast<std::size_t>(found)]) << 8;
    }
    std::uint32_t r = romCheckUpdate(0xFFFFFFFFu, data.data(), data.size() - 4);
    for (std::size_t k = 0; k < 4; ++k)
    {
        const auto b = static_cast<std::uint8_t>((r ^ index[k]) & 0xFFu);
        data[data.size() - 4 + k] = b;
        r = (r >> 8) ^ table[index[k]];
    }
}

} // namespace vek::testrom

#pragma once
// SysEx bytes written out by hand in tests: hex text, the instrument's frame around given nibbles,
// and a payload split into nibbles.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace vek::ui::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    std::string b;
    while (in >> b)
        out.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    return out;
}

// An instrument message: header, channel, type, the nibbles as given, F7.
inline Bytes frame(int channel, int type, const Bytes& nibbles, bool endF7 = true)
{
    Bytes m{0xF0, 0x0F, 0x06, 0x00, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(type)};
    m.reserve(m.size() + nibbles.size() + 1);
    m.insert(m.end(), nibbles.begin(), nibbles.end());
    if (endF7)
        m.push_back(0xF7);
    return m;
}

inline Bytes nibbles(const Bytes& payload)
{
    Bytes out;
    for (std::uint8_t b : payload)
    {
        out.push_back(static_cast<std::uint8_t>(b >> 4));
        out.push_back(static_cast<std::uint8_t>(b & 15));
    }
    return out;
}

} // namespace vek::ui::test

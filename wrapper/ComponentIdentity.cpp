/*
 * Splits an Audio Unit identifier into its type, subtype and manufacturer codes, refusing input of
 * another shape, and joins an identity back into text for messages.
 */
#include "wrapper/ComponentIdentity.h"

namespace nuvw {

namespace {

bool isCode(const std::string& s)
{
    if (s.size() != 4)
        return false;
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second.
    for (char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

} // namespace

std::optional<ComponentIdentity> parseAudioUnitIdentifier(const std::string& identifier)
{
    auto start = identifier.rfind('/');
    if (start == std::string::npos)
        start = identifier.rfind(':');
    const std::string codes = start == std::string::npos ? identifier : identifier.substr(start + 1);

    const auto comma1 = codes.find(',');
    if (comma1 == std::string::npos)
        return std::nullopt;
    const auto comma2 = codes.find(',', comma1 + 1);
    // A third comma is refused here, so "aumu,VekP,Kzor,x" has no identity.
    if (comma2 == std::string::npos || codes.find(',', comma2 + 1) != std::string::npos)
        return std::nullopt;

    ComponentIdentity id{codes.substr(0, comma1), codes.substr(comma1 + 1, comma2 - comma1 - 1),
                         codes.substr(comma2 + 1)};
    if (!isCode(id.type) || !isCode(id.subtype) || !isCode(id.manufacturer))
        return std::nullopt;
    return id;
}

std::string describe(const ComponentIdentity& id) { return id.type + "/" + id.subtype + "/" + id.manufacturer; }

} // namespace nuvw

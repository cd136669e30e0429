#pragma once
#include <optional>
#include <string>

namespace nuvw {

// An Audio-Unit-style component identity: three four-character codes.
struct ComponentIdentity
{
    std::string type, subtype, manufacturer;
    bool operator==(const ComponentIdentity&) const = default;
};

// Reads JUCE's Audio Unit identifier form ("AudioUnit:Synths/aumu,VekP,Kzor"): the text after the
// last '/' (or after the last ':' when there is no '/') must be three comma-separated codes of
// exactly four printable ASCII characters. Anything else has no identity.
std::optional<ComponentIdentity> parseAudioUnitIdentifier(const std::string& identifier);

// "type/subtype/manufacturer", for messages.
std::string describe(const ComponentIdentity&);

// The instrument the wrapper hosts.
inline const ComponentIdentity instrumentIdentity{"aumu", "VekP", "Kzor"};
inline constexpr const char* instrumentIdentifier = "AudioUnit:Synths/aumu,VekP,Kzor";
inline constexpr const char* instrumentFormatName = "AudioUnit";

} // namespace nuvw

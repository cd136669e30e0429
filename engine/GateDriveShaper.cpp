// Effect algorithms 10: gate, drive and waveshaper. Until the network is in place each plays the output stage's
// dry path.
#include "engine/EffectAlgorithms.h"

namespace vek {

void runAlgorithm10(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

} // namespace vek

// Effect algorithms 2 and 3: the two reverbs. Until the network is in place each plays the output stage's
// dry path.
#include "engine/EffectAlgorithms.h"

namespace vek {

void runAlgorithm2(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

void runAlgorithm3(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

} // namespace vek

// Effect algorithms 4 7: the ensemble and the cross-coupled phaser. Until the network is in place each plays the output stage's
// dry path.
#include "engine/EffectAlgorithms.h"

namespace vek {

void runAlgorithm4(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

void runAlgorithm7(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

} // namespace vek

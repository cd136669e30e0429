// Effect algorithms 1 5 6 8 9: the shared reverb network and the algorithms built on it. Until the network is in place each plays the output stage's
// dry path.
#include "engine/EffectAlgorithms.h"

namespace vek {

void runAlgorithm1(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

void runAlgorithm5(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

void runAlgorithm6(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

void runAlgorithm8(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

void runAlgorithm9(EffectAlgorithmState& st, const std::int16_t in[8], std::int16_t out[2]) noexcept
{
    runDryPath(st, in, out);
}

} // namespace vek

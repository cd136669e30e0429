#include "engine/Effects.h"

#include <algorithm>

#include "engine/SynthEngine.h"

namespace vek {

EffectsHolder::EffectsHolder(const FirmwareImage* img, int type, std::span<const std::uint8_t, kEffectParamCount> params)
    : image(img)
{
    currentType = type;
    std::copy(params.begin(), params.end(), currentParams.begin());
    currentLevel = targetLevel = 127;
    programByte = byteAt(*image, kEffectProgramTable + 16u * static_cast<std::uint32_t>(type));
}

void advanceEffectEvents(EffectsHolder&) {}

void runEffect(EffectsHolder&, const std::int16_t in[8], std::int16_t out[2])
{
    out[0] = in[0];
    out[1] = in[1];
}

void levelStep(EffectsHolder&) {}

void modulationTick(SynthEngine& engine) { engine.effectCapture.trigger = engine.voices->effectsFlag; }

void changeEffect(SynthEngine& engine, int type, std::span<const std::uint8_t, kEffectParamCount> params)
{
    if (type < 0 || type > 12)
        return;
    engine.lastEffectType = static_cast<std::uint8_t>(type);
    std::copy(params.begin(), params.end(), engine.lastEffectParams.begin());
    EffectsHolder& fx = *engine.effects;
    fx.currentType = type;
    std::copy(params.begin(), params.end(), fx.currentParams.begin());
    fx.programByte = byteAt(*fx.image, kEffectProgramTable + 16u * static_cast<std::uint32_t>(type));
}

} // namespace vek

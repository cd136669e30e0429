/*
 * Renders internal samples one by one, from the oscillators through the bus mix to the effects,
 * and runs the control tick whenever the tick schedule falls due. The renderer works on a bank of
 * its own while a tick works on the engine's oscillator records, so the two are exchanged around
 * each tick. A tick updates voices along a ring, mixes those updates with gain and filter
 * interpolation, and paces the effect level and modulation by its count.
 */
#include "engine/ControlTick.h"

#include <algorithm>

#include "engine/Effects.h"
#include "engine/Render.h"
#include "engine/SynthEngine.h"
#include "engine/VoiceHooks.h"
#include "engine/VoiceManager.h"
#include "engine/VoiceMath.h"

namespace vek {

void interpolateVoiceOutputs(VoiceManager& vm)
{
    --vm.interpolationCounter;
    const bool filters = vm.interpolationCounter <= 0;
    if (filters)
        vm.interpolationCounter = 4;
    for (int i = 0; i < kVoiceCount; ++i)
    {
        Voice& v = vm.voiceRecords[static_cast<std::size_t>(i)];
        if (v.state == voiceFree)
            continue;
        const int o = std::clamp(v.oscillator, 0, kOscillatorCount - 1);
        const std::uint32_t right = std::uint32_t{v.gainRightAcc} + v.gainRightStep;
        // The overflow of the right gain is carried into the left one while the voice has a zone:
        // 0xFFF0 + 0x0020 leaves 0x0010 on the right and adds 1 to the left.
        const std::uint32_t carry = (v.zone != nullptr && right > 0xFFFFu) ? 1u : 0u;
        v.gainRightAcc = static_cast<std::uint16_t>(right);
        v.gainLeftAcc = static_cast<std::uint16_t>(v.gainLeftAcc + v.gainLeftStep + carry);
        vm.oscillators.setOutputs(o, static_cast<std::uint8_t>(v.gainLeftAcc >> 8),
                                  static_cast<std::uint8_t>(v.gainRightAcc >> 8));
        if (filters)
        {
            v.filterAAcc = static_cast<std::uint16_t>(v.filterAAcc + v.filterAStep);
            v.filterBAcc = static_cast<std::uint16_t>(v.filterBAcc + v.filterBStep);
            vm.oscillators.setCutoffs(o, static_cast<std::uint16_t>(v.filterAAcc >> 4),
                                      static_cast<std::uint16_t>(v.filterBAcc >> 4));
        }
    }
}

namespace {

void ringStep(VoiceManager& vm)
{
    const int voice = std::clamp(vm.ringPosition, 0, kVoiceCount - 1);
    // The position moves on before the voice is looked at, so a free voice still uses up its step.
    vm.ringPosition = vm.ringNext[static_cast<std::size_t>(voice)];
    if (vm.voiceRecords[static_cast<std::size_t>(voice)].state != voiceFree)
        updateVoice(vm, voice);
}

} // namespace

void runControlTick(SynthEngine& engine)
{
    VoiceManager& vm = *engine.voices;
    const FirmwareImage& image = vm.firmware();
    const int phase = std::clamp(vm.tickPhase, 0, 11);
    const int n = voiceUpdatesForPhase(image, vm.voiceCount, phase);
    const int u = interpolationCallsForPhase(image, phase);

    // Cleared first, so that modulationTick at the end of a twelfth tick sees only a flag raised
    // within this same tick.
    vm.effectsFlag = 0;
    ringStep(vm);
    interpolateVoiceOutputs(vm);
    // One update and one interpolation have already run, so both loops start at 1; a count of 0
    // still gives one of each.
    for (int i = 1; i < n; ++i)
        ringStep(vm);
    for (int i = 1; i < u; ++i)
        interpolateVoiceOutputs(vm);

    vm.tickPhase = phase == 11 ? 0 : phase + 1;
    ++vm.clock;
    vm.startDueDelayedStarts();

    ++engine.tickCount;
    if (engine.tickCount % 4 == 0)
        levelStep(*engine.effects);
    if (engine.tickCount % 12 == 0)
        modulationTick(engine);
}

void renderInternalFramesWithBuses(SynthEngine& engine, float* left, float* right, std::int16_t* buses, int frames)
{
    // The batch copy of the oscillators lives on the stack (about 17 KB): nothing to allocate and
    // nothing shared between engines.
    OscillatorBank bank;
    const std::int16_t* wave = engine.waveMemory.data();
    const std::size_t waveLength = engine.waveMemory.size();
    // Anything may have changed the records since the last call; within it only the ticks do,
    // and the records note what they change.
    OscillatorRecords& records = engine.voices->oscillators;
    bank.load(records.data(), engine.activeOscillatorCount);
    records.clearChanges();
    constexpr float scale = 1.0f / 32768.0f;
    for (int n = 0; n < frames; ++n)
    {
        if (advanceTickSchedule(engine.tickCountdown, engine.tickRemainder))
        {
            // The tick must see the oscillators as the last sample left them, and the next sample
            // must use what the tick changed: hence store, tick, reload, in that order.
            bank.store(records.data());
            runControlTick(engine);
            bank.reload(records, engine.activeOscillatorCount);
        }
        std::int32_t acc[8] = {};
        bank.renderSample(wave, waveLength, acc);
        std::int16_t mix[8];
        finishBusMix(acc, mix);
        if (buses != nullptr)
            std::copy(mix, mix + 8, buses + 8 * n);
        advanceEffectEvents(*engine.effects);
        std::int16_t out[2];
        runEffect(*engine.effects, mix, out);
        left[n] = static_cast<float>(out[0]) * scale;
        right[n] = static_cast<float>(out[1]) * scale;
    }
    // Without this last store the samples rendered since the latest tick would be lost to the next
    // call's load.
    bank.store(records.data());
}

void renderInternalFrames(SynthEngine& engine, float* left, float* right, int frames)
{
    renderInternalFramesWithBuses(engine, left, right, nullptr, frames);
}

} // namespace vek

#include "processor/VEKAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "editor/VEKAudioProcessorEditor.h"
#include "processor/RomSet.h"
#include "ui/Ui.h"

namespace {
constexpr int kMinVoices = 1;
constexpr int kMaxVoices = 128;
constexpr int kHighestTrack = 16;
} // namespace

VEKAudioProcessor::VEKAudioProcessor() : VEKAudioProcessor(findRomFolder()) {}

VEKAudioProcessor::VEKAudioProcessor(const juce::File& romFolder, EngineThreadOptions options)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      romFolderPath(romFolder), engineClock(std::move(options.clock))
{
    keyQueue.reserve(64);
    keysInDelivery.reserve(64);
    if (!engineClock)
        engineClock = [] { return std::chrono::steady_clock::now(); };
    if (loadRoms(romFolder) && options.startThread)
        startEngineThread({});
}

VEKAudioProcessor::~VEKAudioProcessor()
{
    stopEngineThread();
    // The model and the engine read the firmware image through pointers: they go first,
    // whatever the order of the members.
    ui.reset();
    engine.reset();
}

void VEKAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    loadMeasurer.reset(newSampleRate, maximumExpectedSamplesPerBlock);
    resampling.prepare(newSampleRate);
}

void VEKAudioProcessor::renderAudio(float* left, float* right, int count)
{
    vek::EngineSeam* const e = engine.get();
    if (left == nullptr || e == nullptr)
        return;
    auto source = [e](float* l, float* r, int frames) { e->renderInternalFrames(l, r, frames); };
    resampling.render(left, right, count, source);
}

void VEKAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    std::optional<juce::AudioProcessLoadMeasurer::ScopedTimer> timer;
    if (n >= 1)
        timer.emplace(loadMeasurer, n);

    buffer.clear();

    // The ROM flag first: the engine pointer is only meaningful once it is set.
    if (!romsLoaded.load())
        return;
    vek::EngineSeam* const e = engine.get();
    if (e == nullptr)
        return;

    soundFifo.consumeAll([e](const vek::SoundUpdate* updates, int count) {
        for (int i = 0; i < count; ++i)
            if (updates[i].track >= 0 && updates[i].track <= kHighestTrack)
                e->installTrackSound(updates[i]);
    });
    globalsFifo.consumeNewest([e](const vek::GlobalsUpdate& g) { e->applyGlobals(g); });

    const int panic = panicCount.load();
    if (panic != lastPanicCount)
    {
        lastPanicCount = panic;
        e->releaseAllVoices();
    }

    const int wanted = voiceCount.load();
    if (wanted != e->voiceCount())
    {
        const int clamped = std::clamp(wanted, kMinVoices, kMaxVoices);
        if (clamped != e->voiceCount())
            e->setVoiceCount(clamped);
    }

    // A buffer without channels still takes the block's MIDI, but nothing is rendered.
    const int channels = buffer.getNumChannels();
    float* const left = channels >= 1 ? buffer.getWritePointer(0) : nullptr;
    float* const right = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    auto renderTo = [&](int from, int to) {
        if (left != nullptr && to > from)
            renderAudio(left + from, right != nullptr ? right + from : nullptr, to - from);
    };

    int done = 0;
    for (const auto event : midi)
    {
        // Positions past the block count as its end; the buffer is sorted, and a position is
        // never allowed to step back over what is already rendered.
        const int p = std::max(done, std::clamp(event.samplePosition, 0, n));
        renderTo(done, p);
        done = p;

        const std::uint8_t* const bytes = event.data;
        const int size = event.numBytes;
        if (bytes == nullptr || size < 1)
            continue;
        const std::uint8_t status = bytes[0];
        if (status >= 0x80 && status <= 0xEF)
        {
            const int length = (status >= 0xC0 && status <= 0xDF) ? 2 : 3;
            if (size >= length)
                e->handleMidiEvent(bytes, length);
        }
        // Whole or not at all: the engine thread never sees part of an event.
        midiByteFifo.tryPushAll(bytes, size);
    }
    renderTo(done, n);

    // The gain is 0..1; a stored value outside it (a damaged state record) must not turn the
    // output into infinities or NaNs, so it acts as the nearest end, and a NaN mutes.
    float g = gain.load();
    g = std::isfinite(g) ? std::clamp(g, 0.0f, 1.0f) : 0.0f;
    buffer.applyGain(g * g);
}

void VEKAudioProcessor::installEngineForTesting(std::unique_ptr<vek::EngineSeam> newEngine, bool markRomsLoaded)
{
    engine = std::move(newEngine);
    romsLoaded.store(markRomsLoaded);
}

vek::SynthEngine* VEKAudioProcessor::synthEngineForTesting() noexcept { return vek::synthEngineOf(engine.get()); }

juce::AudioProcessorEditor* VEKAudioProcessor::createEditor() { return new VEKAudioProcessorEditor(*this); }

bool VEKAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VEKAudioProcessor(); }

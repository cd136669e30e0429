#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "common/FirmwareImage.h"
#include "processor/EngineAdapter.h"
#include "processor/EngineSeam.h"
#include "processor/Fifos.h"
#include "processor/Resampler.h"

// The instrument's audio processor: owns the firmware image, the sound engine, the front-panel
// model, the engine thread, the queues and the resampler.
class VEKAudioProcessor : public juce::AudioProcessor
{
public:
    VEKAudioProcessor();
    // Loads the ROMs from the given folder instead of the user's ROM folder (tests, tools).
    explicit VEKAudioProcessor(const juce::File& romFolder);
    ~VEKAudioProcessor() override;

    const juce::String getName() const override { return "Nuv"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Loads the four images from the ROM folder; true when they were loaded and the engine and
    // the model installed.
    bool loadRoms(const juce::File& romFolder);

    // Writes `count` device-rate samples to left (and right when not null) from the engine
    // through the resampler; nothing while the resampler is not ready. Audio thread only.
    void renderAudio(float* left, float* right, int count);

    bool areRomsLoaded() const noexcept { return romsLoaded.load(); }
    const vek::FirmwareImage& firmwareImage() const noexcept { return image; }
    const vek::ResamplerState& resamplerState() const noexcept { return resampling; }
    double getLoadProportion() const { return loadMeasurer.getLoadAsProportion(); }

    // Puts an engine in place without ROM files (tests). With markRomsLoaded false the engine
    // exists but the processor still behaves as if no ROMs were loaded.
    void installEngineForTesting(std::unique_ptr<vek::EngineSeam> newEngine, bool markRomsLoaded = true);
    // The sound engine behind the seam, when it is one made by makeSynthEngine.
    vek::SynthEngine* synthEngineForTesting() noexcept;

private:
    // Declared first, destroyed last: the model and the engine point into `image`, so the
    // destructor releases them explicitly before the members go.
    vek::FirmwareImage image;
    std::unique_ptr<vek::EngineSeam> engine;
    // internalLeft/Right, the filter, history, readPosition, ratio, historyLength and
    // resamplerReady: audio thread only (and prepareToPlay).
    vek::ResamplerState resampling;

public:
    // Queues and values shared with the engine thread and the editor.
    vek::SoundFifo soundFifo;
    vek::GlobalsFifo globalsFifo;
    std::atomic<int> panicCount{0};

private:
    int lastPanicCount = 0;

public:
    vek::MidiByteFifo midiByteFifo;
    std::mutex engineMutex;
    std::thread engineThread;
    std::atomic<bool> engineRunning{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> romsLoaded{false};
    std::vector<std::uint8_t> pendingUiState;
    double sampleRate = 44100.0;
    std::atomic<float> gain{1.0f};
    std::atomic<int> voiceCount{32};
    std::atomic<int> editorWidth{0};
    std::atomic<int> editorHeight{0};
    juce::AudioProcessLoadMeasurer loadMeasurer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VEKAudioProcessor)
};

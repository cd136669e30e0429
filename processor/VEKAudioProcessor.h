#pragma once
#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "common/FirmwareImage.h"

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

    bool areRomsLoaded() const noexcept { return romsLoaded.load(); }
    const vek::FirmwareImage& firmwareImage() const noexcept { return image; }

private:
    vek::FirmwareImage image;
    std::atomic<bool> romsLoaded{false};
    double sampleRate = 44100.0;
    std::atomic<float> gain{1.0f};
    std::atomic<int> voiceCount{32};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VEKAudioProcessor)
};

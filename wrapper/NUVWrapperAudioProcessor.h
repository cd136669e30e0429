#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

// The VST3 plug-in's processor: it has no sound engine of its own. It creates the instrument,
// found by its identity, asynchronously on the message thread and from then on forwards audio,
// MIDI, program calls and state to it; until then it is silent, answers program questions with
// neutral values and keeps the host's state for later.
class NUVWrapperAudioProcessor : public juce::AudioProcessor
{
public:
    NUVWrapperAudioProcessor();
    ~NUVWrapperAudioProcessor() override;

    const juce::String getName() const override { return "Nuv (Wrapped)"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // 0 loading, 1 loaded, -1 failed; changes once.
    int getLoadState() const noexcept { return loadState.load(std::memory_order_acquire); }
    // The hosted instance; only meaningful once getLoadState() is 1.
    juce::AudioPluginInstance* getHostedInstance() const noexcept { return hostedInstance.get(); }

    // When loaded, gives the bytes to the hosted instance; otherwise keeps a copy for it.
    void setHostedOrPendingState(const void* data, std::size_t size);
    // Message thread: sets the editor's size, keeping its position (within the editor's limits).
    void applySavedEditorSize(juce::AudioProcessorEditor* editor, int width, int height);

    // The editor size to restore (-1 unset); written by the state and by the editor.
    int getSavedEditorWidth() const noexcept { return savedEditorWidth.load(); }
    int getSavedEditorHeight() const noexcept { return savedEditorHeight.load(); }
    void setSavedEditorSize(int width, int height) noexcept;

    // The state waiting for the hosted instance (tests).
    std::vector<uint8_t> pendingStateForTesting();

private:
    // The posted steps reach the processor through this; the destructor clears it under its
    // mutex, so a step that runs later does nothing.
    struct LifeToken
    {
        std::mutex mutex;
        NUVWrapperAudioProcessor* processor = nullptr;
    };

    void loadHostedPlugin();
    void onHostedInstanceCreated(std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error);
    // Under hostCalls: sizes the buffer used when the host's buffer has fewer channels than the
    // hosted instance uses.
    void prepareScratch();

    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<juce::AudioPluginInstance> hostedInstance;
    std::atomic<int> loadState{0};
    int currentProgram = 0;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::vector<uint8_t> pendingState;
    std::atomic<int> savedEditorWidth{-1};
    std::atomic<int> savedEditorHeight{-1};

    // Keeps the host's state, program and preparation calls from overlapping the creation
    // completion (hosts call them on threads of their own). The audio thread never takes it.
    // Recursive: the host may call back into the processor while the completion notifies it.
    std::recursive_mutex hostCalls;
    juce::AudioBuffer<float> scratch;
    int hostedChannels = 0;
    std::shared_ptr<LifeToken> lifeToken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NUVWrapperAudioProcessor)
};

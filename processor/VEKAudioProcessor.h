#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "common/FirmwareImage.h"
#include "processor/EngineAdapter.h"
#include "processor/EngineSeam.h"
#include "processor/Fifos.h"
#include "processor/MidiSplit.h"
#include "processor/Resampler.h"

namespace vek {
namespace ui {
class Ui;
}

using EngineClock = std::function<std::chrono::steady_clock::time_point()>;

struct EngineThreadOptions
{
    // Whether the constructor starts the engine thread once the ROMs are loaded. Without it,
    // tests drive the thread's body through runStartPhase and runPass.
    bool startThread = true;
    // The engine thread's time; the steady clock when empty.
    EngineClock clock;
};
} // namespace vek

namespace vek {
// The state record's magic, "2KEV", and the editor sizes a record may bring (the editor's own
// limits); a dimension of 0 means no saved size.
inline constexpr char kProcessorStateMagic[4] = {'2', 'K', 'E', 'V'};
inline constexpr int kEditorMinWidth = 512;
inline constexpr int kEditorMaxWidth = 4096;
inline constexpr int kEditorMinHeight = 48;
inline constexpr int kEditorMaxHeight = 384;
} // namespace vek

// A panel key from the message thread to the engine thread.
struct PendingKey
{
    std::int32_t key = 0;     // a vek::ui::Key code
    std::uint8_t pressed = 0; // 1 press, 0 release
};

// The instrument's audio processor: owns the firmware image, the sound engine, the front-panel
// model, the engine thread, the queues and the resampler.
class VEKAudioProcessor : public juce::AudioProcessor
{
public:
    using EngineClock = vek::EngineClock;
    using EngineThreadOptions = vek::EngineThreadOptions;

    VEKAudioProcessor();
    // Loads the ROMs from the given folder instead of the user's ROM folder (tests, tools).
    explicit VEKAudioProcessor(const juce::File& romFolder, EngineThreadOptions options = {});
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
    // The one program carries the product's name: hosts and validators refuse unnamed programs.
    const juce::String getProgramName(int) override { return getName(); }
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

    // Stops any running engine thread and starts a new one that restores the model from `chunk`.
    // Message thread, holding no lock. Returns false when no thread could be started (no model,
    // or the system refused a thread); the chunk is then kept as the pending state.
    bool startEngineThread(std::vector<std::uint8_t> chunk);
    // Asks the engine thread to stop and waits for it (at most one pass, or its start phase).
    void stopEngineThread();
    // Queues a panel key for the engine thread's next pass. Message thread.
    void postPanelKey(int key, bool pressed);
    // The chunk the last started engine thread restores from (message thread): until that
    // thread is running, the state the processor holds.
    const std::vector<std::uint8_t>& startedChunk() const noexcept { return startedUiState; }
    // A copy of the published panel snapshot, taken under the snapshot lock.
    vek::PanelSnapshot copySnapshot() const;

    // The engine thread's body in its two pieces, which tests call directly instead of running the
    // thread: the start phase (restore, power-on time, fresh publish) and one pass of the loop.
    // Each takes the engine mutex itself.
    void runStartPhase(const std::vector<std::uint8_t>& chunk);
    void runPass();

    bool areRomsLoaded() const noexcept { return romsLoaded.load(); }
    // The folder this processor loads its ROMs from, and where the ROM request stores them.
    const juce::File& romFolder() const noexcept { return romFolderPath; }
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

public:
    // The front-panel model; the engine thread's, or anyone's who holds engineMutex.
    std::unique_ptr<vek::ui::Ui> ui;

private:
    std::unique_ptr<vek::EngineSeam> engine;
    // internalLeft/Right, the filter, history, readPosition, ratio, historyLength and
    // resamplerReady: audio thread only (and prepareToPlay).
    vek::ResamplerState resampling;

public:
    // Queues and values shared with the engine thread and the editor.
    vek::SoundFifo soundFifo;
    // What publishTrackSounds last sent per track entry (index 0 unused). Engine thread.
    std::array<vek::SoundRecord, 17> lastSentSounds{};
    std::array<std::int32_t, 17> lastSentIds{};
    std::array<bool, 17> soundSent{};
    vek::GlobalsFifo globalsFifo;
    // What publishGlobals last sent. Engine thread.
    vek::GlobalsUpdate lastSentGlobals{};
    bool lastGlobalsValid = false;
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
    // Panel keys posted by the message thread, delivered by the engine thread.
    juce::SpinLock keyQueueLock;
    std::vector<PendingKey> keyQueue;
    // The published panel state: all zero (not valid) with the cursor hidden until the first
    // publish.
    mutable juce::SpinLock snapshotLock;
    vek::PanelSnapshot snapshot;
    // Publisher state of the snapshot. Engine thread.
    std::array<std::uint8_t, 64> lastGlyphs{};
    std::int32_t glyphChangeCount = 0;
    // MIDI bytes from midiByteFifo that do not form a whole message yet. Engine thread.
    vek::MidiSplitter midiParseBuffer;

private:
    // The three publishers: engine thread, engineMutex held.
    void publishPanelSnapshot();
    void publishTrackSounds();
    void publishGlobals();
    void engineThreadMain(const std::vector<std::uint8_t>& chunk) noexcept;

    // The chunk the current (or last) engine thread started from; written only while no engine
    // thread exists, read by the thread's start phase.
    std::vector<std::uint8_t> startedUiState;
    juce::File romFolderPath;
    // Keys taken from keyQueue for delivery, so the spin lock is never held while the model
    // works (room for 64 reserved, like keyQueue). Engine thread.
    std::vector<PendingKey> keysInDelivery;
    EngineClock engineClock;
    // The loop's time accounting: the start of the passes and the milliseconds given to the model
    // since. Engine thread.
    std::chrono::steady_clock::time_point passClockStart{};
    std::int64_t accountedMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VEKAudioProcessor)
};

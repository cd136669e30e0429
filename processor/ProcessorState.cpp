// The processor's state record, "2KEV": gain, the front-panel model's chunk, voice count and editor
// size, little-endian. The record comes from hosts and settings files, so every field is bounded
// before it is used.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/Ui.h"
#include "ui/UiState.h"
#include "processor/VEKAudioProcessor.h"

namespace {
constexpr int kDefaultVoices = 32;
constexpr int kMinVoices = 1;
constexpr int kMaxVoices = 128;
constexpr int kStateConstant = 1;
constexpr juce::int64 kTailBytes = 12; // voices, width, height

// The knob's range; a value that cannot be a gain mutes, as the output stage would.
float boundedGain(float g) { return std::isfinite(g) ? std::clamp(g, 0.0f, 1.0f) : 0.0f; }

// 0 (no saved size) stays 0; anything else is kept within the editor's limits.
int boundedDimension(int value, int low, int high) { return value <= 0 ? 0 : std::clamp(value, low, high); }
} // namespace

void VEKAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    std::vector<std::uint8_t> chunk;
    if (engineRunning.load())
    {
        const std::lock_guard<std::mutex> lock(engineMutex);
        if (ui != nullptr)
            chunk = vek::ui::writeUiState(ui->memory);
    }
    else if (engineThread.joinable())
    {
        // An engine thread is still in its start phase (or ended early): the model does not hold
        // the state yet, the chunk that thread was started with does. Saving the pending chunk
        // here, empty once the ROMs are loaded, would lose the whole instrument memory.
        chunk = startedUiState;
    }
    else
    {
        // No engine thread: the chunk waiting for one (the ROMs are missing, or no thread could
        // be started).
        chunk = pendingUiState;
    }

    // The stream writes over the block from its start and trims it when it goes.
    juce::MemoryOutputStream out(destData, false);
    out.write(vek::kProcessorStateMagic, sizeof vek::kProcessorStateMagic);
    out.writeFloat(gain.load());
    out.writeInt(static_cast<int>(chunk.size()));
    if (!chunk.empty())
        out.write(chunk.data(), chunk.size());
    out.writeInt(voiceCount.load());
    out.writeInt(editorWidth.load());
    out.writeInt(editorHeight.load());
    out.writeInt(kStateConstant);
    out.flush();
}

void VEKAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < static_cast<int>(sizeof vek::kProcessorStateMagic))
        return;
    juce::MemoryInputStream in(data, static_cast<std::size_t>(sizeInBytes), false);

    char magic[sizeof vek::kProcessorStateMagic] = {};
    if (in.read(magic, sizeof magic) != static_cast<int>(sizeof magic)
        || std::memcmp(magic, vek::kProcessorStateMagic, sizeof magic) != 0)
        return;

    // Short reads give 0, so a record cut inside its gain mutes, as it always has.
    gain.store(boundedGain(in.readFloat()));
    const int n = in.readInt();
    if (n < 0 || static_cast<juce::int64>(n) > in.getNumBytesRemaining())
        return;

    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(n));
    if (n > 0 && in.read(chunk.data(), n) != n)
        return;

    if (in.getNumBytesRemaining() < kTailBytes)
    {
        voiceCount.store(kDefaultVoices);
        editorWidth.store(0);
        editorHeight.store(0);
    }
    else
    {
        voiceCount.store(std::clamp(in.readInt(), kMinVoices, kMaxVoices));
        editorWidth.store(boundedDimension(in.readInt(), vek::kEditorMinWidth, vek::kEditorMaxWidth));
        editorHeight.store(boundedDimension(in.readInt(), vek::kEditorMinHeight, vek::kEditorMaxHeight));
    }

    if (n == 0)
        return;
    if (romsLoaded.load())
        startEngineThread(std::move(chunk)); // keeps the chunk as pending when no thread starts
    else
        pendingUiState = std::move(chunk);
}

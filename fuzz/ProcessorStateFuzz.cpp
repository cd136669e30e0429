// The processor's state record from a host or a settings file, with the ROMs loaded: whatever the
// bytes, restoring them ends, every record saved afterwards has the record's layout with each
// field within its bounds, and a saved record restores to itself.
#include <chrono>
#include <cstdint>
#include <limits>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "fuzz/FuzzSupport.h"
#include "fuzz/JuceFuzzSupport.h"
#include "processor/VEKAudioProcessor.h"
#include "ui/Ui.h"
#include "ui/UiState.h"

namespace {

using vek::fuzz::require;

VEKAudioProcessor& processor()
{
    static const auto p = [] {
        auto made = std::make_unique<VEKAudioProcessor>(vek::fuzz::syntheticRomFolder(),
                                                        VEKAudioProcessor::EngineThreadOptions{.startThread = false});
        require(made->areRomsLoaded(), "the synthetic ROM set loads");
        return made;
    }();
    return *p;
}

// No engine thread, nothing pending, the model in its factory state and the values as a new
// processor has them, so that every input starts from the same place.
void resetProcessor(VEKAudioProcessor& p)
{
    p.stopEngineThread();
    p.engineRunning.store(false);
    p.pendingUiState.clear();
    vek::ui::loadUiState(*p.ui, {});
    p.gain.store(1.0f);
    p.voiceCount.store(32);
    p.editorWidth.store(0);
    p.editorHeight.store(0);
}

// Lets an engine thread started by the restore finish its start phase, then stops it, so the
// model holds the restored state and nothing changes it any more.
void settle(VEKAudioProcessor& p)
{
    if (!p.engineThread.joinable())
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!p.engineRunning.load())
    {
        require(std::chrono::steady_clock::now() < deadline, "the engine thread's start phase ends");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    p.stopEngineThread();
}

std::int32_t intAt(const juce::MemoryBlock& b, std::size_t offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, static_cast<const char*>(b.getData()) + offset, 4);
    return v;
}

void checkRecord(const juce::MemoryBlock& record)
{
    require(record.getSize() >= 28, "a record has its fixed fields");
    require(std::memcmp(record.getData(), "2KEV", 4) == 0, "a record starts with its magic");
    const std::int32_t n = intAt(record, 8);
    require(n >= 0 && static_cast<std::size_t>(n) + 28 == record.getSize(), "the chunk length fits the record");
    float gain = 0;
    std::memcpy(&gain, static_cast<const char*>(record.getData()) + 4, 4);
    require(gain >= 0.0f && gain <= 1.0f, "the gain is 0..1");
    const std::size_t tail = 12 + static_cast<std::size_t>(n);
    const std::int32_t voices = intAt(record, tail), width = intAt(record, tail + 4), height = intAt(record, tail + 8);
    require(voices >= 1 && voices <= 128, "the voice count is 1..128");
    require(width == 0 || (width >= vek::kEditorMinWidth && width <= vek::kEditorMaxWidth), "the width is bounded");
    require(height == 0 || (height >= vek::kEditorMinHeight && height <= vek::kEditorMaxHeight),
            "the height is bounded");
    require(intAt(record, tail + 12) == 1, "the record ends with its constant");
}

juce::MemoryBlock restoreAndSave(VEKAudioProcessor& p, const void* data, int size)
{
    p.setStateInformation(data, size);
    juce::MemoryBlock during;
    p.getStateInformation(during); // while the engine thread may still be starting
    checkRecord(during);
    settle(p);
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    checkRecord(saved);
    return saved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;
    auto& p = processor();
    resetProcessor(p);
    const juce::MemoryBlock saved = restoreAndSave(p, data, static_cast<int>(size));
    resetProcessor(p);
    const juce::MemoryBlock again = restoreAndSave(p, saved.getData(), static_cast<int>(saved.getSize()));
    require(again == saved, "a saved record restores to itself");
    return 0;
}

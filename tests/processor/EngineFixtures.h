#pragma once
// A processor on the synthetic ROM set whose engine thread is driven by the test: the start phase
// and each pass are called directly, on a clock the test moves.
#include <chrono>
#include <memory>
#include <vector>

#include "processor/VEKAudioProcessor.h"
#include "tests/processor/ProcessorFixtures.h"
#include "ui/Ui.h"

namespace vek::test {

class ManualEngine
{
public:
    using Ms = std::chrono::milliseconds;

    ManualEngine()
        : processor(
            std::make_unique<VEKAudioProcessor>(roms.folder(), EngineThreadOptions{false, [this] { return now; }}))
    {
        EXPECT_TRUE(processor->areRomsLoaded());
        EXPECT_NE(processor->ui, nullptr);
    }

    VEKAudioProcessor& p() { return *processor; }
    ui::Ui& ui() { return *processor->ui; }

    void start() { processor->runStartPhase({}); }
    void pass(std::chrono::microseconds step = {})
    {
        now += step;
        processor->runPass();
    }

    // What the audio thread would take from the queues.
    std::vector<SoundUpdate> takeSounds()
    {
        std::vector<SoundUpdate> out;
        processor->soundFifo.consumeAll([&](const SoundUpdate* u, int n) { out.insert(out.end(), u, u + n); });
        return out;
    }
    std::vector<GlobalsUpdate> takeGlobals()
    {
        std::vector<GlobalsUpdate> out;
        processor->globalsFifo.consumeAll([&](const GlobalsUpdate* g, int n) { out.insert(out.end(), g, g + n); });
        return out;
    }
    // The audio thread's side of the MIDI queue.
    void queueMidi(std::vector<std::uint8_t> bytes)
    {
        ASSERT_TRUE(processor->midiByteFifo.tryPushAll(bytes.data(), static_cast<int>(bytes.size())));
    }
    // Records every message the model's listeners are handed.
    std::vector<std::vector<std::uint8_t>>& listen()
    {
        ui().midiListeners.emplace_back(
            [this](ui::Ui&, const unsigned char* m, int n) { heard.emplace_back(m, m + n); });
        return heard;
    }

    std::chrono::steady_clock::time_point now{};
    std::vector<std::vector<std::uint8_t>> heard;

private:
    SyntheticRomFolder roms{SyntheticRomFolder::Canonical};
    std::unique_ptr<VEKAudioProcessor> processor;
};

} // namespace vek::test

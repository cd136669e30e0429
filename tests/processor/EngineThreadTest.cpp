/*
 * Exercises the processor's engine thread, which runs the synth's user-interface model. Most tests
 * use ManualEngine, where no pass happens until the test calls pass(), so keys, MIDI bytes and
 * clock steps queued beforehand take effect at a known moment. Each of these tests calls start()
 * first, then reads the effect from the model or from the sound and globals queues. The last two
 * tests build a real processor with live threads instead, so they wait with eventually() before
 * they read the snapshot.
 */
#include <gtest/gtest.h>

#include "tests/support/Eventually.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "processor/Published.h"
#include "tests/processor/EngineFixtures.h"

using vek::test::ManualEngine;
using namespace std::chrono_literals;
using vek::test::eventually;

// The passes are cumulative, so the rows cannot be reordered. After the 250 ms stall nothing is
// owed; 900 us then gives 0 but is remembered, and 1100 us more makes exactly 2 ms, hence 2. A
// pass that forgot the fraction would give 1 there. The steps of 100 ms and 101 ms lie on and just
// above the cap.
TEST(EngineThread, ModelTimeFollowsTheClockInWholeMillisecondsAtMost100PerPass)
{
    ManualEngine e;
    e.start();
    EXPECT_EQ(e.ui().msClock, 7000) << "seven seconds of power-on time";
    const struct
    {
        std::chrono::microseconds step;
        int advanced;
    } passes[] = {
        {250ms, 100}, // a stall: one advance of 100, the rest dropped
        {900us, 0},   // 250.9 ms: not yet a whole millisecond more
        {1100us, 2},  // 252 ms
        {2ms, 2},     {0ms, 0}, {100ms, 100}, {101ms, 100},
    };
    for (const auto& p : passes)
    {
        const auto before = e.ui().msClock;
        e.pass(p.step);
        EXPECT_EQ(e.ui().msClock - before, p.advanced) << p.step.count() << " us";
    }
}

TEST(EngineThread, KeysPostedBetweenPassesArriveInTheNextPassInOrder)
{
    using vek::ui::Key;
    ManualEngine e;
    e.start();
    ASSERT_EQ(e.ui().currentBaseMode, vek::ui::kSelectSoundMode);
    e.p().postPanelKey(static_cast<int>(Key::Sound), true);
    e.p().postPanelKey(static_cast<int>(Key::Sound), false);
    e.p().postPanelKey(static_cast<int>(Key::Edit), true);
    e.p().postPanelKey(static_cast<int>(Key::Edit), false);
    EXPECT_EQ(e.ui().currentBaseMode, vek::ui::kSelectSoundMode) << "nothing reaches the model before a pass";
    e.pass();
    // Out of order, the last press would be Sound's and a key would stay held.
    EXPECT_EQ(e.ui().currentBaseMode, vek::ui::kEditSoundMode);
    EXPECT_TRUE(e.ui().pressedKeys.empty());
    EXPECT_TRUE(e.p().keyQueue.empty());

    // A press with no release in the same pass must stay held across passes, until the release
    // posted below arrives.
    e.p().postPanelKey(static_cast<int>(Key::Up), true);
    e.pass();
    EXPECT_TRUE(e.ui().pressedKeys.contains(Key::Up));
    e.p().postPanelKey(static_cast<int>(Key::Up), false);
    e.p().postPanelKey(99, true); // not a key: ignored by the model
    e.pass();
    EXPECT_TRUE(e.ui().pressedKeys.empty());
}

// The bytes are cut in the middle of a SysEx on purpose. The first pass hands over the clock byte
// and the note-on and keeps F0 0F 06; the second supplies 00 02 F7, which completes the message.
TEST(EngineThread, MidiReachesEveryListenerWholeAndInOrder)
{
    ManualEngine e;
    e.start();
    auto& heard = e.listen();
    e.queueMidi({0xF8, 0x90, 0x3C, 0x64, 0xF0, 0x0F, 0x06});
    e.pass();
    EXPECT_EQ(heard, (std::vector<std::vector<std::uint8_t>>{{0xF8}, {0x90, 0x3C, 0x64}}));
    // The byte queue is empty even though the SysEx is unfinished, because its first part now
    // waits in the parse buffer and no longer takes up queue space.
    EXPECT_EQ(e.p().midiByteFifo.getNumReady(), 0) << "the bytes taken are released";
    e.queueMidi({0x00, 0x02, 0xF7, 0xC5, 0x10});
    e.pass();
    // The list keeps growing across passes, so the two new messages are at indices 2 and 3.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[2], (std::vector<std::uint8_t>{0xF0, 0x0F, 0x06, 0x00, 0x02, 0xF7}));
    EXPECT_EQ(heard[3], (std::vector<std::uint8_t>{0xC5, 0x10}));
}

TEST(EngineThread, ARestartDiscardsQueuedMidiAndRepublishesEverything)
{
    ManualEngine e;
    e.start();
    // Taking the first publication here empties both queues, so the counts after the restart
    // contain only what the new thread sent.
    EXPECT_EQ(e.takeSounds().size(), 16u);
    EXPECT_EQ(e.takeGlobals().size(), 1u);
    auto& heard = e.listen();

    // A partial SysEx held by the old thread, and bytes queued while the thread restarts.
    e.queueMidi({0xF0, 0x01});
    e.pass();
    // These bytes are complete and valid, but no pass runs before start(), so the restart has to
    // drop them.
    e.queueMidi({0x90, 0x3C, 0x64});
    e.start();
    e.pass();
    EXPECT_TRUE(heard.empty()) << "queued before the model was ready";
    EXPECT_EQ(e.p().midiParseBuffer.pending(), 0u);

    // Nothing changed, yet the new thread sends all 16 sounds and the settings once.
    const auto sounds = e.takeSounds();
    ASSERT_EQ(sounds.size(), 16u);
    for (int t = 1; t <= 16; ++t)
    {
        // Tracks are numbered from 1 and arrive in ascending order, so track t is at index t - 1.
        EXPECT_EQ(sounds[static_cast<std::size_t>(t - 1)].track, t);
        EXPECT_EQ(sounds[static_cast<std::size_t>(t - 1)].sound, vek::publishedTrackSound(e.ui().memory, t));
    }
    EXPECT_EQ(e.takeGlobals().size(), 1u);
    // A further pass without changes must publish nothing, which shows that the full set is sent
    // once per start.
    e.pass();
    EXPECT_TRUE(e.takeSounds().empty());
    EXPECT_TRUE(e.takeGlobals().empty());

    // Had F0 01 survived the restart, this 02 F7 would complete it and a message starting with F0
    // would be heard. The note-off behind it proves that the listener still receives, so the loop
    // below does not pass merely because the list is empty.
    e.queueMidi({0x02, 0xF7, 0x80, 0x3C, 0x00});
    e.pass();
    for (const auto& m : heard)
        EXPECT_NE(m.front(), 0xF0) << "the old thread's partial SysEx is gone";
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), (std::vector<std::uint8_t>{0x80, 0x3C, 0x00}));
}

TEST(EngineThread, EachPassCopiesThePanicCountAndDiscardsTheModelsMidiOutput)
{
    ManualEngine e;
    e.start();
    // A listener that answers every message, as the model's forwarding does.
    e.ui().midiListeners.emplace_back([](vek::ui::Ui& ui, const unsigned char* m, int n) {
        ui.midiOut.insert(ui.midiOut.end(), m, m + n);
        ui.panicCount += 1;
    });
    // One message per pass raises the model's count by one, so the processor's copy must equal i
    // after pass i. The output has to be empty every time, or the listener's echoes would pile up
    // from pass to pass.
    for (int i = 1; i <= 3; ++i)
    {
        e.queueMidi({0x91, 0x40, 0x40});
        e.pass();
        EXPECT_EQ(e.p().panicCount.load(), i);
        EXPECT_TRUE(e.ui().midiOut.empty());
    }
}

TEST(EngineThread, WithoutAModelNoThreadStartsAndTheChunkWaits)
{
    juce::TemporaryFile noRoms;
    // The temporary path is only a name with nothing behind it, so the processor finds no ROMs and
    // builds no model.
    VEKAudioProcessor p(noRoms.getFile());
    ASSERT_FALSE(p.areRomsLoaded());
    EXPECT_FALSE(p.startEngineThread({'V', 'E', 'K'}));
    EXPECT_FALSE(p.engineRunning.load());
    EXPECT_FALSE(p.engineThread.joinable());
    // The refused start still keeps its chunk, and the snapshot stays marked as not valid.
    EXPECT_EQ(p.pendingUiState, (std::vector<std::uint8_t>{'V', 'E', 'K'}));
    EXPECT_EQ(p.copySnapshot().valid, 0);
}

TEST(EngineThread, EndToEndAPanelKeyChangesThePublishedSnapshot)
{
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    VEKAudioProcessor p(roms.folder()); // starts the thread with an empty chunk
    ASSERT_TRUE(p.areRomsLoaded());
    // The constructor returns before the thread is necessarily ready, so wait here. The snapshot
    // is read right after the flag and must already be valid.
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));
    const vek::PanelSnapshot before = p.copySnapshot();
    EXPECT_EQ(before.valid, 1);
    EXPECT_EQ(before.leds[1], 1) << "SelectSound lights its LED";
    // No audio block is processed in this test, so nothing takes the sounds out of the queue.
    EXPECT_GE(p.soundFifo.getNumReady(), 16) << "all track sounds wait for the audio thread";

    p.postPanelKey(static_cast<int>(vek::ui::Key::Edit), true);
    p.postPanelKey(static_cast<int>(vek::ui::Key::Edit), false);
    ASSERT_TRUE(eventually([&] { return p.copySnapshot().leds[2] == 1; }));
    EXPECT_EQ(p.copySnapshot().leds[1], 0);
    {
        // The engine thread is live and works on the same model, so reading it directly needs the
        // mutex; the snapshot calls above do not take it here.
        const std::lock_guard<std::mutex> lock(p.engineMutex);
        EXPECT_EQ(p.ui->currentBaseMode, vek::ui::kEditSoundMode);
    }

    // A restart with a new chunk starts from the power-on state again.
    ASSERT_TRUE(p.startEngineThread({'V', 'E', 'K', 'U', 'I'}));
    EXPECT_EQ(p.startedChunk(), (std::vector<std::uint8_t>{'V', 'E', 'K', 'U', 'I'}));
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));
    EXPECT_EQ(p.copySnapshot().leds[1], 1);
    // The destructor stops and joins the running thread.
}

TEST(EngineThread, AudioKeysAndRestartsRunTogether)
{
    // The three threads at once: an audio loop feeding MIDI and taking the queues, the message
    // thread posting keys, reading the snapshot and restarting the engine thread.
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    VEKAudioProcessor p(roms.folder());
    p.prepareToPlay(44100.0, 256);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        std::vector<std::uint8_t> sysex{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
        // Runs at least 50 blocks even if the main thread finishes early, and then until done is
        // set.
        for (int b = 0; !done.load() || b < 50; ++b)
        {
            juce::MidiBuffer midi;
            const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(40 + b % 40), 90};
            // A note-on lacking its velocity byte, followed by a SysEx in the same block, makes
            // the parser handle a cut-off message under load.
            const std::uint8_t shortOn[2] = {0x91, 0x30};
            midi.addEvent(on, 3, 10);
            midi.addEvent(shortOn, 2, 20);
            midi.addEvent(sysex.data(), static_cast<int>(sysex.size()), 30);
            p.processBlock(buffer, midi);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));
        for (int k = 0; k < 20; ++k)
        {
            p.postPanelKey(k % 2 == 0 ? 12 : 16, true);
            p.postPanelKey(k % 2 == 0 ? 12 : 16, false);
            EXPECT_EQ(p.copySnapshot().valid, 1);
            std::this_thread::sleep_for(2ms);
        }
        // Restarts the engine while the audio loop keeps calling processBlock. The next round, or
        // the check after the join, waits for the new thread to come up.
        ASSERT_TRUE(p.startEngineThread({}));
    }
    // The flag must be set before join(), because the audio loop does not end without it. The join
    // also has to come before the locals that the lambda captures by reference go away.
    done.store(true);
    audio.join();
    EXPECT_TRUE(eventually([&] { return p.engineRunning.load(); }));
}

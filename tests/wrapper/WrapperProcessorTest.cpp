#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "FakeInstrument.h"
#include "wrapper/NUVWrapperAudioProcessor.h"

using namespace nuvw;
using namespace nuvw::test;

namespace {

// A block full of signal with a note-on, as a host would hand it in.
struct HostBlock
{
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    explicit HostBlock(int channels = 2, int samples = 64) : audio(channels, samples)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                audio.setSample(ch, i, 0.5f);
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 3);
    }
    bool silent() const
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            if (audio.getMagnitude(ch, 0, audio.getNumSamples()) != 0.0f)
                return false;
        return true;
    }
};

std::unique_ptr<NUVWrapperAudioProcessor> loadedWrapper()
{
    auto w = std::make_unique<NUVWrapperAudioProcessor>();
    EXPECT_TRUE(pumpUntil([&] { return w->getLoadState() != 0; }));
    return w;
}

} // namespace

// Until an instance exists, and for good after a failed load, the wrapper is silent, sends no
// MIDI and answers program questions neutrally.
TEST(WrapperProcessor, SilentAndNeutralWhileLoadingAndAfterFailure)
{
    struct Case
    {
        const char* name;
        bool registerFailing; // a component that fails to open; otherwise none is installed
        bool pumpFirst;       // let the creation finish (it fails) before asking
        int expectedLoadState;
    };
    const Case cases[] = {
        {"loading", true, false, 0},
        {"not installed", false, true, -1},
        {"fails to open", true, true, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RegisteredFake> fake;
        if (c.registerFailing)
        {
            fake = std::make_unique<RegisteredFake>();
            fake->failToOpen = true;
        }
        NUVWrapperAudioProcessor w;
        if (c.pumpFirst)
        {
            ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }));
        }
        EXPECT_EQ(w.getLoadState(), c.expectedLoadState);

        w.prepareToPlay(48000.0, 64);
        HostBlock block;
        w.processBlock(block.audio, block.midi);
        EXPECT_TRUE(block.silent());
        EXPECT_TRUE(block.midi.isEmpty());

        // One program, named after the product: hosts and validators want every program named.
        EXPECT_EQ(w.getNumPrograms(), 1);
        EXPECT_EQ(w.getProgramName(0), "Nuv (Wrapped)");
        EXPECT_EQ(w.getCurrentProgram(), 0);
        w.setCurrentProgram(5);
        EXPECT_EQ(w.getCurrentProgram(), 5);
        w.changeProgramName(0, "x");
        EXPECT_EQ(w.getProgramName(0), "Nuv (Wrapped)");
        EXPECT_EQ(w.getName(), "Nuv (Wrapped)");
        EXPECT_TRUE(w.acceptsMidi());
        EXPECT_TRUE(w.producesMidi());
        EXPECT_FALSE(w.isMidiEffect());
        EXPECT_TRUE(w.hasEditor());
    }
}

// What the host gave while loading reaches the instance, in order, before the load state says
// loaded: its preparation, the remembered program and the kept state.
TEST(WrapperProcessor, HandsOverPreparationProgramAndStateBeforeLoaded)
{
    RegisteredFake fake;
    NUVWrapperAudioProcessor w;
    fake.log->wrapperLoadState = [&] { return w.getLoadState(); };
    w.prepareToPlay(48000.0, 256);
    w.setCurrentProgram(5);
    const char raw[] = "abc";
    w.setStateInformation(raw, 3);
    EXPECT_EQ(fake.factoryCalls, 0); // creation is asynchronous, on the message thread

    ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }));
    EXPECT_EQ(w.getLoadState(), 1);
    EXPECT_EQ(fake.factoryCalls, 1);
    EXPECT_EQ(fake.factoryRate, 48000.0);
    EXPECT_EQ(fake.factoryBlock, 256);
    const std::vector<std::string> expected{"prepare 48000 256", "program 5", "state abc"};
    EXPECT_EQ(fake.log->calls, expected);
    EXPECT_EQ(fake.log->loadStateAtCall, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(w.pendingStateForTesting().empty());
}

TEST(WrapperProcessor, ForwardsEverythingOnceLoaded)
{
    RegisteredFake fake;
    auto w = loadedWrapper();
    ASSERT_EQ(w->getLoadState(), 1);
    fake.log->calls.clear();

    w->prepareToPlay(96000.0, 128);
    HostBlock block(2, 128);
    w->processBlock(block.audio, block.midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; i += 31)
            EXPECT_EQ(block.audio.getSample(ch, i), FakeInstrument::ramp(ch, i));
    EXPECT_EQ(fake.log->midiEventsSeen, 1);
    EXPECT_EQ(block.midi.getNumEvents(), 1); // the MIDI buffer is the instance's to change

    EXPECT_EQ(w->getNumPrograms(), 3);
    EXPECT_EQ(w->getProgramName(2), "P2");
    w->setCurrentProgram(2);
    EXPECT_EQ(w->getCurrentProgram(), 2);
    w->changeProgramName(1, "Lead");
    w->releaseResources();
    const std::vector<std::string> expected{"prepare 96000 128", "program 2", "rename 1 Lead", "release"};
    EXPECT_EQ(fake.log->calls, expected);
}

TEST(WrapperProcessor, ReportsAtLeastOneProgram)
{
    RegisteredFake fake;
    fake.programs = 0;
    auto w = loadedWrapper();
    ASSERT_EQ(w->getLoadState(), 1);
    EXPECT_EQ(w->getNumPrograms(), 1);
    // The instrument names none: the one program takes the product's name.
    EXPECT_EQ(w->getProgramName(0), "Nuv (Wrapped)");
}

// The load state changes once: a failed creation is never tried again, whatever follows.
TEST(WrapperProcessor, FailedLoadIsFinal)
{
    RegisteredFake fake;
    fake.failToOpen = true;
    NUVWrapperAudioProcessor w;
    ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }));
    EXPECT_EQ(w.getLoadState(), -1);

    fake.failToOpen = false; // the component would open now
    w.prepareToPlay(44100.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor(w.createEditorIfNeeded());
    pump(200);
    EXPECT_EQ(w.getLoadState(), -1);
    EXPECT_EQ(fake.factoryCalls, 1);
    EXPECT_EQ(fake.log->created, 0);
    w.editorBeingDeleted(editor.get());
}

TEST(WrapperProcessor, DestroyedBeforeTheCreationRunsCreatesNothing)
{
    RegisteredFake fake;
    {
        NUVWrapperAudioProcessor w;
    }
    pump(100);
    EXPECT_EQ(fake.factoryCalls, 0);
    EXPECT_EQ(fake.log->created, fake.log->destroyed);
}

TEST(WrapperProcessor, DeletesTheInstanceWithItself)
{
    RegisteredFake fake;
    {
        auto w = loadedWrapper();
        EXPECT_EQ(fake.log->created, 1);
        EXPECT_EQ(fake.log->destroyed, 0);
    }
    EXPECT_EQ(fake.log->destroyed, 1);
}

TEST(WrapperProcessor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        std::vector<Set> inputs, outputs;
        bool supported;
    };
    const Case cases[] = {
        {"disabled input, stereo output", {Set::disabled()}, {Set::stereo()}, true},
        {"no input, stereo output", {}, {Set::stereo()}, true},
        {"mono output", {}, {Set::mono()}, true},
        {"5.1 output", {}, {Set::create5point1()}, false},
        {"empty output", {}, {Set::disabled()}, false},
        {"no output bus", {}, {}, false},
        {"enabled stereo input", {Set::stereo()}, {Set::stereo()}, false},
    };
    NUVWrapperAudioProcessor w;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& s : c.inputs)
            layout.inputBuses.add(s);
        for (const auto& s : c.outputs)
            layout.outputBuses.add(s);
        EXPECT_EQ(w.isBusesLayoutSupported(layout), c.supported);
    }
    EXPECT_EQ(w.getTotalNumInputChannels(), 0);
    EXPECT_EQ(w.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(w.getMainBusNumOutputChannels(), 2);
}

// A host that settled on mono keeps sending one-channel buffers after the instance (stereo) has
// set the wrapper's layout: the instance still gets every channel it writes, and the host's
// channel carries the instance's first channel.
TEST(WrapperProcessor, NarrowHostBufferNeverReachesTheInstance)
{
    RegisteredFake fake;
    NUVWrapperAudioProcessor w;
    auto mono = w.getBusesLayout();
    mono.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE(w.setBusesLayout(mono));
    w.prepareToPlay(44100.0, 64);
    ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }));
    ASSERT_EQ(w.getLoadState(), 1);
    EXPECT_EQ(w.getMainBusNumOutputChannels(), 2); // the instance's layout was copied

    HostBlock block(1, 64);
    w.processBlock(block.audio, block.midi);
    EXPECT_GE(fake.log->narrowestBuffer, 2);
    for (int i = 0; i < 64; i += 9)
        EXPECT_EQ(block.audio.getSample(0, i), FakeInstrument::ramp(0, i));
}

// A host thread that gives state while the creation completes on the message thread waits for
// it and then reaches the instance: nothing the host stored falls between the hand-over of the
// kept state and the switch to loaded.
TEST(WrapperProcessor, HostStateDuringTheHandOverIsNotLost)
{
    RegisteredFake fake;
    NUVWrapperAudioProcessor w;
    w.setStateInformation("old", 3);

    std::promise<void> handingOver;
    std::future<void> hostDone;
    bool fired = false;
    fake.log->duringSetState = [&] {
        if (fired)
            return;
        fired = true;
        hostDone = std::async(std::launch::async, [&] { w.setStateInformation("new", 3); });
        handingOver.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the host's call arrives meanwhile
    };
    ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }));
    handingOver.get_future().wait();
    hostDone.wait();

    auto* instance = dynamic_cast<FakeInstrument*>(w.getHostedInstance());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->state, juce::MemoryBlock("new", 3));
    EXPECT_TRUE(w.pendingStateForTesting().empty());
}

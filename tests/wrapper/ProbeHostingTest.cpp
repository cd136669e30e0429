#include <gtest/gtest.h>

#include "FakeInstrument.h"
#include "wrapper/NUVWrapperAudioProcessor.h"

#if !JUCE_MAC && JUCE_PLUGINHOST_VST3

using namespace nuvw::test;

namespace {

// Installs the probe instrument (Kzor/VekP) into the user's VST3 folder for the test's life.
struct InstalledProbe
{
    juce::File target;
    InstalledProbe()
    {
        const auto bundle = juce::File(NUV_PROBE_BUNDLE).getParentDirectory().getParentDirectory();
        const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".vst3");
        folder.createDirectory();
        target = folder.getChildFile(bundle.getFileName());
        EXPECT_TRUE(bundle.copyDirectoryTo(target)) << bundle.getFullPathName();
    }
    ~InstalledProbe() { target.deleteRecursively(); }
};

bool startsWith(const juce::MemoryBlock& block, const juce::MemoryBlock& prefix)
{
    return block.getSize() >= prefix.getSize() && std::memcmp(block.getData(), prefix.getData(), prefix.getSize()) == 0;
}

} // namespace

// The whole road off macOS: the wrapper finds the installed instrument by its identity, creates
// it through the VST3 host (once: every construction of the real instrument loads its ROMs and
// starts an engine thread), hands over what it kept and forwards audio, MIDI and programs.
TEST(ProbeHosting, HostsTheInstalledInstrument)
{
    InstalledProbe probe;
    ProbeLog log;
    const juce::MemoryBlock kept("xyz", 3);
    juce::MemoryBlock wrapperState;
    {
        NUVWrapperAudioProcessor w;
        w.prepareToPlay(48000.0, 128);
        w.setCurrentProgram(2);
        ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }));
        ASSERT_EQ(w.getLoadState(), 1);
        EXPECT_EQ(log.count("constructed"), 1) << log.lines().joinIntoString(" ");
        EXPECT_EQ(w.getHostedInstance()->getName(), "NuvProbeInstrument");
        EXPECT_EQ(w.getNumPrograms(), 3);
        EXPECT_EQ(w.getCurrentProgram(), 2);
        EXPECT_EQ(w.getProgramName(1), "P1");

        juce::AudioBuffer<float> audio(2, 128);
        audio.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 5);
        w.processBlock(audio, midi);
        EXPECT_EQ(audio.getSample(0, 100), 0.25f);
        EXPECT_EQ(audio.getSample(1, 100), 0.5f);

        // Raw host state reaches the instance; the wrapper saves the instance's state.
        const auto raw = hostStateCarrying(kept);
        w.setStateInformation(raw.getData(), static_cast<int>(raw.getSize()));
        w.getStateInformation(wrapperState);
        w.releaseResources();
    }

    // A second wrapper keeps that state while loading and hands it over.
    NUVWrapperAudioProcessor second;
    second.setStateInformation(wrapperState.getData(), static_cast<int>(wrapperState.getSize()));
    EXPECT_FALSE(second.pendingStateForTesting().empty());
    ASSERT_TRUE(pumpUntil([&] { return second.getLoadState() != 0; }));
    ASSERT_EQ(second.getLoadState(), 1);
    juce::MemoryBlock hosted;
    second.getHostedInstance()->getStateInformation(hosted);
    EXPECT_TRUE(startsWith(componentState(hosted), kept));
}

#endif

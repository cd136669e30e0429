// The wrapper with the real instrument: Nuv.vst3 installed in the test home's VST3 folder with
// the synthetic ROM set, hosted by a wrapper in this process and by the wrapper's own bundle
// loaded through JUCE's VST3 host (three JUCE copies in one process).
#include "Vst3TestSupport.h"
#include "wrapper/NUVWrapperAudioProcessor.h"
#include "wrapper/NUVWrapperAudioProcessorEditor.h"

using namespace nuvw::vst3test;

namespace {

// The hosted instance's state inside a wrapper's own state blob.
juce::MemoryBlock hostedStateIn(const juce::MemoryBlock& wrapperBlob)
{
    juce::MemoryOutputStream hosted;
    if (auto xml =
            juce::AudioProcessor::getXmlFromBinary(wrapperBlob.getData(), static_cast<int>(wrapperBlob.getSize())))
    {
        if (auto* data = xml->getChildByName("InternalPluginData"))
        {
            EXPECT_TRUE(juce::Base64::convertFromBase64(hosted, data->getAllSubText()));
        }
    }
    return hosted.getMemoryBlock();
}

// The run command's set-up: the demo ROM set and both bundles in the user's folders; the host
// then describes the wrapper's bundle from there.
struct InstalledBundles
{
    juce::VST3PluginFormat vst3;
    std::unique_ptr<juce::PluginDescription> wrapper;
    InstalledBundles()
    {
        installDemoRoms();
        installBundle(instrumentBundle());
        wrapper = describeBundle(vst3, installBundle(wrapperBundle()));
    }
};

// At 48 kHz a note at sample 100 sounds within a control tick (48 samples) and the rate
// converter's few samples.
constexpr int noteAt = 100, noteLatest = 100 + 48 + 12;

} // namespace

TEST(RealInstrumentHosting, AWrapperHostsTheInstalledInstrument)
{
    installDemoRoms();
    installBundle(instrumentBundle());
    juce::MemoryBlock wrapperState, hostedState;
    {
        NUVWrapperAudioProcessor w;
        w.prepareToPlay(48000.0, 512);
        ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }, 20000));
        ASSERT_EQ(w.getLoadState(), 1);
        auto* hosted = w.getHostedInstance();
        ASSERT_NE(hosted, nullptr);
        const auto d = hosted->getPluginDescription();
        EXPECT_EQ(d.name, "Nuv");
        EXPECT_EQ(d.pluginFormatName, "VST3");
        EXPECT_EQ(d.numOutputChannels, 2);
        EXPECT_EQ(hosted->getTotalNumOutputChannels(), 2);

        for (int i = 0; i < 40; ++i)
        {
            const auto b = play(w, 512);
            ASSERT_EQ(firstSound(b), -1) << "silence before a note, block " << i;
            pump(5);
        }
        juce::MidiBuffer midi;
        noteOn(midi, 60, noteAt);
        const int first = firstSound(play(w, 512, midi));
        EXPECT_GE(first, noteAt);
        EXPECT_LE(first, noteLatest);

        changePanelMemory(w);
        w.getStateInformation(wrapperState);
        hosted->getStateInformation(hostedState);
        EXPECT_EQ(hostedStateIn(wrapperState), hostedState);
        w.releaseResources();
    }

    // A fresh wrapper keeps the state while it loads, hands it over, and its instrument then
    // holds exactly the state saved.
    NUVWrapperAudioProcessor second;
    second.setStateInformation(wrapperState.getData(), static_cast<int>(wrapperState.getSize()));
    second.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return second.getLoadState() != 0; }, 20000));
    ASSERT_EQ(second.getLoadState(), 1);
    for (int i = 0; i < 10; ++i)
    {
        settle(second, 100);
        juce::MemoryBlock now;
        second.getHostedInstance()->getStateInformation(now);
        ASSERT_EQ(componentState(now), componentState(hostedState)) << "after " << (i + 1) * 100 << " ms";
    }
    second.releaseResources();
}

// As a host sees it: the host loads the wrapper's bundle from the user's VST3 folder; the
// wrapper finds Nuv.vst3 there and plays it; its state restores in a second instance.
TEST(RealInstrumentHosting, AHostLoadsTheWrapperWhichHostsTheInstrument)
{
    InstalledBundles installed;
    auto& vst3 = installed.vst3;
    const auto& d = installed.wrapper;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Nuv (Wrapped)");

    juce::MemoryBlock saved;
    juce::MemoryBlock instrumentState;
    {
        auto w = instantiate(vst3, *d, 48000.0, 512);
        ASSERT_NE(w, nullptr);
        w->prepareToPlay(48000.0, 512);
        const int first = firstSoundOfANote(*w);
        EXPECT_GE(first, noteAt);
        EXPECT_LE(first, noteLatest);
        changePanelMemory(*w);
        w->getStateInformation(saved);
        instrumentState = componentState(hostedStateIn(componentState(saved)));
        InstrumentRecord record;
        EXPECT_TRUE(record.read(instrumentState)) << "the wrapper's state carries the instrument's record";
        w->releaseResources();
    }

    auto second = instantiate(vst3, *d, 48000.0, 512);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    second->prepareToPlay(48000.0, 512);
    EXPECT_NE(firstSoundOfANote(*second), -1);
    for (int i = 0; i < 10; ++i)
    {
        settle(*second, 100);
        juce::MemoryBlock now;
        second->getStateInformation(now);
        ASSERT_EQ(componentState(hostedStateIn(componentState(now))), instrumentState)
            << "after " << (i + 1) * 100 << " ms";
    }
    second->releaseResources();
}

// The wrapper's editor shows the instrument's own editor letterboxed at the panel's ratio and,
// once resizing has settled for 150 ms, trims itself to the ratio: seen in the native window
// that the instrument's editor draws into.
TEST(RealInstrumentHosting, TheWrapperEditorLetterboxesAndTrimsTheInstrumentsEditor)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    installDemoRoms();
    installBundle(instrumentBundle());
    NUVWrapperAudioProcessor w;
    w.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }, 20000));
    ASSERT_EQ(w.getLoadState(), 1);

    auto* editor = dynamic_cast<NUVWrapperAudioProcessorEditor*>(w.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EditorWindow window(editor);
    window.holder.setSize(4096, 384);
    juce::String seen;
    EXPECT_TRUE(instrumentWindowAt(window, 0, {0, 0, 1024, 96}, w, seen)) << seen;

    struct Case
    {
        int width, height;
        juce::Rectangle<int> letterboxed; // before the trim
        int trimmedWidth, trimmedHeight;
    };
    const Case cases[] = {
        {1500, 200, {0, 30, 1500, 141}, 1493, 140},
        {600, 48, {44, 0, 512, 48}, 512, 48},
        {2048, 192, {0, 0, 2048, 192}, 2048, 192},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        editor->setSize(c.width, c.height);
        EXPECT_TRUE(instrumentWindowAt(window, 0, c.letterboxed, w, seen)) << seen;
        ASSERT_TRUE(pumpUntil([&] { return !editor->isResizePending(); }));
        EXPECT_EQ(editor->getWidth(), c.trimmedWidth);
        EXPECT_EQ(editor->getHeight(), c.trimmedHeight);
        EXPECT_EQ(w.getSavedEditorWidth(), c.trimmedWidth);
        EXPECT_EQ(w.getSavedEditorHeight(), c.trimmedHeight);
        EXPECT_TRUE(instrumentWindowAt(window, 0, {0, 0, c.trimmedWidth, c.trimmedHeight}, w, seen)) << seen;
    }
    w.releaseResources();
}

// As a host sees it: the wrapper's window holds the instrument's; the host's resize is answered
// by the wrapper's trim, and the host's window then follows the wrapper's size.
TEST(RealInstrumentHosting, AHostOpensTheWrapperEditorWithTheInstrumentsInside)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    InstalledBundles installed;
    ASSERT_NE(installed.wrapper, nullptr);
    auto w = instantiate(installed.vst3, *installed.wrapper, 48000.0, 512);
    ASSERT_NE(w, nullptr);
    w->prepareToPlay(48000.0, 512);
    ASSERT_NE(firstSoundOfANote(*w), -1) << "the wrapper has loaded the instrument";

    auto* editor = w->createEditorIfNeeded();
    ASSERT_NE(editor, nullptr);
    EditorWindow window(editor);
    window.holder.setSize(4096, 384);
    juce::String seen;
    EXPECT_TRUE(instrumentWindowAt(window, 1, {0, 0, 1024, 96}, *w, seen)) << seen;
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), 96);

    // The host asks for 1500 x 200; the wrapper's size constraint makes that 1500 x 141, which the
    // wrapper letterboxes and then trims to 1493 x 140.
    editor->setSize(1500, 200);
    EXPECT_TRUE(instrumentWindowAt(window, 1, {0, 0, 1493, 140}, *w, seen)) << seen;
    EXPECT_TRUE(pumpUntil([&] { return editor->getWidth() == 1493 && editor->getHeight() == 140; }))
        << editor->getWidth() << " x " << editor->getHeight();
    w->releaseResources();
}

#include <gtest/gtest.h>

#include "FakeInstrument.h"
#include "wrapper/ComponentIdentity.h"
#include "wrapper/InstrumentFormat.h"

using namespace nuvw;

TEST(ComponentIdentity, ParsesJuceAudioUnitIdentifiers)
{
    struct Case
    {
        const char* text;
        std::optional<ComponentIdentity> expected;
    };
    const Case cases[] = {
        {"AudioUnit:Synths/aumu,VekP,Kzor", ComponentIdentity{"aumu", "VekP", "Kzor"}},
        {"AudioUnit:Effects/aufx,Dly1,Acme", ComponentIdentity{"aufx", "Dly1", "Acme"}},
        {"AudioUnit:a/b/aumu,VekP,Kzor", ComponentIdentity{"aumu", "VekP", "Kzor"}},
        {"AudioUnit:aumu,VekP,Kzor", ComponentIdentity{"aumu", "VekP", "Kzor"}},
        {"AudioUnit:Synths/aumu,VekP", std::nullopt},
        {"AudioUnit:Synths/aumu,VekP,Kzor,xxxx", std::nullopt},
        {"AudioUnit:Synths/aumu,VekPP,Kzor", std::nullopt},
        {"AudioUnit:Synths/aumu,Vek,Kzor", std::nullopt},
        {"AudioUnit:Synths/", std::nullopt},
        {"", std::nullopt},
        {"/usr/lib/vst3/Some.vst3", std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseAudioUnitIdentifier(c.text), c.expected);
    }
}

#if !JUCE_MAC
// The stand-in format answers to the wrapper's description and finds only what is there.
TEST(ComponentIdentity, StandInFormatResolvesByIdentity)
{
    auto format = makeInstrumentFormat();
    EXPECT_EQ(format->getName(), "AudioUnit");
    EXPECT_TRUE(format->fileMightContainThisPluginType(instrumentIdentifier));
    EXPECT_FALSE(format->fileMightContainThisPluginType("/usr/lib/vst3/Some.vst3"));

    juce::PluginDescription d;
    d.pluginFormatName = "AudioUnit";
    d.fileOrIdentifier = instrumentIdentifier;
    EXPECT_FALSE(format->doesPluginStillExist(d));
    {
        test::RegisteredFake fake;
        EXPECT_TRUE(format->doesPluginStillExist(d));
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, instrumentIdentifier);
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(found[0]->isInstrument);
    }

    juce::String error;
    bool called = false;
    format->createPluginInstanceAsync(d, 44100.0, 512,
                                      [&](std::unique_ptr<juce::AudioPluginInstance> i, const juce::String& e) {
                                          called = true;
                                          EXPECT_EQ(i, nullptr);
                                          error = e;
                                      });
    EXPECT_TRUE(test::pumpUntil([&] { return called; }));
    EXPECT_EQ(error, "component aumu/VekP/Kzor is not installed");
}
#endif

#if !JUCE_MAC && JUCE_PLUGINHOST_VST3
// An installed bundle is found by the class identifier derived from the identity, never by its
// name: the wrapper's own bundle (Kzor/VekW) stands in for an installed component.
TEST(ComponentIdentity, FindsAnInstalledBundleByClassIdentifier)
{
    const juce::File bundle = juce::File(NUV_WRAPPER_BUNDLE).getParentDirectory().getParentDirectory();
    ASSERT_TRUE(bundle.isDirectory()) << bundle.getFullPathName();
    juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    // A bundle's module carries the bundle's name: rename both.
    const auto renamed = folder.getFile().getChildFile("Renamed.vst3");
    ASSERT_TRUE(bundle.copyDirectoryTo(renamed));
    const auto module = renamed.getChildFile("Contents/x86_64-linux");
    ASSERT_TRUE(module.getChildFile(bundle.getFileNameWithoutExtension() + ".so")
                    .moveFileTo(module.getChildFile("Renamed.so")));
    const juce::FileSearchPath folders(folder.getFile().getFullPathName());

    ComponentFormat format;
    auto found = format.findInstalled(ComponentIdentity{"aumu", "VekW", "Kzor"}, folders);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Nuv (Wrapped)");
    EXPECT_TRUE(found->isInstrument);

    EXPECT_EQ(format.findInstalled(ComponentIdentity{"aumu", "VekP", "Kzor"}, folders), nullptr);
    EXPECT_EQ(format.findInstalled(ComponentIdentity{"aumu", "VekW", "Kzos"}, folders), nullptr);
    EXPECT_EQ(format.findInstalled(ComponentIdentity{"aumu", "VekW", "Kzor"}, juce::FileSearchPath()), nullptr);
    folder.getFile().deleteRecursively();
}
#endif

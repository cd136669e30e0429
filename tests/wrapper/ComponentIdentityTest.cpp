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
    format->createPluginInstanceAsync(d, 44100.0, 512, [&](std::unique_ptr<juce::AudioPluginInstance> i, const juce::String& e) {
        called = true;
        EXPECT_EQ(i, nullptr);
        error = e;
    });
    EXPECT_TRUE(test::pumpUntil([&] { return called; }));
    EXPECT_EQ(error, "component aumu/VekP/Kzor is not installed");
}
#endif

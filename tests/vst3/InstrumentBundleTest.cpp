// Nuv.vst3 on its own, loaded the way a VST3 host loads it (JUCE's VST3 hosting), on the
// synthetic ROM set in the test's own home folder.
#include <atomic>
#include <thread>

#include "Vst3TestSupport.h"
#include "wrapper/InstrumentFormat.h"

using namespace nuvw::vst3test;

namespace {

struct LoadedInstrument
{
    juce::VST3PluginFormat vst3;
    std::unique_ptr<juce::PluginDescription> description;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    explicit LoadedInstrument(double rate = 48000.0, int block = 512)
    {
        installDemoRoms();
        description = describeBundle(vst3, instrumentBundle());
        if (description != nullptr)
            instance = instantiate(vst3, *description, rate, block);
    }
};

} // namespace

TEST(InstrumentBundle, AHostSeesAStereoInstrumentWithMidiInput)
{
    LoadedInstrument nuv;
    ASSERT_NE(nuv.description, nullptr);
    const auto& d = *nuv.description;
    EXPECT_EQ(d.name, "Nuv");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_EQ(d.category, "Instrument|Synth");
    EXPECT_EQ(d.manufacturerName, "Nuv");
    EXPECT_EQ(d.version, "0.0.1");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 2);
    EXPECT_EQ(d.uniqueId, nuvw::ComponentFormat::vst3ClassHash({"aumu", "VekP", "Kzor"}));
    ASSERT_NE(nuv.instance, nullptr);
    EXPECT_TRUE(nuv.instance->acceptsMidi());
    EXPECT_EQ(nuv.instance->getTotalNumOutputChannels(), 2);
}

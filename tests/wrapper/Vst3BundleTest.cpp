#include <gtest/gtest.h>

#include "FakeInstrument.h"
#include "wrapper/InstrumentFormat.h"
#include "wrapper/WrapperState.h"

#if !JUCE_MAC && JUCE_PLUGINHOST_VST3
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstcomponent.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstunits.h>

namespace {

juce::File builtBundle() { return juce::File(NUV_WRAPPER_BUNDLE).getParentDirectory().getParentDirectory(); }

std::unique_ptr<juce::AudioPluginInstance> createBundleInstance(juce::VST3PluginFormat& vst3)
{
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, builtBundle().getFullPathName());
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return vst3.createInstanceFromDescription(*found[0], 44100.0, 256, error);
}

// The program lists as a VST3 host reads them from the component's unit information.
std::vector<std::vector<juce::String>> programLists(juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    instance.getExtensions(visitor);
    std::vector<std::vector<juce::String>> lists;
    if (visitor.component == nullptr)
        return lists;
    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (visitor.component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units))
            != Steinberg::kResultOk
        || units == nullptr)
        return lists;
    for (Steinberg::int32 l = 0; l < units->getProgramListCount(); ++l)
    {
        Steinberg::Vst::ProgramListInfo info{};
        auto& names = lists.emplace_back();
        if (units->getProgramListInfo(l, info) != Steinberg::kResultOk)
            continue;
        for (Steinberg::int32 k = 0; k < info.programCount; ++k)
        {
            Steinberg::Vst::String128 name{};
            names.push_back(
                units->getProgramName(info.id, k, name) == Steinberg::kResultOk
                    ? juce::String(juce::CharPointer_UTF16(reinterpret_cast<juce::CharPointer_UTF16::CharType*>(name)))
                    : juce::String("(refused)"));
        }
    }
    units->release();
    return lists;
}

} // namespace

// The built plug-in, loaded by a VST3 host: its factory's identity, its buses, and, with no
// instrument installed, silence and its own state format.
TEST(Vst3Bundle, HostSeesTheWrappedInstrument)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, builtBundle().getFullPathName());
    ASSERT_EQ(found.size(), 1);
    const auto& d = *found[0];
    EXPECT_EQ(d.name, "Nuv (Wrapped)");
    EXPECT_EQ(d.category, "Instrument|Synth");
    EXPECT_EQ(d.version, "0.0.1");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 2);
    EXPECT_EQ(d.uniqueId, nuvw::ComponentFormat::vst3ClassHash({"aumu", "VekW", "Kzor"}));

    juce::String error;
    auto instance = vst3.createInstanceFromDescription(d, 44100.0, 256, error);
    ASSERT_NE(instance, nullptr) << error;
    EXPECT_TRUE(instance->acceptsMidi());
    instance->prepareToPlay(44100.0, 256);
    nuvw::test::pump(300); // the plug-in's own creation step fails: nothing is installed

    juce::AudioBuffer<float> audio(2, 256);
    audio.clear();
    for (int i = 0; i < 256; ++i)
        audio.setSample(0, i, 0.25f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    instance->processBlock(audio, midi);
    EXPECT_EQ(audio.getMagnitude(0, 0, 256), 0.0f);
    EXPECT_EQ(audio.getMagnitude(1, 0, 256), 0.0f);

    // State given by the host is kept and saved again in the wrapper's document.
    juce::MemoryBlock wrapperBlob;
    nuvw::writeWrapperState(wrapperBlob, 2048, 192, juce::MemoryBlock("abc", 3));
    juce::XmlElement hostState("VST3PluginState");
    hostState.createNewChildElement("IComponent")->addTextElement(wrapperBlob.toBase64Encoding());
    juce::MemoryBlock hostBlob;
    juce::AudioProcessor::copyXmlToBinary(hostState, hostBlob);
    instance->setStateInformation(hostBlob.getData(), static_cast<int>(hostBlob.getSize()));

    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    const auto component = nuvw::test::componentState(saved);
    ASSERT_GE(component.getSize(), wrapperBlob.getSize());
    EXPECT_EQ(juce::MemoryBlock(component.getData(), wrapperBlob.getSize()), wrapperBlob);

    instance->releaseResources();
    instance.reset();
}

// A validator scans the program lists and wants every program named; with no instrument
// installed the one program carries the product's name.
TEST(Vst3Bundle, EveryProgramHasAName)
{
    juce::VST3PluginFormat vst3;
    auto instance = createBundleInstance(vst3);
    ASSERT_NE(instance, nullptr);
    const std::vector<std::vector<juce::String>> expected{{"Nuv (Wrapped)"}};
    EXPECT_EQ(programLists(*instance), expected);
    nuvw::test::pump(300); // the plug-in's own creation step fails: nothing is installed
    EXPECT_EQ(programLists(*instance), expected);
    instance.reset();
}

#endif

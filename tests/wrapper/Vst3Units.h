#pragma once
// What a VST3 host reads from a hosted component's unit information: its units and program
// lists, asked of the component itself as a validator asks, not through JUCE's program view
// (which lists programs only where a component has a program-change parameter).
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstcomponent.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstunits.h>

namespace nuvw::test {

struct Vst3Units
{
    bool present = false; // the component answers for IUnitInfo
    std::vector<juce::String> unitNames;
    std::vector<Steinberg::int32> unitIds;
    std::vector<juce::String> programListNames;
    // The programs of each list, by name; "(refused)" where the component gave no name.
    std::vector<std::vector<juce::String>> programLists;
};

inline juce::String fromString128(const Steinberg::Vst::String128& s)
{
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(s)));
}

inline Vst3Units unitsOf(juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    instance.getExtensions(visitor);
    Vst3Units out;
    if (visitor.component == nullptr)
        return out;
    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (visitor.component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units))
            != Steinberg::kResultOk
        || units == nullptr)
        return out;
    out.present = true;
    for (Steinberg::int32 u = 0; u < units->getUnitCount(); ++u)
    {
        Steinberg::Vst::UnitInfo info{};
        if (units->getUnitInfo(u, info) != Steinberg::kResultOk)
            continue;
        out.unitNames.push_back(fromString128(info.name));
        out.unitIds.push_back(info.id);
    }
    for (Steinberg::int32 l = 0; l < units->getProgramListCount(); ++l)
    {
        Steinberg::Vst::ProgramListInfo info{};
        auto& names = out.programLists.emplace_back();
        if (units->getProgramListInfo(l, info) != Steinberg::kResultOk)
        {
            out.programListNames.push_back("(refused)");
            continue;
        }
        out.programListNames.push_back(fromString128(info.name));
        for (Steinberg::int32 k = 0; k < info.programCount; ++k)
        {
            Steinberg::Vst::String128 name{};
            names.push_back(units->getProgramName(info.id, k, name) == Steinberg::kResultOk
                                ? fromString128(name)
                                : juce::String("(refused)"));
        }
    }
    units->release();
    return out;
}

// The program lists alone, by name.
inline std::vector<std::vector<juce::String>> programLists(juce::AudioPluginInstance& instance)
{
    return unitsOf(instance).programLists;
}

} // namespace nuvw::test

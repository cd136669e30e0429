#include "wrapper/InstrumentFormat.h"

#include <algorithm>

#include "wrapper/ComponentIdentity.h"
#include "wrapper/ComponentRegistry.h"

namespace nuvw {

#if JUCE_MAC

std::unique_ptr<juce::AudioPluginFormat> makeInstrumentFormat()
{
    return std::make_unique<juce::AudioUnitPluginFormat>();
}

#else

std::unique_ptr<juce::AudioPluginFormat> makeInstrumentFormat() { return std::make_unique<ComponentFormat>(); }

ComponentFormat::ComponentFormat()
#if JUCE_PLUGINHOST_VST3
    : vst3(std::make_unique<juce::VST3PluginFormat>())
#endif
{}

ComponentFormat::~ComponentFormat() = default;

namespace {

juce::uint32 fourCharCode(const std::string& code)
{
    juce::uint32 v = 0;
    for (char c : code)
        v = (v << 8) | static_cast<juce::uint8>(c);
    return v;
}

} // namespace

int ComponentFormat::vst3ClassHash(const ComponentIdentity& id)
{
    const juce::uint32 longs[4] = {0xABCDEF01u, 0x9182FAEBu, fourCharCode(id.manufacturer), fourCharCode(id.subtype)};
    juce::uint32 value = 0;
    for (auto l : longs)
        value = value * 31u + l; // unsigned: wraps by definition
    return static_cast<int>(value);
}

#if JUCE_PLUGINHOST_VST3
std::unique_ptr<juce::PluginDescription> ComponentFormat::findInstalled(const ComponentIdentity& id,
                                                                        const juce::FileSearchPath& folders)
{
    const int hash = vst3ClassHash(id);
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    int scanned = 0;
    for (int f = 0; f < folders.getNumPaths(); ++f)
    {
        auto bundles = folders[f].findChildFiles(juce::File::findDirectories, false, "*.vst3");
        bundles.sort();
        // Every bundle looked at is loaded into the process: look at the likely ones first. The
        // name only orders the search; the class identifier decides.
        std::stable_partition(bundles.begin(), bundles.end(),
                              [](const juce::File& b) { return b.getFileName().startsWithIgnoreCase("Nuv"); });
        for (const auto& bundle : bundles)
        {
            if (++scanned > maxBundles)
                return nullptr;
            if (self.isAChildOf(bundle))
                continue;
            juce::OwnedArray<juce::PluginDescription> found;
            vst3->findAllTypesForFile(found, bundle.getFullPathName());
            for (auto* d : found)
                if (d->uniqueId == hash && (id.type != "aumu" || d->isInstrument))
                    return std::make_unique<juce::PluginDescription>(*d);
        }
    }
    return nullptr;
}
#endif

juce::String ComponentFormat::getName() const { return instrumentFormatName; }

void ComponentFormat::findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>& results,
                                          const juce::String& identifier)
{
    const auto id = parseAudioUnitIdentifier(identifier.toStdString());
    if (!id || !ComponentRegistry::contains(*id))
        return;
    auto* d = results.add(new juce::PluginDescription());
    d->pluginFormatName = getName();
    d->fileOrIdentifier = identifier;
    d->name = getNameOfPluginFromIdentifier(identifier);
    d->isInstrument = id->type == "aumu";
}

bool ComponentFormat::fileMightContainThisPluginType(const juce::String& identifier)
{
    return parseAudioUnitIdentifier(identifier.toStdString()).has_value();
}

juce::String ComponentFormat::getNameOfPluginFromIdentifier(const juce::String& identifier)
{
    const auto id = parseAudioUnitIdentifier(identifier.toStdString());
    return id ? juce::String(describe(*id)) : identifier;
}

bool ComponentFormat::doesPluginStillExist(const juce::PluginDescription& d)
{
    const auto id = parseAudioUnitIdentifier(d.fileOrIdentifier.toStdString());
    return id && ComponentRegistry::contains(*id);
}

void ComponentFormat::createPluginInstance(const juce::PluginDescription& d, double sampleRate, int blockSize,
                                           PluginCreationCallback callback)
{
    const auto id = parseAudioUnitIdentifier(d.fileOrIdentifier.toStdString());
    if (!id)
    {
        callback(nullptr, "not an Audio Unit identifier");
        return;
    }
    if (auto made = ComponentRegistry::create(*id, sampleRate, blockSize))
    {
        if (*made != nullptr)
            callback(std::move(*made), {});
        else
            callback(nullptr, "component " + describe(*id) + " could not be opened");
        return;
    }
#if JUCE_PLUGINHOST_VST3
    if (auto installed = findInstalled(*id, vst3->getDefaultLocationsToSearch()))
    {
        juce::String error;
        auto instance = vst3->createInstanceFromDescription(*installed, sampleRate, blockSize, error);
        if (instance != nullptr)
            callback(std::move(instance), {});
        else
            callback(nullptr, juce::String("component " + describe(*id) + " could not be opened: ") + error);
        return;
    }
#endif
    callback(nullptr, "component " + describe(*id) + " is not installed");
}

#endif

} // namespace nuvw

#include "wrapper/InstrumentFormat.h"

#include "wrapper/ComponentIdentity.h"
#include "wrapper/ComponentRegistry.h"

namespace nuvw {

#if JUCE_MAC

std::unique_ptr<juce::AudioPluginFormat> makeInstrumentFormat()
{
    return std::make_unique<juce::AudioUnitPluginFormat>();
}

#else

std::unique_ptr<juce::AudioPluginFormat> makeInstrumentFormat()
{
    return std::make_unique<ComponentFormat>();
}

juce::String ComponentFormat::getName() const
{
    return instrumentFormatName;
}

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
    callback(nullptr, "component " + describe(*id) + " is not installed");
}

#endif

} // namespace nuvw

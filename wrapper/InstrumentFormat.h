#pragma once
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

namespace nuvw {

// The plug-in format through which the wrapper finds and opens the instrument by its identity.
// On macOS it is JUCE's Audio Unit format. Elsewhere there are no Audio Units: the format is a
// stand-in named "AudioUnit" that resolves Audio-Unit-style identities ("aumu,VekP,Kzor") to
// components made in this process (ComponentRegistry); it does not implement Audio Units.
std::unique_ptr<juce::AudioPluginFormat> makeInstrumentFormat();

#if !JUCE_MAC
class ComponentFormat : public juce::AudioPluginFormat
{
public:
    juce::String getName() const override;
    void findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>&, const juce::String& identifier) override;
    bool fileMightContainThisPluginType(const juce::String& identifier) override;
    juce::String getNameOfPluginFromIdentifier(const juce::String& identifier) override;
    bool pluginNeedsRescanning(const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist(const juce::PluginDescription&) override;
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins(const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription&) const override { return false; }

protected:
    void createPluginInstance(const juce::PluginDescription&, double sampleRate, int blockSize,
                              PluginCreationCallback) override;
};
#endif

} // namespace nuvw

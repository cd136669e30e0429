#pragma once
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ComponentIdentity.h"

namespace nuvw {

// The plug-in format through which the wrapper finds and opens the instrument by its identity.
// On macOS it is JUCE's Audio Unit format. Elsewhere there are no Audio Units: the format is a
// stand-in named "AudioUnit" that resolves Audio-Unit-style identities ("aumu,VekP,Kzor") to
// components made in this process (ComponentRegistry); it does not implement Audio Units.
std::unique_ptr<juce::AudioPluginFormat> makeInstrumentFormat();

#if !JUCE_MAC
// Looks for an installed component (the instrument's VST3 bundle) after the in-process ones: a
// bundle in the standard VST3 folders with an instrument class whose class identifier is the one
// JUCE's VST3 scheme derives from the same codes, {ABCDEF01, 9182FAEB, manufacturer, subtype},
// recognised by JUCE's hash of that identifier.
class ComponentFormat : public juce::AudioPluginFormat
{
public:
    ComponentFormat();
    ~ComponentFormat() override;

    // JUCE's VST3 class hash of the identity's class identifier.
    static int vst3ClassHash(const ComponentIdentity&);
#if JUCE_PLUGINHOST_VST3
    // The description of the first matching class in the bundles of the folders (at most
    // maxBundles of them, in name order); null when none matches. Skips the bundle this code
    // runs in.
    std::unique_ptr<juce::PluginDescription> findInstalled(const ComponentIdentity&,
                                                           const juce::FileSearchPath& folders);
    static constexpr int maxBundles = 256;
#endif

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
#if JUCE_PLUGINHOST_VST3
    std::unique_ptr<juce::VST3PluginFormat> vst3;
#endif
    void createPluginInstance(const juce::PluginDescription&, double sampleRate, int blockSize,
                              PluginCreationCallback) override;
};
#endif

} // namespace nuvw

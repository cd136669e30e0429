#pragma once
#include <array>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ComponentIdentity.h"

namespace nuvw {

// The plug-in format through which the wrapper finds and opens the instrument by its identity.
// On macOS it is JUCE's Audio Unit format. Elsewhere there are no Audio Units: the format is a
// stand-in named "AudioUnit" that resolves Audio-Unit-style identities ("aumu,VekP,Kzor") to
// components made in this process (ComponentRegistry) or installed as VST3 bundles; it does not
// implement Audio Units.
std::unique_ptr<juce::AudioPluginFormat> makeInstrumentFormat();

#if !JUCE_MAC
#if JUCE_PLUGINHOST_VST3
// Installed bundles the lookup may open: loading a bundle runs its code in the host's process,
// so only the project's own ("Nuv..."), and never the wrapper's own.
inline constexpr const char* instrumentBundlePrefix = "Nuv";
inline constexpr const char* wrapperBundleName = "Nuv (Wrapped).vst3";
// The class name of the instrument installed with the application. Other classes under the
// instrument's class identifier (a test build's stand-in) are taken only when it is absent.
inline constexpr const char* instrumentClassName = "Nuv";

// One audio-module class listed by an installed VST3 bundle's factory.
struct InstalledClass
{
    juce::File bundle;
    juce::String name, vendor, version, subCategories;
    std::array<juce::uint8, 16> classId{};
};

// The audio-module classes of a bundle, from its factory's class information alone: nothing is
// created (creating the instrument's class loads its ROMs and starts its engine thread).
std::vector<InstalledClass> readBundleClasses(const juce::File& bundle);

// The class identifier JUCE's VST3 scheme gives an identity: {ABCDEF01, 9182FAEB, manufacturer,
// subtype}, each 32 bits big-endian.
std::array<juce::uint8, 16> vst3ClassId(const ComponentIdentity&);

// The class to host for the identity among the classes found (in search order): the class
// identifier must match and, for a music device, the class be an instrument; the class named
// instrumentClassName comes before any other; among equals the first found wins.
const InstalledClass* chooseInstalledClass(const std::vector<InstalledClass>&, const ComponentIdentity&);
#endif

// Looks for an installed component (the instrument's VST3 bundle) after the in-process ones: a
// class chosen by chooseInstalledClass among the "Nuv..." bundles of the standard VST3 folders,
// then created once, through JUCE's VST3 host.
class ComponentFormat : public juce::AudioPluginFormat
{
public:
    ComponentFormat();
    ~ComponentFormat() override;

    // JUCE's VST3 class hash of the identity's class identifier.
    static int vst3ClassHash(const ComponentIdentity&);
#if JUCE_PLUGINHOST_VST3
    // The description of the chosen class in the "Nuv..." bundles of the folders (at most
    // maxBundles of them, folders in order, bundles in name order); null when none matches.
    // Skips the wrapper's bundles; creates nothing.
    std::unique_ptr<juce::PluginDescription> findInstalled(const ComponentIdentity&,
                                                           const juce::FileSearchPath& folders);
    static constexpr int maxBundles = 64;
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

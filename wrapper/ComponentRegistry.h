#pragma once
#include <functional>
#include <memory>
#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ComponentIdentity.h"

namespace nuvw {

// Components made in this process, found by identity before any installed one. Tests register
// their stand-in instruments here; the plug-in itself registers nothing.
class ComponentRegistry
{
public:
    // Returns the new instance, or null when the component cannot be opened.
    using Factory = std::function<std::unique_ptr<juce::AudioPluginInstance>(double sampleRate, int blockSize)>;

    static void add(const ComponentIdentity&, Factory);
    static void remove(const ComponentIdentity&);
    static bool contains(const ComponentIdentity&);
    // Calls the registered factory; nothing when there is none.
    static std::optional<std::unique_ptr<juce::AudioPluginInstance>> create(const ComponentIdentity&, double sampleRate,
                                                                            int blockSize);
};

} // namespace nuvw

/*
 * Keeps one process-wide map from component identity to factory, with one mutex around each access
 * to it. Creation copies the factory out under the lock and runs the copy after releasing it.
 */
#include "wrapper/ComponentRegistry.h"

#include <map>
#include <mutex>
#include <tuple>

namespace nuvw {

namespace {

struct Key
{
    ComponentIdentity id;
    bool operator<(const Key& o) const
    {
        return std::tie(id.type, id.subtype, id.manufacturer) < std::tie(o.id.type, o.id.subtype, o.id.manufacturer);
    }
};

// Built on first use, so a registration made during static initialisation finds the mutex ready;
// the map below works the same way.
std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::map<Key, ComponentRegistry::Factory>& factories()
{
    static std::map<Key, ComponentRegistry::Factory> f;
    return f;
}

} // namespace

void ComponentRegistry::add(const ComponentIdentity& id, Factory factory)
{
    std::lock_guard lock(registryMutex());
    // A second registration under the same identity replaces the first.
    factories()[Key{id}] = std::move(factory);
}

void ComponentRegistry::remove(const ComponentIdentity& id)
{
    std::lock_guard lock(registryMutex());
    factories().erase(Key{id});
}

bool ComponentRegistry::contains(const ComponentIdentity& id)
{
    std::lock_guard lock(registryMutex());
    return factories().count(Key{id}) != 0;
}

std::optional<std::unique_ptr<juce::AudioPluginInstance>> ComponentRegistry::create(const ComponentIdentity& id,
                                                                                    double sampleRate, int blockSize)
{
    Factory factory;
    {
        std::lock_guard lock(registryMutex());
        auto it = factories().find(Key{id});
        // An empty optional means "not registered"; a registered factory that fails gives an
        // optional holding null.
        if (it == factories().end())
            return std::nullopt;
        factory = it->second;
    }
    // Called outside the lock: a factory may take its time or register others.
    return factory ? factory(sampleRate, blockSize) : nullptr;
}

} // namespace nuvw

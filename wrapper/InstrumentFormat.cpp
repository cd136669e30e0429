/*
 * Turns an Audio Unit identifier into a running instrument: through JUCE's own Audio Unit format
 * on macOS, and through ComponentFormat elsewhere. There, creation parses the identifier, asks the
 * in-process registry first and, where VST3 hosting is built in, then searches installed bundles.
 * That search derives a class identifier from the identity, reads the class lists of the candidate
 * bundles, chooses one class and describes it to JUCE's VST3 host, which creates the instance.
 */
#include "wrapper/InstrumentFormat.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if !JUCE_MAC && JUCE_PLUGINHOST_VST3
#include <sys/utsname.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant")
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/base/ipluginbase.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstaudioprocessor.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
#endif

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

// Packs the first character into the highest byte: "VekP" (56 65 6B 50 in hex) becomes 0x56656B50.
// The cast to an unsigned byte keeps a negative char from setting the higher bits.
juce::uint32 fourCharCode(const std::string& code)
{
    juce::uint32 v = 0;
    for (char c : code)
        v = (v << 8) | static_cast<juce::uint8>(c);
    return v;
}

// The four 32-bit words of the class identifier that JUCE's VST3 scheme derives from an identity.
std::array<juce::uint32, 4> classIdWords(const ComponentIdentity& id)
{
    return {0xABCDEF01u, 0x9182FAEBu, fourCharCode(id.manufacturer), fourCharCode(id.subtype)};
}

} // namespace

int ComponentFormat::vst3ClassHash(const ComponentIdentity& id)
{
    juce::uint32 value = 0;
    for (auto l : classIdWords(id))
        value = value * 31u + l; // unsigned: wraps by definition
    return static_cast<int>(value);
}

#if JUCE_PLUGINHOST_VST3
namespace {

// Bounds the class loop whatever count a module reports; a negative count becomes 0.
constexpr Steinberg::int32 maxClasses = 64;

// A fixed-size text field of the factory's, which a module need not end with a 0.
template <std::size_t N>
juce::String fieldText(const Steinberg::char8 (&field)[N])
{
    return juce::String::fromUTF8(field, static_cast<int>(strnlen(field, N))).trim();
}

// On an x86_64 machine "Nuv.vst3" leads to Nuv.vst3/Contents/x86_64-linux/Nuv.so. If uname fails,
// the result is an empty File, which the caller's existsAsFile test turns away.
juce::File moduleOfBundle(const juce::File& bundle)
{
    struct utsname machine;
    if (uname(&machine) != 0)
        return {};
    return bundle.getChildFile("Contents")
        .getChildFile(juce::String(machine.machine) + "-linux")
        .getChildFile(bundle.getFileNameWithoutExtension() + ".so");
}

// Compares whole tokens: "Instrument|Synth" matches, while a longer word that merely contains
// "Instrument" does not.
bool isInstrumentClass(const juce::String& subCategories)
{
    return juce::StringArray::fromTokens(subCategories, "|", "").contains("Instrument");
}

} // namespace

// Loads the module, runs its entry function, copies the class data out and runs its exit function;
// the library closes when the local object is destroyed. The results hold their own strings and
// bytes, so they outlive the module. A bundle that cannot be opened gives an empty list.
std::vector<InstalledClass> readBundleClasses(const juce::File& bundle)
{
    std::vector<InstalledClass> classes;
    const auto module = moduleOfBundle(bundle);
    juce::DynamicLibrary library;
    if (!module.existsAsFile() || !library.open(module.getFullPathName()))
        return classes;
    using Entry = bool(PLUGIN_API*)(void*);
    using Exit = bool(PLUGIN_API*)();
    using GetFactory = Steinberg::IPluginFactory*(PLUGIN_API*)();
    const auto entry = reinterpret_cast<Entry>(library.getFunction("ModuleEntry"));
    const auto moduleExit = reinterpret_cast<Exit>(library.getFunction("ModuleExit"));
    const auto getFactory = reinterpret_cast<GetFactory>(library.getFunction("GetPluginFactory"));
    // The factory function is tested first, so a module without one is never entered. ModuleEntry
    // may be absent, but if it is there and returns false, the module is left without calling
    // ModuleExit.
    if (getFactory == nullptr || (entry != nullptr && !entry(library.getNativeHandle())))
        return classes;

    if (auto* factory = getFactory())
    {
        Steinberg::PFactoryInfo factoryInfo{};
        factory->getFactoryInfo(&factoryInfo);
        // The second factory interface is optional. A successful query adds a reference, which is
        // released separately below.
        Steinberg::IPluginFactory2* factory2 = nullptr;
        if (factory->queryInterface(Steinberg::IPluginFactory2::iid, reinterpret_cast<void**>(&factory2))
            != Steinberg::kResultOk)
            factory2 = nullptr;
        const auto count = std::clamp(factory->countClasses(), Steinberg::int32{0}, maxClasses);
        for (Steinberg::int32 i = 0; i < count; ++i)
        {
            Steinberg::PClassInfo info{};
            if (factory->getClassInfo(i, &info) != Steinberg::kResultOk
                || fieldText(info.category) != kVstAudioEffectClass)
                continue;
            InstalledClass c;
            c.bundle = bundle;
            c.name = fieldText(info.name);
            c.vendor = fieldText(factoryInfo.vendor);
            std::memcpy(c.classId.data(), info.cid, c.classId.size());
            // Without this extended information the subcategories stay empty, and
            // chooseInstalledClass then passes the class over for an "aumu" identity. The class's
            // own vendor, when given, replaces the factory's.
            Steinberg::PClassInfo2 info2{};
            if (factory2 != nullptr && factory2->getClassInfo2(i, &info2) == Steinberg::kResultOk)
            {
                c.subCategories = fieldText(info2.subCategories);
                c.version = fieldText(info2.version);
                if (fieldText(info2.vendor).isNotEmpty())
                    c.vendor = fieldText(info2.vendor);
            }
            classes.push_back(std::move(c));
        }
        // Both references go before ModuleExit runs and the library closes, because the code
        // behind them lives in the module.
        if (factory2 != nullptr)
            factory2->release();
        factory->release();
    }
    if (moduleExit != nullptr)
        moduleExit();
    return classes;
}

std::array<juce::uint8, 16> vst3ClassId(const ComponentIdentity& id)
{
    const auto longs = classIdWords(id);
    std::array<juce::uint8, 16> cid{};
    // Writes each word's highest byte first: for i = 5 it takes word 1, 0x9182FAEB, shifted right
    // by 16, which gives 0x82.
    for (std::size_t i = 0; i < cid.size(); ++i)
        cid[i] = static_cast<juce::uint8>(longs[i / 4] >> (24 - 8 * (i % 4)));
    return cid;
}

// The result points into the given vector, so it is valid only while that vector lives unchanged;
// null means that no class matched.
const InstalledClass* chooseInstalledClass(const std::vector<InstalledClass>& classes, const ComponentIdentity& id)
{
    const auto wanted = vst3ClassId(id);
    const InstalledClass* standIn = nullptr;
    for (const auto& c : classes)
    {
        if (c.classId != wanted || (id.type == "aumu" && !isInstrumentClass(c.subCategories)))
            continue;
        if (c.name == instrumentClassName)
            return &c;
        if (standIn == nullptr)
            standIn = &c;
    }
    return standIn;
}

std::unique_ptr<juce::PluginDescription> ComponentFormat::findInstalled(const ComponentIdentity& id,
                                                                        const juce::FileSearchPath& folders)
{
    // In a plug-in this is the plug-in's own binary, so the test below skips the bundle this code
    // runs from even if it has been renamed.
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    std::vector<InstalledClass> classes;
    int opened = 0;
    for (int f = 0; f < folders.getNumPaths() && opened < maxBundles; ++f)
    {
        auto bundles = folders[f].findChildFiles(juce::File::findDirectories, false,
                                                 juce::String(instrumentBundlePrefix) + "*.vst3");
        // Directory listings come in no fixed order; sorting makes the choice among equal classes
        // repeatable.
        bundles.sort();
        for (const auto& bundle : bundles)
        {
            const auto name = bundle.getFileName();
            if (!name.startsWith(instrumentBundlePrefix) || name == wrapperBundleName || self.isAChildOf(bundle))
                continue;
            // Counts bundles tried in all folders together, including those that yield no class.
            // The 65th ends this loop, and the outer condition then ends the folder loop.
            if (++opened > maxBundles)
                break;
            auto found = readBundleClasses(bundle);
            classes.insert(classes.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
    }
    // Chosen only after all searched folders are read, so the preferred class name in a later
    // folder still beats another match in an earlier one.
    const auto* chosen = chooseInstalledClass(classes, id);
    if (chosen == nullptr)
        return nullptr;
    // What JUCE's VST3 host needs to open the class: the bundle, the class name and JUCE's hash of
    // the class identifier.
    auto d = std::make_unique<juce::PluginDescription>();
    d->pluginFormatName = vst3->getName();
    d->fileOrIdentifier = chosen->bundle.getFullPathName();
    d->name = chosen->name;
    d->descriptiveName = chosen->name;
    d->manufacturerName = chosen->vendor;
    d->version = chosen->version;
    d->category = chosen->subCategories;
    d->isInstrument = isInstrumentClass(chosen->subCategories);
    // Can be computed from the identity because the chosen class's identifier equals the one
    // derived from it.
    d->uniqueId = vst3ClassHash(id);
    return d;
}
#endif

juce::String ComponentFormat::getName() const { return instrumentFormatName; }

void ComponentFormat::findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>& results,
                                          const juce::String& identifier)
{
    // Reports in-process components only; an installed bundle is first looked for when an instance
    // is created. doesPluginStillExist draws the same line.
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

// Calls the callback once on every path, before returning: with the instance, or with null and a
// message.
void ComponentFormat::createPluginInstance(const juce::PluginDescription& d, double sampleRate, int blockSize,
                                           PluginCreationCallback callback)
{
    const auto id = parseAudioUnitIdentifier(d.fileOrIdentifier.toStdString());
    if (!id)
    {
        callback(nullptr, "not an Audio Unit identifier");
        return;
    }
    // A registered component settles the matter even when its factory returns null: the failure is
    // reported and no installed bundle is tried in its place.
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

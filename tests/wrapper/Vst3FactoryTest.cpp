/*
 * Loads the built wrapper module with dlopen, runs its entry function and compares the factory's
 * record for its audio effect class with fixed values. The calls nest: ModuleEntry comes before
 * the factory is fetched, and both factory references are released before ModuleExit and dlclose.
 * On macOS, or without JUCE's VST3 hosting, the test is compiled out.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include <juce_core/juce_core.h>

#if !JUCE_MAC && JUCE_PLUGINHOST_VST3
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/base/ipluginbase.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstaudioprocessor.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/vsttypes.h>

namespace {
// A four-character code, first character in the high byte (as JUCE builds its class IDs).
constexpr Steinberg::uint32 fourCharCode(const char (&c)[5])
{
    // Each char goes through unsigned char first: where char is signed, a byte of 0x80 or more
    // would sign-extend and overwrite the higher bytes in the OR.
    return (static_cast<Steinberg::uint32>(static_cast<unsigned char>(c[0])) << 24)
           | (static_cast<Steinberg::uint32>(static_cast<unsigned char>(c[1])) << 16)
           | (static_cast<Steinberg::uint32>(static_cast<unsigned char>(c[2])) << 8)
           | static_cast<Steinberg::uint32>(static_cast<unsigned char>(c[3]));
}
static_assert(fourCharCode("Kzor") == 0x4B7A6F72u);
} // namespace

// The factory's class information read straight through the SDK's interfaces, without JUCE's
// host, so that the identity is checked as any VST3 host sees it.
TEST(Vst3Factory, ClassInformationOfTheBuiltModule)
{
    // NUV_WRAPPER_BUNDLE is the directory that holds the .so, not the bundle's root.
    const juce::File module(juce::File(NUV_WRAPPER_BUNDLE).getChildFile("Nuv (Wrapped).so"));
    ASSERT_TRUE(module.existsAsFile()) << module.getFullPathName();
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, rather than at a
    // later call.
    void* handle = dlopen(module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();

    using Entry = bool (*)(void*);
    using Exit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry && exit && getFactory);
    ASSERT_TRUE(entry(handle));

    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A successful queryInterface adds a reference, so factory2 needs its own release besides
    // factory's.
    ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory2_iid, reinterpret_cast<void**>(&factory2)),
              Steinberg::kResultOk);
    ASSERT_NE(factory2, nullptr);

    const Steinberg::TUID expectedCid = INLINE_UID(0xABCDEF01, 0x9182FAEB, fourCharCode("Kzor"), fourCharCode("VekW"));
    int audioModules = 0;
    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 info{};
        ASSERT_EQ(factory2->getClassInfo2(i, &info), Steinberg::kResultOk);
        if (std::strcmp(info.category, kVstAudioEffectClass) != 0)
            continue;
        ++audioModules;
        EXPECT_STREQ(info.name, "Nuv (Wrapped)");
        EXPECT_STREQ(info.subCategories, "Instrument|Synth");
        EXPECT_STREQ(info.version, "0.0.1");
        EXPECT_STREQ(info.sdkVersion, kVstVersionString);
        // A class ID is 16 raw bytes that may include zeros, so it is compared by size, not as a
        // string.
        EXPECT_EQ(std::memcmp(info.cid, expectedCid, sizeof(Steinberg::TUID)), 0);
    }
    // Without this count, a factory with no audio effect class would skip every check in the loop
    // and pass.
    EXPECT_EQ(audioModules, 1);

    factory2->release();
    factory->release();
    EXPECT_TRUE(exit());
    dlclose(handle);
}
#endif

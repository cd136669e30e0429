/*
 * Checks the path from a textual component identifier to an installed plug-in. The first test
 * parses the text into three four-character codes. The next asks a format object, on builds other
 * than macOS, whether a component with those codes exists. Where the VST3 host is built in, the
 * rest derive a class identifier from the same codes, choose among class lists held in memory, and
 * then search real bundles copied into temporary folders. Table-driven tests trace each row, so a
 * failure names its case.
 */
#include <gtest/gtest.h>

#include "FakeInstrument.h"
#include "wrapper/ComponentIdentity.h"
#include "wrapper/InstrumentFormat.h"

using namespace nuvw;

TEST(ComponentIdentity, ParsesJuceAudioUnitIdentifiers)
{
    struct Case
    {
        const char* text;
        std::optional<ComponentIdentity> expected;
    };
    // What follows the last slash, or the colon if there is no slash, must be exactly three codes
    // of four characters. So "a/b/aumu,VekP,Kzor" parses like the plain form, while a fourth code,
    // the five characters of "VekPP" or the three of "Vek" give no identity at all.
    const Case cases[] = {
        {"AudioUnit:Synths/aumu,VekP,Kzor", ComponentIdentity{"aumu", "VekP", "Kzor"}},
        {"AudioUnit:Effects/aufx,Dly1,Acme", ComponentIdentity{"aufx", "Dly1", "Acme"}},
        {"AudioUnit:a/b/aumu,VekP,Kzor", ComponentIdentity{"aumu", "VekP", "Kzor"}},
        {"AudioUnit:aumu,VekP,Kzor", ComponentIdentity{"aumu", "VekP", "Kzor"}},
        {"AudioUnit:Synths/aumu,VekP", std::nullopt},
        {"AudioUnit:Synths/aumu,VekP,Kzor,xxxx", std::nullopt},
        {"AudioUnit:Synths/aumu,VekPP,Kzor", std::nullopt},
        {"AudioUnit:Synths/aumu,Vek,Kzor", std::nullopt},
        {"AudioUnit:Synths/", std::nullopt},
        {"", std::nullopt},
        {"/usr/lib/vst3/Some.vst3", std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseAudioUnitIdentifier(c.text), c.expected);
    }
}

#if !JUCE_MAC
// The stand-in format answers to the wrapper's description and finds only what is there.
TEST(ComponentIdentity, StandInFormatResolvesByIdentity)
{
    auto format = makeInstrumentFormat();
    EXPECT_EQ(format->getName(), "AudioUnit");
    EXPECT_TRUE(format->fileMightContainThisPluginType(instrumentIdentifier));
    EXPECT_FALSE(format->fileMightContainThisPluginType("/usr/lib/vst3/Some.vst3"));

    juce::PluginDescription d;
    d.pluginFormatName = "AudioUnit";
    d.fileOrIdentifier = instrumentIdentifier;
    // Nothing is registered yet, so this holds only if no earlier test left a registration under
    // the same identity.
    EXPECT_FALSE(format->doesPluginStillExist(d));
    {
        // The guard's scope is the point: its destructor removes the registration, so the creation
        // attempt further down meets an absent component again with the same description.
        test::RegisteredFake fake;
        EXPECT_TRUE(format->doesPluginStillExist(d));
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, instrumentIdentifier);
        // Fatal on purpose, because the next line dereferences the first element.
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(found[0]->isInstrument);
    }

    juce::String error;
    bool called = false;
    // The callback writes to locals by reference, so the test pumps the message loop until it has
    // run. A callback made before this call returns works too, since the predicate is tested
    // before any pumping.
    format->createPluginInstanceAsync(d, 44100.0, 512,
                                      [&](std::unique_ptr<juce::AudioPluginInstance> i, const juce::String& e) {
                                          called = true;
                                          EXPECT_EQ(i, nullptr);
                                          error = e;
                                      });
    EXPECT_TRUE(test::pumpUntil([&] { return called; }));
    EXPECT_EQ(error, "component aumu/VekP/Kzor is not installed");
}
#endif

#if !JUCE_MAC && JUCE_PLUGINHOST_VST3
TEST(ComponentIdentity, Vst3ClassIdentifierOfTheInstrument)
{
    // 'K' 'z' 'o' 'r' and 'V' 'e' 'k' 'P' in ASCII, after JUCE's two fixed words.
    const std::array<juce::uint8, 16> expected{0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                               0x4B, 0x7A, 0x6F, 0x72, 0x56, 0x65, 0x6B, 0x50};
    // Only two of the three codes enter the identifier, manufacturer first; the type "aumu" leaves
    // no trace in the sixteen bytes.
    EXPECT_EQ(vst3ClassId(instrumentIdentity), expected);
}

// Which installed class the wrapper hosts: the class identifier and the instrument category
// decide whether a class can be the instrument at all; the class named "Nuv" (the instrument
// installed with the application) beats a stand-in under the same identifier; otherwise the
// first found wins.
TEST(ComponentIdentity, ChoosesTheInstrumentAmongInstalledClasses)
{
    // Each of the other two identifiers differs from the first in one code only, so the rejection
    // rows below test plug-in code and manufacturer separately.
    const auto kzorVekP = vst3ClassId(instrumentIdentity);
    const auto kzorVekW = vst3ClassId({"aumu", "VekW", "Kzor"});
    const auto kzosVekP = vst3ClassId({"aumu", "VekP", "Kzos"});
    auto cls = [](const char* name, std::array<juce::uint8, 16> id, const char* sub) {
        InstalledClass c;
        c.name = name;
        c.classId = id;
        c.subCategories = sub;
        return c;
    };
    const auto real = cls("Nuv", kzorVekP, "Instrument|Synth");
    const auto probe = cls("NuvProbeInstrument", kzorVekP, "Instrument|Synth");
    const auto other = cls("NuvOther", kzorVekP, "Instrument");
    struct Case
    {
        const char* what;
        std::vector<InstalledClass> classes;
        int chosen; // index, -1 none
    };
    // The rejected classes are all named "Nuv", which shows that the name cannot make up for a
    // wrong identifier or category. "Instrumental|Synth" shows that the category must match as a
    // whole word between bars, not as a prefix.
    const Case cases[] = {
        {"stand-in found first", {probe, real}, 1},
        {"real found first", {real, probe}, 0},
        {"stand-in alone", {probe}, 0},
        {"two stand-ins", {probe, other}, 0},
        {"two real copies", {real, real}, 0},
        {"wrong plug-in code", {cls("Nuv", kzorVekW, "Instrument|Synth")}, -1},
        {"wrong manufacturer", {cls("Nuv", kzosVekP, "Instrument|Synth")}, -1},
        {"not an instrument", {cls("Nuv", kzorVekP, "Fx|Delay")}, -1},
        {"a category only like it", {cls("Nuv", kzorVekP, "Instrumental|Synth")}, -1},
        {"nothing installed", {}, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The result points into the vector passed in. Comparing addresses rather than contents is
        // what tells the first of two identical copies from the second.
        const auto* chosen = chooseInstalledClass(c.classes, instrumentIdentity);
        if (c.chosen < 0)
            EXPECT_EQ(chosen, nullptr);
        else
            EXPECT_EQ(chosen, &c.classes[static_cast<std::size_t>(c.chosen)]);
    }
}

// The lookup on real bundles: it opens only bundles named "Nuv...", never one named as the
// wrapper's own, reads their class lists without creating anything, and the real instrument wins
// over the probe (a stand-in under the same class identifier) whatever the names' order.
TEST(ComponentIdentity, LooksOnlyIntoNuvBundlesAndCreatesNothing)
{
    const juce::File probe = juce::File(NUV_PROBE_BUNDLE).getParentDirectory().getParentDirectory();
    const juce::File real = juce::File(NUV_INSTRUMENT_BUNDLE).getParentDirectory().getParentDirectory();
    struct Bundle
    {
        // Index into the two search folders made for each row, so it must be 0 or 1.
        int folder;
        bool isReal;
        const char* name;
    };
    struct Case
    {
        std::vector<Bundle> bundles;
        const char* chosenClass; // null: nothing found
        int chosenFolder;
        // Times the probe's module is loaded; the row with two real bundles expects 0, as only the
        // probe is counted.
        int probeLoads;
    };
    // A probe in the first folder does not end the search: the real instrument in the second still
    // wins. Between two real copies the earlier folder wins. The name prefix is case-sensitive, so
    // "nuvprobe" is never opened.
    const Case cases[] = {
        {{{0, false, "NuvProbeInstrument"}, {0, true, "Nuv"}}, "Nuv", 0, 1},
        {{{0, false, "Nuv-Probe"}, {0, true, "Nuv"}}, "Nuv", 0, 1}, // the probe's name sorts first
        {{{0, false, "NuvProbeInstrument"}}, "NuvProbeInstrument", 0, 1},
        {{{0, false, "NuvProbeInstrument"}, {1, true, "Nuv"}}, "Nuv", 1, 1},
        {{{0, true, "Nuv"}, {1, true, "Nuv"}}, "Nuv", 0, 0},
        {{{0, false, "Probe"}}, nullptr, 0, 0},
        {{{0, false, "nuvprobe"}}, nullptr, 0, 0},
        {{{0, false, "Nuv (Wrapped)"}}, nullptr, 0, 0},
    };
    for (const auto& c : cases)
    {
        juce::String trace;
        for (const auto& b : c.bundles)
            trace << b.folder << ":" << b.name << " ";
        SCOPED_TRACE(trace.toStdString());
        // This only picks an unused name; the folders come into being as bundles are copied, so a
        // row that uses one folder searches a path whose other entry does not exist.
        const juce::File root = juce::File::createTempFile("lookup");
        const juce::File folders[2] = {root.getChildFile("a"), root.getChildFile("b")};
        for (const auto& b : c.bundles)
            test::copyBundleAs(b.isReal ? real : probe, folders[b.folder], b.name);
        juce::FileSearchPath path;
        path.add(folders[0]);
        path.add(folders[1]);

        // Made anew for each row, ahead of the lookup whose loads it counts.
        test::ProbeLog log;
        ComponentFormat format;
        const auto found = format.findInstalled(instrumentIdentity, path);
        if (c.chosenClass == nullptr)
        {
            EXPECT_EQ(found, nullptr);
        }
        else if (found == nullptr)
        {
            // A non-fatal failure keeps the loop going; a fatal one would leave the test here,
            // skipping the later rows and the removal of this row's folder.
            ADD_FAILURE() << "nothing found";
        }
        else
        {
            EXPECT_EQ(found->name, c.chosenClass);
            // When both folders hold a bundle of the same name, only the parent folder shows which
            // copy was chosen.
            EXPECT_EQ(juce::File(found->fileOrIdentifier).getParentDirectory(), folders[c.chosenFolder]);
            EXPECT_EQ(found->pluginFormatName, "VST3");
            EXPECT_TRUE(found->isInstrument);
            EXPECT_EQ(found->uniqueId, ComponentFormat::vst3ClassHash(instrumentIdentity));
        }
        EXPECT_EQ(log.count("loaded"), c.probeLoads);
        // Reading a class list has to load the module, but must not create an instance.
        EXPECT_EQ(log.count("constructed"), 0);
        root.deleteRecursively();
    }
}
#endif

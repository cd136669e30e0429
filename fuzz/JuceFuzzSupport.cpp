#include "fuzz/JuceFuzzSupport.h"

#include <string>

#include "fuzz/FuzzSupport.h"
#include "testrom/RomFolder.h"
#include "testrom/SyntheticRomSet.h"

namespace vek::fuzz {

namespace {

struct TemporaryFolder
{
    juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getNonexistentChildFile("nuv-fuzz-" + juce::String(juce::Random::getSystemRandom().nextInt()), "");
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
};

const juce::File& processFolder()
{
    static const TemporaryFolder temporary;
    return temporary.folder;
}

} // namespace

const juce::File& syntheticRomFolder()
{
    static const juce::File roms = [] {
        const auto folder = processFolder().getChildFile("roms");
        std::string error;
        require(testrom::writeRomSet(folder.getFullPathName().toStdString(), testrom::makeSyntheticRomSet(), error),
                "the synthetic ROM set is written");
        return folder;
    }();
    return roms;
}

juce::File emptyScratchFolder()
{
    const auto scratch = processFolder().getChildFile("scratch");
    scratch.deleteRecursively();
    scratch.createDirectory();
    return scratch;
}

bool writeFile(const juce::File& file, const void* data, std::size_t size)
{
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !out.setPosition(0) || !out.truncate().wasOk())
        return false;
    const bool written = size == 0 || out.write(data, size);
    out.flush();
    return written && out.getStatus().wasOk();
}

} // namespace vek::fuzz

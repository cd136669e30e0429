/*
 * Gives a fuzz process one randomly named temporary folder, with the ROM set under roms and the
 * files of a run under scratch. The folder is created on first use, and its static owner deletes
 * it with its contents at normal exit.
 */
#include "fuzz/JuceFuzzSupport.h"

#include <cstdio>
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

// Deleting before creating drops whatever an earlier call's user left, so a file path from that
// call no longer exists.
juce::File emptyScratchFolder()
{
    const auto scratch = processFolder().getChildFile("scratch");
    scratch.deleteRecursively();
    scratch.createDirectory();
    return scratch;
}

bool writeFile(const juce::File& file, const void* data, std::size_t size)
{
    // Plain stdio: JUCE's file stream syncs to the disk on every flush, which would cost more than
    // the run itself.
    std::FILE* out = std::fopen(file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;
    // An empty input skips fwrite, so its data pointer is not used.
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    // The close comes first so that it also happens after a short write; buffered bytes that fail
    // to reach the file count as failure.
    return std::fclose(out) == 0 && written;
}

} // namespace vek::fuzz

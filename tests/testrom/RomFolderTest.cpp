/*
 * Writes a synthetic set of four ROM images to disk and checks when a folder counts as a complete
 * set. Recognition depends on file contents and lengths, not on names, and looks only at files
 * directly in the folder. Each test works in its own temporary folder, while the images themselves
 * are shared because they are only read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/RomCheck.h"
#include "testrom/RomFolder.h"
#include "testrom/SyntheticRomSet.h"

namespace fs = std::filesystem;
using namespace vek::testrom;

namespace {
// Owns a new folder under the system's temporary directory and deletes it with its contents at
// scope end, so a failed ASSERT that leaves the test early still cleans up.
struct TempFolder
{
    fs::path path;
    TempFolder()
    {
        std::random_device rd;
        path = fs::temp_directory_path() / ("vek-romfolder-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempFolder()
    {
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The set is built on the first call and lives until the program ends, so the cases below can keep
// pointers to its vectors.
const SyntheticRomSet& romSet()
{
    static const SyntheticRomSet set = makeSyntheticRomSet();
    return set;
}

void writeFile(const fs::path& p, const std::vector<std::uint8_t>& data)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
} // namespace

TEST(RomFolder, WritesTheFourFilesUnderTheirNamesAndRecognisesThem)
{
    TempFolder t;
    const fs::path folder = t.path / "new" / "roms"; // created with its parents
    std::string error;
    ASSERT_TRUE(writeRomSet(folder, romSet(), error)) << error;
    // The slots come in the same order as kRomFileNames, so index s pairs an image with its file
    // name.
    const auto slots = romSet().slots();
    for (std::size_t s = 0; s < 4; ++s)
    {
        const fs::path file = folder / vek::kRomFileNames[s];
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(fs::file_size(file), slots[s]->size());
    }
    EXPECT_TRUE(folderFillsAllSlots(folder));
    // Writing again replaces the files.
    EXPECT_TRUE(writeRomSet(folder, romSet(), error)) << error;
    EXPECT_TRUE(folderFillsAllSlots(folder));
}

TEST(RomFolder, CheckFollowsTheRecognitionRule)
{
    const auto& set = romSet();
    // Each copy differs from its good image in one way: one byte fewer, one byte more, or one
    // flipped bit at an unchanged length.
    auto truncated = set.u26;
    truncated.pop_back();
    auto longer = set.upper;
    longer.push_back(0);
    auto altered = set.lower;
    altered[100] ^= 1;

    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> files;
        bool complete;
    };
    const Case cases[] = {
        {"any names", {{"a", &set.u26}, {"b.bin", &set.lower}, {"c", &set.u25}, {"d.zip", &set.upper}}, true},
        {"swapped names",
         {{"vek-102-upper.bin", &set.lower},
          {"vek-102-lower.bin", &set.upper},
          {"zif-u25.bin", &set.u26},
          {"zif-u26.bin", &set.u25}},
         true},
        {"three images", {{"a", &set.upper}, {"b", &set.lower}, {"c", &set.u25}}, false},
        {"one image twice", {{"a", &set.upper}, {"b", &set.upper}, {"c", &set.u25}, {"d", &set.u26}}, false},
        {"a byte short", {{"a", &set.upper}, {"b", &set.lower}, {"c", &set.u25}, {"d", &truncated}}, false},
        {"a byte long", {{"a", &longer}, {"b", &set.lower}, {"c", &set.u25}, {"d", &set.u26}}, false},
        {"a changed byte", {{"a", &set.upper}, {"b", &altered}, {"c", &set.u25}, {"d", &set.u26}}, false},
    };
    for (const auto& c : cases)
    {
        // A fresh folder for each case keeps an earlier case's files from filling a slot.
        TempFolder t;
        for (const auto& [name, data] : c.files)
            writeFile(t.path / name, *data);
        EXPECT_EQ(folderFillsAllSlots(t.path), c.complete) << c.what;
    }

    // Only the folder's own files count, not those of its subfolders.
    TempFolder t;
    // All four images are present, but the fourth lies in "sub", so one slot stays empty.
    writeFile(t.path / "a", set.upper);
    writeFile(t.path / "b", set.lower);
    writeFile(t.path / "c", set.u25);
    fs::create_directories(t.path / "sub");
    writeFile(t.path / "sub" / "d", set.u26);
    EXPECT_FALSE(folderFillsAllSlots(t.path));
    EXPECT_FALSE(folderFillsAllSlots(t.path / "missing"));
}

TEST(RomFolder, WriteFailsWhereNoFolderCanBe)
{
    TempFolder t;
    // A regular file stands where the parent folder would have to be, so "roms" cannot be created
    // beneath it.
    writeFile(t.path / "plain", {1, 2, 3});
    std::string error;
    EXPECT_FALSE(writeRomSet(t.path / "plain" / "roms", romSet(), error));
    EXPECT_FALSE(error.empty());
}

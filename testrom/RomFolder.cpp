/*
 * Stores a synthetic ROM set as one file per slot, and tests a folder for a complete set by size
 * and check value. Writing picks names by slot index, whereas the scan takes regular files in
 * whatever order the directory lists them and stops as soon as the four slots are filled.
 */
#include "testrom/RomFolder.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "common/RomCheck.h"
#include "vek/RomCheckValues.h"

namespace vek::testrom {
namespace fs = std::filesystem;

bool writeRomSet(const fs::path& folder, const SyntheticRomSet& set, std::string& error)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
    {
        error = "cannot create the folder " + folder.string();
        return false;
    }
    const auto slots = set.slots();
    for (std::size_t s = 0; s < slots.size(); ++s)
    {
        const fs::path file = folder / kRomFileNames[s];
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(slots[s]->data()), static_cast<std::streamsize>(slots[s]->size()));
        // Closing flushes buffered bytes, so a write that fails only then still shows in the
        // stream state tested next. On failure, files already written for earlier slots stay in
        // the folder.
        out.close();
        if (!out)
        {
            error = "cannot write " + file.string();
            return false;
        }
    }
    return true;
}

bool folderFillsAllSlots(const fs::path& folder, const std::array<std::uint32_t, 4>& checkValues)
{
    std::array<bool, kRomSlotCount> filled{};
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    for (const auto& entry : it)
    {
        std::error_code e;
        if (!entry.is_regular_file(e) || e)
            continue;
        const auto size = entry.file_size(e);
        // A cheap filter before reading: it admits two sizes, and the loop below compares the
        // exact size of each slot.
        if (e || (size != kRomSlotSizes[0] && size != kRomSlotSizes[2]))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.size() != size)
            continue;
        const std::uint32_t check = romCheckValue(data.data(), data.size());
        // The loop runs on after a match, so one file fills each open slot whose size and value it
        // meets.
        for (std::size_t s = 0; s < filled.size(); ++s)
            if (!filled[s] && data.size() == kRomSlotSizes[s] && check == checkValues[s])
                filled[s] = true;
        if (filled[0] && filled[1] && filled[2] && filled[3])
            return true;
    }
    return false;
}

bool folderFillsAllSlots(const fs::path& folder) { return folderFillsAllSlots(folder, expectedRomCheckValues); }

} // namespace vek::testrom

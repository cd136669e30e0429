#pragma once
// Writing the synthetic ROM set into a folder, and checking that a folder holds a complete set
// by the same rule recognition uses: a file fills a slot when its size is exactly the slot's and
// its check value is the slot's expected value, whatever its name.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "testrom/SyntheticRomSet.h"

namespace vek::testrom {

// Writes the four images under their ROM-folder names into `folder`, creating it. On failure
// returns false and says why in `error`.
bool writeRomSet(const std::filesystem::path& folder, const SyntheticRomSet& set, std::string& error);

// True when the regular files directly in `folder` (any names, no subfolders) fill all four
// slots. Only files of a slot's size are read; the first file that fits an empty slot fills it.
bool folderFillsAllSlots(const std::filesystem::path& folder, const std::array<std::uint32_t, 4>& checkValues);
bool folderFillsAllSlots(const std::filesystem::path& folder);

} // namespace vek::testrom

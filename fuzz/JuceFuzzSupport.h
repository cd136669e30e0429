#pragma once
// Folders the JUCE-using fuzz targets work in, under the system's temporary folder and removed
// when the process ends.
#include <juce_core/juce_core.h>

namespace vek::fuzz {

// A folder holding the synthetic ROM set, written once per process.
const juce::File& syntheticRomFolder();

// The scratch folder of this process, emptied by each call.
juce::File emptyScratchFolder();

// Writes the bytes as the file's whole content; an empty file for none (JUCE's replaceWithData
// deletes the file instead).
bool writeFile(const juce::File& file, const void* data, std::size_t size);

} // namespace vek::fuzz

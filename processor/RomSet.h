#pragma once
// The ROM folder, recognition of ROM images by content, and their import.
#include <juce_core/juce_core.h>

#include "common/RomCheck.h"

// The four ROM images, always in slot order; a slot is empty while its block has size 0.
struct RomSet
{
    juce::MemoryBlock firmwareEven, firmwareOdd, waveU25, waveU26;

    // Slot 0..3 (vek::RomSlot); any other index is clamped to the last slot.
    juce::MemoryBlock& slot(int index);
    const juce::MemoryBlock& slot(int index) const;
    bool isFilled(int index) const { return slot(index).getSize() > 0; }
    bool isFull() const;
};

// Entries of ROM size read from one zip archive at most: an archive is untrusted, and thousands of
// entries that each claim 512 KB would keep the message thread inflating for minutes.
inline constexpr int kMaxRomEntriesPerArchive = 64;

// Zip archives of this size or more are never opened.
inline constexpr juce::int64 kMaxRomArchiveSize = 0x4000000;

// The ROM folder under `base`: base/Nuv/roms, created with any missing parents (failures are
// ignored and the path returned anyway). A legacy base/Vek folder that holds a "roms" folder is
// moved to base/Nuv first, when base/Nuv does not exist.
juce::File findRomFolderIn(const juce::File& base);

// The ROM folder under the group container, else under the application data folder.
juce::File findRomFolder();

// Fills the empty slots that the data matches by size and check value; a filled slot is never
// replaced, so the first copy of an image wins.
void identifyRomImage(const juce::MemoryBlock& data, RomSet& set);

// Reads a regular file of 64 KB or 512 KB whole; false for anything else (special files are never
// opened, and nothing else could be an image).
bool loadRomSizedFile(const juce::File& file, juce::MemoryBlock& data);

// Searches `folder` and up to `depth` levels of folders below it for ROM images, loose or inside
// zip archives, recognising them by content alone. Each folder's own files come before its
// subfolders; listings are taken in name order. Stops as soon as all four slots are filled.
void importRomFiles(const juce::File& folder, int depth, RomSet& set);

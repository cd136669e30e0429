#pragma once
// The ROM folder, recognition of ROM images by content, and their import.
#include <juce_core/juce_core.h>

#include "common/RomCheck.h"

struct RomSet
{
    juce::MemoryBlock firmwareEven, firmwareOdd, waveU25, waveU26;

    juce::MemoryBlock& slot(int index);
    bool isFull() const;
};

// Returns the ROM folder after creating it.
juce::File findRomFolder();

// Fills the empty slots that the data matches by size and check value.
void identifyRomImage(const juce::MemoryBlock& data, RomSet& set);

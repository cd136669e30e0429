#include "processor/RomSet.h"

#include "vek/RomCheckValues.h"

juce::MemoryBlock& RomSet::slot(int index)
{
    switch (index)
    {
        case 0: return firmwareEven;
        case 1: return firmwareOdd;
        case 2: return waveU25;
        default: return waveU26;
    }
}

bool RomSet::isFull() const
{
    return firmwareEven.getSize() > 0 && firmwareOdd.getSize() > 0 && waveU25.getSize() > 0 && waveU26.getSize() > 0;
}

juce::File findRomFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Nuv").getChildFile("roms");
    folder.createDirectory();
    return folder;
}

void identifyRomImage(const juce::MemoryBlock& data, RomSet& set)
{
    for (int s = 0; s < vek::kRomSlotCount; ++s)
    {
        auto& block = set.slot(s);
        if (block.getSize() == 0 && data.getSize() == vek::kRomSlotSizes[(size_t) s]
            && vek::romCheckValue(static_cast<const std::uint8_t*>(data.getData()), data.getSize()) == vek::expectedRomCheckValues[(size_t) s])
            block = data;
    }
}

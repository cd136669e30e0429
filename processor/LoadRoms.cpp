#include "processor/RomSet.h"
#include "processor/VEKAudioProcessor.h"

bool VEKAudioProcessor::loadRoms(const juce::File& romFolder)
{
    RomSet set;
    for (int s = 0; s < vek::kRomSlotCount; ++s)
    {
        juce::MemoryBlock data;
        if (romFolder.getChildFile(vek::kRomFileNames[(size_t) s]).loadFileAsData(data))
            identifyRomImage(data, set);
    }
    if (!set.isFull() || set.firmwareEven.getSize() != set.firmwareOdd.getSize())
        return false;
    image = vek::interleaveFirmware(static_cast<const std::uint8_t*>(set.firmwareEven.getData()),
                                    static_cast<const std::uint8_t*>(set.firmwareOdd.getData()), set.firmwareEven.getSize());
    romsLoaded.store(true);
    return true;
}

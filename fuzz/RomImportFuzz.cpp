// ROM import from a folder the user chose: arbitrary files and zip archives, loose or in a
// subfolder. Whatever they hold, the import ends and fills a slot only with an image of the slot's
// size and check value.
//
// Input: a mode byte, then the file's bytes. Mode bits 0-1: the file is "a.zip", "a.ZIP",
// "a.bin" or the bytes repeated to a firmware image's size as "a.bin"; bit 2: it lies in a
// subfolder.
#include <cstdint>
#include <vector>

#include "common/RomCheck.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/JuceFuzzSupport.h"
#include "processor/RomSet.h"
#include "vek/RomCheckValues.h"

using vek::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0];
    ++data;
    --size;

    const auto folder = vek::fuzz::emptyScratchFolder();
    auto place = (mode & 4) != 0 ? folder.getChildFile("sub") : folder;
    place.createDirectory();
    const char* names[] = {"a.zip", "a.ZIP", "a.bin", "a.bin"};
    const auto file = place.getChildFile(names[mode & 3]);
    if ((mode & 3) == 3 && size > 0)
    {
        std::vector<std::uint8_t> image(vek::kRomSlotSizes[vek::slotFirmwareEven]);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = data[i % size];
        require(vek::fuzz::writeFile(file, image.data(), image.size()), "the file is written");
    }
    else
        require(vek::fuzz::writeFile(file, data, size), "the file is written");

    RomSet set;
    importRomFiles(folder, 2, set);
    for (int s = 0; s < vek::kRomSlotCount; ++s)
    {
        if (!set.isFilled(s))
            continue;
        const auto& block = set.slot(s);
        require(block.getSize() == vek::kRomSlotSizes[static_cast<std::size_t>(s)], "a filled slot has its size");
        require(vek::romCheckValue(static_cast<const std::uint8_t*>(block.getData()), block.getSize())
                    == vek::expectedRomCheckValues[static_cast<std::size_t>(s)],
                "a filled slot has its check value");
    }
    return 0;
}

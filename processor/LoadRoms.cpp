#include "processor/RomSet.h"
#include "ui/Ui.h"
#include "processor/VEKAudioProcessor.h"

namespace {

// Reads the four stored names from the ROM folder and recognises each by content, so a file
// stored under the wrong name still fills the right slot. Only regular files of an image's size
// are read: nothing else could be recognised, and a FIFO or a huge file under one of the names
// must not block or exhaust the message thread.
RomSet readRomFolder(const juce::File& romFolder)
{
    RomSet set;
    for (const char* name : vek::kRomFileNames)
    {
        juce::MemoryBlock data;
        if (loadRomSizedFile(romFolder.getChildFile(name), data))
            identifyRomImage(data, set);
    }
    return set;
}

} // namespace

bool VEKAudioProcessor::loadRoms(const juce::File& romFolder)
{
    const auto set = readRomFolder(romFolder);
    // All or nothing: with any image missing, nothing of the processor changes.
    if (!set.isFull() || set.firmwareEven.getSize() != set.firmwareOdd.getSize())
        return false;

    // The engine and the model hold a pointer to this vector, so it is rebuilt in place. No engine
    // thread runs and the audio thread leaves the image alone while the ROMs are not loaded.
    const auto half = set.firmwareEven.getSize();
    const auto* even = static_cast<const std::uint8_t*>(set.firmwareEven.getData());
    const auto* odd = static_cast<const std::uint8_t*>(set.firmwareOdd.getData());
    image.resize(2 * half);
    for (std::size_t i = 0; i < half; ++i)
    {
        image[2 * i] = even[i];
        image[2 * i + 1] = odd[i];
    }

    // The sound engine, built from the image and the two wave ROMs (set.waveU25 gives wave samples
    // 0x00000-0x7FFFF, set.waveU26 the rest), replaces any previous one.
    auto bytesOf = [](const juce::MemoryBlock& b) {
        return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(b.getData()), b.getSize());
    };
    engine = vek::makeSynthEngine(&image, bytesOf(set.waveU25), bytesOf(set.waveU26));

    // The front-panel model on the same image, over any previous one (no engine thread runs).
    ui = std::make_unique<vek::ui::Ui>(image);

    // Stored last: a thread that sees the flag sees the image, the engine and the model.
    romsLoaded.store(true, std::memory_order_seq_cst);
    return true;
}

#include "processor/RomSet.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "processor/Platform.h"
#include "vek/RomCheckValues.h"

juce::MemoryBlock& RomSet::slot(int index)
{
    switch (index)
    {
    case vek::slotFirmwareEven: return firmwareEven;
    case vek::slotFirmwareOdd: return firmwareOdd;
    case vek::slotWaveU25: return waveU25;
    default: return waveU26;
    }
}

const juce::MemoryBlock& RomSet::slot(int index) const { return const_cast<RomSet&>(*this).slot(index); }

bool RomSet::isFull() const
{
    for (int s = 0; s < vek::kRomSlotCount; ++s)
        if (!isFilled(s))
            return false;
    return true;
}

juce::File findRomFolderIn(const juce::File& base)
{
    const auto application = base.getChildFile("Nuv");
    const auto legacy = base.getChildFile("Vek");
    // Only a folder that is plainly ours moves: "Vek" is a generic name, and on Linux the base is
    // ~/.config, shared by every program.
    if (!application.exists() && legacy.isDirectory() && legacy.getChildFile("roms").isDirectory())
        legacy.moveFileTo(application);
    const auto roms = application.getChildFile("roms");
    roms.createDirectory();
    return roms;
}

juce::File findRomFolder()
{
    auto base = vek::platform::groupContainerBase();
    if (base.getFullPathName().isEmpty())
        base = vek::platform::applicationDataBase();
    return findRomFolderIn(base);
}

void identifyRomImage(const juce::MemoryBlock& data, RomSet& set)
{
    const auto size = data.getSize();
    bool haveCheck = false;
    std::uint32_t check = 0;
    for (int s = 0; s < vek::kRomSlotCount; ++s)
    {
        auto& block = set.slot(s);
        if (block.getSize() != 0 || size != vek::kRomSlotSizes[(size_t)s])
            continue;
        if (!haveCheck)
        {
            check = vek::romCheckValue(static_cast<const std::uint8_t*>(data.getData()), size);
            haveCheck = true;
        }
        if (check == vek::expectedRomCheckValues[(size_t)s])
            block = data;
    }
}

namespace {

bool isRomSize(juce::int64 size)
{
    return size == (juce::int64)vek::kRomSlotSizes[vek::slotFirmwareEven]
           || size == (juce::int64)vek::kRomSlotSizes[vek::slotWaveU25];
}

juce::Array<juce::File> sortedChildren(const juce::File& folder, int whatToFind)
{
    auto children = folder.findChildFiles(whatToFind, false, "*");
    std::sort(children.begin(), children.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return children;
}

// Reads exactly `size` bytes and requires the stream to end there; anything shorter or longer
// is a damaged or lying entry.
bool readExactly(juce::InputStream& in, juce::int64 size, juce::MemoryBlock& data)
{
    data.setSize((size_t)size, false);
    auto* dst = static_cast<char*>(data.getData());
    juce::int64 got = 0;
    while (got < size)
    {
        const auto n = in.read(dst + got, (int)std::min<juce::int64>(size - got, 0x10000));
        if (n <= 0)
            return false;
        got += n;
    }
    char more = 0;
    return in.read(&more, 1) <= 0; // the whole content, not a longer one cut to size
}

// The entry sizes come from the archive's central directory and are trusted only as far as the
// data really delivers them; entries are read into memory, never extracted and never named.
void importZipArchive(std::unique_ptr<juce::InputStream> archive, RomSet& set)
{
    juce::ZipFile zip(archive.release(), true);
    int candidates = 0;
    for (int i = 0; i < zip.getNumEntries() && candidates < kMaxRomEntriesPerArchive && !set.isFull(); ++i)
    {
        const auto* entry = zip.getEntry(i);
        if (entry == nullptr || !isRomSize(entry->uncompressedSize))
            continue;
        ++candidates;
        std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
        juce::MemoryBlock data;
        if (in != nullptr && readExactly(*in, entry->uncompressedSize, data))
            identifyRomImage(data, set);
    }
}

void importRomFile(const juce::File& file, RomSet& set)
{
    // Special files are left alone before and after opening: the name may change in between.
    if (!vek::platform::isRegularFile(file))
        return;
    auto in = vek::platform::openRegularFile(file);
    if (in == nullptr)
        return;
    const auto size = in->getTotalLength();
    if (file.hasFileExtension("zip"))
    {
        // An archive is only ever an archive, even when it has the size of an image.
        if (size > 0 && size < kMaxRomArchiveSize)
            importZipArchive(std::move(in), set);
        return;
    }
    juce::MemoryBlock data;
    if (isRomSize(size) && readExactly(*in, size, data))
        identifyRomImage(data, set);
}

} // namespace

bool loadRomSizedFile(const juce::File& file, juce::MemoryBlock& data)
{
    if (!vek::platform::isRegularFile(file))
        return false;
    auto in = vek::platform::openRegularFile(file);
    return in != nullptr && isRomSize(in->getTotalLength()) && readExactly(*in, in->getTotalLength(), data);
}

void importRomFiles(const juce::File& folder, int depth, RomSet& set)
{
    for (const auto& file : sortedChildren(folder, juce::File::findFiles))
    {
        importRomFile(file, set);
        if (set.isFull())
            return;
    }
    if (depth <= 0)
        return;
    for (const auto& sub : sortedChildren(folder, juce::File::findDirectories))
    {
        importRomFiles(sub, depth - 1, set);
        if (set.isFull())
            return;
    }
}

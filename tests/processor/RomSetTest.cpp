/*
 * Tests how ROM images are recognised, searched for, loaded and kept in their folder. Generated
 * images are forged to the expected check values, so they pass for ROMs while their contents stay
 * distinguishable. Cases lay out loose files, archives or FIFOs in a fresh temporary folder, run
 * the import or construct a processor on it, and compare the filled slots as a bit mask along with
 * the bytes they hold. Import fills a RomSet from files of any name, whereas a processor reads
 * four fixed names and interleaves the two firmware halves into one image.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FirmwareImage.h"
#include "common/RomCheck.h"
#include "processor/Platform.h"
#include "processor/RomSet.h"
#include "processor/VEKAudioProcessor.h"
#include "testrom/Forge.h"
#include "testrom/SyntheticRomSet.h"
#include "vek/RomCheckValues.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A xorshift generator, so a seed gives the same bytes on every run and a failure can be repeated.
// The `+ 1u` gives seed 0 a starting state of 1; a state of zero would yield zeros for ever.
Bytes randomBytes(std::size_t size, std::uint32_t seed)
{
    Bytes b(size);
    std::uint32_t x = seed * 2654435761u + 1u;
    for (auto& v : b)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// Deterministic contents of `size` bytes forged to the check value of `slot`.
Bytes forged(std::size_t size, int slot, std::uint32_t seed)
{
    auto b = randomBytes(size, seed);
    vek::testrom::forgeCheckValue(b, vek::expectedRomCheckValues[(size_t)slot]);
    return b;
}

// Two seeds for one slot give different images that are both recognised as that slot, which the
// tests on duplicates rely on.
Bytes romImage(int slot, std::uint32_t seed) { return forged(vek::kRomSlotSizes[(size_t)slot], slot, seed); }

// One recognisable image per slot.
const std::array<Bytes, 4>& images()
{
    // Built once on first use, so forging is paid for once per process and references to these
    // images stay valid in the case tables.
    static const std::array<Bytes, 4> set{romImage(0, 11), romImage(1, 12), romImage(2, 13), romImage(3, 14)};
    return set;
}

juce::MemoryBlock block(const Bytes& b) { return {b.data(), b.size()}; }

// Sizes are compared first so that memcmp cannot read past the shorter buffer, and empty data
// skips it because its pointer may be null.
bool holds(const juce::MemoryBlock& m, const Bytes& b)
{
    return m.getSize() == b.size() && (b.empty() || std::memcmp(m.getData(), b.data(), b.size()) == 0);
}

// Bit s set when slot s is filled.
int filledMask(const RomSet& set)
{
    // Slots 0 and 2 filled, for example, give 0b0101.
    int mask = 0;
    for (int s = 0; s < 4; ++s)
        if (set.isFilled(s))
            mask |= 1 << s;
    return mask;
}

// Each filled slot must hold the image made for it.
void expectCanonical(const RomSet& set)
{
    // Empty slots are passed over, so an empty set satisfies this check; the callers compare
    // filledMask as well.
    for (int s = 0; s < 4; ++s)
    {
        if (set.isFilled(s))
        {
            EXPECT_TRUE(holds(set.slot(s), images()[(size_t)s])) << "slot " << s;
        }
    }
}

// A fresh folder of its own (mkdtemp: test processes run in parallel), deleted with everything in it.
struct TempDir
{
    juce::File dir;
    TempDir()
    {
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("nuv-romset-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        // mkdtemp overwrites the six X characters in place with a unique ending and creates the
        // folder, hence the writable string.
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            ADD_FAILURE() << "cannot create " << pattern;
            std::abort(); // the cases would otherwise write somewhere else
        }
        dir = juce::File(pattern);
    }
    ~TempDir()
    {
        if (dir.isDirectory())
            dir.deleteRecursively();
    }
    // Accepts nested paths such as "sub/a.bin"; the writing helpers create the folders in between.
    juce::File operator/(const char* path) const { return dir.getChildFile(path); }
};

void writeFile(const juce::File& f, const Bytes& b)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE(f.replaceWithData(b.data(), b.size())) << f.getFullPathName();
}

// Makes the central directory of a one-entry archive claim another uncompressed size.
void patchDeclaredSize(const juce::File& zip, std::uint32_t size)
{
    juce::MemoryBlock m;
    ASSERT_TRUE(zip.loadFileAsData(m));
    auto* b = static_cast<std::uint8_t*>(m.getData());
    ASSERT_GE(m.getSize(), 22u);
    // The end record of a ZIP without an archive comment is exactly the last 22 bytes. Its bytes
    // 16 to 19 hold the offset of the central directory, least significant byte first.
    const auto* eocd = b + m.getSize() - 22;
    const std::uint32_t dir = eocd[16] | (eocd[17] << 8) | (eocd[18] << 16) | (std::uint32_t{eocd[19]} << 24);
    // The uncompressed size occupies bytes 24 to 27 of the first directory entry, so 28 bytes must
    // exist from `dir` on. For 0x10000 the loop writes 00 00 01 00.
    ASSERT_LE(dir + 28, m.getSize());
    for (std::uint32_t k = 0; k < 4; ++k)
        b[dir + 24 + k] = static_cast<std::uint8_t>(size >> (8 * k));
    ASSERT_TRUE(zip.replaceWithData(m.getData(), m.getSize()));
}

struct ZipEntry
{
    juce::String name;
    Bytes data;
    int compression = 0; // 0 stored, 1..9 deflated
};

// A fixed time keeps the archive bytes independent of the clock. JUCE counts months from 0, so
// this is January.
const juce::Time kEntryTime(2020, 0, 1, 12, 0);

void writeZip(const juce::File& f, const std::vector<ZipEntry>& entries)
{
    juce::ZipFile::Builder builder;
    // Entries are written in the order given, which matters to the cases about duplicates and the
    // entry limit. The builder owns the streams it is handed.
    for (const auto& e : entries)
        builder.addEntry(new juce::MemoryInputStream(e.data.data(), e.data.size(), true), e.compression, e.name,
                         kEntryTime);
    f.getParentDirectory().createDirectory();
    // A JUCE FileOutputStream appends to an existing file, so an older archive has to go first.
    f.deleteFile();
    juce::FileOutputStream out(f);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(builder.writeToStream(out, nullptr));
}

// Zeros of a given length without holding them in memory.
class ZeroStream : public juce::InputStream
{
public:
    explicit ZeroStream(juce::int64 size) : length(size) {}
    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read(void* dest, int maxBytes) override
    {
        // Clamped to what is left: with length 10, position 8 and a request for 4 bytes, 2 are
        // delivered, and at the end 0.
        const auto n = (int)std::min<juce::int64>(maxBytes, length - position);
        std::memset(dest, 0, (size_t)n);
        position += n;
        return n;
    }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 p) override
    {
        // Clamping here and in read() keeps `position` within 0 to `length`, so the remaining
        // count cannot become negative.
        position = juce::jlimit<juce::int64>(0, length, p);
        return true;
    }

private:
    juce::int64 length, position = 0;
};

// An archive of exactly `total` bytes: the image as a stored entry and a stored padding entry.
void writeZipOfSize(const juce::File& f, const Bytes& rom, juce::int64 total)
{
    // Built twice: first with no padding to measure everything else, then with the difference.
    // Stored entries grow the file byte for byte, so if the probe takes 700 bytes and 1000 are
    // wanted, a padding of 300 is exact. `total` must not be smaller than the probe.
    auto build = [&](juce::int64 padding, juce::OutputStream& out) {
        juce::ZipFile::Builder builder;
        builder.addEntry(new juce::MemoryInputStream(rom.data(), rom.size(), true), 0, "rom.bin", kEntryTime);
        builder.addEntry(new ZeroStream(padding), 0, "padding", kEntryTime);
        return builder.writeToStream(out, nullptr);
    };
    juce::MemoryOutputStream probe;
    ASSERT_TRUE(build(0, probe));
    const auto overhead = (juce::int64)probe.getDataSize();
    f.deleteFile();
    {
        // The scope closes the stream, which flushes it before the file size is checked.
        juce::FileOutputStream out(f);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(build(total - overhead, out));
    }
    ASSERT_EQ(f.getSize(), total);
}

// Runs `fn` and reports whether anything opened the FIFO for reading meanwhile. A reader that
// would block is released by the probe's own open, so a fault shows as a failure, not a hang.
bool fifoOpenedDuring(const juce::File& fifo, const std::function<void()>& fn)
{
    // Shared between the probe thread and the caller, hence atomic.
    std::atomic<bool> done{false}, opened{false};
    const auto path = fifo.getFullPathName().toStdString();
    std::thread probe([&] {
        while (!done.load())
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK); // succeeds only with a reader
            if (fd >= 0)
            {
                opened = true;
                ::close(fd);
            }
            // Polling is enough for a blocking reader, which stays stuck in its open until the
            // probe comes round.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    fn();
    // The probe must be told to stop and be joined before these locals go out of scope.
    done = true;
    probe.join();
    return opened.load();
}

void makeFifo(const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    ASSERT_EQ(::mkfifo(f.getFullPathName().toRawUTF8(), 0600), 0);
}

RomSet importFrom(const juce::File& folder, int depth = 2)
{
    RomSet set;
    importRomFiles(folder, depth, set);
    return set;
}

} // namespace

TEST(RomSet, IdentifiesBySizeAndCheckValueOnly)
{
    struct Case
    {
        const char* what;
        Bytes data;
        int mask;
    };
    // The rejected cases get one property right and the other wrong: a forged check value at a
    // wrong size, or a slot's size with unrelated contents. This shows that neither is enough
    // alone.
    const Case cases[] = {
        {"upper firmware", images()[0], 0b0001},
        {"lower firmware", images()[1], 0b0010},
        {"U25 wave ROM", images()[2], 0b0100},
        {"U26 wave ROM", images()[3], 0b1000},
        {"one byte short, upper's value", forged(0xFFFF, 0, 1), 0},
        {"one byte long, upper's value", forged(0x10001, 0, 2), 0},
        {"64 KB with U25's value", forged(0x10000, 2, 3), 0},
        {"512 KB with upper's value", forged(0x80000, 0, 4), 0},
        {"64 KB with no slot's value", randomBytes(0x10000, 5), 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases)
    {
        RomSet set;
        identifyRomImage(block(c.data), set);
        EXPECT_EQ(filledMask(set), c.mask) << c.what;
        expectCanonical(set);
    }

    // A filled slot is never replaced, not even by a different image of the same check value.
    RomSet set;
    const auto other = romImage(0, 99);
    // If the two images were equal, the check below could not tell a kept image from a replaced
    // one.
    ASSERT_NE(other, images()[0]);
    identifyRomImage(block(images()[0]), set);
    identifyRomImage(block(other), set);
    EXPECT_TRUE(holds(set.firmwareEven, images()[0]));
    EXPECT_EQ(filledMask(set), 0b0001);
}

TEST(RomSet, ImportRecognisesContentUnderAnyName)
{
    TempDir t;
    // The stored names say nothing: each holds another slot's image.
    writeFile(t / "vek-102-upper.bin", images()[1]);
    // Slot 3 must be filled from this file, since the one properly named for it, written below,
    // has the wrong contents.
    writeFile(t / "vek-102-lower.bin", images()[3]);
    writeFile(t / "zif-u25.bin", images()[0]);
    writeFile(t / "dump.rom", images()[2]);
    writeFile(t / "zif-u26.bin", randomBytes(0x80000, 7)); // right name and size, wrong content
    writeFile(t / "notes.txt", {'h', 'i'});
    const auto set = importFrom(t.dir);
    EXPECT_EQ(filledMask(set), 0b1111);
    expectCanonical(set);
}

TEST(RomSet, ImportReadsArchivesByEntrySizeAndContent)
{
    const auto& img = images();
    // Zeros deflate to almost nothing, so archives with many ROM-sized entries stay small.
    auto junkEntries = [](int n, juce::int64 size) {
        std::vector<ZipEntry> e;
        for (int i = 0; i < n; ++i)
            e.push_back({"junk" + juce::String(i), Bytes((size_t)size, 0), 6});
        return e;
    };
    auto withImage = [](std::vector<ZipEntry> e, const Bytes& b) {
        // The image goes last, so it is reached only if the entries before it have not used up the
        // limit.
        e.push_back({"rom.bin", b, 0});
        return e;
    };
    // The extra byte follows a complete image, so a reader that stopped at the slot's size would
    // accept the prefix. The cases with a false declared size need the surplus to be noticed.
    auto plus1 = [](Bytes b) {
        b.push_back(0);
        return b;
    };
    struct Case
    {
        const char* what;
        std::function<void(const TempDir&)> setUp;
        int mask;
    };
    const Case cases[] = {
        {"stored entries in an upper-case .ZIP",
         [&](const TempDir& t) {
             writeZip(t / "ROMS.ZIP", {{"a", img[0]}, {"b", img[1]}, {"c", img[2]}, {"d", img[3]}});
         },
         0b1111},
        {"deflated entries",
         [&](const TempDir& t) {
             writeZip(t / "roms.zip", {{"a", img[3], 9}, {"b", img[2], 1}, {"c", img[1], 6}, {"d", img[0], 6}});
         },
         0b1111},
        {"entries of other sizes are skipped",
         [&](const TempDir& t) {
             writeZip(t / "roms.zip", {{"long", plus1(img[0])},
                                       {"short", Bytes(img[1].begin(), img[1].end() - 1)},
                                       {"wave", plus1(img[2])}});
         },
         0},
        {"a stored entry longer than it claims",
         [&](const TempDir& t) {
             // The entry holds 0x10001 bytes but claims 0x10000, so it passes a filter on declared
             // size and must be rejected while being read.
             writeZip(t / "lie.zip", {{"a", plus1(img[0])}});
             patchDeclaredSize(t / "lie.zip", 0x10000);
         },
         0},
        {"a deflated entry longer than it claims",
         [&](const TempDir& t) {
             writeZip(t / "lie.zip", {{"a", plus1(img[2]), 6}});
             patchDeclaredSize(t / "lie.zip", 0x80000);
         },
         0},
        {"a deflated entry shorter than it claims",
         [&](const TempDir& t) {
             // The opposite lie: 0xFFFF bytes are there and 0x10000 are claimed, so the data ends
             // early.
             writeZip(t / "lie.zip", {{"a", Bytes(img[1].begin(), img[1].end() - 1), 6}});
             patchDeclaredSize(t / "lie.zip", 0x10000);
         },
         0},
        {"a raw image named .zip is only an archive", [&](const TempDir& t) { writeFile(t / ".zip", img[0]); }, 0},
        {"a raw image named x.Zip is only an archive", [&](const TempDir& t) { writeFile(t / "x.Zip", img[1]); }, 0},
        {"loose files and an archive together",
         [&](const TempDir& t) {
             writeFile(t / "a.bin", img[0]);
             writeZip(t / "b.zip", {{"x", img[1]}, {"y", img[2], 6}});
             writeFile(t / "c.bin", img[3]);
         },
         0b1111},
        {"entry names are never used as paths",
         [&](const TempDir& t) {
             // Taken as a path from `sub`, the first name would land beside the temporary folder,
             // which is where the loop below looks for it. Both images must still be recognised by
             // content, hence slots 1 and 2.
             writeZip(t / "sub/evil.zip", {{"../../evil.bin", img[1]}, {"/tmp/evil2.bin", img[2]}});
         },
         0b0110},
        {"not an archive at all", [&](const TempDir& t) { writeFile(t / "broken.zip", randomBytes(5000, 3)); }, 0},
        {"the image after as many ROM-sized entries as are read",
         [&](const TempDir& t) {
             // The junk entries have a slot's size and use up the whole allowance, which leaves
             // the image one place too late.
             writeZip(t / "many.zip", withImage(junkEntries(kMaxRomEntriesPerArchive, 0x10000), img[0]));
         },
         0},
        {"the image just within the entries read",
         [&](const TempDir& t) {
             // One junk entry fewer makes the image the last entry that is still read.
             writeZip(t / "many.zip", withImage(junkEntries(kMaxRomEntriesPerArchive - 1, 0x80000), img[0]));
         },
         0b0001},
        {"entries of other sizes do not count against the limit",
         [&](const TempDir& t) {
             // Three times the limit, but 100 bytes fits no slot, so these are passed over without
             // being counted.
             writeZip(t / "many.zip", withImage(junkEntries(3 * kMaxRomEntriesPerArchive, 100), img[3]));
         },
         0b1000},
    };
    for (const auto& c : cases)
    {
        // A folder per case keeps images left by one case from filling slots in the next.
        TempDir t;
        c.setUp(t);
        const auto set = importFrom(t.dir);
        EXPECT_EQ(filledMask(set), c.mask) << c.what;
        expectCanonical(set);
        // Nothing is ever extracted: the folder holds only what the case put there.
        EXPECT_FALSE(t.dir.getParentDirectory().getChildFile("evil.bin").exists()) << c.what;
        EXPECT_FALSE(juce::File("/tmp/evil2.bin").exists()) << c.what;
    }
}

TEST(RomSet, ArchivesOf64MegabytesOrMoreAreNotOpened)
{
    struct Case
    {
        juce::int64 size;
        int mask;
    };
    // The pair brackets the limit: one byte below is read, exactly the limit is refused. Both
    // archives hold the same image, so size alone decides.
    for (const auto c : {Case{kMaxRomArchiveSize - 1, 0b0100}, Case{kMaxRomArchiveSize, 0}})
    {
        TempDir t;
        writeZipOfSize(t / "big.zip", images()[2], c.size);
        EXPECT_EQ(filledMask(importFrom(t.dir)), c.mask) << "archive of " << c.size << " bytes";
    }
}

TEST(RomSet, ImportSearchesAsManyFolderLevelsAsTheDepth)
{
    struct Case
    {
        const char* where;
        int depth;
        bool found;
    };
    // Depth 0 searches the given folder alone and each further level adds one layer of subfolders.
    // A negative depth does not mean unlimited.
    const Case cases[] = {
        {"x.bin", 0, true},     {"a/x.bin", 0, false},     {"a/x.bin", 1, true},
        {"a/b/x.bin", 2, true}, {"a/b/c/x.bin", 2, false}, {"a/b/c/x.bin", -1, false},
    };
    for (const auto& c : cases)
    {
        TempDir t;
        writeFile(t / c.where, images()[2]);
        EXPECT_EQ(importFrom(t.dir, c.depth).isFilled(vek::slotWaveU25), c.found) << c.where << " at depth " << c.depth;
    }

    // The search also descends into each of several sibling folders.
    TempDir t;
    writeFile(t / "a/x.bin", images()[0]);
    writeFile(t / "b/c/x.bin", images()[1]);
    // `d/e` lies two levels down, just within importFrom's default depth of 2.
    writeZip(t / "d/e/roms.zip", {{"u25", images()[2]}, {"u26", images()[3]}});
    const auto set = importFrom(t.dir);
    EXPECT_EQ(filledMask(set), 0b1111);
    expectCanonical(set);
}

TEST(RomSet, FirstCopyMetWinsAndFilesComeBeforeSubfolders)
{
    const auto a = images()[0], b = romImage(0, 42); // two different images, both recognised as upper
    ASSERT_NE(a, b);
    struct Case
    {
        const char* what;
        std::function<void(const TempDir&)> setUp;
        // Refers to `a` or `b` above, which outlive the table.
        const Bytes& winner;
    };
    // The subfolder is named `a` and the loose file `z.bin`, so a walk in plain name order would
    // enter the folder first and pick the other image. Swapping the contents in the second case
    // rules out a preference for one image.
    const Case cases[] = {
        {"A loose, B in a subfolder",
         [&](const TempDir& t) {
             writeFile(t / "a/b.bin", b);
             writeFile(t / "z.bin", a);
         },
         a},
        {"B loose, A in a subfolder",
         [&](const TempDir& t) {
             writeFile(t / "a/a.bin", a);
             writeFile(t / "z.bin", b);
         },
         b},
        {"B in an archive, A deeper",
         [&](const TempDir& t) {
             writeZip(t / "z.zip", {{"b", b}});
             writeZip(t / "a/a.zip", {{"a", a}});
         },
         b},
        {"two copies in one archive",
         [&](const TempDir& t) {
             // Within an archive the earlier entry wins, whatever its compression.
             writeZip(t / "r.zip", {{"1", a, 6}, {"2", b}});
         },
         a},
    };
    for (const auto& c : cases)
    {
        TempDir t;
        c.setUp(t);
        EXPECT_TRUE(holds(importFrom(t.dir).firmwareEven, c.winner)) << c.what;
    }
}

TEST(RomSet, SpecialFilesAreNeverOpened)
{
    // The FIFOs come first (in the folder itself, before the subfolder with the images).
    TempDir t;
    makeFifo(t / "rom.zip");
    makeFifo(t / "rom.bin");
    writeFile(t / "sub/a.bin", images()[0]);
    writeFile(t / "sub/b.bin", images()[1]);
    writeFile(t / "sub/c.bin", images()[2]);
    writeFile(t / "sub/d.bin", images()[3]);
    RomSet set;
    bool opened = fifoOpenedDuring(t / "rom.zip", [&] { importRomFiles(t.dir, 2, set); });
    EXPECT_FALSE(opened);
    // The search has to carry on past the FIFOs into `sub`, not merely avoid opening them.
    EXPECT_EQ(filledMask(set), 0b1111);

    // Opening checks the file it really opened, so a name swapped for a FIFO after the listing
    // cannot block either (the probe releases a blocked open instead of hanging the test).
    struct Case
    {
        const char* what;
        juce::File file;
        juce::int64 length; // -1: not opened
    };
    const Case cases[] = {
        {"FIFO", t / "rom.zip", -1},
        {"folder", t / "sub", -1},
        {"missing", t / "nothing.bin", -1},
        {"regular file", t / "sub/c.bin", 0x80000},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<juce::InputStream> in;
        fifoOpenedDuring(t / "rom.zip", [&] { in = vek::platform::openRegularFile(c.file); });
        // A null stream is reported as -1, so that a refused file differs from one opened with
        // length 0.
        EXPECT_EQ(in == nullptr ? -1 : in->getTotalLength(), c.length) << c.what;
    }

    // Under one of the stored names in the ROM folder: loading fails without blocking.
    TempDir roms;
    writeFile(roms / "vek-102-upper.bin", images()[0]);
    writeFile(roms / "vek-102-lower.bin", images()[1]);
    writeFile(roms / "zif-u25.bin", images()[2]);
    makeFifo(roms / "zif-u26.bin");
    // The other three files are valid, so the FIFO under the fourth name is the sole reason for
    // the failed load.
    opened = fifoOpenedDuring(roms / "zif-u26.bin", [&] {
        VEKAudioProcessor p(roms.dir);
        EXPECT_FALSE(p.areRomsLoaded());
    });
    EXPECT_FALSE(opened);
}

TEST(RomSet, LoadRomsNeedsAllFourAndChangesNothingWithout)
{
    const char* const* names = vek::kRomFileNames.data();
    for (int missing = 0; missing < 4; ++missing)
    {
        TempDir t;
        for (int s = 0; s < 4; ++s)
            if (s != missing)
                writeFile(t / names[s], images()[(size_t)s]);
        VEKAudioProcessor p(t.dir); // the constructor loads from the given folder
        EXPECT_FALSE(p.areRomsLoaded()) << "without slot " << missing;
        // Loading again explicitly must report the same failure that the constructor met.
        EXPECT_FALSE(p.loadRoms(t.dir)) << "without slot " << missing;
        EXPECT_FALSE(p.areRomsLoaded());
        EXPECT_TRUE(p.firmwareImage().empty());
        // Reading an address from an empty image yields 0 instead of indexing past its end.
        EXPECT_EQ(vek::byteAt(p.firmwareImage(), vek::kFirmwareBase), 0);
    }

    // Only the four stored names are read, whatever else the folder holds.
    TempDir other;
    writeFile(other / "upper.bin", images()[0]);
    writeFile(other / "lower.bin", images()[1]);
    writeFile(other / "u25.bin", images()[2]);
    writeFile(other / "u26.bin", images()[3]);
    // Both forms would satisfy importRomFiles, which shows that loading from the ROM folder does
    // not fall back on that search.
    writeZip(other / "roms.zip", {{"a", images()[0]}, {"b", images()[1]}, {"c", images()[2]}, {"d", images()[3]}});
    VEKAudioProcessor p(other.dir);
    EXPECT_FALSE(p.areRomsLoaded());
}

TEST(RomSet, LoadRomsInterleavesTheHalvesByContent)
{
    const auto& img = images();
    TempDir t;
    // Stored under each other's names: recognition, not the name, decides even and odd.
    writeFile(t / "vek-102-upper.bin", img[1]);
    writeFile(t / "vek-102-lower.bin", img[0]);
    writeFile(t / "zif-u25.bin", img[3]);
    writeFile(t / "zif-u26.bin", img[2]);

    TempDir empty;
    VEKAudioProcessor p(empty.dir); // starts without ROMs
    ASSERT_FALSE(p.areRomsLoaded());
    // The address is taken before loading so that the check below can tell an image refilled in
    // place from a replaced one.
    const auto* imageBefore = &p.firmwareImage();
    ASSERT_TRUE(p.loadRoms(t.dir));
    EXPECT_TRUE(p.areRomsLoaded());
    const auto& image = p.firmwareImage();
    EXPECT_EQ(&image, imageBefore); // rebuilt in place: holders of the pointer see it
    ASSERT_EQ(image.size(), vek::kFirmwareImageSize);
    // Even offsets come from slot 0 and odd ones from slot 1, although the files are named the
    // other way round.
    EXPECT_EQ(image[0], img[0][0]);
    EXPECT_EQ(image[1], img[1][0]);
    // The last byte of the odd half, 0xFFFF, lands at index 2 * 0xFFFF + 1 = 0x1FFFF, the end of
    // the image; byteAt takes it by address instead of index.
    EXPECT_EQ(vek::byteAt(image, 0xC1FFFF), img[1][0xFFFF]);
    bool interleaved = true;
    // Stops at the first mismatch and reports once, where an expectation per byte could print
    // thousands of failures.
    for (std::size_t i = 0; i < vek::kFirmwareHalfSize && interleaved; ++i)
        interleaved = image[2 * i] == img[0][i] && image[2 * i + 1] == img[1][i];
    EXPECT_TRUE(interleaved);
}

// Follows a set through the whole route: found in an archive two folders down, identified, stored
// under the fixed names, then loaded by a processor.
TEST(RomSet, TheProjectsSyntheticSetImportsAndLoads)
{
    const auto synthetic = vek::testrom::makeSyntheticRomSet();
    TempDir chosen, roms;
    std::vector<ZipEntry> entries;
    // The names rom0 to rom3 come from the entry count so far and carry no hint of the slot.
    for (const auto* image : synthetic.slots())
        entries.push_back({"rom" + juce::String((int)entries.size()), *image, 6});
    writeZip(chosen / "some/where/vek.zip", entries);

    RomSet set;
    importRomFiles(chosen.dir, 2, set);
    ASSERT_TRUE(set.isFull());
    for (int s = 0; s < 4; ++s)
        ASSERT_TRUE(holds(set.slot(s), *synthetic.slots()[(size_t)s])) << "slot " << s;
    for (int s = 0; s < 4; ++s) // as the ROM request stores them
        ASSERT_TRUE(
            (roms / vek::kRomFileNames[(size_t)s]).replaceWithData(set.slot(s).getData(), set.slot(s).getSize()));

    VEKAudioProcessor p(roms.dir);
    ASSERT_TRUE(p.areRomsLoaded());
    EXPECT_EQ(p.firmwareImage(),
              vek::interleaveFirmware(synthetic.upper.data(), synthetic.lower.data(), synthetic.upper.size()));
}

TEST(RomSet, RomFolderAndLegacyMove)
{
    struct Case
    {
        const char* what;
        std::function<void(const TempDir&)> setUp;
        bool vekRemains;  // base/Vek still there afterwards
        bool movedMarker; // base/Nuv/roms holds the marker that lay in base/Vek/roms
    };
    auto marker = [](const TempDir& t, const char* folder) { writeFile(t / folder, {'m'}); };
    // The old folder moves only if `Vek/roms` is a directory and `Nuv` does not exist yet; in the
    // other cases `Vek` stays untouched. The marker file shows that the contents came along, not
    // just the folder name.
    const Case cases[] = {
        {"nothing there", [](const TempDir&) {}, false, false},
        {"Vek with roms, no Nuv", [&](const TempDir& t) { marker(t, "Vek/roms/marker"); }, false, true},
        {"Vek and Nuv both present",
         [&](const TempDir& t) {
             marker(t, "Vek/roms/marker");
             (t / "Nuv").createDirectory();
         },
         true, false},
        {"Vek a plain file", [&](const TempDir& t) { writeFile(t / "Vek", {'x'}); }, true, false},
        {"Vek without roms", [&](const TempDir& t) { marker(t, "Vek/settings/marker"); }, true, false},
        {"Vek/roms a plain file", [&](const TempDir& t) { marker(t, "Vek/roms"); }, true, false},
    };
    for (const auto& c : cases)
    {
        TempDir t;
        c.setUp(t);
        const auto roms = findRomFolderIn(t.dir);
        // The result is the same path in all cases, and the folder exists afterwards whether it
        // was moved or newly made.
        EXPECT_EQ(roms, t / "Nuv/roms") << c.what;
        EXPECT_TRUE(roms.isDirectory()) << c.what;
        EXPECT_EQ((t / "Vek").exists(), c.vekRemains) << c.what;
        EXPECT_EQ((t / "Nuv/roms/marker").existsAsFile(), c.movedMarker) << c.what;
    }

    // When the folder cannot be created, its path comes back anyway (and loading from it fails).
    TempDir t;
    // The base is a regular file, so no folder can be created below it.
    writeFile(t / "base", {'x'});
    const auto roms = findRomFolderIn(t / "base");
    EXPECT_EQ(roms, t / "base/Nuv/roms");
    EXPECT_FALSE(roms.exists());
}

#if JUCE_LINUX
TEST(RomSet, LinuxKeepsTheRomFolderInTheUserApplicationDataFolder)
{
    // An empty path stands for having no group container on this platform.
    EXPECT_TRUE(vek::platform::groupContainerBase().getFullPathName().isEmpty());
    EXPECT_EQ(vek::platform::applicationDataBase(),
              juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory));
}
#endif

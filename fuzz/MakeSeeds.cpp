// Writes the seed corpus of every fuzz target: small, well-formed examples of each input (as this
// system writes them), cut and damaged forms, and the inputs past fuzzing runs found faults with.
// Run by hand when a format changes: fuzz_make_seeds <fuzz/corpus>.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "editor/CardMenu.h"
#include "fuzz/FuzzSupport.h"
#include "testrom/SyntheticRomSet.h"
#include "ui/PresetRecord.h"
#include "ui/Sysex.h"
#include "ui/Ui.h"
#include "ui/UiState.h"
#include "wrapper/WrapperState.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Set by main before the first seed function runs, since write resolves every corpus folder
// against it.
juce::File root;

// A failed write is only reported on stderr: the remaining seeds are still written and main still
// returns 0.
void write(const char* corpus, const char* name, const Bytes& bytes)
{
    const auto folder = root.getChildFile(corpus);
    folder.createDirectory();
    if (!folder.getChildFile(name).replaceWithData(bytes.data(), bytes.size()))
        std::fprintf(stderr, "could not write %s/%s\n", corpus, name);
}

// The left side is taken by value, so a named operand such as layout or prefix stays unchanged and
// can start the next seed.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bytesOf(const juce::MemoryBlock& b)
{
    const auto* p = static_cast<const std::uint8_t*>(b.getData());
    return {p, p + b.getSize()};
}

// Appends the value as four bytes, lowest first. The cast to unsigned makes the shift of a
// negative value plain: -5 becomes FB FF FF FF.
void putInt(Bytes& b, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// Lays out a record as four tag bytes, the gain's bits, the chunk's size, the chunk, then voices,
// width, height and a final 1. With a 40-byte chunk that is 12 + 40 + 16 = 68 bytes.
Bytes stateRecord(float gain, const Bytes& chunk, std::int32_t voices, std::int32_t width, std::int32_t height)
{
    Bytes b{'2', 'K', 'E', 'V'};
    std::int32_t g = 0;
    // Copies the float's bits rather than converting its value: 1.0f is stored as 00 00 80 3F, and
    // a NaN passes through intact.
    std::memcpy(&g, &gain, 4);
    putInt(b, g);
    putInt(b, static_cast<std::int32_t>(chunk.size()));
    b = b + chunk;
    putInt(b, voices);
    putInt(b, width);
    putInt(b, height);
    putInt(b, 1);
    return b;
}

// Frames the text with a four-byte tag and its size in front and a zero byte behind; the size
// counts the text without that zero.
Bytes binaryXml(const std::string& text)
{
    Bytes b{'V', 'C', '2', '!'};
    putInt(b, static_cast<std::int32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

juce::MemoryBlock zipOf(std::initializer_list<std::pair<const char*, Bytes>> entries, int level)
{
    // The builder owns the streams added to it, and each stream keeps its own copy of its data.
    // The fixed time keeps the archive's bytes from depending on when the tool runs; level 0
    // stores entries uncompressed.
    juce::ZipFile::Builder builder;
    for (const auto& [name, data] : entries)
        builder.addEntry(new juce::MemoryInputStream(data.data(), data.size(), true), level, name,
                         juce::Time(2024, 0, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

void midiSeeds(vek::ui::Ui& ui)
{
    // Every midi seed begins with these four bytes, ahead of the MIDI stream itself.
    const Bytes layout{0x12, 0x34, 0x56, 0x78};
    const int ch = ui.memory.baseChannel();
    std::string name;
    const Bytes sound = vek::ui::makeSoundDump(ui, name);
    Bytes sounds;
    for (const auto& s : ui.memory.internalSounds)
        sounds.insert(sounds.end(), s.begin(), s.end());
    const Bytes all = vek::ui::makeAllDataImage(ui);
    // Wraps a payload as a message of type 0 on the model's own channel; the dumps below pass 3, 4
    // or 5 instead.
    const auto command = [ch](Bytes payload) {
        return vek::ui::makeSysex(ch, 0, payload.data(), payload.data() + payload.size());
    };

    // Uses running status: after 90 3C 64 the pair 40 50 is a second note-on, then the clock byte
    // F8 falls between messages, and 3E 00 must still be read as a note-on, with velocity zero.
    write("midi", "channel-messages",
          layout + Bytes{0x90, 0x3C, 0x64, 0x40, 0x50, 0xF8, 0x3E, 0x00, 0xB0, 0x01, 0x40, 0x07, 0x64, 0x40, 0x7F,
                         0xC0, 0x05, 0xE0, 0x00, 0x50, 0xD0, 0x30, 0x80, 0x3C, 0x00, 0xFE, 0xF2, 0x01, 0x02, 0xFA});
    write("midi", "identity-request", layout + Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    write("midi", "sound-dump", layout + sound);
    write("midi", "all-sounds-dump", layout + vek::ui::makeSysex(ch, 3, sounds.data(), sounds.data() + sounds.size()));
    write("midi", "all-data-dump", layout + vek::ui::makeSysex(ch, 5, all.data(), all.data() + all.size()));
    const std::size_t h = vek::ui::allDataHeaderSize(0);
    // Cuts preset 0 out of the all-data image, from the start of its header to the end of its
    // record.
    const Bytes preset(all.begin() + static_cast<std::ptrdiff_t>(vek::ui::allDataHeaderOffset(0)),
                       all.begin()
                           + static_cast<std::ptrdiff_t>(vek::ui::allDataRecordOffset(0) + vek::ui::kPresetRecordSize));
    // The command's last byte announces the header size h, and the type 4 message that follows
    // carries that header and the record. The order matters, as the announcement has to arrive
    // before the dump it describes.
    write("midi", "announced-preset-dump",
          layout + command({6, 0, 0, 0, static_cast<std::uint8_t>(h)})
              + vek::ui::makeSysex(ch, 4, preset.data(), preset.data() + preset.size()));
    write("midi", "remote-keys-and-requests",
          layout + command({0, 3}) + command({0, 11}) + command({1}) + command({2}) + command({3}) + command({7})
              + Bytes{0x90, 0x40, 0x7F});
    // A SysEx message interrupted by a status byte, then one without its end byte.
    write("midi", "broken-sysex",
          layout + Bytes{0xF0, 0x0F, 0x06, 0x00, 0x90, 0x3C, 0x64, 0xF0, 0x0F, 0x06, 0x00, 0x00});
}

void panelMemorySeeds(vek::ui::Ui& ui)
{
    const Bytes factory = vek::ui::writeUiState(ui.memory);
    write("panel-memory", "factory", factory);
    // Keeps the first 200 bytes, so the factory state must be at least that long for the iterator
    // to be valid.
    write("panel-memory", "cut", Bytes(factory.begin(), factory.begin() + 200));
    write("panel-memory", "header-only", Bytes{'V', 'E', 'K', 'U', 'I', 2});
    // The edits go to a copy, because the same model also supplies the processor-state and
    // card-menu seeds after this.
    vek::ui::UiMemory m = ui.memory;
    m.selectedTracks = {1, 3, 8};
    m.pageMemory = {4, 0, 7};
    m.itemMemory[0x7166] = 12;
    m.itemMemory[0x6E5A] = 200;
    m.namedSettings["filter"] = {1, 2, 3};
    m.currentTrack = 5;
    m.currentPreset = 42;
    write("panel-memory", "edited", vek::ui::writeUiState(m));
}

void firmwareSeeds()
{
    const auto& image = vek::fuzz::canonicalImage();
    // These four bytes seed the reader's choices and the next one is the mode. In the first seed
    // the mode is 0, and the patch 00 51 02 FF then puts FF at offset 0x5102.
    const Bytes prefix{0x01, 0x02, 0x03, 0x04};
    // Patches (24-bit offset, value) on the dictionary, the page table and an item descriptor.
    write("firmware-readers", "patched",
          prefix + Bytes{0x00, 0x00, 0x51, 0x02, 0xFF, 0x01, 0xBF, 0xA4, 0x00, 0x00, 0x6E, 0x00, 0x9E});
    // Even mode without patches, so the readers see the canonical image unchanged.
    write("firmware-readers", "canonical", prefix + Bytes{0x00});
    write("firmware-readers", "raw-canonical", prefix + Bytes{0x01} + Bytes(image.begin(), image.end()));
    // Only the first 0x6000 bytes are kept, so tables and texts beyond them lie outside the image.
    write("firmware-readers", "raw-short", prefix + Bytes{0x01} + Bytes(image.begin(), image.begin() + 0x6000));
}

void processorStateSeeds(vek::ui::Ui& ui)
{
    const Bytes chunk = vek::ui::writeUiState(ui.memory);
    write("processor-state", "full", stateRecord(0.8f, chunk, 32, 1024, 96));
    write("processor-state", "no-chunk", stateRecord(1.0f, {}, 16, 0, 0));
    Bytes noTail = stateRecord(0.5f, chunk, 32, 0, 0);
    // Removes the four integers behind the chunk, 4 * 4 = 16 bytes, so the record ends exactly
    // where its chunk ends.
    noTail.resize(noTail.size() - 16);
    write("processor-state", "no-tail", noTail);
    // The chunk is cut before the record is built, so the size field says 300 and matches; the
    // damage is in the chunk's content and in the numbers around it.
    write("processor-state", "wild-values",
          stateRecord(std::nanf(""), Bytes(chunk.begin(), chunk.begin() + 300), 1000, 99999, -5));
}

void wrapperStateSeeds()
{
    juce::MemoryBlock blob;
    nuvw::writeWrapperState(blob, 1024, 96, juce::MemoryBlock("abc", 3));
    write("wrapper-state", "own", bytesOf(blob));
    nuvw::writeWrapperState(blob, -1, -1, {});
    write("wrapper-state", "own-without-hosted-state", bytesOf(blob));
    // The parentheses matter: this is forty bytes of value 7, where braces would give the two
    // bytes 40 and 7.
    const Bytes record = stateRecord(1.0f, Bytes(40, 7), 32, 0, 0);
    write("wrapper-state", "raw-record", record);
    write("wrapper-state", "lower-case",
          binaryXml("<wrapperstate><wrappersettings savedWrapperEditorWidth=\"600\" savedWrapperEditorHeight=\"50\"/>"
                    "<internalplugindata>YWJj</internalplugindata></wrapperstate>"));
    // Found by fuzzing: a processing instruction followed by text hung the parser, and a cut-off
    // character reference read past the end of the text.
    write("wrapper-state", "crash-processing-instruction",
          Bytes{0x56, 0x43, 0x32, 0x21, 0x0A, 0x00, 0x00, 0x00, 0x3C, 0x61, 0x3E, 0x3C, 0x3F, 0x78, 0x3F, 0x3E, 0x79,
                0x00});
    // The size field of 7 counts six characters and the closing zero, unlike binaryXml, which
    // leaves the zero out.
    write("wrapper-state", "crash-character-reference",
          Bytes{0x56, 0x43, 0x32, 0x21, 0x07, 0x00, 0x00, 0x00, 0x3C, 0x65, 0x3E, 0x26, 0x23, 0x78, 0x00});
}

void cardMenuSeeds(vek::ui::Ui& ui)
{
    write("card-menu", "bank", vek::makeBankFile(ui));
    std::string name;
    const Bytes sound = vek::ui::makeSoundDump(ui, name);
    write("card-menu", "sound", sound);
    Bytes other = sound;
    other[4] = 5; // recorded on another channel
    // One whole sound message lies between stray bytes, an identity request follows, and the last
    // message has no F7 to end it.
    write("card-menu", "messages-and-junk",
          Bytes{0x00, 0x41, 0xF7} + other + Bytes{0x12, 0x34} + Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}
              + Bytes{0xF0, 0x0F, 0x06, 0x00, 0x00, 0x00, 0x01});
}

void romImportSeeds()
{
    const auto set = vek::testrom::makeSyntheticRomSet();
    const Bytes upper = set.upper, lower = set.lower;
    // The values run 1, 8, 15 and so on, wrapping at 256. As 7 is odd, each block of 256 bytes
    // holds every byte value once before the pattern repeats.
    Bytes patterned(0x10000);
    for (std::size_t i = 0; i < patterned.size(); ++i)
        patterned[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The two firmware halves sit at different depths, one with an extension and one without,
    // beside a file that is no ROM.
    const auto deflated = zipOf({{"roms/upper.bin", upper}, {"lower", lower}, {"notes.txt", Bytes{'h', 'i'}}}, 9);
    write("rom-import", "zip-of-firmware", Bytes{0x00} + bytesOf(deflated));
    // Level 0 leaves the entries uncompressed, so their bytes appear in the seed as they are.
    write(
        "rom-import", "stored-zip-in-subfolder",
        Bytes{0x05}
            + bytesOf(zipOf({{"a", Bytes{1, 2, 3}}, {"b.bin", Bytes(patterned.begin(), patterned.begin() + 600)}}, 0)));
    write("rom-import", "loose-file", Bytes{0x02} + Bytes(upper.begin(), upper.begin() + 3000));
    write("rom-import", "repeated-pattern", Bytes{0x03, 0x11, 0x22, 0x33});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // A relative argument is taken from the working directory, while an absolute path is used as
    // it stands.
    root = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    auto ui = std::make_unique<vek::ui::Ui>(vek::fuzz::canonicalImage());
    vek::ui::loadUiState(*ui, {});
    // Runs the model for 7000 ms from an empty state before any seed is taken, the same power-on
    // time the card-menu target uses, so the dumps come from a started model.
    vek::ui::advance(*ui, 7000);
    midiSeeds(*ui);
    panelMemorySeeds(*ui);
    firmwareSeeds();
    processorStateSeeds(*ui);
    wrapperStateSeeds();
    cardMenuSeeds(*ui);
    romImportSeeds();
    return 0;
}

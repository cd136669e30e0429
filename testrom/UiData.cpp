/*
 * Lays the user-interface data of a test firmware into a FirmwareBuilder: sounds, texts, option
 * lists, item descriptors, pages, page lists, settings and initial values. UiDataWriter puts
 * texts, option streams, titles and entry lists in space taken from two pools and hands back
 * 16-bit words that other structures embed, while descriptors and tables sit at fixed addresses.
 * The lay functions share one writer, so its pool cursors, header slots, dictionary and page maps
 * carry over from one to the next. Dictionary words and page table entries are only collected on
 * the way; finish() writes both tables, so it has to run last, before the image is taken.
 */
#include "testrom/UiData.h"

#include <cstdio>
#include <stdexcept>

#include "testrom/RomSounds.h"
#include "testrom/SoundRecordEncoder.h"

namespace vek::testrom {

namespace {

// Address of image offset 0. putBytes, putByte, putWord and isWritten take addresses,
// putBytesAtOffset takes offsets: descriptor 0xC07166 is offset 0x7166, and that offset is also
// the word by which other data refers to it.
constexpr std::uint32_t kBase = 0xC00000;
constexpr std::uint32_t kFineTuneItemAddress = 0xC07166;
constexpr std::uint32_t kPanItemAddress = 0xC0710E;
constexpr std::uint32_t kStatusItemAddress = 0xC0701A;
// An offset, not an address. The 256 two-byte words take up 0x5102..0x5301.
constexpr std::uint32_t kDictionary = 0x5102;
// Also an offset. 311 entries of four bytes are 1244 (0x4DC) bytes, so the table runs to 0x1C47F.
constexpr std::uint32_t kPageTable = 0x1BFA4;
constexpr int kPageCount = 311;

// Used for ledger labels and exception texts. Eight digits at most and the terminator fit the
// buffer.
std::string hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

} // namespace

// Each pool is a cursor and an end. Staying below 0x10000 lets text() and the list methods return
// an offset as a 16-bit word without losing bits. The gap between the pools, 0xD926 to 0xDE02, is
// 1244 bytes, exactly four for each of the 311 pages; growing a pool into it would break the
// separation of word classes described below.
UiDataWriter::UiDataWriter(FirmwareBuilder& builder) : b_(builder)
{
    // Below 0x10000 (16-bit words), clear of the engine's tables and of the descriptor and
    // page-reference word classes.
    pools_ = {{0xB000, 0xD926}, {0xDE02, 0x10000}};
}

// Reserves space but writes nothing; the caller lays the bytes. `what` only names the request in
// the exception.
std::uint32_t UiDataWriter::allocate(std::size_t size, const std::string& what)
{
    // First fit over the pools: a request too large for the rest of the first pool goes to the
    // second, and the first stays open for smaller ones. Cursors only move forward, so a small gap
    // stepped over for a large request is not used later.
    for (auto& p : pools_)
    {
        // Skip ranges someone else has written meanwhile.
        while (p.next + size <= p.end && b_.isWritten(kBase + p.next, static_cast<std::uint32_t>(size)))
            ++p.next;
        if (p.next + size <= p.end)
        {
            // Moving the cursor by the full size also keeps bytes that the caller leaves
            // unwritten, such as the two behind an option stream, out of later allocations.
            const std::uint32_t at = p.next;
            p.next += static_cast<std::uint32_t>(size);
            return at;
        }
    }
    throw std::length_error("UiDataWriter: the text pools are full: " + what);
}

// The returned word is the text's offset, 0xB000 for a text at 0xC0B000, ready to be used as a
// label word, a page entry or a dictionary word. Equal texts are not shared: each call takes new
// pool space.
std::uint16_t UiDataWriter::text(std::string_view bytes)
{
    const auto enc = encodeText(bytes);
    const std::uint32_t at = allocate(enc.size(), "text");
    b_.putBytesAtOffset(at, enc, "ui text at " + hex(at));
    return static_cast<std::uint16_t>(at);
}

// For texts whose place is fixed. `address` is a full address, unlike the offsets text() works
// with, and a slot of 0 means that no length limit is checked.
void UiDataWriter::textAt(std::uint32_t address, std::string_view bytes, std::uint32_t slot)
{
    // The limit applies to the encoded bytes, not to the characters of the source text, so the
    // encoding has to come first.
    const auto enc = encodeText(bytes);
    if (slot != 0 && enc.size() > slot)
        throw std::length_error("UiDataWriter: text too long for its slot at " + hex(address));
    b_.putBytes(address, enc, "ui text at " + hex(address));
}

// Stores the text at once but only remembers its word; finish() writes the table. A number can be
// set once, since a second text would silently replace the first in the map.
void UiDataWriter::dictionaryWord(int n, std::string_view bytes)
{
    if (n < 0 || n > 255 || dictionary_.count(n))
        throw std::invalid_argument("UiDataWriter: dictionary word set twice or out of range");
    dictionary_[n] = text(bytes);
}

// Packs the names into a stream in the pool and describes it with a four-byte header. The returned
// header offset is what goes into ItemSpec::optionHeader. With headerOffset 0 the next free header
// slot is chosen; another value places the header exactly there.
std::uint16_t UiDataWriter::optionList(const std::vector<std::string>& options, int chars, int firstShift,
                                       std::uint16_t headerOffset)
{
    const PackedOptions p = encodeOptionStream(options, chars, firstShift);
    // Room behind the stream: the texts past the count decode the bits that follow.
    const std::uint32_t at = allocate(p.bytes.size() + 2, "option stream");
    b_.putBytesAtOffset(at, p.bytes, "option stream at " + hex(at));
    if (headerOffset == 0)
    {
        // Steps over slots that are already written, so lists with fixed headers have to be laid
        // before those that leave the choice to this search.
        while (b_.isWritten(kBase + nextHeader_, 4))
            nextHeader_ = static_cast<std::uint16_t>(nextHeader_ + 4);
        // 0x75FC is the last start accepted; a header there ends at 0x75FF.
        if (nextHeader_ > 0x75FC)
            throw std::length_error("UiDataWriter: no free option-list header slot");
        headerOffset = nextHeader_;
        nextHeader_ = static_cast<std::uint16_t>(nextHeader_ + 4);
    }
    // The header points at the stream start plus p.lead, not at the allocation itself, and carries
    // the number of options, so the list's length is fixed here.
    const auto header = encodeOptionHeader(static_cast<std::uint16_t>(at + p.lead), firstShift, chars,
                                           static_cast<int>(options.size()));
    b_.putBytesAtOffset(headerOffset, header, "option header at " + hex(headerOffset));
    return headerOffset;
}

// Like optionList, but the header lives in the same pool block as its stream and uses up no header
// slot. The result is meant for pageList.
std::uint16_t UiDataWriter::titleList(const std::vector<std::string>& titles, int chars, int firstShift)
{
    const PackedOptions p = encodeOptionStream(titles, chars, firstShift);
    // Room for the stream, two spare bytes behind it as in optionList, and the four-byte header.
    const std::uint32_t at = allocate(p.bytes.size() + 2 + 4, "title stream");
    b_.putBytesAtOffset(at, p.bytes, "title stream at " + hex(at));
    const auto header =
        encodeOptionHeader(static_cast<std::uint16_t>(at + p.lead), firstShift, chars, static_cast<int>(titles.size()));
    // For a 40-byte stream at 0xB000 the header lands at 0xB02A, behind the two spare bytes.
    const std::uint32_t headerAt = at + static_cast<std::uint32_t>(p.bytes.size()) + 2;
    b_.putBytesAtOffset(headerAt, header, "title header at " + hex(headerAt));
    return static_cast<std::uint16_t>(headerAt);
}

// The spec is taken by value, so setting the label word here leaves the caller's copy alone and
// one spec can serve several items. An empty label keeps the label word the spec came with and
// takes no pool space.
void UiDataWriter::item(std::uint32_t address, ItemSpec spec, std::string_view label)
{
    if (!label.empty())
        spec.labelWord = text(label);
    b_.putBytes(address, encodeItem(spec), "item " + hex(address));
}

// Turns a descriptor address into the word a page entry uses, 0xC07166 into 0x7166. The bounds
// keep the word inside the descriptor class; an address below kBase wraps to a huge value and is
// rejected by the same test.
std::uint16_t UiDataWriter::itemWord(std::uint32_t address)
{
    const std::uint32_t w = address - kBase;
    if (w < 0x6DFA || w > 0x7C8F)
        throw std::invalid_argument("UiDataWriter: descriptor outside the item range: " + hex(address));
    return static_cast<std::uint16_t>(w);
}

// Pages with two or more entries get a list in the pool. A single entry goes straight into the
// page table, and an empty page gets an empty text with count 0.
void UiDataWriter::page(int p, const std::vector<std::uint16_t>& entries, std::uint8_t defaultIndex)
{
    if (entries.size() >= 2)
    {
        pageAsList(p, entries, defaultIndex);
        return;
    }
    // Checked before text("") is called, so a rejected page takes nothing from the pool.
    if (p < 0 || p >= kPageCount || pages_.count(p))
        throw std::invalid_argument("UiDataWriter: page set twice or out of range: " + std::to_string(p));
    // With one entry the table word is the entry itself, whereas pageAsList stores the offset of a
    // list. The count is 1 in both cases, so the two forms are not interchangeable: group pages
    // with a single sub-page are laid with pageAsList in the functions below.
    const std::uint16_t w = entries.empty() ? text("") : entries[0];
    pages_[p] = encodePageTableEntry(w, defaultIndex, static_cast<std::uint8_t>(entries.size()));
}

// Lays the entries as a list whatever their number, including one. An empty list is refused, and
// 255 is the limit because the count is stored in one byte.
void UiDataWriter::pageAsList(int p, const std::vector<std::uint16_t>& entries, std::uint8_t defaultIndex)
{
    if (p < 0 || p >= kPageCount || pages_.count(p) || entries.empty() || entries.size() > 255)
        throw std::invalid_argument("UiDataWriter: bad page " + std::to_string(p));
    const auto bytes = encodeWords(entries);
    const std::uint32_t at = allocate(bytes.size(), "entry list");
    b_.putBytesAtOffset(at, bytes, "entry list of page " + std::to_string(p));
    pages_[p] =
        encodePageTableEntry(static_cast<std::uint16_t>(at), defaultIndex, static_cast<std::uint8_t>(entries.size()));
}

// Ties a title list to its group pages. Titles and pages match by position, so both have to be in
// the same order. The pages may be defined later, because a reference word is computed from the
// page number alone.
void UiDataWriter::pageList(std::uint32_t address, std::uint16_t titlesHeader, const std::vector<int>& pages)
{
    std::vector<std::uint16_t> words;
    for (int p : pages)
        words.push_back(pageReferenceWord(p));
    b_.putBytes(address, encodePageList(titlesHeader, words), "page list " + hex(address));
}

// Writes the complete dictionary and page table from the collected maps. It still allocates the
// empty text from the pool, and a dictionaryWord or page call made after it would change only the
// maps and not reach the image.
void UiDataWriter::finish()
{
    // 0 can stand for "not yet laid" because the pools start at 0xB000. The one empty text serves
    // all unset dictionary words and unset pages.
    if (emptyText_ == 0)
        emptyText_ = text("");
    // Every dictionary word nobody set is the empty text, so that a stray escape adds nothing.
    for (int n = 0; n < 256; ++n)
    {
        // Word 3, for instance, goes to address 0xC05108.
        auto it = dictionary_.find(n);
        b_.putWord(kBase + kDictionary + 2u * static_cast<std::uint32_t>(n),
                   it != dictionary_.end() ? it->second : emptyText_, "dictionary word " + std::to_string(n));
    }
    for (int p = 0; p < kPageCount; ++p)
    {
        // Unset pages get a valid entry with count 0 rather than unwritten bytes. Page 16 lies at
        // offset 0x1BFE4.
        auto it = pages_.find(p);
        const auto entry = it != pages_.end() ? it->second : encodePageTableEntry(emptyText_, 0, 0);
        b_.putBytesAtOffset(kPageTable + 4u * static_cast<std::uint32_t>(p), entry,
                            "page table entry " + std::to_string(p));
    }
}

// ---------------------------------------------------------------------------------------------

SoundRecordBytes uiSoundRecord(std::string_view name, std::uint8_t byte203, std::uint8_t seed)
{
    // Builds a record whose contents follow from the seed, so that neighbouring sounds differ in
    // known ways. byte203 packs two things: bits 5 to 7 enable voices 0 to 2 and the low five bits
    // are the effect type. 0x62 therefore means voices 0 and 1 with effect type 2.
    SoundDescription d;
    d.name = std::string(name);
    for (int v = 0; v < 3; ++v)
    {
        d.voiceEnabled[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((byte203 >> (5 + v)) & 1);
        auto& block = d.voice[static_cast<std::size_t>(v)];
        // Masking keeps the wave in 0..127 and the modulo keeps the level in 100..127. The coarse
        // pitch runs from -2 to 2. With seed 20, voice 1 gets wave 31, level 121 and pitch -2.
        block.wave = static_cast<std::uint8_t>((seed + 11 * v) & 0x7F);
        block.level = static_cast<std::uint8_t>(100 + (seed + v) % 28);
        block.coarsePitch = static_cast<std::int8_t>(seed % 5 - 2);
    }
    for (int z = 0; z < 3; ++z)
    {
        auto& zone = d.zone[static_cast<std::size_t>(z)];
        // The three zones adjoin without overlapping: keys 21..50, 51..80 and 81..110.
        zone.lowKey = static_cast<std::uint8_t>(21 + 30 * z);
        zone.highKey = static_cast<std::uint8_t>(50 + 30 * z);
        zone.sample = static_cast<std::uint8_t>((seed + z) & 0x7F);
    }
    // Glide and damping stay in 0..63, the effect parameters below in 0..127.
    d.glideTime = static_cast<std::uint8_t>(seed & 0x3F);
    d.dampingRate = static_cast<std::uint8_t>((seed + 1) & 0x3F);
    for (std::size_t k = 0; k < 10; ++k)
        d.effectParams[k] = static_cast<std::uint8_t>((seed + 7 * k) & 0x7F);
    d.effectType = byte203 & 0x1F;
    return encodeSound(d);
}

namespace canonical {

// The format yields exactly 16 characters, the trailing space included, which is what the
// fixed-length construction relies on. The modulo keeps the number at two digits.
std::string factorySoundName(int i)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "FACTORY TONE %02d ", i % 100);
    return std::string(buf, 16);
}

// Also exactly 16 characters. Numbering goes on from the factory bank: i = 0 gives 80 and i = 19
// gives 99.
std::string moreFactorySoundName(int i)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "EXTRA COLOUR %02d ", (80 + i) % 100);
    return std::string(buf, 16);
}

// The low two bits of i choose the voices and i % 13 the effect type, 0..12. Sound 15 takes 0x60
// and type 2, giving 0x62; sound 17 takes 0x00 and type 4, giving 0x04, a zone sound.
std::uint8_t factorySoundByte203(int i)
{
    // Every fourth sound is a zone sound; the others enable one to three voices.
    static constexpr std::uint8_t voices[4] = {0xE0, 0x00, 0x20, 0x60};
    return static_cast<std::uint8_t>(voices[i & 3] | (i % 13));
}

// Odd sounds enable no voice and are zone sounds; even ones set bit 6 alone, which is voice 1.
// Sound 14 gives 0x41.
std::uint8_t moreFactorySoundByte203(int i) { return static_cast<std::uint8_t>((i & 1 ? 0x00 : 0x40) | (i % 13)); }

// For the 59 bytes of the initial voice block this gives 0x40..0x7A, so a byte's value reveals its
// position.
std::uint8_t initVoiceByte(int k) { return static_cast<std::uint8_t>(0x40 + k); }

// Distinct for each pair of type 0..12 and parameter 0..9, from 1 to 130, so a value found in a
// test points to one row and column.
std::uint8_t effectDefault(int type, int k) { return static_cast<std::uint8_t>(10 * type + k + 1); }

// Scales 0..129 to 0..99 with integer division: entry 64 is 49 and entry 129 is 99.
std::uint8_t tableEntry(int i) { return static_cast<std::uint8_t>(i * 99 / 129); }

} // namespace canonical

namespace {

// One pair of the default table. laySystemSettings writes it as two words, key first, and
// systemDefaults searches the same array, so image and expected values share one source.
struct DefaultEntry
{
    std::uint16_t key, value;
};

// Keys are the words of the system-setting descriptors (0x0100 + 2n); 0xFFFF matches none.
constexpr DefaultEntry kDefaultTable[19] = {
    {0x0118, 5},      // bend range ...
    {0x0106, 1},      // controllers on
    {0x0108, 1},      // program changes on
    {0x0118, 12},     // ... the later entry wins
    {0x010C, 0x0200}, // SysEx: a nonzero value with a zero low byte still means on
    {0x0102, 0x0103}, // MIDI mode: the low byte
    {0x0116, 0x00FE}, // master tune -2
    {0x0120, 7},      // setting 16 (bool) from 7
    {0xFFFF, 9},      {0xFFFF, 9}, {0xFFFF, 9}, {0xFFFF, 9}, {0xFFFF, 9}, {0xFFFF, 9},
    {0xFFFF, 9},      {0xFFFF, 9}, {0xFFFF, 9}, {0xFFFF, 9}, {0xFFFF, 9}};

// The value of each setting whose key is not in kDefaultTable. Setting 2 keeps its 2 from here,
// while setting 12 ends up with 12 from the table.
constexpr std::uint8_t kFallbacks[18] = {0, 0, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};

// Settings reduced to 0 or 1 by systemDefaults. The numbers are those of the rows with onOff set
// in kSystemItems, and the two have to stay in agreement.
bool boolSetting(int n) { return (n >= 3 && n <= 10) || n == 16 || n == 17; }

struct SystemItem
{
    const char* label;
    int type, min, max;
    bool onOff;
};

// The row index is the setting number. It determines the descriptor address, the key word and the
// sub-page, so inserting or reordering rows moves settings and breaks the match with
// kDefaultTable.
constexpr SystemItem kSystemItems[18] = {
    {"BASE CHANNEL", 7, 0, 15, false}, {"MIDI MODE", 5, 0, 4, false},   {"END CTRL", 0, 0, 127, false},
    {"CONTROLLERS", 5, 0, 1, true},    {"PROG CHANGE", 5, 0, 1, true},  {"PRG PRESET", 5, 0, 1, true},
    {"SYSEX", 5, 0, 1, true},          {"LOCAL", 5, 0, 1, true},        {"FORWARD", 5, 0, 1, true},
    {"CC123 OFF", 5, 0, 1, true},      {"CLOCK", 5, 0, 1, true},        {"MASTER TUNE", 1, -64, 63, false},
    {"BEND RANGE", 0, 0, 24, false},   {"SETTING 13", 0, 0, 99, false}, {"SETTING 14", 0, 0, 99, false},
    {"SETTING 15", 0, 0, 99, false},   {"TRACK NAMES", 5, 0, 1, true},  {"SETTING 17", 5, 0, 1, true}};

void laySounds(FirmwareBuilder& b)
{
    // The engine's layer may have laid the 80 ROM sounds already: they are the factory bank.
    if (!b.isWritten(kBase + 0x134, 0x40F4 - 0x134))
        for (int i = 0; i < 80; ++i)
            putFactorySound(b, i,
                            uiSoundRecord(canonical::factorySoundName(i), canonical::factorySoundByte203(i),
                                          static_cast<std::uint8_t>(i)));
    // Records 80..99 are laid unconditionally. Their seeds start at 100, so their contents differ
    // from those seeded 0..79.
    for (int i = 0; i < 20; ++i)
        putFactorySound(b, 80 + i,
                        uiSoundRecord(canonical::moreFactorySoundName(i), canonical::moreFactorySoundByte203(i),
                                      static_cast<std::uint8_t>(100 + i)));
}

void layFixedTexts(UiDataWriter& w)
{
    // `slot` is the room for the encoded text, or 0 for no check.
    struct Fixed
    {
        std::uint32_t address;
        const char* text;
        std::uint32_t slot;
    };
    // The nonzero slots reach exactly to the next laid item: "NAME" at 0xC0566D with slot 5 ends
    // where "WHERE" at 0xC05672 begins, and the first text's 17 bytes end at the final row at
    // 0x5535. The literals are split after \x10 because a hexadecimal escape takes in all
    // hexadecimal digits that follow it, which a text starting with A to F would supply.
    static const Fixed fixed[] = {{0xC05524, "FIXTURE FIRMWARE", 17},
                                  {0xC0554F, "PAGE KEY", 0},
                                  {0xC055CA, "SAVE SOUND?", 18},
                                  {0xC055DC, "SAVE PRESET?", 0},
                                  {0xC0562E, "RESET PRESETS", 14},
                                  {0xC0563C, "FACTORY RESET?", 0},
                                  {0xC05664, "STORED", 9},
                                  {0xC0566D, "NAME", 5},
                                  {0xC05672, "WHERE", 6},
                                  {0xC05678, "RECEIVED", 0},
                                  {0xC05696, "PNAM", 5},
                                  {0xC0569B, "DONE", 30},
                                  {0xC056B9, "RESETTING", 17},
                                  {0xC056CA,
                                   "\x87\x10"
                                   "SENDING",
                                   17},
                                  {0xC056DB, "DATA ERROR", 0},
                                  {0xC05733, "REFUSED", 0},
                                  {0xC05747, "SEND ALL", 9},
                                  {0xC05750, "SEND ONE", 10},
                                  {0xC0575A, "SEND PRESETS", 0},
                                  {0xC057B8, "VOICE IS OFF", 0},
                                  {0xC05835, "USE UP OR DOWN", 0},
                                  {0xC05D1B, "OFF", 6},
                                  {0xC05D21, "VOICE", 0},
                                  {0xC05FCE, "MIDI CH ", 0},
                                  {0xC06038, "EDITED", 0}};
    for (const auto& f : fixed)
        w.textAt(f.address, f.text, f.slot);
    // Row-2 text written after a page title: cursor to row 2, then a dictionary word.
    w.textAt(0xC05948, std::string("\x87\x10<") + dictionaryEscape(3) + ">", 0);

    // Raw characters laid without encodeText, one for each of the 16 cells of a row.
    const std::uint8_t finalRow[16] = {'.', '.', '.', '.', 'N', 'U', 'V', ' ', 'R', 'E', 'A', 'D', 'Y', '.', '.', '.'};
    w.builder().putBytesAtOffset(0x5535, finalRow, "power-on final row");
    // The three bytes at 0x554C end directly before the text at 0xC0554F, so there is no room for
    // a fourth.
    const std::uint8_t anim[3] = {'*', '+', 'o'};
    w.builder().putBytesAtOffset(0x554C, anim, "power-on animation characters");
    // A permutation of 0..15: each cell number occurs once, so the order covers the whole row.
    const std::uint8_t order[16] = {3, 12, 7, 0, 15, 9, 1, 6, 11, 4, 14, 2, 8, 13, 5, 10};
    w.builder().putBytesAtOffset(0xAD9E, order, "power-on fill order");
}

void laySystemSettings(UiDataWriter& w)
{
    // Both lists get fixed headers, and the returned offsets are the same constants. Pages laid
    // later refer to onOffHeader directly.
    const std::uint16_t onOff = w.optionList({"OFF", "ON"}, 3, 1, static_cast<std::uint16_t>(canonical::onOffHeader));
    const std::uint16_t modes = w.optionList({"OMNI", "POLY", "MULTI", "MONO", "LAYER"}, 5, 3,
                                             static_cast<std::uint16_t>(canonical::midiModeHeader));
    std::vector<std::uint16_t> words;
    for (int n = 0; n < 18; ++n)
    {
        // Descriptors follow each other at eight-byte steps: setting 0 at 0xC06DFA, setting 17 at
        // 0xC06E82, ending just before the voice selector's descriptor at 0xC06E8A. On/off
        // settings share one option list, setting 1 has the mode list and the others show their
        // value by display type.
        const SystemItem& s = kSystemItems[n];
        ItemSpec spec;
        spec.location = 0x80 + n; // word 0 = 0x0100 + 2n: the key of the default table
        spec.min = s.min;
        spec.max = s.max;
        spec.displayType = s.type;
        if (s.onOff)
            spec.optionHeader = onOff;
        else if (n == 1)
            spec.optionHeader = modes;
        spec.labelPosition = 0;
        spec.spaceAfterEquals = true;
        const std::uint32_t address = 0xC06DFA + 8u * static_cast<std::uint32_t>(n);
        w.item(address, spec, s.label);
        words.push_back(UiDataWriter::itemWord(address));
    }
    // 19 entries of two words fill 0xC08084..0xC080CF. The wave classes' first waves start at
    // offset 0x80D0, so the table cannot grow.
    for (int k = 0; k < 19; ++k)
    {
        const std::uint32_t a = 0xC08084 + 4u * static_cast<std::uint32_t>(k);
        w.builder().putWord(a, kDefaultTable[k].key, "system default key " + std::to_string(k));
        w.builder().putWord(a + 2, kDefaultTable[k].value, "system default value " + std::to_string(k));
    }
    // SystemMode: group page 16 with three sub-pages of six settings each.
    for (int g = 0; g < 3; ++g)
        w.page(17 + g, {words.begin() + 6 * g, words.begin() + 6 * g + 6}, 0);
    // A fourth and a fifth sub-page, each with a label-only item: Write on it opens the store
    // screens, for presets or (0xC07444) for sounds.
    ItemSpec send;
    // One spec serves both items, since item() puts each label into its own copy.
    send.labelOnly = true;
    send.noEquals = true;
    w.item(canonical::systemStoreItem, send, "SEND PRESETS");
    w.page(20, {UiDataWriter::itemWord(canonical::systemStoreItem)}, 0);
    w.item(canonical::systemSoundStoreItem, send, "SEND SOUNDS");
    w.page(21, {UiDataWriter::itemWord(canonical::systemSoundStoreItem)}, 0);
    // The group's five sub-pages: 17 holds settings 0..5, 18 holds 6..11, 19 holds 12..17, and 20
    // and 21 hold one store item each.
    w.page(16,
           {UiDataWriter::pageWord(17), UiDataWriter::pageWord(18), UiDataWriter::pageWord(19),
            UiDataWriter::pageWord(20), UiDataWriter::pageWord(21)},
           0);
}

// The store screens: the storage (screen 0), then the operation for sounds or presets on a card
// (storage 0) or over MIDI (storage 1). Their layouts between them use every separator bit.
void layStoreScreens(UiDataWriter& w)
{
    using namespace canonical;
    // Lays an option list without naming a header, so optionList picks a free slot. The lists with
    // fixed headers are in place by then because addUiData calls layOptionLists and
    // laySystemSettings first.
    auto options = [&](std::uint32_t address, const std::vector<std::string>& names, int width, int pos,
                       const char* label, bool spaceBefore, bool noEquals, bool spaceAfter) {
        ItemSpec s;
        s.optionHeader = w.optionList(names, width);
        s.displayType = 5;
        s.labelPosition = pos;
        s.spaceBeforeEquals = spaceBefore;
        s.noEquals = noEquals;
        s.spaceAfterEquals = spaceAfter;
        w.item(address, s, label);
    };
    // Shorter names are padded with spaces to the width of the list.
    options(storageItem, {"CARD", "MIDI"}, 4, 0, "STORAGE", false, false, true);
    options(soundsOnCardItem, {"ONE ", "BANK", "ALL "}, 4, 16, "SOUNDS", true, true, false);
    options(soundsOverMidiItem, {"SOUND", "BANK "}, 5, 16, "SOUNDS", true, false, true);
    options(presetsOnCardItem, {"ONE", "ALL"}, 3, 16, "PRESETS", false, false, false);
    options(presetsOverMidiItem, {"SINGLE", "ALL   "}, 6, 16, "PRESETS", false, true, true);
}

void layTables(UiDataWriter& w)
{
    FirmwareBuilder& b = w.builder();
    // The block begins one byte before T: offset 0x1BCA4 is T[-1], T[0] is at 0x1BCA5 and T[129]
    // at 0x1BD26. Dropping the leading byte would shift each lookup by one.
    std::vector<std::uint8_t> t;
    t.push_back(canonical::tableBelowZero); // T[-1]
    for (int i = 0; i < 130; ++i)
        t.push_back(canonical::tableEntry(i));
    b.putBytesAtOffset(0x1BCA4, t, "value table T");
    // One letter per semitone counted from A; a sharp repeats the letter of its natural, hence the
    // doubled letters. The length 12 leaves out the string's terminator.
    const std::string letters = "AABCCDDEFFGG";
    b.putBytesAtOffset(0x60E6, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(letters.data()), 12),
                       "note letters");
}

void layInitialData(UiDataWriter& w)
{
    FirmwareBuilder& b = w.builder();
    // 59 bytes from 0xC1BD5F end right where the default zone sound's zones begin, at 0xC1BD9A.
    std::vector<std::uint8_t> voice(59);
    for (int k = 0; k < 59; ++k)
        voice[static_cast<std::size_t>(k)] = canonical::initVoiceByte(k);
    b.putBytes(0xC1BD5F, voice, "initial voice block");
    // The tail is the end of a sound record: index t is record byte 177 + t. Index 14 is therefore
    // byte 191 and index 26 is byte 203. The encoded name is copied first and has to end before
    // index 14.
    std::vector<std::uint8_t> tail(27, 0);
    const auto name = encodeSoundName(canonical::initSoundName);
    std::copy(name.begin(), name.end(), tail.begin());
    tail[14] = 3; // glide
    tail[15] = 4; // damping
    for (int k = 0; k < 10; ++k)
        tail[16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(0x50 + k);
    // The packed byte with the voice enables and the effect type, as in uiSoundRecord.
    tail[26] = canonical::initSoundByte203;
    b.putBytes(0xC1BD28, tail, "initial sound tail");

    // The default zone sound: zones at 0x1BD9A (17 x 10 bytes), name to type byte at 0x1BD44.
    {
        // Only zone 0 is set up here, over keys 21..108, the range of an 88-key piano; the other
        // zones keep the defaults of SoundDescription.
        SoundDescription z;
        z.name = std::string(canonical::defaultZoneSoundName);
        z.zone[0].lowKey = 21;
        z.zone[0].highKey = 108;
        z.zone[0].sample = 12;
        z.zone[0].level = 120;
        z.effectType = 2;
        for (std::size_t k = 0; k < 10; ++k)
            z.effectParams[k] = static_cast<std::uint8_t>(0x60 + k);
        // The record is encoded whole, then laid in two parts because the image keeps them apart:
        // bytes 0..169 as zones and bytes 177..203 as tail. Bytes 170..176 are not laid.
        const SoundRecordBytes bytes = encodeSound(z);
        b.putBytes(0xC1BD9A, std::span<const std::uint8_t>(bytes.data(), 170), "default zone sound zones");
        b.putBytes(0xC1BD44, std::span<const std::uint8_t>(bytes.data() + 177, 27), "default zone sound tail");
    }
    // Default envelopes, 10 bytes per row: row k holds 16 k + i.
    {
        // The low hexadecimal digit of a byte is its column and the high one its row, so row 2,
        // column 5 holds 0x25. This is unique for rows 0..15; row 16 would wrap to the values of
        // row 0.
        std::vector<std::uint8_t> rows;
        for (int k = 0; k < canonical::envelopeDefaultRows; ++k)
            for (int i = 0; i < 10; ++i)
                rows.push_back(static_cast<std::uint8_t>(16 * k + i));
        b.putBytes(0xC1BBFA, rows, "default envelopes");
    }

    // Sixteen bytes are read from the template, so it must have at least that many characters.
    const std::string_view tmpl = canonical::presetTemplate;
    b.putBytes(0xC06DBA, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(tmpl.data()), 16),
               "preset name template");

    // Effect rows: byte 0 the effects page byte, byte 1 the engine's program byte (not ours),
    // bytes 2..11 the default parameters. Row 0 shares bytes with the engine's multisample-list
    // words of waves 123..127: bytes another layer has laid there are the firmware's shared bytes
    // and stay as they are.
    for (int type = 0; type <= 12; ++type)
    {
        // Rows are 16 bytes apart, so type 12 starts at 0xC1D9A0.
        const std::uint32_t row = 0xC1D8E0 + 16u * static_cast<std::uint32_t>(type);
        // The test is made byte by byte, so row 0 can end up as a mixture of bytes laid earlier
        // and values from here. A test that expects effectDefault values in row 0 has to consider
        // which layers ran before.
        auto putFree = [&](std::uint32_t a, std::uint8_t v, const std::string& what) {
            if (!b.isWritten(a, 1))
                b.putByte(a, v, what);
        };
        putFree(row, static_cast<std::uint8_t>(type), "effects page byte " + std::to_string(type));
        // Type 3, parameter 4 gives 35 at 0xC1D916.
        for (int k = 0; k < 10; ++k)
            putFree(row + 2 + static_cast<std::uint32_t>(k), canonical::effectDefault(type, k),
                    "effect defaults " + std::to_string(type));
    }
}

// The number is zero-padded to `digits`, so the names have equal length as long as the count fits:
// GR00..GR10 or W000..W127. Prefix and digits together may have at most 15 characters, or snprintf
// cuts the name off.
std::vector<std::string> numberedNames(const char* prefix, int count, int digits)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s%0*d", prefix, digits, i);
        out.emplace_back(buf);
    }
    return out;
}

void layOptionLists(UiDataWriter& w)
{
    using namespace canonical;
    // The numbers after the names are the characters per name and the first shift of the packing;
    // the last argument is the fixed header. The shifts differ between lists, so streams starting
    // at several bit positions occur.
    w.optionList({"1", "2", "3", "A"}, 1, 1, voiceSelectorHeader);
    w.optionList({"-", "+", "S"}, 1, 2, voiceStatesHeader);
    w.optionList(numberedNames("GR", 11, 2), 4, 1, voiceGroupsHeader);
    w.optionList(numberedNames("ZG", 12, 2), 4, 5, zoneGroupsHeader);
    w.optionList(numberedNames("W", 128, 3), 4, 1, waveNamesHeader);
    w.optionList({"INT", "FAC", "BK2", "BK3", "XTR"}, 3, 1, bankNamesHeader);
    w.optionList({"INT", "MID", "BTH", "OFF"}, 3, 1, midiStatusHeader);
    w.optionList({"OFF", "CHN", "KEY"}, 3, 4, pressureHeader);
    w.optionList(numberedNames("ENV", 4, 1), 4, 1, envelopePresetsHeader);
    w.optionList({"MIDI", "INT "}, 4, 1, trackStatusHeader);
    // Thirteen names, one for each effect type 0..12; the position in the list is the type number.
    w.optionList({"DRY   ", "HALL  ", "ROOM  ", "PLATE ", "ECHO  ", "CHORUS", "FLANGE", "PHASER", "SPACE ", "DELAY ",
                  "PING  ", "GATE  ", "DRIVE "},
                 6, 1, effectTypesHeader);
}

// The descriptors whose addresses the value rules single out, and the panel's fixed items.
void laySpecialItems(UiDataWriter& w)
{
    using namespace canonical;
    // Label positions count the cells of both rows from 0, so 16 is the start of row 2.
    auto spec = [](int location, int min, int max, int type, int pos) {
        ItemSpec s;
        s.location = location;
        s.min = min;
        s.max = max;
        s.displayType = type;
        s.labelPosition = pos;
        return s;
    };
    w.item(0xC07166, spec(58, 0, 99, 0, 16), "FINE");
    w.item(0xC0710E, spec(4, -128, 127, 3, 0), "PAN");
    w.item(0xC0728E, spec(30, -64, 63, 3, 24), "PAN");
    w.item(0xC072BE, spec(31, -8, 7, 27, 8), "VEL");
    // Option items leave min and max at 0; the number of choices is in the list's header.
    ItemSpec fx = spec(10, 0, 0, 5, 0);
    fx.optionHeader = effectTypesHeader;
    fx.redrawPage = true;
    w.item(0xC07AB0, fx, "EFFECT");
    // Laid without a label, so only the value appears in the spec's terms; layEditTrackPages has a
    // similar bank item at 0xC0705A.
    ItemSpec bank = spec(0, 0, 0, 5, 5);
    bank.optionHeader = bankNamesHeader;
    bank.noEquals = true;
    w.item(0xC07052, bank);
    ItemSpec status = spec(10, 0, 0, 5, 0);
    status.optionHeader = trackStatusHeader;
    // The hidden status item has an option list like a visible one. layEditTrackPages puts it on
    // page 186 through kStatusItemAddress.
    status.hidden = true;
    w.item(0xC0701A, status);
    ItemSpec title = spec(0, 0, 0, 31, 0);
    title.labelOnly = true;
    w.item(0xC07042, title, "PRESET");
    // The preset location screen's label before the number.
    w.item(0xC0703A, title, "P");

    // The eight custom characters' records {glyph index, 8 rows}: glyphs 4, 5 and 6.
    const std::uint8_t glyphs[3][9] = {{4, 0x00, 0x04, 0x0E, 0x1F, 0x0E, 0x04, 0x00, 0x00},
                                       {5, 0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x00},
                                       {6, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x0F, 0x07, 0x03}};
    // Records are nine bytes apart: 0xC07CD4, 0xC07CDD and 0xC07CE6. The rows use only the low
    // five bits, the width of a character cell.
    for (int g = 0; g < 3; ++g)
        w.builder().putBytes(0xC07CD4 + 9u * static_cast<std::uint32_t>(g), glyphs[g],
                             "glyph record " + std::to_string(g));
}

// A group of sub-pages that shows every entry form: texts, items, a nested page, a hidden and a
// label-only item, every layout bit, a page inline with one entry, and titles packed from shift 5.
void layGenericPages(UiDataWriter& w)
{
    using namespace canonical;
    // Lays the descriptor and returns its entry word, so an item can be defined and then listed
    // without repeating its address.
    auto item = [&](std::uint32_t address, int location, int min, int max, int type, int pos, const char* label) {
        ItemSpec s;
        s.location = location;
        s.min = min;
        s.max = max;
        s.displayType = type;
        s.labelPosition = pos;
        w.item(address, s, label);
        return UiDataWriter::itemWord(address);
    };
    const auto lo = item(0xC07800, 0, 21, 108, 6, 0, "LO");
    const auto hi = item(0xC07808, 1, 21, 108, 6, 8, "HI");
    const auto amount = item(0xC07810, 2, 0, 99, 0, 16, "AMT");
    // A page entry is either a text word or an item word. The text begins with a cursor position,
    // so its place on the display does not depend on its place in the list.
    w.page(101, {w.text("\x87\x1A"
                        "GENERIC"),
                 lo, hi, amount});

    ItemSpec hidden;
    hidden.location = 3;
    hidden.max = 9;
    hidden.hidden = true;
    w.item(0xC07818, hidden, "HID");
    ItemSpec action;
    action.labelOnly = true;
    action.labelPosition = 16;
    w.item(0xC07820, action, "ACTION");
    // Sets the flags for redraw, both spaces and the missing equals sign together with label
    // position 31, the last cell of row 2.
    ItemSpec all;
    all.location = 5;
    all.min = -9;
    all.max = 9;
    all.displayType = 1;
    all.redrawPage = true;
    all.labelPosition = 31;
    all.spaceBeforeEquals = all.spaceAfterEquals = all.noEquals = true;
    w.item(0xC07828, all, "ALL");
    const auto nestedItem = item(0xC07830, 4, 0, 127, 2, 0, "TBL");
    // One entry, so it is stored inline in the page table; page 102 then nests this page through
    // its page word.
    w.page(105, {nestedItem});
    w.page(102, {UiDataWriter::itemWord(0xC07818), UiDataWriter::itemWord(0xC07820), UiDataWriter::itemWord(0xC07828),
                 UiDataWriter::pageWord(105)});

    ItemSpec onOff;
    onOff.location = 6;
    onOff.optionHeader = static_cast<std::uint16_t>(onOffHeader);
    onOff.displayType = 5;
    w.item(0xC07838, onOff, "SWITCH");
    w.page(103, {UiDataWriter::itemWord(0xC07838)}, 0);

    const auto key = item(0xC07948, 7, 21, 108, 6, 0, "KEY");
    const auto after = item(0xC07950, 8, 0, 99, 0, 8, "VAL");
    // Default index 1 instead of 0, as for group 100 below.
    w.page(104, {key, after}, 1);

    w.page(100,
           {UiDataWriter::pageWord(101), UiDataWriter::pageWord(102), UiDataWriter::pageWord(103),
            UiDataWriter::pageWord(104)},
           1);
    // Titles are matched to pages 101..104 by order. Shift 5 makes the packing start at another
    // bit than in the other title lists, which use 1 or 3.
    const std::uint16_t titles = w.titleList({"GEN ONE", "GEN TWO", "GEN THRE", "GEN FOUR"}, 8, 5);
    w.pageList(genericPageList, titles, {101, 102, 103, 104});

    // A second group for screens with page groups: an item with the redraw flag first on its
    // sub-page, the fine-tune item that shows a text at its maximum, and the pan item with its text
    // at the minimum.
    ItemSpec redraw;
    // Limits not set here keep the defaults of ItemSpec.
    redraw.location = 9;
    redraw.max = 9;
    redraw.redrawPage = true;
    w.item(0xC07840, redraw, "RDW");
    // The fine-tune and pan descriptors are laid by laySpecialItems. Pages refer to them by
    // address, so the same item can appear on several screens.
    w.page(107, {UiDataWriter::itemWord(0xC07840), UiDataWriter::itemWord(kFineTuneItemAddress)}, 0);
    w.page(108, {UiDataWriter::itemWord(kPanItemAddress)}, 0);
    w.pageAsList(106, {UiDataWriter::pageWord(107), UiDataWriter::pageWord(108)}, 0);
    const std::uint16_t groupTitles = w.titleList({"GROUP  A", "GROUP  B"}, 8, 1);
    w.pageList(genericGroupList, groupTitles, {100, 106});

    // A sub-page that nests itself (group 110): its item counts once, the cycle adds nothing.
    const auto cycled = item(0xC07848, 10, 0, 9, 0, 0, "CYC");
    // A page may name itself because pageWord needs only the number, not a finished entry. Code
    // that walks pages recursively has to detect this cycle.
    w.page(109, {cycled, UiDataWriter::pageWord(109)}, 0);
    w.pageAsList(110, {UiDataWriter::pageWord(109)}, 0);
}

// EditTrack's page list 0xC07CCC: group 60 (sound, key range and transposition, volume) and
// group 61 (MIDI status and channel, controllers, a text-only sub-page, bus, pan).
void layEditTrackPages(UiDataWriter& w)
{
    using namespace canonical;
    // Helper for the common fields; flags and option headers are added afterwards where an item
    // needs them.
    auto spec = [](int location, int min, int max, int type, int pos) {
        ItemSpec s;
        s.location = location;
        s.min = min;
        s.max = max;
        s.displayType = type;
        s.labelPosition = pos;
        return s;
    };
    auto word = [](std::uint32_t address) { return UiDataWriter::itemWord(address); };

    // One spec gives two descriptors for the same location, at cell 3 for page 180 and at cell 15
    // for page 183. Neither has a label.
    ItemSpec digit = spec(0, 0, 8, 0, 3);
    digit.hidden = digit.noEquals = true;
    w.item(0xC0702A, digit);
    digit.labelPosition = 15;
    w.item(0xC07032, digit);
    ItemSpec bank = spec(0, 0, 0, 5, 5);
    bank.optionHeader = bankNamesHeader;
    bank.noEquals = true;
    w.item(0xC0705A, bank);
    // The name below follows the number: the whole page is drawn again.
    ItemSpec number = spec(1, 0, 99, 0, 9);
    number.noEquals = true;
    number.redrawPage = true;
    w.item(0xC0707A, number);
    // Hidden and without a label or equals sign; it shares location 1 with the number item before
    // it.
    ItemSpec name = spec(1, 0, 0, 0, 16);
    name.hidden = name.noEquals = true;
    w.item(0xC07082, name);
    w.page(180, {w.text("\x87\x20"
                        "TRK"),
                 word(0xC0702A), word(0xC0705A), word(0xC0707A), word(0xC07082)});

    w.item(0xC070AE, spec(13, 21, 108, 6, 0), "LO");
    w.item(0xC070B6, spec(14, 21, 108, 6, 8), "HI");
    // Octave and semitone items both refer to location 15 and differ in range and display type, so
    // an edit through one affects what the other shows.
    w.item(0xC070BE, spec(15, -4, 4, 12, 16), "OCT");
    w.item(0xC070C6, spec(15, -11, 11, 13, 24), "ST");
    w.page(181, {word(0xC070AE), word(0xC070B6), word(0xC070BE), word(0xC070C6)});

    w.item(0xC07106, spec(3, 0, 127, 0, 0), "VOL");
    w.page(182, {word(0xC07106)});
    // The group lists its sub-pages by page word: 180 for the sound, 181 for key range and
    // transposition, 182 for volume.
    w.pageAsList(60, {UiDataWriter::pageWord(180), UiDataWriter::pageWord(181), UiDataWriter::pageWord(182)});

    ItemSpec status = spec(10, 0, 0, 19, 0);
    status.optionHeader = midiStatusHeader;
    w.item(0xC070E6, status, "ST");
    w.item(0xC070CE, spec(12, 0, 15, 7, 8), "CH");
    ItemSpec pressure = spec(11, 0, 0, 20, 16);
    pressure.optionHeader = pressureHeader;
    w.item(0xC070EE, pressure, "PR");
    ItemSpec sustain = spec(7, 0, 0, 15, 24);
    sustain.optionHeader = static_cast<std::uint16_t>(onOffHeader);
    w.item(0xC070F6, sustain, "SU");
    // The last entry is the digit descriptor for cell 15, defined further up.
    w.page(183, {word(0xC070E6), word(0xC070CE), word(0xC070EE), word(0xC070F6), word(0xC07032)});

    w.item(0xC070D6, spec(8, 0, 127, 0, 0), "PRG");
    w.item(0xC070DE, spec(2, 0, 127, 0, 8), "BS");
    w.item(0xC0711E, spec(5, 0, 127, 0, 16), "TI");
    w.item(0xC07126, spec(6, 0, 127, 0, 24), "RL");
    w.page(184, {word(0xC070D6), word(0xC070DE), word(0xC0711E), word(0xC07126)});
    // Two texts and no item, so screens also meet a sub-page with nothing to select.
    w.page(185, {w.text("\x87\x20"
                        "NO ITEMS"),
                 w.text("\x87\x10"
                        "ON THIS PAGE")});
    w.item(0xC07116, spec(9, 0, 4, 0, 5), "BUS");
    w.page(186, {word(kStatusItemAddress), word(0xC07116)});
    w.page(187, {word(kPanItemAddress)});
    w.pageAsList(61, {UiDataWriter::pageWord(183), UiDataWriter::pageWord(184), UiDataWriter::pageWord(185),
                      UiDataWriter::pageWord(186), UiDataWriter::pageWord(187)});

    // Titles are padded to eight characters. The title list is laid while the arguments are
    // evaluated, before the page list that refers to it.
    w.pageList(editTrackPageList, w.titleList({"TRACK   ", "MIDI    "}, 8, 1), {60, 61});
}

// The sound-editing screen's data: the wave classes with their first pages, the voice and zone
// page lists, their group pages and sub-pages, and the descriptors the screen singles out.
void layEditSoundPages(UiDataWriter& w)
{
    using namespace canonical;
    FirmwareBuilder& b = w.builder();
    auto spec = [](int location, int min, int max, int type, int pos) {
        ItemSpec s;
        s.location = location;
        s.min = min;
        s.max = max;
        s.displayType = type;
        s.labelPosition = pos;
        return s;
    };
    // For values chosen from a list: display type 5 with the list's header, limits left at their
    // defaults.
    auto optionSpec = [](int location, std::uint16_t header, int pos) {
        ItemSpec s;
        s.location = location;
        s.optionHeader = header;
        s.displayType = 5;
        s.labelPosition = pos;
        return s;
    };
    auto word = [](std::uint32_t a) { return UiDataWriter::itemWord(a); };

    // First wave of each class: class c starts at wave 10 c.
    std::vector<std::uint8_t> firstWaves;
    // Twelve bytes at 0x80D0..0x80DB, directly followed by the page words at 0x80DC, so the number
    // of classes is fixed by the layout.
    for (int c = 0; c < 12; ++c)
        firstWaves.push_back(static_cast<std::uint8_t>(editSoundFirstWave(c)));
    b.putBytesAtOffset(0x80D0, firstWaves, "wave class first waves");
    // Voice classes 0..10 (class 11's word is the zone table's first), then the nine zone words.
    for (int c = 0; c < 11; ++c)
        b.putWord(0xC080DC + 2u * static_cast<std::uint32_t>(c), pageReferenceWord(voiceWavePage(c)),
                  "voice wave page " + std::to_string(c));
    for (int k = 0; k < 9; ++k)
        b.putWord(0xC080F2 + 2u * static_cast<std::uint32_t>(k), pageReferenceWord(zoneWavePage(k)),
                  "zone wave page " + std::to_string(k));

    // The wave groups' option holders share two bytes: the voice holder's label word is the zone
    // holder's location word (both 0).
    w.item(0xC06EA6, optionSpec(0, voiceGroupsHeader, 0));
    {
        // The voice holder at 0xC06EA6 is eight bytes long and its last two are the zone holder's
        // first two. Only those two bytes are declared as overlap, and the zone holder is laid in
        // two pieces so that the other six remain protected by the ledger. Giving the voice holder
        // a label would make its label word nonzero and destroy the zone holder's location.
        const auto zoneHolder = encodeItem(optionSpec(0, zoneGroupsHeader, 0));
        b.allowOverlap(0xC06EAC, 2);
        b.putBytes(0xC06EAC, std::span<const std::uint8_t>(zoneHolder.data(), 2), "item C06EAC (shared word)");
        b.putBytes(0xC06EAE, std::span<const std::uint8_t>(zoneHolder.data() + 2, 6), "item C06EAC");
    }

    ItemSpec selector = optionSpec(0, voiceSelectorHeader, 0);
    selector.redrawPage = true;
    w.item(0xC06E8A, selector, "V");
    // Location 203 is the record byte that holds the voice enable bits together with the effect
    // type, so an edit of the enables has to leave the low five bits alone.
    ItemSpec enables = optionSpec(203, voiceStatesHeader, 4);
    enables.noEquals = true;
    w.item(0xC0713E, enables);
    // The group item and the wave item below share location 54: one value shown as a number at
    // cell 16 and as a name at cell 21. Both ask for a full redraw, since changing one changes the
    // other.
    ItemSpec group = spec(54, 0, 127, 0, 16);
    group.noEquals = true;
    group.redrawPage = true;
    w.item(0xC07156, group);
    ItemSpec wave = optionSpec(54, waveNamesHeader, 21);
    wave.noEquals = true;
    wave.redrawPage = true;
    w.item(0xC0715E, wave);
    // Sub-pages of the low and the high wave classes: the same entries, the high one with "HI".
    auto wavePagePair = [&](int low, int high, std::vector<std::uint16_t> entries) {
        // `entries` is a copy, so the marker added afterwards appears only on the high page. The
        // low page has to be laid before the push_back.
        w.page(low, entries);
        entries.push_back(w.text("\x87\x0C"
                                 "HI"));
        w.page(high, entries);
    };
    wavePagePair(160, 161, {word(0xC06E8A), word(0xC0713E), word(0xC07156), word(0xC0715E)});
    // The wave pages' second sub-pages: the voice row again with the voice pan (a table value) on
    // row 2, leaving cell 16 free.
    wavePagePair(167, 168, {word(0xC06E8A), word(0xC0713E), word(0xC0728E)});

    // Locations 191 and 192 are the glide and damping bytes of the sound record, at index 14 and
    // 15 of the tail laid by layInitialData.
    w.item(0xC0712E, spec(191, 0, 99, 0, 0), "GLD");
    ItemSpec damping = spec(192, 0, 99, 0, 8);
    damping.hidden = true;
    w.item(0xC07136, damping, "DMP");
    w.page(162, {word(0xC0712E), word(0xC07136)});

    // As on the track pages, octave and semitone are two items on one location, here 55.
    w.item(0xC07196, spec(55, -4, 4, 12, 0), "OCT");
    w.item(0xC0719E, spec(55, -12, 12, 13, 7), "SEMI");
    w.page(163, {word(0xC07196), word(0xC0719E), word(kFineTuneItemAddress)});

    w.item(0xC072C6, spec(0, 0, 99, 0, 0), "ATK");
    w.item(0xC072CE, spec(1, 0, 99, 0, 8), "DEC");
    w.page(164, {word(0xC072C6), word(0xC072CE)});
    // The sound actions: label-only items (0xC07424 is a label-only item that acts on nothing).
    auto action = [&](std::uint32_t address, int pos, std::string_view label) {
        // The descriptor carries only a label and a position; the screen tells the actions apart
        // by descriptor address, so these addresses must not be exchanged.
        ItemSpec a;
        a.labelOnly = true;
        a.labelPosition = pos;
        w.item(address, a, label);
    };
    action(0xC07404, 16, "ENVDEF");
    action(0xC0740C, 28, "KIND");
    action(0xC07414, 16, "DEFLT");
    action(0xC0741C, 22, "RANGES");
    action(0xC07424, 23, "NOP");
    // The item 0xC0740C also appears on page 172, for zone sounds, and 0xC07404 also on page 166.
    w.page(165, {w.text("ACTIONS"), word(0xC07404), word(0xC0740C), word(0xC07424)});
    // The second envelope group has a second sub-page offering the envelope defaults.
    w.page(166, {w.text("ENV 2 TOOLS"), word(0xC07404)});
    // The envelope defaults' screen: group page 31, sub-page 176 (envelope and default choice).
    w.item(0xC06EEA, spec(0, 0, 2, 0, 0), "E");
    w.item(0xC06EF2, optionSpec(0, envelopePresetsHeader, 6), "DEF");
    w.page(176, {word(0xC06EEA), word(0xC06EF2)}, 1);
    // A group with a single sub-page, hence pageAsList: page() would put the sub-page's word
    // inline instead of a list.
    w.pageAsList(31, {UiDataWriter::pageWord(176)});

    ItemSpec key = spec(0, 21, 108, 6, 0);
    w.item(0xC06E92, key, "KEY");
    ItemSpec zoneGroup = spec(2, 0, 127, 0, 16);
    // Number and name of the zone's wave share location 2, the counterpart of location 54 for
    // voices.
    zoneGroup.noEquals = true;
    zoneGroup.redrawPage = true;
    w.item(0xC0732E, zoneGroup);
    ItemSpec zoneWave = optionSpec(2, waveNamesHeader, 21);
    zoneWave.noEquals = true;
    zoneWave.redrawPage = true;
    w.item(0xC07336, zoneWave);
    wavePagePair(170, 175, {word(0xC06E92), word(0xC0732E), word(0xC07336)});
    w.item(0xC07356, spec(3, -4, 4, 12, 0), "OCT");
    w.item(0xC0735E, spec(3, -12, 12, 13, 7), "SEMI");
    w.item(0xC0733E, spec(4, 0, 127, 0, 16), "LEV");
    w.page(171, {word(0xC07356), word(0xC0735E), word(0xC0733E)});
    w.page(172, {w.text("ZONE TOOLS"), word(0xC0740C), word(0xC07414), word(0xC0741C)});

    // Group pages: the wave pages by class with two sub-pages each, then one sub-page per group
    // (the three envelope groups share theirs; the second has a second one).
    const std::pair<int, int> groups[] = {{42, 162}, {43, 163}, {44, 164}, {45, 165}, {47, 164},
                                          {50, 170}, {51, 175}, {52, 171}, {53, 172}};
    // Each of these groups has one sub-page. Groups 44 and 47 both use page 164, and group 46 uses
    // it again with page 166 as its second.
    for (const auto& [g, sub] : groups)
        w.pageAsList(g, {UiDataWriter::pageWord(sub)});
    w.pageAsList(40, {UiDataWriter::pageWord(160), UiDataWriter::pageWord(167)});
    w.pageAsList(41, {UiDataWriter::pageWord(161), UiDataWriter::pageWord(168)});
    w.pageAsList(46, {UiDataWriter::pageWord(164), UiDataWriter::pageWord(166)});
    // Seven titles for seven groups. Groups 41 and 51, which hold the high classes' sub-pages, are
    // defined above but stand in neither list.
    w.pageList(editSoundVoiceList,
               w.titleList({"WAVE    ", "COMMON  ", "PITCH   ", "ENV 1   ", "ACTIONS ", "ENV 2   ", "ENV 3   "}, 8, 1),
               {40, 42, 43, 44, 45, 46, 47});
    w.pageList(editSoundZoneList, w.titleList({"ZONES ", "ZPITCH", "ZTOOLS"}, 6, 3), {50, 52, 53});
}

// The effects screen: parameter items P0..P9 at 0xC07AB8 + 8 k (location k); group page 144 + t per
// effect type t (page byte t) with one, two or three sub-pages so that a change of type meets
// groups of other sizes. The processor value page (offset 572 = page 143) shows four hexadecimal
// bytes and one label-only item without a byte of its own.
void layEffectsPages(UiDataWriter& w)
{
    using namespace canonical;
    auto item = [&](std::uint32_t address, int location, int min, int max, int pos, const char* label) {
        ItemSpec s;
        s.location = location;
        s.min = min;
        s.max = max;
        s.labelPosition = pos;
        w.item(address, s, label);
    };
    const char* labels[10] = {"TIM", "DMP", "PRE", "LVL", "MOD", "RAT", "DEP", "FBK", "SPR", "MIX"};
    // Even parameters start at cell 16 and odd ones at cell 24, so a pair such as P0 and P1 shares
    // row 2.
    for (int k = 0; k < 10; ++k)
        item(effectParamItem(k), k, 0, 99, k % 2 == 0 ? 16 : 24, labels[k]);
    auto word = UiDataWriter::itemWord;
    // Page 0 of this array has the effect item alone and serves the types with one sub-page; the
    // other three are used in order by types with more.
    w.page(effectSubPages[0], {word(0xC07AB0)});
    w.page(effectSubPages[1], {word(0xC07AB0), word(effectParamItem(0)), word(effectParamItem(1))});
    w.page(effectSubPages[2], {w.text("\x87\x20"
                                      "SHAPE"),
                               word(effectParamItem(2)), word(effectParamItem(3))});
    w.page(effectSubPages[3], {word(0xC07AB0), word(effectParamItem(4)), word(effectParamItem(5))});
    for (int t = 0; t <= 12; ++t)
    {
        // A count of 1 selects sub-page index 0, 2 selects 1 and 2, and 3 selects 1, 2 and 3. A
        // count above 3 would go past the sub-pages laid here.
        const int n = effectSubPageCount(t);
        std::vector<std::uint16_t> subs;
        for (int i = 0; i < n; ++i)
            subs.push_back(UiDataWriter::pageWord(effectSubPages[n == 1 ? 0 : 1 + i]));
        // pageAsList keeps the list form for types with a single sub-page too. Types 0..12 occupy
        // pages 144..156, clear of the sound pages that start at 160.
        w.pageAsList(144 + t, subs);
    }

    ItemSpec address;
    address.min = processorValueMin;
    address.max = processorValueMax;
    w.item(processorValueItem(0), address, "ADR");
    const char* names[3] = {"B", "C", "D"};
    for (int k = 1; k < 4; ++k)
    {
        ItemSpec s;
        // The three bytes stand at cells 16, 21 and 26.
        s.labelPosition = 16 + 5 * (k - 1);
        w.item(processorValueItem(k), s, names[k - 1]);
    }
    // Stands second on page 143, between the first and second value, so an entry's position on the
    // page differs from its value index from there on.
    ItemSpec mark;
    mark.labelOnly = true;
    mark.noEquals = true;
    mark.labelPosition = 10;
    w.item(processorValueMarkItem, mark, "PV");
    w.page(143, {word(processorValueItem(0)), word(processorValueMarkItem), word(processorValueItem(1)),
                 word(processorValueItem(2)), word(processorValueItem(3))});
}

void layAnalogTests(UiDataWriter& w)
{
    // The analog test screen: group page 23 with three sub-pages; the screen shows only the first
    // two. 0xC06EDA reads 85, every other item 127.
    ItemSpec in1;
    // The upper limit of 255 covers a full byte reading.
    in1.max = 255;
    in1.labelPosition = 0;
    w.item(canonical::analogSpecialItem, in1, "IN1");
    ItemSpec in2;
    in2.max = 255;
    in2.labelPosition = 8;
    in2.spaceBeforeEquals = true;
    in2.spaceAfterEquals = true;
    w.item(canonical::analogOtherItem, in2, "IN2");
    const auto word = UiDataWriter::itemWord;
    w.page(24, {word(canonical::analogSpecialItem), word(canonical::analogOtherItem)});
    // The second input appears on pages 24 and 25, so the same descriptor can be read from either
    // sub-page.
    w.page(25, {w.text("BATTERY"), word(canonical::analogOtherItem)});
    w.page(26, {w.text("THIRD")});
    w.page(canonical::analogTestsPage,
           {UiDataWriter::pageWord(24), UiDataWriter::pageWord(25), UiDataWriter::pageWord(26)});
}

void layDictionary(UiDataWriter& w)
{
    // The order of these calls does not matter: escapes name a word by number, and the table is
    // written by finish(). Word 3 is used by the row-2 text at 0xC05948 in layFixedTexts.
    w.dictionaryWord(0, "SOUND");
    w.dictionaryWord(1, "TRACK");
    w.dictionaryWord(2, dictionaryEscape(1) + " " + dictionaryEscape(0)); // nested: "TRACK SOUND"
    w.dictionaryWord(3, "GROUP");
}

} // namespace

namespace canonical {

std::vector<std::uint8_t> systemDefaults()
{
    // Starts from the fallbacks and applies the table from front to back, so the last matching
    // entry wins: setting 12 becomes 5, then 12. On/off settings test the whole word, which makes
    // 0x0200 a 1 for setting 6, while others keep the low byte, which makes 0x0103 a 3 for setting
    // 1. Key 0xFFFF matches nothing, since the keys compared run from 0x0100 to 0x0122.
    std::vector<std::uint8_t> s(kFallbacks, kFallbacks + 18);
    for (int n = 0; n < 18; ++n)
        for (const auto& e : kDefaultTable)
            if (e.key == 0x0100 + 2 * n)
                s[static_cast<std::size_t>(n)] =
                    boolSetting(n) ? std::uint8_t{e.value != 0} : static_cast<std::uint8_t>(e.value);
    return s;
}

} // namespace canonical

void addUiData(FirmwareBuilder& builder)
{
    // The builder may already hold other layers. Pool allocation steps around their bytes,
    // laySounds keeps an existing factory bank and layInitialData keeps existing effect-row bytes,
    // so this has to run after the layers it yields to.
    UiDataWriter w(builder);
    laySounds(builder);
    layDictionary(w);
    layFixedTexts(w);
    layTables(w);
    layOptionLists(w);
    laySystemSettings(w);
    layStoreScreens(w);
    laySpecialItems(w);
    layAnalogTests(w);
    layGenericPages(w);
    layEditTrackPages(w);
    layEditSoundPages(w);
    layEffectsPages(w);
    layInitialData(w);
    // After the last page and dictionary word; the lay functions above rely on it for both tables.
    w.finish();
}

const FirmwareImage& uiFirmware()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. Initialisation of a function-local static is thread-safe, and if building
    // throws, the next call tries again. As the builder starts empty, the factory bank and effect
    // row 0 are the ones defined here.
    static const FirmwareImage image = [] {
        FirmwareBuilder b;
        addUiData(b);
        return b.image();
    }();
    return image;
}

} // namespace vek::testrom

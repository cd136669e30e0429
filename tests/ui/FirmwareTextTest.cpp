#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "testrom/FirmwareBuilder.h"
#include "testrom/UiEncoders.h"
#include "ui/FirmwareText.h"

using namespace vek::ui;
using vek::FirmwareImage;
using vek::testrom::dictionaryEscape;
using vek::testrom::encodeText;
using vek::testrom::encodeWords;
using vek::testrom::FirmwareBuilder;
using vek::testrom::pageReferenceWord;

namespace {

std::string esc(int n) { return dictionaryEscape(static_cast<std::uint8_t>(n)); }

// Text around one escape (appending avoids a spurious GCC 12 -Wrestrict on operator+).
std::string around(const char* before, int word, const char* after = "")
{
    std::string s = before;
    s.append(esc(word));
    s.append(after);
    return s;
}

void putText(FirmwareBuilder& b, std::uint32_t address, const std::string& s)
{
    b.putBytes(address, encodeText(s), "text");
}

void putWord(FirmwareBuilder& b, std::uint32_t offset, std::uint16_t w) { b.putWord(0xC00000 + offset, w, "word"); }

void putDictionaryWord(FirmwareBuilder& b, int n, std::uint32_t address, const std::string& s)
{
    putText(b, address, s);
    putWord(b, 0x5102 + 2u * static_cast<std::uint32_t>(n), static_cast<std::uint16_t>(address - 0xC00000));
}

} // namespace

TEST(ReadRomText, TextsEscapesNestingAndTheirLimits)
{
    FirmwareBuilder b;
    putDictionaryWord(b, 0, 0xC0B000, "XY");
    // A chain of words, each inserting the next: only four levels are expanded.
    putDictionaryWord(b, 1, 0xC0B010, around("1", 2));
    putDictionaryWord(b, 2, 0xC0B020, around("2", 3));
    putDictionaryWord(b, 3, 0xC0B030, around("3", 4));
    putDictionaryWord(b, 4, 0xC0B040, around("4", 5, "Z"));
    putDictionaryWord(b, 5, 0xC0B050, "5");
    putText(b, 0xC0C000, "HELLO");
    putText(b, 0xC0C010, around("A", 0, "B"));
    putText(b, 0xC0C020, around("0", 1, "E"));
    putText(b, 0xC0C030,
            std::string("\x87\x10"
                        "Z\x80\xA0\x00!",
                        7));
    b.putBytes(0xC0C040, std::vector<std::uint8_t>(100, 'Q'), "no end byte");
    // 63 escapes cost 63 steps and two bytes each: the 64th step is the 'T'.
    std::string escapes;
    for (int i = 0; i < 63; ++i)
        escapes += esc(0);
    putText(b, 0xC0C100, escapes + "TU");
    b.putBytes(0xC1FFFE, std::vector<std::uint8_t>{'K', 'L'}, "image end");
    const FirmwareImage& img = b.image();

    struct Case
    {
        std::uint32_t address;
        int depth;
        std::string expected;
    };
    const Case cases[] = {
        {0xC0C000, 0, "HELLO"},
        {0xC0C010, 0, "AXYB"},
        {0xC0C020, 0, "01234ZE"}, // word 5 sits at the fifth level: its escape adds nothing
        {0xC0C020, 3, "01E"},     // from depth 3 only one more level expands
        {0xC0C010, 4, "AB"},
        {0xC0C030, 0,
         std::string("\x87\x10"
                     "Z\x80\xA0\x00!",
                     7)},
        {0xC0C040, 0, std::string(64, 'Q')},
        {0xC1FFFE, 0, std::string("KL") + std::string(62, '\0')},
        {0xC0C100, 0,
         [] {
             std::string s;
             for (int i = 0; i < 63; ++i)
                 s += "XY";
             return s + "T";
         }()},
        {0xC0C100, 4, "T"}, // skipped escapes still cost a step each
    };
    for (const auto& c : cases)
        EXPECT_EQ(readRomText(img, static_cast<std::int32_t>(c.address), c.depth), c.expected) << std::hex << c.address;
}

TEST(ReadRomText, SelfReferentialWordIsCappedWhileSaneTextsAreNot)
{
    FirmwareBuilder b;
    std::string body = "W";
    for (int i = 0; i < 63; ++i)
        body += esc(7);
    putDictionaryWord(b, 7, 0xC0B000, body);
    std::string top;
    for (int i = 0; i < 64; ++i)
        top += esc(7);
    putText(b, 0xC0C000, top);
    // A word made only of escapes to itself adds no text at any level, so the output cap never
    // stops it: the read ends once its steps are spent, before the text that follows.
    std::string silent;
    for (int i = 0; i < 64; ++i)
        silent += esc(8);
    putDictionaryWord(b, 8, 0xC0B100, silent);
    putText(b, 0xC0C100, around("", 8, "END"));
    const std::string text = readRomText(b.image(), 0xC0C000, 0);
    EXPECT_EQ(text.size(), kMaxTextLength);
    EXPECT_EQ(text, std::string(kMaxTextLength, 'W'));
    EXPECT_EQ(readRomText(b.image(), 0xC0C100, 0), "");
    // Below the cap every word still expands in full: one level of the word is "W" + 63 x "W".
    EXPECT_EQ(readRomText(b.image(), 0xC0B000, 3), std::string(64, 'W'));
    EXPECT_EQ(readRomText(b.image(), 0xC0C100, 4), "END");
}

TEST(PageEntries, WordClassesAtTheirBoundaries)
{
    struct Case
    {
        std::uint16_t word;
        PageEntry expected;
    };
    const Case cases[] = {
        {0xD925, {PageEntry::text, 0xC0D925, -1}},           {0xD926, {PageEntry::nestedPage, 0, 0}},
        {0xDE01, {PageEntry::nestedPage, 0, 1243}},          {0xDE02, {PageEntry::text, 0xC0DE02, -1}},
        {0x6DF9, {PageEntry::text, 0xC06DF9, -1}},           {0x6DFA, {PageEntry::itemDescriptor, 0xC06DFA, -1}},
        {0x7C8F, {PageEntry::itemDescriptor, 0xC07C8F, -1}}, {0x7C90, {PageEntry::text, 0xC07C90, -1}},
    };
    FirmwareBuilder b;
    std::vector<std::uint16_t> words;
    for (const auto& c : cases)
        words.push_back(c.word);
    b.putBytesAtOffset(0xB000, encodeWords(words), "entry list");
    b.putBytesAtOffset(0x1BFA4 + 4 * 3, vek::testrom::encodePageTableEntry(0xB000, 0, 8), "page 3");
    const auto entries = readPageEntries(b.image(), 12);
    const auto items = readPageItems(b.image(), 3);
    ASSERT_EQ(entries.size(), 8u);
    ASSERT_EQ(items.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(entries[i], cases[i].expected) << std::hex << cases[i].word;
        EXPECT_EQ(items[i], cases[i].expected.pageOffset) << std::hex << cases[i].word;
    }
}

TEST(PageEntries, CountZeroOneAndTwoAgainstPageItems)
{
    FirmwareBuilder b;
    using vek::testrom::encodePageTableEntry;
    // Page 5, count 0: the word is the one entry; the list is empty.
    b.putBytesAtOffset(0x1BFA4 + 4 * 5, encodePageTableEntry(0xB100, 0, 0), "page 5");
    // Page 6, count 1: the word is a text for readPageEntries, a one-word list for readPageItems.
    b.putBytesAtOffset(0x1BFA4 + 4 * 6, encodePageTableEntry(0xB200, 0, 1), "page 6");
    b.putBytesAtOffset(0xB200, encodeWords({pageReferenceWord(9)}), "page 6 list");
    // Page 7, count 2: both read the list.
    b.putBytesAtOffset(0x1BFA4 + 4 * 7, encodePageTableEntry(0xB300, 1, 2), "page 7");
    b.putBytesAtOffset(0xB300, encodeWords({pageReferenceWord(3), 0x6E00}), "page 7 list");
    const FirmwareImage& img = b.image();

    EXPECT_EQ(readPageEntries(img, 20), (std::vector<PageEntry>{{PageEntry::text, 0xC0B100, -1}}));
    EXPECT_TRUE(readPageItems(img, 5).empty());
    EXPECT_EQ(readPageEntries(img, 24), (std::vector<PageEntry>{{PageEntry::text, 0xC0B200, -1}}));
    EXPECT_EQ(readPageItems(img, 6), (std::vector<std::int32_t>{36}));
    EXPECT_EQ(readPageEntries(img, 28),
              (std::vector<PageEntry>{{PageEntry::nestedPage, 0, 12}, {PageEntry::itemDescriptor, 0xC06E00, -1}}));
    EXPECT_EQ(readPageItems(img, 7), (std::vector<std::int32_t>{12, -1}));
    // A short image: the count byte reads 0, so one entry of word 0.
    const FirmwareImage tiny(16, 0);
    EXPECT_EQ(readPageEntries(tiny, 20), (std::vector<PageEntry>{{PageEntry::text, 0xC00000, -1}}));
    EXPECT_TRUE(readPageItems(tiny, 5).empty());
}

TEST(PageLists, SizeIsTheFirstWordPlusOne)
{
    FirmwareBuilder b;
    b.putBytesAtOffset(0xB000, vek::testrom::encodePageList(0xB400, {pageReferenceWord(42)}), "list 1");
    b.putBytesAtOffset(
        0xB100, vek::testrom::encodePageList(0xB400, {pageReferenceWord(7), 0x6E00, pageReferenceWord(310)}), "list 3");
    b.putBytesAtOffset(0xB400, vek::testrom::encodeOptionHeader(0xB500, 2, 8, 3), "titles");
    const PageList one = readPageList(b.image(), 0xC0B000);
    EXPECT_EQ(one.pages, (std::vector<std::int32_t>{42}));
    EXPECT_EQ(one.titles, (OptionList{0xC0B500, 2, 8, 3}));
    EXPECT_EQ(readPageList(b.image(), 0xC0B100).pages, (std::vector<std::int32_t>{7, 0, 310}));
}

TEST(ReadItem, FieldsOfPlainAndOptionListDescriptors)
{
    FirmwareBuilder b;
    putText(b, 0xC0B000, "LEVEL");
    vek::testrom::ItemSpec plain;
    plain.location = 58;
    plain.min = -12;
    plain.max = 200;
    plain.displayType = 13;
    plain.redrawPage = true;
    plain.labelPosition = 18;
    plain.spaceAfterEquals = true;
    plain.labelWord = 0xB000;
    b.putBytes(0xC07000, vek::testrom::encodeItem(plain), "plain");
    vek::testrom::ItemSpec list;
    list.location = 203;
    list.optionHeader = 0x7504;
    list.displayType = 0x1F;
    list.hidden = true;
    list.labelOnly = true;
    b.putBytes(0xC07008, vek::testrom::encodeItem(list), "list");
    b.putBytesAtOffset(0x7504, vek::testrom::encodeOptionHeader(0xB100, 1, 4, 0), "header");

    const Item p = readItem(b.image(), 0xC07000);
    EXPECT_EQ(p.descriptorAddress, 0xC07000);
    EXPECT_EQ(p.location, 58);
    EXPECT_EQ(p.min, -12);
    EXPECT_EQ(p.max, 200);
    EXPECT_FALSE(p.isOptionList);
    EXPECT_EQ(p.options, OptionList{});
    EXPECT_EQ(p.displayType, 13);
    EXPECT_EQ(p.layout, 0x52);
    EXPECT_EQ(p.labelAddress, 0xC0B000);
    EXPECT_EQ(p.label, "LEVEL");
    EXPECT_TRUE(p.redrawPage);
    EXPECT_FALSE(p.hidden);
    EXPECT_FALSE(p.labelOnly);

    const Item l = readItem(b.image(), 0xC07008);
    EXPECT_TRUE(l.isOptionList);
    EXPECT_EQ(l.min, 0);
    EXPECT_EQ(l.max, -1); // count 0
    EXPECT_EQ(l.options, (OptionList{0xC0B100, 1, 4, 0}));
    EXPECT_EQ(l.displayType, 31);
    EXPECT_EQ(l.labelAddress, 0);
    EXPECT_TRUE(l.label.empty());
    EXPECT_TRUE(l.hidden);
    EXPECT_TRUE(l.labelOnly);
    EXPECT_FALSE(l.redrawPage);
}

namespace {

// An image holding hand-packed option bytes at 0xB001 and a header at 0x7500.
FirmwareImage optionImage(const std::vector<std::uint8_t>& bytes, int firstShift, int chars, int count,
                          std::uint32_t textOffset = 0xB001)
{
    FirmwareBuilder b;
    b.putBytesAtOffset(0xB000, bytes, "stream");
    b.putBytesAtOffset(
        0x7500, vek::testrom::encodeOptionHeader(static_cast<std::uint16_t>(textOffset), firstShift, chars, count),
        "header");
    return b.image();
}

Item optionItem(const FirmwareImage& img)
{
    Item it;
    it.isOptionList = true;
    it.options = readOptionList(img, 0x7500);
    return it;
}

} // namespace

TEST(OptionText, DecodesHandPackedStreams)
{
    using S = std::string;
    struct Case
    {
        std::vector<std::uint8_t> bytes; // from offset 0xB000; the text byte is 0xB001
        int shift, chars, count, index;
        S expected;
    };
    const Case cases[] = {
        // Shift 1: 'A' = 1000001 and 'B' = 1000010 from bit 7 of the text byte.
        {{0x00, 0x83, 0x08}, 1, 2, 1, 0, "AB"},
        // After the last option the stream goes on: index count + 2 is bits 42..55 ("CD").
        {{0x00, 0x83, 0x08, 0x00, 0x00, 0x00, 0x21, 0xC4, 0x00, 0x00}, 1, 2, 1, 3, "CD"},
        {{0x00, 0x83, 0x08, 0x00, 0x00, 0x00, 0x21, 0xC4, 0x00, 0x00}, 1, 2, 1, 1, S("\0\0", 2)},
        {{0x00, 0x83, 0x08}, 1, 2, 1, -1, "  "},
        {{0x00, 0x83, 0x08}, 1, 2, 1, 5, "  "}, // count + 4
        // A terminator ends "A" after seven bits and one unused bit.
        {{0x00, 0x82, 0x7D, 0x0A, 0x18}, 1, 2, 2, 0, "A"},
        {{0x00, 0x82, 0x7D, 0x0A, 0x18}, 1, 2, 2, 1, "BC"},
        // Shift 7: the first character starts six bits into the byte before.
        {{0x20, 0xC2}, 7, 2, 1, 0, "AB"},
        // Shift 0: the first character is the low seven bits of the byte before.
        {{0x41, 0x84}, 0, 2, 1, 0, "AB"},
        {{0x41, 0x84}, 0, 3, 1, -1, "   "},
    };
    for (const auto& c : cases)
    {
        const FirmwareImage img = optionImage(c.bytes, c.shift, c.chars, c.count);
        EXPECT_EQ(optionText(img, optionItem(img), c.index), c.expected) << "shift " << c.shift << " index " << c.index;
    }
}

TEST(OptionText, CacheKeepsListsAndImagesApart)
{
    // "ABCD" packed from bit 7 of 0xB001.
    const std::vector<std::uint8_t> abcd{0x00, 0x83, 0x0A, 0x1C, 0x40};
    const std::vector<std::uint8_t> efgh{0x00, 0x8B, 0x1A, 0x3C, 0x80};
    {
        const FirmwareImage img = optionImage(abcd, 1, 2, 1);
        OptionList o = readOptionList(img, 0x7500);
        EXPECT_EQ(optionText(img, o, 1), "CD");
        // Same address and count, another width.
        o.charsPerOption = 4;
        EXPECT_EQ(optionText(img, o, 0), "ABCD");
        // Counts 1 and 17 share their low four bits: 17 decodes index 6, 1 does not.
        o.charsPerOption = 2;
        o.count = 17;
        EXPECT_NE(optionText(img, o, 6), "  ");
        o.count = 1;
        EXPECT_EQ(optionText(img, o, 6), "  ");
    }
    // Another image with the same header and address (possibly at the same place in memory once
    // the first is gone) shows its own texts.
    for (int round = 0; round < 3; ++round)
    {
        auto img = std::make_unique<FirmwareImage>(optionImage(round % 2 ? abcd : efgh, 1, 2, 1));
        EXPECT_EQ(optionText(*img, optionItem(*img), 0), round % 2 ? "AB" : "EF") << round;
    }
    const FirmwareImage a = optionImage(abcd, 1, 2, 1);
    const FirmwareImage e = optionImage(efgh, 1, 2, 1);
    EXPECT_EQ(optionText(a, optionItem(a), 1), "CD");
    EXPECT_EQ(optionText(e, optionItem(e), 1), "GH");
}

TEST(OptionText, OneCacheForEveryThread)
{
    const std::vector<std::uint8_t> abcd{0x00, 0x83, 0x0A, 0x1C, 0x40};
    const std::vector<std::uint8_t> efgh{0x00, 0x8B, 0x1A, 0x3C, 0x80};
    const FirmwareImage a = optionImage(abcd, 1, 2, 2);
    const FirmwareImage e = optionImage(efgh, 1, 2, 2);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const FirmwareImage& img = t % 2 ? a : e;
            const char* expected = t % 2 ? "CD" : "GH";
            for (int i = 0; i < 200; ++i)
                if (optionText(img, optionItem(img), 1) != expected)
                    ++wrong[static_cast<std::size_t>(t)];
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Every plug-in instance reads its firmware image at a place of its own, and an image nobody
// vouches for may hold any number of option lists: the decoded texts kept for lists read before
// stay within a fixed number, whatever has been read, and what is read afterwards is still right.
TEST(OptionText, CacheStaysWithinItsBoundAcrossImagesAndLists)
{
    // "ABCD" packed from bit 7 of 0xB001.
    const std::vector<std::uint8_t> abcd{0x00, 0x83, 0x0A, 0x1C, 0x40};
    const FirmwareImage first = optionImage(abcd, 1, 2, 1);
    EXPECT_EQ(optionText(first, optionItem(first), 1), "CD");

    // Images that come and go (a new one often lands where the last one was), each read with
    // lists of every count: three times the bound of distinct lists.
    for (int round = 0; round < 3 * static_cast<int>(kMaxCachedOptionLists); ++round)
    {
        const auto img = std::make_unique<FirmwareImage>(optionImage(abcd, 1, 2, 1));
        OptionList o = readOptionList(*img, 0x7500);
        o.count = round;
        EXPECT_EQ(optionText(*img, o, 0), "AB") << round;
    }
    EXPECT_LE(cachedOptionLists(), kMaxCachedOptionLists);
    EXPECT_EQ(optionText(first, optionItem(first), 1), "CD");
    EXPECT_EQ(optionText(first, optionItem(first), 0), "AB");
}

#include <gtest/gtest.h>

#include <stdexcept>

#include "testrom/SoundRecordEncoder.h"
#include "testrom/UiEncoders.h"

using namespace vek::testrom;
using Bytes = std::vector<std::uint8_t>;

TEST(UiEncoders, TextsEndWithTheEndByteAndCarryEscapes)
{
    EXPECT_EQ(encodeText("AB"), (Bytes{0x41, 0x42, 0x9F}));
    EXPECT_EQ(encodeText(""), (Bytes{0x9F}));
    std::string escaped = "X";
    escaped += dictionaryEscape(0x9F);
    escaped += "Y";
    EXPECT_EQ(encodeText(escaped), (Bytes{0x58, 0x9E, 0x9F, 0x59, 0x9F}));
    EXPECT_EQ(encodeText(std::string("\x87\x10Z", 3)), (Bytes{0x87, 0x10, 0x5A, 0x9F}));
    EXPECT_THROW(encodeText(std::string(1, '\x9F')), std::invalid_argument);
}

// Golden streams computed by hand from the bit layout: 'A' = 1000001, 'B' = 1000010,
// 'C' = 1000011, terminator 0x1F = 0011111 plus one unused bit.
TEST(UiEncoders, OptionStreamsMatchHandComputedBytes)
{
    struct Case
    {
        std::vector<std::string> options;
        int chars, shift;
        Bytes bytes;
        std::uint32_t lead;
    };
    const Case cases[] = {
        // Starts at bit 7 of the text byte.
        {{"AB"}, 2, 1, {0x83, 0x08}, 0},
        // A short option: 'A', terminator, gap bit, then "BC".
        {{"A", "BC"}, 2, 1, {0x82, 0x7D, 0x0A, 0x18}, 0},
        // Shift 7 starts six bits into the byte before: 00|100000 1|1000010.
        {{"AB"}, 2, 7, {0x20, 0xC2}, 1},
        // Shift 0: the first character is the low seven bits of the byte before.
        {{"AB"}, 2, 0, {0x41, 0x84}, 1},
    };
    for (const auto& c : cases)
    {
        const PackedOptions p = encodeOptionStream(c.options, c.chars, c.shift);
        EXPECT_EQ(p.bytes, c.bytes) << "shift " << c.shift;
        EXPECT_EQ(p.lead, c.lead) << "shift " << c.shift;
    }
}

TEST(UiEncoders, OptionStreamRefusesWhatTheFormatCannotHold)
{
    // Shift 0 puts the first slot on a byte's low seven bits: a terminator there would repeat.
    EXPECT_THROW(encodeOptionStream({"", "AB"}, 2, 0), std::invalid_argument);
    EXPECT_THROW(encodeOptionStream({"ABC"}, 2, 1), std::invalid_argument);
    EXPECT_THROW(encodeOptionStream({std::string(1, '\x1F')}, 2, 1), std::invalid_argument);
    EXPECT_THROW(encodeOptionStream({"A"}, 2, 8), std::invalid_argument);
}

TEST(UiEncoders, HeadersItemsAndPages)
{
    EXPECT_EQ(encodeOptionHeader(0xB123, 3, 5, 7), (std::array<std::uint8_t, 4>{0xB1, 0x23, 0x65, 0x07}));

    ItemSpec s;
    s.location = 0x45;
    s.min = -12;
    s.max = 12;
    s.displayType = 13;
    s.redrawPage = true;
    s.labelPosition = 17;
    s.spaceAfterEquals = true;
    s.labelWord = 0xB456;
    EXPECT_EQ(encodeItem(s), (std::array<std::uint8_t, 8>{0x00, 0x8A, 0xF4, 0x0C, 0x2D, 0x51, 0xB4, 0x56}));

    ItemSpec o;
    o.location = 203;
    o.optionHeader = 0x7504;
    o.displayType = 5;
    o.hidden = true;
    o.labelOnly = true;
    o.noEquals = true;
    o.spaceBeforeEquals = true;
    EXPECT_EQ(encodeItem(o), (std::array<std::uint8_t, 8>{0x01, 0x96, 0x75, 0x04, 0xC5, 0xA0, 0x00, 0x00}));
    o.optionHeader = 0x7600;
    EXPECT_THROW(encodeItem(o), std::invalid_argument);

    EXPECT_EQ(encodePageTableEntry(0xC004, 2, 3), (std::array<std::uint8_t, 4>{0xC0, 0x04, 0x02, 0x03}));
    EXPECT_EQ(pageReferenceWord(0), 0xD926);
    EXPECT_EQ(pageReferenceWord(310), 0xDDFE);
    EXPECT_EQ(encodePageList(0xB010, {0xD92A, 0xB000}), (Bytes{0x00, 0x01, 0xB0, 0x10, 0xD9, 0x2A, 0xB0, 0x00}));
}

TEST(UiEncoders, SoundNamePacksSevenBitsMostSignificantFirst)
{
    // "A" followed by 15 spaces: 1000001 0100000 0100000 ...
    const auto n = encodeSoundName("A               ");
    EXPECT_EQ(n[0], 0x82);  // 1000001|0
    EXPECT_EQ(n[1], 0x81);  // 100000|01
    EXPECT_EQ(n[2], 0x02);  // 00000|010
    EXPECT_EQ(n[13], 0x20); // the low seven bits of the last byte hold character 15
}

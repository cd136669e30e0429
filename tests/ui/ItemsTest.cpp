/*
 * Checks how an item's value is unpacked from its stored byte and packed back, stepped up or down,
 * and turned into display text. makeItem supplies the item and valueImage a small firmware image
 * with the number table, note letters, fixed texts and option list that stepping and text look up.
 * The number table differs from a plain index at a few places on purpose, because a step compares
 * the texts of neighbouring values. Most checks are rows of literal inputs and results, so a
 * failure names the row.
 */
#include <gtest/gtest.h>

#include "testrom/FirmwareBuilder.h"
#include "testrom/UiEncoders.h"
#include "ui/Items.h"

using namespace vek::ui;
using vek::FirmwareImage;
using vek::testrom::FirmwareBuilder;

namespace {

// The default descriptor is an ordinary address; a row passes a named one, such as kPanItem, to
// reach an item with special treatment. Option list fields are not set here, so a test that needs
// them fills them in afterwards.
Item makeItem(int type, int min, int max, std::int32_t descriptor = 0xC07000)
{
    Item it;
    it.descriptorAddress = descriptor;
    it.displayType = static_cast<std::uint8_t>(type);
    it.min = min;
    it.max = max;
    return it;
}

// T[i] = i, except T[-1] = T[0] = T[1] = 0 (the lower-edge trap), T[5] = T[4], T[127] = T[128] = 126;
// note letters "abcdefghijkl" so that the index shows; two fixed texts; an option list.
const FirmwareImage& valueImage()
{
    // Built on the first call and shared from then on, since the tests only read it.
    static const FirmwareImage image = [] {
        FirmwareBuilder b;
        // The vector starts at T[-1], so T[i] sits at position i + 1, which is why the patches
        // below are written as 1 + 5 or 1 + 127. The loop then adds T[0] to T[129].
        std::vector<std::uint8_t> t{0};
        for (int i = 0; i < 130; ++i)
            t.push_back(static_cast<std::uint8_t>(i));
        t[1 + 1] = 0;
        t[1 + 5] = 4;
        // T[126] is already 126, so T[126], T[127] and T[128] all show the same number; the step
        // tests use this run at the top edge.
        t[1 + 127] = 126;
        t[1 + 128] = 126;
        b.putBytesAtOffset(0x1BCA4, t, "T");
        const std::string letters = "abcdefghijkl";
        b.putBytesAtOffset(0x60E6, std::vector<std::uint8_t>(letters.begin(), letters.end()), "letters");
        b.putBytes(0xC05D1B, vek::testrom::encodeText("MAXED"), "max text");
        b.putBytes(0xC05D21, vek::testrom::encodeText("CENTRE"), "min text");
        // ON is shorter than the width of three, so the list also covers an option that ends
        // early.
        const auto p = vek::testrom::encodeOptionStream({"OFF", "ON", "AUT"}, 3, 1);
        b.putBytesAtOffset(0xB000, p.bytes, "options");
        b.putBytesAtOffset(0x7500, vek::testrom::encodeOptionHeader(0xB000, 1, 3, 3), "header");
        return b.image();
    }();
    return image;
}

} // namespace

TEST(ExtractInsert, EveryDisplayTypeAndTheEffectTypeItem)
{
    struct Case
    {
        int type;
        int max;
        std::int32_t descriptor;
        std::int32_t extracted; // from 0xB5 = 1011 0101
        std::int32_t inserted;  // value written over 0xB5
        std::uint8_t stored;
    };
    const std::int32_t d = 0xC07000;
    // With 0xB5 = 1011 0101, type 9 reads the upper nibble, 1011 = 11, and writing 2 gives 0010
    // 0101 = 0x25. Type 10 reads the top three bits, 101 = 5, and writing 2 gives 010 1 0101 =
    // 0x55. Type 19 uses bits 4 and 5, type 20 bits 6 and 7. Type 7 depends on the max: up to 15
    // it is the low nibble (5), at 16 the low seven bits (53).
    const Case cases[] = {
        {0, 255, d, 181, 0x12, 0x12},
        {1, 63, d, -75, -2, 0xFE},
        {2, 127, d, 53, 0x12, 0x92},
        {3, 99, d, -75, -2, 0xFE},
        {4, 255, d, 181, 0x12, 0x12},
        {5, 2, d, 181, 0x12, 0x12},
        {5, 12, kEffectTypeItem, 21, 3, 0xA3},
        {6, 108, d, 181, 0x12, 0x12},
        {7, 15, d, 5, 9, 0xB9},
        {7, 16, d, 53, 9, 0x89},
        {8, 15, d, 5, 9, 0xB9},
        {9, 15, d, 11, 2, 0x25},
        {10, 7, d, 5, 2, 0x55},
        {11, 255, d, 181, 0x12, 0x12},
        {12, 4, d, -75, -2, 0xFE},
        {13, 12, d, -75, -2, 0xFE},
        {14, 127, d, 53, 0x12, 0x92},
        {15, 1, d, 1, 0, 0x35},
        {16, 255, d, 181, 0x12, 0x12},
        {17, 255, d, 181, 0x12, 0x12},
        {18, 255, d, 181, 0x12, 0x12},
        {19, 3, d, 3, 1, 0x95},
        {20, 3, d, 2, 1, 0x75},
        {21, 15, d, 11, 2, 0x25},
        {22, 15, d, 5, 9, 0xB9},
        {23, 7, d, -5, -2, 0xE5},
        {24, 7, d, 5, -2, 0xBE},
        {25, 15, d, 11, 2, 0x25},
        {26, 15, d, 5, 9, 0xB9},
        {27, 7, d, -5, -8, 0x85},
        {28, 127, d, 53, 0x12, 0x92},
        {29, 255, d, 181, 0x12, 0x12},
        {30, 63, d, 53, 0x12, 0x92},
    };
    for (const auto& c : cases)
    {
        // The minimum is 0 even for signed types, so the sign of a result such as -75 has to come
        // from the display type and not from the range.
        const Item it = makeItem(c.type, 0, c.max, c.descriptor);
        EXPECT_EQ(extractValue(it, 0xB5), c.extracted) << "type " << c.type;
        // Bits outside the field must survive, because other items may share the byte: type 2
        // writes 0x12 below a set bit 7 and stores 0x92.
        EXPECT_EQ(insertValue(it, 0xB5, c.inserted), c.stored) << "type " << c.type;
        // What was inserted reads back.
        EXPECT_EQ(extractValue(it, insertValue(it, 0xB5, c.inserted)), c.inserted) << "type " << c.type;
    }
    // The low nibble 1100 is 12 unsigned and -4 as a signed four-bit number.
    EXPECT_EQ(extractValue(makeItem(24, -8, 7), 0x0C), -4);
    // The upper nibble 0111 is the largest signed four-bit value; the ones below it must not leak
    // in.
    EXPECT_EQ(extractValue(makeItem(23, -8, 7), 0x7F), 7);
}

TEST(StepValue, SkipsClampsAndOutOfRangeValues)
{
    struct Case
    {
        int type, min, max;
        std::int32_t value, direction, expected;
        const char* what;
        // Placed last with a default, so that only the rows about a special item have to name a
        // descriptor.
        std::int32_t descriptor = 0xC07000;
    };
    // A step moves by one, and by one more when the new value would show the same text as the old.
    // With T[4] = T[5] = 4, going up from 4 passes 5 and lands on 6, and going down from 5 lands
    // on 3. The limits win over the skip: from 126 up, 127 shows the same text but is the max, so
    // the step ends there.
    const Case cases[] = {
        {0, 0, 99, 5, 1, 6, "plain up"},
        {0, 0, 99, 99, 1, 99, "at max"},
        {0, 0, 99, 0, -1, 0, "at min"},
        {0, 0, 10, 20, 1, 20, "stored above max stays going up"},
        {0, 0, 10, 20, -1, 19, "and drops by one going down"},
        {0, -16, 255, 241, -1, 240, "unsigned bounds: min -16 is 240"},
        {0, 0, 99, 5, 0, 6, "direction 0 steps up"},
        {1, -64, 63, 63, 1, 63, "signed at max"},
        {1, -64, 63, 0, -1, -1, "signed below zero"},
        {13, -128, 127, -128, -1, -128, "signed at -128"},
        {13, -128, 127, 127, 1, 127, "signed at 127"},
        {2, 0, 127, 4, 1, 6, "T[4] = T[5] is skipped going up"},
        {2, 0, 127, 5, -1, 3, "and going down"},
        {2, 0, 127, 6, -1, 5, "no skip when the texts differ"},
        {2, 0, 127, 126, 1, 127, "skip onto the max"},
        {2, 0, 200, 127, 1, 128, "never a skip up from 127"},
        {2, 0, 127, 0, -1, 0, "T[-1] = T[0]: no skip below the min (no jump to 126)"},
        {3, -99, 99, -4, -1, -6, "negative side compares T[4] and T[5]"},
        {3, -99, 99, -5, 1, -3, "and back"},
        // T[0] = T[1] = 0, as on a pan: -1 shows "-00", 0 and 1 both "+00". A step skips only a
        // value that shows the current text, sign included.
        {3, -99, 99, 0, -1, -1, "no skip from 0 down: +00 to -00"},
        {3, -99, 99, -1, 1, 0, "no skip from -1 up: -00 to +00"},
        {3, -99, 99, 1, -1, -1, "from 1 down, 0 shows +00 too: skipped"},
        {3, -99, 99, 0, 1, 2, "from 0 up, 1 shows +00 too: skipped"},
        {3, -99, 99, -1, -1, -2, "-00 to -02"},
        {3, -99, 99, -2, 1, -1, "-02 to -00"},
        {3, -5, 99, -5, 1, -4, "the pan's minimum shows its own text: -04 differs", kPanItem},
        {3, -5, 99, -4, -1, -5, "and back onto it", kPanItem},
        {3, -99, 99, 4, 1, 6, "positive side"},
        {3, -5, 99, -4, -1, -5, "no skip past the min"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepValue(valueImage(), makeItem(c.type, c.min, c.max, c.descriptor), c.value, c.direction),
                  c.expected)
            << c.what;
}

TEST(ValueText, EveryDisplayTypeAndTheSpecialDescriptors)
{
    const FirmwareImage& img = valueImage();
    // Serves as a template: the loop below copies it and changes only the display type.
    Item options = makeItem(5, 0, 2);
    options.isOptionList = true;
    options.options = readOptionList(img, 0x7500);
    struct Case
    {
        Item item;
        std::int32_t value;
        std::string expected;
    };
    // The width of a plain number follows the item's max and not the value: 7 shows as 7, 07 or
    // 007 for a max of 9, 99 or 200. Types 2 and 3 show the table entry instead, so 5 appears as
    // 04. Type 24 scales by 18 before the lookup: -1 becomes -18 and 2 becomes +36.
    std::vector<Case> cases = {
        {makeItem(0, 0, 99), 7, "07"},
        {makeItem(0, 0, 9), 7, "7"},
        {makeItem(0, 0, 200), 7, "007"},
        {makeItem(0, 0, 9), 12, "2"},   // higher digits dropped
        {makeItem(0, 0, 99), -3, "00"}, // x <= 0 shows zeros
        {makeItem(14, 0, 127), 100, "100"},
        {makeItem(30, 0, 63), 5, "05"},
        {makeItem(0, 0, 99, kFineTuneItem), 99, "MAXED"},
        {makeItem(0, 0, 99, kFineTuneItem), 98, "98"},
        {makeItem(0, 0, 24, kHourItem), 14, "02H"},
        {makeItem(0, 0, 24, kHourItem), 12, "12"},
        {makeItem(1, -64, 63), -5, "-05"},
        {makeItem(12, -4, 4), -4, "-4"},
        {makeItem(13, -12, 12), 0, "+00"},
        {makeItem(2, 0, 127), 5, "04"},
        {makeItem(3, -99, 99), -10, "-10"},
        {makeItem(3, -99, 99), 5, "+04"},
        {makeItem(3, -64, 63, kPanItem), -64, "CENTRE"},
        {makeItem(3, -64, 63, kPanItem), -63, "-63"},
        {makeItem(3, -1, 63, kZonePanItem), -1, "ZONE"},
        {makeItem(6, 21, 108), 60, "d4 "},
        {makeItem(7, 0, 15), 0, "01"},
        {makeItem(7, 0, 15), -1, "00"},
        {makeItem(21, 0, 15), 3, "25"},   // T[8 * 3 + 1]
        {makeItem(22, 0, 15), 15, "26"},  // T[127] = 126, tens and ones
        {makeItem(23, -8, 7), -8, "+12"}, // the low byte of -144 is +112: T[112]
        {makeItem(24, -8, 7), -1, "-18"},
        {makeItem(24, -8, 7), 2, "+36"},
        {makeItem(25, 0, 15), 15, "127"},
        {makeItem(25, 0, 15), 1, "008"},
        {makeItem(26, 0, 15), 7, "07"},
        {makeItem(27, -8, 7), -8, "-016"},
        {makeItem(27, -8, 7), 7, "+124"},
        {makeItem(27, -8, 7, kVelocityItem), -8, "<=016"},
        {makeItem(27, -8, 7, kVelocityItem), 7, "> 124"},
        {makeItem(27, -8, 7, kVelocityItem), 0, "> 000"},
    };
    // These types take their text from the option list. Index 1 is ON without padding, while an
    // index before the list gives spaces to the full option width.
    for (int t : {5, 8, 9, 15, 19, 20})
    {
        Item it = options;
        it.displayType = static_cast<std::uint8_t>(t);
        cases.push_back({it, 1, "ON"});
        cases.push_back({it, -1, "   "});
    }
    // For an ordinary item these types give an empty string, not a number.
    for (int t : {4, 10, 11, 16, 17, 18, 28, 29, 31})
        cases.push_back({makeItem(t, 0, 99), 5, ""});
    for (const auto& c : cases)
    {
        EXPECT_EQ(valueText(img, c.item, c.value), c.expected)
            << "type " << int(c.item.displayType) << " value " << c.value << " descriptor " << std::hex
            << c.item.descriptorAddress;
    }
    EXPECT_EQ(valueText(img, options, 7), "   "); // count + 4
    EXPECT_EQ(tableValueText(img, -128), "-26");  // T[128] = 126: tens and ones only
}

TEST(NoteName, ClampsAndNames)
{
    const FirmwareImage& img = valueImage();
    struct Case
    {
        std::int32_t key;
        const char* expected;
    };
    // Keys are first limited to 21..108, so -5 and 0 name key 21 and 127 names key 108. The letter
    // is (key - 21) mod 12 and the octave is key / 12 - 1: key 60 gives index 3, the letter d, and
    // octave 4. The last character is a sharp sign or a space, which keeps names three wide.
    const Case cases[] = {{0, "a0 "},  {21, "a0 "}, {22, "b0#"}, {23, "c0 "}, {24, "d1 "},  {60, "d4 "},  {61, "e4#"},
                          {63, "g4#"}, {66, "j4#"}, {68, "l4#"}, {69, "a4 "}, {108, "d8 "}, {127, "d8 "}, {-5, "a0 "}};
    for (const auto& c : cases)
        EXPECT_EQ(noteName(img, c.key), c.expected) << c.key;
}

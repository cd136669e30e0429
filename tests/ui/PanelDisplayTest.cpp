/*
 * Feeds byte strings to PanelDisplay::write and checks what they leave in the text, blink flags,
 * cursor, saved slots, LEDs and traffic count. The control codes run as a table, with a display
 * from prepared() for each case. Further tests cover text longer than the panel, a cursor set out
 * of range directly, and the copy that refreshLcdView makes for the view.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/PanelDisplay.h"

using namespace vek::ui;

namespace {

// Takes ints so that codes from 0x80 up need no cast in the table. Zero bytes are kept too, where
// a string built from a plain literal would stop at the first one.
std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

// A display after a clear, cursor at 5, with marks in cells 5..7 and a saved slot.
PanelDisplay prepared()
{
    PanelDisplay d;
    d.clear();
    d.text[5] = 'a';
    d.text[6] = 'b';
    d.text[7] = 'c';
    d.blink[6] = 1;
    d.cursor = 5;
    // The two slots hold different cells, so a restore shows which slot it read.
    d.savedCursors = {9, 20};
    d.leds[2] = 1;
    // Reset after the clear, so the expected traffic of a case counts its own input alone.
    d.traffic = 0;
    return d;
}

} // namespace

TEST(PanelDisplay, EveryControlCode)
{
    // One input with the traffic and cursor it must leave. The check is null where those two
    // numbers say enough.
    struct Case
    {
        std::string input;
        std::int32_t traffic;
        std::int32_t cursor;
        void (*check)(const PanelDisplay&);
        const char* what;
    };
    // Text and cursor codes cost one unit per byte, argument included, while LED codes cost
    // nothing. A code cut off at the end still pays for its absent argument: 'Z' and 0x87 make 1 +
    // 2 = 3. The cursor argument keeps five bits, so 0x33 becomes 0x13, cell 19.
    const Case cases[] = {
        {bytes({0x85, 0x10}), 2, 4, nullptr, "cursor left"},
        {bytes({0x85, 0x11}), 0, 5, nullptr, "0x85 with another argument: nothing, not even traffic"},
        {bytes({0x87, 0, 0x85, 0x10}), 4, 0, nullptr, "cursor left stops at 0"},
        {bytes({0x86, 2}), 2, 5, [](const PanelDisplay& d) { EXPECT_EQ(d.cursorVisible, 1); }, "cursor shown"},
        {bytes({0x86, 2, 0x86, 1}), 4, 5, [](const PanelDisplay& d) { EXPECT_EQ(d.cursorVisible, 0); },
         "cursor hidden"},
        {bytes({0x87, 0x33}), 2, 0x13, nullptr, "cursor set, 5 bits"},
        {bytes({0x88, 3}), 2, 5,
         [](const PanelDisplay& d) {
             // 3 & 1 is 1, so cursor 5 goes to slot 1 and slot 0 keeps its 9.
             EXPECT_EQ(d.savedCursors[1], 5);
             EXPECT_EQ(d.savedCursors[0], 9);
         },
         "save to slot n & 1"},
        {bytes({0x89, 2}), 2, 9, nullptr, "restore slot 0"},
        {bytes({0x8C}), 1, 0,
         [](const PanelDisplay& d) {
             EXPECT_EQ(std::string(d.text.begin(), d.text.end()), std::string(32, ' '));
             EXPECT_EQ(d.blink[6], 0);
             EXPECT_EQ(d.attribute, 0);
         },
         "clear"},
        {bytes({0x8D, 15}), 0, 5, [](const PanelDisplay& d) { EXPECT_EQ(d.leds[15], 1); }, "LED on"},
        {bytes({0x8E, 2}), 0, 5, [](const PanelDisplay& d) { EXPECT_EQ(d.leds[2], 0); }, "LED off"},
        {bytes({0x8F, 2}), 0, 5, [](const PanelDisplay& d) { EXPECT_EQ(d.leds[2], 2); }, "LED blinking"},
        {bytes({0x8F, 16}), 0, 5,
         [](const PanelDisplay& d) {
             // Only LED 2 was lit by prepared(), so the loop proves that number 16 changed none of
             // the sixteen.
             for (int i = 0; i < 16; ++i)
                 EXPECT_EQ(d.leds[static_cast<std::size_t>(i)], i == 2 ? 1 : 0);
         },
         "LED 16 is ignored"},
        {bytes({0x90, 'X'}), 2, 6,
         [](const PanelDisplay& d) {
             // The code itself removes the old mark on cell 6. It also sets the attribute that
             // makes the X written next blink in cell 5.
             EXPECT_EQ(d.blink[6], 0);
             EXPECT_EQ(d.text[5], 'X');
             EXPECT_EQ(d.blink[5], 1);
             EXPECT_EQ(d.attribute, 1);
         },
         "blinking on: old blink cleared, new cells blink"},
        {bytes({0x90, 0x91, 'X'}), 3, 6, [](const PanelDisplay& d) { EXPECT_EQ(d.blink[5], 0); },
         "blinking off (0x91)"},
        {bytes({0x90, 0x92, 'X'}), 3, 6, [](const PanelDisplay& d) { EXPECT_EQ(d.blink[5], 0); },
         "blinking off (0x92)"},
        {bytes({0x95, 2}), 2, 5,
         [](const PanelDisplay& d) {
             // Two spaces from cursor 5 blank cells 5 and 6 and drop the blink on 6. The 'c' in
             // cell 7 shows where they stop.
             EXPECT_EQ(d.text[5], ' ');
             EXPECT_EQ(d.text[6], ' ');
             EXPECT_EQ(d.blink[6], 0);
             EXPECT_EQ(d.text[7], 'c');
         },
         "spaces, cursor kept"},
        {bytes({0x95, 0}), 2, 5, [](const PanelDisplay& d) { EXPECT_EQ(d.text[5], 'a'); }, "zero spaces"},
        {bytes({0x87, 20, 0x95, 20}), 4, 20,
         [](const PanelDisplay& d) {
             // Twenty spaces from cell 20 would run to 39. Wrapping round would reach cell 39 - 32
             // = 7, so the 'c' there must survive.
             for (int i = 20; i < 32; ++i)
                 EXPECT_EQ(d.text[static_cast<std::size_t>(i)], ' ');
             EXPECT_EQ(d.text[7], 'c');
         },
         "spaces stop at cell 31"},
        {bytes({0x00, 0x0F, 0x20, 0x7F}), 4, 9,
         [](const PanelDisplay& d) {
             // These are the edges of the two printable ranges, 0x00 to 0x0F and 0x20 to 0x7F.
             EXPECT_EQ(d.text[5], 0x00);
             EXPECT_EQ(d.text[6], 0x0F);
             EXPECT_EQ(d.text[7], 0x20);
             EXPECT_EQ(d.text[8], 0x7F);
         },
         "custom and built-in characters are written"},
        {bytes({0x10, 0x1F, 0x80, 0x84, 0x8A, 0x8B, 0x93, 0x94, 0x96, 0x9F, 0xFF}), 11, 5,
         [](const PanelDisplay& d) { EXPECT_EQ(d.text[5], 'a'); }, "other bytes write nothing but cost one each"},
        {bytes({'Z', 0x87}), 3, 0, [](const PanelDisplay& d) { EXPECT_EQ(d.text[5], 'Z'); },
         "a code at the end reads argument 0"},
        {bytes({0x8D}), 0, 5, [](const PanelDisplay& d) { EXPECT_EQ(d.leds[0], 1); }, "LED code at the end: LED 0"},
    };
    for (const auto& c : cases)
    {
        PanelDisplay d = prepared();
        d.write(c.input);
        EXPECT_EQ(d.traffic, c.traffic) << c.what;
        EXPECT_EQ(d.cursor, c.cursor) << c.what;
        if (c.check)
            c.check(d);
        // Failures inside a check don't name their case, so the name is added here and the table
        // stops at the first bad one.
        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "in case: " << c.what;
            return;
        }
    }
}

TEST(PanelDisplay, FortyCharactersEndOnTheLastCell)
{
    PanelDisplay d;
    d.clear();
    d.traffic = 0;
    std::string s;
    for (int i = 0; i < 40; ++i)
        s.push_back(static_cast<char>('A' + i % 26));
    d.write(s);
    EXPECT_EQ(d.traffic, 40);
    EXPECT_EQ(d.cursor, 31);
    EXPECT_EQ(std::string(d.text.begin(), d.text.begin() + 31), s.substr(0, 31));
    // The cursor stays on 31, so characters 31 to 39 overwrite each other there. The last is 'A' +
    // 39 % 26, an 'N'.
    EXPECT_EQ(d.text[31], s[39]);
}

// The cursor is assigned directly to get it out of range. -7 must write to cell 0, and 32 and 1000
// to cell 31. It is set again before the spaces, so they start from the wild value and not from
// where put left it.
TEST(PanelDisplay, CellWritesClampAWildCursor)
{
    for (std::int32_t wild : {-7, 32, 1000})
    {
        PanelDisplay d;
        d.clear();
        d.cursor = wild;
        d.put('Q');
        const std::size_t cell = wild < 0 ? 0 : 31;
        EXPECT_EQ(d.text[cell], 'Q') << wild;
        d.cursor = wild;
        d.write(bytes({0x95, 5}));
        EXPECT_EQ(d.text[cell], ' ') << wild;
    }
}

TEST(PanelDisplay, LcdViewHidesTheCursorWhileItIsOff)
{
    PanelDisplay d;
    d.clear();
    d.write("HI");
    d.blink[1] = 1;
    d.glyphs[63] = 0x1F;
    LcdView v;
    EXPECT_EQ(v.cursor, -1);
    refreshLcdView(d, v);
    EXPECT_EQ(v.cursor, -1);
    EXPECT_EQ(v.text, d.text);
    EXPECT_EQ(v.blink, d.blink);
    EXPECT_EQ(v.glyphs, d.glyphs);
    d.write(bytes({0x86, 2}));
    refreshLcdView(d, v);
    // Writing "HI" left the cursor on cell 2. Showing it doesn't move it, so the view now reports
    // 2 in place of -1.
    EXPECT_EQ(v.cursor, 2);
}

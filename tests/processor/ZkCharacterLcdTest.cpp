/*
 * Tests a dot-matrix character LCD from its font table and layout arithmetic up to its pixels,
 * repaints and timers. Most rendering tests set up an LCD, snapshot it and read cells back from
 * the dot centres as '#' and '.' art, which is compared with art built from the font rows. This
 * works only while the LCD uses the shared test colours and the image is unscaled. Tests of real
 * repaints, blinking and fading put the LCD in a desktop window, pump the message loop and skip
 * when there is no display.
 */
#include <array>
#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ZkGuiSupport.h"
#include "zkjuce/ZkCharacterLcd.h"

using zkjuce::ZkCharacterLcd;

namespace {
using Rows = std::array<std::uint8_t, 8>;
using Art = std::array<std::string, 8>;

// readCell compares pixels with these exact values, so an LCD that it reads must have been given
// the same lit and unlit colours.
const juce::Colour lit{0xff5a8f05};
const juce::Colour unlit{0xff402000}; // opaque, so dark dots differ from the background
const juce::Colour background{0xff202020};

// The default geometry is 118.75 x 26.5 units; this size gives exactly 4 px per unit.
constexpr int bigW = 475;
// In units of one dot, sixteen cells of 6, fifteen gaps of 1.25 and two borders of 2 make the
// width 118.75. Two cells of 9.75, a line gap of 3 and two borders of 2 make the height 26.5.
constexpr int bigH = 106;

// The table starts at code 16 and holds eight bytes per code, top row first, so 'A' (65) starts at
// byte 392. Codes below 16 would index before the table.
Rows fontRows(int code)
{
    Rows r{};
    for (int k = 0; k < 8; ++k)
        r[static_cast<size_t>(k)] = ZkCharacterLcd::builtInFont[static_cast<size_t>((code - 16) * 8 + k)];
    return r;
}

// Bit 4 is the leftmost dot and bit 0 the rightmost, so 0x10 becomes "#....".
Art artOf(const Rows& rows)
{
    Art a;
    for (size_t k = 0; k < 8; ++k)
        for (int bit = 4; bit >= 0; --bit)
            a[k] += ((rows[k] >> bit) & 1) ? '#' : '.';
    return a;
}

// An underline cursor lights the whole eighth row and leaves the seven rows above as they were.
Art withBottomRow(Art a)
{
    a[7] = "#####";
    return a;
}

const Art blankCell{".....", ".....", ".....", ".....", ".....", ".....", ".....", "....."};
const Art fullCell{"#####", "#####", "#####", "#####", "#####", "#####", "#####", "#####"};

// Reads one cell of a rendered LCD back from the dot centres: '#' lit, '.' dark, '?' other.
Art readCell(const juce::Image& img, const ZkCharacterLcd& lcd, int column, int row)
{
    // The layout is computed again at pixel scale 1, so the image has to be a snapshot of the same
    // LCD at scale 1. At the big size the first dot covers 8 to 11 on both axes and is sampled at
    // (10, 10), well away from its edges.
    const auto layout =
        lcd.computeLayout(static_cast<float>(img.getWidth()), static_cast<float>(img.getHeight()), 1.0f);
    Art a;
    for (int dr = 0; dr < 8; ++dr)
        for (int dc = 0; dc < 5; ++dc)
        {
            const auto centre = lcd.dotRectangle(layout, row, column, dr, dc).getCentre().toInt();
            const auto px = img.getPixelAt(centre.x, centre.y);
            // A blended or misplaced dot yields '?', which matches no expected art, so it fails
            // the comparison instead of passing as dark.
            a[static_cast<size_t>(dr)] += px == lit ? '#' : (px == unlit ? '.' : '?');
        }
    return a;
}

// The font is left unloaded, so a test that wants letters has to call loadBuiltInFont itself.
std::unique_ptr<ZkCharacterLcd> makeLcd(int w = bigW, int h = bigH)
{
    auto lcd = std::make_unique<ZkCharacterLcd>();
    lcd->setColours(lit, unlit, background);
    lcd->setSize(w, h);
    return lcd;
}

void write(ZkCharacterLcd& lcd, int row, const std::string& text)
{
    // Text beyond the sixteenth column is dropped. The cast through unsigned char keeps bytes
    // above 127 from turning into negative codes.
    for (size_t i = 0; i < text.size() && i < 16; ++i)
        lcd.setCharacter(static_cast<int>(i), row, static_cast<unsigned char>(text[i]));
}
} // namespace

// Whole cells are compared at a few codes, so a table shifted by one row or one code fails here.
// The loop then checks that the ranges meant to be blank are blank, up to 254, right beside the
// full block at 255.
TEST(ZkCharacterLcdFont, TellingRowsBlankRangesAndFullBlock)
{
    EXPECT_EQ(fontRows(65), (Rows{0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x00}));
    EXPECT_EQ(fontRows(92), (Rows{0x11, 0x0A, 0x1F, 0x04, 0x1F, 0x04, 0x04, 0x00}));
    EXPECT_EQ(fontRows(126), (Rows{0x00, 0x04, 0x02, 0x1F, 0x02, 0x04, 0x00, 0x00}));
    EXPECT_EQ(fontRows(127), (Rows{0x00, 0x04, 0x08, 0x1F, 0x08, 0x04, 0x00, 0x00}));
    EXPECT_EQ(fontRows(255), (Rows{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}));
    for (int code = 16; code <= 254; ++code)
    {
        if (code <= 32 || (code >= 128 && code <= 160) || code == 254)
        {
            EXPECT_EQ(fontRows(code), Rows{}) << "code " << code;
        }
    }
}

TEST(ZkCharacterLcdFont, PrintableAsciiIsDrawnDistinctAndInFiveBits)
{
    // insert reports false for a pattern already in the set, which exposes two codes sharing one
    // glyph.
    std::set<Rows> seen;
    for (int code = 33; code <= 127; ++code)
    {
        const Rows r = fontRows(code);
        EXPECT_NE(r, Rows{}) << "code " << code << " is blank";
        // The eighth row must stay empty in these glyphs, or an underline cursor would merge with
        // the character above it.
        EXPECT_EQ(r[7], 0) << "code " << code << " draws in the cursor row";
        EXPECT_TRUE(seen.insert(r).second) << "code " << code << " repeats another glyph";
    }
    // A cell is five dots wide, so bits 5 to 7 must be clear in every byte of the table.
    for (std::uint8_t byte : ZkCharacterLcd::builtInFont)
        ASSERT_EQ(byte & 0xE0, 0);
}

TEST(ZkCharacterLcdLayout, GeometryFollowsSizeSnappingAndPixelScale)
{
    // Inputs are the component size, the snapping mode and the pixel scale p; the rest is the
    // expected layout. Dots are square and the gaps equal both ways, so dotH and gapY are checked
    // against dotW and gapX.
    struct Case
    {
        int w, h, snapping;
        float p;
        float scale, dotW, gapX, charGap, lineGap, x0, y0;
    };
    // The scale is the smaller of 136 / 118.75 = 1.145 and 36 / 26.5 = 1.358. Snapping rounds
    // lengths down to whole physical pixels: at p = 2 the character gap of 1.43 is 2.86 pixels,
    // becomes 2 and is 1.0 again in logical units. The content is then 16 * 7 + 15 * 1 = 127 wide,
    // and centring it in 136 gives x0 = 4.5. At p = 1 the content is 159 wide, hence the negative
    // x0.
    const Case cases[] = {
        // the panel's LCD, unsnapped: about 2.8 px above and below the content
        {136, 36, 0, 1.0f, 1.1452632f, 1.1452632f, 0.2863158f, 1.4315790f, 3.4357896f, 2.2905264f, 5.1157894f},
        // snapped on a 2x display: every length to half pixels, the zero-width gap kept at one
        {136, 36, 1, 2.0f, 1.1452632f, 1.0f, 0.5f, 1.0f, 3.0f, 4.5f, 5.0f},
        // snapped at 1x the content outgrows the width; -11.5 rounds away from zero
        {136, 36, 1, 1.0f, 1.1452632f, 1.0f, 1.0f, 1.0f, 3.0f, -12.0f, 2.0f},
        {bigW, bigH, 1, 1.0f, 4.0f, 4.0f, 1.0f, 5.0f, 12.0f, 8.0f, 8.0f},
    };
    for (const auto& c : cases)
    {
        ZkCharacterLcd lcd;
        lcd.setPixelSnapping(c.snapping);
        const auto l = lcd.computeLayout(static_cast<float>(c.w), static_cast<float>(c.h), c.p);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " snap " << c.snapping << " p " << c.p);
        EXPECT_NEAR(l.scale, c.scale, 1e-5);
        EXPECT_NEAR(l.dotW, c.dotW, 1e-5);
        EXPECT_NEAR(l.dotH, c.dotW, 1e-5);
        EXPECT_NEAR(l.gapX, c.gapX, 1e-5);
        EXPECT_NEAR(l.gapY, c.gapX, 1e-5);
        EXPECT_NEAR(l.charGap, c.charGap, 1e-5);
        EXPECT_NEAR(l.lineGap, c.lineGap, 1e-5);
        EXPECT_NEAR(l.x0, c.x0, 1e-4);
        EXPECT_NEAR(l.y0, c.y0, 1e-4);
    }

    ZkCharacterLcd lcd;
    const auto l = lcd.computeLayout(bigW, bigH, 1.0f);
    // The arguments after the layout are text row, text column, dot row and dot column. The last
    // dot starts at x = 8 + 15 * 29 + 4 * 5 = 463 and y = 8 + 51 + 7 * 5 = 94, which leaves 8
    // pixels of border on both sides.
    EXPECT_EQ(lcd.dotRectangle(l, 0, 0, 0, 0), juce::Rectangle<float>(8, 8, 4, 4));
    // the last dot of the display ends exactly at the bottom-right border
    EXPECT_EQ(lcd.dotRectangle(l, 1, 15, 7, 4), juce::Rectangle<float>(463, 94, 4, 4));
}

TEST(ZkCharacterLcdRender, CellsShowGlyphsCursorAndDisplaySwitch)
{
    const Art letterA = artOf(fontRows('A'));
    // The digits in the cell names are column, then row: cell31 is column 3 of the lower row.
    struct Case
    {
        const char* name;
        std::function<void(ZkCharacterLcd&)> setUp;
        Art cell00, cell31, cell50;
    };
    // Each case gets a new LCD that is in no window, so no blink timer runs and the blink phase
    // stays on. That makes the blinking cursor's snapshot repeatable.
    const Case cases[] = {
        {"fresh LCD: no glyphs, cursor hidden", [](ZkCharacterLcd&) {}, blankCell, blankCell, blankCell},
        {"font, A and an underline cursor on another A",
         [](ZkCharacterLcd& l) {
             l.loadBuiltInFont();
             l.setCharacter(0, 0, 'A');
             l.setCharacter(3, 1, 'A');
             l.setCursor(3, 1, ZkCharacterLcd::underline, ZkCharacterLcd::none, 1000);
         },
         letterA, withBottomRow(letterA), blankCell},
        {"block cursor lights the whole cell",
         [](ZkCharacterLcd& l) {
             l.loadBuiltInFont();
             l.setCharacter(3, 1, 'A');
             l.setCursor(3, 1, ZkCharacterLcd::block, ZkCharacterLcd::none, 1000);
         },
         blankCell, fullCell, blankCell},
        {"a code without glyph shows only the cursor",
         [](ZkCharacterLcd& l) {
             l.loadBuiltInFont();
             // Code 5 lies below the built-in font's first code, 16, and has no custom glyph here,
             // so the cell has no dots of its own.
             l.setCharacter(3, 1, 5);
             l.setCursor(3, 1, ZkCharacterLcd::underline, ZkCharacterLcd::none, 1000);
         },
         blankCell, withBottomRow(blankCell), blankCell},
        {"blink style shows in the on phase of a stopped blink",
         [](ZkCharacterLcd& l) { l.setCursor(5, 0, ZkCharacterLcd::none, ZkCharacterLcd::underline, 1000); }, blankCell,
         blankCell, withBottomRow(blankCell)},
        {"display off darkens every dot",
         [](ZkCharacterLcd& l) {
             // A full block and a block cursor are both set up first, so that two of the checked
             // cells would light up if switching the display off did not override them.
             l.loadBuiltInFont();
             l.setCharacter(0, 0, 255);
             l.setCharacter(3, 1, 'A');
             l.setCursor(3, 1, ZkCharacterLcd::block, ZkCharacterLcd::block, 1000);
             l.setDisplayOn(false);
         },
         blankCell, blankCell, blankCell},
        {"custom glyph next to the font",
         [](ZkCharacterLcd& l) {
             // Glyph 0 is outside the font's range, so the custom pattern and the full block at
             // 255 have to show side by side.
             l.loadBuiltInFont();
             l.setGlyph(0, Rows{0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F});
             l.setCharacter(5, 0, 0);
             l.setCharacter(0, 0, 255);
         },
         fullCell, blankCell, Art{"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto lcd = makeLcd();
        c.setUp(*lcd);
        const auto img = zktest::snap(*lcd);
        EXPECT_EQ(readCell(img, *lcd, 0, 0), c.cell00);
        EXPECT_EQ(readCell(img, *lcd, 3, 1), c.cell31);
        EXPECT_EQ(readCell(img, *lcd, 5, 0), c.cell50);
        // No case touches this cell, so a glyph or cursor drawn in the wrong place at the far
        // corner is noticed.
        EXPECT_EQ(readCell(img, *lcd, 15, 1), blankCell);
        // the background shows in the border, the dot gaps and between the rows
        EXPECT_EQ(img.getPixelAt(2, 2), background);
        // The first dot ends at x = 11 and the second starts at 13, so x = 12 is the gap between
        // them. Below, y = 52 falls between the upper row's end at 47 and the lower row's start at
        // 59.
        EXPECT_EQ(img.getPixelAt(12, 10), background);
        EXPECT_EQ(img.getPixelAt(100, 52), background);
    }
}

TEST(ZkCharacterLcdRender, EmptyComponentPaintsOnlyBackground)
{
    // At one pixel high the scale would be 1 / 26.5, about 0.04 pixels per dot. The full block in
    // the first cell would tint the line if dots were still drawn.
    auto lcd = makeLcd(200, 1);
    lcd->loadBuiltInFont();
    lcd->setCharacter(0, 0, 255);
    const auto img = zktest::snap(*lcd);
    for (int x = 0; x < img.getWidth(); ++x)
        ASSERT_EQ(img.getPixelAt(x, 0).getARGB(), background.getARGB()) << x;
}

TEST(ZkCharacterLcdRender, PaintFillsOneListPerBrightnessLevel)
{
    // Counts the fill calls and passes them on, so the image is really drawn and can still be read
    // back. Both fillRect overloads are counted, because the background or a stray single dot
    // could arrive through either.
    struct CountingRenderer : juce::LowLevelGraphicsSoftwareRenderer
    {
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
        void fillRect(const juce::Rectangle<int>& r, bool replace) override
        {
            ++rects;
            LowLevelGraphicsSoftwareRenderer::fillRect(r, replace);
        }
        void fillRect(const juce::Rectangle<float>& r) override
        {
            ++rects;
            LowLevelGraphicsSoftwareRenderer::fillRect(r);
        }
        void fillRectList(const juce::RectangleList<float>& list) override
        {
            ++lists;
            LowLevelGraphicsSoftwareRenderer::fillRectList(list);
        }
        int rects = 0, lists = 0;
    };
    auto lcd = makeLcd();
    lcd->loadBuiltInFont();
    write(*lcd, 0, "Fill calls");
    lcd->setCursor(2, 1, ZkCharacterLcd::block, ZkCharacterLcd::none, 1000);
    for (int pass = 0; pass < 2; ++pass) // the second paint reuses the lists
    {
        // Each pass draws into a new cleared image, so the second cannot succeed on pixels left by
        // the first.
        juce::Image img(juce::Image::ARGB, bigW, bigH, true);
        CountingRenderer context(img);
        juce::Graphics g(context);
        lcd->paint(g);
        EXPECT_EQ(context.lists, 2) << "dark and lit dots, one fill each";
        EXPECT_LE(context.rects, 1) << "only the background is a single fill";
        EXPECT_EQ(readCell(img, *lcd, 2, 1), fullCell);
        EXPECT_EQ(readCell(img, *lcd, 0, 0), artOf(fontRows('F')));
    }
}

TEST(ZkCharacterLcdRender, PanelLcdSampleArtifact)
{
    // The panel's own set-up: default geometry at 136 x 36, no snapping, translucent dark dots.
    ZkCharacterLcd lcd;
    lcd.setSize(136, 36);
    lcd.loadBuiltInFont();
    lcd.setColours(juce::Colour(0xff5a8f05), juce::Colour(0x1f5a8f05), juce::Colour(0xff202020));
    lcd.setPixelSnapping(0);
    for (int g = 0; g < 8; ++g) // eight bar-graph glyphs, one to eight rows high
    {
        Rows r{};
        // Glyph 0 fills only row 7, the bottom one; glyph 7 starts at row 0 and fills the cell.
        for (int k = 7 - g; k < 8; ++k)
            r[static_cast<size_t>(k)] = 0x1F;
        lcd.setGlyph(g, r);
    }
    write(lcd, 0, "Nuv  Strings 1 ~");
    write(lcd, 1, "Vol:127 ");
    // "Vol:127 " takes columns 0 to 7, so the eight bars fill columns 8 to 15.
    for (int g = 0; g < 8; ++g)
        lcd.setCharacter(8 + g, 1, g);
    lcd.setCursor(4, 1, ZkCharacterLcd::underline, ZkCharacterLcd::none, 1000);

    const auto img = zktest::snap(lcd, 4.0f);
    ASSERT_EQ(img.getWidth(), 544);
    const auto file = zktest::saveArtifact(img, "zk-lcd-sample.png");
    EXPECT_TRUE(file.existsAsFile());
    // the top and bottom rows of pixels lie in the 2.8 px margin: background only
    for (int x = 0; x < img.getWidth(); x += 7)
    {
        EXPECT_EQ(img.getPixelAt(x, 2), juce::Colour(0xff202020));
        EXPECT_EQ(img.getPixelAt(x, img.getHeight() - 3), juce::Colour(0xff202020));
    }
}

TEST(ZkCharacterLcdRender, FontSheetArtifact)
{
    // Codes 32..127 on a 16 x 6 LCD, for a look at the whole printable set.
    ZkCharacterLcd::Config sheet;
    sheet.rows = 6;
    ZkCharacterLcd lcd(sheet);
    lcd.setColours(lit, juce::Colour(0x1f5a8f05), background);
    lcd.setSize(136, 6 * 12 + 10);
    lcd.loadBuiltInFont();
    for (int code = 32; code < 128; ++code)
        lcd.setCharacter(code % 16, code / 16 - 2, code);
    // Code 32 lands at column 0, row 0, and code 127 at column 15, row 127 / 16 - 2 = 5, the last
    // cell of the sheet.
    const auto img = zktest::snap(lcd, 4.0f);
    EXPECT_TRUE(zktest::saveArtifact(img, "zk-lcd-font.png").existsAsFile());
    EXPECT_EQ(lcd.getCharacter(15, 5), 127);
}

TEST(ZkCharacterLcdGlyphs, SetGlyphTakesBitsFourToZeroAndOnlyOnFiveByEight)
{
    ZkCharacterLcd lcd;
    // The third row, 0xFF, has bits above the five dots; they must be dropped and not spill into
    // the next row.
    lcd.setGlyph(3, Rows{0x10, 0x01, 0xFF, 0x0A, 0, 0, 0, 0x04});
    const auto* dots = lcd.getGlyph(3);
    ASSERT_NE(dots, nullptr);
    // One byte per dot, row after row from the left: 0x10 gives 1, 0, 0, 0, 0, and the 0x04 of the
    // last row sets index 7 * 5 + 2 = 37.
    const std::vector<std::uint8_t> expected{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(*dots, expected);
    EXPECT_EQ(lcd.getGlyph(16), nullptr) << "no font before loadBuiltInFont";

    ZkCharacterLcd::Config shortCells;
    // Patterns are eight rows high, so with seven-row cells both setGlyph and loadBuiltInFont must
    // leave the glyphs unset.
    shortCells.cellHeight = 7;
    ZkCharacterLcd small(shortCells);
    small.setGlyph(3, Rows{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F});
    small.loadBuiltInFont();
    EXPECT_EQ(small.getGlyph(3), nullptr);
    EXPECT_EQ(small.getGlyph(65), nullptr);

    lcd.loadBuiltInFont();
    // Codes that are blank in the font still get a glyph, one with no lit dots, which differs from
    // the null of an undefined code.
    for (int code = 16; code <= 255; ++code)
        ASSERT_NE(lcd.getGlyph(code), nullptr) << code;
    EXPECT_EQ(lcd.getGlyph(255)->size(), 40u);
    EXPECT_EQ(std::count(lcd.getGlyph(255)->begin(), lcd.getGlyph(255)->end(), 1), 40);
}

TEST(ZkCharacterLcdState, OutOfGridCharactersAreIgnored)
{
    ZkCharacterLcd lcd;
    // The positions lie just outside each edge and far beyond the grid. Without a column check,
    // (16, 0) could wrap round to the first cell of the lower row, which is why the whole grid is
    // checked afterwards.
    for (auto [col, row] : {std::pair{-1, 0}, {16, 0}, {0, 2}, {0, -1}, {1000000, 1000000}})
        lcd.setCharacter(col, row, 'X');
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 16; ++col)
            ASSERT_EQ(lcd.getCharacter(col, row), 32);
    lcd.setCharacter(15, 1, 'X');
    EXPECT_EQ(lcd.getCharacter(15, 1), 'X');
    // Reading outside the grid gives -1, which cannot be mistaken for a character code.
    EXPECT_EQ(lcd.getCharacter(16, 1), -1);
}

TEST(ZkCharacterLcdTimer, TimerRunsOnlyWhileShowing)
{
    // Never on the desktop: not showing, so a blinking cursor does not start the timer.
    ZkCharacterLcd lcd;
    lcd.setCursor(3, 1, ZkCharacterLcd::none, ZkCharacterLcd::underline, 1000);
    EXPECT_EQ(lcd.getTimerIntervalMs(), 0);
    EXPECT_TRUE(lcd.getBlinkPhase());
}

// ---- tests that need a window ----

namespace {
// Counts the paints that really happen. They arrive through the message loop some time after a
// setter, so tests pump before they look at the count.
struct PaintCountingLcd : ZkCharacterLcd
{
    using ZkCharacterLcd::ZkCharacterLcd;
    void paint(juce::Graphics& g) override
    {
        ++paints;
        ZkCharacterLcd::paint(g);
    }
    int paints = 0;
};
} // namespace

TEST(ZkCharacterLcdDisplay, SettersRepaintOnlyOnChange)
{
    if (!zktest::haveDisplay())
        GTEST_SKIP() << "no display";
    PaintCountingLcd lcd;
    lcd.setSize(136, 36);
    lcd.loadBuiltInFont();
    zktest::OnDesktop shown(lcd);
    zktest::settlePaints(lcd.paints);

    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    // Switching the display off comes last, because a dark display would show none of the other
    // changes.
    const Case cases[] = {
        {"setCharacter", [&] { lcd.setCharacter(2, 0, 'B'); }},
        {"setGlyph",
         [&] {
             lcd.setGlyph(0, Rows{1, 2, 3, 4, 5, 6, 7, 8});
         }},
        {"setGlyph over the font's own pattern", [&] { lcd.setGlyph(65, fontRows(66)); }},
        {"setCursor", [&] { lcd.setCursor(5, 1, ZkCharacterLcd::underline, ZkCharacterLcd::none, 1000); }},
        {"setDisplayOn", [&] { lcd.setDisplayOn(false); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        lcd.paints = 0;
        c.change();
        EXPECT_TRUE(zktest::pumpUntil([&] { return lcd.paints > 0; }, 2000)) << "a change repaints";
        zktest::settlePaints(lcd.paints);
        // The request count is taken once the first change has settled. Comparing it right after
        // the repeated call needs no waiting, whereas the absence of a paint could only be shown
        // by pumping for a while.
        const int requests = lcd.getRepaintRequests();
        c.change();
        EXPECT_EQ(lcd.getRepaintRequests(), requests) << "the same value again does not";
    }
}

TEST(ZkCharacterLcdDisplay, BlinkingCursorTogglesAtHalfPeriodWhileShowing)
{
    if (!zktest::haveDisplay())
        GTEST_SKIP() << "no display";
    auto lcd = makeLcd();
    zktest::OnDesktop shown(*lcd);

    lcd->setCursor(3, 1, ZkCharacterLcd::none, ZkCharacterLcd::underline, 1000);
    EXPECT_EQ(lcd->getTimerIntervalMs(), 500);

    lcd->setCursor(3, 1, ZkCharacterLcd::none, ZkCharacterLcd::underline, 100);
    EXPECT_EQ(lcd->getTimerIntervalMs(), 50);
    EXPECT_TRUE(lcd->getBlinkPhase());
    ASSERT_TRUE(zktest::pumpUntil([&] { return !lcd->getBlinkPhase(); }, 2000));
    // Nothing pumps messages between the end of the wait and the snapshot, so the timer cannot
    // flip the phase in between.
    EXPECT_EQ(readCell(zktest::snap(*lcd), *lcd, 3, 1), blankCell);
    ASSERT_TRUE(zktest::pumpUntil([&] { return lcd->getBlinkPhase(); }, 2000));
    EXPECT_EQ(readCell(zktest::snap(*lcd), *lcd, 3, 1), withBottomRow(blankCell));

    // Hiding the LCD or switching its display off must stop the timer at once, and undoing either
    // must start it again at the same half period.
    lcd->setVisible(false);
    EXPECT_EQ(lcd->getTimerIntervalMs(), 0) << "hidden";
    lcd->setVisible(true);
    EXPECT_EQ(lcd->getTimerIntervalMs(), 50);
    lcd->setDisplayOn(false);
    EXPECT_EQ(lcd->getTimerIntervalMs(), 0) << "display off";
    lcd->setDisplayOn(true);
    EXPECT_EQ(lcd->getTimerIntervalMs(), 50);
    lcd->removeFromDesktop();
    // JUCE tells the watcher nothing when the window goes; the next tick finds it not showing.
    EXPECT_TRUE(zktest::pumpUntil([&] { return lcd->getTimerIntervalMs() == 0; }, 1000)) << "no window";
    lcd->addToDesktop(0);
    EXPECT_EQ(lcd->getTimerIntervalMs(), 50) << "back in a window";
    // A blink style of none stops the timer and leaves the phase on, so the steady cursor cannot
    // get stuck in the hidden half.
    lcd->setCursor(3, 1, ZkCharacterLcd::underline, ZkCharacterLcd::none, 100);
    EXPECT_EQ(lcd->getTimerIntervalMs(), 0) << "a steady cursor needs no timer";
    EXPECT_TRUE(lcd->getBlinkPhase());
}

TEST(ZkCharacterLcdDisplay, DotsFadeInThroughIntermediateLevels)
{
    if (!zktest::haveDisplay())
        GTEST_SKIP() << "no display";
    ZkCharacterLcd::Config slow;
    // Long enough that a stalled message thread on a loaded machine still sees a midway level.
    slow.responseTimeMs = 1000;
    ZkCharacterLcd lcd(slow);
    lcd.setColours(lit, unlit, background);
    lcd.setSize(bigW, bigH);
    zktest::OnDesktop shown(lcd);

    // The first change sizes the dot levels and jumps straight to the targets.
    lcd.loadBuiltInFont();
    EXPECT_TRUE(lcd.isAnimating());
    EXPECT_EQ(lcd.getTimerIntervalMs(), 16);
    ASSERT_TRUE(zktest::pumpUntil([&] { return !lcd.isAnimating(); }, 2000));
    // One level per dot: 16 columns of 5 dots by 2 rows of 8, which makes 1280.
    ASSERT_EQ(lcd.getDotLevels().size(), 16u * 5u * 2u * 8u);
    EXPECT_EQ(lcd.getTimerIntervalMs(), 0);

    lcd.setCharacter(0, 0, 255);
    EXPECT_EQ(lcd.getTimerIntervalMs(), 16);
    bool checkedMidway = false;
    ASSERT_TRUE(zktest::pumpUntil(
        [&] {
            // Level 0 belongs to the top left dot of the first cell, which goes from dark to lit
            // with code 255.
            const float v = lcd.getDotLevels()[0];
            // One sample between the ends is enough; the predicate keeps running afterwards only
            // to wait for the fade to finish.
            if (!checkedMidway && v > 0.0f && v < 1.0f)
            {
                checkedMidway = true;
                // drawn at the nearest of the 17 levels
                const auto img = zktest::snap(lcd);
                // A level of 0.4 is 6.4 sixteenths, so it is drawn as 6 / 16 = 0.375 of the way
                // from unlit to lit. The level is read and the snapshot taken without pumping in
                // between, so both belong to the same step.
                const auto expected = unlit.interpolatedWith(lit, std::nearbyint(v * 16.0f) / 16.0f);
                EXPECT_EQ(img.getPixelAt(10, 10), expected) << "level " << v;
            }
            return !lcd.isAnimating();
        },
        8000));
    EXPECT_TRUE(checkedMidway) << "the dot went straight to full brightness";
    EXPECT_EQ(lcd.getDotLevels()[0], 1.0f);
    EXPECT_EQ(lcd.getTimerIntervalMs(), 0);
    EXPECT_EQ(readCell(zktest::snap(lcd), lcd, 0, 0), fullCell);
}

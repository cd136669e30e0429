// The editor: the letterbox transform and its black bars, the opening size, the timer's mirror of
// the panel snapshot onto the LCD and LEDs, the arrow keys and the panel's hooks to the processor,
// and the settings overlay opened and closed by real clicks.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "XInput.h"
#include "ZkGuiSupport.h"
#include "editor/VEKAudioProcessorEditor.h"
#include "ProcessorFixtures.h"
#include "processor/VEKAudioProcessor.h"

namespace {
using KeyEvent = std::pair<int, bool>;

// A processor without ROMs (an empty folder), so no engine thread writes the snapshot or drains
// the key queue behind the test's back.
struct NoRoms
{
    // Declared before the processor because the processor's initializer reads the path. Reverse
    // destruction order then keeps the folder object alive until the processor is gone.
    juce::TemporaryFile folder;
    VEKAudioProcessor p{folder.getFile()};

    // Replaces the whole snapshot under the processor's own lock, so a reader holding the same
    // lock gets either the old one or the new one, not a mixture.
    void publish(const vek::PanelSnapshot& s)
    {
        const juce::SpinLock::ScopedLockType lock(p.snapshotLock);
        p.snapshot = s;
    }
    // Copies and empties the queue under one lock, so an event cannot slip in between the copy and
    // the clear and get lost. Each call returns only what arrived since the previous one, which is
    // why tests call it once up front to drop leftovers.
    std::vector<KeyEvent> takeKeys()
    {
        const juce::SpinLock::ScopedLockType lock(p.keyQueueLock);
        std::vector<KeyEvent> out;
        for (const auto& k : p.keyQueue)
            out.emplace_back(k.key, k.pressed != 0);
        p.keyQueue.clear();
        return out;
    }
};

// Builds a valid snapshot without a cursor from two rows, each padded with spaces to 16 cells.
// "SelectSound" has 11 characters and gets 5 spaces, so the second row starts at index 16. A row
// must not exceed 16 characters: the pad count is unsigned and would wrap to a huge number.
vek::PanelSnapshot textSnapshot(const char* row0, const char* row1)
{
    vek::PanelSnapshot s;
    const std::string rows = std::string(row0) + std::string(16 - std::string(row0).size(), ' ') + row1
                             + std::string(16 - std::string(row1).size(), ' ');
    for (std::size_t i = 0; i < 32; ++i)
        s.text[i] = rows[i];
    s.cursor = -1;
    s.valid = 1;
    return s;
}

// Reads the display row by row into 32 characters, matching the layout of the snapshot's text.
// Codes above 127 may turn negative in a char, so a test of such a cell has to ask getCharacter
// directly.
std::string lcdText(zkjuce::ZkCharacterLcd& lcd)
{
    std::string out;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 16; ++c)
            out += static_cast<char>(lcd.getCharacter(c, r));
    return out;
}

// The parity of the 400 ms slot gives the phase: counter values 0 to 399 are on, 400 to 799 off,
// 800 on again.
bool blinkPhaseOn() { return ((juce::Time::getMillisecondCounter() / 400u) % 2u) == 0u; }

// Refreshes inside one blink phase and returns that phase.
bool refreshInOnePhase(VEKAudioProcessorEditor& e)
{
    // A refresh may straddle a phase change, for example starting at 399 ms and ending at 401 ms,
    // and then nobody knows which phase it drew. The phase is read on both sides and the refresh
    // repeated until they agree.
    for (;;)
    {
        const bool before = blinkPhaseOn();
        e.refreshFromProcessor();
        if (blinkPhaseOn() == before)
            return before;
    }
}

// Without ROMs the editor asks for the ROM folder once the message loop runs; these tests keep
// that chooser from opening and count it instead.
int* silenceRomRequest(VEKAudioProcessorEditor& e)
{
    // One counter serves every editor in the test process and is not reset, so a caller wanting
    // the launches of one test must compare with an earlier value.
    static int launches = 0;
    // Must be installed right after construction, before the message loop gets a chance to run the
    // request. The completion function is dropped, so the request gets no answer.
    e.getRomRequest().launchChooser = [](juce::FileChooser&, const vek::RomRequest::ChooserSettings&,
                                         std::function<void(const juce::FileChooser&)>) { ++launches; };
    return &launches;
}

// The index is the LED's position from the left, which differs from the index of its byte in the
// snapshot.
float ledLevel(VEKAudioProcessorEditor& e, std::size_t i) { return e.getPanel().modeLeds[i]->getLevel(); }
} // namespace

TEST(Editor, LetterboxScalesTheDesignAreaUniformlyBetweenBlackBars)
{
    NoRoms r;
    VEKAudioProcessorEditor e(r.p);
    silenceRomRequest(e);
    PanelComponent& panel = e.getPanel();
    // Taken before the resizes below, this picture at design size is the reference for every case.
    const juce::Image design = zktest::snap(panel);

    // A flat patch of the panel picture: its colour must reappear where the transform maps it.
    juce::Point<int> probe{-1, -1};
    // The ranges stay more than three pixels away from the edges of the 1024 x 96 picture, so the
    // neighbourhood check below reads only inside it. The search stops at the first match.
    for (int y = 10; y < 80 && probe.x < 0; y += 3)
        for (int x = 20; x < 1000 && probe.x < 0; x += 7)
        {
            const auto c = design.getPixelAt(x, y);
            // A nearly black patch could not be told from a letterbox bar, so finding it again
            // would prove nothing.
            if (c.getBrightness() < 0.05f)
                continue;
            bool flat = true;
            // All 49 pixels of the 7 x 7 square must match, so rounding or smoothing at the scaled
            // position cannot change the colour that is read there.
            for (int dy = -3; dy <= 3 && flat; ++dy)
                for (int dx = -3; dx <= 3 && flat; ++dx)
                    flat = design.getPixelAt(x + dx, y + dy) == c;
            if (flat)
                probe = {x, y};
        }
    ASSERT_GE(probe.x, 0) << "no flat, lit patch on the panel picture";

    struct Case
    {
        int w, h;
        float scale, tx, ty;
        std::vector<juce::Point<int>> black; // letterbox pixels
    };
    // The scale is the smaller of the two ratios and the rest is split evenly. At 2048 x 96 the
    // ratios are 2 and 1, so the scale is 1 and each bar is (2048 - 1024) / 2 = 512 wide: the
    // panel covers columns 512 to 1535. At 1024 x 192 the bars are 48 high and the panel covers
    // rows 48 to 143. The black points sit on both sides of those borders' outer edges.
    const Case cases[] = {
        {1024, 96, 1.0f, 0.0f, 0.0f, {}},
        {2048, 192, 2.0f, 0.0f, 0.0f, {}},
        {2048, 96, 1.0f, 512.0f, 0.0f, {{0, 0}, {511, 50}, {1536, 0}, {2040, 60}}},
        {1024, 192, 1.0f, 0.0f, 48.0f, {{0, 0}, {1023, 47}, {500, 144}, {0, 191}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        e.setSize(c.w, c.h);
        EXPECT_EQ(r.p.editorWidth.load(), c.w);
        EXPECT_EQ(r.p.editorHeight.load(), c.h);
        // Scaling comes first, so the offsets are in window pixels and are not scaled themselves.
        const auto expected = juce::AffineTransform::scale(c.scale).translated(c.tx, c.ty);
        EXPECT_TRUE(panel.getTransform() == expected);
        EXPECT_TRUE(e.getSettings().getTransform() == expected) << "the overlay scales with the panel";
        // JUCE reports bounds without the component's transform, so they stay at the design size
        // at every window size.
        EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 1024, 96)) << "drawn at the design size";

        const juce::Image shot = zktest::snap(e);
        for (auto pt : c.black)
            EXPECT_EQ(shot.getPixelAt(pt.x, pt.y), juce::Colour(0xff000000)) << pt.toString();
        // A probe at (20, 10), for instance, would land at (40, 20) in the 2048 x 192 case and at
        // (532, 10) in the 2048 x 96 case.
        const auto mapped = probe.toFloat().transformedBy(expected).roundToInt();
        EXPECT_EQ(shot.getPixelAt(mapped.x, mapped.y), design.getPixelAt(probe.x, probe.y)) << mapped.toString();
        if (c.w == 2048 && c.h == 96)
            zktest::saveArtifact(shot, "editor-2048x96.png");
    }
}

TEST(Editor, OpensAtTheSavedSizeKeptInsideTheLimits)
{
    struct Case
    {
        int savedW, savedH, w, h;
    };
    // Only the limits and the sign matter here, not the ratio: 10 x 10 is raised to the 512 x 48
    // minimum, while 2048 x 96 passes because each side is within its own range.
    const Case cases[] = {
        {0, 0, 1024, 96},            // never resized
        {1536, 144, 1536, 144},      // as stored
        {2048, 96, 2048, 96},        // off the ratio: stored as it was, drawn letterboxed
        {-5, 200, 1024, 96},         // not a size
        {100000, 100000, 4096, 384}, // a corrupt record cannot ask for a huge window
        {10, 10, 512, 48},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.savedW) + " x " + std::to_string(c.savedH));
        NoRoms r;
        // The record has to be in place before the editor is constructed, since the opening size
        // is settled by the time the constructor returns.
        r.p.editorWidth = c.savedW;
        r.p.editorHeight = c.savedH;
        VEKAudioProcessorEditor e(r.p);
        silenceRomRequest(e);
        EXPECT_EQ(e.getWidth(), c.w);
        EXPECT_EQ(e.getHeight(), c.h);
        // The corrected size also replaces the record: after opening with -5 x 200 the processor
        // holds 1024 x 96.
        EXPECT_EQ(r.p.editorWidth.load(), c.w);
        EXPECT_EQ(r.p.editorHeight.load(), c.h);
    }
}

TEST(Editor, DarkUntilTheFirstPublishThenShowsTheSnapshotAndLeds)
{
    NoRoms r;
    VEKAudioProcessorEditor e(r.p);
    silenceRomRequest(e);
    auto& lcd = *e.getPanel().lcd;
    auto& cpu = *e.getPanel().cpuLabel;

    // Text and lit LEDs are filled in on purpose while valid is 0, so a dark panel can only come
    // from that flag.
    vek::PanelSnapshot dark = textSnapshot("stale", "");
    dark.valid = 0;
    dark.leds = {1, 1, 1, 1};
    r.publish(dark);
    // The refreshes are called directly and no message loop runs in between, so the editor's timer
    // adds no ticks and the count stays exact.
    for (int tick = 1; tick <= 7; ++tick)
    {
        e.refreshFromProcessor();
        EXPECT_FALSE(lcd.isDisplayOn());
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(ledLevel(e, i), 0.0f);
        EXPECT_EQ(cpu.getText(), "CPU=0.0%") << "tick " << tick;
    }
    e.refreshFromProcessor();
    EXPECT_EQ(cpu.getText(), "0.0% CPU") << "the load shows from the eighth tick on";

    // The first valid snapshot fills every cell within one tick; a cell code above 127 is a code
    // of the font's upper half, not a negative number.
    vek::PanelSnapshot s = textSnapshot("SelectSound", "  Strings 1");
    // The code 0xC8 is 200, but reads as -56 where char is signed. The '?' in the expected text
    // only holds its place: the comparisons cover cells 0 to 14 and 16 to 31, and cell 15 is
    // checked by its number.
    s.text[15] = static_cast<char>(0xC8);
    r.publish(s);
    e.refreshFromProcessor();
    EXPECT_TRUE(lcd.isDisplayOn());
    std::string expected = "SelectSound    ?  Strings 1     ";
    EXPECT_EQ(lcdText(lcd).substr(0, 15), expected.substr(0, 15));
    EXPECT_EQ(lcdText(lcd).substr(16), expected.substr(16));
    EXPECT_EQ(lcd.getCharacter(15, 0), 0xC8);
    const int repaints = lcd.getRepaintRequests();
    e.refreshFromProcessor();
    EXPECT_EQ(lcd.getRepaintRequests(), repaints) << "an unchanged snapshot repaints nothing";

    // The LEDs left to right show the snapshot's LED bytes 1, 3, 2 and 0.
    const std::size_t ledForByte[4] = {3, 0, 2, 1};
    for (std::size_t byte = 0; byte < 4; ++byte)
    {
        SCOPED_TRACE("LED byte " + std::to_string(byte));
        // Starting from the same text each time means only the LED bytes differ. Lighting one byte
        // at a time and checking all four LEDs exposes a swapped pair, which a test with several
        // lit could miss.
        vek::PanelSnapshot one = s;
        one.leds = {0, 0, 0, 0};
        one.leds[byte] = 1;
        r.publish(one);
        e.refreshFromProcessor();
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(ledLevel(e, i), i == ledForByte[byte] ? 1.0f : 0.0f) << "LED " << i;
    }

    // Back to not valid: dark again, the characters kept under the switched-off display.
    r.publish(dark);
    e.refreshFromProcessor();
    EXPECT_FALSE(lcd.isDisplayOn());
    EXPECT_EQ(ledLevel(e, 0), 0.0f);
    // The capital 'S' comes from "SelectSound". The invalid snapshot begins with a small 's', so
    // this also shows that its text was not sent.
    EXPECT_EQ(lcd.getCharacter(0, 0), 'S');
}

TEST(Editor, BlinkingCellsAndLedsFollowThe400MsPhase)
{
    NoRoms r;
    VEKAudioProcessorEditor e(r.p);
    silenceRomRequest(e);
    auto& lcd = *e.getPanel().lcd;
    vek::PanelSnapshot s = textSnapshot("Vol 99", "");
    s.blink[4] = 1;
    s.blink[5] = 1;
    // An LED byte of 0 is off, 1 is steady and 2 blinks.
    s.leds = {2, 1, 0, 0}; // track LED blinking (rightmost), sound LED steady (leftmost)
    r.publish(s);

    bool sawOn = false;
    bool sawOff = false;
    const auto end = juce::Time::getMillisecondCounter() + 3000;
    // A full on and off cycle takes 800 ms, so three seconds leave ample room to see both phases,
    // and the limit keeps a stuck display from hanging the test.
    while ((!sawOn || !sawOff) && juce::Time::getMillisecondCounter() < end)
    {
        const bool on = refreshInOnePhase(e);
        SCOPED_TRACE(on ? "on phase" : "off phase");
        EXPECT_EQ(lcd.getCharacter(4, 0), on ? '9' : ' ');
        EXPECT_EQ(lcd.getCharacter(5, 0), on ? '9' : ' ');
        EXPECT_EQ(lcd.getCharacter(0, 0), 'V') << "cells without blink stay";
        EXPECT_EQ(ledLevel(e, 3), on ? 1.0f : 0.0f) << "LED byte 2 blinks with the cells";
        EXPECT_EQ(ledLevel(e, 0), 1.0f) << "LED byte 1 stays lit";
        (on ? sawOn : sawOff) = true;
        // Waits for the other phase, so the next round checks the opposite state instead of
        // repeating this one.
        zktest::pumpUntil([on] { return blinkPhaseOn() != on; }, 1000);
    }
    EXPECT_TRUE(sawOn && sawOff);
}

TEST(Editor, NewGlyphsGoToBothCodesAndRewriteEveryCell)
{
    NoRoms r;
    VEKAudioProcessorEditor e(r.p);
    silenceRomRequest(e);
    auto& lcd = *e.getPanel().lcd;
    vek::PanelSnapshot s = textSnapshot("ABC", "xyz");
    // Eight glyphs of eight rows each; the mask keeps the five dot columns. Stepping by 7 runs
    // through 32 different row patterns before repeating, so neighbouring glyphs differ and a
    // mix-up between them shows.
    for (std::size_t i = 0; i < 64; ++i)
        s.glyphs[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0x1F);
    r.publish(s);
    e.refreshFromProcessor();

    // Something else wrote a cell; an unchanged snapshot leaves it (the editor compares with what
    // it sent), a glyph change writes every cell again.
    lcd.setCharacter(0, 0, 'Z');
    // The arguments are column, then row, so this overwrites the 'z' of "xyz" in the second row.
    lcd.setCharacter(2, 1, 'Q');
    e.refreshFromProcessor();
    EXPECT_EQ(lcd.getCharacter(0, 0), 'Z');

    // Row 2 of glyph 5 is byte 42, which held (42 * 7 + 3) & 0x1F = 9 until now.
    s.glyphs[8 * 5 + 2] = 0x15;
    s.glyphChangeCount = 1;
    r.publish(s);
    e.refreshFromProcessor();
    EXPECT_EQ(lcd.getCharacter(0, 0), 'A');
    EXPECT_EQ(lcd.getCharacter(2, 1), 'z');
    for (int code = 0; code < 8; ++code)
    {
        SCOPED_TRACE("glyph " + std::to_string(code));
        // A second display given the same eight rows supplies the expected dots, so the test need
        // not know how a glyph is stored.
        zkjuce::ZkCharacterLcd reference;
        reference.setGlyph(code, std::span<const std::uint8_t, 8>(s.glyphs.data() + code * 8, 8));
        // Each glyph has to appear under two codes, eight apart: glyph 5 is looked up at 5 and at
        // 13.
        for (int copy : {code, code + 8})
        {
            const auto* g = lcd.getGlyph(copy);
            ASSERT_NE(g, nullptr) << copy;
            EXPECT_EQ(*g, *reference.getGlyph(code)) << copy;
        }
    }
}

TEST(Editor, CursorIsAnUnderlineAtItsCellOrNone)
{
    NoRoms r;
    VEKAudioProcessorEditor e(r.p);
    silenceRomRequest(e);
    auto& lcd = *e.getPanel().lcd;
    // A cell counts as underlined only when all five dots of its bottom row, row 7, are set. The
    // text is blank in this test, so those dots can come only from the cursor.
    auto underlined = [&](int row, int column) {
        bool all = true;
        for (int dc = 0; dc < 5; ++dc)
            all = all && lcd.dotTarget(row, column, 7, dc);
        return all;
    };
    vek::PanelSnapshot s = textSnapshot("", "");
    struct Case
    {
        int cursor;
        int row, column; // the underlined cell, or -1
    };
    // The cursor is a cell index over both rows: 17 is row 17 / 16 = 1, column 17 % 16 = 1, and 31
    // is the last cell. The value 40 lies past the end and must show nothing, like -1.
    const Case cases[] = {{17, 1, 1}, {-1, -1, -1}, {0, 0, 0}, {31, 1, 15}, {40, -1, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("cursor " + std::to_string(c.cursor));
        s.cursor = c.cursor;
        r.publish(s);
        e.refreshFromProcessor();
        // Checking all 32 cells also proves that the underline of the previous case has been
        // removed.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 16; ++col)
                EXPECT_EQ(underlined(row, col), row == c.row && col == c.column) << row << "," << col;
    }
}

TEST(Editor, ArrowKeysSendPressAndReleaseWhateverTheModifiers)
{
    NoRoms r;
    VEKAudioProcessorEditor e(r.p);
    silenceRomRequest(e);
    r.takeKeys();
    struct Case
    {
        int keyCode;
        int panelKey; // -1: not consumed
    };
    const Case cases[] = {
        {juce::KeyPress::leftKey, 1},
        {juce::KeyPress::rightKey, 17},
        {juce::KeyPress::upKey, 3},
        {juce::KeyPress::downKey, 0},
        {'a', -1},
        {juce::KeyPress::returnKey, -1},
        {juce::KeyPress::pageUpKey, -1},
    };
    const juce::ModifierKeys mods[] = {juce::ModifierKeys(), juce::ModifierKeys(juce::ModifierKeys::shiftModifier),
                                       juce::ModifierKeys(juce::ModifierKeys::commandModifier)};
    for (const auto& c : cases)
        for (const auto& m : mods)
        {
            SCOPED_TRACE("key " + std::to_string(c.keyCode) + " mods " + std::to_string(m.getRawFlags()));
            // The return value tells JUCE whether the key was used, so other keys remain available
            // to the rest of the window or the host.
            EXPECT_EQ(e.keyPressed(juce::KeyPress(c.keyCode, m, 0)), c.panelKey >= 0);
            const auto keys = r.takeKeys();
            // One key press queues both events in this order, so the panel key is not left held
            // down.
            if (c.panelKey >= 0)
                EXPECT_EQ(keys, (std::vector<KeyEvent>{{c.panelKey, true}, {c.panelKey, false}}));
            else
                EXPECT_TRUE(keys.empty());
        }
}

TEST(Editor, PanelHooksWriteTheProcessorAndTheKnobFollowsTheGain)
{
    NoRoms r;
    // Set before construction to show that the controls start from the processor's values, not
    // from defaults of their own.
    r.p.gain = 0.7f;
    r.p.voiceCount = 64;
    VEKAudioProcessorEditor e(r.p);
    silenceRomRequest(e);
    PanelComponent& panel = e.getPanel();
    EXPECT_EQ(panel.gainKnob->getValue(), 70.0);
    EXPECT_EQ(e.getSettings().voicesSlider->getValue(), 64.0);
    r.takeKeys();

    panel.onPanelButton(12, true);
    panel.onPanelButton(12, false);
    EXPECT_EQ(r.takeKeys(), (std::vector<KeyEvent>{{12, true}, {12, false}}));

    // Synchronous notification runs the knob's callback before setValue returns, so the gain can
    // be checked on the next line without a message loop.
    panel.gainKnob->setValue(50.0, juce::sendNotificationSync);
    EXPECT_EQ(r.p.gain.load(), 0.5f);

    // The processor's gain changed elsewhere: the knob follows without writing the gain back.
    r.p.gain = 0.25f;
    // Both 0.25 and 25 are exact in binary, so the exact comparisons below are sound.
    e.refreshFromProcessor();
    EXPECT_EQ(panel.gainKnob->getValue(), 25.0);
    EXPECT_EQ(r.p.gain.load(), 0.25f);

    e.getSettings().voicesSlider->setValue(96.0, juce::sendNotificationSync);
    EXPECT_EQ(r.p.voiceCount.load(), 96);
}

namespace {
// The editor in a desktop window with real pointer input.
class EditorOnScreen : public testing::Test
{
protected:
    // The order matters: the pointer lock comes before any pointer use, and the editor is placed
    // before its window opens. The final wait ensures a native peer, which the tests use directly.
    // A skip or a failed assertion leaves early, with the later members still null.
    void SetUp() override
    {
        if (!zktest::haveDisplay())
            GTEST_SKIP() << "no display";
        if (!zktest::xinput::available())
            GTEST_SKIP() << "no XTest";
        pointer = std::make_unique<zktest::xinput::PointerLock>();
        ASSERT_TRUE(pointer->isHeld());
        editor = std::make_unique<VEKAudioProcessorEditor>(r.p);
        silenceRomRequest(*editor);
        editor->setTopLeftPosition(zktest::xinput::kWindowPlace);
        window = std::make_unique<zktest::OnDesktop>(*editor);
        editor->toFront(true);
        ASSERT_TRUE(zktest::pumpUntil([this] { return editor->isShowing() && editor->getPeer() != nullptr; }, 5000));
        r.takeKeys();
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown after a skipped or failed SetUp too, so the editor may not
        // exist.
        if (editor != nullptr)
        {
            // A test that stopped between press and release would leave the real button down for
            // whatever runs next. The pointer is then parked while the window still exists to
            // receive the events.
            zktest::xinput::releaseButton();
            zktest::xinput::moveTo(zktest::xinput::kParkPlace);
            zktest::pump(20);
        }
        // The window was built around a reference to the editor and must go first. The pointer
        // lock is given up last, once nothing of this test is left on screen.
        window.reset();
        editor.reset();
        pointer.reset();
    }

    // A real click at a design point of the panel, mapped through the editor's transform.
    void clickAt(juce::Point<int> design)
    {
        auto& panel = editor->getPanel();
        // Approaching from one pixel away makes the second move a real motion, even if the pointer
        // already rests on the target. The pumps let each step be handled before the next.
        zktest::xinput::moveTo(panel, design + juce::Point<int>(1, 1));
        zktest::pump(10);
        zktest::xinput::moveTo(panel, design);
        zktest::pump(30);
        zktest::xinput::pressButton();
        zktest::pump(30);
        zktest::xinput::releaseButton();
    }

    // Declared before the editor, which refers to the processor, so that the processor outlives
    // it.
    NoRoms r;
    std::unique_ptr<zktest::xinput::PointerLock> pointer;
    std::unique_ptr<VEKAudioProcessorEditor> editor;
    std::unique_ptr<zktest::OnDesktop> window;
};
} // namespace

TEST_F(EditorOnScreen, SettingsOverlayOpensAndClosesAndTheArrowKeysStillWork)
{
    // Exactly twice the design size, so there are no bars and design point (104, 44) is drawn at
    // (208, 88) in the window.
    editor->setSize(2048, 192); // clicks go through the scaling
    ASSERT_TRUE(zktest::pumpUntil(
        [this] { return editor->getPeer()->getBounds().getWidth() == 2048 && editor->getPanel().isShowing(); }, 5000));
    zktest::pump(50);
    auto& settings = editor->getSettings();
    ASSERT_FALSE(settings.isVisible());

    // Changed after the editor was built, so the slider can show 48 only if opening the overlay
    // reads the count again.
    r.p.voiceCount = 48;
    clickAt({104, 44}); // the settings button
    ASSERT_TRUE(zktest::pumpUntil([&] { return settings.isVisible(); }, 5000));
    EXPECT_EQ(settings.voicesSlider->getValue(), 48.0) << "the slider shows the current count";
    EXPECT_TRUE(r.takeKeys().empty());

    // A click at a key's place lands on the overlay, not on the panel.
    clickAt({PanelComponent::keyTable[0].x + 17, PanelComponent::keyTable[0].y + 7});
    // Gives a click that wrongly reached the panel time to arrive in the queue; without this wait
    // the empty check could pass too early.
    zktest::pump(100);
    EXPECT_TRUE(r.takeKeys().empty());

    clickAt({104, 44}); // the close button sits where the settings button is
    ASSERT_TRUE(zktest::pumpUntil([&] { return !settings.isVisible(); }, 5000));

    // The focus is back on the editor: an arrow key from the window system reaches the queue.
    ASSERT_TRUE(zktest::pumpUntil([&] { return editor->hasKeyboardFocus(false); }, 3000));
    // Entering through the peer makes JUCE route the key by focus, unlike the direct keyPressed
    // calls in the other tests.
    editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(r.takeKeys(), (std::vector<KeyEvent>{{3, true}, {3, false}}));

    // A click on a panel key leaves the focus on the editor.
    clickAt({PanelComponent::keyTable[0].x + 17, PanelComponent::keyTable[0].y + 7});
    ASSERT_TRUE(zktest::pumpUntil(
        [&] {
            // Looks at the size without draining, so press and release can be taken together
            // afterwards. The lock is held only for each look, not during the wait.
            const juce::SpinLock::ScopedLockType lock(r.p.keyQueueLock);
            return r.p.keyQueue.size() >= 2;
        },
        5000));
    const auto clicked = r.takeKeys();
    ASSERT_EQ(clicked.size(), 2u);
    EXPECT_EQ(clicked[0], (KeyEvent{PanelComponent::keyTable[0].code, true}));
    EXPECT_TRUE(editor->hasKeyboardFocus(false));
}

TEST_F(EditorOnScreen, TimerMirrorsAPublishedSnapshotWithinAFewTicks)
{
    vek::PanelSnapshot s = textSnapshot("Timer", "runs");
    s.leds = {0, 1, 0, 0};
    r.publish(s);
    auto& lcd = *editor->getPanel().lcd;
    // Nothing here calls the refresh, so only the editor's own timer can bring the text over. The
    // 'r' is the first cell of the second row.
    ASSERT_TRUE(zktest::pumpUntil([&] { return lcd.isDisplayOn() && lcd.getCharacter(0, 1) == 'r'; }, 3000));
    EXPECT_EQ(editor->getPanel().modeLeds[0]->getLevel(), 1.0f);
    // The load text replaces its placeholder on the eighth tick, so it is not worth checking
    // earlier.
    ASSERT_TRUE(zktest::pumpUntil([&] { return editor->getTimerTicks() >= 8; }, 3000));
    EXPECT_TRUE(editor->getPanel().cpuLabel->getText().endsWith("% CPU"));
}

namespace {
// A processor made as the standalone application makes it.
struct StandaloneNoRoms
{
    // JUCE hands the type to the next processor constructed through a static setting. It is put
    // back at once so that processors made later are not taken for standalone ones.
    StandaloneNoRoms()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
        p = std::make_unique<VEKAudioProcessor>(folder.getFile());
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }
    juce::TemporaryFile folder;
    std::unique_ptr<VEKAudioProcessor> p;
};
} // namespace

TEST(Editor, OwnResizeCornerOnlyOutsideTheStandaloneApplication)
{
    NoRoms plain;
    VEKAudioProcessorEditor e(plain.p);
    silenceRomRequest(e);
    EXPECT_NE(e.resizableCorner, nullptr) << "a host without its own resizing gets the corner";
    auto* c = e.getConstrainer();
    ASSERT_NE(c, nullptr);
    // The limits are half and four times the design size, 512 x 48 and 4096 x 384, so both lie on
    // this ratio.
    EXPECT_EQ(c->getFixedAspectRatio(), 1024.0 / 96.0);
    EXPECT_EQ(c->getMinimumWidth(), 512);
    EXPECT_EQ(c->getMinimumHeight(), 48);
    EXPECT_EQ(c->getMaximumWidth(), 4096);
    EXPECT_EQ(c->getMaximumHeight(), 384);

    StandaloneNoRoms app;
    ASSERT_EQ(app.p->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    VEKAudioProcessorEditor standalone(*app.p);
    silenceRomRequest(standalone);
    EXPECT_EQ(standalone.resizableCorner, nullptr) << "the window resizes itself";
    EXPECT_TRUE(standalone.isResizable());
}

TEST(Editor, StandaloneWindowSwitchesToTheNativeTitleBar)
{
    if (!zktest::haveDisplay())
        GTEST_SKIP() << "no display";
    StandaloneNoRoms app;
    auto editor = std::make_unique<VEKAudioProcessorEditor>(*app.p);
    silenceRomRequest(*editor);
    juce::DocumentWindow window("Nuv", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    // Starts from JUCE's own title bar, so finding a native one later proves that the editor made
    // the switch.
    window.setUsingNativeTitleBar(false);
    window.setContentNonOwned(editor.get(), true);
    window.addToDesktop();
    window.setVisible(true);
    EXPECT_TRUE(zktest::pumpUntil([&] { return window.isUsingNativeTitleBar(); }, 3000));

    // An editor gone before its asynchronous step runs leaves the window alone.
    juce::DocumentWindow other("Nuv", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    other.setUsingNativeTitleBar(false);
    auto shortLived = std::make_unique<VEKAudioProcessorEditor>(*app.p);
    silenceRomRequest(*shortLived);
    other.setContentNonOwned(shortLived.get(), true);
    // The window does not own its content, so the editor is detached before it is deleted. Both
    // happen before the message loop runs again, while the editor's step is still pending.
    other.clearContentComponent();
    shortLived.reset();
    // Gives the pending step its chance to run, without which the check below would prove nothing.
    zktest::pump(100);
    EXPECT_FALSE(other.isUsingNativeTitleBar());

    window.clearContentComponent();
}

TEST(Editor, TheTitleBarSwitchKeepsTheEditorsSize)
{
    if (!zktest::haveDisplay())
        GTEST_SKIP() << "no display";
    // The window is sized around the editor while it still draws its own title bar and border;
    // the switch must not hand that space to the editor (which would also widen it by the ratio).
    struct Case
    {
        int savedWidth, savedHeight, width, height;
    };
    // The last size is on the ratio only after rounding: 1205 * 96 / 1024 is 112.97, stored as
    // 113. A needless pass through the ratio or the border could shift it by a pixel or more.
    const Case cases[] = {{0, 0, 1024, 96}, {1536, 144, 1536, 144}, {1205, 113, 1205, 113}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.savedWidth) + " x " + juce::String(c.savedHeight));
        StandaloneNoRoms app;
        app.p->editorWidth.store(c.savedWidth);
        app.p->editorHeight.store(c.savedHeight);
        auto editor = std::make_unique<VEKAudioProcessorEditor>(*app.p);
        silenceRomRequest(*editor);
        juce::DocumentWindow window("Nuv", juce::Colours::black,
                                    juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton);
        window.setUsingNativeTitleBar(false);
        window.setContentNonOwned(editor.get(), true);
        // Confirms the starting condition: the window is taller than the editor, so there is spare
        // height the switch could wrongly hand over.
        ASSERT_GT(window.getHeight(), c.height) << "room for JUCE's own title bar";
        window.setTopLeftPosition(100, 100);
        window.addToDesktop();
        window.setVisible(true);
        ASSERT_TRUE(zktest::pumpUntil([&] { return window.isUsingNativeTitleBar(); }, 3000));
        // Resize messages from the window system may arrive after the switch is reported, so the
        // sizes are read only once they have had time to settle.
        zktest::pump(100);
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
        EXPECT_EQ(app.p->editorWidth.load(), c.width);
        EXPECT_EQ(app.p->editorHeight.load(), c.height);
        EXPECT_EQ(window.getContentComponent()->getBounds().toString(),
                  juce::Rectangle<int>(c.width, c.height).toString());
        window.clearContentComponent();
    }
}

TEST(Editor, WithTheEngineRunningTheTimerShowsTheModelAndAnArrowKeyChangesIt)
{
    // Declared first so that the ROM files outlast the processor reading them.
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    VEKAudioProcessor p(roms.folder());
    ASSERT_TRUE(p.areRomsLoaded());
    VEKAudioProcessorEditor e(p);
    silenceRomRequest(e);
    auto& lcd = *e.getPanel().lcd;
    ASSERT_TRUE(
        zktest::pumpUntil([&] { return lcd.isDisplayOn() && e.getPanel().modeLeds[0]->getLevel() == 1.0f; }, 5000))
        << "the sound LED (leftmost) lights in SelectSound";
    // The text depends on the ROM set, so the test keeps what is shown now and later asks only for
    // a difference.
    const std::string before = lcdText(lcd);
    EXPECT_NE(before, std::string(32, ' '));

    EXPECT_TRUE(e.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    // The change needs the engine thread to handle the key and a later timer tick to copy the
    // result, hence the wait instead of an immediate check.
    EXPECT_TRUE(zktest::pumpUntil([&] { return lcdText(lcd) != before; }, 5000)) << before;
}

TEST(Editor, AsksForTheRomFolderFromTheMessageLoopOnlyWhenTheRomsAreMissing)
{
    struct Case
    {
        bool roms;
        bool editorStays;
        int choosers;
    };
    // The last case deletes the editor while its request is still waiting, and no chooser may open
    // then.
    const Case cases[] = {{false, true, 1}, {true, true, 0}, {false, false, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.roms ? "ROMs" : "no ROMs") + (c.editorStays ? "" : ", editor gone"));
        std::unique_ptr<vek::test::SyntheticRomFolder> roms;
        juce::TemporaryFile empty;
        if (c.roms)
            roms = std::make_unique<vek::test::SyntheticRomFolder>(vek::test::SyntheticRomFolder::Canonical);
        VEKAudioProcessor p(c.roms ? roms->folder() : empty.getFile());
        ASSERT_EQ(p.areRomsLoaded(), c.roms);
        auto e = std::make_unique<VEKAudioProcessorEditor>(p);
        std::vector<juce::String> titles;
        // Installed before the message loop runs, so the request finds this recorder instead of
        // opening a real chooser.
        e->getRomRequest().launchChooser = [&](juce::FileChooser&, const vek::RomRequest::ChooserSettings& s,
                                               std::function<void(const juce::FileChooser&)>) {
            titles.push_back(s.title);
        };
        EXPECT_TRUE(titles.empty()) << "not from inside the constructor";
        if (!c.editorStays)
            e.reset();
        // The wait matters most for the two cases expecting no chooser: a late request would have
        // time to show up and fail the count.
        zktest::pump(100);
        ASSERT_EQ(static_cast<int>(titles.size()), c.choosers);
        if (!titles.empty())
        {
            EXPECT_EQ(titles[0], "Select the folder containing the Vek ROMs");
        }
    }
}

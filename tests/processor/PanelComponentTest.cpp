/*
 * Checks the synth's front panel component: where its children sit, which pictures it uses, how
 * the gain knob reports and draws its value, and how LEDs, LCD and label show what is set from
 * outside. Drawing is tested by rendering into an image and reading pixels back. Synthetic
 * filmstrips encode the frame number in the colour, so a single pixel tells which frame was drawn.
 * The final test renders a filled-in panel to a picture file for viewing.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ZkGuiSupport.h"
#include "editor/PanelArt.h"
#include "editor/PanelComponent.h"

using Lnf = PanelComponent::FilmstripSliderLookAndFeel1;

namespace {
// A strip of `frames` solid frames of 4 x 4; frame k has red 2 k + 20 (vertical) or green (horizontal).
juce::Image makeStrip(int frames, bool vertical)
{
    juce::Image strip(juce::Image::ARGB, vertical ? 4 : 4 * frames, vertical ? 4 * frames : 4, true);
    juce::Graphics g(strip);
    for (int k = 0; k < frames; ++k)
    {
        // Frame 100 gets 220, which fits in a byte; beyond frame 117 the value would pass 255 and
        // wrap, so frames could no longer be told apart.
        const auto v = static_cast<juce::uint8>(2 * k + 20);
        g.setColour(vertical ? juce::Colour(v, 0, 0) : juce::Colour(0, v, 0));
        if (vertical)
            g.fillRect(0, 4 * k, 4, 4);
        else
            g.fillRect(4 * k, 0, 4, 4);
    }
    return strip;
}

// Draws the knob with the look-and-feel into a black 48 x 48 image and returns that image.
juce::Image drawKnob(Lnf& lnf, double value)
{
    // The range 0 to 100 makes the proportion passed to the drawing code value / 100, so 37
    // arrives as 0.37.
    juce::Slider slider;
    slider.setRange(0.0, 100.0, 1.0);
    slider.setSliderStyle(juce::Slider::Rotary);
    slider.setValue(value, juce::dontSendNotification);
    juce::Image out(juce::Image::ARGB, 48, 48, true);
    juce::Graphics g(out);
    // An opaque black ground lets the tests recognise untouched pixels by comparing with plain
    // black.
    g.fillAll(juce::Colours::black);
    const auto rotary = slider.getRotaryParameters();
    lnf.drawRotarySlider(g, 0, 0, 48, 48, static_cast<float>(slider.valueToProportionOfLength(value)),
                         rotary.startAngleRadians, rotary.endAngleRadians, slider);
    return out;
}

// Collects what the panel reports through its hooks. The hooks capture this object's address, so
// it must stay in place for as long as the panel may call them.
struct Recorder
{
    std::vector<std::pair<int, bool>> keys;
    std::vector<float> gains;
    int settings = 0;
    int cards = 0;

    void attach(PanelComponent& p)
    {
        p.onPanelButton = [this](int code, bool down) { keys.emplace_back(code, down); };
        p.onGainChanged = [this](float gain) { gains.push_back(gain); };
        p.onSettingsClicked = [this] { ++settings; };
        p.onCardClicked = [this] { ++cards; };
    }
};
} // namespace

TEST(PanelComponent, ChildrenSitAtTheirDesignPlaces)
{
    PanelComponent panel;
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 1024, 92));
    struct Case
    {
        const char* what;
        juce::Component* child;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        {"knob", panel.gainKnob.get(), {137, 28, 32, 32}},
        {"lcd", panel.lcd.get(), {236, 27, 136, 36}},
        {"cpu label", panel.cpuLabel.get(), {920, 0, 72, 16}},
        {"led 0", panel.modeLeds[0].get(), {560, 42, 10, 8}},
        {"led 1", panel.modeLeds[1].get(), {594, 42, 10, 8}},
        {"led 2", panel.modeLeds[2].get(), {628, 42, 10, 8}},
        {"led 3", panel.modeLeds[3].get(), {662, 42, 10, 8}},
        {"settings", panel.settingsButton.get(), {88, 28, 32, 32}},
        {"card slot", panel.cardHotspot.get(), {780, 63, 112, 8}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.child, nullptr);
        EXPECT_EQ(c.child->getParentComponent(), &panel);
        EXPECT_TRUE(c.child->isVisible());
        EXPECT_EQ(c.child->getBounds(), c.bounds);
    }
    // Expected codes in the order of keyTable. They follow no numeric order, so swapping two table
    // rows would make a key send another key's code; this list guards against that.
    const int codes[14] = {1, 17, 3, 4, 2, 0, 18, 19, 10, 8, 16, 11, 12, 9};
    for (size_t i = 0; i < 14; ++i)
    {
        SCOPED_TRACE(testing::Message() << "key " << i);
        EXPECT_EQ(PanelComponent::keyTable[i].code, codes[i]);
        EXPECT_EQ(panel.keyButtons[i]->getBounds(),
                  juce::Rectangle<int>(PanelComponent::keyTable[i].x, PanelComponent::keyTable[i].y, 34, 14));
        // The whole key rectangle reacts, corners included.
        juce::Component& key = *panel.keyButtons[i];
        EXPECT_TRUE(key.hitTest(0, 0));
        // (33, 13) is the last pixel inside a 34 x 14 key.
        EXPECT_TRUE(key.hitTest(33, 13));
    }
    // Later children lie above earlier ones: the hotspot is topmost, the knob lowest.
    EXPECT_EQ(panel.getIndexOfChildComponent(panel.gainKnob.get()), 0);
    EXPECT_EQ(panel.getIndexOfChildComponent(panel.cardHotspot.get()), panel.getNumChildComponents() - 1);

    EXPECT_EQ(panel.lcd->getName(), "new component");
    EXPECT_EQ(panel.lcd->getLitColour(), juce::Colour(0xff5a8f05));
    // Unlit dots have the same RGB as lit ones, with alpha 0x1f in place of 0xff, so they show as
    // a faint trace over the background.
    EXPECT_EQ(panel.lcd->getUnlitColour(), juce::Colour(0x1f5a8f05));
    EXPECT_EQ(panel.lcd->getBackgroundColour(), juce::Colour(0xff202020));
    ASSERT_NE(panel.lcd->getGlyph('A'), nullptr) << "the built-in font is loaded";
    EXPECT_EQ(panel.cpuLabel->getText(), "CPU=0.0%");
    EXPECT_EQ(panel.cpuLabel->findColour(juce::Label::textColourId), juce::Colour(0x80ffffff));
    EXPECT_FALSE(panel.cpuLabel->isEditableOnSingleClick() || panel.cpuLabel->isEditableOnDoubleClick());
    EXPECT_EQ(panel.gainKnob->getMinimum(), 0.0);
    EXPECT_EQ(panel.gainKnob->getMaximum(), 100.0);
    EXPECT_EQ(panel.gainKnob->getInterval(), 1.0);
    EXPECT_EQ(panel.gainKnob->getValue(), 100.0);
    EXPECT_EQ(panel.gainKnob->getSliderStyle(), juce::Slider::Rotary);
    // Compares addresses: the knob must use the panel's own look-and-feel object, since the tests
    // below swap the filmstrip in that object and expect the knob to follow.
    EXPECT_EQ(&panel.gainKnob->getLookAndFeel(), &panel.knobLookAndFeel);
    EXPECT_TRUE(panel.cardHotspot->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
}

TEST(PanelComponent, PicturesHaveTheirSizesAndAreShared)
{
    using vek::panelart::Picture;
    struct Case
    {
        Picture picture;
        int w, h;
    };
    // The pictures have four times the panel's resolution: 4096 x 368 for 1024 x 92, 136 x 56 for
    // a key of 34 x 14. The strips stack their frames vertically: 12928 / 128 gives 101 knob
    // frames, one per step from 0 to 100, and 352 / 32 gives 11 LED frames of 40 x 32.
    const Case cases[] = {
        {Picture::background, 4096, 368},    {Picture::cursorKeyNormal, 136, 56},   {Picture::cursorKeyOver, 136, 56},
        {Picture::cursorKeyDown, 136, 56},   {Picture::functionKeyNormal, 136, 56}, {Picture::functionKeyOver, 136, 56},
        {Picture::functionKeyDown, 136, 56}, {Picture::settingsNormal, 128, 128},   {Picture::settingsOver, 128, 128},
        {Picture::settingsDown, 128, 128},   {Picture::closeNormal, 128, 128},      {Picture::closeOver, 128, 128},
        {Picture::closeDown, 128, 128},      {Picture::knobStrip, 128, 12928},      {Picture::ledStrip, 40, 352},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.picture));
        const auto image = vek::panelart::get(c.picture);
        EXPECT_EQ(image.getWidth(), c.w);
        EXPECT_EQ(image.getHeight(), c.h);
        EXPECT_TRUE(image.hasAlphaChannel());
    }
    // Three states of a key differ, and two panels share one copy of each picture.
    EXPECT_NE(vek::panelart::get(Picture::functionKeyNormal).getPixelAt(68, 28),
              vek::panelart::get(Picture::functionKeyDown).getPixelAt(68, 28));
    PanelComponent a, b;
    // Equal pixel data pointers mean that both panels refer to the same image memory, not to equal
    // copies.
    EXPECT_EQ(a.background.getPixelData(), b.background.getPixelData());
    EXPECT_EQ(a.knobLookAndFeel.filmstrip.getPixelData(), b.knobLookAndFeel.filmstrip.getPixelData());
}

TEST(PanelComponent, KnobReportsGainOnlyWhenMovedWithNotification)
{
    PanelComponent panel;
    Recorder rec;
    rec.attach(panel);
    panel.gainKnob->setValue(37.0, juce::dontSendNotification);
    EXPECT_TRUE(rec.gains.empty()) << "the editor's timer sets the knob silently";
    // Each value differs from the one before it, starting from the silent 37, because a slider
    // notifies only when its value changes. That is why exactly five reports are expected.
    for (double v : {50.0, 0.0, 1.0, 99.0, 100.0})
    {
        panel.gainKnob->setValue(v, juce::sendNotificationSync);
        ASSERT_FALSE(rec.gains.empty());
        // The expected gain is computed in float with the same factor, because the comparison is
        // exact.
        EXPECT_EQ(rec.gains.back(), static_cast<float>(v) * 0.01f) << v;
    }
    EXPECT_EQ(rec.gains.size(), 5u);
    EXPECT_EQ(rec.gains.front(), 0.5f);
    panel.gainKnob->setValue(37.4, juce::sendNotificationSync); // snaps to the step of 1
    EXPECT_EQ(rec.gains.back(), 0.37f);

    // Empty hooks are never called: changes with no hook set do nothing.
    PanelComponent quiet;
    // The knob starts at 100, so 10 is a real change and the notification does reach the panel's
    // handler.
    quiet.gainKnob->setValue(10.0, juce::sendNotificationSync);
    quiet.buttonStateChanged(quiet.keyButtons[0].get());
}

TEST(PanelComponent, FilmstripFramePicksNearestFrameHalvesToEven)
{
    struct Case
    {
        int frames;
        float pos;
        int frame;
    };
    const float nan = std::nanf("");
    // The position is scaled by frames - 1 and rounded, with ties going to the even frame: 0.005 *
    // 100 is 0.5 and gives 0, 0.015 * 100 is 1.5 and gives 2, and 0.25 * 2 is 0.5 and gives 0.
    // Positions outside 0 to 1 are held at the first or last frame, and NaN gives frame 0, so the
    // result is always a frame that exists.
    const Case cases[] = {
        {101, 0.0f, 0}, {101, 0.37f, 37}, {101, 1.0f, 100}, {101, 0.005f, 0}, {101, 0.015f, 2}, {3, 0.25f, 0},
        {3, 0.75f, 2},  {3, 0.5f, 1},     {11, -0.5f, 0},   {11, 7.0f, 10},   {11, nan, 0},
    };
    for (const auto& c : cases)
    {
        Lnf lnf;
        lnf.numFrames = c.frames;
        EXPECT_EQ(lnf.frameFor(c.pos), c.frame) << c.frames << " frames at " << c.pos;
    }
}

TEST(PanelComponent, KnobDrawsItsValuesFrameOfTheStrip)
{
    for (bool vertical : {true, false})
    {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        Lnf lnf;
        lnf.filmstrip = makeStrip(101, vertical);
        lnf.numFrames = 101;
        lnf.isVertical = vertical;
        for (int value : {0, 37, 100})
        {
            // Each frame is one solid colour, so the centre pixel is not affected by scaling the 4
            // x 4 frame up to 48 x 48. Value 37 must read 2 * 37 + 20 = 94.
            const auto px = drawKnob(lnf, value).getPixelAt(24, 24);
            EXPECT_EQ(vertical ? px.getRed() : px.getGreen(), 2 * value + 20) << value;
        }
    }

    // Inside the panel: the knob at 37 draws frame 37.
    PanelComponent panel;
    // Only the picture is replaced. The frame count and direction stay as the panel set them, so
    // the substitute must also be vertical with 101 frames.
    panel.knobLookAndFeel.filmstrip = makeStrip(101, true);
    panel.gainKnob->setValue(37.0, juce::dontSendNotification);
    const auto snap = zktest::snap(*panel.gainKnob);
    EXPECT_EQ(snap.getPixelAt(16, 16).getRed(), 2 * 37 + 20);
}

TEST(PanelComponent, KnobWithoutUsableStripFallsBackToDefaultDrawing)
{
    const juce::Colour blue(0xff0000ff);
    juce::Image oneFrame(juce::Image::ARGB, 4, 4, true);
    oneFrame.clear(oneFrame.getBounds(), blue);
    struct Case
    {
        const char* what;
        juce::Image strip;
        int frames;
    };
    // Two reasons for the fallback: a strip with a single frame cannot show a position, and a null
    // image has nothing to show even though 101 frames are claimed.
    const Case cases[] = {{"one frame", oneFrame, 1}, {"no picture", juce::Image(), 101}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Lnf lnf;
        lnf.filmstrip = c.strip;
        lnf.numFrames = c.frames;
        const auto out = drawKnob(lnf, 50);
        // Two flags are needed: any pixel that is not black proves that something was drawn, while
        // a pure blue one would mean that the strip was used after all.
        bool drewSomething = false, drewStrip = false;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
            {
                const auto px = out.getPixelAt(x, y);
                drewSomething |= px != juce::Colours::black;
                drewStrip |= px == blue;
            }
        EXPECT_TRUE(drewSomething) << "LookAndFeel_V4 drew its rotary";
        EXPECT_FALSE(drewStrip);
    }
    // A strip too short for its frame count draws nothing.
    Lnf shortStrip;
    shortStrip.filmstrip = oneFrame;
    shortStrip.numFrames = 101;
    // Four rows shared by 101 frames leave less than one row per frame. Unlike the cases above,
    // this does not fall back to the default rotary, so the centre stays black.
    const auto out = drawKnob(shortStrip, 50);
    EXPECT_EQ(out.getPixelAt(24, 24), juce::Colours::black);
}

TEST(PanelComponent, SettersFromOutsideShowOnThePanel)
{
    PanelComponent panel;
    // Below the picture the panel stays black (the editor gives it 96 rows).
    panel.setSize(1024, 96);
    // Taken before anything is set, as the reference for the LED and LCD comparisons below.
    auto before = zktest::snap(panel);
    for (int x = 0; x < 1024; x += 7)
        for (int y = 92; y < 96; ++y)
            ASSERT_EQ(before.getPixelAt(x, y), juce::Colours::black) << x << "," << y;

    // Mode LEDs: dark at level 0, lit red at level 1; only the one set changes.
    const auto ledCentre = [&](const juce::Image& img, int i) { return img.getPixelAt(565 + 34 * i, 46); };
    panel.modeLeds[2]->setLevel(1.0f);
    auto after = zktest::snap(panel);
    // Level 1 selects frame 10, the last of the strip's 11 frames.
    EXPECT_EQ(panel.modeLeds[2]->currentFrame(), 10);
    EXPECT_GT(ledCentre(after, 2).getRed(), ledCentre(before, 2).getRed() + 100);
    EXPECT_EQ(ledCentre(after, 0), ledCentre(before, 0));

    // LCD: a character written lights dots in the LCD's lit colour; cell 0 of row 0 lies near
    // (239, 30) in the panel.
    const auto litDots = [](const juce::Image& img) {
        int n = 0;
        for (int y = 27; y < 45; ++y)
            for (int x = 236; x < 246; ++x)
                n += img.getPixelAt(x, y).getGreen() > 0x70 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(litDots(before), 0);
    panel.lcd->setCharacter(0, 0, 'A');
    EXPECT_EQ(panel.lcd->getCharacter(0, 0), 'A');
    EXPECT_GT(litDots(zktest::snap(panel)), 4);
    // Switching the display off must hide the dots although the character was written before and
    // has not been erased.
    panel.lcd->setDisplayOn(false);
    EXPECT_EQ(litDots(zktest::snap(panel)), 0);

    panel.cpuLabel->setText("12.3% CPU", juce::dontSendNotification);
    EXPECT_EQ(panel.cpuLabel->getText(), "12.3% CPU");
}

TEST(PanelComponent, SnapshotOfTheWholePanel)
{
    PanelComponent panel;
    panel.lcd->setDisplayOn(true);
    // Both rows are exactly 16 characters long, padded with spaces, because the loop below reads
    // 16 from each.
    const char* rows[2] = {"Nuv   Sound  001", "Grand Piano     "};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 16; ++c)
            panel.lcd->setCharacter(c, r, rows[r][c]);
    panel.lcd->setCursor(0, 1, zkjuce::ZkCharacterLcd::underline, zkjuce::ZkCharacterLcd::none, 1000);
    panel.modeLeds[0]->setLevel(1.0f);
    panel.gainKnob->setValue(72.0, juce::dontSendNotification);
    panel.cpuLabel->setText("3.4% CPU", juce::dontSendNotification);
    // Rendering at scale 2 turns the panel's 1024 units of width into the 2048 pixels checked at
    // the end. The picture is saved but not compared with a reference, so a change in its looks
    // does not fail this test.
    const auto image = zktest::snap(panel, 2.0f);
    const auto file = zktest::saveArtifact(image, "panel.png");
    EXPECT_TRUE(file.existsAsFile()) << file.getFullPathName();
    EXPECT_EQ(image.getWidth(), 2048);
}

/*
 * Tests an LED that shows one frame of a vertical image strip, chosen by its level. The strips
 * have a different solid red in each frame, so one pixel of a snapshot tells which frame was
 * drawn, and this is checked against the frame the LED reports.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ZkGuiSupport.h"
#include "zkjuce/ZkLed.h"

using zkjuce::ZkLed;

namespace {
// A strip of `frames` solid 4 x 4 frames; frame k has red value 20 k + 10.
juce::Image makeStrip(int frames, int frameHeight = 4)
{
    juce::Image strip(juce::Image::ARGB, 4, frames * frameHeight, true);
    juce::Graphics g(strip);
    for (int k = 0; k < frames; ++k)
    {
        // The red value has to fit in eight bits, which limits a strip to 13 frames: frame 12 has
        // 250.
        g.setColour(juce::Colour(static_cast<juce::uint8>(20 * k + 10), 0, 0));
        g.fillRect(0, k * frameHeight, 4, frameHeight);
    }
    return strip;
}

// A transparent pixel means that nothing was drawn and gives -1. Otherwise a red of 110 gives (110
// - 10) / 20 = frame 5.
int shownFrame(ZkLed& led)
{
    const auto px = led.createComponentSnapshot(led.getLocalBounds()).getPixelAt(2, 2);
    if (px.getAlpha() == 0)
        return -1;
    return (px.getRed() - 10) / 20;
}
} // namespace

TEST(ZkLed, LevelPicksTheFrameClampedToTheStrip)
{
    struct Case
    {
        float level;
        int frame;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The frame is the level times 11, rounded down and held within 0 to 10: 0.0909 gives 0.9999
    // and frame 0, 0.0910 gives 1.001 and frame 1. NaN counts as off.
    const Case cases[] = {
        {0.0f, 0},   {0.5f, 5},  {1.0f, 10}, {0.0909f, 0}, {0.0910f, 1},
        {0.99f, 10}, {-0.5f, 0}, {nan, 0},   {1e30f, 10},  {std::numeric_limits<float>::infinity(), 10},
    };
    ZkLed led(makeStrip(11), 11);
    led.setSize(4, 4);
    EXPECT_EQ(shownFrame(led), 0) << "a new LED is off";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        led.setLevel(c.level);
        EXPECT_EQ(led.currentFrame(), c.frame);
        EXPECT_EQ(shownFrame(led), c.frame);
    }
}

TEST(ZkLed, StripWithoutUsableFramesDrawsNothing)
{
    struct Case
    {
        const char* name;
        juce::Image strip;
        int frames;
    };
    // In the third case 4 pixels of height shared by 11 frames leave less than one pixel each.
    const Case cases[] = {
        {"no frames", makeStrip(3), 0},
        {"negative frame count", makeStrip(3), -2},
        {"strip lower than its frame count", makeStrip(1, 4), 11},
        {"no image", juce::Image(), 11},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZkLed led(c.strip, c.frames);
        led.setSize(4, 4);
        led.setLevel(1.0f);
        EXPECT_EQ(led.currentFrame(), -1);
        EXPECT_EQ(shownFrame(led), -1);
    }
}

TEST(ZkLed, SetLevelRepaintsOnlyOnChange)
{
    if (!zktest::haveDisplay())
        GTEST_SKIP() << "no display";
    struct CountingLed : ZkLed
    {
        using ZkLed::ZkLed;
        void paint(juce::Graphics& g) override
        {
            ++paints;
            ZkLed::paint(g);
        }
        int paints = 0;
    };
    CountingLed led(makeStrip(11), 11);
    led.setSize(10, 8);
    zktest::OnDesktop shown(led);
    zktest::settlePaints(led.paints);
    led.paints = 0;
    led.setLevel(1.0f);
    EXPECT_TRUE(zktest::pumpUntil([&] { return led.paints > 0; }, 2000));
    const int requests = led.getRepaintRequests();
    led.setLevel(1.0f);
    EXPECT_EQ(led.getRepaintRequests(), requests);

    led.paints = 0;
    // NaN is unequal even to itself, so comparing levels alone would see a change on each call.
    led.setLevel(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(zktest::pumpUntil([&] { return led.paints > 0; }, 2000));
    const int nanRequests = led.getRepaintRequests();
    led.setLevel(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(led.getRepaintRequests(), nanRequests) << "a NaN level again is no change";
}

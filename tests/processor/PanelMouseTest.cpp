// The panel under real pointer input (XTest): keys, the settings button, the card slot and the
// knob, each reached at its design position in a desktop window.

#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "XInput.h"
#include "ZkGuiSupport.h"
#include "editor/PanelComponent.h"

namespace {
using Event = std::pair<int, bool>;

class PanelMouse : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!zktest::haveDisplay())
            GTEST_SKIP() << "no display";
        if (!zktest::xinput::available())
            GTEST_SKIP() << "no XTest";
        pointer = std::make_unique<zktest::xinput::PointerLock>();
        ASSERT_TRUE(pointer->isHeld());
        panel = std::make_unique<PanelComponent>();
        panel->onPanelButton = [this](int code, bool down) { keys.emplace_back(code, down); };
        panel->onGainChanged = [this](float gain) { gains.push_back(gain); };
        panel->onSettingsClicked = [this] { ++settings; };
        panel->onCardClicked = [this] { ++cards; };
        panel->setTopLeftPosition(zktest::xinput::kWindowPlace);
        window = std::make_unique<zktest::OnDesktop>(*panel);
        panel->toFront(false);
        ASSERT_TRUE(zktest::pumpUntil([this] { return panel->isShowing() && panel->getPeer() != nullptr; }, 5000));
        park();
    }

    void TearDown() override
    {
        if (panel != nullptr)
        {
            zktest::xinput::releaseButton();
            park();
        }
        window.reset();
        panel.reset();
        pointer.reset();
    }

    // The pointer off the panel, and the panel seeing it leave.
    void park()
    {
        zktest::xinput::moveTo(zktest::xinput::kParkPlace);
        zktest::pumpUntil([this] { return !panel->isMouseOverOrDragging(true); }, 3000);
        zktest::pump(20);
    }

    void moveTo(juce::Point<int> design)
    {
        zktest::xinput::moveTo(*panel, design + juce::Point<int>(1, 1));
        zktest::pump(10);
        zktest::xinput::moveTo(*panel, design);
    }

    bool waitKeys(size_t n)
    {
        return zktest::pumpUntil([&] { return keys.size() >= n; }, 5000);
    }

    static juce::Point<int> centreOf(size_t key)
    {
        const auto& k = PanelComponent::keyTable[key];
        return {k.x + 17, k.y + 7};
    }

    std::unique_ptr<zktest::xinput::PointerLock> pointer;
    std::unique_ptr<PanelComponent> panel;
    std::unique_ptr<zktest::OnDesktop> window;
    std::vector<Event> keys;
    std::vector<float> gains;
    int settings = 0;
    int cards = 0;
};
} // namespace

TEST_F(PanelMouse, EachKeySendsItsCodeOnPressAndRelease)
{
    for (size_t i = 0; i < PanelComponent::keyTable.size(); ++i)
    {
        const int code = PanelComponent::keyTable[i].code;
        SCOPED_TRACE(testing::Message() << "key " << i << " code " << code);
        auto& button = *panel->keyButtons[i];
        keys.clear();
        moveTo(centreOf(i));
        ASSERT_TRUE(zktest::pumpUntil([&] { return button.getState() == juce::Button::buttonOver; }, 3000));
        EXPECT_TRUE(keys.empty()) << "hovering sends nothing";
        zktest::xinput::pressButton();
        ASSERT_TRUE(waitKeys(1));
        EXPECT_EQ(keys[0], Event(code, true));
        zktest::xinput::releaseButton();
        ASSERT_TRUE(waitKeys(2));
        EXPECT_EQ(keys[1], Event(code, false));
        // Leaving the key after the release sends nothing more.
        park();
        EXPECT_EQ(keys.size(), 2u);
    }
    EXPECT_EQ(settings, 0);
    EXPECT_EQ(cards, 0);
}

TEST_F(PanelMouse, QuickClickSendsOnePressAndOneRelease)
{
    // Press and release reach JUCE together, before the key was ever painted down: JUCE then
    // flashes the key's down state for 100 ms, which must not count as a second press.
    const size_t page = 4; // code 2
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        keys.clear();
        moveTo(centreOf(page));
        ASSERT_TRUE(zktest::pumpUntil([&] { return panel->keyButtons[page]->isOver(); }, 3000));
        zktest::xinput::pressButton();
        zktest::xinput::releaseButton();
        ASSERT_TRUE(waitKeys(2));
        zktest::pump(300); // past the flash
        EXPECT_EQ(keys, (std::vector<Event>{{2, true}, {2, false}}));
    }
}

TEST_F(PanelMouse, DraggingOffAKeyReleasesItAndDraggingBackPressesAgain)
{
    const size_t up = 2; // code 3 at (493, 17)
    ASSERT_EQ(PanelComponent::keyTable[up].code, 3);
    moveTo(centreOf(up));
    ASSERT_TRUE(zktest::pumpUntil([&] { return panel->keyButtons[up]->isOver(); }, 3000));
    zktest::xinput::pressButton();
    ASSERT_TRUE(waitKeys(1));

    // Off the key onto bare panel, the button still held: the release comes now.
    moveTo({510, 45});
    ASSERT_TRUE(waitKeys(2));
    EXPECT_EQ(keys[1], Event(3, false));
    EXPECT_TRUE(juce::ModifierKeys::currentModifiers.isLeftButtonDown());

    // Over another key while dragging: that key neither presses nor releases.
    moveTo(centreOf(5));
    zktest::pump(150);
    EXPECT_EQ(keys.size(), 2u);

    moveTo(centreOf(up));
    ASSERT_TRUE(waitKeys(3));
    EXPECT_EQ(keys[2], Event(3, true));
    zktest::xinput::releaseButton();
    ASSERT_TRUE(waitKeys(4));
    EXPECT_EQ(keys[3], Event(3, false));
    zktest::pump(100);
    EXPECT_EQ(keys.size(), 4u);
}

TEST_F(PanelMouse, SettingsButtonClicksOnceAndSendsNoKey)
{
    moveTo({104, 44});
    ASSERT_TRUE(zktest::pumpUntil([&] { return panel->settingsButton->isOver(); }, 3000));
    zktest::xinput::pressButton();
    ASSERT_TRUE(zktest::pumpUntil([&] { return panel->settingsButton->isDown(); }, 3000));
    EXPECT_EQ(settings, 0) << "a click is press and release";
    zktest::xinput::releaseButton();
    ASSERT_TRUE(zktest::pumpUntil([&] { return settings > 0; }, 5000));
    zktest::pump(100);
    EXPECT_EQ(settings, 1);
    EXPECT_TRUE(keys.empty());
}

TEST_F(PanelMouse, CardSlotReactsOnlyInsideItsHotspot)
{
    struct Case
    {
        juce::Point<int> at;
        int cards;
    };
    // (800, 60) lies just above the hotspot (780, 63, 112, 8).
    const Case cases[] = {{{800, 60}, 0}, {{800, 66}, 1}, {{891, 70}, 1}, {{893, 66}, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        cards = 0;
        moveTo(c.at);
        zktest::pump(50);
        // The press itself carries its position, so the hook has run once JUCE sees the button down.
        zktest::xinput::pressButton();
        ASSERT_TRUE(zktest::pumpUntil([&] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }, 3000));
        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under == panel->cardHotspot.get(), c.cards == 1);
        const bool pointingHand = under->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::PointingHandCursor);
        EXPECT_EQ(pointingHand, c.cards == 1) << "the cursor shown there";
        zktest::xinput::releaseButton();
        ASSERT_TRUE(zktest::pumpUntil([&] { return !juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }, 3000));
        zktest::pump(50);
        EXPECT_EQ(cards, c.cards);
    }
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(settings, 0);
}

TEST_F(PanelMouse, TurningTheKnobReportsItsGainInHundredths)
{
    // Circular drag: pressing on the knob's right side and moving round to straight above its
    // centre turns it to the middle of its range, 50.
    const juce::Point<int> centre(153, 44);
    moveTo(centre + juce::Point<int>(12, 0));
    ASSERT_TRUE(zktest::pumpUntil([&] { return panel->gainKnob->isMouseOver(); }, 3000));
    zktest::xinput::pressButton();
    ASSERT_TRUE(zktest::pumpUntil([&] { return panel->gainKnob->isMouseButtonDown(); }, 3000));
    const juce::Point<int> path[] = {{11, -5}, {8, -9}, {4, -11}, {0, -12}};
    for (auto step : path)
    {
        moveTo(centre + step);
        zktest::pump(40);
    }
    ASSERT_TRUE(zktest::pumpUntil([&] { return panel->gainKnob->getValue() == 50.0; }, 3000))
        << panel->gainKnob->getValue();
    zktest::xinput::releaseButton();
    zktest::pump(50);
    ASSERT_FALSE(gains.empty());
    EXPECT_EQ(gains.back(), 0.5f);
    for (float g : gains)
        EXPECT_EQ(g, static_cast<float>(std::lround(g * 100.0f)) * 0.01f) << "steps of 0.01";
    EXPECT_TRUE(keys.empty());
}

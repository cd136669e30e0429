// The settings overlay: its children, the Voices slider's values and hook, and the overlay laid
// over a panel the way the editor lays it (covering all 96 rows, taking every click).

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "XInput.h"
#include "ZkGuiSupport.h"
#include "editor/PanelComponent.h"
#include "editor/SettingsComponent.h"

TEST(PanelSettings, ChildrenSitAtTheirDesignPlaces)
{
    SettingsComponent s;
    // The bounds are read before anything calls setBounds, so the component must size itself on
    // construction. Its own height is 92 rows; the overlay test below stretches it to 96.
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(0, 0, 1024, 92));
    struct Case
    {
        const char* what;
        juce::Component* child;
        juce::Rectangle<int> bounds;
    };
    // Rectangles are x, y, width, height in the overlay's own coordinates. The close button's
    // 88..119 by 28..59 has its centre near (104, 44), the point clicked in the overlay test.
    const Case cases[] = {
        {"close", s.closeButton.get(), {88, 28, 32, 32}},
        {"device", s.audioDeviceButton.get(), {160, 16, 152, 24}},
        {"slider", s.voicesSlider.get(), {408, 16, 126, 24}},
        {"label", s.voicesLabel.get(), {344, 16, 56, 24}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.child->getParentComponent(), &s);
        EXPECT_TRUE(c.child->isVisible());
        EXPECT_EQ(c.child->getBounds(), c.bounds);
    }
    EXPECT_EQ(s.audioDeviceButton->getButtonText(), "Audio Device Manager");
    EXPECT_TRUE(s.audioDeviceButton->isConnectedOnLeft() && s.audioDeviceButton->isConnectedOnRight()
                && s.audioDeviceButton->isConnectedOnTop() && s.audioDeviceButton->isConnectedOnBottom());
    EXPECT_FALSE(s.audioDeviceButton->isEnabled()) << "no standalone holder in a test host";
    EXPECT_EQ(s.voicesLabel->getText(), "Voices");
    EXPECT_EQ(s.voicesSlider->getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ(s.voicesSlider->getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_TRUE(s.voicesSlider->isTextBoxEditable());

    // A click that reaches the disabled device button anyway does nothing.
    s.buttonClicked(s.audioDeviceButton.get());
}

TEST(PanelSettings, VoicesSliderOffersStepsOfFourAndReportsEachChangeOnce)
{
    SettingsComponent s;
    std::vector<int> reported;
    s.onVoicesChanged = [&](int v) { reported.push_back(v); };

    // Starting from 96 makes the first sweep step a real change: asking for 0 lands on 32.
    s.voicesSlider->setValue(96.0, juce::dontSendNotification);
    EXPECT_TRUE(reported.empty()) << "setting it from the processor calls no hook";

    std::set<double> seen;
    int changes = 0;
    auto sweep = [&](double v) {
        // Changes are counted on the value the slider settles on, not on the one asked for. From
        // 32, asking for 33 leaves it at 32 and no report is due, while 35 takes it to 36 and one
        // is.
        const double before = s.voicesSlider->getValue();
        // Synchronous notification runs the hook inside setValue, so the report is already in the
        // vector when it is checked below.
        s.voicesSlider->setValue(v, juce::sendNotificationSync);
        const double after = s.voicesSlider->getValue();
        seen.insert(after);
        if (after != before)
        {
            ++changes;
            // A failed ASSERT leaves just this lambda, which is enough to keep back() off an empty
            // vector.
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(reported.back(), static_cast<int>(after));
        }
    };
    // The sweep runs past both ends, so values below 32 and above 128 must be clamped. The second
    // loop comes back down to approach each step from above.
    for (double v = 0.0; v <= 150.0; v += 0.5)
        sweep(v);
    for (double v = 150.0; v >= 0.0; v -= 1.0)
        sweep(v);
    std::set<double> expected;
    for (int v = 32; v <= 128; v += 4)
        expected.insert(v);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(expected.size(), 25u);
    // Comparing the last report alone would miss a hook that fires twice; the totals catch it. The
    // first step goes from 96 to 32, then come 24 steps up and 24 down, 49 in all.
    EXPECT_EQ(static_cast<int>(reported.size()), changes);

    // Empty hooks are never called.
    SettingsComponent quiet;
    quiet.voicesSlider->setValue(64.0, juce::sendNotificationSync);
    quiet.buttonClicked(quiet.closeButton.get());
}

TEST(PanelSettings, OverlayCoversThePanelAndTakesItsClicks)
{
    if (!zktest::haveDisplay())
        GTEST_SKIP() << "no display";

    // The editor's arrangement: panel and overlay both over 1024 x 96.
    juce::Component host;
    host.setBounds(juce::Rectangle<int>(1024, 96).withPosition(zktest::xinput::kWindowPlace));
    PanelComponent panel;
    SettingsComponent overlay;
    host.addAndMakeVisible(panel);
    // Added after the panel, the overlay lies in front of it, and addChildComponent keeps it
    // hidden until it is shown below.
    host.addChildComponent(overlay);
    panel.setBounds(0, 0, 1024, 96);
    overlay.setBounds(0, 0, 1024, 96);
    std::vector<std::pair<int, bool>> keys;
    int settingsClicks = 0, cards = 0, closes = 0;
    panel.onPanelButton = [&](int c, bool d) { keys.emplace_back(c, d); };
    panel.onSettingsClicked = [&] { ++settingsClicks; };
    panel.onCardClicked = [&] { ++cards; };
    // Closing hides the overlay instead of deleting it, so the button whose click is still being
    // handled stays alive.
    overlay.onClose = [&] {
        ++closes;
        overlay.setVisible(false);
    };
    overlay.setVisible(true);

    // The picture is taken before the XTest check, so the painting is tested even where no pointer
    // input can be sent.
    const auto shot = zktest::snap(host);
    zktest::saveArtifact(shot, "settings-overlay.png");
    const juce::Colour fill(0xff191919);
    // The points at rows 93 to 95 lie below the overlay's own 92 rows. (510, 24) is inside the
    // slider's bounds and above the panel's Up key, (800, 66) is above the card slot; each must
    // show the plain fill.
    for (auto p : {juce::Point<int>(510, 24), juce::Point<int>(800, 66), juce::Point<int>(5, 94),
                   juce::Point<int>(1020, 95), juce::Point<int>(700, 93), juce::Point<int>(950, 8)})
        EXPECT_EQ(shot.getPixelAt(p.x, p.y), fill) << p.toString();

    if (!zktest::xinput::available())
        GTEST_SKIP() << "no XTest";
    // Declared before the window, the lock is released after the window has gone.
    zktest::xinput::PointerLock pointer;
    ASSERT_TRUE(pointer.isHeld());
    zktest::OnDesktop window(host);
    host.toFront(false);
    ASSERT_TRUE(zktest::pumpUntil([&] { return overlay.isShowing(); }, 5000));
    // Each half of the click waits until JUCE has seen the button change, so press and release
    // arrive as separate states. The waits are not asserted; the counters checked after the clicks
    // show the outcome.
    auto click = [&](juce::Point<int> at) {
        zktest::xinput::moveTo(host, at);
        zktest::pump(50);
        zktest::xinput::pressButton();
        zktest::pumpUntil([] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }, 3000);
        zktest::xinput::releaseButton();
        zktest::pumpUntil([] { return !juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }, 3000);
        zktest::pump(50);
    };
    click({510, 24}); // the Up key beneath
    click({800, 66}); // the card slot beneath
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(cards, 0);

    // The close button lies where the panel's settings button is: it closes, and only it reacts.
    click({104, 44});
    ASSERT_TRUE(zktest::pumpUntil([&] { return closes > 0; }, 5000));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(settingsClicks, 0);
    EXPECT_FALSE(overlay.isVisible());

    // With the overlay gone the panel answers again.
    click({510, 24});
    // One click gives two events, press and release. The Up key starts at (493, 17), so its middle
    // is (493 + 17, 17 + 7) = (510, 24), and its code is 3.
    ASSERT_TRUE(zktest::pumpUntil([&] { return keys.size() >= 2; }, 5000));
    EXPECT_EQ(keys[0], std::make_pair(3, true));
    zktest::xinput::moveTo(zktest::xinput::kParkPlace);
    zktest::pump(50);
}

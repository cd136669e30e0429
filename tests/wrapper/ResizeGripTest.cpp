#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "FakeInstrument.h"
#include "tests/processor/XInput.h"
#include "wrapper/NUVWrapperAudioProcessor.h"
#include "wrapper/NUVWrapperAudioProcessorEditor.h"
#include "wrapper/ResizeGrip.h"
#include "wrapper/WrapperState.h"

using namespace nuvw;
using namespace nuvw::test;

namespace {

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

#define REQUIRE_DISPLAY()                                                                                              \
    if (!haveDisplay())                                                                                                \
    GTEST_SKIP() << "no display"

constexpr float k = NUVWrapperAudioProcessorEditor::aspect;

// A host's window: a plain desktop window holding the editor at an offset, as a host's own
// frame around a plug-in view would.
struct HostWindow
{
    RegisteredFake instrument;
    std::unique_ptr<NUVWrapperAudioProcessor> processor;
    std::unique_ptr<NUVWrapperAudioProcessorEditor> editor;
    juce::Component window;

    // Tests that press no buttons open their windows in the corner other GUI tests use too.
    explicit HostWindow(juce::Point<int> offset = {}, juce::Rectangle<int> place = {0, 0, 2400, 500})
    {
        instrument.failToOpen = true;
        processor = std::make_unique<NUVWrapperAudioProcessor>();
        EXPECT_TRUE(pumpUntil([&] { return processor->getLoadState() != 0; }));
        editor.reset(dynamic_cast<NUVWrapperAudioProcessorEditor*>(processor->createEditorIfNeeded()));
        window.setOpaque(true);
        window.setBounds(place);
        editor->setTopLeftPosition(offset);
        window.addAndMakeVisible(editor.get());
    }
    void show()
    {
        window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        window.setVisible(true);
    }
    ~HostWindow()
    {
        window.removeChildComponent(editor.get());
        processor->editorBeingDeleted(editor.get());
        editor.reset();
        window.removeFromDesktop();
    }
    NUVWrapperResizerGrip* grip() const { return editor->getResizerOverlay().getGrip(); }
};

// The corner square of the editor in the host window's coordinates.
juce::Rectangle<int> cornerOf(const juce::Component& editor)
{
    return {editor.getRight() - 16, editor.getBottom() - 16, 16, 16};
}

// Notes every size it is asked for, then constrains as the editor's own constrainer does.
struct RecordingConstrainer : juce::ComponentBoundsConstrainer
{
    juce::Array<juce::Rectangle<int>> asked;
    RecordingConstrainer()
    {
        setSizeLimits(minEditorWidth, minEditorHeight, maxEditorWidth, maxEditorHeight);
        setFixedAspectRatio(static_cast<double>(k));
        setMinimumOnscreenAmounts(0, 0, 0, 0);
    }
    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                     const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override
    {
        EXPECT_FALSE(top);
        EXPECT_FALSE(left);
        EXPECT_TRUE(bottom);
        EXPECT_TRUE(right);
        asked.add(bounds);
        juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
    }
};

juce::MouseEvent gripEvent(NUVWrapperResizerGrip& grip, juce::Point<float> screen)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto local = grip.getLocalPoint(nullptr, screen);
    return juce::MouseEvent(source, local, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &grip, &grip, juce::Time::getCurrentTime(), local, juce::Time::getCurrentTime(),
                            1, false);
}

} // namespace

// No grip exists until the editor has a native window; then it is a child window of that window,
// on top, and it goes with the editor.
TEST(ResizeGrip, AppearsWithTheNativeWindowAndGoesWithTheEditor)
{
    REQUIRE_DISPLAY();
    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();
    {
        HostWindow host({30, 20});
        host.editor->setSize(1500, 141);
        EXPECT_EQ(host.grip(), nullptr);

        host.show();
        ASSERT_NE(host.grip(), nullptr);
        EXPECT_TRUE(host.grip()->isOnDesktop());
        EXPECT_TRUE(host.grip()->isVisible());
        EXPECT_TRUE(pumpUntil([&] { return host.editor->getResizerOverlay().isGripTopmost(); }));
        // Its window keeps only the figure's half, so the clear half never hides the panel.
        const auto& overlay = host.editor->getResizerOverlay();
        EXPECT_TRUE(overlay.gripShapeContains(15, 15));
        EXPECT_TRUE(overlay.gripShapeContains(14, 2));
        EXPECT_TRUE(overlay.gripShapeContains(2, 14));
        EXPECT_FALSE(overlay.gripShapeContains(0, 0));
        EXPECT_FALSE(overlay.gripShapeContains(5, 5));
        EXPECT_FALSE(overlay.gripShapeContains(12, 1));
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopBefore + 2);

        // Taken out of its window, the editor takes the grip off it as well.
        host.window.removeChildComponent(host.editor.get());
        ASSERT_NE(host.grip(), nullptr);
        EXPECT_FALSE(host.grip()->isOnDesktop());
        host.window.addAndMakeVisible(host.editor.get());
        EXPECT_TRUE(host.grip()->isOnDesktop());
    }
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopBefore);
}

// The grip covers the editor's bottom-right 16 x 16, wherever the editor sits in its window and
// whatever its size, also after a later resize.
TEST(ResizeGrip, FollowsTheEditorsCorner)
{
    REQUIRE_DISPLAY();
    const struct
    {
        juce::Point<int> offset;
        int width, height;
    } cases[] = {{{0, 0}, 1024, 96}, {{30, 20}, 2048, 192}, {{7, 101}, 512, 48}, {{0, 50}, 2000, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        HostWindow host(c.offset);
        host.show();
        host.editor->setSize(c.width, c.height);
        ASSERT_NE(host.grip(), nullptr);
        EXPECT_EQ(host.grip()->getBounds(), cornerOf(*host.editor));
        // Where the X server put it: over the same corner on screen.
        EXPECT_TRUE(pumpUntil([&] {
            return host.editor->getResizerOverlay().gripWindowArea() == cornerOf(*host.editor);
        })) << host.editor->getResizerOverlay().gripWindowArea().toString();

        // The settled editor trims itself; the grip moves with it.
        EXPECT_TRUE(pumpUntil([&] { return !host.editor->isResizePending(); }));
        EXPECT_EQ(host.grip()->getBounds(), cornerOf(*host.editor));
        EXPECT_TRUE(
            pumpUntil([&] { return host.editor->getResizerOverlay().gripWindowArea() == cornerOf(*host.editor); }));
    }
}

// A child window added after the grip covers it until the next update puts the grip back on top.
TEST(ResizeGrip, ComesBackAboveANewerChildWindow)
{
    REQUIRE_DISPLAY();
    HostWindow host;
    host.show();
    auto& overlay = host.editor->getResizerOverlay();
    ASSERT_TRUE(pumpUntil([&] { return overlay.isGripTopmost(); }));

    juce::Component other;
    other.setBounds(0, 0, 1100, 120);
    other.addToDesktop(juce::ComponentPeer::windowIgnoresKeyPresses, host.window.getPeer()->getNativeHandle());
    other.setVisible(true);
    EXPECT_TRUE(pumpUntil([&] { return !overlay.isGripTopmost(); }));

    host.editor->setSize(1100, 103);
    EXPECT_TRUE(pumpUntil([&] { return overlay.isGripTopmost(); }));
    other.removeFromDesktop();
}

// A drag asks for the start size grown by the rounded pointer travel (down enlarges the height),
// never below 1 x 1, with the top-left fixed; the constrainer's ratio and limits decide the size.
TEST(ResizeGrip, DragAsksTheConstrainerFromTheStartBounds)
{
    REQUIRE_DISPLAY();
    const struct
    {
        float dx, dy;
        int askedW, askedH;
    } cases[] = {{100, 10, 1124, 106},    {-5000, -5000, 1, 1}, {0.4f, 0.6f, 1024, 97},
                 {-0.5f, 2.5f, 1023, 99}, {5000, 0, 6024, 96},  {0, 0, 1024, 96}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        HostWindow host({30, 20});
        host.show();
        auto* own = host.editor->getConstrainer();
        RecordingConstrainer recorder;
        host.editor->setConstrainer(&recorder);
        auto& grip = *host.grip();
        const juce::Point<float> start(500.0f, 300.0f);
        grip.mouseDown(gripEvent(grip, start));
        // Intermediate positions do not accumulate: each drag step starts from mouse-down.
        grip.mouseDrag(gripEvent(grip, start + juce::Point<float>(7.0f, 3.0f)));
        grip.mouseDrag(gripEvent(grip, start + juce::Point<float>(c.dx, c.dy)));
        ASSERT_FALSE(recorder.asked.isEmpty());
        EXPECT_EQ(recorder.asked.getLast(), juce::Rectangle<int>(30, 20, c.askedW, c.askedH));

        const auto b = host.editor->getBounds();
        EXPECT_EQ(b.getPosition(), juce::Point<int>(30, 20));
        EXPECT_TRUE(b.getWidth() >= minEditorWidth && b.getWidth() <= maxEditorWidth) << b.toString();
        EXPECT_TRUE(b.getHeight() >= minEditorHeight && b.getHeight() <= maxEditorHeight) << b.toString();
        EXPECT_NEAR(static_cast<double>(b.getWidth()) / k, b.getHeight(), 1.0) << b.toString();
        if (c.askedW == 1)
        {
            EXPECT_EQ(b, juce::Rectangle<int>(30, 20, 512, 48));
        }
        EXPECT_EQ(host.grip()->getBounds(), cornerOf(*host.editor));

        // Without a constrainer the asked bounds apply as they are.
        host.editor->setConstrainer(nullptr);
        host.editor->setSize(1024, 96);
        grip.mouseDown(gripEvent(grip, start));
        grip.mouseDrag(gripEvent(grip, start + juce::Point<float>(c.dx, c.dy)));
        EXPECT_EQ(host.editor->getBounds(), juce::Rectangle<int>(30, 20, c.askedW, c.askedH));
        host.editor->setConstrainer(own);
    }
}

// The figure: the bottom-right half darkened, three white ridges across it, the rest clear.
TEST(ResizeGrip, DrawsTheCornerFigure)
{
    REQUIRE_DISPLAY();
    HostWindow host;
    host.show();
    ASSERT_NE(host.grip(), nullptr);
    const auto shot = host.grip()->createComponentSnapshot(host.grip()->getLocalBounds());
    ASSERT_EQ(shot.getWidth(), 16);
    ASSERT_EQ(shot.getHeight(), 16);
    enum Kind
    {
        clear,
        shade,
        ridge
    };
    const struct
    {
        int x, y;
        Kind kind;
    } cases[] = {{3, 3, clear},   {5, 5, clear},  {12, 1, clear}, {1, 12, clear},  {14, 14, shade}, {10, 14, shade},
                 {14, 10, shade}, {4, 12, ridge}, {8, 8, ridge},  {12, 12, ridge}, {11, 11, shade}, {12, 4, ridge}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const auto px = shot.getPixelAt(c.x, c.y);
        switch (c.kind)
        {
        case clear: EXPECT_EQ(px.getAlpha(), 0); break;
        case shade:
            EXPECT_NEAR(px.getAlpha(), 102, 3);
            EXPECT_LT(px.getBrightness(), 0.05f);
            break;
        case ridge:
            EXPECT_GT(px.getAlpha(), 200);
            EXPECT_GT(px.getBrightness(), 0.8f);
            break;
        }
    }
}

// A real press in the grip of a window that is not the active one starts the drag at once: the
// editor grows by the constrained amount and no window moves.
TEST(ResizeGrip, RealDragInAnInactiveWindowResizes)
{
    REQUIRE_DISPLAY();
    if (!zktest::xinput::available())
        GTEST_SKIP() << "no XTest";
    zktest::xinput::PointerLock lock;
    ASSERT_TRUE(lock.isHeld());

    HostWindow host({30, 20}, juce::Rectangle<int>(1300, 200).withPosition(zktest::xinput::kWindowPlace));
    host.show();
    ASSERT_TRUE(pumpUntil([&] { return !host.editor->isResizePending(); }));
    ASSERT_EQ(host.editor->getBounds(), juce::Rectangle<int>(30, 20, 1024, 96));

    // Another window takes the focus.
    juce::Component focusOwner;
    focusOwner.setWantsKeyboardFocus(true);
    focusOwner.setBounds(zktest::xinput::kWindowPlace.x, zktest::xinput::kWindowPlace.y + 250, 200, 100);
    focusOwner.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    focusOwner.setVisible(true);
    focusOwner.toFront(true);
    pumpUntil([&] { return focusOwner.hasKeyboardFocus(true); }, 1000);

    const auto windowPos = host.window.getScreenPosition();
    ASSERT_TRUE(pumpUntil([&] { return host.editor->getResizerOverlay().gripWindowArea() == cornerOf(*host.editor); }));
    // Aimed through the editor: JUCE may report a child window's screen place from a stale
    // parent position, while the X server has it where the window really is.
    const auto from = host.editor->localPointToGlobal(juce::Point<int>(1024 - 8, 96 - 8));
    zktest::xinput::moveTo(from);
    pump(30);
    zktest::xinput::pressButton();
    for (int step = 1; step <= 10; ++step)
    {
        zktest::xinput::moveTo(from + juce::Point<int>(10 * step, step));
        pump(20);
    }
    EXPECT_TRUE(pumpUntil([&] { return host.editor->getWidth() > 1024; }));
    zktest::xinput::releaseButton();
    zktest::xinput::moveTo(zktest::xinput::kParkPlace);
    pump(30);

    // 1124 x 106 asked; the ratio and limits decide.
    juce::Rectangle<int> expected(30, 20, 1124, 106);
    RecordingConstrainer().checkBounds(expected, {30, 20, 1024, 96}, {}, false, false, true, true);
    EXPECT_EQ(host.editor->getBounds(), expected);
    EXPECT_EQ(host.window.getScreenPosition(), windowPos);
    focusOwner.removeFromDesktop();
}

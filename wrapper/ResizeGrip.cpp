#include "wrapper/ResizeGrip.h"

#include <algorithm>
#include <cmath>

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#endif

namespace {

// Nearest integer, halves away from zero, kept inside int's range.
int roundAway(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<int>(std::lround(std::clamp(v, -1.0e9, 1.0e9)));
}

#if JUCE_LINUX || JUCE_BSD
// Errors on our own connection (a window that the host or JUCE has just destroyed, or one not
// yet known to the server) must never reach Xlib's default handler, which ends the process. Our
// requests are made and synced inside this scope, so their errors arrive while it is installed.
class ScopedErrorTrap
{
public:
    explicit ScopedErrorTrap(::Display* display) : d(display)
    {
        failed() = false;
        previous = XSetErrorHandler(&ScopedErrorTrap::note);
    }
    ~ScopedErrorTrap()
    {
        XSync(d, False);
        XSetErrorHandler(previous);
    }
    bool hadError()
    {
        XSync(d, False);
        return failed();
    }

private:
    static bool& failed()
    {
        static bool flag = false;
        return flag;
    }
    static int note(::Display*, XErrorEvent*)
    {
        failed() = true;
        return 0;
    }
    ::Display* d;
    XErrorHandler previous = nullptr;
};

// The last (topmost) child of a window, 0 when it has none or the query fails.
::Window topmostChild(::Display* d, ::Window parent)
{
    ::Window root = 0, parentOut = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, parent, &root, &parentOut, &children, &count) == 0)
        return 0;
    const ::Window last = (children != nullptr && count > 0) ? children[count - 1] : 0;
    if (children != nullptr)
        XFree(children);
    return last;
}

// Without a compositor the clear half of the grip would show as a black square over the panel:
// its window is cut to the figure's half instead.
bool shapeToFigure(::Display* d, ::Window grip)
{
    ScopedErrorTrap trap(d);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, grip, &attributes) == 0 || trap.hadError())
        return false; // not known to the server yet
    const int s = NUVWrapperResizerGrip::size;
    XRectangle rows[NUVWrapperResizerGrip::size];
    for (int y = 0; y < s; ++y)
    {
        // The rows of the triangle below the diagonal from (1, h - 1) to (w - 1, 1), with a pixel
        // to spare for its smoothed edge.
        const int x0 = std::clamp(s - 2 - y, 0, s - 1);
        rows[y] = {static_cast<short>(x0), static_cast<short>(y), static_cast<unsigned short>(s - x0), 1};
    }
    XShapeCombineRectangles(d, grip, ShapeBounding, 0, 0, rows, s, ShapeSet, Unsorted);
    return !trap.hadError();
}
#endif

} // namespace

void NUVWrapperResizerGrip::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());

    // The bottom-right half, darkened.
    juce::Path triangle;
    triangle.startNewSubPath(1.0f, h - 1.0f);
    triangle.lineTo(w - 1.0f, h - 1.0f);
    triangle.lineTo(w - 1.0f, 1.0f);
    triangle.closeSubPath();
    g.setColour(juce::Colours::black.withAlpha(0.4f));
    g.fillPath(triangle);

    // Three diagonal ridges, longer towards the top-left.
    juce::Path ridges;
    for (int i = 1; i <= 3; ++i)
    {
        const float d = w * static_cast<float>(i) * 0.25f;
        ridges.startNewSubPath(w - d, h - 3.0f);
        ridges.lineTo(w - 3.0f, h - d);
    }
    g.setColour(juce::Colours::white.withAlpha(0.9f));
    g.strokePath(ridges, juce::PathStrokeType(1.5f));
}

void NUVWrapperResizerGrip::mouseDown(const juce::MouseEvent& e)
{
    // Screen positions stay valid while the grip itself moves with the corner; kept unrounded
    // so that the travel is rounded once.
    dragStart = localPointToGlobal(e.position);
    if (overlay != nullptr)
        overlay->dragStartBounds = overlay->editor.getBounds();
}

void NUVWrapperResizerGrip::mouseDrag(const juce::MouseEvent& e)
{
    if (overlay == nullptr)
        return;
    const auto p = localPointToGlobal(e.position);
    overlay->dragTo(static_cast<double>(p.x) - dragStart.x, static_cast<double>(p.y) - dragStart.y);
}

juce::Rectangle<int> ResizerOverlay::draggedBounds(juce::Rectangle<int> start, double dx, double dy)
{
    // Summed in 64 bits: a wild pointer position must not overflow.
    const auto grow = [](int from, double delta) {
        const long long v = static_cast<long long>(from) + roundAway(delta);
        return static_cast<int>(std::clamp(v, 1LL, 1000000000LL));
    };
    return {start.getX(), start.getY(), grow(start.getWidth(), dx), grow(start.getHeight(), dy)};
}

void ResizerOverlay::dragTo(double dx, double dy)
{
    const auto r = draggedBounds(dragStartBounds, dx, dy);
    if (auto* c = editor.getConstrainer())
        c->setBoundsForComponent(&editor, r, false, false, true, true);
    else
        editor.setBounds(r);
}

ResizerOverlay::~ResizerOverlay()
{
    detach();
    view.reset();
#if JUCE_LINUX || JUCE_BSD
    if (display != nullptr)
        XCloseDisplay(static_cast<::Display*>(display));
#endif
}

void ResizerOverlay::detach()
{
    if (view == nullptr)
        return;
    view->overlay = nullptr;
    if (view->isOnDesktop())
        view->removeFromDesktop();
    parentHandle = nullptr;
}

void ResizerOverlay::update()
{
    auto* peer = editor.getPeer();
    if (peer == nullptr)
    {
        // A grip left on a window that is going away would be orphaned with it.
        if (view != nullptr && view->isOnDesktop())
            view->removeFromDesktop();
        parentHandle = nullptr;
        return;
    }
    void* handle = peer->getNativeHandle();
    if (handle == nullptr)
        return;

    if (view == nullptr)
        view = std::make_unique<NUVWrapperResizerGrip>(this);
    view->overlay = this;
    if (parentHandle != handle || !view->isOnDesktop())
    {
        if (view->isOnDesktop())
            view->removeFromDesktop();
        view->setOpaque(false);
        view->addToDesktop(juce::ComponentPeer::windowIgnoresKeyPresses, handle);
        view->setVisible(true);
        parentHandle = handle;
        shaped = false;
    }

    // In the coordinates of the editor's window, which put (0, 0) at its content's top-left.
    const auto origin = peer->getComponent().getLocalPoint(&editor, juce::Point<int>());
    const int s = NUVWrapperResizerGrip::size;
    view->setBounds(origin.x + editor.getWidth() - s, origin.y + editor.getHeight() - s, s, s);

#if JUCE_LINUX || JUCE_BSD
    // Another child window (the hosted editor's, or the host's) may have been stacked above.
    // One attempt only: a failing connection is not retried at every resize.
    if (display == nullptr && !displayTried)
    {
        displayTried = true;
        display = XOpenDisplay(nullptr);
    }
    auto* gripPeer = view->getPeer();
    if (display != nullptr && gripPeer != nullptr)
    {
        auto* d = static_cast<::Display*>(display);
        const auto grip = reinterpret_cast<::Window>(gripPeer->getNativeHandle());
        ScopedErrorTrap trap(d);
        if (topmostChild(d, reinterpret_cast<::Window>(handle)) != grip)
            XRaiseWindow(d, grip);
        if (!shaped)
            shaped = shapeToFigure(d, grip);
        XFlush(d);
    }
#endif
}

bool ResizerOverlay::isGripTopmost() const
{
#if JUCE_LINUX || JUCE_BSD
    if (display == nullptr || view == nullptr || view->getPeer() == nullptr || parentHandle == nullptr)
        return false;
    auto* d = static_cast<::Display*>(display);
    ScopedErrorTrap trap(d);
    return topmostChild(d, reinterpret_cast<::Window>(parentHandle))
           == reinterpret_cast<::Window>(view->getPeer()->getNativeHandle());
#else
    return false;
#endif
}

bool ResizerOverlay::gripShapeContains(int x, int y) const
{
#if JUCE_LINUX || JUCE_BSD
    if (display == nullptr || view == nullptr || view->getPeer() == nullptr)
        return false;
    auto* d = static_cast<::Display*>(display);
    ScopedErrorTrap trap(d);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, reinterpret_cast<::Window>(view->getPeer()->getNativeHandle()),
                                            ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; rects != nullptr && i < count; ++i)
        inside = inside
                 || (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y
                     && y < rects[i].y + rects[i].height);
    if (rects != nullptr)
        XFree(rects);
    return inside;
#else
    juce::ignoreUnused(x, y);
    return true;
#endif
}

juce::Rectangle<int> ResizerOverlay::gripWindowArea() const
{
#if JUCE_LINUX || JUCE_BSD
    if (display == nullptr || view == nullptr || view->getPeer() == nullptr)
        return {};
    auto* d = static_cast<::Display*>(display);
    ScopedErrorTrap trap(d);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (XGetGeometry(d, reinterpret_cast<::Window>(view->getPeer()->getNativeHandle()), &root, &x, &y, &w, &h, &border,
                     &depth)
            == 0
        || trap.hadError())
        return {};
    return {x, y, static_cast<int>(w), static_cast<int>(h)};
#else
    return {};
#endif
}

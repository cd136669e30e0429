#include "Vst3TestSupport.h"

// After gtest and JUCE: Xlib's macros (None, Bool, Status) would clash with their names.
#include <X11/Xlib.h>

namespace nuvw::vst3test {

namespace {

void collect(::Display* d, ::Window parent, int x0, int y0, int depth, std::vector<NativeWindow>& out)
{
    ::Window root = 0, parentOut = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, parent, &root, &parentOut, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) == 0)
            continue;
        out.push_back({children[i], x0 + a.x, y0 + a.y, a.width, a.height, depth});
        collect(d, children[i], x0 + a.x, y0 + a.y, depth + 1, out);
    }
    if (children != nullptr)
        XFree(children);
}

// A window may go while it is walked (another client owns it): its error must not end the test.
int ignoreError(::Display*, XErrorEvent*) { return 0; }

} // namespace

std::vector<NativeWindow> nativeWindowsBelow(void* window)
{
    std::vector<NativeWindow> out;
    ::Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return out;
    const auto previous = XSetErrorHandler(ignoreError);
    XSync(d, False);
    collect(d, static_cast<::Window>(reinterpret_cast<std::uintptr_t>(window)), 0, 0, 1, out);
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return out;
}

} // namespace nuvw::vst3test

/* The few window operations the application's window test needs, as a user's desktop does them:
 *   xwindow find NAME SECONDS   prints the id of the mapped top-level window named NAME
 *   xwindow place ID            prints "x y width height left right top bottom screenWidth screenHeight":
 *                               the window's inside in screen pixels, the window manager's frame
 *                               around it (0 without one) and the screen's size
 *   xwindow resize ID W H       asks for a new inside size, as a drag on the frame does
 *   xwindow close ID            asks the application to close the window (the frame's close button)
 *   xwindow manager SECONDS     waits until a window manager runs on the display
 * Exits 1 when the display or the window cannot be reached, 2 on a usage error. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void waitTenth(void)
{
    const struct timespec tenth = {0, 100000000};
    nanosleep(&tenth, NULL);
}

static int named(Display* d, Window w, const char* name)
{
    /* The bytes of WM_NAME in whatever encoding the window set it (JUCE sets UTF-8). */
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* got = NULL;
    int same = 0;
    if (XGetWindowProperty(d, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count, &after, &got)
            == Success
        && got != NULL)
        same = format == 8 && count == strlen(name) && memcmp(got, name, count) == 0;
    if (got != NULL)
        XFree(got);
    if (!same)
        return 0;
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

/* Top-level windows are children of the root, or one or two levels down inside a window
 * manager's frames. */
static Window search(Display* d, Window under, const char* name, int depth)
{
    Window root, parent, *children = NULL, found = 0;
    unsigned int n = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &n))
        return 0;
    for (unsigned int i = 0; i < n && found == 0; ++i)
        if (named(d, children[i], name))
            found = children[i];
    for (unsigned int i = 0; i < n && found == 0 && depth > 0; ++i)
        found = search(d, children[i], name, depth - 1);
    if (children != NULL)
        XFree(children);
    return found;
}

static long frameExtent(Display* d, Window w, int which)
{
    Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    long value = 0;
    if (extents != None
        && XGetWindowProperty(d, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != NULL && format == 32 && count == 4)
        value = ((long*)data)[which];
    if (data != NULL)
        XFree(data);
    return value;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    Display* d = XOpenDisplay(NULL);
    if (d == NULL)
        return 1;
    const char* command = argv[1];
    if (strcmp(command, "find") == 0 && argc == 4)
    {
        const long tries = atol(argv[3]) * 10;
        for (long i = 0; i <= tries; ++i)
        {
            const Window w = search(d, DefaultRootWindow(d), argv[2], 2);
            if (w != 0)
            {
                printf("%lu\n", (unsigned long)w);
                return 0;
            }
            waitTenth();
        }
        return 1;
    }
    if (strcmp(command, "manager") == 0)
    {
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        const long tries = atol(argv[2]) * 10;
        for (long i = 0; i <= tries; ++i)
        {
            Atom type;
            int format;
            unsigned long count = 0, after = 0;
            unsigned char* data = NULL;
            const int got = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                               &count, &after, &data);
            if (data != NULL)
                XFree(data);
            if (got == Success && count == 1)
                return 0;
            waitTenth();
        }
        return 1;
    }
    const Window w = (Window)strtoul(argv[2], NULL, 0);
    if (strcmp(command, "place") == 0)
    {
        XWindowAttributes a;
        Window child;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &child))
            return 1;
        printf("%d %d %d %d %ld %ld %ld %ld %d %d\n", x, y, a.width, a.height, frameExtent(d, w, 0),
               frameExtent(d, w, 1), frameExtent(d, w, 2), frameExtent(d, w, 3), DisplayWidth(d, DefaultScreen(d)),
               DisplayHeight(d, DefaultScreen(d)));
        return 0;
    }
    if (strcmp(command, "resize") == 0 && argc == 5)
    {
        XResizeWindow(d, w, (unsigned int)atoi(argv[3]), (unsigned int)atoi(argv[4]));
        XSync(d, False);
        return 0;
    }
    if (strcmp(command, "close") == 0)
    {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
        return 0;
    }
    return 2;
}

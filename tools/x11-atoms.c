/* Creates the window-manager atoms that JUCE's X11 windows expect, so that GUI code runs under a
 * bare Xvfb without a window manager. Start Xvfb with -noreset so the atoms survive. */
#include <X11/Xlib.h>
#include <stdio.h>

/* Connects to the X server, interns a fixed list of atom names one at a time, then disconnects.
   The names are the only input and the exit status the only result: 0 once the list has been sent,
   1 if no display could be opened. */
int main(void)
{
    /* Atom names are case-sensitive and matched exactly, so a misspelt entry would create a
       different atom and raise no error. */
    static const char* names[] = {"WM_PROTOCOLS",
                                  "WM_TAKE_FOCUS",
                                  "WM_DELETE_WINDOW",
                                  "_NET_WM_PING",
                                  "WM_CHANGE_STATE",
                                  "WM_STATE",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_FRAME_EXTENTS",
                                  "_NET_WORKAREA",
                                  "_MOTIF_WM_HINTS",
                                  "_NET_WM_ALLOWED_ACTIONS",
                                  "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_WM_ACTION_MOVE",
                                  "_NET_WM_ACTION_RESIZE",
                                  "_NET_WM_ACTION_MINIMIZE",
                                  "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                  "_NET_WM_ACTION_MAXIMIZE_VERT",
                                  "_NET_WM_ACTION_FULLSCREEN",
                                  "_NET_WM_ACTION_CLOSE",
                                  "_NET_WM_ICON",
                                  "_NET_WM_NAME",
                                  "_NET_ACTIVE_WINDOW",
                                  "_NET_WM_STATE_SKIP_TASKBAR",
                                  "_NET_WM_WINDOW_TYPE_DIALOG",
                                  "_NET_WM_WINDOW_TYPE_DND",
                                  "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                                  "_NET_WM_PID",
                                  "_NET_WM_USER_TIME",
                                  "UTF8_STRING",
                                  "XdndAware",
                                  "CLIPBOARD",
                                  "TARGETS"};
    /* NULL selects the display named by the DISPLAY environment variable. */
    Display* d = XOpenDisplay(NULL);
    if (d == NULL)
    {
        fprintf(stderr, "x11-atoms: no display\n");
        return 1;
    }
    /* The count comes from the array itself: 36 pointers divided by the size of one gives 36, so a
       new name needs no other change. False makes the server create a missing atom, where True
       would only look it up; an existing atom is left as it is, so running this twice is harmless. */
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i)
        XInternAtom(d, names[i], False);
    /* Waits until the server has handled every request before the connection closes. */
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

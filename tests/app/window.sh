#!/usr/bin/env bash
# The application's window over several starts, as a user meets it: on a fresh home it opens at
# 1024 x 96, switches to the window manager's title bar and keeps that size; closed and reopened
# three times it comes back at the same size and place; resized to 1536 x 144 it reopens three
# times at 1536 x 144; the window and its frame always lie on the screen; nothing of JACK's
# client library shows in the output when no JACK server runs. Runs twice, each on an X display
# of its own: under a window manager (openbox) and without one.
# Usage: window.sh NUV_BINARY MAKE_DEMO_ROMS X11_ATOMS XWINDOW
set -u

APP="$1"
MAKE_ROMS="$2"
ATOMS="$3"
XWIN="$4"

# A display of our own (with the window-manager atoms JUCE expects), so that the window manager
# and the pointer-free window moves meet no other test.
if [ -z "${VEK_WINDOW_MANAGER:-}" ]; then
    command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }
    command -v openbox >/dev/null || { echo "FAIL: openbox is missing (scripts/setup.sh installs it)"; exit 1; }
    rc=0
    for manager in openbox none; do
        echo "=== window manager: $manager"
        VEK_WINDOW_MANAGER="$manager" "$(dirname "$0")/../support/own-display.sh" "$ATOMS" "$0" "$@" || rc=1
    done
    exit "$rc"
fi

WORK="$(mktemp -d)"
APP_PID=""
WM_PID=""
cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then kill -KILL "$APP_PID"; fi
    if [ -n "$WM_PID" ] && kill -0 "$WM_PID" 2>/dev/null; then kill "$WM_PID"; wait "$WM_PID" 2>/dev/null; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($VEK_WINDOW_MANAGER): $*"
    echo "--- Nuv output"; cat "$WORK/nuv.log" 2>/dev/null
    echo "--- window place saved"; grep -E 'window[XY]' "$XDG_CONFIG_HOME/Nuv.settings" 2>/dev/null
    exit 1
}

export HOME="$WORK/home"
export XDG_CONFIG_HOME="$HOME/.config"
# No JACK server answers under this name.
export JACK_DEFAULT_SERVER="vek-window-$$"
export JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$XDG_CONFIG_HOME/Nuv/roms"
"$MAKE_ROMS" "$XDG_CONFIG_HOME/Nuv/roms" >"$WORK/roms.log" 2>&1 || fail "the demo ROM set was not written"

if [ "$VEK_WINDOW_MANAGER" = openbox ]; then
    openbox >"$WORK/openbox.log" 2>&1 &
    WM_PID=$!
    "$XWIN" manager 10 || fail "openbox did not start"
fi

WINDOW=""
PLACE=""
# Waits until the window named Nuv has held one place and size for a second (the title-bar
# switch recreates the window, and a window manager frames and moves it), then sets WINDOW and
# PLACE ("x y width height left right top bottom screenWidth screenHeight").
settle() {
    local last="" same=0 id place
    for _ in $(seq 1 150); do
        kill -0 "$APP_PID" 2>/dev/null || fail "Nuv ended"
        id="$("$XWIN" find Nuv 0 2>/dev/null)" || id=""
        place=""
        [ -n "$id" ] && place="$("$XWIN" place "$id" 2>/dev/null)"
        if [ -n "$place" ] && [ "$id $place" = "$last" ]; then
            same=$((same + 1))
            if [ "$same" -ge 5 ]; then
                WINDOW="$id"
                PLACE="$place"
                return 0
            fi
        else
            same=0
            last="$id $place"
        fi
        sleep 0.2
    done
    fail "the window never settled (last: $last)"
}

# Checks the settled window's size and (unless "anywhere" follows) that it and its frame lie on
# the screen.
check() {
    local want_w="$1" want_h="$2" round="$3"
    read -r x y w h left right top bottom sw sh <<<"$PLACE"
    echo "$round: inside ${w}x${h} at ($x, $y), frame $left/$right/$top/$bottom"
    [ "$w" = "$want_w" ] && [ "$h" = "$want_h" ] || fail "$round: the window is ${w}x${h}, not ${want_w}x${want_h}"
    [ "${4:-}" = anywhere ] && return 0
    [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le "$sw" ] \
        && [ $((y + h + bottom)) -le "$sh" ] || fail "$round: the window leaves the ${sw}x${sh} screen"
    if [ "$VEK_WINDOW_MANAGER" = openbox ]; then
        [ "$top" -gt 0 ] || fail "$round: no title bar of the window manager"
    fi
}

start() {
    "$APP" >>"$WORK/nuv.log" 2>&1 &
    APP_PID=$!
    settle
}

close() {
    "$XWIN" close "$WINDOW" || fail "could not ask the window to close"
    for _ in $(seq 1 100); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$APP_PID" 2>/dev/null && fail "Nuv did not quit within 20 s of closing its window"
    wait "$APP_PID"
    local rc=$?
    APP_PID=""
    [ "$rc" = 0 ] || fail "Nuv exited with status $rc"
}

# place without the screen size: where the window is and how big
where() { cut -d' ' -f1-4 <<<"$PLACE"; }

start
check 1024 96 "first start"
first="$(where)"
close
for round in 1 2 3; do
    start
    check 1024 96 "reopening $round"
    [ "$(where)" = "$first" ] || fail "reopening $round: the window moved from ($first) to ($(where))"
    if [ "$round" = 3 ]; then
        # Without a window manager nothing keeps the grown window on the screen; the next start
        # must bring it back.
        "$XWIN" resize "$WINDOW" 1536 144 || fail "the window could not be resized"
        settle
        check 1536 144 "resized" anywhere
    fi
    close
done
for round in 1 2 3; do
    start
    check 1536 144 "reopening $round after the resize"
    [ "$round" = 1 ] && resized="$(where)"
    [ "$(where)" = "$resized" ] || fail "reopening $round: the window moved from ($resized) to ($(where))"
    close
done

if grep -qiE 'jack|cannot connect' "$WORK/nuv.log"; then fail "JACK's client library spoke at start"; fi
echo "the window kept its size and place over seven starts ($VEK_WINDOW_MANAGER)"
exit 0

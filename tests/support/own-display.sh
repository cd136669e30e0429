#!/bin/sh
# Runs one GUI test process on an X display of its own: a fresh Xvfb with the window-manager
# atoms JUCE expects. Test processes that ctest runs side by side then never share the pointer,
# the keyboard focus or each other's windows (JUCE queries windows it does not own, and a test
# process has no X error handler, so a foreign window that vanishes at the wrong moment ends it).
# Without Xvfb the command runs on the current display, if any.
# Usage: own-display.sh X11_ATOMS COMMAND [ARGUMENTS...]
atoms="$1"
shift
command -v Xvfb >/dev/null 2>&1 || exec "$@"

numberFile="$(mktemp)"
# Xvfb picks a free display number itself and writes it to descriptor 3. Its output and the
# watcher's must not hold ctest's pipe open.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$numberFile" >/dev/null 2>&1 &
xvfb=$!
# Should this script be killed outright (a ctest time-out), the server goes with it.
(
    while kill -0 $$ 2>/dev/null; do sleep 1; done
    kill "$xvfb" 2>/dev/null
) >/dev/null 2>&1 &
watcher=$!
finish() {
    kill "$watcher" "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -f "$numberFile"
}
trap 'finish; exit 130' INT TERM HUP

tries=0
while [ ! -s "$numberFile" ] && [ "$tries" -lt 200 ] && kill -0 "$xvfb" 2>/dev/null; do
    sleep 0.05
    tries=$((tries + 1))
done
number="$(cat "$numberFile")"
if [ -z "$number" ]; then
    echo "own-display.sh: Xvfb did not start" >&2
    finish
    exit 1
fi
DISPLAY=":$number"
export DISPLAY
unset XAUTHORITY
"$atoms" || {
    finish
    exit 1
}
"$@"
rc=$?
finish
exit "$rc"

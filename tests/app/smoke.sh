#!/usr/bin/env bash
# Starts Nuv on the demo ROM set with JACK's dummy backend under the current X display, beside an
# ALSA default device, checks that it prefers the running JACK server, opens it and plays into
# it, then quits it the way a user's Ctrl-C does and expects a clean exit with the instrument's
# state saved. Exits 77 (skipped) without a display or without jackd.
# Usage: smoke.sh NUV_BINARY MAKE_DEMO_ROMS [X11_ATOMS]
set -u

# A second try after a failure: a start-up on a fully loaded machine can miss the deadline.
if [ -z "${VEK_SMOKE_ATTEMPT:-}" ]; then
    VEK_SMOKE_ATTEMPT=1 "$0" "$@"
    rc=$?
    if [ "$rc" = 1 ]; then
        echo "first attempt failed; trying once more"
        VEK_SMOKE_ATTEMPT=2 "$0" "$@"
        rc=$?
    fi
    exit "$rc"
fi

APP="$1"
MAKE_ROMS="$2"
ATOMS="${3:-}"

if [ -z "${DISPLAY:-}" ]; then echo "no display: skipped"; exit 77; fi
if ! command -v jackd >/dev/null || ! command -v jack_lsp >/dev/null; then echo "no jackd: skipped"; exit 77; fi

WORK="$(mktemp -d)"
APP_PID=""
JACKD_PID=""
cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then kill -KILL "$APP_PID"; fi
    if [ -n "$JACKD_PID" ] && kill -0 "$JACKD_PID" 2>/dev/null; then kill "$JACKD_PID"; wait "$JACKD_PID" 2>/dev/null; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- Nuv output"; cat "$WORK/nuv.log" 2>/dev/null
    echo "--- jackd output"; cat "$WORK/jackd.log" 2>/dev/null
    echo "--- JACK ports"; jack_lsp -c 2>&1
    echo "--- settings"; grep -vE 'filterState' "$XDG_CONFIG_HOME/Nuv.settings" 2>/dev/null
    exit 1
}

# A private home, settings file and JACK server, so that nothing of the user's is touched and
# parallel runs do not meet.
export HOME="$WORK/home"
export XDG_CONFIG_HOME="$HOME/.config"
export JACK_DEFAULT_SERVER="vek-smoke-$$"
export JACK_NO_AUDIO_RESERVATION=1
ROMS="$XDG_CONFIG_HOME/Nuv/roms"
mkdir -p "$ROMS"
# An ALSA default device as a desktop has one: with a JACK server running, JACK must still win.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
"$MAKE_ROMS" "$ROMS" >"$WORK/roms.log" 2>&1 || { cat "$WORK/roms.log"; echo "FAIL: the demo ROM set was not written"; exit 1; }

jackd --no-realtime -d dummy -r 48000 -p 512 >"$WORK/jackd.log" 2>&1 &
JACKD_PID=$!
jack_wait -w -t 10 >/dev/null 2>&1 || fail "the JACK dummy server did not start"
if [ -n "$ATOMS" ]; then "$ATOMS" || true; fi

"$APP" >"$WORK/nuv.log" 2>&1 &
APP_PID=$!

# JUCE connects the output ports to the playback ports once the device runs with the
# processor's callback installed.
connected=0
for _ in $(seq 1 300); do
    kill -0 "$APP_PID" 2>/dev/null || fail "Nuv ended during start-up"
    if jack_lsp -c 2>/dev/null | grep -A2 '^Nuv:out_1$' | grep -q 'system:playback_1'; then connected=1; break; fi
    sleep 0.2
done
[ "$connected" = 1 ] || fail "Nuv's output never reached the playback ports"
jack_lsp -c 2>/dev/null | grep -A2 '^Nuv:out_2$' | grep -q 'system:playback_2' || fail "no right channel"

sleep 2
kill -0 "$APP_PID" 2>/dev/null || fail "Nuv ended while playing"

kill -INT "$APP_PID"
for _ in $(seq 1 100); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$APP_PID" 2>/dev/null && fail "Nuv did not quit within 20 s"
wait "$APP_PID"
rc=$?
APP_PID=""
[ "$rc" = 0 ] || fail "Nuv exited with status $rc"
[ -f "$XDG_CONFIG_HOME/Nuv.settings" ] || fail "no settings file was written at quit"
grep -q 'name="filterState"' "$XDG_CONFIG_HOME/Nuv.settings" || fail "Ctrl-C did not save the instrument's state"
echo "Nuv opened, played through JACK and quit cleanly"
exit 0

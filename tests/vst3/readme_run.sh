#!/usr/bin/env bash
# The README's run command as a new user runs it, on a scratch home: it installs the demo ROM
# set, puts both VST3 bundles into ~/.vst3 (replacing an older copy) and starts Nuv, which keeps
# running until it is quit. Runs on the tree the command builds (build/ of the source tree);
# exits 77 (skipped) elsewhere or without a display.
# Usage: readme_run.sh SOURCE_DIR BUILD_DIR
set -u
SOURCE="$(cd "$1" && pwd)"
BUILD="$(cd "$2" && pwd)"
if [ "$BUILD" != "$SOURCE/build" ]; then echo "skipped: the run command builds $SOURCE/build, not $BUILD"; exit 77; fi
if [ -z "${DISPLAY:-}" ]; then echo "skipped: no display"; exit 77; fi

WORK="$(mktemp -d)"
PID=""
cleanup() {
    if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill -KILL "$PID"; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- output"; cat "$WORK/run.log"; exit 1; }

export HOME="$WORK/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME/.vst3/Nuv.vst3"
echo "an older copy" >"$HOME/.vst3/Nuv.vst3/stale"

cd "$SOURCE"
scripts/run.sh >"$WORK/run.log" 2>&1 &
PID=$!
arch="$(uname -m)-linux"
started=0
for _ in $(seq 1 600); do
    kill -0 "$PID" 2>/dev/null || fail "the run command ended"
    if [ "$(readlink "/proc/$PID/exe")" = "$BUILD/Nuv_artefacts/Release/Standalone/Nuv" ]; then started=1; break; fi
    sleep 0.5
done
[ "$started" = 1 ] || fail "Nuv did not start"
sleep 3
kill -0 "$PID" 2>/dev/null || fail "Nuv ended after starting"

for name in "Nuv" "Nuv (Wrapped)"; do
    cmp -s "$HOME/.vst3/$name.vst3/Contents/$arch/$name.so" "$(find "$BUILD" -path "*/VST3/$name.vst3/Contents/$arch/$name.so" | head -1)" \
        || fail "$name.vst3 is not in ~/.vst3"
done
[ ! -e "$HOME/.vst3/Nuv.vst3/stale" ] || fail "the older Nuv.vst3 was not replaced"
ls "$HOME/.vst3" | grep -qi probe && fail "a test plug-in was installed"
grep -q "$HOME/.vst3" "$WORK/run.log" || fail "the run command did not say where the bundles went"
"$BUILD/vek-make-demo-roms" --check "$HOME/.config/Nuv/roms" || fail "no ROM set in ~/.config/Nuv/roms"

kill -INT "$PID"
for _ in $(seq 1 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.2; done
kill -0 "$PID" 2>/dev/null && fail "Nuv did not quit"
PID=""
echo "the run command installed both bundles into ~/.vst3 and started Nuv"

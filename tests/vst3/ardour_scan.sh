#!/usr/bin/env bash
# A third-party host accepts both bundles: Ardour's VST3 scanner, run as Ardour runs it, on a
# scratch home whose VST3 folder holds both bundles and whose ROM folder holds the demo ROM set.
# Each bundle must scan without error as an instrument with MIDI input and stereo output.
# Exits 77 (skipped) where Ardour's scanner is not installed.
# Usage: ardour_scan.sh INSTRUMENT_BUNDLE WRAPPER_BUNDLE MAKE_DEMO_ROMS
set -u
ARDOUR_LIBS=/usr/lib/ardour7
SCANNER="$ARDOUR_LIBS/ardour-vst3-scanner"
if [ ! -x "$SCANNER" ]; then
    echo "skipped: Ardour's VST3 scanner ($SCANNER, Debian package ardour) is not installed"
    exit 77
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
mkdir -p "$HOME/.vst3" "$HOME/.config/Nuv/roms"
cp -R "$(realpath "$1")" "$(realpath "$2")" "$HOME/.vst3/"
"$3" "$HOME/.config/Nuv/roms" >/dev/null || { echo "FAIL: no demo ROM set"; exit 1; }

status=0
# bundle name | class name | class identifier (JUCE's VST3 scheme for Kzor/VekP and Kzor/VekW)
while IFS='|' read -r bundle name uid; do
    cache="$HOME/.cache/ardour7/vst"
    rm -rf "$cache"
    out="$(cd "$WORK" && LD_LIBRARY_PATH="$ARDOUR_LIBS" timeout 120 "$SCANNER" "$HOME/.vst3/$bundle" 2>&1)"
    rc=$?
    info="$(cat "$cache"/*.v3i 2>/dev/null | grep '<VST3Info ')"
    attr() { printf '%s' "$info" | sed -n "s/.* $1=\"\\([^\"]*\\)\".*/\\1/p"; }
    problem=""
    [ "$rc" = 0 ] || problem="scanner exited with $rc"
    printf '%s\n' "$out" | grep -qi 'error' && problem="the scanner reported an error"
    printf '%s\n' "$out" | grep -qx "\[Info\]: Found Plugin: $name" || problem="${problem:-no 'Found Plugin: $name'}"
    [ -n "$info" ] || problem="${problem:-no plug-in cache written}"
    [ "$(attr name)" = "$name" ] || problem="${problem:-name $(attr name)}"
    [ "$(attr uid)" = "$uid" ] || problem="${problem:-class identifier $(attr uid)}"
    case "|$(attr category)|" in *"|Instrument|"*) ;; *) problem="${problem:-category $(attr category)}" ;; esac
    [ "$(attr n_inputs)" = 0 ] || problem="${problem:-$(attr n_inputs) audio inputs}"
    [ "$(attr n_outputs)" = 2 ] || problem="${problem:-$(attr n_outputs) audio outputs}"
    [ "$(attr n_midi_inputs)" -ge 1 ] 2>/dev/null || problem="${problem:-$(attr n_midi_inputs) MIDI inputs}"
    if [ -n "$problem" ]; then
        echo "FAIL: $bundle: $problem"
        printf '%s\n%s\n' "$out" "$info" | sed 's/^/    /'
        status=1
    else
        echo "ok: $bundle: $name, $(attr category), $(attr n_outputs) outputs, $(attr n_midi_inputs) MIDI input"
    fi
done <<'LIST'
Nuv.vst3|Nuv|ABCDEF019182FAEB4B7A6F7256656B50
Nuv (Wrapped).vst3|Nuv (Wrapped)|ABCDEF019182FAEB4B7A6F7256656B57
LIST
exit $status

#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the application in bin/, exactly the two VST3 bundles
# (the instrument and the wrapper) in lib/vst3/, each module the one that was built, and no
# test-only plug-in anywhere.
# Usage: install.sh BUILD_DIR
set -u
BUILD="$1"
PREFIX="$(mktemp -d)"
trap 'rm -rf "$PREFIX"' EXIT
fail() { echo "FAIL: $*"; find "$PREFIX" | sed "s|^$PREFIX|  |"; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" >"$PREFIX.log" 2>&1 || { cat "$PREFIX.log"; rm -f "$PREFIX.log"; fail "cmake --install failed"; }
rm -f "$PREFIX.log"
[ -x "$PREFIX/bin/Nuv" ] && [ -s "$PREFIX/bin/Nuv" ] || fail "no bin/Nuv"
bundles="$(cd "$PREFIX/lib/vst3" 2>/dev/null && ls -1 | tr '\n' '|')"
[ "$bundles" = "Nuv (Wrapped).vst3|Nuv.vst3|" ] || fail "lib/vst3 holds: $bundles"
arch="$(uname -m)-linux"
for name in "Nuv" "Nuv (Wrapped)"; do
    installed="$PREFIX/lib/vst3/$name.vst3/Contents/$arch/$name.so"
    [ -f "$installed" ] || fail "no module $installed"
    built="$(find "$BUILD" -path "*/VST3/$name.vst3/Contents/$arch/$name.so" | head -1)"
    [ -n "$built" ] || fail "no built module for $name"
    cmp -s "$installed" "$built" || fail "$name.so differs from the built module"
done
if find "$PREFIX" -iname "*probe*" | grep -q .; then fail "a test plug-in was installed"; fi
echo "bin/Nuv, lib/vst3/Nuv.vst3 and lib/vst3/Nuv (Wrapped).vst3 installed"

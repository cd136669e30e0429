#!/usr/bin/env bash
# Installs, builds and runs the whole test suite: the full build under Xvfb (for the GUI tests),
# the JUCE-free libraries again under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz
# targets' corpora and short runs, and the processor's and wrapper's tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
VEK_HOST_TESTS=1 scripts/setup.sh
JOBS="${VEK_JOBS:-$(nproc)}"
# The presets (CMakePresets.json) fail the build on a warning in the project's own code.
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    sh -c "build/x11-atoms && ctest --preset release -j $JOBS"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"
ctest --preset asan -j "$JOBS"

# --- Fuzzing (libFuzzer with ASan + UBSan, clang) -------------------------------------------------
# Every target replays its seed corpus, then fuzzes for VEK_FUZZ_SECONDS (15 s by default);
# scripts/fuzz.sh runs the long campaigns.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
ctest --preset fuzz -j "$JOBS"

# --- ThreadSanitizer over the processor's and the wrapper's tests ---------------------------------
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$JOBS"
# Each of these test programs starts an X display of its own.
ctest --preset tsan -j "$JOBS"

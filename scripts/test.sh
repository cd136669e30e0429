#!/usr/bin/env bash
# Installs, builds and runs the whole test suite: the full build under Xvfb (for the GUI tests),
# then the JUCE-free libraries again under AddressSanitizer and UndefinedBehaviorSanitizer.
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

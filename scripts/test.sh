#!/usr/bin/env bash
# Installs, builds and runs the whole test suite: the full build under Xvfb (for the GUI tests),
# then the JUCE-free libraries again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
VEK_HOST_TESTS=1 scripts/setup.sh
JOBS="$(nproc)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$JOBS"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    sh -c "build/x11-atoms && ctest --test-dir build --output-on-failure -j $JOBS"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEK_WITH_JUCE=OFF -DVEK_SANITIZE=ON \
    -DVEK_BUILD_BENCH=OFF >/dev/null
cmake --build build-san -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-san --output-on-failure -j "$JOBS"

#!/usr/bin/env bash
# Installs, builds and runs the whole test suite: the full build under Xvfb (for the GUI tests),
# then the JUCE-free libraries again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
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

# --- Fuzzing (libFuzzer with ASan + UBSan, clang) -------------------------------------------------
# Every target replays its seed corpus, then fuzzes for VEK_FUZZ_SECONDS (15 s by default);
# scripts/fuzz.sh runs the long campaigns.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$JOBS"
ctest --test-dir build-fuzz --output-on-failure -j "$JOBS"

# --- ThreadSanitizer over the processor's and the wrapper's tests ---------------------------------
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$JOBS"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    sh -c "build/x11-atoms && ctest --preset tsan -j $JOBS"

#!/usr/bin/env bash
# Builds and runs the resampler comparison (ours against libsoxr and libsamplerate) and the
# whole-chain load figure. Installs the two libraries first.
set -euo pipefail
cd "$(dirname "$0")/.."
VEK_SRC_COMPARISON=1 scripts/setup.sh
cmake -S . -B build-compare -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEK_WITH_JUCE=OFF -DVEK_BUILD_BENCH=OFF \
    -DVEK_BUILD_SRC_COMPARISON=ON >/dev/null
cmake --build build-compare --target src_comparison
exec build-compare/src_comparison

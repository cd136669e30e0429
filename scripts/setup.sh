#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libjack-jackd2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libxtst-dev libfreetype-dev libfontconfig1-dev
    libgl1-mesa-dev zlib1g-dev libpng-dev libjpeg-dev fonts-dejavu-core
    xvfb xauth jackd2 openbox
    clang libclang-rt-14-dev llvm
)
if [ "${VEK_SRC_COMPARISON:-0}" = "1" ]; then PACKAGES+=(libsoxr-dev libsamplerate0-dev); fi
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Ardour's VST3 scanner, with which the test suite checks both plug-ins in a third-party host: a
# large package, installed only for the tests (VEK_HOST_TESTS=1). Where it cannot be installed
# the suite still runs, and that test reports itself skipped.
if [ "${VEK_HOST_TESTS:-0}" = "1" ] && ! dpkg-query -W -f='${Status}' ardour 2>/dev/null | grep -q "install ok installed"; then
    export DEBIAN_FRONTEND=noninteractive
    if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends ardour; }; then
        echo "setup: the package ardour could not be installed; the third-party host test will be skipped."
    fi
fi

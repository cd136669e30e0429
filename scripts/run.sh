#!/usr/bin/env bash
# Installs, builds and starts Nuv. When the ROM folder holds no recognised images, the project's
# synthetic demo ROM set is put there first so that the instrument starts.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
# Everything: the application, the plug-in, the tools and helpers it uses here, and the tests.
cmake --build --preset release -j "${VEK_JOBS:-$(nproc)}"
# Where the application looks (JUCE's folder for application data).
ROMS="$HOME/.config/Nuv/roms"
mkdir -p "$ROMS"
if ! build/vek-make-demo-roms --check "$ROMS"; then
    echo "No recognised ROM images in $ROMS: installing the project's synthetic demo ROM set there."
    echo "(Owners of the instrument: replace them with your own four dumps; see README.md.)"
    build/vek-make-demo-roms "$ROMS"
fi
APP=build/Nuv_artefacts/Release/Standalone/Nuv
if [ -z "${DISPLAY:-}" ]; then
    echo "No display: starting Nuv under Xvfb."
    exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" sh -c "build/x11-atoms; exec $APP"
fi
exec "$APP"

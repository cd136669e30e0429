#!/usr/bin/env bash
# Installs, builds and starts Nuv. When the ROM folder holds no recognised images, the project's
# synthetic demo ROM set is put there first so that the instrument starts. The VST3 plug-ins
# (the instrument and the wrapper) are copied into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
# Everything: the application, both plug-ins, the tools and helpers used here, and the tests.
cmake --build --preset release -j "${VEK_JOBS:-$(nproc)}"
# Where Nuv looks: JUCE's user data folder is ~/.config whatever XDG_CONFIG_HOME says.
ROMS="$HOME/.config/Nuv/roms"
mkdir -p "$ROMS"
if ! build/vek-make-demo-roms --check "$ROMS"; then
    echo "No recognised ROM images in $ROMS: installing the project's synthetic demo ROM set there."
    echo "(Owners of the instrument: replace them with your own four dumps; see README.md.)"
    build/vek-make-demo-roms "$ROMS"
fi
# The instrument and the wrapper as VST3 plug-ins, in the folder where plug-in hosts (and the
# wrapper) look for them; a copy from an earlier build is replaced.
VST3="$HOME/.vst3"
mkdir -p "$VST3"
for bundle in build/Nuv_artefacts/Release/VST3/Nuv.vst3 "build/NuvWrapper_artefacts/Release/VST3/Nuv (Wrapped).vst3"; do
    rm -rf "${VST3:?}/$(basename "$bundle")"
    cp -R "$bundle" "$VST3/"
done
echo "Installed the VST3 plug-ins Nuv.vst3 and \"Nuv (Wrapped).vst3\" into $VST3 (older copies replaced)."
APP=build/Nuv_artefacts/Release/Standalone/Nuv
if [ -z "${DISPLAY:-}" ]; then
    echo "No display: starting Nuv under Xvfb."
    exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" sh -c "build/x11-atoms; exec $APP"
fi
exec "$APP"

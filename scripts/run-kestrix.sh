#!/usr/bin/env bash
# Builds Kestrix and starts it: in its window when a display is there,
# headless otherwise. Kestrix keeps Kestrix.INI and Kestrix.LOG in the
# directory it is started from; extra arguments go to kestrix.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" run
build="${BUILD_DIR:-$here/build}"
mode=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    mode=(--headless)
fi
# Only the program it starts, none of the tests.
"$here/scripts/build.sh" kestrix
exec "$build/kestrix/kestrix" "${mode[@]}" "$@"

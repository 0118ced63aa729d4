#!/usr/bin/env bash
# Builds Kestrix and starts it: in its window when a display is there,
# headless otherwise. Kestrix keeps Kestrix.INI and Kestrix.LOG in the
# directory it is started from; extra arguments go to kestrix.
#
#   scripts/run-kestrix.sh [--demo] [KESTRIX OPTIONS...]
#
# --demo starts Kestrix on a demo directory of its own
# (${XDG_CACHE_HOME:-~/.cache}/kestrix/demo) whose one link publishes the
# sample page into a folder there. Started in a directory with no
# Kestrix.INI, the window first offers the demo or a first link; headless,
# this script says how to begin.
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
if [ $# -eq 0 ] && [ ! -e Kestrix.INI ]; then
    if [ ${#mode[@]} -eq 0 ]; then
        mode=(--first-run)
    else
        cat >&2 <<HINT
run-kestrix: there is no Kestrix.INI in $PWD, so Kestrix has nothing to do yet. To begin:
  $0 --demo     publishes the sample page into ${XDG_CACHE_HOME:-~/.cache}/kestrix/demo/www within seconds
  or write Kestrix.INI with a first link: README.md, "Your first link in five minutes"
  (with a display: Setup -> Connection in the window).
HINT
    fi
fi
exec "$build/kestrix/kestrix" "${mode[@]}" "$@"

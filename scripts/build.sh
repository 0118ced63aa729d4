#!/usr/bin/env bash
# Configures and builds both programs into build/ (Ninja, Qt 6).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"

#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, Qt 6): everything, tests
# included, or only the targets named (scripts/build.sh kestrix).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build}"
# BUILD_TYPE (Debug, Release, ...) sets the build type; unset, a new build
# tree is RelWithDebInfo and an existing one keeps its own.
cmake -S "$here" -B "$build" -G Ninja ${BUILD_TYPE:+-DCMAKE_BUILD_TYPE="$BUILD_TYPE"} >/dev/null
echo "build type: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" "${targets[@]}"

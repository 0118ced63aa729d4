#!/usr/bin/env bash
# One command for the whole test suite on a fresh Debian 12 machine:
# installs what is missing, builds, and runs every test with CTest. The
# tests start the real servers they talk to themselves (CTest fixtures).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" test
"$here/scripts/build.sh"
build="${BUILD_DIR:-$here/build}"
cd "$build"
ctest --output-on-failure --timeout 600 -j "${JOBS:-$(nproc)}" "$@"

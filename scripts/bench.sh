#!/usr/bin/env bash
# The benchmark: builds what it needs (optimised, RelWithDebInfo unless the
# build tree says otherwise), starts its own loopback peers and prints one
# table, each figure beside its anchor measured in the same run, whole
# process against whole process. Not a test; takes a few minutes.
# Needs root, as the tests do (raw ICMP, a network namespace, vsftpd).
#
#   scripts/bench.sh            BUILD_DIR (default build/), BENCH_RUNS (7)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build}"
"$here/scripts/install-deps.sh" >/dev/null
"$here/scripts/install-bench-deps.sh"
BUILD_DIR="$build" "$here/scripts/build.sh" >/dev/null
exec /usr/bin/python3 "$here/scripts/bench/bench.py" "$build"

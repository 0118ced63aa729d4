#!/usr/bin/env bash
# Installs what scripts/bench.sh needs beyond the build and test packages
# (scripts/install-deps.sh): fping, the ICMP anchor, and a C compiler for
# the anchor loops. Idempotent: only missing packages are installed.
set -euo pipefail

wanted=(fping gcc libc6-dev)
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-bench-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

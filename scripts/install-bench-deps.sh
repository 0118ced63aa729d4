#!/usr/bin/env bash
# Installs what scripts/bench.sh needs beyond the build and test packages
# (scripts/install-deps.sh): fping, the ICMP anchor, a C compiler for the
# anchor loops, and nginx, the anchor of the exporter's scrapes and the
# HTTPS server of the HTTPS row (installed with its start prevented: the
# bench runs its own instances on loopback). Idempotent: only missing
# packages are installed.
set -euo pipefail

wanted=(fping gcc libc6-dev nginx)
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
# Keep a freshly installed nginx from starting on port 80.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    own_policy=1
fi
cleanup() { if [ "$own_policy" = 1 ]; then $sudo rm -f "$policy"; fi; }
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
# No daemon starts on its standard port during the install; a policy file
# that is already there is left alone, one made here goes again.
made_policy=""
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
    $sudo chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
fi
trap '[ -z "$made_policy" ] || $sudo rm -f /usr/sbin/policy-rc.d' EXIT
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    for p in "${missing[@]}"; do
        [ "$p" = nginx ] && $sudo systemctl disable --now nginx >/dev/null 2>&1 || true
    done
fi

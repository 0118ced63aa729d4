#!/usr/bin/env bash
# Installs the Debian packages that building Kestrix and Hollerix, their
# tests and the real servers the tests talk to need. Idempotent: only
# packages that are missing are installed.
#
# Server packages (vsftpd, dovecot, xinetd, coturn) would start system
# daemons on ports 21, 110, 995 and 3478 when installed; the tests run their
# own instances on loopback high ports or in network namespaces of their
# own, so the system ones are kept from starting.
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config
            qt6-base-dev qt6-multimedia-dev qt6-svg-dev qt6-base-dev-tools)
window_pkgs=(xvfb xauth x11-utils x11-apps imagemagick xdotool trayer)
peer_pkgs=(openssl python3 python3-pyftpdlib python3-openssl vsftpd libpam-pwdfile
           dovecot-pop3d xinetd rdate netcat-openbsd curl
           python3-dbusmock dbus-daemon iproute2 nftables coturn)
fuzz_pkgs=(clang libclang-rt-14-dev)
# Parsers the tests read machine output with (the OpenMetrics parser of
# hollerix --check --format=openmetrics).
parser_pkgs=(python3-prometheus-client)
daemons=(vsftpd dovecot xinetd coturn)

wanted=("${build_pkgs[@]}" "${window_pkgs[@]}" "${peer_pkgs[@]}" "${fuzz_pkgs[@]}" "${parser_pkgs[@]}")
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "install-deps: installing ${missing[*]}"
# Keep freshly installed daemons from starting (policy-rc.d is honoured by
# invoke-rc.d and deb-systemd-invoke).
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
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Daemons installed just now stay off at boot as well.
if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    for d in "${daemons[@]}"; do
        for p in "${missing[@]}"; do
            case "$p" in "$d"|"$d"-*) $sudo systemctl disable --now "$d" >/dev/null 2>&1 || true ;; esac
        done
    done
fi
echo "install-deps: done"

#!/usr/bin/env bash
# Installs the Debian packages Kestrix and Hollerix need, in three sets:
#
#   runtime  what the installed programs need to run (Qt's libraries, the
#            platform and image plugins, a browser opener for the help);
#   build    what building them from source needs (compiler, CMake, the
#            Qt development packages);
#   test     what the tests need on top: the real servers they talk to,
#            Xvfb, the fuzzing toolchain, and the validators the install
#            and package tests run.
#
#   install-deps.sh run    runtime + build (scripts/run-kestrix.sh)
#   install-deps.sh test   all three (scripts/test.sh; the default)
#   install-deps.sh --list SET   prints the set's packages, installs nothing
#
# Idempotent: only packages that are missing are installed.
#
# Server packages (vsftpd, dovecot, xinetd, coturn, prometheus, openssh-server,
# bind9, nginx) would start system daemons on ports 21, 110, 995, 3478, 9090,
# 22, 53 and 80 when installed; the tests run their
# own instances on loopback high ports or in network namespaces of their
# own, so the system ones are kept from starting.
set -euo pipefail

runtime_pkgs=(libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6
              libqt6multimedia6 libqt6svg6 xdg-utils libldns3 libmicrohttpd12 libcrypt1 libssh-4
              libqt6core5compat6 libsecret-1-0)
build_pkgs=(cmake ninja-build g++ pkg-config
            qt6-base-dev qt6-multimedia-dev qt6-svg-dev qt6-5compat-dev qt6-base-dev-tools
            libldns-dev libmicrohttpd-dev libcrypt-dev libssh-dev libsecret-1-dev)
window_pkgs=(xvfb xauth x11-utils x11-apps imagemagick xdotool trayer)
peer_pkgs=(openssl python3 python3-pyftpdlib python3-openssl python3-cryptography vsftpd libpam-pwdfile
           dovecot-pop3d dovecot-imapd xinetd rdate netcat-openbsd curl
           python3-dbusmock dbus-daemon dbus-bin iproute2 procps nftables coturn prometheus
           bind9 bind9-dnsutils bind9-utils openssh-server openssh-client sshpass
           nginx gnome-keyring libsecret-tools)
# clang for the fuzzers; strace for the data-safety kill loop.
fuzz_pkgs=(clang libclang-rt-14-dev strace)
# The install and package tests: the validators, the .deb tools, systemd's
# unit checker, and debootstrap for the clean Debian 12 the package is
# installed on.
package_pkgs=(desktop-file-utils appstream man-db lintian dpkg-dev file systemd util-linux debootstrap)
# Parsers the tests read machine output with (the OpenMetrics parser of
# hollerix --check --format=openmetrics).
parser_pkgs=(python3-prometheus-client)
daemons=(vsftpd dovecot xinetd coturn prometheus bind9 nginx)

list_only=0
if [ "${1:-}" = "--list" ]; then list_only=1; shift; fi
set_name="${1:-test}"
case "$set_name" in
    run)  wanted=("${runtime_pkgs[@]}" "${build_pkgs[@]}") ;;
    test) wanted=("${runtime_pkgs[@]}" "${build_pkgs[@]}" "${window_pkgs[@]}" "${peer_pkgs[@]}"
                  "${fuzz_pkgs[@]}" "${package_pkgs[@]}" "${parser_pkgs[@]}") ;;
    *) echo "usage: install-deps.sh [run|test]" >&2; exit 2 ;;
esac

if [ "$list_only" = 1 ]; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present ($set_name)"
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

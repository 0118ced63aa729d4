#!/usr/bin/env bash
# Builds the Debian packages from the build tree (CPack DEB: kestrix,
# kestrix-nox, hollerix) and checks them: their computed run-time
# dependencies, their contents, lintian (no error, no warning), and the
# packaged programs run from the unpacked tree with no display, finding
# their help pages under its usr/share.
#
#   package_test.sh BUILD_DIR [OUT_DIR]
#
# The packages are left in OUT_DIR when one is given (for clean_install.sh).
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/kh-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
version=$(dpkg-deb -f "$work"/out/kestrix_*.deb Version)
arch=$(dpkg --print-architecture)
debs=("$work/out/kestrix_${version}_$arch.deb" "$work/out/kestrix-nox_${version}_$arch.deb"
      "$work/out/hollerix_${version}_$arch.deb")
[ "$(ls "$work"/out/*.deb | sort)" = "$(printf '%s\n' "${debs[@]}" | sort)" ] \
    || failed "the packages: $(ls "$work"/out/*.deb)"
echo "packages: $(cd "$work/out" && echo *.deb)"
if [ -n "${2:-}" ]; then mkdir -p "$2" && rm -f "$2"/*.deb && cp "${debs[@]}" "$2/"; fi

# Each package's name, architecture, dependencies (computed from its
# binaries, plus the plugins' and the certificates' packages) and what it
# must not depend on, and that it takes the earlier single package's place.
check_control() { # deb package wanted-libraries unwanted-libraries
    local deb=$1 package=$2 want=$3 unwanted=$4 depends
    [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || failed "$deb: package name"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || failed "$package: architecture"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "$package Depends: $depends"
    for lib in $want; do
        [[ ", $depends," == *", $lib"[\ ,]* ]] || failed "$package Depends lacks $lib"
    done
    for lib in $unwanted; do
        [[ ", $depends," != *", $lib"[\ ,]* ]] || failed "$package Depends names $lib"
    done
    for field in Replaces Breaks; do
        [ "$(dpkg-deb -f "$deb" $field)" = "kestrix-hollerix (<< 1.0.1~)" ] || failed "$package $field"
    done
}
check_control "${debs[0]}" kestrix "kestrix-nox libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6
    libqt6dbus6 libqt6multimedia6 libqt6svg6 ca-certificates" ""
check_control "${debs[1]}" kestrix-nox "libc6 libstdc++6 libqt6core6 libqt6network6 libqt6dbus6 libsecret-1-0
    libldns3 libssh-4 libqt6core5compat6 ca-certificates" \
    "libqt6gui6 libqt6widgets6 libqt6multimedia6 libqt6svg6"
check_control "${debs[2]}" hollerix "libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6
    libqt6svg6 libmicrohttpd12 libqt6network6" "kestrix-nox"
[ "$(dpkg-deb -f "${debs[0]}" Depends | grep -o 'kestrix-nox ([^)]*)')" = "kestrix-nox (= $version)" ] \
    || failed "kestrix does not depend on its own kestrix-nox"

# Contents: the files of the install rules under /usr, owned by root, each
# in one package.
expected_kestrix="./usr/bin/kestrix
./usr/share/applications/org.kestrix.Kestrix.desktop
./usr/share/doc/kestrix/LICENSE
./usr/share/doc/kestrix/changelog.gz
./usr/share/doc/kestrix/copyright
./usr/share/icons/hicolor/scalable/apps/org.kestrix.Kestrix.svg
./usr/share/man/man1/kestrix.1.gz
./usr/share/metainfo/org.kestrix.Kestrix.metainfo.xml"
expected_nox="./usr/bin/kestrix-nox
./usr/lib/systemd/user/kestrix.service
./usr/share/doc/kestrix-nox/LICENSE
./usr/share/doc/kestrix-nox/changelog.gz
./usr/share/doc/kestrix-nox/copyright
./usr/share/kestrix/Kestrix.html
./usr/share/kestrix/templates/Kestrix_.htm
./usr/share/man/man1/kestrix-nox.1.gz"
expected_hollerix="./usr/bin/hollerix
./usr/lib/hollerix/modules/hollerix-http.so
./usr/lib/hollerix/modules/hollerix-serve.so
./usr/lib/hollerix/modules/hollerix-window.so
./usr/lib/systemd/user/hollerix-exporter@.service
./usr/share/applications/org.kestrix.Hollerix.desktop
./usr/share/doc/hollerix/LICENSE
./usr/share/doc/hollerix/changelog.gz
./usr/share/doc/hollerix/copyright
./usr/share/hollerix/Hollerix.html
./usr/share/hollerix/hollerix-alerts.yml
./usr/share/icons/hicolor/scalable/apps/org.kestrix.Hollerix.svg
./usr/share/man/man1/hollerix.1.gz
./usr/share/metainfo/org.kestrix.Hollerix.metainfo.xml
./usr/share/mime/packages/org.kestrix.Hollerix.xml"
check_contents() { # deb expected
    dpkg-deb --contents "$1" >"$work/contents"
    actual=$(awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' "$work/contents" | sort)
    if [ "$actual" != "$2" ]; then
        failed "contents of $(basename "$1") differ:"; diff <(echo "$2") <(echo "$actual") || true
    fi
    if awk '{ print $2 }' "$work/contents" | grep -v '^root/root$'; then failed "files not owned by root"; fi
}
check_contents "${debs[0]}" "$expected_kestrix"
check_contents "${debs[1]}" "$expected_nox"
check_contents "${debs[2]}" "$expected_hollerix"

# lintian: nothing above the informational, the three together.
lintian --display-info "${debs[@]}" >"$work/lintian" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian" || true
if grep -E '^[EW]: ' "$work/lintian" >/dev/null; then failed "lintian reports errors or warnings"; fi

# The packaged programs, unpacked together, with no display.
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
for program in kestrix kestrix-nox hollerix; do
    case $program in hollerix) page=hollerix/Hollerix.html ;; *) page=kestrix/Kestrix.html ;; esac
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/$program" --help) \
        || failed "$program --help exited $?"
    [[ $(echo "$out" | tr -s ' \n' '  ') == *"Help page: $work/root/usr/share/$page"* ]] \
        || failed "$program --help does not name its packaged help page: $out"
done
grep -qx "ExecStart=/usr/bin/kestrix-nox --config-home" "$work/root/usr/lib/systemd/user/kestrix.service" \
    || failed "the user unit does not run kestrix-nox"

[ "$fail" = 0 ] && echo ok
exit "$fail"

#!/usr/bin/env bash
# Builds the Debian package from the build tree (CPack DEB) and checks it:
# its computed run-time dependencies, its contents, lintian (no error, no
# warning), and the packaged programs run from the unpacked tree with no
# display, finding their help pages under its usr/share.
#
#   package_test.sh BUILD_DIR [OUT_DIR]
#
# The package is left in OUT_DIR when one is given (for clean_install.sh).
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/kh-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"
if [ -n "${2:-}" ]; then mkdir -p "$2" && rm -f "$2"/*.deb && cp "$deb" "$2/"; fi

# Dependencies: computed from the binaries, plus the SVG plugins' package.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6 libqt6multimedia6 libqt6svg6 libmicrohttpd12 libldns3; do
    [[ ", $depends," == *", $lib"[\ ,]* ]] || failed "Depends lacks $lib"
done
[ "$(dpkg-deb -f "$deb" Package)" = kestrix-hollerix ] || failed "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || failed "architecture"

# Contents: the files of the install rules under /usr, owned by root.
expected="./usr/bin/hollerix
./usr/bin/kestrix
./usr/bin/kestrix-nox
./usr/lib/hollerix/modules/hollerix-http.so
./usr/lib/hollerix/modules/hollerix-serve.so
./usr/lib/hollerix/modules/hollerix-window.so
./usr/lib/systemd/user/hollerix-exporter@.service
./usr/lib/systemd/user/kestrix.service
./usr/share/applications/org.kestrix.Hollerix.desktop
./usr/share/applications/org.kestrix.Kestrix.desktop
./usr/share/doc/kestrix-hollerix/LICENSE
./usr/share/doc/kestrix-hollerix/changelog.gz
./usr/share/doc/kestrix-hollerix/copyright
./usr/share/hollerix/Hollerix.html
./usr/share/hollerix/hollerix-alerts.yml
./usr/share/icons/hicolor/scalable/apps/org.kestrix.Hollerix.svg
./usr/share/icons/hicolor/scalable/apps/org.kestrix.Kestrix.svg
./usr/share/kestrix/Kestrix.html
./usr/share/man/man1/hollerix.1.gz
./usr/share/man/man1/kestrix-nox.1.gz -> kestrix.1.gz
./usr/share/man/man1/kestrix.1.gz
./usr/share/metainfo/org.kestrix.Hollerix.metainfo.xml
./usr/share/metainfo/org.kestrix.Kestrix.metainfo.xml
./usr/share/mime/packages/org.kestrix.Hollerix.xml"
dpkg-deb --contents "$deb" >"$work/contents"
actual=$(awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' "$work/contents" | sort)
if [ "$actual" != "$expected" ]; then
    failed "contents differ:"; diff <(echo "$expected") <(echo "$actual") || true
fi
if awk '{ print $2 }' "$work/contents" | grep -v '^root/root$'; then failed "files not owned by root"; fi

# lintian: nothing above the informational.
lintian --display-info "$deb" >"$work/lintian" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian" || true
if grep -E '^[EW]: ' "$work/lintian" >/dev/null; then failed "lintian reports errors or warnings"; fi

# The packaged programs, unpacked, with no display.
dpkg-deb -x "$deb" "$work/root"
for program in kestrix kestrix-nox hollerix; do
    case $program in hollerix) page=hollerix/Hollerix.html ;; *) page=kestrix/Kestrix.html ;; esac
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/$program" --help) \
        || failed "$program --help exited $?"
    [[ $(echo "$out" | tr -s ' \n' '  ') == *"Help page: $work/root/usr/share/$page"* ]] \
        || failed "$program --help does not name its packaged help page: $out"
done

[ "$fail" = 0 ] && echo ok
exit "$fail"

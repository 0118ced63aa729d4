#!/usr/bin/env bash
# What a headless machine gets with kestrix-nox: apt-cache walks the
# package's Depends (read from the built package) through the archive's
# package lists, recommends and suggests left out, and no X, GL, Wayland,
# GStreamer or Qt GUI library may come up. The same walk over the window
# package's Depends must find them, or the check would prove nothing.
#
#   nox_depends.sh PACKAGE_DIR
#
# Without apt's package lists (a CI image that dropped them) the walk goes
# through dpkg's database of installed packages instead: a machine that
# built the programs has every library they link installed.
set -uo pipefail
dir=$1
fail=0
failed() { echo "FAIL: $*"; fail=1; }
walker=apt-cache
apt-cache show libqt6core6 >/dev/null 2>&1 || walker=dpkg

# Package names of a Depends field: versions and alternatives' bars gone,
# and the project's own packages, which no archive holds.
names() {
    dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/ //g' | grep -v '^$' \
        | grep -vxE 'kestrix|kestrix-nox|hollerix' | sort -u
}
closure() {
    if [ "$walker" = apt-cache ]; then
        apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
            --no-enhances "$@" 2>/dev/null | grep -v '^ ' | tr -d '<>' | sort -u
        return
    fi
    # Breadth first over Depends and Pre-Depends of what is installed;
    # every alternative counts, as apt-cache lists them too.
    local -A seen=()
    local queue=("$@") name
    while [ ${#queue[@]} -gt 0 ]; do
        name=${queue[0]}; queue=("${queue[@]:1}")
        [ -n "${seen[$name]:-}" ] && continue
        seen[$name]=1
        while read -r next; do
            [ -n "$next" ] && [ -z "${seen[$next]:-}" ] && queue+=("$next")
        done < <(dpkg-query -W -f='${Depends}, ${Pre-Depends}\n' "$name" 2>/dev/null | tr ',|' '\n\n' \
                     | sed 's/(.*)//; s/:any//; s/ //g' | grep -v '^$')
    done
    printf '%s\n' "${!seen[@]}" | sort -u
}
display_stack='^(libx11-|libx11-xcb|libxcb|libxext|libxrender|libxkbcommon|libxi6|libxrandr|libxfixes|libxcursor|libgl1|libglu1|libegl|libgles|libopengl|libglx|libglvnd|libdrm|libgbm|mesa-|libvulkan|libwayland|libgstreamer|gstreamer1|libqt6gui|libqt6widgets|libqt6multimedia|libqt6opengl|libpulse|libasound|libffmpeg|libavcodec)'

nox=$(ls "$dir"/kestrix-nox_*.deb 2>/dev/null | head -1)
window=$(ls "$dir"/kestrix_*.deb 2>/dev/null | head -1)
[ -f "$nox" ] && [ -f "$window" ] || { echo "FAIL: no kestrix-nox and kestrix packages in $dir"; exit 1; }

mapfile -t nox_depends < <(names "$nox")
echo "kestrix-nox Depends: ${nox_depends[*]}"
nox_closure=$(closure "${nox_depends[@]}")
echo "kestrix-nox brings $(echo "$nox_closure" | wc -l) packages (walked with $walker)"
for lib in libqt6core6 libqt6network6 libc6 ca-certificates; do
    echo "$nox_closure" | grep -qx "$lib" || failed "the walk did not reach $lib"
done
if echo "$nox_closure" | grep -E "$display_stack"; then failed "kestrix-nox brings the libraries above"; fi

mapfile -t window_depends < <(names "$window")
window_closure=$(closure "${window_depends[@]}")
echo "$window_closure" | grep -qE "$display_stack" || failed "the walk over kestrix's Depends found no display library"

[ "$fail" = 0 ] && echo ok
exit "$fail"

# Run by cmake --install (and CPack): the user unit, with the full path of
# the program as installed under this install's prefix, in the directory
# the user manager reads for that prefix: lib/systemd/user under /usr and
# /usr/local (the system unit paths), share/systemd/user anywhere else
# (~/.local/share/systemd/user, or $XDG_DATA_DIRS). KESTRIX_UNIT_DIR set by
# hand wins.
string(REGEX REPLACE "(.)/+$" "\\1" _kx_prefix "${CMAKE_INSTALL_PREFIX}")
set(KESTRIX_BINARY "${_kx_prefix}/${KESTRIX_BINDIR}/kestrix-nox")
set(_kx_unit_dir "${KESTRIX_UNIT_DIR}")
if(NOT _kx_unit_dir)
  if(_kx_prefix STREQUAL "/usr" OR _kx_prefix STREQUAL "/usr/local")
    set(_kx_unit_dir "lib/systemd/user")
  else()
    set(_kx_unit_dir "share/systemd/user")
  endif()
endif()
configure_file("${KESTRIX_UNIT_TEMPLATE}" "${KESTRIX_UNIT_BUILT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${_kx_unit_dir}" TYPE FILE FILES "${KESTRIX_UNIT_BUILT}")

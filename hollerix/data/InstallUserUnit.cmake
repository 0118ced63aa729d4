# Run by cmake --install (and CPack): the exporter's user unit, with the full
# path of the program as installed under this install's prefix, in the
# directory the user manager reads for that prefix, as Kestrix's unit:
# lib/systemd/user under /usr and /usr/local, share/systemd/user anywhere
# else. HOLLERIX_UNIT_DIR set by hand wins.
string(REGEX REPLACE "(.)/+$" "\\1" _hx_prefix "${CMAKE_INSTALL_PREFIX}")
set(HOLLERIX_BINARY "${_hx_prefix}/${HOLLERIX_BINDIR}/hollerix")
set(_hx_unit_dir "${HOLLERIX_UNIT_DIR}")
if(NOT _hx_unit_dir)
  if(_hx_prefix STREQUAL "/usr" OR _hx_prefix STREQUAL "/usr/local")
    set(_hx_unit_dir "lib/systemd/user")
  else()
    set(_hx_unit_dir "share/systemd/user")
  endif()
endif()
configure_file("${HOLLERIX_UNIT_TEMPLATE}" "${HOLLERIX_UNIT_BUILT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${_hx_unit_dir}" TYPE FILE FILES "${HOLLERIX_UNIT_BUILT}")

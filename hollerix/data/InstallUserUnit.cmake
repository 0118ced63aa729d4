# Run by cmake --install (and CPack): the exporter's user unit, with the full
# path of the program as installed under this install's prefix, in the
# directory the user manager reads for that prefix, as Kestrix's unit
# (cmake/UserUnitDirectory.cmake). HOLLERIX_UNIT_DIR set by hand wins.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/UserUnitDirectory.cmake")
user_unit_directory("${CMAKE_INSTALL_PREFIX}" "${HOLLERIX_UNIT_DIR}" _hx_prefix _hx_unit_dir)
set(HOLLERIX_BINARY "${_hx_prefix}/${HOLLERIX_BINDIR}/hollerix")
configure_file("${HOLLERIX_UNIT_TEMPLATE}" "${HOLLERIX_UNIT_BUILT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${_hx_unit_dir}" TYPE FILE FILES "${HOLLERIX_UNIT_BUILT}")

# Run by cmake --install (and CPack): the user unit, with the full path of
# the program as installed under this install's prefix, in the directory
# the user manager reads for that prefix (cmake/UserUnitDirectory.cmake).
# KESTRIX_UNIT_DIR set by hand wins.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/UserUnitDirectory.cmake")
user_unit_directory("${CMAKE_INSTALL_PREFIX}" "${KESTRIX_UNIT_DIR}" _kx_prefix _kx_unit_dir)
set(KESTRIX_BINARY "${_kx_prefix}/${KESTRIX_BINDIR}/kestrix-nox")
configure_file("${KESTRIX_UNIT_TEMPLATE}" "${KESTRIX_UNIT_BUILT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${_kx_unit_dir}" TYPE FILE FILES "${KESTRIX_UNIT_BUILT}")

# Run by cmake --install (and CPack): the user unit, with the full path of
# the program as installed under this install's prefix.
set(KESTRIX_BINARY "${CMAKE_INSTALL_PREFIX}/${KESTRIX_BINDIR}/kestrix")
configure_file("${KESTRIX_UNIT_TEMPLATE}" "${KESTRIX_UNIT_BUILT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KESTRIX_UNIT_DIR}" TYPE FILE FILES "${KESTRIX_UNIT_BUILT}")

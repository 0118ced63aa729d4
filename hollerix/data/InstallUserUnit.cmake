# Run by cmake --install (and CPack): the exporter's user unit, with the full
# path of the program as installed under this install's prefix.
set(HOLLERIX_BINARY "${CMAKE_INSTALL_PREFIX}/${HOLLERIX_BINDIR}/hollerix")
configure_file("${HOLLERIX_UNIT_TEMPLATE}" "${HOLLERIX_UNIT_BUILT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${HOLLERIX_UNIT_DIR}" TYPE FILE FILES "${HOLLERIX_UNIT_BUILT}")

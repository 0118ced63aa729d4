# Run by cmake --install (and CPack): a man page that is another's, as a
# relative symbolic link beside it.
set(_link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${KH_MAN_LINK}")
message(STATUS "Installing: ${_link}")
file(CREATE_LINK "${KH_MAN_TARGET}" "${_link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${KH_MAN_LINK}")

# The Debian package of both programs, built by CPack from the install
# rules: cpack -G DEB in the build directory. Its run-time dependencies are
# computed from the binaries (dpkg-shlibdeps); the Qt plugins the programs
# load at run time, which no binary links, are named here.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kestrix-hollerix")
set(CPACK_PACKAGE_VENDOR "The Kestrix and Hollerix authors")
set(CPACK_PACKAGE_CONTACT "The Kestrix and Hollerix authors <maintainers@users.noreply.c-seed-6d826445.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dynamic IP address tracker and connection monitor")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG icon engine and image plugin (the window icons), in libqt6svg6.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kestrix publishes the machine's changing IP address: it renders a web page\n"
    "from a template with the address and the time in it and uploads it over FTP\n"
    "to up to five servers when the machine goes online or offline. It checks up\n"
    "to five POP3 mailboxes, plays a sound when new mail has come, and sets the\n"
    "clock from an RFC 868 time server. It runs in a small window, in the system\n"
    "tray, or without a window as a user service (kestrix-nox, kestrix.service).\n"
    "\n"
    "Hollerix monitors connections: it checks a list of hosts by ICMP echo or TCP\n"
    "connect, on demand or every few minutes, raises alerts when a timed check\n"
    "finds a failure, writes a log, and checks a list once from a script with\n"
    "hollerix --check.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")

# What Debian wants in /usr/share/doc/<package>: the copyright and the
# history (a native package's changelog.gz), compressed without a time
# stamp.
set(_kh_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_kh_changelog}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                   COMMAND ${KH_GZIP} -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${_kh_changelog}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(package_changelog ALL DEPENDS ${_kh_changelog})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${_kh_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)

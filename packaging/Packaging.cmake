# The Debian packages, one per use, built by CPack from the components of
# the install rules (cpack -G DEB in the build directory):
#   kestrix      the window (component kestrix)
#   kestrix-nox  the headless program, linking neither Qt GUI nor Qt
#                Multimedia, with the help page, the sample template and the
#                user unit that both Kestrix programs read (kestrix_nox)
#   hollerix     the connection monitor (hollerix)
# Each file has one owner; kestrix depends on kestrix-nox for the files they
# share. Their run-time dependencies are computed from the binaries
# (dpkg-shlibdeps); the Qt plugins the programs load at run time, which no
# binary links, and the CA certificates of every package that speaks TLS
# are named here. They replace the earlier single package kestrix-hollerix.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kestrix")
set(CPACK_PACKAGE_VENDOR "The Kestrix and Hollerix authors")
set(CPACK_PACKAGE_CONTACT "The Kestrix and Hollerix authors <maintainers@users.noreply.c-seed-6d826445.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kestrix kestrix_nox hollerix)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Every file of the earlier package is in one of these now.
set(_kh_earlier "kestrix-hollerix (<< 1.0.1~)")

set(CPACK_DEBIAN_KESTRIX_PACKAGE_NAME "kestrix")
# The SVG icon engine and image plugin (the window icons), in libqt6svg6.
set(CPACK_DEBIAN_KESTRIX_PACKAGE_DEPENDS "kestrix-nox (= ${PROJECT_VERSION}), libqt6svg6, ca-certificates")
set(CPACK_DEBIAN_KESTRIX_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_KESTRIX_PACKAGE_REPLACES "${_kh_earlier}")
set(CPACK_DEBIAN_KESTRIX_PACKAGE_BREAKS "${_kh_earlier}")
set(CPACK_DEBIAN_KESTRIX_DESCRIPTION
    "dynamic IP address tracker, POP checker and clock synchronizer\n"
    "Kestrix publishes the machine's changing IP address: it renders a web page\n"
    "from a template with the address and the time in it and uploads it over FTP\n"
    "to up to five servers when the machine goes online or offline. It checks up\n"
    "to five POP3 mailboxes, plays a sound when new mail has come, and sets the\n"
    "clock from an RFC 868 time server. This package holds its window, which\n"
    "lives in a small window or in the system tray.")

set(CPACK_DEBIAN_KESTRIX_NOX_PACKAGE_NAME "kestrix-nox")
set(CPACK_DEBIAN_KESTRIX_NOX_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_KESTRIX_NOX_PACKAGE_REPLACES "${_kh_earlier}")
set(CPACK_DEBIAN_KESTRIX_NOX_PACKAGE_BREAKS "${_kh_earlier}")
set(CPACK_DEBIAN_KESTRIX_NOX_DESCRIPTION
    "dynamic IP address tracker, without a window\n"
    "Kestrix publishes the machine's changing IP address: it renders a web page\n"
    "from a template with the address and the time in it and uploads it over FTP\n"
    "to up to five servers when the machine goes online or offline. It checks up\n"
    "to five POP3 mailboxes and sets the clock from an RFC 868 time server.\n"
    "\n"
    "kestrix-nox is Kestrix for a machine without a desktop: status lines on\n"
    "standard output, run by hand or as the user service kestrix.service. It\n"
    "links neither Qt GUI nor Qt Multimedia and plays no notify sound. This\n"
    "package also holds the help page, the sample page template and the man\n"
    "page that the window's package kestrix uses.")

set(CPACK_DEBIAN_HOLLERIX_PACKAGE_NAME "hollerix")
set(CPACK_DEBIAN_HOLLERIX_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_HOLLERIX_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_HOLLERIX_PACKAGE_REPLACES "${_kh_earlier}")
set(CPACK_DEBIAN_HOLLERIX_PACKAGE_BREAKS "${_kh_earlier}")
set(CPACK_DEBIAN_HOLLERIX_DESCRIPTION
    "connection monitor\n"
    "Hollerix monitors connections: it checks a list of hosts by ICMP echo or TCP\n"
    "connect, on demand or every few minutes, raises alerts when a timed check\n"
    "finds a failure, writes a log, and checks a list once from a script with\n"
    "hollerix --check.")
foreach(_kh_component KESTRIX KESTRIX_NOX HOLLERIX)
  string(REPLACE ";" "" CPACK_DEBIAN_${_kh_component}_DESCRIPTION "${CPACK_DEBIAN_${_kh_component}_DESCRIPTION}")
endforeach()

# What Debian wants in /usr/share/doc/<package> of each: the copyright and
# the history (a native package's changelog.gz), compressed without a time
# stamp, and the licence.
set(_kh_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_kh_changelog}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                   COMMAND ${KH_GZIP} -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${_kh_changelog}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(package_changelog ALL DEPENDS ${_kh_changelog})
foreach(_kh_package kestrix kestrix-nox hollerix)
  string(REPLACE "-" "_" _kh_component ${_kh_package})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/copyright ${_kh_changelog}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_kh_package} COMPONENT ${_kh_component})
endforeach()

include(CPack)

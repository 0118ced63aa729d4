# kh_install_man_page(<source.1> [ALIASES name...]): the page compressed as
# Debian wants it (gzip -9n, no name or time stamp inside), installed in
# man1/, each alias a link to it.
find_program(KH_GZIP gzip REQUIRED)

function(kh_install_man_page source)
  cmake_parse_arguments(ARG "" "" "ALIASES" ${ARGN})
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${KH_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${compressed}
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
                     COMMENT "Compressing the man page ${name}")
  add_custom_target(man_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  foreach(alias ${ARG_ALIASES})
    install(CODE "set(KH_MAN_LINK [[${CMAKE_INSTALL_MANDIR}/man1/${alias}.gz]])
set(KH_MAN_TARGET [[${name}.gz]])")
    install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallManLink.cmake)
  endforeach()
endfunction()

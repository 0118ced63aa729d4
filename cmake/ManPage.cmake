# kh_install_man_page(<source.1> COMPONENT <component> [AS name.1]): the
# page compressed as Debian wants it (gzip -9n, no name or time stamp
# inside), installed in man1/ in the component's package, under its own name
# or as name.1 (a page that serves two programs of two packages, each of
# which owns its copy).
find_program(KH_GZIP gzip REQUIRED)

function(kh_install_man_page source)
  cmake_parse_arguments(ARG "" "COMPONENT;AS" "" ${ARGN})
  get_filename_component(name ${source} NAME)
  set(installed_name ${name})
  if(ARG_AS)
    set(installed_name ${ARG_AS})
  endif()
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${installed_name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${KH_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${compressed}
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
                     COMMENT "Compressing the man page ${installed_name}")
  add_custom_target(man_${installed_name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${ARG_COMPONENT})
endfunction()

# The include layering as a step of the build: scripts/check-layers.cmake
# runs before any layer library compiles, again whenever a source file of a
# layer changes or one is added, and a violating include fails the build.

file(GLOB_RECURSE _kh_layered_sources CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/common/*.h ${PROJECT_SOURCE_DIR}/common/*.hpp
     ${PROJECT_SOURCE_DIR}/common/*.cpp ${PROJECT_SOURCE_DIR}/common/*.cc
     ${PROJECT_SOURCE_DIR}/kestrix/*.h ${PROJECT_SOURCE_DIR}/kestrix/*.hpp
     ${PROJECT_SOURCE_DIR}/kestrix/*.cpp ${PROJECT_SOURCE_DIR}/kestrix/*.cc
     ${PROJECT_SOURCE_DIR}/hollerix/*.h ${PROJECT_SOURCE_DIR}/hollerix/*.hpp
     ${PROJECT_SOURCE_DIR}/hollerix/*.cpp ${PROJECT_SOURCE_DIR}/hollerix/*.cc)
# Test code may include anything; the check skips it, and so does the stamp.
list(FILTER _kh_layered_sources EXCLUDE REGEX "/tests/")

set(_kh_layers_stamp ${CMAKE_BINARY_DIR}/layers.stamp)
add_custom_command(
  OUTPUT ${_kh_layers_stamp}
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/scripts/check-layers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${_kh_layers_stamp}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/check-layers.cmake ${_kh_layered_sources}
  COMMENT "Checking that every include keeps to the layers"
  VERBATIM)
add_custom_target(check_layers DEPENDS ${_kh_layers_stamp})

# kh_check_layers_before(<target>...): the targets build only once the
# layers hold.
function(kh_check_layers_before)
  foreach(target IN LISTS ARGN)
    add_dependencies(${target} check_layers)
  endforeach()
endfunction()

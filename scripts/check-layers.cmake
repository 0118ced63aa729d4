# Fails when a source file includes a header from a folder above its own.
# Run as: cmake -DROOT=<repository> -P scripts/check-layers.cmake
#
# Each program's folders stand in layers; a file may include from its own
# folder and from lower layers only. Folders of one layer are features that
# know nothing of each other. Tests may include anything.

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

# program;folder=layer ...
set(KESTRIX_LAYERS core=0 feedback=1 clock=2 config=2 mail=2 publish=2 tracker=3 app=4)
set(HOLLERIX_LAYERS engine=0 ui=1)

set(violations 0)

function(layer_of program folder out)
  set(${out} "" PARENT_SCOPE)
  foreach(entry IN LISTS ${program}_LAYERS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 rank)
    if(name STREQUAL folder)
      set(${out} ${rank} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

function(check_program program dir)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}/${dir}" "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.cpp")
  foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder "${source}")
    if(folder STREQUAL "tests")
      continue()
    endif()
    layer_of(${program} ${folder} own)
    if(own STREQUAL "")
      message(SEND_ERROR "${dir}/${source}: folder '${folder}' has no layer")
      math(EXPR violations "${violations} + 1")
      continue()
    endif()
    file(STRINGS "${ROOT}/${dir}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue() # a sibling in the same folder
      endif()
      string(REGEX MATCH "^[^/]+" target "${header}")
      if(target STREQUAL folder OR target STREQUAL "common")
        continue()
      endif()
      layer_of(${program} ${target} other)
      if(other STREQUAL "")
        continue() # not one of this program's folders
      endif()
      if(NOT other LESS own)
        message(SEND_ERROR "${dir}/${source}: includes ${header} (layer ${other}) from layer ${own}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

check_program(KESTRIX kestrix)
check_program(HOLLERIX hollerix)

# The shared library stands below both programs.
file(GLOB_RECURSE shared RELATIVE "${ROOT}" "${ROOT}/common/*.h" "${ROOT}/common/*.cpp")
foreach(source IN LISTS shared)
  if(source MATCHES "^common/tests/")
    continue()
  endif()
  file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"(kestrix|hollerix|core|feedback|clock|config|mail|publish|tracker|app|engine|ui)/")
  foreach(line IN LISTS includes)
    message(SEND_ERROR "${source}: the shared library includes a program's header: ${line}")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) run upward")
endif()
message(STATUS "layers hold")

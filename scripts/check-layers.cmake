# Fails when a source file includes a header from a layer above its own, from
# a folder of its own layer, or from the other program.
# Run as: cmake -DROOT=<repository> -P scripts/check-layers.cmake
#
# Each program's folders stand in layers; a file may include from its own
# folder and from lower layers only. Folders of one layer are features that
# know nothing of each other. common/ stands below both programs and includes
# neither; neither program includes the other. Tests (any tests/ folder) may
# include anything, and nothing else includes them.
#
# Every include is resolved to the file the compiler would find: "x.h" first
# beside the including file, then (as <x.h> is) in each include root: the
# repository, kestrix/, hollerix/ and kestrix/core/net/. The file it resolves
# to decides, whatever the form ("../x.h", "sub/../x.h", <publish/x.h>,
# "kestrix/publish/x.h"). An include that resolves to no file of the
# repository (Qt, the system, generated files) is not ours to judge.

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
file(REAL_PATH "${ROOT}" ROOT)

# folder=layer, per program
set(kestrix_LAYERS core=0 feedback=1 clock=2 config=2 dns=2 mail=2 publish=2 tracker=3 app=4)
set(hollerix_LAYERS engine=0 ui=1)

set(INCLUDE_ROOTS "${ROOT}" "${ROOT}/kestrix" "${ROOT}/hollerix" "${ROOT}/kestrix/core/net")
set(SOURCE_GLOBS *.h *.hpp *.cpp *.cc)

# Where a repository path stands: its program (kestrix, hollerix, common or
# "" for anything else), its folder and that folder's layer ("" for none),
# and whether it is test code.
function(place_of path out_program out_folder out_layer out_test)
  set(program "")
  set(folder "")
  set(layer "")
  set(test FALSE)
  if(path MATCHES "(^|/)tests/")
    set(test TRUE)
  endif()
  if(path MATCHES "^(kestrix|hollerix)/([^/]+)/")
    set(program ${CMAKE_MATCH_1})
    set(folder ${CMAKE_MATCH_2})
    foreach(entry IN LISTS ${program}_LAYERS)
      if(entry MATCHES "^${folder}=([0-9]+)$")
        set(layer ${CMAKE_MATCH_1})
      endif()
    endforeach()
  elseif(path MATCHES "^(kestrix|hollerix)/")
    set(program ${CMAKE_MATCH_1})
  elseif(path MATCHES "^common/")
    set(program common)
    set(folder common)
  endif()
  set(${out_program} "${program}" PARENT_SCOPE)
  set(${out_folder} "${folder}" PARENT_SCOPE)
  set(${out_layer} "${layer}" PARENT_SCOPE)
  set(${out_test} ${test} PARENT_SCOPE)
endfunction()

# The repository path an include names, or "" when it names no file of the
# repository.
function(resolve_include source quoted name out)
  set(candidates "")
  if(quoted)
    get_filename_component(dir "${ROOT}/${source}" DIRECTORY)
    list(APPEND candidates "${dir}/${name}")
  endif()
  foreach(root IN LISTS INCLUDE_ROOTS)
    list(APPEND candidates "${root}/${name}")
  endforeach()
  foreach(candidate IN LISTS candidates)
    cmake_path(SET candidate NORMALIZE "${candidate}")
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      string(LENGTH "${ROOT}/" prefix)
      string(SUBSTRING "${candidate}" 0 ${prefix} head)
      if(head STREQUAL "${ROOT}/")
        string(SUBSTRING "${candidate}" ${prefix} -1 relative)
        set(${out} "${relative}" PARENT_SCOPE)
      else()
        set(${out} "" PARENT_SCOPE) # outside the repository
      endif()
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Why the include of header from source breaks the layers, or "" when it
# does not.
function(judge source header out)
  set(${out} "" PARENT_SCOPE)
  place_of("${source}" from_program from_folder from_layer from_test)
  place_of("${header}" to_program to_folder to_layer to_test)
  if(from_test)
    return()
  endif()
  if(to_test)
    set(${out} "test code" PARENT_SCOPE)
  elseif(to_program STREQUAL "")
    set(${out} "a file of no program" PARENT_SCOPE)
  elseif(from_program STREQUAL "common" AND NOT to_program STREQUAL "common")
    set(${out} "the shared library includes ${to_program}" PARENT_SCOPE)
  elseif(to_program STREQUAL "common" OR (from_folder STREQUAL to_folder AND from_program STREQUAL to_program))
    return()
  elseif(NOT from_program STREQUAL to_program)
    set(${out} "${from_program} includes ${to_program}" PARENT_SCOPE)
  elseif(to_layer STREQUAL "")
    set(${out} "folder '${to_folder}' has no layer" PARENT_SCOPE)
  elseif(to_layer EQUAL from_layer)
    set(${out} "sibling folder '${to_folder}' of layer ${from_layer}" PARENT_SCOPE)
  elseif(to_layer GREATER from_layer)
    set(${out} "layer ${to_layer} ('${to_folder}') from layer ${from_layer} ('${from_folder}')" PARENT_SCOPE)
  endif()
endfunction()

set(sources "")
foreach(area kestrix hollerix common)
  set(globs "")
  foreach(glob IN LISTS SOURCE_GLOBS)
    list(APPEND globs "${ROOT}/${area}/${glob}")
  endforeach()
  file(GLOB_RECURSE found RELATIVE "${ROOT}" ${globs})
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

set(violations 0)
foreach(source IN LISTS sources)
  place_of("${source}" program folder layer test)
  if(test)
    continue()
  endif()
  if(NOT program STREQUAL "common" AND layer STREQUAL "")
    message(NOTICE "${source}: folder '${folder}' has no layer")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*(<([^>]+)>|\"([^\"]+)\")")
      continue()
    endif()
    if(CMAKE_MATCH_3)
      set(name "${CMAKE_MATCH_3}")
      set(quoted TRUE)
    else()
      set(name "${CMAKE_MATCH_2}")
      set(quoted FALSE)
    endif()
    resolve_include("${source}" ${quoted} "${name}" header)
    if(header STREQUAL "")
      continue()
    endif()
    judge("${source}" "${header}" why)
    if(NOT why STREQUAL "")
      string(STRIP "${line}" directive)
      message(NOTICE "${source}: ${directive} reaches ${header}: ${why}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) break the layers (see DESIGN.md, Layers)")
endif()
message(STATUS "layers hold")

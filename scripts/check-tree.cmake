# Fails when the checkout carries what the programs keep for a user: a
# Kestrix started in the checkout would run on a stray configuration, and
# a run would leave the tree dirty. Also fails when such files, once made
# by a run in the checkout, would not be ignored.
# Run as: cmake -DROOT=<repository> -P scripts/check-tree.cmake

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
find_program(GIT git)
if(NOT GIT OR NOT EXISTS "${ROOT}/.git")
  message(STATUS "not a git checkout: nothing to check")
  return()
endif()

set(user_files Kestrix.INI Kestrix.LOG Kestrix.lock Kestrix.trust Kestrix.htm Kestrix_.htm Kestrix.INI.a1B2c3 Kestrix.htm.a1B2c3 Monitor.hxl)
set(failed 0)
execute_process(COMMAND ${GIT} -C ${ROOT} ls-files -- ${user_files}
  OUTPUT_VARIABLE tracked OUTPUT_STRIP_TRAILING_WHITESPACE)
if(tracked)
  string(REPLACE "\n" ", " tracked "${tracked}")
  message(SEND_ERROR "files a run keeps are committed at the top of the tree: ${tracked}")
  set(failed 1)
endif()
foreach(name IN LISTS user_files)
  execute_process(COMMAND ${GIT} -C ${ROOT} check-ignore -q --no-index -- ${name} RESULT_VARIABLE ignored)
  if(NOT ignored EQUAL 0)
    message(SEND_ERROR "${name} made by a run in the checkout would not be ignored")
    set(failed 1)
  endif()
endforeach()
if(NOT failed)
  message(STATUS "the tree holds no user files")
endif()

# Where a systemd user unit goes under an install prefix: the directory the
# user manager reads for that prefix, lib/systemd/user under /usr and
# /usr/local (the system unit paths), share/systemd/user anywhere else
# (~/.local/share/systemd/user, or $XDG_DATA_DIRS). A directory given by
# hand wins. Used by the install scripts of both programs' units.
#
#   user_unit_directory(<prefix> <given> <out_prefix> <out_directory>)
function(user_unit_directory prefix given out_prefix out_directory)
  string(REGEX REPLACE "(.)/+$" "\\1" trimmed "${prefix}")
  set(directory "${given}")
  if(NOT directory)
    if(trimmed STREQUAL "/usr" OR trimmed STREQUAL "/usr/local")
      set(directory "lib/systemd/user")
    else()
      set(directory "share/systemd/user")
    endif()
  endif()
  set(${out_prefix} "${trimmed}" PARENT_SCOPE)
  set(${out_directory} "${directory}" PARENT_SCOPE)
endfunction()

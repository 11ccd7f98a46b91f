# Removes the files that an install listed in its manifest (MANIFEST), below
# DESTDIR when that is set as it was for the install (the manifest leaves it
# out), then the package's own documentation directories when they are left
# empty.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is missing (install first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(dirs "")
foreach(file IN LISTS files)
  set(file "$ENV{DESTDIR}${file}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  if(file MATCHES "^(.*/share/doc/vandry)(/examples)?/[^/]+$")
    list(APPEND dirs "${CMAKE_MATCH_1}/examples" "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES dirs)
# rmdir leaves a directory that still holds something.
foreach(dir IN LISTS dirs)
  if(IS_DIRECTORY "${dir}")
    execute_process(COMMAND rmdir "${dir}" ERROR_QUIET)
  endif()
endforeach()

# Installs the build into a fresh prefix and checks that a desktop finds the
# program there: the binary, its desktop entry and its 32x32 icon.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(program ${PREFIX}/bin/orvane)
set(entry ${PREFIX}/share/applications/io.github.orvane.Orvane.desktop)
set(icon ${PREFIX}/share/icons/hicolor/32x32/apps/orvane.png)
foreach(path ${program} ${entry} ${icon})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
if(IS_DIRECTORY ${program} OR NOT EXISTS ${program})
  message(FATAL_ERROR "the program is not a file")
endif()
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${program} RESOLVED_DEPENDENCIES_VAR deps
     UNRESOLVED_DEPENDENCIES_VAR missing)
if(missing)
  message(FATAL_ERROR "the installed program misses libraries: ${missing}")
endif()

file(STRINGS ${entry} lines)
foreach(wanted "[Desktop Entry]" "Type=Application" "Name=Orvane" "Exec=orvane" "Icon=orvane")
  list(FIND lines "${wanted}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks '${wanted}'")
  endif()
endforeach()

# PNG header: width and height 32.
file(READ ${icon} header OFFSET 16 LIMIT 8 HEX)
if(NOT header STREQUAL "0000002000000020")
  message(FATAL_ERROR "icon is not a 32x32 PNG: ${header}")
endif()

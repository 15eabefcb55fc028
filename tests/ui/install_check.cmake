# Installs the build into a fresh prefix and checks that a desktop finds the
# program there: the binary, its desktop entry and its 32x32 icon; and that
# the home page lies where the installed program looks for it.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DHOME_PAGE=<path from the program's folder>
#         -DREADME=<README.md> -P install_check.cmake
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

# The README page, found from the program's folder as the program finds it:
# a UTF-8 document holding the whole rendered README and the pictures it shows.
get_filename_component(page ${PREFIX}/bin/${HOME_PAGE} ABSOLUTE)
if(NOT EXISTS ${page})
  message(FATAL_ERROR "home page not installed where the program looks: ${page}")
endif()
file(READ ${page} html)
file(STRINGS ${README} title REGEX "^# " LIMIT_COUNT 1)
string(REGEX REPLACE "^# " "" title "${title}")
foreach(wanted "<meta charset=\"utf-8\">" "<h1>${title}</h1>")
  string(FIND "${html}" "${wanted}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "home page lacks '${wanted}'")
  endif()
endforeach()
file(STRINGS ${README} sections REGEX "^## ")
string(REGEX MATCHALL "<h2>" rendered "${html}")
list(LENGTH sections wanted_count)
list(LENGTH rendered rendered_count)
if(NOT wanted_count EQUAL rendered_count)
  message(FATAL_ERROR "home page has ${rendered_count} sections, README.md ${wanted_count}")
endif()
string(REGEX MATCHALL "<img src=\"[^\"]+\"" images "${html}")
get_filename_component(page_dir ${page} DIRECTORY)
foreach(image ${images})
  string(REGEX REPLACE "^<img src=\"([^\"]+)\"$" "\\1" image "${image}")
  if(NOT EXISTS ${page_dir}/${image})
    message(FATAL_ERROR "home page picture not installed: ${image}")
  endif()
endforeach()

# Third-party pieces come from Debian packages (see scripts/setup.sh), never
# from copies in the tree. Their headers are reached through a small folder of
# links in the build tree, so that a cross build never puts the build
# machine's /usr/include in front of its own system headers.
set(VARDSNOW_DEPS_INCLUDE "${CMAKE_BINARY_DIR}/deps/include")
file(MAKE_DIRECTORY "${VARDSNOW_DEPS_INCLUDE}")

function(vardsnow_link_header name target)
  if(NOT EXISTS "${target}")
    message(FATAL_ERROR "${target} is missing: run scripts/setup.sh")
  endif()
  file(CREATE_LINK "${target}" "${VARDSNOW_DEPS_INCLUDE}/${name}" SYMBOLIC)
endfunction()

if(ANDROID)
  # The NDK has its own liblog and android/log.h.
  find_library(VARDSNOW_LIBLOG log REQUIRED)
else()
  if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    message(FATAL_ERROR "CMAKE_LIBRARY_ARCHITECTURE is unknown; the Debian multiarch folder is needed")
  endif()
  vardsnow_link_header(android /usr/include/android/android)
  set(VARDSNOW_LIBLOG "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android/liblog.so")
  if(NOT EXISTS "${VARDSNOW_LIBLOG}")
    message(FATAL_ERROR "${VARDSNOW_LIBLOG} is missing: run scripts/setup.sh")
  endif()
endif()

# stb_sprintf is compiled into the plug-in. Debian's libstb-dev puts it in
# /usr/include/stb; a machine without it (a phone build elsewhere) can point
# this at any folder holding stb/stb_sprintf.h.
set(VARDSNOW_STB_INCLUDE_DIR "/usr/include" CACHE PATH "Folder that holds stb/stb_sprintf.h")
if(NOT EXISTS "${VARDSNOW_STB_INCLUDE_DIR}/stb/stb_sprintf.h")
  message(FATAL_ERROR "${VARDSNOW_STB_INCLUDE_DIR}/stb/stb_sprintf.h is missing: install libstb-dev "
                      "(scripts/setup.sh) or set VARDSNOW_STB_INCLUDE_DIR to a folder holding stb/stb_sprintf.h")
endif()
vardsnow_link_header(stb "${VARDSNOW_STB_INCLUDE_DIR}/stb")

if(VARDSNOW_TESTBED OR VARDSNOW_FUZZ)
  vardsnow_link_header(ini.h /usr/include/ini.h)
  set(VARDSNOW_LIBINIH "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libinih.so")
  if(NOT EXISTS "${VARDSNOW_LIBINIH}")
    message(FATAL_ERROR "${VARDSNOW_LIBINIH} is missing: run scripts/setup.sh")
  endif()
endif()

if(VARDSNOW_TESTBED)
  # giflib for the preview's animations; the preview is left out where the
  # target has none (the arm32 lane).
  set(VARDSNOW_LIBGIF "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libgif.so")
  if(NOT EXISTS "${VARDSNOW_LIBGIF}" OR NOT EXISTS /usr/include/gif_lib.h)
    message(STATUS "giflib is not there for ${CMAKE_LIBRARY_ARCHITECTURE}: no preview tool in this build")
    set(VARDSNOW_LIBGIF "")
  else()
    vardsnow_link_header(gif_lib.h /usr/include/gif_lib.h)
  endif()

  # GoogleTest is built from Debian's sources with this build's compiler and flags.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()

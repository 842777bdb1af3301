# Third-party pieces come from Debian packages (see scripts/setup.sh), never
# from copies in the tree, each as an imported target that carries its
# include folder:
#   vardsnow::liblog   Android's liblog (__android_log_write); the NDK's own on a phone build
#   vardsnow::stb      stb_sprintf (and stb_image_write for the preview), header only
#   vardsnow::inih     the INI reader of the testbed host and its fuzzer
#   vardsnow::giflib   the preview's animations; absent where the target has none
# Headers are reached through small folders of links in the build tree, one
# per dependency, so that a cross build never puts the build machine's
# /usr/include in front of its own system headers.
function(vardsnow_header_folder out dep name target)
  if(NOT EXISTS "${target}")
    message(FATAL_ERROR "${target} is missing: run scripts/setup.sh")
  endif()
  set(folder "${CMAKE_BINARY_DIR}/deps/${dep}")
  file(MAKE_DIRECTORY "${folder}")
  file(CREATE_LINK "${target}" "${folder}/${name}" SYMBOLIC)
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

function(vardsnow_imported name location include)
  add_library(${name} UNKNOWN IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${location}")
  if(include)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${include}")
  endif()
endfunction()

function(vardsnow_multiarch_library out file)
  set(path "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: run scripts/setup.sh")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

if(NOT ANDROID AND NOT CMAKE_LIBRARY_ARCHITECTURE)
  message(FATAL_ERROR "CMAKE_LIBRARY_ARCHITECTURE is unknown; the Debian multiarch folder is needed")
endif()

if(ANDROID)
  # The NDK has its own liblog and android/log.h.
  find_library(VARDSNOW_LIBLOG log REQUIRED)
  vardsnow_imported(vardsnow::liblog "${VARDSNOW_LIBLOG}" "")
else()
  vardsnow_header_folder(liblog_include liblog android /usr/include/android/android)
  vardsnow_multiarch_library(liblog_path android/liblog.so)
  vardsnow_imported(vardsnow::liblog "${liblog_path}" "${liblog_include}")
endif()

# stb_sprintf is compiled into the plug-in. Debian's libstb-dev puts it in
# /usr/include/stb; a machine without it (a phone build elsewhere) can point
# this at any folder holding stb/stb_sprintf.h.
set(VARDSNOW_STB_INCLUDE_DIR "/usr/include" CACHE PATH "Folder that holds stb/stb_sprintf.h")
if(NOT EXISTS "${VARDSNOW_STB_INCLUDE_DIR}/stb/stb_sprintf.h")
  message(FATAL_ERROR "${VARDSNOW_STB_INCLUDE_DIR}/stb/stb_sprintf.h is missing: install libstb-dev "
                      "(scripts/setup.sh) or set VARDSNOW_STB_INCLUDE_DIR to a folder holding stb/stb_sprintf.h")
endif()
vardsnow_header_folder(stb_include stb stb "${VARDSNOW_STB_INCLUDE_DIR}/stb")
add_library(vardsnow::stb INTERFACE IMPORTED)
set_target_properties(vardsnow::stb PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${stb_include}")

if(VARDSNOW_TESTBED OR VARDSNOW_FUZZ)
  vardsnow_header_folder(inih_include inih ini.h /usr/include/ini.h)
  vardsnow_multiarch_library(inih_path libinih.so)
  vardsnow_imported(vardsnow::inih "${inih_path}" "${inih_include}")
endif()

if(VARDSNOW_TESTBED)
  # The preview is left out where the target has no giflib (the ARM lanes).
  if(EXISTS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libgif.so" AND EXISTS /usr/include/gif_lib.h)
    vardsnow_header_folder(gif_include giflib gif_lib.h /usr/include/gif_lib.h)
    vardsnow_imported(vardsnow::giflib "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libgif.so" "${gif_include}")
  else()
    message(STATUS "giflib is not there for ${CMAKE_LIBRARY_ARCHITECTURE}: no preview tool in this build")
  endif()

  # GoogleTest is built from Debian's sources with this build's compiler and flags.
  if(VARDSNOW_TESTS OR VARDSNOW_BENCH)
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
      message(FATAL_ERROR "/usr/src/googletest is missing: run scripts/setup.sh (or -DVARDSNOW_TESTS=OFF)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  endif()
endif()

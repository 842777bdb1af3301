# Is the Android NDK there? Says what to set when it is not, and stops.
# Read before project() (CMakeLists.txt), where a stop ends the configure
# step at once, and again by the toolchain file.
if(NOT DEFINED ENV{ANDROID_NDK_HOME} OR "$ENV{ANDROID_NDK_HOME}" STREQUAL "")
  message("VardSnow: set ANDROID_NDK_HOME to the Android NDK's folder to build for the phone, "
          "e.g. export ANDROID_NDK_HOME=$HOME/Android/Sdk/ndk/26.1.10909125")
  message(FATAL_ERROR "ANDROID_NDK_HOME is not set")
endif()
set(vardsnow_ndk_toolchain "$ENV{ANDROID_NDK_HOME}/build/cmake/android.toolchain.cmake")
if(NOT EXISTS "${vardsnow_ndk_toolchain}")
  message("VardSnow: ANDROID_NDK_HOME=$ENV{ANDROID_NDK_HOME} holds no build/cmake/android.toolchain.cmake; "
          "point it at an Android NDK's folder")
  message(FATAL_ERROR "no Android NDK at ANDROID_NDK_HOME")
endif()

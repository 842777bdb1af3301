# The phone's build: the Android NDK's own toolchain file, for armeabi-v7a,
# with the C++ runtime linked in statically. This file only checks that the
# NDK is there, says what to set when it is not, and picks the defaults.
#
#   ANDROID_NDK_HOME    the NDK's folder (environment), e.g. ~/Android/Sdk/ndk/26.1.10909125
#   ANDROID_PLATFORM    the lowest Android version the library loads on (cache, default below)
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

set(ANDROID_ABI "armeabi-v7a" CACHE STRING "Android ABI: the game is a 32-bit ARM app")
# 21 (Android 5.0) is the lowest level current NDKs build for, and bionic
# there has everything the library imports (tests/android/bionic_imports.txt).
set(ANDROID_PLATFORM "android-21" CACHE STRING "Lowest Android version the library loads on")
set(ANDROID_STL "c++_static" CACHE STRING "C++ runtime, linked into the library")

set(CMAKE_BUILD_TYPE "Release" CACHE STRING "The phone gets the optimised build")

include("${vardsnow_ndk_toolchain}")

# The phone's build: the Android NDK's own toolchain file, for armeabi-v7a,
# with the C++ runtime linked in statically. This file only checks that the
# NDK is there, says what to set when it is not, and picks the defaults.
#
#   ANDROID_NDK_HOME    the NDK's folder (environment), e.g. ~/Android/Sdk/ndk/26.1.10909125
#   ANDROID_PLATFORM    the lowest Android version the library loads on (cache, default below)
include("${CMAKE_CURRENT_LIST_DIR}/android-ndk-check.cmake")  # sets vardsnow_ndk_toolchain

set(ANDROID_ABI "armeabi-v7a" CACHE STRING "Android ABI: the game is a 32-bit ARM app")
# 21 (Android 5.0) is the lowest level current NDKs build for, and bionic
# there has everything the library imports (tests/android/bionic_imports.txt).
set(ANDROID_PLATFORM "android-21" CACHE STRING "Lowest Android version the library loads on")
set(ANDROID_STL "c++_static" CACHE STRING "C++ runtime, linked into the library")

set(CMAKE_BUILD_TYPE "Release" CACHE STRING "The phone gets the optimised build")

include("${vardsnow_ndk_toolchain}")

# Is the Android NDK there? Says what to set when it is not, and stops.
# Read before project() (CMakeLists.txt), where a stop ends the configure
# step at once, and again by the toolchain file.
if(NOT DEFINED ENV{ANDROID_NDK_HOME} OR "$ENV{ANDROID_NDK_HOME}" STREQUAL "")
  message(FATAL_ERROR "VardSnow: ANDROID_NDK_HOME is not set: set it to the Android NDK's folder to build for "
          "the phone, e.g. export ANDROID_NDK_HOME=$HOME/Android/Sdk/ndk/26.1.10909125")
endif()
set(vardsnow_ndk_toolchain "$ENV{ANDROID_NDK_HOME}/build/cmake/android.toolchain.cmake")
if(NOT EXISTS "${vardsnow_ndk_toolchain}")
  message(FATAL_ERROR "VardSnow: ANDROID_NDK_HOME=$ENV{ANDROID_NDK_HOME} holds no "
          "build/cmake/android.toolchain.cmake: point it at an Android NDK's folder")
endif()

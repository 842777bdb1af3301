# 32-bit ARM Linux built the way the Android NDK builds armeabi-v7a: clang and
# lld, ARMv7-A with NEON, the soft-float calling convention, Thumb, and the
# NDK's hardening flags. Headers and libraries are Debian's armel glibc ones;
# programs run under qemu-arm. The optimisation comes from the preset (a
# release build): glibc turns _FORTIFY_SOURCE off at -O0. With debug
# information, as the NDK builds (it strips when packaging): the ABI check
# (abi/) reads the types from it.
include("${CMAKE_CURRENT_LIST_DIR}/arm32-common.cmake")

set(triple arm-linux-gnueabi)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})

set(VARDSNOW_ARM_FLAGS
  "-march=armv7-a -mfpu=neon -mfloat-abi=softfp -mthumb -fstack-protector-strong -funwind-tables -D_FORTIFY_SOURCE=2 -g")
set(CMAKE_C_FLAGS_INIT "${VARDSNOW_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VARDSNOW_ARM_FLAGS}")

# lld with the NDK's link rules; --no-undefined also holds every shared
# library of the testbed to naming what it uses.
set(VARDSNOW_ARM_LINK "-fuse-ld=lld -Wl,--no-undefined -Wl,--no-undefined-version -Wl,--fatal-warnings -Wl,--hash-style=both")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VARDSNOW_ARM_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VARDSNOW_ARM_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VARDSNOW_ARM_LINK}")

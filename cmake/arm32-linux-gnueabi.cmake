# 32-bit ARM Linux (Debian armel multiarch, glibc), code generation as on an
# armeabi-v7a phone: ARMv7-A, VFPv3-D16, soft-float calling convention, Thumb.
# Programs run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

set(VARDSNOW_ARM_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=softfp -mthumb")
set(CMAKE_C_FLAGS_INIT "${VARDSNOW_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VARDSNOW_ARM_FLAGS}")

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
  qemu-arm -L /usr/arm-linux-gnueabi
  -E LD_LIBRARY_PATH=/usr/lib/arm-linux-gnueabi/android:/usr/lib/arm-linux-gnueabi)

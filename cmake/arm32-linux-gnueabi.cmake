# 32-bit ARM Linux (Debian armel multiarch, glibc), code generation as on an
# armeabi-v7a phone: ARMv7-A, VFPv3-D16, soft-float calling convention, Thumb.
# Programs run under qemu-arm.
include("${CMAKE_CURRENT_LIST_DIR}/arm32-common.cmake")

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

set(VARDSNOW_ARM_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=softfp -mthumb")
set(CMAKE_C_FLAGS_INIT "${VARDSNOW_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VARDSNOW_ARM_FLAGS}")

# Flake positions are compared bit for bit across builds, compilers and
# targets: single precision in the written order, so no fused multiply-add
# (-ffp-contract=off) and no reassociation (never -ffast-math). For every
# target of the project: the plug-in, and the tests' reference models, which
# must round as the plug-in does.
add_compile_options(-ffp-contract=off -fno-fast-math)
# No vector float arithmetic either. Clang's loop and SLP vectorisers are on
# by default, and on ARMv7 with NEON (the phone's build) they turn float code
# into Advanced SIMD instructions, which flush denormals to zero where VFP's
# scalar ones do not: the same flake then lands elsewhere on the phone. With
# both off every float operation is a VFP one; tests/android/check_vfp_only.cmake
# disassembles the ARM library and holds it to that. GCC vectorises only at
# -O3 and the GCC ARM lane has no NEON (vfpv3-d16).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fno-vectorize -fno-slp-vectorize)
endif()

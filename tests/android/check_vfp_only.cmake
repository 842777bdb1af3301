# Fails when the ARM library holds any Advanced SIMD (NEON) floating-point
# data-processing instruction: one whose data type is a float (f32 or f16,
# conversions to and from integers included) and whose registers are all
# d or q registers. ARMv7's NEON flushes denormals to zero, where VFP's
# single-precision instructions (s registers) and double-precision ones
# (.f64 on d registers) do not, so one vectorised loop makes the phone's
# flakes differ from every other build's. Loads, stores and moves keep the
# bits and are allowed.
#
#   cmake -DOBJDUMP=arm-linux-gnueabi-objdump -DREADELF=arm-linux-gnueabi-readelf \
#         -DLIBRARY=libVardSnowMobile.so -P check_vfp_only.cmake
#   (or LLVM's llvm-objdump and llvm-readelf, as the NDK has them)
foreach(var OBJDUMP READELF LIBRARY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_vfp_only: set -D${var}=...")
  endif()
endforeach()

# GNU objdump reads the library's build attributes; LLVM's must be told
# that the code is Thumb and that NEON is there to decode.
set(decode "")
get_filename_component(objdump_name "${OBJDUMP}" NAME)
if(objdump_name MATCHES "llvm")
  set(decode --triple=thumbv7-linux-androideabi --mattr=+neon)
endif()
# Without mapping symbols ($t, $a) an objdump cannot tell Thumb from ARM
# code and may decode some of it as the other, missing what is there: the
# check reads the unstripped library (the build's, not the package's).
execute_process(COMMAND "${READELF}" -s "${LIBRARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT symbols MATCHES " [$]t([.][0-9]+)?\n")
  message(FATAL_ERROR "check_vfp_only: ${LIBRARY} has no mapping symbols (\$t): stripped? "
    "Check the unstripped library, which the build leaves in its lib/ folder")
endif()
execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn ${decode} "${LIBRARY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_vfp_only: ${OBJDUMP} failed (${status}): ${errors}")
endif()

# One line per instruction; a function's heading names where it is.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(function "")
set(found 0)
set(report "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
    continue()
  endif()
  # Mnemonic (condition codes included) with a float among its data types.
  if(NOT line MATCHES "^ *[0-9a-f]+:[ \t]+(v[a-z0-9]+)((\\.[a-z0-9]+)*\\.f(32|16)(\\.[a-z0-9]+)?)[ \t]+([^@;]*)")
    continue()
  endif()
  set(mnemonic "${CMAKE_MATCH_1}")
  set(operands "${CMAKE_MATCH_6}")
  if(mnemonic MATCHES "^v(ld|st|mov|dup|push|pop|mrs|msr|ldm|stm)")
    continue()
  endif()
  # A VFP instruction names at least one s register; NEON names none.
  if(NOT operands MATCHES "(^|[^a-z0-9_])[dq][0-9]+" OR operands MATCHES "(^|[^a-z0-9_])s[0-9]+")
    continue()
  endif()
  math(EXPR found "${found} + 1")
  if(found LESS_EQUAL 40)
    string(STRIP "${line}" shown)
    string(APPEND report "\n  ${shown}    in ${function}")
  endif()
endforeach()

if(found GREATER 0)
  message(FATAL_ERROR "check_vfp_only: ${found} NEON floating-point instruction(s) in ${LIBRARY} "
    "(each float operation must be a VFP one; see cmake/ExactFloat.cmake):${report}")
endif()
message(STATUS "check_vfp_only: no NEON floating-point instruction in ${LIBRARY}")

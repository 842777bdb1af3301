cmake_minimum_required(VERSION 3.25)
# The ARM library's ABI against the committed baseline, and the tuner
# against the library:
#   abidiff  BASELINE (abidw's record of the library) with the library just
#            built: any change of an exported symbol, type or layout fails;
#   REASONS  holds the baseline's SHA-256 at the start of a line, followed
#            by why it was last updated, so a baseline changed without a
#            reason fails too;
#   abicompat (weak mode) the tuner, built against the installed SDK, with
#            the library: every symbol and type it uses is there, unchanged.
# A change that is meant: bash abi/update.sh, then add the reason line.
#   -DABIDIFF= -DABICOMPAT= -DBASELINE= -DREASONS= -DLIBRARY= [-DTUNER=]
file(SHA256 "${BASELINE}" digest)
file(STRINGS "${REASONS}" reasons REGEX "^${digest} ")
if(NOT reasons)
  message(FATAL_ERROR "${BASELINE} (SHA-256 ${digest}) has no line in ${REASONS}: "
                      "say on one line, after the digest, why the ABI changed")
endif()

execute_process(COMMAND "${ABIDIFF}" --no-unreferenced-symbols "${BASELINE}" "${LIBRARY}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the library's ABI differs from ${BASELINE} (abidiff exit ${status}):\n${out}${err}\n"
                      "If the change is meant: bash abi/update.sh, then a reason line in ${REASONS}.")
endif()
message(STATUS "ABI as in the baseline: ${reasons}")

if(TUNER)
  execute_process(COMMAND "${ABICOMPAT}" --weak-mode "${TUNER}" "${LIBRARY}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the tuner does not fit the library (abicompat exit ${status}):\n${out}${err}")
  endif()
  message(STATUS "the tuner fits the library")
endif()

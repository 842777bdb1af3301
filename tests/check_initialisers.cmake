cmake_minimum_required(VERSION 3.25)
# The library's static initialisers, as the compilers name them
# (_GLOBAL__sub_I_<source>): only start-up's. Every other global is
# constant-initialised, so loading the library runs no other code.
execute_process(COMMAND "${NM}" "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "_GLOBAL__sub_I_[^\n]+" found "${listing}")
if(NOT found STREQUAL "_GLOBAL__sub_I_startup.cpp")
  message(FATAL_ERROR "static initialisers: \"${found}\"; only _GLOBAL__sub_I_startup.cpp is the library's")
endif()
message(STATUS "one static initialiser: ${found}")

# A knob is one field and one row: a copy of vardsnow/look.h with a
# thirteenth knob added (a field after fieldLift, a row after FieldLift's,
# fading flakes and needing each flake's vertices) must build with -Wall
# -Wextra -Werror, and the table, the presets, the per-vertex choice and the
# fades must see it, with no other edit.
#
#   cmake -DCXX=g++ -DSOURCE=include -DWORK=dir -DPROBE=tests/sdk/knob_row_probe.cpp -P check_knob_row.cmake
foreach(var CXX SOURCE WORK PROBE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_knob_row: set -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(COPY "${SOURCE}/vardsnow" DESTINATION "${WORK}/include")
set(header "${WORK}/include/vardsnow/look.h")
file(READ "${header}" text)

# The field, after fieldLift's line.
string(REGEX MATCH "\n([ ]*float fieldLift;[^\n]*)\n" field_line "${text}")
if(NOT field_line)
  message(FATAL_ERROR "check_knob_row: no line declaring fieldLift in look.h")
endif()
string(REPLACE "${CMAKE_MATCH_1}" "${CMAKE_MATCH_1}\n    float extraKnob;     // 0 .. 2: a thirteenth knob, added by the test" text "${text}")

# The row, after FieldLift's: the same row for the new field, its range
# 0 .. 2, and its last two flags (it fades flakes, and needs each flake's
# own vertices) true.
string(REGEX MATCH "\n([ ]*VARDSNOW_LOOK_KNOB\\(\"FieldLift\"[^\n]*)\n" row_line "${text}")
if(NOT row_line)
  message(FATAL_ERROR "check_knob_row: no row for FieldLift in look.h")
endif()
set(row "${CMAKE_MATCH_1}")
string(REPLACE "\"FieldLift\"" "\"ExtraKnob\"" new_row "${row}")
string(REPLACE "fieldLift" "extraKnob" new_row "${new_row}")
string(REPLACE "-1.0f, 1.0f" "0.0f, 2.0f" new_row "${new_row}")
string(REGEX REPLACE "false, false\\),[ ]*$" "true, true)," new_row "${new_row}")
string(REPLACE "${row}" "${row}\n${new_row}" text "${text}")
file(WRITE "${header}" "${text}")

execute_process(
  COMMAND "${CXX}" -std=c++17 -Wall -Wextra -Werror -I "${WORK}/include" -o "${WORK}/probe" "${PROBE}"
  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "check_knob_row: look.h with a thirteenth knob does not build:\n${out}${err}")
endif()
execute_process(COMMAND "${WORK}/probe" RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "check_knob_row: the thirteenth knob is not seen everywhere:\n${out}${err}")
endif()
message(STATUS "check_knob_row: a thirteenth knob is one field and one row")

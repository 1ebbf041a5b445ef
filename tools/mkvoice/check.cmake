# Builds the tones pack and checks a trace against it: the fragments the
# pack's voices lack are listed once each, the status says some are missing.
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${MKVOICE} build ${SOURCE} ${WORK_DIR}/t.res WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkvoice build failed")
endif()
execute_process(COMMAND ${MKVOICE} check ${TRACE} ${WORK_DIR}/t.res WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(want "missing voice 0 fragment 9999 \"\" (first at trace line 2)
missing voice 5 fragment 5038 \"\" (first at trace line 5)
2 missing
")
if(NOT rc EQUAL 1 OR NOT out STREQUAL want)
  message(FATAL_ERROR "mkvoice check gave status ${rc} and\n${out}\nnot\n${want}")
endif()
if(NOT err MATCHES "check_trace.txt:7: a voice line without its voice or fragments is skipped")
  message(FATAL_ERROR "the damaged line is not named: ${err}")
endif()

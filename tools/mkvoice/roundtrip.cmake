# Builds a voice source with its pause table, dumps both to text, builds the
# dump: the same pack and the same pause table.
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(step "build;${SOURCE};${WORK_DIR}/a.res;${WORK_DIR}/a_timing.txt"
             "dump;${WORK_DIR}/a.res;${WORK_DIR}/a.txt;${WORK_DIR}/a_timing.txt"
             "build;${WORK_DIR}/a.txt;${WORK_DIR}/b.res;${WORK_DIR}/b_timing.txt")
  execute_process(COMMAND ${MKVOICE} ${step} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkvoice ${step} failed")
  endif()
endforeach()
foreach(pair "a.res;b.res" "a_timing.txt;b_timing.txt")
  list(GET pair 0 a)
  list(GET pair 1 b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${a} ${WORK_DIR}/${b} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "the dump does not build the same ${a}")
  endif()
endforeach()

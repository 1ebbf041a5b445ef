# Builds the demo source, dumps it to text, builds the dump: same bytes.
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(step "build;${SOURCE};${WORK_DIR}/a.res" "dump;${WORK_DIR}/a.res;${WORK_DIR}/a.txt"
             "build;${WORK_DIR}/a.txt;${WORK_DIR}/b.res")
  execute_process(COMMAND ${MKSND} ${step} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mksnd ${step} failed")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/a.res ${WORK_DIR}/b.res RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the dump does not build the same file")
endif()

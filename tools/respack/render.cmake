# respack render: font 408 of the demo panels.res against its golden image,
# and a sprite round trip: a text picture packed as a run-length sprite,
# drawn to a BMP, packed again from that BMP and drawn again gives the same
# file (and the golden one).
file(MAKE_DIRECTORY ${WORK_DIR})
if(NOT EXISTS ${DEMO_DIR}/panels.res)
  message(FATAL_ERROR "${DEMO_DIR}/panels.res is missing: build the demo_data target")
endif()
function(run)
  execute_process(COMMAND ${RESPACK} ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "respack ${ARGN} failed: ${err}")
  endif()
endfunction()
function(same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${a} differs from ${b}")
  endif()
endfunction()
run(render ${DEMO_DIR}/panels.res font 408 "Aerolune 2\\nDemo" ${WORK_DIR}/font408.bmp)
same(${WORK_DIR}/font408.bmp ${SOURCE_DIR}/testdata/font408_aerolune2_demo.bmp)

run(build ${SOURCE_DIR}/testdata/sprite1.txt ${WORK_DIR}/sprite1.res)
foreach(item 0 1)
  run(render ${WORK_DIR}/sprite1.res sprite 500:${item} ${WORK_DIR}/first${item}.bmp)
endforeach()
# Manifest paths are relative to the manifest.
file(RELATIVE_PATH palette ${WORK_DIR} ${SOURCE_DIR}/../../data/demo/panels/palette1000.txt)
file(WRITE ${WORK_DIR}/sprite2.txt
  "palette 1000 ${palette}\n"
  "compound 500 type=2\n  sprite first0.bmp\n  sprite first1.bmp\nend\n")
run(build ${WORK_DIR}/sprite2.txt ${WORK_DIR}/sprite2.res)
foreach(item 0 1)
  run(render ${WORK_DIR}/sprite2.res sprite 500:${item} ${WORK_DIR}/second${item}.bmp)
  same(${WORK_DIR}/first${item}.bmp ${WORK_DIR}/second${item}.bmp)
endforeach()
same(${WORK_DIR}/first1.bmp ${SOURCE_DIR}/testdata/sprite_busy.bmp)

# Builds the demo region twice (the same bytes each time), reads its files
# back through the readers, and checks the refusals.
file(REMOVE_RECURSE ${WORK_DIR})
foreach(n 1 2)
  execute_process(COMMAND ${MKREGION} build ${SOURCE} ${WORK_DIR}/data${n} ${WORK_DIR}/obj${n}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkregion build failed: ${err}")
  endif()
endforeach()
foreach(f data/regions/sanfran/region.cfg data/regions/sanfran/airports/demb/fbo2.cfg
          data/regions/sanfran/credits.txt obj/sanfran.obj obj/outline905.bin)
  string(REPLACE "data/" "data1/" a ${f})
  string(REPLACE "obj/" "obj1/" a ${a})
  string(REPLACE "data/" "data2/" b ${f})
  string(REPLACE "obj/" "obj2/" b ${b})
  file(SHA256 ${WORK_DIR}/${a} h1)
  file(SHA256 ${WORK_DIR}/${b} h2)
  if(NOT h1 STREQUAL h2)
    message(FATAL_ERROR "two builds of ${f} differ")
  endif()
endforeach()
# The outline: five points of two 16-bit words, then the end mark.
file(SIZE ${WORK_DIR}/obj1/outline905.bin size)
if(NOT size EQUAL 24)
  message(FATAL_ERROR "outline905.bin is ${size} bytes")
endif()

function(dump file)
  execute_process(COMMAND ${MKREGION} dump ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkregion dump ${file} failed: ${err}")
  endif()
  foreach(want ${ARGN})
    string(FIND "${out}" "${want}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "dump of ${file} lacks \"${want}\":\n${out}")
    endif()
  endforeach()
endfunction()
dump(${WORK_DIR}/data1/regions/sanfran/region.cfg "reg_utm_zone = 10" "reg_utm_offset = 536808 4151808")
dump(${WORK_DIR}/data1/regions/sanfran/airports/demb/fbo.cfg "fbo_type = 1" "fbo_center = 16192 11192 20")
dump(${WORK_DIR}/obj1/sanfran.obj "feature hangar at 8252 8152 4 radius 25 levels 1 heading 90"
     "feature tw_tower at 8292 8232 4" "field dema at 8192 8192 4" "field demb at 16192 11192 6")

# A record of an unknown type ends the read, naming the file.
execute_process(COMMAND ${MKREGION} dump ${BADTYPE} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "ERROR: Wrong obj type 5 in .*badtype.obj")
  message(FATAL_ERROR "bad type: ${rc} ${err}")
endif()

# A bad description is refused by its line, and nothing is written.
execute_process(COMMAND ${MKREGION} build ${BAD} ${WORK_DIR}/baddata ${WORK_DIR}/badobj
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "bad.txt:4: reg_utm_offset needs 2 number")
  message(FATAL_ERROR "bad description: ${rc} ${err}")
endif()
if(EXISTS ${WORK_DIR}/baddata OR EXISTS ${WORK_DIR}/badobj)
  message(FATAL_ERROR "a refused description wrote files")
endif()

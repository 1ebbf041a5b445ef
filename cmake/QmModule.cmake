# Helpers shared by every area: one module directory = one static library,
# one test binary per module.

set(QM_WARNINGS -Wall -Wextra)
if(QM_WERROR)
  list(APPEND QM_WARNINGS -Werror)
endif()

# The sanitizer build is optimised (the build type's -O0 would make a whole
# flight several times slower than a user's), with frame pointers kept so
# that the sanitizers' stacks stay whole. QM_SANITIZE_OPT=-O0 for debugging.
# Optimised, the instrumented code makes g++ take libstdc++'s own regex and
# function objects for used-uninitialised; the release build keeps that
# warning for the project's code.
set(QM_SANITIZE_OPT "-O1" CACHE STRING "Optimisation of the sanitizer build")
if(QM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      ${QM_SANITIZE_OPT} $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-maybe-uninitialized>)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer build for the threaded tests (scripts/tsan); it cannot be
# combined with AddressSanitizer.
option(QM_TSAN "Build with ThreadSanitizer" OFF)
if(QM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# In a fuzz build every library carries sanitizer and coverage
# instrumentation, so a fuzz target sees inside all the code it exercises (the
# readers and what they call), and every program and tool that links them
# needs the sanitizer runtimes too.
if(QM_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()
if(QM_FUZZ AND NOT QM_SANITIZE)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-fsanitize=address,undefined>")
endif()

# Strict IEEE arithmetic everywhere: projection rounding depends on it.
add_compile_options(-fno-fast-math -ffp-contract=off)

# Several people work in one tree at once: with QM_LENIENT_SOURCES a module's
# listed source that does not exist yet is left out (with a note) instead of
# failing the whole configure. Never set in CI.
option(QM_LENIENT_SOURCES "Skip listed sources that do not exist yet" OFF)
function(qm_existing_sources out)
  set(kept)
  foreach(src ${ARGN})
    if(QM_LENIENT_SOURCES AND NOT IS_ABSOLUTE ${src} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      message(STATUS "skipping missing source ${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# qm_module(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# Headers sit beside the sources; users include them as "<module>/<header>.h".
function(qm_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  qm_existing_sources(ARG_SOURCES ${ARG_SOURCES})
  if(QM_LENIENT_SOURCES AND NOT ARG_SOURCES)
    message(STATUS "skipping module ${name}: no sources yet")
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${name} PUBLIC ${parent})
  target_compile_options(${name} PRIVATE ${QM_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# qm_module_test(<module> SOURCES <files...> [DEPS <extra targets...>])
# Builds <module>_test from the module's *_test.cpp files with the shared test
# main (null platform backend) and registers every test with CTest.
function(qm_module_test name)
  if(NOT QM_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  qm_existing_sources(ARG_SOURCES ${ARG_SOURCES})
  if(NOT ARG_SOURCES OR (QM_LENIENT_SOURCES AND NOT TARGET ${name}))
    return()
  endif()
  add_executable(${name}_test ${ARG_SOURCES})
  target_compile_options(${name}_test PRIVATE ${QM_WARNINGS})
  target_link_libraries(${name}_test PRIVATE ${name} ${ARG_DEPS} qm_test_main GTest::gtest GTest::gmock)
  # The C++ run-time's shared library is read before the archives: else the
  # test framework's references to std::string members are taken from any
  # library object that holds an out-of-line copy (optimised builds make
  # some), and that object comes in with the functions a test's own
  # stand-ins define (a duplicate definition). The linker's as-needed default
  # would drop a library named before anything refers to it, so it is kept.
  target_link_options(${name}_test PRIVATE "LINKER:--push-state,--no-as-needed,-lstdc++,--pop-state")
  set_target_properties(${name}_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}_test
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "PLATFORM_BACKEND=null"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qm_subdirs(<dir>...): adds each listed module directory that exists yet.
# The lists name every module of an area up front, so that work on several
# modules at once never edits the same list.
function(qm_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# velmar_library(<name> [RECURSE] DEPS <targets...> [EXCLUDE <files...>])
# One static library per subsystem folder: every .cpp of the calling folder
# (and of its subfolders with RECURSE), named velmar_<name>, headers included
# by path from the repository root. EXCLUDE: sources of the folder (names
# relative to it) that another target of the folder compiles.
function(velmar_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS;EXCLUDE" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    # A folder whose sources are still to come builds an empty library.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(velmar_${name} STATIC ${sources})
  target_include_directories(velmar_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(velmar_${name} PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(velmar_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  # The foundation libraries and the platform adapter call each other.
  set_target_properties(velmar_${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
endfunction()

# velmar_unity_by_folder(<target> [ALONE <subfolders...>]): the target's
# unity batches each hold the sources of one subfolder; the sources of the
# target's own folder and of the ALONE subfolders are compiled one by one. A
# program linking the library then takes a batch's objects (and the shared
# libraries they call) only when it calls into that subfolder.
function(velmar_unity_by_folder target)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    get_filename_component(folder ${relative} DIRECTORY)
    if(folder AND NOT folder MATCHES "^\\.\\." AND NOT folder IN_LIST ARG_ALONE)
      string(MAKE_C_IDENTIFIER ${folder} group)
      set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${group})
    endif()
  endforeach()
endfunction()

# The tests' own code (the test programs, their support library and the fuzz
# seed replays) is compiled at one level whatever level the libraries it
# checks have: its speed does not count. In the sanitizer build, which
# compiles every test program, that level is -O0: the largest game test batch
# took 33-39 s there against 50-51 s at -Og (and 74-99 s at -O1), and the
# sanitizers check every access the source makes. The other trees keep -Og
# (the largest test batch of the Release tree took 33 s at -O2 against 12 s),
# so the optimiser's flow warnings (uninitialised values, bounds) still read
# the support library and the threaded programs' tests.
if(VELMAR_SANITIZE)
  set(VELMAR_TEST_OPTIMIZATION -O0)
else()
  set(VELMAR_TEST_OPTIMIZATION -Og)
endif()

# velmar_test(<name> DIR <folder under tests/> LIBS <targets...> [RESOURCE_LOCK <names...>] [TIMEOUT <s>]
#             [COST <n>] [FIRST <suites...>] [CASES <suites...>])
# One GoogleTest executable per library, each of its suites one CTest test
# (velmar_add_suites), each case of the CASES suites one.
# RESOURCE_LOCK: CTest never runs two tests that hold one of the names at
# once (for programs whose tests bind fixed ports).
function(velmar_test name)
  cmake_parse_arguments(ARG "" "DIR;TIMEOUT;COST" "LIBS;RESOURCE_LOCK;CASES;FIRST" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_compile_options(${name}_tests PRIVATE -Wall -Wextra -Werror)
  target_compile_options(${name}_tests PRIVATE ${VELMAR_TEST_OPTIMIZATION})
  # The support library calls into the libraries under test: they come again
  # after it.
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} velmar_test_support ${ARG_LIBS} GTest::gtest GTest::gmock
                                              GTest::gtest_main)
  if(VELMAR_SANITIZE)
    # Which suites start threads, for scripts/tsan (see the source).
    set(census ${PROJECT_SOURCE_DIR}/tests/support/census/threadcensus.cpp)
    set_source_files_properties(${census} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_sources(${name}_tests PRIVATE ${census})
    target_link_libraries(${name}_tests PRIVATE ${CMAKE_DL_LIBS})
  endif()
  velmar_add_suites(${name}_tests RESOURCE_LOCK ${ARG_RESOURCE_LOCK} TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST}
                    FIRST ${ARG_FIRST} CASES ${ARG_CASES})
endfunction()

# Seconds one suite may run before CTest ends it as failed: a hung test
# costs this much, not the run's whole budget.
set(VELMAR_SUITE_TIMEOUT 900 CACHE STRING "Seconds a test suite may take under CTest")

# velmar_add_suites(<target> [PREFIX <text>] [RESOURCE_LOCK <names...>] [TIMEOUT <s>] [COST <n>]
#                   [FIRST <suites...>] [CASES <suites...>])
# Registers each GoogleTest suite of the program as one CTest test named
# after the suite (PREFIX before it): one process per suite, not per case.
# CASES: suites whose cases each make engine runs of their own that no other
# case shares; each of their cases is a CTest test of its own
# (<Suite>.<Case>), so that CTest runs them side by side and the suite's
# runs one after another are not the longest path of the run.
# COST: CTest starts costlier tests first (a fresh build folder has no
# timings of its own yet): the programs whose suites run the engine.
# FIRST: the program's suites that take longest, longest first; CTest starts
# them before the program's others (their COST above the program's, in
# their order), so the longest engine runs are not the run's tail.
# CTest reads the suites (--gtest_list_tests) when it starts, only after the
# program was rebuilt (cmake/VelmarSuites.cmake); each suite writes its
# GoogleTest XML to test-results/<target>/ in the build tree, where
# scripts/test counts the cases run.
function(velmar_add_suites target)
  cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT;COST" "RESOURCE_LOCK;CASES;FIRST" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${VELMAR_SUITE_TIMEOUT})
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(velmar_program [==[$<TARGET_FILE:${target}>]==])
set(velmar_target [==[${target}]==])
set(velmar_prefix [==[${ARG_PREFIX}]==])
set(velmar_results [==[${PROJECT_BINARY_DIR}/test-results]==])
set(velmar_timeout [==[${ARG_TIMEOUT}]==])
set(velmar_lock [==[${ARG_RESOURCE_LOCK}]==])
set(velmar_workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(velmar_cmake [==[${CMAKE_COMMAND}]==])
set(velmar_cost [==[${ARG_COST}]==])
set(velmar_case_suites [==[${ARG_CASES}]==])
set(velmar_first_suites [==[${ARG_FIRST}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/VelmarSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# velmar_bench(<name> LIBS <targets...>): a Google Benchmark program bench/<name>.cpp
function(velmar_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

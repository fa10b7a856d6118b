# velmar_library(<name> [RECURSE] DEPS <targets...>)
# One static library per subsystem folder: every .cpp of the calling folder
# (and of its subfolders with RECURSE), named velmar_<name>, headers included
# by path from the repository root.
function(velmar_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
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

# velmar_test(<name> DIR <folder under tests/> LIBS <targets...> [RESOURCE_LOCK <names...>])
# One GoogleTest executable per library; each test case is registered with CTest.
# RESOURCE_LOCK: CTest never runs two tests that hold one of the names at
# once (for programs whose tests bind fixed ports).
function(velmar_test name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;RESOURCE_LOCK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_compile_options(${name}_tests PRIVATE -Wall -Wextra -Werror)
  # The support library calls into the libraries under test: they come again
  # after it.
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} velmar_test_support ${ARG_LIBS} GTest::gtest GTest::gmock
                                              GTest::gtest_main)
  # On a desktop the tests stay headless as in CI: no window of theirs
  # reaches the user's display (the display tests start their own X server).
  # The list's separator survives gtest_discover_tests' rounds of list
  # expansion and script writing only when escaped three times over.
  string(REPEAT "\\" 7 escaped)
  set(headless "DISPLAY=unset:${escaped};WAYLAND_DISPLAY=unset:")
  # A test that skips (GTEST_SKIP prints "<file>:<line>: Skipped") is
  # reported as skipped, not as passed.
  set(skipped ": Skipped")
  if(ARG_RESOURCE_LOCK)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}" ENVIRONMENT_MODIFICATION "${headless}"
                                    SKIP_REGULAR_EXPRESSION "${skipped}")
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT_MODIFICATION "${headless}" SKIP_REGULAR_EXPRESSION "${skipped}")
  endif()
endfunction()

# velmar_bench(<name> LIBS <targets...>): a Google Benchmark program bench/<name>.cpp
function(velmar_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

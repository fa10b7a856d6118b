# Run by CTest before it runs anything (each test program's include file sets
# the variables below and includes this): registers one CTest test per
# GoogleTest suite of the program, named after the suite, which runs the
# program once with a filter for that suite. A program's list of suites is
# read with --gtest_list_tests only when the program is newer than the list.
#
#   velmar_program   the test program
#   velmar_target    its target name (names the list, the results and a label)
#   velmar_prefix    put before every suite's name (may be empty)
#   velmar_results   folder of the GoogleTest XML results, one file per suite
#   velmar_timeout   seconds a suite may take before CTest ends it
#   velmar_lock      resource locks every suite of the program holds
#   velmar_workdir   the folder the program runs in
#   velmar_cmake     the cmake program
#   velmar_cost      CTest's COST of each suite (may be empty)
#   velmar_first_suites  the suites started before the program's others,
#                    longest first (their COST above velmar_cost)
#   velmar_case_suites  the suites registered one CTest test per case
#                    (<Suite>.<Case>) instead of one for the suite
set(velmar_suites_file "${velmar_workdir}/${velmar_target}_suites.cmake")
# The list's first line; a list written in an older form is read again.
set(velmar_suites_form "# ${velmar_target}: one test per GoogleTest suite (cases listed), written from its --gtest_list_tests")

if(NOT EXISTS "${velmar_program}")
  # As gtest_discover_tests does: a program not built is a test that fails.
  add_test("${velmar_target}_NOT_BUILT" "${velmar_target}_NOT_BUILT")
  return()
endif()

set(velmar_suites_first "")
if(EXISTS "${velmar_suites_file}")
  file(STRINGS "${velmar_suites_file}" velmar_suites_first LIMIT_COUNT 1)
endif()
if(NOT velmar_suites_first STREQUAL velmar_suites_form OR "${velmar_program}" IS_NEWER_THAN "${velmar_suites_file}")
  set(velmar_list_json "${velmar_workdir}/${velmar_target}_list.json")
  file(REMOVE "${velmar_list_json}")
  execute_process(COMMAND "${velmar_cmake}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY "${velmar_program}"
                          --gtest_list_tests "--gtest_output=json:${velmar_list_json}"
                  WORKING_DIRECTORY "${velmar_workdir}" TIMEOUT 120 RESULT_VARIABLE velmar_listed
                  OUTPUT_VARIABLE velmar_list_output ERROR_VARIABLE velmar_list_output)
  if(NOT velmar_listed EQUAL 0 OR NOT EXISTS "${velmar_list_json}")
    message(FATAL_ERROR "${velmar_program} --gtest_list_tests failed (${velmar_listed}):\n${velmar_list_output}")
  endif()
  file(READ "${velmar_list_json}" velmar_list)
  string(JSON velmar_suite_count LENGTH "${velmar_list}" testsuites)
  set(velmar_cases 0)
  set(velmar_lines "${velmar_suites_form}\n")
  if(velmar_suite_count GREATER 0)
    math(EXPR velmar_last "${velmar_suite_count} - 1")
    foreach(velmar_index RANGE ${velmar_last})
      string(JSON velmar_suite GET "${velmar_list}" testsuites ${velmar_index} name)
      string(JSON velmar_suite_cases GET "${velmar_list}" testsuites ${velmar_index} tests)
      math(EXPR velmar_cases "${velmar_cases} + ${velmar_suite_cases}")
      # One result file per suite; a parameterised suite's name holds '/'.
      string(REPLACE "/" "-" velmar_result "${velmar_suite}")
      set(velmar_case_names "")
      if(velmar_suite_cases GREATER 0)
        math(EXPR velmar_case_last "${velmar_suite_cases} - 1")
        foreach(velmar_case_index RANGE ${velmar_case_last})
          string(JSON velmar_case GET "${velmar_list}" testsuites ${velmar_index} testsuite ${velmar_case_index} name)
          list(APPEND velmar_case_names "${velmar_case}")
        endforeach()
      endif()
      string(APPEND velmar_lines "velmar_suite([==[${velmar_suite}]==] [==[${velmar_result}]==] [==[${velmar_case_names}]==])"
             "  # ${velmar_suite_cases} cases\n")
    endforeach()
  endif()
  string(APPEND velmar_lines "# ${velmar_cases} cases in ${velmar_suite_count} suites\n")
  file(WRITE "${velmar_suites_file}" "${velmar_lines}")
endif()

# velmar_suite(<suite> <result file name> <its cases>): the suite's CTest
# test, or one per case for a suite of velmar_case_suites. A name that
# another program's suite took already gets the program's name in front.
macro(velmar_suite velmar_suite_name velmar_result_name velmar_suite_case_names)
  set(velmar_test_name "${velmar_prefix}${velmar_suite_name}")
  list(FIND velmar_registered_suites "${velmar_test_name}" velmar_taken)
  if(NOT velmar_taken EQUAL -1)
    set(velmar_test_name "${velmar_target}.${velmar_suite_name}")
  endif()
  list(APPEND velmar_registered_suites "${velmar_test_name}")
  # A suite of velmar_first_suites costs more than the program's others,
  # the first named most.
  set(velmar_suite_cost "${velmar_cost}")
  list(FIND velmar_first_suites "${velmar_suite_name}" velmar_first_index)
  if(NOT velmar_first_index EQUAL -1)
    list(LENGTH velmar_first_suites velmar_first_count)
    if("${velmar_suite_cost}" STREQUAL "")
      set(velmar_suite_cost 0)
    endif()
    math(EXPR velmar_suite_cost "${velmar_suite_cost} + 100 * (${velmar_first_count} - ${velmar_first_index})")
  endif()
  list(FIND velmar_case_suites "${velmar_suite_name}" velmar_by_case)
  if(velmar_by_case EQUAL -1)
    velmar_add_run("${velmar_test_name}" "${velmar_suite_name}.*" "${velmar_result_name}")
  else()
    foreach(velmar_case_name ${velmar_suite_case_names})
      # A disabled case runs in no test, as in the suite's filter.
      if(velmar_case_name MATCHES "^DISABLED_")
        continue()
      endif()
      string(REPLACE "/" "-" velmar_case_result "${velmar_case_name}")
      velmar_add_run("${velmar_test_name}.${velmar_case_name}" "${velmar_suite_name}.${velmar_case_name}"
                     "${velmar_result_name}.${velmar_case_result}")
    endforeach()
  endif()
endmacro()

# velmar_add_run(<test name> <filter> <result file name>): one CTest test
# running the program with the filter.
macro(velmar_add_run velmar_run_name velmar_run_filter velmar_run_result)
  add_test("${velmar_run_name}" "${velmar_program}" "--gtest_filter=${velmar_run_filter}"
           "--gtest_output=xml:${velmar_results}/${velmar_target}/${velmar_run_result}.xml")
  # On a desktop the tests stay headless as in CI: no window of theirs
  # reaches the user's display (the display tests start their own X server).
  set_tests_properties("${velmar_run_name}" PROPERTIES WORKING_DIRECTORY "${velmar_workdir}"
                       ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:" TIMEOUT "${velmar_timeout}"
                       LABELS "${velmar_target}")
  if(NOT "${velmar_suite_cost}" STREQUAL "")
    set_tests_properties("${velmar_run_name}" PROPERTIES COST "${velmar_suite_cost}")
  endif()
  if(NOT "${velmar_lock}" STREQUAL "")
    set_tests_properties("${velmar_run_name}" PROPERTIES RESOURCE_LOCK "${velmar_lock}")
  endif()
endmacro()

include("${velmar_suites_file}")

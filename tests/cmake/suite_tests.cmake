# Registers one CTest per GoogleTest suite of a test program, read from the program itself when
# ctest starts (as gtest_discover_tests' PRE_TEST mode does). A suite runs in one process, so its
# cases share one engine start-up instead of paying it each; a case still fails its suite by name.
#
# Called from CTestTestfile.cmake with TEST_EXECUTABLE, TEST_PREFIX, TEST_SOURCE_DIR and CTEST_FILE.
if(NOT EXISTS "${TEST_EXECUTABLE}")
  add_test("${TEST_PREFIX}NOT_BUILT" "${TEST_EXECUTABLE}")
  return()
endif()
# Listing again only when the program changed keeps ctest's start quick.
if(NOT EXISTS "${CTEST_FILE}" OR "${TEST_EXECUTABLE}" IS_NEWER_THAN "${CTEST_FILE}")
  execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Cannot list the tests of ${TEST_EXECUTABLE} (exit ${rc})")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # A suite line starts in column one and ends with a dot, maybe followed by a type comment.
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([=[${TEST_PREFIX}${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${TEST_PREFIX}${suite}]=] PROPERTIES ENVIRONMENT [=[BRELUNA_SOURCE_DIR=${TEST_SOURCE_DIR}]=])\n")
    endif()
  endforeach()
  file(WRITE "${CTEST_FILE}" "${script}")
endif()
include("${CTEST_FILE}")

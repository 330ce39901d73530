# The layering check on a project of its own (tests/layering): it names
# exactly the includes of expected.txt there, and fails.
#   cmake -DCHECK=... -DMODULE=... -DFIXTURE=... -DWORK=... -DGENERATOR=... -DCOMPILER=...
#         -P layering_check.cmake
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${FIXTURE}" -B "${WORK}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${COMPILER}" "-DPROJECT_TARGETS_MODULE=${MODULE}"
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring ${FIXTURE} failed: ${errors}")
endif()

execute_process(COMMAND "${CHECK}" "${WORK}" RESULT_VARIABLE result OUTPUT_VARIABLE named ERROR_VARIABLE summary)
file(READ "${FIXTURE}/expected.txt" expected)
if(NOT named STREQUAL expected)
  message(FATAL_ERROR "the check named\n${named}instead of\n${expected}")
endif()
if(NOT result EQUAL 1)
  message(FATAL_ERROR "the check ended with ${result}, not 1: ${summary}")
endif()
file(REMOVE_RECURSE "${WORK}")

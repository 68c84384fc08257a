# One fuzz target as a test (cmake -DPROGRAM=... -DCORPUS=... -P
# FuzzRun.cmake): PROGRAM for FUZZ_SECONDS (from the environment) from an
# empty corpus, CORPUS made afresh and removed after. The fuzzer's log is
# the test's output, which ctest shows when it fails.
set(seconds "$ENV{FUZZ_SECONDS}")
if(NOT seconds MATCHES "^[0-9]+$")
  message(FATAL_ERROR "FUZZ_SECONDS must say how many seconds the target runs")
endif()
file(REMOVE_RECURSE "${CORPUS}")
file(MAKE_DIRECTORY "${CORPUS}")
message("fuzzing ${PROGRAM} for ${seconds} s")
execute_process(COMMAND "${PROGRAM}" -max_total_time=${seconds} -print_final_stats=1 "${CORPUS}"
                RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${CORPUS}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${rc})")
endif()

# Runs quorvane-simulate twice with the same script, options and seed: both runs must succeed
# (every go answered) and print the same bytes, with one bestmove per go of the script.
#   cmake -DSIMULATE=<binary> -DSCRIPT=<file> -DRANKS=<n> -P simulate_twice.cmake
set(arguments --ranks ${RANKS} --node-ns 250 --store-ns 150 --console-ns 300 --jitter-us 1 --seed 5 --script ${SCRIPT} --transcript)
foreach(run first second)
  execute_process(COMMAND ${SIMULATE} ${arguments} RESULT_VARIABLE status_${run}
                  OUTPUT_VARIABLE output_${run} ERROR_VARIABLE errors_${run} TIMEOUT 120)
  if(NOT status_${run} EQUAL 0)
    message(FATAL_ERROR "run ${run} failed (${status_${run}}):\n${output_${run}}\n${errors_${run}}")
  endif()
endforeach()
if(NOT output_first STREQUAL output_second)
  message(FATAL_ERROR "the two runs differ:\n${output_first}\n----\n${output_second}")
endif()
file(STRINGS ${SCRIPT} gos REGEX "^go")
string(REGEX MATCHALL "\n[ 0-9.]+ ms > bestmove [a-h][1-8][a-h][1-8]" answers "${output_first}")
list(LENGTH gos wanted)
list(LENGTH answers got)
if(NOT wanted EQUAL got)
  message(FATAL_ERROR "${wanted} go lines, ${got} bestmove lines:\n${output_first}")
endif()
message(STATUS "${got} searches, the same bytes twice")

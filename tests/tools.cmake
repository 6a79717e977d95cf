# ctest entries that run the tools beside the engine.

# Perft suite: every position of the public file, up to a depth that keeps the run to a few
# seconds. The sanitizer and debug builds check the position after every make and unmake, so
# they stop one ply earlier; the full depths run from the benchmark.
if(QUORVANE_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(QUORVANE_PERFT_LIMITS --max-depth 4)
else()
  set(QUORVANE_PERFT_LIMITS --max-depth 6 --max-nodes 20000000)
endif()
add_test(NAME perft_suite
         COMMAND quorvane-perft --epd ${CMAKE_SOURCE_DIR}/tests/data/perft.epd
                 ${QUORVANE_PERFT_LIMITS})
set_tests_properties(perft_suite PROPERTIES
                     PASS_REGULAR_EXPRESSION "[1-9][0-9]* passed, 0 failed"
                     TIMEOUT 300)

# A wrong count must fail the run (exit status 1).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/perft_wrong.epd
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 ;D1 20 ;D2 401\n")
add_test(NAME perft_reports_mismatch
         COMMAND quorvane-perft --epd ${CMAKE_CURRENT_BINARY_DIR}/perft_wrong.epd)
set_tests_properties(perft_reports_mismatch PROPERTIES WILL_FAIL TRUE)

# Divide output of the initial position at depth 2.
add_test(NAME perft_divide COMMAND quorvane-perft --divide 2)
set_tests_properties(perft_divide PROPERTIES PASS_REGULAR_EXPRESSION "e2e4: 20\n.*nodes 400\n")

# The search signature: the node count of quorvane-signature must stay what the code says it is. A
# change in search behaviour changes it; such a commit says so and updates the value here.
set(QUORVANE_SEARCH_SIGNATURE 4881355)
add_test(NAME SearchSignature
         COMMAND quorvane-signature --depth 6 --expect ${QUORVANE_SEARCH_SIGNATURE})

# The simulator on a few ranks: two runs of one script with the same seed answer every go and
# print the same bytes.
foreach(ranks 2 4)
  add_test(NAME SimulatorRepeats${ranks}Ranks
           COMMAND ${CMAKE_COMMAND} -DSIMULATE=$<TARGET_FILE:quorvane-simulate>
                   -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/simulation/smoke.script -DRANKS=${ranks}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/simulation/simulate_twice.cmake)
  set_tests_properties(SimulatorRepeats${ranks}Ranks PROPERTIES TIMEOUT 300)
endforeach()

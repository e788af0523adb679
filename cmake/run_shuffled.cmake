# cmake -DPROGRAM=<test program> -DSEEDS=<seed;seed;...> -P run_shuffled.cmake
# Runs a GoogleTest program whole, as one process per seed, with its cases shuffled: a case
# that only passes after (or before) another one fails here.
if(NOT PROGRAM OR NOT SEEDS)
  message(FATAL_ERROR "PROGRAM and SEEDS are required")
endif()
string(REPLACE "," ";" seeds "${SEEDS}")
foreach(seed IN LISTS seeds)
  execute_process(
    COMMAND ${PROGRAM} --gtest_shuffle --gtest_random_seed=${seed} --gtest_brief=1
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed shuffled with --gtest_random_seed=${seed} (exit ${rc})")
  endif()
endforeach()

# cmake -DPROGRAM=<test program> -DSEEDS=<seed,seed,...> [-DDISCOVERY_DIR=<dir> -DNAME=<target>]
#       -P run_shuffled.cmake
# Runs a GoogleTest program whole, as one process per seed, with its cases shuffled: a case
# that only passes after (or before) another one fails here. The run's own ENVIRONMENT is the
# program's; a program whose cases were listed by gtest_discover_tests also gets the ENVIRONMENT
# they were given (read from the discovery include files in DISCOVERY_DIR).
if(NOT PROGRAM OR NOT SEEDS)
  message(FATAL_ERROR "PROGRAM and SEEDS are required")
endif()
string(REPLACE "," ";" seeds "${SEEDS}")

set(env "")
if(DISCOVERY_DIR AND NAME)
  file(GLOB includes "${DISCOVERY_DIR}/*_include.cmake")
  foreach(include IN LISTS includes)
    get_filename_component(file_name "${include}" NAME)
    string(FIND "${file_name}" "${NAME}[" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    file(READ "${include}" text)
    if(NOT text MATCHES "TEST_PROPERTIES \\[==\\[([^]]*)\\]==\\]")
      continue()
    endif()
    set(in_environment FALSE)
    foreach(item IN LISTS CMAKE_MATCH_1)
      if(item STREQUAL "ENVIRONMENT")
        set(in_environment TRUE)
      elseif(in_environment AND item MATCHES "=")
        list(APPEND env "${item}")
      else()
        set(in_environment FALSE)
      endif()
    endforeach()
  endforeach()
endif()

foreach(seed IN LISTS seeds)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${PROGRAM} --gtest_shuffle --gtest_random_seed=${seed}
            --gtest_brief=1
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed shuffled with --gtest_random_seed=${seed} (exit ${rc})")
  endif()
endforeach()

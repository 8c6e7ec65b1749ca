# Configures a scratch build tree whose outside data folder is empty, makes
# only Norvak's generated table sources there, and compares them byte for
# byte with the ones of the build under test: the library's tables must come
# from the project alone, wherever it is built.
#   -DSOURCE_DIR=     the checkout
#   -DSCRATCH_DIR=    a folder this script may empty and use
#   -DBANK_DIRECTORY= the build's NORVAK_BANK_DIRECTORY (empty: the bundled one)
#   -DGENERATED=      the build's generated sources, separated by "|"
foreach(_required SOURCE_DIR SCRATCH_DIR GENERATED)
  if(NOT ${_required})
    message(FATAL_ERROR "${_required} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH_DIR})
file(MAKE_DIRECTORY ${SCRATCH_DIR}/empty-data)
set(_tree ${SCRATCH_DIR}/build)

find_program(_ninja ninja)
set(_generator)
if(_ninja)
  set(_generator -G Ninja)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${_tree} ${_generator}
          -DZENTAVO_SHARED_DATA_DIR=${SCRATCH_DIR}/empty-data
          -DZENTAVO_BUILD_TESTS=OFF
          -DNORVAK_BANK_DIRECTORY=${BANK_DIRECTORY}
  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "configuring without outside data failed:\n${_output}\n${_errors}")
endif()
string(REGEX MATCHALL "-- Norvak [^\n]*" _notes "${_output}")
foreach(_note IN LISTS _notes)
  message(STATUS "scratch tree: ${_note}")
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${_tree} --target norvak_generated_tables -j 2
  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "generating the tables without outside data failed:\n${_output}\n${_errors}")
endif()

string(REPLACE "|" ";" _generated "${GENERATED}")
set(_differing)
foreach(_source IN LISTS _generated)
  get_filename_component(_name ${_source} NAME)
  set(_scratch_source ${_tree}/norvak/${_name})
  if(NOT EXISTS ${_scratch_source})
    message(FATAL_ERROR "the scratch tree made no ${_name}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${_source} ${_scratch_source} RESULT_VARIABLE _same)
  if(NOT _same EQUAL 0)
    list(APPEND _differing ${_name})
  endif()
endforeach()
if(_differing)
  message(FATAL_ERROR "without outside data the build generates other tables: ${_differing}")
endif()
list(LENGTH _generated _count)
message(STATUS "${_count} generated table sources are the same without outside data")
file(REMOVE_RECURSE ${SCRATCH_DIR})

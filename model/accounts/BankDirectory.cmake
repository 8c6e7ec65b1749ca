# The bank directory "Bankleitzahlen" in the program's data folder, made at
# build time from the same edition of the German bank-code directory as the
# check-digit library's bank table (resources/norvak/BLZ2.txt, or the file
# NORVAK_BANK_DIRECTORY names), so that directory and library agree. Beside
# it "Bankleitzahlen.version" holds the edition's date: known for the
# edition that resources/norvak/SOURCE.md records, 0 for any other file.
# Included where the program is defined, after the library's table.
if(NOT TARGET norvak_bank_table_parser)
  return()
endif()

get_property(_bank_directory_source GLOBAL PROPERTY NORVAK_BANK_DIRECTORY_FILE)
set(_bank_directory_edition "-")
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/norvak/SOURCE.md _bank_directory_row REGEX "^\\| BLZ2\\.txt \\| ")
if(_bank_directory_row MATCHES "^\\| BLZ2\\.txt \\| [^|]*([0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9])[^|]* \\| ([0-9a-f]+) \\|$")
  set(_bank_directory_recorded_date ${CMAKE_MATCH_1})
  set(_bank_directory_recorded_sha ${CMAKE_MATCH_2})
  file(SHA256 ${_bank_directory_source} _bank_directory_sha)
  if(_bank_directory_sha STREQUAL _bank_directory_recorded_sha)
    set(_bank_directory_edition ${_bank_directory_recorded_date})
  endif()
endif()

add_executable(bank_directory_file ${PROJECT_SOURCE_DIR}/tools/bank_directory_file.cpp)
target_link_libraries(bank_directory_file PRIVATE norvak_bank_table_parser platform_cf platform_files
                                                  platform_resources)

set(ZENTAVO_DATA_DIR ${CMAKE_BINARY_DIR}/app/SharedSupport)
set(ZENTAVO_BANK_DIRECTORY_FILE ${ZENTAVO_DATA_DIR}/Bankleitzahlen)
add_custom_command(
  OUTPUT ${ZENTAVO_BANK_DIRECTORY_FILE} ${ZENTAVO_BANK_DIRECTORY_FILE}.version
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZENTAVO_DATA_DIR}
  COMMAND bank_directory_file ${_bank_directory_source} ${ZENTAVO_BANK_DIRECTORY_FILE} ${_bank_directory_edition}
  DEPENDS bank_directory_file ${_bank_directory_source}
  COMMENT "Building the bank directory"
  VERBATIM)
add_custom_target(zentavo_bank_directory ALL DEPENDS ${ZENTAVO_BANK_DIRECTORY_FILE})
set_property(GLOBAL PROPERTY ZENTAVO_BANK_DIRECTORY_FILE ${ZENTAVO_BANK_DIRECTORY_FILE})
set_property(GLOBAL PROPERTY ZENTAVO_BANK_DIRECTORY_EDITION ${_bank_directory_edition})

# The library's bank table is generated at build time from the edition of the
# German bank-code directory that the project carries in resources/norvak/
# (the extended fixed-width text, 174 characters a line with the IBAN-rule
# column). A build therefore carries the same table wherever it is made.
# NORVAK_BANK_DIRECTORY may name another edition of the directory instead
# (174 or 168 characters a line; the shorter layout has no IBAN rules, so
# every bank then takes the standard rule).
set(NORVAK_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/resources/norvak)
set(NORVAK_BUNDLED_DIRECTORY ${NORVAK_RESOURCE_DIR}/BLZ2.txt)

# Build trees configured before the directory was bundled hold the file that
# was picked for them then (outside test data or a distribution's package)
# under this help text; that was not a choice of the builder, so it is
# dropped and the bundled edition is used.
get_property(_norvak_help CACHE NORVAK_BANK_DIRECTORY PROPERTY HELPSTRING)
if(_norvak_help STREQUAL "German bank-code directory (fixed-width text) the bank table is generated from")
  unset(NORVAK_BANK_DIRECTORY CACHE)
endif()
set(NORVAK_BANK_DIRECTORY "" CACHE FILEPATH
    "Another edition of the German bank-code directory for the Norvak bank table (empty: the one in resources/norvak)")

# Reads the edition and checksum that resources/norvak/SOURCE.md records for
# one of its files (a table row "| file | edition | sha256 |").
function(norvak_recorded_edition file out_edition out_sha256)
  file(STRINGS ${NORVAK_RESOURCE_DIR}/SOURCE.md _rows REGEX "^\\| ${file} \\| ")
  list(LENGTH _rows _count)
  if(NOT _count EQUAL 1)
    message(FATAL_ERROR "resources/norvak/SOURCE.md must record ${file} in exactly one row "
                        "\"| ${file} | edition | sha256 |\" (found ${_count})")
  endif()
  if(NOT _rows MATCHES "^\\| [^|]+ \\| ([^|]+) \\| ([0-9a-f]+) \\|$")
    message(FATAL_ERROR "resources/norvak/SOURCE.md: the row of ${file} is not \"| file | edition | sha256 |\"")
  endif()
  set(${out_edition} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${out_sha256} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# Checks a bundled file against its recorded checksum, so that an edition
# replaced without its note (or damaged by a line-end conversion) stops the
# configure step instead of shipping under the wrong name.
function(norvak_check_bundled file out_edition)
  norvak_recorded_edition(${file} _edition _recorded)
  file(SHA256 ${NORVAK_RESOURCE_DIR}/${file} _actual)
  if(NOT _actual STREQUAL _recorded)
    message(FATAL_ERROR "resources/norvak/${file} does not match the sha256 that resources/norvak/SOURCE.md "
                        "records for edition ${_edition} (file ${_actual}, recorded ${_recorded})")
  endif()
  set(${out_edition} "${_edition}" PARENT_SCOPE)
endfunction()

norvak_check_bundled(BLZ2.txt _norvak_bundled_edition)
if(NORVAK_BANK_DIRECTORY)
  if(NOT EXISTS "${NORVAK_BANK_DIRECTORY}")
    message(FATAL_ERROR "NORVAK_BANK_DIRECTORY names no file: ${NORVAK_BANK_DIRECTORY}")
  endif()
  set(NORVAK_BANK_DIRECTORY_FILE "${NORVAK_BANK_DIRECTORY}")
  file(SHA256 ${NORVAK_BANK_DIRECTORY_FILE} _norvak_sha256)
  file(SHA256 ${NORVAK_BUNDLED_DIRECTORY} _norvak_bundled_sha256)
  if(_norvak_sha256 STREQUAL _norvak_bundled_sha256)
    set(_norvak_edition "${_norvak_bundled_edition} (same bytes as resources/norvak/BLZ2.txt)")
  else()
    set(_norvak_edition "edition not recorded, sha256 ${_norvak_sha256}")
  endif()
  message(STATUS "Norvak bank table: ${_norvak_edition}, from ${NORVAK_BANK_DIRECTORY_FILE} (NORVAK_BANK_DIRECTORY)")
else()
  set(NORVAK_BANK_DIRECTORY_FILE "${NORVAK_BUNDLED_DIRECTORY}")
  message(STATUS "Norvak bank table: Bundesbank directory ${_norvak_bundled_edition}, from resources/norvak/BLZ2.txt")
endif()

# The directory parser is a library of its own so the fuzz target can use it.
add_library(norvak_bank_table_parser STATIC ${PROJECT_SOURCE_DIR}/tools/norvak_bank_table_parser.cpp)
target_include_directories(norvak_bank_table_parser PUBLIC ${PROJECT_SOURCE_DIR}/tools)
add_executable(norvak_bank_table ${PROJECT_SOURCE_DIR}/tools/norvak_bank_table.cpp)
target_link_libraries(norvak_bank_table PRIVATE norvak_bank_table_parser)

set(_norvak_table_source ${CMAKE_CURRENT_BINARY_DIR}/BankTableData.cpp)
add_custom_command(
  OUTPUT ${_norvak_table_source}
  COMMAND norvak_bank_table ${NORVAK_BANK_DIRECTORY_FILE} ${_norvak_table_source}
  DEPENDS norvak_bank_table ${NORVAK_BANK_DIRECTORY_FILE}
  COMMENT "Generating the Norvak bank table"
  VERBATIM)

# The replacement tables and bank-code lists of the IBAN rules, from the
# lists published with the rules (and the few rows that only the rule texts
# give).
norvak_check_bundled(published-replacements.tsv _norvak_rules_edition)
norvak_check_bundled(rule-text-replacements.tsv _norvak_rule_text_edition)
message(STATUS "Norvak IBAN-rule replacement tables: ${_norvak_rules_edition}, "
               "from resources/norvak/published-replacements.tsv and rule-text-replacements.tsv")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_norvak_rule_lists ${NORVAK_RESOURCE_DIR}/published-replacements.tsv
                       ${NORVAK_RESOURCE_DIR}/rule-text-replacements.tsv)
set(_norvak_rule_counts ${CMAKE_CURRENT_BINARY_DIR}/IBANRuleTableCounts.h)
set(_norvak_rule_rows ${CMAKE_CURRENT_BINARY_DIR}/IBANRuleTableRows.inc)
add_custom_command(
  OUTPUT ${_norvak_rule_counts} ${_norvak_rule_rows}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/norvak_rule_tables.py
          ${_norvak_rule_counts} ${_norvak_rule_rows} ${_norvak_rule_lists}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/norvak_rule_tables.py ${_norvak_rule_lists}
  COMMENT "Generating the Norvak IBAN-rule replacement tables"
  VERBATIM)

set(NORVAK_GENERATED_SOURCES ${_norvak_table_source} ${_norvak_rule_counts} ${_norvak_rule_rows})
# The generated sources alone, so that a check can make them without
# building the library.
add_custom_target(norvak_generated_tables DEPENDS ${NORVAK_GENERATED_SOURCES})
# For the tests: the directory file in use and the generated sources.
set_property(GLOBAL PROPERTY NORVAK_BANK_DIRECTORY_FILE ${NORVAK_BANK_DIRECTORY_FILE})
set_property(GLOBAL PROPERTY NORVAK_GENERATED_SOURCES ${NORVAK_GENERATED_SOURCES})

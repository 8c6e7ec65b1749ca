# The library's bank table is generated at build time from an edition of the
# German bank-code directory (the fixed-width text file, 174 characters a line
# with the IBAN rule column, or 168 without it). NORVAK_BANK_DIRECTORY names
# the file; by default the 2023 edition with IBAN rules from the outside data
# folder, else the newest edition of Debian's ktoblzcheck data (no IBAN rule
# column: every bank then takes the standard rule).
if(NOT NORVAK_BANK_DIRECTORY)
  set(_norvak_directory "")
  if(EXISTS "${ZENTAVO_SHARED_DATA_DIR}/bundesbank/BLZ2.txt")
    set(_norvak_directory "${ZENTAVO_SHARED_DATA_DIR}/bundesbank/BLZ2.txt")
  else()
    file(GLOB _norvak_editions /usr/share/ktoblzcheck/blz_*.txt)
    if(_norvak_editions)
      list(SORT _norvak_editions COMPARE NATURAL)
      list(GET _norvak_editions -1 _norvak_directory)
    endif()
  endif()
  set(NORVAK_BANK_DIRECTORY "${_norvak_directory}" CACHE FILEPATH
      "German bank-code directory (fixed-width text) the bank table is generated from" FORCE)
endif()
if(NOT NORVAK_BANK_DIRECTORY OR NOT EXISTS "${NORVAK_BANK_DIRECTORY}")
  message(FATAL_ERROR
    "No German bank-code directory for the Norvak bank table. Put the outside data folder "
    "beside the checkout (${ZENTAVO_SHARED_DATA_DIR}/bundesbank/BLZ2.txt), install Debian's "
    "libktoblzcheck1v5 (/usr/share/ktoblzcheck/blz_*.txt), or pass "
    "-DNORVAK_BANK_DIRECTORY=/path/to/the/directory.txt")
endif()
message(STATUS "Norvak bank table from ${NORVAK_BANK_DIRECTORY}")

# The directory parser is a library of its own so the fuzz target can use it.
add_library(norvak_bank_table_parser STATIC ${PROJECT_SOURCE_DIR}/tools/norvak_bank_table_parser.cpp)
target_include_directories(norvak_bank_table_parser PUBLIC ${PROJECT_SOURCE_DIR}/tools)
add_executable(norvak_bank_table ${PROJECT_SOURCE_DIR}/tools/norvak_bank_table.cpp)
target_link_libraries(norvak_bank_table PRIVATE norvak_bank_table_parser)

set(_norvak_table_source ${CMAKE_CURRENT_BINARY_DIR}/BankTableData.cpp)
add_custom_command(
  OUTPUT ${_norvak_table_source}
  COMMAND norvak_bank_table ${NORVAK_BANK_DIRECTORY} ${_norvak_table_source}
  DEPENDS norvak_bank_table ${NORVAK_BANK_DIRECTORY}
  COMMENT "Generating the Norvak bank table"
  VERBATIM)
set(NORVAK_GENERATED_SOURCES ${_norvak_table_source})

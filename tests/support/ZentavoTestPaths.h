// Where the tests find their data and the built programs. The paths are
// compiled into one generated source of the build tree (tests/CMakeLists.txt)
// instead of every test's command line, so that the test objects do not
// depend on where the checkout lies and a compiler cache can share them
// between checkouts. Included into every test source by the build.
#pragma once

namespace zentavo_test_paths {
const char* SharedDataDir();     // ../shared/data beside the checkout (may be absent)
const char* TestDataDir();       // tests/data of the checkout
const char* NorvakLibraryPath(); // the built libnorvak.so
const char* NorvakDir();         // the folder that holds it
const char* ProgramPath();       // the built program
const char* NorvakBankDirectoryFile();   // the bank-code directory the bank table was built from
const char* NorvakResourceDir();         // resources/norvak of the checkout
const char* PythonPath();                // the Python interpreter the build uses
const char* NorvakRuleTablesGenerator(); // tools/norvak_rule_tables.py
const char* AppResourceFile();           // the application's compiled resource file
const char* FixtureResourceFile();       // tests/data/resources compiled into one resource file
const char* RescompPath();               // the resource compiler
const char* TestArtefactDir();           // where tests leave files worth looking at (screenshots)
const char* CountryFile();               // the built country file (its key material beside it)
const char* CountrySourceFile();         // resources/Laendertabelle.txt
} // namespace zentavo_test_paths

#define ZENTAVO_SHARED_DATA_DIR (::zentavo_test_paths::SharedDataDir())
#define ZENTAVO_TEST_DATA_DIR (::zentavo_test_paths::TestDataDir())
#define NORVAK_LIBRARY_PATH (::zentavo_test_paths::NorvakLibraryPath())
#define ZENTAVO_NORVAK_DIR (::zentavo_test_paths::NorvakDir())
#define ZENTAVO_PROGRAM (::zentavo_test_paths::ProgramPath())
#define NORVAK_BANK_DIRECTORY_FILE (::zentavo_test_paths::NorvakBankDirectoryFile())
#define NORVAK_RESOURCE_DIR (::zentavo_test_paths::NorvakResourceDir())
#define NORVAK_PYTHON (::zentavo_test_paths::PythonPath())
#define NORVAK_RULE_TABLES_GENERATOR (::zentavo_test_paths::NorvakRuleTablesGenerator())
#define ZENTAVO_APP_RESOURCE_FILE (::zentavo_test_paths::AppResourceFile())
#define ZENTAVO_FIXTURE_RESOURCE_FILE (::zentavo_test_paths::FixtureResourceFile())
#define ZENTAVO_RESCOMP (::zentavo_test_paths::RescompPath())
#define ZENTAVO_TEST_ARTEFACT_DIR (::zentavo_test_paths::TestArtefactDir())

// The outside test data (../shared/data beside the checkout, or the folder
// ZENTAVO_SHARED_DATA_DIR names in the environment): a test that needs a
// part of it skips when that part is missing, saying which, and the CTest
// entry that ran it ends as skipped, never as passed (tests/run_gtest_entry.sh
// looks for kMissing in its output).
//
//     ZENTAVO_SKIP_WITHOUT_SHARED_DATA("fints/index.tsv");
//
// in a test body or a fixture's SetUp (a skip only ends the function it is
// written in), or, where the test goes on without the data (a check against
// an official schema after the test's own checks),
//
//     if (shared_data::Have("xsd/pain.001.001.03.xsd")) ...
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace shared_data {

inline constexpr const char* kMissing = "shared test data missing: ";

// `relative` below the shared data folder ("fints", "hhd/flicker-vectors.tsv");
// a path below it given whole stands as it is.
inline std::filesystem::path Path(const std::filesystem::path& relative)
{
    return std::filesystem::path(zentavo_test_paths::SharedDataDir()) / relative;
}

// The skip message when `relative` is absent; empty when it is there.
inline std::string Missing(const std::filesystem::path& relative)
{
    std::error_code ignored;
    const std::filesystem::path path = Path(relative);
    return std::filesystem::exists(path, ignored) ? std::string() : kMissing + path.string();
}

// Whether `relative` is there. When it is not, the running test is marked
// skipped, saying what is missing, and goes on: what it checks without it
// still counts, and a failure still fails the test.
inline bool Have(const std::filesystem::path& relative)
{
    const std::string missing = Missing(relative);
    if (missing.empty())
        return true;
    [&missing] { GTEST_SKIP() << missing; }();
    return false;
}

} // namespace shared_data

#define ZENTAVO_SKIP_WITHOUT_SHARED_DATA(relative)                                 \
    do {                                                                           \
        const std::string zentavoSharedDataMissing = ::shared_data::Missing(relative); \
        if (!zentavoSharedDataMissing.empty())                                     \
            GTEST_SKIP() << zentavoSharedDataMissing;                              \
    } while (false)

// The program's weak link to the check-digit library: the fixed answers
// without it, the calls with it, and the program starting with it hidden.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "RunningProgram.h"
#include "UNorvakBinding.h"

namespace {

std::filesystem::path EmptyFolder()
{
    char pattern[] = "/tmp/zentavo-no-norvak-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

class NorvakBinding : public ::testing::Test {
protected:
    void TearDown() override { zentavo::UnloadNorvakLibrary(); }
};

} // namespace

TEST_F(NorvakBinding, WithoutTheLibraryEveryWrapperAnswersItsFixedValue)
{
    const std::filesystem::path folder = EmptyFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(zentavo::LoadNorvakLibrary(folder));
    EXPECT_FALSE(zentavo::IsNorvakLibraryLoaded());
    std::filesystem::remove(folder);

    EXPECT_EQ(ValidateKontonummer("9290701", "00", 10000000), 0);
    EXPECT_EQ(CheckIBAN("DE89370400440532013000"), 0);
    std::string iban = "stale";
    std::string bic = "stale";
    EXPECT_EQ(CreateIBAN("37040044", "532013000", iban, bic), 6);
    EXPECT_EQ(iban, "");
    EXPECT_EQ(bic, "");
    EXPECT_EQ(CheckISO7064Number("DE9809999999999"), 0);
    EXPECT_FALSE(CheckDigitLibAvailable());
}

#ifdef ZENTAVO_NORVAK_STUB_DIR
// A library that opens but lacks the IBAN creation is not available; its
// other functions are still called, and the creation answers its fixed value.
TEST_F(NorvakBinding, ALibraryWithoutIBANCreationIsNotAvailable)
{
    ASSERT_TRUE(zentavo::LoadNorvakLibrary(ZENTAVO_NORVAK_STUB_DIR));
    EXPECT_TRUE(zentavo::IsNorvakLibraryLoaded());
    EXPECT_FALSE(CheckDigitLibAvailable());
    EXPECT_EQ(CheckIBAN("DE88370400440532013000"), 2);
    std::string iban = "stale";
    std::string bic = "stale";
    EXPECT_EQ(CreateIBAN("37040044", "532013000", iban, bic), 6);
    EXPECT_EQ(iban, "");
    EXPECT_EQ(bic, "");
}
#endif

#if defined(ZENTAVO_NORVAK_DIR) && defined(ZENTAVO_PROGRAM)

TEST_F(NorvakBinding, WithTheLibraryTheWrappersCallIt)
{
    ASSERT_TRUE(zentavo::LoadNorvakLibrary(ZENTAVO_NORVAK_DIR));
    EXPECT_TRUE(zentavo::IsNorvakLibraryLoaded());
    EXPECT_TRUE(CheckDigitLibAvailable());

    EXPECT_EQ(ValidateKontonummer("9290701", "00", 10000000), 3);
    EXPECT_EQ(ValidateKontonummer("9290701", "Z9", 10000000), -1);
    EXPECT_EQ(CheckIBAN("DE89 3704 0044 0532 0130 00"), 2);
    EXPECT_EQ(CheckIBAN("DE88370400440532013000"), 0);
    EXPECT_EQ(CheckIBAN("DE89"), 1);
    // Cut to 43 characters: trailing noise past that point is not seen.
    EXPECT_EQ(CheckIBAN(std::string("DE89 3704 0044 0532 0130 00") + std::string(16, ' ') + "garbage"), 2);

    std::string iban;
    std::string bic;
    EXPECT_EQ(CreateIBAN("37040044", "532013000", iban, bic), 0);
    EXPECT_EQ(iban, "DE89370400440532013000");
    EXPECT_FALSE(bic.empty());
    EXPECT_EQ(CreateIBAN("", "", iban, bic), 6);

    EXPECT_EQ(CheckISO7064Number("DE9809999999999"), 2);
    EXPECT_EQ(CheckISO7064Number(""), 0);
    EXPECT_EQ(CheckISO7064Number("1234"), 1);
}

TEST(NorvakProgram, StartsWithAndWithoutTheLibrary)
{
    // The program runs its event loop: it is started under a home of its
    // own, watched for what it says, and ended.
    const std::filesystem::path home = EmptyFolder();
    ASSERT_FALSE(home.empty());
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()}, {"QT_QPA_PLATFORM", "offscreen"}};
    {
        RunningProgram program({ZENTAVO_PROGRAM}, environment, (home / "with.txt").string());
        EXPECT_TRUE(program.WaitForOutput("Check-digit library: loaded from ")) << program.Output();
        EXPECT_EQ(program.Output().rfind("Zentavo ", 0), 0u) << program.Output();
        EXPECT_TRUE(program.Running()) << "the program runs on: " << program.Output();
    }

    // A copy of the program with its resources in a folder without the library.
    const std::filesystem::path folder = EmptyFolder();
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path copy = folder / "zentavo";
    std::filesystem::copy_file(ZENTAVO_PROGRAM, copy);
    std::filesystem::copy_file(std::filesystem::path(ZENTAVO_PROGRAM).parent_path() / "Zentavo.rsrc",
                               folder / "Zentavo.rsrc");
    {
        RunningProgram program({copy.string()}, environment, (home / "without.txt").string());
        // Without the library the program says so and runs on: not a failure.
        EXPECT_TRUE(program.WaitForOutput("Check-digit library: not found in " + folder.string() +
                                          "; account numbers and IBANs will not be checked."))
            << program.Output();
        EXPECT_TRUE(program.Running()) << program.Output();
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(home);
}

#endif

// The program's weak link to the check-digit library: the fixed answers
// without it, the calls with it, and the program starting with it hidden.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

// Runs a program and returns its exit status and standard output.
std::pair<int, std::string> RunProgram(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, output};
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    return {pclose(pipe), output};
}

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
    const auto [status, output] = RunProgram(std::string("'") + ZENTAVO_PROGRAM + "'");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output.rfind("Zentavo ", 0), 0u) << output;
    EXPECT_NE(output.find("Check-digit library: loaded from "), std::string::npos) << output;
    EXPECT_NE(output.find("Banking kernel: message layer started and stopped again"), std::string::npos) << output;
    // Codes appear only beside their words; a bare number is no message.
    EXPECT_EQ(output.find("-325"), std::string::npos) << output;

    // A copy of the program in a folder without the library.
    const std::filesystem::path folder = EmptyFolder();
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path copy = folder / "zentavo";
    std::filesystem::copy_file(ZENTAVO_PROGRAM, copy);
    const auto [hiddenStatus, hiddenOutput] = RunProgram("'" + copy.string() + "'");
    std::filesystem::remove_all(folder);
    // Without the library the program says so and runs on: not a failure.
    EXPECT_EQ(hiddenStatus, 0);
    EXPECT_NE(hiddenOutput.find("Check-digit library: not found in " + folder.string() +
                                "; account numbers and IBANs will not be checked."),
              std::string::npos)
        << hiddenOutput;
    EXPECT_NE(hiddenOutput.find("Banking kernel: message layer started"), std::string::npos) << hiddenOutput;
}

#endif

// A bank's account check, at random banks of the built directory, against
// Debian's libktoblzcheck checking the same number by the same method
// code. Methods where the check-digit library knowingly answers otherwise
// for some numbers (reviewed one by one in the check-digit library's own
// differential test) are left out here.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "BankTestDatabase.h"
#include "UBank.h"
#include "UNorvakBinding.h"

#ifdef ZENTAVO_HAVE_KTOBLZCHECK
#include <ktoblzcheck.h>
#endif

#ifndef ZENTAVO_BANK_DIRECTORY_FILE
#define ZENTAVO_BANK_DIRECTORY_FILE ""
#endif

namespace {

// Codes are matched exactly against what GetPruefverfahren returns. A bank drawn with one of these
// methods still uses up one of the 400 draws, so a longer list leaves fewer comparisons for the
// minimums at the end.
const std::set<std::string> kMethodsWithKnownDifferences{
    "13", "16", "23", "24", "25", "26", "28", "34", "35", "45", "46", "47", "48", "50", "52", "53", "54", "58",
    "61", "62", "63", "64", "65", "66", "67", "68", "69", "74", "75", "76", "81", "83", "90", "91", "97", "B1",
    "B6", "C2", "C7", "E1"};

TEST(CheckKontonummer, AgreesWithKtoblzcheckByTheBanksMethod)
{
#ifndef ZENTAVO_HAVE_KTOBLZCHECK
    GTEST_SKIP() << "libktoblzcheck not found at configure time (Debian package libktoblzcheck1-dev)";
#else
    const std::string path = ZENTAVO_BANK_DIRECTORY_FILE;
    if (path.empty())
        GTEST_SKIP() << "this tree builds no bank directory (no check-digit library)";
    ASSERT_TRUE(zentavo::LoadNorvakLibrary(zentavo_test_paths::NorvakDir()));
    banktest::BankDatabase db;
    ASSERT_TRUE(db.Ready());
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    // The minimum makes a truncated or failed import stop the test here, before banks are drawn
    // from too small a set.
    ASSERT_GT(ReplaceBankDirectory(spec, 0).stored, 1000);
    std::vector<BLZ> codes;
    for (const auto& [code, fields] : banktest::StoredBanks())
        codes.push_back(code);

    const AccountNumberCheck other;
    // The fixed seed repeats the same draws for the same directory, so a reported disagreement can
    // be reproduced.
    std::mt19937 random(20231204);
    std::set<std::string> methods;
    int32_t compared = 0, accepted = 0;
    std::string disagreements;
    for (int bankSample = 0; bankSample < 400; ++bankSample) {
        TBank* bank = GetBankByID(codes[random() % codes.size()]);
        ASSERT_NE(bank, nullptr);
        const std::string method = bank->GetPruefverfahren();
        const std::string code = BLZToStr(bank->GetBankleitzahl());
        // The probe number only finds out whether the other library knows the method; whether it
        // passes or fails is ignored.
        if (kMethodsWithKnownDifferences.count(method) != 0 ||
            other.check(code, "9290701", method) == AccountNumberCheck::UNKNOWN) {
            bank->Release();
            continue;
        }
        methods.insert(method);
        for (int sample = 0; sample < 100; ++sample) {
            // One to ten digits, the first drawn from 1 to 9 so that there is no leading zero. The
            // last digit is overwritten below; a one-digit number starts at 1 there, giving nine
            // candidates instead of ten.
            std::string account(1 + random() % 10, '0');
            for (size_t i = 0; i < account.size(); ++i)
                account[i] = char('0' + (i == 0 ? 1 + random() % 9 : random() % 10));
            // Every last digit, so that about a tenth of the numbers pass.
            for (char last = account.size() == 1 ? '1' : '0'; last <= '9'; ++last) {
                account.back() = last;
                // Only OK and ERROR are verdicts. Other results are skipped and not counted.
                const AccountNumberCheck::Result theirs = other.check(code, account, method);
                if (theirs != AccountNumberCheck::OK && theirs != AccountNumberCheck::ERROR)
                    continue;
                const bool ours = bank->CheckKontonummer(account);
                ++compared;
                accepted += ours ? 1 : 0;
                // The cap limits the failure message, not the check: one recorded line already
                // fails the test.
                if (ours != (theirs == AccountNumberCheck::OK) && disagreements.size() < 2000)
                    disagreements += code + " method " + method + " account " + account + (ours ? " accepted\n" : " refused\n");
            }
        }
        bank->Release();
    }
    zentavo::UnloadNorvakLibrary();
    EXPECT_GT(methods.size(), 10u);
    // At most 400 banks * 100 samples * 10 last digits = 400000 comparisons, so skipped banks may
    // take up to about three quarters.
    EXPECT_GT(compared, 100000);
    // Half the expected tenth. It catches both sides agreeing merely because nearly everything is
    // refused.
    EXPECT_GT(accepted, compared / 20);
    EXPECT_EQ(disagreements, "");
#endif
}

} // namespace

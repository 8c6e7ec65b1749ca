/*
 * Checks how booking items tidy their texts: which labelled IBANs, BICs and TANs move from the
 * purpose lines into fields of the item, and which stay. A table of cases drives one parameterised
 * test, where each case gets its item from the creator for a data centre number, fills the texts,
 * calls NormaliseTexts and compares the lines and four fields. Two more tests build
 * CHBCIBookingItemGeneric directly, one for structured lines through Finish, the other to compare
 * its IBAN decisions with python3-stdnum. They share a fixture that switches the kernel on before
 * a test and off again afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BookingTestSupport.h"
#include "CHBCIBookingDaysCreator.h"
#include "CHBCIBookingItemGeneric.h"
#include "KernelEntry.h"
#include "StdnumIBANCheck.h"

namespace CHBCIBookingItemGeneric_test {

namespace {

using namespace booking_test;

// The IBAN checks answer false while the kernel is not started.
class KernelStarted : public ::testing::Test {
protected:
    void SetUp() override { SetKernelStarted(true); }
    void TearDown() override { SetKernelStarted(false); }
};

// Fills up with blanks and leaves longer text uncut: "1.TAN 123456" has 12 characters and gets 15
// blanks. The comparison must come before the subtraction, because size_t is unsigned and would
// wrap for a text longer than the width.
std::string Padded(const std::string& text, std::size_t width = 27)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

struct TextCase {
    // Becomes part of the test name, so it must be unique in the table and consist of letters,
    // digits and underscores only.
    const char* name;
    int16_t dataCentre; // chooses the item class as the creators do
    std::vector<std::string> purpose;
    std::string counterAccount; // before
    std::vector<std::string> expectedPurpose;
    std::string expectedAccount;
    std::string expectedBank;
    std::string expectedTAN;
    std::string expectedEntryInfo;
};

class BankGroupTexts : public KernelStarted, public ::testing::WithParamInterface<TextCase> {};

TEST_P(BankGroupTexts, AreNormalised)
{
    const TextCase& c = GetParam();
    std::unique_ptr<CHBCIBookingDaysCreator> creator(NewBookingDaysCreator(c.dataCentre));
    std::unique_ptr<CHBCIBookingItem> item(creator->NewBookingItem());
    item->fPurposeLines = Lines(c.purpose);
    item->fCounterAccount = S(c.counterAccount);
    // Cases share this starting value, so a different expected entry information shows that
    // NormaliseTexts replaced it, as with "LASTSCHRIFT" for data centre 13.
    item->fAdditionalEntryInfo = S("Gutschrift");
    item->NormaliseTexts();
    EXPECT_EQ(Plain(item->fPurposeLines), c.expectedPurpose);
    EXPECT_EQ(std::string(item->fCounterAccount.View()), c.expectedAccount);
    EXPECT_EQ(std::string(item->fCounterBank.View()), c.expectedBank);
    EXPECT_EQ(std::string(item->GetTAN().View()), c.expectedTAN);
    EXPECT_EQ(std::string(item->fAdditionalEntryInfo.View()), c.expectedEntryInfo);
}

const std::string kIBAN = "DE89370400440532013000";
const std::string kOtherIBAN = "DE02120300000000202051";
// Differs from kIBAN in the last digit only. Country and length still fit, so nothing but the
// remainder modulo 97 can refuse it.
const std::string kWrongCheckDigit = "DE89370400440532013001";
const std::string kBIC = "COBADEFFXXX";
// 62 different characters, so a cut at the wrong place or a wrong order of pieces shows in the
// comparison.
const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// For data centre 11 the lines are joined and cut again every 27 characters: 20 + 30 + 5 = 55
// become 27 + 27 + 1. Lines that shall keep their borders are therefore padded to 27; "IBAN " with
// the 22 characters of kIBAN has that length already. For 0 an IBAN line leaves only if the stored
// account is empty or the same and another line remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, BankGroupTexts,
    ::testing::Values(
        TextCase{"generic_iban_and_bic_leave_the_purpose", 0, {"Miete Maerz", "IBAN: " + kIBAN, "BIC: " + kBIC}, "",
                 {"Miete Maerz"}, kIBAN, kBIC, "", "Gutschrift"},
        TextCase{"generic_other_iban_stays", 0, {"Miete", "IBAN: " + kIBAN}, kOtherIBAN, {"Miete", "IBAN: " + kIBAN},
                 kOtherIBAN, "", "", "Gutschrift"},
        TextCase{"generic_repeated_iban_leaves", 0, {"Miete", "IBAN " + kIBAN}, kIBAN, {"Miete"}, kIBAN, "", "",
                 "Gutschrift"},
        TextCase{"generic_only_an_iban_line_stays_but_is_stored", 0, {"IBAN: " + kIBAN}, "", {"IBAN: " + kIBAN},
                 kIBAN, "", "", "Gutschrift"},
        TextCase{"generic_wrong_check_digit_stays", 0, {"Miete", "IBAN: " + kWrongCheckDigit}, "",
                 {"Miete", "IBAN: " + kWrongCheckDigit}, "", "", "", "Gutschrift"},
        TextCase{"generic_lines_are_trimmed", 0, {"  Miete  ", "Maerz "}, "", {"Miete", "Maerz"}, "", "", "",
                 "Gutschrift"},
        TextCase{"fi_twenty_thirty_five_become_27_27_1", 11,
                 {kLetters.substr(0, 20), kLetters.substr(20, 30), kLetters.substr(50, 5)}, "",
                 {kLetters.substr(0, 27), kLetters.substr(27, 27), kLetters.substr(54, 1)}, "", "", "", "Gutschrift"},
        TextCase{"fi_six_digit_tan", 11, {Padded("1.TAN 123456"), Padded("Miete Maerz")}, "", {"Miete Maerz"}, "",
                 "", "123456", "Gutschrift"},
        TextCase{"fi_five_digit_tan_stays", 11, {Padded("1.TAN 12345"), Padded("Miete")}, "",
                 {"1.TAN 12345", "Miete"}, "", "", "", "Gutschrift"},
        TextCase{"fi_seven_digit_tan_stays", 11, {Padded("1.TAN 1234567"), Padded("Miete")}, "",
                 {"1.TAN 1234567", "Miete"}, "", "", "", "Gutschrift"},
        TextCase{"fi_tan_with_more_text_stays", 11, {Padded("1.TAN 123456 Kasse"), Padded("Miete")}, "",
                 {"1.TAN 123456 Kasse", "Miete"}, "", "", "", "Gutschrift"},
        TextCase{"fi_iban_line_stays", 11, {"IBAN " + kIBAN, Padded("Miete")}, "", {"IBAN " + kIBAN, "Miete"}, "",
                 "", "", "Gutschrift"},
        TextCase{"gad_tan_leaves_the_line", 12, {"Kartenzahlung TAN 123456", "Tankstelle"}, "",
                 {"Kartenzahlung", "Tankstelle"}, "", "", "123456", "Gutschrift"},
        TextCase{"gad_five_digits_stay", 12, {"Kartenzahlung TAN 12345"}, "", {"Kartenzahlung TAN 12345"}, "", "",
                 "", "Gutschrift"},
        TextCase{"gad_seven_digits_stay", 12, {"Kartenzahlung TAN 1234567"}, "", {"Kartenzahlung TAN 1234567"}, "",
                 "", "", "Gutschrift"},
        TextCase{"gad_iban_line_leaves", 12, {"Miete", "IBAN: " + kIBAN}, "", {"Miete"}, kIBAN, "", "",
                 "Gutschrift"},
        TextCase{"haspa_first_line_is_the_entry_information", 13, {"LASTSCHRIFT", "Stadtwerke"}, "",
                 {"Stadtwerke"}, "", "", "", "LASTSCHRIFT"},
        TextCase{"haspa_without_lines_keeps_its_entry_information", 13, {}, "", {}, "", "", "", "Gutschrift"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(KernelStarted, ReferenceLinesAreFilteredToo)
{
    CHBCIBookingItemGeneric item;
    item.fStructuredPurposeLines = Lines({" RF18539007547034 ", "BIC " + kBIC});
    item.Finish();
    EXPECT_EQ(Plain(item.fStructuredPurposeLines), (std::vector<std::string>{"RF18539007547034"}));
    EXPECT_EQ(std::string(item.fCounterBank.View()), kBIC);
    // Another BIC than the one stored stays.
    item.fStructuredPurposeLines = Lines({"x", "BIC DEUTDEFFXXX"});
    // Uses the same item again because fCounterBank must still hold kBIC from the first call; with
    // an empty bank the line would not be in conflict with anything.
    item.Finish();
    EXPECT_EQ(Plain(item.fStructuredPurposeLines), (std::vector<std::string>{"x", "BIC DEUTDEFFXXX"}));
}

// Which labelled IBANs the item takes, decided by an independent IBAN check:
// valid IBANs of several countries and each with one digit changed.
TEST_F(KernelStarted, LabelledIBANsAreTakenExactlyWhenTheIndependentCheckAcceptsThem)
{
    if (!norvak_test::StdnumAvailable())
        GTEST_SKIP() << "python3-stdnum is not installed";
    const std::vector<std::string> valid = {kIBAN, kOtherIBAN, "GB82WEST12345698765432", "NL91ABNA0417164300",
                                            "FR1420041010050500013M02606", "AT611904300234573201"};
    // CheckWithStdnum takes pairs; this test passes "-" as the second member and does not look at
    // it again.
    std::vector<std::pair<std::string, std::string>> ibans;
    for (const std::string& iban : valid) {
        ibans.emplace_back(iban, "-");
        // Positions 2 and 3 are the check digits, position 10 lies in the account part. One
        // changed digit alters the remainder modulo 97, so six valid IBANs give 24 entries, 18 of
        // them wrong.
        for (std::size_t position : {2u, 3u, 10u}) {
            std::string changed = iban;
            if (changed[position] >= '0' && changed[position] <= '9')
                changed[position] = static_cast<char>('0' + (changed[position] - '0' + 1) % 10);
            ibans.emplace_back(changed, "-");
        }
    }
    const norvak_test::StdnumReport report = norvak_test::CheckWithStdnum(ibans);
    // Must stop here, since a check that did not run could leave the report empty and make the
    // wrong IBANs look accepted.
    ASSERT_TRUE(report.ran);
    std::set<std::string> rejected;
    std::istringstream lines(report.lines);
    // Reads two words at a time, verdict and IBAN. An IBAN named in the report counts as rejected
    // whatever its verdict word says.
    for (std::string verdict, iban; lines >> verdict >> iban;)
        rejected.insert(iban);
    for (const auto& [iban, unused] : ibans) {
        CHBCIBookingItemGeneric item;
        // The line "Miete" is needed: an IBAN line on its own would stay even when its account is
        // stored, and the number of lines could not tell whether it was taken.
        item.fPurposeLines = Lines({"Miete", "IBAN: " + iban});
        item.NormaliseTexts();
        const bool taken = item.fPurposeLines.size() == 1;
        EXPECT_EQ(taken, rejected.count(iban) == 0) << iban;
        EXPECT_EQ(std::string(item.fCounterAccount.View()), taken ? iban : "") << iban;
    }
    // Without a rejected IBAN the loop would have shown nothing about refusals.
    EXPECT_FALSE(rejected.empty());
}

} // namespace

}  // namespace CHBCIBookingItemGeneric_test

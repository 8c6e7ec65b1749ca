// The PIN/TAN pages' decisions as tables: the medium buttons, the
// signature variants, where the TAN-list file page is skipped to, the
// free-text TAN splitting, the checks of one TAN and of a list's counts
// (messages 23, 24, 27, 28, 29 and alerts 3320 and 3321), and the row ids
// of the indexed entry view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UZentavoAssistentPINTAN.h"

namespace pintan_decisions_test {

// The medium buttons map to 32 to 35. With the signature answer the two that remain become 40 to
// 43: 40 plus twice the distance from 32, plus one when signing. So 33 with a signature gives 40 +
// 2 + 1 = 43.
TEST(PINTANDecisions, MediumButtonsAndSignatureVariants)
{
    EXPECT_EQ(MediumButtonVerfahren(ui::FourCC("MANU")), 32);
    EXPECT_EQ(MediumButtonVerfahren(ui::FourCC("DISK")), 33);
    EXPECT_EQ(MediumButtonVerfahren(ui::FourCC("RSAC")), 34);
    EXPECT_EQ(MediumButtonVerfahren(ui::FourCC("GENC")), 35);
    // A code that is no medium button and the value zero both give -1, which cannot be mistaken
    // for a procedure.
    EXPECT_EQ(MediumButtonVerfahren(ui::FourCC("HBCT")), -1);
    EXPECT_EQ(MediumButtonVerfahren(0), -1);

    struct Row {
        int16_t before;
        bool signature;
        int16_t after;
    };
    for (const Row& row : {Row{32, false, 40}, Row{32, true, 41}, Row{33, false, 42}, Row{33, true, 43}})
        EXPECT_EQ(SignaturVerfahren(row.before, row.signature), row.after) << row.before << " " << row.signature;
}

TEST(PINTANDecisions, TheListFilePageIsShownOnlyForListProcedures)
{
    struct Row {
        int16_t verfahren;
        int16_t panel;
    };
    // -1 means there is nothing to skip to, so the list-file page itself is shown. That holds for
    // 33, 42 and 43, and procedure 10 shows that a number outside the table's other rows gets the
    // same answer.
    const Row rows[] = {{32, 3470}, {40, 3470}, {34, 3555}, {35, 3566}, {41, 3702},
                        {33, -1},   {42, -1},   {43, -1},   {10, -1}};
    for (const Row& row : rows)
        EXPECT_EQ(DiskSkipPanel(row.verfahren), row.panel) << row.verfahren;
}

TEST(PINTANDecisions, FreeTextIsSplitIntoTANs)
{
    // One character over the longest TAN that is kept. In the last row the hundredth character is
    // dropped rather than carried over, so the "1" after the blank stays a TAN of its own.
    const std::string hundred(100, '7');
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> tans;
    };
    // Comma, blank, tab and return separate, and a run of them counts as one separator, so no
    // empty TAN arises between, before or after them.
    const Row rows[] = {
        {"comma and two blanks", "123456,234567  345678", {"123456", "234567", "345678"}},
        {"tab and return", "123456\t234567\r345678", {"123456", "234567", "345678"}},
        {"trailing separator adds none", "123456, 234567 ,", {"123456", "234567"}},
        {"leading separators", " ,\t123456", {"123456"}},
        {"only separators", " , \t\r", {}},
        {"empty", "", {}},
        {"a line feed is part of a TAN", "12\n34", {"12\n34"}},
        {"100 characters keep 99", hundred + " 1", {std::string(99, '7'), "1"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SplitTANText(row.text), row.tans) << row.name;
}

TEST(PINTANDecisions, OneTANIsCheckedByItsProcedure)
{
    struct Row {
        int16_t verfahren;
        std::string tan;
        int16_t message;
    };
    // The result is a message number, or 0 for an accepted TAN. Emptiness is reported first:
    // procedure 34 answers 29 for an empty TAN, not the 28 it gives for anything but six digits.
    // Procedure 33 takes letters and other lengths, up to 99 characters.
    const Row rows[] = {
        {33, "", 29},         {34, "", 29},
        {34, "12345", 28},    {34, "1234567", 28}, // a seven-digit one is also too long (23, see the page)
        {34, "12345a", 28},   {34, "123456", 0},
        {33, "12345", 0},     {33, "abcdef", 0},
        {33, std::string(99, '1'), 0},
        {33, std::string(100, '1'), 23},
        {42, std::string(100, '1'), 23},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CheckTANText(row.verfahren, row.tan), row.message) << row.verfahren << " '" << row.tan << "'";
}

// The TANs are all equal, and the rows using them still expect message 0 up to the limit, so
// duplicates do not matter to the count check.
std::vector<std::string> TANs(int count, const std::string& tan) { return std::vector<std::string>(size_t(count), tan); }

std::vector<std::string> Mixed(int total, int six, int digits)
{
    // `six` TANs of six characters and `digits` TANs of digits only, the
    // two groups overlapping as far as they can.
    std::vector<std::string> tans;
    // Both groups start at the first TAN. Mixed(10, 8, 10) gives eight times "123456" and twice
    // "1234567"; Mixed(10, 9, 9) gives nine times "123456" and one "x234567", which falls outside
    // both groups.
    for (int i = 0; i < total; ++i) {
        const bool isSix = i < six;
        const bool isDigits = i < digits;
        std::string tan = isSix ? "123456" : "1234567";
        // Replacing a character instead of adding one keeps the length, so the two counts can be
        // varied independently.
        if (!isDigits)
            tan[0] = 'x';
        tans.push_back(tan);
    }
    return tans;
}

TEST(PINTANDecisions, ListCountsGiveTheirMessagesAndAlerts)
{
    struct Row {
        const char* name;
        int16_t verfahren;
        std::vector<std::string> tans;
        int16_t message;
        bool mostlySix;
        bool mostlyDigits;
    };
    // A flag is for a list where a few TANs deviate from the rest. It needs more than three
    // quarters with six characters, but not all: 6 of 8 is exactly 75 percent and stays false, 7
    // of 8 sets it, 10 of 10 clears it again. Digits behave alike in the rows shown, with 8 of 10
    // set and 10 of 10 not.
    const Row rows[] = {
        {"200 for a list file", 33, TANs(200, "123456"), 0, false, false},
        {"201 for a list file", 33, TANs(201, "123456"), 24, false, false},
        {"100 on a TAN-RSA card", 34, TANs(100, "123456"), 0, false, false},
        {"101 on a TAN-RSA card", 34, TANs(101, "123456"), 24, false, false},
        {"none", 33, {}, 27, false, false},
        {"8 of 10 with six characters", 33, Mixed(10, 8, 10), 0, true, false},
        {"all of six characters", 33, Mixed(10, 10, 10), 0, false, false},
        {"exactly three quarters", 33, Mixed(8, 6, 8), 0, false, false},
        {"one more than three quarters", 33, Mixed(8, 7, 8), 0, true, false},
        {"8 of 10 digits only", 33, Mixed(10, 10, 8), 0, false, true},
        {"half digits", 33, Mixed(10, 10, 5), 0, false, false},
        {"both", 33, Mixed(10, 9, 9), 0, true, true},
    };
    for (const Row& row : rows) {
        const TANListCheck check = CheckTANCounts(row.verfahren, row.tans);
        EXPECT_EQ(check.message, row.message) << row.name;
        EXPECT_EQ(check.mostlySix, row.mostlySix) << row.name;
        EXPECT_EQ(check.mostlyDigits, row.mostlyDigits) << row.name;
    }
}

TEST(PINTANDecisions, RowIDsAreFourDigits)
{
    EXPECT_EQ(TANRowID(7), ui::FourCC("0007"));
    EXPECT_EQ(TANRowID(123), ui::FourCC("0123"));
    // The loop ends at 200, the largest count a list may have. Four digits and the closing zero
    // just fill the five bytes of the buffer.
    for (int32_t row = 1; row <= 200; ++row) {
        char expected[5];
        std::snprintf(expected, sizeof expected, "%04d", row);
        EXPECT_EQ(TANRowID(row), ui::FourCC(expected)) << row;
    }
    // These limits are the ones behind message 24 above: 101 TANs are too many for procedure 34,
    // 201 for 33.
    EXPECT_EQ(MaxTANCount(34), 100);
    EXPECT_EQ(MaxTANCount(33), 200);
    EXPECT_EQ(MaxTANCount(43), 200);
}

} // namespace pintan_decisions_test

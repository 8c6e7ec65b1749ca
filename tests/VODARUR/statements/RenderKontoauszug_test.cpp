// The printed statement pages, read back from the PDF as text (pdftotext
// -layout of poppler-utils) and counted by pages: the grid of 63 lines, page
// heads and sheet labels, blocks split or moved at the foot, the counter-party
// account and reference pieces, a booking without its :86:, a purpose longer
// than any page, and statements of the shared data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "MT940TestSupport.h"
#include "RenderKontoauszug.h"
#include "cf/TextEncoding.h"
#include "SharedTestData.h"
#include "cg/PdfContext.h"
#include "files/SafeFile.h"

namespace RenderKontoauszug_test {

// Qt's font set-up keeps fontconfig's caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using namespace mt940test;

// A length-prefixed text of a literal.
struct Pascal {
    // The first byte is the count, so a text may have at most 255 characters. "Max Mustermann"
    // gives 15 bytes: 14, then the letters.
    explicit Pascal(const std::string& text) : bytes(1, static_cast<unsigned char>(text.size()))
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    // Points into the vector, so the object has to outlive the call that reads the text.
    const unsigned char* get() const { return bytes.data(); }
    std::vector<unsigned char> bytes;
};

// The table text of a key as UTF-8, as pdftotext gives it back.
std::string TableText(const char* key)
{
    // One count byte and up to 255 characters, the largest text this form can hold.
    std::array<unsigned char, 256> text{};
    LookupRenderText(text.data(), key);
    // The count in text[0] sets the length and the characters start one byte later; a terminating
    // zero is not relied on.
    const auto utf8 = cf::ConvertText(std::string_view(reinterpret_cast<const char*>(text.data() + 1), text[0]),
                                      cf::Encoding::MacRoman, cf::Encoding::UTF8);
    // A text that cannot be converted counts as empty, so a comparison with a printed line fails
    // instead of throwing.
    std::string result = utf8.value_or("");
    // Some table texts carry a blank at an end, as KONTO_ gives "Konto ". The tests join the
    // pieces with one blank of their own, and a second one would never match a collapsed line.
    while (!result.empty() && result.back() == ' ')
        result.pop_back();
    while (!result.empty() && result.front() == ' ')
        result.erase(result.begin());
    return result;
}

// Makes lines comparable whatever column spacing pdftotext chose: "  a   b " becomes "a b". Just
// the blank character is folded, not tabs.
std::string Collapsed(const std::string& line)
{
    std::string out;
    for (const char c : line) {
        // Skips a blank at the start of the line and each further one of a run; the first blank of
        // a run is kept.
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    // A run at the end of the line has left one blank, which goes here.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The pages of a PDF as their lines with text, blanks collapsed.
struct PdfText {
    // Lines without text are dropped, so an index into a page is not the line number of the
    // printed grid.
    std::vector<std::vector<std::string>> pages;
    // The output of pdftotext as it came, shown in failure messages.
    std::string raw;

    // Pages count from 0. A page that does not exist throws through at(), which gtest reports as a
    // failed test.
    bool Contains(size_t page, const std::string& text) const
    {
        for (const std::string& line : pages.at(page))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    size_t CountLinesWith(const std::string& text) const
    {
        size_t count = 0;
        for (const auto& page : pages)
            for (const std::string& line : page)
                count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
};

// Tests the same fixed path that ReadBack runs; a pdftotext elsewhere on the PATH does not count.
bool HavePdfToText() { return fs::exists("/usr/bin/pdftotext"); }

// Writes the PDF to the artefact folder, lets pdftotext print it and cuts that output into pages
// and lines. The name becomes the file name, so two renderings under one name would overwrite each
// other.
PdfText ReadBack(const std::string& pdf, const std::string& name)
{
    PdfText result;
    const fs::path path = fs::path(zentavo_test_paths::TestArtefactDir()) / (name + ".pdf");
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(files::ReplaceFile(path.string(), reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size()), 0);
    // The dash at the end sends the text to standard output, where the pipe picks it up.
    const std::string command = "/usr/bin/pdftotext -layout -enc UTF-8 '" + path.string() + "' -";
    // The deleter closes the pipe on each way out of the function.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        result.raw.append(buffer.data(), got);
    std::vector<std::string> page;
    std::string line;
    // Finishes the current line: it is collapsed, kept if anything is left of it, and cleared for
    // the next one.
    auto endLine = [&] {
        const std::string text = Collapsed(line);
        if (!text.empty())
            page.push_back(text);
        line.clear();
    };
    for (const char c : result.raw) {
        if (c == '\n') {
            endLine();
        } else if (c == '\f') {
            // pdftotext ends every page with a form feed, the last one too, so pages are stored
            // here and need no step after the loop. The line is ended first in case no newline
            // came before the form feed.
            endLine();
            result.pages.push_back(page);
            page.clear();
        } else {
            line += c;
        }
    }
    return result;
}

class StatementPages : public MT940Test {
protected:
    // The base set-up runs first. A skip in SetUp keeps gtest from running the test body, so the
    // tests need no check of their own.
    void SetUp() override
    {
        MT940Test::SetUp();
        if (!HavePdfToText())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; scripts/install-deps installs it";
    }

    // Renders the statement text into a PDF and reads it back.
    PdfText Render(const std::string& mt940, const std::string& name, int32_t* pages = nullptr)
    {
        auto parser = Parse(mt940);
        EXPECT_TRUE(parser);
        // An unparsed text gives no pages and leaves *pages as the caller set it; the callers
        // start it at 0, so their check of the count fails.
        if (!parser)
            return {};
        return RenderParser(*parser, name, pages);
    }

    // Also called directly by tests that build their own parser. It checks what holds for every
    // rendering: the PDF is not empty and the reported page count equals the pages read back.
    PdfText RenderParser(CHBCIMT940Parser& parser, const std::string& name, int32_t* pages = nullptr)
    {
        // Named objects, because the renderer gets bare pointers into them.
        const Pascal foot("Zentavo Bank AG"), iban("DE89370400440532013000"), bic("COBADEFFXXX"),
            head("Max Mustermann");
        int32_t count = 0;
        const std::string pdf = RenderStatementPDF(parser.GetHandle(), foot.get(), iban.get(), bic.get(), head.get(), &count);
        EXPECT_FALSE(pdf.empty());
        PdfText text = ReadBack(pdf, name);
        EXPECT_EQ(text.pages.size(), static_cast<size_t>(count)) << text.raw;
        if (pages != nullptr)
            *pages = count;
        return text;
    }
};

// Opens a message: bank code 12345678, account 1234567890, statement 5, sheet 1, and an opening
// balance of 100,00 EUR in credit.
const std::string kHead = ":20:STARTUMS\r\n:25:12345678/1234567890\r\n:28C:5/1\r\n:60F:C230209EUR100,00\r\n";

// A booking of `cents` on 9 February 2023 without its :86:.
std::string Booking(int cents)
{
    std::ostringstream text;
    // The zero is put in by hand when fewer than ten cents remain: 205 gives "2,05", not "2,5".
    text << ":61:2302090209CR" << cents / 100 << "," << (cents % 100 < 10 ? "0" : "") << cents % 100 << "NTRFNONREF\r\n";
    return text.str();
}

// Has to format as Booking does, because tests look for its result at the end of a printed booking
// line.
std::string Amount(int cents)
{
    std::ostringstream text;
    text << cents / 100 << "," << (cents % 100 < 10 ? "0" : "") << cents % 100;
    return text.str();
}

// The balance is fixed and need not fit the bookings before it. The tests expect 103,00 on the
// page for one booking as for 120, so it is taken from the field and not added up.
const std::string kClosing = ":62F:C230209EUR103,00\r\n-\r\n";

TEST_F(StatementPages, AOneBookingMessageFitsOnePageWithHeadBalancesAndFoot)
{
    int32_t pages = 0;
    const PdfText text = Render(kHead + ":61:2302090209CR3,00NTRFNONREF\r\n"
                                        ":86:166?00GUTSCHRIFT?20Rechnung 4711?3012345678?311234567?32Erika Musterfrau\r\n" +
                                    kClosing,
                                "one_page", &pages);
    // Fatal, because the next line indexes the first page.
    ASSERT_EQ(pages, 1) << text.raw;
    const auto& page = text.pages[0];
    // The checks below read up to index 8.
    ASSERT_GE(page.size(), 9u) << text.raw;
    // The bank code is printed in groups of three, three and two digits.
    EXPECT_EQ(page[0], TableText("KONTO_") + " 1234567890 " + TableText("_BLZ_") + " 123 456 78 " +
                           TableText("KONTOAUSZUG") + " 5")
        << text.raw;
    EXPECT_EQ(page[1], "Max Mustermann " + TableText("BLATT") + " 1") << text.raw;
    EXPECT_EQ(page[2], TableText("DATUM_") + " " + TableText("ERLAUETERUNGEN") + " " + TableText("BETRAG"));
    EXPECT_EQ(page[3], TableText("KONTOSTAND_IN_") + " EUR " + TableText("_AM_") + " 09.02.2023 100,00");
    // The booking date is shown without its year and the value date with it; the word between them
    // is the ?00 piece of the :86:.
    EXPECT_EQ(page[4], "09.02 GUTSCHRIFT " + TableText("WERT_") + " 09.02.2023 3,00") << text.raw;
    // Name from ?32, account from ?31 and bank code from ?30, with the bank code ungrouped here,
    // unlike in the head.
    EXPECT_EQ(page[5], "Erika Musterfrau " + TableText("KTO_") + " 1234567 " + TableText("_BLZ_") + " 12345678")
        << text.raw;
    EXPECT_EQ(page[6], "Rechnung 4711");
    EXPECT_EQ(page[7], TableText("KONTOSTAND_IN_") + " EUR " + TableText("_AM_") + " 09.02.2023 103,00");
    EXPECT_EQ(page[8], TableText("KONTOSTAND_KANN_"));
    // The foot is the last line with text, built from the IBAN, BIC and foot text that
    // RenderParser passes in.
    EXPECT_EQ(page.back(), TableText("IBAN_") + " DE89370400440532013000 " + TableText("_BIC_") +
                               " COBADEFFXXX Zentavo Bank AG");
}

// 59 content lines a page: the opening balance takes two, so 57 one-line
// bookings fill the first page and the 58th opens the second.
TEST_F(StatementPages, APageHoldsSixtyThreeLinesAndABookingWithoutItsDetailsLosesNothing)
{
    std::string mt940 = kHead;
    // Amounts run from 1,00 to 120,00, so an amount tells which booking stands at a page break.
    for (int i = 1; i <= 120; ++i)
        mt940 += Booking(i * 100);
    int32_t pages = 0;
    const PdfText text = Render(mt940 + kClosing, "sixty_three_lines", &pages);
    // 57 bookings on the first page, 59 on the second, and the last 4 with the closing balance on
    // the third.
    ASSERT_EQ(pages, 3) << text.raw;
    // Head (3), the balance line, 57 bookings and the foot.
    ASSERT_EQ(text.pages[0].size(), 62u) << text.raw;
    // Indexes 0 to 2 are the head, 3 the balance and 4 to 60 the bookings, so 60 holds booking 57.
    EXPECT_TRUE(text.pages[0][60].ends_with(" " + Amount(5700))) << text.pages[0][60];
    EXPECT_EQ(text.pages[1][1], "Max Mustermann " + TableText("NOCH_BLATT") + " 1");
    EXPECT_TRUE(text.pages[1][3].ends_with(" " + Amount(5800))) << text.pages[1][3];
    // 3 head lines, 59 bookings and the foot: without an opening balance every line of the grid
    // carries text.
    ASSERT_EQ(text.pages[1].size(), 63u) << text.raw;
    // The value date label stands once in each booking line, so 120 means that none was lost or
    // repeated at a break.
    EXPECT_EQ(text.CountLinesWith(TableText("WERT_") + " 09.02.2023"), 120u);
    EXPECT_TRUE(text.Contains(2, TableText("KONTOSTAND_IN_") + " EUR " + TableText("_AM_") + " 09.02.2023 103,00"))
        << text.raw;
}

// A :61: without :86: right before the closing balance: the balance and its
// note are still drawn.
TEST_F(StatementPages, ABookingWithoutDetailsBeforeTheClosingBalanceKeepsTheBalance)
{
    const PdfText text = Render(kHead + ":61:2302090209CR1,00NTRFNONREF\r\n"
                                       ":86:166?00GUTSCHRIFT?20Erste\r\n" +
                                    Booking(200) + kClosing,
                                "booking_without_details");
    ASSERT_EQ(text.pages.size(), 1u);
    // Without a :86: there is no posting text between the booking date and the value date label.
    EXPECT_TRUE(text.Contains(0, "09.02 " + TableText("WERT_") + " 09.02.2023 2,00")) << text.raw;
    EXPECT_TRUE(text.Contains(0, "09.02.2023 103,00")) << text.raw;
    EXPECT_TRUE(text.Contains(0, TableText("KONTOSTAND_KANN_"))) << text.raw;
}


// Amounts are 0,01 up to count cents; with the counts used here none looks like the 7,77 of the
// booking under test.
std::string Bookings(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += Booking(i);
    return text;
}

// The index of the first line of the page that starts with `start`; -1 when none does.
int FindLine(const std::vector<std::string>& page, const std::string& start)
{
    // Compares the start of a line alone, so text further along does not match.
    for (size_t i = 0; i < page.size(); ++i)
        if (page[i].starts_with(start))
            return static_cast<int>(i);
    return -1;
}

// Prints five lines: the booking line, one with name, account and bank code, and the six purpose
// pieces two to a line.
const std::string kFiveLineBooking = ":61:2302090209CR7,77NTRFNONREF\r\n"
                                     ":86:166?00GUTSCHRIFT?20Zweck 1?21Zweck 2?22Zweck 3?23Zweck 4?24Zweck 5?25Zweck 6"
                                     "?3012345678?311234567?32Erika Musterfrau\r\n";

// 54 one-line bookings fill lines 6 to 59; the five lines of the next one
// take 60 to 62 and go on at line 4 of the next page.
TEST_F(StatementPages, ABookingAtTheFootIsSplitAndGoesOnUnderTheContinuationHead)
{
    const PdfText text = Render(kHead + Bookings(54) + kFiveLineBooking + kClosing, "split_booking");
    ASSERT_EQ(text.pages.size(), 2u) << text.raw;
    const auto& first = text.pages[0];
    // 3 head lines, the balance, 54 bookings, three lines of the split booking and the foot make
    // 62.
    ASSERT_EQ(first.size(), 62u) << text.raw;
    EXPECT_EQ(first[58], "09.02 GUTSCHRIFT " + TableText("WERT_") + " 09.02.2023 7,77");
    EXPECT_EQ(first[59], "Erika Musterfrau " + TableText("KTO_") + " 1234567 " + TableText("_BLZ_") + " 12345678");
    EXPECT_EQ(first[60], "Zweck 1 Zweck 2");
    const auto& second = text.pages[1];
    EXPECT_EQ(second[1], "Max Mustermann " + TableText("NOCH_BLATT") + " 1");
    // Index 3 is the first line under the head, so the rest follows directly, without its booking
    // line being repeated.
    EXPECT_EQ(second[3], "Zweck 3 Zweck 4");
    EXPECT_EQ(second[4], "Zweck 5 Zweck 6");
}

// With one line left, a booking of two lines goes whole to the next page.
TEST_F(StatementPages, ABlockOfTwoLinesThatDoesNotFitMovesWhole)
{
    // The opening balance takes two of the 59 content lines and the bookings 56, which leaves one.
    const PdfText text = Render(kHead + Bookings(56) +
                                    ":61:2302090209CR7,77NTRFNONREF\r\n"
                                    ":86:166?00GUTSCHRIFT?3012345678?311234567?32Erika Musterfrau\r\n" +
                                    kClosing,
                                "two_line_block");
    ASSERT_EQ(text.pages.size(), 2u) << text.raw;
    // 3 head lines, the balance, 56 bookings and the foot; the free line has no text and is not
    // counted.
    EXPECT_EQ(text.pages[0].size(), 61u) << text.raw;
    // The plain bookings have no posting text, so this start can match nothing but the block that
    // has to move.
    EXPECT_EQ(FindLine(text.pages[0], "09.02 GUTSCHRIFT"), -1);
    EXPECT_EQ(text.pages[1][3], "09.02 GUTSCHRIFT " + TableText("WERT_") + " 09.02.2023 7,77") << text.raw;
    EXPECT_TRUE(text.pages[1][4].starts_with("Erika Musterfrau")) << text.raw;
}

// Follows on from kClosing for the same account: statement 6, sheet 2, opening at 103,00 and,
// after a booking of 5,00, closing at 108,00.
const std::string kSecondMessage = ":20:STARTUMS\r\n:25:12345678/1234567890\r\n:28C:6/2\r\n:60F:C230209EUR103,00\r\n" +
                                   Booking(500) + ":62F:C230209EUR108,00\r\n-\r\n";

// A second :28C: in the page draws a sheet line; near the foot it ends the
// page and the next head shows the new numbers.
TEST_F(StatementPages, ASecondSheetFieldDrawsASheetLineOrEndsThePage)
{
    const std::string sheetLine = TableText("BLATT") + " 2";
    {
        const PdfText text = Render(kHead + Bookings(2) + kClosing + kSecondMessage, "sheet_line");
        ASSERT_EQ(text.pages.size(), 1u) << text.raw;
        const int line = FindLine(text.pages[0], sheetLine);
        // The sheet line comes after the note under the first closing balance. A missing sheet
        // line gives -1 and fails as well.
        EXPECT_GT(line, FindLine(text.pages[0], TableText("KONTOSTAND_KANN_"))) << text.raw;
        // The head keeps the statement number of the first message, although the second one is on
        // the same page.
        EXPECT_TRUE(text.pages[0][0].ends_with(TableText("KONTOAUSZUG") + " 5")) << text.raw;
    }
    {
        // 51 bookings and the closing balance reach line 59: the sheet field
        // comes at line 60.
        const PdfText text = Render(kHead + Bookings(51) + kClosing + kSecondMessage, "sheet_at_foot");
        ASSERT_EQ(text.pages.size(), 2u) << text.raw;
        // The sheet line is not drawn on the page it ends; its number moves into the next head.
        EXPECT_EQ(FindLine(text.pages[0], sheetLine), -1) << text.raw;
        EXPECT_TRUE(text.pages[1][0].ends_with(TableText("KONTOAUSZUG") + " 6")) << text.raw;
        // The new sheet is labelled with BLATT and its own number, not with NOCH_BLATT as on a
        // continued page.
        EXPECT_EQ(text.pages[1][1], "Max Mustermann " + sheetLine) << text.raw;
        EXPECT_TRUE(text.Contains(1, "09.02.2023 108,00")) << text.raw;
    }
}

// A message with statements of two accounts: the page of the second
// statement shows its own account and bank code, not the first's.
TEST_F(StatementPages, EachStatementShowsItsOwnAccount)
{
    // Differs from kSecondMessage in bank code, account and sheet number.
    const std::string otherAccount = ":20:STARTUMS\r\n:25:87654321/5555555555\r\n:28C:6/1\r\n"
                                     ":60F:C230209EUR103,00\r\n" +
                                     Booking(500) + ":62F:C230209EUR108,00\r\n-\r\n";
    // 51 bookings again, so that the :28C: of the second statement comes near the foot and ends
    // the page.
    const PdfText text = Render(kHead + Bookings(51) + kClosing + otherAccount, "two_accounts");
    ASSERT_EQ(text.pages.size(), 2u) << text.raw;
    EXPECT_EQ(text.pages[0][0], TableText("KONTO_") + " 1234567890 " + TableText("_BLZ_") + " 123 456 78 " +
                                    TableText("KONTOAUSZUG") + " 5")
        << text.raw;
    EXPECT_EQ(text.pages[1][0], TableText("KONTO_") + " 5555555555 " + TableText("_BLZ_") + " 876 543 21 " +
                                    TableText("KONTOAUSZUG") + " 6")
        << text.raw;
}

// The lines under a booking line, from the text of its :86:.
struct DetailCase {
    // Becomes part of the test name and of the PDF's file name, so it has to be unique and keep to
    // letters, digits and underscores.
    const char* name;
    // What follows ":86:", without the line end.
    std::string details;
    // The complete lines between the booking line and the closing balance, in order.
    std::vector<std::string> lines;
};

std::string T(const char* key) { return TableText(key); }

// Each case fixes one layout choice. A ?30 of eight digits is shown as bank code, one of letters
// as BIC. An IBAN of 22 characters shares the line with the name, one of 27 takes its own line
// with the BIC. A short EREF+ reference shares its line with the purpose, while one of 35, joined
// from ?20 and ?21, stands alone. Unstructured text of 30 characters is cut after 27, giving
// "...xyz1" and "234".
std::vector<DetailCase> DetailCases()
{
    return {
        {"account_and_bank_code", "166?00GUTSCHRIFT?3012345678?311234567",
         {T("KTO_") + " 1234567 " + T("_BLZ_") + " 12345678"}},
        {"neither_account_nor_bank", "166?00GUTSCHRIFT?20Miete", {T("KTO_") + " " + T("BIC_") + "", "Miete"}},
        {"bank_code_alone", "166?00GUTSCHRIFT?3012345678", {T("BLZ_") + " 12345678"}},
        {"iban_of_22_with_bic", "166?00GUTSCHRIFT?32Erika Musterfrau?30COBADEFFXXX?31DE89370400440532013000",
         {"Erika Musterfrau " + T("IBAN_") + " DE89370400440532013000", T("BIC_") + " COBADEFFXXX"}},
        {"iban_of_27_on_its_own_line", "166?00GUTSCHRIFT?32Erika Musterfrau?30BCITITMM?31IT60X0542811101000000123456",
         {"Erika Musterfrau", T("IBAN_") + " IT60X0542811101000000123456 " + T("_BIC_") + " BCITITMM"}},
        {"account_with_bic", "166?00GUTSCHRIFT?30COBADEFF?311234567", {T("KTO_") + " 1234567 " + T("BIC_") + " COBADEFF"}},
        {"short_reference_in_a_slot", "166?00GUTSCHRIFT?20EREF+0123456789?21SVWZ+Miete",
         {T("KTO_") + " " + T("BIC_"), T("EREF_") + " 0123456789 Miete"}},
        {"long_reference_on_its_own_line", "166?00GUTSCHRIFT?20EREF+0123456789012345678901?212345678901234?22SVWZ+Miete",
         {T("KTO_") + " " + T("BIC_"), T("EREF_") + " 01234567890123456789012345678901234", "Miete"}},
        {"purpose_lines_two_to_a_line",
         "166?00GUTSCHRIFT?20AAAAAAAAAAAAAAAAAAAAAAAAAAA?21BBBBBBBBBBBBBBBBBBBBBBBBBBB?22CCCCCCCCCCCCCCCCCCCCCCCCCCC",
         {T("KTO_") + " " + T("BIC_"), "AAAAAAAAAAAAAAAAAAAAAAAAAAA BBBBBBBBBBBBBBBBBBBBBBBBBBB",
          "CCCCCCCCCCCCCCCCCCCCCCCCCCC"}},
        {"purpose_line_of_thirty_in_two_pieces", "abcdefghijklmnopqrstuvwxyz1234",
         {T("KTO_") + " " + T("BIC_"), "abcdefghijklmnopqrstuvwxyz1 234"}},
    };
}

// Built on StatementPages, so these cases are skipped too when pdftotext is missing.
class BookingDetails : public StatementPages, public testing::WithParamInterface<DetailCase> {};

TEST_P(BookingDetails, ShowTheirPiecesInTheSlots)
{
    const DetailCase& c = GetParam();
    const PdfText text = Render(kHead + ":61:2302090209CR3,00NTRFNONREF\r\n:86:" + c.details + "\r\n" +
                                    kClosing,
                                std::string("details_") + c.name);
    ASSERT_EQ(text.pages.size(), 1u) << text.raw;
    const auto& page = text.pages[0];
    // The message has a single booking, so the first line that starts with the date is the one
    // wanted, at index 4 after the head and the opening balance.
    const int booking = FindLine(page, "09.02 ");
    ASSERT_GE(booking, 0) << text.raw;
    for (size_t i = 0; i < c.lines.size(); ++i) {
        // Fatal, so that a page with too few lines ends the test before it is indexed.
        ASSERT_LT(static_cast<size_t>(booking) + 1 + i, page.size());
        EXPECT_EQ(page[static_cast<size_t>(booking) + 1 + i], c.lines[i]) << text.raw;
    }
    // The closing balance must come next, which catches a surplus detail line. With one expected
    // line the booking is at 4, the detail at 5 and the balance at 6.
    EXPECT_TRUE(page[static_cast<size_t>(booking) + 1 + c.lines.size()].starts_with(TableText("KONTOSTAND_IN_")))
        << text.raw;
}

INSTANTIATE_TEST_SUITE_P(Cases, BookingDetails, testing::ValuesIn(DetailCases()),
                         [](const testing::TestParamInfo<DetailCase>& info) { return std::string(info.param.name); });

// A purpose of 3,000 characters runs over as many pages as it needs.
TEST_F(StatementPages, ALongPurposeRunsOverPagesWithoutLosingACharacter)
{
    std::string details = ":86:";
    for (int i = 0; i < 50; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "Zeile %02d ", i + 1);
        // 9 characters of number text and 51 of filler make 60 a line. Two digits matter: a plain
        // "Zeile 1" would also be found in "Zeile 10".
        details += number + std::string(51, 'q') + "\r\n";
    }
    int32_t pages = 0;
    const PdfText text = Render(kHead + Bookings(40) + ":61:2302090209CR3,00NTRFNONREF\r\n" + details + kClosing,
                                "long_purpose", &pages);
    EXPECT_EQ(pages, 3) << text.raw;
    size_t qs = 0;
    for (const auto& page : text.pages)
        for (const std::string& line : page)
            qs += static_cast<size_t>(std::count(line.begin(), line.end(), 'q'));
    // 2,550 letters, counted one by one over all pages, so it does not matter where the lines were
    // broken.
    EXPECT_EQ(qs, 50u * 51u);
    for (int i = 1; i <= 50; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "Zeile %02d", i);
        // Exactly one hit for each number shows that no line was dropped or drawn again at a page
        // break.
        EXPECT_EQ(text.CountLinesWith(number), 1u) << number;
    }
    EXPECT_EQ(text.CountLinesWith("09.02.2023 103,00"), 1u);
}

TEST_F(StatementPages, AMessageWithoutFieldsGivesOnePageWithHeadAndFoot)
{
    // The parser gets no data at all, so the head has to come out without account or statement
    // number.
    auto parser = NewParser();
    ASSERT_TRUE(parser);
    int32_t pages = 0;
    const PdfText text = RenderParser(*parser, "empty", &pages);
    ASSERT_EQ(pages, 1);
    // Three head lines and the foot; no balance, note or booking is drawn.
    ASSERT_EQ(text.pages[0].size(), 4u) << text.raw;
    EXPECT_EQ(text.pages[0][2], T("DATUM_") + " " + T("ERLAUETERUNGEN") + " " + T("BETRAG"));
    EXPECT_TRUE(text.pages[0][3].ends_with("Zentavo Bank AG"));
}

// Intermediate balances are not shown; without a :28C: every booking still
// shows once, though the head was looked for through the whole message.
TEST_F(StatementPages, IntermediateBalancesAreLeftOutAndNoBookingShowsTwice)
{
    // 100,00 plus 1,11 and 2,22 gives the 103,33 of the :62M:, an amount that no other line would
    // show.
    const PdfText text = Render(":20:STARTUMS\r\n:25:12345678/1234567890\r\n:60M:C230209EUR100,00\r\n" + Booking(111) +
                                    Booking(222) + ":62M:C230209EUR103,33\r\n-\r\n",
                                "intermediate");
    ASSERT_EQ(text.pages.size(), 1u) << text.raw;
    // A count of 2 would mean that the search for the head had left its bookings to be drawn
    // again.
    EXPECT_EQ(text.CountLinesWith("1,11"), 1u) << text.raw;
    EXPECT_EQ(text.CountLinesWith("2,22"), 1u) << text.raw;
    EXPECT_EQ(text.CountLinesWith(T("KONTOSTAND_IN_")), 0u) << text.raw;
    EXPECT_EQ(text.CountLinesWith("103,33"), 0u) << text.raw;
}

// A content rectangle too low for any content line gives one page, not an
// endless run of heads.
TEST_F(StatementPages, ARectangleWithoutContentLinesGivesOnePage)
{
    auto parser = Parse(kHead + Bookings(3) + kClosing);
    ASSERT_TRUE(parser);
    cg::PdfDocument document;
    cg::Context& context = document.BeginPage();
    // Must come before RenderStatementPage, which takes nothing but the flag and works on what is
    // set up here. Null texts are accepted, and the height of 40 is what leaves no room for
    // content.
    ASSERT_EQ(BeginStatementRendering(parser->GetHandle(), nullptr, nullptr, nullptr, nullptr, nullptr, &context,
                                      kStatementContentOrigin, cg::Size{467.7165f, 40}),
              0);
    // Starts as true, so the check below passes only if the call itself clears it.
    bool morePages = true;
    ASSERT_EQ(RenderStatementPage(morePages), 0);
    EXPECT_FALSE(morePages);
}

// A plain TEST without the fixture: it needs no PDF and runs without pdftotext.
TEST(RenderTexts, KeysOfTheTableGiveTheirTextInMacRomanAndOthersThemselves)
{
    struct Case {
        const char* key;
        std::string expected; // Mac OS Roman
    };
    // The blank at the end of "Konto " belongs to the table text; TableText strips it, but this
    // test compares the raw bytes. An unknown key comes back unchanged.
    for (const Case& c : {Case{"ERLAUETERUNGEN", "Erl\x8Auterungen"}, Case{"KONTO_", "Konto "},
                          Case{"NO_SUCH_KEY", "NO_SUCH_KEY"}, Case{"", ""}}) {
        std::array<unsigned char, 256> text{};
        LookupRenderText(text.data(), c.key);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data() + 1), text[0]), c.expected) << c.key;
    }
}

// Statements of the shared data folder: every booking of the file is on
// the pages, and the head shows the account of the :25:.
TEST_F(StatementPages, RecordedStatementsShowEveryBooking)
{
    struct Recorded {
        // Path below the shared data folder; its stem also names the PDF.
        const char* file;
        // Part of the first head line: account, label and grouped bank code. The statement number
        // is left out, so the line is searched and not compared whole.
        const char* head;
        int pages; // 0: not known beforehand
    };
    for (const Recorded& r : {Recorded{"hbci4java/test-mt940-001.sta", "1234567890 BLZ 123 456 78", 1},
                              Recorded{"wolph-mt940/betterplace/sepa_mt9401.sta", "0194774600888 BLZ 508 800 50", 0}}) {
        const fs::path path = SharedMT940(r.file);
        // A file that is not there is passed over without failing the test.
        if (!shared_data::Have(path))
            continue;
        const std::string data = ReadFile(path);
        size_t bookings = 0;
        // Counts the fields in the raw data, so the expected number does not depend on the parser
        // being tested.
        for (size_t at = data.find(":61:"); at != std::string::npos; at = data.find(":61:", at + 1))
            ++bookings;
        auto parser = Parse(data);
        ASSERT_TRUE(parser);
        int32_t pages = 0;
        const PdfText text = RenderParser(*parser, fs::path(r.file).stem().string(), &pages);
        ASSERT_FALSE(text.pages.empty()) << r.file;
        // Every booking line has the value date label once, so the lines with it must equal the
        // :61: fields of the file.
        EXPECT_EQ(text.CountLinesWith(" " + T("WERT_") + " "), bookings) << r.file << "\n" << text.raw;
        EXPECT_NE(text.pages[0][0].find(r.head), std::string::npos) << text.pages[0][0];
        if (r.pages != 0) {
            EXPECT_EQ(pages, r.pages) << r.file;
        }
    }
}
} // namespace

}  // namespace RenderKontoauszug_test

// The INI letter the kernel asks to print: its window filled from the
// request, printed to PDF through the print dialog and read back with
// poppler (the 20-byte hash as two lines of ten pairs, the exponent after
// its text, the modulus padded to the shown key length), a letter closed
// without printing, and the letter's key texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "IniLetterAnswer.h"
#include "ProgramOutput.h"
#include "UCarbonPrinting.h"
#include "UDialog.h"
#include "UHBCIOutputHandler.h"
#include "ui/PrintJob.h"

namespace bridge_ini_brief_test {

namespace fs = std::filesystem;

using bridgetest::LetterAnswer;

// Each test gets a handler of its own and a PDF path named after the test, so one test's letter is
// not taken for another's.
class IniBrief : public ToolkitViewTest {
protected:
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        ui::SetNoPrinterForTesting(false);
        InitUCarbonPrinting();
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        fPdf = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / ("ini-brief-" + name + ".pdf");
        fs::create_directories(fPdf.parent_path());
        // A PDF left by an earlier run would satisfy the check that the letter was printed and
        // fail the one that a cancelled letter leaves no file.
        fs::remove(fPdf);
        SetDefaultPdfOutputFile(fPdf.string());
        fHandler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
        fHandler->InitHBCIOutputHandler();
    }
    void TearDown() override
    {
        SetDefaultPdfOutputFile("");
        fHandler->Free();
        ToolkitViewTest::TearDown();
    }
    // A request of kind 15 with a 20-byte hash, exponent 65537 and a
    // 64-byte modulus.
    int32_t Print(uint32_t answer, int32_t profileVersion, LetterAnswer*& seen)
    {
        // The high digit counts modulo 16 and the low one modulo 10, so a misplaced byte shows in
        // the text: byte 9 is 99, byte 10 is A0, byte 16 wraps to 06 and byte 19 is 39.
        for (int i = 0; i < 20; ++i)
            fHash[size_t(i)] = static_cast<uint8_t>(0x10 * (i % 16) + i % 10);
        for (int i = 0; i < 64; ++i)
            fModulus[size_t(i)] = static_cast<uint8_t>(0xC0 + i % 16);
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackPrintIniHash;
        record.countryCode = 280;
        record.bankCode = fBank;
        record.userID = fUser;
        HBCICallbackIniHashArgs& args = record.iniHash;
        args.keyNumber = 2;
        args.keyVersion = 3;
        args.hbciVersion = 300;
        // The record carries plain pointers with separate lengths into the fixture's arrays, which
        // stay valid while the letter is open.
        args.hash = fHash.data();
        args.hashLength = 20;
        args.exponent = fExponent;
        args.exponentLength = 3;
        args.modulus = fModulus.data();
        args.modulusLength = 64;
        args.profile = fProfile;
        args.profileVersion = profileVersion;
        // The answer has to exist before PrintIniHash is called, because that call runs the modal
        // loop in which the answer's timer fires. Made afterwards, nothing would end the letter.
        auto answering = std::make_unique<LetterAnswer>(answer);
        const int32_t result = fHandler->PrintIniHash(record);
        // The caller takes ownership and reads what was recorded; the tests wrap the pointer in a
        // unique_ptr at once.
        seen = answering.release();
        return result;
    }

    fs::path fPdf;
    THBCIOutputHandler* fHandler = nullptr;
    std::array<uint8_t, 20> fHash{};
    std::array<uint8_t, 64> fModulus{};
    const uint8_t fExponent[3] = {0x01, 0x00, 0x01};
    // These strings start with a length byte: 8, eight digits and the closing zero fill the ten
    // bytes. The literal is split after the escape because the hex escape would otherwise take in
    // the digits that follow.
    const uint8_t fBank[10] = "\x08" "12030000";
    const uint8_t fUser[9] = "\x07" "kennung";
    const uint8_t fProfile[5] = "\x03" "RDH";
};

TEST_F(IniBrief, ThePrintedLetterShowsTheHashAsTwoLinesOfTenPairs)
{
    if (!fs::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
    LetterAnswer* seen = nullptr;
    ASSERT_EQ(Print(ui::FourCC("PRNT"), 1, seen), 0);
    std::unique_ptr<LetterAnswer> answer(seen);
    EXPECT_TRUE(answer->fAnswered);
    EXPECT_EQ(answer->fPrintDialogs, std::vector<std::string>{"QPrintDialog"});
    ASSERT_TRUE(fs::exists(fPdf)) << "the letter went to the PDF printer";
    // The newline belongs to the search text, so the page count has to end right after the 1.
    EXPECT_NE(OutputOf("/usr/bin/pdfinfo '" + fPdf.string() + "'").find("Pages:           1\n"), std::string::npos)
        << "the letter fits one page";
    // With -layout the pairs of a printed line stay together on one text line, which the searches
    // below rely on; the final dash sends the text to standard output.
    const std::string text = OutputOf("/usr/bin/pdftotext -layout '" + fPdf.string() + "' -");
    EXPECT_NE(text.find("00 11 22 33 44 55 66 77 88 99"), std::string::npos) << text;
    EXPECT_NE(text.find("A0 B1 C2 D3 E4 F5 06 17 28 39"), std::string::npos) << text;
    // Bytes 9 and 10 are 99 and A0, so this text would turn up if the hash ran on in a single
    // line.
    EXPECT_EQ(text.find("99 A0"), std::string::npos) << "the tenth pair ends the first line";
    EXPECT_NE(text.find("Exponent: 01 00 01"), std::string::npos) << text;
    EXPECT_NE(text.find("12030000"), std::string::npos);
    EXPECT_NE(text.find("kennung"), std::string::npos);
    EXPECT_NE(text.find("RDH-1"), std::string::npos);
    // The test's modulus has 64 bytes, or 512 bits; 768 is 96 times 8, so the number shows that
    // the padded length is printed and not the real one.
    EXPECT_NE(text.find("768"), std::string::npos) << "version 1 shows 96 bytes";
}

TEST_F(IniBrief, ALetterClosedWithoutPrintingAnswersCancel)
{
    LetterAnswer* seen = nullptr;
    // The cancelled letter comes back as the result -128, not as an exception, and the answer
    // object is handed over in this case too.
    EXPECT_EQ(Print(ui::FourCC("CNCL"), 2, seen), -128);
    std::unique_ptr<LetterAnswer> answer(seen);
    EXPECT_TRUE(answer->fAnswered);
    EXPECT_TRUE(answer->fPrintDialogs.empty());
    EXPECT_FALSE(fs::exists(fPdf));
    EXPECT_EQ(static_cast<TApplication*>(gApplication)->GetFrontWindow(), nullptr) << "the letter's window is freed";
}

TEST(IniBriefTexts, TheModulusIsPaddedToTheShownKeyLength)
{
    const uint8_t modulus[3] = {0xAB, 0x01, 0xFF};
    std::string padded;
    // 93 zero bytes and the three of the modulus make the 96 shown for version 1. The padding goes
    // in front, so the number's value stays the same.
    for (int i = 0; i < 93; ++i)
        padded += "00 ";
    struct Case {
        int32_t procedureVersion;
        int32_t shown;
        std::string modulus;
    };
    // Version 1 raises the length of 3 to 96, while versions 2 and 10 keep it and so get no
    // padding. Every pair, the last included, is followed by a blank.
    const Case cases[] = {
        {1, 96, padded + "AB 01 FF "},
        {2, 3, "AB 01 FF "},
        {10, 3, "AB 01 FF "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedureVersion);
        const int32_t shown = IniShownKeyLength(c.procedureVersion, 3);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(FormatIniModulus(modulus, 3, shown), c.modulus);
    }
    // Four bytes break after the second pair as twenty do after the tenth: the line ends at half
    // the hash's length, not at a fixed count. 0F and 00 check that leading zeros are kept, and
    // unlike the modulus a line has no blank at its end.
    const uint8_t hash[4] = {0x0F, 0xA0, 0x00, 0xFF};
    EXPECT_EQ(FormatIniHashText(hash, 4), "0F A0\n00 FF\n");
}

} // namespace bridge_ini_brief_test

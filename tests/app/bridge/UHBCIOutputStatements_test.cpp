// Electronic statements written to their folder: turnovers of a published
// MT940 file rendered into a PDF that poppler's pdfinfo calls A4 and whose
// text (pdftotext) shows every booking as the independent reader in
// tests/support sees it; a PDF statement kept byte for byte; one folder per
// statement of a day; a failing text that stops nothing but the receipt
// question; the receipt dialog's note shown only when the bank asks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BridgeViewEnvironment.h"
#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UFailure.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIOutputStatements.h"
#include "UIndicator.h"
#include "UView.h"
#include "UWindow.h"
#include "files/SafeFile.h"
#include "ui/Events.h"
#include "resources/ResourceManager.h"

namespace bridge_output_statements_test {

namespace fs = std::filesystem;

// 16.12.2026 as a packed date.
constexpr int32_t kToday = 2026 * 65536 + 12 * 256 + 16;

// Binary mode keeps CR, LF and zero bytes as they are, which the byte-for-byte comparisons need. A
// file that is missing or can't be opened yields an empty string and no error, so a comparison
// proves that a file exists only when the expected text isn't empty.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The span is a view into the string and copies nothing. The string must outlive the
// KontoauszugData that holds the span and must stay unchanged meanwhile, so the tests keep their
// texts in named locals. A temporary passed here would leave the span dangling.
std::span<const uint8_t> Bytes(const std::string& text)
{
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Replaces the outward effects of storing a statement (opening a file, revealing it, posing the
// dialog) with recorders, and stores below a temporary folder. A test sets fAnswer, calls Store
// and then reads what was written and what the recorders saw.
class Statements : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridgetest::StartBridgeViews();
        // If this assertion fails, SetUp returns here and googletest skips the test body but still
        // runs TearDown, so TearDown has to cope with effects that were not yet set.
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        KontoauszugEffects effects;
        // Keeps the last path component alone, because the temporary folder in front of it differs
        // from run to run. The result 0 reports that opening worked.
        effects.open = [this](const std::string& path) {
            fOpened.push_back(fs::path(path).filename().string());
            return 0;
        };
        effects.reveal = [this](const std::string& path) { fRevealed.push_back(path); };
        // Stands in for the modal dialog. The visibility of the bank's note is read at the moment
        // the dialog would appear, and fAnswer is returned as the pressed item. A window without
        // the "sBNK" view counts as one whose note is hidden.
        effects.pose = [this](TWindow* window) {
            ++fDialogs;
            TView* note = window->FindSubView(ui::FourCC("sBNK"));
            fNoteShown = note != nullptr && note->fShown;
            return fAnswer;
        };
        SetKontoauszugEffectsForTesting(std::move(effects));
        fKonto.bankCode = "10020030";
        fKonto.kontonummer = "1234567";
        fKonto.bankCodeText = "100 200 30";
        fKonto.holder = "Erika Mustermann";
        fKonto.ibanText = "DE89370400440532013000";
        fKonto.bicText = "COBADEFFXXX";
        fKonto.bankName = "Zentavo Testbank";
    }
    void TearDown() override
    {
        // A test's write hook may refer to locals of that test by reference, and the effects hold
        // a pointer to this fixture. Both are removed here, before a later write or dialog could
        // call into objects that no longer exist.
        files::SetWriteStepHook({});
        SetKontoauszugEffectsForTesting({});
        bridgetest::FreeBridgeApplication();
    }

    // Builds the expected folder from the same resource strings as the program, so a changed
    // wording does not break the tests. The account string must contain "^0" for the bank code and
    // "^1" for the account number. Without one of them find gives npos and replace throws.
    std::string AccountFolder()
    {
        std::string account = res::GetString(kKontoauszugAccountString);
        account.replace(account.find("^0"), 2, fKonto.bankCode);
        account.replace(account.find("^1"), 2, fKonto.kontonummer);
        return fDocuments.Path() + "/" + res::GetString(kKontoauszugFolderString) + "/" + account;
    }

    // Turns an exception into a recorded test failure and returns its error number, so a raised
    // failure does not end the test by itself. The date is fixed at kToday, which is why the
    // expected folders start with 2026-12-16.
    int32_t Store(const KontoauszugData& data, bool receiptWanted, bool& accepted)
    {
        try {
            return StoreKontoauszug(nullptr, fDocuments.Path(), fKonto, data, receiptWanted, kToday, accepted);
        } catch (...) {
            const int32_t error = CaughtFailure(std::current_exception()).error;
            ADD_FAILURE() << "raised " << error;
            return error;
        }
    }

    testfiles::TempFolder fDocuments;
    KontoauszugKonto fKonto;
    std::vector<std::string> fOpened, fRevealed;
    int fDialogs = 0;
    // Holds what the last posed dialog showed. It is not reset between calls of Store, so it says
    // something about a call only if that call posed the dialog.
    bool fNoteShown = false;
    uint32_t fAnswer = ui::FourCC("OK  ");
};

TEST_F(Statements, TurnoversBecomeAnA4DocumentShowingEveryBooking)
{
    const std::string source = std::string(ZENTAVO_SHARED_DATA_DIR) + "/mt940/hbci4java/test-mt940-001.sta";
    if (!fs::exists(source))
        GTEST_SKIP() << "../shared/data is absent: " << source;
    if (OutputOf("command -v pdfinfo pdftotext").empty())
        GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    const std::string mt940 = ReadAll(source);
    KontoauszugData data;
    data.format = 1;
    data.statement = Bytes(mt940);
    // Together 60 characters: the statement shows the first 54.
    const std::string holder = "Erika Mustermann und Max Mustermann-Oberhausen GbR Nor";
    // The cut at 30 falls inside a word: holder1 ends in "Muste" and holder2 goes on with "rmann".
    // The 30 + 24 + 6 characters are found again in the text only if the two halves are joined
    // without a blank.
    data.holder1 = holder.substr(0, 30);
    data.holder2 = holder.substr(30) + "ZZZZZZ";
    bool accepted = false;
    ASSERT_EQ(Store(data, false, accepted), 0);
    EXPECT_TRUE(accepted);
    const std::string folder = AccountFolder() + "/2026-12-16";
    const std::string pdf = folder + "/" + res::GetString(kKontoauszugPDFFileString);
    const std::string turnovers = folder + "/" + res::GetString(kKontoauszugMT940FileString);
    EXPECT_EQ(ReadAll(turnovers), mt940) << "the turnovers are kept as received";
    for (const std::string& file : {pdf, turnovers}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        // The mask leaves the permission bits without the file type. 0600 means that the owner
        // alone may read and write, for the PDF as well as for the raw turnovers.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    EXPECT_EQ(fRevealed, std::vector<std::string>{pdf});
    EXPECT_EQ(fOpened, std::vector<std::string>{res::GetString(kKontoauszugPDFFileString)}) << "turnovers stay closed";

    const std::string info = OutputOf("pdfinfo '" + pdf + "' 2>&1");
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    const std::string text = OutputOf("pdftotext -layout '" + pdf + "' - 2>&1");
    // The bookings come from a separate script, so a misreading in the program's own MT940 parser
    // can't hide behind the same misreading in the expectation. The loop below relies on one line
    // per booking with at least ten tab-separated fields, the amount at index 3 and the purpose at
    // index 9.
    const std::string bookings =
        OutputOf("/usr/bin/python3 '" + std::string(ZENTAVO_TEST_DATA_DIR) + "/../support/mt940_reader.py' '" + source + "'");
    int count = 0;
    std::istringstream lines(bookings);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 10u) << line;
        ++count;
        EXPECT_NE(text.find(fields[3]), std::string::npos) << "amount " << fields[3] << "\n" << text;
        const size_t purpose = fields[9].find("20=");
        ASSERT_NE(purpose, std::string::npos) << line;
        // Takes the text between "20=" and the next 0x1F separator. With "20=" at 10 and the
        // separator at 20 this is 7 characters from position 13. Without a later separator the
        // length becomes huge and substr stops at the end of the field.
        const std::string words = fields[9].substr(purpose + 3, fields[9].find('\x1f', purpose) - purpose - 3);
        EXPECT_NE(text.find(words), std::string::npos) << "purpose " << words << "\n" << text;
    }
    // If the script prints nothing, the loop checks nothing, and this line keeps the test from
    // passing in that case.
    EXPECT_GT(count, 0);
    EXPECT_NE(text.find(holder), std::string::npos) << text;
    EXPECT_EQ(text.find(holder + "Z"), std::string::npos) << "the holder is cut to 54 characters";
}

TEST_F(Statements, APdfStatementIsWrittenAsReceivedAndEachOfADayGetsItsOwnFolder)
{
    std::string document = "%PDF-1.4\n";
    // Since 7 is odd, the products modulo 256 run through all 256 byte values within the first 256
    // steps, zero, CR and LF among them. A writer that treated the document as text or stopped at
    // a zero byte would change it.
    for (int i = 0; i < 300; ++i)
        document.push_back(static_cast<char>(i * 7));
    KontoauszugData data;
    data.format = 2;
    data.statement = Bytes(document);
    // The three calls store the same document on the same day. The first gets the bare date, the
    // later ones a blank and a number counted from 1, and an earlier folder is not reused.
    const std::vector<std::string> folders = {"2026-12-16", "2026-12-16 1", "2026-12-16 2"};
    for (const std::string& name : folders) {
        bool accepted = false;
        ASSERT_EQ(Store(data, false, accepted), 0) << name;
        const std::string folder = AccountFolder() + "/" + name;
        EXPECT_EQ(ReadAll(folder + "/" + res::GetString(kKontoauszugPDFFileString)), document) << name;
        EXPECT_FALSE(fs::exists(folder + "/" + res::GetString(kKontoauszugMT940FileString))) << name;
        // Counts the folder's entries: the PDF has to be alone, so a temporary file left behind by
        // writing would show up here.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << name;
    }
    EXPECT_EQ(fDialogs, 3);
}

TEST_F(Statements, AFailedTextWritesTheRestButAsksNoReceipt)
{
    const std::string closing = "Rechnungsabschluss", terms = "Bedingungen", advertising = "Werbung",
                      document = "%PDF-1.4 Auszug";
    KontoauszugData data;
    data.format = 2;
    data.statement = Bytes(document);
    data.closing = Bytes(closing);
    data.terms = Bytes(terms);
    data.advertising = Bytes(advertising);
    const std::string werbung = res::GetString(kWerbetextFileString);
    // Fails a write whose path contains the advertising text's file name and lets the others pass
    // with 0. Searching within the path also catches a name that has something added before or
    // after it.
    files::SetWriteStepHook([&](files::WriteStep, const std::string& path) {
        return path.find(werbung) != std::string::npos ? ENOSPC : 0;
    });
    // Starts as true, so the check below shows that the failure sets it to false and doesn't
    // merely leave it alone.
    bool accepted = true;
    const int32_t result = Store(data, true, accepted);
    EXPECT_NE(result, 0);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(fDialogs, 0) << "no receipt after a failure";
    const std::string folder = AccountFolder() + "/2026-12-16";
    EXPECT_FALSE(fs::exists(folder + "/" + werbung));
    EXPECT_EQ(ReadAll(folder + "/" + res::GetString(kKundenbedingungenFileString)), terms);
    EXPECT_EQ(ReadAll(folder + "/" + res::GetString(kRechnungsabschlussFileString)), closing);
    EXPECT_EQ(ReadAll(folder + "/" + res::GetString(kKontoauszugPDFFileString)), document);
    EXPECT_EQ(fOpened.size(), 3u) << "both texts and the statement are opened";
}

TEST_F(Statements, TheReceiptNoteShowsOnlyWhenTheBankAsks)
{
    const std::string document = "%PDF-1.4";
    KontoauszugData data;
    data.format = 2;
    data.statement = Bytes(document);
    struct Case {
        bool wanted;
        uint32_t press;
        bool accepted;
    };
    // The pressed button alone decides about acceptance: OK accepts whether or not the bank asks.
    // Cancel is no error, so Store still returns 0 and reports it through accepted.
    for (const Case& c : {Case{true, ui::FourCC("OK  "), true}, Case{false, ui::FourCC("OK  "), true},
                          Case{true, ui::FourCC("CNCL"), false}}) {
        fAnswer = c.press;
        // Starts as the opposite of the expected value, so a call that forgot to write it would
        // fail in each of the cases.
        bool accepted = !c.accepted;
        EXPECT_EQ(Store(data, c.wanted, accepted), 0);
        EXPECT_EQ(fNoteShown, c.wanted);
        EXPECT_EQ(accepted, c.accepted);
    }
}

TEST_F(Statements, OnlyStatementOrdersOfAnOwnAccountAreTaken)
{
    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    handler->InitHBCIOutputHandler();
    // The order names are length-prefixed: the first byte, 5, counts the characters after it.
    const unsigned char other[] = "\x05HKKAZ";
    const unsigned char statement[] = "\x05HKEKA";
    HBCICallbackRecord request{};
    request.kind = kHBCICallbackAskClientToAcceptReceipt;
    request.receipt.text = other;
    // Set to 1 beforehand to show that the refusal clears it. An order other than HKEKA is
    // declined without an error, while an HKEKA order for no own account is declined with one.
    request.receipt.accepted = 1;
    EXPECT_EQ(handler->AskClientToAcceptReceipt(request), 0);
    EXPECT_EQ(request.receipt.accepted, 0);
    request.receipt.text = statement;
    request.receipt.byte1 = 0;
    EXPECT_EQ(handler->AskClientToAcceptReceipt(request), kKontoauszugNoOwnAccount);
    request.receipt.byte1 = 1;
    request.receipt.pointer2 = reinterpret_cast<void*>(intptr_t{4242});
    EXPECT_EQ(handler->AskClientToAcceptReceipt(request), kKontoauszugNoOwnAccount);
    EXPECT_EQ(request.receipt.accepted, 0);
    EXPECT_FALSE(fs::exists(fDocuments.Path() + "/" + res::GetString(kKontoauszugFolderString)));
    handler->Free();
}

// The import scripts' requests reach the retrieval document's answers.
TEST_F(Statements, GenericObjectRequestsGoToTheInstalledAnswers)
{
    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    handler->InitHBCIOutputHandler();
    int object = 0;
    HBCICallbackRecord request{};
    request.goObject.object = &object;
    EXPECT_EQ(handler->GOObjectCallback(request), -1) << "nothing installed";
    std::vector<std::string> calls;
    GenericObjectAnswers answers;
    // Answers 0 only for the address of the local object, so the later 5 shows that both the
    // target and the error pass through the handler. It writes 7 before it fails, which is what
    // lets the test see that the handler drops the value of a failed call.
    answers.callback = [&](void* target, const std::string& text, int16_t& value) {
        calls.push_back("pre " + text);
        value = 7;
        return target == &object ? 0 : 5;
    };
    answers.notify = [&](void*) {
        calls.push_back("post");
        return 0;
    };
    answers.mappedValue = [&](void*, int32_t field, std::string& value) {
        // 300 letters and the field code 12 make 302 characters, more than one length byte can
        // count, so the handler has to cut to 255.
        value = std::string(300, 'v') + std::to_string(field);
        return 0;
    };
    SetGenericObjectAnswers(answers);
    const unsigned char text[] = "\x04Text";
    request.goObject.text = text;
    request.goObject.value = 1;
    EXPECT_EQ(handler->GOObjectCallback(request), 0);
    EXPECT_EQ(request.goObject.value, 7);
    request.goObject.object = nullptr;
    request.goObject.value = 1;
    EXPECT_EQ(handler->GOObjectCallback(request), 5);
    EXPECT_EQ(request.goObject.value, 1) << "a failing procedure leaves the value";
    EXPECT_EQ(handler->GOObjectNotify(request), 0);
    HBCICallbackRecord mapped{};
    mapped.goMappedValue.fieldCode = 12;
    EXPECT_EQ(handler->GOGetMappedValue(mapped), 0);
    EXPECT_EQ(mapped.goMappedValue.mapped[0], 255) << "cut to a short text";
    EXPECT_EQ(calls, (std::vector<std::string>{"pre Text", "pre Text", "post"}));
    // The installed answers refer to calls and object by reference, so they must be removed before
    // these locals end.
    SetGenericObjectAnswers({});
    handler->Free();
}

// The MT940 export's handler keeps the export's progress window alive.
TEST_F(Statements, TheExportHandlerUpdatesItsProgressAfterEachRequest)
{
    struct CountingIndicator : TIndicatorEvtHandler {
        void SetValue(int32_t value, bool redraw) override
        {
            // Counts the calls that ask for a redraw and leaves out the others, since a changed
            // value without a redraw would not be visible progress.
            updates += redraw ? 1 : 0;
            TIndicatorEvtHandler::SetValue(value, redraw);
        }
        int updates = 0;
    };
    CountingIndicator progress;
    auto* handler = static_cast<THBCIExportMT940OutputHandler*>(
        NewObjectOfClass(&THBCIExportMT940OutputHandler::ClassRef()));
    handler->InitExportMT940OutputHandler(&progress);
    handler->AfterCallback();
    handler->AfterCallback();
    EXPECT_EQ(progress.updates, 2);
    // The handler uses the window through a plain pointer. With a null pointer AfterCallback does
    // nothing, so the count stays at 2.
    handler->fProgress = nullptr;
    handler->AfterCallback();
    EXPECT_EQ(progress.updates, 2);
    handler->Free();
}

} // namespace bridge_output_statements_test

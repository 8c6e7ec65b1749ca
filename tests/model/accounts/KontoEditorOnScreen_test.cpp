// The account editor offscreen: the account's exchange with a dialog of
// the editor's items (a test dialog that records the bank it is asked to
// show and the alerts it is given), the check of the typed input with its
// messages, and the account-text fields typed into with real keys, their
// refusals shown in alerts 300 and 301.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "AccountTestSupport.h"
#include "BankTestDatabase.h"
#include "../store/SchemaResourceFile.h"
#include "UBank.h"
#include "UDialogTEView.h"
#include "UKonto.h"
#include "UNorvakBinding.h"
#include "cf/TextEncoding.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace kontoeditortest {

using namespace accounttest;

constexpr uint32_t kFremdkonto = 0x464B4F4E; // 'FKON'

// The editor's dialog as the account sees it: it keeps the bank it is
// asked to show and logs every call.
class TKontoTestDialogView : public TDialogView, public KontoBankView {
    // Goes with ENTITY_TEST_CLASS below and with RegisterClassName in SetUpTestSuite. The fixture
    // does not create this dialog itself: it opens window 5930 and expects its 'DLOG' subview to
    // be of this class.
    MA_DECLARE_CLASS(TKontoTestDialogView)
public:
    void SetShownBank(TEntity* bank, bool clear, bool redraw) override
    {
        // The tests compare these entries as whole strings, so spacing and order matter. Bank
        // 37040044 with clear set and redraw not set gives "show 37040044 clear"; no bank with
        // clear set gives "show none clear".
        fLog.push_back("show " + (bank ? std::to_string(bank->GetID()) : std::string("none")) +
                       (clear ? " clear" : "") + (redraw ? " redraw" : ""));
        // The new bank is retained before the old one is released. If the same bank is shown
        // twice, the reverse order could drop its last reference and leave fBank pointing at a
        // freed entity.
        if (bank)
            bank->Retain();
        if (fBank)
            ReleaseEntity(fBank);
        fBank = bank;
    }
    TEntity* GetShownBank() override { return fBank; }
    void AddPendingAlert(int16_t alertID, const std::string& parameter) override
    {
        fLog.push_back("alert " + std::to_string(alertID) + " " + parameter);
    }
    void Free() override
    {
        // The dialog's own reference to the bank is given back while the members can still be
        // used; the base class's Free comes last.
        if (fBank)
            ReleaseEntity(fBank);
        fBank = nullptr;
        TDialogView::Free();
    }
    // Holds a reference of its own, taken in SetShownBank and released there or in Free; nullptr
    // while no bank is shown.
    TEntity* fBank = nullptr;
    // Grows in call order until a test clears it, which the tests do before a step whose calls
    // they compare.
    std::vector<std::string> fLog;
};
ENTITY_TEST_CLASS(TKontoTestDialogView, TDialogView)

// The identifier of a four-character item name.
uint32_t ItemID(const char* identifier)
{
    // The first character goes into the top byte: "KBLZ" gives 0x4B424C5A. The casts to uint8_t
    // keep a character above 0x7F from being sign-extended into the other bytes. Four characters
    // are read without a length check, so shorter names are padded with spaces, as in "ID  ".
    return uint32_t(uint8_t(identifier[0])) << 24 | uint32_t(uint8_t(identifier[1])) << 16 |
           uint32_t(uint8_t(identifier[2])) << 8 | uint8_t(identifier[3]);
}

std::string Utf8(const std::string& macRoman)
{
    // A failed conversion gives "?", so the comparison that uses it fails with readable text and
    // no exception is thrown.
    return cf::ConvertText(macRoman, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or("?");
}

class KontoEditor : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        StartEntityUnit();
        InitUBank();
        InitUKonto();
        // Fetched before a fixture object exists, because each object's fInstalled member puts the
        // test directory in place. The last test needs this pointer to get back to the stored
        // banks.
        sStoredDirectory = GetKontoBankDirectory();
        RegisterClassName(TKontoTestDialogView::ClassRef());
        const std::string folder = zentavo_test_paths::NorvakDir();
        // Stays false when no folder is configured or the library does not load; the cases marked
        // needsLibrary are then passed over, and the rest still run.
        sLibrary = !folder.empty() && zentavo::LoadNorvakLibrary(folder);
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        // Names and seats are Mac Roman, like the texts the account works with: \x9A is "ö" and
        // \x9F is "ü". These two codes are the ones the tests take as known; 12345678 is left out
        // on purpose.
        fDirectory.Add(37040044, "COBADEFFXXX", "Commerzbank", "K\x9Aln");
        fDirectory.Add(10020500, "BFSWDE33BER", "Bank f\x9Fr Sozialwirtschaft", "Berlin", false);
        ASSERT_NE(OpenWindow(5930), nullptr);
        fDialog = dynamic_cast<TKontoTestDialogView*>(window_->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(fDialog, nullptr);
        window_->Open();
        window_->Select(false);
        fKonto = new TKonto();
        fKonto->IKonto(kFremdkonto, 0, nullptr);
        fKonto->SetBezeichnung("Giro");
        fKonto->SetInhaber("Erika Muster");
        fKonto->SetBLZ(37040044);
        fKonto->SetKontonummer("532013000");
        fKonto->SetOrt("50667 K\x9Aln");
        // This link is what WriteToView, ReadFromView and CheckViewInput work through; without it
        // the check reports nothing, as a test below shows.
        fKonto->fEditView = fDialog;
    }
    void TearDown() override
    {
        // SetUp may have stopped at a failed assertion before the account was made. The link to
        // the dialog is cut before the account is released, and both happen before the base class
        // takes down the window that holds the dialog.
        if (fKonto) {
            fKonto->fEditView = nullptr;
            ReleaseEntity(fKonto);
        }
        ToolkitViewTest::TearDown();
    }
    TEditText* Field(const char* identifier)
    {
        // A missing item is reported with its name, but nullptr is still returned, and Put and
        // Type use the result without a check of their own.
        auto* field = dynamic_cast<TEditText*>(window_->FindSubView(ItemID(identifier)));
        EXPECT_NE(field, nullptr) << identifier;
        return field;
    }
    std::string Shown(const char* identifier)
    {
        // An item that is missing and an item that is empty both give "", so an expected empty
        // text does not prove that the item exists.
        std::string text;
        if (auto* item = dynamic_cast<TStaticText*>(window_->FindSubView(ItemID(identifier))))
            item->GetText(text);
        return text;
    }
    // Sets the text directly, without the click, the keys and the Tab that Type sends, so a test
    // can put in text that a field would refuse on leaving.
    void Put(const char* identifier, const std::string& text) { Field(identifier)->SetText(text, false); }
    // Clicks into the field, types the keys and leaves it with Tab; an alert
    // that comes up is read and answered with Return.
    SeenAlert Type(const char* identifier, const char* keys)
    {
        SeenAlert seen;
        TEditText* field = Field(identifier);
        WithAlert(
            [&] {
                // The click is what gives the field its editor, so fFieldEditor can be read only
                // afterwards.
                ui::SynthesizeClick(field->fHIView, cg::Point{20, 12}, ui::kMouseButtonPrimary, 0);
                EXPECT_NE(field->fFieldEditor, nullptr);
                // The lambda returns a value, which rules out ASSERT_NE here; the explicit return
                // keeps a missing editor from being dereferenced.
                if (!field->fFieldEditor)
                    return 0;
                auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
                // Selecting everything and deleting it makes the keys replace the old text;
                // otherwise they would be added to what the previous case left.
                QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(editor, Qt::Key_Delete);
                QTest::keyClicks(editor, keys);
                // Leaving the field is what makes it check its text, so a refusal's alert comes up
                // inside this call and WithAlert has to be waiting already.
                QTest::keyClick(editor, Qt::Key_Tab);
                return 0;
            },
            Qt::Key_Return, seen);
        return seen;
    }

    static inline bool sLibrary = false;
    static inline KontoBankDirectory* sStoredDirectory = nullptr;
    TestBankDirectory fDirectory;
    // Declared after fDirectory, so it is constructed later and destroyed earlier; the directory
    // it points to exists for as long as it is installed.
    DirectoryInstalled fInstalled{&fDirectory};
    TKontoTestDialogView* fDialog = nullptr;
    TKonto* fKonto = nullptr;
};

TEST_F(KontoEditor, TheAccountFillsTheItemsAndShowsItsBank)
{
    fKonto->WriteToView();
    EXPECT_EQ(fDialog->fLog, (std::vector<std::string>{"show 37040044 clear"}));
    EXPECT_EQ(Shown("ID  "), "Giro");
    EXPECT_EQ(Shown("KBLZ"), "370 400 44") << "the bank field groups a code";
    EXPECT_EQ(Shown("KKTO"), "532013000");
    EXPECT_EQ(Shown("KNAM"), "Erika Muster");
    EXPECT_EQ(Shown("KORT"), "50667 K\x9Aln");
    // Filling the items must not count as an edit by the user.
    EXPECT_FALSE(fKonto->IsModified());

    // A code the directory lacks: no bank, and the pending alert.
    fDialog->fLog.clear();
    // The alert's parameter is the code in groups of three, three and two digits: 12345678 becomes
    // "123 456 78".
    fKonto->SetBLZ(12345678);
    fKonto->WriteToView();
    EXPECT_EQ(fDialog->fLog, (std::vector<std::string>{"show none clear", "alert 2100 123 456 78"}));

    // An IBAN account shows the bank of its BIC, without clearing.
    fDialog->fLog.clear();
    // The bank code is still 12345678, which the directory lacks. That 37040044 is shown therefore
    // proves that the bank was found through the BIC.
    fKonto->SetBankKennung("COBADEFFXXX");
    fKonto->SetKontonummer("DE89370400440532013000");
    fKonto->WriteToView();
    EXPECT_EQ(fDialog->fLog, (std::vector<std::string>{"show 37040044"}));
    EXPECT_EQ(Shown("KKTO"), "DE89370400440532013000");
}

TEST_F(KontoEditor, TheItemsGoBackIntoTheAccount)
{
    fKonto->WriteToView();
    struct Case {
        const char* item;
        const char* text;
    };
    for (const Case& c : {Case{"ID  ", "Giro neu"}, Case{"KNAM", "Hans"}, Case{"KBLZ", "10020500"},
                          Case{"KKTO", "1234"}, Case{"KORT", "AT-1010 Wien"}, Case{"STRA", "Ring 1"},
                          Case{"KZUS", "GmbH"}}) {
        SCOPED_TRACE(c.item);
        // Writes the account's own texts back, which undoes the previous case's change; the
        // modification seen next can then come from this one item alone.
        fKonto->WriteToView();
        EXPECT_FALSE(fKonto->IsModified());
        Put(c.item, c.text);
        EXPECT_TRUE(fKonto->IsModified());
    }
    // The loop's last case put "GmbH" into KZUS and nothing has rewritten the items since, so that
    // text is still there and GetZusatz returns it below. The other items were reset by that
    // round's WriteToView and have to be filled again.
    Put("ID  ", "Giro neu");
    Put("KNAM", "Hans");
    Put("KBLZ", "100 205 00");
    Put("KKTO", "DE89370400440532013000");
    // Replaces the grouped bank code put in above. ReadFromView sees just the last text, so an
    // IBAN together with a BIC reaches the account.
    Put("KBLZ", "COBADEFFXXX");
    Put("KORT", "AT-1010 Wien");
    Put("STRA", "Ring 1");
    fKonto->ReadFromView();
    EXPECT_EQ(fKonto->GetBezeichnung(), "Giro neu");
    EXPECT_EQ(fKonto->GetInhaber(), "Hans");
    EXPECT_EQ(fKonto->GetKontoformat(), kKontoFormatIBAN);
    EXPECT_EQ(fKonto->GetBankKennung(0), "COBADEFFXXX");
    // The country prefix is split off: "AT-1010 Wien" is stored as the place "1010 Wien".
    EXPECT_EQ(fKonto->GetOrt(), "1010 Wien");
    EXPECT_EQ(fKonto->GetStrasse(), "Ring 1");
    EXPECT_EQ(fKonto->GetZusatz(), "GmbH");
    EXPECT_FALSE(fKonto->IsModified());
}

TEST_F(KontoEditor, TheTypedInputIsCheckedWithItsMessages)
{
    struct Case {
        const char* name;
        const char* bank;
        const char* account;
        BLZ shownBank; // 0: none
        bool needsLibrary;
        std::set<int16_t> items;
        bool error;
        const char* id = "Giro";
        const char* holder = "Erika Muster";
    };
    // Has to outlive the table, which keeps a bare pointer to its characters.
    const std::string thirtyFive(35, 'X');
    // Changes are judged against the stored account, bank 37040044 with number 532013000. The
    // second row alters the bank alone and gets items 4 and 5; the third alters the number alone
    // and gets 20. Neither counts as an error, so messages and the error flag are checked
    // separately.
    const Case cases[] = {
        {"as stored", "37040044", "532013000", 37040044, false, {}, false},
        {"bank changed, account not", "10020500", "532013000", 10020500, false, {4, 5}, false},
        {"account changed, bank not", "37040044", "1234", 37040044, false, {20}, false},
        {"invalid code", "1234", "532013000", 0, false, {14, 1, 5}, true},
        {"other characters", "37040044", "12a4", 37040044, false, {9, 20}, true},
        {"twelve digits", "37040044", "123456789012", 37040044, false, {10, 20}, false},
        {"sixteen digits", "10020500", "1234567890123456", 10020500, false, {}, false},
        {"no bank shown, no account", "37040044", "", 0, false, {1, 2, 20}, false},
        {"wrong IBAN check digits", "COBADEFFXXX", "DE88370400440532013000", 0, true, {12, 20}, false},
        {"BIC of another country", "BNPAFRPPXXX", "DE89370400440532013000", 0, true, {16}, false},
        {"IBAN without BIC", "", "DE89370400440532013000", 0, true, {15}, false},
        {"other of 35 characters", "", thirtyFive.c_str(), 0, false, {13, 15}, true},
        {"holder and name missing", "37040044", "532013000", 37040044, false, {6, 3}, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsLibrary && !sLibrary)
            continue;
        fKonto->WriteToView();
        Put("ID  ", c.id);
        Put("KNAM", c.holder);
        Put("KBLZ", c.bank);
        Put("KKTO", c.account);
        TEntity* bank = c.shownBank ? fDirectory.GetBankByID(c.shownBank) : nullptr;
        // Sets the shown bank by hand, replacing the one WriteToView left, because a case may want
        // none despite a known code: "no bank shown, no account" has 37040044 typed and no bank.
        // The dialog retains the bank itself, so the reference from GetBankByID is released right
        // after.
        fDialog->SetShownBank(bank, false, false);
        if (bank)
            ReleaseEntity(bank);
        std::string messages;
        bool error = false;
        fKonto->CheckViewInput(messages, error);
        EXPECT_EQ(MessageItems(messages), c.items) << messages;
        EXPECT_EQ(error, c.error);
        // The save question asks the entity for the same remarks.
        std::string remarks;
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails the comparison.
        bool remarkError = !error;
        static_cast<TEntity*>(fKonto)->CheckViewInputRemarks(remarks, remarkError);
        EXPECT_EQ(remarks, messages);
        EXPECT_EQ(remarkError, error);
    }
    // Without an edit view there is nothing to check.
    fKonto->fEditView = nullptr;
    // Both start with wrong values, which shows that the call resets them even when there is no
    // view.
    std::string messages = "stale";
    bool error = true;
    fKonto->CheckViewInput(messages, error);
    EXPECT_EQ(messages, "");
    EXPECT_FALSE(error);
}

// Alerts 300 and 301 of the test's own, on top of the resource chain, that
// name themselves and show their message.
constexpr const char* kNamedValidationAlerts = R"(
    {"type": "SAlr", "id": 300, "kind": "caution", "defaultButton": 1, "defaultText": "OK",
     "message": "300: ^0", "explanation": "^1^2^3"},
    {"type": "SAlr", "id": 301, "kind": "caution", "defaultButton": 1, "defaultText": "OK",
     "message": "301: ^0", "explanation": "^1^2^3"})";

TEST_F(KontoEditor, TheAccountTextFieldsReportTheirRefusals)
{
    struct Case {
        const char* field;
        const char* keys;
        int16_t alert; // 0 none, 300 or 301
        int16_t item;
        const char* shown; // a refused text gives way to the one accepted before
    };
    // The order counts: rows of one field build on each other. "12a4" is refused and the field
    // returns to "532 013-000" from the row before; moving or removing that row would change what
    // is expected here.
    const Case cases[] = {
        {"KNTO", "532 013-000", 0, 0, "532 013-000"},
        {"KNTO", "12a4", 300, 9, "532 013-000"},
        {"KNTO", "123456789012", 301, 10, "532 013-000"},
        {"KNTO", "1234567890123456", 0, 0, "1234567890123456"},
        {"IBAN", "de89 3704 0044 0532 0130 00", 0, 0, "DE89 3704 0044 0532 0130 00"},
        {"IBAN", "DE89X", 300, 11, "DE89 3704 0044 0532 0130 00"},
        {"NOIB", "532013000", 0, 0, "532013000"},
        {"NOIB", "de89370400440532013000", 0, 0, "DE89370400440532013000"},
        {"NOIB", "Konto 1", 300, 18, "DE89370400440532013000"},
        {"OTHR", "Konto 1", 0, 0, "Konto 1"},
        {"OTHR", "gb82 west 1234 5698 7654 32", 0, 0, "GB82 WEST 1234 5698 7654 32"},
    };
    testfiles::TempFolder folder;
    // Has to exist before the first key is typed, and is declared after the folder so that it goes
    // before the folder does.
    storetest::SchemaResourceFile alerts(folder, kNamedValidationAlerts);
    ASSERT_TRUE(alerts.Ready()) << alerts.Error();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.keys);
        const SeenAlert seen = Type(c.field, c.keys);
        EXPECT_EQ(seen.shown, c.alert != 0);
        if (c.alert != 0) {
            std::string text = KontoMessage(c.item);
            ASSERT_FALSE(text.empty());
            // The alert shows the message without its final period, so the period is taken off the
            // expected text too.
            if (text.back() == '.')
                text.pop_back();
            EXPECT_EQ(seen.text.toStdString(), Utf8(std::to_string(c.alert) + ": " + text));
        }
        EXPECT_EQ(Shown(c.field), c.shown);
    }
}

TEST_F(KontoEditor, TheBankFieldShowsTheBankOfTheStoredDirectoryWhileTheUserTypes)
{
    // The stored banks, not the test directory's of the same kind and codes.
    for (auto& [code, bank] : fDirectory.fBanks)
        ReleaseEntity(bank);
    // The banks were released just above, so the pointers must not stay in the directory, which
    // lives on until the fixture is destroyed.
    fDirectory.fBanks.clear();
    banktest::BankDatabase database;
    ASSERT_TRUE(database.Ready());
    ASSERT_EQ(banktest::ImportText("37040044\tCommerzbank\tK\x9aln\t13\tCOBADEFFXXX\r\n"
                                   "10020500\tBank f\x9fr Sozialwirtschaft\tBerlin\t09\tBFSWDE33BER\r\n")
                  .stored,
              2);
    // Replaces the fixture's directory for the rest of this test. It is declared after the
    // database and therefore goes first, while the stored banks can still be reached.
    DirectoryInstalled stored{sStoredDirectory};
    auto* bankField = dynamic_cast<TBankcodeText*>(Field("KBLZ"));
    ASSERT_NE(bankField, nullptr);
    // Needed for the second entry below, a BIC in lower case that leads to bank 10020500.
    bankField->AcceptBLZAndBIC();
    fDialog->fLog.clear();
    EXPECT_FALSE(Type("KBLZ", "37040044").shown);
    EXPECT_FALSE(Type("KBLZ", "bfswde33ber").shown);
    // A code the directory lacks is refused, and the bank shown stays.
    EXPECT_TRUE(Type("KBLZ", "12345678").shown);
    EXPECT_EQ(fDialog->fLog, (std::vector<std::string>{"show 37040044 redraw", "show 10020500 redraw"}));

    // The account reaches the same directory: its bank, the bank's BIC and
    // name with seat.
    fDialog->fLog.clear();
    // The typed codes were not read back into the account, so it still has 37040044 from SetUp.
    fKonto->WriteToView();
    EXPECT_EQ(fDialog->fLog, (std::vector<std::string>{"show 37040044 clear"}));
    TEntity* bank = fKonto->GetBank();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(sStoredDirectory->GetBankCode(bank), 37040044);
    EXPECT_EQ(sStoredDirectory->GetBankNameAndSeat(bank), "Commerzbank, K\x9aln");
    EXPECT_EQ(fKonto->GetBankKennung(kKontoFormatIBAN), "COBADEFFXXX");
    ReleaseEntity(bank);
}

} // namespace kontoeditortest

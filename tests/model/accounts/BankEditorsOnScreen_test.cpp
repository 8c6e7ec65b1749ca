// The bank editor and an account editor's bank fields offscreen with real
// keys over a database that holds a small directory: the bank's fields
// shown and read back, its input checks, a code another bank has, codes
// and BICs looked up in the directory, a BIC matched with the bank of the
// window's IBAN, and banks dragged onto the fields.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BankTestDatabase.h"
#include "BankFieldTyping.h"
#include "UBank.h"
#include "UDialogTEView.h"
#include "UMacApp.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace {

// Two banks share a BIC; the first stored is the one the BIC search meets
// first.
const char kEditorDirectory[] = "37040044\tCommerzbank\tK\x9aln\t13\tCOBADEFFXXX\r\n"
                                "20040000\tCommerzbank\tHamburg\t13\tCOBADEFFXXX\r\n"
                                "50010517\tING-DiBa\tFrankfurt am Main\t09\tINGDDEFFXXX\r\n"
                                "10020000\tBerliner Bank\tBerlin\t09\t\r\n";

// A German IBAN of bank code and account with its check digits (ISO 7064
// MOD 97-10).
std::string GermanIBAN(const std::string& blz, const std::string& account)
{
    // The account is padded with leading zeros to ten digits, so 123456789 at 20040000 gives
    // 200400000123456789. It must not be longer than ten digits: the subtraction is unsigned and
    // would wrap to a huge count.
    const std::string bban = blz + std::string(10 - account.size(), '0') + account;
    int remainder = 0;
    // The country letters count as D = 13 and E = 14, followed by 00 in place of the check digits,
    // all moved behind the bank code and account. The remainder is taken digit by digit because
    // the 24-digit number fits no integer type.
    for (char c : bban + "131400")
        remainder = (remainder * 10 + (c - '0')) % 97;
    // The remainder is 0 to 96, so the check number is 2 to 98 and always fits two digits. Bank
    // code 37040044 with account 532013000 leaves 9, which gives DE89.
    const int check = 98 - remainder;
    // Starting from a std::string makes each char append as a digit; a check number below ten
    // keeps its leading zero.
    return std::string("DE") + char('0' + check / 10) + char('0' + check % 10) + bban;
}

} // namespace

// The banks a field's hook was told of (0 for nil); the account editor of
// the fixture views is made of these.
class TRecordingBLZField : public TEFKontoBLZNumberText {
    MA_DECLARE_CLASS(TRecordingBLZField)
public:
    // Nil is recorded as 0, so the tests can tell a hook called without a bank ({0}) from a hook
    // not called at all ({}).
    void BankChanged(TBank* bank) override { told.push_back(bank ? bank->GetBankleitzahl() : 0); }
    std::vector<BLZ> told;
};
MA_DEFINE_CLASS(TRecordingBLZField, TEFKontoBLZNumberText)

class TRecordingBankcodeField : public TEFKontoBankcodeText {
    MA_DECLARE_CLASS(TRecordingBankcodeField)
public:
    void BankChanged(TBank* bank) override { told.push_back(bank ? bank->GetBankleitzahl() : 0); }
    std::vector<BLZ> told;
};
MA_DEFINE_CLASS(TRecordingBankcodeField, TEFKontoBankcodeText)

namespace {

// Builds one flavor per item, each holding eight bytes: the entity type, then the ID, both in the
// machine's byte order. With no items and withText set, the drag carries plain text alone.
ui::DragData EntityDrag(std::vector<std::pair<uint32_t, int32_t>> items, bool withText = false)
{
    ui::DragData drag;
    for (const auto& [type, id] : items) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &type, 4);
        std::memcpy(bytes.data() + 4, &id, 4);
        drag.flavors.emplace_back(FlavorToMimeType(0x454E5449), bytes);
    }
    if (withText)
        drag.flavors.emplace_back("text/plain", "10020000");
    return drag;
}

// Each test gets its own database with the four banks above and opens the window it needs itself:
// 5921 for the bank editor, 5922 for the account's fields.
class BankEditorsOnScreen : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUBank();
        // The recording classes are registered before any test opens window 5922, whose fields the
        // tests expect to be of these classes.
        RegisterClassName(TRecordingBLZField::ClassRef());
        RegisterClassName(TRecordingBankcodeField::ClassRef());
    }

    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        db_ = std::make_unique<banktest::BankDatabase>();
        ASSERT_TRUE(db_->Ready());
        // A fatal failure here or above ends SetUp, and the test body is then not run, so the
        // tests can rely on all four banks being stored.
        ASSERT_EQ(banktest::ImportText(kEditorDirectory).stored, 4);
    }

    void TearDown() override
    {
        // The reverse of SetUp: the toolkit part goes down while the database still exists, and
        // only then is the store closed and unregistered.
        ToolkitViewTest::TearDown();
        db_.reset();
    }

    // A failed assertion inside the helper leaves only the helper; the calling test runs on and
    // reports its own mismatches too.
    static void Type(TEditText* field, const char* keys) { banktest::TypeIntoField(field, keys); }

    // A view that is missing or shows no text yields an empty string, just as an empty field does.
    static std::string TextOf(TView* view)
    {
        std::string text;
        if (auto* field = dynamic_cast<TStaticText*>(view))
            field->GetText(text);
        return text;
    }

    // The array parameter admits only literals of exactly four characters, so shorter identifiers
    // must be padded with blanks, as in "BLZ ".
    TView* Item(const char (&identifier)[5]) { return window_->FindSubView(ui::FourCC(identifier)); }
    static std::string FieldMessage(int16_t item) { return res::GetIndString(kBankFieldMessages, item); }

    std::unique_ptr<banktest::BankDatabase> db_;
};

TEST_F(BankEditorsOnScreen, TheBankEditorShowsAndReadsTheBank)
{
    ASSERT_NE(OpenWindow(5921), nullptr);
    window_->Open();
    window_->Select(false);
    TBank* bank = GetBankByID(37040044);
    ASSERT_NE(bank, nullptr);
    bank->SetEditView(Item("DLOG"), true);
    EXPECT_EQ(TextOf(Item("BLZ ")), "370 400 44");
    EXPECT_EQ(TextOf(Item("NAME")), "Commerzbank");
    EXPECT_EQ(TextOf(Item("SITZ")), "K\x9aln");
    EXPECT_EQ(TextOf(Item("NVK ")), "13");
    EXPECT_EQ(TextOf(Item("BIC ")), "COBADEFFXXX");
    auto* bic = dynamic_cast<TBankcodeText*>(Item("BIC "));
    ASSERT_NE(bic, nullptr);
    EXPECT_TRUE(bic->AcceptsBIC());
    EXPECT_FALSE(bic->AcceptsBLZ()) << "the bank's BIC field takes BICs only";
    // Filling the fields from the bank must not count as a change to it.
    EXPECT_FALSE(bank->IsModified());

    // The code field refuses a code that another bank has, not its own.
    auto* code = dynamic_cast<TBankBLZText*>(Item("BLZ "));
    ASSERT_NE(code, nullptr);
    // A result of 1 is a refusal and item picks its message. 60050101 passes although no stored
    // bank has it, since a bank may get a new code; 20040000 is Hamburg's and is refused with or
    // without blanks.
    const struct {
        const char* text;
        int32_t result;
        int16_t item;
    } codes[] = {
        {"37040044", 0, 0},
        {"20040000", 1, 3},
        {"200 400 00", 1, 3},
        {"60050101", 0, 0},
        {"6005010", 1, 1},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.text);
        std::string message;
        EXPECT_EQ(code->ValidateText(c.text, &message), c.result);
        EXPECT_EQ(message, c.item == 0 ? std::string() : FieldMessage(c.item));
    }

    // The field gets the bank's own code back, so that reading the view below changes only the
    // name and the BIC.
    code->SetValue(37040044, false);
    Type(static_cast<TEditText*>(Item("NAME")), "Commerzbank Filiale");
    Type(static_cast<TEditText*>(Item("BIC ")), "cobadeff370");
    EXPECT_EQ(TextOf(Item("BIC ")), "COBADEFF370");
    // Typing alone already marks the bank as modified; reading the view takes the texts over and
    // clears the mark.
    EXPECT_TRUE(bank->IsModified());
    bank->ReadFromView();
    EXPECT_EQ(bank->GetName(), "Commerzbank Filiale");
    EXPECT_EQ(bank->GetBIC(), "COBADEFF370");
    EXPECT_EQ(bank->GetBankleitzahl(), 37040044);
    EXPECT_FALSE(bank->IsModified());
    // The bank is detached from the window's view before the reference from GetBankByID is given
    // back.
    bank->SetEditView(nullptr, false);
    bank->Release();
}

TEST_F(BankEditorsOnScreen, CheckViewInputNamesWhatChanged)
{
    ASSERT_NE(OpenWindow(5921), nullptr);
    TBank* bank = GetBankByID(37040044);
    ASSERT_NE(bank, nullptr);
    // A changed code or a changed name alone is reported, and the name goes before the seat when
    // both differ. Code and name changed together give no message. Only the missing code and the
    // BIC that does not suit the bank are errors; an empty BIC passes.
    const struct {
        const char* code;
        const char* name;
        const char* sitz;
        const char* bic;
        int16_t item; // of string list 2103; 0: none
        bool error;
    } cases[] = {
        {"37040044", "Commerzbank", "K\x9aln", "COBADEFFXXX", 0, false},
        {"37040044", "Commerzbank AG", "K\x9aln", "COBADEFFXXX", 2, false},
        {"37040044", "Commerzbank", "Koeln", "COBADEFFXXX", 3, false},
        {"37040044", "Commerzbank AG", "Koeln", "COBADEFFXXX", 2, false},
        {"37040045", "Commerzbank", "K\x9aln", "COBADEFFXXX", 1, false},
        {"37040045", "Commerzbank AG", "K\x9aln", "COBADEFFXXX", 0, false},
        {"", "Commerzbank", "K\x9aln", "COBADEFFXXX", 4, true},
        {"37040044", "Commerzbank", "K\x9aln", "BNPAFRPPXXX", 5, true},
        {"37040044", "Commerzbank", "K\x9aln", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.name + " " + c.sitz + " " + c.bic);
        // Attaching the view again refills the fields from the bank, so no case starts with the
        // texts of the one before.
        bank->SetEditView(Item("DLOG"), true);
        static_cast<TStaticText*>(Item("BLZ "))->SetText(c.code, false);
        static_cast<TStaticText*>(Item("NAME"))->SetText(c.name, false);
        static_cast<TStaticText*>(Item("SITZ"))->SetText(c.sitz, false);
        static_cast<TStaticText*>(Item("BIC "))->SetText(c.bic, false);
        // Both outputs start with values the case does not expect, so the check passes only if
        // CheckViewInput sets them itself.
        int32_t message = -1;
        bool error = !c.error;
        bank->CheckViewInput(message, error);
        EXPECT_EQ(message, c.item == 0 ? 0 : MakeMessageNumber(c.item, kBankCheckMessages));
        EXPECT_EQ(error, c.error);
    }
    bank->SetEditView(nullptr, false);
    bank->Release();
}

TEST_F(BankEditorsOnScreen, TheAccountsBankCodeFieldTakesCodesOfTheDirectory)
{
    ASSERT_NE(OpenWindow(5922), nullptr);
    auto* field = dynamic_cast<TRecordingBLZField*>(Item("BLZ "));
    ASSERT_NE(field, nullptr);
    window_->Open();
    window_->Select(false);

    Type(field, "50010517");
    EXPECT_EQ(TextOf(field), "500 105 17");
    EXPECT_EQ(field->told, (std::vector<BLZ>{50010517}));

    // An empty text is accepted without calling the hook. 12345678 is well formed but in no stored
    // bank (message 2), while 1234567 is no bank code at all (message 1); neither refusal reaches
    // the hook.
    const struct {
        const char* text;
        int32_t result;
        int16_t item;
        std::vector<BLZ> told;
    } cases[] = {
        {"37040044", 0, 0, {37040044}},
        {"", 0, 0, {}},
        {"12345678", 1, 2, {}},
        {"1234567", 1, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        field->told.clear();
        std::string message;
        EXPECT_EQ(field->ValidateText(c.text, &message), c.result);
        EXPECT_EQ(message, c.item == 0 ? std::string() : FieldMessage(c.item));
        EXPECT_EQ(field->told, c.told);
    }

    // A dragged bank.
    field->told.clear();
    ui::DragData one = EntityDrag({{kBankType, 10020000}});
    ui::DragData two = EntityDrag({{kBankType, 10020000}, {kBankType, 37040044}});
    // The same ID under another entity type, so the refusal can come only from the type.
    ui::DragData other = EntityDrag({{0x4B415445, 10020000}}); // 'KATE'
    ui::DragData text = EntityDrag({}, true);
    EXPECT_TRUE(field->CanAcceptDrag(&one));
    EXPECT_FALSE(field->CanAcceptDrag(&two));
    EXPECT_FALSE(field->CanAcceptDrag(&other));
    EXPECT_TRUE(field->CanAcceptDrag(&text)) << "text as every field";
    EXPECT_EQ(field->DragReceive(&one), 0);
    EXPECT_EQ(TextOf(field), "100 200 00");
    EXPECT_EQ(field->told, (std::vector<BLZ>{10020000}));
    ui::DragData gone = EntityDrag({{kBankType, 60050101}});
    // DragReceive returns 0 here as well, so the result does not show whether a bank was taken.
    // The record is deliberately not cleared before: it must still hold only the earlier bank.
    EXPECT_EQ(field->DragReceive(&gone), 0);
    EXPECT_EQ(field->told, (std::vector<BLZ>{10020000})) << "a bank not in the directory is not taken";
}

TEST_F(BankEditorsOnScreen, ATypedBICFindsTheBankOfTheWindowsIBANFirst)
{
    ASSERT_NE(OpenWindow(5922), nullptr);
    auto* field = dynamic_cast<TRecordingBankcodeField*>(Item("BIC "));
    ASSERT_NE(field, nullptr);
    // Without this switch the field would take bank codes only and refuse the BIC typed below.
    field->AcceptBLZAndBIC();
    field->SetIBANFieldIdentifier(ui::FourCC("IBAN"));
    window_->Open();
    window_->Select(false);
    auto* iban = static_cast<TStaticText*>(Item("IBAN"));

    // The window's IBAN at Hamburg's bank: its BIC is also Köln's, which
    // the directory search meets first.
    iban->SetText(GermanIBAN("20040000", "123456789"), false);
    Type(field, "cobadeffxxx");
    EXPECT_EQ(TextOf(field), "COBADEFFXXX");
    EXPECT_EQ(field->told, (std::vector<BLZ>{20040000}));

    // COBADEFFXXX goes to 20040000 or 37040044 as the German IBAN says, and to 37040044, stored
    // first, when the IBAN is empty or French. A BIC that the IBAN's bank does not have is looked
    // up in the directory: INGDDEFFXXX gives 50010517, and DEUTDEFFXXX, which no bank has, is
    // accepted with nil. An unknown code is refused without calling the hook, but "Sparkasse",
    // neither code nor BIC, is refused and also reports nil.
    const struct {
        std::string iban;
        const char* text;
        int32_t result;
        int16_t item;
        std::vector<BLZ> told;
    } cases[] = {
        {GermanIBAN("20040000", "123456789"), "COBADEFFXXX", 0, 0, {20040000}},
        {GermanIBAN("37040044", "532013000"), "COBADEFFXXX", 0, 0, {37040044}},
        {"", "COBADEFFXXX", 0, 0, {37040044}},
        {"FR1420041010050500013M02606", "COBADEFFXXX", 0, 0, {37040044}},
        {GermanIBAN("20040000", "123456789"), "INGDDEFFXXX", 0, 0, {50010517}},
        {GermanIBAN("20040000", "123456789"), "DEUTDEFFXXX", 0, 0, {0}},
        {"", "50010517", 0, 0, {50010517}},
        {"", "500 105 17", 0, 0, {50010517}},
        {"", "500 100 17", 1, 2, {}},
        {"", "12345678", 1, 2, {}},
        {"", "", 0, 0, {0}},
        {"", "Sparkasse", 1, 4, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iban + " " + c.text);
        iban->SetText(c.iban, false);
        field->SetText(c.text, false);
        // Cleared after both texts are set, so that only calls made by ValidateText are compared.
        field->told.clear();
        std::string message;
        EXPECT_EQ(field->ValidateText(c.text, &message), c.result);
        EXPECT_EQ(message, c.item == 0 ? std::string() : FieldMessage(c.item));
        EXPECT_EQ(field->told, c.told);
    }

    // Without an IBAN field the directory decides.
    field->SetIBANFieldIdentifier(ui::FourCC("    "));
    // This IBAN would lead to 20040000 if it were still consulted; the answer 37040044 shows that
    // it is not.
    iban->SetText(GermanIBAN("20040000", "123456789"), false);
    field->told.clear();
    std::string message;
    EXPECT_EQ(field->ValidateText("COBADEFFXXX", &message), 0);
    EXPECT_EQ(field->told, (std::vector<BLZ>{37040044}));

    // A dragged bank shows as its code.
    field->told.clear();
    ui::DragData one = EntityDrag({{kBankType, 50010517}});
    EXPECT_TRUE(field->CanAcceptDrag(&one));
    EXPECT_EQ(field->DragReceive(&one), 0);
    EXPECT_EQ(TextOf(field), "500 105 17");
    EXPECT_EQ(field->told, (std::vector<BLZ>{50010517}));
}

} // namespace

// The bank-code fields as a person uses them, offscreen with real keys: a
// typed bank code is shown grouped, a bank identifier field takes codes,
// BICs or both as switched, and every refusal carries its own message.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <string>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BankFieldTyping.h"
#include "UBank.h"
#include "UDialogTEView.h"
#include "ui/TextView.h"
#include "ui/Views.h"

// Qt's font set-up keeps fontconfig's caches until the process ends; on an
// X server its platform plugin keeps the session bus connection too.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

// A bank editor's field whose check refuses every code as already used.
class TCodeAlreadyUsedText : public TBLZNumberText {
public:
    int32_t CheckBankCode(BLZ) override { return kBLZAlreadyUsed; }
};

class BankFieldsOnScreen : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUBank();
    }

    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        ASSERT_NE(OpenWindow(5920), nullptr);
        blz_ = dynamic_cast<TBLZNumberText*>(window_->FindSubView(ui::FourCC("BLZ ")));
        bic_ = dynamic_cast<TBankcodeText*>(window_->FindSubView(ui::FourCC("BIC ")));
        ASSERT_NE(blz_, nullptr);
        ASSERT_NE(bic_, nullptr);
        window_->Open();
        window_->Select(false);
    }

    // Clicks into the field, types the keys and leaves it with Tab.
    static void Type(TEditText* field, const char* keys) { banktest::TypeIntoField(field, keys); }

    static std::string Shown(TEditText* field)
    {
        std::string text;
        field->GetText(text);
        return text;
    }

    static std::string Item(int16_t index) { return res::GetIndString(kBankFieldMessages, index); }

    TBLZNumberText* blz_ = nullptr;
    TBankcodeText* bic_ = nullptr;
};

TEST_F(BankFieldsOnScreen, ATypedBankCodeIsShownGrouped)
{
    EXPECT_EQ(Shown(blz_), "370 400 44") << "the resource's value";
    EXPECT_EQ(blz_->GetValue(), 37040044);
    Type(blz_, "10020500");
    EXPECT_EQ(Shown(blz_), "100 205 00");
    EXPECT_EQ(blz_->GetValue(), 10020500);
    blz_->SetValue(1234567, false);
    EXPECT_EQ(Shown(blz_), "012 345 67");
    blz_->SetValue(0, false);
    EXPECT_EQ(Shown(blz_), "");
    EXPECT_EQ(blz_->GetValue(), 0);

    const struct {
        const char* text;
        int32_t result;
        int16_t item; // of the bank fields' list; 0: no message
        const char* shown;
    } cases[] = {
        {"", 0, 0, ""},
        {"89999999", 0, 0, "899 999 99"},
        {"370 400 44", 0, 0, "370 400 44"},
        {"9999999", 1, 1, "9999999"},
        {"90000000", 1, 1, "90000000"},
        {"3704a044", 1, 1, "3704a044"},
        {"123456789", 1, 1, "123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        blz_->SetText(c.text, false);
        std::string message;
        EXPECT_EQ(blz_->ValidateText(c.text, &message), c.result);
        EXPECT_EQ(message, c.item == 0 ? std::string() : Item(c.item));
        EXPECT_EQ(Shown(blz_), c.shown);
    }
    EXPECT_FALSE(Item(1).empty());
}

TEST_F(BankFieldsOnScreen, TheCheckHookRefusesWithItsOwnMessage)
{
    auto* field = new TCodeAlreadyUsedText();
    field->InitNumberText(window_->FindSubView(ui::FourCC("DLOG")), VPoint{90, 160}, VPoint{24, 120}, 0, 0,
                          99999999);
    std::string message;
    EXPECT_EQ(field->ValidateText("37040044", &message), 1);
    EXPECT_EQ(message, Item(3));
    message.clear();
    EXPECT_EQ(field->ValidateText("1234", &message), 1) << "out of range before the check";
    EXPECT_EQ(message, Item(1));
    message.clear();
    EXPECT_EQ(field->ValidateText("", &message), 0);
}

TEST_F(BankFieldsOnScreen, TheIdentifierFieldTakesWhatItsSwitchesAllow)
{
    EXPECT_TRUE(bic_->AcceptsBLZ());
    EXPECT_FALSE(bic_->AcceptsBIC()) << "a new field takes bank codes only";

    Type(bic_, "37040044");
    EXPECT_EQ(Shown(bic_), "370 400 44");
    EXPECT_EQ(bic_->GetBankIdentifier(), "37040044") << "read back without the blanks";

    bic_->AcceptBICOnly();
    Type(bic_, "cobadeffxxx");
    EXPECT_EQ(Shown(bic_), "COBADEFFXXX");
    EXPECT_EQ(bic_->GetBankIdentifier(), "COBADEFFXXX");

    enum Switch { kCodes, kBICs, kBoth };
    const struct {
        Switch accepts;
        const char* text;
        int32_t result;
        int16_t item;
        const char* shown;
    } cases[] = {
        {kCodes, "", 0, 0, ""},
        {kCodes, "37040044", 0, 0, "370 400 44"},
        {kCodes, "370 400 44", 0, 0, "370 400 44"},
        {kCodes, "9999999", 1, 1, "9999999"},
        {kCodes, "COBADEFF", 1, 1, "COBADEFF"},
        {kBICs, "cobadeff", 0, 0, "COBADEFF"},
        {kBICs, "COBADEFFXXX", 0, 0, "COBADEFFXXX"},
        {kBICs, "37040044", 1, 5, "370 400 44"},
        {kBICs, "COBADE", 1, 5, "COBADE"},
        {kBoth, "37040044", 0, 0, "370 400 44"},
        {kBoth, "cobadeff", 0, 0, "COBADEFF"},
        {kBoth, "Sparkasse", 1, 4, "Sparkasse"},
        {kBoth, "90000000", 1, 1, "900 000 00"}, // eight digits are shown grouped, even out of range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.accepts) + " " + c.text);
        if (c.accepts == kCodes)
            bic_->AcceptBLZOnly();
        else if (c.accepts == kBICs)
            bic_->AcceptBICOnly();
        else
            bic_->AcceptBLZAndBIC();
        bic_->SetText(c.text, false);
        std::string message;
        EXPECT_EQ(bic_->ValidateText(c.text, &message), c.result);
        EXPECT_EQ(message, c.item == 0 ? std::string() : Item(c.item));
        EXPECT_EQ(Shown(bic_), c.shown);
    }

    // Longer than the field: the framework's own message.
    bic_->AcceptBLZAndBIC();
    std::string message;
    EXPECT_EQ(bic_->ValidateText("COBADEFFXXXX", &message), kTextTooLong);
    EXPECT_EQ(message, res::GetIndString(kValidationMessages, kTextTooLong));
}

} // namespace

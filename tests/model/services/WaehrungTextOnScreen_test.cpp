// What a person sees of a currency field: typed lower-case letters are
// shown upper-cased once the field is left, and a text that makes no
// currency code is refused with the field's own message.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <string>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../store/EntityUnitStart.h"
#include "UDialogTEView.h"
#include "UPopup.h"
#include "UWaehrung.h"
#include "ui/TextView.h"
#include "ui/Views.h"

// Qt's font set-up keeps fontconfig's caches until the process ends; on an
// X server its platform plugin keeps the session bus connection too.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

class WaehrungTextOnScreen : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        ASSERT_TRUE(InitUNumbers());
        entitytest::StartEntityUnit();
        InitUWaehrung();
    }
};

TEST_F(WaehrungTextOnScreen, TypedLettersBecomeTheCodeAndTwoLettersAreRefused)
{
    ASSERT_NE(OpenWindow(5910), nullptr);
    auto* field = dynamic_cast<TWaehrungText*>(window_->FindSubView(ui::FourCC("WAEH")));
    ASSERT_NE(field, nullptr);
    window_->Open();
    window_->Select(false);

    ui::SynthesizeClick(field->fHIView, cg::Point{20, 12}, ui::kMouseButtonPrimary, 0);
    ASSERT_NE(field->fFieldEditor, nullptr);
    auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "usd");
    QTest::keyClick(editor, Qt::Key_Tab);
    std::string shown;
    field->GetText(shown);
    EXPECT_EQ(shown, "USD");
    EXPECT_EQ(field->GetCode(), TextToWaehrungCode("USD"));

    const struct {
        const char* text;
        int32_t result;
        const char* shown;
    } cases[] = {
        {"us", 1, "us"},
        {"dem", 0, "DEM"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        field->SetText(c.text, false);
        std::string message = "unchanged";
        EXPECT_EQ(field->ValidateText(c.text, &message), c.result) << c.text;
        field->GetText(shown);
        EXPECT_EQ(shown, c.shown);
        if (c.result != 0) {
            EXPECT_EQ(message, res::GetIndString(kWaehrungTextMessages, 1));
            EXPECT_FALSE(message.empty());
        } else {
            EXPECT_EQ(message, "unchanged");
        }
    }
    field->SetCode(kWaehrungEUR, false);
    field->GetText(shown);
    EXPECT_EQ(shown, "EUR");
}

// The currency popups of the conversion dialog list every currency by its
// code, in the list's order (by code), after the items the popup has.
TEST_F(WaehrungTextOnScreen, ThePopupListsTheCodesOfAllCurrenciesInListOrder)
{
    ASSERT_NE(OpenWindow(5910), nullptr);
    for (const char* code : {"USD", "CHF", "EUR"}) {
        auto* waehrung = new TWaehrung();
        waehrung->InitWaehrung(TextToWaehrungCode(code));
        gWaehrungKartei->AddWaehrung(waehrung);
    }
    auto* popup = new TPopup();
    popup->InitPopup(window_, VPoint{70, 10}, VPoint{20, 200}, kSizeFixed, kSizeFixed, -1, 1, 0);
    popup->AttachHIView();
    ui::MenuRef menu = ui::NewMenu(300, "Waehrung");
    ui::AppendMenuItemText(menu, "keine");
    popup->SetPopupMenu(menu, 300, 1, false);

    gWaehrungKartei->AddCodesToMenu(popup);
    std::vector<std::string> items;
    for (int16_t item = 1; item <= ui::CountMenuItems(popup->fMenu); ++item) {
        std::string text;
        popup->GetItemText(item, text);
        items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"keine", "CHF", "EUR", "USD"}));
    EXPECT_EQ(popup->GetCurrentItem(), 1) << "the chosen item stays";
    ReleaseCurrencyList();
}

} // namespace

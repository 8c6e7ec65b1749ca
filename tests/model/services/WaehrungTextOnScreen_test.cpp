// What a person sees of a currency field: typed lower-case letters are
// shown upper-cased once the field is left, and a text that makes no
// currency code is refused with the field's own message.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <string>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UDialogTEView.h"
#include "UWaehrung.h"
#include "ui/TextView.h"
#include "ui/Views.h"

// Qt's font set-up keeps fontconfig's caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

class WaehrungTextOnScreen : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        ASSERT_TRUE(InitUNumbers());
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

} // namespace

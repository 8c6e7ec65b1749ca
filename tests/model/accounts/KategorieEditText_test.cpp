// The category field offscreen with real keys: a typed beginning completes
// to the first category name that begins with it (quick-assignment
// categories only), the completed part selected so that typing on replaces
// it; a name no category begins with completes nothing and is refused with
// its message when the field is left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "CategoryViewTestSupport.h"
#include "ListTestSupport.h"
#include "UDialogTEView.h"
#include "UKategorie.h"
#include "UKategorieEditText.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace kategorieedittext {

class CategoryField : public categoryviewtest::CategoryViewTest {
protected:
    static void SetUpTestSuite()
    {
        CategoryViewTest::SetUpTestSuite();
        InitUKategorieEditText();
    }
    void SetUp() override
    {
        CategoryViewTest::SetUp();
        if (!Ready())
            return;
        SetDefaultAlertFilter(&AlertKeyFilter);
        Store("Versicherung", "Haftpflicht", true);
        Store("Wohnung", "Miete und Nebenkosten", true);
        Store("Zinsen", "", true);
        // Before Wohnung by name, but offered by no completion.
        Store("Woche", "", false);
        ASSERT_NE(OpenInFront(5974), nullptr);
        fField = dynamic_cast<TKategorieEditText*>(window_->FindSubView(ui::FourCC("KATE")));
        ASSERT_NE(fField, nullptr);
    }
    void AfterWindowsFreed() override { SetDefaultAlertFilter(nullptr); }
    static void Store(const std::string& name, const std::string& info, bool quick)
    {
        auto* kategorie = new TKategorie();
        kategorie->IKategorie(0, 0, nullptr);
        kategorie->PrepareNew();
        kategorie->fBezeichnung = name;
        kategorie->fInfo = info;
        kategorie->fSchnellzuordnung = quick;
        kategorie->Save(nullptr, 0);
        ReleaseEntity(kategorie);
    }
    QWidget* Editor()
    {
        return fField->fFieldEditor
                   ? static_cast<QWidget*>(ui::TextViewEditorWidget(fField->fFieldEditor->fHIView))
                   : nullptr;
    }
    // Into the emptied field; each piece typed is followed by the field's
    // idle call, as the timer of the running program makes it.
    void Type(const std::vector<const char*>& pieces)
    {
        ui::SynthesizeClick(fField->fHIView, cg::Point{20, 11}, ui::kMouseButtonPrimary, 0);
        ASSERT_NE(Editor(), nullptr);
        QTest::keyClick(Editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Editor(), Qt::Key_Delete);
        for (const char* piece : pieces) {
            QTest::keyClicks(Editor(), piece);
            fField->DoIdle();
        }
    }
    std::string Text()
    {
        std::string text;
        fField->GetText(text);
        return text;
    }
    std::string Info()
    {
        std::string text;
        if (auto* info = dynamic_cast<TStaticText*>(window_->FindSubView(ui::FourCC("cInf"))))
            info->GetText(text);
        return text;
    }

    TKategorieEditText* fField = nullptr;
};

TEST_F(CategoryField, TypingCompletesToTheFirstNameThatBeginsWithTheText)
{
    const struct {
        std::vector<const char*> typed;
        std::string shown;
        int32_t selectionStart, selectionEnd;
        std::string category; // after the last idle call; empty: none
    } cases[] = {
        {{"Wo"}, "Wohnung", 2, 7, "Wohnung"},
        {{"Z"}, "Zinsen", 1, 6, "Zinsen"},
        {{"Wo", "r"}, "Wor", 3, 3, "Wohnung"},
        {{"Xy"}, "Xy", 2, 2, ""},
        {{"Woc"}, "Woc", 3, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        fField->SetKategorie(nullptr, false, true);
        Type(c.typed);
        EXPECT_EQ(Text(), c.shown);
        ASSERT_NE(fField->fFieldEditor, nullptr);
        EXPECT_EQ(fField->fFieldEditor->GetSelectionStart(), c.selectionStart);
        EXPECT_EQ(fField->fFieldEditor->GetSelectionEnd(), c.selectionEnd);
        EXPECT_EQ(fField->GetKategorie() ? fField->GetKategorie()->GetBezeichnung() : "", c.category);
    }
    // The completion shows the category's information beside the field.
    fField->SetKategorie(nullptr, false, true);
    Type({"Wo"});
    EXPECT_EQ(Info(), "Miete und Nebenkosten");
}

TEST_F(CategoryField, LeavingTheFieldTakesANameOrRefusesWithTheMessage)
{
    std::string unknown = res::GetIndString(kKontoeintragKategorieMessages, kKategorieFieldUnknownMessage);
    ASSERT_FALSE(unknown.empty());
    if (unknown.back() == '.')
        unknown.pop_back();
    const struct {
        std::vector<const char*> typed;
        bool refused;
        std::string category;
    } cases[] = {
        {{"Wo"}, false, "Wohnung"},
        {{"Versicherung"}, false, "Versicherung"},
        // An exact name counts even where the completion offers it not.
        {{"Woche"}, false, "Woche"},
        {{"Xy"}, true, ""},
        {{"Wo", "r"}, true, "Wohnung"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.back());
        fField->SetKategorie(nullptr, false, true);
        Type(c.typed);
        SeenAlert alert;
        WithAlert(
            [&] {
                QTest::keyClick(Editor(), Qt::Key_Tab);
                return 0;
            },
            Qt::Key_Return, alert);
        EXPECT_EQ(alert.shown, c.refused);
        if (c.refused)
            EXPECT_TRUE(alert.text.contains(QString::fromStdString(
                cf::ConvertText(unknown, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or("?"))))
                << alert.text.toStdString();
        EXPECT_EQ(fField->GetKategorie() ? fField->GetKategorie()->GetBezeichnung() : "", c.category);
    }

    // An empty field clears the category unless it is required.
    Type({"Wo"});
    ASSERT_NE(fField->GetKategorie(), nullptr);
    std::string message;
    EXPECT_EQ(fField->ValidateText("", &message), 0);
    EXPECT_EQ(fField->GetKategorie(), nullptr);
    fField->fRequired = true;
    EXPECT_GT(fField->ValidateText("", &message), 0);
    EXPECT_EQ(message, res::GetIndString(kKontoeintragKategorieMessages, kKategorieFieldRequiredMessage));
}

} // namespace kategorieedittext

// The editor of a category split offscreen, over an entry of 100,00 EUR
// (10000 cents): the amount typed with real keys decides whether OK (the
// split completes the entry) or "OK and next" is the default button, drawn
// as such; the remaining amount at a click of 'REST' counts the split's
// own stored amount back in; OK while "OK and next" is the default ends
// the editor as that.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "CategoryViewTestSupport.h"
#include "ListTestSupport.h"
#include "UButtons.h"
#include "UDialogTEView.h"
#include "UKategorieEditText.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragKategorieView.h"
#include "UZentavoDialogItems.h"
#include "ui/Controls.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace spliteditor {

using categoryviewtest::EntryOfHundredEuro;
using categoryviewtest::kEntryCents;

class SplitEditor : public categoryviewtest::CategoryViewTest {
protected:
    static void SetUpTestSuite()
    {
        CategoryViewTest::SetUpTestSuite();
        InitUKategorieEditText();
        InitUKontoeintragKategorieView();
    }
    void SetUp() override
    {
        CategoryViewTest::SetUp();
        if (!Ready())
            return;
        SetKontoeintragSplitHost(&fEntry);
        fKategorie = listtest::StoreKategorie("Miete");
    }
    void AfterWindowsFreed() override
    {
        if (fList)
            fList->Free();
        fList = nullptr;
        SetKontoeintragSplitHost(nullptr);
    }
    // The editor's window over the split; the window takes the caller's use.
    TKontoeintragKategorieView* Edit(TKontoeintragKategorie* split)
    {
        if (!OpenInFront(5975))
            return nullptr;
        auto* view = dynamic_cast<TKontoeintragKategorieView*>(window_->FindSubView(ui::FourCC("DLOG")));
        if (view)
            split->SetEditView(view, true);
        return view;
    }
    // A new split of the entry's split list in its editor.
    TKontoeintragKategorieView* EditNewSplit(int32_t entry)
    {
        fList = new TKontoeintragKategorieKartei();
        fList->IKontoeintragKategorieKartei(nullptr, entry);
        auto* split = static_cast<TKontoeintragKategorie*>(fList->NewEntity());
        split->PrepareNew();
        return Edit(split);
    }
    TEditText* Betrag() { return dynamic_cast<TEditText*>(window_->FindSubView(ui::FourCC("BETR"))); }
    void TypeBetrag(TKontoeintragKategorieView* view, const char* text, bool leave)
    {
        TEditText* field = Betrag();
        ASSERT_NE(field, nullptr);
        ui::SynthesizeClick(field->fHIView, cg::Point{20, 11}, ui::kMouseButtonPrimary, 0);
        ASSERT_NE(field->fFieldEditor, nullptr);
        auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
        if (leave)
            QTest::keyClick(editor, Qt::Key_Tab);
        else
            view->DoIdle();
    }
    static bool DrawnAsDefault(TView* view)
    {
        uint8_t flag = 9;
        if (auto* button = dynamic_cast<TCtlMgr*>(view))
            button->GetData(ui::kControlButtonPart, ui::kControlPushButtonDefaultTag, 1, &flag);
        return flag == 1;
    }
    std::string ShownBetrag()
    {
        std::string text;
        Betrag()->GetText(text);
        return text;
    }

    EntryOfHundredEuro fEntry;
    TKontoeintragKategorieKartei* fList = nullptr;
    int32_t fKategorie = 0;
};

TEST_F(SplitEditor, TheAmountThatCompletesTheEntryMakesOKTheDefault)
{
    TKontoeintragKategorieView* view = EditNewSplit(41);
    ASSERT_NE(view, nullptr);
    TView* ok = window_->FindSubView(ui::FourCC("OK  "));
    TView* next = window_->FindSubView(ui::FourCC("OKWE"));
    ASSERT_TRUE(ok && next);
    EXPECT_EQ(view->fDefaultItem, ui::FourCC("OKWE")) << "a new split goes on with the next";

    const struct {
        const char* typed;
        bool leave;
        const char (&wanted)[5];
    } cases[] = {
        {"100,00", false, "OK  "}, {"40,00", false, "OKWE"}, {"100", false, "OK  "},
        {"99,99", true, "OKWE"},   {"100,00", true, "OK  "}, {"kein Betrag", false, "OKWE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeBetrag(view, c.typed, c.leave);
        EXPECT_EQ(view->fDefaultItem, ui::FourCC(c.wanted));
        EXPECT_EQ(DrawnAsDefault(ok), std::string(c.wanted) == "OK  ");
        EXPECT_EQ(DrawnAsDefault(next), std::string(c.wanted) == "OKWE");
    }
    SaveToolkitArtefact(GrabToolkitWindow(window_), "split-editor.png");
}

TEST_F(SplitEditor, TheRemainderCountsTheSplitsOwnStoredAmountBackIn)
{
    const int32_t first = categoryviewtest::StoreEuroSplit(42, fKategorie, 3000);
    categoryviewtest::StoreEuroSplit(42, fKategorie, 2000);
    const struct {
        const char* what;
        bool stored;
        double wanted;
    } cases[] = {{"the stored split of 30,00", true, 8000}, {"a new split", false, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKontoeintragKategorieView* view =
            c.stored ? Edit(GetKontoeintragKategorieByID(first)) : EditNewSplit(42);
        ASSERT_NE(view, nullptr);
        TypeBetrag(view, "1,00", true);
        auto* rest = dynamic_cast<TButton*>(window_->FindSubView(ui::FourCC("REST")));
        ASSERT_NE(rest, nullptr);
        ui::SynthesizeClick(rest->fHIView, cg::Point{10, 10}, ui::kMouseButtonPrimary, 0);
        QApplication::processEvents();
        EXPECT_EQ(ShownBetrag(), CentsToWaehrungBetragStr(kWaehrungEUR, c.wanted));
        if (!c.stored)
            EXPECT_EQ(view->fDefaultItem, ui::FourCC("OK  ")) << "the remainder completes the entry";
        window_->Free();
        window_ = nullptr;
    }
}

} // namespace spliteditor

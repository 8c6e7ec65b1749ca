// The editor of a category split offscreen, over an entry of 100,00 EUR
// (10000 cents): the amount typed with real keys decides whether OK (the
// split completes the entry) or "OK and next" is the default button, drawn
// as such; the remaining amount at a click of 'REST' counts the split's
// own stored amount back in; OK stores a split that completes the entry
// without a question, and "OK and next" stores the split and shows the
// next one of the entry in the same editor.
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
#include "UEntityView.h"
#include "UKategorie.h"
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

// The tests reach the editor through Edit or EditNewSplit and then work it with clicks and keys.
// window_ and fList are replaced by the next opening, so a test that opens the editor several
// times frees what it had before: first the window, then the list whose split the window shows.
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
        // A skip or fatal failure in the base's SetUp returns from that function alone, so this
        // one has to look for itself before it goes on.
        if (!Ready())
            return;
        SetKontoeintragSplitHost(&fEntry);
        fKategorie = listtest::StoreKategorie("Miete");
    }
    void AfterWindowsFreed() override
    {
        // fList is null when a test made no list or has freed it already; setting it to null below
        // keeps a list from being freed twice.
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
        // The old pointer is overwritten here, so a test that comes by more than once frees the
        // earlier list first.
        fList = new TKontoeintragKategorieKartei();
        fList->IKontoeintragKategorieKartei(nullptr, entry);
        auto* split = static_cast<TKontoeintragKategorie*>(fList->NewEntity());
        split->PrepareNew();
        return Edit(split);
    }
    TEditText* Betrag() { return dynamic_cast<TEditText*>(window_->FindSubView(ui::FourCC("BETR"))); }
    // Clicks into the field to start its field editor, then selects and deletes the old text, so
    // that the result is exactly what is typed. With leave, Tab ends the editing; without it the
    // field stays in editing and DoIdle lets the view look at the text typed so far.
    void TypeBetrag(TKontoeintragKategorieView* view, const char* text, bool leave)
    {
        TEditText* field = Betrag();
        // A fatal assertion ends this helper, not the test that called it.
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
        // Starts with neither 0 nor 1: a view that is no TCtlMgr, or a GetData that writes
        // nothing, then counts as not drawn as default.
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

    void Click(uint32_t button)
    {
        TView* view = window_->FindSubView(button);
        ASSERT_NE(view, nullptr);
        ui::SynthesizeClick(view->fHIView, cg::Point{10, 10}, ui::kMouseButtonPrimary, 0);
        // Runs what the click has left in Qt's queue, so the caller sees its outcome.
        QApplication::processEvents();
    }
    // A new split of the entry with the category and the amount typed in.
    TKontoeintragKategorieView* TypeNewSplit(int32_t entry, const char* amount)
    {
        TKontoeintragKategorieView* view = EditNewSplit(entry);
        if (!view)
            return nullptr;
        if (auto* field = dynamic_cast<TKategorieEditText*>(window_->FindSubView(ui::FourCC("KATE"))))
            field->SetKategorieByID(fKategorie, false, false);
        // The amount comes last and is left with Tab, so the split has its category and a finished
        // amount before a button is clicked.
        TypeBetrag(view, amount, true);
        return view;
    }

    EntryOfHundredEuro fEntry;
    TKontoeintragKategorieKartei* fList = nullptr;
    int32_t fKategorie = 0;
};

TEST_F(SplitEditor, TheAmountThatCompletesTheEntryMakesOKTheDefault)
{
    // No test here stores a split for entry 41, so all 10000 cents are open and the typed amount
    // alone decides.
    TKontoeintragKategorieView* view = EditNewSplit(41);
    ASSERT_NE(view, nullptr);
    TView* ok = window_->FindSubView(ui::FourCC("OK  "));
    TView* next = window_->FindSubView(ui::FourCC("OKWE"));
    ASSERT_TRUE(ok && next);
    EXPECT_EQ(view->fDefaultItem, ui::FourCC("OKWE")) << "a new split goes on with the next";

    // Each row wants the other default than the row before it, so a default that stays put fails
    // at once. 100 without decimals counts as 100,00, 99,99 is one cent short, and a text that is
    // no amount completes nothing.
    const struct {
        const char* typed;
        bool leave;
        // The array reference keeps the length in the type: four characters and the closing zero.
        // The two blanks of "OK  " are part of the code.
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
    // The entry has 10000 cents and stored splits of 3000 and 2000. For the stored split of 3000
    // the others take 2000, which leaves 8000; a new split has nothing to count back in and gets
    // 10000 - 5000 = 5000. The 1,00 typed before the click must not enter into either.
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
        // The next round opens a window of its own. Clearing the pointer keeps the teardown away
        // from the freed one.
        window_->Free();
        window_ = nullptr;
    }
}

TEST_F(SplitEditor, OKStoresTheSplitThatCompletesTheEntryWithoutAQuestion)
{
    int questions = 0;
    // The hook answers in place of a question box and counts how often it was asked.
    SetSaveQuestionForTesting([&](const std::string&, const std::string&, const std::string&, bool) {
        ++questions;
        return int16_t{2};
    });
    TKontoeintragKategorieView* view = TypeNewSplit(43, "100,00");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->fDefaultItem, ui::FourCC("OK  "));
    Click(ui::FourCC("OK  "));
    // The hook refers to the local counter, so it must not outlive this test.
    SetSaveQuestionForTesting(nullptr);
    EXPECT_EQ(questions, 0) << "OK is the default: no question";
    EXPECT_NE(FindKontoeintragKategorieID(43, fKategorie), 0) << "the split is stored";
    EXPECT_FALSE(window_->IsShown()) << "the editor is done";
}

TEST_F(SplitEditor, OKAndNextStoresTheSplitAndShowsTheNextWithTheRest)
{
    int questions = 0;
    SetSaveQuestionForTesting([&](const std::string&, const std::string&, const std::string&, bool) {
        ++questions;
        return int16_t{2};
    });
    // "OK und weiter" both as the default and pressed when OK is the
    // default (the amount completes the entry), and OK pressed while
    // "OK und weiter" is the default.
    const struct {
        // The rest is what the stored split leaves of 10000 cents: 6000 leaves 4000, 10000 leaves
        // 0, 2500 leaves 7500. In the last row plain OK also goes on to a next split, because
        // 25,00 does not complete the entry.
        const char* typed;
        uint32_t pressed;
        double rest;
    } cases[] = {{"60,00", ui::FourCC("OKWE"), 4000},
                 {"100,00", ui::FourCC("OKWE"), 0},
                 {"25,00", ui::FourCC("OK  "), 7500}};
    // Every row takes an entry number of its own, 44 to 46, so that a split stored by one row does
    // not lessen the rest of the next.
    int32_t entry = 44;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.pressed == ui::FourCC("OK  ") ? " OK" : " OK und weiter"));
        TKontoeintragKategorieView* view = TypeNewSplit(entry, c.typed);
        ASSERT_NE(view, nullptr);
        TEntity* first = view->fEntity;
        Click(c.pressed);
        EXPECT_EQ(questions, 0);
        const int32_t stored = FindKontoeintragKategorieID(entry, fKategorie);
        EXPECT_NE(stored, 0) << "the split is stored";
        EXPECT_TRUE(window_->IsShown()) << "the editor stays for the next split";
        auto* next = dynamic_cast<TKontoeintragKategorie*>(view->fEntity);
        ASSERT_NE(next, nullptr);
        EXPECT_NE(next, first);
        // The split now shown must be a new, unsaved one of the same entry, not the stored one
        // loaded again.
        EXPECT_TRUE(next->IsNew());
        EXPECT_EQ(next->fKontoeintragID, entry);
        EXPECT_EQ(ShownBetrag(), CentsToWaehrungBetragStr(kWaehrungEUR, c.rest)) << "the next starts with the rest";
        window_->Free();
        window_ = nullptr;
        // The list is freed after the window, and before TypeNewSplit makes the next one.
        fList->Free();
        fList = nullptr;
        ++entry;
    }
    SetSaveQuestionForTesting(nullptr);
}

} // namespace spliteditor

// The category editor offscreen with real clicks: the controls of the
// amount rule follow the check box of quick assignment, the currency of
// the rule only the fixed amount (rule 1), a change of quick assignment by
// the user takes the category out of the menu, and the category entered
// next from the editor becomes a sibling of the one shown.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "CategoryViewTestSupport.h"
#include "ListTestSupport.h"
#include "UButtons.h"
#include "UKategorie.h"
#include "UKategorieView.h"
#include "UPopup.h"
#include "UZentavoDialogItems.h"
#include "ui/Controls.h"
#include "ui/Views.h"

namespace kategorieview {

class CategoryEditor : public categoryviewtest::CategoryViewTest {
protected:
    static void SetUpTestSuite()
    {
        CategoryViewTest::SetUpTestSuite();
        InitUKategorieView();
    }
    void SetUp() override
    {
        CategoryViewTest::SetUp();
        if (!Ready())
            return;
        fAuto = listtest::StoreKategorie("Auto");
        fBenzin = listtest::StoreKategorie("Benzin", fAuto);
    }
    // The editor's window over the stored category; the window takes the use.
    TKategorieView* Edit(int32_t id)
    {
        if (!OpenInFront(5977))
            return nullptr;
        auto* view = dynamic_cast<TKategorieView*>(window_->FindSubView(ui::FourCC("DLOG")));
        TKategorie* kategorie = GetKategorieByID(id);
        if (view && kategorie)
            kategorie->SetEditView(view, true);
        return view;
    }
    TView* Item(const char (&id)[5]) { return window_->FindSubView(ui::FourCC(id)); }
    // Which of the rule's items take input: 'MODS', 'TBDM', 'clbt', 'INSM',
    // 'pBDM', as a string of 1 and 0.
    std::string OpenItems()
    {
        std::string states;
        for (TView* item : {Item("MODS"), Item("TBDM"), Item("clbt"), Item("INSM"), Item("pBDM")}) {
            auto* control = dynamic_cast<TControl*>(item);
            states += item && item->IsViewEnabled() && !(control && control->IsDimmed()) ? '1' : '0';
        }
        return states;
    }
    int16_t ValueOf(const char (&id)[5]) { return dynamic_cast<TCtlMgr*>(Item(id))->GetValue(); }

    int32_t fAuto = 0, fBenzin = 0;
};

TEST_F(CategoryEditor, TheRuleControlsFollowQuickAssignmentAndTheRule)
{
    TKategorieView* view = Edit(fBenzin);
    ASSERT_NE(view, nullptr);
    // Shown: quick assignment on, rule 3 (a share of the entry).
    EXPECT_EQ(ValueOf("ISCH"), 1);
    EXPECT_EQ(OpenItems(), "11110");

    const struct {
        const char* what;
        const char (&item)[5];
        int16_t menuChoice; // 0: a click
        std::string open;
        int16_t inMenu; // -1: not looked at
    } steps[] = {
        {"the fixed amount opens the currency", "MODS", 1, "11111", -1},
        {"quick assignment off closes all", "ISCH", 0, "00000", 0},
        {"on again: the fixed amount's currency too", "ISCH", 0, "11111", 0},
        {"another rule closes the currency", "MODS", 2, "11110", -1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.menuChoice != 0)
            ui::SynthesizeMenuChoice(Item(step.item)->fHIView, step.menuChoice);
        else
            ui::SynthesizeClick(Item(step.item)->fHIView, cg::Point{8, 9}, ui::kMouseButtonPrimary, 0);
        QApplication::processEvents();
        EXPECT_EQ(OpenItems(), step.open);
        if (step.inMenu >= 0)
            EXPECT_EQ(ValueOf("INSM"), step.inMenu);
    }

    // A user's change of quick assignment takes the category out of the menu.
    dynamic_cast<TCtlMgr*>(Item("INSM"))->SetValue(1, true);
    ui::SynthesizeClick(Item("ISCH")->fHIView, cg::Point{8, 9}, ui::kMouseButtonPrimary, 0);
    QApplication::processEvents();
    EXPECT_EQ(ValueOf("INSM"), 0);

    // Showing a rule sets the states without touching the menu's box.
    dynamic_cast<TCtlMgr*>(Item("ISCH"))->SetValue(1, true);
    dynamic_cast<TCtlMgr*>(Item("INSM"))->SetValue(1, true);
    view->SetAmountRule(kWaehrungDEM, 1, 2500);
    EXPECT_EQ(OpenItems(), "11111");
    EXPECT_EQ(ValueOf("INSM"), 1);
    std::string amount;
    dynamic_cast<TStaticText*>(Item("TBDM"))->GetText(amount);
    EXPECT_EQ(amount, CentsToWaehrungBetragStr(kWaehrungDEM, 2500));
}

TEST_F(CategoryEditor, TheNextCategoryEnteredIsASiblingOfTheOneShown)
{
    TKategorieView* view = Edit(fBenzin);
    ASSERT_NE(view, nullptr);
    auto* next = new TKategorie();
    next->IKategorie(0, 0, nullptr);
    view->PrepareNewEntity(next);
    EXPECT_EQ(next->GetOberkategorieID(), fAuto);
    ReleaseEntity(next);
}

} // namespace kategorieview

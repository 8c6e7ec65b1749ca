// The category chooser offscreen over a database with a small tree: it
// starts at the first row without a current category and on the current
// one otherwise, shows the tree with its children, and hands back the
// chosen category; cancelled it gives none.
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ChooserTestSupport.h"
#include "UEntityChooser.h"
#include "ListTestSupport.h"
#include "UKategorie.h"
#include "UKategorieListViews.h"

namespace kategoriechoosertest {

using namespace choosertest;

// Each test gets the bank view fixture's setup; only the suite's setup is extended here, by what
// the chooser dialog and the categories need.
class CategoryChooser : public BankViewTest {
protected:
    static void SetUpTestSuite()
    {
        BankViewTest::SetUpTestSuite();
        InitUChooserDlgWithNew();
        InitUKategorie();
    }
};

TEST_F(CategoryChooser, StartsAtTheCurrentCategoryOrTheFirstRowAndChooses)
{
    // The id is kept because it serves twice, as the parent of Miete and as the current category
    // of the second case. The top level then holds Auto, Versicherung and Wohnen, in name order
    // whatever the order of storing, so Auto is the first row.
    const int32_t wohnen = listtest::StoreKategorie("Wohnen");
    listtest::StoreKategorie("Miete", wohnen);
    const int32_t auto_ = listtest::StoreKategorie("Auto");
    listtest::StoreKategorie("Versicherung");

    struct Case {
        int32_t current;
        std::string startRow;
        std::string choose; // nil: cancel
    };
    const std::vector<Case> cases = {
        {0, "Auto", "Versicherung"},
        {wohnen, "Wohnen", ""},
        {auto_, "Auto", "Auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startRow);
        std::string selected;
        std::vector<std::string> rows;
        // The handler is set up before ChooseKategorie, since that call returns only when its
        // dialog is closed. Everything about the list is therefore copied into selected and rows
        // here and compared afterwards.
        WhileModal run([&](TDialogView* dialog) {
            auto* list = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));
            ASSERT_NE(list, nullptr);
            rows = ColumnShown(list, 1);
            // Rows count from 1. With no row selected the text stays empty and matches no
            // startRow.
            for (int16_t row = 1; row <= list->fRowCount; ++row)
                if (list->IsRowSelected(row))
                    selected = CellShown(list, row, 1);
            if (c.choose.empty()) {
                dialog->Dismiss(ui::FourCC("CNCL"));
                return;
            }
            list->SelectRow(RowShowing(list, c.choose), false, true, true);
            EventInfo key;
            list->DoKeyCommand(13, 36, key);
        });
        // Id 0 stands for no current category and is passed as a null pointer.
        TKategorie* current = c.current ? GetKategorieByID(c.current) : nullptr;
        TKategorie* chosen = ChooseKategorie(current, nullptr);
        // The test holds its own reference to the current category, apart from the one to the
        // chosen category released below, even where both are Auto.
        if (current)
            ReleaseEntity(current);
        // If the handler never ran, selected and rows would be empty for that reason alone, so
        // this comes before the comparisons.
        ASSERT_TRUE(run.fActed);
        EXPECT_EQ(selected, c.startRow);
        EXPECT_EQ(rows.size(), 3u) << "the top level; Wohnen's child stays folded";
        if (c.choose.empty()) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->GetBezeichnung(), c.choose);
            ReleaseEntity(chosen);
        }
    }
}

} // namespace kategoriechoosertest

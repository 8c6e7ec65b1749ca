// What the tests of the bank chooser and the account editor share: what a
// list view draws in its cells, and a step run on a modal dialog once its
// modal loop runs.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <memory>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BankTestDatabase.h"
#include "UCTreeDatabase.h"
#include "UKonto.h"
#include "UApplication.h"
#include "UDialog.h"
#include "UEntityView.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace choosertest {

// What a list view draws in a cell: the row's record is read first.
inline std::string CellShown(TEntityTextGridView* list, int16_t row, int16_t column)
{
    std::string shown;
    list->PrepareRow(row, column, column);
    list->GetCellText(GridCell{.v = row, .h = column}, shown);
    return shown;
}

inline std::vector<std::string> ColumnShown(TEntityTextGridView* list, int16_t column)
{
    std::vector<std::string> shown;
    for (int16_t row = 1; row <= list->fRowCount; ++row)
        shown.push_back(CellShown(list, row, column));
    return shown;
}

// The row of a list view whose first column shows the text; 0 for none.
inline int16_t RowShowing(TEntityTextGridView* list, const std::string& text)
{
    for (int16_t row = 1; row <= list->fRowCount; ++row)
        if (CellShown(list, row, 1) == text)
            return row;
    return 0;
}

// Runs `act` once on the first modal dialog in front that `matches`, as
// soon as its modal loop runs.
class WhileModal {
public:
    using Act = std::function<void(TDialogView*)>;
    using Match = std::function<bool(TDialogView*)>;
    explicit WhileModal(Act act, Match matches = {}) : fAct(std::move(act)), fMatches(std::move(matches))
    {
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &fTimer);
    }
    ~WhileModal() { ui::RemoveEventLoopTimer(fTimer); }
    bool fActed = false;

private:
    static void Fire(ui::EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<WhileModal*>(data);
        if (!self->fAct)
            return;
        TDialogView* dialog = ModalDialogInFront();
        // An editor opened over a modal window is attached to it: it is
        // found among the database's windows.
        if (self->fMatches && (!dialog || !self->fMatches(dialog))) {
            dialog = nullptr;
            std::pair<WhileModal*, TDialogView**> search{self, &dialog};
            if (gCurrentDatabase)
                gCurrentDatabase->EachWindow(
                    [](TView* view, void* context) {
                        auto* found = static_cast<std::pair<WhileModal*, TDialogView**>*>(context);
                        auto* candidate = dynamic_cast<TDialogView*>(view);
                        if (!*found->second && candidate && candidate->fModalState &&
                            found->first->fMatches(candidate))
                            *found->second = candidate;
                    },
                    &search);
        }
        if (!dialog)
            return;
        self->fActed = true;
        std::exchange(self->fAct, nullptr)(dialog);
    }
    static TDialogView* ModalDialogInFront()
    {
        TView* front = TheApplication() ? TheApplication()->GetFrontWindow() : nullptr;
        auto* dialog = front ? dynamic_cast<TDialogView*>(front->FindSubView(ui::FourCC("DLOG"))) : nullptr;
        return dialog && dialog->fModalState ? dialog : nullptr;
    }
    Act fAct;
    Match fMatches;
    ui::EventLoopTimerRef fTimer = nullptr;
};

// Views over a fresh bank database per test, with the entity, bank and
// account units started.
class BankViewTest : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        banktest::StartBankUnits();
        InitUEntityView();
        InitUBank();
        InitUKonto();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        fDatabase = std::make_unique<banktest::BankDatabase>();
        ASSERT_TRUE(fDatabase->Ready());
    }
    void TearDown() override
    {
        ToolkitViewTest::TearDown();
        fDatabase.reset();
    }

    std::unique_ptr<banktest::BankDatabase> fDatabase;
};

} // namespace choosertest

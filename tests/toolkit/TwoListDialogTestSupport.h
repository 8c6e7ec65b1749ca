// What the tests of the column and the sort dialog share: a record kind of
// six fields whose titles are not in order, a list view of it, clicks and
// keys as the window system delivers them, a drag of rows as this program
// starts one, and a hand that acts once the dialog is posed.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>

#include "EntityViewTestSupport.h"
#include "ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UColumnChangeDialog.h"
#include "ui/Drags.h"
#include "ui/Events.h"
#include "ui/Views.h"

// Six fields; type-select has to find titles in an unsorted list.
class SixFieldModel : public FakeEntityModel {
public:
    int16_t GetColumnCount(TEntityList*) override { return 6; }
    void GetColumnTitle(TEntityList*, int16_t field, std::string& title) override {
        static const char* const titles[] = {"", "Name", "Betrag", "Datum", "Zweck", "Konto", "Notiz"};
        title = field >= 1 && field <= 6 ? titles[field] : "";
    }
};

// A click on a control: radio buttons and check boxes take it only on
// their mark and title, so near the left edge.
inline void ClickView(TView* view) {
    ASSERT_NE(view, nullptr);
    const bool marked = dynamic_cast<TRadio*>(view) || dynamic_cast<TCheckBox*>(view);
    ui::SynthesizeClick(view->fHIView, cg::Point{marked ? 8.0f : view->fSize.h / 2.0f, view->fSize.v / 2.0f},
                        ui::kMouseButtonPrimary, 0);
    QApplication::processEvents();
}
// The row selected as a click does it: the list becomes the window's
// target first. A double click goes to the list as the press of a second
// click.
inline void ClickRow(TMultiColumnTextListView* list, int16_t row) {
    ASSERT_NE(list, nullptr);
    list->BecomeTarget();
    list->SelectRow(row, false, true, true);
    QApplication::processEvents();
}
inline void DoubleClickRow(TMultiColumnTextListView* list, int16_t row) {
    ClickRow(list, row);
    const VRect cell = list->GetCellRect(GridCell{.v = row, .h = 1});
    EventInfo event;
    event.clickCount = 2;
    TCommand* command = list->DoMouseCommand(VPoint{(cell.top + cell.bottom) / 2, cell.left + 30}, event, VPoint{});
    EXPECT_EQ(command, nullptr) << "a double click makes no command";
    QApplication::processEvents();
}
inline void PressKey(TView* inWindow, int qtKey, const std::u16string& text) {
    ui::SynthesizeKey(dynamic_cast<TWindow*>(inWindow->GetWindow())->fWindow, qtKey, 0, text);
    QApplication::processEvents();
}
inline bool IsItemDimmed(TView* dialog, const char (&identifier)[5]) {
    auto* control = dynamic_cast<TControl*>(dialog->FindSubView(ui::FourCC(identifier)));
    return control && control->IsDimmed() && !control->IsViewEnabled();
}

// The drag of the rows out of the list as this program makes it, ready to
// be dropped on a list: its items and the list it leaves.
class RowDrag {
public:
    RowDrag(TMultiColumnTextListView* source, TDragColumnChangeCommand* command, const std::vector<int16_t>& rows)
        : command_(command) {
        command_->fList = source;
        ui::NewDrag(command_->fDrag);
        for (int16_t row : rows)
            command_->AddRowDragItem(row);
        data_.flavors = command_->fDrag->flavors;
        data_.sourceView = source->fHIView;
    }
    ~RowDrag() {
        ui::DisposeDrag(command_->fDrag);
        command_->fDrag = nullptr;
        command_->Free();
    }
    // Dropped before the row of the list.
    void DropOn(TMultiColumnTextListView* list, int16_t beforeRow) {
        EXPECT_TRUE(list->CanAcceptDrag(&data_));
        list->fDropTargetRow = beforeRow;
        EXPECT_EQ(list->NewDropCommand(&data_), nullptr) << "the drop changes the dialog only";
        list->fDropTargetRow = 0;
    }

private:
    TDragColumnChangeCommand* command_;
    ui::DragData data_;
};

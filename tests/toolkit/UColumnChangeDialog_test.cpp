// The column dialog posed offscreen over a list and worked with clicks and
// keys as the window system delivers them: OK and Return without columns,
// OK without a change, widths kept when columns move, undo and redo of
// columns, widths, justifications, font, size and options, a field dragged
// in at a position, and the options the list offers.
#include "UColumnChangeDialog.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "TwoListDialogTestSupport.h"
#include "UHFDialogs.h"
#include "UIconFamilyView.h"
#include "UMenus.h"
#include "resources/ResourceManager.h"

namespace {

// Poses the column dialog over a list of two columns and checks what its command does to that
// list. Run makes the command, sets up a timer that answers the dialog from inside its modal loop,
// and calls DoIt, which comes back once the dialog is closed. Each test's lambda therefore has to
// end with OK or Cancel. Afterwards Columns and Settings read the result from the list itself, not
// from the dialog. The command stays in command_, so a test can go on to undo and redo it.
class ColumnDialog : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIconFamilyView(ui::FourCC("ZTV9"));
        RegisterHFDialogClasses();
        InitUEntityView();
        InitUColumnChangeDialog();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // The font and size menus are the application's own.
        savedAppFile_ = UseApplicationResources();
        // The model is set globally but belongs to the fixture, so TearDown has to take it away
        // again before the fixture is destroyed.
        SetEntityViewModel(&model_);
        // Columns: Betrag (80, right), Name (120, left).
        list_ = new TEntityTextGridView();
        list_->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed,
                                           PlainListStyle(), 0, 0, 0, 0, false, false, 2, 100, true, false);
        list_->fEntityList = AsList(&records_);
        // Position and field number differ on purpose: column 1 shows field 2 and column 2 shows
        // field 1, so mixing the two up changes the result. Justification -1 is right, 0 left and
        // 1 centred.
        list_->SetColumnID(1, 2);
        list_->SetColumnID(2, 1);
        list_->SetColumnWidth(1, 1, 80);
        list_->SetColumnWidth(2, 1, 120);
        list_->SetColumnJustification(1, -1);
        list_->SetColumnJustification(2, 0);
        list_->fStripesChangeable = true;
        list_->fMultiLineChangeable = true;
        // Starts the count at zero after the set-up's own changes, so that the tests see only what
        // the command adds.
        list_->ClearLayoutChangeCount();
    }
    void TearDown() override {
        // The command goes before the list it was made for, and the list goes while the model is
        // still set. The base comes last because it frees the application object.
        if (command_)
            command_->Free();
        list_->Free();
        SetEntityViewModel(nullptr);
        RestoreApplicationResources(savedAppFile_);
        ToolkitViewTest::TearDown();
    }
    // Runs the command; `act` answers the dialog. The failure it ends with.
    int32_t Run(const std::function<void(TColumnChangeDialog*, TFieldNameListView*, TDisplayColumnsListView*)>& act) {
        // A test may call Run more than once; the command of the call before is freed here, the
        // last one in TearDown.
        if (command_)
            command_->Free();
        command_ = new TDisplayColumnChangeCommand();
        command_->InitDisplayColumnChangeCommand(kDisplayColumnsCommand, nullptr, list_);
        // The dialog can only be fetched inside the timer's call, while DoIt has it posed.
        // Capturing by reference is fine because hand and act both outlive DoIt.
        ActWhenPosed hand([&] {
            TColumnChangeDialog* dialog = TDisplayColumnChangeCommand::sPosedDialog;
            ASSERT_NE(dialog, nullptr);
            act(dialog, dialog->FieldList(), dialog->ColumnList());
        });
        const int32_t error = FailureRaisedBy([&] { command_->DoIt(); });
        // Without this check, expectations inside act would count as met when the dialog never
        // appeared.
        EXPECT_TRUE(hand.Acted());
        return error;
    }
    // Equality lets whole column lists be compared at once, and the stream operator makes a failed
    // comparison readable.
    struct Column {
        int16_t field, width, justification;
        friend bool operator==(const Column&, const Column&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Column& c) {
            return os << '{' << c.field << ", " << c.width << ", " << c.justification << '}';
        }
    };
    // Columns count from 1. The justification is asked for a cell of row 1, which answers for the
    // column even while the list has no rows.
    std::vector<Column> Columns() {
        std::vector<Column> columns;
        for (int16_t i = 1; i <= list_->fColumnCount; ++i)
            columns.push_back({list_->GetColumnID(i), list_->GetColumnWidth(i),
                               list_->GetColumnJustification(GridCell{.v = 1, .h = i})});
        return columns;
    }
    ListDisplaySettingsRecord Settings() {
        // Starts zeroed, so that bytes FillColumnSettings leaves alone do not differ when two
        // records are compared with memcmp.
        ListDisplaySettingsRecord settings{};
        list_->FillColumnSettings(settings);
        return settings;
    }
    // The identifier is padded with two blanks to the four characters FourCC takes.
    static void Ok(TView* dialog) { ClickView(dialog->FindSubView(ui::FourCC("OK  "))); }

    SixFieldModel model_;
    TestList records_;
    TEntityTextGridView* list_ = nullptr;
    TDisplayColumnChangeCommand* command_ = nullptr;
    int16_t savedAppFile_ = 0;
};

TEST_F(ColumnDialog, RemovingEveryColumnDimsOKAndReturnDoesNothing) {
    // Starts as true so that the expectation below fails if the lambda never gets as far as
    // setting it.
    bool dismissedByReturn = true;
    const int32_t error = Run([&](TColumnChangeDialog* dialog, TFieldNameListView*, TDisplayColumnsListView* columns) {
        EXPECT_EQ(columns->fRowCount, 2);
        for (int i = 0; i < 2; ++i) {
            // Row 1 both times: once the first column is removed the second moves up, so the
            // fields go from {2, 1} to {1} to none.
            ClickRow(columns, 1);
            ClickView(dialog->FindSubView(ui::FourCC("LEFT")));
        }
        EXPECT_EQ(columns->fRowCount, 0);
        EXPECT_TRUE(IsItemDimmed(dialog, "OK  "));
        // With no default item, Return has no button to press.
        EXPECT_EQ(dialog->fDefaultItem, kNoIdentifier);
        PressKey(dialog, Qt::Key_Return, u"\r");
        // Read before Cancel is clicked, since that dismisses the dialog too.
        dismissedByReturn = dialog->fDismissed;
        ClickView(dialog->FindSubView(ui::FourCC("CNCL")));
    });
    EXPECT_FALSE(dismissedByReturn);
    EXPECT_EQ(error, 0) << "Cancel ends silently";
    EXPECT_EQ(Columns(), (std::vector<Column>{{2, 80, -1}, {1, 120, 0}})) << "nothing reaches the list";
}

TEST_F(ColumnDialog, OKWithoutAChangeEndsSilently) {
    const ListDisplaySettingsRecord before = Settings();
    const int32_t error = Run([](TColumnChangeDialog* dialog, TFieldNameListView* names, TDisplayColumnsListView*) {
        // The list of names keeps all six fields, including the two already shown as columns.
        EXPECT_EQ(names->fRowCount, 6) << "every field of the kind";
        Ok(dialog);
    });
    EXPECT_EQ(error, 0);
    EXPECT_EQ(list_->fLayoutChangeCount, 0) << "nothing applied, nothing to undo";
    EXPECT_EQ(Columns(), (std::vector<Column>{{2, 80, -1}, {1, 120, 0}}));
    const ListDisplaySettingsRecord now = Settings();
    // Compares the whole record, so that a change of font, size or options would show as well as
    // one of columns.
    EXPECT_EQ(std::memcmp(&before, &now, sizeof before), 0);
}

TEST_F(ColumnDialog, SwappedColumnsKeepTheirWidthsAndANewOneGets100) {
    const int32_t error = Run([](TColumnChangeDialog* dialog, TFieldNameListView* names, TDisplayColumnsListView* columns) {
        {
            // The block ends the drag, and frees its command, before the clicks go on. Dropping
            // before row 3 of two rows means at the end, so {2, 1} becomes {1, 2}.
            RowDrag drag(columns, new TDragDisplayColumnChangeCommand(), {1});
            drag.DropOn(columns, 3);
        }
        ClickRow(names, 4);
        // The radio is clicked while the field is selected and not yet a column, so it sets what
        // RIGT adds: field 4 arrives centred, as 1.
        ClickView(dialog->FindSubView(ui::FourCC("ZENT")));
        ClickView(dialog->FindSubView(ui::FourCC("RIGT")));
        EXPECT_EQ(columns->fRowCount, 3);
        Ok(dialog);
    });
    EXPECT_EQ(error, 0);
    // Widths follow the field, not the position: 80 stays with field 2 although it is now second.
    EXPECT_EQ(Columns(), (std::vector<Column>{{1, 120, 0}, {2, 80, -1}, {4, 100, 1}}));
}

TEST_F(ColumnDialog, UndoRestoresAndRedoAppliesColumnsWidthsFontSizeAndOptions) {
    const std::vector<Column> before = Columns();
    const ListDisplaySettingsRecord oldSettings = Settings();
    // The font name is a Pascal string: its first byte is the length and the characters follow.
    std::string oldFont(reinterpret_cast<const char*>(oldSettings.fontName + 1), oldSettings.fontName[0]);
    const int32_t error = Run([&](TColumnChangeDialog* dialog, TFieldNameListView*, TDisplayColumnsListView* columns) {
        // With a column selected the radio changes that column, so field 1 goes from left to
        // right. Removing row 1 then drops field 2, which leaves {1, 120, -1}.
        ClickRow(columns, 2);
        ClickView(dialog->FindSubView(ui::FourCC("RECH")));
        ClickRow(columns, 1);
        ClickView(dialog->FindSubView(ui::FourCC("LEFT")));
        ClickView(dialog->FindSubView(ui::FourCC("STRP")));
        ClickView(dialog->FindSubView(ui::FourCC("MULT")));
        // The size is set on the pop-up directly, because opening its menu would start another
        // tracking loop inside the dialog.
        dynamic_cast<TFontSizePopUp*>(dialog->FindSubView(ui::FourCC("SIZE")))->SetSizeValue(18);
        Ok(dialog);
    });
    EXPECT_EQ(error, 0);
    const std::vector<Column> after = {{1, 120, -1}};
    EXPECT_EQ(Columns(), after);
    EXPECT_EQ(Settings().fontSize, 18);
    EXPECT_EQ(Settings().options, kListStripedRowsBit | kListMultiLineRowsBit);
    EXPECT_EQ(list_->fLayoutChangeCount, 1) << "closing the list stores the layout";
    // Undo works on the same command object, which Run has left alive in command_.
    command_->UndoIt();
    EXPECT_EQ(Columns(), before);
    const ListDisplaySettingsRecord undone = Settings();
    EXPECT_EQ(std::memcmp(&oldSettings, &undone, sizeof oldSettings), 0);
    // Undo takes the change off the count again, so a list that is back as it was has nothing to
    // store.
    EXPECT_EQ(list_->fLayoutChangeCount, 0);
    // Nothing is set up here to answer a dialog, so redo has to apply the kept result without
    // posing one.
    command_->RedoIt();
    EXPECT_EQ(Columns(), after);
    EXPECT_EQ(Settings().fontSize, 18);
    EXPECT_EQ(Settings().options, kListStripedRowsBit | kListMultiLineRowsBit);
    // Only the size was changed; the font has to come through undo and redo as it was.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Settings().fontName + 1), Settings().fontName[0]), oldFont);
}

TEST_F(ColumnDialog, AFieldDraggedInLandsAtItsPositionWithTheRadiosJustification) {
    Run([](TColumnChangeDialog* dialog, TFieldNameListView* names, TDisplayColumnsListView* columns) {
        ClickRow(names, 5);
        ClickView(dialog->FindSubView(ui::FourCC("RECH")));
        {
            // Field 5 dropped before row 2 turns {2, 1} into {2, 5, 1}. It takes -1 from the radio
            // clicked above, while its neighbours keep their own justification.
            RowDrag drag(names, new TDragColumnChangeCommand(), {5});
            drag.DropOn(columns, 2);
        }
        EXPECT_EQ(*columns->fFieldNumbers, (std::vector<int16_t>{2, 5, 1}));
        EXPECT_EQ(*columns->fJustifications, (std::vector<int16_t>{-1, -1, 0}));
        // The dropped row becomes the selection, so a radio clicked next would act on it.
        EXPECT_EQ(columns->FirstSelectedRow(), 2);
        // A column dragged back onto the field list is removed.
        {
            // Dragging out of the column list uses the other command class. Row 1 is field 2, so
            // {5, 1} remains.
            RowDrag drag(columns, new TDragDisplayColumnChangeCommand(), {1});
            drag.DropOn(names, 0);
        }
        EXPECT_EQ(*columns->fFieldNumbers, (std::vector<int16_t>{5, 1}));
        const QImage grab = GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow()));
        SaveToolkitArtefact(grab, "column-dialog.png");
        Ok(dialog);
    });
    // Field 5 gets the 100 of a new column, and field 1 keeps its 120.
    EXPECT_EQ(Columns(), (std::vector<Column>{{5, 100, -1}, {1, 120, 0}}));
}

TEST_F(ColumnDialog, StripesAndMultiLineRowsOnlyWhereTheListOffersThem) {
    const struct {
        bool stripes, multiLine;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        list_->fStripesChangeable = c.stripes;
        list_->fMultiLineChangeable = c.multiLine;
        Run([&](TColumnChangeDialog* dialog, TFieldNameListView*, TDisplayColumnsListView*) {
            EXPECT_EQ(IsItemDimmed(dialog, "STRP"), !c.stripes);
            EXPECT_EQ(IsItemDimmed(dialog, "MULT"), !c.multiLine);
            // Cancel leaves the list as it was, so the second case starts from the same columns.
            ClickView(dialog->FindSubView(ui::FourCC("CNCL")));
        });
    }
}

// The list window of the fixtures: a list with its header.
constexpr int16_t kColumnScreenListWindow = 5790;

// Works on a list inside a real window instead of the fixture's own, to see that header and
// picture follow the command.
TEST_F(ColumnDialog, AfterOKTheListWindowShowsTheNewColumn) {
    ASSERT_NE(OpenWindow(kColumnScreenListWindow), nullptr);
    auto* shown = dynamic_cast<TEntityTextGridView*>(window_->FindSubView(ui::FourCC("LIST")));
    auto* header = dynamic_cast<TEntityTextGridHeaderView*>(window_->FindSubView(ui::FourCC("HEAD")));
    ASSERT_TRUE(shown && header);
    TestRecord records[3] = {{.id = 1, .value = 10, .uses = 0}, {.id = 2, .value = 20, .uses = 0},
                             {.id = 3, .value = 30, .uses = 0}};
    for (TestRecord& r : records)
        records_.records.push_back(&r);
    shown->SetEntityList(AsList(&records_), false);
    records_.view = shown;
    shown->InsertRowsLast(3);
    window_->Open();
    window_->Select(false);
    // Run and its command use list_, so the window's list takes its place for the call. It must be
    // swapped back afterwards: TearDown frees list_, while the window's list belongs to the
    // window.
    std::swap(list_, shown);
    const int32_t error = Run([](TColumnChangeDialog* dialog, TFieldNameListView* names, TDisplayColumnsListView* columns) {
        // Zweck dragged in as the first column, where the window shows it.
        RowDrag drag(names, new TDragColumnChangeCommand(), {4});
        drag.DropOn(columns, 1);
        // The grab shows the new row with its justification icon.
        const QImage grab = GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow()));
        SaveToolkitArtefact(grab, "column-dialog-added.png");
        Ok(dialog);
    });
    std::swap(list_, shown);
    EXPECT_EQ(error, 0);
    // The header is a view of its own and has to take on the added column too.
    ASSERT_EQ(header->fColumnCount, shown->fColumnCount);
    EXPECT_EQ(shown->GetColumnID(1), 4);
    const QImage grab = GrabToolkitWindow(window_);
    if (access("/usr/bin/tesseract", X_OK) != 0) {
        std::printf("tesseract is not installed (Debian tesseract-ocr): the titles are not read back\n");
        command_->Free();
        // Cleared after freeing, or TearDown would free the command a second time.
        command_ = nullptr;
        return;
    }
    // Only the strip down to two pixels below the header is read, which keeps the rows out of the
    // text; it is enlarged three times for the reader.
    const QImage top = grab.copy(0, 0, grab.width(), header->fLocation.v + header->fSize.v + 2);
    const std::string path = SaveToolkitArtefact(
        top.scaled(top.width() * 3, top.height() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation),
        "column-dialog-list-top.png");
    // Page mode 11 looks for scattered pieces of text, which suits titles standing apart in a
    // header.
    const std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout --psm 11 2>/dev/null");
    RecordProperty("ocr", text);
    EXPECT_NE(text.find("Zweck"), std::string::npos) << text;
    command_->Free();
    command_ = nullptr;
}

TEST_F(ColumnDialog, TheListMakesItForCommand1025AndWithoutAListItFails) {
    // The list only makes the command and does not run it, so no dialog is posed and the test has
    // to free what it gets.
    TCommand* viaMenu = list_->DoMenuCommand(kDisplayColumnsCommand);
    EXPECT_NE(dynamic_cast<TDisplayColumnChangeCommand*>(viaMenu), nullptr);
    if (viaMenu)
        viaMenu->Free();
    auto* command = new TDisplayColumnChangeCommand();
    // Without its entity list the list answers the menu command with null, while initialising a
    // command on it directly raises failure -108.
    list_->fEntityList = nullptr;
    EXPECT_EQ(list_->DoMenuCommand(kDisplayColumnsCommand), nullptr);
    EXPECT_EQ(FailureRaisedBy([&] { command->InitDisplayColumnChangeCommand(kDisplayColumnsCommand, nullptr, list_); }),
              -108);
    // The command is still freed by the test after its initialisation has failed.
    command->Free();
}

} // namespace

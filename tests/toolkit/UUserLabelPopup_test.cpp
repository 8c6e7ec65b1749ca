// User labels: a chosen label goes into the edit field just before the
// popup when it fits the field's maximum (alert 150 otherwise, counting the
// selection it replaces), popups that stand first or after a button do
// nothing, labels are cut to 31 characters, and the label list dialog adds a
// label through the new command and its edit dialog, after which the popup
// lists it and choosing it fills the field. The dialogs run modally; loop
// timers act in them as a person would.
#include "UUserLabelPopup.h"

#include <QPainter>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../framework/AlertWindowSupport.h"
#include "ToolkitViewTestSupport.h"
#include "UDialogTEView.h"
#include "ui/Controls.h"
#include "ui/Events.h"
#include "ui/Menus.h"
#include "ui/Views.h"

namespace {

// Acts once from the event loop that runs when it fires (a modal dialog's).
struct InLoop {
    // Fire empties this before calling it, so the act runs at most once, even if its own work
    // keeps the event loop turning.
    std::function<void()> act;
    ui::EventLoopTimerRef timer = nullptr;
    static void Fire(ui::EventLoopTimerRef, void* data) {
        // The act is taken out first and called afterwards. An act may itself open a modal dialog
        // whose loop runs timers again, and a second Fire then finds nothing to call.
        if (auto act = std::exchange(static_cast<InLoop*>(data)->act, nullptr))
            act();
    }
    explicit InLoop(std::function<void()> a) : act(std::move(a)) {
        // The timer keeps this object's address as its data, so the object has to stay in place
        // until its destructor runs.
        ui::InstallEventLoopTimer(0.02, 0, &Fire, this, &timer);
    }
    // Removing the timer here means that no call can reach the object after its block has ended,
    // even when the expected dialog did not open.
    ~InLoop() { ui::RemoveEventLoopTimer(timer); }
};

// While a modal dialog runs, the front window is that dialog. The acts assert that the result is
// not null before they look for views in it.
TWindow* FrontFrameworkWindow() { return FindFrameworkWindow(ui::FrontWindow()); }

class UserLabels : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUUserLabelPopup();
    }
    // The array of five takes exactly four characters and the closing zero, so an identifier of
    // another length does not compile. A missing view and a view of another class both come back
    // as null.
    template <class View>
    View* Find(const char (&id)[5]) {
        return dynamic_cast<View*>(window_->FindSubView(ui::FourCC(id)));
    }
    // The popup's menu: the labels, a separator and the editor's item.
    ui::MenuRef GiveMenu(TBevelButton* popup, const std::vector<std::string>& labels) {
        ui::MenuRef menu = ui::NewMenu(5781, "Etiketten");
        // The labels take the items from 1 on, so the editor's item is the number of labels plus
        // 2: with two labels the separator is item 3 and the editor item 4.
        for (const std::string& label : labels)
            ui::AppendMenuItemText(menu, label);
        ui::AppendMenuItemText(menu, "-");
        ui::AppendMenuItemText(menu, "Bearbeiten …");
        popup->SetMenuHandle(menu);
        // The test keeps the menu for TearDown to dispose of; the popup just gets the handle.
        menus_.push_back(menu);
        return menu;
    }
    // The popups were handed these menus, so the base tears down its part first and the menus are
    // disposed of after that.
    void TearDown() override {
        ToolkitViewTest::TearDown();
        for (ui::MenuRef menu : menus_)
            ui::DisposeMenu(menu);
        menus_.clear();
    }
    std::string FieldText() {
        std::string text;
        Find<TEditText>("FELD")->GetText(text);
        return text;
    }

    std::vector<ui::MenuRef> menus_;
};

// The three choices build on each other: the refused one leaves the 25 characters but makes the
// field the target, the second needs that editor and fills the field to 30, and the third replaces
// those 30.
TEST_F(UserLabels, AChosenLabelGoesInOnlyWhenItFitsTheField) {
    ASSERT_NE(OpenWindow(5780), nullptr);
    window_->Open();
    auto* popup = Find<TStuffInEditTextPopup>("STUF");
    auto* field = Find<TEditText>("FELD");
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(field, nullptr);
    // The sums below rest on these values from the window's resource: append mode on, and a
    // maximum of 30 characters.
    EXPECT_TRUE(popup->fAppendMode);
    EXPECT_EQ(popup->GetTargetEditText(), field);
    EXPECT_EQ(field->fMaximumLength, 30);
    GiveMenu(popup, {"0123456789", "kurz"});
    const std::string held(25, 'x');
    field->SetText(held, false);

    // Not being edited, in append mode: 10 characters after 25 of 30.
    SeenAlert seen;
    // 25 + 10 = 35 is more than 30, so the alert has to appear and the text has to stay as it was.
    WithAlert([&] { ui::SynthesizeMenuChoice(popup->fControl, 1); }, Qt::Key_Return, seen);
    app_->PerformQueuedCommands();
    EXPECT_TRUE(seen.shown) << "alert 150";
    EXPECT_EQ(FieldText(), held);

    // Being edited with 5 characters selected: 10 - 5 is not more than 5.
    ASSERT_TRUE(field->IsTarget());
    TDialogTEView* editor = field->GetFieldEditor();
    ASSERT_NE(editor, nullptr);
    // The selection from 10 to 15 covers 5 characters that the label will replace: 25 - 5 + 10 =
    // 30, exactly the maximum.
    editor->SetSelection(10, 15);
    SeenAlert none;
    WithAlert([&] { ui::SynthesizeMenuChoice(popup->fControl, 1); }, Qt::Key_Return, none);
    app_->PerformQueuedCommands();
    EXPECT_FALSE(none.shown);
    EXPECT_EQ(editor->GetTextLength(), 30);
    // The label stands where the selection was: 10 characters before it, 10 of the label, and the
    // 10 that followed position 15.
    EXPECT_EQ(FieldText(), std::string(10, 'x') + "0123456789" + std::string(10, 'x'));

    // Without append mode the label replaces the whole text.
    popup->SetAppendMode(false);
    ui::SynthesizeMenuChoice(popup->fControl, 2);
    app_->PerformQueuedCommands();
    EXPECT_EQ(FieldText(), "kurz");
}

// The field holds a text beforehand, so both a wrong insertion and a wrong replacement would show.
TEST_F(UserLabels, APopupFirstOrAfterAButtonDoesNothing) {
    ASSERT_NE(OpenWindow(5780), nullptr);
    window_->Open();
    auto* field = Find<TEditText>("FELD");
    field->SetText("bleibt", false);
    for (uint32_t id : {ui::FourCC("POP1"), ui::FourCC("POP2")}) {
        auto* popup = dynamic_cast<TStuffInEditTextPopup*>(window_->FindSubView(id));
        ASSERT_NE(popup, nullptr) << id;
        EXPECT_EQ(popup->GetTargetEditText(), nullptr) << id;
        GiveMenu(popup, {"Etikett"});
        ui::SynthesizeMenuChoice(popup->fControl, 1);
        app_->PerformQueuedCommands();
        EXPECT_EQ(FieldText(), "bleibt") << id;
        // A refused choice in the test above still made the field the target; here even that must
        // not happen, because the popup has no field to turn to.
        EXPECT_FALSE(field->IsTarget()) << id;
    }
}

TEST_F(UserLabels, ALabelKeepsItsFirst31Characters) {
    auto* item = static_cast<TUserLabelItem*>(NewObjectOfClass(&TUserLabelItem::ClassRef()));
    const std::string forty = "Vierzig Zeichen lang ist dieses Etikett!";
    // The text must really be longer than 31 characters, or the cut checked below would prove
    // nothing.
    ASSERT_EQ(forty.size(), 40u);
    item->InitUserLabelItem(forty);
    EXPECT_EQ(item->GetCellText(1), forty.substr(0, 31));
    EXPECT_EQ(item->fRowHeight, 17);
    EXPECT_FALSE(item->fMarked);
    item->SetText("kurz");
    // Column 3 is asked for here and column 1 above: the item gives its label for both.
    EXPECT_EQ(item->GetCellText(3), "kurz");
    EXPECT_FALSE(item->HandleCommand(nullptr, kItemRemovedCommand));
    item->Free();

    auto* list = static_cast<TUserLabelList*>(NewObjectOfClass(&TUserLabelList::ClassRef()));
    list->InitUserLabelList();
    EXPECT_TRUE(list->fMarkedFirst);
    TItem* made = list->NewItem();
    ASSERT_NE(dynamic_cast<TUserLabelItem*>(made), nullptr);
    EXPECT_EQ(made->GetCellText(1), "");
    // NewItem hands over an item that is freed here on its own, before the list's FreeAll.
    made->Free();
    list->FreeAll();
}

// The second half starts from the 31 characters the first half stored, so a cancelled dialog is
// checked against a label that differs from both the original and the typed one.
TEST_F(UserLabels, TheEditDialogCutsATypedLabelAndCancelKeepsTheOldOne) {
    auto* item = static_cast<TUserLabelItem*>(NewObjectOfClass(&TUserLabelItem::ClassRef()));
    item->InitUserLabelItem("alt");
    {
        // The act must be waiting before HandleCommand is called, since that call does not return
        // until the dialog it opens has been dismissed.
        InLoop type([] {
            TWindow* dialog = FrontFrameworkWindow();
            ASSERT_NE(dialog, nullptr);
            auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("LABL")));
            ASSERT_NE(field, nullptr);
            field->SetText(std::string(40, 'L'), false);
            dynamic_cast<TDialogView*>(dialog->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("OK  "));
        });
        // True after OK and false after Cancel below: the answer tells whether the dialog was
        // confirmed.
        EXPECT_TRUE(item->HandleCommand(nullptr, kOpenItemCommand));
    }
    EXPECT_EQ(item->GetCellText(1), std::string(31, 'L'));
    {
        InLoop cancel([] {
            TWindow* dialog = FrontFrameworkWindow();
            ASSERT_NE(dialog, nullptr);
            dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("LABL")))->SetText("neu", false);
            dynamic_cast<TDialogView*>(dialog->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("CNCL"));
        });
        // The duplicate command opens the same label dialog, so the act finds the same views in
        // it.
        EXPECT_FALSE(item->HandleCommand(nullptr, kDuplicateItemCommand));
    }
    EXPECT_EQ(item->GetCellText(1), std::string(31, 'L'));
    item->Free();
}

TEST_F(UserLabels, TheListDialogAddsASortedLabelThatThePopupThenOffers) {
    ASSERT_NE(OpenWindow(5780), nullptr);
    window_->Open();
    // The first test finds this same view as a TStuffInEditTextPopup; here its label editing is
    // needed, so it is asked for by the other class.
    auto* popup = Find<TUserLabelPopup>("STUF");
    ASSERT_NE(popup, nullptr);
    ui::MenuRef menu = GiveMenu(popup, {"Miete", "Strom"});
    // Set inside the dialog and checked after it has closed.
    bool deleteDimmedForMarked = false;
    {
        InLoop edit([&] {
            TWindow* dialog = FrontFrameworkWindow();
            ASSERT_NE(dialog, nullptr);
            auto* list = dynamic_cast<TItemListView*>(dialog->FindSubView(ui::FourCC("ITEM")));
            ASSERT_NE(list, nullptr);
            // The list shows just the two labels; the separator and the editor's item do not
            // become rows.
            ASSERT_EQ(list->fRowCount, 2);
            // A marked item protects itself: its delete button is dimmed.
            list->ItemOfRow(2)->fMarked = true;
            // The mark is set before the row is selected, because the delete button is judged when
            // the selection changes.
            list->SelectItemRow(2, false, true, false);
            deleteDimmedForMarked =
                dynamic_cast<TControl*>(dialog->FindSubView(ui::FourCC("DELE")))->IsDimmed();
            list->ItemOfRow(2)->fMarked = false;
            list->SelectNone(true);
            // New: the label dialog opens over the list; a label and OK.
            InLoop label([] {
                TWindow* labelDialog = FrontFrameworkWindow();
                ASSERT_NE(labelDialog, nullptr);
                dynamic_cast<TStaticText*>(labelDialog->FindSubView(ui::FourCC("LABL")))->SetText("Arzt", false);
                dynamic_cast<TDialogView*>(labelDialog->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("OK  "));
            });
            // DoMenuCommand only hands back the command; performing it opens the label dialog and
            // returns once that has been dismissed.
            app_->PerformCommand(list->DoMenuCommand(kNewItemCommand));
            std::vector<std::string> rows;
            for (int16_t row = 1; row <= list->fRowCount; ++row)
                rows.push_back(list->ItemOfRow(row)->GetCellText(1));
            EXPECT_EQ(rows, (std::vector<std::string>{"Arzt", "Miete", "Strom"}));
            // Dismissing the list with OK is what carries the rows into the menu; the cancel test
            // below checks the other way out.
            dynamic_cast<TDialogView*>(dialog->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("OK  "));
        });
        // Item 4 is the editor's item after two labels and the separator. The call returns when
        // both dialogs are closed.
        ui::SynthesizeMenuChoice(popup->fControl, 4);
    }
    EXPECT_TRUE(deleteDimmedForMarked);
    // Three labels, the separator and the editor's item.
    ASSERT_EQ(ui::CountMenuItems(menu), 5);
    EXPECT_EQ(ui::GetMenuItemText(menu, 1), "Arzt");
    EXPECT_EQ(ui::GetMenuItemText(menu, 2), "Miete");
    EXPECT_EQ(ui::GetMenuItemText(menu, 3), "Strom");
    EXPECT_EQ(ui::GetMenuItemText(menu, 5), "Bearbeiten …");
    // Choosing the new label fills the field before the popup, and the
    // field shows it: read back from the window by tesseract.
    ui::SynthesizeMenuChoice(popup->fControl, 1);
    app_->PerformQueuedCommands();
    EXPECT_EQ(FieldText(), "Arzt");
    // Editing ends (as when the person moves on) and the field shows it.
    auto* field = Find<TEditText>("FELD");
    field->EditorToText();
    field->Invalidate();
    // The field was only marked for redrawing; a few rounds of the event loop let the drawing
    // happen before the window is grabbed.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    std::unique_ptr<cg::Bitmap> grab = ui::GrabWindow(window_->fWindow, ToolkitOnRealScreen());
    ASSERT_TRUE(grab);
    // The grab may have more pixels than the window has units, so it is scaled to the window's
    // size first. The field's location and size then serve as pixel positions, and 4 units off
    // each side leave out the frame.
    const QImage image = static_cast<const QImage*>(grab->NativeImage())
                             ->scaled(int(window_->fSize.h), int(window_->fSize.v), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation)
                             .copy(field->fLocation.h + 4, field->fLocation.v + 4, field->fSize.h - 8,
                                   field->fSize.v - 8);
    // Tesseract reads a line best with room around it and no frame.
    QImage padded(image.width() + 40, image.height() + 40, QImage::Format_ARGB32);
    // The colour is taken near the right edge at half height, beyond the short text, so the added
    // margin matches the field's background.
    padded.fill(image.pixelColor(image.width() - 2, image.height() / 2));
    {
        QPainter painter(&padded);
        painter.drawImage(20, 20, image);
    }
    const std::string path =
        SaveArtefact(padded, std::string(ToolkitOnRealScreen() ? "x11-" : "offscreen-") + "label-field.png");
    const std::optional<std::string> read = ReadByOcr(path);
    // Without the reader the test is skipped, not failed; the checks on menu and text above have
    // run by then.
    if (!read)
        GTEST_SKIP() << "tesseract with German data is not installed; the grab is " << path;
    // The word is searched for, not compared, since the reader may add line ends or stray marks.
    EXPECT_NE(read->find("Arzt"), std::string::npos) << *read;
}

TEST_F(UserLabels, CancellingTheListDialogLeavesTheMenuAsItWas) {
    ASSERT_NE(OpenWindow(5780), nullptr);
    window_->Open();
    auto* popup = Find<TUserLabelPopup>("STUF");
    ui::MenuRef menu = GiveMenu(popup, {"Miete"});
    {
        InLoop cancel([] {
            TWindow* dialog = FrontFrameworkWindow();
            ASSERT_NE(dialog, nullptr);
            dynamic_cast<TDialogView*>(dialog->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("CNCL"));
        });
        // With one label the separator is item 2 and the editor's item 3.
        ui::SynthesizeMenuChoice(popup->fControl, 3);
    }
    ASSERT_EQ(ui::CountMenuItems(menu), 3);
    EXPECT_EQ(ui::GetMenuItemText(menu, 1), "Miete");
    // Choosing the editor's item is not a choice of a label, so nothing may reach the field.
    EXPECT_EQ(FieldText(), "");
}

} // namespace

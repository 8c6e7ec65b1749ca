// The purpose field of an order on Qt offscreen: the placeholder commands
// insert the texts of the entry's date, the stored table goes in and comes
// out again, a new date re-expands the placeholders and the field draws
// them untruncated; the others dialog driven with clicks and menu choices;
// the placeholder menu's marks and its limit of six; the purpose-code
// popup with its other-code dialog.
#include <QApplication>
#include <QImage>

#include <optional>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../../toolkit/TwoListDialogTestSupport.h"
#include "UFuTextPopup.h"
#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UPurposeCodePopup.h"
#include "UUserLabelPopup.h"
#include "UVerwendungsTextPopup.h"
#include "UZweckEditText.h"
#include "ui/Controls.h"
#include "ui/Menus.h"

// Qt's font set-up keeps fontconfig's caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its fixed name. Each line names a library, and a leak
    // whose call stack passes through it is not reported. This holds for the whole test program,
    // not just for the tests in here.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace zweckfeldtest {

constexpr int16_t kOrderView = 30210;
// The reference date behind the expected texts: the date is "05.03.2024", the month "März", the
// next month "April", and month with year "3.24".
constexpr DMYLong kMarch5 = MakeDMYLong(2024, 3, 5);

// The application's own resources as the application file, from which
// the popups, the placeholder button and the dialogs take their menus.
// Without an application file before, the application's own is put back:
// the database tests after these look their schema up through it.
struct AppResources {
    int16_t saved = UseApplicationResources();
    ~AppResources() { RestoreApplicationResources(saved > 0 ? saved : res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE)); }
};

// Stands in for the entry as the source of the date, so that the expected texts do not depend on
// the day the tests run.
struct FixedDate : ZweckDatumQuelle {
    DMYLong date = kMarch5;
    DMYLong ZweckReferenzDatum() override { return date; }
};

// Opens the order window and drives its purpose field. Most tests put the caret somewhere with
// EditAt, run a placeholder command with Perform, and read the result with Text and Table, both of
// which ask the field itself. `date_` is the date the placeholders expand to.
class PurposeField : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        // These run once, before the first window is opened, because the window's views and popups
        // belong to the units set up here.
        ASSERT_TRUE(InitUNumbers());
        InitUFuDialog();
        InitUMapPopup();
        InitUUserLabelPopup();
        InitUZweckEditText();
        InitUPurposeCodePopup();
        InitUFuTextPopup();
        InitUVerwendungsTextPopup();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // Has to come before OpenWindow, which takes the window from these resources. The optional
        // allows the file to be put back at a chosen moment in TearDown.
        resources_.emplace();
        ASSERT_NE(OpenWindow(kOrderView), nullptr);
        window_->Open();
        field_ = Find<TZweckEditText>("VZCK");
        ASSERT_NE(field_, nullptr);
        // The field only points to the date. That works because `date_` is a member of the fixture
        // and is still there when the window is taken down.
        field_->fDatumQuelle = &date_;
    }
    void TearDown() override {
        // The window goes first, while the resources it was made from are still open. Only then is
        // the former application file put back.
        ToolkitViewTest::TearDown();
        resources_.reset();
        DisposeVerwendungsTextMenu();
    }
    template <class View>
    View* Find(const char (&id)[5]) {
        // Null when the window has no such view or when it is of another class, so callers check
        // the result. The array type admits only four-character IDs plus the closing zero.
        return dynamic_cast<View*>(window_->FindSubView(ui::FourCC(id)));
    }
    // The field edited with the caret at `at`.
    TFuDialogTEView* EditAt(int32_t at) {
        // The field is made the target only if it is not so already. Offsets are bytes of the Mac
        // Roman text, one for each character.
        EXPECT_TRUE(field_->IsTarget() || field_->BecomeTarget());
        auto* editor = dynamic_cast<TFuDialogTEView*>(field_->fFieldEditor);
        EXPECT_NE(editor, nullptr);
        // EXPECT_NE does not stop the function, so the pointer is checked once more before use.
        if (editor)
            editor->SetSelection(at, at);
        return editor;
    }
    // Takes the way of a menu choice: the field makes the command and the application performs it.
    // A failure raised on the way is not caught here, which the tests of the others dialog rely
    // on.
    void Perform(int16_t command) {
        TCommand* c = field_->DoMenuCommand(command);
        ASSERT_NE(c, nullptr) << command;
        app_->PerformCommand(c);
    }
    std::string Text() {
        std::string text;
        TPlatzhalterListe table;
        field_->GetTextAndPlaceholders(table, text);
        return text;
    }
    TPlatzhalterListe Table() {
        std::string text;
        TPlatzhalterListe table;
        field_->GetTextAndPlaceholders(table, text);
        return table;
    }
    // The field at rest, drawn by itself rather than by an editor.
    void LeaveField() { ASSERT_TRUE(Find<TEditText>("VTXT")->BecomeTarget()); }

    std::optional<AppResources> resources_;
    FixedDate date_;
    TZweckEditText* field_ = nullptr;
};

// Compares the entries in use, in their order. What lies beyond `Anzahl` does not count, and
// tables with the same entries in another order are different.
bool SameTable(const TPlatzhalterListe& a, const TPlatzhalterListe& b) {
    if (a.Anzahl != b.Anzahl)
        return false;
    for (int16_t i = 0; i < a.Anzahl; ++i) {
        const TPlatzhalter &x = a.Eintraege[size_t(i)], &y = b.Eintraege[size_t(i)];
        if (x.Position != y.Position || x.Laenge != y.Laenge || x.Code != y.Code || x.Flags != y.Flags)
            return false;
    }
    return true;
}

TEST_F(PurposeField, CommandsInsertTheEntryDatesTextsAndTheTableRoundTrips) {
    field_->SetText("Miete  bis ", false);
    // The caret stands between the two spaces of an 11-character text. "April" makes it 16 long,
    // so the date goes in at 16, the end. "3.24" at 0 then moves both by four: April from 6 to 10
    // and the date from 16 to 20, the positions expected below.
    EditAt(6);
    Perform(kNextMonthCommand);
    EXPECT_EQ(Text(), "Miete April bis ");
    EditAt(16);
    Perform(kDateCommand);
    EXPECT_EQ(Text(), "Miete April bis 05.03.2024");
    EditAt(0);
    Perform(kMonthYearCommand);
    EXPECT_EQ(Text(), "3.24Miete April bis 05.03.2024");

    LeaveField();
    std::string text;
    TPlatzhalterListe table;
    field_->GetTextAndPlaceholders(table, text);
    ASSERT_EQ(table.Anzahl, 3);
    // The placeholders were inserted in the order April, date, month with year, so the table is
    // sorted by position before it is compared.
    SortPlaceholderTable(table);
    const TPlatzhalter expected[3] = {{0, 4, kMonthYearCommand, MakeDescriptor(0x30, 0, 0, 0)},
                                      {10, 5, kNextMonthCommand, MakeDescriptor(0x23, 0, 1, 0)},
                                      {20, 10, kDateCommand, MakeDescriptor(0x7D, 0, 0, 0)}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table.Eintraege[size_t(i)].Position, expected[i].Position) << i;
        EXPECT_EQ(table.Eintraege[size_t(i)].Laenge, expected[i].Laenge) << i;
        EXPECT_EQ(table.Eintraege[size_t(i)].Code, expected[i].Code) << i;
        EXPECT_EQ(table.Eintraege[size_t(i)].Flags, expected[i].Flags) << i;
    }

    // Through the stored record of a repeating entry (which keeps its
    // placeholders) and back into the field: equal.
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 2);
    ASSERT_NE(entry, nullptr);
    entry->fWiederholung = true;
    entry->fVerwendungszweck = text;
    entry->fVerwendungszweckPlatzhalter = table;
    entry->fAenderungBeibehalten = true;
    std::vector<uint8_t> image(kKontoeintragRecordLength);
    entry->WriteRecord(image.data());
    // Text and table are emptied, so what is there after ReadRecord can only have come from the
    // record.
    entry->fVerwendungszweck.clear();
    entry->fVerwendungszweckPlatzhalter = TPlatzhalterListe{};
    entry->ReadRecord(image.data());
    // The field is emptied for the same reason. Otherwise the comparison at the end would pass on
    // what the commands had left in it.
    field_->SetTextAndPlaceholders(TPlatzhalterListe{}, "", false);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Table().Anzahl, 0);
    field_->SetTextAndPlaceholders(entry->fVerwendungszweckPlatzhalter, entry->fVerwendungszweck, true);
    // The field has taken over its contents by now, and the comparisons below use the local text
    // and table, so the entry can go.
    ReleaseEntity(entry);
    EXPECT_EQ(Text(), text);
    EXPECT_TRUE(SameTable(Table(), table));
}

// "Mai" at 23 grows to "September", from 3 characters to 9. The date behind it moves by those six,
// from 31 to 37, and keeps its length of 10.
TEST_F(PurposeField, ANewDateReExpandsThePlaceholdersAndTheFieldDrawsThemUntruncated) {
    const std::string text = "Mitgliedsbeitrag Monat Mai bis 31.05.2024";
    TPlatzhalterListe table{};
    table.Anzahl = 2;
    table.Eintraege[0] = {23, 3, kMonthCommand, MakeDescriptor(0x23, 0, 0, 0)};
    table.Eintraege[1] = {31, 10, kDateCommand, MakeDescriptor(0x7D, 0, 0, 0)};
    field_->SetTextAndPlaceholders(table, text, false);
    field_->SetExpandedText(text, MakeDMYLong(2024, 9, 1), true);
    EXPECT_EQ(Text(), "Mitgliedsbeitrag Monat September bis 01.09.2024");
    TPlatzhalterListe moved = Table();
    ASSERT_EQ(moved.Anzahl, 2);
    EXPECT_EQ(moved.Eintraege[0].Laenge, 9);
    EXPECT_EQ(moved.Eintraege[1].Position, 37);

    // Grown beyond the field's 54 characters: cut, the last item shortened.
    const std::string longer = std::string(48, 'x') + "Mai";
    table.Anzahl = 1;
    table.Eintraege[0] = {48, 3, kMonthCommand, MakeDescriptor(0x23, 0, 0, 0)};
    field_->SetTextAndPlaceholders(table, longer, false);
    // 48 + 9 = 57 characters are three more than fit, so "September" loses its last three. The
    // placeholder's length has to shrink with it, to 6, or it would reach past the end of the
    // text.
    field_->SetExpandedText(longer, MakeDMYLong(2024, 9, 1), true);
    EXPECT_EQ(Text(), std::string(48, 'x') + "Septem");
    EXPECT_EQ(Table().Eintraege[0].Laenge, 6);

    // A text wider than the field: drawn as it stands, where the inherited
    // drawing would end it in an ellipsis.
    table.Anzahl = 1;
    table.Eintraege[0] = {26, 10, kDateCommand, MakeDescriptor(0x7D, 0, 0, 0)};
    const std::string wide = "Rechnung 4711 vom Kunden: 01.01.2024";
    field_->SetTextAndPlaceholders(table, wide, false);
    field_->SetExpandedText(wide, kMarch5, true);
    // While the field is being edited the editor draws the text. The field has to be left for its
    // own drawing to be seen.
    LeaveField();
    EXPECT_TRUE(field_->fNoTruncation);
    const QImage untruncated = GrabbedViewPart(GrabToolkitWindow(window_), field_);
    SaveToolkitArtefact(untruncated, "purpose-field-untruncated.png");
    // The same text in the same field is drawn once more with only this flag changed, so any
    // difference comes from the truncation. It also proves that the text is too wide, since a text
    // that fits would look the same both times.
    field_->fNoTruncation = false;
    // Setting the member alone asks for no redrawing.
    field_->Invalidate();
    const QImage truncated = GrabbedViewPart(GrabToolkitWindow(window_), field_);
    SaveToolkitArtefact(truncated, "purpose-field-truncated.png");
    EXPECT_NE(untruncated, truncated) << "the inherited drawing ends the text differently";
}

// ---- the others dialog

TFuOthersDialogView* PosedDialog() {
    // The dialog is looked for in the frontmost window. Null means that another window is in front
    // or that it holds no such dialog, and callers stop on that.
    TWindow* front = FindFrameworkWindow(ui::FrontWindow());
    return front ? dynamic_cast<TFuOthersDialogView*>(front->FindSubView(ui::FourCC("DLOG"))) : nullptr;
}

// Check boxes and radio buttons are asked in different ways. A missing view or one of another
// class is reported as a failure, so the false returned then is not taken for a button that is
// off.
bool IsOn(TView* dialog, const char (&id)[5]) {
    TView* view = dialog->FindSubView(ui::FourCC(id));
    if (auto* box = dynamic_cast<TCheckBox*>(view))
        return box->IsChecked();
    if (auto* radio = dynamic_cast<TRadio*>(view))
        return radio->IsOn();
    ADD_FAILURE() << id << " is no check box or radio button";
    return false;
}

// The dialog's sample text: the parts chosen so far, written out for the reference date.
std::string Example(TView* dialog) {
    std::string text;
    dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("EXMP")))->GetText(text);
    return text;
}

TEST_F(PurposeField, TheOthersDialogBuildsAPlaceholderFromClicksAndTheFormChoice) {
    field_->SetText("Zeitraum ", false);
    EditAt(9);
    // An ASSERT inside the lambda leaves only the lambda. This flag is set just before OK is
    // clicked and so tells whether all the checks were reached.
    bool checked = false;
    // Set up before the command runs, because Perform does not return until the dialog has been
    // closed.
    ActWhenPosed hand([&] {
        TFuOthersDialogView* dialog = PosedDialog();
        ASSERT_NE(dialog, nullptr);
        // A new placeholder: no part yet, so OK is off; the parts' details
        // wait for their part.
        EXPECT_FALSE(IsOn(dialog, "CTAG"));
        EXPECT_TRUE(IsItemDimmed(dialog, "OK  "));
        EXPECT_TRUE(IsItemDimmed(dialog, "NULL"));
        EXPECT_TRUE(IsOn(dialog, "SHT1"));
        EXPECT_TRUE(IsItemDimmed(dialog, "LONG"));
        EXPECT_TRUE(IsItemDimmed(dialog, "CENT"));

        ClickView(dialog->FindSubView(ui::FourCC("CTAG")));
        EXPECT_TRUE(IsOn(dialog, "CTAG"));
        EXPECT_FALSE(IsItemDimmed(dialog, "OK  "));
        EXPECT_FALSE(IsItemDimmed(dialog, "NULL"));
        // One digit, because the two-digit option "NULL" has only just become available and is
        // still off.
        EXPECT_EQ(Example(dialog), "5");

        // Format choice 3 (day/month/year with "/") switches the day off.
        ui::SynthesizeMenuChoice(dialog->FindSubView(ui::FourCC("FORM"))->fHIView, 3);
        // The choice takes effect through Qt's events, so they are handled before the dialog is
        // looked at.
        QApplication::processEvents();
        EXPECT_FALSE(IsOn(dialog, "CTAG"));
        EXPECT_TRUE(IsItemDimmed(dialog, "CTAG"));
        EXPECT_TRUE(IsItemDimmed(dialog, "OK  ")) << "no part is on";
        EXPECT_TRUE(IsOn(dialog, "SHT2"));
        // Another numeric form lets the day on again; back to 3.
        ui::SynthesizeMenuChoice(dialog->FindSubView(ui::FourCC("FORM"))->fHIView, 2);
        QApplication::processEvents();
        EXPECT_FALSE(IsItemDimmed(dialog, "CTAG"));
        EXPECT_TRUE(IsItemDimmed(dialog, "LONG"));
        ui::SynthesizeMenuChoice(dialog->FindSubView(ui::FourCC("FORM"))->fHIView, 3);
        QApplication::processEvents();

        // Month and year give "03/24", and the century option turns that into "03/2024". The day
        // stays off, as form 3 requires.
        ClickView(dialog->FindSubView(ui::FourCC("CMON")));
        ClickView(dialog->FindSubView(ui::FourCC("CYER")));
        EXPECT_FALSE(IsItemDimmed(dialog, "OK  "));
        EXPECT_FALSE(IsItemDimmed(dialog, "CENT"));
        EXPECT_EQ(Example(dialog), "03/24");
        ClickView(dialog->FindSubView(ui::FourCC("CENT")));
        EXPECT_EQ(Example(dialog), "03/2024");
        const QImage grab = GrabToolkitWindow(FindFrameworkWindow(ui::FrontWindow()));
        EXPECT_FALSE(grab.isNull());
        SaveToolkitArtefact(grab, "placeholder-dialog.png");
        checked = true;
        // The last step, since OK closes the dialog and `dialog` must not be used after it.
        ClickView(dialog->FindSubView(ui::FourCC("OK  ")));
    });
    const int32_t error = FailureRaisedBy([&] { Perform(kOthersCommand); });
    EXPECT_TRUE(hand.Acted());
    EXPECT_TRUE(checked);
    EXPECT_EQ(error, 0);
    // "Zeitraum " is nine characters long, so the placeholder starts at 9, where the caret was. It
    // is stored under the others command together with the descriptor the clicks built up.
    EXPECT_EQ(Text(), "Zeitraum 03/2024");
    const TPlatzhalterListe table = Table();
    ASSERT_EQ(table.Anzahl, 1);
    EXPECT_EQ(table.Eintraege[0].Position, 9);
    EXPECT_EQ(table.Eintraege[0].Code, kOthersCommand);
    EXPECT_EQ(table.Eintraege[0].Flags, MakeDescriptor(0xB6, 0, 0, 0));
}

// In both cases the command is given up by a failure with error 0, which shows no message. The
// text and its one placeholder have to stay as they were, and the second run needs the selection
// the first one left in place.
TEST_F(PurposeField, TheOthersDialogInsertsNothingWhenCancelledOrLeftUnchanged) {
    field_->SetText("Beitrag ", false);
    EditAt(8);
    Perform(kDateCommand);
    const std::string before = Text();
    TFuDialogTEView* editor = EditAt(8);
    ASSERT_NE(editor, nullptr);
    // The date was inserted at 8 and is ten characters long, so 8 to 18 covers exactly that
    // placeholder, and the dialog starts from its settings.
    editor->SetSelection(8, 18); // the date placeholder

    struct Run {
        uint32_t button;
        bool changeFirst;
    };
    // The first run changes a part and then cancels, so a change has to be thrown away. The second
    // confirms without touching anything, which must not replace the placeholder by an equal one.
    for (const Run& run : {Run{ui::FourCC("CNCL"), true}, Run{ui::FourCC("OK  "), false}}) {
        SCOPED_TRACE(run.changeFirst ? "cancelled" : "unchanged");
        bool sawDescriptor = false;
        ActWhenPosed hand([&] {
            TFuOthersDialogView* dialog = PosedDialog();
            ASSERT_NE(dialog, nullptr);
            // Set up from the selected placeholder: day, month, year,
            // two-digit day, four-digit year, month style "MM".
            sawDescriptor = IsOn(dialog, "CTAG") && IsOn(dialog, "CMON") && IsOn(dialog, "CYER") &&
                            IsOn(dialog, "NULL") && IsOn(dialog, "CENT") && IsOn(dialog, "SHT2");
            EXPECT_EQ(dialog->ReadPlaceholderDialog(), MakeDescriptor(0x7D, 0, 0, 0));
            EXPECT_EQ(Example(dialog), "05.03.2024");
            if (run.changeFirst)
                ClickView(dialog->FindSubView(ui::FourCC("CYER")));
            ClickView(dialog->FindSubView(run.button));
        });
        TMAException failure{};
        try {
            Perform(kOthersCommand);
            // Reached only if the command comes back normally, which is wrong in both runs.
            ADD_FAILURE() << "the run was not abandoned";
        } catch (...) {
            failure = CaughtFailure(std::current_exception());
        }
        EXPECT_TRUE(hand.Acted());
        EXPECT_TRUE(sawDescriptor);
        EXPECT_EQ(failure.error, 0) << "silent";
        EXPECT_EQ(failure.message, 130 << 16);
        EXPECT_EQ(Text(), before);
        EXPECT_EQ(Table().Anzahl, 1);
    }
}

// ---- the placeholder menu

TEST_F(PurposeField, ThePlaceholderMenuMarksTheSelectionAndKeepsToSixPlaceholders) {
    auto* button = Find<TFuTextPopup>("VZBT");
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->GetTargetField(), field_);
    ui::MenuRef menu = button->GetMenuHandle();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(ui::CountMenuItems(menu), 6);

    field_->SetText("", false);
    EditAt(0);
    Perform(kMonthCommand);         // "März" at 0
    // "März" takes four bytes in Mac Roman, so the date follows directly at 4 and ends at 14. The
    // selections below use these limits.
    EditAt(4);
    Perform(kDateCommand);          // "05.03.2024" at 4
    TFuDialogTEView* editor = EditAt(0);
    ASSERT_NE(editor, nullptr);

    // Both selected: each marked with "-", none checked.
    editor->SetSelection(0, 14);
    // Item 0 chooses nothing, but the menu's marks and enabled items are brought up to date for
    // the present selection.
    ui::SynthesizeMenuChoice(button->fHIView, 0);
    QApplication::processEvents();
    // Item 1 is the date and item 2 the month. Item 3, the next month, has no placeholder in the
    // selection and gets no mark.
    EXPECT_EQ(ui::GetItemMark(menu, 1), '-');
    EXPECT_EQ(ui::GetItemMark(menu, 2), '-');
    EXPECT_FALSE(ui::IsMenuItemChecked(menu, 1));
    EXPECT_EQ(ui::GetItemMark(menu, 3), 0);
    // One selected: its item checked instead.
    editor->SetSelection(4, 14);
    ui::SynthesizeMenuChoice(button->fHIView, 0);
    QApplication::processEvents();
    EXPECT_TRUE(ui::IsMenuItemChecked(menu, 1));
    // The "-" from before has to be taken away again, as the month is no longer selected.
    EXPECT_EQ(ui::GetItemMark(menu, 2), 0);

    // Choosing an item inserts its placeholder at the caret.
    editor->SetSelection(14, 14);
    // Item 3 is the next month. The selection is only a caret behind the date, so "April" is added
    // there and nothing is replaced.
    ui::SynthesizeMenuChoice(button->fHIView, 3);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(Text(), "M\x8A" "rz05.03.2024April") << "texts are Mac Roman";

    // Six placeholders and none selected: the commands are off.
    for (int16_t command : {kMonthCommand, kMonthCommand, kMonthCommand}) {
        // The end is worked out anew each time, because every month added makes the text longer.
        // Three placeholders were there already, and these three bring the number to the limit of
        // six.
        const int32_t end = static_cast<int32_t>(Text().size());
        EditAt(end);
        Perform(command);
    }
    ASSERT_EQ(field_->fFuList->Count(), 6);
    // With just a caret a command would add a seventh placeholder, so all six items have to be
    // off.
    editor = EditAt(static_cast<int32_t>(Text().size()));
    ui::SynthesizeMenuChoice(button->fHIView, 0);
    QApplication::processEvents();
    for (int16_t item = 1; item <= 6; ++item)
        EXPECT_FALSE(ui::IsMenuItemEnabled(menu, item)) << item;
    // One of them selected: it would be replaced, so they are on again.
    editor->SetSelection(0, 4);
    ui::SynthesizeMenuChoice(button->fHIView, 0);
    QApplication::processEvents();
    for (int16_t item = 1; item <= 6; ++item)
        EXPECT_TRUE(ui::IsMenuItemEnabled(menu, item)) << item;
}

// ---- the purpose-code popup

TEST_F(PurposeField, PurposeCodesComeFromTheLastBracketsAndUnknownOnesGoToTheLastItem) {
    struct Case {
        const char* text;
        const char* code;
    };
    // With two pairs of brackets the last one counts, so "(Vertrag) (INSU)" gives INSU. The
    // closing bracket may be missing, as in "(RENT", and a text without brackets gives the empty
    // code.
    for (const Case& c : {Case{"Lohn, Gehalt (SALA)", "SALA"}, Case{"Versicherung (Vertrag) (INSU)", "INSU"},
                          Case{"Ohne Klammern", ""}, Case{"Offen (RENT", "RENT"}}) {
        std::string expected;
        PurposeCodeToText(PurposeCodeInItemText(c.text), expected);
        EXPECT_EQ(expected, c.code) << c.text;
    }
    auto* popup = Find<TPurposeCodePopup>("PURC");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetSelectedCode(), 0);
    // INSU has an item of its own, the fourth. CHAR has none, so item 6 takes it up and shows it
    // in its text. Code 0 leads back to item 1.
    popup->SelectCode(TextToPurposeCode("INSU"), false);
    EXPECT_EQ(popup->GetCurrentItem(), 4);
    EXPECT_EQ(popup->GetSelectedCode(), TextToPurposeCode("INSU"));
    popup->SelectCode(TextToPurposeCode("CHAR"), false);
    EXPECT_EQ(popup->GetCurrentItem(), 6);
    std::string last;
    popup->GetItemText(6, last);
    EXPECT_NE(last.find("CHAR"), std::string::npos) << last;
    // The code has to come back unchanged even though it is not one of the menu's fixed ones.
    EXPECT_EQ(popup->GetSelectedCode(), TextToPurposeCode("CHAR"));
    popup->SelectCode(0, false);
    EXPECT_EQ(popup->GetCurrentItem(), 1);
}

// Each run chooses item 6, which opens the dialog, and types into it. An empty answer and a
// cancelled one both go back to item 3 with RENT; "gdds" is accepted, turned into capitals and
// shown by item 6.
TEST_F(PurposeField, TheOtherCodeDialogSelectsATypedCodeAndAnEmptyAnswerKeepsThePreviousItem) {
    auto* popup = Find<TPurposeCodePopup>("PURC");
    ASSERT_NE(popup, nullptr);
    popup->SelectCode(TextToPurposeCode("RENT"), false);
    struct Run {
        const char* typed;
        uint32_t button;
        int16_t item;
        const char* code;
    };
    // The order matters. The first two runs leave RENT selected, which the check of the preset
    // text needs in the run after them. The run that changes the code therefore has to be the
    // last.
    for (const Run& run : {Run{"", ui::FourCC("OK  "), 3, "RENT"}, Run{"GDDS", ui::FourCC("CNCL"), 3, "RENT"},
                           Run{"gdds", ui::FourCC("OK  "), 6, "GDDS"}}) {
        SCOPED_TRACE(std::string("typed '") + run.typed + "'");
        bool preset = false;
        ActWhenPosed hand([&] {
            TWindow* front = FindFrameworkWindow(ui::FrontWindow());
            ASSERT_NE(front, nullptr);
            auto* field = dynamic_cast<TEditText*>(front->FindSubView(ui::FourCC("PURP")));
            ASSERT_NE(field, nullptr);
            std::string shown;
            field->GetText(shown);
            // Read before the new text is typed: the dialog must offer the code that was selected,
            // although item 6 has been chosen in the meantime.
            preset = shown == "RENT";
            field->SetText(run.typed, true);
            ClickView(front->FindSubView(run.button));
        });
        ui::SynthesizeMenuChoice(popup->fHIView, 6);
        // The dialog opens while events are being handled. A few rounds are allowed for that, and
        // the loop ends as soon as the steps have run, so a dialog that never comes fails the
        // check below instead of hanging the test.
        for (int i = 0; i < 5 && !hand.Acted(); ++i)
            QApplication::processEvents();
        EXPECT_TRUE(hand.Acted());
        EXPECT_TRUE(preset) << "the dialog starts from the code shown";
        EXPECT_EQ(popup->GetCurrentItem(), run.item);
        std::string code;
        PurposeCodeToText(popup->GetSelectedCode(), code);
        EXPECT_EQ(code, run.code);
    }
}

} // namespace zweckfeldtest

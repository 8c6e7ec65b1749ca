// Text views: the filter's rules as a table; then a view in an offscreen
// window fed real key events: tab becomes a space, a refused return beeps,
// typing makes one undoable command until an arrow key, a text longer than
// the maximum is cut or fails, and copy stays disabled in password mode.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UCommand.h"
#include "UMenus.h"
#include "UPrintHandler.h"
#include "UTEView.h"
#include "resources/MemoryManager.h"
#include "ui/TextView.h"

namespace UTEView_test {

namespace {

// Allowed controls are a bit mask indexed by character code: clearing bit 13, the carriage return,
// refuses returns and leaves the other default bits as they are.
constexpr uint32_t kWithoutReturn = kDefaultAllowedControls & ~(1u << 13);

// One row of the table: the text offered, the state of the field it goes into, and what the filter
// must answer.
struct FilterCase {
    const char* name;
    std::u16string text;
    bool pasting;
    uint32_t allowed;
    // The room is maximum minus count plus selection, since a selection is about to be replaced.
    // With 10, 6 and 0 four of ten characters fit; with 10, 6 and 6 the whole ten do.
    int32_t maximum, count, selection;
    bool accepted;
    const char* inserted; // nullptr: the text itself
    // As the rows have it, 0 is no alert, 150 a refusal for lack of room, 151 a text cut to fit
    // and 152 a character the filter won't take.
    int16_t alert;
    bool beep;
};

class TextFilter : public testing::TestWithParam<FilterCase> {};

// The replacement is compared just for accepted texts, because a refused one inserts nothing. The
// changed flag has to agree with it: it is set exactly when the row names bytes that differ from
// the input.
TEST_P(TextFilter, FollowsTheRules) {
    const FilterCase& c = GetParam();
    const TextFilterResult r = FilterTextBytes(c.text, c.pasting, c.allowed, c.maximum, c.count, c.selection);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_EQ(r.alert, c.alert);
    EXPECT_EQ(r.beep, c.beep);
    if (c.accepted) {
        EXPECT_EQ(r.changed, c.inserted != nullptr);
        if (c.inserted) {
            EXPECT_EQ(r.replacement, c.inserted);
        }
    }
}

// Several rows come in pairs that differ in one input. A return the mask lacks is refused with a
// beep when it is typed alone, but becomes a space inside a pasted text; an unconvertible
// character is refused when typed and turns into a question mark when pasted.
const FilterCase kFilterCases[] = {
    {"TabBecomesSpace", u"a\tb", true, kDefaultAllowedControls, 1000, 0, 0, true, "a b", 0, false},
    {"AllowedTabStays", u"a\tb", true, kDefaultAllowedControls | (1u << 9), 1000, 0, 0, true, nullptr, 0, false},
    {"LoneReturnRefusedWithBeep", u"\r", false, kWithoutReturn, 1000, 0, 0, false, nullptr, 0, true},
    {"ReturnInsideBecomesSpace", u"a\rb", true, kWithoutReturn, 1000, 0, 0, true, "a b", 0, false},
    {"LineFeedBecomesReturn", u"a\nb", true, kDefaultAllowedControls, 1000, 0, 0, true, "a\rb", 0, false},
    {"TrailingSpaceAndLineFeedDropped", u"ab \n", true, kDefaultAllowedControls, 1000, 0, 0, true, "ab", 0, false},
    {"TenIntoRoomFourTruncated", u"0123456789", true, kDefaultAllowedControls, 10, 6, 0, true, "0123", 151, false},
    {"SelectionGivesRoom", u"0123456789", true, kDefaultAllowedControls, 10, 6, 6, true, nullptr, 0, false},
    {"NoRoomRefused", u"0123456789", true, kDefaultAllowedControls, 10, 10, 0, false, nullptr, 150, false},
    {"OtherControlRefused", u"a\x01", false, kDefaultAllowedControls, 1000, 0, 0, false, nullptr, 152, false},
    {"UnconvertibleTypedRefused", u"\u4e00", false, kDefaultAllowedControls, 1000, 0, 0, false, nullptr, 152, false},
    {"UnconvertiblePastedAsQuestionMark", u"a\u4e00", true, kDefaultAllowedControls, 1000, 0, 0, true, "a?", 0,
     false},
    {"UmlautConverts", u"\u00e4", false, kDefaultAllowedControls, 1000, 0, 0, true, nullptr, 0, false},
};

// The row's name becomes part of the test's name, so names must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TextFilter, testing::ValuesIn(kFilterCases),
                         [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- on screen

std::vector<int32_t> gAlerts;
// The counter, like the alert list and the focused view, lives outside the fixture because the
// lambdas and the application class that use them hold no pointer to it.
int gBeeps = 0;
ui::HIViewRef gFocusedTextView = nullptr;

// Stands in for the application so that an alert is noted in gAlerts instead of being posted;
// tests can then compare number and order of the alerts.
class TRecordingApplication : public TApplication {
    MA_DECLARE_CLASS(TRecordingApplication)
public:
    void PostDeferredEvent(int32_t alertId) override { gAlerts.push_back(alertId); }
};
MA_DEFINE_CLASS(TRecordingApplication, TApplication)

class TextViewOnScreen : public testing::Test {
protected:
    // Classes must be registered before SetUp creates objects from them. TextViewEditMenu inherits
    // this function, so a run of both suites makes these calls twice in one process.
    static void SetUpTestSuite() {
        StartWidgetsOffscreen();
        RegisterFrameworkClasses();
        InitUTEView();
    }
    void SetUp() override {
        // The records outlive a test, so they are emptied here; otherwise one test's alerts and
        // beeps would count in the next.
        gAlerts.clear();
        gBeeps = 0;
        app_ = static_cast<TRecordingApplication*>(NewObjectOfClass(&TRecordingApplication::ClassRef()));
        StartTestApplication(app_);
        SetApplicationBeep([](int16_t) { ++gBeeps; });
        // The system commands go to the focused text view, as the view
        // layer sends them.
        SetHICommandSender([](const ui::HICommand& command) {
            // The global is read when a command arrives, not when the sender is installed, so the
            // sender can be set before the view exists.
            return ui::TextViewProcessCommand(gFocusedTextView, command.commandID);
        });
        ASSERT_EQ(ui::CreateNewWindow(6, ui::kWindowCompositingAttribute, cg::Rect{{60, 60}, {300, 200}}, window_),
                  ui::noErr);
        TextStyle style;
        RGBColor black;
        SetRGB(black, 0, 0, 0);
        SetTextStyle(style, 0, 0, 12, black);
        const int16_t margins[4] = {2, 2, 2, 2};
        view_ = static_cast<TTEView*>(NewObjectOfClass(&TTEView::ClassRef()));
        // Points give the vertical part first: the view is 100 high and 200 wide. With margins of
        // 2 this yields the extent 2, 2, 98, 198 that the printing test expects.
        view_->InitTEView(nullptr, VPoint{}, VPoint{100, 200}, kSizeFixed, kSizeFixed, style, 0, true, true,
                          margins);
        // The native view exists from here on; adding it to the window, focusing it and sending it
        // keys all need fHIView.
        view_->AttachHIView();
        ASSERT_NE(view_->fHIView, nullptr);
        ui::HIViewAddSubview(ui::GetContentView(window_), view_->fHIView);
        ui::ShowWindow(window_);
        ui::SetKeyboardFocus(window_, view_->fHIView, 1);
        gFocusedTextView = view_->fHIView;
    }
    // The global and both hooks are cleared before anything is freed, so that no late command or
    // beep reaches a dead view. The view goes before the window that shows it, and the application
    // goes last.
    void TearDown() override {
        gFocusedTextView = nullptr;
        SetHICommandSender(nullptr);
        SetApplicationBeep(nullptr);
        view_->Free();
        ui::DisposeWindow(window_);
        app_->Free();
    }
    // The press is sent straight to the editor widget and handled before sendEvent returns, so a
    // test may look at the text on the next line.
    void Key(int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(view_->fHIView));
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(editor, &press);
    }
    // Besides tab and return this handles lower-case letters: the key code is counted from 'a', so
    // 'c' gives Key_A + 2, which is Key_C.
    void Type(const std::string& keys) {
        for (char c : keys)
            Key(c == '\t' ? Qt::Key_Tab : (c == '\r' ? Qt::Key_Return : Qt::Key_A + (c - 'a')), QString(QChar(c)));
    }
    std::u16string Text() { return ui::TextViewGetText(view_->fHIView); }
    // Calls the command's own UndoIt and then has the application commit it, so the typing that
    // follows starts a new command. A failed assertion here leaves this helper, not the test that
    // called it.
    void UndoLast() {
        TCommand* last = app_->GetLastCommand();
        ASSERT_NE(last, nullptr);
        last->UndoIt();
        app_->CommitLastCommand();
    }

    TRecordingApplication* app_ = nullptr;
    ui::WindowRef window_ = nullptr;
    TTEView* view_ = nullptr;
};

TEST_F(TextViewOnScreen, PastedTabBecomesASpaceAndATypedReturnTheMaskLacksBeeps) {
    QApplication::clipboard()->setText("a\tb");
    // DoMenuCommand just makes the paste command; the text changes when the application performs
    // it.
    app_->PerformCommand(view_->DoMenuCommand(105));
    EXPECT_EQ(Text(), u"a b");
    // The mask is narrowed after the paste, so that the typed return is what meets it: the text
    // stays, and the refusal shows as one beep.
    view_->fAllowedControls = kWithoutReturn;
    Type("\r");
    EXPECT_EQ(Text(), u"a b");
    EXPECT_EQ(gBeeps, 1);
}

TEST_F(TextViewOnScreen, TypingIsOneCommandUntilAnArrowKey) {
    Type("abc");
    ASSERT_NE(app_->GetLastCommand(), nullptr);
    EXPECT_EQ(app_->GetLastCommand()->fCommandNumber, 120);
    // A single undo takes back three key presses, which shows that they were gathered in one
    // command.
    UndoLast();
    EXPECT_EQ(Text(), u"");

    Type("ab");
    TCommand* first = app_->GetLastCommand();
    // The arrow moves the caret between a and b and closes the running command. The c lands there,
    // giving "acb", and undoing it leaves the earlier "ab" alone.
    Key(Qt::Key_Left, QString());
    Type("c");
    EXPECT_NE(app_->GetLastCommand(), first);
    EXPECT_EQ(Text(), u"acb");
    UndoLast();
    EXPECT_EQ(Text(), u"ab");
}

TEST_F(TextViewOnScreen, ATextLongerThanTheMaximumIsCutOrFails) {
    view_->fMaximumLength = 100;
    const std::string long300(300, 'x');
    view_->SetTextString(long300.substr(0, 255));
    EXPECT_EQ(view_->CharCount(), 100);
    mm::Handle handle = mm::NewHandle(300);
    std::fill(*handle, *handle + 300, 'y');
    // The second argument decides what happens to an overlong text: with true the 300 bytes are
    // cut to 100, with false the call throws kTextTooLongError.
    view_->SetTextHandle(handle, true);
    EXPECT_EQ(view_->CharCount(), 100);
    EXPECT_EQ(view_->GetTextString(), std::string(100, 'y'));
    mm::Handle refused = mm::NewHandle(300);
    try {
        view_->SetTextHandle(refused, false);
        ADD_FAILURE() << "no failure";
    } catch (const TMAException& e) {
        EXPECT_EQ(e.error, kTextTooLongError);
    }
    // The refused handle must not have touched the view: the text from the call before is still
    // there.
    EXPECT_EQ(view_->GetTextString(), std::string(100, 'y'));
}

TEST_F(TextViewOnScreen, TypingIntoAFullViewReportsTooLong) {
    // The first two letters fill the view and the third is refused. Comparing the whole list shows
    // that the accepted letters raised no alert and the refused one raised exactly one.
    view_->fMaximumLength = 2;
    Type("abc");
    EXPECT_EQ(Text(), u"ab");
    EXPECT_EQ(gAlerts, (std::vector<int32_t>{kAlertTextTooLong}));
}

TEST_F(TextViewOnScreen, PasswordModeKeepsTheTextAndRefusesCopy) {
    view_->SetTextString("geheim");
    view_->SetPasswordMode(true);
    // The selection covers the six letters, so a refused copy is due to password mode and not to
    // an empty selection.
    view_->SetSelection(0, 6);
    EXPECT_EQ(view_->GetTextString(), "geheim");
    // A known text on the clipboard shows afterwards whether the refused copy wrote to it.
    QApplication::clipboard()->setText("vorher");
    // Copy asked for anyway fails rather than answering success.
    bool failed = false;
    try {
        // Making the command and performing it are both inside the try, so the failure may come
        // from either step.
        app_->PerformCommand(view_->DoMenuCommand(104));
    } catch (const TMAException&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(QApplication::clipboard()->text(), "vorher");
}

TEST_F(TextViewOnScreen, PrintsItsTextInsideTheMarginsInPagesUpTo30000) {
    auto* handler = static_cast<TPrintHandler*>(NewObjectOfClass(&TPrintHandler::ClassRef()));
    handler->InitPrintHandler(view_);
    handler->fPageSize = VPoint{500, 300};
    view_->SetPrintHandler(handler);
    VRect extent;
    view_->GetPrintExtent(extent);
    EXPECT_EQ(extent, (VRect{2, 2, 98, 198}));
    bool isFinal = false;
    // Vertical break lines lie a page width apart, horizontal ones a page height.
    EXPECT_EQ(view_->NextPageBreak(0, 10, isFinal), 310);
    // The break at 310 lies beyond the extent's right edge at 198, so it is reported as the last
    // one.
    EXPECT_TRUE(isFinal);
    EXPECT_EQ(view_->NextPageBreak(1, 10, isFinal), 510);
    // 29800 plus a page height of 500 would be 30300; the break is held at 30000.
    EXPECT_EQ(view_->NextPageBreak(1, 29800, isFinal), 30000);
    // The offset is a global: it is zeroed before the call to give a known start and again at the
    // end so that later tests don't inherit it.
    gPrintOffset = VPoint{};
    view_->SetPrintOrigin(VPoint{0, 40});
    EXPECT_EQ(gPrintOffset, (VPoint{2, 0}));
    gPrintOffset = VPoint{};
}

// A text dropped on the editor as the window system delivers it.
void DropText(TTEView* view, const QString& text, QPointF at) {
    auto* editor = static_cast<QTextEdit*>(ui::TextViewEditorWidget(view->fHIView));
    // The events hold a pointer to this data, so it has to outlive both of them.
    QMimeData mime;
    mime.setText(text);
    // The editor's drags arrive on its viewport: entering, then the drop.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &drop);
}

TEST_F(TextViewOnScreen, ADropIsOneFrameworkCommandThatUndoes) {
    view_->SetTextString("ab");
    // The point lies near the lower right corner of the view, far behind the short text, so the
    // drop goes in at the end.
    DropText(view_, "XY", QPointF(190, 90));
    EXPECT_EQ(Text(), u"abXY");
    ASSERT_NE(app_->GetLastCommand(), nullptr);
    EXPECT_EQ(app_->GetLastCommand()->fCommandNumber, 420);
    UndoLast();
    EXPECT_EQ(Text(), u"ab");
}

TEST_F(TextViewOnScreen, ARefusedDropLeavesTheTextAndNoCommandToUndo) {
    view_->SetTextString("ab");
    // The two letters already fill the view, so the drop finds no room.
    view_->fMaximumLength = 2;
    DropText(view_, "XY", QPointF(190, 90));
    EXPECT_EQ(Text(), u"ab");
    EXPECT_EQ(gAlerts, (std::vector<int32_t>{kAlertTextTooLong}));
    EXPECT_EQ(view_->fDropCommand, nullptr);
    TCommand* last = app_->GetLastCommand();
    // Some other command may be the last one; what matters is that no drop command, number 420,
    // was left to undo.
    EXPECT_TRUE(last == nullptr || last->fCommandNumber != 420);
}

// The edit menu's commands as the menu bar sends them, with the sender the
// view layer installs: they reach the focused text view.
class TextViewEditMenu : public TextViewOnScreen {
protected:
    // Commands start at the target, the view, and can pass on to the application as its next
    // handler. The base SetUp comes first because it creates both.
    void SetUp() override {
        TextViewOnScreen::SetUp();
        RegisterViewClass();
        app_->InstallEventHandler();
        view_->SetNextHandler(app_);
        SetTargetHandler(view_);
    }
    void TearDown() override {
        // The target is cleared before the base frees the view it points to.
        SetTargetHandler(nullptr);
        TextViewOnScreen::TearDown();
    }
    static ui::OSStatus Menu(int16_t number) {
        ui::HICommand command;
        // The menu number sits in the upper 16 bits: 103 gives 0x0067FF00.
        command.commandID = (static_cast<uint32_t>(number) << 16) | 0xFF00u;
        ui::EventRef event = ui::NewEvent(ui::kEventClassCommand, ui::kEventCommandProcess);
        event->Set(ui::kEventParamDirectObject, ui::typeHICommand, command);
        return ui::SendEventToEventTarget(event, ui::GetApplicationEventTarget());
    }
};

TEST_F(TextViewEditMenu, CutPasteAndUndoFromTheMenuReachTheFocusedView) {
    view_->SetTextString("hallo welt");
    view_->SetSelection(0, 6);
    ASSERT_EQ(Menu(103), ui::noErr);
    EXPECT_EQ(Text(), u"welt");
    EXPECT_EQ(QApplication::clipboard()->text(), "hallo ");
    view_->SetSelection(4, 4);
    ASSERT_EQ(Menu(105), ui::noErr);
    EXPECT_EQ(Text(), u"welthallo ");
    // Undo takes back the last command, the paste; the cut before it stays, so "hallo " does not
    // return.
    ASSERT_EQ(Menu(101), ui::noErr);
    EXPECT_EQ(Text(), u"welt");
    view_->SetSelection(0, 2);
    ASSERT_EQ(Menu(104), ui::noErr);
    EXPECT_EQ(QApplication::clipboard()->text(), "we");
    EXPECT_EQ(Text(), u"welt");
}

// What tesseract reads in the window; empty when it is not installed.
std::string ReadWindow(ui::WindowRef window, const std::string& name) {
    // An empty answer also comes back when the window can't be grabbed or saved, so callers can't
    // tell these cases apart.
    if (!std::filesystem::exists("/usr/bin/tesseract"))
        return {};
    ui::HIWindowFlush(window);
    auto image = ui::GrabWindow(window, OnRealScreen());
    const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + name + ".png";
    std::filesystem::create_directories(ZENTAVO_TEST_ARTEFACT_DIR);
    if (!image || !image->SavePNG(path))
        return {};
    // Tesseract's worker threads spin for long on a busy machine; one is enough.
    std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout --psm 6 2>/dev/null");
    // Spaces and line ends go, so that a gap the reader sees between letters can't hide a word
    // from find.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

TEST_F(TextViewOnScreen, APasswordShowsBulletsNeverItsText) {
    TextStyle large;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(large, 0, 0, 28, black);
    view_->SetTextString("HAUS");
    view_->SetStyleOfRange(0, 2147483647, true, large, 15);
    const std::string plain = ReadWindow(window_, "text_view_plain");
    if (plain.empty())
        GTEST_SKIP() << "tesseract is not installed";
    // The same view shows its text when it is no password: the reading works.
    EXPECT_NE(plain.find("HAUS"), std::string::npos) << plain;
    view_->SetPasswordMode(true);
    view_->SetStyleOfRange(0, 2147483647, true, large, 15);
    const std::string hidden = ReadWindow(window_, "text_view_password");
    EXPECT_EQ(hidden.find("HAUS"), std::string::npos) << hidden;
    // Half of the word counts as a leak too, in case the reader misses an outer letter.
    EXPECT_EQ(hidden.find("AU"), std::string::npos) << hidden;
    EXPECT_EQ(view_->GetTextString(), "HAUS");
    // The widget itself holds four bullets for the four letters, while the view still answers with
    // the real text.
    const QString shown = static_cast<QTextEdit*>(ui::TextViewEditorWidget(view_->fHIView))->toPlainText();
    EXPECT_EQ(shown, QString(4, QChar(0x2022)));
}

// Four conditions go in; the four fields after them say which commands must be enabled.
struct MenuCase {
    const char* name;
    bool selection, editable, password, hasText;
    bool copy, cut, clear, selectAll;
};

class TextViewMenus : public testing::TestWithParam<MenuCase> {};

TEST_P(TextViewMenus, EditCommandsFollowSelectionEditingAndPassword) {
    const MenuCase& c = GetParam();
    const TextEditCommandStates s = TextEditCommandsEnabled(c.selection, c.editable, c.password, c.hasText);
    EXPECT_EQ(s.copy, c.copy);
    EXPECT_EQ(s.cut, c.cut);
    EXPECT_EQ(s.clear, c.clear);
    EXPECT_EQ(s.selectAll, c.selectAll);
}

// Password mode takes away copy and cut but leaves clear, which puts nothing on the clipboard. A
// read-only view keeps copy alone of the three, and select all depends on there being text, not on
// a selection.
const MenuCase kMenuCases[] = {
    {"SelectionEditable", true, true, false, true, true, true, true, true},
    {"PasswordWithSelection", true, true, true, true, false, false, true, true},
    {"ReadOnlyWithSelection", true, false, false, true, true, false, false, true},
    {"NoSelection", false, true, false, true, false, false, false, true},
    {"Empty", false, true, false, false, false, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextViewMenus, testing::ValuesIn(kMenuCases),
                         [](const testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

} // namespace

}  // namespace UTEView_test

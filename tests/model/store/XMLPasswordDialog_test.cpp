// The writer's password dialog offscreen, typed into with real keys: an
// empty first field and two different texts are refused with their alerts,
// Cancel always closes, and the confirmed password is the first field's.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UPassword.h"
#include "UWindow.h"
#include "UXMLPassword.h"
#include "ui/Events.h"
#include "ui/TextView.h"
#include "ui/Views.h"

// Qt's leaks at exit are suppressed once for this test program, in
// UDatabaseWindows_test.cpp.

namespace {

class XMLPasswordDialog : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUPassword();
        InitUXMLPassword();
    }
    TEditText* Field(const char (&identifier)[5]) {
        return dynamic_cast<TEditText*>(window_->FindSubView(ui::FourCC(identifier)));
    }
    // Clicks into the field and types the text, as the user does.
    void Type(TEditText* field, const char* text) {
        ui::SynthesizeClick(field->fHIView, cg::Point{20, 11}, ui::kMouseButtonPrimary, 0);
        ASSERT_NE(field->fFieldEditor, nullptr);
        auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
    }
};

TEST_F(XMLPasswordDialog, RefusesAnEmptyOrUnequalPasswordWithItsAlert) {
    ASSERT_NE(OpenWindow(kXMLSetPasswordView), nullptr);
    auto* dialog = dynamic_cast<TXMLSetPasswordDialogView*>(window_->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(dialog, nullptr);
    TEditText* first = Field("e1PW");
    TEditText* second = Field("e2PW");
    ASSERT_TRUE(first && second);
    window_->Open();
    window_->Select(false);

    struct Case {
        const char* name;
        const char *first, *second;
        bool dismisses;
        const char* alert; // part of the alert's message, nullptr for none
    } cases[] = {
        {"empty first field", "", "geheim", false, "Bitte geben Sie ein Kennwort ein."},
        {"different texts", "geheim", "Geheim", false, "stimmen nicht überein"},
        {"one text a prefix of the other", "geheim", "geheim1", false, "stimmen nicht überein"},
        {"the same text twice", "geheim", "geheim", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(first, c.first);
        Type(second, c.second);
        SeenAlert seen;
        const bool dismisses = WithAlert([&] { return dialog->CanDismiss(ui::FourCC("OK  ")); }, Qt::Key_Return, seen);
        EXPECT_EQ(dismisses, c.dismisses);
        EXPECT_EQ(seen.shown, c.alert != nullptr);
        if (c.alert)
            EXPECT_TRUE(seen.text.contains(QString::fromUtf8(c.alert))) << seen.text.toStdString();
    }
    // Cancel is always allowed, whatever the fields hold.
    Type(first, "");
    Type(second, "x");
    SeenAlert none;
    EXPECT_TRUE(WithAlert([&] { return dialog->CanDismiss(ui::FourCC("CNCL")); }, Qt::Key_Return, none));
    EXPECT_FALSE(none.shown);
}

// The modal dialog's own events: a timer acts while it waits.
struct WhileModal {
    std::function<void()> act;
    ui::EventLoopTimerRef timer = nullptr;
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<WhileModal*>(data);
        if (auto act = std::exchange(self->act, nullptr))
            act();
    }
    explicit WhileModal(std::function<void()> a) : act(std::move(a)) {
        ui::InstallEventLoopTimer(0.01, 0, &Fire, this, &timer);
    }
    ~WhileModal() { ui::RemoveEventLoopTimer(timer); }
};

TEST_F(XMLPasswordDialog, TheAskedPasswordIsTheConfirmedFirstFieldAndCancelGivesNone) {
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "OK" : "Cancel");
        WhileModal answer([&] {
            TWindow* shown = FindFrameworkWindow(ui::FrontWindow());
            ASSERT_NE(shown, nullptr);
            window_ = shown;
            Type(Field("e1PW"), "Kennwort 1");
            Type(Field("e2PW"), "Kennwort 1");
            auto* dialog = dynamic_cast<TDialogView*>(shown->FindSubView(ui::FourCC("DLOG")));
            dialog->Dismiss(ui::FourCC(confirm ? "OK  " : "CNCL"));
            window_ = nullptr; // the question frees its window
        });
        uint8_t password[256];
        std::memset(password, 0x55, sizeof password);
        const bool asked = AskXMLPassword(XMLPasswordQuestion::kNewPassword, password);
        EXPECT_EQ(asked, confirm);
        if (confirm)
            EXPECT_EQ(std::string(reinterpret_cast<char*>(password + 1), password[0]), "Kennwort 1");
        else
            EXPECT_EQ(password[0], 0);
        EXPECT_EQ(FindFrameworkWindow(ui::FrontWindow()), nullptr) << "the window is closed";
    }
}

// The reader's question: the single-password dialog, whose confirmed text
// is the document's password and whose Cancel is a cancel. Without it a
// backup with encrypted sections could never be read back.
TEST_F(XMLPasswordDialog, TheDocumentsPasswordIsAskedInItsOwnDialog) {
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "OK" : "Cancel");
        std::string title;
        WhileModal answer([&] {
            TWindow* shown = FindFrameworkWindow(ui::FrontWindow());
            ASSERT_NE(shown, nullptr);
            window_ = shown;
            shown->GetTitle(title);
            Type(Field("PSWD"), "Sicherung 7");
            auto* dialog = dynamic_cast<TDialogView*>(shown->FindSubView(ui::FourCC("DLOG")));
            ASSERT_NE(dialog, nullptr);
            dialog->Dismiss(ui::FourCC(confirm ? "OK  " : "CNCL"));
            window_ = nullptr;
        });
        uint8_t password[256];
        std::memset(password, 0x55, sizeof password);
        EXPECT_EQ(AskXMLPassword(XMLPasswordQuestion::kDocumentPassword, password), confirm);
        EXPECT_EQ(title, "Kennwort f\x9Fr den Import"); // Mac Roman
        if (confirm)
            EXPECT_EQ(std::string(reinterpret_cast<char*>(password + 1), password[0]), "Sicherung 7");
        else
            EXPECT_EQ(password[0], 0);
        EXPECT_EQ(FindFrameworkWindow(ui::FrontWindow()), nullptr) << "the window is closed";
    }
}

} // namespace

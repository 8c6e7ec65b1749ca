// The change-password dialog offscreen, typed into with real keys: a wrong
// current password, an empty new one and a different repetition are each
// refused with their alert; the keychain box is dimmed for a user without
// the keychain flag.
#include <gtest/gtest.h>

#include "../../framework/AlertWindowSupport.h"
#include "../../model/accounts/BankFieldTyping.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ShellTestDatabase.h"
#include "UControl.h"
#include "UEditText.h"
#include "UWindow.h"
#include "ui/Events.h"

using namespace shelltest;

namespace {

// Checks the change-password dialog on a real toolkit window, with the logged-in user supplying
// the starting state. The first test keeps one dialog for a table of inputs and asks its dismissal
// check directly, comparing the answer with the alert caught meanwhile. The second builds a new
// window for each combination of user flags, because the flags have to be set before the window is
// made. Field looks in window_, so a test must assign that before typing.
class ChangePasswordDialog : public ShellTestOn<ToolkitViewTest> {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUUser();
    }
    // The array reference accepts only a four-character code plus its terminator. The result is
    // null when no such view exists or it is not an edit text.
    TEditText* Field(const char (&identifier)[5])
    {
        return dynamic_cast<TEditText*>(window_->FindSubView(ui::FourCC(identifier)));
    }
};

} // namespace

TEST_F(ChangePasswordDialog, RefusesEachFaultWithItsAlert)
{
    Create();
    TUser* user = LoggedInUser();
    ASSERT_NE(user, nullptr);
    const std::string current = DefaultPassword();
    window_ = NewChangePasswordWindow(user);
    ASSERT_NE(window_, nullptr);
    auto* dialog = dynamic_cast<TChangePasswordDialogView*>(window_->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(dialog, nullptr);
    window_->Open();
    window_->Select(false);
    struct Case {
        const char* what;
        std::string current, first, second;
        const char* alert; // part of the alert's message; nullptr: dismisses
        const char* artefact;
    };
    // Each refused row has a single fault, so its alert can have only one cause: the empty
    // password is repeated correctly, and "neu" against "Neu" differs in case alone.
    const Case cases[] = {
        {"wrong current password", "falsch", "neu", "neu", "bisherige Kennwort ist nicht richtig",
         "change-password-2974.png"},
        {"empty new password", current, "", "", "darf nicht leer sein", "change-password-2973.png"},
        {"different repetition", current, "neu", "Neu", "Wiederholung stimmt nicht", "change-password-2972.png"},
        {"all right", current, "neu", "neu", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        banktest::TypeIntoField(Field("eCPW"), c.current.c_str());
        banktest::TypeIntoField(Field("e1PW"), c.first.c_str());
        banktest::TypeIntoField(Field("e2PW"), c.second.c_str());
        // A fresh record for each row keeps an earlier alert from counting as this row's.
        SeenAlert seen;
        const bool dismisses = WithAlert([&] { return dialog->CanDismiss(ui::FourCC("OK  ")); }, Qt::Key_Return, seen);
        EXPECT_EQ(dismisses, c.alert == nullptr);
        EXPECT_EQ(seen.shown, c.alert != nullptr);
        if (c.alert != nullptr) {
            EXPECT_TRUE(seen.text.contains(QString::fromUtf8(c.alert))) << seen.text.toStdString();
            SaveArtefact(seen.image, c.artefact);
        }
    }
    // Cancel closes whatever the fields hold.
    banktest::TypeIntoField(Field("eCPW"), "falsch");
    // The last row left acceptable entries, so the wrong password was typed again: OK would be
    // refused now, while cancel must pass without an alert.
    SeenAlert none;
    EXPECT_TRUE(WithAlert([&] { return dialog->CanDismiss(ui::FourCC("CNCL")); }, Qt::Key_Return, none));
    EXPECT_FALSE(none.shown);
}

TEST_F(ChangePasswordDialog, ShowsWhatTheUsersFlagsAllow)
{
    Create();
    TUser* user = LoggedInUser();
    ASSERT_NE(user, nullptr);
    struct Case {
        bool mayChange, keychain;
    };
    for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        // The flags print as digits, so a user who may change the password but has no keychain
        // gives "10", also used in the picture's name.
        SCOPED_TRACE(std::to_string(c.mayChange) + std::to_string(c.keychain));
        user->fMayChangePassword = c.mayChange;
        user->fKeychain = c.keychain;
        TWindow* window = NewChangePasswordWindow(user);
        ASSERT_NE(window, nullptr);
        auto* keychain = dynamic_cast<TControl*>(window->FindSubView(ui::FourCC("KEYC")));
        ASSERT_NE(keychain, nullptr);
        // Checked before Open, so the dimming must already be done when the window is created.
        EXPECT_EQ(keychain->IsDimmed(), !c.keychain);
        window->Open();
        EXPECT_EQ(window->FindSubView(ui::FourCC("sYSC"))->IsShown(), c.mayChange);
        EXPECT_EQ(window->FindSubView(ui::FourCC("clus"))->IsShown(), c.mayChange);
        EXPECT_EQ(window->FindSubView(ui::FourCC("sNOC"))->IsShown(), !c.mayChange);
        SaveArtefact(GrabToolkitWindow(window), "change-password-" + std::to_string(c.mayChange) + std::to_string(c.keychain) + ".png");
        window->Free();
    }
}

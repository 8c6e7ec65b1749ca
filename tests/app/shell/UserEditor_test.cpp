// The user's edit window (the one the list opens) offscreen, typed into and clicked with
// real events: what it shows of a user, its remarks on the input, what it
// stores, and the keychain item that follows a new name or password and
// goes with the keychain permission.
#include <gtest/gtest.h>

#include "../../framework/AlertWindowSupport.h"
#include "../../model/accounts/BankFieldTyping.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ShellTestDatabase.h"
#include "UButtons.h"
#include "UEditText.h"
#include "UWindow.h"
#include "ui/Events.h"

using namespace shelltest;

namespace {

class UserEditor : public ShellTestOn<ToolkitViewTest> {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        // The units whose classes the window is made of, as the program
        // starts them.
        InitUEntityView();
        InitUPassword();
        InitUUser();
    }
    void TearDown() override
    {
        // The edit view holds the use of the user it was given and gives
        // it back when it goes, before the database closes.
        if (window_ != nullptr)
            window_->Free();
        window_ = nullptr;
        fUser = nullptr;
        ShellTestOn<ToolkitViewTest>::TearDown();
    }

    // Opens the edit window on the stored user of that id.
    void Edit(int32_t id)
    {
        fUser = GetUserByID(id);
        ASSERT_NE(fUser, nullptr);
        const int32_t failure = FailureRaisedBy([&] { OpenWindow(kUserEditWindow); });
        ASSERT_EQ(failure, 0) << "the edit window is not built";
        ASSERT_NE(window_, nullptr);
        fDialog = dynamic_cast<TUserDialogView*>(window_->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(fDialog, nullptr);
        window_->Open();
        window_->Select(false);
        fUser->SetEditView(fDialog, true);
    }
    TEditText* Field(const char (&identifier)[5])
    {
        return dynamic_cast<TEditText*>(window_->FindSubView(ui::FourCC(identifier)));
    }
    std::string Text(const char (&identifier)[5])
    {
        std::string text;
        Field(identifier)->GetText(text);
        return text;
    }
    void Type(const char (&identifier)[5], const char* keys) { banktest::TypeIntoField(Field(identifier), keys); }
    void Click(const char (&identifier)[5])
    {
        TView* view = window_->FindSubView(ui::FourCC(identifier));
        ASSERT_NE(view, nullptr) << identifier;
        ui::SynthesizeClick(view->fHIView, cg::Point{6, 9}, ui::kMouseButtonPrimary, 0);
    }
    bool IsOn(const char (&identifier)[5])
    {
        TView* view = window_->FindSubView(ui::FourCC(identifier));
        if (auto* radio = dynamic_cast<TRadio*>(view))
            return radio->IsOn();
        if (auto* box = dynamic_cast<TCheckBox*>(view))
            return box->IsChecked();
        ADD_FAILURE() << identifier;
        return false;
    }
    std::vector<std::string> Remarks()
    {
        std::string remarks;
        bool error = false;
        fUser->CheckViewInputRemarks(remarks, error);
        std::vector<std::string> lines;
        size_t start = 0;
        while (!remarks.empty() && start <= remarks.size()) {
            const size_t end = remarks.find('\r', start);
            lines.push_back(remarks.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        EXPECT_EQ(error, !lines.empty());
        int32_t message = 0;
        bool first = false;
        fUser->CheckViewInput(message, first);
        EXPECT_EQ(first, error);
        if (!lines.empty())
            EXPECT_EQ(res::GetIndString(int16_t(message >> 16), int16_t(message & 0xFFFF)), lines.front());
        return lines;
    }
    static std::string Item(int16_t item) { return res::GetIndString(kUserCheckMessages, item); }
    bool Checks(const std::string& password)
    {
        std::string copy = password;
        return fUser->CheckPassword(copy);
    }

    TUser* fUser = nullptr;
    TUserDialogView* fDialog = nullptr;
};

} // namespace

TEST_F(UserEditor, ShowsTheUserWithThePasswordMasked)
{
    Create();
    const int32_t erika = AddUser("Erika", "abc", kUserKindUser);
    Edit(erika);
    EXPECT_EQ(Text("NAME"), "Erika");
    EXPECT_EQ(Text("PASS"), std::string(kPasswordMask));
    EXPECT_EQ(Text("PASS").size(), 10u);
    EXPECT_TRUE(IsOn("USER"));
    EXPECT_FALSE(IsOn("ADMN"));
    EXPECT_TRUE(IsOn("PCHN"));
    EXPECT_FALSE(IsOn("KCHN"));
    EXPECT_FALSE(fUser->IsModified());
    SaveArtefact(GrabToolkitWindow(window_), "user-editor.png");
}

TEST_F(UserEditor, RemarksOnTheInput)
{
    Create();
    // The default user is the only administrator.
    const int32_t admin = LoggedInUserID();
    Edit(admin);
    struct Case {
        const char* what;
        const char* name;     // nullptr: left as it is
        const char* password; // nullptr: left at the mask
        const char* repeated;
        bool makeOrdinary;
        std::vector<int16_t> items;
    };
    const Case cases[] = {
        {"nothing changed", nullptr, nullptr, nullptr, false, {}},
        {"no name", "", nullptr, nullptr, false, {2}},
        {"password cleared", nullptr, "", "", false, {3}},
        {"repetition differs", nullptr, "neu", "anders", false, {4}},
        {"new password repeated", nullptr, "neu", "neu", false, {}},
        {"the last administrator made ordinary, no name", "", nullptr, nullptr, true, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fUser->WriteToView();
        Field("PAS2")->SetText("", false);
        if (c.name != nullptr)
            Type("NAME", c.name);
        if (c.password != nullptr) {
            Type("PASS", c.password);
            Type("PAS2", c.repeated);
        }
        if (c.makeOrdinary) {
            Click("USER");
            ASSERT_TRUE(IsOn("USER"));
            ASSERT_FALSE(IsOn("ADMN"));
        }
        std::vector<std::string> expected;
        for (int16_t item : c.items)
            expected.push_back(Item(item));
        EXPECT_EQ(Remarks(), expected);
    }
}

TEST_F(UserEditor, StoresWhatTheWindowShows)
{
    Create();
    const int32_t erika = AddUser("Erika", "abc", kUserKindUser);
    Edit(erika);
    const WrappedDatabaseKey wrapped = fUser->fWrappedKey;
    // The mask keeps the password and the wrapped key.
    Click("ADMN");
    Click("PCHN");
    EXPECT_TRUE(fUser->IsModified());
    fUser->ReadFromView();
    EXPECT_TRUE(fUser->IsAdministrator());
    EXPECT_FALSE(fUser->fMayChangePassword);
    EXPECT_TRUE(Checks("abc"));
    EXPECT_EQ(fUser->fWrappedKey, wrapped);

    // The same password typed again is no change; another one is.
    Type("PASS", "abc");
    EXPECT_FALSE(fUser->IsModified());
    Type("PASS", "xyz");
    EXPECT_TRUE(fUser->IsModified());
    Type("PAS2", "xyz");
    fUser->ReadFromView();
    EXPECT_TRUE(Checks("xyz"));
    EXPECT_FALSE(Checks("abc"));
    EXPECT_NE(fUser->fWrappedKey, wrapped);
    std::string password = "xyz";
    const DatabaseKey key = fDatabase->CurrentDatabaseKey();
    fUser->UnlockDatabaseKey(password);
    EXPECT_EQ(fDatabase->CurrentDatabaseKey(), key);

    // A name longer than 51 characters is cut.
    Type("NAME", std::string(60, 'n').c_str());
    fUser->ReadFromView();
    EXPECT_EQ(fUser->GetName(), std::string(51, 'n'));
}

TEST_F(UserEditor, TheKeychainItemFollowsTheUser)
{
    Create();
    const int32_t erika = AddUser("Erika", "abc", kUserKindUser);
    const std::string service = fDatabase->GetPasswordService();
    Edit(erika);
    auto stored = [&](const std::string& account) {
        std::string password;
        return KeychainGetPassword(service, account, password) == 0 ? password : std::string("-");
    };
    struct Step {
        const char* what;
        const char* name;     // nullptr: unchanged
        const char* password; // nullptr: the mask
        bool clickKeychain;
        const char* account;  // where the item is afterwards
        const char* itemPassword;
    };
    ASSERT_EQ(KeychainAddPassword(service, "Erika", "abc"), 0);
    // With the permission on: the item follows name, password and both.
    Click("KCHN");
    fUser->ReadFromView();
    ASSERT_TRUE(fUser->fKeychain);
    const Step steps[] = {
        {"renamed", "Erika M", nullptr, false, "Erika M", "abc"},
        {"new password", nullptr, "neu", false, "Erika M", "neu"},
        {"both", "Erika Muster", "neuer", false, "Erika Muster", "neuer"},
    };
    std::string previous = "Erika";
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.name != nullptr)
            Type("NAME", s.name);
        if (s.password != nullptr) {
            Type("PASS", s.password);
            Type("PAS2", s.password);
        }
        fUser->ReadFromView();
        fUser->WriteToView();
        EXPECT_EQ(stored(s.account), s.itemPassword);
        if (previous != s.account)
            EXPECT_EQ(stored(previous), "-");
        previous = s.account;
    }
    // Without the permission the item goes.
    Click("KCHN");
    fUser->ReadFromView();
    EXPECT_FALSE(fUser->fKeychain);
    EXPECT_EQ(stored("Erika Muster"), "-");
    // With it again, none is made.
    Click("KCHN");
    Type("PASS", "wieder");
    Type("PAS2", "wieder");
    fUser->ReadFromView();
    EXPECT_EQ(stored("Erika Muster"), "-");
}

TEST_F(UserEditor, ValidateNamesEveryFault)
{
    Create();
    auto* user = new TUser();
    user->InitUser(0, nullptr);
    user->fKind = kUserKindUser;
    mm::Handle messages = nullptr;
    bool ok = true;
    // A user without name and password; an administrator stays.
    user->Validate(messages, ok);
    EXPECT_FALSE(ok);
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(std::string(*messages, size_t(mm::GetHandleSize(messages))), Item(2) + "\r" + Item(3));
    mm::DisposeHandle(messages);
    messages = nullptr;
    // The only administrator made ordinary.
    TUser* admin = LoggedInUser();
    admin->fKind = kUserKindUser;
    admin->Validate(messages, ok);
    EXPECT_FALSE(ok);
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(std::string(*messages, size_t(mm::GetHandleSize(messages))), Item(1));
    mm::DisposeHandle(messages);
    admin->fKind = kUserKindAdministrator;
    messages = nullptr;
    admin->Validate(messages, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(messages, nullptr);
    user->Release();
}

// Passwords: the keychain routines over the password store (UTF-8 first,
// then the raw Mac Roman form older versions wrote), the identification's
// wiped storage, the keychain login of the name-and-password controller,
// the single-password dialog's input rules and its run, the accent-free
// field, and the password field's secure input and caps-lock sign.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "TestFiles.h"
#include "ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UCGImageView.h"
#include "UDialogTEView.h"
#include "UPassword.h"
#include "UPreferences.h"
#include "cf/Preferences.h"
#include "cf/TextEncoding.h"
#include "cg/Images.h"
#include "resources/ResourceManager.h"
#include "security/PasswordStore.h"
#include "security/SecureInput.h"
#include "ui/Events.h"
#include "ui/Views.h"
#include "ProgramOutput.h"
#include <QImage>

namespace {

// Mac Roman is the encoding the toolkit's texts use here, so literals written in UTF-8 pass
// through this first. The result is taken with value() unchecked, so a literal must have a Mac
// Roman form.
std::string PwRoman(const char* utf8) {
    return cf::ConvertText(utf8, cf::Encoding::UTF8, cf::Encoding::MacRoman).value();
}

// The span owns nothing and points into the text, so the text must outlive its use. A temporary
// such as PwSpan(PwRoman("alt€")) holds until the end of the full expression, which covers the
// call it is passed to.
std::span<const uint8_t> PwSpan(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Packs the first character into the highest byte, so "PSWD" gives 0x50535744. It reads id[0] to
// id[3] without a length check, so an id needs at least four characters. The uint8_t casts keep a
// byte above 0x7F from spreading its sign bits into the others.
uint32_t PwCode(const char* id) {
    return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
           uint8_t(id[3]);
}

// A null field gives an empty text, so a view that is not found, or has another type, shows up as
// a failed comparison instead of a crash.
std::string PwTextOf(TStaticText* field) {
    std::string text;
    if (field)
        field->GetText(text);
    return text;
}

// Asks the store directly with the bytes as given, past the conversions of the keychain routines,
// so a test can see in which encoding names and password were really written. A failed lookup
// gives "(none)", which differs from an empty password.
std::string PwStoredPassword(const std::string& service, const std::string& account) {
    security::SecretBytes bytes;
    if (security::FindGenericPassword(service, account, &bytes, nullptr) != 0)
        return "(none)";
    return std::string(bytes.begin(), bytes.end());
}

// Answers every alert that comes up with the key, recording its message.
class AlertAnswerer {
public:
    explicit AlertAnswerer(int key) {
        timer_.setInterval(20);
        // The timer also fires in the nested event loop of a modal alert, which is what lets a
        // test answer an alert while the call that raised it is still waiting.
        QObject::connect(&timer_, &QTimer::timeout, [this, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box that was already answered may still be up at the next tick. Comparing with
            // last_ keeps it from being recorded and answered twice.
            if (!box || !box->isVisible() || box == last_)
                return;
            // The box is noted and its message copied before the key is sent, since the key may
            // close the box.
            last_ = box;
            messages.push_back(box->text().toStdString());
            // The key goes to the widget with the focus, as it would from the keyboard, or to the
            // box itself when nothing in it has the focus.
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(target, &release);
        });
        timer_.start();
    }
    std::vector<std::string> messages;

private:
    QTimer timer_;
    // A QPointer turns null when its box is destroyed, so a later alert that happens to get the
    // same address is not mistaken for the one already answered.
    QPointer<QMessageBox> last_;
};

// Steps run one after another from the event loop, while a modal dialog
// waits. A dialog still open long after the last step is closed, so that a
// fault fails the test rather than hanging it.
class LoopSteps {
public:
    // The steps must be set up before the call that opens the dialog, because that call does not
    // return until the dialog is gone. The window function is asked late, when the dialog exists;
    // without one, no dialog is closed after the last step.
    explicit LoopSteps(std::vector<std::function<void()>> steps, std::function<TWindow*()> window = nullptr)
        : steps_(std::move(steps)), window_(std::move(window)) {
        // The timer gets the address of this object as its data, so the object must stay where it
        // is as long as the timer lives. That is why copying is ruled out and the destructor
        // removes the timer.
        ui::InstallEventLoopTimer(0.05, 0.05, &Fire, this, &timer_);
    }
    ~LoopSteps() { ui::RemoveEventLoopTimer(timer_); }
    LoopSteps(const LoopSteps&) = delete;
    LoopSteps& operator=(const LoopSteps&) = delete;
    // Counts the steps that have been started: next_ moves on before a step runs, so a step still
    // running, or one that threw, is included.
    size_t Done() const { return next_; }

private:
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<LoopSteps*>(data);
        // An alert inside a step runs the loop again: no step starts then.
        if (self->running_)
            return;
        if (self->next_ >= self->steps_.size()) {
            // Ticks count here once all steps are used up, and the 40th one reports the failure
            // and closes the window. Comparing with == rather than >= makes this happen a single
            // time, even if the dialog stays open after that.
            if (++self->waited_ == 40 && self->window_) {
                ADD_FAILURE() << "the dialog is still open after its last step";
                if (TWindow* window = self->window_())
                    window->Close();
            }
            return;
        }
        self->running_ = true;
        // The index moves on before the call, so a step that throws is not run again at the next
        // tick.
        const size_t index = self->next_++;
        try {
            self->steps_[index]();
        } catch (...) {
            // Without this reset a throwing step would leave running_ set, and each later tick
            // would return at once, the one that closes a waiting dialog included.
            self->running_ = false;
            throw;
        }
        self->running_ = false;
    }
    std::vector<std::function<void()>> steps_;
    std::function<TWindow*()> window_;
    size_t next_ = 0;
    int waited_ = 0;
    bool running_ = false;
    ui::EventLoopTimerRef timer_ = nullptr;
};

// Preferences that keep their values in a store of their own, held inside the object, so a test
// can go through gPreferences without the user's real settings.
class TPasswordTestPreferences : public TPreferences {
public:
    void UseStore(const std::string& domain) {
        store_.emplace(domain);
        // fKeyedStore points into the optional member, so the store lives as long as this object
        // and must not be replaced while something still uses the old pointer.
        fKeyedStore = &*store_;
    }

private:
    std::optional<cf::Preferences> store_;
};

// Accepts exactly one password and says so.
class TCheckingIdentification : public TUserIdentification {
public:
    std::string fRight;
    // The out flag and the result carry the same value, so a refused password is reported as
    // unverified and as a failed validation at once.
    bool Validate(bool& verified) override {
        verified = GetPassword() == fRight;
        return verified;
    }
};

// Makes identifications that know the right password, and keeps the dialog so that steps run from
// the event loop can reach its fields while AskPassword() waits.
class TCheckingHandler : public TPasswordHandler {
public:
    std::string fRight = "richtig";
    TDialogView* fDialog = nullptr;
    TUserIdentification* NewUserIdentification() override {
        auto* identification = new TCheckingIdentification();
        identification->fRight = fRight;
        // The name starts as the default user name, which SetUp() fixes, and the password starts
        // empty. Tests rely on this to tell whether a stored account has replaced the name.
        identification->InitUserIdentification(GetDefaultUserName(), "");
        return identification;
    }
    void SetupDialog(TDialogView* dialog) override {
        // The pointer is kept before the inherited setup runs, so it is valid from the first
        // moment the dialog can take a step.
        fDialog = dialog;
        TPasswordHandler::SetupDialog(dialog);
    }
};

// The single-password counterpart: it changes nothing in the handler's behaviour and just keeps
// the dialog for the steps.
class TRecordingSingleHandler : public TSinglePasswordHandler {
public:
    TDialogView* fDialog = nullptr;
    void SetupDialog(TDialogView* dialog) override {
        fDialog = dialog;
        TSinglePasswordHandler::SetupDialog(dialog);
    }
};

constexpr uint32_t kPswd = ui::FourCC("PSWD");
constexpr uint32_t kOK = ui::FourCC("OK  ");

// The routines under test work on process-wide state: the store folder, the logged-in user's name,
// the caps-lock source, gPreferences and XDG_CONFIG_HOME. The fixture points these at test values
// and puts them back, so that tests neither touch the user's own data nor depend on their order.
class Passwords : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUPassword();
        // The images lie in a folder beside the resource folder: parent_path() drops the last part
        // of the path before "images" is added.
        cg::SetMainBundleResourcesFolder(
            (std::filesystem::path(zentavo_test_paths::NorvakResourceDir()).parent_path() / "images").string());
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        security::SetPasswordStoreFolder(folder_.Path());
        SetLoggedInUserFullNameForTesting(PwRoman("Erika Müller"));
        const char* previous = getenv("XDG_CONFIG_HOME");
        // The value is copied at once, since the pointer from getenv() may no longer be good after
        // setenv(). An empty optional means the variable was not set, which is different from set
        // but empty.
        previousConfig_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
    }
    void TearDown() override {
        // The inherited teardown comes first, while the preferences and the store folder are still
        // in place.
        ToolkitViewTest::TearDown();
        if (gPreferences)
            gPreferences->Free();
        // The pointer must not outlive the object: TearDown() tests it, and the keychain notice
        // behaves differently when there are no preferences.
        gPreferences = nullptr;
        security::SetPasswordStoreFolder("");
        security::SetCapsLockSourceForTesting(nullptr);
        SetLoggedInUserFullNameForTesting(std::nullopt);
        // A variable that was unset before is removed again rather than left empty.
        if (previousConfig_)
            setenv("XDG_CONFIG_HOME", previousConfig_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // For tests that need the keychain notice remembered. The store is attached before
    // InitPreferences() so that the initialisation already finds it. TearDown() frees the object
    // through gPreferences.
    void MakePreferences() {
        auto* preferences = new TPasswordTestPreferences();
        preferences->UseStore("password-test");
        preferences->InitPreferences(true, false, "", 0, 0, false);
        gPreferences = preferences;
    }
    // Opens the dialog's window without running it modally and attaches the handler by hand, so a
    // test can call the dialog's methods directly. Gives null when the window or a dialog of the
    // expected type is missing, which callers must check.
    TSinglePasswordDialogView* SingleDialog(TSinglePasswordHandler* handler) {
        if (!OpenWindow(5720))
            return nullptr;
        auto* dialog = dynamic_cast<TSinglePasswordDialogView*>(window_->FindSubView(ui::FourCC("DLOG")));
        if (dialog)
            dialog->fHandler = handler;
        return dialog;
    }

    // The window of a password field and a plain field, open and in front.
    void OpenFieldWindow(TPasswordEditText*& field, TEditText*& other) {
        // The ASSERT macros return from the function they stand in and need it to be void, so the
        // two fields go out by reference. A caller goes on after such a return unless it wraps the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(OpenWindow(5721), nullptr);
        field = dynamic_cast<TPasswordEditText*>(window_->FindSubView(kPswd));
        other = dynamic_cast<TEditText*>(window_->FindSubView(ui::FourCC("OTHR")));
        ASSERT_TRUE(field && other);
        window_->Open();
        window_->Select(false);
    }

    // GoogleTest builds a new fixture for each test, so each one starts with a folder of its own
    // and finds no entries from another.
    testfiles::TempFolder folder_;
    std::optional<std::string> previousConfig_;
};

// ------------------------------------------------------------ keychain routines

TEST_F(Passwords, NonAsciiPasswordsRoundTripAndAreStoredAsUtf8) {
    // The euro sign shows the difference best: one byte in Mac Roman, three in UTF-8. The text has
    // to survive the way to the store and back without loss.
    const std::string password = PwRoman("Grüße€ñ§");
    ASSERT_EQ(KeychainAddPassword(PwRoman("Bankzugang Köln"), PwRoman("Jürgen"), password), 0);
    std::string back;
    ASSERT_EQ(KeychainGetPassword(PwRoman("Bankzugang Köln"), PwRoman("Jürgen"), back), 0);
    EXPECT_EQ(back, password);
    // The lookup itself uses UTF-8 names, so finding the entry already proves that service and
    // account were converted. The literal is split before the "e" because it would otherwise be
    // read as one more hex digit of the escape.
    EXPECT_EQ(PwStoredPassword("Bankzugang K\xC3\xB6ln", "J\xC3\xBCrgen"),
              "Gr\xC3\xBC\xC3\x9F" "e\xE2\x82\xAC\xC3\xB1\xC2\xA7")
        << "names and password go to the store as UTF-8";
    std::string account;
    // Cleared so that the check below cannot pass on the value left by the first lookup.
    back.clear();
    ASSERT_EQ(KeychainGetAccount(PwRoman("Bankzugang Köln"), account, back), 0);
    EXPECT_EQ(account, PwRoman("Jürgen"));
    EXPECT_EQ(back, password);
    EXPECT_TRUE(KeychainHasPassword(PwRoman("Bankzugang Köln"), PwRoman("Jürgen")));
    EXPECT_FALSE(KeychainHasPassword(PwRoman("Bankzugang Köln"), "Anna"));
}

TEST_F(Passwords, AnEntryWrittenWithRawMacRomanIsFoundChangedRenamedAndDeleted) {
    // Both names hold a byte above 0x7F that forms no valid UTF-8, so the raw form and the UTF-8
    // form are different keys in the store. With plain ASCII names the test would prove nothing
    // about the second lookup.
    const std::string service = PwRoman("Zugänge"), account = PwRoman("Müller");
    security::PasswordItem old;
    old.service = service; // the raw Mac Roman bytes, as older versions wrote them
    old.account = account;
    ASSERT_EQ(security::AddPassword(old, PwSpan(PwRoman("alt€"))), 0);

    std::string password;
    ASSERT_EQ(KeychainGetPassword(service, account, password), 0);
    EXPECT_EQ(password, PwRoman("alt€")) << "bytes that are no UTF-8 come back as they are";
    ASSERT_EQ(KeychainChangePassword(service, account, PwRoman("neu€")), 0);
    // Looked up by the raw names on purpose: the change must reach the existing entry, not add a
    // second one under UTF-8 names. Just the password has moved to UTF-8.
    EXPECT_EQ(PwStoredPassword(service, account), "neu\xE2\x82\xAC") << "the raw entry now holds UTF-8";
    ASSERT_EQ(KeychainRenameAccount(service, account, PwRoman("Jörg")), 0);
    // The keychain routines look for both forms of a name, so this shows that neither is left
    // after the renaming.
    EXPECT_FALSE(KeychainHasPassword(service, account));
    ASSERT_EQ(KeychainGetPassword(service, PwRoman("Jörg"), password), 0);
    EXPECT_EQ(password, PwRoman("neu€"));
    // Account and password change in one call. "anna" is ASCII and thus the same bytes in both
    // encodings.
    ASSERT_EQ(KeychainChangeAccountAndPassword(service, PwRoman("Jörg"), "anna", "pw"), 0);
    ASSERT_EQ(KeychainGetPassword(service, "anna", password), 0);
    EXPECT_EQ(password, "pw");
    ASSERT_EQ(KeychainDeletePassword(service, "anna"), 0);
    EXPECT_EQ(KeychainGetPassword(service, "anna", password), security::kPasswordItemNotFound);
}

TEST_F(Passwords, EmptyNamesAreRefusedWithoutTouchingTheStore) {
    std::string text, other;
    // Each call leaves out one name it needs, and must return -50 before it does anything with the
    // store. The calls with [&] also pass out parameters, whose contents are not checked here.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"add without service", [] { return KeychainAddPassword("", "a", "p"); }},
        {"add without account", [] { return KeychainAddPassword("s", "", "p"); }},
        {"change", [] { return KeychainChangePassword("s", "", "p"); }},
        {"rename to nothing", [] { return KeychainRenameAccount("s", "a", ""); }},
        {"change account", [] { return KeychainChangeAccountAndPassword("", "a", "b", "p"); }},
        {"get account", [&] { return KeychainGetAccount("", text, other); }},
        {"get password", [&] { return KeychainGetPassword("s", "", text); }},
        {"internet", [&] { return KeychainFindInternetPassword("", 0, 0, text, other, 0); }},
        {"delete", [] { return KeychainDeletePassword("", "a"); }},
    };
    for (const auto& [what, call] : calls)
        EXPECT_EQ(call(), -50) << what;
    EXPECT_FALSE(KeychainHasPassword("", "a"));
    // Neither the password file nor the key file may have come into being, which is how the test
    // sees that no refused call wrote to the store.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("passwords")));
    EXPECT_FALSE(std::filesystem::exists(folder_.File("password-store-key")));
}

TEST_F(Passwords, TheFilesShowNoNameOrPasswordInEitherEncoding) {
    const std::string service = PwRoman("DienstÄÖÜ-Kennung"), account = PwRoman("KontoäöüKennung");
    const std::string password = PwRoman("Geheimnis€ß-Kennung");
    ASSERT_EQ(KeychainAddPassword(service, account, password), 0);
    // A second entry is put in past the keychain routines, so that names and a password stored as
    // raw Mac Roman bytes are covered as well as the converted ones.
    security::PasswordItem raw;
    raw.service = PwRoman("RohDienstÄ");
    raw.account = PwRoman("RohKontoÖ");
    ASSERT_EQ(security::AddPassword(raw, PwSpan(PwRoman("RohGeheimÜ"))), 0);
    for (const char* name : {"passwords", "password-store-key"}) {
        const auto bytes = testfiles::ReadFile(folder_.File(name));
        // Each of the six texts is searched for as Mac Roman bytes and again converted to UTF-8.
        // std::search() gives the end of the range when nothing is found, so equality with end()
        // means the text does not occur.
        for (const std::string& secret : {service, account, password, raw.service, raw.account, PwRoman("RohGeheimÜ")})
            for (const std::string& form : {secret, cf::ConvertText(secret, cf::Encoding::MacRoman,
                                                                      cf::Encoding::UTF8).value()})
                EXPECT_EQ(std::search(bytes.begin(), bytes.end(), form.begin(), form.end()), bytes.end())
                    << name << " shows " << form;
    }
}

TEST_F(Passwords, InternetPasswordsComeWithTheirAccount) {
    // Written through the store itself, with the account as raw Mac Roman bytes, to give the
    // lookup an entry to read.
    security::PasswordItem web;
    web.kind = security::PasswordKind::kInternet;
    web.service = "fints.example";
    web.account = PwRoman("Jürgen");
    web.port = 443;
    ASSERT_EQ(security::AddPassword(web, PwSpan("geheim")), 0);
    std::string password, account;
    ASSERT_EQ(KeychainFindInternetPassword("fints.example", 443, 0, password, account, 0), 0);
    EXPECT_EQ(password, "geheim");
    EXPECT_EQ(account, PwRoman("Jürgen")) << "an account of raw bytes is taken as it is";
    // The port takes part in the match: the same server with port 80 instead of 443 finds nothing.
    EXPECT_EQ(KeychainFindInternetPassword("fints.example", 80, 0, password, account, 0),
              security::kPasswordItemNotFound);
}

TEST(KeychainTexts, BytesFromTheStoreBecomeMacRomanOrStayAsTheyAre) {
    struct Case {
        std::string bytes;
        int32_t status;
        std::string text;
    };
    // In the first case C3 BC becomes 9F and C3 9F becomes A7. In the second, 9F cannot begin a
    // UTF-8 character, so the bytes are kept as they are. The third is valid UTF-8, but its
    // character has no Mac Roman form, so it is an error and not taken as raw. The fourth is cut
    // from 300 to 255 bytes.
    const Case cases[] = {
        {"Gr\xC3\xBC\xC3\x9F" "e", 0, "Gr\x9F\xA7" "e"},
        {"\x9F\xA7", 0, "\x9F\xA7"},                                   // no UTF-8: raw
        {"\xE4\xB8\xAD", kKeychainConversionError, ""},                 // UTF-8 without a Mac Roman form
        {std::string(300, '\xFF'), 0, std::string(255, '\xFF')},        // raw, at most 255
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(KeychainBytesToString(PwSpan(c.bytes), text), c.status) << c.bytes;
        // After an error just the status counts; what the text then holds is left open.
        if (c.status == 0)
            EXPECT_EQ(text, c.text);
    }
    std::optional<KeychainBytes> argument;
    // A missing text is no error: the call succeeds and leaves the argument empty, which is
    // different from an argument holding an empty text.
    EXPECT_EQ(KeychainTextArgument(nullptr, false, argument), 0);
    EXPECT_FALSE(argument) << "no text stands for any";
    const std::string roman = "\x8A";
    // The flag picks the form: with true the Mac Roman byte 8A goes through unchanged, with false
    // it becomes C3 A4, the same letter in UTF-8. The lookups need both to find old and new
    // entries.
    ASSERT_EQ(KeychainTextArgument(&roman, true, argument), 0);
    EXPECT_EQ(*argument, KeychainBytes{0x8A});
    ASSERT_EQ(KeychainTextArgument(&roman, false, argument), 0);
    EXPECT_EQ(*argument, (KeychainBytes{0xC3, 0xA4}));
}

TEST(KeychainTexts, SecretTextStorageIsZeroedWhenItChangesOrIsWiped) {
    SecretText text;
    text.Set("lang-und-geheim");
    // The first text has 15 characters and this one 4, so without wiping, bytes 4 to 14 would
    // still hold the end of the first.
    text.Set("kurz");
    EXPECT_EQ(text.Get(), "kurz");
    // A view of the object's own memory, taken once and read again after Set() and Wipe(). The
    // test therefore also relies on the storage staying in the same place.
    const auto storage = text.Storage();
    EXPECT_TRUE(std::all_of(storage.begin() + 4, storage.end(), [](char c) { return c == 0; }))
        << "nothing of the longer text stays behind the shorter";
    // A text over the limit is cut to 255 characters rather than refused.
    text.Set(std::string(300, 'x'));
    EXPECT_EQ(text.Get().size(), 255u);
    text.Wipe();
    EXPECT_TRUE(std::all_of(storage.begin(), storage.end(), [](char c) { return c == 0; }));
    EXPECT_EQ(text.Get(), "");
}

// ------------------------------------------------------------ the keychain notice

TEST_F(Passwords, TheKeychainNoticeIsShownOncePerPreferences) {
    EXPECT_EQ(ShowKeychainNoticeOnce(nullptr), 0) << "without preferences nothing is asked";
    MakePreferences();
    {
        // Each answerer lives in its own block, so that its timer is gone before the next one with
        // a different key starts.
        AlertAnswerer cancel(Qt::Key_Escape);
        EXPECT_EQ(ShowKeychainNoticeOnce(nullptr), kKeychainUserCanceled);
        EXPECT_EQ(cancel.messages.size(), 1u);
        // A cancelled notice is not remembered, so it comes up again at the next call, as the
        // second block shows.
        EXPECT_FALSE(gPreferences->GetBoolean(kKeychainNoticeKey, false));
    }
    {
        AlertAnswerer confirm(Qt::Key_Return);
        EXPECT_EQ(ShowKeychainNoticeOnce(nullptr), 0);
        EXPECT_EQ(confirm.messages.size(), 1u);
        // The confirmation has set the key in the preferences, so this call succeeds without an
        // alert and the message count stays at one.
        EXPECT_EQ(ShowKeychainNoticeOnce(nullptr), 0);
        EXPECT_EQ(confirm.messages.size(), 1u) << "not asked again";
    }
    EXPECT_TRUE(gPreferences->GetBoolean(kKeychainNoticeKey, false));
}

// ------------------------------------------------------------ name and password

TEST_F(Passwords, TryKeychainLogsInWithAGoodEntryAndDeletesARefusedOne) {
    struct Case {
        const char* what;
        const char* storedAccount; // nullptr: no entry
        const char* storedPassword;
        bool result;
        std::string name;
        bool entryLeft;
    };
    // The name tells whether the entry was taken over: "anna" after a login, the default user's
    // name otherwise. A refused entry must be gone afterwards, while the right one stays.
    const Case cases[] = {
        {"no entry", nullptr, nullptr, false, PwRoman("Erika Müller"), false},
        {"right password", "anna", "richtig", true, "anna", true},
        {"refused password", "anna", "falsch", false, PwRoman("Erika Müller"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.storedAccount)
            ASSERT_EQ(KeychainAddPassword("Zentavo", c.storedAccount, c.storedPassword), 0);
        auto* handler = new TCheckingHandler();
        handler->InitPasswordHandler(true, "Zentavo", nullptr);
        EXPECT_EQ(handler->fIdentification->GetName(), PwRoman("Erika Müller")) << "the logged-in user's name";
        EXPECT_EQ(handler->TryKeychain(), c.result);
        EXPECT_EQ(handler->fIdentification->GetName(), c.name);
        EXPECT_EQ(KeychainHasPassword("Zentavo", "anna"), c.entryLeft);
        handler->Free();
        // Clears the entry that a successful login leaves, so each case begins with an empty
        // keychain. The result is ignored because in the other cases there is nothing left to
        // delete.
        KeychainDeletePassword("Zentavo", "anna");
    }
}

TEST_F(Passwords, AskPasswordRefusesAWrongPasswordAndStoresOnlyAVerifiedOne) {
    auto* handler = new TCheckingHandler();
    handler->InitPasswordHandler(false, "Zentavo", nullptr);
    // The dialog is read at each call, not when the lambda is made: fDialog stays null until
    // AskPassword() has set the dialog up.
    const auto field = [&](const char* id) {
        return dynamic_cast<TStaticText*>(handler->fDialog->FindSubView(PwCode(id)));
    };
    // The refusal alert comes up inside the first step and waits there. This timer confirms it,
    // while LoopSteps holds back the second step until the first has returned.
    AlertAnswerer answer(Qt::Key_Return);
    bool refused = false;
    LoopSteps steps({
        [&] {
            EXPECT_EQ(PwTextOf(field("NAME")), PwRoman("Erika Müller"));
            field("NAME")->SetText("anna", false);
            field("PSWD")->SetText("falsch", false);
            dynamic_cast<TCheckBox*>(handler->fDialog->FindSubView(ui::FourCC("KEYC")))->SetState(true, false);
            // Two things must hold: Dismiss() raises no failure to its caller, and the dialog is
            // still up. The result is kept in a variable and checked after the run.
            refused = FailureRaisedBy([&] { handler->fDialog->Dismiss(kOK); }) == 0 &&
                      !handler->fDialog->fDismissed;
        },
        [&] {
            // Just the password is replaced; the name and the ticked keychain box still stand from
            // the first step.
            field("PSWD")->SetText("richtig", false);
            handler->fDialog->Dismiss(kOK);
        },
    }, [&] { return handler->fDialog ? dynamic_cast<TWindow*>(handler->fDialog->GetWindow()) : nullptr; });
    // Blocks until the second step dismisses the dialog; both steps run inside this call.
    EXPECT_TRUE(handler->AskPassword());
    EXPECT_TRUE(refused) << "the dialog stays open after a refused password";
    ASSERT_GE(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0], "Name oder Kennwort sind nicht richtig.");
    EXPECT_EQ(handler->fIdentification->GetName(), "anna");
    EXPECT_EQ(handler->fIdentification->GetPassword(), "richtig");
    std::string stored;
    // The box was already ticked at the refused attempt, so the stored value being the second
    // password shows that storing waits for the verification.
    ASSERT_EQ(KeychainGetPassword("Zentavo", "anna", stored), 0) << "verified and asked for: stored";
    EXPECT_EQ(stored, "richtig");
    handler->Free();
}

// ------------------------------------------------------------ single password

TEST_F(Passwords, CheckInputAppliesTheRulesInOrder) {
    auto* handler = new TSinglePasswordHandler();
    // The cases below need the settings at the end of this call: digits only, at most 6 and at
    // least 4 characters.
    handler->InitSinglePasswordHandler(5720, "PIN", "", "", nullptr, "svc", "acc", false, 0, true, 6, 4, true);
    TSinglePasswordDialogView* dialog = SingleDialog(handler);
    ASSERT_NE(dialog, nullptr);
    auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(kPswd));
    auto* message = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("ALRT")));
    TView* ok = dialog->FindSubView(kOK);
    struct Case {
        bool required;
        const char* text;
        bool valid;
        int16_t item; // of 'STR#' 1050; 0 no message
    };
    // "123" is below 4 and "1234567" above 6. "12345a7" breaks two rules, being 7 long and holding
    // a letter, and must give message 1, so the characters are checked before the length. An
    // optional password may be empty, but "12" is still too short. An empty required one is
    // invalid without a message.
    const Case cases[] = {
        {true, "123", false, 2},     {true, "12a4", false, 1}, {true, "1234567", false, 3},
        {true, "1234", true, 0},     {true, "123456", true, 0}, {true, "", false, 0},
        {false, "", true, 0},        {false, "12", false, 2},   {true, "12345a7", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.required ? " required" : " optional"));
        // Set directly on the handler, which the dialog asks at each check, so one dialog serves
        // both kinds of case.
        handler->fRequired = c.required;
        field->SetText(c.text, false);
        EXPECT_EQ(dialog->CheckInput(), c.valid);
        // CheckInput() does more than answer: it also enables or disables OK and sets or clears
        // the message, and the three must agree.
        EXPECT_EQ(ok->IsViewEnabled(), c.valid);
        std::string shown;
        message->GetText(shown);
        EXPECT_EQ(shown, c.item ? res::GetIndString(kPasswordMessages, c.item) : "");
    }
    handler->Free();
}

TEST_F(Passwords, SetupShowsTheTextsAndTheAttemptAndHidesTheKeychainBox) {
    auto* handler = new TSinglePasswordHandler();
    // The keychain storage is off, which hides the box, and the attempt is 3, which appears in the
    // retry line.
    handler->InitSinglePasswordHandler(5720, "PIN eingeben", "Bitte die PIN", "Konto 1234", nullptr, "svc", "acc",
                                       false, 3, true, 6, 4, true);
    TSinglePasswordDialogView* dialog = SingleDialog(handler);
    ASSERT_NE(dialog, nullptr);
    handler->SetupDialog(dialog);
    const auto text = [&](const char* id) {
        std::string shown;
        dynamic_cast<TStaticText*>(dialog->FindSubView(PwCode(id)))->GetText(shown);
        return shown;
    };
    EXPECT_EQ(text("PRMT"), "Bitte die PIN");
    EXPECT_EQ(text("INFO"), "Konto 1234");
    EXPECT_EQ(text("RTRY"), "Versuch 3: Das zuletzt eingegebene Kennwort war falsch.");
    EXPECT_FALSE(dialog->FindSubView(ui::FourCC("KEYC"))->IsShown());
    std::string title;
    window_->GetTitle(title);
    EXPECT_EQ(title, "PIN eingeben");
    // The same dialog is set up again for a first attempt, so the retry line must be cleared and
    // not just left alone.
    handler->fAttempt = 0;
    handler->SetupDialog(dialog);
    EXPECT_EQ(text("RTRY"), "");
    handler->Free();
}

TEST_F(Passwords, AskGivesThePasswordStoresItOnceAllowedAndBlanksTheField) {
    MakePreferences();
    auto* handler = new TRecordingSingleHandler();
    handler->InitSinglePasswordHandler(5720, "PIN", "", "", nullptr, "Bank", "12345", true, 0, true, 6, 4, true);
    AlertAnswerer answer(Qt::Key_Return);
    TStaticText* field = nullptr;
    LoopSteps steps({[&] {
        // The window is kept because the test looks into the field after Ask() has returned, and
        // then frees the window itself.
        window_ = dynamic_cast<TWindow*>(handler->fDialog->GetWindow());
        field = dynamic_cast<TStaticText*>(handler->fDialog->FindSubView(kPswd));
        // Nothing has been entered yet, and the password is required, so OK must leave the dialog
        // open without raising a failure.
        EXPECT_TRUE(FailureRaisedBy([&] { handler->fDialog->Dismiss(kOK); }) == 0 && !handler->fDialog->fDismissed)
            << "an empty required PIN does not dismiss";
        field->SetText("4711", false);
        dynamic_cast<TCheckBox*>(handler->fDialog->FindSubView(ui::FourCC("KEYC")))->SetState(true, false);
        // The step holds the event loop, so no idle time passes between setting the text and
        // pressing OK. The dialog gets its idle call by hand.
        handler->fDialog->DoIdle();
        handler->fDialog->Dismiss(kOK);
    }}, [&] { return handler->fDialog ? dynamic_cast<TWindow*>(handler->fDialog->GetWindow()) : nullptr; });
    // Starts with another value so that the check below sees it replaced.
    std::string password = "alt";
    ASSERT_TRUE(handler->Ask(password));
    EXPECT_EQ(password, "4711");
    EXPECT_EQ(answer.messages.size(), 1u) << "the keychain notice before the first entry";
    std::string stored;
    ASSERT_EQ(KeychainGetPassword("Bank", "12345", stored), 0);
    EXPECT_EQ(stored, "4711");
    ASSERT_NE(field, nullptr);
    std::string left;
    field->GetText(left);
    // The field is overwritten with 255 blanks, the full length a text may have, so no tail of a
    // longer password could remain.
    EXPECT_EQ(left, std::string(255, ' ')) << "the password does not stay in the field";

    // A second run changes the entry without asking again; a cancel gives
    // nothing.
    window_->Free();
    // Cleared after the free so that nothing later reaches the window through a dangling pointer.
    // The field pointer from the first run is dead from here on as well.
    window_ = nullptr;
    LoopSteps again({[&] {
        window_ = dynamic_cast<TWindow*>(handler->fDialog->GetWindow());
        dynamic_cast<TStaticText*>(handler->fDialog->FindSubView(kPswd))->SetText("0815", false);
        dynamic_cast<TCheckBox*>(handler->fDialog->FindSubView(ui::FourCC("KEYC")))->SetState(true, false);
        handler->fDialog->DoIdle();
        handler->fDialog->Dismiss(kOK);
    }}, [&] { return handler->fDialog ? dynamic_cast<TWindow*>(handler->fDialog->GetWindow()) : nullptr; });
    ASSERT_TRUE(handler->Ask(password));
    // The count is still one: the confirmed notice is remembered in the preferences made at the
    // start of the test.
    EXPECT_EQ(answer.messages.size(), 1u);
    ASSERT_EQ(KeychainGetPassword("Bank", "12345", stored), 0);
    EXPECT_EQ(stored, "0815");
    window_->Free();
    window_ = nullptr;
    LoopSteps cancel({[&] {
        window_ = dynamic_cast<TWindow*>(handler->fDialog->GetWindow());
        handler->fDialog->Dismiss(ui::FourCC("CNCL"));
    }}, [&] { return handler->fDialog ? dynamic_cast<TWindow*>(handler->fDialog->GetWindow()) : nullptr; });
    EXPECT_FALSE(handler->Ask(password));
    // The variable still held "0815" from the second run, so this shows that a cancel empties it
    // rather than leaving it untouched.
    EXPECT_EQ(password, "");
    handler->Free();
}

// ------------------------------------------------------------ the fields

TEST_F(Passwords, ThePlainFieldRefusesDeadKeyCharacters) {
    ASSERT_NE(OpenWindow(5721), nullptr);
    auto* field = dynamic_cast<TPlainPasswordEditText*>(window_->FindSubView(kPswd));
    ASSERT_NE(field, nullptr);
    struct Case {
        std::string text;
        int32_t error;
    };
    // The characters refused are the accents standing alone, as a dead key leaves them: ^, ` and
    // ~, and in Mac Roman AB, AC, F6 and F7. Finished letters such as ü and ß pass, and so does an
    // empty text. The 300 characters give the inherited length error instead.
    const Case cases[] = {
        {"abc123", 0},   {PwRoman("Grüße"), 0}, {"a^b", 1},         {"a`b", 1},     {"a~b", 1},
        {"\xAB", 1},     {"\xAC", 1},           {"x\xF6", 1},       {"x\xF7", 1},   {"", 0},
        {std::string(300, 'a'), kTextTooLong},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(field->ValidateText(c.text, &message), c.error) << c.text;
        // The message is compared for the refused characters alone; the length error has a code of
        // its own.
        if (c.error == 1)
            EXPECT_EQ(message, res::GetIndString(kPasswordMessages, kPasswordMessageBadCharacters));
    }
}

TEST_F(Passwords, SecureInputIsHeldExactlyWhileTheFieldIsEditedAndActive) {
    TPasswordEditText* field = nullptr;
    TEditText* other = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenFieldWindow(field, other));
    // The count is process-wide, so the test compares with its value at the start instead of
    // expecting zero.
    const int32_t before = security::SecureInputCount();

    ASSERT_TRUE(field->BecomeTarget());
    ASSERT_NE(field->fFieldEditor, nullptr);
    EXPECT_EQ(security::SecureInputCount(), before + 1) << "editing starts";
    EXPECT_TRUE(field->fFieldEditor->fPassword) << "the editor shows bullets over this field";
    field->Activate(false);
    EXPECT_EQ(security::SecureInputCount(), before) << "deactivated while edited";
    field->Activate(true);
    EXPECT_EQ(security::SecureInputCount(), before + 1);
    // Selecting new text touches the running edit. It must not take secure input a second time, or
    // one release at the end would not bring the count back.
    field->SetTextSelected("neu");
    EXPECT_EQ(security::SecureInputCount(), before + 1) << "one field holds it once";
    // Moving the target ends the editing of the password field, which has to give secure input
    // back and must not leave the bullets on for the plain field.
    ASSERT_TRUE(other->BecomeTarget());
    EXPECT_EQ(security::SecureInputCount(), before) << "editing ends";
    EXPECT_FALSE(other->fFieldEditor->fPassword);
    other->Activate(false);
    EXPECT_EQ(security::SecureInputCount(), before) << "other fields take no part";
    other->Activate(true);

    ASSERT_TRUE(field->BecomeTarget());
    EXPECT_EQ(security::SecureInputCount(), before + 1);
    // The field is destroyed in the middle of an edit, with no orderly end. Its hold must be
    // released all the same, or secure input would stay on for the rest of the process.
    window_->Free();
    window_ = nullptr;
    EXPECT_EQ(security::SecureInputCount(), before) << "freed while edited";
}

TEST_F(Passwords, TheCapsLockSignFollowsTheStateWhileEditing) {
    TPasswordEditText* field = nullptr;
    TEditText* other = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenFieldWindow(field, other));
    // Replaces the keyboard's real state, so the result does not depend on the machine the test
    // runs on.
    security::SetCapsLockSourceForTesting([] { return std::optional<bool>(true); });
    ASSERT_TRUE(field->BecomeTarget());
    ASSERT_NE(field->fCapsLockSign, nullptr);
    // The sign is shown by being put into the field as a subview and hidden by being taken out, so
    // fSuperView tells which it is.
    EXPECT_EQ(field->fCapsLockSign->fSuperView, field) << "shown when editing starts with caps lock on";
    EXPECT_EQ(field->fCapsLockSign->fSize, (VPoint{15, 15}));
    // VPoint takes the vertical part first: the sign sits at the top inset and 15 plus the right
    // inset in from the right edge, thus in the upper right corner.
    EXPECT_EQ(field->fCapsLockSign->fLocation,
              (VPoint{field->fInsets.top, field->fSize.h - 15 - field->fInsets.right}));
    EXPECT_NE(field->fCapsLockSign->fImage, nullptr) << "capslock.tiff is read";

    // Hands the field a keyboard event that carries just the modifier bits, as a press or release
    // of a modifier key would.
    const auto modifiers = [&](uint32_t bits) {
        ui::EventRef event = ui::NewEvent(ui::kEventClassKeyboard, 4);
        event->Set(ui::kEventParamKeyModifiers, ui::typeUInt32, bits);
        int16_t request = 0;
        return field->HandleViewEvent(ui::kEventClassKeyboard, 4, request, event, nullptr);
    };
    // The source set above still reports caps lock as on, yet the sign goes: during editing the
    // bits in the event decide.
    EXPECT_EQ(modifiers(0), ui::noErr);
    EXPECT_EQ(field->fCapsLockSign->fSuperView, nullptr);
    // Shift is held as well, so the caps-lock bit must be picked out of the mask and not compared
    // with the whole value.
    EXPECT_EQ(modifiers(ui::alphaLock | ui::shiftKey), ui::noErr);
    EXPECT_EQ(field->fCapsLockSign->fSuperView, field);
    ASSERT_TRUE(other->BecomeTarget());
    EXPECT_EQ(field->fCapsLockSign->fSuperView, nullptr) << "gone when editing ends";
    // The source matters again when editing starts: with caps lock off the sign does not appear.
    security::SetCapsLockSourceForTesting([] { return std::optional<bool>(false); });
    ASSERT_TRUE(field->BecomeTarget());
    EXPECT_EQ(field->fCapsLockSign->fSuperView, nullptr);
}

// ------------------------------------------------------------ what a person sees

QImage PwGrab(TWindow* window) {
    // Lets pending layout and painting happen before the grab. Several rounds are run because
    // handling one event can post further ones.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    std::unique_ptr<cg::Bitmap> grab = ui::GrabWindow(window->fWindow, ToolkitOnRealScreen());
    if (!grab)
        return {};
    const QImage image = *static_cast<const QImage*>(grab->NativeImage());
    // Scaled to the window's own size, so that view coordinates can be used as pixel positions
    // even where the screen has more pixels than points.
    return image.scaled(int(window->fSize.h), int(window->fSize.v), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Takes the view's location as its place in the window, which holds if its parent starts at the
// window's top left corner. The offsets h and v count from the view's own corner.
QImage PwPart(const QImage& grab, TView* view, int h, int v, int width, int height) {
    return grab.copy(view->fLocation.h + h, view->fLocation.v + v, width, height);
}

TEST_F(Passwords, TheDialogShowsBulletsNeverTheTextAndTheCapsLockSign) {
    auto* handler = new TSinglePasswordHandler();
    // The digits-only rule is off and up to 20 characters are allowed, because the test needs a
    // password made of words that text recognition could find.
    handler->InitSinglePasswordHandler(5720, "PIN", "Bitte die PIN eingeben", "", nullptr, "svc", "acc", true, 0,
                                       false, 20, 4, true);
    TSinglePasswordDialogView* dialog = SingleDialog(handler);
    ASSERT_NE(dialog, nullptr);
    handler->SetupDialog(dialog);
    auto* field = dynamic_cast<TPasswordEditText*>(dialog->FindSubView(kPswd));
    ASSERT_NE(field, nullptr);
    window_->Open();
    window_->Select(false);

    security::SetCapsLockSourceForTesting([] { return std::optional<bool>(true); });
    ASSERT_TRUE(field->BecomeTarget());
    field->SetText("HALLOWELT", true);
    // The grabs are taken in an order where compared pictures differ in one thing: editing and
    // capsOff in the sign, resting and restingEmpty in the text, signAtRest and restingEmpty in
    // the sign without an edit.
    const QImage editing = PwGrab(window_);
    ASSERT_FALSE(editing.isNull());
    ui::EventRef released = ui::NewEvent(ui::kEventClassKeyboard, 4);
    released->Set(ui::kEventParamKeyModifiers, ui::typeUInt32, uint32_t{0});
    int16_t request = 0;
    field->HandleViewEvent(ui::kEventClassKeyboard, 4, request, released, nullptr);
    const QImage capsOff = PwGrab(window_);
    field->EditorToText();
    const QImage resting = PwGrab(window_);
    field->SetText("", true);
    const QImage restingEmpty = PwGrab(window_);

    // Called directly, as no edit is meant to be running here, so the sign is seen apart from the
    // editor. It is taken out again after the grab.
    field->ShowCapsLockSign(true, true);
    const QImage signAtRest = PwGrab(window_);
    field->ShowCapsLockSign(false, true);
    // The sign's corner of the field shows it while caps lock is on.
    const int signH = field->fSize.h - 15 - field->fInsets.right, signV = field->fInsets.top;
    EXPECT_NE(PwPart(signAtRest, field, signH, signV, 15, 15), PwPart(restingEmpty, field, signH, signV, 15, 15));
    EXPECT_NE(PwPart(editing, field, signH, signV, 15, 15), PwPart(capsOff, field, signH, signV, 15, 15));
    // Bullets at rest: the field's text area is not empty.
    const int textHeight = field->fSize.v - 8;
    EXPECT_NE(PwPart(resting, field, 4, 4, 100, textHeight), PwPart(restingEmpty, field, 4, 4, 100, textHeight));

    const std::string folder = ZENTAVO_TEST_ARTEFACT_DIR;
    for (const auto& [image, name] : {std::pair{editing, "password-editing.png"}, std::pair{resting, "password-resting.png"}}) {
        // Enlarged three times, since text recognition does poorly on letters of screen size.
        const QImage large = image.scaled(image.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const std::string path = folder + "/" + (ToolkitOnRealScreen() ? "x11-" : "offscreen-") + name;
        ASSERT_TRUE(large.save(QString::fromStdString(path))) << path;
        // The recognition program is optional. Without it the pictures are still saved and the
        // comparisons above still count; just the reading back is left out.
        if (access("/usr/bin/tesseract", X_OK) != 0) {
            std::printf("tesseract is not installed: the dialog is not read back\n");
            continue;
        }
        // The path stands in single quotes for the shell, so the artefact folder must not contain
        // one. OMP_THREAD_LIMIT=1 keeps the program to one thread, and --psm 6 treats the picture
        // as a single block of text.
        const std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout --psm 6 2>/dev/null");
        // Finding the prompt proves that the recognition works on this picture; without that, not
        // finding the password would mean nothing. The password is then searched for in halves, so
        // that a partly read one is noticed too.
        EXPECT_NE(text.find("PIN"), std::string::npos) << "the prompt is read: " << text;
        EXPECT_EQ(text.find("HALLO"), std::string::npos) << name << " shows the password: " << text;
        EXPECT_EQ(text.find("WELT"), std::string::npos) << name << " shows the password: " << text;
    }
    handler->Free();
}

} // namespace

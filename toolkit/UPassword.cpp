/*
 * Keeps passwords in the keychain and asks the user for them in modal dialogs. Texts inside the
 * program are Mac Roman, at most 255 bytes; the keychain routines turn them into UTF-8 and look up
 * existing entries by UTF-8 names first, then by the unconverted bytes. A handler tries the
 * keychain if told to, builds its window from a view resource, sets itself as the dialog's handler
 * and runs the dialog modally; the dialog calls back into the handler, or reads its limits, before
 * OK may close it. The password field draws bullets and holds the system's secure input while it
 * is edited. Plain copies of a password are wiped after use along the normal paths, and keychain
 * routines answer a status, 0 for success, where the dialogs raise failures.
 */
#include "UPassword.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "UButtons.h"
#include "UCGImageView.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UPreferences.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "cf/SystemVersion.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"
#include "security/SecureInput.h"
#include "ui/Alerts.h"
#include "ui/Events.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TUserIdentification, TMAObject)
MA_DEFINE_CLASS(TPasswordHandler, TMAObject)
MA_DEFINE_CLASS(TSinglePasswordHandler, TMAObject)
MA_DEFINE_CLASS(TPasswordEditText, TEditText)
MA_DEFINE_CLASS(TPlainPasswordEditText, TPasswordEditText)
MA_DEFINE_CLASS(TPasswordDialogView, TDialogView)
MA_DEFINE_CLASS(TNameAndPasswordDialogView, TDialogView)
MA_DEFINE_CLASS(TSinglePasswordDialogView, TDialogView)

namespace {

// These identifiers must match the view resources. A missing DLOG view raises a failure in both
// dialogs, as does a missing KEYC in the name dialog or a missing PSWD in the single one; other
// missing fields just read as empty text.
constexpr uint32_t kNameItem = ui::FourCC("NAME");
constexpr uint32_t kPasswordItem = ui::FourCC("PSWD");
constexpr uint32_t kKeychainItem = ui::FourCC("KEYC");
constexpr uint32_t kOKItem = ui::FourCC("OK  ");
constexpr uint32_t kDialogItem = ui::FourCC("DLOG");
constexpr uint32_t kRetryItem = ui::FourCC("RTRY");
constexpr uint32_t kPromptItem = ui::FourCC("PRMT");
constexpr uint32_t kInformationItem = ui::FourCC("INFO");
constexpr uint32_t kMessageItem = ui::FourCC("ALRT");
constexpr uint32_t kModifiersChanged = 4;
constexpr int16_t kCapsLockSignSize = 15;
// A Mac Roman code, as the drawn text is Mac Roman; one byte stands for one typed character.
constexpr uint8_t kBullet = 0xA5;

// Secure input is the system's from 10.3 on; decided at the unit's start.
bool gUseSecureInput = true;

// Guards gUserNameForTesting, which a test may set while another thread asks for the name.
std::mutex gUserNameMutex;
std::optional<std::string> gUserNameForTesting;

// The span borrows the string's bytes, so the string must outlive it and stay unchanged meanwhile.
std::span<const uint8_t> PasswordBytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Cuts at 255 bytes. Mac Roman has one byte for a character, so the cut cannot split one.
std::string Limited(std::string_view text) { return std::string(text.substr(0, 255)); }

// Looks an entry up with the UTF-8 names first, then with the raw ones;
// `raw` tells which form found it.
int32_t FindInBothForms(const std::string& service, const std::string* account, std::string* password,
                        security::PasswordItem* item, bool* raw = nullptr) {
    if (raw)
        *raw = false;
    // Any failure leads to the second try, a name that does not convert included, not just an
    // entry that was not found. For pure ASCII names both tries search for the same bytes.
    const int32_t status = FindGenericPasswordItem(service, account, password, false, item);
    if (status == 0)
        return 0;
    // Set before the second try, so `raw` is also true when both fail; it has a meaning only
    // together with status 0.
    if (raw)
        *raw = true;
    return FindGenericPasswordItem(service, account, password, true, item);
}

// A new account name in the form of the entry's other names, so that the
// entry is found again by the same lookup.
int32_t AccountInFormOf(bool raw, const std::string& account, std::string& bytes) {
    // An "ü" in the account becomes the single byte 9F when `raw` is true and the two bytes C3 BC
    // when it is not. Mixing the forms in one entry would hide it from both lookups, since each
    // uses one form for service and account alike.
    std::optional<KeychainBytes> argument;
    if (const int32_t status = KeychainTextArgument(&account, raw, argument))
        return status;
    bytes.assign(argument->begin(), argument->end());
    return 0;
}

// A null view, or one that is no text field, gives empty text, so callers can pass the result of
// FindSubView unchecked.
std::string TextOf(TView* view) {
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(view))
        field->GetText(text);
    return text;
}

// Does nothing for a null view or one that is no text field, as TextOf does.
void SetTextOf(TView* view, const std::string& text, bool redraw) {
    if (auto* field = dynamic_cast<TStaticText*>(view))
        field->SetText(text, redraw);
}

// Null when the view is in no window; the alerts then get no parent window.
ui::WindowRef SystemWindowOf(TView* view) {
    auto* window = view ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr;
    return window ? window->fWindow : nullptr;
}

// Closes the dialog's window on every way out, failures included.
class DialogWindowCloser {
public:
    explicit DialogWindowCloser(TWindow* window) : fWindow(window) {}
    // Runs when the asking method returns, so field texts and the checkbox must be read before
    // that, and the window and its views not used afterwards.
    ~DialogWindowCloser() {
        if (fWindow)
            fWindow->Close();
    }
    // A copy would close the same window a second time.
    DialogWindowCloser(const DialogWindowCloser&) = delete;
    DialogWindowCloser& operator=(const DialogWindowCloser&) = delete;

private:
    TWindow* fWindow;
};

// The window of the dialog, placed over the parent (as a sheet) when there
// is one.
TWindow* MakePasswordDialogWindow(int16_t viewId, TWindow* parent) {
    TWindow* window = NewWindowFromViewResource(viewId, nullptr);
    // A view resource that cannot be built raises a failure here, before there is a window to
    // close.
    FailNil(window);
    window->SetParentWindow(parent, parent ? kTransitionSheet : kTransitionPlain);
    return window;
}

} // namespace

// ------------------------------------------------------------ keychain routines

int32_t StringToKeychainBytes(std::string_view text, KeychainBytes& bytes) {
    // Cleared first, so a failed conversion leaves no bytes of an earlier text behind.
    bytes.clear();
    auto utf8 = cf::ConvertText(text, cf::Encoding::MacRoman, cf::Encoding::UTF8);
    if (!utf8)
        return kKeychainConversionError;
    bytes.assign(utf8->begin(), utf8->end());
    // The converted text may be a password, so this intermediate copy is overwritten before its
    // memory is given back.
    WipeString(*utf8);
    return 0;
}

// Keeps "no text" and "empty text" apart: a null pointer leaves the argument without a value,
// which the search takes as no account given, while an empty string becomes a present argument of
// zero bytes.
int32_t KeychainTextArgument(const std::string* text, bool raw, std::optional<KeychainBytes>& argument) {
    argument.reset();
    if (!text)
        return 0;
    argument.emplace();
    if (raw) {
        argument->assign(text->begin(), text->end());
        return 0;
    }
    return StringToKeychainBytes(*text, *argument);
}

// Reads stored bytes as UTF-8 whatever form the entry's names have, because passwords are written
// as UTF-8 even to entries found by raw names.
int32_t KeychainBytesToString(std::span<const uint8_t> bytes, std::string& text) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto unicode = cf::DecodeText(view, cf::Encoding::UTF8);
    if (!unicode) {
        // Bytes that do not decode as UTF-8 are taken as Mac Roman just as they are, cut to 255.
        text.assign(view.substr(0, 255));
        return 0;
    }
    auto roman = cf::EncodeText(*unicode, cf::Encoding::MacRoman);
    // The decoded copy has two bytes per unit, hence the factor. It is wiped before the result is
    // checked, so the failing path leaves no copy either.
    WipeBuffer(unicode->data(), unicode->size() * sizeof(char16_t));
    // Valid UTF-8 with a character Mac Roman lacks ends here, and `text` keeps its old content.
    if (!roman)
        return kKeychainConversionError;
    text.assign(*roman, 0, std::min<size_t>(roman->size(), 255));
    WipeString(*roman);
    return 0;
}

void WipeBuffer(void* buffer, size_t count) { SecureWipe(buffer, count); }

// Overwrites the characters before clear, which by itself just sets the length to 0 and leaves
// them in memory.
void WipeString(std::string& text) {
    SecureWipe(text.data(), text.size());
    text.clear();
}

// One lookup in one form. Service and account are converted the same way, and the password is
// requested from the keychain only when the caller passes a place for it.
int32_t FindGenericPasswordItem(const std::string& service, const std::string* account, std::string* password,
                                bool raw, security::PasswordItem* item) {
    std::optional<KeychainBytes> serviceBytes, accountBytes;
    if (const int32_t status = KeychainTextArgument(&service, raw, serviceBytes))
        return status;
    if (const int32_t status = KeychainTextArgument(account, raw, accountBytes))
        return status;
    const std::string serviceText(serviceBytes->begin(), serviceBytes->end());
    // Stays without a value for a null account, so the search is by service alone.
    std::optional<std::string_view> accountView;
    // Declared outside the block because accountView points into it and is still used in the
    // search below.
    std::string accountText;
    if (accountBytes) {
        accountText.assign(accountBytes->begin(), accountBytes->end());
        accountView = accountText;
    }
    KeychainBytes found;
    const int32_t status =
        security::FindGenericPassword(serviceText, accountView, password ? &found : nullptr, item);
    // Returning before the conversion means that a pure search succeeds even for an entry whose
    // password could not be shown in Mac Roman.
    if (status != 0 || !password)
        return status;
    return KeychainBytesToString(found, *password);
}

int32_t KeychainFindPassword(const std::string& service, const std::string* account, std::string* password,
                             security::PasswordItem* item) {
    return FindInBothForms(service, account, password, item);
}

// The same pattern as the generic search, with the server as the one text to convert; port,
// protocol and authentication go through unchanged.
int32_t FindInternetPasswordItem(const std::string& server, uint16_t port, uint32_t protocol,
                                 security::PasswordItem* item, std::string* password, uint32_t authentication,
                                 bool raw) {
    std::optional<KeychainBytes> serverBytes;
    if (const int32_t status = KeychainTextArgument(&server, raw, serverBytes))
        return status;
    const std::string serverText(serverBytes->begin(), serverBytes->end());
    KeychainBytes found;
    const int32_t status = security::FindInternetPassword(serverText, port, protocol, authentication,
                                                          password ? &found : nullptr, item);
    if (status != 0 || !password)
        return status;
    return KeychainBytesToString(found, *password);
}

int32_t FindInternetPasswordItemAnyForm(const std::string& server, uint16_t port, uint32_t protocol,
                                        security::PasswordItem* item, std::string* password,
                                        uint32_t authentication) {
    const int32_t status = FindInternetPasswordItem(server, port, protocol, item, password, authentication, false);
    // Any failure of the UTF-8 form, not just "not found", leads to the raw form, and the status
    // of that second try is the one returned.
    if (status == 0)
        return 0;
    return FindInternetPasswordItem(server, port, protocol, item, password, authentication, true);
}

int32_t ShowKeychainNoticeOnce(TWindow* window) {
    // Without preferences there is nowhere to remember the answer, so the notice is skipped and
    // counts as accepted.
    if (!gPreferences || gPreferences->GetBoolean(kKeychainNoticeKey, false))
        return 0;
    // Any answer but button 1 cancels and leaves the preference unset, so the notice comes again
    // the next time.
    if (StdAlert(kKeychainNoticeAlert, window ? window->fWindow : nullptr) != 1)
        return kKeychainUserCanceled;
    gPreferences->SetBoolean(true, kKeychainNoticeKey);
    // Written at once, so the answer does not depend on a later save of the preferences.
    gPreferences->WritePreferences();
    return 0;
}

// New entries get UTF-8 names, which the first try of FindInBothForms then finds. An empty
// password is allowed, an empty service or account is not.
int32_t KeychainAddPassword(const std::string& service, const std::string& account, const std::string& password) {
    if (service.empty() || account.empty())
        return security::kPasswordParamError;
    KeychainBytes serviceBytes, accountBytes, passwordBytes;
    if (const int32_t status = StringToKeychainBytes(service, serviceBytes))
        return status;
    if (const int32_t status = StringToKeychainBytes(account, accountBytes))
        return status;
    // All three texts are converted before the keychain is touched, so a text that fails leaves no
    // partial entry.
    if (const int32_t status = StringToKeychainBytes(password, passwordBytes))
        return status;
    security::PasswordItem item;
    item.service.assign(serviceBytes.begin(), serviceBytes.end());
    item.account.assign(accountBytes.begin(), accountBytes.end());
    return security::AddPassword(item, passwordBytes);
}

int32_t KeychainChangePassword(const std::string& service, const std::string& account,
                               const std::string& newPassword) {
    if (service.empty() || account.empty())
        return security::kPasswordParamError;
    // The item found tells the keychain which entry to change; its names stay in the form they
    // have, while the password is written as UTF-8.
    security::PasswordItem item;
    if (const int32_t status = FindInBothForms(service, &account, nullptr, &item))
        return status;
    KeychainBytes passwordBytes;
    if (const int32_t status = StringToKeychainBytes(newPassword, passwordBytes))
        return status;
    return security::ChangePassword(item, passwordBytes);
}

namespace {

// Gives the entry of (service, account) the new account, written in the
// form its other names have, and, when given, the new password as UTF-8.
int32_t RenameKeychainEntry(const std::string& service, const std::string& account, const std::string& newAccount,
                            const std::string* newPassword) {
    if (service.empty() || account.empty() || newAccount.empty())
        return security::kPasswordParamError;
    security::PasswordItem item;
    bool raw = false;
    if (const int32_t status = FindInBothForms(service, &account, nullptr, &item, &raw))
        return status;
    // The new password is converted before the rename is requested as well, and both go in one
    // call, so a conversion error changes neither name nor password.
    std::string accountBytes;
    if (const int32_t status = AccountInFormOf(raw, newAccount, accountBytes))
        return status;
    // Without a new password none is handed on; this is the path of KeychainRenameAccount.
    if (!newPassword)
        return security::RenamePasswordAccount(item, accountBytes, std::nullopt);
    KeychainBytes passwordBytes;
    if (const int32_t status = StringToKeychainBytes(*newPassword, passwordBytes))
        return status;
    return security::RenamePasswordAccount(item, accountBytes, std::span<const uint8_t>(passwordBytes));
}

} // namespace

int32_t KeychainRenameAccount(const std::string& service, const std::string& account,
                              const std::string& newAccount) {
    return RenameKeychainEntry(service, account, newAccount, nullptr);
}

int32_t KeychainChangeAccountAndPassword(const std::string& service, const std::string& account,
                                         const std::string& newAccount, const std::string& newPassword) {
    return RenameKeychainEntry(service, account, newAccount, &newPassword);
}

// Asks for neither password nor item, so it tells just that an entry exists. Empty names answer
// false without a search.
bool KeychainHasPassword(const std::string& service, const std::string& account) {
    return !service.empty() && !account.empty() && FindInBothForms(service, &account, nullptr, nullptr) == 0;
}

int32_t KeychainGetAccount(const std::string& service, std::string& account, std::string& password) {
    if (service.empty())
        return security::kPasswordParamError;
    security::PasswordItem item;
    // No account is given, so the search goes by the service alone and the account is read from
    // the item found. `password` can already be filled when a later step fails, so the caller must
    // wipe it on failure too.
    if (const int32_t status = FindInBothForms(service, nullptr, &password, &item))
        return status;
    // An entry without account has nothing to tell.
    if (item.account.empty())
        return security::kPasswordParamError;
    return KeychainBytesToString(PasswordBytes(item.account), account);
}

int32_t KeychainGetPassword(const std::string& service, const std::string& account, std::string& password) {
    // An empty account is refused here rather than searched for; finding an entry by service alone
    // is the task of KeychainGetAccount.
    if (service.empty() || account.empty())
        return security::kPasswordParamError;
    return FindInBothForms(service, &account, &password, nullptr);
}

int32_t KeychainFindInternetPassword(const std::string& server, uint16_t port, uint32_t protocol,
                                     std::string& password, std::string& account, uint32_t authentication) {
    if (server.empty())
        return security::kPasswordParamError;
    security::PasswordItem item;
    if (const int32_t status =
            FindInternetPasswordItemAnyForm(server, port, protocol, &item, &password, authentication))
        return status;
    // The password has been stored by now, so a failure to convert the account returns an error
    // with `password` already filled.
    return KeychainBytesToString(PasswordBytes(item.account), account);
}

int32_t KeychainDeletePassword(const std::string& service, const std::string& account) {
    if (service.empty() || account.empty())
        return security::kPasswordParamError;
    // The entry is looked up in both forms first, so one with raw names can be deleted too.
    security::PasswordItem item;
    if (const int32_t status = FindInBothForms(service, &account, nullptr, &item))
        return status;
    return security::DeletePassword(item);
}

// ------------------------------------------------------------ TUserIdentification

void SecretText::Set(std::string_view text) {
    // Wiping first keeps the tail of a longer old text from staying behind: "abc" copied over
    // "secret" would leave "ret" in the buffer. For the same reason `text` must not point into
    // this object's own bytes.
    Wipe();
    // 255 is the largest length the one-byte field holds; longer texts are cut.
    fLength = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
    std::copy_n(text.begin(), fLength, fBytes.begin());
}

void SecretText::Wipe() {
    SecureWipe(fBytes.data(), fBytes.size());
    fLength = 0;
}

void TUserIdentification::Free() {
    // Both texts are wiped before the base Free, which has to be the last call on the object.
    fName.Wipe();
    fPassword.Wipe();
    TMAObject::Free();
}

void TUserIdentification::InitUserIdentification(std::string_view name, std::string_view password) {
    fName.Set(name);
    fPassword.Set(password);
    Initialize();
}

void TUserIdentification::SetName(std::string_view name) { fName.Set(name); }
void TUserIdentification::SetPassword(std::string_view password) { fPassword.Set(password); }
std::string TUserIdentification::GetName() { return fName.Get(); }
// Returns a copy that the wiping in Free does not reach, so the caller wipes it, as
// StoreInKeychain does.
std::string TUserIdentification::GetPassword() { return fPassword.Get(); }

// The base accepts any entry but does not call it verified. With it TryKeychain cannot succeed and
// AskPassword stores nothing, as both need `verified`; a class that can really check the password
// sets it.
bool TUserIdentification::Validate(bool& verified) {
    verified = false;
    return true;
}

// ------------------------------------------------------------ TPasswordHandler

std::string LoggedInUserFullName() {
    {
        // The lock covers the copying of the test name too and is released before the system
        // lookup.
        const std::lock_guard lock(gUserNameMutex);
        if (gUserNameForTesting)
            return *gUserNameForTesting;
    }
    // The strings of the entry lie in this buffer, so it has to live until the name has been
    // converted.
    std::vector<char> buffer(16384);
    struct passwd entry{};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
        return {};
    // The full name is the first comma-separated field of the comment.
    std::string_view gecos(found->pw_gecos);
    // "User One,Room 2" gives "User One"; without a comma find answers npos and the whole text
    // remains.
    gecos = gecos.substr(0, gecos.find(','));
    // A name that does not convert to Mac Roman becomes empty, as does a failed lookup; the dialog
    // then starts in the name field.
    return Limited(cf::ConvertText(gecos, cf::Encoding::UTF8, cf::Encoding::MacRoman).value_or(""));
}

// std::nullopt brings the system's name back; an empty string is a name of its own and is returned
// as such.
void SetLoggedInUserFullNameForTesting(std::optional<std::string> name) {
    const std::lock_guard lock(gUserNameMutex);
    gUserNameForTesting = std::move(name);
}

// The handler owns its identification and frees it. The parent window is merely borrowed and left
// alone.
void TPasswordHandler::Free() {
    if (fIdentification)
        fIdentification->Free();
    fIdentification = nullptr;
    TMAObject::Free();
}

void TPasswordHandler::InitPasswordHandler(bool useKeychain, std::string_view service, TWindow* parentWindow) {
    fUseKeychain = useKeychain;
    fService = Limited(service);
    fParentWindow = parentWindow;
    // Null before anything can fail, so that Free below can tell that there is no identification
    // yet.
    fIdentification = nullptr;
    Initialize();
    try {
        fIdentification = NewUserIdentification();
    } catch (...) {
        // On failure the handler frees itself before the exception goes on, so the caller must
        // neither use nor free it again.
        Free();
        throw;
    }
}

TUserIdentification* TPasswordHandler::NewUserIdentification() {
    auto* identification = new TUserIdentification();
    identification->InitUserIdentification(GetDefaultUserName(), "");
    return identification;
}

std::string TPasswordHandler::GetDefaultUserName() { return LoggedInUserFullName(); }

// Copies the fields into the identification without checking them. It runs once for each
// validation and again before storing, and wipes its own copies.
void TPasswordHandler::ReadDialog(TDialogView* dialog) {
    std::string password = TextOf(dialog->FindSubView(kPasswordItem));
    fIdentification->SetPassword(password);
    WipeString(password);
    std::string name = TextOf(dialog->FindSubView(kNameItem));
    fIdentification->SetName(name);
    WipeString(name);
}

bool TPasswordHandler::ValidateDialog(TDialogView* dialog, bool& verified) {
    ReadDialog(dialog);
    const bool accepted = fIdentification->Validate(verified);
    if (!accepted) {
        // On refusal the alert appears over the dialog, which stays open because CanDismiss passes
        // the false on; the password field then becomes the target for another try.
        StdAlert(kNameAndPasswordRefusedAlert, SystemWindowOf(dialog));
        if (TView* field = dialog->FindSubView(kPasswordItem))
            field->BecomeTarget();
    }
    return accepted;
}

int16_t TPasswordHandler::GetDialogViewID() { return kPasswordDialogView; }

bool TPasswordHandler::AskPassword() {
    // A keychain entry that proves valid ends the method before any window is made.
    if (fUseKeychain && TryKeychain())
        return true;
    FailOSErr(InteractWithUser(true));
    TWindow* window = MakePasswordDialogWindow(GetDialogViewID(), fParentWindow);
    const DialogWindowCloser closer(window);
    auto* dialog = dynamic_cast<TNameAndPasswordDialogView*>(window->FindSubView(kDialogItem));
    FailNil(dialog);
    // Must be set before PoseModally: without a handler the dialog would let OK through
    // unvalidated.
    dialog->fHandler = this;
    auto* remember = dynamic_cast<TCheckBox*>(window->FindSubView(kKeychainItem));
    FailNil(remember);
    SetupDialog(dialog);
    // OK comes back only after ValidateDialog has accepted the input, so the identification
    // already holds the name and password here.
    const bool ok = dialog->PoseModally() == kOKItem;
    if (ok && remember->IsChecked()) {
        // Accepted is not the same as verified. An unverified password is not stored, the user is
        // told so, and the method still answers true.
        if (dialog->fVerified)
            StoreInKeychain(dialog);
        else
            StdAlert(kPasswordNotStoredAlert, window->fWindow);
    }
    return ok;
}

int32_t TPasswordHandler::GetKeychainAccount(std::string& account, std::string& password) {
    return KeychainGetAccount(fService, account, password);
}

int32_t TPasswordHandler::DeleteKeychainItem(const std::string& account) {
    return KeychainDeletePassword(fService, account);
}

bool TPasswordHandler::TryKeychain() {
    std::string account, password;
    if (GetKeychainAccount(account, password) != 0) {
        // The lookup can have filled the password before it failed, for instance when the entry
        // has no account.
        WipeString(password);
        return false;
    }
    // Kept so that, if the stored account is refused, the dialog offers the earlier name instead.
    const std::string previousName = fIdentification->GetName();
    fIdentification->SetPassword(password);
    WipeString(password);
    fIdentification->SetName(account);
    bool verified = false;
    // Both answers are needed: an entry that is accepted but not verified is deleted below like a
    // refused one.
    if (fIdentification->Validate(verified) && verified)
        return true;
    // A stored entry that no longer opens the user's data is of no use.
    DeleteKeychainItem(account);
    fIdentification->SetName(previousName);
    return false;
}

void TPasswordHandler::StoreInKeychain(TDialogView* dialog) {
    ReadDialog(dialog);
    std::string password = fIdentification->GetPassword();
    KeychainAddPassword(fService, fIdentification->GetName(), password);
    WipeString(password);
}

void TPasswordHandler::SetupDialog(TDialogView* dialog) {
    const std::string name = fIdentification->GetName();
    TView* nameField = dialog->FindSubView(kNameItem);
    SetTextOf(nameField, name, false);
    // The cursor starts where something is missing: in the name field while the name is empty,
    // else in the password field.
    TView* edited = name.empty() ? nameField : dialog->FindSubView(kPasswordItem);
    if (auto* window = dynamic_cast<TWindow*>(dialog->GetWindow()); window && edited)
        window->SetTargetView(edited, false);
}

// ------------------------------------------------------------ TSinglePasswordHandler

void TSinglePasswordHandler::InitSinglePasswordHandler(int16_t dialogViewId, std::string_view title,
                                                       std::string_view prompt, std::string_view information,
                                                       TWindow* parentWindow, std::string_view service,
                                                       std::string_view account, bool keychainOffered,
                                                       int16_t attempt, bool digitsOnly, int16_t maximumLength,
                                                       int16_t minimumLength, bool required) {
    // Just takes over the settings, cutting texts to 255 bytes. The length limits and the digit
    // rule are applied later by the dialog's CheckInput, which reads these fields.
    fDialogViewId = dialogViewId;
    fTitle = Limited(title);
    fPrompt = Limited(prompt);
    fInformation = Limited(information);
    fParentWindow = parentWindow;
    fService = Limited(service);
    fAccount = Limited(account);
    fKeychainOffered = keychainOffered;
    fAttempt = attempt;
    fDigitsOnly = digitsOnly;
    fMaximumLength = maximumLength;
    fMinimumLength = minimumLength;
    fRequired = required;
    Initialize();
}

int16_t TSinglePasswordHandler::GetDialogViewID() { return fDialogViewId; }

bool TSinglePasswordHandler::Ask(std::string& password) {
    // Emptied first, so a cancelled dialog or a failure leaves no old password with the caller.
    WipeString(password);
    FailOSErr(InteractWithUser(true));
    TWindow* window = MakePasswordDialogWindow(GetDialogViewID(), fParentWindow);
    const DialogWindowCloser closer(window);
    auto* dialog = dynamic_cast<TSinglePasswordDialogView*>(window->FindSubView(kDialogItem));
    FailNil(dialog);
    dialog->fHandler = this;
    TView* field = window->FindSubView(kPasswordItem);
    FailNil(field);
    SetupDialog(dialog);
    const bool ok = dialog->PoseModally() == kOKItem;
    std::string entered;
    if (ok) {
        entered = TextOf(field);
        auto* remember = dynamic_cast<TCheckBox*>(window->FindSubView(kKeychainItem));
        // An existing entry is changed without a notice. If that fails for whatever reason,
        // usually since there is none yet, the notice is shown once, and a new entry is added only
        // when it is accepted.
        if (remember && remember->IsChecked() &&
            KeychainChangePassword(fService, fAccount, entered) != 0 && ShowKeychainNoticeOnce(window) == 0)
            KeychainAddPassword(fService, fAccount, entered);
        // Handed over whatever became of the keychain steps, whose outcome does not affect the
        // answer.
        password = entered;
    }
    // The password must not stay in the field, nor in this copy.
    const std::string blanks(255, ' ');
    if (!entered.empty())
        std::copy_n(blanks.begin(), std::min(entered.size(), blanks.size()), entered.begin());
    WipeString(entered);
    // Has to happen before the return, when the closer closes the window. 255 blanks cover the
    // longest text the program handles.
    SetTextOf(field, blanks, false);
    return ok;
}

void TSinglePasswordHandler::SetupDialog(TDialogView* dialog) {
    // When the keychain is not offered the checkbox is hidden, not removed, so FindSubView still
    // finds it.
    if (!fKeychainOffered)
        if (TView* remember = dialog->FindSubView(kKeychainItem))
            remember->Show(false, false);
    std::string retry;
    // With attempt 0 the line is emptied; with attempt 2 the "^0" in the message becomes "2".
    if (fAttempt > 0) {
        retry = res::GetIndString(kPasswordMessages, kPasswordMessageAttempt);
        ReplaceSubstring(retry, "^0", std::to_string(fAttempt));
    }
    SetTextOf(dialog->FindSubView(kRetryItem), retry, false);
    SetTextOf(dialog->FindSubView(kPromptItem), fPrompt, false);
    SetTextOf(dialog->FindSubView(kInformationItem), fInformation, false);
    if (auto* window = dynamic_cast<TWindow*>(dialog->GetWindow()))
        window->SetTitle(fTitle);
}

// ------------------------------------------------------------ TPasswordEditText

void TPasswordEditText::InitPasswordEditText(TView* superview, VPoint location, VPoint size,
                                             int16_t maximumLength) {
    // Both fields are set before the base initialization, so that an override reached from it
    // finds defined values.
    fSecureInputOn = false;
    fCapsLockSign = nullptr;
    InitEditText(superview, location, size, maximumLength);
    // The field editor shows bullets while it lies over this field.
    fEcho = true;
}

void TPasswordEditText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                         int32_t length, int32_t& position) {
    fSecureInputOn = false;
    fCapsLockSign = nullptr;
    TEditText::InitFromResource(document, superview, record, length, position);
    fEcho = true;
}

ui::OSStatus TPasswordEditText::InstallViewEventHandlers() {
    const ui::OSStatus status = TEditText::InstallViewEventHandlers();
    if (status != ui::noErr || !fHIView)
        return status;
    // Changes of the modifier keys are requested in addition to the base's events, since caps lock
    // by itself types no character; HandleViewEvent receives them.
    static const ui::EventTypeSpec kModifierEvents[] = {{ui::kEventClassKeyboard, kModifiersChanged}};
    return AddEventTypes(ui::HIViewGetEventTarget(fHIView), 1, kModifierEvents);
}

ui::OSStatus TPasswordEditText::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                                const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (eventClass == ui::kEventClassKeyboard && kind == kModifiersChanged) {
        // Stays 0 when the event carries no modifiers, which hides the sign.
        uint32_t modifiers = 0;
        if (event)
            event->Get(ui::kEventParamKeyModifiers, ui::typeUInt32, modifiers);
        ShowCapsLockSign((modifiers & ui::alphaLock) != 0, true);
        return ui::noErr;
    }
    return TEditText::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

// Keeps the calls to the system in pairs: repeated calls with the same value do nothing, and only
// a field that switched secure input on switches it off. The system counts these calls, so an
// extra one on would keep secure input active after editing ends.
void TPasswordEditText::SetSecureInput(bool on) {
    if (on && !fSecureInputOn && gUseSecureInput) {
        security::EnableSecureInput();
        fSecureInputOn = true;
    } else if (!on && fSecureInputOn) {
        security::DisableSecureInput();
        fSecureInputOn = false;
    }
}

void TPasswordEditText::Activate(bool active) {
    TEditText::Activate(active);
    // Matters only while the field is being edited. Deactivating then gives secure input back, so
    // other programs are not affected, and activating takes it again.
    if (fFieldEditor)
        SetSecureInput(active);
}

void TPasswordEditText::InstallEditor(bool selectAll, TDialogTEView* editor) {
    TEditText::InstallEditor(selectAll, editor);
    SetSecureInput(true);
    // Caps lock may have been on before editing began, and no event reports that, so the state is
    // asked for once; an unknown state counts as off.
    ShowCapsLockSign(security::CapsLockState().value_or(false), true);
}

void TPasswordEditText::SetTextSelected(const std::string& text) {
    TEditText::SetTextSelected(text);
    SetSecureInput(true);
}

void TPasswordEditText::EditorToText() {
    TEditText::EditorToText();
    // Editing is over: secure input is released and the sign goes, the counterpart of
    // InstallEditor.
    SetSecureInput(false);
    ShowCapsLockSign(false, true);
}

void TPasswordEditText::DrawText(cg::Context* context, const std::string& text, int16_t justification,
                                 const CGRect& rect) {
    if (text.empty())
        return;
    // The base draws one bullet for each byte, so "abc" appears as three bullets; the real text is
    // not passed to the drawing.
    TEditText::DrawText(context, std::string(text.size(), static_cast<char>(kBullet)), justification, rect);
}

void TPasswordEditText::Free() {
    // A sign taken out of the field has no superview to free it, so it is freed here; one still
    // inside is left to the base Free along with the other subviews.
    if (fCapsLockSign && fCapsLockSign->fSuperView != this)
        fCapsLockSign->Free();
    fCapsLockSign = nullptr;
    // Without this, a field freed during editing would leave secure input on for the whole system.
    SetSecureInput(false);
    TEditText::Free();
}

// The sign is made the first time it is needed and from then on just added and removed. It sits at
// the top right: with a width of 200 and a right inset of 3 it starts at 200 - 15 - 3 = 182.
void TPasswordEditText::ShowCapsLockSign(bool show, bool redraw) {
    const VPoint place{fInsets.top, fSize.h - kCapsLockSignSize - fInsets.right};
    if (!fCapsLockSign) {
        if (!show)
            return;
        // Made inside the field, so that it gets its system view at once.
        auto* sign = new TCGImageView();
        sign->InitCGImageView(nullptr, this, place, VPoint{kCapsLockSignSize, kCapsLockSignSize}, kSizeFixed,
                              kSizeFixed, kCapsLockImage);
        fCapsLockSign = sign;
        // A sign that did not get its system view when it was made gets one here, on top of its
        // siblings.
        if (fHIView && !sign->fHIView) {
            sign->AttachHIView();
            ui::HIViewSetZOrderTop(sign->fHIView, true);
        }
    } else {
        // Placed anew at each call, since the field may have changed its size since the last one.
        fCapsLockSign->MoveTo(place.h, place.v, false);
    }
    // A sign just made already has this field as its superview and skips this branch; it applies
    // to one removed earlier.
    if (show && !fCapsLockSign->fSuperView) {
        AddSubView(fCapsLockSign);
        if (redraw)
            fCapsLockSign->Invalidate();
    } else if (!show && fCapsLockSign->fSuperView == this) {
        RemoveSubView(fCapsLockSign);
        // The whole field is redrawn, as the sign no longer belongs to it and its place must be
        // filled again.
        if (redraw)
            Invalidate();
    }
}

// ------------------------------------------------------------ TPlainPasswordEditText

int32_t TPlainPasswordEditText::ValidateText(const std::string& text, std::string* message) {
    // The base's own check goes first, and its error and message win over the one for refused
    // characters.
    if (const int32_t error = TEditText::ValidateText(text, message))
        return error;
    // Dead keys of the Mac Roman keyboard, which other systems type apart.
    static constexpr uint8_t kRefused[] = {0x5E, 0x60, 0x7E, 0xAB, 0xAC, 0xF6, 0xF7};
    const bool refused = std::any_of(text.begin(), text.end(), [](char c) {
        // The cast matters where char is signed: there the byte 0xAB reads as -85 and would not
        // equal the table's 171.
        return std::find(std::begin(kRefused), std::end(kRefused), static_cast<uint8_t>(c)) != std::end(kRefused);
    });
    if (!refused)
        return 0;
    if (message)
        *message = res::GetIndString(kPasswordMessages, kPasswordMessageBadCharacters);
    return 1;
}

// ------------------------------------------------------------ dialog views

void TNameAndPasswordDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                  int32_t length, int32_t& position) {
    fHandler = nullptr;
    // CanDismiss has ValidateDialog fill this, and AskPassword reads it after the dialog ends to
    // decide about storing.
    fVerified = false;
    TDialogView::InitFromResource(document, superview, record, length, position);
    SetIdleFrequency(10, 2);
}

bool TNameAndPasswordDialogView::DoIdle() {
    TView* ok = FindSubView(kOKItem);
    // OK needs a name, but an empty password is left for the validation to judge. The button is
    // touched only when its state changes, which saves a redraw at each idle call.
    const bool enable = !TextOf(FindSubView(kNameItem)).empty();
    if (ok && ok->IsViewEnabled() != enable)
        ok->SetViewEnabled(enable, true);
    return TDialogView::DoIdle();
}

bool TNameAndPasswordDialogView::CanDismiss(uint32_t identifier) {
    if (!TDialogView::CanDismiss(identifier))
        return false;
    // Cancelling must work with any input, so only OK is validated; a false from the handler keeps
    // the dialog open.
    if (identifier != kOKItem || !fHandler)
        return true;
    return fHandler->ValidateDialog(this, fVerified);
}

void TSinglePasswordDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                 int32_t length, int32_t& position) {
    fHandler = nullptr;
    TDialogView::InitFromResource(document, superview, record, length, position);
    SetIdleFrequency(10, 2);
}

bool TSinglePasswordDialogView::DoIdle() {
    // Checking at idle time keeps the OK button and the message in step with what is typed.
    CheckInput();
    return TDialogView::DoIdle();
}

bool TSinglePasswordDialogView::CanDismiss(uint32_t identifier) {
    if (!TDialogView::CanDismiss(identifier))
        return false;
    if (identifier != kOKItem)
        return true;
    // Checked again because the last idle check may be older than the last key typed; a refusal
    // beeps and keeps the dialog open.
    if (CheckInput())
        return true;
    ui::SysBeep(10);
    return false;
}

bool TSinglePasswordDialogView::CheckInput() {
    std::string text = TextOf(FindSubView(kPasswordItem));
    int16_t message = 0;
    bool valid = true;
    if (fHandler) {
        const auto length = static_cast<int32_t>(text.size());
        // Empty text is decided before the other rules: it passes unless an entry is required,
        // even with a minimum length, and shows no message.
        if (text.empty())
            valid = !fHandler->fRequired;
        else if (fHandler->fDigitsOnly &&
                 std::any_of(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }))
            valid = false, message = kPasswordMessageDigitsOnly;
        else if (length < fHandler->fMinimumLength)
            valid = false, message = kPasswordMessageTooShort;
        else if (length > fHandler->fMaximumLength)
            valid = false, message = kPasswordMessageTooLong;
    }
    // Wiped before the views are updated, as the results needed below are in `valid` and
    // `message`.
    WipeString(text);
    if (TView* ok = FindSubView(kOKItem); ok && ok->IsViewEnabled() != valid)
        ok->SetViewEnabled(valid, true);
    const std::string shown = message ? res::GetIndString(kPasswordMessages, message) : std::string();
    // Set only when it differs, so the line is not redrawn at each idle call; empty text removes a
    // message once the input is valid.
    if (TView* alert = FindSubView(kMessageItem); alert && TextOf(alert) != shown)
        SetTextOf(alert, shown, true);
    return valid;
}

// ------------------------------------------------------------ unit start

void InitUPassword() {
    // The version is binary-coded decimal, so a plain comparison keeps the order: 10.2.8 is 0x1028
    // and lies below 0x1030, which is 10.3.0.
    gUseSecureInput = cf::SystemVersionBCD() >= 0x1030;
    // The views of the dialogs come from view resources, so this must run before a handler opens
    // its first window.
    RegisterClassName(TPasswordEditText::ClassRef());
    RegisterClassName(TPlainPasswordEditText::ClassRef());
    RegisterClassName(TPasswordDialogView::ClassRef());
    RegisterClassName(TNameAndPasswordDialogView::ClassRef());
    RegisterClassName(TSinglePasswordDialogView::ClassRef());
}

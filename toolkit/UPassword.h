// Passwords: the routines that keep them in the program's password store
// (the keychain routines), the user identification (a name with its
// password), the controllers of the name-and-password dialog and of the
// single-password dialog with its input rules, and the password fields,
// which show bullets, hold secure keyboard input on while they are edited
// and show a caps-lock sign.
//
// Texts are Mac Roman, at most 255 characters. Towards the store names and
// passwords are written as UTF-8; entries that older versions wrote with
// the raw Mac Roman bytes are found too, since every lookup tries the UTF-8
// form first and then the raw one. The keychain routines answer status
// codes: 0, -50 for an empty required name, -8738 for a text that does not
// convert, or the store's own codes (security/PasswordStore.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "UDialog.h"
#include "UEditText.h"
#include "UObject.h"
#include "security/PasswordStore.h"

class TCGImageView;
class TWindow;

inline constexpr int32_t kKeychainConversionError = -8738;
inline constexpr int32_t kKeychainUserCanceled = -128;

// 'view' 1050 is the name-and-password dialog; 'STR#' 1050 its messages.
inline constexpr int16_t kPasswordDialogView = 1050;
inline constexpr int16_t kPasswordMessages = 1050;
inline constexpr int16_t kPasswordMessageDigitsOnly = 1;
inline constexpr int16_t kPasswordMessageTooShort = 2;
inline constexpr int16_t kPasswordMessageTooLong = 3;
inline constexpr int16_t kPasswordMessageAttempt = 4;
inline constexpr int16_t kPasswordMessageBadCharacters = 5;
inline constexpr int16_t kNameAndPasswordRefusedAlert = 1051;
inline constexpr int16_t kPasswordNotStoredAlert = 1052;
inline constexpr int16_t kKeychainNoticeAlert = 1053;
inline constexpr const char* kKeychainNoticeKey = "keyChainAlertShown";
inline constexpr const char* kCapsLockImage = "capslock.tiff";

// ---- keychain routines

using KeychainBytes = security::SecretBytes;

// The text as UTF-8.
int32_t StringToKeychainBytes(std::string_view text, KeychainBytes& bytes);
// What the store is given for a text: nullopt for none (a nil text), the
// text's own bytes when raw, else its UTF-8.
int32_t KeychainTextArgument(const std::string* text, bool raw, std::optional<KeychainBytes>& argument);
// Bytes from the store as a Mac Roman text: UTF-8 is converted (-8738 when
// it has no Mac Roman form); bytes that are no UTF-8 are taken as they are,
// at most 255.
int32_t KeychainBytesToString(std::span<const uint8_t> bytes, std::string& text);
// Sets `count` bytes to 0.
void WipeBuffer(void* buffer, size_t count);
void WipeString(std::string& text);

// `account` nil matches any account of the service.
int32_t FindGenericPasswordItem(const std::string& service, const std::string* account, std::string* password,
                                bool raw, security::PasswordItem* item);
int32_t KeychainFindPassword(const std::string& service, const std::string* account, std::string* password,
                             security::PasswordItem* item);
// Port, protocol and authentication type 0 match any.
int32_t FindInternetPasswordItem(const std::string& server, uint16_t port, uint32_t protocol,
                                 security::PasswordItem* item, std::string* password, uint32_t authentication,
                                 bool raw);
int32_t FindInternetPasswordItemAnyForm(const std::string& server, uint16_t port, uint32_t protocol,
                                        security::PasswordItem* item, std::string* password,
                                        uint32_t authentication);

// Alert 1053 once per preferences; -128 when it is answered with anything
// but its first button.
int32_t ShowKeychainNoticeOnce(TWindow* window);

int32_t KeychainAddPassword(const std::string& service, const std::string& account, const std::string& password);
int32_t KeychainChangePassword(const std::string& service, const std::string& account,
                               const std::string& newPassword);
int32_t KeychainRenameAccount(const std::string& service, const std::string& account,
                              const std::string& newAccount);
int32_t KeychainChangeAccountAndPassword(const std::string& service, const std::string& account,
                                         const std::string& newAccount, const std::string& newPassword);
bool KeychainHasPassword(const std::string& service, const std::string& account);
int32_t KeychainGetAccount(const std::string& service, std::string& account, std::string& password);
int32_t KeychainGetPassword(const std::string& service, const std::string& account, std::string& password);
int32_t KeychainFindInternetPassword(const std::string& server, uint16_t port, uint32_t protocol,
                                     std::string& password, std::string& account, uint32_t authentication);
int32_t KeychainDeletePassword(const std::string& service, const std::string& account);

// ---- the user identification

// A Mac Roman text of at most 255 characters in storage of its own, which
// is zeroed when it changes and when it goes.
class SecretText {
public:
    SecretText() = default;
    // Objects are cloned memberwise; a clone wipes its own copy in turn.
    SecretText(const SecretText&) = default;
    SecretText& operator=(const SecretText&) = default;
    ~SecretText() { Wipe(); }
    void Set(std::string_view text);
    std::string Get() const { return std::string(fBytes.data(), fLength); }
    void Wipe();
    // The storage, for tests that check it was zeroed.
    std::span<const char> Storage() const { return fBytes; }

private:
    std::array<char, 256> fBytes{};
    uint8_t fLength = 0;
};

class TUserIdentification : public TMAObject {
    MA_DECLARE_CLASS(TUserIdentification)
public:
    void Free() override;
    virtual void InitUserIdentification(std::string_view name, std::string_view password);
    virtual void SetName(std::string_view name);
    virtual void SetPassword(std::string_view password);
    virtual std::string GetName();
    virtual std::string GetPassword();
    // Whether name and password are acceptable; `verified` tells whether
    // they were checked against a stored user. The base accepts without
    // checking.
    virtual bool Validate(bool& verified);

    SecretText fName;
    SecretText fPassword;
};

// ---- the name-and-password controller

class TNameAndPasswordDialogView;

class TPasswordHandler : public TMAObject {
    MA_DECLARE_CLASS(TPasswordHandler)
public:
    void Free() override;
    virtual void InitPasswordHandler(bool useKeychain, std::string_view service, TWindow* parentWindow);
    virtual TUserIdentification* NewUserIdentification();
    virtual std::string GetDefaultUserName();
    virtual void ReadDialog(TDialogView* dialog);
    virtual bool ValidateDialog(TDialogView* dialog, bool& verified);
    virtual int16_t GetDialogViewID();
    virtual bool AskPassword();
    virtual int32_t GetKeychainAccount(std::string& account, std::string& password);
    virtual int32_t DeleteKeychainItem(const std::string& account);
    virtual bool TryKeychain();
    virtual void StoreInKeychain(TDialogView* dialog);
    virtual void SetupDialog(TDialogView* dialog);

    TUserIdentification* fIdentification = nullptr;
    bool fUseKeychain = false;
    std::string fService;
    TWindow* fParentWindow = nullptr;
};

// The full name of the user who is logged in, in Mac Roman; empty when
// there is none. Tests put their own in its place (nullopt: the system's).
std::string LoggedInUserFullName();
void SetLoggedInUserFullNameForTesting(std::optional<std::string> name);

// ---- the single-password controller

class TSinglePasswordHandler : public TMAObject {
    MA_DECLARE_CLASS(TSinglePasswordHandler)
public:
    virtual void InitSinglePasswordHandler(int16_t dialogViewId, std::string_view title, std::string_view prompt,
                                           std::string_view information, TWindow* parentWindow,
                                           std::string_view service, std::string_view account, bool keychainOffered,
                                           int16_t attempt, bool digitsOnly, int16_t maximumLength,
                                           int16_t minimumLength, bool required);
    // Runs the dialog; true when 'OK  ' ended it, and then the password.
    virtual bool Ask(std::string& password);
    virtual int16_t GetDialogViewID();
    virtual void SetupDialog(TDialogView* dialog);

    int16_t fDialogViewId = 0;
    std::string fTitle;
    std::string fPrompt;
    std::string fInformation;
    bool fRequired = false;
    int16_t fMinimumLength = 0;
    int16_t fMaximumLength = 0;
    bool fDigitsOnly = false;
    int16_t fAttempt = 0;
    bool fKeychainOffered = false;
    std::string fService;
    std::string fAccount;
    TWindow* fParentWindow = nullptr;
};

// ---- the password fields

class TPasswordEditText : public TEditText {
    MA_DECLARE_CLASS(TPasswordEditText)
public:
    virtual void InitPasswordEditText(TView* superview, VPoint location, VPoint size, int16_t maximumLength);
    virtual void ShowCapsLockSign(bool show, bool redraw);

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    void Activate(bool active) override;
    void InstallEditor(bool selectAll, TDialogTEView* editor) override;
    void SetTextSelected(const std::string& text) override;
    void EditorToText() override;
    void DrawText(cg::Context* context, const std::string& text, int16_t justification, const CGRect& rect) override;
    void Free() override;

    bool fSecureInputOn = false;
    TCGImageView* fCapsLockSign = nullptr;

private:
    void SetSecureInput(bool on);
};

class TPlainPasswordEditText : public TPasswordEditText {
    MA_DECLARE_CLASS(TPlainPasswordEditText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

// ---- the dialog views

class TPasswordDialogView : public TDialogView {
    MA_DECLARE_CLASS(TPasswordDialogView)
};

class TNameAndPasswordDialogView : public TDialogView {
    MA_DECLARE_CLASS(TNameAndPasswordDialogView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    bool DoIdle() override;
    bool CanDismiss(uint32_t identifier) override;

    TPasswordHandler* fHandler = nullptr;
    bool fVerified = false;
};

class TSinglePasswordDialogView : public TDialogView {
    MA_DECLARE_CLASS(TSinglePasswordDialogView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    bool DoIdle() override;
    bool CanDismiss(uint32_t identifier) override;
    virtual bool CheckInput();

    TSinglePasswordHandler* fHandler = nullptr;
};

// Registers the classes of the password fields and dialogs.
void InitUPassword();

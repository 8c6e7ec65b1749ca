// The users of a database: the user entity with its 106-byte record in data
// file 26, the password digest and the database key wrapped under the
// password, the login, the user lookups and the rules that keep at least
// one administrator.
//
// A password is never stored. The record keeps RIPEMD-160 of the password
// followed by the installation's digest constant (application constant 0,
// big-endian), and the database's 16-byte key encrypted with two-key
// triple DES (CBC, zero IV, count-byte padding: 24 bytes) under the key the
// kernel derives from the password and the installation's key constant
// (application constant 1). Texts are Mac Roman, at most 255 characters.
//
// Record layout (little-endian numbers, unnamed bytes 0):
//   0: 2 store bytes; 2: id (int32); 6: name, 51 bytes zero-padded;
//   58: digest, 20 bytes; 78: kind (int16: 0 user, 1 administrator);
//   81: flags (bit 6 may change the password, bit 7 keychain);
//   82: wrapped database key, 24 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "UDialog.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UPassword.h"

inline constexpr uint32_t kUserType = 0x55534552; // 'USER'
inline constexpr int16_t kUserFile = 26;
inline constexpr int32_t kUserRecordLength = 106;
inline constexpr size_t kUserNameLength = 51;
inline constexpr size_t kUserIDOffset = 2;
inline constexpr size_t kUserNameOffset = 6;
inline constexpr size_t kUserDigestOffset = 58;
inline constexpr size_t kUserKindOffset = 78;
inline constexpr size_t kUserFlagsOffset = 81;
inline constexpr size_t kUserWrappedKeyOffset = 82;
inline constexpr uint8_t kUserMayChangeFlag = 0x40;
inline constexpr uint8_t kUserKeychainFlag = 0x80;
inline constexpr int16_t kUserKindUser = 0;
inline constexpr int16_t kUserKindAdministrator = 1;

// Key 1: the id; key 2: the name, 52 bytes.
inline constexpr TKeySpec kUserIDKey{1, 4, kUserRecordLength, true};
inline constexpr TKeySpec kUserByNameKey{2, 52, kUserRecordLength, true};

inline constexpr int16_t kUserStrList = 2950;
// The edit window the list opens (built from the view of the string
// list's id) and its modal variant, the entity's alternate edit view.
inline constexpr int16_t kUserEditWindow = kUserStrList;
inline constexpr int16_t kUserEditView = 2951;
inline constexpr int16_t kDefaultUserStrings = 2952; // item 1: the default user's name
inline constexpr int16_t kUserCheckMessages = 2953;
inline constexpr int16_t kCannotDeleteSelfAlert = 2970;
inline constexpr int16_t kLastAdministratorAlert = 2971;
inline constexpr int16_t kPasswordsDifferAlert = 2972;
inline constexpr int16_t kEmptyPasswordAlert = 2973;
inline constexpr int16_t kWrongPasswordAlert = 2974;
inline constexpr int16_t kUserKindTagMap = 2950; // 'TAGs' and 'TMAP': the kinds' words
inline constexpr int16_t kYesNoTags = 1225;
inline constexpr int16_t kXMLTextFormat = 4;
inline constexpr int16_t kUserImportMessages = 2065;
inline constexpr int16_t kConfirmPasswordsAlert = 2061;
inline constexpr int32_t kLoginRefused = -25001;
// The silent cancel message: list 130, item 0.
inline constexpr int32_t kSilentLoginMessage = 130 << 16;

using PasswordDigest = std::array<uint8_t, 20>;
using WrappedDatabaseKey = std::array<uint8_t, 24>;
using DatabaseKey = std::array<uint8_t, 16>;

// The key the current database's data are written with, and the step that
// installs an unwrapped one (the database then derives its field key table
// anew). Filled by the application database.
class DatabaseKeyHolder {
public:
    virtual const DatabaseKey& CurrentDatabaseKey() = 0;
    virtual void InstallDatabaseKey(const DatabaseKey& key) = 0;

protected:
    ~DatabaseKeyHolder() = default;
};
void SetDatabaseKeyHolder(DatabaseKeyHolder* holder);

class TUser : public TEverIdentEntity {
    MA_DECLARE_CLASS(TUser)
public:
    void* NewRecordBuffer() override;
    int16_t GetFileNo() override;
    void GetIDKeySpec(TKeySpec& key) override;
    int16_t GetIDCounterNo() override;
    void CopyFrom(TEntity* other) override;
    void Insert(int16_t lockMode) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    void GetDisplayName(std::string& text) override;
    int16_t GetColumnCount() override;
    int16_t GetStrListID() override;
    int16_t GetEditViewID() override;
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    int16_t GetXMLNameListID() override;
    bool IsXMLBinaryField(int16_t field) override;
    // The edit view (2951): 'NAME', 'PASS' and its repetition 'PAS2' (the
    // password shown as the mask of ten bullets while it is unchanged),
    // radio buttons 'ADMN' and 'USER', check boxes 'PCHN' (may change the
    // password) and 'KCHN' (keychain).
    void WriteToView() override;
    // Takes kind, flags, a password other than the mask, and the name; the
    // user's keychain item follows a new name or password, and goes when
    // the keychain flag is cleared.
    void ReadFromView() override;
    bool IsModified() override;
    // Items of list 2953: 1 no administrator would be left, 2 no name, 3 no
    // password, 4 the repetition differs; every remark is an error.
    void CheckViewInput(int32_t& message, bool& error) override;
    void CheckViewInputRemarks(std::string& remarks, bool& error) override;
    void Validate(mm::Handle& messages, bool& ok) override;
    // Field 2 is the digest's 20 bytes.
    void WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override;
    // Field 2 takes exactly 20 bytes as the digest (else item 3 of list
    // 2065 is logged); in the pre-pass only the kind is noted.
    bool ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip,
                      bool& again, void* context) override;
    // Only an administrator imports users (else item 1 of list 2065). The
    // wrapped key of the other database is of no use here: the default
    // user gets the installation's default password again, every other
    // user confirms his password (alert 2061 once per import; a refusal
    // logs item 2 of list 2065).
    bool ReadFromXML(XMLNode node, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                     void* context, mm::Handle fieldMap) override;

    // An ordinary user with an empty name and no password, who may change
    // the password and may not keep it in the keychain.
    virtual void InitUser(int32_t id, TEntityList* ownerList);
    virtual std::string GetName() { return fName; }
    virtual void SetName(std::string_view name);
    virtual bool IsAdministrator() { return fKind == kUserKindAdministrator; }
    // With `administrator` clear: whether no other user of the list would
    // be an administrator.
    virtual bool LeavesNoAdministrator(bool administrator);
    // A link record in file 15 from this user to a saved view; failures are
    // dropped.
    virtual void AddViewLink(int32_t viewID);
    // 0 or an error code. An empty password only marks the user as having
    // none. The password buffer is wiped.
    virtual int32_t SetPassword(std::string& password);
    // Compares all 20 bytes of the digest; the password buffer is wiped.
    virtual bool CheckPassword(std::string& password);
    // Unwraps the database key and installs it; raises on a kernel error.
    // The password buffer is wiped.
    virtual void UnlockDatabaseKey(std::string& password);
    // Runs the change-password dialog (view 2952); on 'OK  ' the new
    // password is set, the user saved and the keychain item brought in line.
    virtual void ChangePassword();
    // Asks for this user's password (name shown, not editable, no keychain)
    // and, when it checks, wraps this database's key under it. Whether a
    // password passed.
    virtual bool ConfirmPassword();

    std::string fName;
    PasswordDigest fDigest{};
    int16_t fKind = kUserKindUser;
    bool fMayChangePassword = true;
    bool fKeychain = false;
    bool fNoPassword = true;
    WrappedDatabaseKey fWrappedKey{};
    // Noted by the XML import's pre-pass.
    bool fImportsAdministrator = false;

private:
    bool fXMLPrePass = false;
};

// The classes of the user's edit windows.
class TUserDialogView : public TEntityViewWithNavigate {
    MA_DECLARE_CLASS(TUserDialogView)
};
class TUserModalDialogView : public TEntityView {
    MA_DECLARE_CLASS(TUserModalDialogView)
};

// What 'PASS' shows for a set password: ten bullets (Mac Roman 0xA5).
inline constexpr std::string_view kPasswordMask = "\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5";

// RIPEMD-160 of the password and the digest constant: 0 or an error code.
int32_t HashUserPassword(std::string_view password, PasswordDigest& digest);
// Overwrites the whole 256-byte storage of a text with zeros.
void WipeStr255(std::string& text);

// The logged-in user (not retained for the caller), or none.
TUser* LoggedInUser();
int32_t LoggedInUserID();
// Whether a user is logged in and is an administrator.
bool LoggedInUserIsAdministrator();
// Releases the logged-in user and puts `user` (retained by the caller and
// handed over) in its place.
void SetLoggedInUser(TUser* user);

// The login credential record: preset before a database opens, written
// back by the login, wiped after use.
struct LoginCredentials {
    std::array<char, 52> name{};
    std::array<char, 256> password{};
};
LoginCredentials& TheLoginCredentials();
void WipeLoginCredentials();

// The retained user with that name (none for an empty name) or id; the
// caller releases it.
TUser* FindUserByName(std::string_view name);
TUser* GetUserByID(int32_t id);

// The password of the default user, which every new database's first user
// gets: random, made once per installation and kept in the password store
// (`create` allows making it when it is missing). 0 or an error code.
int32_t DefaultUserPassword(std::string& password, bool create);
std::string DefaultUserName();

// The identification of the login: checks name and password against the
// users and, when they match, logs the user in and unlocks the database.
class TZVUserIdentification : public TUserIdentification {
    MA_DECLARE_CLASS(TZVUserIdentification)
public:
    bool Validate(bool& verified) override;
    // Whether the user's password may be kept in the keychain; set by a
    // successful check.
    bool fKeychainAllowed = false;
};

// The check of a password confirmation: the identification's password
// must check for the user, who then gets it set again.
class TConfirmPWUserIdentification : public TUserIdentification {
    MA_DECLARE_CLASS(TConfirmPWUserIdentification)
public:
    bool Validate(bool& verified) override;
    TUser* fUser = nullptr;
    bool fConfirmed = false;
};

class TConfirmPWPasswordHandler : public TPasswordHandler {
    MA_DECLARE_CLASS(TConfirmPWPasswordHandler)
public:
    virtual void InitConfirmPWPasswordHandler(TUser* user);
    TUserIdentification* NewUserIdentification() override;
    std::string GetDefaultUserName() override;
    // The name shown and dimmed; the password field is the target.
    void SetupDialog(TDialogView* dialog) override;
    TUser* fUser = nullptr;
};

class TZVPasswordHandler : public TPasswordHandler {
    MA_DECLARE_CLASS(TZVPasswordHandler)
public:
    TUserIdentification* NewUserIdentification() override;
    // The only user's name when there is exactly one, else the name of the
    // system account.
    std::string GetDefaultUserName() override;
};

inline constexpr int16_t kChangePasswordView = 2952;

// The change-password dialog: 'eCPW' the current password, 'e1PW' the new
// one, 'e2PW' its repetition. Any item but 'CNCL' dismisses only when the
// current password checks (else alert 2974), the new one is not empty (else
// 2973) and the repetition equals it (else 2972). Every copy of the texts
// is wiped.
class TChangePasswordDialogView : public TDialogView {
    MA_DECLARE_CLASS(TChangePasswordDialogView)
public:
    bool CanDismiss(uint32_t identifier) override;
    TUser* fUser = nullptr;
};

// The dialog's window set up for the user, not yet shown: 'sYSC' and 'clus'
// shown and 'sNOC' hidden when the user may change the password (the
// reverse otherwise), 'KEYC' dimmed when the keychain flag is clear. The
// caller frees it.
TWindow* NewChangePasswordWindow(TUser* user);

// How the login dialog is run: by default the handler's AskPassword. Tests
// answer it with their own; answers the one it replaces.
using LoginDialogRunner = bool (*)(TPasswordHandler* handler);
LoginDialogRunner SetLoginDialogRunner(LoginDialogRunner runner);

// Logs a user in. A given name is checked without a dialog (failure -25001
// when it does not match); an empty name tries the default user silently
// while the database has fewer than two users, then asks with the dialog
// (failure 0, no alert, when it is cancelled). `service` names the
// database's entries in the password store. Both buffers are wiped.
bool LoginUser(std::string& name, std::string& password, const std::string& service);

// Deleting users: refuses (after alert 2970 or 2971, with a silent failure)
// a selection that holds the logged-in user or every administrator; after
// the records are deleted, each user's dependent records go.
void CheckUserDeletion(const std::vector<TUser*>& selection);
void DeleteUserDependents(int32_t userID);

// The number of stored users.
int32_t UserCount();

void InitUUser();

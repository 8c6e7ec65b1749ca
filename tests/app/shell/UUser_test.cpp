// Users and passwords: digests and wrapped keys against openssl, the login
// paths, the lookups, deleting users.
#include <gtest/gtest.h>

#include <QApplication>

#include "../../framework/AlertWindowSupport.h"
#include "ShellTestDatabase.h"
#include "ULinkRecords.h"
#include "UUserKartei.h"
#include "UZugangRecord.h"
#include "ui/Alerts.h"

using namespace shelltest;

// Qt's font set-up keeps fontconfig's caches until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its name, hence the C linkage. Each line is one
    // pattern, and leaks whose stack passes through a matching library are not reported.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

// openssl's RIPEMD-160 of the bytes.
std::string OpensslRipemd160(const std::string& folder, const std::string& bytes)
{
    const std::string path = folder + "/digest-input";
    testfiles::WriteFile(path, testfiles::Bytes(bytes.begin(), bytes.end()));
    // With -r the digest comes first and a space follows, so the text up to the first space is the
    // bare hex. Error output is merged in, so a failing openssl shows its words in the failed
    // comparison.
    const std::string out = OutputOf("/usr/bin/openssl dgst -ripemd160 -r '" + path + "' 2>&1");
    return out.substr(0, out.find(' '));
}

// openssl's two-key triple-DES CBC decryption with a zero IV, no padding
// removed.
std::string OpensslDecrypt(const std::string& folder, const uint8_t* bytes, size_t length, const uint8_t* key16)
{
    const std::string path = folder + "/cipher-input";
    testfiles::WriteFile(path, testfiles::Bytes(bytes, bytes + length));
    // The key and the result travel as hex. The -c 256 keeps up to 256 bytes on one line, so
    // cutting at the first line end loses nothing of a 24-byte input.
    const std::string out = OutputOf("/usr/bin/openssl enc -d -des-ede-cbc -nopad -iv 0000000000000000 -K " + Hex(key16, 16) +
                                     " -in '" + path + "' | /usr/bin/xxd -p -c 256");
    return out.substr(0, out.find('\n'));
}

std::string BigEndian(uint32_t value)
{
    // 0x01020304 becomes the bytes 01 02 03 04. The list of characters always gives four bytes,
    // even when some are zero, which a C string would cut off.
    return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

class Users : public ShellTest {};

} // namespace

TEST_F(Users, DigestsAreRipemd160OfThePasswordAndTheConstant)
{
    Create();
    const uint32_t constant = ApplicationConstantOf(HBCICryptConstant::kPasswordCheck);
    // The cases cover a single byte, a byte above 0x7F and a long text of 255 bytes, the most that
    // Reopen copies into the credential record. The escape \x9A ends before the r, which is no hex
    // digit.
    for (const std::string& password : {std::string("geheim"), std::string("x"), std::string("Kennw\x9Arter 2024"),
                                       std::string(255, 'A')}) {
        PasswordDigest digest{};
        ASSERT_EQ(HashUserPassword(password, digest), 0);
        // The hashed input is the password's bytes followed directly by the constant, high byte
        // first. The same password therefore has another digest under another constant.
        EXPECT_EQ(Hex(digest.data(), digest.size()), OpensslRipemd160(fFolder.Path(), password + BigEndian(constant)))
            << password;
    }
}

TEST_F(Users, TheWrappedKeyIsTheDatabaseKeyUnderThePasswordKey)
{
    Create();
    TUser* user = LoggedInUser();
    ASSERT_NE(user, nullptr);
    const std::string password = DefaultPassword();
    ASSERT_FALSE(password.empty());
    const uint32_t keyConstant = ApplicationConstantOf(HBCICryptConstant::kPasswordKey);
    DatabaseKey passwordKey{};
    // The wrapping key is derived from the password with its own constant, separate from the one
    // used for the digest. Both must be reproduced here for openssl to find the plain key.
    ASSERT_EQ(HBCICryptDeriveKey(password.data(), int32_t(password.size()), keyConstant, passwordKey.data()), 0);
    const DatabaseKey databaseKey = fDatabase->CurrentDatabaseKey();
    const std::string plain =
        OpensslDecrypt(fFolder.Path(), user->fWrappedKey.data(), user->fWrappedKey.size(), passwordKey.data());
    // The 24 wrapped bytes are 48 hex digits: 16 bytes of database key, which are the first 32
    // digits, and one whole block of 8 bytes of padding, because 16 is already a multiple of the
    // block size.
    ASSERT_EQ(plain.size(), 48u) << plain;
    EXPECT_EQ(plain.substr(0, 32), Hex(databaseKey.data(), databaseKey.size()));
    // Count-byte padding: the last of the eight bytes says eight.
    EXPECT_EQ(plain.substr(46), "08");

    // The record holds the digest and the wrapped key at their offsets.
    std::array<uint8_t, kUserRecordLength> image{};
    user->WriteRecord(image.data());
    PasswordDigest digest{};
    ASSERT_EQ(HashUserPassword(password, digest), 0);
    EXPECT_EQ(0, std::memcmp(image.data() + kUserDigestOffset, digest.data(), 20));
    EXPECT_EQ(0, std::memcmp(image.data() + kUserWrappedKeyOffset, user->fWrappedKey.data(), 24));
    // The user that Create makes is an administrator, stored as kind 1, with both flags set.
    EXPECT_EQ(image[kUserKindOffset], 1);
    EXPECT_EQ(image[kUserFlagsOffset], kUserMayChangeFlag | kUserKeychainFlag);
}

TEST_F(Users, AChangedPasswordRewrapsAndTheOldOneFails)
{
    Create();
    TUser* user = LoggedInUser();
    ASSERT_NE(user, nullptr);
    // A copy, since SetPassword overwrites the member. The database key noted next must stay the
    // same: a new password changes only how the key is wrapped, not the key under which the data
    // is stored.
    const WrappedDatabaseKey before = user->fWrappedKey;
    const DatabaseKey databaseKey = fDatabase->CurrentDatabaseKey();
    std::string fresh = "Neues Kennwort";
    ASSERT_EQ(user->SetPassword(fresh), 0);
    EXPECT_TRUE(fresh.empty()) << "the password text is wiped";
    EXPECT_NE(user->fWrappedKey, before);

    std::string old = DefaultPassword();
    EXPECT_FALSE(user->CheckPassword(old));
    std::string again = "Neues Kennwort";
    EXPECT_TRUE(user->CheckPassword(again));

    // Unlocking with the new password gives the same database key back.
    fDatabase->InstallDatabaseKey(DatabaseKey{});
    std::string unlock = "Neues Kennwort";
    // Unwraps the key with the password and installs it in the open database, replacing the one
    // put there just above.
    user->UnlockDatabaseKey(unlock);
    EXPECT_EQ(fDatabase->CurrentDatabaseKey(), databaseKey);
}

TEST_F(Users, DigestsWithZeroBytesCompareAllTwentyBytes)
{
    Create();
    TUser* user = LoggedInUser();
    // A password whose digest begins with a zero byte: a text comparison
    // would stop there and take any other such digest as equal.
    std::string found;
    PasswordDigest digest{};
    // About one digest in 256 begins with a zero byte, so the limit is practically never reached.
    // The loop stops before hashing another candidate, so digest still belongs to the password in
    // found.
    for (int i = 0; i < 100000 && found.empty(); ++i) {
        const std::string candidate = "p" + std::to_string(i);
        ASSERT_EQ(HashUserPassword(candidate, digest), 0);
        if (digest[0] == 0)
            found = candidate;
    }
    ASSERT_FALSE(found.empty());
    // The index of the digest byte that is altered; 20 lies past the end and means none. Byte 1
    // follows the leading zero and byte 19 is the last, so both ends of the comparison are
    // covered.
    struct Case {
        size_t flipped;
        bool accepted;
    };
    for (const Case& c : {Case{20, true}, Case{19, false}, Case{1, false}}) {
        // Set afresh in each round, or the bit flipped in one case would still be wrong in the
        // next.
        user->fDigest = digest;
        if (c.flipped < 20)
            user->fDigest[c.flipped] ^= 1;
        std::string password = found;
        EXPECT_EQ(user->CheckPassword(password), c.accepted) << "flipped byte " << c.flipped;
    }
}

TEST_F(Users, RecordsReadBackAndLookupsFindThem)
{
    Create();
    const int32_t id = AddUser("Erika", "abc", kUserKindUser);
    TUser* byName = FindUserByName("Erika");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetID(), id);
    EXPECT_EQ(byName->fKind, kUserKindUser);
    EXPECT_FALSE(byName->fNoPassword);
    std::string password = "abc";
    EXPECT_TRUE(byName->CheckPassword(password));
    byName->Release();
    // A name must match in full: the beginning of a stored name does not find it. Empty names and
    // unknown numbers give null rather than a failure.
    EXPECT_EQ(FindUserByName("Erik"), nullptr);
    EXPECT_EQ(FindUserByName(""), nullptr);
    EXPECT_EQ(GetUserByID(9999), nullptr);
    TUser* byID = GetUserByID(id);
    ASSERT_NE(byID, nullptr);
    EXPECT_EQ(byID->GetName(), "Erika");
    byID->Release();
}

TEST_F(Users, KindAndFlagsReadAsTheWordsTheyAreWrittenAs)
{
    Create();
    const int32_t id = AddUser("Erika", "abc", kUserKindUser);
    TUser* user = GetUserByID(id);
    ASSERT_NE(user, nullptr);
    struct Column {
        int16_t kind;
        bool flag;
        const char* kindText;
        const char* flagText;
    };
    for (const Column& c : {Column{kUserKindUser, false, "Benutzer", "nein"},
                            Column{kUserKindAdministrator, true, "Verwalter", "ja"}}) {
        user->fKind = c.kind;
        user->fMayChangePassword = c.flag;
        user->fKeychain = c.flag;
        std::string text;
        user->GetColumnText(3, 0, text);
        EXPECT_EQ(text, c.kindText);
        // What is written reads back as the same kind.
        user->fKind = -1;
        // The kind was set to -1 just before, so the value checked next can only come from the
        // text.
        EXPECT_TRUE(user->ImportFieldText(3, text, nullptr));
        EXPECT_EQ(user->fKind, c.kind);
        user->GetColumnText(4, 0, text);
        EXPECT_EQ(text, c.flagText);
        user->GetColumnText(5, 0, text);
        EXPECT_EQ(text, c.flagText);
    }

    struct Import {
        int16_t field;
        const char* text;
        bool taken;
        int value; // kind, or the flag
    };
    // Kinds are read without regard to case, also as "administrator" or as the digits 0 and 1. An
    // empty text is refused for the kind but means no for a flag, and a flag refuses words and
    // numbers it does not know.
    const Import imports[] = {
        {3, "VERWALTER", true, 1}, {3, "benutzer", true, 0}, {3, "administrator", true, 1}, {3, "0", true, 0},
        {3, "1", true, 1},         {3, "2", false, 0},       {3, "Chef", false, 0},         {3, "", false, 0},
        {4, "ja", true, 1},        {4, "falsch", true, 0},   {4, "1", true, 1},             {4, "", true, 0},
        {5, "true", true, 1},      {5, "nein", true, 0},     {5, "vielleicht", false, 0},   {5, "2", false, 0},
    };
    for (const Import& c : imports) {
        SCOPED_TRACE(std::to_string(c.field) + " '" + c.text + "'");
        // Every field starts with a value other than the expected one: 7 is no kind in the table,
        // and the flags are the opposite of the result. An import that answers true without
        // storing anything is caught.
        user->fKind = 7;
        user->fMayChangePassword = !c.value;
        user->fKeychain = !c.value;
        EXPECT_EQ(user->ImportFieldText(c.field, c.text, nullptr), c.taken);
        // For a refused text only the return value is checked, not what the field holds
        // afterwards.
        if (!c.taken)
            continue;
        if (c.field == 3)
            EXPECT_EQ(user->fKind, c.value);
        else
            EXPECT_EQ(c.field == 4 ? user->fMayChangePassword : user->fKeychain, c.value == 1);
    }

    // In the XML text, the own record of an ordinary user who is logged in
    // reads as an administrator's; other records keep their kind.
    user->fKind = kUserKindUser;
    // The logged-in user takes over one reference and gives it up when it is replaced. This extra
    // one keeps the object alive until the Release at the end of the test.
    user->Retain();
    SetLoggedInUser(user);
    std::string text;
    user->GetColumnText(3, kXMLTextFormat, text);
    EXPECT_EQ(text, "Verwalter");
    user->GetColumnText(3, 0, text);
    EXPECT_EQ(text, "Benutzer");
    TUser* other = FindUserByName(DefaultUserName());
    ASSERT_NE(other, nullptr);
    // Made an ordinary user in memory only. Since the kind is now the same as Erika's, the
    // differing XML text can come only from who is logged in.
    other->fKind = kUserKindUser;
    other->GetColumnText(3, kXMLTextFormat, text);
    EXPECT_EQ(text, "Benutzer");
    other->Release();
    SetLoggedInUser(nullptr);
    user->Release();
}

TEST_F(Users, TheUserListIsInTheLocalizedOrderOfTheNames)
{
    Create();
    // Mac Roman 0x80 is the A with diaeresis: after "Zora" in byte order.
    for (const char* name : {"Zora", "\x80rmel", "anna", "Bert"})
        AddUser(name, "abc", kUserKindUser);
    auto* list = new TUserKartei();
    list->InitUserKartei(nullptr);
    list->Refresh();
    std::vector<std::string> names;
    // The list counts from 1 and includes its last index.
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        names.push_back(dynamic_cast<TUser*>(list->EntityAt(i))->GetName());
    // Case does not matter, and the A with diaeresis sorts as an A: "anna" comes before it because
    // n precedes r. "Verwalter" is the user that Create made.
    EXPECT_EQ(names, (std::vector<std::string>{"anna", "\x80rmel", "Bert", "Verwalter", "Zora"}));
    TEntity* made = list->NewEntity();
    // A new entity is not stored yet and so has the number 0. The reference is the caller's, which
    // is why it is released apart from the list.
    EXPECT_EQ(made->GetID(), 0);
    EXPECT_NE(dynamic_cast<TUser*>(made), nullptr);
    made->Release();
    list->FreeAll();
}

// ---- login

namespace {

// Serves both ways: name, password and cancel are what the dialog is to be given, while called and
// prefilled are filled in by AnswerLoginDialog for the test to check.
struct DialogAnswer {
    bool called = false;
    std::string prefilled;
    std::string name;
    std::string password;
    bool cancel = false;
};
DialogAnswer* gDialogAnswer = nullptr;

// Answers the login dialog as a person would: reads the name it shows,
// types name and password, or cancels.
bool AnswerLoginDialog(TPasswordHandler* handler)
{
    DialogAnswer& answer = *gDialogAnswer;
    answer.called = true;
    // Read before SetName below overwrites the name that the login put there.
    answer.prefilled = handler->fIdentification->GetName();
    if (answer.cancel)
        return false;
    handler->fIdentification->SetName(answer.name);
    handler->fIdentification->SetPassword(answer.password);
    bool verified = false;
    return handler->fIdentification->Validate(verified);
}

// Installs the answering function for one scope. The destructor puts the earlier runner back even
// when an ASSERT leaves the test early. The answer must outlive the scope, so it is declared
// first.
class DialogScope {
public:
    explicit DialogScope(DialogAnswer& answer)
    {
        gDialogAnswer = &answer;
        fPrevious = SetLoginDialogRunner(&AnswerLoginDialog);
    }
    ~DialogScope()
    {
        SetLoginDialogRunner(fPrevious);
        gDialogAnswer = nullptr;
    }

private:
    LoginDialogRunner fPrevious;
};

} // namespace

TEST_F(Users, LoginPaths)
{
    struct Case {
        const char* what;
        bool secondUser;
        const char* name;       // in the credential record; "*" the default user's
        const char* password;   // "*" the default password
        DialogAnswer dialog;
        int32_t error;          // -1: logged in
        const char* loggedIn;
        bool dialogShown;
    };
    // The login goes three ways. An empty name with one default user passes silently; an empty
    // name with two users brings the dialog; a given name never does and ends in kLoginRefused
    // when it fails. A dialog that is cancelled or wrongly answered ends with error 0 instead.
    const Case cases[] = {
        {"one default user, no name: silent", false, "", "", {}, -1, "Verwalter", false},
        {"one default user, its name and password", false, "*", "*", {}, -1, "Verwalter", false},
        {"two users, no name: the dialog", true, "", "", {false, "", "Erika", "abc", false}, -1, "Erika", true},
        {"wrong password: refused silently", false, "*", "falsch", {}, kLoginRefused, nullptr, false},
        {"unknown name: refused silently", false, "Niemand", "abc", {}, kLoginRefused, nullptr, false},
        {"dialog cancelled", true, "", "", {false, "", "", "", true}, 0, nullptr, true},
        {"dialog with a wrong password", true, "", "", {false, "", "Erika", "xyz", false}, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fDatabase.reset();
        SetLoggedInUser(nullptr);
        // The case's index keeps the file names apart where the first eight characters agree, as
        // in "one defa0.zdb" and "one defa1.zdb". It is found from the address, so c must stay a
        // reference.
        Create(std::string(c.what).substr(0, 8) + std::to_string(&c - cases) + ".zdb");
        if (c.secondUser)
            AddUser("Erika", "abc", kUserKindUser);
        // The stars are resolved after Create, because the default password does not exist before
        // the installation's first database has been made.
        const std::string name = std::string(c.name) == "*" ? DefaultUserName() : c.name;
        const std::string password = std::string(c.password) == "*" ? DefaultPassword() : c.password;
        // A copy, since the dialog's answering function writes its findings into it and the table
        // is constant.
        DialogAnswer answer = c.dialog;
        DialogScope scope(answer);
        const TMAException failure = Reopen(name, password);
        EXPECT_EQ(failure.error, c.error);
        if (c.error != -1)
            EXPECT_EQ(failure.message, kSilentLoginMessage);
        EXPECT_EQ(answer.called, c.dialogShown);
        if (c.dialogShown)
            EXPECT_EQ(answer.prefilled, "Erika Muster") << "the system account's name with two users";
        if (c.loggedIn != nullptr) {
            ASSERT_NE(LoggedInUser(), nullptr);
            EXPECT_EQ(LoggedInUser()->GetName(), c.loggedIn);
            // The name is in the credential record after every successful login, also when it was
            // typed into the dialog or none was given.
            EXPECT_EQ(std::string(TheLoginCredentials().name.data()), c.loggedIn);
            // Reopen clears the recorded calls before opening, so the first entry is the first
            // thing a successful opening asked of the rest of the shell.
            EXPECT_EQ(fNeighbours.calls.front(), "LoadMessengers");
        } else {
            EXPECT_EQ(LoggedInUser(), nullptr);
        }
        // No password is left in the credential record.
        for (char byte : TheLoginCredentials().password)
            ASSERT_EQ(byte, 0);
    }
}

TEST_F(Users, TheDialogShowsTheOnlyUsersName)
{
    Create();
    // The only user, renamed: the silent default check fails, and the dialog
    // starts with that user's name.
    TUser* user = LoggedInUser();
    user->SetName("Max");
    user->Save(nullptr, 0);
    // Renaming leaves the password alone, so the user still logs in with the installation's
    // default password under the new name.
    DialogAnswer answer{false, "", "Max", DefaultPassword(), false};
    DialogScope scope(answer);
    EXPECT_EQ(Reopen("", "").error, -1);
    EXPECT_TRUE(answer.called);
    EXPECT_EQ(answer.prefilled, "Max");
}

TEST_F(Users, TheLoginUnlocksTheDatabaseKey)
{
    Create();
    const DatabaseKey key = fDatabase->CurrentDatabaseKey();
    // Reopening closes the old database object and makes a new one, so the key compared below has
    // been unwrapped from the stored user record by the silent login.
    ASSERT_EQ(Reopen("", "").error, -1);
    EXPECT_EQ(fDatabase->CurrentDatabaseKey(), key);
}

// ---- password store entries

TEST_F(Users, DatabasesOfTheSameNameKeepTheirOwnEntries)
{
    std::filesystem::create_directories(PathOf("a"));
    std::filesystem::create_directories(PathOf("b"));
    Create("a/Haushalt.zdb");
    const std::string serviceA = fDatabase->GetPasswordService();
    const std::string titleA = fDatabase->GetWindowTitle();
    fDatabase.reset();
    Create("b/Haushalt.zdb");
    const std::string serviceB = fDatabase->GetPasswordService();
    // The title is built from the file name without folder and extension, so both databases show
    // the same one. The service name for the password store must therefore tell them apart by
    // something else.
    EXPECT_EQ(titleA, "Zentavo-DB: Haushalt");
    EXPECT_EQ(fDatabase->GetWindowTitle(), titleA);
    EXPECT_NE(serviceA, serviceB);

    ASSERT_EQ(KeychainAddPassword(serviceA, "Erika", "eins"), 0);
    ASSERT_EQ(KeychainAddPassword(serviceB, "Erika", "zwei"), 0);
    // What the login dialog does with a stale entry of its own database
    // leaves the other database's entry alone.
    ASSERT_EQ(KeychainDeletePassword(serviceB, "Erika"), 0);
    std::string password;
    EXPECT_EQ(KeychainGetPassword(serviceA, "Erika", password), 0);
    EXPECT_EQ(password, "eins");
    EXPECT_NE(KeychainGetPassword(serviceB, "Erika", password), 0);
}

TEST_F(Users, TheDefaultPasswordIsMadeOncePerInstallation)
{
    std::string none;
    // With false the function only looks and does not make a password, so it reports a missing
    // entry before the first database is created.
    EXPECT_EQ(DefaultUserPassword(none, false), security::kPasswordItemNotFound);
    Create("eins.zdb");
    const std::string first = DefaultPassword();
    EXPECT_EQ(first.size(), 32u);
    fDatabase.reset();
    Create("zwei.zdb");
    // The second database finds the entry made for the first. Were a new password made each time,
    // the default user of the first database could no longer log in silently.
    EXPECT_EQ(DefaultPassword(), first);
}

// ---- deleting users

namespace {

class DeletingUsers : public Users {
protected:
    void SetUp() override
    {
        Users::SetUp();
        // The refusals are shown as alerts, so these tests need a running Qt application. As in
        // the other suites, the platform must be set before it starts.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ui::InitApplication();
    }
};

} // namespace

TEST_F(DeletingUsers, OneselfAndTheLastAdministratorAreRefused)
{
    Create();
    const int32_t erika = AddUser("Erika", "abc", kUserKindUser);
    const int32_t max = AddUser("Max", "abc", kUserKindAdministrator);
    TUser* admin = LoggedInUser();
    // LoggedInUser gives no reference of its own, and the cases below replace the logged-in user.
    // Without this the object would be gone while the table still points at it.
    admin->Retain();
    TUser* erikaUser = GetUserByID(erika);
    TUser* maxUser = GetUserByID(max);
    struct Case {
        const char* what;
        TUser* self;
        std::vector<TUser*> selection;
        const char* alert; // nullptr: allowed
    };
    // The second case logs in Erika, who is not in the selection, so the refusal comes from the
    // rule on administrators and not from the one on oneself. With Max alone selected, one
    // administrator remains and the deletion is allowed.
    const Case cases[] = {
        {"oneself among others", admin, {erikaUser, admin}, "nicht selbst"},
        {"every administrator", erikaUser, {admin, maxUser}, "letzte Verwalter"},
        {"one of two administrators", erikaUser, {maxUser}, nullptr},
        {"an ordinary user", admin, {erikaUser}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetLoggedInUser takes over this reference, so each round needs a fresh one; the test's
        // own stay untouched until the end.
        c.self->Retain();
        SetLoggedInUser(c.self);
        SeenAlert seen;
        // FailureOf sits inside WithAlert, so the failure raised after the alert is caught before
        // it could leave the code that answers the alert with Return.
        const TMAException failure =
            WithAlert([&] { return FailureOf([&] { CheckUserDeletion(c.selection); }); }, Qt::Key_Return, seen);
        if (c.alert == nullptr) {
            EXPECT_EQ(failure.error, -1);
            EXPECT_FALSE(seen.shown);
        } else {
            // Error 0 with the silent message stops the deletion without a second alert, since the
            // reason has already been shown.
            EXPECT_EQ(failure.error, 0);
            EXPECT_EQ(failure.message, kSilentLoginMessage);
            EXPECT_TRUE(seen.text.contains(QString::fromUtf8(c.alert))) << seen.text.toStdString();
        }
    }
    SetLoggedInUser(nullptr);
    admin->Release();
    erikaUser->Release();
    maxUser->Release();
}

TEST_F(Users, ANewUserSeesTheStandardViewsThatExist)
{
    Create();
    const int32_t before = gCurrentDatabase->RecordCount(kMenuLinkFile);
    // Only the first standard view exists.
    fNeighbours.views[res::GetString(kDefaultViewName1)] = 41;
    const int32_t erika = AddUser("Erika", "abc", kUserKindUser);
    // The neighbours answer 0 for a view name they do not know, and no link is stored for it. The
    // one known view gives exactly one new record.
    ASSERT_EQ(gCurrentDatabase->RecordCount(kMenuLinkFile), before + 1);
    std::vector<std::pair<uint32_t, int32_t>> links;
    // The callback captures nothing, as the list to fill is handed through the context pointer.
    // The user's number picks whose links are visited.
    ForEachLinkRecord15(erika, 0x53434854, 0, nullptr,
                        [](uint32_t kind, int32_t id, void* context) {
                            static_cast<std::vector<std::pair<uint32_t, int32_t>>*>(context)->emplace_back(kind, id);
                            return true;
                        },
                        &links);
    EXPECT_EQ(links, (std::vector<std::pair<uint32_t, int32_t>>{{0x53434854u, 41}}));
}

TEST_F(Users, DeletingAUserRemovesItsLinkRecords)
{
    Create();
    const int32_t erika = AddUser("Erika", "abc", kUserKindUser);
    TUser* user = GetUserByID(erika);
    ASSERT_NE(user, nullptr);
    // The default views link themselves into their maker's menu when they
    // are stored; the shell's stand-in for them stores none.
    const int32_t before = gCurrentDatabase->RecordCount(kMenuLinkFile);
    // Erika gets links to views 7 and 8, the logged-in user one to 7. The shared view shows that
    // records are removed by user and not by view.
    user->AddViewLink(7);
    user->AddViewLink(8);
    LoggedInUser()->AddViewLink(7);
    EXPECT_EQ(gCurrentDatabase->RecordCount(kMenuLinkFile), before + 3);
    // Bank accesses of two accounts for Erika, one for the other user.
    const int32_t other = LoggedInUserID();
    // Account 1 occurs for both users for the same reason: deleting by account would take the
    // other user's access too.
    for (const auto& [account, owner] : {std::pair{1, erika}, std::pair{2, erika}, std::pair{1, other}}) {
        // The record is all zeros except for the two numbers, which are copied in at their byte
        // offsets.
        std::vector<uint8_t> access(kZugangRecordLength, 0);
        std::memcpy(access.data() + zugang::kKontoID, &account, 4);
        std::memcpy(access.data() + zugang::kUserID, &owner, 4);
        int32_t position = -1;
        gCurrentDatabase->AddRecord(kZugangFile, position, access.data());
    }
    ASSERT_EQ(gCurrentDatabase->RecordCount(kZugangFile), 3);
    // Delete removes the stored user, and the records that refer to it go in a second step by its
    // number. The number was saved in erika, and the object itself stays until Release.
    user->Delete();
    DeleteUserDependents(erika);
    // Of the three links added, Erika's two are gone and the logged-in user's one remains.
    EXPECT_EQ(gCurrentDatabase->RecordCount(kMenuLinkFile), before + 1);
    ASSERT_EQ(gCurrentDatabase->RecordCount(kZugangFile), 1);
    std::vector<uint8_t> left(kZugangRecordLength, 0);
    int32_t position = -1;
    ASSERT_TRUE(gCurrentDatabase->ReadFirst(kZugangFile, TKeySpec{1, 8, int16_t(kZugangRecordLength), true},
                                            left.data(), position));
    int32_t owner = 0;
    std::memcpy(&owner, left.data() + zugang::kUserID, 4);
    // The count alone would not show which access survived, so the owner is read back from the
    // remaining record.
    EXPECT_EQ(owner, other);
    EXPECT_EQ(FindUserByName("Erika"), nullptr);
    user->Release();
}

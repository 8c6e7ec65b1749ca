// The own accounts found by their bank data in the global own-account
// list (IBANs with blanks, 8- and 11-character BICs, the IBAN as the
// fallback of a bank code and account number), the check against another
// account's IBAN, the list's rows, and the deletion of own accounts with
// and without their entries through the command processor, and the
// bank-access operations on the accounts of one access and on the
// records of every program user.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../../../fuzz/NullEntityModel.h"
#include "MessengerTestSupport.h"
#include "UCTreeDatabase.h"
#include "UCommand.h"
#include "UEigenkontoKartei.h"
#include "UEntityView.h"
#include "URecordTextFields.h"
#include "UZugangRecord.h"

namespace eigenkontokarteitest {

using namespace messengertest;

// A German IBAN carries the bank code in characters 5 to 12 and the ten-digit account number after
// it. This one gives 37040044 and 0532013000, the pair the bank code tests below use as 37040044
// and 532013000.
constexpr const char* kCommerzIBAN = "DE89370400440532013000";
constexpr const char* kIngIBAN = "DE44500105175407324931";
constexpr const char* kSparkasseIBAN = "DE02120300000000202051";

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class OwnAccountLookups : public MessengerTest {};

TEST_F(OwnAccountLookups, BICAndIBANFindTheFirstAccountOfTheSameBank)
{
    // The stored BICs cover the three shapes a lookup can meet: 8 characters, 11 characters and
    // none. The pointers stay in use as expected values, so they are released only after the loop.
    TEigenkonto* commerz = NewOwn("Commerz", kCommerzIBAN, "COBADEFF");
    TEigenkonto* ing = NewOwn("ING", kIngIBAN, "INGDDEFFXXX");
    TEigenkonto* noBIC = NewOwn("Ohne BIC", kSparkasseIBAN, "");
    struct Case {
        const char* bic;
        const char* iban;
        TEigenkonto* found;
    };
    // The IBAN decides and the BIC can only rule an account out. A BIC alone finds nothing and an
    // empty BIC excludes nothing. Only the bank part of the BIC counts: COBADEFF380 still fits the
    // stored COBADEFF, while another bank's BIC gives null although the IBAN is stored. An account
    // stored without a BIC is found under whatever BIC is asked for.
    const Case cases[] = {
        {"", "", nullptr},
        {"COBADEFFXXX", "", nullptr},
        {"", kCommerzIBAN, commerz},
        {"", "DE89 3704 0044 0532 0130 00", commerz},
        {"COBADEFFXXX", kCommerzIBAN, commerz},
        {"COBADEFF", kCommerzIBAN, commerz},
        {"COBADEFF380", kCommerzIBAN, commerz},
        {"INGDDEFFXXX", kCommerzIBAN, nullptr},
        {"INGDDEFF", "DE44 5001 0517 5407 3249 31", ing},
        {"COBADEFFXXX", kIngIBAN, nullptr},
        {"ANYBANKXXXX", kSparkasseIBAN, noBIC},
        {"", "DE89370400440532013001", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bic) + " " + c.iban);
        TEigenkonto* found = FindEigenkontoByBICIBAN(c.bic, c.iban);
        EXPECT_EQ(found, c.found);
        // The lookup hands out a reference of its own, so each hit is released here in addition to
        // the one from NewOwn. The cases without a hit pass null.
        ReleaseEntity(found);
    }
    ReleaseEntity(commerz);
    ReleaseEntity(ing);
    ReleaseEntity(noBIC);
}

TEST_F(OwnAccountLookups, ABankCodeAndNumberThatAreNotStoredFallBackToTheIBAN)
{
    // Only this account gets a bank code and number, and it is saved again after they are set. The
    // other one can be reached by its IBAN alone, so a hit on it proves that the fallback was
    // taken.
    TEigenkonto* giro = NewOwn("Giro", kCommerzIBAN, "COBADEFFXXX");
    giro->SetBLZ(37040044);
    giro->SetKontonummer("532013000");
    giro->Save(nullptr, 0);
    TEigenkonto* other = NewOwn("Anderes", kIngIBAN, "");
    struct Case {
        const char* bank;
        const char* account;
        const char* bic;
        const char* iban;
        TEigenkonto* found;
    };
    // Bank code and number win when they match: the second row finds giro although its IBAN
    // belongs to the other account. Blanks and a leading zero do not matter there, as "0532 013
    // 000" equals the stored 532013000. An unknown number, the short code 3704 or empty texts lead
    // to the IBAN. The last row has the right number under another bank code and no IBAN, so
    // nothing is found.
    const Case cases[] = {
        {"37040044", "532013000", "", "", giro},
        {"37040044", "0532 013 000", "", kIngIBAN, giro},
        {"37040044", "999999", "", kCommerzIBAN, giro},
        {"37040044", "999999", "", kIngIBAN, other},
        {"3704", "532013000", "", kIngIBAN, other},
        {"", "", "", "DE44 5001 0517 5407 3249 31", other},
        {"10020500", "532013000", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bank) + "/" + c.account + "/" + c.iban);
        TEigenkonto* found = FindEigenkonto(c.bank, c.account, c.bic, c.iban);
        EXPECT_EQ(found, c.found);
        ReleaseEntity(found);
    }
    ReleaseEntity(giro);
    ReleaseEntity(other);
}

TEST_F(OwnAccountLookups, AnotherAccountWithTheSameIBANFailsTheCheck)
{
    // The check is recognised by its message text. An empty text could not be told apart in the
    // counts below, hence the assertion before it is used.
    const std::string duplicate = res::GetIndString(kEigenkontoMessages, 11);
    ASSERT_FALSE(duplicate.empty());
    TEigenkonto* giro = NewOwn("Giro", kCommerzIBAN, "");
    // Runs the validation with an empty message handle and a flag that starts as true, so a false
    // result can only come from Validate. The text is copied by its handle size, since a handle's
    // block carries no terminating zero to rely on, and before the handle is disposed of.
    const auto check = [&](TEigenkonto* konto) {
        mm::Handle messages = mm::NewHandle(0);
        bool ok = true;
        konto->Validate(messages, ok);
        const std::string text(*messages, static_cast<size_t>(mm::GetHandleSize(messages)));
        mm::DisposeHandle(messages);
        return std::make_pair(ok, MessageLines(text));
    };
    // The account is itself in the global list with this IBAN, so the search for duplicates has to
    // leave out the account being checked.
    const auto [selfOK, selfLines] = check(giro);
    EXPECT_TRUE(selfOK);
    EXPECT_EQ(std::count(selfLines.begin(), selfLines.end(), duplicate), 0) << "the account itself is no other";

    // Built by hand and never saved: the check has to work on a new account before it is stored.
    // Its IBAN is the first account's with blanks, so the comparison must ignore them.
    auto* second = new TEigenkonto();
    second->IEigenkonto(0, nullptr);
    second->PrepareNew();
    second->SetBezeichnung("Zweites");
    second->fIBAN = "DE89 3704 0044 0532 0130 00";
    const auto [secondOK, secondLines] = check(second);
    EXPECT_FALSE(secondOK);
    EXPECT_EQ(std::count(secondLines.begin(), secondLines.end(), duplicate), 1);
    // The same object passes once its IBAN differs from the stored one, which ties the failure
    // above to the IBAN and not to some other unset field of the new account.
    second->fIBAN = kIngIBAN;
    const auto [freeOK, freeLines] = check(second);
    EXPECT_TRUE(freeOK);
    EXPECT_EQ(std::count(freeLines.begin(), freeLines.end(), duplicate), 0);
    ReleaseEntity(second);
    ReleaseEntity(giro);
}

TEST_F(OwnAccountLookups, TheListsRowsAreTheAccountsOfTheGlobalList)
{
    // The name starting with byte 0x80 is there for the sort order. Compared as unsigned bytes it
    // would come after "Zins", as 0x80 is above every ASCII letter, but the list must put it
    // first. The accounts are also created out of order, so the rows cannot pass by keeping the
    // order of creation.
    std::vector<TEntity*> accounts = {NewOwn("Zins"), NewOwn("\x80rger"), NewOwn("Bank")};
    auto* kartei = new TEigenkontoKartei();
    kartei->IEigenkontoKartei();
    EXPECT_EQ(kartei->GetSize(), 3);
    std::vector<std::string> rows;
    // Rows are counted from 1, not from 0.
    for (int32_t i = 1; i <= 3; ++i)
        rows.push_back(static_cast<TEigenkonto*>(kartei->EntityAt(i))->GetBezeichnung());
    EXPECT_EQ(rows, (std::vector<std::string>{"\x80rger", "Bank", "Zins"}));
    kartei->Free();
    for (TEntity* account : accounts)
        ReleaseEntity(account);
}

// An entry of an account book as the deletion sees it.
class TFakeEntry : public TTestBank {
    MA_DECLARE_CLASS(TFakeEntry)
public:
    // Kind 1 is the default here; the deletion tests set others to see which of them are changed
    // before an entry is deleted.
    int16_t fKind = 1;
};
ENTITY_TEST_CLASS(TFakeEntry, TTestBank)

// An open editor of an entry.
class TFakeEntryEditor : public TEntityView {
    MA_DECLARE_CLASS(TFakeEntryEditor)
public:
    // Only logs the call. The view stays alive and is deleted by FakeEntries, whose log it writes
    // to through a borrowed pointer.
    void CancelEdit() override { (*fLog).push_back("cancel " + std::to_string(fEntryID)); }
    std::vector<std::string>* fLog = nullptr;
    int32_t fEntryID = 0;
};
ENTITY_TEST_CLASS(TFakeEntryEditor, TEntityView)

// The account books: their entries by account, every call logged.
class FakeEntries : public EigenkontoEntries {
public:
    ~FakeEntries() override
    {
        // The editor is deleted first and the pointer cleared, so that releasing the entry never
        // meets a dangling view. The log is a member and still exists while this body runs.
        for (TFakeEntry* entry : fAll) {
            if (entry->fEditView) {
                delete entry->fEditView;
                entry->fEditView = nullptr;
            }
            ReleaseEntity(entry);
        }
    }
    // The account id goes into the inherited fCode, which is what EntriesOfAccount compares. The
    // reference from the creation stays with fAll until the destructor; the returned pointer is
    // borrowed.
    TFakeEntry* Add(uint32_t type, int32_t id, int32_t account, int16_t kind, bool editor = false)
    {
        auto* entry = new TFakeEntry();
        entry->IEntity(type, id, nullptr, kStoredEntityTag, false, true);
        entry->fCode = account;
        entry->fKind = kind;
        if (editor) {
            auto* view = new TFakeEntryEditor();
            view->fLog = &fLog;
            view->fEntryID = id;
            entry->fEditView = view;
        }
        fAll.push_back(entry);
        return entry;
    }
    // Returns the entries in the order they were added, each retained once for the caller, who
    // must release it. One call covers one type code, so any order between pending and booked
    // entries comes from the order of the calls.
    std::vector<TEntity*> EntriesOfAccount(int32_t accountID, uint32_t typeCode) override
    {
        std::vector<TEntity*> found;
        for (TFakeEntry* entry : fAll)
            if (entry->fCode == accountID && entry->GetTypeCode() == typeCode) {
                entry->Retain();
                found.push_back(entry);
            }
        return found;
    }
    void UnlinkPartner(TEntity* entry) override { Log("unlink", entry); }
    void SetSammelReferenz(TEntity* entry, int32_t id) override { Log("sammel " + std::to_string(id), entry); }
    int16_t GetKind(TEntity* entry) override { return static_cast<TFakeEntry*>(entry)->fKind; }
    // Besides logging, the kind is really changed, so a later GetKind or a test sees the new
    // value.
    void SetKind(TEntity* entry, int16_t kind) override
    {
        static_cast<TFakeEntry*>(entry)->fKind = kind;
        Log("kind " + std::to_string(kind), entry);
    }
    // Deleting and detaching are only logged: the entry stays in fAll and keeps its account, which
    // lets a test look at it after the command has run.
    void DeleteEntry(TEntity* entry) override { Log("delete", entry); }
    void DetachFromAccount(TEntity* entry) override { Log("detach", entry); }
    void CloseKontobuch(int32_t accountID) override { fLog.push_back("close book " + std::to_string(accountID)); }
    void Log(const std::string& what, TEntity* entry) { fLog.push_back(what + " " + std::to_string(entry->GetID())); }

    std::vector<TFakeEntry*> fAll;
    std::vector<std::string> fLog;
};

// The records' side of the commands: an entity's edit view is its own.
struct EditViewModel : NullEntityModel {
    // Null for an entry without an open editor, which tells the deletion that there is no edit to
    // cancel.
    TView* GetEditView(TEntity* entity) override { return entity->fEditView; }
};

// Where list views keep their settings: the deletions asked of it.
class SettingsStore : public EntityListDatabase {
public:
    bool IsReadOnly() override { return false; }
    bool ReadRecord(int16_t, const KeyDescription&, void*) override { return false; }
    void SearchGreaterEqual(int16_t, const KeyDescription&, const void*, RecordTest, void*) override {}
    void RewriteRecord(int16_t, const KeyDescription&, const void*) override {}
    void AddRecord(int16_t, const void*) override {}
    void DeleteRecordsByKey(int16_t fileNo, const KeyDescription& key, const void* record) override
    {
        // Both kinds of settings records begin alike.
        const auto* settings = static_cast<const ListColumnRecord*>(record);
        // The list kind is a four-character code held in an integer with its first character in
        // the top byte. Shifting by 24, 16, 8 and 0 bits gives the characters in reading order,
        // and the final 0 ends the string for the concatenation.
        const char kind[5] = {char(settings->listKind >> 24), char(settings->listKind >> 16),
                              char(settings->listKind >> 8), char(settings->listKind), 0};
        fDeleted.push_back("file " + std::to_string(fileNo) + " key " + std::to_string(key.keyNumber) + " " + kind +
                           " " + std::to_string(settings->subKey));
    }
    void EachWindow(ViewProc, void*) override {}
    std::vector<std::string> fDeleted;
};

class OwnAccountDeletion : public MessengerTest {
public:
    // The command finds its entries, record model and settings through global hooks. They are
    // pointed at this fixture's members after the base has set up its own state.
    void SetUp() override
    {
        MessengerTest::SetUp();
        SetEigenkontoEntries(&fEntries);
        fRecordsBefore = GetEntityRecordModel();
        SetEntityRecordModel(&fRecords);
        fSettingsBefore = GetEntityListDatabase();
        SetEntityListDatabase(&fSettings);
    }
    // The hooks point into members that die with the fixture, so they are put back in reverse
    // order before the base tears down. The entries have no saved predecessor and are reset to
    // null.
    void TearDown() override
    {
        SetEntityListDatabase(fSettingsBefore);
        SetEntityRecordModel(fRecordsBefore);
        SetEigenkontoEntries(nullptr);
        MessengerTest::TearDown();
    }
    // An account in both users' menus with a bank access of each user.
    int32_t NewSharedAccount(const std::string& name)
    {
        // The access and the menu link are stored per program user, so the account is saved once
        // as user 1 and once as user 2. Each shared account thus leaves two rows in Bankzugaenge
        // and two in MenuLinks. User 1 is logged in again at the end, as the tests expect.
        SetUser(1);
        TEigenkonto* konto = NewOwn(name);
        konto->fInMenu = true;
        konto->fBenutzerkennung = "erika";
        konto->fVerfahren = 921;
        konto->fZugangsart = kKernelZugangsart;
        konto->Save(nullptr, 0);
        const int32_t id = konto->GetID();
        ReleaseEntity(konto);
        SetUser(2);
        TEigenkonto* second = GetEigenkontoByID(id);
        // The access of the user now logged in is read before the fields are set, so that reading
        // cannot overwrite the values given below.
        second->ReadZugang(0);
        second->fInMenu = true;
        second->fBenutzerkennung = "hans";
        second->fVerfahren = 921;
        second->fZugangsart = kKernelZugangsart;
        second->Save(nullptr, 0);
        ReleaseEntity(second);
        SetUser(1);
        return id;
    }
    // The book's list records of the account in files 12 and 9.
    void AddBookRecords(int32_t account)
    {
        // Both images have the list kind at offset 6 and the account id at offset 10, where the
        // tests look for it. The values at offset 2 differ, 1 and 2, so the deletion has to find
        // the records by kind and account alone.
        std::array<uint8_t, 16> window{};
        PutRecordInt32(window.data(), 2, 1);
        PutRecordInt32(window.data(), 6, static_cast<int32_t>(kKontobuchListKind));
        PutRecordInt32(window.data(), 10, account);
        std::array<uint8_t, 34> data{};
        PutRecordInt32(data.data(), 2, 2);
        PutRecordInt32(data.data(), 6, static_cast<int32_t>(kKontobuchListKind));
        PutRecordInt32(data.data(), 10, account);
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kWindowLinkFile, position, window.data());
        gCurrentDatabase->AddRecord(kUserDataFile, position, data.data());
    }
    // The ids in the rows of a member at an offset.
    std::vector<std::string> IDsIn(const std::string& member, int offset)
    {
        // Reads four bytes per row, which is the width of one id, as hex text to be compared with
        // Hex().
        return fDatabase->Rows(member, offset, 4);
    }
    // Writes the lowest byte first, as the ids lie in the records: 258 is 0x0102 and becomes
    // "02010000".
    static std::string Hex(int32_t value)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string hex;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
            hex += {kDigits[byte >> 4], kDigits[byte & 15]};
        }
        return hex;
    }
    // Deletes the account through the command processor, as the list
    // view's delete command does.
    void Delete(int32_t id, bool deleteEntries)
    {
        auto* command = new TEigenkontoDeleteCommand();
        command->InitEigenkontoDeleteCommand(2262, nullptr, nullptr, nullptr, 100, deleteEntries);
        // The processor frees the command when it is done, so its flags are checked before
        // PerformCommand and the pointer is not touched afterwards.
        command->fFreeOnCompletion = true;
        EXPECT_FALSE(command->fCanUndo);
        EXPECT_FALSE(command->fCausesChange);
        // The reference from the lookup goes to the command with the selection; it is not released
        // here.
        command->fSelected.push_back(GetEigenkontoByID(id));
        TCommandProcessor processor;
        processor.Init();
        try {
            // A failure is caught here and reported with its error and message numbers, so the
            // processor is still freed below and the test can go on to its own checks.
            processor.PerformCommand(command);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "the deletion failed: " << failure.error << ", message " << failure.message;
        }
        EXPECT_EQ(processor.GetLastCommand(), nullptr) << "the command is freed at once";
        processor.Free();
    }

    FakeEntries fEntries;
    EditViewModel fRecords;
    EntityRecordModel* fRecordsBefore = nullptr;
    SettingsStore fSettings;
    EntityListDatabase* fSettingsBefore = nullptr;
};

TEST_F(OwnAccountDeletion, DeletingEntriesTooRemovesPendingThenBookedOnesAndEverythingOfTheAccount)
{
    const int32_t id = NewSharedAccount("Giro");
    const int32_t keep = NewSharedAccount("Sparbuch");
    AddBookRecords(id);
    AddBookRecords(keep);
    // Two accounts with two users each make four rows. Without this check the counts after the
    // deletion could look right for the wrong reason.
    ASSERT_EQ(IDsIn("Bankzugaenge", 2).size(), 4u);
    ASSERT_EQ(IDsIn("MenuLinks", 10).size(), 4u);
    // Booked and pending entries are added alternately, so the expected order cannot arise from
    // the order of adding. The kinds 16, 22 and 17 must be changed before the deletion, kind 1
    // must not, and only entry 21 has an open editor. Entry 31 belongs to the account that is
    // kept.
    fEntries.Add(kBookedEntryType, 11, id, 16);
    fEntries.Add(kPendingEntryType, 21, id, 22, true);
    fEntries.Add(kBookedEntryType, 12, id, 1);
    fEntries.Add(kPendingEntryType, 22, id, 17);
    fEntries.Add(kBookedEntryType, 31, keep, 16);

    Delete(id, true);
    const std::string i = std::to_string(id);
    // The account book is closed before any entry is touched. Each entry is then unlinked from its
    // partner, loses its collective reference, gets kind 6 where needed, has its open edit
    // cancelled and is deleted last. Entry 12 has no kind step because its kind is 1, and entry 31
    // does not appear at all.
    EXPECT_EQ(fEntries.fLog, (std::vector<std::string>{
                                 "close book " + i,
                                 "unlink 21", "sammel 0 21", "kind 6 21", "cancel 21", "delete 21",
                                 "unlink 22", "sammel 0 22", "kind 6 22", "delete 22",
                                 "unlink 11", "sammel 0 11", "kind 6 11", "delete 11",
                                 "unlink 12", "sammel 0 12", "delete 12",
                             }));
    EXPECT_EQ(IDsIn("Eigenkonten", 2), std::vector<std::string>{Hex(keep)});
    EXPECT_EQ(IDsIn("Bankzugaenge", 2), (std::vector<std::string>{Hex(keep), Hex(keep)}))
        << "every user's access records of the account go";
    EXPECT_EQ(IDsIn("MenuLinks", 10), (std::vector<std::string>{Hex(keep), Hex(keep)}))
        << "every user's menu links of the account go";
    EXPECT_EQ(IDsIn("WindowLinks", 10), std::vector<std::string>{Hex(keep)}) << "the account book's window links";
    EXPECT_EQ(IDsIn("UserData", 10), std::vector<std::string>{Hex(keep)}) << "the account book's user data";
    EXPECT_EQ(fMessenger->OwnAccountCount(), 1);
    // One deletion per settings file, by list kind and account id. No user id takes part, so a
    // single call covers all users.
    EXPECT_EQ(fSettings.fDeleted, (std::vector<std::string>{"file 6 key 2 KBUH " + i, "file 3 key 2 KBUH " + i}))
        << "the account book's list settings of every user";
}

TEST_F(OwnAccountDeletion, KeepingEntriesLeavesThemWithoutAnAccount)
{
    const int32_t id = NewSharedAccount("Giro");
    AddBookRecords(id);
    // Kinds 16 and 22 are changed when entries are deleted, so they show here that detaching
    // leaves the kind alone.
    fEntries.Add(kBookedEntryType, 11, id, 16);
    fEntries.Add(kPendingEntryType, 21, id, 22);

    Delete(id, false);
    // Pending entries again come before booked ones, but each gets just the one step: no
    // unlinking, no change of kind and no deletion.
    EXPECT_EQ(fEntries.fLog,
              (std::vector<std::string>{"close book " + std::to_string(id), "detach 21", "detach 11"}));
    EXPECT_EQ(fEntries.fAll[0]->fKind, 16) << "kinds stay";
    EXPECT_TRUE(IDsIn("Eigenkonten", 2).empty());
    EXPECT_TRUE(IDsIn("Bankzugaenge", 2).empty());
    EXPECT_TRUE(IDsIn("WindowLinks", 10).empty());
    EXPECT_TRUE(IDsIn("UserData", 10).empty());
    EXPECT_EQ(fMessenger->OwnAccountCount(), 0);
}

// One bank access (37040044, "erika") on two own accounts and another
// access on a third; the first account's access is also stored for a
// second program user.
class BankAccessOfOwnAccounts : public MessengerTest {
public:
    static constexpr int32_t kBLZ = 37040044;
    void SetUp() override
    {
        MessengerTest::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be asked for here. The
        // three pointers then stay null, and TearDown still runs and passes them on.
        if (IsSkipped())
            return;
        // The third account shares the bank code with the others and differs in the user id, so an
        // operation that went by the bank code alone would wrongly reach it.
        fFirst = NewAccess("Giro", kBLZ, "erika", 300);
        fSecond = NewAccess("Tagesgeld", kBLZ, "erika", 300);
        fOther = NewAccess("Sparbuch", kBLZ, "hans", 220);
        // The record of user 1 is read, given user id 2 and added as a second record. Only the
        // first account therefore has records for two users; all other fields of the two are
        // equal.
        ZugangRecordImage record{};
        ASSERT_EQ(ReadAccess(fFirst->GetID(), 1, record), 0);
        PutRecordInt32(record.data(), zugang::kUserID, 2);
        AddZugangRecord(record.data());
    }
    void TearDown() override
    {
        for (TEigenkonto* account : {fFirst, fSecond, fOther})
            ReleaseEntity(account);
        MessengerTest::TearDown();
    }
    // The returned object is kept by the fixture until TearDown, so tests can compare the account
    // in memory with its stored record. Retrieval method 7 is one of those that a reset sets to 0.
    TEigenkonto* NewAccess(const std::string& name, int32_t blz, const std::string& userID, int32_t version)
    {
        TEigenkonto* konto = NewOwn(name);
        konto->fZugangBLZ = blz;
        konto->fBenutzerkennung = userID;
        konto->fKundenID = "K-" + userID;
        konto->fZugangAdresse = "https://bank.example/alt";
        konto->fVerfahren = 921;
        konto->fZugangsart = kKernelZugangsart;
        konto->fHBCIVersion = version;
        konto->fUnterkontomerkmal = "01";
        konto->fDepotUnterkontomerkmal = "77";
        konto->fAbrufart = 7;
        konto->Save(nullptr, 0);
        return konto;
    }
    // Account id and user id are the key. The image is zeroed first so that nothing from an
    // earlier read remains, and the found record then replaces it. A result of 0 means that a
    // record was found.
    static int16_t ReadAccess(int32_t account, int32_t user, ZugangRecordImage& record)
    {
        record.fill(0);
        PutRecordInt32(record.data(), zugang::kKontoID, account);
        PutRecordInt32(record.data(), zugang::kUserID, user);
        return ReadZugangRecord(record.data(), false, true);
    }
    // The access fields of a stored record, for comparing at a glance.
    static std::string Fields(const ZugangRecordImage& r)
    {
        using namespace recordtext;
        // The order is address, user id, customer id, security method, access type, depot
        // characteristic, bank code and version. The user id is stored in plain text, the other
        // texts scrambled, so each needs its matching reader. In the expected texts 80 is
        // kKernelZugangsart.
        return GetScrambled(r.data(), zugang::kAdresse, 255) + "|" + GetPlain(r.data(), zugang::kBenutzerkennung, 255) +
               "|" + GetScrambled(r.data(), zugang::kKundenID, 255) + "|" +
               std::to_string(GetRecordInt32(r.data(), zugang::kVerfahren)) + "|" +
               std::to_string(GetRecordInt32(r.data(), zugang::kZugangsart)) + "|" +
               GetScrambled(r.data(), zugang::kDepotUnterkontomerkmal, 31) + "|" +
               std::to_string(GetRecordInt32(r.data(), zugang::kBLZ)) + "|" +
               std::to_string(GetRecordInt32(r.data(), zugang::kHBCIVersion));
    }
    std::string StoredFields(TEigenkonto* account, int32_t user)
    {
        ZugangRecordImage record{};
        const int16_t result = ReadAccess(account->GetID(), user, record);
        // A failed read gives "none", which no field text can equal because those contain
        // separators.
        return result == 0 ? Fields(record) : "none";
    }

    TEigenkonto* fFirst = nullptr;
    TEigenkonto* fSecond = nullptr;
    TEigenkonto* fOther = nullptr;
};

TEST_F(BankAccessOfOwnAccounts, ANewServerAddressReachesEveryAccountAndRecordOfTheAccess)
{
    SetZugangServerAddress(kBLZ, "erika", "https://bank.example/neu", 0);
    // The account objects already loaded must change along with the records, or a later Save of
    // one of them would write the old address back.
    for (TEigenkonto* account : {fFirst, fSecond})
        EXPECT_EQ(account->fZugangAdresse, "https://bank.example/neu");
    EXPECT_EQ(fOther->fZugangAdresse, "https://bank.example/alt");
    EXPECT_EQ(StoredFields(fFirst, 1), "https://bank.example/neu|erika|K-erika|921|80|77|37040044|300")
        << "version 0 keeps the stored one";
    EXPECT_EQ(StoredFields(fFirst, 2), StoredFields(fFirst, 1)) << "every program user's record";
    EXPECT_EQ(StoredFields(fOther, 1), "https://bank.example/alt|hans|K-hans|921|80|77|37040044|220");

    // A version other than 0 is taken over: the two accounts of this access go from 300 to 220.
    SetZugangServerAddress(kBLZ, "erika", "https://bank.example/v3", 220);
    EXPECT_EQ(fSecond->fHBCIVersion, 220);
    EXPECT_EQ(StoredFields(fSecond, 1), "https://bank.example/v3|erika|K-erika|921|80|77|37040044|220");
    EXPECT_EQ(fOther->fHBCIVersion, 220) << "the other access had 220 already";

    // Now the other access is changed, and the first account has to keep 921 both in memory and in
    // the record of user 2.
    SetZugangSicherheitsverfahren(kBLZ, "hans", 999);
    EXPECT_EQ(fOther->fVerfahren, 999);
    EXPECT_EQ(fFirst->fVerfahren, 921);
    EXPECT_EQ(StoredFields(fOther, 1), "https://bank.example/alt|hans|K-hans|999|80|77|37040044|220");
    EXPECT_EQ(StoredFields(fFirst, 2), "https://bank.example/v3|erika|K-erika|921|80|77|37040044|220");
}

TEST_F(BankAccessOfOwnAccounts, TheResetListClearsTheAccessAndOnlyTheRetrievalMethodsThatNeedIt)
{
    struct Case {
        int16_t method;
        int16_t after;
    };
    // Methods 5, 7, 10, 20 and 21 become 0, while 1, 3, 4, 11, 19 and 22 survive the reset. The
    // neighbours 4, 11, 19 and 22 show where the cleared values end.
    const Case cases[] = {{1, 1}, {3, 3}, {4, 4}, {5, 0}, {7, 0}, {10, 0}, {11, 11}, {19, 19}, {20, 0}, {21, 0}, {22, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        fSecond->fAbrufart = c.method;
        // The reset empties the user id, so it is put back for every round.
        fSecond->fBenutzerkennung = "erika";
        ResetEigenkontoZugang(fSecond);
        EXPECT_EQ(fSecond->fAbrufart, c.after);
    }
    EXPECT_EQ(fSecond->fZugangsart, 0);
    EXPECT_EQ(fSecond->fVerfahren, 0);
    EXPECT_EQ(fSecond->fKundenID, "");
    EXPECT_EQ(fSecond->fUnterkontomerkmal, "") << "the account's own characteristic is emptied";
    // The depot characteristic is not emptied but set to the single byte 0xA5, and the record
    // holds the same byte. Code that tests it for an empty text will not see a reset account.
    EXPECT_EQ(fSecond->fDepotUnterkontomerkmal, "\xA5");
    // Address, bank code and version outlive the reset; user id, customer id, security method and
    // access type do not.
    EXPECT_EQ(StoredFields(fSecond, 1), "https://bank.example/alt|||0|0|\xA5|37040044|300") << "and stored";
}

TEST_F(BankAccessOfOwnAccounts, ClearingKeepsTheServerAndVersionInEveryUsersRecord)
{
    ClearEigenkontoZugang(fFirst);
    EXPECT_EQ(fFirst->fBenutzerkennung, "");
    EXPECT_EQ(fFirst->fAbrufart, 0);
    // User 2 is not logged in, yet that user's record is cleared in the same way.
    for (int32_t user : {1, 2})
        EXPECT_EQ(StoredFields(fFirst, user), "https://bank.example/alt|||0|0|\xA5|37040044|300") << user;
    // Clearing goes by account, not by access: the second account shares bank code and user id
    // with the first and keeps everything.
    EXPECT_EQ(StoredFields(fSecond, 1), "https://bank.example/alt|erika|K-erika|921|80|77|37040044|300");
}

TEST_F(BankAccessOfOwnAccounts, DeletingAUsersAccessResetsTheAccountsOnlyForTheLoggedInUser)
{
    // Another user's access: the accounts carry the logged-in user's.
    DeleteZugangForUser(2, kBLZ, "erika");
    // Only the record of user 2 goes. User 1 is logged in and keeps both the record and the fields
    // of the loaded account, although bank code and user id are the same.
    EXPECT_EQ(StoredFields(fFirst, 2), "none");
    EXPECT_EQ(fFirst->fBenutzerkennung, "erika");
    EXPECT_NE(StoredFields(fFirst, 1), "none");

    // For the logged-in user the loaded accounts are reset as well, which writes their records
    // again. That is why the stored text below is a cleared record and not "none".
    DeleteZugangForUser(1, kBLZ, "erika");
    for (TEigenkonto* account : {fFirst, fSecond}) {
        EXPECT_EQ(account->fBenutzerkennung, "");
        EXPECT_EQ(account->fZugangsart, 0);
        // The reset stored the record without the user id: nothing of
        // the access is left under its user id.
        EXPECT_EQ(StoredFields(account, 1), "https://bank.example/alt|||0|0|\xA5|37040044|300");
    }
    // Same bank code, other user id: this access is not touched.
    EXPECT_EQ(fOther->fBenutzerkennung, "hans");
    EXPECT_EQ(StoredFields(fOther, 1), "https://bank.example/alt|hans|K-hans|921|80|77|37040044|220");
}

// A list window's own-account list, counting the refreshes it is asked for.
class CountingKartei : public TEigenkontoKartei {
public:
    // Counts in place of refreshing, so no window is needed and the number of requests can be
    // compared exactly.
    void Refresh() override { ++fRefreshes; }
    int fRefreshes = 0;
};

TEST_F(BankAccessOfOwnAccounts, RemovingTheAccessDeletesEveryUsersRecordAndRefreshesTheLists)
{
    auto* list = new CountingKartei();
    list->IEigenkontoKartei();
    // Unlike ClearEigenkontoZugang, this leaves no cleared record behind for either user. The list
    // was not passed to the call, so it can only be reached through the lists known since
    // IEigenkontoKartei.
    RemoveEigenkontoZugang(fFirst, true);
    EXPECT_EQ(StoredFields(fFirst, 1), "none");
    EXPECT_EQ(StoredFields(fFirst, 2), "none");
    EXPECT_EQ(fFirst->fZugangsart, 0);
    // One refresh for the whole operation, although the records of two users were deleted.
    EXPECT_EQ(list->fRefreshes, 1);
    ClearEigenkontoZugang(fSecond);
    EXPECT_EQ(list->fRefreshes, 2);
    list->Free();
    // A freed list is asked no more.
    DeleteZugangForUser(1, kBLZ, "hans");
}

} // namespace eigenkontokarteitest

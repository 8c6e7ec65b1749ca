// The program's database object: the key material of a database, the
// version check of an opened one, the contents of a new one, the login
// and what happens at close, its resource blocks and the encryption of
// protected data with the database key.
//
// Resource blocks (id 1, 4 bytes, little-endian): 'vers' the version of the
// program that created or last converted the database, 'fusg' the mark of
// the once-only recalculation, 'BIMP' the version of the last bank-code
// import.
//
// The steps that belong to other parts of the shell (conversions and
// recalculation, messengers, saved views, the main window, bank codes,
// saved windows, the reminder item, print forms, currencies) are reached
// through ZentavoDatabaseNeighbours, which the program's start fills.
#pragma once

#include <cstdint>
#include <string>

#include "UCTreeDatabase.h"
#include "UUser.h"
#include "resources/MemoryManager.h"

class TIndicatorEvtHandler;
class TWindow;

inline constexpr uint32_t kVersBlock = 0x76657273; // 'vers'
inline constexpr uint32_t kRecalcBlock = 0x66757367; // 'fusg'
inline constexpr uint32_t kBankImportBlock = 0x42494D50; // 'BIMP'
inline constexpr uint32_t kVersResource = 0x76657273;
inline constexpr int16_t kProgramVersResource = 2050;
inline constexpr int32_t kVersion800 = 0x08008000;
inline constexpr int32_t kVersion801 = 0x08018000;
inline constexpr int32_t kNoSuchResourceBlock = 408;
inline constexpr int16_t kNewerVersionAlert = 2050;
inline constexpr int16_t kNoVersionAlert = 2051;
inline constexpr int16_t kOlderVersionAlert = 2052;
inline constexpr int16_t kNewDatabaseAlert = 2056;
// The alerts' message numbers: 0xFFFC0000 | (0x800 + alert - 2048).
inline constexpr int32_t kNewerVersionMessage = static_cast<int32_t>(0xFFFC0802u);
inline constexpr int32_t kNoVersionMessage = static_cast<int32_t>(0xFFFC0803u);
inline constexpr int32_t kOlderVersionMessage = static_cast<int32_t>(0xFFFC0804u);
// The command whose new database the XML import fills.
inline constexpr int16_t kXMLImportCommand = 1351;
inline constexpr int16_t kDefaultViewName1 = 2952;
inline constexpr int16_t kDefaultViewName2 = 2953;
inline constexpr const char* kWindowTitlePrefix = "Zentavo-DB: ";

class TZentavoDatabase;

// What the database calls of the rest of the shell, in the order its steps
// name them. Every operation has a default that does nothing, so that a
// piece not yet there is simply skipped.
class ZentavoDatabaseNeighbours {
public:
    virtual ~ZentavoDatabaseNeighbours() = default;
    virtual void ConvertFrom800(TZentavoDatabase&) {}
    virtual void ConvertFrom801(TZentavoDatabase&) {}
    virtual void RecalcEntries(TZentavoDatabase&, TIndicatorEvtHandler*) {}
    virtual void RecalcBalances(TZentavoDatabase&, TIndicatorEvtHandler*) {}
    // The account, view, template and category messengers.
    virtual void LoadMessengers(TIndicatorEvtHandler*) {}
    virtual void ResetMessengers() {}
    // A saved view named by 'STR ' `nameID` of that kind; its id.
    virtual int32_t CreateDefaultSicht(int16_t nameID, int16_t kind) { (void)nameID; (void)kind; return 0; }
    // The id of the saved view named so, 0 when there is none.
    virtual int32_t FindSichtByName(const std::string&) { return 0; }
    // The main window of the database; null while there is none.
    virtual TWindow* OpenMainWindow(TZentavoDatabase&) { return nullptr; }
    virtual void CloseMainWindow(TZentavoDatabase&) {}
    virtual void FillPurposeMenu() {}
    virtual void LoadStandardVordrucke() {}
    // The standard forms are the database's entities: they go before its
    // register of entities is emptied at close.
    virtual void ReleaseStandardVordrucke() {}
    virtual void ShowUserName(const std::string&) {}
    virtual void LoadCurrencies() {}
    virtual void ReleaseCurrencies() {}
    virtual void ImportBankCodes(TZentavoDatabase&) {}
    virtual bool AskBankCodeUpdate(TZentavoDatabase&) { return false; }
    virtual void ReopenSavedWindows() {}
    virtual void SaveOpenWindows() {}
    virtual void WriteMemoItem(TZentavoDatabase&) {}
    virtual void CheckOwnAccounts() {}
    virtual bool IsAccountAssistantOpen() { return false; }
    virtual void CloseRetrievalDocument() {}
    virtual void SetBankDataVersionText(const std::string&) {}
    virtual bool RememberLastDatabase() { return false; }
    virtual void SetLastDatabase(const files::FSSpec&) {}
    virtual bool IsOptionKeyDown() { return false; }
    // Alert `id` over the main window.
    virtual void ShowAlert(int16_t id) { (void)id; }
};
// Installs the neighbours (not owned; null: none) and answers the previous.
ZentavoDatabaseNeighbours* SetZentavoDatabaseNeighbours(ZentavoDatabaseNeighbours* neighbours);
// The installed neighbours (ones that do nothing while none are).
ZentavoDatabaseNeighbours& CurrentZentavoNeighbours();

class TZentavoDatabase : public TCTreeDatabase, public DatabaseKeyHolder {
    MA_DECLARE_CLASS(TZentavoDatabase)
public:
    void Free() override;
    void BeforeOpen() override { MakeDatabaseKey(); }
    void AfterOpen() override { MakeFieldKeyTable(); }
    void AfterCreate() override { MakePaddingPool(); }
    void CheckAfterOpen() override { CheckStoredVersion(); }
    void AfterOpenOrCreate(int16_t command) override;
    void LoginHook(int16_t command) override { Login(command); }
    void CloseDatabase() override;
    void CloseAllWindows() override;

    const DatabaseKey& CurrentDatabaseKey() override { return fDatabaseKey; }
    void InstallDatabaseKey(const DatabaseKey& key) override;

    virtual void InitZentavoDatabase(uint32_t creator, uint32_t fileType, const std::string& engineFolder);
    virtual std::string GetDatabaseName();
    virtual std::string GetDatabaseBaseName();
    // "Zentavo-DB: " and the base name.
    virtual std::string GetWindowTitle();
    // The service of this database's entries in the password store: the
    // prefix and the database file's full path, so that two databases of
    // the same name in different folders keep their entries apart.
    virtual std::string GetPasswordService();
    virtual void MakeDatabaseKey();
    virtual void MakeFieldKeyTable();
    virtual void MakePaddingPool();
    virtual void CheckStoredVersion();
    virtual void Login(int16_t command);
    virtual void AddStoredVersion(int32_t version) { AddBlock(kVersBlock, version); }
    virtual void WriteStoredVersion(int32_t version) { WriteBlock(kVersBlock, version); }
    virtual int32_t ReadStoredVersion() { return ReadBlock(kVersBlock); }
    virtual void AddRecalcMark(int32_t mark) { AddBlock(kRecalcBlock, mark); }
    virtual void WriteRecalcMark(int32_t mark) { WriteBlock(kRecalcBlock, mark); }
    virtual int32_t ReadRecalcMark() { return ReadBlock(kRecalcBlock); }
    // 'vers' `id` of that resource file only, detached (the caller disposes
    // of it), or null.
    virtual mm::Handle GetVersResource(int16_t resourceFile, int16_t id);
    // The program's own resource file.
    virtual int16_t GetProgramResFile();
    virtual void CreateDefaultUser(bool store);
    virtual void OpenMainWindow();
    virtual void FinishOpen();
    // The edition of the shipped bank-code directory: 'vers' 1 of its
    // version file, detached (the caller disposes of it); nil when the
    // directory or that file cannot be found or opened.
    virtual mm::Handle GetBankCodeVersion();
    // Whether the shipped edition is newer than the one imported last and
    // the user wants it (alert 2058, item 1); any failure: no.
    virtual bool AskBankCodeUpdate();
    // Replaces the database's banks by the shipped directory; without the
    // directory only when the user picks item 1 of alert 2057.
    virtual void ImportBankCodes();
    // Writes the reminder item of this database (its due orders); never
    // stops the close that calls it.
    virtual void WriteMemoItem();
    // Remembers the open windows for the user's next login now, for a
    // close that comes only after they were closed (the quit closes them
    // first, while their questions can still be answered against the open
    // database); that close then keeps these records. Holding Option keeps
    // the records of the close before, as at the close itself.
    virtual void SaveOpenWindowsAhead();
    // Two-key triple DES with the database key; a system error code. On
    // entry `length` is the capacity, on return the length produced (or
    // needed).
    virtual int32_t EncryptData(const void* data, int32_t dataLength, int32_t& length, void* output);
    virtual int32_t DecryptData(const void* data, int32_t dataLength, int32_t& length, void* output);
    virtual int32_t EncryptBlock(const void* data, int32_t dataLength, void* output, int32_t capacity,
                                 int32_t& produced);
    virtual int32_t DecryptBlock(const void* data, int32_t dataLength, void* output, int32_t capacity,
                                 int32_t& produced);

    TWindow* fMainWindow = nullptr;
    // The open windows were remembered ahead of the coming close.
    bool fOpenWindowsSaved = false;

protected:
    void AddBlock(uint32_t type, int32_t value);
    void WriteBlock(uint32_t type, int32_t value);
    int32_t ReadBlock(uint32_t type);
    void RememberDatabase();
};

// The short version text of a 'vers' resource (length-prefixed at byte 6);
// empty for a missing or short one.
std::string VersShortVersionText(mm::Handle vers);
// The number of a 'vers' resource (its first 4 bytes, big-endian); the
// caller makes sure there are 4.
int32_t VersNumber(mm::Handle vers);

// Called once an existing database is open, its user logged in and its
// windows back: the online-banking bridge opens the kernel's session there
// when the database has bank accesses. Answers the hook before.
using DatabaseOpenedHook = void (*)();
DatabaseOpenedHook SetDatabaseOpenedHook(DatabaseOpenedHook hook);

// The current database as the program's database object, or null.
TZentavoDatabase* CurrentZentavoDatabase();
// The version number as "8.2", "8.2.1", with a stage letter and number for
// a pre-release ("8.2b3"); empty for 0.
std::string VersionNumberToText(int32_t version);

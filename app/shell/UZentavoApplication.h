// The application object: its folders, the database application it is,
// the start of every unit in one fixed order, its self-tests, the version
// and system texts other units ask for, the open-application event and the
// clean-up at quit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UDatabaseApplication.h"

class TWindowMenu;
class TWindow;
class TEntityList;
class TRecentDatabaseController;

// The document kinds and the creator the application starts with.
inline constexpr uint32_t kDocumentKindZTDE = 0x5A544445; // 'ZTDE'
inline constexpr uint32_t kCreatorZTV9 = 0x5A545639;      // 'ZTV9'
inline constexpr const char* kProductFolderName = "Zentavo";
// The database the open-application event opens or makes when the start
// assistant is not there.
inline constexpr const char* kDefaultDatabaseName = "Zentavo.zdb";
// The start assistant's first pages: the welcome of a first start, the
// choice of the database at any later one.
inline constexpr int16_t kStartAssistantWelcomePage = 3521;
inline constexpr int16_t kStartAssistantChoicePage = 3520;

// Alerts of the start.
inline constexpr int16_t kAmountFormatAlert = 2000;
inline constexpr int16_t kNumbersAlert = 2001;
inline constexpr int16_t kDateFormatAlert = 2002;
inline constexpr int16_t kOldSystemAlert = 2005;
inline constexpr int16_t kTimeZoneAlert = 2011;
inline constexpr int16_t kNoCheckDigitLibraryAlert = 2016;
inline constexpr int16_t kExtraTitlePrefix = 2025;
inline constexpr int16_t kHelpMenuTexts = 5000;
// The menus the application answers for items without command numbers.
inline constexpr int16_t kRecentDatabasesMenu = 18;
inline constexpr int16_t kAccountsMenu = 25;
inline constexpr int16_t kSavedViewsMenu = 28;
inline constexpr int16_t kFirstTemplatesMenu = 30;
inline constexpr int16_t kLastTemplatesMenu = 35;
inline constexpr int16_t kHelpMenuID = -16490;
// Alerts and texts of the documents and the about box.
inline constexpr int16_t kOtherDatabaseOpenAlert = 2006;
inline constexpr int16_t kStationeryAlert = 2007;
inline constexpr int16_t kNewerDataVersionAlert = 2052;
inline constexpr int16_t kHelpBookAlert = 2055;
inline constexpr int16_t kNoManualAlert = 2059;
inline constexpr int16_t kAboutView = 201;
inline constexpr int16_t kEntityKindNames = 2030;
inline constexpr int16_t kUnknownEntityKindText = 1014;
inline constexpr int16_t kServiceTextPrefix = 2026;
// Document kinds and commands of the files the application opens.
inline constexpr uint32_t kDTAUSFileType0 = 0x44544130; // 'DTA0'
inline constexpr uint32_t kDTAUSFileType1 = 0x44544131; // 'DTA1'
inline constexpr int16_t kDTAUSDocumentCommand = 2002;
inline constexpr int16_t kRetrievalDocumentCommand = 3215;
// The class of the program's own scripting events and the ids of its two
// file imports (messages 2031 and 2029 of the 'aedt' table).
inline constexpr uint32_t kScriptingEventClass = 0x5A545639;   // 'ZTV9'
inline constexpr uint32_t kImportXMLEventID = 0x69584D4C;      // 'iXML'
inline constexpr uint32_t kImportStatementEventID = 0x69535441; // 'iSTA' 
inline constexpr uint32_t kImportEntriesEventID = 0x694B544F;   // 'iKTO' 

// The event `zentavo --import FILE` sends: a whole-database document is
// imported as such, a text of entries in the entry export's form into the
// entries, any other file as a statement file.
void ChooseImportEvent(const std::string& path, uint32_t& eventClass, uint32_t& eventID);
// The folder error of a folder that cannot be written.
inline constexpr int32_t kFolderNotWritable = -46;

// What the start-up shows and how the process is: the alert with its four
// texts, whether the time zone can be read. The program's answers are the
// real ones; tests put theirs in place.
struct ApplicationStartHooks {
    void (*showAlert)(int16_t alertId, const std::string& p0) = nullptr;
    bool (*timeZoneReadable)() = nullptr;
};
void SetApplicationStartHooks(const ApplicationStartHooks& hooks);

class TZentavoApplication : public TDatabaseApplication {
    MA_DECLARE_CLASS(TZentavoApplication)
public:
    virtual void InitZentavoApplication(uint32_t documentKind);
    virtual bool CheckAmountFormatting();
    virtual bool CheckDateFormatting();
    virtual bool CheckTimeZone();
    virtual void PrepareStartup() {}
    virtual void CleanUpAtQuit();
    // The other windows close before the database does: one that asks and
    // is cancelled (turnovers not taken over) leaves the database and its
    // main window as they were.
    void Quit() override;
    // Runs the event loop with a watch that never leaves the user without
    // a window: see KeepAWindowReachable.
    void Run() override;
    // Called by the watch once a second at the event loop's top: when no
    // window of the program has been shown for two looks in a row (a
    // dialog closed with its title bar's button, a login cancelled), the
    // open database's main window comes back, or without one the start
    // assistant offers another database, a new one or quitting.
    void KeepAWindowReachable();
    // The start assistant on its choice of a database (the one used last,
    // another one, a new one, empty or from an XML backup), in place of an
    // account assistant still open; false where the program has no start
    // assistant.
    bool OfferStartChoice();
    virtual std::string GetServiceText(bool withPrefix);
    virtual std::string GetExtraTitleText();
    // The file of that name in the program's resources folder ("Resources"
    // beside it); -43 when the folder or the file is missing.
    virtual int32_t LocateBundleResource(const std::string& name, std::string& path);
    // Makes the font file of the resources known to this process unless a
    // font of that name is known already; a failure is logged and answered.
    virtual int32_t ActivateFont(const std::string& fileName, const std::string& fontName);

    // The open-application event runs the start assistant. Without it the
    // remembered database or the default one in the database folder (made
    // on the first run) is opened.
    void DoAppleEvent(int32_t message, const ae::AppleEvent& event, ae::AppleEvent& reply) override;
    virtual void OpenStartDatabase();
    // The start database for an import the command line sends as the
    // program's first event.
    void OpenStartDatabaseForCommandLine();
    // The user's close of the open database (its menu item or the main
    // window's close box): the database closes with its windows, then the
    // start assistant offers another one, a new one or quitting, so the
    // program never runs on without a window.
    void CloseDatabaseByUser();
    // The same close, posted: a window asks for it from its own event.
    void PostCloseDatabase();

    void MakeDatabase(uint32_t creator, uint32_t databaseFileType, const std::string& engineFolder) override;
    // A new database, the installation's constants made first: the start
    // assistant makes the first database file of an installation this way.
    void NewDatabase(int16_t command) override;

    // Menu commands: the command table with its enabling rules, the Help
    // items by their distance from the help item base, the menus without
    // command numbers and the find key.
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    bool CanDoCommand(int16_t command) override;
    void SetupMenu(ui::Menu* menu) override;
    TCommand* DoMenuItem(int32_t menuAndItem) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    // Appends the program's own Help items (the odd items of list 5000)
    // after the items the Help menu has already, whose number becomes the
    // help item base; the base stays -1 without a Help menu.
    virtual void SetupHelpMenu();
    virtual void ShowHelpBook();
    // The manual beside the program; alert 2059 when it is not installed.
    virtual void OpenManual();
    virtual void ShowBankList();
    virtual void ShowFremdkontoList();
    virtual void ShowKategorieList();
    virtual void ShowEigenkontoList();
    virtual void ShowUserList();
    // Whether the system's version lets the code entry run.
    virtual bool SystemHasCodeReader();

    // Scripting events: the standard events and the program's suite.
    virtual void CheckNotBusy();
    virtual void CheckDatabaseOpen(bool needWrite);
    virtual void CheckScriptableDatabase();
    virtual void QuitFromEvent(const ae::AppleEvent& event);
    virtual void OpenDocumentsFromAppleEvent(const ae::AppleEvent& event, ae::AppleEvent& reply);
    virtual void CloseDatabaseFromEvent(const ae::AppleEvent& event);
    virtual void ImportFromEvent(int32_t message, const ae::AppleEvent& event);
    virtual void CheckAccountEvent(const ae::AppleEvent& event, ae::AppleEvent& reply);
    virtual void CreateIBANEvent(const ae::AppleEvent& event, ae::AppleEvent& reply);
    virtual void ImportXMLFileEvent(const ae::AppleEvent& event);
    virtual TCommand* ExecutionFromEvent(int32_t message, const ae::AppleEvent& event);

    // Documents: which files open, how, and their failures.
    bool CanOpenFile(int16_t command, const files::FSSpec& file) override;
    int16_t DocumentKindForFile(int16_t command, bool typeKnown, const files::FSSpec* file) override;
    void OpenOld(int16_t command, const files::FSSpec& file) override;
    // A damaged database file, named in its alert: the start assistant's
    // choice comes in its place, also while the program is starting.
    void OfferAnotherDatabase() override;
    void OpenFile(int16_t command, const files::FSSpec& file) override;
    TDocument* DoMakeDocument(int16_t command) override;
    virtual void TranslateOpenFailure(const files::FSSpec& file, int32_t error, int32_t message);
    int16_t GetFileTypeListID(int16_t command) override;
    void GetOpenDialogOptions(int16_t command, OpenDialogOptions& options) override;
    void GetSaveDialogOptions(int16_t command, SaveDialogOptions& options, const std::string& defaultName,
                              const std::string& message) override;
    int16_t GetSaveFormatName(int16_t command, int32_t message, std::string* name,
                              const NavCallbackParams& params) override;
    void GetKindName(uint32_t kind, std::string& text) override;
    virtual void GetEntityKindName(uint32_t kind, std::string& text);
    void ShowAboutBox() override;
    virtual bool IsAboutWindowOpen();

    int32_t GetCurrentUserID() override;
    bool IsCurrentUserAdministrator() override;
    int16_t GetAppResFile() override;
    void Free() override;

    int16_t fHelpItemBase = -1;
    std::string fExtraTitleText;
    bool fStartAssistantShown = false;
    int32_t fLooksWithoutWindow = 0;
    std::string fSupportFolder;
    std::string fDocumentsFolder;
    std::string fVersionedFolder;
    bool fHelpBookRegistered = false;
    bool fMemoLoginItem = false;
    bool fAmountFormattingOK = true;
    bool fDateFormattingOK = true;
    bool fCheckDigitLibrary = true;
    TWindowMenu* fWindowMenu = nullptr;
    TRecentDatabaseController* fRecentDatabases = nullptr;
    TWindow* fAboutWindow = nullptr;
    // The help-tags value behind Help item B+1.
    bool fShowHelpText = true;
    // The module-wide lists of the list windows.
    TEntityList* fBankList = nullptr;
    TEntityList* fFremdkontoList = nullptr;
    TEntityList* fKategorieList = nullptr;
    TEntityList* fEigenkontoList = nullptr;
    TEntityList* fUserList = nullptr;
};

class TAbrufApplication : public TZentavoApplication {
    MA_DECLARE_CLASS(TAbrufApplication)
public:
    virtual void InitAbrufApplication(uint32_t documentKind);
    virtual void EnsureRetrievalDocument();
    std::string GetServiceText(bool withPrefix) override;
    TCommand* DoMenuCommand(int16_t command) override;
    TDocument* DoMakeDocument(int16_t command) override;
    void DoAppleEvent(int32_t message, const ae::AppleEvent& event, ae::AppleEvent& reply) override;
    void IdleAfterEvent(bool invalidateMenus) override;
    virtual bool HasResultWindow(int32_t id);

    int32_t fProgramVersion = 0;
    TList* fResultDocuments = nullptr;
    void Free() override;
};

// The application object as the program's, or null.
TZentavoApplication* TheZentavoApplication();

// Folder set-up: the folder (following a link to it) made when missing and
// checked for writing; 0, -46 when not writable, else a file-system error.
int32_t PrepareApplicationFolder(const std::string& path, std::string& resolved);

// Versions: "9.1.2b3" as 0x09126003 and back.
int32_t VersionTextToNumber(std::string_view text);
std::string GetShortVersionString();
std::string GetBundleVersionString();
std::string GetFullVersionString();
int32_t GetProgramVersionNumber();
// The short version text of 'vers' 2050 of the application's resources.
std::string GetSupportedDataVersionText();

// The machine for the system-information text.
std::string GetHardwareModel();
std::string GetCPUFrequencyText();
std::string GetHardwareDescription();

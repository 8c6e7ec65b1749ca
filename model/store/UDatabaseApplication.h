// The application whose documents are databases: it makes the one database
// object at start, opens a database when a database file is opened, creates
// one from the "new" command through the save dialog, shows store errors
// with their own alert, closes and frees the database at quit, and answers
// the logged-in user for the per-user records (the application subclass
// returns its user's id).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UApplication.h"

class TCTreeDatabase;
class TDocument;
struct NavFileInfo;
constexpr int16_t kNewCommand = 10;
constexpr int16_t kOpenCommand = 20;
constexpr int16_t kOpenFileCommand = 42;
constexpr int16_t kMayOpenCommand = 1000;
constexpr int32_t kNoMessageWhileOpening = 0x820006;
constexpr int16_t kCannotOpenFileError = -20006;
// The open dialog for text files, the save dialog with a format menu, and
// the second command that gets the new-database dialog's texts.
constexpr int16_t kOpenTextFileCommand = 1011;
constexpr int16_t kSaveWithFormatCommand = 1012;
constexpr int16_t kNewDatabaseTextsCommand = 1351;
// The alert of a store error.
constexpr int16_t kStoreErrorAlert = 1002;
// The store's instance name.
inline constexpr const char* kStoreInstanceName = "Zentavo";
// The format menu's names (STR# 1011) and their extensions (STR# 1012).
constexpr int16_t kFormatNames = 1011;
constexpr int16_t kFormatExtensions = 1012;
constexpr int16_t kFormatCount = 6;

class TDatabaseApplication : public TApplication {
    MA_DECLARE_CLASS(TDatabaseApplication)
public:
    bool DoIdle() override;
    void OpenNew(int16_t command) override;
    void OpenOld(int16_t command, const files::FSSpec& spec) override;
    int16_t GetFileTypeListID(int16_t command) override;
    void GetOpenDialogOptions(int16_t command, OpenDialogOptions& options) override;
    // Closes the database before the application's quit and frees it after.
    void Quit() override;
    void ShowError(int32_t error, int32_t message) override;
    void GetSaveDialogOptions(int16_t command, SaveDialogOptions& options, const std::string& defaultName,
                              const std::string& message) override;
    int16_t GetSaveFormatName(int16_t command, int32_t message, std::string* name,
                              const NavCallbackParams& params) override;

    // Makes the database object (failing as it does, with none current) and
    // registers the store instance; idle calls are off afterwards.
    virtual void InitDatabaseApplication(uint32_t documentKind, uint32_t creator, const std::string& engineFolder,
                                         uint32_t databaseFileType);
    virtual void GetOpenOptions(const files::FSSpec& spec, bool& alertIfMissing, int16_t& mode);
    // An argument handed on to the database's Open, which does not use it.
    virtual int16_t GetOpenArgument() { return 0; }
    // Creates and initialises the database object; the application
    // subclass makes its own database class.
    virtual void MakeDatabase(uint32_t creator, uint32_t databaseFileType, const std::string& engineFolder);
    virtual void NewDatabase(int16_t command);
    // Changes the extension of the save dialog's file name.
    virtual void ReplaceFileNameExtension(std::string_view oldExtension, std::string_view newExtension,
                                          std::string& dialogFileName);
    // The id of the logged-in user; 0 when nobody is.
    virtual int32_t GetCurrentUserID() { return 0; }
    // Whether the logged-in user is an administrator; nobody logged in is none.
    virtual bool IsCurrentUserAdministrator() { return false; }
    // The document of a file; none here.
    virtual TDocument* NewFileDocument(int16_t command, const files::FSSpec& spec);
    // The display name of an entity kind; here always 'STR ' 1014.
    virtual void GetKindName(uint32_t kind, std::string& text);
    // Whether Option and Command are both held, which asks for a rebuild.
    virtual bool RebuildKeysDown();
    // After the alert of a database file that failed the store's check:
    // what the application offers in its place. Here the start ends, as
    // after any failed open before the event loop runs.
    virtual void OfferAnotherDatabase();

protected:
    // The open options, mode 4 as 3 where the database can be rebuilt, and
    // the rebuild the held keys ask for.
    void GetOpenArguments(const TCTreeDatabase& database, const files::FSSpec& spec, bool& alertIfMissing,
                          int16_t& mode, bool& rebuild);
    // A database that fails before the event loop runs ends the start.
    void QuitWhileStarting();
};

// The current user of the running database application; 0 without one.
int32_t CurrentDatabaseUserID();
// Whether the current user of the running database application is an administrator.
bool CurrentDatabaseUserIsAdministrator();

// The save dialog's file name with its extension replaced: the text after
// the last "." is cut when there is some and it equals oldExtension (any,
// when that is empty); a non-empty newExtension is appended after a ".".
std::string ReplacedFileNameExtension(std::string_view name, std::string_view oldExtension,
                                      std::string_view newExtension);
// The open dialog's filter for text files: folders and items that are not
// files show; a file shows when its type is 'TEXT' or none, or its name
// ends in ".txt" or ".text" in any case.
bool TextFileFilter(const files::FSSpec& file, const NavFileInfo& info);
// True when the upper-cased name is longer than "." plus the extension and
// ends with it.
bool HasExtension(std::string_view name, std::string_view extension);

// The application whose documents are databases: it opens a database when
// a database file is opened, creates one from the "new" command through
// the save dialog, and answers the logged-in user for the per-user records
// (the application subclass returns its user's id).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UApplication.h"

class TCTreeDatabase;
constexpr int16_t kNewCommand = 10;
constexpr int16_t kOpenCommand = 20;
constexpr int16_t kOpenFileCommand = 42;
constexpr int16_t kMayOpenCommand = 1000;
constexpr int32_t kNoMessageWhileOpening = 0x820006;
constexpr int16_t kCannotOpenFileError = -20006;

class TDatabaseApplication : public TApplication {
    MA_DECLARE_CLASS(TDatabaseApplication)
public:
    void OpenNew(int16_t command) override;
    void OpenOld(int16_t command, const files::FSSpec& spec) override;

    virtual void GetOpenOptions(const files::FSSpec& spec, bool& alertIfMissing, int16_t& mode);
    virtual void NewDatabase(int16_t command);
    // The id of the logged-in user; 0 when nobody is.
    virtual int32_t GetCurrentUserID() { return 0; }
    // Whether Option and Command are both held, which asks for a rebuild.
    virtual bool RebuildKeysDown();
    // The framework's error-alert parameter text: the database file's name
    // that the store-error alert shows.
    const std::string& AlertParameterText() const { return fAlertParameterText; }

protected:
    // The open options, mode 4 as 3 where the database can be rebuilt, and
    // the rebuild the held keys ask for.
    void GetOpenArguments(const TCTreeDatabase& database, const files::FSSpec& spec, bool& alertIfMissing,
                          int16_t& mode, bool& rebuild);

    std::string fAlertParameterText;
};

// The current user of the running database application; 0 without one.
int32_t CurrentDatabaseUserID();

// The save dialog's file name with its extension replaced: the text after
// the last "." is cut when there is some and it equals oldExtension (any,
// when that is empty); a non-empty newExtension is appended after a ".".
std::string ReplacedFileNameExtension(std::string_view name, std::string_view oldExtension,
                                      std::string_view newExtension);
// True when the upper-cased name is longer than "." plus the extension and
// ends with it.
bool HasExtension(std::string_view name, std::string_view extension);

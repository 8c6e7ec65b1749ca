#include "UDatabaseApplication.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "ui/FileDialogs.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TDatabaseApplication, TApplication)

namespace {

std::string UpperCased(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return upper;
}

// Moves a file and its companions over the chosen path; the log and
// shared-memory files go first, so that the chosen name never pairs the
// new database with the old one's log.
int MoveDatabaseOver(const std::string& from, const std::string& to)
{
    for (const char* companion : {"-wal", "-shm"}) {
        const std::string source = from + companion;
        files::FSSpec spec{};
        if (files::MakeFSSpec(source, spec) == 0) {
            if (int error = files::RenameOver(source, to + companion); error != 0)
                return error;
        } else {
            files::FSSpec old{};
            if (files::MakeFSSpec(to + companion, old) == 0)
                (void)files::FSpDelete(old);
        }
    }
    return files::RenameOver(from, to);
}

} // namespace

int32_t CurrentDatabaseUserID()
{
    auto* application = dynamic_cast<TDatabaseApplication*>(gApplication);
    return application != nullptr ? application->GetCurrentUserID() : 0;
}

std::string ReplacedFileNameExtension(std::string_view name, std::string_view oldExtension,
                                      std::string_view newExtension)
{
    std::string result(name);
    const size_t dot = result.rfind('.');
    if (dot != std::string::npos && dot + 1 < result.size() &&
        (oldExtension.empty() || std::string_view(result).substr(dot + 1) == oldExtension))
        result.erase(dot);
    if (!newExtension.empty()) {
        result += '.';
        result += newExtension;
    }
    return result;
}

bool HasExtension(std::string_view name, std::string_view extension)
{
    const std::string upperName = UpperCased(name);
    const std::string suffix = "." + UpperCased(extension);
    return upperName.size() > suffix.size() &&
           upperName.compare(upperName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void TDatabaseApplication::GetOpenOptions(const files::FSSpec&, bool& alertIfMissing, int16_t& mode)
{
    alertIfMissing = true;
    mode = 3;
}

bool TDatabaseApplication::RebuildKeysDown()
{
    const uint32_t modifiers = ui::GetCurrentKeyModifiers();
    return (modifiers & ui::optionKey) != 0 && (modifiers & ui::cmdKey) != 0;
}

void TDatabaseApplication::GetOpenArguments(const TCTreeDatabase& database, const files::FSSpec& spec,
                                            bool& alertIfMissing, int16_t& mode, bool& rebuild)
{
    GetOpenOptions(spec, alertIfMissing, mode);
    if (mode == 4 && database.CanRebuild())
        mode = 3;
    rebuild = RebuildKeysDown();
}

void TDatabaseApplication::OpenNew(int16_t command)
{
    if (command == kNewCommand && gCurrentDatabase != nullptr && !gCurrentDatabase->IsOpen())
        NewDatabase(command);
    else
        TApplication::OpenNew(command);
}

void TDatabaseApplication::OpenOld(int16_t command, const files::FSSpec& spec)
{
    TCTreeDatabase* database = gCurrentDatabase;
    if ((command != kOpenCommand && command != kOpenFileCommand) || database == nullptr || database->IsOpen()) {
        TApplication::OpenOld(command, spec);
        return;
    }
    if (!CanOpenFile(kMayOpenCommand, spec))
        Failure(kCannotOpenFileError, 0);
    bool alertIfMissing = true, rebuild = false;
    int16_t mode = 3;
    GetOpenArguments(*database, spec, alertIfMissing, mode, rebuild);
    try {
        database->Open(command, spec, mode, false, rebuild, alertIfMissing);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        database->CloseDatabase();
        if (!gApplicationRunning)
            Quit();
        if (failure.message == DatabaseErrorMessage || failure.message == 0) {
            fAlertParameterText = NameWithoutExtension(spec);
            Failure(failure.error, failure.message == 0 ? kNoMessageWhileOpening : DatabaseErrorMessage + 1);
        }
        Failure(failure.error, failure.message);
    }
}

void TDatabaseApplication::NewDatabase(int16_t command)
{
    TCTreeDatabase* database = gCurrentDatabase;
    ui::PutFileAnswer reply;
    files::FSSpec chosen{};
    ChooseSaveFile(command, "", "", database->GetFileType(), 0, reply, chosen);
    const std::string chosenPath = files::FSSpecPath(chosen);
    bool alertIfMissing = false, rebuild = false;
    int16_t mode = 3;
    GetOpenArguments(*database, chosen, alertIfMissing, mode, rebuild);
    // An existing file stays whole until the new database is complete: it
    // is made under a name of its own beside it and put in its place only
    // then, so that a failed creation leaves the old file as it was.
    files::FSSpec target = chosen;
    std::string scratchPath;
    if (reply.replacing) {
        std::string folder = chosenPath.substr(0, chosenPath.rfind('/'));
        FailOSErrExceptFileNotFound(
            files::MakeFSSpecForNewName(folder, ".new-" + files::FSSpecName(chosen), target));
        scratchPath = files::FSSpecPath(target);
    }
    try {
        database->Open(command, target, mode, true, rebuild, false);
        if (reply.replacing) {
            database->CloseDatabase();
            FailOSErr(MoveDatabaseOver(scratchPath, chosenPath));
            database->Open(command, chosen, mode, false, false, false);
        }
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        reply = ui::PutFileAnswer{};
        database->CloseDatabase();
        // The scratch database with its own log and shared memory; the
        // chosen file and its companions are not touched.
        if (!scratchPath.empty())
            for (const char* suffix : {"", "-wal", "-shm"}) {
                files::FSSpec scratch{};
                if (files::MakeFSSpec(scratchPath + suffix, scratch) == 0)
                    (void)files::FSpDelete(scratch);
            }
        if (!gApplicationRunning)
            Quit();
        if (failure.message == DatabaseErrorMessage) {
            fAlertParameterText = files::FSSpecName(chosen);
            Failure(failure.error, DatabaseErrorMessage + 2);
        }
        Failure(failure.error, failure.message);
    }
}

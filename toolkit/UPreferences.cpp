/*
 * Keeps typed preference values either in a keyed store or in a file, with one set of getters and
 * setters for both. In file mode the data fork is a bare run of fixed-size records without keys,
 * so the getters must be called in the order and with the types that the setters used. A session
 * runs OpenFile, then the overridden field method, then CloseFile; setters collect in memory and
 * CloseFile replaces the file. A missing file sends OpenFile through CreateFile, which runs a
 * nested session of its own to store the defaults.
 */
#include "UPreferences.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

#include "UFailure.h"
#include "cf/TextEncoding.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"

TPreferences* gPreferences = nullptr;

void InitUPreferences() { gPreferences = nullptr; }

MA_DEFINE_CLASS(TPreferences, TMAObject)

namespace {

constexpr int8_t kReadPermission = 1;
constexpr int8_t kReadWritePermission = 3;
constexpr int16_t kWritePermissionErr = -61;
constexpr int16_t kMapReadErr = -199;
// A fork held in memory while the file is open.
constexpr int16_t kForkHeld = 1;

// Turns an errno value from the folder and replace calls into the negative error numbers the file
// routines use; a value not listed becomes the general I/O error, so zero must be ruled out before
// the call.
int16_t PrefsErrnoToOSErr(int error)
{
    switch (error) {
    case ENOSPC:
        return -34;
    case ENOENT:
        return files::kFileNotFoundErr;
    case EROFS:
        return -44;
    case EACCES:
    case EPERM:
        return files::kPermissionErr;
    default:
        return files::kIOErr;
    }
}

// Keys and texts are Mac Roman here and UTF-8 in the keyed store: every Mac
// Roman text converts, so an umlaut in a stored name is kept rather than lost.
std::string PrefsToStore(std::string_view text)
{
    // The cut comes before the conversion, so the limit counts Mac Roman bytes: 255 umlauts pass
    // whole and take 510 bytes in UTF-8. Keys that agree in their first 255 bytes therefore share
    // one entry, and a failed conversion yields an empty text.
    return cf::ConvertText(text.substr(0, 255), cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or("");
}

std::optional<std::string> PrefsFromStore(const std::string& text)
{
    std::optional<std::string> converted = cf::ConvertText(text, cf::Encoding::UTF8, cf::Encoding::MacRoman);
    // One Mac Roman byte stands for one character, so this limit is on characters. A longer text
    // counts as not readable instead of being cut, and GetString then answers its default.
    if (converted && converted->size() > 255)
        return std::nullopt;
    return converted;
}

} // namespace

void TPreferences::InitPreferences(bool useKeyedPreferences, bool useDataFork, std::string_view fileName,
                                   uint32_t creator, uint32_t fileType, bool useResourceFork)
{
    Initialize();
    fUseKeyedPreferences = useKeyedPreferences;
    fUseDataFork = useDataFork;
    fFileName = std::string(fileName.substr(0, 31));
    fCreator = creator;
    fFileType = fileType;
    fUseResourceFork = useResourceFork;
    fDataRef = kClosedFork;
    fResourceRef = kClosedFork;
    fVolume = -1;
    fPrefsFolderID = 0;
    fSystemFolderID = 0;
    fFileCreated = false;
    if (fKeyedStore == nullptr)
        fKeyedStore = &cf::Preferences::Application();
    try {
        LocateFolders();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // The failure was copied into a local first, because after Free no member of this object
        // may be used.
        Free();
        Failure(failure.error, failure.message);
    }
}

void TPreferences::LocateFolders()
{
    // The configuration folder stands for the Preferences folder, the root
    // of the file system for the System folder.
    const std::string folder = files::ConfigurationFolder();
    if (const int error = files::MakeFolders(folder); error != 0)
        Failure(PrefsErrnoToOSErr(error), 0);
    fVolume = 0;
    fPrefsFolderID = files::FolderID(folder);
    fSystemFolderID = files::FolderID("/");
}

files::FSSpec TPreferences::FileSpec() const
{
    files::FSSpec spec{};
    files::MakeFSSpecForNewName(files::FolderPath(fPrefsFolderID), fFileName, spec);
    return spec;
}

// Starts a session by clearing what an earlier one collected, then takes up the forks the flags
// ask for. With neither flag set it succeeds without opening anything, and the stream setters then
// fail with the bad reference number.
void TPreferences::OpenFile(int8_t permission)
{
    if (fUseKeyedPreferences)
        return;
    fWritable = permission != kReadPermission;
    fWritten.clear();
    fResources.clear();
    fResourcesChanged = false;
    fDropWrites = false;
    const files::FSSpec spec = FileSpec();
    files::OSErr error = 0;
    if (fUseDataFork) {
        // Reads come from the file as it is; writes collect in memory and
        // replace it whole at closing.
        int16_t refNum = kClosedFork;
        error = files::FSpOpenDF(spec, kReadPermission, refNum);
        if (error == 0)
            fDataRef = refNum;
    }
    if (error == 0 && fUseResourceFork) {
        std::string image;
        error = files::FSpReadResourceFork(spec, image);
        if (error == 0) {
            auto entries = res::ReadResourceImage(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
            if (entries) {
                fResources = std::move(*entries);
                // The resource fork was read whole into memory and keeps no file open, so this is
                // a mere marker and CloseFile has nothing to close for it.
                fResourceRef = kForkHeld;
            } else {
                error = kMapReadErr;
            }
        }
    }
    if (error == 0)
        return;
    if (fDataRef != kClosedFork)
        files::FSClose(fDataRef);
    fDataRef = kClosedFork;
    fResourceRef = kClosedFork;
    fWritable = false;
    if (error != files::kFileNotFoundErr)
        Failure(error, 0);
    CreateFile();
    OpenFile(permission);
}

void TPreferences::CreateFile()
{
    if (fUseKeyedPreferences)
        return;
    const files::FSSpec spec = FileSpec();
    FailOSErr(files::FSpCreate(spec, fCreator, fFileType));
    if (fUseResourceFork) {
        // An empty but well-formed fork is written at once, since the OpenFile below reads the
        // fork back and would fail with kMapReadErr on one it cannot parse.
        const auto image = res::WriteResourceImage({}, nullptr);
        const files::OSErr error =
            files::FSpWriteResourceFork(spec, std::string(image->begin(), image->end()));
        if (error != 0) {
            // Without its fork the new file is removed again, so that a later OpenFile finds it
            // missing and starts creation anew.
            files::FSpDelete(spec);
            Failure(error, 0);
        }
    }
    OpenFile(kReadWritePermission);
    try {
        WriteDefaults();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        fDropWrites = true;
        CloseFile();
        Failure(failure.error, failure.message);
    }
    CloseFile();
    fFileCreated = true;
}

void TPreferences::ReadPreferences()
{
    bool opened = false;
    try {
        OpenFile(kReadPermission);
        opened = true;
        ReadFields();
        CloseFile();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (opened) {
            try {
                // If the failure came from the CloseFile above, this second call finds both forks
                // marked closed and the write flag off, and so changes nothing.
                CloseFile();
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        // File-system numbers from -84 to -33 get the message for reading: -34 is treated so,
        // while -199 from an unreadable fork keeps the message it was raised with.
        if (failure.error >= -84 && failure.error <= -33)
            Failure(failure.error, kPreferencesReadMessage);
        Failure(failure.error, failure.message);
    }
}

bool TPreferences::WritePreferences()
{
    // Key mode does not call WriteFields: the setters put their values into the store directly,
    // and this step only synchronises it.
    if (fUseKeyedPreferences)
        return fKeyedStore->Synchronize();
    OpenFile(kReadWritePermission);
    try {
        WriteFields();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // Half the fields written would read back shifted: keep the old file.
        fDropWrites = true;
        try {
            CloseFile();
        } catch (...) {
        }
        Failure(failure.error, failure.message);
    }
    CloseFile();
    return true;
}

void TPreferences::WriteDefaults() {}
void TPreferences::ReadFields() {}
void TPreferences::WriteFields() {}

// Appends the raw bytes in the machine's own byte order, with no key, type or length. SetShort
// adds 2 bytes, SetLong 4 and SetString 256, so changing the type of one field can move each field
// after it.
void TPreferences::WriteStreamBytes(const void* bytes, std::size_t size)
{
    if (fDataRef == kClosedFork)
        Failure(files::kBadRefNumErr, 0);
    if (!fWritable)
        Failure(kWritePermissionErr, 0);
    const auto* begin = static_cast<const uint8_t*>(bytes);
    fWritten.insert(fWritten.end(), begin, begin + size);
}

// Answers false for a closed file, an error or a short read, and the getters then give their
// defaults. A field added at the end of the sequence thus reads as its default from a file written
// before it existed.
bool TPreferences::ReadStreamBytes(void* bytes, std::size_t size)
{
    if (fDataRef == kClosedFork)
        return false;
    int32_t count = static_cast<int32_t>(size);
    return files::FSRead(fDataRef, count, bytes) == 0 && count == static_cast<int32_t>(size);
}

void TPreferences::SetKeyedValue(std::string_view key, cf::PreferenceValue value)
{
    fKeyedStore->Set(PrefsToStore(key), std::move(value));
}

// Answers nothing for a missing key, a value that yields no integer or one out of range, and the
// getter falls back to its default: a stored 300 asked for as uint8_t is refused instead of
// wrapping to 44.
template <class Number>
std::optional<Number> TPreferences::KeyedNumber(std::string_view key)
{
    // A number beyond the type's range is not a value of that type.
    const auto value = fKeyedStore->Get(PrefsToStore(key));
    const std::optional<int64_t> stored = value ? cf::IntegerOfValue(*value) : std::nullopt;
    if (!stored)
        return std::nullopt;
    const int64_t number = *stored;
    if (number < std::numeric_limits<Number>::min() || number > std::numeric_limits<Number>::max())
        return std::nullopt;
    return static_cast<Number>(number);
}

void TPreferences::SetShort(int16_t value, std::string_view key)
{
    if (fUseKeyedPreferences)
        SetKeyedValue(key, value);
    else
        WriteStreamBytes(&value, sizeof value);
}

int16_t TPreferences::GetShort(std::string_view key, int16_t defaultValue)
{
    if (fUseKeyedPreferences)
        return KeyedNumber<int16_t>(key).value_or(defaultValue);
    int16_t value = 0;
    return ReadStreamBytes(&value, sizeof value) ? value : defaultValue;
}

void TPreferences::SetLong(int32_t value, std::string_view key)
{
    if (fUseKeyedPreferences)
        SetKeyedValue(key, value);
    else
        WriteStreamBytes(&value, sizeof value);
}

int32_t TPreferences::GetLong(std::string_view key, int32_t defaultValue)
{
    if (fUseKeyedPreferences)
        return KeyedNumber<int32_t>(key).value_or(defaultValue);
    int32_t value = 0;
    return ReadStreamBytes(&value, sizeof value) ? value : defaultValue;
}

void TPreferences::SetBoolean(bool value, std::string_view key)
{
    if (fUseKeyedPreferences) {
        SetKeyedValue(key, value);
        return;
    }
    const int16_t stored = value ? 1 : 0;
    WriteStreamBytes(&stored, sizeof stored);
}

bool TPreferences::GetBoolean(std::string_view key, bool defaultValue)
{
    if (fUseKeyedPreferences) {
        const auto value = fKeyedStore->Get(PrefsToStore(key));
        return value && std::holds_alternative<bool>(*value) ? std::get<bool>(*value) : defaultValue;
    }
    int16_t stored = 0;
    return ReadStreamBytes(&stored, sizeof stored) ? stored != 0 : defaultValue;
}

void TPreferences::SetChar(uint8_t value, std::string_view key)
{
    if (fUseKeyedPreferences) {
        SetKeyedValue(key, int16_t{value});
        return;
    }
    const int16_t stored = value;
    WriteStreamBytes(&stored, sizeof stored);
}

uint8_t TPreferences::GetChar(std::string_view key, uint8_t defaultValue)
{
    if (fUseKeyedPreferences)
        return KeyedNumber<uint8_t>(key).value_or(defaultValue);
    int16_t stored = 0;
    return ReadStreamBytes(&stored, sizeof stored) ? static_cast<uint8_t>(stored) : defaultValue;
}

void TPreferences::SetString(std::string_view text, std::string_view key)
{
    if (fUseKeyedPreferences) {
        SetKeyedValue(key, PrefsToStore(text));
        return;
    }
    // The record has a fixed size whatever the text: a length byte, the text, then zeros. "abc"
    // gives 3, the three letters and 252 zeros, and the next value starts 256 bytes on.
    uint8_t record[256] = {};
    const std::size_t length = text.size() < 255 ? text.size() : 255;
    record[0] = static_cast<uint8_t>(length);
    std::memcpy(record + 1, text.data(), length);
    WriteStreamBytes(record, sizeof record);
}

std::string TPreferences::GetString(std::string_view key, std::string_view defaultValue)
{
    if (fUseKeyedPreferences) {
        const auto value = fKeyedStore->Get(PrefsToStore(key));
        if (!value || !std::holds_alternative<std::string>(*value))
            return std::string(defaultValue);
        return PrefsFromStore(std::get<std::string>(*value)).value_or(std::string(defaultValue));
    }
    uint8_t record[256] = {};
    if (!ReadStreamBytes(record, sizeof record))
        return std::string(defaultValue);
    return std::string(reinterpret_cast<const char*>(record + 1), record[0]);
}

std::string TPreferences::MakeHandleKey(res::ResType type, int16_t id)
{
    return res::ResTypeText(type) + " " + std::to_string(id);
}

void TPreferences::SetHandle(mm::Handle handle, res::ResType type, int16_t id)
{
    if (fUseKeyedPreferences) {
        const std::string key = MakeHandleKey(type, id);
        if (handle == nullptr) {
            fKeyedStore->Remove(PrefsToStore(key));
            return;
        }
        // Locking keeps the bytes at their address while the vector allocates its copy; the saved
        // state is put back so the caller's handle is left as locked or unlocked as it came.
        const uint8_t state = mm::HGetState(handle);
        mm::HLock(handle);
        const auto* bytes = reinterpret_cast<const uint8_t*>(*handle);
        std::vector<uint8_t> copy(bytes, bytes + mm::GetHandleSize(handle));
        mm::HSetState(handle, state);
        SetKeyedValue(key, std::move(copy));
        return;
    }
    if (fResourceRef == kClosedFork)
        Failure(files::kBadRefNumErr, 0);
    if (!fWritable)
        Failure(kWritePermissionErr, 0);
    // The old entry goes first, so at most one entry has this type and id, which the first-match
    // search of GetHandle relies on. With a nil handle this removal is the whole job.
    std::erase_if(fResources, [&](const res::ResourceEntry& entry) { return entry.type == type && entry.id == id; });
    // The copy goes in whenever a handle is given, also for a first write of
    // this type and id, so that GetHandle finds what was stored.
    if (handle != nullptr) {
        res::ResourceEntry entry;
        entry.type = type;
        entry.id = id;
        entry.name = std::string();
        const auto* bytes = reinterpret_cast<const uint8_t*>(*handle);
        entry.data.assign(bytes, bytes + mm::GetHandleSize(handle));
        fResources.push_back(std::move(entry));
    }
    fResourcesChanged = true;
}

mm::Handle TPreferences::GetHandle(res::ResType type, int16_t id)
{
    if (fUseKeyedPreferences) {
        const auto value = fKeyedStore->Get(PrefsToStore(MakeHandleKey(type, id)));
        if (!value || !std::holds_alternative<std::vector<uint8_t>>(*value))
            return nullptr;
        const auto& bytes = std::get<std::vector<uint8_t>>(*value);
        return mm::NewHandleFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // Outside a session fResources is empty, so file mode then answers nil rather than failing.
    for (const res::ResourceEntry& entry : fResources) {
        if (entry.type == type && entry.id == id)
            return mm::NewHandleFromBytes(entry.data.data(), static_cast<int32_t>(entry.data.size()));
    }
    return nullptr;
}

bool TPreferences::HasKey(std::string_view key)
{
    return fUseKeyedPreferences && fKeyedStore->HasKey(PrefsToStore(key));
}

// Ends the session and, unless writes are dropped, puts them on disk: first the whole data fork as
// a new file, then its type, creator and resource fork. After a read-only session it merely closes
// and clears.
void TPreferences::CloseFile()
{
    if (fUseKeyedPreferences)
        return;
    const files::FSSpec spec = FileSpec();
    files::OSErr error = 0;
    if (fDataRef != kClosedFork)
        error = files::FSClose(fDataRef);
    const bool dataOpen = fDataRef != kClosedFork;
    const bool forkHeld = fResourceRef != kClosedFork;
    fDataRef = kClosedFork;
    fResourceRef = kClosedFork;
    const bool write = fWritable && !fDropWrites;
    bool replaced = false;
    if (write && dataOpen) {
        // The new contents are a new file: its type, creator and resource
        // fork are carried over.
        files::FInfo info;
        // Read before ReplaceFile, because the old file's information and fork are gone
        // afterwards.
        const bool haveInfo = files::FSpGetFInfo(spec, info) == 0;
        std::string oldFork;
        const bool haveFork = files::FSpReadResourceFork(spec, oldFork) == 0;
        const int result = files::ReplaceFile(files::FSSpecPath(spec), fWritten.data(), fWritten.size());
        if (result != 0) {
            error = PrefsErrnoToOSErr(result);
        } else {
            replaced = true;
            if (haveInfo)
                files::FSpSetFInfo(spec, info);
            if (haveFork && !forkHeld)
                error = files::FSpWriteResourceFork(spec, oldFork);
        }
    }
    // Replacing the data fork drops the resource fork, so it is written even when no resource
    // changed. In a session without a data fork, fResourcesChanged alone triggers it; after an
    // error the step is left out.
    if (write && forkHeld && (replaced || fResourcesChanged) && error == 0) {
        std::string reason;
        const auto image = res::WriteResourceImage(fResources, &reason);
        error = image ? files::FSpWriteResourceFork(spec, std::string(image->begin(), image->end())) : kMapReadErr;
    }
    // Cleared before FailOSErr can raise, so the next session starts empty after a failure too.
    fWritable = false;
    fWritten.clear();
    fResources.clear();
    fResourcesChanged = false;
    fDropWrites = false;
    FailOSErr(error);
}

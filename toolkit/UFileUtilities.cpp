/*
 * Classic Mac OS style file operations carried out on a POSIX file system: finding folders, making
 * free names, listing, trashing, opening, and converting paths. Callers name a folder by a number
 * that files::FolderPath turns into a path, and a file by an FSSpec holding such a number and a
 * name. Mac Roman names are converted to UTF-8 before they touch the disk, and back again for
 * callers. Results are mostly 16-bit error codes, with errno values mapped by
 * files::OSErrFromErrno, but a few functions raise a failure instead. Where a volume number is
 * checked, only 0 is accepted.
 */
#include "UFileUtilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "UFailure.h"
#include "UFileServices.h"
#include "cf/TextEncoding.h"
#include "files/FileItems.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"

namespace {

constexpr int16_t kNoSuchVolumeErr = -35;
constexpr int16_t kBadNameErr = -37;
constexpr int16_t kFileNotFoundErr = -43;
constexpr int16_t kFolderLockedErr = -46;
constexpr int16_t kDuplicateNameErr = -48;
constexpr int16_t kWrongKindErr = -51;
constexpr int16_t kNoMemoryErr = -108;
constexpr int16_t kFolderNotFoundErr = -120;
constexpr int16_t kNoSuchProgramErr = -600;
constexpr uint32_t kDesktopSignature = 0x4D414353; // 'MACS'
// One byte in Mac Roman but three in UTF-8, so names are shortened before conversion.
constexpr unsigned char kEllipsis = 201;           // Mac Roman
// Counted in Mac Roman bytes, extension included: the longest file name classic HFS allows.
constexpr std::size_t kMadeNameLimit = 31;
// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kSecondsTo1970 = 2082844800;

// Gives nullopt when the text cannot be converted; callers answer that with kBadNameErr or false.
std::optional<std::string> FilesUTF8(std::string_view macRoman)
{
    return cf::ConvertText(macRoman, cf::Encoding::MacRoman, cf::Encoding::UTF8);
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone, and a new name
// is not placed on top of it. On false, errno still tells a missing item from one that could not
// be examined.
bool FilesExists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Toolbox dates count local time, not UTC, from 1904. Unix time 0 in a zone one hour ahead of UTC
// gives 2082844800 + 3600 = 2082848400. The unsigned 32-bit result wraps early in 2040.
uint32_t FilesToolboxSeconds(time_t seconds)
{
    tm local{};
    localtime_r(&seconds, &local);
    return static_cast<uint32_t>(seconds + kSecondsTo1970 + local.tm_gmtoff);
}

// Writes the low `bytes` bytes, highest first, whatever the host's byte order: 0x4000 with 2 bytes
// becomes 40 00. Higher bits of the value are dropped.
void PutBigEndian(uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

std::string ParentOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The record of a name in a folder; a name not taken yet is no error here.
bool FilesSpecFor(const std::string& folder, const std::string& name, files::FSSpec& spec)
{
    const files::OSErr error = files::MakeFSSpecForNewName(folder, name, spec);
    return error == 0 || error == kFileNotFoundErr;
}

} // namespace

// The output arguments are reset before the first check, so they are defined on failure too:
// folderID stays 0 and foundVolume keeps the volume passed in. An existing alias is followed, and
// the ID returned is that of its target.
int16_t FindOrCreateFolder(std::string_view name, int16_t volume, int32_t parentID, bool create,
                           bool checkWritable, bool& created, bool& notWritable, bool& aliasResolved,
                           int32_t& folderID, int16_t& foundVolume)
{
    created = notWritable = aliasResolved = false;
    folderID = 0;
    foundVolume = volume;
    if (volume != 0)
        return kNoSuchVolumeErr;
    const std::string parent = files::FolderPath(parentID);
    if (parent.empty())
        return kFolderNotFoundErr;
    const std::optional<std::string> utf8 = FilesUTF8(name);
    // The name is appended to the parent's path, so a slash or a dot name would lead to a
    // different folder than a direct child of the parent.
    if (!utf8 || utf8->empty() || utf8->find('/') != std::string::npos || *utf8 == "." || *utf8 == "..")
        return kBadNameErr;
    const std::string path = parent + "/" + *utf8;
    std::string resolved;
    if (!FilesExists(path)) {
        // errno is still the one lstat set inside FilesExists, so no other call may come between.
        // Anything but ENOENT, such as a denied search permission, leaves it unknown whether the
        // name is taken, and no folder is made.
        if (errno != ENOENT)
            return files::OSErrFromErrno(errno);
        if (!create)
            return kFileNotFoundErr;
        if (mkdir(path.c_str(), 0700) != 0)
            return files::OSErrFromErrno(errno);
        created = true;
        resolved = path;
    } else {
        if (const int error = files::ResolveAlias(path, resolved, aliasResolved); error != 0)
            return files::OSErrFromErrno(error);
        struct stat st {};
        if (stat(resolved.c_str(), &st) != 0)
            return files::OSErrFromErrno(errno);
        if (!S_ISDIR(st.st_mode))
            return kWrongKindErr;
    }
    const int32_t id = files::FolderID(resolved);
    // Tested after the folder is found or made, so `created` can be true although an error is
    // returned. The check may also raise a failure, through IsVolumeLocked.
    if (checkWritable && !IsFolderWritable(0, id)) {
        notWritable = true;
        return kFolderLockedErr;
    }
    folderID = id;
    foundVolume = 0;
    return 0;
}

// For a folder, id becomes its own ID; for a file, the ID of the folder that holds it, after any
// alias is resolved. With wantFolder false both kinds are accepted. On an error id and volume are
// left untouched.
int16_t LocateFolderItem(std::string_view folderURL, std::string_view name, bool wantFolder, bool aliasAllowed,
                         int32_t& id, int16_t& volume)
{
    std::string folder;
    if (!files::PathOfFileURL(folderURL, folder))
        return kNoMemoryErr;
    const std::optional<std::string> utf8 = FilesUTF8(name);
    if (!utf8)
        return kBadNameErr;
    const std::string path = folder + "/" + *utf8;
    if (!FilesExists(path))
        return kFileNotFoundErr;
    std::string resolved;
    bool wasAlias = false;
    // ENOENT here means the alias exists but its target does not, which is reported as a missing
    // file.
    if (const int error = files::ResolveAlias(path, resolved, wasAlias); error != 0)
        return error == ENOENT ? kFileNotFoundErr : files::OSErrFromErrno(error);
    if (wasAlias && !aliasAllowed)
        return kWrongKindErr;
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0)
        return files::OSErrFromErrno(errno);
    const bool isFolder = S_ISDIR(st.st_mode);
    if (wantFolder && !isFolder)
        return kWrongKindErr;
    id = files::FolderID(isFolder ? resolved : ParentOf(resolved));
    volume = 0;
    return 0;
}

// An unknown folder on volume 0 is caught first and answers false, because IsVolumeLocked would
// raise a failure for it. A volume other than 0 still raises.
bool IsFolderWritable(int16_t volume, int32_t folderID)
{
    if (volume == 0 && files::FolderPath(folderID).empty())
        return false;
    if (IsVolumeLocked(volume, folderID))
        return false;
    return access(files::FolderPath(folderID).c_str(), W_OK) == 0;
}

// Failing to find out raises instead of answering false, which a caller would read as "not
// locked".
bool IsVolumeLocked(int16_t volume, int32_t folderID)
{
    if (volume != 0)
        Failure(kNoSuchVolumeErr, 0);
    const std::string folder = files::FolderPath(folderID);
    if (folder.empty())
        Failure(kFolderNotFoundErr, 0);
    files::VolumeSpace space;
    if (const int error = files::GetVolumeSpace(folder, space); error != 0)
        Failure(files::OSErrFromErrno(error), 0);
    return space.readOnly;
}

int16_t PathToFSSpec(const std::string& path, files::FSSpec& spec) { return files::MakeFSSpec(path, spec); }

void GetFileInfoFromRefNum(int16_t refNum, std::string& name, int16_t& volume, int32_t& parentID)
{
    files::FSSpec spec{};
    FailOSErr(files::GetForkSpec(refNum, spec));
    // The name becomes empty if it has no Mac Roman form or is longer than 255 bytes.
    name = UTF8ToStr255(files::FSSpecName(spec).c_str());
    volume = spec.vRefNum;
    parentID = spec.parID;
}

// True means the routine ended the walk by returning true; false means the files ran out or the
// folder could not be read. Names are collected before the first call, so the routine may rename
// or delete files without disturbing the directory iteration.
bool ForEachFileInFolder(int16_t volume, int32_t folderID, const FileInFolderRoutine& routine, void* userData)
{
    const std::string folder = files::FolderPath(folderID);
    if (volume != 0 || folder.empty())
        return false;
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error))
            names.push_back(entry.path().filename().string());
    if (error)
        return false;
    // Directory order is arbitrary; sorting by bytes makes the index passed to the routine
    // repeatable for the same set of files.
    std::sort(names.begin(), names.end());
    int16_t index = 0;
    for (const std::string& name : names) {
        files::FSSpec spec{};
        files::MakeFSSpecForNewName(folder, name, spec);
        files::FInfo info;
        files::FSpGetFInfo(spec, info);
        if (routine(UTF8ToStr255(name.c_str()), ++index, info.type, userData, info.creator))
            return true;
        // The index is 16 bits wide and starts at 1, so the walk ends after 32767 files instead of
        // overflowing.
        if (index == INT16_MAX)
            break;
    }
    return false;
}

// Leaves a free name alone; otherwise puts a number before the extension, so "Report.txt" becomes
// "Report 1.txt", then "Report 2.txt" if that is taken too. spec is rewritten only when a
// candidate is found.
int16_t MakeUniqueFileName(files::FSSpec& spec)
{
    const std::string folder = files::FolderPath(spec.parID);
    if (folder.empty())
        return kFolderNotFoundErr;
    const std::string onDisk = files::FSSpecName(spec);
    if (!FilesExists(folder + "/" + onDisk))
        return 0;
    const std::string name = UTF8ToStr255(onDisk.c_str());
    if (name.empty())
        return kBadNameErr;
    const std::size_t dot = name.rfind('.');
    // A dot in first place starts no extension: ".profile" becomes ".profile 1".
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string base = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string(); // with its dot
    for (int n = 1; n < 100000; ++n) {
        const std::string number = std::to_string(n);
        std::string stem = base;
        if (base.size() + 1 + number.size() + extension.size() > kMadeNameLimit) {
            // Keeps the result at 31 bytes. A 30-byte base with ".txt" and number 1 would need 36,
            // so keep = 30 - 1 - 4 = 25; with the blank, the digit and the extension that makes
            // 31. The last kept byte becomes the ellipsis. A 29-byte extension leaves keep at 0,
            // and the name is refused.
            const long keep = 30 - static_cast<long>(number.size()) - static_cast<long>(extension.size());
            if (keep <= 0)
                return kBadNameErr;
            stem = base.substr(0, static_cast<std::size_t>(keep));
            stem.back() = static_cast<char>(kEllipsis);
        }
        const std::optional<std::string> candidate = FilesUTF8(stem + " " + number + extension);
        if (!candidate)
            return kBadNameErr;
        if (!FilesExists(folder + "/" + *candidate))
            return FilesSpecFor(folder, *candidate, spec) ? 0 : kBadNameErr;
    }
    return kDuplicateNameErr;
}

// Finds one name that is free in both folders. If "A" is free at the source but taken at the
// destination, the destination becomes "A 1", which is copied back and tried at the source. The
// loop ends once a round leaves both names equal.
int16_t MakeUniqueNameForMove(files::FSSpec& source, files::FSSpec& destination)
{
    for (;;) {
        if (const int16_t error = MakeUniqueFileName(source); error != 0)
            return error;
        std::memcpy(destination.name, source.name, sizeof destination.name);
        if (const int16_t error = MakeUniqueFileName(destination); error != 0)
            return error;
        if (std::memcmp(destination.name, source.name, sizeof source.name) == 0)
            return 0;
        std::memcpy(source.name, destination.name, sizeof source.name);
    }
}

int16_t OpenResourceFileByName(int16_t volume, int32_t folderID, std::string_view name, int8_t permission,
                               int16_t& refNum)
{
    refNum = -1;
    const std::string folder = files::FolderPath(folderID);
    if (volume != 0 || folder.empty())
        return kFolderNotFoundErr;
    const std::optional<std::string> utf8 = FilesUTF8(name);
    files::FSSpec spec{};
    // A missing file passes this test, so that OpenResourceFileOfSpec reports it as not found and
    // not as a bad name.
    if (!utf8 || !FilesSpecFor(folder, *utf8, spec))
        return kBadNameErr;
    return OpenResourceFileOfSpec(spec, permission, refNum);
}

int16_t OpenResourceFileOfSpec(const files::FSSpec& spec, int8_t /*permission*/, int16_t& refNum)
{
    const std::string path = files::FSSpecPath(spec);
    if (!FilesExists(path)) {
        refNum = -1;
        return kFileNotFoundErr;
    }
    refNum = res::OpenResFile(path);
    return refNum > 0 ? 0 : res::ResError();
}

int16_t MoveToTrash(const files::FSSpec& spec)
{
    const std::string path = files::FSSpecPath(spec);
    if (path.empty() || !FilesExists(path))
        return kFileNotFoundErr;
    std::string trash;
    if (const int error = files::TrashFilesFolder(path, true, trash); error != 0)
        return files::OSErrFromErrno(error);
    std::error_code same;
    // An item already directly in the Trash counts as done; going on would find its own name taken
    // there and rename it. The path is made absolute first because a bare relative name has no
    // parent.
    if (std::filesystem::equivalent(ParentOf(std::filesystem::absolute(path).string()), trash, same))
        return 0;
    // The item keeps its name where it was: the Trash records that place,
    // and only the name inside the Trash is made unique.
    files::FSSpec inTrash{};
    if (!FilesSpecFor(trash, files::FSSpecName(spec), inTrash))
        return kBadNameErr;
    if (const int16_t error = MakeUniqueFileName(inTrash); error != 0)
        return error;
    return files::OSErrFromErrno(files::MoveItemToTrash(path, files::FSSpecName(inTrash)));
}

int16_t OpenInFinder(const files::FSSpec& spec) { return SendOpenEventToApplication(kDesktopSignature, spec); }

int16_t SendOpenEventToApplication(uint32_t signature, const files::FSSpec& spec)
{
    const std::string path = files::FSSpecPath(spec);
    if (path.empty() || !FilesExists(path))
        return kFileNotFoundErr;
    return SendOpenDocumentsEvent(signature, path);
}

int16_t SendOpenDocumentsEvent(uint32_t signature, const std::string& alias)
{
    // Only the desktop's signature can be served; others are answered as if no such program were
    // running. Despite its name, `alias` is a plain path.
    if (signature != kDesktopSignature)
        return kNoSuchProgramErr;
    return static_cast<int16_t>(ui::OpenWithDesktop(alias));
}

int16_t RevealInFinder(const files::FSSpec& spec) { return RevealFileInFinder(spec); }

int16_t SendRevealEvent(const std::string& alias)
{
    files::FSSpec spec{};
    const int16_t error = files::MakeFSSpec(alias, spec);
    return error != 0 ? error : RevealFileInFinder(spec);
}

int16_t CopyObjectByPath(const std::string& sourcePath, const std::string& destinationFolderPath)
{
    return files::OSErrFromErrno(files::CopyItem(sourcePath, destinationFolderPath));
}

int16_t FSSpecToPath(const files::FSSpec& spec, char* buffer, std::size_t bufferSize)
{
    if (buffer == nullptr || bufferSize == 0)
        return kNoMemoryErr;
    // Gives the caller an empty string to read if a later step fails.
    buffer[0] = 0;
    const std::string folder = files::FolderPath(spec.parID);
    if (folder.empty())
        return kFolderNotFoundErr;
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += files::FSSpecName(spec);
    // The terminating zero must fit as well: a path of 255 bytes needs a buffer of 256. A path is
    // not truncated.
    if (path.size() + 1 > bufferSize)
        return kNoMemoryErr;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

int16_t FSSpecToCFURL(const files::FSSpec& spec, std::string& url)
{
    // As large as PATH_MAX on Linux; a longer path comes back as kNoMemoryErr.
    std::vector<char> path(4096);
    if (const int16_t error = FSSpecToPath(spec, path.data(), path.size()); error != 0)
        return error == kNoMemoryErr ? kNoMemoryErr : error;
    url = files::FileURLOfPath(path.data());
    return url.empty() ? kNoMemoryErr : 0;
}

// Folder and name may come in different encodings; the joined path is UTF-8. On false the buffer
// is left as it was, unlike in FSSpecToPath.
bool MakeFileSystemPath(const char* folderPath, bool folderIsUTF8, const char* name, std::size_t bufferSize,
                        char* buffer, bool nameIsUTF8)
{
    if (folderPath == nullptr || name == nullptr || buffer == nullptr || bufferSize == 0)
        return false;
    const auto asUTF8 = [](const char* text, bool isUTF8) -> std::optional<std::string> {
        // Decoding serves only to check that the text is valid UTF-8; the original bytes are kept.
        if (isUTF8)
            return cf::DecodeText(text, cf::Encoding::UTF8) ? std::optional<std::string>(text) : std::nullopt;
        return FilesUTF8(text);
    };
    const std::optional<std::string> folder = asUTF8(folderPath, folderIsUTF8);
    const std::optional<std::string> item = asUTF8(name, nameIsUTF8);
    if (!folder || !item)
        return false;
    std::string path = *folder;
    // Testing for empty first keeps back() off an empty string; an empty folder path therefore
    // yields a path from the root.
    if (path.empty() || path.back() != '/')
        path += '/';
    path += *item;
    if (path.size() + 1 > bufferSize)
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

// Gives Mac Roman text, limited to 255 bytes because a Str255 keeps its length in one byte. Null,
// unconvertible and overlong text all give an empty string, so callers that need a name must test
// for that.
std::string UTF8ToStr255(const char* text)
{
    if (text == nullptr)
        return {};
    std::optional<std::string> macRoman = cf::ConvertText(text, cf::Encoding::UTF8, cf::Encoding::MacRoman);
    return macRoman && macRoman->size() <= 255 ? *macRoman : std::string();
}

int16_t GetItemInfo(const files::FSSpec& spec, ItemInfo& info)
{
    info = ItemInfo{};
    const std::string path = files::FSSpecPath(spec);
    // Without AT_SYMLINK_NOFOLLOW a symbolic link is followed, so the dates and kind are those of
    // its target.
    struct statx st {};
    if (path.empty() || statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return path.empty() ? kFolderNotFoundErr : files::OSErrFromErrno(errno);
    const std::string name = files::FSSpecName(spec);
    files::FInfo finder;
    files::FSpGetFInfo(spec, finder);
    constexpr uint16_t kIsInvisible = 0x4000;
    info.isFolder = S_ISDIR(st.stx_mode);
    info.isVisible = !name.starts_with('.') && (finder.flags & kIsInvisible) == 0;
    // Not every file system records a birth time; the mask tells whether one was delivered. The
    // substitute is the time of the last status change, which can be later than the creation.
    const time_t created = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
    info.creationDate = FilesToolboxSeconds(created);
    info.modificationDate = FilesToolboxSeconds(st.stx_mtime.tv_sec);
    if (info.isFolder) {
        // Listing a folder takes read permission, reaching the items in it takes search
        // permission.
        info.canSeeFolders = access(path.c_str(), R_OK | X_OK) == 0;
        info.canMakeChanges = access(path.c_str(), W_OK) == 0;
        info.folderID = files::FolderID(path);
        info.type = info.creator = 0x2A2A2A2A; // '****'
        // Finder flags sit at byte 8 in both the file and the folder layout; the first 8 bytes
        // hold type and creator for files only, so they are not filled here.
        PutBigEndian(info.finderInfo + 8, finder.flags, 2);
    } else {
        // Looks at the owner's write bit alone, not at whether the current user could write the
        // file.
        info.flags[0] = (st.stx_mode & S_IWUSR) == 0 ? 1 : 0; // locked
        info.type = finder.type;
        info.creator = finder.creator;
        PutBigEndian(info.finderInfo, finder.type, 4);
        PutBigEndian(info.finderInfo + 4, finder.creator, 4);
        PutBigEndian(info.finderInfo + 8, finder.flags, 2);
    }
    return 0;
}

std::u16string CopyUserName(bool shortName)
{
    // The flag is inverted for CurrentUserName. A name that is not valid UTF-8 gives an empty
    // string.
    return cf::DecodeText(files::CurrentUserName(!shortName), cf::Encoding::UTF8).value_or(u"");
}

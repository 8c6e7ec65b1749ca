#include "files/FileSpecs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <stdio.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QMimeType>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "resources/ResourceManager.h"

namespace files {
namespace {

constexpr OSErr kDirNotFoundErr = -120;
constexpr OSErr kTooManyFilesErr = -42;
constexpr const char* kTypeAttr = "user.zentavo.type";
constexpr const char* kCreatorAttr = "user.zentavo.creator";
constexpr const char* kFlagsAttr = "user.zentavo.flags";
constexpr const char* kResourceForkAttr = "user.zentavo.rsrc";
constexpr uint32_t kSecondsFrom1904To1970 = 2082844800u;

std::vector<std::string>& Folders() {
    static std::vector<std::string> folders;
    return folders;
}

OSErr FromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case ENOENT: return kFileNotFoundErr;
    case EEXIST: return kDuplicateNameErr;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionErr;
    case ENAMETOOLONG: return kBadNameErr;
    case EMFILE:
    case ENFILE: return kTooManyFilesErr;
    default: return kIOErr;
    }
}

void PutBE(uint8_t* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint32_t GetBE(const uint8_t* in, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | in[i];
    return value;
}

// An attribute of `bytes` bytes; 0 when absent or unsupported.
uint32_t ReadAttr(const std::string& path, const char* name, int bytes) {
    uint8_t buffer[4] = {};
    const ssize_t got = getxattr(path.c_str(), name, buffer, static_cast<size_t>(bytes));
    return got == bytes ? GetBE(buffer, bytes) : 0;
}

// Writes are skipped where the file system keeps no attributes.
int WriteAttr(const std::string& path, const char* name, uint32_t value, int bytes) {
    uint8_t buffer[4] = {};
    PutBE(buffer, value, bytes);
    if (setxattr(path.c_str(), name, buffer, static_cast<size_t>(bytes), 0) == 0 || errno == ENOTSUP)
        return 0;
    return errno;
}

struct OpenFork {
    int fd;
};
std::map<int16_t, OpenFork>& Forks() {
    static std::map<int16_t, OpenFork> forks;
    return forks;
}

void FillSpec(int32_t folder, std::string_view name, FSSpec& spec) {
    std::memset(&spec, 0, sizeof spec);
    spec.parID = folder;
    const size_t length = std::min(name.size(), kMaxSpecName);
    spec.name[0] = static_cast<unsigned char>(length);
    std::memcpy(spec.name + 1, name.data(), length);
}

std::string ExtensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string() : std::string(name.substr(dot + 1));
}

} // namespace

int32_t FolderID(const std::string& folder) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(folder, ec).lexically_normal().string();
    if (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    auto& folders = Folders();
    auto it = std::find(folders.begin(), folders.end(), absolute);
    if (it != folders.end())
        return static_cast<int32_t>(it - folders.begin()) + 1;
    folders.push_back(absolute);
    return static_cast<int32_t>(folders.size());
}

std::string FolderPath(int32_t folderID) {
    const auto& folders = Folders();
    return folderID >= 1 && static_cast<size_t>(folderID) <= folders.size() ? folders[static_cast<size_t>(folderID - 1)]
                                                                            : std::string();
}

OSErr MakeFSSpec(const std::string& path, FSSpec& spec) {
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    std::memset(&spec, 0, sizeof spec);
    if (name.empty() || name.size() > kMaxSpecName)
        return kBadNameErr;
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return kDirNotFoundErr;
    FillSpec(FolderID(folder), name, spec);
    return access(path.c_str(), F_OK) == 0 ? 0 : kFileNotFoundErr;
}

OSErr MakeFSSpecForNewName(const std::string& folder, std::string_view name, FSSpec& spec) {
    size_t length = std::min(name.size(), kMaxSpecName);
    // Step back over UTF-8 continuation bytes so no character is split.
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    return MakeFSSpec(folder + "/" + std::string(name.substr(0, length)), spec);
}

std::string FSSpecName(const FSSpec& spec) {
    return std::string(reinterpret_cast<const char*>(spec.name + 1), std::min<size_t>(spec.name[0], kMaxSpecName));
}

std::string FSSpecPath(const FSSpec& spec) {
    const std::string folder = FolderPath(spec.parID);
    return folder.empty() ? std::string() : (folder == "/" ? folder : folder + "/") + FSSpecName(spec);
}

OSErr FSpCreate(const FSSpec& spec, uint32_t creator, uint32_t type) {
    const std::string path = FSSpecPath(spec);
    if (path.empty())
        return kDirNotFoundErr;
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return FromErrno(errno);
    close(fd);
    return FSpSetFInfo(spec, FInfo{type, creator, 0});
}

OSErr FSpDelete(const FSSpec& spec) {
    const std::string path = FSSpecPath(spec);
    if (path.empty())
        return kDirNotFoundErr;
    return unlink(path.c_str()) == 0 ? 0 : FromErrno(errno);
}

OSErr FSpRename(const FSSpec& spec, std::string_view newName) {
    if (newName.empty() || newName.size() > kMaxSpecName || newName.find('/') != std::string_view::npos)
        return kBadNameErr;
    const std::string from = FSSpecPath(spec);
    const std::string to = FolderPath(spec.parID) + "/" + std::string(newName);
    if (from.empty())
        return kDirNotFoundErr;
    // renameat2 with RENAME_NOREPLACE never replaces a file of that name.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return FromErrno(errno);
    return 0;
}

OSErr FSpGetFInfo(const FSSpec& spec, FInfo& info) {
    info = FInfo{};
    const std::string path = FSSpecPath(spec);
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return kFileNotFoundErr;
    info.type = ReadAttr(path, kTypeAttr, 4);
    info.creator = ReadAttr(path, kCreatorAttr, 4);
    info.flags = static_cast<uint16_t>(ReadAttr(path, kFlagsAttr, 2));
    return 0;
}

OSErr FSpSetFInfo(const FSSpec& spec, const FInfo& info) {
    const std::string path = FSSpecPath(spec);
    if (path.empty() || access(path.c_str(), F_OK) != 0)
        return kFileNotFoundErr;
    for (int error : {WriteAttr(path, kTypeAttr, info.type, 4), WriteAttr(path, kCreatorAttr, info.creator, 4),
                      WriteAttr(path, kFlagsAttr, info.flags, 2)})
        if (error != 0)
            return FromErrno(error);
    return 0;
}

OSErr FSpGetModDate(const FSSpec& spec, uint32_t& seconds) {
    seconds = 0;
    const std::string path = FSSpecPath(spec);
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return kFileNotFoundErr;
    tm local{};
    const time_t modified = st.st_mtime;
    localtime_r(&modified, &local);
    seconds = static_cast<uint32_t>(static_cast<int64_t>(modified) + local.tm_gmtoff + kSecondsFrom1904To1970);
    return 0;
}

OSErr FSpSetModDate(const FSSpec& spec, uint32_t seconds) {
    const std::string path = FSSpecPath(spec);
    if (path.empty() || access(path.c_str(), F_OK) != 0)
        return kFileNotFoundErr;
    // The seconds count local time: read them as a local calendar time.
    const time_t asUTC = static_cast<time_t>(static_cast<int64_t>(seconds) - kSecondsFrom1904To1970);
    tm fields{};
    gmtime_r(&asUTC, &fields);
    fields.tm_isdst = -1;
    const time_t modified = mktime(&fields);
    const timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return FromErrno(errno);
    return 0;
}

OSErr FSpGetCatInfo(const FSSpec& spec, CatInfo& info) {
    info = CatInfo{};
    const std::string path = FSSpecPath(spec);
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return kFileNotFoundErr;
    FSpGetFInfo(spec, info.finderInfo);
    FSpGetModDate(spec, info.modDate);
    info.dataLength = static_cast<int32_t>(std::min<off_t>(st.st_size, INT32_MAX));
    const ssize_t fork = getxattr(path.c_str(), kResourceForkAttr, nullptr, 0);
    info.resourceLength = fork > 0 ? static_cast<int32_t>(std::min<ssize_t>(fork, INT32_MAX)) : 0;
    return 0;
}

OSErr FSpOpenDF(const FSSpec& spec, int8_t permission, int16_t& refNum) {
    refNum = 0;
    constexpr int8_t fsRdPerm = 1, fsCurPerm = 0;
    if (permission != fsRdPerm && permission != fsCurPerm)
        return kPermissionErr; // data forks are written only through SafeFile.h
    const std::string path = FSSpecPath(spec);
    if (path.empty())
        return kDirNotFoundErr;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FromErrno(errno);
    auto& forks = Forks();
    for (int16_t candidate = 1; candidate < 32767; ++candidate)
        if (!forks.count(candidate)) {
            forks[candidate] = OpenFork{fd};
            refNum = candidate;
            return 0;
        }
    close(fd);
    return kTooManyFilesErr;
}

OSErr OSErrFromErrno(int error) { return FromErrno(error); }

OSErr GetForkSpec(int16_t refNum, FSSpec& spec) {
    auto it = Forks().find(refNum);
    if (it == Forks().end())
        return kBadRefNumErr;
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(it->second.fd);
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0)
        return kIOErr;
    const OSErr error = MakeFSSpec(std::string(path, static_cast<size_t>(length)), spec);
    return error == kFileNotFoundErr ? 0 : error; // a file removed while open keeps its record
}

OSErr FSRead(int16_t refNum, int32_t& count, void* buffer) {
    auto it = Forks().find(refNum);
    if (it == Forks().end() || count < 0) {
        count = 0;
        return kBadRefNumErr;
    }
    int32_t done = 0;
    while (done < count) {
        const ssize_t got = read(it->second.fd, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            count = done;
            return kIOErr;
        }
        if (got == 0)
            break;
        done += static_cast<int32_t>(got);
    }
    const bool short_read = done < count;
    count = done;
    return short_read ? kEOFErr : 0;
}

OSErr GetEOF(int16_t refNum, int32_t& size) {
    size = 0;
    auto it = Forks().find(refNum);
    struct stat st {};
    if (it == Forks().end() || fstat(it->second.fd, &st) != 0)
        return kBadRefNumErr;
    size = static_cast<int32_t>(std::min<off_t>(st.st_size, INT32_MAX));
    return 0;
}

OSErr SetFPos(int16_t refNum, int32_t offset) {
    auto it = Forks().find(refNum);
    if (it == Forks().end() || offset < 0)
        return kBadRefNumErr;
    return lseek(it->second.fd, offset, SEEK_SET) == -1 ? kIOErr : 0;
}

OSErr FSClose(int16_t refNum) {
    auto it = Forks().find(refNum);
    if (it == Forks().end())
        return kBadRefNumErr;
    const int result = close(it->second.fd);
    Forks().erase(it);
    return result == 0 ? 0 : kIOErr;
}

OSErr FSpReadResourceFork(const FSSpec& spec, std::string& image) {
    image.clear();
    const std::string path = FSSpecPath(spec);
    if (path.empty() || access(path.c_str(), F_OK) != 0)
        return kFileNotFoundErr;
    const ssize_t size = getxattr(path.c_str(), kResourceForkAttr, nullptr, 0);
    if (size <= 0)
        return kNoResourceForkErr;
    image.resize(static_cast<size_t>(size));
    const ssize_t got = getxattr(path.c_str(), kResourceForkAttr, image.data(), image.size());
    if (got != size) {
        image.clear();
        return kNoResourceForkErr;
    }
    return 0;
}

int16_t FSpOpenResFile(const FSSpec& spec, int8_t /*permission*/, OSErr& error) {
    std::string image;
    error = FSpReadResourceFork(spec, image);
    if (error != 0)
        return -1;
    const int16_t refNum =
        res::OpenResImage(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    error = refNum > 0 ? 0 : res::ResError();
    return refNum;
}

OSErr FSpWriteResourceFork(const FSSpec& spec, const std::string& image) {
    const std::string path = FSSpecPath(spec);
    if (path.empty() || access(path.c_str(), F_OK) != 0)
        return kFileNotFoundErr;
    // One system call replaces the whole attribute: readers see old or new.
    if (setxattr(path.c_str(), kResourceForkAttr, image.data(), image.size(), 0) != 0)
        return FromErrno(errno);
    return 0;
}

namespace {

struct MimeCode {
    const char* mime;
    const char* code;
};
constexpr MimeCode kMimeCodes[] = {
    {"text/plain", "TEXT"},       {"application/pdf", "PDF "}, {"image/png", "PNG "}, {"image/tiff", "TIFF"},
    {"image/jpeg", "JPEG"},       {"image/gif", "GIFf"},       {"text/html", "HTML"}, {"application/xml", "TEXT"},
    {"text/xml", "TEXT"},         {"text/csv", "TEXT"},        {"text/tab-separated-values", "TEXT"},
    {"application/zip", "ZIP "},  {"image/bmp", "BMPf"},
};

QMimeType MimeOfName(std::string_view name) {
    static QMimeDatabase database;
    return database.mimeTypeForFile(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                                    QMimeDatabase::MatchExtension);
}

} // namespace

namespace {

std::map<std::string, uint32_t>& DocumentExtensions() {
    static std::map<std::string, uint32_t> extensions;
    return extensions;
}

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

} // namespace

void RegisterDocumentExtension(std::string_view extension, uint32_t type) {
    DocumentExtensions()[Lowered(extension)] = type;
}

uint32_t TypeOfExtension(std::string_view name) {
    const std::string extension = ExtensionOf(name);
    if (extension.empty())
        return 0;
    if (const auto own = DocumentExtensions().find(Lowered(extension)); own != DocumentExtensions().end())
        return own->second;
    const QMimeType mime = MimeOfName(name);
    if (!mime.isValid() || mime.isDefault())
        return 0;
    for (const MimeCode& entry : kMimeCodes)
        if (mime.inherits(QString::fromLatin1(entry.mime)))
            return GetBE(reinterpret_cast<const uint8_t*>(entry.code), 4);
    return 0;
}

std::vector<std::string> PatternsOfType(uint32_t type) {
    std::vector<std::string> patterns;
    const QMimeDatabase database;
    for (const MimeCode& entry : kMimeCodes) {
        if (GetBE(reinterpret_cast<const uint8_t*>(entry.code), 4) != type)
            continue;
        for (const QString& pattern : database.mimeTypeForName(QString::fromLatin1(entry.mime)).globPatterns())
            if (std::find(patterns.begin(), patterns.end(), pattern.toStdString()) == patterns.end())
                patterns.push_back(pattern.toStdString());
    }
    return patterns;
}

bool IsKnownExtension(std::string_view extension) {
    if (extension.empty())
        return false;
    // The program's own documents are as known as the system's types: their
    // names show without the extension, as other documents' names do.
    if (DocumentExtensions().count(Lowered(extension)) != 0)
        return true;
    const QMimeType mime = MimeOfName("x." + std::string(extension));
    return mime.isValid() && !mime.isDefault();
}

} // namespace files

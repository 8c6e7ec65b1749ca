#include "files/FileItems.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "files/SafeFile.h"

namespace files {

namespace {

std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string ItemsDataFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != 0)
        return data;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home != 0 ? home : ".") + "/.local/share";
}

// The mount point of the file system that holds `path`: the last folder up
// the path on the same device.
std::string TopOfFileSystem(const std::string& path, dev_t device)
{
    std::filesystem::path top = std::filesystem::path(path).parent_path();
    while (top.has_parent_path() && top != top.parent_path()) {
        struct stat st {};
        if (stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = top.parent_path();
    }
    return top.string();
}

int MakeFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

} // namespace

int ResolveAlias(const std::string& path, std::string& resolved, bool& wasAlias)
{
    wasAlias = false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISLNK(st.st_mode)) {
        resolved = AbsolutePath(path);
        return 0;
    }
    wasAlias = true;
    char target[PATH_MAX];
    if (realpath(path.c_str(), target) == nullptr)
        return errno;
    resolved = target;
    return 0;
}

int TrashFilesFolder(const std::string& path, bool create, std::string& folder)
{
    const std::string absolute = AbsolutePath(path);
    struct stat item {};
    if (lstat(absolute.c_str(), &item) != 0)
        return errno;
    const std::string dataFolder = ItemsDataFolder();
    // The data folder may not exist yet: its nearest existing folder tells
    // the file system it will be on.
    std::filesystem::path existing = dataFolder;
    struct stat home {};
    while (stat(existing.c_str(), &home) != 0 && existing.has_parent_path() && existing != existing.parent_path())
        existing = existing.parent_path();
    std::string trash;
    if (home.st_dev == item.st_dev) {
        trash = dataFolder + "/Trash";
        if (create) {
            if (const int error = MakeFolders(dataFolder); error != 0)
                return error;
        }
    } else {
        trash = TopOfFileSystem(absolute, item.st_dev) + "/.Trash-" + std::to_string(getuid());
    }
    if (create) {
        for (const std::string& part : {trash, trash + "/files", trash + "/info"})
            if (const int error = MakeFolder(part); error != 0)
                return error;
    }
    folder = trash + "/files";
    return 0;
}

int MoveItemToTrash(const std::string& path, const std::string& nameInTrash)
{
    const std::string absolute = AbsolutePath(path);
    std::string filesFolder;
    if (const int error = TrashFilesFolder(absolute, true, filesFolder); error != 0)
        return error;
    const std::string trash = std::filesystem::path(filesFolder).parent_path().string();
    const std::string target = filesFolder + "/" + nameInTrash;
    if (access(target.c_str(), F_OK) == 0)
        return EEXIST;
    // The record of the original place goes first and is made exclusively:
    // it reserves the name, and a crash before the move leaves a record
    // without an item, which the desktop ignores.
    const std::string info = trash + "/info/" + nameInTrash + ".trashinfo";
    // The home Trash keeps absolute paths, a file system's own Trash paths
    // relative to its top.
    std::string recorded = absolute;
    if (trash != ItemsDataFolder() + "/Trash") {
        const std::string top = std::filesystem::path(trash).parent_path().string();
        recorded = std::filesystem::path(absolute).lexically_relative(top).string();
    }
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record =
        "[Trash Info]\nPath=" + PercentEncodePath(recorded) + "\nDeletionDate=" + date + "\n";
    if (const int error = CreateFileOnce(info, reinterpret_cast<const unsigned char*>(record.data()), record.size());
        error != 0)
        return error;
    if (rename(absolute.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(info.c_str());
        return error;
    }
    return 0;
}

int CopyItem(const std::string& source, const std::string& destinationFolder)
{
    struct stat st {};
    if (lstat(source.c_str(), &st) != 0)
        return errno;
    const std::string target =
        destinationFolder + "/" + std::filesystem::path(source).lexically_normal().filename().string();
    if (access(target.c_str(), F_OK) == 0 || errno != ENOENT)
        return EEXIST;
    if (S_ISLNK(st.st_mode)) {
        char link[PATH_MAX];
        const ssize_t length = readlink(source.c_str(), link, sizeof link - 1);
        if (length < 0)
            return errno;
        return symlink(std::string(link, static_cast<size_t>(length)).c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    if (S_ISDIR(st.st_mode)) {
        if (mkdir(target.c_str(), st.st_mode & 07777) != 0)
            return errno;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(source, error))
            if (const int result = CopyItem(entry.path().string(), target); result != 0)
                return result;
        return error ? error.value() : 0;
    }
    if (!S_ISREG(st.st_mode))
        return ENOTSUP;
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return EACCES;
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const int error = CreateFileOnce(target, bytes.data(), bytes.size()); error != 0)
        return error;
    // The copy keeps the source's permission bits (the write path makes 0600).
    chmod(target.c_str(), st.st_mode & 07777);
    return 0;
}

std::string PercentEncodePath(std::string_view path)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

std::string FileURLOfPath(const std::string& path) { return "file://" + PercentEncodePath(AbsolutePath(path)); }

bool PathOfFileURL(std::string_view url, std::string& path)
{
    constexpr std::string_view kScheme = "file://";
    if (url.substr(0, kScheme.size()) != kScheme)
        return false;
    url.remove_prefix(kScheme.size());
    // Only local files: an empty host or "localhost".
    if (url.substr(0, 9) == "localhost")
        url.remove_prefix(9);
    if (url.empty() || url.front() != '/')
        return false;
    std::string decoded;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '%') {
            decoded += url[i];
            continue;
        }
        if (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(url[i + 2])))
            return false;
        decoded += static_cast<char>(std::stoi(std::string(url.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    if (decoded.find('\0') != std::string::npos)
        return false;
    path = decoded;
    return true;
}

std::string CurrentUserName(bool fullName)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    const std::string login = entry.pw_name != nullptr ? entry.pw_name : "";
    if (!fullName || entry.pw_gecos == nullptr)
        return login;
    std::string gecos = entry.pw_gecos;
    gecos = gecos.substr(0, gecos.find(','));
    return gecos.empty() ? login : gecos;
}

} // namespace files

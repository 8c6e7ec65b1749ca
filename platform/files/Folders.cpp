/*
 * Asks Qt for the documents folder, with HOME as fallback, and separately readies a given folder,
 * reporting failure as an errno value.
 */
#include "files/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/SafeFile.h"

namespace files {

std::string DocumentsFolder()
{
    // Qt reads the desktop's user-dirs settings under XDG_CONFIG_HOME.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!folder.isEmpty())
        return folder.toStdString();
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home != '\0' ? home : ".") + "/Documents";
}

int PrepareFolder(const std::string& folder, std::string& resolved)
{
    resolved = folder;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return errno;
        if (const int made = MakeFolders(folder); made != 0)
            return made;
        // The failed stat left `info` unfilled, and the type check below reads it. A dangling link
        // ends here with ENOENT, since MakeFolders accepts its EEXIST.
        if (::stat(folder.c_str(), &info) != 0)
            return errno;
    }
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    // If realpath fails, `resolved` keeps the path as given.
    char real[PATH_MAX];
    if (::realpath(folder.c_str(), real) != nullptr)
        resolved = real;
    // Creating files in a folder takes both write and search permission.
    if (::access(resolved.c_str(), W_OK | X_OK) != 0)
        return errno == EROFS || errno == EACCES || errno == EPERM ? EACCES : errno;
    return 0;
}

} // namespace files

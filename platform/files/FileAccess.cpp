#include "files/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace files {

namespace {

constexpr mode_t kOwnerOnly = 0600;

void TakeAccess(const struct stat& info, FileAccess& access)
{
    access.owner = info.st_uid;
    access.mode = info.st_mode & 07777;
    access.ownedByUser = info.st_uid == ::geteuid();
}

} // namespace

int GetFileAccess(const std::string& path, FileAccess& access)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    TakeAccess(info, access);
    return 0;
}

int NarrowFileToOwner(const std::string& path, FileAccess& found)
{
    // O_NONBLOCK: a FIFO put in the file's place must not stall the reader.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return errno;
    int result = 0;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        result = errno;
    } else {
        TakeAccess(info, found);
        if (!found.ownedByUser)
            result = EPERM;
        else if ((found.mode & kGroupAndOtherBits) != 0 && ::fchmod(descriptor, kOwnerOnly) != 0)
            result = errno;
    }
    ::close(descriptor);
    return result;
}

} // namespace files

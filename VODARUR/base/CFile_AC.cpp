/*
 * Wraps POSIX calls around one path and one descriptor, and feeds random-access streams from such
 * a file. Size, time, volume and deletion work on the path, while reading, writing, positioning
 * and setting the end of file work on the descriptor and so need a successful Open first. Open,
 * Close and their conditional variants end in DoOpen and DoClose, which alone change the
 * descriptor. Failures leave as kernel codes made from errno or as exceptions carrying them; the
 * stream layer turns codes into exceptions and loops over partial transfers. The volume queries
 * combine stat with what Linux publishes under /proc, /sys and /dev.
 */
#include "CFile_AC.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "CException_AC.h"
#include "KernelEntry.h"

namespace {

// errno keeps its reason only until another call overwrites it, so this has to run directly after
// the failing call, before any other library call.
int32_t LastErrorCode()
{
    return MapErrnoToError(errno);
}

[[noreturn]] void ThrowLastError()
{
    ThrowACError(MapErrnoToError(errno));
}

// The text of a mountinfo field, whose blanks, tabs, newlines and
// backslashes are written as three octal digits after a backslash.
std::string UnescapeMountField(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash; a shorter rest or one with a non-octal digit
        // is copied as it stands. "\040" gives 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                // Passes the three digits; the loop's own step passes the backslash.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// udev writes unsafe characters of a label as \xHH.
std::string DecodeUdevName(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // Both hex digits are checked first because stoi throws on text without digits.
        // "My\x20Disk" becomes "My Disk", since hex 20 is 32, a blank.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

// One line of the mount table, with both texts already unescaped. The source is a device path such
// as "/dev/sda1", or a plain word for file systems without a device.
struct MountEntry {
    std::string mountPoint;
    std::string source;
};

// The mount of the file system with device dev whose mount point is the
// longest prefix of the resolved path. Throws the mapped code when the
// mount table cannot be read or has no such mount.
MountEntry FindMount(dev_t dev, const std::string& resolvedPath)
{
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        ThrowLastError();
    // The mount table names a device as decimal major:minor, for example "8:1", so the number is
    // brought into the same form and compared as text.
    const std::string device = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    MountEntry best;
    bool found = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, mountPoint;
        fields >> id >> parent >> majorMinor >> root >> mountPoint;
        if (majorMinor != device)
            continue;
        mountPoint = UnescapeMountField(mountPoint);
        std::string word, source;
        // A varying number of optional fields follows the mount options, ended by a single "-".
        // Only after that mark do the file-system type and the source stand at fixed places.
        while (fields >> word && word != "-") {
        }
        std::string fsType;
        fields >> fsType >> source;
        // A textual prefix must also end at a component boundary: "/mnt/a" holds "/mnt/a" and
        // "/mnt/a/x" but not "/mnt/ab". The root is exempt because its one character is itself the
        // slash.
        const bool isPrefix = resolvedPath.compare(0, mountPoint.size(), mountPoint) == 0 &&
                              (mountPoint == "/" || resolvedPath.size() == mountPoint.size() ||
                               resolvedPath[mountPoint.size()] == '/');
        if (!found || (isPrefix && mountPoint.size() > best.mountPoint.size())) {
            best = {mountPoint, UnescapeMountField(source)};
            found = true;
        }
    }
    if (!found)
        ThrowACError(MapErrnoToError(ENOENT));
    return best;
}

// The file-system label of a block device, when udev published one.
std::string LabelOfDevice(const std::string& source)
{
    // A source without a leading slash, such as "tmpfs", is no device node and has no label to
    // look up.
    struct stat sourceStatus{};
    if (source.empty() || source[0] != '/' || stat(source.c_str(), &sourceStatus) != 0)
        return {};
    const std::string folder = "/dev/disk/by-label";
    // The directory handle is closed on every return, including the one from inside the loop.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return {};
    while (const dirent* entry = readdir(dir.get())) {
        struct stat linkStatus{};
        const std::string link = folder + "/" + entry->d_name;
        // The entries are symbolic links to device nodes. stat follows them, and st_rdev is the
        // number of the device a node stands for, whereas st_dev would only tell which file system
        // the node lies on. Names starting with a point are skipped, which covers "." and "..".
        if (entry->d_name[0] != '.' && stat(link.c_str(), &linkStatus) == 0 &&
            linkStatus.st_rdev == sourceStatus.st_rdev && S_ISBLK(linkStatus.st_mode)) {
            return DecodeUdevName(entry->d_name);
        }
    }
    return {};
}

std::string ResolvedPath(const std::string& path)
{
    // With a null buffer realpath allocates the result with malloc, so it has to be released with
    // free. When the path cannot be resolved the caller gets its own text back unchanged.
    std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), std::free);
    return resolved ? std::string(resolved.get()) : path;
}

} // namespace

CFile_AC::CFile_AC(bool keepOpen) : fKeepOpen(keepOpen) {}

// A null pointer counts as an empty path, because building a std::string from null is undefined.
CFile_AC::CFile_AC(const char* path, bool keepOpen) : fPath(path ? path : ""), fKeepOpen(keepOpen) {}

CFile_AC::CFile_AC(const std::string& path, bool keepOpen) : fPath(path), fKeepOpen(keepOpen) {}

// fDescriptor is left out of the list on purpose of its default initialiser, which gives the copy
// kClosed.
CFile_AC::CFile_AC(const CFile_AC& other)
    : fPath(other.fPath), fOpenFlags(other.fOpenFlags), fKeepOpen(other.fKeepOpen)
{
}

CFile_AC::~CFile_AC()
{
    // During destruction a virtual call reaches this class's own DoClose, so an override in a
    // derived class does not run from here.
    DoClose();
}

CFile_AC& CFile_AC::operator=(const CFile_AC& other)
{
    // An open descriptor still refers to the file it was opened on, while GetSize and the other
    // path-based methods follow the new path at once.
    fPath = other.fPath;
    return *this;
}

void CFile_AC::SetPath(const char* path)
{
    fPath = path ? path : "";
}

void CFile_AC::SetPath(const std::string& path)
{
    fPath = path;
}

int32_t CFile_AC::Close()
{
    return DoClose();
}

// Counterpart of OpenIfKeptOpen. For a file marked keep open the pair opens it and then leaves it
// open; for any other file OpenIfKeptOpen does nothing and this one closes. Both answer 0 when
// they do nothing.
int32_t CFile_AC::CloseIfNotKeptOpen()
{
    return fKeepOpen ? 0 : DoClose();
}

int32_t CFile_AC::DoClose()
{
    if (fDescriptor == kClosed)
        return 0;
    const int result = close(fDescriptor);
    // The descriptor is forgotten whatever close answered: Linux releases the number even when
    // close reports an error, and a second close could hit a file that has since been given the
    // same number.
    fDescriptor = kClosed;
    return result == -1 ? LastErrorCode() : 0;
}

int32_t CFile_AC::Create()
{
    return DoCreate();
}

int32_t CFile_AC::DoCreate()
{
    // Works on a descriptor of its own, so fDescriptor stays as it was and the object still needs
    // Open before data can be written.
    const int fd = open(fPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, kCreateMode);
    if (fd == -1)
        return LastErrorCode();
    // Closing can report a write error that was held back until then, so its result counts as part
    // of the creation.
    return close(fd) == -1 ? LastErrorCode() : 0;
}

int32_t CFile_AC::Delete()
{
    // The descriptor is closed before the name is removed. A failed unlink outranks a failed
    // close; the code of the close is answered only when the name is gone.
    const int32_t closed = Close();
    if (unlink(fPath.c_str()) == -1)
        return LastErrorCode();
    return closed;
}

int32_t CFile_AC::Open()
{
    return DoOpen(fOpenFlags);
}

int32_t CFile_AC::OpenIfKeptOpen()
{
    return fKeepOpen ? DoOpen(fOpenFlags) : 0;
}

int32_t CFile_AC::DoOpen(int32_t flags)
{
    if (IsOpen())
        return 0;
    // O_CLOEXEC keeps the descriptor from being inherited by programs started with exec. The mode
    // matters only when the flags make open create the file. The initial flags of 0 mean read-only
    // on Linux.
    const int fd = open(fPath.c_str(), flags | O_CLOEXEC, kCreateMode);
    if (fd == -1)
        return LastErrorCode();
    fDescriptor = fd;
    return 0;
}

int32_t CFile_AC::GetSize(int32_t& size) const
{
    struct stat status{};
    if (stat(fPath.c_str(), &status) == -1)
        return LastErrorCode();
    // The limit is tested before the narrowing cast, and size is left untouched on every failure.
    if (status.st_size > INT32_MAX)
        return MapErrnoToError(EFBIG);
    size = static_cast<int32_t>(status.st_size);
    return 0;
}

int64_t CFile_AC::GetModificationTime() const
{
    struct stat status{};
    if (stat(fPath.c_str(), &status) == -1)
        ThrowLastError();
    return static_cast<int64_t>(status.st_mtime);
}

CStr255_AC CFile_AC::GetName() const
{
    return CStr255_AC(std::string_view(GetBaseName(fPath)));
}

std::string CFile_AC::GetParentPath() const
{
    return GetDirName(fPath);
}

std::string CFile_AC::GetPath() const
{
    return fPath;
}

bool CFile_AC::MakeUniquePath()
{
    return MakeUniquePathName(fPath);
}

CStr255_AC CFile_AC::GetVolumeName() const
{
    return GetVolumeNameForPath(fPath);
}

int32_t CFile_AC::GetVolumeID(int32_t& first, int32_t& second) const
{
    struct statfs info{};
    if (statfs(fPath.c_str(), &info) == -1)
        return LastErrorCode();
    int32_t id[2] = {};
    // The two halves of f_fsid have no portable member names, so the bytes are copied out; the
    // assertion stops the build where the field is not exactly two 32-bit values.
    static_assert(sizeof(info.f_fsid) == sizeof id);
    std::memcpy(id, &info.f_fsid, sizeof id);
    first = id[0];
    second = id[1];
    return 0;
}

bool CFile_AC::IsOnEjectableVolume() const
{
    // Asks about the folder, so the answer does not depend on the file itself existing yet.
    return IsPathOnEjectableVolume(GetDirName(fPath));
}

bool CFile_AC::IsOpen() const
{
    return fDescriptor != kClosed;
}

bool CFile_AC::IsSameFile(const CFile_AC* other) const
{
    if (!other)
        ThrowACMemFullError();
    // Only the path texts are compared, so "/a/b" and "/a/./b" count as different files.
    return other == this || other->fPath == fPath;
}

int32_t CFile_AC::IsReadOnlyVolume(bool& readOnly) const
{
    struct statvfs info{};
    if (statvfs(fPath.c_str(), &info) == -1)
        return LastErrorCode();
    readOnly = (info.f_flag & ST_RDONLY) != 0;
    return 0;
}

int32_t CFile_AC::ReadData(void* buffer, int32_t& count)
{
    // A negative count would become a huge size_t in the call below. A closed file needs no test
    // here: kClosed is negative, so the system refuses it with EBADF.
    if (count < 0)
        return MapErrnoToError(EINVAL);
    // A signal that arrives before any byte was transferred ends the call with EINTR, which is no
    // failure of the file, so the call is repeated.
    ssize_t n;
    do
        n = read(fDescriptor, buffer, static_cast<size_t>(count));
    while (n == -1 && errno == EINTR);
    if (n == -1)
        return LastErrorCode();
    // Zero bytes mean end of file only when some were asked for; a request for 0 bytes succeeds.
    if (n == 0 && count > 0)
        return ACErr::kEndOfData;
    count = static_cast<int32_t>(n);
    return 0;
}

int32_t CFile_AC::SetEOF(int64_t length)
{
    int64_t position = 0;
    try {
        // The position is taken first, so a closed or unseekable descriptor is reported before the
        // file is changed. Tell and Seek throw while this method answers codes, hence the
        // handlers.
        position = Tell();
    } catch (const CException_AC& e) {
        return KernelFailureCode(e);
    } catch (...) {
        return ACErr::kForeign;
    }
    int32_t result = 0;
    if (ftruncate(fDescriptor, static_cast<off_t>(length)) == -1)
        result = LastErrorCode();
    // ftruncate does not move the position. With position 100 and length 40 it is set to 40; left
    // at 100, the next write would leave a gap of zero bytes from 40 on.
    if (length < position) {
        try {
            Seek(length, SEEK_SET);
        } catch (const CException_AC& e) {
            result = KernelFailureCode(e);
        } catch (...) {
            result = ACErr::kForeign;
        }
    }
    return result;
}

void CFile_AC::SetName(const CStr255_AC& name)
{
    ReplaceName(fPath, name);
}

void CFile_AC::SetOpenFlags(int32_t flags)
{
    fOpenFlags = flags;
}

int32_t CFile_AC::WriteData(const void* buffer, int32_t& count)
{
    if (count < 0)
        return MapErrnoToError(EINVAL);
    ssize_t n;
    do
        n = write(fDescriptor, buffer, static_cast<size_t>(count));
    while (n == -1 && errno == EINTR);
    if (n == -1)
        return LastErrorCode();
    // The system may take fewer bytes than asked, so a caller has to look at count and send the
    // rest, as WriteBytes does.
    count = static_cast<int32_t>(n);
    return 0;
}

int64_t CFile_AC::Tell() const
{
    const off_t position = lseek(fDescriptor, 0, SEEK_CUR);
    if (position == -1)
        ThrowLastError();
    return static_cast<int64_t>(position);
}

void CFile_AC::Seek(int64_t offset, int origin)
{
    if (lseek(fDescriptor, static_cast<off_t>(offset), origin) == -1)
        ThrowLastError();
}

std::string CFile_AC::GetBaseName(const std::string& path)
{
    // basename may change its argument and may return a pointer into it, so it works on a private,
    // terminated copy, and the result becomes a std::string before that copy goes away.
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    const char* name = basename(copy.data());
    if (!name)
        ThrowLastError();
    return name;
}

std::string CFile_AC::GetDirName(const std::string& path)
{
    // dirname needs the same private copy as basename. A path without a slash gives ".", so
    // "a.txt" lies in "." and ReplaceName turns it into "./" plus the new name.
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    const char* dir = dirname(copy.data());
    if (!dir)
        ThrowLastError();
    return dir;
}

void CFile_AC::ReplaceName(std::string& path, const CStr255_AC& name)
{
    // Without a name the result would end in a slash and denote the folder instead of a file.
    if (name.IsEmpty())
        ThrowACError(MapErrnoToError(ENOENT));
    path = GetDirName(path) + "/" + std::string(name.View());
}

void CFile_AC::AppendPathComponent(std::string& path, const std::string& component)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += component;
}

void CFile_AC::AppendPathComponent(std::string& path, const CStr255_AC& component)
{
    AppendPathComponent(path, std::string(component.View()));
}

bool CFile_AC::MakeUniquePathName(std::string& path)
{
    const std::string directory = GetDirName(path);
    const std::string last = GetBaseName(path);
    // Only the first point separates: "a.tar.gz" gives the name "a" and the extension "tar.gz".
    const size_t point = last.find('.');
    std::string name = last.substr(0, point);
    const std::string extension = point == std::string::npos ? std::string() : last.substr(point + 1);

    // The path itself is the first candidate, so a free path comes back unchanged. Only a name is
    // chosen; no file is created.
    std::string candidate = path;
    unsigned long n = 0;
    for (;;) {
        struct stat status{};
        if (stat(candidate.c_str(), &status) == 0) {
            // Taken: try the next number.
        } else if (errno == ENOENT) {
            // Free, but only usable when the folder is there and we may
            // create files in it.
            struct stat folder{};
            if (stat(directory.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
                access(directory.c_str(), W_OK | X_OK) != 0)
                return false;
            path = candidate;
            return true;
        } else if (errno == ENAMETOOLONG) {
            // One character is dropped from the name and the numbering starts again, since the
            // step below raises n to 1: a rejected "abcd-1" is followed by "abc-1".
            n = 0;
            if (name.empty())
                return false;
            name.pop_back();
        } else {
            // Any other failure would repeat for every further name.
            return false;
        }
        ++n;
        candidate = directory + "/" + name + "-" + std::to_string(n);
        if (!extension.empty())
            candidate += "." + extension;
    }
}

CStr255_AC CFile_AC::GetVolumeNameForPath(const std::string& path)
{
    struct stat status{};
    if (stat(path.c_str(), &status) == -1)
        ThrowLastError();
    const MountEntry mount = FindMount(status.st_dev, ResolvedPath(path));
    // The sources are tried from the most to the least telling: the label, the last component of
    // the mount point, the mounted device or word, and finally "/". An unlabelled disk at
    // "/media/usb" gives "usb"; an unlabelled "/dev/sda1" mounted at "/" gives "sda1".
    std::string name = LabelOfDevice(mount.source);
    if (name.empty() && mount.mountPoint != "/")
        name = GetBaseName(mount.mountPoint);
    if (name.empty() && !mount.source.empty())
        name = mount.source[0] == '/' ? GetBaseName(mount.source) : mount.source;
    if (name.empty())
        name = "/";
    return CStr255_AC(std::string_view(name));
}

bool CFile_AC::IsPathOnEjectableVolume(const std::string& path)
{
    struct stat status{};
    // Major number 0 marks file systems without a block device of their own, such as tmpfs, for
    // which /sys/dev/block has no entry.
    if (stat(path.c_str(), &status) == -1 || major(status.st_dev) == 0)
        return false;
    const std::string device =
        "/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
    const std::string resolved = ResolvedPath(device);
    // A partition has no "removable" file; its disk does, one folder up. For "8:1" resolving to
    // ".../sda/sda1" the second candidate is the one that can be read.
    for (const std::string& candidate : {resolved + "/removable", resolved + "/../removable"}) {
        std::ifstream in(candidate);
        char flag = 0;
        if (in >> flag)
            return flag == '1';
    }
    return false;
}

CFile_AC& CFileStreamRep_AC::File() const
{
    if (!fFile)
        ThrowACMemFullError();
    return *fFile;
}

int32_t CFileStreamRep_AC::GetPosition()
{
    const int64_t position = File().Tell();
    // The stream interface counts in 32 bits, so a position beyond 2147483647 is refused instead
    // of being cut.
    if (position > INT32_MAX)
        ThrowACError(ACErr::kBadLength);
    return static_cast<int32_t>(position);
}

void CFileStreamRep_AC::SetPosition(int32_t position)
{
    File().Seek(position, SEEK_SET);
}

int32_t CFileStreamRep_AC::GetSize()
{
    // The size comes from the path and not from the descriptor, so it describes whatever file the
    // path names now.
    int32_t size = 0;
    if (const int32_t code = File().GetSize(size))
        ThrowACError(code);
    return size;
}

void CFileStreamRep_AC::SetSize(int32_t size)
{
    if (const int32_t code = File().SetEOF(size))
        ThrowACError(code);
}

void CFileStreamRep_AC::ReadBytes(void* buffer, int32_t length)
{
    // Fetching the file first makes a missing file throw even for a length of 0.
    CFile_AC& file = File();
    if (length < 0)
        ThrowACError(ACErr::kBadLength);
    auto* bytes = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    while (done < length) {
        // count goes in as what is still wanted and comes back as what arrived. For 10 bytes with
        // 4 delivered first, the next call asks for 6 at offset 4. The loop ends at end of file
        // because ReadData answers a code there instead of a count of 0.
        int32_t count = length - done;
        if (const int32_t code = file.ReadData(bytes + done, count))
            ThrowACError(code);
        done += count;
    }
}

void CFileStreamRep_AC::WriteBytes(const void* buffer, int32_t length)
{
    CFile_AC& file = File();
    if (length < 0)
        ThrowACError(ACErr::kBadLength);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    int32_t done = 0;
    // Continues after partial writes in the same way as ReadBytes. When a later write fails, the
    // bytes already written stay in the file.
    while (done < length) {
        int32_t count = length - done;
        if (const int32_t code = file.WriteData(bytes + done, count))
            ThrowACError(code);
        done += count;
    }
}

CFileStream_AC::CFileStream_AC(CFile_AC* file) : CRandomAccessStream_AC(new CFileStreamRep_AC(file)) {}

CFileStream_AC::~CFileStream_AC() = default;

CFileDescriptorGuard::~CFileDescriptorGuard()
{
    // A negative number covers both a failed open and a guard that was moved from, which holds -1.
    if (fFd >= 0)
        ::close(fFd);
}

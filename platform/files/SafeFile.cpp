#include "files/SafeFile.h"

#include <fcntl.h>
#include <libgen.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace files {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

std::mutex gHookMutex;
WriteStepHook gHook;
std::atomic<bool> gHookSet{false};

std::string FolderOf(const std::string& path)
{
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    return ::dirname(copy.data());
}

// While a test hook is set: what a power loss would still take back. Only
// kept then, and only read when the hook answers kPowerLoss.
namespace powerloss {

// A name change the disk has not been told to keep yet. A rename that
// replaced a file keeps that file's bytes and mode, to bring it back.
struct NameChange {
    enum class Kind { kRename, kLink, kUnlink };
    NameChange(Kind made, std::string source, std::string target)
        : kind(made), from(std::move(source)), to(std::move(target))
    {
    }
    Kind kind;
    std::string from;
    std::string to;
    bool replaced = false;
    std::string replacedBytes;
    mode_t replacedMode = 0;
};

std::mutex gMutex;
int gDescriptor = -1;   // the file being written
off_t gFlushedSize = 0; // its size at its last flush
std::vector<NameChange> gChanges;

bool Keeping()
{
    return gHookSet.load(std::memory_order_acquire);
}

void Clear()
{
    const std::lock_guard lock(gMutex);
    gDescriptor = -1;
    gFlushedSize = 0;
    gChanges.clear();
}

void Opened(int descriptor)
{
    if (!Keeping())
        return;
    const std::lock_guard lock(gMutex);
    gDescriptor = descriptor;
    gFlushedSize = 0;
}

void Flushed(int descriptor)
{
    if (!Keeping())
        return;
    struct stat info{};
    const std::lock_guard lock(gMutex);
    if (descriptor == gDescriptor && ::fstat(descriptor, &info) == 0)
        gFlushedSize = info.st_size;
}

void Closed(int descriptor)
{
    if (!Keeping())
        return;
    const std::lock_guard lock(gMutex);
    if (descriptor == gDescriptor)
        gDescriptor = -1;
}

// The file a rename to `to` is about to replace, read before it goes.
NameChange BeforeRename(const std::string& from, const std::string& to)
{
    NameChange change(NameChange::Kind::kRename, from, to);
    if (!Keeping())
        return change;
    const int descriptor = ::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor == -1)
        return change;
    struct stat info{};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        change.replaced = true;
        change.replacedMode = info.st_mode & 07777;
        char buffer[16384];
        for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
            change.replacedBytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(descriptor);
    return change;
}

void Changed(NameChange change)
{
    if (!Keeping())
        return;
    const std::lock_guard lock(gMutex);
    gChanges.push_back(std::move(change));
}

void FolderFlushed(const std::string& folder)
{
    if (!Keeping())
        return;
    const std::lock_guard lock(gMutex);
    std::erase_if(gChanges, [&](const NameChange& change) { return FolderOf(change.to) == folder; });
}

void PutBack(const NameChange& change)
{
    switch (change.kind) {
    case NameChange::Kind::kUnlink:
        // The name went while the inode was still linked under `to`.
        (void)::link(change.to.c_str(), change.from.c_str());
        break;
    case NameChange::Kind::kLink:
        (void)::unlink(change.to.c_str());
        break;
    case NameChange::Kind::kRename:
        (void)::rename(change.to.c_str(), change.from.c_str());
        if (change.replaced) {
            const int descriptor =
                ::open(change.to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, change.replacedMode);
            if (descriptor != -1) {
                (void)!::write(descriptor, change.replacedBytes.data(), change.replacedBytes.size());
                ::fchmod(descriptor, change.replacedMode);
                ::close(descriptor);
            }
        }
        break;
    }
}

[[noreturn]] void LosePower()
{
    {
        const std::lock_guard lock(gMutex);
        if (gDescriptor != -1)
            (void)::ftruncate(gDescriptor, gFlushedSize);
        for (auto change = gChanges.rbegin(); change != gChanges.rend(); ++change)
            PutBack(*change);
    }
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

} // namespace powerloss

// 0 when the step may run; the errno value the test hook answered otherwise.
int BeforeStep(WriteStep step, const std::string& path)
{
    if (!gHookSet.load(std::memory_order_acquire))
        return 0;
    WriteStepHook hook;
    {
        const std::lock_guard lock(gHookMutex);
        hook = gHook;
    }
    const int answer = hook ? hook(step, path) : 0;
    if (answer == kPowerLoss)
        powerloss::LosePower();
    return answer;
}

// An open, locked scratch file; closing it releases the lock. Unless it was
// handed over, it is removed while still locked, so that no other writer can
// have reused it in between.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile()
    {
        if (!fName.empty())
            Remove();
        Close();
    }

    // Opens the scratch file of `path` ("<path>.new"), locked for this
    // writer and emptied. A writer that found it locked waits, then checks
    // that the name still belongs to the file it locked, because the
    // previous holder renames or removes it.
    int Open(const std::string& path)
    {
        const std::string name = path + ".new";
        constexpr int kAttempts = 64;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            Close();
            do
                fDescriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
            while (fDescriptor == -1 && errno == EINTR);
            if (fDescriptor == -1)
                return errno;
            int locked;
            do
                locked = ::flock(fDescriptor, LOCK_EX);
            while (locked == -1 && errno == EINTR);
            if (locked == -1)
                return errno;
            struct stat opened{};
            struct stat named{};
            if (::fstat(fDescriptor, &opened) == -1)
                return errno;
            if (::lstat(name.c_str(), &named) == -1 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
                continue;
            if (!S_ISREG(opened.st_mode))
                return EEXIST;
            // A reused file keeps the mode it was made with.
            if (::fchmod(fDescriptor, kFileMode) == -1 || ::ftruncate(fDescriptor, 0) == -1)
                return errno;
            fName = name;
            powerloss::Opened(fDescriptor);
            return 0;
        }
        return EBUSY;
    }

    // Writes all bytes, one step per piece.
    int Write(const std::string& path, const unsigned char* data, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            if (const int failure = BeforeStep(WriteStep::kWrite, path))
                return failure;
            const size_t piece = size - done < kWritePiece ? size - done : kWritePiece;
            ssize_t written;
            do
                written = ::write(fDescriptor, data + done, piece);
            while (written == -1 && errno == EINTR);
            if (written == -1)
                return errno;
            if (written == 0)
                return EIO;
            done += static_cast<size_t>(written);
        }
        return 0;
    }

    int Sync(const std::string& path)
    {
        if (const int failure = BeforeStep(WriteStep::kSync, path))
            return failure;
        if (::fsync(fDescriptor) == -1)
            return errno;
        powerloss::Flushed(fDescriptor);
        return 0;
    }

    const std::string& Name() const { return fName; }
    // The file is in place under its final name: keep it.
    void Release() { fName.clear(); }
    void Remove()
    {
        ::unlink(fName.c_str());
        fName.clear();
    }

    void Close()
    {
        // The data are on disk (fsync) before anything is put in place, so a
        // failure to close changes nothing.
        if (fDescriptor != -1) {
            powerloss::Closed(fDescriptor);
            ::close(fDescriptor);
        }
        fDescriptor = -1;
    }

private:
    int fDescriptor = -1;
    std::string fName;
};

void SyncFolderOf(const std::string& path)
{
    // The new name is only durable once the folder is on disk. File systems
    // that cannot sync a folder still keep old or new contents whole, so a
    // failure here is not reported.
    if (BeforeStep(WriteStep::kSyncFolder, path) != 0)
        return;
    const std::string folder = FolderOf(path);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor == -1)
        return;
    if (::fsync(descriptor) == 0)
        powerloss::FolderFlushed(folder);
    ::close(descriptor);
}

enum class Placement { kReplace, kCreateOnly };

// Fills and flushes the scratch file of `path`, puts it in place and
// flushes the folder.
int WriteBesideAndPlace(const std::string& path, const unsigned char* data, size_t size, Placement placement)
{
    if (size > 0 && data == nullptr)
        return EINVAL;
    ScratchFile scratch;
    if (const int failure = scratch.Open(path))
        return failure;
    if (const int failure = scratch.Write(path, data, size))
        return failure;
    if (const int failure = scratch.Sync(path))
        return failure;
    if (const int failure = BeforeStep(WriteStep::kRename, path))
        return failure;
    if (placement == Placement::kReplace) {
        powerloss::NameChange change = powerloss::BeforeRename(scratch.Name(), path);
        if (::rename(scratch.Name().c_str(), path.c_str()) == -1)
            return errno;
        powerloss::Changed(std::move(change));
        scratch.Release();
    } else {
        // link, unlike rename, never replaces a file that is already there.
        if (::link(scratch.Name().c_str(), path.c_str()) == -1)
            return errno;
        powerloss::Changed(powerloss::NameChange(powerloss::NameChange::Kind::kLink, scratch.Name(), path));
        // The file stays under `path`; its scratch name goes while still locked.
        powerloss::Changed(powerloss::NameChange(powerloss::NameChange::Kind::kUnlink, scratch.Name(), path));
        scratch.Remove();
    }
    scratch.Close();
    SyncFolderOf(path);
    return 0;
}

std::string FolderUnder(const char* variable, const char* fallback)
{
    if (const char* value = std::getenv(variable); value && *value)
        return std::string(value) + "/zentavo";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/" + fallback + "/zentavo";
}

} // namespace

int ReplaceFile(const std::string& path, const unsigned char* data, size_t size)
{
    return WriteBesideAndPlace(path, data, size, Placement::kReplace);
}

namespace {

// Renames without replacing: the kernel's no-replace rename, or a link and
// an unlink where the file system lacks it; both fail with EEXIST when the
// target is taken.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    return unlink(from.c_str()) == 0 ? 0 : errno;
}

} // namespace

int SetFileAside(const std::string& path, const std::string& suffix, std::string& aside)
{
    constexpr int kMaxTries = 1000;
    for (int n = 0; n < kMaxTries; ++n) {
        std::string candidate = path + suffix;
        if (n > 0)
            candidate += "." + std::to_string(n);
        const int result = RenameNoReplace(path, candidate);
        if (result == 0) {
            aside = std::move(candidate);
            return 0;
        }
        if (result != EEXIST)
            return result;
    }
    return EEXIST;
}

int CreateFileOnce(const std::string& path, const unsigned char* data, size_t size)
{
    return WriteBesideAndPlace(path, data, size, Placement::kCreateOnly);
}

int MakeFolders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

std::string ConfigurationFolder()
{
    return FolderUnder("XDG_CONFIG_HOME", ".config");
}

std::string DataFolder()
{
    return FolderUnder("XDG_DATA_HOME", ".local/share");
}

int WriteNewFile(const std::string& path, const unsigned char* data, size_t size)
{
    if (size > 0 && data == nullptr)
        return EINVAL;
    int descriptor;
    do
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    while (descriptor == -1 && errno == EINTR);
    if (descriptor == -1)
        return errno;
    powerloss::Opened(descriptor);
    auto fail = [&](int failure) {
        powerloss::Closed(descriptor);
        ::close(descriptor);
        ::unlink(path.c_str());
        return failure;
    };
    size_t done = 0;
    while (done < size) {
        if (const int failure = BeforeStep(WriteStep::kWrite, path))
            return fail(failure);
        const size_t piece = size - done < kWritePiece ? size - done : kWritePiece;
        ssize_t written;
        do
            written = ::write(descriptor, data + done, piece);
        while (written == -1 && errno == EINTR);
        if (written <= 0)
            return fail(written == 0 ? EIO : errno);
        done += static_cast<size_t>(written);
    }
    if (const int failure = BeforeStep(WriteStep::kSync, path))
        return fail(failure);
    if (::fsync(descriptor) == -1)
        return fail(errno);
    powerloss::Flushed(descriptor);
    powerloss::Closed(descriptor);
    if (::close(descriptor) == -1) {
        ::unlink(path.c_str());
        return errno;
    }
    return 0;
}

int RenameOver(const std::string& from, const std::string& to)
{
    if (const int failure = BeforeStep(WriteStep::kRename, to))
        return failure;
    powerloss::NameChange change = powerloss::BeforeRename(from, to);
    if (::rename(from.c_str(), to.c_str()) == -1)
        return errno;
    powerloss::Changed(std::move(change));
    SyncFolderOf(to);
    return 0;
}

namespace {
std::mutex gSpaceHookMutex;
VolumeSpaceHook gSpaceHook;
} // namespace

int GetVolumeSpace(const std::string& path, VolumeSpace& space)
{
    {
        const std::lock_guard lock(gSpaceHookMutex);
        if (gSpaceHook)
            return gSpaceHook(path, space);
    }
    struct statvfs volume{};
    if (::statvfs(path.c_str(), &volume) == -1)
        return errno;
    space.blockSize = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
    space.freeBlocks = volume.f_bavail;
    space.readOnly = (volume.f_flag & ST_RDONLY) != 0;
    return 0;
}

void SetVolumeSpaceHook(VolumeSpaceHook hook)
{
    const std::lock_guard lock(gSpaceHookMutex);
    gSpaceHook = std::move(hook);
}

void SetWriteStepHook(WriteStepHook hook)
{
    const std::lock_guard lock(gHookMutex);
    gHook = std::move(hook);
    gHookSet.store(static_cast<bool>(gHook), std::memory_order_release);
    powerloss::Clear();
}

} // namespace files

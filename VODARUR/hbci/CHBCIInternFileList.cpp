#include "CHBCIInternFileList.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "HBCICryptEntries.h"
#include "HBCICryptSettings.h"
#include "UHBCICryptCommon.h"

namespace {

constexpr int32_t kCopyChunk = 1024;
// The payload is a binary element without an upper limit of its own.
constexpr int32_t kMaxPayloadLength = 2147483647;
// Code of ENOENT: a store that was never written.
int32_t FileNotFoundCode()
{
    return MapErrnoToError(ENOENT);
}

bool IsEncryptedRecordKind(int32_t recordKind)
{
    return recordKind >= kHBCIInternFileRecordKind && recordKind <= kHBCIInternFileLastRecordKind;
}

bool HasReadErrorBelow(const CHBCIMVEElement& group)
{
    if (group.HasReadError())
        return true;
    for (int32_t index = 1; index <= group.GetElementCount(); ++index)
        if (group.GetElementAt(index)->HasReadError())
            return true;
    return false;
}

// Removes the file at a path unless it was handed over.
class NewFileGuard {
public:
    explicit NewFileGuard(std::string path) : fPath(std::move(path)) {}
    NewFileGuard(const NewFileGuard&) = delete;
    NewFileGuard& operator=(const NewFileGuard&) = delete;
    ~NewFileGuard()
    {
        if (!fPath.empty())
            ::unlink(fPath.c_str());
    }
    void Release() { fPath.clear(); }

private:
    std::string fPath;
};

// Opens the one scratch file of `path` ("<path>.new"), locked for this
// writer and emptied, and answers its name. The file is reused when a writer
// that crashed left it behind, so crashes leave at most one stray file. A
// writer that found the file locked waits, then checks that the name still
// belongs to the file it locked, because the previous holder renames it away.
std::string OpenScratchFileBeside(const std::string& path, CFile_AC& file)
{
    const std::string scratch = path + ".new";
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        file.Close();
        file.SetPath(scratch);
        if (const int32_t code = file.DoOpen(O_WRONLY | O_CREAT | O_NOFOLLOW))
            ThrowACError(code);
        const int descriptor = file.GetDescriptor();
        int locked;
        do
            locked = ::flock(descriptor, LOCK_EX);
        while (locked == -1 && errno == EINTR);
        if (locked == -1)
            ThrowACError(MapErrnoToError(errno));
        struct stat opened{};
        struct stat named{};
        if (::fstat(descriptor, &opened) == -1)
            ThrowACError(MapErrnoToError(errno));
        if (::lstat(scratch.c_str(), &named) == -1 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            continue;
        if (!S_ISREG(opened.st_mode))
            ThrowACError(MapErrnoToError(EEXIST));
        if (::fchmod(descriptor, CFile_AC::kCreateMode) == -1 || ::ftruncate(descriptor, 0) == -1)
            ThrowACError(MapErrnoToError(errno));
        return scratch;
    }
    ThrowACError(MapErrnoToError(EBUSY));
}

void SyncFolderOf(const std::string& path)
{
    // The rename is only durable once the folder is on disk. File systems
    // that cannot sync a folder still keep old or new contents whole, so a
    // failure here is not reported.
    const std::string folder = CFile_AC::GetDirName(path);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor == -1)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

CHBCIInternFileListItem::CHBCIInternFileListItem(int32_t recordKind, int32_t version, HBCISecByteBlock* payload)
    : CHBCIMVEElement(nullptr, HBCISyntax::kTypeGroupAsElement, 1, 3),
      fRecordKind(this, HBCISyntax::kElementEnd, 0, 0, 9, recordKind),
      fVersion(this, HBCISyntax::kElementEnd, 0, 0, 9, version),
      fPayload(this, HBCISyntax::kElementEnd, 0, 0, kMaxPayloadLength)
{
    fPayload.SetBlock(payload);
    AddElement(&fRecordKind);
    AddElement(&fVersion);
    AddElement(&fPayload);
}

CHBCIInternFileListItem::CHBCIInternFileListItem(const CHBCIInternFileListItem& other)
    : CHBCIMVEElement(other), fRecordKind(other.fRecordKind), fVersion(other.fVersion), fPayload(other.fPayload)
{
    AddElement(&fRecordKind);
    AddElement(&fVersion);
    AddElement(&fPayload);
}

CHBCIInternFileListItem::~CHBCIInternFileListItem() = default;

int32_t HBCIInternFileRecordKindForLength(int32_t plainLength)
{
    return kHBCIInternFileRecordKind + 1 + plainLength % 99;
}

HBCISecByteBlock DeriveHBCIInternFileKey(int32_t recordKind)
{
    const HBCISecByteBlock material = HBCICryptGetKeyMaterial();
    HBCISecByteBlock key(16u);
    const int32_t code = HBCICryptDeriveKey(material.data(), static_cast<int32_t>(material.size()),
                                            static_cast<uint32_t>(recordKind % 100), key.data());
    if (code != 0)
        ThrowACError(code);
    return key;
}

void EncryptHBCIInternFileRecord(int32_t recordKind, CRandomAccessStream_AC& input, CRandomAccessStream_AC& output)
{
    input.SetPosition(0);
    if (!IsEncryptedRecordKind(recordKind))
        return;
    const HBCISecByteBlock key = DeriveHBCIInternFileKey(recordKind);
    CCBC_DES_EncryptStream cipher(output, key);
    CopyStreamRange(input, cipher, 0, input.GetSize(), kCopyChunk, nullptr, nullptr);
    cipher.Finish();
}

void DecryptHBCIInternFileRecord(int32_t recordKind, CRandomAccessStream_AC& input, CRandomAccessStream_AC& output)
{
    input.SetPosition(0);
    if (!IsEncryptedRecordKind(recordKind))
        return;
    const HBCISecByteBlock key = DeriveHBCIInternFileKey(recordKind);
    CCBC_DES_DecryptStream cipher(output, key);
    CopyStreamRange(input, cipher, 0, input.GetSize(), kCopyChunk, nullptr, nullptr);
    // Finishing checks the padding; the destructor would only log a failure.
    cipher.Finish();
}

void CheckHBCIInternFileItemIntact(CHBCIInternFileListItem& item)
{
    if (HasReadErrorBelow(item) || !item.IsValid(false))
        ThrowACError(kHBCIInternFileDamaged);
}

void ExpectHBCIInternFileEnd(CRandomAccessStream_AC& stream)
{
    const unsigned char end = CHBCIElement::ReadHBCIChar(stream);
    if (end != HBCISyntax::kSegmentEnd || stream.GetPosition() != stream.GetSize())
        ThrowACError(kHBCIInternFileDamaged);
}

HBCISecByteBlock* ReadHBCIInternFileIfPresent(const CFile_AC& source)
{
    CFile_AC file(source);
    file.SetOpenFlags(O_RDONLY);
    int32_t size = 0;
    if (const int32_t code = file.GetSize(size)) {
        if (code == FileNotFoundCode())
            return nullptr;
        ThrowACError(code);
    }
    if (size == 0)
        return nullptr;
    if (const int32_t code = file.Open()) {
        if (code == FileNotFoundCode())
            return nullptr;
        ThrowACError(code);
    }
    // Read to the end of what is open rather than to the size asked before,
    // in case a writer replaced the file in between.
    auto contents = std::make_unique<HBCISecByteBlock>();
    {
        TempHBCISecByteBlockStream buffer(size, 65536);
        unsigned char chunk[65536];
        for (;;) {
            int32_t count = static_cast<int32_t>(sizeof chunk);
            const int32_t code = file.ReadData(chunk, count);
            if (code == ACErr::kEndOfData)
                break;
            if (code != 0) {
                file.Close();
                ThrowACError(code);
            }
            buffer.Write(chunk, count);
        }
        std::unique_ptr<HBCISecByteBlock> block(buffer.DetachSecByteBlock());
        contents.swap(block);
    }
    file.Close();
    if (contents->empty())
        return nullptr;
    return contents.release();
}

void ReplaceFileContentsAtomically(const std::string& path, const unsigned char* data, int32_t size)
{
    if (size < 0 || (size > 0 && data == nullptr))
        ThrowACError(ACErr::kBadLength);
    // The scratch file stays open, and so locked, until it has been renamed:
    // no other writer may reuse it in between. On failure the guard removes
    // it while the lock is still held.
    CFile_AC file;
    NewFileGuard guard(OpenScratchFileBeside(path, file));
    int32_t written = 0;
    while (written < size) {
        int32_t count = size - written;
        if (const int32_t code = file.WriteData(data + written, count))
            ThrowACError(code);
        if (count <= 0)
            ThrowACError(MapErrnoToError(EIO));
        written += count;
    }
    if (::fsync(file.GetDescriptor()) == -1)
        ThrowACError(MapErrnoToError(errno));
    if (::rename(file.GetPath().c_str(), path.c_str()) == -1)
        ThrowACError(MapErrnoToError(errno));
    guard.Release();
    // The data are on disk (fsync above), so a failure to close changes nothing.
    file.Close();
    SyncFolderOf(path);
}

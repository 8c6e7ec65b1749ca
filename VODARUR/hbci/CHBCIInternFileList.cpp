/*
 * Does the type-independent work behind the record list template: key choice, encryption of single
 * payloads, integrity checks and file access. On saving, a payload's length picks its kind, the
 * kind picks the key, and the finished list replaces the file in one step. On loading, the file is
 * read whole into memory, the end mark and the records are checked, and only then are payloads
 * decrypted with the key their stored kind names. The functions share no state; error codes from
 * file and key calls are thrown, except that a missing file gives null.
 */
#include "CHBCIInternFileList.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "HBCICryptEntries.h"
#include "HBCICryptSettings.h"
#include "UHBCICryptCommon.h"
#include "files/SafeFile.h"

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

// Looks at the group's own flag and its direct elements, one level deep, which is enough for the
// flat three-element record.
bool HasReadErrorBelow(const CHBCIMVEElement& group)
{
    if (group.HasReadError())
        return true;
    for (int32_t index = 1; index <= group.GetElementCount(); ++index)
        if (group.GetElementAt(index)->HasReadError())
            return true;
    return false;
}

} // namespace

CHBCIInternFileListItem::CHBCIInternFileListItem(int32_t recordKind, int32_t version, HBCISecByteBlock* payload)
    : CHBCIMVEElement(nullptr, HBCISyntax::kTypeGroupAsElement, 1, 3),
      fRecordKind(this, HBCISyntax::kElementEnd, 0, 0, 9, recordKind),
      fVersion(this, HBCISyntax::kElementEnd, 0, 0, 9, version),
      fPayload(this, HBCISyntax::kElementEnd, 0, 0, kMaxPayloadLength)
{
    fPayload.SetBlock(payload);
    // The order of registration is the wire order: kind, version, payload.
    AddElement(&fRecordKind);
    AddElement(&fVersion);
    AddElement(&fPayload);
}

CHBCIInternFileListItem::CHBCIInternFileListItem(const CHBCIInternFileListItem& other)
    : CHBCIMVEElement(other), fRecordKind(other.fRecordKind), fVersion(other.fVersion), fPayload(other.fPayload)
{
    // The copy must register its own members, not those of the source, which may be destroyed
    // first.
    AddElement(&fRecordKind);
    AddElement(&fVersion);
    AddElement(&fPayload);
}

CHBCIInternFileListItem::~CHBCIInternFileListItem() = default;

int32_t HBCIInternFileRecordKindForLength(int32_t plainLength)
{
    // A length of 250 gives 250 mod 99 = 52 and so kind 10053; lengths 0 and 99 both give 10001,
    // 98 gives 10099.
    return kHBCIInternFileRecordKind + 1 + plainLength % 99;
}

HBCISecByteBlock DeriveHBCIInternFileKey(int32_t recordKind, HBCICryptKeyUse use)
{
    const HBCISecByteBlock material = HBCICryptGetKeyMaterial(use);
    HBCISecByteBlock key(16u);
    // Kind 10053 derives with index 53.
    const int32_t code = HBCICryptDeriveKey(material.data(), static_cast<int32_t>(material.size()),
                                            static_cast<uint32_t>(recordKind % 100), key.data());
    if (code != 0)
        ThrowACError(code);
    return key;
}

void EncryptHBCIInternFileRecord(int32_t recordKind, CRandomAccessStream_AC& input, CRandomAccessStream_AC& output)
{
    input.SetPosition(0);
    // Kind 10000 passes this check too and would use index 0; CryptElement replaces it by a
    // length-based kind beforehand.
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
    const HBCISecByteBlock key = DeriveHBCIInternFileKey(recordKind, HBCICryptKeyUse::kStoredData);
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
    // Reading consumes the mark, so a position short of the size means that bytes follow it.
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
        // The file can vanish between the size query and the open; that still counts as an empty
        // store.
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
            // ReadData changes the count to the bytes delivered, so it is set afresh on each pass.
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
    // Null data with size 0 is allowed: saving a store without elements leaves an empty file.
    if (size < 0 || (size > 0 && data == nullptr))
        ThrowACError(ACErr::kBadLength);
    if (const int failure = files::ReplaceFile(path, data, static_cast<size_t>(size)))
        ThrowACError(MapErrnoToError(failure));
}

// The kernel's encrypted record files: bank and user parameter data, key
// aliases, the country table, the certificate white list and the stored
// communication addresses each live in one file that is a list of records
// in HBCI syntax.
//
// File layout (what CHBCIInternFileList<T>::Write produces):
//   for each record:  kind '+' version '+' '@' n '@' <n encrypted bytes> '+' '+'
//   after the last:   '\''  (which drops the trailing '+' of the last record
//                     unless the payload itself ends in one of ' + :)
// An empty list is an empty file. The kind of a stored record is 10001 to
// 10099: the key index (kind - 10000) picks the two-key triple-DES key that
// is derived from the installation's key material; it comes from the plain
// payload's length (10001 + length mod 99). Payloads are plain in memory
// and encrypted only on disk.
//
// Saving never rewrites a store in place: the new contents go to a scratch
// file beside it (mode 0600), which is flushed to disk and renamed over the
// old one, so that a crash, a full disk or a record that cannot be written
// leaves the old store whole. Any record that cannot be written fails the
// whole save. Loading is all or nothing as far as the file is concerned: a
// truncated file (301), a damaged record (-32003) or a payload that does not
// decrypt (-32527) fails before the owner receives any record.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>

#include "CException_AC.h"
#include "CFile_AC.h"
#include "CHBCIBaseElements.h"
#include "CHBCIElementList.h"
#include "CHBCIMVEElement.h"
#include "CStream_AC.h"
#include "HBCICryptSettings.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"

// Record kinds: 10000 asks for a key chosen by the payload's length; 10001
// to 10099 name the key that encrypted a stored payload.
inline constexpr int32_t kHBCIInternFileRecordKind = 10000;
inline constexpr int32_t kHBCIInternFileLastRecordKind = 10099;
// The code a load fails with when a record of the file is malformed.
inline constexpr int32_t kHBCIInternFileDamaged = ACErr::kAssertion;

// One record: kind, version and payload, each a '+' data element; the
// record as a whole is one group of type '(' and so ends in '+'.
class CHBCIInternFileListItem : public CHBCIMVEElement {
public:
    // Takes ownership of `payload` (null for none).
    CHBCIInternFileListItem(int32_t recordKind, int32_t version, HBCISecByteBlock* payload);
    CHBCIInternFileListItem(const CHBCIInternFileListItem& other);
    ~CHBCIInternFileListItem() override;

    int32_t GetRecordKind() const { return fRecordKind.GetValue(); }
    void SetRecordKind(int32_t recordKind) { fRecordKind.SetValue(recordKind); }
    int32_t GetVersion() const { return fVersion.GetValue(); }
    void SetVersion(int32_t version) { fVersion.SetValue(version); }
    // The payload bytes; null when there are none.
    const HBCISecByteBlock* GetPayload() const { return fPayload.GetBlock(); }
    int32_t GetPayloadLength() const { return fPayload.GetLength(); }
    // Takes ownership; the previous payload is wiped and freed. Null clears.
    void SetPayload(HBCISecByteBlock* payload) { fPayload.SetBlock(payload); }
    CHBCIBinaryElement& GetPayloadElement() { return fPayload; }

private:
    CHBCINumber fRecordKind;
    CHBCINumber fVersion;
    CHBCIBinaryElement fPayload;
};

// The kind a payload of `plainLength` bytes is stored under: 10001 + length
// mod 99, so that the key index runs from 1 to 99.
int32_t HBCIInternFileRecordKindForLength(int32_t plainLength);

// The 16-byte key of a record kind: derived from the installation's key
// material with the index kind mod 100. Failures of the key material or the
// derivation are thrown with their codes (-32516 before the kernel is
// initialised). Keys for reading a stored record never make new key
// material: the record proves that other material existed.
HBCISecByteBlock DeriveHBCIInternFileKey(int32_t recordKind, HBCICryptKeyUse use = HBCICryptKeyUse::kMayCreate);

// Encrypts (decrypts) the whole input, from position 0, into the output at
// its position with the key of `recordKind`. Kinds outside 10000..10099
// write nothing. A ciphertext that does not decrypt throws -32527 and may
// have left partial output behind, which the caller discards.
void EncryptHBCIInternFileRecord(int32_t recordKind, CRandomAccessStream_AC& input, CRandomAccessStream_AC& output);
void DecryptHBCIInternFileRecord(int32_t recordKind, CRandomAccessStream_AC& input, CRandomAccessStream_AC& output);

// Throws kHBCIInternFileDamaged when the record read from a file has a
// syntax error or misses a member.
void CheckHBCIInternFileItemIntact(CHBCIInternFileListItem& item);

// After the records: the stream must hold exactly one '\'' and end there;
// anything else throws kHBCIInternFileDamaged (301 when the '\'' is missing
// because the data end).
void ExpectHBCIInternFileEnd(CRandomAccessStream_AC& stream);

// The whole file at `file`'s path in a new block owned by the caller; null
// when the file does not exist or is empty. Other failures are thrown with
// the mapped errno code.
HBCISecByteBlock* ReadHBCIInternFileIfPresent(const CFile_AC& file);

// Makes `path` hold exactly `size` bytes of `data` through the program's one
// write path (files::ReplaceFile): the scratch file "<path>.new" beside it
// (mode 0600, locked against other writers, reused when a crashed writer
// left it), flushed to disk, renamed over `path`, then the folder flushed.
// On any failure the scratch file is removed, `path` is untouched and the
// mapped errno code is thrown (-32001 for a negative size or missing data).
void ReplaceFileContentsAtomically(const std::string& path, const unsigned char* data, int32_t size);

// What a store class must offer to be kept in an internal list file: its
// file, its element count, and the conversion of an element (1-based) into
// an item and of a decrypted item back into elements. WriteItem answers an
// index outside 1..count with ThrowACMemFullError; ReadItem ignores items
// of a version it does not know.
template <class T>
concept HBCIInternFileOwner = requires(T& owner, CHBCIInternFileListItem& item, int32_t index) {
    { owner.GetFile() } -> std::convertible_to<const CFile_AC&>;
    { owner.GetCount() } -> std::convertible_to<int32_t>;
    owner.WriteItem(item, index);
    owner.ReadItem(item);
};

// Writes a whole store T to its file and reads it back. Meant to live for
// one read or one write:
//   CHBCIInternFileList<Store> list(&store, new CHBCIInternFileListItem(0, 0, nullptr),
//                                   kHBCIInternFileRecordKind);
//   list.WriteItemList();
template <class T>
    requires HBCIInternFileOwner<T>
class CHBCIInternFileList : public CHBCIElementList<CHBCIInternFileListItem> {
public:
    // The list takes ownership of `prototype`; `owner` is borrowed.
    CHBCIInternFileList(T* owner, CHBCIInternFileListItem* prototype, int32_t recordKind)
        : CHBCIElementList<CHBCIInternFileListItem>(nullptr, 0, kHBCIUnboundedCount, prototype, 0),
          fOwner(owner),
          fRecordKind(recordKind)
    {
    }
    CHBCIInternFileList(const CHBCIInternFileList&) = delete;
    CHBCIInternFileList& operator=(const CHBCIInternFileList&) = delete;
    ~CHBCIInternFileList() override = default;

    // One record per element of the owner, in its order, then '\''. Every
    // record is checked before it is written; the first element that cannot
    // be filled, encrypted or written ends the write with its failure, and
    // the stream is cut back to the end of the last whole record.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override
    {
        CHBCIInternFileListItem item(fRecordKind, 0, nullptr);
        item.SetParent(const_cast<CHBCIInternFileList*>(this));
        const int32_t count = fOwner->GetCount();
        for (int32_t index = 1; index <= count; ++index) {
            const int32_t start = stream.GetPosition();
            const int32_t lastDataBefore = lastDataPosition;
            try {
                // Every record chooses its own key, so the kind starts afresh.
                item.SetRecordKind(fRecordKind);
                item.SetVersion(0);
                item.SetPayload(nullptr);
                fOwner->WriteItem(item, index);
                CryptElement(item);
                item.AssertValid(false);
                item.Write(stream, lastDataPosition);
            } catch (...) {
                lastDataPosition = lastDataBefore;
                try {
                    stream.SetPosition(start);
                    stream.SetSize(start);
                } catch (...) {
                    // The caller discards this stream; the first failure is the one to report.
                }
                throw;
            }
        }
        WriteSeparator(HBCISyntax::kSegmentEnd, stream, lastDataPosition);
    }

    virtual void Crypt(int32_t recordKind, CRandomAccessStream_AC& input, CRandomAccessStream_AC& output) const
    {
        EncryptHBCIInternFileRecord(recordKind, input, output);
    }

    virtual void Uncrypt(int32_t recordKind, CRandomAccessStream_AC& output, CRandomAccessStream_AC& input)
    {
        DecryptHBCIInternFileRecord(recordKind, input, output);
    }

    // Replaces the plain payload by its ciphertext; kind 10000 first becomes
    // the kind of the payload's length. Without a payload nothing happens.
    virtual void CryptElement(CHBCIInternFileListItem& item) const
    {
        const HBCISecByteBlock* plain = item.GetPayload();
        if (plain == nullptr || plain->empty())
            return;
        HBCIReadStream input(*plain);
        TempHBCISecByteBlockStream output(item.GetPayloadLength() + 128, 4096);
        if (item.GetRecordKind() == kHBCIInternFileRecordKind)
            item.SetRecordKind(HBCIInternFileRecordKindForLength(item.GetPayloadLength()));
        Crypt(item.GetRecordKind(), input, output);
        item.SetPayload(output.DetachSecByteBlock());
    }

    // Replaces the stored payload by its plain form.
    virtual void UncryptElement(CHBCIInternFileListItem& item)
    {
        const HBCISecByteBlock* cipher = item.GetPayload();
        if (cipher == nullptr || cipher->empty())
            return;
        HBCIReadStream input(*cipher);
        TempHBCISecByteBlockStream output(item.GetPayloadLength(), 4096);
        Uncrypt(item.GetRecordKind(), output, input);
        item.SetPayload(output.DetachSecByteBlock());
    }

    // Reads the owner's file. A missing or empty file is an empty store;
    // other file failures are thrown with their codes.
    virtual void ReadItemList()
    {
        const std::unique_ptr<HBCISecByteBlock> contents(ReadHBCIInternFileIfPresent(fOwner->GetFile()));
        if (!contents)
            return;
        HBCIReadStream stream(*contents);
        ReadItemList(stream);
    }

    // Reads the records from the stream's position to its end and hands
    // them to the owner, last record first. Nothing reaches the owner when
    // the data are truncated (301), a record is malformed (-32003) or a
    // payload does not decrypt (-32527) or its key cannot be made. A failure
    // of the owner's ReadItem passes on; the records not yet handed over are
    // freed with the list.
    virtual void ReadItemList(CRandomAccessStream_AC& stream)
    {
        TemplateAutoList_AC<CHBCIInternFileListItem>& items = ReadIntactRecords(stream);
        for (int32_t index = 1; index <= items.GetCount(); ++index)
            UncryptElement(*items.At(index));
        while (items.GetCount() > 0) {
            void* last = nullptr;
            items.RemoveLast(&last);
            const std::unique_ptr<CHBCIInternFileListItem> item(static_cast<CHBCIInternFileListItem*>(last));
            fOwner->ReadItem(*item);
        }
    }

    // Writes the owner's elements to its file, replacing the file only once
    // the new contents are complete and on disk.
    virtual void WriteItemList()
    {
        const std::string path = fOwner->GetFile().GetPath();
        TempHBCISecByteBlockStream contents(0, 4096);
        if (fOwner->GetCount() > 0) {
            int32_t lastDataPosition = 0;
            Write(contents, lastDataPosition);
        }
        const int32_t size = contents.GetSize();
        ReplaceFileContentsAtomically(path, size > 0 ? contents.GetBuffer() : nullptr, size);
    }

protected:
    // Reads every record from the stream's position to its end, still
    // encrypted: none when the stream is at its end; 301 for truncated
    // data, -32003 for a malformed record or anything after the end mark.
    TemplateAutoList_AC<CHBCIInternFileListItem>& ReadIntactRecords(CRandomAccessStream_AC& stream)
    {
        Reset();
        TemplateAutoList_AC<CHBCIInternFileListItem>& items = GetMembers();
        if (stream.GetPosition() >= stream.GetSize())
            return items;
        Read(stream);
        ExpectHBCIInternFileEnd(stream);
        for (int32_t index = 1; index <= items.GetCount(); ++index)
            CheckHBCIInternFileItemIntact(*items.At(index));
        return items;
    }

private:
    T* fOwner;
    int32_t fRecordKind;
};

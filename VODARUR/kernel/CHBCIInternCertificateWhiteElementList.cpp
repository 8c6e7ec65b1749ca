/*
 * Keeps the accepted server certificates in memory, sorted by hash, and moves them to and from two
 * encodings: list-file records and Base64 saved texts. LoadFile reads the file through
 * ReadWhiteListRecords, which drives WhiteListFile and collects the decoded elements in a
 * WhiteListRecords object. Find and Contains look in memory first and, if allowed, go on to
 * LoadSavedElement, which decodes a saved text and merges the result in. AddAndSave goes the other
 * way: it merges, encodes the merged entry as a one-record list file and hands the text to the
 * host. The list owns its elements, so a pointer from Find lasts only until that entry is merged
 * over or the list is cleared.
 */
#include "CHBCIInternCertificateWhiteElementList.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "CHBCICallback.h"
#include "CHBCIInternFileList.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "UHBCIText.h"

namespace {

constexpr int32_t kMaxFingerprintLength = 1024;
constexpr int32_t kDamaged = kHBCIInternFileDamaged;

// The list file's owner for CHBCIInternFileList: writes one entry, or
// collects the entries a read hands over.
class WhiteListRecords {
public:
    // Without an element the object only collects: GetCount is then 0 and WriteItem throws.
    explicit WhiteListRecords(const CHBCIInternCertificateWhiteElement* toWrite = nullptr) : fToWrite(toWrite) {}

    const CFile_AC& GetFile() const { return fFile; }
    int32_t GetCount() const { return fToWrite != nullptr ? 1 : 0; }
    void WriteItem(CHBCIInternFileListItem& item, int32_t index)
    {
        if (fToWrite == nullptr || index != 1)
            ThrowACMemFullError();
        item.SetVersion(kWhiteListItemVersion);
        item.SetPayload(new HBCISecByteBlock(fToWrite->Serialize()));
    }
    // A failure here is noted and not passed on, so the records after it can still be read. Each
    // new failure overwrites lastError, which therefore holds the latest code.
    void ReadItem(CHBCIInternFileListItem& item)
    {
        if (item.GetVersion() != kWhiteListItemVersion)
            return;
        try {
            const HBCISecByteBlock* payload = item.GetPayload();
            if (payload == nullptr)
                THROW_AC_ERROR(kDamaged);
            elements.emplace_back(CHBCIInternCertificateWhiteElement::Deserialize(*payload));
        } catch (const CException_AC& failure) {
            lastError = KernelFailureCode(failure);
        }
    }

    std::vector<std::unique_ptr<CHBCIInternCertificateWhiteElement>> elements;
    int32_t lastError = 0;

private:
    // No path is set on it, because the records travel through streams and blocks here.
    CFile_AC fFile;
    const CHBCIInternCertificateWhiteElement* fToWrite;
};

// A record that does not decrypt is skipped, not the whole file.
class WhiteListFile : public CHBCIInternFileList<WhiteListRecords> {
public:
    WhiteListFile(WhiteListRecords* owner)
        : CHBCIInternFileList<WhiteListRecords>(owner, new CHBCIInternFileListItem(0, 0, nullptr), kHBCIInternFileRecordKind),
          fOwner(owner)
    {
    }
    // After a failure the item gets version 0, which is not kWhiteListItemVersion. ReadItem then
    // passes over it and does not replace the noted decryption code with kDamaged for the null
    // payload.
    void UncryptElement(CHBCIInternFileListItem& item) override
    {
        try {
            CHBCIInternFileList<WhiteListRecords>::UncryptElement(item);
        } catch (const CException_AC& failure) {
            fOwner->lastError = KernelFailureCode(failure);
            item.SetVersion(0);
            item.SetPayload(nullptr);
        }
    }

private:
    // Written to during reading, so the records object must outlive the file object; both users
    // declare it first.
    WhiteListRecords* fOwner;
};

CStr255_AC SavedTextKey() { return GetHBCIText(9004, 9); }
CStr255_AC SavedTextName(uint32_t hash) { return CStr255_AC(std::to_string(hash)); }

} // namespace

// --- element ---

CHBCIInternCertificateWhiteElement::CHBCIInternCertificateWhiteElement(uint32_t hash, int32_t flag)
    : fHash(hash), fFlag(flag)
{
}

CHBCIInternCertificateWhiteElement::~CHBCIInternCertificateWhiteElement() = default;

void CHBCIInternCertificateWhiteElement::AddFingerprint(const unsigned char* bytes, uint32_t length)
{
    fFingerprints.Add(new HBCISecByteBlock(bytes, length));
}

// The sizes are compared first because std::equal takes its length from the first range and would
// otherwise run past a shorter second one.
bool CHBCIInternCertificateWhiteElement::HasFingerprint(const HBCISecByteBlock& fingerprint) const
{
    for (int32_t i = 1; i <= fFingerprints.GetCount(); ++i) {
        const HBCISecByteBlock* own = fFingerprints.At(i);
        if (own->size() == fingerprint.size() && std::equal(own->begin(), own->end(), fingerprint.begin()))
            return true;
    }
    return false;
}

// Hash 123 with flag 0 and two 20-byte fingerprints gives "123+0+@20@", 20 bytes, ":@20@" and 20
// bytes, 55 bytes in all. The limits checked here are those Deserialize enforces, so what is
// written can be read back.
HBCISecByteBlock CHBCIInternCertificateWhiteElement::Serialize() const
{
    const int32_t count = fFingerprints.GetCount();
    if (count < 1 || count > kWhiteListMaxFingerprints || fFlag < 0 || fFlag > 9)
        THROW_AC_ERROR(ACErr::kBadLength);
    std::string head = std::to_string(fHash) + "+" + std::to_string(fFlag) + "+";
    HBCISecByteBlock out;
    out.AppendBytes(head.data(), static_cast<uint32_t>(head.size()));
    for (int32_t i = 1; i <= count; ++i) {
        const HBCISecByteBlock* fingerprint = fFingerprints.At(i);
        if (fingerprint->empty() || fingerprint->size() > kMaxFingerprintLength)
            THROW_AC_ERROR(ACErr::kBadLength);
        const std::string length = (i > 1 ? ":@" : "@") + std::to_string(fingerprint->size()) + "@";
        out.AppendBytes(length.data(), static_cast<uint32_t>(length.size()));
        out.AppendBlock(*fingerprint);
    }
    return out;
}

CHBCIInternCertificateWhiteElement* CHBCIInternCertificateWhiteElement::Deserialize(const HBCISecByteBlock& bytes)
{
    const unsigned char* p = bytes.data();
    const unsigned char* const end = p + bytes.size();
    // Stops after maxDigits even if more digits follow; the surplus digit then fails the next
    // expect. A flag of "12" is read as 1, and the '2' stands where '+' is required. Ten digits
    // fit easily into 64 bits, so the value cannot overflow before its range is checked.
    auto readNumber = [&](std::size_t maxDigits, uint64_t& value) {
        const unsigned char* start = p;
        value = 0;
        while (p < end && *p >= '0' && *p <= '9' && static_cast<std::size_t>(p - start) < maxDigits)
            value = value * 10 + static_cast<uint64_t>(*p++ - '0');
        if (p == start)
            THROW_AC_ERROR(kDamaged);
    };
    auto expect = [&](unsigned char c) {
        if (p >= end || *p != c)
            THROW_AC_ERROR(kDamaged);
        ++p;
    };
    uint64_t hash = 0, flag = 0;
    readNumber(10, hash);
    // Ten digits reach beyond 32 bits: 4294967295 passes, 4294967296 would be cut to 0 by the cast
    // below.
    if (hash > 0xFFFFFFFFu)
        THROW_AC_ERROR(kDamaged);
    expect('+');
    readNumber(1, flag);
    expect('+');
    auto element = std::make_unique<CHBCIInternCertificateWhiteElement>(static_cast<uint32_t>(hash), static_cast<int32_t>(flag));
    for (;;) {
        // Tested before the next fingerprint is parsed, so a seventh one is refused and not
        // dropped.
        if (element->fFingerprints.GetCount() == kWhiteListMaxFingerprints)
            THROW_AC_ERROR(kDamaged);
        expect('@');
        uint64_t length = 0;
        readNumber(4, length);
        expect('@');
        // The length comes from the data, so it is held against the bytes left before
        // AddFingerprint copies from p.
        if (length == 0 || length > kMaxFingerprintLength || length > static_cast<uint64_t>(end - p))
            THROW_AC_ERROR(kDamaged);
        element->AddFingerprint(p, static_cast<uint32_t>(length));
        p += length;
        // The data must end right after a fingerprint. A trailing ':' leads into another round,
        // where expect('@') fails at the end.
        if (p == end)
            break;
        expect(':');
    }
    return element.release();
}

// --- list ---

CHBCIInternCertificateWhiteElementList& CHBCIInternCertificateWhiteElementList::GetInstance()
{
    static CHBCIInternCertificateWhiteElementList instance;
    return instance;
}

// Compares instead of subtracting, since the difference of two 32-bit hashes does not fit the
// 16-bit result.
int16_t CHBCIInternCertificateWhiteElementList::Compare(const CHBCIInternCertificateWhiteElement* a,
                                                        const CHBCIInternCertificateWhiteElement* b) const
{
    return static_cast<int16_t>(a->GetHash() < b->GetHash() ? -1 : a->GetHash() > b->GetHash() ? 1 : 0);
}

void CHBCIInternCertificateWhiteElementList::SetFilePath(const std::string& path) { fFile.SetPath(path); }

void CHBCIInternCertificateWhiteElementList::SetSharedDataFolder(const std::string& folder)
{
    std::string path = folder;
    CFile_AC::AppendPathComponent(path, std::string(GetHBCITextUTF8(9003, 63).View()));
    SetFilePath(path);
}

void CHBCIInternCertificateWhiteElementList::Clear() { FreeAll(); }

std::vector<std::unique_ptr<CHBCIInternCertificateWhiteElement>> ReadWhiteListRecords(const HBCISecByteBlock& bytes,
                                                                                      int32_t& lastError)
{
    // Declared outside the block so that the elements and the error code are still there once the
    // file object is gone.
    WhiteListRecords records;
    if (!bytes.empty()) {
        WhiteListFile file(&records);
        HBCIReadStream stream(bytes);
        file.ReadItemList(stream);
    }
    lastError = records.lastError;
    // The move must be spelled out: a member of a local object is not moved implicitly, and a
    // vector of unique_ptr cannot be copied.
    return std::move(records.elements);
}

void CHBCIInternCertificateWhiteElementList::LoadFile()
{
    fLastReadError = 0;
    int32_t failure = 0;
    try {
        const std::unique_ptr<HBCISecByteBlock> contents(ReadHBCIInternFileIfPresent(fFile));
        if (contents) {
            // Nothing is added until the whole file has been read, so damage that throws leaves
            // the list as it was. Records that were merely skipped do not keep the others out.
            auto elements = ReadWhiteListRecords(*contents, fLastReadError);
            for (auto& element : elements)
                Add(element.release());
        }
    } catch (const CException_AC& e) {
        failure = KernelFailureCode(e);
    }
    // A thrown whole-file failure takes precedence; the code of a skipped record is shown only
    // when there was none.
    if (failure == 0)
        failure = fLastReadError;
    fLastReadError = 0;
    if (failure != 0)
        CHBCICallback::GetInstance().AlertError(0, CKreditinstitutsCode(), CStr255_AC(), 2, failure,
                                                GetHBCIText(9000, 32), 0);
}

// Loading on demand changes the list, as a saved element found for the hash is merged in before it
// is returned.
CHBCIInternCertificateWhiteElement* CHBCIInternCertificateWhiteElementList::Find(uint32_t hash, bool load)
{
    for (int32_t i = 1; i <= GetCount(); ++i)
        if (At(i)->GetHash() == hash)
            return At(i);
    return load ? LoadSavedElement(hash) : nullptr;
}

// One shared fingerprint is enough, and the flags are not compared. An element without
// fingerprints is not contained, even if its hash is known.
bool CHBCIInternCertificateWhiteElementList::Contains(const CHBCIInternCertificateWhiteElement& element, bool load)
{
    const CHBCIInternCertificateWhiteElement* entry = Find(element.GetHash(), load);
    if (entry == nullptr)
        return false;
    const auto& fingerprints = element.GetFingerprints();
    for (int32_t i = 1; i <= fingerprints.GetCount(); ++i)
        if (entry->HasFingerprint(*fingerprints.At(i)))
            return true;
    return false;
}

void CHBCIInternCertificateWhiteElementList::Merge(CHBCIInternCertificateWhiteElement* element)
{
    // Must not load: LoadSavedElement itself calls Merge, so loading here would call back into it.
    CHBCIInternCertificateWhiteElement* old = Find(element->GetHash(), false);
    if (old == element)
        return;
    if (old != nullptr) {
        const auto& oldFingerprints = old->GetFingerprints();
        for (int32_t i = 1; i <= oldFingerprints.GetCount(); ++i) {
            const HBCISecByteBlock* fingerprint = oldFingerprints.At(i);
            // The new element's own fingerprints go first, so the old ones give way when space
            // runs out. With one new and six different old fingerprints, the first five old ones
            // are kept and the sixth is lost.
            if (element->GetFingerprints().GetCount() >= kWhiteListMaxFingerprints)
                break;
            if (!element->HasFingerprint(*fingerprint))
                element->AddFingerprint(fingerprint->data(), static_cast<uint32_t>(fingerprint->size()));
        }
        // Unlinked before it is deleted, so the list holds no dangling pointer. The old flag goes
        // with it; the new element's flag counts.
        Remove(old);
        delete old;
    }
    Add(element);
}

CSecureStr255_AC CHBCIInternCertificateWhiteElementList::EncodeSavedText(const CHBCIInternCertificateWhiteElement& element)
{
    WhiteListRecords records(&element);
    WhiteListFile file(&records);
    TempHBCISecByteBlockStream plain(0, 256);
    int32_t lastDataPosition = 0;
    file.Write(plain, lastDataPosition);
    if (plain.GetSize() > 255)
        THROW_AC_ERROR(ACErr::kBadLength);
    TempHBCISecByteBlockStream text(0, 512);
    {
        CBase64EncoderStream encoder(text);
        encoder.Write(plain.GetBuffer(), plain.GetSize());
        encoder.Finish();
    }
    // Checked again after encoding, because Base64 makes four characters of three bytes: 192 plain
    // bytes pass the first check but need 256 characters.
    if (text.GetSize() > 255)
        THROW_AC_ERROR(ACErr::kBadLength);
    return CSecureStr255_AC(text.GetBuffer(), text.GetSize());
}

// Records skipped while reading show up as a wrong element count, so lastError need not be looked
// at. The hash inside the record must match the requested one, so a text saved under another
// entry's name is not accepted.
std::unique_ptr<CHBCIInternCertificateWhiteElement>
CHBCIInternCertificateWhiteElementList::DecodeSavedText(const CStr255_AC& text, uint32_t hash)
{
    if (text.IsEmpty())
        return nullptr;
    try {
        TempHBCISecByteBlockStream plain(0, 256);
        {
            CBase64DecoderStream decoder(plain);
            decoder.Write(text.Chars(), text.Length());
            decoder.Finish();
        }
        // At most what 255 Base64 characters hold.
        if (plain.GetSize() == 0 || plain.GetSize() > 255)
            return nullptr;
        int32_t lastError = 0;
        auto elements = ReadWhiteListRecords(*plain.GetSecByteBlock(), lastError);
        if (elements.size() != 1 || elements.front()->GetHash() != hash)
            return nullptr;
        return std::move(elements.front());
    } catch (const CException_AC&) {
        // A damaged saved text leaves the certificate unknown.
        return nullptr;
    }
}

CHBCIInternCertificateWhiteElement* CHBCIInternCertificateWhiteElementList::LoadSavedElement(uint32_t hash)
{
    try {
        CSecureStr255_AC text;
        if (CHBCICallback::GetInstance().GetSavedSecureText(text, SavedTextKey(), SavedTextName(hash)) != 0)
            return nullptr;
        std::unique_ptr<CHBCIInternCertificateWhiteElement> element = DecodeSavedText(text, hash);
        if (!element)
            return nullptr;
        // The list takes the element over in Merge, and the same pointer stays valid for the
        // caller because Merge deletes the old entry, not the new one.
        CHBCIInternCertificateWhiteElement* raw = element.release();
        Merge(raw);
        return raw;
    } catch (...) {
        // An unreadable saved entry leaves the certificate unknown.
        return nullptr;
    }
}

void CHBCIInternCertificateWhiteElementList::AddAndSave(CHBCIInternCertificateWhiteElement* element)
{
    // Stands outside the try block, so a failure to merge reaches the caller. Afterwards the
    // element also carries the fingerprints kept from the old entry, and these are saved with it.
    Merge(element);
    try {
        // Encoded before the old text is deleted: an entry too long for a saved text throws here
        // and leaves the earlier one in place.
        const CSecureStr255_AC text = EncodeSavedText(*element);
        CHBCICallback& callback = CHBCICallback::GetInstance();
        const CStr255_AC key = SavedTextKey();
        const CStr255_AC name = SavedTextName(element->GetHash());
        callback.DeleteSavedSecureText(0, CKreditinstitutsCode(), CStr255_AC(), key, name);
        callback.InsertSavedSecureText(text, key, name);
    } catch (...) {
        // Not saved: the entry is still known until the process ends.
    }
}

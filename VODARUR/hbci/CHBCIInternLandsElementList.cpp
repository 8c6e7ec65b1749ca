/*
 * Keeps the kernel's country table: one process-wide list, filled from an encrypted internal list
 * file and queried by code, number, name or position. LoadLandTable fetches the key material,
 * CLandFileList decrypts record after record, and ReadFileItem turns each plain payload into
 * CHBCIInternLand entries in the shared table. RegisterLandSegments has to run before a load,
 * because ReadFileItem rejects a segment that does not come back as a CHBCIInternLand. The C
 * entries reach the table through LandLookup, which turns failures into neutral values.
 * BuildLandFile goes the opposite way and produces a file that the loading side can decrypt.
 */
#include "CHBCIInternLandsElementList.h"

#include <memory>

#include "CException_AC.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "MRefCountable_AC.h"
#include "UHBCICryptCommon.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;

namespace {

using namespace HBCIElementArgs;
constexpr int32_t kSegmentVersionLandsElementList = 1;
constexpr int32_t kRegisteredForHBCIVersionLandsElementList = 201;
// Must equal the number of elements AddMembers adds, since the constructor hands it to
// CHBCISegment.
constexpr int32_t kMemberCountLandsElementList = 14;
constexpr int32_t kCopyChunkLandsElementList = 1024;

struct GlaeubigerIdLength {
    int32_t numericCode;
    int32_t length;
};
// Grouped by length, not sorted by numericCode, so it has to be searched from the front. The first
// match wins, so a code should appear once.
constexpr GlaeubigerIdLength kGlaeubigerIdLengths[] = {
    {196, 11}, {203, 12}, {300, 12}, {250, 13}, {372, 13}, {492, 13}, {620, 13}, {246, 15}, {705, 15},
    {100, 16}, {348, 16}, {440, 16}, {578, 16}, {724, 16}, {56, 17},  {470, 17}, {616, 17}, {642, 17},
    {752, 17}, {40, 18},  {191, 18}, {276, 18}, {428, 18}, {438, 18}, {703, 18}, {756, 18}, {208, 19},
    {528, 19}, {233, 20}, {380, 23}, {674, 23}, {442, 26}, {826, 35},
};

// Both ends of the range are included. Reading and BuildLandFile share this test, which keeps them
// agreed on which records are encrypted.
bool IsLandRecordNumber(int32_t number)
{
    return number >= kHBCIInternFileRecordKind && number <= kHBCIInternFileLastRecordKind;
}

// Each record gets its own key from the shared material and the last two digits of its number.
// Numbers that differ by a multiple of 100 therefore get the same key.
HBCISecByteBlock DeriveLandKey(int32_t recordNumber, const HBCISecByteBlock& keyMaterial)
{
    // The derivation the kernel's entry HBCICryptDeriveKey runs; called
    // directly so that the build tool can encrypt without a started kernel.
    const std::unique_ptr<HBCISecByteBlock> key(DeriveKeyFromPassword(
        keyMaterial.data(), static_cast<uint32_t>(keyMaterial.size()), static_cast<uint32_t>(recordNumber % 100)));
    // Takes the first 16 bytes of the derived block, so the derivation must deliver at least that
    // many.
    return HBCISecByteBlock(key->data(), 16u);
}

// The country file's list: its records decrypt with the file's own key
// material, and they reach the table in file order, each as soon as it is
// decrypted, so that a failure keeps the entries before it.
class CLandFileList : public CHBCIInternFileList<CHBCIInternLandsElementList> {
public:
    // The table is borrowed and must outlive this list; the key material is moved in and belongs
    // to the list.
    CLandFileList(CHBCIInternLandsElementList* table, HBCISecByteBlock keyMaterial)
        : CHBCIInternFileList(table, new CHBCIInternFileListItem(0, 0, nullptr), kHBCIInternFileRecordKind),
          fTable(table),
          fKeyMaterial(std::move(keyMaterial))
    {
    }

    void Uncrypt(int32_t recordKind, CRandomAccessStream_AC& output, CRandomAccessStream_AC& input) override
    {
        // The copy below covers the input from offset 0 to its size, whatever position the stream
        // had on entry.
        input.SetPosition(0);
        // For a number outside the range nothing is written to the output.
        if (!IsLandRecordNumber(recordKind))
            return;
        // The key depends on the record number, so a record decrypts only under the number it was
        // encrypted with.
        CCBC_DES_DecryptStream cipher(output, DeriveLandKey(recordKind, fKeyMaterial));
        CopyStreamRange(input, cipher, 0, input.GetSize(), kCopyChunkLandsElementList, nullptr, nullptr);
        // CBC works on whole blocks, so the tail of the data can be settled only once the cipher
        // knows that the input has ended.
        cipher.Finish();
    }

    using CHBCIInternFileList::ReadItemList;
    // Overriding this overload would hide the base's version without arguments, which
    // LoadLandTable calls; the using-declaration above keeps it visible.
    void ReadItemList(CRandomAccessStream_AC& stream) override
    {
        TemplateAutoList_AC<CHBCIInternFileListItem>& items = ReadIntactRecords(stream);
        for (int32_t index = 1; index <= items.GetCount(); ++index) {
            CHBCIInternFileListItem& item = *items.At(index);
            // A record outside the encrypted range comes out empty.
            if (!IsLandRecordNumber(item.GetRecordKind()))
                item.SetPayload(nullptr);
            UncryptElement(item);
            // An exception here leaves the loop at once: entries of earlier records stay in the
            // table and later records are not decrypted.
            fTable->ReadFileItem(item);
            // Drops the plain text as soon as it is parsed, so decrypted payloads do not pile up
            // over the run.
            item.SetPayload(nullptr);
        }
    }

private:
    CHBCIInternLandsElementList* fTable;
    HBCISecByteBlock fKeyMaterial;
};

void EncryptLandPayload(int32_t recordNumber, const std::string& plain, const HBCISecByteBlock& keyMaterial,
                        CRandomAccessStream_AC& output)
{
    // An empty payload stays empty instead of becoming a padded cipher block; BuildLandFile then
    // stores it as a null payload.
    if (plain.empty())
        return;
    HBCIReadStream input(plain.data(), static_cast<int32_t>(plain.size()));
    CCBC_DES_EncryptStream cipher(output, DeriveLandKey(recordNumber, keyMaterial));
    CopyStreamRange(input, cipher, 0, input.GetSize(), kCopyChunkLandsElementList, nullptr, nullptr);
    cipher.Finish();
}

// Whether a lookup answers only while the kernel is started.
enum class LandLookupWhen { kAlways, kKernelStarted };

// Runs a lookup for the C entries: the neutral value while the kernel is
// not started (where it needs it), and for any failure.
template <class Result, class Body>
Result LandLookup(LandLookupWhen when, Result neutral, Body body)
{
    // Checked before GetInstance, so a refused lookup does not even construct the table.
    if (when == LandLookupWhen::kKernelStarted && !IsKernelStarted())
        return neutral;
    // The callers include C entries, which an exception must not leave. GetInstance is inside the
    // try because its first call constructs the table and may fail as well.
    try {
        return body(CHBCIInternLandsElementList::GetInstance());
    } catch (...) {
        return neutral;
    }
}

// A null buffer is skipped. Otherwise the buffer is overwritten even when the lookup failed, then
// with the empty string. No size is passed, so the caller must provide room for the longest value.
void SetOut(unsigned char* out, const CStr255_AC& value)
{
    if (out != nullptr)
        CStr255_AC::Assign(out, value);
}

// A null pointer from a C caller is looked up as the empty string.
CStr255_AC In(const unsigned char* text)
{
    return text != nullptr ? CStr255_AC(text) : CStr255_AC();
}

} // namespace

// The number pairs are minimum and maximum lengths: fKuerzel has exactly 2 characters, fKuerzel3
// exactly 3, fNummer 1 to 3. fDatum is the one optional element.
CHBCIInternLand::CHBCIInternLand(CHBCIElement* parent, int32_t segmentVersion)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, kMemberCountLandsElementList),
      fKuerzel(this, HBCISyntax::kElementEnd, kMandatory, 2, 2),
      fKuerzel3(this, HBCISyntax::kElementEnd, kMandatory, 3, 3),
      fNummer(this, HBCISyntax::kElementEnd, kMandatory, 1, 3),
      fName(this, HBCISyntax::kElementEnd, kMandatory, 1, 255),
      fKurztext(this, HBCISyntax::kElementEnd, kMandatory, 1, 7),
      fWaehrung(this, HBCISyntax::kElementEnd, kMandatory),
      fZweiteNummer(this, HBCISyntax::kElementEnd, kMandatory, 1, 3),
      fFlag1(this, HBCISyntax::kElementEnd, kMandatory),
      fFlag2(this, HBCISyntax::kElementEnd, kMandatory),
      fFlag3(this, HBCISyntax::kElementEnd, kMandatory),
      fFlag4(this, HBCISyntax::kElementEnd, kMandatory),
      fFlag5(this, HBCISyntax::kElementEnd, kMandatory),
      fFlag6(this, HBCISyntax::kElementEnd, kMandatory),
      fDatum(this, HBCISyntax::kElementEnd, kOptional)
{
    AddMembers();
}

// AddElement takes addresses, so the copy has to add its own elements; pointers to those of the
// source would dangle once the source is gone.
CHBCIInternLand::CHBCIInternLand(const CHBCIInternLand& other)
    : CHBCISegment(other),
      fKuerzel(other.fKuerzel),
      fKuerzel3(other.fKuerzel3),
      fNummer(other.fNummer),
      fName(other.fName),
      fKurztext(other.fKurztext),
      fWaehrung(other.fWaehrung),
      fZweiteNummer(other.fZweiteNummer),
      fFlag1(other.fFlag1),
      fFlag2(other.fFlag2),
      fFlag3(other.fFlag3),
      fFlag4(other.fFlag4),
      fFlag5(other.fFlag5),
      fFlag6(other.fFlag6),
      fDatum(other.fDatum)
{
    AddMembers();
}

CHBCIInternLand::~CHBCIInternLand() = default;

void CHBCIInternLand::AddMembers()
{
    // Fourteen elements, in the order in which the constructor initialises them. A new element
    // needs a place here, in both constructors and in kMemberCountLandsElementList.
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fKuerzel, &fKuerzel3, &fNummer, &fName, &fKurztext, &fWaehrung, &fZweiteNummer, &fFlag1, &fFlag2,
             &fFlag3, &fFlag4, &fFlag5, &fFlag6, &fDatum})
        AddElement(member);
}

CHBCISegment* CHBCIInternLand::Clone() const
{
    return new CHBCIInternLand(*this);
}

CHBCISegment* CHBCIInternLand::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIInternLand(parent, segmentVersion);
}

int32_t CHBCIInternLand::GetGlaeubigerIdLaenge() const
{
    // Uses fNummer, not fZweiteNummer, as the key into the length table.
    return HBCIGlaeubigerIdLaenge(GetNummer());
}

DMYLong CHBCIInternLand::GetDatum() const
{
    // Without a date the result is a default DMYLong, so callers need no availability check of
    // their own.
    return fDatum.IsAvailable() ? fDatum.GetDate() : DMYLong();
}

// Looks the code up in kGlaeubigerIdLengths: 276 gives 18 and 528 gives 19. A code that is not
// listed gives 0, which callers can take as "no length known".
int32_t HBCIGlaeubigerIdLaenge(int32_t numericCode)
{
    for (const GlaeubigerIdLength& entry : kGlaeubigerIdLengths)
        if (entry.numericCode == numericCode)
            return entry.length;
    return 0;
}

void RegisterLandSegments()
{
    RegisterSegment(CHBCIInternLand::kSegmentCode, kSegmentVersionLandsElementList, kRegisteredForHBCIVersionLandsElementList,
                    &CHBCIInternLand::Create);
}

CHBCIInternLandsElementList& CHBCIInternLandsElementList::GetInstance()
{
    // Constructed on the first call; the language makes that happen once even when several threads
    // arrive together. This covers the construction, not later changes to the table.
    static CHBCIInternLandsElementList table;
    return table;
}

CHBCIInternLandsElementList::~CHBCIInternLandsElementList() = default;

// Orders entries by name alone. FindLandByName depends on this, because its search key has nothing
// but a name.
int16_t CHBCIInternLandsElementList::Compare(const CHBCIInternLand* a, const CHBCIInternLand* b) const
{
    const int result = CStr255_AC::Compare(a->GetName(), b->GetName());
    // Reduced to -1, 0 or 1 before narrowing; a plain cast to int16_t would turn a result such as
    // 65536 into 0, meaning equal.
    return static_cast<int16_t>(result < 0 ? -1 : result > 0 ? 1 : 0);
}

// Scans from the front, as the table's order is by name and not by code. With activeOnly an
// inactive match does not end the scan, so a later active entry with the same code is still found.
// Null when nothing fits.
CHBCIInternLand* CHBCIInternLandsElementList::FindLand(const CStr255_AC& code, bool activeOnly) const
{
    for (int32_t index = 1; index <= GetCount(); ++index) {
        CHBCIInternLand* land = At(index);
        if (CStr255_AC::Compare(land->GetKuerzel(), code) == 0 && (!activeOnly || land->IsAktiv()))
            return land;
    }
    return nullptr;
}

CHBCIInternLand* CHBCIInternLandsElementList::FindLandByName(const CStr255_AC& name) const
{
    // A throwaway entry serves as the search key; its other elements stay unset because Compare
    // does not look at them.
    CHBCIInternLand key(nullptr, kSegmentVersionLandsElementList);
    key.fName.SetValue(name);
    CHBCIInternLand* keyPointer = &key;
    const int32_t index = GetSameIndex(&keyPointer);
    if (index < 1)
        return nullptr;
    CHBCIInternLand* land = At(index);
    // The name is compared once more, so an index that points to a different entry yields null
    // instead of the wrong country.
    return CStr255_AC::Compare(land->GetName(), name) == 0 ? land : nullptr;
}

// Works like FindLand, but compares the numeric code from fNummer.
CHBCIInternLand* CHBCIInternLandsElementList::FindLandByNummer(int32_t number, bool activeOnly) const
{
    for (int32_t index = 1; index <= GetCount(); ++index) {
        CHBCIInternLand* land = At(index);
        if (land->GetNummer() == number && (!activeOnly || land->IsAktiv()))
            return land;
    }
    return nullptr;
}

void CHBCIInternLandsElementList::WriteItem(CHBCIInternFileListItem&, int32_t)
{
    // Entries are never written back through the list; BuildLandFile creates the file instead.
    ThrowACMemFullError();
}

// Expects a payload that is already decrypted. Records of another version and empty ones are
// passed over without an error, so they do not end the load.
void CHBCIInternLandsElementList::ReadFileItem(CHBCIInternFileListItem& item)
{
    if (item.GetVersion() != kHBCILandItemVersion)
        return;
    const HBCISecByteBlock* payload = item.GetPayload();
    if (payload == nullptr || payload->empty())
        return;
    HBCIReadStream stream(*payload);
    while (stream.GetPosition() < stream.GetSize()) {
        int32_t start = 0;
        int32_t end = 0;
        // Reading a segment moves the stream forward, which is what brings the loop to its end.
        const CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
        auto* land = dynamic_cast<CHBCIInternLand*>(segment.Get());
        // A segment of another kind is an error here, whereas the address book's ReadItem skips
        // it. The exception ends the whole load, but entries added before it remain.
        if (land == nullptr)
            ThrowACMemFullError();
        Add(land);
    }
}

// Adds to the table without emptying it first. With no path, or with missing or wrongly sized key
// material, it returns before the country file is opened.
void LoadLandTable(CHBCIInternLandsElementList& table)
{
    try {
        const std::string path = table.GetFile().GetPath();
        if (path.empty())
            return;
        CFile_AC keyFile;
        // The key material lies beside the country file, under the same path with a suffix
        // appended.
        keyFile.SetPath(path + kHBCILandKeyMaterialSuffix);
        const std::unique_ptr<HBCISecByteBlock> keyMaterial(ReadHBCIInternFileIfPresent(keyFile));
        if (!keyMaterial || keyMaterial->size() != kHBCILandKeyMaterialLength)
            return;
        CLandFileList list(&table, HBCISecByteBlock(*keyMaterial));
        // The base reads the file and the records then pass through the override in CLandFileList,
        // which decrypts and parses them one at a time.
        list.ReadItemList();
    } catch (...) {
        // The table keeps what was read before the failure; kernel open
        // goes on without the rest.
    }
}

// Counterpart of CLandFileList: records inside the encrypted range are encrypted under their own
// number, others are stored as given. The key material must be the same that LoadLandTable will
// find next to the file.
HBCISecByteBlock BuildLandFile(std::span<const HBCILandFileRecord> records, const HBCISecByteBlock& keyMaterial)
{
    TempHBCISecByteBlockStream file(0, 4096);
    // Carried through the writes of all records and into the closing separator, so it must not be
    // reset inside the loop.
    int32_t lastDataPosition = 0;
    CHBCIInternFileListItem item(0, 0, nullptr);
    for (const HBCILandFileRecord& record : records) {
        // The 16 extra bytes leave room for the cipher's padding: a plain payload of 100 bytes
        // starts with 116 reserved.
        TempHBCISecByteBlockStream payload(static_cast<int32_t>(record.plainPayload.size()) + 16, 4096);
        if (IsLandRecordNumber(record.number))
            EncryptLandPayload(record.number, record.plainPayload, keyMaterial, payload);
        else if (!record.plainPayload.empty())
            payload.Write(record.plainPayload.data(), static_cast<int32_t>(record.plainPayload.size()));
        // One item is reused for the whole file, so number, version and payload are set anew each
        // time. The null payload matters for an empty record, which would otherwise repeat the
        // data of the one before.
        item.SetRecordKind(record.number);
        item.SetVersion(record.version);
        item.SetPayload(payload.GetSize() > 0 ? payload.DetachSecByteBlock() : nullptr);
        item.Write(file, lastDataPosition);
    }
    // Closes the last record. Without records no separator is written and the result is an empty
    // block.
    if (!records.empty())
        item.WriteSeparator(HBCISyntax::kSegmentEnd, file, lastDataPosition);
    const std::unique_ptr<HBCISecByteBlock> bytes(file.DetachSecByteBlock());
    return bytes ? HBCISecByteBlock(*bytes) : HBCISecByteBlock();
}

// Gives the entry in wire form as a string, which is the form HBCILandFileRecord takes as
// plainPayload.
std::string WriteLandSegment(const CHBCIInternLand& land)
{
    TempHBCISecByteBlockStream stream(land.GetApproxDataSize(), 512);
    int32_t lastDataPosition = 0;
    land.Write(stream, lastDataPosition);
    const std::unique_ptr<HBCISecByteBlock> bytes(stream.DetachSecByteBlock());
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string();
}

CStr255_AC HBCILandNameForNummer(int32_t numericCode)
{
    // Answers without a started kernel, from whatever the table holds at that time; inactive
    // entries count as unknown.
    return LandLookup(LandLookupWhen::kAlways, CStr255_AC(), [&](CHBCIInternLandsElementList& table) {
        const CHBCIInternLand* land = table.FindLandByNummer(numericCode, true);
        return land != nullptr ? land->GetName() : CStr255_AC();
    });
}

extern "C" {

int32_t GetLandNummer(const unsigned char* code)
{
    // The neutral value also fixes the result type of LandLookup, hence int32_t{0}. A caller
    // cannot tell an unknown code from a kernel that is not started: both give 0.
    return LandLookup(LandLookupWhen::kKernelStarted, int32_t{0}, [&](CHBCIInternLandsElementList& table) {
        const CHBCIInternLand* land = table.FindLand(In(code));
        return land != nullptr ? land->GetNummer() : 0;
    });
}

void GetLandName(const unsigned char* code, unsigned char* name)
{
    SetOut(name, LandLookup(LandLookupWhen::kKernelStarted, CStr255_AC(), [&](CHBCIInternLandsElementList& table) {
               // Passing true restricts the search to active entries, so an inactive country
               // yields an empty name.
               const CHBCIInternLand* land = table.FindLand(In(code), true);
               return land != nullptr ? land->GetName() : CStr255_AC();
           }));
}

bool IsLandFlag2Set(const unsigned char* code)
{
    // False stands for a cleared flag, an unknown code and a failed lookup alike.
    return LandLookup(LandLookupWhen::kKernelStarted, false, [&](CHBCIInternLandsElementList& table) {
        const CHBCIInternLand* land = table.FindLand(In(code));
        return land != nullptr && land->IsFlag2Set();
    });
}

bool IsLandFlag3Set(const unsigned char* code)
{
    return LandLookup(LandLookupWhen::kKernelStarted, false, [&](CHBCIInternLandsElementList& table) {
        const CHBCIInternLand* land = table.FindLand(In(code));
        return land != nullptr && land->IsFlag3Set();
    });
}

bool IsLandFlag5Set(const unsigned char* code)
{
    return LandLookup(LandLookupWhen::kKernelStarted, false, [&](CHBCIInternLandsElementList& table) {
        const CHBCIInternLand* land = table.FindLand(In(code));
        return land != nullptr && land->IsFlag5Set();
    });
}

int32_t GetLandDatum(const unsigned char* code)
{
    return LandLookup(LandLookupWhen::kKernelStarted, int32_t{0}, [&](CHBCIInternLandsElementList& table) {
        const CHBCIInternLand* land = table.FindLand(In(code));
        // An entry without a date passes on the long value of a default DMYLong.
        return land != nullptr ? land->GetDatum().GetLong() : 0;
    });
}

int16_t GetLandAnzahl()
{
    return LandLookup(LandLookupWhen::kKernelStarted, int16_t{0}, [](CHBCIInternLandsElementList& table) {
        // Clamped to the 16-bit result: 40000 entries would be reported as 32767 instead of
        // wrapping to a negative number.
        return static_cast<int16_t>(table.GetCount() > INT16_MAX ? INT16_MAX : table.GetCount());
    });
}

// The index is 1-based and counts table positions, so a caller can run from 1 to GetLandAnzahl.
// Inactive entries are included.
void GetLandNameByIndex(int16_t index, bool withCode, unsigned char* text)
{
    SetOut(text, LandLookup(LandLookupWhen::kKernelStarted, CStr255_AC(), [&](CHBCIInternLandsElementList& table) {
               // Keeps At from being called with a position outside the table; such an index gives
               // an empty text.
               if (index < 1 || index > table.GetCount())
                   return CStr255_AC();
               const CHBCIInternLand* land = table.At(index);
               CStr255_AC result = land->GetName();
               // Appends a blank and the two-letter code, as in "Deutschland DE".
               if (withCode)
                   result = CStr255_AC::Concat(CStr255_AC::ConcatChar(result, ' '), land->GetKuerzel());
               return result;
           }));
}

// Takes the country's name, not its code, and needs an exact match with the stored name.
void GetLandKurztext(const unsigned char* name, unsigned char* text)
{
    SetOut(text, LandLookup(LandLookupWhen::kKernelStarted, CStr255_AC(), [&](CHBCIInternLandsElementList& table) {
               const CHBCIInternLand* land = table.FindLandByName(In(name));
               return land != nullptr ? land->GetKurztext() : CStr255_AC();
           }));
}

void GetLandKuerzel(int32_t number, unsigned char* code)
{
    // Works before the kernel is started, unlike most entries here, and considers active entries
    // only.
    SetOut(code, LandLookup(LandLookupWhen::kAlways, CStr255_AC(), [&](CHBCIInternLandsElementList& table) {
               const CHBCIInternLand* land = table.FindLandByNummer(number, true);
               return land != nullptr ? land->GetKuerzel() : CStr255_AC();
           }));
}

} // extern "C"

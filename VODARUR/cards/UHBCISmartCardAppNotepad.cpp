/*
 * Keeps bank connections in the records of the card's notepad file and translates between those
 * TLV records and CardBankVerbindung. The HBCIChipCardNotepad entries at the end find the
 * application by reader name and call the record operations inside RunCardEntry. Reading parses
 * the F0 object and its children, writing builds the same nesting from the inside out.
 * NotepadRecordValues carries what the card stores beside the connection, so an update can write
 * it back. PrepareNotepadPIN has to run before a record is changed; the plain searches do not call
 * it themselves.
 */
#include "UHBCISmartCardAppNotepad.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "CException_AC.h"
#include "CHBCIProtokollHandler.h"
#include "CTLVObject.h"
#include "UHBCISCReader.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCardAppSECCOS_MF.h"
#include "UHBCISmartCardAppSign.h"
#include "UHBCISmartCardPIN_CSA_PW.h"

namespace {
constexpr const char* kUnitAppNotepad = "VODARUR/UHBCISmartCardAppNotepad";
constexpr int32_t kDuplicateAppNotepad = -32577;
constexpr int32_t kNoFreeRecord = -32556;
constexpr int32_t kBadCardData = -32563;
constexpr int32_t kNoRecordAppNotepad = -32561;
constexpr int32_t kBadProfile = -32001;
constexpr uint16_t kEndOfRecords = 0x6A83;
// In READ RECORD the upper five bits hold the short file identifier and the low bits 100 say that
// P1 is a record number. The assertion pins kSFI to 0x1A: shifted by three it is 0xD0, and with 4
// added 0xD4.
constexpr uint8_t kRecordP2 = (CHBCISmartCardAppNotepad::kSFI << 3) | 0x04;
static_assert(kRecordP2 == 0xD4);

// The kernel's value for a number that is not available.
constexpr int32_t kUndefined = INT32_MIN;

void CheckAppNotepad(int32_t code, bool ok, uint16_t sw, int line)
{
    CheckCardExecutionError(code, kUnitAppNotepad, line);
    CheckCardStatusWord(ok, sw, false, kUnitAppNotepad, line);
}

// Used on both sides of a user ID comparison, so IDs that differ only in case count as the same
// connection. It works on a copy and leaves the argument alone.
CStr255_AC UpperCasedAppNotepad(const CStr255_AC& text)
{
    CStr255_AC upper = text;
    CStr255_AC::UpperCase(upper.Pascal());
    return upper;
}

// Empty text is not a number here, which keeps it away from ToLong in the callers.
bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The header of the object at `position`, which must end by `end`.
CTLVSpec ChildAt(const HBCISecByteBlock& record, uint32_t position, uint32_t end)
{
    const CTLVSpec spec = record.GetTLVSpec(position, true);
    const int64_t valueEnd = int64_t{spec.fValueOffset} + spec.fValueLength;
    // The limit is the end of the parent, not of the record, so a child cannot reach into the
    // object behind its parent. The 64-bit sum cannot wrap.
    if (spec.fValueLength < 0 || valueEnd > end)
        THROW_AC_ERROR(kBadCardData);
    return spec;
}

uint32_t EndOf(const CTLVSpec& spec)
{
    return static_cast<uint32_t>(spec.fValueOffset) + static_cast<uint32_t>(spec.fValueLength);
}

// Calls `visit` for each object in the value of `parent`; a failure is
// written to the protocol log and passed on.
template <class Visit>
void WalkChildren(const HBCISecByteBlock& record, const CTLVSpec& parent, const char* reader, Visit visit)
{
    const uint32_t end = EndOf(parent);
    // Children have passed ChildAt already, but the F0 header comes straight from GetTLVSpec, so
    // its end still has to be checked against the record.
    if (end > record.size())
        THROW_AC_ERROR(kBadCardData);
    // With nested walks one failure is logged once per level: an unknown tag in the bank data
    // gives a line for ParseBankData and another for ParseNotepadRecord.
    try {
        uint32_t position = static_cast<uint32_t>(parent.fValueOffset);
        while (position < end) {
            const CTLVSpec child = ChildAt(record, position, end);
            // A visitor that returns false ends the walk early without an error;
            // ParseNotepadRecord stops this way at a version it does not accept.
            if (!visit(child))
                return;
            position = EndOf(child);
        }
    } catch (const CException_AC& failure) {
        char line[160];
        std::snprintf(line, sizeof line, "%s failed: %d", reader, static_cast<int>(failure.GetError()));
        CHBCIProtokollHandler::GetInstance().WriteCString(line, 1, false);
        throw;
    }
}

CStr255_AC ValueText(const HBCISecByteBlock& record, const CTLVSpec& spec)
{
    return TrimmedCardText(record.data() + spec.fValueOffset, static_cast<size_t>(spec.fValueLength));
}

int32_t ValueNumber(const HBCISecByteBlock& record, const CTLVSpec& spec)
{
    const CStr255_AC text = ValueText(record, spec);
    return text.IsEmpty() ? 0 : CStr255_AC::ToLong(text.Pascal());
}

uint8_t FirstValueByte(const HBCISecByteBlock& record, const CTLVSpec& spec)
{
    // Without this check an empty value would yield a byte that belongs to whatever follows it.
    if (spec.fValueLength < 1)
        THROW_AC_ERROR(kBadCardData);
    return record[static_cast<size_t>(spec.fValueOffset)];
}

// One 3-character group of the key information; kUndefined when it is
// missing, empty or not all digits.
int32_t KeyGroup(const HBCISecByteBlock& record, const CTLVSpec& spec, uint32_t offset)
{
    // Offsets count characters in the value: "999001999001" gives 999, 1, 999 and 1 at 0, 3, 6 and
    // 9. A group cut off by the end of the value is read from the characters that are left.
    const uint32_t length = static_cast<uint32_t>(spec.fValueLength);
    if (offset >= length)
        return kUndefined;
    const CStr255_AC text =
        TrimmedCardText(record.data() + spec.fValueOffset + offset, std::min<uint32_t>(3, length - offset));
    return AllDigits(text.View()) ? CStr255_AC::ToLong(text.Pascal()) : kUndefined;
}

// Text above maxLength is cut without an error, so the card can hold less than the caller passed.
void AppendText(HBCISecByteBlock& block, uint8_t tag, const CStr255_AC& text, size_t maxLength)
{
    block.AppendTLVBytes(tag, text.Chars(), static_cast<uint16_t>(std::min<size_t>(text.Length(), maxLength)));
}

void AppendDecimal(HBCISecByteBlock& block, uint8_t tag, int32_t value, size_t maxLength)
{
    AppendText(block, tag, CStr255_AC::FromLong(value), maxLength);
}

// The number right-aligned in 3 digits, zero-padded; of a longer text the
// first 3 characters.
std::string KeyDigits(int32_t value)
{
    // 7 becomes "007" and 1234 becomes "123". INT32_MIN becomes "-21", which KeyGroup finds not to
    // be all digits and so reads as kUndefined again.
    std::string text = std::to_string(value);
    if (text.size() >= 3)
        return text.substr(0, 3);
    return std::string(3 - text.size(), '0') + text;
}

// Flags byte of a security profile: bit 0 set for profiles 0 and 1, clear
// for 2, 4 and 5; -32001 for the others.
uint8_t FlagsForProfile(int16_t profile, uint8_t flags)
{
    // Only bit 0 changes; the other flags pass through. Reading knows just this bit and gives
    // profile 1 or 5, so a stored 0 comes back as 1, and 2 or 4 as 5.
    switch (profile) {
    case 0:
    case 1:
        return static_cast<uint8_t>(flags | 0x01);
    case 2:
    case 4:
    case 5:
        return static_cast<uint8_t>(flags & ~0x01);
    default:
        THROW_AC_ERROR(kBadProfile);
    }
}

// READ RECORD of the notepad: false at the end of the records (6A 83).
bool ReadNotepadRecord(CHBCISmartCardAppNotepad& app, uint8_t number, HBCISecByteBlock& record, int line)
{
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(app.GetCard().ReadRecord(number, CHBCISmartCardAppNotepad::kSFI, record, sw, ok), kUnitAppNotepad,
                            line);
    // Must come before the status check, which would turn the normal end of a scan into an error.
    // `line` is the caller's, so a failure is reported at the place that asked for the record.
    if (!ok && sw == kEndOfRecords)
        return false;
    CheckCardStatusWord(ok, sw, false, kUnitAppNotepad, line);
    return true;
}

// A record that holds a connection the format accepts, parsed into `found`
// (with the search defaults).
bool ParseStoredConnection(const HBCISecByteBlock& record, CardBankVerbindung& found)
{
    // A leading 00 marks a free record. A foreign tag or an unaccepted version also gives false,
    // but a malformed object inside F0 throws and ends the caller's scan.
    if (record.size() == 0 || record[0] == 0x00)
        return false;
    const CTLVSpec header = record.GetTLVSpec(0, true);
    if (header.fTag != 0xF0)
        return false;
    // Objects missing from the record leave their fields alone. FindBankverbindung passes the same
    // structure for each record, so without this reset a record lacking a bank code would inherit
    // the previous one's and could match wrongly.
    found.countryCode = 280;
    found.bankCode = 0;
    found.userID = CStr255_AC();
    NotepadRecordValues values;
    return ParseNotepadRecord(record, header, found, values);
}

// What a read gives for an empty record.
void SetReadDefaults(CardBankVerbindung& verbindung, NotepadRecordValues& values, bool& empty, bool& invalid)
{
    for (CStr255_AC* text : {&verbindung.name, &verbindung.commAddress, &verbindung.commAddress2,
                             &verbindung.commAddressSuffix, &verbindung.userID, &verbindung.customerID,
                             &verbindung.bankText, &verbindung.productName, &verbindung.productVersion})
        *text = CStr255_AC();
    verbindung.countryCode = 280;
    verbindung.bankCode = 0;
    verbindung.commService = 2;
    verbindung.commService2 = 2;
    verbindung.securityProfile = 1;
    values = NotepadRecordValues();
    empty = true;
    invalid = false;
}

void UpdateNotepadRecord(CHBCISmartCardAppNotepad& app, uint8_t number, const HBCISecByteBlock& bytes, int line)
{
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = app.GetCard().UpdateRecord(number, CHBCISmartCardAppNotepad::kSFI, bytes.data(),
                                                    static_cast<uint32_t>(bytes.size()), sw, ok);
    CheckAppNotepad(code, ok, sw, line);
}
} // namespace

// ---- the application ---------------------------------------------------------

CHBCISmartCardAppNotepad::CHBCISmartCardAppNotepad(CHBCISmartCard& card, CHBCISmartCardPIN* pin)
    : CHBCISmartCardAppDK(card, MakeAIDName(CardAID::kNotepad), pin)
{
}

CHBCISmartCardAppNotepad::~CHBCISmartCardAppNotepad()
{
    ReleaseFCP();
}

// Clearing the pointer makes a second call harmless; both the destructor and GetNotepadFCP call
// this.
void CHBCISmartCardAppNotepad::ReleaseFCP()
{
    if (fFCP != nullptr)
        fFCP->Release();
    fFCP = nullptr;
}

CStr255_AC CHBCISmartCardAppNotepad::GetAID() const
{
    return MakeAIDName(CardAID::kNotepad);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppNotepad::SelectNotepadFCP()
{
    // The select below looks for the file under the current directory (P1 02) and asks for its
    // control parameters (P2 04), so the application has to be active first.
    MakeActive();
    auto answer = std::make_unique<HBCISecByteBlock>();
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().SelectFileByID(0x02, 0x04, kFileID, answer.get(), sw, ok, false);
    CheckAppNotepad(code, ok, sw, __LINE__);
    return answer;
}

// The first call selects the file and keeps the parsed tree; later calls reach no card. The
// reference is valid until ReleaseFCP runs.
const CTLVObject& CHBCISmartCardAppNotepad::GetNotepadFCP()
{
    if (fFCP == nullptr) {
        std::unique_ptr<HBCISecByteBlock> block = SelectNotepadFCP();
        CTLVObject* tree = block->NewTLVObject(true);
        if (tree == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        ReleaseFCP();
        fFCP = tree;
    }
    return *fFCP;
}

uint8_t CHBCISmartCardAppNotepad::GetRecordLength()
{
    const CPrimitiveTLVObject* found = TLVLookup::FindFirstByTag(GetNotepadFCP(), 0x82, 2);
    if (found == nullptr || found->GetValue().size() < 4)
        THROW_AC_ERROR(ACErr::kMemFull);
    // Value 82 is the file descriptor, whose third and fourth bytes give the maximum record size.
    // The low byte is taken, so 00 F0 means 240.
    return found->GetValue()[3];
}

// Stops at the first record that parses as a connection. Free records are passed over, and the end
// of the records means there is none.
bool CHBCISmartCardAppNotepad::HasBankverbindung()
{
    for (int r = 1; r <= kLastRecord; ++r) {
        HBCISecByteBlock record;
        if (!ReadNotepadRecord(*this, static_cast<uint8_t>(r), record, __LINE__))
            return false;
        CardBankVerbindung found;
        if (ParseStoredConnection(record, found))
            return true;
    }
    return false;
}

// One pass both looks for a duplicate and remembers the first free record; the number of the
// record written is returned, counted from 1.
uint8_t CHBCISmartCardAppNotepad::AddBankVerbindung(int16_t readerClass, const CardBankVerbindung& verbindung)
{
    PrepareNotepadPIN(*this, readerClass, &verbindung);
    const CStr255_AC key = UpperCasedAppNotepad(verbindung.userID);
    uint8_t firstFree = 0;
    for (int r = 1; r <= kLastRecord; ++r) {
        HBCISecByteBlock record;
        if (!ReadNotepadRecord(*this, static_cast<uint8_t>(r), record, __LINE__))
            break;
        if (record.size() > 0 && record[0] == 0x00) {
            // The scan goes on after a free record because a duplicate may lie behind it: with
            // record 1 free and the same connection in record 2, the call must fail instead of
            // filling record 1.
            if (firstFree == 0)
                firstFree = static_cast<uint8_t>(r);
            continue;
        }
        // A connection is identified by country, bank code and user ID. Name, addresses and
        // customer ID may differ and it is still a duplicate.
        CardBankVerbindung found;
        if (ParseStoredConnection(record, found) && found.countryCode == verbindung.countryCode &&
            found.bankCode == verbindung.bankCode && UpperCasedAppNotepad(found.userID) == key)
            THROW_AC_ERROR(kDuplicateAppNotepad);
    }
    if (firstFree == 0)
        THROW_AC_ERROR(kNoFreeRecord);
    NotepadRecordValues values;
    // Version 2 makes BuildNotepadRecord write the version object "002". The two key entries of
    // 999 and 1 end up as "999001999001", and the third is left at its default.
    values.version = 2;
    values.flags = FlagsForProfile(verbindung.securityProfile, 0);
    values.keys[0] = CSchluesselInfo(999, 1);
    values.keys[1] = CSchluesselInfo(999, 1);
    UpdateNotepadRecord(*this, firstFree, BuildNotepadRecord(verbindung, values), __LINE__);
    return firstFree;
}

// Deleting means overwriting the whole record with zeros, since a leading 00 is what the scans
// take for free. The length comes from the file's control parameters.
void CHBCISmartCardAppNotepad::DeleteBankverbindung(int16_t readerClass, uint8_t record)
{
    PrepareNotepadPIN(*this, readerClass, nullptr);
    HBCISecByteBlock zeros(GetRecordLength());
    zeros.FillBytes(0x00, 0, static_cast<uint32_t>(zeros.size()));
    UpdateNotepadRecord(*this, record, zeros, __LINE__);
}

// ---- record operations -------------------------------------------------------

void PrepareNotepadPIN(CHBCISmartCardAppNotepad& app, int16_t readerClass, const CardBankVerbindung* verbindung)
{
    CHBCISmartCardPIN* pin = app.GetPIN();
    if (pin == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    // The notepad works with this PIN class alone; a different one is refused before it is asked
    // to verify.
    if (dynamic_cast<CHBCISmartCardPIN_CSA_PW*>(pin) == nullptr)
        THROW_AC_ERROR(ACErr::kBadClass);
    if (!pin->IsVerified()) {
        if (verbindung != nullptr)
            pin->MakeVerified(static_cast<uint16_t>(readerClass), *verbindung);
        else
            pin->MakeVerified(static_cast<uint16_t>(readerClass));
    }
    // Done even if the PIN was verified earlier, because the record commands name the file by
    // short identifier, which counts in the active application.
    app.MakeActive();
}

// A free record gives empty and not invalid. A rejected one sets invalid while empty keeps its
// default of true, so test invalid first. A parsed record counts as empty only if it has neither
// bank code nor user ID.
void ParseNotepadRecordBytes(const HBCISecByteBlock& record, CardBankVerbindung& verbindung,
                             NotepadRecordValues& values, bool& empty, bool& invalid)
{
    SetReadDefaults(verbindung, values, empty, invalid);
    if (record.size() == 0 || record[0] == 0x00)
        return;
    const CTLVSpec header = record.GetTLVSpec(0, true);
    if (header.fTag != 0xF0 || !ParseNotepadRecord(record, header, verbindung, values)) {
        invalid = true;
        return;
    }
    verbindung.securityProfile = (values.flags & 0x01) != 0 ? 1 : 5;
    empty = verbindung.bankCode == 0 && verbindung.userID.IsEmpty();
}

void ReadBankverbindung(CHBCISmartCardAppNotepad& app, int16_t readerClass, uint8_t record,
                        CardBankVerbindung& verbindung, NotepadRecordValues& values, bool& empty, bool& invalid)
{
    SetReadDefaults(verbindung, values, empty, invalid);
    // The master file application is needed for the card version at the end. Looking for it first
    // lets an unsuitable card fail before the PIN is used.
    auto* mf = dynamic_cast<CHBCISmartCardAppSECCOS_MF*>(app.GetCard().GetMFApplication());
    if (mf == nullptr)
        THROW_AC_ERROR(ACErr::kBadClass);
    PrepareNotepadPIN(app, readerClass, nullptr);
    HBCISecByteBlock bytes;
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = app.GetCard().ReadRecord(record, CHBCISmartCardAppNotepad::kSFI, bytes, sw, ok);
    // A record beyond the end is an error here, unlike in the scans, because the caller asked for
    // this number.
    CheckAppNotepad(code, ok, sw, __LINE__);
    ParseNotepadRecordBytes(bytes, verbindung, values, empty, invalid);
    verbindung.cardVersion = mf->GetCardVersion();
}

// Changes `values` for the caller too: bit 0 of its flags follows the security profile. An
// unsupported profile throws before anything is written.
void WriteBankverbindung(CHBCISmartCardAppNotepad& app, int16_t readerClass, uint8_t record,
                         const CardBankVerbindung& verbindung, NotepadRecordValues& values, bool checkDuplicates)
{
    PrepareNotepadPIN(app, readerClass, &verbindung);
    if (checkDuplicates) {
        CardBankVerbindung scratch;
        // The record being written is left out of the search; otherwise saving a connection again
        // in its own place would count as a duplicate.
        if (FindBankverbindung(app, verbindung.countryCode, CStr255_AC::FromLong(verbindung.bankCode),
                               verbindung.userID, record, scratch) != 0)
            THROW_AC_ERROR(kDuplicateAppNotepad);
    }
    values.flags = FlagsForProfile(verbindung.securityProfile, values.flags);
    UpdateNotepadRecord(app, record, BuildNotepadRecord(verbindung, values), __LINE__);
}

// Returns the record number or 0 for none, which is unambiguous because records start at 1; a skip
// of 0 leaves out nothing. `scratch` is overwritten while searching, so it is the match only when
// the result is not 0.
uint8_t FindBankverbindung(CHBCISmartCardAppNotepad& app, int32_t countryCode, const CStr255_AC& bankCode,
                           const CStr255_AC& userID, uint8_t skip, CardBankVerbindung& scratch)
{
    const CStr255_AC key = UpperCasedAppNotepad(userID);
    const int32_t wantedBank = CStr255_AC::ToLong(bankCode.Pascal());
    for (int r = 1; r <= CHBCISmartCardAppNotepad::kLastRecord; ++r) {
        if (r == skip)
            continue;
        HBCISecByteBlock record;
        if (!ReadNotepadRecord(app, static_cast<uint8_t>(r), record, __LINE__))
            return 0;
        if (ParseStoredConnection(record, scratch) && scratch.countryCode == countryCode &&
            scratch.bankCode == wantedBank && UpperCasedAppNotepad(scratch.userID) == key)
            return static_cast<uint8_t>(r);
    }
    return 0;
}

// ---- the record format -------------------------------------------------------

bool ParseNotepadRecord(const HBCISecByteBlock& record, const CTLVSpec& header, CardBankVerbindung& verbindung,
                        NotepadRecordValues& values)
{
    // Stands when the record has no version object; BuildNotepadRecord leaves that object out for
    // versions other than 2.
    values.version = 1;
    bool accepted = true;
    int commEntries = 0;
    WalkChildren(record, header, "ParseNotepadRecord", [&](const CTLVSpec& child) {
        switch (child.fTag) {
        case 0xC0:
        case 0xE0: {
            const CStr255_AC text = ValueText(record, child);
            // "002" gives 2, and text that is not a number gives 0, which is accepted. Anything
            // above 2 ends the walk and makes the result false.
            const int32_t version = AllDigits(text.View()) ? CStr255_AC::ToLong(text.Pascal()) : 0;
            values.version = static_cast<uint16_t>(version);
            if (version > 2 || version < 0) {
                accepted = false;
                return false;
            }
            return true;
        }
        case 0xE1:
            ParseBankData(record, child, verbindung, values);
            return true;
        case 0xE2:
            // The position of the E2 object decides its meaning: the first fills the main service
            // and address, the second the alternative ones.
            ParseCommEntry(record, child, ++commEntries, verbindung);
            return true;
        case 0xE3:
            ParseUserData(record, child, verbindung, values);
            return true;
        default:
            THROW_AC_ERROR(kBadCardData);
        }
    });
    return accepted;
}

// Fields without an object in the record keep what the caller put in them, so defaults have to be
// set before parsing.
void ParseBankData(const HBCISecByteBlock& record, const CTLVSpec& header, CardBankVerbindung& verbindung,
                   NotepadRecordValues& values)
{
    WalkChildren(record, header, "ParseBankData", [&](const CTLVSpec& child) {
        switch (child.fTag) {
        case 0xC1:
            verbindung.name = ValueText(record, child);
            break;
        case 0xC2:
            verbindung.countryCode = ValueNumber(record, child);
            break;
        case 0xC3:
            verbindung.bankCode = ValueNumber(record, child);
            break;
        case 0xC4:
            // Taken over as raw bytes and not interpreted, so that BuildBankData can write the
            // same bytes back.
            record.CopyRange(static_cast<uint32_t>(child.fValueOffset), static_cast<uint32_t>(child.fValueLength),
                             values.keyData);
            break;
        case 0xC5:
            values.flags = FirstValueByte(record, child);
            break;
        default:
            THROW_AC_ERROR(kBadCardData);
        }
        return true;
    });
}

void ParseCommEntry(const HBCISecByteBlock& record, const CTLVSpec& header, int count,
                    CardBankVerbindung& verbindung)
{
    WalkChildren(record, header, "ParseCommEntry", [&](const CTLVSpec& child) {
        switch (child.fTag) {
        case 0xC6: {
            const uint8_t b = FirstValueByte(record, child);
            // The service is stored as a digit or as its value.
            const int16_t service = b == 0x32 ? 2 : b == 0x31 ? 1 : b;
            if (count == 1)
                verbindung.commService = service;
            else if (count == 2)
                verbindung.commService2 = service;
            else
                THROW_AC_ERROR(kBadCardData);
            break;
        }
        case 0xC7: {
            const CStr255_AC address = ValueText(record, child);
            if (count == 1)
                verbindung.commAddress = address;
            else if (count == 2)
                verbindung.commAddress2 = address;
            else
                THROW_AC_ERROR(kBadCardData);
            break;
        }
        default:
            THROW_AC_ERROR(kBadCardData);
        }
        return true;
    });
}

void ParseUserData(const HBCISecByteBlock& record, const CTLVSpec& header, CardBankVerbindung& verbindung,
                   NotepadRecordValues& values)
{
    WalkChildren(record, header, "ParseUserData", [&](const CTLVSpec& child) {
        switch (child.fTag) {
        case 0xC8:
            verbindung.userID = ValueText(record, child);
            break;
        case 0xC9:
            verbindung.customerID = ValueText(record, child);
            break;
        case 0xCA:
            values.keys[0] = CSchluesselInfo(KeyGroup(record, child, 0), KeyGroup(record, child, 3));
            values.keys[1] = CSchluesselInfo(KeyGroup(record, child, 6), KeyGroup(record, child, 9));
            // Two keys take 4 × 3 = 12 characters and three take 18. Only exactly 18 brings in the
            // third key, otherwise keys[2] keeps its value.
            if (child.fValueLength == 18)
                values.keys[2] = CSchluesselInfo(KeyGroup(record, child, 12), KeyGroup(record, child, 15));
            break;
        default:
            THROW_AC_ERROR(kBadCardData);
        }
        return true;
    });
    // Counterpart of BuildUserData, which leaves out C9 when both IDs are equal. It has to wait
    // until the walk is over, as the objects may come in either order.
    if (verbindung.customerID.IsEmpty())
        verbindung.customerID = verbindung.userID;
}

HBCISecByteBlock BuildBankData(const CardBankVerbindung& verbindung, const NotepadRecordValues& values)
{
    HBCISecByteBlock bank;
    if (!verbindung.name.IsEmpty())
        AppendText(bank, 0xC1, verbindung.name, 20);
    const CStr255_AC country = CStr255_AC::FromLong(verbindung.countryCode);
    bank.AppendTLVString(0xC2, country.Pascal(), 3, 0x00);
    // An int32_t has at most 11 characters in decimal, so the limit of 30 never cuts the bank
    // code.
    AppendDecimal(bank, 0xC3, verbindung.bankCode, 30);
    if (values.keyData.size() > 0)
        bank.AppendTLVBlock(0xC4, values.keyData);
    bank.AppendTLVByte(0xC5, values.flags);
    return bank;
}

HBCISecByteBlock BuildCommEntries(const CardBankVerbindung& verbindung)
{
    HBCISecByteBlock entries;
    const auto appendEntry = [&entries](int16_t service, const CStr255_AC& address) {
        HBCISecByteBlock entry;
        entry.AppendTLVByte(0xC6, static_cast<uint8_t>(service & 0xFF));
        AppendText(entry, 0xC7, address, 50);
        entries.AppendTLVBlock(0xE2, entry);
    };
    // Written even when the address is empty. Without it a second entry would be read back as the
    // first, since only the order tells them apart.
    appendEntry(verbindung.commService, verbindung.commAddress);
    // With no second address its service is not stored either, and a later read gives the default
    // service 2.
    if (!verbindung.commAddress2.IsEmpty())
        appendEntry(verbindung.commService2, verbindung.commAddress2);
    return entries;
}

HBCISecByteBlock BuildUserData(const CardBankVerbindung& verbindung, const NotepadRecordValues& values)
{
    HBCISecByteBlock user;
    AppendText(user, 0xC8, verbindung.userID, 30);
    if (!(verbindung.customerID == verbindung.userID))
        AppendText(user, 0xC9, verbindung.customerID, 30);
    std::string keys;
    // The third key counts as present as soon as its number or its version is set. The text is
    // then 18 characters long, the length ParseUserData looks for.
    const bool third = !(values.keys[2].fNummer == CSchluesselInfo::kNone &&
                         values.keys[2].fVersion == CSchluesselInfo::kNone);
    for (int i = 0; i < (third ? 3 : 2); ++i)
        keys += KeyDigits(values.keys[i].fNummer) + KeyDigits(values.keys[i].fVersion);
    user.AppendTLVBytes(0xCA, keys.data(), static_cast<uint16_t>(keys.size()));
    return user;
}

// Builds the inner objects first, because a TLV object needs the length of its value in front of
// it. The communication entries are appended as they are, since each already has its own E2
// header.
HBCISecByteBlock BuildNotepadRecord(const CardBankVerbindung& verbindung, const NotepadRecordValues& values)
{
    HBCISecByteBlock content;
    if (values.version == 2)
        content.AppendTLVBytes(0xC0, "002", 3);
    content.AppendTLVBlock(0xE1, BuildBankData(verbindung, values));
    content.AppendBlock(BuildCommEntries(verbindung));
    content.AppendTLVBlock(0xE3, BuildUserData(verbindung, values));
    HBCISecByteBlock record;
    record.AppendTLVBlock(0xF0, content);
    return record;
}

// Derived from bit 0 of the flags alone and independent of the format version kept in
// `values.version`.
int16_t VersionFromFlags(uint8_t flags)
{
    return (flags & 0x01) != 0 ? 1 : 2;
}

// ---- detection -----------------------------------------------------------------

bool MakeNotepadApplications(CHBCISmartCard& card)
{
    // All three applications get this one PIN object, so its verified state is shared among them.
    // None of the objects is deleted here, and the function has no path that returns false.
    auto* pin = new CHBCISmartCardPIN_CSA_PW(card);
    pin->InitPIN();
    auto* notepad = new CHBCISmartCardAppNotepad(card, pin);
    card.SetActiveApplication(notepad);
    notepad->Init();
    auto* sign = new CHBCISmartCardAppSign(card, pin);
    sign->Init();
    auto* mf = new CHBCISmartCardAppSECCOS_MF(card, pin);
    mf->Init();
    return true;
}

// ---- kernel entries ------------------------------------------------------------

namespace {
// `app` points to an application obtained from the card and is not freed through this structure.
struct NotepadTarget {
    CHBCISmartCardAppNotepad* app = nullptr;
    int16_t readerClass = 1;
};

NotepadTarget FindNotepad(const unsigned char* readerName)
{
    if (readerName == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    CStr255_AC name;
    CStr255_AC::Assign(name, readerName);
    CHBCISmartCard& card = CHBCISCReaderHandler::GetInstance().GetReaderCard(name);
    NotepadTarget target;
    // A card without a notepad and an application of another class both end as null here, so the
    // callers get a usable pointer or an exception.
    target.app = dynamic_cast<CHBCISmartCardAppNotepad*>(card.GetApplication(MakeAIDName(CardAID::kNotepad)));
    if (target.app == nullptr)
        THROW_AC_ERROR(ACErr::kBadClass);
    target.readerClass = static_cast<int16_t>(target.app->GetReader().GetClassFromName(name));
    return target;
}
} // namespace

int32_t HBCIChipCardNotepadReadBankverbindung(const unsigned char* readerName, int16_t record,
                                              CardBankVerbindung* verbindung, unsigned char* empty,
                                              unsigned char* invalid)
{
    const int32_t result = RunCardEntry("HBCIChipCardNotepadReadBankverbindung", kUnitAppNotepad, 125, [&] {
        // Checked inside the lambda so that this error, too, passes through RunCardEntry. The two
        // flag pointers are optional and are written only when the read succeeded.
        if (verbindung == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        const NotepadTarget target = FindNotepad(readerName);
        NotepadRecordValues values;
        bool isEmpty = true;
        bool isInvalid = false;
        ReadBankverbindung(*target.app, target.readerClass, static_cast<uint8_t>(record), *verbindung, values,
                           isEmpty, isInvalid);
        if (empty != nullptr)
            *empty = isEmpty ? 1 : 0;
        if (invalid != nullptr)
            *invalid = isInvalid ? 1 : 0;
    });
    // Only this entry translates the code for a missing record, from -32561 to -32511; the other
    // three return the result as it comes.
    return result == kNoRecordAppNotepad ? -32511 : result;
}

int32_t HBCIChipCardNotepadUpdateBankverbindung(const unsigned char* readerName, int16_t record,
                                                CardBankVerbindung verbindung)
{
    return RunCardEntry("HBCIChipCardNotepadUpdateBankverbindung", kUnitAppNotepad, 194, [&] {
        const NotepadTarget target = FindNotepad(readerName);
        const uint8_t number = static_cast<uint8_t>(record);
        // What the card keeps beside the connection is written back as it is.
        CardBankVerbindung stored;
        NotepadRecordValues values;
        bool empty = true;
        bool invalid = false;
        // Fills `values` with the version, keys, key data and flags of the record, of which the
        // write then changes only flag bit 0. The final true refuses a connection that already
        // stands in another record.
        ReadBankverbindung(*target.app, target.readerClass, number, stored, values, empty, invalid);
        WriteBankverbindung(*target.app, target.readerClass, number, verbindung, values, true);
    });
}

int32_t HBCIChipCardNotepadAddBankverbindung(const unsigned char* readerName, CardBankVerbindung verbindung,
                                             int16_t* record)
{
    return RunCardEntry("HBCIChipCardNotepadAddBankverbindung", kUnitAppNotepad, 228, [&] {
        if (record == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        // `*record` is assigned after the connection is on the card, so a failure leaves the
        // caller's variable as it was.
        const NotepadTarget target = FindNotepad(readerName);
        *record = target.app->AddBankVerbindung(target.readerClass, verbindung);
    });
}

int32_t HBCIChipCardNotepadDeleteBankverbindung(const unsigned char* readerName, int16_t record)
{
    return RunCardEntry("HBCIChipCardNotepadDeleteBankverbindung", kUnitAppNotepad, 260, [&] {
        const NotepadTarget target = FindNotepad(readerName);
        // The old content is not looked at, so deleting a record that is already free just writes
        // its zeros again.
        target.app->DeleteBankverbindung(target.readerClass, static_cast<uint8_t>(record));
    });
}

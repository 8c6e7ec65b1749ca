// The bank connections of the GD-family signature cards: the EF_BNK records,
// the customer-ID file, the product stamps, the security profile from the
// key status bytes, and the kernel entries through which the application's
// assistants list, add, change and delete them.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "CKreditinstitutsCode.h"
#include "KernelEntry.h"
#include "UHBCISCReader.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardPINGD.h"
#include "UHBCIText.h"

namespace {
constexpr const char* kUnitAppGDBankverbindung = "VODARUR/UHBCISmartCardAppGD";
constexpr int32_t kDuplicateAppGDBankverbindung = -32577;
// Thrown by ReadBankverbindung for a record number outside the card's range. FindBankverbindung
// takes it as the end of its search, and the read entry passes it on as kNoSuchAnswer.
constexpr int32_t kBeyondLimit = -32561;
constexpr int32_t kMalformed = -32563;
constexpr int32_t kOutOfRange = -32765;
constexpr int32_t kNoSuchAnswer = -32511;
constexpr int32_t kUserCancel = 400;
// Callers test these two status words before the general check, so that a missing file or record
// counts as a normal answer and not as an error.
constexpr uint16_t kFileNotFound = 0x6A82;
constexpr uint16_t kRecordNotFound = 0x6A83;

constexpr uint8_t kBankRecordsSFI = 0x12;
constexpr uint8_t kProductStampSFI = 0x18;
constexpr uint16_t kMasterFileAppGDBankverbindung = 0x3F00;
constexpr uint16_t kKeyInfoFileAppGDBankverbindung = 0xA602;
constexpr uint16_t kVRKeyInfoFileAppGDBankverbindung = 0xA002;
constexpr uint16_t kCustomerIDFile = 0xA604;
// Both lengths follow from the last field of each layout: kExtraText ends at 124 + 30 = 154, and
// kVRCustomerID ends at 170 + 30 = 200.
constexpr uint32_t kGDRecordLength = 154;
constexpr uint32_t kVRRecordLength = 200;
constexpr uint32_t kCustomerIDLength = 30;
constexpr uint32_t kCustomerIDFileMax = 16000;
// A deletion that keeps failing while the PIN stays verified asks nobody,
// so it would never end: three restarts, then the last failure.
constexpr int kDeleteRestarts = 3;

// A byte range counted from the start of whatever block it is applied to: a bank record, a product
// stamp or the customer-ID file image.
struct FieldAppGDBankverbindung {
    uint32_t offset;
    uint32_t length;
};
// The fields from here to kExtraText follow one another without a gap, the service byte at 63
// included. Changing one length therefore moves every later offset and both record lengths.
constexpr FieldAppGDBankverbindung kCountry{0, 3};
constexpr FieldAppGDBankverbindung kBankCode{3, 30};
constexpr FieldAppGDBankverbindung kUserID{33, 30};
constexpr uint32_t kServiceOffset = 63;
constexpr FieldAppGDBankverbindung kAddress{64, 28};
constexpr FieldAppGDBankverbindung kAddressSuffix{92, 2};
constexpr FieldAppGDBankverbindung kBankText{94, 30};
constexpr FieldAppGDBankverbindung kExtraText{124, 30};
// VR-NetWorld only: profile code, status, number and version of each key.
constexpr uint32_t kVRSignatureKey = 154;
// Each key part takes 8 bytes, one for the profile, one for the status and six for number and
// version. So 154 + 8 = 162 starts the second part and 162 + 8 = 170 the customer ID.
constexpr uint32_t kVRDecryptionKey = 162;
constexpr FieldAppGDBankverbindung kVRCustomerID{170, 30};
// These two offsets belong to the product stamp record, not to the bank record. Together they end
// at byte 19, the shortest stamp that ReadStampRecord accepts.
constexpr FieldAppGDBankverbindung kProductName{4, 12};
constexpr FieldAppGDBankverbindung kProductVersion{16, 3};

// The execution error is checked first, because the status word says something only about a
// command that was carried out. The caller passes its own __LINE__, so that a failure is reported
// with the place of the call and not with this helper.
void CheckAppGDBankverbindung(int32_t code, bool ok, uint16_t sw, int line)
{
    CheckCardExecutionError(code, kUnitAppGDBankverbindung, line);
    CheckCardStatusWord(ok, sw, false, kUnitAppGDBankverbindung, line);
}

bool IsGDFamily(ChipkartenTyp type)
{
    // The code below treats the types in this list other than kVRNetWorld alike, so a type added
    // here gets the 154-byte record, the A602 key file and the customer-ID file.
    return type == Chipkarte::kGD22 || type == Chipkarte::kGD23 || type == Chipkarte::kVRNetWorld;
}

void RequireGDFamily(ChipkartenTyp type)
{
    if (!IsGDFamily(type))
        THROW_AC_ERROR(-32508);
}

// The length of the record is not checked here. Callers must already have made sure that it
// reaches field.offset + field.length, as ParseBankRecord and ReadStampRecord do.
CStr255_AC ReadTextAppGDBankverbindung(const HBCISecByteBlock& record, FieldAppGDBankverbindung field)
{
    return TrimmedCardText(record.data() + field.offset, field.length);
}

// Left-aligned, blank-padded, cut to the field.
void WriteTextAppGDBankverbindung(HBCISecByteBlock& record, FieldAppGDBankverbindung field, std::string_view text)
{
    // The blanks go in first, so that a shorter text leaves nothing of the old one behind. Bank
    // code 12345678 fills bytes 3 to 10 of a bank record and leaves blanks in 11 to 32.
    record.FillBytes(0x20, field.offset, field.length);
    record.SetBytes(text.data(), static_cast<uint32_t>(std::min<size_t>(text.size(), field.length)), field.offset);
}

// Signed decimal text; an empty, non-numeric or too large text counts as 0.
int32_t NumberFromText(const CStr255_AC& text)
{
    const std::string_view digits = text.View();
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must use up the whole text: "280" gives 280, while "28A" gives 0 although its
    // first two characters could be read.
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return value;
}

// The service byte as two BCD digits, nibbles above 9 skipped. Older
// software wrote the service as an ASCII digit or left a blank.
int16_t ServiceFromByte(uint8_t byte)
{
    int value = 0;
    // The high nibble comes first, so 0x99 gives 99 and 0x03 gives 3. In 0xFF both nibbles are
    // skipped and the result is 0.
    for (const uint8_t nibble : {static_cast<uint8_t>(byte >> 4), static_cast<uint8_t>(byte & 0x0F)}) {
        if (nibble <= 9)
            value = value * 10 + nibble;
    }
    // ASCII '0' to '2' are the bytes 0x30 to 0x32, which the loop has read as 30 to 32.
    // Subtracting 0x30 from the byte gives the digit, so 0x32 becomes service 2.
    if (value >= 30 && value <= 32)
        return static_cast<int16_t>(byte - 0x30);
    // The blank, 0x20, was read as 20 and stands for service 2.
    if (value == 20)
        return 2;
    return static_cast<int16_t>(value);
}

uint8_t ServiceByte(int16_t service)
{
    // The inverse of ServiceFromByte for the usual codes: 3 becomes 0x03 and 99 becomes 0x99. The
    // cast to unsigned keeps the remainder from being negative, so both digits stay within 0 to 9.
    const int value = static_cast<uint16_t>(service) % 100;
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

CStr255_AC UpperCasedAppGDBankverbindung(const CStr255_AC& text)
{
    // The conversion works in place on the Pascal buffer, so it is done on a copy and the caller's
    // text keeps its case.
    CStr255_AC upper = text;
    CStr255_AC::UpperCase(upper.Pascal());
    return upper;
}

// Two records are the same connection when country, bank, service and user ID agree, the user ID
// without regard to case. `upperUserID` must already be in upper case, since only the found side
// is converted here. Because the service counts, one user may hold a service-3 and a service-99
// record side by side.
bool SameConnection(const CardBankVerbindung& found, int32_t countryCode, int32_t bankCode, int16_t service,
                    const CStr255_AC& upperUserID)
{
    return found.countryCode == countryCode && found.bankCode == bankCode && found.commService == service &&
           UpperCasedAppGDBankverbindung(found.userID) == upperUserID;
}

// The key-status byte's code: 0x00 a key pair (2), 0x10 a key pair in use
// (5), anything else none (0).
uint8_t StatusCode(uint8_t status)
{
    if (status == 0x00)
        return 2;
    if (status == 0x10)
        return 5;
    return 0;
}

// Status, then number and version text at `offset` of a VR-NetWorld record.
CardKeyInfo KeyInfoFromRecord(const HBCISecByteBlock& record, uint32_t offset, char type)
{
    // ParseKeyInfo expects the status, the type letter and then six bytes of number and version.
    // The record has the profile byte in front and no type letter, so the entry is put together
    // here with the type given by the caller.
    uint8_t entry[8] = {record[offset + 1], static_cast<uint8_t>(type)};
    std::memcpy(entry + 2, record.data() + offset + 2, 6);
    return ParseKeyInfo(entry);
}

void KeyInfoIntoRecord(HBCISecByteBlock& record, uint32_t offset, uint8_t profile, const CardKeyInfo& info)
{
    // The reverse of KeyInfoFromRecord: entry[1], the place of the type letter, is left out, and
    // the profile byte goes in front of the status.
    uint8_t entry[8];
    BuildKeyInfo(info.status, info.number, info.version, entry);
    record.SetByte(profile, offset);
    record.SetByte(entry[0], offset + 1);
    record.SetBytes(entry + 2, 6, offset + 2);
}

CardKeyInfo NewKeyInfo(char type)
{
    // Status 8 with number and version 999 marks a key that is not known; ResetKeysOfConnection
    // writes the same values for a deleted connection.
    return CardKeyInfo{8, type, 999, 999};
}

uint16_t StatusAndType(uint8_t status, char type)
{
    // The type letter goes into the high byte and the status into the low one: 'S' (0x53) with
    // status 8 gives 0x5308.
    return static_cast<uint16_t>((static_cast<uint8_t>(type) << 8) | status);
}

// Two cases are kept apart: no PIN object at all raises the caller's own code `missing`, a PIN
// object of another class raises kBadClass. The read path and the write paths pass different codes
// for the first case.
CHBCISmartCardPINGD23& RequireGDPIN(CHBCISmartCardPIN* pin, int32_t missing)
{
    if (pin == nullptr)
        THROW_AC_ERROR(missing);
    auto* gd = dynamic_cast<CHBCISmartCardPINGD23*>(pin);
    if (gd == nullptr)
        THROW_AC_ERROR(ACErr::kBadClass);
    return *gd;
}

// Both verifications a change of the records needs, shown with `shown`.
void VerifyForUpdate(CHBCISmartCardPINGD23& pin, int16_t readerClass, const CardBankVerbindung& shown)
{
    const auto cls = static_cast<uint16_t>(readerClass);
    // The two verified states are tested separately, so the user is asked only for what is still
    // open. When both already hold, nothing is asked, and DeleteBankverbindung can call this again
    // on every restart.
    if (!pin.IsVerified())
        pin.MakeVerified(cls, shown);
    if (!pin.IsUpdatePINVerified())
        pin.VerifyUpdatePIN(cls, shown);
}

// Record n as it stands, with everything the card keeps beside it.
struct StoredRecord {
    CardBankVerbindung verbindung;
    CStr255_AC extraText;
    CardKeyInfo signatureKey;
    CardKeyInfo encryptionKey;
    // Reading a card other than VR-NetWorld sets both profiles to 8 as well, so a record that was
    // not read and one without a key part look alike here.
    uint8_t signatureProfile = 8;
    uint8_t encryptionProfile = 8;
    // Starts as true, so that a read failing before the record was parsed reports it as empty.
    bool empty = true;
};

// The key infos in `stored` are filled for a VR-NetWorld card only; for the other types they keep
// the values they had before the call.
void ReadStored(CHBCISmartCardAppGD23& app, int16_t readerClass, uint8_t n, StoredRecord& stored)
{
    app.ReadBankverbindung(readerClass, n, stored.verbindung, stored.extraText, stored.signatureKey,
                           stored.encryptionKey, stored.signatureProfile, stored.encryptionProfile, stored.empty);
}

void LogFailureAppGDBankverbindung(const CException_AC& failure, int line)
{
    KernelLogFailure(failure.GetError(), failure.GetSubCode(), nullptr, kUnitAppGDBankverbindung, line);
}
} // namespace

// ---- record layout ---------------------------------------------------------------

void CHBCISmartCardAppGD23::ParseBankRecord(const HBCISecByteBlock& record, ChipkartenTyp type,
                                            CardBankVerbindung& verbindung, GDBankRecordExtras& extras)
{
    const bool vrNetWorld = type == Chipkarte::kVRNetWorld;
    // A VR-NetWorld record without its key part is as malformed as any
    // other length.
    if (record.size() != kGDRecordLength && record.size() != kVRRecordLength)
        THROW_AC_ERROR(kMalformed);
    // The first check lets a record of 154 bytes pass for any type, but the key part read below
    // reaches byte 199, so a VR-NetWorld card must deliver all 200.
    if (vrNetWorld && record.size() != kVRRecordLength)
        THROW_AC_ERROR(kMalformed);
    // The record has no field for the name, so it is cleared and no name from an earlier
    // connection stays in the structure.
    verbindung.name = CStr255_AC();
    verbindung.countryCode = NumberFromText(ReadTextAppGDBankverbindung(record, kCountry));
    verbindung.bankCode = NumberFromText(ReadTextAppGDBankverbindung(record, kBankCode));
    verbindung.commService = ServiceFromByte(record[kServiceOffset]);
    verbindung.commAddress = ReadTextAppGDBankverbindung(record, kAddress);
    verbindung.commAddressSuffix = ReadTextAppGDBankverbindung(record, kAddressSuffix);
    verbindung.userID = ReadTextAppGDBankverbindung(record, kUserID);
    verbindung.bankText = ReadTextAppGDBankverbindung(record, kBankText);
    extras.extraText = ReadTextAppGDBankverbindung(record, kExtraText);
    // Only this layout carries the customer ID inside the record. For the other types
    // verbindung.customerID is left untouched here, and ReadBankverbindung fills it from the
    // customer-ID file.
    if (vrNetWorld) {
        extras.signatureProfile = record[kVRSignatureKey];
        extras.encryptionProfile = record[kVRDecryptionKey];
        extras.signatureKey = KeyInfoFromRecord(record, kVRSignatureKey, 'S');
        extras.encryptionKey = KeyInfoFromRecord(record, kVRDecryptionKey, 'V');
        verbindung.customerID = ReadTextAppGDBankverbindung(record, kVRCustomerID);
    } else {
        extras.signatureProfile = 8;
        extras.encryptionProfile = 8;
    }
}

HBCISecByteBlock CHBCISmartCardAppGD23::BuildBankRecord(ChipkartenTyp type, const CardBankVerbindung& verbindung,
                                                        const GDBankRecordExtras& extras)
{
    const bool vrNetWorld = type == Chipkarte::kVRNetWorld;
    const uint32_t length = vrNetWorld ? kVRRecordLength : kGDRecordLength;
    HBCISecByteBlock record(length);
    record.FillBytes(0x00, 0, length);
    if (vrNetWorld) {
        KeyInfoIntoRecord(record, kVRSignatureKey, extras.signatureProfile, extras.signatureKey);
        KeyInfoIntoRecord(record, kVRDecryptionKey, extras.encryptionProfile, extras.encryptionKey);
        WriteTextAppGDBankverbindung(record, kVRCustomerID, verbindung.customerID.View());
    }
    // Numbers are stored as decimal text from the left, so country 280 fills its field exactly and
    // NumberFromText reads it back. A text longer than its field loses its end in
    // WriteTextAppGDBankverbindung.
    WriteTextAppGDBankverbindung(record, kCountry, std::to_string(verbindung.countryCode));
    WriteTextAppGDBankverbindung(record, kBankCode, std::to_string(verbindung.bankCode));
    WriteTextAppGDBankverbindung(record, kUserID, verbindung.userID.View());
    record.SetByte(ServiceByte(verbindung.commService), kServiceOffset);
    WriteTextAppGDBankverbindung(record, kAddress, verbindung.commAddress.View());
    WriteTextAppGDBankverbindung(record, kAddressSuffix, verbindung.commAddressSuffix.View());
    WriteTextAppGDBankverbindung(record, kBankText, verbindung.bankText.View());
    WriteTextAppGDBankverbindung(record, kExtraText, extras.extraText.View());
    return record;
}

int16_t CHBCISmartCardAppGD23::SecurityProfile(ChipkartenTyp type, uint8_t encryptionStatus,
                                               uint8_t signatureStatus, uint8_t signatureProfile,
                                               uint8_t encryptionProfile)
{
    // The codes are 2 for a key pair, 5 for one in use and 0 for none; `a` stands for encryption
    // and `b` for signature.
    uint8_t a = StatusCode(encryptionStatus);
    const uint8_t b = StatusCode(signatureStatus);
    if (type == Chipkarte::kVRNetWorld) {
        // The two profile bytes go through the same table as the status bytes, so only a profile
        // byte of 0x10 gives 5. With profiles 6 and 6, as AddBankVerbindung writes them, and both
        // keys in use, `a` drops to 1 and the result is 1.
        const uint8_t c = StatusCode(encryptionProfile);
        const uint8_t d = StatusCode(signatureProfile);
        if (a == 5 && c < 5)
            a = 1;
        if (b == 5 && d <= 4)
            return a != 0 ? 1 : 0;
    }
    // The weaker key decides, except that a signature key in use gives at least 3. Status 0x10 for
    // both keys gives 5, 0x00 for both gives 2, a used signature key without an encryption key
    // gives 3, and a used encryption key with an unused signature key gives 2.
    uint8_t profile = std::min(a, b);
    if (b == 5)
        profile = std::max<uint8_t>(profile, 3);
    return profile;
}

// ---- customer-ID file --------------------------------------------------------------

void CHBCISmartCardAppGD23::ParseCustomerIDList(const HBCISecByteBlock& image, CustomerIDList& list)
{
    // The list is reset first, so a group that the image does not mention has a count of 0 and no
    // texts from an earlier call.
    list = CustomerIDList{};
    const uint8_t head = image.GetByte(0);
    // The high nibble of the first byte is the number of groups, at most 5, and the low nibble is
    // a format value that BuildCustomerIDList writes back unchanged.
    if (head >= 0x60)
        THROW_AC_ERROR(kMalformed);
    list.format = head & 0x0F;
    list.groupCount = head >> 4;
    // One directory byte per group follows the head: the group number, 1 to 5, in the high nibble
    // and the count of its texts in the low one. 0x21 means one text in group 2 and sets counts[1]
    // to 1.
    for (uint32_t i = 1; i <= list.groupCount; ++i) {
        const uint8_t group = image.GetByte(i);
        if (group > 0x5F || (group >> 4) == 0)
            THROW_AC_ERROR(kMalformed);
        if ((group & 0x0F) == CustomerIDList::kTexts)
            THROW_AC_ERROR(kOutOfRange);
        list.counts[(group >> 4) - 1] = group & 0x0F;
    }
    // The texts start right behind the directory and are taken in ascending group number, not in
    // the order of the directory bytes. With head 0x20 and directory 0x11 0x21 the text of group 1
    // lies at 3 to 32 and that of group 2 at 33 to 62.
    uint32_t offset = 1 + list.groupCount;
    for (int k = 0; k < CustomerIDList::kGroups; ++k) {
        for (int t = 0; t < list.counts[k]; ++t) {
            // The counts come from the card, so each text is checked against the real size of the
            // image before it is read.
            if (offset + kCustomerIDLength > image.size())
                THROW_AC_ERROR(ACErr::kEndOfData);
            list.texts[k][t] = TrimmedCardText(image.data() + offset, kCustomerIDLength);
            offset += kCustomerIDLength;
        }
    }
}

void CHBCISmartCardAppGD23::BuildCustomerIDList(HBCISecByteBlock& image, const CustomerIDList& list)
{
    if (list.groupCount > CustomerIDList::kGroups)
        THROW_AC_ERROR(kOutOfRange);
    // Head, directory and 30 bytes for each text: two groups with one text each need 1 + 2 + 60 =
    // 63 bytes.
    uint32_t needed = 1 + list.groupCount;
    for (int k = 0; k < list.groupCount; ++k) {
        if (list.counts[k] > CustomerIDList::kTexts)
            THROW_AC_ERROR(kOutOfRange);
        needed += list.counts[k] * kCustomerIDLength;
    }
    // The image only grows. A longer one keeps its length and the bytes behind the last text,
    // which the counts no longer reach when it is parsed again.
    if (image.size() < needed) {
        const uint32_t old = static_cast<uint32_t>(image.size());
        image.resize(needed);
        image.FillBytes(0x00, old, needed - old);
    }
    image.SetByte(static_cast<uint8_t>((list.groupCount << 4) | (list.format & 0x0F)), 0);
    uint32_t offset = 1 + list.groupCount;
    // Groups are numbered without gaps from 1 to groupCount, and an empty one still gets its
    // directory byte, such as 0x10 for group 1. A group above groupCount is not written, whatever
    // its count says.
    for (int k = 0; k < list.groupCount; ++k) {
        image.SetByte(static_cast<uint8_t>(((k + 1) << 4) | list.counts[k]), static_cast<uint32_t>(1 + k));
        for (int t = 0; t < list.counts[k]; ++t) {
            WriteTextAppGDBankverbindung(image, FieldAppGDBankverbindung{offset, kCustomerIDLength}, list.texts[k][t].View());
            offset += kCustomerIDLength;
        }
    }
}

namespace {
// The index of record n's group in the customer-ID file.
int CustomerIDGroup(uint8_t n)
{
    if (n < 1 || n > CustomerIDList::kGroups)
        THROW_AC_ERROR(kOutOfRange);
    return n - 1;
}

// Selects A604 so that the card answers its control parameters; false when
// the card has no such file. The size lies at bytes 4-5 of the answer.
bool SelectCustomerIDFile(CHBCISmartCard& card, uint32_t& size)
{
    HBCISecByteBlock parameters;
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = card.SelectFileByID(0x00, 0x00, kCustomerIDFile, &parameters, sw, ok, false);
    // This has to come before the general check, which looks at the same status word. A card
    // without the file is a normal case for both callers.
    if (code == 0 && sw == kFileNotFound)
        return false;
    CheckAppGDBankverbindung(code, ok, sw, __LINE__);
    // The size is read from bytes 4 and 5, high byte first, so at least six bytes are needed: 0x01
    // 0x2C gives 300.
    if (parameters.size() < 6)
        THROW_AC_ERROR(kMalformed);
    size = parameters.GetUShortBE(4);
    // Both callers read as many bytes as this says, one of them into a buffer of that size, so the
    // value from the card is limited first.
    if (size < 1 || size > kCustomerIDFileMax)
        THROW_AC_ERROR(ACErr::kBadLength);
    return true;
}
} // namespace

// ---- reading -----------------------------------------------------------------------

void CHBCISmartCardAppGD23::ReadBankverbindung(int16_t readerClass, uint8_t n, CardBankVerbindung& verbindung,
                                               CStr255_AC& extraText, CardKeyInfo& signatureKey,
                                               CardKeyInfo& encryptionKey, uint8_t& signatureProfile,
                                               uint8_t& encryptionProfile, bool& isEmpty)
{
    const ChipkartenTyp type = GetType();
    RequireGDFamily(type);
    // Cleared before anything can fail or return early, so that an empty record and a VR-NetWorld
    // card, for which no stamp is read below, come back without product data from the caller's
    // structure.
    verbindung.productName = CStr255_AC();
    verbindung.productVersion = CStr255_AC();
    CHBCISmartCardPINGD23& pin = RequireGDPIN(GetCard().GetPIN(CHBCISmartCardPINGD23::kType), ACErr::kBadClass);
    if (!pin.IsVerified())
        pin.MakeVerified(static_cast<uint16_t>(readerClass));
    // Record 0 is no record: READ RECORD would take the card's current one.
    if (n == 0 || (n >= 3 && GetCardVersion() <= 0x22) || n >= 6) {
        isEmpty = true;
        THROW_AC_ERROR(kBeyondLimit);
    }

    // The records lie in the application; reading the card identification
    // left the master file selected.
    MakeActive();
    HBCISecByteBlock record;
    uint16_t sw = 0;
    bool ok = false;
    int32_t code = GetCard().ReadRecord(n, kBankRecordsSFI, record, sw, ok);
    CheckAppGDBankverbindung(code, ok, sw, __LINE__);
    GDBankRecordExtras extras;
    ParseBankRecord(record, type, verbindung, extras);
    extraText = extras.extraText;
    signatureProfile = extras.signatureProfile;
    encryptionProfile = extras.encryptionProfile;
    const bool vrNetWorld = type == Chipkarte::kVRNetWorld;
    if (vrNetWorld) {
        signatureKey = extras.signatureKey;
        encryptionKey = extras.encryptionKey;
    }
    // Bank code and user ID decide together, so a record with a user ID but no readable bank code
    // still counts as used. For an empty record the function ends here, and the security profile
    // keeps the value the caller passed in.
    isEmpty = verbindung.bankCode == 0 && verbindung.userID.IsEmpty();
    if (isEmpty)
        return;

    // The user keys' status bytes; the VR-NetWorld card has one key set.
    uint8_t index = n;
    // The VR-NetWorld key file is reached through the master file, which leaves the application;
    // the other cards have A602 within reach of the application. With a single key set the index
    // is 1 whatever the record number.
    if (vrNetWorld) {
        SelectFID(kMasterFileAppGDBankverbindung);
        SelectFID(kVRKeyInfoFileAppGDBankverbindung);
        index = 1;
    } else {
        SelectFID(kKeyInfoFileAppGDBankverbindung);
    }
    // Each connection takes 32 bytes of the key file, behind one leading byte: index 1 starts at
    // 1, index 3 at 65. Of the 16 bytes read, byte 0 is used as the status of the encryption key
    // and byte 8 as that of the signature key.
    const HBCISecByteBlock status = ReadSelected(static_cast<uint16_t>(32 * (index - 1) + 1), 16);
    verbindung.securityProfile =
        SecurityProfile(type, status[0], status[8], extras.signatureProfile, extras.encryptionProfile);
    if (vrNetWorld) {
        // The way through the master file left the application, so it is selected again by its AID
        // before the caller goes on. The customer ID needs no further step, as it came with the
        // record.
        code = GetCard().SelectByName(0x0C, CardAID::kVRNetWorld, sizeof CardAID::kVRNetWorld, nullptr, sw, ok);
        CheckAppGDBankverbindung(code, ok, sw, __LINE__);
        return;
    }

    verbindung.customerID = CStr255_AC();
    uint32_t size = 0;
    // ReadSelected works on the file that SelectCustomerIDFile has just selected, so no other
    // selection may come between the two.
    if (SelectCustomerIDFile(GetCard(), size)) {
        CustomerIDList list;
        ParseCustomerIDList(ReadSelected(0, size), list);
        const int group = CustomerIDGroup(n);
        if (list.counts[group] > 0)
            verbindung.customerID = list.texts[group][0];
    }
    // A card without the file, a group without texts and a blank text all end here: the user ID
    // then serves as the customer ID.
    if (verbindung.customerID.IsEmpty())
        verbindung.customerID = verbindung.userID;
    ReadProductStamp(n, verbindung);
}

uint8_t CHBCISmartCardAppGD23::FindBankverbindung(int16_t readerClass, int32_t countryCode,
                                                  const CStr255_AC& bankCode, const CStr255_AC& userID,
                                                  int16_t commService, uint8_t skip, CardBankVerbindung& scratch)
{
    const int32_t bank = NumberFromText(bankCode);
    // Converted once before the loop, because SameConnection expects its last argument in upper
    // case.
    const CStr255_AC key = UpperCasedAppGDBankverbindung(userID);
    for (uint8_t i = 1; i <= GetMaxBVIndex(); ++i) {
        // `skip` leaves out one record, so that an update does not find the very record it is
        // about to replace. Records start at 1, so 0 skips none.
        if (i == skip)
            continue;
        StoredRecord stored;
        // Fields that the read does not set keep the values in `scratch`, so each round starts
        // from what the round before left there.
        stored.verbindung = scratch;
        try {
            ReadStored(*this, readerClass, i, stored);
        } catch (const CException_AC& failure) {
            // A number past the end of the card means there is nothing more to search, so the
            // answer is 0 for not found. Any other failure goes on to the caller, since the
            // records would not all have been compared.
            if (failure.GetError() == kBeyondLimit)
                return 0;
            throw;
        }
        // On a match `scratch` holds the connection that was found; on 0 it holds the last record
        // that was read.
        scratch = stored.verbindung;
        if (!stored.empty && SameConnection(scratch, countryCode, bank, commService, key))
            return i;
    }
    return 0;
}

// ---- product stamps ----------------------------------------------------------------

namespace {
// Record n of the product stamps; false when the card has none.
bool ReadStampRecord(CHBCISmartCard& card, uint8_t n, HBCISecByteBlock& record)
{
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = card.ReadRecord(n, kProductStampSFI, record, sw, ok);
    // Tested before the general check, so a card without stamps is no error: ReadProductStamp then
    // leaves the fields blank and WriteProductStamp does nothing.
    if (code == 0 && (sw == kFileNotFound || sw == kRecordNotFound))
        return false;
    CheckAppGDBankverbindung(code, ok, sw, __LINE__);
    // 16 + 3 = 19 bytes are the least that both fields need, and the field helpers do not check
    // the length themselves.
    if (record.size() < kProductVersion.offset + kProductVersion.length)
        THROW_AC_ERROR(kMalformed);
    return true;
}
} // namespace

void CHBCISmartCardAppGD23::ReadProductStamp(uint8_t n, CardBankVerbindung& verbindung)
{
    verbindung.productName = CStr255_AC();
    verbindung.productVersion = CStr255_AC();
    HBCISecByteBlock record;
    if (!ReadStampRecord(GetCard(), n, record))
        return;
    verbindung.productName = ReadTextAppGDBankverbindung(record, kProductName);
    verbindung.productVersion = ReadTextAppGDBankverbindung(record, kProductVersion);
}

void CHBCISmartCardAppGD23::WriteProductStamp(uint8_t n, const CardBankVerbindung& verbindung)
{
    // The record is read, changed and written back whole, because the first four bytes and
    // whatever follows byte 18 are not handled here and must survive. The update also keeps the
    // length that the card delivered.
    HBCISecByteBlock record;
    if (!ReadStampRecord(GetCard(), n, record))
        return;
    WriteTextAppGDBankverbindung(record, kProductName, verbindung.productName.View());
    WriteTextAppGDBankverbindung(record, kProductVersion, verbindung.productVersion.View());
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code =
        GetCard().UpdateRecord(n, kProductStampSFI, record.data(), static_cast<uint32_t>(record.size()), sw, ok);
    CheckAppGDBankverbindung(code, ok, sw, __LINE__);
}

// ---- writing ------------------------------------------------------------------------

namespace {
// The customer-ID file after `change`, written back whole; nothing when the
// card has no such file.
template <class Change>
void RewriteCustomerIDs(CHBCISmartCard& card, Change change)
{
    // The file has no fixed place for a text: one more group or text moves all that follow. It is
    // therefore read, parsed, changed in memory and written as a whole. An exception from the
    // parser or from `change` comes before the write and leaves the file as it was.
    uint32_t size = 0;
    if (!SelectCustomerIDFile(card, size))
        return;
    HBCISecByteBlock image(size);
    image.FillBytes(0, 0, size);
    uint32_t position = 0;
    uint16_t sw = 0;
    bool ok = false;
    int32_t code = card.ReadBinaryAll(0, 0, position, image, sw, ok);
    CheckAppGDBankverbindung(code, ok, sw, __LINE__);
    CustomerIDList list;
    CHBCISmartCardAppGD23::ParseCustomerIDList(image, list);
    change(list);
    CHBCISmartCardAppGD23::BuildCustomerIDList(image, list);
    code = card.UpdateBinaryAll(0, 0, image.data(), static_cast<uint32_t>(image.size()), sw, ok);
    CheckAppGDBankverbindung(code, ok, sw, __LINE__);
}
} // namespace

namespace {
// The keys of deleted connection n back to "not known": user key pairs on
// the card are replaced by new ones nobody knows, the bank keys forgotten.
void ResetKeysOfConnection(CHBCISmartCardAppGD23& app, uint8_t n)
{
    // GetKeyID counts connections from 0, the records from 1. Its third argument is 0 for the user
    // keys in this loop and 1 for the bank keys in the next.
    const auto index = static_cast<uint8_t>(n - 1);
    for (const uint8_t kind : {uint8_t{0}, uint8_t{1}}) {
        const char type = kind == 0 ? 'S' : 'V';
        const uint8_t kid = app.GetKeyID(index, kind, 0, false);
        CardKeyInfo info;
        app.ReadKeyInfo(kid, info);
        // The same two status values that StatusCode counts as a key pair. Only then is there
        // something to replace; otherwise it is enough to mark the key as not known.
        if (info.status == 0x00 || info.status == 0x10) {
            // Connection n uses 0x80 + n for its signature key and 0x85 + n for its encryption
            // key, so connection 2 has 0x82 and 0x87. With n from 1 to 5 the two ranges, 0x81 to
            // 0x85 and 0x86 to 0x8A, do not meet.
            const auto reference = static_cast<uint8_t>((kind == 0 ? 0x80 : 0x85) + n);
            app.GenerateKeyPair(999, 999, kid, reference, false, 0xFF, type, 8);
        } else {
            app.WriteKeyInfo(kid, StatusAndType(8, type), 999, 999);
        }
    }
    for (const uint8_t kind : {uint8_t{0}, uint8_t{1}}) {
        const uint8_t kid = app.GetKeyID(index, kind, 1, false);
        app.WriteKeyInfo(kid, StatusAndType(8, kind == 0 ? 'S' : 'V'), 999, 999);
    }
}
} // namespace

// `verbindung` is passed by value because the product name and version are replaced below before
// the stamp is written. The record, the stamp and the customer-ID file are written one after
// another, and an exception from a later write leaves the earlier ones on the card.
void CHBCISmartCardAppGD23::WriteBankverbindung(int16_t readerClass, uint8_t n, CardBankVerbindung verbindung,
                                                const CStr255_AC& extraText, const CardKeyInfo& signatureKey,
                                                const CardKeyInfo& encryptionKey, uint8_t signatureProfile,
                                                uint8_t encryptionProfile, bool checkDuplicate)
{
    CHBCISmartCardPINGD23& pin = RequireGDPIN(GetPIN(), ACErr::kMemFull);
    const ChipkartenTyp type = GetType();
    RequireGDFamily(type);
    // The update entry asks for this check, with n left out of the search. AddBankVerbindung
    // passes false, as it has already compared the records itself.
    if (checkDuplicate) {
        CardBankVerbindung scratch;
        const CStr255_AC bankCode(std::to_string(verbindung.bankCode).c_str());
        if (FindBankverbindung(readerClass, verbindung.countryCode, bankCode, verbindung.userID,
                               verbindung.commService, n, scratch) != 0)
            THROW_AC_ERROR(kDuplicateAppGDBankverbindung);
    }
    const GDBankRecordExtras extras{extraText, signatureKey, encryptionKey, signatureProfile, encryptionProfile};
    // Built before the PIN is asked for and before anything is written. For types other than
    // VR-NetWorld the key infos and profiles in `extras` do not enter the record.
    const HBCISecByteBlock record = BuildBankRecord(type, verbindung, extras);
    VerifyForUpdate(pin, readerClass, verbindung);
    MakeActive();
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code =
        GetCard().UpdateRecord(n, kBankRecordsSFI, record.data(), static_cast<uint32_t>(record.size()), sw, ok);
    CheckAppGDBankverbindung(code, ok, sw, __LINE__);

    // The stamp names the software that wrote the record last, so what the caller put into these
    // two fields is not used.
    verbindung.productName = GetHBCIProductName();
    verbindung.productVersion = GetHBCIProductVersion();
    WriteProductStamp(n, verbindung);
    // The customer ID of this card is already in the record at byte 170, so no separate file has
    // to follow.
    if (type == Chipkarte::kVRNetWorld)
        return;
    RewriteCustomerIDs(GetCard(), [&](CustomerIDList& list) {
        const int group = CustomerIDGroup(n);
        // The group must lie within groupCount or BuildCustomerIDList would not write it. If the
        // file has one group and n is 3, the count rises to 3 and group 2 is written as empty.
        // Other groups keep their texts, while this one is left with a single text, the one
        // ReadBankverbindung takes.
        list.groupCount = std::max(list.groupCount, n);
        list.counts[group] = 1;
        list.texts[group][0] = verbindung.customerID;
    });
}

uint8_t CHBCISmartCardAppGD23::AddBankVerbindung(int16_t readerClass, const CardBankVerbindung& verbindung)
{
    const ChipkartenTyp type = GetType();
    RequireGDFamily(type);
    const CStr255_AC key = UpperCasedAppGDBankverbindung(verbindung.userID);
    uint8_t free = 0;
    // The loop goes on after the first free record, because a duplicate may still lie behind it.
    // Nothing is written until all records have been read.
    for (uint8_t i = 1; i <= GetMaxBVIndex(); ++i) {
        StoredRecord found;
        ReadStored(*this, readerClass, i, found);
        if (found.empty) {
            if (free == 0)
                free = i;
        } else if (SameConnection(found.verbindung, verbindung.countryCode, verbindung.bankCode, verbindung.commService, key)) {
            THROW_AC_ERROR(kDuplicateAppGDBankverbindung);
        }
    }
    if (free == 0)
        THROW_AC_ERROR(ACErr::kMemFull);
    // A new connection starts with unknown keys and without extra text. The duplicate check is off
    // because the loop above has already done it.
    WriteBankverbindung(readerClass, free, verbindung, CStr255_AC(), NewKeyInfo('S'), NewKeyInfo('V'), 6, 6, false);
    if (verbindung.commService == 3) {
        // The TAN-block state of the user encryption key: active, no TANs.
        // (The VR-NetWorld card selects its application again after it.)
        WriteTANBlockState(GetKeyID(static_cast<uint8_t>(free - 1), 1, 0, false), nullptr);
    }
    return free;
}

void CHBCISmartCardAppGD23::DeleteBankverbindung(int16_t readerClass, uint8_t n)
{
    const ChipkartenTyp type = GetType();
    RequireGDFamily(type);
    CHBCISmartCardPINGD23& pin = RequireGDPIN(GetPIN(), ACErr::kMemFull);
    StoredRecord stored;
    ReadStored(*this, readerClass, n, stored);
    // Deleting an empty record succeeds without a PIN for updates and without touching the keys.
    if (stored.empty)
        return;
    const CardBankVerbindung& old = stored.verbindung;
    const uint32_t length = type == Chipkarte::kVRNetWorld ? kVRRecordLength : kGDRecordLength;
    // With every byte 0xFF the number fields hold no digits and the service byte has no valid
    // nibble, so country, bank code and service all read back as 0.
    HBCISecByteBlock deleted(length);
    deleted.FillBytes(0xFF, 0, length);

    // The first try and kDeleteRestarts further ones make four at most. Each round repeats all
    // steps from the verification on, which is possible because the record gets the same bytes
    // again and `old` was read before the loop.
    for (int restarts = 0;; ++restarts) {
        try {
            VerifyForUpdate(pin, readerClass, old);
            MakeActive();
            uint16_t sw = 0;
            bool ok = false;
            const int32_t code = GetCard().UpdateRecord(n, kBankRecordsSFI, deleted.data(), length, sw, ok);
            CheckAppGDBankverbindung(code, ok, sw, __LINE__);
            if (type == Chipkarte::kVRNetWorld) {
                // The card keeps its one key set: the host is only told.
                const CKreditinstitutsCode bank(std::to_string(old.bankCode).c_str());
                const int32_t answer = CHBCICallback::GetInstance().AlertText(old.countryCode, bank, old.userID, 2,
                                                                              GetHBCIText(9000, 16), false);
                // An answer other than 0 is thrown inside the try block, so it takes the same way
                // as a card failure: kUserCancel ends the deletion, another code starts the next
                // round.
                if (answer != 0)
                    THROW_AC_ERROR(answer);
                return;
            }
            // The group keeps its directory byte with a count of 0 and the texts behind it move
            // up. After group 1 of two is deleted, the text of group 2 starts at 3 instead of 33.
            RewriteCustomerIDs(GetCard(), [&](CustomerIDList& list) { list.counts[CustomerIDGroup(n)] = 0; });
            ResetKeysOfConnection(*this, n);
            return;
        } catch (const CException_AC& failure) {
            LogFailureAppGDBankverbindung(failure, __LINE__);
            // A cancel by the user must end the loop at once, or the next round would ask for the
            // PIN again.
            if (failure.GetError() == kUserCancel || restarts == kDeleteRestarts)
                throw;
        }
    }
}

// ---- kernel entries ----------------------------------------------------------------

namespace {
struct GDTarget {
    CHBCISmartCardAppGD23* app = nullptr;
    int16_t readerClass = 1;
};

// Turns the reader name from the caller into the application object and the class number that the
// card methods take. The checks run in this order so that a null name is refused before the reader
// is looked up.
GDTarget FindGDApplication(const unsigned char* readerName)
{
    if (readerName == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    CStr255_AC name;
    CStr255_AC::Assign(name, readerName);
    CHBCISmartCard& card = CHBCISCReaderHandler::GetInstance().GetReaderCard(name);
    GDTarget target;
    // The search names kGD23, but the class of the object decides: no application and one of
    // another class both give a null pointer and end in kBadClass.
    target.app = dynamic_cast<CHBCISmartCardAppGD23*>(card.FindApplicationOfType(Chipkarte::kGD23));
    if (target.app == nullptr)
        THROW_AC_ERROR(ACErr::kBadClass);
    target.readerClass = static_cast<int16_t>(target.app->GetReader().GetClassFromName(name));
    return target;
}

} // namespace

int32_t HBCIChipCardRDHReadBankverbindung(const unsigned char* readerName, int16_t record,
                                          CardBankVerbindung* verbindung, unsigned char* isEmpty)
{
    StoredRecord stored;
    const int32_t result = RunCardEntry("HBCIChipCardRDHReadBankverbindung", kUnitAppGDBankverbindung, __LINE__, [&] {
        if (verbindung == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        // The caller's values go in first, because the read leaves some fields alone, such as the
        // security profile of an empty record. They are copied back after a successful read, so a
        // failure leaves the caller's structure unchanged.
        stored.verbindung = *verbindung;
        const GDTarget target = FindGDApplication(readerName);
        ReadStored(*target.app, target.readerClass, static_cast<uint8_t>(record), stored);
        *verbindung = stored.verbindung;
    });
    // Set after a failure too, with the value `stored` has by then, so the caller must look at the
    // result before relying on it.
    if (isEmpty != nullptr)
        *isEmpty = stored.empty ? 1 : 0;
    // The application reads records 1, 2, ... until this answer.
    return result == kBeyondLimit ? kNoSuchAnswer : result;
}

int32_t HBCIChipCardRDHUpdateBankverbindung(const unsigned char* readerName, int16_t record,
                                            CardBankVerbindung verbindung)
{
    return RunCardEntry("HBCIChipCardRDHUpdateBankverbindung", kUnitAppGDBankverbindung, __LINE__, [&] {
        const GDTarget target = FindGDApplication(readerName);
        const auto n = static_cast<uint8_t>(record);
        StoredRecord stored;
        // CardBankVerbindung has no place for the extra text, the key infos and the profiles. They
        // are read from the card first and handed back to WriteBankverbindung, which would
        // otherwise replace them when it writes the whole record.
        ReadStored(*target.app, target.readerClass, n, stored);
        target.app->WriteBankverbindung(target.readerClass, n, verbindung, stored.extraText, stored.signatureKey,
                                        stored.encryptionKey, stored.signatureProfile, stored.encryptionProfile,
                                        true);
    });
}

int32_t HBCIChipCardRDHAddBankverbindung(const unsigned char* readerName, CardBankVerbindung verbindung,
                                         int16_t* record)
{
    return RunCardEntry("HBCIChipCardRDHAddBankverbindung", kUnitAppGDBankverbindung, __LINE__, [&] {
        // Checked before the card is touched, so that no connection is created whose number could
        // not be returned.
        if (record == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        const GDTarget target = FindGDApplication(readerName);
        const uint8_t first = target.app->AddBankVerbindung(target.readerClass, verbindung);
        *record = first;
        if (verbindung.commService != 3)
            return;
        // A service-3 connection keeps a companion record; without it the
        // first one is taken back.
        CardBankVerbindung companion = verbindung;
        // The other fields stay equal. The different service keeps SameConnection from taking the
        // companion for a duplicate of the first record, and 99 fits the two digits of the service
        // byte.
        companion.commService = 99;
        try {
            target.app->AddBankVerbindung(target.readerClass, companion);
        } catch (const CException_AC&) {
            // The companion's failure is what the caller needs to hear.
            try {
                // DeleteBankverbindung also resets the keys and the customer ID of the record, or
                // tells the host on a VR-NetWorld card. A failure here is only logged, so that it
                // does not take the place of the first one.
                target.app->DeleteBankverbindung(target.readerClass, first);
            } catch (const CException_AC& failure) {
                LogFailureAppGDBankverbindung(failure, __LINE__);
            }
            // The inner handler has ended by now, so this throws the companion's exception again
            // and not one from the deletion.
            throw;
        }
    });
}

int32_t HBCIChipCardRDHDeleteBankverbindung(const unsigned char* readerName, uint8_t record)
{
    return RunCardEntry("HBCIChipCardRDHDeleteBankverbindung", kUnitAppGDBankverbindung, __LINE__, [&] {
        const GDTarget target = FindGDApplication(readerName);
        target.app->DeleteBankverbindung(target.readerClass, record);
    });
}

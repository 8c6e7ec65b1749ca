/*
 * Keeps bank connections in 88-byte records on a DDV card, has the card compute MACs over 20-byte
 * hashes and maintains a sequence counter that is cached after the first read. The kernel entries
 * find the application through the reader name and call its methods, which activate it, exchange
 * records with the card and convert them with ParseBankRecord and BuildBankRecord. Bank record
 * changes pass through WriteRecordOnceVerified and therefore need a PIN object. Type 0 inherits
 * all this from type 1 and brings its own AID, CID check and MAC commands.
 */
#include "UHBCISmartCardAppDDV.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "CException_AC.h"
#include "CHBCIProtokollHandler.h"
#include "KernelEntry.h"
#include "UHBCISCReader.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCardPINDDV.h"

namespace {
constexpr const char* kUnitAppDDV = "VODARUR/UHBCISmartCardAppDDV";
constexpr int32_t kDuplicate = -32577;
// Taken as the end of the record file: the record scans stop on it quietly, and the read entry
// turns it into -32511.
constexpr int32_t kNoRecord = -32561;
constexpr size_t kRecordLength = 88;

// Offsets and lengths of the bank record's fields.
struct Field {
    uint32_t offset;
    uint32_t length;
};
// The fields adjoin without gaps and end at 58 + 30 = 88, which is kRecordLength. Changing one
// length moves every later offset. Bank code and service are BCD, two digits to a byte; the others
// are text.
constexpr Field kName{0, 20};
constexpr Field kBankCode{20, 4};
constexpr Field kService{24, 1};
constexpr Field kAddress{25, 28};
constexpr Field kAddressSuffix{53, 2};
constexpr Field kCountry{55, 3};
constexpr Field kUserID{58, 30};

// The execution code is judged first, since a status word has meaning only when the command
// reached the card.
void Check(int32_t code, bool ok, uint16_t sw, int line)
{
    CheckCardExecutionError(code, kUnitAppDDV, line);
    CheckCardStatusWord(ok, sw, false, kUnitAppDDV, line);
}

CStr255_AC ReadText(const HBCISecByteBlock& record, Field field)
{
    return TrimmedCardText(record.data() + field.offset, field.length);
}

// Left-aligned, blank-padded, cut to the field.
void WriteText(HBCISecByteBlock& record, Field field, std::string_view text)
{
    record.FillBytes(0x20, field.offset, field.length);
    std::memcpy(record.data() + field.offset, text.data(), std::min<size_t>(text.size(), field.length));
}

CStr255_AC UpperCased(const CStr255_AC& text)
{
    // Works on a copy, so the connection passed in keeps its spelling and only the comparison
    // ignores case.
    CStr255_AC upper = text;
    CStr255_AC::UpperCase(upper.Pascal());
    return upper;
}

bool IsEndOfRecords(const CException_AC& failure)
{
    return failure.GetError() == kNoRecord;
}

std::string DecimalText(int64_t value)
{
    return std::to_string(value);
}
} // namespace

// ---- the bank record ---------------------------------------------------------

void ParseBankRecord(const HBCISecByteBlock& record, CardBankVerbindung& verbindung, bool& empty)
{
    // The field reads below use fixed offsets, so any other length is refused before the first of
    // them.
    if (record.size() != kRecordLength)
        THROW_AC_ERROR(-32563);
    verbindung.name = ReadText(record, kName);
    uint64_t bankCode = record.GetBCDNumber(kBankCode.offset, 8);
    // A blank field read as digits.
    if (bankCode == 20202020)
        bankCode = 0;
    verbindung.bankCode = static_cast<int32_t>(bankCode);
    const uint64_t service = record.GetBCDNumber(kService.offset, 2);
    // The service byte may hold a text digit or plain BCD: 0x31 reads as 31 and becomes 1, while
    // 0x03 reads as 3 and is kept by the last branch.
    if (service >= 30 && service <= 32)
        verbindung.commService = static_cast<int16_t>(service - 30); // an ASCII digit
    else if (service == 20)
        verbindung.commService = 2; // a blank
    else
        verbindung.commService = static_cast<int16_t>(service);
    verbindung.commAddress = ReadText(record, kAddress);
    verbindung.commAddressSuffix = ReadText(record, kAddressSuffix);
    verbindung.countryCode = CStr255_AC::ToLong(ReadText(record, kCountry).Pascal());
    verbindung.userID = ReadText(record, kUserID);
    // The record has no field for a customer ID or a product, so the user ID serves as both IDs
    // and the product texts are cleared. A connection that is written and read back loses its own
    // values for these.
    verbindung.customerID = verbindung.userID;
    verbindung.productName = CStr255_AC();
    verbindung.productVersion = CStr255_AC();
    // Both parts must be missing. A record with only a user ID counts as occupied, while a name or
    // address alone does not.
    empty = verbindung.bankCode == 0 && verbindung.userID.IsEmpty();
}

HBCISecByteBlock BuildBankRecord(const CardBankVerbindung& verbindung)
{
    HBCISecByteBlock record(kRecordLength);
    record.FillBytes(0x00, 0, kRecordLength);
    WriteText(record, kName, verbindung.name.View());
    // The remainders keep the values within the digits their fields can hold, eight here and two
    // for the service. Service 2 is stored as byte 0x02, not as a text digit, and ParseBankRecord
    // returns it as 2.
    record.SetBCDNumber(static_cast<uint32_t>(verbindung.bankCode) % 100000000u, kBankCode.offset, 8);
    record.SetBCDNumber(static_cast<uint16_t>(verbindung.commService) % 100u, kService.offset, 2);
    WriteText(record, kAddress, verbindung.commAddress.View());
    WriteText(record, kAddressSuffix, verbindung.commAddressSuffix.View());
    // The country code is stored as text, unlike the bank code: 280 fills the field, 49 is
    // followed by a blank.
    WriteText(record, kCountry, DecimalText(verbindung.countryCode));
    WriteText(record, kUserID, verbindung.userID.View());
    return record;
}

HBCISecByteBlock BuildDeletedBankRecord()
{
    HBCISecByteBlock record(kRecordLength);
    record.FillBytes(0x00, 0, kRecordLength);
    // Only these three text fields become blanks. Bank code, service, country and user ID stay
    // zero bytes, and the zero bank code meets the first half of ParseBankRecord's test for an
    // empty record.
    for (Field field : {kName, kAddress, kAddressSuffix})
        record.FillBytes(0x20, field.offset, field.length);
    return record;
}

// ---- type 1 ----------------------------------------------------------------

CHBCISmartCardAppDDVTyp1::CHBCISmartCardAppDDVTyp1(CHBCISmartCard& card)
    : CHBCISmartCardAppDDVTyp1(card, MakeAIDName(CardAID::kDDVTyp1))
{
}

// The key name comes in as an argument because a virtual GetAID call during construction would not
// reach the type 0 override. The PIN starts as null and has to be set before a bank record can be
// written.
CHBCISmartCardAppDDVTyp1::CHBCISmartCardAppDDVTyp1(CHBCISmartCard& card, const CStr255_AC& keyName)
    : CHBCISmartCardAppDK(card, keyName, nullptr)
{
}

CStr255_AC CHBCISmartCardAppDDVTyp1::GetAID() const
{
    return MakeAIDName(CardAID::kDDVTyp1);
}

void CHBCISmartCardAppDDVTyp1::Init()
{
    CHBCISmartCardAppDK::Init();
    // Sends a selection only if the application is not the active one after the base
    // initialisation.
    MakeActive();
}

void CHBCISmartCardAppDDVTyp1::ReadBankverbindung(uint8_t record, CardBankVerbindung& verbindung, bool& empty)
{
    // The profile is not part of the record and ParseBankRecord leaves it alone. It is set before
    // any card access, so it changes even when the read fails.
    verbindung.securityProfile = 5;
    MakeActive();
    HBCISecByteBlock answer;
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().ReadRecord(record, kSFIBankRecords, answer, sw, ok);
    Check(code, ok, sw, __LINE__);
    ParseBankRecord(answer, verbindung, empty);
}

void CHBCISmartCardAppDDVTyp1::WriteRecordOnceVerified(int16_t readerClass, const CardBankVerbindung& shown,
                                                       uint8_t record, const HBCISecByteBlock& data)
{
    CHBCISmartCardPIN* pin = GetPIN();
    if (pin == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    // An earlier successful verification is reused. Otherwise the PIN is verified now, with
    // `shown` as the connection it concerns: the new data when writing, the old record when
    // deleting.
    if (!pin->IsVerified())
        pin->MakeVerified(static_cast<uint16_t>(readerClass), shown);
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().UpdateRecord(record, kSFIBankRecords, data.data(),
                                                static_cast<uint32_t>(data.size()), sw, ok);
    Check(code, ok, sw, __LINE__);
}

void CHBCISmartCardAppDDVTyp1::WriteBankverbindung(int16_t readerClass, uint8_t record,
                                                   const CardBankVerbindung& verbindung, bool checkDuplicates)
{
    MakeActive();
    if (checkDuplicates) {
        CardBankVerbindung scratch;
        const CStr255_AC bankCode(DecimalText(verbindung.bankCode).c_str());
        // The record being written is skipped, or an update that keeps its key would collide with
        // itself. The service counts here, so two records may differ in the service alone. The
        // bank code goes through text only because the search takes it that way.
        if (FindBankverbindung(*this, verbindung.countryCode, bankCode, verbindung.userID, verbindung.commService,
                               record, scratch) != 0)
            THROW_AC_ERROR(kDuplicate);
    }
    GetCard().ClearHelperID();
    WriteRecordOnceVerified(readerClass, verbindung, record, BuildBankRecord(verbindung));
}

uint8_t CHBCISmartCardAppDDVTyp1::AddBankVerbindung(int16_t readerClass, const CardBankVerbindung& verbindung)
{
    MakeActive();
    const CStr255_AC key = UpperCased(verbindung.userID);
    // Records are numbered from 1, so 0 can mean that no empty one has been seen.
    uint8_t firstEmpty = 0;
    for (int r = 1; r <= kLastRecord; ++r) {
        CardBankVerbindung found;
        bool empty = false;
        try {
            ReadBankverbindung(static_cast<uint8_t>(r), found, empty);
        } catch (const CException_AC& failure) {
            // A card may hold fewer than kLastRecord records. The scan then ends early, and an
            // empty record found before that point is still used.
            if (IsEndOfRecords(failure))
                break;
            throw;
        }
        if (empty) {
            // Only the first empty record is remembered, but the scan goes on because a duplicate
            // may follow it. With record 1 used, 2 empty and 3 used, all three are examined and 2
            // is taken.
            if (firstEmpty == 0)
                firstEmpty = static_cast<uint8_t>(r);
            continue;
        }
        // The service does not count here: one bank access takes one record.
        if (found.countryCode == verbindung.countryCode && found.bankCode == verbindung.bankCode &&
            UpperCased(found.userID).View() == key.View())
            THROW_AC_ERROR(kDuplicate);
    }
    if (firstEmpty == 0)
        THROW_AC_ERROR(ACErr::kMemFull);
    // The duplicate check is switched off because the loop above has already made a stricter one,
    // which ignores the service.
    WriteBankverbindung(readerClass, firstEmpty, verbindung, false);
    return firstEmpty;
}

void CHBCISmartCardAppDDVTyp1::DeleteBankverbindung(int16_t readerClass, uint8_t record)
{
    MakeActive();
    GetCard().ClearHelperID();
    CardBankVerbindung shown;
    bool empty = false;
    ReadBankverbindung(record, shown, empty);
    // An empty record needs no change, so the call succeeds without PIN verification or a write.
    if (empty)
        return;
    WriteRecordOnceVerified(readerClass, shown, record, BuildDeletedBankRecord());
}

// The hash reaches the card in two parts: bytes 8 to 19 go into the record here, bytes 0 to 7
// follow in the command that each ComputeMAC sends next. This write must come first, or the MAC
// would cover the tail of an earlier hash.
void CHBCISmartCardAppDDVTyp1::WriteHashTail(const HBCISecByteBlock& hash)
{
    if (hash.size() != 20)
        THROW_AC_ERROR(ACErr::kBadLength);
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().UpdateRecord(1, kSFIMAC, hash.data() + 8, 12, sw, ok);
    Check(code, ok, sw, __LINE__);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppDDVTyp1::TakeMAC(HBCISecByteBlock& answer, size_t length,
                                                                     size_t offset)
{
    // The exact length guarantees that the 8 bytes at `offset` exist. Both callers point at the
    // end of the answer: 16 + 8 = 24 for type 1, 12 + 8 = 20 for type 0.
    if (answer.size() != length)
        THROW_AC_ERROR(-32563);
    // The MAC must be taken out before the next line empties the answer.
    auto mac = std::make_unique<HBCISecByteBlock>(answer.data() + offset, 8);
    answer.CleanNew(0);
    return mac;
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppDDVTyp1::ComputeMAC(const HBCISecByteBlock& hash)
{
    WriteHashTail(hash);
    // A checksum template with the first 8 hash bytes and an expected
    // length of 0, sent as secure-messaging READ RECORD.
    uint8_t data[17] = {0xBA, 0x0C, 0xB4, 0x0A, 0x87, 0x08};
    // The template's lengths nest: 0x0C counts the 12 bytes from B4 on, 0x0A the 10 from 87 on,
    // and 0x08 the hash bytes at offsets 6 to 13. The last object fills offsets 14 to 16, which
    // makes 17 bytes. A hash part of another size would change all three lengths and the offsets
    // after it.
    std::memcpy(data + 6, hash.data(), 8);
    data[14] = 0x96;
    data[15] = 0x01;
    data[16] = 0x00;
    HBCISecByteBlock answer;
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().SendCommand(0x08, 0xB2, 0x01, 0xDC, data, sizeof data, &answer, sw, ok, true);
    Check(code, ok, sw, __LINE__);
    return TakeMAC(answer, 24, 16);
}

uint16_t CHBCISmartCardAppDDVTyp1::GetSeqCounter()
{
    // Once cached, the counter is answered without card access until SetSeqCounterCached(false) is
    // called.
    if (fSeqCounterCached)
        return fSeqCounter;
    MakeActive();
    HBCISecByteBlock answer;
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().ReadRecord(1, kSFISeqCounter, answer, sw, ok);
    Check(code, ok, sw, __LINE__);
    // The high byte comes first: 01 02 gives 258. The cache flag is set only after this, so a
    // failed read is tried again on the next call.
    fSeqCounter = answer.GetUShortBE(0);
    fSeqCounterCached = true;
    return fSeqCounter;
}

void CHBCISmartCardAppDDVTyp1::SetSeqCounter(uint16_t value, bool allowDecrement)
{
    const uint16_t current = GetSeqCounter();
    // An equal value counts as a decrement too: with 7 on the card, 7 is logged and refused unless
    // `allowDecrement` is set, while 8 passes.
    if (value <= current) {
        char line[96];
        std::snprintf(line, sizeof line, "CHBCISmartCardDDVTyp1::SetSeqCounter decrement %d / %d", current, value);
        CHBCIProtokollHandler::GetInstance().WriteCString(line, 1, false);
        if (!allowDecrement)
            THROW_AC_ERROR(-32521);
    }
    MakeActive();
    // Same byte order as GetSeqCounter reads: 258 is written as 01 02.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().UpdateRecord(1, kSFISeqCounter, bytes, 2, sw, ok);
    Check(code, ok, sw, __LINE__);
    // The cache follows the card only after the write was accepted; if Check throws, the old value
    // stays cached.
    fSeqCounter = value;
    fSeqCounterCached = true;
}

// Clearing the flag makes the next GetSeqCounter read the card. Setting it declares the present
// fSeqCounter valid without reading anything.
void CHBCISmartCardAppDDVTyp1::SetSeqCounterCached(bool cached)
{
    fSeqCounterCached = cached;
    if (!cached)
        fSeqCounter = 0;
}

// ---- type 0 ----------------------------------------------------------------

CHBCISmartCardAppDDVTyp0::CHBCISmartCardAppDDVTyp0(CHBCISmartCard& card)
    : CHBCISmartCardAppDDVTyp1(card, MakeAIDName(CardAID::kDDVTyp0))
{
}

// The inherited Select and MakeActive reach the type 0 application through this override.
CStr255_AC CHBCISmartCardAppDDVTyp0::GetAID() const
{
    return MakeAIDName(CardAID::kDDVTyp0);
}

bool CHBCISmartCardAppDDVTyp0::CheckCID()
{
    if (!GetCard().HasCID())
        return false;
    const HBCISecByteBlock& cid = GetCard().GetCID();
    // The size comes first because the later tests index up to byte 20 and && stops at the first
    // failure. Accepted is a 22-byte record with 0x67 at byte 0, high digit 2 in byte 1, country
    // 280 in bytes 15 and 16, currency DEM in bytes 17 to 19 and 1 in byte 20.
    return cid.size() == 22 && cid[0] == 0x67 && (cid[1] >> 4) == 2 && cid.GetBCDNumber(15, 4) == 280 &&
           std::memcmp(cid.data() + 17, "DEM", 3) == 0 && cid[20] == 0x01;
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppDDVTyp0::ComputeMAC(const HBCISecByteBlock& hash)
{
    WriteHashTail(hash);
    uint16_t sw = 0;
    bool ok = false;
    // Passes the start of the hash, whose tail WriteHashTail has just stored; the MAC is then read
    // from that same record.
    int32_t code = GetCard().PutData8(hash.data(), sw, ok);
    Check(code, ok, sw, __LINE__);
    HBCISecByteBlock answer(20);
    answer.FillBytes(0x00, 0, 20);
    {
        // The DM card answers the MAC only to this class byte.
        CHBCISmartCard::CWhileCommandClass macClass(GetCard(), 0x04);
        // `macClass` lives only until the closing brace, so its class byte is tied to this one
        // read. `sw` and `ok` are declared outside the block because the status is judged after
        // it.
        code = GetCard().ReadRecord(1, kSFIMAC, answer, sw, ok);
        CheckCardExecutionError(code, kUnitAppDDV, __LINE__);
    }
    CheckCardStatusWord(ok, sw, false, kUnitAppDDV, __LINE__);
    return TakeMAC(answer, 20, 12);
}

// ---- search ----------------------------------------------------------------

uint8_t FindBankverbindung(CHBCISmartCardAppDDVTyp1& app, int32_t countryCode, const CStr255_AC& bankCode,
                           const CStr255_AC& userID, int16_t commService, uint8_t skip, CardBankVerbindung& scratch)
{
    // Answers the number of the first matching record, or 0. On a match `scratch` holds that
    // record; on 0 it holds whatever was read last and must not be taken as a result.
    const CStr255_AC key = UpperCased(userID);
    const int32_t wantedBankCode = CStr255_AC::ToLong(bankCode.Pascal());
    for (int r = 1; r <= CHBCISmartCardAppDDVTyp1::kLastRecord; ++r) {
        // A `skip` of 0 leaves nothing out, since records start at 1; FindBankverbindungAll relies
        // on this.
        if (r == skip)
            continue;
        bool empty = false;
        try {
            app.ReadBankverbindung(static_cast<uint8_t>(r), scratch, empty);
        } catch (const CException_AC& failure) {
            if (IsEndOfRecords(failure))
                return 0;
            throw;
        }
        if (!empty && scratch.countryCode == countryCode && scratch.bankCode == wantedBankCode &&
            static_cast<uint16_t>(scratch.commService) == static_cast<uint16_t>(commService) &&
            UpperCased(scratch.userID).View() == key.View())
            return static_cast<uint8_t>(r);
    }
    return 0;
}

uint8_t FindBankverbindungAll(CHBCISmartCardAppDDVTyp1& app, int32_t countryCode, const CStr255_AC& bankCode,
                              const CStr255_AC& userID, int16_t commService, CardBankVerbindung& scratch)
{
    return FindBankverbindung(app, countryCode, bankCode, userID, commService, 0, scratch);
}

// ---- detection -------------------------------------------------------------

namespace {
template <class App>
bool MakeDDVApplication(CHBCISmartCard& card)
{
    // The constructor enters the application in the card's map, which keeps the lasting reference,
    // so the raw pointer is not deleted here.
    auto* app = new App(card);
    // Marks the application active without sending a selection, so the card must already have it
    // selected. The PIN object is also created before Init runs. Failures leave as exceptions; the
    // answer is never false.
    card.SetActiveApplication(app);
    new CHBCISmartCardPINDDV(card, *app);
    app->Init();
    return true;
}
} // namespace

bool MakeDDVTyp1Application(CHBCISmartCard& card)
{
    return MakeDDVApplication<CHBCISmartCardAppDDVTyp1>(card);
}

bool MakeDDVTyp0Application(CHBCISmartCard& card)
{
    return MakeDDVApplication<CHBCISmartCardAppDDVTyp0>(card);
}

// ---- kernel entries ----------------------------------------------------------

namespace {
struct DDVTarget {
    CHBCISmartCardAppDDVTyp1* app = nullptr;
    // Stays 1 when the class is not asked for, as in the read entry, whose ReadBankverbindung
    // takes no reader class.
    int16_t readerClass = 1;
};

DDVTarget FindDDVApplication(const unsigned char* readerName, bool withClass)
{
    if (readerName == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    CStr255_AC name;
    CStr255_AC::Assign(name, readerName);
    CHBCISmartCard& card = CHBCISCReaderHandler::GetInstance().GetReaderCard(name);
    DDVTarget target;
    // The cast also admits type 0 objects, which derive from type 1. No application and one of
    // another kind both give null and end in -32587.
    target.app = dynamic_cast<CHBCISmartCardAppDDVTyp1*>(card.FindApplicationOfType(Chipkarte::kDDVTyp1));
    if (target.app == nullptr)
        THROW_AC_ERROR(-32587);
    if (withClass)
        target.readerClass = static_cast<int16_t>(target.app->GetReader().GetClassFromName(name));
    return target;
}

template <class Body>
int32_t RunDDVEntry(const char* entry, int line, Body body)
{
    return RunCardEntry(entry, kUnitAppDDV, line, body);
}
} // namespace

int32_t HBCIChipCardDDVReadBankverbindung(const unsigned char* readerName, int16_t record,
                                          CardBankVerbindung* verbindung, unsigned char* empty)
{
    const int32_t result = RunDDVEntry("HBCIChipCardDDVReadBankverbindung", 80, [&] {
        if (verbindung == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        DDVTarget target = FindDDVApplication(readerName, false);
        bool isEmpty = false;
        target.app->ReadBankverbindung(static_cast<uint8_t>(record), *verbindung, isEmpty);
        // `empty` is optional and is written only after a successful read, so it means nothing
        // when the entry returns an error.
        if (empty != nullptr)
            *empty = isEmpty ? 1 : 0;
    });
    return result == kNoRecord ? -32511 : result;
}

int32_t HBCIChipCardDDVUpdateBankverbindung(const unsigned char* readerName, int16_t record,
                                            CardBankVerbindung verbindung)
{
    return RunDDVEntry("HBCIChipCardDDVUpdateBankverbindung", 113, [&] {
        DDVTarget target = FindDDVApplication(readerName, true);
        // The duplicate check is on, so the update fails with kDuplicate if another record has the
        // same country, bank code, user ID and service.
        target.app->WriteBankverbindung(target.readerClass, static_cast<uint8_t>(record), verbindung, true);
    });
}

int32_t HBCIChipCardDDVAddBankverbindung(const unsigned char* readerName, CardBankVerbindung verbindung,
                                         int16_t* record)
{
    return RunDDVEntry("HBCIChipCardDDVAddBankverbindung", 145, [&] {
        // Checked before the card is touched; otherwise a record could be stored and its number
        // then have nowhere to go.
        if (record == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        DDVTarget target = FindDDVApplication(readerName, true);
        *record = target.app->AddBankVerbindung(target.readerClass, verbindung);
    });
}

int32_t HBCIChipCardDDVDeleteBankverbindung(const unsigned char* readerName, int16_t record)
{
    return RunDDVEntry("HBCIChipCardDDVDeleteBankverbindung", 175, [&] {
        // The reader class is needed because deleting overwrites the record and may require PIN
        // verification first.
        DDVTarget target = FindDDVApplication(readerName, true);
        target.app->DeleteBankverbindung(target.readerClass, static_cast<uint8_t>(record));
    });
}

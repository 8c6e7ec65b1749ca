/*
 * Reads chip cards for the kernel entries at the end and keeps them as key aliases. Each entry
 * runs inside RunCardEntry, which requires a started kernel and turns what the body throws into a
 * result code. The alias entries fetch the identity of the card's first application, pack it with
 * the reader name into an alias block and put that into the shared alias list. The purse entry has
 * the host name a reader, selects one of two purse applications, and decodes the head records
 * before the logs, because the logs need the unit factor and the purse variant found there.
 */
#include "UHBCIChipCardEntries.h"

#include <cstring>
#include <string>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardApp.h"

namespace {
constexpr const char* kUnit = "VODARUR/UHBCIChipCardEntries";
constexpr int32_t kMalformed = 301;
// Two places treat this code specially: ReadLog takes it as the normal end of a log, and
// HBCIGeldKarteRead turns it into -32511 when it gets that far.
constexpr int32_t kNoRecord = -32561;
constexpr int32_t kBufferGrowStepChipCardEntries = 1024;
constexpr int16_t kGeldKarteProcedure = 250;
// Short file identifiers. They are resolved inside the application selected at that moment, so
// SelectPurse has to succeed before a record is read through them.
constexpr uint8_t kSFI_EF_ID = 23;
constexpr uint8_t kSFI_EF_BETRAG = 24;
constexpr uint8_t kSFI_EF_BOERSE = 25;
constexpr uint8_t kSFI_EF_LLOG = 28;
constexpr uint8_t kSFI_EF_BLOG = 29;

// A null pointer becomes an empty string, so an entry called without a reader name or user id goes
// on with an empty value instead of failing here.
CStr255_AC ShortString(const unsigned char* text)
{
    CStr255_AC value;
    if (text != nullptr)
        CStr255_AC::Assign(value, text);
    return value;
}

// Fails with 301 unless the record holds `count` bytes.
void RequireLength(const HBCISecByteBlock& data, size_t count)
{
    if (data.size() < count)
        THROW_AC_ERROR(kMalformed);
}

// Six BCD digits fill three bytes, so an amount before scaling is at most 999999. The bytes 00 12
// 50 give 1250, and with the factor 0.01 that is 12.50.
double BCDAmount(const HBCISecByteBlock& data, uint32_t offset, double factor)
{
    return static_cast<double>(data.GetBCDNumber(offset, 6)) * factor;
}

// High byte first, and the sign bit counts: 01 2C gives 300, FF FE gives -2.
int16_t SignedBigEndian16(const HBCISecByteBlock& data, uint32_t offset)
{
    return static_cast<int16_t>((data.GetByte(offset) << 8) | data.GetByte(offset + 1));
}

// The bytes are gathered in an unsigned value, so shifting into the top bit is well defined. A
// first byte of 0x80 or more makes the result negative.
int32_t BigEndian32(const HBCISecByteBlock& data, uint32_t offset)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        value = (value << 8) | data.GetByte(offset + i);
    return static_cast<int32_t>(value);
}

// The parameters are byte offsets, not date parts. The year takes two bytes (four digits), month
// and day one byte each; the digits are not checked to form a real date.
SimpleDMYLong BCDDate(const HBCISecByteBlock& data, uint32_t year, uint32_t month, uint32_t day)
{
    SimpleDMYLong date;
    date.year = static_cast<int16_t>(data.GetBCDNumber(year, 4));
    date.month = static_cast<uint8_t>(data.GetBCDNumber(month, 2));
    date.day = static_cast<uint8_t>(data.GetBCDNumber(day, 2));
    return date;
}

// Takes byte offsets as BCDDate does, one byte of two digits for each part.
SimpleTimeLong BCDTime(const HBCISecByteBlock& data, uint32_t hour, uint32_t minute, uint32_t second)
{
    SimpleTimeLong time;
    time.hour = static_cast<uint16_t>(data.GetBCDNumber(hour, 2));
    time.minute = static_cast<uint8_t>(data.GetBCDNumber(minute, 2));
    time.second = static_cast<uint8_t>(data.GetBCDNumber(second, 2));
    return time;
}

// Two BCD digits of each byte, joined by points: "MM.YY", "DD.MM.YY".
template <size_t N>
void DottedBCD(const HBCISecByteBlock& data, std::initializer_list<uint32_t> offsets, TemplatePascalStr<N>& text)
{
    std::string joined;
    for (uint32_t offset : offsets) {
        if (!joined.empty())
            joined.push_back('.');
        joined.append(data.GetBCDString(offset, 2).View());
    }
    text = TemplatePascalStr<N>(std::string_view(joined));
}

template <size_t N>
void BCDText(const HBCISecByteBlock& data, uint32_t offset, uint8_t digits, TemplatePascalStr<N>& text)
{
    text = TemplatePascalStr<N>(data.GetBCDString(offset, digits).View());
}

// Two checks are needed: the first catches a command that could not be carried out, the second a
// card that answered with an error status. The block is replaced before the read so that no bytes
// of an earlier record remain in it. `line` is the caller's, so that a failure names the place
// that wanted the record.
void ReadRecordChecked(CHBCISmartCard& card, uint8_t record, uint8_t sfi, HBCISecByteBlock& data, int line)
{
    uint16_t sw = 0;
    bool ok = false;
    data = HBCISecByteBlock();
    CheckCardExecutionError(card.ReadRecord(record, sfi, data, sw, ok), kUnit, line);
    CheckCardStatusWord(ok, sw, false, kUnit, line);
}

// Reads the log's records in turn until one is missing; an entry whose
// amount is 0 is overwritten by the next record.
template <class Entry, size_t Count, class Parse>
int16_t ReadLog(CHBCISmartCard& card, uint8_t sfi, Entry (&entries)[Count], Parse parse)
{
    // Counts the entries kept and is also the index of the next one to fill. It never runs ahead
    // of the records read, so entries[count] stays inside the array. With amounts 5, 0, 7 the
    // second record lands in entries[1] without being counted, the third replaces it there, and
    // the count ends at 2.
    int16_t count = 0;
    for (uint8_t number = 1; number <= Count; ++number) {
        HBCISecByteBlock data;
        try {
            ReadRecordChecked(card, number, sfi, data, __LINE__);
        } catch (const CException_AC& failure) {
            // A log with fewer records than the array has places is normal, so a missing record
            // ends the loop. Other failures leave the function and end the whole purse read.
            if (failure.GetError() == kNoRecord)
                break;
            throw;
        }
        Entry& entry = entries[count];
        // The place may still hold a zero-amount record, so it is reset before parsing.
        entry = Entry{};
        parse(data, entry);
        if (entry.betrag != 0)
            ++count;
    }
    // What a zero-amount record left behind past the count is not an entry.
    if (static_cast<size_t>(count) < Count)
        entries[count] = Entry{};
    return count;
}

// Answers false only for status 6A82 (application not found), which lets the caller try the other
// purse. Another bad status or a failed command throws, so false does not stand for a card that
// could not be read.
bool SelectPurse(CHBCISmartCard& card, const uint8_t (&aid)[9])
{
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(card.SelectByName(0x0C, aid, sizeof aid, nullptr, sw, ok), kUnit, __LINE__);
    if (!ok && sw == 0x6A82)
        return false;
    CheckCardStatusWord(ok, sw, false, kUnit, __LINE__);
    return true;
}

// The entries' frame: kernel started, the protocol kept open, failures
// logged with the entry's name.
template <class Body>
int32_t RunCardEntry(const char* entry, Body body)
{
    // Checked before the protocol scope is opened and outside the guard, so a call before the
    // start ends without touching either.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    OptionalProtokollScope scope;
    return GuardKernelEntry(entry, body);
}

// The identity is the CID of the card's first application. A card without an application, or whose
// first one has no CID, fails here, before the callers touch the alias list.
HBCISecByteBlock FirstApplicationIdentity(const CStr255_AC& readerName)
{
    CHBCISmartCard& card = CHBCISCReaderHandler::GetInstance().GetReaderCard(readerName);
    CHBCISmartCardApp* app = card.GetFirstApplication();
    if (app == nullptr || !app->HasCID())
        THROW_AC_ERROR(ACErr::kMemFull);
    return app->GetCID();
}
} // namespace

// ---------------------------------------------------------------------------
// Card alias records

HBCISecByteBlock MakeCardAliasBlock(const CStr255_AC& readerName, const HBCISecByteBlock* identity)
{
    // No identity and an empty one give the same block: the length byte is 0 and nothing follows
    // it.
    const size_t identityLength = identity != nullptr ? identity->size() : 0;
    // The length is stored in a single byte, so a longer identity would be cut to a wrong length
    // in the cast below.
    if (identityLength > 255)
        THROW_AC_ERROR(101);
    // `name` is only a view of this string's characters, so the string has to live until they are
    // appended.
    const CStr255_AC normalized = NormalizeReaderName(readerName);
    std::string_view name = normalized.View();
    name = name.substr(0, std::min(name.size(), kCardAliasReaderNameMax));
    // A zero byte inside the name would end it early when read back.
    name = name.substr(0, std::min(name.size(), name.find('\0')));
    HBCISecByteBlock block;
    const uint8_t format = kCardAliasFormat;
    const uint8_t end = 0;
    const uint8_t length = static_cast<uint8_t>(identityLength);
    // The order is what ParseCardAliasBlock expects. The name ABC with the identity 11 22 gives 02
    // 41 42 43 00 02 11 22.
    block.AppendBytes(&format, 1);
    block.AppendBytes(reinterpret_cast<const unsigned char*>(name.data()), static_cast<uint32_t>(name.size()));
    block.AppendBytes(&end, 1);
    block.AppendBytes(&length, 1);
    if (identityLength > 0)
        block.AppendBlock(*identity);
    return block;
}

// Reads back what MakeCardAliasBlock writes, and also the older layout without an identity. Each
// offset is checked against the block's size before it is used, so a damaged record throws instead
// of being read past its end.
CardAliasData ParseCardAliasBlock(const HBCISecByteBlock& block)
{
    CardAliasData data;
    if (block.size() < 2)
        THROW_AC_ERROR(kMalformed);
    data.format = block[0];
    // A later format is no error: the answer keeps known as false and carries just the format
    // byte, so callers must look at known before they use the other fields.
    if (data.format > kCardAliasFormat)
        return data;
    data.known = true;
    const uint8_t* begin = block.data();
    const void* zero = std::memchr(begin + 1, 0, block.size() - 1);
    if (zero == nullptr)
        THROW_AC_ERROR(kMalformed);
    // Counted from the start of the block, so the name is one byte shorter than this index. In 02
    // 41 42 43 00 02 11 22 the zero is at 4, the name has 3 characters, the length byte is at 5,
    // and 5 + 1 + 2 just fits the 8 bytes.
    const size_t nameEnd = static_cast<size_t>(static_cast<const uint8_t*>(zero) - begin);
    CStr255_AC::AssignBytes(data.readerName.Pascal(), begin + 1, static_cast<int32_t>(std::min<size_t>(nameEnd - 1, 255)));
    // Format 1 ends with the name. Format 0 does not stop here and must carry a length byte like
    // format 2.
    if (data.format == 1)
        return data;
    const size_t lengthAt = nameEnd + 1;
    if (lengthAt >= block.size())
        THROW_AC_ERROR(kMalformed);
    const size_t length = block[lengthAt];
    if (lengthAt + 1 + length > block.size())
        THROW_AC_ERROR(kMalformed);
    if (length > 0) {
        data.hasIdentity = true;
        data.identity = HBCISecByteBlock(begin + lengthAt + 1, static_cast<uint32_t>(length));
    }
    return data;
}

void StoreSmartCardAlias(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         int16_t procedure, const CStr255_AC& readerName, const HBCISecByteBlock* identity)
{
    // Refused before the list is looked at, since a key file has no card to refer to.
    if (IsRDHFileProcedure(procedure))
        THROW_AC_ERROR(HBCIMediumErr::kProcedureNotAllowed);
    const int32_t aliasKind = ProcedureToAliasKind(procedure);
    // Built before the lookup, so an identity that is too long throws while the list is still
    // unchanged.
    const HBCISecByteBlock record = MakeCardAliasBlock(readerName, identity);
    CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
    if (CHBCIInternSchluesselAliasSegment* entry = aliases.FindAlias(countryCode, bankCode, userID, aliasKind)) {
        entry->SetAliasKind(aliasKind);
        entry->SetIdentity(&record);
        // The entry was altered in place, not through the list, so the list has to be told that
        // its contents differ.
        aliases.SetChanged();
        return;
    }
    // This pointer drops its reference when the function ends; from then on the list keeps the
    // entry alive.
    const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(
        new CHBCIInternSchluesselAliasSegment(countryCode, bankCode, userID, aliasKind, &record));
    aliases.AddAlias(entry.Get());
}

CHBCIInternSchluesselAliasSegment* StoreTANRSACardAlias(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                        const CStr255_AC& userID, int32_t secondCountryCode,
                                                        const CKreditinstitutsCode& secondBankCode,
                                                        const CStr255_AC& secondUserID, int16_t procedure,
                                                        const CStr255_AC& readerName,
                                                        const HBCISecByteBlock* identity)
{
    constexpr int32_t kTANRSAKind = 34;
    if (procedure != 34)
        THROW_AC_ERROR(HBCIMediumErr::kProcedureNotAllowed);
    const HBCISecByteBlock record = MakeCardAliasBlock(readerName, identity);
    // A temporary entry that is not added to the list. It exists to be written out as data, so the
    // second access cannot be found in the list by its own bank code and user id through this
    // call.
    const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> second(new CHBCIInternSchluesselAliasSegment(
        secondCountryCode, secondBankCode, secondUserID, kTANRSAKind, &record));
    // The approximate size with 256 bytes to spare is the starting size; the stream grows in steps
    // if that is not enough.
    TempHBCISecByteBlockStream stream(second->GetApproxDataSize() + 256, kBufferGrowStepChipCardEntries);
    int32_t lastDataPosition = 0;
    second->Write(stream, lastDataPosition);
    // The detached block belongs to the caller, so the unique_ptr frees it on each way out, a
    // throw included.
    const std::unique_ptr<HBCISecByteBlock> written(stream.DetachSecByteBlock());
    CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
    if (CHBCIInternSchluesselAliasSegment* entry = aliases.FindAlias(countryCode, bankCode, userID, kTANRSAKind)) {
        entry->SetIdentity(written.get());
        aliases.SetChanged();
        return entry;
    }
    const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> first(
        new CHBCIInternSchluesselAliasSegment(countryCode, bankCode, userID, kTANRSAKind, written.get()));
    aliases.AddAlias(first.Get());
    // The local reference ends with the return; the pointer stays valid because the list holds the
    // entry, and callers must not release it.
    return first.Get();
}

// The card interface is a mix-in and no base of the medium class, so the cast looks at the
// object's actual type. A null medium or one without the mix-in gives null and thus false.
bool MediumHasSmartCard(CHBCIInternSicherheitsMedium* medium)
{
    auto* withCard = dynamic_cast<CHBCIInternWithSmartCard*>(medium);
    return withCard != nullptr && withCard->HasSmartCard();
}

// Unlike MediumHasSmartCard this throws when there is no card, so callers that only want to know
// should ask that function first.
CHBCISmartCard& MediumGetSmartCard(CHBCIInternSicherheitsMedium* medium)
{
    auto* withCard = dynamic_cast<CHBCIInternWithSmartCard*>(medium);
    if (withCard == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    return withCard->GetSmartCard();
}

// ---------------------------------------------------------------------------
// The electronic purse

double GeldKarteUnitFactor(uint8_t unitByte)
{
    // Hexadecimal digits have to be sorted out first: 0x0A would otherwise compute to 0 * 10 + 10
    // and pass for the BCD value 10, giving 100 instead of 1.
    if ((unitByte >> 4) > 9 || (unitByte & 0x0F) > 9)
        return 1;
    // The byte's two digits form the number: 0x10 is 10 and gives 100, 0x20 is 20 and gives 1000.
    // Numbers not listed leave the amounts unscaled.
    switch ((unitByte >> 4) * 10 + (unitByte & 0x0F)) {
    case 1:
        return 0.01;
    case 2:
        return 0.1;
    case 8:
        return 10;
    case 10:
        return 100;
    case 20:
        return 1000;
    default:
        return 1;
    }
}

double ReadGeldKarteHead(const HBCISecByteBlock& efID, const HBCISecByteBlock& efBetrag,
                         const HBCISecByteBlock& efBoerse, GeldKarteRecord& record)
{
    // The three checks come before the first assignment, so a short record throws with `record`
    // untouched. Each length is the last byte used plus one: the unit at 20, the third amount in 6
    // to 8, the account number in 5 to 9.
    RequireLength(efID, 21);
    RequireLength(efBetrag, 9);
    RequireLength(efBoerse, 10);
    const double factor = GeldKarteUnitFactor(efID[20]);
    // Ten digits can exceed 32 bits, while a double holds them exactly; the account number below
    // is kept the same way. The eight digits of the bankleitzahl fit an int32_t.
    record.kartennummer = static_cast<double>(efID.GetBCDNumber(4, 10));
    record.waehrung = TemplatePascalStr<4>(std::string_view(reinterpret_cast<const char*>(efID.data() + 17), 3));
    // Offsets are given in the order of the output, the reverse of the card's. With 27 in byte 10
    // and 09 in byte 11 the text is "09.27".
    DottedBCD(efID, {11, 10}, record.ablaufdatum);
    DottedBCD(efID, {14, 13, 12}, record.aktivierung);
    record.betrag = BCDAmount(efBetrag, 0, factor);
    record.maxBetrag = BCDAmount(efBetrag, 3, factor);
    record.maxTransaktion = BCDAmount(efBetrag, 6, factor);
    record.boersenStatus = efBoerse[0];
    record.bankleitzahl = static_cast<int32_t>(efBoerse.GetBCDNumber(1, 8));
    record.kontonummer = static_cast<double>(efBoerse.GetBCDNumber(5, 10));
    return factor;
}

void ReadGeldKarteLadeEintrag(const HBCISecByteBlock& data, double factor, bool secondPurse,
                              GeldKarteLadeEintrag& entry)
{
    // The last field, pruefung, takes bytes 31 and 32, so this one check covers the reads below.
    RequireLength(data, 33);
    // The mask drops bits 1 to 3 of the first byte. For the first purse 0x13 becomes 0x11 and
    // matches, 0x12 becomes 0x10 and does not. The pattern depends on the purse being read, so the
    // flag can be 1 for either purse.
    entry.zweiteBoerse = (data[0] & 0xF1) == (secondPurse ? 0x91 : 0x11) ? 1 : 0;
    entry.art = data[3];
    entry.sequenz = SignedBigEndian16(data, 1);
    entry.betrag = BCDAmount(data, 4, factor);
    entry.saldoDanach = BCDAmount(data, 7, factor);
    entry.wert10bis12 = static_cast<double>(data.GetBCDNumber(10, 6));
    BCDText(data, 13, 16, entry.konto);
    entry.wert21bis23 = static_cast<double>(data.GetBCDNumber(21, 6));
    entry.datum = BCDDate(data, 24, 26, 27);
    entry.zeit = BCDTime(data, 28, 29, 30);
    entry.pruefung = SignedBigEndian16(data, 31);
}

void ReadGeldKarteAbbuchungsEintrag(const HBCISecByteBlock& data, double factor, bool secondPurse,
                                    GeldKarteAbbuchungsEintrag& entry)
{
    // Offsets of the first and the second purse application.
    struct Layout {
        // Equal to `last` + 1 in both layouts, and no other field reaches beyond `last`, so
        // checking the length once is enough. When an offset changes, this has to be kept in step.
        size_t length;
        uint32_t sequenz2, betrag, terminal, kennung, zaehler, saldo, year, hour, last;
    };
    static constexpr Layout kFirst{37, 3, 5, 8, 18, 22, 26, 29, 33, 36};
    // The 0 for zaehler is a filler, not an offset: this layout has no such field.
    static constexpr Layout kSecond{36, 26, 20, 3, 13, 0, 23, 28, 32, 35};
    const Layout& at = secondPurse ? kSecond : kFirst;
    RequireLength(data, at.length);
    entry.zweiteBoerse = (data[0] & 0xF1) == (secondPurse ? 0xD1 : 0x51) ? 1 : 0;
    entry.sequenz = SignedBigEndian16(data, 1);
    entry.haendlerSequenz = SignedBigEndian16(data, at.sequenz2);
    entry.betrag = BCDAmount(data, at.betrag, factor);
    BCDText(data, at.terminal, 20, entry.terminal);
    entry.haendlerKennung = BigEndian32(data, at.kennung);
    // Without the case distinction the second purse would read bytes 0 to 3, the record's head, as
    // a counter.
    entry.haendlerZaehler = secondPurse ? 0 : BigEndian32(data, at.zaehler);
    entry.saldoDanach = BCDAmount(data, at.saldo, factor);
    // The year fills two bytes, hence month at + 2 and day at + 3. In the first layout that is 29,
    // 31 and 32, with the time starting at 33.
    entry.datum = BCDDate(data, at.year, at.year + 2, at.year + 3);
    entry.zeit = BCDTime(data, at.hour, at.hour + 1, at.hour + 2);
    entry.kennung = data[at.last];
}

void ReadGeldKarte(const GeldKarteCardSource& source, GeldKarteRecord& record)
{
    static constexpr uint8_t kFirstPurse[9] = {0xD2, 0x76, 0x00, 0x00, 0x25, 0x45, 0x50, 0x01, 0x00};
    static constexpr uint8_t kSecondPurse[9] = {0xD2, 0x76, 0x00, 0x00, 0x25, 0x45, 0x50, 0x02, 0x00};
    CHBCISmartCard* card = nullptr;
    bool firstFound = false;
    // Goes round until a card has answered the selection of the first purse, found or not. There
    // is no limit on the attempts; the way out for the user is a failure thrown by askReader,
    // which is called outside the try for that reason.
    while (card == nullptr) {
        const CStr255_AC readerName = source.askReader();
        try {
            CHBCISmartCard& taken = source.takeCard(readerName);
            firstFound = SelectPurse(taken, kFirstPurse);
            // Set last, so a card whose selection threw leaves the pointer null and the loop goes
            // on.
            card = &taken;
        } catch (const CException_AC& failure) {
            // The failure is swallowed here, so the log is the one place where it remains visible.
            KernelLogFailure(failure.GetError(), failure.GetSubCode(), nullptr, kUnit, __LINE__);
        }
    }
    const bool secondPurse = !firstFound;
    // Reached when the card answered that it lacks the first purse. A failure from here on ends
    // the read; the host is not asked for another card.
    if (secondPurse && !SelectPurse(*card, kSecondPurse))
        THROW_AC_ERROR(-32612);
    HBCISecByteBlock efID;
    HBCISecByteBlock efBetrag;
    HBCISecByteBlock efBoerse;
    ReadRecordChecked(*card, 1, kSFI_EF_ID, efID, __LINE__);
    ReadRecordChecked(*card, 1, kSFI_EF_BETRAG, efBetrag, __LINE__);
    ReadRecordChecked(*card, 1, kSFI_EF_BOERSE, efBoerse, __LINE__);
    // Has to come before the logs, whose amounts are scaled with this factor.
    const double factor = ReadGeldKarteHead(efID, efBetrag, efBoerse, record);
    record.anzahlLadeEintraege = ReadLog(*card, kSFI_EF_LLOG, record.ladeEintraege,
                                         [&](const HBCISecByteBlock& data, GeldKarteLadeEintrag& entry) {
                                             ReadGeldKarteLadeEintrag(data, factor, secondPurse, entry);
                                         });
    record.anzahlAbbuchungsEintraege =
        ReadLog(*card, kSFI_EF_BLOG, record.abbuchungsEintraege,
                [&](const HBCISecByteBlock& data, GeldKarteAbbuchungsEintrag& entry) {
                    ReadGeldKarteAbbuchungsEintrag(data, factor, secondPurse, entry);
                });
}

// ---------------------------------------------------------------------------
// Kernel entries

int32_t HBCIChipCardGetType(const unsigned char* readerName, int16_t argument, int16_t* type)
{
    // Cleared before the kernel check, so the caller finds a defined value after each failure too.
    if (type != nullptr)
        *type = 0;
    const int32_t result = RunCardEntry("HBCIChipCardGetType", [&] {
        if (readerName == nullptr || type == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        CHBCISmartCard& card = CHBCISCReaderHandler::GetInstance().GetReaderCard(ShortString(readerName));
        *type = card.GetCardType(argument);
    });
    // The card layer's own failures come back as their codes; anything else
    // means the card could not be read.
    return result == ACErr::kForeign ? -32550 : result;
}

int32_t HBCIGeldKarteRead(GeldKarteRecord* record)
{
    // Emptied first, but filled piece by piece: a read that fails in the logs leaves the head
    // fields set. The contents count only with result 0.
    if (record != nullptr)
        *record = GeldKarteRecord{};
    const int32_t result = RunCardEntry("HBCIGeldKarteRead", [&] {
        if (record == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        GeldKarteCardSource source;
        source.askReader = [] {
            CStr255_AC chosen;
            const CStr255_AC none;
            // The purse belongs to no bank access, so the host gets an empty bank code and empty
            // ids and has just the procedure code to go by.
            const int32_t answer = CHBCICallback::GetInstance().GetChipCard(
                0, CKreditinstitutsCode(), none, none.Pascal(), kGeldKarteProcedure, none.Pascal(), chosen, 1);
            if (answer != 0)
                THROW_AC_ERROR(answer);
            // An answer of 0 without a reader name is treated as a failure, since there would be
            // no card to take.
            if (chosen.IsEmpty())
                THROW_AC_ERROR(-32564);
            return chosen;
        };
        source.takeCard = [](const CStr255_AC& name) -> CHBCISmartCard& {
            return CHBCISCReaderHandler::GetInstance().GetReaderCard(name);
        };
        ReadGeldKarte(source, *record);
    });
    return result == kNoRecord ? -32511 : result;
}

int32_t HBCIChipCardStoreAlias(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                               int16_t procedure, const unsigned char* readerName)
{
    return RunCardEntry("HBCIChipCardStoreAlias", [&] {
        const CStr255_AC name = ShortString(readerName);
        // The card is read before the procedure is checked, so with an unreadable card the card's
        // failure is reported even if the procedure is not allowed either.
        const HBCISecByteBlock identity = FirstApplicationIdentity(name);
        StoreSmartCardAlias(countryCode, CKreditinstitutsCode(bankCode), ShortString(userID), procedure, name,
                            &identity);
    });
}

int32_t HBCITANRSACardStoreAlias(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                 int32_t secondCountryCode, const unsigned char* secondBankCode,
                                 const unsigned char* secondUserID, int16_t procedure,
                                 const unsigned char* readerName)
{
    return RunCardEntry("HBCITANRSACardStoreAlias", [&] {
        const CStr255_AC name = ShortString(readerName);
        const HBCISecByteBlock identity = FirstApplicationIdentity(name);
        StoreTANRSACardAlias(countryCode, CKreditinstitutsCode(bankCode), ShortString(userID), secondCountryCode,
                             CKreditinstitutsCode(secondBankCode), ShortString(secondUserID), procedure, name,
                             &identity);
    });
}

int32_t HBCIMediumGetCardReaderName(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                    int16_t procedure, unsigned char* name)
{
    // Leaves an empty short string for the failures below. The buffer has to take the length byte
    // and the whole reader name, as its size is not passed in.
    if (name != nullptr)
        name[0] = 0;
    return RunCardEntry("HBCIMediumGetCardReaderName", [&] {
        if (name == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        CHBCIInternSicherheitsMedium* medium = CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
            countryCode, CKreditinstitutsCode(bankCode), ShortString(userID), procedure, 0);
        if (medium == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        const CStr255_AC readerName = medium->GetCardReaderName();
        CStr255_AC::Assign(name, readerName.Pascal());
    });
}

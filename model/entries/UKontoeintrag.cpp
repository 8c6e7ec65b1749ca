/*
 * Implements the account entry: its set-up and release, its links to the two accounts, its stored
 * record and the texts and number formats that follow from its kind. fEintragsart steers these
 * choices, so it is set before anything is derived from it. Accounts are loaded from their ids on
 * first use and held until the id changes or the entry is freed. WriteRecord and ReadRecord turn
 * the fields into the record image and back, and CopyFrom carries them to another entry; in the
 * latter two the id setters run before the values they would otherwise disturb.
 */
#include "UKontoeintrag.h"

#include <algorithm>
#include <cstring>

#include "UAuslandExtension.h"
#include "UContextMenu.h"
#include "UDatabaseApplication.h"
#include "UEigenkonto.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDialoge.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragMeldesatz.h"
#include "UKontoeintragSpeicher.h"
#include "UKontonummer.h"
#include "UVorlageKontoeintrag.h"
#include "USortList.h"
#include "URecordTextFields.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKontoeintrag, TOwningEverIdentEntity)

namespace {

// Not owned here. While it is null, HatVordruck answers false for every kind.
VordruckAuskunft* gVordruckAuskunft = nullptr;

// Passed to Failure when a record buffer or a new list entity comes back as null.
constexpr int32_t kOutOfMemory = -108;

// Key 1 of the entry files: the id.
const TKeySpec kEintragByID{1, 4, kKontoeintragRecordLength, true};

// Offsets of the 1754-byte record image.
namespace kont {
// The offsets are the stored layout. Moving one makes existing records unreadable, and WriteRecord
// and ReadRecord both depend on them.
constexpr int32_t kID = 2;
constexpr int32_t kEintragsart = 6;
constexpr int32_t kStatus = 8;
constexpr int32_t kAuftragsart = 10;
constexpr int32_t kPurposeCode = 12;
// The own account's id stands twice in the record, here and at 28. ReadRecord takes the link from
// 28 and puts this one into fReserveID.
constexpr int32_t kKeyEigenkontoID = 16;
constexpr int32_t kSammlerID = 20;
constexpr int32_t kPosition = 24;
constexpr int32_t kEigenkontoID = 28;
constexpr int32_t kEigenBankcode = 32;
constexpr int32_t kEigenKontonummer = 44;
constexpr int32_t kEigenkontoName = 88;
constexpr int32_t kFremdkontoID = 144;
constexpr int32_t kFremdBankcode = 148;
constexpr int32_t kFremdKontonummer = 160;
constexpr int32_t kFremdkontoName = 204;
// The three long texts, here and at 566 and 1110, each have 256 bytes before the next field
// starts.
constexpr int32_t kVerwendungszweck = 260;
constexpr int32_t kBetragDM = 516;
constexpr int32_t kErfassungsdatum = 524;
constexpr int32_t kBuchungsdatum = 528;
constexpr int32_t kAusgefuehrtDatum = 532;
constexpr int32_t kKontobuchDatum = 536;
constexpr int32_t kSkontoDatum = 540;
constexpr int32_t kGebuchtDatum = 544;
constexpr int32_t kValutaDatum = 548;
constexpr int32_t kSaldoDM = 552;
constexpr int32_t kFlags1 = 560;
constexpr int32_t kAnzahlAusfuehrungen = 562;
constexpr int32_t kTurnusCode = 564;
constexpr int32_t kNotiz = 566;
constexpr int32_t kFremdAdresse = 822;
constexpr int32_t kErfassungsort = 954;
constexpr int32_t kSchecknummer = 990;
constexpr int32_t kGegenbuchungID = 998;
constexpr int32_t kFlags2 = 1002;
// Two bytes of count and six runs of ten bytes make 62 bytes, which end at 1066, where the next
// field begins.
constexpr int32_t kPlatzhalter = 1004;
constexpr int32_t kTAN = 1066;
constexpr int32_t kTANErweiterung = 1070;
constexpr int32_t kAngelegtVon = 1074;
constexpr int32_t kGeaendertVon = 1078;
constexpr int32_t kAenderungsdatum = 1082;
constexpr int32_t kPrimanota = 1086;
constexpr int32_t kBetragEUR = 1090;
constexpr int32_t kWaehrung = 1098;
constexpr int32_t kSaldoEUR = 1102;
constexpr int32_t kBankText = 1110;
constexpr int32_t kZusatztext = 1366;
constexpr int32_t kAusfuehrungsdatum = 1466;
constexpr int32_t kLetzteAusfuehrung = 1470;
constexpr int32_t kAuslandExtensionID = 1474;
constexpr int32_t kLetzteAusfuehrungID = 1478;
// Negated copies of the booking date and the position, for keys that run downwards: positions 5
// and 9 are stored as -5 and -9, so 9 sorts first. They are derived anew at each write and not
// read back.
constexpr int32_t kNegBuchungsdatum = 1482;
constexpr int32_t kNegPosition = 1486;
constexpr int32_t kSepaReferenz = 1490;
constexpr int32_t kMandatsreferenz = 1526;
constexpr int32_t kMandatsdatum = 1562;
constexpr int32_t kSequenzTyp = 1566;
constexpr int32_t kGlaeubigerID = 1568;
constexpr int32_t kBankReferenz = 1604;
constexpr int32_t kKundenReferenz = 1640;
constexpr int32_t kRueckgabeReferenz = 1676;
// The link, the marks of the statement import and the series mark use the
// record's zero tail: records written before they existed read as no link,
// no marks and no series.
constexpr int32_t kVerknuepfungID = 1712;
constexpr int32_t kVerknuepfungAnteil = 1716;
constexpr int32_t kKennzeichen = 1718;
constexpr int32_t kGeschaeftsvorfallCode = 1720;
constexpr int32_t kSerienmarke = 1722;
} // namespace kont

// The negated value that a descending key stores; the smallest number, which
// only a damaged record holds, wraps as the stored word does instead of
// overflowing.
int32_t DescendingKey(int32_t value) { return static_cast<int32_t>(0u - static_cast<uint32_t>(value)); }

// Flag word 1 and flag word 2.
constexpr uint16_t kBitWiederholung = 0x8000;
constexpr uint16_t kBitTerminSammelKennung = 0x4000;
// This bit belongs to flag word 2, so it can have the same value as kBitWiederholung, which
// belongs to word 1.
constexpr uint16_t kBitSkontoAbsolut = 0x8000;
constexpr uint16_t kBitFremdIstEigenkonto = 0x2000;
constexpr uint16_t kBitGesperrt = 0x1000;
constexpr uint16_t kBitIstGegenbuchung = 0x0800;
constexpr uint16_t kBitGegenbuchungAutomatisch = 0x0400;
constexpr uint16_t kBitVonBank = 0x0200;
constexpr uint16_t kBitZusatzkennzeichen = 0x0100;
// The record holds its flag words in host order; these two flags sit in the
// words' low bytes.
constexpr uint16_t kBitHervorgehoben = 0x0080;
// Goes into flag word 2, whereas kBitHervorgehoben goes into word 1.
constexpr uint16_t kBitBadge = 0x0010;

// The length counts bytes, and a shorter text comes back whole.
std::string Cut(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

// Lets WriteRecord build a flag word by joining one term for each flag.
uint16_t Bit(bool on, uint16_t bit) { return on ? bit : uint16_t{0}; }

// The count clamped to the six runs the record holds.
void PutPlatzhalter(uint8_t* record, const TPlatzhalterListe& list) {
    const auto count = static_cast<int16_t>(std::clamp<int16_t>(list.Anzahl, 0, kMaxPlatzhalter));
    PutRecordInt16(record, kont::kPlatzhalter, count);
    // All slots are written, also those beyond the count, so no slot depends on what the buffer
    // held before.
    for (int i = 0; i < kMaxPlatzhalter; ++i) {
        // Run 0 starts at 1006 and run 5 at 1056. Each takes three 16-bit values and one 32-bit
        // value.
        const int32_t at = kont::kPlatzhalter + 2 + 10 * i;
        const TPlatzhalter& run = list.Eintraege[static_cast<size_t>(i)];
        PutRecordInt16(record, at, run.Position);
        PutRecordInt16(record, at + 2, run.Laenge);
        PutRecordInt16(record, at + 4, run.Code);
        PutRecordInt32(record, at + 6, run.Flags);
    }
}

void GetPlatzhalter(const uint8_t* record, TPlatzhalterListe& list) {
    // The count is clamped on reading as well, so a damaged record cannot send a loop over the
    // runs past the end of the array.
    list.Anzahl = std::clamp<int16_t>(GetRecordInt16(record, kont::kPlatzhalter), 0, kMaxPlatzhalter);
    for (int i = 0; i < kMaxPlatzhalter; ++i) {
        const int32_t at = kont::kPlatzhalter + 2 + 10 * i;
        TPlatzhalter& run = list.Eintraege[static_cast<size_t>(i)];
        run.Position = GetRecordInt16(record, at);
        run.Laenge = GetRecordInt16(record, at + 2);
        run.Code = GetRecordInt16(record, at + 4);
        run.Flags = GetRecordInt32(record, at + 6);
    }
}

// The list whose records are copied, and the entry that receives them.
struct CopyTarget {
    // The list makes the new records through NewEntity, and the target lends them its id. Neither
    // is owned by this struct.
    TEntityList* list;
    TKontoeintrag* target;
};

} // namespace

// The pointer is kept without taking ownership, so the object must live until another one or null
// is set.
void SetVordruckAuskunft(VordruckAuskunft* auskunft) { gVordruckAuskunft = auskunft; }

// ---- the packed TAN

std::string PackedTANText(int32_t tan, int32_t extension) {
    // A packed text has 0x80 in the top byte of the first word, then three characters, and up to
    // four more in the second word. "ABCDE" is held as 0x80414243 and 0x44450000.
    const auto word = static_cast<uint32_t>(tan);
    // Plain numbers and the value -1 are not packed texts and give an empty result.
    if (tan >= -1 || (word >> 24) != 0x80)
        return {};
    std::string text;
    auto take = [&text](uint32_t value, int bytes) {
        // Takes the characters from the highest byte down. A zero byte ends the text, and the
        // false result keeps the second word from being read after a short first one.
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
            const auto c = static_cast<char>((value >> shift) & 0xFF);
            if (c == 0)
                return false;
            text += c;
        }
        return true;
    };
    if (take(word, 3))
        take(static_cast<uint32_t>(extension), 4);
    return text;
}

// The reverse of PackedTANText, for one to seven bytes. Any other length returns false and leaves
// both results untouched.
bool PackTANText(std::string_view text, int32_t& tan, int32_t& extension) {
    if (text.empty() || text.size() > 7)
        return false;
    uint32_t first = 0x80000000u;
    uint32_t second = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        // The first three characters are shifted by 16, 8 and 0 bits, the next four by 24, 16, 8
        // and 0, so the first character of each word lies highest.
        if (i < 3)
            first |= uint32_t{byte} << (8 * (2 - i));
        else
            second |= uint32_t{byte} << (8 * (6 - i));
    }
    tan = static_cast<int32_t>(first);
    extension = text.size() > 3 ? static_cast<int32_t>(second) : -1;
    return true;
}

// ---- lifecycle

void TKontoeintrag::InitKontoeintrag(uint32_t typeCode, int32_t id, int16_t kind, TEntityList* ownerList) {
    // The kind comes first because the two format functions below read it.
    fEintragsart = kind;
    fWaehrung = kWaehrungEUR;
    fErfassungsdatum = Today();
    fBuchungsdatum = fErfassungsdatum;
    // A date here goes with an entry of the account book; other types start with 0. SetTypeCode
    // keeps to the same rule when an entry moves into or out of the book.
    fKontobuchDatum = typeCode == kKontobuchEintragType ? fErfassungsdatum : 0;
    fAngelegtVon = CurrentDatabaseUserID();
    fEigenFormat = GetEigenFormatFuerKind(fEigenBankcode, fEigenKontonummer);
    fFremdFormat = GetFormatFuerEintrag(fFremdBankcode, fFremdKontonummer);
    IOwningEntity(typeCode, id, ownerList, kStoredEntityTag, false, true, true);
    // The extension is made after the base set-up because it takes the entry's id. If the id
    // changes later, SetID passes it on.
    if (kind == kArtAuslandUeberweisung) {
        auto* extension = new TAuslandExtension();
        extension->InitAuslandExtension(GetID(), this);
        fAuslandExtension = extension;
    }
}

// Sets up an account-book entry with given values. The first two parameters are unused, and the id
// passed on is 0.
void TKontoeintrag::InitFromWerten(int32_t, int32_t, int16_t kind, DMYLong date, int16_t leadDays,
                                   TEigenkonto* account, int16_t state, int16_t orderType, std::string_view purpose,
                                   WaehrungCode currency) {
    InitKontoeintrag(kKontobuchEintragType, 0, kind, nullptr);
    // The dates are set after InitKontoeintrag, which fills in today's date. The booking date is
    // moved on by the lead days, while the other dates take the given day itself.
    fErfassungsdatum = date;
    fBuchungsdatum = AddToDate(leadDays, 0, 0, date, true);
    fKontobuchDatum = date;
    fAusfuehrungsdatum = date;
    fLetzteAusfuehrung = date;
    SetWaehrung(currency);
    // Needs the kind to be set already, since it works out the number format from it.
    if (account)
        SetEigenkontoEntity(account);
    fStatus = state;
    fAuftragsart = orderType;
    fVerwendungszweck = Cut(purpose, kTextLength);
}

// Gives back what the entry holds itself. The two lists were handed over with AddOwnedList, so
// their pointers are simply cleared here, and the base comes last because the members are not to
// be touched after it.
void TKontoeintrag::Free() {
    ReleaseEigenkonto();
    ReleaseFremdkonto();
    FreeAuslandExtension();
    fKategorieSplits = nullptr;
    fMeldesaetze = nullptr;
    TOwningEverIdentEntity::Free();
}

void TKontoeintrag::FreeAuslandExtension() {
    if (fAuslandExtension) {
        fAuslandExtension->Free();
        fAuslandExtension = nullptr;
    }
}

void TKontoeintrag::ReleaseEigenkonto() {
    if (fEigenkonto) {
        // The member is cleared before the release, so code that runs during the release does not
        // find the old account through this entry. ReleaseFremdkonto does the same.
        TEntity* account = fEigenkonto;
        fEigenkonto = nullptr;
        ReleaseEntity(account);
    }
}

void TKontoeintrag::ReleaseFremdkonto() {
    if (fFremdkonto) {
        TEntity* account = fFremdkonto;
        fFremdkonto = nullptr;
        ReleaseEntity(account);
    }
}

// The extension refers to its entry by id and has to follow each change, such as the step from no
// id to the first one.
void TKontoeintrag::SetID(int32_t id) {
    TOwningEverIdentEntity::SetID(id);
    if (fAuslandExtension)
        fAuslandExtension->fEintragID = id;
}

void TKontoeintrag::SetTypeCode(uint32_t typeCode) {
    if (typeCode != GetTypeCode()) {
        // Compares the old type with the new one, so it has to run before the base takes over the
        // new code. An entry going into the book is dated today, one going back to the entry file
        // loses the date.
        if (IsKontobuchEintrag() && typeCode == kKontoeintragType)
            fKontobuchDatum = 0;
        else if (!IsKontobuchEintrag() && typeCode == kKontobuchEintragType)
            fKontobuchDatum = Today();
    }
    TOwningEverIdentEntity::SetTypeCode(typeCode);
}

// A failed allocation is reported through Failure instead of being handed on as null.
void* TKontoeintrag::NewRecordBuffer() {
    void* image = NewRecordImage(kKontoeintragRecordLength);
    if (!image)
        Failure(kOutOfMemory, 0);
    return image;
}

// The type code chooses the file, so SetTypeCode also changes where the entry is stored. A type
// without a case of its own goes to the entry file.
int16_t TKontoeintrag::GetFileNo() {
    switch (GetTypeCode()) {
    case kVorlageKontoeintragType:
        return kVorlageKontoeintragFile;
    case kKontobuchEintragType:
        return kKontobuchEintragFile;
    default:
        return kKontoeintragFile;
    }
}

void TKontoeintrag::GetIDKeySpec(TKeySpec& key) { key = kEintragByID; }
// All types draw on the same counter. GetGegenbuchung builds on that when it looks for one id in
// two files.
int16_t TKontoeintrag::GetIDCounterNo() { return kKontoeintragIDCounter; }
int16_t TKontoeintrag::GetEditViewID() { return 0; }

// The string list for the entry's kind, or -1 when it has none.
int16_t TKontoeintrag::GetStrListID() {
    switch (fEintragsart) {
    case 2:
        return 2300;
    case 3:
        return 2301;
    case 4:
        return 2302;
    case 5:
        return 2303;
    case 6:
        return 2304;
    case 7:
        return 2305;
    case 8:
        return 2306;
    case 9:
        // With a German counter-party IBAN, kinds 9 and 11 share the lists of kinds 2 and 3;
        // otherwise they have their own.
        return IsFremdIBANDeutschCached() ? 2300 : 2311;
    case 10:
        return 2312;
    case 11:
        return IsFremdIBANDeutschCached() ? 2301 : 2313;
    case 16:
        return 2307;
    case 17:
        return 2310;
    case 20:
        return 2309;
    case 22:
        return 2308;
    default:
        return -1;
    }
}

// Joins id, day and time with hyphens, so two calls for one entry differ once the clock value has
// moved on.
std::string TKontoeintrag::MakeDateText() {
    std::string text =
        std::to_string(GetID()) + "-" + std::to_string(Today()) + "-" + std::to_string(CurrentTime());
    return Cut(text, kDateTextLength);
}

// The kind as the lists show it: field 1 as text, in the form with amounts and currencies.
std::string TKontoeintrag::ArtText() {
    std::string text;
    GetColumnText(1, 1, text);
    return text;
}

void TKontoeintrag::GetDisplayName(std::string& text) {
    const std::string art = ArtText();
    // An account that is already loaded gives its present name, otherwise the name stored in the
    // entry serves. Nothing is loaded just for a title.
    std::string name = fEigenkonto ? fEigenkonto->GetBezeichnung() : fEigenkontoName;
    auto purposeLine = [this] {
        // The lines of the purpose are parted by carriage returns. Without one, find returns npos
        // and the whole text is taken before the cut to 27 bytes.
        const std::string line = fVerwendungszweck.substr(0, fVerwendungszweck.find('\r'));
        return Cut(line, 27);
    };
    if (IsNew()) {
        // These kinds get the collector title while new, the others the title of a plain entry.
        const bool collector = fEintragsart == 4 || fEintragsart == 7 || fEintragsart == 16 ||
                               fEintragsart == 17 || fEintragsart == 20 || fEintragsart == 22;
        text = res::GetString(collector ? kNeuerSammlerTitel : kNeuerEintragTitel) + art + " " +
               std::to_string(GetID());
    } else if (fEintragsart == kArtKontoauszug) {
        // On a statement this field holds the statement's number. It is a double, and the cast
        // avoids printing 12 as 12.000000.
        text = art + " " + std::to_string(static_cast<int64_t>(fSchecknummer)) + ": " + name;
    } else if (fEintragsart == kArtSammelauftrag || fEintragsart == kArtSammler) {
        text = art + " " + name + ": " + purposeLine();
    } else if (fEintragsart == kArtSaldo) {
        text = art + " " + name + " " + DateToString(fGebuchtDatum);
    } else {
        text = art + " " + GetFremdkontoName() + ": " + purposeLine();
    }
    // The cut comes after all branches, so long names cannot push the title past the text length.
    text = Cut(text, kTextLength);
}

// A value date alone is not enough: SetPreNoted sets fImportmarke, and such an entry counts as not
// booked even with a value date. WriteRecord uses this answer to decide whether the counter-party
// link is stored.
bool TKontoeintrag::IsGebucht() { return fValutaDatum != 0 && !fImportmarke; }

bool TKontoeintrag::HatVordruck(std::string& location) {
    location.clear();
    // Kinds 2 to 9 and the SEPA direct debit can have a form. For the others the location stays
    // empty and nobody is asked.
    const bool printable = (fEintragsart >= 2 && fEintragsart <= 9) || fEintragsart == kArtSepaLastschrift;
    if (!printable || !gVordruckAuskunft)
        return false;
    return gVordruckAuskunft->HatVordruck(fEintragsart, location);
}

void TKontoeintrag::ReduziereAusfuehrungen(int16_t count) {
    // The value for unlimited is a marker and not a number to count down from.
    if (fAnzahlAusfuehrungen == kUnbegrenztAusfuehrungen)
        return;
    // Worked out in 32 bits and held at 0 or above: 2 remaining less 5 gives 0.
    fAnzahlAusfuehrungen = static_cast<int16_t>(std::max<int32_t>(0, int32_t{fAnzahlAusfuehrungen} - count));
}

// ---- owned lists

void TKontoeintrag::CreateOwnedLists() {
    // Each list is set up with the entry's id before it is handed over. The two members are
    // shortcuts to lists that the base keeps.
    auto* splits = new TKontoeintragKategorieKartei();
    splits->IKontoeintragKategorieKartei(nullptr, GetID());
    AddOwnedList(splits);
    fKategorieSplits = splits;
    auto* reports = new TKontoeintragMeldesatzKartei();
    reports->InitKontoeintragMeldesatzKartei(nullptr, GetID(), this);
    AddOwnedList(reports);
    fMeldesaetze = reports;
}

void TKontoeintrag::BindOwnedLists() { ReselectOwnedLists(); }

// The lists select their records by the entry's id, so this has to run again when the id has
// changed, or they would go on showing the records of the old one.
void TKontoeintrag::ReselectOwnedLists() {
    if (fKategorieSplits) {
        fKategorieSplits->fKontoeintragID = GetID();
        // The key is zero apart from the id at offset 6. It has to be set before Refresh, which
        // then works with the new selection.
        uint8_t key[26] = {};
        PutRecordInt32(key, 6, GetID());
        fKategorieSplits->SetKeyRecord(key);
        fKategorieSplits->Refresh();
    }
    if (fMeldesaetze) {
        fMeldesaetze->SetEintragID(GetID());
        // Here the list takes the id through its own setter, and no key is built by hand.
        fMeldesaetze->Refresh();
    }
}

namespace {

// One copy of an owned record for the target entry: a new identity, the
// target's id, inserted.
void CopyOwnedRecord(TEntity* record, void* context) {
    auto* copying = static_cast<CopyTarget*>(context);
    TKontoeintrag* target = copying->target;
    TEntity* copy = copying->list->NewEntity();
    if (!copy)
        Failure(kOutOfMemory, 0);
    try {
        // The copy brings the source's identity and owner with it. The new identity and the
        // target's id therefore have to be set after this step and before the insert.
        copy->CopyFrom(record);
        copy->SetOwnerList(nullptr);
        copy->PrepareNew();
        // One callback serves both lists, and the cast finds out which kind of record it has.
        if (auto* split = dynamic_cast<TKontoeintragKategorie*>(copy))
            split->fKontoeintragID = target->GetID();
        else if (auto* report = dynamic_cast<TKontoeintragMeldesatz*>(copy))
            report->fEintragID = target->GetID();
        // Once inserted, the record is in the file and the object is no longer needed, so it is
        // released after success as well as after a failure.
        copy->Insert(0);
    } catch (...) {
        ReleaseEntity(copy);
        throw;
    }
    ReleaseEntity(copy);
}

void CopyOwnedList(TEntityList* list, TKontoeintrag* target) {
    if (!list || !target)
        return;
    // The context lies on the stack and serves for this one pass. The target needs its final id
    // beforehand, since each copy stores it.
    CopyTarget context{list, target};
    list->EachEntityByIndex(true, &CopyOwnedRecord, &context, 0);
}

// The count of an owned list, or nothing when it cannot be had.
bool OwnedListEmpty(TEntityList* list) {
    if (!list)
        return true;
    // A list that cannot be counted is answered like an empty one, so callers asking for a yes or
    // no are not stopped by an exception.
    try {
        return list->GetSize() == 0;
    } catch (...) {
        return true;
    }
}

} // namespace

void TKontoeintrag::KopiereKategorieSplits(TKontoeintrag* target) { CopyOwnedList(fKategorieSplits, target); }
void TKontoeintrag::KopiereMeldesaetze(TKontoeintrag* target) { CopyOwnedList(fMeldesaetze, target); }

// Asks by the entry's id and does not walk the loaded list of splits.
bool TKontoeintrag::HasKategorieID(int32_t kategorieID) {
    return FindKontoeintragKategorieID(GetID(), kategorieID) != 0;
}

bool TKontoeintrag::HatKeineKategorieSplits() { return OwnedListEmpty(fKategorieSplits); }
bool TKontoeintrag::HatKeineMeldesaetze() { return OwnedListEmpty(fMeldesaetze); }

// ---- accounts

void TKontoeintrag::SetEigenkontoID(int32_t id) {
    // The same id keeps the loaded account. A different one drops it, and the next GetEigenkonto
    // loads the new one.
    if (id == fEigenkontoID)
        return;
    fEigenkontoID = id;
    ReleaseEigenkonto();
}

void TKontoeintrag::SetFremdkontoID(int32_t id, bool ownAccount) {
    // The id alone does not name the account, because the flag says whether it is an own one. A
    // change of either drops the loaded account.
    if (id == fFremdkontoID && ownAccount == fFremdIstEigenkonto)
        return;
    fFremdkontoID = id;
    fFremdIstEigenkonto = ownAccount;
    ReleaseFremdkonto();
    // Worked out last, when the old account is gone and the new id is in place.
    fFremdFormat = GetFormatFuerEintrag(GetFremdBankcode(0), GetFremdKontonummer(0));
}

// Loads the account on first use and lends it: the entry keeps the reference, and a caller that
// needs it for longer takes its own use with Retain. When the lookup gives null, the next call
// tries again.
TEigenkonto* TKontoeintrag::GetEigenkonto() {
    if (!fEigenkonto && fEigenkontoID != 0)
        fEigenkonto = GetEigenkontoByID(fEigenkontoID);
    return fEigenkonto;
}

TKonto* TKontoeintrag::GetFremdkonto() {
    // Kinds that do not use a counter-party account get null even if an id is set.
    if (!NutztFremdkonto())
        return nullptr;
    if (!fFremdkonto && fFremdkontoID != 0)
        fFremdkonto = LoadFremdkonto();
    return fFremdkonto;
}

void TKontoeintrag::SetEigenkontoEntity(TEigenkonto* account) {
    // Null cuts the link, while the stored bank code, number and name stay as they are.
    if (!account) {
        SetEigenkontoID(0);
        return;
    }
    SetEigenkontoID(account->GetID());
    // SetEigenkontoID keeps a loaded object when the id is the same. The given object may still be
    // another one with that id, and then it takes the old one's place.
    if (fEigenkonto != account) {
        ReleaseEigenkonto();
        account->Retain();
        fEigenkonto = account;
    }
    // The entry keeps its own copy of the account's data, so it can be shown and stored without
    // loading the account.
    fEigenBankcode = Cut(account->GetBankKennung(0), kBankcodeLength);
    fEigenKontonummer = Cut(account->GetKontonummer(0), kKontonummerLength);
    fEigenkontoName = Cut(account->GetBezeichnung(), kKontoNameLength);
    // -1 marks the numeric bank code as not derived, because the text it came from has just
    // changed.
    fEigenBLZNummer = -1;
    fEigenFormat = GetEigenFormatFuerKind(fEigenBankcode, fEigenKontonummer);
}

// The number format on the own side, where 2 is the IBAN. Some kinds fix it; for the rest the
// linked account decides, and without a link the stored number does.
int16_t TKontoeintrag::GetEigenFormatFuerKind(std::string_view bank, std::string_view account) {
    switch (fEintragsart) {
    case 2:
    case 3:
    case 5:
    case 10:
        return 1;
    case 9:
    case 11:
        return 2;
    default:
        if (NutztEigenkonto() && fEigenkontoID != 0) {
            TEigenkonto* linked = GetEigenkonto();
            // An account with an IBAN gives 2 and one without gives 1. An account that cannot be
            // loaded counts as 2.
            return !linked || !linked->GetKontonummer(kKontoFormatIBAN).empty() ? int16_t{2} : int16_t{1};
        }
        return account.empty() ? int16_t{2} : GetKontoFormat(bank, account);
    }
}

// The counter-party side, with rules different from the own side: kind 10 has 3 here but 1 there,
// and kind 5 is judged by the number here but fixed at 1 there.
int16_t TKontoeintrag::GetFormatFuerKind(int16_t kind, std::string_view bank, std::string_view account) {
    switch (kind) {
    case 2:
    case 3:
    case 4:
        return 1;
    case 9:
    case 11:
        return 2;
    case 10:
        return 3;
    default:
        return GetKontoFormat(bank, account);
    }
}

int16_t TKontoeintrag::GetFormatFuerEintrag(std::string_view bank, std::string_view account) {
    return GetFormatFuerKind(fEintragsart, bank, account);
}

bool TKontoeintrag::IsFremdIBANDeutsch() { return IsGermanIBAN(GetFremdKontonummer(0)); }

bool TKontoeintrag::IsFremdIBANDeutschCached() {
    // Only a yes is remembered. A no is worked out again at each call, so a number entered later
    // is noticed.
    if (!fFremdIBANDeutschGemerkt)
        fFremdIBANDeutschGemerkt = IsFremdIBANDeutsch();
    return fFremdIBANDeutschGemerkt;
}

int16_t TKontoeintrag::GetVorzeichen() { return VorzeichenFuerArt(fEintragsart); }
// The lowest byte is not part of the currency. ReadRecord stores the word as it finds it, so
// comparisons should go through this method, which masks it.
WaehrungCode TKontoeintrag::GetWaehrung() { return fWaehrung & 0xFFFFFF00u; }
void TKontoeintrag::SetWaehrung(WaehrungCode currency) { fWaehrung = currency & 0xFFFFFF00u; }

// ---- the foreign-payment data

int32_t TKontoeintrag::GetAuslandZahlungsart() { return fAuslandExtension ? fAuslandExtension->fZahlungsart : 0; }
std::string TKontoeintrag::GetAuslandEigenZusatz() {
    // A linked own account takes precedence over the copy in the extension, so a change to the
    // account shows at once. The street, the town and the account currency follow the same order.
    if (TEigenkonto* account = NutztEigenkonto() ? GetEigenkonto() : nullptr)
        return Cut(account->GetZusatz(), 35);
    return fAuslandExtension ? Cut(fAuslandExtension->fEigenZusatz, 35) : std::string();
}
std::string TKontoeintrag::GetAuslandEigenStrasse() {
    if (TEigenkonto* account = NutztEigenkonto() ? GetEigenkonto() : nullptr)
        return Cut(account->GetStrasse(), 35);
    return fAuslandExtension ? Cut(fAuslandExtension->fEigenStrasse, 35) : std::string();
}
std::string TKontoeintrag::GetAuslandEigenOrt() {
    if (TEigenkonto* account = NutztEigenkonto() ? GetEigenkonto() : nullptr)
        return Cut(account->GetOrt(), 35);
    return fAuslandExtension ? Cut(fAuslandExtension->fEigenOrt, 35) : std::string();
}
WaehrungCode TKontoeintrag::GetAuslandKontoWaehrung() {
    if (TEigenkonto* account = NutztEigenkonto() ? GetEigenkonto() : nullptr)
        return account->GetKontowaehrung();
    // Without an account and an extension the euro is assumed, whereas the charge currency further
    // down gives 0 in that case.
    return fAuslandExtension ? fAuslandExtension->fKontoWaehrung : kWaehrungEUR;
}
std::string TKontoeintrag::GetAuslandBankName() {
    return fAuslandExtension ? Cut(fAuslandExtension->fBankName, 54) : std::string();
}
std::string TKontoeintrag::GetAuslandBankZusatz() {
    return fAuslandExtension ? Cut(fAuslandExtension->fBankZusatz, 35) : std::string();
}
std::string TKontoeintrag::GetAuslandBankStrasse() {
    return fAuslandExtension ? Cut(fAuslandExtension->fBankStrasse, 35) : std::string();
}
std::string TKontoeintrag::GetAuslandBankOrt() {
    return fAuslandExtension ? Cut(fAuslandExtension->fBankOrt, 35) : std::string();
}
std::string TKontoeintrag::GetAuslandBankLand() {
    return fAuslandExtension ? Cut(fAuslandExtension->fBankLand, 2) : std::string();
}
std::string TKontoeintrag::GetAuslandEntgeltKonto() {
    return fAuslandExtension ? Cut(fAuslandExtension->fEntgeltKonto, 43) : std::string();
}
int32_t TKontoeintrag::GetAuslandEntgeltBankID() { return fAuslandExtension ? fAuslandExtension->fEntgeltBankID : 0; }
WaehrungCode TKontoeintrag::GetAuslandEntgeltWaehrung() {
    return fAuslandExtension ? fAuslandExtension->fEntgeltWaehrung : 0;
}
std::string TKontoeintrag::GetAuslandBankBIC() {
    return fAuslandExtension ? Cut(fAuslandExtension->fBankBIC, 10) : std::string();
}
int32_t TKontoeintrag::GetAuslandFirmennummer() { return fAuslandExtension ? fAuslandExtension->fFirmennummer : 0; }
int32_t TKontoeintrag::GetAuslandWeisungsschluessel(int16_t number) {
    // Numbers run from 1 to 4 and the array from 0, so number 1 reads slot 0. Any other number
    // gives 0.
    if (!fAuslandExtension || number < 1 || number > 4)
        return 0;
    return fAuslandExtension->fWeisungsschluessel[static_cast<size_t>(number - 1)];
}
std::string TKontoeintrag::GetAuslandWeisungszusatz() {
    return fAuslandExtension ? Cut(fAuslandExtension->fWeisungszusatz, 25) : std::string();
}
int32_t TKontoeintrag::GetAuslandEntgeltregelung() {
    return fAuslandExtension ? fAuslandExtension->fEntgeltregelung : 0;
}
std::string TKontoeintrag::GetAuslandReferenz() {
    return fAuslandExtension ? Cut(fAuslandExtension->fReferenz, 27) : std::string();
}
std::string TKontoeintrag::GetAuslandAnsprechpartner() {
    return fAuslandExtension ? Cut(fAuslandExtension->fAnsprechpartner, 35) : std::string();
}
int32_t TKontoeintrag::GetAuslandZusatzcode() { return fAuslandExtension ? fAuslandExtension->fZusatzcode : 0; }
int32_t TKontoeintrag::GetAuslandBundesland() { return fAuslandExtension ? fAuslandExtension->fBundesland : 0; }
std::string TKontoeintrag::GetAuslandOrdervermerk(int16_t line) {
    if (!fAuslandExtension)
        return {};
    return Cut(line == 1 ? fAuslandExtension->fOrdervermerk1 : fAuslandExtension->fOrdervermerk2, 35);
}

// ---- the record image

void TKontoeintrag::WriteRecord(void* image) {
    auto* record = static_cast<uint8_t*>(image);
    // Whatever is not written below stays zero, such as the counter-party id of a booked entry.
    std::memset(record, 0, kKontoeintragRecordLength);
    // An entry without a position takes its id as one, so the id must be assigned before the first
    // write. The position is changed in the entry too, not just in the record.
    if (fPosition == 0)
        fPosition = GetID();

    PutRecordInt32(record, kont::kID, GetID());
    PutRecordInt16(record, kont::kEintragsart, fEintragsart);
    PutRecordInt16(record, kont::kStatus, fStatus);
    PutRecordInt16(record, kont::kAuftragsart, fAuftragsart);
    PutRecordInt32(record, kont::kPurposeCode, fPurposeCode);
    PutRecordInt32(record, kont::kKeyEigenkontoID, fEigenkontoID);
    PutRecordInt32(record, kont::kSammlerID, fSammlerID);
    PutRecordInt32(record, kont::kPosition, fPosition);
    PutRecordInt32(record, kont::kEigenkontoID, fEigenkontoID);
    PutRecordInt32(record, kont::kNegPosition, DescendingKey(fPosition));

    recordtext::PutScrambled(record, kont::kEigenBankcode, kBankcodeLength, GetEigenBankcode(fEigenFormat));
    recordtext::PutScrambled(record, kont::kEigenKontonummer, kKontonummerLength, GetEigenKontonummer(fEigenFormat));
    recordtext::PutScrambled(record, kont::kEigenkontoName, kKontoNameLength,
                             Cut(GetEigenkontoName(), kKontoNameWritten));
    // A booked entry is stored without the link to the counter-party account, while the bank code,
    // number and name below are still written. After the next read its link is therefore 0.
    if (!IsGebucht())
        PutRecordInt32(record, kont::kFremdkontoID, fFremdkontoID);
    recordtext::PutScrambled(record, kont::kFremdBankcode, kBankcodeLength, GetFremdBankcode(fFremdFormat));
    recordtext::PutScrambled(record, kont::kFremdKontonummer, kKontonummerLength, GetFremdKontonummer(fFremdFormat));
    recordtext::PutScrambled(record, kont::kFremdkontoName, kKontoNameLength,
                             Cut(GetFremdkontoName(), kKontoNameWritten));

    recordtext::PutScrambled(record, kont::kVerwendungszweck, kTextLength, fVerwendungszweck);
    PutRecordDouble(record, kont::kBetragDM, fBetragDM);
    PutRecordInt32(record, kont::kErfassungsdatum, fErfassungsdatum);
    PutRecordInt32(record, kont::kBuchungsdatum, fBuchungsdatum);
    PutRecordInt32(record, kont::kAusgefuehrtDatum, fAusgefuehrtDatum);
    PutRecordInt32(record, kont::kKontobuchDatum, fKontobuchDatum);
    PutRecordInt32(record, kont::kSkontoDatum, fSkontoDatum);
    PutRecordInt32(record, kont::kGebuchtDatum, fGebuchtDatum);
    PutRecordInt32(record, kont::kValutaDatum, fValutaDatum);
    PutRecordDouble(record, kont::kSaldoDM, fSaldoDM);
    PutRecordInt16(record, kont::kAnzahlAusfuehrungen, fAnzahlAusfuehrungen);
    PutRecordInt16(record, kont::kTurnusCode, fTurnusCode);
    recordtext::PutScrambled(record, kont::kNotiz, kTextLength, fNotiz);
    // Both flag words are built in full at each write, so a flag that is missing here would be
    // lost on saving. ReadRecord tests the same bits.
    PutRecordInt16(record, kont::kFlags1,
                   static_cast<int16_t>(Bit(fWiederholung, kBitWiederholung) |
                                        Bit(fTerminSammelKennung, kBitTerminSammelKennung) |
                                        Bit(fHervorgehoben, kBitHervorgehoben)));
    PutRecordInt16(record, kont::kFlags2,
                   static_cast<int16_t>(Bit(fSkontoAbsolut, kBitSkontoAbsolut) |
                                        Bit(fFremdIstEigenkonto, kBitFremdIstEigenkonto) |
                                        Bit(fGesperrt, kBitGesperrt) | Bit(fIstGegenbuchung, kBitIstGegenbuchung) |
                                        Bit(fGegenbuchungAutomatisch, kBitGegenbuchungAutomatisch) |
                                        Bit(fVonBank, kBitVonBank) |
                                        Bit(fZusatzkennzeichen, kBitZusatzkennzeichen) | Bit(fBadge, kBitBadge)));

    // A direct debit carries the mandate of its counter-party account as it
    // is now.
    if (fEintragsart == kArtSepaLastschrift && !fFremdIstEigenkonto) {
        // This changes the entry itself and has to come before the mandate fields are written
        // further down. If the account is missing or of another class, the entry keeps the mandate
        // it has.
        if (auto* fremdkonto = dynamic_cast<TFremdkonto*>(GetFremdkonto())) {
            fMandatsreferenz = Cut(fremdkonto->GetMandatsID(), kSepaTextLength);
            fMandatsdatum = fremdkonto->GetMandatsDatum();
        }
    }

    recordtext::PutScrambled(record, kont::kFremdAdresse, kAdresseLength, fFremdAdresse);
    recordtext::PutScrambled(record, kont::kErfassungsort, kErfassungsortLength, fErfassungsort);
    PutRecordDouble(record, kont::kSchecknummer, fSchecknummer);
    PutRecordInt32(record, kont::kGegenbuchungID, fGegenbuchungID);
    // Runs mark date fields to be filled in again later, which concerns templates and repeating
    // orders. For other entries the count is cleared in the entry as well as in the record.
    if (!fIstVorlage && !fWiederholung)
        fVerwendungszweckPlatzhalter.Anzahl = 0;
    PutPlatzhalter(record, fVerwendungszweckPlatzhalter);

    PutRecordInt32(record, kont::kTAN, fTAN);
    PutRecordInt32(record, kont::kTANErweiterung, fTANErweiterung);
    // The creator is filled in once and then kept.
    if (fAngelegtVon == 0)
        fAngelegtVon = CurrentDatabaseUserID();
    // With the mark set, the old date and user of the last change are written again, so that
    // saving leaves no trace of a change.
    if (!fAenderungBeibehalten) {
        fAenderungsdatum = Today();
        fGeaendertVon = CurrentDatabaseUserID();
    }
    PutRecordInt32(record, kont::kAngelegtVon, fAngelegtVon);
    PutRecordInt32(record, kont::kGeaendertVon, fGeaendertVon);
    PutRecordInt32(record, kont::kAenderungsdatum, fAenderungsdatum);

    PutRecordInt32(record, kont::kPrimanota, fPrimanota);
    PutRecordDouble(record, kont::kBetragEUR, fBetragEUR);
    PutRecordInt32(record, kont::kWaehrung, static_cast<int32_t>(GetWaehrung()));
    PutRecordDouble(record, kont::kSaldoEUR, fSaldoEUR);
    recordtext::PutScrambled(record, kont::kBankText, kTextLength, fBankText);
    recordtext::PutScrambled(record, kont::kZusatztext, kZusatztextLength, fZusatztext);
    PutRecordInt32(record, kont::kAusfuehrungsdatum, fAusfuehrungsdatum);
    PutRecordInt32(record, kont::kLetzteAusfuehrung, fLetzteAusfuehrung);
    // Stores the id that the extension holds, which SetID keeps equal to the entry's. An entry
    // without an extension stores 0.
    PutRecordInt32(record, kont::kAuslandExtensionID, fAuslandExtension ? fAuslandExtension->fEintragID : 0);
    PutRecordInt32(record, kont::kLetzteAusfuehrungID, fLetzteAusfuehrungID);
    // Derived from the booking date at each write, so the two cannot drift apart in the record.
    PutRecordInt32(record, kont::kNegBuchungsdatum, DescendingKey(fBuchungsdatum));
    recordtext::PutScrambled(record, kont::kSepaReferenz, kSepaTextLength, fSepaReferenz);
    recordtext::PutScrambled(record, kont::kMandatsreferenz, kSepaTextLength, fMandatsreferenz);
    PutRecordInt32(record, kont::kMandatsdatum, fMandatsdatum);
    PutRecordInt16(record, kont::kSequenzTyp, fSequenzTyp);
    recordtext::PutScrambled(record, kont::kGlaeubigerID, kSepaTextLength, fGlaeubigerID);
    recordtext::PutScrambled(record, kont::kBankReferenz, kSepaTextLength, fBankReferenz);
    recordtext::PutScrambled(record, kont::kKundenReferenz, kSepaTextLength, fKundenReferenz);
    recordtext::PutScrambled(record, kont::kRueckgabeReferenz, kSepaTextLength, fRueckgabeReferenz);
    PutRecordInt32(record, kont::kVerknuepfungID, fVerknuepfungID);
    PutRecordInt16(record, kont::kVerknuepfungAnteil, fVerknuepfungAnteil);
    PutRecordInt16(record, kont::kKennzeichen, static_cast<int16_t>(fKennzeichen));
    PutRecordInt16(record, kont::kGeschaeftsvorfallCode, fGeschaeftsvorfallCode);
    // A single byte, which reads as set for any value but zero.
    record[kont::kSerienmarke] = fSerienmarke ? 1 : 0;
}

void TKontoeintrag::ReadRecord(const void* image) {
    const auto* record = static_cast<const uint8_t*>(image);
    // The kind is read early because the setters and the formats at the end depend on it.
    fEintragsart = GetRecordInt16(record, kont::kEintragsart);
    fStatus = GetRecordInt16(record, kont::kStatus);
    fAuftragsart = GetRecordInt16(record, kont::kAuftragsart);
    fPurposeCode = GetRecordInt32(record, kont::kPurposeCode);
    fReserveID = GetRecordInt32(record, kont::kKeyEigenkontoID);
    fSammlerID = GetRecordInt32(record, kont::kSammlerID);
    fPosition = GetRecordInt32(record, kont::kPosition);
    fEigenBankcode = recordtext::GetScrambled(record, kont::kEigenBankcode, kBankcodeLength);
    fEigenKontonummer = recordtext::GetScrambled(record, kont::kEigenKontonummer, kKontonummerLength);
    fEigenkontoName = recordtext::GetScrambled(record, kont::kEigenkontoName, kKontoNameLength);
    fFremdBankcode = recordtext::GetScrambled(record, kont::kFremdBankcode, kBankcodeLength);
    fFremdKontonummer = recordtext::GetScrambled(record, kont::kFremdKontonummer, kKontonummerLength);
    fFremdkontoName = recordtext::GetScrambled(record, kont::kFremdkontoName, kKontoNameLength);
    fVerwendungszweck = recordtext::GetScrambled(record, kont::kVerwendungszweck, kTextLength);
    fBetragDM = GetRecordDouble(record, kont::kBetragDM);
    fErfassungsdatum = GetRecordInt32(record, kont::kErfassungsdatum);
    fBuchungsdatum = GetRecordInt32(record, kont::kBuchungsdatum);
    fAusgefuehrtDatum = GetRecordInt32(record, kont::kAusgefuehrtDatum);
    fKontobuchDatum = GetRecordInt32(record, kont::kKontobuchDatum);
    fSkontoDatum = GetRecordInt32(record, kont::kSkontoDatum);
    fGebuchtDatum = GetRecordInt32(record, kont::kGebuchtDatum);
    fValutaDatum = GetRecordInt32(record, kont::kValutaDatum);
    fSaldoDM = GetRecordDouble(record, kont::kSaldoDM);
    // The word is turned into an unsigned value before the tests, since a stored 0x8000 reads as
    // -32768 in 16 signed bits.
    const auto flags1 = static_cast<uint16_t>(GetRecordInt16(record, kont::kFlags1));
    fWiederholung = (flags1 & kBitWiederholung) != 0;
    fTerminSammelKennung = (flags1 & kBitTerminSammelKennung) != 0;
    fHervorgehoben = (flags1 & kBitHervorgehoben) != 0;
    fAnzahlAusfuehrungen = GetRecordInt16(record, kont::kAnzahlAusfuehrungen);
    fTurnusCode = GetRecordInt16(record, kont::kTurnusCode);
    fNotiz = recordtext::GetScrambled(record, kont::kNotiz, kTextLength);
    fFremdAdresse = recordtext::GetScrambled(record, kont::kFremdAdresse, kAdresseLength);
    fErfassungsort = recordtext::GetScrambled(record, kont::kErfassungsort, kErfassungsortLength);
    fSchecknummer = GetRecordDouble(record, kont::kSchecknummer);
    fGegenbuchungID = GetRecordInt32(record, kont::kGegenbuchungID);
    const auto flags2 = static_cast<uint16_t>(GetRecordInt16(record, kont::kFlags2));
    fSkontoAbsolut = (flags2 & kBitSkontoAbsolut) != 0;
    fGesperrt = (flags2 & kBitGesperrt) != 0;
    fIstGegenbuchung = (flags2 & kBitIstGegenbuchung) != 0;
    fGegenbuchungAutomatisch = (flags2 & kBitGegenbuchungAutomatisch) != 0;
    fVonBank = (flags2 & kBitVonBank) != 0;
    fZusatzkennzeichen = (flags2 & kBitZusatzkennzeichen) != 0;
    fBadge = (flags2 & kBitBadge) != 0;
    GetPlatzhalter(record, fVerwendungszweckPlatzhalter);
    fTAN = GetRecordInt32(record, kont::kTAN);
    fTANErweiterung = GetRecordInt32(record, kont::kTANErweiterung);
    fAngelegtVon = GetRecordInt32(record, kont::kAngelegtVon);
    fGeaendertVon = GetRecordInt32(record, kont::kGeaendertVon);
    fAenderungsdatum = GetRecordInt32(record, kont::kAenderungsdatum);
    fPrimanota = GetRecordInt32(record, kont::kPrimanota);
    fBetragEUR = GetRecordDouble(record, kont::kBetragEUR);
    // Taken over unmasked; GetWaehrung drops the lowest byte.
    fWaehrung = static_cast<WaehrungCode>(GetRecordInt32(record, kont::kWaehrung));
    fSaldoEUR = GetRecordDouble(record, kont::kSaldoEUR);
    fBankText = recordtext::GetScrambled(record, kont::kBankText, kTextLength);
    fZusatztext = recordtext::GetScrambled(record, kont::kZusatztext, kZusatztextLength);
    fAusfuehrungsdatum = GetRecordInt32(record, kont::kAusfuehrungsdatum);
    fLetzteAusfuehrung = GetRecordInt32(record, kont::kLetzteAusfuehrung);
    // Keeps the id alone. The extension itself is neither made nor loaded here.
    fAuslandExtensionID = GetRecordInt32(record, kont::kAuslandExtensionID);
    fLetzteAusfuehrungID = GetRecordInt32(record, kont::kLetzteAusfuehrungID);
    fSepaReferenz = recordtext::GetScrambled(record, kont::kSepaReferenz, kSepaTextLength);
    fMandatsreferenz = recordtext::GetScrambled(record, kont::kMandatsreferenz, kSepaTextLength);
    fMandatsdatum = GetRecordInt32(record, kont::kMandatsdatum);
    fSequenzTyp = GetRecordInt16(record, kont::kSequenzTyp);
    fGlaeubigerID = recordtext::GetScrambled(record, kont::kGlaeubigerID, kSepaTextLength);
    fBankReferenz = recordtext::GetScrambled(record, kont::kBankReferenz, kSepaTextLength);
    fKundenReferenz = recordtext::GetScrambled(record, kont::kKundenReferenz, kSepaTextLength);
    fRueckgabeReferenz = recordtext::GetScrambled(record, kont::kRueckgabeReferenz, kSepaTextLength);
    fVerknuepfungID = GetRecordInt32(record, kont::kVerknuepfungID);
    fVerknuepfungAnteil = GetRecordInt16(record, kont::kVerknuepfungAnteil);
    fKennzeichen = static_cast<uint16_t>(GetRecordInt16(record, kont::kKennzeichen));
    fGeschaeftsvorfallCode = GetRecordInt16(record, kont::kGeschaeftsvorfallCode);
    fSerienmarke = record[kont::kSerienmarke] != 0;

    // Both numeric bank codes belong to the texts of the earlier record, and -1 has them derived
    // again.
    fEigenBLZNummer = -1;
    fFremdBLZNummer = -1;
    // The setters drop accounts that were loaded for an earlier record, which plain assignments
    // would leave in place.
    SetEigenkontoID(GetRecordInt32(record, kont::kEigenkontoID));
    // The own-account flag is not set with the others above. The setter compares it with the old
    // value, and an earlier assignment would hide the change from it.
    SetFremdkontoID(GetRecordInt32(record, kont::kFremdkontoID), (flags2 & kBitFremdIstEigenkonto) != 0);
    SetID(GetRecordInt32(record, kont::kID));
    // Worked out again at the end, because SetFremdkontoID returns early when nothing has changed,
    // and the own side may need its linked account.
    fEigenFormat = GetEigenFormatFuerKind(fEigenBankcode, fEigenKontonummer);
    fFremdFormat = GetFormatFuerEintrag(fFremdBankcode, fFremdKontonummer);
}

// ---- copy

void TKontoeintrag::CopyFrom(TEntity* other) {
    // An entity of another class, or the entry itself, gets no further than the base's copy. The
    // owned lists are not copied either: KopiereKategorieSplits and KopiereMeldesaetze do that.
    auto* source = dynamic_cast<TKontoeintrag*>(other);
    TOwningEverIdentEntity::CopyFrom(other);
    if (!source || source == this)
        return;
    // Changing the type may set or clear the account-book date, so this comes before that date is
    // copied.
    SetTypeCode(source->GetTypeCode());
    fEintragsart = source->fEintragsart;
    fStatus = source->fStatus;
    fAuftragsart = source->fAuftragsart;
    fPurposeCode = source->fPurposeCode;
    fReserveID = source->fReserveID;
    fSammlerID = source->fSammlerID;
    fPosition = source->fPosition;

    // The id is copied and not the loaded account, so each entry loads its own and holds its own
    // use of it.
    SetEigenkontoID(source->fEigenkontoID);
    fEigenBankcode = source->fEigenBankcode;
    fEigenBLZNummer = source->fEigenBLZNummer;
    fEigenKontonummer = source->fEigenKontonummer;
    fEigenkontoName = source->fEigenkontoName;
    fEigenFormat = source->fEigenFormat;

    // The setter may work out the format again from the old numbers. The source's numbers and
    // format are therefore copied after it.
    SetFremdkontoID(source->fFremdkontoID, source->fFremdIstEigenkonto);
    fFremdBLZNummer = source->fFremdBLZNummer;
    fFremdBankcode = source->fFremdBankcode;
    fFremdKontonummer = source->fFremdKontonummer;
    fFremdFormat = source->fFremdFormat;
    fFremdkontoName = source->fFremdkontoName;
    fVerwendungszweck = source->fVerwendungszweck;

    fBetragDM = source->fBetragDM;
    fErfassungsdatum = source->fErfassungsdatum;
    fBuchungsdatum = source->fBuchungsdatum;
    fAusgefuehrtDatum = source->fAusgefuehrtDatum;
    fKontobuchDatum = source->fKontobuchDatum;
    fSkontoDatum = source->fSkontoDatum;
    fGebuchtDatum = source->fGebuchtDatum;
    fValutaDatum = source->fValutaDatum;
    fSaldoDM = source->fSaldoDM;
    fAnzahlAusfuehrungen = source->fAnzahlAusfuehrungen;
    fTurnusCode = source->fTurnusCode;
    fNotiz = source->fNotiz;
    fWiederholung = source->fWiederholung;
    fSkontoAbsolut = source->fSkontoAbsolut;
    fGesperrt = source->fGesperrt;
    fIstGegenbuchung = source->fIstGegenbuchung;
    fGegenbuchungAutomatisch = source->fGegenbuchungAutomatisch;
    fIstVorlage = source->fIstVorlage;

    fFremdAdresse = source->fFremdAdresse;
    fErfassungsort = source->fErfassungsort;
    fSchecknummer = source->fSchecknummer;
    fGegenbuchungID = source->fGegenbuchungID;
    fVerwendungszweckPlatzhalter = source->fVerwendungszweckPlatzhalter;
    fTAN = source->fTAN;
    fTANErweiterung = source->fTANErweiterung;
    fAngelegtVon = source->fAngelegtVon;
    fGeaendertVon = source->fGeaendertVon;
    fAenderungsdatum = source->fAenderungsdatum;
    fPrimanota = source->fPrimanota;
    fBetragEUR = source->fBetragEUR;

    // Goes through the getter and the setter, so the copy holds the masked currency even if the
    // source was read unmasked.
    SetWaehrung(source->GetWaehrung());
    fSaldoEUR = source->fSaldoEUR;
    fBankText = source->fBankText;
    fZusatztext = source->fZusatztext;
    fAusfuehrungsdatum = source->fAusfuehrungsdatum;
    fLetzteAusfuehrung = source->fLetzteAusfuehrung;
    fTerminSammelKennung = source->fTerminSammelKennung;
    fVonBank = source->fVonBank;
    fZusatzkennzeichen = source->fZusatzkennzeichen;
    fHervorgehoben = source->fHervorgehoben;
    fBadge = source->fBadge;
    fFremdIBANDeutschGemerkt = source->fFremdIBANDeutschGemerkt;

    fSepaReferenz = source->fSepaReferenz;
    fMandatsreferenz = source->fMandatsreferenz;
    fMandatsdatum = source->fMandatsdatum;
    fSequenzTyp = source->fSequenzTyp;
    fGlaeubigerID = source->fGlaeubigerID;
    fBankReferenz = source->fBankReferenz;
    fKundenReferenz = source->fKundenReferenz;
    fRueckgabeReferenz = source->fRueckgabeReferenz;
    // Not among the fields that WriteRecord stores, so a copy in memory carries more here than a
    // saved and reloaded entry does.
    fWeitereReferenz = source->fWeitereReferenz;

    // The target gets an extension object of its own, since each entry frees its extension itself.
    // If the source has none, the target's is freed, so no old foreign-payment data remains.
    if (source->fAuslandExtension) {
        if (!fAuslandExtension) {
            auto* extension = new TAuslandExtension();
            extension->InitAuslandExtension(0, this);
            fAuslandExtension = extension;
        }
        fAuslandExtension->CopyFrom(source->fAuslandExtension);
    } else {
        FreeAuslandExtension();
    }

    fAuslandExtensionID = source->fAuslandExtensionID;
    fLetzteAusfuehrungID = source->fLetzteAusfuehrungID;
    fImportmarke = source->fImportmarke;
    fVerknuepfungID = source->fVerknuepfungID;
    fVerknuepfungAnteil = source->fVerknuepfungAnteil;
    fKennzeichen = source->fKennzeichen;
    fGeschaeftsvorfallCode = source->fGeschaeftsvorfallCode;
    fSerienmarke = source->fSerienmarke;
}

void TKontoeintrag::SetLink(int32_t id, int16_t share) {
    fVerknuepfungID = id;
    // Without a link there is no share, so id 0 clears it whatever value was passed.
    fVerknuepfungAnteil = id != 0 ? share : int16_t{0};
}

void TKontoeintrag::SetPreNoted(bool preNoted) {
    // Changes this one bit and keeps the other marks in the word. The cast is needed because the
    // bit operations are done in int.
    fKennzeichen = static_cast<uint16_t>(preNoted ? (fKennzeichen | kKennzeichenVorgemerkt)
                                                  : (fKennzeichen & ~kKennzeichenVorgemerkt));
    // Until it is booked it does not count as booked.
    fImportmarke = preNoted;
}

// ---- making entries

TKontoeintrag* NewKontoeintrag(uint32_t typeCode, int32_t id, int16_t kind) {
    // Returns a new entry that the caller gives back with ReleaseEntity. If the set-up fails it is
    // taken down through Free, which also drops what the set-up had already made.
    auto* entry = new TKontoeintrag();
    try {
        entry->InitKontoeintrag(typeCode, id, kind, nullptr);
    } catch (...) {
        entry->Free();
        throw;
    }
    return entry;
}

// Has to run before entries are used: it registers the entry classes, prepares the parts they rely
// on and links the menu commands.
void InitUKontoeintrag() {
    InitUSortList();
    RegisterClassName(TKontoeintrag::ClassRef());
    RegisterClassName(TKontoeintragMeldesatz::ClassRef());
    RegisterClassName(TKontoeintragMeldesatzKartei::ClassRef());
    RegisterClassName(TAuslandExtension::ClassRef());
    InitUVorlageKontoeintrag();
    InitUKontoeintragDialoge();
    EndFrageGegenbuchung();
    // The entry commands of the context menus stand for the list's
    // general ones.
    RegisterSameContextMenuCommand(2312, 1010);
    RegisterSameContextMenuCommand(2321, 1011);
    RegisterSameContextMenuCommand(2311, 1014);
    RegisterSameContextMenuCommand(2320, 1012);
    RegisterSameContextMenuCommand(2313, 1015);
    // Two entry commands, 2313 and this one, stand for the same general command 1015.
    RegisterSameContextMenuCommand(2377, 1015);
}

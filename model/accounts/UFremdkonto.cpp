/*
 * Keeps the counter-party accounts: the entity carries its fields between columns, editor items,
 * XML and a fixed-length record image, and adds mail and mandate data to what TKonto handles.
 * ReadRecord, WriteRecord and the lookups share one set of record offsets; the lookups fill such
 * an image to search by name or by account. AutoEnterFremdkonto builds on them to update an
 * account or insert a new one. The last part keeps the settings for mandate references in a file
 * resource, where NewMandatsID stores the raised counter before it hands out a reference.
 */
#include "UFremdkonto.h"

#include <array>
#include <cstring>
#include <exception>

#include "CStr255_AC.h"
#include "HBCISepaIdentifierChecks.h"
#include "UCTreeDatabase.h"
#include "UContextMenu.h"
#include "UFailure.h"
#include "UFremdkontoKartei.h"
#include "UFremdkontoViews.h"
#include "UMandatsIDDialog.h"
#include "UEntityLookups.h"
#include "UFieldEncodings.h"
#include "UKeyedStore.h"
#include "UNorvakBinding.h"
#include "UPreferences.h"
#include "URecordTextFields.h"
#include "USystemGlue.h"
#include "UXMLUtils.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TFremdkonto, TKonto)

using recordtext::GetPlain;
using recordtext::GetScrambled;
using recordtext::PutPlain;
using recordtext::PutScrambled;

namespace {

// Key 1 of file 30: the id.
const TKeySpec kFremdkontoByID{1, 4, kFremdkontoRecordLength, true};
// Key 2: the identifying name, unique.
const TKeySpec kFremdkontoByIDName{2, 32, kFremdkontoRecordLength, true};
// Key 4: bank text, then the stripped account text (12 + 44 bytes).
const TKeySpec kFremdkontoByAccount{4, 56, kFremdkontoRecordLength, true};

namespace fkon {
// These offsets are the stored layout. A text takes one byte more than the capacity given to the
// Put and Get calls: the name at 6 with 31 characters ends before 38, the bank at 38 with 11
// before 50. Key 4 spans bank and stripped account as one run of 12 + 44 bytes, so the two must
// stay adjacent.
constexpr int32_t kID = 2;
constexpr int32_t kBezeichnung = 6;
constexpr int32_t kBank = 38;
constexpr int32_t kStripped = 50;
constexpr int32_t kKontonummer = 94;
constexpr int32_t kInhaber = 138;
constexpr int32_t kZusatz = 194;
constexpr int32_t kStrasse = 230;
constexpr int32_t kOrt = 266;
constexpr int32_t kEMail = 302;
constexpr int32_t kMandatsID = 430;
constexpr int32_t kMandatsDatum = 466;
constexpr int32_t kMandatGueltigAb = 470;
constexpr int32_t kMandatGueltigBis = 474;
constexpr int32_t kMandatLetzteNutzung = 478;
} // namespace fkon

// Columns 1 to 8 of the counter-party account are these account columns.
constexpr std::array<int16_t, 8> kKontoColumnOf{2, 3, 4, 5, 9, 6, 7, 8};

// Accepts whatever record the search offers, so the key alone decides the match.
bool AcceptFirstFremdkonto(const void*, void*) { return true; }

std::string FremdkontoMessage(int16_t item) { return res::GetIndString(kFremdkontoMessages, item); }

// The return goes between lines and never after the last one, which is the form AppendMessageLines
// takes.
void AppendMessageLine(std::string& messages, int16_t item) {
    if (!messages.empty())
        messages += '\r';
    messages += FremdkontoMessage(item);
}


// Date 0 means no date and shows as empty text; ItemDate makes the way back.
std::string DateText(DMYLong date) { return date == 0 ? std::string() : DateToString(date); }

// The typing-completion setting, read once.
bool gAutoCompletionLoaded = false;
bool gAutoCompletionFK = true;

// The key is the name a setting is stored under, so another spelling would no longer find values
// already saved. initial holds while nothing is stored or there are no preferences.
struct AutoEnterSetting {
    int16_t kind;
    const char* key;
    bool initial;
};
constexpr std::array<AutoEnterSetting, 5> kAutoEnterSettings{{
    {2, "Fremdkonten bei Ueberweisungen automatisch eintragen", true},
    {3, "Fremdkonten bei Lastschriften automatisch eintragen", false},
    {9, "Fremdkonten bei EU-Ueberweisungen automatisch eintragen", true},
    {10, "Fremdkonten bei Auslandsueberweisunngen automatisch eintragen", false},
    {11, "Fremdkonten bei EU-Lastschriften automatisch eintragen", false},
}};

// Null for a kind outside the table; such a kind is never entered automatically, and setting it
// has no effect.
const AutoEnterSetting* AutoEnterSettingOf(int16_t kind) {
    for (const auto& setting : kAutoEnterSettings)
        if (setting.kind == kind)
            return &setting;
    return nullptr;
}

} // namespace

// ---- initialiser and kind

void TFremdkonto::IFremdkonto(int32_t id, TEntityList* ownerList) {
    fEMail.clear();
    fMandatsID.clear();
    fMandatsDatum = fMandatGueltigAb = fMandatGueltigBis = fMandatLetzteNutzung = 0;
    fIBANErgebnis = 0;
    IKonto(kFremdkontoType, id, ownerList);
}

void* TFremdkonto::NewRecordBuffer() { return NewRecordImage(kFremdkontoRecordLength); }
int16_t TFremdkonto::GetFileNo() { return kFremdkontoFile; }
void TFremdkonto::GetIDKeySpec(TKeySpec& key) { key = kFremdkontoByID; }
int16_t TFremdkonto::GetColumnCount() { return kFremdkontoColumnCount; }
int16_t TFremdkonto::GetStrListID() { return kFremdkontoStrList; }
int16_t TFremdkonto::GetEditViewID() { return kFremdkontoEditView; }
int16_t TFremdkonto::GetIDCounterNo() { return kFremdkontoIDCounter; }
int16_t TFremdkonto::MapFieldNo(int16_t field) { return field == 100 ? 15 : field; }

void TFremdkonto::CopyFrom(TEntity* other) {
    TKonto::CopyFrom(other);
    // A source of another kind gives only the fields TKonto copies; the mail and mandate data here
    // then stay as they were.
    if (auto* source = dynamic_cast<TFremdkonto*>(other)) {
        fEMail = source->fEMail;
        fMandatsID = source->fMandatsID;
        fMandatsDatum = source->fMandatsDatum;
        fMandatGueltigAb = source->fMandatGueltigAb;
        fMandatGueltigBis = source->fMandatGueltigBis;
        fMandatLetzteNutzung = source->fMandatLetzteNutzung;
    }
}

void TFremdkonto::GetColumnTitle(int16_t field, std::string& text) {
    text = res::GetIndString(kFremdkontoStrList, field);
}

void TFremdkonto::GetDisplayName(std::string& text) {
    // A new account has no settled name yet, so a numbered text from its id stands in for it.
    text = IsNew() ? NumberedResourceString(kNewFremdkontoName, GetID()) : GetBezeichnung();
}

// ---- columns and import

void TFremdkonto::GetColumnText(int16_t field, int16_t format, std::string& text) {
    // Fields count from 1 and the table from 0: field 5 takes entry 4, which is account column 9.
    // Account column 1 is not in the table and appears as column 15 instead.
    if (field >= 1 && field <= 8) {
        TKonto::GetColumnText(kKontoColumnOf[static_cast<std::size_t>(field - 1)], format, text);
        return;
    }
    switch (field) {
    case 9:
        text = fEMail;
        break;
    case 10:
        text = fMandatsID;
        break;
    case 11:
        text = DateText(fMandatsDatum);
        break;
    case 12:
        text = DateText(fMandatGueltigAb);
        break;
    case 13:
        text = DateText(fMandatGueltigBis);
        break;
    case 14:
        text = DateText(fMandatLetzteNutzung);
        break;
    case 15:
        TKonto::GetColumnText(1, format, text);
        break;
    case 100:
        text = std::to_string(fKontoformat);
        break;
    default:
        text.clear();
    }
}

// Gives false for a refused text or a field that cannot be imported, such as 15 or 100, and then
// leaves the mail and mandate fields unchanged.
bool TFremdkonto::ImportFieldText(int16_t field, std::string_view text, void* context) {
    if (field >= 1 && field <= 8)
        return TKonto::ImportFieldText(kKontoColumnOf[static_cast<std::size_t>(field - 1)], text, context);
    // The date cases only choose the target; the parsing after the switch serves all four.
    DMYLong* date = nullptr;
    switch (field) {
    case 9:
        fEMail = std::string(text.substr(0, kEMailLength));
        return true;
    case 10:
        // Checked on the full text before anything is stored, so an overlong reference is refused
        // rather than cut to a different one.
        if (!IsValidSepaIDOrEmpty(text))
            return false;
        fMandatsID = std::string(text.substr(0, kMandatsIDLength));
        return true;
    case 11:
        date = &fMandatsDatum;
        break;
    case 12:
        date = &fMandatGueltigAb;
        break;
    case 13:
        date = &fMandatGueltigBis;
        break;
    case 14:
        date = &fMandatLetzteNutzung;
        break;
    default:
        return false;
    }
    // Parsed into a local first, so an unreadable text leaves the old date in place.
    DMYLong parsed = 0;
    if (!StringToDate(text, parsed))
        return false;
    *date = parsed;
    return true;
}

// ---- the editor

void TFremdkonto::WriteToView() {
    // The stored bank text may be either kind until the form is chosen.
    if (auto* bank = dynamic_cast<TBankcodeText*>(fEditView ? fEditView->FindSubView(kKontoBLZItem) : nullptr))
        bank->AcceptBLZAndBIC();
    TKonto::WriteToView();
    SetItemText(kFremdkontoMailItem, fEMail);
    SetItemText(kFremdkontoMIIDItem, fMandatsID);
    SetItemText(kFremdkontoKMDAItem, DateText(fMandatsDatum));
    SetItemText(kFremdkontoKMDVItem, DateText(fMandatGueltigAb));
    SetItemText(kFremdkontoKMDBItem, DateText(fMandatGueltigBis));
    SetItemText(kFremdkontoKMDLItem, DateText(fMandatLetzteNutzung));
    // A new, empty account starts in IBAN form.
    if (auto* view = dynamic_cast<TFremdkontoView*>(fEditView))
        view->ShowFormOfData(fKontoformat == kKontoFormatNational && (!fKontonummer.empty() || !fBankKennung.empty()));
}

namespace {

// Empty and unreadable text both give 0, so ReadFromView clears a date whose item cannot be read.
DMYLong ItemDate(const std::string& text) {
    DMYLong date = 0;
    return StringToDate(text, date) ? date : 0;
}

} // namespace

void TFremdkonto::ReadFromView() {
    TKonto::ReadFromView();
    if (!fEditView)
        return;
    // The cuts match the record's field lengths and are repeated in IsModified; the two must
    // change together.
    fEMail = ItemText(kFremdkontoMailItem).substr(0, kEMailLength);
    fMandatsID = ItemText(kFremdkontoMIIDItem).substr(0, kMandatsIDLength);
    fMandatsDatum = ItemDate(ItemText(kFremdkontoKMDAItem));
    fMandatGueltigAb = ItemDate(ItemText(kFremdkontoKMDVItem));
    fMandatGueltigBis = ItemDate(ItemText(kFremdkontoKMDBItem));
    fMandatLetzteNutzung = ItemDate(ItemText(kFremdkontoKMDLItem));
}

// Compares the items after the same cuts and date parsing that ReadFromView applies. Otherwise an
// overlong mail would still count as modified after it had been taken over. An unreadable date
// counts as 0 and so equals a field without a date.
bool TFremdkonto::IsModified() {
    if (TKonto::IsModified())
        return true;
    if (!fEditView)
        return false;
    return ItemText(kFremdkontoMailItem).substr(0, kEMailLength) != fEMail ||
           ItemText(kFremdkontoMIIDItem).substr(0, kMandatsIDLength) != fMandatsID ||
           ItemDate(ItemText(kFremdkontoKMDAItem)) != fMandatsDatum ||
           ItemDate(ItemText(kFremdkontoKMDVItem)) != fMandatGueltigAb ||
           ItemDate(ItemText(kFremdkontoKMDBItem)) != fMandatGueltigBis ||
           ItemDate(ItemText(kFremdkontoKMDLItem)) != fMandatLetzteNutzung;
}

// ---- checks

bool TFremdkonto::CheckNameAndMail(std::string_view name, std::string_view mail, std::string& messages) {
    // Both checks run even when the first fails, so the user sees all messages at once.
    bool ok = true;
    // The lookup also finds this account's own stored record, hence the comparison of ids. The id
    // is read before the release, because the entity may be gone afterwards. The lookup cuts the
    // name, so two names that differ only behind the cut count as the same.
    if (TFremdkonto* other = FindFremdkontoByName(name)) {
        const bool taken = other->GetID() != GetID();
        ReleaseEntity(other);
        if (taken) {
            AppendMessageLine(messages, 1);
            ok = false;
        }
    }
    if (!IsValidEMail(mail)) {
        AppendMessageLine(messages, 2);
        ok = false;
    }
    return ok;
}

// Checks the text still standing in the editor, before ReadFromView takes it over; Validate runs
// the same checks on the fields.
void TFremdkonto::CheckViewInput(std::string& messages, bool& error) {
    TKonto::CheckViewInput(messages, error);
    if (!fEditView)
        return;
    if (!CheckNameAndMail(ItemText(kKontoIDItem), ItemText(kFremdkontoMailItem), messages))
        error = true;
}

void TFremdkonto::Validate(mm::Handle& messages, bool& ok) {
    TKonto::Validate(messages, ok);
    // Collected as a string first, because CheckNameAndMail serves the editor's string and this
    // handle alike. With no complaint the string stays empty and the handle is left alone.
    std::string lines;
    if (!CheckNameAndMail(fBezeichnung, fEMail, lines))
        ok = false;
    AppendMessageLines(messages, lines);
}

// ---- the XML form

bool TFremdkonto::IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) {
    // Empty texts and dates of 0 are left out of the XML; fields other than these six are decided
    // by TKonto.
    switch (field) {
    case 9:
        return !fEMail.empty();
    case 10:
        return !fMandatsID.empty();
    case 11:
        return fMandatsDatum != 0;
    case 12:
        return fMandatGueltigAb != 0;
    case 13:
        return fMandatGueltigBis != 0;
    case 14:
        return fMandatLetzteNutzung != 0;
    default:
        return TKonto::IsXMLFieldWritten(field, element, context, writer);
    }
}

// The tag made from "BLZ" counts as field 2, which ImportFieldText passes on as account column 3.
// It is tested first, so TKonto's own search never sees it.
int16_t TFremdkonto::FindXMLFieldByName(std::string_view name, mm::Handle fieldMap) {
    std::string tag;
    MakeXMLTagName("BLZ", tag);
    if (SameTextNoCase(name, tag))
        return 2;
    return TKonto::FindXMLFieldByName(name, fieldMap);
}

bool TFremdkonto::IsValidEMail(std::string_view text) {
    if (text.empty())
        return true;
    if (text.size() >= 128 || text.find(' ') != std::string_view::npos)
        return false;
    const std::size_t at = text.find('@');
    return at != std::string_view::npos && text.find('.', at + 1) != std::string_view::npos;
}

// Date 0 passes without any check. Both limits include their own day, and a limit of 0 is open.
// Once a last use is known, the mandate also lapses 36 months after it, even when its end date
// lies later.
bool TFremdkonto::IsMandatGueltigAm(DMYLong date) {
    if (date == 0)
        return true;
    if (fMandatGueltigAb != 0 && date < fMandatGueltigAb)
        return false;
    if (fMandatGueltigBis != 0 && date > fMandatGueltigBis)
        return false;
    if (fMandatLetzteNutzung != 0)
        return date <= AddToDate(0, 36, 0, fMandatLetzteNutzung, true);
    return true;
}

// ---- IBAN and BIC of a national account

std::string TFremdkonto::GetKontonummer(int16_t target) {
    // Reset on each call, so fIBANErgebnis tells only about the latest call of this method or
    // GetBankKennung; read it before calling either again. It stays 0 when no IBAN had to be made.
    fIBANErgebnis = 0;
    if (fKontoformat == kKontoFormatNational && (target == kKontoTargetCompactIBAN || target == kKontoFormatIBAN)) {
        std::string iban, bic;
        // The IBAN is computed from the national bank code and account digits on every call and is
        // not stored. The calls name TKonto so that they fetch the plain values past these
        // overrides.
        fIBANErgebnis = CreateIBAN(TKonto::GetBankKennung(kKontoFormatNational),
                                   TKonto::GetKontonummer(kKontoTargetDigits), iban, bic);
        return iban.substr(0, kKontoTextLength);
    }
    return TKonto::GetKontonummer(target);
}

std::string TFremdkonto::GetBankKennung(int16_t target) {
    fIBANErgebnis = 0;
    if (fKontoformat == kKontoFormatNational && (target == kKontoTargetCompactIBAN || target == kKontoFormatIBAN)) {
        std::string iban, bic;
        // The same computation as in GetKontonummer, of which this method returns the BIC half.
        fIBANErgebnis = CreateIBAN(TKonto::GetBankKennung(kKontoFormatNational),
                                   TKonto::GetKontonummer(kKontoTargetDigits), iban, bic);
        return bic.substr(0, kBankIdentifierLength);
    }
    return TKonto::GetBankKennung(target);
}

// ---- the record

void TFremdkonto::WriteRecord(void* image) {
    auto* record = static_cast<uint8_t*>(image);
    // Clears the gaps and the bytes behind short texts, so no remains of an earlier use of the
    // buffer get into the stored record.
    std::memset(record, 0, kFremdkontoRecordLength);
    PutRecordInt32(record, fkon::kID, GetID());
    PutPlain(record, fkon::kBezeichnung, 31, fBezeichnung);
    PutPlain(record, fkon::kBank, 11, fBankKennung);
    // The stripped form exists for the search by account. FindFremdkontoRecordByAccount strips its
    // text in the same way; if only one side changed, stored accounts would no longer be found.
    PutPlain(record, fkon::kStripped, 43, StripKontonummer(std::string_view(fKontonummer).substr(0, 43)));
    PutScrambled(record, fkon::kKontonummer, 43, fKontonummer);
    PutPlain(record, fkon::kInhaber, 55, fInhaber);
    PutScrambled(record, fkon::kZusatz, 35, fZusatz);
    PutScrambled(record, fkon::kStrasse, 35, fStrasse);
    PutScrambled(record, fkon::kOrt, 35, fOrt);
    PutScrambled(record, fkon::kEMail, 127, fEMail);
    PutScrambled(record, fkon::kMandatsID, 35, fMandatsID);
    PutRecordInt32(record, fkon::kMandatsDatum, fMandatsDatum);
    PutRecordInt32(record, fkon::kMandatGueltigAb, fMandatGueltigAb);
    PutRecordInt32(record, fkon::kMandatGueltigBis, fMandatGueltigBis);
    PutRecordInt32(record, fkon::kMandatLetzteNutzung, fMandatLetzteNutzung);
}

void TFremdkonto::ReadRecord(const void* image) {
    const auto* record = static_cast<const uint8_t*>(image);
    SetID(GetRecordInt32(record, fkon::kID));
    fBezeichnung = GetPlain(record, fkon::kBezeichnung, 31);
    fBankKennung = GetPlain(record, fkon::kBank, 11);
    fKontonummer = GetScrambled(record, fkon::kKontonummer, 43);
    // The automatic entry compares and writes the whole field of 55.
    fInhaber = GetPlain(record, fkon::kInhaber, 55);
    fZusatz = GetScrambled(record, fkon::kZusatz, 35);
    fStrasse = GetScrambled(record, fkon::kStrasse, 35);
    fOrt = GetScrambled(record, fkon::kOrt, 35);
    fEMail = GetScrambled(record, fkon::kEMail, 127);
    fMandatsID = GetScrambled(record, fkon::kMandatsID, 35);
    fMandatsDatum = GetRecordInt32(record, fkon::kMandatsDatum);
    fMandatGueltigAb = GetRecordInt32(record, fkon::kMandatGueltigAb);
    fMandatGueltigBis = GetRecordInt32(record, fkon::kMandatGueltigBis);
    fMandatLetzteNutzung = GetRecordInt32(record, fkon::kMandatLetzteNutzung);
    // The bank text has just been replaced, so the cached value is reset. The account format is
    // not part of the record and must be derived again from the two texts, after both have been
    // read.
    fBLZCache = -1;
    fKontoformat = CalcKontoformat(fBankKennung, fKontonummer);
}

// ---- lookups

TFremdkonto* GetFremdkontoByID(int32_t id) {
    // The function given here runs only when no live entity is registered. It merely initialises
    // the new account with the id; GetEntityByID does the reading. The caller gives the result
    // back with ReleaseEntity.
    return static_cast<TFremdkonto*>(GetEntityByID(kFremdkontoType, id, [id] {
        auto* konto = new TFremdkonto();
        konto->IFremdkonto(id, nullptr);
        return konto;
    }));
}

// The caller releases the account found. Null comes back for an empty name, without a database, or
// when nothing matches.
TFremdkonto* FindFremdkontoByName(std::string_view name) {
    name = name.substr(0, kBezeichnungLength);
    if (name.empty() || !gCurrentDatabase)
        return nullptr;
    // The image carries only the name when the search starts. The search puts the found record
    // into it, and the id is then taken from there, so that a live entity is preferred over a
    // second copy.
    std::array<uint8_t, kFremdkontoRecordLength> record{};
    PutPlain(record.data(), fkon::kBezeichnung, 31, name);
    int32_t position = 0;
    if (!gCurrentDatabase->SearchByKey(record.data(), kFremdkontoFile, kFremdkontoByIDName, 0, position,
                                       AcceptFirstFremdkonto, nullptr))
        return nullptr;
    return GetFremdkontoByID(GetRecordInt32(record.data(), fkon::kID));
}

// The buffer must hold kFremdkontoRecordLength bytes and is cleared first. On 0 it holds the
// record found; any other result is a store error, and the buffer is then no record to use.
int32_t FindFremdkontoRecordByAccount(std::string_view bank, std::string_view account, void* buffer) {
    auto* record = static_cast<uint8_t*>(buffer);
    std::memset(record, 0, kFremdkontoRecordLength);
    PutPlain(record, fkon::kBank, 11, bank);
    PutPlain(record, fkon::kStripped, 43, StripKontonummer(account.substr(0, kKontoTextLength)));
    if (!gCurrentDatabase)
        return kStoreNotStarted;
    // The store reports a missing record by raising. Here that becomes a return code, since an
    // unknown account is an ordinary answer for the automatic entry.
    try {
        int32_t position = 0;
        gCurrentDatabase->ReadRecord(kFremdkontoFile, kFremdkontoByAccount, 0, position, record);
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

// ---- automatic entry

namespace {

// An automatically entered account takes a new holder name. The change
// goes through the entity (the live one when some window holds it), so it
// is broadcast and no open editor writes the old name back later.
void UpdateAutoEnteredHolder(const uint8_t* record, std::string_view name) {
    // A leading bullet marks an account that was entered automatically. Any other name was given
    // by the user, and its holder is left alone.
    const std::string bezeichnung = GetPlain(record, fkon::kBezeichnung, 31);
    if (bezeichnung.empty() || static_cast<uint8_t>(bezeichnung[0]) != kBulletChar)
        return;
    // Cut before the comparison, as the field itself is; a long name would otherwise differ each
    // time and cause a save for every entry.
    const std::string holder(name.substr(0, kFremdInhaberFieldLength));
    if (GetPlain(record, fkon::kInhaber, 55) == holder)
        return;
    TFremdkonto* konto = GetFremdkontoByID(GetRecordInt32(record, fkon::kID));
    if (!konto)
        return;
    konto->fInhaber = holder;
    konto->Save(nullptr, 0);
    ReleaseEntity(konto);
}

void InsertAutoEnteredAccount(std::string_view name, std::string_view bank, std::string_view account) {
    auto* konto = new TFremdkonto();
    konto->IFremdkonto(0, nullptr);
    try {
        konto->PrepareNew();
        konto->SetBankKennung(bank);
        konto->SetKontonummer(account);
        // Field 4 leads to account column 5 through the column table.
        konto->ImportFieldText(4, name, nullptr);
        // The bullet and 30 characters make 31, the capacity of the name in the record.
        // UpdateAutoEnteredHolder recognises the account by this bullet later.
        const std::string base = std::string(1, static_cast<char>(kBulletChar)) + std::string(name.substr(0, 30));
        konto->fBezeichnung = base;
        // The name key is unique, so a duplicate is answered with a number: after "Name" come
        // "Name1" and "Name2", each behind the bullet. Any other failure ends the loop and reaches
        // the outer catch.
        for (int32_t n = 0;;) {
            try {
                konto->Insert(1);
                break;
            } catch (...) {
                if (CaughtFailure(std::current_exception()).error != kStoreDuplicateKey)
                    throw;
            }
            ++n;
            const std::string number = std::to_string(n);
            // Each try starts from the base again and shortens it as far as the digits need, so
            // the name keeps within its length. At number 10, two characters are reserved instead
            // of one.
            const std::size_t keep = std::min(kBezeichnungLength - number.size(), base.size());
            konto->fBezeichnung = base.substr(0, keep) + number;
        }
    } catch (...) {
        // The entry is stored already; a failed automatic entry is not its
        // failure.
    }
    // Reached after success and failure alike, because the catch above lets nothing through.
    ReleaseEntity(konto);
}

} // namespace

void AutoEnterFremdkonto(std::string_view name, std::string_view bank, std::string_view account) {
    try {
        std::array<uint8_t, kFremdkontoRecordLength> record{};
        // A result of 0 means the account is on file, and only its holder may need an update;
        // otherwise it is inserted.
        if (FindFremdkontoRecordByAccount(bank, account, record.data()) == 0)
            UpdateAutoEnteredHolder(record.data(), name);
        else
            InsertAutoEnteredAccount(name, bank, account);
    } catch (...) {
        // As above: never the saved entry's failure.
    }
}

// ---- settings

bool GetAutoCompletionFK() {
    // The preferences are asked once and the answer is kept, so a change made past
    // SetAutoCompletionFK goes unnoticed until InitUFremdkonto clears the flag.
    if (!gAutoCompletionLoaded) {
        gAutoCompletionFK = gPreferences ? gPreferences->GetBoolean("AutoCompletionFK", true) : true;
        gAutoCompletionLoaded = true;
    }
    return gAutoCompletionFK;
}

// Written out at once, unlike the settings in SetAutoEnterFremdkonto. Without preferences the
// choice still holds in memory.
void SetAutoCompletionFK(bool on) {
    if (gPreferences) {
        gPreferences->SetBoolean(on, "AutoCompletionFK");
        gPreferences->WritePreferences();
    }
    gAutoCompletionFK = on;
    gAutoCompletionLoaded = true;
}

// Read afresh on each call, with the table's value as the default: with nothing stored, kind 2
// gives true and kind 3 false. An unknown kind gives false.
bool GetAutoEnterFremdkonto(int16_t entryKind) {
    const AutoEnterSetting* setting = AutoEnterSettingOf(entryKind);
    if (!setting)
        return false;
    return gPreferences ? gPreferences->GetBoolean(setting->key, setting->initial) : setting->initial;
}

void SetAutoEnterFremdkonto(int16_t entryKind, bool on) {
    const AutoEnterSetting* setting = AutoEnterSettingOf(entryKind);
    if (setting && gPreferences)
        gPreferences->SetBoolean(on, setting->key);
}

bool IsValidSepaIDOrEmpty(std::string_view text) {
    if (text.empty())
        return true;
    // Longer texts must not pass as their first 255 characters.
    if (text.size() > kMandatsIDLength)
        return false;
    return IsValidSepaIdentification(CStr255_AC(text));
}

void InitUFremdkonto() {
    // Makes the next GetAutoCompletionFK read the preferences again.
    gAutoCompletionLoaded = false;
    SetCurrentFremdkontoList(nullptr);
    InitUMandatsIDDialog();
    InitUFremdkontoViews();
    RegisterSameContextMenuCommand(2210, 1013);
    RegisterSameContextMenuCommand(2212, 1010);
    RegisterSameContextMenuCommand(2221, 1011);
    RegisterSameContextMenuCommand(2211, 1014);
    RegisterSameContextMenuCommand(2220, 1012);
    RegisterSameContextMenuCommand(2213, 1015);
}

// ---- mandate references

void MandatsIDSettingsToImage(const MandatsIDSettings& settings, uint8_t* image) {
    std::memset(image, 0, kMandatsIDSettingsLength);
    // Each affix has 14 bytes: a length byte and room for 13 characters, at 0 and at 14. The two
    // numbers follow at 28 and 32, so the image needs at least 36 bytes. A longer
    // kMandatsIDAffixLength would run into the next field.
    const auto putAffix = [image](int32_t offset, std::string_view text) {
        text = text.substr(0, kMandatsIDAffixLength);
        image[offset] = static_cast<uint8_t>(text.size());
        std::memcpy(image + offset + 1, text.data(), text.size());
    };
    putAffix(0, settings.Praefix);
    putAffix(14, settings.Postfix);
    PutRecordInt32(image, 28, settings.NaechsteNummer);
    PutRecordInt32(image, 32, settings.Stellen);
}

MandatsIDSettings MandatsIDSettingsFromImage(const uint8_t* image) {
    const auto getAffix = [image](int32_t offset) {
        // The length byte comes from storage, so it is capped before it is used to read the text.
        const std::size_t length = std::min<std::size_t>(image[offset], kMandatsIDAffixLength);
        return std::string(reinterpret_cast<const char*>(image + offset + 1), length);
    };
    MandatsIDSettings settings;
    settings.Praefix = getAffix(0);
    settings.Postfix = getAffix(14);
    settings.NaechsteNummer = GetRecordInt32(image, 28);
    settings.Stellen = GetRecordInt32(image, 32);
    return settings;
}

// Go by the return value and not by error: when nothing is stored yet, the result is true with
// empty settings, while error still holds kStoreNoFileResource.
bool TryReadMandatsIDSettings(MandatsIDSettings& settings, int32_t& error) {
    settings = MandatsIDSettings();
    error = 0;
    if (!gCurrentDatabase) {
        error = kStoreNotStarted;
        return false;
    }
    std::array<uint8_t, kMandatsIDSettingsLength> image{};
    try {
        gCurrentDatabase->ReadFileResource(kMandatsIDResourceType, kMandatsIDResourceNumber,
                                           kMandatsIDSettingsLength, image.data());
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
        // Not stored yet: the empty settings are the true ones.
        return error == kStoreNoFileResource;
    }
    settings = MandatsIDSettingsFromImage(image.data());
    return true;
}

// A failed read looks here like settings never stored. Code that goes on to write must use
// TryReadMandatsIDSettings, or it could replace a counter it was unable to read.
MandatsIDSettings ReadMandatsIDSettings() {
    MandatsIDSettings settings;
    int32_t error = 0;
    if (!TryReadMandatsIDSettings(settings, error))
        settings = MandatsIDSettings();
    return settings;
}

int32_t WriteMandatsIDSettings(const MandatsIDSettings& settings) {
    if (!gCurrentDatabase)
        return kStoreNotStarted;
    std::array<uint8_t, kMandatsIDSettingsLength> image{};
    MandatsIDSettingsToImage(settings, image.data());
    try {
        // The update is tried first, and only a missing resource leads to the add. The inner throw
        // passes other failures to the outer catch, which turns them into the return code.
        try {
            gCurrentDatabase->UpdateFileResource(kMandatsIDResourceType, kMandatsIDResourceNumber,
                                                 kMandatsIDSettingsLength, image.data());
        } catch (...) {
            if (CaughtFailure(std::current_exception()).error != kStoreNoFileResource)
                throw;
            gCurrentDatabase->AddFileResource(kMandatsIDResourceType, kMandatsIDResourceNumber, image.data(),
                                              kMandatsIDSettingsLength);
        }
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

namespace {

// The number in decimal, preceded by the missing zeros up to the digits
// wanted, but by nine at most.
std::string MandatsNummerText(const MandatsIDSettings& settings) {
    std::string number = std::to_string(settings.NaechsteNummer);
    // With 5 digits wanted, 42 becomes "00042". With 20 wanted, 18 zeros are missing but nine are
    // added, which gives 11 characters. A number already long enough is never cut.
    if (settings.Stellen > 0 && number.size() < static_cast<std::size_t>(settings.Stellen)) {
        const std::size_t missing = std::min<std::size_t>(static_cast<std::size_t>(settings.Stellen) - number.size(), 9);
        number.insert(0, missing, '0');
    }
    return number;
}

} // namespace

std::string NewMandatsID() {
    MandatsIDSettings settings;
    int32_t error = 0;
    // An unreadable counter must stop here; going on with empty settings would hand out old
    // numbers again.
    if (!TryReadMandatsIDSettings(settings, error))
        Failure(error, 0);
    // A counter that has run to its end would start again below numbers
    // already handed out.
    if (settings.NaechsteNummer < 0 || settings.NaechsteNummer == INT32_MAX)
        Failure(kStoreBadArgument, 0);
    // Built from the number before it is raised: prefix "M", number 7, 3 digits and postfix "-A"
    // give "M007-A", and 8 is stored.
    const std::string reference = settings.Praefix + MandatsNummerText(settings) + settings.Postfix;
    ++settings.NaechsteNummer;
    // Stored before the reference is returned. If the write fails, no reference goes out, so no
    // number is in use that the counter does not know of.
    if (const int32_t written = WriteMandatsIDSettings(settings); written != 0)
        Failure(written, 0);
    return reference.substr(0, kMandatsIDLength);
}

// Gives the form that ParseMandatsIDText reads, for example 'M'007'-A'. A counter of 0 or less
// gives empty text, which the parser refuses.
std::string FormatMandatsIDSettings() {
    const MandatsIDSettings settings = ReadMandatsIDSettings();
    if (settings.NaechsteNummer <= 0)
        return {};
    return "'" + settings.Praefix + "'" + MandatsNummerText(settings) + "'" + settings.Postfix + "'";
}

// In 'M'007'-A' the quotes stand at 0, 2, 6 and 9, which yields "M", "007" and "-A". The shortest
// valid text has empty affixes and one digit, five characters in all. On false, settings is
// untouched.
bool ParseMandatsIDText(std::string_view text, MandatsIDSettings& settings) {
    if (text.size() <= 4 || text.front() != '\'')
        return false;
    const std::size_t prefixEnd = text.find('\'', 1);
    if (prefixEnd == std::string_view::npos)
        return false;
    const std::size_t numberEnd = text.find('\'', prefixEnd + 1);
    if (numberEnd == std::string_view::npos)
        return false;
    const std::size_t postfixEnd = text.find('\'', numberEnd + 1);
    // The fourth quote must be the last character. This also refuses a missing quote and an affix
    // that contains one.
    if (postfixEnd != text.size() - 1)
        return false;
    const std::string_view number = text.substr(prefixEnd + 1, numberEnd - prefixEnd - 1);
    int32_t value = 0;
    if (number.empty() || !StringToLongint(number, value) || value < 0)
        return false;
    settings.Praefix = std::string(text.substr(1, std::min(prefixEnd - 1, kMandatsIDAffixLength)));
    settings.Postfix =
        std::string(text.substr(numberEnd + 1, std::min(postfixEnd - numberEnd - 1, kMandatsIDAffixLength)));
    settings.NaechsteNummer = value;
    // The width is known only from leading zeros: "007" gives 3 digits, while "7" gives 0, which
    // means no filling.
    settings.Stellen = number.front() == '0' ? static_cast<int32_t>(number.size()) : 0;
    return true;
}

void ParseMandatsIDSettings(std::string_view text) {
    MandatsIDSettings settings;
    if (!ParseMandatsIDText(text, settings))
        return;
    // An imported older counter must not hand out numbers this database
    // has used already.
    MandatsIDSettings stored;
    int32_t error = 0;
    // Without a readable stored counter the comparison below is impossible, so the import is
    // dropped. Settings never stored count as read and do not stop it.
    if (!TryReadMandatsIDSettings(stored, error))
        return;
    // Only the counter is compared; affixes and digits come from the import. With 120 stored and
    // 45 imported, the next number stays 120.
    settings.NaechsteNummer = std::max(settings.NaechsteNummer, stored.NaechsteNummer);
    WriteMandatsIDSettings(settings);
}

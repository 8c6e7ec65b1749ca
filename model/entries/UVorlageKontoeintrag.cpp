/*
 * Stores an entry as a reusable template and turns templates back into entries. Records are
 * converted by way of the entry's own image: writing lets TKontoeintrag build it and repacks it
 * through kVorlageUmlagen, reading rebuilds such an image and hands it to TKontoeintrag. Column
 * numbers are translated likewise by VorlageEintragsFeld. ErzeugeVorlage makes a template from an
 * entry, ErzeugeEintrag an entry from a template, and Dupliziere chains the two with a temporary
 * template. The makers return unstored objects that the caller has to release.
 */
#include "UVorlageKontoeintrag.h"

#include <cstring>
#include <vector>

#include "UDatabaseApplication.h"
#include "UEigenkonto.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "UKonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragEditorView.h"
#include "UKontoeintragServices.h"
#include "UNamensDialog.h"
#include "USystemGlue.h"
#include "UTagtextList.h"
#include "UView.h"
#include "UWindow.h"
#include "UApplication.h"
#include "UZugangRecord.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TVorlageKontoeintrag, TKontoeintrag)

namespace {

const TKeySpec kVorlageByID{1, 4, kVorlageRecordLength, true};

constexpr int16_t kVorlageTitel = 2304;
constexpr int16_t kVorlageJaNein = 2305;
constexpr int16_t kNeueVorlageName = 2303;
constexpr int16_t kVorlageName = 2306;
constexpr int16_t kVorlagePruefMeldungen = 2303;
constexpr int16_t kMeldungKeinName = 16;
constexpr int16_t kVorlageVerschiebung = 2;

// Where the template keeps what the entry keeps elsewhere: (entry offset,
// template offset, bytes). Everything before the TAN (offset 1066 of the
// entry) lies at the same offsets in both, except the flag words, whose
// bits are chosen below.
struct VorlageUmlage {
    int32_t eintrag;
    int32_t vorlage;
    int32_t laenge;
};
constexpr int32_t kGemeinsamBis = 1066;
// The template offsets leave no gap: a row starts where the row above ends, such as 1112 + 8 =
// 1120, and the last ends at 1366, inside the 1408 bytes. WriteRecord and ReadRecord share the
// table, so a changed row alters both directions and no longer fits records already stored.
constexpr VorlageUmlage kVorlageUmlagen[] = {
    {1074, 1100, 4},  // AngelegtVon
    {1078, 1104, 4},  // GeaendertVon
    {1082, 1108, 4},  // Aenderungsdatum
    {1090, 1112, 8},  // BetragEUR
    {1098, 1120, 4},  // Waehrung
    {1102, 1124, 8},  // SaldoEUR
    {1466, 1132, 4},  // Ausfuehrungsdatum
    {1470, 1136, 4},  // LetzteAusfuehrung
    {1474, 1140, 4},  // id held by the foreign-payment extension
    {1490, 1144, 36}, // SepaReferenz
    {1526, 1180, 36}, // Mandatsreferenz
    {1562, 1216, 4},  // Mandatsdatum
    {1566, 1220, 2},  // SequenzTyp
    {1568, 1222, 36}, // GlaeubigerID
    {1604, 1258, 36}, // BankReferenz
    {1640, 1294, 36}, // KundenReferenz
    {1676, 1330, 36}, // RueckgabeReferenz
};
// A name of 31 bytes from 1066 ends at 1096, so byte 1097 stays zero and the two-byte menu flag
// fits at 1098 before the packed fields begin at 1100.
constexpr int32_t kVorlageNameOffset = 1066;
constexpr int32_t kVorlageInMenue = 1098;
constexpr int32_t kVorlageFremdkontoID = 144;
constexpr int32_t kVorlageFlags1 = 560;
constexpr int32_t kVorlageFlags2 = 1002;
constexpr int32_t kEintragTAN = 1066;
constexpr int32_t kEintragTANErweiterung = 1070;
constexpr uint16_t kFlags1Vorlage = 0x8000;                     // Wiederholung
// Together 0xB000. These bits are carried in both directions; 0x0400 below is not stored but set
// on reading, so a stored 0xA000 comes back as 0xA400.
constexpr uint16_t kFlags2Vorlage = 0x8000 | 0x2000 | 0x1000;   // SkontoAbsolut, FremdIstEigenkonto, Gesperrt
constexpr uint16_t kVorlageBitGegenbuchungAutomatisch = 0x0400;
// The entry editor's own-account name, counter-party name and purpose.
constexpr uint32_t kEditorEigenNameItem = 0x454E414D;  // 'ENAM'
constexpr uint32_t kEditorFremdNameItem = 0x464E414D;  // 'FNAM'
constexpr uint32_t kEditorZweckItem = 0x565A434B;      // 'VZCK'

std::string VorlageErstesWort(std::string_view text) { return std::string(text.substr(0, text.find(' '))); }

std::string VorlageErsteZeile(std::string_view text) { return std::string(text.substr(0, text.find('\r'))); }

// Own account "Giro", counter-party "Meier" and purpose "Miete" give "Giro, Meier: Miete". The cut
// to 31 counts bytes of the finished text, so long account names shorten or push out the purpose.
std::string VorlageNameAus(std::string_view own, std::string_view other, std::string_view purpose) {
    std::string name = std::string(own) + ", " + std::string(other) + ": " + std::string(purpose);
    return name.substr(0, kVorlageNameLength);
}

// The template's field number as the entry counts it; 0 for the template's
// own two.
int16_t VorlageEintragsFeld(int16_t field) {
    if (field == 1 || field == 2)
        return 0;
    // Field 3 becomes 1 and field 58, the last that GetColumnCount reports, becomes 56. Numbers
    // above 58 are passed on unshifted.
    return field >= 3 && field <= 58 ? static_cast<int16_t>(field - kVorlageVerschiebung) : field;
}

} // namespace

void TVorlageKontoeintrag::InitVorlageKontoeintrag(int16_t kind, int32_t id, TEntityList* ownerList) {
    fVorlagenname.clear();
    fInMenue = false;
    InitKontoeintrag(kVorlageKontoeintragType, id, kind, ownerList);
    fIstVorlage = true;
}

void* TVorlageKontoeintrag::NewRecordBuffer() {
    void* image = NewRecordImage(kVorlageRecordLength);
    // -108 is the Mac OS code for a full memory; raising it here spares callers a null check.
    if (!image)
        Failure(-108, 0);
    return image;
}

void TVorlageKontoeintrag::GetIDKeySpec(TKeySpec& key) { key = kVorlageByID; }

int16_t TVorlageKontoeintrag::GetFileNo() { return kVorlageKontoeintragFile; }

void TVorlageKontoeintrag::WriteRecord(void* image) {
    // The entry's own image is made first (with its completions: the
    // creator, the change stamp, the mandate of a debit) and then laid out
    // as the template stores it.
    std::vector<uint8_t> eintrag(static_cast<size_t>(kKontoeintragRecordLength));
    TKontoeintrag::WriteRecord(eintrag.data());
    auto* record = static_cast<uint8_t*>(image);
    // Clearing comes first, so that bytes outside the copied ranges, and the rest of a short name,
    // are stored as zero.
    std::memset(record, 0, kVorlageRecordLength);
    std::memcpy(record, eintrag.data(), kGemeinsamBis);
    for (const VorlageUmlage& umlage : kVorlageUmlagen)
        std::memcpy(record + umlage.vorlage, eintrag.data() + umlage.eintrag, static_cast<size_t>(umlage.laenge));
    PutRecordInt32(record, kVorlageFremdkontoID, fFremdkontoID);
    // Both flag words lie inside the common block, so the masking has to follow the memcpy; it
    // reads the copied word and keeps the template's bits.
    PutRecordInt16(record, kVorlageFlags1,
                   static_cast<int16_t>(static_cast<uint16_t>(GetRecordInt16(record, kVorlageFlags1)) & kFlags1Vorlage));
    PutRecordInt16(record, kVorlageFlags2,
                   static_cast<int16_t>(static_cast<uint16_t>(GetRecordInt16(record, kVorlageFlags2)) & kFlags2Vorlage));
    const std::string name = fVorlagenname.substr(0, kVorlageNameLength);
    std::memcpy(record + kVorlageNameOffset, name.data(), name.size());
    PutRecordInt16(record, kVorlageInMenue, fInMenue ? 1 : 0);
}

void TVorlageKontoeintrag::ReadRecord(const void* image) {
    const auto* record = static_cast<const uint8_t*>(image);
    // The vector starts zeroed, so entry fields without a template counterpart reach
    // TKontoeintrag::ReadRecord as zero bytes unless they are set below.
    std::vector<uint8_t> eintrag(static_cast<size_t>(kKontoeintragRecordLength));
    std::memcpy(eintrag.data(), record, kGemeinsamBis);
    for (const VorlageUmlage& umlage : kVorlageUmlagen)
        std::memcpy(eintrag.data() + umlage.eintrag, record + umlage.vorlage, static_cast<size_t>(umlage.laenge));
    // What a template does not store reads as a new entry has it.
    PutRecordInt32(eintrag.data(), kEintragTAN, -1);
    PutRecordInt32(eintrag.data(), kEintragTANErweiterung, -1);
    const auto flags2 = static_cast<uint16_t>(GetRecordInt16(record, kVorlageFlags2));
    PutRecordInt16(eintrag.data(), kVorlageFlags2,
                   static_cast<int16_t>((flags2 & kFlags2Vorlage) | kVorlageBitGegenbuchungAutomatisch));
    PutRecordInt16(eintrag.data(), kVorlageFlags1,
                   static_cast<int16_t>(static_cast<uint16_t>(GetRecordInt16(record, kVorlageFlags1)) & kFlags1Vorlage));
    TKontoeintrag::ReadRecord(eintrag.data());
    fBankText.clear();
    fZusatztext.clear();
    fPrimanota = 0;
    fLetzteAusfuehrungID = 0;
    const char* name = reinterpret_cast<const char*>(record + kVorlageNameOffset);
    // strnlen stops at 31, so a name that fills its field needs no zero byte behind it.
    fVorlagenname.assign(name, strnlen(name, kVorlageNameLength));
    fInMenue = GetRecordInt16(record, kVorlageInMenue) == 1;
    fIstVorlage = true;
}

int16_t TVorlageKontoeintrag::GetColumnCount() { return 58; }

void TVorlageKontoeintrag::GetColumnText(int16_t field, int16_t format, std::string& text) {
    if (field == 1) {
        text = fVorlagenname;
        return;
    }
    if (field == 2) {
        text = res::GetIndString(kVorlageJaNein, fInMenue ? 2 : 1);
        return;
    }
    TKontoeintrag::GetColumnText(VorlageEintragsFeld(field), format, text);
}

void TVorlageKontoeintrag::GetColumnTitle(int16_t field, std::string& text) {
    if (field == 1 || field == 2) {
        text = res::GetIndString(kVorlageTitel, field);
        return;
    }
    TKontoeintrag::GetColumnTitle(VorlageEintragsFeld(field), text);
}

bool TVorlageKontoeintrag::ImportFieldText(int16_t field, std::string_view text, void* context) {
    if (field == 1) {
        SetName(text);
        return true;
    }
    if (field == 2) {
        bool value = false;
        // A text that cannot be read as a boolean returns false and leaves the flag as it was. The
        // context has to point to a TTagtextList, as the cast is unchecked.
        if (!TextToBoolean(text, value, static_cast<TTagtextList*>(context)))
            return false;
        fInMenue = value;
        return true;
    }
    return TKontoeintrag::ImportFieldText(VorlageEintragsFeld(field), text, context);
}

void TVorlageKontoeintrag::CopyFrom(TEntity* other) {
    TKontoeintrag::CopyFrom(other);
    // A plain entry as source fails the cast, so the template keeps its own name and menu flag;
    // ErzeugeVorlage takes this path and sets the name later.
    if (auto* vorlage = dynamic_cast<TVorlageKontoeintrag*>(other); vorlage && vorlage != this) {
        fVorlagenname = vorlage->fVorlagenname;
        fInMenue = vorlage->fInMenue;
    }
    // Set after the base copy, so that the object stays a template whatever kind of entry it was
    // copied from.
    SetTypeCode(kVorlageKontoeintragType);
}

void TVorlageKontoeintrag::GetDisplayName(std::string& text) {
    if (IsNew())
        text = NumberedResourceString(kNeueVorlageName, GetID());
    else
        text = res::GetString(kVorlageName) + " " + fVorlagenname;
}

void TVorlageKontoeintrag::Validate(mm::Handle& messages, bool& ok) {
    TKontoeintrag::Validate(messages, ok);
    if (fVorlagenname.empty())
        fVorlagenname = MakeDefaultName();
    if (fVorlagenname.empty()) {
        AppendMessageLines(messages, res::GetIndString(kVorlagePruefMeldungen, kMeldungKeinName));
        ok = false;
    }
}

// An account that is linked and found gives its own label. With id 0, or when the lookup yields
// null, the first word of the stored name stands in, so a name can be built without an account
// object.
std::string TVorlageKontoeintrag::MakeDefaultName() {
    TEigenkonto* own = GetEigenkontoID() != 0 ? GetEigenkonto() : nullptr;
    const std::string ownPart = own ? own->GetBezeichnung() : VorlageErstesWort(GetEigenkontoName());
    TKonto* other = fFremdkontoID != 0 ? GetFremdkonto() : nullptr;
    const std::string otherPart = other ? other->GetBezeichnung() : VorlageErstesWort(GetFremdkontoName());
    return VorlageNameAus(ownPart, otherPart, GetVerwendungszweck(1));
}

std::string TVorlageKontoeintrag::MakeNameFromView(TView* view) {
    auto* editor = dynamic_cast<KontoeintragEditorView*>(view);
    if (!editor)
        return {};
    // The accounts chosen in the editor give their short names; typed data
    // only the first word of the typed name.
    TEigenkonto* own = editor->GetEigenkonto();
    TKonto* other = editor->GetFremdkonto();
    return VorlageNameAus(own ? own->GetBezeichnung() : VorlageErstesWort(editor->GetItemText(kEditorEigenNameItem)),
                          other ? other->GetBezeichnung()
                                : VorlageErstesWort(editor->GetItemText(kEditorFremdNameItem)),
                          VorlageErsteZeile(editor->GetItemText(kEditorZweckItem)));
}

bool TVorlageKontoeintrag::AskName(TWindow* window) {
    // Only transfers, debits and cheques and their SEPA forms are offered
    // in the template menu.
    const bool menuKind = fEintragsart == kArtUeberweisung || fEintragsart == kArtLastschrift ||
                          fEintragsart == kArtScheckAus || fEintragsart == kArtScheckEin ||
                          fEintragsart == kArtSepaUeberweisung || fEintragsart == kArtSepaLastschrift;
    // The dialog works on copies, so a cancel leaves name and menu flag untouched.
    std::string name = fVorlagenname;
    bool inMenu = fInMenue;
    if (!AskNameDialog(window, name, inMenu, this, nullptr, !menuKind))
        return false;
    SetName(name);
    fInMenue = inMenu;
    return true;
}

void TVorlageKontoeintrag::ReadFromView() {
    if (IsNew())
        fVorlagenname = MakeNameFromView(fEditView);
    TWindow* window = fEditView ? dynamic_cast<TWindow*>(fEditView->GetWindow()) : nullptr;
    // A cancel raises a failure with code 0 before TKontoeintrag::ReadFromView, so the editor's
    // items are not taken over; a new template has its suggested name by then.
    if (!AskName(window))
        Failure(0, kCancelMessage);
    TKontoeintrag::ReadFromView();
}

// Copies the template into a fresh entry, makes that an ordinary order or account-book entry
// again, and then sets its dates from the given one. Until the return the entry belongs to this
// method, and the catch releases it if a step in between fails.
TKontoeintrag* TVorlageKontoeintrag::ErzeugeEintrag(DMYLong date) {
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, fEintragsart);
    FailNil(entry);
    try {
        entry->CopyFrom(this);
        entry->fIstVorlage = false;
        entry->SetTypeCode(entry->IsAuftrag() ? kKontoeintragType : kKontobuchEintragType);
        entry->SetGegenbuchung(nullptr);
        entry->PrepareNew();
        if (GetWaehrung() == kWaehrungDEM)
            entry->SetBetragInWaehrung(kWaehrungEUR, GetBetrag(kWaehrungEUR));
        entry->fErfassungsdatum = date;
        entry->fBuchungsdatum = date;
        if (fEintragsart == kArtScheckAus && GetEigenkontoID() != 0) {
            // The cheque number comes from the account, not from the template. Text that is no
            // number gives 0; if the account is not found, the number is left as it is.
            if (TEigenkonto* account = GetEigenkonto()) {
                std::string text;
                double number = 0;
                account->GetNaechsteSchecknummer(true, text);
                if (StrToNumber13Digits(text, number))
                    entry->fSchecknummer = number;
                else
                    entry->fSchecknummer = 0;
            }
        }
        // The template's booking date is the reference point for the shift. Without one there is
        // nothing to measure from, and these dates stay as the steps above left them. A date of 0
        // is unset and stays 0.
        if (fBuchungsdatum != 0) {
            auto verschiebe = [&](DMYLong value) { return value != 0 ? VerschiebeDatum(value, date, fBuchungsdatum) : 0; };
            entry->fAusgefuehrtDatum = verschiebe(fAusgefuehrtDatum);
            entry->fSkontoDatum = verschiebe(fSkontoDatum);
            if (entry->IsAuftrag()) {
                entry->fKontobuchDatum = 0;
                entry->fAusfuehrungsdatum = verschiebe(fAusfuehrungsdatum);
                entry->BerechneLetzteAusfuehrung();
            } else {
                entry->fKontobuchDatum = date;
                entry->fAusfuehrungsdatum = date;
                entry->fLetzteAusfuehrung = date;
            }
            entry->fGebuchtDatum = verschiebe(fGebuchtDatum);
            entry->fValutaDatum = verschiebe(fValutaDatum);
        }
        KopiereKategorieSplits(entry);
        KopiereMeldesaetze(entry);
        entry->fBankText.clear();
        if (!entry->IsKontobuchEintrag() && entry->IsSepaUeberweisungOrLastschriftEintrag())
            entry->SetSepaReferenz(entry->MakeDateText());
    } catch (...) {
        ReleaseEntity(entry);
        throw;
    }
    return entry;
}

// ---- the entry's side: templates and copies of an entry

TKontoeintrag* TKontoeintrag::ErzeugeVorlage() {
    // These four kinds have no template; callers must expect null, as Dupliziere does.
    if (fEintragsart == kArtSammelauftrag || fEintragsart == kArtSammler || fEintragsart == kArtSaldo ||
        fEintragsart == kArtKontoauszug)
        return nullptr;
    TVorlageKontoeintrag* vorlage = NewVorlageKontoeintrag(fEintragsart);
    try {
        vorlage->CopyFrom(this);
        // From here on the copy is cut loose from what the original was tied to. These steps have
        // to follow CopyFrom, which could otherwise bring the links back.
        vorlage->TrenneGegenbuchung(nullptr, true, false, false);
        vorlage->PrepareNew();
        vorlage->fSammlerID = 0;
        vorlage->fPosition = 0;
        if (vorlage->IsAuftrag())
            vorlage->HebeKontobuchEintragAuf();
        vorlage->LoeseVomKontoauszug();
        vorlage->fErfassungsdatum = Today();
        vorlage->SetTypeCode(kVorlageKontoeintragType);
        vorlage->fIstVorlage = true;
        // The name comes last, as MakeDefaultName reads the accounts and purpose copied above.
        vorlage->SetName(vorlage->MakeDefaultName());
    } catch (...) {
        ReleaseEntity(vorlage);
        throw;
    }
    return vorlage;
}

// Duplicates through a temporary template, so the copy passes the same detaching and date steps as
// an entry made from a stored template, with today as the date. The template is released on both
// ways out; the entry is released on failure and otherwise goes to the caller.
TKontoeintrag* TKontoeintrag::Dupliziere() {
    TKontoeintrag* vorlage = ErzeugeVorlage();
    if (!vorlage)
        return nullptr;
    TKontoeintrag* entry = nullptr;
    try {
        entry = static_cast<TVorlageKontoeintrag*>(vorlage)->ErzeugeEintrag(Today());
        if (entry->fEintragsart == kArtSepaLastschrift) {
            entry->SetSequenzTyp(2);
            // For order types that IsTerminAuftragsart turns down, the mapping supplies order type
            // and status together; if it returns false, both stay as they are.
            if (!IsTerminAuftragsart(entry->fAuftragsart)) {
                int16_t channel = 0;
                int16_t orderType = 0;
                if (MapToSepaAuftragsart(entry, entry->GetEigenkonto(), channel, orderType)) {
                    entry->fAuftragsart = orderType;
                    entry->fStatus = channel;
                }
            }
        }
        // Here the splits and records are copied from this entry; the same calls in ErzeugeEintrag
        // ran on the template.
        KopiereKategorieSplits(entry);
        KopiereMeldesaetze(entry);
    } catch (...) {
        if (entry)
            ReleaseEntity(entry);
        ReleaseEntity(vorlage);
        throw;
    }
    ReleaseEntity(vorlage);
    return entry;
}

TVorlageKontoeintrag* NewVorlageKontoeintrag(int16_t kind) {
    auto* vorlage = new TVorlageKontoeintrag();
    try {
        vorlage->InitVorlageKontoeintrag(kind, 0, nullptr);
    } catch (...) {
        // The object has not been handed out yet, so a failed init frees it here and passes the
        // failure on.
        vorlage->Free();
        throw;
    }
    return vorlage;
}

void InitUVorlageKontoeintrag() { RegisterClassName(TVorlageKontoeintrag::ClassRef()); }

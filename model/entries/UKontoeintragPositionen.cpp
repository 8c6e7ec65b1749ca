// Changes of several fields together: the sort position of an entry among
// the members of its collector, the binding to an own account with its
// texts, the permission of kind, channel and order type, the change of an
// entry's kind with what must follow it, and the lock flag and position
// written to the stored record at once.
#include <cstdint>
#include <memory>
#include <vector>

#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragListen.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"

namespace {

// The largest position appending hands out; beyond it the members are
// numbered afresh.
constexpr int64_t kLetztePosition = 2147482647;
// Leaves 999 free numbers between neighbours, so that an insertion usually changes the inserted
// entry alone.
constexpr int32_t kPositionsAbstand = 1000;

std::string Gekuerzt(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

// A record image of an entity taken before a change, freed when it goes.
class AltesBild {
public:
    // Must be created before the first field changes, because the image is the old state that Save
    // gets beside the entity's current fields. The entity is borrowed and must outlive this
    // object.
    explicit AltesBild(TEntity* entity) : fEntity(entity) {
        fImage = entity->NewRecordBuffer();
        entity->WriteRecord(fImage);
    }
    ~AltesBild() { fEntity->DisposeRecordBuffer(fImage); }
    // A copy would hand the same buffer to DisposeRecordBuffer twice.
    AltesBild(const AltesBild&) = delete;
    AltesBild& operator=(const AltesBild&) = delete;
    void Speichere() { fEntity->Save(fImage, fEntity->IsInOwnerList()); }

private:
    TEntity* fEntity;
    void* fImage = nullptr;
};

// Member `index` of the list with one use; a member the list names but
// cannot produce fails as out of memory.
TKontoeintrag* Mitglied(TEntityList* members, int32_t index) {
    // List indexes count from 1. The caller owes a ReleaseEntity for the returned member on each
    // path, exceptions included.
    TEntity* member = members->GetEntity(index, 0);
    FailNil(member);
    return static_cast<TKontoeintrag*>(member);
}

// The position is copied out before the use is given back, so the member is not touched after its
// release.
int32_t MitgliedPosition(TEntityList* members, int32_t index) {
    TKontoeintrag* member = Mitglied(members, index);
    const int32_t position = member->fPosition;
    ReleaseEntity(member);
    return position;
}

void SetzeGesperrt(TKontoeintrag* entry, void* argument) { entry->fGesperrt = *static_cast<bool*>(argument); }
void SetzePositionFeld(TKontoeintrag* entry, void* argument) { entry->fPosition = *static_cast<int32_t*>(argument); }

} // namespace

// ---- immediate writes

void TKontoeintrag::ModifyStoredRecord(RecordChange change, void* argument) {
    // The image comes first, then the change, then the save. If the change throws, nothing is
    // saved and the destructor still frees the image.
    AltesBild image(this);
    change(this, argument);
    image.Speichere();
}

// The address of the parameter is enough, since the change has run before the call returns.
void TKontoeintrag::StorePosition(int32_t position) { ModifyStoredRecord(&SetzePositionFeld, &position); }

void TKontoeintrag::SetGesperrt(bool locked) {
    // An unchanged flag costs no write to the stored record.
    if (locked == fGesperrt)
        return;
    ModifyStoredRecord(&SetzeGesperrt, &locked);
}

// ---- the own account's texts

void TKontoeintrag::SetEigenkontoTexte(std::string_view bank, std::string_view account, std::string_view name) {
    fEigenBankcode = Gekuerzt(bank, kBankcodeLength);
    fEigenKontonummer = Gekuerzt(account, kKontonummerLength);
    fEigenkontoName = Gekuerzt(name, kKontoNameWritten);
    // Reset together with the texts, so that no number from an earlier bank code stays beside the
    // new one.
    fEigenBLZNummer = -1;
}

// Reads the account's texts in the format the entry has now and leaves that format alone. A null
// account empties all three texts.
void TKontoeintrag::InitEigenkontoDaten(TEigenkonto* account) {
    if (account)
        SetEigenkontoTexte(account->GetBankKennung(fEigenFormat), account->GetKontonummer(fEigenFormat),
                           account->GetBezeichnung());
    else
        SetEigenkontoTexte("", "", "");
    fEigenBLZNummer = -1;
}

void TKontoeintrag::SetEigenkontoTexteMitFormat(std::string_view bank, std::string_view account,
                                                std::string_view name) {
    SetEigenkontoTexte(bank, account, name);
    fEigenFormat = GetEigenFormatFuerKind(bank, account);
}

void TKontoeintrag::SetEigenkontoDaten(TEigenkonto* account) {
    InitEigenkontoDaten(account);
    // Worked out last, from the texts just stored. InitEigenkontoDaten still needs the previous
    // format to ask the account for them, so the two steps cannot be swapped.
    fEigenFormat = GetEigenFormatFuerKind(fEigenBankcode, fEigenKontonummer);
}

// ---- sort positions

void TKontoeintrag::PositionAmEnde(bool store) {
    // An entry without a collector, or whose collector is not found, gets position 0 and returns
    // before `store` is looked at.
    TKontoeintrag* collector = fSammlerID == 0 ? nullptr : GetKontoeintragByID(GetTypeCode(), fSammlerID);
    if (!collector) {
        fPosition = 0;
        return;
    }
    // Declared outside the try so that the handler can free the list, and null as long as fetching
    // it has not succeeded.
    TSammlerList* members = nullptr;
    try {
        members = collector->GetSammlerMitglieder();
        // One past the size means behind the last member, which leads SetzePosition to its append
        // branch, or to its first branch when the list is empty.
        SetzePosition(members, static_cast<int16_t>(members->GetSize() + 1), store);
    } catch (...) {
        if (members)
            members->Free();
        ReleaseEntity(collector);
        throw;
    }
    members->Free();
    ReleaseEntity(collector);
}

// Gives this entry the place of the member now at `index`, counted from 1; an index beyond the
// count appends. An empty list gives 1000. Otherwise a free number is sought first, and other
// members are renumbered only where none is left.
void TKontoeintrag::SetzePosition(TEntityList* members, int16_t index, bool store) {
    std::unique_ptr<AltesBild> image;
    // Taken before any branch sets fPosition. Without `store` there is no image and `speichere`
    // does nothing, so this entry changes in memory only.
    if (store)
        image = std::make_unique<AltesBild>(this);
    auto speichere = [&image] {
        if (image)
            image->Speichere();
    };
    const int32_t count = members->GetSize();
    if (count == 0) {
        fPosition = kPositionsAbstand;
        speichere();
        return;
    }
    if (count < index) {
        const int64_t last = MitgliedPosition(members, count);
        // With three members, the last at 3000, index 4 gives 4000. If the last already stands at
        // 4500, the next branch gives 5500 instead, so the new entry still sorts behind it.
        if (last < int64_t{index} * kPositionsAbstand) {
            fPosition = index * kPositionsAbstand;
            speichere();
        } else if (last < kLetztePosition) {
            // The largest `last` that gets here is 2147482646, and 1000 more is 2147483646, which
            // still fits into 32 bits.
            fPosition = static_cast<int32_t>(last + kPositionsAbstand);
            speichere();
        } else {
            // No room behind the last member: every member is numbered
            // afresh, and an entry that is not among them goes behind the
            // last, not to the position the image writer would make of 0.
            bool isMember = false;
            for (int32_t k = 1; k <= count; ++k) {
                TKontoeintrag* member = Mitglied(members, k);
                try {
                    // This entry goes through the image taken at the start and so follows `store`.
                    // Each other member needs an image of its own and is saved at once.
                    if (member == this) {
                        isMember = true;
                        fPosition = k * kPositionsAbstand;
                        speichere();
                    } else {
                        AltesBild memberImage(member);
                        member->fPosition = k * kPositionsAbstand;
                        memberImage.Speichere();
                    }
                } catch (...) {
                    ReleaseEntity(member);
                    throw;
                }
                ReleaseEntity(member);
            }
            if (!isMember) {
                fPosition = (count + 1) * kPositionsAbstand;
                speichere();
            }
        }
        return;
    }
    // The first place has no predecessor, so 0 is the lower bound: before a first member at 1000
    // the entry gets 500.
    const int64_t before = index < 2 ? 0 : MitgliedPosition(members, index - 1);
    TKontoeintrag* member = Mitglied(members, index);
    const int64_t at = member->fPosition;
    try {
        // At least one whole number must lie between the two. Between 1000 and 1003 the result is
        // 1002; between 1000 and 1001 there is none.
        if (before + 1 < at) {
            // The middle of the gap, a half upwards.
            fPosition = static_cast<int32_t>((before + at + 1) / 2);
            speichere();
        } else {
            // No gap: the entry takes the member's number and the member moves one place on, which
            // may push the next in turn until a gap or the end is reached. With members at 1000,
            // 1001 and 2000, inserting at 2 gives the entry 1001 and the old second member 1501.
            // Displaced members are saved whatever `store` says.
            fPosition = static_cast<int32_t>(at);
            speichere();
            member->SetzePosition(members, static_cast<int16_t>(index + 1), true);
        }
    } catch (...) {
        ReleaseEntity(member);
        throw;
    }
    ReleaseEntity(member);
}

// ---- permissions

bool TKontoeintrag::IsStatusErlaubt(bool accountBook, TEigenkonto* account, int16_t kind, int16_t state,
                                    int16_t orderType) {
    if (!IsGueltigeKombination(kind, state, orderType))
        return false;
    // For these kinds the account book alone decides; the own account is not asked.
    if (kind == kArtSammelauftrag || kind == kArtSammler || kind == kArtSaldo)
        return accountBook;
    // Without an own account this restriction does not apply.
    if (account && !account->IsZahlungsartErlaubt(kind, state, orderType))
        return false;
    return accountBook || IsAuftragArt(kind);
}

// ---- the change of kind

namespace {

bool IstSepaArt(int16_t kind) { return kind == kArtSepaUeberweisung || kind == kArtSepaLastschrift; }

int32_t LastschriftSchluessel(int16_t orderType) { return IsSepaLastschriftArt(orderType) ? 14 : 15; }

// The national number of a purpose code: a national class as it is, an
// ISO code through the map.
int32_t NationaleNummer(int32_t purposeCode) {
    // The class number sits in the low 16 bits.
    return IsTextschluesselKlasse(purposeCode) ? (purposeCode & 0xFFFF) : ISOCodeToTextschluesselKlasse(purposeCode);
}

} // namespace

// Works out what a change to `newKind` would bring and assigns no field of the entry; WechsleArt
// applies the results. `account` and `bank` return the other party's data, converted if the format
// changes.
void TKontoeintrag::BerechneArtwechsel(int16_t newKind, int16_t x, int16_t y, int16_t& state, int16_t& orderType,
                                       int32_t& purposeCode, bool& formatChanged, int32_t& result,
                                       std::string& account, std::string& bank) {
    const int16_t oldKind = fEintragsart;
    const int16_t oldState = fStatus;
    const int16_t oldOrderType = fAuftragsart;
    const int32_t oldPurpose = fPurposeCode;
    const int16_t oldFormat = GetFremdFormat();
    account = GetFremdKontonummer(oldFormat);
    bank = GetFremdBankcode(oldFormat);

    purposeCode = oldPurpose;
    // An entry without a purpose code gets a default only as a national direct debit, 14 or 15 by
    // its order type.
    if (oldPurpose == 0) {
        purposeCode = newKind == kArtLastschrift ? LastschriftSchluessel(oldOrderType) : 0;
    } else if (IsTextschluesselKlasse(oldPurpose) && IstSepaArt(newKind)) {
        purposeCode = TextschluesselKlasseToISOCode(static_cast<int16_t>(oldPurpose & 0xFFFF), fVerwendungszweck);
    } else if (IsISOPurposeCode(oldPurpose) && (newKind == kArtUeberweisung || newKind == kArtLastschrift)) {
        purposeCode = ISOCodeToTextschluesselKlasse(oldPurpose);
        // A direct debit must not end up without a class, so an ISO code that maps to 0 falls back
        // to the default.
        if (purposeCode == 0 && newKind == kArtLastschrift)
            purposeCode = LastschriftSchluessel(oldOrderType);
    }

    state = oldState;
    if (newKind == kArtSepaLastschrift && state == 1)
        state = 2;
    orderType = oldOrderType;
    // A range test, so it depends on the numeric order of the kind constants.
    if (newKind >= kArtScheckAus && newKind <= kArtBelastung) {
        state = 1;
        orderType = 0;
    } else if (newKind == kArtUeberweisung || newKind == kArtLastschrift || IstSepaArt(newKind)) {
        const bool oldSepa = IstSepaArt(oldKind);
        const bool newSepa = IstSepaArt(newKind);
        if (oldSepa != newSepa) {
            orderType = WandleAuftragsartNationalSepa(oldKind, oldState, oldOrderType, x, y, oldPurpose);
        } else if (oldSepa && oldKind != newKind) {
            // Between the two SEPA kinds the order type takes two steps: to its national
            // counterpart, then from the national kind matching `newKind` back to SEPA. The second
            // step starts on the national side and therefore gets the purpose as a national
            // number.
            const int16_t mapped = WandleAuftragsartNationalSepa(oldKind, oldState, oldOrderType, x, y, oldPurpose);
            const int16_t national = newKind == kArtSepaLastschrift ? kArtLastschrift : kArtUeberweisung;
            orderType = WandleAuftragsartNationalSepa(national, oldState, mapped, x, y, NationaleNummer(oldPurpose));
        }
    }

    const int16_t newFormat = GetFormatFuerKind(newKind, bank, account);
    formatChanged = newFormat != oldFormat;
    result = 0;
    if (!formatChanged)
        return;
    if (newFormat == kKontoFormatNational) {
        std::string number;
        std::string code;
        result = SplitGermanIBAN(account, kKontoTargetUnpadded, number, code) ? 0 : -1;
        account = number;
        bank = code;
        return;
    }
    std::string iban;
    std::string bic;
    result = CreateIBAN(bank, NormalizeKontonummer(account, false), iban, bic);
    account = iban;
    bank = bic;
}

void TKontoeintrag::WechsleArt(int16_t newKind, int16_t x, int16_t y) {
    const int16_t oldKind = fEintragsart;
    int16_t state = 0;
    int16_t orderType = 0;
    int32_t purposeCode = 0;
    bool formatChanged = false;
    int32_t result = 0;
    std::string account;
    std::string bank;
    // Must run before WechsleArtMitBetrag and the assignments below, because it reads the entry's
    // present kind, state, order type and purpose code.
    BerechneArtwechsel(newKind, x, y, state, orderType, purposeCode, formatChanged, result, account, bank);
    WechsleArtMitBetrag(newKind);
    fStatus = state;
    fAuftragsart = orderType;
    fPurposeCode = purposeCode;
    if (formatChanged) {
        SetFremdKontonummer(account);
        SetFremdBankcode(bank);
    }
    NormalisierePurposeCode();
    // Only an entry that becomes a SEPA direct debit gets a new sequence type; a creditor
    // identifier already there is kept.
    if (newKind == kArtSepaLastschrift && oldKind != kArtSepaLastschrift) {
        SetSequenzTyp(fWiederholung ? 1 : 4);
        if (fGlaeubigerID.empty())
            SetGlaeubigerID(GetGlaeubigerID());
    }
    if (!IsKontobuchEintrag() && IsSepaUeberweisungOrLastschriftEintrag() && GetSepaReferenz().empty())
        SetSepaReferenz(MakeDateText());
}

// Fits fPurposeCode to fEintragsart, so both must already hold their new values.
void TKontoeintrag::NormalisierePurposeCode() {
    const int32_t code = fPurposeCode;
    const bool national = IsTextschluesselKlasse(code);
    const int32_t klasse = national ? (code & 0xFFFF) : ISOCodeToTextschluesselKlasse(code);
    switch (fEintragsart) {
    case kArtUeberweisung:
        // An ISO code is replaced by its class here too. Class 5 stays, while 8 and above become
        // 0.
        fPurposeCode = klasse >= 8 ? 0 : klasse;
        break;
    case kArtLastschrift:
        // Classes 12 to 16 stay; others, including the 0 of an unmapped ISO code, become 15.
        fPurposeCode = klasse < 12 || klasse > 16 ? 15 : klasse;
        break;
    case kArtGutschrift:
        if (national)
            fPurposeCode = 0;
        break;
    case kArtBelastung:
        // Of the national classes only 0, 14 and 15 stay; an ISO code is left as it is.
        if (national && klasse != 0 && klasse != 14 && klasse != 15)
            fPurposeCode = 0;
        break;
    case kArtSepaUeberweisung:
    case kArtSepaLastschrift:
        if (national)
            fPurposeCode = TextschluesselKlasseToISOCode(static_cast<int16_t>(klasse), fVerwendungszweck);
        break;
    default:
        fPurposeCode = 0;
        break;
    }
}

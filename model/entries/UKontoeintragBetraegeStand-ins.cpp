// Plain answers for operations the field access and entry services code
// brings in full; each one reads or writes its field and nothing more.
#include "UEigenkonto.h"
#include "UEntityLookups.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"

// The closure takes the type code and the id by value, so it stays valid however late it is
// called. The cast back is unchecked: the type code must belong to entries.
TKontoeintrag* GetKontoeintragByID(uint32_t typeCode, int32_t id) {
    return static_cast<TKontoeintrag*>(GetEntityByID(typeCode, id, [=] {
        return static_cast<TEntity*>(NewKontoeintrag(typeCode, id, kArtUeberweisung));
    }));
}

// A date of 0 stands for "none": until the entry has a booking date of its own, fBuchungsdatum
// answers.
DMYLong TKontoeintrag::GetErwartetesBuchungsdatum() { return fGebuchtDatum != 0 ? fGebuchtDatum : fBuchungsdatum; }

// The format depends on bank code and account number together, so both setters work it out again.
// Called one after the other, the second decides with the complete pair.
void TKontoeintrag::SetFremdKontonummer(std::string_view account) {
    fFremdKontonummer = std::string(account.substr(0, kKontonummerLength));
    fFremdFormat = GetFormatFuerEintrag(fFremdBankcode, fFremdKontonummer);
}

// The number goes back to -1, or one belonging to the former bank code would outlive it.
void TKontoeintrag::SetFremdBankcode(std::string_view bank) {
    fFremdBankcode = std::string(bank.substr(0, kBankcodeLength));
    fFremdBLZNummer = -1;
    fFremdFormat = GetFormatFuerEintrag(fFremdBankcode, fFremdKontonummer);
}

void TKontoeintrag::SetSepaReferenz(std::string_view reference) {
    fSepaReferenz = std::string(reference.substr(0, kSepaTextLength));
}

// The entry's own ID wins. The account's is only lent, cut to the same length and not stored here.
std::string TKontoeintrag::GetGlaeubigerID() {
    if (!fGlaeubigerID.empty())
        return fGlaeubigerID;
    TEigenkonto* account = GetEigenkonto();
    return account ? account->GetGlaeubigerID().substr(0, kSepaTextLength) : std::string();
}

void TKontoeintrag::SetGlaeubigerID(std::string_view id) { fGlaeubigerID = std::string(id.substr(0, kSepaTextLength)); }

void TKontoeintrag::SetMandatsreferenz(std::string_view reference) {
    fMandatsreferenz = std::string(reference.substr(0, kSepaTextLength));
}

// The returns count towards the length, and empty parts keep theirs: three empty parts give
// "\r\r\r".
void TKontoeintrag::SetFremdAdresse(std::string_view line1, std::string_view line2, std::string_view country) {
    std::string text = "\r" + std::string(line1) + "\r" + std::string(line2) + "\r" + std::string(country);
    fFremdAdresse = text.substr(0, kAdresseLength);
}

void TKontoeintrag::SetPurposeCodeText(std::string_view text) { fPurposeCode = TextToPurposeCode(text); }

bool TKontoeintrag::IsSepaUeberweisungOrLastschriftEintrag() {
    return IsSepaUeberweisungOrLastschrift(fEintragsart, fAuftragsart);
}

// New entries made for an account or from the bank's order data. They are
// handed to the caller unstored: the reconciliation decides what is kept.
#include <functional>

#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "resources/ResourceManager.h"

namespace {

// The purpose of a new turnover: item 4 of the retrieval's texts.
constexpr int16_t kUmsatzTexte = 3221;
constexpr int16_t kUmsatzZweck = 4;

// The order data every SEPA order from the bank carries.
struct SepaAuftragsdaten {
    int16_t state;
    int16_t orderType;
    // This reference and the views around it own nothing; they point into the caller's arguments,
    // so the record must not be kept beyond the call.
    const Kontoverbindung& connection;
    std::string_view iban;
    std::string_view bic;
    std::string_view name;
    // Whole units of the currency; the entry is given them times 100.
    double units;
    std::string_view currency;
    std::string_view purpose;
    std::string_view reference;
    std::string_view purposeCode;
    // 0 means no date was sent, and the entry's dates are then left alone.
    DMYLong date;
};

// The own account may be missing; the entry then has none.
class GefundenesEigenkonto {
public:
    explicit GefundenesEigenkonto(const Kontoverbindung& connection)
        : fKonto(FindEigenkontoByKontoverbindung(connection)) {}
    // Gives back the reference taken in the constructor, also when an exception leaves the scope.
    ~GefundenesEigenkonto() {
        if (fKonto)
            ReleaseEntity(fKonto);
    }
    // A copy would release the same account twice.
    GefundenesEigenkonto(const GefundenesEigenkonto&) = delete;
    GefundenesEigenkonto& operator=(const GefundenesEigenkonto&) = delete;
    // Lends the pointer without passing on the reference, so the caller must not release it.
    TEigenkonto* Get() const { return fKonto; }

private:
    TEigenkonto* fKonto;
};

// Shared path of both SEPA kinds. The caller gets the entry together with the duty to release it;
// what one kind adds comes in through more.
TKontoeintrag* NeuerSepaAuftrag(int16_t kind, const SepaAuftragsdaten& data,
                                const std::function<void(TKontoeintrag*)>& more) {
    GefundenesEigenkonto account(data.connection);
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
    try {
        // Comes before the assignments, so that the bank's values have the last word over what a
        // new entry is given.
        entry->PrepareNew();
        entry->fStatus = data.state;
        entry->fAuftragsart = data.orderType;
        // An amount of 12.34 units is stored as 1234.
        entry->SetBetragInWaehrung(TextToWaehrungCode(data.currency), data.units * 100.0);
        entry->SetEigenkontoEntity(account.Get());
        // This setter and the next both work out the format from number and bank code together; it
        // is settled after the second one.
        entry->SetFremdKontonummer(data.iban.substr(0, kKontonummerLength));
        entry->SetFremdBankcode(data.bic.substr(0, kBankcodeLength));
        // The name and the purpose are taken as the text import takes its
        // fields: the name cut to what the record holds, lozenges of a
        // one-line purpose back to returns.
        entry->fFremdkontoName = std::string(data.name.substr(0, kKontoNameWritten));
        // Cut after the conversion, so the limit applies to the text as it is stored.
        entry->fVerwendungszweck = LozengeToReturn(data.purpose).substr(0, kTextLength);
        entry->SetSepaReferenz(data.reference.substr(0, kSepaTextLength));
        // Takes codes of exactly four characters; any other length leaves the entry without one.
        entry->SetPurposeCodeText(data.purposeCode);
        // Still inside the try block, so an exception from the addition also releases the entry.
        // An empty function is skipped.
        if (more)
            more(entry);
        if (data.date != 0) {
            // One date fills all four fields, so readers get the same day whichever of them the
            // order type makes them use.
            entry->fBuchungsdatum = data.date;
            entry->fAusfuehrungsdatum = data.date;
            entry->fLetzteAusfuehrung = data.date;
            entry->fKontobuchDatum = data.date;
        }
    } catch (...) {
        // The half-made entry has no other owner yet and would leak here.
        ReleaseEntity(entry);
        throw;
    }
    return entry;
}

} // namespace

TKontoeintrag* CreateUmsatzEintrag(TEigenkonto* account) {
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
    try {
        entry->SetEigenkontoEntity(account);
        entry->fVerwendungszweck = res::GetIndString(kUmsatzTexte, kUmsatzZweck).substr(0, kTextLength);
        // Runs last here, so it finds the account and the purpose already in place.
        entry->PrepareNew();
    } catch (...) {
        ReleaseEntity(entry);
        throw;
    }
    return entry;
}

TKontoeintrag* CreateSepaUeberweisungEintrag(int16_t state, int16_t orderType, const Kontoverbindung& connection,
                                             std::string_view, std::string_view iban, std::string_view bic,
                                             std::string_view name, double units, std::string_view currency,
                                             std::string_view purpose, std::string_view reference,
                                             std::string_view purposeCode, DMYLong date) {
    // Filled by position, and many neighbours are of the same type: swapping the IBAN and the BIC
    // would compile without complaint.
    const SepaAuftragsdaten data{state, orderType, connection, iban,      bic,         name,
                                 units, currency,  purpose,    reference, purposeCode, date};
    return NeuerSepaAuftrag(kArtSepaUeberweisung, data, {});
}

// The two unnamed arguments are not used.
TKontoeintrag* CreateSepaLastschriftEintrag(int16_t state, int16_t orderType, const Kontoverbindung& connection,
                                            std::string_view, std::string_view iban, std::string_view bic,
                                            std::string_view name, double units, std::string_view currency,
                                            std::string_view purpose, std::string_view reference,
                                            std::string_view purposeCode, DMYLong date, std::string_view mandate,
                                            DMYLong mandateDate, int32_t, int16_t sequenceType,
                                            std::string_view creditorID, std::string_view address1,
                                            std::string_view address2, std::string_view country) {
    const SepaAuftragsdaten data{state, orderType, connection, iban,      bic,         name,
                                 units, currency,  purpose,    reference, purposeCode, date};
    // The captured references stay valid because the function is called before this one returns.
    return NeuerSepaAuftrag(kArtSepaLastschrift, data, [&](TKontoeintrag* entry) {
        entry->SetMandatsreferenz(mandate.substr(0, kSepaTextLength));
        entry->SetMandatsdatum(mandateDate);
        entry->SetSequenzTyp(sequenceType);
        entry->SetGlaeubigerID(creditorID.substr(0, kSepaTextLength));
        // With all three parts empty the address is not touched, instead of being overwritten with
        // empty lines.
        if (!address1.empty() || !address2.empty() || !country.empty())
            entry->SetFremdAdresse(address1, address2, country);
    });
}

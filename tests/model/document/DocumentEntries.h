// Records that the tests of the database document write and read back: a
// counter-party account, an own account with the bank accesses of two
// users, and the account's entries: in the account book a collector with two
// members and a debit split over two categories, outside it a foreign
// transfer with a reporting record, and a template with a purpose
// placeholder.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "UCTreeDatabase.h"
#include "UFremdkonto.h"
#include "UZugangRecord.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragMeldesatz.h"
#include "UKontoeintragSpaltentext.h"
#include "USystemGlue.h"
#include "UVorlageKontoeintrag.h"

namespace documententries {

// A new entry of the account with amount, purpose and dates; the caller
// stores and releases it.
inline TKontoeintrag* NewEntry(TEigenkonto* account, uint32_t type, int16_t kind, double eur,
                               const std::string& purpose, DMYLong booked)
{
    TKontoeintrag* entry = NewKontoeintrag(type, 0, kind);
    entry->PrepareNew();
    entry->SetEigenkontoEntity(account);
    entry->fBetragEUR = eur;
    entry->fBetragDM = RoundDouble(eur * 1.95583);
    entry->fVerwendungszweck = purpose;
    entry->fGebuchtDatum = booked;
    entry->fValutaDatum = booked;
    entry->fKontobuchDatum = booked;
    entry->fAenderungsdatum = MakeDMYLong(2024, 5, 15);
    return entry;
}

inline void SaveAndRelease(TEntity* entity)
{
    entity->Save(nullptr, 0);
    ReleaseEntity(entity);
}

// The landlord's account.
inline void StoreCounterparty()
{
    auto* fremd = new TFremdkonto();
    fremd->IFremdkonto(0, nullptr);
    fremd->PrepareNew();
    fremd->SetBezeichnung("Vermieter");
    fremd->SetInhaber("Hausverwaltung Muster");
    fremd->SetBLZ(37040044);
    fremd->SetKontonummer("532013000");
    SaveAndRelease(fremd);
}

// A stored own account with a PIN/TAN access of the logged-in user (the
// first identification) and a copy of it for another user (the second);
// the caller releases it.
inline TEigenkonto* NewAccountWithAccesses(const std::string& name, const std::string& holder,
                                           const std::string& ownIdentification, int32_t otherUser,
                                           const std::string& otherIdentification)
{
    auto* konto = new TEigenkonto();
    konto->IEigenkonto(0, nullptr);
    konto->PrepareNew();
    konto->SetBezeichnung(name);
    konto->SetInhaber(holder);
    konto->SetBLZ(37040044);
    konto->SetKontonummer("532013000");
    konto->fZugangsart = 80;
    konto->fVerfahren = 1;
    konto->fBenutzerkennung = ownIdentification;
    konto->Save(nullptr, 0);
    std::array<uint8_t, kZugangRecordLength> record{};
    konto->fBenutzerkennung = otherIdentification;
    konto->FillZugangRecord(record.data());
    PutRecordInt32(record.data(), zugang::kUserID, otherUser);
    int32_t position = 0;
    gCurrentDatabase->AddRecord(kZugangFile, position, record.data());
    return konto;
}

// The entries above; the debit's split goes to the two categories (50 and
// 30 euros).
inline void StoreEntries(TEigenkonto* account, int32_t firstCategory, int32_t secondCategory)
{
    TKontoeintrag* sammler =
        NewEntry(account, kKontobuchEintragType, kArtSammler, 0, "Sammler", MakeDMYLong(2024, 5, 3));
    sammler->Save(nullptr, 0);
    for (int i = 0; i < 2; ++i) {
        TKontoeintrag* member = NewEntry(account, kKontobuchEintragType, kArtGutschrift, 2500 + i,
                                         "Mitglied " + std::to_string(i), MakeDMYLong(2024, 5, 3));
        member->fSammlerID = sammler->GetID();
        SaveAndRelease(member);
    }
    ReleaseEntity(sammler);
    TKontoeintrag* einkauf =
        NewEntry(account, kKontobuchEintragType, kArtBelastung, 8000, "Einkauf", MakeDMYLong(2024, 5, 2));
    einkauf->Save(nullptr, 0);
    for (const auto& [category, amount] : {std::pair{firstCategory, 5000.0}, std::pair{secondCategory, 3000.0}}) {
        auto* line = new TKontoeintragKategorie();
        line->IKontoeintragKategorie(0, einkauf->GetID(), nullptr);
        line->PrepareNew();
        line->fKategorieID = category;
        line->SetBetrag(kWaehrungEUR, amount);
        SaveAndRelease(line);
    }
    ReleaseEntity(einkauf);
    TKontoeintrag* ausland = NewEntry(account, kKontoeintragType, kArtAuslandUeberweisung, 99900, "Lieferung", 0);
    ausland->fFremdkontoName = "Overseas Ltd";
    ausland->SetAuslandBankName("Bank of Somewhere");
    ausland->SetAuslandBankBIC("CHASUS33");
    ausland->SetAuslandEntgeltregelung(2);
    ausland->Save(nullptr, 0);
    auto* report = new TKontoeintragMeldesatz();
    report->InitKontoeintragMeldesatz(0, ausland->GetID(), nullptr, kMeldeartWaren);
    report->PrepareNew();
    report->fMeldeBetrag = 99900;
    report->fKennzahl = 42;
    report->fWarenbezeichnung = "Maschinenteile";
    report->fLandName = "Italien";
    report->fLandCode = "IT";
    SaveAndRelease(report);
    ReleaseEntity(ausland);
    TVorlageKontoeintrag* vorlage = NewVorlageKontoeintrag(kArtUeberweisung);
    vorlage->PrepareNew();
    vorlage->SetEigenkontoEntity(account);
    vorlage->SetName("Miete");
    vorlage->SetInMenue(true);
    vorlage->fBetragEUR = 70000;
    vorlage->fBetragDM = RoundDouble(70000 * 1.95583);
    vorlage->fVerwendungszweck = "Miete *";
    vorlage->fVerwendungszweckPlatzhalter.Anzahl = 1;
    vorlage->fVerwendungszweckPlatzhalter.Eintraege[0] = TPlatzhalter{6, 1, 2362, PlatzhalterVorgabe(2362)};
    vorlage->fAenderungsdatum = MakeDMYLong(2024, 5, 15);
    SaveAndRelease(vorlage);
}

} // namespace documententries

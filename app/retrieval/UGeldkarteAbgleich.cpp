/*
 * Turns the money card's log entries into downloaded account entries and hands them to the
 * statement review. InstallGeldkarteAbgleich registers OpenGeldkarteAbgleich as a service; when
 * called, that builds one entry per booking through NeuerEintrag, collects them in a list and
 * passes the list to the review window. List and entries sit in owning handles until the
 * hand-over, so a failure on the way gives them up again.
 */
#include "UGeldkarteAbgleich.h"

#include <memory>
#include <string>

#include "UAbrufDocument.h"
#include "UBankleitzahl.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UGeldkarte.h"
#include "UKontoeintrag.h"

namespace {

constexpr int32_t kGeldkarteMemFull = -108;

struct ListFree {
    void operator()(TDownloadKontoeintragKartei* list) const { list->Free(); }
};
using DownloadListHandle = std::unique_ptr<TDownloadKontoeintragKartei, ListFree>;

struct EntryRelease {
    void operator()(TKontoeintrag* entry) const { ReleaseEntity(entry); }
};
using EntryHandle = std::unique_ptr<TKontoeintrag, EntryRelease>;

// A counter-party the command found by name is taken over; otherwise the
// loading account's bank code and number, where the log gave them.
void SetzeFremdkonto(TKontoeintrag& entry, const GeldkarteBuchung& b)
{
    // A name that finds no account falls through to the bank code and number below, and is itself
    // not written to the entry.
    if (!b.fremdkontoName.empty()) {
        if (TFremdkonto* found = FindFremdkontoByName(b.fremdkontoName)) {
            entry.SetFremdkontoID(found->GetID(), false);
            entry.SetFremdkontoName(b.fremdkontoName);
            ReleaseEntity(found);
            return;
        }
    }
    if (b.fremdBLZ != 0)
        entry.SetFremdBankcode(BLZToStr(b.fremdBLZ));
    if (!b.fremdKontonummer.empty())
        entry.SetFremdKontonummer(b.fremdKontonummer);
}

EntryHandle NeuerEintrag(TEigenkonto* account, const GeldkarteBuchung& b, WaehrungCode waehrung)
{
    EntryHandle entry(NewKontoeintrag(kKontobuchEintragType, 0, b.art));
    if (!entry)
        Failure(kGeldkarteMemFull, 0);
    entry->PrepareNew();
    entry->fEintragsart = b.art;
    if (account != nullptr)
        entry->SetEigenkontoEntity(account);
    entry->SetWaehrung(waehrung);
    entry->SetAlleDaten(b.datum);
    entry->fErfassungsdatum = b.datum;
    // A balance entry carries its cents as a balance and ends here, without counter-party, purpose
    // or turnover amount.
    if (b.art == kGeldkarteEintragArtSaldo) {
        entry->SetSaldoInWaehrung(waehrung, b.cents);
        return entry;
    }
    SetzeFremdkonto(*entry, b);
    entry->SetVerwendungszweck(b.zweck);
    entry->SetBetragInWaehrung(waehrung, b.cents);
    return entry;
}

} // namespace

void OpenGeldkarteAbgleich(TEigenkonto* account, const std::vector<GeldkarteBuchung>& buchungen, uint32_t waehrung)
{
    DownloadListHandle list(new TDownloadKontoeintragKartei());
    list->InitDownloadKontoeintragKartei();
    // The temporary handle lives until AddEntry has returned and then drops its reference.
    for (const GeldkarteBuchung& b : buchungen)
        list->AddEntry(NeuerEintrag(account, b, waehrung).get());
    TAbrufDocument* document = EnsureAbrufDocument();
    document->SetAccount(account);
    // The review owns the list from here, and shows its window whatever
    // kind of account the card's is.
    document->OpenReviewWindow(list.release(), true, false, static_cast<int32_t>(buchungen.size()));
    document->ReleaseAccount();
}

void InstallGeldkarteAbgleich()
{
    // Starts from the current set of services and replaces one member, so that the others stay
    // registered.
    GeldkarteDienste dienste = GetGeldkarteDienste();
    dienste.kontoabgleich = &OpenGeldkarteAbgleich;
    SetGeldkarteDienste(std::move(dienste));
}

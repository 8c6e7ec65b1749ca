/*
 * Fills an execution command with balance queries, for one given account or for the accounts the
 * view yields. The Init methods only record the choice, and AddKontostandEintraege later turns it
 * into entries. GetEntryList adds nothing of its own. Without a view, accounts that are not yet
 * due are passed over.
 */
#include "UKontostandabfrageCommand.h"

#include "resources/ResourceManager.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UKontoeintrag.h"

MA_DEFINE_CLASS(TKontostandabfrageCommand, TAusfuehrungsCommand)

void TKontostandabfrageCommand::InitKontostandabfrageCommand(int16_t command, TView* view)
{
    fKonto = nullptr;
    fNurFaellige = view == nullptr;
    InitAusfuehrungsCommand(command, view, true);
}

void TKontostandabfrageCommand::InitKontostandabfrageCommandForKonto(int16_t command, TView* view,
                                                                     TEigenkonto* account)
{
    fKonto = account;
    fNurFaellige = false;
    InitAusfuehrungsCommand(command, view, true);
}

std::vector<TKontoeintrag*> TKontostandabfrageCommand::GetEntryList() { return {}; }

void TKontostandabfrageCommand::AddKontostandEintraege()
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    std::vector<TEigenkonto*> accounts;
    // The loops at the end release each account in the list, so the given one is retained first to
    // balance that. Clearing fKonto makes a second call ask ownAccounts instead.
    if (fKonto != nullptr) {
        fKonto->Retain();
        accounts.push_back(fKonto);
        fKonto = nullptr;
    } else {
        accounts = d.ownAccounts(fView);
    }
    try {
        bool anyQualified = false;
        for (TEigenkonto* account : accounts) {
            const bool qualifies = d.hasBankverbindung(account) && account->fAbrufart != 3;
            // An account that is not due still counts as qualified, so the alert is for runs where
            // no account can be queried at all. An unqualified account inside its retrieval window
            // gets an entry carrying an error item instead of a query.
            if (qualifies) {
                anyQualified = true;
                if (!fNurFaellige || d.isAbfrageFaellig(account, gAusfuehrungsDatum))
                    AddKontostandEintrag(account);
            } else if (AusfuehrungsDienst(d.isInRetrievalWindow, "isInRetrievalWindow")(account)) {
                TKontoeintrag* entry = NewKontostandEintrag(account);
                FailNil(entry);
                try {
                    AddFehlerItem(entry, res::GetIndString(kAusfuehrMeldungen, kNichtAbfragbarItem));
                } catch (...) {
                    ReleaseEntity(entry);
                    throw;
                }
                ReleaseEntity(entry);
            }
        }
        if (!anyQualified && !accounts.empty())
            d.alert(kAlertKeinKontoAbfragbar);
    } catch (...) {
        for (TEigenkonto* account : accounts)
            ReleaseEntity(account);
        throw;
    }
    for (TEigenkonto* account : accounts)
        ReleaseEntity(account);
}

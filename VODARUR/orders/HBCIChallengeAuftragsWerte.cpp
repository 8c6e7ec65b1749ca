/*
 * Turns an order into the named values a TAN challenge can ask for. The entry point tests the
 * order's class family by family and hands it to the matching reader, which writes into the
 * caller's value collection under fixed path names. Small helpers write the payee account and the
 * amount, so the families that use them share the same paths. The result tells whether the order
 * was read; when it is false, nothing has been written.
 */
#include "HBCIChallengeAuftragsWerte.h"

#include <string>

#include "UHBCIAuslandszahlungen.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISammelUebLast.h"
#include "UHBCISepaAuftrag.h"
#include "UHBCITerminTransfer.h"
#include "UHBCIUebLast.h"

namespace {

void SetGegenkonto(HBCIChallengeWerte& werte, const CHBCIKontoVerbindungElement& konto)
{
    werte.SetText("Other.number", konto.fKontonummer.GetValue().View());
    werte.SetText("Other.KIK.blz", konto.fKreditInstitut.fBankCode.GetValue().View());
}

// The prefix selects the path group: "BTG" fills "BTG.value" and "BTG.curr".
void SetBetrag(HBCIChallengeWerte& werte, const char* prefix, const CHBCIBetragElement& betrag)
{
    werte.SetBetrag(std::string(prefix) + ".value", betrag.fWert.GetValue());
    werte.SetText(std::string(prefix) + ".curr", betrag.fWaehrung.GetValue().View());
}

bool ReadTransfer(CHBCITransfer& order, HBCIChallengeWerte& werte)
{
    const CHBCITransferElement& transfer = order.fTransfer;
    SetGegenkonto(werte, transfer.fEmpfaengerKonto);
    SetBetrag(werte, "BTG", transfer.fBetrag);
    // An order without a date leaves "date" unset instead of passing on an empty one.
    if (transfer.fDatum.IsAvailable())
        werte.SetDatum("date", transfer.fDatum.GetDate());
    // The deletions name the held order by the bank's identification.
    if (const auto* loeschung = dynamic_cast<const CHBCILoeschungDauerauftragUeberweisung*>(&order))
        werte.SetText("orderid", loeschung->GetAuftragsIdentifikation().View());
    // The two deletion families use different paths, "orderid" above and "id" here, so the tests
    // can't be merged.
    if (const auto* loeschung = dynamic_cast<const CHBCILoeschungEinzelTerminUeberweisung*>(&order))
        werte.SetText("id", loeschung->GetAuftragsIdentifikation().View());
    return true;
}

bool ReadSammler(const CHBCIDTAUSSammlerAuftrag& order, HBCIChallengeWerte& werte)
{
    werte.SetText("sumCount", std::to_string(order.GetEinzelPostenCount()));
    werte.SetBetrag("sumValue", order.GetBetragsSumme());
    werte.SetText("sumCurr", order.GetWaehrung().View());
    // The control sum of the payees' account numbers, as the DTAUS E record
    // carries it.
    werte.SetText("sumOthers", std::to_string(order.GetKontonummernSumme()));
    return true;
}

bool ReadSepa(const CHBCISepaData& order, HBCIChallengeWerte& werte)
{
    const CHBCISepaData::AuftragsList& auftraege = order.GetAuftragsList();
    // The list counts from 1, so At(1) is the first transaction; the count test keeps an empty
    // list from being accessed.
    const auto* erster =
        auftraege.GetCount() > 0 ? dynamic_cast<const CHBCIInternSepaTransfer*>(auftraege.At(1)) : nullptr;
    // Leaving before the first write keeps the values untouched when the list is empty or its
    // first entry is of another class.
    if (erster == nullptr)
        return false;
    // A collective order shows its sum and the payee of its first
    // transaction, as the table's single class for it asks.
    werte.SetText("sepa.dst.iban", erster->fIBAN.GetValue().View());
    werte.SetBetrag("sepa.btg.value", order.GetKontrollsumme());
    werte.SetText("sepa.btg.curr", erster->fBetrag.fWaehrung.GetValue().View());
    if (erster->fAusfuehrungsDatum.IsAvailable())
        werte.SetDatum("sepa.targetdate", erster->fAusfuehrungsDatum.GetDate());
    return true;
}

} // namespace

bool ReadChallengeAuftragsWerte(CHBCIAuftragsSegment& order, HBCIChallengeWerte& werte)
{
    // The first matching family decides: a SEPA order without a readable first transaction returns
    // false here and is not tried as another family.
    if (auto* sepa = dynamic_cast<const CHBCISepaData*>(&order))
        return ReadSepa(*sepa, werte);
    if (auto* transfer = dynamic_cast<CHBCITransfer*>(&order))
        return ReadTransfer(*transfer, werte);
    if (auto* sammler = dynamic_cast<const CHBCIDTAUSSammlerAuftrag*>(&order))
        return ReadSammler(*sammler, werte);
    if (auto* ausland = dynamic_cast<const CHBCIAuslandsUeberweisungOhneMeldeteil*>(&order)) {
        SetGegenkonto(werte, ausland->fEmpfaengerKonto);
        werte.SetText("otheriban", ausland->fEmpfaengerIBAN.GetValue().View());
        SetBetrag(werte, "BTG", ausland->fBetrag);
        return true;
    }
    if (auto* rueckgabe = dynamic_cast<const CHBCILastschriftRueckgabe*>(&order)) {
        SetGegenkonto(werte, rueckgabe->fGegenKonto);
        SetBetrag(werte, "BTG", rueckgabe->fBetrag);
        return true;
    }
    return false;
}

void InstallChallengeAuftragsWerte()
{
    // Only a function pointer is handed over, so the registration depends on no object's lifetime.
    SetChallengeWerteLeser(&ReadChallengeAuftragsWerte);
}

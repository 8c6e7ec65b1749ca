/*
 * Fills the challenge class and parameters of an HKTAN from the order it secures.
 * MakeChallengeParameterFiller follows the HKTAN's parent chain to the job, asks for its two-step
 * procedure and picks the 1.3 or 1.4 filler. FillAuftrag then looks up the order's segment code in
 * the class table for that form; a hit is filled by FillFromZeile with the values
 * ReadChallengeWerte gathers, a miss goes through the visitor operations, which set at most the
 * class. Once an order has given a class, fGefuellt turns later calls into no-ops.
 */
#include "CHBCIChallengeParameterHHD13.h"

#include <string>

#include "CException_AC.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIJobAccess.h"
#include "CHBCIPINTANHelper.h"
#include "CHBCIUser.h"
#include "HBCIFlickerCode.h"
#include "KernelEntry.h"

namespace {

// The job the HKTAN was made for: its parent chain leads there.
const CHBCIJobAccess* JobOf(const CHBCIElement& element)
{
    // The search starts at the parent, so the element itself is not tested, and the nearest job
    // wins.
    for (CHBCIElement* parent = element.GetParent(); parent != nullptr; parent = parent->GetParent())
        if (const auto* job = dynamic_cast<const CHBCIJobAccess*>(parent))
            return job;
    return nullptr;
}

struct HHDVerfahren {
    HBCIHHDVersion version = HBCIHHDVersion::kHHD13;
    bool betragErforderlich = false;
};

// The procedure of the HKTAN's job; without one to tell, the older form.
HHDVerfahren VerfahrenFor(const CHBCITAN2SchrittSegment& hktan)
{
    const CHBCIJobAccess* job = JobOf(hktan);
    const CHBCITAN2SchrittLeser* leser = GetTAN2SchrittLeser();
    if (job == nullptr || leser == nullptr || job->GetUser() == nullptr)
        return {};
    const int32_t hbciVersion = job->GetHBCIVersion();
    HBCITAN2SchrittVerfahren verfahren;
    try {
        // The counted pointer keeps the medium alive while `pintan`, a bare pointer to the same
        // object, is in use.
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
        auto* pintan = dynamic_cast<CHBCIPINTANHelper*>(medium.Get());
        // A medium of another kind and a procedure the reader cannot find both end in the
        // defaults: 1.3, no amount.
        if (pintan == nullptr ||
            !leser->FindVerfahren(job->GetUser()->GetCountryCode(), job->GetUser()->GetBankCode(), hbciVersion,
                                  pintan->GetSicherheitsfunktion(hbciVersion), verfahren))
            return {};
    } catch (const CException_AC&) {
        // A failure to get the medium or its procedure must not stop the HKTAN from being built,
        // so it counts as no procedure.
        return {};
    }
    return {FindHHDVersion(KennungOf(verfahren)), verfahren.challengeBetragErforderlich};
}

const char* FormName(HBCIChallengeForm form)
{
    switch (form) {
    case HBCIChallengeForm::kHHD12:
        return "1.2";
    case HBCIChallengeForm::kHHD13:
        return "1.3";
    case HBCIChallengeForm::kHHD14:
        return "1.4";
    }
    return "?";
}

} // namespace

void ReadChallengeWerte(CHBCIAuftragsSegment& order, HBCIChallengeWerte& werte)
{
    werte.SetText("SegHead.code", order.GetSegmentCode().View());
    if (const auto* eigen = dynamic_cast<const CHBCIAuftragsSegmentEigenkonto*>(&order)) {
        const TKontoverbindungRec konto = eigen->GetEigenkontoData();
        // One account goes under both prefixes, so "KTV.number" and "My.number" give the same
        // text.
        for (const char* prefix : {"KTV", "My"}) {
            werte.SetText(std::string(prefix) + ".number", konto.kontonummer.View());
            werte.SetText(std::string(prefix) + ".KIK.blz", konto.bankleitzahl.View());
        }
    }
    // The installed reader runs last, on values that already hold code and account; without a
    // reader those are all there is.
    if (const HBCIChallengeWerteLeser leser = GetChallengeWerteLeser())
        leser(order, werte);
}

void CHBCIChallengeParameterHHD13::SetKlasse(int32_t klasse)
{
    fHKTAN.fChallengeKlasse.SetValue(klasse);
}

void CHBCIChallengeParameterHHD13::FillFromZeile(CHBCIAuftragsSegment& order, const HBCIChallengeKlassenZeile& zeile)
{
    HBCIChallengeWerte werte;
    ReadChallengeWerte(order, werte);
    SetKlasse(zeile.klasse);
    // Counts the parameters sent, not the table's columns: with columns A, B (amount only) and C
    // and no amount asked, A becomes parameter 1 and C parameter 2.
    int32_t index = 0;
    for (const HBCIChallengeParameterSpalte& spalte : zeile.parameter) {
        // A parameter the bank does not ask for is left out, not left empty.
        if (spalte.nurMitBetragsPflicht && !fBetragErforderlich)
            continue;
        CHBCIString* parameter = fHKTAN.fChallengeParameter.GetParameter(++index);
        if (parameter == nullptr)
            break;
        const std::string text = werte.GetText(spalte);
        // An empty value still uses up its position, unlike a skipped column, so the parameters
        // after it keep their numbers.
        if (text.empty())
            parameter->SetNotAvailable();
        else
            parameter->SetValue(CStr255_AC(std::string_view(text)));
    }
    // `index` is the last position used, hence the step before the first test: after two
    // parameters clearing starts at 3. Without this, values set earlier would stay in the HKTAN.
    for (++index; index <= CHBCIChallengeKlasseParameter::kCount; ++index)
        fHKTAN.fChallengeParameter.GetParameter(index)->SetNotAvailable();
}

void CHBCIChallengeParameterHHD13::FillAuftrag(CHBCIAuftragsSegment& order)
{
    if (fGefuellt)
        return;
    const std::string code(order.GetSegmentCode().View());
    if (const HBCIChallengeKlassenZeile* zeile = FindChallengeKlasse(code, GetForm())) {
        FillFromZeile(order, *zeile);
        fGefuellt = true;
        return;
    }
    const std::string line = "Challenge class: none for " + code + " in HHD " + FormName(GetForm()) +
                             ", the procedure's default is sent";
    KernelLogLine(line.c_str());
    // Accept calls back the visitor operation for the order's class; the parameters are not
    // touched on this path.
    order.Accept(*this);
    // An order that leaves the class unset keeps the filler open, so the next order of the message
    // can still decide.
    fGefuellt = fHKTAN.fChallengeKlasse.IsAvailable();
}

// The visitor operations are reached from FillAuftrag only when the table has no row for the
// order. The 1.4 filler inherits them unchanged.
void CHBCIChallengeParameterHHD13::VisitSaldenabfrage(CHBCISaldenabfrage&)
{
    SetKlasse(kKlasseKontoabfrage);
}

void CHBCIChallengeParameterHHD13::VisitDatumsKontoabfrage(CHBCIDatumsKontoabfrage&)
{
    SetKlasse(kKlasseKontoabfrage);
}

void CHBCIChallengeParameterHHD13::VisitNeueKontoabfrage(CHBCINeueKontoabfrage&)
{
    SetKlasse(kKlasseKontoabfrage);
}

void CHBCIChallengeParameterHHD13::VisitKreditkartenKontoabfrage(CHBCIKreditkartenKontoabfrage&)
{
    SetKlasse(kKlasseKontoabfrage);
}

void CHBCIChallengeParameterHHD13::VisitSepaKontoabfrageZeitraum(CHBCISepaKontoabfrageZeitraum&)
{
    SetKlasse(kKlasseKontoabfrage);
}

void CHBCIChallengeParameterHHD13::VisitSepaKontoabfrageNeue(CHBCISepaKontoabfrageNeue&)
{
    SetKlasse(kKlasseKontoabfrage);
}

std::unique_ptr<CHBCIChallengeKlasseFiller> MakeChallengeParameterFiller(CHBCITAN2SchrittSegment& hktan)
{
    const HHDVerfahren verfahren = VerfahrenFor(hktan);
    // The QR form shares the 1.4 table form; every other version, the default included, gets the
    // 1.3 filler.
    if (verfahren.version == HBCIHHDVersion::kHHD14 || verfahren.version == HBCIHHDVersion::kQR14)
        return std::make_unique<CHBCIChallengeParameterHHD14>(hktan, verfahren.betragErforderlich);
    return std::make_unique<CHBCIChallengeParameterHHD13>(hktan, verfahren.betragErforderlich);
}

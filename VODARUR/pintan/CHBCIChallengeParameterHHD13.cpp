#include "CHBCIChallengeParameterHHD13.h"

#include "CException_AC.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIJobAccess.h"
#include "CHBCIPINTANHelper.h"
#include "CHBCIUser.h"
#include "HBCIFlickerCode.h"

namespace {

// The job the HKTAN was made for: its parent chain leads there.
const CHBCIJobAccess* JobOf(const CHBCIElement& element)
{
    for (CHBCIElement* parent = element.GetParent(); parent != nullptr; parent = parent->GetParent())
        if (const auto* job = dynamic_cast<const CHBCIJobAccess*>(parent))
            return job;
    return nullptr;
}

HBCIHHDVersion VersionFor(const CHBCITAN2SchrittSegment& hktan)
{
    const CHBCIJobAccess* job = JobOf(hktan);
    const CHBCITAN2SchrittLeser* leser = GetTAN2SchrittLeser();
    if (job == nullptr || leser == nullptr || job->GetUser() == nullptr)
        return HBCIHHDVersion::kHHD13;
    const int32_t hbciVersion = job->GetHBCIVersion();
    HBCITAN2SchrittVerfahren verfahren;
    try {
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
        auto* pintan = dynamic_cast<CHBCIPINTANHelper*>(medium.Get());
        if (pintan == nullptr ||
            !leser->FindVerfahren(job->GetUser()->GetCountryCode(), job->GetUser()->GetBankCode(), hbciVersion,
                                  pintan->GetSicherheitsfunktion(hbciVersion), verfahren))
            return HBCIHHDVersion::kHHD13;
    } catch (const CException_AC&) {
        return HBCIHHDVersion::kHHD13; // no procedure to tell: the older form
    }
    return FindHHDVersion(KennungOf(verfahren));
}

} // namespace

void CHBCIChallengeParameterHHD13::SetKlasse(int32_t klasse)
{
    fHKTAN.fChallengeKlasse.SetValue(klasse);
}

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
    const HBCIHHDVersion version = VersionFor(hktan);
    if (version == HBCIHHDVersion::kHHD14 || version == HBCIHHDVersion::kQR14)
        return std::make_unique<CHBCIChallengeParameterHHD14>(hktan);
    return std::make_unique<CHBCIChallengeParameterHHD13>(hktan);
}

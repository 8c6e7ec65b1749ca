// The challenge class of an HKTAN, filled while it visits the orders the
// HKTAN secures, in the form of the procedure's TAN generators (HHD 1.3 or
// 1.4). Account queries carry class 90 and no parameters. Order classes of
// the layers above add their operations there.
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCITAN2SchrittSegment.h"

class CHBCIChallengeParameterHHD13 : public CHBCIChallengeKlasseFiller {
public:
    // The class of balance and turnover queries.
    static constexpr int32_t kKlasseKontoabfrage = 90;

    explicit CHBCIChallengeParameterHHD13(CHBCITAN2SchrittSegment& hktan) : CHBCIChallengeKlasseFiller(hktan) {}

    void VisitSaldenabfrage(CHBCISaldenabfrage& order) override;
    void VisitDatumsKontoabfrage(CHBCIDatumsKontoabfrage& order) override;
    void VisitNeueKontoabfrage(CHBCINeueKontoabfrage& order) override;
    void VisitKreditkartenKontoabfrage(CHBCIKreditkartenKontoabfrage& order) override;
    void VisitSepaKontoabfrageZeitraum(CHBCISepaKontoabfrageZeitraum& order) override;
    void VisitSepaKontoabfrageNeue(CHBCISepaKontoabfrageNeue& order) override;

protected:
    // Sets the class and leaves the parameters as they are.
    void SetKlasse(int32_t klasse);
};

// HHD 1.4 generators take the queries as 1.3 does.
class CHBCIChallengeParameterHHD14 : public CHBCIChallengeParameterHHD13 {
public:
    using CHBCIChallengeParameterHHD13::CHBCIChallengeParameterHHD13;
};

// The filler for `hktan`: 1.4 when the two-step procedure of the HKTAN's job
// speaks HHD 1.4 (or its QR form), else 1.3. Installed with the PIN/TAN
// administration area.
std::unique_ptr<CHBCIChallengeKlasseFiller> MakeChallengeParameterFiller(CHBCITAN2SchrittSegment& hktan);

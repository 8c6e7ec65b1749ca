// The challenge class of an HKTAN, filled from the orders the HKTAN secures,
// in the form of the procedure's TAN generators (HHD 1.3 or 1.4): class and
// parameters come from the table of challenge classes (HBCIChallengeKlassen.h)
// with the order's values, read through the order layer's reader. An order
// the table does not list keeps what its visitor operation here gives:
// account queries carry class 90 and no parameters, every other order
// nothing; the protocol log names the order.
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCITAN2SchrittSegment.h"
#include "HBCIChallengeKlassen.h"

class CHBCIChallengeParameterHHD13 : public CHBCIChallengeKlasseFiller {
public:
    // The class of balance and turnover queries.
    static constexpr int32_t kKlasseKontoabfrage = 90;

    // `betragErforderlich`: the procedure's parameters ask for the amount
    // in the challenge (the parameters marked so are left out otherwise).
    explicit CHBCIChallengeParameterHHD13(CHBCITAN2SchrittSegment& hktan, bool betragErforderlich = false)
        : CHBCIChallengeKlasseFiller(hktan), fBetragErforderlich(betragErforderlich)
    {
    }

    // The first order that gets a class decides; later orders of the same
    // message leave the HKTAN as it is.
    void FillAuftrag(CHBCIAuftragsSegment& order) override;

    void VisitSaldenabfrage(CHBCISaldenabfrage& order) override;
    void VisitDatumsKontoabfrage(CHBCIDatumsKontoabfrage& order) override;
    void VisitNeueKontoabfrage(CHBCINeueKontoabfrage& order) override;
    void VisitKreditkartenKontoabfrage(CHBCIKreditkartenKontoabfrage& order) override;
    void VisitSepaKontoabfrageZeitraum(CHBCISepaKontoabfrageZeitraum& order) override;
    void VisitSepaKontoabfrageNeue(CHBCISepaKontoabfrageNeue& order) override;

    virtual HBCIChallengeForm GetForm() const { return HBCIChallengeForm::kHHD13; }

protected:
    // Sets the class and leaves the parameters as they are.
    void SetKlasse(int32_t klasse);
    // Class and parameters of `zeile` from the values of `order`.
    void FillFromZeile(CHBCIAuftragsSegment& order, const HBCIChallengeKlassenZeile& zeile);

    bool fBetragErforderlich;
    bool fGefuellt = false;
};

// HHD 1.4 generators have classes and parameters of their own; orders the
// table does not list are taken as 1.3 takes them.
class CHBCIChallengeParameterHHD14 : public CHBCIChallengeParameterHHD13 {
public:
    using CHBCIChallengeParameterHHD13::CHBCIChallengeParameterHHD13;

    HBCIChallengeForm GetForm() const override { return HBCIChallengeForm::kHHD14; }
};

// The values every order segment tells of itself: its code ("SegHead.code")
// and its ordering account ("KTV.number", "KTV.KIK.blz" and the same under
// "My."), then what the installed reader knows of the order's class.
void ReadChallengeWerte(CHBCIAuftragsSegment& order, HBCIChallengeWerte& werte);

// The filler for `hktan`: 1.4 when the two-step procedure of the HKTAN's job
// speaks HHD 1.4 (or its QR form), else 1.3; the amount as the procedure's
// parameters ask. Installed with the PIN/TAN administration area.
std::unique_ptr<CHBCIChallengeKlasseFiller> MakeChallengeParameterFiller(CHBCITAN2SchrittSegment& hktan);

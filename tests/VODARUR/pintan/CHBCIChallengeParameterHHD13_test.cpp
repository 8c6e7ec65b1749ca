// The order visitors of the PIN/TAN layer on the account queries of the
// account-information layer: the HKTAN's challenge class of the queries and
// the short descriptions of a message's orders.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CHBCIChallengeParameterHHD13.h"
#include "CHBCIShortGeschaeftsvorfallDescription.h"
#include "PINTANTestHost.h"
#include "UHBCINachricht.h"
#include "UHBCISepaKontoabfrage.h"
#include "UHBCIUmsatzAbfrage.h"

namespace CHBCIChallengeParameterHHD13_test {

namespace {

// An order whose operation the PIN/TAN visitors leave as it is, of a code
// the table of challenge classes does not list (a SEPA rebooking).
class OtherOrder : public CHBCIAuftragsSegment {
public:
    OtherOrder() : CHBCIAuftragsSegment(nullptr, HBCISyntax::kSegmentEnd, 0, "HKCUM", 1, 0) {}
    CHBCISegment* Clone() const override { return new OtherOrder(); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
};

struct OrderCase {
    const char* name;
    std::function<CHBCIAuftragsSegment*()> make;
    bool query;
};

const OrderCase kOrders[] = {
    {"Balance", [] { return new CHBCISaldenabfrage(7, nullptr); }, true},
    {"TurnoversOfAPeriod", [] { return new CHBCIDatumsKontoabfrage(7, nullptr); }, true},
    {"NewTurnovers", [] { return new CHBCINeueKontoabfrage(7, nullptr); }, true},
    {"CreditCardTurnovers", [] { return new CHBCIKreditkartenKontoabfrage(2, nullptr); }, true},
    {"CamtTurnoversOfAPeriod", [] { return new CHBCISepaKontoabfrageZeitraum(1, nullptr); }, true},
    {"NewCamtTurnovers", [] { return new CHBCISepaKontoabfrageNeue(1, nullptr); }, true},
    {"TransferIsNoQuery", [] { return new OtherOrder(); }, false},
};

class ChallengeParameter : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ChallengeParameter, QueriesSetOnlyTheClass90)
{
    const OrderCase& c = GetParam();
    for (const bool hhd14 : {false, true}) {
        SCOPED_TRACE(hhd14 ? "HHD 1.4" : "HHD 1.3");
        CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(5, nullptr));
        hktan->fChallengeParameter.GetParameter(2)->SetValue(CStr255_AC("vorher"));
        std::unique_ptr<CHBCIChallengeKlasseFiller> filler;
        if (hhd14)
            filler = std::make_unique<CHBCIChallengeParameterHHD14>(*hktan);
        else
            filler = std::make_unique<CHBCIChallengeParameterHHD13>(*hktan);
        CRefCountingPtr_AC<CHBCIAuftragsSegment> order(c.make());
        order->Accept(*filler);
        EXPECT_EQ(hktan->fChallengeKlasse.IsAvailable(), c.query);
        if (c.query) {
            EXPECT_EQ(hktan->fChallengeKlasse.GetValue(), 90);
        }
        for (int32_t i = 1; i <= CHBCIChallengeKlasseParameter::kCount; ++i)
            EXPECT_EQ(hktan->fChallengeParameter.GetParameter(i)->GetValue().View(), i == 2 ? "vorher" : "") << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, ChallengeParameter, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

class OrderVisitors : public pintantest::PINTANHostTest {};

TEST_F(OrderVisitors, TheInstalledMakerFillsTheClassFromTheOrderMessage)
{
    const HBCIChallengeKlasseFillerMaker previous = SetChallengeKlasseFillerMaker(&MakeChallengeParameterFiller);
    CHBCINachricht message(300, nullptr);
    message.AddSegment(new OtherOrder(), true);
    message.AddSegment(new CHBCISepaKontoabfrageZeitraum(1, nullptr), true);
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(5, nullptr));
    // Without a job to ask for the procedure the filler is the 1.3 one.
    EXPECT_NE(dynamic_cast<CHBCIChallengeParameterHHD13*>(MakeChallengeParameterFiller(*hktan).get()), nullptr);
    EXPECT_EQ(dynamic_cast<CHBCIChallengeParameterHHD14*>(MakeChallengeParameterFiller(*hktan).get()), nullptr);
    hktan->FillChallengeKlasse(message);
    EXPECT_EQ(hktan->fChallengeKlasse.GetValue(), 90);
    SetChallengeKlasseFillerMaker(previous);
}

TEST_F(OrderVisitors, TheShortDescriptionNamesEveryOrderButTheTANStep)
{
    const auto previous = SetAuftragsKurzBeschreibungFactory(&CHBCIShortGeschaeftsvorfallDescription::Create);
    CHBCINachricht message(300, nullptr);
    message.AddSegment(new CHBCISaldenabfrage(7, nullptr), true);
    message.AddSegment(new CHBCISepaKontoabfrageZeitraum(1, nullptr), true);
    message.AddSegment(new CHBCITAN2SchrittSegment(5, nullptr), true);
    // The names come from the kernel's segment text table; a code the table
    // lacks stands for itself.
    EXPECT_EQ(message.GetAuftragsKurzBeschreibung(), "Saldenabfrage\r\rHKCAZ\r\r");
    SetAuftragsKurzBeschreibungFactory(previous);
}

} // namespace

}  // namespace CHBCIChallengeParameterHHD13_test

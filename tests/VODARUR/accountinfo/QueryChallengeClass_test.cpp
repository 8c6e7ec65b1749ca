// The real account queries under the PIN/TAN layer's challenge filler: each
// must reach the filler's operation for its class, so an HKTAN securing it
// carries class 90 (a query the filler never sees would go out without one).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CHBCIChallengeParameterHHD13.h"
#include "UHBCISepaKontoabfrage.h"
#include "UHBCIUmsatzAbfrage.h"

namespace QueryChallengeClass_test {

namespace {

struct QueryCase {
    const char* name;
    std::function<CHBCIAuftragsSegment*()> make;
};

const QueryCase kQueries[] = {
    {"HKSAL", [] { return new CHBCISaldenabfrage(7, nullptr); }},
    {"HKKAZ", [] { return new CHBCIDatumsKontoabfrage(7, nullptr); }},
    {"HKKAN", [] { return new CHBCINeueKontoabfrage(7, nullptr); }},
    {"DKKKU", [] { return new CHBCIKreditkartenKontoabfrage(2, nullptr); }},
    {"HKCAZ", [] { return new CHBCISepaKontoabfrageZeitraum(1, nullptr); }},
    {"HKCAN", [] { return new CHBCISepaKontoabfrageNeue(1, nullptr); }},
};

class QueryChallengeClass : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryChallengeClass, IsNinetyForBothGeneratorForms)
{
    for (const bool hhd14 : {false, true}) {
        SCOPED_TRACE(hhd14 ? "HHD 1.4" : "HHD 1.3");
        CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(5, nullptr));
        CHBCIChallengeParameterHHD13 hhd13(*hktan);
        CHBCIChallengeParameterHHD14 hhd14Filler(*hktan);
        CHBCIChallengeKlasseFiller& filler = hhd14 ? static_cast<CHBCIChallengeKlasseFiller&>(hhd14Filler) : hhd13;
        CRefCountingPtr_AC<CHBCIAuftragsSegment> order(GetParam().make());
        order->Accept(filler);
        ASSERT_TRUE(hktan->fChallengeKlasse.IsAvailable());
        EXPECT_EQ(hktan->fChallengeKlasse.GetValue(), CHBCIChallengeParameterHHD13::kKlasseKontoabfrage);
    }
}

INSTANTIATE_TEST_SUITE_P(Queries, QueryChallengeClass, ::testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace QueryChallengeClass_test

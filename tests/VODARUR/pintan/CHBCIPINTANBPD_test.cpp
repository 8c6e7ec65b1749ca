// The bank's PIN/TAN parameters read from recorded bank answers: which
// orders need a TAN, and the PIN and TAN lengths.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "CHBCIBPDListElementList.h"
#include "CHBCIPINTANBPD.h"
#include "CHBCIPINTANHelper.h"
#include "HBCISecByteBlockStream.h"
#include "PINTANTestHost.h"

namespace CHBCIPINTANBPD_test {

namespace {

// One order looked up in one recorded answer. listed and needsTAN are separate because a listed
// order without a J and an order that is absent both come out as "no TAN":
// FrankenStatementsWithout expects true and false, FrankenNotListed false and false. The DIPINS
// rows expect 0 for all three lengths, since that form of the segment carries none.
struct RecordedRow {
    const char* name;
    const char* file;
    const char* segment;
    const char* order;
    bool listed;
    bool needsTAN;
    int32_t minPIN;
    int32_t maxPIN;
    int32_t maxTAN;
};

// Flags and lengths as the recorded answers give them.
const RecordedRow kRecorded[] = {
    {"AkfTransferNeedsTAN", "hbci4java-akfbank-01-response.txt", "HIPINS", "HKUEB", true, true, 5, 6, 6},
    {"AkfStatementsWithout", "hbci4java-akfbank-01-response.txt", "HIPINS", "HKKAZ", true, false, 5, 6, 6},
    {"DkbBalanceNeedsTAN", "hbci4java-dkb-01-response.txt", "HIPINS", "HKSAL", true, true, 5, 38, 6},
    {"DkbTANSegmentWithout", "hbci4java-dkb-01-response.txt", "HIPINS", "HKTAN", true, false, 5, 38, 6},
    {"DkbLastPair", "hbci4java-dkb-01-response.txt", "HIPINS", "HKZDL", true, true, 5, 38, 6},
    {"FrankenStatementsWithout", "hbci4java-vb-franken-01-response.txt", "HIPINS", "HKKAZ", true, false, 5, 20, 6},
    {"FrankenNotListed", "hbci4java-vb-franken-01-response.txt", "HIPINS", "HKXYZ", false, false, 5, 20, 6},
    {"NeumarktOldFormListActivation", "hbci4java-spk-neumarkt-01-response.txt", "DIPINS", "DKTLF", true, true, 0, 0,
     0},
    {"NeumarktOldFormBalanceWithout", "hbci4java-spk-neumarkt-01-response.txt", "DIPINS", "HKSAL", true, false, 0, 0,
     0},
};

class PINTANParameters : public pintantest::PINTANHostTest, public ::testing::WithParamInterface<RecordedRow> {};

TEST_P(PINTANParameters, RecordedAnswersGiveFlagsAndLengths)
{
    const RecordedRow& row = GetParam();
    const std::string wire = pintantest::RecordedSegment(row.file, row.segment);
    // An empty string means the recording or its segment could not be read. The row is then
    // skipped, so a checkout without the shared data does not fail here.
    if (wire.empty())
        GTEST_SKIP() << "recorded answer " << row.file << " not found under " << ZENTAVO_SHARED_DATA_DIR;
    const auto parameters = pintantest::ReadPINTANParameters(wire);
    EXPECT_EQ(parameters->ListsOrder(CStr255_AC(row.order)), row.listed);
    EXPECT_EQ(parameters->NeedsTAN(CStr255_AC(row.order)), row.needsTAN);
    EXPECT_EQ(parameters->GetMinPINLength(), row.minPIN);
    EXPECT_EQ(parameters->GetMaxPINLength(), row.maxPIN);
    EXPECT_EQ(parameters->GetMaxTANLength(), row.maxTAN);
}

INSTANTIATE_TEST_SUITE_P(Recorded, PINTANParameters, ::testing::ValuesIn(kRecorded),
                         [](const auto& info) { return std::string(info.param.name); });

class PINTANParameterEdges : public pintantest::PINTANHostTest {};

TEST_F(PINTANParameterEdges, AFlagOtherThanJOrMissingNeedsNoTAN)
{
    // The last group holds minimum PIN 4, maximum PIN 8, TAN 6, the user text "Kennung", an empty
    // customer text and then pairs of order and flag. HKUEB has the flag X and HKKAZ ends the
    // segment with no flag at all, so both count as listed yet need no TAN.
    const auto parameters = pintantest::ReadPINTANParameters("HIPINS:5:1:3+1+1+0+4:8:6:Kennung::HKUEB:X:HKSAL:J:HKKAZ'");
    EXPECT_TRUE(parameters->ListsOrder(CStr255_AC("HKUEB")));
    EXPECT_FALSE(parameters->NeedsTAN(CStr255_AC("HKUEB")));
    EXPECT_TRUE(parameters->NeedsTAN(CStr255_AC("HKSAL")));
    EXPECT_TRUE(parameters->ListsOrder(CStr255_AC("HKKAZ")));
    EXPECT_FALSE(parameters->NeedsTAN(CStr255_AC("HKKAZ")));
    EXPECT_EQ(parameters->GetBenutzerkennungText().View(), "Kennung");
    EXPECT_TRUE(parameters->GetKundenIDText().IsEmpty());
}

TEST_F(PINTANParameterEdges, TheStoreAnswersHIPINSBeforeDIPINSAndNothingWithoutEither)
{
    // Asked before anything is added: with neither segment stored the answer is null, not an empty
    // parameter object.
    EXPECT_EQ(FindPINTANBPD(pintantest::kCountry, pintantest::kBank, 300), nullptr);
    // DIPINS comes first and says N for HKUEB, HIPINS comes second and says J. Because order and
    // flags are opposed, a store that answered with the first segment it met would fail both
    // checks below.
    AddPINTANBPD({"DIPINS:3:1:3+1+1+HKUEB:N'", "HIPINS:4:1:3+1+1+0+5:6:6:::HKUEB:J'"});
    const CHBCIPINTANBPD* found = FindPINTANBPD(pintantest::kCountry, pintantest::kBank, 300);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetSegmentCode().View(), "HIPINS");
    EXPECT_TRUE(found->NeedsTAN(CStr255_AC("HKUEB")));
}

TEST_F(PINTANParameterEdges, AMediumAsksTheBanksParametersAndAlwaysWantsATANForHKTAN)
{
    // HKTAN carries N here, so a medium that merely passed on the bank's flag would fail the HKTAN
    // check below. HKUEB and HKSAL show the flag being followed for other orders.
    AddPINTANBPD({"DIPINS:3:1:3+1+1+HKUEB:J:HKSAL:N:HKTAN:N'"});
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(CHBCIInternSicherheitsMedienRegistry::GetRegistry()
        .GetSicherheitsMedium(pintantest::kCountry, pintantest::kBank, pintantest::kUser, 32, 300));
    auto* pintan = dynamic_cast<CHBCIPINTANHelper*>(medium.Get());
    // The registry hands out a base class pointer, and the cast gives null if procedure 32 is no
    // PIN/TAN medium. ASSERT leaves the test before that pointer is used.
    ASSERT_NE(pintan, nullptr);
    EXPECT_TRUE(pintan->NeedsTANForSegment(CStr255_AC("HKUEB"), 300));
    EXPECT_FALSE(pintan->NeedsTANForSegment(CStr255_AC("HKSAL"), 300));
    EXPECT_TRUE(pintan->NeedsTANForSegment(CStr255_AC("HKTAN"), 300));
    EXPECT_FALSE(pintan->NeedsTANForSegment(CStr255_AC("HKUEB"), 220)); // no parameters for 2.2
}

} // namespace

}  // namespace CHBCIPINTANBPD_test

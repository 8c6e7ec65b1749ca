// The RDH chip-card medium: what it decides before it needs a card (the
// registry's procedure 11, the key names it starts with, the reserved
// signature id, ids the card counter cannot reach, algorithms the card
// cannot decipher).
#include <gtest/gtest.h>

#include "../cards/CardTestSupport.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "UHBCIInternRDHChipkarte.h"

namespace {

CRefCountingPtr_AC<CHBCIInternRDHChipkarte> NewMedium()
{
    return CRefCountingPtr_AC<CHBCIInternRDHChipkarte>(
        new CHBCIInternRDHChipkarte(280, CKreditinstitutsCode("10020030"), CStr255_AC("kunde"), 11));
}

TEST(RDHChipkarte, IsTheMediumOfProcedure11)
{
    CHBCIInternSicherheitsMedienRegistry registry;
    CHBCIInternSicherheitsMedium* medium =
        registry.GetSicherheitsMedium(280, CKreditinstitutsCode("10020030"), CStr255_AC("kunde"), 11, 0);
    ASSERT_NE(medium, nullptr);
    auto* card = dynamic_cast<CHBCIInternRDHChipkarte*>(medium);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetRecordIndex(), CHBCIInternRDHChipkarte::kUnbound);
    EXPECT_EQ(card->GetSicherheitsVerfahrenForAlias(), 11);
    // The three GD variants in the helper's search order, then the end.
    EXPECT_EQ(card->GetChipkartenTyp(1), Chipkarte::kGD23);
    EXPECT_EQ(card->GetChipkartenTyp(2), Chipkarte::kGD22);
    EXPECT_EQ(card->GetChipkartenTyp(3), Chipkarte::kVRNetWorld);
    EXPECT_EQ(card->GetChipkartenTyp(4), 0);
    EXPECT_EQ(card->GetAID(1), MakeAIDName(CardAID::kGD));
    EXPECT_EQ(card->GetAID(2), MakeAIDName(CardAID::kGD));
    EXPECT_EQ(card->GetAID(3), MakeAIDName(CardAID::kVRNetWorld));
    EXPECT_TRUE(card->GetAID(4).IsEmpty());
}

TEST(RDHChipkarte, TheReservedSignatureIdNeverReachesTheCard)
{
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium = NewMedium();
    // No card is held: any card command would fail.
    EXPECT_EQ(CodeOf([&] { medium->SetSignaturID(CStr255_AC("9999999999999999")); }), 0);
    EXPECT_EQ(medium->GetSignaturID().View(), "9999999999999999");
    EXPECT_EQ(medium->NextSignaturID().View(), "9999999999999999");
}

struct UnreachableIdCase {
    const char* name;
    const char* id;
};

class RDHChipkarteUnreachableIds : public testing::TestWithParam<UnreachableIdCase> {};

// A bank's HISYN may carry up to 16 digits; the card's counter stops below
// 2^31 - 1. Such an id is refused before the card signs anything.
TEST_P(RDHChipkarteUnreachableIds, AreRefusedBeforeTheCardIsAsked)
{
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium = NewMedium();
    EXPECT_EQ(CodeOf([&] { medium->SetSignaturID(CStr255_AC(GetParam().id)); }), -32001);
}

INSTANTIATE_TEST_SUITE_P(Ids, RDHChipkarteUnreachableIds,
                         testing::Values(UnreachableIdCase{"CounterLimit", "2147483647"},
                                         UnreachableIdCase{"SixteenDigits", "1234567890123456"},
                                         UnreachableIdCase{"FifteenNines", "999999999999999"},
                                         UnreachableIdCase{"NotANumber", "12a"},
                                         UnreachableIdCase{"Negative", "-5"},
                                         UnreachableIdCase{"Empty", ""}),
                         [](const testing::TestParamInfo<UnreachableIdCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RDHChipkarte, DeciphersOnlyTwoKeyTripleDESInMode2)
{
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium = NewMedium();
    const HBCISecByteBlock cryptogram(96);
    EXPECT_EQ(CodeOf([&] { delete medium->DecipherSessionKey(14, 2, cryptogram); }), -32508);
    EXPECT_EQ(CodeOf([&] { delete medium->DecipherSessionKey(13, 18, cryptogram); }), -32508);
    EXPECT_EQ(CodeOf([&] { delete medium->CreateSessionKey(14); }), -32508);
}

} // namespace

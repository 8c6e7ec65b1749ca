// Cards during an RDH medium change: the change states the changer gives the
// media through SetRDHVersion reach the RDH chip card's helper, and while
// the card is being replaced (2) or is the new medium (3) a card other than
// the access's is refused at once; in normal use the user is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cards/DDVCardReader.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIRDHMediumChanger.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIInternRDHChipkarte.h"
#include "UHBCISmartCardAppDDV.h"

namespace RDHMediumChangeCards_test {

namespace {

class AlertHost : public PINHost {
public:
    int32_t Alert(const HBCIAlertRequest& alert) override
    {
        alerts.push_back(std::string(alert.text.View()));
        return 0;
    }
    std::vector<std::string> alerts;
};

struct StateCase {
    const char* name;
    int16_t state;
    int32_t code;
    size_t alerts;
};

class CardDuringChange : public testing::TestWithParam<StateCase> {
protected:
    CardDuringChange()
    {
        reader.aids = {std::vector<uint8_t>(std::begin(CardAID::kDDVTyp1), std::end(CardAID::kDDVTyp1))};
        reader.cid = EuroCID();
        card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        reader.AttachCard(card);
        MakeDDVTyp1Application(*card);
        app = card->FindApplicationOfType(Chipkarte::kDDVTyp1);
    }
    ~CardDuringChange() override
    {
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        while (list.GetCount() > 0)
            list.RemoveAlias(list.At(1));
    }

    FakeHBCIHostScope<AlertHost> host;
    DDVCardReader reader;
    CHBCISmartCard* card = nullptr;
    CHBCISmartCardApp* app = nullptr;
};

TEST_P(CardDuringChange, AnotherCardIsRefusedWithoutAskingWhileTheChangeRuns)
{
    const StateCase& c = GetParam();
    ASSERT_NE(app, nullptr);
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium(
        new CHBCIInternRDHChipkarte(280, CKreditinstitutsCode("10020030"), CStr255_AC("kunde"), 11));
    // The access's alias names another card than the one inserted.
    const HBCISecByteBlock otherIdentity(reinterpret_cast<const unsigned char*>("\x67\x20\x00\x00\x99"), 5);
    const HBCISecByteBlock alias = MakeCardAliasBlock(CStr255_AC(), &otherIdentity);
    medium->RetrieveAliasData(&alias);
    medium->SetRDHVersion(c.state);
    EXPECT_EQ(medium->GetMediumChangeState(), c.state);
    EXPECT_EQ(CodeOf([&] { medium->ConfirmNewCard(*app); }), c.code);
    EXPECT_EQ(host.host.alerts.size(), c.alerts);
}

INSTANTIATE_TEST_SUITE_P(
    States, CardDuringChange,
    testing::Values(StateCase{"NormalUseAsks", 1, 0, 1},
                    StateCase{"ReplacedCard", CHBCIRDHMediumChanger::kOldMediumState, -32593, 0},
                    StateCase{"NewCard", CHBCIRDHMediumChanger::kNewMediumState, -32593, 0}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

} // namespace

}  // namespace RDHMediumChangeCards_test

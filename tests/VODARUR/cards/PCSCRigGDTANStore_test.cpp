// TAN lists on a GD23 test card through a real smart-card daemon (tests/
// cards/pcscd_rig.sh): a card with a TAN store in an older form and no TAN
// KIDs in its public-key file takes two lists and gives both back. Without
// the daemon a test skips with a message.
#include <gtest/gtest.h>

#include "DDVCardReader.h"
#include "PCSCRigSupport.h"
#include "PCSCTestSupport.h"
#include "TANStoreTestSupport.h"
#include "UHBCISmartCardAppGD.h"

namespace {

class PCSCRigGDTANStore : public PCSCFixture<RecordingService> {
protected:
    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        PCSCFixture::SetUp();
    }

    FakeHBCIHostScope<PINHost> pinHost;
};

TEST_F(PCSCRigGDTANStore, TwoListsOnACardWithoutTANKIDsReadBackIntact)
{
    CardProcess card(kPort0, "gd23_tan_store_old");
    EventReader& reader = NewReader(kReader0);
    reader.SetCardPresent(false);
    registry.AddReader(reader.GetKeyName(), &reader);
    ASSERT_EQ(reader.StartEvents(), 0);
    ASSERT_TRUE(card.Started());
    ASSERT_EQ(reader.WaitForEvents(1).size(), 1u);
    reader.SetClassFlags(CHBCISCReader::kClass1);

    CHBCISmartCard& detected = reader.GetOrDetectCard();
    auto* app = dynamic_cast<CHBCISmartCardAppGD23*>(detected.FindApplicationOfType(Chipkarte::kGD23));
    ASSERT_NE(app, nullptr);
    app->MakeActive();
    ExpectTwoListsKeptApart(*app, 101, 100);
}

} // namespace

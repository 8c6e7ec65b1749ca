// The kernel's TAN request answered offscreen as a user would: the TAN typed
// into the dialog, wrong entries refused with their alerts, a TAN length of
// 0 accepted without reading the field, a cancel; the layout of the dialog
// for empty optional rows and for challenges of 255, 256 and 551
// characters and a structured one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "BridgeViewEnvironment.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIServices.h"
#include "UFailure.h"
#include "UHBCITANDialogs.h"
#include "UStaticText.h"
#include "UWindow.h"

namespace bridge_tan_dialogs_test {

struct Pascal {
    explicit Pascal(std::string_view text)
    {
        bytes[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
        std::memcpy(bytes + 1, text.data(), bytes[0]);
    }
    operator const uint8_t*() const { return bytes; }
    uint8_t bytes[256] = {};
};

class TANDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bridgetest::StartBridgeViews();
        InitBridgeViewClasses();
    }
    void SetUp() override
    {
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        fSavedResources = UseApplicationResources();
        fHandler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
        fHandler->InitHBCIOutputHandler();
    }
    void TearDown() override
    {
        fHandler->Free();
        RestoreApplicationResources(fSavedResources);
        bridgetest::FreeBridgeApplication();
    }
    HBCICallbackRecord Request(int32_t maxTANLength, bool numeric)
    {
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackGetTAN;
        record.countryCode = 280;
        record.bankCode = fBank;
        record.userID = fUser;
        record.tan.text1 = fVerfahren;
        record.tan.text2 = fEmpty;
        record.tan.text3 = fEmpty;
        record.tan.text4 = fEmpty;
        record.tan.text5 = fEmpty;
        record.tan.text6 = fEmpty;
        record.tan.int1 = maxTANLength;
        record.tan.byte1 = 1;
        record.tan.byte2 = numeric ? 1 : 0;
        record.tan.data1 = reinterpret_cast<const uint8_t*>(fChallenge.data());
        record.tan.data1Length = static_cast<int32_t>(fChallenge.size());
        return record;
    }

    THBCIOutputHandler* fHandler = nullptr;
    int16_t fSavedResources = 0;
    Pascal fBank{"12030000"};
    Pascal fUser{"kennung"};
    Pascal fVerfahren{"chipTAN manuell"};
    Pascal fEmpty{""};
    std::string fChallenge = "Bitte geben Sie die TAN ein.";
};

bridgetest::DialogSteps::Step Type(const std::string& tan, uint32_t button = ui::FourCC("OK  "))
{
    return [tan, button](TWindow& window, TDialogView& dialog) {
        if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("TAN "))))
            field->SetText(tan, false);
        dialog.Dismiss(button);
    };
}

TEST_F(TANDialog, TheTypedTANIsCheckedAndReturned)
{
    struct Case {
        const char* name;
        int32_t maxTANLength;
        bool numeric;
        std::vector<std::string> typed;
        uint32_t lastButton;
        std::vector<std::string> alerts;
        int32_t result;
        std::string tan;
    };
    const Case cases[] = {
        {"numeric", 6, true, {"12a4", "1234"}, ui::FourCC("OK  "), {"Die TAN darf nur aus Ziffern bestehen."}, 0,
         "1234"},
        {"empty", 6, false, {"", "x1"}, ui::FourCC("OK  "), {"Bitte geben Sie die TAN ein."}, 0, "x1"},
        {"no TAN read", 0, true, {"abc"}, ui::FourCC("OK  "), {}, 0, ""},
        {"cancel", 6, false, {"123"}, ui::FourCC("CNCL"), {}, -128, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBCICallbackRecord record = Request(c.maxTANLength, c.numeric);
        std::vector<bridgetest::DialogSteps::Step> steps;
        for (size_t i = 0; i < c.typed.size(); ++i)
            steps.push_back(Type(c.typed[i], i + 1 == c.typed.size() ? c.lastButton : ui::FourCC("OK  ")));
        bridgetest::DialogSteps answer(steps);
        EXPECT_EQ(fHandler->GetTAN(record), c.result);
        EXPECT_EQ(answer.Done(), c.typed.size());
        EXPECT_EQ(answer.fAlerts, c.alerts);
        EXPECT_EQ(InlineText(record.tan.tan), c.tan);
    }
}

TEST_F(TANDialog, EmptyRowsGiveTheirRoomAndTheChallengeFindsItsField)
{
    struct Case {
        const char* name;
        std::string challenge;
        bool structured;
        bool inBlock; // "CHLL" rather than "CHL2"
        bool labelMoved;
    };
    const Case cases[] = {
        {"255", std::string(255, 'a'), false, true, false},
        {"256", std::string(256, 'a'), false, false, false},
        {"551", std::string(551, 'a'), false, false, true},
        {"structured", "<b>12345</b>", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TANDialogFields fields;
        fields.bankCode = "12030000";
        fields.userID = "kennung";
        fields.verfahren = "chipTAN";
        fields.maxTANLength = 6;
        fields.challenge = reinterpret_cast<const uint8_t*>(c.challenge.data());
        fields.challengeLength = static_cast<int32_t>(c.challenge.size());
        fields.structured = c.structured;
        TDialogView* dialog = nullptr;
        try {
            dialog = fHandler->RunTANDialog(fields);
        } catch (const TMAException& failure) {
            FAIL() << "failure " << failure.error;
        }
        ASSERT_NE(dialog, nullptr);
        TView* viw1 = dialog->FindSubView(ui::FourCC("viw1"));
        ASSERT_NE(viw1, nullptr);
        // The three optional rows lie 22 apart from their reference: all
        // three empty move the challenge up by 66.
        EXPECT_EQ(viw1->fLocation.v, 146 - 66);
        for (const uint32_t id : {ui::FourCC("MBEZ"), ui::FourCC("TANL"), ui::FourCC("TANZ"), ui::FourCC("sMBZ"),
                                  ui::FourCC("sTNL"), ui::FourCC("sTNZ")})
            EXPECT_FALSE(dialog->FindSubView(id)->GetShownFlag()) << id;
        EXPECT_EQ(dialog->FindSubView(ui::FourCC("CHLL"))->GetShownFlag(), c.inBlock);
        EXPECT_EQ(dialog->FindSubView(ui::FourCC("CHLF"))->GetShownFlag(), !c.inBlock);
        TView* frame = dialog->FindSubView(ui::FourCC("CHLF"));
        EXPECT_EQ(frame->fLocation.v > 0, c.labelMoved);
        dialog->GetWindow()->Free();
    }
}

} // namespace bridge_tan_dialogs_test

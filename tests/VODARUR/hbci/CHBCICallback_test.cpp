#include "CHBCICallback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UHBCIText.h"

namespace {

// Records every request and answers with preset results.
class RecordingHost : public CHBCIHostCallback {
public:
    int32_t Rueckmeldung(const HBCIRueckmeldungRequest& request) override
    {
        rueckmeldungen.push_back(request);
        return result;
    }
    int32_t Message(const HBCIMessageRequest& request) override
    {
        messages.push_back(request);
        return result;
    }
    int32_t BankMessage(const HBCIBankMessageRequest& request) override
    {
        bankMessageText.assign(request.text != nullptr ? request.text : "",
                               static_cast<std::size_t>(request.textLength));
        bankMessages.push_back(request);
        return result;
    }
    int32_t ReportStatus(const HBCIReportStatusRequest& request) override
    {
        statusReports.push_back(request);
        return result;
    }
    HBCICancelAnswer CheckCancel() override { return cancelAnswer; }
    int32_t AlertError(const HBCIAlertErrorRequest& request) override
    {
        alerts.push_back(request);
        return result;
    }

    int32_t result = 0;
    HBCICancelAnswer cancelAnswer;
    std::vector<HBCIRueckmeldungRequest> rueckmeldungen;
    std::vector<HBCIMessageRequest> messages;
    std::vector<HBCIBankMessageRequest> bankMessages;
    std::string bankMessageText;
    std::vector<HBCIReportStatusRequest> statusReports;
    std::vector<HBCIAlertErrorRequest> alerts;
};

class CHBCICallbackTest : public ::testing::Test {
protected:
    void SetUp() override { previous = CHBCICallback::GetInstance().SetHostCallback(&host); }
    void TearDown() override { CHBCICallback::GetInstance().SetHostCallback(previous); }

    RecordingHost host;
    CHBCIHostCallback* previous = nullptr;
};

TEST(CHBCICallbackNoHost, EveryRequestAnswersZeroWithoutAHost)
{
    CHBCICallback& callback = CHBCICallback::GetInstance();
    CHBCIHostCallback* previous = callback.SetHostCallback(nullptr);
    const CKreditinstitutsCode bank("12345678");
    const CStr255_AC user("user");
    EXPECT_EQ(callback.Rueckmeldung(280, bank, user, true, false, 9010, "t", "", "", ""), 0);
    EXPECT_EQ(callback.Message(280, bank, user, "t", 0), 0);
    EXPECT_EQ(callback.BankMessage(280, bank, user, "s", "text", 4), 0);
    EXPECT_EQ(callback.ReportStatus(280, bank, user, nullptr, false, 1, false, ""), 0);
    EXPECT_EQ(callback.CheckCancel(), 0);
    EXPECT_EQ(callback.AlertError(0, CKreditinstitutsCode(), CStr255_AC(), 2, 100, "^0", 0), 0);
    callback.SetHostCallback(previous);
}

TEST_F(CHBCICallbackTest, SetHostCallbackAnswersTheReplacedHost)
{
    RecordingHost other;
    CHBCICallback& callback = CHBCICallback::GetInstance();
    EXPECT_EQ(callback.SetHostCallback(&other), &host);
    EXPECT_EQ(callback.GetHostCallback(), &other);
    EXPECT_EQ(callback.SetHostCallback(&host), &other);
    EXPECT_EQ(&CHBCICallback::GetInstance(), &callback);
}

TEST_F(CHBCICallbackTest, RueckmeldungPassesAllFieldsAndTheHostsResult)
{
    host.result = 7;
    const int32_t answer = CHBCICallback::GetInstance().Rueckmeldung(
        280, CKreditinstitutsCode("123 456 78"), CStr255_AC("kunde"), true, false, 9210, CStr255_AC("Wert falsch"),
        CStr255_AC("Feld"), CStr255_AC("abc"), CStr255_AC("5, 6"));
    EXPECT_EQ(answer, 7);
    ASSERT_EQ(host.rueckmeldungen.size(), 1u);
    const HBCIRueckmeldungRequest& r = host.rueckmeldungen[0];
    EXPECT_EQ(r.access.countryCode, 280);
    EXPECT_EQ(r.access.bankCode.View(), "12345678");
    EXPECT_EQ(r.access.userID.View(), "kunde");
    EXPECT_TRUE(r.fromBank);
    EXPECT_FALSE(r.tolerated);
    EXPECT_EQ(r.code, 9210);
    EXPECT_EQ(r.text.View(), "Wert falsch");
    EXPECT_EQ(r.fieldName.View(), "Feld");
    EXPECT_EQ(r.elementText.View(), "abc");
    EXPECT_EQ(r.parameter.View(), "5, 6");
}

TEST_F(CHBCICallbackTest, HostSeesToleratedForTheFlagAndTheAlwaysToleratedCodes)
{
    struct Case {
        int32_t code;
        bool callerTolerates; // the `tolerated` argument of Rueckmeldung
        bool tolerated;       // what the host sees
    };
    const Case cases[] = {
        {3060, false, true}, {3920, false, true}, {9050, false, true}, {9010, false, false},
        {9010, true, true},  {3040, false, false}, {20, false, false},  {9051, false, false},
    };
    for (const Case& c : cases) {
        host.rueckmeldungen.clear();
        CHBCICallback::GetInstance().Rueckmeldung(0, CKreditinstitutsCode(), CStr255_AC(), true, c.callerTolerates,
                                                  c.code, "", "", "", "");
        ASSERT_EQ(host.rueckmeldungen.size(), 1u);
        EXPECT_EQ(host.rueckmeldungen[0].tolerated, c.tolerated)
            << "code " << c.code << " caller tolerates " << c.callerTolerates;
    }
}

TEST_F(CHBCICallbackTest, CheckCancelAnswersTheCodeToThrow)
{
    CHBCICallback& callback = CHBCICallback::GetInstance();
    host.cancelAnswer = {false, 0};
    EXPECT_EQ(callback.CheckCancel(), 0);
    host.cancelAnswer = {false, 55}; // a code without a cancel is no cancel
    EXPECT_EQ(callback.CheckCancel(), 0);
    host.cancelAnswer = {true, 0};
    EXPECT_EQ(callback.CheckCancel(), 400);
    host.cancelAnswer = {true, -32000};
    EXPECT_EQ(callback.CheckCancel(), -32000);
}

TEST_F(CHBCICallbackTest, AlertErrorPutsTheErrorTextInPlaceOfTheFirstPlaceholder)
{
    host.result = 2;
    const int32_t answer = CHBCICallback::GetInstance().AlertError(
        0, CKreditinstitutsCode(), CStr255_AC(), 2, -32516, CStr255_AC("Fehler: ^0 (^0)"), 0);
    EXPECT_EQ(answer, 2);
    ASSERT_EQ(host.alerts.size(), 1u);
    const std::string expected =
        "Fehler: " + std::string(GetHBCIErrorText(-32516).View()) + " (^0)";
    EXPECT_EQ(host.alerts[0].text.View(), expected);
    EXPECT_EQ(host.alerts[0].alertKind, 2);
    EXPECT_EQ(host.alerts[0].errorCode, -32516);
    EXPECT_EQ(host.alerts[0].flag, 0);
    EXPECT_TRUE(host.alerts[0].access.bankCode.IsEmpty());
}

TEST_F(CHBCICallbackTest, MessageBankMessageAndStatusCarryTheirFields)
{
    CHBCICallback& callback = CHBCICallback::GetInstance();
    const CKreditinstitutsCode bank("10020030");
    const CStr255_AC user("u1");

    callback.Message(280, bank, user, "Hinweis", 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.View(), "Hinweis");
    EXPECT_EQ(host.messages[0].access.bankCode.View(), "10020030");

    const std::string longText(3000, 'k'); // bank messages exceed short strings
    callback.BankMessage(280, bank, user, "Betreff", longText.data(), static_cast<int32_t>(longText.size()));
    ASSERT_EQ(host.bankMessages.size(), 1u);
    EXPECT_EQ(host.bankMessages[0].subject.View(), "Betreff");
    EXPECT_EQ(host.bankMessageText, longText);
    callback.BankMessage(280, bank, user, "Betreff", longText.data(), -5);
    EXPECT_EQ(host.bankMessages[1].textLength, 0);

    int refObject = 0;
    callback.ReportStatus(280, bank, user, &refObject, true, 3, true, "abgelehnt");
    ASSERT_EQ(host.statusReports.size(), 1u);
    const HBCIReportStatusRequest& s = host.statusReports[0];
    EXPECT_EQ(s.refCon, &refObject);
    EXPECT_TRUE(s.externRefCon);
    EXPECT_EQ(s.executionStatus, 3);
    EXPECT_TRUE(s.sammler);
    EXPECT_EQ(s.text.View(), "abgelehnt");
}

} // namespace

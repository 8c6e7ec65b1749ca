// The PayPal job and its messages: the return messages made of the
// service's acknowledgement and errors, and whole runs against the loopback
// stand-in of the service (paypal_test_service.py): the endpoint of each
// credential kind and environment, one POST per request, the client
// certificate of certificate credentials, HTTP errors with and without an
// XML reply, and a protocol that holds the credentials only masked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIDialogController.h"
#include "CHBCIProtokollFileWriter.h"
#include "CHBCIProtokollHandler.h"
#include "CryptoTestTools.h"
#include "HBCICryptSettings.h"
#include "HBCISecByteBlockStream.h"
#include "LoopbackServers.h"
#include "PayPalServiceTestSupport.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIText.h"
#include "security/PasswordStore.h"

namespace UPayPal_test {

namespace {

namespace fs = std::filesystem;
using paypaltest::Credentials;
using paypaltest::ClientPEM;
using paypaltest::FindSegment;
using paypaltest::ReturnMessagesOf;
using paypaltest::Rueckmeldung;
using paypaltest::Text;

constexpr const char* kRequestCode = "TestRequest";
// The code also turns up in the return messages: the continuation row further down expects it with
// a "0" appended, "TestResponse0".
constexpr const char* kAnswerCode = "TestResponse";

// The opening tag is passed without its '>', so attributes in it do no harm. For
// "<Ack>Success</Ack>" the text runs from 5 to 12, and `from` is set to 12, ready for the next
// search. If the opening tag is not found, `from` stays as it was; if the closing one is missing,
// it becomes npos. Both give an empty string.
std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t& from)
{
    const size_t at = text.find(open, from);
    if (at == std::string::npos)
        return {};
    const size_t begin = text.find('>', at) + 1;
    const size_t end = text.find(close, begin);
    from = end;
    return end == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

// The answer of the test request: the acknowledgement, the errors and a
// Fault read by plain text search (the SOAP reader comes with the real
// requests); what is no XML at all is refused as the XML reader would.
class TestAntwort : public CPayPalAntwortSegment {
public:
    explicit TestAntwort(CHBCIElement* parent) : CPayPalAntwortSegment(parent, kAnswerCode, 93) {}

    // The errors and the acknowledgement given directly, for the tables.
    void Use(std::optional<std::string> ack, bool fault, std::vector<std::pair<std::string, std::string>> errors)
    {
        // The errors go into the member first, because AddServiceErrors takes them from there and
        // gets no list passed.
        fErrors = std::move(errors);
        // Whether there is an Ack is passed apart from its text, so a missing Ack is not confused
        // with an unknown value; the table below expects different texts for the two.
        const PayPalAckStatus status = PayPalStatusOfAck(ack.has_value(), ack.value_or(""), fault);
        AddStatusRueckmeldungen(status.code, status.textIndex);
    }

    void Read(CRandomAccessStream_AC& stream) override
    {
        // The text is what remains from the current position, not the whole stream. If nothing
        // remains, the read is skipped and the empty text is refused by the next check.
        std::string text(size_t(stream.GetSize() - stream.GetPosition()), '\0');
        if (!text.empty())
            stream.Read(text.data(), int32_t(text.size()));
        // The declaration has to be at the very start. A body such as "nothing of use" ends here,
        // before any status message is made, which is why such runs show no HIRMS at all.
        if (text.find("<?xml") != 0)
            ThrowACError(-32721);
        size_t at = 0;
        const bool hasAck = text.find("<Ack") != std::string::npos;
        const std::string ack = Between(text, "<Ack", "</Ack>", at);
        // Each pass takes the next error code; an empty or missing one ends the loop.
        for (size_t from = 0;;) {
            const std::string code = Between(text, "<ErrorCode", "</ErrorCode>", from);
            if (code.empty())
                break;
            // The message stands before its code in the reply, so it is searched backwards from
            // the code just read. It has a cursor of its own, as `from` must stay behind the code
            // for the next pass to find the next error.
            size_t back = text.rfind("<LongMessage", from);
            fErrors.emplace_back(code, Between(text, "<LongMessage", "</LongMessage>", back));
        }
        // Searching for ":Fault>" leaves the namespace prefix open. The fault's code and string
        // are then added like an ordinary error, so a reply with a Fault gives the status message
        // and one error message. Both are read with one cursor, so the code has to come before the
        // string.
        const bool fault = text.find(":Fault>") != std::string::npos;
        if (fault) {
            size_t from = 0;
            const std::string code = Between(text, "<faultcode", "</faultcode>", from);
            fErrors.emplace_back(code, Between(text, "<faultstring", "</faultstring>", from));
        }
        const PayPalAckStatus status = PayPalStatusOfAck(hasAck, ack, fault);
        AddStatusRueckmeldungen(status.code, status.textIndex);
    }

protected:
    // The code is handed in by the caller and passed on with every error; cutting long messages
    // and recognising a continuation is left to AddPayPalErrorRueckmeldungen, which the tables
    // below examine.
    void AddServiceErrors(CHBCIRueckmeldungSegment& hirms, int32_t code) override
    {
        for (const auto& [errorCode, message] : fErrors)
            AddPayPalErrorRueckmeldungen(*this, hirms, code, errorCode, message);
    }

private:
    std::vector<std::pair<std::string, std::string>> fErrors;
};

// A request with the credentials in the places the SOAP request has them
// and a marker of its own, written as a fixed body.
class TestRequest : public CPayPalAuftragsSegment {
public:
    TestRequest(CHBCIElement* parent, std::string marker)
        : CPayPalAuftragsSegment(parent, kRequestCode), fMarker(std::move(marker))
    {
    }
    // With true the request asks for the credentials, which then arrive through SetCredentials
    // before the body is written.
    bool NeedsCredentials() const override { return true; }
    void SetCredentials(const CPayPalUser& user) override
    {
        // The values are copied into strings of the request, so Write does not depend on the user
        // object still being there.
        fUser = std::string(user.GetApiUserName().View());
        fSignature = std::string(user.GetSignature().View());
        fPassword = std::string(user.GetPassword().View());
    }
    void Write(CRandomAccessStream_AC& stream, int32_t&) const override
    {
        // The element names matter to the protocol test, which looks for Username, Password and
        // Signature with the values masked. The marker is what lets a test recognise its own
        // request in the service's log.
        const std::string body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envelope><Header><RequesterCredentials><Credentials>"
            "<Username>" + fUser + "</Username><Password>" + fPassword + "</Password><Signature>" + fSignature +
            "</Signature></Credentials></RequesterCredentials></Header><Body><Marker>" + fMarker +
            "</Marker></Body></Envelope>";
        stream.Write(body.data(), int32_t(body.size()));
    }
    CPayPalAntwortSegment* NewAntwortSegment(CPayPalAntwortNachricht& answer) override
    {
        // This ties the two helper classes together: the reply to a TestRequest is read by a
        // TestAntwort, which belongs to the answer message it is given.
        return new TestAntwort(&answer);
    }

private:
    std::string fMarker;
    std::string fUser;
    std::string fSignature;
    std::string fPassword;
};

// These tests need no service. An answer is built by hand, given its acknowledgement through
// Use(), and the message is then searched for the segments that were made.
class PayPalMessages : public paypaltest::PayPalKernelTest {
protected:
    // An answer message of a sandbox job, with the test answer in it.
    struct Answer {
        std::unique_ptr<CPayPalAntwortNachricht> message;
        // A plain pointer; the reference that the fixture holds is in fSegment. Since the next
        // NewAnswer() replaces that one, a test works with one answer at a time.
        TestAntwort* segment = nullptr;
    };
    Answer NewAnswer()
    {
        Answer a;
        a.message = std::make_unique<CPayPalAntwortNachricht>(201, &fJob, nullptr);
        fSegment = new TestAntwort(a.message.get());
        // The number 3 is arbitrary, but the return message segment must refer to the same one,
        // which the first test checks.
        fSegment->SetBezugsSegmentNumber(3);
        a.segment = fSegment.Get();
        return a;
    }
    CPaypalAuftragsJob fJob{false};
    CRefCountingPtr_AC<TestAntwort> fSegment;
};

TEST_F(PayPalMessages, EveryAcknowledgementGivesItsHIRMGAndHIRMS)
{
    // HIRMG, for the whole message, knows two outcomes, 10 and 9050; HIRMS tells them apart
    // further. "Failure" gives 9050 and 9010, an unknown value 9050 and 9000. A Fault without an
    // Ack counts as a plain failure and gets the same code and text as "Failure".
    const struct {
        const char* name;
        std::optional<std::string> ack;
        bool fault;
        int32_t hirmg;
        std::string hirmgText;
        int32_t hirms;
        int16_t text;
    } rows[] = {
        {"Failure", "Failure", false, 9050, Text(9002, 30), 9010, 1},
        {"FailureWithWarning", "FailureWithWarning", false, 9050, Text(9002, 30), 9010, 2},
        {"Success", "Success", false, 10, Text(9014, 3), 20, 3},
        {"SuccessWithWarning", "SuccessWithWarning", false, 10, Text(9014, 4), 20, 4},
        {"another value", "Warning", false, 9050, Text(9002, 30), 9000, 5},
        {"no Ack", std::nullopt, false, 9050, Text(9002, 30), 9000, 6},
        {"no Ack but a Fault", std::nullopt, true, 9050, Text(9002, 30), 9010, 1},
    };
    for (const auto& row : rows) {
        Answer a = NewAnswer();
        // Without service errors, each of the two segments must hold exactly one return message,
        // so a surplus one fails the comparison too.
        a.segment->Use(row.ack, row.fault, {});
        const auto* hirmg = FindSegment<CHBCIRueckmeldungNachricht>(*a.message);
        const auto* hirms = FindSegment<CHBCIRueckmeldungSegment>(*a.message);
        ASSERT_NE(hirmg, nullptr) << row.name;
        ASSERT_NE(hirms, nullptr) << row.name;
        EXPECT_EQ(ReturnMessagesOf(*hirmg), (std::vector<Rueckmeldung>{{row.hirmg, row.hirmgText, ""}})) << row.name;
        EXPECT_EQ(ReturnMessagesOf(*hirms), (std::vector<Rueckmeldung>{{row.hirms, Text(9014, row.text), ""}}))
            << row.name;
        EXPECT_EQ(hirms->GetBezugsSegmentNumber(), 3) << row.name;
        // Written, the codes have four digits.
        TempHBCISecByteBlockStream written(0, 256);
        int32_t last = 0;
        hirms->Write(written, last);
        const std::string bytes(reinterpret_cast<const char*>(written.GetBuffer()), size_t(written.GetSize()));
        // The longest text is a sign, four digits, a colon and the final zero, 7 bytes. The
        // padding is the point: the code 20 has to be written as "+0020:".
        char code[8];
        std::snprintf(code, sizeof code, "+%04d:", row.hirms);
        EXPECT_NE(bytes.find(code), std::string::npos) << row.name << ": " << bytes;
    }
}

TEST_F(PayPalMessages, ErrorsOfTheServiceBecomeEightyCharacterPiecesAndContinuations)
{
    const std::string warningTemplate = Text(9014, 8);
    const std::string errorTemplate = Text(9014, 7);
    // A long message that fills the warning text to 170 characters.
    const std::string fill(170 - (warningTemplate.size() - 4) - 5, 'm');
    std::string filled = warningTemplate;
    filled.replace(filled.find("^0"), 2, "10004");
    filled.replace(filled.find("^1"), 2, fill);
    // The rows cut the text at 80 and 160. With 170 characters that gives two full pieces and one
    // of 10, so both a full and a short last piece depend on this length.
    ASSERT_EQ(filled.size(), 170u);
    std::string failureText = errorTemplate;
    failureText.replace(failureText.find("^0"), 2, "10002");
    failureText.replace(failureText.find("^1"), 2, "Security error");
    // The code 11002 also has five digits, so this text is 170 characters long as well and is cut
    // at the same places.
    std::string continuation = warningTemplate;
    continuation.replace(continuation.find("^0"), 2, "11002");
    continuation.replace(continuation.find("^1"), 2, fill);

    const struct {
        const char* name;
        std::string ack;
        std::vector<std::pair<std::string, std::string>> errors;
        // In the continuation row only the first piece carries 3040 and the parameter; the pieces
        // behind it are ordinary 3900 warnings. If each piece had 3040, one error would ask for
        // three follow-ups. An error without code and message adds nothing.
        std::vector<Rueckmeldung> after; // after the status message
    } rows[] = {
        {"a warning of 170 characters", "SuccessWithWarning", {{"10004", fill}},
         {{3900, filled.substr(0, 80), ""}, {3900, filled.substr(80, 80), ""}, {3900, filled.substr(160), ""}}},
        {"an error", "Failure", {{"10002", "Security error"}}, {{9900, failureText, ""}}},
        {"more results to fetch", "SuccessWithWarning", {{"11002", fill}},
         {{3040, continuation.substr(0, 80), std::string(kAnswerCode) + "0"},
          {3900, continuation.substr(80, 80), ""},
          {3900, continuation.substr(160), ""}}},
        {"an empty error", "SuccessWithWarning", {{"", ""}}, {}},
    };
    for (const auto& row : rows) {
        Answer a = NewAnswer();
        a.segment->Use(row.ack, false, row.errors);
        const auto* hirms = FindSegment<CHBCIRueckmeldungSegment>(*a.message);
        ASSERT_NE(hirms, nullptr) << row.name;
        std::vector<Rueckmeldung> all = ReturnMessagesOf(*hirms);
        ASSERT_GE(all.size(), 1u) << row.name;
        // The status message comes first and is covered by the test before; what remains are the
        // messages made of the errors.
        all.erase(all.begin());
        EXPECT_EQ(all, row.after) << row.name;
    }
}

TEST_F(PayPalMessages, TheEndpointIsFixedWhenTheAccessIsAdded)
{
    const Credentials c;
    fHost.filePath = fFolder.File("endpoint.paypal");
    // Both kinds of access are created for the same user, so the procedure number is what selects
    // one of them later: 5000 stands for the signature, 5001 for the certificate.
    for (int32_t procedure : {5000, 5001})
        ASSERT_EQ(Create(c, procedure), 0);
    std::vector<std::string> seen;
    for (bool live : {false, true})
        for (int32_t procedure : {5000, 5001}) {
            // The environment is given when the job is made and the kind of credentials when the
            // user is added, so each of the four combinations needs a job of its own.
            CHBCIJob* job = HBCINewPayPalJob(live ? 1 : 0);
            ASSERT_NE(job, nullptr);
            ASSERT_EQ(HBCIAddPayPalUser(job, CStr255_AC(c.user).Pascal(), procedure), 0);
            const std::string address(job->GetBankAddress().View());
            EXPECT_EQ(address, std::string(GetPayPalEndpoint(live, procedure == 5000).View()));
            EXPECT_EQ(address.rfind("https://", 0), 0u) << address;
            EXPECT_EQ(address.substr(address.size() - 5), "/2.0/") << address;
            // An exact match in both directions: a sandbox job must not get a live address, nor a
            // live job a sandbox one.
            EXPECT_EQ(address.find("sandbox") != std::string::npos, !live) << address;
            seen.push_back(address);
        }
    // std::unique compares neighbours only, hence the sort. It returns the end just when all four
    // addresses differ.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    // A job of another kind and a closed kernel are refused.
    CHBCIJob* other = HBCIJobCreate(300, CStr255_AC("bank.test").Pascal());
    EXPECT_EQ(HBCIAddPayPalUser(other, CStr255_AC(c.user).Pascal(), 5000), 100);
    EXPECT_EQ(HBCIAddPayPalUser(nullptr, CStr255_AC(c.user).Pascal(), 5000), 100);
}

// ---------------------------------------------------------------------------
// Runs against the loopback service.

class PayPalService : public paypaltest::PayPalServiceTest {
protected:
    // A job of the access with one test request per marker, run to its end.
    CHBCIJob* Run(const Credentials& c, int32_t procedure, bool live, const std::vector<std::string>& markers)
    {
        CHBCIJob* job = NewJob(c, procedure, live);
        // The requests are added in the order of the markers, and the tests rely on finding them
        // in the log in that order.
        for (const std::string& marker : markers) {
            const CRefCountingPtr_AC<TestRequest> request(new TestRequest(job, marker));
            job->AddAuftragsSegment(request.Get());
        }
        return RunJob(job);
    }
};

TEST_F(PayPalService, EachCredentialKindPostsToItsHostInBothEnvironments)
{
    const Credentials c;
    fHost.filePath = fFolder.File("hosts.paypal");
    for (int32_t procedure : {5000, 5001})
        ASSERT_EQ(Create(c, procedure), 0);
    const std::string pem = ClientPEM("ca");
    ASSERT_FALSE(pem.empty());
    // The certificate is needed for 5001 alone, but it is stored before the loop since both
    // environments use it.
    KeepCertificate(c, pem);
    size_t seen = 0;
    for (bool live : {false, true})
        for (int32_t procedure : {5000, 5001}) {
            const std::string name = std::string(live ? "live " : "sandbox ") + std::to_string(procedure);
            CHBCIJob* job = Run(c, procedure, live, {name});
            // No script is set here, so the service gives its standard answer, and 20 is the code
            // for "Success".
            EXPECT_EQ(HIRMSCodes(*job, 1), std::vector<int32_t>{20}) << name;
            const std::vector<nlohmann::json> logged = Logged();
            // The log covers all runs of the loop. Exactly one new entry per run also shows that
            // no request was sent twice or to both ports.
            ASSERT_EQ(logged.size(), seen + 1) << name;
            const nlohmann::json& request = logged.back();
            // Live and sandbox jobs both end up at the loopback service, which tells the two kinds
            // of credentials apart by the port they came in on.
            EXPECT_EQ(request["port"], procedure == 5000 ? "signature" : "certificate") << name;
            EXPECT_EQ(request["method"], "POST") << name;
            EXPECT_EQ(request["path"], "/2.0/") << name;
            EXPECT_EQ(request["type"], "application/x-www-form-urlencoded") << name;
            if (procedure == 5001)
                EXPECT_EQ(request["subject"], "paypal-api-client") << name;
            EXPECT_NE(request["body"].get<std::string>().find("<Marker>" + name + "</Marker>"), std::string::npos);
            seen = logged.size();
        }
}

TEST_F(PayPalService, TwoRequestsAreTwoPostsEachAnsweredOnItsOwn)
{
    const Credentials c;
    fHost.filePath = fFolder.File("two.paypal");
    ASSERT_EQ(Create(c), 0);
    // One entry per request, in order: the first succeeds and the second fails, so mixed-up
    // answers would be noticed.
    Script(R"([{"ack": "Success"}, {"ack": "Failure", "errors": [["10002", "Security error"]]}])");
    CHBCIJob* job = Run(c, 5000, false, {"first", "second"});
    const std::vector<nlohmann::json> logged = Logged();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0]["body"].get<std::string>().find("<Marker>first</Marker>"), std::string::npos);
    EXPECT_EQ(logged[0]["body"].get<std::string>().find("second"), std::string::npos);
    EXPECT_NE(logged[1]["body"].get<std::string>().find("<Marker>second</Marker>"), std::string::npos);
    // Each request has an answer message of its own, and HIRMSCodes takes its number from 1. The
    // failure gives the status 9010 and one 9900 for the error, and leaves the first message at
    // 20.
    ASSERT_EQ(job->GetNachrichtenCount(), 2);
    EXPECT_EQ(HIRMSCodes(*job, 1), std::vector<int32_t>{20});
    EXPECT_EQ(HIRMSCodes(*job, 2), (std::vector<int32_t>{9010, 9900}));
}

// Certificate credentials authenticate by the client certificate: without
// one nothing is sent (not even a connection made), one of another issuer
// is refused by the service before any request.
TEST_F(PayPalService, CertificateCredentialsPresentTheAPICertificateOrSendNothing)
{
    const Credentials c;
    fHost.filePath = fFolder.File("certificate.paypal");
    ASSERT_EQ(Create(c, 5001), 0);

    // This case has to come first, as the following steps leave something in the password store
    // for this user.
    CHBCIJob* without = Run(c, 5001, false, {"without"});
    EXPECT_EQ(without->GetErrorCode(), -32508);
    EXPECT_TRUE(Logged().empty());
    EXPECT_TRUE(HIRMSCodes(*without, 1).empty());

    const std::string stranger = ClientPEM("other");
    ASSERT_FALSE(stranger.empty());
    // The certificate is well formed but from the issuer "other". The exact error is left open;
    // what counts is that the job fails and that no request reached the log.
    KeepCertificate(c, stranger);
    CHBCIJob* foreign = Run(c, 5001, false, {"foreign"});
    EXPECT_NE(foreign->GetErrorCode(), 0);
    EXPECT_TRUE(Logged().empty());

    // What is no certificate with its key fails the connect itself.
    security::PasswordItem item;
    item.service = kPayPalCertificateService;
    item.account = c.user;
    const std::string garbage = "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n";
    ASSERT_EQ(security::ChangePassword(item, std::span<const uint8_t>(
                                                 reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size())),
              0);
    CHBCIJob* unusable = Run(c, 5001, false, {"unusable"});
    EXPECT_EQ(unusable->GetErrorCode(), -32683);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(PayPalService, AnHTTPErrorIsEvaluatedWithAnXMLReplyAndFailsTheTransportOtherwise)
{
    const Credentials c;
    fHost.filePath = fFolder.File("errors.paypal");
    ASSERT_EQ(Create(c), 0);
    // The HTTP status alone decides nothing. A 500 with an XML reply is read like any other answer
    // and gives its return messages, while a 200 without XML fails. The type "TEXT/XML" shows that
    // upper and lower case make no difference.
    const struct {
        const char* name;
        const char* script;
        std::vector<int32_t> hirms; // empty: no answer was read
    } rows[] = {
        {"500 with an XML reply", R"([{"status": 500, "ack": "Failure", "errors": [["10001", "Internal Error"]]}])",
         {9010, 9900}},
        {"500 with XML in upper case", R"([{"status": 500, "type": "TEXT/XML", "fault": ["Server", "down"]}])",
         {9010, 9900}},
        {"500 with an HTML page", R"([{"status": 500, "type": "text/html", "raw": "<html>down</html>"}])", {}},
        {"200 without XML", R"([{"raw": "nothing of use"}])", {}},
        {"a dropped connection", R"([{"drop": true}])", {}},
        {"200 without an Ack", R"([{"ack": null}])", {9000}},
    };
    for (const auto& row : rows) {
        Script(row.script);
        // The row's name doubles as the marker, so the request in the service's log can be matched
        // to its row.
        CHBCIJob* job = Run(c, 5000, false, {row.name});
        EXPECT_EQ(HIRMSCodes(*job, 1), row.hirms) << row.name;
        // Where no answer could be read, the missing return messages must not pass for success, so
        // the job itself has to carry an error.
        if (row.hirms.empty())
            EXPECT_NE(job->GetErrorCode(), 0) << row.name;
    }
}

// The protocol decrypted with outside tools: the request is there with x in
// place of the credentials, which appear nowhere in the protocol folder or
// the data folder (nor in the test's output, which the fixture searches).
TEST_F(PayPalService, TheProtocolHoldsTheCredentialsOnlyMasked)
{
    SKIP_WITHOUT_OPENSSL();
    const Credentials c;
    fHost.filePath = fFolder.File("protocol.paypal");
    ASSERT_EQ(Create(c), 0);
    Run(c, 5000, false, {"logged"});
    ASSERT_EQ(Logged().size(), 1u);
    // The service must have received the real signature. Otherwise the searches below would also
    // succeed for a request that never held it, and masking on the wire would go unnoticed.
    ASSERT_NE(Logged()[0]["body"].get<std::string>().find(c.signature), std::string::npos);

    std::string protocolFile;
    // One run leaves one protocol file here; with several, the last one visited would be taken.
    for (const auto& entry : fs::recursive_directory_iterator(fFolder.File("protokolle")))
        if (entry.is_regular_file())
            protocolFile = entry.path().string();
    ASSERT_FALSE(protocolFile.empty());
    const std::string file = loopback::ReadWholeFile(protocolFile);
    // A record is "\r<BEGIN head...>\r", its content and "\r<END>\r". The head is matched by its
    // beginning, so whatever follows it before the '>' is skipped, and the first match counts. An
    // unknown head gives an empty string, which the assertions after each call catch.
    auto record = [&](const std::string& head) {
        const std::string open = "\r<BEGIN " + head;
        const size_t at = file.find(open);
        if (at == std::string::npos)
            return std::string();
        const size_t begin = file.find(">\r", at) + 2;
        return file.substr(begin, file.find("\r<END>\r", begin) - begin);
    };
    // The decryption takes two steps: this record holds the key of the protocol, encrypted for the
    // private key in the configuration folder, and the key recovered from it opens the section.
    const std::string icke = record("ICKE:1");
    ASSERT_EQ(icke.size(), 256u);
    cryptotest::WriteFile(fFolder.File("icke.bin"), testfiles::Bytes(icke.begin(), icke.end()));
    const std::string privateKey = HBCICryptGetConfigurationFolder() + "/" + kProtocolPrivateKeyFileName;
    ASSERT_EQ(cryptotest::RunTool("openssl pkeyutl -decrypt -keyform DER -inkey " + privateKey + " -in " +
                                  fFolder.File("icke.bin") + " -out " + fFolder.File("key.bin")),
              0);
    const std::string key = loopback::ReadWholeFile(fFolder.File("key.bin"));
    const std::string section = record("OHBC");
    ASSERT_FALSE(section.empty());
    cryptotest::WriteFile(fFolder.File("section.bin"), testfiles::Bytes(section.begin(), section.end()));
    // The tool takes key and IV in hexadecimal, so 32 digits are the 16 bytes of an AES block.
    // With -nopad the filling at the end stays in the output, which does not disturb the text
    // searches.
    ASSERT_EQ(cryptotest::RunTool("openssl enc -d -aes-256-cbc -nopad -K " +
                                  cryptotest::ToHex(reinterpret_cast<const unsigned char*>(key.data()), key.size()) +
                                  " -iv " + std::string(32, '0') + " -in " + fFolder.File("section.bin") + " -out " +
                                  fFolder.File("plain.bin")),
              0);
    const std::string plain = loopback::ReadWholeFile(fFolder.File("plain.bin"));
    EXPECT_NE(plain.find("<Marker>logged</Marker>"), std::string::npos) << plain;
    // The mask keeps the length: a value of five characters appears as "xxxxx". Looking for the
    // tags around it shows that nothing of the value is left before or behind the mask.
    EXPECT_NE(plain.find("<Username>" + std::string(c.user.size(), 'x') + "</Username>"), std::string::npos) << plain;
    EXPECT_NE(plain.find("<Password>" + std::string(c.password.size(), 'x') + "</Password>"), std::string::npos);
    EXPECT_NE(plain.find("<Signature>" + std::string(c.signature.size(), 'x') + "</Signature>"), std::string::npos);
    fs::remove(fFolder.File("plain.bin"));

    // No file the kernel keeps holds any of them in the clear.
    for (const char* folder : {"protokolle", "data", "shared"})
        for (const auto& entry : fs::recursive_directory_iterator(fFolder.File(folder)))
            if (entry.is_regular_file()) {
                // The raw bytes of every file are searched, whatever its format. The user name is
                // not among the values looked for, only the signature, the password and the
                // medium's password.
                const std::string bytes = loopback::ReadWholeFile(entry.path().string());
                for (const std::string& secret : {c.signature, c.password, c.mediumPassword})
                    EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
            }
}

} // namespace

} // namespace UPayPal_test

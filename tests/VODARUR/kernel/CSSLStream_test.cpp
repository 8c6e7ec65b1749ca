/*
 * Connects CSSLStream to openssl child servers on loopback and checks how certificate faults
 * become questions to a recording host, and what its answers leave behind. Each test picks a named
 * chain with Serve and runs ConnectCode, which reduces the attempt to one number. The host is
 * never passed to the stream, so it is created before the connection whose questions it should
 * record. Within a test the certificate list outlives single connections: a second connection to
 * the same chain shows whether the first answer was remembered.
 */
#include "CSSLStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "CHBCICallback.h"
#include "CHBCIElement.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "HBCICryptSettings.h"
#include "NetTestSupport.h"

namespace CSSLStream_test {

namespace {

using nettest::Chains;
using nettest::ChildServer;
using nettest::OpenSSLServerArgs;
using nettest::RecordingHost;
using testfiles::TempFolder;

int32_t ConnectCode(int port, const char* host = "127.0.0.1")
{
    std::unique_ptr<CSSLStream> stream(CSSLStream::Create(nullptr));
    try {
        stream->Connect(CStr255_AC(std::string(host) + ":" + std::to_string(port)), 443);
    } catch (const CException_AC& failure) {
        stream->Close();
        return failure.GetError();
    }
    stream->Close();
    return 0;
}

class CSSLStreamTest : public nettest::WiredNetTest {
protected:
    void SetUp() override
    {
        // A fatal failure here returns before the base set-up runs, and GoogleTest then leaves out
        // the test body.
        ASSERT_TRUE(Chains::Get().Ready()) << "openssl could not make the test chains";
        WiredNetTest::SetUp();
    }
    // s_server answers one connection at a time; every test gets its own.
    std::unique_ptr<ChildServer> Serve(const std::string& name, const std::vector<std::string>& extra = {})
    {
        auto server = std::make_unique<ChildServer>(OpenSSLServerArgs(name, extra), "ACCEPT");
        // ASSERT macros need a function returning void, so this check only records the failure and
        // the caller still gets the server.
        EXPECT_GT(server->Port(), 0);
        return server;
    }

};

// One row of the refusal table: the chain goes to Serve, the host into the address and is later
// looked for in the question's title. The code is expected twice, in the question and in the
// exception.
struct RefusalCase {
    const char* name;
    const char* chain;
    const char* host;
    int32_t code;
};

class CSSLStreamRefusalTest : public CSSLStreamTest, public ::testing::WithParamInterface<RefusalCase> {};

// The host keeps its default answer, which has to act as a refusal. For "Expired" the question
// carries -32694 and ConnectCode returns the same -32694.
TEST_P(CSSLStreamRefusalTest, TheQuestionCarriesTheCodeAndARefusalEndsTheConnection)
{
    const RefusalCase& c = GetParam();
    RecordingHost host;
    const auto server = Serve(c.chain);
    EXPECT_EQ(ConnectCode(server->Port(), c.host), c.code);
    // Fatal, because the checks below index the first question.
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].code, c.code);
    EXPECT_EQ(host.questions[0].trustResult, HBCITrustResult::kRecoverableFailure);
    EXPECT_NE(host.questions[0].title.find(c.host), std::string::npos);
}

const RefusalCase kRefusals[] = {
    {"Expired", "expired", "127.0.0.1", -32694},
    {"NotYetValid", "notyet", "127.0.0.1", -32692},
    {"WrongHost", "wronghost", "127.0.0.1", -32684},
    {"SelfSigned", "selfsigned", "127.0.0.1", -32702},
    {"UnknownIssuer", "unknown", "127.0.0.1", -32710},
};

// The row's name becomes the end of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Chains, CSSLStreamRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CSSLStreamTest, ATrustedButUnlistedServerIsAskedForOnceAndRememberedAcrossARestart)
{
    RecordingHost host;
    host.acceptCertificates = true;
    {
        // The block ends the server before the next connection gets a fresh one; only the list and
        // the saved text carry over.
        const auto server = Serve("good");
        EXPECT_EQ(ConnectCode(server->Port(), "localhost"), 0);
    }
    ASSERT_EQ(host.questions.size(), 1u);
    // The chain itself passes, hence kProceed; the code -32710 here stands for a server that is
    // not listed yet.
    EXPECT_EQ(host.questions[0].code, -32710);
    EXPECT_EQ(host.questions[0].trustResult, HBCITrustResult::kProceed);
    EXPECT_EQ(host.saved.size(), 1u);
    {
        const auto server = Serve("good");
        EXPECT_EQ(ConnectCode(server->Port(), "localhost"), 0);
    }
    EXPECT_EQ(host.questions.size(), 1u);
    // A restart forgets the list; the saved text brings the entry back.
    CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
    {
        const auto server = Serve("good");
        EXPECT_EQ(ConnectCode(server->Port(), "localhost"), 0);
    }
    EXPECT_EQ(host.questions.size(), 1u);
}

// A server no trusted root vouches for, trusted by the user: the first
// connection asks about the chain and then about listing it; once listed,
// a new connection asks nothing (the set-up of a bank access makes many).
TEST_F(CSSLStreamTest, AChainOfAnUnknownIssuerTrustedOnceIsNotAskedAboutAgain)
{
    RecordingHost host;
    host.acceptCertificates = true;
    {
        const auto server = Serve("unknown");
        EXPECT_EQ(ConnectCode(server->Port()), 0);
    }
    ASSERT_EQ(host.questions.size(), 2u);
    EXPECT_EQ(host.questions[0].trustResult, HBCITrustResult::kRecoverableFailure);
    EXPECT_EQ(host.questions[0].code, TrustErr::kNotTrusted);
    EXPECT_EQ(host.questions[1].trustResult, HBCITrustResult::kProceed);
    // Two questions, but a single saved entry: only the listing is stored.
    EXPECT_EQ(host.saved.size(), 1u);
    {
        const auto server = Serve("unknown");
        EXPECT_EQ(ConnectCode(server->Port()), 0);
    }
    EXPECT_EQ(host.questions.size(), 2u);
}

// Listing a chain does not silence a fault other than trust: an expired
// server certificate the user let pass once is asked about again.
TEST_F(CSSLStreamTest, AListedChainWithAnExpiredCertificateIsAskedAboutAgain)
{
    RecordingHost host;
    host.acceptCertificates = true;
    {
        const auto server = Serve("expired");
        EXPECT_EQ(ConnectCode(server->Port()), 0);
    }
    // The first connection may ask more than once, so its count is kept instead of assumed. With
    // two questions at indexes 0 and 1, index 2 is the first one of the second connection.
    const size_t first = host.questions.size();
    ASSERT_GE(first, 1u);
    {
        const auto server = Serve("expired");
        EXPECT_EQ(ConnectCode(server->Port()), 0);
    }
    ASSERT_GT(host.questions.size(), first);
    EXPECT_EQ(host.questions[first].code, TrustErr::kExpired);
}

// The count of 0 at the end also relies on the list being empty when the test starts.
TEST_F(CSSLStreamTest, RefusingAnUnlistedServerKeepsItUnknown)
{
    RecordingHost host;
    const auto server = Serve("good");
    EXPECT_EQ(ConnectCode(server->Port()), -32710);
    EXPECT_TRUE(host.saved.empty());
    EXPECT_EQ(CHBCIInternCertificateWhiteElementList::GetInstance().GetCount(), 0);
}

TEST_F(CSSLStreamTest, AListedChainWithASha1IntermediateIsQuestionedAgain)
{
    RecordingHost host;
    host.acceptCertificates = true;
    {
        const auto server = Serve("viasha1");
        EXPECT_EQ(ConnectCode(server->Port()), 0);
    }
    const std::size_t firstQuestions = host.questions.size();
    ASSERT_GE(firstQuestions, 1u);
    {
        const auto server = Serve("viasha1");
        EXPECT_EQ(ConnectCode(server->Port()), 0);
    }
    // Listed, but a weakly signed issued certificate: asked once more.
    EXPECT_GT(host.questions.size(), firstQuestions);
    // Looks at the last question, since the number asked per connection is left open.
    EXPECT_EQ(host.questions.back().code, -32710);
}

// Counterpart to the intermediate case: a root is trusted because it is installed, not because of
// its own signature, so SHA-1 there must not bring the question back.
TEST_F(CSSLStreamTest, AListedChainWhoseOnlySha1CertificateIsTheRootIsAccepted)
{
    RecordingHost host;
    host.acceptCertificates = true;
    {
        const auto server = Serve("undersha1root");
        EXPECT_EQ(ConnectCode(server->Port()), 0);
    }
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].code, -32710);
    {
        const auto server = Serve("undersha1root");
        EXPECT_EQ(ConnectCode(server->Port()), 0);
    }
    EXPECT_EQ(host.questions.size(), 1u);
}

TEST_F(CSSLStreamTest, AServerOfferingOnlyTLS10IsRefused)
{
    RecordingHost host;
    host.acceptCertificates = true;
    // OpenSSL's usual security level rules out TLS 1.0, so level 0 is needed for the server to
    // offer it at all.
    const auto server = Serve("good", {"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"});
    EXPECT_EQ(ConnectCode(server->Port()), -32683);
    // The host would accept any certificate, yet is never asked: the protocol version fails the
    // connection without a question.
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(CSSLStreamTest, WithoutAHostProcedureEveryQuestionIsARefusal)
{
    const auto server = Serve("good");
    CHBCICallback::GetInstance().SetHostProcedure(nullptr);
    // The gateway answers 100 while no procedure is installed: no yes, so
    // the server stays untrusted.
    EXPECT_EQ(ConnectCode(server->Port()), -32710);
    EXPECT_EQ(CHBCIInternCertificateWhiteElementList::GetInstance().GetCount(), 0);
}

} // namespace

}  // namespace CSSLStream_test

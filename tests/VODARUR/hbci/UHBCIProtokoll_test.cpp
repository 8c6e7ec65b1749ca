// The status protocol: the HKPRO/HIPRO/HIPROS segments on the wire, and the
// two kernel entries run through a stand-in for the kernel's run machinery
// that answers the job's order message with a recorded bank answer.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIProtokoll.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;

namespace UHBCIProtokoll_test {

namespace {

using answer_test::WrapMessage;

// Serialises a segment into memory and copies as many bytes as the stream says it holds, so the
// tests compare the exact wire text with separators, escapes and the closing quote mark.
std::string WireOf(const CHBCISegment& segment)
{
    TempHBCISecByteBlockStream out(0, 64);
    int32_t last = 0;
    segment.Write(out, last);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetSize()));
}

// Parses one segment from the text. The parent argument is null, so the result belongs to no job,
// and the positions reported by ReadNextSegment are dropped.
CRefCountingPtr_AC<CHBCISegment> ReadOne(const std::string& wire)
{
    HBCIReadStream in(wire.data(), static_cast<int32_t>(wire.size()));
    int32_t start = 0;
    int32_t end = 0;
    return CRefCountingPtr_AC<CHBCISegment>(ReadNextSegment(in, start, end, nullptr));
}

// Runs the kernel's steps on jobs of its own; "executing" puts the queued
// job's orders into an order message and reads `answerBody` (wrapped into a
// whole message) as the bank's answer to it.
class FakeRunner : public CHBCIKernelJobRunner {
public:
    // The arguments are joined into one string that a test can compare at once, for example
    // 300/12030000/kunde/1. The second argument is not recorded.
    bool FindSicherheitsMedium(int32_t hbciVersion, int32_t, const CKreditinstitutsCode& bankCode,
                               const CStr255_AC& userID, uint16_t procedure) override
    {
        mediumAsked = std::to_string(hbciVersion) + "/" + std::string(bankCode.View()) + "/" +
                      std::string(userID.View()) + "/" + std::to_string(procedure);
        return hasMedium;
    }
    int32_t ResetKernel() override { return resetResult; }
    // The runner keeps ownership and hands out a bare pointer, so the job that a run returns to a
    // test lives only as long as the runner.
    CHBCIAuftragsJob* NewAuftragsJob(int32_t hbciVersion, const char* bankAddress) override
    {
        if (!makesJob)
            return nullptr;
        address = bankAddress;
        jobs.push_back(std::make_unique<answer_test::TestJob>(false));
        EXPECT_EQ(hbciVersion, 300);
        return jobs.back().get();
    }
    // An empty customer ID leaves the slash at the end, as in "kunde/".
    int32_t AddUser(CHBCIJob&, int32_t, const char*, const char* userID, const char* customerID,
                    uint16_t) override
    {
        user = std::string(userID) + "/" + customerID;
        return 0;
    }
    int32_t QueueJob(CHBCIJob& job) override
    {
        queued = &job;
        return 0;
    }
    // The two failure switches are looked at before queued is touched, the exception ahead of the
    // result code. Past them a whole exchange takes place in memory: the order message is built
    // and the recorded answer parsed.
    int32_t ExecuteQueued() override
    {
        if (throwForeign)
            throw std::runtime_error("dialog thread gone");
        if (executeResult != 0)
            return executeResult;
        auto message = std::make_unique<answer_test::TestOrderMessage>(300, queued);
        message->GetKopf()->SetDialogID(CStr255_AC("0"));
        // Order positions count from 1, hence the inclusive bound. The orders are added before
        // NumberSegments runs, which gives the HKPRO of these tests the number 2 that the recorded
        // answers refer to.
        for (int32_t i = 1; i <= queued->GetAuftragsSegmentCount(); ++i)
            message->AddSegment(queued->GetAuftragsSegmentAt(i), true);
        message->NumberSegments(0);
        message->SetState(HBCINachrichtState::kWritten);
        const std::string wire = WrapMessage(answerBody, 7);
        CHBCIAntwortNachricht* answer = message->CreateAntwortNachricht();
        TempHBCISecByteBlockStream stream(wire.data(), static_cast<int32_t>(wire.size()), 64);
        answer->Read(stream);
        // Moving the message into the runner lets it outlive this call, because the tests ask the
        // job for its entries after the run has returned.
        messages.push_back(std::move(message));
        return 0;
    }

    // The defaults describe a run in which each step succeeds; a failure case changes one of them.
    bool hasMedium = true;
    bool makesJob = true;
    bool throwForeign = false;
    int32_t resetResult = 0;
    int32_t executeResult = 0;
    std::string answerBody;
    std::string mediumAsked;
    std::string address;
    std::string user;
    // Borrowed from jobs. It stays null until QueueJob is reached, which lets a test show that a
    // run was turned away earlier.
    CHBCIJob* queued = nullptr;
    // Messages first: they go before the jobs that hold their orders.
    std::vector<std::unique_ptr<answer_test::TestJob>> jobs;
    std::vector<std::unique_ptr<CHBCIAuftragsNachricht>> messages;

    // The destructor body runs before the members are destroyed, so the messages go first whatever
    // the order of the two vectors.
    ~FakeRunner() override { messages.clear(); }
};

class ProtokollTest : public answer_test::AnswerTestBase {
protected:
    void SetUp() override
    {
        AnswerTestBase::SetUp();
        SetKernelJobRunner(&runner);
    }

    // The dates are packed with the year in the upper 16 bits and a byte each for month and day:
    // 0x07E8 is 2024, so 0x07E80101 is 1 January and 0x07E8011F is 31 January 2024.
    int32_t Run(CHBCIJob** job)
    {
        return HBCIRunProtokollAnforderung(300, 280, "12030000", "kunde", "", 1, "hbci.example.de", 0x07E80101,
                                           0x07E8011F, job);
    }

    FakeRunner runner;
};

// The last number in the heads of HIRMS and both HIPRO segments is 2, the order's own number in
// the message FakeRunner builds. The second entry leaves the field for the referenced segment
// empty, so entries with and without it are covered.
const std::string kAcceptedTwoEntries =
    "HIRMG:2:2+0010::Nachricht entgegengenommen'"
    "HIRMS:3:2:2+0020::Auftrag ausgefuehrt'"
    "HIPRO:4:4:2+DLG1:2+3+20240115+101530+0020::Auftrag ausgefuehrt'"
    "HIPRO:5:4:2+DLG2:3++20240116+080000+9800::Dialog abgebrochen'";

TEST_F(ProtokollTest, OrderCarriesTheDateRangeFromVersion3On)
{
    struct Case {
        int32_t version;
        const char* wire;
    };
    // The dates are set for all three versions, yet version 2 writes neither. Version 4 adds the
    // entry limit and the restart point, whose colon is escaped: AB:1 becomes AB?:1.
    const Case cases[] = {
        {2, "HKPRO:3:2'"},
        {3, "HKPRO:3:3+20240101+20240131'"},
        {4, "HKPRO:3:4+20240101+20240131+50+AB?:1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CRefCountingPtr_AC<CHBCIProtokollAnforderung> order(new CHBCIProtokollAnforderung(nullptr, c.version));
        order->SetSegmentNumber(3);
        order->fVonDatum.SetDate(DMYLong(int16_t(2024), uint8_t(1), uint8_t(1)));
        order->fBisDatum.SetDate(DMYLong(int16_t(2024), uint8_t(1), uint8_t(31)));
        if (c.version == 4) {
            order->fMaxEintraege.SetValue(50);
            order->SetAufsetzPunkt(CStr255_AC("AB:1"));
        }
        EXPECT_EQ(WireOf(*order), c.wire);
        // A field that cloning forgets would show up here as a different wire text.
        CRefCountingPtr_AC<CHBCISegment> copy(order->Clone());
        EXPECT_EQ(WireOf(*copy), c.wire);
    }
}

TEST_F(ProtokollTest, EntryAndParametersAreReadFromTheWire)
{
    // The last group is a return message: code 3010, reference 2, the text, then parameter x. The
    // entry text puts the date and time fields in front of that text, so 20240115 and 101530
    // become 15.01.2024 10:15:30.
    CRefCountingPtr_AC<CHBCISegment> read = ReadOne("HIPRO:4:3:2+DLG1:2+3+20240115+101530+3010:2:Keine Daten:x'");
    auto* entry = dynamic_cast<CHBCIProtokollSegment*>(read.Get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fBezugsnachricht.GetDialogID().GetValue().View(), "DLG1");
    EXPECT_EQ(entry->fBezugsnachricht.GetNachrichtenNummer().GetValue(), 2);
    EXPECT_EQ(entry->fBezugsSegment.GetValue(), 3);
    EXPECT_EQ(entry->fRueckmeldung.GetCode(), 3010);
    EXPECT_EQ(entry->fRueckmeldung.GetParameter(1).View(), "x");
    EXPECT_EQ(entry->GetEintragText().View(), "15.01.2024 10:15:30 Keine Daten");
    EXPECT_TRUE(entry->IsValid(false));

    struct Case {
        const char* wire;
        bool withSicherheitsklasse;
    };
    // Version 4 carries one field more than version 3, the trailing 0. Writing the segment back
    // checks that this field appears in the one version and not in the other.
    for (const Case& c : {Case{"HIPROS:10:3:4+1+1'", false}, Case{"HIPROS:10:4:4+1+1+0'", true}}) {
        SCOPED_TRACE(c.wire);
        CRefCountingPtr_AC<CHBCISegment> parameters = ReadOne(c.wire);
        auto* hipros = dynamic_cast<CHBCIBPDProtokollAnforderung*>(parameters.Get());
        ASSERT_NE(hipros, nullptr);
        EXPECT_EQ(hipros->HasSicherheitsklasse(), c.withSicherheitsklasse);
        EXPECT_EQ(hipros->GetMinSignaturen(), 1);
        EXPECT_EQ(WireOf(*hipros), c.wire);
    }
}

TEST_F(ProtokollTest, RegisteredPerHBCIVersionAndMappedToItsParameters)
{
    for (const char* code : {"HKPRO", "HIPRO", "HIPROS"}) {
        // HBCI versions 210 and 220 share segment version 3, so the mapping cannot be reversed.
        for (auto [hbci, version] : {std::pair{201, 2}, std::pair{210, 3}, std::pair{220, 3}, std::pair{300, 4}}) {
            SCOPED_TRACE(std::string(code) + " " + std::to_string(hbci));
            CRefCountingPtr_AC<CHBCISegment> segment(CreateSegmentForHBCIVersion(code, hbci, nullptr));
            ASSERT_NE(segment.Get(), nullptr);
            EXPECT_EQ(segment->GetSegmentVersion(), version);
        }
    }
    const char* parameterCode = CHBCIBPDListElementList::GetInstance().GetParameterCode(CStr255_AC("HKPRO"));
    ASSERT_NE(parameterCode, nullptr);
    EXPECT_STREQ(parameterCode, "HIPROS");
}

TEST_F(ProtokollTest, RunHandsOutTheJobAndItsEntriesUntilMinus32511)
{
    runner.answerBody = kAcceptedTwoEntries;
    CHBCIJob* job = reinterpret_cast<CHBCIJob*>(&runner); // must be cleared
    ASSERT_EQ(Run(&job), 0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job, runner.queued);
    EXPECT_EQ(runner.mediumAsked, "300/12030000/kunde/1");
    EXPECT_EQ(runner.address, "hbci.example.de");
    EXPECT_EQ(runner.user, "kunde/");

    struct Entry {
        int32_t index;
        int32_t result;
        int16_t code;
        const char* text;
    };
    // Entries count from 1. Index 3 lies past the two recorded ones, and 0 and -1 are refused in
    // the same way, with the code set to 0 and the text emptied.
    const Entry entries[] = {
        {1, 0, 20, "15.01.2024 10:15:30 Auftrag ausgefuehrt"},
        {2, 0, 9800, "16.01.2024 08:00:00 Dialog abgebrochen"},
        {3, kHBCIErrNoProtokollEintrag, 0, ""},
        {0, kHBCIErrNoProtokollEintrag, 0, ""},
        {-1, kHBCIErrNoProtokollEintrag, 0, ""},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.index);
        // Starting from -1 and "stale" exposes an output that the call leaves untouched.
        int16_t code = -1;
        CStr255_AC text("stale");
        EXPECT_EQ(HBCIGetProtokollEintrag(job, e.index, &code, text), e.result);
        EXPECT_EQ(code, e.code);
        EXPECT_EQ(text.View(), e.text);
    }

    // The sent order: version 4 with the date range, marked for the entries.
    ASSERT_EQ(job->GetAuftragsSegmentCount(), 1);
    const CHBCIAuftragsSegment* order = job->GetAuftragsSegmentAt(1);
    // Entry limit and restart point were not set, so their separators are dropped and the text
    // ends after the second date.
    EXPECT_EQ(WireOf(*order), "HKPRO:2:4+20240101+20240131'");
    EXPECT_EQ(order->GetRefCon(), reinterpret_cast<void*>(kHBCIProtokollRefCon));
    EXPECT_FALSE(order->IsExternRefCon());
}

TEST_F(ProtokollTest, FailuresOfTheRunAreAnsweredAsCodes)
{
    struct Case {
        const char* name;
        void (*arrange)(FakeRunner&);
        int32_t result;
    };
    // In the first row the execution succeeds and the refusal stands in the bank's answer, which
    // gives kAssertion. The result codes -32001 and 800 pass through unchanged, a refused medium
    // or job gives kMemFull, and a foreign exception becomes kForeign.
    const Case cases[] = {
        {"bank refuses the order",
         [](FakeRunner& r) { r.answerBody = "HIRMG:2:2+9050::Teilweise fehlerhaft'HIRMS:3:2:2+9210::Nicht erlaubt'"; },
         ACErr::kAssertion},
        {"no medium", [](FakeRunner& r) { r.hasMedium = false; }, ACErr::kMemFull},
        {"reset fails", [](FakeRunner& r) { r.resetResult = -32001; }, -32001},
        {"no job", [](FakeRunner& r) { r.makesJob = false; }, ACErr::kMemFull},
        {"execution fails", [](FakeRunner& r) { r.executeResult = 800; }, 800},
        {"foreign failure", [](FakeRunner& r) { r.throwForeign = true; }, ACErr::kForeign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRunner fake;
        // The good answer is set first so that arrange can replace it; the other rows then fail
        // through their switch and not through the bank's reply.
        fake.answerBody = kAcceptedTwoEntries;
        c.arrange(fake);
        SetKernelJobRunner(&fake);
        CHBCIJob* job = reinterpret_cast<CHBCIJob*>(&fake);
        EXPECT_EQ(Run(&job), c.result);
        EXPECT_EQ(job, nullptr);
        // fake is destroyed at the end of this pass, so the fixture's runner is put back while
        // both still exist.
        SetKernelJobRunner(&runner);
    }

    // The job's own error code is answered when it has one.
    CHBCIJob* job = nullptr;
    // The error code is set by the dialog; here the stand-in sets it.
    class ErrorRunner : public FakeRunner {
    public:
        // The base call runs first, so the error code is set after the answer has been read. That
        // answer carries 9800 as well, yet 824 is what the run returns.
        int32_t ExecuteQueued() override
        {
            const int32_t result = FakeRunner::ExecuteQueued();
            queued->SetErrorCode(824);
            return result;
        }
    } errorRunner;
    errorRunner.answerBody = "HIRMG:2:2+9800::Dialog abgebrochen'";
    SetKernelJobRunner(&errorRunner);
    EXPECT_EQ(Run(&job), 824);
    EXPECT_EQ(job, nullptr);
}

TEST_F(ProtokollTest, EntriesCheckTheirArguments)
{
    // A null place for the job, a null bank code and an absent runner share one result, kMemFull.
    EXPECT_EQ(HBCIRunProtokollAnforderung(300, 280, "12030000", "kunde", "", 1, "bank.example", 0, 0, nullptr),
              ACErr::kMemFull);
    CHBCIJob* job = nullptr;
    EXPECT_EQ(HBCIRunProtokollAnforderung(300, 280, nullptr, "kunde", "", 1, "bank.example", 0, 0, &job),
              ACErr::kMemFull);
    SetKernelJobRunner(nullptr);
    EXPECT_EQ(Run(&job), ACErr::kMemFull);

    // Even for a null job both outputs are reset, so a caller that ignores the result does not
    // read old values.
    int16_t code = 5;
    CStr255_AC text("stale");
    EXPECT_EQ(HBCIGetProtokollEintrag(nullptr, 1, &code, text), ACErr::kMemFull);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text.View(), "");
}

TEST_F(ProtokollTest, EntriesAnswerMinus32516BeforeTheKernelIsStarted)
{
    StopHBCIKernelWiring();
    runner.answerBody = kAcceptedTwoEntries;
    CHBCIJob* job = reinterpret_cast<CHBCIJob*>(&runner);
    EXPECT_EQ(Run(&job), ACErr::kNotStarted);
    // The refusal comes before a job reaches the runner's queue.
    EXPECT_EQ(runner.queued, nullptr);
    int16_t code = 5;
    CStr255_AC text("stale");
    EXPECT_EQ(HBCIGetProtokollEintrag(job, 1, &code, text), ACErr::kNotStarted);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text.View(), "");
}

} // namespace

}  // namespace UHBCIProtokoll_test

// Two-step TAN in the job's send loop against a scripted bank: process 2
// seeded from a recorded exchange (../shared/data/fints, phpfints-dkb-09 with
// 0030 and the challenge, phpfints-dkb-10 for the TAN step), another order
// reference in the second HITAN, a missing second HITAN, an order answer
// without HIRMG; process 1 with 0030 and a matching order hash, with 3076,
// with neither, and with a wrong hash. The PIN/TAN medium is a fake that
// records which HKTAN is current when each message goes out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "CHBCIPINTANListenFreischaltung.h"
#include "CHBCITAN2SchrittSegment.h"
#include "HBCIFakePINTANMedium.h"
#include "HBCIScriptedDialog.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIJob.h"
#include "UHBCIText.h"

namespace UHBCIJobTAN_test {

namespace {

using scripted_bank::Answer;
using scripted_bank::Codes;
using scripted_bank::ElementOf;
using scripted_bank::LoopJob;
using scripted_bank::ScriptedDialog;
using scripted_bank::Segments;
using scripted_bank::SegmentNumberOf;
using scripted_bank::Step;
using Codes_t = std::vector<std::string>;

// Runs jobs through their send loop against a queue of scripted bank answers and checks what was
// sent and how the job judged it. A step computes its answer from the request it receives, because
// the HKTAN's segment number, and in process 1 the order hash, are known only then. Test and job
// share the TwoStepMedium: the test sets process, security function and references before the run
// and looks at the current HKTAN afterwards. The bank parameters sit in a singleton list, so they
// are stored ahead of the run and removed in TearDown.
const std::filesystem::path kDataDir = std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "fints";
const CKreditinstitutsCode kBank("12030000");
constexpr const char* kReference = "4567-11-30-17.17.09.654321"; // the order reference of the recording

// A two-step medium of one process; it remembers the current HKTAN as the
// job tells it, as the real PIN/TAN medium does before it asks for a TAN.
class TwoStepMedium : public answer_test::FakePINTANMedium {
public:
    bool IsTwoStepActive(int32_t) override { return true; }
    bool IsTANProzess1(int32_t) override { return prozess == 1; }
    bool IsTANProzess2(int32_t) override { return prozess == 2; }
    int32_t GetSicherheitsfunktion(int32_t) override { return funktion; }
    // The counted pointer keeps the HKTAN alive while the medium refers to it, until a later call
    // replaces it. The base class records the segment and the TAN flag that the tests read.
    bool SetTANSegment(CHBCITAN2SchrittSegment* hktan, bool tanNeeded) override
    {
        held = hktan;
        return FakePINTANMedium::SetTANSegment(hktan, tanNeeded);
    }
    int32_t prozess = 2;
    // Has to name an entry of the stored HITANS: 921 goes with process 2 and 912 with process 1.
    // With 999 the job finds no parameters.
    int32_t funktion = 921;
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> held;
};

// Binary mode keeps line ends and data bytes as recorded. A file that can't be opened gives an
// empty string and no error, hence the skip check at the start of the tests that replay
// recordings.
std::string Recorded(const char* name)
{
    std::ifstream in(kDataDir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The recorded answer body with every segment renumbered ("#") and every
// reference to the recorded HKTAN pointed at `hktanNumber`.
std::string Renumbered(const std::string& recorded, int hktanNumber)
{
    std::string body;
    for (const std::string& segment : Segments(recorded)) {
        if (segment.rfind("HIKAZ", 0) == 0)
            continue; // statement data belong to account information, not read here
        // The anchor and format_first_only confine the change to the segment head, so similar text
        // further on in the data stays as it is.
        body += std::regex_replace(segment, std::regex(R"(^([A-Z]+):\d+:)"), "$1:#:",
                                   std::regex_constants::format_first_only);
    }
    return std::regex_replace(body, std::regex(R"((HIRMS|HITAN):#:(\d+):\d+\+)"),
                              "$1:#:$2:" + std::to_string(hktanNumber) + "+");
}

Step AnsweringWith(std::function<std::string(const std::string&)> body, const std::string& dialogID = "DLG1")
{
    // The body is captured by value because the step is called later, from inside the job's loop,
    // when the caller's arguments are gone.
    return Step{[body, dialogID](const std::string& request) { return Answer(request, dialogID, body(request)); }};
}

Step Accepting(const std::string& dialogID = "DLG1")
{
    return Step{[dialogID](const std::string& request) { return scripted_bank::Accepted(request, dialogID); }};
}

// Returns the hash with its "@20@" length prefix, 4 + 20 = 24 characters, so that it can be put
// into a HITAN as it stands. The result is empty if the request has no HKTAN or the HKTAN no
// 20-byte binary element.
std::string OrderHashOf(const std::string& request)
{
    for (const std::string& segment : Segments(request)) {
        if (segment.rfind("HKTAN", 0) != 0)
            continue;
        const std::size_t at = segment.find("@20@");
        return at == std::string::npos ? std::string() : segment.substr(at, 4 + 20);
    }
    return std::string();
}

// Code and parameter must match in the same entry. Entries count from 1, and a job without a HIRMG
// of the expected type gives false through the null check in the loop condition.
bool HasGlobal(const CHBCIJob& job, int32_t code, const std::string& parameter)
{
    const auto* hirmg = dynamic_cast<const CHBCIRueckmeldungNachricht*>(job.GetJobHIRMG());
    for (int32_t i = 1; hirmg != nullptr && i <= hirmg->GetRueckmeldungCount(); ++i) {
        const CHBCIRueckmeldung* rm = hirmg->GetRueckmeldungAt(i);
        if (rm->GetCode() == code && std::string(rm->GetParameterText().View()) == parameter)
            return true;
    }
    return false;
}

// Owns medium, job and dialog for one test, so that the sent messages and the job's verdict can
// still be read after the run. Tests fill `steps` and the medium first and then call Run, or
// StartTANListJob for the list activation.
class TwoStepLoop : public answer_test::AnswerTestBase {
protected:
    void SetUp() override
    {
        AnswerTestBase::SetUp();
        SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
        pintan = new TwoStepMedium;
        pintan->needsTAN = true;
    }
    void TearDown() override
    {
        // The list is a singleton, so parameters left here would reach the next test. The key must
        // be the one used in StoreHITANS. This also runs after a skipped test, when nothing was
        // stored.
        CHBCIBPDListElementList::GetInstance().RemoveBank(280, kBank, 300);
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        loopJob.reset();
        pintan = nullptr;
        AnswerTestBase::TearDown();
    }

    // The bank's two-step parameters: process 2 without order hash for 921,
    // process 1 with SHA-1 order hash for 912.
    // (The order hash is the segment's: process 2 never sends one.)
    void StoreParameters()
    {
        // Both functions stand in one HITANS, so a test picks its process through the medium and
        // needs no other bank data.
        StoreHITANS(6, "HITANS:1:6:3+1+1+1+J:N:2:921:2:pushTAN:::pushTAN:6:1:TAN-Nummer:3:J:2:N:0:0:N:N:00:0:N:1:"
                       "912:1:chipTAN:::chipTAN:6:1:TAN-Nummer:3:J:2:N:0:0:N:N:00:0:N:1'");
    }

    // Reads the segment from wire text, as if the bank had sent it. `version` must equal the one
    // in the text's head, for example 6 for "HITANS:1:6:3".
    void StoreHITANS(int32_t version, const std::string& wire)
    {
        CRefCountingPtr_AC<CHBCIBPDTAN2SchrittSegment> hitans(new CHBCIBPDTAN2SchrittSegment(version, nullptr));
        TempHBCISecByteBlockStream in(wire.data(), static_cast<int32_t>(wire.size()), 256);
        hitans->Read(in);
        auto* entry = new CHBCIBPDListElement(280, kBank, 300, 300);
        // The entry is still used after Add, so this relies on the list holding this very object
        // and not a copy.
        CHBCIBPDListElementList::GetInstance().Add(entry);
        entry->AddGeschaeftsVorfall(hitans.Get());
    }

    // Runs `job` with one activation order against the scripted `bank`.
    void StartTANListJob(CHBCIJob& job, std::deque<Step> bank)
    {
        CRefCountingPtr_AC<CHBCIUser> user(new answer_test::TestUser(42, pintan.Get()));
        job.SetUser(user.Get());
        job.AddAuftragsSegment(MakeActivationOrder());
        // ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper,
        // not the test that called it.
        ASSERT_TRUE(job.Prepare());
        job.PrepareDialogInitNachricht();
        dialog = std::make_unique<ScriptedDialog>(&job);
        dialog->steps = std::move(bank);
        job.Run(*dialog);
    }
    // Only declared here, because the order class it creates is defined further down, with the
    // TAN-list tests.
    static CHBCIAuftragsSegment* MakeActivationOrder();

    // Sets the security function to suit the process, so a test that needs another function can't
    // use this helper. The parameters are stored before the job is prepared, and preparation comes
    // before the dialog opening is built.
    void Run(int32_t prozess)
    {
        pintan->prozess = prozess;
        pintan->funktion = prozess == 1 ? 912 : 921;
        StoreParameters();
        loopJob = std::make_unique<LoopJob>(300);
        CRefCountingPtr_AC<CHBCIUser> user(new answer_test::TestUser(42, pintan.Get()));
        loopJob->SetUser(user.Get());
        loopJob->AddAuftragsSegment(new answer_test::TestOrder("HKKAZ", nullptr));
        ASSERT_TRUE(loopJob->Prepare());
        loopJob->PrepareDialogInitNachricht();
        loopJob->SignAll();
        dialog = std::make_unique<ScriptedDialog>(loopJob.get());
        // A copy of the queue as it is now: `steps` must be complete before Run is called, and
        // later changes to it have no effect.
        dialog->steps = steps;
        loopJob->Run(*dialog);
    }

    // The index counts the job's own messages, not the sent ones: in process 1 the order goes out
    // third, after the opening and the HKTAN message, and is still found at 1. It is there even if
    // it was never sent.
    const CHBCINachricht& Order() const { return *loopJob->GetNachrichtAt(1); }
    int32_t OrderStatus() const
    {
        const CHBCINachricht& order = Order();
        return order.GetFirstAuftragsSegment()->GetExecutionStatus();
    }
    // Also false when the order has no answer at all, so a false result doesn't show that the bank
    // replied.
    bool OrderAnswerHas(int32_t code) const
    {
        const CHBCIAntwortNachricht* answer = Order().GetAntwortNachricht();
        return answer != nullptr && answer->HasRueckmeldung(code);
    }

    CRefCountingPtr_AC<TwoStepMedium> pintan;
    std::unique_ptr<LoopJob> loopJob;
    std::unique_ptr<ScriptedDialog> dialog;
    std::deque<Step> steps;
};

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper function the
// test itself would carry on. The index file stands for the whole set of recordings.
#define SKIP_WITHOUT_RECORDINGS()                                                                   \
    do {                                                                                            \
        if (!std::filesystem::exists(kDataDir / "index.tsv"))                                       \
            GTEST_SKIP() << "recorded bank data not found at " << kDataDir;                         \
    } while (false)

// ---------------------------------------------------------------------------
// Process 2

// The order answer of the recording (0030 and the challenge), then the TAN
// step's answer of the recording; `tanAnswer` may change the latter.
Step RecordedOrderAnswer(const std::string& orderRecording = "phpfints-dkb-09-response.txt")
{
    // The recording is read when the step is built, while the HKTAN number is taken from the
    // request when the step answers.
    const std::string recorded = Recorded(orderRecording.c_str());
    return AnsweringWith([recorded](const std::string& request) {
        return Renumbered(recorded, SegmentNumberOf(request, "HKTAN"));
    });
}

Step RecordedTANAnswer(std::function<std::string(std::string)> change = nullptr)
{
    const std::string recorded = Recorded("phpfints-dkb-10-response.txt");
    return AnsweringWith([recorded, change](const std::string& request) {
        std::string body = Renumbered(recorded, SegmentNumberOf(request, "HKTAN"));
        // The change is applied after the renumbering, so its patterns see "#" and the new HKTAN
        // number. Without a function the body goes out as it is.
        return change ? change(body) : body;
    });
}

TEST_F(TwoStepLoop, Prozess2SendsTheOrderWithHKTAN4AndTheTANInHKTAN2)
{
    SKIP_WITHOUT_RECORDINGS();
    // Must equal the reference in the recorded TAN answer; the job compares the two, as the next
    // tests show.
    pintan->auftragsreferenz = kReference;
    steps = {Accepting(), RecordedOrderAnswer(), RecordedTANAnswer(), Accepting()};
    Run(2);

    // The four messages are the opening, the order with its HKTAN, the TAN step and the dialog
    // end. The count is asserted first because the lines below index into `sent`.
    ASSERT_EQ(dialog->sent.size(), 4U);
    EXPECT_EQ(Codes(dialog->sent[1]), (Codes_t{"HNHBK", "HKKAZ", "HKTAN", "HNHBS"}));
    EXPECT_EQ(Segments(dialog->sent[1])[2], "HKTAN:3:6+4+HKKAZ'");
    EXPECT_EQ(Codes(dialog->sent[2]), (Codes_t{"HNHBK", "HKTAN", "HNHBS"}));
    // As the recorded customer product sent it.
    EXPECT_EQ(Segments(dialog->sent[2])[1], std::string("HKTAN:2:6+2++++") + kReference + "+N'");
    EXPECT_EQ(Codes(dialog->sent[3])[1], "HKEND");
    EXPECT_GE(dialog->disconnects, 2); // closed after 0030, and at the end
    EXPECT_EQ(loopJob->GetErrorCode(), 0);
    // The TAN step's verdict is the order's: executed, no 0030 left.
    EXPECT_EQ(OrderStatus(), 1);
    // Codes are compared as numbers, so "0020" on the wire is 20 here.
    EXPECT_TRUE(OrderAnswerHas(20));
    EXPECT_EQ(pintan->currentTANSegment, nullptr); // reset after the step
}

TEST_F(TwoStepLoop, Prozess2WithAnotherReferenceFailsNamingBoth)
{
    SKIP_WITHOUT_RECORDINGS();
    pintan->auftragsreferenz = kReference;
    steps = {Accepting(), RecordedOrderAnswer(), RecordedTANAnswer([](std::string body) {
                 // The reference serves as a regular expression here. Its dots match any
                 // character, themselves included, so the recorded text is still found and
                 // replaced.
                 return std::regex_replace(body, std::regex(kReference), "OTHER-REF");
             }),
             Accepting()};
    Run(2);

    // The last Accepting step remains unused.
    ASSERT_EQ(dialog->sent.size(), 3U); // no dialog end after the failure
    EXPECT_TRUE(HasGlobal(*loopJob, 9900,
                          std::string("TAN-Segment: Auftragsreferenz ") + kReference + " ungleich OTHER-REF"));
    // The bank's verdict on the TAN step was set aside: the order does not
    // pass as executed.
    EXPECT_NE(OrderStatus(), 1);
    EXPECT_TRUE(OrderAnswerHas(9000));
    EXPECT_EQ(pintan->currentTANSegment, nullptr);
}

TEST_F(TwoStepLoop, Prozess2WithoutSecondHITANReportsButMerges)
{
    SKIP_WITHOUT_RECORDINGS();
    pintan->auftragsreferenz = kReference;
    steps = {Accepting(), RecordedOrderAnswer(), RecordedTANAnswer([](std::string body) {
                 // Takes out the HITAN from its code to the first terminator and leaves the other
                 // segments, so the bank's return codes still arrive.
                 return std::regex_replace(body, std::regex(R"(HITAN:[^']*')"), "");
             }),
             Accepting()};
    Run(2);

    ASSERT_EQ(dialog->sent.size(), 4U); // the step goes on to the dialog end
    // A missing HITAN is compared as an empty reference, which is why the message ends in ''.
    EXPECT_TRUE(HasGlobal(*loopJob, 9900, std::string("TAN-Segment: Auftragsreferenz ") + kReference + " ungleich ''"));
    // Unlike a differing reference, a missing one is not a job error: the dialog is closed
    // normally, but the order still does not count as executed.
    EXPECT_EQ(loopJob->GetErrorCode(), 0);
    EXPECT_NE(OrderStatus(), 1);
    EXPECT_TRUE(OrderAnswerHas(9000));
}

TEST_F(TwoStepLoop, OrderAnswerWithoutHIRMGGets9050AfterTheMerge)
{
    SKIP_WITHOUT_RECORDINGS();
    pintan->auftragsreferenz = kReference;
    steps = {Accepting(),
             AnsweringWith([](const std::string& request) {
                 const std::string n = std::to_string(SegmentNumberOf(request, "HKTAN"));
                 // HIRMS with 0030 and the HITAN with the reference are there, so the loop goes on
                 // to the TAN step although the global return codes are missing.
                 return "HIRMS:#:2:" + n + "+0030::Auftrag empfangen'HITAN:#:6:" + n + "+4++" + kReference + "+TAN?'";
             }),
             AnsweringWith([](const std::string& request) {
                 const std::string n = std::to_string(SegmentNumberOf(request, "HKTAN"));
                 return "HIRMG:#:2+0010::Nachricht entgegengenommen.'HIRMS:#:2:" + n +
                        "+0020::Der Auftrag wurde ausgefuhrt.'HITAN:#:6:" + n + "+2++" + kReference + "'";
             }),
             Accepting()};
    Run(2);

    const CHBCIAntwortNachricht* answer = Order().GetAntwortNachricht();
    ASSERT_NE(answer, nullptr);
    ASSERT_NE(answer->GetRueckmeldungNachricht(), nullptr);
    // The TAN step's answer did bring a HIRMG with 0010. That 9050 is found on the order's answer
    // all the same shows that the later message does not hide the gap in the first.
    EXPECT_TRUE(answer->GetRueckmeldungNachricht()->HasRueckmeldungsCode(9050));
}

// ---------------------------------------------------------------------------
// Process 1

// The bank's answer to the TAN message of process 1: return code `code` for
// the HKTAN and a HITAN carrying the hash that was sent (or `hash`).
Step TANMessageAnswer(const std::string& code, bool withHITAN = true, const std::string& hash = "")
{
    return AnsweringWith([code, withHITAN, hash](const std::string& request) {
        const std::string n = std::to_string(SegmentNumberOf(request, "HKTAN"));
        std::string body = "HIRMG:#:2+0010::Nachricht entgegengenommen.'";
        if (!code.empty())
            body += "HIRMS:#:2:" + n + "+" + code + "::Auftrag empfangen'";
        if (withHITAN)
            body += "HITAN:#:6:" + n + "+1+" + (hash.empty() ? OrderHashOf(request) : hash) + "+REF1+Challenge'";
        return body;
    });
}

// A row pairs what the bank answers to the HKTAN (code, HITAN, hash) with what must follow:
// whether the order is sent, whether a TAN is due for it, and where a refusal is reported, on the
// order message or on the job.
struct Prozess1Case {
    const char* name;
    const char* code;  // the bank's code for the HKTAN
    bool withHITAN;
    bool wrongHash;
    bool orderSent;
    bool tanAsked;     // the HKTAN was current with a TAN needed when the order went out
    int32_t orderCode; // the kernel's own code on the order message; 0 none
    const char* jobParameter; // the job's 9900, or ""
};

class Prozess1 : public TwoStepLoop, public ::testing::WithParamInterface<Prozess1Case> {};

TEST_P(Prozess1, SendsTheOrderOnlyWithClearance)
{
    const Prozess1Case& c = GetParam();
    bool tanAskedAtOrder = false;
    Step orderStep = Accepting();
    // Copied out before the member is replaced; otherwise the new function would end up calling
    // itself.
    auto accept = orderStep.answer;
    // Whether a TAN is due has to be sampled while the message goes out, since the medium no
    // longer has a current HKTAN after the run. The step serves whichever message comes third, so
    // if that is not the order, the flag must still come out false.
    orderStep.answer = [this, accept, &tanAskedAtOrder](const std::string& request) {
        tanAskedAtOrder = pintan->currentTANSegment != nullptr && pintan->tanSegmentNeedsTAN;
        return accept(request);
    };
    // Same prefix and length as a real hash, so only the content differs and the comparison itself
    // is tested.
    const std::string wrong = "@20@" + std::string(20, 'x');
    steps = {Accepting(), TANMessageAnswer(c.code, c.withHITAN, c.wrongHash ? wrong : ""), orderStep, Accepting()};
    Run(1);

    // Counts the messages whose first segment after HNHBK has the given code. The size check
    // protects the access to index 1.
    const auto sentWith = [&](const char* code) {
        int count = 0;
        for (const std::string& wire : dialog->sent)
            count += Codes(wire).size() > 1 && Codes(wire)[1] == code ? 1 : 0;
        return count;
    };
    ASSERT_GE(dialog->sent.size(), 2U);
    EXPECT_EQ(Codes(dialog->sent[1]), (Codes_t{"HNHBK", "HKTAN", "HNHBS"}));
    // The order hash goes ahead: SHA-1 as the bank's parameters ask.
    EXPECT_EQ(OrderHashOf(dialog->sent[1]).size(), 24U);
    EXPECT_EQ(sentWith("HKKAZ"), c.orderSent ? 1 : 0);
    EXPECT_EQ(tanAskedAtOrder, c.tanAsked);
    if (c.orderCode != 0) {
        ASSERT_NE(Order().GetOwnHIRMG(), nullptr);
        EXPECT_TRUE(Order().GetOwnHIRMG()->HasRueckmeldungsCode(c.orderCode));
        EXPECT_EQ(std::string(Order().GetOwnHIRMG()->GetRueckmeldungAt(1)->GetText().View()),
                  std::string(GetHBCIText(9002, 26).View()));
    }
    // Tests the first character: "" means that the row expects no particular job message.
    if (*c.jobParameter != 0) {
        EXPECT_TRUE(HasGlobal(*loopJob, 9900, c.jobParameter));
    }
    // Holds for refused orders as well: the medium must not be left with the HKTAN of a finished
    // step.
    EXPECT_EQ(pintan->currentTANSegment, nullptr);
}

// 0030 clears the order only together with a HITAN whose hash matches, while 3076 clears it
// without a HITAN and without a TAN. With 0020 the hash matches, yet the order stays back and gets
// 9160 itself. A wrong hash or a missing HITAN is reported on the job with 9900.
INSTANTIATE_TEST_SUITE_P(
    Clearance, Prozess1,
    ::testing::Values(Prozess1Case{"TANNeededAndHashMatches", "0030", true, false, true, true, 0, ""},
                      Prozess1Case{"NoStrongAuthenticationNeeded", "3076", false, false, true, false, 0, ""},
                      Prozess1Case{"NeitherCode", "0020", true, false, false, false, 9160, ""},
                      Prozess1Case{"HashDiffers", "0030", true, true, false, false, 0,
                                   "TAN-Segment: Auftragshash nicht richtig"},
                      Prozess1Case{"NoHITAN", "0030", false, false, false, false, 0, "TAN-Segment: Nicht vorhanden"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoStepLoop, Prozess1ClosesTheConnectionBeforeTheTANIsAsked)
{
    // Opening, HKTAN message, order and dialog end. The first connection carries the first two.
    steps = {Accepting(), TANMessageAnswer("0030"), Accepting(), Accepting()};
    Run(1);
    ASSERT_EQ(dialog->sent.size(), 4U);
    EXPECT_EQ(dialog->connects, 2); // the order goes out on a new connection
}

TEST_F(TwoStepLoop, NoParametersForTheSecurityFunctionFailsTheOrder)
{
    // Run would overwrite this with 921 or 912, so the test goes through the same stages by hand.
    // The stored HITANS has no entry for 999.
    pintan->funktion = 999;
    steps = {Accepting(), Accepting()};
    pintan->prozess = 2;
    StoreParameters();
    loopJob = std::make_unique<LoopJob>(300);
    CRefCountingPtr_AC<CHBCIUser> user(new answer_test::TestUser(42, pintan.Get()));
    loopJob->SetUser(user.Get());
    loopJob->AddAuftragsSegment(new answer_test::TestOrder("HKKAZ", nullptr));
    ASSERT_TRUE(loopJob->Prepare());
    loopJob->PrepareDialogInitNachricht();
    dialog = std::make_unique<ScriptedDialog>(loopJob.get());
    dialog->steps = steps;
    loopJob->Run(*dialog);
    // The second step is not used, because the job stops before the order goes out.
    EXPECT_EQ(dialog->sent.size(), 1U); // only the opening
    EXPECT_EQ(loopJob->GetErrorCode(), HBCITAN2SchrittErr::kKeineParameter);
}

// ---------------------------------------------------------------------------
// TAN-list activation: two TAN messages per step, the second naming the new
// list.

class FakeListenFreischaltung : public answer_test::TestOrder, public CHBCIPINTANListenFreischaltung {
public:
    FakeListenFreischaltung() : answer_test::TestOrder("HKTLF", nullptr) { SetRefCon(reinterpret_cast<void*>(1), false); }
    FakeListenFreischaltung(const FakeListenFreischaltung& other) = default;
    // Copies the full type, so a cloned order keeps the activation interface and with it the new
    // list number.
    CHBCISegment* Clone() const override { return new FakeListenFreischaltung(*this); }
    CStr255_AC GetTANListennummer() const override { return CStr255_AC("NEWLIST7"); }
};

// Without signature and encryption the messages stay readable in `sent`, and the HKTAN comes
// directly after the head, at index 1, where the tests look for it.
class ClearTANListJob : public CHBCIJobPINTAN2SchrittTANListe {
public:
    ClearTANListJob() : CHBCIJobPINTAN2SchrittTANListe(300, CStr255_AC("bank.test")) {}
    bool MustSign(const CHBCINachricht&) const override { return false; }
    bool MustEncrypt(const CHBCINachricht&) const override { return false; }
};

CHBCIAuftragsSegment* TwoStepLoop::MakeActivationOrder()
{
    return new FakeListenFreischaltung;
}

// The reference REF must agree with TANStepAnswer and with the medium's auftragsreferenz, or the
// TAN step would fail on the comparison of references. The HITAN has version 5, like the
// parameters these tests store.
Step OrderAnswerWithChallenge()
{
    return AnsweringWith([](const std::string& request) {
        const std::string n = std::to_string(SegmentNumberOf(request, "HKTAN"));
        return "HIRMG:#:2+0010::ok'HIRMS:#:2:" + n + "+0030::TAN eingeben'HITAN:#:5:" + n + "+4++REF+Challenge'";
    });
}

// Serves both TAN messages, as it takes the HKTAN number from the request; `code` is the bank's
// verdict on that one TAN.
Step TANStepAnswer(const char* code)
{
    return AnsweringWith([code](const std::string& request) {
        const std::string n = std::to_string(SegmentNumberOf(request, "HKTAN"));
        return "HIRMG:#:2+0010::Nachricht entgegengenommen.'HIRMS:#:2:" + n + "+" + code + "::TAN-Schritt'HITAN:#:5:" +
               n + "+2++REF'";
    });
}

TEST_F(TwoStepLoop, TANListActivationSendsTwoTANMessagesTheSecondWithTheNewList)
{
    // Version 5 parameters: one active list, its number not demanded.
    StoreHITANS(5, "HITANS:1:5:3+1+1+1+J:N:0:921:2:pushTAN:::pushTAN:6:1:TAN-Nummer:3:1:J:2:0:N:0:0:N:N:00:0:1'");
    pintan->prozess = 2;
    pintan->auftragsreferenz = "REF";
    // Differs from the order's NEWLIST7, so that element 6 shows which list a TAN message names.
    pintan->tanListennummer = "CURRENT1";
    auto job = std::make_unique<ClearTANListJob>();
    StartTANListJob(*job, {Accepting(), OrderAnswerWithChallenge(),
                           TANStepAnswer("0020"), TANStepAnswer("0020"), Accepting()});

    ASSERT_EQ(dialog->sent.size(), 5U);
    const std::string first = Segments(dialog->sent[2])[1];
    const std::string second = Segments(dialog->sent[3])[1];
    EXPECT_EQ(ElementOf(first, 1), "2");
    EXPECT_EQ(ElementOf(first, 6), "CURRENT1");
    EXPECT_EQ(ElementOf(second, 1), "2");
    EXPECT_EQ(ElementOf(second, 6), "NEWLIST7");
    // The mark for the second TAN must be cleared once the step is over.
    EXPECT_FALSE(job->IsZweiteTAN());
    EXPECT_EQ(Codes(dialog->sent[4])[1], "HKEND");
}

TEST_F(TwoStepLoop, TANListActivationStopsAfterARefusedFirstTAN)
{
    StoreHITANS(5, "HITANS:1:5:3+1+1+1+J:N:0:921:2:pushTAN:::pushTAN:6:1:TAN-Nummer:3:1:J:2:0:N:0:0:N:N:00:0:1'");
    pintan->prozess = 2;
    pintan->auftragsreferenz = "REF";
    auto job = std::make_unique<ClearTANListJob>();
    // 9941 on the first TAN is the refusal. The remaining step can answer a dialog end, but the
    // test does not demand one.
    StartTANListJob(*job, {Accepting(), OrderAnswerWithChallenge(),
                           TANStepAnswer("9941"), Accepting()});

    // The refused first TAN ends the step: no second TAN message.
    ASSERT_GE(dialog->sent.size(), 3U);
    // Indexes 0 to 2 are the opening, the order and the first TAN message. If nothing more was
    // sent, the loop has nothing to check and the test passes.
    for (std::size_t i = 3; i < dialog->sent.size(); ++i)
        EXPECT_NE(Codes(dialog->sent[i])[1], "HKTAN");
    EXPECT_FALSE(job->IsZweiteTAN());
}

} // namespace

}  // namespace UHBCIJobTAN_test

#undef SKIP_WITHOUT_RECORDINGS

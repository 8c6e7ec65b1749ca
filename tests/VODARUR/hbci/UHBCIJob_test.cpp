// The job's dialog loop against a scripted bank without network: opening,
// orders, continuations, the bank's end of the dialog, the message-number
// check after a lost answer, cancel, a missing init message and the second
// opening with the other HKVVB version.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "HBCIScriptedDialog.h"
#include "CHBCIBPDTestSupport.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIJob.h"
#include "UHBCIDialogSpezifikation.h"
#include "UHBCIText.h"

namespace UHBCIJob_test {

namespace {

using answer_test::AnswerTestBase;
using scripted_bank::Accepted;
using scripted_bank::Answer;
using scripted_bank::Codes;
using scripted_bank::LoopJob;
using scripted_bank::ScriptedDialog;
using scripted_bank::Step;
using Codes_t = std::vector<std::string>;

// The lambda copies the ID, because the step runs long after this call has returned. It accepts
// whatever request arrives, so a test's script depends only on how many messages are sent and in
// which order.
Step Accepting(const std::string& dialogID = "DLG1")
{
    return Step{[dialogID](const std::string& request) { return Accepted(request, dialogID); }};
}

// The body holds whole segments, each closed by an apostrophe. The "#" stands where a segment head
// carries its number. The fourth head element, as in "HIRMS:#:2:2", names the request's segment
// that the answer is about.
Step AnsweringWith(const std::string& body, const std::string& dialogID = "DLG1")
{
    return Step{[body, dialogID](const std::string& request) { return Answer(request, dialogID, body); }};
}

// An empty string stands for both "no own HIRMG" and "an HIRMG without entries", so comparing it
// with an expected text fails normally instead of reading through a null pointer. Entries count
// from 1.
std::string FirstOwnText(const CHBCINachricht& message)
{
    const CHBCIRueckmeldungNachricht* hirmg = message.GetOwnHIRMG();
    if (hirmg == nullptr || hirmg->GetRueckmeldungCount() == 0)
        return std::string();
    return std::string(hirmg->GetRueckmeldungAt(1)->GetText().View());
}

// 0 means that the message has no return code of its own. JobLoopFailingEnd relies on this to show
// that a failing dialog end left the order's message alone.
int32_t FirstOwnCode(const CHBCINachricht& message)
{
    const CHBCIRueckmeldungNachricht* hirmg = message.GetOwnHIRMG();
    if (hirmg == nullptr || hirmg->GetRueckmeldungCount() == 0)
        return 0;
    return hirmg->GetRueckmeldungAt(1)->GetCode();
}

// A text of the table up to its first placeholder.
std::string TextBefore(int16_t group, int16_t index)
{
    // Without a "^" in the text, find yields npos and substr returns the whole text, so this also
    // works for table entries that have no placeholder.
    const std::string text(GetHBCIText(group, index).View());
    return text.substr(0, text.find('^'));
}

// 9002/15 for a failure with its own code, as the orders get it.
std::string FailureText(int32_t code)
{
    // The text is taken into a local string first, because the placeholder is replaced in place.
    CStr255_AC text = GetHBCIText(9002, 15);
    ReplacePlaceholder(text.Pascal(), GetHBCIErrorText(code).Pascal(), "^0");
    return std::string(text.View());
}

// Tests call MakeJob, fill steps and then call PrepareAndRun, in that order: the steps are copied
// into the dialog just before the run, so later changes to them have no effect. Afterwards loopJob
// holds the results and dialog holds the messages that were sent.
class JobLoop : public AnswerTestBase {
protected:
    void SetUp() override
    {
        AnswerTestBase::SetUp();
        // These values are kept outside the job and come back in the HKVVB, where the anonymous
        // dialog test expects "Zentavo+1.0". TearDown empties them again so that they don't reach
        // other tests.
        SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
    }
    void TearDown() override
    {
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        AnswerTestBase::TearDown();
    }

    // The default 300 stands for FinTS 3.0, and 220 for HBCI 2.2. Orders are added in the sequence
    // of the codes, and Prepare later sorts them into messages by kind.
    void MakeJob(std::vector<const char*> orderCodes, int32_t version = 300)
    {
        loopJob = std::make_unique<LoopJob>(version);
        CRefCountingPtr_AC<CHBCIUser> user(new answer_test::TestUser(32, medium.Get()));
        loopJob->SetUser(user.Get());
        // The application's references 1, 2, ... (its order ids).
        intptr_t id = 0;
        for (const char* code : orderCodes) {
            auto* order = new answer_test::TestOrder(code, nullptr);
            // The counter is raised before use, so the first order gets 1 and not 0. The
            // stopped-opening test compares these numbers with the order IDs reported to the host.
            order->SetRefCon(reinterpret_cast<void*>(++id), true);
            loopJob->AddAuftragsSegment(order);
        }
    }

    // What the kernel does before handing the job to a dialog thread.
    void PrepareAndRun()
    {
        ASSERT_TRUE(loopJob->Prepare());
        if (!loopJob->withoutInit)
            loopJob->PrepareDialogInitNachricht();
        // Signing follows once the order messages and the opening have been made, and comes before
        // the first send.
        loopJob->SignAll();
        dialog = std::make_unique<ScriptedDialog>(loopJob.get());
        dialog->steps = steps;
        loopJob->Run(*dialog);
    }

    std::unique_ptr<LoopJob> loopJob;
    std::unique_ptr<ScriptedDialog> dialog;
    // One step answers one exchange, from the front. A test may script more steps than are used,
    // and the number of messages sent then shows that the job stopped early.
    std::deque<Step> steps;
};

// The plain course, which the other tests vary: three messages and three answers. The opening
// carries dialog ID "0" because the bank has not assigned one yet; from the second message on, the
// ID from the bank's first answer is used.
TEST_F(JobLoop, OpensSendsTheOrderAndEndsWithTheBanksDialogId)
{
    MakeJob({"HKUEB"});
    steps = {Accepting(), Accepting(), Accepting()};
    PrepareAndRun();

    ASSERT_EQ(dialog->sent.size(), 3U);
    EXPECT_EQ(Codes(dialog->sent[0]), (Codes_t{"HNHBK", "HKIDN", "HKVVB", "HNHBS"}));
    EXPECT_EQ(Codes(dialog->sent[1]), (Codes_t{"HNHBK", "HKUEB", "HNHBS"}));
    EXPECT_EQ(Codes(dialog->sent[2]), (Codes_t{"HNHBK", "HKEND", "HNHBS"}));
    EXPECT_EQ(scripted_bank::DialogIdOf(dialog->sent[0]), "0");
    EXPECT_EQ(scripted_bank::DialogIdOf(dialog->sent[1]), "DLG1");
    EXPECT_EQ(scripted_bank::DialogIdOf(dialog->sent[2]), "DLG1");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scripted_bank::MessageNumberOf(dialog->sent[i]), i + 1);
    // HKEND names the dialog ID a second time as its own first element, apart from the message
    // head, so both places are checked.
    EXPECT_EQ(scripted_bank::ElementOf(scripted_bank::Segments(dialog->sent[2])[1], 1), "DLG1");
    EXPECT_EQ(loopJob->GetErrorCode(), 0);
    EXPECT_TRUE(loopJob->IsDialogInitOK(false));
    EXPECT_FALSE(dialog->connected);
}

// The two orders are of different kinds and therefore form two messages. The bank's 9800 in answer
// to the first must keep back both the HKKAZ message and the HKEND, which leaves the third step
// unused and two messages sent.
TEST_F(JobLoop, DialogEndedByTheBankStopsSendingAndSkipsTheEnd)
{
    MakeJob({"HKUEB", "HKKAZ"});
    steps = {Accepting(), AnsweringWith("HIRMG:#:2+9800::Dialog abgebrochen.'"), Accepting()};
    PrepareAndRun();

    ASSERT_EQ(dialog->sent.size(), 2U);
    EXPECT_EQ(Codes(dialog->sent[1])[1], "HKUEB");
    ASSERT_EQ(loopJob->GetNachrichtenCount(), 2);
    // Messages count from 1, so this is the HKKAZ message that was never sent.
    const CHBCINachricht& rest = *loopJob->GetNachrichtAt(2);
    EXPECT_EQ(FirstOwnCode(rest), 9900);
    // The message was made; the bank's end of the dialog kept it back.
    EXPECT_EQ(FirstOwnText(rest), TextBefore(9002, 36) + "9800 Dialog abgebrochen.");
    EXPECT_EQ(loopJob->GetDialogEndeNachricht(), nullptr);
}

// The opening, the order, three continuations and the end make six messages. The fifth answer
// carries no 3040, and that is what ends the chain.
TEST_F(JobLoop, EachContinuationFollowsTheMessageItContinues)
{
    MakeJob({"HKKAZ"});
    // 3040 refers to segment 2, the order right after the message head, and passes the point where
    // the next request has to resume.
    auto continuation = [](const char* point) {
        return AnsweringWith(std::string("HIRMG:#:2+3060::Teilweise Warnungen.'HIRMS:#:2:2+3040::Weitere Daten:") +
                             point + "'");
    };
    steps = {Accepting(), continuation("P1"), continuation("P2"), continuation("P3"), Accepting(), Accepting()};
    PrepareAndRun();

    ASSERT_EQ(dialog->sent.size(), 6U);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(Codes(dialog->sent[i])[1], "HKKAZ") << i;
    // A point appears in the message after the answer that delivered it: P1 answers sent[1] and
    // must turn up in sent[2].
    EXPECT_NE(dialog->sent[2].find("P1"), std::string::npos);
    EXPECT_NE(dialog->sent[3].find("P2"), std::string::npos);
    EXPECT_NE(dialog->sent[4].find("P3"), std::string::npos);
    EXPECT_EQ(Codes(dialog->sent[5])[1], "HKEND");
    EXPECT_EQ(scripted_bank::MessageNumberOf(dialog->sent[5]), 6);
}

// The bank's last number is what it reports in the HISYN; the expected code is the one that the
// order's message must then carry as its own.
struct LostAnswerCase {
    const char* name;
    int bankLastNumber;
    int32_t expectedCode;
};

// The fixture already derives from the gtest base class, so only the parameter interface is added
// here.
class JobLoopLostAnswer : public JobLoop, public ::testing::WithParamInterface<LostAnswerCase> {};

// The opening was message 1 and the order message 2. When its answer is lost, the job opens a
// second dialog to ask which number the bank processed last. With 2 the bank has taken the order
// and its message gets 9000; with 1 the order never got through and it gets 9900.
TEST_P(JobLoopLostAnswer, TheBanksLastMessageNumberDecidesWhetherTheOutcomeIsUnknown)
{
    const LostAnswerCase& c = GetParam();
    MakeJob({"HKUEB"});
    Step lost;
    lost.receiveFailure = 301;
    const std::string hisyn = "HISYN:#:4:5+SYS1+" + std::to_string(c.bankLastNumber) + "'";
    steps = {Accepting(), lost,
             Step{[hisyn](const std::string& request) { return Accepted(request, "SYNC", hisyn); }},
             Accepting("SYNC")};
    PrepareAndRun();

    ASSERT_EQ(dialog->sent.size(), 4U);
    const Codes_t syncCodes = Codes(dialog->sent[2]);
    // The recovery is a dialog of its own: it starts with ID "0", and its HKEND is message 2 of
    // that dialog and not a later number of the broken one. Mode 1 in the HKSYN asks for the last
    // processed message number.
    EXPECT_EQ(syncCodes, (Codes_t{"HNHBK", "HKIDN", "HKVVB", "HKSYN", "HNHBS"}));
    EXPECT_EQ(scripted_bank::ElementOf(scripted_bank::Segments(dialog->sent[2])[3], 1), "1");
    EXPECT_EQ(scripted_bank::DialogIdOf(dialog->sent[2]), "0");
    EXPECT_EQ(Codes(dialog->sent[3])[1], "HKEND");
    EXPECT_EQ(scripted_bank::MessageNumberOf(dialog->sent[3]), 2);
    EXPECT_EQ(FirstOwnCode(*loopJob->GetNachrichtAt(1)), c.expectedCode);
    EXPECT_EQ(loopJob->GetDialogEndeNachricht(), nullptr); // no end of the broken dialog
}

INSTANTIATE_TEST_SUITE_P(Recovery, JobLoopLostAnswer,
                         ::testing::Values(LostAnswerCase{"ProcessedByTheBank", 2, 9000},
                                           LostAnswerCase{"NotProcessed", 1, 9900}),
                         [](const auto& info) { return std::string(info.param.name); });

// The failure 400 on sending counts as a cancel. The job reports no error of its own, yet the
// order must not look executed, so its message gets 9900 with the cancel text. No dialog end is
// tried, although the opening had succeeded.
TEST_F(JobLoop, CancelDuringAnExchangeLeavesTheErrorCodeAlone)
{
    MakeJob({"HKUEB"});
    Step cancelled;
    cancelled.sendFailure = 400;
    steps = {Accepting(), cancelled};
    PrepareAndRun();

    EXPECT_EQ(loopJob->GetErrorCode(), 0);
    const CHBCINachricht& order = *loopJob->GetNachrichtAt(1);
    EXPECT_EQ(FirstOwnCode(order), 9900);
    EXPECT_EQ(FirstOwnText(order), std::string(GetHBCIText(9002, 16).View()));
    EXPECT_EQ(loopJob->GetDialogEndeNachricht(), nullptr);
}

// The dialog end failing after the order went through: the end is tried
// and carries the failure in its own return message, while the job keeps
// the code of its orders.
struct FailingEndCase {
    const char* name;
    Step end;
    size_t sent;     // messages that reached the bank
    int32_t endCode; // the end's own return code
};

// gtest finds this overload by argument lookup and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const FailingEndCase& c, std::ostream* out)
{
    *out << c.name;
}

// The flag decides whether the message still reaches the bank before the failure is raised. In the
// table below this makes the difference between two and three messages sent.
Step FailingSend(int32_t code, bool afterWriting)
{
    Step step;
    step.sendFailure = code;
    step.failAfterWriting = afterWriting;
    return step;
}

Step FailingReceive(int32_t code)
{
    Step step;
    step.receiveFailure = code;
    return step;
}

class JobLoopFailingEnd : public JobLoop, public ::testing::WithParamInterface<FailingEndCase> {};

// The failure belongs only to the third exchange. The order's message therefore keeps no return
// code of its own, and the job's error code stays 0 even though the end message reports the
// failure.
TEST_P(JobLoopFailingEnd, KeepsTheJobsErrorCode)
{
    const FailingEndCase& c = GetParam();
    MakeJob({"HKUEB"});
    steps = {Accepting(), Accepting(), c.end};
    PrepareAndRun();

    ASSERT_EQ(dialog->sent.size(), c.sent);
    EXPECT_EQ(Codes(dialog->sent[1])[1], "HKUEB");
    const CHBCINachricht* end = loopJob->GetDialogEndeNachricht();
    ASSERT_NE(end, nullptr) << "the end was tried";
    EXPECT_EQ(FirstOwnCode(*end), c.endCode);
    EXPECT_EQ(FirstOwnCode(*loopJob->GetNachrichtAt(1)), 0);
    EXPECT_EQ(loopJob->GetErrorCode(), 0);
    EXPECT_FALSE(dialog->connected);
}

// A send that fails before writing gives 9900, because the bank cannot have received the end. If
// it fails after writing, the bank may have it, and the code is 9000. A missing or unreadable
// answer to the end gives 9900, with all three messages sent.
INSTANTIATE_TEST_SUITE_P(
    Failures, JobLoopFailingEnd,
    ::testing::Values(FailingEndCase{"SendFailsBeforeWriting", FailingSend(ACErr::kEndOfData, false), 2, 9900},
                      FailingEndCase{"SendFailsAfterWriting", FailingSend(ACErr::kEndOfData, true), 3, 9000},
                      FailingEndCase{"NoAnswer", FailingReceive(ACErr::kEndOfData), 3, 9900},
                      FailingEndCase{"UnreadableAnswer",
                                     Step{[](const std::string&) { return std::string("kein HBCI'"); }}, 3, 9900}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobLoop, MissingInitMessageSendsNothingAndReportsEveryOrder)
{
    MakeJob({"HKUEB", "HKKAZ"});
    // PrepareAndRun then skips making the opening, so the loop starts without one. The script
    // stays empty because no exchange may take place.
    loopJob->withoutInit = true;
    PrepareAndRun();

    EXPECT_TRUE(dialog->sent.empty());
    for (int32_t i = 1; i <= loopJob->GetNachrichtenCount(); ++i) {
        EXPECT_EQ(FirstOwnCode(*loopJob->GetNachrichtAt(i)), 9900);
        EXPECT_EQ(FirstOwnText(*loopJob->GetNachrichtAt(i)), std::string(GetHBCIText(9002, 17).View()));
    }
    EXPECT_EQ(loopJob->GetDialogEndeNachricht(), nullptr);
    EXPECT_FALSE(dialog->connected);
}

// A stopped opening: nothing more goes out, and every order's result (its
// status and text as the job's caller reads them, and as the host was told
// them) says what stopped it: the connection's or the certificate's fault,
// or the bank's refusal in the bank's words; never that a message could
// not be made.
struct StoppedOpeningCase {
    const char* name;
    int32_t connectFailure;            // what every connect throws, or 0
    const char* answer;                // otherwise the bank's answer to the opening
    std::vector<std::string> bankSaid; // the bank's words every order repeats
};

void PrintTo(const StoppedOpeningCase& c, std::ostream* out)
{
    *out << c.name;
}

class JobLoopStoppedOpening : public JobLoop, public ::testing::WithParamInterface<StoppedOpeningCase> {};

// The sequence of PrepareAndRun is written out here because connectFailure has to be set on the
// dialog after it is created and before Run.
TEST_P(JobLoopStoppedOpening, EveryOrderSaysWhatStoppedTheOpening)
{
    const StoppedOpeningCase& c = GetParam();
    // Under 220 an opening is not repeated with another HKVVB version, as JobLoopVVBFallback
    // shows, so a refusing bank sees exactly one message.
    MakeJob({"HKUEB", "HKKAZ"}, 220);
    steps = {c.answer != nullptr ? AnsweringWith(c.answer) : Accepting(), Accepting(), Accepting()};
    ASSERT_TRUE(loopJob->Prepare());
    loopJob->PrepareDialogInitNachricht();
    loopJob->SignAll();
    dialog = std::make_unique<ScriptedDialog>(loopJob.get());
    dialog->steps = steps;
    dialog->connectFailure = c.connectFailure;
    loopJob->Run(*dialog);

    EXPECT_EQ(dialog->sent.size(), c.connectFailure != 0 ? 0U : 1U);
    EXPECT_FALSE(loopJob->IsDialogInitOK(false));
    // A refusal by the bank is not an error of the job: in those cases connectFailure is 0, and
    // the error code must be 0 too.
    EXPECT_EQ(loopJob->GetErrorCode(), c.connectFailure);
    // Orders of two kinds: two messages of one order each.
    ASSERT_EQ(loopJob->GetNachrichtenCount(), 2);
    ASSERT_EQ(host.rec.statuses.size(), 2U);
    const std::string notMade(GetHBCIText(9002, 17).View());
    for (int32_t i = 1; i <= loopJob->GetNachrichtenCount(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(loopJob->GetNachrichtAt(i)->GetSegmentCount(), 1);
        const CHBCISegment& order = *loopJob->GetNachrichtAt(i)->GetSegmentAt(1);
        EXPECT_EQ(order.GetExecutionStatus(), HBCIExecutionStatus::kFailed);
        const std::string text(order.GetErrorText().View());
        EXPECT_EQ(text.find(notMade), std::string::npos) << text;
        if (c.connectFailure != 0) {
            EXPECT_NE(text.find(FailureText(c.connectFailure)), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(TextBefore(9002, 36)), std::string::npos) << text;
            for (const std::string& said : c.bankSaid)
                EXPECT_NE(text.find(said), std::string::npos) << text;
            // 9050 only says that the message contains errors. The order has to repeat the
            // specific code from the HIRMS instead, such as 9340.
            EXPECT_EQ(text.find("9050"), std::string::npos) << "the general verdict says nothing: " << text;
        }
        // The host's list counts from 0 and the messages from 1. With one order per message,
        // message i, order ID i and entry i - 1 belong together.
        const HBCIReportStatusRequest& told = host.rec.statuses[static_cast<size_t>(i - 1)];
        EXPECT_EQ(told.orderID, i);
        EXPECT_EQ(told.executionStatus, HBCIExecutionStatus::kFailed);
        EXPECT_EQ(std::string(told.text.View()), text);
    }
    EXPECT_EQ(loopJob->GetDialogEndeNachricht(), nullptr);
    EXPECT_FALSE(dialog->connected);
}

// The expected words join code and text with a blank: "9010::PIN ungueltig." on the wire becomes
// "9010 PIN ungueltig.". The last case needs the words of both segments, the reason for the lock
// and the end of the dialog.
INSTANTIATE_TEST_SUITE_P(
    Causes, JobLoopStoppedOpening,
    ::testing::Values(
        StoppedOpeningCase{"ConnectionRefused", 825, nullptr, {}},
        StoppedOpeningCase{"NoSecureConnection", -32683, nullptr, {}},
        StoppedOpeningCase{"CertificateDeclined", -32710, nullptr, {}},
        StoppedOpeningCase{"CertificateExpired", -32694, nullptr, {}},
        StoppedOpeningCase{"PINRefusedForTheMessage", 0, "HIRMG:#:2+9010::PIN ungueltig.'", {"9010 PIN ungueltig."}},
        StoppedOpeningCase{"PINRefusedForTheIdentification", 0,
                           "HIRMG:#:2+9050::Die Nachricht enthaelt Fehler.'HIRMS:#:2:2+9340::PIN falsch.'",
                           {"9340 PIN falsch."}},
        StoppedOpeningCase{"AccessLockedAndDialogEnded", 0,
                           "HIRMG:#:2+9800::Dialog abgebrochen.'HIRMS:#:2:2+9931::Zugang gesperrt.'",
                           {"9931 Zugang gesperrt.", "9800 Dialog abgebrochen."}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FallbackCase {
    const char* name;
    int32_t hbciVersion;
    size_t expectedSent;
};

class JobLoopVVBFallback : public JobLoop, public ::testing::WithParamInterface<FallbackCase> {};

// The 9210 refers to segment 3 of the opening, the HKVVB. Under 300 the refused opening, the
// second opening, the order and the end make four messages; under 220 it stays at the refused one.
TEST_P(JobLoopVVBFallback, RefusedHKVVBIsRetriedOnceWithTheOtherVersionOnlyUnderFinTS30)
{
    const FallbackCase& c = GetParam();
    MakeJob({"HKUEB"}, c.hbciVersion);
    const std::string refused = "HIRMG:#:2+9050::Teilweise fehlerhaft.'HIRMS:#:2:3+9210:1,3:Version abgelehnt.'";
    steps = {AnsweringWith(refused, "DLGX"), Accepting(), Accepting(), Accepting()};
    PrepareAndRun();

    ASSERT_EQ(dialog->sent.size(), c.expectedSent);
    // Without a second opening there is nothing further to compare.
    if (c.expectedSent == 1)
        return;
    // The second opening starts from scratch: a new connection, dialog ID "0" and message number
    // 1, not the refused dialog's "DLGX". Only the HKVVB version changes, from 2 to 3.
    EXPECT_EQ(dialog->connects, 2);
    EXPECT_EQ(Codes(dialog->sent[1]), (Codes_t{"HNHBK", "HKIDN", "HKVVB", "HNHBS"}));
    EXPECT_EQ(scripted_bank::DialogIdOf(dialog->sent[1]), "0");
    EXPECT_EQ(scripted_bank::MessageNumberOf(dialog->sent[1]), 1);
    EXPECT_NE(dialog->sent[0].find("HKVVB:3:2+"), std::string::npos);
    EXPECT_NE(dialog->sent[1].find("HKVVB:3:3+"), std::string::npos);
    EXPECT_EQ(CHBCIBPDListElementList::GetInstance().GetHBCIVersionInUse(280, CKreditinstitutsCode("12030000"), 300),
              300);
    // The parameter list is one instance shared by the whole program, so an entry left behind
    // would change the openings of later tests.
    CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode("12030000"), 300);
}

INSTANTIATE_TEST_SUITE_P(Versions, JobLoopVVBFallback,
                         ::testing::Values(FallbackCase{"FinTS30", 300, 4}, FallbackCase{"HBCI22", 220, 1}),
                         [](const auto& info) { return std::string(info.param.name); });


// The anonymous dialog: the opening carries the fixed anonymous values, the
// bank's parameters are stored and announced in the next opening.
TEST_F(JobLoop, AnonymousDialogStoresTheBanksParametersAndAnnouncesThemNextTime)
{
    const CKreditinstitutsCode bank("12030000");
    const std::string hibpa = "HIBPA:#:3:3+7+280:12030000+Testbank+3+1+300+10'";
    for (int run = 0; run < 2; ++run) {
        // Each run uses a new job, so only the shared parameter list can carry anything from the
        // first run to the second.
        CHBCIAnonymJob job(300, CStr255_AC("bank.test"));
        job.SetAnonymUser(280, bank, 10);
        ASSERT_TRUE(job.Prepare());
        job.PrepareDialogInitNachricht();
        ScriptedDialog bankDialog(&job);
        bankDialog.steps = {Step{[hibpa](const std::string& r) { return Accepted(r, "ANON", hibpa); }},
                            Accepting("ANON")};
        job.Run(bankDialog);

        ASSERT_EQ(bankDialog.sent.size(), 2U);
        const auto init = scripted_bank::Segments(bankDialog.sent[0]);
        ASSERT_EQ(Codes(bankDialog.sent[0]), (Codes_t{"HNHBK", "HKIDN", "HKVVB", "HNHBS"}));
        EXPECT_EQ(init[1], "HKIDN:2:2+280:12030000+9999999999+0+0'");
        // With nothing stored, the first run announces parameter version 0 in an HKVVB of version
        // 2. The second announces 7, the first element of the HIBPA just received, in an HKVVB of
        // version 3.
        EXPECT_EQ(init[2], std::string("HKVVB:3:") + (run == 0 ? "2" : "3") + "+" + (run == 0 ? "0" : "7") +
                               "+0+1+Zentavo+1.0'");
        const auto end = scripted_bank::Segments(bankDialog.sent[1]);
        EXPECT_EQ(end[1], "HKEND:2:1+ANON'");
        EXPECT_EQ(scripted_bank::MessageNumberOf(bankDialog.sent[1]), 2);
        EXPECT_EQ(bankDialog.sent[1].find("HNSHK"), std::string::npos); // nothing signed
        EXPECT_EQ(CHBCIBPDListElementList::GetInstance().GetBPDVersion(280, bank, 300), 7);
    }
    CHBCIBPDListElementList::GetInstance().RemoveBank(280, bank, 300);
}

// The first key request: the anonymous opening asks for the signature key,
// then the encryption key, both unnamed; the bank's two keys are kept by
// kind.
TEST_F(JobLoop, FirstKeyRequestAsksForBothKeysAndKeepsThemByKind)
{
    const CKreditinstitutsCode bank("12030000");
    for (const int32_t version : {220, 300}) {
        SCOPED_TRACE(version);
        CHBCIErstschluesselanforderungJob job(version, CStr255_AC("bank.test"));
        job.SetAnonymUser(280, bank, 10);
        ASSERT_TRUE(job.Prepare());
        job.PrepareDialogInitNachricht();
        ScriptedDialog bankDialog(&job);
        const std::string v = version == 300 ? "3" : "2";
        // The bank sends the V key before the S key, the reverse of the request, so keeping them
        // by position would swap them. Their references 5 and 4 name the HKISA segments they
        // answer.
        const std::string keys = "HIISA:#:" + v + ":5+1+KEYS+1+224+280:12030000:12030000:V:1:1+5:16:10:@2@ab:12:@3@xyz:13'" +
                                 "HIISA:#:" + v + ":4+1+KEYS+1+224+280:12030000:12030000:S:2:1+6:16:10:@2@cd:12:@3@xyz:13'";
        bankDialog.steps = {Step{[keys, version](const std::string& r) { return Accepted(r, "KEYS", keys, version); }},
                            Step{[version](const std::string& r) { return Accepted(r, "KEYS", "", version); }}};
        job.Run(bankDialog);

        ASSERT_GE(bankDialog.sent.size(), 1U);
        ASSERT_EQ(Codes(bankDialog.sent[0]), (Codes_t{"HNHBK", "HKIDN", "HKVVB", "HKISA", "HKISA", "HNHBS"}));
        const auto init = scripted_bank::Segments(bankDialog.sent[0]);
        EXPECT_EQ(init[1], "HKIDN:2:2+280:12030000+9999999999+0+0'");
        const std::string profile = version == 300 ? "RDH:" : "";
        // The segment list counts from 0 and segment numbers from 1, so index 3 must be HKISA
        // number 4. Only version 300 puts the "RDH:" profile in front.
        for (const auto& [index, type] : {std::pair{3, 'S'}, std::pair{4, 'V'}}) {
            const std::string& hkisa = init[index];
            EXPECT_EQ(hkisa.rfind("HKISA:" + std::to_string(index + 1) + ":" + v + "+2+124+" + profile, 0), 0U)
                << hkisa;
            EXPECT_NE(hkisa.find(std::string("+280:12030000:999:") + type + ":999:999'"), std::string::npos) << hkisa;
        }
        auto* answer = dynamic_cast<CHBCIDialogInitAntwortNachricht*>(
            job.GetDialogInitNachricht()->GetAntwortNachricht());
        ASSERT_NE(answer, nullptr);
        EXPECT_TRUE(answer->HasReceivedBankKeys());
        ASSERT_NE(answer->GetBankSignierSchluessel(), nullptr);
        ASSERT_NE(answer->GetBankChiffrierSchluessel(), nullptr);
        // The S key has number 2 and the V key number 1, so this value also shows whether the two
        // were mixed up.
        EXPECT_EQ(answer->GetBankSignierSchluessel()->fSchluesselName.fSchluesselNummer.GetValue(), 2);
        EXPECT_EQ(answer->GetBankChiffrierSchluessel()->fSchluesselName.fSchluesselArt.GetValue(), 'V');
        EXPECT_EQ(bankDialog.sent.back().find("HNSHK"), std::string::npos); // nothing signed
        // Removed inside the loop so that the second version starts without stored parameters as
        // well.
        CHBCIBPDListElementList::GetInstance().RemoveBank(280, bank, version);
    }
}

// Message assembly: the budget from the bank's maximum message size, and one
// message per kind of order.
struct BudgetCase {
    const char* name;
    int32_t kilobytes; // 0: the HIBPA names no size; -1: no HIBPA stored
    int32_t budget;
};

class AssemblyBudget : public JobLoop, public ::testing::WithParamInterface<BudgetCase> {};

// Ten kilobytes give 7168, which is 7 x 1024 and stays well below the full 10240. Without a stated
// size, or without any parameters, the budget is 0x7FFFF000, just under the largest int32_t, which
// in practice sets no limit.
TEST_P(AssemblyBudget, BudgetComesFromTheBanksMaximumMessageSize)
{
    const BudgetCase& c = GetParam();
    const CKreditinstitutsCode bank("12030000");
    if (c.kilobytes >= 0) {
        CRefCountingPtr_AC<bpd_test::TestAllgemein> hibpa(new bpd_test::TestAllgemein(1));
        // For 0 the field is left unset rather than set to zero, since the case is about a bank
        // that names no size.
        if (c.kilobytes > 0)
            hibpa->fMaxNachrichtenGroesse.SetValue(c.kilobytes);
        CHBCIBPDListElementList::GetInstance().ReplaceBPD(280, bank, 300, CStr255_AC("kunde"), hibpa.Get(), {});
    }
    MakeJob({"HKUEB"});
    EXPECT_EQ(loopJob->GetMaxNachrichtenGroesse(), c.budget);
    CHBCIBPDListElementList::GetInstance().RemoveBank(280, bank, 300);
}

INSTANTIATE_TEST_SUITE_P(Table, AssemblyBudget,
                         ::testing::Values(BudgetCase{"TenKilobytes", 10, 7168},
                                           BudgetCase{"NoSizeNamed", 0, 0x7FFFF000},
                                           BudgetCase{"NoParameters", -1, 0x7FFFF000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two HKUEB share one message and the HKDAE gets its own. If the second Prepare added to the
// first result instead of replacing it, the count would be 4.
TEST_F(JobLoop, OrdersOfTwoKindsGoIntoTwoMessagesAndPreparingAgainStartsAfresh)
{
    MakeJob({"HKUEB", "HKUEB", "HKDAE"});
    ASSERT_TRUE(loopJob->Prepare());
    ASSERT_EQ(loopJob->GetNachrichtenCount(), 2);
    EXPECT_EQ(loopJob->GetNachrichtAt(1)->GetSegmentCount(), 2);
    EXPECT_EQ(loopJob->GetNachrichtAt(2)->GetSegmentCount(), 1);
    ASSERT_TRUE(loopJob->Prepare());
    EXPECT_EQ(loopJob->GetNachrichtenCount(), 2);
}

} // namespace

}  // namespace UHBCIJob_test

/*
 * Runs bank answers through reading, querying, reporting and evaluation, using order messages
 * built in memory. Each test first makes an order message, then wraps a literal HBCI body and
 * reads it as the answer to that order, and checks the answer's lists, the order's segments or
 * what the recording host saw. The references in the literal bodies are segment numbers of the
 * order, so the order must exist first and the sequence of its segments decides what a reference
 * hits. The fixture's order, job, medium and host record are shared within a test, so table-driven
 * tests build a new order for each row and clear whatever record they compare.
 */
#include "UHBCIAntwortNachricht.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIText.h"

namespace UHBCIAntwortNachricht_test {

using namespace answer_test;

namespace {

// Factory handed to RegisterTestSegment for HKXYZ. It ignores its number argument and builds an
// order segment, which is the wrong kind for an answer.
CHBCISegment* MakeTestOrderSegment(int32_t, CHBCIElement* parent)
{
    return new TestOrder("HKXYZ", parent);
}

// Takes the expected user text from the same text table by index, so the tests pin down which
// message is shown and not its wording.
std::string Text9001(int16_t index)
{
    return std::string(GetHBCIText(HBCIAntwortText::kGroup, index).View());
}

// Holds the call count and the last arguments. The count matters as much as the values, because
// most reaction rows expect no call at all.
struct AliasRemoval {
    int calls = 0;
    int32_t country = 0;
    std::string bankCode;
    std::string user;
};
// The recorder is a free function without a context argument, so its record has to live at
// namespace scope. It survives from test to test and must be reset before use.
AliasRemoval gAliasRemoval;

void RecordAliasRemoval(int32_t country, const CKreditinstitutsCode& bankCode, const CStr255_AC& user)
{
    ++gAliasRemoval.calls;
    gAliasRemoval.country = country;
    gAliasRemoval.bankCode = std::string(bankCode.AsStr255().View());
    gAliasRemoval.user = std::string(user.View());
}

class AntwortNachrichtTest : public AnswerTestBase {
protected:
    void SetUp() override
    {
        AnswerTestBase::SetUp();
        // An order segment read inside an answer: the answer must refuse it.
        RegisterTestSegment("HKXYZ", 1, &MakeTestOrderSegment);
        gAliasRemoval = {};
        // The setter returns the remover that was installed before. It is kept so that TearDown
        // can put it back and later tests do not call into this recorder.
        fPreviousRemover = SetPINTANKeyAliasRemover(&RecordAliasRemoval);
    }
    void TearDown() override
    {
        SetPINTANKeyAliasRemover(fPreviousRemover);
        AnswerTestBase::TearDown();
    }

    // Order message with HKUEB (2) and HKKAZ (3), unless told otherwise.
    void MakeDefaultOrder(uint16_t procedure = 0)
    {
        MakeOrderMessage({new TestOrder("HKUEB", nullptr), new TestOrder("HKKAZ", nullptr)}, procedure);
    }
    // Yields nullptr both when the number does not exist and when the segment is not a TestOrder,
    // so callers assert on the result before using it.
    TestOrder* OrderSegment(int32_t number) const
    {
        return dynamic_cast<TestOrder*>(order->FindSegmentByNumber(number));
    }

private:
    HBCIPINTANKeyAliasRemover fPreviousRemover = nullptr;
};

TEST_F(AntwortNachrichtTest, SortsEveryReceivedSegmentIntoItsList)
{
    MakeDefaultOrder();
    // A segment head reads code:number:version:reference, the reference being the order segment
    // answered. HIRMS:4:2:3 is therefore segment 4, version 2, answering order segment 3. The 8
    // passed to WrapMessage follows on from the last body segment, number 7.
    const std::string body = "HIRMG:2:2+0010::Nachricht entgegengenommen.'"
                             "HIRMS:3:2:2+0020::Auftrag ausgefuehrt.'"
                             "HIRMS:4:2:3+3010::Keine Umsaetze.'"
                             "HIKIM:5:2+Wartung+Sonntag kein Zugang'"
                             "HIUEB:6:1:2+x'"
                             "HKXYZ:7:1+a'";
    CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(body, 8));

    EXPECT_EQ(answer.GetState(), HBCINachrichtState::kRead);
    // Five of the six segments land in a list: one HIRMG, two HIRMS, one HIKIM and one HIUEB. The
    // sixth is the refused HKXYZ, which still counts in the body.
    EXPECT_EQ(answer.GetSegmentCount(), 6); // everything stays in the body
    ASSERT_NE(answer.GetRueckmeldungNachricht(), nullptr);
    // Codes are compared as integers, so the 0010 on the wire becomes 10. Positions in these lists
    // start at 1.
    EXPECT_EQ(answer.GetRueckmeldungNachricht()->GetRueckmeldungAt(1)->GetCode(), 10);
    ASSERT_EQ(answer.GetRueckmeldungSegmentCount(), 2);
    EXPECT_EQ(answer.GetRueckmeldungSegmentAt(1)->GetBezugsSegmentNumber(), 2);
    EXPECT_EQ(answer.GetRueckmeldungSegmentAt(2)->GetBezugsSegmentNumber(), 3);
    ASSERT_EQ(answer.GetKreditInstitutsMeldungCount(), 1);
    EXPECT_EQ(answer.GetKreditInstitutsMeldungAt(1)->GetBetreff().View(), "Wartung");
    ASSERT_EQ(answer.GetAntwortSegmentCount(), 1);
    EXPECT_EQ(answer.GetAntwortSegmentAt(1)->GetSegmentCode().View(), "HIUEB");
    // HIUEB:6:1:2 carries reference 2, and the lookup must return the very HKUEB object of the
    // order, not an equal one.
    EXPECT_EQ(answer.GetAuftragsSegment(*answer.GetAntwortSegmentAt(1)), OrderSegment(2));

    // The order segment was refused with warning 3900 naming the message.
    const auto& reported = host.rec.rueckmeldungen;
    auto refused = std::find_if(reported.begin(), reported.end(), [](const auto& r) { return r.code == 3900; });
    ASSERT_NE(refused, reported.end());
    // The warning comes from the kernel and not from the bank, which is how the host can tell the
    // two sources apart.
    EXPECT_FALSE(refused->fromBank);
    EXPECT_EQ(refused->parameter.View(), "1");

    // RemoveAllSegments empties the lists too.
    answer.RemoveAllSegments();
    EXPECT_EQ(answer.GetRueckmeldungNachricht(), nullptr);
    EXPECT_EQ(answer.GetRueckmeldungSegmentCount(), 0);
    EXPECT_EQ(answer.GetKreditInstitutsMeldungCount(), 0);
    EXPECT_EQ(answer.GetAntwortSegmentCount(), 0);
    EXPECT_EQ(answer.GetSegmentCount(), 0);

    // A later HIRMG replaces the earlier one.
    MakeDefaultOrder();
    CHBCIAntwortNachricht& twice =
        ReadAnswer(WrapMessage("HIRMG:2:2+3060::Hinweise'HIRMG:3:2+0010::Entgegengenommen'", 4));
    EXPECT_EQ(twice.GetRueckmeldungNachricht()->GetSegmentNumber(), 3);
}

TEST_F(AntwortNachrichtTest, AnswersToOneOrderAreCountedAndFoundByIndexAndCode)
{
    MakeDefaultOrder();
    // Segments 3 and 4 both answer order segment 3, so the HKKAZ counter goes to 2, while segment
    // 5 answers HKUEB.
    CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(
        "HIRMG:2:2+0010::ok'HIKAZ:3:1:3+erste'HIKAZ:4:1:3+zweite'HIUEB:5:1:2+u'", 6));
    TestOrder* kaz = OrderSegment(3);
    ASSERT_NE(kaz, nullptr);
    EXPECT_EQ(kaz->GetAntwortCounter(), 2);

    const CHBCISegment* first = answer.FindAntwortSegment(*kaz);
    const CHBCISegment* second = answer.FindAntwortSegmentByIndex(*kaz, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetSegmentNumber(), 3);
    EXPECT_EQ(second->GetSegmentNumber(), 4);
    // The index counts the answers to one order segment from 1. With two answers to HKKAZ, index 3
    // is past the end and gives nullptr instead of an error.
    EXPECT_EQ(answer.FindAntwortSegmentByIndex(*kaz, 3), nullptr);
    EXPECT_EQ(answer.FindAntwortSegmentByCode(CStr255_AC("HIKAZ"), 2), second);
    // Here the index counts only segments with the given code, so HIUEB has index 1 although it is
    // the third answer in the message.
    EXPECT_EQ(answer.FindAntwortSegmentByCode(CStr255_AC("HIUEB"), 1)->GetSegmentNumber(), 5);
    EXPECT_EQ(answer.FindAntwortSegmentByCode(CStr255_AC("HIUEB"), 2), nullptr);

    // The order segments and the order message reach the same answers.
    EXPECT_EQ(kaz->FindAntwortSegmentByIndex(2), second);
    EXPECT_EQ(order->FindAntwortSegment(*kaz), first);
    // Going through a const reference checks that the lookup can also be used on an order message
    // that must not be changed.
    const CHBCINachricht& constOrder = *order;
    EXPECT_EQ(constOrder.FindAntwortSegmentByIndex(*kaz, 2), second);
}

// The message-level 9050 is tolerated exactly when every error of the
// segments is, and only while nothing but 9050 stood before it.
TEST_F(AntwortNachrichtTest, PartlyFailedIsToleratedOnlyWhenEverySegmentErrorIs)
{
    // The hirms column refers to order segments by number: reference 2 is HKEND and 3 is HKUEB.
    // The same error can thus be judged differently depending on where it points.
    struct Case {
        const char* name;
        const char* hirmg;
        const char* hirms; // for HKEND (2) and HKUEB (3)
        bool expectTolerated;
    };
    // In the second row 9800 at HKEND alone would be tolerated, but 9010 at HKUEB spoils it for
    // the message. In the third there is no segment error to explain the 9050. In the fourth 3060
    // stands before it. In the last only another 9050 does, which does no harm.
    const Case cases[] = {
        {"tolerated error at dialog end", "9050::Teilweise fehlerhaft", "HIRMS:3:2:2+9800::Dialog abgebrochen'",
         true},
        {"untolerated error at a transfer", "9050::Teilweise fehlerhaft",
         "HIRMS:3:2:2+9800::Dialog abgebrochen'HIRMS:4:2:3+9010::Abgelehnt'", false},
        {"no segment error at all", "9050::Teilweise fehlerhaft", "HIRMS:3:2:3+0020::ok'", false},
        {"9050 after another code", "3060::Hinweise+9050::Teilweise fehlerhaft",
         "HIRMS:3:2:2+9800::Dialog abgebrochen'", false},
        {"two 9050 in a row", "9050::Teilweise+9050::Teilweise", "HIRMS:3:2:2+9800::Dialog abgebrochen'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOrderMessage({new TestOrder("HKEND", nullptr), new TestOrder("HKUEB", nullptr)});
        host.rec = {};
        CHBCIAntwortNachricht& answer =
            ReadAnswer(WrapMessage(std::string("HIRMG:2:2+") + c.hirmg + "'" + c.hirms, 9));
        answer.ReportRueckmeldungen(true);
        // Without this flag a run that reported no 9050 at all would pass, because the check
        // inside the loop would never be reached. With two 9050 in the message both are checked.
        bool seen = false;
        for (const auto& r : dynamic_cast<RecordingAnswer&>(answer).reported) {
            if (r.code == 9050) {
                EXPECT_EQ(r.tolerated, c.expectTolerated);
                seen = true;
            }
        }
        EXPECT_TRUE(seen);
    }
}

TEST_F(AntwortNachrichtTest, ReturnMessagesAreReportedOnceWithTheirReferences)
{
    MakeDefaultOrder();
    CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(
        "HIRMG:2:2+3060::Hinweise:p1:p2'HIRMS:3:2:2+9210:2:Wert falsch+0020::ok'", 4));
    answer.ReportRueckmeldungen(false);
    // The message-level HIRMG is reported first, then the return messages of the HIRMS in the
    // sequence the bank sent them, with 0020 arriving as 20.
    ASSERT_EQ(host.BankCodes(), (std::vector<int32_t>{3060, 9210, 20}));
    const auto& bank = host.rec.rueckmeldungen;
    auto hirmg = std::find_if(bank.begin(), bank.end(), [](const auto& r) { return r.code == 3060; });
    // The parts after the text are parameters, and the host gets them joined by a comma and a
    // space. The code has no element reference, so there is no field name either.
    EXPECT_EQ(hirmg->parameter.View(), "p1, p2");
    EXPECT_TRUE(hirmg->fieldName.IsEmpty());
    auto error = std::find_if(bank.begin(), bank.end(), [](const auto& r) { return r.code == 9210; });
    EXPECT_EQ(error->text.View(), "Wert falsch");
    EXPECT_FALSE(error->fieldName.IsEmpty()); // the order's element 2 has a name
    EXPECT_EQ(error->access.countryCode, 0);  // a job without bank access
    EXPECT_FALSE(answer.IsIncomplete());
    EXPECT_TRUE(host.rec.messages.empty());

    // The recorder is emptied but the answer is kept. Each return message remembers that it was
    // reported, so the second call has nothing left to pass on.
    host.rec = {};
    answer.ReportRueckmeldungen(false);
    EXPECT_TRUE(host.BankCodes().empty());
}

// Each row is read twice from a fresh order, since reporting changes the answer: once silently,
// where nobody may be told, and once loudly, where the missing verdict must show.
TEST_F(AntwortNachrichtTest, AnAnswerWithoutMessageVerdictIsIncomplete)
{
    struct Case {
        const char* name;
        std::string body;
        bool incomplete;
    };
    const Case cases[] = {
        {"no HIRMG", "HIRMS:2:2:2+0020::ok'", true},
        {"HIRMG and HIRMS", "HIRMG:2:2+0010::ok'HIRMS:3:2:2+0020::ok'", false},
        // A code of five digits is the kernel's own error on the HIRMG.
        {"HIRMG the kernel found faulty", "HIRMG:2:2+00100::ok'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDefaultOrder();
        host.rec = {};
        CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(c.body, 9));
        answer.ReportRueckmeldungen(true);
        EXPECT_FALSE(answer.IsIncomplete()); // silent clears the flag
        EXPECT_TRUE(host.rec.messages.empty());

        MakeDefaultOrder();
        host.rec = {};
        CHBCIAntwortNachricht& loud = ReadAnswer(WrapMessage(c.body, 9));
        loud.ReportRueckmeldungen(false);
        EXPECT_EQ(loud.IsIncomplete(), c.incomplete);
        // Counting the text, instead of comparing the whole list, lets other messages through but
        // still catches the same one being shown twice.
        EXPECT_EQ(std::count(host.rec.messages.begin(), host.rec.messages.end(), Text9001(9)), c.incomplete ? 1 : 0);
    }
}

TEST_F(AntwortNachrichtTest, CodesThatNeedTheKernelsReaction)
{
    struct Case {
        const char* name;
        std::string hirms;
        int16_t userText; // 0: nothing told
        int aliasRemovals;
    };
    // The order has HKUEB as 2 and HKIDN as 3. Reference 3 with element 4 is the customer system
    // id, so only 9210:4 triggers text 10. Both 9210:4,1, a part of a group, and 9210:3, another
    // element, must leave the user undisturbed.
    const Case cases[] = {
        {"customer system id refused", "HIRMS:3:2:3+9210:4:Kundensystem-ID ungueltig'", 10, 0},
        {"customer system id, group element", "HIRMS:3:2:3+9210:4,1:ungueltig'", 0, 0},
        {"HKIDN error elsewhere", "HIRMS:3:2:3+9210:3:ungueltig'", 0, 0},
        {"access blocked", "HIRMS:3:2:2+9390::Zugang gesperrt'", 11, 0},
        {"PIN blocked", "HIRMS:3:2:2+9955::PIN gesperrt'", 12, 0},
        {"PIN/TAN alias invalid 9941", "HIRMS:3:2:2+9941::ungueltig'", 0, 1},
        {"PIN/TAN alias invalid 9991", "HIRMS:3:2:2+9991::ungueltig'", 0, 1},
        {"ordinary error", "HIRMS:3:2:2+9010::abgelehnt'", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOrderMessage({new TestOrder("HKUEB", nullptr), new TestOrder("HKIDN", nullptr)}, 32);
        host.rec = {};
        gAliasRemoval = {};
        CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage("HIRMG:2:2+9050::teilweise'" + c.hirms, 4));
        // Reporting is silent here, yet the texts are still expected: these reactions reach the
        // user even when the ordinary return messages are kept quiet.
        answer.ReportRueckmeldungen(true);
        std::vector<std::string> expected;
        if (c.userText != 0)
            expected.push_back(Text9001(c.userText));
        // The list is compared as a whole. A row with text 0 leaves the expectation empty, so any
        // unwanted message fails the test.
        EXPECT_EQ(host.rec.messages, expected);
        EXPECT_EQ(gAliasRemoval.calls, c.aliasRemovals);
        if (c.aliasRemovals > 0) {
            EXPECT_EQ(gAliasRemoval.country, 280);
            EXPECT_EQ(gAliasRemoval.bankCode, "12030000");
            EXPECT_EQ(gAliasRemoval.user, "kunde");
        }
        // Silent reporting must also mark the messages as reported, otherwise a later loud call
        // would bring them up again.
        for (int32_t i = 1; i <= answer.GetRueckmeldungSegmentCount(); ++i)
            EXPECT_TRUE(answer.GetRueckmeldungSegmentAt(i)->GetRueckmeldungAt(1)->IsReported());
    }
}

// Reactions that concern the order message's signature: an error at the
// signer's key in the signature head means a blocked access; 3910 asks a
// PIN/TAN access to sign anew, so the prepared signatures are given up.
TEST_F(AntwortNachrichtTest, ReactionsOnTheOrdersSignature)
{
    struct Case {
        const char* name;
        uint16_t procedure;
        const char* hirms;
        int16_t userText;
        int discarded;
    };
    // Element 7 of the signature head means a blocked access, while element 6 does not. The last
    // two rows send the same 3910 and differ only in the procedure: 32 gives up the signatures
    // once, 10 keeps them.
    const Case cases[] = {
        {"error at the signer's key", 32, "HIRMS:3:2:2+9210:7:Schluessel gesperrt'", 11, 0},
        {"error elsewhere in the signature head", 32, "HIRMS:3:2:2+9210:6:falsch'", 0, 0},
        {"sign anew, PIN/TAN", 32, "HIRMS:3:2:3+3910::neu signieren'", 0, 1},
        {"sign anew, key file", 10, "HIRMS:3:2:3+3910::neu signieren'", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDefaultOrder(c.procedure);
        // The message goes back to the new state so that it can be prepared and signed, and is
        // then marked as written before an answer to it is read.
        order->SetState(HBCINachrichtState::kNew);
        order->PrepareBody(1);
        order->Sign(*job->GetUser());
        order->SetState(HBCINachrichtState::kWritten);
        // Signing puts the signature head at number 2, where HKUEB stood before. The rows with
        // reference 2 rely on this, so the test stops here if it does not hold.
        ASSERT_EQ(order->FindSegmentByNumber(2)->GetSegmentCode().View(), "HNSHK");
        host.rec = {};
        // The medium belongs to the fixture and keeps counting across rows, so the counter has to
        // start from zero each time.
        medium->discarded = 0;
        CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(std::string("HIRMG:2:2+9050::teilweise'") + c.hirms, 4));
        answer.ReportRueckmeldungen(true);
        std::vector<std::string> expected;
        if (c.userText != 0)
            expected.push_back(Text9001(c.userText));
        EXPECT_EQ(host.rec.messages, expected);
        EXPECT_EQ(medium->discarded, c.discarded);
    }
}

TEST_F(AntwortNachrichtTest, BankMessagesReachTheHostWithTheirWholeText)
{
    MakeDefaultOrder(32);
    // At 600 characters the text is far longer than a 255 character string can hold, so any cut on
    // its way to the host shows in the comparison.
    const std::string longText(600, 'x');
    CHBCIAntwortNachricht& answer =
        ReadAnswer(WrapMessage("HIRMG:2:2+0010::ok'HIKIM:3:2+Neue AGB+" + longText + "'HIKIM:4:2+Hinweis+kurz'", 5));
    answer.Evaluate();
    ASSERT_EQ(host.rec.bankMessages.size(), 2u);
    EXPECT_EQ(host.rec.bankMessages[0].first, "Neue AGB");
    EXPECT_EQ(host.rec.bankMessages[0].second, longText);
    EXPECT_EQ(host.rec.bankMessages[1].second, "kurz");
    EXPECT_EQ(answer.GetState(), HBCINachrichtState::kEvaluated);
}

TEST_F(AntwortNachrichtTest, EvaluateDeliversAnswerSegmentsToTheJob)
{
    MakeDefaultOrder();
    CHBCIAntwortNachricht& answer =
        ReadAnswer(WrapMessage("HIRMG:2:2+0010::ok'HIUEB:3:1:2+u'HIKAZ:4:1:3+k'", 5));
    answer.Evaluate();
    for (int32_t i = 1; i <= answer.GetAntwortSegmentCount(); ++i) {
        auto* segment = dynamic_cast<TestAnswer*>(answer.GetAntwortSegmentAt(i));
        ASSERT_NE(segment, nullptr);
        // Each answer segment must be finished exactly once and with the job itself. A count of 2
        // would mean that Evaluate delivered it twice.
        EXPECT_EQ(segment->finished, 1);
        EXPECT_EQ(segment->finishedWith, job.get());
    }

    // Without a job there is nobody to deliver to.
    CHBCIAntwortNachricht orphan(300, nullptr, nullptr);
    orphan.AddSegment(new TestAnswer("HIUEB", 1, nullptr), false);
    try {
        orphan.DeliverAntwortSegmente();
        // Needed because a call that returns normally would otherwise let the test pass. Only the
        // exception with error 100 is the expected way out.
        FAIL() << "delivered without job";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 100);
    }
}

TEST_F(AntwortNachrichtTest, ContinuationCopiesTheOrderWithTheContinuationPoint)
{
    MakeDefaultOrder();
    TestOrder* kaz = OrderSegment(3);
    kaz->fMaxEintraege.SetValue(50);
    // The two 3040 with a parameter lead to two copies of HKKAZ, and the 3040 at HKUEB leads to
    // none because it names no continuation point. The ?: is an escaped colon, so the first point
    // is read as punkt:1 and not as two parameters.
    CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(
        "HIRMG:2:2+3060::Hinweise'"
        "HIRMS:3:2:3+0020::ok+3040::Weitere Daten:punkt?:1+3040::Noch mehr:punkt2'"
        "HIRMS:4:2:2+3040::ohne Aufsetzpunkt'",
        5));
    // The caller owns the returned list, here through the unique_ptr. The list in turn holds the
    // references to the copies.
    std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> followUps(order->CreateFollowUpSegments());
    ASSERT_NE(followUps, nullptr);
    ASSERT_EQ(followUps->GetCount(), 2);
    const char* points[] = {"punkt:1", "punkt2"};
    for (int32_t i = 1; i <= 2; ++i) {
        auto* copy = dynamic_cast<TestOrder*>(followUps->At(i));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, kaz);
        EXPECT_EQ(copy->GetSegmentCode().View(), "HKKAZ");
        EXPECT_EQ(copy->fAufsetzpunkt.GetValue().View(), points[i - 1]);
        // The copy carries index 2 while the original stays at 1, which tells the follow-up from
        // the first request. The limit of 50 entries is taken over unchanged.
        EXPECT_EQ(copy->GetBezugsIndex(), 2);
        EXPECT_EQ(copy->fMaxEintraege.GetValue(), 50);
        EXPECT_EQ(copy->GetRefCount(), 1); // the list's reference only
    }
    EXPECT_TRUE(kaz->fAufsetzpunkt.GetValue().IsEmpty()); // the original is untouched
    EXPECT_EQ(kaz->GetBezugsIndex(), 1);
    (void)answer;

    struct Case {
        const char* name;
        const char* body;
        bool list;
        int32_t count;
    };
    // There are two ways to get nothing. Without a usable 3040 the result is nullptr, but a 3040
    // for segment 7, which the order does not have, gives a list with no entries. Callers have to
    // cope with both.
    const Case cases[] = {
        {"no 3040", "HIRMG:2:2+0010::ok'HIRMS:3:2:3+0020::ok'", false, 0},
        {"3040 without continuation point", "HIRMG:2:2+0010::ok'HIRMS:3:2:3+3040::mehr'", false, 0},
        {"3040 for an unknown segment", "HIRMG:2:2+0010::ok'HIRMS:3:2:7+3040::mehr:p'", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDefaultOrder();
        ReadAnswer(WrapMessage(c.body, 9));
        std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> result(order->CreateFollowUpSegments());
        EXPECT_EQ(result != nullptr, c.list);
        if (result) {
            EXPECT_EQ(result->GetCount(), c.count);
        }
    }
}

TEST_F(AntwortNachrichtTest, AcknowledgementsForTheAnswersThatAskForThem)
{
    MakeDefaultOrder();
    CHBCIAntwortNachricht& answer = ReadAnswer(
        WrapMessage("HIRMG:2:2+0010::ok'HIUEB:3:1:2+u'HIQTG:4:1:3+q'HIQTG:5:1:3+r'", 6));
    // Of the three answers only the two HIQTG ask for an acknowledgement, and each gets an HKQTG
    // of its own. The caller owns the list.
    std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> acks(answer.CreateAcknowledgementSegments());
    ASSERT_NE(acks, nullptr);
    ASSERT_EQ(acks->GetCount(), 2);
    EXPECT_EQ(acks->At(1)->GetSegmentCode().View(), "HKQTG");
    EXPECT_EQ(acks->At(1)->GetRefCount(), 1);

    MakeDefaultOrder();
    CHBCIAntwortNachricht& none = ReadAnswer(WrapMessage("HIRMG:2:2+0010::ok'HIUEB:3:1:2+u'", 4));
    // When no answer asks for one, the result is nullptr and not an empty list.
    EXPECT_EQ(none.CreateAcknowledgementSegments(), nullptr);
}

TEST_F(AntwortNachrichtTest, AdoptingMovesEverythingButTheExcludedCode)
{
    // The first order message carries HKTAN (2) and HKUEB (3); the TAN
    // message's answer refers to its own HKTAN (2).
    MakeOrderMessage({new TestOrder("HKTAN", nullptr), new TestOrder("HKUEB", nullptr)});
    // The first order is moved out of the fixture because the next MakeOrderMessage fills the same
    // member with the TAN message, and both have to exist side by side.
    std::unique_ptr<CHBCIAuftragsNachricht> firstOrder = std::move(order);
    CHBCIAntwortNachricht& firstAnswer = *firstOrder->CreateAntwortNachricht();

    MakeOrderMessage({new TestOrder("HKTAN", nullptr)});
    order->SetParent(job.get());
    CHBCIAntwortNachricht& tanAnswer =
        ReadAnswer(WrapMessage("HIRMG:2:2+0010::ok'HITAN:3:1:2+t'HIUEB:4:1:2+u'", 5));
    ASSERT_EQ(tanAnswer.GetAntwortSegmentCount(), 2);
    // Remembered before the move, so that the later comparison proves the same object changed
    // hands and was not copied.
    CHBCIAntwortSegment* uebAnswer = tanAnswer.GetAntwortSegmentAt(2);

    firstAnswer.AdoptAntwortSegments(tanAnswer, CStr255_AC("HITAN"));
    ASSERT_EQ(tanAnswer.GetAntwortSegmentCount(), 1);
    EXPECT_EQ(tanAnswer.GetAntwortSegmentAt(1)->GetSegmentCode().View(), "HITAN");
    ASSERT_EQ(firstAnswer.GetAntwortSegmentCount(), 1);
    EXPECT_EQ(firstAnswer.GetAntwortSegmentAt(1), uebAnswer);
    // It answered segment 2 (HKTAN) there; here it belongs to HKUEB (3).
    EXPECT_EQ(uebAnswer->GetBezugsSegmentNumber(), 3);
    EXPECT_EQ(firstAnswer.GetSegmentCount(), 1);
    // Adopting has to update the receiving order as well: the counter of HKUEB goes to 1, and
    // without it a search starting from the order could miss the adopted answer.
    EXPECT_EQ(firstOrder->FindSegmentByNumber(3)->GetAntwortCounter(), 1);
    EXPECT_EQ(firstOrder->FindAntwortSegment(*firstOrder->FindSegmentByNumber(3)), uebAnswer);

    firstOrder.reset();
}

TEST_F(AntwortNachrichtTest, RemovingSuccessMessagesKeepsTANRequiredWarningsAndHKTAN)
{
    MakeOrderMessage({new TestOrder("HKUEB", nullptr), new TestOrder("HKTAN", nullptr)});
    CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(
        "HIRMG:2:2+0010::ok'"
        "HIRMS:3:2:2+0020::ok+0030::TAN noetig+3076::keine SCA+0900::frei+9010::Fehler'"
        "HIRMS:4:2:3+0020::ok+0030::TAN noetig'"
        "HIRMS:5:2:0+0020::ohne Bezug'",
        6));
    // For HKUEB the codes 0020 and 0900 go, while 0030, 3076 and 9010 stay. The HIRMS for HKTAN
    // keeps even its 0020, as do the one with reference 0, which names no order segment, and the
    // HIRMG.
    answer.RemoveErfolgsRueckmeldungen();
    auto codes = [&](int32_t index) {
        std::vector<int32_t> result;
        const CHBCIRueckmeldungSegment* hirms = answer.GetRueckmeldungSegmentAt(index);
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k)
            result.push_back(hirms->GetRueckmeldungAt(k)->GetCode());
        return result;
    };
    EXPECT_EQ(codes(1), (std::vector<int32_t>{30, 3076, 9010}));
    EXPECT_EQ(codes(2), (std::vector<int32_t>{20, 30}));
    EXPECT_EQ(codes(3), (std::vector<int32_t>{20}));
    EXPECT_EQ(answer.GetRueckmeldungNachricht()->GetRueckmeldungCount(), 1);
}

TEST_F(AntwortNachrichtTest, QueriesOnTheBanksReturnMessages)
{
    MakeDefaultOrder();
    // Two HIRMS, numbers 3 and 5, answer HKUEB, one answers HKKAZ, and number 6 has no reference
    // at all. Number 6 repeats the 9210 at 4,2 so that a wrong match would be noticed.
    CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(
        "HIRMG:2:2+3060::Hinweise'"
        "HIRMS:3:2:2+9210:4,2:Betrag zu hoch+3900::Hinweis zum Auftrag'"
        "HIRMS:4:2:3+0020::ok'"
        "HIRMS:5:2:2+9999::zweites HIRMS'"
        "HIRMS:6:2+9210:4,2:ohne Bezug'",
        7));
    const TestOrder* ueb = OrderSegment(2);
    const TestOrder* kaz = OrderSegment(3);
    ASSERT_TRUE(ueb && kaz);

    EXPECT_TRUE(answer.HasRueckmeldungForSegment(9210, *ueb, 4, 2));
    // Position 0,0 accepts any position. As soon as an element is given, the group element must
    // match too, so 4,0 does not find the message at 4,2.
    EXPECT_TRUE(answer.HasRueckmeldungForSegment(9210, *ueb, 0, 0));
    EXPECT_FALSE(answer.HasRueckmeldungForSegment(9210, *ueb, 4, 0));
    EXPECT_TRUE(answer.HasRueckmeldungForSegment(9999, *ueb, 0, 0)); // every matched HIRMS counts
    EXPECT_FALSE(answer.HasRueckmeldungForSegment(9210, *kaz, 0, 0));

    // The text only has to occur within the bank's text: "zu hoch" is found in "Betrag zu hoch".
    EXPECT_TRUE(answer.HasRueckmeldungForSegmentCode(9210, CStr255_AC("HKUEB"), 4, 2, CStr255_AC("zu hoch")));
    EXPECT_FALSE(answer.HasRueckmeldungForSegmentCode(9210, CStr255_AC("HKUEB"), 4, 2, CStr255_AC("zu niedrig")));
    EXPECT_TRUE(answer.HasRueckmeldungForSegmentCode(20, CStr255_AC("HKKAZ"), 0, 0, CStr255_AC()));

    EXPECT_TRUE(answer.HasFehlerForSegment(2));
    EXPECT_FALSE(answer.HasFehlerForSegment(3));
    // A segment number that no return message refers to simply counts as having no error.
    EXPECT_FALSE(answer.HasFehlerForSegment(998));
    EXPECT_TRUE(answer.HasRueckmeldungenForSegment(*kaz));
    EXPECT_TRUE(answer.HasFehlerAtPosition(CStr255_AC("HKUEB"), 4, 2));
    EXPECT_FALSE(answer.HasFehlerAtPosition(CStr255_AC("HKKAZ"), 0, 0));

    // This query covers the whole answer: 3060 is found in the HIRMG and 20 in an HIRMS.
    EXPECT_TRUE(answer.HasRueckmeldung(3060));
    EXPECT_TRUE(answer.HasRueckmeldung(20));
    EXPECT_FALSE(answer.HasRueckmeldung(10));

    // An HIRMS without reference is never matched to an order.
    EXPECT_EQ(answer.FindRueckmeldungSegment(kHBCISegmentNumberNotAvailable)->GetSegmentNumber(), 6);
    EXPECT_FALSE(answer.HasFehlerAtPosition(CStr255_AC("HNHBK"), 0, 0));

    // Only the first matching return message goes.
    answer.RemoveRueckmeldung(9210, *ueb);
    EXPECT_FALSE(answer.HasRueckmeldungForSegment(9210, *ueb, 0, 0));
    EXPECT_TRUE(answer.HasRueckmeldungForSegment(3900, *ueb, 0, 0));
    EXPECT_TRUE(answer.HasRueckmeldung(9210)); // the unmatched HIRMS keeps its own

    CHBCIRueckmeldungSegment* first = answer.FindRueckmeldungSegment(2);
    answer.RemoveRueckmeldungSegment(first);
    // Four HIRMS become three in the list. With number 3 gone, the search for order segment 2
    // moves on to number 5, while the body keeps all five segments.
    EXPECT_EQ(answer.GetRueckmeldungSegmentCount(), 3);
    EXPECT_EQ(answer.FindRueckmeldungSegment(2)->GetSegmentNumber(), 5);
    EXPECT_EQ(answer.GetSegmentCount(), 5); // it stays in the body
}

// A lone HIRMG need be neither signed nor encrypted: that is how a bank
// rejects what it could not read. With more in it the answer must carry the
// protection of the dialog.
TEST_F(AntwortNachrichtTest, OnlyALoneHIRMGMayComeUnprotected)
{
    struct Case {
        const char* name;
        const char* body;
        bool expectComplaint;
    };
    const Case cases[] = {
        {"lone HIRMG", "HIRMG:2:2+9800::Dialog abgebrochen'", false},
        {"HIRMG and HIRMS", "HIRMG:2:2+0010::ok'HIRMS:3:2:2+0020::ok'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDefaultOrder(10); // a key file: sign and encrypt
        host.rec = {};
        CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(c.body, 9));
        const auto& reported = host.rec.rueckmeldungen;
        // Looks for the kernel's own 9900. A 9900 sent by the bank would not count as a complaint
        // about missing protection.
        const bool complained = std::any_of(reported.begin(), reported.end(),
                                            [](const auto& r) { return r.code == 9900 && !r.fromBank; });
        EXPECT_EQ(complained, c.expectComplaint);
        EXPECT_EQ(answer.IsSecuredAsRequired(), !c.expectComplaint);
        // Holds for both rows. An unprotected lone HIRMG is accepted without complaint, but it
        // still does not suffice to confirm that an order was carried out.
        EXPECT_FALSE(answer.CanConfirmExecution());
    }
}

TEST_F(AntwortNachrichtTest, HBCIVersionComesFromTheHeadOrTheOrder)
{
    MakeDefaultOrder();
    // The head says 220 and the order 300, so the two sources can be told apart. Once the field in
    // the head is marked as not available, the version of the order takes its place.
    CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage("HIRMG:2:2+0010::ok'", 3, 220));
    EXPECT_EQ(answer.GetHBCIVersion(), 220);
    answer.GetKopf()->fHBCIVersion.SetNotAvailable();
    EXPECT_EQ(answer.GetHBCIVersion(), 300);
}

} // namespace

}  // namespace UHBCIAntwortNachricht_test

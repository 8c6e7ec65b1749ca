/*
 * Checks how an order message works out its execution status and error texts from return messages,
 * both those in the bank's answer and those the kernel files itself. The fixture builds an order
 * with a transfer and a collective order, reads an answer made from wire segments into it, and
 * then asks the order, not the answer. A verdict is sought for the item or segment first and falls
 * back to the one for the whole message. Table rows drive most of the tests, and a new order is
 * made for each row so that no return message or state carries over. The last test leaves messages
 * out and judges a single HIRMS on its own.
 */
#include "UHBCIAusfuehrungsStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UHBCIAntwortNachricht_test_support.h"

namespace UHBCIAusfuehrungsStatus_test {

using namespace answer_test;

namespace {

// The description up to its field-name part: which return message was
// chosen, without the referenced element's localized name.
std::string Lead(const CStr255_AC& description)
{
    // Without a "; " in the text, find returns npos and substr then keeps the whole text, so an
    // empty description stays empty and can be compared with "".
    const std::string text(description.View());
    return text.substr(0, text.find("; "));
}

// kNotExecuted stands in none of the tables; one check uses it to show that an order in these
// states does not report it.
constexpr int32_t kNotExecuted = HBCIExecutionStatus::kNotExecuted;
constexpr int32_t kExecuted = HBCIExecutionStatus::kExecuted;
constexpr int32_t kOpen = HBCIExecutionStatus::kOpen;
constexpr int32_t kFailed = HBCIExecutionStatus::kFailed;

// The order message of every case: a transfer (segment 2) and a collective
// order (segment 3) whose items are "A" and "B".
class AusfuehrungsStatusTest : public AnswerTestBase {
protected:
    // PIN/TAN unless told otherwise: its answers need neither signature nor
    // encryption of their own, so the return messages alone decide.
    void MakeOrder(uint16_t procedure = 32, bool encrypt = true)
    {
        // The order of this list decides the segment numbers: the first entry becomes segment 2,
        // the second segment 3. The tests ask by these numbers, so swapping the entries would turn
        // the questions about the transfer into questions about the collective order.
        MakeOrderMessage({new TestOrder("HKUEB", nullptr), new TestOrder("HKSUB", nullptr)}, procedure, encrypt);
        // The items are not added to the message. They serve as keys for the question "what became
        // of this item", where "A" or "B" is compared with the parameters of a return message such
        // as 3220::...:A.
        itemA = std::make_unique<TestOrder>("HKUEB", nullptr, "A");
        itemB = std::make_unique<TestOrder>("HKUEB", nullptr, "B");
    }

    // The queries get raw pointers to these, which stay valid until the next MakeOrder replaces
    // the items.
    std::unique_ptr<TestOrder> itemA;
    std::unique_ptr<TestOrder> itemB;
};

// One row: the bank's HIRMG and HIRMS (wire segments, empty for none) and
// what the order message makes of them.
struct StatusCase {
    const char* name;
    // The last number in an HIRMS head names the order segment it answers: HIRMS:3:2:2 is segment
    // 3 of the answer, version 2, about order segment 2.
    std::string segments;
    // This is also the fallback for orders without a verdict of their own. With HIRMG 9340 and an
    // HIRMS of 1234, the 1234 belongs to no class, so the transfer takes over the message's
    // kFailed.
    int32_t nachricht;     // GetNachrichtStatus
    int32_t transfer;      // GetExecutionStatus(2)
    // Differs from itemB where 3220 names A beside a success: A fails, B keeps the 0020. In the
    // row with 9010 and 3210 for B both fail, because the 9010 already counts against the whole
    // collective order.
    int32_t itemA;         // GetExecutionStatus(3, item A)
    int32_t itemB;         // GetExecutionStatus(3, item B)
    const char* errorText; // GetErrorText(2), "" for none
};

// Traced for "success, then a counted error": 3060 is a warning, so the message counts as
// executed. The HIRMS for segment 2 holds 0020 and 9010, a contradiction that makes the transfer
// kOpen, while both items have no HIRMS and follow the message. A 9050 in the HIRMG merely points
// to errors elsewhere and fails the message when an envelope segment, 998 or 999, has an error.
const StatusCase kStatusCases[] = {
    {"message and order accepted", "HIRMG:2:2+0010::Nachricht entgegengenommen.'HIRMS:3:2:2+0020::Ausgefuehrt.'",
     kExecuted, kExecuted, kExecuted, kExecuted, ""},
    {"9000 in the order's HIRMS after an error", "HIRMG:2:2+0010::ok'HIRMS:3:2:2+9010::abgelehnt+9000::unklar'",
     kExecuted, kOpen, kExecuted, kExecuted, "9000 unklar"},
    {"9000 before the error", "HIRMG:2:2+0010::ok'HIRMS:3:2:2+9000::unklar+9010::abgelehnt'", kExecuted, kOpen,
     kExecuted, kExecuted, "9000 unklar"},
    {"success, then a counted error", "HIRMG:2:2+3060::Hinweise'HIRMS:3:2:2+0020::ok+9010::Betrag zu hoch'",
     kExecuted, kOpen, kExecuted, kExecuted, "9010 Betrag zu hoch"},
    {"only a counted error", "HIRMG:2:2+9050::Teilweise fehlerhaft'HIRMS:3:2:2+9010::Betrag zu hoch'", kExecuted,
     kFailed, kExecuted, kExecuted, "9010 Betrag zu hoch"},
    {"the last error decides the text", "HIRMG:2:2+9050::teilweise'HIRMS:3:2:2+9010::erster+9020::zweiter'",
     kExecuted, kFailed, kExecuted, kExecuted, "9020 zweiter"},
    {"only warnings", "HIRMG:2:2+3060::Hinweise'HIRMS:3:2:2+3076::Keine SCA+3010::Keine Daten'", kExecuted,
     kExecuted, kExecuted, kExecuted, ""},
    {"codes outside the classes follow the message", "HIRMG:2:2+9340::Signatur falsch'HIRMS:3:2:2+1234::sonderbar'",
     kFailed, kFailed, kFailed, kFailed, "9340 Signatur falsch"},
    {"no HIRMS for the order", "HIRMG:2:2+0010::ok'", kExecuted, kExecuted, kExecuted, kExecuted, ""},
    {"an HIRMS for segment 0 leaves every other order open", "HIRMG:2:2+0010::ok'HIRMS:3:2:0+9010::irgendwas'",
     kExecuted, kOpen, kOpen, kOpen, ""},
    {"HIRMG 9050 alone, no envelope error", "HIRMG:2:2+9050::Teilweise fehlerhaft'", kExecuted, kExecuted, kExecuted,
     kExecuted, ""},
    {"HIRMG 9050 with an error for the HNVSD", "HIRMG:2:2+9050::Teilweise fehlerhaft'HIRMS:3:2:999+9010::kaputt'",
     kFailed, kFailed, kFailed, kFailed, ""},
    {"no HIRMG, errors for the HNVSK", "HIRMS:2:2:998+9010::nicht entschluesselbar'", kFailed, kFailed, kFailed,
     kFailed, ""},
    {"message 9000 is decisive", "HIRMG:2:2+9010::abgelehnt+9000::nicht bearbeitet+0010::ok'", kOpen, kOpen, kOpen,
     kOpen, "9000 nicht bearbeitet"},
    {"message error text skips 9050", "HIRMG:2:2+9050::teilweise+9800::Dialog abgebrochen'", kFailed, kFailed,
     kFailed, kFailed, "9800 Dialog abgebrochen"},
    {"3220 names item A of the collective order",
     "HIRMG:2:2+3060::Hinweise'HIRMS:3:2:3+0020::ok+3220::Posten nicht ausgefuehrt:A'", kExecuted, kExecuted,
     kFailed, kExecuted, ""},
    {"3210 names item B after a counted error",
     "HIRMG:2:2+9050::teilweise'HIRMS:3:2:3+9010::teilweise+3210::Posten abgelehnt:X:B'", kExecuted, kExecuted,
     kFailed, kFailed, ""},
    {"empty HIRMG falls back to sent", "HIRMG:2:2'HIRMS:3:2:2+0020::ok'", kOpen, kExecuted, kOpen, kOpen, ""},
};

// The same order is asked at three levels, message, segment and item, so a change to the fallback
// between them shows up as a mismatch in the row that depends on it.
TEST_F(AusfuehrungsStatusTest, ReturnCodeCombinations)
{
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(c.name);
        MakeOrder();
        CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(c.segments, 9));
        (void)answer;
        EXPECT_EQ(order->GetNachrichtStatus(), c.nachricht);
        // A null item asks about the segment as a whole.
        EXPECT_EQ(order->GetExecutionStatus(2, nullptr), c.transfer);
        EXPECT_EQ(order->GetExecutionStatus(3, itemA.get()), c.itemA);
        EXPECT_EQ(order->GetExecutionStatus(3, itemB.get()), c.itemB);
        EXPECT_EQ(Lead(order->GetErrorText(2, nullptr)), c.errorText);
        // The segments ask the same through their message.
        EXPECT_EQ(order->FindSegmentByNumber(2)->GetExecutionStatus(), c.transfer);
    }
}

// Two 3220 entries name A and C. For A the entry with its own name gives the text, with the name
// added in brackets; B is named by neither, so the 0020 decides.
TEST_F(AusfuehrungsStatusTest, ItemErrorTextsNameTheItem)
{
    MakeOrder();
    ReadAnswer(WrapMessage(
        "HIRMG:2:2+3060::Hinweise'HIRMS:3:2:3+0020::ok+3220::Posten nicht ausgefuehrt:A+3220::anderer:C'", 9));
    EXPECT_EQ(Lead(order->GetErrorText(3, itemA.get())), "3220 Posten nicht ausgefuehrt (A)");
    // A success decides: item B has no error text, even an empty one stands.
    EXPECT_EQ(std::string(order->GetErrorText(3, itemB.get()).View()), "");
}

// With no answer read, no state leads to kExecuted: kNew and kReading give kFailed, the other four
// kOpen, and the transfer follows the message.
TEST_F(AusfuehrungsStatusTest, WithoutAnswerTheStateDecides)
{
    struct Case {
        int32_t state;
        int32_t expected;
    };
    const Case cases[] = {
        {HBCINachrichtState::kNew, kFailed},     {HBCINachrichtState::kWriteBroken, kOpen},
        {HBCINachrichtState::kWritten, kOpen},   {HBCINachrichtState::kReading, kFailed},
        {HBCINachrichtState::kRead, kOpen},      {HBCINachrichtState::kEvaluated, kOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        MakeOrder();
        order->SetState(c.state);
        EXPECT_EQ(order->GetNachrichtStatus(), c.expected);
        EXPECT_EQ(order->GetExecutionStatus(2, nullptr), c.expected);
    }
    // Never produced here: "not executed" belongs to orders never sent.
    EXPECT_NE(order->GetNachrichtStatus(), kNotExecuted);
}

// The 0020 for segment 2 and the 9010 for segment 3 would settle both orders, but in an incomplete
// answer neither counts.
TEST_F(AusfuehrungsStatusTest, AnIncompleteAnswerLeavesEveryOrderOpen)
{
    MakeOrder();
    CHBCIAntwortNachricht& answer =
        ReadAnswer(WrapMessage("HIRMS:2:2:2+0020::ok'HIRMS:3:2:3+9010::abgelehnt'", 9));
    answer.ReportRueckmeldungen(false); // no HIRMG: incomplete
    // Asserted before the status checks, so that a kOpen below can be put down to the incomplete
    // answer.
    ASSERT_TRUE(answer.IsIncomplete());
    EXPECT_EQ(order->GetExecutionStatus(2, nullptr), kOpen);
    EXPECT_EQ(order->GetExecutionStatus(3, itemA.get()), kOpen);
    EXPECT_EQ(answer.GetNachrichtStatus(), kOpen); // an answer never decides itself
}

// The Intern queries look at what the kernel filed, not at the bank's codes. Their default
// differs: a written order with nothing filed is kExecuted here, while the bank-side question
// without an answer gives kOpen.
TEST_F(AusfuehrungsStatusTest, TheKernelsOwnReturnMessages)
{
    struct Case {
        const char* name;
        std::vector<int32_t> global;
        std::vector<int32_t> segment2;
        int32_t state;
        int32_t nachricht;
        int32_t segment;
        // Codes are filed as positive numbers but appear in the text with a minus sign: 9110 with
        // text "t" reads "-9110 t".
        const char* text;
    };
    // The sequence matters for the text, not for the class: 9110 then 9210 reports the later
    // error, but 9000 wins over a 9110 filed after it. On the message a later 20 does not soften a
    // 9010, so the result stays kFailed.
    const Case cases[] = {
        {"nothing filed, written", {}, {}, HBCINachrichtState::kWritten, kExecuted, kExecuted, ""},
        {"nothing filed, new", {}, {}, HBCINachrichtState::kNew, kFailed, kFailed, ""},
        {"a warning on the segment", {}, {3900}, HBCINachrichtState::kWritten, kExecuted, kExecuted, ""},
        {"an error on the segment", {}, {9110, 9210}, HBCINachrichtState::kWritten, kExecuted, kFailed, "-9210 t"},
        {"9000 on the segment", {}, {9000, 9110}, HBCINachrichtState::kWritten, kExecuted, kOpen, "-9000 t"},
        {"message error, then 9000", {9010, 9000}, {}, HBCINachrichtState::kWritten, kOpen, kOpen, "-9000 t"},
        {"message error", {9010, 20}, {}, HBCINachrichtState::kWritten, kFailed, kFailed, "-9010 t"},
        {"segment text before message text", {9010}, {9110}, HBCINachrichtState::kWritten, kFailed, kFailed,
         "-9110 t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOrder();
        order->SetState(c.state);
        for (int32_t code : c.global)
            order->AddRueckmeldung(new CHBCIRueckmeldung(nullptr, code, CStr255_AC("t"), CStr255_AC()));
        // The 2 ties the return message to the transfer; the message as a whole keeps its own
        // verdict, as in the row where 9110 and 9210 fail the segment and the message stays
        // kExecuted.
        for (int32_t code : c.segment2)
            order->AddSegmentRueckmeldung(new CHBCIRueckmeldung(nullptr, code, CStr255_AC("t"), CStr255_AC()), 2);
        EXPECT_EQ(order->GetInternNachrichtStatus(), c.nachricht);
        EXPECT_EQ(order->GetInternExecutionStatus(2, nullptr), c.segment);
        EXPECT_EQ(Lead(order->GetInternErrorText(2, nullptr)), c.text);
        // Without answer the bank-side text falls back to the kernel's.
        EXPECT_EQ(Lead(order->GetErrorText(2, nullptr)), c.text);
    }
}

// An answer that neither carries a signature nor came encrypted, in a
// dialog that signs and encrypts, could have been written by anybody: it
// may reject orders, but it cannot confirm them.
TEST_F(AusfuehrungsStatusTest, AnUnprotectedAnswerNeverConfirmsExecution)
{
    // The signature head takes segment number 2, which is why the bodies below start at 3. Its
    // control reference 9999999 comes back in the HNSHA, which ties the two together.
    const std::string signatureHead =
        "HNSHK:2:4+PIN:2+999+9999999+1+1+2::SYSID+1+1:20190102:030405+1:999:1+6:10:16+280:12030000:kunde:S:0:0'";
    const std::string signatureEnd = "HNSHA:5:2+9999999'";
    struct Case {
        const char* name;
        uint16_t procedure;
        bool encrypted; // whether the dialog encrypts
        bool sign;
        std::string body;
        int32_t nachricht;
        int32_t transfer;
    };
    // The same 0010 and 0020 give kExecuted for PIN/TAN and kOpen for an unsigned key file answer.
    // A signature alone does not help where the dialog encrypts; it suffices once encryption is
    // off. Rejections get through in any case: 9800 still fails the message, and 9010 the
    // transfer.
    const Case cases[] = {
        {"forged lone HIRMG 0010, key file", 10, true, false, "HIRMG:3:2+0010::Nachricht entgegengenommen.'", kOpen,
         kOpen},
        {"forged HIRMG and HIRMS, key file", 10, true, false, "HIRMG:3:2+0010::ok'HIRMS:4:2:2+0020::ok'", kOpen,
         kOpen},
        {"unprotected rejection still counts", 10, true, false, "HIRMG:3:2+9800::Dialog abgebrochen'", kFailed,
         kFailed},
        {"unprotected order rejection", 10, true, false, "HIRMG:3:2+9050::teilweise'HIRMS:4:2:2+9010::nein'", kOpen,
         kFailed},
        {"signed but not encrypted, key file", 10, true, true, "HIRMG:3:2+0010::ok'HIRMS:4:2:2+0020::ok'", kOpen,
         kOpen},
        {"signed, dialog without encryption", 10, false, true, "HIRMG:3:2+0010::ok'HIRMS:4:2:2+0020::ok'",
         kExecuted, kExecuted},
        {"PIN/TAN", 32, true, false, "HIRMG:3:2+0010::ok'HIRMS:4:2:2+0020::ok'", kExecuted, kExecuted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOrder(c.procedure, c.encrypted);
        const std::string body = c.sign ? signatureHead + c.body + signatureEnd : c.body;
        CHBCIAntwortNachricht& answer = ReadAnswer(WrapMessage(body, 9));
        answer.Evaluate();
        EXPECT_EQ(order->GetNachrichtStatus(), c.nachricht);
        EXPECT_EQ(order->GetExecutionStatus(2, nullptr), c.transfer);
    }
}

// With no message to fall back on, kNoVerdict becomes visible. A warning alone counts as success
// ({3076}), but beside an error it does not: {3060, 9010} fails, whereas {20, 9010} is open in
// either order.
TEST(AusfuehrungsStatusScans, SegmentVerdictOfOneHIRMS)
{
    // This test runs outside the fixture and so sets up the element read buffer itself. The
    // segments live inside the loop and are gone before the buffer is released at the end.
    AllocateElementReadBuffer(kElementReadBufferCapacity);
    struct Case {
        std::vector<int32_t> codes;
        int32_t expected;
    };
    const Case cases[] = {
        {{}, HBCIAusfuehrungsStatus::kNoVerdict},
        {{20}, kExecuted},
        {{3076}, kExecuted},
        {{1234}, HBCIAusfuehrungsStatus::kNoVerdict},
        {{9010}, kFailed},
        {{20, 9010}, kOpen},
        {{9010, 20}, kOpen},
        {{9010, 9000}, kOpen},
        {{3060, 9010}, kFailed},
    };
    for (const Case& c : cases) {
        CHBCIRueckmeldungSegment hirms(2, nullptr);
        for (int32_t code : c.codes)
            hirms.AddRueckmeldung(code, CStr255_AC("t"));
        EXPECT_EQ(HBCISegmentVerdictOfRueckmeldungen(hirms, nullptr), c.expected) << ::testing::PrintToString(c.codes);
    }
    FreeElementReadBuffer();
}

} // namespace

}  // namespace UHBCIAusfuehrungsStatus_test

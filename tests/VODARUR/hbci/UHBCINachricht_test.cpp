// Messages: numbering, size, signing, encryption, writing, logging and
// reading, with a fake medium that signs with a checksum (or PIN/TAN) and
// encrypts by XOR, so that every step can be checked byte for byte.
#include "UHBCINachricht_test_support.h"

#include "UHBCIDialogSpezifikation.h"
#include "UHBCIJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace UHBCINachricht_test {

namespace msgtest = zentavo_test_messages;
using msgtest::MessageFixture;
using msgtest::SegmentKeys;
using msgtest::SplitSegments;

namespace {

// One layout: the number of signatures and orders put into a message, and the segments its written
// form must then contain, each given as code and segment number, from HNHBK to HNHBS.
struct NumberingCase {
    int signatures;
    int bodies;
    std::vector<std::string> expected;
};

class NachrichtNumbering : public MessageFixture, public ::testing::WithParamInterface<NumberingCase> {};

// Builds the message in the order the class needs: add orders, announce the number of signatures
// with PrepareBody, then sign exactly that many times. The announcement has to come first because
// the signature heads stand before the orders and shift their numbers: with two signatures, the
// single order becomes segment 4.
TEST_P(NachrichtNumbering, SegmentsAreNumberedInWireOrderAndSizeIsTheWrittenLength)
{
    const NumberingCase& c = GetParam();
    auto job = MakeJob(/*pinTan=*/false);
    CHBCIAuftragsNachricht message(300, job.get());
    for (int i = 0; i < c.bodies; ++i)
        message.AddSegment(new msgtest::TestOrder(1, nullptr, "order"), true);
    message.SetNachrichtennummer(2);
    message.PrepareBody(c.signatures);
    for (int i = 0; i < c.signatures; ++i)
        message.Sign(*fUser);

    const std::string wire = WriteToString(message);
    EXPECT_EQ(SegmentKeys(wire), c.expected);
    // The size is declared in the first segment, before the rest has gone out, so it must already
    // count everything that follows, signature ends included.
    EXPECT_EQ(msgtest::DeclaredSize(wire), wire.size());
    EXPECT_EQ(message.GetState(), HBCINachrichtState::kWritten);
    // One message head, one HNSHK and one HNSHA per signature, the orders, then the end itself.
    // For one signature and three orders that gives 2 * 1 + 2 + 3 = 7, matching HNHBS:7 in the
    // table below.
    EXPECT_EQ(message.GetAbschluss()->GetSegmentNumber(), 2 * c.signatures + 2 + c.bodies);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NachrichtNumbering,
    ::testing::Values(NumberingCase{0, 1, {"HNHBK:1", "HKTST:2", "HNHBS:3"}},
                      NumberingCase{1, 3, {"HNHBK:1", "HNSHK:2", "HKTST:3", "HKTST:4", "HKTST:5", "HNSHA:6", "HNHBS:7"}},
                      NumberingCase{2, 1, {"HNHBK:1", "HNSHK:2", "HNSHK:3", "HKTST:4", "HNSHA:5", "HNSHA:6", "HNHBS:7"}},
                      NumberingCase{0, 0, {"HNHBK:1", "HNHBS:2"}}),
    [](const auto& info) {
        // Yields names such as 1signatures_3orders. GoogleTest accepts only letters, digits and
        // underscores here and needs each name to be unique, so a new case must differ in at least
        // one of the two counts.
        return std::to_string(info.param.signatures) + "signatures_" + std::to_string(info.param.bodies) + "orders";
    });

// Signatures nest like brackets: the head of the first signature comes first and its end comes
// last. The seven segments are the head (0), HNSHK (1, 2), the order (3), HNSHA (4, 5) and the end
// (6), and the control reference shows which end belongs to which head.
TEST_F(MessageFixture, SignatureEndsCloseTheirHeadsInReverseOrder)
{
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
    message.PrepareBody(2);
    message.Sign(*fUser);
    message.Sign(*fUser);
    const std::vector<std::string> segments = SplitSegments(WriteToString(message));
    ASSERT_EQ(segments.size(), 7u);
    EXPECT_NE(segments[1].find("REF1"), std::string::npos);
    EXPECT_NE(segments[2].find("REF2"), std::string::npos);
    EXPECT_NE(segments[4].find("REF2"), std::string::npos); // inner pair closes first
    EXPECT_NE(segments[5].find("REF1"), std::string::npos);
    EXPECT_EQ(fMedium->completedSignatureHeads, 2);
}

// A first message with ten characters of text measures the fixed overhead; the second is then
// padded to exactly 345 bytes. This works because each 'a' adds one byte to the wire, as the
// letter needs no escape character.
TEST_F(MessageFixture, SizeElementAlwaysHasTwelveDigits)
{
    auto job = MakeJob(false);
    // Writes the message without a call to PrepareBody or Sign, so an unsigned message can be
    // written straight after its segments were added.
    auto sizeFor = [&](size_t textLength) {
        CHBCIAuftragsNachricht message(300, job.get());
        message.AddSegment(new msgtest::TestOrder(1, nullptr, std::string(textLength, 'a')), true);
        return WriteToString(message);
    };
    const size_t base = sizeFor(10).size();
    // Guards the subtraction below: both operands are unsigned, so a base above 345 would wrap
    // round to a huge text length instead of going negative.
    ASSERT_LT(base, 345u);
    const std::string wire = sizeFor(10 + (345 - base));
    ASSERT_EQ(wire.size(), 345u);
    // The 23 characters are the ten of "HNHBK:1:3+", the twelve digits and the closing plus sign.
    EXPECT_EQ(wire.substr(0, 23), "HNHBK:1:3+000000000345+");
}

// Builds the same signed message twice, once in plain form and once encrypted, and checks that
// decrypting the envelope gives back every byte between the plain message's head and end. Both
// signatures must therefore come out with identical bytes, or the comparison fails.
TEST_F(MessageFixture, EncryptedMessageCarriesExactlyThePlainMiddleInItsEnvelope)
{
    auto job = MakeJob(false);
    auto build = [&](bool encrypt) {
        auto message = std::make_unique<CHBCIAuftragsNachricht>(300, job.get());
        // The text contains the separators, the escape character and the binary marker of the HBCI
        // syntax, so the comparison also covers escaped data inside the envelope.
        for (int i = 0; i < 2; ++i)
            message->AddSegment(new msgtest::TestOrder(1, nullptr, "pay ?+:'@ me"), true);
        message->SetNachrichtennummer(3);
        message->PrepareBody(1);
        message->Sign(*fUser);
        // Encryption comes after signing, so that the signature head and end are inside the
        // envelope too.
        if (encrypt)
            message->Encrypt(*fUser);
        return message;
    };
    auto plainMessage = build(false);
    auto cryptMessage = build(true);
    // Checked before anything is written: the crypt head is completed by Encrypt itself, not by
    // the later write.
    EXPECT_EQ(fMedium->completedCryptHeads, 1);
    const std::string plain = WriteToString(*plainMessage);
    const std::string crypt = WriteToString(*cryptMessage);

    // The envelope segments carry the fixed numbers 998 and 999 and do not take part in the count.
    // The end keeps the number it has in the plain message: head 1, HNSHK 2, orders 3 and 4, HNSHA
    // 5, end 6.
    EXPECT_EQ(SegmentKeys(crypt), (std::vector<std::string>{"HNHBK:1", "HNVSK:998", "HNVSD:999", "HNHBS:6"}));
    EXPECT_EQ(msgtest::DeclaredSize(crypt), crypt.size());

    const std::vector<std::string> plainSegments = SplitSegments(plain);
    std::string middle;
    // Leaves out the first and last segment, because the message head and end stay outside the
    // envelope. Writing the bound as i + 1 < size avoids an unsigned underflow if the list were
    // empty.
    for (size_t i = 1; i + 1 < plainSegments.size(); ++i)
        middle += plainSegments[i];
    // The third segment is HNVSD. Applying XOR a second time undoes the fake encryption, so its
    // binary payload turns back into the plain middle.
    EXPECT_EQ(msgtest::Xor(msgtest::BinaryPayload(SplitSegments(crypt)[2])), middle);
    // Head and end are the same apart from the size.
    EXPECT_EQ(SplitSegments(crypt).back(), plainSegments.back());
}

// A finished write moves the state to written, and a further WriteMessage then puts out nothing
// rather than sending the order twice. Only an explicit return to the new state allows another
// write. This message was never signed or encrypted, so resetting the state is enough; the
// ProtectedResend tests below cover the stricter case.
TEST_F(MessageFixture, WritingTwiceWritesNothingTheSecondTime)
{
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
    EXPECT_FALSE(WriteToString(message).empty());
    EXPECT_TRUE(WriteToString(message).empty());
    message.SetState(HBCINachrichtState::kNew); // the job resends after a failed delivery check
    const std::string again = WriteToString(message);
    EXPECT_EQ(msgtest::DeclaredSize(again), again.size());
}

// The state after a failed write tells the caller whether the message may have arrived. As long as
// the end segment has not been started, the receiver cannot hold a complete message and the state
// stays new. Once the failure hits the end segment, delivery is unknown and the state becomes
// kWriteBroken.
TEST_F(MessageFixture, OutputFailureWhileHandingOverTheEndLeavesDeliveryUncertain)
{
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
    message.PrepareBody(0);
    // A complete write first finds the total length, from which the second failure point is
    // derived. It leaves the message in the written state, hence the reset that follows; without
    // it the writes below would put out nothing and throw nothing.
    const int32_t total = static_cast<int32_t>(WriteToString(message).size());
    message.SetState(HBCINachrichtState::kNew);

    // Ten bytes end within the message head, long before the end segment.
    msgtest::FailingStream failsEarly(10);
    EXPECT_THROW(message.WriteMessage(failsEarly), CException_AC);
    EXPECT_EQ(message.GetState(), HBCINachrichtState::kNew);

    // Three bytes short of the total falls inside the closing HNHBS segment.
    msgtest::FailingStream failsAtEnd(total - 3);
    EXPECT_THROW(message.WriteMessage(failsAtEnd), CException_AC);
    EXPECT_EQ(message.GetState(), HBCINachrichtState::kWriteBroken);
}

// A segment that is not an order is reported but not refused: it still counts as a segment of the
// message. The log entry points at the offending segment and carries the message number as its
// parameter, so the number has to be set before the segment is added.
TEST_F(MessageFixture, NonOrderSegmentStaysInOrderMessageWithWarning3900)
{
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht message(300, job.get());
    message.SetNachrichtennummer(4);
    auto* foreign = new msgtest::TestPlainSegment(1, nullptr);
    message.AddSegment(foreign, true);
    EXPECT_EQ(message.GetSegmentCount(), 1);
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(HBCINachrichtErr::kSegmentNotAllowed));
    const auto& entries = CHBCIElementErrorLog::Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().element, foreign);
    EXPECT_EQ(entries.back().parameter.View(), "4");
}

// Follows the TAN through the states. It stays empty while the message is unwritten, even though a
// signature exists, and is handed out once the message has gone out. Signature indexes start at 1,
// and an index beyond the last signature gives an empty TAN rather than an error.
TEST_F(MessageFixture, PrepareBodyDropsSignaturesAndTANIsOnlyGivenAfterWriting)
{
    auto job = MakeJob(true);
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
    message.PrepareBody(1);
    message.Sign(*fUser);
    ASSERT_EQ(message.GetSignatureCount(), 1);
    EXPECT_EQ(message.GetTAN(1).Length(), 0); // state 0
    // Preparing again starts over with no signatures, since the old ones belonged to the previous
    // body. The caller has to sign anew, as the next step does.
    message.PrepareBody(1);
    EXPECT_EQ(message.GetSignatureCount(), 0);
    message.Sign(*fUser);
    WriteToString(message);
    EXPECT_EQ(message.GetTAN(1).View(), fMedium->tan);
    EXPECT_EQ(message.GetTAN(2).Length(), 0);
}

// With a user who has no security medium, both Sign and Encrypt throw the specific error code. The
// failed Sign must not leave a half-made signature behind, which the count of zero confirms.
TEST_F(MessageFixture, SigningWithoutMediumFailsInAnOrderlyWay)
{
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
    message.PrepareBody(1);
    CRefCountingPtr_AC<msgtest::TestUser> noMedium(new msgtest::TestUser(10, nullptr));
    EXPECT_EQ(msgtest::ErrorOf([&] { message.Sign(*noMedium); }), kHBCIErrNoSicherheitsMedium);
    EXPECT_EQ(msgtest::ErrorOf([&] { message.Encrypt(*noMedium); }), kHBCIErrNoSicherheitsMedium);
    EXPECT_EQ(message.GetSignatureCount(), 0);
}

// Return messages can be filed by order index or by segment number, and both ways must meet in the
// same HIRMS. Without signatures the two orders are segments 2 and 3, so index 2 and segment
// number 3 name the same order. Whatever matches no order goes into the message-wide HIRMG.
TEST_F(MessageFixture, OwnReturnMessagesAreFiledBySegment)
{
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "y"), true);
    message.AddSegmentRueckmeldungByIndex(new CHBCIRueckmeldung(nullptr, 9110, CStr255_AC("a"), CStr255_AC()), 2);
    message.AddSegmentRueckmeldung(new CHBCIRueckmeldung(nullptr, 9120, CStr255_AC("b"), CStr255_AC()), 3);
    // There is no seventh order, so this entry is not lost but lands in the HIRMG, as does the
    // next one, which states outright that it has no segment number.
    message.AddSegmentRueckmeldungByIndex(new CHBCIRueckmeldung(nullptr, 9800, CStr255_AC("c"), CStr255_AC()), 7);
    message.AddSegmentRueckmeldung(new CHBCIRueckmeldung(nullptr, 9801, CStr255_AC("d"), CStr255_AC()),
                                   kHBCISegmentNumberNotAvailable);
    // A null return message is ignored; the HIRMG count of 2 below would otherwise be off.
    message.AddRueckmeldung(nullptr);
    // One HIRMS with two entries (9110 and 9120) and a HIRMG with two entries (9800 and 9801).
    ASSERT_EQ(message.GetOwnHIRMSCount(), 1);
    EXPECT_EQ(message.FindOwnHIRMS(3)->GetRueckmeldungCount(), 2);
    ASSERT_NE(message.GetOwnHIRMG(), nullptr);
    EXPECT_EQ(message.GetOwnHIRMG()->GetRueckmeldungCount(), 2);
    // The lookup covers both places: 9120 is filed under a segment, 9801 under the message as a
    // whole.
    EXPECT_TRUE(message.HasRueckmeldung(9120));
    EXPECT_TRUE(message.HasRueckmeldung(9801));
    EXPECT_FALSE(message.HasRueckmeldung(9000));
}

// Three orders name two different accounts, and the repeated one is counted once. The count
// returned is the number of distinct accounts, not the number of records filled in, so a caller
// can ask with capacity 0 and a null buffer first and then allocate.
TEST_F(MessageFixture, EigenkontoDatenAreCollectedOncePerAccount)
{
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestAccountOrder("DE02120300000000202051", "BYLADEM1001"), true);
    message.AddSegment(new msgtest::TestAccountOrder("DE02120300000000202051", "BYLADEM1001"), true);
    message.AddSegment(new msgtest::TestAccountOrder("DE88100900001234567892", "BEVODEBBXXX"), true);
    int32_t count = -1;
    message.GetEigenkontoDaten(count, 0, nullptr);
    EXPECT_EQ(count, 2);
    // Room for one record although there are two accounts: only the first is copied out, and the
    // count still says 2.
    std::vector<TKontoverbindungRec> records(1);
    message.GetEigenkontoDaten(count, 1, records.data());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(records[0].iban.View(), "DE02120300000000202051");
}

// ---- protocol log ----

TEST_F(MessageFixture, EverySignatureEndIsMaskedInTheLog)
{
    // Has to exist before the write, because writing is what produces the log text that is
    // examined.
    msgtest::CaptureLog log;
    auto job = MakeJob(true);
    // The second signer gets a PIN and TAN different from the first one's, so that masking only
    // one of the two signature ends would show up.
    CRefCountingPtr_AC<msgtest::FakeMedium> second(new msgtest::FakeMedium());
    second->pinTan = true;
    second->pin = "22222";
    second->tan = "777777";
    CRefCountingPtr_AC<msgtest::TestUser> secondUser(new msgtest::TestUser(42, second.Get()));
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
    message.PrepareBody(2);
    message.Sign(*fUser);
    message.Sign(*secondUser);
    const std::string wire = WriteToString(message);
    // Control check: both PINs really are on the wire. If they were missing there, their absence
    // from the log would prove nothing.
    ASSERT_NE(wire.find(fMedium->pin), std::string::npos);
    ASSERT_NE(wire.find("22222"), std::string::npos);

    const std::string logged = log.Text();
    EXPECT_NE(logged.find("<BEGIN OHBC:"), std::string::npos);
    EXPECT_EQ(logged.find(fMedium->pin), std::string::npos);
    EXPECT_EQ(logged.find("22222"), std::string::npos);
    EXPECT_EQ(logged.find(fMedium->tan), std::string::npos);
    EXPECT_EQ(logged.find("777777"), std::string::npos);
    // Two signatures with a PIN and a TAN each make four masked values at least.
    EXPECT_GE(msgtest::CountOf(logged, "xxxxx"), 4u);
}

// Here the envelope's content is readable, so the signature end sits as plain text inside the
// binary data of HNVSD. Masking must therefore look into that payload too, and not only at the
// top-level HNSHA segments.
TEST_F(MessageFixture, PINInsidePlainEnvelopeIsMaskedInTheLog)
{
    msgtest::CaptureLog log;
    auto job = MakeJob(true);
    fMedium->identityCrypt = true; // PIN/TAN: the envelope carries the plain bytes
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
    message.PrepareBody(1);
    message.Sign(*fUser);
    message.Encrypt(*fUser);
    const std::string wire = WriteToString(message);
    ASSERT_NE(wire.find(fMedium->pin), std::string::npos);
    const std::string logged = log.Text();
    // The envelope is still logged; only the PIN and TAN inside it are replaced.
    EXPECT_NE(logged.find("HNVSD"), std::string::npos);
    EXPECT_EQ(logged.find(fMedium->pin), std::string::npos);
    EXPECT_EQ(logged.find(fMedium->tan), std::string::npos);
}

// ---- reading ----

TEST_F(MessageFixture, ReadsWhatItWroteSignedAndEncrypted)
{
    // A full round trip: two orders with an unknown segment between them are signed twice,
    // encrypted, written and read back by an answer object. The first text holds an escape
    // character and a segment terminator, so it survives only if escaping and unescaping match.
    msgtest::CaptureLog log;
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht order(300, job.get());
    order.AddSegment(new msgtest::TestOrder(1, nullptr, "a?'b"), true);
    order.AddSegment(new msgtest::TestUnknownSegment(), true);
    order.AddSegment(new msgtest::TestOrder(1, nullptr, "c"), true);
    order.PrepareBody(2);
    order.Sign(*fUser);
    order.Sign(*fUser);
    order.Encrypt(*fUser);
    // The extra eight bytes do not belong to the message. The reader must stop at the declared
    // size and leave them in the stream, which the position check below confirms.
    const std::string wire = WriteToString(order) + "trailing";

    msgtest::TestAnswer answer(300, job.get(), nullptr);
    msgtest::StringStream input(wire);
    answer.Read(input);
    EXPECT_EQ(answer.GetState(), HBCINachrichtState::kRead);
    EXPECT_TRUE(answer.WasEncrypted());
    EXPECT_EQ(answer.GetSignatureCount(), 2);
    // Signature and envelope segments are not part of this count; it covers the two orders alone.
    ASSERT_EQ(answer.GetSegmentCount(), 2); // the unknown code is skipped
    EXPECT_EQ(static_cast<msgtest::TestOrder*>(answer.GetSegmentAt(1))->fText.GetValue().View(), "a?'b");
    EXPECT_TRUE(answer.IsSecuredAsRequired());
    EXPECT_EQ(input.GetPosition(), static_cast<int32_t>(wire.size() - 8));
    EXPECT_NE(log.Text().find("<BEGIN IHBC:"), std::string::npos);
}

// Changes one digit of the signed text after writing. On failure nothing of the body may remain
// usable: no segment is kept, and the state stays at reading instead of moving on to read.
TEST_F(MessageFixture, TamperedBodyFailsSignatureCheckWith9340)
{
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht order(300, job.get());
    order.AddSegment(new msgtest::TestOrder(1, nullptr, "amount 100"), true);
    order.PrepareBody(1);
    order.Sign(*fUser);
    std::string wire = WriteToString(order);
    // The replacement has the same ten characters in length, so the declared size still fits and
    // the failure comes from the signature, not from the size check.
    wire.replace(wire.find("amount 100"), 10, "amount 900");

    msgtest::TestAnswer answer(300, job.get(), nullptr);
    msgtest::StringStream input(wire);
    EXPECT_EQ(msgtest::ErrorOf([&] { answer.Read(input); }), ACErr::kAssertion);
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(HBCINachrichtErr::kSignatureInvalid));
    EXPECT_EQ(answer.GetSegmentCount(), 0);
    EXPECT_EQ(answer.GetState(), HBCINachrichtState::kReading);
}

// The reader pairs ends with heads by control reference and not by position, so both nesting
// orders are accepted. Swapping leaves the total length alone, and therefore the declared size
// remains valid.
TEST_F(MessageFixture, SignatureEndsAttachByControlReferenceInEitherOrder)
{
    auto job = MakeJob(false);
    for (bool swap : {false, true}) {
        // The error log is shared by the whole program, so entries from the first pass would
        // otherwise still be there in the second.
        CHBCIElementErrorLog::Clear();
        CHBCIAuftragsNachricht order(300, job.get());
        order.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
        order.PrepareBody(2);
        order.Sign(*fUser);
        order.Sign(*fUser);
        std::vector<std::string> segments = SplitSegments(WriteToString(order));
        if (swap)
            std::swap(segments[4], segments[5]); // ends as A, B instead of B, A
        std::string wire;
        for (const auto& s : segments)
            wire += s;
        msgtest::TestAnswer answer(300, job.get(), nullptr);
        msgtest::StringStream input(wire);
        EXPECT_NO_THROW(answer.Read(input)) << swap;
        ASSERT_EQ(answer.GetSignatureCount(), 2);
        for (int i = 1; i <= 2; ++i) {
            const CHBCISignature* signature = answer.GetSignatureAt(i);
            ASSERT_NE(signature->GetSignatureFooter(), nullptr);
            EXPECT_EQ(signature->GetSignatureFooter()->fSicherheitskontrollReferenz.GetValue(),
                      signature->GetSignatureHeader()->fSicherheitskontrollReferenz.GetValue());
        }
    }
}

// Two heads and two ends are present, so counting alone would accept this message. Both ends name
// the same head, however, which leaves the other head without a valid end, and the whole read
// fails.
TEST_F(MessageFixture, EndForOneHeadTwiceDoesNotCloseTheOther)
{
    auto job = MakeJob(false);
    CHBCIAuftragsNachricht order(300, job.get());
    order.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
    order.PrepareBody(2);
    order.Sign(*fUser);
    order.Sign(*fUser);
    std::vector<std::string> segments = SplitSegments(WriteToString(order));
    segments[4] = segments[5]; // REF1 twice, REF2 never
    std::string wire;
    for (const auto& s : segments)
        wire += s;
    msgtest::TestAnswer answer(300, job.get(), nullptr);
    msgtest::StringStream input(wire);
    EXPECT_EQ(msgtest::ErrorOf([&] { answer.Read(input); }), ACErr::kAssertion);
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(HBCINachrichtErr::kSignatureInvalid));
}

TEST_F(MessageFixture, SizeMismatchGives9210WithThePaddedReceivedSize)
{
    // A PIN/TAN job is used so that the unsigned plain message is not also reported for missing
    // protection.
    auto job = MakeJob(true);
    const std::string head = "HNHBK:1:3+000000000301+300+dlg+1'";
    const std::string tail = "'HNHBS:3:1+1'";
    std::string wire = head + "HIRMG:2:2+0010::";
    // The text is filled up to reach exactly 300 bytes: 33 for the head, 16 for the start of HIRMG
    // and 13 for the tail leave 238 letters. The quote at the start of the tail closes the HIRMG
    // segment.
    wire += std::string(300 - wire.size() - tail.size(), 'N') + tail; // 300 bytes, the head says 301
    ASSERT_EQ(wire.size(), 300u);
    msgtest::TestAnswer answer(300, job.get(), nullptr);
    msgtest::StringStream input(wire);
    EXPECT_EQ(msgtest::ErrorOf([&] { answer.Read(input); }), ACErr::kAssertion);
    bool found = false;
    // Looks through all entries, as the code alone is not enough: the parameter must be the
    // received size, written with twelve digits like the element in the head.
    for (const auto& entry : CHBCIElementErrorLog::Entries()) {
        if (entry.code == HBCINachrichtErr::kValueNotAllowed && entry.parameter.View() == "000000000300")
            found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(answer.GetSegmentCount(), 0);
}

// Reading must consume exactly one message. The first answer leaves the stream at the first byte
// of the second message, so a second object can carry on from there without any repositioning.
TEST_F(MessageFixture, TwoMessagesInOneInputAreReadOneAfterTheOther)
{
    auto job = MakeJob(false);
    auto makeWire = [&](const char* text) {
        CHBCIAuftragsNachricht order(300, job.get());
        order.AddSegment(new msgtest::TestOrder(1, nullptr, text), true);
        order.PrepareBody(1);
        order.Sign(*fUser);
        order.Encrypt(*fUser);
        return WriteToString(order);
    };
    const std::string first = makeWire("first");
    const std::string wire = first + makeWire("second");
    msgtest::StringStream input(wire);
    msgtest::TestAnswer a(300, job.get(), nullptr);
    a.Read(input);
    EXPECT_EQ(input.GetPosition(), static_cast<int32_t>(first.size()));
    msgtest::TestAnswer b(300, job.get(), nullptr);
    EXPECT_NO_THROW(b.Read(input));
    ASSERT_EQ(b.GetSegmentCount(), 1);
    EXPECT_EQ(static_cast<msgtest::TestOrder*>(b.GetSegmentAt(1))->fText.GetValue().View(), "second");
}

// After HNVSK the next segment must be HNVSD, but here the message end follows directly. The
// entry's parameter names the expected segment, and its text closes with the code that was found
// instead.
TEST_F(MessageFixture, EnvelopeMustBeFollowedByDataAndEnd)
{
    auto job = MakeJob(false);
    // WithSize puts the real length in place of the zeros; otherwise the size check could fail
    // before the segment order is looked at.
    const std::string noData = msgtest::WithSize("HNHBK:1:3+000000000000+300+dlg+1'HNVSK:998:3+FAKE'HNHBS:3:1+1'");
    msgtest::TestAnswer answer(300, job.get(), nullptr);
    msgtest::StringStream input(noData);
    EXPECT_EQ(msgtest::ErrorOf([&] { answer.Read(input); }), ACErr::kAssertion);
    const auto& entries = CHBCIElementErrorLog::Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().code, HBCINachrichtErr::kSegmentExpected);
    EXPECT_EQ(entries.back().parameter.View(), "HNVSD");
    // The last five characters are compared because that is the length of the segment code.
    const std::string text(entries.back().text.View());
    EXPECT_EQ(text.substr(text.size() - 5), "HNHBS");
}

TEST_F(MessageFixture, UndecryptableDataReport9900)
{
    // A wrong key or a damaged body shows up as a bad padding (-32527) or an
    // unusable key (-32524) as often as a bad length: each is reported.
    for (int32_t failure : {ACErr::kBadLength, ACErr::kAssertion, int32_t{-32527}, int32_t{-32524}}) {
        SCOPED_TRACE(failure);
        CHBCIElementErrorLog::Clear();
        auto job = MakeJob(false);
        CHBCIAuftragsNachricht order(300, job.get());
        order.AddSegment(new msgtest::TestOrder(1, nullptr, "x"), true);
        order.PrepareBody(0);
        order.Encrypt(*fUser);
        const std::string wire = WriteToString(order);
        // Set only after the order was encrypted and written, so it affects just the reading side.
        fMedium->decryptFailure = failure;
        msgtest::TestAnswer answer(300, job.get(), nullptr);
        msgtest::StringStream input(wire);
        // The medium's own error code reaches the caller unchanged, and the log gets the security
        // entry in addition. The answer does not count as encrypted, although it arrived in an
        // envelope.
        EXPECT_EQ(msgtest::ErrorOf([&] { answer.Read(input); }), failure);
        EXPECT_TRUE(CHBCIElementErrorLog::Contains(HBCINachrichtErr::kSecurity));
        EXPECT_FALSE(answer.WasEncrypted());
    }
}

TEST_F(MessageFixture, UnprotectedAnswerIsRecordedAsNotSecuredAsRequired)
{
    // An answer to a key-medium dialog that is neither signed nor encrypted
    // (anyone on the line can write one) is read, reported, and marked.
    auto job = MakeJob(false);
    // The size is filled in correctly and the segments are well formed, so missing protection is
    // the only thing to report about this answer.
    const std::string forged = msgtest::WithSize(
        "HNHBK:1:3+000000000000+300+dlg+2'HIRMG:2:2+0010::Auftrag ausgefuehrt.'HIRMS:3:2:3+0020::Ok.'HNHBS:4:1+2'");
    msgtest::TestAnswer answer(300, job.get(), nullptr);
    msgtest::StringStream input(forged);
    // Reading does not throw: the lack of protection is recorded in flags, and code that relies on
    // the answer has to ask IsSecuredAsRequired.
    EXPECT_NO_THROW(answer.Read(input));
    EXPECT_TRUE(answer.IsMissingRequiredEncryption());
    EXPECT_TRUE(answer.IsMissingRequiredSignature());
    EXPECT_FALSE(answer.IsSecuredAsRequired());
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(HBCINachrichtErr::kSecurity));

    // PIN/TAN dialogs do not sign with a bank key and their envelope is not
    // checked here; the same answer is then acceptable.
    CHBCIElementErrorLog::Clear();
    auto pinTanJob = MakeJob(true);
    msgtest::TestAnswer pinTanAnswer(300, pinTanJob.get(), nullptr);
    msgtest::StringStream again(forged);
    EXPECT_NO_THROW(pinTanAnswer.Read(again));
    EXPECT_TRUE(pinTanAnswer.IsSecuredAsRequired());
    EXPECT_FALSE(CHBCIElementErrorLog::Contains(HBCINachrichtErr::kSecurity));
}

// An answer belongs to its order only if it carries the same dialog id. The order here is never
// written; it merely supplies the id and is passed to the answer for comparison.
TEST_F(MessageFixture, AnswerInAnotherDialogIsRejected)
{
    auto job = MakeJob(true);
    CHBCIAuftragsNachricht order(300, job.get());
    order.GetKopf()->SetDialogID(CStr255_AC("DIALOG-A"));
    for (const char* dialog : {"DIALOG-A", "DIALOG-B"}) {
        CHBCIElementErrorLog::Clear();
        // Only the message's own dialog id varies. The reference to the order names DIALOG-A in
        // both passes, so a correct reference does not make up for a wrong dialog id.
        const std::string wire = msgtest::WithSize(std::string("HNHBK:1:3+000000000000+300+") + dialog +
                                                   "+2+DIALOG-A:1'HIRMG:2:2+0010::ok.'HNHBS:3:1+2'");
        msgtest::TestAnswer answer(300, job.get(), &order);
        msgtest::StringStream input(wire);
        const int32_t error = msgtest::ErrorOf([&] { answer.Read(input); });
        // Wrapped in a string_view so that the characters are compared; comparing the bare
        // pointers would not do that.
        if (std::string_view(dialog) == "DIALOG-A") {
            EXPECT_EQ(error, 0);
        } else {
            EXPECT_EQ(error, ACErr::kAssertion);
            EXPECT_TRUE(CHBCIElementErrorLog::Contains(HBCINachrichtErr::kValueNotAllowed));
        }
    }
}

TEST_F(MessageFixture, TruncatedInputFailsWithEndOfData)
{
    auto job = MakeJob(true);
    // The head announces 100 bytes but only 56 are there, the last three being the start of the
    // end segment. Running out of data gives its own error code, distinct from that of a malformed
    // message.
    const std::string wire = "HNHBK:1:3+000000000100+300+dlg+1'HIRMG:2:2+0010::ok.'HNH";
    msgtest::TestAnswer answer(300, job.get(), nullptr);
    msgtest::StringStream input(wire);
    EXPECT_EQ(msgtest::ErrorOf([&] { answer.Read(input); }), ACErr::kEndOfData);
    EXPECT_EQ(answer.GetState(), HBCINachrichtState::kReading);
}

} // namespace

namespace {

// The forged answer read through the real answer class: its verdicts must
// not make the order count as executed in a dialog with a key medium, while
// the same answer in a PIN/TAN dialog (not signed with a bank key) does.
TEST_F(MessageFixture, ForgedConfirmationDoesNotExecuteOrders)
{
    const std::string forged = msgtest::WithSize(
        "HNHBK:1:3+000000000000+300+0+1'HIRMG:2:2+0010::Nachricht entgegengenommen.'"
        "HIRMS:3:2:3+0020::Auftrag ausgefuehrt.'HNHBS:4:1+1'"); // HIRMS refers to the order (3)
    for (bool pinTan : {false, true}) {
        SCOPED_TRACE(pinTan ? "PIN/TAN" : "key medium");
        auto job = MakeJob(pinTan);
        CHBCIAuftragsNachricht order(300, job.get());
        order.SetNachrichtennummer(1);
        order.AddSegment(new msgtest::TestOrder(1, nullptr, "pay"), true);
        // With one signature the order becomes segment 3 (head, HNSHK, order), which is the
        // segment the HIRMS above refers to.
        order.PrepareBody(1);
        order.Sign(*fUser);
        order.Encrypt(*fUser);
        WriteToString(order);
        CHBCIAntwortNachricht* answer = order.CreateAntwortNachricht();
        msgtest::StringStream input(forged);
        ASSERT_EQ(msgtest::ErrorOf([&] { answer->Read(input); }), 0);
        // The read succeeds in both dialogs; the difference lies in this flag, false for the key
        // medium and true for PIN/TAN, and the execution status below has to follow it.
        EXPECT_EQ(answer->IsSecuredAsRequired(), pinTan);
        const int32_t status = order.GetExecutionStatus(order.GetSegmentAt(1)->GetSegmentNumber(), nullptr);
        if (pinTan)
            EXPECT_EQ(status, HBCIExecutionStatus::kExecuted);
        else
            EXPECT_NE(status, HBCIExecutionStatus::kExecuted);
    }
}


// A message once signed or encrypted never goes out with less protection:
// a failed write is repeated with the same bytes, and a message whose body
// was used up or prepared again must be signed and encrypted anew before it
// may be written.
class ProtectedResend : public MessageFixture {
protected:
    // Each call with the same arguments gives a message that writes the same bytes, which the
    // comparison with a twin depends on. The message keeps a pointer to the job, so the job must
    // outlive it.
    std::unique_ptr<CHBCIAuftragsNachricht> SignedMessage(CHBCIJob& job, bool encrypt)
    {
        auto message = std::make_unique<CHBCIAuftragsNachricht>(300, &job);
        message->AddSegment(new msgtest::TestOrder(1, nullptr, "order"), true);
        message->SetNachrichtennummer(2);
        message->PrepareBody(1);
        message->Sign(*fUser);
        if (encrypt)
            message->Encrypt(*fUser);
        return message;
    }
};

// The twin is written in full to learn the expected bytes and where the signature end begins. The
// other message then breaks off inside that segment. Since the end segment was not reached, the
// state stays new and the prepared body is kept, so a plain second write is enough.
TEST_F(ProtectedResend, WriteFailingInsideTheSignatureEndsIsRepeatedWithTheSameBytes)
{
    auto job = MakeJob(false);
    auto twin = SignedMessage(*job, false);
    const std::string expected = WriteToString(*twin);
    // Exactly one match means that the position found next is that of the real signature end.
    ASSERT_EQ(msgtest::CountOf(expected, "HNSHA:"), 1U);
    const size_t endsAt = expected.find("HNSHA:");

    auto message = SignedMessage(*job, false);
    msgtest::FailingStream broken(static_cast<int32_t>(endsAt) + 5);
    EXPECT_THROW(message->WriteMessage(broken), CException_AC);
    EXPECT_EQ(message->GetState(), HBCINachrichtState::kNew);
    EXPECT_TRUE(message->HasPreparedBody());
    EXPECT_EQ(WriteToString(*message), expected);
}

TEST_F(ProtectedResend, EncryptedMessageResentAfterStateZeroIsRefusedUntilEncryptedAnew)
{
    auto job = MakeJob(false);
    auto message = SignedMessage(*job, true);
    const std::string first = WriteToString(*message);
    EXPECT_EQ(SegmentKeys(first), (std::vector<std::string>{"HNHBK:1", "HNVSK:998", "HNVSD:999", "HNHBS:5"}));

    // Resetting the state alone does not bring back the body that the first write used up. The
    // refusal comes before the first byte, as the empty stream shows, so no partial or unencrypted
    // message gets out.
    message->SetState(HBCINachrichtState::kNew);
    TempHBCISecByteBlockStream refused(0, 1024);
    EXPECT_EQ(msgtest::ErrorOf([&] { message->WriteMessage(refused); }), ACErr::kAssertion);
    EXPECT_EQ(refused.GetSize(), 0);

    // The full sequence is needed again: prepare, sign, encrypt.
    message->PrepareBody(1);
    message->Sign(*fUser);
    message->Encrypt(*fUser);
    const std::string again = WriteToString(*message);
    EXPECT_EQ(SegmentKeys(again), SegmentKeys(first));
    EXPECT_EQ(again.find("HKTST"), std::string::npos); // the order never in the clear
}

// The message remembers that it was once encrypted, even after PrepareBody has removed the
// envelope. A new signature alone is then not enough to write it.
TEST_F(ProtectedResend, PreparedAndSignedAgainWithoutEncryptingIsRefused)
{
    auto job = MakeJob(false);
    auto message = SignedMessage(*job, true);
    message->PrepareBody(1);
    EXPECT_EQ(message->GetCryptHeader(), nullptr); // the envelope goes with the signatures
    message->Sign(*fUser);
    TempHBCISecByteBlockStream refused(0, 1024);
    EXPECT_EQ(msgtest::ErrorOf([&] { message->WriteMessage(refused); }), ACErr::kAssertion);
    EXPECT_EQ(refused.GetSize(), 0);
    EXPECT_EQ(message->GetState(), HBCINachrichtState::kNew);
}

// The same rule for signatures, and without any earlier write: having been signed once is enough.
// PrepareBody drops the signature, and the unsigned message is refused until it is signed again.
TEST_F(ProtectedResend, PreparedAgainWithoutSigningIsRefused)
{
    auto job = MakeJob(false);
    auto message = SignedMessage(*job, false);
    message->PrepareBody(1);
    TempHBCISecByteBlockStream refused(0, 1024);
    EXPECT_EQ(msgtest::ErrorOf([&] { message->WriteMessage(refused); }), ACErr::kAssertion);
    EXPECT_EQ(refused.GetSize(), 0);
}


TEST_F(ProtectedResend, JobPreparesAMessageAgainExactlyAsProtectedAsTheFirstTime)
{
    auto job = MakeJob(false);
    job->AddSigner(fUser.Get());
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "order"), true);
    message.SetNachrichtennummer(2);
    // One call prepares, signs with the registered signer and encrypts. The end number 5 shows the
    // single signature: head 1, HNSHK 2, order 3, HNSHA 4, end 5.
    job->PrepareAgain(message);
    const std::string first = WriteToString(message);
    ASSERT_EQ(SegmentKeys(first), (std::vector<std::string>{"HNHBK:1", "HNVSK:998", "HNVSD:999", "HNHBS:5"}));

    message.SetState(HBCINachrichtState::kNew);
    job->PrepareAgain(message);
    const std::string again = WriteToString(message);
    EXPECT_EQ(SegmentKeys(again), SegmentKeys(first));
    // The second preparation replaces the signature instead of adding another one.
    EXPECT_EQ(message.GetSignatureCount(), 1);
    EXPECT_EQ(again.find("HKTST"), std::string::npos);
}

// A signature-id synchronisation of an access whose customer system id is
// still "0" goes out unsigned; other modes are signed as usual.
TEST_F(MessageFixture, SignatureIdSynchronisationWithoutSystemIdIsUnsigned)
{
    // These values are global, so they are emptied again at the end of the test.
    SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
    auto keyJob = MakeJob(false); // the key-medium access, system id "0"
    for (int32_t mode : {HBCISyncMode::kKundenSystemID, HBCISyncMode::kSignaturID}) {
        CHBCISynchronisierungJob job(300, CStr255_AC("bank.test"), mode);
        job.SetUser(fUser.Get());
        CHBCINachricht* init = job.GetDialogInitNachricht();
        ASSERT_NE(init, nullptr);
        // MustSign is true for the customer system id mode and false for the signature id mode.
        EXPECT_EQ(job.MustSign(*init), mode != HBCISyncMode::kSignaturID) << mode;
        // The cast checks that the dialog's first message really is a synchronisation message,
        // whose mode must be the one given to the job.
        auto* sync = dynamic_cast<CHBCISynchronisierungNachricht*>(init);
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(sync->GetModus(), mode);
    }
    SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
}

} // namespace

}  // namespace UHBCINachricht_test

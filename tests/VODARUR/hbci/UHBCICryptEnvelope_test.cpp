/*
 * Tests the encryption envelope of HBCI messages, from its single steps up to the message layer. A
 * session key is made for the algorithm named in the HNVSK head, enciphered with the bank's RSA
 * key into that head, and used to encrypt the body that the HNVSD segment carries; the receiver
 * takes the same steps backwards. The head is what links the steps, since its algorithm picks the
 * cipher, key length and padding. Where openssl is present it acts as the other party, both
 * reading and producing ciphertext. Errors are compared by the code of the CException_AC thrown,
 * and the RSA key pair is made once and shared.
 */
#include "UHBCICryptEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CryptoTestTools.h"
#include "HBCIGroupTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptRDH.h"
#include "UHBCINachricht_test_support.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace UHBCICryptEnvelope_test {

using namespace cryptotest;
using namespace hbcitest;

namespace {

// Returns the code of a thrown CException_AC and 0 when the action ends normally, so 0 in a table
// means success. Exceptions of other types pass through and fail the test.
int32_t CodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CException_AC& error) {
        return error.GetError();
    }
    return 0;
}

// The text is built from pointer and size, not as a C string, because a segment may hold binary
// data with zero bytes. lastData is an output that Write demands and nobody here needs.
std::string WireOfSegment(const CHBCISegment& segment)
{
    TempHBCISecByteBlockStream stream(256, 256);
    int32_t lastData = 0;
    segment.Write(stream, lastData);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<size_t>(stream.GetSize()));
}

std::string AsString(const HBCISecByteBlock& block)
{
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

HBCISecByteBlock BlockOf(const std::string& text)
{
    return HBCISecByteBlock(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size()));
}

// Bytes 0, 1, 2, ... so that every position differs.
std::string CountingBytes(size_t length)
{
    // Byte i is (i * 7 + 3) & 0xFF, so the text starts 03, 0A, 11. As 7 is odd, the values repeat
    // only after 256 bytes, and swapped or lost blocks within that span change the result.
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

// The 16 bytes are two DES keys of 8 bytes for algorithm 13; the 32 bytes below are for algorithm
// 14. Their lengths matter as much as their values, as some tests pass one where the other
// belongs.
const HBCISecByteBlock kDESKey = Block(FromHex("0123456789abcdeffedcba9876543210"));
const HBCISecByteBlock kAESKey =
    Block(FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));

// Algorithms other than AES-256 get the DES key, so a test with an unknown number still has a key
// to pass.
const HBCISecByteBlock& KeyFor(int32_t algorithm)
{
    return algorithm == HBCICryptAlgorithm::kAES256 ? kAESKey : kDESKey;
}

// The algorithm is set and the rest stays at the defaults of a new head, which is enough for
// encrypting and decrypting a body. Tests that encipher a session key set the mode on top of this
// where they need another.
CHBCICryptHeader HeadFor(int32_t algorithm)
{
    CHBCICryptHeader head(3, nullptr);
    head.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(algorithm);
    return head;
}

// The streams own the parts and the pointer list merely refers to them, so both vectors have to
// live until the encryption is done. An exception from it passes through to the caller, where
// CodeOf can catch it.
std::string Encrypt(const CHBCICryptHeader& head, const HBCISecByteBlock& key, const std::vector<std::string>& parts)
{
    std::vector<std::unique_ptr<TempHBCISecByteBlockStream>> streams;
    std::vector<CRandomAccessStream_AC*> pointers;
    for (const std::string& part : parts) {
        streams.push_back(std::make_unique<TempHBCISecByteBlockStream>(part.data(), int32_t(part.size()), 64));
        // The parts are read whole, wherever they stand.
        streams.back()->SetPosition(streams.back()->GetSize());
        pointers.push_back(streams.back().get());
    }
    TempHBCISecByteBlockStream output(0, 1024);
    EncryptNachrichtBody(head, key, pointers, output);
    return std::string(reinterpret_cast<const char*>(output.GetBuffer()), size_t(output.GetSize()));
}

// On a failure the exception leaves before the return, so a caller's string keeps the value it
// had.
std::string Decrypt(const CHBCICryptHeader& head, const HBCISecByteBlock& key, const std::string& data)
{
    TempHBCISecByteBlockStream input(data.data(), int32_t(data.size()), 64);
    TempHBCISecByteBlockStream output(0, 1024);
    DecryptNachrichtBody(head, key, input, output);
    return std::string(reinterpret_cast<const char*>(output.GetBuffer()), size_t(output.GetSize()));
}

class EnvelopeTest : public GroupTest {};

// The FinTS 3.0 PIN/TAN encryption head as the standard's own example shows
// it, and the RDH and DDV forms of HBCI 2.2.
struct WireCase {
    const char* name;
    int32_t version;
    // Runs on a newly made head that already carries its default values, so the functions set just
    // what distinguishes their case.
    std::function<void(CHBCICryptHeader&)> fill;
    std::string wire;
};

TEST_F(EnvelopeTest, HeadWireLayouts)
{
    const WireCase cases[] = {
        {"PIN/TAN, FinTS 3.0", 3,
         [](CHBCICryptHeader& h) {
             h.fSicherheitsprofil.fVerfahren.SetValue(CStr255_AC("PIN"));
             h.fSicherheitsprofil.fVersion.SetValue(1);
             // The true puts a 1 into the identification group (1::0 on the wire); false would put
             // a 2 there. This call also changes the security function from the default 4 to 998.
             h.SetSymmetricKeyIdentification(CStr255_AC("0"), true);
             h.SetSicherheitsdatum(DMYLong(int16_t{2002}, uint8_t{6}, uint8_t{10}), TimeLong(10, 20, 44));
             h.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(13);
             h.GetSchluessel().SetData("00000000", 8);
             h.fSchluesselName.SetSchluesselName(280, CStr255_AC("10020030"), CStr255_AC("12345"), 'V', 0, 0);
         },
         "HNVSK:998:3+PIN:1+998+1+1::0+1:20020610:102044+2:2:13:@8@00000000:5:1+280:10020030:12345:V:0:0+0'"},
        {"RDH key file, HBCI 2.2, receiver side", 2,
         [](CHBCICryptHeader& h) {
             // With false the group starts with 2, and a public key sets the key parameter to 6
             // where the other two cases have 5.
             h.SetPublicKeyIdentification(CStr255_AC("SYS?ID"), false);
             h.SetSicherheitsdatum(DMYLong(int16_t{2020}, uint8_t{1}, uint8_t{31}), TimeLong(23, 59, 1));
             h.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(13);
             h.GetSchluessel().SetData("k'y+", 4);
             h.fSchluesselName.SetSchluesselName(280, CStr255_AC("12345678"), CStr255_AC("user"), 'V', 1, 2);
         },
         "HNVSK:998:2+4+1+2::SYS??ID+1:20200131:235901+2:2:13:@4@k'y+:6:1+280:12345678:user:V:1:2+0'"},
        {"DDV card, HBCI 2.2, mode 16 AES", 2,
         [](CHBCICryptHeader& h) {
             // The block is created with new and handed over without a delete here. It takes the
             // second place in the identification group, as binary data, and the party ID after it
             // is left out.
             h.SetCardIdentification(new HBCISecByteBlock(BlockOf("CID:1")), true);
             h.SetSicherheitsdatum(DMYLong(int16_t{2021}, uint8_t{12}, uint8_t{1}), TimeLong(0, 0, 0));
             h.fVerschluesselungsalgorithmus.fOperationsmodus.SetValue(16);
             h.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(14);
             h.GetSchluessel().SetData("KK", 2);
             h.fSchluesselName.SetSchluesselName(280, CStr255_AC("12345678"), CStr255_AC("u"), 'V', 3, 4);
         },
         "HNVSK:998:2+4+1+1:@5@CID:1+1:20211201:000000+2:16:14:@2@KK:5:1+280:12345678:u:V:3:4+0'"},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHBCICryptHeader head(c.version, nullptr);
        c.fill(head);
        EXPECT_EQ(WireOfSegment(head), c.wire);
        EXPECT_TRUE(head.IsValid(true));
        EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());

        // Read back, the same bytes come out again.
        CHBCICryptHeader read(c.version, nullptr);
        // The HNHBS behind the head shows that reading stops right after the head's own
        // terminator: ReadWire returns what is left, and that must be the next segment, untouched.
        EXPECT_EQ(ReadWire(read, c.wire + "HNHBS:3:1+1'"), "HNHBS:3:1+1'");
        EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
        EXPECT_EQ(WireOfSegment(read), c.wire);
        EXPECT_EQ(read.GetSegmentNumber(), 998);
        EXPECT_TRUE(read.GetSchluessel().IsEqual(head.GetSchluessel()));

        // Clone returns a base class pointer that the caller has to delete. The cast shows that
        // the copy kept its full type, which identical bytes alone would not prove.
        std::unique_ptr<CHBCISegment> clone(head.Clone());
        ASSERT_NE(dynamic_cast<CHBCICryptHeader*>(clone.get()), nullptr);
        EXPECT_EQ(WireOfSegment(*clone), c.wire);
    }
}

TEST_F(EnvelopeTest, DataSegmentWireLayout)
{
    CHBCICryptData data(1, nullptr);
    EXPECT_EQ(data.GetSegmentNumber(), 999);
    // The length 13 is given because the payload holds a zero byte, at which the string would
    // otherwise end. With the terminator, the separators, the escape sign and "@" in it, the
    // payload shows that data behind @13@ are neither escaped nor searched.
    const std::string payload("a'b+c:d?e@f\0g", 13);
    data.GetVerschluesselteDaten().SetData(payload.data(), int32_t(payload.size()));
    const std::string wire = "HNVSD:999:1+@13@" + payload + "'";
    EXPECT_EQ(WireOfSegment(data), wire);

    CHBCICryptData read(1, nullptr);
    EXPECT_EQ(ReadWire(read, wire), "");
    EXPECT_EQ(AsString(*read.fVerschluesselteDaten.GetBlock()), payload);
    std::unique_ptr<CHBCISegment> clone(read.Clone());
    EXPECT_EQ(WireOfSegment(*clone), wire);
    // The message layer can reach the data through this base class without knowing the concrete
    // segment, and a clone has to offer it too.
    EXPECT_NE(dynamic_cast<CHBCICryptDataContent*>(clone.get()), nullptr);
    EXPECT_TRUE(read.IsValid(true));
}

TEST_F(EnvelopeTest, NewHeadCarriesTheDefaultsAndItsNumber)
{
    CHBCICryptHeader v3(3, nullptr);
    CHBCICryptHeader v2(2, nullptr);
    // Both versions start with the same defaults and differ in their element list, not in the
    // values.
    for (CHBCICryptHeader* head : {&v3, &v2}) {
        EXPECT_EQ(head->GetSegmentNumber(), 998);
        EXPECT_EQ(head->fSicherheitsfunktion.GetValue().View(), "4");
        EXPECT_EQ(head->fRolle.GetValue().View(), "1");
        EXPECT_EQ(head->fKomprimierungsfunktion.GetValue().View(), "0");
        EXPECT_EQ(head->fVerschluesselungsalgorithmus.fVerwendung.GetValue().View(), "2");
        EXPECT_EQ(head->GetOperationsmodus(), 2);
        EXPECT_EQ(head->fVerschluesselungsalgorithmus.fIVParameter.GetValue().View(), "1");
        EXPECT_FALSE(head->fVerschluesselungsalgorithmus.fIVWert.IsAvailable());
    }
    // Only version 3 has the profile as its first group after the head.
    EXPECT_EQ(v3.GetElementAt(2), &v3.fSicherheitsprofil);
    EXPECT_EQ(v2.GetElementAt(2), &v2.fSicherheitsfunktion);
    // In version 2 the profile is absent from the element list but still has the head as its
    // parent, so it exists as an object and does not show up on the wire.
    EXPECT_EQ(v2.fSicherheitsprofil.GetParent(), &v2);
}

// The calls follow each other on one head on purpose: each kind of identification has to undo what
// the one before it set. A card ID left behind would go out along with the party ID.
TEST_F(EnvelopeTest, IdentificationOperationsSetPartyKeyParameterAndCard)
{
    CHBCICryptHeader head(3, nullptr);
    head.SetCardIdentification(new HBCISecByteBlock(BlockOf("CARD")), false);
    EXPECT_EQ(head.fSicherheitsidentifikation.fRolle.GetValue().View(), "2");
    EXPECT_EQ(head.fVerschluesselungsalgorithmus.fSchluesselParameter.GetValue().View(), "5");
    EXPECT_EQ(head.fSicherheitsidentifikation.fKartenID.GetValue().View(), "CARD");
    EXPECT_FALSE(head.fSicherheitsidentifikation.fPartyID.IsAvailable());
    EXPECT_EQ(head.fSicherheitsfunktion.GetValue().View(), "4");

    head.SetPublicKeyIdentification(CStr255_AC("sys"), true);
    EXPECT_EQ(head.fSicherheitsidentifikation.fRolle.GetValue().View(), "1");
    EXPECT_EQ(head.fVerschluesselungsalgorithmus.fSchluesselParameter.GetValue().View(), "6");
    EXPECT_FALSE(head.fSicherheitsidentifikation.fKartenID.IsAvailable());
    EXPECT_EQ(head.fSicherheitsidentifikation.fPartyID.GetValue().View(), "sys");
    EXPECT_EQ(head.fSicherheitsfunktion.GetValue().View(), "4");

    // Sets a card again, so that the symmetric call below has one to remove, and true here so that
    // its false has a 1 to turn into 2.
    head.SetCardIdentification(new HBCISecByteBlock(BlockOf("CARD")), true);
    head.SetSymmetricKeyIdentification(CStr255_AC("0"), false);
    EXPECT_EQ(head.fSicherheitsidentifikation.fRolle.GetValue().View(), "2");
    EXPECT_EQ(head.fVerschluesselungsalgorithmus.fSchluesselParameter.GetValue().View(), "5");
    EXPECT_FALSE(head.fSicherheitsidentifikation.fKartenID.IsAvailable());
    EXPECT_EQ(head.fSicherheitsidentifikation.fPartyID.GetValue().View(), "0");
    EXPECT_EQ(head.fSicherheitsfunktion.GetValue().View(), "998");
}

// A complete, valid RDH head of version 3 into which one value is spoiled.
void FillValidHead(CHBCICryptHeader& head)
{
    // Callers change single values afterwards: the validation test spoils one or more, and the
    // round trip picks its own algorithm. Whatever this function leaves invalid would show up as
    // an extra report in every validation case.
    head.fSicherheitsprofil.fVerfahren.SetValue(CStr255_AC("RDH"));
    head.fSicherheitsprofil.fVersion.SetValue(10);
    head.SetPublicKeyIdentification(CStr255_AC("sys"), true);
    head.SetSicherheitsdatum(DMYLong(int16_t{2020}, uint8_t{1}, uint8_t{1}), TimeLong(1, 2, 3));
    head.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(14);
    head.fVerschluesselungsalgorithmus.fOperationsmodus.SetValue(18);
    // Any non-empty bytes will do here, since validation wants the key to be present and does not
    // decipher it. EncipherSessionKeyRDH replaces them in the round trip.
    head.GetSchluessel().SetData("key", 3);
    head.fSchluesselName.SetSchluesselName(280, CStr255_AC("12345678"), CStr255_AC("user"), 'V', 1, 1);
}

struct ValidationCase {
    const char* name;
    std::function<void(CHBCICryptHeader&)> spoil;
    // Code, permitted values and position of each expected report. "7,5" is element 5 of group 7,
    // the algorithm group, and a single number is an element of the segment itself. An empty list
    // means that the head is valid.
    std::vector<Report> reports;
};

TEST_F(EnvelopeTest, ValuesOutsideThePermittedOnesAreReportedWithThem)
{
    const auto text = [](CHBCIText& element, const char* value) { element.SetValue(CStr255_AC(value)); };
    const ValidationCase cases[] = {
        {"valid", [](CHBCICryptHeader&) {}, {}},
        {"key parameter 7", [&](CHBCICryptHeader& h) { text(h.fVerschluesselungsalgorithmus.fSchluesselParameter, "7"); },
         {{9210, "5, 6", "7,5"}}},
        {"mode 19", [](CHBCICryptHeader& h) { h.fVerschluesselungsalgorithmus.fOperationsmodus.SetValue(19); },
         {{9210, "2, 16, 17, 18", "7,2"}}},
        {"algorithm 15", [](CHBCICryptHeader& h) { h.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(15); },
         {{9210, "13, 14", "7,3"}}},
        {"usage 1", [&](CHBCICryptHeader& h) { text(h.fVerschluesselungsalgorithmus.fVerwendung, "1"); },
         {{9210, "2", "7,1"}}},
        {"compression 1", [&](CHBCICryptHeader& h) { text(h.fKomprimierungsfunktion, "1"); }, {{9210, "0", "9"}}},
        {"function 2", [&](CHBCICryptHeader& h) { text(h.fSicherheitsfunktion, "2"); }, {{9210, "4, 998", "3"}}},
        {"role 3", [&](CHBCICryptHeader& h) { text(h.fRolle, "3"); }, {{9210, "1, 4", "4"}}},
        {"all checks run",
         [&](CHBCICryptHeader& h) {
             // Three values in different places are wrong at once, and three reports are expected:
             // validation goes on after the first finding instead of stopping there.
             text(h.fRolle, "3");
             h.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(15);
             text(h.fKomprimierungsfunktion, "1");
         },
         {{9210, "13, 14", "7,3"}, {9210, "0", "9"}, {9210, "1, 4", "4"}}},
        {"missing key", [](CHBCICryptHeader& h) { h.GetSchluessel().SetBlock(nullptr); }, {{9160, "", "7,4"}}},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The error log is shared by all elements, so the entries of the row before would
        // otherwise be counted for this one.
        CHBCIElementErrorLog::Clear();
        CHBCICryptHeader head(3, nullptr);
        FillValidHead(head);
        c.spoil(head);
        EXPECT_EQ(head.IsValid(true), c.reports.empty());
        std::vector<Report> reports = Reports(head);
        std::vector<Report> expected = c.reports;
        // Both lists are sorted by position, so the comparison does not depend on the sequence in
        // which the checks run. The row with three errors lists 7,3 before 9 and 4 and still
        // matches.
        std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) { return a.position < b.position; });
        std::sort(expected.begin(), expected.end(), [](const Report& a, const Report& b) { return a.position < b.position; });
        EXPECT_EQ(reports, expected);
    }
}

TEST_F(EnvelopeTest, RegisteredVersionsFollowTheHBCIVersion)
{
    const hbcitest::KernelWiringScope wiring(hbcitest::HooksWithErrorLog());
    const CHBCISegmentRegistration* head300 = FindSegmentRegistration("HNVSK", 300);
    ASSERT_NE(head300, nullptr);
    // The registry serves the whole process, and the factory found tells whose HNVSK it would
    // create. If it is a different one, the checks below would test another class, so the test is
    // skipped and does not fail.
    if (head300->factory != &CreateHBCICryptHeader)
        GTEST_SKIP() << "stand-in envelope segments were registered first in this process";

    struct Case {
        const char* code;
        int32_t hbciVersion;
        int32_t segmentVersion;
        int32_t number;
    };
    // HBCI 3.0 gets head version 3, both 2.2 and 2.01 get version 2, and the data segment stays at
    // version 1. The numbers 998 and 999 come with the segment; nobody assigns them here.
    for (const Case& c : {Case{"HNVSK", 300, 3, 998}, Case{"HNVSK", 220, 2, 998}, Case{"HNVSK", 201, 2, 998},
                          Case{"HNVSD", 300, 1, 999}, Case{"HNVSD", 201, 1, 999}}) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.hbciVersion));
        CRefCountingPtr_AC<CHBCISegment> segment(CreateSegmentForHBCIVersion(c.code, c.hbciVersion, nullptr));
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->GetSegmentVersion(), c.segmentVersion);
        EXPECT_EQ(segment->GetSegmentNumber(), c.number);
    }
    CRefCountingPtr_AC<CHBCISegment> head(CreateSegmentForHBCIVersion("HNVSK", 300, nullptr));
    EXPECT_NE(dynamic_cast<CHBCICryptHeader*>(head.Get()), nullptr);
    CRefCountingPtr_AC<CHBCISegment> data(CreateSegmentForHBCIVersion("HNVSD", 220, nullptr));
    EXPECT_NE(dynamic_cast<CHBCICryptDataContent*>(data.Get()), nullptr);

    // A head and its data read from the wire through the registry.
    const std::string wire =
        "HNVSK:998:3+PIN:1+998+1+1::0+1:20020610:102044+2:2:13:@8@00000000:5:1+280:10020030:12345:V:0:0+0'"
        "HNVSD:999:1+@3@x'y'";
    // The payload of the HNVSD is x'y, with a terminator in the middle. Reading has to go by the
    // length in @3@, or the segment would end after the x.
    HBCIReadStream stream(wire.data(), int32_t(wire.size()));
    int32_t start = 0;
    int32_t end = 0;
    // Both reads share one stream, and the second goes on where the first stopped, so the head has
    // to be read before the data.
    CRefCountingPtr_AC<CHBCISegment> readHead(ReadSegment(stream, start, end, nullptr));
    CRefCountingPtr_AC<CHBCISegment> readData(ReadSegment(stream, start, end, nullptr));
    ASSERT_NE(dynamic_cast<CHBCICryptHeader*>(readHead.Get()), nullptr);
    auto* content = dynamic_cast<CHBCICryptDataContent*>(readData.Get());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(AsString(*content->GetVerschluesselteDaten().GetBlock()), "x'y");
}

TEST(SessionKeys, KeysFitTheirAlgorithm)
{
    // The keys are random, so one good key proves little; 20 rounds make a lapse in parity or in
    // the weak key check more likely to show.
    for (int round = 0; round < 20; ++round) {
        const std::unique_ptr<HBCISecByteBlock> des(CreateSessionKey(13));
        ASSERT_EQ(des->size(), 16u);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(__builtin_popcount((*des)[i]) % 2, 1) << "odd parity of byte " << i;
        EXPECT_FALSE(IsWeakDESKey(des->data()));
        EXPECT_FALSE(IsWeakDESKey(des->data() + 8));
        // With equal halves, K1 K2 K1 encryption would shrink to single DES, because the middle
        // step undoes the first.
        EXPECT_NE(ToHex(des->data(), 8), ToHex(des->data() + 8, 8));
    }
    const std::unique_ptr<HBCISecByteBlock> aes1(CreateSessionKey(14));
    const std::unique_ptr<HBCISecByteBlock> aes2(CreateSessionKey(14));
    EXPECT_EQ(aes1->size(), 32u);
    EXPECT_NE(ToHex(*aes1), ToHex(*aes2));
    // The delete frees the key should the call succeed against expectation; as it is meant to
    // throw, the delete is not reached.
    EXPECT_EQ(CodeOf([] { delete CreateSessionKey(15); }), -32001);
}

// Padding adds at least one byte, so a body that fills its last block grows by a whole one: 8
// bytes become 16 with algorithm 13, and 16 become 32 with 14. For 1025 bytes the next multiples
// are 1032 and 1040.
TEST(EnvelopeBody, CiphertextSizesFollowTheBlockAndPadding)
{
    struct Case {
        int32_t algorithm;
        size_t plain;
        size_t cipher;
    };
    for (const Case& c : {Case{13, 0, 8}, Case{13, 1, 8}, Case{13, 7, 8}, Case{13, 8, 16}, Case{13, 1025, 1032},
                          Case{14, 0, 16}, Case{14, 15, 16}, Case{14, 16, 32}, Case{14, 1025, 1040}}) {
        SCOPED_TRACE(std::to_string(c.algorithm) + "/" + std::to_string(c.plain));
        EXPECT_EQ(Encrypt(HeadFor(c.algorithm), KeyFor(c.algorithm), {CountingBytes(c.plain)}).size(), c.cipher);
    }
}

TEST(EnvelopeBody, RoundTripsOverPartsAndChunkBorders)
{
    for (int32_t algorithm : {13, 14}) {
        const std::unique_ptr<HBCISecByteBlock> key(CreateSessionKey(algorithm));
        const CHBCICryptHeader head = HeadFor(algorithm);
        // Length 0 places an empty part between two full ones. The first part is 12 bytes long and
        // so ends inside a block for both ciphers, which means that the encryption has to carry a
        // partly filled block over into the next part.
        for (size_t length : {size_t{0}, size_t{1}, size_t{9}, size_t{1023}, size_t{1024}, size_t{5000}}) {
            SCOPED_TRACE(std::to_string(algorithm) + "/" + std::to_string(length));
            const std::string heads = "HNSHK:2:4+x'";
            const std::string body = CountingBytes(length);
            const std::string ends = "HNSHA:9:2+y'";
            const std::string cipher = Encrypt(head, *key, {heads, body, ends});
            EXPECT_EQ(Decrypt(head, *key, cipher), heads + body + ends);
            // The parts are one message: the same as encrypting it in one piece.
            EXPECT_EQ(cipher, Encrypt(head, *key, {heads + body + ends}));
        }
    }
}

TEST(EnvelopeBody, UnknownAlgorithmsAndKeyLengthsAreRefusedBeforeOutput)
{
    TempHBCISecByteBlockStream part("abc", 3, 16);
    // One output serves all the calls below, so its size at the end covers them together: a single
    // byte written by any of them would show.
    CRandomAccessStream_AC* parts[] = {&part};
    TempHBCISecByteBlockStream output(0, 64);
    for (int32_t algorithm : {0, 12, 15}) {
        EXPECT_EQ(CodeOf([&] { EncryptNachrichtBody(HeadFor(algorithm), kDESKey, parts, output); }), -32001);
        EXPECT_EQ(CodeOf([&] { DecryptNachrichtBody(HeadFor(algorithm), kDESKey, part, output); }), -32001);
    }
    // The key length has to match exactly. The 32 byte key is not cut down for algorithm 13, nor
    // the 16 byte key extended for 14.
    EXPECT_EQ(CodeOf([&] { EncryptNachrichtBody(HeadFor(13), kAESKey, parts, output); }), -32001);
    EXPECT_EQ(CodeOf([&] { EncryptNachrichtBody(HeadFor(14), kDESKey, parts, output); }), -32001);
    EXPECT_EQ(CodeOf([&] { DecryptNachrichtBody(HeadFor(14), kDESKey, part, output); }), -32001);
    CRandomAccessStream_AC* withNull[] = {&part, nullptr};
    // The first part is good and the null comes second, so the list has to be checked as a whole
    // before the first part is encrypted; otherwise output would not be empty below.
    EXPECT_EQ(CodeOf([&] { EncryptNachrichtBody(HeadFor(13), kDESKey, withNull, output); }), 100);
    EXPECT_EQ(output.GetSize(), 0);
}

// The 3DES body as an independent implementation reads it: CBC with a zero
// IV under K1 K2 K1, padded with zeros and a final count byte.
TEST(EnvelopeBody, DESBodyDecryptsWithOpenSSL)
{
    SKIP_WITHOUT_OPENSSL();
    TempFolder folder;
    // The lengths give different paddings: 1 byte needs 7, 13 need 3, and 8 and 3000 are multiples
    // of the block and get 8 more.
    for (size_t length : {size_t{1}, size_t{8}, size_t{13}, size_t{3000}}) {
        SCOPED_TRACE(length);
        const std::string plain = CountingBytes(length);
        const std::string cipher = Encrypt(HeadFor(13), kDESKey, {plain});
        WriteFile(folder.File("c"), Bytes(cipher.begin(), cipher.end()));
        // With -nopad openssl leaves the padding in its output, where it can be checked. The
        // cipher des-ede takes the 16 byte key as K1 K2 and uses K1 again for the third step.
        ASSERT_EQ(RunTool("openssl enc -d -des-ede-cbc -nopad -K " + ToHex(kDESKey) +
                          " -iv 0000000000000000 -in " + folder.File("c") + " -out " + folder.File("p")), 0);
        const Bytes padded = ReadFile(folder.File("p"));
        ASSERT_EQ(padded.size(), cipher.size());
        const size_t pad = padded.back();
        ASSERT_EQ(pad, cipher.size() - length);
        EXPECT_EQ(std::string(padded.begin(), padded.begin() + long(length)), plain);
        // Stops before the last byte, which holds the count. For 13 bytes of text, bytes 13 and 14
        // must be 0 and byte 15 must be 3.
        for (size_t i = length; i + 1 < padded.size(); ++i)
            EXPECT_EQ(padded[i], 0) << i;
    }
}

TEST(EnvelopeBody, AESBodyDecryptsWithOpenSSL)
{
    SKIP_WITHOUT_OPENSSL();
    TempFolder folder;
    // 16 bytes fill a block exactly, so the 80 marker opens a second one: 32 bytes in all, with
    // the marker at index 16.
    for (size_t length : {size_t{1}, size_t{16}, size_t{2000}}) {
        SCOPED_TRACE(length);
        const std::string plain = CountingBytes(length);
        const std::string cipher = Encrypt(HeadFor(14), kAESKey, {plain});
        WriteFile(folder.File("c"), Bytes(cipher.begin(), cipher.end()));
        ASSERT_EQ(RunTool("openssl enc -d -aes-256-cbc -nopad -K " + ToHex(kAESKey) + " -iv " + std::string(32, '0') +
                          " -in " + folder.File("c") + " -out " + folder.File("p")), 0);
        const Bytes padded = ReadFile(folder.File("p"));
        ASSERT_EQ(padded.size(), cipher.size());
        EXPECT_EQ(std::string(padded.begin(), padded.begin() + long(length)), plain);
        // This index exists for every length, since the padding is never empty. The marker and not
        // a count shows where the text ends, so the zeros after it need no number.
        EXPECT_EQ(padded[length], 0x80);
        for (size_t i = length + 1; i < padded.size(); ++i)
            EXPECT_EQ(padded[i], 0) << i;
    }
}

// What a bank sends: bodies enciphered by openssl with a hand-made padding.
// A count byte of 0 or above 8, or a missing 80 marker, is a bad padding.
TEST(EnvelopeBody, PaddingOfForeignCiphertextIsChecked)
{
    SKIP_WITHOUT_OPENSSL();
    TempFolder folder;
    struct Case {
        int32_t algorithm;
        std::string plain;
        // Appended to the text as it stands. Together they have to fill whole blocks, because
        // openssl runs with -nopad and adds nothing: ABCDEF plus 0002 makes 8 bytes.
        std::string padHex;
        int32_t code;
    };
    // For 13 the last byte alone decides: 02 removes two bytes, 09 and 10 hex exceed the block of
    // 8, and 00 removes nothing, which is not a valid padding. For 14 the zeros are skipped from
    // the end until the 80 turns up, so "8000" removes two bytes and a block of just padding gives
    // an empty text.
    const Case cases[] = {
        {13, "ABCDEF", "0002", 0},
        {13, "ABCDEFGH", "ffffffffffffff08", 0}, // random filler bytes are accepted
        {13, "ABCDEFG", "01", 0},
        {13, "ABCDEFG", "00", -32527},
        {13, "ABCDEFG", "09", -32527},
        {13, "ABCDEFGH", "0000000000000010", -32527},
        {14, "ABCDEFGHIJKLMNO", "80", 0},
        {14, "ABCDEFGHIJKLMN", "8000", 0},
        {14, "", "80000000000000000000000000000000", 0},
        {14, "ABCDEFGHIJKLMNO", "00", -32527},
        {14, "ABCDEFGHIJKLMNO", "01", -32527},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain + "+" + c.padHex);
        Bytes padded(c.plain.begin(), c.plain.end());
        const Bytes pad = FromHex(c.padHex);
        padded.insert(padded.end(), pad.begin(), pad.end());
        WriteFile(folder.File("p"), padded);
        const std::string cipherName = c.algorithm == 13 ? "-des-ede-cbc" : "-aes-256-cbc";
        // Counted in hex digits, two for each byte of the block: 16 for DES, 32 for AES.
        const std::string iv(c.algorithm == 13 ? 16 : 32, '0');
        ASSERT_EQ(RunTool("openssl enc -e " + cipherName + " -nopad -K " + ToHex(KeyFor(c.algorithm)) + " -iv " + iv +
                          " -in " + folder.File("p") + " -out " + folder.File("c")), 0);
        const Bytes cipher = ReadFile(folder.File("c"));
        ASSERT_EQ(cipher.size(), padded.size());
        std::string plain;
        // The assignment takes place when Decrypt returns, so after an exception plain is still
        // empty, as the last check of the loop expects.
        const int32_t code = CodeOf([&] {
            plain = Decrypt(HeadFor(c.algorithm), KeyFor(c.algorithm), std::string(cipher.begin(), cipher.end()));
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(plain, c.code == 0 ? c.plain : std::string());
    }
}

TEST(EnvelopeBody, WrongKeyOrDamagedDataFailWithTheirCode)
{
    // Fixed keys and data, so that each case fails the same way every run
    // (a wrong key shows as a bad padding; only the last byte is checked
    // for 13, so a random wrong key passes now and then and the message
    // layer then finds no segments).
    const HBCISecByteBlock otherDES = Block(FromHex("1032547698badcfeefcdab8967452301"));
    const HBCISecByteBlock otherAES = Block(FromHex(std::string(62, '1') + "00"));
    const std::string plain = CountingBytes(3000);
    for (int32_t algorithm : {13, 14}) {
        SCOPED_TRACE(algorithm);
        const CHBCICryptHeader head = HeadFor(algorithm);
        const std::string cipher = Encrypt(head, KeyFor(algorithm), {plain});
        const HBCISecByteBlock& wrong = algorithm == 13 ? otherDES : otherAES;
        EXPECT_EQ(CodeOf([&] { Decrypt(head, wrong, cipher); }), -32527);
        // 3000 bytes become 3008 for both ciphers, so one byte less is no whole number of blocks.
        // Empty data fail in the same way, since even an empty text is encrypted to one block.
        EXPECT_EQ(CodeOf([&] { Decrypt(head, KeyFor(algorithm), cipher.substr(0, cipher.size() - 1)); }), -32527);
        EXPECT_EQ(CodeOf([&] { Decrypt(head, KeyFor(algorithm), ""); }), -32527);
        // A change in the last cipher byte scrambles the whole last block when it is decrypted,
        // and that is the block with the padding.
        std::string damaged = cipher;
        damaged.back() = static_cast<char>(damaged.back() ^ 0x5A);
        EXPECT_EQ(CodeOf([&] { Decrypt(head, KeyFor(algorithm), damaged); }), -32527);
    }
}

// A failed decryption must not leave plaintext in the caller's buffer: the
// bytes it wrote are wiped and cut off, and what stood before stays.
TEST(EnvelopeBody, FailedDecryptionLeavesNoPlaintextBehind)
{
    // 4000 bytes are 500 full blocks, so the padding gets a block of its own. Damage to the last
    // byte leaves the text blocks readable, and the fault comes to light after real plaintext has
    // been produced.
    const std::string secret(4000, 'S');
    const CHBCICryptHeader head = HeadFor(13);
    const std::string cipher = Encrypt(head, kDESKey, {secret});
    const HBCISecByteBlock wrong = Block(FromHex("1032547698badcfeefcdab8967452301"));
    std::string garbled = cipher;
    garbled[garbled.size() - 1] ^= 0x33; // the first 3992 bytes still decrypt to 'S'

    HBCISecByteBlock storage;
    {
        // While the stream lives, storage may be larger than the stream's size; when the stream
        // goes, storage is cut to that size. The inner scope allows a look at both states.
        HBCISecByteBlockStream output(storage, 1024);
        output.Write("HEAD", 4);
        HBCIReadStream input(garbled.data(), int32_t(garbled.size()));
        EXPECT_EQ(CodeOf([&] { DecryptNachrichtBody(head, kDESKey, input, output); }), -32527);
        EXPECT_EQ(output.GetSize(), 4);
        EXPECT_EQ(output.GetPosition(), 4);
        // The buffer must still have room for the whole secret, which shows that the search for
        // 'S' covers the bytes that were written and not a block already shortened. "HEAD" has no
        // 'S' in it, so one that turns up is left over from the secret.
        ASSERT_GE(storage.size(), 4000u);
        EXPECT_EQ(AsString(storage).substr(0, 4), "HEAD");
        EXPECT_EQ(AsString(storage).find('S'), std::string::npos);
    }
    EXPECT_EQ(AsString(storage), "HEAD");

    // The same rule for a wrong key and an output that was empty at the start: it has to be empty
    // again.
    HBCIReadStream input(cipher.data(), int32_t(cipher.size()));
    TempHBCISecByteBlockStream output(0, 1024);
    EXPECT_EQ(CodeOf([&] { DecryptNachrichtBody(head, wrong, input, output); }), -32527);
    EXPECT_EQ(output.GetSize(), 0);
}

// One RSA key pair of the bank (for the session key) with its openssl files.
struct BankKey {
    // Holds key.der for the openssl calls. Tests also put their own files here and overwrite them
    // from case to case.
    TempFolder folder;
    Bytes der;
    HBCISecByteBlock modulus;
    // Set before the constructor body runs, as GenerateKeyRDH takes it as input.
    HBCISecByteBlock exponent = Block(FromHex("010001"));

    explicit BankKey(uint32_t bits)
    {
        TempHBCISecByteBlockStream out(2048, 1024);
        // The modulus comes back as the return value and the private key goes to the stream. Both
        // are copied into members, since block and stream end with the constructor.
        const std::unique_ptr<HBCISecByteBlock> n(GenerateKeyRDH(exponent, out, bits, true));
        modulus = *n;
        der = ToBytes(*out.GetSecByteBlock());
        WriteFile(folder.File("key.der"), der);
    }
    // Every call makes a new stream from the stored DER bytes, so tests do not share a read
    // position.
    HBCIReadStream KeyStream() const { return HBCIReadStream(der.data(), int32_t(der.size())); }
};

const BankKey& Bank2048()
{
    // Made at the first call and kept until the process ends, because generating an RSA key takes
    // long. The tests that use it must leave the key itself as it is, and the const reference sees
    // to that.
    static const BankKey key(2048);
    return key;
}

TEST(SessionKeys, EncipheredKeyDecryptsWithOpenSSLAndBack)
{
    SKIP_WITHOUT_OPENSSL();
    const BankKey& bank = Bank2048();
    struct Case {
        int32_t algorithm;
        int32_t mode;
        // 256 bytes is the size of the 2048 bit modulus; an RSA cryptogram has this length
        // whatever the size of the session key.
        size_t cryptogram;
        // Mode 18 goes with openssl's default padding, which it removes itself. For mode 2 padding
        // is switched off, so openssl returns the full 256 byte block, zeros included.
        const char* padding;
    };
    for (const Case& c : {Case{13, 18, 256, ""}, Case{14, 18, 256, ""},
                          Case{13, 2, 256, " -pkeyopt rsa_padding_mode:none"}}) {
        SCOPED_TRACE(std::to_string(c.algorithm) + "/" + std::to_string(c.mode));
        CHBCICryptHeader head = HeadFor(c.algorithm);
        head.fVerschluesselungsalgorithmus.fOperationsmodus.SetValue(c.mode);
        const std::unique_ptr<HBCISecByteBlock> key(CreateSessionKey(c.algorithm));
        EncipherSessionKeyRDH(head, *key, bank.modulus, bank.exponent);
        ASSERT_NE(head.GetSchluessel().GetBlock(), nullptr);
        EXPECT_EQ(size_t(head.GetSchluessel().GetLength()), c.cryptogram);

        WriteFile(bank.folder.File("c"), ToBytes(*head.GetSchluessel().GetBlock()));
        ASSERT_EQ(RunTool("openssl pkeyutl -decrypt -keyform DER -inkey " + bank.folder.File("key.der") + c.padding +
                          " -in " + bank.folder.File("c") + " -out " + bank.folder.File("k")), 0);
        const std::string recovered = ToHex(ReadFile(bank.folder.File("k")));
        // Mode 2 enciphers the key right-aligned in a block of zeros.
        // (The key itself may begin with zero digits, so compare lengths, not
        // the first non-zero digit.)
        ASSERT_GE(recovered.size(), 2 * key->size());
        // Counted in hex digits. In mode 2 with a 16 byte key, recovered has 512 digits and the
        // key starts at 480; in mode 18 just the key comes back and the start is 0.
        const size_t keyStart = recovered.size() - 2 * key->size();
        EXPECT_EQ(recovered.substr(keyStart), ToHex(*key));
        if (c.mode == 2)
            EXPECT_EQ(recovered.substr(0, keyStart), std::string(keyStart, '0')) << recovered;
        else
            EXPECT_EQ(keyStart, 0u) << recovered;

        // The way back with the kernel's own function, on the same head: mode and algorithm are
        // taken from it, so the caller passes nothing but the private key.
        auto privateKey = bank.KeyStream();
        const std::unique_ptr<HBCISecByteBlock> back(DecipherSessionKeyRDH(head, privateKey));
        EXPECT_EQ(ToHex(*back), ToHex(*key));
    }
}

TEST(SessionKeys, DecipheringNeedsAKeyAndAKnownAlgorithm)
{
    const BankKey& bank = Bank2048();
    CHBCICryptHeader head = HeadFor(13);
    auto privateKey = bank.KeyStream();
    // The head has no key block yet, and below it has one of length 0. Both count as no key and
    // give 100, a different code from the one for an unknown algorithm.
    EXPECT_EQ(CodeOf([&] { delete DecipherSessionKeyRDH(head, privateKey); }), 100);
    head.GetSchluessel().SetData("", 0);
    EXPECT_EQ(CodeOf([&] { delete DecipherSessionKeyRDH(head, privateKey); }), 100);

    head.fVerschluesselungsalgorithmus.fOperationsmodus.SetValue(18);
    // Puts a real cryptogram into the head, so that the unknown algorithm set next is the one
    // remaining reason for the refusal.
    EncipherSessionKeyRDH(head, kDESKey, bank.modulus, bank.exponent);
    head.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(15);
    EXPECT_EQ(CodeOf([&] { delete DecipherSessionKeyRDH(head, privateKey); }), -32001);
    EXPECT_EQ(CodeOf([&] { EncipherSessionKeyRDH(head, kDESKey, bank.modulus, bank.exponent); }), -32001);
    // A key that does not fit the algorithm is not enciphered.
    head.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(14);
    EXPECT_EQ(CodeOf([&] { EncipherSessionKeyRDH(head, kDESKey, bank.modulus, bank.exponent); }), -32001);
}

// The whole path of an RDH message: key made, enciphered into the head,
// body encrypted; the receiver deciphers the key from the head read off the
// wire and decrypts the body read off the wire.
TEST_F(EnvelopeTest, EnvelopeRoundTripOverTheWire)
{
    const BankKey& bank = Bank2048();
    for (int32_t algorithm : {13, 14}) {
        SCOPED_TRACE(algorithm);
        CHBCICryptHeader head(3, nullptr);
        FillValidHead(head);
        head.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(algorithm);
        CHBCICryptData data(1, nullptr);
        const std::string body = "HNSHK:2:4+...'HKSAL:3:5+1'HNSHA:4:2+...'";
        {
            // The sender's key lives in this block alone. The receiver's part below has to get it
            // out of the head, as it would in real traffic.
            const std::unique_ptr<HBCISecByteBlock> key(CreateSessionKey(algorithm));
            EncipherSessionKeyRDH(head, *key, bank.modulus, bank.exponent);
            TempHBCISecByteBlockStream part(body.data(), int32_t(body.size()), 64);
            CRandomAccessStream_AC* parts[] = {&part};
            TempHBCISecByteBlockStream encrypted(0, 256);
            EncryptNachrichtBody(head, *key, parts, encrypted);
            // Detaching passes the block from the stream to the data element, so the ciphertext is
            // not copied and must not be freed here.
            data.GetVerschluesselteDaten().SetBlock(encrypted.DetachSecByteBlock());
        }
        EXPECT_TRUE(head.IsValid(true));
        const std::string wire = WireOfSegment(head) + WireOfSegment(data);

        CHBCICryptHeader readHead(3, nullptr);
        CHBCICryptData readData(1, nullptr);
        // The head is read first and returns what follows it, which is then the complete HNVSD
        // segment; an empty rest after that shows that nothing was left over.
        const std::string rest = ReadWire(readHead, wire);
        EXPECT_EQ(ReadWire(readData, rest), "");
        auto privateKey = bank.KeyStream();
        const std::unique_ptr<HBCISecByteBlock> key(DecipherSessionKeyRDH(readHead, privateKey));
        HBCIReadStream input(*readData.fVerschluesselteDaten.GetBlock());
        TempHBCISecByteBlockStream plain(0, 256);
        DecryptNachrichtBody(readHead, *key, input, plain);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.GetBuffer()), size_t(plain.GetSize())), body);
    }
}

// A key medium built on the envelope steps, as the RDH media use them: it
// fills the head, makes a session key per message, enciphers it for the
// bank and encrypts the body; it deciphers answers with the same key pair.
class EnvelopeMedium : public CHBCIInternSicherheitsMedium, public CHBCINachrichtenMedium {
public:
    // Keeps a reference to the bank key, which therefore has to outlive the medium. Bank2048 meets
    // this because its key stays until the process ends.
    EnvelopeMedium(const BankKey& bank, int32_t algorithm) : fBank(bank), fAlgorithm(algorithm) {}

    CStr255_AC GetKundenSystemID() override { return CStr255_AC("sysid"); }
    // The messages here are encrypted but not signed, so the signature steps have nothing to do.
    void FillSignaturKopf(CHBCISignatureHeader&, CHBCIUser&, int32_t) override {}
    void CompleteSignaturKopf(CHBCISignatureHeader&, int32_t, const HBCIKopfZertifikat&) override {}
    // Fills in all that is known before encryption, but not the key, which EncryptNachricht adds.
    // The fixed date and the system ID reappear in the head that the message test expects. A
    // segment of another type makes the reference cast throw std::bad_cast.
    void FillVerschluesselungsKopf(CHBCISegment& segment) override
    {
        auto& head = dynamic_cast<CHBCICryptHeader&>(segment);
        head.fSicherheitsprofil.fVerfahren.SetValue(CStr255_AC("RDH"));
        head.fSicherheitsprofil.fVersion.SetValue(10);
        head.SetPublicKeyIdentification(GetKundenSystemID(), true);
        head.SetSicherheitsdatum(DMYLong(int16_t{2024}, uint8_t{2}, uint8_t{29}), TimeLong(12, 0, 0));
        head.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(fAlgorithm);
        head.fVerschluesselungsalgorithmus.fOperationsmodus.SetValue(18);
        head.fSchluesselName.SetSchluesselName(280, CStr255_AC("12345678"), CStr255_AC("user1"), 'V', 1, 1);
    }
    void CompleteVerschluesselungsKopf(CHBCISegment&, int32_t, const HBCIKopfZertifikat&) override {}
    void EncryptNachricht(CHBCISegment& segment, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override
    {
        auto& head = dynamic_cast<CHBCICryptHeader&>(segment);
        // Both branches yield a new block that the unique_ptr then owns. The algorithm is read
        // from the head, so it has to be filled in before this call; a fixed key must have the
        // length for that algorithm, or enciphering refuses it.
        const std::unique_ptr<HBCISecByteBlock> key(
            fFixedKey.empty() ? CreateSessionKey(head.GetAlgorithmus()) : new HBCISecByteBlock(fFixedKey));
        fLastKey = *key;
        EncipherSessionKeyRDH(head, *key, fBank.modulus, fBank.exponent);
        EncryptNachrichtBody(head, *key, parts, output);
    }
    // Here the output comes before the encrypted data, while DecryptNachrichtBody takes them the
    // other way round. Both are streams of the same type, so the compiler would not notice a
    // mix-up.
    void DecryptNachricht(CHBCISegment& segment, CRandomAccessStream_AC& output,
                          CRandomAccessStream_AC& encryptedData) override
    {
        auto& head = dynamic_cast<CHBCICryptHeader&>(segment);
        HBCIReadStream privateKey(fBank.der.data(), int32_t(fBank.der.size()));
        const std::unique_ptr<HBCISecByteBlock> key(DecipherSessionKeyRDH(head, privateKey));
        DecryptNachrichtBody(head, *key, encryptedData, output);
    }
    bool HasBankChiffrierSchluesselDaten() override { return true; }

    // A copy of the session key last used for encrypting. It is random and travels enciphered, so
    // this is how a test can hand it to openssl.
    HBCISecByteBlock fLastKey;
    // Set for tests that need the same ciphertext on every run.
    HBCISecByteBlock fFixedKey;

private:
    const BankKey& fBank;
    int32_t fAlgorithm;
};

class EnvelopeMessageTest : public zentavo_test_messages::MessageFixture {
protected:
    void SetUp() override
    {
        // The kernel's start registers the real envelope segments before
        // the message tests' stand-ins, so they serve the messages.
        MessageFixture::SetUp();
        const CHBCISegmentRegistration* head = FindSegmentRegistration("HNVSK", 300);
        if (head == nullptr || head->factory != &CreateHBCICryptHeader)
            GTEST_SKIP() << "stand-in envelope segments were registered first in this process";
    }

    // The job gets a raw pointer to the user, so the fixture's members keep user and medium alive.
    // Another call replaces them; jobs from an earlier call should be gone by then, as they are in
    // the loop over the algorithms.
    std::unique_ptr<CHBCIJob> MakeEnvelopeJob(int32_t algorithm)
    {
        fEnvelopeMedium = new EnvelopeMedium(Bank2048(), algorithm);
        fEnvelopeUser = new zentavo_test_messages::TestUser(10, fEnvelopeMedium.Get());
        auto job = std::make_unique<CHBCIJob>(300);
        job->SetUser(fEnvelopeUser.Get());
        return job;
    }

    CRefCountingPtr_AC<EnvelopeMedium> fEnvelopeMedium;
    CRefCountingPtr_AC<zentavo_test_messages::TestUser> fEnvelopeUser;
};

// An order message encrypted through the message layer: the wire carries
// HNVSK 998 and HNVSD 999 between head and end, the HNVSD data decrypt with
// openssl to exactly the plain middle, and reading the message back gives
// the order again.
TEST_F(EnvelopeMessageTest, MessageEncryptsIntoTheEnvelopeAndReadsBack)
{
    SKIP_WITHOUT_OPENSSL();
    for (int32_t algorithm : {13, 14}) {
        SCOPED_TRACE(algorithm);
        // The steps depend on each other: the segment is added, PrepareBody gets the body ready,
        // Encrypt turns it into the envelope, and then the message is written.
        auto job = MakeEnvelopeJob(algorithm);
        CHBCIAuftragsNachricht order(300, job.get());
        order.AddSegment(new zentavo_test_messages::TestOrder(1, nullptr, "Betrag?+1'"), true);
        order.PrepareBody(0);
        order.Encrypt(*fEnvelopeUser);
        const std::string wire = WriteToString(order);

        const std::vector<std::string> segments = zentavo_test_messages::SplitSegments(wire);
        // The order segment is no longer visible on the wire, yet it keeps its number 2 inside the
        // HNVSD: the message end is still number 3.
        ASSERT_EQ(segments.size(), 4u);
        EXPECT_EQ(zentavo_test_messages::SegmentKeys(wire),
                  (std::vector<std::string>{"HNHBK:1", "HNVSK:998", "HNVSD:999", "HNHBS:3"}));
        // rfind with position 0 tests whether the segment begins with this text. The comparison
        // ends at @256@, because the cryptogram behind it belongs to a random key and differs from
        // run to run.
        EXPECT_EQ(segments[1].rfind("HNVSK:998:3+RDH:10+4+1+1::sysid+1:20240229:120000+2:18:" +
                                        std::to_string(algorithm) + ":@256@", 0),
                  0u)
            << segments[1];

        const std::string data = zentavo_test_messages::BinaryPayload(segments[2]);
        TempFolder folder;
        WriteFile(folder.File("c"), Bytes(data.begin(), data.end()));
        const std::string cipherName = algorithm == 13 ? "-des-ede-cbc" : "-aes-256-cbc";
        ASSERT_EQ(RunTool("openssl enc -d -nopad " + cipherName + " -K " + ToHex(fEnvelopeMedium->fLastKey) +
                          " -iv " + std::string(algorithm == 13 ? 16 : 32, '0') + " -in " + folder.File("c") +
                          " -out " + folder.File("p")), 0);
        const Bytes padded = ReadFile(folder.File("p"));
        // The text Betrag?+1' in its escaped form: the question mark, the plus and the apostrophe
        // each get a ? in front, and the last apostrophe ends the segment.
        const std::string middle = "HKTST:2:1+Betrag???+1?''";
        // Padding follows the text, so the beginning is compared. The min keeps the range inside
        // the data when they are shorter than expected; the comparison then fails cleanly.
        EXPECT_EQ(std::string(padded.begin(), padded.begin() + long(std::min(padded.size(), middle.size()))), middle);

        // The answer uses the same job and so the same medium, which can decipher the session key
        // because it has the bank's private key as well.
        zentavo_test_messages::TestAnswer answer(300, job.get(), nullptr);
        zentavo_test_messages::StringStream input(wire);
        answer.Read(input);
        EXPECT_TRUE(answer.WasEncrypted());
        ASSERT_EQ(answer.GetSegmentCount(), 1);
        EXPECT_EQ(static_cast<zentavo_test_messages::TestOrder*>(answer.GetSegmentAt(1))->fText.GetValue().View(),
                  "Betrag?+1'");
    }
}

TEST_F(EnvelopeMessageTest, DamagedEnvelopeFailsTheReadWithItsCode)
{
    auto job = MakeEnvelopeJob(13);
    // With a fixed key the body is the same on every run, and so is the effect of each changed
    // byte. A random key could now and then turn the damage into a valid padding.
    fEnvelopeMedium->fFixedKey = kDESKey;
    CHBCIAuftragsNachricht order(300, job.get());
    order.AddSegment(new zentavo_test_messages::TestOrder(1, nullptr, "x"), true);
    order.PrepareBody(0);
    order.Encrypt(*fEnvelopeUser);
    std::string wire = WriteToString(order);
    // The last byte of the HNVSD data sits just before "'HNHBS".
    const size_t end = wire.find("'HNHBS");
    ASSERT_NE(end, std::string::npos);
    // None of the values is 0, so the byte changes in each pass. The damage reaches the padding
    // through the whole last block, not just through its last byte.
    for (unsigned char flip : {0x01, 0x5A, 0xFF}) {
        std::string damaged = wire;
        damaged[end - 1] = static_cast<char>(static_cast<unsigned char>(damaged[end - 1]) ^ flip);
        zentavo_test_messages::TestAnswer answer(300, job.get(), nullptr);
        zentavo_test_messages::StringStream input(damaged);
        const int32_t code = CodeOf([&] { answer.Read(input); });
        EXPECT_EQ(code, -32527) << int(flip);
        // A failed read must leave nothing half done: the answer does not count as encrypted, and
        // no segment from the damaged body has been added.
        EXPECT_FALSE(answer.WasEncrypted());
        EXPECT_EQ(answer.GetSegmentCount(), 0);
    }
}

TEST(EnvelopeHead, MessageNumberIsZeroWithoutMessage)
{
    // The null parent means that the head belongs to no message; the number is then 0 and the call
    // does not fail.
    const CHBCICryptHeader head(3, nullptr);
    EXPECT_EQ(GetCryptHeaderNachrichtenNummer(head), 0);
}

} // namespace

}  // namespace UHBCICryptEnvelope_test

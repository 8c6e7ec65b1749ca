// The PIN/TAN media: made by procedure code, their heads and plain envelope,
// the PIN and the TAN in the signature's end, the host's saved PIN, the
// file media's TANs taken from their lists, and a TAN file save stopped by a
// power loss at each of its steps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CHBCIIntern2SchrittTANFile.h"
#include "CHBCIIntern2SchrittTANManuell.h"
#include "CHBCISignature.h"
#include "CHBCIUser.h"
#include "FileStepTestTools.h"
#include "HBCISecByteBlockStream.h"
#include "PINTANTestHost.h"
#include "SecretFileModes.h"
#include "TestFiles.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCINachricht.h"
#include "UHBCINachricht_test_support.h"
#include "UHBCIText.h"

namespace PINTANMedien_test {

namespace {

using namespace pintantest;


// Returns the segment as it goes on the wire. The string is built from pointer and size, so zero
// bytes inside binary elements survive and can be searched for.
std::string Written(const CHBCISegment& segment)
{
    TempHBCISecByteBlockStream stream(0, 256);
    int32_t last = 0;
    segment.Write(stream, last);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), size_t(stream.GetSize()));
}

// What the registry made, by the most derived PIN/TAN class.
std::string KindOf(CHBCIInternSicherheitsMedium* medium)
{
    // The derived classes have to be asked first. A two-step file medium is also a
    // CHBCIInternTANFile, so with the order reversed code 42 would be reported as "TANFile". A
    // null medium fails every cast and ends as "other".
    if (dynamic_cast<CHBCIIntern2SchrittTANFile*>(medium) != nullptr)
        return "2SchrittTANFile";
    if (dynamic_cast<CHBCIInternTANFile*>(medium) != nullptr)
        return "TANFile";
    if (dynamic_cast<CHBCIIntern2SchrittTANManuell*>(medium) != nullptr)
        return "2SchrittTANManuell";
    if (dynamic_cast<CHBCIInternTANManuell*>(medium) != nullptr)
        return "TANManuell";
    return "other";
}

class PINTANMedien : public PINTANHostTest {
protected:
    // Country, bank and user are fixed, so the procedure code alone decides which medium comes
    // back. After RemoveAll the same call makes a new object.
    CHBCIInternSicherheitsMedium* Medium(int16_t procedure)
    {
        return CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kCountry, kBank, kUser,
                                                                                         procedure, 0);
    }
    template <class T>
    T& MediumAs(int16_t procedure)
    {
        // A null medium and one of another class both end here, since dynamic_cast gives null for
        // either. Throwing lets the helper return a reference.
        auto* medium = dynamic_cast<T*>(Medium(procedure));
        if (medium == nullptr)
            throw std::runtime_error("wrong medium class");
        return *medium;
    }


    // A TAN file for procedure `procedure` at a fresh place.
    CHBCIInternTANFile& MakeTANFile(int16_t procedure)
    {
        // The path holds the procedure, for instance "tans-33", and is given to both hosts, so a
        // medium made later finds the same file. Tests that reopen the file have to queue the
        // password used here, "dateipass1".
        auto& file = MediumAs<CHBCIInternTANFile>(procedure);
        fHost.filePath = fFolder.File("tans-" + std::to_string(procedure));
        fPINTANHost.filePath = fHost.filePath;
        file.CreateFile(CSecureStr255_AC("dateipass1"), fHost.filePath.c_str(), true);
        return file;
    }

    // The number L-77 and the first index 10 are fixed here, and the tests that reopen a file
    // compare against them. Every TAN starts unused. With activated false the list exists but its
    // TANs may not be taken.
    static CHBCITANListe ListOf(std::initializer_list<const char*> tans, bool activated = true)
    {
        CHBCITANListe list;
        list.activated = activated;
        list.number = CStr255_AC("L-77");
        list.firstIndex = 10;
        for (const char* tan : tans)
            list.tans.push_back({CSecureStr255_AC(tan), false});
        return list;
    }
};

struct KindRow {
    int16_t procedure;
    const char* kind;
};

class PINTANMediumKinds : public PINTANMedien, public ::testing::WithParamInterface<KindRow> {};

TEST_P(PINTANMediumKinds, TheRegistryMakesTheClassOfTheCode)
{
    // The second check is a cast across to the helper interface, which each of the six codes has
    // to offer whatever its class.
    CHBCIInternSicherheitsMedium* medium = Medium(GetParam().procedure);
    EXPECT_EQ(KindOf(medium), GetParam().kind);
    EXPECT_NE(dynamic_cast<CHBCIPINTANHelper*>(medium), nullptr);
}

// The codes fall into three groups: 32 and 33 are the one-step media, 40 and 41 share the manual
// two-step class, 42 and 43 the two-step file class.
INSTANTIATE_TEST_SUITE_P(Codes, PINTANMediumKinds,
                         ::testing::Values(KindRow{32, "TANManuell"}, KindRow{33, "TANFile"},
                                           KindRow{40, "2SchrittTANManuell"}, KindRow{41, "2SchrittTANManuell"},
                                           KindRow{42, "2SchrittTANFile"}, KindRow{43, "2SchrittTANFile"}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.procedure); });

TEST_F(PINTANMedien, HeadsCarryThePINProfileFunction999AndTheAccessKeyNames)
{
    // The system ID comes from the host and has to turn up in the signature head. It is set before
    // the medium is first fetched.
    fPINTANHost.systemID = "SYS4711";
    auto& medium = MediumAs<CHBCIInternTANManuell>(32);
    CHBCIUser user(kCountry, kBank, kUser, CStr255_AC(), 32);
    const CRefCountingPtr_AC<CHBCISignatureHeader> head(new CHBCISignatureHeader(4, nullptr));
    // The 1234 passed here is the control reference. It must follow the security function 999
    // directly, which the first search checks as one piece.
    medium.FillSignaturKopf(*head, user, 1234);
    const std::string signatureHead = Written(*head);
    EXPECT_NE(signatureHead.find("+PIN:1+999+1234+"), std::string::npos) << signatureHead;
    EXPECT_NE(signatureHead.find("::SYS4711+"), std::string::npos) << signatureHead;
    EXPECT_NE(signatureHead.find("280:10020030:kunde1:S:0:0"), std::string::npos) << signatureHead;

    const CRefCountingPtr_AC<CHBCICryptHeader> crypt(new CHBCICryptHeader(3, nullptr));
    medium.FillVerschluesselungsKopf(*crypt);
    const std::string cryptHead = Written(*crypt);
    EXPECT_NE(cryptHead.find("+PIN:1+998+"), std::string::npos) << cryptHead;
    // The binary element carries its eight bytes raw after the length mark @8@. The expected text
    // is put together from a sized string because a literal would end at the first zero byte.
    EXPECT_NE(cryptHead.find(std::string("@8@") + std::string(8, '\0') + ":5:1"), std::string::npos);
    EXPECT_NE(cryptHead.find("280:10020030:kunde1:V:0:0"), std::string::npos) << cryptHead;
}

// The heads against those of a recorded PIN/TAN request of another
// implementation: every element that does not vary by message (date, time,
// control reference, signature id) or by access.
TEST_F(PINTANMedien, HeadsAgreeWithARecordedRequest)
{
    // Both segments are read before anything is compared, so a checkout without the recordings
    // skips the test instead of failing on an empty stream.
    const std::string recordedSignature = RecordedSegment("phpfints-atruvia-03-request.txt", "HNSHK");
    const std::string recordedCrypt = RecordedSegment("phpfints-atruvia-03-request.txt", "HNVSK");
    if (recordedSignature.empty() || recordedCrypt.empty())
        GTEST_SKIP() << "recorded request not found under " << ZENTAVO_SHARED_DATA_DIR;
    auto& medium = MediumAs<CHBCIInternTANManuell>(32);
    CHBCIUser user(kCountry, kBank, kUser, CStr255_AC(), 32);

    // The recorded head is parsed into the same class as our own, so the comparison goes element
    // by element and does not depend on how either side writes empty trailing elements.
    const CRefCountingPtr_AC<CHBCISignatureHeader> theirs(new CHBCISignatureHeader(4, nullptr));
    HBCIReadStream signatureStream(recordedSignature.data(), int32_t(recordedSignature.size()));
    theirs->Read(signatureStream);
    const CRefCountingPtr_AC<CHBCISignatureHeader> ours(new CHBCISignatureHeader(4, nullptr));
    // The control reference 1 is arbitrary, as it varies by message and is not compared.
    medium.FillSignaturKopf(*ours, user, 1);
    EXPECT_EQ(ours->fSicherheitsprofil.AsString().View(), theirs->fSicherheitsprofil.AsString().View());
    EXPECT_EQ(ours->fSicherheitsfunktion.GetValue(), theirs->fSicherheitsfunktion.GetValue());
    EXPECT_EQ(ours->fBereich.GetValue().View(), theirs->fBereich.GetValue().View());
    EXPECT_EQ(ours->fRolle.GetValue().View(), theirs->fRolle.GetValue().View());
    EXPECT_EQ(ours->fHashalgorithmus.AsString().View(), theirs->fHashalgorithmus.AsString().View());
    EXPECT_EQ(ours->fSignaturalgorithmus.fVerwendung.GetValue().View(),
              theirs->fSignaturalgorithmus.fVerwendung.GetValue().View());
    EXPECT_EQ(ours->fSignaturalgorithmus.fAlgorithmus.GetValue().View(),
              theirs->fSignaturalgorithmus.fAlgorithmus.GetValue().View());
    // Pinned to the literal as well as to the recording, so that two heads with an equally empty
    // or misread key type cannot pass as agreeing.
    EXPECT_EQ(ours->fSchluesselName.fSchluesselArt.AsString().View(), "S");
    EXPECT_EQ(ours->fSchluesselName.fSchluesselArt.AsString().View(),
              theirs->fSchluesselName.fSchluesselArt.AsString().View());
    EXPECT_EQ(ours->fSchluesselName.fSchluesselNummer.GetValue(), theirs->fSchluesselName.fSchluesselNummer.GetValue());
    EXPECT_EQ(ours->fSchluesselName.fSchluesselVersion.GetValue(),
              theirs->fSchluesselName.fSchluesselVersion.GetValue());

    const CRefCountingPtr_AC<CHBCICryptHeader> theirCrypt(new CHBCICryptHeader(3, nullptr));
    HBCIReadStream cryptStream(recordedCrypt.data(), int32_t(recordedCrypt.size()));
    theirCrypt->Read(cryptStream);
    const CRefCountingPtr_AC<CHBCICryptHeader> ourCrypt(new CHBCICryptHeader(3, nullptr));
    medium.FillVerschluesselungsKopf(*ourCrypt);
    EXPECT_EQ(ourCrypt->fSicherheitsprofil.AsString().View(), theirCrypt->fSicherheitsprofil.AsString().View());
    EXPECT_EQ(ourCrypt->fSicherheitsfunktion.GetValue().View(), theirCrypt->fSicherheitsfunktion.GetValue().View());
    EXPECT_EQ(ourCrypt->fRolle.GetValue().View(), theirCrypt->fRolle.GetValue().View());
    EXPECT_EQ(ourCrypt->GetAlgorithmus(), theirCrypt->GetAlgorithmus());
    EXPECT_EQ(ourCrypt->GetOperationsmodus(), theirCrypt->GetOperationsmodus());
    EXPECT_EQ(ourCrypt->fVerschluesselungsalgorithmus.fSchluesselParameter.GetValue().View(),
              theirCrypt->fVerschluesselungsalgorithmus.fSchluesselParameter.GetValue().View());
    EXPECT_EQ(ourCrypt->fVerschluesselungsalgorithmus.fIVParameter.GetValue().View(),
              theirCrypt->fVerschluesselungsalgorithmus.fIVParameter.GetValue().View());
    // GetBlock may return null, so both sides are asserted before they are dereferenced below. Of
    // the key itself only the length is compared, not the bytes.
    ASSERT_NE(ourCrypt->GetSchluessel().GetBlock(), nullptr);
    ASSERT_NE(theirCrypt->GetSchluessel().GetBlock(), nullptr);
    EXPECT_EQ(ourCrypt->GetSchluessel().GetBlock()->size(), theirCrypt->GetSchluessel().GetBlock()->size());
    EXPECT_EQ(ourCrypt->fSchluesselName.fSchluesselArt.AsString().View(),
              theirCrypt->fSchluesselName.fSchluesselArt.AsString().View());
    EXPECT_EQ(ourCrypt->fKomprimierungsfunktion.GetValue().View(),
              theirCrypt->fKomprimierungsfunktion.GetValue().View());
}

// A whole order message as the message layer builds it with the medium:
// plain envelope, PIN and TAN in the signature's end, and the protocol's
// copy with both masked.
TEST_F(PINTANMedien, AnOrderMessageCarriesPINAndTANPlainlyAndTheProtocolMasksThem)
{
    namespace msgtest = zentavo_test_messages;
    // The test order's code is registered before the message is built, and the bank parameters
    // below name that code, HKTST, as one that needs a TAN.
    RegisterSegment(msgtest::TestOrder::kCode, 1, 201, &msgtest::TestOrder::Create);
    // In this segment 5:6:6 gives the shortest PIN, the longest PIN and the longest TAN. The pair
    // HKTST:J demands a TAN for the order, without which the signature would carry the PIN alone.
    AddPINTANBPD({"HIPINS:4:1:3+1+1+0+5:6:6:::HKTST:J'"});
    CRefCountingPtr_AC<msgtest::TestUser> user(new msgtest::TestUser(32, Medium(32)));
    auto job = std::make_unique<CHBCIJob>(300);
    job->SetUser(user.Get());
    CHBCIAuftragsNachricht message(300, job.get());
    message.AddSegment(new msgtest::TestOrder(1, nullptr, "order"), true);
    message.SetNachrichtennummer(2);
    // The order of the calls matters: the body is prepared first, then signed, then encrypted,
    // because the envelope has to enclose the signature's head and end together with the order.
    message.PrepareBody(1);
    // The answers have to be queued before Sign, as the host has nothing to give when asked with
    // an empty list, and that counts as a cancelled prompt.
    fPINTANHost.pins = {"12345"};
    fPINTANHost.tans = {"654321"};
    message.Sign(*user);
    message.Encrypt(*user);
    TempHBCISecByteBlockStream out(0, 1024);
    message.WriteMessage(out);
    const std::string wire = msgtest::StreamBytes(out, 0, out.GetSize());

    const std::vector<std::string> keys = msgtest::SegmentKeys(wire);
    // Four segments are visible from outside. Signature head, order and signature end lie within
    // the binary data of HNVSD and are not counted, which is why they are looked for in the raw
    // text below.
    ASSERT_EQ(keys.size(), 4u) << wire;
    EXPECT_EQ(keys[1], "HNVSK:998");
    EXPECT_EQ(keys[2], "HNVSD:999");
    EXPECT_NE(wire.find("HNSHK:2:4+PIN:1+999+"), std::string::npos) << wire;
    EXPECT_NE(wire.find("HKTST:3:1+order'"), std::string::npos) << wire;
    // The closing quote is part of the search: PIN and TAN have to be the last element of their
    // segment, joined by a colon.
    EXPECT_NE(wire.find("+12345:654321'"), std::string::npos) << wire;

    // The masking works on a finished message and returns a new block, leaving the wire bytes as
    // they are. The last check shows that the secrets were replaced, not just cut out.
    const HBCISecByteBlock masked =
        MaskPINTANInSignatureEnds(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(wire.data()),
                                                                  wire.size()));
    const std::string logged(reinterpret_cast<const char*>(masked.data()), masked.size());
    EXPECT_EQ(logged.find("12345"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("654321"), std::string::npos) << logged;
    EXPECT_NE(logged.find("xxxxx"), std::string::npos) << logged;
}

TEST_F(PINTANMedien, TheEnvelopeIsPlainBothWays)
{
    auto& medium = MediumAs<CHBCIInternTANManuell>(32);
    const std::string first = "HKIDN:2:2+280:10020030+kunde1+0+0'";
    const std::string second = "HKVVB:3:3+0+0+0+Zentavo+1'";
    HBCIReadStream a(first.data(), int32_t(first.size()));
    HBCIReadStream b(second.data(), int32_t(second.size()));
    // Two streams go in as separate parts and must come out as one, in this order and with nothing
    // between them.
    CRandomAccessStream_AC* parts[] = {&a, &b};
    TempHBCISecByteBlockStream out(0, 64);
    const CRefCountingPtr_AC<CHBCICryptHeader> crypt(new CHBCICryptHeader(3, nullptr));
    medium.EncryptNachricht(*crypt, parts, out);
    const std::string sent(reinterpret_cast<const char*>(out.GetBuffer()), size_t(out.GetSize()));
    EXPECT_EQ(sent, first + second);

    // What was sent is fed back as received. Comparing both directions with the same text would
    // reveal padding or a length added on either side.
    HBCIReadStream received(sent.data(), int32_t(sent.size()));
    TempHBCISecByteBlockStream plain(0, 64);
    medium.DecryptNachricht(*crypt, plain, received);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.GetBuffer()), size_t(plain.GetSize())), sent);
}

TEST_F(PINTANMedien, AnOrderThatNeedsATANGetsOneFromTheHostThePINIsAskedOnce)
{
    // HKUEB is marked J and HKSAL N, so the first order needs a TAN and the second does not.
    AddPINTANBPD({"HIPINS:4:1:3+1+1+0+5:6:6:::HKUEB:J:HKSAL:N'"});
    auto& medium = MediumAs<CHBCIInternTANManuell>(32);
    fPINTANHost.pins = {"12345"};
    fPINTANHost.tans = {"111111"};
    // SignOrder gives PIN and TAN joined by a slash. Nothing after the slash, as in "12345/",
    // means the signature went out without a TAN.
    EXPECT_EQ(SignOrder(medium, "HKUEB"), "12345/111111");
    EXPECT_EQ(SignOrder(medium, "HKSAL"), "12345/");
    // Two signatures but one prompt: the second takes the PIN the medium kept from the first. One
    // PIN is queued, so a second question would have been a cancel.
    EXPECT_EQ(fPINTANHost.pinPrompts, 1);
    // The saved PIN is filed under bank code and user, which keeps the accesses of two users at
    // one bank apart.
    EXPECT_EQ(fPINTANHost.lastSavedKey2, "10020030:kunde1");
    ASSERT_EQ(fPINTANHost.tanRequests.size(), 1u);
    EXPECT_EQ(fPINTANHost.tanRequests[0].kind, kHBCICallbackGetTAN);
    EXPECT_EQ(fPINTANHost.tanRequests[0].mode, 2); // plain: no challenge in one step
}

TEST_F(PINTANMedien, ACancelledPINOrTANStopsTheSignature)
{
    AddPINTANBPD({"HIPINS:4:1:3+1+1+0+5:6:6:::HKUEB:J'"});
    auto& medium = MediumAs<CHBCIInternTANManuell>(32);
    // No PIN is queued yet, so this 400 comes from the PIN prompt. The one after it has a PIN but
    // no TAN, so there it comes from the TAN prompt.
    EXPECT_EQ(keyfiletest::ErrorOf([&] { SignOrder(medium, "HKUEB"); }), 400);
    fPINTANHost.pins = {"12345"};
    EXPECT_EQ(keyfiletest::ErrorOf([&] { SignOrder(medium, "HKUEB"); }), 400);
    // Cancelling the TAN does not cost the user the PIN already entered: the medium still holds it
    // for the next signature.
    EXPECT_TRUE(medium.HasPIN());
}

TEST_F(PINTANMedien, APINOutsideTheBanksLengthsIsRefused)
{
    AddPINTANBPD({"HIPINS:4:1:3+1+1+0+5:6:6:::HKUEB:J'"});
    auto& medium = MediumAs<CHBCIInternTANManuell>(32);
    // Four characters against a minimum of 5 from the bank's parameters. The PIN is refused with
    // -32765 and not kept, so a later signature has to ask again.
    fPINTANHost.pins = {"1234"};
    EXPECT_EQ(keyfiletest::ErrorOf([&] { SignOrder(medium, "HKSAL"); }), -32765);
    EXPECT_FALSE(medium.HasPIN());
}

// The counts updated and deleted are the host's calls on its saved secrets. promptsAfter is the
// total of PIN prompts over both signatures, so 1 means the second one did not ask.
struct PINReactionRow {
    const char* name;
    const char* newPIN; // null: ForgetPIN
    int32_t updated;
    int32_t deleted;
    int32_t promptsAfter;
};

class PINReactions : public PINTANMedien, public ::testing::WithParamInterface<PINReactionRow> {};

// What the answers 9931/9942 (SetPIN with nothing), 9340 (ForgetPIN) and a
// PIN change (SetPIN with a PIN) do to the saved PIN and the next signature.
TEST_P(PINReactions, TheSavedPINFollowsAndTheNextRunAsksWhenItIsGone)
{
    const PINReactionRow& row = GetParam();
    auto& medium = MediumAs<CHBCIInternTANManuell>(32);
    // The second PIN is there for the rows in which the medium has lost its own and asks again.
    fPINTANHost.pins = {"12345", "54321"};
    EXPECT_EQ(SignOrder(medium, "HKSAL"), "12345/");
    // Null and the empty string are different cases here: null calls ForgetPIN, while "" goes to
    // SetPIN and means that the PIN is gone.
    if (row.newPIN == nullptr)
        medium.ForgetPIN();
    else
        medium.SetPIN(CSecureStr255_AC(row.newPIN));
    EXPECT_EQ(fPINTANHost.updatedSavedSecrets, row.updated);
    EXPECT_EQ(fPINTANHost.deletedSavedSecrets, row.deleted);
    // With two prompts the second signature carries the host's second PIN, otherwise the one that
    // was set. A row with a null newPIN must therefore expect two prompts, or a string would be
    // built from null.
    const std::string expectedPIN = row.promptsAfter == 2 ? "54321" : row.newPIN;
    EXPECT_EQ(SignOrder(medium, "HKSAL"), expectedPIN + "/");
    EXPECT_EQ(fPINTANHost.pinPrompts, row.promptsAfter);
}

// The first two rows both end in a new question, but differ in the store: a wrong PIN deletes the
// saved one, a forgotten one leaves it alone. In the third row 99999 is stored once and used
// without asking.
INSTANTIATE_TEST_SUITE_P(Reactions, PINReactions,
                         ::testing::Values(PINReactionRow{"WrongPINDeletesTheSavedOne", "", 0, 1, 2},
                                           PINReactionRow{"SignatureInvalidForgetsSilently", nullptr, 0, 0, 2},
                                           PINReactionRow{"NewPINIsSavedAndUsed", "99999", 1, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PINTANMedien, TwoStepManualSendsTheTANOnlyInTheAnnouncedStepOnce)
{
    AddPINTANBPD({"HIPINS:4:1:3+1+1+0+5:6:6:::HKUEB:J'"});
    auto& medium = MediumAs<CHBCIIntern2SchrittTANManuell>(40);
    fPINTANHost.pins = {"12345"};
    fPINTANHost.tans = {"222222"};
    // The TAN step is announced without a segment. The call still succeeds, and the signature that
    // follows takes the host's TAN although GetTANSegment gives null.
    EXPECT_TRUE(medium.SetTANSegment(nullptr, true));
    EXPECT_EQ(medium.GetTANSegment(), nullptr);
    EXPECT_EQ(SignOrder(medium, "HKUEB"), "12345/222222");
    medium.AfterSignatur(false);
    // No two-step function was set on this medium, and it reports 999, the same value the one-step
    // heads carry.
    EXPECT_EQ(medium.GetSicherheitsfunktion(300), 999);
    medium.ResetSessionState();
    EXPECT_EQ(medium.GetTANSegment(), nullptr);
}

TEST_F(PINTANMedien, UsedTANsCountUpNeverBelowZeroAndTheRunResetsThem)
{
    auto& medium = MediumAs<CHBCIInternTANManuell>(32);
    // 3 - 5 would be -2 but the count stops at 0. Adding 2 afterwards has to give 2, which shows
    // that the stored value itself is held at zero: a count of -2 hidden by the getter would come
    // out as 0.
    medium.AddUsedTANs(3);
    medium.AddUsedTANs(-5);
    EXPECT_EQ(medium.GetUsedTANCount(), 0);
    medium.AddUsedTANs(2);
    EXPECT_EQ(medium.GetUsedTANCount(), 2);
    medium.ResetSessionState();
    EXPECT_EQ(medium.GetUsedTANCount(), 0);
}

TEST_F(PINTANMedien, TheFileMediumTakesTheNextTANAndKeepsItUsedAcrossReopening)
{
    AddPINTANBPD({"HIPINS:4:1:3+1+1+0+5:6:6:::HKUEB:J'"});
    CHBCIInternTANFile& file = MakeTANFile(33);
    file.SetTANListe(1, ListOf({"100001", "100002"}));
    fPINTANHost.pins = {"12345"};
    file.AddUsedTANs(1); // the job reserves the TAN it will send
    // Two unused TANs less one reserved leave one available.
    EXPECT_EQ(file.GetAvailableTANCount(300), 1);
    EXPECT_EQ(SignOrder(file, "HKUEB"), "12345/100001");
    // Signing takes 100001 and releases the reservation: one unused TAN and none reserved leave
    // one. Had the reservation stayed, the answer would be 0 and the second TAN could not be used.
    EXPECT_EQ(file.GetAvailableTANCount(300), 1); // taken, no longer reserved as well

    struct stat info {};
    ASSERT_EQ(::stat(fHost.filePath.c_str(), &info), 0);
    // Group and others get no access at all to the file after a save.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A new medium object reads the file again.
    CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
    // The new medium knows nothing of the old one's password, so the host must have it ready. The
    // reference to the old medium is not used again after RemoveAll.
    fPINTANHost.passwords = {"dateipass1"};
    auto& reopened = MediumAs<CHBCIInternTANFile>(33);
    const CHBCITANListe& list = reopened.GetTANListe(1);
    ASSERT_EQ(list.tans.size(), 2u);
    // The used mark was written to the file when the TAN was taken. If it lived in memory alone,
    // the reopened medium would offer 100001 a second time.
    EXPECT_TRUE(list.tans[0].used);
    EXPECT_FALSE(list.tans[1].used);
    EXPECT_EQ(list.number.View(), "L-77");
    EXPECT_EQ(list.firstIndex, 10);
}

// Setting a TAN list rewrites the TAN file; the power fails at each step of
// that save (and at the first step of the next one): the file is the one
// from before or the new one, byte for byte; beside it at most the scratch
// file, which the next save takes.
TEST_F(PINTANMedien, APowerLossAtEveryStepOfASaveLeavesTheOldOrTheNewTANFileWhole)
{
    CHBCIInternTANFile& file = MakeTANFile(33);
    const std::string path = fHost.filePath;
    // The file as CreateFile left it, before a list was set. It is both the state to return to
    // before each step and one of the two permitted results.
    const testfiles::Bytes beforeBytes = testfiles::ReadFile(path);
    const std::string before(beforeBytes.begin(), beforeBytes.end());
    // Lists the whole folder, not just the TAN file, so that leftovers under an unexpected name
    // are noticed too.
    const auto namesIn = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fFolder.Path()))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> namesBefore = namesIn();
    const auto save = [&] { file.SetTANListe(1, ListOf({"100001", "100002"})); };
    // This runs the save once in full while counting its steps, so the file read next already
    // holds the new list.
    const int steps = filetest::StepsOfSave(path, save);
    const testfiles::Bytes afterBytes = testfiles::ReadFile(path);
    const std::string after(afterBytes.begin(), afterBytes.end());
    // If old and new were equal, the check after each power loss could not tell the two states
    // apart and would prove nothing.
    ASSERT_NE(after, before);
    filetest::LosePowerAtEveryStep(
        path, steps, [&] { testfiles::WriteFile(path, beforeBytes); }, save,
        [&](filetest::PowerLost at) {
            filetest::ExpectWhatThePowerLossKept(path, at, before, after);
            std::set<std::string> names = namesIn();
            // The scratch file, here "tans-33.new", may be left behind by the power loss, so it is
            // taken out of the names before they are compared. Any other extra name fails.
            names.erase(std::filesystem::path(path + ".new").filename().string());
            EXPECT_EQ(names, namesBefore);
            // The save is repeated on whatever the power loss left. It has to do its work again,
            // and afterwards the folder must be back to its first names, without the scratch file.
            EXPECT_GT(filetest::StepsOfSave(path, save), 0) << "the next save";
            EXPECT_EQ(namesIn(), namesBefore);
        });
}

TEST_F(PINTANMedien, AFileMediumWithoutAnActivatedTANRefusesAndADiscardedSignatureGivesItsTANBack)
{
    AddPINTANBPD({"HIPINS:4:1:3+1+1+0+5:6:6:::HKUEB:J'"});
    CHBCIInternTANFile& file = MakeTANFile(33);
    // The list holds an unused TAN but is not activated, so signing fails with -32518 rather than
    // taking 300001.
    file.SetTANListe(1, ListOf({"300001"}, false));
    fPINTANHost.pins = {"12345"};
    EXPECT_EQ(keyfiletest::ErrorOf([&] { SignOrder(file, "HKUEB"); }), -32518);

    // The second list is activated and has one TAN. The first one stays in place and must still
    // add nothing to the available count.
    file.SetTANListe(2, ListOf({"400001"}));
    // The message and signature are put together by hand because DiscardSignature needs the very
    // signature that FillPINTAN filled.
    CHBCINachricht message(300, nullptr);
    message.AddSegment(new OrderSegment("HKUEB"), true);
    CHBCISignature signature(&message);
    const CRefCountingPtr_AC<CHBCISignatureFooter> footer(new CHBCISignatureFooter(2, nullptr));
    signature.SetSignatureFooter(footer.Get());
    file.FillPINTAN(signature);
    // 400001 is now taken, and the unactivated 300001 does not count, so none is available.
    EXPECT_EQ(file.GetAvailableTANCount(300), 0);
    file.DiscardSignature(signature);
    // Discarding does two things: it clears the TAN from the signature's end and marks it unused
    // again, which brings the count back from 0 to 1.
    EXPECT_TRUE(footer->fBenutzerdefinierteSignatur.fTAN.GetSecureValue().IsEmpty());
    EXPECT_EQ(file.GetAvailableTANCount(300), 1);
}

TEST_F(PINTANMedien, AFileOfAnotherAccessIsNotTaken)
{
    CHBCIInternTANFile& file = MakeTANFile(33);
    (void)file;
    CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
    // Same country, user and procedure, but another bank code. The file and its password are
    // right, so the refusal has to come from the access recorded in the contents.
    CRefCountingPtr_AC<CHBCIInternTANFile> other(
        new CHBCIInternTANFile(kCountry, CKreditinstitutsCode("99999999"), kUser, 33));
    fPINTANHost.filePath = fHost.filePath;
    fPINTANHost.passwords = {"dateipass1"};
    other->SetNewAlias();
    // Any error will do here: the test fixes that the file is refused, not with which code.
    EXPECT_NE(keyfiletest::ErrorOf([&] { other->GetTANListe(1); }), 0);
}

// A TAN file as it lies on disk, read by a new medium of its procedure
// (the two-step file medium reads it the same way).
class TANFileAtRest : public PINTANMedien, public ::testing::WithParamInterface<int16_t> {
protected:
    // The medium is made directly and not through the registry, so each call gives an object
    // without a password or lists from an earlier reading.
    CRefCountingPtr_AC<CHBCIInternTANFile> NewTANFile() const
    {
        const int16_t procedure = GetParam();
        if (procedure == 33)
            return CRefCountingPtr_AC<CHBCIInternTANFile>(new CHBCIInternTANFile(kCountry, kBank, kUser, 33));
        return CRefCountingPtr_AC<CHBCIInternTANFile>(new CHBCIIntern2SchrittTANFile(kCountry, kBank, kUser, procedure));
    }
    // The code of reading the file with `password`; whether that left the
    // medium open.
    int32_t Read(const char* password, bool& opened)
    {
        // A fresh medium and a fresh password list for each reading keep one attempt from
        // influencing the next. The open state is taken after the error, to catch a medium that
        // fails but stays accessible.
        const CRefCountingPtr_AC<CHBCIInternTANFile> medium = NewTANFile();
        fPINTANHost.passwords = {password};
        const int32_t code = keyfiletest::ErrorOf([&] { medium->ReadFile(); });
        opened = medium->IsAccessible();
        return code;
    }
};

// Every bit of the file changed alone. The item around the payload is
// compared with what the medium writes, the payload's first cipher block
// with the mark and country code under the file key, the rest by the
// contents' check value: no change opens the file with other TANs or is
// taken for a file of another access, and every one is refused as damaged.
TEST_P(TANFileAtRest, EverySingleBitFlipIsRefusedAsDamagedAndLeavesTheFile)
{
    CHBCIInternTANFile& file = MakeTANFile(GetParam());
    file.SetTANListe(1, ListOf({"100001", "100002"}));
    const testfiles::Bytes good = testfiles::ReadFile(fHost.filePath);
    // Bounds the loop below, which reads the file once per bit: at 199 bytes that would be 1592
    // openings.
    ASSERT_LT(good.size(), 200u);
    {
        // Unchanged, it opens with its TANs.
        const CRefCountingPtr_AC<CHBCIInternTANFile> medium = NewTANFile();
        fPINTANHost.passwords = {"dateipass1"};
        ASSERT_EQ(keyfiletest::ErrorOf([&] { medium->MakeAccessible(); }), 0);
        const CHBCITANListe& list = medium->GetTANListe(1);
        ASSERT_EQ(list.tans.size(), 2u);
        EXPECT_EQ(list.tans[0].tan.View(), "100001");
        EXPECT_EQ(list.tans[1].tan.View(), "100002");
        EXPECT_FALSE(list.tans[0].used);
        EXPECT_EQ(list.number.View(), "L-77");
    }
    // The bits are gathered by the code they led to, so a wrong code is reported once with its
    // count and first bit instead of once for every bit.
    std::map<int32_t, std::vector<size_t>> outcomes;
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        testfiles::Bytes flipped = good;
        // Bit 11, for example, is byte 11 / 8 = 1 and mask 1 << 3 = 0x08. The copy is taken from
        // the good bytes each time, so exactly one bit differs from the intact file.
        flipped[bit / 8] = static_cast<unsigned char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        testfiles::WriteFile(fHost.filePath, flipped);
        bool opened = false;
        const int32_t code = Read("dateipass1", opened);
        outcomes[code].push_back(bit);
        if (code == 0 || opened)
            ADD_FAILURE() << "bit " << bit << " opens the file";
        // A refused reading must not write: the damaged file has to stay byte for byte as it was
        // found, neither repaired nor replaced.
        if (testfiles::ReadFile(fHost.filePath) != flipped)
            ADD_FAILURE() << "bit " << bit << " changed the file";
    }
    for (const auto& [code, bits] : outcomes)
        EXPECT_EQ(code, HBCIMediumErr::kFileDamaged) << bits.size() << " bits, the first at " << bits.front();
}

// A wrong password stays a wrong password, on an intact file and on one
// that is damaged as well: the file key's first block does not match.
TEST_P(TANFileAtRest, AWrongPasswordIsToldAsSuchWhetherOrNotTheFileIsDamaged)
{
    CHBCIInternTANFile& file = MakeTANFile(GetParam());
    file.SetTANListe(1, ListOf({"100001", "100002"}));
    const testfiles::Bytes good = testfiles::ReadFile(fHost.filePath);
    // The row "intact" uses the file's size as its position, which lies one past the last byte, so
    // the bounds check below skips the flip.
    const struct {
        const char* name;
        size_t byte; // flipped; past the end: none
    } rows[] = {{"intact", good.size()}, {"first cipher block", 14}, {"middle", good.size() / 2},
                {"last cipher block", good.size() - 4}};
    for (const auto& row : rows) {
        testfiles::Bytes bytes = good;
        if (row.byte < bytes.size())
            bytes[row.byte] = static_cast<unsigned char>(bytes[row.byte] ^ 0x01);
        testfiles::WriteFile(fHost.filePath, bytes);
        // Four passwords on four states of the file make sixteen readings. Each has to be told as
        // a wrong password, never as damage, so a user with a typing error is not led to give up
        // the file.
        for (const char* password : {"falsch001", "falsch002", "falsch003", "falsch004"}) {
            bool opened = false;
            EXPECT_EQ(Read(password, opened), HBCIMediumErr::kWrongPassword) << row.name << ", " << password;
            EXPECT_FALSE(opened);
        }
    }
}

// One procedure for each of the two file media classes. The casts give the values the parameter
// type int16_t.
INSTANTIATE_TEST_SUITE_P(Procedures, TANFileAtRest, ::testing::Values(int16_t(33), int16_t(42)),
                         [](const auto& info) { return "Procedure" + std::to_string(info.param); });

// A TAN file written before its contents carried the check value opens
// with its TANs, unchanged by the opening; the next save writes the check,
// after which a changed bit in the middle is refused as damaged.
TEST_F(PINTANMedien, ATANFileWithoutTheCheckValueOpensAndGetsItAtTheNextSave)
{
    // This medium serves to set up the path and the hosts. What it wrote is replaced below by
    // contents built by hand.
    CHBCIInternTANFile& file = MakeTANFile(33);
    (void)file;
    // The contents as such files hold them: "ZTL1", the country code, bank
    // code and user id, the two lists, nothing after them.
    HBCISecByteBlock old(reinterpret_cast<const unsigned char*>("ZTL1\x00\x00\x01\x18"), 8);
    // Bank code and user id go in as Pascal strings, the length byte first: "10020030" takes 9
    // bytes and "kunde1" 7. Hence the 1 added to the length.
    for (const unsigned char* text : {kBank.Pascal(), kUser.Pascal()})
        old.AppendBytes(text, uint32_t(text[0]) + 1);
    ListOf({"600001", "600002"}).Append(old);
    // The second list is empty but has to be written all the same, as the contents hold two lists.
    CHBCITANListe().Append(old);
    TempHBCISecByteBlockStream contents(0, 256);
    contents.Write(old.data(), int32_t(old.size()));
    keyfiletest::WriteEncryptedKeyFile(fHost.filePath, contents, "dateipass1");
    const testfiles::Bytes written = testfiles::ReadFile(fHost.filePath);

    // Without this the registry would hand back the medium that still has its own state, and the
    // file written by hand would not be read.
    CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
    fPINTANHost.passwords = {"dateipass1"};
    auto& reopened = MediumAs<CHBCIInternTANFile>(33);
    ASSERT_EQ(reopened.GetTANListe(1).tans.size(), 2u);
    EXPECT_EQ(reopened.GetTANListe(1).tans[1].tan.View(), "600002");
    // Opening alone must not convert the file: it still holds exactly the bytes written above.
    EXPECT_EQ(testfiles::ReadFile(fHost.filePath), written);

    // Taking a TAN marks it as used and so forces a save, the point at which the check value gets
    // into the file.
    EXPECT_EQ(std::string(reopened.TakeNextTAN().View()), "600001");
    testfiles::Bytes saved = testfiles::ReadFile(fHost.filePath);
    ASSERT_NE(saved, written);
    saved[saved.size() / 2] = static_cast<unsigned char>(saved[saved.size() / 2] ^ 0x10);
    testfiles::WriteFile(fHost.filePath, saved);
    // Made outside the registry, because the registry's medium is already open and would not need
    // to read the damaged file.
    CRefCountingPtr_AC<CHBCIInternTANFile> damaged(new CHBCIInternTANFile(kCountry, kBank, kUser, 33));
    fPINTANHost.passwords = {"dateipass1"};
    EXPECT_EQ(keyfiletest::ErrorOf([&] { damaged->ReadFile(); }), HBCIMediumErr::kFileDamaged);

    // Flipping the same bit a second time restores the byte, so this is again the file as the save
    // left it.
    saved[saved.size() / 2] = static_cast<unsigned char>(saved[saved.size() / 2] ^ 0x10);
    testfiles::WriteFile(fHost.filePath, saved);
    CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
    fPINTANHost.passwords = {"dateipass1"};
    // The intact file opens once more and shows that the save kept both TANs, with the used mark
    // on 600001 alone.
    const CHBCITANListe& list = MediumAs<CHBCIInternTANFile>(33).GetTANListe(1);
    ASSERT_EQ(list.tans.size(), 2u);
    EXPECT_TRUE(list.tans[0].used);
    EXPECT_FALSE(list.tans[1].used);
}

// The TAN file is read as the key file is: found open to others, it is
// narrowed to its owner and the user told once; another user's is refused.
class TANFileModes : public PINTANMedien, public ::testing::WithParamInterface<secretfiletest::ModeCase> {
protected:
    // Counts the alerts that begin with text 9000/17 up to its placeholder ^0. The filled-in part
    // differs from file to file, so it is left out of the comparison.
    size_t ExposureAlerts() const
    {
        const CStr255_AC text = GetHBCIText(9000, 17);
        const std::string head(text.View().substr(0, text.View().find("^0")));
        return size_t(std::count_if(fPINTANHost.alerts.begin(), fPINTANHost.alerts.end(),
                                    [&](const std::string& alert) { return alert.rfind(head, 0) == 0; }));
    }
};

TEST_P(TANFileModes, OpenNarrowedToTheOwnerAndTellTheUserOnce)
{
    CHBCIInternTANFile& file = MakeTANFile(33);
    file.SetTANListe(1, ListOf({"500001"}));
    // The mode is changed after the list is stored, since a save leaves the file at 0600 and would
    // undo it.
    ASSERT_EQ(::chmod(fHost.filePath.c_str(), GetParam().mode), 0);
    // Opened twice, each time by a new medium and with the alerts cleared. The first opening
    // narrows the mode, so the second has nothing left to tell, whatever the case expects of the
    // first.
    for (int opening = 0; opening < 2; ++opening) {
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        fPINTANHost.alerts.clear();
        fPINTANHost.passwords = {"dateipass1"};
        auto& reopened = MediumAs<CHBCIInternTANFile>(33);
        // The inner check runs within the lambda, so a list of the wrong size and an error code
        // are reported separately.
        EXPECT_EQ(keyfiletest::ErrorOf([&] { EXPECT_EQ(reopened.GetTANListe(1).tans.size(), 1u); }), 0);
        EXPECT_EQ(ExposureAlerts(), GetParam().told && opening == 0 ? 1u : 0u) << opening;
        struct stat info {};
        ASSERT_EQ(::stat(fHost.filePath.c_str(), &info), 0);
        // The mask 07777 also covers the setuid, setgid and sticky bits, which 0777 would let pass
        // unnoticed.
        EXPECT_EQ(info.st_mode & 07777, GetParam().after);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TANFileModes, ::testing::ValuesIn(secretfiletest::kModeCases),
                         [](const auto& info) { return secretfiletest::ModeCaseName(info.param.mode); });

TEST_F(PINTANMedien, ATANFileOfAnotherUserIsRefused)
{
    // Changing a file's owner takes root, so the test is skipped for other users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the TAN file to another user needs root";
    CHBCIInternTANFile& file = MakeTANFile(33);
    file.SetTANListe(1, ListOf({"500001"}));
    // Root can read the file whoever owns it, so the refusal below has to come from the medium's
    // own look at the owner and not from a failed open.
    ASSERT_EQ(::chown(fHost.filePath.c_str(), 65534, 65534), 0);
    CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
    fPINTANHost.passwords = {"dateipass1"};
    fPINTANHost.passwordPrompts = 0;
    auto& reopened = MediumAs<CHBCIInternTANFile>(33);
    EXPECT_EQ(keyfiletest::ErrorOf([&] { reopened.GetTANListe(1); }), HBCIMediumErr::kFileExposed);
    // The refusal comes before the password question: the user is not asked for a password for a
    // file that will not be read anyway.
    EXPECT_EQ(fPINTANHost.passwordPrompts, 0);
}

} // namespace

}  // namespace PINTANMedien_test

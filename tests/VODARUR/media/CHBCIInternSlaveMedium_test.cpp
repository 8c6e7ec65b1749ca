// Slave and copy media: the slave hands everything to its master; the copy
// medium chooses between the old and the new medium by its table, and with
// two key files moves decryption to the new key as soon as an answer comes
// for it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CHBCIInternRDHFile.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSlaveMedium.h"
#include "CHBCISignature.h"
#include "CryptoTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCIKeyFileTestHost.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptEnvelope.h"

namespace CHBCIInternSlaveMedium_test {

namespace {

const CKreditinstitutsCode kBank("10020030");
const CStr255_AC kUser("kunde1");
constexpr int32_t kDE = 280;

using keyfiletest::ErrorOf;

// Counts the operations it is asked for, by name.
class RecordingMedium : public CHBCIInternSicherheitsMedium {
public:
    explicit RecordingMedium(int16_t procedure) : CHBCIInternSicherheitsMedium(kDE, kBank, kUser, procedure) {}

    // Keys are the method names as written in the overrides, and the choice table looks them up by
    // the same spelling. Reading a name that was never called yields 0, so a test can check for
    // absence directly.
    std::map<std::string, int> calls;
    // Keeps the IDs in order of arrival, because the signature ID test needs the sequence and not
    // just a count.
    std::vector<std::string> signaturIDs;
    // Setting this to false plays an old medium that has been pulled out.
    bool accessible = true;
    // The getters below return references, so the name and key must live as long as the medium.
    // Both name getters hand out this same object.
    CHBCISchluesselName newKeyName{nullptr, HBCISyntax::kTypeGroupAsElement, 0};
    CHBCIPublicKey newKey{nullptr, HBCISyntax::kTypeGroupAsElement, 0};

    bool IsAccessible() override { return accessible; }
    void FillVerschluesselungsKopf(CHBCISegment&) override { ++calls["FillVerschluesselungsKopf"]; }
    void EncryptNachricht(CHBCISegment&, std::span<CRandomAccessStream_AC* const>, CRandomAccessStream_AC&) override
    {
        ++calls["EncryptNachricht"];
    }
    void DecryptNachricht(CHBCISegment&, CRandomAccessStream_AC&, CRandomAccessStream_AC&) override
    {
        ++calls["DecryptNachricht"];
    }
    bool CheckSignatur(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t) override
    {
        ++calls["CheckSignatur"];
        return true;
    }
    void SignNachricht(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t) override
    {
        ++calls["SignNachricht"];
    }
    CStr255_AC GetSignaturID() override
    {
        // The fixed answer lets the slave test tell that the result really came from the master.
        ++calls["GetSignaturID"];
        return CStr255_AC("7");
    }
    CStr255_AC NextSignaturID() override
    {
        ++calls["NextSignaturID"];
        return CStr255_AC("8");
    }
    // Records the value instead of counting, so SetSignaturID never appears in the calls map.
    void SetSignaturID(const CStr255_AC& id) override { signaturIDs.emplace_back(id.View()); }
    CStr255_AC GetVerfahrenText(int32_t, int32_t) override
    {
        ++calls["GetVerfahrenText"];
        return CStr255_AC("RDH");
    }
    int32_t GetOperationsmodus(int32_t, unsigned char, int32_t) override
    {
        ++calls["GetOperationsmodus"];
        return 19;
    }
    int32_t GetHashAlgorithmus(int32_t, unsigned char, int32_t) override
    {
        ++calls["GetHashAlgorithmus"];
        return 6;
    }
    CHBCISchluesselName& GetNeuerKundenChiffrierSchluesselName() override
    {
        ++calls["GetNeuerKundenChiffrierSchluesselName"];
        return newKeyName;
    }
    CHBCIPublicKey& GetNeuerKundenSignierSchluessel() override { return newKey; }
    CHBCISchluesselName& GetNeuerKundenSignierSchluesselName() override { return newKeyName; }
    void CreateKundenSignierSchluessel(int32_t, int32_t) override { ++calls["CreateKundenSignierSchluessel"]; }
    void ActivateNeuerKundenSignierSchluessel(int32_t) override { ++calls["ActivateNeuerKundenSignierSchluessel"]; }
    void ActivateNeuerKundenChiffrierSchluessel(int32_t) override
    {
        ++calls["ActivateNeuerKundenChiffrierSchluessel"];
    }
    void ResetNeuerKundenSignierSchluessel() override { ++calls["ResetNeuerKundenSignierSchluessel"]; }
    void ResetNeuerKundenChiffrierSchluessel() override { ++calls["ResetNeuerKundenChiffrierSchluessel"]; }
    void ResetKundenSignierSchluessel() override { ++calls["ResetKundenSignierSchluessel"]; }
};

// Builds a copy medium over two recording media. The old one has procedure 10 and the new one 160,
// while the copy medium itself is created with 10, like the old side.
struct CopyFixture {
    CRefCountingPtr_AC<RecordingMedium> oldMedium{new RecordingMedium(10)};
    CRefCountingPtr_AC<RecordingMedium> newMedium{new RecordingMedium(160)};
    // The names of the old signature and encryption key differ only in the key type, 'S' against
    // 'V'.
    CHBCISchluesselName oldSig{nullptr, HBCISyntax::kTypeGroupAsElement, 0, kDE, kBank, kUser, 'S', 1, 1};
    CHBCISchluesselName oldEnc{nullptr, HBCISyntax::kTypeGroupAsElement, 0, kDE, kBank, kUser, 'V', 1, 1};
    // Declared last, so it is destroyed first and the copy medium's reference goes before the
    // fixture's own references to the two media.
    std::unique_ptr<CRefCountingPtr_AC<CHBCIInternCopyRDHMedium>> copy;

    explicit CopyFixture(bool profileChange)
    {
        copy = std::make_unique<CRefCountingPtr_AC<CHBCIInternCopyRDHMedium>>(new CHBCIInternCopyRDHMedium(
            kDE, kBank, kUser, 10, oldMedium.Get(), newMedium.Get(), profileChange, oldSig, oldEnc));
    }
    // The first dereference opens the unique_ptr, the second the counting pointer inside it.
    CHBCIInternCopyRDHMedium& Copy() { return **copy; }
};

// One row is a starting state, one operation and the side that must receive it. The rows are
// filled by position, so reordering these fields would silently swap the three state flags.
struct ChoiceRow {
    // Becomes part of the generated test name, so it must be unique in the table and free of
    // spaces and punctuation.
    const char* name;
    bool profileChange;
    bool oldAccessible;
    bool signatureActivated;
    // Must match both a key of the operations map and the name the recording medium counts under.
    const char* operation;
    bool expectNew;
};

class CopyMediumChoice : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(CopyMediumChoice, UsesTheMediumTheTableNames)
{
    const ChoiceRow& row = GetParam();
    CopyFixture f(row.profileChange);
    f.oldMedium->accessible = row.oldAccessible;
    // Activation goes through the copy medium, since it is the copy medium that keeps track of
    // which side signs.
    if (row.signatureActivated)
        f.Copy().ActivateNeuerKundenSignierSchluessel(2);
    // Drops whatever the activation itself asked of the media, leaving only the operation under
    // test in the counts.
    f.oldMedium->calls.clear();
    f.newMedium->calls.clear();

    CHBCICryptHeader header(3, nullptr);
    CHBCISignature signature(nullptr);
    HBCIReadStream empty("", 0);
    TempHBCISecByteBlockStream out(0, 16);
    // The arguments are mere placeholders, as the recording medium ignores them. The purpose 2 in
    // the last three entries does matter: with it the choice follows the signature side.
    const std::map<std::string, std::function<void()>> operations = {
        {"FillVerschluesselungsKopf", [&] { f.Copy().FillVerschluesselungsKopf(header); }},
        {"EncryptNachricht", [&] { f.Copy().EncryptNachricht(header, {}, out); }},
        {"CheckSignatur", [&] { f.Copy().CheckSignatur(signature, empty, 0, 0); }},
        {"SignNachricht", [&] { f.Copy().SignNachricht(signature, empty, 0, 0); }},
        {"GetSignaturID", [&] { f.Copy().GetSignaturID(); }},
        {"NextSignaturID", [&] { f.Copy().NextSignaturID(); }},
        {"GetHashAlgorithmus", [&] { f.Copy().GetHashAlgorithmus(2, 'S', 300); }},
        {"GetOperationsmodus", [&] { f.Copy().GetOperationsmodus(2, 'S', 300); }},
        {"GetVerfahrenText", [&] { f.Copy().GetVerfahrenText(2, 300); }},
    };
    // A misspelled operation makes at() throw, so a faulty row fails instead of passing unnoticed.
    operations.at(row.operation)();
    RecordingMedium& expected = row.expectNew ? *f.newMedium : *f.oldMedium;
    RecordingMedium& other = row.expectNew ? *f.oldMedium : *f.newMedium;
    EXPECT_EQ(expected.calls[row.operation], 1);
    // Checking the other side too catches a copy medium that would call both.
    EXPECT_EQ(other.calls[row.operation], 0);
}

// Two conditions move work to the new medium. Encryption and checking go there when the old medium
// is not accessible, signing and its related queries once the new signature key is activated. A
// profile change keeps the work on the old side: HeadNewWhenOldPulled expects the new medium,
// while HeadOldWithProfileChange, equal but for that flag, expects the old one.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyMediumChoice,
    ::testing::Values(ChoiceRow{"HeadOld", false, true, false, "FillVerschluesselungsKopf", false},
                      ChoiceRow{"HeadNewWhenOldPulled", false, false, false, "FillVerschluesselungsKopf", true},
                      ChoiceRow{"HeadOldWithProfileChange", true, false, false, "FillVerschluesselungsKopf", false},
                      ChoiceRow{"EncryptNewWhenOldPulled", false, false, false, "EncryptNachricht", true},
                      ChoiceRow{"CheckNewWhenOldPulled", false, false, false, "CheckSignatur", true},
                      ChoiceRow{"CheckOldWithProfileChange", true, false, false, "CheckSignatur", false},
                      ChoiceRow{"SignOld", false, true, false, "SignNachricht", false},
                      ChoiceRow{"SignNewAfterActivation", false, true, true, "SignNachricht", true},
                      ChoiceRow{"SignOldAfterActivationWithProfileChange", true, true, true, "SignNachricht", false},
                      ChoiceRow{"SignaturIDOld", false, true, false, "GetSignaturID", false},
                      ChoiceRow{"NextSignaturIDNew", false, true, true, "NextSignaturID", true},
                      ChoiceRow{"HashNew", false, true, true, "GetHashAlgorithmus", true},
                      ChoiceRow{"ModeOld", false, true, false, "GetOperationsmodus", false},
                      ChoiceRow{"ProfileTextNew", false, true, true, "GetVerfahrenText", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is activated here, so the purpose number alone decides: 4 goes to the new medium, 0 and
// 1 to the old.
TEST(CopyMedium, PurposesChooseTheProfileSide)
{
    CopyFixture f(false);
    f.Copy().GetVerfahrenText(4, 300);
    EXPECT_EQ(f.newMedium->calls["GetVerfahrenText"], 1);
    f.Copy().GetVerfahrenText(1, 300);
    f.Copy().GetVerfahrenText(0, 300);
    // The count is 2 because purposes 1 and 0 both landed here, while the call with 4 did not.
    EXPECT_EQ(f.oldMedium->calls["GetVerfahrenText"], 2);
    f.Copy().GetOperationsmodus(4, 'V', 300);
    EXPECT_EQ(f.newMedium->calls["GetOperationsmodus"], 1);
}

TEST(CopyMedium, ARepeatedZeroSignatureIDReachesTheNewMediumOnce)
{
    CopyFixture f(false);
    // Signature IDs go to the new medium only after this activation. The list is cleared next so
    // that it holds just the IDs set by the test.
    f.Copy().ActivateNeuerKundenSignierSchluessel(2);
    f.newMedium->signaturIDs.clear();
    f.Copy().SetSignaturID(CStr255_AC("0"));
    f.Copy().SetSignaturID(CStr255_AC("0"));
    EXPECT_EQ(f.newMedium->signaturIDs, (std::vector<std::string>{"0"}));
    f.Copy().SetSignaturID(CStr255_AC("5"));
    f.Copy().SetSignaturID(CStr255_AC("0"));
    // Only a zero directly after a zero is dropped. The 5 in between lets the next zero through,
    // so four calls leave three entries.
    EXPECT_EQ(f.newMedium->signaturIDs, (std::vector<std::string>{"0", "5", "0"}));
    EXPECT_TRUE(f.oldMedium->signaturIDs.empty());
}

TEST(CopyMedium, ResetsAndActivationsHappenOnce)
{
    CopyFixture f(false);
    f.Copy().GenerateKundenSignierSchluessel(300);
    EXPECT_EQ(f.newMedium->calls["CreateKundenSignierSchluessel"], 1);
    // The second reset finds no newly generated key to discard and must not reach the new medium.
    f.Copy().ResetNeuerKundenSignierSchluessel();
    f.Copy().ResetNeuerKundenSignierSchluessel();
    EXPECT_EQ(f.newMedium->calls["ResetNeuerKundenSignierSchluessel"], 1);
    // Generating again makes a reset meaningful once more, which raises the count from 1 to 2.
    f.Copy().GenerateKundenSignierSchluessel(300);
    f.Copy().ResetNeuerKundenSignierSchluessel();
    EXPECT_EQ(f.newMedium->calls["ResetNeuerKundenSignierSchluessel"], 2);

    f.Copy().ActivateNeuerKundenSignierSchluessel(5);
    f.Copy().ActivateNeuerKundenSignierSchluessel(5);
    EXPECT_EQ(f.newMedium->calls["ActivateNeuerKundenSignierSchluessel"], 1);
    // Activating the signature key also activates the new encryption key, and the repeated call
    // adds nothing to either count.
    EXPECT_EQ(f.newMedium->calls["ActivateNeuerKundenChiffrierSchluessel"], 1);
    EXPECT_FALSE(f.Copy().IsSignatureOnOld());
    f.Copy().ResetKundenSignierSchluessel();
    // Signing has moved to the new side by now, so the reset must leave the old medium's signature
    // key alone.
    EXPECT_EQ(f.oldMedium->calls["ResetKundenSignierSchluessel"], 0);
}

TEST(SlaveMedium, ForwardsToItsMasterAndFailsWithoutOne)
{
    CRefCountingPtr_AC<RecordingMedium> master(new RecordingMedium(10));
    CRefCountingPtr_AC<CHBCIInternSlaveMedium> slave(new CHBCIInternSlaveMedium(kDE, kBank, kUser, 10, master.Get()));
    EXPECT_EQ(slave->GetSignaturID().View(), "7");
    EXPECT_EQ(master->calls["GetSignaturID"], 1);
    // One reference belongs to this test and one to the slave, which therefore keeps its master
    // alive.
    EXPECT_EQ(master->GetRefCount(), 2);
    // A slave may be built without a master; the error 100 comes only when it is used.
    CRefCountingPtr_AC<CHBCIInternSlaveMedium> orphan(new CHBCIInternSlaveMedium(kDE, kBank, kUser, 10, nullptr));
    EXPECT_EQ(ErrorOf([&] { orphan->GetSignaturID(); }), 100);
    EXPECT_EQ(ErrorOf([&] { orphan->IsAccessible(); }), 100);
    // The copy medium is stricter than the slave: with both media null, error 100 comes without
    // any operation being called on it.
    EXPECT_EQ(ErrorOf([] {
                  CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
                  CHBCIInternCopyRDHMedium copy(kDE, kBank, kUser, 10, nullptr, nullptr, false, name, name);
              }),
              100);
}

// Two key files of one access: the answer to the new encryption key.
class CopyMediumKeyFiles : public keyfiletest::KeyFileHostTest {
protected:
    CRefCountingPtr_AC<CHBCIInternRDHFile> KeyFile(const std::string& name)
    {
        return MakeKeyFile(fFolder.File(name), 10, 1);
    }
};

TEST_F(CopyMediumKeyFiles, AnAnswerForTheNewKeyMovesDecryptionToTheNewFile)
{
    const auto oldFile = KeyFile("old.rdh");
    const auto newFile = KeyFile("new.rdh");
    CRefCountingPtr_AC<CHBCIInternCopyRDHMedium> copy(new CHBCIInternCopyRDHMedium(
        kDE, kBank, kUser, 10, oldFile.Get(), newFile.Get(), false, oldFile->GetKundenSignierSchluesselName(),
        oldFile->GetKundenChiffrierSchluesselName()));
    copy->GenerateKundenChiffrierSchluessel(300);
    // The name and key are copied before decryption, because that step turns the new key into the
    // active one and the test still compares against both afterwards.
    const CHBCISchluesselName newName(copy->GetNeuerKundenChiffrierSchluesselName());
    const CHBCIPublicKey newKey(copy->GetNeuerKundenChiffrierSchluessel());
    EXPECT_EQ(newName.fSchluesselVersion.GetValue(), 2);

    // The bank answers encrypted for the new key.
    CHBCICryptHeader header(3, nullptr);
    header.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(13);
    header.fVerschluesselungsalgorithmus.fOperationsmodus.SetValue(2);
    // The key name in the header marks the answer as meant for the new key; the test gives the
    // copy medium no other hint.
    header.fSchluesselName = newName;
    // The 13 must agree with the algorithm set in the header above.
    const std::unique_ptr<HBCISecByteBlock> sessionKey(CreateSessionKey(13));
    // Enciphered with the public half of the new key, so the session key can be recovered only
    // with the private half created by the generate call.
    EncipherSessionKeyRDH(header, *sessionKey, *newKey.fModulus.GetBlock(), *newKey.fExponent.GetBlock());
    const std::string text = "HIRMG:2:2+0010::Nachricht entgegengenommen.'";
    HBCIReadStream part(text.data(), int32_t(text.size()));
    CRandomAccessStream_AC* parts[] = {&part};
    TempHBCISecByteBlockStream encrypted(0, 256);
    EncryptNachrichtBody(header, *sessionKey, parts, encrypted);

    HBCIReadStream data(encrypted.GetBuffer(), encrypted.GetSize());
    TempHBCISecByteBlockStream plain(0, 256);
    copy->DecryptNachricht(header, plain, data);
    // The buffer is raw bytes without a terminator, so the length has to be passed along.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.GetBuffer()), size_t(plain.GetSize())), text);
    EXPECT_FALSE(copy->IsDecryptionOnOld());
    // Decryption and signing switch separately: the answer proves the encryption key only, so
    // signing stays on the old file.
    EXPECT_TRUE(copy->IsSignatureOnOld());
    // The new file holds the new key as its active encryption key now.
    EXPECT_TRUE(newFile->GetKundenChiffrierSchluessel().IsEqual(newKey));
    EXPECT_TRUE(copy->GetKundenChiffrierSchluesselName().IsEqual(newName));
}

} // namespace

}  // namespace CHBCIInternSlaveMedium_test

// Key files against the test bank with real RSA signatures and encryption,
// and the RDH medium change through its kernel entry. Key files of RDH-1,
// RDH-2 and RAH-10 run a signed, encrypted dialog the bank checks. A key
// file of profile 2 moves to a new key file of profile 10: the key change
// goes out signed with the old key and carries the new keys; the bank's
// acceptance makes the new file the access's medium, and its next dialog is
// signed with the new key. A refused, failed or unanswered change leaves the
// old medium, its file, keys and procedure, the registry and the key alias
// as they were and removes the file made for it; a location that holds a
// file already is refused without touching that file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RDHMediumChangeTestSupport.h"

namespace CHBCIRDHMediumChanger_test {

namespace {

using cryptotest::ToHex;
using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;
using namespace mediumchangetest;

const CKreditinstitutsCode kBank("10020030");
const CStr255_AC kUser("kunde1");

class MediumChange : public MediumChangeTest {};

// The key change's dialog up to the message with the new keys (answered
// by the caller's step): its opening asks for the bank's keys; every message
// is signed with the old key and encrypted.
testbank::Step& AddKeyChange(Script& script, const std::string& signedWith)
{
    script.Add("key change, opening").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog()
        .Signatures(1).Encrypted(true).Value("HNSHK:11", signedWith);
    return script.Add("key change").Segments({"HKSAK", "HKSAK"}).MessageNumber(2).Signatures(1).Encrypted(true)
        .Value("HNSHK:11", signedWith);
}

TEST_F(MediumChange, KeyFileToKeyFileWithAProfileChangeTakesTheNewKeysAfterTheBanksAnswer)
{
    MakeOldMedium();
    fOldState = fOld->GetRDHVersion();
    Script script = BankScript();
    AddKeyChange(script, fOldSignier).Value("HKSAK:3", "RAH:10");
    script.AddDialogEnd("key change, end", 3);
    // The access's next dialog runs on the new medium: RAH-10, signed with
    // the new key (PSS over SHA-256), encrypted with AES-256.
    script.Add("next dialog").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"}).NewDialog().Signatures(1)
        .Value("HNSHK:1", "RAH:10").Value("HNSHK:10", "6:10:19").Value("HNVSK:6:3", "14")
        .AnswerSegment("HISYN:0:4:HKSYN+SYSID1++42");
    script.AddDialogEnd("next dialog, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    fHost.filePath = fNewPath;
    // Asked for the new file's place, the old medium is in the change state
    // of a medium being replaced and the new one (whose state the question
    // carries) in that of the new medium; only the old one is registered.
    int32_t fileQuestions = 0;
    fHost.observe = [&](const HBCICallbackRecord& r) {
        if (r.kind != kHBCICallbackPutFile)
            return;
        ++fileQuestions;
        EXPECT_EQ(fOld->GetRDHVersion(), CHBCIRDHMediumChanger::kOldMediumState);
        EXPECT_EQ(r.file.option, CHBCIRDHMediumChanger::kNewMediumState);
        const auto media = RegisteredMedia();
        EXPECT_TRUE(media.size() == 1 && media[0] == fOld.Get());
    };

    int16_t procedure = 0;
    int32_t version = 0;
    ASSERT_EQ(ChangeMedium(bank, procedure, version), 0);
    fHost.observe = nullptr;
    EXPECT_EQ(fileQuestions, 1);
    EXPECT_EQ(fOld->GetRDHVersion(), fOldState) << "the old medium is back in normal use";
    EXPECT_EQ(procedure, kRDH10File);
    EXPECT_EQ(version, 300);

    const auto media = RegisteredMedia();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0]->GetSicherheitsverfahren(), kRDH10File);
    EXPECT_NE(media[0], fOld.Get());
    EXPECT_EQ(ReadAll(fOldPath), fOldFile) << "the old file is left as it was";
    // The keys the bank took are the new medium's active keys.
    const std::string signier = NameText(media[0]->GetKundenSignierSchluesselName());
    const std::string chiffrier = NameText(media[0]->GetKundenChiffrierSchluesselName());
    EXPECT_NE(signier, fOldSignier);
    bool tookSignier = false;
    bool tookChiffrier = false;
    for (const testbank::RecordedEvent& event : bank.Events()) {
        tookSignier = tookSignier || event.bytes == "took the customer key " + signier;
        tookChiffrier = tookChiffrier || event.bytes == "took the customer key " + chiffrier;
    }
    EXPECT_TRUE(tookSignier && tookChiffrier) << signier << " " << chiffrier;

    EXPECT_EQ(HBCISynchronizeSignatureId(300, kCountry, kBank.Pascal(), kUser.Pascal(), kUser.Pascal(), kRDH10File,
                                         CStr255_AC(bank.URL().c_str()).Pascal()),
              0);
    // The bank's id, and the dialog end signed with the one after it.
    EXPECT_EQ(fHost.signaturID, "43");
    bank.ExpectNoDeviation();
}

// The medium pages name the key-file family (150) as the target: the kernel
// makes the new file for a profile of its own choosing. Without a forced
// profile change the file keeps the old file's profile; with one it takes
// the first profile a new file prefers that differs from the old one (the
// bank's parameter data being unknown, every profile is offered).
TEST_F(MediumChange, TheKeyFileFamilyAsTargetKeepsTheProfileOrTakesAnotherWhenForced)
{
    struct Case {
        bool force;
        int16_t procedure;
        const char* profile; // the new keys' profile in the key change
    };
    for (const Case& c : {Case{false, kRDH2File, "RDH:2"}, Case{true, kRDH10File, "RAH:10"}}) {
        SCOPED_TRACE(c.force);
        MakeOldMedium();
        Script script = BankScript();
        AddKeyChange(script, fOldSignier).Value("HKSAK:3", c.profile);
        script.AddDialogEnd("key change, end", 3);
        HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        fHost.filePath = fNewPath;

        int16_t procedure = 0;
        int32_t version = 0;
        ASSERT_EQ(ChangeMedium(bank, procedure, version, kRDH2File, 150, c.force), 0);
        EXPECT_EQ(procedure, c.procedure);
        const auto media = RegisteredMedia();
        ASSERT_EQ(media.size(), 1u);
        EXPECT_NE(media[0], fOld.Get());
        EXPECT_EQ(media[0]->GetSicherheitsverfahren(), c.procedure);
        EXPECT_TRUE(BankTook(bank, NameText(media[0]->GetKundenSignierSchluesselName())));
        EXPECT_EQ(ReadAll(fOldPath), fOldFile) << "the old file is left as it was";
        bank.ExpectNoDeviation();

        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
        if (auto* alias = aliases.FindAlias(kCountry, kBank, kUser, 11))
            aliases.RemoveAlias(alias);
        std::filesystem::remove(fOldPath);
        std::filesystem::remove(fNewPath);
    }
}

struct ProfileCase {
    const char* name;
    int16_t procedure;
    int32_t profile;
    const char* profileText;
    const char* signatureAlgorithm; // usage, RSA, operation mode
    const char* hashAlgorithm;      // usage, hash, parameter
    const char* cipher;
};

class KeyFileDialog : public MediumChange, public ::testing::WithParamInterface<ProfileCase> {};

// The bank checks every signature of the key file and opens its messages;
// the key file checks and opens the bank's answers.
TEST_P(KeyFileDialog, SignsEncryptsAndReadsTheBanksAnswersForItsProfile)
{
    const ProfileCase& c = GetParam();
    MakeOldMedium(c.procedure, c.profile);
    Script script = BankScript();
    script.Add("synchronisation").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"}).NewDialog().Signatures(1)
        .Encrypted(true).Value("HNSHK:1", c.profileText).Value("HNSHK:10", c.signatureAlgorithm)
        .Value("HNSHK:9", c.hashAlgorithm).Value("HNVSK:6:3", c.cipher).Value("HNSHK:11", fOldSignier)
        .AnswerSegment("HISYN:0:4:HKSYN+SYSID1++17");
    script.AddDialogEnd("synchronisation, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    EXPECT_EQ(HBCISynchronizeSignatureId(300, kCountry, kBank.Pascal(), kUser.Pascal(), kUser.Pascal(), c.procedure,
                                         CStr255_AC(bank.URL().c_str()).Pascal()),
              0);
    EXPECT_EQ(fHost.signaturID, "18");
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, KeyFileDialog,
    ::testing::Values(ProfileCase{"RDH1", 10, 1, "RDH:1", "6:10:16", "1:999:1", "13"},
                      ProfileCase{"RDH2", kRDH2File, 2, "RDH:2", "6:10:17", "1:999:1", "13"},
                      ProfileCase{"RAH10", kRDH10File, 10, "RAH:10", "6:10:19", "1:6:1", "14"}),
    [](const auto& info) { return std::string(info.param.name); });

// How the bank meets the key change.
enum class Outcome { kRefused, kDialogAborted, kUnanswered };
struct FailureCase {
    const char* name;
    Outcome outcome;
};

class FailedChange : public MediumChange, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedChange, LeavesTheOldMediumKeysFileAndRegistryAndRemovesTheNewFile)
{
    MakeOldMedium();
    fOldState = fOld->GetRDHVersion();
    const std::string aliasBefore = AliasBytes();
    ASSERT_FALSE(aliasBefore.empty());
    Script script = BankScript();
    testbank::Step& change = AddKeyChange(script, fOldSignier);
    // The kernel's key test after a change without a clear answer, still
    // signed with the old key; the bank refuses it.
    auto addKeyTest = [&](const std::string& name) {
        script.Add(name).Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().Value("HNSHK:11", fOldSignier)
            .ReplaceReturnCodes().AddReturnCode("9800").AddReturnCode("9010", "HKIDN");
    };
    switch (GetParam().outcome) {
    case Outcome::kRefused:
        change.AddReturnCode("9050").AddReturnCode("9010", "HKSAK");
        script.AddDialogEnd("key change, end", 3);
        addKeyTest("key test");
        // Whatever the kernel tries after that goes unanswered.
        script.Add("after the key test").NewDialog().Value("HNSHK:11", fOldSignier).DropAfterRead();
        break;
    case Outcome::kDialogAborted:
        change.ReplaceReturnCodes().AddReturnCode("9800");
        break;
    case Outcome::kUnanswered:
        // The bank took the keys, but its answer never came: the kernel asks
        // for the message number in a dialog of its own, then tests the keys.
        change.DropAfterRead();
        // The bank no longer takes the old key, which the kernel still signs with.
        script.BadSignature("reject");
        script.Add("message number").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"}).NewDialog()
            .Value("HKSYN:1", "1").DropAfterRead();
        script.Add("key test").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().DropAfterRead();
        break;
    }
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    fHost.filePath = fNewPath;

    int16_t procedure = 0;
    int32_t version = 0;
    EXPECT_NE(ChangeMedium(bank, procedure, version), 0);
    EXPECT_EQ(procedure, kRDH2File);
    ExpectOldStateKept(aliasBefore);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(MediumChange, FailedChange,
                         ::testing::Values(FailureCase{"Refused", Outcome::kRefused},
                                           FailureCase{"DialogAborted", Outcome::kDialogAborted},
                                           FailureCase{"Unanswered", Outcome::kUnanswered}),
                         [](const auto& info) { return std::string(info.param.name); });

// A location the host gives that holds a file already (here the old key file
// itself) is refused before anything is written there or sent.
TEST_F(MediumChange, AnExistingFileIsNeitherOverwrittenNorRemoved)
{
    MakeOldMedium();
    fOldState = fOld->GetRDHVersion();
    const std::string aliasBefore = AliasBytes();
    Script script = BankScript();
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    fHost.filePath = fOldPath;

    int16_t procedure = 0;
    int32_t version = 0;
    EXPECT_EQ(ChangeMedium(bank, procedure, version), EEXIST);
    EXPECT_EQ(procedure, kRDH2File);
    ExpectOldStateKept(aliasBefore);
    EXPECT_TRUE(std::filesystem::exists(fOldPath));
    bank.ExpectNoDeviation();
}

} // namespace

}  // namespace CHBCIRDHMediumChanger_test

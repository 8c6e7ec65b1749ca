// The key dialogs of a key file. The bank's keys of a recorded RDH-1 key
// request (../shared/data/rdh1-dialog) taken over into the file: a personal opening asks for the keys the file
// names, the answer's signature is verified with the key it carries, and
// the keys are stored only when the host confirms their hash; keys the bank
// refused, a forged signature or a refused hash store nothing, and keys
// the file already holds are not stored again. The first sending of the
// file's own keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIInternRDHFile.h"
#include "HBCIKeyFileTestHost.h"
#include "HBCIScriptedDialog.h"
#include "UHBCIDialogSpezifikation.h"
#include "UHBCIJob.h"
#include "UHBCIText.h"

namespace BankKeyTakeover_test {

using keyfiletest::ErrorOf;

namespace {

const std::filesystem::path kRecording = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "rdh1-dialog";
const CKreditinstitutsCode kBank("12345678");
const CStr255_AC kUser("nutzer1");
constexpr int32_t kDE = 280;
constexpr int32_t kVersion = 220;

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The format data's message `id` (../shared/data/fints-syntax, read in
// place): the codes of its segments between the security envelope, each as
// often as its least count, and whether it is marked as sent unencrypted.
struct FormatMessage {
    std::vector<std::string> codes;
    bool dontcrypt = false;
};

std::optional<FormatMessage> FormatMessageOf(int version, const std::string& id)
{
    const std::filesystem::path folder = std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "fints-syntax";
    const std::string xml = ReadAll(folder / ("hbci-" + std::to_string(version) + ".xml"));
    const std::size_t start = xml.find("<MSGdef id=\"" + id + "\"");
    if (start == std::string::npos)
        return std::nullopt;
    const std::string def = xml.substr(start, xml.find("</MSGdef>", start) - start);
    FormatMessage message;
    message.dontcrypt = def.substr(0, def.find('>')).find("dontcrypt=\"1\"") != std::string::npos;
    auto attribute = [](const std::string& tag, const std::string& name) -> std::string {
        const std::size_t at = tag.find(name + "=\"");
        if (at == std::string::npos)
            return {};
        const std::size_t value = at + name.size() + 2;
        return tag.substr(value, tag.find('"', value) - value);
    };
    for (std::size_t at = def.find("<SEG "); at != std::string::npos; at = def.find("<SEG ", at + 1)) {
        const std::string tag = def.substr(at, def.find('>', at) - at);
        const std::string type = attribute(tag, "type");
        const std::size_t segdef = xml.find("<SEGdef id=\"" + type + "\"");
        if (segdef == std::string::npos)
            return std::nullopt;
        const std::string body = xml.substr(segdef, xml.find("</SEGdef>", segdef) - segdef);
        const std::string marker = "<value path=\"SegHead.code\">";
        const std::size_t code = body.find(marker);
        if (code == std::string::npos)
            return std::nullopt;
        const std::size_t value = code + marker.size();
        const std::string min = attribute(tag, "minnum");
        for (int i = 0; i < (min.empty() ? 1 : std::stoi(min)); ++i)
            message.codes.push_back(body.substr(value, body.find('<', value) - value));
    }
    return message;
}

// An access whose medium is given, personal or anonymous.
template <class Base>
class AccessWithMedium : public Base {
public:
    template <class... Args>
    explicit AccessWithMedium(CHBCIInternSicherheitsMedium* medium, Args&&... args)
        : Base(std::forward<Args>(args)...), fGiven(medium)
    {
    }
    CHBCIInternSicherheitsMedium* GetSicherheitsMedium() const override { return fGiven.Get(); }

private:
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fGiven;
};

// A personal job whose messages go out in the clear, so the recorded
// answer can be fed to it as it stands.
class PersonalJob : public CHBCIAuftragsJob {
public:
    PersonalJob() : CHBCIAuftragsJob(kVersion, CStr255_AC("bank.test")) {}
    bool MustSign(const CHBCINachricht&) const override { return false; }
    bool MustEncrypt(const CHBCINachricht&) const override { return false; }
    bool IsEmpty() const override { return false; }
};

class BankKeyTakeover : public keyfiletest::KeyFileHostTest {
protected:
    void SetUp() override
    {
        keyfiletest::KeyFileHostTest::SetUp();
        SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
        fAnswer = ReadAll(kRecording / "messages" / "rdh1-22-keyreq-answer.txt");
        fPath = fFolder.File("nutzer1.rdh");
        fMedium = new CHBCIInternRDHFile(kDE, kBank, kUser, 10);
        fHost.filePath = fPath;
        const int32_t failure = ErrorOf([&] {
            fMedium->CreateFile(CSecureStr255_AC("geheim123"), fPath.c_str(), true);
            fMedium->CreateKundenSignierSchluessel(1, 1);
            fMedium->ActivateNeuerKundenSignierSchluessel(2);
            fMedium->CreateKundenChiffrierSchluessel(1, 1);
            fMedium->ActivateNeuerKundenChiffrierSchluessel(2);
        });
        ASSERT_EQ(failure, 0);
    }
    void TearDown() override
    {
        CHBCIBPDListElementList::GetInstance().RemoveBank(kDE, kBank, kVersion);
        fMedium = nullptr;
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        keyfiletest::KeyFileHostTest::TearDown();
    }

    bool HaveRecording() const { return !fAnswer.empty(); }

    // Runs `job` against one answer (the recorded one after `edit`) and a
    // dialog end; the requests sent are kept.
    void Run(CHBCIJob& job, const std::string& answer)
    {
        ASSERT_TRUE(job.Prepare());
        job.PrepareDialogInitNachricht();
        scripted_bank::ScriptedDialog bank(&job);
        bank.steps = {scripted_bank::Step{[answer](const std::string&) { return answer; }},
                      scripted_bank::Step{[](const std::string& r) {
                          return scripted_bank::Accepted(r, "4023047299541704748", "", kVersion);
                      }}};
        job.Run(bank);
        fSent = bank.sent;
    }

    // The first request of the bank's keys, by an anonymous access that
    // carries the key file.
    int32_t RunFirstKeyRequest(const std::string& answer)
    {
        CHBCIErstschluesselanforderungJob job(kVersion, CStr255_AC("bank.test"));
        CRefCountingPtr_AC<CHBCIUser> user(new AccessWithMedium<CHBCIUserAnonym>(fMedium.Get(), kDE, kBank, 10));
        job.AddUser(user.Get());
        Run(job, answer);
        auto* init = job.GetDialogInitNachricht();
        auto* received = init != nullptr ? dynamic_cast<CHBCIDialogInitAntwortNachricht*>(init->GetAntwortNachricht())
                                         : nullptr;
        fKeysReceived = received != nullptr && received->HasReceivedBankKeys();
        return job.GetErrorCode();
    }

    // A new medium on the same file: what was stored on disk.
    CRefCountingPtr_AC<CHBCIInternRDHFile> Reopened()
    {
        CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(kDE, kBank, kUser, 10));
        fHost.passwords = {"geheim123"};
        medium->MakeAccessible();
        return medium;
    }

    // The opening of the first sending of the file's keys that `job` makes
    // for the file's access; null when it makes another.
    CHBCIKundenErstSchluesselNachricht* FirstSending(CHBCIErstschluesselSendungJob& job)
    {
        fFirstSendingUser = new AccessWithMedium<CHBCIUser>(fMedium.Get(), kDE, kBank, kUser, kUser, uint16_t(10));
        job.SetUser(fFirstSendingUser.Get());
        return dynamic_cast<CHBCIKundenErstSchluesselNachricht*>(job.GetDialogInitNachricht());
    }

    std::string fAnswer;
    std::string fPath;
    CRefCountingPtr_AC<CHBCIInternRDHFile> fMedium;
    CRefCountingPtr_AC<CHBCIUser> fFirstSendingUser;
    std::vector<std::string> fSent;
    bool fKeysReceived = false;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

struct FirstKeyCase {
    const char* name;
    int32_t hashAnswer;   // the host's answer to the key letter
    const char* from;     // a change to the recorded answer ("" none)
    const char* to;
    int32_t expectedError;
    bool stored;
    int16_t expectedText; // 9001 text told to the host, 0 none
};

class FirstKeyRequest : public BankKeyTakeover, public ::testing::WithParamInterface<FirstKeyCase> {};

TEST_P(FirstKeyRequest, StoresTheKeysOnlyWhenTheBankSentThemAndTheHostConfirmedTheirHash)
{
    const FirstKeyCase& c = GetParam();
    if (!HaveRecording())
        GTEST_SKIP() << "recorded key request not present at " << kRecording;
    fHost.iniHashAnswer = c.hashAnswer;
    const std::string answer = *c.from != '\0' ? Replaced(fAnswer, c.from, c.to) : fAnswer;
    EXPECT_EQ(RunFirstKeyRequest(answer), c.expectedError);

    const auto stored = Reopened();
    if (c.stored) {
        const CHBCISchluesselName& name = stored->GetBankSignierSchluesselName();
        EXPECT_EQ(std::string(name.fUserID.GetValue().View()), "12345678");
        EXPECT_EQ(name.fSchluesselArt.GetValue(), 'S');
        EXPECT_EQ(stored->GetBankChiffrierSchluesselName().fSchluesselArt.GetValue(), 'V');
        EXPECT_EQ(fHost.iniHashRequests, 1);
    } else {
        EXPECT_EQ(ErrorOf([&] { stored->GetBankSignierSchluessel(); }), -32507);
        EXPECT_EQ(ErrorOf([&] { stored->GetBankChiffrierSchluessel(); }), -32507);
    }
    if (c.expectedText != 0) {
        const std::string text(GetHBCIText(9001, c.expectedText).View());
        EXPECT_NE(std::find(fHost.messages.begin(), fHost.messages.end(), text), fHost.messages.end()) << text;
    }
    // An opening whose keys were not taken over has failed: no dialog end.
    EXPECT_EQ(fSent.size(), c.expectedError == 0 ? 2U : 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstKeyRequest,
    ::testing::Values(FirstKeyCase{"Confirmed", 0, "", "", 0, true, 0},
                      FirstKeyCase{"HashRefused", 400, "", "", -32507, false, 0},
                      FirstKeyCase{"EncryptionKeyRefusedByTheBank", 0, "HIRMS:6:2:5+3050", "HIRMS:6:2:5+9010",
                                   -32507, false, 2},
                      FirstKeyCase{"SignatureKeyRefusedByTheBank", 0, "HIRMS:5:2:4+3050", "HIRMS:5:2:4+9010",
                                   -32507, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BankKeyTakeover, KeysTheFileHoldsAreNotStoredAgain)
{
    if (!HaveRecording())
        GTEST_SKIP() << "recorded key request not present at " << kRecording;
    ASSERT_EQ(RunFirstKeyRequest(fAnswer), 0);
    EXPECT_TRUE(fKeysReceived);
    const auto written = std::filesystem::last_write_time(fPath);
    const std::string bytes = ReadAll(fPath);

    ASSERT_EQ(RunFirstKeyRequest(fAnswer), 0);
    EXPECT_FALSE(fKeysReceived); // nothing new: the orders need not be made again
    EXPECT_EQ(fHost.iniHashRequests, 1); // the same keys need no second key letter
    EXPECT_EQ(ReadAll(fPath), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(fPath), written);
}

// A personal opening asks for the bank keys the file names; an answer signed
// with the key it hands over verifies with that key, and its keys are stored
// once the host confirms them. A forged signature stores nothing.
struct PersonalCase {
    const char* name;
    bool forged;
};

class PersonalOpening : public BankKeyTakeover, public ::testing::WithParamInterface<PersonalCase> {};

TEST_P(PersonalOpening, AsksForTheNamedKeysAndTakesNewOnesSignedWithTheNewKey)
{
    if (!HaveRecording())
        GTEST_SKIP() << "recorded key request not present at " << kRecording;
    // Old bank keys under the names the bank uses, with other values.
    for (const unsigned char type : {static_cast<unsigned char>('S'), static_cast<unsigned char>('V')}) {
        CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
        name.SetSchluesselName(kDE, kBank.Pascal(), CStr255_AC("12345678").Pascal(), type, 1, 1);
        CHBCIPublicKey key(fMedium->GetKundenChiffrierSchluessel());
        key.fVerwendung.SetValue(CStr255_AC(type == 'S' ? "6" : "5"));
        const HBCIBankSchluesselDaten old{&name, &key};
        if (type == 'S')
            fMedium->SetBankPublicKeys(nullptr, false, &old, false);
        else
            fMedium->SetBankPublicKeys(&old, false, nullptr, false);
    }
    const CHBCIPublicKey oldSignatureKey(fMedium->GetBankSignierSchluessel());

    std::string answer = fAnswer;
    if (GetParam().forged) {
        // One byte of the bank's signature value changed.
        const auto at = answer.find("HNSHA:30:1+740546150+@96@");
        ASSERT_NE(at, std::string::npos);
        answer[at + 40] = static_cast<char>(answer[at + 40] ^ 0x01);
    }
    PersonalJob job;
    CRefCountingPtr_AC<CHBCIUser> user(
        new AccessWithMedium<CHBCIUser>(fMedium.Get(), kDE, kBank, kUser, kUser, uint16_t(10)));
    job.SetUser(user.Get());
    Run(job, answer);

    ASSERT_GE(fSent.size(), 1U);
    const auto init = scripted_bank::Segments(fSent[0]);
    ASSERT_EQ(scripted_bank::Codes(fSent[0]),
              (std::vector<std::string>{"HNHBK", "HKIDN", "HKVVB", "HKISA", "HKISA", "HNHBS"}));
    EXPECT_EQ(init[3], "HKISA:4:2+2+124+280:12345678:12345678:S:1:1'");
    EXPECT_EQ(init[4], "HKISA:5:2+2+124+280:12345678:12345678:V:1:1'");

    const auto stored = Reopened();
    if (GetParam().forged) {
        EXPECT_EQ(job.GetErrorCode(), -32003); // the signature does not verify
        EXPECT_EQ(fHost.iniHashRequests, 0);
        EXPECT_TRUE(stored->GetBankSignierSchluessel().IsEqual(oldSignatureKey));
        EXPECT_EQ(fSent.size(), 1U); // nothing more goes out after the failed opening
        return;
    }
    EXPECT_EQ(job.GetErrorCode(), 0);
    EXPECT_EQ(fHost.iniHashRequests, 1);
    auto* received = dynamic_cast<CHBCIDialogInitAntwortNachricht*>(
        job.GetDialogInitNachricht()->GetAntwortNachricht());
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(received->IsSignedWithNewBankKey());
    EXPECT_FALSE(stored->GetBankSignierSchluessel().IsEqual(oldSignatureKey));
    EXPECT_TRUE(stored->GetBankSignierSchluessel().IsEqual(received->GetBankSignierSchluessel()->fPublicKey));
}

// The first sending of the customer's keys: the opening carries an HKSAK
// for the file's signature key, then one for its encryption key; the dialog
// end is never signed, since the bank cannot know the key yet.
TEST_F(BankKeyTakeover, FirstSendingCarriesTheFilesKeysAndLeavesTheEndUnsigned)
{
    CHBCIErstschluesselSendungJob job(kVersion, CStr255_AC("bank.test"));
    CHBCIKundenErstSchluesselNachricht* init = FirstSending(job);
    ASSERT_NE(init, nullptr);
    // Identification and keys only: banks refuse the message with HKVVB.
    ASSERT_EQ(init->GetSegmentCount(), 3);
    EXPECT_EQ(std::string(init->GetSegmentAt(1)->GetSegmentCode().View()), "HKIDN");
    EXPECT_EQ(init->GetVerarbeitung(), nullptr);
    const struct {
        const CHBCISchluesselName& name;
        const CHBCIPublicKey& key;
    } expected[] = {{fMedium->GetKundenSignierSchluesselName(), fMedium->GetKundenSignierSchluessel()},
                    {fMedium->GetKundenChiffrierSchluesselName(), fMedium->GetKundenChiffrierSchluessel()}};
    for (int32_t i = 0; i < 2; ++i) {
        auto* hksak = dynamic_cast<CHBCIAenderungPublicKey*>(init->GetSegmentAt(2 + i));
        ASSERT_NE(hksak, nullptr);
        EXPECT_TRUE(hksak->fSchluesselName.IsEqual(expected[i].name));
        EXPECT_TRUE(hksak->fPublicKey.IsEqual(expected[i].key));
        EXPECT_EQ(hksak->fFunktion.GetValue(), 112);
    }
    EXPECT_EQ(init->GetErstSchluesselSegment(), init->GetSegmentAt(2));
    EXPECT_FALSE(init->HasErstSchluesselZertifikat());
    EXPECT_FALSE(init->HasErstSchluesselRueckmeldung20()); // no answer yet

    CHBCIDialogEndeNachricht end(kVersion, &job, CStr255_AC("DLG"), 2);
    EXPECT_FALSE(job.MustSign(end));
}

// The first sending as the format data define it: identification and the
// two keys (no HKVVB), and an answer that comes unencrypted, since the keys
// it would be encrypted for are not active before it.
TEST_F(BankKeyTakeover, FirstSendingIsTheFormatDatasMessage)
{
    const std::optional<FormatMessage> request = FormatMessageOf(kVersion, "SendKeys");
    const std::optional<FormatMessage> answer = FormatMessageOf(kVersion, "SendKeysRes");
    if (!request || !answer)
        GTEST_SKIP() << "the format data are not in " << ZENTAVO_SHARED_DATA_DIR << "/fints-syntax";
    CHBCIErstschluesselSendungJob job(kVersion, CStr255_AC("bank.test"));
    CHBCIKundenErstSchluesselNachricht* init = FirstSending(job);
    ASSERT_NE(init, nullptr);
    std::vector<std::string> codes;
    for (int32_t i = 1; i <= init->GetSegmentCount(); ++i)
        codes.emplace_back(init->GetSegmentAt(i)->GetSegmentCode().View());
    EXPECT_EQ(codes, request->codes);

    ASSERT_TRUE(answer->dontcrypt);
    const std::unique_ptr<CHBCIAntwortNachricht> reply(init->NewAntwortNachricht());
    EXPECT_FALSE(reply->MustBeEncrypted());
    EXPECT_TRUE(reply->MustBeSigned()) << "an unencrypted answer to the first keys must be signed";
}

INSTANTIATE_TEST_SUITE_P(Cases, PersonalOpening,
                         ::testing::Values(PersonalCase{"SignedWithTheNewKey", false},
                                           PersonalCase{"ForgedSignature", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace BankKeyTakeover_test

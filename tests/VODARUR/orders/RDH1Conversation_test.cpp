// The whole RDH-1 conversation of an independent HBCI 2.2 bank, recorded in
// ../shared/data/rdh1-dialog and replayed on loopback (HBCIReplayBank.h),
// through the kernel's entries as the program calls them: a key file is
// made, the bank's keys are requested and their hash confirmed, the
// customer's first keys go out, the system id is synchronised, and one
// dialog sends a transfer of 12,34 EUR and fetches the statement that books
// it. The replay bank opens and checks every request and compares it with
// the recorded one field by field; it answers with the recorded bytes.
// Also: the three parameter queries against the recorded anonymous answer,
// the key-sending request signed exactly as recorded on the recording's
// clock, and the answers the kernel must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "CGObject.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIInternRDHFile.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCISignature.h"
#include "CHBCIUPDListElementList.h"
#include "CryptoTestTools.h"
#include "DMYLong.h"
#include "HBCIKeyFileTestHost.h"
#include "HBCIReplayBank.h"
#include "RecordedKeyFile.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCIUebLast.h"
#include "UHBCIUmsatzAbfrage.h"
#include "ZentavoKernelTestSupport.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace RDH1Conversation_test {

namespace {

using replaybank::Exemption;
using replaybank::ReplayBank;
using replaybank::ReplayStep;

constexpr int32_t kCountry = 280;
constexpr int32_t kVersion = 220;
constexpr int16_t kRDH1 = 10;
const char* const kPassword = "geheim123";
const char* const kSystemID = "5994936424421397049";

CStr255_AC Bank()
{
    return CStr255_AC("12345678");
}

CStr255_AC User()
{
    return CStr255_AC("nutzer1");
}

// With the recording's clock, control reference and product name only these
// are left, and the signature's form.
const std::vector<Exemption> kOnTheRecordingsClock = {
    replaybank::kMessageKey,
    replaybank::kKeyParameter,
    replaybank::kEnvelopeKeyName,
    replaybank::kLanguage,
    {"HNHBK:1", "the size follows the envelope's key name"},
    {"HNSHA:2", "the kernel sends the smaller of s and n - s (ISO/IEC 9796-1), the recording's client s; the "
                "test compares the two itself"},
};

// A personal opening asks for the bank keys the key file holds by their
// names (signature key first), which the recording's client did not.
replaybank::Insertion BankKeyRequests()
{
    return replaybank::Insertion{"HKVVB",
                                 {"HKISA", "HKISA"},
                                 {{"HKISA#1:3:3", "12345678"},
                                  {"HKISA#1:3:4", "S"},
                                  {"HKISA#1:3:5", "1"},
                                  {"HKISA#1:3:6", "1"},
                                  {"HKISA#2:3:4", "V"}},
                                 "the opening asks for the bank keys the medium holds"};
}

// The recording's clock and control references, handed to the signature
// and encryption heads in the order the requests go out; empty: the real
// clock and the kernel's references.
struct RecordingClock {
    bool on = false;
    std::deque<std::string> controlReferences;
};
RecordingClock gClock;

// The recording's key file whose heads carry the recording's clock while it
// is on.
class RecordedKeyFile : public replaybank::RecordedKeyFile {
public:
    using replaybank::RecordedKeyFile::RecordedKeyFile;
    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure)
    {
        return new RecordedKeyFile(countryCode, bankCode, userID, procedure);
    }
    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference) override
    {
        replaybank::RecordedKeyFile::FillSignaturKopf(header, user, controlReference);
        if (!gClock.on || gClock.controlReferences.empty())
            return;
        header.SetSicherheitsdatum(RecordedDate(), RecordedTime());
        header.fSicherheitskontrollReferenz.SetValue(CStr255_AC(gClock.controlReferences.front().c_str()));
        gClock.controlReferences.pop_front();
    }
    void FillVerschluesselungsKopf(CHBCISegment& segment) override
    {
        replaybank::RecordedKeyFile::FillVerschluesselungsKopf(segment);
        if (auto* header = dynamic_cast<CHBCICryptHeader*>(&segment); header != nullptr && gClock.on)
            header->SetSicherheitsdatum(RecordedDate(), RecordedTime());
    }

private:
    static DMYLong RecordedDate() { return DMYLong(static_cast<int16_t>(2026), 12, 13); }
    static TimeLong RecordedTime() { return TimeLong(17, 20, 21); }
};

// The user as the replay needs: the bank's parameter data name the
// recording's own address (port 3000), which the user declines in favour
// of the address the conversation began with.
class ReplayHost : public keyfiletest::KeyFileHost {
public:
    int32_t Other(HBCICallbackRecord& record) override
    {
        if (record.kind == kHBCICallbackInternetAddressChanged) {
            record.addressChanged.useOld = 1;
            return 0;
        }
        return KeyFileHost::Other(record);
    }
    int32_t Rueckmeldung(const HBCIRueckmeldungRequest& request) override
    {
        (request.fromBank ? bankCodes : internalCodes).push_back(request.code);
        return 0;
    }
    // The codes of the bank's return messages and of those the kernel filed
    // itself.
    std::vector<int32_t> bankCodes;
    std::vector<int32_t> internalCodes;
};

class RDH1Conversation : public hbcitest::WholeKernel<keyfiletest::KeyFileHostTest> {
protected:
    // The kernel's own failures of a dialog reach the host as return
    // messages, as in the program.
    HBCIKernelHooks Hooks() override
    {
        HBCIKernelHooks hooks;
        hooks.hostProcedure = &FakeHBCIHost::Procedure;
        return hooks;
    }
    void SetUp() override
    {
        keyfiletest::KeyFileHostTest::SetUp();
        if (!replaybank::HaveRecording())
            GTEST_SKIP() << "the recorded RDH-1 conversation is not in " << replaybank::RecordingFolder();
        FakeHBCIHost::Install(&fHost);
        fPreviousFactory = SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kRDHFile, &RecordedKeyFile::Create);
        gClock = RecordingClock{};
        fHost.systemID = "0";
        fHost.signaturID = "0";
        for (int i = 0; i < 32; ++i)
            fHost.passwords.emplace_back(kPassword);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
    }
    void TearDown() override
    {
        if (fOpened)
            HBCIKernelClose();
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        if (fPreviousFactory != nullptr)
            SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kRDHFile, fPreviousFactory);
        SetHBCIDialogFactory(nullptr);
        CHBCIBPDListElementList::GetInstance().FreeAll();
        CHBCIUPDListElementList::GetInstance().RemoveAll();
        gClock = RecordingClock{};
        keyfiletest::KeyFileHostTest::TearDown();
    }

    // The kernel opened in the test's folder as the program opens it.
    void OpenKernel(const char* product = "Zentavo", const char* productVersion = "1.0")
    {
        for (const char* folder : {"data", "shared", "protokolle"})
            std::filesystem::create_directories(std::filesystem::path(fFolder.Path()) / folder);
        ASSERT_EQ(HBCIKernelOpen(&FakeHBCIHost::Procedure, CStr255_AC(product).Pascal(),
                                 CStr255_AC(productVersion).Pascal(), fFolder.File("data").c_str(),
                                 fFolder.File("shared").c_str(), nullptr, fFolder.File("protokolle").c_str(), true),
                  0);
        fOpened = true;
    }

    static CStr255_AC Address(const ReplayBank& bank) { return CStr255_AC(bank.URL().c_str()); }

    int32_t CreateKeyFile()
    {
        const std::string path = fFolder.File("nutzer1.rdh");
        fHost.filePath = path;
        unsigned char password[256] = {};
        password[0] = static_cast<unsigned char>(std::strlen(kPassword));
        std::memcpy(password + 1, kPassword, password[0]);
        return HBCIMediumCreateKeyFile(kCountry, Bank().Pascal(), User().Pascal(), kRDH1, password, 1, path.c_str(),
                                       false);
    }
    int32_t RequestBankKeys(const ReplayBank& bank)
    {
        return HBCIRequestBankKeys(kVersion, kCountry, Bank().Pascal(), User().Pascal(), User().Pascal(), kRDH1,
                                   Address(bank).Pascal());
    }
    int32_t GenerateUserKeys()
    {
        return HBCIMediumGenerateUserKeys(kVersion, kCountry, Bank().Pascal(), User().Pascal(), kRDH1, true);
    }
    int32_t SendUserKeys(const ReplayBank& bank)
    {
        bool iniLetter = false;
        return HBCISendUserKeys(kVersion, kCountry, Bank().Pascal(), User().Pascal(), User().Pascal(), kRDH1,
                                Address(bank).Pascal(), false, &iniLetter);
    }
    int32_t Synchronize(const ReplayBank& bank)
    {
        return HBCISynchronize(kVersion, kCountry, Bank().Pascal(), User().Pascal(), User().Pascal(), kRDH1,
                               Address(bank).Pascal(), false);
    }
    // Key file, bank keys with the hash confirmed, new customer keys.
    void PrepareKeys(const ReplayBank& bank)
    {
        ASSERT_EQ(CreateKeyFile(), 0);
        ASSERT_EQ(RequestBankKeys(bank), 0);
        EXPECT_EQ(fHost.iniHashRequests, 1) << "the bank key's hash was not put to the user";
        ASSERT_EQ(GenerateUserKeys(), 0);
    }

    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> Medium()
    {
        return CRefCountingPtr_AC<CHBCIInternSicherheitsMedium>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
                kCountry, CKreditinstitutsCode("12345678"), User(), kRDH1, kVersion));
    }
    // The dialog of the transfer and the statement, as the program runs an
    // order; the job stays the kernel's until the next reset.
    CHBCIJob* RunTransferAndStatement(const ReplayBank& bank)
    {
        EXPECT_EQ(HBCIKernelReset(false), 0);
        CHBCIJob* job = HBCIJobCreate(kVersion, Address(bank).Pascal());
        if (job == nullptr ||
            HBCIJobAddUser(job, kCountry, Bank().Pascal(), User().Pascal(), User().Pascal(), kRDH1, true) != 0) {
            ADD_FAILURE() << "no job for the access";
            return nullptr;
        }
        EXPECT_EQ(HBCIAddEinzelUeberweisung(job, &fTransfer, CStr255_AC("1234567890").Pascal(), kCountry,
                                            Bank().Pascal(), CStr255_AC("").Pascal(), CStr255_AC("9876543210").Pascal(),
                                            kCountry, Bank().Pascal(), CStr255_AC("JEMAND ANDERS").Pascal(), 12.34,
                                            CStr255_AC("EUR").Pascal(), CStr255_AC("51").Pascal(),
                                            CStr255_AC("").Pascal(), CStr255_AC("ORACLE TEST").Pascal()),
                  0);
        EXPECT_EQ(HBCIAddUmsatzAbfrage(job, &fStatement, CStr255_AC("1234567890").Pascal(), kCountry, Bank().Pascal(),
                                       CStr255_AC("").Pascal(), CStr255_AC("EUR").Pascal(), 0, 0, 0),
                  0);
        EXPECT_EQ(HBCIJobQueue(job), 0);
        EXPECT_EQ(HBCIKernelExecute(0), 0);
        return job;
    }

    // Whether the medium holds new customer keys that are not sent yet.
    bool HasUnsentKeys() { return Medium()->HasNeuerKundenSignierSchluessel(); }

    ReplayHost fHost;
    int fTransfer = 1;
    int fStatement = 2;
    HBCISicherheitsMediumFactory fPreviousFactory = nullptr;
    bool fOpened = false;
};

std::vector<ReplayStep> Steps(std::initializer_list<const char*> names)
{
    std::vector<ReplayStep> steps;
    for (const char* name : names)
        steps.push_back(ReplayStep{name, std::nullopt, std::nullopt});
    return steps;
}

const std::vector<ReplayStep> kKeyRequest = Steps({"rdh1-22-keyreq", "rdh1-22-keyreq-end"});

std::vector<ReplayStep> Join(std::vector<ReplayStep> first, const std::vector<ReplayStep>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Every step of the recording after the anonymous dialog, in order.
std::vector<ReplayStep> WholeConversation()
{
    std::vector<ReplayStep> steps =
        Join(kKeyRequest, Steps({"rdh1-22-sendkeys", "rdh1-22-sendkeys-end", "rdh1-22-sync", "rdh1-22-sync-end",
                                 "rdh1-22-init", "rdh1-22-transfer", "rdh1-22-statement", "rdh1-22-end"}));
    for (ReplayStep& step : steps)
        if (step.name == "rdh1-22-sync" || step.name == "rdh1-22-init")
            step.inserted = BankKeyRequests();
    return steps;
}

// The amounts of the booking lines (":61:") of a parsed statement tree.
void CollectBookingAmounts(tGOHandle handle, std::vector<double>& amounts, int depth = 0)
{
    if (handle == 0 || depth > 8)
        return;
    if (CGOGetGOType(handle, GOType("clas")) == GOType("61__"))
        amounts.push_back(CGOGetDouble(handle, GOType("betr")));
    for (int32_t i = 1; i <= CGOCountChildren(handle); ++i)
        CollectBookingAmounts(CGOGetChild(handle, i), amounts, depth + 1);
}

TEST_F(RDH1Conversation, TheWholeConversationThroughTheKernelsEntries)
{
    OpenKernel();
    ReplayBank bank(WholeConversation(), replaybank::NaturalDifferences());
    ASSERT_TRUE(bank.Running());

    PrepareKeys(bank);
    ASSERT_EQ(SendUserKeys(bank), 0);
    EXPECT_FALSE(HasUnsentKeys()) << "the sent keys were not made the active ones";
    ASSERT_EQ(Synchronize(bank), 0);
    EXPECT_EQ(fHost.systemID, kSystemID);

    CHBCIJob* job = RunTransferAndStatement(bank);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetErrorCode(), 0);
    EXPECT_TRUE(fHost.internalCodes.empty()) << "the kernel filed return messages of its own";
    EXPECT_FALSE(fHost.bankCodes.empty());
    for (const int32_t code : fHost.bankCodes)
        EXPECT_LT(code, 9000) << "the bank refused something";
    EXPECT_NE(std::find(fHost.bankCodes.begin(), fHost.bankCodes.end(), 20), fHost.bankCodes.end());

    int16_t accounts = 0;
    EXPECT_EQ(HBCIUPDGetAccountCount(kVersion, kCountry, Bank().Pascal(), User().Pascal(), &accounts), 0);
    EXPECT_EQ(accounts, 3);

    int32_t handle = 0;
    ASSERT_EQ(HBCIGetUmsaetze(job, &fStatement, 0, 0, CStr255_AC("\n").Pascal(), &handle), 0);
    std::vector<double> amounts;
    CollectBookingAmounts(handle, amounts);
    CGODelete(handle);
    // The booking of the transfer, debited; the parser counts thousandths.
    ASSERT_EQ(amounts.size(), 1u);
    EXPECT_EQ(std::llround(amounts[0]), -12340) << amounts[0];
    HBCIKernelReset(true);
    bank.ExpectNoDeviation();
}

cryptotest::Bytes Bytes(const std::string& text)
{
    return cryptotest::Bytes(text.begin(), text.end());
}

// The smaller of s and n - s, both big-endian in the length of `s`.
std::string SmallerForm(const std::string& s, std::string n)
{
    n.insert(0, s.size() > n.size() ? s.size() - n.size() : 0, '\0');
    std::string complement(s.size(), '\0');
    int borrow = 0;
    for (std::size_t i = s.size(); i-- > 0;) {
        int digit = static_cast<unsigned char>(n[i]) - static_cast<unsigned char>(s[i]) - borrow;
        borrow = digit < 0 ? 1 : 0;
        complement[i] = static_cast<char>(digit + (borrow ? 256 : 0));
    }
    return std::min(s, complement, [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
}

// ---- the bank parameter data of the anonymous dialog

struct BPDQueryCase {
    const char* name;
    // Runs the query; answers the entry's result and what it says.
    std::function<int32_t(std::string&)> query;
    const char* expected;
};

// What the recorded anonymous answer says: HIBPA versions 201, 210 and 220;
// HISHV "N+RDH:1"; HIUEBS "2:51:69:67" (two purpose lines of the usual 27
// characters, text keys 51, 69 and 67).
const std::vector<BPDQueryCase>& BPDQueryCases()
{
    static const std::vector<BPDQueryCase> cases = {
        {"Version220",
         [](std::string& out) {
             bool supported = false;
             const int32_t result = HBCIBPDSupportsVersion(kCountry, Bank().Pascal(), 220, &supported);
             out = supported ? "yes" : "no";
             return result;
         },
         "yes"},
        {"Version300",
         [](std::string& out) {
             bool supported = true;
             const int32_t result = HBCIBPDSupportsVersion(kCountry, Bank().Pascal(), 300, &supported);
             out = supported ? "yes" : "no";
             return result;
         },
         "no"},
        {"ProcedureRDH1",
         [](std::string& out) {
             uint8_t supported = 0;
             const int32_t result = HBCIBPDSupportsProcedure(kVersion, kCountry, Bank().Pascal(), kRDH1, &supported);
             out = supported != 0 ? "yes" : "no";
             return result;
         },
         "yes"},
        {"ProcedureRDH10",
         [](std::string& out) {
             uint8_t supported = 1;
             const int32_t result = HBCIBPDSupportsProcedure(kVersion, kCountry, Bank().Pascal(), 160, &supported);
             out = supported != 0 ? "yes" : "no";
             return result;
         },
         "no"},
        {"TransferParameters",
         [](std::string& out) {
             int16_t lines = 0;
             int16_t characters = 0;
             unsigned char keys[256] = {};
             const int32_t result = HBCIBPDGetTransferParameter(kVersion, kCountry, Bank().Pascal(),
                                                                CStr255_AC("HKUEB").Pascal(), &lines, &characters,
                                                                keys);
             out = std::to_string(lines) + " lines of " + std::to_string(characters) + ", keys " +
                   std::string(reinterpret_cast<const char*>(keys + 1), keys[0]);
             return result;
         },
         "2 lines of 27, keys 516967"},
    };
    return cases;
}

class AnonymousBPD : public RDH1Conversation, public ::testing::WithParamInterface<BPDQueryCase> {};

TEST_P(AnonymousBPD, TheQueriesSayWhatTheRecordedAnswerSays)
{
    OpenKernel();
    ReplayBank bank(Steps({"anon-22-init", "anon-22-end"}), replaybank::NaturalDifferences());
    ASSERT_TRUE(bank.Running());
    bool changed = false;
    ASSERT_EQ(HBCIFetchBPDAnonymous(kVersion, kCountry, Bank().Pascal(), kRDH1, false, &changed,
                                    Address(bank).Pascal()),
              0);
    EXPECT_TRUE(changed);
    bank.ExpectNoDeviation();

    std::string said;
    EXPECT_EQ(GetParam().query(said), 0);
    EXPECT_EQ(said, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Recorded, AnonymousBPD, ::testing::ValuesIn(BPDQueryCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the first keys

// On the recording's clock, with its control reference and product name,
// the kernel's key-sending request is the recorded one: its signed range
// gives the recorded signature byte for byte (ISO 9796-1 is deterministic),
// and only the random message key differs.
TEST_F(RDH1Conversation, TheKeySendingRequestIsSignedAsRecorded)
{
    OpenKernel("ZVTEST", "1.0");
    ReplayBank bank(Join(kKeyRequest, Steps({"rdh1-22-sendkeys", "rdh1-22-sendkeys-end"})), kOnTheRecordingsClock);
    ASSERT_TRUE(bank.Running());
    PrepareKeys(bank);
    gClock.on = true;
    gClock.controlReferences = {"65240509374321"};
    EXPECT_EQ(SendUserKeys(bank), 0);
    EXPECT_TRUE(gClock.controlReferences.empty()) << "the key sending was not signed";
    bank.ExpectNoDeviation();

    // The signed range is the recorded one, and its signature the recorded
    // one in its smaller form.
    const std::string recorded = replaybank::RecordedMessage("rdh1-22-sendkeys-request.plain.txt");
    const std::vector<std::string> opened = bank.OpenedRequests();
    ASSERT_FALSE(opened.empty());
    const replaybank::Segment* sentFooter = nullptr;
    const std::vector<replaybank::Segment> sent = replaybank::ParseSegments(opened.front());
    for (const replaybank::Segment& segment : sent)
        if (replaybank::CodeOf(segment) == "HNSHA")
            sentFooter = &segment;
    ASSERT_NE(sentFooter, nullptr);
    const std::size_t recordedEnd = recorded.find("HNSHA:");
    const std::size_t sentStart = opened.front().find("HNSHK:");
    EXPECT_EQ(opened.front().substr(sentStart, opened.front().find("HNSHA:") - sentStart),
              recorded.substr(0, recordedEnd));
    const replaybank::Segment recordedFooter = replaybank::ParseSegments(recorded.substr(recordedEnd)).front();
    const std::string modulus = replaybank::DecimalToBytes(replaybank::RecordedKey("nutzer1_S.txt").at("modulus"));
    EXPECT_EQ(cryptotest::ToHex(Bytes(replaybank::ValueAt(*sentFooter, 2, 1))),
              cryptotest::ToHex(Bytes(SmallerForm(replaybank::ValueAt(recordedFooter, 2, 1), modulus))));
}

// The bank's answer to the first keys comes signed but not encrypted: the
// keys it would encrypt for are not active before it. It counts only when
// its signature verifies with the confirmed bank key; every later answer
// must be encrypted.
struct RefusedAnswerCase {
    const char* name;
    const char* step;     // the step whose answer is replaced
    const char* last;     // the last request the kernel sends then
    bool brokenSignature; // else: sent in the clear
    int32_t refusedCode;  // the return message the kernel files
};

class RefusedAnswers : public RDH1Conversation, public ::testing::WithParamInterface<RefusedAnswerCase> {};

TEST_P(RefusedAnswers, AreNotTaken)
{
    const RefusedAnswerCase& c = GetParam();
    OpenKernel();
    std::vector<ReplayStep> steps = WholeConversation();
    for (ReplayStep& step : steps) {
        if (step.name == c.step)
            step.answer = c.brokenSignature ? replaybank::WithBrokenSignature(c.step)
                                            : replaybank::UnencryptedForm(c.step);
    }
    // The conversation stops where the kernel stops.
    const auto last = std::find_if(steps.begin(), steps.end(), [&](const ReplayStep& s) { return s.name == c.last; });
    steps.erase(last + 1, steps.end());
    ReplayBank bank(steps, replaybank::NaturalDifferences());
    ASSERT_TRUE(bank.Running());
    PrepareKeys(bank);
    fHost.internalCodes.clear();

    const std::string step = c.step;
    if (step == "rdh1-22-sendkeys") {
        EXPECT_NE(SendUserKeys(bank), 0);
        EXPECT_FALSE(HasUnsentKeys()) << "the refused keys were kept as sent";
        EXPECT_EQ(Medium()->GetKundenSignierSchluesselStatus(), HBCIKeyState::kNone)
            << "the refused keys became the active ones";
    } else if (step == "rdh1-22-sync") {
        ASSERT_EQ(SendUserKeys(bank), 0);
        EXPECT_NE(Synchronize(bank), 0);
        EXPECT_NE(fHost.systemID, kSystemID) << "the system id of a refused answer was taken";
    } else {
        ASSERT_EQ(SendUserKeys(bank), 0);
        ASSERT_EQ(Synchronize(bank), 0);
        // The answer is still read (its signature holds); the 9900 marks
        // the order for the application.
        ASSERT_NE(RunTransferAndStatement(bank), nullptr);
        HBCIKernelReset(true);
    }
    EXPECT_NE(std::find(fHost.internalCodes.begin(), fHost.internalCodes.end(), c.refusedCode),
              fHost.internalCodes.end())
        << "no return message " << c.refusedCode;
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, RefusedAnswers,
    ::testing::Values(
        RefusedAnswerCase{"KeySendingAnswerWithABrokenSignature", "rdh1-22-sendkeys", "rdh1-22-sendkeys", true, 9340},
        RefusedAnswerCase{"SynchronisationAnswerInTheClear", "rdh1-22-sync", "rdh1-22-sync", false, 9900},
        RefusedAnswerCase{"DialogStartAnswerInTheClear", "rdh1-22-init", "rdh1-22-init", false, 9900},
        RefusedAnswerCase{"StatementAnswerInTheClear", "rdh1-22-statement", "rdh1-22-end", false, 9900}),
    [](const auto& info) { return std::string(info.param.name); });

// The replay bank is a check, not a mirror: a request whose signature does
// not verify with the customer's recorded key is a deviation.
TEST_F(RDH1Conversation, TheReplayBankRefusesARequestItCannotVerify)
{
    OpenKernel();
    ReplayBank bank(Join(kKeyRequest, Steps({"rdh1-22-sendkeys"})), replaybank::NaturalDifferences());
    ASSERT_TRUE(bank.Running());
    PrepareKeys(bank);
    // The medium's new signature key now signs with another private key
    // than the one whose public half the request hands over.
    auto* file = dynamic_cast<RecordedKeyFile*>(Medium().Get());
    ASSERT_NE(file, nullptr);
    file->UseForeignSigningKey();
    SendUserKeys(bank);
    const std::vector<std::string> deviations = bank.Finish();
    const bool refused = std::any_of(deviations.begin(), deviations.end(), [](const std::string& d) {
        return d.find("does not verify") != std::string::npos;
    });
    EXPECT_TRUE(refused) << "the replay bank took a request it cannot verify";
}

} // namespace

}  // namespace RDH1Conversation_test

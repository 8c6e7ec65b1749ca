// The challenge class of a two-step TAN on the wire: a SEPA single transfer
// (HKCCS) run by the whole kernel against the scripted test bank, with the
// two-step procedures of recorded banks (../shared/data/fints, read in
// place): the HKTAN of the first step carries the class and parameters the
// bank's TAN generators expect in the procedure's HHD form, the order
// goes out with the TAN, and for an optical HHD 1.4 procedure the flicker
// code the customer's generator reads shows the amount and payee IBAN that
// went out in the signed order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "CHBCIIntern2SchrittTANManuell.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIJob.h"
#include "HBCITestBank.h"
#include "KernelFolderTestSupport.h"
#include "SepaOrdersTestTools.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCISepaEinzelUebLast.h"

namespace ChallengeClassTestBank_test {

using namespace orderstest;
using namespace sepaorderstest;
using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

namespace {

constexpr int16_t kWireZweiSchritt = 40;
constexpr const char* kWireUser = "kunde1";
constexpr const char* kWirePIN = "12345";
constexpr const char* kWireTAN = "482913";
constexpr const char* kWirePayeeIBAN = "DE89370400440532013000";
constexpr double kWireAmount = 1234.56;
constexpr const char* kWireAmountText = "1234,56";
constexpr const char* kWireReference = "REF-4711";

// The PIN/TAN parameters of the test bank: the transfer needs a TAN.
constexpr const char* kWireHIPINS = "HIPINS:4:1:3+1+1+0+5:6:6:::HKCCS:J:HKTAN:N'";

// The host of the customer: the ordering account's IBAN and BIC, the
// access's customer system and signature ids (the kernel keeps them with
// the host), the PIN, the TAN, and the flicker codes the kernel shows before
// it asks for the TAN.
struct WireChallengeHost : SepaOrderHost {
    std::string systemID;
    std::string signaturID = "0";
    std::vector<std::string> challenges;            // of the TAN requests
    std::vector<std::vector<uint8_t>> flickerCodes; // of the HHD displays

    int32_t Other(HBCICallbackRecord& r) override
    {
        switch (r.kind) {
        case kHBCICallbackGetKundenSystemID:
            return Answer(systemID, r.kundenSystemID.kundenSystemID);
        case kHBCICallbackSetKundenSystemID:
            systemID = Text(r.kundenSystemID.kundenSystemID);
            return 0;
        case kHBCICallbackGetSignaturID:
            return Answer(signaturID, r.signaturID.signaturID);
        case kHBCICallbackSetSignaturID:
            signaturID = Text(r.signaturID.signaturID);
            return 0;
        case kHBCICallbackGetSecureText:
            return Answer(kWirePIN, r.secureText.secret);
        case kHBCICallbackGetTAN:
            challenges.push_back(Bytes(r.tan.data1, r.tan.data1Length));
            return Answer(kWireTAN, r.tan.tan);
        case kHBCICallbackShowHHD: {
            const std::string shown = Bytes(r.tan.data2, r.tan.data2Length);
            flickerCodes.emplace_back(shown.begin(), shown.end());
            return 0;
        }
        default:
            return SepaOrderHost::Other(r);
        }
    }

private:
    static std::string Text(const uint8_t* text)
    {
        return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    static std::string Bytes(const uint8_t* data, int32_t length)
    {
        return data != nullptr && length > 0 ? std::string(reinterpret_cast<const char*>(data), size_t(length))
                                             : std::string();
    }
    static int32_t Answer(const std::string& text, uint8_t* target)
    {
        target[0] = static_cast<uint8_t>(text.size());
        std::memcpy(target + 1, text.data(), text.size());
        return 0;
    }
};

// What a flicker code shows, read back by a decoder of its own from the
// published layout: LC (the bytes after it), the start code's length byte
// (bit 7: control bytes follow, each with bit 7 when another follows), the
// start code in BCD (a half-byte F pads), then per data element a length
// byte (bit 6: ASCII, else BCD) and its bytes, and a last check byte.
struct WireFlickerShown {
    std::string startcode;
    std::vector<std::string> elements;
};

std::string WireBCD(const std::vector<uint8_t>& bytes, size_t at, size_t count)
{
    std::string digits;
    for (size_t i = at; i < at + count; ++i)
        for (const int half : {bytes[i] >> 4, bytes[i] & 0x0F})
            if (half != 0x0F)
                digits += static_cast<char>('0' + half);
    return digits;
}

std::optional<WireFlickerShown> DecodeWireFlicker(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 3 || bytes[0] != bytes.size() - 1)
        return std::nullopt;
    const size_t end = bytes.size() - 1; // the check byte
    size_t at = 1;
    const uint8_t ls = bytes[at++];
    if ((ls & 0x80) != 0) {
        while (at < end && (bytes[at++] & 0x80) != 0) {
        }
    }
    const size_t startLength = ls & 0x3F;
    if (at + startLength > end)
        return std::nullopt;
    WireFlickerShown shown;
    shown.startcode = WireBCD(bytes, at, startLength);
    at += startLength;
    while (at < end) {
        const uint8_t lde = bytes[at++];
        const size_t length = lde & 0x3F;
        if (at + length > end)
            return std::nullopt;
        if ((lde & 0x40) != 0)
            shown.elements.emplace_back(reinterpret_cast<const char*>(&bytes[at]), length);
        else
            shown.elements.push_back(WireBCD(bytes, at, length));
        at += length;
    }
    return shown;
}

// The HHD 1.4 code the bank sends for the transfer: LC, the start code's length with the control
// flag, control byte 01, the start code, then the challenge's data elements
// (amount, payee IBAN) each after its two-digit length. LC and the
// lengths of the data elements are decimal, the start code's length byte
// is hex.
std::string WireHHD14Code(const std::string& startcode, const std::vector<std::string>& elements)
{
    char head[8];
    std::snprintf(head, sizeof head, "%02X01", 0x80 | static_cast<unsigned>(startcode.size()));
    std::string body = head + startcode;
    for (const std::string& element : elements) {
        char length[8];
        std::snprintf(length, sizeof length, "%02zu", element.size());
        body += length + element;
    }
    char lc[8];
    std::snprintf(lc, sizeof lc, "%03zu", body.size());
    return lc + body;
}

// One recorded bank's two-step procedure and what its HKTAN must carry.
struct WireChallengeCase {
    const char* name;
    const char* recordedFile;
    int hitansVersion;
    int32_t sicherheitsfunktion;
    // Edits of the recorded HITANS besides the order hash: (text, replacement).
    std::vector<std::pair<std::string, std::string>> edits;
    // The class and the parameter group as the bank reads them.
    const char* klassePath;
    const char* parameterPath;
    const char* klasse;
    std::vector<std::string> parameters;
    bool optischHHD14;
};

void PrintTo(const WireChallengeCase& c, std::ostream* os)
{
    *os << c.name;
}

const WireChallengeCase kWireCases[] = {
    // Smart-TAN plus optisch: HHD 1.4, TAN process 1, challenge class required.
    {"HHD14Optical", "hbci4java-vb-franken-01-response.txt", 5, 972, {}, "HKTAN:10", "HKTAN:11", "9",
     {kWireAmountText, kWirePayeeIBAN}, true},
    // chipTAN comfort: HHD 1.3.2, TAN process 1, class and amount required.
    {"HHD13WithAmount", "hbci4java-haspa-01-response.txt", 4, 902, {}, "HKTAN:8", "HKTAN:9", "22",
     {"HKCCS", kWirePayeeIBAN, kWireAmountText, "EUR"}, false},
    // The same procedure of a bank that does not ask for the amount.
    {"HHD13WithoutAmount",
     "hbci4java-haspa-01-response.txt",
     4,
     902,
     {{"chipTAN comfort:6:1:Ihre TAN:999:0:N:4:0:N:N:J:J:J", "chipTAN comfort:6:1:Ihre TAN:999:0:N:4:0:N:N:J:N:J"}},
     "HKTAN:8",
     "HKTAN:9",
     "22",
     {"HKCCS", kWirePayeeIBAN},
     false},
};

// The recorded HITANS of the case, edited. The bank's order hash is taken
// out: a scripted bank cannot answer the hash of an order it has not seen.
std::string WireHITANS(const WireChallengeCase& c)
{
    std::string hitans = RecordedSegment(c.recordedFile, "HITANS", c.hitansVersion);
    if (hitans.empty())
        return {};
    std::smatch hash;
    if (!std::regex_search(hitans, hash, std::regex(R"(^HITANS:\d+:\d+:\d+\+[^+]*\+[^+]*\+[^+]*\+[JN]:[JN]:\d)")))
        return {};
    hitans[static_cast<size_t>(hash.length(0)) - 1] = '0';
    for (const auto& [from, to] : c.edits) {
        const size_t at = hitans.find(from);
        if (at == std::string::npos)
            return {};
        hitans.replace(at, from.size(), to);
    }
    return hitans;
}

class ChallengeClassOnTheWire : public ::testing::TestWithParam<WireChallengeCase> {
protected:
    void SetUp() override
    {
        if (!HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << HBCITestBank::RecordedDataFolder();
        fOldConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        ZentavoKernelAppHooks app = hbcitest::AppWithErrorLog();
        app.hostProcedure = &FakeHBCIHost::Procedure;
        fKernel.emplace(app);
        ASSERT_EQ(hbcitest::OpenKernelInFolder(fFolder.Path()), 0);
        fOpened = true;
        fPreviousHost = FakeHBCIHost::Install(&fHost);
        fPreviousFactory = SetHBCIDialogFactory(&NewTCPHBCIDialog);
    }
    void TearDown() override
    {
        if (fOpened) {
            HBCIKernelClose();
            SetHBCIDialogFactory(fPreviousFactory);
            FakeHBCIHost::Install(fPreviousHost);
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
            CHBCIBPDListElementList::GetInstance().RemoveBank(kCountry, CKreditinstitutsCode(kBank), 300);
        }
        if (fKernel) {
            fKernel.reset();
            HBCICryptSetConfigurationFolder(fOldConfig);
        }
    }

    // The bank's parameter data: PIN/TAN, the recorded two-step procedures
    // and the SEPA formats.
    void StoreParameters(const std::string& hitans)
    {
        auto* entry = new CHBCIBPDListElement(kCountry, CKreditinstitutsCode(kBank), 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(entry);
        for (const std::string& text : {std::string(kWireHIPINS), hitans, Hispas('N')}) {
            CRefCountingPtr_AC<CHBCISegment> segment = ReadSegment(text);
            auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get());
            ASSERT_NE(parameter, nullptr) << text;
            entry->AddGeschaeftsVorfall(parameter);
        }
    }

    void ChooseProcedure(int32_t sicherheitsfunktion)
    {
        auto* medium = dynamic_cast<CHBCIIntern2SchrittTANManuell*>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
                kCountry, CKreditinstitutsCode(kBank), S(kWireUser), kWireZweiSchritt, 0));
        ASSERT_NE(medium, nullptr) << "the registry made no two-step medium";
        medium->SetZweiSchrittSicherheitsfunktion(sicherheitsfunktion);
        medium->SetKundenSystemID(S("SYSTEMID01"));
    }

    // The transfer in a job of the access, run by the kernel.
    CHBCIJob* RunTransfer(const HBCITestBank& bank)
    {
        const CStr255_AC address(bank.URL().c_str());
        CHBCIJob* job = HBCIJobCreate(300, address.Pascal());
        if (job == nullptr || HBCIJobAddUser(job, kCountry, S(kBank).Pascal(), S(kWireUser).Pascal(),
                                             S(kWireUser).Pascal(), kWireZweiSchritt, true) != 0) {
            ADD_FAILURE() << "no job for the access";
            return nullptr;
        }
        const int32_t added = HBCIAddSepaEinzelUeberweisung(
            job, &fReference, S("1234567").Pascal(), kCountry, kBank, S("").Pascal(), S("Max Muster").Pascal(),
            S(kWirePayeeIBAN).Pascal(), S("COBADEFFXXX").Pascal(), S("Erika Beispiel").Pascal(), kWireAmount,
            S("EUR").Pascal(), S("Miete Juni").Pascal(), S("E2E-1").Pascal(), S("").Pascal());
        if (added != 0) {
            ADD_FAILURE() << "the transfer was not added: " << added;
            return nullptr;
        }
        EXPECT_EQ(HBCIJobQueue(job), 0);
        EXPECT_EQ(HBCIKernelExecute(0), 0);
        return job;
    }

    cryptotest::TempFolder fConfig;
    cryptotest::TempFolder fFolder;
    std::string fOldConfig;
    std::optional<hbcitest::ZentavoKernelScope> fKernel;
    WireChallengeHost fHost;
    FakeHBCIHost* fPreviousHost = nullptr;
    HBCIDialogFactory fPreviousFactory = nullptr;
    bool fOpened = false;
    int fReference = 1;
};

TEST_P(ChallengeClassOnTheWire, TheFirstStepCarriesTheClassOfTheProcedureAndTheOrderGoesOutWithTheTAN)
{
    const WireChallengeCase& c = GetParam();
    const std::string hitans = WireHITANS(c);
    if (hitans.empty())
        GTEST_SKIP() << "recorded HITANS " << c.hitansVersion << " not found in " << c.recordedFile;
    StoreParameters(hitans);
    ChooseProcedure(c.sicherheitsfunktion);

    const std::string version = std::to_string(c.hitansVersion);
    const std::string startcode = "1091234";
    const std::string hhd = WireHHD14Code(startcode, {kWireAmountText, kWirePayeeIBAN});
    std::string hitan = "HITAN:0:" + version + ":HKTAN+1++" + kWireReference + "+Bitte TAN eingeben";
    if (c.optischHHD14)
        hitan += "+@" + std::to_string(hhd.size()) + "@" + hhd;

    Script script(Transport::kHTTPS);
    script.Add("dialog init").NewDialog().GiveDialogId("ORDERDIALOG");
    testbank::Step& first = script.Add("first step")
                                .Segments({"HKTAN"})
                                .NewDialog(false)
                                .MessageNumber(2)
                                .Value("HKTAN:0:3", version)
                                .Value("HKTAN:1", "1")
                                .Value(c.klassePath, c.klasse)
                                .AnswerSegment(hitan)
                                .AddReturnCode("0030", "HKTAN");
    for (size_t i = 0; i < c.parameters.size(); ++i)
        first.Value(std::string(c.parameterPath) + ":" + std::to_string(i + 1), c.parameters[i]);
    first.Absent(std::string(c.parameterPath) + ":" + std::to_string(c.parameters.size() + 1));
    script.Add("order with TAN")
        .Segments({"HKCCS"})
        .NewDialog(false)
        .MessageNumber(3)
        .Value("HNSHA:3:1", kWirePIN)
        .Value("HNSHA:3:2", kWireTAN);
    script.AddDialogEnd("dialog end", 4);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CHBCIJob* job = RunTransfer(bank);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetAuftragsSegmentAt(1)->GetExecutionStatus(), HBCIExecutionStatus::kExecuted);
    bank.ExpectNoDeviation();
    ASSERT_EQ(fHost.challenges.size(), 1u);
    EXPECT_EQ(fHost.challenges[0], "Bitte TAN eingeben");

    // What the customer signed: the amount and payee of the transfer in the
    // pain message of the order as the bank received it.
    std::string signedAmount, signedIBAN;
    for (const std::string& request : bank.Requests()) {
        if (request.find("HKCCS:") == std::string::npos)
            continue;
        std::smatch match;
        if (std::regex_search(request, match, std::regex(R"(<InstdAmt Ccy="EUR">([0-9.]+)</InstdAmt>)")))
            signedAmount = std::regex_replace(match.str(1), std::regex("\\."), ",");
        if (std::regex_search(request, match, std::regex(R"(<CdtrAcct><Id><IBAN>([A-Z0-9]+)</IBAN>)")))
            signedIBAN = match.str(1);
    }
    EXPECT_EQ(signedAmount, kWireAmountText);
    EXPECT_EQ(signedIBAN, kWirePayeeIBAN);

    if (c.optischHHD14) {
        // The generator reads the bank's code off the screen before the TAN
        // is typed: it shows the amount and payee IBAN that were signed.
        ASSERT_EQ(fHost.flickerCodes.size(), 1u);
        const std::optional<WireFlickerShown> shown = DecodeWireFlicker(fHost.flickerCodes[0]);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->startcode, startcode);
        EXPECT_EQ(shown->elements, (std::vector<std::string>{signedAmount, signedIBAN}));
    } else {
        EXPECT_TRUE(fHost.flickerCodes.empty());
    }
    EXPECT_EQ(HBCIKernelReset(false), 0);
}

INSTANTIATE_TEST_SUITE_P(RecordedProcedures, ChallengeClassOnTheWire, ::testing::ValuesIn(kWireCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace ChallengeClassTestBank_test

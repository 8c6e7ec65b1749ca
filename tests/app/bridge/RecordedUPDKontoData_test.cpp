// The capabilities of the accounts of recorded dialog-init answers with bank
// and user parameter data (../shared/data/fints/): the answer's HIBPA, its
// parameter segments, HIUPA and HIUPD are read by the kernel and put into
// its BPD and UPD stores; each account's bits must equal the codes its
// HIUPD lists and the bank offers, as a small python3 reader of the same
// bytes finds them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCIElement.h"
#include "CHBCIUPDAllgemein.h"
#include "CHBCIUPDKonto.h"
#include "CHBCIUPDListElementList.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "PythonScripts.h"
#include "RecordedParameterData.h"
#include "UHBCIKernel.h"
#include "UHBCISegmentRegistration.h"
#include "UUPDKontoData.h"
#include "ZentavoKernelTestSupport.h"

namespace bridge_recorded_upd_konto_data_test {

namespace fs = std::filesystem;

// Checks the capability bits of each account against an independent reading of the same recorded
// bytes. Read runs the Python script and parses its tagged lines into a Reading; the test feeds
// the raw segments of that Reading to the kernel's stores, asks the kernel for every account and
// compares bit by bit with the code sets. The fixture has to open the kernel first, since the
// stores and account calls depend on it.
const std::string kFints = std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints/";

// Per recorded answer, as the shared reader finds them: version, bank,
// user, offered codes, direct-debit schemes, per HIUPD the codes listed
// for the account, and each body segment as hex.
const std::string kReader = recordedparameters::kReaderPython + R"(
print('VERSION', answer.version)
print('BANK', answer.bank)
print('USER', answer.user)
print('OFFER', ' '.join(sorted(answer.offered)))
print('SCHEMES', ' '.join(sorted(answer.schemes)))
for seg, de in answer.hiupd:
    print('ACCT', ' '.join(jobs(seg, de)))
for s in answer.body:
    print('SEG', s.encode('latin-1').hex())
)";

// The accounts stand in the order of their HIUPD segments, which is what lets the test pair them
// with the kernel's account index. Segments hold raw bytes, already turned back from hex.
struct Reading {
    int32_t version = 300;
    std::string bank, user;
    std::set<std::string> offered, schemes;
    std::vector<std::set<std::string>> accounts;
    std::vector<std::string> segments;
};

// Splits at white space; repeated words collapse, and an empty text gives an empty set.
std::set<std::string> Words(const std::string& text)
{
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.insert(word);
    return words;
}

// Each output line is a key, a space and the rest. ACCT and SEG may come many times and are
// appended; the other keys set one value.
Reading Read(const std::string& file)
{
    Reading reading;
    std::istringstream out(RunPythonScript(kReader, kFints + file));
    for (std::string line; std::getline(out, line);) {
        const std::string key = line.substr(0, line.find(' '));
        // A line may have nothing after its key. An account without codes must still add an empty
        // set, or the later accounts would move up one place.
        const std::string rest = line.size() > key.size() ? line.substr(key.size() + 1) : "";
        if (key == "VERSION")
            reading.version = std::stoi(rest);
        else if (key == "BANK")
            reading.bank = rest;
        else if (key == "USER")
            reading.user = rest;
        else if (key == "OFFER")
            reading.offered = Words(rest);
        else if (key == "SCHEMES")
            reading.schemes = Words(rest);
        else if (key == "ACCT")
            reading.accounts.push_back(Words(rest));
        else if (key == "SEG") {
            std::string bytes;
            // Two hex digits make one byte: "4849" becomes "HI".
            for (size_t i = 0; i + 1 < rest.size(); i += 2)
                bytes += static_cast<char>(std::stoi(rest.substr(i, 2), nullptr, 16));
            reading.segments.push_back(bytes);
        }
    }
    return reading;
}

// The parameter is the file name of one recorded answer. Every run gets its own folder and a newly
// opened kernel.
class RecordedCapabilities : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!fs::exists(kFints + "index.tsv"))
            GTEST_SKIP() << "no recorded answers under " << kFints;
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/zentavo-upd-capabilities-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fRoot = pattern;
        // The folders are made before the kernel is opened with their paths.
        for (const char* folder : {"data", "shared", "protokolle"})
            fs::create_directories(fRoot / folder);
        fKernel.emplace(hbcitest::AppWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        ASSERT_EQ(HBCIKernelOpen(&hbcitest::QuietHostProcedure, CStr255_AC("Zentavo"), CStr255_AC("1.0"),
                                 (fRoot / "data").c_str(), (fRoot / "shared").c_str(), nullptr,
                                 (fRoot / "protokolle").c_str(), false),
                  0);
        // TearDown also runs after a skip or a failed assertion in SetUp, so the kernel is closed
        // only if opening it got this far.
        fOpen = true;
    }
    void TearDown() override
    {
        if (fOpen)
            HBCIKernelClose();
        FreeElementReadBuffer();
        fKernel.reset();
        // The path is still empty when SetUp skipped before making the folder.
        if (!fRoot.empty())
            fs::remove_all(fRoot);
    }

    fs::path fRoot;
    std::optional<hbcitest::ZentavoKernelScope> fKernel;
    bool fOpen = false;
};

TEST_P(RecordedCapabilities, TheBitsAreTheListedCodesTheBankOffers)
{
    const std::string file = GetParam();
    // Each recording is skipped by itself, so one missing file does not stop the others.
    if (!fs::exists(kFints + file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    const Reading reading = Read(file);
    ASSERT_FALSE(reading.bank.empty()) << "no HIBPA";
    ASSERT_FALSE(reading.accounts.empty()) << "no HIUPD";
    const CKreditinstitutsCode bank(reading.bank.c_str());
    const int32_t version = reading.version;

    // The stores as a dialog init fills them.
    auto* bpd = new CHBCIBPDListElement(280, bank, version, version);
    CHBCIBPDListElementList::GetInstance().Add(bpd);
    // The same key serves to fill the user store here and to remove the entry at the end.
    const CHBCIUPDZugang zugang{280, bank, CStr255_AC(reading.user.c_str()), version};
    CHBCIUPDListElementList& upd = CHBCIUPDListElementList::GetInstance();
    const size_t parameters = recordedparameters::FillStores(reading.segments, *bpd, zugang);
    ASSERT_NE(bpd->GetAllgemein(), nullptr);
    ASSERT_GT(parameters, 0u);
    int16_t count = 0;
    ASSERT_EQ(HBCIUPDGetAccountCount(version, 280, CStr255_AC(reading.bank.c_str()),
                                     CStr255_AC(reading.user.c_str()), &count),
              0);
    // The kernel must see as many accounts as the Python reader; this also keeps the index into
    // reading.accounts within range.
    ASSERT_EQ(count, static_cast<int16_t>(reading.accounts.size()));

    const char* const schemeNames[] = {"CORE", "B2B", "COR1"};
    int bitsSeen = 0;
    // The kernel counts accounts from 1 and the vector from 0, hence index - 1 below.
    for (int16_t index = 1; index <= count; ++index) {
        SCOPED_TRACE("account " + std::to_string(index));
        HBCIUPDKontoRecord record{};
        ASSERT_EQ(HBCIUPDGetAccount(version, 280, CStr255_AC(reading.bank.c_str()),
                                    CStr255_AC(reading.user.c_str()), index, &record),
                  0);
        auto* data = new TUPDKontoData();
        data->InitUPDKontoData(&record, index, reading.user, reading.bank, 280, version);
        const uint64_t bits = data->GetCapabilityFlags();
        const std::set<std::string>& listed = reading.accounts[size_t(index - 1)];
        // Bit n stands for entry n of kUPDCapabilityCodes, and every bit is compared, so one set
        // without cause fails as well as one that is missing.
        for (int bit = 0; bit < kUPDCapabilityCount; ++bit) {
            const std::string code = kUPDCapabilityCodes[bit];
            // A code the kernel has no order of is offered by no parameters
            // it could read.
            const bool known =
                CHBCIBPDListElementList::GetInstance().GetParameterCode(CStr255_AC(code.c_str())) != nullptr;
            bool expected = known && listed.count(code) > 0 && reading.offered.count(code) > 0;
            // From bit 34 on, the code alone is not enough: the bank must also name the scheme.
            // Bit 34 needs CORE, 35 needs B2B and 36 needs COR1. A further bit would need another
            // entry in schemeNames.
            if (bit >= 34)
                expected = expected && reading.schemes.count(schemeNames[bit - 34]) > 0;
            EXPECT_EQ((bits >> bit) & 1, expected ? 1u : 0u) << code;
            bitsSeen += expected ? 1 : 0;
        }
        data->Free();
    }
    // Without this, a recording in which all expected bits are 0 would pass while proving nothing.
    EXPECT_GT(bitsSeen, 0) << "the recording allows none of the codes";
    // The stores are reached through GetInstance and do not belong to the fixture, so this run's
    // entries are taken out before the next recording is read.
    CHBCIBPDListElementList::GetInstance().RemoveBank(280, bank, version);
    upd.RemoveElement(zugang);
}

// Test names may hold only letters, digits and underscores, which the file names do not keep to,
// so the runs are called answer0 to answer3 in the order listed.
INSTANTIATE_TEST_SUITE_P(DialogInitAnswers, RecordedCapabilities,
                         ::testing::Values("hbci4java-haspa-01-response.txt", "hbci4java-akfbank-01-response.txt",
                                           "phpfints-consors-06-response.txt",
                                           "pythonfints-spk-vorpommern-02-response.txt"),
                         [](const auto& info) { return "answer" + std::to_string(info.index); });

} // namespace bridge_recorded_upd_konto_data_test

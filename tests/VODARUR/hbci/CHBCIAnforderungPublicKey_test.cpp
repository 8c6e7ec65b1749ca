// The key-request segments against a recorded key request of an independent
// bank (../shared/data/rdh1-dialog): both bank keys of its HIISA read with
// their names and the moduli its key files hold; and the HKISA a customer
// writes for each HBCI version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIAenderungPublicKey.h"
#include "CHBCIAnforderungPublicKey.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht_test_support.h"

namespace CHBCIAnforderungPublicKey_test {

namespace {

// Reads recorded wire text and key=value files, brings the numbers of both to the same big-endian
// byte form, and compares them with what the segment classes read or write. ReadKeyFile supplies
// the expected fields, DecimalToBytes converts its decimal moduli and exponents, and Stripped
// removes padding from key blocks so that both sides can be equal. The two recording tests skip
// themselves when their message file is absent. The parameterised request test needs no recording
// and compares a whole written segment with literal text.
const std::filesystem::path kRecording = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "rdh1-dialog";

std::string ReadFile(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string and no error. For a missing key file
    // ReadKeyFile therefore returns an empty map, and the key.at() calls in the tests throw.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> ReadKeyFile(const std::filesystem::path& path)
{
    std::map<std::string, std::string> values;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        // Only the first '=' separates, so a value may itself contain one. Neither side is
        // trimmed, and a name that occurs twice keeps its last value.
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// A decimal number as big-endian bytes without leading zeros.
std::vector<unsigned char> DecimalToBytes(const std::string& decimal)
{
    // Each digit multiplies the number so far by ten and adds itself, working from the last byte
    // to the first. For "256" the bytes are {25} after two digits; 25 * 10 + 6 = 256 leaves 0 in
    // that byte and carries 1, which gives {1, 0}. Leading zero digits add no byte, so "0" yields
    // an empty vector, just as Stripped does for a block of zeros.
    std::vector<unsigned char> bytes;
    for (char digit : decimal) {
        int carry = digit - '0';
        for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
            const int value = *it * 10 + carry;
            *it = static_cast<unsigned char>(value & 0xFF);
            carry = value >> 8;
        }
        // The largest value above is 255 * 10 + 9 = 2559, so the carry never exceeds 9 and at most
        // one byte is put in front. The first nonzero digit enters the empty vector this way.
        for (; carry > 0; carry >>= 8)
            bytes.insert(bytes.begin(), static_cast<unsigned char>(carry & 0xFF));
    }
    return bytes;
}

// Makes a block comparable with DecimalToBytes, which produces no leading zeros. The block is
// dereferenced unchecked, so callers must pass one that exists.
std::vector<unsigned char> Stripped(const HBCISecByteBlock* block)
{
    std::vector<unsigned char> bytes(block->data(), block->data() + block->size());
    while (!bytes.empty() && bytes.front() == 0)
        bytes.erase(bytes.begin());
    return bytes;
}

class PublicKeySegments : public answer_test::AnswerTestBase {};

TEST_F(PublicKeySegments, RecordedBankKeysReadWithTheirNamesAndModuli)
{
    const std::filesystem::path answerFile = kRecording / "messages" / "rdh1-22-keyreq-answer.txt";
    if (!std::filesystem::exists(answerFile))
        GTEST_SKIP() << "recorded key request not present at " << kRecording;
    const std::string wire = ReadFile(answerFile);
    struct Expected {
        const char* marker;
        unsigned char keyType;
        const char* keyFile;
    };
    // The third field of each marker is the segment version, 2, the same as the version given to
    // the constructor below. The key type expected in the name also decides what
    // IsSignaturSchluessel has to answer: true for 'S', false for 'V'.
    for (const Expected& e : {Expected{"HIISA:28:2:4+", 'S', "sig_keys.pub.txt"},
                              Expected{"HIISA:29:2:5+", 'V', "enc_keys.pub.txt"}}) {
        SCOPED_TRACE(e.marker);
        const auto at = wire.find(e.marker);
        ASSERT_NE(at, std::string::npos);
        // The stream gets everything from the marker to the end of the message, so Read has to
        // find the end of the segment itself.
        const std::string rest = wire.substr(at);
        TempHBCISecByteBlockStream in(rest.data(), static_cast<int32_t>(rest.size()), 1024);
        CRefCountingPtr_AC<CHBCIUebermittlungPublicKey> hiisa(new CHBCIUebermittlungPublicKey(2, nullptr));
        hiisa->Read(in);
        EXPECT_TRUE(hiisa->IsValid(true));
        const std::map<std::string, std::string> key = ReadKeyFile(kRecording / "keys" / e.keyFile);
        const CHBCISchluesselName& name = hiisa->fSchluesselName;
        EXPECT_EQ(name.fBank.fCountryCode.GetValue(), 280);
        EXPECT_EQ(std::string(name.fBank.GetKreditinstitutsCode().View()), key.at("blz"));
        EXPECT_EQ(std::string(name.fUserID.GetValue().View()), key.at("userid"));
        EXPECT_EQ(name.fSchluesselArt.GetValue(), e.keyType);
        EXPECT_EQ(hiisa->IsSignaturSchluessel(), e.keyType == 'S');
        EXPECT_EQ(name.fSchluesselNummer.GetValue(), std::stoi(key.at("num")));
        EXPECT_EQ(name.fSchluesselVersion.GetValue(), std::stoi(key.at("version")));
        // Fatal on purpose, because Stripped would dereference a null block in the next line.
        ASSERT_NE(hiisa->fPublicKey.fModulus.GetBlock(), nullptr);
        EXPECT_EQ(Stripped(hiisa->fPublicKey.fModulus.GetBlock()), DecimalToBytes(key.at("modulus")));
        EXPECT_EQ(Stripped(hiisa->fPublicKey.fExponent.GetBlock()), DecimalToBytes(key.at("pubexponent")));
    }
}

// The customer's own keys as the recorded first sending handed them over:
// the HKSAK made from the key files' numbers is the recorded segment.
TEST_F(PublicKeySegments, FirstSendingOfTheCustomersKeysMatchesTheRecordedRequest)
{
    const std::filesystem::path requestFile = kRecording / "messages" / "rdh1-22-sendkeys-request.plain.txt";
    if (!std::filesystem::exists(requestFile))
        GTEST_SKIP() << "recorded first key sending not present at " << kRecording;
    const std::string wire = ReadFile(requestFile);
    struct Expected {
        const char* marker;
        int32_t segmentNumber;
        const char* keyFile;
        const char* usage;
    };
    for (const Expected& e : {Expected{"HKSAK:4:2+", 4, "nutzer1_S.txt", "6"},
                              Expected{"HKSAK:5:2+", 5, "nutzer1_V.txt", "5"}}) {
        SCOPED_TRACE(e.marker);
        const auto at = wire.find(e.marker);
        ASSERT_NE(at, std::string::npos);
        // The segment ends at the quote before the next segment code, whichever of the two comes
        // first. The search starts at the marker's own first letter, after the quote that precedes
        // it, so the segment cannot find itself. A code that does not occur gives npos, the
        // largest value, and loses in std::min; the + 1 below keeps the closing quote.
        const auto end = wire.find("'HNSHA", at);
        const auto next = wire.find("'HKSAK", at);
        const std::string recorded = wire.substr(at, std::min(end, next) - at + 1);

        const std::map<std::string, std::string> key = ReadKeyFile(kRecording / "keys" / e.keyFile);
        CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
        name.SetSchluesselName(280, CStr255_AC(key.at("blz")).Pascal(), CStr255_AC(key.at("userid")).Pascal(),
                               static_cast<unsigned char>(key.at("keytype")[0]), std::stoi(key.at("num")),
                               std::stoi(key.at("version")));
        CHBCIPublicKey publicKey(nullptr, HBCISyntax::kTypeNestedGroup, HBCIElementArgs::kOptional);
        publicKey.fVerwendung.SetValue(CStr255_AC(e.usage));
        // The numbers go in without leading zeros. As the final comparison is byte for byte, a
        // different padding or length in the written key fields would show.
        const std::vector<unsigned char> modulus = DecimalToBytes(key.at("modulus"));
        const std::vector<unsigned char> exponent = DecimalToBytes(key.at("pubexponent"));
        publicKey.fModulus.SetData(modulus.data(), static_cast<int32_t>(modulus.size()));
        publicKey.fExponent.SetData(exponent.data(), static_cast<int32_t>(exponent.size()));

        CRefCountingPtr_AC<CHBCIAenderungPublicKey> hksak(new CHBCIAenderungPublicKey(2, nullptr));
        hksak->SetSegmentNumber(e.segmentNumber);
        hksak->SetSchluessel(name, publicKey);
        EXPECT_TRUE(hksak->IsValid(true));
        TempHBCISecByteBlockStream out(0, 512);
        int32_t last = 0;
        hksak->Write(out, last);
        // Built from pointer and size because the key fields are raw bytes and may contain zeros,
        // which would cut off a C string.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetSize())),
                  recorded);
    }
}

struct RequestCase {
    const char* name;
    int32_t segmentVersion;
    const char* expected;
};

// The base already brings in the test class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class PublicKeyRequest : public PublicKeySegments, public ::testing::WithParamInterface<RequestCase> {};

// The request names the key it asks for; only FinTS 3.0 adds the profile.
TEST_P(PublicKeyRequest, CarriesTypeFunctionAndKeyName)
{
    const RequestCase& c = GetParam();
    CRefCountingPtr_AC<CHBCIAnforderungPublicKey> hkisa(new CHBCIAnforderungPublicKey(c.segmentVersion, nullptr));
    hkisa->SetSegmentNumber(3);
    // The profile is set for both segment versions. Version 2 must leave it out when writing, so
    // "RDH:10" appears only in the expected text of version 3.
    hkisa->fSicherheitsprofil.fVerfahren.SetValue(CStr255_AC("RDH").Pascal());
    hkisa->fSicherheitsprofil.fVersion.SetValue(10);
    hkisa->fSchluesselName.SetSchluesselName(280, CStr255_AC("12030000").Pascal(), CStr255_AC("999").Pascal(), 'V',
                                             999, 999);
    EXPECT_TRUE(hkisa->IsValid(true));
    TempHBCISecByteBlockStream out(0, 256);
    int32_t last = 0;
    hkisa->Write(out, last);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetSize())),
              c.expected);
}

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Versions, PublicKeyRequest,
    ::testing::Values(RequestCase{"HBCI22", 2, "HKISA:3:2+2+124+280:12030000:999:V:999:999'"},
                      RequestCase{"FinTS30", 3, "HKISA:3:3+2+124+RDH:10+280:12030000:999:V:999:999'"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace CHBCIAnforderungPublicKey_test

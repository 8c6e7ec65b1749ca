/*
 * Checks how accepted certificates are remembered as SHA-1 fingerprints grouped under a 32-bit
 * subject hash. An element is built from a certificate or from seed bytes, added to the list, and
 * then looked up again from memory, from its saved text or from a shared file. The tests work on
 * one global list, and clearing it between saving and looking up is what forces a reload. Damaged
 * input is fed in at each level: the saved text, a record in the file and the serialised bytes.
 */
#include "CHBCIInternCertificateWhiteElementList.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "CHBCICallback.h"
#include "CHBCIElement.h"
#include "CHBCIInternFileList.h"
#include "CSSLStream.h"
#include "HBCICryptSettings.h"
#include "HBCISecByteBlockStream.h"
#include "NetTestSupport.h"

namespace CHBCIInternCertificateWhiteElementList_test {

namespace {

using nettest::Chains;
using nettest::RecordingHost;
using testfiles::TempFolder;

// Collects what the command prints on standard output. A pipe that cannot be opened gives an empty
// string and the exit status is dropped, so callers notice a failure only by missing output.
std::string RunForOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    ::pclose(pipe);
    return output;
}

// The DER bytes go through a file beside the PEM because RunForOutput appends C strings and would
// cut binary data at its first zero byte.
std::vector<unsigned char> DerOf(const std::string& pemPath)
{
    const std::string derPath = pemPath + ".der";
    RunForOutput("/usr/bin/openssl x509 -in " + pemPath + " -outform DER -out " + derPath);
    const std::string bytes = nettest::ReadWholeFile(derPath);
    return {bytes.begin(), bytes.end()};
}

// Upper case with two digits per byte matches the fingerprint openssl prints once its colons are
// removed.
std::string Hex(const HBCISecByteBlock& block)
{
    std::string text;
    char piece[4];
    for (unsigned char b : block) {
        std::snprintf(piece, sizeof piece, "%02X", b);
        text += piece;
    }
    return text;
}

// Each seed becomes one fingerprint of 20 equal bytes, the length of a SHA-1 digest; seed 7 gives
// twenty bytes of 0x07. Different seeds therefore never collide.
std::unique_ptr<CHBCIInternCertificateWhiteElement> ElementWith(uint32_t hash, std::initializer_list<unsigned char> seeds)
{
    auto element = std::make_unique<CHBCIInternCertificateWhiteElement>(hash, 0);
    for (unsigned char seed : seeds) {
        std::array<unsigned char, 20> fingerprint{};
        fingerprint.fill(seed);
        element->AddFingerprint(fingerprint.data(), 20);
    }
    return element;
}

class WhiteListTest : public nettest::WiredNetTest {
protected:
    // The instance is shared by the whole process, so entries stay in memory until Clear is
    // called.
    static CHBCIInternCertificateWhiteElementList& List() { return CHBCIInternCertificateWhiteElementList::GetInstance(); }
};

TEST_F(WhiteListTest, HashAndFingerprintAgreeWithTheOpensslCommand)
{
    ASSERT_TRUE(Chains::Get().Ready());
    for (const char* name : {"good", "ca", "selfsigned"}) {
        const std::string pem = name == std::string("ca") ? Chains::Get().Pem("ca") : Chains::Get().Crt(name);
        // openssl prints the hash on the first line and the fingerprint after an equals sign on
        // the next, which is how the two are cut apart below.
        const std::string out = RunForOutput("/usr/bin/openssl x509 -noout -subject_hash -fingerprint -sha1 -in " + pem);
        const std::string hash = out.substr(0, out.find('\n'));
        std::string fingerprint = out.substr(out.find('=') + 1);
        fingerprint.erase(std::remove(fingerprint.begin(), fingerprint.end(), ':'), fingerprint.end());
        fingerprint.erase(std::remove(fingerprint.begin(), fingerprint.end(), '\n'), fingerprint.end());
        const std::unique_ptr<CHBCIInternCertificateWhiteElement> element(MakeWhiteElement(DerOf(pem)));
        ASSERT_NE(element, nullptr) << name;
        char hashText[16];
        // Padding to eight lower-case digits is needed because openssl keeps leading zeros.
        std::snprintf(hashText, sizeof hashText, "%08x", element->GetHash());
        EXPECT_EQ(hashText, hash) << name;
        ASSERT_EQ(element->GetFingerprints().GetCount(), 1);
        // Fingerprints are counted from one, so At(1) is the first.
        EXPECT_EQ(Hex(*element->GetFingerprints().At(1)), fingerprint) << name;
    }
    EXPECT_EQ(MakeWhiteElement({0x30, 0x03, 0x02, 0x01, 0x01}), nullptr);
}

TEST_F(WhiteListTest, SixFingerprintsRoundTripThroughTheSavedText)
{
    // Six fingerprints are the most an entry keeps, so this is the longest case that must fit into
    // 255 characters. The hash has its top bit set, which would expose signed handling.
    const auto element = ElementWith(0xFEDCBA98u, {1, 2, 3, 4, 5, 6});
    const CSecureStr255_AC text = CHBCIInternCertificateWhiteElementList::EncodeSavedText(*element);
    EXPECT_GT(text.Length(), 0);
    EXPECT_LE(text.Length(), 255);
    const auto back = CHBCIInternCertificateWhiteElementList::DecodeSavedText(text, 0xFEDCBA98u);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetHash(), 0xFEDCBA98u);
    ASSERT_EQ(back->GetFingerprints().GetCount(), 6);
    for (int32_t i = 1; i <= 6; ++i)
        EXPECT_TRUE(element->HasFingerprint(*back->GetFingerprints().At(i)));
    // Another hash, a damaged text and an empty one give nothing.
    EXPECT_EQ(CHBCIInternCertificateWhiteElementList::DecodeSavedText(text, 1), nullptr);
    CStr255_AC damaged(text);
    // Picks a replacement that differs from whatever stands there: an A becomes B, anything else
    // becomes A.
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(CHBCIInternCertificateWhiteElementList::DecodeSavedText(damaged, 0xFEDCBA98u), nullptr);
    EXPECT_EQ(CHBCIInternCertificateWhiteElementList::DecodeSavedText(CStr255_AC(), 0xFEDCBA98u), nullptr);
}

TEST_F(WhiteListTest, TheSeventhFingerprintDropsTheOldest)
{
    RecordingHost host;
    // All seven calls use hash 42, so they end up in one entry instead of seven. The release hands
    // the element over to the list.
    for (unsigned char seed = 1; seed <= 7; ++seed)
        List().AddAndSave(ElementWith(42, {seed}).release());
    ASSERT_EQ(List().GetCount(), 1);
    const CHBCIInternCertificateWhiteElement* entry = List().Find(42, false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetFingerprints().GetCount(), 6);
    EXPECT_FALSE(List().Contains(*ElementWith(42, {1}), false));
    for (unsigned char seed = 2; seed <= 7; ++seed)
        EXPECT_TRUE(List().Contains(*ElementWith(42, {seed}), false)) << int(seed);
    // Fingerprint 7 is known under hash 42, but a match needs the hash as well.
    EXPECT_FALSE(List().Contains(*ElementWith(43, {7}), false));
    // The saved text holds the same six, and a fresh list loads it.
    List().Clear();
    // Passing true allows loading the saved text. That brings back the whole entry, so the two
    // lookups after it can pass false and still tell seed 2 from the dropped seed 1.
    EXPECT_TRUE(List().Contains(*ElementWith(42, {7}), true));
    EXPECT_TRUE(List().Contains(*ElementWith(42, {2}), false));
    EXPECT_FALSE(List().Contains(*ElementWith(42, {1}), false));
}

TEST_F(WhiteListTest, LoadingIsRestrictedToTheSavedEntryOfThatHash)
{
    RecordingHost host;
    List().AddAndSave(ElementWith(7, {9}).release());
    List().Clear();
    // This lookup must come first: once the next one has loaded the entry, false would find it in
    // memory too.
    EXPECT_FALSE(List().Contains(*ElementWith(7, {9}), false));
    EXPECT_TRUE(List().Contains(*ElementWith(7, {9}), true));
    EXPECT_EQ(List().GetCount(), 1);
}

// Writes a list file of the given entries, the damaged ones with a payload
// that does not decrypt.
class RecordsForFile {
public:
    const CFile_AC& GetFile() const { return fFile; }
    int32_t GetCount() const { return static_cast<int32_t>(payloads.size()); }
    void WriteItem(CHBCIInternFileListItem& item, int32_t index)
    {
        item.SetVersion(kWhiteListItemVersion);
        // The index counts from one, so record 1 takes payloads[0].
        item.SetPayload(new HBCISecByteBlock(payloads[static_cast<std::size_t>(index - 1)]));
    }
    // Nothing to do, since this class only writes; reading back is done by the list's own
    // LoadFile.
    void ReadItem(CHBCIInternFileListItem&) {}
    std::vector<HBCISecByteBlock> payloads;
    CFile_AC fFile;
};

TEST_F(WhiteListTest, AFileItemThatDoesNotDecryptIsSkippedWithOneAlert)
{
    RecordsForFile records;
    List().SetSharedDataFolder(fData.Path());
    // Taking the path from the list makes sure that the records are written where LoadFile will
    // look.
    records.fFile.SetPath(List().GetFile().GetPath());
    EXPECT_EQ(records.fFile.GetPath(), fData.File("Zertifikatsliste"));
    records.payloads.push_back(ElementWith(5, {5})->Serialize());
    records.payloads.push_back(ElementWith(6, {6})->Serialize());
    records.payloads.push_back(ElementWith(8, {8})->Serialize());
    {
        // The inner block ends this object's life before the file is read back and altered.
        CHBCIInternFileList<RecordsForFile> file(&records, new CHBCIInternFileListItem(0, 0, nullptr),
                                                 kHBCIInternFileRecordKind);
        file.WriteItemList();
    }
    // Flip a byte inside the second record's ciphertext.
    std::string bytes = nettest::ReadWholeFile(records.fFile.GetPath());
    std::size_t second = bytes.find("@", bytes.find("'") == std::string::npos ? 0 : 0);
    second = bytes.find("+10", 10);
    ASSERT_NE(second, std::string::npos);
    // Data is written as @length@ followed by the bytes, so the position after the second @ is the
    // first data byte.
    const std::size_t payload = bytes.find('@', bytes.find('@', second) + 1) + 1;
    // XOR with a nonzero value always changes the byte, and the length stays the same, so the
    // records after it can still be found.
    bytes[payload + 3] = static_cast<char>(bytes[payload + 3] ^ 0x55);
    bytes[payload + 20] = static_cast<char>(bytes[payload + 20] ^ 0x55);
    testfiles::WriteFile(records.fFile.GetPath(), testfiles::Bytes(bytes.begin(), bytes.end()));

    RecordingHost host;
    List().LoadFile();
    EXPECT_EQ(host.alerts.size(), 1u);
    // Entries 5 and 8 remain, and the skipped record does not count as a read error.
    EXPECT_EQ(List().GetCount(), 2);
    EXPECT_EQ(List().GetLastReadError(), 0);
}

TEST_F(WhiteListTest, AMissingOrEmptyFileIsAQuietEmptyStart)
{
    RecordingHost host;
    List().SetFilePath(fData.File("none"));
    List().LoadFile();
    testfiles::WriteFile(fData.File("empty"), {});
    List().SetFilePath(fData.File("empty"));
    List().LoadFile();
    // Covers both loads, the path that was never created and the file of zero bytes.
    EXPECT_TRUE(host.alerts.empty());
    EXPECT_EQ(List().GetCount(), 0);
}

TEST(WhiteElementSerialisationTest, RefusesMalformedBytes)
{
    // The accepted form is hash+flag+ and then one to six @length@bytes parts joined by colons.
    // Among the cases, @20@short announces twenty bytes but brings five, 99999999999 does not fit
    // 32 bits, @1@xy leaves a byte over, and the longest one has seven parts.
    const char* cases[] = {
        "", "12+0+", "12+0+@20@short", "99999999999+0+@1@x", "12+10+@1@x", "12+0+@1@x:", "12+0+@1@xy",
        "12+0+@0@", "12+0+@1@a:@1@b:@1@c:@1@d:@1@e:@1@f:@1@g", "+0+@1@x", "12+0+@2000@",
    };
    for (const char* text : cases) {
        const HBCISecByteBlock bytes(reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(std::strlen(text)));
        // The delete frees the element should a case be accepted by mistake, so a failing test
        // does not leak.
        EXPECT_THROW(delete CHBCIInternCertificateWhiteElement::Deserialize(bytes), CException_AC) << text;
    }
    // Uses the largest 32-bit hash and parts of one and two bytes; writing it out again must give
    // the identical text.
    const char* good = "4294967295+3+@1@a:@2@bc";
    const std::unique_ptr<CHBCIInternCertificateWhiteElement> element(CHBCIInternCertificateWhiteElement::Deserialize(
        HBCISecByteBlock(reinterpret_cast<const unsigned char*>(good), static_cast<uint32_t>(std::strlen(good)))));
    EXPECT_EQ(element->GetHash(), 4294967295u);
    EXPECT_EQ(element->GetFlag(), 3);
    EXPECT_EQ(element->GetFingerprints().GetCount(), 2);
    const HBCISecByteBlock again = element->Serialize();
    EXPECT_EQ(std::string(again.begin(), again.end()), good);
}

} // namespace

}  // namespace CHBCIInternCertificateWhiteElementList_test

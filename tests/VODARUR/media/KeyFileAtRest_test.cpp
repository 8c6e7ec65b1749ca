// A key file as it lies on disk: opened in every mode the user may have
// given it (narrowed to the owner and told once, or refused when it is
// another user's), and refused as damaged, never opened, after any single
// bit of it changed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CHBCIInternRDHFile.h"
#include "HBCIKeyFileTestHost.h"
#include "HBCISecByteBlockStream.h"
#include "SecretFileModes.h"
#include "TestFiles.h"
#include "UHBCIText.h"

namespace KeyFileAtRest_test {

using keyfiletest::ErrorOf;

namespace {

const CKreditinstitutsCode kAtRestBank("10020030");
const CStr255_AC kAtRestUser("kunde1");
const char* const kAtRestPassword = "geheim123";

using testfiles::Bytes;

Bytes BytesAt(const std::string& path)
{
    return testfiles::ReadFile(path);
}

uint32_t PermissionsAt(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class KeyFileAtRest : public keyfiletest::KeyFileHostTest {
protected:
    void SetUp() override
    {
        keyfiletest::KeyFileHostTest::SetUp();
        fPath = fFolder.File("kunde1.rdh");
    }

    // A key file with the placeholder keys of a new file: small enough to
    // flip every bit of it.
    void MakeSmallKeyFile()
    {
        CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(280, kAtRestBank, kAtRestUser, 10));
        fHost.filePath = fPath;
        ASSERT_EQ(ErrorOf([&] { medium->CreateFile(CSecureStr255_AC(kAtRestPassword), fPath.c_str(), true); }), 0);
    }

    // A new medium reading the file with the given passwords; its code.
    int32_t Open(std::deque<std::string> passwords, CRefCountingPtr_AC<CHBCIInternRDHFile>* opened = nullptr)
    {
        CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(280, kAtRestBank, kAtRestUser, 10));
        fHost.passwords = std::move(passwords);
        const int32_t code = ErrorOf([&] { medium->MakeAccessible(); });
        if (opened != nullptr)
            *opened = medium;
        return code;
    }

    // The alerts that told the user of a file others could reach.
    size_t ExposureAlerts() const
    {
        CStr255_AC text = GetHBCIText(9000, 17);
        const std::string head(text.View().substr(0, text.View().find("^0")));
        return size_t(std::count_if(fHost.alerts.begin(), fHost.alerts.end(),
                                    [&](const std::string& alert) { return alert.rfind(head, 0) == 0; }));
    }

    std::string fPath;
};

class KeyFileModes : public KeyFileAtRest, public ::testing::WithParamInterface<secretfiletest::ModeCase> {};

TEST_P(KeyFileModes, OpenNarrowedToTheOwnerAndTellTheUserOnce)
{
    const auto& row = GetParam();
    MakeSmallKeyFile();
    const Bytes written = BytesAt(fPath);
    ASSERT_EQ(::chmod(fPath.c_str(), row.mode), 0);
    fHost.alerts.clear();
    // A wrong password first: the file is read twice in one opening.
    CRefCountingPtr_AC<CHBCIInternRDHFile> medium;
    EXPECT_EQ(Open({"falsch001", kAtRestPassword}, &medium), 0);
    EXPECT_TRUE(medium->IsAccessible());
    EXPECT_EQ(PermissionsAt(fPath), row.after);
    EXPECT_EQ(BytesAt(fPath), written);
    ASSERT_EQ(ExposureAlerts(), row.told ? 1u : 0u);
    if (row.told) {
        const auto alert = std::find_if(fHost.alerts.begin(), fHost.alerts.end(), [](const std::string& text) {
            return text.find("kunde1.rdh") != std::string::npos;
        });
        ASSERT_NE(alert, fHost.alerts.end());
        EXPECT_NE(alert->find(secretfiletest::OctalMode(row.mode)), std::string::npos) << *alert;
    }
    // Opened again, nothing more is told.
    fHost.alerts.clear();
    EXPECT_EQ(Open({kAtRestPassword}), 0);
    EXPECT_EQ(ExposureAlerts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, KeyFileModes, ::testing::ValuesIn(secretfiletest::kModeCases),
                         [](const auto& info) { return secretfiletest::ModeCaseName(info.param.mode); });

TEST_F(KeyFileAtRest, AKeyFileOfAnotherUserIsRefusedBeforeThePasswordIsAsked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the key file to another user needs root";
    MakeSmallKeyFile();
    const Bytes written = BytesAt(fPath);
    for (const uint32_t mode : {0600u, 0644u}) {
        ASSERT_EQ(::chmod(fPath.c_str(), mode), 0);
        ASSERT_EQ(::chown(fPath.c_str(), 65534, 65534), 0);
        fHost.passwordPrompts = 0;
        fHost.filePath = fPath;
        EXPECT_EQ(Open({kAtRestPassword}), HBCIMediumErr::kFileExposed) << mode;
        EXPECT_EQ(fHost.passwordPrompts, 0) << mode;
        EXPECT_EQ(PermissionsAt(fPath), mode);
        EXPECT_EQ(BytesAt(fPath), written);
        ASSERT_EQ(::chown(fPath.c_str(), 0, 0), 0);
    }
}

// Every bit of the file changed alone. The item around the payload ("200",
// "100", the length, "@" and "++") is compared with what the medium writes;
// the payload's first cipher block is checked against the known start of
// the contents under the file key, the rest by the contents' SHA-256. So no
// position is left whose change opens the file, with the same keys or
// others, and every one is told apart from a wrong password.
TEST_F(KeyFileAtRest, EverySingleBitFlipIsRefusedAsDamagedAndLeavesTheFile)
{
    MakeSmallKeyFile();
    const Bytes good = BytesAt(fPath);
    ASSERT_LT(good.size(), 400u);
    std::map<int32_t, std::vector<size_t>> outcomes;
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        Bytes flipped = good;
        flipped[bit / 8] = static_cast<unsigned char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        testfiles::WriteFile(fPath, flipped);
        CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(280, kAtRestBank, kAtRestUser, 10));
        fHost.passwords = {kAtRestPassword};
        const int32_t code = ErrorOf([&] { medium->ReadFile(); });
        outcomes[code].push_back(bit);
        if (code == 0 || medium->IsAccessible())
            ADD_FAILURE() << "bit " << bit << " opens the file";
        if (BytesAt(fPath) != flipped)
            ADD_FAILURE() << "bit " << bit << " changed the file";
    }
    for (const auto& [code, bits] : outcomes)
        EXPECT_EQ(code, HBCIMediumErr::kFileDamaged) << bits.size() << " bits, the first at " << bits.front();
}

// A key file cut before the first cipher block of its payload, down to no
// byte at all: no password can be checked against what is left, and no
// file the medium wrote ends there, so it is damage with the right
// password and with a wrong one, never a wrong password or a file of
// another access. From the first whole block on, the block tells.
TEST_F(KeyFileAtRest, AFileCutBeforeItsFirstCipherBlockIsDamagedWhateverThePassword)
{
    MakeSmallKeyFile();
    const Bytes good = BytesAt(fPath);
    ASSERT_EQ(std::string(good.begin(), good.begin() + 9), "200+100+@");
    // After the payload's length and its "@"; the tail "++" is not counted.
    const size_t payloadStart = size_t(std::find(good.begin() + 9, good.end(), '@') - good.begin()) + 1;
    const size_t firstBlockWhole = payloadStart + 8 + 2;
    const auto readCut = [&](size_t cut, const char* password) {
        const Bytes bytes(good.begin(), good.begin() + cut);
        testfiles::WriteFile(fPath, bytes);
        CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(280, kAtRestBank, kAtRestUser, 10));
        fHost.passwords = {password};
        const int32_t code = ErrorOf([&] { medium->ReadFile(); });
        EXPECT_FALSE(medium->IsAccessible()) << cut;
        EXPECT_EQ(BytesAt(fPath), bytes) << cut;
        return code;
    };
    for (const char* password : {kAtRestPassword, "falsch001"})
        for (size_t cut = 0; cut < firstBlockWhole; ++cut)
            EXPECT_EQ(readCut(cut, password), HBCIMediumErr::kFileDamaged) << password << ", cut to " << cut;
    EXPECT_EQ(readCut(firstBlockWhole, kAtRestPassword), HBCIMediumErr::kFileDamaged);
    const int32_t wrong = readCut(firstBlockWhole, "falsch001");
    EXPECT_NE(wrong, HBCIMediumErr::kFileDamaged);
    EXPECT_NE(wrong, 0);
    // Opened for a job, the damage ends the opening at once, without a
    // second password.
    testfiles::WriteFile(fPath, Bytes(good.begin(), good.begin() + 1));
    fHost.passwordPrompts = 0;
    EXPECT_EQ(Open({kAtRestPassword, kAtRestPassword}), HBCIMediumErr::kFileDamaged);
    EXPECT_EQ(fHost.passwordPrompts, 1);
}

// A wrong password stays a wrong password, on an intact file and on one
// that is damaged as well: the file key's first block does not match.
TEST_F(KeyFileAtRest, AWrongPasswordIsToldAsSuchWhetherOrNotTheFileIsDamaged)
{
    MakeSmallKeyFile();
    const Bytes good = BytesAt(fPath);
    const struct {
        const char* name;
        size_t byte; // flipped; past the end: none
    } rows[] = {{"intact", good.size()}, {"record digit", 0},  {"length digit", 10},
                {"first cipher block", 14}, {"middle", good.size() / 2}, {"last cipher block", good.size() - 4}};
    for (const auto& row : rows) {
        Bytes bytes = good;
        if (row.byte < bytes.size())
            bytes[row.byte] = static_cast<unsigned char>(bytes[row.byte] ^ 0x01);
        testfiles::WriteFile(fPath, bytes);
        CRefCountingPtr_AC<CHBCIInternRDHFile> medium(new CHBCIInternRDHFile(280, kAtRestBank, kAtRestUser, 10));
        fHost.passwords = {"falsch001"};
        const int32_t code = ErrorOf([&] { medium->ReadFile(); });
        EXPECT_TRUE(code == HBCIMediumErr::kWrongPassword || (row.byte == 10 && code == HBCIMediumErr::kNotAKeyFile))
            << row.name << ": " << code;
    }
}

} // namespace

}  // namespace KeyFileAtRest_test

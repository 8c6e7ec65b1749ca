/*
 * Exercises the exported crypto entries through their return codes and output buffers, from
 * refusal before the kernel is started to the mapping of library exceptions. The started flag is
 * state shared by the whole process, so the fixture sets it around each test that needs working
 * entries. The settings test also switches the configuration folder, which makes the next access
 * load the installation file afresh. Results are checked by repeating calls, by round trips and,
 * for the password hash, against the openssl tool.
 */
#include "HBCICryptEntries.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include <cryptopp/cryptlib.h>

#include "CryptoTestTools.h"
#include "HBCICryptSettings.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"

namespace HBCICryptEntries_test {

using namespace cryptotest;

namespace {
class InitializedKernel : public ::testing::Test {
protected:
    void SetUp() override { SetKernelStarted(true); }
    void TearDown() override { SetKernelStarted(false); }
};
} // namespace

// Clears the flag itself instead of relying on what an earlier test left. The buffer is filled
// with a marker byte and serves as output, and for the ciphers as key too, so any write by a
// refused entry would show.
TEST(CryptEntries, EveryEntryRefusesBeforeInitialisationAndTouchesNothing)
{
    SetKernelStarted(false);
    unsigned char buffer[32];
    std::memset(buffer, 0x5A, sizeof buffer);
    int32_t length = 32;
    EXPECT_EQ(HBCICryptRandomBytes(buffer, 16), -32516);
    EXPECT_EQ(HBCICryptRandomKey(buffer), -32516);
    EXPECT_EQ(HBCICryptDeriveKey("x", 1, 1, buffer), -32516);
    EXPECT_EQ(HBCICryptHashPassword("x", 1, 1, buffer), -32516);
    EXPECT_EQ(HBCICryptSeededRandom("x", 1, 16, buffer), -32516);
    EXPECT_EQ(HBCICryptEncrypt("x", 1, buffer, &length, buffer), -32516);
    EXPECT_EQ(HBCICryptDecrypt("x", 1, buffer, &length, buffer), -32516);
    EXPECT_EQ(HBCICryptAddEntropy(), -32516);
    EXPECT_EQ(HBCICryptAddTimeEntropy(), -32516);
    EXPECT_EQ(HBCICryptAddEntropyBytes("x", 1), -32516);
    for (unsigned char b : buffer)
        EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(length, 32);
}

// The length goes in as the capacity and comes out as the size needed or written. Padding adds a
// whole 8-byte block to 16 bytes of plain text, so 24 are needed and 23 are refused with the
// output untouched.
TEST_F(InitializedKernel, EncryptReportsTheLengthAndRefusesASmallBuffer)
{
    const Bytes key = FromHex("0123456789abcdeffedcba9876543210");
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    unsigned char cipher[24];
    std::memset(cipher, 0x77, sizeof cipher);
    int32_t length = 23;
    EXPECT_EQ(HBCICryptEncrypt(plain.data(), 16, key.data(), &length, cipher), -32001);
    EXPECT_EQ(length, 24);
    for (unsigned char b : cipher)
        EXPECT_EQ(b, 0x77);
    length = 24;
    ASSERT_EQ(HBCICryptEncrypt(plain.data(), 16, key.data(), &length, cipher), 0);
    EXPECT_EQ(length, 24);
    unsigned char back[24];
    // Set again before each call, because a successful decryption lowers it to 16.
    length = 24;
    ASSERT_EQ(HBCICryptDecrypt(cipher, 24, key.data(), &length, back), 0);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(ToHex(back, 16), ToHex(plain));
    cipher[23] ^= 0xFF; // damages the padding block
    length = 24;
    // The code that the table in GuardMapsEveryLibraryErrorTypeToItsCode gives for
    // INVALID_DATA_FORMAT.
    EXPECT_EQ(HBCICryptDecrypt(cipher, 24, key.data(), &length, back), -32527);
}

TEST_F(InitializedKernel, DeterministicEntriesRepeatAndHashIncludesTheSeed)
{
    unsigned char a[16], b[16];
    ASSERT_EQ(HBCICryptDeriveKey("pw", 2, 42, a), 0);
    ASSERT_EQ(HBCICryptDeriveKey("pw", 2, 42, b), 0);
    EXPECT_EQ(ToHex(a, 16), ToHex(b, 16));
    unsigned char r1[300], r2[300];
    ASSERT_EQ(HBCICryptSeededRandom("seed", 4, 300, r1), 0);
    ASSERT_EQ(HBCICryptSeededRandom("seed", 4, 300, r2), 0);
    EXPECT_EQ(ToHex(r1, 300), ToHex(r2, 300));
    unsigned char digest[20];
    // A null password of length 0 is accepted. Only the seed is then hashed, high byte first:
    // 0x01020304 goes in as 01 02 03 04, the bytes written to the file below.
    ASSERT_EQ(HBCICryptHashPassword(nullptr, 0, 0x01020304, digest), 0);
    // Placed after the repeat checks, so those still run where openssl is absent.
    SKIP_WITHOUT_OPENSSL();
    TempFolder folder;
    WriteFile(folder.File("seed"), FromHex("01020304"));
    // With -r the digest comes first on the line; its 20 bytes are the first 40 hex digits.
    const std::string out = Output("openssl dgst -ripemd160 -r " + folder.File("seed"));
    EXPECT_EQ(ToHex(digest, 20), out.substr(0, 40));
}

// DES keys carry odd parity in each byte: 0x01 with one bit set passes, 0x03 with two does not.
// Equal halves would reduce two-key triple DES to single DES.
TEST_F(InitializedKernel, RandomKeyHasOddParityAndDifferentHalves)
{
    unsigned char key[16];
    ASSERT_EQ(HBCICryptRandomKey(key), 0);
    for (unsigned char b : key)
        EXPECT_EQ(__builtin_popcount(b) % 2, 1);
    EXPECT_NE(ToHex(key, 8), ToHex(key + 8, 8));
    EXPECT_EQ(HBCICryptAddEntropy(), 0);
    EXPECT_EQ(HBCICryptAddTimeEntropy(), 0);
    EXPECT_EQ(HBCICryptAddEntropyBytes("ab", 2), 0);
}

TEST_F(InitializedKernel, InstallationSettingsAreMadeOnceKeptPrivateAndNeverReplaced)
{
    TempFolder folder;
    const std::string configuration = folder.File("config/kernel");
    HBCICryptSetConfigurationFolder(configuration);
    const HBCISecByteBlock material = HBCICryptGetKeyMaterial();
    EXPECT_EQ(material.size(), 172u);
    uint32_t constant = 0;
    ASSERT_EQ(HBCICryptGetApplicationConstant(2, &constant), 0);
    // Valid indexes run from 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(HBCICryptGetApplicationConstant(4, &constant), -32001);
    struct stat info {};
    ASSERT_EQ(::stat((configuration + "/installation-keys").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A fresh load (as by another run) reads the same material back.
    HBCICryptSetConfigurationFolder(configuration);
    // Setting the folder again, even to the same path, discards what was loaded, so this compares
    // against the file and not against memory.
    EXPECT_EQ(ToHex(HBCICryptGetKeyMaterial()), ToHex(material));
    uint32_t again = 0;
    ASSERT_EQ(HBCICryptGetApplicationConstant(2, &again), 0);
    EXPECT_EQ(again, constant);

    // A damaged file is reported and left as it is.
    const std::string path = configuration + "/installation-keys";
    Bytes damaged = ReadFile(path);
    damaged.pop_back();
    WriteFile(path, damaged);
    HBCICryptSetConfigurationFolder(configuration);
    EXPECT_EQ(HBCICryptGetApplicationConstant(0, &again), -32509);
    // The damaged file is one byte short, so a freshly made replacement would show up as a
    // different size.
    EXPECT_EQ(ReadFile(path).size(), damaged.size());
    HBCICryptSetConfigurationFolder("");
}

// The layer's mapping that the kernel's entry guard asks for failures of the
// cryptographic library: each error type its code, other failures none.
TEST(CryptEntries, GuardMapsEveryLibraryErrorTypeToItsCode)
{
    struct Case {
        CryptoPP::Exception::ErrorType type;
        int32_t code;
    };
    const Case cases[] = {
        {CryptoPP::Exception::NOT_IMPLEMENTED, -32523},  {CryptoPP::Exception::INVALID_ARGUMENT, -32524},
        {CryptoPP::Exception::CANNOT_FLUSH, -32525},     {CryptoPP::Exception::DATA_INTEGRITY_CHECK_FAILED, -32526},
        {CryptoPP::Exception::INVALID_DATA_FORMAT, -32527}, {CryptoPP::Exception::IO_ERROR, -32528},
        {CryptoPP::Exception::OTHER_ERROR, -32529},
    };
    for (const Case& c : cases) {
        const CryptoPP::Exception failure(c.type, "library failure");
        EXPECT_EQ(HBCICryptFailureCode(failure), c.code) << c.type;
        // The lambda only throws, so without the stated return type it would be deduced as void.
        EXPECT_EQ(GuardKernelEntry("E", [&]() -> int32_t { throw failure; }, &HBCICryptFailureCode), c.code)
            << c.type;
    }
    EXPECT_EQ(HBCICryptFailureCode(std::runtime_error("not the library's")), 0);
}

}  // namespace HBCICryptEntries_test

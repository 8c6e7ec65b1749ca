/*
 * Checks what the certificate functions read out of DER bytes, using certificates that the openssl
 * command makes afresh for each fixture test. The fixture writes keys and certificates into its
 * own temporary folder, Der() reads one back as bytes, and the tests hand those bytes, whole or
 * damaged, to the security functions. The answers are optional values: no value means the bytes
 * are not exactly one certificate, which differs from a plain false. A last test without the
 * fixture covers the refusal to create a client.
 */
#include "security/TlsClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

using testfiles::TempFolder;

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    // Binary mode keeps the DER bytes as they are. A file that cannot be opened gives an empty
    // vector, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    return {bytes.begin(), bytes.end()};
}

// Certificates made by the openssl command: a SHA-1 self-signed root, a
// certificate it signs with SHA-1 and one it signs with SHA-256.
class CertificateFactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string f = fFolder.Path() + "/";
        const std::string openssl = "/usr/bin/openssl ";
        const std::string quiet = " >/dev/null 2>&1";
        // The steps run in order and && stops at the first failure: both leaves need root.pem,
        // root.key and the one leaf.csr made before them.
        const bool made =
            std::system((openssl + "req -x509 -newkey rsa:2048 -nodes -sha1 -subj /CN=root -days 2 -keyout " + f +
                         "root.key -out " + f + "root.pem" + quiet)
                            .c_str()) == 0 &&
            std::system((openssl + "req -new -newkey rsa:2048 -nodes -subj /CN=leaf -keyout " + f + "leaf.key -out " + f +
                         "leaf.csr" + quiet)
                            .c_str()) == 0 &&
            std::system((openssl + "x509 -req -sha1 -days 2 -in " + f + "leaf.csr -CA " + f + "root.pem -CAkey " + f +
                         "root.key -CAcreateserial -outform DER -out " + f + "sha1leaf.der" + quiet)
                            .c_str()) == 0 &&
            std::system((openssl + "x509 -req -sha256 -days 2 -in " + f + "leaf.csr -CA " + f + "root.pem -CAkey " + f +
                         "root.key -CAcreateserial -outform DER -out " + f + "sha256leaf.der" + quiet)
                            .c_str()) == 0 &&
            std::system((openssl + "x509 -in " + f + "root.pem -outform DER -out " + f + "root.der" + quiet).c_str()) == 0;
        // A fatal failure in SetUp keeps the test body from running on missing files.
        ASSERT_TRUE(made) << "openssl could not make the certificates";
    }
    std::vector<unsigned char> Der(const std::string& name) { return ReadBytes(fFolder.File(name + ".der")); }

    TempFolder fFolder;
};

TEST_F(CertificateFactsTest, WeakSignaturesCountOnlyOnIssuedCertificates)
{
    EXPECT_EQ(security::IsWeakSignedIssuedCertificate(Der("sha1leaf")), std::optional<bool>(true));
    EXPECT_EQ(security::IsWeakSignedIssuedCertificate(Der("sha256leaf")), std::optional<bool>(false));
    // The root is signed with SHA-1 too, but by itself, so the answer is false.
    EXPECT_EQ(security::IsWeakSignedIssuedCertificate(Der("root")), std::optional<bool>(false));
}

TEST_F(CertificateFactsTest, BytesThatAreNotExactlyOneCertificateHaveNoFacts)
{
    std::vector<unsigned char> trailing = Der("root");
    trailing.push_back(0);
    std::vector<unsigned char> truncated = Der("root");
    truncated.resize(truncated.size() / 2);
    const std::vector<std::vector<unsigned char>> cases = {{}, {0x30, 0x00}, {0x30, 0x82, 0xFF, 0xFF}, trailing, truncated};
    for (const auto& bytes : cases) {
        EXPECT_FALSE(security::IdentifyCertificate(bytes).has_value()) << bytes.size();
        EXPECT_FALSE(security::IsWeakSignedIssuedCertificate(bytes).has_value()) << bytes.size();
    }
    // The undamaged root must pass, which ties the refusals above to the damage.
    EXPECT_TRUE(security::IdentifyCertificate(Der("root")).has_value());
}

TEST(TlsClientTest, AnEmptyServerNameIsRefused)
{
    std::string error;
    EXPECT_EQ(security::TlsClient::Create(-1, "", error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace

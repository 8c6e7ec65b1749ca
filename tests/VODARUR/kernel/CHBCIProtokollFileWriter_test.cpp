// The protocol file read back with outside tools: the "ICKE" key record
// with `openssl pkeyutl -decrypt` under the installation's private key, the
// sections with `openssl enc -d -aes-256-cbc -nopad` under that key, and
// what a recorded bank message looks like in them once masked.
#include "CHBCIProtokollFileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CHBCICallback.h"
#include "CHBCIProtokollHandler.h"
#include "HBCICryptSettings.h"
#include "HBCISecByteBlockStream.h"

namespace CHBCIProtokollFileWriter_test {

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Runs a fixed command line; true when it exits with 0.
bool RunCommand(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

void SystemInfoHost(HBCICallbackRecord* record)
{
    if (record->kind == kHBCICallbackGetSystemInfo)
        CStr255_AC::Assign(record->systemInfo.info, CStr255_AC("Testsystem 1.0"));
}

// The bytes of the record "\r<BEGIN name:n>\r" ... "\r<END>\r" that begins
// at or after `from`; empty when there is none.
std::string RecordBody(const std::string& file, const std::string& head, std::size_t from = 0)
{
    const std::string open = "\r<BEGIN " + head + ">\r";
    const std::size_t at = file.find(open, from);
    if (at == std::string::npos)
        return {};
    const std::size_t begin = at + open.size();
    const std::size_t end = file.find("\r<END>\r", begin);
    return end == std::string::npos ? std::string() : file.substr(begin, end - begin);
}

class ProtokollFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zentavo-protokoll-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fRoot = pattern;
        fs::create_directories(fRoot / "config");
        fs::create_directories(fRoot / "protokolle");
        fPreviousConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder((fRoot / "config").string());
        fPreviousHost = CHBCICallback::GetInstance().SetHostProcedure(&SystemInfoHost);
        fWriter.SetProtocolFile((fRoot / "protokolle").string(), CStr255_AC("HBCI-Protokoll"));
        fPreviousWriter = handler.SetWriter(&fWriter);
        handler.SetProtokollEnabled(true);
    }
    void TearDown() override
    {
        handler.SetProtokollEnabled(false);
        handler.SetWriter(fPreviousWriter);
        CHBCICallback::GetInstance().SetHostProcedure(fPreviousHost);
        HBCICryptSetConfigurationFolder(fPreviousConfig);
        if (std::getenv("ZENTAVO_KEEP_PROTOKOLL") == nullptr)
            fs::remove_all(fRoot);
    }

    std::vector<fs::path> ProtocolFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(fRoot / "protokolle"))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // One outgoing message in a section of its own, masked.
    void LogOutgoing(const std::string& message, int32_t number)
    {
        TempHBCISecByteBlockStream stream(message.data(), static_cast<int32_t>(message.size()), 64);
        handler.BeginCryptedSection("OHBC", number);
        handler.WriteCryptedStreamMasked(stream, true);
        handler.EndCryptedSection();
    }

    // The protocol key of a file, through the installation's private key.
    std::string ProtocolKey(const std::string& file)
    {
        const std::string icke = RecordBody(file, "ICKE:1");
        EXPECT_EQ(icke.size(), 256u);
        WriteFile(fRoot / "icke.bin", icke);
        const fs::path privateKey = fRoot / "config" / kProtocolPrivateKeyFileName;
        EXPECT_TRUE(RunCommand("openssl pkeyutl -decrypt -keyform DER -inkey '" + privateKey.string() + "' -in '" +
                        (fRoot / "icke.bin").string() + "' -out '" + (fRoot / "key.bin").string() + "'"));
        return ReadFile(fRoot / "key.bin");
    }

    // A section's plain bytes with the cipher's padding, by `openssl enc`.
    std::string Decrypt(const std::string& cipher, const std::string& key)
    {
        WriteFile(fRoot / "section.bin", cipher);
        EXPECT_TRUE(RunCommand("openssl enc -d -aes-256-cbc -nopad -K " + Hex(key) + " -iv " + std::string(32, '0') +
                        " -in '" + (fRoot / "section.bin").string() + "' -out '" + (fRoot / "plain.bin").string() +
                        "'"));
        return ReadFile(fRoot / "plain.bin");
    }

    static std::string Padded(std::string bytes)
    {
        bytes += '\x80';
        while (bytes.size() % 16 != 0)
            bytes += '\0';
        return bytes;
    }

    CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
    CHBCIProtokollFileWriter fWriter;
    fs::path fRoot;
    std::string fPreviousConfig;
    HBCICallbackProc fPreviousHost = nullptr;
    CHBCIProtokollWriter* fPreviousWriter = nullptr;
};

TEST_F(ProtokollFileTest, ARecordedMessageIsReadBackMaskedWithOutsideTools)
{
    const fs::path recorded = fs::path(zentavo_test_paths::SharedDataDir()) / "fints" / "phpfints-dkb-03-request.txt";
    if (!fs::exists(recorded))
        GTEST_SKIP() << "recorded bank message absent: " << recorded;
    std::string message = ReadFile(recorded);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    ASSERT_NE(message.find("HNSHA:6:2+9999999++12345'"), std::string::npos);
    const std::string sent = message;

    {
        CHBCIProtokollScope scope(handler);
        handler.WriteCString("eine Zeile", 1, false);
        LogOutgoing(message, 1);
    }
    EXPECT_EQ(message, sent); // the bytes sent are never changed

    const std::vector<fs::path> files = ProtocolFiles();
    ASSERT_EQ(files.size(), 1u);
    struct stat info{};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((fRoot / "config" / kProtocolPrivateKeyFileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string file = ReadFile(files[0]);
    EXPECT_EQ(file.rfind("Testsystem 1.0\r", 0), 0u);
    EXPECT_NE(file.find("eine Zeile\r"), std::string::npos);
    EXPECT_EQ(file.find("12345"), std::string::npos);
    const std::string key = ProtocolKey(file);
    ASSERT_EQ(key.size(), 32u);

    std::string masked = sent;
    const std::size_t pin = masked.find("++12345'");
    masked.replace(pin + 2, 5, "xxxxx");
    EXPECT_EQ(Decrypt(RecordBody(file, "OHBC:1"), key), Padded(masked));
}

TEST_F(ProtokollFileTest, PINsAndTANsOfEverySignerAreMaskedWhateverTheyHold)
{
    struct Case {
        const char* name;
        std::string pin; // as it stands on the wire (escaped)
        std::string tan;
    };
    const Case cases[] = {
        {"plain", "12345", "123456"},
        {"separators escaped", "1?+2?:3?'4", "?'?+?:"},
        {"escape character", "a??b", "??"},
        {"at signs", "?@5?@x", "@@"},
        {"binary", std::string("@4@\x01\x00'+", 7), "@3@:+'"},
        {"binary length past the end", "@999@x", "1"},
        {"no TAN", "pin", ""},
    };
    std::vector<std::string> messages;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const std::string pinTan = c.tan.empty() ? c.pin : c.pin + ":" + c.tan;
        const std::string maskedTan = c.tan.empty() ? "xxxxx" : "xxxxx:xxxxxx";
        for (int signers = 1; signers <= 2; ++signers) {
            std::string msg = "HNHBK:1:3+000000000000+300+0+1'HKIDN:2:2+280:10020030+user+0+1'";
            std::string out = msg;
            for (int s = 0; s < signers; ++s) {
                const std::string n = std::to_string(3 + s);
                msg += "HNSHA:" + n + ":2+ref" + n + "++" + pinTan + "'";
                out += "HNSHA:" + n + ":2+ref" + n + "++" + maskedTan + "'";
            }
            msg += "HNHBS:9:1+1'";
            out += "HNHBS:9:1+1'";
            messages.push_back(msg);
            expected.push_back(out);
        }
    }
    {
        CHBCIProtokollScope scope(handler);
        for (std::size_t i = 0; i < messages.size(); ++i)
            LogOutgoing(messages[i], static_cast<int32_t>(i + 1));
    }
    const std::vector<fs::path> files = ProtocolFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = ReadFile(files[0]);
    const std::string key = ProtocolKey(file);
    ASSERT_EQ(key.size(), 32u);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(messages[i]);
        EXPECT_EQ(Decrypt(RecordBody(file, "OHBC:" + std::to_string(i + 1)), key), Padded(expected[i]));
    }
}

TEST_F(ProtokollFileTest, FilesPerOperation)
{
    // Off: no file, every write is nothing.
    handler.SetProtokollEnabled(false);
    {
        CHBCIProtokollScope scope(handler);
        handler.WriteCString("nichts", 1, false);
        LogOutgoing("HNSHA:1:2+r++12345'", 1);
    }
    EXPECT_TRUE(ProtocolFiles().empty());

    // Nested scopes: one file.
    handler.SetProtokollEnabled(true);
    {
        CHBCIProtokollScope outer(handler);
        {
            CHBCIProtokollScope inner(handler);
            handler.WriteCString("innen", 1, false);
        }
        handler.WriteCString("aussen", 1, false);
    }
    ASSERT_EQ(ProtocolFiles().size(), 1u);
    const std::string first = ReadFile(ProtocolFiles()[0]);
    EXPECT_NE(first.find("innen\r"), std::string::npos);
    EXPECT_NE(first.find("aussen\r"), std::string::npos);

    // A second operation the same day: a second file, with a counter.
    {
        CHBCIProtokollScope scope(handler);
        handler.WriteCString("zweite", 1, false);
    }
    const std::vector<fs::path> files = ProtocolFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename().string().rfind("HBCI-Protokoll 20", 0), 0u);
    EXPECT_NE(files[0].filename(), files[1].filename());
    // The key pair is made once per installation: both files share it.
    EXPECT_EQ(ProtocolKey(ReadFile(files[0])).size(), 32u);
    EXPECT_EQ(ProtocolKey(ReadFile(files[1])).size(), 32u);
    EXPECT_NE(ProtocolKey(ReadFile(files[0])), ProtocolKey(ReadFile(files[1])));
}

TEST_F(ProtokollFileTest, SessionKeysAreRecordedOnlyEncrypted)
{
    const unsigned char raw[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    const HBCISecByteBlock sessionKey(raw, sizeof raw);
    {
        CHBCIProtokollScope scope(handler);
        handler.WriteOutgoingSessionKey(7, &sessionKey);
    }
    const std::string file = ReadFile(ProtocolFiles().at(0));
    const std::string oske = RecordBody(file, "OSKE:7");
    ASSERT_EQ(oske.size(), 256u);
    EXPECT_EQ(file.find(std::string(reinterpret_cast<const char*>(raw), sizeof raw)), std::string::npos);
    WriteFile(fRoot / "oske.bin", oske);
    ASSERT_TRUE(RunCommand("openssl pkeyutl -decrypt -keyform DER -inkey '" +
                    (fRoot / "config" / kProtocolPrivateKeyFileName).string() + "' -in '" +
                    (fRoot / "oske.bin").string() + "' -out '" + (fRoot / "oske.key").string() + "'"));
    EXPECT_EQ(ReadFile(fRoot / "oske.key"), std::string(reinterpret_cast<const char*>(raw), sizeof raw));
}

} // namespace

}  // namespace CHBCIProtokollFileWriter_test

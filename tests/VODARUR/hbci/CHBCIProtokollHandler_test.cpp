/*
 * Drives the process-wide protocol handler with a writer that records its calls, and checks what
 * reaches the log: plain lines, framed message sections, masked messages and encrypted session-key
 * records. The fixture installs its writer and switches logging on before a test and undoes both
 * afterwards, because the handler outlives the test. Message bytes get through only between
 * BeginCryptedSection and EndCryptedSection, while key records need an open scope and a usable
 * public key. Masking is checked with tables of input and output, key records by decrypting them
 * with the openssl tool.
 */
#include "CHBCIProtokollHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "CryptoTestTools.h"
#include "HBCICryptSettings.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCIText.h"

namespace CHBCIProtokollHandler_test {

namespace {

// Captures what the protocol file would receive.
class CaptureWriter : public CHBCIProtokollWriter {
public:
    void Open() override { ++opens; }
    void Close() override { ++closes; }
    void WriteLine(std::string_view line, int32_t level, bool systemLog) override
    {
        lines.emplace_back(line);
        levels.push_back(level);
        systemLogFlags.push_back(systemLog);
        // Brackets mark where a line begins and ends, so that one comparison of the record can
        // check both the framing and the order of lines and bytes.
        record += "[";
        record += line;
        record += "]";
    }
    void WriteCryptedBytes(std::span<const unsigned char> bytes) override
    {
        // One entry per call, which lets a test see how a stream was divided.
        chunkSizes.push_back(bytes.size());
        record.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        crypted.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    int opens = 0;
    int closes = 0;
    std::vector<std::string> lines;
    std::vector<int32_t> levels;
    std::vector<bool> systemLogFlags;
    std::vector<std::size_t> chunkSizes;
    std::string record;  // lines in brackets and crypted bytes, in order
    std::string crypted; // only the crypted bytes
};

// Gives each test the shared handler with a writer of its own and logging switched on. The writer
// is a member of the fixture and dies with it, so the handler must let go of it in TearDown.
class CHBCIProtokollHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
        handler.SetWriter(&writer);
        handler.SetProtokollEnabled(true);
    }
    void TearDown() override
    {
        CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
        // Logging goes off before the writer is taken away, so the handler is back in its initial
        // state for a test that expects logging to be off.
        handler.SetProtokollEnabled(false);
        handler.SetWriter(nullptr);
    }

    // Runs the PIN and TAN masking over the bytes of a text and returns the result as text. The
    // length is passed along, so bytes of value zero would not end the input.
    static std::string Mask(const std::string& message)
    {
        const HBCISecByteBlock masked = MaskPINTANInSignatureEnds(
            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(message.data()), message.size()));
        return std::string(masked.begin(), masked.end());
    }

    CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
    CaptureWriter writer;
};

// Needs both conditions for logging, a writer and the switch, and tries each without the other. It
// works without the fixture, since that would switch logging on, and leaves the handler as it
// found it.
TEST(CHBCIProtokollHandlerDefaults, LoggingIsOffUntilSwitchedOnWithAWriter)
{
    CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
    CaptureWriter writer;
    EXPECT_FALSE(handler.IsLoggingOn());
    handler.SetWriter(&writer);
    handler.WriteCString("not yet", 1, false);
    // While logging is off this opens no section, so no EndCryptedSection is needed.
    handler.BeginCryptedSection("OHBC", 1);
    EXPECT_FALSE(handler.IsInCryptedSection());
    {
        CHBCIProtokollScope scope(handler);
        EXPECT_EQ(writer.opens, 0);
    }
    handler.SetWriter(nullptr);
    handler.SetProtokollEnabled(true);
    EXPECT_FALSE(handler.IsLoggingOn()); // switched on, but nowhere to write
    handler.SetProtokollEnabled(false);
    EXPECT_TRUE(writer.lines.empty());
    EXPECT_TRUE(writer.crypted.empty());
}

TEST_F(CHBCIProtokollHandlerTest, LinesCarryLevelAndSystemLogFlag)
{
    handler.WriteCString("The application doesn't contain the segment HKXYZ Version 5.", 1, false);
    handler.WriteCString("to the system log", 2, true);
    // A null text is dropped without a line, which is why two lines are expected after three
    // calls.
    handler.WriteCString(nullptr, 1, false);
    ASSERT_EQ(writer.lines.size(), 2u);
    EXPECT_EQ(writer.lines[0], "The application doesn't contain the segment HKXYZ Version 5.");
    EXPECT_EQ(writer.levels[1], 2);
    EXPECT_TRUE(writer.systemLogFlags[1]);
}

TEST_F(CHBCIProtokollHandlerTest, LogCExceptionWritesTextCodesAndSourcePosition)
{
    // The arguments are the error code and the message number; they come back as "type" and "msg"
    // in the line, after the text belonging to the code.
    handler.LogCException(CException_AC(-32515, 7), "VODARUR/UHBCIRueckMeldungen", 42);
    ASSERT_EQ(writer.lines.size(), 1u);
    const std::string& line = writer.lines[0];
    EXPECT_NE(line.find(std::string(GetHBCIErrorText(-32515).View())), std::string::npos) << line;
    EXPECT_EQ(line, std::string(GetHBCIErrorText(-32515).View()) +
                        " Caught: type: -32515, msg:7 caught at:VODARUR/UHBCIRueckMeldungen, Line:42");
}

// Lines of other threads never come between a section's head and its end:
// the thread that began the section holds the handler until it ends it.
TEST_F(CHBCIProtokollHandlerTest, ASectionIsKeptTogetherAgainstOtherThreads)
{
    // Repeated because the outcome depends on thread timing; a single round could pass by luck.
    for (int round = 0; round < 20; ++round) {
        writer.record.clear();
        std::atomic<bool> begun{false};
        std::thread other([&] {
            // Waits until the section is open, so that the line is offered while the main thread
            // holds the handler.
            while (!begun)
                std::this_thread::yield();
            handler.WriteCString("other", 1, false);
        });
        const std::string message = "HNHBK:1:3+0'";
        TempHBCISecByteBlockStream stream(message.data(), static_cast<int32_t>(message.size()), 16);
        handler.BeginCryptedSection("OHBC", round);
        begun = true;
        // Many writes keep the section open long enough for the other thread to try its line in
        // between.
        for (int i = 0; i < 50; ++i)
            handler.WriteCryptedStream(stream);
        handler.EndCryptedSection();
        // The join must follow EndCryptedSection: the other thread waits for the handler, and
        // joining it inside the section would block both threads.
        other.join();
        const std::size_t head = writer.record.find("[<BEGIN OHBC:");
        const std::size_t end = writer.record.find("[<END>]");
        const std::size_t line = writer.record.find("[other]");
        // Without this check a lost line would go unnoticed, because npos is greater than any end
        // position and would satisfy the comparison below.
        ASSERT_NE(line, std::string::npos);
        EXPECT_TRUE(line < head || line > end) << writer.record.substr(0, 200);
    }
}

TEST_F(CHBCIProtokollHandlerTest, SectionFramesTheWholeStreamAndRestoresItsPosition)
{
    const std::string message = "HNHBK:1:3+000000000042+300+0+1'HNHBS:2:1+1'";
    TempHBCISecByteBlockStream stream(message.data(), static_cast<int32_t>(message.size()), 64);
    // Starts in the middle to show two things: the section still holds the message from its first
    // byte, and the position is 7 again afterwards.
    stream.SetPosition(7);

    handler.WriteCryptedStream(stream); // no section open: nothing
    EXPECT_TRUE(writer.record.empty());

    handler.BeginCryptedSection("OHBC", 3);
    EXPECT_TRUE(handler.IsInCryptedSection());
    handler.WriteCryptedStream(stream);
    handler.EndCryptedSection();
    EXPECT_FALSE(handler.IsInCryptedSection());

    EXPECT_EQ(writer.record, "[<BEGIN OHBC:3>]" + message + "[<END>]");
    EXPECT_EQ(stream.GetPosition(), 7);
}

TEST_F(CHBCIProtokollHandlerTest, LargeStreamsAreCopiedInChunks)
{
    std::string message(25000, 'a');
    // The alphabet repeats every 26 bytes, and 10240 is not a multiple of 26: the second chunk
    // starts with 'w', not 'a'. A repeated or misplaced chunk would therefore change the result.
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>('a' + i % 26);
    TempHBCISecByteBlockStream stream(message.data(), static_cast<int32_t>(message.size()), 1024);
    handler.BeginCryptedSection("IHBC", 1);
    handler.WriteCryptedStream(stream);
    handler.EndCryptedSection();
    EXPECT_EQ(writer.crypted, message);
    // 25000 bytes make two full chunks of 10240 and a rest of 4520.
    EXPECT_EQ(writer.chunkSizes, (std::vector<std::size_t>{10240, 10240, 4520}));
}

TEST_F(CHBCIProtokollHandlerTest, MaskedCopyNeverShowsPINOrTAN)
{
    // The PIN "geheim" has six characters but is written as five x. The PIN mask has a fixed
    // width, so it does not give away the length; the TAN mask is six x wide. The text "PIN:2" in
    // the HNSHK segment is no secret and stays.
    const std::string message = "HNHBK:1:3+000000000080+300+0+1'HNSHK:2:4+PIN:2+942'HKSAL:3:5+1'"
                                "HNSHA:4:2+1234567++geheim:987654'HNHBS:5:1+1'";
    TempHBCISecByteBlockStream stream(message.data(), static_cast<int32_t>(message.size()), 64);
    stream.SetPosition(3);
    handler.BeginCryptedSection("OHBC", 1);
    handler.WriteCryptedStreamMasked(stream, true);
    handler.EndCryptedSection();
    EXPECT_EQ(writer.crypted, "HNHBK:1:3+000000000080+300+0+1'HNSHK:2:4+PIN:2+942'HKSAL:3:5+1'"
                              "HNSHA:4:2+1234567++xxxxx:xxxxxx'HNHBS:5:1+1'");
    EXPECT_EQ(writer.crypted.find("geheim"), std::string::npos);
    EXPECT_EQ(writer.crypted.find("987654"), std::string::npos);
    EXPECT_EQ(stream.GetPosition(), 3);

    // Emptied because the writer appends; otherwise the masked copy would stand before the
    // unmasked one that the flag false asks for.
    writer.crypted.clear();
    handler.BeginCryptedSection("OHBC", 2);
    handler.WriteCryptedStreamMasked(stream, false);
    handler.EndCryptedSection();
    EXPECT_EQ(writer.crypted, message);
}

TEST_F(CHBCIProtokollHandlerTest, MaskingFollowsTheWireSyntax)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // A mask can change the length of a segment, and then an enclosing binary length must follow.
    // In the HNVSD case the PIN 1234 grows from four to five characters, so @30@ becomes @31@.
    // Escaped separators belong to the secret: "1?+2?:3" is one PIN and "4?'5" one TAN. A binary
    // length beyond the end of the data, such as @99@, is treated as plain text, and the PIN
    // behind it is still masked.
    const Case cases[] = {
        {"PIN and TAN", "HNSHA:5:2+1++12345:123456'", "HNSHA:5:2+1++xxxxx:xxxxxx'"},
        {"PIN only", "HNSHA:5:2+1++12345'", "HNSHA:5:2+1++xxxxx'"},
        {"empty PIN stays empty", "HNSHA:5:2+1++:777'", "HNSHA:5:2+1++:xxxxxx'"},
        {"no user-defined signature", "HNSHA:5:2+1'", "HNSHA:5:2+1'"},
        {"escaped separators inside PIN and TAN", "HNSHA:5:2+1++1?+2?:3:4?'5'", "HNSHA:5:2+1++xxxxx:xxxxxx'"},
        {"binary signature value with separators", "HNSHA:5:1+1+@6@ab+:'c+12345'", "HNSHA:5:1+1+@6@ab+:'c+xxxxx'"},
        {"other segments are left alone", "HKUEB:3:5+a+b+c:d'", "HKUEB:3:5+a+b+c:d'"},
        {"an escaped segment end is no segment end", "HNHBK:1:3+x?'HNSHA:1:2+a+b+c:d'",
         "HNHBK:1:3+x?'HNSHA:1:2+a+b+c:d'"},
        {"HNSHA inside other binary data is data", "HNXYZ:999:1+@30@HNSHA:1:2+a++12345:678901'xxxxx'",
         "HNXYZ:999:1+@30@HNSHA:1:2+a++12345:678901'xxxxx'"},
        {"the signed segments inside the encrypted-data segment", "HNVSD:999:1+@30@HNSHA:1:2+a++1234:678901'xxxxx'",
         "HNVSD:999:1+@31@HNSHA:1:2+a++xxxxx:xxxxxx'xxxxx'"},
        {"only the signature ends between others", "HNHBK:1:3+0'HNSHA:4:2+1++9999:888'HNHBN:5:1+1+2+3:4'",
         "HNHBK:1:3+0'HNSHA:4:2+1++xxxxx:xxxxxx'HNHBN:5:1+1+2+3:4'"},
        {"unterminated last segment", "HNSHA:4:2+1++9999:888", "HNSHA:4:2+1++xxxxx:xxxxxx"},
        {"bad binary length is copied as it stands", "HNSHA:4:2+@99@x+1+pin", "HNSHA:4:2+@99@x+1+xxxxx"},
        {"dangling escape", "HNSHA:4:2+1++p?", "HNSHA:4:2+1++xxxxx"},
        {"empty", "", ""},
        {"every signature end of two signers", "HNSHA:6:2+1++11111:222222'HNSHA:7:2+2++33333:444444'",
         "HNSHA:6:2+1++xxxxx:xxxxxx'HNSHA:7:2+2++xxxxx:xxxxxx'"},
        // Signature ends that do not fit their grammar: nothing after the
        // head is trusted, every byte becomes x (same length).
        {"a third group element", "HNSHA:5:2+1++12345:123456:99'", "HNSHA:5:2+" + std::string(18, 'x') + "'"},
        {"a fifth data element", "HNSHA:5:2+1+12345+x+y'HNHBS:6:1+1'", "HNSHA:5:2+" + std::string(11, 'x') + "'HNHBS:6:1+1'"},
        {"a group in the reference", "HNSHA:5:2+1:12345++p'", "HNSHA:5:2+xxxxxxxxxx'"},
        {"unreadable and unterminated", "HNSHA:5:2+a:b+c", "HNSHA:5:2+xxxxx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mask(c.in), c.out) << c.name;
        // Bytes outside signature ends are copied as they are.
        if (c.in.find("HNSHA") == std::string::npos) {
            EXPECT_EQ(Mask(c.in), c.in) << c.name;
        }
    }
}

TEST_F(CHBCIProtokollHandlerTest, TheSecretsOfPINChangeAndGeneratorSynchronisationAreMaskedToo)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // In the PIN change the secret is the first element after the head, in the synchronisation the
    // third, so the card name and counter before it stay readable. The masks have the fixed widths
    // used for signature ends: 654321 becomes five x. In the encrypted case the PIN already has
    // five digits, so the length 16 stays right.
    const Case cases[] = {
        {"the new PIN of a PIN change", "HKPAE:3:1+54321'", "HKPAE:3:1+xxxxx'"},
        {"the older PIN change", "DKPAE:3:1+654321'", "DKPAE:3:1+xxxxx'"},
        {"an escaped separator in the new PIN", "HKPAE:3:1+54?+21'HNHBS:4:1+1'", "HKPAE:3:1+xxxxx'HNHBS:4:1+1'"},
        {"the generator's TAN, not its counter", "HKTSY:3:1+Karte 1+00042+987654'", "HKTSY:3:1+Karte 1+00042+xxxxxx'"},
        {"the older synchronisation", "DKTSY:3:1++7+123456'", "DKTSY:3:1++7+xxxxxx'"},
        {"a synchronisation without TAN", "HKTSY:3:1+Karte+7'", "HKTSY:3:1+Karte+7'"},
        {"inside the encrypted data", "HNVSD:999:1+@16@HKPAE:3:1+54321''", "HNVSD:999:1+@16@HKPAE:3:1+xxxxx''"},
        {"other orders keep their second element", "HKTSP:3:1+L-2'", "HKTSP:3:1+L-2'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mask(c.in), c.out) << c.name;
}

// Unlike PIN and TAN, these values keep their length: "s3cr?t" becomes six x. No length field
// would need adjusting.
TEST_F(CHBCIProtokollHandlerTest, PaymentServiceCredentialsBecomeXOfEqualLength)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // A field name must match as a whole, so XUSER is kept although it ends in USER. In XML only
    // values inside RequesterCredentials are masked; the Username after its closing tag stays.
    // Attributes on the tags must not prevent a match.
    const Case cases[] = {
        {"name-value", "METHOD=GetBalance&USER=alice&PWD=s3cr?t&SIGNATURE=AbC.d&VERSION=51",
         "METHOD=GetBalance&USER=xxxxx&PWD=xxxxxx&SIGNATURE=xxxxx&VERSION=51"},
        {"last field and look-alikes", "XUSER=keep&USER=bob&PWD=pw", "XUSER=keep&USER=xxx&PWD=xx"},
        {"xml", "<s><RequesterCredentials><Credentials><Username>alice</Username><Password>pw!</Password>"
                "<Signature>sig</Signature></Credentials></RequesterCredentials><Username>out</Username></s>",
         "<s><RequesterCredentials><Credentials><Username>xxxxx</Username><Password>xxx</Password>"
         "<Signature>xxx</Signature></Credentials></RequesterCredentials><Username>out</Username></s>"},
        {"xml attributes", "<RequesterCredentials a=\"1\"><Credentials><Password x=\"y\">pw</Password></Credentials>"
                           "</RequesterCredentials>",
         "<RequesterCredentials a=\"1\"><Credentials><Password x=\"y\">xx</Password></Credentials>"
         "</RequesterCredentials>"},
        {"nothing to mask", "METHOD=Ping", "METHOD=Ping"},
    };
    for (const Case& c : cases) {
        const std::string in = c.in;
        const HBCISecByteBlock masked = MaskPayPalCredentials(
            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(in.data()), in.size()));
        EXPECT_EQ(std::string(masked.begin(), masked.end()), c.out) << c.name;
    }
}

// The nesting level counts open scopes. The writer is opened once for both and closed only when
// the outer scope ends, so the inner scope must not close it.
TEST_F(CHBCIProtokollHandlerTest, ScopesOpenTheProtocolOnceAndCloseItAtLevelZero)
{
    {
        CHBCIProtokollScope outer(handler);
        EXPECT_EQ(handler.GetNestingLevel(), 1);
        {
            CHBCIProtokollScope inner(handler);
            EXPECT_EQ(handler.GetNestingLevel(), 2);
        }
        EXPECT_EQ(writer.opens, 1);
        EXPECT_EQ(writer.closes, 0);
    }
    EXPECT_EQ(handler.GetNestingLevel(), 0);
    EXPECT_EQ(writer.opens, 1);
    EXPECT_EQ(writer.closes, 1);
}

// Key pairs made once with openssl: the protocol reader's 2048-bit key, and
// public keys that must not be taken for a protocol key.
struct ProtocolKeys {
    cryptotest::TempFolder folder;
    // True only if all openssl calls succeeded; tests look at it and skip instead of failing.
    bool made = false;

    ProtocolKeys()
    {
        using cryptotest::RunTool;
        // The && chain stops at the first failing call, since later calls read files made by
        // earlier ones. The reader's key is exported twice: pub.der wraps it with its algorithm
        // identifier, pkcs1.der holds the bare RSA structure. The 1024-bit key and the key with
        // exponent 3 use the same wrapping as pub.der, so that only the size or the exponent is
        // unusual.
        made = RunTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + Private()) == 0 &&
               RunTool("openssl pkey -in " + Private() + " -pubout -outform DER -out " + folder.File("pub.der")) ==
                   0 &&
               RunTool("openssl rsa -in " + Private() + " -RSAPublicKey_out -outform DER -out " +
                       folder.File("pkcs1.der")) == 0 &&
               RunTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " +
                       folder.File("short.pem")) == 0 &&
               RunTool("openssl pkey -in " + folder.File("short.pem") + " -pubout -outform DER -out " +
                       folder.File("short.der")) == 0 &&
               RunTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:3 "
                       "-out " + folder.File("e3.pem")) == 0 &&
               RunTool("openssl pkey -in " + folder.File("e3.pem") + " -pubout -outform DER -out " +
                       folder.File("e3.der")) == 0;
    }
    std::string Private() const { return folder.File("reader.pem"); }
    cryptotest::Bytes Public() const { return cryptotest::ReadFile(folder.File("pub.der")); }
    cryptotest::Bytes File(const std::string& name) const { return cryptotest::ReadFile(folder.File(name)); }

    // Built on the first call and then shared by the tests of this process, because generating RSA
    // keys is slow. The local static is initialised only once even if threads call at the same
    // time.
    static const ProtocolKeys& Get()
    {
        static const ProtocolKeys keys;
        return keys;
    }
};

// The handler with a capturing writer, an open scope and a configuration
// folder of its own in which a test may place the protocol public key.
class SessionKeyRecordTest : public CHBCIProtokollHandlerTest {
protected:
    void SetUp() override
    {
        // The tool is asked for first, since ProtocolKeys::Get would otherwise run it. GTEST_SKIP
        // returns from SetUp at once, so nothing below has been set up in that case.
        if (!cryptotest::HaveOpenSSL())
            GTEST_SKIP() << "the openssl tool is not installed; key records cannot be checked";
        if (!ProtocolKeys::Get().made)
            GTEST_SKIP() << "openssl could not make the test key pairs";
        CHBCIProtokollHandlerTest::SetUp();
        // The folder is a setting outside the fixture, so the old one is remembered before it is
        // replaced.
        fPreviousFolder = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.Path());
        // Opened after the base SetUp, because a scope begun while logging is off does not open
        // the writer.
        fScope = std::make_unique<CHBCIProtokollScope>(handler);
    }
    // GoogleTest calls this even when SetUp has skipped, so each step must cope with a fixture
    // that was not set up.
    void TearDown() override
    {
        // The scope goes first: its end closes the protocol through the writer, which the base
        // TearDown takes away.
        fScope.reset();
        // Still empty after a skipped SetUp; the folder was not changed then and is left alone.
        if (!fPreviousFolder.empty())
            HBCICryptSetConfigurationFolder(fPreviousFolder);
        CHBCIProtokollHandlerTest::TearDown();
    }

    // Places the key file in the folder that SetUp has made the configuration folder. The bytes
    // are written as given, so tests can also store unusable content.
    void Configure(const cryptotest::Bytes& der) const
    {
        cryptotest::WriteFile(fConfig.File(kProtocolPublicKeyFileName), der);
    }

    // The plaintext of a 256-byte record body, decrypted by openssl with the
    // reader's private key; empty when openssl refuses it.
    std::string DecryptWithReaderKey(const std::string& cryptogram) const
    {
        cryptotest::TempFolder work;
        cryptotest::WriteFile(work.File("c"), cryptotest::Bytes(cryptogram.begin(), cryptogram.end()));
        // For RSA keys pkeyutl expects PKCS #1 v1.5 padding unless told otherwise, so a successful
        // run also confirms the padding of the record.
        if (cryptotest::RunTool("openssl pkeyutl -decrypt -inkey " + ProtocolKeys::Get().Private() + " -in " +
                                work.File("c") + " -out " + work.File("m")) != 0)
            return {};
        return cryptotest::ToHex(cryptotest::ReadFile(work.File("m")));
    }

    // Searches for the raw key bytes. The length is given explicitly because fKey32 begins with a
    // zero byte, which would end a C string at once.
    static bool Contains(const std::string& haystack, const HBCISecByteBlock& key)
    {
        return haystack.find(std::string(reinterpret_cast<const char*>(key.data()), key.size())) != std::string::npos;
    }

    cryptotest::TempFolder fConfig;
    std::string fPreviousFolder;
    std::unique_ptr<CHBCIProtokollScope> fScope;
    // Two lengths, 32 and 16 bytes, to match the AES-256 and two-key Triple-DES cases of the
    // envelope test.
    const HBCISecByteBlock fKey32 = cryptotest::Block(cryptotest::FromHex(
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    const HBCISecByteBlock fKey16 = cryptotest::Block(cryptotest::FromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f"));
};

TEST_F(SessionKeyRecordTest, RecordsAreFramedAndDecryptWithTheReadersKey)
{
    Configure(ProtocolKeys::Get().Public());
    handler.WriteOutgoingSessionKey(7, &fKey32);
    handler.WriteIncomingSessionKey(8, &fKey16);

    ASSERT_EQ(writer.lines.size(), 6u);
    EXPECT_EQ(writer.lines[0], "<BEGIN OSKE:7>");
    EXPECT_EQ(writer.lines[2], "<END>");
    EXPECT_EQ(writer.lines[3], "<BEGIN ISKE:8>");
    EXPECT_EQ(writer.lines[5], "<END>");
    // RSA output is as long as the modulus: 2048 bits give 256 bytes, whatever the length of the
    // session key.
    ASSERT_EQ(writer.lines[1].size(), 256u);
    ASSERT_EQ(writer.lines[4].size(), 256u);
    EXPECT_EQ(writer.record, "[<BEGIN OSKE:7>][" + writer.lines[1] + "][<END>][<BEGIN ISKE:8>][" + writer.lines[4] +
                                 "][<END>]");
    EXPECT_TRUE(writer.crypted.empty()); // records are not part of a message section

    EXPECT_EQ(DecryptWithReaderKey(writer.lines[1]), cryptotest::ToHex(fKey32));
    EXPECT_EQ(DecryptWithReaderKey(writer.lines[4]), cryptotest::ToHex(fKey16));
    EXPECT_FALSE(Contains(writer.record, fKey32));
    EXPECT_FALSE(Contains(writer.record, fKey16));

    // Padding is random: the same key never gives the same record twice.
    handler.WriteOutgoingSessionKey(7, &fKey32);
    ASSERT_EQ(writer.lines.size(), 9u);
    EXPECT_NE(writer.lines[7], writer.lines[1]);
}

TEST_F(SessionKeyRecordTest, NothingIsWrittenUnlessEveryConditionHolds)
{
    const HBCISecByteBlock empty;
    const ProtocolKeys& keys = ProtocolKeys::Get();
    // A correct key followed by one extra byte: the file must be used up completely by the key,
    // not merely start with one.
    cryptotest::Bytes trailing = keys.Public();
    trailing.push_back(0);
    struct Case {
        const char* name;
        // Breaks one condition; the loop has restored the others before it runs.
        std::function<void()> arrange;
        const HBCISecByteBlock* key;
    };
    const Case cases[] = {
        {"no public key configured", [] {}, &fKey32},
        {"empty key file", [&] { Configure({}); }, &fKey32},
        {"not DER", [&] { Configure(cryptotest::Bytes(300, 'x')); }, &fKey32},
        {"bare PKCS #1 public key", [&] { Configure(keys.File("pkcs1.der")); }, &fKey32},
        {"trailing byte", [&] { Configure(trailing); }, &fKey32},
        {"1024-bit key", [&] { Configure(keys.File("short.der")); }, &fKey32},
        {"exponent 3", [&] { Configure(keys.File("e3.der")); }, &fKey32},
        {"no session key", [&] { Configure(keys.Public()); }, nullptr},
        {"empty session key", [&] { Configure(keys.Public()); }, &empty},
        {"protocolling off",
         [&] {
             Configure(keys.Public());
             handler.SetProtokollEnabled(false);
         },
         &fKey32},
        {"no open scope",
         [&] {
             Configure(keys.Public());
             fScope.reset();
         },
         &fKey32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from the same state: no key file, logging on, a scope open and an
        // empty capture. Without this a key stored by an earlier case would remain for the next
        // one, and the result would depend on the order of the cases.
        std::filesystem::remove(fConfig.File(kProtocolPublicKeyFileName));
        handler.SetProtokollEnabled(true);
        if (!fScope)
            fScope = std::make_unique<CHBCIProtokollScope>(handler);
        writer.lines.clear();
        writer.record.clear();
        c.arrange();
        handler.WriteOutgoingSessionKey(1, c.key);
        handler.WriteIncomingSessionKey(1, c.key);
        EXPECT_TRUE(writer.lines.empty());
        EXPECT_TRUE(writer.record.empty());
    }
    handler.SetProtokollEnabled(true);
}

TEST_F(SessionKeyRecordTest, EnvelopeRecordsTheKeysOfItsBodies)
{
    Configure(ProtocolKeys::Get().Public());
    // Pairs each algorithm with a key of the length it needs: 16 bytes for two-key Triple-DES, 32
    // bytes for AES-256.
    for (const auto& [algorithm, key] : {std::pair{HBCICryptAlgorithm::kTwoKeyTripleDES, &fKey16},
                                         std::pair{HBCICryptAlgorithm::kAES256, &fKey32}}) {
        SCOPED_TRACE(algorithm);
        // Only the lines are cleared, so the indexes below start at 0 for both algorithms. The
        // record keeps growing, and the search for the plain key at the end also covers the
        // earlier round.
        writer.lines.clear();
        CHBCICryptHeader head(3, nullptr);
        head.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(algorithm);
        const std::string body = "HKSAL:3:5+1'";
        TempHBCISecByteBlockStream part(body.data(), int32_t(body.size()), 64);
        CRandomAccessStream_AC* parts[] = {&part};
        TempHBCISecByteBlockStream encrypted(0, 64);
        // Encrypting writes the outgoing record by itself; the test makes no call to the handler.
        EncryptNachrichtBody(head, *key, parts, encrypted);
        ASSERT_EQ(writer.lines.size(), 3u);
        EXPECT_EQ(writer.lines[0], "<BEGIN OSKE:0>"); // a head outside a message has number 0
        EXPECT_EQ(DecryptWithReaderKey(writer.lines[1]), cryptotest::ToHex(*key));

        // The stream stands behind the data just written and must be rewound before it is read.
        encrypted.SetPosition(0);
        TempHBCISecByteBlockStream plain(0, 64);
        DecryptNachrichtBody(head, *key, encrypted, plain);
        ASSERT_EQ(writer.lines.size(), 6u);
        EXPECT_EQ(writer.lines[3], "<BEGIN ISKE:0>");
        EXPECT_EQ(DecryptWithReaderKey(writer.lines[4]), cryptotest::ToHex(*key));

        // An answer that does not decrypt (cut short by a byte) records
        // nothing.
        const int32_t cut = encrypted.GetSize() - 1;
        encrypted.SetPosition(0);
        std::string damaged(static_cast<std::size_t>(cut), '\0');
        encrypted.Read(damaged.data(), cut);
        TempHBCISecByteBlockStream shortAnswer(damaged.data(), cut, 64);
        TempHBCISecByteBlockStream discarded(0, 64);
        EXPECT_THROW(DecryptNachrichtBody(head, *key, shortAnswer, discarded), CException_AC);
        // Still six lines, not even a head without a body: the incoming key is recorded only for
        // an answer that could be decrypted.
        EXPECT_EQ(writer.lines.size(), 6u);
        EXPECT_FALSE(Contains(writer.record, *key));
    }
}

} // namespace

}  // namespace CHBCIProtokollHandler_test

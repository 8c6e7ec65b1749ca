/*
 * Drives the shared protocol handler with a writer that records everything in memory, and compares
 * the record with the expected text. The fixture connects its writer and switches logging on
 * before a test and undoes both afterwards, so the handler is back in the off state that the
 * defaults test starts from. Tests of crypted sections follow the order begin, write a stream,
 * end, and look at the framing lines, the chunk sizes and the stream's position. Masking is
 * checked both through such a section and directly on byte strings.
 */
#include "CHBCIProtokollHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HBCISecByteBlockStream.h"
#include "UHBCIText.h"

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
        record += "[";
        record += line;
        record += "]";
    }
    void WriteCryptedBytes(std::span<const unsigned char> bytes) override
    {
        // One entry per call shows how the handler cuts a long stream, which the joined bytes in
        // crypted cannot tell.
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
        // The handler outlives the fixture while the writer dies with it, so the pointer has to be
        // taken back here; otherwise a later test would write through a dangling pointer.
        CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
        handler.SetProtokollEnabled(false);
        handler.SetWriter(nullptr);
    }

    // Runs the masking function alone, without handler, section or stream; the size is passed
    // along, so an empty message is an empty span.
    static std::string Mask(const std::string& message)
    {
        const std::vector<unsigned char> masked = MaskPINTANInSignatureEnds(
            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(message.data()), message.size()));
        return std::string(masked.begin(), masked.end());
    }

    CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
    CaptureWriter writer;
};

// Stands outside the fixture, whose SetUp would already have switched logging on. The two
// conditions are tried singly: first a writer with logging off, then logging on without a writer.
// Neither is enough, and lines, sections and scopes must then leave the writer untouched.
TEST(CHBCIProtokollHandlerDefaults, LoggingIsOffUntilSwitchedOnWithAWriter)
{
    CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
    CaptureWriter writer;
    EXPECT_FALSE(handler.IsLoggingOn());
    handler.SetWriter(&writer);
    handler.WriteCString("not yet", 1, false);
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
    // A null text adds no line, so three calls leave two.
    handler.WriteCString(nullptr, 1, false);
    ASSERT_EQ(writer.lines.size(), 2u);
    EXPECT_EQ(writer.lines[0], "The application doesn't contain the segment HKXYZ Version 5.");
    EXPECT_EQ(writer.levels[1], 2);
    EXPECT_TRUE(writer.systemLogFlags[1]);
}

TEST_F(CHBCIProtokollHandlerTest, LogCExceptionWritesTextCodesAndSourcePosition)
{
    handler.LogCException(CException_AC(-32515, 7), "VODARUR/UHBCIRueckMeldungen", 42);
    ASSERT_EQ(writer.lines.size(), 1u);
    const std::string& line = writer.lines[0];
    EXPECT_NE(line.find(std::string(GetHBCIErrorText(-32515).View())), std::string::npos) << line;
    EXPECT_NE(line.find("-32515"), std::string::npos) << line;
    EXPECT_NE(line.find("7"), std::string::npos) << line;
    EXPECT_NE(line.find("VODARUR/UHBCIRueckMeldungen:42"), std::string::npos) << line;
}

TEST_F(CHBCIProtokollHandlerTest, SectionFramesTheWholeStreamAndRestoresItsPosition)
{
    const std::string message = "HNHBK:1:3+000000000042+300+0+1'HNHBS:2:1+1'";
    TempHBCISecByteBlockStream stream(message.data(), static_cast<int32_t>(message.size()), 64);
    // Position 7 is neither start nor end. A handler that copied from the current position, or
    // left the stream where reading stopped, would fail the checks below.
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
    // The letters repeat every 26 bytes, and 10240 is no multiple of 26, so the second chunk
    // starts with 'w' and the third with 's'. Swapped or repeated chunks would change the text.
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>('a' + i % 26);
    TempHBCISecByteBlockStream stream(message.data(), static_cast<int32_t>(message.size()), 1024);
    handler.BeginCryptedSection("IHBC", 1);
    handler.WriteCryptedStream(stream);
    handler.EndCryptedSection();
    EXPECT_EQ(writer.crypted, message);
    EXPECT_EQ(writer.chunkSizes, (std::vector<std::size_t>{10240, 10240, 4520}));
}

TEST_F(CHBCIProtokollHandlerTest, MaskedCopyNeverShowsPINOrTAN)
{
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

    // With the flag off the same stream is copied unchanged, PIN and TAN included, so masking is
    // the caller's choice for each call.
    writer.crypted.clear();
    handler.BeginCryptedSection("OHBC", 2);
    handler.WriteCryptedStreamMasked(stream, false);
    handler.EndCryptedSection();
    EXPECT_EQ(writer.crypted, message);
}

// PIN and TAN are the third element after the HNSHA header, split by a colon, and come out as five
// and six x whatever their length: 9999:888 becomes xxxxx:xxxxxx. Escaped separators and counted
// binary data must not be read as syntax: in @6@ab+:'c the six bytes after the second @ hold +, :
// and ' as data.
TEST_F(CHBCIProtokollHandlerTest, MaskingFollowsTheWireSyntax)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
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
        {"HNSHA inside binary data is data", "HNVSD:999:1+@30@HNSHA:1:2+a++12345:678901'xxxxx'",
         "HNVSD:999:1+@30@HNSHA:1:2+a++12345:678901'xxxxx'"},
        {"only the signature ends between others", "HNHBK:1:3+0'HNSHA:4:2+1++9999:888'HNHBN:5:1+1+2+3:4'",
         "HNHBK:1:3+0'HNSHA:4:2+1++xxxxx:xxxxxx'HNHBN:5:1+1+2+3:4'"},
        {"unterminated last segment", "HNSHA:4:2+1++9999:888", "HNSHA:4:2+1++xxxxx:xxxxxx"},
        {"bad binary length is copied as it stands", "HNSHA:4:2+@99@x+1+pin", "HNSHA:4:2+@99@x+1+xxxxx"},
        {"dangling escape", "HNSHA:4:2+1++p?", "HNSHA:4:2+1++xxxxx"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mask(c.in), c.out) << c.name;
}

// Only the step from level 0 to 1 opens the writer and only the step back to 0 closes it; the
// inner scope changes the level alone.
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

} // namespace

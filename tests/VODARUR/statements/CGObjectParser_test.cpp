/*
 * Checks what Parse guarantees around the DoParse of a derived class. After a kernel failure the
 * stream is back where the parse began, the object has been reset and the error code reaches the
 * caller. After a success the stream stays behind what was read, and exceptions of other types
 * pass through without a reset.
 */
#include "CGObjectParser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "HBCISecByteBlockStream.h"

namespace CGObjectParser_test {

namespace {

// Reads `consume` bytes into its state, then fails with `code` (0: succeeds).
class StepParser : public CGObjectParser {
public:
    StepParser(int32_t consume, int32_t code) : fConsume(consume), fCode(code) {}
    void DoParse(CRandomAccessStream_AC& input) override
    {
        // The bytes are read before the failure is thrown, so there is progress for Parse to undo.
        for (int32_t i = 0; i < fConsume; ++i)
            fRead += static_cast<char>(input.ReadChar());
        if (fCode == 1)
            throw std::runtime_error("not a kernel failure");
        if (fCode != 0)
            ThrowACError(fCode);
    }
    void Reset() override
    {
        fRead.clear();
        // Counted because an empty fRead alone would not show how often Reset ran.
        ++fResets;
    }
    std::string fRead;
    int fResets = 0;

private:
    int32_t fConsume;
    int32_t fCode;
};

class ParseFailures : public ::testing::TestWithParam<int32_t> {};

TEST_P(ParseFailures, RewindTheStreamResetTheObjectAndKeepTheCode)
{
    const std::string text = "abcdef";
    HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
    // Starting at 1 tells a return to the starting position from a plain rewind to 0. The parser
    // gets to 4 before it fails.
    input.SetPosition(1);
    StepParser parser(3, GetParam());
    try {
        parser.Parse(input);
        FAIL() << "no failure";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), GetParam());
    }
    EXPECT_EQ(input.GetPosition(), 1);
    EXPECT_EQ(parser.fResets, 1);
    EXPECT_TRUE(parser.fRead.empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, ParseFailures, ::testing::Values(301, -32545, -32546, 100),
                         [](const auto& info) {
                             // A minus sign is not allowed in a test name, so -32545 becomes
                             // "minus32545".
                             return std::string(info.param < 0 ? "minus" : "") + std::to_string(std::abs(info.param));
                         });

TEST(Parse, SuccessLeavesTheStreamBehindWhatWasRead)
{
    const std::string text = "abcdef";
    HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
    StepParser parser(4, 0);
    parser.Parse(input);
    EXPECT_EQ(input.GetPosition(), 4);
    EXPECT_EQ(parser.fRead, "abcd");
    EXPECT_EQ(parser.fResets, 0);
}

TEST(Parse, AnEndOfDataInsideTheStepIsAParseFailureToo)
{
    const std::string text = "ab";
    HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
    // Wants five bytes where there are two, so the failure comes from ReadChar and not from the
    // parser's own code.
    StepParser parser(5, 0);
    try {
        parser.Parse(input);
        FAIL() << "no failure";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), 301);
    }
    EXPECT_EQ(input.GetPosition(), 0);
}

TEST(Parse, OtherFailuresPassUnchanged)
{
    const std::string text = "abcdef";
    HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
    StepParser parser(2, 1);
    EXPECT_THROW(parser.Parse(input), std::runtime_error);
    // Reset is tied to kernel failures, so this exception leaves the object as it was.
    EXPECT_EQ(parser.fResets, 0);
}

} // namespace

}  // namespace CGObjectParser_test

// Charsets by IANA name and their strict conversion to UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "cf/TextCharsets.h"

namespace {

TEST(TextCharsets, NamesAndAliasesIgnoreCase)
{
    EXPECT_EQ(cf::CharsetFromIANAName("utf-8"), cf::kCharsetUTF8);
    EXPECT_EQ(cf::CharsetFromIANAName("UTF-16"), cf::kCharsetUTF16);
    EXPECT_EQ(cf::CharsetFromIANAName("utf-16le"), cf::kCharsetUTF16LE);
    EXPECT_EQ(cf::CharsetFromIANAName("Latin1"), cf::kCharsetISOLatin1);
    EXPECT_EQ(cf::CharsetFromIANAName("ISO_8859-1:1987"), cf::kCharsetISOLatin1);
    EXPECT_EQ(cf::CharsetFromIANAName("ebcdic-cp-us"), cf::kCharsetEBCDIC037);
    EXPECT_EQ(cf::CharsetFromIANAName("iso-10646-utf-1"), cf::kCharsetUTF1);
    EXPECT_EQ(cf::CharsetFromIANAName("scsu"), cf::kCharsetSCSU);
    EXPECT_EQ(cf::CharsetFromIANAName("bocu-1"), cf::kCharsetBOCU1);
    // A known name with one more character is no match: the whole name counts, not a prefix.
    EXPECT_EQ(cf::CharsetFromIANAName("UTF-8x"), cf::kCharsetNone);
    EXPECT_EQ(cf::CharsetFromIANAName(""), cf::kCharsetNone);
    EXPECT_EQ(cf::CharsetIANAName(cf::kCharsetGB18030), "GB18030");
    EXPECT_EQ(cf::CharsetIANAName(-1), "");
    EXPECT_EQ(cf::CharsetIANAName(100000), "");
}

TEST(TextCharsets, ConversionsAreStrict)
{
    using std::string;
    EXPECT_EQ(cf::ConvertCharsetToUTF8(string("\xE4\x20\xFF", 3), cf::kCharsetISOLatin1), "\xC3\xA4 \xC3\xBF");
    // The literal is split because the hex escape would otherwise swallow the A as a digit, and
    // the length 4 keeps the NUL that completes the unit 0041.
    EXPECT_EQ(cf::ConvertCharsetToUTF8(string("\xFF\xFE" "A\0", 4), cf::kCharsetUTF16LE), "\xEF\xBB\xBF" "A")
        << "a mark is converted like any character";
    EXPECT_EQ(cf::ConvertCharsetToUTF8(string("\x00\xD8\x41\x00", 4), cf::kCharsetUTF16LE), std::nullopt)
        << "a lone surrogate";
    EXPECT_EQ(cf::ConvertCharsetToUTF8(string("A\0B", 3), cf::kCharsetUTF16LE), std::nullopt) << "a cut unit";
    EXPECT_EQ(cf::ConvertCharsetToUTF8(string("A\0B", 3), cf::kCharsetUTF16LE, true), "A")
        << "a leading part may end inside a character";
    // The base64 letters AOQ are 0, 14 and 16, whose first sixteen bits spell 00E4.
    EXPECT_EQ(cf::ConvertCharsetToUTF8("+AOQ-", cf::kCharsetUTF7), "\xC3\xA4");
    // 81 30 81 begins a four-byte GB18030 sequence. Strictly read it is an error; with the last
    // argument true the unfinished tail is dropped, which leaves an empty text and not a failure.
    EXPECT_EQ(cf::ConvertCharsetToUTF8(string("\x81\x30\x81", 3), cf::kCharsetGB18030), std::nullopt);
    EXPECT_EQ(cf::ConvertCharsetToUTF8(string("\x81\x30\x81", 3), cf::kCharsetGB18030, true), "");
    // UTF-1 is found by name in the test above and still does not convert, so a known charset is
    // no promise of a result, even for plain ASCII.
    EXPECT_EQ(cf::ConvertCharsetToUTF8("abc", cf::kCharsetUTF1), std::nullopt) << "no converter on this system";
    EXPECT_EQ(cf::ConvertCharsetToUTF8("abc", cf::kCharsetNone), std::nullopt);
    EXPECT_EQ(cf::ConvertCharsetToUTF8("", cf::kCharsetUTF16BE), "");
}

TEST(TextCharsets, SCSUAndBOCU1)
{
    // The signatures of both decode to U+FEFF; SCSU's single-byte mode is ASCII.
    EXPECT_EQ(cf::ConvertCharsetToUTF8("\x0E\xFE\xFF<a>", cf::kCharsetSCSU), "\xEF\xBB\xBF<a>");
    EXPECT_EQ(cf::ConvertCharsetToUTF8("<a>", cf::kCharsetSCSU), "<a>");
    const auto bocu = cf::ConvertCharsetToUTF8("\xFB\xEE\x28", cf::kCharsetBOCU1);
    // The next line dereferences the result, so a missing one has to end the test here.
    ASSERT_TRUE(bocu.has_value());
    EXPECT_EQ(*bocu, "\xEF\xBB\xBF");
    EXPECT_EQ(cf::ConvertCharsetToUTF8("\x0E", cf::kCharsetSCSU), std::nullopt) << "a cut quote";
    EXPECT_EQ(cf::ConvertCharsetToUTF8("\x0E", cf::kCharsetSCSU, true), "");
}

} // namespace

// TAN lists: the reader of the TAN-list files users import, and the stored
// form inside the medium's file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIInternTANFile.h"
#include "CHBCITANListe.h"

using vodarur::DMYLong;

namespace CHBCITANListe_test {

namespace {

// One import file and what the reader must make of it. For a nonzero result the test returns
// before it compares firstIndex, so the 1 in those rows carries no meaning.
struct ImportRow {
    const char* name;
    std::string text;
    int32_t capacity;
    int32_t result;
    int32_t firstIndex;
    std::vector<std::string> tans; // "" marks a gap (empty, used)
};

class TANListImport : public ::testing::TestWithParam<ImportRow> {};

TEST_P(TANListImport, PairsAreReadByIndex)
{
    const ImportRow& row = GetParam();
    int32_t first = -1;
    std::vector<HBCITANListeEintrag> tans;
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.text.data());
    // The text goes in as pointer and size, so the reader gets no promise of a terminating zero
    // and must stop at the given length.
    EXPECT_EQ(ReadTANListFile({bytes, row.text.size()}, row.capacity, first, tans), row.result);
    // A refused file must leave no half-read TANs behind, even when its first pair was good, as in
    // "1 111111 1 222222".
    if (row.result != 0) {
        EXPECT_TRUE(tans.empty());
        return;
    }
    EXPECT_EQ(first, row.firstIndex);
    // ASSERT rather than EXPECT, because the loop indexes both vectors with the same i.
    ASSERT_EQ(tans.size(), row.tans.size());
    for (size_t i = 0; i < tans.size(); ++i) {
        EXPECT_EQ(std::string(tans[i].tan.View()), row.tans[i]) << "entry " << i;
        // An expected "" stands for a gap, and a gap must be marked used so that it is not given
        // out as a TAN.
        EXPECT_EQ(tans[i].used, row.tans[i].empty()) << "entry " << i;
    }
}

std::vector<std::string> Numbered(int count)
{
    std::vector<std::string> tans;
    for (int i = 1; i <= count; ++i)
        tans.push_back("t" + std::to_string(i));
    return tans;
}

// The file text that matches Numbered(count): for 2 it is "1 t1" and "2 t2", one pair per line.
std::string NumberedText(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += std::to_string(i) + " t" + std::to_string(i) + "\n";
    return text;
}

// Broken pairs give -32545; nothing to read, or more entries than fit, gives 602. Capacity is
// measured on the index range, not on the pairs present: "1 a 201 b" has two pairs but spans 201
// entries, one more than 200. In "10 aaa 12 ccc" the range 10 to 12 makes three entries, with 11
// as the gap.
INSTANTIATE_TEST_SUITE_P(
    Files, TANListImport,
    ::testing::Values(
        ImportRow{"LinesInOrder", "001 123456\n002 234567\r\n003 345678\n", 200, 0, 1, {"123456", "234567", "345678"}},
        ImportRow{"UnorderedWithPunctuation", "005;550000\n003;330000\n004: 440000.", 200, 0, 3,
                  {"330000", "440000", "550000"}},
        ImportRow{"AGapBecomesAnEmptyUsedEntry", "10 aaa 12 ccc", 200, 0, 10, {"aaa", "", "ccc"}},
        ImportRow{"OddCount", "1 111111 2", 200, -32545, 1, {}},
        ImportRow{"IndexNotANumber", "a1 111111", 200, -32545, 1, {}},
        ImportRow{"IndexTwice", "1 111111 1 222222", 200, -32545, 1, {}},
        ImportRow{"IndexOfTenDigits", "1234567890 111111", 200, -32545, 1, {}},
        ImportRow{"TANLongerThan99", "1 " + std::string(100, '7'), 200, -32545, 1, {}},
        ImportRow{"TANOf99", "1 " + std::string(99, '7'), 200, 0, 1, {std::string(99, '7')}},
        ImportRow{"Empty", "", 200, 602, 1, {}},
        ImportRow{"OnlySeparators", " \n;:.-\t", 200, 602, 1, {}},
        ImportRow{"RangeBeyondCapacity", "1 a 201 b", 200, 602, 1, {}},
        ImportRow{"FullCapacity", NumberedText(200), 200, 0, 1, Numbered(200)},
        ImportRow{"SmallerCapacity", NumberedText(3), 2, 602, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The list has index 7 used and index 8 still free, and the tests below rely on this.
CHBCITANListe SampleList()
{
    CHBCITANListe list;
    list.activated = true;
    list.date = DMYLong(int16_t(2026), uint8_t(12), uint8_t(14));
    list.number = CStr255_AC("4711-0815");
    list.firstIndex = 7;
    list.tans = {{CSecureStr255_AC("123456"), true}, {CSecureStr255_AC("654321"), false}};
    return list;
}

TEST(TANListStorage, AListReadsBackAsWritten)
{
    HBCISecByteBlock bytes;
    SampleList().Append(bytes);
    size_t position = 0;
    const CHBCITANListe back = CHBCITANListe::Read(bytes, position);
    // Read moves position past what it consumed; ending exactly at the size shows that no written
    // byte was left over.
    EXPECT_EQ(position, bytes.size());
    EXPECT_TRUE(back.activated);
    EXPECT_EQ(back.date.year, 2026);
    EXPECT_EQ(back.date.month, 12);
    EXPECT_EQ(back.date.day, 14);
    EXPECT_EQ(back.number.View(), "4711-0815");
    EXPECT_EQ(back.firstIndex, 7);
    ASSERT_EQ(back.tans.size(), 2u);
    EXPECT_EQ(back.tans[0].tan.View(), "123456");
    EXPECT_TRUE(back.tans[0].used);
    EXPECT_FALSE(back.tans[1].used);
}

TEST(TANListStorage, EveryCutOfTheStoredContentsIsRefusedAsNoTANFile)
{
    HBCITANFileContents contents;
    contents.countryCode = 280;
    contents.bankCode = CStr255_AC("10020030");
    contents.userID = CStr255_AC("kunde1");
    contents.listen[0] = SampleList();
    HBCISecByteBlock bytes;
    AppendTANFileContents(contents, bytes);
    // The uncut contents must read back first, otherwise a reader that refused everything would
    // pass the loop.
    EXPECT_EQ(ReadTANFileContents(bytes).listen[0].tans.size(), 2u);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        HBCISecByteBlock shorter(bytes.data(), static_cast<uint32_t>(cut));
        // Reset for each cut, so a read that throws nothing leaves 0 and fails the comparison with
        // -32508.
        int32_t code = 0;
        try {
            (void)ReadTANFileContents(shorter);
        } catch (const CException_AC& failure) {
            code = failure.GetError();
        }
        EXPECT_EQ(code, -32508) << "cut at " << cut;
    }
}

TEST(TANListStorage, AFlagOtherThanZeroOrOneIsNoTANList)
{
    HBCISecByteBlock bytes;
    SampleList().Append(bytes);
    for (size_t at : {size_t(0), bytes.size() - 1}) { // activated, the last TAN's used flag
        // A fresh copy each time, so that just one flag is damaged when Read sees the list.
        HBCISecByteBlock damaged(bytes);
        damaged[at] = 2;
        size_t position = 0;
        int32_t code = 0;
        try {
            (void)CHBCITANListe::Read(damaged, position);
        } catch (const CException_AC& failure) {
            code = failure.GetError();
        }
        EXPECT_EQ(code, -32508) << "flag at " << at;
    }
}

TEST(TANListStorage, TakingSkipsUsedAndEmptyEntriesAndAnIndexIsTakenOnce)
{
    CHBCITANListe list = SampleList();
    // The inserted gap shifts the free TAN by one: 7 is used, 8 is the gap, 9 is "654321". An
    // index is firstIndex plus the position in the vector, here 7 + 2.
    list.tans.insert(list.tans.begin() + 1, HBCITANListeEintrag{CSecureStr255_AC(), true});
    int32_t index = 0;
    CSecureStr255_AC tan;
    ASSERT_TRUE(list.TakeNextTAN(index, tan));
    EXPECT_EQ(index, 9);
    EXPECT_EQ(tan.View(), "654321");
    // The first call marked entry 9 as used, so the search finds nothing more, and asking for 9
    // directly fails too. Index 6 lies before firstIndex and 100 behind the last entry; both must
    // answer false instead of reading outside the vector.
    EXPECT_FALSE(list.TakeNextTAN(index, tan));
    EXPECT_FALSE(list.TakeTANAt(9, tan));
    EXPECT_FALSE(list.TakeTANAt(6, tan));
    EXPECT_FALSE(list.TakeTANAt(100, tan));
}

} // namespace

}  // namespace CHBCITANListe_test

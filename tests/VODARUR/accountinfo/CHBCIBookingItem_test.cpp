/*
 * Checks booking items, balances and lists against the fixed-layout records they are read from and
 * written to. ImportRecord splits a text buffer at a separator into lines of limited length;
 * ExportRecord joins the lines again within the caller's capacity and reports the length written.
 * Further tests cover the cheque number carried in the end-to-end reference, the grouping of lists
 * into accounts, the index readers that count from 1, and the change between cents and units. The
 * record layouts are pinned byte by byte, and a round trip joins both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BookingTestSupport.h"
#include "CException_AC.h"
#include "CHBCIBookingItem.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace CHBCIBookingItem_test {

namespace {

using namespace booking_test;

// ---- importing the texts of a record

struct SplitCase {
    const char* name;
    std::string text;
    char separator;
    std::vector<std::string> purposeLines;
};

class ImportSplitsText : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ImportSplitsText, IntoPurposeLines)
{
    const SplitCase& c = GetParam();
    // A copy is needed because the case is const while the record holds a writable char pointer.
    // The copy has to outlive the ImportRecord call.
    std::string text = c.text;
    // The braces set the record to zero, so the fields not filled below read as empty strings and
    // zero amounts.
    HBCIBookingItemRecord record{};
    record.purposeText = text.data();
    record.purposeLength = static_cast<int32_t>(text.size());
    CHBCIBookingItemGeneric item;
    item.ImportRecord(c.separator, record);
    EXPECT_EQ(Plain(item.fPurposeLines), c.purposeLines);
}

// A separator ends a line rather than starting one, so "A,,B," gives three lines and the final
// comma adds no empty fourth. Longer pieces are cut at 140 characters: 300 become 140 + 140 + 20.
// A piece of exactly 140 followed by its separator leaves no empty remainder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportSplitsText,
    ::testing::Values(
        SplitCase{"two_separators_and_a_final_one", "A,,B,", ',', {"A", "", "B"}},
        SplitCase{"three_hundred_characters", std::string(300, 'x'), ',',
                  {std::string(140, 'x'), std::string(140, 'x'), std::string(20, 'x')}},
        SplitCase{"long_piece_between_separators", std::string(150, 'y') + "|z", '|',
                  {std::string(140, 'y'), std::string(10, 'y'), "z"}},
        SplitCase{"exactly_one_piece_long", std::string(140, 'w') + ";", ';', {std::string(140, 'w')}},
        SplitCase{"leading_separator", ",A", ',', {"", "A"}},
        SplitCase{"separator_only", ",", ',', {""}},
        SplitCase{"no_separator", "Miete Maerz", ',', {"Miete Maerz"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(ImportRecord, InformationTextIsCutIntoPiecesOf255)
{
    // Information lines may be longer than purpose lines: 300 characters become 255 + 45. With the
    // line feed as separator the comma in "1,0832" is ordinary text.
    std::string text = std::string(300, 'i') + "\nkurs 1,0832";
    HBCIBookingItemRecord record{};
    record.infoText = text.data();
    record.infoLength = static_cast<int32_t>(text.size());
    CHBCIBookingItemGeneric item;
    item.ImportRecord('\n', record);
    EXPECT_EQ(Plain(item.fInformationLines),
              (std::vector<std::string>{std::string(255, 'i'), std::string(45, 'i'), "kurs 1,0832"}));
}

// ---- exporting the texts

struct ExportCase {
    const char* name;
    std::vector<std::string> purpose;
    std::vector<std::string> structured;
    std::string separator;
    // May be zero or negative; either way nothing is written and the reported length is 0.
    int32_t capacity;
    std::string text;
};

class ExportWritesText : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportWritesText, IntoTheCallersBuffer)
{
    const ExportCase& c = GetParam();
    CHBCIBookingItemGeneric item;
    item.fPurposeLines = Lines(c.purpose);
    item.fStructuredPurposeLines = Lines(c.structured);
    RecordWithTexts texts(std::max(c.capacity, 0));
    // The buffer is made with at least size 0, but the record gets the raw capacity, so that
    // ExportRecord really meets the negative value.
    texts.record.purposeLength = c.capacity;
    const CStr255_AC separator = S(c.separator);
    item.ExportRecord(separator, texts.record);
    EXPECT_EQ(texts.record.purposeWritten, static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(texts.Purpose(), c.text);
    // Nothing beyond the capacity is touched.
    for (std::size_t i = static_cast<std::size_t>(std::max(c.capacity, 0)); i < texts.purpose.size(); ++i)
        EXPECT_EQ(texts.purpose[i], '#') << i;
}

// With capacity 10, "12345678" and "|" use nine characters and leave room for one letter of the
// next line. "<br>" would need 8 + 4 = 12, so no part of it may stay behind the first line. Empty
// lines add no separator of their own, and structured lines come after the purpose lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportWritesText,
    ::testing::Values(
        ExportCase{"empty_line_skipped_trailing_separator_taken_back", {"A", "", "B"}, {}, " ", 100, "A B"},
        ExportCase{"ten_character_buffer", {"12345678", "abcdefgh"}, {}, "|", 10, "12345678|a"},
        ExportCase{"separator_cut_by_the_capacity", {"12345678"}, {}, "<br>", 10, "12345678"},
        ExportCase{"structured_lines_follow", {"P1"}, {"R1", "R2"}, "/", 100, "P1/R1/R2"},
        ExportCase{"longer_separator", {"A", "B"}, {}, "<br>", 100, "A<br>B"},
        ExportCase{"no_capacity", {"A"}, {}, " ", 0, ""},
        ExportCase{"negative_capacity", {"A"}, {}, " ", -5, ""}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

TEST(ExportRecord, NullSeparatorAndNullBufferWriteNothingExtra)
{
    CHBCIBookingItemGeneric item;
    item.fPurposeLines = Lines({"A", "B"});
    item.fInformationLines = Lines({"I"});
    RecordWithTexts texts;
    item.ExportRecord(nullptr, texts.record);
    EXPECT_EQ(texts.Purpose(), "AB");
    EXPECT_EQ(texts.Info(), "I");
    // A capacity without a buffer must not lead to a write; the reported length stays 0 although
    // the item still has two lines.
    HBCIBookingItemRecord bare{};
    bare.purposeLength = 100; // no buffer
    item.ExportRecord(nullptr, bare);
    EXPECT_EQ(bare.purposeWritten, 0);
}

// ---- the cheque number behind the reference prefix

TEST(ChequeNumber, PrefixTextIsUpperCase)
{
    // The cases below rely on it.
    const CStr255_AC prefix = GetHBCIText(9003, 71);
    // An empty prefix would equal its own upper-case form, and the comparison below would pass
    // without having shown anything.
    ASSERT_FALSE(prefix.IsEmpty());
    CStr255_AC upper = prefix;
    CPascalStr_AC::UpperCase(upper);
    EXPECT_EQ(upper, prefix);
}

struct ChequeCase {
    const char* name;
    std::string endToEnd;
    std::string chequeNumber;
    std::string exported;
};

class ChequeNumberExport : public ::testing::TestWithParam<ChequeCase> {};

TEST_P(ChequeNumberExport, FromTheEndToEndReference)
{
    const ChequeCase& c = GetParam();
    CHBCIBookingItemGeneric item;
    // Inside the item the cheque number is reference 7, while the record keeps it in a field of
    // its own behind references 0 to 6.
    item.fReferences[1] = S(c.endToEnd);
    item.fReferences[7] = S(c.chequeNumber);
    HBCIBookingItemRecord record{};
    item.ExportRecord(nullptr, record);
    EXPECT_EQ(Field(record.chequeNumber), c.exported);
    EXPECT_EQ(Field(record.references[1]), c.endToEnd);
}

// Has 11 characters including the closing blank, which leaves 24 of the 35 characters of a
// reference for the number.
const std::string kPrefix = "SCHECK-NR. ";

// The prefix is matched without regard to case, but only at the very start of the reference. A
// cheque number held by the item itself goes before the one found in the reference: "99" is
// exported, not "4711".
INSTANTIATE_TEST_SUITE_P(
    Cases, ChequeNumberExport,
    ::testing::Values(ChequeCase{"prefix_in_lower_case", "scheck-nr. 4711", "", "4711"},
                      ChequeCase{"prefix_as_stored", kPrefix + "0815", "", "0815"},
                      ChequeCase{"prefix_not_at_the_start", "E2E " + kPrefix + "1", "", ""},
                      ChequeCase{"no_prefix", "E2E-REF-4711", "", ""},
                      ChequeCase{"own_cheque_number_wins", kPrefix + "4711", "99", "99"}),
    [](const ::testing::TestParamInfo<ChequeCase>& info) { return std::string(info.param.name); });

TEST(ChequeNumber, ImportGivesTheEndToEndReferenceThePrefix)
{
    struct Case {
        std::string endToEnd, chequeNumber, expected;
    };
    // The prefix is put in only if the end-to-end reference is empty and there is a cheque number.
    // Thirty nines do not fit behind it: 11 + 24 = 35, so six are dropped there, while reference 7
    // keeps the full thirty.
    const std::vector<Case> cases = {
        {"", "4711", kPrefix + "4711"},
        {"", "", ""},
        {"E2E", "4711", "E2E"},
        {"", std::string(30, '9'), kPrefix + std::string(35 - kPrefix.size(), '9')},
    };
    for (const Case& c : cases) {
        HBCIBookingItemRecord record{};
        // 35 is the number of characters; the field has 36 bytes because the first one holds the
        // length.
        CPascalStr_AC::CopyToMax(S(c.endToEnd), record.references[1], 35);
        CPascalStr_AC::CopyToMax(S(c.chequeNumber), record.chequeNumber, 35);
        CHBCIBookingItemGeneric item;
        item.ImportRecord(',', record);
        EXPECT_EQ(std::string(item.fReferences[1].View()), c.expected) << c.chequeNumber;
        EXPECT_EQ(std::string(item.fReferences[7].View()), c.chequeNumber);
    }
}

// ---- lists

TEST(BookingItemList, CommonDateAndDateRange)
{
    CHBCIBookingItemList list(S("DE02120300000000202051"), S("BYLADEM1001"), S("EUR"));
    list.AddItem(NewItem(Day(3), 100));
    EXPECT_EQ(list.fDate, Day(3));
    list.AddItem(NewItem(Day(3), 200));
    EXPECT_EQ(list.fDate, Day(3));
    // One item with another date empties the common date. The item is also made with false as its
    // last argument, which matters for the sums below.
    list.AddItem(NewItem(Day(4), -50, false));
    EXPECT_EQ(list.fDate, DMYLong());
    list.AddItem(NewItem(Day(3), 1)); // stays 0 for good
    EXPECT_EQ(list.fDate, DMYLong());
    DMYLong from;
    DMYLong to;
    list.GetDateRange(from, to);
    EXPECT_EQ(from, Day(3));
    EXPECT_EQ(to, Day(4));
    // 100 + 200 - 50 + 1 = 251. With true the item made with false is left out, which gives 301.
    EXPECT_EQ(list.SumAmounts(false), 251);
    EXPECT_EQ(list.SumAmounts(true), 301);
}

TEST(BookingItemList, DateRangeIgnoresEmptyDatesAndSetsTheCommonDate)
{
    CHBCIBookingItemList list(S("A"), S("B"), S("EUR"));
    // Adding to fItems directly goes round AddItem, so the common date has to come from
    // GetDateRange below.
    list.fItems.Add(NewItem(DMYLong(), 1));
    list.fItems.Add(NewItem(Day(9), 1));
    list.fItems.Add(NewItem(Day(9), 1));
    DMYLong from;
    DMYLong to;
    list.GetDateRange(from, to);
    EXPECT_EQ(from, Day(9));
    EXPECT_EQ(to, Day(9));
    // The item without a date does not count as a different day; the two dated ones agree, and
    // their day becomes the common date.
    EXPECT_EQ(list.fDate, Day(9));
}

TEST(BookingItemsList, ListsAreGroupedByTheirKey)
{
    CHBCIBookingItemsList all;
    all.AddItemList(NewList("EUR"));
    all.AddItemList(NewList("USD"));
    all.AddItemList(NewList("EUR"));
    // A null list is ignored, so the counts below come from the three real lists.
    all.AddItemList(nullptr);
    ASSERT_EQ(all.GetAccountCount(), 2);
    // Accounts are numbered from 1 in the order in which their keys first arrive. The second EUR
    // list joins account 1 instead of opening a third account.
    EXPECT_EQ(all.fAccounts.At(1)->fLists.GetCount(), 2);
    EXPECT_EQ(all.fAccounts.At(2)->fLists.GetCount(), 1);
    EXPECT_EQ(all.FindAccount(S("DE02120300000000202051"), S("BYLADEM1001"), S("USD")), all.fAccounts.At(2));
    // The currency is compared with its case, and a key that is not found gives a null pointer.
    EXPECT_EQ(all.FindAccount(S("DE02120300000000202051"), S("BYLADEM1001"), S("eur")), nullptr);
}

// ---- index readers

class IndexReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Builds one account with two lists: the first has two items and an opening balance but no
        // closing balance, the second is empty. The ranges tested below follow from this.
        CHBCIBookingItemList* list = NewList();
        list->AddItem(NewItem(Day(3), 100));
        list->AddItem(NewItem(Day(3), 200));
        list->fOpening.reset(NewBalance(Day(2), 1000, CHBCIBookingBalance::kOpening));
        all.AddItemList(list);
        all.AddItemList(NewList());
    }
    CHBCIBookingItemsList all;
};

TEST_F(IndexReaders, OutOfRangeAnswersNoSuchItem)
{
    struct Case {
        int32_t account, list, item;
    };
    // The numbers are account, list and item. They try 0, a negative value and one past the end,
    // and {1, 2, 1} asks for the first item of the empty list.
    const std::vector<Case> cases = {{0, 1, 1}, {2, 1, 1}, {-1, 1, 1}, {1, 0, 1}, {1, 3, 1}, {1, 1, 0}, {1, 1, 3},
                                     {1, 2, 1}};
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.account) + "/" + std::to_string(c.list) + "/" +
                                  std::to_string(c.item);
        HBCIBookingItemRecord record{};
        EXPECT_EQ(all.GetItemRecord(c.account, c.list, c.item, nullptr, record), HBCIBookingErr::kNoSuchItem)
            << where;
        // GetListInfo takes no item number, so {1, 1, 0}, {1, 1, 3} and {1, 2, 1} name a list that
        // exists and are left out here.
        if (c.account != 1 || c.list < 1 || c.list > 2) {
            int32_t items = 7;
            HBCIBookingBalanceRecord opening;
            // Filled with other bytes first, so that the zero date below proves that the reader
            // clears its outputs on failure too.
            std::memset(&opening, 0x5A, sizeof opening);
            EXPECT_EQ(all.GetListInfo(c.account, c.list, &items, &opening, nullptr), HBCIBookingErr::kNoSuchItem)
                << where;
            EXPECT_EQ(items, 0);
            EXPECT_EQ(opening.date, 0);
        }
    }
    for (int32_t account : {0, 2, 3}) {
        int32_t lists = 9;
        // A Pascal string of length 3. After the failed call the length byte must be 0, so a
        // caller never sees an old key. The two null pointers show that single outputs may be left
        // out.
        unsigned char key[36] = {3, 'x', 'y', 'z'};
        EXPECT_EQ(all.GetAccount(account, &lists, key, nullptr, nullptr), HBCIBookingErr::kNoSuchItem);
        EXPECT_EQ(lists, 0);
        EXPECT_EQ(key[0], 0);
    }
}

TEST_F(IndexReaders, ReadAccountDayAndItem)
{
    int32_t lists = 0;
    // The sizes are 35, 11 and 3 characters, each with one byte more for the length.
    unsigned char account[36];
    unsigned char bank[12];
    unsigned char currency[4];
    ASSERT_EQ(all.GetAccount(1, &lists, account, bank, currency), 0);
    EXPECT_EQ(lists, 2);
    EXPECT_EQ(Field(account), "DE02120300000000202051");
    EXPECT_EQ(Field(bank), "BYLADEM1001");
    EXPECT_EQ(Field(currency), "EUR");

    int32_t items = 0;
    HBCIBookingBalanceRecord opening;
    HBCIBookingBalanceRecord closing;
    // Old bytes are put in so that the comparison with zero further down can only succeed if
    // GetListInfo writes the missing balance.
    std::memset(&closing, 0x5A, sizeof closing);
    ASSERT_EQ(all.GetListInfo(1, 1, &items, &opening, &closing), 0);
    EXPECT_EQ(items, 2);
    EXPECT_EQ(Units(opening.amount), 10.0);
    EXPECT_EQ(opening.date, Day(2).GetLong());
    // No closing balance: 20 zero bytes.
    const HBCIBookingBalanceRecord zero{};
    EXPECT_EQ(std::memcmp(&closing, &zero, sizeof zero), 0);

    HBCIBookingItemRecord record{};
    ASSERT_EQ(all.GetItemRecord(1, 1, 2, nullptr, record), 0);
    EXPECT_EQ(Units(record.amounts[0].amount), 2.0);
}

// ---- the records byte for byte

template <class T>
T At(const void* record, std::size_t offset)
{
    // Copies the bytes instead of casting the pointer, because the doubles at offsets 1140 and
    // 1164 are not aligned to eight bytes.
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

// Pins the layout: moving a field, or changing its size or packing, makes this test fail. Pointers
// take eight bytes here (1432 to 1440 and 1808 to 1816), so the offsets hold for 64-bit builds.
TEST(Records, ItemFieldsSitAtTheirOffsets)
{
    CHBCIBookingItemGeneric item;
    item.fOwnAccount = S("DE02120300000000202051");
    item.fCounterAccount = S("DE89370400440532013000");
    item.fCounterBank = S("COBADEFFXXX");
    item.fBookingDate = Day(5);
    item.fValueDate = Day(6);
    item.fAmounts[0] = {S("EUR"), -12345};
    item.fAmounts[2] = {S("USD"), 7};
    item.fAdditionalEntryInfo = S("Gutschrift");
    item.fPurposeLines = Lines({"Miete"});
    item.fReferences[0] = S("ENTRY");
    item.fReferences[6] = S("DE98ZZZ09999999999");
    item.fReferences[7] = S("4711");
    item.fCodes[0] = S("PMNT");
    item.fCodes[5] = S("123456");
    item.fInformationLines = Lines({"Kurs"});
    item.SetBooked(true);
    item.SetGenerated(true);
    // One sub-item, which has to show up both in the return value of ExportRecord and in the last
    // number of the record.
    item.fSubItems.Add(NewItem(Day(5), 1));
    RecordWithTexts texts(64);
    EXPECT_EQ(item.ExportRecord(nullptr, texts.record), 1);
    const void* r = &texts.record;
    const unsigned char* bytes = static_cast<const unsigned char*>(r);

    EXPECT_EQ(bytes[0], 22);
    EXPECT_EQ(bytes[560], 22);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 597), 11), "COBADEFFXXX");
    EXPECT_EQ(At<int32_t>(r, 1120), Day(5).GetLong());
    EXPECT_EQ(At<int32_t>(r, 1128), Day(6).GetLong());
    // The length is passed to std::string so that four bytes are compared, the length byte and
    // three letters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1136), 4), std::string("\3EUR", 4));
    EXPECT_EQ(At<double>(r, 1140), -123.45);
    // An amount takes 12 bytes, 4 for the currency and 8 for the double, so the third one starts
    // at 1136 + 2 * 12 = 1160.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1160), 4), std::string("\3USD", 4));
    EXPECT_EQ(At<double>(r, 1164), 0.07);
    EXPECT_EQ(bytes[1172], 10);
    EXPECT_EQ(At<int32_t>(r, 1428), 64);
    EXPECT_EQ(At<char*>(r, 1432), texts.purpose.data());
    EXPECT_EQ(At<int32_t>(r, 1440), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1444), 6), std::string("\5ENTRY", 6));
    EXPECT_EQ(bytes[1444 + 6 * 36], 18);
    // The literal is split because an octal escape takes up to three digits; written together, the
    // digits of the number would become part of the length byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1696), 5), std::string("\4" "4711", 5));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1732), 5), std::string("\4PMNT", 5));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1732 + 5 * 12), 7), std::string("\6" "123456", 7));
    EXPECT_EQ(At<int32_t>(r, 1804), 64);
    EXPECT_EQ(At<char*>(r, 1808), texts.info.data());
    EXPECT_EQ(At<int32_t>(r, 1816), 4);
    // Four one-byte flags; only the two set above are 1.
    EXPECT_EQ(bytes[1820], 0);
    EXPECT_EQ(bytes[1821], 1);
    EXPECT_EQ(bytes[1822], 0);
    EXPECT_EQ(bytes[1823], 1);
    EXPECT_EQ(At<int32_t>(r, 1824), 1);
}

TEST(Records, BalanceRecordByteForByte)
{
    CHBCIBookingBalance balance;
    balance.fCurrency = S("EUR");
    balance.fAmount = 123456;
    balance.fDate = Day(7);
    balance.fTime = TimeLong(13, 5, 9);
    HBCIBookingBalanceRecord record;
    // Old bytes in the record make a field that ExportRecord leaves out show up in the comparison.
    std::memset(&record, 0xEE, sizeof record);
    balance.ExportRecord(record);

    unsigned char expected[20] = {3, 'E', 'U', 'R'};
    const double amount = 1234.56;
    std::memcpy(expected + 4, &amount, 8);
    // Dates are packed as year, month and day, here 7 March 2024 as 132645639. The time below is
    // packed in the same way from hour, minute and second, so 13:05:09 becomes 853257.
    const int32_t date = (2024 << 16) | (3 << 8) | 7;
    std::memcpy(expected + 12, &date, 4);
    const int32_t time = (13 << 16) | (5 << 8) | 9;
    std::memcpy(expected + 16, &time, 4);
    EXPECT_EQ(std::memcmp(&record, expected, sizeof expected), 0);
}

// ---- round trips and hostile records

TEST(RoundTrip, TextsComeBackInPiecesAndSplitAtSeparatorsInside)
{
    CHBCIBookingItemGeneric original;
    original.fOwnAccount = S("DE02120300000000202051");
    original.fOwnBank = S("BYLADEM1001");
    original.fOwnName = S("Erika Mustermann");
    original.fCounterAccount = S("DE89370400440532013000");
    original.fCounterBank = S("COBADEFFXXX");
    original.fCounterName = S("Hausverwaltung");
    original.fBookingDate = Day(5);
    original.fValueDate = Day(6);
    original.fAmounts[0] = {S("EUR"), -98765};
    // The second line is longer than an imported line may be, and the third contains the
    // separator, so neither can come back in one piece.
    original.fPurposeLines = Lines({"Miete Maerz", std::string(200, 'x'), "a;b"});
    original.fStructuredPurposeLines = Lines({"RF18539007547034"});
    original.fInformationLines = Lines({std::string(255, 'k')});
    original.fReferences[1] = S("E2E-1");
    original.fReferences[7] = S("4711");
    original.fCodes[1] = S("166");
    original.fFlags[0] = true;
    original.SetBooked(true);

    const CStr255_AC separator = S(";");
    RecordWithTexts first;
    original.ExportRecord(separator, first.record);
    const std::string purpose = first.Purpose();
    EXPECT_EQ(purpose, "Miete Maerz;" + std::string(200, 'x') + ";a;b;RF18539007547034");

    // On import these lengths say how much text to read, on export how much fits, so they are cut
    // down to what was written.
    first.record.purposeLength = first.record.purposeWritten;
    first.record.infoLength = first.record.infoWritten;
    CHBCIBookingItemGeneric copy;
    copy.ImportRecord(';', first.record);
    // 200 characters come back as 140 + 60, "a;b" as two lines. The record has a single purpose
    // text, so the structured line returns as an ordinary purpose line at the end.
    EXPECT_EQ(Plain(copy.fPurposeLines), (std::vector<std::string>{"Miete Maerz", std::string(140, 'x'),
                                                                   std::string(60, 'x'), "a", "b",
                                                                   "RF18539007547034"}));
    EXPECT_EQ(Plain(copy.fInformationLines), (std::vector<std::string>{std::string(255, 'k')}));
    EXPECT_EQ(copy.fCounterName, original.fCounterName);
    EXPECT_EQ(copy.GetAmount(), -98765);
    EXPECT_EQ(copy.fFlags[0], true);
    EXPECT_TRUE(copy.IsBooked());
    EXPECT_FALSE(copy.IsGenerated());

    // Written again, the long line has become two and every field is the same.
    RecordWithTexts second;
    copy.ExportRecord(separator, second.record);
    EXPECT_EQ(second.Purpose(), "Miete Maerz;" + std::string(140, 'x') + ";" + std::string(60, 'x') +
                                    ";a;b;RF18539007547034");
    EXPECT_EQ(second.Info(), first.Info());
    // These fields differ for good reasons and are made equal before the comparison: the buffers
    // are others, and the second purpose text has 234 characters instead of 233 because of one
    // more separator.
    second.record.purposeWritten = first.record.purposeWritten;
    second.record.purposeText = first.record.purposeText;
    second.record.infoText = first.record.infoText;
    second.record.purposeLength = first.record.purposeLength;
    second.record.infoLength = first.record.infoLength;
    EXPECT_EQ(std::memcmp(&first.record, &second.record, sizeof first.record), 0);
}

TEST(ImportRecord, CounterPartyAccountEqualToTheOwnIsNotWritten)
{
    CHBCIBookingItemGeneric item;
    item.fOwnAccount = S("DE02120300000000202051");
    item.fOwnBank = S("BYLADEM1001");
    item.fCounterAccount = item.fOwnAccount;
    item.fCounterBank = item.fOwnBank;
    item.fCounterName = S("Umbuchung");
    HBCIBookingItemRecord record{};
    // The values put in beforehand show that the two fields are left untouched rather than
    // cleared. The counter name is written all the same.
    CPascalStr_AC::CopyToMax(S("caller's"), record.counterAccount, 35);
    CPascalStr_AC::CopyToMax(S("bank"), record.counterBank, 11);
    item.ExportRecord(nullptr, record);
    EXPECT_EQ(Field(record.counterAccount), "caller's");
    EXPECT_EQ(Field(record.counterBank), "bank");
    EXPECT_EQ(Field(record.counterName), "Umbuchung");
    // Either one differing writes both.
    item.fCounterBank = S("COBADEFFXXX");
    item.ExportRecord(nullptr, record);
    EXPECT_EQ(Field(record.counterAccount), "DE02120300000000202051");
    EXPECT_EQ(Field(record.counterBank), "COBADEFFXXX");
}

TEST(ImportRecord, LengthBytesAreReadOnlyWithinTheirFields)
{
    HBCIBookingItemRecord record;
    // Fills the length bytes with values above what the fields can hold; some are raised to 255
    // below. An import that trusted them would read into the neighbouring fields.
    std::memset(&record, 'Z', sizeof record);
    for (unsigned char* field : {record.ownAccount, record.ownBank, record.counterBank, record.amounts[0].currency,
                                 record.references[6], record.chequeNumber, record.codes[5]})
        field[0] = 255;
    // Needed because eight bytes of 'Z' read as a double give a number around 1e127, and
    // ImportRecord would refuse the record for its amounts.
    for (auto& amount : record.amounts)
        amount.amount = 1.0;
    // Replaces the filler in the lengths and pointers, which would otherwise describe memory that
    // does not exist. A negative length must give no lines.
    record.purposeLength = -3;
    record.purposeText = nullptr;
    record.infoLength = 0;
    record.infoText = nullptr;
    CHBCIBookingItemGeneric item;
    item.ImportRecord(',', record);
    // Each string is cut to the size of its field: 35 for accounts and references, 11 for banks
    // and codes, 3 for a currency.
    EXPECT_EQ(item.fOwnAccount.Length(), 35);
    EXPECT_EQ(item.fOwnBank.Length(), 11);
    EXPECT_EQ(item.fCounterBank.Length(), 11);
    EXPECT_EQ(item.GetCurrency().Length(), 3);
    EXPECT_EQ(item.fReferences[6].Length(), 35);
    EXPECT_EQ(item.fCodes[5].Length(), 11);
    EXPECT_TRUE(item.fPurposeLines.empty());
    EXPECT_EQ(item.GetAmount(), 100);
}

TEST(ImportRecord, AmountsBecomeCentsHalvesAwayFromZero)
{
    struct Case {
        double units;
        int64_t cents;
    };
    // 0.005 units are half a cent and become 1, 12.345 gives 1234.5 and becomes 1235, and negative
    // halves move away from zero in the same way. 1e15 units are 1e17 cents, which int64_t still
    // holds.
    for (const Case& c : {Case{0.005, 1}, Case{-0.005, -1}, Case{12.345, 1235}, Case{-98.765, -9877},
                          Case{1e15, 100000000000000000}}) {
        HBCIBookingItemRecord record{};
        record.amounts[1].amount = c.units;
        CHBCIBookingItemGeneric item;
        item.ImportRecord(',', record);
        EXPECT_EQ(item.fAmounts[1].cents, c.cents) << c.units;
    }
}

TEST(ImportRecord, AnAmountThatIsNoNumberOfCentsFailsAndChangesNothing)
{
    // 1e17 units would be 1e19 cents, above the int64_t limit of about 9.2e18. Not-a-number and
    // infinity have no value in cents at all.
    for (double units : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e17,
                         -1e300}) {
        HBCIBookingItemRecord record{};
        CPascalStr_AC::CopyToMax(S("NEW"), record.ownAccount, 35);
        // The bad value sits in the last of the three amounts while the new account stands at the
        // front of the record, so an import that stored fields before checking the amounts would
        // be caught below.
        record.amounts[2].amount = units;
        CHBCIBookingItemGeneric item;
        item.fOwnAccount = S("OLD");
        item.fAmounts[0].cents = 5;
        try {
            item.ImportRecord(',', record);
            // Reached only if no exception came; without it a silent import of a bad amount could
            // go unnoticed.
            ADD_FAILURE() << units;
        } catch (const CException_AC& failure) {
            EXPECT_EQ(failure.GetError(), ACErr::kInvalidArgument);
        }
        EXPECT_EQ(item.fOwnAccount, S("OLD"));
        EXPECT_EQ(item.GetAmount(), 5);
    }
}

} // namespace

}  // namespace CHBCIBookingItem_test

// Command APDUs against the ISO/IEC 7816-4 cases, the status-word map, the
// PIN formats as byte tables, the ATR parser and the card type.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CardTestSupport.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardPIN.h"

namespace {

// Data whose neighbouring bytes differ, so a shifted or shortened copy shows. The values start
// again after 255: byte 256 of Counting(300) is 0.
std::vector<uint8_t> Counting(size_t n)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>(i);
    return data;
}

struct APDUCase {
    const char* name;
    uint32_t lc;
    bool forceExtended;
    bool forceLc;
    // 0 passes an empty block, which asks for as much as the card has; above 0 it is the size of
    // the block and so the number of bytes wanted.
    int64_t le; // -1: no response block
    std::string expected; // header 00 B0 01 02 left out; "<data>" stands for the Lc data bytes
};

class BuildAPDUCases : public testing::TestWithParam<APDUCase> {};

TEST_P(BuildAPDUCases, GivesTheISOCase)
{
    const APDUCase& c = GetParam();
    const std::vector<uint8_t> data = Counting(c.lc);
    // The block exists for -1 as well but is not passed then. An empty block and a null pointer
    // are different requests: the first adds an Le field, the second adds none.
    HBCISecByteBlock response(c.le > 0 ? static_cast<uint32_t>(c.le) : 0);
    std::unique_ptr<HBCISecByteBlock> apdu = BuildAPDU(0x00, 0xB0, 0x01, 0x02, data.data(), c.lc,
                                                       {.forceExtended = c.forceExtended, .forceLc = c.forceLc},
                                                       c.le >= 0 ? &response : nullptr);
    std::string expected = "00B00102" + c.expected;
    // Swaps the six characters of the mark for the hex of the data, so long rows such as the one
    // with 300 bytes stay readable. Rows without data have no mark and are left as they are.
    const size_t at = expected.find("<data>");
    if (at != std::string::npos)
        expected.replace(at, 6, ToHex(data.data(), data.size()));
    EXPECT_EQ(ToHex(*apdu), expected);
}

// One long length makes both lengths extended. With Lc 300 the field is 00 012C, and the Le of 10
// becomes the two bytes 000A because the leading zero has already been written. Without data the
// Le carries that zero itself: 257 gives 000101. The largest values are written as zeros, 256 as
// 00 and 65536 as 0000, so they look the same as a request for everything.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildAPDUCases,
    testing::Values(APDUCase{"Case1Short", 0, false, false, -1, ""},
                    APDUCase{"Case1Extended", 0, true, false, -1, "00"},
                    APDUCase{"ForcedZeroLcShort", 0, false, true, -1, "00"},
                    APDUCase{"ForcedZeroLcExtended", 0, true, true, -1, "000000"},
                    APDUCase{"Case2ShortLe1", 0, false, false, 1, "01"},
                    APDUCase{"Case2ShortLe256", 0, false, false, 256, "00"},
                    APDUCase{"Case2ShortLeAll", 0, false, false, 0, "00"},
                    APDUCase{"Case2ExtendedLe257", 0, false, false, 257, "000101"},
                    APDUCase{"Case2ExtendedLe65536", 0, false, false, 65536, "000000"},
                    APDUCase{"Case2ExtendedLeAll", 0, true, false, 0, "000000"},
                    APDUCase{"Case3Short", 2, false, false, -1, "02<data>"},
                    APDUCase{"Case3ShortLc255", 255, false, false, -1, "FF<data>"},
                    APDUCase{"Case3ExtendedLc256", 256, false, false, -1, "000100<data>"},
                    APDUCase{"Case4Short", 2, false, false, 0, "02<data>00"},
                    APDUCase{"Case4ShortLe256", 3, false, false, 256, "03<data>00"},
                    APDUCase{"Case4ExtendedByLe", 2, false, false, 257, "000002<data>0101"},
                    APDUCase{"Case4ExtendedByLc", 300, false, false, 10, "00012C<data>000A"},
                    APDUCase{"Case4ExtendedForced", 1, true, false, 65536, "000001<data>0000"}),
    [](const testing::TestParamInfo<APDUCase>& info) { return info.param.name; });

TEST(BuildAPDU, LengthsBeyondTheExtendedFormAreRefused)
{
    // One byte more than the 16 bits of an extended Lc can hold. Nothing may be cut off silently:
    // 65536 would otherwise be written as 0000.
    const std::vector<uint8_t> data = Counting(65536);
    EXPECT_EQ(CodeOf([&] { BuildAPDU(0, 0xD6, 0, 0, data.data(), 65536, kAPDUAsNeeded, nullptr); }), -32001);
    // Le reaches one further than Lc, since 65536 can be written as 0000, so the first refused
    // size is 65537.
    HBCISecByteBlock response(65537);
    EXPECT_EQ(CodeOf([&] { BuildAPDU(0, 0xB0, 0, 0, nullptr, 0, kAPDUAsNeeded, &response); }), -32001);
    // The largest command that is accepted: four header bytes, three for the extended Lc and the
    // data, with no Le as there is no response block.
    EXPECT_EQ(BuildAPDU(0, 0xD6, 0, 0, data.data(), 65535, kAPDUAsNeeded, nullptr)->size(), 4u + 3u + 65535u);
}

// The code of a status word depends on whether the PIN was entered on a PIN pad. In the table
// below the two columns differ for 6400 to 6403 alone.
struct StatusCase {
    uint16_t sw;
    int32_t withoutPinPad;
    int32_t withPinPad;
};

class StatusWords : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusWords, MapToTheirCodes)
{
    const StatusCase& c = GetParam();
    EXPECT_EQ(MapCardStatusWord(c.sw, false), c.withoutPinPad);
    EXPECT_EQ(MapCardStatusWord(c.sw, true), c.withPinPad);
    // The check throws the same code that the map returns, so callers may use either one.
    EXPECT_EQ(CodeOf([&] { CheckCardStatusWord(false, c.sw, true, "VODARUR/UHBCISmartCardApp", 1); }),
              c.withPinPad);
    // The first argument decides: with true nothing is thrown, even for an error word. A caller
    // has to pass the result it got from the command and not rely on the status word alone.
    EXPECT_EQ(CodeOf([&] { CheckCardStatusWord(true, c.sw, false, "VODARUR/UHBCISmartCardApp", 1); }), 0);
}

// The tries left are folded together: 63C1 and 63CF both give -32551, while 63C0, with no try
// left, gives -32558 just as the blocked 6983 does. On a PIN pad 6401 becomes 400, the code that a
// cancelled prompt gives when the PIN must be entered.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusWords,
    testing::Values(StatusCase{0x63C0, -32558, -32558}, StatusCase{0x63C1, -32551, -32551},
                    StatusCase{0x63CF, -32551, -32551}, StatusCase{0x6400, -32555, -32592},
                    StatusCase{0x6401, -32554, 400}, StatusCase{0x6402, -32554, -32594},
                    StatusCase{0x6403, -32554, -32549}, StatusCase{0x64A1, -32564, -32564},
                    StatusCase{0x64A2, -32544, -32544}, StatusCase{0x64A3, -32564, -32564},
                    StatusCase{0x64A8, -32553, -32553}, StatusCase{0x6581, -32556, -32556},
                    StatusCase{0x6601, -32557, -32557}, StatusCase{0x6605, -32557, -32557},
                    StatusCase{0x6606, -32554, -32554}, StatusCase{0x6611, -32562, -32562},
                    StatusCase{0x6612, -32557, -32557}, StatusCase{0x6614, -32558, -32558},
                    StatusCase{0x6615, -32557, -32557}, StatusCase{0x6622, -32557, -32557},
                    StatusCase{0x6681, -32557, -32557}, StatusCase{0x6682, -32557, -32557},
                    StatusCase{0x6700, -32548, -32548}, StatusCase{0x6781, -32559, -32559},
                    StatusCase{0x6981, -32559, -32559}, StatusCase{0x6982, -32557, -32557},
                    StatusCase{0x6983, -32558, -32558}, StatusCase{0x6985, -32559, -32559},
                    StatusCase{0x6986, -32559, -32559}, StatusCase{0x6987, -32557, -32557},
                    StatusCase{0x6988, -32557, -32557}, StatusCase{0x6A80, -32559, -32559},
                    StatusCase{0x6A81, -32559, -32559}, StatusCase{0x6A82, -32560, -32560},
                    StatusCase{0x6A83, -32561, -32561}, StatusCase{0x6A84, -32556, -32556},
                    StatusCase{0x6A86, -32559, -32559}, StatusCase{0x6A88, -32562, -32562},
                    StatusCase{0x6B00, -32559, -32559}, StatusCase{0x6B80, -32559, -32559},
                    StatusCase{0x6D00, -32559, -32559}, StatusCase{0x6E00, -32559, -32559},
                    StatusCase{0x6F00, -32543, -32543}, StatusCase{0x6F01, -32559, -32559},
                    StatusCase{0x6F08, -32557, -32557}, StatusCase{0x6F0A, -32559, -32559},
                    StatusCase{0xFFFF, -32552, -32552}, StatusCase{0x6C10, -32554, -32554}),
    [](const testing::TestParamInfo<StatusCase>& info) { return "SW" + ToHex(std::vector<uint8_t>{uint8_t(info.param.sw >> 8), uint8_t(info.param.sw)}.data(), 2); });

TEST(StatusWords, SuccessIs9000And9100And61To63)
{
    // 63C2 passes here although it reports a wrong PIN. The PIN commands therefore have to look at
    // the status word themselves, as the test of the wrong PIN further down shows.
    for (uint16_t sw : {0x9000, 0x9100, 0x6100, 0x61FF, 0x6282, 0x63C2, 0x6300})
        EXPECT_TRUE(IsStatusOK(sw)) << std::hex << sw;
    // The neighbours of the accepted values: 9001 shows that 90 needs the exact second byte, and
    // 6000 and 6400 lie just outside 61 to 63.
    for (uint16_t sw : {0x9001, 0x9200, 0x6400, 0x6A82, 0x6000, 0x0000})
        EXPECT_FALSE(IsStatusOK(sw)) << std::hex << sw;
}

TEST(StatusWords, AnExecutionErrorIsThrownWithItsCode)
{
    // Zero means that the command was carried out and passes without an exception; any status word
    // is judged separately.
    EXPECT_EQ(CodeOf([] { CheckCardExecutionError(0, "VODARUR/UHBCISmartCardApp", 1); }), 0);
    EXPECT_EQ(CodeOf([] { CheckCardExecutionError(-32550, "VODARUR/UHBCISmartCardApp", 1); }), -32550);
}

// ISO 9564-1 format 2: control 2, length, BCD digits, F fill.
struct PINBlockCase {
    const char* name;
    const char* pin;
    const char* expected; // empty: -32001
};

class Format2PINBlocks : public testing::TestWithParam<PINBlockCase> {};

TEST_P(Format2PINBlocks, FollowISO9564)
{
    const PINBlockCase& c = GetParam();
    const CSecureStr255_AC pin(c.pin);
    // The refusal rows stop here, as there is no block to compare.
    if (*c.expected == 0) {
        EXPECT_EQ(CodeOf([&] { BuildFormat2PINBlock(pin); }), -32001);
        return;
    }
    EXPECT_EQ(ToHex(BuildFormat2PINBlock(pin)), c.expected);
}

// "12345" gives 25 for control 2 and length 5, then 12 34 5F: the odd last digit shares its byte
// with the first fill. Twelve digits have the length C and still leave one byte FF in the eight.
// An empty PIN is built as well, so a caller that needs a minimum length has to check it before.
INSTANTIATE_TEST_SUITE_P(Table, Format2PINBlocks,
                         testing::Values(PINBlockCase{"FourDigits", "1234", "241234FFFFFFFFFF"},
                                         PINBlockCase{"FiveDigits", "12345", "2512345FFFFFFFFF"},
                                         PINBlockCase{"TwelveDigits", "123456789012", "2C123456789012FF"},
                                         PINBlockCase{"Empty", "", "20FFFFFFFFFFFFFF"},
                                         PINBlockCase{"ThirteenDigits", "1234567890123", ""},
                                         PINBlockCase{"NotADigit", "12a45", ""}),
                         [](const testing::TestParamInfo<PINBlockCase>& info) { return info.param.name; });

struct VerifyCase {
    const char* name;
    uint8_t format;
    const char* pin;
    const char* expected; // empty: -32001
};

class VerifyFormats : public testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyFormats, SendTheirPINData)
{
    const VerifyCase& c = GetParam();
    // No answers are scripted, and the reader then reports success, which the accepted rows rely
    // on.
    ScriptedReader reader;
    CHBCISmartCard card;
    card.AttachReader(&reader);
    uint16_t sw = 0;
    bool ok = false;
    // When Verify throws, the inner comparison is not reached and CodeOf hands out the code
    // instead. So the accepted rows check the return value and the refused ones the exception.
    const int32_t code = CodeOf([&] { EXPECT_EQ(card.Verify(0x81, c.format, CSecureStr255_AC(c.pin), sw, ok), 0); });
    if (*c.expected == 0) {
        EXPECT_EQ(code, -32001);
        // A PIN that does not fit its format has to be refused before anything is sent, so no try
        // on the card is lost.
        EXPECT_TRUE(reader.commands.empty());
    } else {
        // Stops the test on a wrong count, as the next line reads the first command.
        ASSERT_EQ(reader.commands.size(), 1u);
        EXPECT_EQ(reader.commands[0], c.expected);
        EXPECT_TRUE(ok);
    }
    // The card holds a plain pointer to the local reader, so it is taken off before both go out of
    // scope.
    card.DetachReader();
}

// The formats differ in what follows 00 20 00 81. 1 and 5 send the BCD block of eight bytes, 2 and
// 3 the characters filled up with 20 or 00, and 4 the bare characters with their own length. 6
// sends the header alone and 7 an Lc of 00, so their PIN does not leave the program. The limits
// are 12 digits for the block and 8 characters for the padded formats; format 8 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, VerifyFormats,
    testing::Values(VerifyCase{"Format1", 1, "12345", "002000810825" "12345FFFFFFFFF"},
                    VerifyCase{"Format2", 2, "12345", "00200081083132333435202020"},
                    VerifyCase{"Format3", 3, "12345", "00200081083132333435000000"},
                    VerifyCase{"Format4", 4, "12345", "00200081053132333435"},
                    VerifyCase{"Format4Empty", 4, "", "00200081"},
                    VerifyCase{"Format5", 5, "12345", "002000810825" "12345FFFFFFFFF"},
                    VerifyCase{"Format6", 6, "12345", "00200081"},
                    VerifyCase{"Format7", 7, "12345", "0020008100"},
                    VerifyCase{"Format2TooLong", 2, "123456789", ""},
                    VerifyCase{"Format1TooLong", 1, "1234567890123", ""},
                    VerifyCase{"Format8", 8, "12345", ""}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

TEST(Verify, AWrongPINIsAFailureExceptForTheCounterQuery)
{
    ScriptedReader reader;
    CHBCISmartCard card;
    card.AttachReader(&reader);
    uint16_t sw = 0;
    bool ok = true;
    // The same answer for all three commands, so the difference in the results comes from the
    // command and its format.
    reader.answers = {"63C2", "63C2", "63C2"};
    // 63C2 means a wrong PIN with two tries left. The status word is kept for the caller while ok
    // turns false, although IsStatusOK accepts the word.
    card.Verify(0x81, 1, CSecureStr255_AC("12345"), sw, ok);
    EXPECT_EQ(sw, 0x63C2);
    EXPECT_FALSE(ok);
    card.Verify(0x81, 6, CSecureStr255_AC(""), sw, ok);
    EXPECT_TRUE(ok) << "format 6 reads the tries left";
    // Format 4 puts the two PINs next to each other without a separator: five and six characters
    // give the length 0B. A status word of 63C2 is a failure here too. The flag was true from the
    // query before, so the call must have cleared it.
    card.ChangeReferenceData(0x03, 4, CSecureStr255_AC("12345"), CSecureStr255_AC("654321"), sw, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reader.commands.back(), "002400030B3132333435363534333231");
    card.DetachReader();
}

TEST(Verify, ChangeFormat5SendsTheOldPINPlainAndTheNewAsBlock)
{
    ScriptedReader reader;
    CHBCISmartCard card;
    card.AttachReader(&reader);
    uint16_t sw = 0;
    bool ok = false;
    // The length 0D is 13: five plain characters of the old PIN and the eight bytes of the new
    // block, 25 67 89 0F and the fill. This differs from Verify, where format 5 sends its PIN as a
    // block.
    card.ChangeReferenceData(0x81, 5, CSecureStr255_AC("12345"), CSecureStr255_AC("67890"), sw, ok);
    EXPECT_EQ(reader.commands.back(), "002400810D" "3132333435" "2567890FFFFFFFFF");
    // The counter query has no meaning for a change, so format 6, which Verify accepts, is refused
    // here.
    EXPECT_EQ(CodeOf([&] { card.ChangeReferenceData(0x81, 6, CSecureStr255_AC("1"), CSecureStr255_AC("2"), sw, ok); }),
              -32001);
    card.DetachReader();
}

TEST(PINBlocks, FormatsTwoAndThreePadToEightBytes)
{
    // Three characters get five blanks. Eight characters fill the block and get no padding, and a
    // ninth is refused rather than cut off.
    EXPECT_EQ(ToHex(MakePINBlockBlankPadded(CSecureStr255_AC("abc"))), "6162632020202020");
    EXPECT_EQ(ToHex(MakePINBlockZeroPadded(CSecureStr255_AC("12345678"))), "3132333435363738");
    EXPECT_EQ(CodeOf([] { MakePINBlockZeroPadded(CSecureStr255_AC("123456789")); }), -32001);
}

// ---------------------------------------------------------------------------
// ATR

struct ATRCase {
    const char* name;
    const char* hex;
    // 0 is accepted. In these rows 301 means that the bytes end before all that was announced has
    // come, and -32550 that they are there but break a rule.
    int32_t code;
};

class ATRParsing : public testing::TestWithParam<ATRCase> {};

TEST_P(ATRParsing, AcceptsOrRefuses)
{
    const std::vector<uint8_t> bytes = FromHex(GetParam().hex);
    EXPECT_EQ(CodeOf([&] { CATR atr(bytes); }), GetParam().code);
}

// The check byte is the XOR of all bytes after the first: 65 00 00 41 42 43 44 45 gives 24. With
// T=0 alone it may be missing, but one that is there has to match; another protocol makes it a
// must. The second byte announces what follows, so 3B05 with a single history byte ends too early.
// A group follows each TD byte that has its top bit set, and eight groups are the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ATRParsing,
    testing::Values(
        // T=0 only: ISO/IEC 7816-3 has no TCK then.
        ATRCase{"T0WithoutTCK", "3B650000 4142434445", 0},
        ATRCase{"NoInterfaceBytesNoHistory", "3B00", 0},
        ATRCase{"T0WithMatchingCheckByte", "3B650000 4142434445 24", 0},
        ATRCase{"T0WithOtherTrailingByte", "3B650000 4142434445 21", -32550},
        ATRCase{"T1WithTCK", "3B888001 5A454E5441564F31 65", 0},
        ATRCase{"T1WithoutTCK", "3B888001 5A454E5441564F31", 301},
        ATRCase{"T1WrongTCK", "3B888001 5A454E5441564F31 66", -32550},
        ATRCase{"BytesAfterTCK", "3B888001 5A454E5441564F31 65 00", -32550},
        ATRCase{"EndsInInterfaceBytes", "3BF0", 301},
        ATRCase{"EndsInHistory", "3B0541", 301},
        ATRCase{"OneByte", "3B", 301},
        ATRCase{"ThirtyFourBytes", "3B0F 000102030405060708090A0B0C0D0E 000102030405060708090A0B0C0D0E00", -32550},
        ATRCase{"EightGroups", "3B80 80808080808000", 0},
        ATRCase{"NineGroups", "3B80 8080808080808000", -32550}),
    [](const testing::TestParamInfo<ATRCase>& info) { return info.param.name; });

TEST(ATR, FieldsOfTheT1Group)
{
    // TA1 18, TC1 FF, TD1 81 (T=1), TD2 B1 (T=1; group 3 holds TA3 FE, TB3 45), TD3 1F (T=15), TA4 C3.
    std::vector<uint8_t> bytes = FromHex("3BD5 18 FF 81 B1 FE 45 1F C3 3132333435");
    uint8_t check = 0;
    // Starts at 1 because the first byte, TS, is not part of the check byte. T=1 and T=15 are
    // named here, so the ATR would be refused without it.
    for (size_t i = 1; i < bytes.size(); ++i)
        check ^= bytes[i];
    bytes.push_back(check);
    const CATR atr(bytes);
    // Three TD bytes open three more groups after the first, which makes four.
    EXPECT_EQ(atr.GetGroupCount(), 4);
    EXPECT_EQ(atr.GetProtocol(1), 1);
    EXPECT_EQ(atr.GetProtocol(3), 15);
    EXPECT_EQ(atr.GetIFSC(), 0xFE);
    // TB3 is 45: the low half gives CWI 5 and the high half BWI 4.
    EXPECT_EQ(atr.GetCWI(), 5);
    EXPECT_EQ(atr.GetBWI(), 4);
    // The third group has no TC3, so the value falls back to 0, which stands for the LRC.
    EXPECT_EQ(atr.GetEDC(), 0);
    // The low half of TA1 as it is written, an index into the table of the standard and not the
    // factor itself.
    EXPECT_EQ(atr.GetDI(), 8);
    EXPECT_EQ(atr.GetN(), 0xFF);
    // The number of history bytes from the low half of T0, D5; the high half D announces TA1, TC1
    // and TD1.
    EXPECT_EQ(atr.GetK(), 5);
    EXPECT_EQ(std::string(atr.GetHistoricalBytes().begin(), atr.GetHistoricalBytes().end()), "12345");
    EXPECT_TRUE(atr.HasTCK());
}

// ---------------------------------------------------------------------------
// Card type

struct TypeCase {
    const char* name;
    std::vector<std::pair<const char*, ChipkartenTyp>> apps; // key name, type
    ChipkartenTyp requested;
    // 1101 stands for a thrown 101, so that it can't be mistaken for a returned type.
    int32_t expected; // a type, or a negative code... 101 as 1101
};

class CardTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(CardTypes, FollowTheWalk)
{
    const TypeCase& c = GetParam();
    CHBCISmartCard card;
    // The constructor ties the application to the card, and the test keeps no pointer to it. The
    // order of the rows is the order in which the card gets its applications.
    for (const auto& [key, type] : c.apps)
        new TypedTestApp(card, CStr255_AC(key), type);
    // Stays -1 if the call throws, so an unexpected exception also fails the comparison with a
    // type.
    int32_t result = -1;
    const int32_t code = CodeOf([&] { result = card.GetCardType(c.requested); });
    if (c.expected == 1101)
        EXPECT_EQ(code, 101);
    else
        EXPECT_EQ(result, c.expected);
}

// Type 2 wins over 9 whichever comes first. 8 replaces a 9 found before it but 7 does not. A
// requested type that is on the card is returned even if the walk would have chosen another: 9
// although 8 is there. Types above nine are an error and are not passed over.
INSTANTIATE_TEST_SUITE_P(
    Walk, CardTypes,
    testing::Values(TypeCase{"DDVBeforeGeldKarte", {{"a", 2}, {"b", 9}}, 0, 2},
                    TypeCase{"GeldKarteBeforeDDV", {{"a", 9}, {"b", 2}}, 0, 2},
                    TypeCase{"RequestedIsReturned", {{"a", 8}, {"b", 9}}, 9, 9},
                    TypeCase{"TANDoesNotReplace", {{"a", 9}, {"b", 7}}, 0, 9},
                    TypeCase{"NotepadReplacesGeldKarte", {{"a", 9}, {"b", 8}}, 0, 8},
                    TypeCase{"MasterFileIsSkipped", {{"", 0}, {"b", 9}}, 0, 9},
                    TypeCase{"Nothing", {}, 0, 0},
                    TypeCase{"AboveNine", {{"a", 9}, {"b", 10}}, 0, 1101}),
    [](const testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

TEST(CardType, WithoutDDVOfType1ServicesTheDDVApplicationIsKept)
{
    CHBCISmartCard card;
    new TypedTestApp(card, MakeAIDName(CardAID::kNotepad), Chipkarte::kNotepad);
    new TypedTestApp(card, MakeAIDName(CardAID::kDDVTyp1), Chipkarte::kDDVTyp1);
    // The notepad comes first on the card and still loses to the DDV application while no service
    // says otherwise.
    EXPECT_EQ(card.GetCardType(0), Chipkarte::kDDVTyp1);

    // A signature application with a certificate and a notepad: the DDV
    // application stays only while the DDV medium knows the card.
    new TypedTestApp(card, MakeAIDName(CardAID::kSignature), 0);
    // Static, so that the lambdas below can use them without a capture.
    static int removals = 0;
    static bool aliasKnown = false;
    // The services are shared by the whole program, so the former ones are put back at the end for
    // the tests that follow.
    const CardTypeServices saved = GetCardTypeServices();
    CardTypeServices services;
    services.signatureHasCertificate = [](CHBCISmartCardApp&) { return true; };
    services.isDDVTyp1 = [](CHBCISmartCardApp& app) { return app.GetType() == Chipkarte::kDDVTyp1; };
    services.ddvAliasCheck = [](CHBCISmartCardApp&) { return aliasKnown; };
    services.ddvAliasRemove = [](CHBCISmartCardApp&) { ++removals; };
    SetCardTypeServices(services);
    // The alias is unknown, so the DDV application gives way to the notepad and its alias is
    // removed once.
    EXPECT_EQ(card.GetCardType(0), Chipkarte::kNotepad);
    EXPECT_EQ(removals, 1);
    aliasKnown = true;
    // The removal before went to the service and left the application on the card, so the same
    // card answers with the DDV type again as soon as the alias is known.
    EXPECT_EQ(card.GetCardType(0), Chipkarte::kDDVTyp1);
    SetCardTypeServices(saved);
}

TEST(SmartCard, HelperNumbersCountUpAndTheCommandClassIsRestored)
{
    // The counter is shared by the whole program and other tests may have raised it, so the next
    // number is compared with the first and not with a fixed value.
    const int32_t first = NextSmartCardHelperID();
    EXPECT_GE(first, 1);
    EXPECT_EQ(NextSmartCardHelperID(), first + 1);
    CHBCISmartCard card;
    EXPECT_EQ(card.GetHelperID(), -1);
    {
        // The class is set for the life of the scope object and its destructor puts the old one
        // back, also when an exception leaves the block.
        CHBCISmartCard::CWhileCommandClass scope(card, 0x80);
        EXPECT_EQ(card.GetCLA(), 0x80);
    }
    EXPECT_EQ(card.GetCLA(), 0x00);
    EXPECT_EQ(CodeOf([&] { card.GetReader(); }), -32609);
    uint16_t sw = 0;
    bool ok = false;
    HBCISecByteBlock answer;
    // This card has no reader, yet the code is not the -32609 from above: the arguments are
    // refused before the reader is asked for.
    EXPECT_EQ(CodeOf([&] { card.ReadRecord(1, 0x17, answer, sw, ok); }), -32564);
}

} // namespace

namespace {

TEST(ReadBinaryAll, ACardAnsweringSuccessWithoutBytesEndsTheRead)
{
    ScriptedReader reader;
    CHBCISmartCard card;
    card.AttachReader(&reader);
    // More answers than the read should need. A loop that went on after an empty success would
    // find the next one and show up in the count of commands.
    reader.answers = {"9000", "9000", "9000"};
    HBCISecByteBlock target(100);
    uint32_t position = 0;
    uint16_t sw = 0;
    bool ok = false;
    EXPECT_EQ(card.ReadBinaryAll(0, 0, position, target, sw, ok), 0);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(reader.commands.size(), 1u) << "no endless loop on an empty answer";
    // 202 hex digits are 101 bytes, one more than the 100 the target has room for from position 0.
    // Such an answer must end in an error instead of being written past the block.
    reader.answers = {std::string(2 * 101, 'A') + "9000"};
    EXPECT_EQ(card.ReadBinaryAll(0, 0, position, target, sw, ok), -32550) << "more bytes than asked for";
    card.DetachReader();
}

} // namespace

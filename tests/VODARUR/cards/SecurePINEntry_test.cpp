// PIN entry on the reader's keypad: the part 10 structures read back through
// the smart-card daemon's own packed PIN_VERIFY_STRUCTURE and
// PIN_MODIFY_STRUCTURE, the CT-BCS data objects as byte tables, the order in
// which a reader's ways of PIN entry are tried and the keys of the indirect
// entry.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <PCSC/reader.h>

#include "CardTestSupport.h"
#include "HBCIFakeHost.h"
#include "PCSCTestSupport.h"
#include "UHBCISmartCardPIN.h"
#include "UHBCIText.h"

namespace {

// Checks PIN entry on the keypad from two sides: the bytes built for verify and modify commands,
// and the path that VerifyClass2 and ChangeReferenceDataClass2 take through a reader's features.
// The layout tests are tables whose rows expect either a hex string or an error code, and each
// test body splits on that first. The path tests script the service, run one entry, then read back
// the control codes and commands it recorded. Which ways a reader offers depends on its feature
// tags, its name and, for boxing, an earlier command it accepted.
std::string Repeat(const char* hex, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += hex;
    return text;
}

// The name alone selects the fixed-length treatment; rows with and without it set up the reader in
// the same way otherwise. Taking it from GetHBCIText ties the test to that text instead of a
// literal.
std::string FixedLengthReaderName()
{
    return std::string(GetHBCIText(9010, 1).View()) + " 01";
}

// The structure's bytes copied into a zeroed buffer that is large enough for
// the daemon's struct, so that it can be read through its fields.
template <class Structure>
std::vector<uint8_t> AsBuffer(const HBCISecByteBlock& block)
{
    // Sized by the larger of block and struct, plus 16 zero bytes, so reading a fixed field stays
    // inside the buffer however short the block is.
    std::vector<uint8_t> buffer(std::max(block.size(), sizeof(Structure)) + 16, 0);
    std::memcpy(buffer.data(), block.data(), block.size());
    return buffer;
}

class StructureTest : public PCSCFixture<> {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running. The check stands first, so a
        // big-endian host returns before the base fixture is set up.
        if constexpr (std::endian::native != std::endian::little)
            GTEST_SKIP() << "the daemon's words are read natively; this host is not little-endian";
        PCSCFixture::SetUp();
    }
};

struct VerifyCase {
    const char* name;
    bool fixedLengthReader;
    uint8_t type;
    uint8_t minLength;
    uint8_t maxLength;
    int32_t code; // of the build; 0 when it succeeds
    // Expected bmFormatString, bmPINBlockString and bmPINLengthFormat, in this order.
    uint8_t format[3];
    // Hex of the card command expected in abData, two characters per byte, hence the size() / 2 in
    // the test.
    std::string command;
};

class VerifyStructureTest : public StructureTest, public testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyStructureTest, ReadsBackThroughTheDaemonsStruct)
{
    const VerifyCase& c = GetParam();
    EventReader& reader = NewReader(c.fixedLengthReader ? FixedLengthReaderName() : "Kartenleser 01");
    // A refused row has no block to read back, so it ends here and its format and command stay
    // empty.
    if (c.code != 0) {
        EXPECT_EQ(CodeOf([&] { reader.BuildVerifyStructure(0x81, c.type, c.minLength, c.maxLength, 30); }), c.code);
        return;
    }
    const HBCISecByteBlock block = reader.BuildVerifyStructure(0x81, c.type, c.minLength, c.maxLength, 30);
    // An ASSERT, because the field checks below mean nothing for a block of another length.
    ASSERT_EQ(block.size(), offsetof(PIN_VERIFY_STRUCTURE, abData) + c.command.size() / 2);
    const std::vector<uint8_t> buffer = AsBuffer<PIN_VERIFY_STRUCTURE>(block);
    const auto* s = reinterpret_cast<const PIN_VERIFY_STRUCTURE*>(buffer.data());
    EXPECT_EQ(s->bTimerOut, 30);
    EXPECT_EQ(s->bTimerOut2, 30);
    EXPECT_EQ(s->bmFormatString, c.format[0]);
    EXPECT_EQ(s->bmPINBlockString, c.format[1]);
    EXPECT_EQ(s->bmPINLengthFormat, c.format[2]);
    // The minimum sits in the high byte and the maximum in the low one: 5 and 12 give 5 * 256 + 12
    // = 1292, or 0x050C. The unary plus makes a plain copy, so EXPECT_EQ does not bind a reference
    // to a packed, possibly unaligned word.
    EXPECT_EQ(+s->wPINMaxExtraDigit, c.minLength * 256 + c.maxLength);
    EXPECT_EQ(s->bEntryValidationCondition, 2);
    EXPECT_EQ(s->bNumberMessage, 1);
    EXPECT_EQ(+s->wLangId, 0x0407);
    EXPECT_EQ(s->bMsgIndex, 0);
    EXPECT_EQ(s->bTeoPrologue[0] | s->bTeoPrologue[1] | s->bTeoPrologue[2], 0);
    EXPECT_EQ(+s->ulDataLength, c.command.size() / 2);
    EXPECT_EQ(ToHex(s->abData, s->ulDataLength), c.command);
}

// The padded types send header 00200081, length 08 and eight filler bytes; types 1 and 5 share one
// layout, whose block starts with 20 because no digit is in it yet. Type 4 sends the bare
// four-byte header, except on the fixed-length reader, where length 06 and six zero bytes follow.
// That reader needs equal minimum and maximum: 6 and 6 pass, 5 and 8 give 512.
INSTANTIATE_TEST_SUITE_P(
    Types, VerifyStructureTest,
    testing::Values(
        VerifyCase{"Format2Block", false, 1, 5, 12, 0, {0x89, 0x47, 0x04}, "0020008108" "20" + Repeat("FF", 7)},
        VerifyCase{"BlankPadded", false, 2, 5, 8, 0, {0x02, 0x08, 0x00}, "0020008108" + Repeat("20", 8)},
        VerifyCase{"ZeroPadded", false, 3, 5, 8, 0, {0x02, 0x08, 0x00}, "0020008108" + Repeat("00", 8)},
        VerifyCase{"VariableLength", false, 4, 5, 8, 0, {0x02, 0x00, 0x00}, "00200081"},
        VerifyCase{"Format2Verification", false, 5, 5, 12, 0, {0x89, 0x47, 0x04}, "0020008108" "20" + Repeat("FF", 7)},
        VerifyCase{"FixedLengthFamily", true, 4, 6, 6, 0, {0x02, 0x00, 0x00}, "0020008106" + Repeat("00", 6)},
        VerifyCase{"FixedLengthFamilyRefusesAVariableLength", true, 4, 5, 8, 512, {}, ""},
        VerifyCase{"UnknownType", false, 6, 5, 8, -32001, {}, ""}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

struct ModifyCase {
    const char* name;
    bool fixedLengthReader;
    uint8_t type;
    // Empty when the old PIN is typed on the keypad too. Successful rows then expect confirm 3 and
    // three messages; with an old PIN given they expect 1 and two.
    const char* oldPIN;
    uint8_t oldMin, oldMax, newMin, newMax;
    int32_t code;
    // Where the new PIN goes, counted from the start of the command's data: 8 behind an eight-byte
    // old block, 5 behind the five characters of "12345", 0 when type 4 has no data at all.
    uint8_t newOffset;
    uint8_t confirm;
    uint8_t messages;
    // Message indexes in the order shown; with two messages the third is 0.
    uint8_t index[3];
    std::string command;
};

class ModifyStructureTest : public StructureTest, public testing::WithParamInterface<ModifyCase> {};

TEST_P(ModifyStructureTest, ReadsBackThroughTheDaemonsStruct)
{
    const ModifyCase& c = GetParam();
    EventReader& reader = NewReader(c.fixedLengthReader ? FixedLengthReaderName() : "Kartenleser 01");
    const CSecureStr255_AC oldPIN(c.oldPIN);
    // One lambda for both outcomes, so the refused and the successful rows make the same call. The
    // first three arguments come back as 24, 00 and 03 in the command header 00240003, and the
    // last one as both time-outs.
    const auto build = [&] {
        return reader.BuildModifyStructure(0x24, 0x00, 0x03, c.type, c.oldMin, c.oldMax, c.newMin, c.newMax, oldPIN,
                                           7, 20);
    };
    if (c.code != 0) {
        EXPECT_EQ(CodeOf([&] { build(); }), c.code);
        return;
    }
    const HBCISecByteBlock block = build();
    ASSERT_EQ(block.size(), offsetof(PIN_MODIFY_STRUCTURE, abData) + c.command.size() / 2);
    const std::vector<uint8_t> buffer = AsBuffer<PIN_MODIFY_STRUCTURE>(block);
    const auto* s = reinterpret_cast<const PIN_MODIFY_STRUCTURE*>(buffer.data());
    EXPECT_EQ(s->bTimerOut, 20);
    EXPECT_EQ(s->bTimerOut2, 20);
    EXPECT_EQ(s->bInsertionOffsetOld, 0);
    EXPECT_EQ(s->bInsertionOffsetNew, c.newOffset);
    // The structure has one length range for both PINs, so it must span them: 5 to 8 for the old
    // and 6 to 12 for the new give 5 and 12.
    EXPECT_EQ(+s->wPINMaxExtraDigit, std::min(c.oldMin, c.newMin) * 256 + std::max(c.oldMax, c.newMax));
    EXPECT_EQ(s->bConfirmPIN, c.confirm);
    EXPECT_EQ(s->bEntryValidationCondition, 2);
    EXPECT_EQ(s->bNumberMessage, c.messages);
    EXPECT_EQ(+s->wLangId, 0x0407);
    EXPECT_EQ(s->bMsgIndex1, c.index[0]);
    EXPECT_EQ(s->bMsgIndex2, c.index[1]);
    EXPECT_EQ(s->bMsgIndex3, c.index[2]);
    EXPECT_EQ(s->bTeoPrologue[0] | s->bTeoPrologue[1] | s->bTeoPrologue[2], 0);
    EXPECT_EQ(+s->ulDataLength, c.command.size() / 2);
    EXPECT_EQ(ToHex(s->abData, s->ulDataLength), c.command);
}

// With the old PIN given, the format 2 block is 2, the digit count 5, the digits 12345 and F up to
// 16 hex characters. Two eight-byte blocks make the length byte 10. On the fixed-length reader it
// is 0B, from 5 old and 6 new bytes, and each PIN on its own must have equal minimum and maximum.
// Thirteen digits in a format 2 block and nine characters in an eight-byte field are refused with
// -32001.
INSTANTIATE_TEST_SUITE_P(
    Types, ModifyStructureTest,
    testing::Values(
        ModifyCase{"Format2BothOnTheKeypad", false, 1, "", 5, 8, 6, 12, 0, 8, 3, 3, {7, 1, 2},
                   "0024000310" + ("20" + Repeat("FF", 7)) + ("20" + Repeat("FF", 7))},
        ModifyCase{"Format2OldGiven", false, 1, "12345", 5, 8, 6, 12, 0, 8, 1, 2, {1, 2, 0},
                   "0024000310" "2512345FFFFFFFFF" + ("20" + Repeat("FF", 7))},
        ModifyCase{"BlankPaddedOldGiven", false, 2, "abc", 3, 8, 6, 8, 0, 8, 1, 2, {1, 2, 0},
                   "0024000310" "6162632020202020" + Repeat("20", 8)},
        ModifyCase{"ZeroPaddedOnTheKeypad", false, 3, "", 5, 8, 6, 8, 0, 8, 3, 3, {7, 1, 2},
                   "0024000310" + Repeat("00", 16)},
        ModifyCase{"VariableOldGiven", false, 4, "12345", 5, 8, 6, 8, 0, 5, 1, 2, {1, 2, 0}, "002400030531323334" "35"},
        ModifyCase{"VariableOnTheKeypad", false, 4, "", 5, 8, 6, 8, 0, 0, 3, 3, {7, 1, 2}, "00240003"},
        ModifyCase{"FixedLengthFamily", true, 4, "", 5, 5, 6, 6, 0, 5, 3, 3, {7, 1, 2},
                   "002400030B" + Repeat("00", 11)},
        ModifyCase{"FixedLengthFamilyRefusesVariableNew", true, 4, "", 5, 5, 6, 8, 512, 0, 0, 0, {}, ""},
        ModifyCase{"FixedLengthFamilyRefusesVariableOld", true, 4, "", 5, 8, 6, 6, 512, 0, 0, 0, {}, ""},
        ModifyCase{"ThirteenDigitsOld", false, 1, "1234567890123", 5, 12, 5, 12, -32001, 0, 0, 0, {}, ""},
        ModifyCase{"NineCharactersBlankPadded", false, 2, "123456789", 5, 12, 5, 12, -32001, 0, 0, 0, {}, ""},
        ModifyCase{"UnknownType", false, 0, "", 5, 8, 5, 8, -32001, 0, 0, 0, {}, ""}),
    [](const testing::TestParamInfo<ModifyCase>& info) { return std::string(info.param.name); });

// The CT-BCS objects: display text 50, time-out 80, command to perform 52.
struct CommandDataCase {
    const char* name;
    bool modify;
    // Takes the same numbers as the type in the structure tests above; 1 and 5 again give the same
    // bytes for a verify.
    uint8_t format;
    const char* oldPIN;
    // An empty text leaves object 50 out altogether instead of sending it with length 0.
    const char* display;
    int32_t code;
    std::string expected;
};

// 248 characters: one more than fits beside the command's other bytes.
const std::string kLongPINText(248, '7');
// The rows store only this pointer, so the string behind it has static storage and is defined
// first. The command object would need 3 bytes ahead of the command, 4 of header, 1 length byte
// and the 248 characters: 256, where one byte holds 255.
const char* const kLongPIN = kLongPINText.c_str();

class CommandDataTest : public testing::TestWithParam<CommandDataCase> {};

TEST_P(CommandDataTest, FollowsTheCTBCSObjects)
{
    const CommandDataCase& c = GetParam();
    const auto build = [&] {
        return c.modify ? BuildModifyCommandData(0x81, c.format, CSecureStr255_AC(c.oldPIN), CStr255_AC(c.display), 30)
                        : BuildVerifyCommandData(0x81, c.format, CStr255_AC(c.display), 30);
    };
    if (c.code != 0) {
        EXPECT_EQ(CodeOf([&] { build(); }), c.code);
        return;
    }
    EXPECT_EQ(ToHex(build()), c.expected);
}

// In 520F01060020008108 plus eight fillers, 0F counts 2 + 5 + 8 = 15 bytes. Positions count from 1
// at the command's first byte, so the data behind 00200081 and its length byte begins at 06, and a
// second eight-byte field at 0E. A modify carries two positions, which are both 06 when the old
// PIN is not given. The time-out of 30 seconds is 1E.
INSTANTIATE_TEST_SUITE_P(
    Formats, CommandDataTest,
    testing::Values(
        CommandDataCase{"VerifyFormat2Block", false, 1, "", "", 0, "80011E5206020600200081"},
        CommandDataCase{"VerifyBlankPaddedWithText", false, 2, "", "PIN", 0,
                        "500350494E80011E520F01060020008108" + Repeat("20", 8)},
        CommandDataCase{"VerifyZeroPadded", false, 3, "", "", 0, "80011E520F01060020008108" + Repeat("00", 8)},
        CommandDataCase{"VerifyCharacters", false, 4, "", "", 0, "80011E5206010600200081"},
        CommandDataCase{"VerifyFormat2Only", false, 5, "", "", 0, "80011E5206020600200081"},
        CommandDataCase{"VerifyUnknownFormat", false, 6, "", "", -32001, ""},
        CommandDataCase{"ModifyFormat2OldGiven", true, 1, "1234", "", 0,
                        "80011E5210020E06002400810824" "1234FFFFFFFFFF"},
        CommandDataCase{"ModifyBlankPaddedOldGiven", true, 2, "1234", "", 0,
                        "80011E5218010E06002400811031323334" + Repeat("20", 4) + Repeat("20", 8)},
        CommandDataCase{"ModifyZeroPaddedOnTheKeypad", true, 3, "", "", 0,
                        "80011E52100106060024008108" + Repeat("00", 8)},
        CommandDataCase{"ModifyCharactersOnTheKeypad", true, 4, "", "", 0, "80011E52080106060024008100"},
        CommandDataCase{"ModifyFormat2OldTooLong", true, 1, "1234567890123", "", -32001, ""},
        CommandDataCase{"ModifyUnknownFormat", true, 9, "", "", -32001, ""},
        // Old data and template share one length byte of the command.
        CommandDataCase{"ModifyOldPINBeyondOneLengthByte", true, 4, kLongPIN, "", -32001, ""}),
    [](const testing::TestParamInfo<CommandDataCase>& info) { return std::string(info.param.name); });

TEST(CommandData, ALongDisplayTextIsCutTo127Bytes)
{
    // Of 200 characters 127 stay, so the length byte reads 7F. The next object must then start at
    // offset 2 + 127 = 129 and carries the time-out of 10 as 0A.
    const std::string text(200, 'x');
    const HBCISecByteBlock data = BuildVerifyCommandData(0x03, 4, CStr255_AC(text.c_str()), 10);
    EXPECT_EQ(ToHex(data.data(), 2), "507F");
    EXPECT_EQ(ToHex(data.data() + 2 + 127, 3), "80010A");
}

// A reader whose ways of PIN entry the test picks by its feature list and
// name; the card in it is not analysed.
class PINEntryTest : public PCSCFixture<> {
protected:
    // The low byte of each code is the feature tag that Features announces it under, so a test
    // that lists tag 6 scripts and looks for kVerifyDirect.
    static constexpr uint32_t kVerifyStart = 0x42330001;
    static constexpr uint32_t kVerifyFinish = 0x42330002;
    static constexpr uint32_t kKeyPressed = 0x42330005;
    static constexpr uint32_t kVerifyDirect = 0x42330006;
    static constexpr uint32_t kMCT = 0x42330008;
    static constexpr uint32_t kAbort = 0x4233000B;
    // The failure that sends an entry on to the reader's next way, as the fallback tests below
    // show.
    static constexpr pcsc::Result kNotTransacted = 0x80100016;

    // A feature list of the tags, each with the code 0x4233 00 tag.
    static std::vector<uint8_t> Features(std::initializer_list<uint8_t> tags)
    {
        // Each entry is the tag, the length 4 and the control code with its highest byte first:
        // tag 6 becomes 06 04 42 33 00 06, which reads as 0x42330006.
        std::vector<uint8_t> list;
        for (uint8_t tag : tags)
            list.insert(list.end(), {tag, 4, 0x42, 0x33, 0x00, tag});
        return list;
    }

    EventReader& Reader(const std::string& name, std::initializer_list<uint8_t> tags)
    {
        // Has to be scripted before the reader is set up below, as its features are found out
        // there. It is a lasting answer, so asking more than once gives the same list.
        service.controlAnswers[pcsc::kFeatureRequest] = Features(tags);
        EventReader& reader = NewReader(name);
        reader.ReadManufacturerData();
        reader.DetermineReaderClass();
        auto* card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        reader.AttachCard(card);
        return reader;
    }

    // Declared ahead of clockScope, which holds on to it: members are built in this order and
    // destroyed in reverse, so the clock outlives its installation.
    SteppingClock clock;
    ClockInstalled clockScope{clock};
};

// As with the fixed-length reader, the name decides: the passthrough way has no feature tag in the
// lists used here.
std::string PassthroughReaderName()
{
    return std::string(GetHBCIText(9005, 1).View()) + " 01";
}

TEST_F(PINEntryTest, DirectEntryThatIsNotTransactedFallsBackToMCTThenBoxingThenPassthrough)
{
    EventReader& reader = Reader(PassthroughReaderName(), {6, 7, 8});
    ASSERT_TRUE(reader.HasDirectPINEntry());
    ASSERT_TRUE(reader.HasMCT());
    ASSERT_TRUE(reader.HasCTBCSPassthrough());
    // A boxed Secoder command the reader took marks it as boxing.
    uint16_t sw = 0;
    bool good = false;
    reader.SecoderCommand_Boxing(0x70, nullptr, 0, nullptr, sw, good);
    ASSERT_TRUE(reader.HasSecoderBoxing());
    // Taken after the boxing command above, so that only what VerifyClass2 sends is counted.
    const size_t sentBefore = service.sent.size();

    service.controlResults[kVerifyDirect] = {kNotTransacted};
    service.controlResults[kMCT] = {kNotTransacted};
    // The card is woken before the MCT way; the boxed command is refused.
    service.transmitResults = {0, kNotTransacted};
    // The two scripted transmit results are used up by the waking and the boxed command. The
    // passthrough command then finds the queue empty and gets the default answer 90 00, which is
    // where sw comes from.
    EXPECT_EQ(reader.VerifyClass2(0x81, 1, 5, 12, CStr255_AC(), 30, sw), 0);
    EXPECT_EQ(sw, 0x9000);

    const std::vector<ScriptedPCSC::Call> controls = service.CallsNamed("Control");
    std::vector<uint32_t> codes;
    for (const ScriptedPCSC::Call& call : controls)
        codes.push_back(call.code);
    // Shows only that both control ways were tried; the positions in sent below show what came
    // after them.
    EXPECT_NE(std::find(codes.begin(), codes.end(), kVerifyDirect), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), kMCT), codes.end());
    // After the direct and MCT ways: the boxed command (refused), then the
    // passthrough command, each with the same CT-BCS objects.
    ASSERT_GE(service.sent.size(), sentBefore + 2);
    // Eleven bytes, hence 0B in both wrappers. The boxed command writes the length in extended
    // form as 00 00 0B and ends with 00 00 for the answer length; the passthrough command uses the
    // single byte 0B.
    const std::string objects = "80011E5206020600200081";
    EXPECT_EQ(ToHex(service.sent[service.sent.size() - 2].data(), service.sent[service.sent.size() - 2].size()),
              "FF91000100000B" + objects + "0000");
    EXPECT_EQ(ToHex(service.sent.back().data(), service.sent.back().size()), "201801000B" + objects);
}

// This reader announces direct entry only and has neither MCT, boxing nor the passthrough name.
// The entry therefore ends with -32617, and nothing is transmitted, not even the command that
// wakes the card before the MCT way.
TEST_F(PINEntryTest, EachFallbackIsTriedOnlyWhenTheReaderHasIt)
{
    EventReader& reader = Reader("Kartenleser 02", {6, 7});
    service.controlResults[kVerifyDirect] = {kNotTransacted};
    const size_t sentBefore = service.sent.size();
    uint16_t sw = 0;
    EXPECT_EQ(reader.VerifyClass2(0x81, 1, 5, 12, CStr255_AC(), 30, sw), -32617);
    EXPECT_EQ(service.sent.size(), sentBefore);
}

TEST_F(PINEntryTest, TheMCTChannelCarriesTheModifyObjects)
{
    EventReader& reader = Reader("Kartenleser 03", {8});
    // Replaces the missing answer for this code, which would otherwise be refused with
    // kUnexpected.
    service.controlAnswers[kMCT] = {0x90, 0x00};
    uint16_t sw = 0;
    EXPECT_EQ(reader.ChangeReferenceDataClass2(0x03, 4, 5, 8, CSecureStr255_AC(), 6, 8, CStr255_AC(), 30, sw), 0);
    EXPECT_EQ(sw, 0x9000);
    const std::vector<uint8_t>& input = service.controlInputs.back();
    // The command travels as the input of the control call, not through Transmit. Its length 0D is
    // 3 bytes of time-out object plus 2 + 8 bytes of command object, 13 in all.
    EXPECT_EQ(ToHex(input.data(), input.size()), "201901000D80011E52080106060024000300");
}

TEST_F(PINEntryTest, AReaderWithoutClassTwoRefusesAndOneWithoutAnyWayAnswers101)
{
    EventReader& plain = Reader("Kartenleser 04", {});
    uint16_t sw = 0;
    EXPECT_EQ(plain.VerifyClass2(0x81, 1, 5, 12, CStr255_AC(), 30, sw), -32001);
    // With the class flags raised, the same call passes the check that gave -32001 and gets as far
    // as looking for a way of entry; finding none gives 101.
    plain.SetClassFlags(3);
    EXPECT_EQ(plain.VerifyClass2(0x81, 1, 5, 12, CStr255_AC(), 30, sw), 101);
}

TEST_F(PINEntryTest, StartAndFinishAreUsedBeforeDirectEntry)
{
    EventReader& reader = Reader("Kartenleser 05", {1, 2, 3, 4, 5, 6, 7});
    ASSERT_TRUE(reader.HasIndirectPINEntry());
    ASSERT_TRUE(reader.HasDirectPINEntry());
    // An empty answer still counts as success with no bytes returned, whereas without an entry the
    // start would fail.
    service.controlAnswers[kVerifyStart] = {};
    service.controlAnswers[kVerifyFinish] = {0x90, 0x00};
    // One answer per poll: two digits, then the key that confirms. The status word comes only
    // afterwards, from the finish call.
    service.controlSequences[kKeyPressed] = {{0x2B}, {0x2B}, {0x0D}};
    uint16_t sw = 0;
    EXPECT_EQ(reader.VerifyClass2(0x81, 2, 4, 8, CStr255_AC(), 30, sw), 0);
    EXPECT_EQ(sw, 0x9000);
    std::vector<uint32_t> codes;
    for (const ScriptedPCSC::Call& call : service.CallsNamed("Control"))
        codes.push_back(call.code);
    // Direct entry was announced as well, so its absence here proves the order of preference.
    EXPECT_EQ(std::find(codes.begin(), codes.end(), kVerifyDirect), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), kVerifyFinish), codes.end());
}

// Counts the digits the host is told about.
class FeedbackHost : public FakeHBCIHost {
public:
    // Stores the count from every feedback record in order, so a test sees the steps down after a
    // deletion as well as the steps up. Other kinds of record are answered with 0 and ignored.
    int32_t Other(HBCICallbackRecord& record) override
    {
        if (record.kind == kHBCICallbackClass2Feedback)
            counts.push_back(record.class2Feedback.keysEntered);
        return 0;
    }
    std::vector<int16_t> counts;
};

struct KeyCase {
    const char* name;
    // How many times the confirming key 0D has to arrive before the wait ends with 0.
    uint16_t validations;
    std::vector<uint8_t> keys;
    int32_t result;
    std::vector<int16_t> feedback;
};

class WaitForKeysTest : public PINEntryTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(WaitForKeysTest, FollowsTheKeys)
{
    const KeyCase& c = GetParam();
    FakeHBCIHostScope<FeedbackHost> feedback;
    EventReader& reader = Reader("Kartenleser 06", {1, 2, 3, 4, 5});
    for (uint8_t key : c.keys)
        service.controlSequences[kKeyPressed].push_back({key});
    // What each poll gets once the scripted keys are used up: 00 stands for no key pressed, so a
    // row that does not end by itself runs into the time-out.
    service.controlAnswers[kKeyPressed] = {0x00};
    EXPECT_EQ(reader.WaitForKeys(c.validations, 1), c.result);
    EXPECT_EQ(feedback.host.counts, c.feedback);
}

// Each 2B adds a digit and 08 takes one away; 08 at zero digits sends no feedback, as the second
// row shows. A 0D sets the count back to 0 and reports it unless it is the last one needed, so
// three validations give 1, 2, 0, 1, 0 and nothing for the final key. Cancel gives 400, while 0E
// from the reader and silence both give -32592. A byte like 40 ends the wait with 0 even with
// validations left.
INSTANTIATE_TEST_SUITE_P(
    Keys, WaitForKeysTest,
    testing::Values(
        KeyCase{"ThreeValidations", 3, {0x2B, 0x2B, 0x0D, 0x2B, 0x0D, 0x0D}, 0, {1, 2, 0, 1, 0}},
        KeyCase{"BackspaceAndClear", 1, {0x2B, 0x2B, 0x08, 0x0A, 0x08, 0x2B, 0x0D}, 0, {1, 2, 1, 0, 1}},
        KeyCase{"CancelKey", 1, {0x2B, 0x1B}, 400, {1}},
        KeyCase{"ReaderTimeOut", 1, {0x2B, 0x0E}, -32592, {1}},
        KeyCase{"NoKeyWithinTheTime", 1, {0x2B}, -32592, {1}},
        KeyCase{"AnyOtherByteEnds", 2, {0x2B, 0x40}, 0, {1}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Tag 5 is not in the list, so there is no code to poll for keys and the wait returns 100 without
// reporting a time-out.
TEST_F(PINEntryTest, WaitingForKeysNeedsTheKeyFeature)
{
    EventReader& reader = Reader("Kartenleser 07", {6, 7});
    EXPECT_EQ(reader.WaitForKeys(1, 1), 100);
}

TEST_F(PINEntryTest, AKeyTimeOutAbortsTheIndirectEntry)
{
    EventReader& reader = Reader("Kartenleser 08", {1, 2, 3, 4, 5, 0x0B});
    service.controlAnswers[kVerifyStart] = {};
    // The reader reports its own time-out at the first poll, before any digit.
    service.controlAnswers[kKeyPressed] = {0x0E};
    service.controlAnswers[kAbort] = {0x90, 0x00};
    uint16_t sw = 0;
    EXPECT_EQ(reader.VerifyClass2(0x81, 2, 4, 8, CStr255_AC(), 30, sw), -32592);
    // The abort must be the last control call, with no finish after it. Its own answer 90 00 does
    // not replace the time-out code that the caller gets.
    EXPECT_EQ(service.CallsNamed("Control").back().code, kAbort);
}

} // namespace

// Bank connections on GD-family cards: EF_BNK records and the customer-ID
// file as byte tables, the security profile as a table of status bytes, and
// the GD23, GD22 and VR-NetWorld test cards (tests/cards/gd_cards.py) read,
// written, added to and deleted from, directly and through the entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "CHBCIJob.h"
#include "CardTestSupport.h"
#include "DDVCardReader.h"
#include "GDCardSignatureCheck.h"
#include "KernelEntry.h"
#include "TestCardReader.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardHandler.h"
#include "UHBCISmartCardPINGD.h"
#include "UHBCIText.h"

namespace {

// ---- records as bytes --------------------------------------------------------------

std::string Padded(const std::string& text, size_t length, char fill = ' ')
{
    // Text beyond the field is cut before the rest is filled, so the result has exactly `length`
    // bytes. Without the cut a long text would push the fields behind it to other offsets.
    std::string field = text.substr(0, length);
    field.resize(length, fill);
    return field;
}

// A record laid out by hand: the fields at their offsets, `service` the byte
// at offset 63, `tail` the bytes from 154 on.
HBCISecByteBlock Record(const std::string& country, const std::string& bank, const std::string& user,
                        uint8_t service, const std::string& address, const std::string& tail = "")
{
    // The widths fix the offsets: 3 + 30 + 30 puts the service byte at 63, the address at 64, its
    // suffix "01" at 92, the bank text at 94 and the extra text at 124. That adds up to 154 bytes,
    // to which the VR-NetWorld tail of 46 is appended.
    std::string bytes = Padded(country, 3) + Padded(bank, 30) + Padded(user, 30);
    bytes.push_back(static_cast<char>(service));
    bytes += Padded(address, 28) + "01" + Padded("Bankname", 30) + Padded("Extra", 30) + tail;
    return HBCISecByteBlock(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

HBCISecByteBlock Filled(uint8_t value, uint32_t length)
{
    // The length is used for both the size and the fill, so no byte is left unset. The callers
    // rely on this for records full of 0xFF or of blanks.
    HBCISecByteBlock block(length);
    block.FillBytes(value, 0, length);
    return block;
}

// One row of the service table: the raw byte at offset 63 and the number the parser has to make of
// it. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct ServiceCase {
    const char* name;
    uint8_t byte;
    int16_t service;
};

class ServiceBytes : public testing::TestWithParam<ServiceCase> {};

// The other fields of the record stay the same in these cases, so a failing row points to the
// reading of the service byte alone.
TEST_P(ServiceBytes, ReadAsTheService)
{
    const ServiceCase& c = GetParam();
    CardBankVerbindung b;
    GDBankRecordExtras extras;
    CHBCISmartCardAppGD23::ParseBankRecord(Record("280", "12345678", "Kunde", c.byte, "host.example"),
                                           Chipkarte::kGD23, b, extras);
    EXPECT_EQ(b.commService, c.service);
}

// The byte comes in two notations. 0x32 is the ASCII digit 2, and 0x30 gives 0, not 30. Otherwise
// the two nibbles are decimal digits: 0x99 is 9 * 10 + 9 = 99. A nibble above 9 adds nothing, so
// 0xF3 gives 3 and 0xFF gives 0. A blank counts as service 2.
INSTANTIATE_TEST_SUITE_P(Table, ServiceBytes,
                         testing::Values(ServiceCase{"AsciiTwo", 0x32, 2}, ServiceCase{"AsciiZero", 0x30, 0},
                                         ServiceCase{"Blank", 0x20, 2}, ServiceCase{"BCDTwo", 0x02, 2},
                                         ServiceCase{"BCDThree", 0x03, 3}, ServiceCase{"Companion", 0x99, 99},
                                         ServiceCase{"HighNibbleSkipped", 0xF3, 3},
                                         ServiceCase{"Deleted", 0xFF, 0}),
                         [](const testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.name); });

TEST(BankRecord, FieldsAreTrimmedAndNumbersReadFromText)
{
    CardBankVerbindung b;
    // Set before parsing, so that the check further down can tell a field left alone from one that
    // was emptied.
    b.customerID = CStr255_AC("kept");
    GDBankRecordExtras extras;
    CHBCISmartCardAppGD23::ParseBankRecord(Record("280", "  12345678", "Kunde 1", 0x02, "banking.example.de"),
                                           Chipkarte::kGD23, b, extras);
    EXPECT_EQ(b.countryCode, 280);
    EXPECT_EQ(b.bankCode, 12345678);
    EXPECT_EQ(b.userID.View(), "Kunde 1");
    EXPECT_EQ(b.commAddress.View(), "banking.example.de");
    EXPECT_EQ(b.commAddressSuffix.View(), "01");
    EXPECT_EQ(b.bankText.View(), "Bankname");
    EXPECT_EQ(extras.extraText.View(), "Extra");
    // A record of 154 bytes has no place for profile codes, and 8 is what the parser reports in
    // their stead. The card tests below expect the same 8 after writing other codes.
    EXPECT_EQ(extras.signatureProfile, 8);
    EXPECT_EQ(extras.encryptionProfile, 8);
    EXPECT_EQ(b.customerID.View(), "kept") << "GD cards keep it in their own file";

    // Text that is no number counts as 0, as does one beyond 32 bits.
    CHBCISmartCardAppGD23::ParseBankRecord(Record("DE", "12AB", "x", 0x02, ""), Chipkarte::kGD23, b, extras);
    EXPECT_EQ(b.countryCode, 0);
    EXPECT_EQ(b.bankCode, 0);
    // 123456789012 lies above 4294967295, the largest unsigned 32-bit number. It has to come out
    // as 0 and not as its lower 32 bits, which would look like a real bank code.
    CHBCISmartCardAppGD23::ParseBankRecord(Record("280", "123456789012", "x", 0x02, ""), Chipkarte::kGD23, b,
                                           extras);
    EXPECT_EQ(b.bankCode, 0);
}

TEST(BankRecord, ADeletedRecordReadsEmpty)
{
    CardBankVerbindung b;
    GDBankRecordExtras extras;
    // 154 bytes of 0xFF are also what a deletion writes on a GD card, so this is the form in which
    // the parser meets a deleted record. The texts have to come out empty, not as 30 characters of
    // 0xFF.
    CHBCISmartCardAppGD23::ParseBankRecord(Filled(0xFF, 154), Chipkarte::kGD23, b, extras);
    EXPECT_EQ(b.bankCode, 0);
    EXPECT_TRUE(b.userID.IsEmpty());
    EXPECT_TRUE(b.commAddress.IsEmpty());
}

// One row of the length table. `code` is the error the parser is expected to raise, with 0 for a
// length it accepts.
struct LengthCase {
    const char* name;
    ChipkartenTyp type;
    uint32_t length;
    int32_t code;
};

class RecordLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(RecordLengths, OnlyTheCardsLengthsAreRead)
{
    const LengthCase& c = GetParam();
    CardBankVerbindung b;
    GDBankRecordExtras extras;
    // Blanks are used as content because they parse without complaint in every field, which leaves
    // the length as the one possible reason for a refusal.
    EXPECT_EQ(CodeOf([&] { CHBCISmartCardAppGD23::ParseBankRecord(Filled(0x20, c.length), c.type, b, extras); }),
              c.code);
}

// GD cards may deliver 154 or 200 bytes, but nothing one byte off. A VR-NetWorld record needs the
// full 200, because the keys and the customer ID lie behind offset 154; a record of 154 bytes is
// therefore refused there though a GD card may have it.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordLengths,
    testing::Values(LengthCase{"GD154", Chipkarte::kGD23, 154, 0}, LengthCase{"GD200", Chipkarte::kGD23, 200, 0},
                    LengthCase{"GD153", Chipkarte::kGD23, 153, -32563},
                    LengthCase{"GD155", Chipkarte::kGD22, 155, -32563}, LengthCase{"GDEmpty", Chipkarte::kGD23, 0, -32563},
                    LengthCase{"VR200", Chipkarte::kVRNetWorld, 200, 0},
                    LengthCase{"VR199", Chipkarte::kVRNetWorld, 199, -32563},
                    LengthCase{"VRWithoutKeyPart", Chipkarte::kVRNetWorld, 154, -32563}),
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST(BankRecord, TheVRNetWorldTailHoldsProfilesKeysAndTheCustomerID)
{
    // The tail is two key parts of 8 bytes and a customer ID of 30, 46 in all. A key part is
    // profile, status, then number and version as three characters. The pieces are joined with +
    // because "\x10" followed directly by the digit 1 would be read as one longer hex escape.
    const std::string tail = std::string("\x10\x10") + "1  2  " + "\x06\x08" + "   999" + Padded("KD-77", 30);
    CardBankVerbindung b;
    GDBankRecordExtras extras;
    const HBCISecByteBlock record = Record("280", "12345678", "VR", 0x03, "vr.example", tail);
    // Guards the layout above: 154 + 46 = 200. With a wrong length the parser would refuse the
    // record and the checks below would say little.
    ASSERT_EQ(record.size(), 200u);
    CHBCISmartCardAppGD23::ParseBankRecord(record, Chipkarte::kVRNetWorld, b, extras);
    EXPECT_EQ(extras.signatureProfile, 0x10);
    EXPECT_EQ(extras.signatureKey.status, 0x10);
    EXPECT_EQ(extras.signatureKey.type, 'S');
    EXPECT_EQ(extras.signatureKey.number, 1);
    EXPECT_EQ(extras.signatureKey.version, 2);
    EXPECT_EQ(extras.encryptionProfile, 0x06);
    EXPECT_EQ(extras.encryptionKey.status, 0x08);
    EXPECT_EQ(extras.encryptionKey.type, 'V');
    // The number field of the second key part is three blanks, which is not the same as 0: it is
    // reported as not available. The version behind it is the text 999 and is read as that number.
    EXPECT_EQ(extras.encryptionKey.number, kKeyInfoNotAvailable);
    EXPECT_EQ(extras.encryptionKey.version, 999);
    EXPECT_EQ(b.customerID.View(), "KD-77");
    // Written back the same bytes.
    EXPECT_EQ(ToHex(CHBCISmartCardAppGD23::BuildBankRecord(Chipkarte::kVRNetWorld, b, extras)), ToHex(record));
}

TEST(BankRecord, IsWrittenAsTheCardHoldsIt)
{
    CardBankVerbindung b;
    b.countryCode = 280;
    b.bankCode = 12345678;
    b.userID = CStr255_AC("VR");
    b.commService = 3;
    b.commAddress = CStr255_AC("vr.example");
    b.commAddressSuffix = CStr255_AC("01");
    b.bankText = CStr255_AC("Bankname");
    // The expected bytes below have no place for this text. A builder that wrote it anyway would
    // produce a record longer than 154 bytes.
    b.customerID = CStr255_AC("not on GD cards");
    GDBankRecordExtras extras;
    extras.extraText = CStr255_AC("Extra");
    EXPECT_EQ(ToHex(CHBCISmartCardAppGD23::BuildBankRecord(Chipkarte::kGD23, b, extras)),
              ToHex(Record("280", "12345678", "VR", 0x03, "vr.example")));
    // Too long texts are cut to their fields.
    b.userID = CStr255_AC(std::string(40, 'U').c_str());
    // The user ID of 40 characters has to end after 30, at offset 62. If it ran on, byte 63 would
    // be 'U' (0x55) in place of the service 3, and the size would no longer be 154.
    const HBCISecByteBlock cut = CHBCISmartCardAppGD23::BuildBankRecord(Chipkarte::kGD22, b, extras);
    EXPECT_EQ(cut.size(), 154u);
    EXPECT_EQ(cut[63], 0x03);
}

// ---- the security profile ----------------------------------------------------------

struct ProfileCase {
    const char* name;
    ChipkartenTyp type;
    // The status bytes come as encryption before signature, the profile codes below as signature
    // before encryption. The order matters when adding rows, since the four values have the same
    // type and a swap compiles.
    uint8_t encryptionStatus;
    uint8_t signatureStatus;
    uint8_t signatureProfile; // the VR-NetWorld record's codes
    uint8_t encryptionProfile;
    int16_t profile;
};

class SecurityProfiles : public testing::TestWithParam<ProfileCase> {};

TEST_P(SecurityProfiles, FollowTheKeyStatus)
{
    const ProfileCase& c = GetParam();
    EXPECT_EQ(CHBCISmartCardAppGD23::SecurityProfile(c.type, c.encryptionStatus, c.signatureStatus,
                                                     c.signatureProfile, c.encryptionProfile),
              c.profile);
}

// For GD cards signature status 10 gives profile 5 if the encryption status is 10 as well, else 3.
// Signature status 00 gives 2 and status 08 gives 0. The codes are 8 in these rows. On a
// VR-NetWorld card the same two status bytes 10 and 10 lead to 5, 1 or 3, depending on the
// record's codes, while status 00 and 00 gives 2 as on a GD card.
INSTANTIATE_TEST_SUITE_P(
    Table, SecurityProfiles,
    testing::Values(ProfileCase{"Enc00Sig10", Chipkarte::kGD23, 0x00, 0x10, 8, 8, 3},
                    ProfileCase{"Enc10Sig10", Chipkarte::kGD23, 0x10, 0x10, 8, 8, 5},
                    ProfileCase{"Enc00Sig00", Chipkarte::kGD22, 0x00, 0x00, 8, 8, 2},
                    ProfileCase{"SigOther", Chipkarte::kGD23, 0x10, 0x08, 8, 8, 0},
                    ProfileCase{"Enc08Sig10", Chipkarte::kGD23, 0x08, 0x10, 8, 8, 3},
                    ProfileCase{"Enc10Sig00", Chipkarte::kGD23, 0x10, 0x00, 8, 8, 2},
                    // VR-NetWorld: the record's profile codes weigh in.
                    ProfileCase{"VRCodesInUse", Chipkarte::kVRNetWorld, 0x10, 0x10, 0x10, 0x10, 5},
                    ProfileCase{"VRCodesNew", Chipkarte::kVRNetWorld, 0x10, 0x10, 0x06, 0x06, 1},
                    ProfileCase{"VRNoEncryption", Chipkarte::kVRNetWorld, 0x08, 0x10, 0x00, 0x06, 0},
                    ProfileCase{"VREncryptionCode", Chipkarte::kVRNetWorld, 0x10, 0x10, 0x10, 0x00, 3},
                    ProfileCase{"VRSignatureCodeOnly", Chipkarte::kVRNetWorld, 0x00, 0x10, 0x00, 0x06, 1},
                    ProfileCase{"VRAsGD", Chipkarte::kVRNetWorld, 0x00, 0x00, 0x06, 0x06, 2}),
    [](const testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

// ---- the customer-ID file ----------------------------------------------------------

HBCISecByteBlock Image(const std::string& hex)
{
    // An empty string gives an empty block, which the refusal table uses for a file without a
    // single byte.
    const std::vector<uint8_t> bytes = FromHex(hex);
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string TextHex(const std::string& text)
{
    // Gives 60 hex digits, the 30 bytes one customer ID takes in the file, filled up with blanks.
    const std::string field = Padded(text, 30);
    return ToHex(reinterpret_cast<const uint8_t*>(field.data()), field.size());
}

// In the first byte 0x31 the high nibble is the number of groups, 3, and the low nibble the
// format, 1. Each following byte names a group in its high nibble and its number of texts in the
// low one: 0x12 is group 1 with two texts, 0x21 group 2 with one, 0x30 group 3 with none. The
// texts of 30 bytes come behind these bytes.
TEST(CustomerIDFile, GroupsHoldTheirTextsInGroupOrder)
{
    // Three groups, format 1; group 3 written before group 1 in the list.
    const HBCISecByteBlock image =
        Image("31" "30" "12" "21" + TextHex("EINS-A") + TextHex("EINS-B") + TextHex("ZWEI") + "EEEE");
    CustomerIDList list;
    CHBCISmartCardAppGD23::ParseCustomerIDList(image, list);
    EXPECT_EQ(list.format, 1);
    EXPECT_EQ(list.groupCount, 3);
    // The arrays count from 0, the groups in the file from 1, so index 0 is group 1.
    EXPECT_EQ(list.counts[0], 2);
    EXPECT_EQ(list.counts[1], 1);
    EXPECT_EQ(list.counts[2], 0);
    EXPECT_EQ(list.texts[0][0].View(), "EINS-A");
    EXPECT_EQ(list.texts[0][1].View(), "EINS-B");
    EXPECT_EQ(list.texts[1][0].View(), "ZWEI");

    // Built back, the groups are listed in order and the rest is kept.
    HBCISecByteBlock rebuilt = image;
    // The builder works on the image it is given and overwrites only what the list needs: 4 bytes
    // of head and 3 * 30 bytes of text. That is why the two bytes EEEE behind them have to
    // survive.
    CHBCISmartCardAppGD23::BuildCustomerIDList(rebuilt, list);
    EXPECT_EQ(ToHex(rebuilt), "31" "12" "21" "30" + TextHex("EINS-A") + TextHex("EINS-B") + TextHex("ZWEI") + "EEEE");
    CustomerIDList again;
    CHBCISmartCardAppGD23::ParseCustomerIDList(rebuilt, again);
    EXPECT_EQ(again.texts[1][0].View(), "ZWEI");
}

// The file starts with one byte and needs 1 + 2 + 30 = 33 afterwards. The block has to be enlarged
// by the builder itself.
TEST(CustomerIDFile, AFileThatNeedsMoreRoomGrows)
{
    HBCISecByteBlock image = Image("00");
    CustomerIDList list;
    CHBCISmartCardAppGD23::ParseCustomerIDList(image, list);
    EXPECT_EQ(list.groupCount, 0);
    // Group 1 stays without a text but still gets its byte 0x10 in the result, because the group
    // bytes are written for the whole count. The first byte is 0x20: two groups, format 0.
    list.groupCount = 2;
    list.counts[1] = 1;
    list.texts[1][0] = CStr255_AC("NEU");
    CHBCISmartCardAppGD23::BuildCustomerIDList(image, list);
    EXPECT_EQ(ToHex(image), "20" "10" "21" + TextHex("NEU"));
}

// One row of the refusal table: a customer-ID file as hex digits and the error its parsing has to
// end with.
struct RefusalCase {
    const char* name;
    const char* image;
    int32_t code;
};

class CustomerIDRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(CustomerIDRefusals, AreCardDataErrors)
{
    CustomerIDList list;
    const HBCISecByteBlock image = Image(GetParam().image);
    EXPECT_EQ(CodeOf([&] { CHBCISmartCardAppGD23::ParseCustomerIDList(image, list); }), GetParam().code);
}

// Three kinds of refusal. More than five groups or a group number outside 1 to 5 gives -32563. A
// count of 15 texts (0x1F) gives -32765. Data that ends too early gives 301: no byte at all, two
// groups announced without their bytes, or one text announced of which three bytes are there.
INSTANTIATE_TEST_SUITE_P(
    Table, CustomerIDRefusals,
    testing::Values(RefusalCase{"SixGroups", "60", -32563}, RefusalCase{"FirstByteFF", "FF", -32563},
                    RefusalCase{"GroupZero", "1001", -32563}, RefusalCase{"GroupSix", "1061", -32563},
                    RefusalCase{"CountFifteen", "101F", -32765}, RefusalCase{"Empty", "", 301},
                    RefusalCase{"GroupBytesMissing", "20", 301}, RefusalCase{"TextMissing", "1011414243", 301}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(CustomerIDFile, BuildRefusesCountsTheFileCannotHold)
{
    HBCISecByteBlock image = Image("00");
    CustomerIDList list;
    // Six groups would still fit the nibble, but the file's limit is five, the same one the parser
    // keeps. For the count below, 16 does not fit into four bits and would spill into the group
    // number.
    list.groupCount = 6;
    EXPECT_EQ(CodeOf([&] { CHBCISmartCardAppGD23::BuildCustomerIDList(image, list); }), -32765);
    list.groupCount = 1;
    list.counts[0] = 16;
    EXPECT_EQ(CodeOf([&] { CHBCISmartCardAppGD23::BuildCustomerIDList(image, list); }), -32765);
    // Both counts have to be checked before the first byte is changed. Otherwise a refused list
    // would leave a half-built image that a caller might write to the card.
    EXPECT_EQ(ToHex(image), "00") << "nothing written";
}

// ---- the test cards ----------------------------------------------------------------

struct ReadOutcome {
    CardBankVerbindung verbindung;
    CStr255_AC extraText;
    CardKeyInfo signatureKey;
    CardKeyInfo encryptionKey;
    uint8_t signatureProfile = 0;
    uint8_t encryptionProfile = 0;
    bool empty = false;
};

class GDBankCards : public testing::Test {
protected:
    void TearDown() override
    {
        // The card is closed and deleted while its reader still exists; the reader is deleted
        // later, in the destructor. A test that ends before a card is in the reader has nothing to
        // clean up here.
        if (reader.HasCard()) {
            CHBCISmartCard* card = &reader.GetCard();
            card->Close();
            delete card;
        }
    }
    // Deletes the reader unless it was handed to the registry, in which case the pointer is null
    // and this does nothing. The members, `host` among them, are destroyed only after this body
    // has run.
    ~GDBankCards() override { delete owned; }

    CHBCISmartCardAppGD23& Insert(const char* profile)
    {
        EXPECT_TRUE(reader.InsertCard(profile));
        EXPECT_EQ(reader.DetectCard(), 0);
        // The GD22 and VR-NetWorld cards are looked up with the type kGD23 as well, so this one
        // function serves the three kinds of card.
        auto* app = dynamic_cast<CHBCISmartCardAppGD23*>(reader.GetCard().FindApplicationOfType(Chipkarte::kGD23));
        // The function returns a reference, and the ASSERT macros work only in functions that
        // return void. Throwing ends the test here, where going on would use a null pointer.
        if (app == nullptr)
            throw std::runtime_error("no GD application");
        return *app;
    }
    static ReadOutcome Read(CHBCISmartCardAppGD23& app, uint8_t n)
    {
        // Each call starts with a fresh outcome, so nothing from a record read earlier can show up
        // in the next one.
        ReadOutcome r;
        app.ReadBankverbindung(1, n, r.verbindung, r.extraText, r.signatureKey, r.encryptionKey, r.signatureProfile,
                               r.encryptionProfile, r.empty);
        return r;
    }
    // The commands since the last call.
    std::vector<std::string> NewCommands()
    {
        std::vector<std::string> all = reader.CommandsSent();
        // The start is limited to the size of the list, so an iterator beyond its end cannot arise
        // if the reader's list has become shorter since the last call.
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                                       all.end());
        // Moves the mark forward. Tests also call this without using the result, just to drop the
        // commands sent so far before the step they want to look at.
        seen = all.size();
        return fresh;
    }

    FakeHBCIHostScope<PINHost> host;
    // The customer-ID file as the card holds it now.
    CustomerIDList CustomerIDs()
    {
        CHBCISmartCard& card = reader.GetCard();
        uint16_t sw = 0;
        bool ok = false;
        HBCISecByteBlock parameters;
        // Goes to the card itself and not through the application under test, so the check shows
        // what was really stored. The answer to the selection also tells how long the file is.
        EXPECT_EQ(card.SelectFileByID(0x00, 0x00, 0xA604, &parameters, sw, ok, false), 0);
        // The file's length is taken from two bytes at offset 4 of the selection's answer, high
        // byte first. The block has to have that size before the read, which fills it.
        HBCISecByteBlock image(parameters.GetUShortBE(4));
        uint32_t position = 0;
        EXPECT_EQ(card.ReadBinaryAll(0, 0, position, image, sw, ok), 0);
        CustomerIDList list;
        CHBCISmartCardAppGD23::ParseCustomerIDList(image, list);
        return list;
    }

    // Null once the registry owns it.
    TestCardReader* owned = new TestCardReader("GD Bank Reader", CHBCISCReader::kClass1);
    // Bound to the object and not to the pointer, so it stays valid after `owned` has been set to
    // null. It has to be declared after `owned`, since members are initialised in the order of
    // their declaration.
    TestCardReader& reader = *owned;
    size_t seen = 0;
};

TEST_F(GDBankCards, ARecordIsReadWithItsCustomerIDProfileAndProductStamp)
{
    // Record 1 is the plain case; records 2 and 4 then differ in the service byte, in the source
    // of the customer ID and in the state of the keys.
    CHBCISmartCardAppGD23& app = Insert("gd23_bank");
    const ReadOutcome r = Read(app, 1);
    EXPECT_FALSE(r.empty);
    EXPECT_EQ(r.verbindung.countryCode, 280);
    EXPECT_EQ(r.verbindung.bankCode, 12345678);
    EXPECT_EQ(r.verbindung.userID.View(), "Kunde1");
    EXPECT_EQ(r.verbindung.commService, 2);
    EXPECT_EQ(r.verbindung.commAddress.View(), "banking.example.de");
    EXPECT_EQ(r.verbindung.commAddressSuffix.View(), "01");
    EXPECT_EQ(r.verbindung.bankText.View(), "Beispielbank");
    EXPECT_EQ(r.extraText.View(), "Zusatz");
    EXPECT_EQ(r.verbindung.customerID.View(), "KUNDE-A");
    EXPECT_EQ(r.verbindung.securityProfile, 5) << "both user keys in use";
    EXPECT_TRUE(r.verbindung.productName.IsEmpty());
    EXPECT_EQ(r.signatureProfile, 8);
    EXPECT_EQ(r.encryptionProfile, 8);
    EXPECT_TRUE(app.GetPIN()->IsVerified()) << "the PIN was asked for";

    // Record 2: the service as an ASCII digit, a group without texts, and an
    // encryption key pair not yet in use.
    const ReadOutcome second = Read(app, 2);
    EXPECT_EQ(second.verbindung.commService, 2);
    // This is the record's user ID. It stands in where the customer-ID file has no text for the
    // record, here because group 2 is there but empty, and for record 4 because the file ends
    // before its group.
    EXPECT_EQ(second.verbindung.customerID.View(), "user2");
    EXPECT_EQ(second.verbindung.securityProfile, 3);
    // Record 4: beyond the file's groups, a blank service byte.
    const ReadOutcome fourth = Read(app, 4);
    EXPECT_EQ(fourth.verbindung.commService, 2);
    EXPECT_EQ(fourth.verbindung.customerID.View(), "MEIER");
}

TEST_F(GDBankCards, EmptyAndDeletedRecordsReadNothingElse)
{
    CHBCISmartCardAppGD23& app = Insert("gd23_bank");
    // Gets the selection of the application and the PIN out of the way. Without this first read
    // their commands would appear in the lists compared below.
    Read(app, 1);
    for (uint8_t n : {uint8_t{3}, uint8_t{5}}) {
        NewCommands();
        const ReadOutcome r = Read(app, n);
        EXPECT_TRUE(r.empty);
        // For record 3 this is 00B2039400 and nothing more: once a record turns out empty, neither
        // the key status nor the customer-ID file is asked for.
        EXPECT_EQ(NewCommands(), (std::vector<std::string>{"00B2" + ToHex(&n, 1) + "9400"}));
    }
}

TEST_F(GDBankCards, RecordsBeyondTheCardsLimitAreRefused)
{
    CHBCISmartCardAppGD23& gd23 = Insert("gd23_bank");
    ReadOutcome r;
    // Makes sure the `true` expected after the refusal was set by the call. The flag has to be set
    // before the error is raised, since a caller may look at it afterwards.
    r.empty = false;
    EXPECT_EQ(CodeOf([&] {
                  gd23.ReadBankverbindung(1, 6, r.verbindung, r.extraText, r.signatureKey, r.encryptionKey,
                                          r.signatureProfile, r.encryptionProfile, r.empty);
              }),
              -32561);
    EXPECT_TRUE(r.empty);
    // Record 0 goes through the helper, as only the error counts here.
    EXPECT_EQ(CodeOf([&] { Read(gd23, 0); }), -32561) << "record 0 would be the card's current one";
}

TEST_F(GDBankCards, AVersion22CardEndsAfterTheSecondRecord)
{
    // This card has two records and not five, so the limit depends on the card. Record 2 is empty
    // but still readable, while record 3 is refused.
    CHBCISmartCardAppGD23& app = Insert("gd22_bank");
    EXPECT_EQ(Read(app, 1).verbindung.commService, 3);
    EXPECT_TRUE(Read(app, 2).empty);
    NewCommands();
    ReadOutcome r;
    EXPECT_EQ(CodeOf([&] {
                  app.ReadBankverbindung(1, 3, r.verbindung, r.extraText, r.signatureKey, r.encryptionKey,
                                         r.signatureProfile, r.encryptionProfile, r.empty);
              }),
              -32561);
    EXPECT_TRUE(r.empty);
    EXPECT_TRUE(NewCommands().empty()) << "the card is not asked";
}

// Here the fallback to the user ID has to work for a missing file, not just for a missing text.
// The read must not fail, and the security profile still has to be worked out.
TEST_F(GDBankCards, AGD23CardWithoutCustomerIDFileTakesTheUserID)
{
    CHBCISmartCardAppGD23& app = Insert("gd23_noids");
    const ReadOutcome r = Read(app, 1);
    EXPECT_EQ(r.verbindung.customerID.View(), "Kunde1");
    EXPECT_EQ(r.verbindung.securityProfile, 5);
}

TEST_F(GDBankCards, FindLooksAtOtherRecordsInAnyCase)
{
    CHBCISmartCardAppGD23& app = Insert("gd23_bank");
    CardBankVerbindung scratch;
    // The search compares country, bank code, user ID and service, and gives the record's number
    // or 0. "meier" finds MEIER in record 4. The argument after the service is a record to leave
    // out: with 4 there, as in the next line, nothing is found. An update uses this so as not to
    // collide with itself.
    EXPECT_EQ(app.FindBankverbindung(1, 280, CStr255_AC("11111111"), CStr255_AC("meier"), 2, 0, scratch), 4);
    EXPECT_EQ(app.FindBankverbindung(1, 280, CStr255_AC("11111111"), CStr255_AC("meier"), 2, 4, scratch), 0);
    EXPECT_EQ(app.FindBankverbindung(1, 280, CStr255_AC("11111111"), CStr255_AC("meier"), 3, 0, scratch), 0)
        << "another service";
    EXPECT_EQ(app.FindBankverbindung(1, 280, CStr255_AC("87654321"), CStr255_AC("USER2"), 2, 0, scratch), 2);
    EXPECT_EQ(app.FindBankverbindung(1, 276, CStr255_AC("87654321"), CStr255_AC("USER2"), 2, 0, scratch), 0);
}

// ---- the VR-NetWorld card ----------------------------------------------------------

TEST_F(GDBankCards, TheVRNetWorldRecordCarriesKeysProfilesAndCustomerID)
{
    CHBCISmartCardAppGD23& app = Insert("vrnetworld_bank");
    // The PIN counts as verified from here on, so no PIN command gets into the exact list compared
    // below.
    app.GetPIN()->MakeVerified(1);
    NewCommands();
    const ReadOutcome r = Read(app, 1);
    EXPECT_EQ(r.verbindung.userID.View(), "VRKunde");
    EXPECT_EQ(r.verbindung.commService, 3);
    // A GD card would show VRKunde here. On this card the customer ID is a field of the record
    // itself, so an empty field means that there is none.
    EXPECT_TRUE(r.verbindung.customerID.IsEmpty()) << "not filled from the user ID";
    EXPECT_EQ(r.signatureProfile, 0x10);
    EXPECT_EQ(r.signatureKey.status, 0x10);
    EXPECT_EQ(r.signatureKey.number, 1);
    EXPECT_EQ(r.encryptionKey.type, 'V');
    EXPECT_EQ(r.verbindung.securityProfile, 5);
    EXPECT_TRUE(r.verbindung.productName.IsEmpty());
    // The application first (detection left the master file selected), the
    // key status from A002 in the master file, then the application again.
    const std::string selectApp = "00A4040C09" + ToHex(CardAID::kVRNetWorld, 9);
    const std::vector<std::string> commands = NewCommands();
    // The read of record 1 comes right after the selection. The key status is then read as 16
    // bytes (0x10) from the start of A002. The application is selected again at the end, so that
    // the next read finds it selected. The customer-ID file is not touched.
    EXPECT_EQ(commands, (std::vector<std::string>{selectApp, "00B2019400", "00A4000C023F00", "00A4000C02A002", "00B0000110",
                                                  selectApp}));

    const ReadOutcome second = Read(app, 2);
    EXPECT_EQ(second.verbindung.customerID.View(), "KD-2");
    EXPECT_EQ(second.verbindung.securityProfile, 1) << "the record's codes say the keys are new";
}

// ---- writing, adding and deleting --------------------------------------------------

// The kernel's product as the stamps name it, for the life of a test.
class ProductScope {
public:
    ProductScope() { SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0")); }
    ~ProductScope() { SetHBCIProductIdentification(CStr255_AC(), CStr255_AC()); }
    ProductScope(const ProductScope&) = delete;
    ProductScope& operator=(const ProductScope&) = delete;
};

CardBankVerbindung Connection(const char* user, int16_t service = 2)
{
    CardBankVerbindung b;
    // Country and bank code are the same for all connections made here. Whether two of them
    // collide thus depends on the user ID and the service alone.
    b.countryCode = 280;
    b.bankCode = 12345678;
    b.userID = CStr255_AC(user);
    // Differs from the user IDs the tests pass in, so a customer ID that was really stored can be
    // told from the fallback to the user ID.
    b.customerID = CStr255_AC("KD-NEU");
    b.commService = service;
    b.commAddress = CStr255_AC("neu.example.de");
    return b;
}

// Compares beginnings only: a short prefix such as "0046" counts a whole kind of command, a long
// one a command with its data.
size_t Count(const std::vector<std::string>& commands, const std::string& prefix)
{
    return static_cast<size_t>(std::count_if(commands.begin(), commands.end(),
                                             [&](const std::string& c) { return c.starts_with(prefix); }));
}

TEST_F(GDBankCards, AWrittenRecordCarriesTheProductStampAndItsCustomerID)
{
    ProductScope product;
    CHBCISmartCardAppGD23& app = Insert("gd23_bank");
    CardBankVerbindung b = Connection("Neu");
    // Record 5 is empty on this card. The profile codes 6 and 6 are passed on purpose: the read
    // below reports 8, which shows that they were not stored.
    app.WriteBankverbindung(1, 5, b, CStr255_AC("extra"), CardKeyInfo{}, CardKeyInfo{}, 6, 6, true);
    auto* pin = dynamic_cast<CHBCISmartCardPINGD23*>(app.GetPIN());
    // An ASSERT, because the next line uses the pointer. The cast is needed to reach the second
    // PIN, which writing requires beside the one asked for when reading.
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(pin->IsUpdatePINVerified());

    const ReadOutcome r = Read(app, 5);
    EXPECT_FALSE(r.empty);
    EXPECT_EQ(r.verbindung.userID.View(), "Neu");
    EXPECT_EQ(r.verbindung.customerID.View(), "KD-NEU");
    EXPECT_EQ(r.extraText.View(), "extra");
    EXPECT_EQ(r.verbindung.productName.View(), "Zentavo");
    EXPECT_EQ(r.verbindung.productVersion.View(), "1.0");
    EXPECT_EQ(r.signatureProfile, 8) << "GD records keep no profile codes";
    // The other groups of the customer-ID file stay as they were.
    EXPECT_EQ(Read(app, 1).verbindung.customerID.View(), "KUNDE-A");
    EXPECT_EQ(Read(app, 2).verbindung.customerID.View(), "user2");
}

TEST_F(GDBankCards, UpdatingARecordWithItsOwnDataSucceedsWithAnothersNot)
{
    CHBCISmartCardAppGD23& app = Insert("gd23_bank");
    ReadOutcome r = Read(app, 2);
    r.verbindung.commAddress = CStr255_AC("anders.example.de");
    // Bank code, user ID and service are still those of record 2. The search for a duplicate has
    // to leave out the record being written, or no connection could be changed in place.
    app.WriteBankverbindung(1, 2, r.verbindung, r.extraText, r.signatureKey, r.encryptionKey, r.signatureProfile,
                            r.encryptionProfile, true);
    EXPECT_EQ(Read(app, 2).verbindung.commAddress.View(), "anders.example.de");
    const ReadOutcome fourth = Read(app, 4);
    // Now the data match record 4: same bank code, the same service 2, and "Meier" for the stored
    // MEIER. The update has to be refused although record 2 itself is a valid target.
    r.verbindung.bankCode = fourth.verbindung.bankCode;
    r.verbindung.userID = CStr255_AC("Meier");
    EXPECT_EQ(CodeOf([&] {
                  app.WriteBankverbindung(1, 2, r.verbindung, r.extraText, r.signatureKey, r.encryptionKey,
                                          r.signatureProfile, r.encryptionProfile, true);
              }),
              -32577);
}

TEST_F(GDBankCards, AddingTakesTheFirstEmptyRecordAndRefusesTheSameUserInAnyCase)
{
    CHBCISmartCardAppGD23& app = Insert("gd23_noids");
    // Kunde1 is already in record 1 with service 2, and the difference in case does not make
    // KUNDE1 another user. With service 3, as in the next line, the same user is accepted and gets
    // record 2.
    EXPECT_EQ(CodeOf([&] { app.AddBankVerbindung(1, Connection("KUNDE1")); }), -32577);
    EXPECT_EQ(app.AddBankVerbindung(1, Connection("KUNDE1", 3)), 2) << "another service";
    EXPECT_EQ(app.AddBankVerbindung(1, Connection("Zweiter")), 3) << "a deleted record is free";
    const ReadOutcome r = Read(app, 3);
    EXPECT_EQ(r.verbindung.userID.View(), "Zweiter");
    // Adding has no parameter for the extra text, so nothing may be left over from the deleted
    // record that was in this place.
    EXPECT_TRUE(r.extraText.IsEmpty());
}

TEST_F(GDBankCards, AFullCardHasNoRoom)
{
    CHBCISmartCardAppGD23& app = Insert("gd22_bank");
    // Record 1 is taken, so this fills the second and last record of the card. The next connection
    // is a different user, which leaves the lack of room as the reason for the 100.
    EXPECT_EQ(app.AddBankVerbindung(1, Connection("A")), 2);
    EXPECT_EQ(CodeOf([&] { app.AddBankVerbindung(1, Connection("B")); }), 100);
}

TEST_F(GDBankCards, DeletingAnEmptyRecordWritesNothing)
{
    CHBCISmartCardAppGD23& app = Insert("gd23_bank");
    // As the read has already selected the application and asked for the PIN, the deletion below
    // starts with its own first command. That command reads the record and finds it empty, which
    // ends the work.
    Read(app, 1);
    NewCommands();
    app.DeleteBankverbindung(1, 3);
    EXPECT_EQ(NewCommands(), (std::vector<std::string>{"00B2039400"}));
}

TEST_F(GDBankCards, DeletingReplacesPresentUserKeyPairsAndForgetsTheBankKeys)
{
    // The test needs real key pairs, and the reason for skipping it comes from a helper. It is
    // asked before the pool is made or a card inserted.
    if (const std::string reason = gdcardtest::CardKeysSkipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    cryptotest::TempFolder pool;
    for (const char* name : {"key1.pem", "key2.pem"})
        ASSERT_EQ(cryptotest::RunTool("openssl genrsa -out " + pool.File(name) + " 768"), 0);
    // The variable is set just around the insertion, which is when the card takes up its pool.
    // Removing it afterwards keeps the pool away from the cards of later tests.
    setenv("ZENTAVO_GD_KEY_POOL", pool.Path().c_str(), 1);
    CHBCISmartCardAppGD23& app = Insert("gd23_bank");
    unsetenv("ZENTAVO_GD_KEY_POOL");
    Read(app, 1);
    NewCommands();
    app.DeleteBankverbindung(1, 1);
    const std::vector<std::string> commands = NewCommands();
    // The record is overwritten in full: 0x9A is 154 bytes, hence 308 digits F. It happens once,
    // since with enough keys in the pool no restart is needed.
    EXPECT_EQ(Count(commands, "00DC0194" "9A" + std::string(308, 'F')), 1u);
    // Both user keys were on the card (status 10): new pairs under the
    // connection's key references.
    EXPECT_EQ(Count(commands, "0046008102"), 1u);
    EXPECT_EQ(Count(commands, "0046008602"), 1u);
    for (uint8_t kind : {uint8_t{0}, uint8_t{1}}) {
        for (uint8_t owner : {uint8_t{0}, uint8_t{1}}) {
            CardKeyInfo info;
            // The connection counts from 0 here but from 1 as a record number, so 0 belongs to
            // record 1. The loops cover signature and encryption for both owners, four keys in
            // all.
            app.ReadKeyInfo(app.GetKeyID(0, kind, owner, false), info);
            EXPECT_EQ(info.status, 8);
            EXPECT_EQ(info.type, kind == 0 ? 'S' : 'V');
            // 999 is written as number and version and has to be gone from no key: it marks the
            // new user pairs and the forgotten bank keys alike.
            EXPECT_EQ(info.number, 999);
            EXPECT_EQ(info.version, 999);
        }
    }
    EXPECT_TRUE(Read(app, 1).empty);
    // Group 1 of the customer-ID file holds no text now; the group count
    // stays.
    const CustomerIDList list = CustomerIDs();
    // Group 1 keeps its byte with a count of 0. Lowering the number of groups instead would also
    // cut off the group of record 2.
    EXPECT_EQ(list.groupCount, 2);
    EXPECT_EQ(list.counts[0], 0);
}

TEST_F(GDBankCards, AKeyPairTheCardCannotMakeIsMarkedUnusableAndTheDeletionRestarts)
{
    // No key pool: the card has no room for new key pairs. Each failed
    // generation leaves its key marked 8, so the next run writes it.
    CHBCISmartCardAppGD23& app = Insert("gd23_bank");
    Read(app, 1);
    NewCommands();
    app.DeleteBankverbindung(1, 1);
    const std::vector<std::string> commands = NewCommands();
    // The first run fails at one user key, the second at the other, and the third finds both
    // marked 8 and makes no more pairs. That is three writes of the record and two attempts at a
    // key pair, which stays within the three restarts allowed.
    EXPECT_EQ(Count(commands, "00DC01949A"), 3u);
    EXPECT_EQ(Count(commands, "0046"), 2u);
    CardKeyInfo info;
    app.ReadKeyInfo(app.GetKeyID(0, 0, 0, false), info);
    EXPECT_EQ(info.status, 8);
    EXPECT_EQ(info.number, 999);
    EXPECT_TRUE(Read(app, 1).empty);
}

TEST_F(GDBankCards, ADeletionThatKeepsFailingEndsAfterThreeRestarts)
{
    // Every UPDATE BINARY fails: the customer-ID file cannot be written.
    CHBCISmartCardAppGD23& app = Insert("gd23_stuck");
    Read(app, 1);
    NewCommands();
    // The error of the last run has to reach the caller; the restarts must not swallow it. The
    // limit matters because here nothing changes between the runs, so without it the deletion
    // would not end.
    EXPECT_EQ(CodeOf([&] { app.DeleteBankverbindung(1, 1); }), -32543);
    EXPECT_EQ(Count(NewCommands(), "00DC01949A"), 4u) << "the first run and three restarts";
}

TEST_F(GDBankCards, ACancelledPINEndsTheDeletionAtOnce)
{
    CHBCISmartCardAppGD23& app = Insert("gd23_bank");
    Read(app, 1);
    // Replaces the answers of the PIN host within the scope object. The read before has already
    // used its PIN, so the cancelled question is the one the deletion asks.
    host.host.answers = {PINHost::kCancel};
    NewCommands();
    EXPECT_EQ(CodeOf([&] { app.DeleteBankverbindung(1, 1); }), 400);
    // The question for the PIN has to come before the first write. If the record were emptied
    // first, a cancelled deletion would leave keys and customer ID without their connection.
    EXPECT_EQ(Count(NewCommands(), "00DC"), 0u);
    EXPECT_FALSE(Read(app, 1).empty);
}

TEST_F(GDBankCards, TheVRNetWorldCardWritesItsKeysIntoTheRecordAndOnlyAlertsOnDeletion)
{
    ProductScope product;
    CHBCISmartCardAppGD23& app = Insert("vrnetworld_bank");
    CardBankVerbindung b = Connection("VRNeu");
    // The key information is status, type, number and version: the signature key is in use with
    // number 1 and version 2, the encryption key has status 8. Unlike on a GD card, these values
    // and the codes 0x10 and 0x06 have to come back from the record.
    app.WriteBankverbindung(1, 3, b, CStr255_AC(), CardKeyInfo{0x10, 'S', 1, 2}, CardKeyInfo{0x08, 'V', 999, 999},
                            0x10, 0x06, true);
    NewCommands();
    const ReadOutcome r = Read(app, 3);
    EXPECT_EQ(r.verbindung.customerID.View(), "KD-NEU");
    EXPECT_EQ(r.signatureKey.number, 1);
    EXPECT_EQ(r.signatureKey.version, 2);
    EXPECT_EQ(r.encryptionKey.status, 0x08);
    EXPECT_EQ(r.signatureProfile, 0x10);
    EXPECT_EQ(r.encryptionProfile, 0x06);
    EXPECT_TRUE(r.verbindung.productName.IsEmpty()) << "written, not read back";
    // A604 is the customer-ID file. It must not be selected for this card, as the ID already came
    // with the record.
    EXPECT_EQ(Count(NewCommands(), "00A4000002A604"), 0u);

    // Leaves only the alerts of the deletion, so that the count of one below is exact.
    host.host.alerts.clear();
    app.DeleteBankverbindung(1, 3);
    const std::vector<std::string> commands = NewCommands();
    // The VR-NetWorld record is 200 bytes long (0xC8), so 400 digits F are needed. With the 154
    // bytes of a GD card the old keys and customer ID would stay in the record.
    EXPECT_EQ(Count(commands, "00DC0394C8" + std::string(400, 'F')), 1u);
    EXPECT_EQ(Count(commands, "00D6"), 0u) << "the key information stays";
    ASSERT_EQ(host.host.alerts.size(), 1u);
    EXPECT_EQ(host.host.alerts[0], std::string(GetHBCIText(9000, 16).View()));
    EXPECT_TRUE(Read(app, 3).empty);
}

// ---- the entries -------------------------------------------------------------------

class GDBankEntries : public GDBankCards {
protected:
    void SetUp() override
    {
        // The registry keeps its readers for the life of the process.
        CHBCISCReaderHandler::GetInstance().AddReader(name, std::exchange(owned, nullptr));
        // Set after the reader is known to the registry. The entries answer -32516 while the
        // kernel is not started, as the read test checks at its end.
        SetKernelStarted(true);
    }
    void TearDown() override
    {
        SetKernelStarted(false);
        // Has to be called by hand, as overriding replaces the base version. Otherwise the card
        // would stay in a reader that lives on in the registry.
        GDBankCards::TearDown();
    }
    // Has to be the same text as the name given to the reader in the base class, because the
    // entries find the reader by it.
    const CStr255_AC name{"GD Bank Reader"};
};

TEST_F(GDBankEntries, TheReadEntryEndsTheListWithNoSuchAnswer)
{
    Insert("gd22_bank");
    CardBankVerbindung b;
    // A value that is neither of the two answers, so the 0 expected below must have been written
    // by the entry.
    unsigned char empty = 9;
    // 0x0101 is 257, beyond the card's records; its low byte 0x01 is record 1.
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 0x0101, &b, &empty), 0) << "the low byte counts";
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(b.bankCode, 12345678);
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 2, &b, &empty), 0);
    EXPECT_EQ(empty, 1);
    empty = 0;
    // A caller can read records upwards until this code comes. The application itself raises
    // -32561 for the same record, so the entry translates the error, and it still sets the flag to
    // 1.
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 3, &b, &empty), -32511);
    EXPECT_EQ(empty, 1);
    // The flag is optional and may be null without changing the answer. The connection is not: a
    // null pointer there gives 100, as the next line shows.
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 3, &b, nullptr), -32511);
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 1, nullptr, nullptr), 100);
    const CStr255_AC unknown("Kein Leser");
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(unknown.Pascal(), 1, &b, nullptr), -32609);
    SetKernelStarted(false);
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 1, &b, nullptr), -32516);
}

TEST_F(GDBankEntries, ACardWithoutGDApplicationIsRefused)
{
    // The fixture's Insert cannot be used, since it throws when the card has no GD application,
    // which is the very case wanted here.
    ASSERT_TRUE(reader.InsertCard("geldkarte"));
    ASSERT_EQ(reader.DetectCard(), 0);
    CardBankVerbindung b;
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 1, &b, nullptr), -32587);
    int16_t record = 0;
    EXPECT_EQ(HBCIChipCardRDHAddBankverbindung(name.Pascal(), b, &record), -32587);
    EXPECT_EQ(HBCIChipCardRDHDeleteBankverbindung(name.Pascal(), 1), -32587);
}

TEST_F(GDBankEntries, AServiceThreeConnectionTakesACompanionRecord)
{
    Insert("gd23_noids");
    // The card has record 1 taken and records 2 and 3 free, just enough for a connection and its
    // companion.
    int16_t record = 0;
    NewCommands();
    EXPECT_EQ(HBCIChipCardRDHAddBankverbindung(name.Pascal(), Connection("HTTPS", 3), &record), 0);
    EXPECT_EQ(record, 2);
    // The user encryption key of connection 2 (KID 4) is marked active
    // without TANs.
    EXPECT_EQ(Count(NewCommands(), "00D6002108" "01FFFFFFFF000000"), 1u);
    CardBankVerbindung b;
    unsigned char empty = 1;
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 3, &b, &empty), 0);
    EXPECT_EQ(empty, 0);
    // The companion has the same user as record 2 but service 99, stored as the byte 0x99. The
    // different service is also what keeps the two from counting as duplicates.
    EXPECT_EQ(b.commService, 99);
    EXPECT_EQ(b.userID.View(), "HTTPS");
}

TEST_F(GDBankEntries, AFailedCompanionTakesTheFirstRecordBack)
{
    Insert("gd22_bank");
    int16_t record = 0;
    // Only record 2 is free. The connection goes there, the companion finds no room, and its error
    // 100 is the one reported. Record 2 has to be empty again afterwards, since half a pair would
    // block the card's last place.
    EXPECT_EQ(HBCIChipCardRDHAddBankverbindung(name.Pascal(), Connection("HTTPS", 3), &record), 100);
    CardBankVerbindung b;
    unsigned char empty = 0;
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 2, &b, &empty), 0);
    EXPECT_EQ(empty, 1);
}

TEST_F(GDBankEntries, UpdateKeepsWhatTheCardHoldsBesideTheConnection)
{
    Insert("gd23_bank");
    CardBankVerbindung b;
    // Reads the connection first and changes one field, the way a caller would. The structure does
    // not carry the extra text, so the entry has to take it from the card when it writes the
    // record back.
    ASSERT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 1, &b, nullptr), 0);
    b.commAddress = CStr255_AC("update.example.de");
    EXPECT_EQ(HBCIChipCardRDHUpdateBankverbindung(name.Pascal(), 1, b), 0);
    // The application is taken from the card already inserted. Calling Insert again would put in a
    // card afresh, and the update would not be visible on it.
    CHBCISmartCardAppGD23& app =
        *dynamic_cast<CHBCISmartCardAppGD23*>(reader.GetCard().FindApplicationOfType(Chipkarte::kGD23));
    const ReadOutcome r = Read(app, 1);
    EXPECT_EQ(r.verbindung.commAddress.View(), "update.example.de");
    EXPECT_EQ(r.extraText.View(), "Zusatz");
    b.userID = CStr255_AC("MEIER");
    b.bankCode = 11111111;
    // Bank code, service 2 and user now match record 4, so the update of record 1 is refused.
    EXPECT_EQ(HBCIChipCardRDHUpdateBankverbindung(name.Pascal(), 1, b), -32577);
    // The connection still holds the colliding data, yet the error is the one for the record
    // number: the number is checked before the search for a duplicate.
    EXPECT_EQ(HBCIChipCardRDHUpdateBankverbindung(name.Pascal(), 7, b), -32561);
    EXPECT_EQ(HBCIChipCardRDHDeleteBankverbindung(name.Pascal(), 3), 0) << "an empty record";
}

} // namespace

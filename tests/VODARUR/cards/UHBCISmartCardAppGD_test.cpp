// GD signature card applications: the key-information entries and KIDs, the
// scan of the public-key file as byte tables, and the GD23, GD22 and
// VR-NetWorld test cards (tests/cards/gd_cards.py) read, keyed and signing;
// signatures are checked with openssl against the card's key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CHBCIKeyDEGs.h"
#include "CHBCIProtokollHandler.h"
#include "CardTestSupport.h"
#include "CryptoTestTools.h"
#include "DDVCardReader.h"
#include "GDCardSignatureCheck.h"
#include "TestCardReader.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardHandler.h"
#include "UHBCISmartCardPINGD.h"

namespace {

// ---- key information ------------------------------------------------------------

struct KeyInfoCase {
    // Names the generated test case, so it has to be unique within its table and made of letters
    // and digits; the same holds for the other case structs here.
    const char* name;
    const char* entry; // 8 bytes as text after status and type
    // The expected number, read from the first three characters of the text; the version comes
    // from the last three. Either is kKeyInfoNotAvailable when its characters are blank or are not
    // a plain number.
    int32_t number;
    int32_t version;
};

class KeyInfoEntries : public testing::TestWithParam<KeyInfoCase> {};

TEST_P(KeyInfoEntries, ReadAsNumbersOrNotAvailable)
{
    const KeyInfoCase& c = GetParam();
    uint8_t bytes[8] = {0x10, 'S'};
    // Copies the six text characters behind the two leading bytes: three for the number, three for
    // the version. The terminating zero of the literal is left out, so a table entry needs exactly
    // six characters.
    std::memcpy(bytes + 2, c.entry, 6);
    const CardKeyInfo info = ParseKeyInfo(bytes);
    EXPECT_EQ(info.status, 0x10);
    EXPECT_EQ(info.type, 'S');
    EXPECT_EQ(info.number, c.number);
    EXPECT_EQ(info.version, c.version);
}

// The two fields are judged separately. "5  12 " splits into "5  " and "12 " and gives 5 and 12,
// trailing blanks being ignored. "1 2007" splits into "1 2", which a blank inside makes
// unavailable, and "007", which still reads as 7.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyInfoEntries,
    testing::Values(KeyInfoCase{"Digits", "999002", 999, 2},
                    KeyInfoCase{"Blanks", "      ", kKeyInfoNotAvailable, kKeyInfoNotAvailable},
                    KeyInfoCase{"LeftAligned", "5  12 ", 5, 12},
                    KeyInfoCase{"NotDigits", "9x9\xFF\xFF\xFF", kKeyInfoNotAvailable, kKeyInfoNotAvailable},
                    KeyInfoCase{"InnerBlank", "1 2007", kKeyInfoNotAvailable, 7}),
    [](const testing::TestParamInfo<KeyInfoCase>& info) { return std::string(info.param.name); });

TEST(KeyInfoEntry, IsWrittenLeftAlignedWithBlanksForNotAvailable)
{
    uint8_t bytes[8] = {};
    // The 16-bit argument carries the type in its high byte and the status in its low byte, while
    // the entry holds the status first: 0x5608 becomes the bytes 08 56.
    BuildKeyInfo(static_cast<uint16_t>(('V' << 8) | 0x08), kKeyInfoNotAvailable, 7, bytes);
    // The literal is split by field: status and type, number, version. The missing number becomes
    // three blanks (20), and the version 7 becomes "7" and two blanks (37 20 20).
    EXPECT_EQ(ToHex(bytes, 8), "0856" "202020" "372020");
    BuildKeyInfo(static_cast<uint16_t>(('S' << 8) | 0x10), 999, 0, bytes);
    // A version of 0 is a real value and is written as "0" and two blanks, unlike
    // kKeyInfoNotAvailable, which leaves blanks throughout.
    EXPECT_EQ(ToHex(bytes, 8), "1053" "393939" "302020");
    // Four digits do not fit the field.
    EXPECT_EQ(CodeOf([&] { BuildKeyInfo(0, 1000, 1, bytes); }), -32001);
    // A negative number that is not kKeyInfoNotAvailable is refused with the same code as one that
    // is too long.
    EXPECT_EQ(CodeOf([&] { BuildKeyInfo(0, 1, -5, bytes); }), -32001);
}

// ---- the public-key file ----------------------------------------------------------

std::vector<uint8_t> Sequence(uint8_t first, size_t count)
{
    // Counts upwards from `first`, so neighbouring bytes differ and a reversed modulus cannot be
    // mistaken for one left as it stands. Sequence(0x10, 128) runs from 10 to 8F.
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// An entry as the cards hold it; `format` 9 stores the modulus least
// significant byte first.
std::vector<uint8_t> Entry(bool vr, uint8_t kid, const std::vector<uint8_t>& modulus,
                           const std::vector<uint8_t>& exponent, uint8_t format)
{
    const uint8_t length = static_cast<uint8_t>(modulus.size());
    // These six bytes fix the positions the broken-entry table relies on: the marker at byte 2,
    // the format at 6, the key tag at 9, the modulus length at 14, the exponent length at 16, the
    // filler length at 18, the second KID at 19 and the modulus from 20.
    std::vector<uint8_t> e = vr ? FromHex("00 008E 000000") : FromHex("00 006D9A0F 80");
    // A GD entry carries its KID in byte 0 and again in byte 19. A VR-NetWorld entry has 00 here,
    // which leaves byte 19 as the place to look it up.
    e[0] = vr ? 0x00 : kid;
    e.push_back(format);
    e.push_back(0x00);
    for (uint8_t b : FromHex(vr ? "808E 08010110" : "806D 08010110"))
        e.push_back(b);
    e.push_back(length);
    for (uint8_t b : FromHex(vr ? "1304 00" : "1303 00"))
        e.push_back(b);
    // Modulus length and filler length must add up to 96, or to 128 for VR-NetWorld. A GD modulus
    // of 64 bytes therefore gives 32 here.
    e.push_back(static_cast<uint8_t>((vr ? 128 : 96) - length));
    e.push_back(kid);
    e.insert(e.end(), modulus.begin(), modulus.end());
    e.insert(e.end(), exponent.begin(), exponent.end());
    // Entries have a fixed size, which the scan needs to step from one to the next. The exponent
    // follows the modulus directly, even a short one, and zeros fill the rest up to 121 or 154
    // bytes.
    e.resize(vr ? 154 : 121);
    return e;
}

// Puts the one-byte entry count in front of the entries. Offsets include that byte, so the first
// entry is at 1 and the second at 1 + 121 = 122, or 1 + 154 = 155 for VR-NetWorld.
HBCISecByteBlock File(const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint8_t> bytes{static_cast<uint8_t>(entries.size())};
    for (const auto& entry : entries)
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Takes its argument by value, so the caller's bytes keep their order, and returns hex text ready
// to compare with ToHex.
std::string Reversed(std::vector<uint8_t> bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    return ToHex(bytes.data(), bytes.size());
}

// Collects protocol lines for as long as the object lives, by taking the place of the writer in
// the shared protocol handler. Create it just before the call to be watched, since earlier lines
// are not seen.
class LogLines : public CHBCIProtokollWriter {
public:
    LogLines()
    {
        CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
        // The old setting has to be read before logging is switched on, or the destructor would
        // restore the wrong state.
        fWasEnabled = handler.IsProtokollEnabled();
        handler.SetProtokollEnabled(true);
        fPrevious = handler.SetWriter(this);
    }
    ~LogLines() override
    {
        // The handler outlives this object, so the earlier writer must be put back; otherwise the
        // handler would keep a pointer to a destroyed writer.
        CHBCIProtokollHandler::GetInstance().SetWriter(fPrevious);
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(fWasEnabled);
    }
    void Open() override {}
    void Close() override {}
    // Makes a string of its own from the view, because the text behind a view may be gone once the
    // call returns.
    void WriteLine(std::string_view line, int32_t, bool) override { lines.emplace_back(line); }
    void WriteCryptedBytes(std::span<const unsigned char>) override {}
    // The lines that start with `prefix`.
    std::vector<std::string> Starting(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.starts_with(prefix))
                found.push_back(line);
        return found;
    }

    std::vector<std::string> lines;

private:
    // The writer that was active before, held without ownership just to be handed back.
    CHBCIProtokollWriter* fPrevious = nullptr;
    bool fWasEnabled = false;
};

struct ReversalCase {
    const char* name;
    bool vr;
    uint8_t format;
    bool modulusReversed;
    bool exponentReversed;
};

class PublicKeyReversal : public testing::TestWithParam<ReversalCase> {};

// Checks the byte order of both key parts on the second entry of the file, which also shows that
// the scan steps over an entry by its fixed size.
TEST_P(PublicKeyReversal, FollowsTheFormatByteAndTheCardKind)
{
    const ReversalCase& c = GetParam();
    // The GD case uses a 64-byte modulus in a field for 96, so the scan must go by the length byte
    // and find the exponent right behind the shorter modulus.
    const std::vector<uint8_t> modulus = Sequence(0x10, c.vr ? 128 : 64);
    // Neither exponent reads the same backwards (01000100 turns into 00010001, 030201 into
    // 010203), so a missing or extra reversal shows up.
    const std::vector<uint8_t> exponent = c.vr ? FromHex("01000100") : FromHex("030201");
    // A first entry of another KID is passed over.
    const HBCISecByteBlock file = File({Entry(c.vr, 0x84, Sequence(1, 96), exponent, 8),
                                        Entry(c.vr, 0x83, modulus, exponent, c.format)});
    const PublicKeyEntry entry = ScanPublicKeyFile(file, 0x83, c.vr);
    EXPECT_TRUE(entry.found);
    EXPECT_TRUE(entry.valid);
    EXPECT_EQ(entry.offset, c.vr ? 155 : 122);
    EXPECT_EQ(ToHex(entry.modulus), c.modulusReversed ? Reversed(modulus) : ToHex(modulus.data(), modulus.size()));
    EXPECT_EQ(ToHex(entry.exponent),
              c.exponentReversed ? Reversed(exponent) : ToHex(exponent.data(), exponent.size()));
}

// The modulus is reversed just for format 9. The exponent of a GD card is reversed with either
// format tried here, that of a VR-NetWorld card with format 9 alone.
INSTANTIATE_TEST_SUITE_P(Formats, PublicKeyReversal,
                         testing::Values(ReversalCase{"GDFormat9", false, 9, true, true},
                                         ReversalCase{"GDOtherFormat", false, 8, false, true},
                                         ReversalCase{"VRFormat9", true, 9, true, true},
                                         ReversalCase{"VROtherFormat", true, 8, false, false}),
                         [](const testing::TestParamInfo<ReversalCase>& info) { return std::string(info.param.name); });

struct BrokenEntryCase {
    const char* name;
    bool vr;
    size_t offset; // the byte of the entry that is changed
};

class BrokenEntries : public testing::TestWithParam<BrokenEntryCase> {};

// One flipped bit in a checked byte must cost the entry its validity, while its KID still matches
// and its place is still reported.
TEST_P(BrokenEntries, AreFoundButNotValid)
{
    const BrokenEntryCase& c = GetParam();
    std::vector<uint8_t> entry = Entry(c.vr, 0x82, Sequence(1, c.vr ? 128 : 96), FromHex("01000100"), 9);
    // The entry is well-formed up to here, so the changed byte is the sole reason for refusal. At
    // offset 18 the filler length 0 becomes 1, and 96 + 1 no longer makes 96.
    entry[c.offset] ^= 0x01;
    const PublicKeyEntry found = ScanPublicKeyFile(File({entry}), 0x82, c.vr);
    EXPECT_TRUE(found.found);
    EXPECT_FALSE(found.valid);
    EXPECT_EQ(found.offset, 1);
    // A refused entry hands out no modulus, so a caller cannot pick up half-checked key bytes.
    EXPECT_TRUE(found.modulus.empty());
}

// The offsets are positions in the bytes that Entry() builds. A second-KID case exists for GD
// alone: for VR-NetWorld byte 19 is the lookup byte itself, so changing it would make the entry a
// different one.
INSTANTIATE_TEST_SUITE_P(
    Checks, BrokenEntries,
    testing::Values(BrokenEntryCase{"GDMarker", false, 2}, BrokenEntryCase{"GDTag80", false, 5},
                    BrokenEntryCase{"GDKeyTag", false, 9}, BrokenEntryCase{"GDAlgorithm", false, 12},
                    BrokenEntryCase{"GDExponentLength", false, 16}, BrokenEntryCase{"GDZero", false, 17},
                    BrokenEntryCase{"GDLengthSum", false, 18}, BrokenEntryCase{"GDSecondKID", false, 19},
                    BrokenEntryCase{"VRMarker", true, 2}, BrokenEntryCase{"VRKeyTag", true, 9},
                    BrokenEntryCase{"VRExponentLength", true, 16}, BrokenEntryCase{"VRLengthSum", true, 18}),
    [](const testing::TestParamInfo<BrokenEntryCase>& info) { return std::string(info.param.name); });

TEST(PublicKeyFile, WithoutEntriesNothingIsFoundAndTheCountIsLogged)
{
    LogLines log;
    // The file is the single count byte 00. With no entry there is also no free place to offer, so
    // `found` stays false.
    const PublicKeyEntry entry = ScanPublicKeyFile(File({}), 0x81, false);
    EXPECT_FALSE(entry.found);
    EXPECT_FALSE(entry.valid);
    EXPECT_EQ(log.Starting("CHBCISmartCardGD23::GetPublicKey"),
              (std::vector<std::string>{"CHBCISmartCardGD23::GetPublicKey missing IPF entry KID:81, count:0"}));
    EXPECT_TRUE(log.Starting("  entry").empty());
}

TEST(PublicKeyFile, ARepeatedStandardKIDIsTheFreeEntry)
{
    LogLines log;
    const std::vector<uint8_t> key = Sequence(1, 96);
    const HBCISecByteBlock file = File({Entry(false, 0x81, key, FromHex("010001"), 9),
                                        Entry(false, 0x81, key, FromHex("010001"), 9)});
    // KID 85 is not in the file. The first 81 is in use, but its repetition counts as a free
    // place, at 1 + 121 = 122. `found` without `valid` thus means a place for a key, not a key.
    const PublicKeyEntry entry = ScanPublicKeyFile(file, 0x85, false);
    EXPECT_TRUE(entry.found);
    EXPECT_FALSE(entry.valid);
    EXPECT_EQ(entry.offset, 122);
    EXPECT_EQ(log.Starting("  entry"),
              (std::vector<std::string>{"  entry KID:81/81 offset:1", "  entry KID:81/81 offset:122"}));
}

TEST(PublicKeyFile, AnEntryWithoutStandardKIDIsFreeAndOnlyStandardOnesAreNot)
{
    const std::vector<uint8_t> key = Sequence(1, 96);
    HBCISecByteBlock standard = File({Entry(false, 0x8E, key, FromHex("010001"), 9),
                                      Entry(false, 0x9A, key, FromHex("010001"), 9)});
    // 8E and 9A count as standard KIDs and appear once, so neither entry is free and nothing is
    // found.
    EXPECT_FALSE(ScanPublicKeyFile(standard, 0x85, false).found);
    const HBCISecByteBlock free = File({Entry(false, 0x91, key, FromHex("010001"), 9),
                                        Entry(false, 0x00, key, FromHex("010001"), 9)});
    const PublicKeyEntry entry = ScanPublicKeyFile(free, 0x85, false);
    EXPECT_TRUE(entry.found);
    EXPECT_EQ(entry.offset, 122);
    // The VR-NetWorld card's lookup byte is byte 19.
    const HBCISecByteBlock vr = File({Entry(true, 0x8F, Sequence(1, 128), FromHex("01000100"), 9),
                                      Entry(true, 0x90, Sequence(1, 128), FromHex("01000100"), 9)});
    // Both entries hold 00 in byte 0, so byte 19 decides: 8F is a standard KID and 90 is not,
    // which makes the second entry, at 1 + 154, the free one.
    EXPECT_EQ(ScanPublicKeyFile(vr, 0x85, true).offset, 155);
}

TEST(PublicKeyFile, AFileShorterThanItsCountEndsTheScanWithoutAKey)
{
    const std::vector<uint8_t> entry = Entry(false, 0x83, Sequence(1, 96), FromHex("010001"), 9);
    HBCISecByteBlock file = File({entry, entry});
    // The count byte still says two entries, but 100 bytes do not hold even the first one of 121,
    // so the scan must stop at the end of the data instead of trusting the count.
    file.resize(100);
    const PublicKeyEntry found = ScanPublicKeyFile(file, 0x82, false);
    EXPECT_FALSE(found.found);
    EXPECT_FALSE(found.valid);
}

// ---- KIDs against a scripted card -------------------------------------------------------

struct KeyIDCase {
    const char* name;
    ChipkartenTyp type;
    uint8_t index;
    // 0 asks for the signature key and 1 for the encryption key; the owner below is 0 for the user
    // and 1 for the bank.
    uint8_t kind;
    uint8_t owner;
    bool fromCard;
    const char* indexByte; // the card's answer when read
    // The expected values follow 4 * index + 1, plus 2 for the bank, minus 1 for encryption: the
    // bank's encryption key of index 4 is 16 + 1 + 2 - 1 = 18. VR-NetWorld counts with index 0
    // whatever index is given. With the index byte read from the card the owner makes no
    // difference: 02 gives 4 * 2 + 1 = 9 even for the bank.
    uint8_t kid;
    const char* selects;   // the SELECT commands sent, in order
};

class KeyIDs : public testing::TestWithParam<KeyIDCase> {};

TEST_P(KeyIDs, FollowTheConnectionKindAndOwner)
{
    const KeyIDCase& c = GetParam();
    ScriptedReader reader(1);
    auto* card = new CHBCISmartCard();
    card->SetUnmanaged(true);
    reader.AttachCard(card);
    CHBCISmartCardAppGD23* app = nullptr;
    if (c.type == Chipkarte::kVRNetWorld)
        app = new CHBCISmartCardAppVRNetWorld(*card);
    else
        app = new CHBCISmartCardAppGD23(*card);
    // Queues two answers to SELECT and then the index byte. The VR-NetWorld card selects the
    // master file before the key information file; a GD card sends one SELECT, so one answer is
    // dropped for it below.
    if (c.fromCard)
        reader.answers = {"9000", "9000", std::string(c.indexByte) + "9000"};
    if (c.fromCard && c.type != Chipkarte::kVRNetWorld)
        reader.answers.pop_front();
    EXPECT_EQ(app->GetKeyID(c.index, c.kind, c.owner, c.fromCard), c.kid);
    std::string selects;
    // Compares the SELECT commands alone, so reading the index byte does not matter here. The
    // blank added after a command matches the one that ends the expected constants.
    for (const std::string& command : reader.commands)
        if (command.starts_with("00A4"))
            selects += command + " ";
    EXPECT_EQ(selects, c.selects);
}

TEST(GDApplication, HasNoCardNumberBlockBeforeInit)
{
    ScriptedReader reader(1);
    auto* card = new CHBCISmartCard();
    card->SetUnmanaged(true);
    reader.AttachCard(card);
    auto* app = new CHBCISmartCardAppGD23(*card);
    EXPECT_FALSE(app->HasCardID());
    EXPECT_EQ(CodeOf([&] { app->GetCID(); }), 100);
    EXPECT_EQ(app->GetCardVersion(), 0);
    auto block = std::make_unique<HBCISecByteBlock>(FromHex("0012345678").data(), 5);
    app->SetCardNumberBlock(std::move(block));
    // The block holds two decimal digits per byte, so 00 12 34 56 78 reads as 12345678 and leading
    // zeros fall away.
    EXPECT_EQ(CardNumberFromBlock(app->GetCID()), 12345678u);
    // Without a PIN the application cannot be left.
    EXPECT_EQ(CodeOf([&] { app->OnDeactivated(); }), 100);
}

// SELECT by file identifier without response data; A602 is the file that holds the key information
// on the GD cards. The VR-NetWorld card goes through the master file 3F00 to A002.
constexpr const char* kSelectKeyInfo = "00A4000C02A602 ";
constexpr const char* kSelectVRKeyInfo = "00A4000C023F00 00A4000C02A002 ";

INSTANTIATE_TEST_SUITE_P(
    Table, KeyIDs,
    testing::Values(
        KeyIDCase{"BankSignatureOfTheThird", Chipkarte::kGD23, 2, 0, 1, false, "", 11, kSelectKeyInfo},
        KeyIDCase{"UserEncryptionOfTheThird", Chipkarte::kGD23, 2, 1, 0, false, "", 8, kSelectKeyInfo},
        KeyIDCase{"UserSignatureOfTheFirst", Chipkarte::kGD23, 0, 0, 0, false, "", 1, kSelectKeyInfo},
        KeyIDCase{"BankEncryptionOfTheFifth", Chipkarte::kGD23, 4, 1, 1, false, "", 18, kSelectKeyInfo},
        KeyIDCase{"FromTheIndexByte", Chipkarte::kGD23, 4, 0, 1, true, "02", 9, kSelectKeyInfo},
        KeyIDCase{"IndexByteIsMasked", Chipkarte::kGD23, 0, 1, 0, true, "09", 4, kSelectKeyInfo},
        KeyIDCase{"VROneKeySet", Chipkarte::kVRNetWorld, 3, 0, 0, false, "", 1, kSelectVRKeyInfo},
        KeyIDCase{"VRUserEncryptionOfTheFourth", Chipkarte::kVRNetWorld, 3, 1, 0, false, "", 0, kSelectVRKeyInfo},
        KeyIDCase{"VRBankSignature", Chipkarte::kVRNetWorld, 3, 0, 1, false, "", 3, kSelectVRKeyInfo}),
    [](const testing::TestParamInfo<KeyIDCase>& info) { return std::string(info.param.name); });

// ---- the test cards ---------------------------------------------------------------------

// A pool of 768-bit test keys for the card's key generation, made with
// openssl for the test and named to the card process through its
// environment.
class KeyPool {
public:
    explicit KeyPool(int count)
    {
        for (int i = 1; i <= count; ++i) {
            const std::string key = File(i);
            // After the first failure the short circuit skips the remaining openssl runs, and
            // `made` stays false for the test to check.
            made = made && cryptotest::RunTool("openssl genrsa -out " + key + " 768") == 0;
        }
        // A process takes over its environment when it starts, so a test has to build the pool
        // before it inserts the card.
        setenv("ZENTAVO_GD_KEY_POOL", fFolder.Path().c_str(), 1);
    }
    // Clearing the variable matters to later tests: the failed key generation below depends on
    // there being no pool.
    ~KeyPool() { unsetenv("ZENTAVO_GD_KEY_POOL"); }
    KeyPool(const KeyPool&) = delete;
    KeyPool& operator=(const KeyPool&) = delete;

    std::string File(int i) const { return fFolder.File("key" + std::to_string(i) + ".pem"); }
    // Whether `signature` is the card's signature of `hash` with key i.
    bool Verifies(int i, const HBCISecByteBlock& hash, const HBCISecByteBlock& signature) const
    {
        return gdcardtest::IsCardSignature(File(i), hash, signature);
    }

    bool made = true;

private:
    cryptotest::TempFolder fFolder;
};

class GDCards : public testing::Test {
protected:
    void TearDown() override
    {
        // Detection may have failed, so there may be no card to close. The test deletes the card
        // itself, and afterwards the shared handler must not list one any longer.
        if (reader.HasCard()) {
            CHBCISmartCard* card = &reader.GetCard();
            card->Close();
            delete card;
        }
        EXPECT_EQ(CHBCISmartCardHandler::GetInstance().GetCount(), 0);
    }
    template <class App>
    App* Detect(const char* profile)
    {
        // The expectations here do not stop the test, so a missing card or an application of
        // another class comes back as nullptr, which the tests check before going on.
        EXPECT_TRUE(reader.InsertCard(profile));
        EXPECT_EQ(reader.DetectCard(), 0);
        if (!reader.HasCard())
            return nullptr;
        // Also finds the GD22 and VR-NetWorld applications, which answer to the GD23 type besides
        // their own; the cast then tells which class it really is.
        return dynamic_cast<App*>(reader.GetCard().FindApplicationOfType(Chipkarte::kGD23));
    }
    std::vector<std::string> CommandsFrom(size_t first) const
    {
        const std::vector<std::string> all = reader.CommandsSent();
        // Limiting `first` to the number of commands keeps the start iterator within the list.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }
    static HBCISecByteBlock Hash()
    {
        const std::vector<uint8_t> bytes = FromHex("000102030405060708090A0B0C0D0E0F10111213");
        return HBCISecByteBlock(bytes.data(), 20);
    }

    // Declared before the reader, so it is in place when the reader is built and lasts until the
    // reader is gone.
    FakeHBCIHostScope<PINHost> host;
    TestCardReader reader{"GD Reader", CHBCISCReader::kClass1};
};

TEST_F(GDCards, AVersion23CardIsAGD23WithFiveConnections)
{
    auto* app = Detect<CHBCISmartCardAppGD23>("gd23");
    ASSERT_NE(app, nullptr);
    // The cast in Detect would also accept a class derived from the GD23 application, so the GD22
    // class is ruled out explicitly.
    EXPECT_EQ(dynamic_cast<CHBCISmartCardAppGD22*>(app), nullptr);
    EXPECT_EQ(app->GetType(), Chipkarte::kGD23);
    EXPECT_EQ(app->GetMaxBVIndex(), 5);
    EXPECT_EQ(app->GetCardVersion(), 0x23);
    EXPECT_EQ(app->GetCardNumber(), 1234567890u);
    EXPECT_EQ(app->GetCIDShortNumber(), 123456u);
    EXPECT_EQ(ToHex(app->GetCID()), "1234567890");
    EXPECT_EQ(CardNumberFromBlock(app->GetCID()), 1234567890u);
    // The card's own identification contains both numbers checked above: after D27601 come 123456
    // and 1234567890, then 00.
    EXPECT_EQ(ToHex(reader.GetCard().GetCID()), "D27601123456123456789000");
    auto* pin = dynamic_cast<CHBCISmartCardPINGD23*>(reader.GetCard().GetPIN(CHBCISmartCardPINGD23::kType));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(app->GetPIN(), pin);
    // EF_ID is read in the master file, the version asked for after it.
    const std::vector<std::string> commands = reader.CommandsSent();
    const auto cid = std::find(commands.begin(), commands.end(), "00B0810000");
    ASSERT_NE(cid, commands.end());
    // READ BINARY with 81 names the file by a short identifier, which applies within the selected
    // directory. The master file must therefore be selected directly before it.
    EXPECT_EQ(*(cid - 1), "00A4000C023F00");
    EXPECT_EQ(commands.back(), "80F6000100");
}

TEST_F(GDCards, AVersion22CardIsAGD22WithTwoConnectionsThatSignsWithoutAlgorithm)
{
    auto* app = Detect<CHBCISmartCardAppGD22>("gd22");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetType(), Chipkarte::kGD22);
    EXPECT_TRUE(app->IsType(Chipkarte::kGD22));
    EXPECT_EQ(app->GetMaxBVIndex(), 2);
    EXPECT_EQ(app->GetCardVersion(), 0x22);
    ASSERT_NE(dynamic_cast<CHBCISmartCardPINGD22*>(app->GetPIN()), nullptr);
    const size_t before = reader.CommandsSent().size();
    app->SetSignatureHash(1, Hash(), false);
    // The key reference is 81 plus the connection index, so index 1 gives 82. The data is 6 bytes
    // long because the algorithm element 80 01 25, which a version 23 card gets, is absent. The
    // second command hands over the 20 hash bytes (14 hex).
    EXPECT_EQ(CommandsFrom(before), (std::vector<std::string>{"002241B606840182830182",
                                                              "002A908114" + ToHex(Hash())}));
}

TEST_F(GDCards, KeyInformationIsReadAndWrittenThroughTheKeyInformationFile)
{
    auto* app = Detect<CHBCISmartCardAppGD23>("gd23");
    ASSERT_NE(app, nullptr);
    // GetKeyID also selects the key information file, so it comes before the record is read.
    const uint8_t kid = app->GetKeyID(0, 0, 0, false);
    EXPECT_EQ(kid, 1);
    CardKeyInfo info;
    app->ReadKeyInfo(kid, info);
    EXPECT_EQ(info.status, 0x10);
    EXPECT_EQ(info.type, 'S');
    EXPECT_EQ(info.number, 1);
    EXPECT_EQ(info.version, 2);
    // The bank's encryption key of the first connection is 1 + 2 - 1 = 2, the same record that is
    // overwritten next.
    app->ReadKeyInfo(app->GetKeyID(0, 1, 1, false), info);
    EXPECT_EQ(info.number, kKeyInfoNotAvailable);
    app->WriteKeyInfo(2, static_cast<uint16_t>(('V' << 8) | 0x08), 999, kKeyInfoNotAvailable);
    app->ReadKeyInfo(2, info);
    EXPECT_EQ(info.status, 0x08);
    EXPECT_EQ(info.type, 'V');
    EXPECT_EQ(info.number, 999);
    EXPECT_EQ(info.version, kKeyInfoNotAvailable);
    // The index byte names the third connection.
    EXPECT_EQ(app->GetKeyID(0, 0, 0, true), 9);
}

TEST_F(GDCards, BankKeysComeFromThePublicKeyFileAndAMissingOneGetsAFreeEntry)
{
    auto* app = Detect<CHBCISmartCardAppGD23>("gd23");
    ASSERT_NE(app, nullptr);
    CHBCIPublicKey key(nullptr, HBCISyntax::kTypeNestedGroup, 0);
    HBCISecByteBlock file;
    bool found = false;
    bool valid = false;
    EXPECT_EQ(app->GetPublicKey(0x83, key, file, found, valid), 1);
    EXPECT_TRUE(found);
    EXPECT_TRUE(valid);
    // Four entries of 121 bytes and the count byte. The whole file is handed back along with the
    // key, so the returned offset can be used in it.
    EXPECT_EQ(file.size(), 4u * 121 + 1);
    ASSERT_NE(key.fModulus.GetBlock(), nullptr);
    EXPECT_EQ(ToHex(*key.fModulus.GetBlock()), Reversed(Sequence(1, 96)));
    EXPECT_EQ(ToHex(*key.fExponent.GetBlock()), "010203");
    // Format 8: the modulus as it stands, the exponent still reversed.
    EXPECT_EQ(app->GetPublicKey(0x82, key, file, found, valid), 122);
    EXPECT_EQ(ToHex(*key.fModulus.GetBlock()), ToHex(Sequence(0x41, 64).data(), 64));
    LogLines log;
    // None of the four entries has KID 85, so the offset of the free fourth one is returned, 364,
    // with `found` set and `valid` not.
    EXPECT_EQ(app->GetPublicKey(0x85, key, file, found, valid), 1 + 3 * 121);
    EXPECT_TRUE(found);
    EXPECT_FALSE(valid);
    EXPECT_EQ(log.Starting("CHBCISmartCardGD23"),
              (std::vector<std::string>{"CHBCISmartCardGD23::GetPublicKey missing IPF entry KID:85, count:4"}));
    EXPECT_EQ(log.Starting("  entry").size(), 4u);
}

TEST_F(GDCards, AGeneratedKeyPairMakesISO9796_1SignaturesOfTheHash)
{
    if (const std::string reason = gdcardtest::CardKeysSkipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    KeyPool pool(1);
    ASSERT_TRUE(pool.made);
    auto* app = Detect<CHBCISmartCardAppGD23>("gd23");
    ASSERT_NE(app, nullptr);
    const uint8_t kid = app->GetKeyID(0, 0, 0, false);
    const size_t before = reader.CommandsSent().size();
    // The version comes first and the key number second, as the record read below shows: number 3,
    // version 1. The mask FC is applied to the index byte, and 'S' and 10 become type and status
    // of the record.
    app->GenerateKeyPair(1, 3, kid, 0x81, false, 0xFC, 'S', 0x10);
    const std::vector<std::string> commands = CommandsFrom(before);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands.front(), "00A4000C02A602");
    // The split literal ends in the expected answer length: 0300 asks for 768 bits, which are 96
    // bytes, or 60 in hex.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "00460081020300" "60"), commands.end());
    CardKeyInfo info;
    // Called for its SELECT, not for its result: generating the key pair may have left another
    // file selected.
    app->GetKeyID(0, 0, 0, false);
    app->ReadKeyInfo(kid, info);
    EXPECT_EQ(info.status, 0x10);
    EXPECT_EQ(info.number, 3);
    EXPECT_EQ(info.version, 1);
    // The index byte was masked: 02 AND FC.
    EXPECT_EQ(app->GetKeyID(0, 0, 0, true), 1);

    const size_t signing = reader.CommandsSent().size();
    app->SetSignatureHash(0, Hash(), false);
    std::unique_ptr<HBCISecByteBlock> signature = app->ComputeSignature();
    // The order is fixed: choose key and algorithm, hand over the hash, then ask for the
    // signature. The first two commands come from SetSignatureHash, the last from
    // ComputeSignature.
    EXPECT_EQ(CommandsFrom(signing), (std::vector<std::string>{"002241B609840181830181800125",
                                                               "002A908114" + ToHex(Hash()), "002A9E9A00"}));
    ASSERT_EQ(signature->size(), 96u);
    EXPECT_TRUE(pool.Verifies(1, Hash(), *signature));
    HBCISecByteBlock other = Hash();
    // One changed bit must make the check fail, which shows that the successful check above really
    // depends on the hash.
    other[0] ^= 1;
    EXPECT_FALSE(pool.Verifies(1, other, *signature));
}

TEST_F(GDCards, AFailedKeyGenerationLeavesTheKeyMarkedUnusable)
{
    // No key pool: the card has no room for a key pair.
    auto* app = Detect<CHBCISmartCardAppGD23>("gd23");
    ASSERT_NE(app, nullptr);
    const uint8_t kid = app->GetKeyID(0, 0, 0, false);
    // The fifth argument decides what a failure leaves behind: with true the key information is
    // not touched, with false the record ends up with status 08.
    EXPECT_EQ(CodeOf([&] { app->GenerateKeyPair(1, 3, kid, 0x81, true, 0xFF, 'S', 0x10); }), -32556);
    CardKeyInfo info;
    app->ReadKeyInfo(kid, info);
    EXPECT_EQ(info.status, 0x10) << "kept as it was";
    EXPECT_EQ(CodeOf([&] { app->GenerateKeyPair(1, 3, kid, 0x81, false, 0xFF, 'S', 0x10); }), -32556);
    app->ReadKeyInfo(kid, info);
    EXPECT_EQ(info.status, 0x08);
    EXPECT_EQ(info.type, 'S');
    // Number and version are still the old 1 and 2, so the new values 3 and 1 were not written for
    // a key that does not exist.
    EXPECT_EQ(info.number, 1);
    EXPECT_EQ(info.version, 2);
}

TEST_F(GDCards, TheVRNetWorldCardKeepsOneKeySetAndCountsItsSignatures)
{
    if (const std::string reason = gdcardtest::CardKeysSkipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    // This card refuses to generate keys, but it signs with the first key of the pool, so the pool
    // is needed here too.
    KeyPool pool(1);
    ASSERT_TRUE(pool.made);
    auto* app = Detect<CHBCISmartCardAppVRNetWorld>("vrnetworld");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetType(), Chipkarte::kVRNetWorld);
    EXPECT_EQ(app->GetCardNumber(), 1234567890u);
    EXPECT_EQ(CodeOf([&] { app->GenerateKeyPair(1, 1, 1, 0x81, false, 0xFF, 'S', 0x10); }), -32001);

    // Connection 3 shares the one key set; the application is selected
    // again after the key information.
    const uint8_t kid = app->GetKeyID(3, 0, 0, false);
    EXPECT_EQ(kid, 1);
    CardKeyInfo info;
    app->ReadKeyInfo(kid, info);
    EXPECT_EQ(info.number, 2);
    EXPECT_EQ(info.version, 3);
    // SELECT by application identifier, 9 bytes long. Reading key information or the master file's
    // key file leaves the application, and later commands need it selected again.
    const std::string selectApp = "00A4040C09" + ToHex(CardAID::kVRNetWorld, 9);
    EXPECT_EQ(reader.CommandsSent().back(), selectApp);

    // KID 81 from the master file's copy (format 8: nothing reversed),
    // KID 82 from the application's.
    CHBCIPublicKey key(nullptr, HBCISyntax::kTypeNestedGroup, 0);
    HBCISecByteBlock file;
    bool found = false;
    bool valid = false;
    EXPECT_EQ(app->GetPublicKey(0x81, key, file, found, valid), 1);
    EXPECT_TRUE(valid);
    EXPECT_EQ(ToHex(*key.fModulus.GetBlock()), ToHex(Sequence(0x10, 128).data(), 128));
    EXPECT_EQ(ToHex(*key.fExponent.GetBlock()), "00010001");
    EXPECT_EQ(reader.CommandsSent().back(), selectApp);
    app->GetPublicKey(0x82, key, file, found, valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(ToHex(*key.fModulus.GetBlock()), Reversed(Sequence(0x20, 96)));
    EXPECT_EQ(ToHex(*key.fExponent.GetBlock()), "00010001");

    // Key reference 1; the counter FF FF FF FE goes up by one per
    // signature and wraps to zero.
    for (const char* counter : {"FFFFFFFF", "00000000"}) {
        const size_t signing = reader.CommandsSent().size();
        app->SetSignatureHash(3, Hash(), false);
        std::unique_ptr<HBCISecByteBlock> signature = app->ComputeSignature();
        const std::vector<std::string> commands = CommandsFrom(signing);
        // Two commands more than a GD23 card needs for a signature. They serve the counter, whose
        // new value is written last as a record of four bytes.
        ASSERT_EQ(commands.size(), 5u);
        // The key reference is 01 although connection 3 was asked for, because the connections
        // share one key set.
        EXPECT_EQ(commands[0], "002241B609840101830101800125");
        EXPECT_EQ(commands[4], std::string("00DC018404") + counter);
        EXPECT_TRUE(pool.Verifies(1, Hash(), *signature));
    }
}

TEST_F(GDCards, ACardWithoutGDApplicationsGetsNone)
{
    EXPECT_TRUE(reader.InsertCard("geldkarte"));
    EXPECT_EQ(reader.DetectCard(), 0);
    ASSERT_TRUE(reader.HasCard());
    EXPECT_EQ(reader.GetCard().FindApplicationOfType(Chipkarte::kGD23), nullptr);
    // Looks through the commands sent during detection, so a version query that had no effect on
    // the result would still be noticed.
    for (const std::string& command : reader.CommandsSent())
        EXPECT_FALSE(command.starts_with("80F6")) << "the version is asked only of a GD card";
}

} // namespace

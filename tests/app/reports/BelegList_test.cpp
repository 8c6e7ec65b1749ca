// The receipt list's lines, byte for byte: fixed columns of 83 characters,
// names cut with the ellipsis, "EU/" and "SEPA" words removed, purpose
// lines three to a printed line, the direct-debit block, the closing count
// and sums; and the text helpers counting characters in both encodings.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../../model/store/EntityUnitStart.h"
#include "UBelegList.h"
#include "UKontoeintrag.h"
#include "UZentavoDialogItems.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

namespace beleg_list_test {

// A run of n blanks for the expected columns. n must not be negative: the cast would turn it into
// a huge length.
std::string B(int n) { return std::string(static_cast<size_t>(n), ' '); }

// An entry whose columns and parts are the test's.
class TBelegEntry : public TKontoeintrag {
public:
    // Looks the column up with find, so asking for a missing one gives an empty text and adds
    // nothing to the map.
    void GetColumnText(int16_t field, int16_t, std::string& text) override
    {
        const auto it = columns.find(field);
        text = it != columns.end() ? it->second : std::string();
    }
    bool IsFremdIBANDeutsch() override { return germanIBAN; }
    bool IsAuftrag() override { return order; }
    // The own number is given only for format 1001 and the other party's only for 2000. Any other
    // format puts a "?" into the line, where the byte-for-byte comparison catches it.
    std::string GetEigenKontonummer(int16_t format) override { return format == 1001 ? ownNumber : "?"; }
    std::string GetFremdKontonummer(int16_t format) override { return format == 2000 ? otherNumber : "?"; }
    std::string GetVerwendungszweck(int16_t) override { return purpose; }
    std::string GetSepaReferenz() override { return reference; }

    std::map<int16_t, std::string> columns;
    bool germanIBAN = false, order = false;
    std::string ownNumber, otherNumber, purpose, reference;
};

// Makes entries with known columns and reads the list's texts from the program's resource file,
// which SetUp makes current and TearDown swaps for the one noted before.
class BelegList : public ::testing::Test {
protected:
    void SetUp() override
    {
        entitytest::StartEntityUnit();
        InitUZentavoDialogItems();
        // The program's resources, opened once for the process and never
        // closed: other suites hold the same file.
        static const int16_t appFile = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        // A failure here leaves SetUp at once, with fResources still 0. TearDown sees that and
        // does not switch back to a file that was never noted.
        ASSERT_GT(appFile, 0);
        fResources = res::CurResFile();
        res::UseResFile(appFile);
    }
    void TearDown() override
    {
        for (TBelegEntry* e : fEntries)
            ReleaseEntity(e);
        if (fResources > 0)
            res::UseResFile(fResources);
    }
    // Gives an entry in which all the columns of the first three lines are filled. Tests change
    // single columns or fields afterwards, before they ask for the lines. The fixture keeps the
    // pointer and releases the entry in TearDown.
    TBelegEntry* Entry(int16_t kind, const std::string& kindText, const std::string& amount)
    {
        auto* e = new TBelegEntry();
        e->InitKontoeintrag(kKontoeintragType, ++fNextID, kind, nullptr);
        fEntries.push_back(e);
        e->fEigenFormat = 1;
        e->fFremdFormat = 2;
        e->columns = {{1, kindText},          {143, amount},       {15, "15.03.2026"}, {20, "16.03.2026"},
                      {7, "Girokonto"},       {5, "12030000"},     {11, "Stadtwerke"}, {9, "GENODEF1XXX"}};
        e->ownNumber = "1234567";
        e->otherNumber = "DE02120300000000202051";
        return e;
    }
    // Name, bank code and number are padded to 35, 11 and 35 characters with a blank between them:
    // 35 + 1 + 11 + 1 + 35 = 83, and then the return.
    static std::string Own() { return "Girokonto" + B(26) + " 12030000" + B(3) + " 1234567" + B(28) + "\r"; }
    static std::string Other()
    {
        // The bank code fills its 11 characters exactly and the IBAN ends the line unpadded, so
        // this line has 35 + 1 + 11 + 1 + 22 = 70 characters before its return.
        return "Stadtwerke" + B(25) + " GENODEF1XXX DE02120300000000202051\r";
    }
    int16_t fResources = 0; // the file current before the test
    int32_t fNextID = 815000;
    std::vector<TBelegEntry*> fEntries;
};

TEST(BelegText, PadOrTruncateCountsCharactersAndEndsCutTextsInTheEllipsis)
{
    // Some literals are split after \x9F because a hex escape takes in all hex digits that follow,
    // and the "e" would be one. The ellipsis counts towards the width: "abcdef" cut to 5 keeps
    // four letters.
    const struct {
        std::string text;
        int32_t width;
        BelegKodierung kodierung;
        std::string expected;
    } cases[] = {
        {"abc", 5, BelegKodierung::kMacRoman, "abc  "},
        {"abcde", 5, BelegKodierung::kMacRoman, "abcde"},
        {"abcdef", 5, BelegKodierung::kMacRoman, "abcd\xC9"},
        {"", 3, BelegKodierung::kMacRoman, "   "},
        // Mac Roman umlauts are one byte each: "Müller" is six characters.
        {"M\x9Fller", 6, BelegKodierung::kMacRoman, "M\x9Fller"},
        // In UTF-8 a two-byte "ü" is one character, and the cut never
        // splits a character.
        {"M\xC3\xBCller", 7, BelegKodierung::kUTF8, "M\xC3\xBCller "},
        {"\xC3\xBC\xC3\xBC\xC3\xBC", 2, BelegKodierung::kUTF8, "\xC3\xBC\xE2\x80\xA6"},
        {"Gro\xC3\x9F" "e Stra\xC3\x9F" "e", 6, BelegKodierung::kUTF8, "Gro\xC3\x9F" "e\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PadOrTruncate(c.text, c.width, c.kodierung), c.expected);
        // The width is in characters, not bytes. Three "ü" cut to 2 give one "ü" of two bytes and
        // an ellipsis of three, so five bytes with a length of 2.
        EXPECT_EQ(BelegTextLaenge(PadOrTruncate(c.text, c.width, c.kodierung), c.kodierung), c.width);
    }
}

TEST(BelegText, RemoveFirstOccurrenceDeletesOnlyTheFirst)
{
    // The first case shows that a later match stays, the second that a text without the pattern is
    // unchanged, and the last that an empty pattern removes nothing.
    const struct {
        std::string pattern, text, expected;
    } cases[] = {
        {"EU/", "EU/Überweisung EU/", "Überweisung EU/"},
        {"SEPA-", "Termin", "Termin"},
        {"-SEPA", "Dauerauftrag-SEPA-SEPA", "Dauerauftrag-SEPA"},
        {"", "Text", "Text"},
    };
    for (const auto& c : cases) {
        // The function edits its argument in place, so it works on a copy of the constant case.
        std::string text = c.text;
        RemoveFirstOccurrence(c.pattern, text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(BelegList, AnEntryBecomesItsFixedColumnLines)
{
    TBelegEntry* e = Entry(1, "Lastschrift", "1.234,56- EUR");
    e->purpose = "Abschlag 03/2026";
    const BelegBlock block = BelegEintragsZeilen(e);
    // The dates and their blanks take 22 characters, the kind text 11 and the amount 13, which
    // leaves 83 - 22 - 11 - 13 = 37 blanks between them: the 30, 1 and 6 written here. The return
    // makes 84.
    const std::string line1 = "15.03.2026 16.03.2026 Lastschrift" + B(30) + " " + B(6) + "1.234,56- EUR\r";
    ASSERT_EQ(line1.size(), 84u);
    // The purpose of 16 characters is padded to its 27 and followed by a blank. No return ends
    // this fourth line, yet it is counted.
    EXPECT_EQ(block.text, line1 + Own() + Other() + "Abschlag 03/2026" + B(11) + " ");
    EXPECT_EQ(block.zeilen, 4);
}

TEST_F(BelegList, ALongNameIsCutSoTheLineStays83Wide)
{
    // 50 characters of name, 15 of amount: the name is cut to 45 with the
    // ellipsis, the amount keeps its 15.
    const std::string name = std::string(30, 'N') + "Sammelueberweis";
    ASSERT_EQ(name.size(), 45u);
    TBelegEntry* e = Entry(1, name + "ungen", "12.345.678,90+");
    // Replaces the amount passed to Entry. Its 15 characters leave 83 - 22 - 1 - 15 = 45 for the
    // name, so 44 characters of the name stay and the one-byte ellipsis is the 45th.
    e->columns[143] = "1.234.567,89 EU";
    const BelegBlock block = BelegEintragsZeilen(e);
    const std::string line1 = block.text.substr(0, block.text.find('\r'));
    EXPECT_EQ(line1, "15.03.2026 16.03.2026 " + name.substr(0, 44) + "\xC9 1.234.567,89 EU");
    EXPECT_EQ(line1.size(), 83u);
}

TEST_F(BelegList, KindTextsLoseEUAndSEPAWordsAndOrdersShowStateOrType)
{
    // The kind, type and state texts become columns 1, 3 and 2. In these cases states 3 and 4 add
    // the type and state 1 the state text. The type loses its "SEPA-" only where the kind text
    // already says it.
    const struct {
        const char* what;
        int16_t kind;
        std::string kindText, typeText, stateText;
        bool order, germanIBAN;
        int16_t state;
        std::string name;
    } cases[] = {
        {"kind 9 with a German IBAN", 9, "EU/Überweisung", "", "", false, true, 1, "Überweisung"},
        {"kind 9 with a foreign IBAN", 9, "EU/Überweisung", "", "", false, false, 1, "EU/Überweisung"},
        {"order in state 3", 5, "SEPA-Überweisung", "SEPA-Termin", "", true, false, 3, "SEPA-Überweisung (Termin)"},
        {"order in state 4 without SEPA", 5, "Überweisung", "SEPA-Termin", "", true, false, 4,
         "Überweisung (SEPA-Termin)"},
        {"order in state 1", 5, "Überweisung", "", "offen", true, false, 1, "Überweisung (offen)"},
        {"kind 10 orders get nothing", 10, "Sammler", "Typ", "offen", true, false, 3, "Sammler"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBelegEntry* e = Entry(c.kind, c.kindText, "1,00+ EUR");
        e->columns[3] = c.typeText;
        e->columns[2] = c.stateText;
        e->order = c.order;
        e->germanIBAN = c.germanIBAN;
        e->fStatus = c.state;
        const BelegBlock block = BelegEintragsZeilen(e);
        // Position 22 is just behind the two dates. The 42 characters from there include the
        // padding, so a wrong addition after the name shows as well. The padding is counted in
        // bytes, like the list's Mac Roman width.
        EXPECT_EQ(block.text.substr(22, 42), c.name + B(42 - static_cast<int>(c.name.size())));
    }
}

TEST_F(BelegList, PurposeLinesGoThreeToAPrintedLineAndSepaBlocksFollow)
{
    // Three pieces of exactly 27 characters and a short rest, so the wrapping needs no padding
    // until the fourth piece: "dd" gets 25 blanks to reach 27.
    const std::string l1(27, 'a'), l2(27, 'b'), l3(27, 'c'), l4 = "dd";
    const std::string purpose = l1 + l2 + l3 + l4;
    const std::string head = "15.03.2026 16.03.2026 ";
    const struct {
        const char* what;
        int16_t kind;
        std::string purpose, reference, tail;
        int16_t zeilen;
    } cases[] = {
        {"four wrapped lines", 1, purpose, "", l1 + " " + l2 + " " + l3 + "\r" + l4 + B(25) + " ", 5},
        {"kind 9 reference continues the last line", 9, "Miete", "E2E-4711",
         "Miete" + B(22) + " E2E-4711\r", 5},
        {"kind 9 after a full printed line", 9, l1 + l2 + l3, "E2E-4711", l1 + " " + l2 + " " + l3 + "\rE2E-4711", 5},
        {"kind 9 without reference", 9, "Miete", "", "Miete" + B(22) + " ", 4},
        {"kind 11 with an empty reference", 11, "Beitrag", "",
         "Beitrag" + B(20) + " \r" + B(35) + " FRST" + B(24) + " Einzug: 01.04.2026\r" + "DE98ZZZ09999999999" + B(17) +
             " " + "MANDAT-1 01.02.2026" + B(27) + "\r",
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBelegEntry* e = Entry(c.kind, "Buchung", "1,00+ EUR");
        e->purpose = c.purpose;
        e->reference = c.reference;
        // These columns are filled for all kinds, though only the kind 11 case expects them in its
        // lines. The other cases thereby show that the direct-debit block stays out.
        e->columns[52] = "FRST";
        e->columns[44] = "01.04.2026";
        e->columns[53] = "DE98ZZZ09999999999";
        e->columns[50] = "MANDAT-1";
        e->columns[51] = "01.02.2026";
        const BelegBlock block = BelegEintragsZeilen(e);
        // Finds the third return, the end of the kind, own account and other party lines. What
        // follows is the purpose and the blocks behind it, which is what the cases' tails
        // describe.
        const size_t third = block.text.find('\r', block.text.find('\r', block.text.find('\r') + 1) + 1);
        EXPECT_EQ(block.text.substr(third + 1), c.tail);
        EXPECT_EQ(block.zeilen, c.zeilen);
    }
}

TEST_F(BelegList, TheClosingItemCountsAndSumsEndingAtColumn83)
{
    const std::string count = res::GetIndString(kBelegListTexte, 2);
    const std::string sum = res::GetIndString(kBelegListTexte, 3);
    ASSERT_NE(count.find("^0"), std::string::npos);
    ASSERT_NE(sum.find("^0"), std::string::npos);
    // Without a DEM entry two lines, with one three, the DEM line first.
    const BelegBlock euro = BelegSummenZeilen(0, 0, 0, false);
    std::string countLine = count;
    countLine.replace(countLine.find("^0"), 2, "0");
    ASSERT_EQ(euro.zeilen, 2);
    // Skips the count line and its return and takes the 83 characters of the sum line without its
    // own return. The amount must then be the end of that piece, whatever the resource text before
    // it.
    const std::string eurLine = euro.text.substr(countLine.size() + 1, 83);
    EXPECT_EQ(euro.text.substr(0, countLine.size() + 1), countLine + "\r");
    EXPECT_EQ(eurLine.substr(83 - CentsToSignedBetragWaehrungStr(kWaehrungEUR, 0).size()),
              CentsToSignedBetragWaehrungStr(kWaehrungEUR, 0));
    EXPECT_EQ(euro.text.size(), countLine.size() + 1 + 84);

    // Both sums are passed in and printed as given; they happen to be the same money, 1955.83 DEM
    // being 1000.00 EUR at the fixed rate of 1.95583.
    const BelegBlock both = BelegSummenZeilen(3, -195583, -100000, true);
    EXPECT_EQ(both.zeilen, 3);
    std::string three = count;
    three.replace(three.find("^0"), 2, "3");
    const std::string dem = CentsToSignedBetragWaehrungStr(kWaehrungDEM, -195583);
    const std::string eur = CentsToSignedBetragWaehrungStr(kWaehrungEUR, -100000);
    // Builds the expected sum line by replacing "^0" with blanks and the amount. With a text of 20
    // characters and an amount of 13, 83 - 13 - 18 = 52 blanks are needed, and 18 + 52 + 13 is 83
    // again.
    const auto line = [&](const std::string& amount) {
        std::string l = sum;
        l.replace(l.find("^0"), 2, B(static_cast<int>(83 - amount.size() - (sum.size() - 2))) + amount);
        return l + "\r";
    };
    EXPECT_EQ(both.text, three + "\r" + line(dem) + line(eur));
    EXPECT_EQ(line(dem).size(), 84u);
}

} // namespace beleg_list_test

// The bank-specific readings of field 86: which factory a data-centre code
// chooses, and one small :86: per habit of a bank (TAN lines, labelled
// references, TAN-and-IBAN lines with right and wrong check digits).
#include "CHBCIMT940Field86Banks.h"

#include <gtest/gtest.h>

#include <map>
#include <typeinfo>

#include "CHBCIInternLandsElementList.h"
#include "CHBCIMT940Field86DeutscheBank.h"
#include "CHBCIMT940Field86SpardaBank.h"
#include "MT940TestSupport.h"

namespace CHBCIMT940Field86Banks_test {

namespace {

using namespace mt940test;

using FieldTexts = std::map<std::string, std::string>;

// Turns a code that a table or map holds as text into the kernel's type, so the cases below can
// name fields, factories and tags as plain strings.
tGOType Code(const std::string& code)
{
    return GOTypeFromString(CStr255_AC(code.c_str()));
}

// Holds what the parsing tests share: the registered factories, the started kernel and the parser
// whose fields they look at. The parameterised suites further down derive from it to get Parse86
// and TagText.
class BankField86Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parser takes its objects from a factory named by an ID, so the factories have to be
        // registered before the first Parse86.
        InstallSWIFTObjectFactories();
        SetKernelStarted(true);
    }
    void TearDown() override
    {
        // The country list is one instance for the whole process. Emptying it keeps a country
        // added by one test from changing how the next one reads a creditor id.
        CHBCIInternLandsElementList::GetInstance().FreeAll();
        SetKernelStarted(false);
    }

    // Parses one :86: for a bank of the data-centre code, after `before`.
    CHBCIMT940Field86* Parse86(int16_t dataCentre, const std::string& body, const std::string& before = "")
    {
        // A field returned by an earlier call is a child of the parser being replaced here. Finish
        // with one field before parsing the next, and do not keep the old pointer.
        fParser = NewParser();
        // The data-centre code must be set before parsing, since it chooses the factory that
        // builds the field 86 object.
        fParser->SetShort(GOType("reze"), dataCentre);
        // `before` must bring its own line end, because :86: has to start a line. The closing line
        // with a lone hyphen is the end mark of a SWIFT message block.
        ParseInto(*fParser, before + ":86:" + body + "\r\n-");
        CHBCIMT940Field86* found = nullptr;
        // Children count from 1, so the last index is CountChildren() itself. The cast also
        // accepts the bank-specific subclasses. With several :86: fields the last one is returned,
        // with none the result is null, which is why the callers assert on it.
        for (int32_t i = 1; i <= fParser->CountChildren(); ++i)
            if (auto* field = dynamic_cast<CHBCIMT940Field86*>(fParser->GetChild(i)))
                found = field;
        return found;
    }

    static std::string TagText(CHBCIMT940Field86& field, const char* code)
    {
        // A labelled reference is an object inside the field, found by its tag, with its text
        // under "valu". The marker "(none)" keeps a missing tag apart from a tag that is there
        // with an empty text.
        const CGObjectPublic* tag = field.GetObject(Code(code));
        return tag != nullptr ? Text(*tag, GOType("valu")) : "(none)";
    }

    // Kept as a member so that the field returned by Parse86 can still be read after the call.
    std::unique_ptr<CHBCIMT940Parser> fParser;
};

// The registrar the kernel is given installs every statement factory, the
// holdings statements' included, so a parser of any kind finds its objects.
TEST_F(BankField86Test, InstallRegistersEveryStatementFactory)
{
    // The ID goes into the failure message, so one missing registration can be told from the
    // others in the loop.
    for (const char* id : {"sftp", "m535", "m571", "m940", "m9de", "m9fc", "m9fi", "m9ga", "m9ha", "m9po", "m9sp", "m942"})
        EXPECT_NO_THROW(CGObjectFactoryHandler::GetInstance().GetFactory(Code(id))) << id;
}

// One data-centre code with the factory ID and the exact class expected for it. Keeping a
// reference to the type_info is fine, since typeid objects live until the program ends.
struct FactoryCase {
    int16_t dataCentre;
    const char* factory;
    const std::type_info& field;
};

TEST_F(BankField86Test, DataCentreChoosesTheFactoryAndTheField86Class)
{
    // The last two rows cover the fallback: 14, which has no reading of its own here, and 0 both
    // lead to the general factory "m940" and the base class.
    const FactoryCase cases[] = {
        {9, "m9de", typeid(CHBCIMT940Field86DeutscheBank)},
        {10, "m9fc", typeid(CHBCIMT940Field86Fiducia)},
        {11, "m9fi", typeid(CHBCIMT940Field86FinanzInformatik)},
        {12, "m9ga", typeid(CHBCIMT940Field86GAD)},
        {13, "m9ha", typeid(CHBCIMT940Field86Haspa)},
        {17, "m9po", typeid(CHBCIMT940Field86Postbank)},
        {20, "m9sp", typeid(CHBCIMT940Field86SpardaBank)},
        {14, "m940", typeid(CHBCIMT940Field86)},
        {0, "m940", typeid(CHBCIMT940Field86)},
    };
    for (const FactoryCase& c : cases) {
        SCOPED_TRACE(c.dataCentre);
        // The :61: line makes a complete booking: value date 2 January 2015, entry date 0102, C
        // for credit, amount 12,50, type NTRF and reference NONREF.
        CHBCIMT940Field86* field =
            Parse86(c.dataCentre, "166?00GUTSCHRIFT?20RECHNUNG 1", ":61:1501020102C12,50NTRFNONREF\r\n");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(fParser->GetObjectFactoryID(), Code(c.factory));
        // typeid on the dereferenced pointer gives the dynamic class and must match exactly, so a
        // base-class object cannot pass for a bank's own. The class code checked next cannot show
        // this, as it is "86__" for every row.
        EXPECT_EQ(typeid(*field), c.field);
        EXPECT_EQ(field->GetClass(), GOType("86__"));
        EXPECT_TRUE(field->IsKindOf(GOType("86__")));
        // The one line reads as a name where the name is looked for among
        // the purpose lines.
        EXPECT_EQ(Text(*field, GOType(c.dataCentre == 9 ? "name" : "vzwe")), "RECHNUNG 1");
    }
}

TEST_F(BankField86Test, RecordedStatementsKeepEveryBookingUnderEveryBank)
{
    for (const char* name : {"wolph-mt940/betterplace/sepa_mt9401.sta", "hbci4java/test-mt940-001.sta"}) {
        const fs::path path = fs::path(zentavo_test_paths::SharedDataDir()) / "mt940" / name;
        // GTEST_SKIP returns from the whole test, not just from this pass of the loop, so a
        // missing first recording also leaves the second one uncompared.
        if (!fs::exists(path))
            GTEST_SKIP() << path << " is absent";
        SCOPED_TRACE(name);
        const std::string data = ReadFile(path);
        auto plain = NewParser();
        // The reading without a data-centre code is the yardstick for the seven banks below.
        ASSERT_TRUE(ParseInto(*plain, data));
        const std::vector<Booking> expected = Bookings(*plain);
        // Without this, a recording that yields no bookings would agree with every bank and the
        // test would prove nothing.
        ASSERT_FALSE(expected.empty());
        for (int16_t dataCentre : {9, 10, 11, 12, 13, 17, 20}) {
            SCOPED_TRACE(dataCentre);
            auto parser = NewParser();
            parser->SetShort(GOType("reze"), dataCentre);
            ASSERT_TRUE(ParseInto(*parser, data));
            const std::vector<Booking> bookings = Bookings(*parser);
            // Has to be an ASSERT: the loop below uses the same index for both lists and would run
            // past the end of the shorter one.
            ASSERT_EQ(bookings.size(), expected.size());
            for (std::size_t i = 0; i < bookings.size(); ++i) {
                // Date, amount and reference must not depend on the bank. Name and purpose are
                // left out of the comparison, since the bank readings may split those differently.
                EXPECT_EQ(bookings[i].date, expected[i].date);
                EXPECT_EQ(bookings[i].amount, expected[i].amount);
                EXPECT_EQ(bookings[i].reference, expected[i].reference);
            }
        }
    }
}

// One :86: body for a bank and the texts expected from it. Only the codes listed in `texts` are
// checked; an empty text demands an empty field, while a code left out is not looked at.
struct VariantCase {
    // Becomes part of the test's name, so GoogleTest needs it to be unique in the suite and free
    // of blanks and punctuation.
    const char* name;
    int16_t dataCentre;
    std::string body;
    FieldTexts texts;
};

// Adds only the parameter interface, because the fixture already derives from ::testing::Test.
// TestWithParam would bring in that base a second time.
class BankVariants : public BankField86Test, public ::testing::WithParamInterface<VariantCase> {};

// The cases come in pairs around a limit. Fiducia takes a TAN of six digits and leaves one of five
// in the purpose; FinanzInformatik takes six and leaves seven. "/DA:" is cut from the name after
// 18 characters but stays after 4. GAD drops a purpose of "0" for the posting text "SB-Einzahlung"
// and keeps it for "Einzahlung", under the same code 082.
TEST_P(BankVariants, NamedFields)
{
    // No :61: comes before the field, so these readings have to work without a booking's
    // direction.
    CHBCIMT940Field86* field = Parse86(GetParam().dataCentre, GetParam().body);
    ASSERT_NE(field, nullptr);
    for (const auto& [code, text] : GetParam().texts)
        EXPECT_EQ(Text(*field, Code(code)), text) << code;
}

INSTANTIATE_TEST_SUITE_P(
    Banks, BankVariants,
    ::testing::Values(
        VariantCase{"FiduciaNameCutAtDA", 10, "166?00GUTSCHRIFT?20MIETE?32MUELLER HANS GMBH /DA:12345678",
                    {{"name", "MUELLER HANS GMBH"}}},
        VariantCase{"FiduciaNameWithDAEarlyStays", 10, "166?00GUTSCHRIFT?20MIETE?32ABCD/DA:1234567890123456",
                    {{"name", "ABCD/DA:1234567890123456"}}},
        VariantCase{"FiduciaTANLineLeftOut", 10, "166?00UEBERWEISUNG?20MIETE MAI?21Verwendete TAN: 123456",
                    {{"vzwe", "MIETE MAI"}, {"tan_", "123456"}}},
        VariantCase{"FiduciaFiveDigitTANStays", 10, "166?00UEBERWEISUNG?20MIETE?21Verwendete TAN: 12345",
                    {{"vzwe", "MIETE\nVerwendete TAN: 12345"}, {"tan_", ""}}},
        VariantCase{"FiduciaTAN1EndingCut", 10, "166?00UEBERWEISUNG?20MIETE MAI TAN1: 654321",
                    {{"vzwe", "MIETE MAI"}, {"tan_", "654321"}}},
        VariantCase{"FinanzInformatikTANLine", 11, "166?00UEBERWEISUNG?20STROM?211.TAN 112233",
                    {{"vzwe", "STROM"}, {"tan_", "112233"}}},
        VariantCase{"FinanzInformatikSevenDigitsStay", 11, "166?00UEBERWEISUNG?20STROM?211.TAN 1122334",
                    {{"vzwe", "STROM\n1.TAN 1122334"}, {"tan_", ""}}},
        VariantCase{"FinanzInformatikSVWZTANDropped", 11, "166?00UEBERWEISUNG?20SVWZ+STROM?211.TAN 112233",
                    {{"vzwe", "STROM"}, {"tan_", "112233"}, {"86se", "1"}}},
        VariantCase{"GADTANPartCut", 12, "166?00UEBERWEISUNG?20MIETE MAI TAN 445566",
                    {{"vzwe", "MIETE MAI"}, {"tan_", "445566"}}},
        VariantCase{"GADCashDepositZeroDropped", 12, "082?00SB-Einzahlung?20SVWZ+0", {{"vzwe", ""}, {"86se", "1"}}},
        VariantCase{"GADZeroElsewhereKept", 12, "082?00Einzahlung?20SVWZ+0", {{"vzwe", "0"}}},
        VariantCase{"PostbankReferenceBlockWithoutCountry", 17,
                    "105?00SEPA LASTSCHRIFT?20Referenz R1?21Mandat M1?22Einreicher-ID XX12?23Beitrag",
                    {{"vzwe", "Beitrag"}, {"86fv", "5"}}}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

TEST_F(BankField86Test, PostbankReferenceBlockWithALongCreditorId)
{
    // A German creditor id has 18 characters: its rest runs on to the next line.
    CRefCountingPtr_AC<CHBCIInternLand> germany(new CHBCIInternLand(nullptr, 1));
    germany->fKuerzel.SetValue(CStr255_AC("DE"));
    germany->fNummer.SetValue(276);
    germany->fName.SetValue(CStr255_AC("Deutschland"));
    // With this record in the list the reading can tell that a German creditor id is not complete
    // at the end of ?22.
    CHBCIInternLandsElementList::GetInstance().Add(germany.Get());
    CHBCIMT940Field86* field =
        Parse86(17, "105?00SEPA LASTSCHRIFT?20Referenz REF-2026-0001?21Mandat MANDAT-77?22Einreicher-ID DE98ZZZ09"
                    "?23999999999?24Beitrag Dezember");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(TagText(*field, "EREF"), "REF-2026-0001");
    EXPECT_EQ(TagText(*field, "MREF"), "MANDAT-77");
    // ?22 holds nine characters, DE98ZZZ09, and ?23 the other nine, which together make the 18.
    // The ?23 line is thereby used up and must not show in the purpose as well.
    EXPECT_EQ(TagText(*field, "CRED"), "DE98ZZZ09999999999");
    EXPECT_EQ(Text(*field, GOType("vzwe")), "Beitrag Dezember");
    // Without the country the second line stays in the purpose.
    CHBCIInternLandsElementList::GetInstance().FreeAll();
    field = Parse86(17, "105?00SEPA LASTSCHRIFT?20Referenz REF-2026-0001?21Mandat MANDAT-77?22Einreicher-ID DE98ZZZ09"
                        "?23999999999?24Beitrag Dezember");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(TagText(*field, "CRED"), "DE98ZZZ09");
    EXPECT_EQ(Text(*field, GOType("vzwe")), "999999999\nBeitrag Dezember");
}

TEST_F(BankField86Test, PostbankLabelledPurposeAfterAReference)
{
    // The line that holds only the label "Verwendungszweck" is dropped, so the purpose starts with
    // the line after it.
    CHBCIMT940Field86* field = Parse86(17, "166?00GUTSCHRIFT?20Referenz ABC?21Verwendungszweck?22RECHNUNG 9");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(TagText(*field, "EREF"), "ABC");
    EXPECT_EQ(Text(*field, GOType("vzwe")), "RECHNUNG 9");
}

// A purpose line of the form TAN/IBAN, with or without a counter account already given in the
// field. `texts` again checks only the codes it lists.
struct TANAndIBANCase {
    const char* name;
    std::string line;
    std::string counterAccount; // ?31
    FieldTexts texts;
};

class PostbankTANAndIBAN : public BankField86Test, public ::testing::WithParamInterface<TANAndIBANCase> {};

// The IBAN check moves the first four characters to the end, writes letters as numbers (D is 13, E
// is 14) and wants a remainder of 1 when dividing by 97. DE89 gives 1; DE88 with the same account
// gives 0, so neither TAN nor IBAN is taken and the line stays in the purpose.
TEST_P(PostbankTANAndIBAN, TakenOnlyWithValidCheckDigits)
{
    // The line under test stands in ?20 and "MIETE" in ?21. A line that is used up leaves just
    // "MIETE"; one that is kept appears in front of it.
    std::string body = "166?00UEBERWEISUNG?20" + GetParam().line + "?21MIETE";
    // With ?31 filled, the TAN is still taken, but the held account is not overwritten. A
    // different IBAN in the line keeps the line in the purpose, so it is not lost; the same IBAN
    // adds nothing and the line goes.
    if (!GetParam().counterAccount.empty())
        body += "?30COBADEFFXXX?31" + GetParam().counterAccount;
    CHBCIMT940Field86* field = Parse86(17, body);
    ASSERT_NE(field, nullptr);
    for (const auto& [code, text] : GetParam().texts)
        EXPECT_EQ(Text(*field, Code(code)), text) << code;
}

// DE89 3704 0044 0532 0130 00 is the standard's example IBAN.
INSTANTIATE_TEST_SUITE_P(
    Lines, PostbankTANAndIBAN,
    ::testing::Values(
        TANAndIBANCase{"ValidIBANIsTaken",
                       "X7K2P9/DE89370400440532013000",
                       "",
                       {{"tan_", "X7K2P9"}, {"kont", "DE89370400440532013000"}, {"iban", "1"}, {"vzwe", "MIETE"}}},
        TANAndIBANCase{"WrongCheckDigitsStayInThePurpose",
                       "X7K2P9/DE88370400440532013000",
                       "",
                       {{"tan_", ""}, {"kont", ""}, {"vzwe", "X7K2P9/DE88370400440532013000\nMIETE"}}},
        TANAndIBANCase{"OtherIBANHeldKeepsTheLine",
                       "X7K2P9/DE89370400440532013000",
                       "DE02120300000000202051",
                       {{"tan_", "X7K2P9"},
                        {"kont", "DE02120300000000202051"},
                        {"vzwe", "X7K2P9/DE89370400440532013000\nMIETE"}}},
        TANAndIBANCase{"SameIBANHeldDropsTheLine",
                       "X7K2P9/DE89370400440532013000",
                       "DE89370400440532013000",
                       {{"tan_", "X7K2P9"}, {"kred", "COBADEFFXXX"}, {"vzwe", "MIETE"}}},
        TANAndIBANCase{"NineteenDigitsAreNoMatch",
                       "X7K2P9/DE8937040044053201300",
                       "",
                       {{"tan_", ""}, {"kont", ""}}}),
    [](const ::testing::TestParamInfo<TANAndIBANCase>& info) { return std::string(info.param.name); });

// The class expected from each bank for one line: 0 is no name, 2 reads as a name, and 1, which
// only Deutsche Bank gives in this table, is a weaker candidate that can still become the name, as
// "GEHALT MAERZ" does when it stands alone.
struct NameLineCase {
    const char* text;
    int32_t sparda;
    int32_t deutscheBank;
};

TEST(BankNameLines, ClassifyNameLine)
{
    // Several rows differ by little on purpose. "GAA" counts as a word of its own, so "GAAB KARL"
    // remains a name. "RG-NR 4711" is a number label for Deutsche Bank, "RG 4711 NR" is not. A
    // month lowers "BEITRAG AUGUST" to 1, yet "AUGUST-PLATZ 5" stays at 2.
    const NameLineCase cases[] = {
        {"MUELLER HANS", 2, 2},      {"GUTSCHRIFT", 0, 0},     {"gutschrift von", 0, 0},
        {"4711 ABC", 0, 0},          {"12.03. EINKAUF", 0, 0}, {"GELD AM GAA", 0, 2},
        {"GAAB KARL", 2, 2},         {"MARKT SAGT DANKE", 2, 1}, {"RG-NR 4711", 2, 0},
        {"KD.NR. 5", 2, 0},          {"RG 4711 NR", 2, 2},     {"AUGUST-PLATZ 5", 2, 2},
        {"BEITRAG AUGUST", 2, 1},    {"GEHALT MAERZ", 2, 1},   {"EC 123 KARTE", 0, 0},
        {"EUR 12,00", 2, 0},         {"UMBUCHUNG", 0, 0},      {"STADTWERKE", 2, 2},
        {"KTO 0001234567", 2, 0},    {"RATENKAUF", 2, 2},      {"SALDO", 2, 1},
    };
    // Classifying needs nothing but the text, so bare objects do without parser, factories and
    // fixture.
    CHBCIMT940Field86SpardaBank sparda;
    CHBCIMT940Field86DeutscheBank deutscheBank;
    for (const NameLineCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sparda.ClassifyNameLine(CStr255_AC(c.text)), c.sparda);
        EXPECT_EQ(deutscheBank.ClassifyNameLine(CStr255_AC(c.text)), c.deutscheBank);
    }
    // The umlaut words of the month and "für", in the kernel's character set.
    EXPECT_EQ(deutscheBank.ClassifyNameLine(CStr255_AC::FromUTF8CString("Miete für März")), 1);
    // A posting word at the start rules the line out even though a name follows it.
    EXPECT_EQ(deutscheBank.ClassifyNameLine(CStr255_AC::FromUTF8CString("Überweisung Meier")), 0);
}

TEST_F(BankField86Test, SpardaNameFromTheFirstFreeTextLine)
{
    // Free text without ?nn subfields. The first line has class 2, so it moves to the name and
    // leaves the purpose.
    CHBCIMT940Field86* field = Parse86(20, "MUELLER HANS\r\nMIETE MAI");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(Text(*field, GOType("name")), "MUELLER HANS");
    EXPECT_EQ(Text(*field, GOType("vzwe")), "MIETE MAI");
    // "GUTSCHRIFT" has class 0, so no name is taken and both lines stay in the purpose.
    field = Parse86(20, "GUTSCHRIFT\r\nMIETE MAI");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(Text(*field, GOType("name")), "");
    EXPECT_EQ(Text(*field, GOType("vzwe")), "GUTSCHRIFT\nMIETE MAI");
}

TEST_F(BankField86Test, SpardaPostingTextFromName32WithoutPurposeLines)
{
    // With no ?20 to ?29 lines, the text of ?32 is taken as the posting text, trimmed, in place of
    // "ENTGELT" from ?00, and the name stays empty.
    CHBCIMT940Field86* field = Parse86(20, "835?00ENTGELT?32  KONTOFUEHRUNG  ");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(Text(*field, GOType("bute")), "KONTOFUEHRUNG");
    EXPECT_EQ(Text(*field, GOType("name")), "");
}

TEST_F(BankField86Test, SpardaTagsAnywhereAndSplitIdentifiers)
{
    // `texts` are fields of the :86: itself, `tags` the reference objects inside it. An identifier
    // may be broken by one line end, so "EREF?21+X9" gives EREF with X9. Broken twice, as in
    // "E?21RE?22F+B", it is plain text and the purpose reads "A EREF+B". Tags are read only if the
    // purpose starts with one, apart from a posting text or the rest of a name in front.
    const struct {
        const char* name;
        std::string body;
        FieldTexts texts;
        std::map<std::string, std::string> tags;
    } cases[] = {
        {"posting text first", "166?00GUTSCHRIFT?20SEPA-GUTSCHRIFT?21EREF+REF1?22SVWZ+MIETE",
         {{"bute", "SEPA-GUTSCHRIFT"}, {"vzwe", "MIETE"}, {"86se", "1"}},
         {{"EREF", "REF1"}}},
        {"tag after a blank and split at the line end", "166?00GUTSCHRIFT?20SVWZ+MIETE MAI EREF?21+X9 KREF+K1",
         {{"vzwe", "MIETE MAI"}},
         {{"EREF", "X9"}, {"KREF", "K1"}}},
        {"two line breaks are no identifier", "166?00GUTSCHRIFT?20SVWZ+A E?21RE?22F+B",
         {{"vzwe", "A EREF+B"}},
         {{"EREF", "(none)"}}},
        {"no tag at the start", "166?00GUTSCHRIFT?20MIETE?21EREF+R1", {{"vzwe", "MIETE\nEREF+R1"}, {"86se", "0"}},
         {{"EREF", "(none)"}}},
        {"name rest and SEPA posting text in the second line",
         "166?00GUTSCHRIFT?20  GMBH?21SEPA GUTSCHRIFT?22SVWZ+R 1?32MUELLER UND SOHN",
         {{"bute", "SEPA GUTSCHRIFT"}, {"name", "MUELLER UND SOHN GMBH"}, {"vzwe", "R 1"}},
         {}},
        {"with ?33 the tags are not read", "166?00GUTSCHRIFT?20GMBH?21SEPA GUTSCHRIFT?22SVWZ+R 1?32MUELLER?33SOHN",
         {{"86se", "0"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHBCIMT940Field86* field = Parse86(20, c.body);
        ASSERT_NE(field, nullptr);
        for (const auto& [code, text] : c.texts)
            EXPECT_EQ(Text(*field, Code(code)), text) << code;
        // An expected "(none)" demands that no object exists for the tag, which an empty text
        // would not express.
        for (const auto& [code, text] : c.tags)
            EXPECT_EQ(TagText(*field, code.c_str()), text) << code;
    }
}

struct DeutscheBankCase {
    const char* name;
    // Sets the D or C in :61:, which decides the order in which lines are tried as a name. For
    // MUELLER HANS, STADTWERKE, KD-NR 5 a debit starts at the second-to-last line and finds
    // STADTWERKE; a credit goes from the top and finds MUELLER HANS.
    bool debit;
    std::string body;
    // "rzwe" is expected to hold the purpose lines as they were before posting text and name were
    // taken out. It stays empty where the name comes from ?32 and the base class does the reading.
    FieldTexts texts;
};

class DeutscheBankLines : public BankField86Test, public ::testing::WithParamInterface<DeutscheBankCase> {};

// The long IBAN has 22 characters in ?20 and its last five, 02606, in ?21, which makes 27; the BIC
// follows on that same line. With FR15 the check fails, so account and BIC stay empty and the line
// even reads as a name. In the KTO/BLZ case the account loses its leading zeros, and the line
// after it, SPARKASSE X, is not tried as a name.
TEST_P(DeutscheBankLines, NamedFields)
{
    // The :61: has to stand before the :86:, so that the direction is known when the field is
    // read.
    const std::string line = std::string(":61:1501020102") + (GetParam().debit ? "D" : "C") + "12,50NTRFNONREF\r\n";
    CHBCIMT940Field86* field = Parse86(9, GetParam().body, line);
    ASSERT_NE(field, nullptr);
    for (const auto& [code, text] : GetParam().texts)
        EXPECT_EQ(Text(*field, Code(code)), text) << code;
}

// FR14 2004 1010 0505 0001 3M02 606 is the standard's 27-character example.
INSTANTIATE_TEST_SUITE_P(
    Lines, DeutscheBankLines,
    ::testing::Values(
        DeutscheBankCase{"PostingTextAndName", false,
                         "166?00GUTSCHRIFT?20SEPA-Ueberweisung an?21MAX MUSTERMANN?22RECHNUNG 4711",
                         {{"bute", "SEPA-Ueberweisung an"},
                          {"name", "MAX MUSTERMANN"},
                          {"vzwe", "RECHNUNG 4711"},
                          {"rzwe", "SEPA-Ueberweisung an\nMAX MUSTERMANN\nRECHNUNG 4711"}}},
        DeutscheBankCase{"RetoureKeepsItsLine", false, "109?00RUECKLASTSCHRIFT?20SEPA-Lastschrift Retoure?21FIRMA X",
                         {{"bute", "RUECKLASTSCHRIFT"}, {"name", "FIRMA X"}, {"vzwe", "SEPA-Lastschrift Retoure"}}},
        DeutscheBankCase{"NameFrom32LeftToTheBase", false, "166?00GUTSCHRIFT?20RECHNUNG 1?32MEIER",
                         {{"name", "MEIER"}, {"vzwe", "RECHNUNG 1"}, {"rzwe", ""}}},
        DeutscheBankCase{"MandateReferenceIn26", true,
                         "105?00LASTSCHRIFT?20STADTWERKE?21Strom Mai?26Mandatsref.: M-123?27456",
                         {{"name", "STADTWERKE"}, {"86se", "1"}, {"vzwe", "Strom Mai"}}},
        DeutscheBankCase{"DebitVisitsTheSecondToLastLineFirst", true,
                         "005?00LASTSCHRIFT?20MUELLER HANS?21STADTWERKE?22KD-NR 5",
                         {{"name", "STADTWERKE"}, {"vzwe", "MUELLER HANS\nKD-NR 5"}, {"86fv", "0"}}},
        DeutscheBankCase{"CreditVisitsInOrder", false, "166?00GUTSCHRIFT?20MUELLER HANS?21STADTWERKE?22KD-NR 5",
                         {{"name", "MUELLER HANS"}, {"vzwe", "STADTWERKE\nKD-NR 5"}}},
        DeutscheBankCase{"SingleLineOfClassOne", false, "166?00GUTSCHRIFT?20GEHALT MAERZ",
                         {{"name", "GEHALT MAERZ"}, {"vzwe", ""}}},
        DeutscheBankCase{"ChequeLineIsNoNameNorPurpose", false, "070?00SCHECK?20Scheckeinreichung?21MEIER KARL",
                         {{"name", "MEIER KARL"}, {"vzwe", ""}, {"rzwe", "Scheckeinreichung\nMEIER KARL"}}},
        DeutscheBankCase{"KtoBlzLineTakesTheNextAlong", true,
                         "005?00LASTSCHRIFT?20KTO 0001234567 BLZ 12345678?21SPARKASSE X?22STADTWERKE",
                         {{"kont", "1234567"}, {"kred", "12345678"}, {"kbpa", "1"}, {"name", "STADTWERKE"}}},
        DeutscheBankCase{"LongIBANRunsOnWithBIC", false,
                         "166?00GUTSCHRIFT?20IBAN: FR1420041010050500013M?2102606     BIC: BNPAFRPPXXX?22MEIER",
                         {{"kont", "FR1420041010050500013M02606"},
                          {"iban", "1"},
                          {"kred", "BNPAFRPPXXX"},
                          {"bic_", "1"},
                          {"name", "MEIER"}}},
        DeutscheBankCase{"LongIBANWithWrongCheckDigitsStays", false,
                         "166?00GUTSCHRIFT?20IBAN: FR1520041010050500013M?2102606     BIC: BNPAFRPPXXX?22MEIER",
                         // The line stays a purpose line, and reads as a name.
                         {{"kont", ""}, {"kred", ""}, {"name", "IBAN: FR1520041010050500013M"}}},
        DeutscheBankCase{"IBANThenBICLine", false,
                         "166?00GUTSCHRIFT?20IBAN: DE89370400440532013000?21BIC: COBADEFFXXX?22MEIER",
                         {{"kont", "DE89370400440532013000"}, {"kred", "COBADEFFXXX"}, {"name", "MEIER"}}}),
    [](const ::testing::TestParamInfo<DeutscheBankCase>& info) { return std::string(info.param.name); });

TEST_F(BankField86Test, DeutscheBankMandateTagJoinsBothReferenceLines)
{
    // The same body as the MandateReferenceIn26 case. It has a test of its own because that table
    // compares field texts only, while the mandate reference is a tag object.
    CHBCIMT940Field86* field =
        Parse86(9, "105?00LASTSCHRIFT?20STADTWERKE?21Strom Mai?26Mandatsref.: M-123?27456",
                ":61:1501020102D12,50NTRFNONREF\r\n");
    ASSERT_NE(field, nullptr);
    // "M-123" from ?26 and "456" from ?27 are joined with nothing between them, and the label
    // "Mandatsref.:" is left out.
    EXPECT_EQ(TagText(*field, "MREF"), "M-123456");
}

} // namespace

}  // namespace CHBCIMT940Field86Banks_test

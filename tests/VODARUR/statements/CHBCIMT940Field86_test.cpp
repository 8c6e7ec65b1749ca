// Field 86: business code, structured sub-fields and free text, the SEPA
// tags with their rollback, the labelled IBAN and BIC readers (checked
// beside python3-stdnum's IBAN check), and writing the field back.
#include "CHBCIMT940Field86.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "HBCISecByteBlock.h"
#include "MT940TestSupport.h"
#include "UHBCIText.h"

namespace CHBCIMT940Field86_test {

namespace {

using namespace mt940test;

using FieldTexts = std::map<std::string, std::string>;

// Turns a code that comes from a test table as a std::string into a tGOType at run time; the tests
// spell codes they know beforehand directly with GOType("...").
tGOType Code(const std::string& code)
{
    return GOTypeFromString(CStr255_AC(code.c_str()));
}

// A message with one :86: field, the parser given its own account first.
struct ParsedField {
    // Owns the parsed message. field points at one of its children, so a test has to keep the
    // whole struct for as long as it reads field. Returning the struct by value is fine: the
    // unique_ptr moves, the parser stays where it is.
    std::unique_ptr<CHBCIMT940Parser> parser;
    CHBCIMT940Field86* field = nullptr;
};

// An empty ownBank or ownAccount leaves that value of the parser unset. Both values and the strip
// switch are set before the parse, because the own account decides how accounts found in the field
// are taken: the form cases expect an own account to leave kont and kred empty.
ParsedField ParseField86(const std::string& body, const std::string& ownBank = "", const std::string& ownAccount = "",
                         bool strip = false)
{
    ParsedField parsed;
    parsed.parser = NewParser();
    if (!ownBank.empty())
        parsed.parser->SetString(GOType("kred"), CStr255_AC(ownBank.c_str()));
    if (!ownAccount.empty())
        parsed.parser->SetString(GOType("kont"), CStr255_AC(ownAccount.c_str()));
    parsed.parser->SetBool(GOType("stri"), strip);
    // The body is wrapped as a complete message: the tag in front, and after the text a new line
    // with a dash that ends the message. Bodies in the tables therefore hold neither a tag nor an
    // end.
    ParseInto(*parsed.parser, ":86:" + body + "\r\n-");
    // Children count from 1. With several :86: fields the last one would win, and with none field
    // stays null, which is why the tests assert it before they read from it.
    for (int32_t i = 1; i <= parsed.parser->CountChildren(); ++i)
        if (auto* field = dynamic_cast<CHBCIMT940Field86*>(parsed.parser->GetChild(i)))
            parsed.field = field;
    return parsed;
}

// Compares just the codes listed; a field that a row leaves out is not checked. An empty text as
// expectation demands that the field reads as empty. A mismatch is reported with its code and the
// remaining codes are still compared.
void ExpectTexts(const CGObjectFields& object, const FieldTexts& texts)
{
    for (const auto& [code, text] : texts)
        EXPECT_EQ(Text(object, Code(code)), text) << code;
}

// --- structured and free forms ---

struct FormCase {
    const char* name;
    std::string body;
    FieldTexts texts;
};

class Field86Forms : public MT940Test, public ::testing::WithParamInterface<FormCase> {};

// Each row is parsed with own bank 99999999 and own account 9999999. The rows write that account
// as 0009999999 and still expect it to be recognised, so leading zeros must not count in the
// comparison.
TEST_P(Field86Forms, NamedFields)
{
    // The statement's own account, for the cases that name it.
    ParsedField parsed = ParseField86(GetParam().body, "99999999", "9999999");
    ASSERT_NE(parsed.field, nullptr);
    ExpectTexts(*parsed.field, GetParam().texts);
}

// A body is the code, then sub-fields of ? and two digits: in 166?00GUTSCHRIFT the code is 166 and
// bute GUTSCHRIFT. Rows without a valid structure expect 86st 0 and the text in vzwe: 1234 TEXT
// has four digits in front, so no code is taken and the whole text is kept. A line break may fall
// inside an identifier, as in ?2, new line, 1B, which reads as ?21 with the text B. An account
// found in the purpose moves to kont and kred, sets kbpa and leaves vzwe, so just REST remains.
const FormCase kFormCases[] = {
    {"structured",
     "166?00GUTSCHRIFT?20RECHNUNG 4711?3012345678?310000123456?32MUELLER GMBH",
     {{"86gv", "166"}, {"86st", "1"}, {"bute", "GUTSCHRIFT"}, {"vzwe", "RECHNUNG 4711"}, {"kred", "12345678"},
      {"bic_", "0"}, {"kont", "0000123456"}, {"iban", "0"}, {"name", "MUELLER GMBH"}, {"86fv", "2"}, {"86lv", "2"},
      {"86se", "0"}}},
    {"free_text_999", "999PN5477SCHECK-NR. 0000016703074",
     {{"86gv", "999"}, {"86st", "0"}, {"vzwe", "PN5477SCHECK-NR. 0000016703074"}}},
    {"short_code_structured", "05?00X", {{"86gv", "5"}, {"86st", "1"}, {"bute", "X"}}},
    {"four_digits_no_code", "1234 TEXT", {{"86gv", ""}, {"86st", "0"}, {"vzwe", "1234 TEXT"}}},
    {"bic_in_30", "166?30DEUTDEFF?31DE89370400440532013000",
     {{"kred", "DEUTDEFF"}, {"bic_", "1"}, {"kont", "DE89370400440532013000"}, {"iban", "1"}}},
    {"short_30_no_bic", "166?30DE12", {{"kred", "DE12"}, {"bic_", "0"}}},
    {"purpose_line_twice", "166?20AB?20CD", {{"vzwe", "AB\nCD"}, {"86st", "1"}}},
    // ?30 twice: free text, and the second ?30 had its effect before the
    // repetition was seen.
    {"bank_code_twice", "166?3011111111?3022222222", {{"86st", "0"}, {"kred", "22222222"}}},
    {"no_class_99", "166?20AB?99CD", {{"vzwe", "AB?99CD"}}},
    {"identifier_split_by_line_break", "166?20A?2\r\n1B", {{"vzwe", "A\nB"}}},
    {"purpose_continued_on_next_line", "166?20AB\r\nCD", {{"vzwe", "ABCD"}}},
    {"account_pattern_in_purpose", "166?20KTO 1234567890 BLZ 12345678?21REST",
     {{"kont", "1234567890"}, {"kred", "12345678"}, {"kbpa", "1"}, {"vzwe", "REST"}, {"86fv", "1"}, {"86lv", "1"}}},
    {"account_pattern_blz_first", "166?20BLZ:12345678 Kto:   1234567?21REST",
     {{"kont", "1234567"}, {"kred", "12345678"}, {"kbpa", "1"}, {"vzwe", "REST"}}},
    {"own_account_in_purpose_removed", "166?20KTO/BLZ 0009999999/99999999?21REST",
     {{"kont", ""}, {"kred", ""}, {"kbpa", ""}, {"vzwe", "REST"}}},
    {"own_account_as_counter_party", "166?3099999999?310009999999?32ICH",
     {{"kont", ""}, {"kred", ""}, {"name", ""}}},
    {"cash_machine", "083?00AUSZAHLUNG?20EC-AUTOMAT 4711", {{"86gv", "83"}, {"86g2", "83"}}},
    {"cash_machine_keeps_code", "106?20EC-AUTOMAT 4711", {{"86gv", "106"}, {"86g2", "83"}}},
    {"name_parts", "166?32MUELLER   ?33HANS", {{"name", "MUELLER HANS"}}},
    {"name_split_word", "166?32MUEL?33LER", {{"name", "MUELLER"}}},
    {"free_text_account_line", "999KTO 0000012345 BLZ 87654321\r\nMIETE",
     {{"kont", "12345"}, {"kred", "87654321"}, {"kbpa", "1"}, {"vzwe", "MIETE"}}},
    {"charges_in_sub_field", "166?20/OCMT/EUR12,34/REST", {{"vzwe", "REST"}}},
};

// The row's name becomes part of the test name. GoogleTest takes letters, digits and underscores
// there and needs the names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(MT940, Field86Forms, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MT940Test, Field86StripModeKeepsNamedFieldsOnly)
{
    ParsedField parsed = ParseField86("166?00GUTSCHRIFT?20EREF+ABC?21SVWZ+TEXT", "", "", true);
    ASSERT_NE(parsed.field, nullptr);
    // Strip mode leaves no sub-fields as children, while the values drawn from them, bute and
    // vzwe, are still there.
    EXPECT_EQ(parsed.field->CountChildren(), 0);
    ExpectTexts(*parsed.field, {{"bute", "GUTSCHRIFT"}, {"vzwe", "TEXT"}, {"86se", "1"}});
    // The tag object is found although the child count is 0, so code that looks for tags must ask
    // GetObject and not walk the children.
    EXPECT_NE(parsed.field->GetObject(GOType("EREF")), nullptr);
}

TEST_F(MT940Test, Field86JoinsWithoutLineBreaksWhenLineReadsFalse)
{
    ParsedField parsed = ParseField86("166?20AB?21CD");
    ASSERT_NE(parsed.field, nullptr);
    EXPECT_EQ(Text(*parsed.field, GOType("vzwe")), "AB\nCD");
    // The parse has already joined the two lines with a line break, so the switch is set first and
    // the join then run again to give the purpose its new form.
    parsed.field->SetBool(GOType("line"), false);
    parsed.field->JoinPurposeLines();
    EXPECT_EQ(Text(*parsed.field, GOType("vzwe")), "ABCD");
}

TEST_F(MT940Test, Field86SecondPurposeLineNamesTheLastOccurrence)
{
    ParsedField parsed = ParseField86("166?20AB?20CD");
    ASSERT_NE(parsed.field, nullptr);
    // Both sub-fields have the class 8620. The look-up by class has to give the later one with CD,
    // although vzwe holds the text of both.
    const CGObjectPublic* line = parsed.field->GetObject(GOType("8620"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Text(*line, GOType("valu")), "CD");
}

// --- SEPA tags ---

struct TagCase {
    const char* name;
    std::string body;
    FieldTexts texts;
    // The dash is a marker of this table and is never compared as a value. An empty text means
    // something else: the tag is there but has no value, as with IBAN+NOTPROVIDED. A row with an
    // empty map checks the named fields alone.
    std::map<std::string, std::string> tags; // tag class code -> text; "-" absent
};

class Field86Tags : public MT940Test, public ::testing::WithParamInterface<TagCase> {};

// Looks at both sides of a parse: the named fields of the field itself and the tag objects it
// holds. After a rollback 86se is 0 and the tags read before the failure must be gone too, not
// just the one that failed.
TEST_P(Field86Tags, ValuesAndRollback)
{
    ParsedField parsed = ParseField86(GetParam().body);
    ASSERT_NE(parsed.field, nullptr);
    ExpectTexts(*parsed.field, GetParam().texts);
    for (const auto& [code, text] : GetParam().tags) {
        const CGObjectPublic* tag = parsed.field->GetObject(Code(code));
        // An absent tag ends its turn here, since the assertion below would otherwise fail on the
        // null pointer and leave the test.
        if (text == "-") {
            EXPECT_EQ(tag, nullptr) << code;
            continue;
        }
        ASSERT_NE(tag, nullptr) << code;
        EXPECT_EQ(Text(*tag, GOType("valu")), text) << code;
    }
}

// Values exactly as long as the limit the rows test: 35 characters pass for EREF and 36 roll back.
// They have to stand above kTagCases, whose rows are built from them when the program starts, in
// the order of the definitions.
const std::string k35(35, 'A');
const std::string k70(70, 'B');

// Long values are cut as sub-fields of 27 characters carry them: EREF+ takes 5, so 22 characters
// go into ?20 and the other 13 of the 35 into ?21; for ABWA the 70 come as 22, 27 and 21. An
// identifier outside the catalogue is plain text, so A followed by ABCD+1 gives the EREF value
// AABCD+1. An IBAN or BIC tag that contradicts ?31 or ?30 rolls the tags back, and the sub-field's
// value stays. A labelled IBAN in the purpose moves to kont unless ?31 already gave an account.
const TagCase kTagCases[] = {
    {"not_provided_stays_for_eref", "166?20EREF+NOTPROVIDED?21SVWZ+RECHNUNG?224711",
     {{"86se", "1"}, {"vzwe", "RECHNUNG\n4711"}}, {{"EREF", "NOTPROVIDED"}}},
    {"first_line_decides", "166?20RECHNUNG?21SVWZ+ABC", {{"86se", "0"}, {"vzwe", "RECHNUNG\nSVWZ+ABC"}},
     {{"SVWZ", "-"}}},
    {"tag_twice_rolls_back", "166?20EREF+ABC?21EREF+DEF?22SVWZ+X", {{"86se", "0"}, {"chnu", ""}},
     {{"EREF", "-"}, {"SVWZ", "-"}}},
    {"eref_35", "166?20EREF+" + k35.substr(0, 22) + "?21" + k35.substr(22), {{"86se", "1"}}, {{"EREF", k35}}},
    {"eref_36", "166?20EREF+" + k35.substr(0, 22) + "?21" + k35.substr(22) + "A", {{"86se", "0"}}, {{"EREF", "-"}}},
    {"eref_bad_slash", "166?20EREF+AB//C", {{"86se", "0"}}, {{"EREF", "-"}}},
    {"abwa_70", "166?20ABWA+" + k70.substr(0, 22) + "?21" + k70.substr(22, 27) + "?22" + k70.substr(49),
     {{"86se", "1"}}, {{"ABWA", k70}}},
    {"purpose_code", "166?20PURP+GDDS", {{"86se", "1"}, {"puco", "GDDS"}, {"pute", ""}}, {}},
    {"purpose_code_text", "166?20PURP+GDDS EXTRA", {{"86se", "1"}, {"puco", "GDDS"}, {"pute", "EXTRA"}}, {}},
    {"purpose_code_too_long", "166?20PURP+GDDSX", {{"86se", "0"}}, {{"PURP", "-"}}},
    {"mandate_umlaut", "166?20MREF+M\x8A" "NDAT", {{"86se", "0"}}, {{"MREF", "-"}}},
    {"creditor_id", "166?20CRED+DE98ZZZ09999999999", {{"86se", "1"}}, {{"CRED", "DE98ZZZ09999999999"}}},
    {"creditor_id_digit_first", "166?20CRED+1E98ZZZ09999999999", {{"86se", "0"}}, {{"CRED", "-"}}},
    {"iban_same_as_31", "166?20IBAN+DE89370400440532013000?31DE89370400440532013000",
     {{"86se", "1"}, {"kont", "DE89370400440532013000"}, {"iban", "1"}}, {}},
    {"iban_other_than_31", "166?20IBAN+DE58123456780123456789?31DE89370400440532013000",
     {{"86se", "0"}, {"kont", "DE89370400440532013000"}}, {{"IBAN", "-"}}},
    {"iban_not_provided", "166?20IBAN+NOTPROVIDED", {{"86se", "1"}, {"kont", ""}, {"iban", "1"}}, {{"IBAN", ""}}},
    {"bic_other_than_30", "166?20BIC+TESTDEFFXXX?30DEUTDEFF", {{"86se", "0"}, {"kred", "DEUTDEFF"}}, {{"BIC_", "-"}}},
    {"labelled_account_in_purpose", "166?20SVWZ+RECHNUNG?21IBAN: DE58123456780123456789?22BIC: TESTDEFFXXX",
     {{"86se", "1"}, {"vzwe", "RECHNUNG"}, {"kont", "DE58123456780123456789"}, {"iban", "1"}, {"kred", "TESTDEFFXXX"},
      {"bic_", "1"}, {"kbpa", "1"}}, {}},
    {"labelled_account_with_31_stays", "166?20SVWZ+RECHNUNG?21IBAN: DE58123456780123456789?31DE89370400440532013000",
     {{"vzwe", "RECHNUNG\nIBAN: DE58123456780123456789"}, {"kont", "DE89370400440532013000"}, {"kbpa", ""}}, {}},
    // One wrong digit: no IBAN, so the piece stays purpose text.
    {"labelled_iban_wrong_digit_stays", "166?20SVWZ+RECHNUNG?21IBAN: DE58123456780123456788",
     {{"vzwe", "RECHNUNG\nIBAN: DE58123456780123456788"}, {"kont", ""}, {"iban", ""}, {"kbpa", ""}}, {}},
    {"identifier_inside_line", "166?20SVWZ+X EREF+Y", {{"vzwe", "X EREF+Y"}}, {{"EREF", "-"}}},
    {"unknown_identifier_continues", "166?20EREF+A?21ABCD+1", {{"86se", "1"}}, {{"EREF", "AABCD+1"}}},
    {"eref_cheque_number", "166?20EREF+SCHECK-NR. 4711", {{"86se", "1"}, {"chnu", "4711"}}, {}},
};

INSTANTIATE_TEST_SUITE_P(MT940, Field86Tags, ::testing::ValuesIn(kTagCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MT940Test, Field86TagCatalogueMatchesTheKernelTexts)
{
    // The catalogue counts from 1 and its order must be that of the texts under 9016, since the
    // index is used to reach both.
    for (int32_t index = 1; index <= SEPATagCatalogue::kCount; ++index)
        EXPECT_EQ(GetHBCIText(9016, static_cast<int16_t>(index)), SEPATagCatalogue::IdOf(index)) << index;
    ParsedField parsed = ParseField86("166?20EREF+X");
    ASSERT_NE(parsed.field, nullptr);
    CHBCIMT940Field86& field = *parsed.field;
    // The next lines set one form of a tag and read another: the identifier SVWZ gives index 11,
    // index 2 gives the identifier BIC and the class BIC_, filled up to four characters, and the
    // class EREF gives index 3.
    field.SetString(GOType("SEId"), CStr255_AC("SVWZ"));
    EXPECT_EQ(field.GetLong(GOType("IdIn")), 11);
    field.SetLong(GOType("SEIn"), 2);
    EXPECT_EQ(field.GetValAsStdString(GOType("InId")), "BIC");
    EXPECT_EQ(GOTypeToString(field.GetGOType(GOType("InCl"))), CStr255_AC("BIC_"));
    field.SetGOType(GOType("SECl"), GOType("EREF"));
    EXPECT_EQ(field.GetLong(GOType("ClIn")), 3);
    // The application walks the tags through the list order and the names.
    field.SetLong(GOType("SELI"), 1);
    const tGOType listed = field.GetGOType(GOType("LICl"));
    EXPECT_EQ(listed, GOTypeFromString(CStr255_AC::ConcatChar(GetHBCIText(9012, 1), '_')));
    const CGObjectPublic* tag = field.GetObject(listed);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->GetValAsStdString(GOType("SENa")), std::string(GetHBCIText(9013, 3).View()));
    field.SetString(GOType("SENa"), GetHBCIText(9013, 5));
    EXPECT_EQ(field.GetLong(GOType("NaIn")), 5);
}

// --- labelled IBAN and BIC ---

struct LabelCase {
    // The first letter chooses the reader: a name that begins with b goes to ParseLabelledBIC, any
    // other to ParseLabelledIBAN. A new IBAN row must therefore not begin with b.
    const char* name;
    const char* text;
    // Passed to the IBAN reader alone and tells it whether the number may be written in groups;
    // the BIC rows have no use for it.
    bool blanks;
    bool accepted;
    const char* value;
};

class LabelledIBAN : public MT940Test, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelledIBAN, Reads)
{
    CStr255_AC text(GetParam().text);
    CStr255_AC value;
    const bool accepted = GetParam().name[0] == 'b' ? ParseLabelledBIC(text, value)
                                                    : ParseLabelledIBAN(text, value, GetParam().blanks);
    EXPECT_EQ(accepted, GetParam().accepted);
    // After a refusal the content of value is not looked at, so the empty texts in the refused
    // rows say nothing about what the reader leaves there.
    if (accepted) {
        EXPECT_EQ(std::string(value.View()), GetParam().value);
    }
}

// The reader has to take the whole text or refuse it: with a further group 12 after a complete
// IBAN the result is no match, not the first 22 characters. Surrounding blanks are dropped, and
// the label may end with a colon, a blank or both. Lower case is refused. A BIC passes with 8 or
// 11 characters, so TESTDEF with 7 fails, as does TESTDEFF XXX with a blank inside.
const LabelCase kLabelCases[] = {
    {"iban_groups_with_blanks", "IBAN: DE58 1234 5678 0123 4567 89", true, true, "DE58123456780123456789"},
    {"iban_groups_without_blanks_allowed", "IBAN: DE58 1234 5678 0123 4567 89", false, false, ""},
    {"iban_colon_only", "IBAN:DE58123456780123456789", false, true, "DE58123456780123456789"},
    {"iban_colon_only_blanks_allowed", "IBAN:DE58123456780123456789", true, true, "DE58123456780123456789"},
    {"iban_wrong_check_digit", "IBAN: DE58 1234 5678 0123 4567 88", true, false, ""},
    {"iban_followed_by_a_group", "IBAN: DE58 1234 5678 0123 4567 89 12", true, false, ""},
    {"iban_trimmed_first", "  IBAN DE58123456780123456789  ", false, true, "DE58123456780123456789"},
    {"iban_lower_case", "IBAN: de58123456780123456789", false, false, ""},
    {"bic_colon_blank", "BIC: TESTDEFFXXX", false, true, "TESTDEFFXXX"},
    {"bic_colon", "BIC:TESTDEFF", false, true, "TESTDEFF"},
    {"bic_blank", "BIC TESTDEFF", false, true, "TESTDEFF"},
    {"bic_split", "BIC: TESTDEFF XXX", false, false, ""},
    {"bic_lower_case", "BIC: testdeff", false, false, ""},
    {"bic_too_short", "BIC: TESTDEF", false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(MT940, LabelledIBAN, ::testing::ValuesIn(kLabelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the readers accept as an IBAN with blanks is what python3-stdnum
// accepts, and an IBAN taken from a purpose text is one stdnum accepts.
TEST_F(MT940Test, LabelledIBANAgreesWithStdnum)
{
    // The comparison needs the Python module. Where the import fails the test is skipped and not
    // failed, as the module is no part of the program.
    if (std::system("/usr/bin/python3 -c 'import stdnum.iban' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-stdnum is not installed";
    const std::vector<std::string> candidates = {"DE58123456780123456789", "DE58123456780123456788",
                                                 "DE89370400440532013000", "DE89370400440532013001",
                                                 "GB82WEST12345698765432", "GB82WEST12345698765433",
                                                 "NL91ABNA0417164300",     "FR1420041010050500013M02606"};
    // The script goes to the shell within double quotes and each candidate into Python within
    // single quotes, so a candidate must hold letters and digits alone. For each one a single 1 or
    // 0 is printed without a line end, which lets the verdicts be read by position.
    std::string script = "from stdnum import iban\nfor x in [";
    for (const std::string& candidate : candidates)
        script += "'" + candidate + "',";
    script += "]:\n    print('1' if iban.is_valid(x) else '0', end='')\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Room for 63 verdicts and a closing zero. The number of bytes read must equal the number of
    // candidates, so a script that broke off is noticed before the verdicts are used.
    char verdicts[64] = {};
    const std::size_t read = fread(verdicts, 1, sizeof verdicts - 1, pipe);
    // Closed before the assertion, which would return from the test with the pipe still open.
    pclose(pipe);
    ASSERT_EQ(read, candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::string grouped = "IBAN: ";
        // Puts a blank after each group of four but not after the last: 22 characters become five
        // groups of four and one of two, and the 27 of the French number six groups and one of
        // three.
        for (std::size_t at = 0; at < candidates[i].size(); at += 4)
            grouped += candidates[i].substr(at, 4) + (at + 4 < candidates[i].size() ? " " : "");
        CStr255_AC text(grouped.c_str());
        CStr255_AC value;
        EXPECT_EQ(ParseLabelledIBAN(text, value, true), verdicts[i] == '1') << candidates[i];
        // The same number again, now without blanks and read through a whole field. SVWZ+X comes
        // first because the first purpose line decides whether tags are read at all. A number that
        // is refused stays purpose text, so kont must be empty.
        ParsedField parsed = ParseField86("166?20SVWZ+X?21IBAN:" + candidates[i]);
        ASSERT_NE(parsed.field, nullptr);
        EXPECT_EQ(Text(*parsed.field, GOType("kont")), verdicts[i] == '1' ? candidates[i] : "") << candidates[i];
    }
}

// --- writing ---

std::string WriteField(CHBCIMT940Field86& field)
{
    // Writes the field to a stream in memory. The length is taken from the stream, not from the
    // byte block behind it, and when nothing was written the block's data is not touched.
    TempHBCISecByteBlockStream out(256, 256);
    field.Write(out);
    const HBCISecByteBlock* bytes = out.GetSecByteBlock();
    return out.GetSize() > 0 ? std::string(reinterpret_cast<const char*>(bytes->data()), static_cast<std::size_t>(out.GetSize()))
                             : std::string();
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
}

// A field filled by a host, as the export fills one.
CHBCIMT940Field86* NewHostField(CHBCIMT940Parser& parser)
{
    // The parser is handed over as the parent. If the object made is not a field 86 the cast gives
    // null, so the callers assert the result.
    std::unique_ptr<CGObject> made(CreateGObject(GOType("m940"), GOType("86__"), &parser));
    auto* field = dynamic_cast<CHBCIMT940Field86*>(made.release());
    return field;
}

TEST_F(MT940Test, Field86WritesSubFieldsOf27WrappedAt65)
{
    auto parser = NewParser();
    CHBCIMT940Field86* field = NewHostField(*parser);
    ASSERT_NE(field, nullptr);
    field->SetShort(GOType("86gv"), 5);
    field->SetString(GOType("bute"), CStr255_AC(std::string(25, 'P').c_str()));
    // The dash would begin the second line: it is written as a blank.
    const std::string purpose = std::string(27, 'A') + "B-" + std::string(40, 'C');
    field->SetText(GOType("vzwe"), purpose.data(), static_cast<int32_t>(purpose.size()));
    const std::vector<std::string> lines = LinesOf(WriteField(*field));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], ":86:005?00" + std::string(25, 'P') + "?20" + std::string(27, 'A') + "?21B");
    EXPECT_EQ(lines[2], " " + std::string(25, 'C') + "?22" + std::string(15, 'C'));
    for (std::size_t i = 2; i < lines.size(); ++i)
        EXPECT_LE(lines[i].size(), 65u) << lines[i];
}

// A field read from a statement, written twice: its sub-fields once each.
TEST_F(MT940Test, Field86WrittenFromItsNamedFieldsOnly)
{
    ParsedField parsed = ParseField86("166?00GUTSCHRIFT?20RECHNUNG?3012345678?310000123456");
    ASSERT_NE(parsed.field, nullptr);
    const std::string expected = "\r\n:86:166?00GUTSCHRIFT?20RECHNUNG?3012345678?310000123456";
    EXPECT_EQ(WriteField(*parsed.field), expected);
    // The second write must give the same bytes. Sub-fields that came from the parse or from the
    // first write must be replaced and not added to.
    EXPECT_EQ(WriteField(*parsed.field), expected);
}

TEST_F(MT940Test, Field86LongPurposeFillsFourteenSubFields)
{
    auto parser = NewParser();
    CHBCIMT940Field86* field = NewHostField(*parser);
    ASSERT_NE(field, nullptr);
    const std::string purpose(400, 'X');
    field->SetText(GOType("vzwe"), purpose.data(), static_cast<int32_t>(purpose.size()));
    // Only the effect on the field counts here: writing builds the sub-fields as children, which
    // are read below.
    WriteField(*field);
    std::vector<std::string> numbers;
    for (int32_t i = 1; i <= field->CountChildren(); ++i)
        numbers.push_back(std::string(GOTypeToString(field->GetChild(i)->GetClass()).View()));
    // 400 characters would need fifteen pieces of 27, but there are fourteen numbers for the
    // purpose, 20 to 29 and then 60 to 63. They hold 378 characters.
    EXPECT_EQ(numbers, (std::vector<std::string>{"8620", "8621", "8622", "8623", "8624", "8625", "8626", "8627", "8628",
                                                 "8629", "8660", "8661", "8662", "8663"}));
}

TEST_F(MT940Test, Field86WritesTagsInCatalogueOrder)
{
    auto parser = NewParser();
    CHBCIMT940Field86* field = NewHostField(*parser);
    ASSERT_NE(field, nullptr);
    field->SetShort(GOType("86gv"), 166);
    // With this set the purpose is written behind SVWZ+; in the wrapping test above, where it is
    // not set, the text follows ?20 directly.
    field->SetBool(GOType("86se"), true);
    const std::string purpose = std::string(22, 'S') + "EREF+" + std::string(15, 'T');
    // 22 S and EREF+ make exactly 27 characters, but SVWZ+ takes five of the first piece. The cut
    // therefore falls right before EREF+, which would be read back as a tag if it were written
    // unchanged.
    field->SetText(GOType("vzwe"), purpose.data(), static_cast<int32_t>(purpose.size()));
    // A tag the field holds: EREF.
    std::unique_ptr<CGObject> made(CreateGObject(GOType("m940"), GOType("EREF"), nullptr));
    auto* eref = dynamic_cast<CHBCIMT940Field86SEPATag*>(made.release());
    ASSERT_NE(eref, nullptr);
    field->SetAutoObject(GOType("EREF"), eref);
    eref->SetString(GOType("valu"), CStr255_AC("E2E"));
    // Without the tag the output is 67 characters long and has to be wrapped at 65. Joining the
    // lines keeps the expected text free of the place where the break falls.
    std::string joined;
    for (const std::string& line : LinesOf(WriteField(*field)))
        joined += line;
    // EREF first; SVWZ+ and its text cut at 27, the piece that would start
    // with a tag written as the identifier and a blank.
    EXPECT_EQ(joined, ":86:166?20EREF+E2E?21SVWZ+" + std::string(22, 'S') + "?22EREF " + std::string(15, 'T'));
}

// Where a sub-field's text ends is found on a text in memory without the
// readers when only the place is wanted; asked for the text as well, the
// limiter goes through its readers. Both must agree at every place of texts
// around identifiers, tags and message ends, cut at every length.
TEST_F(MT940Test, Field86SubFieldEndAgreesWithItsReaders)
{
    auto parser = NewParser();
    ASSERT_NE(parser, nullptr);
    // Belongs to the parser, so the parser has to live through the loops. One limiter serves all
    // texts, which means that a call must leave nothing behind that changes the next.
    CGObjectCharsReader* limiter = parser->Get86StructuredTagLimiter();
    const std::string texts[] = {
        "ab?20cd",       "ab?2\r\n0cd",   "ab?\r\n20cd",  "ab?\r\n2\r\n0", "ab?2x",       "ab?99x",
        "ab?",           "ab?2",          "ab?21\r\n",    "x\r\n:61:1",      "x\r\n:28C:1", "x\r\n:2",
        "x\r\n:61x:",    "x\r\n:61C",     "x\r\n:6:",     "x\r\n-\r\n",      "x\n-\r",      "x\r-",
        "x\r\n-",        "x\r\n-x",       "x\r\n",        "x\r",            "x\n\n:20:",   "x\r\r\n:20:",
        "x@@:20:",       "x\r\n?20ab",    "x\r\nab?30",   "?20?30",          "\r\n\r\n-",   "??20",
    };
    for (const std::string& text : texts) {
        for (std::size_t length = 0; length <= text.size(); ++length) {
            // The zero lies just behind the length given to the stream. Text cut off by the loop
            // is thus really gone from memory and cannot influence a look beyond the end.
            const std::string cut = text.substr(0, length) + std::string(1, '\0');
            HBCIReadStream input(cut.data(), static_cast<int32_t>(length));
            for (int32_t at = 0; at < static_cast<int32_t>(length); ++at) {
                SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(cut.substr(0, length))
                                                << " at " << at);
                input.SetPosition(at);
                const bool direct = limiter->TryRead(input, nullptr);
                const int32_t directEnd = input.GetPosition();
                // A read may move the position, so it is set back before the second call; both
                // must start at the same place for the ends to be comparable.
                input.SetPosition(at);
                CStr255_AC matched;
                const bool throughReaders = limiter->TryRead(input, &matched);
                EXPECT_EQ(direct, throughReaders);
                // Compared after a failed read as well: both ways must leave the stream at the
                // same position, whatever the result.
                EXPECT_EQ(directEnd, input.GetPosition());
            }
        }
    }
}

} // namespace

}  // namespace CHBCIMT940Field86_test

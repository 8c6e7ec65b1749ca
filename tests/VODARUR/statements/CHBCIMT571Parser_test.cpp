// The MT571 statement of holdings: its fields as ISO 7775 and the German
// banks write them, field 72 with its sub-fields, the blocks found from the
// tags, and the switch between the two securities parsers.
#include "CHBCIJob.h"
#include "HoldingsTestSupport.h"

using vodarur::DMYLong;

namespace CHBCIMT571Parser_test {

namespace {

using namespace holdingstest;

// A statement header around `fields`, which follow the statement date.
std::string AfterHeader(const std::string& fields)
{
    // The tested fields come after four header fields and before the closing "-" line, so they are
    // neither the first nor the last thing the parser reads. `fields` brings its own tags,
    // separates several fields with "\r\n" itself and carries no line break at its end, because
    // one is added here.
    return ":20:12345678/1234\r\n:21:NONREF\r\n:28:1\r\n:30:120131\r\n" + fields + "\r\n-";
}

// `field` is the raw text with its tag. `classCode` is the tag filled up with underscores to four
// characters, so ":20:" is looked up as "20__" and ":33B:" as "33B_". A value marked '-' carries
// neither text nor number to compare.
struct FieldCase {
    const char* name;
    const char* field;
    const char* classCode;
    std::vector<Value> values;
};

// GoogleTest ties the parameter type and the instantiated table to the fixture class, so each case
// type here has a fixture of its own on top of the shared one.
class MT571Fields : public HoldingsTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(MT571Fields, StoreTheirValues)
{
    auto parser = NewParser("m571");
    // The page and date fields must come first: without them the parse returns 100, as the cases
    // "no_page" and "no_date" further down show, and not the 0 expected here.
    ASSERT_EQ(ParseInto(*parser, ":28:1\r\n:30:120131\r\n" + std::string(GetParam().field) + "\r\n-"), 0);
    const auto fields = AllOf(*parser, GetParam().classCode);
    // The check is for at least one field because the header already holds a :28: and a :30:. In
    // "page_of_pages" two fields of class "28__" are found, and back() picks the 3/2 under test,
    // not the header's 1.
    ASSERT_GE(fields.size(), 1u);
    ExpectValues(*fields.back(), GetParam().values);
}

// Several rows differ in one detail that decides the reading. A leading N is a sign in "NEUR100,"
// (-100) but part of the currency in "NOK100,". In field 34 the tag letter gives the sign: H makes
// 1000 negative, G leaves it positive. A sender number of three digits is not split, and the text
// stays whole in "valu". A security line of 36 characters is cut to 35 in "lin1", while "valu"
// keeps the full text. Field 83C stores its numbers as text, which preserves the leading zero of
// 0123456789.
const FieldCase kFieldCases[] = {
    {"sender_bank_code", ":20:12345678/1234", "20__",
     {{"blz_", 'l', "", 12345678}, {"numm", 'l', "", 1234}, {"swif", '-'}}},
    {"sender_bic", ":20:ABCDEFGHXXX/12345", "20__",
     {{"swif", 's', "ABCDEFGHXXX"}, {"numm", 'l', "", 12345}, {"blz_", '-'}}},
    {"sender_short_number", ":20:12345678/123", "20__", {{"numm", '-'}, {"valu", 's', "12345678/123"}}},
    {"related_none", ":21:NONREF", "21__", {{"refe", '-'}, {"valu", '-'}}},
    {"related_reference", ":21:REF123", "21__", {{"refe", 's', "REF123"}}},
    {"page_of_pages", ":28:3/2", "28__", {{"seit", 'l', "", 3}, {"indi", 'l', "", 2}}},
    {"statement_date_last_century", ":30:991231", "30__", {{"date", 't', "", 19991231}}},
    {"price_percent", ":33B:PCT101,5", "33B_", {{"code", 's', "PCT"}, {"prei", 'd', "", 101.5}, {"curr", '-'}}},
    {"price_currency", ":33B:EUR12,30", "33B_", {{"curr", 's', "EUR"}, {"prei", 'd', "", 12.3}, {"code", '-'}}},
    {"value_negative", ":32H:NEUR100,", "32H_", {{"curr", 's', "EUR"}, {"betr", 'd', "", -100}}},
    {"value_norwegian_krone", ":32H:NOK100,", "32H_", {{"curr", 's', "NOK"}, {"betr", 'd', "", 100}}},
    {"total", ":34E:EUR2500,50", "34E_", {{"curr", 's', "EUR"}, {"betr", 'd', "", 2500.5}}},
    {"debit_amount", ":34H:001EUR1000,", "34H_",
     {{"numm", 'h', "", 1}, {"curr", 's', "EUR"}, {"betr", 'd', "", -1000}}},
    {"credit_amount", ":34G:EUR1000,", "34G_", {{"numm", '-'}, {"curr", 's', "EUR"}, {"betr", 'd', "", 1000}}},
    {"security", ":35B:ISIN DE0005190003\r\n/DE/519000\r\nBAY.MOTOREN WERKE AG ST", "35B_",
     {{"isin", 's', "DE0005190003"}, {"wkn_", 's', "519000"}, {"lin2", 's', "BAY.MOTOREN WERKE AG ST"}}},
    {"security_line_too_long", ":35B:/DE/519000\r\n123456789012345678901234567890123456", "35B_",
     {{"wkn_", 's', "519000"}, {"lin1", 's', "12345678901234567890123456789012345"}, {"valu", 's', "/DE/519000\r\n123456789012345678901234567890123456"}}},
    {"quantity_shares", ":35H:SHS100,", "35H_", {{"type", 's', "SHS"}, {"stue", 'd', "", 100}, {"curr", '-'}}},
    {"quantity_face_amount", ":35H:EUR5000,", "35H_", {{"curr", 's', "EUR"}, {"stue", 'd', "", 5000}, {"type", '-'}}},
    {"price", ":36:89,5", "36__", {{"kurs", 'd', "", 89.5}}},
    {"price_missing", ":36:", "36__", {{"kurs", '-'}, {"valu", '-'}}},
    {"price_without_comma", ":36:89", "36__", {{"kurs", '-'}, {"valu", '-'}}},
    {"account_bank_code", ":83C:/12345678/0123456789", "83C_",
     {{"blz_", 's', "12345678"}, {"numm", 's', "0123456789"}, {"swif", '-'}}},
    {"account_bic", ":83C:/ABCDEFGHXXX/0123456789", "83C_",
     {{"swif", 's', "ABCDEFGHXXX"}, {"numm", 's', "0123456789"}}},
    {"summary_number", ":18A:3", "18A_", {{"numm", 'l', "", 3}}},
};

// The case name becomes part of the test name, so it must be unique within the table and consist
// of letters, digits and underscores; GoogleTest rejects other names.
INSTANTIATE_TEST_SUITE_P(MT571, MT571Fields, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Field 72 has its own case type because the text is placed behind the full header and the class
// looked up is the same for all rows.
struct Field72Case {
    const char* name;
    const char* field; // after ":72:"
    std::vector<Value> values;
};

class MT571Field72 : public HoldingsTest, public ::testing::WithParamInterface<Field72Case> {};

TEST_P(MT571Field72, ReadsItsSubFieldsOrKeepsTheText)
{
    auto parser = NewParser("m571");
    // The :36: behind the tested text proves that field 72 ends at the next tag: it must be found
    // as a field of its own even when the sub-fields could not be read.
    ASSERT_EQ(ParseInto(*parser, AfterHeader(std::string(":72:") + GetParam().field + "\r\n:36:1,")), 0);
    const auto fields = AllOf(*parser, "72__");
    ASSERT_EQ(fields.size(), 1u);
    ExpectValues(*fields.front(), GetParam().values);
    EXPECT_EQ(AllOf(*parser, "36__").size(), 1u);
}

const std::string k110(110, 'x');

// The reading is all or nothing: if a part is left over, the values read so far are dropped and
// "text" holds the whole field. "?0199" shows it: sub-field 1 takes one digit, the second 9
// remains, and even "STK" is no longer in "ccod". The derivative is read by position: ABCD, C,
// 1206 (stored as 1 June 2012), EUR, 1234,56, A, the eight characters 00000100, then an ISIN or a
// six-character WKN.
const Field72Case kField72Cases[] = {
    {"status_kind_and_sub_fields", "/BLOCKED//Sperre\r\n//STK\r\n?00123\r\n?02DE\r\n?0412345",
     {{"code", 's', "BLOCKED"},
      {"text", 's', "Sperre"},
      {"ccod", 's', "STK"},
      {"wert", 'h', "", 123},
      {"land", 's', "DE"},
      {"bran", 'l', "", 12345}}},
    {"currency_and_sub_fields_on_one_line", "Depot\r\nEUR?0312?05AT",
     {{"code", '-'}, {"text", 's', "Depot"}, {"curr", 's', "EUR"}, {"verw", 'h', "", 12}, {"lsch", 's', "AT"},
      {"valu", '-'}}},
    {"all_numbered_sub_fields", "X\r\nKON?011?03?0612345678?07120630?10151231",
     {{"ccod", 's', "KON"}, {"emit", 'l', "", 12345678}, {"speb", 't', "", 20120630}, {"fael", 't', "", 20151231},
      {"verw", '-'}}},
    {"sub_field_8_up_to_the_next_id", "X\r\nSTK?08Bemerkung zur Verwahrung?00123",
     {{"spev", 's', "Bemerkung zur Verwahrung"}, {"wert", 'h', "", 123}, {"text", 's', "X"}}},
    {"sub_field_8_on_its_line", "X\r\nSTK\r\n?08Bemerkung\r\n?00123",
     {{"spev", 's', "Bemerkung"}, {"wert", 'h', "", 123}}},
    {"derivative_with_isin", "X\r\nSTK\r\n?09ABCDC1206EUR1234,56A00000100ISIN DE0001234567",
     {{"symb", 's', "ABCD"},
      {"schl", 's', "C"},
      {"verf", 't', "", 20120601},
      {"bpwa", 's', "EUR"},
      {"bpbe", 'd', "", 1234.56},
      {"vers", 's', "A"},
      {"unit", 's', "00000100"},
      {"isin", 's', "DE0001234567"},
      {"wkn_", '-'}}},
    {"derivative_with_wkn", "X\r\nSTK\r\n?09ABCDP1206EUR1234,56A00000100123456",
     {{"schl", 's', "P"}, {"bpbe", 'd', "", 1234.56}, {"unit", 's', "00000100"}, {"wkn_", 's', "123456"},
      {"isin", '-'}}},
    // The wrapped length of a short amount fails the reading; "isin" of it
    // must not stay beside the text.
    {"derivative_too_short", "X\r\nSTK\r\n?09ABCDC1206EUR1ISIN DE0001234567",
     {{"symb", '-'}, {"isin", '-'}, {"text", 's', "X\r\nSTK\r\n?09ABCDC1206EUR1ISIN DE0001234567"}}},
    {"derivative_kind_unknown", "X\r\nSTK\r\n?09ABCDX1206EUR1234,56A00000100123456",
     {{"symb", '-'}, {"schl", '-'}, {"text", 's', "X\r\nSTK\r\n?09ABCDX1206EUR1234,56A00000100123456"}}},
    {"sub_field_1_leaves_a_digit", "X\r\nSTK\r\n?0199", {{"ccod", '-'}, {"text", 's', "X\r\nSTK\r\n?0199"}}},
    {"id_with_slash", "X\r\nSTK\r\n/01", {{"ccod", '-'}, {"text", 's', "X\r\nSTK\r\n/01"}}},
    {"number_above_10", "X\r\nSTK\r\n?11", {{"ccod", '-'}, {"text", 's', "X\r\nSTK\r\n?11"}}},
    {"unread_text_instead_of_an_id", "/BLOCKED//Sperre\r\nSTK\r\nfrei",
     {{"code", '-'}, {"ccod", '-'}, {"text", 's', "/BLOCKED//Sperre\r\nSTK\r\nfrei"}}},
    {"derivative_then_unread_text", "X\r\nSTK\r\n?09ABCDC1206EUR1234,56A00000100ISIN DE0001234567X",
     {{"isin", '-'}, {"bpbe", '-'}, {"text", 's', "X\r\nSTK\r\n?09ABCDC1206EUR1234,56A00000100ISIN DE0001234567X"}}},
};

INSTANTIATE_TEST_SUITE_P(MT571, MT571Field72, ::testing::ValuesIn(kField72Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HoldingsTest, SubField8TakesAtMost110Characters)
{
    // Both sides of the limit are tried. With 110 characters the text is stored in "spev"; with
    // 111 the whole reading is undone and "text" gets the complete field, including the lines
    // before the sub-field.
    for (const std::size_t length : {110u, 111u}) {
        SCOPED_TRACE(length);
        auto parser = NewParser("m571");
        const std::string text(length, 'x');
        ASSERT_EQ(ParseInto(*parser, AfterHeader(":72:X\r\nSTK\r\n?08" + text)), 0);
        const CGObjectTree& field = *AllOf(*parser, "72__").front();
        if (length == 110) {
            EXPECT_EQ(Text(field, "spev"), text);
        } else {
            EXPECT_EQ(field.GetStoredField(Code("spev")), nullptr);
            EXPECT_EQ(Text(field, "text"), "X\r\nSTK\r\n?08" + text);
        }
    }
}

TEST_F(HoldingsTest, Field72CountryCodesReadAsNames)
{
    // The expected German names come from the shipped country list, so it is loaded before the
    // mapped texts are asked for.
    LoadShippedCountries();
    auto parser = NewParser("m571");
    ASSERT_EQ(ParseInto(*parser, AfterHeader(":72:X\r\nSTK\r\n?02DE\r\n?05FR")), 0);
    const CGObjectTree& field = *AllOf(*parser, "72__").front();
    EXPECT_EQ(MappedText(field, "land"), "Deutschland");
    EXPECT_EQ(MappedText(field, "lsch"), "Frankreich");
    // "STK" is no country code, so the mapped text of this field stays empty while the two country
    // fields of the same statement get their names.
    EXPECT_EQ(MappedText(field, "ccod"), "");
}

// `failure` is the expected result of the parse. If it is not 0, the lists below are not compared
// and stay empty in the table. `parserChildren` names the fields that remain directly below the
// parser because no block took them; the order of the classes counts in all lists.
struct BlockCase {
    const char* name;
    const char* message;
    int32_t failure;
    std::vector<std::string> parserChildren;
    std::vector<std::string> header;             // children of "asec"
    std::vector<std::vector<std::string>> holdings; // children of each block of "bsec"
    std::vector<std::vector<std::string>> summary;  // children of each block of "csec"
};

class MT571Blocks : public HoldingsTest, public ::testing::WithParamInterface<BlockCase> {};

// A missing container gives the same empty list as one without children, so a case can expect "no
// summary" with {}. Children are counted from 1.
std::vector<std::vector<std::string>> BlockClasses(const CGObjectPublic* container)
{
    std::vector<std::vector<std::string>> blocks;
    if (container != nullptr)
        for (int32_t i = 1; i <= container->CountChildren(); ++i)
            blocks.push_back(ChildClasses(*container->GetChild(i)));
    return blocks;
}

TEST_P(MT571Blocks, AreFoundFromTheTags)
{
    auto parser = NewParser("m571");
    ASSERT_EQ(ParseInto(*parser, GetParam().message), GetParam().failure);
    // After a failure the blocks need not exist, and "asec" is dereferenced below without a check.
    // Every case with result 0 must therefore produce "asec", even "date_before_page", where it is
    // empty.
    if (GetParam().failure != 0)
        return;
    EXPECT_EQ(ChildClasses(*parser), GetParam().parserChildren);
    EXPECT_EQ(ChildClasses(*parser->GetObject(Code("asec"))), GetParam().header);
    EXPECT_EQ(BlockClasses(parser->GetObject(Code("bsec"))), GetParam().holdings);
    EXPECT_EQ(BlockClasses(parser->GetObject(Code("csec"))), GetParam().summary);
    // BlockClasses cannot tell a missing container from an empty one; for the holdings the
    // container itself must be missing.
    if (GetParam().holdings.empty()) {
        EXPECT_EQ(parser->GetObject(Code("bsec")), nullptr);
    }
}

// The header block runs from the page field to the date, so :20: and :21: before it and :83C:
// after it stay with the parser. A holding starts at :35H: and is closed by the next :35H: or by
// :18A:. In "last_holding_without_follower_stays" nothing closes the second holding, so its two
// fields remain below the parser. The summary starts at :18A: and takes :34E: and :72:, but a lone
// :34G: stays outside.
const BlockCase kBlockCases[] = {
    {"holdings_and_summary_with_total_and_text",
     ":20:12345678/1234\r\n:21:NONREF\r\n:28:1\r\n:30:120131\r\n:83C:/12345678/0123456789\r\n"
     ":35H:SHS100,\r\n:35B:/DE/519000\r\nBMW\r\n:36:89,5\r\n:32H:EUR8950,\r\n"
     ":35H:EUR5000,\r\n:35B:ISIN DE0001102580\r\n:72:X\r\nSTK\r\n"
     ":18A:2\r\n:34E:EUR13900,\r\n:72:Summe\r\n-",
     0,
     {"20__", "21__", "83C_"},
     {"28__", "30__"},
     {{"35H_", "35B_", "36__", "32H_"}, {"35H_", "35B_", "72__"}},
     {{"18A_", "34E_", "72__"}}},
    {"last_holding_without_follower_stays",
     ":28:1\r\n:30:120131\r\n:35H:SHS1,\r\n:36:1,\r\n:35H:SHS2,\r\n:36:2,\r\n-", 0,
     {"35H_", "36__"}, {"28__", "30__"}, {{"35H_", "36__"}}, {}},
    {"summary_with_text_only", ":28:1\r\n:67A:120131\r\n:18A:1\r\n:72:Summe\r\n:36:1,\r\n-", 0, {"36__"},
     {"28__", "67A_"}, {}, {{"18A_", "72__"}}},
    {"summary_with_credit_amount_alone", ":28:1\r\n:30:120131\r\n:18A:1\r\n:34G:EUR1,\r\n-", 0, {"34G_"},
     {"28__", "30__"}, {}, {{"18A_"}}},
    {"summary_with_total_only", ":28:1\r\n:30:120131\r\n:18A:1\r\n:34E:EUR1,\r\n-", 0, {}, {"28__", "30__"}, {},
     {{"18A_", "34E_"}}},
    {"summary_last_field", ":28:1\r\n:30:120131\r\n:18A:1\r\n-", 0, {}, {"28__", "30__"}, {}, {{"18A_"}}},
    {"date_before_page", ":30:120131\r\n:28:1\r\n-", 0, {"30__", "28__"}, {}, {}, {}},
    {"no_page", ":20:12345678/1234\r\n:30:120131\r\n-", 100, {}, {}, {}, {}},
    {"no_date", ":28:1\r\n:35H:SHS1,\r\n-", 100, {}, {}, {}, {}},
    {"mt535_page_field", ":28E:1/ONLY\r\n:28:1\r\n:30:120131\r\n-", -32546, {}, {}, {}, {}},
    // The loop reports the unread "/991231" and reads on.
    {"date_with_trailing_text", ":28:1\r\n:67A:991201/991231\r\n:35H:SHS1,\r\n:18A:1\r\n-", 0, {},
     {"28__", "67A_"}, {{"35H_"}}, {{"18A_"}}},
};

INSTANTIATE_TEST_SUITE_P(MT571, MT571Blocks, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HoldingsTest, TheStatementDateOfADateFieldWithTrailingText)
{
    // Declared before the parser and so destroyed after it, because the parser is given its
    // address.
    CHBCIJob job(300);
    auto parser = NewParser("m571");
    parser->SetJob(&job);
    ASSERT_EQ(ParseInto(*parser, ":28:1\r\n:67A:991201/991231\r\n:36:1,\r\n-"), 0);
    // The second child of the header is the :67A: field behind the page. From "991201/991231" the
    // first date counts, read as 1 December 1999.
    EXPECT_EQ(parser->GetObject(Code("asec"))->GetChild(2)->GetDMYLong(Code("date")).GetLong(),
              DMYLong(static_cast<int16_t>(1999), 12, 1).GetLong());
    EXPECT_EQ(AllOf(*parser, "36__").size(), 1u);
    EXPECT_GE(Reports9210(), 1u);
}

// The depot statement query's way: parse, and on -32546 delete only the
// failed parser's tree and parse the same text with the other parser.
struct SwitchCase {
    // `first` names the parser that must refuse the message with -32546, `second` the one that
    // must then read it.
    const char* name;
    const char* first;
    const char* second;
    const char* message;
};

class ParserSwitch : public HoldingsTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ParserSwitch, TheOtherParserReadsTheTextAndEarlierHoldingsStayReadable)
{
    auto earlier = NewParser("m535");
    ASSERT_EQ(ParseInto(*earlier, ":16R:GENL\r\n:16S:GENL\r\n:16R:FIN\r\n:19A::HOLD//EUR5,\r\n:16S:FIN\r\n-"), 0);
    // The handle is kept instead of a pointer: if the holding were deleted with another tree, the
    // lookup at the end would have to report it missing and the test would not touch freed memory.
    const tGOHandle heldHolding = earlier->GetObject(Code("bsec"))->GetFirstChildHandle();

    auto parser = NewParser(GetParam().first);
    ASSERT_EQ(ParseInto(*parser, GetParam().message), -32546);
    // The failed tree is deleted before the second parser is created. A plain assignment would
    // build the new parser first and delete the old one afterwards.
    parser.reset();
    parser = NewParser(GetParam().second);
    ASSERT_EQ(ParseInto(*parser, GetParam().message), 0);
    EXPECT_NE(parser->GetObject(Code("asec")), nullptr);
    EXPECT_NE(parser->GetObject(Code("bsec")), nullptr);

    const CGObjectPublic* holding = CGObjectPublic::FindObject(heldHolding);
    ASSERT_NE(holding, nullptr);
    EXPECT_EQ(ClassOf(*holding), Code("535b"));
    // The 5.0 is the "EUR5," of the first statement's :19A: field, unchanged after one parser was
    // deleted and another one filled.
    EXPECT_DOUBLE_EQ(holding->GetChild(2)->GetDouble(Code("amon")), 5.0);
}

// Each message needs a complete holding because the test expects "bsec" from the second parser. In
// the MT571 text this is why :18A: follows: without it the single holding would not be closed and
// no block would be made.
const SwitchCase kSwitchCases[] = {
    {"mt571_text_to_mt535_parser", "m535", "m571",
     ":20:12345678/1234\r\n:28:1\r\n:30:120131\r\n:35H:SHS1,\r\n:18A:1\r\n-"},
    {"mt535_text_to_mt571_parser", "m571", "m535",
     ":16R:GENL\r\n:28E:1/ONLY\r\n:16S:GENL\r\n:16R:FIN\r\n:35B:ISIN DE0005190003\r\n:16S:FIN\r\n-"},
};

INSTANTIATE_TEST_SUITE_P(Holdings, ParserSwitch, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace CHBCIMT571Parser_test

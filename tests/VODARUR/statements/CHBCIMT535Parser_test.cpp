// The MT535 statement of holdings: its fields as the ISO 15022 formats and
// the German banks' rules write them, its blocks, the computed pointers, the
// abort on an MT571 text and the host taking part in the parse.
#include <algorithm>

#include "CHBCIJob.h"
#include "HoldingsTestSupport.h"

namespace CHBCIMT535Parser_test {

namespace {

using namespace holdingstest;

// A statement whose GENL block holds `fields`.
std::string InGeneralBlock(const std::string& fields)
{
    // The parser fails with 100 on a message without a closed GENL block, so even a single field
    // needs this frame. The line break behind the fields is added here, so callers leave it off;
    // the "-" line ends the message.
    return ":16R:GENL\r\n" + fields + "\r\n:16S:GENL\r\n-";
}

// One field of the message and what must be found in it after the parse.
struct FieldCase {
    const char* name;
    const char* field; // the field's line(s)
    const char* classCode;
    // Each entry names a stored field, a letter for the way it is compared, and the expected text
    // or number. The letter '-' stands for a field that must be absent, which shows that rejected
    // input leaves no value behind.
    std::vector<Value> values;
};

class MT535Fields : public HoldingsTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(MT535Fields, StoreTheirValues)
{
    auto parser = NewParser("m535");
    // The parse succeeds even in the cases whose field content does not fit; such a mismatch shows
    // in the stored values and not in the return code.
    ASSERT_EQ(ParseInto(*parser, InGeneralBlock(GetParam().field)), 0);
    // The case's field is the last of its class (the block markers come first).
    const auto fields = AllOf(*parser, GetParam().classCode);
    // Stops the test here, since calling back() on an empty list is undefined.
    ASSERT_FALSE(fields.empty());
    ExpectValues(*fields.back(), GetParam().values);
}

// A leading N is a minus sign only where a complete value follows it: NEUR1234,56 is -1234.56 in
// EUR, but in NOK1234,56 the N belongs to the currency and the amount stays positive. Text that
// does not fit is kept in "valu". What was read before the mismatch may remain: HOLD//EUR1234
// lacks the decimal comma, so "amon" is absent while "qual" and "curr" are stored. A security's
// first description line goes to "lin1" unless a national number line follows the ISIN, in which
// case the description starts at "lin2".
const FieldCase kFieldCases[] = {
    {"statement_number", ":13A::STAT//42", "13A_", {{"nuid", 'l', "", 42}}},
    {"activity_yes", ":17B::ACTI//Y", "17B_", {{"flag", 'b', "", 1}}},
    {"activity_no", ":17B::ACTI//N", "17B_", {{"flag", 'b', "", 0}, {"valu", '-'}}},
    {"activity_other_letter", ":17B::ACTI//X", "17B_", {{"flag", '-'}, {"valu", 's', ":ACTI//X"}}},
    {"holding_negative_euro", ":19A::HOLD//NEUR1234,56", "19A_",
     {{"qual", 's', "HOLD"}, {"curr", 's', "EUR"}, {"amon", 'd', "", -1234.56}}},
    {"holding_norwegian_krone", ":19A::HOLD//NOK1234,56", "19A_",
     {{"qual", 's', "HOLD"}, {"curr", 's', "NOK"}, {"amon", 'd', "", 1234.56}}},
    {"accrued_interest", ":19A::ACRU//EUR12,5", "19A_", {{"qual", 's', "ACRU"}, {"amon", 'd', "", 12.5}}},
    {"holding_without_comma", ":19A::HOLD//EUR1234", "19A_",
     {{"qual", 's', "HOLD"}, {"curr", 's', "EUR"}, {"amon", '-'}, {"valu", 's', ":HOLD//EUR1234"}}},
    {"page", ":28E:1/ONLY", "28E_", {{"pnum", 'l', "", 1}, {"indi", 's', "ONLY"}}},
    {"page_unknown_indicator", ":28E:12/NEXT", "28E_", {{"pnum", 'l', "", 12}, {"indi", 's', "NEXT"}}},
    {"security_with_isin", ":35B:ISIN DE0005190003\r\n/DE/519000\r\nBAY.MOTOREN WERKE AG ST\r\nSTAMMAKTIEN", "35B_",
     {{"isin", 's', "DE0005190003"},
      {"wkn_", 's', "519000"},
      {"lin1", '-'},
      {"lin2", 's', "BAY.MOTOREN WERKE AG ST"},
      {"lin3", 's', "STAMMAKTIEN"},
      {"lin4", '-'}}},
    {"security_with_isin_and_name", ":35B:ISIN FR0000120271\r\nAIR LIQUIDE SA", "35B_",
     {{"isin", 's', "FR0000120271"}, {"wkn_", '-'}, {"lin1", 's', "AIR LIQUIDE SA"}}},
    {"security_national_number_only", ":35B:/DE/519000\r\nBMW AG\r\nST", "35B_",
     {{"isin", '-'}, {"wkn_", 's', "519000"}, {"lin1", 's', "BMW AG"}, {"lin2", 's', "ST"}}},
    {"security_wknr_word", ":35B:WKNR 716460\r\nSAP SE", "35B_", {{"wkn_", 's', "716460"}, {"lin1", 's', "SAP SE"}}},
    // The line after a lone ISIN is the next field's, not a description.
    {"security_isin_alone", ":35B:ISIN DE0007164600", "35B_",
     {{"isin", 's', "DE0007164600"}, {"lin1", '-'}, {"valu", '-'}}},
    {"price_qualifier_only", ":90::MRKT//", "90__", {{"qual", 's', "MRKT"}}},
    {"price_percent", ":90A::MRKT//PRCT/98,5", "90A_", {{"qual", 's', "MRKT"}, {"pric", 'd', "", 98.5}}},
    {"price_actual", ":90B::INDC//ACTU/EUR89,50", "90B_",
     {{"qual", 's', "INDC"}, {"curr", 's', "EUR"}, {"pric", 'd', "", 89.5}}},
    {"exchange_rate", ":92B::EXCH//EUR/USD/1,0876", "92B_",
     {{"cur1", 's', "EUR"}, {"cur2", 's', "USD"}, {"rate", 'd', "", 1.0876}}},
    {"quantity_negative_units", ":93B::AGGR//UNIT/N10,", "93B_", {{"type", 's', "UNIT"}, {"bala", 'd', "", -10}}},
    {"quantity_face_amount", ":93B::AGGR//FAMT/10000,", "93B_", {{"type", 's', "FAMT"}, {"bala", 'd', "", 10000}}},
    {"balance_blocked", ":93C::BLOK//UNIT/AVAI/N5,25", "93C_",
     {{"qual", 's', "BLOK"}, {"type", 's', "UNIT"}, {"code", 's', "AVAI"}, {"bala", 'd', "", -5.25}}},
    {"price_source", ":94B::PRIC//LMAR/XETR", "94B_", {{"plac", 's', "LMAR"}, {"text", 's', "XETR"}}},
    {"price_source_without_text", ":94B::PRIC//THEO", "94B_", {{"plac", 's', "THEO"}, {"text", '-'}}},
    {"place_of_safekeeping", ":94C::SAFE//DE", "94C_", {{"cntr", 's', "DE"}}},
    {"safekeeping_account", ":97A::SAFE//12345678/0123456789", "97A_",
     {{"blz_", 's', "12345678"}, {"kont", 's', "0123456789"}}},
    {"safekeeping_bank_too_long", ":97A::SAFE//123456789012/1", "97A_",
     {{"blz_", '-'}, {"valu", 's', ":SAFE//123456789012/1"}}},
    {"statement_date", ":98A::STAT//20120131", "98A_", {{"qual", 's', "STAT"}, {"date", 't', "", 20120131}}},
    {"statement_time", ":98C::STAT//20120131153000", "98C_",
     {{"qual", 's', "STAT"}, {"date", 't', "", 20120131}, {"time", 'd', "", 153000}}},
    {"days_accrued_negative", ":99A::DAAC//N005", "99A_", {{"days", 'h', "", -5}}},
    {"days_accrued", ":99A::DAAC//120", "99A_", {{"days", 'h', "", 120}}},
    {"sub_safekeeping_block", ":16R:SUBSAFE", "16R_", {{"code", 's', "SUBSAFE"}}},
    {"inner_block_three_letters", ":16R:FIA", "16R_", {{"code", '-'}, {"valu", 's', "FIA"}}},
};

INSTANTIATE_TEST_SUITE_P(MT535, MT535Fields, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One :70C: or :70E: narrative with the values expected from its numbered lines.
struct NarrativeCase {
    const char* name;
    // Also decides which tag the test puts in front of the narrative.
    const char* classCode;
    const char* narrative; // after the tag; the narrative's lines
    std::vector<Value> values;
};

class MT535Narratives : public HoldingsTest, public ::testing::WithParamInterface<NarrativeCase> {};

TEST_P(MT535Narratives, ReadTheirLinesOrKeepTheText)
{
    auto parser = NewParser("m535");
    // The third character tells the two classes apart: "70C_" gives the tag :70C: and "70E_" gives
    // :70E:. The narrative starts with its own colon, so the message reads :70C::SUBB and so on.
    const std::string tag = GetParam().classCode[2] == 'C' ? ":70C:" : ":70E:";
    ASSERT_EQ(ParseInto(*parser, InGeneralBlock(tag + GetParam().narrative)), 0);
    const auto fields = AllOf(*parser, GetParam().classCode);
    // Exactly one field, so the rest of a rejected narrative has not been read as another field of
    // the same class.
    ASSERT_EQ(fields.size(), 1u);
    ExpectValues(*fields.front(), GetParam().values);
}

const NarrativeCase kNarrativeCases[] = {
    {"holding_first_line", "70E_", ":HOLD//1EUR+123+12345+DE+20120115+20150115",
     {{"curr", 's', "EUR"},
      {"wert", 'h', "", 123},
      {"bran", 'l', "", 12345},
      {"cntr", 's', "DE"},
      {"kauf", 't', "", 20120115},
      {"fael", 't', "", 20150115},
      {"text", '-'}}},
    {"holding_second_line", "70E_", ":HOLD//1EUR\r\n2101,5+EUR+3,25",
     {{"curr", 's', "EUR"}, {"epam", 'd', "", 101.5}, {"epcu", 's', "EUR"}, {"zins", 'd', "", 3.25}}},
    {"holding_second_line_as_first", "70E_", ":HOLD//2101,5+EUR+3,25",
     {{"epam", '-'}, {"text", 's', "2101,5+EUR+3,25"}}},
    {"holding_third_line", "70E_", ":HOLD//1\r\n2\r\n3C+201206+1+12345678+ABCD+123456",
     {{"tksc", 's', "C"},
      {"tkvf", 't', "", 20120601},
      {"tkve", 'h', "", 1},
      {"tkun", 'l', "", 12345678},
      {"tksy", 's', "ABCD"},
      {"tkwk", 'l', "", 123456}}},
    {"holding_fourth_line", "70E_", ":HOLD//1\r\n2\r\n3\r\n4DE0001234567+99,5+EUR",
     {{"isin", 's', "DE0001234567"}, {"bpam", 'd', "", 99.5}, {"pbcu", 's', "EUR"}}},
    {"holding_derivative_kind_unknown", "70E_", ":HOLD//1EUR\r\n2\r\n3X",
     {{"curr", '-'}, {"tksc", '-'}, {"text", 's', "1EUR\r\n2\r\n3X"}}},
    {"holding_empty_sub_field", "70E_", ":HOLD//1EUR++12345+DE",
     {{"curr", 's', "EUR"}, {"wert", '-'}, {"bran", 'l', "", 12345}, {"cntr", 's', "DE"}}},
    {"holding_sub_field_that_does_not_fit", "70E_", ":HOLD//1EUR+AB+12345",
     {{"curr", '-'}, {"bran", '-'}, {"text", 's', "1EUR+AB+12345"}}},
    {"holding_short_digit_group", "70E_", ":HOLD//1EUR+12", {{"wert", '-'}, {"text", 's', "1EUR+12"}}},
    {"holding_seventh_sub_field", "70E_", ":HOLD//1EUR++++++X", {{"curr", '-'}, {"text", 's', "1EUR++++++X"}}},
    {"sub_balance", "70C_", ":SUBB//1ABC\r\n21+LAND+20121231\r\n3NOTE",
     {{"schl", 's', "ABC"},
      {"verw", 's', "1"},
      {"lage", 's', "LAND"},
      {"spbi", 't', "", 20121231},
      {"spv1", 's', "NOTE"},
      {"spv2", '-'}}},
    {"sub_balance_fourth_line", "70C_", ":SUBB//1A\r\n2\r\n3B\r\n4C", {{"spv2", 's', "C"}}},
    {"sub_balance_without_line_numbers", "70C_", ":SUBB//ABC", {{"schl", 's', "ABC"}}},
    {"sub_balance_fifth_line", "70C_", ":SUBB//1A\r\n2\r\n3B\r\n4C\r\n5D",
     {{"schl", '-'}, {"spv2", '-'}, {"text", 's', "1A\r\n2\r\n3B\r\n4C\r\n"}}},
    {"sub_balance_text_line_too_long", "70C_", ":SUBB//123456789012345678901234567890123456+",
     {{"schl", '-'},
      {"text", 's', "12345678901234567890123456789012345"},
      {"valu", 's', ":SUBB//123456789012345678901234567890123456+"}}},
};

INSTANTIATE_TEST_SUITE_P(MT535, MT535Narratives, ::testing::ValuesIn(kNarrativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HoldingsTest, AFifthNarrativeLineIsReportedAndTheFieldsAfterItAreRead)
{
    CHBCIJob job(300);
    auto parser = NewParser("m535");
    // The job is attached before the parse, so it is in place when the surplus line is met.
    parser->SetJob(&job);
    ASSERT_EQ(ParseInto(*parser, InGeneralBlock(":70C::SUBB//1A\r\n2\r\n3B\r\n4C\r\n5D\r\n:94C::SAFE//DE")), 0);
    EXPECT_EQ(AllOf(*parser, "94C_").size(), 1u);
    EXPECT_EQ(AllOf(*parser, "16S_").size(), 1u);
    // Asks for at least one report and leaves the exact number open.
    EXPECT_GE(Reports9210(), 1u);
}

TEST_F(HoldingsTest, NarrativeLinesMaySeparateByAtSigns)
{
    auto parser = NewParser("m535");
    // Each @@ stands where the other messages have a carriage return and line feed, also within
    // the narrative and around the whole message. The narrative is that of the "sub_balance" case,
    // so the same values are expected.
    ASSERT_EQ(ParseInto(*parser, "@@:16R:GENL@@:70C::SUBB//1ABC@@21+LAND+20121231@@3NOTE@@:16S:GENL@@-@@"), 0);
    const auto narratives = AllOf(*parser, "70C_");
    ASSERT_EQ(narratives.size(), 1u);
    ExpectValues(*narratives.front(), {{"schl", 's', "ABC"},
                                       {"verw", 's', "1"},
                                       {"lage", 's', "LAND"},
                                       {"spbi", 't', "", 20121231},
                                       {"spv1", 's', "NOTE"},
                                       {"text", '-'}});
}

// A holding statement of two holdings, one with two sub-balances and an
// inner FIA block, one without sub-balances, and an ADDINFO block.
const std::string kStatement = ":16R:GENL\r\n"
                               ":28E:1/ONLY\r\n"
                               ":13A::STAT//004\r\n"
                               ":20C::SEME//NONREF\r\n"
                               ":23G:NEWM\r\n"
                               ":98A::PREP//20120130\r\n"
                               ":98C::STAT//20120131153000\r\n"
                               ":22F::STTY//CUST\r\n"
                               ":97A::SAFE//12345678/0123456789\r\n"
                               ":17B::ACTI//Y\r\n"
                               ":16S:GENL\r\n"
                               ":16R:FIN\r\n"
                               ":35B:ISIN DE0005190003\r\n"
                               "/DE/519000\r\n"
                               "BAY.MOTOREN WERKE AG ST\r\n"
                               ":16R:FIA\r\n"
                               ":16S:FIA\r\n"
                               ":90B::MRKT//ACTU/EUR89,50\r\n"
                               ":93B::AGGR//UNIT/50,\r\n"
                               ":16R:SUBBAL\r\n"
                               ":93C::BLOK//UNIT/NAVL/10,\r\n"
                               ":70C::SUBB//1GESPERRT\r\n"
                               ":16S:SUBBAL\r\n"
                               ":16R:SUBBAL\r\n"
                               ":93C::TAVI//UNIT/AVAI/40,\r\n"
                               ":16S:SUBBAL\r\n"
                               ":19A::HOLD//EUR4475,00\r\n"
                               ":19A::HOLD//USD5800,00\r\n"
                               ":19A::ACRU//EUR0,\r\n"
                               ":70E::HOLD//1EUR+123+12345+DE\r\n"
                               ":16S:FIN\r\n"
                               ":16R:FIN\r\n"
                               ":35B:ISIN DE0001102580\r\n"
                               ":90A::MRKT//PRCT/98,50\r\n"
                               ":93B::AGGR//FAMT/10000,\r\n"
                               ":19A::HOLD//EUR9850,00\r\n"
                               ":16S:FIN\r\n"
                               ":16R:ADDINFO\r\n"
                               ":19A::HOLP//EUR14325,00\r\n"
                               ":16S:ADDINFO\r\n"
                               "-";

// Parses the statement above once for each test, so that a test may alter or delete the result
// freely.
class MT535Blocks : public HoldingsTest {
protected:
    void SetUp() override
    {
        // This override replaces the base fixture's SetUp, which therefore has to be called
        // explicitly, and before a parser is made.
        HoldingsTest::SetUp();
        fParser = NewParser("m535");
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // parsed statement.
        ASSERT_EQ(ParseInto(*fParser, kStatement), 0);
    }
    // Follows a pointer field to the object it refers to. If there is none, the failure is
    // recorded and the starting object is returned instead, so the caller still has a valid
    // reference and the test goes on to its next check.
    const CGObjectPublic& Pointer(const CGObjectPublic& object, const char* field)
    {
        const CGObjectPublic* held = object.GetObject(Code(field));
        EXPECT_NE(held, nullptr) << field;
        return held != nullptr ? *held : object;
    }
    // Held by a unique_ptr so that a test can delete the parser early and look at what remains.
    std::unique_ptr<CHBCISWIFTParser> fParser;
};

TEST_F(MT535Blocks, GeneralInformationHoldingsAndAdditionalInformationAreGrouped)
{
    const CGObjectPublic& general = Pointer(*fParser, "asec");
    EXPECT_EQ(ClassOf(general), Code("535a"));
    // The block is reached through the pointer field "asec" and is not a child in the tree, so it
    // has no parent.
    EXPECT_EQ(general.GetParent(), nullptr);
    // The fields keep the order of the message, and the start and end markers belong to the block.
    EXPECT_EQ(ChildClasses(general), (std::vector<std::string>{"16R_", "28E_", "13A_", "20C_", "23G_", "98A_", "98C_",
                                                               "22F_", "97A_", "17B_", "16S_"}));
    const CGObjectPublic& holdings = Pointer(*fParser, "bsec");
    // "bsec" is a container with one child for each FIN block, whereas "asec" points straight at
    // the general block.
    EXPECT_EQ(ChildClasses(holdings), (std::vector<std::string>{"535b", "535b"}));
    const CGObjectPublic& additional = Pointer(*fParser, "csec");
    // The additional information also sits in a container, even when there is a single ADDINFO
    // block.
    EXPECT_EQ(ChildClasses(additional), (std::vector<std::string>{"535c"}));
    EXPECT_EQ(ChildClasses(*additional.GetChild(1)), (std::vector<std::string>{"16R_", "19A_", "16S_"}));
    // Nothing of the message stays outside the blocks.
    EXPECT_EQ(fParser->CountChildren(), 0);
}

TEST_F(MT535Blocks, SubBalancesMoveOutOfTheirHoldingAndInnerBlocksStay)
{
    const CGObjectTree& first = *Pointer(*fParser, "bsec").GetChild(1);
    // The second 16R_ and the first 16S_ are the FIA markers, which stay where they were. The
    // seven fields of the two SUBBAL blocks are gone, so 90B_ and 93B_ are followed directly by
    // the amounts.
    EXPECT_EQ(ChildClasses(first), (std::vector<std::string>{"16R_", "35B_", "16R_", "16S_", "90B_", "93B_", "19A_",
                                                             "19A_", "19A_", "70E_", "16S_"}));
    // GetObject belongs to CGObjectPublic while GetChild returns the tree type, hence the cast; on
    // a reference it throws if the type is wrong.
    const CGObjectPublic& subBalances = Pointer(dynamic_cast<const CGObjectPublic&>(first), "b1se");
    EXPECT_EQ(ClassOf(subBalances), Code("sfop"));
    EXPECT_EQ(ChildClasses(subBalances), (std::vector<std::string>{"53b1", "53b1"}));
    // The first sub-balance has a narrative and thus four fields; its markers moved along with it.
    EXPECT_EQ(ChildClasses(*subBalances.GetChild(1)), (std::vector<std::string>{"16R_", "93C_", "70C_", "16S_"}));
    // The narrative line is 1GESPERRT, and the leading 1 is its line number, not part of the
    // value.
    EXPECT_EQ(Text(*subBalances.GetChild(1)->GetChild(3), "schl"), "GESPERRT");
    // A field under the sub-balances still finds its statement.
    const auto* quantity = dynamic_cast<const CHBCISWIFTObject*>(subBalances.GetChild(2)->GetChild(2));
    ASSERT_NE(quantity, nullptr);
    EXPECT_EQ(quantity->GetParser(), fParser.get());

    const auto& second = dynamic_cast<const CGObjectPublic&>(*Pointer(*fParser, "bsec").GetChild(2));
    // Without a SUBBAL block no empty container is made, so the pointer field yields null.
    EXPECT_EQ(second.GetObject(Code("b1se")), nullptr);
    EXPECT_EQ(ChildClasses(second), (std::vector<std::string>{"16R_", "35B_", "90A_", "93B_", "19A_", "16S_"}));
}

TEST_F(MT535Blocks, ComputedPointersFindTheDatesAndValues)
{
    CGObjectPublic& general = *fParser->GetObject(Code("asec"));
    // GetPointer returns a handle, and FindObject turns the handle into the object. Here "stic"
    // leads to the 98C_ field of the block and "erst" below to the 98A_ field.
    const CGObjectPublic* statementDate = CGObjectPublic::FindObject(general.GetPointer(Code("stic")));
    ASSERT_NE(statementDate, nullptr);
    EXPECT_EQ(ClassOf(*statementDate), Code("98C_"));
    const CGObjectPublic* preparationDate = CGObjectPublic::FindObject(general.GetPointer(Code("erst")));
    ASSERT_NE(preparationDate, nullptr);
    EXPECT_EQ(ClassOf(*preparationDate), Code("98A_"));

    auto& first = dynamic_cast<CGObjectPublic&>(*fParser->GetObject(Code("bsec"))->GetChild(1));
    // The two HOLD amounts are told apart by their order: "wer1" is the EUR amount, which comes
    // first, and "wer2" the USD amount. The third 19A of the holding is left to "stzi" because its
    // qualifier is ACRU.
    const CGObjectPublic* value = CGObjectPublic::FindObject(first.GetPointer(Code("wer1")));
    const CGObjectPublic* secondValue = CGObjectPublic::FindObject(first.GetPointer(Code("wer2")));
    const CGObjectPublic* interest = CGObjectPublic::FindObject(first.GetPointer(Code("stzi")));
    ASSERT_NE(value, nullptr);
    ASSERT_NE(secondValue, nullptr);
    ASSERT_NE(interest, nullptr);
    EXPECT_EQ(Text(*value, "curr"), "EUR");
    EXPECT_EQ(Text(*secondValue, "curr"), "USD");
    EXPECT_EQ(Text(*interest, "qual"), "ACRU");

    auto& second = dynamic_cast<CGObjectPublic&>(*fParser->GetObject(Code("bsec"))->GetChild(2));
    EXPECT_NE(second.GetPointer(Code("wer1")), 0);
    // This holding has a single HOLD amount and no accrued interest; handle 0 means that there is
    // no such object.
    EXPECT_EQ(second.GetPointer(Code("wer2")), 0);
    EXPECT_EQ(second.GetPointer(Code("stzi")), 0);
}

TEST_F(MT535Blocks, DeletingTheParserDeletesTheWholeStatement)
{
    auto& first = dynamic_cast<CGObjectPublic&>(*fParser->GetObject(Code("bsec"))->GetChild(1));
    // Handles are taken instead of object pointers because a handle can still be looked up after
    // its object has been deleted.
    const tGOHandle subBalance = first.GetPointer(Code("b1se"));
    const tGOHandle general = fParser->GetPointer(Code("asec"));
    // Makes sure that the handle was valid at first; otherwise the null after the deletion would
    // prove nothing.
    ASSERT_NE(CGObjectPublic::FindObject(subBalance), nullptr);
    fParser.reset();
    // The sub-balances hang two pointer fields below the parser, through the holding, so the
    // deletion must follow pointers as well as children.
    EXPECT_EQ(CGObjectPublic::FindObject(subBalance), nullptr);
    EXPECT_EQ(CGObjectPublic::FindObject(general), nullptr);
}

struct BlockCase {
    const char* name;
    const char* message;
    // The expected return value of the parse; when it is not 0, the remaining members are not
    // looked at.
    int32_t failure;
    std::vector<std::string> parserChildren; // what stays outside the blocks
    int32_t holdings;                        // children of "bsec" (-1: none)
    int32_t additional;                      // children of "csec" (-1: none)
};

class MT535BlockCases : public HoldingsTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(MT535BlockCases, FormTheirBlocks)
{
    auto parser = NewParser("m535");
    ASSERT_EQ(ParseInto(*parser, GetParam().message), GetParam().failure);
    // After a failed parse no statement about the blocks is made.
    if (GetParam().failure != 0)
        return;
    EXPECT_EQ(ChildClasses(*parser), GetParam().parserChildren);
    const CGObjectPublic* holdings = parser->GetObject(Code("bsec"));
    // -1 stands for a missing container, which keeps it apart from one without children, whose
    // count is 0.
    EXPECT_EQ(holdings != nullptr ? holdings->CountChildren() : -1, GetParam().holdings);
    const CGObjectPublic* additional = parser->GetObject(Code("csec"));
    EXPECT_EQ(additional != nullptr ? additional->CountChildren() : -1, GetParam().additional);
}

// The GENL block is required and its markers must come in order, otherwise the parse fails with
// 100. FIN and ADDINFO are optional: with reversed markers no block is formed, the parse returns 0
// and both fields stay with the parser. The same happens to a block with an unknown code such as
// SUBSAFE. Of the fields around the blocks, 20C, 94C and 19A stay in message order while the FIN
// pair between them becomes one holding. The page field :28: in place of :28E: ends the parse with
// -32546.
const BlockCase kBlockCases[] = {
    {"general_only", ":16R:GENL\r\n:16S:GENL\r\n-", 0, {}, -1, -1},
    {"general_end_missing", ":16R:GENL\r\n:13A::STAT//1\r\n-", 100, {}, -1, -1},
    {"general_reversed", ":16S:GENL\r\n:16R:GENL\r\n-", 100, {}, -1, -1},
    {"fields_around_blocks", ":20C::SEME//NONREF\r\n:16R:GENL\r\n:16S:GENL\r\n:94C::SAFE//DE\r\n:16R:FIN\r\n:16S:FIN\r\n:19A::HOLP//EUR1,\r\n-",
     0, {"20C_", "94C_", "19A_"}, 1, -1},
    {"holding_without_sub_balance_before_one_with",
     ":16R:GENL\r\n:16S:GENL\r\n:16R:FIN\r\n:16S:FIN\r\n:16R:FIN\r\n:16R:SUBBAL\r\n:16S:SUBBAL\r\n:16S:FIN\r\n:16R:ADDINFO\r\n:16S:ADDINFO\r\n-",
     0, {}, 2, 1},
    {"holding_markers_reversed", ":16R:GENL\r\n:16S:GENL\r\n:16S:FIN\r\n:16R:FIN\r\n-", 0, {"16S_", "16R_"}, -1, -1},
    {"additional_markers_reversed", ":16R:GENL\r\n:16S:GENL\r\n:16S:ADDINFO\r\n:16R:ADDINFO\r\n-", 0,
     {"16S_", "16R_"}, -1, -1},
    {"unknown_block_stays", ":16R:GENL\r\n:16S:GENL\r\n:16R:SUBSAFE\r\n:16S:SUBSAFE\r\n-", 0, {"16R_", "16S_"}, -1, -1},
    // The loop reports the unread "ABC" and reads on, so the block closes.
    {"unexpected_reference", ":16R:GENL\r\n:20C::SEME//ABC\r\n:16S:GENL\r\n-", 0, {}, -1, -1},
    {"mt571_page_field", ":16R:GENL\r\n:28:1/1\r\n:16S:GENL\r\n-", -32546, {}, -1, -1},
};

INSTANTIATE_TEST_SUITE_P(MT535, MT535BlockCases, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HoldingsTest, CountryCodesReadAsCountryNamesThroughTheView)
{
    // The names come from this table, so it is loaded before any code is mapped.
    LoadShippedCountries();
    auto parser = NewParser("m535");
    ASSERT_EQ(ParseInto(*parser, InGeneralBlock(":94C::SAFE//DE\r\n:94C::SAFE//FR\r\n:94C::SAFE//QQ\r\n"
                                                 ":70E::HOLD//1EUR+123+12345+FR\r\n:70E::HOLD//1EUR")),
              0);
    const auto places = AllOf(*parser, "94C_");
    ASSERT_EQ(places.size(), 3u);
    // The mapping applies to the reading only: the field itself keeps the code DE, as the field
    // cases above show.
    EXPECT_EQ(MappedText(*places[0], "cntr"), "Deutschland");
    EXPECT_EQ(MappedText(*places[1], "cntr"), "Frankreich");
    EXPECT_EQ(MappedText(*places[2], "cntr"), "");
    const auto narratives = AllOf(*parser, "70E_");
    ASSERT_EQ(narratives.size(), 2u);
    // A country within a narrative is mapped in the same way as one in a field of its own.
    EXPECT_EQ(MappedText(*narratives[0], "cntr"), "Frankreich");
    EXPECT_EQ(MappedText(*narratives[1], "cntr"), "");
    // Other fields are the host's to map: without a host they read empty.
    EXPECT_EQ(MappedText(*narratives[0], "curr"), "");
}

// The host's part: it may take a field's text before the field reads it.
class RecordingHost : public CGOHostCallback {
public:
    // The number of characters to take of the text offered for a 19A_.
    int32_t takeOf19A = 0;
    // The handles in the order of the notifications, with repeats kept so that a test can count
    // them.
    std::vector<tGOHandle> notified;
    // Counts each offer of text, whatever the object's class and whether or not something is
    // taken.
    int32_t offers = 0;

    int32_t GOObjectCallback(tGOHandle handle, const CStr255_AC& text, int32_t& consumed) override
    {
        ++offers;
        const CGObjectPublic* object = CGObjectPublic::FindObject(handle);
        // Only 19A_ fields are touched; for the others consumed stays as it was passed in. The
        // amount taken is limited to the characters before the carriage return, so a large number
        // means the rest of the line and never reaches the next field. In the statement used here
        // each 19A line ends with a line break, so the search finds one.
        if (object != nullptr && ClassOf(*object) == Code("19A_"))
            consumed = std::min<int32_t>(takeOf19A, static_cast<int32_t>(text.View().find('\r')));
        return 0;
    }
    int32_t GOObjectNotify(tGOHandle handle) override
    {
        notified.push_back(handle);
        return 0;
    }
    // Leaves the text as it is, so this host contributes no mapped values.
    int32_t GOGetMappedValue(tGOHandle, tGOType, CStr255_AC&) override { return 0; }
};

TEST_F(MT535Blocks, TheHostHearsOfEveryBlockAndContainer)
{
    RecordingHost host;
    // The fixture has already parsed the statement without a host, so the test registers one and
    // parses again with a parser of its own.
    SetGOHostCallback(&host);
    auto parser = NewParser("m535");
    ASSERT_EQ(ParseInto(*parser, kStatement), 0);
    // The host is a local object, so it is taken out before it goes out of scope.
    SetGOHostCallback(nullptr);
    // Counts how often an object's handle was reported; the checks for 1 below thus also rule out
    // double notifications.
    const auto notified = [&](const CGObjectTree& object) {
        const tGOHandle handle = dynamic_cast<const CGObjectPublic&>(object).GetHandle();
        return std::count(host.notified.begin(), host.notified.end(), handle);
    };
    const CGObjectPublic& holdings = *parser->GetObject(Code("bsec"));
    EXPECT_EQ(notified(*parser->GetObject(Code("asec"))), 1);
    EXPECT_EQ(notified(holdings), 1);
    EXPECT_EQ(notified(*holdings.GetChild(1)), 1);
    const CGObjectPublic& subBalances = *dynamic_cast<const CGObjectPublic&>(*holdings.GetChild(1)).GetObject(Code("b1se"));
    // A sub-balance lies below a holding, which lies below "bsec", so notifications reach the
    // innermost blocks too.
    EXPECT_EQ(notified(*subBalances.GetChild(2)), 1);
    EXPECT_EQ(notified(*parser->GetObject(Code("csec"))), 1);
    EXPECT_EQ(notified(*parser), 1);
}

struct HostCase {
    const char* name;
    // Limited by the host to the end of the line, so a number larger than the field takes just the
    // field.
    int32_t take;           // characters the host takes of each 19A's text
    bool valuesRead;        // whether the 19A fields read their values
};

class MT535Host : public HoldingsTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(MT535Host, TheParseGoesOnBehindWhatTheHostTook)
{
    RecordingHost host;
    // Set before the parse because the host is asked during it.
    host.takeOf19A = GetParam().take;
    SetGOHostCallback(&host);
    auto parser = NewParser("m535");
    ASSERT_EQ(ParseInto(*parser, kStatement), 0);
    SetGOHostCallback(nullptr);
    // The parser and each of its 38 fields.
    EXPECT_EQ(host.offers, 39);
    const auto values = AllOf(*parser, "19A_");
    // Three amounts in the first holding, one in the second and one in the additional information.
    // The field objects exist even when the host took their text.
    ASSERT_EQ(values.size(), 5u);
    // A stored "qual" shows that the field read its own text; if the host took all of it, nothing
    // was left to read.
    for (const CGObjectTree* value : values)
        EXPECT_EQ(value->GetStoredField(Code("qual")) != nullptr, GetParam().valuesRead);
    // The fields behind the taken text are all there.
    EXPECT_EQ(AllOf(*parser, "70E_").size(), 1u);
    // The blocks are still formed as before, so text taken by the host does not disturb the
    // grouping.
    EXPECT_EQ(parser->GetObject(Code("bsec"))->CountChildren(), 2);
    EXPECT_EQ(parser->GetObject(Code("csec"))->CountChildren(), 1);
}

// 255 is more than any 19A line of the statement holds, so the line end sets the limit and the
// fields are left without values.
const HostCase kHostCases[] = {
    {"takes_nothing", 0, true},
    {"takes_the_whole_field", 255, false},
};

INSTANTIATE_TEST_SUITE_P(MT535, MT535Host, ::testing::ValuesIn(kHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace CHBCIMT535Parser_test

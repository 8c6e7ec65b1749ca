/*
 * Feeds payment texts, both EPC QR payloads and lines with labels, through HBCIParseUeberweisung
 * and checks the return code, the fields and the normalised text that come back. Parse turns plain
 * strings into the length-prefixed buffers of the entry and back, so the tables and tests compare
 * ordinary strings. Two parameterised suites run over tables, one comparing fields and the other
 * the normalised text. The single tests at the end cover a kernel that is not started, null
 * pointers and length limits. The fixtures set the kernel's started state before a test and clear
 * it afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "KernelEntry.h"
#include "ParamNames.h"
#include "UParseUeberweisung.h"

namespace UParseUeberweisung_test {

namespace {

// What one parse gave, as plain strings.
struct Fields {
    // The defaults are what is expected when nothing was read, so an expected {} in a table means
    // empty texts, amount 0 and currency EUR.
    std::string iban;
    std::string bic;
    std::string name;
    double amount = 0;
    std::string currency = "EUR";
    std::string purposeCode;
    std::string remittance;
    std::string endToEnd;
};

// One call's complete answer: the return code, which is 0 or a negative error such as -32545, the
// fields and the normalised text.
struct Outcome {
    int32_t result = 0;
    Fields fields;
    std::string normalised;
};

// Byte 0 holds the length and the text follows without needing a terminator, so {3, 'x', 'x', 'x'}
// becomes "xxx". The length byte limits a text to 255 characters.
std::string Str(const unsigned char* shortString)
{
    return std::string(reinterpret_cast<const char*>(shortString + 1), shortString[0]);
}

// Through the kernel entry, with the application's separator (one CR).
Outcome Parse(const std::string& text, const std::string& separator = "\r")
{
    // The initialiser sets the length byte and zeroes the rest. A separator must stay within 255
    // characters, because its size has to fit both that byte and the space behind it. An empty one
    // gives length 0.
    unsigned char sep[256] = {static_cast<unsigned char>(separator.size())};
    separator.copy(reinterpret_cast<char*>(sep + 1), separator.size());
    unsigned char iban[256], bic[256], name[256], currency[256], purpose[256], remittance[256], reference[256];
    // Holds a text of length 5, "old!!", so that a caller can tell an output left alone from one
    // that was emptied.
    unsigned char normalised[256] = {5, 'o', 'l', 'd', '!', '!'};
    // Outputs hold something before, so that "emptied first" shows.
    for (unsigned char* out : {iban, bic, name, currency, purpose, remittance, reference}) {
        // Every text output starts as "xxx". A field the parser fails to reset would therefore
        // show up in the comparison with the expected empty string.
        out[0] = 3;
        out[1] = out[2] = out[3] = 'x';
    }
    // Cases without an amount expect 0, so this start value reveals an amount that was never
    // written.
    double amount = 99;
    Outcome outcome;
    // The text goes in by address and byte count rather than as a short string, so it may be
    // longer than 255 bytes; the tests with overlong lines depend on this.
    outcome.result = HBCIParseUeberweisung(reinterpret_cast<const unsigned char*>(text.data()),
                                           static_cast<int32_t>(text.size()), sep, iban, bic, name, &amount,
                                           currency, purpose, remittance, reference, normalised);
    // Aggregate initialisation follows the declaration order of Fields, with the amount between
    // name and currency. Reordering the members there would silently swap texts here.
    outcome.fields = {Str(iban), Str(bic), Str(name), amount, Str(currency), Str(purpose), Str(remittance),
                      Str(reference)};
    outcome.normalised = Str(normalised);
    return outcome;
}

// Uses EXPECT rather than ASSERT, so one run reports every field that differs and not just the
// first.
void ExpectFields(const Fields& actual, const Fields& expected)
{
    EXPECT_EQ(actual.iban, expected.iban);
    EXPECT_EQ(actual.bic, expected.bic);
    EXPECT_EQ(actual.name, expected.name);
    // Allows a few units in the last place, since decimal amounts such as 1234.56 have no exact
    // binary form.
    EXPECT_DOUBLE_EQ(actual.amount, expected.amount);
    EXPECT_EQ(actual.currency, expected.currency);
    EXPECT_EQ(actual.purposeCode, expected.purposeCode);
    EXPECT_EQ(actual.remittance, expected.remittance);
    EXPECT_EQ(actual.endToEnd, expected.endToEnd);
}

// The IBAN checks answer only while the kernel runs.
template <class Base>
class WithKernelStarted : public Base {
protected:
    // Does not call the SetUp of Base. That is harmless for the two GoogleTest bases used here,
    // whose SetUp is empty, but a base with work of its own would lose it.
    void SetUp() override { SetKernelStarted(true); }
    // Leaves the kernel marked as stopped for whatever test comes next, also when a test has
    // already stopped it itself.
    void TearDown() override { SetKernelStarted(false); }
};
using KernelStarted = WithKernelStarted<::testing::Test>;

// One row of a table: the raw bytes of the text, the return code and the fields expected from it.
// A failing row still lists the fields that must have been filled.
struct ParseCase {
    const char* name;
    std::string text;
    int32_t result;
    Fields expected;
};

// Shared by the Epc and the Labelled tables, which both run through the one test body below.
class ParseCases : public WithKernelStarted<::testing::TestWithParam<ParseCase>> {};

TEST_P(ParseCases, GiveTheirFields)
{
    const ParseCase& c = GetParam();
    // Uses the default separator, which is why expected remittances of several lines are joined
    // with \r in the tables.
    const Outcome outcome = Parse(c.text);
    EXPECT_EQ(outcome.result, c.result);
    ExpectFields(outcome.fields, c.expected);
}

// GoogleTest accepts only unique names of letters, digits and underscores, while the table names
// are free text with blanks and commas. The index is therefore handed on together with the name.
std::string CaseName(const ::testing::TestParamInfo<ParseCase>& info)
{
    return paramnames::Indexed(info.index, info.param.name);
}

// EPC QR payloads. The first is the example of the EPC's QR code guidelines
// (EPC069-12), whose last line is information for the user and not read.
const ParseCase kEpcCases[] = {
    {"guidelines example",
     "BCD\n001\n1\nSCT\nBPOTBEB1\nRed Cross of Belgium\nBE72000000001616\nEUR1\nCHAR\n\nUrgency fund\nSample EPC QR code",
     0,
     {"BE72000000001616", "BPOTBEB1", "Red Cross of Belgium", 1, "EUR", "CHAR", "Urgency fund", ""}},
    {"version 002 without BIC, final line break",
     "BCD\n002\n1\nSCT\n\nFranz Mustermann\nDE89370400440532013000\nEUR12.5\n\n\nRechnung 4711\n", 0,
     {"DE89370400440532013000", "", "Franz Mustermann", 12.5, "EUR", "", "Rechnung 4711", ""}},
    {"CR LF line breaks, no final line break",
     "BCD\r\n002\r\n2\r\nSCT\r\nCOBADEFFXXX\r\nA B\r\nDE89 3704 0044 0532 0130 00\r\nUSD0.01\r\nGDDS\r\nRF18539007547034"
     "\r\nNachricht",
     0,
     {"DE89 3704 0044 0532 0130 00", "COBADEFFXXX", "A B", 0.01, "USD", "GDDS", "RF18539007547034\rNachricht", ""}},
    {"ends after the amount line", "BCD\n002\n1\nSCT\n\nName\nDE89370400440532013000\nEUR999999999.99", 0,
     {"DE89370400440532013000", "", "Name", 999999999.99, "EUR", "", "", ""}},
    // The amount is optional in the payload.
    {"empty amount line, reading goes on",
     "BCD\n002\n1\nSCT\n\nName\nDE89370400440532013000\n\nCHAR\n\nSpende\n", 0,
     {"DE89370400440532013000", "", "Name", 0, "EUR", "CHAR", "Spende", ""}},
    {"ends before the amount line", "BCD\n002\n1\nSCT\nCOBADEFF\nName\nDE89370400440532013000", 0,
     {"DE89370400440532013000", "COBADEFF", "Name", 0, "EUR", "", "", ""}},
    {"ends after the identification", "BCD\n002\n1\nSCT", 0, {}},
    {"amount with a comma", "BCD\n002\n1\nSCT\n\nName\nDE89370400440532013000\nEUR12,50\nCHAR\n", -32545,
     {"DE89370400440532013000", "", "Name", 0, "EUR", "", "", ""}},
    {"amount with three decimals", "BCD\n002\n1\nSCT\n\nName\nDE89370400440532013000\nEUR1.234\n", -32545,
     {"DE89370400440532013000", "", "Name", 0, "EUR", "", "", ""}},
    {"amount without currency", "BCD\n002\n1\nSCT\n\nName\nX\n12.50\n", -32545, {"", "", "Name", 0, "EUR", "", "", ""}},
    {"currency without amount", "BCD\n002\n1\nSCT\n\nName\n\nEUR\n", -32545, {"", "", "Name", 0, "EUR", "", "", ""}},
    {"amount of 13 characters", "BCD\n002\n1\nSCT\n\nN\n\nEUR1234567890.12\n", -32545, {"", "", "N", 0, "EUR", "", "", ""}},
    {"amount followed by text", "BCD\n002\n1\nSCT\n\nN\n\nEUR12.50 Euro\n", -32545, {"", "", "N", 0, "EUR", "", "", ""}},
    {"character set not a digit", "BCD\n002\nX\nSCT\n\nName\n", -32545, {}},
    {"character set of two digits", "BCD\n002\n12\nSCT\n", -32545, {}},
    {"identification not SCT", "BCD\n002\n1\nSCX\n\nName\n", -32545, {}},
    {"only the service tag", "BCD", -32545, {}},
    {"unknown version is read over", "BCD\nXYZ\n1\nSCT\nGENODEF1S10\nN\n\nEUR5\n", 0,
     {"", "GENODEF1S10", "N", 5, "EUR", "", "", ""}},
    {"BIC of 9 characters and long purpose code are dropped",
     "BCD\n002\n1\nSCT\nCOBADEFFX\nN\nDE89370400440532013000\nEUR5\nCHARI\nRef\n", 0,
     {"DE89370400440532013000", "", "N", 5, "EUR", "", "Ref", ""}},
    {"BIC beginning with a digit is dropped", "BCD\n002\n1\nSCT\n1OBADEFF\nN\n\nEUR5\n", 0,
     {"", "", "N", 5, "EUR", "", "", ""}},
    {"IBAN of wrong shape is dropped", "BCD\n002\n1\nSCT\n\nN\nde89370400440532013000\nEUR5\n", 0,
     {"", "", "N", 5, "EUR", "", "", ""}},
    {"service tag not alone on its line", "BCD \n002\n1\nSCT\n\nName\n", 0, {}},
};
// The rows fix what survives an error: "EUR12,50" gives -32545 but keeps the IBAN and name read
// before it, while the CHAR line after it is not taken. A malformed BIC, IBAN or purpose code is
// no error; the nine characters of COBADEFFX only leave the BIC empty, with result 0. "BCD " with
// a trailing blank does not count as a payload at all, so it gives 0 and no fields, whereas a bare
// "BCD" gives -32545.
INSTANTIATE_TEST_SUITE_P(Epc, ParseCases, ::testing::ValuesIn(kEpcCases), CaseName);

// Labelled texts (Mac OS Roman: \x8A is a-umlaut, \xDB the euro sign, \xCA
// the no-break space).
const ParseCase kLabelledCases[] = {
    {"grouped IBAN", "IBAN: DE89 3704 0044 0532 0130 00", 0, {"DE89370400440532013000", "", "", 0, "EUR", "", "", ""}},
    {"IBAN followed by words", "IBAN: DE89 3704 0044 0532 0130 00 bitte bis Freitag", 0, {}},
    {"IBAN with wrong check digits", "IBAN DE88370400440532013000", 0, {}},
    {"IBAN and BIC", "  IBAN DE89370400440532013000\nBIC: COBADEFFXXX\n", 0,
     {"DE89370400440532013000", "COBADEFFXXX", "", 0, "EUR", "", "", ""}},
    {"BIC too short", "BIC: COBADE", 0, {}},
    {"payee with a blank as separator", "Empf\x8Anger Hausverwaltung Nord", 0,
     {"", "", "Hausverwaltung Nord", 0, "EUR", "", "", ""}},
    {"payee label running on", "Empf\x8Angerin: Frau Meier", 0, {}},
    {"payee spelt out, tabs and blank runs", "Empfaenger:\t  Max \xCA Muster  ", 0,
     {"", "", "Max Muster", 0, "EUR", "", "", ""}},
    {"two remittance lines", "Verwendungszweck: A\nVerwendungszweck: B", 0, {"", "", "", 0, "EUR", "", "A\rB", ""}},
    {"empty remittance is not joined", "Referenznummer: \nKunden-Referenznummer: 42", 0,
     {"", "", "", 0, "EUR", "", "42", ""}},
    {"end-to-end reference", "Ende-zu-Ende-Referenz: E2E-1\nEREF X", 0, {"", "", "", 0, "EUR", "", "", "X"}},
    {"amount with thousands and currency after", "Betrag: 1.234,56 EUR", 0, {"", "", "", 1234.56, "EUR", "", "", ""}},
    {"amount in the other notation", "Betrag: 1,234.56", 0, {"", "", "", 1234.56, "EUR", "", "", ""}},
    {"two currencies around the amount", "Betrag: USD 12,00 EUR", 0, {"", "", "", 0, "EUR", "", "", ""}},
    {"the same currency twice", "Betrag: USD 12,00 USD", 0, {"", "", "", 12, "USD", "", "", ""}},
    {"currency before only", "Betrag von: CHF 7,5", 0, {"", "", "", 7.5, "CHF", "", "", ""}},
    {"euro sign before", "Gesamtbetrag: \xDB 3,10", 0, {"", "", "", 3.1, "EUR", "", "", ""}},
    {"Euro before, other currency after", "Endbetrag: Euro 3,10 USD", 0, {"", "", "", 0, "EUR", "", "", ""}},
    {"a later Betrag is ignored", "Betrag: 3,00\nBetrag: 5,00", 0, {"", "", "", 3, "EUR", "", "", ""}},
    {"a later Gesamtbetrag replaces", "Betrag: 3,00\nGesamtbetrag: 7,00", 0, {"", "", "", 7, "EUR", "", "", ""}},
    {"label inside the line", "Bitte zahlen Sie den Rechnungsbetrag: 42,00 EUR bis zum 1.3.", 0,
     {"", "", "", 42, "EUR", "", "", ""}},
    {"Offener Betrag", "Offener Betrag 1.000 GBP", 0, {"", "", "", 1000, "GBP", "", "", ""}},
    {"label beyond 100 characters", std::string(100, 'x') + " Betrag: 5,00", 0, {}},
    {"label without separator", "Betrag5,00", 0, {}},
    {"unreadable amount", "Betrag: USD zwoelf", 0, {}},
    {"amount followed by a letter", "Betrag: 12,00EUR", 0, {}},
    // A '.' or ',' is a thousands separator only before a whole group of three digits.
    {"point with two decimals", "Betrag: 12.50 EUR", 0, {"", "", "", 12.5, "EUR", "", "", ""}},
    {"point with two decimals and euro sign", "Rechnungsbetrag: 99.90 \xDB", 0, {"", "", "", 99.9, "EUR", "", "", ""}},
    {"point before three digits", "Betrag: 1.234", 0, {"", "", "", 1234, "EUR", "", "", ""}},
    {"comma with two decimals", "Betrag: 12,50", 0, {"", "", "", 12.5, "EUR", "", "", ""}},
    {"two thousands groups", "Betrag: 1.234.567,89 EUR", 0, {"", "", "", 1234567.89, "EUR", "", "", ""}},
    {"short group", "Betrag: 1.23.456,00", 0, {}},
    {"a whole invoice",
     "Rechnung Nr. 17\r\n\r\nEmpf\x8Anger: Stadtwerke\r\nIBAN: DE89 3704 0044 0532 0130 00\r\nBIC: COBADEFFXXX\r\n"
     "Verwendungszweck: Rechnung 17\r\nRechnungsbetrag: 1.234,56 EUR\r\nEREF: 17-2026\r\n",
     0,
     {"DE89370400440532013000", "COBADEFFXXX", "Stadtwerke", 1234.56, "EUR", "", "Rechnung 17", "17-2026"}},
    {"line longer than 255 characters", "Empf\x8Anger: A\n" + std::string(256, 'x'), -32545, {}},
};
// Unlike in a payload, an unreadable value behind a label gives 0 and an empty field. Separators
// decide the amount: "1.234" is 1234, "12.50" is 12.5 and "1.23.456,00" is nothing. Only the row
// with a line of 256 characters fails, and there even the payee from the line before it must stay
// empty.
INSTANTIATE_TEST_SUITE_P(Labelled, ParseCases, ::testing::ValuesIn(kLabelledCases), CaseName);

// A row for the normalised text alone. The separator varies here, including the empty one, which
// joins lines directly: "a\nb" becomes "ab".
struct NormalisedCase {
    const char* name;
    std::string text;
    std::string separator;
    std::string normalised;
};

// Needs a fixture of its own because the parameter type is part of the GoogleTest base class.
class NormalisedCases : public WithKernelStarted<::testing::TestWithParam<NormalisedCase>> {};

TEST_P(NormalisedCases, JoinTheNonEmptyLines)
{
    const NormalisedCase& c = GetParam();
    const Outcome outcome = Parse(c.text, c.separator);
    // No row may fail, not even the empty text, which is a valid input with an empty result.
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.normalised, c.normalised);
}

// A single final line break adds nothing, so "a\nb\n" gives "a|b", but an empty last line leaves
// its separator behind: "a\n\n" gives "a|". In the row with control characters the literal is
// split after \x7F, because the following b would otherwise be read as another hex digit.
const NormalisedCase kNormalisedCases[] = {
    {"one line", "  a  b  ", "\r", "a b"},
    {"all line breaks", "a\rb\nc\r\nd", "\r", "a\rb\rc\rd"},
    {"empty lines dropped", "a\n\n \t\nb", " / ", "a / b"},
    {"trailing line break", "a\nb\n", "|", "a|b"},
    {"empty line last", "a\n\n", "|", "a|"},
    {"controls removed", std::string("a\x01\x7F" "b\x1B"), "\r", "ab"},
    {"no-break space and tab", "a\xCA\t b", "\r", "a b"},
    {"empty text", "", "\r", ""},
    {"no separator", "a\nb", "", "ab"},
};
// The lambda does the work of CaseName, which cannot be reused since it takes the info of a
// ParseCase.
INSTANTIATE_TEST_SUITE_P(Normalised, NormalisedCases, ::testing::ValuesIn(kNormalisedCases),
                         [](const ::testing::TestParamInfo<NormalisedCase>& info) {
                             return paramnames::Indexed(info.index, info.param.name);
                         });

using ParseEntry = KernelStarted;

TEST_F(ParseEntry, AnswersNotStartedWithoutAKernel)
{
    // Undoes what SetUp did. The text itself is readable, so the error can only come from the
    // kernel's state.
    SetKernelStarted(false);
    EXPECT_EQ(Parse("Betrag: 1,00").result, -32516);
}

TEST_F(ParseEntry, KeepsTheNormalisedTextWhenTheLinesCannotBeRead)
{
    // One line of 300 characters exceeds the limit of 255 for a line.
    const Outcome outcome = Parse(std::string(300, 'a'));
    EXPECT_EQ(outcome.result, -32545);
    // This is the start value from Parse: on this error the normalised text is not touched, while
    // the other outputs are reset, the amount from 99 to 0 and the currency to EUR.
    EXPECT_EQ(outcome.normalised, "old!!");
    ExpectFields(outcome.fields, {});
}

TEST_F(ParseEntry, TakesAbsentOutputsAndRefusesAnAbsentAmount)
{
    const std::string text = "BCD\n002\n1\nSCT\n\nName\nDE89370400440532013000\nEUR5\n";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    double amount = 0;
    // All text pointers are null, the separator included; the amount alone is requested and must
    // still be delivered.
    EXPECT_EQ(HBCIParseUeberweisung(bytes, length, nullptr, nullptr, nullptr, nullptr, &amount, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
              0);
    EXPECT_DOUBLE_EQ(amount, 5);
    // The same readable text, now with a null amount as well, must be refused.
    EXPECT_EQ(HBCIParseUeberweisung(bytes, length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
              -32000);
    // A null text with a length of 4 is refused even though the amount has a place to go.
    EXPECT_EQ(HBCIParseUeberweisung(nullptr, 4, nullptr, nullptr, nullptr, nullptr, &amount, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
              -32000);
}

TEST_F(ParseEntry, CutsLongJoinedTextsAt255Bytes)
{
    std::string text;
    // Ten lines of 18 + 40 = 58 characters each stay below the limit for a line, so only the
    // joined texts are too long: 10 * 40 + 9 separators = 409 for the remittance and 589 for the
    // normalised text.
    for (int i = 0; i < 10; ++i)
        text += "Verwendungszweck: " + std::string(40, static_cast<char>('a' + i)) + "\n";
    const Outcome outcome = Parse(text);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.normalised.size(), 255U);
    EXPECT_EQ(outcome.fields.remittance.size(), 255U);
    // The first 40 letters and their separator are intact, which shows that the cut takes the end
    // of the text and not its beginning.
    EXPECT_EQ(outcome.fields.remittance.substr(0, 41), std::string(40, 'a') + "\r");
}

} // namespace

}  // namespace UParseUeberweisung_test

// Stored SEPA orders: the SEPA text filters, creditor-reference detection
// (judged by python3-stdnum's ISO 11649 check), the comparisons as decision
// tables, the creation through a job with the host's account answer, the
// host buffers and the mapping of return-message parameters.
#include "UHBCIInternSepaAuftrag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIJob.h"
#include "ParamNames.h"
#include "SepaOrderTestTools.h"
#include "TestFiles.h"

using vodarur::DMYLong;

namespace UHBCIInternSepaAuftrag_test {

namespace {

using namespace sepaorders;

// ---- filters

struct FilterCase {
    const char* in; // Mac OS Roman
    // Expected result of MakeSepaText, which takes out control characters, so a line break joins
    // its two lines without a blank, and which leaves trailing blanks and umlauts alone.
    const char* sepa;
    // Expected result of MakeSepaTextSingleLine. It differs from the column before in two ways: a
    // carriage return inside the text becomes a blank, and blanks at the end go. "Rechnung 12\r\n
    // " thus gives "Rechnung 12", where MakeSepaText keeps both blanks.
    const char* singleLine;
    // Expected result of MakeSepaTextBasic, which also replaces characters by plainer ones:
    // umlauts lose their dots, the sharp s becomes a single s, & becomes + and the signs % $ *
    // become full stops.
    const char* basic;
};

// Mac OS Roman: ü 0x9F, Ä 0x80, ß 0xA7, § 0xA4.
const FilterCase kFilterCases[] = {
    {"A<b>;c#d", "Abcd", "Abcd", "Abcd"},
    {"M\x9Fller & Co.", "M\x9Fller & Co.", "M\x9Fller & Co.", "Muller + Co."},
    {"Rechnung 12\r\n  ", "Rechnung 12  ", "Rechnung 12", "Rechnung 12  "},
    {"#;<>@[]^_{}", "", "", ""},
    {"!\"=\\", "", "", ""},
    {"\xA4 5", " 5", " 5", " 5"},
    {"\x80rger \xA7", "\x80rger \xA7", "\x80rger \xA7", "Arger s"},
    {"50% $ *", "50% $ *", "50% $ *", "50. . ."},
    {"a\tb\x01" "c\x1F" "d\x7F" "e", "abcde", "abcde", "abcde"},
    // The wire set has no ` | ~: its tables turn them into blanks.
    {"a?b'c(d)e`f|g~h", "a?b'c(d)e f g h", "a?b'c(d)e f g h", "a?b'c(d)e f g h"},
    {"Zeile 1\rZeile 2", "Zeile 1Zeile 2", "Zeile 1 Zeile 2", "Zeile 1Zeile 2"},
};

class SepaFilterTest : public ::testing::TestWithParam<FilterCase> {};

// All three filters run on the same input, so a row also shows where they part.
TEST_P(SepaFilterTest, DropsAndMapsAsTheRuleSays)
{
    const FilterCase& c = GetParam();
    const CStr255_AC in(c.in);
    EXPECT_EQ(T(MakeSepaText(in)), c.sepa);
    EXPECT_EQ(T(MakeSepaTextSingleLine(in)), c.singleLine);
    EXPECT_EQ(T(MakeSepaTextBasic(in)), c.basic);
}

INSTANTIATE_TEST_SUITE_P(Table, SepaFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) {
                             // Two rows expect an empty text and test names must be unique, so the
                             // row index goes into the name as well.
                             return paramnames::Indexed(info.index, info.param.sepa);
                         });

TEST(SepaFilter, EveryControlCharacterIsDropped)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int c = 0; c < 256; ++c) {
        CStr255_AC text;
        AppendSepaChar(text, static_cast<unsigned char>(c));
        const bool control = c < 0x20 || c == 0x7F;
        // Other characters are left unjudged here, since printable ones can be dropped too, such
        // as the angle brackets in the table above.
        if (control) {
            EXPECT_TRUE(text.IsEmpty()) << "character " << c;
        }
        CStr255_AC basic;
        AppendSepaCharBasic(basic, static_cast<unsigned char>(c));
        if (control) {
            EXPECT_TRUE(basic.IsEmpty()) << "character " << c;
        }
    }
}

TEST(SepaFilter, StopsAt255Characters)
{
    // The temporary string lives until the end of this declaration, so the view is valid while the
    // constructor reads it.
    const CStr255_AC full(std::string_view(std::string(255, 'a')));
    CStr255_AC text = MakeSepaText(full);
    EXPECT_EQ(text.Length(), 255);
    // An append to a full text must change nothing. A length kept in one byte would wrap to 0 at
    // the 256th character, so both the length and the last character are checked.
    AppendSepaChar(text, 'b');
    EXPECT_EQ(text.Length(), 255);
    EXPECT_EQ(text.CharAt(255), 'a');
    // A null pointer counts as an empty text.
    EXPECT_TRUE(MakeSepaText(nullptr).IsEmpty());
}

// ---- creditor references against python3-stdnum

bool HaveStdnumIso11649()
{
    // The command returns 0 only if the interpreter starts and the import works. A missing
    // interpreter and a missing module therefore both lead to a skipped test, not a failed one.
    return std::system("/usr/bin/python3 -c 'import stdnum.iso11649' 2>/dev/null") == 0;
}

// The candidates go to a file, a Python script prints each one with its verdict, and every printed
// reference is then set as the purpose of an order whose flag must agree.
TEST(CreditorReference, AgreesWithStdnum)
{
    if (!HaveStdnumIso11649())
        GTEST_SKIP() << "python3-stdnum (stdnum.iso11649) is not installed";
    StartKernelForOrders();
    // The fixed candidates cover right and wrong check digits, a missing body, lower limits of
    // length, grouping blanks, a wrong prefix and a stray letter. The loop below adds bodies of 1
    // to 24 characters. With the four leading characters that makes 5 to 28, which passes the
    // standard's limit of 25 from a body of 22 on.
    std::vector<std::string> candidates = {"RF18539007547034", "RF19539007547034", "RF18", "RF00",
                                           "RF471234567890", "RF45ABCDEFGHIJKLMNOPQRSTU", "RF712348231",
                                           "RF97C2H5OH",       "RF18 5390 0754 7034", "XX18539007547034",
                                           "RF1853900754703A"};
    // Made references of every length: the check digits computed here, the
    // verdict taken from stdnum.
    for (int length = 1; length <= 24; ++length)
        candidates.push_back("RF**" + std::string("539007547034ABCDEFGHJKLM").substr(0, static_cast<std::size_t>(length)));
    testfiles::TempFolder folder;
    const std::string input = folder.File("refs.txt");
    {
        // The stream lives in its own block so that it is closed, and its contents written out,
        // before Python opens the file.
        std::ofstream out(input);
        for (const std::string& c : candidates)
            out << c << '\n';
    }
    // For a candidate with RF** the script works out the digits over the body followed by RF, then
    // puts them between RF and the body. It prints the finished reference, so the C++ side must
    // take the text from the output and not from the candidate list.
    const std::string script =
        "import sys\n"
        "from stdnum import iso11649\n"
        "from stdnum.iso7064 import mod_97_10\n"
        "for line in open(sys.argv[1]):\n"
        "    ref = line.rstrip('\\n')\n"
        "    if ref.startswith('RF**'):\n"
        "        body = ref[4:]\n"
        "        ref = 'RF' + mod_97_10.calc_check_digits(body + 'RF') + body\n"
        "    print(ref + '\\t' + ('1' if iso11649.is_valid(ref) else '0'))\n";
    const std::string scriptPath = folder.File("check.py");
    // The unnamed stream is destroyed at the end of this statement, which puts the script on disk
    // before the next line runs it.
    std::ofstream(scriptPath) << script;
    FILE* pipe = ::popen(("/usr/bin/python3 " + scriptPath + " " + input).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // The longest output line has 28 characters of reference, a tab, the verdict and a newline, so
    // one fgets call reads a whole line.
    char line[256];
    int checked = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // With the newline left on, the verdict would read "1\n", compare unequal to "1" and turn
        // every valid reference into an invalid one.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        const std::size_t tab = text.find('\t');
        const std::string reference = text.substr(0, tab);
        const bool valid = text.substr(tab + 1) == "1";
        // A new order is needed for every reference, because the flag stays set once a valid one
        // has been seen.
        CHBCIInternSepaUeberweisung order;
        order.SetVerwendungszweck(S(reference));
        // Blanks are not part of a reference in a purpose line: stdnum
        // removes them, the kernel does not.
        const bool expected = valid && reference.find(' ') == std::string::npos;
        EXPECT_EQ(order.fStructuredReference != 0, expected) << reference;
        ++checked;
    }
    ::pclose(pipe);
    // If the script broke off or printed nothing, the loop would simply end early without a failed
    // check. Comparing the count with the number of candidates catches that.
    EXPECT_EQ(checked, static_cast<int>(candidates.size()));
    SetKernelStarted(false);
}

TEST(CreditorReference, FlagIsNeverClearedAndTooLongTextsDoNotCount)
{
    StartKernelForOrders();
    CHBCIInternSepaUeberweisung order;
    // This is the valid reference used further down with 19 in place of 18 as check digits, so the
    // checksum alone decides.
    order.SetVerwendungszweck(S("RF19539007547034"));
    EXPECT_EQ(order.fStructuredReference, 0);
    order.SetVerwendungszweck(S("RF18539007547034000000000")); // 25 characters, wrong digits
    EXPECT_EQ(order.fStructuredReference, 0);
    order.SetVerwendungszweck(S("RF18539007547034"));
    EXPECT_EQ(order.fStructuredReference, 1);
    // An ordinary text replaces the purpose but leaves the flag at 1, so the flag says that some
    // purpose set so far was a reference, not that the present one is.
    order.SetVerwendungszweck(S("Miete Dezember"));
    EXPECT_EQ(order.fStructuredReference, 1);
    EXPECT_EQ(T(order.GetVerwendungszweck()), "Miete Dezember");
    SetKernelStarted(false);
}

// ---- comparisons

struct SameDataCase {
    const char* what;
    // Applied to a fresh default payment, so a row differs from its partner in just what the
    // function changes. The lambdas capture nothing and therefore convert to a plain function
    // pointer.
    void (*change)(Payment& b);
    // Expected return value of MeansSameData: whether both orders count as the same payment.
    bool same;
    // Expected value of the flag handed back by reference. It can be false although the payments
    // count as the same.
    bool exact;
};

// Rows fall into three groups. A real difference, such as another amount or IBAN, makes both
// results false. A difference in spelling, or a BIC missing on one side, keeps the payments the
// same but not exactly. Blanks around the own name, or a purpose code on one side alone, do not
// even touch the exact flag.
const SameDataCase kSameDataCases[] = {
    {"identical", [](Payment&) {}, true, true},
    {"name upper-cased with umlaut spelled out", [](Payment& b) { b.name = "ANNA MEYER"; }, true, false},
    {"counter-party name different", [](Payment& b) { b.name = "Anna Maier"; }, false, false},
    {"own name with blanks around", [](Payment& b) { b.ownName = "  Zentavo Test GmbH "; }, true, true},
    {"IBAN different", [](Payment& b) { b.iban = "DE89370400440532013000"; }, false, false},
    {"amount different", [](Payment& b) { b.amount = 12.51; }, false, false},
    {"amount unset", [](Payment& b) { b.withAmount = false; }, false, false},
    {"currency different", [](Payment& b) { b.currency = "CHF"; }, false, false},
    {"purpose upper-cased", [](Payment& b) { b.purpose = "RECHNUNG 4711"; }, true, false},
    {"end-to-end id different", [](Payment& b) { b.endToEndId = "E2E-2"; }, false, false},
    {"one BIC empty", [](Payment& b) { b.bic = ""; }, true, false},
    {"BICs different", [](Payment& b) { b.bic = "BYLADEM1001"; }, false, false},
    {"date different", [](Payment& b) { b.date = DMYLong(static_cast<int16_t>(2026), 12, 19); }, false, false},
    {"purpose code only on one side", [](Payment& b) { b.purposeCode = "GDDS"; }, true, true},
    {"own account different", [](Payment& b) { b.ownIBAN = "DE02120300000000202051"; }, false, false},
};

class MeansSameDataTest : public ::testing::TestWithParam<SameDataCase> {
protected:
    void SetUp() override { StartKernelForOrders(); }
    // Runs after a failed expectation too, so a failing row does not leave the kernel marked as
    // started for the next one.
    void TearDown() override { SetKernelStarted(false); }
};

TEST_P(MeansSameDataTest, TransfersDecideResultAndExactApart)
{
    const SameDataCase& c = GetParam();
    Payment a;
    Payment b;
    c.change(b);
    std::unique_ptr<CHBCIInternSepaUeberweisung> x(NewTransfer(a));
    std::unique_ptr<CHBCIInternSepaUeberweisung> y(NewTransfer(b));
    // Starts as true, so a row that expects false passes only if the call writes the flag.
    bool exact = true;
    EXPECT_EQ(x->MeansSameData(*y, exact), c.same);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Table, MeansSameDataTest, ::testing::ValuesIn(kSameDataCases),
                         [](const ::testing::TestParamInfo<SameDataCase>& info) {
                             return paramnames::Indexed(info.index, info.param.what);
                         });

// Counterpart to the table row with a purpose code on one side: there the exact flag stays true,
// while two filled codes that differ clear it. In both cases the payments still count as the same.
TEST(MeansSameData, PurposeCodesBothFilledAndDifferentAreNotExact)
{
    Payment a;
    a.purposeCode = "GDDS";
    Payment b = a;
    b.purposeCode = "SALA";
    std::unique_ptr<CHBCIInternSepaUeberweisung> x(NewTransfer(a));
    std::unique_ptr<CHBCIInternSepaUeberweisung> y(NewTransfer(b));
    bool exact = true;
    EXPECT_TRUE(x->MeansSameData(*y, exact));
    EXPECT_FALSE(exact);
}

TEST(MeansSameData, IgnoredExecutionDateStillSpoilsExactness)
{
    Payment a;
    Payment b;
    b.date = DMYLong(static_cast<int16_t>(2027), 1, 5);
    std::unique_ptr<CHBCIInternSepaUeberweisung> x(NewTransfer(a));
    std::unique_ptr<CHBCIInternSepaUeberweisung> y(NewTransfer(b));
    // Set on the order whose method is called, not on its partner. It takes the date out of the
    // result, which a differing date makes false in the table above, but not out of the exact
    // flag.
    x->fIgnoreExecutionDate = 1;
    bool exact = true;
    EXPECT_TRUE(x->MeansSameData(*y, exact));
    EXPECT_FALSE(exact);
}

TEST(MeansSameData, UrgencyAndDebitFieldsCount)
{
    Payment a;
    Payment urgent = a;
    urgent.urgent = 1;
    std::unique_ptr<CHBCIInternSepaUeberweisung> x(NewTransfer(a));
    std::unique_ptr<CHBCIInternSepaUeberweisung> y(NewTransfer(urgent));
    bool exact = true;
    EXPECT_FALSE(x->MeansSameData(*y, exact));
    EXPECT_FALSE(exact);

    // Every entry changes one field that belongs to the debit, and that alone must be enough to
    // make two debits different payments.
    const std::vector<void (*)(Payment&)> debitChanges = {
        [](Payment& p) { p.mandateId = "MANDAT-2"; },
        [](Payment& p) { p.mandateDate = DMYLong(static_cast<int16_t>(2025), 2, 1); },
        [](Payment& p) { p.sequenceType = 2; },
        [](Payment& p) { p.creditorId = "DE98ZZZ09999999998"; },
        [](Payment& p) { p.localInstrument = 3; },
    };
    // Without addresses two debits are never exactly the same.
    a.withAddress = true;
    a.address1 = "Hauptstr. 1";
    a.address2 = "Berlin";
    std::unique_ptr<CHBCIInternSepaLastschrift> d(NewDebit(a));
    std::unique_ptr<CHBCIInternSepaLastschrift> same(NewDebit(a));
    // The flag is still false from the comparison of the transfers, so finding it true afterwards
    // shows that the call sets it and does not merely clear it.
    EXPECT_TRUE(d->MeansSameData(*same, exact));
    EXPECT_TRUE(exact);
    for (const auto& change : debitChanges) {
        // Copied anew from the base payment so that the changes do not pile up from one round to
        // the next.
        Payment b = a;
        change(b);
        std::unique_ptr<CHBCIInternSepaLastschrift> e(NewDebit(b));
        EXPECT_FALSE(d->MeansSameData(*e, exact));
        EXPECT_FALSE(exact);
    }
    // A transfer is never the same payment as a debit.
    EXPECT_FALSE(d->MeansSameData(*x, exact));
}

struct AddressCase {
    const char* what;
    // False leaves the address element as it was constructed. That is a case of its own beside an
    // element whose fields were set to empty strings.
    bool aSet;
    const char* a1;
    const char* a2;
    const char* aLand;
    bool bSet;
    const char* b1;
    const char* b2;
    const char* bLand;
    bool same;
    bool exact;
};

const AddressCase kAddressCases[] = {
    {"a absent", false, "", "", "", true, "Hauptstr. 1", "Berlin", "DE", true, false},
    {"equal", true, "Hauptstr. 1", "Berlin", "DE", true, "Hauptstr. 1", "Berlin", "DE", true, true},
    {"lines crossed", true, "Hauptstr. 1", "Berlin", "DE", true, "Berlin", "Hauptstr. 1", "DE", true, true},
    {"upper-cased", true, "Hauptstr. 1", "Berlin", "DE", true, "HAUPTSTR 1", "BERLIN", "DE", true, false},
    {"countries differ", true, "Hauptstr. 1", "Berlin", "DE", true, "Hauptstr. 1", "Berlin", "AT", false, false},
    {"country on one side", true, "Hauptstr. 1", "Berlin", "DE", true, "Hauptstr. 1", "Berlin", "", true, false},
    {"lines of a empty", true, "", "", "DE", true, "Hauptstr. 1", "Berlin", "DE", true, false},
    {"a line 1 empty, line 2 matches", true, "", "Berlin", "", true, "Hauptstr. 1", "Berlin", "", true, false},
    {"a line 1 empty, no match", true, "", "Hamburg", "", true, "Hauptstr. 1", "Berlin", "", false, false},
    {"lines differ", true, "Hauptstr. 1", "Berlin", "", true, "Nebenweg 2", "Berlin", "", false, false},
};

class MeansSameAdresseTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MeansSameAdresseTest, DecidesResultAndExactApart)
{
    const AddressCase& c = GetParam();
    CHBCIInternSEPAAdresseElement a(nullptr, '(', 1);
    CHBCIInternSEPAAdresseElement b(nullptr, '(', 1);
    // Skipping the setters altogether is what makes the absent case, since setting empty values is
    // tested by other rows.
    if (c.aSet) {
        a.fZeile1.SetValue(CStr255_AC(c.a1));
        a.fZeile2.SetValue(CStr255_AC(c.a2));
        a.fLand.SetValue(CStr255_AC(c.aLand));
    }
    if (c.bSet) {
        b.fZeile1.SetValue(CStr255_AC(c.b1));
        b.fZeile2.SetValue(CStr255_AC(c.b2));
        b.fLand.SetValue(CStr255_AC(c.bLand));
    }
    bool exact = true;
    EXPECT_EQ(a.MeansSameAdresse(b, exact), c.same);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Table, MeansSameAdresseTest, ::testing::ValuesIn(kAddressCases),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                             return paramnames::Indexed(info.index, info.param.what);
                         });

// ---- creation through a job

class CreateTest : public ::testing::Test {
protected:
    void SetUp() override { StartKernelForOrders(); }
    void TearDown() override
    {
        // The query is set through a free function and outlives the test that set it, so it is
        // taken out here before another test creates orders.
        SetSepaKontoParameterQuery(nullptr);
        SetKernelStarted(false);
    }

    CHBCIInternSepaUeberweisung* CreateTransfer(CHBCIJob* job)
    {
        // The arguments are dirty on purpose: a dash and blanks in the account number and bank
        // code, angle brackets, a semicolon, a carriage return, a control character and a hash
        // sign. The IBAN and BIC given are those of the other party; the own ones have to come
        // from the host. The callers take the returned order into a unique_ptr.
        return CHBCIInternSepaUeberweisung::Create(
            job, S("1234-567 8"), 280, S("370 400 44"), S("01"), S("M\x9Fller <GmbH>"), S("DE02500105170137075030"),
            S("INGDDEFFXXX"), S("Anna;Meyer"), 99.99, S("EUR"), S("Rechnung\r12\x01  "), S("E2E#1"), S("GDDS"), 1);
    }
};

TEST_F(CreateTest, FiltersTextsAndCompletesTheAccountFromTheHost)
{
    // Must be in scope before the order is made, because the creation asks the host for the
    // account.
    FakeHBCIHostScope<SepaHost> scope;
    CHBCIJob job(300);
    std::unique_ptr<CHBCIInternSepaUeberweisung> order(CreateTransfer(&job));
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(scope.host.kontoRequests, 1);
    // The host record holds its texts with the length in byte 0 and the characters from byte 1.
    // The number has to reach the host already stripped, "1234-567 8" as "12345678".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(scope.host.lastKonto.kontonummer + 1),
                          scope.host.lastKonto.kontonummer[0]),
              "12345678");
    EXPECT_EQ(T(order->fEigenkonto.GetIBAN()), scope.host.iban);
    EXPECT_EQ(T(order->fEigenkonto.GetBIC()), scope.host.bic);
    EXPECT_EQ(T(order->fName.GetValue()), "M\x9Fller GmbH");
    EXPECT_EQ(T(order->fGegenName.GetValue()), "AnnaMeyer");
    // The purpose goes through the single-line rule: the carriage return turns into a blank, the
    // control character vanishes and the two blanks at the end are cut.
    EXPECT_EQ(T(order->GetVerwendungszweck()), "Rechnung 12");
    EXPECT_EQ(T(order->fEndToEndId.GetValue()), "E2E1");
    EXPECT_EQ(order->fEilig, 1);
    EXPECT_TRUE(order->MustCreateSammler());

    HBCISepaKontoverbindungRecord konto{};
    unsigned char purpose[256];
    double amount = 0;
    // Starts at -1 so that the 0 expected below proves that the call wrote it.
    int32_t date = -1;
    uint8_t urgent = 0;
    // Null is passed for values that are not wanted, and the call has to skip them.
    order->GetDaten(&konto, nullptr, nullptr, nullptr, nullptr, &amount, nullptr, purpose, nullptr, nullptr, &date,
                    &urgent);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(konto.bankleitzahl + 1), konto.bankleitzahl[0]), "37040044");
    EXPECT_EQ(konto.laenderkennzeichen, 280);
    // Compared without a tolerance: the amount must come back as the very same double.
    EXPECT_EQ(amount, 99.99);
    EXPECT_EQ(date, 0) << "the initial date is handed out as 0";
    EXPECT_EQ(urgent, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(purpose + 1), purpose[0]), "Rechnung 12");
}

TEST_F(CreateTest, HostWithoutBICFails)
{
    FakeHBCIHostScope<SepaHost> scope;
    // The host still answers without an error, but its answer lacks the BIC. The creation must
    // reject that itself with its own error code.
    scope.host.bic.clear();
    CHBCIJob job(300);
    try {
        std::unique_ptr<CHBCIInternSepaUeberweisung> order(CreateTransfer(&job));
        FAIL() << "an account without BIC must not make an order";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), kHBCIErrNoIBANBIC);
    }
    // The BIC is put back so that the host's result code is the one remaining cause of failure.
    // That code must arrive unchanged in the exception.
    scope.host.bic = "BYLADEM1001";
    scope.host.kontoResult = -128;
    try {
        std::unique_ptr<CHBCIInternSepaUeberweisung> order(CreateTransfer(&job));
        FAIL() << "the host's own failure must pass";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), -128);
    }
}

TEST_F(CreateTest, WithoutJobFailsWith100)
{
    try {
        // No fake host is set up here, so the error 100 has to arise without an account answer
        // from one.
        CreateTransfer(nullptr);
        FAIL();
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 100);
    }
}

TEST_F(CreateTest, BankForbiddingNationalDataKeepsThemForTheProgramOnly)
{
    FakeHBCIHostScope<SepaHost> scope;
    // Set before the order is made, because the creation itself applies the bank's answer to the
    // account.
    SetSepaKontoParameterQuery([](CHBCIJob&) { return HBCINationalKontoErlaubnis::kNotAllowed; });
    CHBCIJob job(300);
    std::unique_ptr<CHBCIInternSepaUeberweisung> order(CreateTransfer(&job));
    EXPECT_FALSE(order->fEigenkonto.IsNationalInUse());
    EXPECT_FALSE(order->fEigenkonto.fKonto.IsAvailable()) << "nothing national is written";
    // The account data handed to the program come from a copy that outlasts the cleared written
    // fields, so number and bank code are still there beside the host's IBAN.
    const TKontoverbindungRec record = order->fEigenkonto.GetKontoData();
    EXPECT_EQ(T(record.kontonummer), "12345678");
    EXPECT_EQ(T(record.bankleitzahl), "37040044");
    EXPECT_EQ(T(record.iban), scope.host.iban);
}

TEST_F(CreateTest, DirectDebitCarriesMandateAndAddress)
{
    FakeHBCIHostScope<SepaHost> scope;
    CHBCIJob job(300);
    // The mandate date is packed as year, month and day in one number: 2025 shifted by 16 bits, 1
    // by 8 bits and 31 give 132710687, which is 31 January 2025. The underscore in the mandate id
    // is there to be filtered out.
    std::unique_ptr<CHBCIInternSepaLastschrift> order(CHBCIInternSepaLastschrift::Create(
        &job, S("12345678"), 280, S("37040044"), S(""), S("Verein"), S("DE02500105170137075030"), S(""),
        S("Anna Meyer"), 5.0, S("EUR"), S("Beitrag"), S(""), S(""), 3, S("M-1_"), (2025 << 16) | (1 << 8) | 31, 2,
        S("DE98ZZZ09999999999"), S("Hauptstr. 1"), S("Berlin"), S("DE")));
    unsigned char mandate[256];
    unsigned char line1[256];
    int32_t mandateDate = 0;
    // Kind and sequence are given as 3 and 2, different values, so swapping the two outputs would
    // be noticed.
    int16_t kind = 0;
    int16_t sequence = 0;
    order->GetDaten(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, mandate, &mandateDate, &kind, &sequence, nullptr, line1, nullptr, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mandate + 1), mandate[0]), "M-1");
    EXPECT_EQ(mandateDate, (2025 << 16) | (1 << 8) | 31);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(sequence, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line1 + 1), line1[0]), "Hauptstr. 1");
}

// ---- return-message parameters

class TestSammler : public CHBCISammlerAuftrag {
public:
    TestSammler() : CHBCISammlerAuftrag(nullptr, '\'', 0, "HKCCM", 1, 4) {}
    CHBCISegment* Clone() const override { return nullptr; }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    void InitFromEinzelPosten(CHBCIJob*, CHBCIAuftragsSegment*) override {}
    // Accepts any item, so the test below can add its transfers without meeting further
    // conditions.
    bool CanAddEinzelPosten(const CHBCIAuftragsSegment*) const override { return true; }
};

TEST(RueckmeldungsParameter, NamesItemsByPositionOrEndToEndId)
{
    TestSammler sammler;
    Payment p;
    std::vector<CHBCIInternSepaUeberweisung*> items;
    // One payment is reused and differs in its end-to-end id alone, so position and id are the
    // only ways to tell the items apart.
    for (const char* id : {"X0", "X1", "X2"}) {
        p.endToEndId = id;
        items.push_back(NewTransfer(p));
        sammler.AddEinzelPosten(items.back());
    }
    // Positions count from 1, so "3" names the item at index 2. The whole parameter has to be a
    // number, which is why "3a" names none.
    EXPECT_TRUE(items[2]->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("3")));
    EXPECT_FALSE(items[1]->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("3")));
    EXPECT_FALSE(items[2]->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("3a")));
    // The tagged id may stand inside other text. Both tags are required: the last parameter in
    // this group has the right id for item 0 but no closing tag and must not match.
    EXPECT_TRUE(items[1]->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("Posten <EndToEndId>X1</EndToEndId>")));
    EXPECT_FALSE(items[0]->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("<EndToEndId>X1</EndToEndId>")));
    EXPECT_FALSE(items[0]->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("<EndToEndId>X0")));

    // An order that belongs to no collection has no position, so even "1" does not name it.
    CHBCIInternSepaUeberweisung alone;
    EXPECT_FALSE(alone.IsEinzelPostenInSammlerForRueckmeldungsParameter(S("1")));
    EXPECT_EQ(alone.GetExecutionStatus(), 3);
}

} // namespace

}  // namespace UHBCIInternSepaAuftrag_test

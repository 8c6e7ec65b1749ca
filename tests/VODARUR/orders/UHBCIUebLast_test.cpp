// Single domestic orders and their transfer data: names and purposes as the
// entries put them in, the checks against the bank's and the user's
// parameters before sending, the comparison with stock answers, and the
// entries themselves (versions, normalised accounts, the text key 67).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OrdersTestTools.h"
#include "ParamNames.h"
#include "UHBCIKernel.h"
#include "UHBCIText.h"

using vodarur::DMYLong;

namespace UHBCIUebLast_test {

using namespace orderstest;

namespace {

// A transfer of the test bank's account with valid data; tests change one
// thing at a time.
CHBCIEinzelUeberweisung* NewTransfer(CHBCIJob& job, int32_t version = 5)
{
    // The order comes back as a raw pointer, and the callers put it into a CRefCountingPtr_AC at
    // once, which then holds the reference. Version 5 is the same version the tests use for most
    // of their bank parameters, so the two find each other.
    auto* order = new CHBCIEinzelUeberweisung(version, &job);
    SetKontoVerbindung(order->GetEigenkonto(), S("1234567"), kCountry, S(kBank), S(""));
    SetKontoVerbindung(order->fTransfer.fEmpfaengerKonto, S("7654321"), kCountry, S("37040044"), nullptr);
    order->SetEmpfaengerName(S("Peter Meyer"));
    order->fTransfer.fBetrag.fWert.SetValue(100.0);
    order->fTransfer.fBetrag.fWaehrung.SetValue(S("EUR"));
    order->fTransfer.fTextschluessel.SetValue(S("51"));
    order->SetVerwendungszweck("Miete");
    return order;
}

// Flattens the purpose list to plain strings, so that a test can compare the number, order and
// text of the lines in one step.
std::vector<std::string> Lines(const CHBCIDTAVerwendungszweck& purpose)
{
    std::vector<std::string> lines;
    // The list counts from 1, so the loop runs up to and including GetCount().
    for (int32_t i = 1; i <= purpose.GetList().GetCount(); ++i)
        lines.push_back(T(purpose.GetList().At(i)->GetValue()));
    return lines;
}

// One payee name as it is entered and the two name fields expected from it.
struct NameCase {
    const char* name;
    std::string payee;
    std::string name1;
    std::string name2; // "OLD" stays when name 2 is left alone
};

// 26 letters and one digit fill a name or purpose line to its last character. It has to stand
// above the tables, because objects at namespace scope are initialised in the order they appear.
const std::string k27 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1";

// Name 2 is written only if something other than blanks follows character 27. With 28 characters
// the "X" moves to name 2. With 27 and five blanks the rest counts as empty and "OLD" survives. Of
// 60 characters the first two blocks of 27 are kept and the six Z are dropped.
const std::vector<NameCase> kNameCases = {
    {"short name", "Meyer", "Meyer", "OLD"},
    {"exactly 27 characters", k27, k27, "OLD"},
    {"28 characters", k27 + "X", k27, "X"},
    {"blank tail after 27", k27 + "     ", k27, "OLD"},
    {"54 characters", k27 + k27, k27, k27},
    {"60 characters cut at 54", k27 + k27 + "ZZZZZZ", k27, k27},
};

// The parameter is an index into the table rather than the case itself, so the test body and the
// name function read the same entry.
class NameSplit : public OrdersTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(NameSplit, PutsNameIntoTwoParts)
{
    const NameCase& c = kNameCases[GetParam()];
    CRefCountingPtr_AC<CHBCIEinzelUeberweisung> order(NewTransfer(Job()));
    // A marker in name 2 shows whether SetEmpfaengerName touches the field at all; an empty field
    // could not tell "left alone" from "cleared".
    order->fTransfer.fName2.SetValue(S("OLD"));
    order->SetEmpfaengerName(S(c.payee));
    EXPECT_EQ(T(order->fTransfer.fName1.GetValue()), c.name1);
    EXPECT_EQ(T(order->fTransfer.fName2.GetValue()), c.name2);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameSplit, testing::Range<std::size_t>(0, kNameCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // gtest wants a unique name for each instance, so the index goes in
                             // together with the case's text.
                             return paramnames::Indexed(info.param, kNameCases[info.param].name);
                         });

// One purpose text, the line limit of the bank, the lines that should remain and whether a cut
// must be reported.
struct PurposeCase {
    const char* name;
    std::string text;
    int32_t bankLines; // 0: no parameters for the bank
    std::vector<std::string> lines;
    bool cut;
};

// A line ends at a CR or after 27 characters, and lines that are empty or blank take up no place.
// Without bank parameters two lines fit: "A\rB\rC" keeps A and B and reports the third. With a
// limit of four, E is the first line too many.
const std::vector<PurposeCase> kPurposeCases = {
    {"empty line dropped", "A\r\rB", 0, {"A", "B"}, false},
    {"54 characters make two lines", k27 + k27, 0, {k27, k27}, false},
    {"CR after a full line is skipped", k27 + "\r" + "B", 0, {k27, "B"}, false},
    {"third line reported without parameters", "A\rB\rC", 0, {"A", "B"}, true},
    {"blank line dropped", "A\r   \rB", 0, {"A", "B"}, false},
    {"bank allows four lines", "A\rB\rC\rD", 4, {"A", "B", "C", "D"}, false},
    {"fifth line over the bank's four", "A\rB\rC\rD\rE", 4, {"A", "B", "C", "D"}, true},
};

class PurposeInsertion : public OrdersTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(PurposeInsertion, CutsTheTextIntoLines)
{
    const PurposeCase& c = kPurposeCases[GetParam()];
    // The limit is in place before the purpose is set, because the cutting happens in
    // SetVerwendungszweck. With 0 nothing is added and the default of two lines is tested.
    if (c.bankLines != 0)
        AddParameter<CHBCIBPDEinzelUeberweisung>(5).fMaxVerwendungszweckzeilen.SetValue(c.bankLines);
    CRefCountingPtr_AC<CHBCIEinzelUeberweisung> order(NewTransfer(Job()));
    // The log is shared and static. Clearing it after the order is built leaves only what the next
    // call reports.
    CHBCIElementErrorLog::Clear();
    order->SetVerwendungszweck(c.text.c_str());
    // NewTransfer had already entered "Miete"; the exact comparison also shows that a new purpose
    // replaces the old one instead of adding to it.
    EXPECT_EQ(Lines(order->fTransfer.fVerwendungszweck), c.lines);
    // Compared with the flag in both directions, so a text that fits must not leave a report
    // either.
    EXPECT_EQ(CHBCIElementErrorLog::Contains(HBCIPurposeErr::kTooManyLines), c.cut);
}

INSTANTIATE_TEST_SUITE_P(Cases, PurposeInsertion, testing::Range<std::size_t>(0, kPurposeCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kPurposeCases[info.param].name);
                         });

// ---- validation

struct ValidationCase {
    // The defaults describe an order that passes, and a case names only what it changes.
    // Designated initialisers must follow the order of the members, so moving a member here can
    // break the list of cases.
    const char* name = "";
    bool withBPD = true;
    std::string textKey = "51";
    // UPD: none, account without HKUEB, HKUEB with signatures and limits.
    bool withKonto = false;
    // Only matters together with withKonto: whether HKUEB is among the transactions allowed for
    // the account.
    bool listed = true;
    int32_t signatures = 1;
    // Left empty, it stands for an account whose general UPD are absent, which is a different case
    // from usage 0 or 1.
    std::optional<int32_t> verwendung = std::nullopt;
    double transactionLimit = 0; // 0: none
    double accountLimit = 0;     // 0: none
    double factor = 1.0;         // EUR per unit of the limit's currency
    double amount = 100.0;
    std::string payee = "Peter Meyer";
    std::string supplement = "";
    bool valid = true;
    // The index picks the expected text only for code 3900; for the other codes it is a 0 that the
    // test ignores.
    std::vector<std::pair<int32_t, int16_t>> reported = {}; // (code, text index of 9002)
};

std::vector<ValidationCase> ValidationCases()
{
    // Built in a function because the cases use designated initialisers one by one and rely on the
    // defaults for the rest.
    std::vector<ValidationCase> cases;
    auto add = [&](ValidationCase c) { cases.push_back(std::move(c)); };
    add({.name = "valid order"});
    add({.name = "text key not in BPD", .textKey = "04", .valid = false, .reported = {{3900, 18}}});
    // Without parameters the text key cannot be found either, so the same text 18 is expected as
    // for a key the bank does not list.
    add({.name = "no BPD", .withBPD = false, .valid = false, .reported = {{3900, 18}}});
    add({.name = "account without the transaction, usage 0", .withKonto = true, .listed = false,
         .verwendung = 0, .valid = false, .reported = {{3900, 20}}});
    // Usage 1: the UPD say nothing on what they do not list; the BPD decide.
    add({.name = "account without the transaction, usage 1", .withKonto = true, .listed = false,
         .verwendung = 1});
    add({.name = "account without the transaction, usage 1, text key not in BPD", .textKey = "04",
         .withKonto = true, .listed = false, .verwendung = 1, .valid = false, .reported = {{3900, 18}}});
    add({.name = "account without the transaction, usage 1, above the account limit", .withKonto = true,
         .listed = false, .verwendung = 1, .accountLimit = 50.0, .factor = 1.9, .valid = false,
         .reported = {{3900, 22}}});
    add({.name = "account without the transaction, no general UPD", .withKonto = true, .listed = false,
         .valid = false, .reported = {{3900, 21}}});
    // An order needing two signatures is refused although everything else about it is in order.
    add({.name = "two signatures", .withKonto = true, .signatures = 2, .valid = false, .reported = {{3900, 19}}});
    // An amount equal to the limit passes: 100.00 against 100.00. The next case lowers the limit
    // by one cent and fails.
    add({.name = "within the transaction limit", .withKonto = true, .transactionLimit = 100.0});
    add({.name = "above the transaction limit", .withKonto = true, .transactionLimit = 99.99, .valid = false,
         .reported = {{3900, 22}}});
    // 50 units at a factor of 2.0 give 100 EUR, just enough for the amount of 100.
    add({.name = "account limit converted", .withKonto = true, .accountLimit = 50.0, .factor = 2.0});
    // 50 units at 1.9 give 95 EUR, which is less than the amount of 100.
    add({.name = "above converted account limit", .withKonto = true, .accountLimit = 50.0, .factor = 1.9,
         .valid = false, .reported = {{3900, 22}}});
    // A limit on the transaction takes the place of the one on the account: 100 is within 500, and
    // the account's 10 does not count.
    add({.name = "transaction limit before account limit", .withKonto = true, .transactionLimit = 500.0,
         .accountLimit = 10.0});
    // As doubles, 0.1 + 0.2 is slightly more than 0.3, so a bare comparison would refuse this
    // order. The limit check has to allow for the rounding below one cent.
    add({.name = "cent sum at the limit", .withKonto = true, .transactionLimit = 0.3, .amount = 0.1 + 0.2});
    // The members' own checks decide too.
    add({.name = "missing payee name", .payee = "", .valid = false, .reported = {{9160, 0}}});
    add({.name = "supplement of two digits", .supplement = "12", .valid = false, .reported = {{9145, 0}}});
    return cases;
}

// Built once and then read by the test, the range and the name function, so an index means the
// same case in all three.
const std::vector<ValidationCase> kValidationCases = ValidationCases();

class TransferValidation : public OrdersTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(TransferValidation, ChecksParametersAndMembers)
{
    // The order of the steps is parameters, user data, order, clearing the log, and only then the
    // check.
    const ValidationCase& c = kValidationCases[GetParam()];
    if (c.withBPD) {
        CHBCIBPDEinzelUeberweisung& bpd = AddParameter<CHBCIBPDEinzelUeberweisung>(5);
        bpd.fMaxVerwendungszweckzeilen.SetValue(2);
        // These are the keys the bank accepts in this test. The default 51 is among them and 04 is
        // not.
        for (int32_t key : {51, 53, 67})
            bpd.fTextschluessel.AddMember(new CHBCINumber(nullptr, ':', 0, 2, 2, key));
    }
    // With withKonto unset the store holds no account, and the plain valid case shows that this
    // alone does not stop an order.
    OrdersUPDStore upd;
    upd.verwendung = c.verwendung;
    if (c.withKonto) {
        CHBCIUPDKontoDaten konto;
        if (c.listed) {
            CHBCIUPDErlaubterVorfall entry;
            entry.code = S("HKUEB");
            entry.minSignatures = c.signatures;
            // With 0 the limit keeps its default state and counts as absent, as does the account
            // limit below.
            if (c.transactionLimit != 0)
                entry.limit = {.present = true, .amount = c.transactionLimit, .currency = S("DEM")};
            konto.erlaubteVorfaelle.push_back(entry);
        }
        if (c.accountLimit != 0)
            konto.limit = {.present = true, .amount = c.accountLimit, .currency = S("USD")};
        // The key must be the account number that NewTransfer gives the ordering account, or the
        // check would not find these data.
        upd.konten["1234567"] = konto;
    }
    Host().factor = c.factor;
    CRefCountingPtr_AC<CHBCIEinzelUeberweisung> order(NewTransfer(Job()));
    order->fTransfer.fTextschluessel.SetValue(S(c.textKey));
    order->fTransfer.fBetrag.fWert.SetValue(c.amount);
    order->fTransfer.fName1.SetValue(S(c.payee));
    order->fTransfer.fTextschluesselErgaenzung.SetValue(S(c.supplement));
    // Setting the members above may log something of its own; from here on the log belongs to
    // IsValid.
    CHBCIElementErrorLog::Clear();

    EXPECT_EQ(order->IsValid(true), c.valid);
    // Sets make the comparison independent of the order of the reports and of repeated ones. The
    // text is compared only for 3900, where it tells the reasons apart.
    std::set<std::pair<int32_t, std::string>> reported;
    for (const HBCIElementErrorRecord& r : CHBCIElementErrorLog::Entries())
        reported.insert({r.code, r.code == 3900 ? T(r.text) : ""});
    std::set<std::pair<int32_t, std::string>> expected;
    // The expected text comes from the same text table as the message, so rewording an entry does
    // not break the test.
    for (const auto& [code, index] : c.reported)
        expected.insert({code, code == 3900 ? T(GetHBCIText(9002, index)) : ""});
    EXPECT_EQ(reported, expected);
    if (c.textKey == "04") {
        // Stops the test before front() is called on an empty log, which would be undefined.
        ASSERT_FALSE(CHBCIElementErrorLog::Entries().empty());
        // The rejected key itself must be passed along as the parameter of the report.
        EXPECT_EQ(T(CHBCIElementErrorLog::Entries().front().parameter), "04");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferValidation, testing::Range<std::size_t>(0, kValidationCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kValidationCases[info.param].name);
                         });

// No bank parameters exist here, so a full check would refuse the order. IsValid(false) lets the
// unlisted key 04 through but still fails on the empty payee name, which the elements check
// themselves.
TEST_F(OrdersTest, ElementChecksOnlyWithoutFull)
{
    CRefCountingPtr_AC<CHBCIEinzelUeberweisung> order(NewTransfer(Job()));
    order->fTransfer.fTextschluessel.SetValue(S("04"));
    EXPECT_TRUE(order->IsValid(false));
    order->fTransfer.fName1.SetValue(S(""));
    EXPECT_FALSE(order->IsValid(false));
}

// ---- comparison with stock answers

TEST_F(OrdersTest, SameTransferToleratesWhatBanksChange)
{
    // Two separate orders with equal data; from here on each side is changed a little further, so
    // the later steps build on the earlier ones.
    CRefCountingPtr_AC<CHBCIEinzelUeberweisung> mine(NewTransfer(Job()));
    CRefCountingPtr_AC<CHBCIEinzelUeberweisung> theirs(NewTransfer(Job()));
    bool exact = false;
    EXPECT_TRUE(mine->fTransfer.IsSameTransfer(theirs->fTransfer, exact));
    EXPECT_TRUE(exact);

    // "" against "000": the same supplement.
    theirs->fTransfer.fTextschluesselErgaenzung.SetValue(S("000"));
    EXPECT_TRUE(mine->fTransfer.IsSameTransfer(theirs->fTransfer, exact));

    // The bank upper-cased the name and wrote the umlaut out.
    mine->SetEmpfaengerName(S("J\x9Frgen M\x9Fller"));
    theirs->SetEmpfaengerName(S("JUERGEN MUELLER"));
    EXPECT_TRUE(mine->fTransfer.IsSameTransfer(theirs->fTransfer, exact));
    // A match found only by tolerance is still a match, but the flag tells the caller that the
    // data were not identical.
    EXPECT_FALSE(exact);

    // The bank joined the purpose lines into one and dropped the signs.
    mine->SetVerwendungszweck("Rechnung Nr. 4711\rvom 1.12.");
    theirs->SetVerwendungszweck("RECHNUNG NR 4711VOM 1 12");
    // Without case, signs, blanks and line breaks both texts read RECHNUNGNR4711VOM112.
    EXPECT_TRUE(mine->fTransfer.IsSameTransfer(theirs->fTransfer, exact));

    // Leading zeros and separators of the payee account do not matter.
    SetKontoVerbindung(theirs->fTransfer.fEmpfaengerKonto, S("0007654321"), kCountry, S("370 400 44"), nullptr);
    EXPECT_TRUE(mine->fTransfer.IsSameTransfer(theirs->fTransfer, exact));

    // Lambdas without captures convert to plain function pointers, which is enough here because
    // they work only on the order passed in.
    struct Change {
        const char* what;
        void (*apply)(CHBCIEinzelUeberweisung&);
    };
    // Each of these differences must break the match, even a single cent in the amount. The
    // supplement "001" counts as different, whereas "000" above was equal to an empty one.
    const Change changes[] = {
        {"amount", [](CHBCIEinzelUeberweisung& o) { o.fTransfer.fBetrag.fWert.SetValue(100.01); }},
        {"currency", [](CHBCIEinzelUeberweisung& o) { o.fTransfer.fBetrag.fWaehrung.SetValue(S("DEM")); }},
        {"text key", [](CHBCIEinzelUeberweisung& o) { o.fTransfer.fTextschluessel.SetValue(S("53")); }},
        {"supplement", [](CHBCIEinzelUeberweisung& o) { o.fTransfer.fTextschluesselErgaenzung.SetValue(S("001")); }},
        {"payee name", [](CHBCIEinzelUeberweisung& o) { o.SetEmpfaengerName(S("Hans Schmidt")); }},
        {"purpose", [](CHBCIEinzelUeberweisung& o) { o.SetVerwendungszweck("GUTSCHRIFT"); }},
        {"ordering account", [](CHBCIEinzelUeberweisung& o) {
             SetKontoVerbindung(o.GetEigenkonto(), S("1234568"), kCountry, S(kBank), S(""));
         }},
        {"payee bank", [](CHBCIEinzelUeberweisung& o) {
             SetKontoVerbindung(o.fTransfer.fEmpfaengerKonto, S("7654321"), kCountry, S("37040045"), nullptr);
         }},
    };
    for (const Change& change : changes) {
        // Each change is made to a fresh copy of an order that still matched, so a mismatch can
        // come only from that one change.
        CRefCountingPtr_AC<CHBCISegment> copy(theirs->Clone());
        auto& other = static_cast<CHBCIEinzelUeberweisung&>(*copy);
        change.apply(other);
        EXPECT_FALSE(mine->fTransfer.IsSameTransfer(other.fTransfer, exact)) << change.what;
    }
}

// A stock answer carrying transfer data (dated and standing orders use it).
class TestAntwort : public CHBCIAntwortTransfer {
public:
    TestAntwort()
        : CHBCIAntwortTransfer(nullptr, HBCISyntax::kSegmentEnd, 0, "HITST", 1,
                               {.withUnterkonto = true, .withDatum = true, .withLangtext = false})
    {
    }
    // Copies the full derived type, so the casts of the copy to TestAntwort in the test below are
    // valid.
    CHBCISegment* Clone() const override { return new TestAntwort(*this); }
};

// There is no job behind this answer from which a line limit could be taken, so the maximum is
// passed in: with 3, "D" is cut and reported.
TEST(AntwortTransfer, PurposeWithGivenMaximumAndComparison)
{
    CRefCountingPtr_AC<TestAntwort> answer(new TestAntwort());
    CHBCIElementErrorLog::Clear();
    answer->SetVerwendungszweck("A\rB\rC\rD", 3);
    EXPECT_EQ(Lines(answer->fTransfer.fVerwendungszweck), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(HBCIPurposeErr::kTooManyLines));
    // Eight elements as in a version 5 order, plus one for the date; with the long text it would
    // be ten, as in version 4.
    EXPECT_EQ(answer->fTransfer.GetElementCount(), 9); // with date, without long text
    // A stock answer keeps the ordering account inside its transfer data, so the comparison there
    // covers it as well.
    SetKontoVerbindung(answer->fTransfer.GetEigenkonto(), S("1"), kCountry, S(kBank), S(""));
    answer->fTransfer.fName1.SetValue(S("MEYER"));
    answer->fTransfer.fTextschluessel.SetValue(S("51"));
    CRefCountingPtr_AC<CHBCISegment> copy(answer->Clone());
    bool exact = false;
    EXPECT_TRUE(answer->IsSameTransfer(static_cast<TestAntwort&>(*copy), exact));
    EXPECT_TRUE(exact);
    // The amount was not set on either side until now, and the two matched; giving only the copy
    // an amount must separate them.
    static_cast<TestAntwort&>(*copy).fTransfer.fBetrag.fWert.SetValue(1.0);
    EXPECT_FALSE(answer->IsSameTransfer(static_cast<TestAntwort&>(*copy), exact));
    // Leaves the shared log empty for the tests that run after this one.
    CHBCIElementErrorLog::Clear();
}

TEST(TrimBlanks, BothEnds)
{
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"  a b  ", "a b"}, {"", ""}, {"   ", ""}, {"x", "x"}}) {
        // The functions change the string in place, so the test works on a copy and keeps the
        // input for the failure message.
        std::string text = in;
        TrimBlanks(text);
        EXPECT_EQ(text, out) << "[" << in << "]";
    }
    // Only the end is trimmed, and only of the given character: "1200" becomes "12".
    std::string zeros = "1200";
    TrimTrailing(zeros, '0');
    EXPECT_EQ(zeros, "12");
}

// ---- entries

CHBCIAuftragsSegment* LastOrder(CHBCIJob& job)
{
    // Segments are counted from 1, so the count is also the index of the newest one. The callers
    // first make sure that an entry has succeeded.
    return job.GetAuftragsSegmentAt(job.GetAuftragsSegmentCount());
}

// The account and bank code are passed with blanks and a hyphen on purpose, so that the tests can
// see the entry normalise them.
int32_t AddTransfer(CHBCIJob* job, const std::string& textKey = "51", const std::string& supplement = "123",
                    const std::string& purpose = "Miete Dezember")
{
    // The order is given this address as its reference; being static, it stays valid after the
    // function returns.
    static int refCon = 0;
    return HBCIAddEinzelUeberweisung(job, &refCon, S("12 345-6"), kCountry, S("100 200 30"), S("01"),
                                     S("0002787777"), kCountry, S("37040044"), S("Peter & May GmbH"), 220.25,
                                     S("EUR"), S(textKey), S(supplement), S(purpose));
}

TEST_F(OrdersTest, AddEinzelUeberweisungBuildsTheBanksHighestVersion)
{
    // The parameters exist for version 4 only, so the entry must build that version and not the 5
    // it uses without parameters.
    AddParameter<CHBCIBPDEinzelUeberweisung>(4).fMaxVerwendungszweckzeilen.SetValue(3);
    // Four lines against a limit of three: the entry still returns 0 and adds the order, with "D"
    // missing.
    ASSERT_EQ(AddTransfer(&Job(), "51", "123", "A\rB\rC\rD"), 0);
    // The cast yields nullptr for another kind of order, which the next line turns into a clean
    // stop of the test.
    auto* order = dynamic_cast<CHBCIEinzelUeberweisung*>(LastOrder(Job()));
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->GetSegmentVersion(), 4);
    EXPECT_TRUE(order->IsExternRefCon());
    // Version 4: sub-account features, optional date and long text.
    EXPECT_EQ(order->fTransfer.GetElementCount(), 10);
    EXPECT_TRUE(order->GetEigenkonto().HasUnterkonto());
    // "12 345-6" has lost its blank and hyphen, and so has "100 200 30" its blanks below.
    EXPECT_EQ(T(order->GetEigenkonto().fKontonummer.GetValue()), "123456");
    EXPECT_EQ(T(order->GetEigenkonto().fKreditInstitut.fBankCode.GetValue()), "10020030");
    EXPECT_EQ(T(order->GetEigenkonto().fUnterkontomerkmal.GetValue()), "01");
    EXPECT_EQ(T(order->fTransfer.fName1.GetValue()), "Peter & May GmbH");
    EXPECT_EQ(T(order->fTransfer.fTextschluesselErgaenzung.GetValue()), "123");
    EXPECT_EQ(Lines(order->fTransfer.fVerwendungszweck), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(OrdersTest, AddEinzelUeberweisungWithoutParametersUsesTheJobsVersion)
{
    ASSERT_EQ(AddTransfer(&Job()), 0);
    auto* order = dynamic_cast<CHBCIEinzelUeberweisung*>(LastOrder(Job()));
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->GetSegmentVersion(), 5);
    // Two fewer than in version 4, because the date and the long text are left out.
    EXPECT_EQ(order->fTransfer.GetElementCount(), 8);
}

// The entry drops the supplement only if both conditions hold, key 67 and data centre 11. The
// other rows change one of them and must keep the "123" that AddTransfer passes by default.
TEST_F(OrdersTest, TextKey67AtDataCentre11HasNoSupplement)
{
    struct Row {
        const char* dataCentre; // nullptr: no address book
        std::string textKey;
        std::string supplement;
    };
    for (const Row& row : {Row{"11", "67", ""}, Row{"12", "67", "123"}, Row{nullptr, "67", "123"},
                           Row{"11", "51", "123"}}) {
        if (row.dataCentre != nullptr) {
            SetDataCentre(row.dataCentre);
            int32_t dataCentre = 0;
            // Checks the lookup on its own first, so a failure further down points to the rule and
            // not to the data centre.
            EXPECT_EQ(HBCIGetBankDataCentre(kCountry, S(kBank), dataCentre), 0);
            EXPECT_EQ(dataCentre, std::stoi(row.dataCentre));
        }
        ASSERT_EQ(AddTransfer(&Job(), row.textKey), 0);
        // The base class is enough here, since only the transfer data common to these orders are
        // read.
        auto* order = dynamic_cast<CHBCITransfer*>(LastOrder(Job()));
        ASSERT_NE(order, nullptr);
        EXPECT_EQ(T(order->fTransfer.fTextschluesselErgaenzung.GetValue()), row.supplement)
            << (row.dataCentre ? row.dataCentre : "none") << " " << row.textKey;
    }
    // The debit knows no such rule.
    static int refCon = 0;
    // The last row has left the data centre at 11, so the debit meets the same conditions under
    // which a transfer loses its supplement, and keeps it.
    ASSERT_EQ(HBCIAddEinzelLastschrift(&Job(), &refCon, S("1"), kCountry, S(kBank), S(""), S("2"), kCountry,
                                       S(kBank), S("X"), 1.0, S("EUR"), S("67"), S("123"), S("")),
              0);
    EXPECT_EQ(T(static_cast<CHBCITransfer*>(LastOrder(Job()))->fTransfer.fTextschluesselErgaenzung.GetValue()),
              "123");
}

TEST_F(OrdersTest, EntriesFailWithoutJobOrKernel)
{
    EXPECT_EQ(AddTransfer(nullptr), 100);
    SetKernelStarted(false);
    // A valid job does not help while the kernel is stopped; the result differs from the one for a
    // missing job.
    EXPECT_EQ(AddTransfer(&Job()), -32516);
    // The kernel is started again before the job is looked at, and so that the tests after this
    // one find it running.
    SetKernelStarted(true);
    // Neither failed call may leave a half-built order in the job.
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
}

TEST_F(OrdersTest, EveryEntryAddsItsOrder)
{
    static int refCon = 0;
    using Entry = int32_t (*)(CHBCIJob*, void*, const unsigned char*, int32_t, const unsigned char*,
                              const unsigned char*, const unsigned char*, int32_t, const unsigned char*,
                              const unsigned char*, double, const unsigned char*, const unsigned char*,
                              const unsigned char*, const unsigned char*);
    // These five entries share one signature, so a single call can run through them all; the code
    // shows that each built its own kind of segment.
    const std::pair<Entry, const char*> entries[] = {
        {&HBCIAddEinzelUeberweisung, "HKUEB"}, {&HBCIAddEinzelLastschrift, "HKLAS"},
        {&HBCIAddUmbuchung, "HKUMB"},          {&HBCIAddEilUeberweisung, "HKEIL"},
        {&HBCIAddUmbuchungReferenzKonto, "DKURK"},
    };
    for (const auto& [entry, code] : entries) {
        ASSERT_EQ(entry(&Job(), &refCon, S("1"), kCountry, S(kBank), S(""), S("2"), kCountry, S(kBank), S("X"),
                        1.0, S("EUR"), S("51"), S(""), S("P")),
                  0)
            << code;
        EXPECT_EQ(T(LastOrder(Job())->GetSegmentCode()), code);
    }
    // The returned debit takes a date and further texts and so needs a call of its own. Its payee
    // name is 28 characters long, which puts the "Z" into name 2, and "A\rB" becomes two purpose
    // lines.
    ASSERT_EQ(HBCIAddLastschriftRueckgabe(&Job(), &refCon, S("1"), kCountry, S(kBank), S(""), S("2"), kCountry,
                                          S(kBank), S(k27 + "Z"), 5.0, S("EUR"),
                                          DMYLong(static_cast<int16_t>(2026), 12, 1).GetLong(), -1, S("KURZ"),
                                          S("A\rB"), S("LANG")),
              0);
    auto* rueckgabe = dynamic_cast<CHBCILastschriftRueckgabe*>(LastOrder(Job()));
    ASSERT_NE(rueckgabe, nullptr);
    EXPECT_EQ(rueckgabe->GetSegmentVersion(), 2);
    EXPECT_EQ(T(rueckgabe->fName2.GetValue()), "Z");
    EXPECT_EQ(rueckgabe->fVerwendungszweck.GetList().GetCount(), 2);
}

TEST_F(OrdersTest, TransferParameterEntry)
{
    // The outputs start with values that cannot be right, so a result of 0 shows that the entry
    // wrote them.
    int16_t lines = -1;
    int16_t chars = -1;
    // A Pascal string: the first byte is the length, here 3, followed by the characters.
    unsigned char keys[256] = {3, 'x', 'y', 'z'};
    // A bank without parameters is not an error: the entry returns 0, with zero lines, zero
    // characters and an empty key string.
    EXPECT_EQ(HBCIBPDGetTransferParameter(300, kCountry, S(kBank), S("HKUEB"), &lines, &chars, keys), 0);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(chars, 0);
    EXPECT_EQ(keys[0], 0);

    CHBCIBPDEinzelUeberweisung& bpd = AddParameter<CHBCIBPDEinzelUeberweisung>(5);
    bpd.fMaxVerwendungszweckzeilen.SetValue(14);
    for (int32_t key : {4, 5, 51})
        bpd.fTextschluessel.AddMember(new CHBCINumber(nullptr, ':', 0, 2, 2, key));
    EXPECT_EQ(HBCIBPDGetTransferParameter(300, kCountry, S(kBank), S("HKUEB"), &lines, &chars, keys), 0);
    EXPECT_EQ(lines, 14);
    EXPECT_EQ(chars, 27);
    // The keys are joined without separators, each as two digits: 4, 5 and 51 give "04", "05" and
    // "51".
    EXPECT_EQ(T(CStr255_AC(keys)), "040551");

    int32_t minDays = -1;
    int32_t maxDays = -1;
    EXPECT_EQ(HBCIBPDGetVorlaufzeit(300, kCountry, S(kBank), S("HKUEB"), &minDays, &maxDays), 0);
    EXPECT_EQ(minDays, 0);
    // With no lead time given, the range is left open: from 0 days to the largest int32_t.
    EXPECT_EQ(maxDays, 2147483647);
}

} // namespace

}  // namespace UHBCIUebLast_test

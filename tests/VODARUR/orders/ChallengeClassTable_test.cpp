// The challenge class and parameters of HKTAN for every order the kernel
// builds, against the published table of challenge classes (read in place
// from ../shared/data/hhd, not the copy the build compiles): each row's job
// is made through the segment registry, filled with known values, and the
// filler of the row's HHD form must give the row's class and the row's
// parameters with their paths resolved to those values. Jobs the kernel
// does not build are reported as skipped with their code. Then the amount
// that HHD 1.3 carries only when the bank's parameters ask for it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIChallengeParameterHHD13.h"
#include "UHBCIAuslandszahlungen.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCIKontoauszug.h"
#include "UHBCIPINTAN.h"
#include "UHBCISammelUebLast.h"
#include "UHBCISepaAuftragsSegmente.h"
#include "UHBCISepaDauerauftragUeberweisung.h"
#include "UHBCISepaDeleteEinzelTerminUebLast.h"
#include "UHBCISepaEinzelTerminUebLast.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaSammelTerminUebLast.h"
#include "UHBCISepaSammelUebLast.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCITerminTransfer.h"
#include "UHBCIUebLast.h"
#include "UHBCIUmsatzAbfrage.h"
#include "ZentavoKernelTestSupport.h"

using vodarur::DMYLong;

namespace ChallengeClassTable_test {

namespace {

// ---- the published table, read by a parser of its own

struct TableRow {
    std::string job;
    std::string hhd;
    int32_t klasse = 0;
    struct Parameter {
        std::string path; // "" for an empty place
        bool conditional = false;
    };
    std::vector<Parameter> parameters;
};

// Strips blanks only, not tabs or line ends. A text of nothing but blanks gives "", which
// ReadTable uses to drop the piece.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::string TablePath()
{
    return std::string(ZENTAVO_SHARED_DATA_DIR) + "/hhd/challenge-classes.tsv";
}

// A file that cannot be opened gives an empty list and no error, because the first getline already
// fails; the callers turn that into a skip. In a row that is there, the third column must be a
// number, or std::stoi throws.
std::vector<TableRow> ReadTable()
{
    std::vector<TableRow> rows;
    std::ifstream in(TablePath());
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::stringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');)
            fields.push_back(field);
        // getline yields no field for an empty last column, so a row without parameters comes out
        // with three fields. The resize makes fields[3] an empty string, which then gives no
        // parameters.
        fields.resize(4);
        TableRow row{fields[0], fields[1], std::stoi(fields[2]), {}};
        std::stringstream parameters(fields[3]);
        for (std::string parameter; std::getline(parameters, parameter, '|');) {
            parameter = Trim(parameter);
            // A blank piece is no place at all, while one starting with "(empty" is kept with an
            // empty path, so that the parameters behind it hold their positions.
            if (parameter.empty())
                continue;
            TableRow::Parameter p;
            if (parameter.rfind("(empty", 0) != 0) {
                // The path ends at the first blank and the remark behind it is left out:
                // "BTG.value if needchallengevalue=J" gives the path BTG.value. Without a blank,
                // find returns npos and substr takes the whole piece.
                p.path = parameter.substr(0, parameter.find(' '));
                p.conditional = parameter.find("if needchallengevalue=J") != std::string::npos;
            }
            row.parameters.push_back(p);
        }
        rows.push_back(row);
    }
    return rows;
}

// ---- the known values the orders are filled with, by the table's paths

constexpr const char* kOwnNumber = "1234567";
// The own and the other account differ in number and in bank, so a filler that took the wrong side
// would not match.
constexpr const char* kOwnBank = "10020030";
constexpr const char* kOtherNumber = "7654321";
constexpr const char* kOtherBank = "37040044";
constexpr const char* kIBAN = "DE89370400440532013000";
constexpr double kAmount = 1234.56;
constexpr const char* kOrderId = "AUFTRAG-1";
const DMYLong kDate(static_cast<int16_t>(2026), 7, 15);

// Several paths share one value because the order families name the same datum differently. The
// sums equal a single item's values, since FillOrder puts just one item into a collective order:
// sumCount is 1 and sumValue is that item's 1234,56. The amount is set as a number and expected as
// text with a decimal comma.
const std::map<std::string, std::string>& KnownValues()
{
    static const std::map<std::string, std::string> values = {
        {"KTV.number", kOwnNumber},    {"KTV.KIK.blz", kOwnBank},  {"My.number", kOwnNumber},
        {"My.KIK.blz", kOwnBank},      {"Other.number", kOtherNumber}, {"Other.KIK.blz", kOtherBank},
        {"otheriban", kIBAN},          {"sepa.dst.iban", kIBAN},   {"BTG.value", "1234,56"},
        {"sepa.btg.value", "1234,56"}, {"sumValue", "1234,56"},    {"BTG.curr", "EUR"},
        {"sepa.btg.curr", "EUR"},      {"sumCurr", "EUR"},         {"date", "20260715"},
        {"sepa.targetdate", "20260715"}, {"orderid", kOrderId},    {"id", kOrderId},
        {"sumCount", "1"},             {"sumOthers", kOtherNumber},
    };
    return values;
}

CStr255_AC T(std::string_view text)
{
    return CStr255_AC(text);
}

void FillKonto(CHBCIKontoVerbindungElement& konto, const char* number, const char* bank)
{
    // The CStr255_AC made by T lives until the end of the statement, so the result of Pascal() is
    // used at once and not kept.
    konto.fKontonummer.SetValue(T(number).Pascal());
    konto.fKreditInstitut.fCountryCode.SetValue(280);
    konto.fKreditInstitut.fBankCode.SetValue(T(bank).Pascal());
}

// Serves both a national order of its own and the item put into a DTAUS collector, so the two
// carry the same values.
void FillTransfer(CHBCITransfer& order)
{
    FillKonto(order.fTransfer.GetEigenkonto(), kOwnNumber, kOwnBank);
    FillKonto(order.fTransfer.fEmpfaengerKonto, kOtherNumber, kOtherBank);
    order.fTransfer.fBetrag.fWert.SetValue(kAmount);
    order.fTransfer.fBetrag.fWaehrung.SetValue(T("EUR").Pascal());
    order.fTransfer.fDatum.SetDate(kDate);
    // The long text gets the same string that the paths orderid and id are expected to give.
    order.fTransfer.fLangtext.SetValue(T(kOrderId).Pascal());
}

CRefCountingPtr_AC<CHBCIInternSepaUeberweisung> SepaItem()
{
    CRefCountingPtr_AC<CHBCIInternSepaUeberweisung> item(new CHBCIInternSepaUeberweisung());
    item->fEigenkonto.SetKontonummer(T(kOwnNumber).Pascal());
    item->fIBAN.SetValue(T(kIBAN).Pascal());
    item->fBetrag.fWert.SetValue(kAmount);
    item->fBetrag.fWaehrung.SetValue(T("EUR").Pascal());
    item->fAusfuehrungsDatum.SetDate(kDate);
    return item;
}

// Fills what the order's family carries; the ordering account of every
// order that has one.
void FillOrder(CHBCIAuftragsSegment& order)
{
    // The checks are separate ifs and not an else chain, because one order can belong to an
    // account base and to an item family at the same time. A cast that does not fit gives null and
    // its block is passed over.
    if (auto* national = dynamic_cast<CHBCIAuftragsSegmentEigenkontoNationalBase*>(&order))
        FillKonto(national->GetEigenkonto(), kOwnNumber, kOwnBank);
    if (auto* international = dynamic_cast<CHBCIAuftragsSegmentEigenkontoInternational*>(&order)) {
        international->fEigenkonto.SetCountryCode(280);
        international->fEigenkonto.SetKreditinstitutsCode(T(kOwnBank).Pascal());
        international->fEigenkonto.SetKontonummer(T(kOwnNumber).Pascal());
    }
    if (auto* transfer = dynamic_cast<CHBCITransfer*>(&order))
        FillTransfer(*transfer);
    if (auto* einzel = dynamic_cast<CHBCISepaEinzelAuftrag*>(&order))
        einzel->SetSepaTransfer(SepaItem().Get());
    // One item and no more: a second would change the count and the sum that KnownValues expects.
    if (auto* sammel = dynamic_cast<CHBCISepaSammelAuftrag*>(&order))
        sammel->AddEinzelPosten(SepaItem().Get());
    if (auto* dtaus = dynamic_cast<CHBCIDTAUSSammlerAuftrag*>(&order)) {
        CRefCountingPtr_AC<CHBCISammelUeberweisung> item(new CHBCISammelUeberweisung(6, nullptr));
        // The item is filled before it is added, so whatever AddEinzelPosten reads from it is
        // already in place.
        FillTransfer(*item);
        dtaus->AddEinzelPosten(item.Get());
    }
    if (auto* ausland = dynamic_cast<CHBCIAuslandsUeberweisungOhneMeldeteil*>(&order)) {
        FillKonto(ausland->fEmpfaengerKonto, kOtherNumber, kOtherBank);
        // Account number and IBAN are both set, so a row may ask for the receiver by either of
        // them.
        ausland->fEmpfaengerIBAN.SetValue(T(kIBAN).Pascal());
        ausland->fBetrag.fWert.SetValue(kAmount);
        ausland->fBetrag.fWaehrung.SetValue(T("EUR").Pascal());
    }
    if (auto* rueckgabe = dynamic_cast<CHBCILastschriftRueckgabe*>(&order)) {
        FillKonto(rueckgabe->fGegenKonto, kOtherNumber, kOtherBank);
        rueckgabe->fBetrag.fWert.SetValue(kAmount);
        rueckgabe->fBetrag.fWaehrung.SetValue(T("EUR").Pascal());
    }
}

// ---- the whole kernel, every order family registered

class ChallengeKernel : public hbcitest::WholeKernel<hbcitest::WiredKernelTest> {
protected:
    HBCIKernelHooks Hooks() override { return hbcitest::HooksWithErrorLog(); }

    // The job segment of `code` as the kernel makes it for FinTS 3.0 (HBCI
    // 2.2 for the DK codes); null when the kernel builds none.
    static CRefCountingPtr_AC<CHBCIAuftragsSegment> Make(const std::string& code)
    {
        // Version 300 comes first, so a job registered for both is made in its FinTS 3.0 form and
        // 220 serves only as the fallback.
        for (const int32_t version : {300, 220}) {
            if (FindSegmentRegistration(code.c_str(), version) == nullptr)
                continue;
            CRefCountingPtr_AC<CHBCISegment> made(CreateSegmentForHBCIVersion(code.c_str(), version, nullptr));
            // The returned pointer is built while made still holds the segment, so the object
            // passes to the caller without being freed in between. A segment that is no order is
            // let go, and the loop tries the next version.
            if (auto* order = dynamic_cast<CHBCIAuftragsSegment*>(made.Get()))
                return CRefCountingPtr_AC<CHBCIAuftragsSegment>(order);
        }
        // Null stands for both cases, no registration and a segment that is no order. The table
        // test skips on it, while other tests assert that they got an order.
        return CRefCountingPtr_AC<CHBCIAuftragsSegment>();
    }
};

// The 1.2 rows of jobs that also have a 1.3 row are reached only by a
// filler of that form.
class ChallengeParameterHHD12 : public CHBCIChallengeParameterHHD13 {
public:
    using CHBCIChallengeParameterHHD13::CHBCIChallengeParameterHHD13;
    // Just the form changes; the filling itself is inherited, so the 1.2 rows run through the same
    // code as the 1.3 rows.
    HBCIChallengeForm GetForm() const override { return HBCIChallengeForm::kHHD12; }
};

// Any text other than hhd14 and hhd12 gets the 1.3 filler. FillAuftrag is later called without the
// HKTAN, so the filler works on the one handed over here, which must outlive it.
std::unique_ptr<CHBCIChallengeParameterHHD13> FillerFor(const std::string& hhd, CHBCITAN2SchrittSegment& hktan,
                                                        bool betragErforderlich)
{
    if (hhd == "hhd14")
        return std::make_unique<CHBCIChallengeParameterHHD14>(hktan, betragErforderlich);
    if (hhd == "hhd12")
        return std::make_unique<ChallengeParameterHHD12>(hktan, betragErforderlich);
    return std::make_unique<CHBCIChallengeParameterHHD13>(hktan, betragErforderlich);
}

std::vector<std::string> Parameters(CHBCITAN2SchrittSegment& hktan)
{
    std::vector<std::string> texts;
    // Parameters are numbered from 1. A place without a value is read as "", so the list has
    // kCount entries whatever was filled and can be compared as a whole.
    for (int32_t i = 1; i <= CHBCIChallengeKlasseParameter::kCount; ++i) {
        const CHBCIString* p = hktan.fChallengeParameter.GetParameter(i);
        texts.emplace_back(p->IsAvailable() ? std::string(p->GetValue().View()) : "");
    }
    return texts;
}

class ChallengeTable : public ChallengeKernel, public testing::WithParamInterface<TableRow> {};

TEST_P(ChallengeTable, RowMatchesTheFilledHKTAN)
{
    const TableRow& row = GetParam();
    CRefCountingPtr_AC<CHBCIAuftragsSegment> order = Make(row.job);
    if (order.Get() == nullptr)
        GTEST_SKIP() << "the kernel builds no " << row.job;
    FillOrder(*order);

    std::vector<std::string> expected;
    for (const TableRow::Parameter& p : row.parameters) {
        // An empty place expects "", the segment code is the row's own job and therefore not in
        // KnownValues, and every other path is looked up there.
        if (p.path.empty()) {
            expected.emplace_back();
        } else if (p.path == "SegHead.code") {
            expected.push_back(row.job);
        } else {
            const auto known = KnownValues().find(p.path);
            // A path the table gains later stops here with its name; going on would dereference
            // the end of the map.
            ASSERT_NE(known, KnownValues().end()) << "no known value for " << p.path;
            expected.push_back(known->second);
        }
    }
    // Pads with empty texts, so a parameter the filler sends beyond those of the row makes the
    // comparison fail.
    expected.resize(CHBCIChallengeKlasseParameter::kCount);

    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(5, nullptr));
    // With the amount asked for, every parameter of the row is sent.
    const auto filler = FillerFor(row.hhd, *hktan, true);
    filler->FillAuftrag(*order);
    // Whether a class was set at all is asserted first, so the comparison below works on a value
    // that is there.
    ASSERT_TRUE(hktan->fChallengeKlasse.IsAvailable());
    EXPECT_EQ(hktan->fChallengeKlasse.GetValue(), row.klasse);
    EXPECT_EQ(Parameters(*hktan), expected);
}

std::vector<TableRow> RowsOrNone()
{
    std::vector<TableRow> rows = ReadTable();
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, ChallengeTable, testing::ValuesIn(RowsOrNone()),
                         [](const testing::TestParamInfo<TableRow>& info) {
                             // The names, such as HKCCS_hhd14, must be unique within the suite, so
                             // the table may hold a job only once per form.
                             return info.param.job + "_" + info.param.hhd;
                         });
// Without the table the generator yields no rows, and googletest would report the suite as a
// failure unless this allows it. ChallengeTableFile then reports the missing table as skipped.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ChallengeTable);

TEST(ChallengeTableFile, IsThere)
{
    if (ReadTable().empty())
        GTEST_SKIP() << "no table of challenge classes at " << TablePath();
    // A lower bound and not the exact count, so the table may grow while a parser that loses most
    // rows still fails.
    EXPECT_GE(ReadTable().size(), 100u);
}

// ---- the amount that HHD 1.3 sends only when the bank asks for it

struct ConditionalCase {
    const char* name;
    const char* job;
    bool betragErforderlich;
    // Just the leading parameters are listed; the test pads the rest with empty texts.
    std::vector<std::string> parameters;
};

// The cases come in pairs for one job. The flag adds the amount and the currency behind the same
// first two parameters, and the collector's sum is 1234,56 because it holds one item.
const std::vector<ConditionalCase> kConditional = {
    {"TransferWithoutAmount", "HKUEB", false, {"HKUEB", kOtherNumber}},
    {"TransferWithAmount", "HKUEB", true, {"HKUEB", kOtherNumber, "1234,56", "EUR"}},
    {"SepaTransferWithoutAmount", "HKCCS", false, {"HKCCS", kIBAN}},
    {"SepaTransferWithAmount", "HKCCS", true, {"HKCCS", kIBAN, "1234,56", "EUR"}},
    {"CollectorWithoutAmount", "HKSUB", false, {"HKSUB", kOtherNumber}},
    {"CollectorWithAmount", "HKSUB", true, {"HKSUB", kOtherNumber, "1234,56", "EUR"}},
};

class ChallengeAmount : public ChallengeKernel, public testing::WithParamInterface<ConditionalCase> {};

TEST_P(ChallengeAmount, HHD13CarriesAmountAndCurrencyOnlyWhenAsked)
{
    const ConditionalCase& c = GetParam();
    CRefCountingPtr_AC<CHBCIAuftragsSegment> order = Make(c.job);
    // These jobs have to exist, so a missing one fails here instead of being skipped as in the
    // table test.
    ASSERT_NE(order.Get(), nullptr);
    FillOrder(*order);
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(5, nullptr));
    // What an earlier order left is replaced, not kept behind the new ones.
    for (int32_t i = 1; i <= CHBCIChallengeKlasseParameter::kCount; ++i)
        hktan->fChallengeParameter.GetParameter(i)->SetValue(T("alt").Pascal());
    CHBCIChallengeParameterHHD13 filler(*hktan, c.betragErforderlich);
    filler.FillAuftrag(*order);
    std::vector<std::string> expected = c.parameters;
    // The padding demands that the old text is gone from unused places too: for HKCCS without the
    // amount, places 1 and 2 are filled and everything from 3 on must read "" and not "alt".
    expected.resize(CHBCIChallengeKlasseParameter::kCount);
    EXPECT_EQ(Parameters(*hktan), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChallengeAmount, testing::ValuesIn(kConditional),
                         [](const testing::TestParamInfo<ConditionalCase>& info) { return std::string(info.param.name); });

// An order the table does not list keeps the procedure's default, and the
// protocol says which order it was; the first order with a class decides.
std::vector<std::string> gProtocolLines;

// The log writer takes plain functions, which carry no state, so the lines go to a global.
// emplace_back copies the text, and the buffer behind line need not live on.
void KeepProtocolLine(const char* line, int32_t)
{
    gProtocolLines.emplace_back(line);
}

void IgnoreFailure(int32_t, int32_t, const char*, const char*, int) {}

class ChallengeDefault : public ChallengeKernel {
protected:
    ZentavoKernelComposition Composition() override
    {
        // The composition holds just a pointer to the writer, so the writer is static and stays
        // valid after this function returns.
        static const KernelLogWriter writer{&IgnoreFailure, &KeepProtocolLine};
        // Lines kept from an earlier composition are dropped, so they cannot satisfy the search
        // for the job code.
        gProtocolLines.clear();
        // Starts from the base composition and replaces the log writer alone, which keeps the
        // order families registered.
        ZentavoKernelComposition composition = ChallengeKernel::Composition();
        composition.hbci.logWriter = &writer;
        return composition;
    }
};

TEST_F(ChallengeDefault, AnUnlistedOrderKeepsTheDefaultAndIsNamedInTheProtocol)
{
    // A SEPA rebooking (HKCUM) has no row in either form.
    CRefCountingPtr_AC<CHBCIAuftragsSegment> rebooking = Make("HKCUM");
    ASSERT_NE(rebooking.Get(), nullptr);
    CRefCountingPtr_AC<CHBCIAuftragsSegment> transfer = Make("HKCCS");
    ASSERT_NE(transfer.Get(), nullptr);
    FillOrder(*rebooking);
    FillOrder(*transfer);
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(5, nullptr));
    CHBCIChallengeParameterHHD14 filler(*hktan);
    filler.FillAuftrag(*rebooking);
    // A class left unset is how the procedure's default is kept, so nothing may be written for the
    // unlisted order.
    EXPECT_FALSE(hktan->fChallengeKlasse.IsAvailable());
    bool named = false;
    for (const std::string& line : gProtocolLines)
        named = named || line.find("HKCUM") != std::string::npos;
    EXPECT_TRUE(named);

    // The same filler and HKTAN go on: the unlisted order must not have used up the choice, so the
    // transfer still sets class 9.
    filler.FillAuftrag(*transfer);
    EXPECT_EQ(hktan->fChallengeKlasse.GetValue(), 9);
    CRefCountingPtr_AC<CHBCIAuftragsSegment> second = Make("HKUEB");
    FillOrder(*second);
    // The class is already set, so a later order leaves the 9 as it is.
    filler.FillAuftrag(*second);
    EXPECT_EQ(hktan->fChallengeKlasse.GetValue(), 9);
}

} // namespace

}  // namespace ChallengeClassTable_test

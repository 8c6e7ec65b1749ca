// The SEPA order segments and their parameters against the machine-readable
// HBCI format file of FinTS 3.0 (../shared/data/fints-syntax/hbci-300.xml):
// every registered version of the codes the file defines.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "FintsSegmentAgreement.h"
#include "SepaOrdersTestTools.h"
#include "UHBCISepaBestandAbfrageEinzelTerminUebLast.h"
#include "UHBCISepaBestandAbfrageSammelTerminUebLast.h"
#include "UHBCISepaDeleteEinzelTerminUebLast.h"
#include "UHBCISepaDeleteSammelTerminUebLast.h"
#include "UHBCISepaEinzelTerminUebLast.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaSammelTerminUebLast.h"
#include "UHBCISepaSammelUebLast.h"

namespace SepaOrdersFormatAgreement_test {

using namespace fintssyntax;

namespace {

// CompareCodes looks these up one by one, and each needs at least one registered version. The
// fixture of this list registers nothing itself, so the registrations must already be there when
// the test body runs.
const char* const kCodes[] = {"HISPAS", "HKCCS", "HICCSS", "HKCSU", "HICSUS", "HKCUM",
                              "HICUMS", "HKCDS", "HICDSS", "HKBDS", "HIBDSS"};

// These texts are the last column of the expectation rows below. The columns before it give the
// code with its version, the number also passed to CompareRegistration, the position in the
// segment and the aspect that differs. Position "5.4" is the fourth element inside group 5, and
// "0" stands in the rows about the segment as a whole.
constexpr const char* kNumericCode = "a numeric code; a number element holds every value the XML lists for it";
constexpr const char* kOptionalParameterGroup =
    "every parameter segment's group is read as optional; a bank's segment that has it reads alike";
// The position of the descriptor depends on the segment: element 3 in HKCCS, but 5.4 inside the
// parameter group of HISPAS.
constexpr const char* kDescriptorText =
    "a pain descriptor is kept as a text of up to 256 characters; it reads every value the XML's AN reads";
constexpr const char* kNewerVersion = "the file defines version 1 only; banks send versions 2 and 3 as well";
constexpr const char* kNotInTheFile = "the file has no definition of this order or its parameters";
// Only HICCSS needs this reason. Its row is a "count" at position "0", where the other parameter
// segments with an optional group have a "status" at position "5".
constexpr const char* kEmptyParameterGroup =
    "the parameter group is kept empty and optional; nothing of it is written, and a bank's segment without it "
    "reads alike";
// Reading the list as one element gives two differences at the same position, "max" and "repeat",
// so each use of this reason comes as a pair of rows.
constexpr const char* kPurposeCodeList =
    "the purpose codes are read as the ';'-separated list they form inside the one data element";

// Disagreements kept on purpose, with their reasons.
const std::vector<ExpectedDifference> kExpected = {
    {"HISPAS:1", 300, "4", "kind", kNumericCode},
    {"HISPAS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HISPAS:1", 300, "5.4", "kind", kDescriptorText},
    {"HISPAS:2", 300, "0", "missing", kNewerVersion},
    {"HISPAS:3", 300, "0", "missing", kNewerVersion},
    {"HKCCS:1", 300, "3", "kind", kDescriptorText},
    {"HICCSS:1", 300, "0", "count", kEmptyParameterGroup},
    {"HICCSS:1", 300, "4", "kind", kNumericCode},
    {"HKCUM:1", 300, "3", "kind", kDescriptorText},
    {"HICUMS:1", 300, "4", "kind", kNumericCode},
    {"HICUMS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HICUMS:1", 300, "5.1", "max", kPurposeCodeList},
    {"HICUMS:1", 300, "5.1", "repeat", kPurposeCodeList},
    {"HICUMS:1", 300, "5.2", "kind", kDescriptorText},
    {"HKCSU:1", 300, "0", "missing", kNotInTheFile},
    {"HICSUS:1", 300, "0", "missing", kNotInTheFile},
    {"HKCDS:1", 300, "0", "missing", kNotInTheFile},
    {"HICDSS:1", 300, "0", "missing", kNotInTheFile},
    {"HKBDS:1", 300, "0", "missing", kNotInTheFile},
    {"HIBDSS:1", 300, "0", "missing", kNotInTheFile},
};

// Unlike SepaOrderTest, this fixture calls no kernel registrations and installs no SEPA host; it
// adds only the cleanup of the account parameter query.
class SepaOrdersFormatAgreement : public orderstest::OrdersTest {
protected:
    void TearDown() override
    {
        // The query is set through a free function and not held by the fixture, so it would
        // outlive this test. It is cleared before the base class tears down, in the same order as
        // in SepaOrderTest.
        SetSepaKontoParameterQuery(nullptr);
        OrdersTest::TearDown();
    }
};

// The registered versions of the codes against the file.
std::vector<Difference> CompareCodes(std::span<const char* const> codes)
{
    // Differences of all codes are gathered into one list, because the expectation tables also
    // cover a whole code list and are checked in one go.
    std::vector<Difference> found;
    for (const char* code : codes) {
        CHBCISegmentRegistration::Iterator versions(code, true);
        int registered = 0;
        // Every version the iterator yields is compared, not just the newest. HISPAS, for example,
        // contributes element differences for version 1 and one "missing" each for versions 2 and
        // 3. Registering a further version of a code can therefore call for new rows in its table.
        while (const CHBCISegmentRegistration* registration = versions.Next()) {
            ++registered;
            // The 300 must match the second column of the expectation rows.
            const std::vector<Difference> differences = CompareRegistration(*registration, 300);
            found.insert(found.end(), differences.begin(), differences.end());
        }
        // A code without registrations would add no differences and so go unnoticed; this check
        // makes it fail by name. It has to be an EXPECT, since the fatal ASSERT macros of
        // GoogleTest can't be used in a function that returns a value.
        EXPECT_GT(registered, 0) << code;
    }
    return found;
}

TEST_F(SepaOrdersFormatAgreement, SegmentsAgreeWithTheXml)
{
    // Stands before the comparison, which has nothing to compare with when the syntax file is
    // absent.
    SKIP_WITHOUT_SYNTAX();
    CheckAgainstExpected(CompareCodes(kCodes), kExpected);
}

const char* const kSammelCodes[] = {"HKCCM", "HICCMS", "HKCMU", "HICMUS", "HKCDD", "HICDDS", "HKBDD", "HIBDDS"};

// Only HKCCM and HICCMS are compared element by element; the other six codes have just a "missing"
// row. The descriptor is element 5 of HKCCM, not element 3 as in HKCCS.
const std::vector<ExpectedDifference> kSammelExpected = {
    {"HKCCM:1", 300, "5", "kind", kDescriptorText},
    {"HICCMS:1", 300, "4", "kind", kNumericCode},
    {"HICCMS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HKCMU:1", 300, "0", "missing", kNotInTheFile},
    {"HICMUS:1", 300, "0", "missing", kNotInTheFile},
    {"HKCDD:1", 300, "0", "missing", kNotInTheFile},
    {"HICDDS:1", 300, "0", "missing", kNotInTheFile},
    {"HKBDD:1", 300, "0", "missing", kNotInTheFile},
    {"HIBDDS:1", 300, "0", "missing", kNotInTheFile},
};

using SepaSammelFormatAgreement = sepaorderstest::SepaOrderTest<&SepaSammelKernelRegistrations>;

// SepaOrderTest calls the registrations of the collective orders in SetUp, so the codes are known
// before CompareCodes looks them up.
TEST_F(SepaSammelFormatAgreement, SegmentsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    CheckAgainstExpected(CompareCodes(kSammelCodes), kSammelExpected);
}

// The codes come in threes: order, answer, parameters. A code without a row in the table, such as
// HICSE or HIDSC, is expected to agree with the file completely.
const char* const kTerminCodes[] = {"HKCSE", "HICSE", "HICSES", "HKDSE", "HIDSE", "HIDSES", "HKDSC", "HIDSC",
                                    "HIDSCS", "HKBSE", "HIBSE", "HIBSES", "HKCME", "HICME", "HICMES", "HKDME",
                                    "HIDME", "HIDMES", "HKDMC", "HIDMC", "HIDMCS", "HKBME", "HIBME", "HIBMES"};

// Applies to four families, HKDSE, HKBSE, HKDME and HKBME, with three rows each: order, answer and
// parameters of version 2.
constexpr const char* kSecondVersion =
    "the file defines version 1 only; banks send version 2, with the lead times by debit type";

// Positions shift between single and collective orders. The descriptor is element 3 in HKDSC but 5
// in HKDMC, and the purpose codes move from 5.5 in HIDSCS to 5.8 in HIDMCS, with the descriptor
// directly after them in both. A row must follow when elements are added before its position.
const std::vector<ExpectedDifference> kTerminExpected = {
    {"HKCSE:1", 300, "3", "kind", kDescriptorText},
    {"HICSES:1", 300, "4", "kind", kNumericCode},
    {"HICSES:1", 300, "5", "status", kOptionalParameterGroup},
    {"HKDSE:1", 300, "3", "kind", kDescriptorText},
    {"HKDSE:2", 300, "0", "missing", kSecondVersion},
    {"HIDSE:2", 300, "0", "missing", kSecondVersion},
    {"HIDSES:1", 300, "4", "kind", kNumericCode},
    {"HIDSES:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIDSES:2", 300, "0", "missing", kSecondVersion},
    {"HKDSC:1", 300, "3", "kind", kDescriptorText},
    {"HIDSCS:1", 300, "4", "kind", kNumericCode},
    {"HIDSCS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIDSCS:1", 300, "5.5", "max", kPurposeCodeList},
    {"HIDSCS:1", 300, "5.5", "repeat", kPurposeCodeList},
    {"HIDSCS:1", 300, "5.6", "kind", kDescriptorText},
    {"HKBSE:1", 300, "3", "kind", kDescriptorText},
    {"HKBSE:2", 300, "0", "missing", kSecondVersion},
    {"HIBSE:2", 300, "0", "missing", kSecondVersion},
    {"HIBSES:1", 300, "4", "kind", kNumericCode},
    {"HIBSES:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIBSES:2", 300, "0", "missing", kSecondVersion},
    {"HKCME:1", 300, "5", "kind", kDescriptorText},
    {"HICMES:1", 300, "4", "kind", kNumericCode},
    {"HICMES:1", 300, "5", "status", kOptionalParameterGroup},
    {"HKDME:1", 300, "5", "kind", kDescriptorText},
    {"HKDME:2", 300, "0", "missing", kSecondVersion},
    {"HIDME:2", 300, "0", "missing", kSecondVersion},
    {"HIDMES:1", 300, "4", "kind", kNumericCode},
    {"HIDMES:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIDMES:2", 300, "0", "missing", kSecondVersion},
    {"HKDMC:1", 300, "5", "kind", kDescriptorText},
    {"HIDMCS:1", 300, "4", "kind", kNumericCode},
    {"HIDMCS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIDMCS:1", 300, "5.8", "max", kPurposeCodeList},
    {"HIDMCS:1", 300, "5.8", "repeat", kPurposeCodeList},
    {"HIDMCS:1", 300, "5.9", "kind", kDescriptorText},
    {"HKBME:1", 300, "5", "kind", kDescriptorText},
    {"HKBME:2", 300, "0", "missing", kSecondVersion},
    {"HIBME:2", 300, "0", "missing", kSecondVersion},
    {"HIBMES:1", 300, "4", "kind", kNumericCode},
    {"HIBMES:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIBMES:2", 300, "0", "missing", kSecondVersion},
};

// Shared by two tests, the dated orders and the stock queries. Like the first fixture it registers
// nothing itself.
class SepaTerminFormatAgreement : public orderstest::OrdersTest {
protected:
    void TearDown() override
    {
        SetSepaKontoParameterQuery(nullptr);
        OrdersTest::TearDown();
    }
};

TEST_F(SepaTerminFormatAgreement, SegmentsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    CheckAgainstExpected(CompareCodes(kTerminCodes), kTerminExpected);
}

const char* const kBestandCodes[] = {"HKCSB", "HICSB", "HICSBS", "HKDBS", "HIDBS", "HIDBSS",
                                     "HKBBS", "HIBBS", "HIBBSS", "HKCMB", "HICMB", "HICMBS",
                                     "HKDMB", "HIDMB", "HIDMBS", "HKBMB", "HIBMB", "HIBMBS"};

constexpr const char* kOnlyVersion1 = "the file defines version 1 only; banks send version 2 as well";
// Concerns whether element 3 of HKCSB may be absent. The same element also differs in kind, so it
// has two rows, one for each aspect.
constexpr const char* kDescriptorList =
    "the accepted pain formats may be none: a bank that names no format for the query gets the empty list";

// Only the HKCSB family is in the file, and there only in version 1. HKDBS and HKBBS need rows for
// versions 1 and 2 of all three segments, while the collective families have version 1 alone.
const std::vector<ExpectedDifference> kBestandExpected = {
    {"HKCSB:1", 300, "3", "kind", kDescriptorText},
    {"HKCSB:1", 300, "3", "status", kDescriptorList},
    {"HKCSB:2", 300, "0", "missing", kOnlyVersion1},
    {"HICSB:1", 300, "3", "kind", kDescriptorText},
    {"HICSB:2", 300, "0", "missing", kOnlyVersion1},
    {"HICSBS:1", 300, "4", "kind", kNumericCode},
    {"HICSBS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HICSBS:2", 300, "0", "missing", kOnlyVersion1},
    {"HKDBS:1", 300, "0", "missing", kNotInTheFile},
    {"HKDBS:2", 300, "0", "missing", kNotInTheFile},
    {"HIDBS:1", 300, "0", "missing", kNotInTheFile},
    {"HIDBS:2", 300, "0", "missing", kNotInTheFile},
    {"HIDBSS:1", 300, "0", "missing", kNotInTheFile},
    {"HIDBSS:2", 300, "0", "missing", kNotInTheFile},
    {"HKBBS:1", 300, "0", "missing", kNotInTheFile},
    {"HKBBS:2", 300, "0", "missing", kNotInTheFile},
    {"HIBBS:1", 300, "0", "missing", kNotInTheFile},
    {"HIBBS:2", 300, "0", "missing", kNotInTheFile},
    {"HIBBSS:1", 300, "0", "missing", kNotInTheFile},
    {"HIBBSS:2", 300, "0", "missing", kNotInTheFile},
    {"HKCMB:1", 300, "0", "missing", kNotInTheFile},
    {"HICMB:1", 300, "0", "missing", kNotInTheFile},
    {"HICMBS:1", 300, "0", "missing", kNotInTheFile},
    {"HKDMB:1", 300, "0", "missing", kNotInTheFile},
    {"HIDMB:1", 300, "0", "missing", kNotInTheFile},
    {"HIDMBS:1", 300, "0", "missing", kNotInTheFile},
    {"HKBMB:1", 300, "0", "missing", kNotInTheFile},
    {"HIBMB:1", 300, "0", "missing", kNotInTheFile},
    {"HIBMBS:1", 300, "0", "missing", kNotInTheFile},
};

// Uses the fixture of the dated orders, so the stock query codes must be registered under the same
// conditions as those.
TEST_F(SepaTerminFormatAgreement, StockQueriesAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    CheckAgainstExpected(CompareCodes(kBestandCodes), kBestandExpected);
}

// Pairs of order and parameters; these deletions have no answer code in the list.
const char* const kDeleteCodes[] = {"HKCSL", "HICSLS", "HKDSL", "HIDSLS", "HKBSL", "HIBSLS"};

// Used for elements 3 and 4 of HKCSL, the descriptor and the pain message. Both may be absent
// together, so both have a "status" row.
constexpr const char* kOrderDataOptional =
    "a deletion carries descriptor and pain message only as far as the bank wants order data; its parameters may "
    "say it wants none";

const std::vector<ExpectedDifference> kDeleteExpected = {
    {"HKCSL:1", 300, "3", "kind", kDescriptorText},
    {"HKCSL:1", 300, "3", "status", kOrderDataOptional},
    {"HKCSL:1", 300, "4", "status", kOrderDataOptional},
    {"HICSLS:1", 300, "4", "kind", kNumericCode},
    {"HICSLS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HKDSL:1", 300, "0", "missing", kNotInTheFile},
    {"HIDSLS:1", 300, "0", "missing", kNotInTheFile},
    {"HKBSL:1", 300, "0", "missing", kNotInTheFile},
    {"HIBSLS:1", 300, "0", "missing", kNotInTheFile},
};

using SepaDeleteFormatAgreement = sepaorderstest::SepaOrderTest<&SepaDeleteEinzelTerminKernelRegistrations>;

// The fixture registers the deletions of single orders only; those of collective orders have their
// own fixture and test below.
TEST_F(SepaDeleteFormatAgreement, DeletionsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    CheckAgainstExpected(CompareCodes(kDeleteCodes), kDeleteExpected);
}

const char* const kDeleteSammelCodes[] = {"HKCML", "HICMLS", "HKDML", "HIDMLS", "HKBML", "HIBMLS"};

// No element is compared for these codes, as all six are missing from the file. What the test
// still shows is that each code is registered. If the file gains a definition, its "missing" row
// has to give way to rows for the elements that differ.
const std::vector<ExpectedDifference> kDeleteSammelExpected = {
    {"HKCML:1", 300, "0", "missing", kNotInTheFile},  {"HICMLS:1", 300, "0", "missing", kNotInTheFile},
    {"HKDML:1", 300, "0", "missing", kNotInTheFile},  {"HIDMLS:1", 300, "0", "missing", kNotInTheFile},
    {"HKBML:1", 300, "0", "missing", kNotInTheFile},  {"HIBMLS:1", 300, "0", "missing", kNotInTheFile},
};

using SepaDeleteSammelFormatAgreement =
    sepaorderstest::SepaOrderTest<&SepaDeleteSammelTerminKernelRegistrations>;

TEST_F(SepaDeleteSammelFormatAgreement, DeletionsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    CheckAgainstExpected(CompareCodes(kDeleteSammelCodes), kDeleteSammelExpected);
}

} // namespace

}  // namespace SepaOrdersFormatAgreement_test

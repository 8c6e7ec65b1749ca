// The dated-order and national standing-order segments against the machine-readable
// HBCI format files (../shared/data/fints-syntax/hbci-*.xml): every
// registered version in every file whose HBCI version uses it. The internal
// items (IKTSE, IKSLE) never go on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FintsSegmentAgreement.h"
#include "OrdersTestTools.h"

namespace HeldOrdersFormatAgreement_test {

using namespace fintssyntax;

namespace {

// Compares the 32 segment codes listed here with the XML format files and lets the run pass only
// with the disagreements listed below. Each row of the table names a segment with its version, the
// HBCI version as a number (201, 210, 220, 300), an element position, the sort of disagreement and
// the reason for it. Position 0 goes with the count and missing rows, which concern the segment as
// a whole. AllExpected adds generated rows to the fixed table, and the single test hands codes and
// rows together to the comparison.
const char* const kCodes[] = {"HKTUE", "HITUE", "HITUES", "HKTUB", "HITUB", "HITUBS", "HKTUL", "HITULS",
                              "HKTSE", "HITSE", "HITSES", "HKSLE", "HISLE", "HISLES", "HKTSB", "HITSB",
                              "HITSBS", "HKSLB", "HISLB", "HISLBS", "HKTSL", "HITSLS", "HKSLL", "HISLLS",
                              "HKDAE", "HIDAE", "HIDAES", "HKDAB", "HIDAB", "HIDABS", "HKDAL", "HIDALS"};

// Belongs to element 9.1 of the dated and standing orders and their deletions. A newly built
// segment stands at 2 lines whatever the XML says, so the repeat limit differs before a text has
// been inserted.
constexpr const char* kPurposeLines =
    "the purpose list takes as many lines as the bank's parameters allow; its maximum is set when a text is "
    "inserted, 2 until then";
// Applies to HKTUE:4 alone. Deletions do send an identification, as element 10 of HKTUL.
constexpr const char* kNoIdentification =
    "the newest dated transfer carries no order identification: a new order never has one, and the element is "
    "optional at the segment's end";
// The position of this group depends on the HBCI version: it is element 4 up to 2.2 and element 5
// in FinTS 3.0, where a numeric code comes before it. The text keys inside move along, from 4.4 to
// 5.4 in HITUES and from 4.8 to 5.8 in HIDAES.
constexpr const char* kOptionalParameterGroup =
    "every parameter segment's group is read as optional; a bank's segment that has it reads alike";
// The extra group shows up only in the element count, so these rows sit at position 0.
constexpr const char* kEmptyParameterGroup =
    "parameter segments without parameters keep an empty optional group, which writes and reads nothing";
// Used for element 4 of FinTS 3.0 parameter segments, the element that stands before the parameter
// group.
constexpr const char* kNumericCode = "a numeric code; a number element holds every value the XML lists for it";
// The fixed width is what makes the two kinds equal on the wire: key 5 is written 05, not 5.
constexpr const char* kTwoDigitKey = "text keys are numbers of exactly two digits: the same bytes as the XML's digits";
// Needed only in the rows for HBCI 2.0.1 and 2.1. A higher maximum can accept a longer list but
// never turns away one that the XML allows.
constexpr const char* kManyKeys =
    "the oldest parameter version may list up to 32767 text keys; the larger limit reads every list the XML reads";
// Applies to HITUB:3 alone, where the element count differs because of the status left out.
constexpr const char* kStatusNotRead =
    "the status after the identification is not read; the answers read alike with it (see the stock tests)";
// Covers members 2.1 and 2.3 of HKTSE:3 and HKSLE:3. Since the members are optional here, it is
// the filling from the first item that keeps them present, not the element status.
constexpr const char* kCollectorAccount =
    "the collector's account is the national form of the SEPA account group, whose members are optional; the "
    "collector always fills them from its first item";
// Not used in the fixed table; AllExpected attaches it to the generated rows for versions 1 and 2.
constexpr const char* kOlderVersions =
    "the XML defines dated collective orders for FinTS 3.0 only; the kernel serves HBCI 2.1 and 2.2 with "
    "versions 1 and 2 of the same layout";
// Always concerns element 2, both in the stock answers HITSB and HISLB and in the deletions HKTSL
// and HKSLL.
constexpr const char* kIdentificationOptional =
    "the order identification is optional: a deletion without one asks a stock query for it first";
// Covers elements 3 to 7 of HKTSL:3. The debit deletion HKSLL:3 has no such rows, so there the
// status of these elements must agree with the XML.
constexpr const char* kStockDataMandatory =
    "a deletion names the held collective order by its account and stock data, which every stock answer carries";
// One cause gives two rows per segment, the count at position 0 and the kind at element 4, for
// HITSBS:3 and HISLBS:3.
constexpr const char* kSecurityClass =
    "the stock parameters carry the security class in version 3 as the other parameter segments of that version "
    "do";

// Concerns the two name elements, 4 and 5, and only under HBCI 2.0.1; the same segments in later
// versions have no such rows.
constexpr const char* kDTAName =
    "names go out in the DTA character set, as in every other domestic order; a DTA text is a valid text";
// Needed for HKDAL versions 1 to 3. Version 4 has no count row, so a differing element count there
// would be unexpected.
constexpr const char* kNoSuspension =
    "a deletion names the standing order without its suspension, which is optional at the segment's end";

// Disagreements kept on purpose, with their reasons.
const std::vector<ExpectedDifference> kExpected = {
    {"HKTUE:2", 201, "9.1", "repeat", kPurposeLines},
    {"HKTUE:2", 210, "9.1", "repeat", kPurposeLines},
    {"HKTUE:3", 220, "9.1", "repeat", kPurposeLines},
    {"HKTUE:4", 300, "0", "count", kNoIdentification},
    {"HKTUE:4", 300, "9.1", "repeat", kPurposeLines},
    {"HITUES:2", 201, "4", "status", kOptionalParameterGroup},
    {"HITUES:2", 201, "4.4", "kind", kTwoDigitKey},
    {"HITUES:2", 201, "4.4", "repeat", kManyKeys},
    {"HITUES:2", 210, "4", "status", kOptionalParameterGroup},
    {"HITUES:2", 210, "4.4", "kind", kTwoDigitKey},
    {"HITUES:2", 210, "4.4", "repeat", kManyKeys},
    {"HITUES:3", 220, "4", "status", kOptionalParameterGroup},
    {"HITUES:3", 220, "4.4", "kind", kTwoDigitKey},
    {"HITUES:4", 300, "4", "kind", kNumericCode},
    {"HITUES:4", 300, "5", "status", kOptionalParameterGroup},
    {"HITUES:4", 300, "5.4", "kind", kTwoDigitKey},
    {"HITUB:3", 300, "0", "count", kStatusNotRead},
    {"HITUBS:1", 201, "4", "status", kOptionalParameterGroup},
    {"HITUBS:1", 210, "4", "status", kOptionalParameterGroup},
    {"HITUBS:2", 220, "4", "status", kOptionalParameterGroup},
    {"HITUBS:3", 300, "4", "kind", kNumericCode},
    {"HITUBS:3", 300, "5", "status", kOptionalParameterGroup},
    {"HKTUL:1", 201, "9.1", "repeat", kPurposeLines},
    {"HKTUL:1", 210, "9.1", "repeat", kPurposeLines},
    {"HKTUL:2", 220, "9.1", "repeat", kPurposeLines},
    {"HKTUL:3", 300, "9.1", "repeat", kPurposeLines},
    {"HITULS:1", 201, "0", "count", kEmptyParameterGroup},
    {"HITULS:1", 210, "0", "count", kEmptyParameterGroup},
    {"HITULS:2", 220, "0", "count", kEmptyParameterGroup},
    {"HITULS:3", 300, "0", "count", kEmptyParameterGroup},
    {"HITULS:3", 300, "4", "kind", kNumericCode},
    {"HKTSE:3", 300, "2.1", "status", kCollectorAccount},
    {"HKTSE:3", 300, "2.3", "status", kCollectorAccount},
    {"HKSLE:3", 300, "2.1", "status", kCollectorAccount},
    {"HKSLE:3", 300, "2.3", "status", kCollectorAccount},
    {"HITSES:3", 300, "4", "kind", kNumericCode},
    {"HITSES:3", 300, "5", "status", kOptionalParameterGroup},
    {"HITSES:3", 300, "5.5", "kind", kTwoDigitKey},
    {"HISLES:3", 300, "4", "kind", kNumericCode},
    {"HISLES:3", 300, "5", "status", kOptionalParameterGroup},
    {"HISLES:3", 300, "5.5", "kind", kTwoDigitKey},
    {"HITSB:3", 300, "2", "status", kIdentificationOptional},
    {"HISLB:3", 300, "2", "status", kIdentificationOptional},
    {"HITSBS:3", 300, "0", "count", kSecurityClass},
    {"HITSBS:3", 300, "4", "kind", kSecurityClass},
    {"HISLBS:3", 300, "0", "count", kSecurityClass},
    {"HISLBS:3", 300, "4", "kind", kSecurityClass},
    {"HKTSL:3", 300, "2", "status", kIdentificationOptional},
    {"HKTSL:3", 300, "3", "status", kStockDataMandatory},
    {"HKTSL:3", 300, "4", "status", kStockDataMandatory},
    {"HKTSL:3", 300, "5", "status", kStockDataMandatory},
    {"HKTSL:3", 300, "6", "status", kStockDataMandatory},
    {"HKTSL:3", 300, "7", "status", kStockDataMandatory},
    {"HKSLL:3", 300, "2", "status", kIdentificationOptional},
    {"HITSLS:3", 300, "0", "count", kEmptyParameterGroup},
    {"HITSLS:3", 300, "4", "kind", kNumericCode},
    {"HISLLS:3", 300, "0", "count", kEmptyParameterGroup},
    {"HISLLS:3", 300, "4", "kind", kNumericCode},
    {"HKDAE:2", 201, "4", "kind", kDTAName},
    {"HKDAE:2", 201, "5", "kind", kDTAName},
    {"HKDAE:2", 201, "9.1", "repeat", kPurposeLines},
    {"HKDAE:3", 210, "9.1", "repeat", kPurposeLines},
    {"HKDAE:4", 220, "9.1", "repeat", kPurposeLines},
    {"HKDAE:5", 300, "9.1", "repeat", kPurposeLines},
    {"HIDAES:2", 201, "4", "status", kOptionalParameterGroup},
    {"HIDAES:2", 201, "4.8", "kind", kTwoDigitKey},
    {"HIDAES:2", 201, "4.8", "repeat", kManyKeys},
    {"HIDAES:3", 210, "4", "status", kOptionalParameterGroup},
    {"HIDAES:3", 210, "4.8", "kind", kTwoDigitKey},
    {"HIDAES:3", 210, "4.8", "repeat", kManyKeys},
    {"HIDAES:4", 220, "4", "status", kOptionalParameterGroup},
    {"HIDAES:4", 220, "4.8", "kind", kTwoDigitKey},
    {"HIDAES:5", 300, "4", "kind", kNumericCode},
    {"HIDAES:5", 300, "5", "status", kOptionalParameterGroup},
    {"HIDAES:5", 300, "5.8", "kind", kTwoDigitKey},
    {"HIDAB:1", 201, "4", "kind", kDTAName},
    {"HIDAB:1", 201, "5", "kind", kDTAName},
    {"HIDABS:1", 201, "0", "count", kEmptyParameterGroup},
    {"HIDABS:2", 210, "0", "count", kEmptyParameterGroup},
    {"HIDABS:3", 220, "0", "count", kEmptyParameterGroup},
    {"HIDABS:4", 300, "0", "count", kEmptyParameterGroup},
    {"HIDABS:4", 300, "4", "kind", kNumericCode},
    {"HIDABS:5", 300, "0", "count", kEmptyParameterGroup},
    {"HIDABS:5", 300, "4", "kind", kNumericCode},
    {"HKDAL:1", 201, "0", "count", kNoSuspension},
    {"HKDAL:1", 201, "4", "kind", kDTAName},
    {"HKDAL:1", 201, "5", "kind", kDTAName},
    {"HKDAL:1", 201, "9.1", "repeat", kPurposeLines},
    {"HKDAL:2", 210, "0", "count", kNoSuspension},
    {"HKDAL:2", 210, "9.1", "repeat", kPurposeLines},
    {"HKDAL:3", 220, "0", "count", kNoSuspension},
    {"HKDAL:3", 220, "9.1", "repeat", kPurposeLines},
    {"HKDAL:4", 300, "9.1", "repeat", kPurposeLines},
    {"HIDALS:1", 201, "4", "status", kOptionalParameterGroup},
    {"HIDALS:2", 210, "4", "status", kOptionalParameterGroup},
    {"HIDALS:3", 220, "4", "status", kOptionalParameterGroup},
    {"HIDALS:4", 300, "4", "kind", kNumericCode},
    {"HIDALS:4", 300, "5", "status", kOptionalParameterGroup},
};

// The codes the XML defines for FinTS 3.0 only.
const char* const kCollectiveCodes[] = {"HKTSE", "HITSE", "HITSES", "HKSLE", "HISLE", "HISLES",
                                        "HKTSB", "HITSB", "HITSBS", "HKSLB", "HISLB", "HISLBS",
                                        "HKTSL", "HITSLS", "HKSLL", "HISLLS"};

// Returns the fixed table plus 32 generated rows: each of the 16 collective codes is expected to
// be missing from the XML in version 1 under HBCI 2.1 and in version 2 under HBCI 2.2.
std::vector<ExpectedDifference> AllExpected()
{
    // The strings are static because the rows take c_str() pointers from them, and these have to
    // stay valid after the function has returned.
    static std::vector<std::string> subjects;
    std::vector<ExpectedDifference> all = kExpected;
    // Filled once and completely before the first pointer is taken. Growing the vector later could
    // move the strings and leave pointers in rows already handed out dangling; filling it again
    // would also double the rows.
    if (subjects.empty()) {
        for (const char* code : kCollectiveCodes)
            for (int version : {1, 2})
                subjects.push_back(std::string(code) + ":" + std::to_string(version));
    }
    // The inner loop above puts version 1 at even and version 2 at odd indexes, so the parity
    // gives the HBCI version: index 0 is HKTSE:1 with 210, index 1 is HKTSE:2 with 220. Changing
    // the list of versions above breaks this pairing.
    for (std::size_t i = 0; i < subjects.size(); ++i)
        all.push_back({subjects[i].c_str(), i % 2 == 0 ? 210 : 220, "0", "missing", kOlderVersions});
    return all;
}

class HeldOrdersFormatAgreement : public orderstest::OrdersTest {};

TEST_F(HeldOrdersFormatAgreement, SegmentsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    // The result has to be at least 61, so a run that compared little or nothing fails even when
    // it met no unexpected difference.
    EXPECT_GT(CheckCodesAgainstXml(kCodes, AllExpected()), 60);
}

} // namespace

}  // namespace HeldOrdersFormatAgreement_test

// The payment-order segments against the machine-readable HBCI format
// files (../shared/data/fints-syntax/hbci-*.xml): every registered version
// of the single and collective orders and their parameter segments, in
// every file whose HBCI version uses it. DKURK and DIURKS have no
// definition there; the internal items (IK...) never go on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FintsSegmentAgreement.h"
#include "OrdersTestTools.h"

namespace OrdersFormatAgreement_test {

using namespace fintssyntax;

namespace {

// The segment codes to compare, in pairs: an order (HK...) and the parameter segment (HI...S) that
// goes with it. Each of the sixteen codes has at least one row in kExpected, so a code added here
// will probably need rows there as well.
const char* const kCodes[] = {"HKUEB", "HIUEBS", "HKLAS", "HILASS", "HKUMB", "HIUMBS", "HKEIL", "HIEILS",
                              "HKLSW", "HILSWS", "HKSUB", "HISUBS", "HKSLA", "HISLAS", "HKDTE", "HIDTES"};

// Used for the "repeat" rows at 9.1 of HKUEB, HKLAS, HKUMB and HKEIL. The maximum of that list
// depends on state, not on the class alone: a freshly built segment still has 2, whatever the XML
// allows.
constexpr const char* kPurposeLines =
    "the purpose list takes as many lines as the bank's parameters allow; its maximum is set when a text is "
    "inserted, 2 until then";
// Goes with position "0" and "count", a difference of the segment as a whole rather than of one
// element. It is needed just for the HBCI 300 versions of HKUEB, HKLAS, HKUMB and HKEIL.
constexpr const char* kNoDateInThisVersion =
    "this version is built without the optional date and long text at its end; the segment reads the same "
    "without them";
// The group's position depends on the HBCI version: it is element 4 up to 220 and element 5 in
// 300, where the numeric code of the next reason takes place 4. A row copied from an older version
// to 300 therefore needs its positions moved by one.
constexpr const char* kOptionalParameterGroup =
    "every parameter segment's group is read as optional; a bank's segment that has it reads alike";
// Explains the "kind" rows at position 4, which occur for HBCI 300 alone.
constexpr const char* kNumericCode = "a numeric code; a number element holds every value the XML lists for it";
// Holding a key as a number loses nothing because its width is fixed: key 4 is written as "04",
// the same two bytes as the digits in the XML. The member is the second of its group for single
// orders (4.2 or 5.2) and the third for HILSWS and the collective orders (4.3 or 5.3).
constexpr const char* kTwoDigitKey = "text keys are numbers of exactly two digits: the same bytes as the XML's digits";
// Needed for the HBCI 201 rows alone. There the same member differs twice, in "kind" and in
// "repeat", and each difference has its own row.
constexpr const char* kManyKeys =
    "the oldest parameter version may list up to 32767 text keys; the larger limit reads every list the XML reads";
// Explains a single row, the "max" of element 10 in HKLSW:2.
constexpr const char* kLongText = "the long text is taken up to 99 characters, the limit of the other long texts";
// Covers members 2.1 and 2.3 of the collective orders HKSUB, HKSLA and HKDTE, in their HBCI 220
// and 300 versions. The difference is harmless only while the collector fills the account from its
// first item; if that changes, this reason no longer holds.
constexpr const char* kCollectorAccount =
    "the collector's account is the national form of the SEPA account group, whose members are optional; the "
    "collector always fills them from its first item";

// Disagreements kept on purpose, with their reasons.
const std::vector<ExpectedDifference> kExpected = {
    {"HKUEB:2", 201, "9.1", "repeat", kPurposeLines},
    {"HKUEB:3", 210, "9.1", "repeat", kPurposeLines},
    {"HKUEB:4", 220, "9.1", "repeat", kPurposeLines},
    {"HKUEB:5", 300, "0", "count", kNoDateInThisVersion},
    {"HKUEB:5", 300, "9.1", "repeat", kPurposeLines},
    {"HIUEBS:2", 201, "4", "status", kOptionalParameterGroup},
    {"HIUEBS:2", 201, "4.2", "kind", kTwoDigitKey},
    {"HIUEBS:2", 201, "4.2", "repeat", kManyKeys},
    {"HIUEBS:3", 210, "4", "status", kOptionalParameterGroup},
    {"HIUEBS:3", 210, "4.2", "kind", kTwoDigitKey},
    {"HIUEBS:4", 220, "4", "status", kOptionalParameterGroup},
    {"HIUEBS:4", 220, "4.2", "kind", kTwoDigitKey},
    {"HIUEBS:5", 300, "4", "kind", kNumericCode},
    {"HIUEBS:5", 300, "5", "status", kOptionalParameterGroup},
    {"HIUEBS:5", 300, "5.2", "kind", kTwoDigitKey},
    {"HKLAS:2", 201, "9.1", "repeat", kPurposeLines},
    {"HKLAS:3", 210, "9.1", "repeat", kPurposeLines},
    {"HKLAS:4", 220, "9.1", "repeat", kPurposeLines},
    {"HKLAS:5", 300, "0", "count", kNoDateInThisVersion},
    {"HKLAS:5", 300, "9.1", "repeat", kPurposeLines},
    {"HILASS:2", 201, "4", "status", kOptionalParameterGroup},
    {"HILASS:2", 201, "4.2", "kind", kTwoDigitKey},
    {"HILASS:2", 201, "4.2", "repeat", kManyKeys},
    {"HILASS:3", 210, "4", "status", kOptionalParameterGroup},
    {"HILASS:3", 210, "4.2", "kind", kTwoDigitKey},
    {"HILASS:4", 220, "4", "status", kOptionalParameterGroup},
    {"HILASS:4", 220, "4.2", "kind", kTwoDigitKey},
    {"HILASS:5", 300, "4", "kind", kNumericCode},
    {"HILASS:5", 300, "5", "status", kOptionalParameterGroup},
    {"HILASS:5", 300, "5.2", "kind", kTwoDigitKey},
    {"HKUMB:1", 220, "9.1", "repeat", kPurposeLines},
    {"HKUMB:2", 300, "0", "count", kNoDateInThisVersion},
    {"HKUMB:2", 300, "9.1", "repeat", kPurposeLines},
    {"HIUMBS:1", 220, "4", "status", kOptionalParameterGroup},
    {"HIUMBS:1", 220, "4.2", "kind", kTwoDigitKey},
    {"HIUMBS:2", 300, "4", "kind", kNumericCode},
    {"HIUMBS:2", 300, "5", "status", kOptionalParameterGroup},
    {"HIUMBS:2", 300, "5.2", "kind", kTwoDigitKey},
    {"HKEIL:1", 300, "0", "count", kNoDateInThisVersion},
    {"HKEIL:1", 300, "9.1", "repeat", kPurposeLines},
    {"HIEILS:1", 300, "4", "kind", kNumericCode},
    {"HIEILS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIEILS:1", 300, "5.2", "kind", kTwoDigitKey},
    {"HKLSW:2", 300, "10", "max", kLongText},
    {"HILSWS:1", 300, "4", "kind", kNumericCode},
    {"HILSWS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HILSWS:1", 300, "5.3", "kind", kTwoDigitKey},
    {"HILSWS:2", 300, "4", "kind", kNumericCode},
    {"HILSWS:2", 300, "5", "status", kOptionalParameterGroup},
    {"HILSWS:2", 300, "5.3", "kind", kTwoDigitKey},
    {"HKSUB:5", 220, "2.1", "status", kCollectorAccount},
    {"HKSUB:5", 220, "2.3", "status", kCollectorAccount},
    {"HKSUB:6", 300, "2.1", "status", kCollectorAccount},
    {"HKSUB:6", 300, "2.3", "status", kCollectorAccount},
    {"HISUBS:3", 201, "4", "status", kOptionalParameterGroup},
    {"HISUBS:3", 201, "4.3", "kind", kTwoDigitKey},
    {"HISUBS:3", 201, "4.3", "repeat", kManyKeys},
    {"HISUBS:4", 210, "4", "status", kOptionalParameterGroup},
    {"HISUBS:4", 210, "4.3", "kind", kTwoDigitKey},
    {"HISUBS:5", 220, "4", "status", kOptionalParameterGroup},
    {"HISUBS:5", 220, "4.3", "kind", kTwoDigitKey},
    {"HISUBS:6", 300, "4", "kind", kNumericCode},
    {"HISUBS:6", 300, "5", "status", kOptionalParameterGroup},
    {"HISUBS:6", 300, "5.3", "kind", kTwoDigitKey},
    {"HKSLA:5", 220, "2.1", "status", kCollectorAccount},
    {"HKSLA:5", 220, "2.3", "status", kCollectorAccount},
    {"HKSLA:6", 300, "2.1", "status", kCollectorAccount},
    {"HKSLA:6", 300, "2.3", "status", kCollectorAccount},
    {"HISLAS:3", 201, "4", "status", kOptionalParameterGroup},
    {"HISLAS:3", 201, "4.3", "kind", kTwoDigitKey},
    {"HISLAS:3", 201, "4.3", "repeat", kManyKeys},
    {"HISLAS:4", 210, "4", "status", kOptionalParameterGroup},
    {"HISLAS:4", 210, "4.3", "kind", kTwoDigitKey},
    {"HISLAS:5", 220, "4", "status", kOptionalParameterGroup},
    {"HISLAS:5", 220, "4.3", "kind", kTwoDigitKey},
    {"HISLAS:6", 300, "4", "kind", kNumericCode},
    {"HISLAS:6", 300, "5", "status", kOptionalParameterGroup},
    {"HISLAS:6", 300, "5.3", "kind", kTwoDigitKey},
    {"HKDTE:1", 300, "2.1", "status", kCollectorAccount},
    {"HKDTE:1", 300, "2.3", "status", kCollectorAccount},
    {"HIDTES:1", 300, "4", "kind", kNumericCode},
    {"HIDTES:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIDTES:1", 300, "5.3", "kind", kTwoDigitKey},
};

// Adds nothing to OrdersTest and gives the suite its own name. The base is needed for its SetUp,
// which starts the kernel with the orders registered before the segments are compared.
class OrdersFormatAgreement : public orderstest::OrdersTest {};

TEST_F(OrdersFormatAgreement, SegmentsAgreeWithTheXml)
{
    // Stands before the comparison because the format files lie outside the test sources, in the
    // shared data folder.
    SKIP_WITHOUT_SYNTAX();
    // The lower bound keeps the test from passing when hardly anything was compared, for instance
    // after codes stop being found. 20 itself fails. The bound is loose: kExpected alone names 39
    // different segment versions, so a few more or fewer do not disturb it.
    EXPECT_GT(CheckCodesAgainstXml(kCodes, kExpected), 20);
}

} // namespace

}  // namespace OrdersFormatAgreement_test

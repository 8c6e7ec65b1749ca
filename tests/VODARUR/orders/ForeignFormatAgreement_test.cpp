// The foreign transfer without report part, the securities statement query
// and the free-text message against the machine-readable HBCI format files
// (../shared/data/fints-syntax/hbci-*.xml): every registered version of
// HKAOM, HKWPD, HIWPD, HKKDM and their parameter segments in every file
// whose HBCI version uses it. The files define no HKESU, HKAUB or HKSTP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FintsSegmentAgreement.h"
#include "OrdersTestTools.h"

namespace ForeignFormatAgreement_test {

using namespace fintssyntax;

namespace {

// These codes choose which registered segments are compared. HKAOM, HKWPD and HIWPD have no row in
// kExpected, so no difference is on record for them.
const char* const kCodes[] = {"HKAOM", "HIAOMS", "HKWPD", "HIWPD", "HIWPDS", "HKKDM", "HIKDMS"};

// Disagreements kept on purpose, with their reasons.
constexpr const char* kOptionalParameterGroup =
    "every parameter segment's group is read as optional; a bank's segment that has it reads alike";
// Used for element 4 of the three parameter segments at HBCI version 300, where the parameter
// group moves from position 4 to 5.
constexpr const char* kNumericCode = "a numeric code; a number element holds every value the XML lists for it";
constexpr const char* kCountryMembers =
    "the XML reads each target country as one text of ';'-separated values; we read the values themselves "
    "(country code, four limits, two amounts), which are the same bytes";

constexpr const char* kMessageText =
    "the message text may hold line breaks, which the customer's letter needs; they are escaped like every other "
    "character, so a text without them goes out as the XML's AN";

// A row gives segment and version, HBCI version, element position, the property that differs and
// the reason. Positions count the segment head as 1, and a dot goes into a group: in HIAOMS:2 the
// numbers are 2 and 3, the code is 4, the group is 5, and 5.2 is what follows its J, the target
// countries. A segment version whose layout differs needs rows of its own, because the same group
// sits at 4 in HIAOMS:1.
const std::vector<ExpectedDifference> kExpected = {
    {"HIWPDS:2", 201, "4", "status", kOptionalParameterGroup},
    {"HIWPDS:3", 210, "4", "status", kOptionalParameterGroup},
    {"HIWPDS:4", 220, "4", "status", kOptionalParameterGroup},
    {"HIWPDS:5", 220, "4", "status", kOptionalParameterGroup},
    {"HIWPDS:6", 300, "4", "kind", kNumericCode},
    {"HIWPDS:6", 300, "5", "status", kOptionalParameterGroup},
    {"HKKDM:2", 201, "4", "kind", kMessageText},
    {"HKKDM:3", 210, "4", "kind", kMessageText},
    {"HKKDM:4", 220, "3", "kind", kMessageText},
    {"HKKDM:5", 300, "3", "kind", kMessageText},
    {"HIKDMS:2", 201, "4", "status", kOptionalParameterGroup},
    {"HIKDMS:3", 210, "4", "status", kOptionalParameterGroup},
    {"HIKDMS:4", 220, "4", "status", kOptionalParameterGroup},
    {"HIKDMS:5", 300, "4", "kind", kNumericCode},
    {"HIKDMS:5", 300, "5", "status", kOptionalParameterGroup},
    {"HIAOMS:1", 220, "4", "status", kOptionalParameterGroup},
    {"HIAOMS:1", 220, "4", "count", kCountryMembers},
    {"HIAOMS:1", 220, "4.2", "kind", kCountryMembers},
    {"HIAOMS:1", 220, "4.2", "max", kCountryMembers},
    {"HIAOMS:1", 220, "4.2", "repeat", kCountryMembers},
    {"HIAOMS:1", 220, "4.2", "group-repeat", kCountryMembers},
    {"HIAOMS:2", 300, "4", "kind", kNumericCode},
    {"HIAOMS:2", 300, "5", "status", kOptionalParameterGroup},
    {"HIAOMS:2", 300, "5", "count", kCountryMembers},
    {"HIAOMS:2", 300, "5.2", "kind", kCountryMembers},
    {"HIAOMS:2", 300, "5.2", "max", kCountryMembers},
    {"HIAOMS:2", 300, "5.2", "repeat", kCountryMembers},
    {"HIAOMS:2", 300, "5.2", "group-repeat", kCountryMembers},
};

class ForeignFormatAgreement : public orderstest::OrdersTest {};

TEST_F(ForeignFormatAgreement, SegmentsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    // The result has to be at least 16, so a run that finds nothing to compare cannot pass merely
    // because no disagreement turned up.
    EXPECT_GT(CheckCodesAgainstXml(kCodes, kExpected), 15);
}

} // namespace

}  // namespace ForeignFormatAgreement_test

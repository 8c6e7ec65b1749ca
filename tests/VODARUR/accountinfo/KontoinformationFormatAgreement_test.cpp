// The account-information segments against the machine-readable HBCI format
// files (../shared/data/fints-syntax/hbci-*.xml): every registered version
// of the queries, their answers and parameter segments that the files
// define, in every file whose HBCI version uses it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FintsSegmentAgreement.h"
#include "UmsatzAbfrageTestTools.h"

namespace KontoinformationFormatAgreement_test {

using namespace fintssyntax;

namespace {

// Walks these segment codes, takes each registration found for a code and compares it with every
// HBCI format file that registration serves. The differences from all codes go into one list,
// which is then held against kExpected. There an accepted disagreement names the segment and its
// version, the HBCI version, the element position, the aspect that differs and the reason. Two
// counters guard the run: a code without a registration, or a run with too few comparisons, fails
// instead of passing with nothing checked.
const char* const kCodes[] = {"HKSAL", "HISAL", "HISALS", "HKKAZ", "HIKAZ", "HIKAZS", "HKKAN", "HIKAN",
                              "HIKANS", "HKEKA", "HIEKA", "HIEKAS", "HKEKP", "HIEKP", "HIEKPS", "HKKOM",
                              "HIKOM", "HIKOMS", "HKQTG", "HIQTGS"};

// Used for two members of the account group, which is element 2. In HKSAL:3 and HKSAL:4 they sit
// at 2.1 and 2.2, in HKSAL:5 and HKSAL:6 at 2.1 and 2.3, so the second position has to follow the
// segment version. HKSAL:7 has no such entry.
constexpr const char* kAccountMembers =
    "the national members of the account group are optional so that a form with IBAN and BIC may leave them out; "
    "the queries always fill them";
// The class is element 4 wherever it is listed, and it pushes the parameter group back by one:
// HIKAZS:5 has its group at 4, while HIKAZS:6 has the class at 4 and the group at 5.
constexpr const char* kSecurityClass = "the security class is a number; it holds every value the XML lists";
// Entered at position 0 with the aspect "count", because the disagreement is about the number of
// elements in the whole segment and not about one element. A parameter segment in the list has
// either this reason or the optional-group one, never both.
constexpr const char* kEmptyParameterGroup =
    "every parameter segment carries a parameter group, empty here; an empty group at the end is not written";
// Here the group itself is compared and only its status differs. Members inside it can still
// disagree on their own, as HIEKAS shows with a separate entry for 5.4.
constexpr const char* kOptionalParameterGroup =
    "every parameter segment's group is read as optional; a bank's segment that has it reads alike";
// Covers element 3 of HKEKA, element 2 of HIEKA and member 5.4 of HIEKAS, in versions 1 to 5 of
// each.
constexpr const char* kNumericCode = "a numeric code; a number element holds every value the XML lists for it";
// Concerns member 3.2 in HIEKA:1 to HIEKA:5 and in HIEKP:2, so an answer that gives only the start
// of the period can still be read.
constexpr const char* kPeriodEnd = "the report period's end date is optional in our statements' answers";
// Three neighbouring elements share this reason: 5, 6 and 7 in HIEKA:1 to HIEKA:4, but 8, 9 and 10
// in HIEKA:5. HIEKA:1 needs a "max" entry beside each "kind" entry, because its length limit
// disagrees too.
constexpr const char* kStatementTexts =
    "the statement's information texts are taken as texts of up to 65536 characters, line breaks included";
// Elements 2 and 3 of HKKOM:2 are plain bank codes. In HKKOM:3 the same two elements carry a
// country code as well, which is why they are listed there with the bank range reason instead.
constexpr const char* kEightDigits = "bank codes of exactly eight digits: the same bytes as the XML's number";
constexpr const char* kBankRange = "the range is given as banks with their country code";
constexpr const char* kServiceNumber = "the communication service is read as the number it is (1, 2 or 3)";
constexpr const char* kAddressText = "addresses are texts of up to 512 characters";

// Disagreements kept on purpose, with their reasons.
const std::vector<ExpectedDifference> kExpected = {
    {"HKSAL:3", 201, "2.1", "status", kAccountMembers},
    {"HKSAL:3", 201, "2.2", "status", kAccountMembers},
    {"HKSAL:4", 210, "2.1", "status", kAccountMembers},
    {"HKSAL:4", 210, "2.2", "status", kAccountMembers},
    {"HKSAL:5", 220, "2.1", "status", kAccountMembers},
    {"HKSAL:5", 220, "2.3", "status", kAccountMembers},
    {"HKSAL:6", 300, "2.1", "status", kAccountMembers},
    {"HKSAL:6", 300, "2.3", "status", kAccountMembers},
    {"HISAL:3", 201, "2.1", "status", kAccountMembers},
    {"HISAL:3", 201, "2.2", "status", kAccountMembers},
    {"HISAL:4", 210, "2.1", "status", kAccountMembers},
    {"HISAL:4", 210, "2.2", "status", kAccountMembers},
    {"HISAL:5", 220, "2.1", "status", kAccountMembers},
    {"HISAL:5", 220, "2.3", "status", kAccountMembers},
    {"HISAL:6", 300, "2.1", "status", kAccountMembers},
    {"HISAL:6", 300, "2.3", "status", kAccountMembers},
    {"HISALS:3", 201, "0", "count", kEmptyParameterGroup},
    {"HISALS:4", 210, "0", "count", kEmptyParameterGroup},
    {"HISALS:5", 220, "0", "count", kEmptyParameterGroup},
    {"HISALS:6", 300, "0", "count", kEmptyParameterGroup},
    {"HISALS:6", 300, "4", "kind", kSecurityClass},
    {"HISALS:7", 300, "0", "count", kEmptyParameterGroup},
    {"HISALS:7", 300, "4", "kind", kSecurityClass},
    {"HKKAZ:4", 0, "2.1", "status", kAccountMembers},
    {"HKKAZ:4", 0, "2.2", "status", kAccountMembers},
    {"HKKAZ:5", 220, "2.1", "status", kAccountMembers},
    {"HKKAZ:5", 220, "2.3", "status", kAccountMembers},
    {"HKKAZ:6", 300, "2.1", "status", kAccountMembers},
    {"HKKAZ:6", 300, "2.3", "status", kAccountMembers},
    {"HIKAZS:4", 0, "4", "status", kOptionalParameterGroup},
    {"HIKAZS:5", 220, "4", "status", kOptionalParameterGroup},
    {"HIKAZS:6", 300, "4", "kind", kSecurityClass},
    {"HIKAZS:6", 300, "5", "status", kOptionalParameterGroup},
    {"HIKAZS:7", 300, "4", "kind", kSecurityClass},
    {"HIKAZS:7", 300, "5", "status", kOptionalParameterGroup},
    {"HKKAN:4", 0, "2.1", "status", kAccountMembers},
    {"HKKAN:4", 0, "2.2", "status", kAccountMembers},
    {"HKKAN:5", 220, "2.1", "status", kAccountMembers},
    {"HKKAN:5", 220, "2.3", "status", kAccountMembers},
    {"HKKAN:6", 300, "2.1", "status", kAccountMembers},
    {"HKKAN:6", 300, "2.3", "status", kAccountMembers},
    {"HIKANS:4", 0, "4", "status", kOptionalParameterGroup},
    {"HIKANS:5", 220, "4", "status", kOptionalParameterGroup},
    {"HIKANS:6", 300, "4", "kind", kSecurityClass},
    {"HIKANS:6", 300, "5", "status", kOptionalParameterGroup},
    {"HIKANS:7", 300, "4", "kind", kSecurityClass},
    {"HIKANS:7", 300, "5", "status", kOptionalParameterGroup},
    {"HKEKA:1", 300, "2.1", "status", kAccountMembers},
    {"HKEKA:1", 300, "2.3", "status", kAccountMembers},
    {"HKEKA:1", 300, "3", "kind", kNumericCode},
    {"HKEKA:2", 300, "2.1", "status", kAccountMembers},
    {"HKEKA:2", 300, "2.3", "status", kAccountMembers},
    {"HKEKA:2", 300, "3", "kind", kNumericCode},
    {"HKEKA:3", 300, "2.1", "status", kAccountMembers},
    {"HKEKA:3", 300, "2.3", "status", kAccountMembers},
    {"HKEKA:3", 300, "3", "kind", kNumericCode},
    {"HKEKA:4", 300, "3", "kind", kNumericCode},
    {"HKEKA:5", 300, "3", "kind", kNumericCode},
    {"HIEKA:1", 300, "2", "kind", kNumericCode},
    {"HIEKA:1", 300, "3.2", "status", kPeriodEnd},
    {"HIEKA:1", 300, "5", "kind", kStatementTexts},
    {"HIEKA:1", 300, "5", "max", kStatementTexts},
    {"HIEKA:1", 300, "6", "kind", kStatementTexts},
    {"HIEKA:1", 300, "6", "max", kStatementTexts},
    {"HIEKA:1", 300, "7", "kind", kStatementTexts},
    {"HIEKA:1", 300, "7", "max", kStatementTexts},
    {"HIEKA:2", 300, "2", "kind", kNumericCode},
    {"HIEKA:2", 300, "3.2", "status", kPeriodEnd},
    {"HIEKA:2", 300, "5", "kind", kStatementTexts},
    {"HIEKA:2", 300, "6", "kind", kStatementTexts},
    {"HIEKA:2", 300, "7", "kind", kStatementTexts},
    {"HIEKA:3", 300, "2", "kind", kNumericCode},
    {"HIEKA:3", 300, "3.2", "status", kPeriodEnd},
    {"HIEKA:3", 300, "5", "kind", kStatementTexts},
    {"HIEKA:3", 300, "6", "kind", kStatementTexts},
    {"HIEKA:3", 300, "7", "kind", kStatementTexts},
    {"HIEKA:4", 300, "2", "kind", kNumericCode},
    {"HIEKA:4", 300, "3.2", "status", kPeriodEnd},
    {"HIEKA:4", 300, "5", "kind", kStatementTexts},
    {"HIEKA:4", 300, "6", "kind", kStatementTexts},
    {"HIEKA:4", 300, "7", "kind", kStatementTexts},
    {"HIEKA:5", 300, "2", "kind", kNumericCode},
    {"HIEKA:5", 300, "3.2", "status", kPeriodEnd},
    {"HIEKA:5", 300, "8", "kind", kStatementTexts},
    {"HIEKA:5", 300, "9", "kind", kStatementTexts},
    {"HIEKA:5", 300, "10", "kind", kStatementTexts},
    {"HIEKAS:1", 300, "4", "kind", kSecurityClass},
    {"HIEKAS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIEKAS:1", 300, "5.4", "kind", kNumericCode},
    {"HIEKAS:2", 300, "4", "kind", kSecurityClass},
    {"HIEKAS:2", 300, "5", "status", kOptionalParameterGroup},
    {"HIEKAS:2", 300, "5.4", "kind", kNumericCode},
    {"HIEKAS:3", 300, "4", "kind", kSecurityClass},
    {"HIEKAS:3", 300, "5", "status", kOptionalParameterGroup},
    {"HIEKAS:3", 300, "5.4", "kind", kNumericCode},
    {"HIEKAS:4", 300, "4", "kind", kSecurityClass},
    {"HIEKAS:4", 300, "5", "status", kOptionalParameterGroup},
    {"HIEKAS:4", 300, "5.4", "kind", kNumericCode},
    {"HIEKAS:5", 300, "4", "kind", kSecurityClass},
    {"HIEKAS:5", 300, "5", "status", kOptionalParameterGroup},
    {"HIEKAS:5", 300, "5.4", "kind", kNumericCode},
    {"HIEKP:2", 300, "3.2", "status", kPeriodEnd},
    {"HIEKPS:1", 300, "4", "kind", kSecurityClass},
    {"HIEKPS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HIEKPS:2", 300, "4", "kind", kSecurityClass},
    {"HIEKPS:2", 300, "5", "status", kOptionalParameterGroup},
    {"HKKOM:2", 201, "2", "kind", kEightDigits},
    {"HKKOM:2", 201, "3", "kind", kEightDigits},
    {"HKKOM:3", 0, "2", "kind", kBankRange},
    {"HKKOM:3", 0, "3", "kind", kBankRange},
    {"HIKOM:2", 201, "4.1", "kind", kServiceNumber},
    {"HIKOM:2", 201, "4.2", "kind", kAddressText},
    {"HIKOM:2", 201, "4.3", "kind", kAddressText},
    {"HIKOM:3", 0, "4.1", "kind", kServiceNumber},
    {"HIKOM:3", 0, "4.2", "kind", kAddressText},
    {"HIKOM:3", 0, "4.3", "kind", kAddressText},
    {"HIKOM:4", 300, "4.1", "kind", kServiceNumber},
    {"HIKOM:4", 300, "4.2", "kind", kAddressText},
    {"HIKOM:4", 300, "4.3", "kind", kAddressText},
    {"HIKOMS:2", 201, "0", "count", kEmptyParameterGroup},
    {"HIKOMS:3", 0, "0", "count", kEmptyParameterGroup},
    {"HIKOMS:4", 300, "0", "count", kEmptyParameterGroup},
    {"HIKOMS:4", 300, "4", "kind", kSecurityClass},
    {"HIQTGS:1", 300, "0", "count", kEmptyParameterGroup},
    {"HIQTGS:1", 300, "4", "kind", kSecurityClass},
};

// Adds nothing to the shared fixture; it only gives this test a suite name of its own.
class KontoinformationFormatAgreement : public umsatztest::UmsatzAbfrageTest {};

TEST_F(KontoinformationFormatAgreement, SegmentsAgreeWithTheXml)
{
    // Has to come before the comparisons: without the format files there would be nothing to
    // compare, and the counts demanded below would fail.
    SKIP_WITHOUT_SYNTAX();
    // Collects across all codes, because the expected list also spans all of them.
    std::vector<Difference> found;
    int compared = 0;
    for (const char* code : kCodes) {
        // Each code gets a fresh iterator, which hands out its registrations one by one and ends
        // the loop with a null pointer.
        CHBCISegmentRegistration::Iterator versions(code, true);
        int registered = 0;
        while (const CHBCISegmentRegistration* registration = versions.Next()) {
            ++registered;
            // One registration can serve several files. Serving two of them adds 1 to registered
            // but 2 to compared; serving none still counts as registered and compares nothing.
            for (int version : FilesServedBy(*registration)) {
                // Kept in a local so that begin() and end() below come from the same vector; two
                // separate calls would give iterators of two different ones.
                const std::vector<Difference> differences = CompareRegistration(*registration, version);
                found.insert(found.end(), differences.begin(), differences.end());
                ++compared;
            }
        }
        // Without this check a code with no registration would skip the loop and go unnoticed.
        // EXPECT lets the remaining codes still be compared.
        EXPECT_GT(registered, 0) << code;
    }
    // One comparison for each of the 20 codes is not enough; at least 31 pairs of registration and
    // file must have been compared.
    EXPECT_GT(compared, 30);
    // Runs once, after the last code, when the list of differences is complete.
    CheckAgainstExpected(found, kExpected);
}

} // namespace

}  // namespace KontoinformationFormatAgreement_test

// The user parameter data, the SEPA account connections, the camt account
// reports and the form ordering against the machine-readable HBCI format
// files (../shared/data/fints-syntax/hbci-*.xml): every registered version
// in every file whose HBCI version uses it.
#include <gtest/gtest.h>

#include <vector>

#include "FintsSegmentAgreement.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "UmsatzAbfrageTestTools.h"

namespace UPDFormatAgreement_test {

using namespace fintssyntax;

namespace {

// HIUPA is the only code here with no row in kExpected. A row there names the segment with its
// version, the HBCI version, the position in the segment, the kind of disagreement and one of the
// reasons below.
const char* const kCodes[] = {"HIUPA", "HIUPD", "HKSPA", "HISPA", "HISPAS", "HKCAZ",
                              "HICAZ", "HICAZS", "HKCAN", "HICAN", "HICANS", "HKVDB", "HIVDBS"};

// Goes with position 0 and the kind "missing", since the whole segment version is absent and there
// is no single element to name.
constexpr const char* kNotInFiles = "a version the format files do not define";
// Covers the two name elements, positions 5 and 6, of HIUPD versions 3 and 4.
constexpr const char* kNameLength = "holder names take up to 35 characters in every version; shorter ones read alike";
// Covers the account limit of HIUPD, which moves with the version: position 8 in versions 3 and 4,
// 9 in version 5 and 10 in version 6.
constexpr const char* kLimitParts = "the parts of a limit are each optional: a limit is given whole or not at all";
// Used only for differences of kind, never for length or presence.
constexpr const char* kFreeText = "free texts and format names are texts; every value of the XML's kind is one";
constexpr const char* kSecurityClass = "the security class is a number; it holds every value the XML lists";
// Covers position 5 of HISPAS:1 and HICAZS:1, the group as a whole; differences inside the group
// have rows of their own, such as 5.4.
constexpr const char* kOptionalParameterGroup =
    "every parameter segment's group is read as optional; a bank's segment that has it reads alike";
// Explains both the optional status and the minimum length of an entry, so HKCAZ:1 needs it in
// three rows: for the list at 3, and for the minimum and the status at 3.1.
constexpr const char* kFormatList =
    "a list of formats may be empty (a bank without camt parameters); an entry holds 1 to 256 characters";
// HICAZ:1 needs two rows for position 4.1, because a free number of documents changes the repeat
// count as well as the status.
constexpr const char* kDocuments = "a report carries any number of documents, none included";

// Disagreements kept on purpose, with their reasons.
const std::vector<ExpectedDifference> kExpected = {
    {"HIUPD:3", 0, "5", "max", kNameLength},
    {"HIUPD:3", 0, "6", "max", kNameLength},
    {"HIUPD:3", 0, "8.1", "status", kLimitParts},
    {"HIUPD:3", 0, "8.2", "status", kLimitParts},
    {"HIUPD:3", 0, "8.3", "status", kLimitParts},
    {"HIUPD:4", 220, "5", "max", kNameLength},
    {"HIUPD:4", 220, "6", "max", kNameLength},
    {"HIUPD:4", 220, "8.1", "status", kLimitParts},
    {"HIUPD:4", 220, "8.2", "status", kLimitParts},
    {"HIUPD:4", 220, "8.3", "status", kLimitParts},
    {"HIUPD:5", 300, "9.1", "status", kLimitParts},
    {"HIUPD:6", 300, "10.1", "status", kLimitParts},
    {"HIUPD:6", 300, "12", "kind", kFreeText},
    {"HKSPA:2", 300, "0", "missing", kNotInFiles},
    {"HKSPA:3", 300, "0", "missing", kNotInFiles},
    {"HISPA:2", 300, "0", "missing", kNotInFiles},
    {"HISPA:3", 300, "0", "missing", kNotInFiles},
    {"HISPAS:1", 300, "4", "kind", kSecurityClass},
    {"HISPAS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HISPAS:1", 300, "5.4", "kind", kFreeText},
    {"HISPAS:2", 300, "0", "missing", kNotInFiles},
    {"HISPAS:3", 300, "0", "missing", kNotInFiles},
    {"HKCAZ:1", 300, "3", "status", kFormatList},
    {"HKCAZ:1", 300, "3.1", "kind", kFreeText},
    {"HKCAZ:1", 300, "3.1", "min", kFormatList},
    {"HKCAZ:1", 300, "3.1", "status", kFormatList},
    {"HICAZ:1", 300, "3", "kind", kFreeText},
    {"HICAZ:1", 300, "4.1", "repeat", kDocuments},
    {"HICAZ:1", 300, "4.1", "status", kDocuments},
    {"HICAZS:1", 300, "4", "kind", kSecurityClass},
    {"HICAZS:1", 300, "5", "status", kOptionalParameterGroup},
    {"HICAZS:1", 300, "5.4", "kind", kFreeText},
    {"HICAZS:1", 300, "5.4", "status", kFormatList},
    {"HKCAN:1", 300, "0", "missing", kNotInFiles},
    {"HICAN:1", 300, "0", "missing", kNotInFiles},
    {"HICANS:1", 300, "0", "missing", kNotInFiles},
    {"HKVDB:1", 0, "0", "missing", kNotInFiles},
    {"HKVDB:2", 220, "0", "missing", kNotInFiles},
    {"HKVDB:3", 300, "0", "missing", kNotInFiles},
    {"HIVDBS:1", 0, "0", "missing", kNotInFiles},
    {"HIVDBS:2", 220, "0", "missing", kNotInFiles},
    {"HIVDBS:3", 300, "0", "missing", kNotInFiles},
};

// Adds nothing of its own; it borrows the started kernel and gives the suite its name.
class UPDFormatAgreement : public umsatztest::UmsatzAbfrageTest {};

TEST_F(UPDFormatAgreement, SegmentsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    // Has to come before the comparison, which covers registered segment versions.
    RegisterSepaKontoverbindungSegments();
    // The lower bound keeps the test from passing when next to nothing was compared, for example
    // because registrations are lacking.
    EXPECT_GT(CheckCodesAgainstXml(kCodes, kExpected), 20);
}

} // namespace

}  // namespace UPDFormatAgreement_test

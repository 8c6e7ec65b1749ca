// The dialog segments' own rules (status, language, mode, message number),
// the two HISYN versions and the dialog-end message.
#include "UHBCINachricht_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "UHBCIDialogSpezifikation.h"

namespace UHBCIDialogSpezifikation_test {

namespace msgtest = zentavo_test_messages;
using msgtest::MessageFixture;

namespace {

// Builds dialog segments in which one element takes the value under test, and checks whether
// IsValid accepts it; a separate test compares the wire text of a dialog-end message. The table
// rows hold factories instead of segments, so a segment comes into being inside the running test.
// The builders give the other elements fixed values, which leaves the varied one to decide the
// verdict. A rejection is read back from the static CHBCIElementErrorLog, so the log has to be
// cleared between building the segment and calling IsValid.
struct ValidityCase {
    const char* name;
    std::function<CHBCISegment*()> make;
    bool valid;
    const char* parameter; // of the 9210 when invalid
};

CHBCISegment* Identifizierung(int32_t status)
{
    auto* s = new CHBCIDialogIdentifizierung(2, nullptr);
    s->fKreditInstitut.fCountryCode.SetValue(280);
    s->fKundenID.SetValue(CStr255_AC("kunde").Pascal());
    s->fKundenSystemID.SetValue(CStr255_AC("0").Pascal());
    s->fKundenSystemStatus.SetValue(status);
    return s;
}

CHBCISegment* Verarbeitung(int32_t language)
{
    auto* s = new CHBCIDialogVerarbeitung(3, nullptr);
    s->fBPDVersion.SetValue(0);
    s->fUPDVersion.SetValue(0);
    s->fDialogSprache.SetValue(language);
    s->fProduktName.SetValue(CStr255_AC("Zentavo").Pascal());
    s->fProduktVersion.SetValue(CStr255_AC("1.0").Pascal());
    return s;
}

CHBCISegment* Synchronisierung(int32_t mode)
{
    auto* s = new CHBCISynchronisierungSegment(3, nullptr);
    s->fModus.SetValue(mode);
    return s;
}

CHBCISegment* SynchronisierungAntwort(int32_t number)
{
    auto* s = new CHBCISynchronisierungAntwortSegment(4, nullptr);
    s->fKundenSystemID.SetValue(CStr255_AC("SYS").Pascal());
    // A negative number leaves the element unset, so -1 tests "absent", which passes, while 0 is
    // written and rejected with ">0".
    if (number >= 0)
        s->fNachrichtennummer.SetValue(number);
    return s;
}

class DialogSegmentValidity : public MessageFixture, public ::testing::WithParamInterface<ValidityCase> {};

TEST_P(DialogSegmentValidity, OnlyAllowedValuesPass)
{
    const ValidityCase& c = GetParam();
    CRefCountingPtr_AC<CHBCISegment> segment(c.make());
    // The log is shared by all segments; an entry left from before would be taken for this
    // segment's error at front().
    CHBCIElementErrorLog::Clear();
    EXPECT_EQ(segment->IsValid(true), c.valid);
    if (!c.valid) {
        // The assertion ends the test here, since front() has nothing to return on an empty log.
        ASSERT_FALSE(CHBCIElementErrorLog::Entries().empty());
        EXPECT_EQ(CHBCIElementErrorLog::Entries().front().code, 9210);
        EXPECT_EQ(std::string(CHBCIElementErrorLog::Entries().front().parameter.View()), c.parameter);
    }
}

// A rejected row names the allowed range the log must quote: Language4 sets fDialogSprache to 4
// and expects 9210 with "0 - 3". The row names become part of the test names, so they must be
// unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rules, DialogSegmentValidity,
    ::testing::Values(ValidityCase{"IdentStatus1", [] { return Identifizierung(1); }, true, ""},
                      ValidityCase{"IdentStatus2", [] { return Identifizierung(2); }, false, "0, 1"},
                      ValidityCase{"Language3", [] { return Verarbeitung(3); }, true, ""},
                      ValidityCase{"Language4", [] { return Verarbeitung(4); }, false, "0 - 3"},
                      ValidityCase{"Mode2", [] { return Synchronisierung(2); }, true, ""},
                      ValidityCase{"Mode3", [] { return Synchronisierung(3); }, false, "0 - 2"},
                      ValidityCase{"MessageNumberAbsent", [] { return SynchronisierungAntwort(-1); }, true, ""},
                      ValidityCase{"MessageNumber0", [] { return SynchronisierungAntwort(0); }, false, ">0"},
                      ValidityCase{"MessageNumber7", [] { return SynchronisierungAntwort(7); }, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageFixture, DialogEndCarriesTheDialogIdInHeadAndSegment)
{
    auto job = MakeJob(false);
    CHBCIDialogEndeNachricht end(300, job.get(), CStr255_AC("abc"), 3);
    end.PrepareBody(0);
    const std::string wire = WriteToString(end);
    const auto segments = msgtest::SplitSegments(wire);
    ASSERT_EQ(segments.size(), 3U);
    // Only the end of the head is compared: version 300, the dialog id and message number 3 up to
    // the terminator. The same 3 returns in HNHBS below.
    EXPECT_NE(segments[0].find("+300+abc+3'"), std::string::npos);
    EXPECT_EQ(segments[1], "HKEND:2:1+abc'");
    EXPECT_EQ(segments[2], "HNHBS:3:1+3'");
    CHBCIAntwortNachricht* answer = end.CreateAntwortNachricht();
    EXPECT_FALSE(answer->MustBeSigned());
    EXPECT_FALSE(answer->MustBeEncrypted());
}

} // namespace

}  // namespace UHBCIDialogSpezifikation_test

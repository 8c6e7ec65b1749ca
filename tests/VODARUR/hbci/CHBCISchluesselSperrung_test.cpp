// The key lock: HKSSP on the wire with its lock reasons and the date-time
// qualifier of a lock time, the bank's HISSP read back, and which messages
// of the lock job are signed and encrypted before and after the bank has
// locked the keys.
#include <gtest/gtest.h>

#include <string>

#include "CHBCISchluesselSperrung.h"
#include "CHBCIUser.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIDialogSpezifikation.h"
#include "UHBCIJob.h"
#include "UHBCINachricht.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace CHBCISchluesselSperrung_test {

namespace {

// Copies exactly GetSize() bytes out of the stream, so the result does not depend on a terminating
// null byte.
std::string Written(CHBCISegment& segment)
{
    TempHBCISecByteBlockStream out(0, 256);
    int32_t last = 0;
    segment.Write(out, last);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetSize()));
}

// One row of HKSSP input and the wire text it must give. withDate and withTime decide separately
// whether a value or nullopt reaches SetSperre, so a time without a date can be tested too.
struct LockCase {
    const char* name;
    int32_t segmentVersion;
    const char* reason;
    bool withDate;
    bool withTime;
    const char* expected;
};

class KeyLockSegment : public ::testing::TestWithParam<LockCase> {
protected:
    void SetUp() override { AllocateElementReadBuffer(kElementReadBufferCapacity); }
    void TearDown() override { FreeElementReadBuffer(); }
    // As a member it is constructed before SetUp and destroyed after TearDown, so the kernel hooks
    // are in place both when the read buffer is allocated and when it is freed.
    hbcitest::KernelWiringScope wiring{hbcitest::HooksWithErrorLog()};
};

// Builds HKSSP as segment 3 and compares its whole wire text. With neither date nor time the last
// group disappears together with its qualifier 6, and the segment ends in "+1'". With a time alone
// the date's place stays empty but keeps its colon, giving "6::103000".
TEST_P(KeyLockSegment, CarriesReasonAndALockTimeWithItsQualifier)
{
    const LockCase& c = GetParam();
    CRefCountingPtr_AC<CHBCISchluesselSperrung> hkssp(new CHBCISchluesselSperrung(c.segmentVersion, nullptr));
    hkssp->SetSegmentNumber(3);
    CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
    name.SetSchluesselName(280, CStr255_AC("12030000").Pascal(), CStr255_AC("kunde1").Pascal(), 'S', 1, 2);
    // RDH and 10 are passed in every row, but the segment version decides whether they are
    // written: version 3 gives "130+RDH:10+280:12030000", version 2 goes straight from 130 to the
    // key name.
    hkssp->SetSperre(CStr255_AC("RDH"), 10, name, c.reason,
                     c.withDate ? std::optional<DMYLong>(DMYLong(int16_t(2026), 12, 14)) : std::nullopt,
                     c.withTime ? std::optional<TimeLong>(TimeLong(10, 30, 0)) : std::nullopt);
    EXPECT_TRUE(hkssp->IsValid(true));
    EXPECT_EQ(Written(*hkssp), c.expected);
}

// The lambda at the end makes the row's name part of the test name, so names must be unique within
// the list and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyLockSegment,
    ::testing::Values(
        LockCase{"CompromisedNoTime", 2, "1", false, false, "HKSSP:3:2+2+130+280:12030000:kunde1:S:1:2+1'"},
        LockCase{"LostWithDateAndTime", 2, "501", true, true,
                 "HKSSP:3:2+2+130+280:12030000:kunde1:S:1:2+501+6:20261214:103000'"},
        LockCase{"OtherWithDateFinTS30", 3, "999", true, false,
                 "HKSSP:3:3+2+130+RDH:10+280:12030000:kunde1:S:1:2+999+6:20261214'"},
        LockCase{"TimeOnlyFinTS30", 3, "1", false, true,
                 "HKSSP:3:3+2+130+RDH:10+280:12030000:kunde1:S:1:2+1+6::103000'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain test on the parameterised fixture, used for its read buffer and hooks. It has no row, so
// it must not call GetParam().
TEST_F(KeyLockSegment, TheBanksConfirmationIsRead)
{
    // The head reads as segment 5, version 2, in answer to segment 3. The groups after it are
    // dialog ID, reference number, function 231, key name, lock reason and lock time.
    const std::string wire = "HISSP:5:2:3+1+DLG7+2+231+280:12030000:kunde1:S:1:2+501+6:20261214:103000'";
    TempHBCISecByteBlockStream in(wire.data(), static_cast<int32_t>(wire.size()), 256);
    CRefCountingPtr_AC<CHBCIBestaetigungSchluesselSperre> hissp(new CHBCIBestaetigungSchluesselSperre(2, nullptr));
    hissp->Read(in);
    EXPECT_TRUE(hissp->IsValid(true));
    EXPECT_EQ(std::string(hissp->fDialogID.GetValue().View()), "DLG7");
    EXPECT_EQ(hissp->fFunktion.GetValue(), 231);
    EXPECT_EQ(hissp->fSchluesselName.fSchluesselVersion.GetValue(), 2);
    EXPECT_EQ(std::string(hissp->fSperrgrund.GetValue().View()), "501");
    EXPECT_EQ(std::string(hissp->fSperrdatum.fQualifier.GetValue().View()), "6");
    EXPECT_EQ(hissp->fSperrdatum.fDatum.GetDate().GetLong(), DMYLong(int16_t(2026), 12, 14).GetLong());
}

// The message layer's answers with the bank's verdict on HKSSP and the
// messages' own signing and encryption decisions fixed by the test.
class FixedLink : public CHBCISegmentNachrichtLink {
public:
    CStr255_AC GetErrorText(const CHBCINachricht& m, const CHBCISegment& s) const override
    {
        return fReal.GetErrorText(m, s);
    }
    int32_t GetInternExecutionStatus(const CHBCINachricht& m, const CHBCISegment& s) const override
    {
        return fReal.GetInternExecutionStatus(m, s);
    }
    // The bank's verdict comes from the test, whatever message or segment is asked about. The
    // internal status above still comes from the real link.
    int32_t GetExecutionStatus(const CHBCINachricht&, const CHBCISegment&) const override { return lockStatus; }
    bool FirstSignatureHasTAN(const CHBCINachricht& m) const override { return fReal.FirstSignatureHasTAN(m); }
    CHBCISegment* FindAntwortSegment(const CHBCINachricht& m, const CHBCIAuftragsSegment& o) const override
    {
        return fReal.FindAntwortSegment(m, o);
    }
    CHBCISegment* FindAntwortSegmentByIndex(const CHBCINachricht& m, const CHBCIAuftragsSegment& o,
                                            int32_t i) const override
    {
        return fReal.FindAntwortSegmentByIndex(m, o, i);
    }
    CHBCISegment* FindAntwortSegmentByCode(const CHBCINachricht& m, const CStr255_AC& c, int32_t i) const override
    {
        return fReal.FindAntwortSegmentByCode(m, c, i);
    }
    CHBCISegment* FindAuftragsSegment(const CHBCINachricht& m, const CHBCIAntwortSegment& a) const override
    {
        return fReal.FindAuftragsSegment(m, a);
    }
    bool IsToBeSigned(const CHBCINachricht&) const override { return ownSign; }
    bool IsToBeEncrypted(const CHBCINachricht&) const override { return ownEncrypt; }

    // These defaults do not reach an expectation: the matrix test overwrites all three from its
    // row before it asks the job anything.
    int32_t lockStatus = HBCIExecutionStatus::kFailed;
    bool ownSign = true;
    bool ownEncrypt = true;

private:
    // Bound when the FixedLink is constructed. In KeyLockMatrix that happens before the hooks
    // naming this object are installed, so the order of the fixture's members matters.
    CHBCISegmentNachrichtLink& fReal = GetHBCINachrichtSegmentLink();
};

// The first four values after the name are input, the last four are the expected answers for the
// order message and for the dialog end.
struct MatrixCase {
    const char* name;
    bool ohneSignatur;   // the lock goes out unsigned
    uint16_t procedure;  // 1: DDV card, 10: key file
    bool locked;         // the bank executed HKSSP
    bool own;            // the messages' own decision (both signing and encryption)
    bool orderSigned, orderEncrypted, endSigned, endEncrypted;
};

class KeyLockMatrix : public ::testing::TestWithParam<MatrixCase> {
protected:
    // Must be declared before wiring, whose hooks keep this object's address. Members are
    // destroyed in reverse order, so the hooks are gone before the link is.
    FixedLink link;
    hbcitest::KernelWiringScope wiring{[this] {
        HBCIKernelHooks hooks = hbcitest::HooksWithErrorLog();
        hooks.segmentNachrichtLink = &link;
        return hooks;
    }()};
};

// Asks one job about two messages, the order carrying HKSSP and the dialog end, under a fixed bank
// verdict. No dialog is run: the verdict and the messages' own decisions are set on the link
// first, and the job must combine them with the unsigned flag and the user's procedure.
TEST_P(KeyLockMatrix, SignsAndEncryptsAsTheLockAndTheProcedureAllow)
{
    const MatrixCase& c = GetParam();
    link.lockStatus = c.locked ? HBCIExecutionStatus::kExecuted : HBCIExecutionStatus::kFailed;
    link.ownSign = c.own;
    link.ownEncrypt = c.own;
    CHBCISchluesselSperreJob job(220, CStr255_AC("bank.test"), c.ohneSignatur);
    CRefCountingPtr_AC<CHBCIUser> user(
        new CHBCIUser(280, CKreditinstitutsCode("12030000"), CStr255_AC("kunde1"), CStr255_AC("kunde1"), c.procedure));
    job.SetUser(user.Get());
    CRefCountingPtr_AC<CHBCISchluesselSperrung> hkssp(new CHBCISchluesselSperrung(2, nullptr));
    // The same HKSSP object goes into the job and, below, into the order message, so that both
    // speak of one lock order.
    job.AddAuftragsSegment(hkssp.Get());
    CHBCIAuftragsNachricht order(220, &job);
    order.AddSegment(hkssp.Get(), true);
    CHBCIDialogEndeNachricht end(220, &job, CStr255_AC("DLG"), 3);

    EXPECT_EQ(job.MustSign(order), c.orderSigned);
    EXPECT_EQ(job.MustEncrypt(order), c.orderEncrypted);
    EXPECT_EQ(job.MustSign(end), c.endSigned);
    EXPECT_EQ(job.MustEncrypt(end), c.endEncrypted);
    // Holds in the rows with an executed lock as well: the job does not become empty once the bank
    // has locked the keys.
    EXPECT_FALSE(job.IsEmpty());
}

// The messages' own decision can be overruled both ways. In KeyFileAfterLock it is no, yet the
// order is signed and the end encrypted; in DDVAfterLock it is yes, yet nothing is encrypted and
// the end is unsigned. UnsignedLockKeyFile loses both signatures but keeps both encryptions.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyLockMatrix,
    ::testing::Values(
        // Before the lock the messages decide, unless the lock goes unsigned.
        MatrixCase{"KeyFileBeforeLock", false, 10, false, true, true, true, true, true},
        MatrixCase{"KeyFileBeforeLockOwnNo", false, 10, false, false, false, false, false, false},
        MatrixCase{"UnsignedLockKeyFile", true, 10, false, true, false, true, false, true},
        MatrixCase{"UnsignedLockDDV", true, 1, false, true, false, false, false, false},
        // After the lock: the end is encrypted but not signed; with DDV neither.
        MatrixCase{"KeyFileAfterLock", false, 10, true, false, true, false, false, true},
        MatrixCase{"DDVAfterLock", false, 1, true, true, false, false, false, false},
        MatrixCase{"UnsignedLockKeyFileAfterLock", true, 10, true, false, false, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace CHBCISchluesselSperrung_test

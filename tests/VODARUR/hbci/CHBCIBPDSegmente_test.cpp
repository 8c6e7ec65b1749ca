// The general bank parameter segments: layout by version, value rules and
// the security-procedure queries, read from wire data.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBPDTestSupport.h"
#include "CHBCICertificateParameters.h"
#include "CHBCISignature.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCISegmentRegistration.h"

namespace CHBCIBPDSegmente_test {

using namespace bpd_test;

namespace {

// Each test gets fresh kernel wiring, a newly allocated element read buffer and an empty error
// log, so a report seen in one test cannot stem from another.
class BPDSegmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fWiring.emplace(hbcitest::HooksWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIElementErrorLog::Clear();
    }
    void TearDown() override
    {
        // Teardown mirrors SetUp: the buffer is freed and the log cleared while the wiring is
        // still in place, and the wiring goes last.
        FreeElementReadBuffer();
        CHBCIElementErrorLog::Clear();
        fWiring.reset();
    }

    std::optional<hbcitest::KernelWiringScope> fWiring;

    // The counting pointer takes over what ReadSegment returns, so the raw pointers the tests gain
    // by dynamic_cast stay usable only while the result is held. A parent message supplies the
    // HBCI version that some value rules depend on; without one the segment stands alone.
    static CRefCountingPtr_AC<CHBCISegment> Parse(const std::string& wire, CHBCIElement* parent = nullptr)
    {
        HBCIReadStream stream(wire.data(), int32_t(wire.size()));
        int32_t start = 0, end = 0;
        return CRefCountingPtr_AC<CHBCISegment>(ReadSegment(stream, start, end, parent));
    }
    static std::string Written(const CHBCISegment& segment)
    {
        TempHBCISecByteBlockStream stream(0, 256);
        int32_t last = 0;
        segment.Write(stream, last);
        return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), size_t(stream.GetSize()));
    }
    // Keeps only reports with code 9210. An empty result therefore means that no value rule of
    // that kind was broken, not that the log is empty.
    static std::vector<std::string> ReportedParameters()
    {
        std::vector<std::string> result;
        for (const auto& e : CHBCIElementErrorLog::Entries())
            if (e.code == 9210)
                result.emplace_back(e.parameter.View());
        return result;
    }
};

} // namespace

TEST_F(BPDSegmentTest, HIBPAVersionsAndRoundTrip)
{
    const std::string v3 = "HIBPA:5:3:3+12+280:10020030+Beispielbank+3+1+300:220+0+60+300'";
    const auto segment = Parse(v3);
    auto* hibpa = dynamic_cast<CHBCIBPDAllgemein*>(segment.Get());
    ASSERT_NE(hibpa, nullptr);
    // Nine elements follow the head, one per plus sign: 280:10020030 and 300:220 are groups and
    // count once each.
    EXPECT_EQ(hibpa->GetElementCount(), 10); // head + 9
    EXPECT_EQ(hibpa->GetBPDVersion(), 12);
    EXPECT_EQ(hibpa->fKreditInstitut.GetKreditinstitutsCode(), CKreditinstitutsCode("10020030"));
    // The version list is the group 300:220, so 220 is found and 201 is not.
    EXPECT_TRUE(hibpa->IsHBCIVersionListed(220));
    EXPECT_FALSE(hibpa->IsHBCIVersionListed(201));
    EXPECT_EQ(hibpa->fMaxTimeout.GetValue(), 300);
    // Byte equality also proves that no element was lost or reordered on reading; the clone below
    // has to meet the same measure.
    EXPECT_EQ(Written(*hibpa), v3);
    EXPECT_TRUE(hibpa->IsValid(false));
    const CRefCountingPtr_AC<CHBCISegment> clone(hibpa->Clone());
    EXPECT_EQ(Written(*clone), v3);

    const CHBCIBPDAllgemein v2(2, nullptr);
    EXPECT_EQ(v2.GetElementCount(), 8); // head + 7
}

TEST_F(BPDSegmentTest, HISHVQueriesAndVersionRule)
{
    const auto segment = Parse("HISHV:4:3:3+N+RDH:9:10+PIN:1'");
    auto* hishv = dynamic_cast<CHBCIBPDSicherheitsverfahren*>(segment.Get());
    ASSERT_NE(hishv, nullptr);
    EXPECT_TRUE(hishv->IsVerfahrenSupported(S("PIN")));
    EXPECT_FALSE(hishv->IsVerfahrenSupported(S("DDV")));
    EXPECT_TRUE(hishv->IsVerfahrenVersionSupported(S("RDH"), 10));
    EXPECT_FALSE(hishv->IsVerfahrenVersionSupported(S("RDH"), 1));
    // Version 9 is listed, but under RDH. The query has to look at the versions of the named
    // procedure alone, and PIN offers only 1.
    EXPECT_FALSE(hishv->IsVerfahrenVersionSupported(S("PIN"), 9));
    // Both At and GetVersion count from 1. RDH:9:10 has two versions, so the indexes 0 and 3 fall
    // just outside and give kNotAvailable instead of failing.
    const CHBCIUnterstuetzteSicherheitsverfahren* rdh = hishv->fVerfahren.At(1);
    EXPECT_EQ(rdh->GetVersion(1), 9);
    EXPECT_EQ(rdh->GetVersion(2), 10);
    EXPECT_EQ(rdh->GetVersion(0), CHBCINumber::kNotAvailable);
    EXPECT_EQ(rdh->GetVersion(3), CHBCINumber::kNotAvailable);

    // Versions outside 1..10 are only a fault above HBCI 2.01.
    struct Case {
        // Version of the surrounding message, not of the segment head. The first two cases share
        // the same wire data and differ only here.
        int32_t hbciVersion;
        const char* wire;
        bool valid;
    };
    for (const Case& c : {Case{201, "HISHV:4:2:3+N+RDH:11'", true}, Case{220, "HISHV:4:2:3+N+RDH:11'", false},
                          Case{300, "HISHV:4:3:3+N+RDH:0'", false}, Case{300, "HISHV:4:3:3+N+RDH:10'", true}}) {
        SCOPED_TRACE(c.wire);
        CHBCIElementErrorLog::Clear();
        // Declared before the parsed segment, so it is destroyed after it and the parent pointer
        // stays valid throughout.
        CHBCIAntwortNachricht message(c.hbciVersion, nullptr, nullptr);
        const auto parsed = Parse(c.wire, &message);
        ASSERT_NE(parsed.Get(), nullptr);
        bool valid = false;
        // An exception becomes an ordinary failure, so the remaining cases still run.
        try {
            valid = parsed->IsValid(false);
        } catch (const CException_AC& e) {
            ADD_FAILURE() << e.GetError();
        }
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(ReportedParameters(),
                  c.valid ? std::vector<std::string>{} : std::vector<std::string>{"1, 2, 3, 4, 5, 6, 7, 8, 9, 10"});
    }
}

TEST_F(BPDSegmentTest, ValueRules)
{
    struct Case {
        const char* wire;
        bool valid;
        const char* reported; // null: nothing
    };
    // For HIKPV, 8 falls in the gap between 7 and 999. Each failing HICERS row breaks one value
    // only: 4 in the second element, 5 in the third, 2 at the start of the fourth. The reported
    // list differs per element and so shows which rule fired.
    const Case cases[] = {
        {"HIKPV:6:1:3+999:1'", true, nullptr},
        {"HIKPV:6:1:3+7:1'", true, nullptr},
        {"HIKPV:6:1:3+8:1'", false, "0, 1, 2, 3, 4, 5, 6, 7, 999"},
        {"HICERS:7:1:3+1+0+0+0:N'", true, nullptr},
        {"HICERS:7:1:3+1+4+0+0:N'", false, "1, 2, 3"},
        {"HICERS:7:1:3+1+1+5+0:N'", false, "0, 1, 2, 3, 4"},
        {"HICERS:7:1:3+1+1+0+2:N'", false, "0, 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        CHBCIElementErrorLog::Clear();
        const auto segment = Parse(c.wire);
        ASSERT_NE(segment.Get(), nullptr);
        EXPECT_EQ(segment->IsValid(false), c.valid);
        const auto reported = ReportedParameters();
        if (c.reported == nullptr)
            EXPECT_TRUE(reported.empty());
        else
            EXPECT_EQ(reported, std::vector<std::string>{c.reported});
    }

    // A negative compression function is set, never read.
    CHBCIBPDKomprimierungsverfahren hikpv(1, nullptr);
    // The entry and its number are handed over through AddMember; the test does not delete them
    // itself.
    auto* entry = new CHBCIKomprimierungsverfahren(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
    entry->fFunktion.SetValue(-1);
    entry->fWerte.AddMember(new CHBCINumber(nullptr, HBCISyntax::kGroupElementEnd, 0, 0, 3, 1));
    hikpv.fVerfahren.AddMember(entry);
    CHBCIElementErrorLog::Clear();
    EXPECT_FALSE(hikpv.IsValid(false));

    // Without the security-class element it is never checked.
    TestParameter withoutClass("HIXYZS", 1);
    // The counterpart comes first: a TestParameter does have the element, as seen through the base
    // class.
    CHBCIBPDGeschaeftsVorfall& base = withoutClass;
    EXPECT_TRUE(base.HasSicherheitsklasse());
    class NoClass : public CHBCIBPDGeschaeftsVorfall {
    public:
        NoClass() : CHBCIBPDGeschaeftsVorfall(nullptr, HBCISyntax::kSegmentEnd, 1, "HIXYZS", 1, false, 0)
        {
            fMaxAuftraege.SetValue(1);
            fMinSignaturen.SetValue(0);
            // 9 lies outside the range 0 to 4 reported for HICERS above, so a valid result shows
            // that the field was not looked at.
            fSicherheitsklasse.SetValue(9);
        }
        CHBCISegment* Clone() const override { return nullptr; }
    } noClass;
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(noClass.IsValid(false));
    EXPECT_EQ(noClass.GetElementCount(), 4); // head, orders, signatures, parameters
}

TEST_F(BPDSegmentTest, ParameterListSortsByCodeThenVersion)
{
    CHBCIBPDGeschaeftsVorfallSortedAutoList list;
    const CRefCountingPtr_AC<TestParameter> kaz5(new TestParameter("HIKAZS", 5));
    const CRefCountingPtr_AC<TestParameter> dse1(new TestParameter("HIDSES", 1));
    const CRefCountingPtr_AC<TestParameter> dse2(new TestParameter("HIDSES", 2));
    // Added in reverse of the expected order. The code decides first, so HIDSES precedes HIKAZS,
    // and the version only orders the two HIDSES entries.
    list.Add(kaz5.Get());
    list.Add(dse2.Get());
    list.Add(dse1.Get());
    EXPECT_EQ(list.At(1), dse1.Get());
    EXPECT_EQ(list.At(2), dse2.Get());
    EXPECT_EQ(list.At(3), kaz5.Get());
    // One reference belongs to the test's pointer and one to the list. FreeAll gives back only the
    // list's, so the object survives with a count of 1.
    EXPECT_EQ(kaz5->GetRefCount(), 2);
    list.FreeAll();
    EXPECT_EQ(kaz5->GetRefCount(), 1);
}

}  // namespace CHBCIBPDSegmente_test

// The certificate decisions made from HICERS.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "CHBCIBPDTestSupport.h"
#include "CHBCICertificateParameters.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"

namespace CHBCICertificateParameters_test {

using namespace bpd_test;

namespace {

// Inputs for one HICERS segment. The requirement goes into fZertifikatspflicht, the three letters
// of kinds fill fZertifikatsarten in the order DS, signature, encryption, and procedures chooses
// between a list holding RDH 10 alone and an empty list. An empty list restricts nothing: the
// first table row gets D and V even for XYZ 99.
struct HicersSetup {
    int32_t requirement;
    const char* kinds; // "DSV" as J/N, "" for no kinds group
    bool procedures;   // list RDH 10 only (else: empty list)
};

std::unique_ptr<CHBCIBPDZertifikatssteuerung> Make(const HicersSetup& s)
{
    auto hicers = std::make_unique<CHBCIBPDZertifikatssteuerung>(1, nullptr);
    hicers->fZertifikatspflicht.SetValue(s.requirement);
    hicers->fJaNein.SetValue('N');
    // Only a string of exactly three letters fills the group. With "" its members keep their
    // constructed state, which is what the rows named "kinds absent" rely on.
    if (std::strlen(s.kinds) == 3) {
        hicers->fZertifikatsarten.fDSZertifikat.SetValue(static_cast<unsigned char>(s.kinds[0]));
        hicers->fZertifikatsarten.fSignaturZertifikat.SetValue(static_cast<unsigned char>(s.kinds[1]));
        hicers->fZertifikatsarten.fVerschluesselungsZertifikat.SetValue(static_cast<unsigned char>(s.kinds[2]));
    }
    if (s.procedures) {
        auto* rdh = new CHBCIUnterstuetzteSicherheitsverfahren(nullptr, HBCISyntax::kTypeNestedGroup, 0);
        rdh->fCode.SetValue(S("RDH").Pascal());
        rdh->fVersionen.AddMember(new CHBCINumber(nullptr, HBCISyntax::kGroupElementEnd, 0, 0, 3, 10));
        hicers->fVerfahren.AddMember(rdh);
    }
    return hicers;
}

} // namespace

// Each row builds its own segment and asks it for both certificate kinds. An expected 0 is the
// null character, not the digit, and means that no kind was chosen. An unlisted procedure gives 0
// on both sides even with force set, so force does not override the list. At level 3 with
// requirement 0, force changes only the encryption side, from 0 to V.
TEST(CertificateParameters, DecisionTable)
{
    struct Case {
        const char* what;
        HicersSetup setup;
        const char* code;
        int32_t version;
        int32_t level;
        bool force, a, b;
        char signature;
        char encryption;
    };
    const Case cases[] = {
        {"empty procedure list supports everything", {1, "", false}, "XYZ", 99, 3, false, false, false, 'D', 'V'},
        {"procedure not listed", {1, "", true}, "RDH", 9, 3, true, false, false, 0, 0},
        {"procedure listed", {1, "", true}, "RDH", 10, 3, false, true, false, 'D', 'V'},
        {"level 3, requirement 1, kinds absent, A and B set", {1, "", false}, "RDH", 10, 3, false, true, true, 'D', 'V'},
        {"level 3, kinds N/J/N, A and B set", {1, "NJN", false}, "RDH", 10, 3, false, true, true, 'S', 0},
        {"level 3, kinds N/J/N, A only", {1, "NJN", false}, "RDH", 10, 3, false, true, false, 'S', 0},
        {"level 3, kinds J/N/N: DS turns the encryption side to S", {1, "JNN", false}, "RDH", 10, 3, false, true, true, 'D', 'S'},
        {"level 3, kinds N/N/J, A and B set", {1, "NNJ", false}, "RDH", 10, 3, false, true, true, 0, 'V'},
        {"level 3, kinds N/J/J, A and B set", {1, "NJJ", false}, "RDH", 10, 3, false, true, true, 'S', 0},
        {"level 3, requirement 0, no force, kinds absent", {0, "", false}, "RDH", 10, 3, false, false, false, 'D', 0},
        {"level 3, requirement 0, force", {0, "", false}, "RDH", 10, 3, true, false, false, 'D', 'V'},
        {"level 2, requirement 0, no force", {0, "", false}, "RDH", 10, 2, false, false, false, 0, 0},
        {"level 2, requirement 1, kinds absent", {1, "", false}, "RDH", 10, 2, false, false, false, 'S', 'V'},
        {"level 2, force, kinds absent, A and B set", {0, "", false}, "RDH", 10, 2, true, true, true, 'S', 0},
        {"level 2, kinds J/N/J, A and B set", {1, "JNJ", false}, "RDH", 10, 2, false, true, true, 0, 'V'},
        {"level 2, kinds J/J/N", {1, "JJN", false}, "RDH", 10, 2, false, false, false, 'S', 0},
        {"level 1, kinds N/N/J, B only", {1, "NNJ", false}, "RDH", 10, 1, false, false, true, 0, 'V'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto hicers = Make(c.setup);
        // The flags a and b reach only the encryption decision. Rows that differ in nothing else,
        // such as the two for N/J/N, must therefore agree on the signature kind.
        EXPECT_EQ(hicers->GetSignaturZertifikatsart(S(c.code), c.version, c.level, c.force), c.signature);
        EXPECT_EQ(hicers->GetVerschluesselungsZertifikatsart(S(c.code), c.version, c.level, c.force, c.a, c.b),
                  c.encryption);
    }
}

TEST(CertificateParameters, WireRoundTripAndRegistration)
{
    AllocateElementReadBuffer(kElementReadBufferCapacity);
    const hbcitest::KernelWiringScope wiring(hbcitest::HooksWithErrorLog());
    // The lookup depends on the version as well as the name: HICERS is registered for 300 and has
    // no entry for 220.
    EXPECT_EQ(FindSegmentRegistration("HICERS", 220), nullptr);
    ASSERT_NE(FindSegmentRegistration("HICERS", 300), nullptr);

    const auto original = Make({1, "NJN", true});
    // Make leaves these three members unset. They are filled here so that the segment read back
    // can pass IsValid.
    original->fMaxAuftraege.SetValue(1);
    original->fMinSignaturen.SetValue(1);
    original->fSicherheitsklasse.SetValue(0);
    TempHBCISecByteBlockStream out(0, 256);
    int32_t last = 0;
    original->Write(out, last);
    const std::string wire(reinterpret_cast<const char*>(out.GetBuffer()), size_t(out.GetSize()));

    HBCIReadStream in(wire.data(), int32_t(wire.size()));
    int32_t start = 0, end = 0;
    const CRefCountingPtr_AC<CHBCISegment> read(ReadSegment(in, start, end, nullptr));
    // The cast gives null both when nothing was read and when another segment type came back, so
    // the next check covers both cases. The plain pointer stays usable only as long as read holds
    // the segment.
    auto* hicers = dynamic_cast<CHBCIBPDZertifikatssteuerung*>(read.Get());
    ASSERT_NE(hicers, nullptr) << wire;
    EXPECT_TRUE(hicers->IsValid(false)) << wire;
    EXPECT_TRUE(hicers->IsSicherheitsverfahrenSupported(S("RDH"), 10)) << wire;
    EXPECT_FALSE(hicers->IsSicherheitsverfahrenSupported(S("RDH"), 9));
    // Without kinds the table expects D for these arguments, so S shows that the N/J/N group
    // survived the trip and not just the procedure list.
    EXPECT_EQ(hicers->GetSignaturZertifikatsart(S("RDH"), 10, 3, false), 'S') << wire;
    FreeElementReadBuffer();
}

}  // namespace CHBCICertificateParameters_test

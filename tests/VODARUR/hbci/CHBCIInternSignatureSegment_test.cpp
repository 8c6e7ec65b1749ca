// The kernel's stored signature (ISIGN): it keeps what a signature head and
// end carry, so each of its members must read and write like the element of
// HNSHK or HNSHA it was copied from, as the HBCI format files define them
// (../shared/data/fints-syntax/hbci-*.xml); and a signature taken over is
// written and read back unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIInternSignatureSegment.h"
#include "CHBCISignature.h"
#include "FintsSegmentAgreement.h"
#include "FintsSyntaxXml.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"

namespace CHBCIInternSignatureSegment_test {

using namespace fintssyntax;

namespace {

class InternSignature : public ::testing::Test {
protected:
    void SetUp() override { AllocateElementReadBuffer(kElementReadBufferCapacity); }
    void TearDown() override { FreeElementReadBuffer(); }
    hbcitest::KernelWiringScope wiring{hbcitest::HooksWithErrorLog()};
};

// Where each data element of ISIGN (1 is the segment head) comes from: the
// SEGdef of the user's signature head or end and the item there (by name,
// or by group type).
struct Origin {
    int position;
    const char* segmentDefinition;
    const char* item;
};

const std::vector<Origin> kOrigins = {
    {2, "SigTailUser", "seccheckref"},
    {3, "SigTailUser", "sig"},
    {4, "SigHeadUser", "KeyName"},
    {5, "SigHeadUser", "secref"},
};

const XmlItem* FindItem(const XmlSyntax& syntax, const std::string& definition, const std::string& name)
{
    for (const XmlSegment& segment : syntax.segments) {
        if (segment.id != definition)
            continue;
        for (const XmlItem& item : segment.body.items)
            if (item.name == name || (item.isGroup && item.type == name))
                return &item;
    }
    return nullptr;
}

TEST_F(InternSignature, EachMemberReadsLikeTheSignatureElementItKeeps)
{
    if (!SyntaxPresent())
        GTEST_SKIP() << "the HBCI format files are not in " << kSyntaxFolder;
    const CHBCISegmentRegistration* registration = FindSegmentRegistration("ISIGN", 300);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->segmentVersion, 1);
    EXPECT_EQ(FindSegmentRegistration("ISIGN", 220), nullptr);
    CRefCountingPtr_AC<CHBCISegment> segment(CreateRegisteredSegment("ISIGN", 1, nullptr));
    ASSERT_NE(segment.Get(), nullptr);
    const std::vector<CHBCIElement*> members = WireMembersOf(*segment);
    ASSERT_EQ(members.size(), kOrigins.size() + 1);
    const XmlSyntax* syntax = SyntaxOf(300);
    ASSERT_NE(syntax, nullptr);
    for (const Origin& origin : kOrigins) {
        const XmlItem* item = FindItem(*syntax, origin.segmentDefinition, origin.item);
        ASSERT_NE(item, nullptr) << origin.segmentDefinition << " " << origin.item;
        std::vector<Difference> found;
        CompareDataElement(*syntax, *item, *members[static_cast<size_t>(origin.position - 1)], origin.position,
                           "ISIGN:1", 300, found);
        // The signature id is kept as a digit string: beyond 32 bits, and it
        // reads every value the XML's 16-digit number does.
        std::erase_if(found, [](const Difference& d) { return d.member == "5" && d.aspect == "kind"; });
        for (const Difference& d : found)
            ADD_FAILURE() << d;
    }
}

std::string Written(CHBCISegment& segment)
{
    TempHBCISecByteBlockStream out(0, 256);
    int32_t last = 0;
    segment.Write(out, last);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetSize()));
}

TEST_F(InternSignature, KeepsASignatureAndReadsItBack)
{
    CHBCISignature signature(nullptr);
    auto* header = new CHBCISignatureHeader(4, nullptr);
    header->fSchluesselName.SetSchluesselName(280, CStr255_AC("12345678").Pascal(), CStr255_AC("nutzer1").Pascal(),
                                              'S', 1, 1);
    header->fSicherheitsreferenzNummer.SetValue(CStr255_AC("9999999999999998"));
    signature.SetSignatureHeader(header);
    auto* footer = new CHBCISignatureFooter(2, nullptr);
    footer->fSicherheitskontrollReferenz.SetValue(CStr255_AC("65240509374321"));
    // A value with the separators of the syntax in it travels as binary.
    const std::string value = "ab'+:?@cd";
    const HBCISecByteBlock block(reinterpret_cast<const unsigned char*>(value.data()),
                                 static_cast<uint32_t>(value.size()));
    footer->fValidierungsresultat.SetBlockCopy(&block);
    signature.SetSignatureFooter(footer);

    CRefCountingPtr_AC<CHBCIInternSignatureSegment> isign(new CHBCIInternSignatureSegment(1, nullptr));
    isign->SetSegmentNumber(1);
    isign->SetSignatur(signature);
    EXPECT_TRUE(isign->IsValid(true));
    const std::string wire = Written(*isign);
    EXPECT_EQ(wire, "ISIGN:1:1+65240509374321+@9@" + value + "+280:12345678:nutzer1:S:1:1+9999999999999998'");

    TempHBCISecByteBlockStream in(wire.data(), static_cast<int32_t>(wire.size()), 256);
    int32_t start = 0;
    int32_t end = 0;
    CRefCountingPtr_AC<CHBCISegment> read(ReadNextSegment(in, start, end, nullptr));
    auto* back = dynamic_cast<CHBCIInternSignatureSegment*>(read.Get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Written(*back), wire);

    CHBCISignature incomplete(nullptr);
    EXPECT_THROW(isign->SetSignatur(incomplete), CException_AC);
}

} // namespace

}  // namespace CHBCIInternSignatureSegment_test

// The SEPA stock-query bases and the answer base: which pain formats a
// query offers the bank (by the order kind of its code, from the bank's own
// parameters or HISPAS), and an answer that reads the bank's pain message
// into stored orders while it is read — on a standing-order answer a bank
// sent (../shared/data/fints/, read in place).
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "SepaOrdersTestTools.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaBestandsAbfrage.h"
#include "UHBCISepaEinzelUebLast.h"

namespace UHBCISepaBestandsAbfrage_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace HBCIElementArgs;

namespace {

constexpr const char* kUrn = "urn?:iso?:std?:iso?:20022?:tech?:xsd?:";

// A query of either base that sends nothing but its descriptor list.
template <class Base>
class DescriptorQuery : public Base {
public:
    explicit DescriptorQuery(const char* code) : Base(nullptr, HBCISyntax::kSegmentEnd, kMandatory, code, 1, 0)
    {
        this->AddElement(&this->fSepaDescriptors);
    }
    DescriptorQuery(const DescriptorQuery& other) : Base(other) { this->AddElement(&this->fSepaDescriptors); }
    CHBCISegment* Clone() const override { return new DescriptorQuery(*this); }
    void Accept(CHBCIAuftragsSegmentVisitor& /*visitor*/) override {}
    bool IsSameAbfrage(const CHBCIBestandsAbfrageSegment& /*other*/) const override { return false; }
    void MergeDateRange(const CHBCIBestandsAbfrageSegment& /*other*/) override {}
};

// The descriptors a query got, and its copy's, through the base it has.
struct QueryKind {
    const char* name;
    std::function<std::vector<std::string>(CHBCIJob*, const char* code, int calls, bool copy)> fill;
};

template <class Base>
std::vector<std::string> FillAndList(CHBCIJob* job, const char* code, int calls, bool copy)
{
    DescriptorQuery<Base> query(code);
    for (int i = 0; i < calls; ++i)
        query.SetPainFormateFromBPD(job);
    CRefCountingPtr_AC<CHBCISegment> clone(copy ? query.Clone() : nullptr);
    const auto& list = copy ? dynamic_cast<DescriptorQuery<Base>&>(*clone).fSepaDescriptors.GetList()
                            : query.fSepaDescriptors.GetList();
    std::vector<std::string> formats;
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        formats.emplace_back(list.At(i)->GetValue().View());
    return formats;
}

const std::vector<QueryKind> kKinds = {
    {"Plain", &FillAndList<CHBCISepaBestandsAbfrageSegment>},
    {"DateRange", &FillAndList<CHBCISepaBestandsAbfrageWithDateRangeSegment>},
};

std::string Pain(const char* version)
{
    return std::string("urn:iso:std:iso:20022:tech:xsd:pain.") + version;
}

class SepaQueryBase : public SepaOrderTest<&SepaEinzelKernelRegistrations>,
                      public testing::WithParamInterface<QueryKind> {
protected:
    // HISPAS with a direct-debit format listed before a credit-transfer one.
    void AddMixedHispas()
    {
        AddBankSegment(std::string("HISPAS:5:1:3+1+1+0+J:J:N:") + kUrn + "pain.008.003.02:" + kUrn +
                       "pain.001.003.03'");
    }
};

TEST_P(SepaQueryBase, OffersTheFormatsOfItsOrderKind)
{
    AddMixedHispas();
    const QueryKind& kind = GetParam();
    EXPECT_EQ(kind.fill(&Job(), "HKCDS", 1, false), std::vector<std::string>{Pain("008.003.02")});
    EXPECT_EQ(kind.fill(&Job(), "HKCCS", 1, false), std::vector<std::string>{Pain("001.003.03")});
}

TEST_P(SepaQueryBase, AppendsOnEveryCallAndCopiesTheList)
{
    AddMixedHispas();
    const std::vector<std::string> twice = {Pain("001.003.03"), Pain("001.003.03")};
    EXPECT_EQ(GetParam().fill(&Job(), "HKCCS", 2, false), twice);
    EXPECT_EQ(GetParam().fill(&Job(), "HKCCS", 2, true), twice);
}

TEST_P(SepaQueryBase, TheBanksOwnListOfTheOrderWinsOverHispas)
{
    AddMixedHispas();
    // HICSUS of an urgent transfer with its own list of two formats.
    AddBankSegment(std::string("HICSUS:6:1:3+1+1+0+:") + kUrn + "pain.001.001.03:" + kUrn + "pain.001.002.03'");
    EXPECT_EQ(GetParam().fill(&Job(), "HKCSU", 1, false),
              (std::vector<std::string>{Pain("001.001.03"), Pain("001.002.03")}));
}

TEST_P(SepaQueryBase, WithoutHispasTheListStaysEmpty)
{
    EXPECT_TRUE(GetParam().fill(&Job(), "HKCCS", 1, false).empty());
}

TEST_P(SepaQueryBase, FailuresOfTheLookUp)
{
    try {
        GetParam().fill(&Job(), "HKXYZ", 1, false);
        ADD_FAILURE() << "an unregistered code was served";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), -32503);
    }
    try {
        GetParam().fill(nullptr, "HKCCS", 1, false);
        ADD_FAILURE() << "a query without job was served";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), 100);
    }
}

using SepaQueryWire = SepaOrderTest<&SepaEinzelKernelRegistrations>;

INSTANTIATE_TEST_SUITE_P(Bases, SepaQueryBase, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<QueryKind>& info) { return std::string(info.param.name); });

// Each descriptor is a data element of its own, as the format files define
// the repeated "sepadescr" of the stock queries.
TEST_F(SepaQueryWire, EachDescriptorGoesOutAsADataElementOfItsOwn)
{
    AddBankSegment(std::string("HISPAS:5:1:3+1+1+0+J:J:N:") + kUrn + "pain.001.001.03:" + kUrn +
                   "pain.001.003.03'");
    DescriptorQuery<CHBCISepaBestandsAbfrageSegment> query("HKCCS");
    query.SetPainFormateFromBPD(&Job());
    TempHBCISecByteBlockStream out(1024, 1024);
    int32_t last = 0;
    query.Write(out, last);
    const std::string wire(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<std::size_t>(out.GetSize()));
    EXPECT_EQ(wire, std::string("HKCCS:0:1+") + kUrn + "pain.001.001.03+" + kUrn + "pain.001.003.03'");
}

// ---- the answer base

// An answer of account, descriptor and pain message.
class PainAnswer : public CHBCISepaAntwortSegment {
public:
    PainAnswer() : CHBCISepaAntwortSegment(nullptr, HBCISyntax::kSegmentEnd, kMandatory, "HIXPA", 1, 3)
    {
        AddElement(&fEigenkonto);
        AddElement(&fPainDescriptor);
        AddElement(&fPainMessage);
    }
    PainAnswer(const PainAnswer& other) : CHBCISepaAntwortSegment(other)
    {
        AddElement(&fEigenkonto);
        AddElement(&fPainDescriptor);
        AddElement(&fPainMessage);
    }
    CHBCISegment* Clone() const override { return new PainAnswer(*this); }
};

constexpr const char* kOlb = "hbci4java-olb-01-response.txt";

// The first standing order a bank listed, cut after its pain message and
// renamed: account, descriptor, pain message.
std::string RecordedPainAnswer()
{
    const std::string hicdb = RecordedSegment(kOlb, "HICDB", 1);
    std::smatch binary;
    if (hicdb.empty() || !std::regex_search(hicdb, binary, std::regex("@([0-9]+)@")))
        return "";
    const std::size_t end = static_cast<std::size_t>(binary.position(0) + binary.length(0)) +
                            static_cast<std::size_t>(std::stoul(binary[1].str()));
    return "HIXPA" + hicdb.substr(5, end - 5) + "'";
}

using SepaAnswerBase = SepaOrderTest<&SepaEinzelKernelRegistrations>;

void ReadInto(CHBCISegment& segment, const std::string& wire)
{
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    segment.Read(stream);
}

TEST_F(SepaAnswerBase, AnswerReadsItsOrdersWhileItIsRead)
{
    const std::string wire = RecordedPainAnswer();
    if (wire.empty())
        GTEST_SKIP() << "recorded standing-order answer not found: " << RecordedFile(kOlb);
    PainAnswer answer;
    EXPECT_FALSE(answer.fPainMessage.IsPending());
    ReadInto(answer, wire);
    ASSERT_EQ(answer.GetAuftragsList().GetCount(), 1);
    const auto* order = dynamic_cast<const CHBCIInternSepaUeberweisung*>(answer.GetSepaAuftragAt(1));
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->fGegenName.GetValue().View(), "abcdefgijk");
    EXPECT_EQ(order->fIBAN.GetValue().View(), "DE12345678901234567890");
    EXPECT_DOUBLE_EQ(order->GetBetrag(), 10.0);
    EXPECT_EQ(answer.fEigenkonto.GetIBAN().View(), "DE1928020050XXXXXXXXXX");

    // A copy shares the orders read.
    PainAnswer copy(answer);
    ASSERT_EQ(copy.GetAuftragsList().GetCount(), 1);
    EXPECT_EQ(copy.GetAuftragsList().At(1), answer.GetAuftragsList().At(1));
}

TEST_F(SepaAnswerBase, AnswerWithoutReadableFormatHoldsNoOrders)
{
    const std::string xml = "<?xml version=\"1.0\"?><Document/>";
    const std::string unknown = std::string("HIXPA:4:1:3+DE02120300000000202051:BYLADEM1001+") + kUrn +
                                "pain.001.001.09+@" + std::to_string(xml.size()) + "@" + xml + "'";
    PainAnswer answer;
    ReadInto(answer, unknown);
    EXPECT_EQ(answer.GetAuftragsList().GetCount(), 0);
    EXPECT_EQ(answer.GetPainDocument(), nullptr);
}

TEST_F(SepaAnswerBase, AnswerWithBrokenPainMessageIsInvalid)
{
    const std::string xml = "<?xml version=\"1.0\"?><Document><CstmrCdtTrfInitn>";
    const std::string broken = std::string("HIXPA:4:1:3+DE02120300000000202051:BYLADEM1001+") + kUrn +
                               "pain.001.001.03+@" + std::to_string(xml.size()) + "@" + xml + "'";
    PainAnswer answer;
    // The document model keeps the parse failure: the answer reads, and
    // the broken message shows in the check.
    EXPECT_NO_THROW(ReadInto(answer, broken));
    EXPECT_EQ(answer.GetAuftragsList().GetCount(), 0);
    ASSERT_NE(answer.GetPainDocument(), nullptr);
    EXPECT_FALSE(answer.IsValid(true));
}

} // namespace

}  // namespace UHBCISepaBestandsAbfrage_test

// What SEPA standing orders of credit transfers and of direct debits share,
// each table run for both kinds: which listed standing order means the same,
// the listed order's own date, a listed order that holds two payments, the
// entries' refusals, the layouts against the published syntax, which listed
// order a deletion takes and what order data it sends (over the scripted
// kernel), and which stock queries merge.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HBCISyntaxFileTools.h"
#include "SepaDauerauftragTestTools.h"

namespace SepaDauerauftragBothKinds_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace sepadauerauftragtest;

namespace {

class SepaDauerauftragKindTest : public WithGivenAnswers<SepaOrderTest<&BothKindsRegistrations>> {
protected:
    void TearDown() override
    {
        fKernel.reset();
        WithGivenAnswers::TearDown();
    }

    void AllowNationalAccounts() { AddBankSegment(Hispas('J')); }

    // A job of the scripted deletion kernel.
    CHBCIAuftragsJob& CreatedJob()
    {
        fKernel = std::make_unique<ScriptedDeletionKernel>();
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUserAnonym(kCountry, CKreditinstitutsCode(kBank), 10));
        return fKernel->NewCreatedJob(user.Get());
    }

    std::unique_ptr<ScriptedDeletionKernel> fKernel;
    int fRef = 0;
};

// ---- which listed standing order means the same

struct SameCase {
    const char* name;
    ListedStandingOrder a;
    ListedStandingOrder b;
    bool same;
    bool exact;
};

const std::vector<SameCase> kSameCases = {
    {"SameIdsSameData", Listed("A"), Listed("A"), true, true},
    {"SameIdsOtherAmount", Listed("A"), OtherAmount("A"), true, false},
    {"SameIdsOtherAccount", Listed("A"), OtherAccount("A"), true, false},
    {"OtherIdsSameData", Listed("A"), Listed("B"), false, false},
    {"OneIdMissingSameData", Listed(""), Listed("B"), true, true},
    {"NoIdsOtherAmount", Listed(""), OtherAmount(""), false, false},
    {"NoIdsSimilarParty", Listed(""), SimilarParty(""), true, false},
};

class SepaDauerauftragSame : public SepaDauerauftragKindTest,
                             public testing::WithParamInterface<KindCase<SameCase>> {};

TEST_P(SepaDauerauftragSame, DecidesFromIdsAccountAndPayments)
{
    const StandingOrderKind& kind = *GetParam().kind;
    const SameCase& c = GetParam().c;
    CRefCountingPtr_AC<CHBCISegment> a = orderstest::ReadAnswer(kind.wire(c.a));
    CRefCountingPtr_AC<CHBCISegment> b = orderstest::ReadAnswer(kind.wire(c.b));
    const auto* left = kind.answerOf(a.Get());
    const auto* right = kind.answerOf(b.Get());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_EQ(left->GetAuftragsList().GetCount(), 1);
    bool exact = !c.exact;
    EXPECT_EQ(left->MeansSameSepaData(*right, exact), c.same);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Table, SepaDauerauftragSame, testing::ValuesIn(ForBothKinds(kSameCases)),
                         &KindCaseName<SameCase>);

// ---- the stock answers

class SepaDauerauftragListed : public SepaDauerauftragKindTest,
                               public testing::WithParamInterface<const StandingOrderKind*> {};

// A listed standing order carries its schedule in the details: its stored
// order ignores the date of the pain message. The transfer is the first a
// bank listed (read in place), the debit one dated with its first execution.
TEST_P(SepaDauerauftragListed, IgnoresTheDateOfItsPainMessage)
{
    const StandingOrderKind& kind = *GetParam();
    std::string wire;
    if (&kind == &kCreditTransfers) {
        const std::vector<std::string> listed = RecordedSegments("hbci4java-olb-01-response.txt", "HICDB", 1);
        if (listed.empty())
            GTEST_SKIP() << "recorded standing-order list not found: " << RecordedFile("hbci4java-olb-01-response.txt");
        wire = listed[0];
    } else {
        ListedStandingOrder dated = Listed("ID-1");
        dated.instrument = "COR1";
        dated.collection = "2027-01-15";
        wire = kind.wire(dated);
    }
    CRefCountingPtr_AC<CHBCISegment> segment = orderstest::ReadAnswer(wire);
    const auto* answer = kind.answerOf(segment.Get());
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(segment->IsValid(true));
    ASSERT_EQ(answer->GetAuftragsList().GetCount(), 1);
    EXPECT_EQ(answer->GetSepaAuftragAt(1)->fIgnoreExecutionDate, 1);
}

// A listed standing order must hold exactly one payment to be handed out.
TEST_P(SepaDauerauftragListed, WithTwoPaymentsIsNoAnswer)
{
    const StandingOrderKind& kind = *GetParam();
    ListedStandingOrder two = Listed("ID-2");
    two.count = 2;
    ASSERT_EQ(kind.addQuery(&Job(), &fRef, ""), 0);
    Answer(&fRef, {kind.wire(two), kind.wire(Listed("ID-1"))});
    const auto* both = kind.answerOf(Job().FindAntwortForRefCon(&fRef, true, 1));
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->GetAuftragsList().GetCount(), 2);
    std::string id;
    EXPECT_EQ(kind.readStock(&Job(), &fRef, 1, id), kNoSuchAnswer);
    EXPECT_EQ(kind.readStock(&Job(), &fRef, 2, id), 0);
    EXPECT_EQ(id, "ID-1");
}

TEST_P(SepaDauerauftragListed, EntriesRefuseAMissingJobOrBufferAndAClosedKernel)
{
    const StandingOrderKind& kind = *GetParam();
    EXPECT_EQ(kind.addOrder(nullptr, &fRef, nullptr), 100);
    EXPECT_EQ(kind.addQuery(nullptr, &fRef, ""), 100);
    SetKernelStarted(false);
    EXPECT_EQ(kind.addQuery(&Job(), &fRef, ""), ACErr::kNotStarted);
    SetKernelStarted(true);
    ASSERT_EQ(kind.addQuery(&Job(), &fRef, ""), 0);
    EXPECT_EQ(kind.readStockWithoutBuffers(&Job(), &fRef), 100);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SepaDauerauftragListed, testing::ValuesIn(kBothKinds),
                         [](const testing::TestParamInfo<const StandingOrderKind*>& info) {
                             return std::string(info.param->name);
                         });

// ---- layouts against the published syntax file (hbci-300.xml)

struct LayoutCase {
    const char* code;
    const char* parameterGroup; // DEGdef of a parameter segment's group
};

// The syntax file has no direct-debit standing-order deletion.
const std::vector<LayoutCase> kLayoutCases = {
    {"HKCDE", nullptr},
    {"HICDE", nullptr},
    {"HKCDB", nullptr},
    {"HICDB", nullptr},
    {"HKCDL", nullptr},
    {"HICDES", "ParDauerSEPANew"},
    {"HICDBS", "ParDauerSEPAList"},
    {"HICDLS", "ParDauerSEPADel"},
    {"HKDDE", nullptr},
    {"HIDDE", nullptr},
    {"HKDDB", nullptr},
    {"HIDDB", nullptr},
    {"HIDDES", "ParDauerLastSEPANew"},
    {"HIDDBS", "ParDauerLastSEPAList"},
};

class SepaDauerauftragLayout : public SepaDauerauftragKindTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(SepaDauerauftragLayout, AgreesWithThePublishedSyntax)
{
    const LayoutCase& c = GetParam();
    std::ifstream in(syntaxfiletest::SyntaxFile(), std::ios::binary);
    if (!in)
        GTEST_SKIP() << "syntax file not found: " << syntaxfiletest::SyntaxFile();
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string xml = buffer.str();
    const std::vector<syntaxfiletest::SyntaxElement> syntax = syntaxfiletest::SyntaxOf(xml, c.code, "1");
    ASSERT_FALSE(syntax.empty()) << c.code;
    CRefCountingPtr_AC<CHBCISegment> segment(CreateRegisteredSegment(c.code, 1, nullptr));
    ASSERT_NE(segment.Get(), nullptr);
    if (c.parameterGroup == nullptr) {
        syntaxfiletest::ExpectLayout(*segment, 2, syntax);
        return;
    }
    // Maximum orders, signatures and security class, then the group.
    auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get());
    ASSERT_NE(parameter, nullptr);
    ASSERT_EQ(parameter->GetElementCount(), 5);
    syntaxfiletest::ExpectLayout(parameter->GetParameter(), 1, syntaxfiletest::SyntaxOf(xml, c.parameterGroup, ""));
}

INSTANTIATE_TEST_SUITE_P(Segments, SepaDauerauftragLayout, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.code); });

// ---- deletions over the scripted kernel

struct PickCase {
    const char* name;
    std::vector<ListedStandingOrder> listed;
    const char* taken;
    bool debitsOnly;
};

// A bank that fills a debit's collection date with the first execution.
ListedStandingOrder CollectionDated(std::string id)
{
    ListedStandingOrder o = Listed(std::move(id));
    o.collection = "2027-01-15";
    return o;
}

const std::vector<PickCase> kPickCases = {
    {"ExactAfterTolerant", {OtherAmount("ID-OTHER"), SimilarParty("ID-SIMILAR"), Listed("ID-EXACT")}, "ID-EXACT",
     false},
    {"FirstOfTwoTolerant", {SimilarParty("ID-FIRST"), SimilarParty("ID-SECOND")}, "ID-FIRST", false},
    {"SuspensionNeverKeepsApart", {OtherDetails("ID-DETAILS"), Suspended("ID-SUSPENDED")}, "ID-SUSPENDED", false},
    {"ListedCollectionDateDoesNotKeepApart",
     {OtherDetails("ID-DETAILS"), CollectionDated("ID-DATED")},
     "ID-DATED",
     true},
};

class SepaDauerauftragPick : public SepaDauerauftragKindTest,
                             public testing::WithParamInterface<KindCase<PickCase>> {};

// Without identification the deletion asks the stock first and goes out
// with the id and the pain message of the listed order it takes.
TEST_P(SepaDauerauftragPick, TakesTheBestListedOrderAndSendsItsPainBack)
{
    const StandingOrderKind& kind = *GetParam().kind;
    const PickCase& c = GetParam().c;
    // IBAN and BIC only, as the bank lists the account: nothing left to
    // chance on the account side.
    AddBankSegment(Hispas('N'));
    ASSERT_EQ(kind.addOrder(&CreatedJob(), &fRef, ""), 0);
    std::vector<std::string> wires;
    std::string takenPain;
    for (const ListedStandingOrder& listed : c.listed) {
        wires.push_back(kind.wire(listed));
        if (listed.id == c.taken)
            takenPain = kind.pain(listed);
    }
    fKernel->answers[kind.queryCode] = wires;

    EXPECT_EQ(RunDeletions(*fKernel, 0), 0);
    ASSERT_EQ(fKernel->queries.size(), 1U);
    EXPECT_NE(fKernel->queries[0].find(kind.queriedFormat), std::string::npos) << fKernel->queries[0];
    ASSERT_EQ(fKernel->sent.size(), 1U);
    const std::string& sent = fKernel->sent[0];
    EXPECT_NE(sent.find("+" + std::string(c.taken) + "+20270115:M:1:15"), std::string::npos) << sent;
    EXPECT_NE(sent.find(kind.listedDescriptor), std::string::npos) << sent;
    EXPECT_EQ(PainIn(sent), takenPain);
}

INSTANTIATE_TEST_SUITE_P(Listed, SepaDauerauftragPick,
                         testing::ValuesIn(ForBothKinds(kPickCases,
                                                        [](const StandingOrderKind& kind, const PickCase& c) {
                                                            return !c.debitsOnly || &kind == &kDirectDebits;
                                                        })),
                         &KindCaseName<PickCase>);

struct OrderDataCase {
    const char* name;
    char flag; // 0: the bank sends no deletion parameters
    bool fromStock;
    bool painSent;
};

const std::vector<OrderDataCase> kOrderDataCases = {
    {"Wanted", 'J', false, true},
    {"Declined", 'N', false, false},
    {"NotSaid", 0, false, true},
    {"DeclinedButFromStock", 'N', true, true},
};

class SepaDauerauftragOrderData : public SepaDauerauftragKindTest,
                                  public testing::WithParamInterface<KindCase<OrderDataCase>> {};

// A deletion that knows its id needs no query; one that builds its own pain
// data sends it only while the bank's deletion parameters do not decline
// it; one completed from the stock always carries the bank's descriptor and
// message.
TEST_P(SepaDauerauftragOrderData, OwnPainDataOnlyWhenTheBankWantsThem)
{
    const StandingOrderKind& kind = *GetParam().kind;
    const OrderDataCase& c = GetParam().c;
    AllowNationalAccounts();
    if (c.flag != 0)
        AddBankSegment(std::string(kind.deletionParameterCode) + ":5:1:3+1+1+0+0:360:N:" + c.flag + "'");
    ASSERT_EQ(kind.addOrder(&CreatedJob(), &fRef, c.fromStock ? "" : "ID-KNOWN"), 0);
    const ListedStandingOrder listed = Listed("ID-KNOWN");
    fKernel->answers[kind.queryCode] = {kind.wire(listed)};

    EXPECT_EQ(RunDeletions(*fKernel, 0), 0);
    EXPECT_EQ(fKernel->queries.size(), c.fromStock ? 1U : 0U);
    ASSERT_EQ(fKernel->sent.size(), 1U);
    const std::string& sent = fKernel->sent[0];
    EXPECT_NE(sent.find("+ID-KNOWN+20270115:M:1:15"), std::string::npos) << sent;
    if (!c.painSent) {
        EXPECT_EQ(sent.find('@'), std::string::npos) << sent;
        EXPECT_EQ(sent.find(kind.painFamily), std::string::npos) << sent;
    } else if (c.fromStock) {
        EXPECT_EQ(PainIn(sent), kind.pain(listed)) << sent;
    } else {
        EXPECT_NE(PainIn(sent).find(kind.ownPainMark), std::string::npos) << sent;
        EXPECT_NE(sent.find(kind.ownDescriptor), std::string::npos) << sent;
    }
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaDauerauftragOrderData, testing::ValuesIn(ForBothKinds(kOrderDataCases)),
                         &KindCaseName<OrderDataCase>);

// ---- which stock queries merge

// The deletion command merges the stock queries of one job that ask the
// same: a credit-transfer and a direct-debit standing-order query share
// their layout but never merge, whatever their account.
struct MergeCase {
    const char* name;
    bool otherKind;
    const char* otherAccount;
    bool merges;
};

const std::vector<MergeCase> kMergeCases = {
    {"SameKindSameAccount", false, "1234567", true},
    {"SameKindOtherAccount", false, "7654321", false},
    {"OtherKindSameAccount", true, "1234567", false},
};

class SepaDauerauftragMerge : public SepaDauerauftragKindTest,
                              public testing::WithParamInterface<KindCase<MergeCase>> {};

TEST_P(SepaDauerauftragMerge, OnlyQueriesOfOneKindForOneAccountMerge)
{
    const StandingOrderKind& kind = *GetParam().kind;
    const MergeCase& c = GetParam().c;
    const StandingOrderKind& otherKind = c.otherKind ? (&kind == &kCreditTransfers ? kDirectDebits : kCreditTransfers)
                                                     : kind;
    std::unique_ptr<CHBCIBestandAbfrageSepaDauerauftragTransfer> query(kind.newQuery());
    query->fEigenkonto.SetKontonummer(S("1234567").Pascal());
    std::unique_ptr<CHBCIBestandAbfrageSepaDauerauftragTransfer> other(otherKind.newQuery());
    other->fEigenkonto.SetKontonummer(S(c.otherAccount).Pascal());
    EXPECT_EQ(query->IsSameAbfrage(*other), c.merges);
    EXPECT_EQ(other->IsSameAbfrage(*query), c.merges);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SepaDauerauftragMerge, testing::ValuesIn(ForBothKinds(kMergeCases)),
                         &KindCaseName<MergeCase>);

} // namespace

}  // namespace SepaDauerauftragBothKinds_test

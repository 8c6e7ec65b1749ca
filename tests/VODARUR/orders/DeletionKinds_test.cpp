// What the deletions of several kinds share, each table run for every kind:
// the deletion entries of dated SEPA single and collective orders refuse a
// missing job and an ordering account the host cannot give, and the lookup
// of a national standing order's or dated transfer's id finds nothing when
// the first answer is of another kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrdersAnswerTools.h"
#include "ScriptedDeletionKernel.h"
#include "SepaOrdersTestTools.h"
#include "SepaTerminDeletionTestTools.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCITerminTransfer.h"

namespace DeletionKinds_test {

using namespace orderstest;
using namespace sepaorderstest;

namespace {

// ---- the deletion entries of dated SEPA orders

constexpr int32_t kFifthOfJanuary = (2027 << 16) | (1 << 8) | 5;

template <sepatermindeletiontest::Kind kind>
int32_t AddEinzel(CHBCIJob* job, void* ref)
{
    return sepatermindeletiontest::AddEinzelTerminDeletion(job, ref, kind, kFifthOfJanuary, "");
}

template <HBCISepaTerminSammelLoeschungEntry* add>
int32_t AddSammel(CHBCIJob* job, void* ref)
{
    return sepatermindeletiontest::AddSammelTerminDeletion(add, job, ref, "");
}

struct SepaDeletionEntryCase {
    const char* name;
    int32_t (*add)(CHBCIJob* job, void* ref);
};

using sepatermindeletiontest::Kind;

const std::vector<SepaDeletionEntryCase> kSepaDeletionEntries = {
    {"SingleTransfer", &AddEinzel<Kind::kTransfer>},
    {"SingleCoreDebit", &AddEinzel<Kind::kCore>},
    {"SingleCor1Debit", &AddEinzel<Kind::kCor1>},
    {"SingleB2BDebit", &AddEinzel<Kind::kB2B>},
    {"CollectiveTransfer", &AddSammel<&HBCIAddSepaTerminSammelUeberweisungLoeschung>},
    {"CollectiveDebit", &AddSammel<&HBCIAddSepaTerminSammelLastschriftLoeschung>},
    {"CollectiveB2BDebit", &AddSammel<&HBCIAddSepaTerminSammelFirmenLastschriftLoeschung>},
};

class SepaTerminDeletionEntries
    : public WithScriptedDeletionKernel<SepaOrderTest<&JoinedRegistrations<&SepaDeleteEinzelTerminKernelRegistrations,
                                                                   &SepaDeleteSammelTerminKernelRegistrations>>>,
      public testing::WithParamInterface<SepaDeletionEntryCase> {
protected:
    int fRef = 0;
};

// IBAN and BIC of the ordering account come from the host: its failure is
// the entry's, and the job stays without the deletion.
TEST_P(SepaTerminDeletionEntries, RefuseAMissingJobAndAMissingAccount)
{
    AddBankSegment(Hispas('N'));
    EXPECT_EQ(GetParam().add(nullptr, &fRef), 100);
    SepaHost().kontoResult = -32532;
    CHBCIAuftragsJob& job = CreatedJob();
    EXPECT_NE(GetParam().add(&job, &fRef), 0);
    EXPECT_EQ(job.GetAuftragsSegmentCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Entries, SepaTerminDeletionEntries, testing::ValuesIn(kSepaDeletionEntries),
                         [](const testing::TestParamInfo<SepaDeletionEntryCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the lookup of a national order's id

// The kind's stock query, set-up and lookup for the order every case uses:
// 100 EUR "MIETE" from 1234567 to MEIER (7654321 at 30020010), monthly on
// the 1st from 1 January 2027, or dated 15 January 2027.
struct NationalLookupKind {
    const char* name;
    int32_t (*addQuery)(CHBCIJob* job, void* ref);
    int32_t (*addSetUp)(CHBCIJob* job, void* ref);
    int32_t (*find)(CHBCIJob* job, void* ref, unsigned char* id);
    const char* foreignAnswer;
    const char* sameAnswer; // the same order, id "E"
};

const std::vector<NationalLookupKind> kNationalLookupKinds = {
    {"StandingOrder",
     [](CHBCIJob* job, void* ref) {
         return HBCIAddDauerauftragBestand(job, ref, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                           S("").Pascal());
     },
     [](CHBCIJob* job, void* ref) {
         return HBCIAddDauerauftrag(job, ref, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), S("").Pascal(),
                                    S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(), 100.0,
                                    S("EUR").Pascal(), S("52").Pascal(), S("000").Pascal(), S("MIETE").Pascal(),
                                    Date(2027, 1, 1), 0, S("M").Pascal(), 1, 1);
     },
     [](CHBCIJob* job, void* ref, unsigned char* id) {
         return HBCIFindDauerauftragID(job, ref, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), S("").Pascal(),
                                       S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(),
                                       100.0, S("EUR").Pascal(), S("52").Pascal(), S("000").Pascal(),
                                       S("MIETE").Pascal(), Date(2027, 1, 1), 0, S("M").Pascal(), 1, 1, id);
     },
     "HIDAE:4:5:3+X'",
     "HIDAB:4:4:3+1234567::280:10020030+7654321::280:30020010+MEIER++100,:EUR+52+000+MIETE++E+20270101:M:1:1'"},
    {"DatedTransfer",
     [](CHBCIJob* job, void* ref) {
         return HBCIAddTerminUeberweisungBestand(job, ref, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr, 0,
                                                 0);
     },
     [](CHBCIJob* job, void* ref) {
         return HBCIAddTerminUeberweisung(job, ref, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                          S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(),
                                          100.0, S("EUR").Pascal(), S("51").Pascal(), S("000").Pascal(),
                                          S("MIETE").Pascal(), Date(2027, 1, 15));
     },
     [](CHBCIJob* job, void* ref, unsigned char* id) {
         return HBCIFindTerminUeberweisungID(job, ref, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                             S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(),
                                             S("MEIER").Pascal(), 100.0, S("EUR").Pascal(), S("51").Pascal(),
                                             S("000").Pascal(), S("MIETE").Pascal(), Date(2027, 1, 15), id);
     },
     "HITUE:4:4:3+X'",
     "HITUB:4:2:3+1234567::280:10020030+7654321::280:30020010+MEIER++100,:EUR+51+000+MIETE+20270115+E'"},
};

class NationalLookup : public OrdersWithAnswersTest, public testing::WithParamInterface<NationalLookupKind> {};

// The lookup reads the answers only while they are of its kind: behind an
// answer of another kind even the same order is not found. A closed kernel
// and a missing job are refused, the id emptied.
TEST_P(NationalLookup, WhoseFirstAnswerIsOfAnotherKindFindsNothing)
{
    const NationalLookupKind& kind = GetParam();
    // Alone, the same order is found.
    int alone = 0;
    ASSERT_EQ(kind.addQuery(&Job(), &alone), 0);
    Answer(OrderOf(&alone), {kind.sameAnswer});
    CStr255_AC id("stale");
    EXPECT_EQ(kind.find(&Job(), &alone, id.Pascal()), 0);
    EXPECT_EQ(T(id), "E");

    int reference = 0;
    ASSERT_EQ(kind.addQuery(&Job(), &reference), 0);
    Answer(OrderOf(&reference), {kind.foreignAnswer, kind.sameAnswer});
    id = CStr255_AC("stale");
    EXPECT_EQ(kind.find(&Job(), &reference, id.Pascal()), kNoSuchAnswer);
    EXPECT_EQ(T(id), "");
    SetKernelStarted(false);
    id = CStr255_AC("stale");
    EXPECT_EQ(kind.find(&Job(), &reference, id.Pascal()), -32516);
    EXPECT_EQ(T(id), "");
    SetKernelStarted(true);
    EXPECT_EQ(kind.addSetUp(nullptr, &reference), 100);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NationalLookup, testing::ValuesIn(kNationalLookupKinds),
                         [](const testing::TestParamInfo<NationalLookupKind>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

}  // namespace DeletionKinds_test

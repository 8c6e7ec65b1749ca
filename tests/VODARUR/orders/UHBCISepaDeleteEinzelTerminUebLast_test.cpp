// Deletions of dated SEPA single orders (HKCSL, HKDSL, HKBSL) run over the
// scripted kernel: which stock query each family puts (merged per account),
// which listed order a deletion takes and that the bank's pain message goes
// out byte for byte, the bank's order-data flag (made and as banks sent it,
// ../shared/data/fints, read in place) deciding query and pain message, and
// the COR1 deletion's descriptor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ParamNames.h"
#include "ScriptedDeletionKernel.h"
#include "SepaOrdersTestTools.h"
#include "SepaTerminDeletionTestTools.h"
#include "SepaTerminTestTools.h"
#include "UHBCISepaDeleteEinzelTerminUebLast.h"
#include "UHBCISepaEinzelTerminUebLast.h"

namespace UHBCISepaDeleteEinzelTerminUebLast_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace sepatermintest;
using sepatermindeletiontest::Kind;

namespace {

// What a family sends and is answered with.
struct Family {
    const char* deletion;
    const char* query;
    const char* answer;
    const char* parameter;
};

Family FamilyOf(Kind kind)
{
    switch (kind) {
    case Kind::kTransfer:
        return {"HKCSL", "HKCSB", "HICSB", "HICSLS"};
    case Kind::kB2B:
        return {"HKBSL", "HKBBS", "HIBBS", "HIBSLS"};
    case Kind::kCore:
    case Kind::kCor1:
        break;
    }
    return {"HKDSL", "HKDBS", "HIDBS", "HIDSLS"};
}

constexpr int32_t kFifth = (2027 << 16) | (1 << 8) | 5;
constexpr int32_t kTwentieth = (2027 << 16) | (1 << 8) | 20;

using SepaDeleteEinzelTerminTestBase = WithScriptedDeletionKernel<SepaOrderTest<&SepaDeleteEinzelTerminKernelRegistrations>>;

class SepaDeleteEinzelTerminTest : public SepaDeleteEinzelTerminTestBase {
protected:
    // The deletion of the order that Message(kind, date) sends.
    int32_t AddDeletion(CHBCIJob* job, Kind kind, int32_t date, const char* id)
    {
        return sepatermindeletiontest::AddEinzelTerminDeletion(job, &fRef, kind, date, id);
    }

    // The pain message the dated order itself went out with, as the bank
    // lists it back.
    std::string Message(Kind kind, int32_t date)
    {
        CHBCIAuftragsJob job(300);
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUser(kCountry, CKreditinstitutsCode(kBank), S("user1"), S(""), 0));
        job.SetUser(user.Get());
        int ref = 0;
        int32_t result = 0;
        if (kind == Kind::kTransfer) {
            result = HBCIAddSepaTerminUeberweisung(&job, &ref, S(kOwn).Pascal(), kCountry, kBank, S("").Pascal(),
                                                   S("Max Muster").Pascal(), S("DE89370400440532013000").Pascal(),
                                                   S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), 12.5,
                                                   S("EUR").Pascal(), S("Miete Januar").Pascal(), S("E2E-1").Pascal(),
                                                   S("").Pascal(), date);
        } else {
            const auto entry = kind == Kind::kCore   ? &HBCIAddSepaTerminLastschrift
                               : kind == Kind::kCor1 ? &HBCIAddSepaTerminCor1Lastschrift
                                                     : &HBCIAddSepaTerminFirmenLastschrift;
            result = entry(&job, &ref, S(kOwn).Pascal(), kCountry, kBank, S("").Pascal(), S("Verein e.V.").Pascal(),
                           S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(),
                           S("Erika Beispiel").Pascal(), 30.0, S("EUR").Pascal(), S("Beitrag").Pascal(),
                           S("E2E-2").Pascal(), S("").Pascal(), date, S("M-77").Pascal(), Date(2025, 3, 1), 2,
                           S("DE98ZZZ09999999999").Pascal(), S("").Pascal(), S("").Pascal(), S("").Pascal());
        }
        EXPECT_EQ(result, 0);
        auto* order = dynamic_cast<CHBCISepaEinzelAuftrag*>(job.FindAuftragsSegment(&ref, true, 1));
        if (order == nullptr)
            return "";
        order->Prepare();
        return PainMessageOf(*order);
    }

    int fRef = 0;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The pain message as a written segment carries it, closed by the order id.
std::string PainThenId(const std::string& pain, const std::string& id)
{
    return "@" + std::to_string(pain.size()) + "@" + pain + "+" + id + "'";
}

// ---- which listed order a deletion takes

struct TakeCase {
    const char* name;
    Kind kind;
};

const std::vector<TakeCase> kTakeCases = {
    {"Transfer", Kind::kTransfer}, {"Core", Kind::kCore}, {"Cor1", Kind::kCor1}, {"B2B", Kind::kB2B}};

class SepaDeleteEinzelTerminTake : public SepaDeleteEinzelTerminTest,
                                   public testing::WithParamInterface<TakeCase> {};

// Of a changed order, a similar one and the same one, the same one is taken
// although it comes last, and its pain message goes out as the bank sent it.
// (Debits read from pain.008.003.02 lack the debtor's address, without which
// two debits never agree exactly; the transfer shows the rule.)
TEST_F(SepaDeleteEinzelTerminTest, TheExactMatchBeatsTheFirstAndItsPainGoesOutAsItCame)
{
    // IBAN and BIC only, as the bank lists the account.
    AddBankSegment(Hispas('N'));
    const std::string message = Message(Kind::kTransfer, kFifth);
    ASSERT_TRUE(Contains(message, ">12.5<")) << message;
    ASSERT_TRUE(Contains(message, "<Nm>Erika Beispiel</Nm>")) << message;
    // The bank's copy keeps its own line break.
    const std::string exact = message + "\n";
    ASSERT_EQ(AddDeletion(&CreatedJob(), Kind::kTransfer, kFifth, ""), 0);
    Kernel().answers["HKCSB"] = {
        AnswerWire("HICSB", 1, Replaced(message, ">12.5<", ">12.51<"), "ID-CHANGED"),
        AnswerWire("HICSB", 1, Replaced(message, "<Nm>Erika Beispiel</Nm>", "<Nm>Erika-Beispiel</Nm>"),
                   "ID-SIMILAR"),
        AnswerWire("HICSB", 1, exact, "ID-EXACT")};

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    ASSERT_EQ(Kernel().sent.size(), 1U);
    EXPECT_TRUE(Contains(Kernel().sent[0], PainThenId(exact, "ID-EXACT"))) << Kernel().sent[0];
}

// Without the same one the first that means the same is taken (a listed
// order of another date means another order), and the bank's pain message
// goes out byte for byte.
TEST_P(SepaDeleteEinzelTerminTake, WithoutAnExactMatchTheFirstMatchIsTaken)
{
    const TakeCase& c = GetParam();
    const Family family = FamilyOf(c.kind);
    AddBankSegment(Hispas('N'));
    const std::string message = Message(c.kind, kFifth);
    const std::string similar = Replaced(message, "<Nm>Erika Beispiel</Nm>", "<Nm>Erika-Beispiel</Nm>");
    ASSERT_EQ(AddDeletion(&CreatedJob(), c.kind, kFifth, ""), 0);
    Kernel().answers[family.query] = {AnswerWire(family.answer, 1, Message(c.kind, kTwentieth), "ID-LATER"),
                                      AnswerWire(family.answer, 1, similar, "ID-FIRST"),
                                      AnswerWire(family.answer, 1, similar, "ID-SECOND")};

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    ASSERT_EQ(Kernel().queries.size(), 1U);
    EXPECT_EQ(Kernel().queries[0].rfind(std::string(family.query) + ":", 0), 0U) << Kernel().queries[0];
    ASSERT_EQ(Kernel().sent.size(), 1U);
    EXPECT_EQ(Kernel().sent[0].rfind(std::string(family.deletion) + ":", 0), 0U) << Kernel().sent[0];
    EXPECT_TRUE(Contains(Kernel().sent[0], PainThenId(similar, "ID-FIRST"))) << Kernel().sent[0];
}

INSTANTIATE_TEST_SUITE_P(Families, SepaDeleteEinzelTerminTake, testing::ValuesIn(kTakeCases),
                         [](const testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

// Two transfer deletions 5 and 20 days ahead share one HKCSB over both
// dates; each takes the id of its own listed order.
TEST_F(SepaDeleteEinzelTerminTest, DeletionsOfOneAccountShareOneQueryWithTheMergedRange)
{
    AddBankSegment(Hispas('N'));
    AddBankSegment("HICSBS:7:1:3+1+1+0+N:J'");
    CHBCIAuftragsJob& job = CreatedJob();
    ASSERT_EQ(AddDeletion(&job, Kind::kTransfer, kTwentieth, ""), 0);
    ASSERT_EQ(AddDeletion(&job, Kind::kTransfer, kFifth, ""), 0);
    Kernel().answers["HKCSB"] = {AnswerWire("HICSB", 1, Message(Kind::kTransfer, kFifth), "ID-5"),
                                 AnswerWire("HICSB", 1, Message(Kind::kTransfer, kTwentieth), "ID-20")};

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    ASSERT_EQ(Kernel().queries.size(), 1U);
    EXPECT_TRUE(Contains(Kernel().queries[0], "+20270105+20270120")) << Kernel().queries[0];
    ASSERT_EQ(Kernel().sent.size(), 2U);
    EXPECT_TRUE(Contains(Kernel().sent[0], "+ID-20'")) << Kernel().sent[0];
    EXPECT_TRUE(Contains(Kernel().sent[1], "+ID-5'")) << Kernel().sent[1];
}

// ---- the bank's order-data flag

struct OrderDataCase {
    const char* name;
    Kind kind;
    std::string parameter; // made wire text; empty: recorded or none
    const char* recorded;  // a bank's file with the family's parameter segment
    bool queried;          // a known id still queries the stock
    bool ownPain;          // without a taken answer the order's own pain message goes out
};

const std::vector<OrderDataCase> kOrderDataCases = {
    {"TransferWanted", Kind::kTransfer, "HICSLS:7:1:3+1+1+0+J'", nullptr, true, true},
    {"TransferNotWanted", Kind::kTransfer, "HICSLS:7:1:3+1+1+0+N'", nullptr, false, false},
    {"TransferNotSaid", Kind::kTransfer, "", nullptr, false, true},
    {"DebitNotWanted", Kind::kCore, "HIDSLS:7:1:3+1+1+0+N'", nullptr, false, false},
    {"Cor1Wanted", Kind::kCor1, "HIDSLS:7:1:3+1+1+0+J'", nullptr, true, true},
    {"B2BNotWanted", Kind::kB2B, "HIBSLS:7:1:3+1+1+0+N'", nullptr, false, false},
    {"DkbTransfer", Kind::kTransfer, "", "hbci4java-dkb-01-response.txt", false, false},
    {"DeutscheBankTransfer", Kind::kTransfer, "", "hbci4java-deutschebank-01-response.txt", false, false},
    {"HaspaTransfer", Kind::kTransfer, "", "hbci4java-haspa-01-response.txt", true, true},
    {"IngTransfer", Kind::kTransfer, "", "phpfints-ingdiba-01-response.txt", true, true},
    {"DeutscheBankDebit", Kind::kCore, "", "hbci4java-deutschebank-01-response.txt", true, true},
    {"GlsB2B", Kind::kB2B, "", "phpfints-gls-01-response.txt", true, true},
};

class SepaDeleteEinzelTerminOrderData : public SepaDeleteEinzelTerminTest,
                                        public testing::WithParamInterface<OrderDataCase> {};

// A deletion that knows its id queries only a bank that wants order data;
// a bank that wants none gets the descriptor without a pain message.
TEST_P(SepaDeleteEinzelTerminOrderData, KnownIdQueriesAndSendsOrderDataOnlyWhenTheBankWantsThem)
{
    const OrderDataCase& c = GetParam();
    const Family family = FamilyOf(c.kind);
    AddBankSegment(Hispas('N'));
    if (c.recorded != nullptr) {
        const std::string text = RecordedSegment(c.recorded, family.parameter, 1);
        if (text.empty())
            GTEST_SKIP() << "recorded parameters absent: " << RecordedFile(c.recorded);
        CRefCountingPtr_AC<CHBCISegment> read = ReadSegment(text);
        auto* parameter = dynamic_cast<CHBCIBPDSepaDeleteEinzelTerminTransfer*>(read.Get());
        ASSERT_NE(parameter, nullptr) << text;
        EXPECT_EQ(parameter->GetSegmentCode().View(), family.parameter);
        CHBCIElementErrorLog::Clear();
        EXPECT_TRUE(parameter->IsValid(true)) << text;
        EXPECT_EQ(parameter->AreAuftragsdatenErforderlich(), c.queried) << text;
        AddBankSegment(text);
    } else if (!c.parameter.empty()) {
        AddBankSegment(c.parameter);
    }
    ASSERT_EQ(AddDeletion(&CreatedJob(), c.kind, kFifth, "ID-KNOWN"), 0);
    // A listed order under another id: nothing of it is taken.
    Kernel().answers[family.query] = {AnswerWire(family.answer, 1, Message(c.kind, kTwentieth), "ID-OTHER")};

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    EXPECT_EQ(Kernel().queries.size(), c.queried ? 1U : 0U);
    EXPECT_EQ(Kernel().modes.size(), c.queried ? 2U : 1U);
    ASSERT_EQ(Kernel().sent.size(), 1U);
    const std::string& sent = Kernel().sent[0];
    EXPECT_EQ(sent.rfind(std::string(family.deletion) + ":", 0), 0U) << sent;
    EXPECT_TRUE(Contains(sent, "xsd?:pain.00")) << "the descriptor goes out in any case: " << sent;
    if (c.ownPain) {
        EXPECT_TRUE(Contains(sent, "<Nm>Erika Beispiel</Nm>")) << sent;
        EXPECT_FALSE(Contains(sent, "ID-OTHER")) << sent;
    } else {
        EXPECT_FALSE(Contains(sent, "@")) << sent;
    }
    EXPECT_TRUE(Contains(sent, "+ID-KNOWN'")) << sent;
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaDeleteEinzelTerminOrderData, testing::ValuesIn(kOrderDataCases),
                         [](const testing::TestParamInfo<OrderDataCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the COR1 descriptor

struct Cor1Case {
    const char* name;
    std::vector<std::string> parameters;
    const char* descriptor; // pain version sent
};

const std::string kNoOrderData = "HIDSLS:7:1:3+1+1+0+N'";

const std::vector<Cor1Case> kCor1Cases = {
    {"OwnCor1Format",
     {kNoOrderData, "HIDSCS:7:1:3+1+1+0+2:28:2:28::urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.008.001.02'"},
     "008.001.02"},
    {"NoCor1Parameters", {kNoOrderData}, "008.003.02"},
};

class SepaDeleteEinzelTerminCor1 : public SepaDeleteEinzelTerminTest, public testing::WithParamInterface<Cor1Case> {};

// A COR1 deletion names the format of the bank's dated COR1 parameters;
// without them it chooses as a CORE deletion does. The bank wants no order
// data: descriptor, an empty pain message, the order id.
TEST_P(SepaDeleteEinzelTerminCor1, TakesItsDescriptorFromTheDatedCor1Parameters)
{
    const Cor1Case& c = GetParam();
    AddBankSegment(Hispas('N'));
    for (const std::string& parameter : c.parameters)
        AddBankSegment(parameter);
    ASSERT_EQ(AddDeletion(&CreatedJob(), Kind::kCor1, kFifth, "ID-KNOWN"), 0);
    ASSERT_EQ(AddDeletion(&CreatedJob(), Kind::kCore, kFifth, "ID-CORE"), 0);

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    ASSERT_EQ(Kernel().sent.size(), 2U);
    EXPECT_EQ(Kernel().sent[0].rfind("HKDSL:", 0), 0U) << Kernel().sent[0];
    EXPECT_TRUE(Contains(Kernel().sent[0], std::string("xsd?:pain.") + c.descriptor + "++ID-KNOWN'"))
        << Kernel().sent[0];
    EXPECT_TRUE(Contains(Kernel().sent[1], "xsd?:pain.008.003.02++ID-CORE'")) << Kernel().sent[1];
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaDeleteEinzelTerminCor1, testing::ValuesIn(kCor1Cases),
                         [](const testing::TestParamInfo<Cor1Case>& info) { return std::string(info.param.name); });

} // namespace

}  // namespace UHBCISepaDeleteEinzelTerminUebLast_test

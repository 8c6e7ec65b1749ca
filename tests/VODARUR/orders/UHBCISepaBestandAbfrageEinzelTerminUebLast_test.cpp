// Stock queries of dated SEPA single orders (HKCSB, HKDBS, HKBBS): the date
// range and pain formats against made and recorded parameters
// (../shared/data/fints, read in place); answers that carry the pain message
// of a dated order we made, read back through the reading entries; the debit
// kind a debit answer gives when its message names none; the matching of two
// answers as a decision table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OrdersAnswerTools.h"
#include "ParamNames.h"
#include "SepaOrdersTestTools.h"
#include "SepaTerminTestTools.h"
#include "UHBCISepaBestandAbfrageEinzelTerminUebLast.h"
#include "UHBCISepaEinzelTerminUebLast.h"

namespace UHBCISepaBestandAbfrageEinzelTerminUebLast_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace sepatermintest;

namespace {

using AddEntry = int32_t (*)(CHBCIJob*, void*, const unsigned char*, int32_t, const unsigned char*,
                             const unsigned char*, int32_t, int32_t);


// Registers the orders as well as the queries, because the answers built here carry the pain
// message of a real dated order, and DatedOrderMessage has to make that order first.
class SepaBestandEinzelTerminTest
    : public SepaAnswerTest<&SepaEinzelTerminKernelRegistrations, &SepaBestandAbfrageEinzelTerminKernelRegistrations> {
protected:
    // Gives null when no segment is found for ref or when the one found is of another type, so
    // callers assert on the result before they use it.
    CHBCISepaBestandAbfrageEinzelTerminTransfer* QueryOf(void* ref)
    {
        return dynamic_cast<CHBCISepaBestandAbfrageEinzelTerminTransfer*>(Job().FindAuftragsSegment(ref, true, 1));
    }

    // The pain message of a dated order made through its entry: a credit
    // transfer of 12.50, or a core debit of 30.00.
    std::string DatedOrderMessage(bool debit)
    {
        // A job of its own, so that the test's job holds the query only.
        CHBCIAuftragsJob job(300);
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUser(kCountry, CKreditinstitutsCode(kBank), S("user1"), S(""), 0));
        job.SetUser(user.Get());
        int ref = 0;
        int32_t result = 0;
        if (debit) {
            // The S(...) temporaries live until the end of the whole call expression, so the text
            // pointers are valid for the call and must not be kept beyond it. M-77, sequence 2 and
            // 30.0 are read back in DebitAnswersGiveTheFamilysDefaultKind, so a change here has to
            // be made there too.
            result = HBCIAddSepaTerminLastschrift(
                &job, &ref, S(kOwn).Pascal(), kCountry, kBank, S("").Pascal(), S("Verein e.V.").Pascal(),
                S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), 30.0,
                S("EUR").Pascal(), S("Beitrag").Pascal(), S("E2E-2").Pascal(), S("").Pascal(), kAusfuehrung,
                S("M-77").Pascal(), Date(2025, 3, 1), 2, S("DE98ZZZ09999999999").Pascal(), S("").Pascal(),
                S("").Pascal(), S("").Pascal());
        } else {
            // The name Erika Beispiel, the amount 12.5 and kAusfuehrung are what
            // TheTransferAnswerGivesTheHeldOrder expects to read back. The matching test also
            // searches the message for this amount.
            result = HBCIAddSepaTerminUeberweisung(&job, &ref, S(kOwn).Pascal(), kCountry, kBank, S("").Pascal(),
                                                   S("Max Muster").Pascal(), S("DE89370400440532013000").Pascal(),
                                                   S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), 12.5,
                                                   S("EUR").Pascal(), S("Miete Januar").Pascal(), S("E2E-1").Pascal(),
                                                   S("").Pascal(), kAusfuehrung);
        }
        // An ASSERT would not compile here, since it returns void from a function that returns a
        // string. A failure is therefore recorded and the code runs on to the null check.
        EXPECT_EQ(result, 0);
        auto* order = dynamic_cast<CHBCISepaEinzelAuftrag*>(job.FindAuftragsSegment(&ref, true, 1));
        // Empty text is the sign of failure. The callers stop on it, either by testing for
        // emptiness or by asserting that a certain fragment is in the message.
        if (order == nullptr)
            return "";
        // The message is taken only after Prepare. A block that is still null gives the same empty
        // text as a missing order.
        order->Prepare();
        const HBCISecByteBlock* block = order->fPainMessage.GetBlock();
        // The text is copied by the block's size, so nothing depends on a terminator. A copy is
        // needed because the job is local and is gone by the time the caller looks at the result.
        return block != nullptr ? std::string(reinterpret_cast<const char*>(block->data()), block->size()) : "";
    }

    // Its address, not its value, ties an order to the test: the add entry, QueryOf and the
    // reading entries are all given &fRef, and the value stays 0 here.
    int fRef = 0;
};

// ---- the date range and the pain formats

struct QueryCase {
    const char* name;
    const char* query;
    std::string parameter; // wire text; "" none
    // Takes precedence over parameter, which is not looked at when this is set.
    const char* recorded;  // a bank's file with the family's parameter segment in its place
    // Holds for both ends of the range: either both dates are in the query or neither is.
    bool datesSent;
    // Compared in length and order, so a surplus or swapped descriptor fails as well.
    std::vector<std::string> descriptors; // version numbers, in order
};

// In the wire syntax ? escapes the character after it, so ?: is a colon inside the text and not a
// separator. The test compares with plain colons and so also checks that the escapes are removed
// on reading.
const char* const kPainPrefix = "urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.";

// In the made segments the last J or N decides about the dates, and a bank without the segment
// gets none. Without formats of its own, a transfer query lists 001.003.03 and 001.001.03 out of
// the general HISPAS. In the row with own formats the bank names 001.001.03 and 008.001.02: the
// debit format is left out of the transfer query, and 001.003.03 is gone too, so the family's own
// list replaces the general one.
const std::vector<QueryCase> kQueryCases = {
    {"transfers, range allowed", "HKCSB", "HICSBS:7:1:3+1+1+0+N:J'", nullptr, true, {"001.003.03", "001.001.03"}},
    {"transfers, range not allowed", "HKCSB", "HICSBS:7:1:3+1+1+0+N:N'", nullptr, false,
     {"001.003.03", "001.001.03"}},
    {"transfers, no parameters", "HKCSB", "", nullptr, false, {"001.003.03", "001.001.03"}},
    {"transfers, own formats", "HKCSB", std::string("HICSBS:7:2:3+1+1+0+N:J:") + kPainPrefix + "001.001.03:" +
                                            kPainPrefix + "008.001.02'",
     nullptr, true, {"001.001.03"}},
    {"debits, range allowed", "HKDBS", "HIDBSS:7:1:3+1+1+0+N:J'", nullptr, true, {"008.003.02"}},
    {"business debits, no parameters", "HKBBS", "", nullptr, false, {"008.003.02"}},
    {"recorded transfers J", "HKCSB", "", "hbci4java-spk-muldental-03-response.txt", true,
     {"001.003.03", "001.001.03"}},
    {"recorded transfers N", "HKCSB", "", "phpfints-atruvia-01-response.txt", false, {"001.003.03", "001.001.03"}},
    {"recorded debits N", "HKDBS", "", "phpfints-gls-01-response.txt", false, {"008.003.02"}},
    {"recorded business debits N", "HKBBS", "", "hbci4java-deutschebank-01-response.txt", false, {"008.003.02"}},
};

// Any code other than HKCSB and HKDBS ends at the business debits. A mistyped code in the table is
// still noticed, because the test compares the query's segment code with the row.
AddEntry AddEntryOf(const std::string& query)
{
    if (query == "HKCSB")
        return &HBCIAddSepaTerminUeberweisungBestand;
    return query == "HKDBS" ? &HBCIAddSepaTerminLastschriftBestand : &HBCIAddSepaTerminFirmenLastschriftBestand;
}

// Needed for the recorded rows only, to pick the family's parameter segment out of the bank's
// file; made rows carry the code in their own text.
std::string ParameterCodeOf(const std::string& query)
{
    return query == "HKCSB" ? "HICSBS" : query == "HKDBS" ? "HIDBSS" : "HIBBSS";
}

// The parameter is an index into kQueryCases, so that the test body and the name generator reach
// the same row.
class SepaBestandEinzelTerminQueries : public SepaBestandEinzelTerminTest,
                                       public testing::WithParamInterface<std::size_t> {};

TEST_P(SepaBestandEinzelTerminQueries, SendTheBanksFormatsAndDatesOnlyWhereTaken)
{
    const QueryCase& c = kQueryCases[GetParam()];
    // The bank's segments go in before the query is added, because dates and formats are checked
    // straight after the add, with no write in between.
    AddBankSegment(Hispas('N'));
    if (c.recorded != nullptr) {
        const std::string text = RecordedSegment(c.recorded, ParameterCodeOf(c.query), 1);
        // Without the recorded text the row is skipped and not failed, so a run lacking the shared
        // data can still pass; such a row then checks nothing.
        if (text.empty())
            GTEST_SKIP() << "recorded parameters absent: " << RecordedFile(c.recorded);
        AddBankSegment(text);
    } else if (!c.parameter.empty()) {
        AddBankSegment(c.parameter);
    }
    // Each row asks for December 2026, also where the bank takes no range. The entry still returns
    // 0 then and leaves the dates out without an error.
    ASSERT_EQ(AddEntryOf(c.query)(&Job(), &fRef, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), S("").Pascal(),
                                  Date(2026, 12, 1), Date(2026, 12, 31)),
              0);
    CHBCISepaBestandAbfrageEinzelTerminTransfer* query = QueryOf(&fRef);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(T(query->GetSegmentCode()), c.query);
    EXPECT_EQ(query->fVonDatum.IsAvailable(), c.datesSent);
    EXPECT_EQ(query->fBisDatum.IsAvailable(), c.datesSent);
    auto& list = query->fSepaDescriptors.GetList();
    // An ASSERT, because the loop below would read past the end of a list that is too short.
    ASSERT_EQ(static_cast<std::size_t>(list.GetCount()), c.descriptors.size());
    for (std::size_t i = 0; i < c.descriptors.size(); ++i) {
        // The list counts from 1 and the vector from 0, so i = 0 is compared with At(1).
        EXPECT_EQ(T(list.At(static_cast<int32_t>(i) + 1)->GetValue()),
                  "urn:iso:std:iso:20022:tech:xsd:pain." + c.descriptors[i]);
    }
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(query->IsValid(true));
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaBestandEinzelTerminQueries, testing::Range<std::size_t>(0, kQueryCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // gtest wants unique names made of letters, digits and underscores,
                             // while the row names hold spaces and commas. The name is therefore
                             // built from the index and the row name together.
                             return paramnames::Indexed(info.param, kQueryCases[info.param].name);
                         });

// A query the bank continues (code 3040) goes out again with the point the
// bank named, after the dates and the unset maximum.
TEST_F(SepaBestandEinzelTerminTest, AContinuedQueryCarriesTheContinuationPoint)
{
    AddBankSegment(Hispas('N'));
    AddBankSegment("HICSBS:7:1:3+1+1+0+N:J'");
    // The argument after the bank code is null here and an empty string in the test of the
    // formats; the entry has to return 0 for both.
    ASSERT_EQ(HBCIAddSepaTerminUeberweisungBestand(&Job(), &fRef, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                                   nullptr, Date(2026, 12, 1), Date(2026, 12, 31)),
              0);
    CHBCISepaBestandAbfrageEinzelTerminTransfer* query = QueryOf(&fRef);
    ASSERT_NE(query, nullptr);
    // The point is set by hand, so no answer with code 3040 has to be played through the job.
    query->SetAufsetzPunkt(S("P-0815"));
    TempHBCISecByteBlockStream out(4096, 4096);
    int32_t last = 0;
    query->Write(out, last);
    const std::string wire(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<std::size_t>(out.GetSize()));
    // Read from the left: the two dates, nothing between the next two plus signs for the maximum,
    // the point, and the mark that ends the segment.
    const std::string tail = "+20261201+20261231++P-0815'";
    // Guards the subtraction below. The tail has 27 characters; with a shorter wire the unsigned
    // difference would wrap round and substr would throw.
    ASSERT_GE(wire.size(), tail.size()) << wire;
    EXPECT_EQ(wire.substr(wire.size() - tail.size()), tail) << wire;
    // back holds the reference to the segment, while read is a plain pointer into it and is valid
    // only as long as back lives.
    CRefCountingPtr_AC<CHBCISegment> back = ReadSegment(wire);
    auto* read = dynamic_cast<CHBCISepaBestandAbfrageEinzelTerminTransfer*>(back.Get());
    ASSERT_NE(read, nullptr) << wire;
    EXPECT_EQ(T(read->fAufsetzpunkt.GetValue()), "P-0815");
}

// ---- answers read back

TEST_F(SepaBestandEinzelTerminTest, TheTransferAnswerGivesTheHeldOrder)
{
    AddBankSegment(Hispas('N'));
    const std::string message = DatedOrderMessage(false);
    ASSERT_FALSE(message.empty());
    ASSERT_EQ(HBCIAddSepaTerminUeberweisungBestand(&Job(), &fRef, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                                   nullptr, 0, 0),
              0);
    // Both answers carry the same message and only the first names an order id, so the id shows
    // which of the two an index has reached.
    Answer(OrderOf(&fRef), {AnswerWire("HICSB", 1, message, "ORDER-7"), AnswerWire("HICSB", 2, message, "")});
    HBCISepaKontoverbindungRecord konto{};
    CStr255_AC name;
    CStr255_AC id;
    double amount = 0;
    int32_t date = 0;
    // Answers are counted from 1. Outputs the test does not look at are passed as null, and the
    // call must still succeed.
    ASSERT_EQ(HBCIGetSepaTerminUeberweisungBestand(&Job(), &fRef, 1, &konto, nullptr, nullptr, nullptr,
                                                   name.Pascal(), &amount, nullptr, nullptr, nullptr, nullptr, &date,
                                                   id.Pascal()),
              0);
    EXPECT_EQ(T(name), "Erika Beispiel");
    EXPECT_DOUBLE_EQ(amount, 12.5);
    EXPECT_EQ(date, kAusfuehrung);
    EXPECT_EQ(T(id), "ORDER-7");
    // The IBAN is a length-prefixed string: the first byte holds the length and the text starts
    // one byte later.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(konto.iban + 1), konto.iban[0]), kOwnIBAN);
    ASSERT_EQ(HBCIGetSepaTerminUeberweisungBestand(&Job(), &fRef, 2, &konto, nullptr, nullptr, nullptr, nullptr,
                                                   &amount, nullptr, nullptr, nullptr, nullptr, &date, id.Pascal()),
              0);
    // The buffer still held ORDER-7 from the first read, so an answer without an id has to
    // overwrite it with empty text.
    EXPECT_EQ(T(id), "");
    CStr255_AC untouched("before");
    EXPECT_EQ(HBCIGetSepaTerminUeberweisungBestand(&Job(), &fRef, 3, &konto, nullptr, nullptr, nullptr, nullptr,
                                                   &amount, nullptr, nullptr, nullptr, nullptr, &date,
                                                   untouched.Pascal()),
              -32511);
    // Index 3 lies past the two answers. The failing call must leave the caller's buffer as it
    // was.
    EXPECT_EQ(T(untouched), "before");
}

struct KindCase {
    const char* name;
    const char* answer;
    // Cuts the LclInstrm element out of the message, so that the kind can come only from the
    // answer's family.
    bool dropKind;
    int16_t kind;
};

// Without a kind in the message HIDBS gives 1 and HIBBS gives 2. The last row shows that a named
// kind wins: CORE inside a HIBBS answer gives 1, not the family's 2.
const std::vector<KindCase> kKindCases = {
    {"HIDBS without kind", "HIDBS", true, 1},
    {"HIBBS without kind", "HIBBS", true, 2},
    {"HIBBS with CORE", "HIBBS", false, 1},
};

class SepaBestandEinzelTerminKinds : public SepaBestandEinzelTerminTest,
                                     public testing::WithParamInterface<std::size_t> {};

TEST_P(SepaBestandEinzelTerminKinds, DebitAnswersGiveTheFamilysDefaultKind)
{
    const KindCase& c = kKindCases[GetParam()];
    AddBankSegment(Hispas('N'));
    std::string message = DatedOrderMessage(true);
    // Checked for every row: where the element is to be cut out it must have been there, and where
    // it stays it must be what gives the kind.
    ASSERT_NE(message.find("<LclInstrm><Cd>CORE</Cd></LclInstrm>"), std::string::npos) << message;
    if (c.dropKind)
        message = Replaced(message, "<LclInstrm><Cd>CORE</Cd></LclInstrm>", "");
    // One flag picks both the add and the get entry, which have to be of the same family as the
    // answer.
    const bool firmen = std::string(c.answer) == "HIBBS";
    const auto add = firmen ? &HBCIAddSepaTerminFirmenLastschriftBestand : &HBCIAddSepaTerminLastschriftBestand;
    ASSERT_EQ(add(&Job(), &fRef, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr, 0, 0), 0);
    Answer(OrderOf(&fRef), {AnswerWire(c.answer, 2, message, "D-1")});
    const auto get = firmen ? &HBCIGetSepaTerminFirmenLastschriftBestand : &HBCIGetSepaTerminLastschriftBestand;
    HBCISepaKontoverbindungRecord konto{};
    double amount = 0;
    int32_t date = 0;
    int32_t mandatsDatum = 0;
    // Starts outside the expected values 1 and 2, so an entry that never sets it is noticed.
    int16_t kind = -1;
    int16_t sequence = 0;
    CStr255_AC mandat;
    CStr255_AC id;
    ASSERT_EQ(get(&Job(), &fRef, 1, &konto, nullptr, nullptr, nullptr, nullptr, &amount, nullptr, nullptr, nullptr,
                  nullptr, &date, mandat.Pascal(), &mandatsDatum, &kind, &sequence, nullptr, id.Pascal(), nullptr,
                  nullptr, nullptr),
              0);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(T(mandat), "M-77");
    EXPECT_EQ(sequence, 2);
    EXPECT_DOUBLE_EQ(amount, 30.0);
    EXPECT_EQ(T(id), "D-1");
    // A debit answer is no transfer answer.
    EXPECT_EQ(HBCIGetSepaTerminUeberweisungBestand(&Job(), &fRef, 1, &konto, nullptr, nullptr, nullptr, nullptr,
                                                   &amount, nullptr, nullptr, nullptr, nullptr, &date, nullptr),
              -32511);
}

INSTANTIATE_TEST_SUITE_P(Answers, SepaBestandEinzelTerminKinds, testing::Range<std::size_t>(0, kKindCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kKindCases[info.param].name);
                         });

// ---- matching

struct MatchCase {
    const char* name;
    const char* idA;
    const char* idB;
    // The second answer gets 12.51 in place of 12.5; the first stays as made.
    bool otherAmount;
    bool otherAccount;
    bool same;
    // Expected value of the output flag, which is stricter than same: account and content must
    // agree as well.
    bool exact;
};

// When both ids are given they alone decide about same: X1 and X1 match even with 12.5 against
// 12.51, and X1 and X2 do not match even with equal orders. As soon as one id is empty, account
// and content decide. Exact is true only in the rows where account and content agree and no two
// ids contradict each other.
const std::vector<MatchCase> kMatchCases = {
    {"same id, same order", "X1", "X1", false, false, true, true},
    {"same id, other amount", "X1", "X1", true, false, true, false},
    {"same id, other account", "X1", "X1", false, true, true, false},
    {"other ids, same order", "X1", "X2", false, false, false, false},
    {"one id empty, same order", "X1", "", false, false, true, true},
    {"one id empty, other amount", "", "X2", true, false, false, false},
    {"no ids, other account", "", "", false, true, false, false},
};

class SepaBestandEinzelTerminMatch : public SepaBestandEinzelTerminTest,
                                     public testing::WithParamInterface<std::size_t> {};

TEST_P(SepaBestandEinzelTerminMatch, DecidesByIdsAccountAndContent)
{
    const MatchCase& c = kMatchCases[GetParam()];
    AddBankSegment(Hispas('N'));
    const std::string message = DatedOrderMessage(false);
    // Without this fragment the replacement would have nothing to change, and the rows with
    // another amount would compare equal orders. The brackets make sure that the whole element
    // text is meant.
    ASSERT_NE(message.find(">12.5<"), std::string::npos) << message;
    const std::string other = c.otherAmount ? Replaced(message, ">12.5<", ">12.51<") : message;
    const std::string account =
        c.otherAccount ? "DE89370400440532013000:COBADEFF" : "DE02120300000000202051:BYLADEM1001";
    // The first answer uses the helper's default account, the second is given one explicitly. The
    // rows that expect an exact match rely on that default being the same as the DE02 account
    // above.
    CRefCountingPtr_AC<CHBCISegment> a = ReadAnswer(AnswerWire("HICSB", 1, message, c.idA));
    CRefCountingPtr_AC<CHBCISegment> b = ReadAnswer(AnswerWire("HICSB", 1, other, c.idB, account));
    const auto* left = dynamic_cast<const CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung*>(a.Get());
    const auto* right = dynamic_cast<const CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung*>(b.Get());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // Each side must have got its one order out of the message, so that the comparison does not
    // run on empty lists.
    ASSERT_EQ(left->GetAuftragsList().GetCount(), 1);
    ASSERT_EQ(right->GetAuftragsList().GetCount(), 1);
    // Starts as the opposite of the expected value, so the function has to set it in every row,
    // including those where the answers do not match.
    bool exact = !c.exact;
    EXPECT_EQ(MeansSameSepaData(*left, *right, exact), c.same);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Answers, SepaBestandEinzelTerminMatch, testing::Range<std::size_t>(0, kMatchCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kMatchCases[info.param].name);
                         });

} // namespace

}  // namespace UHBCISepaBestandAbfrageEinzelTerminUebLast_test

// SEPA account connections: HKSPA and HISPA per version, the recorded HISPA
// answers of ../shared/data/fints/, the connections counted over several
// answers, storing them with the access's UPD and the lookup of one
// account's connection into the 1284-byte host record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CHBCIUPDListElementList.h"
#include "ParamNames.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "UmsatzAbfrageTestTools.h"

namespace UHBCISepaKontoverbindungAnfordern_test {

using namespace umsatztest;

namespace {

// The element errors reported so far, for failure messages.
std::string ReportedErrors()
{
    // Each entry becomes "code field (parameter); ", so an empty log gives an empty text.
    std::string text;
    for (const HBCIElementErrorRecord& e : CHBCIElementErrorLog::Entries())
        text += std::to_string(e.code) + " " + std::string(e.fieldName.View()) + " (" + std::string(e.parameter.View()) +
                "); ";
    return text;
}

const CKreditinstitutsCode kBankCode(kBank);

// The access's UPD in the process-wide store for the span of a test.
class SepaKontoverbindungen : public UmsatzAbfrageTest {
protected:
    void SetUp() override
    {
        UmsatzAbfrageTest::SetUp();
        // Registration comes before any test body, because the tests create HKSPA by name and
        // version and read HISPA from text.
        RegisterSepaKontoverbindungSegments();
    }
    void TearDown() override
    {
        // The store is a singleton that outlives the fixture. Without emptying it, the tests that
        // expect no UPD would find those of an earlier test.
        CHBCIUPDListElementList::GetInstance().RemoveAll();
        UmsatzAbfrageTest::TearDown();
    }
    // The one key used for adding, finding and storing. It has to agree with the arguments 300,
    // kCountry, kBank and "kunde" that the tests pass to the HBCI functions, or those would look
    // up a different access.
    CHBCIUPDZugang Zugang() const { return {kCountry, kBankCode, S("kunde"), 300}; }
    // Returns a reference into the store, which must not be used once RemoveAll has run.
    CHBCIInternUPDSepaKontoverbindungen& AddUPD()
    {
        CRefCountingPtr_AC<CHBCISegment> hiupa = ReadSegmentText("HIUPA:4:4:4+kunde+3+0'");
        CHBCIUPDListElementList::GetInstance().AddElement(Zugang(), *dynamic_cast<CHBCIUPDAllgemein*>(hiupa.Get()));
        // Adding the HIUPA alone is enough: the store then has a connections record for the
        // access, still without connections.
        return *CHBCIUPDListElementList::GetInstance().FindSepaKontoverbindungen(Zugang());
    }
};

TEST_F(SepaKontoverbindungen, TheOrderCarriesContinuationElementsFromVersionTwo)
{
    // Setting the continuation point is accepted in all three versions, but version 1 has no
    // element for it and writes the segment without "weiter".
    for (int32_t version = 1; version <= 3; ++version) {
        CRefCountingPtr_AC<CHBCISegment> made(CreateRegisteredSegment("HKSPA", version, nullptr));
        auto* order = dynamic_cast<CHBCISepaKontoverbindungAnfordern*>(made.Get());
        ASSERT_NE(order, nullptr) << version;
        order->SetAufsetzPunkt(S("weiter"));
        TempHBCISecByteBlockStream stream(0, 256);
        int32_t last = 0;
        order->Write(stream, last);
        const std::string wire(reinterpret_cast<const char*>(stream.GetBuffer()),
                               static_cast<std::size_t>(stream.GetSize()));
        // Compares two truth values, so version 1 passes only if the text is missing, and versions
        // 2 and 3 only if it is there.
        EXPECT_EQ(wire.find("weiter") != std::string::npos, version >= 2) << wire;
    }
}

struct RecordedHISPA {
    const char* file;
    int32_t count;
    const char* firstIBAN;
};

// The IBANs in the recordings have xx in place of check digits, so they are compared as plain
// text.
const RecordedHISPA kRecorded[] = {
    {"phpfints-consors-07-response.txt", 4, "DExxABCDEFGH0123456789"},
    {"phpfints-dkb-07-response.txt", 1, "DExxABCDEFGH1234567890"},
    {"phpfints-ingdiba-04-response.txt", 2, "DExxABCDEFGH1234567890"},
};

class RecordedSepaAnswers : public SepaKontoverbindungen, public testing::WithParamInterface<RecordedHISPA> {};

TEST_P(RecordedSepaAnswers, GiveTheirConnections)
{
    const auto file = Recorded(GetParam().file);
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    const auto found = ReadRecordedWithEnvelope(file, "HISPA");
    ASSERT_EQ(found.size(), 1u);
    const auto* hispa = dynamic_cast<const CHBCISepaKontoverbindungAntwort*>(found[0].Get());
    ASSERT_NE(hispa, nullptr);
    EXPECT_TRUE(found[0]->IsValid(true));
    // Must stop the test on a mismatch, because the lines below go straight to the first
    // connection. Members count from 1.
    ASSERT_EQ(hispa->fKontoverbindungen.GetCount(), GetParam().count);
    EXPECT_EQ(hispa->fKontoverbindungen.At(1)->fIBAN.GetValue().View(), GetParam().firstIBAN);
    EXPECT_EQ(hispa->fKontoverbindungen.At(1)->fKontoVerbindung.fKreditInstitut.fCountryCode.GetValue(), 280);
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << ReportedErrors();
}

INSTANTIATE_TEST_SUITE_P(Banks, RecordedSepaAnswers, testing::ValuesIn(kRecorded),
                         [](const testing::TestParamInfo<RecordedHISPA>& info) {
                             return paramnames::Identifier(info.param.file);
                         });

// Two answers to one order with 3 and 2 connections.
void AddTwoAnswers(AnswerJob& job)
{
    // Each group reads: SEPA flag, IBAN, BIC, account number, sub-account, country, bank code. The
    // doubled colon after the account number is an empty sub-account.
    job.Add("HISPA:4:3:3+J:DE01:BIC1:1::280:12030000+J:DE02:BIC1:2::280:12030000+J:DE03:BIC1:3::280:12030000'");
    // Number 5 in the overall count is not a SEPA account: its flag is N, and IBAN and BIC are
    // empty. It is still counted and stored like the others.
    job.Add("HISPA:5:3:3+J:DE04:BIC1:4::280:12030000+N:::5::280:12030000'");
}

TEST_F(SepaKontoverbindungen, AreCountedOverTheAnswersInOrder)
{
    AnswerJob job;
    AddTwoAnswers(job);
    const CHBCISepaKontoVerbindung* kv = nullptr;
    // The first answer holds three connections, so number 4 is the first one of the second answer
    // (4 - 3 = 1).
    ASSERT_EQ(HBCIGetSepaKontoverbindungAntwort(&job, job.Reference(), true, 4, &kv), 0);
    EXPECT_EQ(kv->fIBAN.GetValue().View(), "DE04");
    // Going back from 4 to 3 shows that each call counts from the beginning and does not continue
    // from the last position.
    ASSERT_EQ(HBCIGetSepaKontoverbindungAntwort(&job, job.Reference(), true, 3, &kv), 0);
    EXPECT_EQ(kv->fIBAN.GetValue().View(), "DE03");
    // Numbers run from 1 to 5 here, so 6 and 0 lie just outside the range on either side.
    EXPECT_EQ(HBCIGetSepaKontoverbindungAntwort(&job, job.Reference(), true, 6, &kv), kHBCIErrNoSuchAntwort);
    EXPECT_EQ(HBCIGetSepaKontoverbindungAntwort(&job, job.Reference(), true, 0, &kv), kHBCIErrNoSuchAntwort);
    // Number 1 exists with the flag set; with only the flag changed there is no such answer. A
    // null job is a different error, 100.
    EXPECT_EQ(HBCIGetSepaKontoverbindungAntwort(&job, job.Reference(), false, 1, &kv), kHBCIErrNoSuchAntwort);
    EXPECT_EQ(HBCIGetSepaKontoverbindungAntwort(nullptr, job.Reference(), true, 1, &kv), 100);
}

TEST_F(SepaKontoverbindungen, AreStoredOnlyWhereUPDExist)
{
    AnswerJob job;
    AddTwoAnswers(job);
    // Starts at a value that is neither 0 nor 1, so the later checks can pass only if the function
    // really wrote its result.
    uint8_t must = 7;
    // No UPD: nothing is stored and the caller is told so.
    EXPECT_EQ(StoreSepaKontoverbindungen(job, job.Reference(), true, Zugang()), kHBCIErrNoSuchAntwort);
    EXPECT_EQ(HBCIMustRequestSepaKontoverbindungen(300, kCountry, S(kBank).Pascal(), S("kunde").Pascal(), &must),
              kHBCIErrNoSuchAntwort);

    CHBCIInternUPDSepaKontoverbindungen& stored = AddUPD();
    stored.SetMustRequest(true);
    ASSERT_EQ(HBCIMustRequestSepaKontoverbindungen(300, kCountry, S(kBank).Pascal(), S("kunde").Pascal(), &must), 0);
    EXPECT_EQ(must, 1);
    // Starts over with a new record, so the reference stored is dead from here on and fresh takes
    // its place.
    CHBCIUPDListElementList::GetInstance().RemoveAll();
    CHBCIInternUPDSepaKontoverbindungen& fresh = AddUPD();
    fresh.SetMustRequest(true);
    EXPECT_EQ(StoreSepaKontoverbindungen(job, job.Reference(), true, Zugang()), 0);
    // All 3 + 2 connections are stored, including the one that is not SEPA; leaving that one out
    // is up to the lookup.
    EXPECT_EQ(fresh.fKontoverbindungen.GetCount(), 5);
    // Storing clears the request flag set above, so the connections are not asked for again. The
    // exported query below then reports 0.
    EXPECT_FALSE(fresh.MustRequest());
    EXPECT_TRUE(CHBCIUPDListElementList::GetInstance().IsChanged());
    ASSERT_EQ(HBCIMustRequestSepaKontoverbindungen(300, kCountry, S(kBank).Pascal(), S("kunde").Pascal(), &must), 0);
    EXPECT_EQ(must, 0);
}

TEST_F(SepaKontoverbindungen, ARequestWithoutParametersOfTheBankSendsNothing)
{
    // No bank parameters were added for this access, so the call ends with its own code, not with
    // the one for a missing answer.
    EXPECT_EQ(HBCIRequestSepaKontoverbindungen(300, kCountry, S(kBank).Pascal(), S("kunde").Pascal(),
                                               S("kunde").Pascal(), 920, S("https://bank.example").Pascal()),
              -32503);
}

struct LookupCase {
    // Used unchanged as the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* kontonummer;
    const char* bank;
    const char* unterkonto;
    int32_t result;
    // Empty for a failed lookup, because the record then comes back zeroed.
    const char* iban;
};

// Account numbers match without their leading zeros and bank codes without their blanks, so "0001"
// finds account 1 and "120 300 00" finds 12030000. The sub-account must agree as well: account 3
// is stored with 01 and is not found with an empty one. Account 5 is stored, but its N flag rules
// it out.
const LookupCase kLookups[] = {
    {"Found", "1", "12030000", "", 0, "DE01"},
    {"LeadingZeros", "0001", "12030000", "", 0, "DE01"},
    {"GroupedBankCode", "2", "120 300 00", "", 0, "DE02"},
    {"SubAccount", "3", "12030000", "01", 0, "DE03"},
    {"SubAccountMissing", "3", "12030000", "", kHBCIErrNoSuchAntwort, ""},
    {"NotSepa", "5", "12030000", "", kHBCIErrNoSuchAntwort, ""},
    {"OtherBank", "1", "12030001", "", kHBCIErrNoSuchAntwort, ""},
    {"Unknown", "9", "12030000", "", kHBCIErrNoSuchAntwort, ""},
};

class SepaLookup : public SepaKontoverbindungen, public testing::WithParamInterface<LookupCase> {};

TEST_P(SepaLookup, FillsTheHostRecordOrAnswersNoSuchItem)
{
    const LookupCase& c = GetParam();
    CHBCIInternUPDSepaKontoverbindungen& stored = AddUPD();
    const auto hispa = ReadSegmentText("HISPA:4:3:3+J:DE01:BIC1:1::280:12030000+J:DE02:BIC2:2::280:12030000+"
                                       "J:DE03:BIC3:3:01:280:12030000+N:DE05:BIC5:5::280:12030000'");
    const auto* answer = dynamic_cast<const CHBCISepaKontoverbindungAntwort*>(hispa.Get());
    for (int32_t n = 1; n <= answer->fKontoverbindungen.GetCount(); ++n) {
        // The answer's connections are copied into new members of the stored list, so the two
        // lists share nothing. AddMember comes last, once the member is filled.
        CHBCISepaKontoVerbindung* copy = stored.fKontoverbindungen.NewFromPrototype();
        CopySepaKontoVerbindungData(*copy, *answer->fKontoverbindungen.At(n));
        stored.fKontoverbindungen.AddMember(copy);
    }
    HBCISepaKontoverbindungRecord record;
    // Filled with a non-zero pattern so that any byte the lookup leaves untouched shows up below.
    std::memset(&record, 0x55, sizeof(record));
    EXPECT_EQ(HBCIGetSepaKontoverbindung(300, kCountry, S(kBank).Pascal(), S("kunde").Pascal(), kCountry,
                                         S(c.bank).Pascal(), S(c.kontonummer).Pascal(), S(c.unterkonto).Pascal(),
                                         &record),
              c.result);
    EXPECT_EQ(Field(record.iban), c.iban);
    if (c.result == 0) {
        EXPECT_EQ(record.laenderkennzeichen, 280);
        // The record holds the bank code without blanks, even where the caller asked with "120 300
        // 00".
        EXPECT_EQ(Field(record.bankleitzahl), "12030000");
        EXPECT_EQ(Field(record.unterkontomerkmal), c.unterkonto);
    } else {
        // A failed lookup must clear the whole record, not just the IBAN, so none of the 0x55
        // bytes may remain.
        const HBCISepaKontoverbindungRecord zeros{};
        EXPECT_EQ(std::memcmp(&record, &zeros, sizeof(record)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SepaLookup, testing::ValuesIn(kLookups),
                         [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST_F(SepaKontoverbindungen, ALookupWithoutUPDOrRecord)
{
    HBCISepaKontoverbindungRecord record{};
    EXPECT_EQ(HBCIGetSepaKontoverbindung(300, kCountry, S(kBank).Pascal(), S("kunde").Pascal(), kCountry,
                                         S(kBank).Pascal(), S("1").Pascal(), S("").Pascal(), &record),
              kHBCIErrNoSuchAntwort);
    // There are still no UPD here, yet the result is 100: the missing record is noticed before the
    // access is looked up.
    EXPECT_EQ(HBCIGetSepaKontoverbindung(300, kCountry, S(kBank).Pascal(), S("kunde").Pascal(), kCountry,
                                         S(kBank).Pascal(), S("1").Pascal(), S("").Pascal(), nullptr),
              100);
}

} // namespace

}  // namespace UHBCISepaKontoverbindungAnfordern_test

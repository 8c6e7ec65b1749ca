// The free-text message: HKKDM through its entry, the bank's length limit
// from HIKDMS (recorded answers of ../shared/data/fints/, read in place),
// and the limit question of the bank-access assistants.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISecByteBlockStream.h"
#include "OrdersAnswerTools.h"
#include "ParamNames.h"
#include "UHBCIFreitextMeldung.h"
#include "SharedTestData.h"

namespace UHBCIFreitextMeldung_test {

using namespace orderstest;

namespace {

// The message tests add an order through the entry and then either validate it against the bank's
// registered limit or write it out and compare the wire text. Limit has to run before Add, because
// a registered parameter decides the segment version that Add checks. Validation errors go to a
// shared log, which is cleared right before the step being judged. The recorded cases start from
// the bank's side: a segment is parsed, registered as a parameter and then queried through the
// limit function.
const std::filesystem::path kRecorded = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints";

class FreitextTest : public OrdersTest {
protected:
    // The bank's HIKDMS with that limit; none for a negative limit.
    void Limit(int32_t version, int32_t limit)
    {
        if (limit < 0)
            return;
        AddParameter<CHBCIBPDFreitextMeldung>(version).fMaxLaenge.SetValue(limit);
    }

    // The default of 5 also fits tests that register no parameter, since the order then comes out
    // as version 5.
    CHBCIFreitextMeldung& Add(const std::string& text, int32_t version = 5)
    {
        // Static, so the address given to the job stays valid after this function returns.
        static int refCon = 0;
        EXPECT_EQ(HBCIAddFreitextMeldung(&Job(), &refCon, S("1234567"), kCountry, S(kBank), S("01"), S("EUR"),
                                         text.data(), static_cast<int32_t>(text.size()), S("Betreff"), S("Zweiter")),
                  0);
        // Orders are counted from 1, so the count itself is the position of the one just added.
        auto* order = dynamic_cast<CHBCIFreitextMeldung*>(Job().GetAuftragsSegmentAt(Job().GetAuftragsSegmentCount()));
        EXPECT_NE(order, nullptr);
        EXPECT_EQ(order->GetSegmentVersion(), version);
        return *order;
    }
};

struct LimitCase {
    const char* name;
    int32_t bankLimit; // -1: no HIKDMS
    std::size_t length;
    std::vector<std::pair<int32_t, std::string>> errors;
};

// With no parameter or a limit of 0, the element's own maximum of 2048 applies. Code 9210 carries
// the actual length: 501 characters against 500 give just that error. At 2049 the element refuses
// too and adds 9140 with its maximum, in this order.
const std::vector<LimitCase> kLimitCases = {
    {"500 refuses 501", 500, 501, {{9210, "501"}}},
    {"500 takes 500", 500, 500, {}},
    {"no parameters allow 2048", -1, 2048, {}},
    {"a limit of 0 allows 2048", 0, 2048, {}},
    {"the element never takes 2049", 0, 2049, {{9210, "2049"}, {9140, "2048"}}},
    {"line breaks count as characters", 20, 21, {{9210, "21"}}},
};

class FreitextLimit : public FreitextTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(FreitextLimit, TextAgainstTheBankLimit)
{
    const LimitCase& c = kLimitCases[GetParam()];
    Limit(5, c.bankLimit);
    std::string text(c.length, 'x');
    // The break replaces an x, so the length stays the same. In the last row 20 letters and one
    // break make 21, one more than the limit.
    text[c.length / 2] = '\r';
    CHBCIFreitextMeldung& order = Add(text);
    // A text that is too long is still stored whole; it is refused only by the validation below.
    EXPECT_EQ(order.fText.GetLength(), static_cast<int32_t>(c.length));
    CHBCIElementErrorLog::Clear();
    const bool valid = order.IsValid(true);
    std::vector<std::pair<int32_t, std::string>> errors;
    for (const HBCIElementErrorRecord& r : CHBCIElementErrorLog::Entries())
        errors.emplace_back(r.code, std::string(r.parameter.View()));
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(valid, c.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FreitextLimit, testing::Range<std::size_t>(0, kLimitCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kLimitCases[info.param].name);
                         });

// The segment as it goes on the wire (after its head).
std::string Wire(CHBCISegment& segment)
{
    TempHBCISecByteBlockStream stream(4096, 4096);
    int32_t lastData = 0;
    segment.Write(stream, lastData);
    const std::string wire(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetPosition()));
    // The head is separated by colons only, so the first plus sign is where the data begins. It
    // stays in the result, which is why the expected texts start with it.
    return wire.substr(wire.find('+'));
}

struct VersionCase {
    int32_t version;
    std::string wire;
};

// Add passes the same arguments each time, and the version decides what is written: version 2
// drops the second subject line, versions 2 and 3 carry the currency but not the mark 01, and
// versions 4 and 5 the reverse.
const std::vector<VersionCase> kVersionCases = {
    {2, "+1234567:280:10020030+EUR+Hallo+Betreff'"},
    {3, "+1234567:280:10020030+EUR+Hallo+Betreff+Zweiter'"},
    {4, "+1234567:01:280:10020030+Hallo+Betreff+Zweiter'"},
    {5, "+1234567:01:280:10020030+Hallo+Betreff+Zweiter'"},
};

class FreitextVersion : public FreitextTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(FreitextVersion, ElementsTheVersionCarries)
{
    const VersionCase& c = kVersionCases[GetParam()];
    // The limit is far above the five characters of the text; the call is needed for the version
    // it registers.
    Limit(c.version, 100);
    EXPECT_EQ(Wire(Add("Hallo", c.version)), c.wire);
}

INSTANTIATE_TEST_SUITE_P(Versions, FreitextVersion, testing::Range<std::size_t>(0, kVersionCases.size()));

TEST_F(FreitextTest, LongTextsAreNotCutAt255)
{
    // The three characters at the end are ones the wire format has to escape, and they bring the
    // length to 303.
    const std::string text = std::string(300, 'a') + "?+'";
    CHBCIFreitextMeldung& order = Add(text);
    EXPECT_EQ(order.fText.GetLength(), 303);
    EXPECT_NE(Wire(order).find(std::string(300, 'a') + "???+?'+"), std::string::npos);
    static int refCon = 0;
    // A missing text with a length of 5 is refused, and so is a missing job below.
    EXPECT_EQ(HBCIAddFreitextMeldung(&Job(), &refCon, S("1"), kCountry, S(kBank), S(""), S(""), nullptr, 5, S(""),
                                     S("")),
              100);
    EXPECT_EQ(HBCIAddFreitextMeldung(nullptr, &refCon, S("1"), kCountry, S(kBank), S(""), S(""), "x", 1, S(""),
                                     S("")),
              100);
}

TEST_F(FreitextTest, LimitQuestion)
{
    // Starting at 7 shows that the function really writes the 0 when the bank has sent no
    // parameter.
    int32_t limit = 7;
    EXPECT_EQ(HBCIGetFreitextMeldungMaxLaenge(300, kCountry, S(kBank), &limit), 0);
    EXPECT_EQ(limit, 0);
    // A parameter with a limit of 0 gives the same answer as none, so callers cannot tell the two
    // apart.
    Limit(4, 0);
    limit = 7;
    EXPECT_EQ(HBCIGetFreitextMeldungMaxLaenge(300, kCountry, S(kBank), &limit), 0);
    EXPECT_EQ(limit, 0);
    // The version 4 parameter is still registered, and the answer now comes from version 5.
    Limit(5, 320);
    EXPECT_EQ(HBCIGetFreitextMeldungMaxLaenge(300, kCountry, S(kBank), &limit), 0);
    EXPECT_EQ(limit, 320);
}

struct RecordedCase {
    const char* file;
    int32_t version;
    int32_t limit;
};

const std::vector<RecordedCase> kRecordedCases = {
    {"hbci4java-haspa-01-response.txt", 2, 2048},
    {"hbci4java-haspa-01-response.txt", 4, 2048},
    {"hbci4java-spk-muldental-01-response.txt", 3, 320},
};

class FreitextRecorded : public FreitextTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(FreitextRecorded, LimitAsTheBankSentIt)
{
    const RecordedCase& c = kRecordedCases[GetParam()];
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kRecorded / c.file);
    const std::string text = RecordedSegmentText(c.file, "HIKDMS", c.version);
    ASSERT_FALSE(text.empty());
    CHBCIElementErrorLog::Clear();
    CRefCountingPtr_AC<CHBCISegment> segment = ReadAnswer(text);
    auto* parameter = dynamic_cast<CHBCIBPDFreitextMeldung*>(segment.Get());
    ASSERT_NE(parameter, nullptr);
    EXPECT_TRUE(parameter->IsValid(true)) << text;
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
    EXPECT_EQ(parameter->fMaxLaenge.GetValue(), c.limit);
    // Registering the parsed segment lets the limit function find it as if the bank had just sent
    // it.
    AddBankParameter(parameter);
    // No row expects 0, so a parameter that was not found would fail the last check.
    int32_t limit = 0;
    EXPECT_EQ(HBCIGetFreitextMeldungMaxLaenge(300, kCountry, S(kBank), &limit), 0);
    EXPECT_EQ(limit, c.limit);
}

INSTANTIATE_TEST_SUITE_P(Banks, FreitextRecorded, testing::Range<std::size_t>(0, kRecordedCases.size()));

} // namespace

}  // namespace UHBCIFreitextMeldung_test

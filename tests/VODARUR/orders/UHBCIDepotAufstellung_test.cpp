// The securities account statement query: HKWPD through its entry, the
// HIWPD answers parsed into one statement object with the message type
// chosen by the answer's version and switched when the parser says the
// text is of the other type, and the recorded HIWPDS answers of
// ../shared/data/fints/ (read in place).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "CHBCIMT535Parser.h"
#include "CHBCIMT571Parser.h"
#include "CHBCISWIFTParser.h"
#include "OrdersAnswerTools.h"
#include "ParamNames.h"
#include "UHBCIDepotAufstellung.h"
#include "UHBCIKernel.h"
#include "SharedTestData.h"

namespace UHBCIDepotAufstellung_test {

using namespace orderstest;

namespace {

// Most tests here add a holdings query to the fixture's job, attach scripted answer segments to
// that order and read them back through the entry functions. The address of a reference variable
// ties the steps together: Query adds the order under &fRefCon and Get looks it up by the same
// address, so Query has to run first. Parsing relies on factories that SetUp hands over as a
// callback, and the parsed statements are global objects that TearDown deletes. The recorded cases
// take no order at all and parse a bank's parameter segment straight from its file.
const std::filesystem::path kRecorded = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints";

// A holding statement of one holding.
const std::string kMT535 = ":16R:GENL\r\n"
                           ":28E:1/ONLY\r\n"
                           ":13A::STAT//004\r\n"
                           ":20C::SEME//NONREF\r\n"
                           ":23G:NEWM\r\n"
                           ":98C::STAT//20120131153000\r\n"
                           ":97A::SAFE//12345678/0123456789\r\n"
                           ":17B::ACTI//Y\r\n"
                           ":16S:GENL\r\n"
                           ":16R:FIN\r\n"
                           ":35B:ISIN DE0005190003\r\n"
                           "/DE/519000\r\n"
                           "BAY.MOTOREN WERKE AG ST\r\n"
                           ":93B::AGGR//UNIT/50,\r\n"
                           ":16S:FIN\r\n"
                           "-";
const std::string kMT571 = ":20:12345678/1234\r\n:21:NONREF\r\n:28:1\r\n:30:120131\r\n:36:89,5\r\n-";
// The general block never ends: the MT535 parser fails with 100.
const std::string kBroken = ":16R:GENL\r\n:13A::STAT//1\r\n-";

// Both statement types are registered, not just the expected one, because an answer may turn out
// to be of the other type and is then read again.
void RegisterHoldingsFactories()
{
    CGOInitialize();
    auto& registry = CGObjectFactoryHandler::GetInstance();
    registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
    registry.RegisterFactory(&CHBCIMT535ObjectFactory::GetInstance());
    registry.RegisterFactory(&CHBCIMT571ObjectFactory::GetInstance());
}

// The general block of a parsed MT535 statement; 0 when there is none or
// the handle names no live object.
tGOHandle GeneralBlock(tGOHandle statement)
{
    return CGOGetObject(statement, GOType("asec"));
}

// The data goes in as a binary element with its byte count in front, so the colons and line ends
// inside a statement are not taken for segment syntax. Version 3 with "abc" gives
// HIWPD:4:3:3+@3@abc'.
std::string HIWPD(int32_t version, const std::string& data)
{
    return "HIWPD:4:" + std::to_string(version) + ":3+@" + std::to_string(data.size()) + "@" + data + "'";
}

class DepotTest : public OrdersWithAnswersTest {
protected:
    void SetUp() override
    {
        OrdersWithAnswersTest::SetUp();
        SetHBCISWIFTFactoryRegistrar(&RegisterHoldingsFactories);
    }
    void TearDown() override
    {
        // No test closes its statement handles, so they are all dropped here, before the registrar
        // is withdrawn.
        CGODeleteAll();
        SetHBCISWIFTFactoryRegistrar(nullptr);
        OrdersWithAnswersTest::TearDown();
    }

    // A query in `version` whose answers are `wires`.
    void Query(int32_t version, const std::vector<std::string>& wires)
    {
        // The parameter has to be registered before the order is added, because the order takes
        // its segment version from it.
        AddParameter<CHBCIBPDDepotAufstellung>(version);
        ASSERT_EQ(HBCIAddDepotAufstellung(&Job(), &fRefCon, S("0123456789"), kCountry, S(kBank), S("01")), 0);
        Answer(OrderOf(&fRefCon), wires);
    }

    int32_t Get(tGOHandle& handle) { return HBCIGetDepotAufstellung(&Job(), &fRefCon, &handle); }

    int fRefCon = 0;
};

TEST_F(DepotTest, QueryCarriesTheAccountAndNothingElse)
{
    // One variable per query, since its address is what finds the order in the job again.
    int refCons[2] = {};
    for (int i = 0; i < 2; ++i) {
        const int32_t version = i == 0 ? 3 : 6;
        AddParameter<CHBCIBPDDepotAufstellung>(version);
        ASSERT_EQ(HBCIAddDepotAufstellung(&Job(), &refCons[i], S("0123-456"), kCountry, S(kBank), S("01")), 0);
        auto* query = dynamic_cast<CHBCIDepotAufstellungAbfrage*>(&OrderOf(&refCons[i]));
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->GetSegmentVersion(), version);
        // The hyphen is dropped and the leading zero stays.
        EXPECT_EQ(T(query->GetEigenkonto().fKontonummer.GetValue()), "0123456");
        // The mark "01" is passed in both rounds, but the version 3 query does not keep it.
        EXPECT_EQ(T(query->GetEigenkonto().fUnterkontomerkmal.GetValue()), version >= 4 ? "01" : "");
        EXPECT_FALSE(query->fWaehrung.IsAvailable());
        EXPECT_FALSE(query->fZiffer.IsAvailable());
        // Version 3 has neither currency nor digit: account, maximum, continuation.
        EXPECT_EQ(query->GetElementCount() - 1, version >= 4 ? 5 : 3);
    }
}

TEST_F(DepotTest, AnswersInPartsAreOneStatement)
{
    // The cuts fall at awkward places on purpose of the check: offset 40 lies between the \r and
    // the \n after the :13A: line, and offset 140 inside the word ACTI. No part can be parsed
    // alone, so the data must be joined before the parser sees it.
    Query(5, {HIWPD(5, kMT535.substr(0, 40)), HIWPD(5, kMT535.substr(40, 100)), HIWPD(5, kMT535.substr(140))});
    tGOHandle handle = 0;
    ASSERT_EQ(Get(handle), 0);
    ASSERT_NE(handle, 0u);
    EXPECT_NE(GeneralBlock(handle), 0u);
}

TEST_F(DepotTest, OtherMessageTypeIsReadAgainAndEarlierStatementsStay)
{
    Query(5, {HIWPD(5, kMT535)});
    tGOHandle earlier = 0;
    ASSERT_EQ(Get(earlier), 0);
    // Kept for the comparison at the end: the second query must not touch the objects of this
    // statement.
    const tGOHandle earlierBlock = GeneralBlock(earlier);
    ASSERT_NE(earlierBlock, 0u);

    // Version 4 reads MT571 first; the MT535 text makes it switch.
    int second = 0;
    AddParameter<CHBCIBPDDepotAufstellung>(4);
    ASSERT_EQ(HBCIAddDepotAufstellung(&Job(), &second, S("1"), kCountry, S(kBank), S("")), 0);
    Answer(OrderOf(&second), {HIWPD(4, kMT535)});
    tGOHandle handle = 0;
    ASSERT_EQ(HBCIGetDepotAufstellung(&Job(), &second, &handle), 0);
    ASSERT_NE(handle, 0u);
    EXPECT_NE(GeneralBlock(handle), 0u);
    // The same block handle as before shows that dropping the failed first attempt removed nothing
    // of the earlier statement.
    EXPECT_EQ(GeneralBlock(earlier), earlierBlock);
    // The attempt with the wrong type must not leave its error behind once the second reading has
    // worked.
    EXPECT_EQ(CGOGetLastError(), 0);
}

struct ParseCase {
    const char* name;
    int32_t version;
    std::string data;
    int32_t result;
};

// Version 4 starts with MT571, versions 5 and 6 with MT535. The first row therefore fits at once,
// the second needs the switch, and the third fails within the right type, so its code 100 is
// handed on.
const std::vector<ParseCase> kParseCases = {
    {"MT571 in version 4", 4, kMT571, 0},
    {"MT571 in version 6 after a switch", 6, kMT571, 0},
    {"broken MT535 answers its failure", 5, kBroken, 100},
};

class DepotParse : public DepotTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(DepotParse, ResultAndHandle)
{
    const ParseCase& c = kParseCases[GetParam()];
    Query(c.version, {HIWPD(c.version, c.data)});
    // A value other than 0 to start with, so the check below notices a failure that leaves the
    // handle as it was.
    tGOHandle handle = 77;
    EXPECT_EQ(Get(handle), c.result);
    EXPECT_EQ(handle != 0, c.result == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DepotParse, testing::Range<std::size_t>(0, kParseCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kParseCases[info.param].name);
                         });

TEST_F(DepotTest, NoStatementAnswer)
{
    Query(5, {});
    tGOHandle handle = 77;
    EXPECT_EQ(Get(handle), -32511);
    EXPECT_EQ(handle, 0u);
    // A missing job is answered with 100, unlike a missing answer with -32511.
    EXPECT_EQ(HBCIGetDepotAufstellung(nullptr, &fRefCon, &handle), 100);
}

TEST_F(DepotTest, AnswerDataAndItsMessageType)
{
    // The text need not be a statement, because this function hands out the raw data without
    // parsing it.
    Query(3, {HIWPD(3, "abc")});
    const uint8_t* data = nullptr;
    int32_t length = 0;
    bool mt535 = false;
    ASSERT_EQ(GetDepotAufstellungDaten(&Job(), &fRefCon, 1, data, length, mt535), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)), "abc");
    // Version 3 counts as MT535 like versions 5 and 6; among the versions tested here only 4
    // begins with MT571.
    EXPECT_TRUE(mt535);
    // Answers are counted from 1, so 2 is already past the single one. The pointer and the type
    // flag from the call before must be reset then.
    EXPECT_EQ(GetDepotAufstellungDaten(&Job(), &fRefCon, 2, data, length, mt535), -32511);
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(mt535);
}

// The value in flags is 1 or 3 and is checked only through fFlag3, which must be present for 3 and
// absent for 1. The value in first is what fFlag1 must hold.
struct RecordedCase {
    const char* file;
    int32_t version;
    int32_t flags;
    char first;
};

const std::vector<RecordedCase> kRecordedCases = {
    {"phpfints-consors-01-response.txt", 2, 1, 'J'},
    {"hbci4java-haspa-01-response.txt", 3, 1, 'N'},
    {"phpfints-consors-01-response.txt", 4, 3, 'J'},
    {"hbci4java-spk-muldental-01-response.txt", 5, 3, 'J'},
    {"hbci4java-deutschebank-01-response.txt", 6, 3, 'N'},
};

class DepotRecordedParameters : public DepotTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(DepotRecordedParameters, ReadAsTheBankSentThem)
{
    const RecordedCase& c = kRecordedCases[GetParam()];
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kRecorded / c.file);
    const std::string text = RecordedSegmentText(c.file, "HIWPDS", c.version);
    ASSERT_FALSE(text.empty());
    // The log is shared, so it is emptied first; the count below then covers this segment alone.
    CHBCIElementErrorLog::Clear();
    CRefCountingPtr_AC<CHBCISegment> segment = ReadAnswer(text);
    auto* parameter = dynamic_cast<CHBCIBPDDepotAufstellung*>(segment.Get());
    ASSERT_NE(parameter, nullptr);
    EXPECT_TRUE(parameter->IsValid(true)) << text;
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
    EXPECT_EQ(parameter->fFlag1.GetValue(), c.first);
    EXPECT_EQ(parameter->fFlag3.IsAvailable(), c.flags == 3);
}

INSTANTIATE_TEST_SUITE_P(Banks, DepotRecordedParameters, testing::Range<std::size_t>(0, kRecordedCases.size()));

} // namespace

}  // namespace UHBCIDepotAufstellung_test

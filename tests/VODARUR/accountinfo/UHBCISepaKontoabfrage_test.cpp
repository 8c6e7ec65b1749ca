// camt account reports: the accepted formats the queries ask for (only
// camt.052.001.02 of what the bank offers, recorded HICAZS included), the
// queries' layouts, and the documents of the answers handed in order to the
// camt reader, here a fake standing in for the camt layer's reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIBookingDaysCreator.h"
#include "ParamNames.h"
#include "UHBCISepaKontoabfrage.h"
#include "UmsatzAbfrageTestTools.h"

namespace UHBCISepaKontoabfrage_test {

using namespace umsatztest;

namespace {

// What the fake reader was given: the answer and the document, in order.
struct ReadCall {
    // Kept only to compare addresses; the segment has to be held elsewhere while a test looks at
    // it. The document bytes, in contrast, are copied, so the record does not depend on the
    // reader's buffer.
    const CHBCISegment* context;
    std::string document;
};
// Both logs are globals because the reader factory is a plain function pointer and can carry no
// state of its own. SetUp empties them, so the counts and indexes in a test start at zero.
std::vector<ReadCall> gReadCalls;
std::vector<std::string> gFormatNames;

class FakeCamtReader : public CHBCICamtDocumentReader {
public:
    // Adds nothing to the items list, so these tests judge only which documents are handed over
    // and in which order, never the resulting bookings.
    void ReadDocument(CHBCISegment& context, std::span<const uint8_t> document, CHBCIBookingItemsList&) override
    {
        gReadCalls.push_back({&context, std::string(document.begin(), document.end())});
    }
};

std::unique_ptr<CHBCICamtDocumentReader> NewFakeReader(std::string_view formatName, CHBCIBookingDaysCreator&)
{
    gFormatNames.emplace_back(formatName);
    return std::make_unique<FakeCamtReader>();
}

// Gives the segment's wire text. The length comes from the stream's size, since the buffer is not
// treated as zero-terminated.
std::string Written(const CHBCISegment& segment)
{
    TempHBCISecByteBlockStream stream(0, 256);
    int32_t last = 0;
    segment.Write(stream, last);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetSize()));
}

class SepaKontoabfrage : public UmsatzAbfrageTest {
protected:
    void SetUp() override
    {
        UmsatzAbfrageTest::SetUp();
        // Setting a factory returns the one that was active before. It is kept for TearDown, which
        // puts it back; otherwise later tests in the same process would still get the fake reader.
        fPrevious = SetHBCICamtDocumentReaderFactory(&NewFakeReader);
        gReadCalls.clear();
        gFormatNames.clear();
        fCreator.reset(NewBookingDaysCreator(0));
    }
    void TearDown() override
    {
        SetHBCICamtDocumentReaderFactory(fPrevious);
        UmsatzAbfrageTest::TearDown();
    }
    // Adds an HKCAZ for the bank's account and answers what it writes.
    std::string AddQuery(int32_t von, int32_t bis, bool neue = false)
    {
        Host().knowsIBAN = true;
        CHBCIAuftragsJob& job = Job();
        // With neue set, von and bis are ignored, because that call takes no dates. The last
        // argument shows up on the wire: 1 is written as J, 0 as N.
        const int32_t result =
            neue ? HBCIAddSepaNeueUmsatzAbfrage(&job, &fRef, S("202051").Pascal(), kCountry, S(kBank).Pascal(),
                                                S("").Pascal(), 0)
                 : HBCIAddSepaUmsatzAbfrage(&job, &fRef, S("202051").Pascal(), kCountry, S(kBank).Pascal(),
                                            S("").Pascal(), von, bis, 1);
        // An EXPECT is used because ASSERT needs a void function. The early return then keeps the
        // segment lookup from running after a failed add.
        EXPECT_EQ(result, 0);
        if (result != 0)
            return {};
        // Segments count from 1, so the count itself is the index of the segment just added.
        return Written(*job.GetAuftragsSegmentAt(job.GetAuftragsSegmentCount()));
    }

    HBCICamtDocumentReaderFactory fPrevious = nullptr;
    std::unique_ptr<CHBCIBookingDaysCreator> fCreator;
    int fRef = 0;
};

// In HBCI syntax a bare colon separates elements, so each colon inside the name is escaped as ?:
// and the name stays one element. The parsed value has plain colons again.
constexpr const char* kFormat02 = "urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.052.001.02";
constexpr const char* kFormat08 = "urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.052.001.08";
constexpr const char* kFormat053 = "urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.053.001.02";

TEST_F(SepaKontoabfrage, AsksOnlyForTheOneCamtVersionTheBankOffers)
{
    // The accepted format stands last of the three, so a query that simply took the first offer,
    // camt.052.001.08, would fail this test.
    CRefCountingPtr_AC<CHBCISegment> hicazs = ReadSegmentText(std::string("HICAZS:17:1:4+1+1+0+450:N:N:") + kFormat08 +
                                                              ":" + kFormat053 + ":" + kFormat02 + "'");
    auto* parameter = dynamic_cast<CHBCIBPDSepaKontoabfrageZeitraum*>(hicazs.Get());
    ASSERT_NE(parameter, nullptr);
    // Has to happen before AddQuery, since the query takes its formats from the parameters in this
    // entry. The next test leaves the step out and gets an empty format list.
    fEntry->AddGeschaeftsVorfall(parameter);
    // Dates are packed as year, month and day in 16, 8 and 8 bits: 2024 * 65536 + 1 * 256 + 31 =
    // 132645151 is written as 20240131.
    const std::string wire = AddQuery((2024 << 16) | (1 << 8) | 1, (2024 << 16) | (1 << 8) | 31);
    EXPECT_NE(wire.find("+urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.052.001.02+J+20240101+20240131"),
              std::string::npos)
        << wire;
    EXPECT_EQ(wire.find("052.001.08"), std::string::npos);
    EXPECT_EQ(wire.find("053.001.02"), std::string::npos);
    // The supported format is the bank's own full name, whereas the default is the short name
    // without the urn prefix.
    EXPECT_EQ(parameter->GetSupportedFormat()->GetValue().View(), "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02");
    EXPECT_EQ(CHBCIBPDBaseSepaKontoabfrage::NewDefaultFormat()->GetValue().View(), "camt.052.001.02");
}

TEST_F(SepaKontoabfrage, WithoutParametersTheListStaysEmptyAndDatesOfZeroAreLeftOut)
{
    // The two plus signs in a row enclose the empty format list. As J is directly followed by the
    // closing quote, zero dates leave no empty elements behind.
    const std::string wire = AddQuery(0, 0);
    EXPECT_NE(wire.find(":280:12030000++J'"), std::string::npos) << wire;
    const std::string neue = AddQuery(0, 0, true);
    EXPECT_NE(neue.find("HKCAN:"), std::string::npos);
    EXPECT_NE(neue.find(":280:12030000++N'"), std::string::npos) << neue;
}

TEST_F(SepaKontoabfrage, AJobIsNeeded)
{
    // Job and reference are both null here, so the call must report 100 without writing through
    // either pointer.
    EXPECT_EQ(HBCIAddSepaUmsatzAbfrage(nullptr, nullptr, S("1").Pascal(), kCountry, S(kBank).Pascal(), S("").Pascal(),
                                       0, 0, 0),
              100);
}

// Recorded bank parameters: the formats a query would take from them.
struct RecordedFormats {
    const char* file;
    std::size_t accepted; // how many formats contain 052.001.02
    std::size_t offered;
};

// The third row covers a bank that offers a format but none that is accepted: the segment is still
// valid and the accepted list is simply empty.
const RecordedFormats kRecordedFormats[] = {
    {"hbci4java-dkb-01-response.txt", 1, 2},
    {"phpfints-atruvia-01-response.txt", 1, 2},
    {"hbci4java-deutschebank-01-response.txt", 0, 1},
    {"phpfints-gls-01-response.txt", 1, 1},
};

class RecordedCamtParameters : public SepaKontoabfrage, public testing::WithParamInterface<RecordedFormats> {};

TEST_P(RecordedCamtParameters, GiveOnlyTheirCamt05200102Formats)
{
    const auto file = Recorded(GetParam().file);
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    const auto found = ReadRecordedWithEnvelope(file, "HICAZS");
    ASSERT_FALSE(found.empty());
    const auto* hicazs = dynamic_cast<const CHBCIBPDBaseSepaKontoabfrage*>(found.front().Get());
    ASSERT_NE(hicazs, nullptr);
    EXPECT_TRUE(found.front()->IsValid(true));
    EXPECT_EQ(static_cast<std::size_t>(hicazs->fFormate.GetCount()), GetParam().offered);
    std::vector<CStr255_AC> accepted;
    hicazs->CopySupportedFormats(accepted);
    // This count carries the check for a bank with no accepted format, because the loop below then
    // has no pass.
    ASSERT_EQ(accepted.size(), GetParam().accepted);
    for (const CStr255_AC& format : accepted)
        EXPECT_NE(std::string(format.View()).find("camt.052.001.02"), std::string::npos);
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Banks, RecordedCamtParameters, testing::ValuesIn(kRecordedFormats),
                         [](const testing::TestParamInfo<RecordedFormats>& info) {
                             // Test names may hold only letters, digits and underscores, so file
                             // names with hyphens and dots are turned into identifiers first.
                             return paramnames::Identifier(info.param.file);
                         });

TEST_F(SepaKontoabfrage, TheBookedDocumentsOfTheAnswersReachTheReaderInOrder)
{
    // The three pages of a turnover report the bank continued with 3040.
    std::vector<CRefCountingPtr_AC<CHBCISegment>> pages;
    // The order of the names is the order of the pages, and the checks below rely on it by index.
    for (const char* name : {"phpfints-gls-07-response.txt", "phpfints-gls-08-response.txt",
                             "phpfints-gls-09-response.txt"}) {
        const auto file = Recorded(name);
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << "recorded answer not found: " << file;
        const auto found = ReadRecordedWithEnvelope(file, "HICAZ");
        ASSERT_EQ(found.size(), 1u) << name;
        // The counted pointer keeps each segment alive after the loop, so the addresses in the
        // read log can still be compared.
        pages.push_back(found.front());
    }
    CHBCIBookingItemsList items;
    for (const auto& page : pages) {
        auto* answer = dynamic_cast<CHBCIAntwortSepaKontoabfrageZeitraum*>(page.Get());
        ASSERT_NE(answer, nullptr);
        answer->AddBookedItems(items, *fCreator);
        // Pending items are asked for on each page too. With three read calls expected in total,
        // these pages must yield one booked document each and no pending one.
        answer->AddPendingItems(items, *fCreator);
    }
    ASSERT_EQ(gReadCalls.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(gReadCalls[n].context, pages[n].Get());
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(gReadCalls[n].document.rfind("<?xml", 0), 0u);
        EXPECT_NE(gReadCalls[n].document.find("camt.052.001.02"), std::string::npos);
    }
    EXPECT_EQ(gFormatNames.front(), "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02");
}

TEST_F(SepaKontoabfrage, BookedAndUnbookedDocumentsGoTheirOwnWay)
{
    // Each @4@ announces four raw bytes. The colons keep doc1 to doc3 together in one group of
    // booked documents, and the plus sign before the last one starts the separate element for
    // unbooked turnovers.
    CRefCountingPtr_AC<CHBCISegment> segment = ReadSegmentText(
        std::string("HICAZ:5:1:3+DE02120300000000202051:BYLADEM1001:202051::280:12030000+") + kFormat02 +
        "+@4@doc1:@4@doc2:@4@doc3+@4@open'");
    auto* answer = dynamic_cast<CHBCIBaseAntwortSepaKontoabfrage*>(segment.Get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
    CHBCIBookingItemsList booked;
    answer->AddBookedItems(booked, *fCreator);
    ASSERT_EQ(gReadCalls.size(), 3u);
    EXPECT_EQ(gReadCalls[0].document, "doc1");
    EXPECT_EQ(gReadCalls[2].document, "doc3");
    // The unbooked document is present but was not read by AddBookedItems, which is why the log
    // still stands at three.
    EXPECT_TRUE(answer->fNichtGebucht.IsAvailable());
    CHBCIBookingItemsList pending;
    answer->AddPendingItems(pending, *fCreator);
    // The log is not cleared between the two calls, so the pending document is the fourth entry,
    // at index 3.
    ASSERT_EQ(gReadCalls.size(), 4u);
    EXPECT_EQ(gReadCalls[3].document, "open");
    EXPECT_FALSE(answer->UsesGenericItems());
    EXPECT_EQ(answer->GetDataCentreCode(), 0) << "an answer without job has no data centre";
}

TEST_F(SepaKontoabfrage, AnAnswerInAnotherCamtVersionFailsWith100)
{
    CRefCountingPtr_AC<CHBCISegment> segment = ReadSegmentText(
        std::string("HICAZ:5:1:3+DE02120300000000202051:BYLADEM1001:202051::280:12030000+") + kFormat053 +
        "+@4@doc1'");
    auto* answer = dynamic_cast<CHBCIBaseAntwortSepaKontoabfrage*>(segment.Get());
    ASSERT_NE(answer, nullptr);
    CHBCIBookingItemsList booked;
    // Caught by hand because the error code matters, not just the type. ADD_FAILURE only records
    // the failure and does not throw, so it cannot end up in the handler.
    try {
        answer->AddBookedItems(booked, *fCreator);
        ADD_FAILURE() << "a camt.053 answer was read";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), 100);
    }
    // The format is checked before any document is handed over, so an answer in a foreign version
    // leaves nothing half read.
    EXPECT_TRUE(gReadCalls.empty());
}

} // namespace

}  // namespace UHBCISepaKontoabfrage_test

// Collective domestic orders end to end: items added through the entries,
// grouped by the job into collectors, written as DTAUS files. The files are
// compared with another writer's published records
// (../shared/data/dtaus/king_dtaus-dtaus-expected.tsv) and read back by an
// independent reader written from the public record description
// (dtaus_reader.py beside this file).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIBPDSegmente.h"
#include "OrdersTestTools.h"
#include "PaymentFileReader.h"
#include "ParamNames.h"
#include "TestFiles.h"
#include "UHBCISammelUebLast.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;

namespace UHBCISammelUebLast_test {

using namespace orderstest;

namespace {

// The path is built when the program starts, but the table need not exist: KingRows then gives an
// empty map and the tests built on it are skipped, not failed.
const std::filesystem::path kKingTable =
    std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "dtaus" / "king_dtaus-dtaus-expected.tsv";

constexpr const char* kSenderBank = "37040044";

// Keeps the last two decimal digits and pads with a zero: 7 gives "07" and 2026 gives "26". The
// modulo bounds the text to two characters, well inside the buffer.
std::string TwoDigits(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%.2u", value % 100);
    return text;
}

// {DDMMYY} and {DDMMYYYY} of the table, for today.
std::string WithToday(std::string text)
{
    const DMYLong today = DMYLong::Today();
    const std::string ddmm = TwoDigits(today.day) + TwoDigits(today.month);
    const std::string yy = TwoDigits(static_cast<unsigned>(today.year));
    // The order of the two marks does not matter. The closing brace keeps "{DDMMYY}" from matching
    // inside "{DDMMYYYY}", so neither mark can eat a part of the other.
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{DDMMYYYY}", ddmm + std::to_string(today.year)},
                                      {"{DDMMYY}", ddmm + yy}}) {
        // Each search starts again at the front. It ends because the inserted digits contain no
        // brace and so cannot form a new mark.
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    }
    return text;
}

// The other writer's rows by test name; empty when the table is absent.
std::map<std::string, std::string> KingRows()
{
    std::map<std::string, std::string> rows;
    std::ifstream in(kKingTable);
    std::string line;
    // If the file could not be opened, this read fails and so does the loop below, which leaves
    // the map empty. That is how a missing table is recognised.
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> columns;
        std::stringstream split(line);
        // Splitting at tabs alone keeps the blanks inside the records, which count because the
        // records have fixed columns.
        for (std::string column; std::getline(split, column, '\t');)
            columns.push_back(column);
        // Column 0 is the test name and column 3 the record text. Shorter lines are dropped, and a
        // repeated name keeps its last row.
        if (columns.size() >= 4)
            rows[columns[0]] = columns[3];
    }
    return rows;
}

// The independent reader over `bytes`; its lines, or "ERROR ..." and a
// failed expectation.
std::vector<std::string> ReadBack(const std::string& bytes)
{
    return RunPaymentFileReader("dtaus_reader.py", bytes);
}

// The defaults describe one debit of the published table, so a test sets just the fields it is
// about. Sums expected further down rest on them: two default items give an account total of 2 *
// 2787777 = 5575554.
struct Posten {
    std::string ownName = "Gimme your Money AG";
    std::string ownKonto = "7828970037";
    std::string payee = "Peter & May GmbH";
    std::string payeeKonto = "2787777";
    std::string payeeBank = "37040044";
    double amount = 220.25;
    std::string currency = "EUR";
    std::string textKey = "05";
    std::string purpose = "Default verwendungszweck";
    bool datedToday = true;
};

// Fixture with a sender bank of its own and a job that is created on first use. Tests go through
// Add, then Collect, then Payload, and OnlyFile joins the last two for the case of a single
// collector.
class DTAUSTest : public OrdersTest {
protected:
    void SetUp() override
    {
        OrdersTest::SetUp();
        fSender = new CHBCIBPDListElement(kCountry, CKreditinstitutsCode(kSenderBank), 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(fSender);
    }
    void TearDown() override
    {
        // Undone in the reverse order of use: the collectors made from the job's items first, then
        // the job, then the bank entry they were grouped by, and the base fixture last.
        fCollectors.clear();
        fJob.reset();
        CHBCIBPDListElementList::GetInstance().RemoveBank(kCountry, CKreditinstitutsCode(kSenderBank), 300);
        OrdersTest::TearDown();
    }

    // Creates the job on demand, so a test that resets fJob gets an empty one with the same user
    // at its next Add. Without such a reset, items pile up across several Collect calls.
    CHBCIAuftragsJob& SenderJob()
    {
        if (!fJob) {
            fJob = std::make_unique<CHBCIAuftragsJob>(300);
            CRefCountingPtr_AC<CHBCIUser> user(
                new CHBCIUser(kCountry, CKreditinstitutsCode(kSenderBank), S("user1"), S(""), 0));
            fJob->SetUser(user.Get());
        }
        return *fJob;
    }

    // The sender bank's collective parameters for `code` (HISLAS, HISUBS).
    template <class Parameter>
    Parameter& SenderParameter(int32_t maxLines, int32_t maxItems = 0)
    {
        CRefCountingPtr_AC<Parameter> parameter(new Parameter(6, nullptr));
        parameter->fMaxAuftraege.SetValue(1);
        parameter->fMinSignaturen.SetValue(1);
        parameter->fSicherheitsklasse.SetValue(0);
        parameter->fMaxVerwendungszweckzeilen.SetValue(maxLines);
        // Zero means that the bank states no item limit. The value is then left unset, and the
        // grouping falls back to its own default.
        if (maxItems > 0)
            parameter->SetMaxAnzahlCSaetze(maxItems);
        fSender->AddGeschaeftsVorfall(parameter.Get());
        return *parameter;
    }

    // Adds one item through the entry of its kind ("L" debit, "G" transfer).
    void Add(const Posten& p, char kind = 'L')
    {
        // Static because the entry is handed its address as the reference value, and the item may
        // still carry that address after Add has returned.
        static int refCon = 0;
        const auto entry = kind == 'L' ? &HBCIAddSammelLastschriftPosten : &HBCIAddSammelUeberweisungPosten;
        // A failed ASSERT leaves Add but not the calling test, which then goes on with one item
        // fewer.
        ASSERT_EQ(entry(&SenderJob(), &refCon, S(p.ownKonto), kCountry, S(kSenderBank), S(p.ownName), S(""),
                        S(p.payeeKonto), kCountry, S(p.payeeBank), S(p.payee), p.amount, S(p.currency),
                        S(p.textKey), S(""), S(p.purpose)),
                  0);
        // Segment positions start at 1, so the count is also the position of the item just added.
        auto* item = dynamic_cast<CHBCISammelTransfer*>(
            SenderJob().GetAuftragsSegmentAt(SenderJob().GetAuftragsSegmentCount()));
        ASSERT_NE(item, nullptr);
        // None of the arguments passed to the entry is a date, so it is set on the item itself.
        // Without it the header's execution date stays blank.
        if (p.datedToday)
            item->fTransfer.fDatum.SetDate(DMYLong::Today());
    }

    // The collectors the job's distribution makes, in order.
    std::vector<CHBCIDTAUSSammlerAuftrag*> Collect()
    {
        // Drops the result of the previous call, so pointers returned earlier must not be used
        // after a second Collect. The grouping itself starts afresh from all items of the job.
        fCollectors.clear();
        SenderJob().CollectAuftragsSegmente(fCollectors);
        std::vector<CHBCIDTAUSSammlerAuftrag*> sammler;
        for (const auto& collector : fCollectors) {
            // A collector's message may hold segments of other kinds. The cast picks out the DTAUS
            // collectors and keeps their order.
            const auto& segments = collector->GetSegmente();
            for (int32_t i = 1; i <= segments.GetCount(); ++i)
                if (auto* s = dynamic_cast<CHBCIDTAUSSammlerAuftrag*>(segments.At(i)))
                    sammler.push_back(s);
        }
        return sammler;
    }

    static std::string Payload(CHBCIDTAUSSammlerAuftrag& sammler)
    {
        // The file bytes are built by this call, so fDaten must not be read before it. It also
        // changes what GetApproxDataSize answers, which is why tests take their estimates before
        // calling Payload.
        sammler.PrepareOnce();
        const HBCISecByteBlock* block = sammler.fDaten.GetBlock();
        if (block == nullptr)
            return "";
        return std::string(reinterpret_cast<const char*>(block->data()), block->size());
    }

    // The one file of the job's one collector.
    std::string OnlyFile()
    {
        const std::vector<CHBCIDTAUSSammlerAuftrag*> sammler = Collect();
        // EXPECT and not ASSERT, because gtest's ASSERT needs a function returning void. With
        // several collectors the failure is recorded and the first file is still returned.
        EXPECT_EQ(sammler.size(), 1u);
        return sammler.empty() ? "" : Payload(*sammler.front());
    }

    CHBCIBPDListElement* fSender = nullptr;
    CHBCIAuftragsJob::CollectorList fCollectors;
};

// Positions 129-155 of every C record: the other writer right-aligns a
// short ordering name there, DTAUS asks for left alignment, as we write.
std::string MaskOrderingNames(std::string file)
{
    // Starts behind the A record of 128 bytes. The type letter follows a length field of four
    // digits, so the walk stops at the E record, or as soon as fewer than 256 bytes are left.
    std::size_t pos = 128;
    while (pos + 256 <= file.size() && file[pos + 4] == 'C') {
        file.replace(pos + 128, 27, 27, '#');
        // Positions 186-187 hold the number of extension parts. They have to be read to find the
        // next record, since C records differ in length.
        const int parts = std::stoi(file.substr(pos + 185, 2));
        // Two parts fit into the 256 bytes of the fixed record, the others go four to a block of
        // 128. So 2 parts give 256 bytes, 3 give 384, and 15 give 256 + 4 * 128 = 768.
        pos += 256 + 128 * static_cast<std::size_t>((std::max(parts - 2, 0) + 3) / 4);
    }
    return file;
}

// One row of the table with the items that should reproduce it. The two flags say which slice of
// our file the row covers; with both false it is the whole file.
struct KingCase {
    const char* row;
    std::vector<Posten> posten;
    char kind = 'L';
    int32_t maxLines = 2;
    bool cOnly = false; // the row is one C record
    bool aOnly = false; // the row is the A record
};

// The variants are copied from each other, so a change to monatsbeitrag also reaches gk and
// longOwner. Its purpose has 48 characters and fits the default two lines of 27, whereas the 89
// characters of longText need four.
std::vector<KingCase> KingCases()
{
    Posten standard;
    Posten monatsbeitrag = standard;
    monatsbeitrag.purpose = "SalesKing Monatsbeitrag 08/10 Freelancer Version";
    Posten gk = monatsbeitrag;
    gk.textKey = "51";
    Posten longOwner = monatsbeitrag;
    longOwner.ownName = "A very long name exeeding 27 characters even longer 54 chars";
    Posten longText = standard;
    longText.purpose = "Rgn R-3456-0102220 Monatsbeitrag 08/10 Freelancer Version Vielen Dank Ihre SalesKing GmbH";
    return {
        {"should create header", {standard}, 'L', 2, false, true},
        {"should create c-sektion with default GK account_key", {gk}, 'G', 2, true},
        {"should create c-sektion with booking text at 19", {monatsbeitrag}, 'L', 2, true},
        {"should create c-sektion with long account owner name in extension", {longOwner}, 'L', 2, true},
        {"should create c-sektion with default booking text", {standard}, 'L', 2, true},
        {"should create the whole dta string with a single booking", {standard}},
        // The purpose takes four lines: the bank must allow them.
        {"should create whole dta string with long booking text in extension", {longText}, 'L', 4},
        {"should create the whole dta string with a lot of bookings", std::vector<Posten>(6, standard)},
    };
}

// Must stay above the instantiation of the suite, which takes both the number of tests and their
// names from this list.
const std::vector<KingCase> kKingCases = KingCases();

// The parameter is an index into kKingCases, not the case itself.
class KingDTAUS : public DTAUSTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(KingDTAUS, SameBytesAsThePublishedRecords)
{
    const std::map<std::string, std::string> rows = KingRows();
    if (rows.empty())
        GTEST_SKIP() << "DTAUS table not found at " << kKingTable;
    const KingCase& c = kKingCases[GetParam()];
    // A missing table skips the test, but a missing row fails it, so a renamed or lost row does
    // not go unnoticed.
    ASSERT_TRUE(rows.contains(c.row)) << c.row;
    // The line limit is held in parameters of the item's own kind, so a transfer needs the
    // transfer class here. A limit set in the other class would not reach it.
    if (c.kind == 'L')
        SenderParameter<CHBCIBPDSammelLastschrift>(c.maxLines);
    else
        SenderParameter<CHBCIBPDSammelUeberweisung>(c.maxLines);
    for (const Posten& p : c.posten)
        Add(p, c.kind);
    const std::string file = OnlyFile();
    std::string ours = file;
    // The A record is the first 128 bytes. For a single C record, 128 bytes are cut off at both
    // ends, header and trailer, hence the 256 taken from the length.
    if (c.aOnly)
        ours = file.substr(0, 128);
    else if (c.cOnly)
        ours = file.substr(128, file.size() - 256);
    const std::string expected = WithToday(rows.at(c.row));
    // Checked before the contents, so that a record of the wrong length is reported as such and
    // not as a long text difference.
    ASSERT_EQ(ours.size(), expected.size());
    if (c.aOnly)
        EXPECT_EQ(ours, expected);
    else if (c.cOnly)
        EXPECT_EQ(MaskOrderingNames(std::string(128, ' ') + ours).substr(128),
                  MaskOrderingNames(std::string(128, ' ') + expected).substr(128));
    else
        EXPECT_EQ(MaskOrderingNames(ours), MaskOrderingNames(expected));
    // The independent reader gets the complete file even when just one record was compared above,
    // so header, items and trailer are checked together in each case.
    const std::vector<std::string> read = ReadBack(file);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front().substr(0, 3), std::string("A ") + c.kind);
}

INSTANTIATE_TEST_SUITE_P(Rows, KingDTAUS, testing::Range<std::size_t>(0, kKingCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // The row titles contain blanks, which gtest does not accept in test
                             // names, so they go through paramnames::Indexed.
                             return paramnames::Indexed(info.param, kKingCases[info.param].row);
                         });

// Positions count from 1 and include both ends, as in the record description: 51 to 61 of the
// record at 128 are the 11 bytes from offset 178.
std::string Field(const std::string& file, std::size_t recordStart, int from, int to)
{
    return file.substr(recordStart + static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

TEST_F(DTAUSTest, EuroAmountAndItsFlag)
{
    Posten p;
    p.amount = 12.34;
    Add(p);
    const std::string file = OnlyFile();
    // A euro item leaves the DEM amount at zero and puts its cents at 80-90. The "1" at 183 marks
    // the item as euro, the one at 128 the whole file.
    EXPECT_EQ(Field(file, 128, 51, 61), "00000000000");
    EXPECT_EQ(Field(file, 128, 80, 90), "00000001234");
    EXPECT_EQ(Field(file, 128, 183, 183), "1");
    EXPECT_EQ(Field(file, 0, 128, 128), "1");
}

TEST_F(DTAUSTest, DEMAmountAndCentSums)
{
    Posten dem;
    dem.currency = "DEM";
    dem.amount = 0.1 + 0.2; // not exactly 0.30 in binary
    Add(dem);
    Posten euro;
    // In cents this is slightly less than 80, so cutting off the fraction would write 79. The
    // expected 80 shows that amounts are rounded.
    euro.amount = 0.7 + 0.1; // 0.7999999999999999
    Add(euro);
    const std::string file = OnlyFile();
    EXPECT_EQ(Field(file, 128, 51, 61), "00000000030");
    EXPECT_EQ(Field(file, 128, 183, 183), " ");
    EXPECT_EQ(Field(file, 0, 128, 128), " "); // the first item decides
    // The trailer is the last 128 bytes, wherever the C records end. It keeps one sum per
    // currency, 30 for DEM and 80 for euro, while the account and bank code totals run over both
    // items.
    const std::size_t e = file.size() - 128;
    EXPECT_EQ(Field(file, e, 18, 30), "0000000000030");
    EXPECT_EQ(Field(file, e, 65, 77), "0000000000080");
    const std::vector<std::string> read = ReadBack(file);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read.back(), "E count=2 dem=30 konto=5575554 blz=74080088 other=80");
}

TEST_F(DTAUSTest, SixteenLinesAtABankMaximumOf27)
{
    SenderParameter<CHBCIBPDSammelLastschrift>(27);
    Posten p;
    // Both names are one full field of 27 characters plus a rest, so each needs an extension part
    // besides the purpose lines.
    p.payee = std::string(27, 'P') + "Zweiter Name";
    p.ownName = std::string(27, 'O') + "Zweiter Auftraggeber";
    p.purpose.clear();
    for (int line = 1; line <= 16; ++line)
        p.purpose += "ZEILE " + std::to_string(line) + (line < 16 ? "\r" : "");
    Add(p);
    const std::vector<CHBCIDTAUSSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 1u);
    // Taken before the file is built. For a single item the estimate has to meet the real record
    // length exactly, here 256 + 4 * 128 = 768.
    const int32_t estimate = sammler.front()->GetEinzelPostenAt(1)->GetApproxDataSize();
    const std::string file = Payload(*sammler.front());
    // The length field counts 187 bytes plus 29 for each part: 187 + 15 * 29 = 622. The padding up
    // to 768 is not included.
    EXPECT_EQ(Field(file, 128, 1, 4), "0622");
    EXPECT_EQ(Field(file, 128, 186, 187), "15");
    EXPECT_EQ(file.size(), 128u + 768u + 128u);
    EXPECT_EQ(estimate, 768);
    const std::vector<std::string> read = ReadBack(file);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_NE(read[1].find("ext=01:ZWEITER NAME|02:ZEILE 2|"), std::string::npos) << read[1];
    EXPECT_NE(read[1].find("|02:ZEILE 14|03:ZWEITER AUFTRAGGEBER"), std::string::npos) << read[1];
}

TEST_F(DTAUSTest, AccountNumbersWithSeparatorsAndNoExecutionDate)
{
    Posten p;
    p.payeeKonto = "12 345-6";
    p.datedToday = false;
    Add(p);
    const std::string file = OnlyFile();
    // Blank and hyphen are removed before the number is filled up to ten digits with zeros on the
    // left.
    EXPECT_EQ(Field(file, 128, 22, 31), "0000123456");
    EXPECT_EQ(Field(file, 0, 96, 103), "        ");
    const std::vector<std::string> read = ReadBack(file);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_NE(read[0].find("exec=-"), std::string::npos) << read[0];
}

TEST_F(DTAUSTest, ReferenceNumberFromTheHost)
{
    Host().reference = "4711";
    Add(Posten{});
    std::string file = OnlyFile();
    EXPECT_EQ(Field(file, 0, 71, 80), "0000004711");
    EXPECT_EQ(Host().lastReferenceArt, 2);
    EXPECT_EQ(Host().lastReferenceKonto, "7828970037");

    // A refusal leaves zeros.
    fJob.reset();
    // The job was reset just above; otherwise the next Add would put a second item beside the
    // first one.
    Host().referenceResult = 400;
    Add(Posten{});
    file = OnlyFile();
    EXPECT_EQ(Field(file, 0, 71, 80), "0000000000");
}

// ---- grouping

TEST_F(DTAUSTest, ItemsOfAnotherOrderingNameGoToAnotherCollector)
{
    Posten a;
    Posten b = a;
    b.ownName = "Gimme your Money KG";
    Add(a);
    Add(b);
    Add(a);
    const std::vector<CHBCIDTAUSSammlerAuftrag*> sammler = Collect();
    // The third item joins the first again although another name came between them. Grouping
    // searches the existing collectors and does not just look at the latest one.
    ASSERT_EQ(sammler.size(), 2u);
    EXPECT_EQ(sammler[0]->GetEinzelPostenCount(), 2);
    EXPECT_EQ(sammler[1]->GetEinzelPostenCount(), 1);
    EXPECT_EQ(T(sammler[1]->GetAuftraggeberName()), "Gimme your Money KG");
    EXPECT_EQ(sammler[0]->GetArt(), 'L');
    // Items of transfers never join a debit collector.
    Add(a, 'G');
    EXPECT_EQ(Collect().size(), 3u);
}

TEST_F(DTAUSTest, ItemLimitFromTheBankOrDefault)
{
    SenderParameter<CHBCIBPDSammelLastschrift>(2, 2);
    for (int i = 0; i < 5; ++i)
        Add(Posten{});
    std::vector<CHBCIDTAUSSammlerAuftrag*> sammler = Collect();
    // Five items at two each fill collectors of 2, 2 and 1.
    ASSERT_EQ(sammler.size(), 3u);
    EXPECT_EQ(sammler[2]->GetEinzelPostenCount(), 1);
}

TEST_F(DTAUSTest, WithoutBankLimit995ItemsFitOneCollector)
{
    // One more than the default limit, so that the last item has to open a second collector.
    for (int i = 0; i < 996; ++i)
        Add(Posten{});
    const std::vector<CHBCIDTAUSSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 2u);
    EXPECT_EQ(sammler[0]->GetEinzelPostenCount(), 995);
}

TEST_F(DTAUSTest, MessageSizeLimitsACollector)
{
    // 4 kB messages leave 1024 bytes: header, trailer and frame (269) and
    // two items of 256 bytes stay below it, a third does not.
    CRefCountingPtr_AC<CHBCIBPDAllgemein> hibpa(new CHBCIBPDAllgemein(3, nullptr));
    hibpa->fMaxNachrichtenGroesse.SetValue(4);
    fSender->SetAllgemein(hibpa.Get());
    // In numbers: 269 + 2 * 256 = 781 stays below 1024, while a third item would make it 1037.
    // Five items therefore give 2, 2 and 1.
    for (int i = 0; i < 5; ++i)
        Add(Posten{});
    const std::vector<CHBCIDTAUSSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 3u);
    EXPECT_EQ(sammler[0]->GetEinzelPostenCount(), 2);
}

TEST_F(DTAUSTest, CollectorsTakeAccountDateAndNameFromTheFirstItem)
{
    Add(Posten{});
    const std::vector<CHBCIDTAUSSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 1u);
    CHBCIDTAUSSammlerAuftrag& s = *sammler.front();
    EXPECT_EQ(T(s.GetEigenkontoData().kontonummer), "7828970037");
    EXPECT_EQ(T(s.GetEigenkontoData().bankleitzahl), kSenderBank);
    EXPECT_EQ(s.GetAusfuehrungsDatum().GetLong(), DMYLong::Today().GetLong());
    // A collector is its own reference value and says that this did not come from the caller.
    EXPECT_EQ(s.GetRefCon(), &s);
    EXPECT_FALSE(s.IsExternRefCon());
    // The items answer by their position in the collector.
    auto* item = s.GetEinzelPostenAt(1);
    // The position is compared as text and starts at 1. An empty parameter matches no item.
    EXPECT_TRUE(item->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("1")));
    EXPECT_FALSE(item->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("2")));
    EXPECT_FALSE(item->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("")));
}

TEST_F(DTAUSTest, SizeEstimateChangesOncePrepared)
{
    Add(Posten{});
    Add(Posten{});
    const std::vector<CHBCIDTAUSSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 1u);
    const int32_t before = sammler.front()->GetApproxDataSize();
    const std::string file = Payload(*sammler.front());
    const int32_t after = sammler.front()->GetApproxDataSize();
    EXPECT_EQ(file.size(), 128u + 2 * 256u + 128u);
    // Before preparation the estimate must cover the 768 bytes of the file plus 13 for the frame
    // around them. If it were lower, a collector could outgrow the message it was planned for.
    EXPECT_GE(before, static_cast<int32_t>(file.size()) + 13);
    EXPECT_GE(after, static_cast<int32_t>(file.size()));
    EXPECT_NE(before, after);
}

TEST_F(DTAUSTest, CollectorVersionsAndTheOrderingAccount)
{
    struct Row {
        const char* code;
        int32_t version;
        int32_t elements; // head, (account,) data
    };
    // The rows sit on both sides of the version where the ordering account becomes an element of
    // its own: HKSUB has it at 5 but not at 4, HKSLA at 6 but not at 3.
    for (const Row& row : {Row{"HKSUB", 4, 2}, Row{"HKSUB", 5, 3}, Row{"HKSLA", 3, 2}, Row{"HKSLA", 6, 3},
                           Row{"HKDTE", 1, 3}}) {
        CRefCountingPtr_AC<CHBCISegment> segment(CreateRegisteredSegment(row.code, row.version, nullptr));
        ASSERT_NE(segment.Get(), nullptr) << row.code << row.version;
        EXPECT_EQ(segment->GetElementCount(), row.elements) << row.code << row.version;
    }
}

TEST_F(DTAUSTest, TotalsForTheTANChallenge)
{
    Posten dem;
    dem.currency = "DEM";
    dem.amount = 10.0;
    Posten euro;
    euro.amount = 5.0;
    euro.payeeKonto = "1";
    Add(dem);
    Add(euro);
    std::vector<CHBCIDTAUSSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 1u);
    // The first item sets the currency, and amounts in another one stay out of the sum: 10.0, not
    // 15.0. The account numbers are added for all items, 2787777 + 1.
    EXPECT_DOUBLE_EQ(sammler.front()->GetBetragsSumme(), 10.0);
    EXPECT_EQ(sammler.front()->GetKontonummernSumme(), 2787778);
    EXPECT_EQ(T(sammler.front()->GetWaehrung()), "DEM");

    fJob.reset();
    Add(euro);
    sammler = Collect();
    ASSERT_EQ(sammler.size(), 1u);
    EXPECT_DOUBLE_EQ(sammler.front()->GetBetragsSumme(), 5.0);
    EXPECT_EQ(T(sammler.front()->GetWaehrung()), "EUR");
}

TEST_F(DTAUSTest, DestroyedCollectorLeavesItsItemsWithoutParent)
{
    // Held outside the inner block so that the item outlives its collector. The collector's end
    // has to clear the parent pointer, or the item would be left with one to freed memory.
    CRefCountingPtr_AC<CHBCISammelLastschrift> item(new CHBCISammelLastschrift(6, nullptr));
    {
        CRefCountingPtr_AC<CHBCISammlerLastschrift> sammler(new CHBCISammlerLastschrift(6, nullptr));
        sammler->AddEinzelPosten(item.Get());
        EXPECT_EQ(item->GetParent(), sammler.Get());
    }
    EXPECT_EQ(item->GetParent(), nullptr);
    EXPECT_FALSE(item->IsEinzelPostenInSammlerForRueckmeldungsParameter(S("1")));
}

TEST(BestandSammelTermin, SameNeedsSameCurrency)
{
    CHBCIMVEElement holder(nullptr, HBCISyntax::kSegmentEnd, 0, 4);
    CHBCIBestandSammelTerminElement a(&holder);
    a.fDatum1.SetDate(DMYLong(static_cast<int16_t>(2026), 12, 1));
    a.fDatum2.SetDate(DMYLong(static_cast<int16_t>(2026), 12, 2));
    a.fAnzahl.SetValue(3);
    // Differs from 0.3 in the last binary digits. The two elements must still count as the same,
    // so the amounts cannot be compared bit by bit.
    a.fSumme.fWert.SetValue(0.1 + 0.2);
    a.fSumme.fWaehrung.SetValue(S("EUR"));
    CHBCIBestandSammelTerminElement b(&holder);
    b = a;
    b.fSumme.fWert.SetValue(0.3);
    bool same = false;
    EXPECT_TRUE(a.IsSame(b, same));
    EXPECT_TRUE(same);
    b.fSumme.fWaehrung.SetValue(S("DEM"));
    // The answer comes both as the return value and through the reference. `same` is still true
    // from the call before, so this also shows that it is written on a difference.
    EXPECT_FALSE(a.IsSame(b, same));
    EXPECT_FALSE(same);
}

} // namespace

}  // namespace UHBCISammelUebLast_test

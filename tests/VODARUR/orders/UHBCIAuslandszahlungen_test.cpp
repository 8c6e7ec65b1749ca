// Foreign payments end to end: DTAZV payments added through the entries,
// gathered by the job into HKAUB collectors and written as DTAZV files.
// The files are compared with another writer's published DTAZV files
// (../shared/data/dtaus/, read in place) and read back by an independent
// reader written from the Bundesbank's record description (dtazv_reader.py
// beside this file). Bank parameters come from recorded BPD answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISecByteBlockStream.h"
#include "OrdersAnswerTools.h"
#include "OrdersTestTools.h"
#include "PaymentFileReader.h"
#include "ParamNames.h"
#include "TestFiles.h"
#include "UHBCIAuslandszahlungen.h"
#include "UHBCISegmentRegistration.h"
#include "SharedTestData.h"

using vodarur::DMYLong;

namespace UHBCIAuslandszahlungen_test {

using namespace orderstest;

namespace {

const std::filesystem::path kSamples = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "dtaus";
const std::filesystem::path kRecorded = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints";

// Opened in binary mode so that the bytes arrive untranslated. A file that cannot be opened gives
// an empty string and no error, which is why the tests below check that the path exists before
// they read.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Hands the bytes to the separate reader script and returns its output lines. A well-formed file
// gives one line per record, so a Q record, one payment and a Z record make three. Tests that need
// just the reader's consent drop the result; mayFail is for a file the reader is expected to
// refuse.
std::vector<std::string> ReadBack(const std::string& bytes, bool mayFail = false)
{
    return RunPaymentFileReader("dtazv_reader.py", bytes, mayFail);
}

// Positions count from 1, both ends included.
std::string At(const std::string& file, std::size_t recordStart, int from, int to)
{
    // With the T record starting at 256, positions 27 to 32 become offset 256 + 26 = 282 and
    // length 6. A start beyond the end of the file makes substr throw, so tests compare the file
    // size first where the layout itself is in question.
    return file.substr(recordStart + static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

// One payment as HBCIAddAuslandsUeberweisung takes it; the defaults are the
// payment of the published sample file DTAUS0.TXT.
struct Zahlung {
    // A test changes just the fields it is about. The defaults must stay a valid payment of kind
    // 13, because the validity table expects no errors for an unchanged record and the published
    // file is compared byte for byte.
    std::string konto = "1326049634";
    std::string bank = "37050299";
    // Four parts here, but the entry takes five: Add passes an empty string between the second and
    // the third.
    std::string name[4] = {"Jan", "Kus", "Meine eine Strasse 2", "51063 Meine Koeln"};
    std::string kontoWaehrung = "EUR";
    std::string kundennummer;
    std::string firmennummer;
    std::string gebuehrenKonto;
    std::string gebuehrenBank;
    std::string gebuehrenWaehrung;
    std::string empfaengerKonto = "GR1601101250000000012300695";
    std::string bic = "MARKF1100";
    std::string empfaenger[4] = {"Fidel", "Castro", "Bush-Avenue 55", "445555 Kuba"};
    std::string empfaengerLand = "DE";
    std::string bankZeile[4];
    std::string bankLand;
    std::string notiz[2];
    // Up to four instruction keys, passed on in this order; 0 stands for an unused place. The
    // place matters, since the file keeps a key in the slot it was given.
    int32_t weisung[4] = {0, 0, 0, 0};
    std::string weisungZusatz;
    int16_t entgelt = 0;
    int32_t zahlungsart = 13;
    int16_t bundesland = 0;
    bool vorab = false;
    double betrag = 220.25;
    std::string waehrung = "EUR";
    std::string zweck;
    DMYLong ausfuehrung{int16_t(2011), uint8_t(6), uint8_t(8)};
};

class DTAZVTest : public OrdersTest {
protected:
    // The collectors are a fixture member and so outlive the test body. They are released here,
    // before the base fixture takes down its own state.
    void TearDown() override
    {
        fCollectors.clear();
        OrdersTest::TearDown();
    }

    // The bank's HIAUBS in `version` (the job then makes HKAUB in it).
    CHBCIBPDDTAZVSammlerUeberweisung& Parameter(int32_t version)
    {
        // The reference is handed on so that a test can fill in further details, such as the DTAZV
        // versions on offer, before it adds a payment.
        return AddParameter<CHBCIBPDDTAZVSammlerUeberweisung>(version);
    }

    // Passes one record through the public entry and returns its status, 0 for success. Payments
    // added without a refCon share one default address, so a test that attaches report records
    // must give each payment an address of its own.
    int32_t Add(const Zahlung& z, void* refCon = nullptr)
    {
        // Just the address counts, not the value. It is static so that the address stays valid
        // after the call returns, because the job keeps working with the order later.
        static int defaultRefCon = 0;
        return HBCIAddAuslandsUeberweisung(
            &Job(), refCon != nullptr ? refCon : &defaultRefCon, S(z.konto), kCountry, S(z.bank), S(z.name[0]),
            S(z.name[1]), S(""), S(z.name[2]), S(z.name[3]), S(z.kontoWaehrung), S(z.kundennummer),
            S(z.firmennummer), S(z.gebuehrenKonto), S(z.gebuehrenBank), S(z.gebuehrenWaehrung), S(z.empfaengerKonto),
            S(z.bic), S(z.empfaenger[0]), S(z.empfaenger[1]), S(z.empfaenger[2]), S(z.empfaenger[3]),
            S(z.empfaengerLand), S(z.bankZeile[0]), S(z.bankZeile[1]), S(z.bankZeile[2]), S(z.bankZeile[3]),
            S(z.bankLand), S(z.notiz[0]), S(z.notiz[1]), z.weisung[0], z.weisung[1], z.weisung[2], z.weisung[3],
            S(z.weisungZusatz), z.entgelt, z.zahlungsart, S(""), S(""), 0, z.bundesland, z.vorab ? 1 : 0, z.betrag,
            S(z.waehrung), S(z.zweck), z.ausfuehrung);
    }

    CHBCIBaseDTAZVSammelTransfer& LastOrder()
    {
        // Orders count from 1, so the count is also the index of the newest one.
        auto* order = dynamic_cast<CHBCIBaseDTAZVSammelTransfer*>(Job().GetAuftragsSegmentAt(Job().GetAuftragsSegmentCount()));
        EXPECT_NE(order, nullptr);
        return *order;
    }

    // Lets the job gather its orders and picks out the DTAZV collectors. The pointers lead into
    // what fCollectors holds, so they are good until the next Collect or TearDown, both of which
    // empty the list.
    std::vector<CHBCIDTAZVSammlerAuftrag*> Collect()
    {
        fCollectors.clear();
        Job().CollectAuftragsSegmente(fCollectors);
        std::vector<CHBCIDTAZVSammlerAuftrag*> sammler;
        for (const auto& collector : fCollectors) {
            const auto& segments = collector->GetSegmente();
            // Segments count from 1 too, hence the inclusive upper bound.
            for (int32_t i = 1; i <= segments.GetCount(); ++i)
                if (auto* s = dynamic_cast<CHBCIDTAZVSammlerAuftrag*>(segments.At(i)))
                    sammler.push_back(s);
        }
        return sammler;
    }

    // Returns the finished DTAZV file as a string. Whatever shapes the file, above all the
    // creation date, has to be set on the collector before this call.
    static std::string Payload(CHBCIDTAZVSammlerAuftrag& sammler)
    {
        // The data block is filled by the preparation, so it has to come before fDaten is read.
        sammler.PrepareOnce();
        const HBCISecByteBlock* block = sammler.fDaten.GetBlock();
        // The size is passed along so that the string takes the whole block and does not stop at a
        // zero byte.
        return block == nullptr ? "" : std::string(reinterpret_cast<const char*>(block->data()), block->size());
    }

    // For tests whose payments must all end in one collector. Another number of collectors is
    // recorded as a failure, and with none the result is an empty string, so the caller's own
    // comparisons still run.
    std::string OnlyFile(const DMYLong& created = DMYLong::Today())
    {
        const std::vector<CHBCIDTAZVSammlerAuftrag*> sammler = Collect();
        EXPECT_EQ(sammler.size(), 1u);
        if (sammler.empty())
            return "";
        // Must precede Payload, which prepares the file with the date it finds. Tests that compare
        // dates pass a fixed one, since the default changes from day to day.
        sammler.front()->SetErstellungsDatum(created);
        return Payload(*sammler.front());
    }

    CHBCIAuftragsJob::CollectorList fCollectors;
};

// ---- the published files

struct SampleCase {
    const char* file;
    Zahlung zahlung;
};

// The second sample differs from the defaults in account, bank code and sender name; payee, amount
// and date are the same.
std::vector<SampleCase> SampleCases()
{
    Zahlung gimme;
    gimme.konto = "7828970037";
    gimme.bank = "37040044";
    gimme.name[0] = "Gimme";
    gimme.name[1] = "your";
    gimme.name[2] = "6th Avenue";
    gimme.name[3] = "445555 Los Angeles";
    return {{"DTAUS0.TXT", Zahlung{}}, {"dtazv-FINAL", gimme}};
}

const std::vector<SampleCase> kSampleCases = SampleCases();

class DTAZVSampleFiles : public DTAZVTest, public testing::WithParamInterface<std::size_t> {};

// Same bytes but for the T record's execution date, which we always leave
// at "000000" (the date travels in the Q record).
TEST_P(DTAZVSampleFiles, SameBytesAsThePublishedFile)
{
    const SampleCase& c = kSampleCases[GetParam()];
    const std::filesystem::path path = kSamples / c.file;
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample not found: " << path;
    // One payment without report records is 256 bytes for Q, 768 for T and 256 for Z, together
    // 1280. Whatever the published file holds after that is left out of the byte comparison.
    std::string expected = ReadFile(path).substr(0, 1280);
    // Without a number from the host, positions 170 and 171 of the Q record come out as "00", so
    // one is set here to agree with the published files.
    Host().reference = "1";
    Parameter(5);
    ASSERT_EQ(Add(c.zahlung), 0);
    // The creation date is written into the Q record, so it has to be the samples' date and not
    // today's.
    const std::string ours = OnlyFile(DMYLong(int16_t(2011), uint8_t(6), uint8_t(8)));
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_EQ(At(ours, 256, 27, 32), "000000");
    // Positions 27 to 32 of the T record are offset 256 + 26. Our own zeros were checked just
    // above, so levelling the expected copy hides nothing else.
    expected.replace(256 + 26, 6, "000000");
    EXPECT_EQ(ours, expected);
    // Here the published file goes in uncut and with its own T date, and the reader must still
    // report the same contents for both.
    EXPECT_EQ(ReadBack(ours), ReadBack(ReadFile(path)));
}

INSTANTIATE_TEST_SUITE_P(Files, DTAZVSampleFiles, testing::Range<std::size_t>(0, kSampleCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kSampleCases[info.param].file);
                         });

// A check of the reader itself: if it accepted anything it was given, the ReadBack calls in the
// other tests would prove nothing.
TEST(DTAZVReader, RejectsTheMalformedDraft)
{
    const std::filesystem::path path = kSamples / "dtazv-example.output";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample not found: " << path;
    const std::vector<std::string> lines = ReadBack(ReadFile(path), true);
    ASSERT_FALSE(lines.empty());
    // Lines read before the fault may come first, so the complaint is looked for in the last line.
    EXPECT_EQ(lines.back().substr(0, 5), "ERROR");
}

// ---- file contents

TEST_F(DTAZVTest, ReportRecordsFollowTheirPaymentAndAreCounted)
{
    Parameter(5);
    // The addresses of these two variables are the refCons by which the report records find their
    // payment.
    int first = 0;
    int second = 0;
    ASSERT_EQ(Add(Zahlung{}, &first), 0);
    ASSERT_EQ(Add(Zahlung{}, &second), 0);
    ASSERT_EQ(HBCIAddMeldesatzV(&Job(), &first, S("Ware"), 100.0, S("1234567"), S("US"), 7, 0, 1, S("Ware 2"), 50.0,
                                S("7654321"), S("CN"), 1, 12, 34, 1, S("Langer Text")),
              0);
    // The first argument after the refCon picks the record's kind digit: 1 gives "W4" here, and 0
    // gives "W2" for the second payment below.
    ASSERT_EQ(HBCIAddMeldesatzW(&Job(), &first, 1, 10.5, S("abc"), S("FR"), 521, S("x"), S("IT"), S("Dienst")), 0);
    ASSERT_EQ(HBCIAddMeldesatzW(&Job(), &second, 0, 0.0, S(""), S(""), 1, S(""), S(""), S("")), 0);
    const std::vector<CHBCIDTAZVSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 1u);
    // The size known before the file is written: 768 for the payment plus 256 for each of its two
    // report records, 1280 in all.
    EXPECT_EQ(sammler.front()->GetEinzelPostenAt(1)->GetApproxDataSize(), 768 + 2 * 256);
    const std::string file = Payload(*sammler.front());
    // Q 256, first T 768 with V and W 512, second T 768 with one W 256, Z 256: 2816 bytes. The
    // second T therefore starts at 1536, behind the report records of the first.
    ASSERT_EQ(file.size(), 256u + 768 + 2 * 256 + 768 + 256 + 256);
    // The last two positions of a T record tell how many report records follow it, two here and
    // one for the second payment.
    EXPECT_EQ(At(file, 256, 767, 768), "02");
    EXPECT_EQ(At(file, 256 + 768, 1, 5), "0256V");
    EXPECT_EQ(At(file, 256 + 768, 104, 105), "12"); // the full two-digit number
    EXPECT_EQ(At(file, 256 + 768 + 256, 1, 6), "0256W4");
    EXPECT_EQ(At(file, 256 + 768 + 512, 767, 768), "01");
    EXPECT_EQ(At(file, 256 + 768 + 512 + 768, 1, 6), "0256W2");
    const std::vector<std::string> read = ReadBack(file);
    // One line per record: Q, T, V, W, T, W, Z.
    ASSERT_EQ(read.size(), 7u);
    EXPECT_EQ(read[2], "V 07 100 J J N");
    EXPECT_EQ(read[3], "W 4 521 10");
    // Two payments of 220.25 make 440.50, of which the Z record carries the whole units, followed
    // by the number of payments.
    EXPECT_EQ(read[6], "Z 440 2");
}

// One list of payments with the amount expected in the first T record and the two totals, which
// differ on purpose: the Z record adds whole units, the exact sum keeps the fractions.
struct AmountCase {
    std::vector<double> betraege;
    // Fourteen digits of whole units, two of hundredths and a closing zero, 17 positions in all.
    std::string tAmount;   // T 459-475 of the first payment
    std::string zSum;      // Z 6-20
    double exact;
};

// Twice 0.60 gives a Z sum of 0 although the exact total is 1.20, because the fractions are cut
// from each payment before adding. In the last row 0.005 is rounded up to 01 hundredths, while
// 99.994 adds its 99 whole units to the Z sum and the exact total stays 99.999.
const std::vector<AmountCase> kAmountCases = {
    {{1234.50}, "00000000001234" "50" "0", "000000000001234", 1234.50},
    {{0.60, 0.60}, "00000000000000" "60" "0", "000000000000000", 1.20},
    {{0.005, 99.994}, "00000000000000" "01" "0", "000000000000099", 99.999},
};

class DTAZVAmounts : public DTAZVTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(DTAZVAmounts, WholeUnitsHundredthsAndTheZSum)
{
    const AmountCase& c = kAmountCases[GetParam()];
    Parameter(5);
    for (const double betrag : c.betraege) {
        Zahlung z;
        z.betrag = betrag;
        ASSERT_EQ(Add(z), 0);
    }
    const std::vector<CHBCIDTAZVSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 1u);
    const std::string file = Payload(*sammler.front());
    EXPECT_EQ(At(file, 256, 459, 475), c.tAmount);
    // The Z record closes the file, so it is found from the end however many payments come before
    // it.
    const std::size_t z = file.size() - 256;
    EXPECT_EQ(At(file, z, 6, 20), c.zSum);
    // The collector's own whole-unit sum has to agree with the file. Parsing the field first
    // removes its leading zeros, so 000000000000099 is compared as 99.
    EXPECT_EQ(std::to_string(sammler.front()->GetSummeGanzeEinheiten()), std::to_string(std::stoll(c.zSum)));
    EXPECT_DOUBLE_EQ(sammler.front()->GetSummeBetraege(), c.exact);
    ReadBack(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, DTAZVAmounts, testing::Range<std::size_t>(0, kAmountCases.size()));

TEST_F(DTAZVTest, ChequeKindBlanksTheBankFieldsAndWritesTheNotes)
{
    Parameter(5);
    Zahlung z;
    // Kind 21 is a cheque. The default BIC and payee account are left in place, and bank lines are
    // added, to show that filled fields are still written blank.
    z.zahlungsart = 21;
    z.bankLand = "US";
    z.bankZeile[0] = "First Bank";
    z.notiz[0] = "Notiz eins";
    z.notiz[1] = "Notiz zwei";
    z.weisung[0] = 10;
    z.weisung[1] = 11;
    z.weisung[2] = 12;
    ASSERT_EQ(Add(z), 0);
    EXPECT_TRUE(LastOrder().IsScheck());
    const std::string file = OnlyFile();
    // 207 - 54 + 1 = 154 positions, the whole run of bank fields.
    EXPECT_EQ(At(file, 256, 54, 207), std::string(154, ' '));
    // Two notes of 35 positions each: ten characters and 25 blanks, in capitals.
    EXPECT_EQ(At(file, 256, 351, 420), "NOTIZ EINS" + std::string(25, ' ') + "NOTIZ ZWEI" + std::string(25, ' '));
    EXPECT_EQ(At(file, 256, 421, 455), std::string(35, ' '));
    // Four keys of two digits. 10 and 11 become 00 on a cheque, while 12 stays in the third place,
    // where it was given.
    EXPECT_EQ(At(file, 256, 616, 623), "00001200");
    ReadBack(file);
}

TEST_F(DTAZVTest, QRecordTakesCustomerNumberAndCreationDateForTheNullDate)
{
    Parameter(5);
    Zahlung z;
    z.kundennummer = "4711";
    z.firmennummer = "123";
    z.bundesland = 9;
    z.vorab = true;
    // A null execution date. The file then takes the creation date in its place, which shows in
    // positions 172 to 177.
    z.ausfuehrung = DMYLong();
    ASSERT_EQ(Add(z), 0);
    const std::string file = OnlyFile(DMYLong(int16_t(2024), uint8_t(3), uint8_t(1)));
    // The customer number is filled with zeros on the left to ten digits.
    EXPECT_EQ(At(file, 0, 14, 23), "0000004711");
    EXPECT_EQ(At(file, 0, 164, 169), "240301");
    EXPECT_EQ(At(file, 0, 170, 171), "00"); // the host gave no number
    // Execution date, the flag for forwarding the report data, the state in two digits and the
    // company number in eight: 6 + 1 + 2 + 8 = 17 positions.
    EXPECT_EQ(At(file, 0, 172, 188), "240301" "J" "09" "00000123");
    ReadBack(file);
}

TEST_F(DTAZVTest, SmallLettersAndUmlautsComeOutAsDTACharacters)
{
    Parameter(5);
    Zahlung z;
    // The literal is split before the e because a hex escape takes as many hex digits as follow,
    // and would swallow the e as well.
    z.empfaenger[0] = "M\x9Fller & Stra\xA7" "e";
    ASSERT_EQ(Add(z), 0);
    const std::string file = OnlyFile();
    // The two special letters widen to UE and SS and the ampersand turns into a plus sign. That
    // makes 17 characters, so 18 blanks fill the 35 positions.
    EXPECT_EQ(At(file, 256, 211, 245), "MUELLER + STRASSE" + std::string(18, ' '));
    ReadBack(file);
}

TEST_F(DTAZVTest, DifferentDatesOrAccountsMakeTwoCollectors)
{
    Parameter(5);
    Zahlung a;
    Zahlung laterDate;
    laterDate.ausfuehrung = DMYLong(int16_t(2011), uint8_t(6), uint8_t(9));
    Zahlung otherAccount;
    otherAccount.konto = "999";
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(laterDate), 0);
    ASSERT_EQ(Add(otherAccount), 0);
    ASSERT_EQ(Add(a), 0);
    const std::vector<CHBCIDTAZVSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 3u);
    // The fourth payment equals the first and joins its collector, although two others were added
    // in between. Grouping goes by date and account, not by neighbourhood.
    EXPECT_EQ(sammler[0]->GetEinzelPostenCount(), 2);
    for (CHBCIDTAZVSammlerAuftrag* s : sammler)
        ReadBack(Payload(*s));
}

TEST_F(DTAZVTest, ReportRecordForAnUnknownOrderOrWithoutJob)
{
    Parameter(5);
    int known = 0;
    int unknown = 0;
    ASSERT_EQ(Add(Zahlung{}, &known), 0);
    // The address is that of a real variable, but no payment was added under it, so the entry
    // answers with an error code.
    EXPECT_EQ(HBCIAddMeldesatzW(&Job(), &unknown, 1, 1.0, S(""), S(""), 1, S(""), S(""), S("")), -32511);
    EXPECT_EQ(HBCIAddMeldesatzV(nullptr, &known, S(""), 0, S(""), S(""), 0, 0, 0, S(""), 0, S(""), S(""), 0, 0, 0,
                                0, S("")),
              100);
    // Neither refused call may leave a report record behind on the one payment there is.
    EXPECT_EQ(LastOrder().GetMeldesatzCount(), 0);
}

TEST_F(DTAZVTest, CopiesKeepTheirReportRecords)
{
    Parameter(5);
    int refCon = 0;
    ASSERT_EQ(Add(Zahlung{}, &refCon), 0);
    ASSERT_EQ(HBCIAddMeldesatzW(&Job(), &refCon, 1, 1.0, S(""), S(""), 1, S(""), S(""), S("text")), 0);
    // Clone hands over a new segment, which is released here and not by the job.
    std::unique_ptr<CHBCISegment> copy(LastOrder().Clone());
    auto* order = dynamic_cast<CHBCIBaseDTAZVSammelTransfer*>(copy.get());
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->GetMeldesatzCount(), 1);
    // The copied record must point to the copy. If it still pointed to the original, it would
    // refer to the wrong order and be left dangling once that one is gone.
    EXPECT_EQ(order->GetMeldesatzAt(0).GetParent(), order);
    EXPECT_EQ(std::string(order->GetMeldesatzAt(0).fLangtext.GetValue().View()), "text");
}

// ---- validity

struct ValidityCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(Zahlung&);
    std::vector<std::pair<int32_t, std::string>> errors; // code and parameter, in report order
};

// Each row changes the valid default payment and lists the errors in the order they are filed; an
// empty list means valid. The parameter names what is allowed: "EUR" for a currency, "ungleich
// leer" for a field that must be filled, "" for one that must stay empty, "0" for a number that
// must be zero. A company number of zeros counts as missing, so forwarding without company and
// state files 9160 twice.
const std::vector<ValidityCase> kValidityCases = {
    {"kind 13 as published", [](Zahlung&) {}, {}},
    {"kind 13 with dollars", [](Zahlung& z) { z.waehrung = "USD"; }, {{9210, "EUR"}}},
    {"kind 13 from a dollar account", [](Zahlung& z) { z.kontoWaehrung = "USD"; }, {{9210, "EUR"}}},
    {"kind 13 without BIC", [](Zahlung& z) { z.bic = ""; }, {{9210, "ungleich leer"}}},
    {"kind 13 with bank lines and note", [](Zahlung& z) { z.bankZeile[1] = "X"; z.notiz[0] = "Y"; },
     {{9210, ""}, {9210, ""}}},
    {"kind 13 with instruction key and charges",
     [](Zahlung& z) { z.weisung[2] = 10; z.entgelt = 1; z.gebuehrenWaehrung = "EUR"; },
     {{9210, ""}, {9210, "0"}, {9210, "0"}}},
    {"kind 11 with instruction key 0", [](Zahlung& z) { z.zahlungsart = 11; z.weisung[0] = 10; z.weisung[1] = 11;
                                                         // Kind 11 accepts the keys 10, 11 and 12 in all four
                                                         // places. The 0 in the last place is therefore an
                                                         // error, unlike for kind 13, where 0 is what is
                                                         // wanted.
                                                         z.weisung[2] = 12; z.weisung[3] = 0; },
     {{9210, "10, 11, 12"}}},
    {"kind 11 with info but no key 10", [](Zahlung& z) { z.zahlungsart = 11; z.weisung[0] = 11; z.weisung[1] = 11;
                                                          // Repeated keys are fine. The one error comes from
                                                          // the extra text, which is allowed just when a key
                                                          // 10 is present, as the next row shows.
                                                          z.weisung[2] = 12; z.weisung[3] = 12;
                                                          z.weisungZusatz = "Info"; },
     {{9210, ""}}},
    {"kind 11 with info and key 10", [](Zahlung& z) { z.zahlungsart = 11; z.weisung[0] = 10; z.weisung[1] = 11;
                                                       z.weisung[2] = 12; z.weisung[3] = 12;
                                                       z.weisungZusatz = "Info"; },
     {}},
    {"other kind with a note", [](Zahlung& z) { z.zahlungsart = 15; z.notiz[1] = "N"; }, {{9210, ""}}},
    {"other kind without account", [](Zahlung& z) { z.zahlungsart = 15; z.empfaengerKonto = ""; },
     {{9210, "ungleich leer"}}},
    {"cheque with account and keys", [](Zahlung& z) { z.zahlungsart = 31; z.weisung[0] = 3; },
     {{9210, "0"}, {9210, ""}}},
    {"cheque without account", [](Zahlung& z) { z.zahlungsart = 20; z.empfaengerKonto = ""; z.notiz[0] = "N"; }, {}},
    {"forward report data without company and state", [](Zahlung& z) { z.vorab = true; z.firmennummer = "00000000"; },
     {{9160, ""}, {9160, ""}}},
    {"forward report data complete", [](Zahlung& z) { z.vorab = true; z.firmennummer = "123"; z.bundesland = 5; },
     {}},
};

class DTAZVValidity : public DTAZVTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(DTAZVValidity, RulesByPaymentKind)
{
    const ValidityCase& c = kValidityCases[GetParam()];
    Parameter(5);
    Zahlung z;
    c.change(z);
    // The entry takes wrong payments as well and returns 0; the rules are applied later by
    // IsValid.
    ASSERT_EQ(Add(z), 0);
    // Emptied after Add and before the check, so that the log holds the errors of this one
    // validation.
    CHBCIElementErrorLog::Clear();
    const bool valid = LastOrder().IsValid(true);
    std::vector<std::pair<int32_t, std::string>> errors;
    for (const HBCIElementErrorRecord& r : CHBCIElementErrorLog::Entries())
        errors.emplace_back(r.code, std::string(r.parameter.View()));
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(valid, c.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DTAZVValidity, testing::Range<std::size_t>(0, kValidityCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kValidityCases[info.param].name);
                         });

// ---- parameters and version choice

struct PreferenceCase {
    std::vector<int32_t> offered;
    int32_t chosen;
};

// Neither the bank's order nor the newest year decides: 2006 goes before 2007, 2013 before 2004,
// and 2005 before 2004. With no offer, or with years that are not on the list such as 1999 and
// 2020, the result is 2006.
const std::vector<PreferenceCase> kPreferenceCases = {
    {{2007, 2006}, 2006}, {{2004, 2013}, 2013}, {{2007}, 2007}, {{}, 2006}, {{1999, 2020}, 2006}, {{2004, 2005}, 2005},
};

class DTAZVPreference : public DTAZVTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(DTAZVPreference, FirstOfTheListThatTheBankOffers)
{
    EXPECT_EQ(PreferredDTAZVVersion(kPreferenceCases[GetParam()].offered), kPreferenceCases[GetParam()].chosen);
}

INSTANTIATE_TEST_SUITE_P(Cases, DTAZVPreference, testing::Range<std::size_t>(0, kPreferenceCases.size()));

struct RecordedCase {
    const char* file;
    const char* code;
    int32_t version;
    int32_t maxItems;
    // Empty where the recorded segment names no DTAZV versions.
    std::vector<int32_t> versions;
};

const std::vector<RecordedCase> kRecordedCases = {
    {"phpfints-atruvia-01-response.txt", "HIAUBS", 9, 500, {2006}},
    {"hbci4java-dkb-01-response.txt", "HIAUBS", 7, 1, {}},
    {"hbci4java-spk-muldental-03-response.txt", "HIAUBS", 5, 1, {}},
    {"hbci4java-spk-muldental-01-response.txt", "HISTPS", 1, 1, {}},
    {"hbci4java-spk-muldental-01-response.txt", "HISTPS", 3, 1, {2006}},
};

class DTAZVRecordedParameters : public DTAZVTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(DTAZVRecordedParameters, ReadAsTheBankSentThem)
{
    const RecordedCase& c = kRecordedCases[GetParam()];
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kRecorded / c.file);
    const std::string text = RecordedSegmentText(c.file, c.code, c.version);
    // Stops here if the recording does not hold the segment, so that a wrong table row is not
    // mistaken for a parsing error.
    ASSERT_FALSE(text.empty()) << c.code << " " << c.version << " not in " << c.file;
    HBCIReadStream stream(text.data(), static_cast<int32_t>(text.size()));
    int32_t start = 0;
    int32_t end = 0;
    CHBCIElementErrorLog::Clear();
    CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
    ASSERT_NE(segment.Get(), nullptr) << text;
    EXPECT_EQ(segment->GetSegmentVersion(), c.version);
    EXPECT_TRUE(segment->IsValid(true)) << text;
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << text;
    // The segment class is picked while reading. The same object has to answer as business
    // parameter, as list of DTAZV versions and as transfer parameter, hence three casts on one
    // pointer.
    const auto* parameter = dynamic_cast<const CHBCIBPDGeschaeftsVorfall*>(segment.Get());
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->GetMaxAnzahlEinzelPosten(), c.maxItems);
    const auto* versions = dynamic_cast<const CHBCIBPDDTAZVVersionen*>(segment.Get());
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->GetDTAZVVersionen(), c.versions);
    const auto* transfer = dynamic_cast<const CHBCIBPDTransfer*>(segment.Get());
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->GetMaxVerwendungszweckzeilen(), 4);
}

INSTANTIATE_TEST_SUITE_P(Banks, DTAZVRecordedParameters, testing::Range<std::size_t>(0, kRecordedCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, std::string(kRecordedCases[info.param].code) +
                                                                        std::to_string(kRecordedCases[info.param].version));
                         });

struct CollectorVersionCase {
    int32_t segmentVersion;
    std::vector<int32_t> offered; // DTAZV offers of the bank's HIAUBS
    int32_t chosen;
    int32_t elements; // of the collector after the head: account, version, file
    // Looked at just for rows without offers; otherwise the expected limit follows from the order
    // of the offers.
    int32_t maxItems;
};

// The elements after the head grow with the version: the file alone in 4, account and file in 7,
// and the DTAZV version as well in 8 and 9. Without offers the limit is 995 up to version 7, but 1
// in version 8.
const std::vector<CollectorVersionCase> kCollectorVersionCases = {
    {9, {2007, 2006}, 2006, 3, 1},
    {9, {2004, 2013}, 2013, 3, 1},
    {8, {2005}, 2005, 3, 1},
    {8, {}, 2006, 3, 1}, // no offer: one order per collector
    {7, {}, 2006, 2, 995},
    {4, {}, 2006, 1, 995},
};

class DTAZVCollectorVersion : public DTAZVTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(DTAZVCollectorVersion, ChosenFromTheBankOffers)
{
    const CollectorVersionCase& c = kCollectorVersionCases[GetParam()];
    CHBCIBPDDTAZVSammlerUeberweisung& parameter = Parameter(c.segmentVersion);
    int32_t max = 50;
    for (const int32_t version : c.offered) {
        auto* element = parameter.fDTAZVElemente.NewFromPrototype();
        element->fDTAZVVersion.SetValue(version);
        // The limits count down from 50, so each offer has one of its own and the limit found
        // later tells which offer was used.
        element->fMaxAnzahlAuftraege.SetValue(max--);
        parameter.fDTAZVElemente.AddMember(element);
    }
    // Added after the offers are complete, because the job chooses the DTAZV version from them.
    ASSERT_EQ(Add(Zahlung{}), 0);
    const std::vector<CHBCIDTAZVSammlerAuftrag*> sammler = Collect();
    ASSERT_EQ(sammler.size(), 1u);
    EXPECT_EQ(sammler.front()->GetSegmentVersion(), c.segmentVersion);
    EXPECT_EQ(sammler.front()->GetDTAZVVersion(), c.chosen);
    // The count includes the segment head, which is taken off.
    EXPECT_EQ(sammler.front()->GetElementCount() - 1, c.elements);
    // In each row with offers the chosen one stands last. With two offers they have the limits 50
    // and 49, and 51 - 2 = 49 is the second; with one offer it is 51 - 1 = 50.
    EXPECT_EQ(parameter.GetMaxAnzahlEinzelPosten(), c.offered.empty() ? c.maxItems : 51 - static_cast<int32_t>(c.offered.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DTAZVCollectorVersion, testing::Range<std::size_t>(0, kCollectorVersionCases.size()));

} // namespace

}  // namespace UHBCIAuslandszahlungen_test

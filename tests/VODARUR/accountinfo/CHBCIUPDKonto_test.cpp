// The user parameter data segments: the layouts of HIUPA and HIUPD per
// version, their value checks (9210), the comparison of a stored with a
// received account, and the UPD banks sent as recorded in
// ../shared/data/fints/ read without a single element error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIUPDAllgemein.h"
#include "CHBCIUPDKonto.h"
#include "ParamNames.h"
#include "UmsatzAbfrageTestTools.h"

namespace CHBCIUPDKonto_test {

using namespace umsatztest;

namespace {

// The element errors reported so far, for failure messages.
std::string ReportedErrors()
{
    // Each record becomes "code field (parameter); ", so a failed error count also prints what was
    // reported; an empty log gives an empty string.
    std::string text;
    for (const HBCIElementErrorRecord& e : CHBCIElementErrorLog::Entries())
        text += std::to_string(e.code) + " " + std::string(e.fieldName.View()) + " (" + std::string(e.parameter.View()) +
                "); ";
    return text;
}

class UPDSegments : public UmsatzAbfrageTest {};

// The empty entries that fill the allowed-transaction list of an account
// with `used` entries to its 999, as banks send them before the extension.
std::string Padding(int used)
{
    // A list of n entries has n - 1 plus signs between them, so 999 - used further signs bring it
    // to 999 positions. For used = 2 that is 997 signs; the caller then adds one more plus sign,
    // which ends the list and starts the extension.
    return std::string(static_cast<std::size_t>(999 - used), '+');
}

// The reference points into the segment, so the caller's counting pointer must outlive it. A null
// segment fails the cast just as a segment of another kind does, and the exception ends the test
// before null is dereferenced.
const CHBCIUPDKonto& AsKonto(const CRefCountingPtr_AC<CHBCISegment>& segment)
{
    const auto* konto = dynamic_cast<const CHBCIUPDKonto*>(segment.Get());
    if (konto == nullptr)
        throw std::runtime_error("not an HIUPD");
    return *konto;
}

TEST_F(UPDSegments, EachVersionReadsItsOwnLayout)
{
    // Version 3: no sub-account feature, no account type.
    const auto v3 = ReadSegmentText("HIUPD:5:3:4+1234567:280:12030000+kunde+EUR+Inhaber++Giro++HKUEB:1'");
    ASSERT_NE(v3.Get(), nullptr);
    // The account group has three parts here. Versions 5 and 6 put the sub-account between number
    // and country, as 01 or left empty; with that layout the 280 of this text would land in the
    // sub-account.
    EXPECT_FALSE(AsKonto(v3).fKontoVerbindung.HasUnterkonto());
    EXPECT_EQ(AsKonto(v3).fKundenID.GetValue().View(), "kunde");
    EXPECT_EQ(AsKonto(v3).fProduktbezeichnung.GetValue().View(), "Giro");
    EXPECT_FALSE(AsKonto(v3).fKontoart.IsAvailable());

    // Version 5: the account type after the customer id.
    const auto v5 = ReadSegmentText("HIUPD:5:5:4+1234567:01:280:12030000+kunde+1+EUR+Inhaber++Giro++HKUEB:1'");
    EXPECT_EQ(AsKonto(v5).fKontoVerbindung.fUnterkontomerkmal.GetValue().View(), "01");
    EXPECT_EQ(AsKonto(v5).fKontoart.GetValue(), 1);

    // Version 6: IBAN after the account and the extension at the end.
    const auto v6 = ReadSegmentText(
        "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+T:1000,:EUR+"
        "HKUEB:1+HKSPA:2:Z:500,:EUR:7" + Padding(2) + "+{frei}'");
    const CHBCIUPDKonto& konto = AsKonto(v6);
    EXPECT_EQ(konto.fIBAN.GetValue().View(), "DE02120300000000202051");
    EXPECT_EQ(konto.fLimit.fLimitArt.GetValue(), 'T');
    // The wire has "1000," with a decimal comma and no digits after it, which must read as 1000.0.
    EXPECT_DOUBLE_EQ(konto.fLimit.fBetrag.fWert.GetValue(), 1000.0);
    // The list is filled up to 999 positions, but the empty ones must not count, so two entries
    // remain.
    ASSERT_EQ(konto.GetAnzahlErlaubteVorfaelle(), 2);
    const CHBCIErlaubterVorfall* spa = konto.FindErlaubterVorfall(S("HKSPA"));
    ASSERT_NE(spa, nullptr);
    // HKSPA:2:Z:500,:EUR:7 carries two signatures and then a nested limit of kind Z over 500 EUR
    // and 7 days.
    EXPECT_EQ(spa->fAnzahlSignaturen.GetValue(), 2);
    EXPECT_EQ(spa->fLimit.fLimitTage.GetValue(), 7);
    // A transaction that is not in the list gives null, so callers must test the result before
    // using it.
    EXPECT_EQ(konto.FindErlaubterVorfall(S("HKSAL")), nullptr);
    // The text lands here because Padding(2) moves it behind position 999; without the padding it
    // would stand where the third transaction belongs.
    EXPECT_EQ(konto.fErweiterung.GetValue().View(), "{frei}");
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << ReportedErrors();
}

TEST_F(UPDSegments, AWrittenAccountReadsBackTheSame)
{
    const std::string wire = "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber+Zweit+"
                             "Giro+T:1000,:EUR+HKUEB:1+HKSPA:2:Z:500,:EUR:7'";
    const auto read = ReadSegmentText(wire);
    // The segment is written to a buffer and that text is read again, so a value lost in one
    // direction shows up as a difference in the comparison.
    TempHBCISecByteBlockStream stream(0, 256);
    int32_t last = 0;
    read->Write(stream, last);
    const auto again = ReadSegmentText(
        std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetSize())));
    // Starts as false, so the true expected below has to come from the comparison.
    bool identical = false;
    EXPECT_TRUE(CHBCIUPDKonto::CompareKonto(AsKonto(read), AsKonto(again), identical));
    EXPECT_TRUE(identical);
}

struct ValidationCase {
    const char* name;
    const char* wire;
    // Passed on to IsValid. The rule that ties days to the limit kind is applied with true and
    // left out with false, as the two DaysWithKindT rows show with the same wire text.
    bool full;
    bool valid;
    const char* allowed; // parameter of the 9210 report, when invalid
};

// Neighbouring rows mark the borders: three signatures pass and four do not, usage 1 passes and 2
// does not. Days belong to kind Z: 30 days with T are refused with Z as the allowed value, and 0
// days with Z are refused with >0. The nested row expects the same rule for a limit inside a
// transaction.
const ValidationCase kValidation[] = {
    {"ThreeSignaturesAllowed", "HIUPD:5:6:4+1::280:12030000++kunde++EUR+Inhaber++++HKUEB:3'", true, true, ""},
    {"FourSignatures", "HIUPD:5:6:4+1::280:12030000++kunde++EUR+Inhaber++++HKUEB:4'", true, false, "0 - 3"},
    {"LimitKindX", "HIUPD:5:6:4+1::280:12030000++kunde++EUR+Inhaber+++X:100,:EUR+HKUEB:1'", true, false,
     "E, T, W, M, Z"},
    {"DaysWithKindT", "HIUPD:5:6:4+1::280:12030000++kunde++EUR+Inhaber+++T:100,:EUR:30+HKUEB:1'", true, false,
     "Z"},
    {"DaysWithKindTWithoutFullCheck", "HIUPD:5:6:4+1::280:12030000++kunde++EUR+Inhaber+++T:100,:EUR:30+HKUEB:1'",
     false, true, ""},
    {"ZeroDaysWithKindZ", "HIUPD:5:6:4+1::280:12030000++kunde++EUR+Inhaber+++Z:100,:EUR:0+HKUEB:1'", true, false,
     ">0"},
    {"DaysWithKindZ", "HIUPD:5:6:4+1::280:12030000++kunde++EUR+Inhaber+++Z:100,:EUR:30+HKUEB:1'", true, true, ""},
    {"NestedLimitOfATransaction", "HIUPD:5:6:4+1::280:12030000++kunde++EUR+Inhaber++++HKUEB:1:W:100,:EUR:3'", true,
     false, "Z"},
    {"UsageTwo", "HIUPA:5:4:4+kunde+3+2'", true, false, "0, 1"},
    {"UsageOne", "HIUPA:5:4:4+kunde+3+1'", true, true, ""},
};

class UPDValidation : public UmsatzAbfrageTest, public testing::WithParamInterface<ValidationCase> {};

TEST_P(UPDValidation, ReportsValuesOutsideTheirRange)
{
    const ValidationCase& c = GetParam();
    const auto segment = ReadSegmentText(c.wire);
    ASSERT_NE(segment.Get(), nullptr);
    // An error logged while reading would stand before the one from IsValid, and the front record
    // compared below would then be the wrong one.
    ASSERT_EQ(CHBCIElementErrorLog::Count(), 0u) << "reading alone reports nothing";
    EXPECT_EQ(segment->IsValid(c.full), c.valid);
    if (c.valid) {
        EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << ReportedErrors();
    } else {
        // Calling front() on an empty container is undefined, so the test has to stop here when
        // nothing was reported.
        ASSERT_FALSE(CHBCIElementErrorLog::Entries().empty());
        const HBCIElementErrorRecord& report = CHBCIElementErrorLog::Entries().front();
        EXPECT_EQ(report.code, 9210);
        EXPECT_EQ(report.parameter.View(), c.allowed);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UPDValidation, testing::ValuesIn(kValidation),
                         [](const testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

TEST(UPDLimitArt, ResetsToE)
{
    // The element is optional, yet its default is the real value E and not an empty one.
    CHBCILimitArt art(nullptr, HBCIElementArgs::kGE, HBCIElementArgs::kOptional);
    art.SetDefaultValue();
    EXPECT_EQ(art.GetValue(), 'E');
}

// CompareKonto of a stored account with a received one that differs in one
// respect.
struct CompareCase {
    const char* name;
    // A string and not a character pointer, because some rows are put together with Padding at run
    // time.
    std::string received;
    bool sameKonto;
    // Has to be read together with sameKonto: the rows with another customer id, currency or bank
    // expect true here although the accounts differ, so this flag alone does not show that two
    // accounts match.
    bool identical;
};

const std::string kStored = "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+"
                            "T:1000,:EUR+HKUEB:1+HKSPA:1" + Padding(2) + "+{alt}'";

// Customer id, currency and bank decide whether it is the same account; IBAN, name, limit, account
// type and transactions decide whether it is identical. Leading zeros of the number and the
// extension count for neither. The order of the transactions does count: HKUEB, HKSPA against
// HKSPA, HKUEB is not identical.
const std::vector<CompareCase> kCompare = {
    {"Identical",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+T:1000,:EUR+HKUEB:1+"
     "HKSPA:1" + Padding(2) + "+{alt}'",
     true, true},
    {"OnlyTheExtensionDiffers",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+T:1000,:EUR+HKUEB:1+"
     "HKSPA:1" + Padding(2) + "+{neu}'",
     true, true},
    {"AccountNumberWithLeadingZeros",
     "HIUPD:5:6:4+0001234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+T:1000,:EUR+HKUEB:1+"
     "HKSPA:1" + Padding(2) + "+{alt}'",
     true, true},
    {"OtherCustomerId",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde2+1+EUR+Inhaber++Giro+T:1000,:EUR+HKUEB:1+"
     "HKSPA:1'",
     false, true},
    {"OtherCurrency",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+USD+Inhaber++Giro+T:1000,:EUR+HKUEB:1+"
     "HKSPA:1'",
     false, true},
    {"OtherIBAN",
     "HIUPD:5:6:4+1234567::280:12030000+DE99120300000000202051+kunde+1+EUR+Inhaber++Giro+T:1000,:EUR+HKUEB:1+"
     "HKSPA:1'",
     true, false},
    {"OtherName",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Andere++Giro+T:1000,:EUR+HKUEB:1+"
     "HKSPA:1'",
     true, false},
    {"OtherLimitAmount",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+T:2000,:EUR+HKUEB:1+"
     "HKSPA:1'",
     true, false},
    {"OtherAccountType",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+2+EUR+Inhaber++Giro+T:1000,:EUR+HKUEB:1+"
     "HKSPA:1'",
     true, false},
    {"OneTransactionLess",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+T:1000,:EUR+HKUEB:1'",
     true, false},
    {"OtherSignatureCount",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+T:1000,:EUR+HKUEB:2+"
     "HKSPA:1'",
     true, false},
    {"TransactionsInOtherOrder",
     "HIUPD:5:6:4+1234567::280:12030000+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+T:1000,:EUR+HKSPA:1+"
     "HKUEB:1'",
     true, false},
    {"OtherBank",
     "HIUPD:5:6:4+1234567::280:12030001+DE02120300000000202051+kunde+1+EUR+Inhaber++Giro+T:1000,:EUR+HKUEB:1+"
     "HKSPA:1'",
     false, true},
};

class UPDCompareKonto : public UmsatzAbfrageTest, public testing::WithParamInterface<CompareCase> {};

TEST_P(UPDCompareKonto, TellsSameAccountAndIdentity)
{
    const CompareCase& c = GetParam();
    const auto stored = ReadSegmentText(kStored);
    const auto received = ReadSegmentText(c.received);
    // Starts as the opposite of the expected value, so a comparison that leaves the flag untouched
    // fails the row.
    bool identical = !c.identical;
    EXPECT_EQ(CHBCIUPDKonto::CompareKonto(AsKonto(stored), AsKonto(received), identical), c.sameKonto);
    EXPECT_EQ(identical, c.identical);
}

INSTANTIATE_TEST_SUITE_P(Cases, UPDCompareKonto, testing::ValuesIn(kCompare),
                         [](const testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

// The UPD of recorded dialogs read through our classes.
const char* const kRecordedUPD[] = {
    "hbci4java-akfbank-01-response.txt", "hbci4java-anon-01-response.txt",  "hbci4java-haspa-01-response.txt",
    "phpfints-atruvia-05-response.txt",  "phpfints-consors-06-response.txt", "phpfints-dkb-05-response.txt",
    "phpfints-gls-05-response.txt",      "phpfints-ingdiba-03-response.txt", "phpfints-postbank-05-response.txt",
    "pythonfints-spk-vorpommern-02-response.txt",
};

class RecordedUPD : public UmsatzAbfrageTest, public testing::WithParamInterface<const char*> {};

TEST_P(RecordedUPD, ReadWithoutErrors)
{
    const auto file = Recorded(GetParam());
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    const auto hiupa = ReadRecordedWithEnvelope(file, "HIUPA");
    const auto hiupd = ReadRecordedWithEnvelope(file, "HIUPD");
    // An answer may come without HIUPA, and its loop then checks nothing. Without an HIUPD the
    // main loop would also pass without checking anything, so that case has to fail here.
    ASSERT_FALSE(hiupd.empty());
    for (const auto& segment : hiupa) {
        // The cast shows that the reader built the specific class for HIUPA and not just a general
        // segment.
        ASSERT_NE(dynamic_cast<CHBCIUPDAllgemein*>(segment.Get()), nullptr);
        EXPECT_TRUE(segment->IsValid(true));
    }
    for (const auto& segment : hiupd) {
        const CHBCIUPDKonto& konto = AsKonto(segment);
        EXPECT_TRUE(segment->IsValid(true)) << ReportedErrors();
        EXPECT_FALSE(konto.fKundenID.GetValue().View().empty());
        EXPECT_GE(konto.GetAnzahlErlaubteVorfaelle(), 1);
    }
    // Read last, so it covers the reading of both segment kinds as well as the errors that IsValid
    // may have logged in the loops.
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << GetParam() << ": " << ReportedErrors();
}

INSTANTIATE_TEST_SUITE_P(Banks, RecordedUPD, testing::ValuesIn(kRecordedUPD),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name, while these file names contain hyphens and dots.
                             return paramnames::Identifier(info.param);
                         });

} // namespace

}  // namespace CHBCIUPDKonto_test

// The country table: the shipped file against Debian's iso-codes, which
// records of a country file carry entries, where a load stops, and the
// lookups' rules (name order, first match, active-only, neutral answers).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIInternLandsElementList.h"
#include "CryptoTestTools.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiringTestSupport.h"
#include "KernelEntry.h"

using vodarur::DMYLong;

namespace CHBCIInternLandsElementList_test {

using cryptotest::TempFolder;

namespace {

// Reference data from the system, not from the project. The test that needs it is skipped where
// the file is absent.
constexpr const char* kIsoCodesJson = "/usr/share/iso-codes/json/iso_3166-1.json";

// Builds one ILAND segment. Iland("FR", "Frankreich", "250") gives
// "ILAND:1:1+FR+FRX+250+Frankreich+KFR+EUR+250+J+J+J+N+J+N'". The flags argument fills five
// elements at once, and an empty date leaves out its separator too. Nothing is escaped, so
// arguments must not contain syntax characters.
std::string Iland(const std::string& code, const std::string& name, const std::string& number,
                  const std::string& active = "J", const std::string& flags = "J+J+N+J+N",
                  const std::string& date = "")
{
    return "ILAND:1:1+" + code + "+" + code + "X+" + number + "+" + name + "+K" + code + "+EUR+" + number + "+" +
           active + "+" + flags + (date.empty() ? "" : "+" + date) + "'";
}

// Repeatable key bytes, each 7 above the one before and wrapping at 256: seed 1 gives 1, 8, 15 and
// so on. Different seeds below 256 differ in every byte, which the wrong-key test relies on.
HBCISecByteBlock KeyMaterial(unsigned char seed)
{
    HBCISecByteBlock material(kHBCILandKeyMaterialLength);
    for (std::size_t i = 0; i < material.size(); ++i)
        material.data()[i] = static_cast<unsigned char>(seed + i * 7);
    return material;
}

// Truncating matters because tests write the same path again with shorter contents. Binary mode
// keeps the bytes unchanged.
void WriteBytes(const std::string& path, const HBCISecByteBlock& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Turns a failed lookup into the text "(none)", so that a miss shows up as a readable mismatch
// instead of a null access.
std::string Name(const CHBCIInternLand* land)
{
    return land != nullptr ? std::string(land->GetName().View()) : "(none)";
}

// Lists the names in table order. At counts from 1, so the loop runs up to and including GetCount.
std::vector<std::string> Names(const CHBCIInternLandsElementList& table)
{
    std::vector<std::string> names;
    for (int32_t i = 1; i <= table.GetCount(); ++i)
        names.push_back(Name(table.At(i)));
    return names;
}

// Sets up the kernel and an unloaded table for each test. Only the path is set here: the tests
// write the file first and then load it themselves.
class LandTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fOldFolder = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fWiring.emplace(hbcitest::HooksWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIElementErrorLog::Clear();
        fTable.SetFilePath(FilePath());
    }
    void TearDown() override
    {
        // This table outlives the test, so entries loaded by LoadBoth are removed before the next
        // test can find them.
        CHBCIInternLandsElementList::GetInstance().FreeAll();
        FreeElementReadBuffer();
        CHBCIElementErrorLog::Clear();
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldFolder);
    }

    std::string FilePath() const { return fData.File("Laendertabelle"); }

    // Writes the encrypted file and, beside it, the key material under the same name plus a
    // suffix. Both come from one seed, so they match until a test overwrites one of them.
    void WriteCountryFile(const std::vector<HBCILandFileRecord>& records, unsigned char seed = 1)
    {
        WriteBytes(FilePath(), BuildLandFile(records, KeyMaterial(seed)));
        WriteBytes(FilePath() + kHBCILandKeyMaterialSuffix, KeyMaterial(seed));
    }

    // Loads into the process's table too, for the C lookups.
    void LoadBoth()
    {
        // The methods are tested on fTable, while the free functions such as GetLandNummer read
        // the process's own table. Both need the same file, and the shared table is emptied first
        // so that no earlier entries remain.
        LoadLandTable(fTable);
        CHBCIInternLandsElementList& shared = CHBCIInternLandsElementList::GetInstance();
        shared.FreeAll();
        shared.SetFilePath(FilePath());
        LoadLandTable(shared);
    }

    TempFolder fConfig;
    TempFolder fData;
    std::string fOldFolder;
    std::optional<hbcitest::KernelWiringScope> fWiring;
    CHBCIInternLandsElementList fTable;
};

TEST_F(LandTableTest, ShippedFileAgreesWithIsoCodes)
{
    if (!std::filesystem::exists(kIsoCodesJson))
        GTEST_SKIP() << kIsoCodesJson << " is absent (Debian package iso-codes)";
    std::ifstream json(kIsoCodesJson);
    const nlohmann::json iso = nlohmann::json::parse(json);
    CHBCIInternLandsElementList shipped;
    shipped.SetFilePath(::zentavo_test_paths::CountryFile());
    LoadLandTable(shipped);
    const auto& countries = iso.at("3166-1");
    // Equal counts, together with each code of the reference being found below, mean that the
    // shipped table has neither gaps nor extra codes.
    ASSERT_EQ(shipped.GetCount(), static_cast<int32_t>(countries.size()));
    for (const auto& country : countries) {
        const std::string alpha2 = country.at("alpha_2");
        SCOPED_TRACE(alpha2);
        const CHBCIInternLand* land = shipped.FindLand(CStr255_AC(alpha2.c_str()));
        ASSERT_NE(land, nullptr);
        EXPECT_EQ(land->GetKuerzel3().View(), country.at("alpha_3").get<std::string>());
        // The reference keeps the number as text with leading zeros. stoi reads it as decimal, so
        // "040" becomes 40 and compares equal to the stored number.
        EXPECT_EQ(land->GetNummer(), std::stoi(country.at("numeric").get<std::string>()));
        EXPECT_TRUE(land->IsAktiv());
    }
    // Spot checks of the flags against the published facts.
    const struct {
        const char* code;
        bool sepa;
        bool eea;
        // As GetLong gives it; 0 stands for an entry without a date.
        int32_t noBicFrom;
        int32_t creditorIdLength;
    } facts[] = {
        {"DE", true, true, DMYLong(int16_t{2014}, 2, 1).GetLong(), 18},
        {"AT", true, true, DMYLong(int16_t{2016}, 2, 1).GetLong(), 18},
        {"NO", true, true, DMYLong(int16_t{2016}, 2, 1).GetLong(), 16},
        {"CH", true, false, 0, 18},
        {"GB", true, false, 0, 35},
        {"US", false, false, 0, 0},
    };
    for (const auto& fact : facts) {
        SCOPED_TRACE(fact.code);
        const CHBCIInternLand* land = shipped.FindLand(CStr255_AC(fact.code));
        ASSERT_NE(land, nullptr);
        // The table's flags have only numbers in their names: flag 3 is compared with the sepa
        // column and flag 5 with the eea column.
        EXPECT_EQ(land->IsFlag3Set(), fact.sepa);
        EXPECT_EQ(land->IsFlag5Set(), fact.eea);
        EXPECT_EQ(land->GetDatum().GetLong(), fact.noBicFrom);
        EXPECT_EQ(land->GetGlaeubigerIdLaenge(), fact.creditorIdLength);
    }
    // The results are used without a null check. That works because a missing code would already
    // have ended the test in the loops above.
    EXPECT_FALSE(shipped.FindLand(CStr255_AC("DE"))->IsFlag2Set());
    EXPECT_TRUE(shipped.FindLand(CStr255_AC("FR"))->IsFlag2Set());
}

TEST_F(LandTableTest, ShippedFileSourceNamesAreGermanTranslations)
{
    CHBCIInternLandsElementList shipped;
    shipped.SetFilePath(::zentavo_test_paths::CountryFile());
    LoadLandTable(shipped);
    EXPECT_EQ(Name(shipped.FindLand(CStr255_AC("DE"))), "Deutschland");
    // The file is in the bank protocol's character set: umlauts stay, other
    // accented letters fold to their base letter.
    EXPECT_EQ(Name(shipped.FindLand(CStr255_AC("AX"))), "Aland-Inseln");
    // The source text here is UTF-8 while the table holds the protocol's character set, so the
    // expected name is converted before the comparison.
    EXPECT_EQ(Name(shipped.FindLand(CStr255_AC("AT"))), CStr255_AC::FromUTF8CString("Österreich").View());
    EXPECT_EQ(Name(shipped.FindLandByName(CStr255_AC("Schweiz"))), "Schweiz");
}

// One country file and the names it should yield, in table order. The name becomes part of the
// test's name, so it has to be unique and consist of letters and digits.
struct RecordCase {
    const char* name;
    std::vector<HBCILandFileRecord> records;
    std::vector<std::string> expectedNames;
};

class LandFileRecordTest : public LandTableTest, public ::testing::WithParamInterface<RecordCase> {};

// Compares the whole list of names, so an entry too many or a wrong order fails just as a missing
// one does.
TEST_P(LandFileRecordTest, OnlyEncryptedRecordsOfVersion100CarryEntries)
{
    WriteCountryFile(GetParam().records);
    LoadLandTable(fTable);
    EXPECT_EQ(Names(fTable), GetParam().expectedNames);
}

const std::string kFrance = Iland("FR", "Frankreich", "250");
const std::string kSpain = Iland("ES", "Spanien", "724");
const std::string kAustria = Iland("AT", "Oesterreich", "40");
// A segment that the kernel knows but that is no country entry. It ends the load, unlike the
// unknown XYZAB, which is passed over.
const std::string kForeign = "ISKOM:1:1+280:12030000+hbci.example.de+https?://b.example.de+5'";

// Record numbers 10000 to 10099 count; 9999 and 10100 are the neighbours just outside. In the
// foreign segment case France is kept, while Spain behind it and Austria in the next record are
// both lost. The expected names are sorted, not in file order.
INSTANTIATE_TEST_SUITE_P(
    Records, LandFileRecordTest,
    ::testing::Values(
        RecordCase{"FirstAndLastNumberOfTheRange",
                   {{10000, 100, kFrance}, {10099, 100, kSpain + kAustria}},
                   {"Frankreich", "Oesterreich", "Spanien"}},
        RecordCase{"NumbersOutsideTheRangeGiveNothing",
                   {{10100, 100, kFrance}, {0, 100, kSpain}, {9999, 100, kAustria}},
                   {}},
        RecordCase{"OtherVersionsAreSkipped", {{10001, 101, kFrance}, {10002, 100, kSpain}}, {"Spanien"}},
        RecordCase{"ForeignSegmentStopsTheLoad",
                   {{10001, 100, kFrance + kForeign + kSpain}, {10002, 100, kAustria}},
                   {"Frankreich"}},
        RecordCase{"UnknownSegmentIsSkipped", {{10001, 100, "XYZAB:1:1+1'" + kFrance}}, {"Frankreich"}},
        RecordCase{"EqualNamesAreAllKept",
                   {{10001, 100, kFrance + Iland("FX", "Frankreich", "249")}},
                   {"Frankreich", "Frankreich"}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST_F(LandTableTest, WrongOrMissingKeyMaterialLoadsNothing)
{
    WriteCountryFile({{10001, 100, kFrance}});
    // The file was written with seed 1, so this key material is well formed but does not fit it.
    WriteBytes(FilePath() + kHBCILandKeyMaterialSuffix, KeyMaterial(9));
    LoadLandTable(fTable);
    EXPECT_EQ(fTable.GetCount(), 0);
    // Second half of the test: the country file is still there, but its key material is gone.
    std::filesystem::remove(FilePath() + kHBCILandKeyMaterialSuffix);
    LoadLandTable(fTable);
    EXPECT_EQ(fTable.GetCount(), 0);
}

// A record that fails to decrypt ends the load without undoing it: France from the first record
// stays, Spain is not added.
TEST_F(LandTableTest, DecryptionFailureKeepsTheRecordsBefore)
{
    WriteCountryFile({{10001, 100, kFrance}, {10002, 100, kSpain}});
    // Damage the last byte of the second record's ciphertext, which holds
    // the padding: "10002+100+@n@" and n bytes follow.
    HBCISecByteBlock file = BuildLandFile(std::vector<HBCILandFileRecord>{{10001, 100, kFrance}, {10002, 100, kSpain}},
                                          KeyMaterial(1));
    const std::string bytes(reinterpret_cast<const char*>(file.data()), file.size());
    const std::size_t header = bytes.find("10002+100+@");
    ASSERT_NE(header, std::string::npos);
    // The searched text "10002+100+@" is 11 characters long, so this is the first digit of the
    // length.
    const std::size_t lengthStart = header + 11;
    const std::size_t lengthEnd = bytes.find('@', lengthStart);
    const std::size_t cipherLength = std::stoul(bytes.substr(lengthStart, lengthEnd - lengthStart));
    // The ciphertext starts one byte after the second @, so its last byte is at lengthEnd +
    // cipherLength. With the @ at 100 and a length of 64 it fills 101 to 164.
    file.data()[lengthEnd + cipherLength] ^= 0x5a;
    // Replaces only the country file. The key material written at the start of the test still
    // fits, so the damaged byte is the only cause of failure.
    WriteBytes(FilePath(), file);
    LoadLandTable(fTable);
    EXPECT_EQ(Names(fTable), std::vector<std::string>{"Frankreich"});
}

TEST_F(LandTableTest, DamagedOrMissingFileLeavesTheTableEmpty)
{
    // Nothing has been written yet, so this load meets a missing file and must return quietly with
    // an empty table.
    LoadLandTable(fTable);
    EXPECT_EQ(fTable.GetCount(), 0);
    WriteCountryFile({{10001, 100, kFrance}});
    HBCISecByteBlock truncated = BuildLandFile(std::vector<HBCILandFileRecord>{{10001, 100, kFrance}}, KeyMaterial(1));
    // Half the file cuts into its only record, so there is no earlier entry that could be kept.
    WriteBytes(FilePath(), HBCISecByteBlock(truncated.data(), static_cast<uint32_t>(truncated.size() / 2)));
    LoadLandTable(fTable);
    EXPECT_EQ(fTable.GetCount(), 0);
}

class LandLookupTest : public LandTableTest {
protected:
    // The base must run first: it sets the path and starts the kernel that the load needs.
    void SetUp() override
    {
        LandTableTest::SetUp();
        // Two entries share the code "XA": "Alpha" (inactive) comes first in
        // name order, "Beta" (active) second; "Gamma" has "XG" and no date.
        WriteCountryFile({{10003, 100,
                           Iland("XA", "Beta", "901", "J", "N+N+N+N+N", "20200102") +
                               Iland("XA", "Alpha", "901", "N", "J+J+N+J+N", "20190101") +
                               Iland("XG", "Gamma", "902", "J", "N+J+N+N+N")}});
        LoadBoth();
    }
};

TEST_F(LandLookupTest, FirstInNameOrderAndActiveOnlyLookups)
{
    EXPECT_EQ(Names(fTable), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(Name(fTable.FindLand(CStr255_AC("XA"))), "Alpha");
    EXPECT_EQ(Name(fTable.FindLand(CStr255_AC("XA"), true)), "Beta");
    // Codes and names are compared with upper and lower case kept apart; "gamma" below fails for
    // the same reason.
    EXPECT_EQ(Name(fTable.FindLand(CStr255_AC("xa"))), "(none)");
    EXPECT_EQ(Name(fTable.FindLandByNummer(901)), "Alpha");
    EXPECT_EQ(Name(fTable.FindLandByNummer(901, true)), "Beta");
    EXPECT_EQ(Name(fTable.FindLandByName(CStr255_AC("Gamma"))), "Gamma");
    EXPECT_EQ(Name(fTable.FindLandByName(CStr255_AC("gamma"))), "(none)");
}

// The functions differ in which of two entries with one code they use: number, flags and date come
// from the first in name order, even if inactive, while the name comes from the first active one.
TEST_F(LandLookupTest, CLookupsAnswerFromTheFirstEntryOrTheFirstActiveOne)
{
    const CStr255_AC xa("XA");
    CStr255_AC text;
    EXPECT_EQ(GetLandNummer(xa), 901);
    EXPECT_TRUE(IsLandFlag2Set(xa)); // from the inactive "Alpha"
    EXPECT_TRUE(IsLandFlag3Set(xa));
    EXPECT_TRUE(IsLandFlag5Set(xa));
    EXPECT_FALSE(IsLandFlag5Set(CStr255_AC("XG")));
    // 2019 is the date of "Alpha"; "Beta" would have given 2020.
    EXPECT_EQ(GetLandDatum(xa), DMYLong(int16_t{2019}, 1, 1).GetLong());
    EXPECT_EQ(GetLandDatum(CStr255_AC("XG")), 0);
    GetLandName(xa, text);
    EXPECT_EQ(text.View(), "Beta");
    GetLandKuerzel(902, text);
    EXPECT_EQ(text.View(), "XG");
    GetLandKurztext(CStr255_AC("Gamma"), text);
    EXPECT_EQ(text.View(), "KXG");
    EXPECT_EQ(GetLandNummer(CStr255_AC("xa")), 0);
    // Inactive entries count too: Alpha, Beta and Gamma make 3.
    EXPECT_EQ(GetLandAnzahl(), 3);
}

// With no active entry to fall back on, the functions that want one clear the text, while number
// and flags are still answered.
TEST_F(LandLookupTest, InactiveOnlyEntryHasNoNameButAnswersTheRest)
{
    WriteCountryFile({{10003, 100, Iland("XN", "Nur", "903", "N", "J+J+N+J+N")}});
    LoadBoth();
    const CStr255_AC xn("XN");
    // Filled beforehand so that the check can tell a cleared text from one that was never touched.
    CStr255_AC text("stale");
    GetLandName(xn, text);
    EXPECT_TRUE(text.IsEmpty());
    text = CStr255_AC("stale");
    GetLandKuerzel(903, text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(GetLandNummer(xn), 903);
    EXPECT_TRUE(IsLandFlag5Set(xn));
}

TEST_F(LandLookupTest, NameByIndex)
{
    // Valid indexes run from 1 to 3 here. 0, -1 and 4 must clear the text. With withCode set, the
    // code follows the name after a space.
    const struct {
        int16_t index;
        bool withCode;
        const char* expected;
    } cases[] = {
        {1, false, "Alpha"}, {3, true, "Gamma XG"}, {0, false, ""}, {-1, true, ""}, {4, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        CStr255_AC text("stale");
        GetLandNameByIndex(c.index, c.withCode, text);
        EXPECT_EQ(text.View(), c.expected);
    }
}

TEST_F(LandLookupTest, NeutralAnswersWhileTheKernelIsNotStarted)
{
    // Ends the kernel while the shared table stays loaded, so the neutral answers come from the
    // kernel's state and not from missing entries. TearDown resets the empty optional again, which
    // does nothing.
    fWiring.reset();
    const CStr255_AC xa("XA");
    CStr255_AC text("stale");
    EXPECT_EQ(GetLandNummer(xa), 0);
    EXPECT_FALSE(IsLandFlag3Set(xa));
    EXPECT_EQ(GetLandDatum(xa), 0);
    EXPECT_EQ(GetLandAnzahl(), 0);
    GetLandName(xa, text);
    EXPECT_TRUE(text.IsEmpty());
    // The code lookup by number needs no open kernel.
    GetLandKuerzel(902, text);
    EXPECT_EQ(text.View(), "XG");
}

TEST(LandCreditorId, LengthsByNumericCode)
{
    // A length of 0 means that no length is known for the number, as for 352 and for the code 0.
    // No table or kernel is needed, hence the plain TEST.
    const struct {
        int32_t code;
        int32_t length;
    } cases[] = {{276, 18}, {352, 0}, {196, 11}, {826, 35}, {442, 26}, {56, 17}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(HBCIGlaeubigerIdLaenge(c.code), c.length);
    }
}

} // namespace

}  // namespace CHBCIInternLandsElementList_test

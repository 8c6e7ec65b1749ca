// What a reader learns of itself when it is attached: part 10 features and
// TLV properties, with the tag numbers taken from the smart-card daemon's
// own reader.h (read in place; the tests skip without it), and the reader
// classes they give.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "CardTestSupport.h"
#include "HBCIFakeHost.h"
#include "PCSCTestSupport.h"
#include "UHBCIText.h"

namespace {

// The tag numbers are read from this file at run time and used to build the scripted reader
// answers. Each test scripts the service's Control answers, lets a reader learn from them, and
// compares the flags it ends up with. Without the file the number map stays empty and SetUp skips
// the test.
constexpr const char* kReaderHeader = "/usr/include/PCSC/reader.h";

// The numeric #defines of the daemon's reader.h.
const std::map<std::string, uint32_t>& HeaderNumbers()
{
    // Parsed once, on the first call; later calls share the map. If the file cannot be opened, the
    // first getline fails and the map stays empty.
    static const std::map<std::string, uint32_t> numbers = [] {
        std::map<std::string, uint32_t> found;
        std::ifstream header(kReaderHeader);
        // Takes only values that begin with a plain decimal or hex number; a define whose value is
        // a macro call or another name is passed over.
        const std::regex define(R"(^#define\s+(\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b)");
        std::string line;
        while (std::getline(header, line)) {
            std::smatch match;
            if (std::regex_search(line, match, define))
                found[match[1]] = static_cast<uint32_t>(std::stoul(match[2], nullptr, 0));
        }
        return found;
    }();
    return numbers;
}

uint8_t Tag(const std::string& name)
{
    // at() throws for a name the header lacks, so a missing define fails the test instead of
    // passing as tag 0.
    return static_cast<uint8_t>(HeaderNumbers().at(name));
}

// A feature list as a reader answers it: tag, length 4, big-endian control code.
std::vector<uint8_t> FeatureList(const std::vector<std::string>& features)
{
    std::vector<uint8_t> list;
    uint32_t code = 0x42330000;
    for (const std::string& feature : features) {
        // Counted up before use: the first feature gets 0x42330001, the second 0x42330002.
        ++code;
        list.insert(list.end(), {Tag(feature), 4, static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16),
                                 static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)});
    }
    return list;
}

class CapabilitiesTest : public PCSCFixture<> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the base fixture is not set up and the test body does
        // not run.
        if (HeaderNumbers().empty())
            GTEST_SKIP() << kReaderHeader << " is missing (package libpcsclite-dev)";
        PCSCFixture::SetUp();
    }
    void Learn(EventReader& reader)
    {
        // Features come first, because the reader class is worked out from them.
        reader.ReadManufacturerData();
        reader.DetermineReaderClass();
    }

    // Declared before the scope that refers to it, so it is also destroyed after it.
    SteppingClock clock;
    ClockInstalled clockScope{clock};
};

// One row of the table: the features offered and what the reader must conclude. The name becomes
// part of the test's name, so it must be unique and hold only letters, digits or underscores.
struct FeatureCase {
    const char* name;
    std::vector<std::string> features;
    uint16_t classes;
    bool direct;
    bool indirect;
    bool mct;
};

class FeatureClassTest : public CapabilitiesTest, public testing::WithParamInterface<FeatureCase> {};

TEST_P(FeatureClassTest, FeaturesGiveTheReaderItsClasses)
{
    const FeatureCase& c = GetParam();
    service.controlAnswers[pcsc::kFeatureRequest] = FeatureList(c.features);
    EventReader& reader = NewReader("Kartenleser 00 00");
    Learn(reader);
    EXPECT_EQ(reader.GetClassFlags(), c.classes);
    EXPECT_EQ(reader.HasDirectPINEntry(), c.direct);
    EXPECT_EQ(reader.HasIndirectPINEntry(), c.indirect);
    EXPECT_EQ(reader.HasMCT(), c.mct);
    EXPECT_EQ(reader.HasPINEntry(), c.direct || c.indirect || c.mct);
}

// Verify without modify does not count as direct entry, and the four start and finish features do
// not count as indirect entry without the key-pressed one; both rows stay at 1. The MCT feature
// alone is enough for 3.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, FeatureClassTest,
    testing::Values(
        FeatureCase{"DirectOnly", {"FEATURE_VERIFY_PIN_DIRECT", "FEATURE_MODIFY_PIN_DIRECT"}, 3, true, false, false},
        FeatureCase{"VerifyDirectAloneIsNotEnough", {"FEATURE_VERIFY_PIN_DIRECT"}, 1, false, false, false},
        FeatureCase{"StartFinishAndKeys",
                    {"FEATURE_VERIFY_PIN_START", "FEATURE_VERIFY_PIN_FINISH", "FEATURE_MODIFY_PIN_START",
                     "FEATURE_MODIFY_PIN_FINISH", "FEATURE_GET_KEY_PRESSED"},
                    3, false, true, false},
        FeatureCase{"StartFinishWithoutKeys",
                    {"FEATURE_VERIFY_PIN_START", "FEATURE_VERIFY_PIN_FINISH", "FEATURE_MODIFY_PIN_START",
                     "FEATURE_MODIFY_PIN_FINISH"},
                    1, false, false, false},
        FeatureCase{"MCTReader", {"FEATURE_MCT_READER_DIRECT"}, 3, false, false, true},
        FeatureCase{"Nothing", {}, 1, false, false, false}),
    [](const testing::TestParamInfo<FeatureCase>& info) { return std::string(info.param.name); });

TEST_F(CapabilitiesTest, TheClassOneFamilyIsNotAskedForFeatures)
{
    // These features would lift another reader to 3, so class 1 below shows that the name alone
    // decided.
    service.controlAnswers[pcsc::kFeatureRequest] =
        FeatureList({"FEATURE_VERIFY_PIN_DIRECT", "FEATURE_MODIFY_PIN_DIRECT", "FEATURE_MCT_READER_DIRECT"});
    EventReader& reader = NewReader(std::string(GetHBCIText(9007, 1).View()) + " 00 00");
    Learn(reader);
    EXPECT_EQ(reader.GetClassFlags(), CHBCISCReader::kClass1);
    EXPECT_EQ(service.CountOf("Control"), 0u);
}

TEST_F(CapabilitiesTest, ThePassthroughFamilyIsClassTwo)
{
    // No feature answer is scripted here; the class follows from the reader's name.
    EventReader& reader = NewReader(std::string(GetHBCIText(9005, 2).View()) + " 00 00");
    Learn(reader);
    EXPECT_EQ(reader.GetClassFlags(), CHBCISCReader::kClass1 | CHBCISCReader::kClass2);
    EXPECT_TRUE(reader.HasCTBCSPassthrough());
}

TEST_F(CapabilitiesTest, PropertiesAreReadByTheTagsOfTheDaemonsHeader)
{
    // Must equal the code FeatureList gives its first entry, or the properties answer is not
    // found.
    const uint32_t propertiesCode = 0x42330001;
    service.controlAnswers[pcsc::kFeatureRequest] = FeatureList({"FEATURE_GET_TLV_PROPERTIES"});
    // Each entry is tag, length, value. Two-byte numbers are little-endian, unlike the control
    // codes: 34 12 reads as 0x1234.
    std::vector<uint8_t> properties = {Tag("PCSCv2_PART10_PROPERTY_bMinPINSize"), 1, 4,
                                       Tag("PCSCv2_PART10_PROPERTY_bMaxPINSize"), 1, 12,
                                       Tag("PCSCv2_PART10_PROPERTY_sFirmwareID"), 6, 'F', 'W', ' ', '1', '.', '0',
                                       Tag("PCSCv2_PART10_PROPERTY_bPPDUSupport"), 1, 0x03,
                                       Tag("PCSCv2_PART10_PROPERTY_wIdVendor"), 2, 0x34, 0x12,
                                       Tag("PCSCv2_PART10_PROPERTY_wIdProduct"), 2, 0x78, 0x56,
                                       Tag("PCSCv2_PART10_PROPERTY_wLcdLayout"), 2, 0x02, 0x10};
    service.controlAnswers[propertiesCode] = properties;
    EventReader& reader = NewReader("Kartenleser 00 00");
    Learn(reader);
    EXPECT_EQ(reader.GetMinPINSize(), 4);
    EXPECT_EQ(reader.GetMaxPINSize(), 12);
    EXPECT_EQ(reader.GetFirmwareID().View(), "FW 1.0");
    EXPECT_TRUE(reader.HasPPDUOverControl());
    EXPECT_TRUE(reader.HasPPDUOverTransmit());
    EXPECT_EQ(reader.GetVendorID(), 0x1234);
    EXPECT_EQ(reader.GetProductID(), 0x5678);
    // PIN sizes alone do not raise the class; no PIN feature was offered.
    EXPECT_EQ(reader.GetClassFlags(), CHBCISCReader::kClass1);
}

TEST_F(CapabilitiesTest, TheFeatureRequestUsesTheDaemonsControlCode)
{
    EventReader& reader = NewReader("Kartenleser 00 00");
    Learn(reader);
    const std::vector<ScriptedPCSC::Call> controls = service.CallsNamed("Control");
    // Stops here if there was no call, since front() on an empty vector is undefined.
    ASSERT_EQ(controls.size(), 1u);
    // Written out as 0x42000000 + 3400 rather than through pcsc::kFeatureRequest, so that the
    // constant itself is checked.
    EXPECT_EQ(controls.front().code, 0x42000D48u);
}

TEST_F(CapabilitiesTest, TheSecoderFamilyIsTakenAsSecoderWithoutAsking)
{
    EventReader& reader = NewReader(std::string(GetHBCIText(9017, 1).View()) + " 00 00");
    // Set by hand because Learn is not run. ReadSecoderInfo then drops classes 1 and 2, keeps 4
    // and adds 8.
    reader.SetClassFlags(CHBCISCReader::kClass1 | CHBCISCReader::kClass2 | CHBCISCReader::kClass4);
    EXPECT_EQ(reader.ReadSecoderInfo(), 0);
    EXPECT_TRUE(reader.IsSecoderPresent());
    EXPECT_EQ(reader.GetSecoderVersion(), 120);
    EXPECT_EQ(reader.GetChipTANVersion(), 3);
    EXPECT_EQ(reader.GetClassFlags(), CHBCISCReader::kClass4 | CHBCISCReader::kClass8);
    EXPECT_EQ(service.CountOf("Transmit"), 0u);
}

} // namespace

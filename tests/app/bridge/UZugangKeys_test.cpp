// The business-transaction segment of order entries, the host references
// of the run's objects, the key layouts of file 42 against the shipped
// database schema, and the INI letter's hash text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "UHBCIOutputHandler.h"
#include "UList.h"
#include "UZugangKeys.h"
#include "UZugangRecord.h"

namespace bridge_keys_test {

TEST(BridgeSegments, OrderEntriesNameTheirSegmentOnlyWhenOnline)
{
    const struct {
        int16_t way, kind, type;
        const char* code;
    } cases[] = {
        {4, 2, 1, "HKUEB"},  {4, 2, 10, "DKURK"}, {4, 3, 5, "HKSLE"},  {4, 9, 34, "HKCCS"},
        {4, 9, 47, "HKCUM"}, {4, 10, 3, "HKAUB"}, {4, 10, 5, "HKAUB"}, {4, 10, 4, ""},
        {4, 11, 38, "HKDSE"}, {4, 11, 48, "HKDDE"}, {4, 11, 49, "HKDDE"}, {4, 11, 50, "HKDDE"},
        {4, 11, 51, ""},     {4, 2, 2, ""},       {3, 2, 1, ""},       {4, 9, 36, ""},
        {0, 11, 49, ""},     {4, 1, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.way) + "/" + std::to_string(c.kind) + "/" + std::to_string(c.type));
        EXPECT_EQ(GetGeschaeftsvorfallSegment(c.way, c.kind, c.type), c.code);
    }
}

TEST(BridgeHostReferences, TokensAreEvenSmallAndForgottenWhenReleased)
{
    const struct {
        int32_t n, even;
    } cases[] = {{-3, -4}, {7, 6}, {6, 6}, {0, 0}, {1, 0}, {-1, -2}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(MakeEven(c.n), c.even) << c.n;

    ReleaseAllKernelContexts();
    TList* first = NewList();
    TList* second = NewList();
    const int32_t a = KontoToKernelContext(first);
    const int32_t b = KontoToKernelContext(second);
    EXPECT_EQ(a % 2, 0);
    EXPECT_EQ(b % 2, 0);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(KontoToKernelContext(first), a);
    // A second order of the same entry carries its reference plus one.
    EXPECT_EQ(KernelContextToKonto(a), first);
    EXPECT_EQ(KernelContextToKonto(a + 1), first);
    EXPECT_EQ(KernelContextToKonto(b + 1), second);
    ReleaseKernelContext(first);
    EXPECT_EQ(KernelContextToKonto(a), nullptr);
    EXPECT_EQ(KernelContextToKonto(a + 1), nullptr);
    EXPECT_EQ(KernelContextToKonto(b), second);
    // A released token is not handed to the next object.
    TList* third = NewList();
    EXPECT_NE(KontoToKernelContext(third), a);
    EXPECT_EQ(KernelContextToKonto(0), nullptr);
    EXPECT_EQ(KontoToKernelContext(nullptr), 0);
    ReleaseAllKernelContexts();
    EXPECT_EQ(KernelContextToKonto(b), nullptr);
    first->Free();
    second->Free();
    third->Free();
}

// The schema shipped with the program declares file 42's keys; their
// segments must stand where the record's fields are (the schema counts
// from the byte after the record's leading zero word).
TEST(BridgeRecords, TheSchemaKeysOfBankAccessesMatchTheRecordLayout)
{
    const std::filesystem::path schema =
        std::filesystem::path(zentavo_test_paths::CountrySourceFile()).parent_path() / "Database.json";
    std::ifstream in(schema);
    ASSERT_TRUE(in) << schema;
    const nlohmann::json document = nlohmann::json::parse(in);
    nlohmann::json key1, key2, file;
    for (const auto& resource : document["resources"]) {
        if (resource["type"] == "iseg" && resource["id"] == 421)
            key1 = resource["segments"];
        if (resource["type"] == "iseg" && resource["id"] == 422)
            key2 = resource["segments"];
        if (resource["type"] == "ifil" && resource["id"] == 42)
            file = resource;
    }
    ASSERT_TRUE(key1.is_array());
    ASSERT_TRUE(key2.is_array());
    const auto prefix = [](const nlohmann::json& segments, size_t count) {
        int32_t length = 0;
        for (size_t i = 0; i < count; ++i)
            length += segments[i]["length"].get<int32_t>();
        return length;
    };
    const auto at = [](const nlohmann::json& segments, size_t i) { return segments[i]["offset"].get<int32_t>() + 2; };
    ASSERT_EQ(key1.size(), 2u);
    EXPECT_EQ(at(key1, 0), zugang::kKontoID);
    EXPECT_EQ(at(key1, 1), zugang::kUserID);
    EXPECT_EQ(prefix(key1, 2), zugangkeys::kOneAccountOfUser);
    EXPECT_EQ(prefix(key1, 1), zugangkeys::kEveryRecordOfAccount);
    ASSERT_EQ(key2.size(), 4u);
    EXPECT_EQ(at(key2, 0), zugang::kUserID);
    EXPECT_EQ(at(key2, 1), zugang::kBenutzerkennung);
    EXPECT_EQ(key2[1]["length"].get<int32_t>(), zugangkeys::kUserIDKeyLength);
    EXPECT_EQ(at(key2, 2), zugang::kBLZ);
    EXPECT_EQ(at(key2, 3), zugang::kHBCIVersion);
    EXPECT_EQ(prefix(key2, 4), zugangkeys::kOneAccessOfUser);
    EXPECT_EQ(prefix(key2, 3), zugangkeys::kOneAccessAnyVersion);
    EXPECT_EQ(prefix(key2, 1), zugangkeys::kEveryRecordOfUser);
    // The record ends with the HBCI version; the schema's length counts
    // from the same byte as its offsets.
    EXPECT_EQ(file["recordLength"].get<int32_t>() + 2, kZugangRecordLength);
}

TEST(BridgeIniLetter, TheHashIsPrintedAsTwoLinesOfPairs)
{
    uint8_t hash[20];
    for (int i = 0; i < 20; ++i)
        hash[i] = static_cast<uint8_t>(0x0A + 0x11 * i);
    EXPECT_EQ(FormatIniHashText(hash, 20),
              "0A 1B 2C 3D 4E 5F 70 81 92 A3\n"
              "B4 C5 D6 E7 F8 09 1A 2B 3C 4D\n");
}

} // namespace bridge_keys_test

#include "cf/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Two small tables of our own, registered the way the generated sources
// register theirs: the lookup must not depend on which tables a layer ships.
constexpr cf::LocalizedStringEntry kMessages[] = {
    {"10"sv, "Zeit\303\274berschreitung bei der Verbindung."sv}, // UTF-8 u-umlaut
    {"2:12"sv, "Falsches Trennzeichen."sv},
    {"9"sv, "neun"sv},
};
constexpr cf::LocalizedStringEntry kNames[] = {
    {"2:12"sv, "anderer Eintrag"sv},
    {"HNHBK"sv, "Nachrichtenkopf"sv},
};
constexpr cf::LocalizedStringTable kTables[] = {
    {"TestMessages"sv, kMessages},
    {"TestNames"sv, kNames},
};
// A second registration whose table name repeats: the first one found wins.
constexpr cf::LocalizedStringEntry kShadow[] = {{"9"sv, "nine"sv}};
constexpr cf::LocalizedStringTable kShadowTables[] = {{"TestMessages"sv, kShadow}};

class LocalizedStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        cf::RegisterStringTables(kTables);
        cf::RegisterStringTables(kShadowTables);
        cf::RegisterStringTables(kTables); // again: no second copy
    }
};

TEST_F(LocalizedStrings, LookupByTableAndKey)
{
    const auto text = cf::FindLocalizedString("TestMessages", "2:12");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "Falsches Trennzeichen.");
    // The same key in another table is another entry.
    EXPECT_EQ(cf::FindLocalizedString("TestNames", "2:12"), "anderer Eintrag");
    EXPECT_FALSE(cf::FindLocalizedString("NoSuchTable", "2:12").has_value());
    EXPECT_FALSE(cf::FindLocalizedString("TestMessages", "2:12 ").has_value());
    EXPECT_FALSE(cf::FindLocalizedString("TestMessages", "").has_value());
    // Table names are case-sensitive, as bundle resources are.
    EXPECT_FALSE(cf::FindLocalizedString("testmessages", "2:12").has_value());
    // Every entry is found by the binary search, first and last included.
    for (const cf::LocalizedStringEntry& e : kMessages)
        EXPECT_EQ(cf::FindLocalizedString("TestMessages", e.key), e.value) << e.key;
}

TEST_F(LocalizedStrings, FirstRegistrationOfATableNameWins)
{
    EXPECT_EQ(cf::FindLocalizedString("TestMessages", "9"), "neun");
}

TEST_F(LocalizedStrings, CopyLocalizedStringDecodesUtf8AndFallsBack)
{
    // The value holds a non-ASCII letter: it must come back as one UTF-16
    // unit, not as two bytes of its UTF-8 form.
    const std::u16string text = cf::CopyLocalizedString("TestMessages", u"10", u"default");
    EXPECT_EQ(text, u"Zeitüberschreitung bei der Verbindung.");

    EXPECT_EQ(cf::CopyLocalizedString("TestMessages", u"999999", u"default"), u"default");
    EXPECT_EQ(cf::CopyLocalizedString("NoSuchTable", u"10", u"x"), u"x");
    // A key that has no UTF-8 form (an unpaired surrogate) is not looked up.
    const std::u16string broken(1, char16_t(0xD800));
    EXPECT_EQ(cf::CopyLocalizedString("TestMessages", broken, u"fallback"), u"fallback");
}

TEST_F(LocalizedStrings, LocalizedStringUTF8)
{
    EXPECT_EQ(cf::LocalizedStringUTF8("TestNames", "HNHBK", "-"), "Nachrichtenkopf");
    EXPECT_EQ(cf::LocalizedStringUTF8("TestNames", "XXXXX", "XXXXX"), "XXXXX");
}

} // namespace

#include "cf/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cf/TextEncoding.h"

namespace {

TEST(LocalizedStrings, TablesAreSortedUniqueAndValidUtf8)
{
    int tables = 0;
    for (const cf::LocalizedStringTable& table : cf::BundledStringTables()) {
        ++tables;
        ASSERT_FALSE(table.entries.empty()) << table.name;
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            const cf::LocalizedStringEntry& e = table.entries[i];
            EXPECT_FALSE(e.key.empty()) << table.name;
            if (i > 0) {
                EXPECT_LT(table.entries[i - 1].key, e.key) << table.name << " not sorted at " << e.key;
            }
            EXPECT_TRUE(cf::DecodeText(e.value, cf::Encoding::UTF8).has_value()) << table.name << " " << e.key;
            // Every entry is found again through the lookup.
            const auto found = cf::FindLocalizedString(table.name, e.key);
            ASSERT_TRUE(found.has_value()) << table.name << " " << e.key;
            EXPECT_EQ(*found, e.value);
        }
    }
    EXPECT_EQ(tables, 3);
}

TEST(LocalizedStrings, LookupByTableAndKey)
{
    const auto text = cf::FindLocalizedString("HBCIText", "9002:12");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "Falsches Trennzeichen.");
    // The same key in another table is another entry.
    EXPECT_FALSE(cf::FindLocalizedString("HBCIError", "9002:12").has_value());
    EXPECT_FALSE(cf::FindLocalizedString("NoSuchTable", "9002:12").has_value());
    EXPECT_FALSE(cf::FindLocalizedString("HBCIText", "9002:12 ").has_value());
    EXPECT_FALSE(cf::FindLocalizedString("HBCIText", "").has_value());
    // Table names are case-sensitive, as bundle resources are.
    EXPECT_FALSE(cf::FindLocalizedString("hbcitext", "9002:12").has_value());
}

TEST(LocalizedStrings, CopyLocalizedStringDecodesUtf8AndFallsBack)
{
    // "Zeitüberschreitung" holds a non-ASCII letter: it must come back as one
    // UTF-16 unit, not as two bytes of its UTF-8 form.
    const std::u16string text = cf::CopyLocalizedString("HBCIError", u"824", u"default");
    EXPECT_EQ(text, u"Zeitüberschreitung bei der Verbindung.");

    EXPECT_EQ(cf::CopyLocalizedString("HBCIError", u"999999", u"default"), u"default");
    EXPECT_EQ(cf::CopyLocalizedString("NoSuchTable", u"824", u"x"), u"x");
    // A key that has no UTF-8 form (an unpaired surrogate) is not looked up.
    const std::u16string broken(1, char16_t(0xD800));
    EXPECT_EQ(cf::CopyLocalizedString("HBCIError", broken, u"fallback"), u"fallback");
}

TEST(LocalizedStrings, LocalizedStringUTF8)
{
    EXPECT_EQ(cf::LocalizedStringUTF8("HBCISegment", "HNHBK", "-"), "Nachrichtenkopf");
    EXPECT_EQ(cf::LocalizedStringUTF8("HBCISegment", "XXXXX", "XXXXX"), "XXXXX");
}

} // namespace

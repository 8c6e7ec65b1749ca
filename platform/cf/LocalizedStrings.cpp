#include "cf/LocalizedStrings.h"

#include <algorithm>

#include "cf/TextEncoding.h"

namespace cf {

std::optional<std::string_view> FindLocalizedString(std::string_view table, std::string_view key)
{
    for (const LocalizedStringTable& t : BundledStringTables()) {
        if (t.name != table)
            continue;
        // Entries are sorted by key bytes; string_view compares bytes as
        // unsigned char through char_traits, which is the generator's order.
        auto it = std::lower_bound(t.entries.begin(), t.entries.end(), key,
                                   [](const LocalizedStringEntry& e, std::string_view k) { return e.key < k; });
        if (it != t.entries.end() && it->key == key)
            return it->value;
        return std::nullopt;
    }
    return std::nullopt;
}

std::u16string CopyLocalizedString(std::string_view table, std::u16string_view key, std::u16string_view defaultValue)
{
    const std::optional<std::string> utf8Key = EncodeText(key, Encoding::UTF8);
    if (!utf8Key)
        return std::u16string(defaultValue);
    const std::optional<std::string_view> value = FindLocalizedString(table, *utf8Key);
    if (!value)
        return std::u16string(defaultValue);
    std::optional<std::u16string> text = DecodeText(*value, Encoding::UTF8);
    if (!text)
        return std::u16string(defaultValue);
    return std::move(*text);
}

std::string LocalizedStringUTF8(std::string_view table, std::string_view key, std::string_view defaultValue)
{
    const std::optional<std::string_view> value = FindLocalizedString(table, key);
    return std::string(value ? *value : defaultValue);
}

} // namespace cf

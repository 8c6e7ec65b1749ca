/*
 * Keeps a process-wide list of registered table sets and looks up texts in it, first by table name
 * and then by binary search for the key. The other lookups go through FindLocalizedString and add
 * the default value and, for UTF-16 callers, the conversion of key and value. Tables are
 * referenced and not copied, so their storage must last as long as lookups are made.
 */
#include "cf/LocalizedStrings.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "cf/TextEncoding.h"

namespace cf {
namespace {

struct StringTableRegistry {
    std::shared_mutex lock;
    // In order of registration, which decides between tables of the same name.
    std::vector<std::span<const LocalizedStringTable>> sets;
};

StringTableRegistry& Registry()
{
    // Made on first use, so registration also works during static initialization.
    static StringTableRegistry registry;
    return registry;
}

const LocalizedStringTable* FindTable(std::string_view table)
{
    StringTableRegistry& registry = Registry();
    std::shared_lock guard(registry.lock);
    for (const std::span<const LocalizedStringTable>& set : registry.sets)
        for (const LocalizedStringTable& t : set)
            if (t.name == table)
                return &t;
    return nullptr;
}

} // namespace

void RegisterStringTables(std::span<const LocalizedStringTable> tables)
{
    StringTableRegistry& registry = Registry();
    // Held over both the search and the insertion, so two threads cannot add the same span twice.
    std::unique_lock guard(registry.lock);
    for (const std::span<const LocalizedStringTable>& set : registry.sets)
        if (set.data() == tables.data() && set.size() == tables.size())
            return;
    registry.sets.push_back(tables);
}

std::optional<std::string_view> FindLocalizedString(std::string_view table, std::string_view key)
{
    if (const LocalizedStringTable* found = FindTable(table)) {
        const LocalizedStringTable& t = *found;
        // Entries are sorted by key bytes; string_view compares bytes as
        // unsigned char through char_traits, which is the generator's order.
        auto it = std::lower_bound(t.entries.begin(), t.entries.end(), key,
                                   [](const LocalizedStringEntry& e, std::string_view k) { return e.key < k; });
        // The search stops at the first key not less than the one wanted: with "a" and "c",
        // looking for "b" lands on "c".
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
    // Only a missing entry gives the default; an entry with an empty value gives empty text.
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

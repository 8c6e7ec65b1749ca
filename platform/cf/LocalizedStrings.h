// Localized string tables of the program: named tables of key/value pairs,
// UTF-8 text, compiled into the program from the sources in resources/
// (one `"key" = "value";` line per entry) and registered here by the layer
// that owns them. The program ships one language (German), so a lookup needs
// no language argument.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cf {

struct LocalizedStringEntry {
    std::string_view key;   // UTF-8
    std::string_view value; // UTF-8
};

struct LocalizedStringTable {
    std::string_view name;
    // Sorted by the bytes of their keys, keys unique.
    std::span<const LocalizedStringEntry> entries;
};

// Makes `tables` (static storage, as the generated sources give them)
// visible to the lookups below. Registering the same span again does nothing;
// a table name registered twice is looked up in the first registration.
// Thread-safe.
void RegisterStringTables(std::span<const LocalizedStringTable> tables);

// The value of `key` in the table named `table`; std::nullopt when there is
// no such table or the table has no such key. Keys are compared bytewise.
std::optional<std::string_view> FindLocalizedString(std::string_view table, std::string_view key);

// The value of `key` in `table` as a text object; `defaultValue` when the
// table or the key is missing, or when `key` cannot be expressed in UTF-8
// (an unpaired surrogate).
std::u16string CopyLocalizedString(std::string_view table, std::u16string_view key, std::u16string_view defaultValue);

// The same lookup answering UTF-8; `defaultValue` when the table or the key
// is missing.
std::string LocalizedStringUTF8(std::string_view table, std::string_view key, std::string_view defaultValue);

} // namespace cf

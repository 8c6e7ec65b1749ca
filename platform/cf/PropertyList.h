// XML property lists as the system writes them (plist 1.0): read from bytes
// into a tree of values. The reader loads no DTD and no external entity and
// touches no network; a document that is not a well-formed property list
// gives no value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace cf {

struct PropertyValue;
using PropertyDictionary = std::map<std::string, PropertyValue>;
using PropertyArray = std::vector<PropertyValue>;

// Strings and keys are UTF-8; <data> is decoded from base64; <date> stays text.
struct PropertyValue {
    struct Date {
        std::string text;
    };
    std::variant<std::string, int64_t, double, bool, std::vector<uint8_t>, Date, PropertyArray, PropertyDictionary>
        value;

    const PropertyDictionary* Dictionary() const { return std::get_if<PropertyDictionary>(&value); }
    const std::string* String() const { return std::get_if<std::string>(&value); }
    const int64_t* Integer() const { return std::get_if<int64_t>(&value); }
    const bool* Boolean() const { return std::get_if<bool>(&value); }
};

// The root value, or nothing for bytes that are no property list. Nesting
// deeper than 64 levels counts as malformed.
std::optional<PropertyValue> ReadPropertyList(std::span<const uint8_t> bytes);

} // namespace cf

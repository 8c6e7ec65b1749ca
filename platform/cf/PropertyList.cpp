/*
 * Converts an XML property list into nested PropertyValue objects. ReadPropertyList has libxml2
 * parse the bytes, checks that the root is a plist element with one value and hands that to
 * ReadValue, which recurses through dictionaries and arrays. Anything unexpected at any level
 * gives std::nullopt, which passes up unchanged, so there is no partial result.
 */
#include "PropertyList.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace cf {

namespace {

// Bounds the recursion of ReadValue. The outermost value has depth 0 and each dict or array adds
// one, so a value at depth 64 is read and one at 65 is not.
constexpr int kMaxDepth = 64;

bool IsNamed(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The element's character content; an entity reference or a child element
// makes it unreadable.
std::optional<std::string> TextOf(const xmlNode* element)
{
    // Text and CDATA pieces are joined and comments skipped, so "a<!-- x -->b" gives "ab". An
    // element without content gives an empty text, not a failure.
    std::string text;
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content != nullptr)
                text += reinterpret_cast<const char*>(child->content);
        } else if (child->type != XML_COMMENT_NODE) {
            return std::nullopt;
        }
    }
    return text;
}

// Element children only; text between them must be white space.
std::optional<std::vector<const xmlNode*>> ElementChildren(const xmlNode* element)
{
    // The pointers belong to the parsed document and are valid only while it lives.
    std::vector<const xmlNode*> children;
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            children.push_back(child);
        } else if (child->type == XML_TEXT_NODE) {
            // The text is blank when its run of white space is as long as the text itself.
            // Indentation between elements passes this way; a CDATA section is refused even when
            // blank.
            if (child->content != nullptr &&
                std::strspn(reinterpret_cast<const char*>(child->content), " \t\r\n") !=
                    std::strlen(reinterpret_cast<const char*>(child->content)))
                return std::nullopt;
        } else if (child->type != XML_COMMENT_NODE) {
            return std::nullopt;
        }
    }
    return children;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Returning here for blank text also guarantees that the search from the end below finds a
    // character.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Each character adds 6 bits and every four characters yield three bytes; white space may stand
// anywhere. The bits left at the end are settled after the loop.
std::optional<std::vector<uint8_t>> DecodeBase64(const std::string& text)
{
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    bool padding = false;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=') {
            // Padding adds no bits and is not counted, so "TWE=" and "TWE" decode alike. It only
            // closes the data: a further digit is refused below.
            padding = true;
            continue;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        else
            return std::nullopt;
        if (padding)
            return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            bytes.push_back(static_cast<uint8_t>(bits >> 16));
            bytes.push_back(static_cast<uint8_t>(bits >> 8));
            bytes.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // One leftover character carries 6 bits, too few for a byte.
    if (count == 1)
        return std::nullopt;
    // 12 bits hold one byte and 4 spare bits, which are dropped.
    if (count == 2)
        bytes.push_back(static_cast<uint8_t>(bits >> 4));
    // 18 bits hold two bytes and 2 spare bits: "TWE=" leaves 19, 22 and 4 in the buffer, which
    // gives 77 and 97, the text "Ma".
    if (count == 3) {
        bytes.push_back(static_cast<uint8_t>(bits >> 10));
        bytes.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return bytes;
}

std::optional<PropertyValue> ReadValue(const xmlNode* node, int depth)
{
    if (depth > kMaxDepth || node->type != XML_ELEMENT_NODE)
        return std::nullopt;
    if (IsNamed(node, "dict")) {
        const auto children = ElementChildren(node);
        // Keys and values alternate as siblings, so an odd number means one of them lacks its
        // partner.
        if (!children || children->size() % 2 != 0)
            return std::nullopt;
        PropertyDictionary dictionary;
        for (size_t i = 0; i < children->size(); i += 2) {
            if (!IsNamed((*children)[i], "key"))
                return std::nullopt;
            auto key = TextOf((*children)[i]);
            auto value = ReadValue((*children)[i + 1], depth + 1);
            if (!key || !value)
                return std::nullopt;
            // Of a repeated key the last value stays.
            dictionary.insert_or_assign(std::move(*key), std::move(*value));
        }
        return PropertyValue{std::move(dictionary)};
    }
    if (IsNamed(node, "array")) {
        const auto children = ElementChildren(node);
        if (!children)
            return std::nullopt;
        PropertyArray array;
        for (const xmlNode* child : *children) {
            auto value = ReadValue(child, depth + 1);
            if (!value)
                return std::nullopt;
            array.push_back(std::move(*value));
        }
        return PropertyValue{std::move(array)};
    }
    if (IsNamed(node, "true") || IsNamed(node, "false")) {
        // Even white space or a comment between the tags refuses the element.
        if (node->children != nullptr)
            return std::nullopt;
        return PropertyValue{IsNamed(node, "true")};
    }
    // Comes after the containers, because TextOf refuses child elements.
    const auto text = TextOf(node);
    if (!text)
        return std::nullopt;
    // Strings keep their outer white space; dates and numbers are trimmed. A date stays text and
    // is not checked here.
    if (IsNamed(node, "string"))
        return PropertyValue{*text};
    if (IsNamed(node, "date"))
        return PropertyValue{PropertyValue::Date{Trimmed(*text)}};
    if (IsNamed(node, "data")) {
        auto bytes = DecodeBase64(*text);
        if (!bytes)
            return std::nullopt;
        return PropertyValue{std::move(*bytes)};
    }
    const std::string number = Trimmed(*text);
    const char* first = number.data();
    const char* last = number.data() + number.size();
    // from_chars takes no leading '+', so it is stepped over; a '+' alone leaves nothing and is
    // refused below.
    if (first != last && *first == '+')
        ++first;
    if (IsNamed(node, "integer")) {
        int64_t value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        // The number must fill the text and fit 64 bits: "12px" stops early at 'p' and is refused,
        // as is "0x1F" at 'x'.
        if (first == last || error != std::errc() || end != last)
            return std::nullopt;
        return PropertyValue{value};
    }
    if (IsNamed(node, "real")) {
        double value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (first == last || error != std::errc() || end != last)
            return std::nullopt;
        return PropertyValue{value};
    }
    return std::nullopt;
}

} // namespace

std::optional<PropertyValue> ReadPropertyList(std::span<const uint8_t> bytes)
{
    // xmlReadMemory takes the length as an int, so larger input is refused before the cast can
    // change its value.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    // No network, no DTD loading, entities left as references (which the
    // walk refuses), no messages on standard error.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Frees the tree on every return path. The value returned at the end holds copies of the
    // texts, not pointers into the tree.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), "plist.xml",
                      nullptr, options),
        &xmlFreeDoc);
    if (!document)
        return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr || !IsNamed(root, "plist"))
        return std::nullopt;
    const auto children = ElementChildren(root);
    if (!children || children->size() != 1)
        return std::nullopt;
    return ReadValue(children->front(), 0);
}

} // namespace cf

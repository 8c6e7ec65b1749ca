// An independent reading of the amounts in MT940 and MT942 text, for the
// statement tests and fuzz targets: the message is cut into fields at every
// tag that starts a line, and each amount field's digits are read from its
// text by the SWIFT rules alone (digits, a decimal comma, at most two
// fraction digits, at most 15 characters without the leading zeros). The
// parser's amounts must equal these digits; a text that holds no such amount
// must leave the parser's field without one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CHBCIMT940Parser.h"

namespace mt940oracle {

struct TaggedText {
    std::string tag; // "61", "60F", ...
    std::string_view text;
};

inline bool IsDigitByte(char c)
{
    return c >= '0' && c <= '9';
}

inline bool IsCapitalByte(char c)
{
    return c >= 'A' && c <= 'Z';
}

// The length of the line break at `at` (CR LF, CR, LF, and "@@" when the
// data began with it), 0 when none starts there.
inline std::size_t LineBreakAt(std::string_view data, std::size_t at, bool atSigns)
{
    if (at >= data.size())
        return 0;
    if (data[at] == '\r')
        return at + 1 < data.size() && data[at + 1] == '\n' ? 2 : 1;
    if (data[at] == '\n')
        return 1;
    if (atSigns && data.compare(at, 2, "@@") == 0)
        return 2;
    return 0;
}

// The length of the tag at `at` (":", two digits, an optional capital, ":").
inline std::size_t TagAt(std::string_view data, std::size_t at)
{
    if (at + 4 > data.size() || data[at] != ':' || !IsDigitByte(data[at + 1]) || !IsDigitByte(data[at + 2]))
        return 0;
    std::size_t end = at + 3;
    if (IsCapitalByte(data[end]))
        ++end;
    return end < data.size() && data[end] == ':' ? end + 1 - at : 0;
}

// Every field that starts a line, with its text up to the next one.
inline std::vector<TaggedText> SplitFields(std::string_view data)
{
    const bool atSigns = data.substr(0, 2) == "@@";
    std::size_t at = atSigns ? 2 : 0;
    std::vector<TaggedText> fields;
    std::size_t textStart = 0;
    const auto close = [&](std::size_t end) {
        if (!fields.empty())
            fields.back().text = data.substr(textStart, end - textStart);
    };
    // The message may open with line breaks and one "-" before its first tag.
    std::size_t first = at;
    while (std::size_t lineBreak = LineBreakAt(data, first, atSigns))
        first += lineBreak;
    if (first < data.size() && data[first] == '-') {
        ++first;
        while (std::size_t lineBreak = LineBreakAt(data, first, atSigns))
            first += lineBreak;
    }
    std::size_t lineStart = first;
    std::size_t breakBefore = first;
    while (lineStart <= data.size()) {
        if (const std::size_t tag = TagAt(data, lineStart)) {
            close(breakBefore);
            fields.push_back({std::string(data.substr(lineStart + 1, tag - 2)), {}});
            textStart = lineStart + tag;
        }
        std::size_t next = lineStart;
        std::size_t lineBreak = 0;
        while (next < data.size() && (lineBreak = LineBreakAt(data, next, atSigns)) == 0)
            ++next;
        if (next >= data.size())
            break;
        breakBefore = next;
        lineStart = next + lineBreak;
    }
    close(data.size());
    return fields;
}

// The amount at the start of `text` in thousandths; none when the digits
// there break the SWIFT rules.
inline std::optional<int64_t> AmountAt(std::string_view text)
{
    std::size_t at = 0;
    std::string whole;
    while (at < text.size() && IsDigitByte(text[at]))
        whole.push_back(text[at++]);
    std::string fraction;
    const bool comma = at < text.size() && text[at] == ',';
    if (comma)
        for (++at; at < text.size() && IsDigitByte(text[at]);)
            fraction.push_back(text[at++]);
    const std::size_t firstSignificant = whole.find_first_not_of('0');
    const std::string significant = firstSignificant == std::string::npos ? "0" : whole.substr(firstSignificant);
    if (whole.empty() || fraction.size() > 2 || significant.size() + (comma ? 1 + fraction.size() : 0) > 15)
        return std::nullopt;
    fraction.resize(3, '0');
    return std::stoll(significant) * 1000 + std::stoll(fraction);
}

// The signed amount a field's text holds; none when it holds none or the
// text before the amount is not of the field's form.
inline std::optional<int64_t> ExpectedAmount(const std::string& tag, std::string_view text)
{
    std::size_t at = 0;
    bool debit = false;
    // Takes `count` characters of the kind when all of them are there.
    const auto take = [&](std::size_t count, bool (*kind)(char)) {
        for (std::size_t i = 0; i < count; ++i)
            if (at + i >= text.size() || !kind(text[at + i]))
                return false;
        at += count;
        return true;
    };
    const auto digits = [&](std::size_t count) { return take(count, IsDigitByte); };
    const auto capitals = [&](std::size_t count) { return take(count, IsCapitalByte); };
    const auto starts = [&](std::string_view prefix) { return text.substr(at, prefix.size()) == prefix; };
    if (tag == "61") {
        if (!digits(6))
            return std::nullopt;
        digits(4);
        if (starts("C")) {
            at += 1;
        } else if (starts("D")) {
            at += 1;
            debit = true;
        } else if (starts("RC")) {
            at += 2;
            debit = true;
        } else if (starts("RD")) {
            at += 2;
        } else {
            return std::nullopt;
        }
        capitals(1);
    } else if (tag == "34F") {
        if (!capitals(3))
            return std::nullopt;
        if (starts("D")) {
            debit = true;
            ++at;
        } else if (starts("C")) {
            ++at;
        }
    } else if (tag == "90D" || tag == "90C") {
        std::size_t count = 0;
        while (count < 5 && at < text.size() && IsDigitByte(text[at])) {
            ++count;
            ++at;
        }
        if (count == 0 || !capitals(3))
            return std::nullopt;
    } else {
        if (!starts("C") && !starts("D"))
            return std::nullopt;
        debit = starts("D");
        ++at;
        if (!digits(6) || !capitals(3))
            return std::nullopt;
    }
    const std::optional<int64_t> amount = AmountAt(text.substr(at));
    if (!amount)
        return std::nullopt;
    return debit ? -*amount : *amount;
}

inline bool HoldsAmount(const std::string& tag)
{
    static const char* const kTags[] = {"61", "60F", "60M", "62F", "62M", "64", "65", "34F", "90D", "90C"};
    for (const char* known : kTags)
        if (tag == known)
            return true;
    return false;
}

// The tag of a field object from its class code ("60F_" gives "60F").
inline std::string TagOf(const CGObjectTree& field)
{
    std::string code(GOTypeToString(field.GetGOType(GOType("clas"))).View());
    code.erase(code.find('_') == std::string::npos ? code.size() : code.find('_'));
    return code;
}

struct AmountCheck {
    std::string difference; // empty when every amount agrees
    std::size_t compared = 0;
};

// Whether every amount the parser holds equals the digits of its field's
// text, and how many fields were compared. Messages whose fields the parser
// did not take one for one (a field it could not keep at all) are not
// compared.
inline AmountCheck CheckAmounts(const CHBCIMT940Parser& parser, std::string_view data)
{
    std::vector<TaggedText> texts;
    for (const TaggedText& field : SplitFields(data))
        if (HoldsAmount(field.tag))
            texts.push_back(field);
    std::vector<const CGObjectTree*> fields;
    for (int32_t i = 1; i <= parser.CountChildren(); ++i)
        if (HoldsAmount(TagOf(*parser.GetChild(i))))
            fields.push_back(parser.GetChild(i));
    if (fields.size() != texts.size())
        return {};
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (TagOf(*fields[i]) != texts[i].tag)
            return {};
    AmountCheck check;
    check.compared = fields.size();
    const auto differs = [&](std::string text) {
        check.difference = std::move(text);
        return check;
    };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const CGObjectTree& field = *fields[i];
        const std::optional<int64_t> expected = ExpectedAmount(texts[i].tag, texts[i].text);
        const bool stored = field.GetStoredField(GOType("betr")) != nullptr;
        const bool refused = field.GetStoredField(GOType("valu")) != nullptr;
        const bool note = !field.GetValAsString(GOType("itxt")).IsEmpty();
        const std::string where = ":" + texts[i].tag + ":" + std::string(texts[i].text.substr(0, 40));
        if (stored && !expected)
            return differs(where + " holds " + std::to_string(field.GetLongLong(GOType("betr"))) + " from no amount");
        if (stored && field.GetLongLong(GOType("betr")) != *expected)
            return differs(where + " holds " + std::to_string(field.GetLongLong(GOType("betr"))) + " for " +
                           std::to_string(*expected));
        if (!stored && !refused && !note)
            return differs(where + " was read without its amount");
    }
    return check;
}

} // namespace mt940oracle

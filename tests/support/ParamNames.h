// Readable names for parameterised test cases: the case's own words reduced
// to the characters a test name may hold, so that names stay short, equal
// in every build, and can be picked with `ctest -R`.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace paramnames {

// `text` with every run of other characters turned into one '_', cut to
// `limit` characters; "empty" for nothing left.
inline std::string Identifier(std::string_view text, std::size_t limit = 40)
{
    std::string out;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
        if (out.size() >= limit)
            break;
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out.empty() ? "empty" : out;
}

// The case's index first, so two cases with the same words stay apart.
inline std::string Indexed(std::size_t index, std::string_view words)
{
    std::string number = std::to_string(index);
    if (number.size() < 2)
        number.insert(0, 1, '0');
    return number + "_" + Identifier(words);
}

} // namespace paramnames

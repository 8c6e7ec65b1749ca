/*
 * Tests SEPA identifiers byte by byte against one restricted character set, using plain ASCII
 * ranges, so the locale plays no part. The reference check builds on the identification check, and
 * the creditor check uses the same character test with blanks refused.
 */
#include "HBCISepaIdentifierChecks.h"

#include <string_view>

namespace {

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsRestrictedCharacter(char c, bool blankAllowed)
{
    if (IsLetter(c) || IsDigit(c))
        return true;
    if (c == ' ')
        return blankAllowed;
    // '|' belongs to the set: the schemas' patterns list it inside their
    // character classes, where it stands for itself.
    return std::string_view("+?/-:().,'|").find(c) != std::string_view::npos;
}

bool AllRestricted(std::string_view text, bool blankAllowed)
{
    for (const char c : text)
        if (!IsRestrictedCharacter(c, blankAllowed))
            return false;
    return true;
}

} // namespace

bool IsValidSepaIdentification(const CStr255_AC& text)
{
    const std::string_view view = text.View();
    return view.empty() || (view.size() <= 35 && AllRestricted(view, true));
}

bool IsValidSepaReference(const CStr255_AC& text)
{
    const std::string_view view = text.View();
    if (view.empty())
        return true;
    // Empty text has returned above, so front() and back() below have a character to read.
    if (!IsValidSepaIdentification(text))
        return false;
    return view.front() != '/' && view.back() != '/' && view.find("//") == std::string_view::npos;
}

bool IsValidSepaCreditorId(const CStr255_AC& text)
{
    const std::string_view view = text.View();
    if (view.empty())
        return true;
    // The lower bound also keeps the indexes 0 to 3 inside the text. "DE98" has only 4 characters
    // and fails here, before the pattern is looked at.
    if (view.size() < 8 || view.size() > 35)
        return false;
    return IsLetter(view[0]) && IsLetter(view[1]) && IsDigit(view[2]) && IsDigit(view[3]) &&
           AllRestricted(view.substr(4), false);
}

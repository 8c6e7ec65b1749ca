/*
 * Tests a text for the shape of an IBAN and, separately, for its check digits. Both tests work on
 * a local copy without blanks and leave the caller's text alone. Neither implies the other: the
 * checksum also takes letters where the shape demands digits, so a full check calls both.
 */
#include "HBCIIBANSyntax.h"

#include <string>

#include "KernelEntry.h"

namespace {

bool IsCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsSmall(char c)
{
    return c >= 'a' && c <= 'z';
}

bool IsDigitIBANSyntax(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool CheckIBANSyntax(const CStr255_AC& text, bool removeBlanks)
{
    return _CheckIBANSyntax(text, removeBlanks);
}

bool _CheckIBANSyntax(const CStr255_AC& text, bool removeBlanks)
{
    if (!IsKernelStarted())
        return false;
    std::string copy;
    for (const char c : text.View()) {
        if (c == ' ') {
            if (!removeBlanks)
                return false;
            continue;
        }
        copy.push_back(c);
    }
    // Tested before the length, which would otherwise reject the empty text.
    if (copy.empty())
        return true;
    if (copy.size() < 5 || copy.size() > 34)
        return false;
    if (!IsCapital(copy[0]) || !IsCapital(copy[1]) || !IsDigitIBANSyntax(copy[2]) || !IsDigitIBANSyntax(copy[3]))
        return false;
    for (std::size_t i = 4; i < copy.size(); ++i)
        if (!IsDigitIBANSyntax(copy[i]) && !IsCapital(copy[i]) && !IsSmall(copy[i]))
            return false;
    return true;
}

bool CheckIBANChecksum(const CStr255_AC& text)
{
    if (!IsKernelStarted())
        return false;
    std::string copy;
    for (const char c : text.View())
        if (c != ' ')
            copy.push_back(c);
    if (copy.empty())
        return true;
    if (copy.size() < 5 || copy.size() > 34)
        return false;
    const std::string rotated = copy.substr(4) + copy.substr(0, 4);
    // The remainder digit by digit: the same as that of the whole number.
    uint32_t remainder = 0;
    for (const char c : rotated) {
        int value = 0;
        if (IsDigitIBANSyntax(c))
            value = c - '0';
        else if (IsCapital(c))
            value = c - 'A' + 10;
        else if (IsSmall(c))
            value = c - 'a' + 10;
        else
            return false;
        // A letter stands for two digits, hence the factor 100: remainder 5 followed by 'A' gives
        // 510, and 510 modulo 97 is 25. At most 96 * 100 + 35 = 9635 arises, far below overflow.
        remainder = (value >= 10 ? remainder * 100 : remainder * 10) + static_cast<uint32_t>(value);
        remainder %= 97;
    }
    return remainder == 1;
}

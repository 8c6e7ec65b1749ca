/*
 * Parses, adds to, compares and prints a signed integer held as a Crypto++ Integer behind a
 * private struct, so that users of the class need not include the library. Text is checked before
 * it is parsed, and printing gets the digits back by repeated division by ten.
 */
#include "StringInteger.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <cryptopp/integer.h>

struct StringInteger::Impl {
    CryptoPP::Integer value;
    // Integer's own storage is a SecBlock, which zeroes its words when freed.
};

namespace {

bool IsDecimal(const char* text)
{
    if (text == nullptr)
        return false;
    if (*text == '-')
        ++text;
    // Catches an empty text and a lone "-"; all_of over no characters would answer true.
    if (*text == '\0')
        return false;
    return std::all_of(text, text + std::strlen(text), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

StringInteger::StringInteger(const char* decimal) : fImpl(std::make_unique<Impl>())
{
    // For refused text the value stays at Integer's default, zero.
    if (IsDecimal(decimal)) {
        // The trailing '.' tells Crypto++ the digits are decimal, whatever they look like.
        std::string digits(decimal);
        digits.push_back('.');
        fImpl->value = CryptoPP::Integer(digits.c_str());
    }
}

StringInteger::StringInteger(const StringInteger& other) : fImpl(std::make_unique<Impl>(*other.fImpl)) {}

StringInteger& StringInteger::operator=(const StringInteger& other)
{
    if (this != &other)
        fImpl->value = other.fImpl->value;
    return *this;
}

StringInteger::~StringInteger() = default;

StringInteger& StringInteger::operator+=(int32_t value)
{
    fImpl->value += CryptoPP::Integer(static_cast<long>(value));
    return *this;
}

bool StringInteger::operator==(const StringInteger& other) const
{
    return fImpl->value == other.fImpl->value;
}

std::string StringInteger::ToDecimal() const
{
    const CryptoPP::Integer& v = fImpl->value;
    // The loop below would give an empty string for zero.
    if (v.IsZero())
        return "0";
    // Dividing the magnitude keeps each remainder within 0..9; the sign is added at the end.
    CryptoPP::Integer magnitude = v.AbsoluteValue();
    std::string digits;
    const CryptoPP::Integer ten(10L);
    while (!magnitude.IsZero()) {
        CryptoPP::Integer remainder;
        CryptoPP::Integer quotient;
        // The lowest digit comes out first: -120 gives "021", then "021-", and reversed "-120".
        CryptoPP::Integer::Divide(remainder, quotient, magnitude, ten);
        digits.push_back(static_cast<char>('0' + remainder.ConvertToLong()));
        magnitude.swap(quotient);
    }
    if (v.IsNegative())
        digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

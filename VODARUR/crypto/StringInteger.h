// A big decimal integer for counters that outgrow 64 bits' worth of digits
// in no case but must be exact to the last one (the signature id runs up to
// 9999999999999999). The number itself stays inside this unit; its words are
// cleared before their storage is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class StringInteger {
public:
    // From decimal digits with an optional leading '-'; null or text that is
    // not a decimal number gives 0 (as the signature id's "no id yet").
    explicit StringInteger(const char* decimal);
    StringInteger(const StringInteger& other);
    StringInteger& operator=(const StringInteger& other);
    ~StringInteger();

    StringInteger& operator+=(int32_t value);
    bool operator==(const StringInteger& other) const;

    // Decimal digits, a leading '-' for a negative value, "0" for zero.
    std::string ToDecimal() const;

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

// The two plain values by which the kernel identifies banks and accounts: a
// bank code and an account number. Both are short strings of at most 31
// characters, normalised when they are built so that two spellings of the
// same code compare equal.
#pragma once

#include <cstdint>

#include "CStr255_AC.h"

// A bank code. Built from a short string, a C string or raw bytes: the first
// 31 characters are kept; a value of exactly ten characters with blanks at
// positions 4 and 8 is the grouped form "123 456 78" and becomes its eight
// digits. Nothing else is changed and nothing is rejected. Equality compares
// the normalised bytes.
class CKreditinstitutsCode : public TemplatePascalStr<32> {
public:
    CKreditinstitutsCode() noexcept = default;
    CKreditinstitutsCode(const unsigned char* shortString) noexcept;
    CKreditinstitutsCode(const char* text) noexcept;
    // `length` bytes at `bytes` (at most 31 are taken); null bytes give "".
    CKreditinstitutsCode(const void* bytes, uint8_t length) noexcept;
    CKreditinstitutsCode(const CKreditinstitutsCode&) noexcept = default;
    CKreditinstitutsCode& operator=(const CKreditinstitutsCode&) noexcept = default;
    ~CKreditinstitutsCode() = default;

    CStr255_AC AsStr255() const { return CStr255_AC(Pascal()); }

    friend bool operator==(const CKreditinstitutsCode& a, const CKreditinstitutsCode& b) noexcept
    {
        return a.View() == b.View();
    }

private:
    void Normalize() noexcept;
};

// An account number without separators. Built from the first 31 characters of
// a short string, a C string or raw bytes; blanks, '-', '.', '/', tab, line
// feed and carriage return are dropped. Equality ignores leading zeros, so
// "0001234567", "1234-567" and "1234567" name the same account.
class CKontonummer : public TemplatePascalStr<32> {
public:
    CKontonummer() noexcept = default;
    CKontonummer(const unsigned char* shortString) noexcept;
    CKontonummer(const char* text) noexcept;
    // `length` bytes at `bytes`; nothing for a length of 0 or below or for
    // null bytes.
    CKontonummer(const void* bytes, int32_t length) noexcept;
    CKontonummer(const CKontonummer&) noexcept = default;
    CKontonummer& operator=(const CKontonummer&) noexcept = default;
    virtual ~CKontonummer() = default;

    // After skipping leading zeros on both sides: -1 when this number is the
    // longer one or, at equal length, has the larger byte at the first
    // difference; +1 in the opposite cases; 0 when equal.
    int16_t Compare(const CKontonummer& other) const noexcept;

    CStr255_AC AsStr255() const { return CStr255_AC(Pascal()); }

    bool operator==(const CKontonummer& other) const noexcept { return Compare(other) == 0; }
    bool operator!=(const CKontonummer& other) const noexcept { return Compare(other) != 0; }

private:
    void AssignFiltered(const unsigned char* bytes, int32_t length) noexcept;
};

// Helpers shared by the check-digit sources; not part of the public interface.
#ifndef NORVAK_PRUEFZIFFERDETAIL_H
#define NORVAK_PRUEFZIFFERDETAIL_H

#include "Norvak.h"

#include <cstdint>
#include <cstring>

namespace norvak::detail {

// An account text seen as its ten-digit form: position 1 is the leftmost of
// ten places, position 10 the last character; places left of the text read
// as '0'. Works for any text length, so no position ever reads outside it.
struct KontoText {
    const char* text;
    int32_t len;

    explicit KontoText(const char* account)
        : text(account), len(static_cast<int32_t>(std::strlen(account))) {}

    // The routines' contract is one to ten characters; longer texts never
    // reach them from ValidateAccountNumber and are answered invalid.
    bool tooLong() const { return len > 10; }

    char at(int pos) const {
        const int32_t i = len - 11 + pos;
        return (i >= 0 && i < len) ? text[i] : '0';
    }
    int32_t digit(int pos) const { return static_cast<unsigned char>(at(pos)) - 48; }
    bool isDigitAt(int pos) const { return at(pos) >= '0' && at(pos) <= '9'; }

    // Weighted sums whose first weight falls on position `from`.
    int32_t P(const char* weights, int from = 9) const { return MultAdd(text, weights, 11 - from); }
    int32_t Q(const char* weights, int from = 9) const { return MultQuerAdd(text, weights, 11 - from); }

    // True when the computed value is a digit equal to the one at `pos`; a
    // value of 10 (from M11) therefore never matches.
    bool matches(int32_t value, int pos = 10) const {
        return value >= 0 && value <= 9 && value == digit(pos);
    }
};

inline int32_t mod10(int32_t s) { return (10 - s % 10) % 10; }
inline int32_t mod11(int32_t s) { return (11 - s % 11) % 11; }
inline int32_t mod11to0(int32_t s) { return mod11(s) % 10; }
inline int32_t mod7(int32_t s) { return (7 - s % 7) % 7; }
inline int32_t mod9(int32_t s) { return (9 - s % 9) % 9; }

inline uint32_t verdict(bool valid) { return valid ? 1u : 0u; }

// The digit transformation table of methods 29 and 69, row by distance mod 4.
extern const int32_t kTransformTable[4][10];

// The accounting-number branch shared by methods 51, 73, 80, 81, 84, 86, 87
// and A8: applies when the text has at least eight characters and '9' at
// position 3.
inline bool usesAccountingBranch(const KontoText& k) { return k.len >= 8 && k.at(3) == '9'; }

// The prefixed-text methods C6, D1, D4 and E2 differ only in the seven-digit
// prefix; this checks positions 2 to 9 behind it against position 10.
bool checkPrefixed(const KontoText& k, const char prefix[7]);

// Shared core of methods 52 and 53: account digits right-aligned in a field of
// `fieldWidth` characters, built into a compound number with the bank code.
uint32_t checkCompoundNumber(const KontoText& k, const char* bankCode, int fieldWidth);

// Method 21's check digit over the same sum as method 00 (second try of E3).
bool passes21(const KontoText& k);

} // namespace norvak::detail

// Definition head of an exported one-argument check-digit routine.
#define NORVAK_METHOD(name) extern "C" NORVAK_EXPORT uint32_t name(const char* account)

#endif

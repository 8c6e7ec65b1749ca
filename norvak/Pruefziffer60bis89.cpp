// Check-digit methods 60 to 89. Each takes the account text without leading
// zeros (one to ten characters) and answers 1 (valid) or 0 (invalid); methods
// 63 and 76 answer 3, 4 or 0, method 66 answers 1 (not checked), 3 or 0.
// Texts longer than ten characters are answered 0.
#include "Norvak.h"
#include "PruefzifferDetail.h"

#include <array>

using namespace norvak::detail;

// Tests account texts by weighted sums against a digit inside the number; the simplest case here
// sums positions 9 to 3 and leaves positions 1 and 2 out. Many methods first choose a formula by
// length or by digits at fixed positions, and others accept a number as soon as one of several
// formulas fits. The order of these tests matters, since an early branch usually settles the
// answer. Methods 73, 80, 81, 84, 86 and 87 share the accounting branch and its check from method
// 51. Methods 69 and 87 also use digit tables, the latter with a walk that carries state from
// digit to digit.
NORVAK_METHOD(PruefeNach60) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.Q("2121212"))));
}

namespace {

// Methods 61 and 65: an account type digit `marker` at position 9 brings
// positions 9 and 10 into the sum.
uint32_t checkWithTypeDigit(const char* account, char marker) {
    const KontoText k(account);
    if (k.tooLong() || k.len < 3) {
        return 0;
    }
    // The long row starts at position 10, and its third weight is 0 to leave out the check digit
    // at position 8. Positions 7 to 1 get the same weights in both rows, so the type digit only
    // adds positions 9 and 10.
    const int32_t sum = k.at(9) == marker ? k.Q("2102121212", 10) : k.Q("2121212", 7);
    return verdict(k.matches(mod10(sum), 8));
}

} // namespace

NORVAK_METHOD(PruefeNach61) { return checkWithTypeDigit(account, '8'); }

NORVAK_METHOD(PruefeNach62) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.len >= 3 && k.matches(mod10(k.Q("21212", 7)), 8));
}

// 3: the number carries its two sub-account digits; 4: it passes only when
// read as written without them.
NORVAK_METHOD(PruefeNach63) {
    const KontoText k(account);
    if (k.tooLong() || k.len == 10) {
        return 0;
    }
    if (k.len >= 3 && k.matches(mod10(k.Q("212121", 7)), 8)) {
        return 3;
    }
    // Two more digits may make nine at most, as ten-digit numbers are refused above.
    if (k.len > 7) {
        return 0;
    }
    return k.matches(mod10(k.Q("212121"))) ? 4 : 0;
}

NORVAK_METHOD(PruefeNach64) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.len >= 4 && k.matches(mod11to0(k.P("2485A9", 6)), 7));
}

NORVAK_METHOD(PruefeNach65) { return checkWithTypeDigit(account, '9'); }

// 1: nine-digit numbers beginning with 9 carry no check digit; 3 valid; 0.
NORVAK_METHOD(PruefeNach66) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len == 9 && account[0] == '9') {
        return 1;
    }
    // The final modulo 10 folds the two results that are no digit: remainder 1 gives 10 and so 0,
    // remainder 0 gives 11 and so 1. Remainder 5 gives 6. Zero weights take positions 4, 3 and 1
    // out of the sum.
    const int32_t check = (11 - k.P("234560070") % 11) % 10;
    return k.matches(check) ? 3 : 0;
}

NORVAK_METHOD(PruefeNach67) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.len >= 3 && k.matches(mod10(k.Q("2121212", 7)), 8));
}

NORVAK_METHOD(PruefeNach68) {
    const KontoText k(account);
    if (k.tooLong() || k.len < 6) {
        return 0;
    }
    if (k.len == 9 && account[0] == '4') {
        return 1;
    }
    if (k.len == 10) {
        return verdict(k.at(4) == '9' && k.matches(mod10(k.Q("212121"))));
    }
    // The second row sets positions 4 and 3 to weight 0 and keeps the other weights, so a number
    // that fails in full gets a reading without those two digits.
    return verdict(k.matches(mod10(k.Q("21212121"))) || k.matches(mod10(k.Q("21212001"))));
}

// The transformation-table variant: nine leading digits, each replaced in the
// row of its distance from the check digit.
extern "C" NORVAK_EXPORT uint32_t PruefeNach69Variante2(const char* account) {
    // Index 8 stands next to the check digit and uses row 0, index 7 row 1, and so on, repeating
    // after four. A 2 counts 5 at index 8 but 7 at index 7.
    static constexpr int kRowOfIndex[9] = {0, 3, 2, 1, 0, 3, 2, 1, 0};
    int32_t sum = 0;
    for (int i = 0; i < 9; ++i) {
        const char c = account[i];
        // This also stops at the NUL of a text shorter than nine characters, so the loop does not
        // read past its end.
        if (c < '0' || c > '9') {
            return 0;
        }
        sum += kTransformTable[kRowOfIndex[i]][c - '0'];
    }
    const KontoText k(account);
    return verdict(k.digit(10) == 10 - sum % 10);
}

NORVAK_METHOD(PruefeNach69) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Must come before the general check: a number beginning 97 may pass by variant 2 alone, and
    // further down it could also pass by the first formula.
    if (k.len == 10 && k.at(1) == '9') {
        if (k.at(2) == '3') {
            return 1;
        }
        if (k.at(2) == '7') {
            return PruefeNach69Variante2(account);
        }
    }
    if (k.len < 3) {
        return 0;
    }
    if (k.matches(mod11to0(k.P("2345678", 7)), 8)) {
        return 1;
    }
    return PruefeNach69Variante2(account);
}

NORVAK_METHOD(PruefeNach70) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Six weights end at position 4, so in these cases positions 1 to 3 drop out of the sum.
    const bool short_ = k.at(4) == '5' || (k.at(4) == '6' && k.at(5) == '9');
    return verdict(k.matches(mod11to0(k.P(short_ ? "234567" : "234567234"))));
}

NORVAK_METHOD(PruefeNach71) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // The sum starts at position 7, so positions 8 and 9 take no part although the check digit is
    // at position 10. Result 10 is no digit, and 1 stands for it.
    int32_t check = mod11(k.P("123456", 7));
    if (check == 10) {
        check = 1;
    }
    return verdict(k.matches(check));
}

NORVAK_METHOD(PruefeNach72) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.Q("212121"))));
}

NORVAK_METHOD(PruefeNach73) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (usesAccountingBranch(k)) {
        return PruefeNach51Ausnahme(account);
    }
    return verdict(k.matches(mod10(k.Q("212121"))) || k.matches(mod10(k.Q("21212"))) ||
                   k.matches(mod7(k.Q("21212"))));
}

NORVAK_METHOD(PruefeNach74) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    const int32_t sum = k.Q("212121212");
    if (k.matches(mod10(sum))) {
        return 1;
    }
    if (k.len == 6 && k.matches(25 - sum % 25)) {
        return 1;
    }
    return verdict(k.matches(mod11(k.P("234567234"))));
}

NORVAK_METHOD(PruefeNach75) {
    const KontoText k(account);
    // The empty text has to be refused here, as n - 1 would otherwise index before the buffer.
    if (k.tooLong() || k.len == 10 || k.len == 0) {
        return 0;
    }
    std::array<char, 11> work{};
    int32_t n = k.len;
    // Of nine characters only the first seven or six are kept, and the last one kept is the check
    // digit. For 912345600 that is the 6 of 9123456; the five weights cover 5, 4, 3, 2 and 1, so
    // the leading 9 is not summed.
    if (k.len == 9) {
        n = account[0] == '9' ? 7 : 6;
    }
    for (int32_t i = 0; i < n; ++i) {
        work[static_cast<size_t>(i)] = account[i];
    }
    const int32_t check = mod10(MultQuerAdd(work.data(), "21212", 2));
    return verdict(check == static_cast<unsigned char>(work[static_cast<size_t>(n - 1)]) - 48);
}

// 3: the number carries its two sub-account digits; 4: it passes only when
// read as written without them. The account type at position 1 must be one
// the bank issues.
NORVAK_METHOD(PruefeNach76) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len >= 3 && k.matches(k.P("234567", 7) % 11, 8)) {
        const char type = k.at(1);
        const bool knownType = type == '4' || type == '6' || type == '7' || type == '8' || type == '9';
        // Only ten characters fill position 1, so shorter numbers skip the type test. A ten-digit
        // number of another type fails at once.
        return (k.len < 10 || knownType) ? 3 : 0;
    }
    if (k.len > 8) {
        return 0;
    }
    return k.matches(k.P("234567") % 11) ? 4 : 0;
}

NORVAK_METHOD(PruefeNach77) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // The check digit is part of the sum, which must be divisible by 11; there is no separate
    // comparison. An ending 00051 passes with 1 * 1 + 5 * 2 = 11. Positions 1 to 5 are not read.
    return verdict(k.P("12345", 10) % 11 == 0 || k.P("54345", 10) % 11 == 0);
}

NORVAK_METHOD(PruefeNach78) { return PruefeNach59(account); }

NORVAK_METHOD(PruefeNach79) {
    const KontoText k(account);
    if (k.len != 10) {
        return 0;
    }
    const char first = k.at(1);
    // The first digit decides where the check digit is: position 10 here, position 9 for 1, 2 and
    // 9, whose last digit then takes no part. A leading 0 fails.
    if (first >= '3' && first <= '8') {
        return verdict(k.matches(mod10(k.Q("212121212"))));
    }
    if (first == '1' || first == '2' || first == '9') {
        return verdict(k.matches(mod10(k.Q("212121212", 8)), 9));
    }
    return 0;
}

NORVAK_METHOD(PruefeNach80) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (usesAccountingBranch(k)) {
        return PruefeNach51Ausnahme(account);
    }
    // Both tries sum positions 9 to 5 with the same weights and differ only in the modulus.
    return verdict(k.matches(mod10(k.Q("21212"))) || k.matches(mod7(k.Q("21212"))));
}

NORVAK_METHOD(PruefeNach81) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (usesAccountingBranch(k)) {
        return PruefeNach51Ausnahme(account);
    }
    return verdict(k.matches(mod11to0(k.P("234567"))));
}

NORVAK_METHOD(PruefeNach82) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len >= 8 && k.at(3) == '9' && k.at(4) == '9') {
        return verdict(k.matches(mod11to0(k.P("23456789A"))));
    }
    return verdict(k.matches(mod11to0(k.P("23456"))));
}

namespace {

// Eight characters are the fewest that fill position 3, so the length test keeps shorter numbers
// out of this branch.
bool isAccountingNumber99(const KontoText& k) { return k.len >= 8 && k.at(3) == '9' && k.at(4) == '9'; }

// The first two rows differ in whether position 4 counts; the third repeats the shorter row with
// modulus 7. One fit is enough.
bool variantsOf83(const KontoText& k) {
    return k.matches(mod11to0(k.P("234567"))) || k.matches(mod11to0(k.P("23456"))) || k.matches(mod7(k.P("23456")));
}

} // namespace

NORVAK_METHOD(PruefeNach83) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (isAccountingNumber99(k)) {
        return verdict(k.matches(mod11to0(k.P("2345678"))));
    }
    return verdict(variantsOf83(k));
}

NORVAK_METHOD(PruefeNach84) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (usesAccountingBranch(k)) {
        return PruefeNach51Ausnahme(account);
    }
    return verdict(k.matches(mod11to0(k.P("23456"))) || k.matches(mod7(k.P("23456"))) ||
                   k.matches(mod10(k.P("21212"))));
}

NORVAK_METHOD(PruefeNach85) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (isAccountingNumber99(k)) {
        // Unlike method 83 this uses plain mod11, whose result 10 equals no digit, so such numbers
        // fail.
        return verdict(k.matches(mod11(k.P("2345678"))));
    }
    return verdict(variantsOf83(k));
}

NORVAK_METHOD(PruefeNach86) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (usesAccountingBranch(k)) {
        return PruefeNach51Ausnahme(account);
    }
    return verdict(k.matches(mod10(k.Q("212121"))) || k.matches(mod11to0(k.P("234567"))));
}

// Part A of method 87: an alternating walk over positions 4 to 9 that picks
// the check digit from one of two small tables.
extern "C" NORVAK_EXPORT uint32_t PruefeNach87MethodeA(const char* account) {
    // Two rows of five entries: the walk reads the first when it ends with d2 at 0, the second
    // when d2 is 1.
    static constexpr int32_t kTables[10] = {0, 4, 3, 2, 6, 7, 1, 5, 9, 8};
    const KontoText k(account);
    std::array<int32_t, 11> digit{};
    for (int pos = 1; pos <= 10; ++pos) {
        digit[static_cast<size_t>(pos)] = k.digit(pos);
    }
    const bool position4WasZero = digit[4] == 0;

    // Zeros before the first other digit are skipped, while later ones are replaced by 5. If
    // positions 4 to 9 are all zero, the walk is left out and the table yields 0.
    int first = 4;
    while (first <= 9 && digit[static_cast<size_t>(first)] == 0) {
        ++first;
    }
    int32_t a5 = 0;
    int32_t c2 = 0;
    int32_t d2 = 0;
    if (first <= 9) {
        // c2 starts as the parity of the first position used and flips with each digit. d2 flips
        // only on a replaced value of 6 or more. Equal flags add to a5, unequal ones subtract from
        // it.
        c2 = first % 2;
        for (int i = first; i <= 9; ++i) {
            // The replacement overwrites the working copy only. Position 10 lies outside the loop
            // and keeps its digit for the comparison.
            int32_t& v = digit[static_cast<size_t>(i)];
            switch (v) {
            case 0: v = 5; break;
            case 1: v = 6; break;
            case 5: v = 10; break;
            case 6: v = 1; break;
            default: break;
            }
            if (c2 == d2) {
                if (v >= 6) {
                    if (d2 == 0) {
                        c2 = 1;
                        d2 = 1;
                        a5 += 12 - v;
                    } else {
                        c2 = 0;
                        d2 = 0;
                        a5 += v;
                    }
                } else {
                    c2 = d2 == 0 ? 1 : 0;
                    a5 += v;
                }
            } else {
                if (v >= 6) {
                    if (c2 == 0) {
                        c2 = 1;
                        d2 = 0;
                        a5 += v - 12;
                    } else {
                        c2 = 0;
                        d2 = 1;
                        a5 -= v;
                    }
                } else {
                    c2 = c2 == 0 ? 1 : 0;
                    a5 -= v;
                }
            }
        }
        // A C++ remainder keeps the sign, so -2 % 5 is -2. Adding 5 brings a5 into 0 to 4, which
        // the table index needs.
        a5 = ((a5 % 5) + 5) % 5;
    }
    // For 1000000022 only the 2 at position 9 enters the walk, with c2 at 1 and d2 at 0. a5
    // becomes -2, then 3, and entry 3 is 2, the last digit.
    const int32_t p = kTables[(d2 == 0 ? 0 : 5) + a5];
    if (p == digit[10]) {
        return 1;
    }
    // With a zero at position 4 the digit five away is valid too: an expected 2 also allows 7, so
    // 1000000027 passes as well.
    if (position4WasZero) {
        const int32_t shifted = p > 4 ? p - 5 : p + 5;
        return verdict(shifted == digit[10]);
    }
    return 0;
}

NORVAK_METHOD(PruefeNach87) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (usesAccountingBranch(k)) {
        return PruefeNach51Ausnahme(account);
    }
    return verdict(PruefeNach87MethodeA(account) == 1 || k.matches(mod11to0(k.P("23456"))) ||
                   k.matches(mod7(k.P("23456"))) || k.matches(mod11to0(k.P("234567"))));
}

NORVAK_METHOD(PruefeNach88) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Seven weights reach position 3, so the 9 found there is itself summed; the six weights below
    // end at position 4.
    if (k.len >= 8 && k.at(3) == '9') {
        return verdict(k.matches(mod11to0(k.P("2345678"))));
    }
    return verdict(k.matches(mod11to0(k.P("234567"))));
}

NORVAK_METHOD(PruefeNach89) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Only seven to nine characters are checked; other lengths pass unread.
    if (k.len <= 6 || k.len == 10) {
        return 1;
    }
    if (k.len == 7) {
        // Six weights cover all the digits before the check digit of a seven-digit number.
        return verdict(k.matches(mod11to0(k.Q("234567"))));
    }
    return verdict(k.matches(mod11to0(k.P("23456789A"))));
}

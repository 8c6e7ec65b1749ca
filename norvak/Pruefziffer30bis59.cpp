// Check-digit methods 30 to 59. Each takes the account text without leading
// zeros (one to ten characters) and answers 1 (valid) or 0 (invalid); method
// 50 answers 3, 4 or 0. Methods 52 and 53 also read the bank code. Texts
// longer than ten characters are answered 0.
#include "Norvak.h"
#include "PruefzifferDetail.h"

#include <array>
#include <cstring>

using namespace norvak::detail;

// Decides whether an account text, for two methods together with its bank code, carries the right
// check digit. KontoText lays the account out as ten positions with the last character at position
// 10; P and Q form a weighted sum leftwards from position 9 or a given start, a modulus step turns
// it into the expected digit, and matches compares that with position 10 or a named one. The
// methods differ in weights, start and length limits, and in what they do with a result that is no
// digit. Several branch on leading digits first or hand the text to another method.
NORVAK_METHOD(PruefeNach30) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.P("212100002"))));
}

// The bare remainder is the expected digit, not its distance from 11: a sum of 27 asks for 5.
// Remainder 10 equals no decimal digit.
NORVAK_METHOD(PruefeNach31) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(k.P("987654321") % 11));
}

NORVAK_METHOD(PruefeNach32) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("234567"))));
}

NORVAK_METHOD(PruefeNach33) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("23456"))));
}

NORVAK_METHOD(PruefeNach34) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.len >= 3 && k.matches(mod11to0(k.P("2485A97", 7)), 8));
}

NORVAK_METHOD(PruefeNach35) {
    const KontoText k(account);
    if (k.tooLong() || k.len < 3) {
        return 0;
    }
    const int32_t r = k.P("23456789A") % 11;
    // Remainder 10 has no digit of its own, so the last two digits must then be equal: an ending
    // 44 passes, 45 fails.
    if (r == 10) {
        return verdict(k.at(9) == k.at(10));
    }
    return verdict(k.matches(r));
}

NORVAK_METHOD(PruefeNach36) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("2485"))));
}

NORVAK_METHOD(PruefeNach37) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("2485A"))));
}

NORVAK_METHOD(PruefeNach38) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("2485A9"))));
}

NORVAK_METHOD(PruefeNach39) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("2485A97"))));
}

NORVAK_METHOD(PruefeNach40) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("2485A9736"))));
}

NORVAK_METHOD(PruefeNach41) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Six weights reach only from position 9 to 4, so a 9 at position 4 takes positions 1 to 3 out
    // of the sum. Seven characters are the fewest that fill position 4.
    const char* weights = (k.len >= 7 && k.at(4) == '9') ? "212121" : "212121212";
    return verdict(k.matches(mod10(k.Q(weights))));
}

NORVAK_METHOD(PruefeNach42) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("23456789"))));
}

NORVAK_METHOD(PruefeNach43) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.P("123456789"))));
}

NORVAK_METHOD(PruefeNach44) { return PruefeNach37(account); }

NORVAK_METHOD(PruefeNach45) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len < 10 || k.at(5) == '1' || (k.at(1) == '4' && k.at(2) == '8')) {
        return 1;
    }
    return PruefeNach00(account);
}

NORVAK_METHOD(PruefeNach46) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.len >= 3 && k.matches(mod11to0(k.P("23456", 7)), 8));
}

// The check digit is at position 9 and position 10 takes no part; two characters are the fewest
// that fill position 9.
NORVAK_METHOD(PruefeNach47) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.len >= 2 && k.matches(mod11to0(k.P("23456", 8)), 9));
}

NORVAK_METHOD(PruefeNach48) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.len >= 2 && k.matches(mod11to0(k.P("234567", 8)), 9));
}

NORVAK_METHOD(PruefeNach49) { return verdict(PruefeNach00(account) == 1 || PruefeNach01(account) == 1); }

// 3: the number carries its three sub-account digits; 4: it passes only when
// read as written without them.
NORVAK_METHOD(PruefeNach50) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len >= 5 && k.matches(mod11to0(k.P("234567", 6)), 7)) {
        return 3;
    }
    // Three more digits must still fit into ten positions. A seven-digit number fills positions 4
    // to 10, just what the six weights and the check digit cover.
    if (k.len > 7) {
        return 0;
    }
    return k.matches(mod11to0(k.P("234567"))) ? 4 : 0;
}

// Second path of method 51, also used by 73, 80, 81, 84, 86 and 87. Either weight row may fit, one
// reaching position 3 and the other position 1. The length is not tested here; those methods
// refuse texts over ten characters before calling.
extern "C" NORVAK_EXPORT uint32_t PruefeNach51Ausnahme(const char* account) {
    const KontoText k(account);
    return verdict(k.matches(mod11to0(k.P("2345678"))) || k.matches(mod11to0(k.P("23456789A"))));
}

NORVAK_METHOD(PruefeNach51) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // This branch is final: a number that fails in it is not tried against the variants below.
    if (usesAccountingBranch(k)) {
        return PruefeNach51Ausnahme(account);
    }
    return verdict(k.matches(mod11to0(k.P("234567"))) || k.matches(mod11to0(k.P("23456"))) ||
                   k.matches(mod10(k.Q("212121"))) || k.matches(mod7(k.P("23456"))));
}

namespace norvak::detail {

// In: the account text, the bank code text, the field width 8 (method 52) or
// 9 (method 53); an account longer than the field is rejected. Out: 1 when the digit in the check place of
// the right-aligned account is the one that makes the compound number's
// weighted sum leave the remainder 10; 0 otherwise, and for a bank code that
// is not eight characters long.
uint32_t checkCompoundNumber(const KontoText& k, const char* bankCode, int fieldWidth) {
    // The code below relies on both tests: bank code indexes 4 to 7 must exist, and a longer
    // account would make the offset fieldWidth - k.len negative.
    if (std::strlen(bankCode) != 8 || k.len > fieldWidth) {
        return 0;
    }
    std::array<char, 9> a{};
    a.fill('0');
    for (int32_t i = 0; i < k.len; ++i) {
        a[static_cast<size_t>(fieldWidth - k.len + i)] = k.text[i];
    }
    // Method 53 carries one more account digit, which takes the place of the
    // bank code's seventh character.
    const int checkIndex = fieldWidth - 7;
    std::array<char, 13> compound{};
    size_t n = 0;
    compound[n++] = bankCode[4];
    compound[n++] = bankCode[5];
    compound[n++] = fieldWidth == 9 ? a[1] : bankCode[6];
    compound[n++] = bankCode[7];
    compound[n++] = a[0];
    // The zero holds the place of the check digit but adds nothing to the sum, so the loop below
    // can try each digit there.
    compound[n++] = '0';
    int tail = checkIndex + 1;
    // Weights are dealt out from the right end, so dropping these zeros moves the bank code digits
    // and the check place onto other weights. It changes the result.
    while (tail < fieldWidth && a[static_cast<size_t>(tail)] == '0') {
        ++tail;
    }
    for (; tail < fieldWidth; ++tail) {
        compound[n++] = a[static_cast<size_t>(tail)];
    }
    compound[n] = '\0';

    static constexpr char kWeights[] = "2485A9736124";
    const int32_t sum = MultAdd(compound.data(), kWeights, 1);
    // The placeholder is at index 5, thus n - 6 places from the right end. With n from 6 to 12 the
    // weight index stays within 0 to 6.
    const char weightChar = kWeights[n - 6];
    const int32_t weight = weightChar == 'A' ? 10 : weightChar - 48;
    // For bank code 10000000 and account 5000015 in method 52 the compound is 00000015. The sum is
    // 5 * 2 + 1 * 4 = 14 and the check place has weight 8; p = 5 gives 54, remainder 10, and the
    // account has a 5 there, so it passes. At most one p can fit, and when none from 0 to 9 does,
    // the account fails.
    for (int32_t p = 0; p <= 9; ++p) {
        if ((sum + p * weight) % 11 == 10) {
            return verdict(p == static_cast<unsigned char>(a[static_cast<size_t>(checkIndex)]) - 48);
        }
    }
    return 0;
}

} // namespace norvak::detail

extern "C" NORVAK_EXPORT uint32_t PruefeNach52(const char* account, const char* bankCode) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Ten digits beginning with 9 are checked without the bank code. Other ten-digit numbers
    // exceed the field and fail in checkCompoundNumber.
    if (k.len == 10 && k.at(1) == '9') {
        return PruefeNach20(account);
    }
    return checkCompoundNumber(k, bankCode, 8);
}

extern "C" NORVAK_EXPORT uint32_t PruefeNach53(const char* account, const char* bankCode) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len == 10 && k.at(1) == '9') {
        return PruefeNach20(account);
    }
    return checkCompoundNumber(k, bankCode, 9);
}

NORVAK_METHOD(PruefeNach54) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // d runs from 1 to 11. The results 10 and 11 are refused, not mapped to a digit, so a number
    // ending in 0 never passes.
    const int32_t d = 11 - k.P("2345672") % 11;
    return verdict(d <= 9 && k.matches(d));
}

NORVAK_METHOD(PruefeNach55) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("234567878"))));
}

NORVAK_METHOD(PruefeNach56) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    const int32_t d = 11 - k.P("234567234") % 11;
    // Only ten-digit numbers beginning with 9 have a substitute here: 7 for 10 and 8 for 11.
    if (d == 10 || d == 11) {
        return verdict(k.len == 10 && k.at(1) == '9' && k.matches(d - 3));
    }
    return verdict(k.matches(d));
}

namespace {

bool inPairList(int32_t pair, std::initializer_list<int32_t> list) {
    for (int32_t p : list) {
        if (p == pair) {
            return true;
        }
    }
    return false;
}

} // namespace

// The first two digits pick one of four variants.
NORVAK_METHOD(PruefeNach57) {
    const KontoText k(account);
    if (k.tooLong() || k.len < 9) {
        return 0;
    }
    const char p1 = k.at(1);
    const char p2 = k.at(2);
    const bool firstIsDigit = p1 >= '0' && p1 <= '9';
    // The value means something only when pairIsDigits holds, which is tested before each use.
    const int32_t pair = (p1 - '0') * 10 + (p2 - '0');
    const bool pairIsDigits = firstIsDigit && p2 >= '0' && p2 <= '9';

    if (firstIsDigit && (p1 <= '2' || (pairIsDigits && (pair == 30 || pair == 31)))) {
        // Accepted by name: its positions 3 and 4 are 8 and 5, which the month test below would
        // refuse.
        if (std::strcmp(account, "185125434") == 0) {
            return 1;
        }
        // This range has no computed check digit. 2507003000 passes with month 07 and a 3 at
        // position 7; a number beginning 2513 fails.
        const int32_t month = k.digit(3) * 10 + k.digit(4);
        return verdict(month >= 1 && month <= 12 && k.digit(7) >= 0 && k.digit(7) <= 4);
    }
    if (pairIsDigits && inPairList(pair, {40, 50, 91, 99})) {
        return 1;
    }
    if (pairIsDigits && inPairList(pair, {51, 55, 61, 64, 65, 66, 70, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 88, 94, 95})) {
        const bool sevens = k.at(3) == '7' && k.at(4) == '7' && k.at(5) == '7' && k.at(6) == '7';
        const bool eights = k.at(3) == '8' && k.at(4) == '8' && k.at(5) == '8' && k.at(6) == '8';
        if (sevens || eights) {
            return 1;
        }
        return verdict(k.matches(mod10(k.Q("121212121"))));
    }
    // For the remaining pairs the check digit is at position 3. The sum starts at position 10, and
    // its eighth weight is 0 to leave the check digit itself out.
    return verdict(k.matches(mod10(k.Q("1212121021", 10)), 3));
}

NORVAK_METHOD(PruefeNach58) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11(k.P("23456"))));
}

NORVAK_METHOD(PruefeNach59) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    return k.len < 9 ? 1 : PruefeNach00(account);
}

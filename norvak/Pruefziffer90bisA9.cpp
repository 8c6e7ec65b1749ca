// Check-digit methods 90 to 99 and A0 to A9. Each takes the account text
// without leading zeros (one to ten characters) and answers 1 (valid) or 0
// (invalid). Texts longer than ten characters are answered 0.
#include "Norvak.h"
#include "PruefzifferDetail.h"

using namespace norvak::detail;

namespace {

// The account text read as a decimal number; only used on texts of at most
// nine characters, so it stays far inside 64 bits.
int64_t accountValue(const KontoText& k) {
    int64_t value = 0;
    for (int32_t i = 0; i < k.len; ++i) {
        value = value * 10 + (static_cast<unsigned char>(k.text[i]) - 48);
    }
    return value;
}

} // namespace

NORVAK_METHOD(PruefeNach90) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // A text of eight or more characters with '9' at position 3 gets this one check and no
    // fallback to the tries below. The seven weights run from position 9 down to position 3, so
    // the marking digit counts too and adds 9 * 8 = 72.
    if (usesAccountingBranch(k)) {
        return verdict(k.matches(mod11to0(k.P("2345678"))));
    }
    // One match out of six is enough. mod7 yields 0 to 6 and mod9 yields 0 to 8, so a last digit
    // of 9 can pass only through the mod11to0 and mod10 tries.
    return verdict(k.matches(mod11to0(k.P("234567"))) || k.matches(mod11to0(k.P("23456"))) ||
                   k.matches(mod7(k.P("23456"))) || k.matches(mod9(k.P("23456"))) ||
                   k.matches(mod10(k.P("21212"))) || k.matches(mod7(k.P("212121"))));
}

NORVAK_METHOD(PruefeNach91) {
    const KontoText k(account);
    // The check digit is at position 7. With four characters that is the first one; in a shorter
    // text it would lie left of the text and read as a padded '0'.
    if (k.tooLong() || k.len < 4) {
        return 0;
    }
    // The third try also weighs positions 8 to 10, right of the check digit. Its weight 0 falls on
    // position 7 and keeps the check digit out of its own sum.
    return verdict(k.matches(mod11to0(k.P("234567", 6)), 7) || k.matches(mod11to0(k.P("765432", 6)), 7) ||
                   k.matches(mod11to0(k.P("234056789A", 10)), 7) || k.matches(mod11to0(k.P("2485A9", 6)), 7));
}

NORVAK_METHOD(PruefeNach92) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.P("371371"))));
}

NORVAK_METHOD(PruefeNach93) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Below seven characters the check digit is the last one and the weights start at position 9.
    // From seven on it is position 6, the third character of a seven-character text, and the
    // weights cover positions 5 to 1.
    const int from = k.len < 7 ? 9 : 5;
    const int checkPos = from + 1;
    const int32_t sum = k.P("23456", from);
    return verdict(k.matches(mod11to0(sum), checkPos) || k.matches(mod7(sum), checkPos));
}

NORVAK_METHOD(PruefeNach94) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.Q("121212121"))));
}

NORVAK_METHOD(PruefeNach95) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Numbers in these ranges are accepted without a check digit. The length test comes first
    // because accountValue is meant for at most nine characters.
    if (k.len < 10) {
        const int64_t v = accountValue(k);
        if ((v >= 1 && v <= 1999999) || (v >= 9000000 && v <= 25999999) || (v >= 396000000 && v <= 499999999) ||
            (v >= 700000000 && v <= 799999999) || (v >= 910000000 && v <= 989999999)) {
            return 1;
        }
    }
    return verdict(k.matches(mod11to0(k.P("234567234"))));
}

NORVAK_METHOD(PruefeNach96) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.matches(mod11to0(k.P("234567891"))) || k.matches(mod10(k.Q("212121212")))) {
        return 1;
    }
    // Last resort after both checks failed: a number from 1300000 to 99399999 is still valid. The
    // upper bound has eight digits, so longer texts cannot qualify.
    if (k.len <= 8) {
        const int64_t v = accountValue(k);
        return verdict(v >= 1300000 && v <= 99399999);
    }
    return 0;
}

NORVAK_METHOD(PruefeNach97) {
    const KontoText k(account);
    if (k.tooLong() || k.len < 5) {
        return 0;
    }
    // n is the number in front of the last character, not a weighted sum.
    int64_t n = 0;
    for (int32_t i = 0; i < k.len - 1; ++i) {
        n = n * 10 + (static_cast<unsigned char>(account[i]) - 48);
    }
    // The remainder itself is the check digit, with 10 turned into 0. For 10000, n is 1000, 1000 %
    // 11 is 10, and the expected digit is 0, so it is valid.
    return verdict(k.matches(static_cast<int32_t>((n % 11) % 10)));
}

NORVAK_METHOD(PruefeNach98) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    return verdict(k.matches(mod10(k.P("3173173"))) || PruefeNach32(account) == 1);
}

NORVAK_METHOD(PruefeNach99) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Only this range skips the check digit; the weighted sum that follows is the one PruefeNach95
    // uses.
    if (k.len <= 9) {
        const int64_t v = accountValue(k);
        if (v >= 396000000 && v <= 499999999) {
            return 1;
        }
    }
    return verdict(k.matches(mod11to0(k.P("234567234"))));
}

NORVAK_METHOD(PruefeNachA0) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Texts of one to three characters carry no check digit and are accepted as they are.
    if (k.len < 4) {
        return 1;
    }
    return verdict(k.matches(mod11to0(k.P("2485A"))));
}

NORVAK_METHOD(PruefeNachA1) {
    const KontoText k(account);
    if (k.len != 8 && k.len != 10) {
        return 0;
    }
    return verdict(k.matches(mod10(k.Q("2121212"))));
}

NORVAK_METHOD(PruefeNachA2) { return verdict(PruefeNach00(account) == 1 || PruefeNach04(account) == 1); }

NORVAK_METHOD(PruefeNachA3) { return verdict(PruefeNach00(account) == 1 || PruefeNach10(account) == 1); }

NORVAK_METHOD(PruefeNachA4Variante1) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("234567000"))));
}

NORVAK_METHOD(PruefeNachA4Variante2) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod7(k.P("234567000"))));
}

NORVAK_METHOD(PruefeNachA4Variante3) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("234560000"))));
}

NORVAK_METHOD(PruefeNachA4Variante4) { return PruefeNach93(account); }

NORVAK_METHOD(PruefeNachA4) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Position 3 is the first character of an eight-character text, so shorter texts cannot carry
    // the "99" mark. With the mark, position 4 must stay out of the sum, hence Variante3 with
    // weights down to position 5 only.
    if (k.len >= 8 && k.at(3) == '9' && k.at(4) == '9') {
        return verdict(PruefeNachA4Variante3(account) == 1 || PruefeNachA4Variante4(account) == 1);
    }
    return verdict(PruefeNachA4Variante1(account) == 1 || PruefeNachA4Variante2(account) == 1 ||
                   PruefeNachA4Variante4(account) == 1);
}

NORVAK_METHOD(PruefeNachA5) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (PruefeNach00(account) == 1) {
        return 1;
    }
    // Reached only after method 00 failed: a ten-digit number starting with '9' gets no second
    // try.
    if (k.len == 10 && k.at(1) == '9') {
        return 0;
    }
    return PruefeNach10(account);
}

NORVAK_METHOD(PruefeNachA6) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Position 2 is the first character of a nine-digit number and the second of a ten-digit one.
    return (k.len >= 9 && k.at(2) == '8') ? PruefeNach00(account) : PruefeNach01(account);
}

NORVAK_METHOD(PruefeNachA7) { return verdict(PruefeNach00(account) == 1 || PruefeNach03(account) == 1); }

NORVAK_METHOD(PruefeNachA8) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (usesAccountingBranch(k)) {
        return PruefeNach51Ausnahme(account);
    }
    return verdict(k.matches(mod11to0(k.P("234567"))) || k.matches(mod10(k.Q("212121"))));
}

NORVAK_METHOD(PruefeNachA9) { return verdict(PruefeNach01(account) == 1 || PruefeNach06(account) == 1); }

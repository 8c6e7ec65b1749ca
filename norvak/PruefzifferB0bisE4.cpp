// Check-digit methods B0 to E4. Each takes the account text without leading
// zeros (one to ten characters) and answers 1 (valid) or 0 (invalid); B6 and
// C0 also read the bank code. Texts longer than ten characters are answered 0.
#include "Norvak.h"
#include "PruefzifferDetail.h"

#include <array>

using namespace norvak::detail;

namespace {

// Both answers are computed before the call, so unlike a chain of || the second method runs even
// when the first one already accepted.
bool either(uint32_t a, uint32_t b) { return a == 1 || b == 1; }

} // namespace

NORVAK_METHOD(PruefeNachB0) {
    const KontoText k(account);
    if (k.len != 10 || k.at(1) == '8') {
        return 0;
    }
    // These four values at position 8 mark numbers without a check digit; the others go on to
    // method 06.
    const char type = k.at(8);
    if (type == '1' || type == '2' || type == '3' || type == '6') {
        return 1;
    }
    return PruefeNach06(account);
}

NORVAK_METHOD(PruefeNachB1) {
    return verdict(PruefeNach05(account) == 1 || PruefeNach01(account) == 1 || PruefeNach00(account) == 1);
}

NORVAK_METHOD(PruefeNachB2) {
    const KontoText k(account);
    if (k.len == 10 && (k.at(1) == '8' || k.at(1) == '9')) {
        return PruefeNach00(account);
    }
    return PruefeNach02(account);
}

NORVAK_METHOD(PruefeNachB3) {
    const KontoText k(account);
    return (k.len == 10 && k.at(1) == '9') ? PruefeNach06(account) : PruefeNach32(account);
}

NORVAK_METHOD(PruefeNachB4) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len == 10 && k.at(1) == '9') {
        return PruefeNach00(account);
    }
    // mod11 keeps a result of 10, which matches no digit, so such numbers are invalid here.
    // mod11to0 would turn it into 0 and accept some of them.
    return verdict(k.matches(mod11(k.P("23456789A"))));
}

NORVAK_METHOD(PruefeNachB5) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // The order matters: method 05 may accept a ten-digit number starting with '8' or '9', but the
    // test below bars such a number from the method 00 fallback.
    if (PruefeNach05(account) == 1) {
        return 1;
    }
    if (k.len == 10 && (k.at(1) == '8' || k.at(1) == '9')) {
        return 0;
    }
    return PruefeNach00(account);
}

extern "C" NORVAK_EXPORT uint32_t PruefeNachB6(const char* account, const char* bankCode) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    const bool tenDigits = k.len == 10 && k.at(1) >= '1' && k.at(1) <= '9';
    // Nine digits fill positions 2 to 10, so this covers 269100000 to 269999999.
    const bool range269 =
        k.len == 9 && k.at(2) == '2' && k.at(3) == '6' && k.at(4) == '9' && k.at(5) >= '1' && k.at(5) <= '9';
    if (tenDigits || range269) {
        return PruefeNach20(account);
    }
    return PruefeNach53(account, bankCode);
}

// Only two number ranges carry a check digit.
NORVAK_METHOD(PruefeNachB7) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // For an empty text this reads the terminator, which fits neither range, so the answer is 1.
    const char first = account[0];
    const bool checked = (k.len == 7 && first >= '1' && first <= '5') || (k.len == 9 && (first == '7' || first == '8'));
    return checked ? PruefeNach01(account) : 1;
}

NORVAK_METHOD(PruefeNachB8) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // Both checks may fail and a ten-digit number can still pass by its leading digits below.
    if (PruefeNach20(account) == 1 || PruefeNach29(account) == 1) {
        return 1;
    }
    if (k.len != 10) {
        return 0;
    }
    if (k.at(1) == '9') {
        // Positions 2 and 3 form a number from 01 to 10, so 901 to 910 are the accepted
        // beginnings. A character that is no digit could still give a sum in that range, hence the
        // two isDigitAt tests.
        const int32_t range = k.digit(2) * 10 + k.digit(3);
        return verdict(k.isDigitAt(2) && k.isDigitAt(3) && range >= 1 && range <= 10);
    }
    return verdict(k.at(1) == '5' && k.at(2) >= '1' && k.at(2) <= '9');
}

// The check digit may also be the computed one plus five.
extern "C" NORVAK_EXPORT uint32_t PruefeB9Variante1(const char* account) {
    const KontoText k(account);
    // Each term is (digit + 1) * weight, reduced modulo 11 before adding. For 1000000x the terms
    // are 1, 3, 2, 1, 3, 2 and 2, their sum 14 gives c = 4, and the last digit may be 4 or 9.
    const int32_t c = PruefeB9MultAddAddMod11(account, "1321321", 2) % 10;
    return verdict(k.matches(c) || k.matches((c + 5) % 10));
}

extern "C" NORVAK_EXPORT uint32_t PruefeB9Variante2(const char* account) {
    const KontoText k(account);
    // The remainder is used directly. For 100000x the leading 1 meets weight 6, so r is 6 and the
    // last digit may be 6 or 1. An r of 10 matches nothing itself, but r + 5 still allows 5.
    const int32_t r = k.P("123456") % 11;
    return verdict(k.matches(r) || k.matches((r + 5) % 10));
}

// The length picks the variant: the weights of each cover exactly the characters in front of the
// last one, seven for eight characters and six for seven.
NORVAK_METHOD(PruefeNachB9) {
    const KontoText k(account);
    if (k.len == 8) {
        return PruefeB9Variante1(account);
    }
    if (k.len == 7) {
        return PruefeB9Variante2(account);
    }
    return 0;
}

extern "C" NORVAK_EXPORT uint32_t PruefeNachC0(const char* account, const char* bankCode) {
    const KontoText k(account);
    // Only eight-character texts try method 52, which needs the bank code. If it fails they still
    // get method 20, like every other length.
    if (k.len == 8 && PruefeNach52(account, bankCode) == 1) {
        return 1;
    }
    return PruefeNach20(account);
}

NORVAK_METHOD(PruefeNachC1) {
    const KontoText k(account);
    if (k.len == 10 && k.at(1) == '5') {
        // 1 is taken off the cross-sum before the division by 11, and the result is completed to
        // 10, not 11. For 500000000x the sum is 5, r is 4 and the expected digit is 6. Both r = 0
        // and r = 10 lead to 0.
        const int32_t r = (k.Q("121212121") - 1) % 11;
        return verdict(k.matches((10 - r) % 10));
    }
    return PruefeNach17(account);
}

NORVAK_METHOD(PruefeNachC2) {
    return verdict(PruefeNach22(account) == 1 || PruefeNach00(account) == 1 || PruefeNach04(account) == 1);
}

NORVAK_METHOD(PruefeNachC3) {
    const KontoText k(account);
    return (k.len == 10 && k.at(1) == '9') ? PruefeNach58(account) : PruefeNach00(account);
}

NORVAK_METHOD(PruefeNachC4) {
    const KontoText k(account);
    return (k.len == 10 && k.at(1) == '9') ? PruefeNach58(account) : PruefeNach15(account);
}

NORVAK_METHOD(PruefeNachC5) {
    const KontoText k(account);
    // The '0' for an empty text fits none of the cases below, so it ends in 0.
    const char first = k.len > 0 ? account[0] : '0';
    if ((k.len == 6 || k.len == 9) && first >= '1' && first <= '8') {
        return PruefeNach75(account);
    }
    if (k.len == 10) {
        if (first == '1' || first == '4' || first == '5' || first == '6' || first == '9') {
            return PruefeNach29(account);
        }
        if (first == '3') {
            return PruefeNach00(account);
        }
        // Ten-digit numbers starting with 70 or 85 have no check digit and are accepted.
        if ((first == '7' && account[1] == '0') || (first == '8' && account[1] == '5')) {
            return 1;
        }
        return 0;
    }
    // The same holds for eight-digit numbers starting with 3, 4 or 5.
    if (k.len == 8 && (first == '3' || first == '4' || first == '5')) {
        return 1;
    }
    return 0;
}

namespace norvak::detail {

// In: an account text and a seven-digit prefix. Out: true when M10 of the
// cross-sum over prefix + positions 2..9 matches position 10; false for a
// text longer than ten characters.
bool checkPrefixed(const KontoText& k, const char prefix[7]) {
    if (k.tooLong()) {
        return false;
    }
    // Seven prefix characters and eight positions fill 15 places. The sixteenth stays zero and
    // ends the text, which MultQuerAdd needs to find its length.
    std::array<char, 16> text{};
    for (size_t i = 0; i < 7; ++i) {
        text[i] = prefix[i];
    }
    for (int pos = 2; pos <= 9; ++pos) {
        // Position 2 lands at index 7, right behind the prefix, and position 9 at index 14.
        // Position 1 is not copied; it counts only as far as the caller puts it into the prefix.
        text[static_cast<size_t>(5 + pos)] = k.at(pos);
    }
    // Offset 1 starts at the last character, since the check digit is not part of the built text.
    return k.matches(mod10(MultQuerAdd(text.data(), "212121212121212", 1)));
}

} // namespace norvak::detail

NORVAK_METHOD(PruefeNachC6) {
    static constexpr const char* kPrefixes[10] = {"4451970", "4451981", "4451992", "4451993", "4344992",
                                                  "4344990", "4344991", "5499570", "4451994", "5499579"};
    const KontoText k(account);
    // The digit at position 1 indexes kPrefixes, so it must be 0 to 9. Texts shorter than ten
    // characters read '0' there and use the first entry.
    if (k.tooLong() || !k.isDigitAt(1)) {
        return 0;
    }
    return verdict(checkPrefixed(k, kPrefixes[k.digit(1)]));
}

NORVAK_METHOD(PruefeNachC7) {
    const uint32_t answer63 = PruefeNach63(account);
    // Method 63 reports success as 3 or 4 instead of 1, so its answer is translated here and must
    // not be compared with 1.
    if (answer63 == 3 || answer63 == 4) {
        return 1;
    }
    return PruefeNach06(account);
}

NORVAK_METHOD(PruefeNachC8) {
    return verdict(PruefeNach00(account) == 1 || PruefeNach04(account) == 1 || PruefeNach07(account) == 1);
}

NORVAK_METHOD(PruefeNachC9) { return either(PruefeNach00(account), PruefeNach07(account)); }

NORVAK_METHOD(PruefeNachD0) {
    const KontoText k(account);
    if (k.len == 10 && k.at(1) == '5' && k.at(2) == '7') {
        return 1;
    }
    return PruefeNach20(account);
}

NORVAK_METHOD(PruefeNachD1) {
    const KontoText k(account);
    const char first = k.at(1);
    // Of the ten digits only '8' is refused. A shorter text has '0' at position 1 and goes on with
    // that as the end of the prefix.
    if (k.len == 10 && !((first >= '0' && first <= '7') || first == '9')) {
        return 0;
    }
    const char prefix[7] = {'4', '3', '6', '3', '3', '8', first};
    return verdict(checkPrefixed(k, prefix));
}

NORVAK_METHOD(PruefeNachD2) {
    return verdict(PruefeNach95(account) == 1 || PruefeNach00(account) == 1 || PruefeNach68(account) == 1);
}

NORVAK_METHOD(PruefeNachD3) {
    const KontoText k(account);
    if (PruefeNach00(account) == 1) {
        return 1;
    }
    return k.len < 10 ? 0 : PruefeNach29(account);
}

NORVAK_METHOD(PruefeNachD4) {
    const KontoText k(account);
    const char first = k.at(1);
    // Unlike D1 and E2, this method takes ten-digit numbers only, since a padded '0' at position 1
    // is not allowed.
    if (k.len != 10 || first < '1' || first > '9') {
        return 0;
    }
    const char prefix[7] = {'4', '2', '8', '2', '5', '9', first};
    return verdict(checkPrefixed(k, prefix));
}

NORVAK_METHOD(PruefeNachD5) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    // With "99" at positions 3 and 4 the weights reach down to position 3 and only the modulus 11
    // check counts.
    if (k.len >= 8 && k.at(3) == '9' && k.at(4) == '9') {
        return verdict(k.matches(mod11to0(k.P("234567800"))));
    }
    // Otherwise position 3 stays out, and one sum over positions 9 to 4 serves all three
    // reductions.
    const int32_t sum = k.P("234567000");
    return verdict(k.matches(mod11to0(sum)) || k.matches(mod7(sum)) || k.matches(mod10(sum)));
}

NORVAK_METHOD(PruefeNachD6) {
    return verdict(PruefeNach07(account) == 1 || PruefeNach03(account) == 1 || PruefeNach00(account) == 1);
}

NORVAK_METHOD(PruefeNachD7) {
    const KontoText k(account);
    // The last digit of the cross-sum is itself the check digit, not its complement to 10. For 51
    // the 5 doubles to 10, the cross-sum is 1, and 1 matches.
    return verdict(!k.tooLong() && k.matches(k.Q("212121212") % 10));
}

NORVAK_METHOD(PruefeNachD8) {
    const KontoText k(account);
    if (k.len == 10) {
        return PruefeNach00(account);
    }
    // Eight-digit numbers are accepted unchecked; every other length except ten is invalid.
    return verdict(k.len == 8);
}

NORVAK_METHOD(PruefeNachD9) {
    return verdict(PruefeNach00(account) == 1 || PruefeNach10(account) == 1 || PruefeNach18(account) == 1);
}

NORVAK_METHOD(PruefeNachE0) {
    const KontoText k(account);
    // The constant 7 goes into the sum before it is completed to the next ten. For 52 the
    // cross-sum is 1, 1 + 7 = 8, and the expected digit is 2.
    return verdict(!k.tooLong() && k.matches(mod10(k.Q("212121212") + 7)));
}

// Weighs the character codes of the ten-digit form, not their digit values.
NORVAK_METHOD(PruefeNachE1) {
    const KontoText k(account);
    if (k.len != 9) {
        return 0;
    }
    // The nine characters are padded to ten because the leading '0' counts with its code 48 times
    // weight 9. The eleventh place stays zero as the terminator.
    std::array<char, 11> tenDigits{};
    for (int pos = 1; pos <= 10; ++pos) {
        tenDigits[static_cast<size_t>(pos - 1)] = k.at(pos);
    }
    // The letters B and A weigh 11 and 10. The remainder is the check digit itself, so a remainder
    // of 10 makes the number invalid.
    return verdict(k.matches(MultAddASCII(tenDigits.data(), "123456BA9", 2) % 11));
}

NORVAK_METHOD(PruefeNachE2) {
    const KontoText k(account);
    const char first = k.at(1);
    // Ten-digit numbers must start with 0 to 5. Shorter ones read '0' at position 1 and pass this
    // test.
    if (k.len == 10 && (first < '0' || first > '5')) {
        return 0;
    }
    const char prefix[7] = {'4', '3', '8', '3', '2', '0', first};
    return verdict(checkPrefixed(k, prefix));
}

NORVAK_METHOD(PruefeNachE3) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    return verdict(PruefeNach00(account) == 1 || passes21(k));
}

NORVAK_METHOD(PruefeNachE4) { return either(PruefeNach02(account), PruefeNach00(account)); }

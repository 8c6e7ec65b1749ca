// Check-digit methods 00 to 29. Each takes the account text without leading
// zeros (one to ten characters) and answers 1 (valid) or 0 (invalid); method
// 13 answers 3, 4 or 0. Texts longer than ten characters are answered 0.
#include "Norvak.h"
#include "PruefzifferDetail.h"

#include <array>

using namespace norvak::detail;

namespace norvak::detail {

const int32_t kTransformTable[4][10] = {
    {0, 1, 5, 9, 3, 7, 4, 8, 2, 6},
    {0, 1, 7, 6, 9, 8, 3, 2, 5, 4},
    {0, 1, 8, 4, 6, 2, 9, 5, 7, 3},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
};

} // namespace norvak::detail

NORVAK_METHOD(PruefeNach00) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.Q("212121212"))));
}

NORVAK_METHOD(PruefeNach01) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.P("371371371"))));
}

NORVAK_METHOD(PruefeNach02) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11(k.P("234567892"))));
}

NORVAK_METHOD(PruefeNach03) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.P("212121212"))));
}

NORVAK_METHOD(PruefeNach04) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11(k.P("234567234"))));
}

NORVAK_METHOD(PruefeNach05) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.P("731731731"))));
}

NORVAK_METHOD(PruefeNach06) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("234567234"))));
}

NORVAK_METHOD(PruefeNach07) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11(k.P("23456789A"))));
}

// Numbers below 60000 carry no check digit.
NORVAK_METHOD(PruefeNach08) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len < 5 || (k.len == 5 && account[0] < '6')) {
        return 1;
    }
    return PruefeNach00(account);
}

NORVAK_METHOD(PruefeNach09) {
    (void)account;
    return 1;
}

NORVAK_METHOD(PruefeNach10) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("23456789A"))));
}

NORVAK_METHOD(PruefeNach11) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    int32_t check = mod11(k.P("23456789A"));
    if (check == 10) {
        check = 9;
    }
    return verdict(k.matches(check));
}

NORVAK_METHOD(PruefeNach12) {
    (void)account;
    return 1;
}

// 3: the number carries its two sub-account digits; 4: it passes only when
// read as written without them (check digit at position 10).
NORVAK_METHOD(PruefeNach13) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len >= 4 && k.matches(mod10(k.Q("212121", 7)), 8)) {
        return 3;
    }
    if (k.len > 8) {
        return 0;
    }
    return k.matches(mod10(k.Q("212121"))) ? 4 : 0;
}

NORVAK_METHOD(PruefeNach14) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11(k.P("234567"))));
}

NORVAK_METHOD(PruefeNach15) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("2345"))));
}

NORVAK_METHOD(PruefeNach16) {
    const KontoText k(account);
    if (k.tooLong() || k.len < 2) {
        return 0;
    }
    const int32_t check = mod11(k.P("234567234"));
    if (check == 10) {
        return verdict(k.at(9) == k.at(10));
    }
    return verdict(k.matches(check));
}

NORVAK_METHOD(PruefeNach17) {
    const KontoText k(account);
    if (k.tooLong() || k.len < 4) {
        return 0;
    }
    const int32_t r = (k.Q("212121", 7) - 1) % 11;
    return verdict(k.matches((10 - r) % 10, 8));
}

NORVAK_METHOD(PruefeNach18) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.P("397139713"))));
}

NORVAK_METHOD(PruefeNach19) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("234567891"))));
}

NORVAK_METHOD(PruefeNach20) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod11to0(k.P("234567893"))));
}

namespace {

// Check digit of method 21 (also used by E3): the sum's digits are added
// twice over, and the result is taken from 10.
int32_t checkDigit21(int32_t sum) {
    int32_t c1 = 0;
    for (int32_t s = sum; s > 0; s /= 10) {
        c1 += s % 10;
    }
    const int32_t c2 = c1 / 10 + c1 % 10;
    return 10 - c2;
}

} // namespace

NORVAK_METHOD(PruefeNach21) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(checkDigit21(k.Q("212121212"))));
}

// Used by method E3 as its second try over the same sum.
namespace norvak::detail {
bool passes21(const KontoText& k) { return k.matches(checkDigit21(k.Q("212121212"))); }
} // namespace norvak::detail

NORVAK_METHOD(PruefeNach22) {
    const KontoText k(account);
    return verdict(!k.tooLong() && k.matches(mod10(k.P("313131313"))));
}

NORVAK_METHOD(PruefeNach23) {
    const KontoText k(account);
    if (k.tooLong() || k.len < 5) {
        return 0;
    }
    const int32_t check = mod11(k.P("234567", 6));
    if (check == 10) {
        return verdict(k.at(6) == k.at(7));
    }
    return verdict(k.matches(check, 7));
}

// Ten-digit numbers carry a prefix that takes no part in the check: a leading
// 9 stands for three, a leading 3 to 6 for one such character.
NORVAK_METHOD(PruefeNach24) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    std::array<char, 11> copy{};
    for (int32_t i = 0; i < k.len; ++i) {
        copy[static_cast<size_t>(i)] = account[i];
    }
    if (k.len == 10) {
        if (copy[0] == '9') {
            copy[0] = copy[1] = copy[2] = '0';
        } else if (copy[0] >= '3' && copy[0] <= '6') {
            copy[0] = '0';
        }
    }
    int32_t first = 0;
    while (first < k.len && copy[static_cast<size_t>(first)] == '0') {
        ++first;
    }
    const int32_t n = k.len - first;
    if (n == 0) {
        return 0;
    }
    static constexpr int32_t kWeights[3] = {1, 2, 3};
    int32_t sum = 0;
    for (int32_t i = 0; i < n - 1; ++i) {
        const int32_t digit = static_cast<unsigned char>(copy[static_cast<size_t>(first + i)]) - 48;
        const int32_t weight = kWeights[i % 3];
        sum += ((digit + 1) * weight) % 11;
    }
    const int32_t check = n == 1 ? 0 : sum % 10;
    const int32_t last = static_cast<unsigned char>(copy[static_cast<size_t>(k.len - 1)]) - 48;
    return verdict(check == last);
}

NORVAK_METHOD(PruefeNach25) {
    const KontoText k(account);
    if (k.len > 9) {
        return 0;
    }
    const int32_t check = mod11(k.P("23456789"));
    if (check == 10) {
        return verdict(k.len == 9 && (k.at(2) == '8' || k.at(2) == '9') && k.at(10) == '0');
    }
    return verdict(k.matches(check));
}

NORVAK_METHOD(PruefeNach26) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    if (k.len >= 4 && k.matches(mod11to0(k.P("2345672", 7)), 8)) {
        return 1;
    }
    if (k.len > 8) {
        return 0;
    }
    return verdict(k.matches(mod11to0(k.P("2345672"))));
}

NORVAK_METHOD(PruefeNach27) {
    const KontoText k(account);
    if (k.tooLong()) {
        return 0;
    }
    return k.len <= 9 ? PruefeNach00(account) : PruefeNach29(account);
}

NORVAK_METHOD(PruefeNach28) {
    const KontoText k(account);
    if (k.tooLong() || k.len < 3) {
        return 0;
    }
    return verdict(k.matches(mod11to0(k.P("2345678", 7)), 8));
}

// Every digit but the last is replaced through the transformation table, in
// the row of its distance from the check digit, and the results are summed.
NORVAK_METHOD(PruefeNach29) {
    const KontoText k(account);
    if (k.tooLong() || k.len == 0) {
        return 0;
    }
    int32_t sum = 0;
    for (int32_t distance = 0; distance < k.len - 1 && distance < 9; ++distance) {
        const unsigned char c = static_cast<unsigned char>(account[k.len - 2 - distance]);
        const int32_t value = c - 48;
        sum += (c >= '2' && c <= '9') ? kTransformTable[distance % 4][value] : value;
    }
    return verdict(k.matches(mod10(sum)));
}

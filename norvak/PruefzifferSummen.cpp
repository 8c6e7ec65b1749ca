// Account validation entry point, method-code parsing and the weighted-sum
// primitives every check-digit method is built from.
#include "Norvak.h"
#include "PruefzifferDetail.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string.h>

using norvak::detail::KontoText;

extern "C" NORVAK_EXPORT const int16_t kMaxNumberSize = 256;

namespace {

int32_t digitWeight(unsigned char w) { return w == 'A' ? 10 : static_cast<int32_t>(w) - 48; }

int32_t asciiWeight(unsigned char w) {
    return w >= 65 ? static_cast<int32_t>(w) - 55 : static_cast<int32_t>(w) - 48;
}

// The walk shared by all sums: weights[0] meets the character `offset` places
// from the end, and the walk runs leftwards until either text runs out.
// Bad input: a start left of the text, an offset below 1 (which would start
// right of the text) or empty weights give 0. Terms are added in 64 bits and
// the total wraps to 32 bits, so arbitrary outside texts cannot overflow.
template <typename Term>
int32_t weightedWalk(const char* account, const char* weights, int32_t offset, Term term) {
    if (account == nullptr || weights == nullptr || offset < 1) {
        return 0;
    }
    const int64_t n = static_cast<int64_t>(std::strlen(account));
    const int64_t m = static_cast<int64_t>(std::strlen(weights));
    const int64_t start = n - offset;
    if (start < 0 || m == 0) {
        return 0;
    }
    const int64_t count = std::min(m, start + 1);
    int64_t sum = 0;
    for (int64_t i = 0; i < count; ++i) {
        sum += term(static_cast<unsigned char>(account[start - i]), static_cast<unsigned char>(weights[i]));
    }
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
}

using Routine = uint32_t (*)(const char* account, const char* bankCode);

template <uint32_t (*F)(const char*)>
uint32_t plain(const char* account, const char*) {
    return F(account);
}

// Methods in code order, 0 ("00") to 144 ("E4").
constexpr std::array<Routine, 145> kRoutines = {
    plain<PruefeNach00>, plain<PruefeNach01>, plain<PruefeNach02>, plain<PruefeNach03>, plain<PruefeNach04>,
    plain<PruefeNach05>, plain<PruefeNach06>, plain<PruefeNach07>, plain<PruefeNach08>, plain<PruefeNach09>,
    plain<PruefeNach10>, plain<PruefeNach11>, plain<PruefeNach12>, plain<PruefeNach13>, plain<PruefeNach14>,
    plain<PruefeNach15>, plain<PruefeNach16>, plain<PruefeNach17>, plain<PruefeNach18>, plain<PruefeNach19>,
    plain<PruefeNach20>, plain<PruefeNach21>, plain<PruefeNach22>, plain<PruefeNach23>, plain<PruefeNach24>,
    plain<PruefeNach25>, plain<PruefeNach26>, plain<PruefeNach27>, plain<PruefeNach28>, plain<PruefeNach29>,
    plain<PruefeNach30>, plain<PruefeNach31>, plain<PruefeNach32>, plain<PruefeNach33>, plain<PruefeNach34>,
    plain<PruefeNach35>, plain<PruefeNach36>, plain<PruefeNach37>, plain<PruefeNach38>, plain<PruefeNach39>,
    plain<PruefeNach40>, plain<PruefeNach41>, plain<PruefeNach42>, plain<PruefeNach43>, plain<PruefeNach44>,
    plain<PruefeNach45>, plain<PruefeNach46>, plain<PruefeNach47>, plain<PruefeNach48>, plain<PruefeNach49>,
    plain<PruefeNach50>, plain<PruefeNach51>, PruefeNach52,        PruefeNach53,        plain<PruefeNach54>,
    plain<PruefeNach55>, plain<PruefeNach56>, plain<PruefeNach57>, plain<PruefeNach58>, plain<PruefeNach59>,
    plain<PruefeNach60>, plain<PruefeNach61>, plain<PruefeNach62>, plain<PruefeNach63>, plain<PruefeNach64>,
    plain<PruefeNach65>, plain<PruefeNach66>, plain<PruefeNach67>, plain<PruefeNach68>, plain<PruefeNach69>,
    plain<PruefeNach70>, plain<PruefeNach71>, plain<PruefeNach72>, plain<PruefeNach73>, plain<PruefeNach74>,
    plain<PruefeNach75>, plain<PruefeNach76>, plain<PruefeNach77>, plain<PruefeNach78>, plain<PruefeNach79>,
    plain<PruefeNach80>, plain<PruefeNach81>, plain<PruefeNach82>, plain<PruefeNach83>, plain<PruefeNach84>,
    plain<PruefeNach85>, plain<PruefeNach86>, plain<PruefeNach87>, plain<PruefeNach88>, plain<PruefeNach89>,
    plain<PruefeNach90>, plain<PruefeNach91>, plain<PruefeNach92>, plain<PruefeNach93>, plain<PruefeNach94>,
    plain<PruefeNach95>, plain<PruefeNach96>, plain<PruefeNach97>, plain<PruefeNach98>, plain<PruefeNach99>,
    plain<PruefeNachA0>, plain<PruefeNachA1>, plain<PruefeNachA2>, plain<PruefeNachA3>, plain<PruefeNachA4>,
    plain<PruefeNachA5>, plain<PruefeNachA6>, plain<PruefeNachA7>, plain<PruefeNachA8>, plain<PruefeNachA9>,
    plain<PruefeNachB0>, plain<PruefeNachB1>, plain<PruefeNachB2>, plain<PruefeNachB3>, plain<PruefeNachB4>,
    plain<PruefeNachB5>, PruefeNachB6,        plain<PruefeNachB7>, plain<PruefeNachB8>, plain<PruefeNachB9>,
    PruefeNachC0,        plain<PruefeNachC1>, plain<PruefeNachC2>, plain<PruefeNachC3>, plain<PruefeNachC4>,
    plain<PruefeNachC5>, plain<PruefeNachC6>, plain<PruefeNachC7>, plain<PruefeNachC8>, plain<PruefeNachC9>,
    plain<PruefeNachD0>, plain<PruefeNachD1>, plain<PruefeNachD2>, plain<PruefeNachD3>, plain<PruefeNachD4>,
    plain<PruefeNachD5>, plain<PruefeNachD6>, plain<PruefeNachD7>, plain<PruefeNachD8>, plain<PruefeNachD9>,
    plain<PruefeNachE0>, plain<PruefeNachE1>, plain<PruefeNachE2>, plain<PruefeNachE3>, plain<PruefeNachE4>,
};

// Method numbers whose routines already answer in ValidateAccountNumber's
// codes (3/4/0, or 1/3/0 for method 66) rather than 1/0.
bool answersInResultCodes(int32_t method) {
    return method == 13 || method == 50 || method == 63 || method == 66 || method == 76;
}

int32_t methodNumber(const char* method) {
    const int32_t c1 = static_cast<unsigned char>(method[0]);
    const int32_t c2 = static_cast<unsigned char>(method[1]);
    const int32_t h = c1 <= '9' ? c1 - 48 : c1 - 55;
    return 10 * h + (c2 - 48);
}

} // namespace

// In: account text, two-character method code, bank code text (all needed).
// Out: 3, 4, 1, 0 as the method judges the account without its leading zeros;
// 0 for a missing argument or an account text that is longer than ten
// characters, empty or all zeros; -1 for a method code that is not two
// characters long or whose number lies outside 0..144.
extern "C" NORVAK_EXPORT int32_t ValidateAccountNumber(const char* account, const char* method, const char* bankCode) {
    if (account == nullptr || method == nullptr || bankCode == nullptr) {
        return 0;
    }
    if (strnlen(account, 11) > 10) {
        return 0;
    }
    while (*account == '0') {
        ++account;
    }
    if (*account == '\0') {
        return 0;
    }
    if (strnlen(method, 3) != 2) {
        return -1;
    }
    const int32_t number = methodNumber(method);
    if (number < 0 || number > 144) {
        return -1;
    }
    if (number == 9 || number == 12) {
        return 1;
    }
    const uint32_t answer = kRoutines[static_cast<size_t>(number)](account, bankCode);
    if (answersInResultCodes(number)) {
        return static_cast<int32_t>(answer);
    }
    return answer == 1 ? 3 : 0;
}

// In: method code text. Out: its number without range check, or 2147483647
// for a null text or one that is not two characters long.
extern "C" NORVAK_EXPORT int32_t VerfahrenToInt(const char* method) {
    if (method == nullptr || strnlen(method, 3) != 2) {
        return 2147483647;
    }
    return methodNumber(method);
}

// Removes the characters [index, min(index + count, length)) in place; a null
// text, a count not above 0 or an index outside the text leave it unchanged.
extern "C" NORVAK_EXPORT void deleteFromCString(char* text, int32_t index, int32_t count) {
    if (text == nullptr || count <= 0 || index < 0) {
        return;
    }
    const size_t length = std::strlen(text);
    const size_t from = static_cast<size_t>(index);
    if (from >= length) {
        return;
    }
    const size_t to = std::min(length, from + static_cast<size_t>(count));
    std::memmove(text + from, text + to, length - to + 1);
}

extern "C" NORVAK_EXPORT int32_t MultAdd(const char* account, const char* weights, int32_t offset) {
    return weightedWalk(account, weights, offset, [](unsigned char a, unsigned char w) -> int64_t {
        return static_cast<int64_t>(static_cast<int32_t>(a) - 48) * digitWeight(w);
    });
}

extern "C" NORVAK_EXPORT int32_t MultQuerAdd(const char* account, const char* weights, int32_t offset) {
    return weightedWalk(account, weights, offset, [](unsigned char a, unsigned char w) -> int64_t {
        const int64_t p = static_cast<int64_t>(static_cast<int32_t>(a) - 48) * digitWeight(w);
        return p % 10 + p / 10;
    });
}

extern "C" NORVAK_EXPORT int32_t MultAddASCII(const char* account, const char* weights, int32_t offset) {
    return weightedWalk(account, weights, offset, [](unsigned char a, unsigned char w) -> int64_t {
        return static_cast<int64_t>(a) * asciiWeight(w);
    });
}

extern "C" NORVAK_EXPORT int32_t PruefeB9MultAddAddMod11(const char* account, const char* weights, int32_t offset) {
    return weightedWalk(account, weights, offset, [](unsigned char a, unsigned char w) -> int64_t {
        return (static_cast<int64_t>(static_cast<int32_t>(a) - 48 + 1) * digitWeight(w)) % 11;
    });
}

extern "C" NORVAK_EXPORT int32_t MultAddMod10(const char* account, const char* weights, int32_t offset) {
    return norvak::detail::mod10(MultAdd(account, weights, offset));
}

extern "C" NORVAK_EXPORT int32_t MultAddMod11(const char* account, const char* weights, int32_t offset) {
    return norvak::detail::mod11(MultAdd(account, weights, offset));
}

extern "C" NORVAK_EXPORT int32_t MultAddMod11Mod10(const char* account, const char* weights, int32_t offset) {
    return norvak::detail::mod11to0(MultAdd(account, weights, offset));
}

extern "C" NORVAK_EXPORT int32_t MultQuerAddMod10(const char* account, const char* weights, int32_t offset) {
    return norvak::detail::mod10(MultQuerAdd(account, weights, offset));
}

extern "C" NORVAK_EXPORT int32_t MultQuerAddMod11(const char* account, const char* weights, int32_t offset) {
    return norvak::detail::mod11(MultQuerAdd(account, weights, offset));
}

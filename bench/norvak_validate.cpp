// Account validations per second: ValidateAccountNumber beside the
// independent check library over the same (bank code, account) pairs.
#include "Norvak.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#ifdef NORVAK_HAVE_KTOBLZCHECK
#include <ktoblzcheck.h>
#endif

namespace {

// Times single account checks over one shared set of 4,096 samples, each a bank code, its check
// method and a made-up account number. samplePairs builds the set on its first call, ahead of the
// timed loops, and both benchmarks walk it in the same order. The second benchmark exists only
// when NORVAK_HAVE_KTOBLZCHECK is defined.
struct Pair {
    std::string bankCode;
    std::string method;
    std::string account;
};

// A fixed mix of banks with common methods and random accounts of one to ten
// digits, the same for both libraries.
const std::vector<Pair>& samplePairs() {
    static const std::vector<Pair> pairs = [] {
        const Pair banks[] = {{"10010010", "24", ""}, {"20041111", "63", ""}, {"37040044", "13", ""},
                              {"50010517", "06", ""}, {"60050101", "C0", ""}, {"70020270", "99", ""},
                              {"76026000", "00", ""}, {"12030000", "10", ""}};
        // The standard fixes this generator's output for a seed, and the plain remainders below
        // add nothing that varies between libraries.
        std::mt19937_64 rng(42);
        std::vector<Pair> out;
        for (int i = 0; i < 4096; ++i) {
            // A copy, so the digits are added to an empty account and the bank table stays
            // unchanged.
            Pair p = banks[rng() % std::size(banks)];
            const int length = 1 + static_cast<int>(rng() % 10);
            for (int d = 0; d < length; ++d) {
                // The first digit is 1 to 9, so the number has no leading zero.
                p.account += static_cast<char>('0' + (d == 0 ? 1 + rng() % 9 : rng() % 10));
            }
            out.push_back(p);
        }
        return out;
    }();
    return pairs;
}

void BM_NorvakValidateAccountNumber(benchmark::State& state) {
    const auto& pairs = samplePairs();
    size_t i = 0;
    for (auto _ : state) {
        // Starts over after the last pair: iteration 4,096 takes pair 0 again.
        const Pair& p = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(ValidateAccountNumber(p.account.c_str(), p.method.c_str(), p.bankCode.c_str()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NorvakValidateAccountNumber);

#ifdef NORVAK_HAVE_KTOBLZCHECK
void BM_KtoblzcheckCheck(benchmark::State& state) {
    // Static, because the benchmark library may call this function several times while it settles
    // the iteration count.
    static const AccountNumberCheck checker;
    const auto& pairs = samplePairs();
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(checker.check(p.bankCode, p.account, p.method));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KtoblzcheckCheck);
#endif

} // namespace

BENCHMARK_MAIN();

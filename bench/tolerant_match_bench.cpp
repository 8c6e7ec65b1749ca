// IsTolerantMatch as a saved view's "contains" filter runs it over 100,000
// purpose texts of an account book, and glibc's strcasestr over the same
// texts in the same run for scale. The texts are generated from a fixed
// seed: names, umlauts, invoice numbers and signs as banks send them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CStr255_AC.h"
#include "HBCITolerantMatch.h"

namespace {

constexpr int kTexts = 100000;

const std::vector<std::string>& PurposeTexts()
{
    // Built once, on the first call, and shared by both benchmarks, which fetch it before their
    // timed loops.
    static const std::vector<std::string> texts = [] {
        // The last word is split in two literals because a hex escape takes in every hex digit
        // that follows: an "e" right after \xA7 would become part of the number. The "n" and "h"
        // after \x9F are no hex digits and need no split.
        const char* words[] = {"MIETE",   "Dezember", "Rechnung", "Nr.",        "4711",  "Stadtwerke", "M\x9Fnchen",
                               "GRUENER", "Baum",     "GmbH",     "&",          "Co.",   "KG",         "Strom",
                               "Abschl.", "Gas",      "Wasser",   "Versicherung", "K\x9Fhlschrank", ("Stra\xA7" "e")};
        std::mt19937 random(1214);
        // Both ends of the range are included, hence the minus one.
        std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
        std::uniform_int_distribution<int> count(3, 12);
        std::vector<std::string> out;
        out.reserve(kTexts);
        for (int i = 0; i < kTexts; ++i) {
            std::string text;
            const int n = count(random);
            // Twelve words of at most 12 bytes and 11 spaces make 155 bytes, so the limit of 200
            // takes effect only with longer words or a higher count.
            for (int w = 0; w < n && text.size() < 200; ++w) {
                if (!text.empty())
                    text += ' ';
                text += words[pick(random)];
            }
            out.push_back(text);
        }
        return out;
    }();
    return texts;
}

void BM_IsTolerantMatch(benchmark::State& state)
{
    const std::vector<std::string>& texts = PurposeTexts();
    // Converted ahead of the loop so that only the matching is timed.
    std::vector<CStr255_AC> shortTexts;
    shortTexts.reserve(texts.size());
    for (const std::string& t : texts)
        shortTexts.emplace_back(std::string_view(t));
    // The word list spells it GRUENER, so a hit needs the matcher to equate the umlaut with UE as
    // well as ignore case.
    const CStr255_AC pattern(std::string_view("Gr\x9Fner Baum"));
    for (auto _ : state) {
        int hits = 0;
        for (const CStr255_AC& text : shortTexts)
            hits += IsTolerantMatch(pattern, false, false, text, true, true, false, false) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    // Reported as texts per second: 10 iterations count as 1,000,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(shortTexts.size()));
}
BENCHMARK(BM_IsTolerantMatch)->Unit(benchmark::kMillisecond);

void BM_strcasestr(benchmark::State& state)
{
    const std::vector<std::string>& texts = PurposeTexts();
    for (auto _ : state) {
        int hits = 0;
        // strcasestr folds case but not umlauts, so the pattern is already spelled with "ue".
        for (const std::string& text : texts)
            hits += strcasestr(text.c_str(), "gruener baum") != nullptr ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_strcasestr)->Unit(benchmark::kMillisecond);

} // namespace

// The merge of a transaction search's pages over arbitrary sequences: bytes
// are transactions (equal when equal), 0xFF ends a page. Whatever the pages,
// every transaction seen is in the list exactly once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "UPayPalTransactionSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<uint8_t> list;
    std::set<uint8_t> seen;
    std::vector<uint8_t> page;
    auto merge = [&] {
        const std::vector<uint8_t> before = list;
        MergePayPalTransactionPage(list, page, [](uint8_t a, uint8_t b) { return a == b; });
        seen.insert(page.begin(), page.end());
        if (list.size() != seen.size())
            std::abort();
        if (!std::all_of(seen.begin(), seen.end(),
                         [&](uint8_t t) { return std::find(list.begin(), list.end(), t) != list.end(); }))
            std::abort();
        // What was listed stays, in its order, at the end.
        if (!std::equal(before.begin(), before.end(), list.end() - static_cast<std::ptrdiff_t>(before.size())))
            std::abort();
        page.clear();
    };
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF)
            merge();
        else
            page.push_back(data[i]);
    }
    merge();
    return 0;
}

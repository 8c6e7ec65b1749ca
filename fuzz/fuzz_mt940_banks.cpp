// MT940 statements of the banks whose field 86 is read their own way: the
// first byte chooses the bank's data-centre code, the rest is the statement.
// Any bytes must give a tree or the parser's documented failure, and the
// tree must write itself back without failing in between; every amount
// equals the digits of its field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzStatements.h"

namespace {

constexpr std::array<int16_t, 7> kDataCentres = {9, 10, 11, 12, 13, 17, 20};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192)
        return 0;
    const auto parser = ParseBankStatement(kDataCentres, data, size);
    if (!parser)
        return 0;
    AmountsAsWrittenOrAbort(*parser, data + 1, size - 1);
    WriteBackOrAbort(*parser);
    return 0;
}

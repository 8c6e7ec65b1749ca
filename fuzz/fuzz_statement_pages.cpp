// Statements drawn as PDF pages: the first byte chooses a bank's data-centre
// code (or none), the rest is the statement. Whatever the parser makes of
// the bytes must render to a document with an end, and never past a line or
// page buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzStatements.h"
#include "RenderKontoauszug.h"

// Qt's font set-up keeps fontconfig's caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr std::array<int16_t, 8> kDataCentres = {0, 9, 10, 11, 12, 13, 17, 20};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    const auto parser = ParseBankStatement(kDataCentres, data, size);
    if (!parser)
        return 0;
    static const unsigned char kFoot[] = "\x0fZentavo Bank AG";
    int32_t pages = 0;
    const std::string pdf = RenderStatementPDF(parser->GetHandle(), kFoot, nullptr, nullptr, kFoot, &pages);
    // Every page takes at least one field or one line of the statement.
    if (pdf.empty() || pages < 1 || pages > 2 * static_cast<int32_t>(size) + 2)
        std::abort();
    return 0;
}

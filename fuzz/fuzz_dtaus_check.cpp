// DTAUS files come from other programs and from banks: the file check and
// the counting of sets before an append must take any bytes. The only
// failure the check may raise is a broken rule (-49, with its alert
// texts); every set it accepts has as many C items as its E record counts;
// the counted sets never need more bytes than the file has.
//
// The byte maps are the identity here, so that the fuzzer's bytes reach the
// rules as they are; the item texts are absent, which the check takes as
// empty texts.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>
#include <vector>

#include "UDTA.h"
#include "UFailure.h"
#include "UNumbers.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace {

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

void OpenIdentityMaps()
{
    std::vector<uint8_t> identity(256);
    for (int b = 0; b < 256; ++b)
        identity[size_t(b)] = static_cast<uint8_t>(b);
    const res::ResType str = res::MakeResType("STR ");
    const std::vector<res::ResourceEntry> entries = {
        {str, kDTAReadTable1, std::nullopt, identity},
        {str, kDTAReadTable0, std::nullopt, identity},
    };
    std::string error;
    const auto image = res::WriteResourceImage(std::span(entries), &error);
    if (!image || res::OpenResImage(*image) <= 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitUNumbers();
    InitUZentavoDialogItems();
    InitUDTA();
    OpenIdentityMaps();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::span<const uint8_t> bytes(data, size);
    const int32_t sets = CountDTASets(bytes);
    Require(sets >= 0 && size_t(sets) * 256 <= size);

    auto* check = new TDTACheckCommand();
    check->InitDTACheckCommand(cDTACheck);
    try {
        check->CheckBytes(bytes, size % 2 ? kDTAReadTable1 : kDTAReadTable0, "DTAUS1");
    } catch (...) {
        Require(CaughtFailure(std::current_exception()).error == kDTACheckFailed);
    }
    for (const DTACheckedSet& set : check->fCheckedSets)
        Require(set.items.size() == size_t(set.summen.count) + 2);
    check->Free();
    return 0;
}

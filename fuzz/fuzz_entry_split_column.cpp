// Arbitrary bytes as the split column of an entry line, and as the
// parameters of the entry import events. The split column must yield splits
// without separator bytes, in order, covering the column, whose pieces hold
// no field separator and at most 255 bytes; the event parameters must give
// the separator the rules say or fail with a code, never crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "UFailure.h"
#include "UKontoeintragImportCommand.h"
#include "ui/AppleEvents.h"

namespace {

// Walks the column split by split and adds up the split lengths, so a skipped or repeated byte
// shows in the final sum even when each split looks right by itself.
void CheckSplitColumn(std::string_view column)
{
    int32_t position = 0;
    // Starting at -1 allows a first position of 0; after that each position must be larger, which
    // also guarantees that the loop ends.
    int32_t last = -1;
    std::string_view split;
    size_t covered = 0;
    while (NaechsterSplit(column, position, 0xD7, split)) {
        if (position <= last || position > static_cast<int32_t>(column.size()))
            abort();
        last = position;
        if (split.find('\xD7') != std::string_view::npos)
            abort();
        covered += split.size();
        for (std::string_view piece : SplitStuecke(split, '|'))
            if (piece.size() > 255 || piece.find('|') != std::string_view::npos)
                abort();
    }
    size_t separators = 0;
    for (char c : column)
        separators += c == '\xD7';
    // Each byte is either in a split or a separator. For "ab", 0xD7, "c" the splits cover 3 bytes
    // and there is 1 separator, which makes the 4 bytes of the column.
    if (covered + separators != column.size())
        abort();
}

void CheckEvent(std::string_view data)
{
    // Two control bytes and at most three separator bytes leave at least one byte for the direct
    // object, unless the "savo" value below takes the last four.
    if (data.size() < 6)
        return;
    const uint8_t flags = static_cast<uint8_t>(data[0]);
    const size_t separatorLength = static_cast<uint8_t>(data[1]) % 4;
    data.remove_prefix(2);
    ae::AppleEvent event;
    const std::string separator(data.substr(0, separatorLength));
    data.remove_prefix(std::min(separatorLength, data.size()));
    if (flags & 1)
        event.PutParam(ae::Code("ZTTB"), ae::Descriptor::Of(ae::Code("TEXT"), separator.data(), separator.size()));
    if ((flags & 2) && data.size() >= 4) {
        event.PutParam(ae::Code("savo"), ae::Descriptor::Of(ae::Code("enum"), data.data(), 4));
        data.remove_prefix(4);
    }
    // Bits 2 and 3 of the flags pick the type, so the same bytes arrive as text, as a number or as
    // null; bit 0x40 leaves the direct object out.
    static const ae::DescType kTypes[] = {ae::Code("TEXT"), ae::typeUTF8Text, ae::typeSInt32, ae::typeNull};
    const ae::DescType type = kTypes[(flags >> 2) % 4];
    if (!(flags & 0x40))
        event.PutParam(ae::keyDirectObject, ae::Descriptor::Of(type, data.data(), data.size()));
    try {
        const KontoeintragEventAuftrag order = LeseKontoeintragEvent((flags & 0x80) ? 2026 : 2024, event, 9);
        if (order.splitColumn != ((flags & 0x80) ? 40 : 38))
            abort();
        if (order.fileGiven)
            abort();
        const bool named = (flags & 1) && !separator.empty();
        // A separator "ab" gives 'a'. A missing or empty one leaves the choice to the text: 0xB4
        // without a tab, 9 with one.
        const uint8_t expected = named                                            ? static_cast<uint8_t>(separator[0])
                                 : order.text.find('\t') == std::string::npos ? 0xB4
                                                                              : 9;
        if (order.fieldSeparator != expected)
            abort();
    } catch (...) {
        // abort() does not throw, so a failed check above never ends up here; only errors raised
        // by the reader do.
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error == 0)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        CheckEvent(bytes);
    else
        CheckSplitColumn(bytes);
    return 0;
}

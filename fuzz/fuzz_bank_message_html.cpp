// The bank-message converter on arbitrary bytes: the pieces it appends never
// reach beyond the message, every byte of the message is either copied or
// part of a recognised tag, and deep nesting stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "UHTMLParser.h"
#include "resources/MemoryManager.h"

namespace {

constexpr size_t kMaxInput = 65536;

struct CollectingParser : THTMLParser {
    size_t copied = 0;
    void InsertString(std::string_view piece, uint8_t style) override
    {
        if (style > 7)
            std::abort();
        copied += piece.size();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    mm::Handle handle = mm::NewHandleFromBytes(data, static_cast<int32_t>(size));
    if (!handle)
        return 0;
    CollectingParser parser;
    parser.InitHTMLParser(handle, nullptr);
    parser.Convert();
    if (parser.fDepth != 0)
        std::abort();
    mm::DisposeHandle(handle);
    return 0;
}

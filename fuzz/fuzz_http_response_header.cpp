// Response-header and chunk-size readers of the HTTPS stream over arbitrary
// lines: every line either parses or answers -32721; lengths stay within
// 0..kHTTPMaxLength and never size anything here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CHTTPSStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    HTTPResponseHeader header;
    CStr255_AC statusText;
    std::size_t start = 0;
    bool first = true;
    // With <= the end position still starts a line: "a\n" gives "a" and then an empty line at 2,
    // and empty input gives one empty line. After the last line start is size + 1, which ends the
    // loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // The readers get at most 255 bytes of a line; the rest is skipped, since the next start
        // follows the line feed and not the cut.
        const std::string_view line = text.substr(start, std::min<std::size_t>(end - start, 255));
        if (first) {
            if (const auto code = ParseHTTPStatusLine(line, header, statusText); code && *code > 0)
                std::abort();
            first = false;
        } else {
            const int32_t code = ParseHTTPHeaderLine(line, header);
            if (code != 0 && code != HTTPErr::kUnexpectedAnswer)
                std::abort();
        }
        const int32_t chunk = ParseHTTPChunkSize(line);
        if (chunk < -1 || chunk > kHTTPMaxLength)
            std::abort();
        // One header is passed along for the whole input, so its length must be in range after
        // each line.
        if (header.contentLength < 0 || header.contentLength > kHTTPMaxLength)
            std::abort();
        start = end + 1;
    }
    return 0;
}

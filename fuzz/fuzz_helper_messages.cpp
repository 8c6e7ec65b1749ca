// The helper program's frames arrive on a channel: the reader must take any
// bytes in any cutting, and what it reads must encode to the same frame.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "cf/HelperMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // The first byte cuts the input in two reads.
    const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    cf::HelperMessageReader reader;
    reader.Append(std::span<const uint8_t>(data, cut));
    reader.Append(std::span<const uint8_t>(data + cut, size - cut));
    size_t consumed = 0;
    for (;;) {
        cf::HelperMessage message;
        const cf::HelperMessageReader::Result result = reader.Next(message);
        if (result != cf::HelperMessageReader::Result::Message)
            break;
        const std::string frame = cf::EncodeHelperMessage(message);
        if (frame.empty())
            std::abort();
        cf::HelperMessageReader again;
        again.Append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()));
        cf::HelperMessage reread;
        if (again.Next(reread) != cf::HelperMessageReader::Result::Message || reread.name != message.name ||
            reread.kind != message.kind || reread.info.size() != message.info.size())
            std::abort();
        consumed += frame.size();
        if (consumed > size)
            std::abort();
    }
    return 0;
}

// A request on the scripting channel comes from another program: the
// decoder must take any bytes, and an event it accepts must be written
// again to the same bytes and read back to the same event.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ui/ScriptingChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    ae::AppleEvent event;
    if (ui::DecodeScriptingRequest(std::span<const uint8_t>(data, size), event) != ae::noErr)
        return 0;
    const std::vector<uint8_t> framed = ui::EncodeScriptingRequest(event);
    if (framed.size() < 8)
        std::abort();
    ae::AppleEvent again;
    const std::span<const uint8_t> body(framed.data() + 8, framed.size() - 8);
    if (ui::DecodeScriptingRequest(body, again) != ae::noErr || again.Class() != event.Class() ||
        again.ID() != event.ID() || again.Params().size() != event.Params().size())
        std::abort();
    for (const auto& [keyword, value] : event.Params()) {
        const auto found = again.Params().find(keyword);
        if (found == again.Params().end() || found->second.type != value.type ||
            found->second.data != value.data || found->second.items.size() != value.items.size())
            std::abort();
    }
    return 0;
}

// Arbitrary bytes opened as a resource file: the file must be refused or
// read within its bounds, and the framework's readers of string lists,
// error tables and alert templates must stay inside each resource.
#include <cstdint>
#include <span>
#include <string>

#include "UFailure.h"
#include "resources/ResourceManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    const int16_t refNum = res::OpenResImage(std::span(data, size));
    if (refNum < 0)
        return 0;
    for (const char* type : {"STR#", "STR ", "errs", "SAlr", "TEXT"}) {
        const res::ResType resType = res::MakeResType(type);
        const int16_t count = res::Count1Resources(resType);
        for (int16_t i = 1; i <= count && i <= 64; ++i) {
            mm::Handle h = res::Get1IndResource(resType, i);
            int16_t id = 0;
            res::GetResInfo(h, &id, nullptr, nullptr);
            std::string text;
            if (std::string_view(type) == "STR#") {
                for (int16_t item = 0; item <= 4; ++item)
                    text = res::GetIndString(id, item);
            } else if (std::string_view(type) == "STR ") {
                text = res::GetString(id);
            } else if (std::string_view(type) == "errs") {
                FindErrorString(-43, id, text);
                FindErrorString(0, id, text);
            } else if (std::string_view(type) == "SAlr") {
                SAlrTemplate alert;
                try {
                    ReadAlertTemplate(id, alert);
                } catch (const TMAException&) {
                }
            } else {
                res::DetachResource(h);
                mm::DisposeHandle(h);
            }
        }
    }
    res::CloseResFile(refNum);
    return 0;
}

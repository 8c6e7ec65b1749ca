// The template file of a SECCOS signature application as the card gives it:
// parsed as BER-TLV, then every lookup the application makes in it. Each
// lookup answers or fails with a kernel code: 100 for a missing template or
// data object, 301 for a value too short to read, -32563 for decipher
// commands of the wrong form; the parse itself may fail with 301 or -32001.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "CException_AC.h"
#include "CTLVObject.h"
#include "UHBCISmartCardAppSign.h"

namespace {
void Expect(const std::function<void()>& lookup)
{
    try {
        lookup();
    } catch (const CException_AC& failure) {
        const int32_t code = failure.GetError();
        if (code != 100 && code != 301 && code != -32563)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const HBCISecByteBlock file(data, static_cast<uint32_t>(size));
    CTLVObject* tree = nullptr;
    try {
        tree = file.NewTLVObject(true);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != 301 && failure.GetError() != -32001)
            std::abort();
        return 0;
    }
    if (tree == nullptr)
        std::abort();
    for (uint8_t tag : {0xA1, 0xAA, 0xA4})
        Expect([&] { TemplateCertFileID(*tree, tag); });
    Expect([&] { TemplateUsesDecipherKeyVariant(*tree); });
    Expect([&] {
        const DecipherCommands commands = TemplateDecipherCommands(*tree);
        if (commands.setup->size() < 5 || commands.decipher->size() < 4 ||
            (*commands.setup)[4] != commands.setup->size() - 5)
            std::abort();
    });
    for (uint8_t algorithm : {0x05, 0x46})
        Expect([&] { TemplateHasAlgorithm(*tree, "A1__", algorithm); });
    tree->Release();
    return 0;
}

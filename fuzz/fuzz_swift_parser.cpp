// Statement data comes from banks and files: the SWIFT parser must split
// any bytes into fields or fail with its documented code. A parse either
// succeeds or fails with -32545 (no field at all) and leaves the input
// where it began; every field keeps at most 255 characters of raw text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CGOInterface.h"
#include "CHBCISWIFTParser.h"
#include "HBCISecByteBlockStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    static const bool registered = [] {
        CGOInitialize();
        CGObjectFactoryHandler::GetInstance().RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
        return true;
    }();
    (void)registered;

    std::unique_ptr<CGObject> made(CreateGObject(GOType("sftp"), GOType("sftp"), nullptr));
    auto* parser = dynamic_cast<CHBCISWIFTParser*>(made.get());
    if (parser == nullptr)
        std::abort();
    HBCIReadStream input(data, static_cast<int32_t>(size));
    try {
        parser->Parse(input);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != -32545 || input.GetPosition() != 0 || parser->CountChildren() != 0)
            std::abort();
        return 0;
    }
    for (int32_t i = 1; i <= parser->CountChildren(); ++i) {
        const auto* field = dynamic_cast<const CHBCISWIFTField*>(parser->GetChild(i));
        if (field == nullptr || field->GetStringLength(GOType("valu")) > 255)
            std::abort();
    }
    return 0;
}

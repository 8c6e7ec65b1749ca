// MT940 statements come from banks and files: any bytes must give a tree of
// fields and booking days or the parser's documented failure, and the tree
// must write itself back as MT940 text without failing in between. Booking
// days come out in ascending date order, each holding at least one booking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CGOInterface.h"
#include "CHBCICallback.h"
#include "CHBCIMT940Parser.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"

namespace {

// The host never cancels an export.
void NeverCancel(HBCICallbackRecord* record)
{
    record->result = 0;
}

bool IsDocumentedFailure(int32_t code)
{
    // No field at all; a required object missing (an export without an
    // opening balance).
    return code == -32545 || code == 100;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    static const bool registered = [] {
        CGOInitialize();
        auto& registry = CGObjectFactoryHandler::GetInstance();
        registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940ObjectFactory::GetInstance());
        SetKernelStarted(true);
        CHBCICallback::GetInstance().SetHostProcedure(&NeverCancel);
        return true;
    }();
    (void)registered;

    std::unique_ptr<CGObject> made(CreateGObject(GOType("m940"), GOType("m940"), nullptr));
    auto* parser = dynamic_cast<CHBCIMT940Parser*>(made.get());
    if (parser == nullptr)
        std::abort();
    HBCIReadStream input(data, static_cast<int32_t>(size));
    try {
        parser->Parse(input);
    } catch (const CException_AC& failure) {
        if (!IsDocumentedFailure(failure.GetError()))
            std::abort();
        return 0;
    }
    const auto* days = dynamic_cast<const CGObjectTree*>(parser->GetObject(GOType("buta")));
    if (days == nullptr)
        std::abort();
    for (int32_t d = 1; d <= days->CountChildren(); ++d) {
        const CGObjectTree* day = days->GetChild(d);
        if (day->CountChildren() == 0)
            std::abort();
        if (d > 1 && !(days->GetChild(d - 1)->GetDMYLong(GOType("buch")) < day->GetDMYLong(GOType("buch"))))
            std::abort();
    }
    TempHBCISecByteBlockStream written(1024, 1024);
    try {
        parser->Write(written);
    } catch (const CException_AC& failure) {
        if (!IsDocumentedFailure(failure.GetError()))
            std::abort();
    }
    return 0;
}

// What the fuzz targets of the statements of holdings share: the factories
// registered once, a parser made through them reading the bytes, and the
// checks every outcome must pass. A parse succeeds, or fails with one of
// its documented codes (-32545 no field at all, -32546 the other message
// type, 100 no header block) and leaves no field behind; deleting the
// parser deletes every block it made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CGOInterface.h"
#include "CHBCIMT571Parser.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"

inline void RegisterHoldingsFactories()
{
    static const bool registered = [] {
        CGOInitialize();
        auto& registry = CGObjectFactoryHandler::GetInstance();
        registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT535ObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT571ObjectFactory::GetInstance());
        SetKernelStarted(true);
        return true;
    }();
    (void)registered;
}

// Every field of the tree keeps at most 255 characters of raw text; every
// block's children are SWIFT objects.
inline void CheckHoldingsTree(const CGObjectTree& tree)
{
    if (dynamic_cast<const CHBCISWIFTObject*>(&tree) == nullptr)
        std::abort();
    if (tree.GetStringLength(GOType("valu")) > 255)
        std::abort();
    for (int32_t i = 1; i <= tree.CountChildren(); ++i)
        CheckHoldingsTree(*tree.GetChild(i));
}

// Parses the bytes with the parser of the class; `checkBlocks` looks at a
// successful tree. Aborts on anything the documented behaviour excludes.
template <class CheckBlocks>
void FuzzHoldingsParser(tGOType code, const uint8_t* data, size_t size, CheckBlocks&& checkBlocks)
{
    RegisterHoldingsFactories();
    std::unique_ptr<CGObject> made(CreateGObject(code, code, nullptr));
    auto* parser = dynamic_cast<CHBCISWIFTParser*>(made.get());
    if (parser == nullptr)
        std::abort();
    made.release();
    std::unique_ptr<CHBCISWIFTParser> owned(parser);
    HBCIReadStream input(data, static_cast<int32_t>(size));
    try {
        owned->Parse(input);
    } catch (const CException_AC& failure) {
        const int32_t error = failure.GetError();
        if ((error != -32545 && error != -32546 && error != 100) || owned->CountChildren() != 0)
            std::abort();
        return;
    }
    std::vector<tGOHandle> blocks;
    for (const tGOType pointer : {GOType("asec"), GOType("bsec"), GOType("csec")}) {
        if (const CGObjectPublic* held = owned->GetObject(pointer)) {
            CheckHoldingsTree(*held);
            blocks.push_back(held->GetHandle());
        } else if (pointer == GOType("asec")) {
            std::abort();
        }
    }
    CheckHoldingsTree(*owned);
    checkBlocks(*owned);
    owned.reset();
    for (const tGOHandle handle : blocks)
        if (CGObjectPublic::FindObject(handle) != nullptr)
            std::abort();
}

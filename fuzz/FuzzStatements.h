// What the statement fuzz targets share: the factories registered once, and
// a parser of a class made through them reading the bytes. The parse
// failing with anything but "no field at all" (-32545) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CGOInterface.h"
#include "CHBCIMT940Field86Banks.h"
#include "CHBCIMT942Parser.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"

inline void RegisterStatementFactories()
{
    static const bool registered = [] {
        CGOInitialize();
        auto& registry = CGObjectFactoryHandler::GetInstance();
        registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940ObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT942ObjectFactory::GetInstance());
        InstallSWIFTObjectFactories();
        SetKernelStarted(true);
        return true;
    }();
    (void)registered;
}

// The parser after a successful parse; null after the documented failure.
// A data-centre code other than 0 makes the parser use that bank's factory.
inline std::unique_ptr<CHBCIMT940Parser> ParseStatement(tGOType code, const uint8_t* data, size_t size,
                                                       int16_t dataCentre = 0)
{
    RegisterStatementFactories();
    std::unique_ptr<CGObject> made(CreateGObject(code, code, nullptr));
    auto* parser = dynamic_cast<CHBCIMT940Parser*>(made.get());
    if (parser == nullptr)
        std::abort();
    made.release();
    std::unique_ptr<CHBCIMT940Parser> owned(parser);
    if (dataCentre != 0)
        owned->SetShort(GOType("reze"), dataCentre);
    HBCIReadStream input(data, static_cast<int32_t>(size));
    try {
        owned->Parse(input);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != -32545)
            std::abort();
        return nullptr;
    }
    return owned;
}

// Writes the parsed statement back as MT940 text; writing fails only for a
// message without opening balance (100).
inline void WriteBackOrAbort(CHBCIMT940Parser& parser)
{
    TempHBCISecByteBlockStream written(1024, 1024);
    try {
        parser.Write(written);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != 100)
            std::abort();
    }
}

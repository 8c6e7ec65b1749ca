// What the statement fuzz targets share: the factories registered once, and
// a parser of a class made through them reading the bytes. The parse
// failing with anything but "no field at all" (-32545) is a finding, and so
// is an amount that differs from the digits of its field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "CGOInterface.h"
#include "CHBCICallback.h"
#include "CHBCIMT940Field86Banks.h"
#include "CHBCIMT942Parser.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "../tests/VODARUR/statements/MT940AmountOracle.h"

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

// Every amount of the parsed statement (balances, statement lines, the
// interim report's floor limit and sums) equals the digits its field holds:
// never cut, never made up from a malformed amount. Checked before writing,
// which moves the opening balance.
inline void AmountsAsWrittenOrAbort(const CHBCIMT940Parser& parser, const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!mt940oracle::CheckAmounts(parser, text).difference.empty())
        std::abort();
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

// A host that never cancels what the parsers ask through the callback.
inline void NeverCancelStatementCallback(HBCICallbackRecord* record)
{
    record->result = 0;
}

// The first byte chooses one of the banks' data-centre codes, the rest is
// the MT940 statement; as ParseStatement.
template <std::size_t N>
inline std::unique_ptr<CHBCIMT940Parser> ParseBankStatement(const std::array<int16_t, N>& dataCentres,
                                                           const uint8_t* data, size_t size)
{
    CHBCICallback::GetInstance().SetHostProcedure(&NeverCancelStatementCallback);
    return ParseStatement(GOType("m940"), data + 1, size - 1, dataCentres[data[0] % N]);
}

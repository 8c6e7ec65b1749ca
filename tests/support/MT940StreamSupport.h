// What the users of the retrieval's MT940 reader outside the program share:
// the kernel's statement factories behind its statement objects, and a
// document stand-in that keeps the record and answers every other request
// plainly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UAbrufDocument.h"
#include "UMT940Stream.h"

// Declared here so that the application's tests and benchmarks need none of
// the kernel's statement headers.
using HBCISWIFTFactoryRegistrar = void (*)();
void SetHBCISWIFTFactoryRegistrar(HBCISWIFTFactoryRegistrar registrar);
void InstallSWIFTObjectFactories();

namespace mt940support {

// Lets the kernel's registration install its statement factories.
inline void UseKernelStatementFactories() { SetHBCISWIFTFactoryRegistrar(&InstallSWIFTObjectFactories); }

class PlainReceiver : public MT940Receiver {
public:
    AbrufUmsatzRecord& Record() override { return fRecord; }
    void AddProtocolItem(std::string_view, int16_t, bool) override {}
    void ReportScriptResult(std::string_view, int32_t, bool) override {}
    std::string GetVariable(int32_t) override { return {}; }
    bool GetVariableFlag(int32_t) override { return false; }
    void SetVariable(int32_t, std::string_view) override {}
    void AppendToVariable(int32_t, std::string_view) override {}
    void AddPurposeLine(std::string&) override {}
    void ApplyBusinessCode(int16_t) override {}
    void ApplyBookingKey(std::string_view) override {}
    bool RunFieldHook(int16_t, int32_t) override { return false; }
    DMYLong DateEntriesFromList(std::string_view, std::string_view, TList*) override { return 0; }
    DMYLong BuildEntry(TList*, bool) override { return 0; }
    // The currency of the statement outlives its bookings.
    void ClearRecord() override
    {
        const WaehrungCode currency = fRecord.amountCurrency;
        fRecord = {};
        fRecord.amountCurrency = currency;
    }
    TEntity* AddBalanceEntry(WaehrungCode, bool, DMYLong, double) override { return nullptr; }
    void ReleaseBalanceEntry(TEntity*) override {}
    uintptr_t ImportFileForAccount(std::string_view, std::string_view, std::string_view) override { return 1; }
    uintptr_t CurrentAccountKey() override { return 1; }
    void PrepareStreamImport(uintptr_t) override {}
    WaehrungCode AccountCurrency() override { return kWaehrungEUR; }

    AbrufUmsatzRecord fRecord;
};

} // namespace mt940support

// The stored orders the pain benchmarks give our creators: a block of the
// version's family with the given number of payments, some without BIC, some
// with names to filter and escape, some with a creditor reference or (direct
// debits) a postal address.
#pragma once

#include <memory>
#include <string>

#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaAuftrag.h"

namespace sepabench {

inline CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

// Mac OS Roman: "Müller & Söhne <Nord>", so that the filtering versions
// have something to filter and the others something to escape.
inline constexpr char kAwkwardName[] = "M\x9fller & S\x9ahne <Nord>";

inline void Fill(CHBCIInternSepaTransfer& order, int n)
{
    order.fEigenkonto.SetIBANBIC(S("DE89370400440532013000"), S("COBADEFFXXX"));
    order.fName.SetValue(S("Zentavo Test GmbH"));
    order.fIBAN.SetValue(S(n % 2 == 0 ? "DE02500105170137075030" : "AT611904300234573201"));
    // Now and then no BIC, which the newer versions write as "NOTPROVIDED".
    if (n % 7 != 3)
        order.fBIC.SetValue(S(n % 2 == 0 ? "INGDDEFFXXX" : "GIBAATWW"));
    order.fGegenName.SetValue(n % 3 == 1 ? CStr255_AC(kAwkwardName) : S("Partner " + std::to_string(n)));
    order.fBetrag.fWert.SetValue(1 + n * 1.37);
    order.fBetrag.fWaehrung.SetValue(S("EUR"));
    // Every eleventh purpose is a creditor reference, written structured.
    order.SetVerwendungszweck(n % 11 == 5 ? S("RF18539007547034") : S("Rechnung " + std::to_string(n) + " vom 1.12."));
    order.fEndToEndId.SetValue(S("E2E." + std::to_string(n)));
    order.SetExecutionDate(vodarur::DMYLong(static_cast<int16_t>(2026), 12, 18));
}

// A block of stored orders of the version's family.
inline std::unique_ptr<CHBCISepaDataWithList> NewBlock(const std::string& version, int payments)
{
    auto block = std::make_unique<CHBCISepaDataWithList>(nullptr, kHBCISepaKontoForm);
    block->fPainDescriptor.SetValue(S("urn:iso:std:iso:20022:tech:xsd:pain." + version));
    block->fSepaReferenz = S("BENCH-1");
    block->fStructuredReferenceAllowed = true;
    block->fEigenkonto.SetIBANBIC(S("DE89370400440532013000"), S("COBADEFFXXX"));
    const bool debit = version.compare(0, 3, "008") == 0;
    for (int n = 0; n < payments; ++n) {
        if (debit) {
            auto* order = new CHBCIInternSepaLastschrift();
            Fill(*order, n);
            order->fMandatsId.SetValue(S("MANDAT." + std::to_string(n)));
            order->fMandatsDatum.SetDate(vodarur::DMYLong(static_cast<int16_t>(2025), 1, 31));
            order->fSequenceType.SetValue(2);
            order->fGlaeubigerId.SetValue(S("DE98ZZZ09999999999"));
            order->fLastschriftArt = 1;
            if (n % 5 == 2) {
                order->fAdresse.fLand.SetValue(S("DE"));
                order->fAdresse.fZeile1.SetValue(S("Hauptstr. " + std::to_string(n)));
                order->fAdresse.fZeile2.SetValue(S("10115 Berlin"));
            }
            block->GetAuftragsList().Add(order);
        } else {
            auto* order = new CHBCIInternSepaUeberweisung();
            Fill(*order, n);
            block->GetAuftragsList().Add(order);
        }
    }
    return block;
}

} // namespace sepabench

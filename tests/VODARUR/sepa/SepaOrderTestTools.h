// Shared helpers of the stored-order and creator tests: a started kernel with
// the stored-order segments registered, a fake host that answers the
// account (kind 41) and reference (kind 13) requests, a SEPA data block and
// stored orders built from a compact description.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "HBCIFakeHost.h"
#include "KernelEntry.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaAuftrag.h"

namespace sepaorders {

// The kernel counts as started (the IBAN checks answer only then) and the
// stored orders can be made through a job.
inline void StartKernelForOrders()
{
    SetKernelStarted(true);
    RegisterInternSepaSegments();
}

// Answers kind 41 with `iban` and `bic` (each may be empty) and kind 13
// with `reference`; counts the requests.
struct SepaHost : FakeHBCIHost {
    std::string iban = "DE02120300000000202051";
    std::string bic = "BYLADEM1001";
    int32_t kontoResult = 0;
    std::string reference = "REF-2026-12-13";
    int32_t referenceResult = 0;
    int kontoRequests = 0;
    int referenceRequests = 0;
    HBCISepaKontoverbindungRecord lastKonto{};

    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetInternationaleKontoverbindung) {
            ++kontoRequests;
            lastKonto = r.kontoverbindung.konto;
            SetInline(r.kontoverbindung.konto.iban, iban);
            SetInline(r.kontoverbindung.konto.bic, bic);
            return kontoResult;
        }
        if (r.kind == kHBCICallbackGetReferenzNummer) {
            ++referenceRequests;
            SetInline(r.referenzNummer.referenzNummer, reference);
            return referenceResult;
        }
        return 0;
    }

    static void SetInline(HBCICallbackInlineText& target, const std::string& text)
    {
        target[0] = static_cast<uint8_t>(text.size());
        std::copy(text.begin(), text.end(), target + 1);
    }
};

inline CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

inline std::string T(const CStr255_AC& text)
{
    return std::string(text.View());
}

// One payment as the tests describe it.
struct Payment {
    std::string ownName = "Zentavo Test GmbH";
    std::string ownIBAN = "DE89370400440532013000";
    std::string ownBIC = "COBADEFFXXX";
    std::string iban = "DE02500105170137075030";
    std::string bic = "INGDDEFFXXX";
    std::string name = "Anna Meyer";
    double amount = 12.5;
    bool withAmount = true;
    std::string currency = "EUR";
    std::string purpose = "Rechnung 4711";
    std::string endToEndId = "E2E-1";
    std::string purposeCode;
    vodarur::DMYLong date = vodarur::DMYLong(static_cast<int16_t>(2026), 12, 18);
    char einzelbuchung = 0; // 'J', 'N' or 0 for not stated
    uint8_t urgent = 0;
    // direct debits
    std::string mandateId = "MANDAT-1";
    vodarur::DMYLong mandateDate = vodarur::DMYLong(static_cast<int16_t>(2025), 1, 31);
    int32_t sequenceType = 1;
    std::string creditorId = "DE98ZZZ09999999999";
    int16_t localInstrument = 1;
    bool withAddress = false;
    std::string address1;
    std::string address2;
    std::string country;
};

inline void FillPayment(CHBCIInternSepaTransfer& order, const Payment& p)
{
    order.fEigenkonto.SetIBANBIC(S(p.ownIBAN), S(p.ownBIC));
    order.fName.SetValue(S(p.ownName));
    order.fIBAN.SetValue(S(p.iban));
    order.fBIC.SetValue(S(p.bic));
    order.fGegenName.SetValue(S(p.name));
    if (p.withAmount)
        order.fBetrag.fWert.SetValue(p.amount);
    order.fBetrag.fWaehrung.SetValue(S(p.currency));
    order.SetVerwendungszweck(S(p.purpose));
    order.fEndToEndId.SetValue(S(p.endToEndId));
    order.fPurposeCode.SetValue(S(p.purposeCode));
    order.SetExecutionDate(p.date);
    if (p.einzelbuchung != 0)
        order.fEinzelbuchung.SetValue(static_cast<unsigned char>(p.einzelbuchung));
}

inline CHBCIInternSepaUeberweisung* NewTransfer(const Payment& p)
{
    auto* order = new CHBCIInternSepaUeberweisung();
    FillPayment(*order, p);
    order->fEilig = p.urgent;
    return order;
}

inline CHBCIInternSepaLastschrift* NewDebit(const Payment& p)
{
    auto* order = new CHBCIInternSepaLastschrift();
    FillPayment(*order, p);
    order->fMandatsId.SetValue(S(p.mandateId));
    order->fMandatsDatum.SetDate(p.mandateDate);
    order->fSequenceType.SetValue(p.sequenceType);
    order->fGlaeubigerId.SetValue(S(p.creditorId));
    order->fLastschriftArt = p.localInstrument;
    if (p.withAddress) {
        order->fAdresse.fZeile1.SetValue(S(p.address1));
        order->fAdresse.fZeile2.SetValue(S(p.address2));
        order->fAdresse.fLand.SetValue(S(p.country));
    }
    return order;
}

// A data block with its own account and descriptor; orders are added
// through the list, which holds them.
struct Block {
    explicit Block(const std::string& descriptor, bool structuredAllowed = true)
        : data(nullptr, kHBCISepaKontoForm)
    {
        data.fPainDescriptor.SetValue(S(descriptor));
        data.fStructuredReferenceAllowed = structuredAllowed;
        data.fEigenkonto.SetIBANBIC(S("DE89370400440532013000"), S("COBADEFFXXX"));
        data.fSepaReferenz = S("MSG-REF-1");
    }
    void Add(CHBCIAuftragsSegment* order) { data.GetAuftragsList().Add(order); }
    std::string Message() const
    {
        const HBCISecByteBlock* block = data.fPainMessage.GetBlock();
        return block == nullptr ? std::string()
                                : std::string(reinterpret_cast<const char*>(block->data()), block->size());
    }

    CHBCISepaDataWithList data;
};

} // namespace sepaorders

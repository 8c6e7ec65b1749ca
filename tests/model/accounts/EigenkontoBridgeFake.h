// The online-banking bridge as the own-account tests fake it: the user
// parameter data and SEPA account connection come from the test, the
// questions and the calls are recorded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UEigenkonto.h"

namespace eigenkontobridge {

struct UPDValues {
    BLZ code = 37040044;
    std::string kundenID = "K-1";
    std::string merkmal = "01";
    uint64_t vorfaelle = 6;
};

class TableUPD : public EigenkontoUPDDaten {
public:
    explicit TableUPD(UPDValues values) : fValues(std::move(values)) {}
    BLZ GetBLZ() override { return fValues.code; }
    std::string GetKundenID() override { return fValues.kundenID; }
    std::string GetUnterkontomerkmal() override { return fValues.merkmal; }
    uint64_t GetGeschaeftsvorfaelle() override { return fValues.vorfaelle; }
    int16_t AdjustAbrufart(int16_t method) override { return method == 8 ? 7 : method; }
    std::string GetJobStatusText(std::string_view segment, bool allowed, bool hasVariant, int16_t variant) override
    {
        return std::string(segment) + (allowed ? " ja" : " nein") + (hasVariant ? " " + std::to_string(variant) : "");
    }
    UPDValues fValues;
};

class RecordingBridge : public EigenkontoBridge {
public:
    std::unique_ptr<EigenkontoUPDDaten> FindUPDKonto(TEigenkonto*) override
    {
        return fUPD ? std::make_unique<TableUPD>(*fUPD) : nullptr;
    }
    bool GetSepaKontoverbindung(TEigenkonto*, EigenkontoSepaVerbindung& verbindung) override
    {
        verbindung = fSepa;
        return fHasSepa;
    }
    int16_t ConfirmZugangDialog(const std::string& bankCode, const std::string&, const std::string& account,
                                const std::string& iban, const std::string& bic, int16_t alertID,
                                const std::string& key, int16_t remembered, int32_t argument) override
    {
        fAsked.push_back(bankCode + " " + account + " " + iban + " " + bic + " " + std::to_string(alertID) + " " +
                         key + " " + std::to_string(remembered) + " " + std::to_string(argument));
        return fAnswer;
    }
    bool IsKernelOpen() override { return fOpen; }
    void RunKontoListAssistent(int16_t firstPanel, TEigenkonto* konto) override
    {
        fPanels.push_back(firstPanel);
        ReleaseEntity(konto);
    }
    void EnsureAbrufDocument() override { ++fAbrufDocuments; }
    void DetachEigenkontoZugang(TEigenkonto* konto) override { fDetached.push_back(konto->GetID()); }
    std::optional<UPDValues> fUPD;
    EigenkontoSepaVerbindung fSepa;
    bool fHasSepa = false;
    int16_t fAnswer = 0;
    bool fOpen = true;
    std::vector<std::string> fAsked;
    std::vector<int16_t> fPanels;
    int32_t fAbrufDocuments = 0;
    std::vector<int32_t> fDetached;
};

} // namespace eigenkontobridge

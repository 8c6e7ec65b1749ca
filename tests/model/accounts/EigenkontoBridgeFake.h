// What the own-account tests put in place of the application around the
// account: the online-banking bridge (the user parameter data and SEPA
// account connection come from the test, the questions and the calls are
// recorded), a kernel that knows the procedures, and preferences kept in
// memory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <map>

#include "UEigenkonto.h"
#include "UPreferences.h"

namespace eigenkontobridge {

// Preferences kept in memory.
class TMemoryPreferences : public TPreferences {
public:
    void SetLong(int32_t value, std::string_view key) override { fLongs[std::string(key)] = value; }
    int32_t GetLong(std::string_view key, int32_t defaultValue) override
    {
        const auto found = fLongs.find(std::string(key));
        return found == fLongs.end() ? defaultValue : found->second;
    }
    std::map<std::string, int32_t> fLongs;
};

// One account of the user parameter data the kernel fake holds; it
// matches a question by account number and sub-account characteristic.
struct UPDRow {
    std::string kontonummer;
    std::string unterkontomerkmal;
    EigenkontoUPDEintrag eintrag;
};

// One stored SEPA account connection; it matches by bank code and account
// number.
struct SepaRow {
    std::string bankCode;
    std::string kontonummer;
    EigenkontoSepaVerbindung verbindung;
};

// A kernel that knows the procedures as the kernel's table names them:
// HBCI 1 to 250, the payment service 5000 and 5001, and answers the user
// parameter data and SEPA account connections from its tables, recording
// each question as "version country bank user | country bank number
// sub-account currency".
class ProcedureKernel : public EigenkontoKernel {
public:
    static std::string Question(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto)
    {
        return std::to_string(zugang.hbciVersion) + " " + std::to_string(zugang.country) + " " + zugang.bankCode +
               " " + zugang.userID + " | " + std::to_string(konto.country) + " " + konto.bankCode + " " +
               konto.kontonummer + " " + konto.unterkontomerkmal + " " + konto.currency;
    }
    int32_t UPDFindAccount(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto, int16_t& index) override
    {
        fQuestions.push_back("find " + Question(zugang, konto));
        index = 0;
        if (fFindResult != 0)
            return fFindResult;
        for (std::size_t i = 0; i < fUPD.size(); ++i)
            if (fUPD[i].kontonummer == konto.kontonummer && fUPD[i].unterkontomerkmal == konto.unterkontomerkmal)
                index = static_cast<int16_t>(i + 1);
        return 0;
    }
    int32_t UPDGetAccount(const EigenkontoZugang&, int16_t index, EigenkontoUPDEintrag& eintrag) override
    {
        if (fGetResult != 0)
            return fGetResult;
        if (index < 1 || static_cast<std::size_t>(index) > fUPD.size())
            return -32511;
        eintrag = fUPD[static_cast<std::size_t>(index - 1)].eintrag;
        return 0;
    }
    int32_t GetSepaKontoverbindung(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto,
                                   EigenkontoSepaVerbindung& verbindung) override
    {
        fQuestions.push_back("sepa " + Question(zugang, konto));
        for (const SepaRow& row : fSepa)
            if (row.bankCode == konto.bankCode && row.kontonummer == konto.kontonummer) {
                verbindung = row.verbindung;
                return 0;
            }
        return -32511;
    }
    std::vector<UPDRow> fUPD;
    std::vector<SepaRow> fSepa;
    int32_t fFindResult = 0;
    int32_t fGetResult = 0;
    std::vector<std::string> fQuestions;

    bool IsHBCIProcedure(int32_t procedure) override { return procedure >= 1 && procedure <= 250; }
    bool IsPayPalProcedure(int32_t procedure) override { return procedure == 5000 || procedure == 5001; }
    int32_t GetVorlaufzeit(const EigenkontoZugang&, std::string_view, int32_t&, int32_t&) override { return -1; }
    int32_t GetSepaLastschriftVorlaufzeiten(const EigenkontoZugang&, std::string_view, int16_t, int32_t&,
                                            int32_t&) override
    {
        return -1;
    }
    bool BPDSupportsJob(const EigenkontoZugang&, std::string_view) override { return false; }
    bool IsSepaEinzelbuchungErlaubt(const EigenkontoZugang&, std::string_view) override { return false; }
    // The transactions in fAllowedJobs are allowed; the kernel's flag
    // comes out as fJobFlag.
    bool UPDIsJobAllowed(const EigenkontoZugang&, const EigenkontoUPDKonto&, std::string_view segment, bool& flag,
                         EigenkontoJobLimit&) override
    {
        flag = fJobFlag;
        for (const std::string& allowed : fAllowedJobs)
            if (allowed == segment)
                return true;
        return false;
    }
    std::vector<std::string> fAllowedJobs;
    bool fJobFlag = false;
    bool IsValidSepaCreditorId(std::string_view) override { return true; }
};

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
    // The wrapper holds the values of fUPD, or those of the record with
    // the bank code 0 and no allowed transactions when fUPD is unset.
    std::unique_ptr<EigenkontoUPDDaten> NewUPDKontoData(const EigenkontoUPDEintrag& eintrag, int16_t index,
                                                        const EigenkontoZugang&) override
    {
        fMade.push_back(std::to_string(index) + " " + eintrag.kontonummer + " " + eintrag.kundenID);
        if (fUPD)
            return std::make_unique<TableUPD>(*fUPD);
        UPDValues values;
        values.code = 0;
        values.kundenID = eintrag.kundenID;
        values.merkmal = eintrag.unterkontomerkmal;
        values.vorfaelle = 0;
        return std::make_unique<TableUPD>(values);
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
    std::vector<std::string> fMade;
    int16_t fAnswer = 0;
    bool fOpen = true;
    std::vector<std::string> fAsked;
    std::vector<int16_t> fPanels;
    int32_t fAbrufDocuments = 0;
    std::vector<int32_t> fDetached;
};

// A new, unstored giro account with bank code, number, sub-account
// characteristic and the user id of an HBCI 3.0 access.
inline TEigenkonto* NewGiroKonto()
{
    auto* konto = new TEigenkonto();
    konto->IEigenkonto(0, nullptr);
    konto->PrepareNew();
    konto->SetBezeichnung("Giro");
    konto->SetBLZ(37040044);
    konto->SetKontonummer("532013000");
    konto->fUnterkontomerkmal = "01";
    konto->fHBCIVersion = 300;
    konto->fBenutzerkennung = "kunde";
    return konto;
}

} // namespace eigenkontobridge

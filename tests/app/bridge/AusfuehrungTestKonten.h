// Own accounts and pending entries as the execution's tests need them: an
// account that counts its uses and saves and says itself which procedure
// family it has, and an entry whose own account is such an account.
#pragma once

#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"

namespace ausfuehrungtest {

class CountedAccount : public TEigenkonto {
public:
    void Retain() override
    {
        ++fRetains;
        TEigenkonto::Retain();
    }
    void Release() override
    {
        ++fReleases;
        TEigenkonto::Release();
    }
    // Gives back the creator's use (the test's).
    void Drop() { TEigenkonto::Release(); }
    void Save(void*, int32_t) override { ++fSaves; }
    bool IsHBCIVerfahren() override { return fHBCI; }
    bool IsPayPalVerfahren() override { return fPayPal; }
    int fRetains = 0;
    int fReleases = 0;
    int fSaves = 0;
    bool fHBCI = true;
    bool fPayPal = false;
};

// An access: bank code, user, customer, procedure, version, address.
struct ZugangWerte {
    int32_t blz = 12030000;
    std::string user = "kunde1";
    std::string kunde = "kunde1";
    int16_t verfahren = 1;
    int32_t version = 300;
    std::string adresse = "https://banking.example/fints";
};

inline CountedAccount* NewCountedAccount(const ZugangWerte& z, const std::string& kontonummer = "1234567",
                                         int32_t kontoBLZ = 12030000)
{
    entitytest::StartEntityUnit();
    auto* account = new CountedAccount();
    account->IEigenkonto(0, nullptr);
    account->fZugangBLZ = z.blz;
    account->fBenutzerkennung = z.user;
    account->fKundenID = z.kunde;
    account->fVerfahren = z.verfahren;
    account->fHBCIVersion = z.version;
    account->fZugangAdresse = z.adresse;
    account->fKontoformat = kKontoFormatNational;
    account->fKontonummer = kontonummer;
    account->fBankKennung = std::to_string(kontoBLZ);
    // The creator's own use is not counted.
    account->fRetains = 0;
    return account;
}

class TestEntry : public TKontoeintrag {
public:
    TEigenkonto* GetEigenkonto() override { return fAccount; }
    // The lock flag only; the entry has no stored record.
    void SetGesperrt(bool locked) override { fGesperrt = locked; }
    TEigenkonto* fAccount = nullptr;
};

inline TestEntry* NewTestEntry(TEigenkonto* account, int16_t kind, int16_t orderType = 0)
{
    entitytest::StartEntityUnit();
    auto* entry = new TestEntry();
    entry->InitKontoeintrag(kKontoeintragType, 0, kind, nullptr);
    entry->fAccount = account;
    entry->fAuftragsart = orderType;
    return entry;
}

} // namespace ausfuehrungtest

// Shared scaffolding of the payment-order tests: a started kernel with the
// orders registered, one bank in the parameter store, a job for a user of
// that bank, a user-parameter store that knows accounts, and a host that
// converts currencies and gives reference numbers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "CryptoTestTools.h"
#include "HBCIAddressBookTestTools.h"
#include "HBCICryptSettings.h"
#include "HBCIFakeHost.h"
#include "HBCIFakeUPDStore.h"
#include "ZentavoKernelTestSupport.h"
#include "UHBCIUebLast.h"

namespace orderstest {

inline constexpr int32_t kCountry = 280;
inline constexpr const char* kBank = "10020030";

inline CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

inline std::string T(const CStr255_AC& text)
{
    return std::string(text.View());
}

// Converts by a fixed factor (kind 17) and answers reference requests
// (kind 13) with a set text; counts both.
struct OrdersHost : FakeHBCIHost {
    double factor = 1.0;
    int32_t convertResult = 0;
    std::string reference;
    int32_t referenceResult = 0;
    int conversions = 0;
    int referenceRequests = 0;
    std::string lastReferenceKonto;
    int32_t lastReferenceArt = 0;

    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackConvertCurrency) {
            ++conversions;
            r.convertCurrency.converted = r.convertCurrency.amount * factor;
            return convertResult;
        }
        if (r.kind == kHBCICallbackGetReferenzNummer) {
            ++referenceRequests;
            const uint8_t* konto = r.referenzNummer.konto;
            lastReferenceKonto = konto != nullptr ? std::string(reinterpret_cast<const char*>(konto + 1), konto[0]) : "";
            lastReferenceArt = r.referenzNummer.auftragsArt;
            r.referenzNummer.referenzNummer[0] = static_cast<uint8_t>(reference.size());
            std::copy(reference.begin(), reference.end(), r.referenzNummer.referenzNummer + 1);
            return referenceResult;
        }
        return 0;
    }
};

// The user-parameter store with accounts at the access's own bank, by
// account number, and the general UPD's usage flag when one is kept.
class OrdersUPDStore : public answer_test::FakeUPDStore {
public:
    bool GetUPDDaten(const CHBCIUPDZugang& zugang, CHBCIUPDDaten& daten) const override
    {
        daten = CHBCIUPDDaten{};
        daten.hasAllgemein = verwendung.has_value();
        daten.updUsage = verwendung.value_or(1);
        for (const auto& [kontonummer, konto] : konten) {
            CHBCIUPDKontoDaten entry = konto;
            entry.kontonummer = S(kontonummer);
            entry.countryCode = zugang.countryCode;
            entry.bankCode = zugang.bankCode;
            daten.konten.push_back(entry);
        }
        return true;
    }

    std::optional<int32_t> verwendung;
    std::map<std::string, CHBCIUPDKontoDaten> konten;
};

// A started kernel (element errors kept in the error log), the orders
// registered, an address book of bank servers, and one bank whose
// parameter segments a test adds.
class OrdersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fOldConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fWiring.emplace(hbcitest::AppWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        fHost.emplace();
        fOldBook = CHBCIInternKommunikationsElementList::GetKommunikationsFilePath();
        CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(BookPath());
        fEntry = new CHBCIBPDListElement(kCountry, CKreditinstitutsCode(kBank), 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(fEntry);
        CHBCIElementErrorLog::Clear();
    }
    void TearDown() override
    {
        fJob.reset();
        CHBCIBPDListElementList::GetInstance().RemoveBank(kCountry, CKreditinstitutsCode(kBank), 300);
        CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(fOldBook);
        fHost.reset();
        FreeElementReadBuffer();
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldConfig);
        CHBCIElementErrorLog::Clear();
    }

    std::string BookPath() const { return fData.File("Banken"); }
    // The address book names `dataCentre` for the test bank.
    void SetDataCentre(const std::string& dataCentre)
    {
        addressbook_test::AddressBookWriter book(BookPath());
        book.records = {{addressbook_test::Iskom(kBank, "tcp.example", "", dataCentre)}};
        book.Save();
    }

    // Adds a parameter segment (the entry keeps its own reference).
    template <class Parameter>
    Parameter& AddParameter(int32_t version)
    {
        CRefCountingPtr_AC<Parameter> parameter(new Parameter(version, nullptr));
        parameter->fMaxAuftraege.SetValue(1);
        parameter->fMinSignaturen.SetValue(1);
        parameter->fSicherheitsklasse.SetValue(0);
        fEntry->AddGeschaeftsVorfall(parameter.Get());
        return *parameter;
    }

public:
    // Adds a parameter segment made by the test (the entry keeps its own
    // reference).
    void AddBankParameter(CHBCIBPDGeschaeftsVorfall* parameter) { fEntry->AddGeschaeftsVorfall(parameter); }

protected:
    CHBCIAuftragsJob& Job()
    {
        if (!fJob) {
            fJob = std::make_unique<CHBCIAuftragsJob>(300);
            CRefCountingPtr_AC<CHBCIUser> user(
                new CHBCIUser(kCountry, CKreditinstitutsCode(kBank), S("user1"), S(""), 0));
            fJob->SetUser(user.Get());
        }
        return *fJob;
    }

    OrdersHost& Host() { return fHost->host; }

    cryptotest::TempFolder fConfig;
    cryptotest::TempFolder fData;
    std::string fOldConfig;
    std::string fOldBook;
    std::optional<hbcitest::ZentavoKernelScope> fWiring;
    std::optional<FakeHBCIHostScope<OrdersHost>> fHost;
    CHBCIBPDListElement* fEntry = nullptr;
    std::unique_ptr<CHBCIAuftragsJob> fJob;
};

} // namespace orderstest

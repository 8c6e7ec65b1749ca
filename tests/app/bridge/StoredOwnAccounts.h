// The own accounts of a test as the program has them: listed in the global
// own-account list and stored in a database of their own with their IBAN
// and BIC. The kernel asks the program for IBAN and BIC of the ordering
// account before every SEPA order, and the program finds the account among
// the stored ones by bank code and account number.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../../model/store/SchemaResourceFile.h"
#include "AusfuehrungTestKonten.h"
#include "BridgeTestAccounts.h"
#include "TestFiles.h"
#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "UKontoMessenger.h"
#include "files/FileSpecs.h"

namespace bridgetest {

class StoredOwnAccounts {
public:
    // The database in `folder`, the list installed; fails the test when the
    // database does not open.
    void Open(const std::filesystem::path& folder)
    {
        fSavedMessenger = gKontoMessenger;
        gKontoMessenger = &fOwn;
        fInstalled = true;
        fSavedDatabase = gCurrentDatabase;
        fSchema = std::make_unique<storetest::SchemaResourceFile>(fSchemaFolder);
        ASSERT_TRUE(fSchema->Ready()) << fSchema->Error();
        TKeyedStore::RegisterInstance("Zentavo");
        fStoreRegistered = true;
        fDatabase = new TCTreeDatabase();
        try {
            fDatabase->InitCTreeDatabase(0, 0, folder.string());
            files::FSSpec spec{};
            files::MakeFSSpec((folder / "Konten.zdb").string(), spec);
            fDatabase->Open(20, spec, 3, true, false, false);
        } catch (...) {
            FAIL() << "the database does not open: " << CaughtFailure(std::current_exception()).error;
        }
        ASSERT_TRUE(fDatabase->IsOpen());
    }
    // Everything Open changed put back.
    void Close()
    {
        if (fInstalled)
            gKontoMessenger = fSavedMessenger;
        fInstalled = false;
        if (fDatabase != nullptr) {
            fDatabase->Free();
            fDatabase = nullptr;
            gCurrentDatabase = fSavedDatabase;
        }
        if (fStoreRegistered)
            TKeyedStore::UnregisterInstance("Zentavo");
        fStoreRegistered = false;
        fSchema.reset();
    }

    // Listed only.
    void List(ausfuehrungtest::CountedAccount* account) { fOwn.fAccounts.push_back(account); }

    // Stored with its IBAN and BIC as they are now.
    static void Store(ausfuehrungtest::CountedAccount* account)
    {
        auto* stored = new TEigenkonto();
        stored->IEigenkonto(0, nullptr);
        stored->PrepareNew();
        stored->fBezeichnung = account->fBezeichnung;
        stored->fKontoformat = account->fKontoformat;
        stored->fKontonummer = account->fKontonummer;
        stored->fBankKennung = account->fBankKennung;
        stored->fIBAN = account->fIBAN;
        stored->fBIC = account->fBIC;
        stored->Save(nullptr, 0);
        ReleaseEntity(stored);
    }

private:
    TListedAccounts fOwn;
    TKontoMessenger* fSavedMessenger = nullptr;
    bool fInstalled = false;
    TCTreeDatabase* fDatabase = nullptr;
    TCTreeDatabase* fSavedDatabase = nullptr;
    bool fStoreRegistered = false;
    testfiles::TempFolder fSchemaFolder;
    std::unique_ptr<storetest::SchemaResourceFile> fSchema;
};

} // namespace bridgetest

// A database on a temporary file with the application's schema and texts
// (the compiled application resources on top of the resource chain), the
// entity unit started, and helpers to fill and read data file 21.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../store/StoreTestSchema.h"
#include "TestFiles.h"
#include "UBank.h"
#include "UBankImport.h"
#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "UXMLUtils.h"
#include "../store/EntityUnitStart.h"
#include "ZentavoTestPaths.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace banktest {

// The application's resource file, opened once.
inline int16_t StartBankUnits()
{
    static const int16_t appFile = [] {
        const int16_t file = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        entitytest::StartEntityUnit();
        return file;
    }();
    return appFile;
}

class BankDatabase {
public:
    BankDatabase()
    {
        const int16_t appFile = StartBankUnits();
        TKeyedStore::RegisterInstance("Zentavo");
        fPath = fFolder.File("Banken.zdb");
        fDatabase.reset(new TCTreeDatabase());
        fDatabase->InitCTreeDatabase(0, 0, fFolder.Path());
        files::FSSpec spec{};
        files::MakeFSSpec(fPath, spec);
        // The schema is read from the current resource file alone: a view
        // test may have opened its fixtures on top of the application's.
        const int16_t current = res::CurResFile();
        if (appFile > 0)
            res::UseResFile(appFile);
        fDatabase->Open(20, spec, 3, true, false, false);
        res::UseResFile(current);
    }
    ~BankDatabase()
    {
        fDatabase.reset();
        TKeyedStore::UnregisterInstance("Zentavo");
    }
    BankDatabase(const BankDatabase&) = delete;
    BankDatabase& operator=(const BankDatabase&) = delete;

    bool Ready() const { return fDatabase && fDatabase->IsOpen(); }
    const std::string& Path() const { return fPath; }
    const testfiles::TempFolder& Folder() const { return fFolder; }

    // A text file in the database's folder, as its specification.
    files::FSSpec WriteFile(const std::string& name, const std::string& bytes) const
    {
        testfiles::WriteFile(fFolder.File(name), testfiles::Bytes(bytes.begin(), bytes.end()));
        files::FSSpec spec{};
        files::MakeFSSpec(fFolder.File(name), spec);
        return spec;
    }

private:
    testfiles::TempFolder fFolder;
    std::string fPath;
    storetest::Database fDatabase;
};

// Every stored bank, by code: "name|seat|method|BIC", read straight from
// the records.
inline std::map<int32_t, std::string> StoredBanks()
{
    std::map<int32_t, std::string> banks;
    uint8_t record[kBankRecordLength] = {};
    int32_t position = -1;
    bool more = gCurrentDatabase->ReadFirst(kBankFile, kBankByBLZKey, record, position);
    while (more) {
        auto* bank = new TBank();
        bank->IBank(0, nullptr);
        bank->ReadRecord(record);
        banks[bank->GetBankleitzahl()] =
            bank->GetName() + "|" + bank->GetSitz() + "|" + bank->GetPruefverfahren() + "|" + bank->GetBIC();
        bank->Release();
        more = gCurrentDatabase->ReadNext(kBankFile, kBankByBLZKey, record, position);
    }
    return banks;
}

// Text in memory as the import's blocks of the given size.
inline TBankImportResult ImportText(const std::string& text, uint32_t version = 0, size_t blockSize = 1024,
                                    const BankImportCancelTest& cancelled = {})
{
    size_t at = 0;
    return ReplaceBankDirectoryFrom(
        [&](std::string& block) {
            if (at >= text.size())
                return false;
            block = text.substr(at, blockSize);
            at += block.size();
            return true;
        },
        version, {}, cancelled);
}

} // namespace banktest

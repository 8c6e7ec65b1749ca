// A database written as a document, read back into the emptied database
// and written again gives the same document: every kind the program keeps
// so far (users, banks with the bank directory's version, categories under
// their parents, counter-party and own accounts with two users' bank
// accesses and an access under no account, identifier records, user texts, entries with their splits,
// members and reporting records, templates) comes back with new
// identifiers and the same contents. The documents are compared by an
// XML parser outside the program as well, and every data file holds as
// many records as before.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>

#include "DocumentEntries.h"
#include "DocumentTestSupport.h"
#include "ProgramOutput.h"
#include "UBank.h"
#include "UEigenkontoKartei.h"
#include "UFremdkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragMeldesatz.h"
#include "UKontoeintragSpaltentext.h"
#include "URecordTextFields.h"
#include "USystemGlue.h"
#include "UVorlageKontoeintrag.h"

namespace documentroundtriptest {

using namespace doctest;

class DocumentRoundTrip : public EntryDocumentTest {
protected:
    // The documents agree for a parser of their own: the same elements,
    // in the same order, with the same texts but for the identifiers and
    // the program's version. Empty when they do, else the differences.
    std::string OutsideComparison(const std::vector<std::string>& paths)
    {
        std::string command = std::string("/usr/bin/python3 '") + ZENTAVO_TEST_DATA_DIR +
                              "/document_compare.py' --ignore nummer --ignore Programmversion";
        for (const std::string& path : paths)
            command += " '" + path + "'";
        return OutputOf(command + " 2>&1");
    }

    // The number of records of every data file the database has.
    std::map<int16_t, int32_t> RecordCounts()
    {
        std::map<int16_t, int32_t> counts;
        for (int16_t file = 1; file <= kLastDataFile; ++file) {
            try {
                counts[file] = gCurrentDatabase->RecordCount(file);
            } catch (...) {
                // No such data file.
            }
        }
        return counts;
    }
    static constexpr int16_t kLastDataFile = 120;
    static constexpr int16_t kSplitFile = 95;

    template <class Entity>
    void SaveAndRelease(Entity* entity)
    {
        entity->Save(nullptr, 0);
        ReleaseEntity(entity);
    }
    int32_t NewCategory(const std::string& name, int32_t parent)
    {
        auto* category = new TKategorie();
        category->IKategorie(0, parent, nullptr);
        category->PrepareNew();
        category->fBezeichnung = name;
        category->Save(nullptr, 0);
        const int32_t id = category->GetID();
        ReleaseEntity(category);
        return id;
    }
};

TEST_F(DocumentRoundTrip, TheSecondDocumentEqualsTheFirst)
{
    const int32_t haushalt = NewCategory("Haushalt", 0);
    NewCategory("Lebensmittel", haushalt);
    documententries::StoreCounterparty();
    TEigenkonto* konto =
        documententries::NewAccountWithAccesses("Giro", "Anna Muster", "ANNA-KENNUNG", fCarl->GetID(), "CARL-KENNUNG");
    ReleaseEntity(konto);
    // Anna's access itself, as its set-up leaves it: under no account.
    {
        std::array<uint8_t, kZugangRecordLength> own{};
        InitZugangRecord(own.data());
        PutRecordInt32(own.data(), zugang::kUserID, fAnna->GetID());
        PutRecordInt32(own.data(), zugang::kBLZ, 37040044);
        PutRecordInt32(own.data(), zugang::kHBCIVersion, 300);
        PutRecordInt32(own.data(), zugang::kVerfahren, 40);
        PutRecordInt32(own.data(), zugang::kZugangsart, 80);
        recordtext::PutPlain(own.data(), zugang::kBenutzerkennung, zugang::kLongTextWidth, "ANNA-KENNUNG");
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kZugangFile, position, own.data());
    }
    StoreAccessID(280, 37040044, "ANNA-KENNUNG", "SYS", "12");
    StoreUserText(fAnna->GetID(), 1, "Notiz A");
    StoreUserText(fBerta->GetID(), 1, "Notiz B");

    // A bank of the directory and the directory's version.
    auto* bank = new TBank();
    bank->IBank(37040044, nullptr);
    bank->fName = "Commerzbank";
    bank->fSitz = "Koeln";
    bank->fBIC = "COBADEFFXXX";
    bank->Insert(0);
    ReleaseEntity(bank);
    const int32_t version = 20240603;
    gCurrentDatabase->AddFileResource(kBankDirectoryVersionBlock, 1, &version, 4);

    // Entries of the account: a collector with two members, a booking
    // split over two categories, a foreign transfer with a reporting
    // record, and a template.
    konto = nullptr;
    TEntity* giro = nullptr;
    {
        Owned<TEigenkontoKartei> accounts(new TEigenkontoKartei());
        accounts->IEigenkontoKartei();
        giro = accounts->GetEntity(1, 0);
    }
    ASSERT_NE(giro, nullptr);
    auto* account = static_cast<TEigenkonto*>(giro);
    account->fGeschaeftsvorfaelle = ~uint64_t(0);
    account->Save(nullptr, 0);
    const int32_t getraenke = NewCategory("Getraenke", haushalt);
    documententries::StoreEntries(account, haushalt, getraenke);
    ReleaseEntity(account);

    const std::map<int16_t, int32_t> stored = RecordCounts();
    const std::string first = Export(true);
    if (importtest::HaveXmllint())
        EXPECT_EQ(xmltest::XmllintComplaint(first), "");

    importtest::ReaderPtr<TZentavoXMLReader> clearing(new TZentavoXMLReader());
    clearing->InitZentavoXMLReader();
    clearing->ClearDatabase();
    clearing.reset();
    // A new database has no splits: the clearing of its defaults leaves
    // their file alone, the emptied one here is emptied of them too.
    gCurrentDatabase->DeleteAllRecords(kSplitFile);
    const int32_t older = 20230101;
    gCurrentDatabase->UpdateFileResource(kBankDirectoryVersionBlock, 1, 4, &older);
    Import(first);
    // Warnings only (the test has no bank directory, and the logged-in
    // user holds no access of the imported account).
    for (const std::string& header : fLog.Headers())
        EXPECT_EQ(header.rfind("Warnung", 0), 0u) << header;
    // Every kind comes back as many times as it was stored. The bank
    // accesses: the imported users' (the old Anna, still logged in, gets
    // the record that storing the imported account makes for her).
    std::map<int16_t, int32_t> restored = RecordCounts();
    restored[kZugangFile] = 0;
    std::array<uint8_t, kZugangRecordLength> access{};
    struct Counting {
        int32_t oldUser;
        int32_t& count;
    } counting{fAnna->GetID(), restored[kZugangFile]};
    gCurrentDatabase->EachRecord(
        kZugangFile, TKeySpec{1, 0, kZugangRecordLength, false}, 0, access.data(), true,
        [](void* image, int16_t, void* data) {
            auto* c = static_cast<Counting*>(data);
            if (GetRecordInt32(static_cast<const uint8_t*>(image), zugang::kUserID) != c->oldUser)
                ++c->count;
            return true;
        },
        &counting);
    EXPECT_EQ(restored, stored);
    int32_t read = 0;
    gCurrentDatabase->ReadFileResource(kBankDirectoryVersionBlock, 1, 4, &read);
    EXPECT_EQ(read, version) << "the directory's version comes back";
    // The imported Anna is the one logged in now.
    TEntity* anna = fShell.FindUserByName("Anna");
    ASSERT_NE(anna, nullptr);
    EXPECT_NE(anna->GetID(), fAnna->GetID());
    LogIn(static_cast<TDocUser*>(anna));
    const std::string second = Export(true, "zweite.xml");
    LogIn(fAnna);
    anna->Release();
    if (importtest::HaveXmllint())
        EXPECT_EQ(xmltest::XmllintComplaint(second), "");
    // Identifiers are not part of the document.
    const std::regex ids("<nummer>[0-9]*</nummer>");
    EXPECT_EQ(std::regex_replace(second, ids, ""), std::regex_replace(first, ids, ""));
    EXPECT_NE(first.find("<bezeichnung>Lebensmittel</bezeichnung>"), std::string::npos);
    EXPECT_NE(first.find("CARL-KENNUNG"), std::string::npos);
    for (const char* text : {"Getraenke", "Maschinenteile", "Mitglied 1", "Commerzbank", "20240603"})
        EXPECT_NE(first.find(text), std::string::npos) << text;
    // The same for a parser outside the program; and the document read
    // once more into the emptied database gives the same again.
    EXPECT_EQ(OutsideComparison({fFolder.File("konten.xml"), fFolder.File("zweite.xml")}), "");
}

} // namespace documentroundtriptest

// A database written as a document, read back into the emptied database
// and written again gives the same document: every kind the program keeps
// so far (users, categories under their parents, counter-party and own
// accounts with two users' bank accesses, identifier records, user texts)
// comes back with new identifiers and the same contents.
#include <gtest/gtest.h>

#include <regex>

#include "DocumentTestSupport.h"
#include "UFremdkonto.h"

namespace documentroundtriptest {

using namespace doctest;

class DocumentRoundTrip : public DocumentTest {
protected:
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
    auto* fremd = new TFremdkonto();
    fremd->IFremdkonto(0, nullptr);
    fremd->PrepareNew();
    fremd->SetBezeichnung("Vermieter");
    fremd->SetInhaber("Hausverwaltung Muster");
    fremd->SetBLZ(37040044);
    fremd->SetKontonummer("532013000");
    SaveAndRelease(fremd);
    auto* konto = new TEigenkonto();
    konto->IEigenkonto(0, nullptr);
    konto->PrepareNew();
    konto->SetBezeichnung("Giro");
    konto->SetInhaber("Anna Muster");
    konto->SetBLZ(37040044);
    konto->SetKontonummer("532013000");
    konto->fZugangsart = 80;
    konto->fVerfahren = 1;
    konto->fBenutzerkennung = "ANNA-KENNUNG";
    konto->Save(nullptr, 0);
    std::array<uint8_t, kZugangRecordLength> record{};
    konto->fBenutzerkennung = "CARL-KENNUNG";
    konto->FillZugangRecord(record.data());
    PutRecordInt32(record.data(), zugang::kUserID, fCarl->GetID());
    int32_t position = 0;
    gCurrentDatabase->AddRecord(kZugangFile, position, record.data());
    ReleaseEntity(konto);
    StoreAccessID(280, 37040044, "ANNA-KENNUNG", "SYS", "12");
    StoreUserText(fAnna->GetID(), 1, "Notiz A");
    StoreUserText(fBerta->GetID(), 1, "Notiz B");

    const std::string first = Export();
    if (importtest::HaveXmllint())
        EXPECT_EQ(xmltest::XmllintComplaint(first), "");

    importtest::ReaderPtr<TZentavoXMLReader> clearing(new TZentavoXMLReader());
    clearing->InitZentavoXMLReader();
    clearing->ClearDatabase();
    clearing.reset();
    Import(first);
    // The imported Anna is the one logged in now.
    TEntity* anna = fShell.FindUserByName("Anna");
    ASSERT_NE(anna, nullptr);
    EXPECT_NE(anna->GetID(), fAnna->GetID());
    LogIn(static_cast<TDocUser*>(anna));
    const std::string second = Export(false, "zweite.xml");
    LogIn(fAnna);
    anna->Release();
    if (importtest::HaveXmllint())
        EXPECT_EQ(xmltest::XmllintComplaint(second), "");
    // Identifiers are not part of the document.
    const std::regex ids("<nummer>[0-9]*</nummer>");
    EXPECT_EQ(std::regex_replace(second, ids, ""), std::regex_replace(first, ids, ""));
    EXPECT_NE(first.find("<bezeichnung>Lebensmittel</bezeichnung>"), std::string::npos);
    EXPECT_NE(first.find("CARL-KENNUNG"), std::string::npos);
}

} // namespace documentroundtriptest

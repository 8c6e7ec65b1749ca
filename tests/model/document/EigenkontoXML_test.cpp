// The own account in the database document: the fields it leaves out, its
// bank accesses of every user (field 5000) written one element per user
// and read in the import's second pass, the current user's access shown
// again afterwards, and a second element for the same other user refused
// by the store.
#include <gtest/gtest.h>

#include <array>
#include <regex>

#include "DocumentTestSupport.h"
#include "URecordTextFields.h"

namespace eigenkontoxmltest {

using namespace doctest;

class OwnAccountXML : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (IsSkipped())
            return;
        NewKonto();
        fKonto->Save(nullptr, 0);
        // Carl's access to the same account, as his own login stores it.
        std::array<uint8_t, kZugangRecordLength> record{};
        SetAccess(80, 1, "CARL-KENNUNG");
        fKonto->FillZugangRecord(record.data());
        PutRecordInt32(record.data(), zugang::kUserID, fCarl->GetID());
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kZugangFile, position, record.data());
        fKonto->ReadZugang(0);
    }
    void TearDown() override
    {
        if (fKonto)
            ReleaseEntity(fKonto);
        DocumentTest::TearDown();
    }
    // The account Giro at 370 400 44 with Anna's access, not yet stored.
    void NewKonto()
    {
        fKonto = new TEigenkonto();
        fKonto->IEigenkonto(0, nullptr);
        fKonto->PrepareNew();
        fKonto->SetBezeichnung("Giro");
        fKonto->SetBLZ(37040044);
        fKonto->SetKontonummer("532013000");
        SetAccess(80, 1, "ANNA-KENNUNG");
    }
    void SetAccess(int32_t kind, int16_t procedure, const std::string& userID)
    {
        fKonto->fZugangsart = kind;
        fKonto->fVerfahren = procedure;
        fKonto->fBenutzerkennung = userID;
    }
    // The bank-access elements of the document with their user names.
    std::vector<std::string> AccessUsers(const std::string& document)
    {
        std::vector<std::string> users;
        const std::regex access("<Bankzugang>\\s*<Benutzer>([A-Za-z]+)</Benutzer>");
        for (auto it = std::sregex_iterator(document.begin(), document.end(), access); it != std::sregex_iterator();
             ++it)
            users.push_back((*it)[1]);
        return users;
    }

    TEigenkonto* fKonto = nullptr;
};

TEST_F(OwnAccountXML, FieldsLeftOutAndTheFieldsOfTheBankAccess)
{
    for (const auto& [field, written] : std::vector<std::pair<int16_t, bool>>{
             {43, false}, {58, false}, {5001, false}, {1, true}, {48, true}, {5000, true}})
        EXPECT_EQ(fKonto->IsXMLFieldWritten(field, nullptr, nullptr, nullptr), written) << field;
}

TEST_F(OwnAccountXML, EveryUsersAccessIsWrittenAndTheCurrentOneShownAfter)
{
    const std::string document = Export();
    if (importtest::HaveXmllint())
        EXPECT_EQ(xmltest::XmllintComplaint(document), "");
    // Inside the account (field 5000); the root holds only accesses under
    // no account.
    EXPECT_EQ(AccessUsers(document), (std::vector<std::string>{"Anna", "Carl"}));
    EXPECT_NE(document.find("<benutzerkennung>CARL-KENNUNG</benutzerkennung>"), std::string::npos);
    EXPECT_EQ(document.find("spalte_43"), std::string::npos);
    EXPECT_EQ(document.find("spalte_58"), std::string::npos);
    EXPECT_EQ(document.find("kontobuch_layouts"), std::string::npos);
    // The live account shows Anna's access again.
    TEntity* live = gUsedEntities->Lookup(kEigenkontoType, fKonto->GetID(), kStoredEntityTag);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(static_cast<TEigenkonto*>(live)->fBenutzerkennung, "ANNA-KENNUNG");
    live->Release();

    LogIn(fBerta);
    EXPECT_TRUE(AccessUsers(Export()).empty()); // Berta has no access to the account
}

TEST_F(OwnAccountXML, AccessesAreReadInTheSecondPassForTheirUsers)
{
    const std::string document = Export();
    // The account and its accesses come in anew: clear what there is.
    ReleaseEntity(fKonto);
    fKonto = nullptr;
    gCurrentDatabase->DeleteAllRecords(kEigenkontoFile);
    gCurrentDatabase->DeleteAllRecords(kZugangFile);
    Import(document);
    // No errors (the account's own check may add warnings).
    const std::string errorHeader =
        importtest::RomanToUTF8(res::GetIndString(kXMLImportTextList, kXMLErrorHeaderItem)).substr(0, 6);
    for (const std::string& header : fLog.Headers())
        EXPECT_NE(header.rfind(errorHeader, 0), 0u) << header;
    ASSERT_EQ(gCurrentDatabase->RecordCount(kEigenkontoFile), 1);
    // Anna's and Carl's access of the new account.
    EXPECT_EQ(gCurrentDatabase->RecordCount(kZugangFile), 2);
    std::vector<std::pair<int32_t, std::string>> accesses;
    std::array<uint8_t, kZugangRecordLength> record{};
    gCurrentDatabase->EachRecord(
        kZugangFile, TKeySpec{1, 8, kZugangRecordLength, false}, 0, record.data(), true,
        [](void* image, int16_t, void* data) {
            const auto* bytes = static_cast<const uint8_t*>(image);
            ShortString text{};
            FieldToStr(bytes + zugang::kBenutzerkennung, text, zugang::kLongTextWidth);
            static_cast<std::vector<std::pair<int32_t, std::string>>*>(data)->emplace_back(
                GetRecordInt32(bytes, zugang::kUserID), std::string(reinterpret_cast<char*>(text.data() + 1), text[0]));
            return true;
        },
        &accesses);
    std::sort(accesses.begin(), accesses.end());
    EXPECT_EQ(accesses, (std::vector<std::pair<int32_t, std::string>>{{fAnna->GetID(), "ANNA-KENNUNG"},
                                                                       {fCarl->GetID(), "CARL-KENNUNG"}}));
}

TEST_F(OwnAccountXML, ASecondElementForTheSameOtherUserFailsWithTheStoresCode)
{
    const std::string document = Export();
    // Carl's access twice inside the account.
    const size_t carl = document.find("<Bankzugang>\r\t\t\t\t\t<Benutzer>Carl");
    ASSERT_NE(carl, std::string::npos) << document;
    const size_t end = document.find("</Bankzugang>", carl) + std::string("</Bankzugang>").size();
    std::string twice = document;
    twice.insert(end, document.substr(carl, end - carl));
    ReleaseEntity(fKonto);
    fKonto = nullptr;
    gCurrentDatabase->DeleteAllRecords(kEigenkontoFile);
    gCurrentDatabase->DeleteAllRecords(kZugangFile);
    TMAException failure{-1, -1};
    try {
        Import(twice);
    } catch (...) {
        failure = CaughtFailure(std::current_exception());
    }
    EXPECT_EQ(failure.error, kStoreDuplicateKey);
}

// The depot's sub-account characteristic: not yet determined (the record's
// bullet byte) it is an empty element, and the import makes it the bullet
// again; a determined one travels as it is. No byte 0xA5 is in the
// document either way.
TEST_F(OwnAccountXML, TheUndeterminedDepotTravelsAsAnEmptyTextAndComesBackAsTheBullet)
{
    const std::string bullet(1, static_cast<char>(kBulletChar));
    for (const auto& [depot, element] : std::vector<std::pair<std::string, std::string>>{
             {bullet, "<depot_unterkontomerkmal></depot_unterkontomerkmal>"},
             {"0815", "<depot_unterkontomerkmal>0815</depot_unterkontomerkmal>"}}) {
        SCOPED_TRACE(element);
        if (!fKonto)
            NewKonto();
        fKonto->fDepotUnterkontomerkmal = depot;
        fKonto->Save(nullptr, 0);
        const std::string document = Export();
        if (importtest::HaveXmllint())
            EXPECT_EQ(xmltest::XmllintComplaint(document), "");
        EXPECT_EQ(document.find('\xA5'), std::string::npos);
        EXPECT_NE(document.find(element), std::string::npos);

        ReleaseEntity(fKonto);
        fKonto = nullptr;
        gCurrentDatabase->DeleteAllRecords(kEigenkontoFile);
        gCurrentDatabase->DeleteAllRecords(kZugangFile);
        Import(document);
        std::vector<std::string> depots;
        std::array<uint8_t, kZugangRecordLength> record{};
        gCurrentDatabase->EachRecord(
            kZugangFile, TKeySpec{1, 8, kZugangRecordLength, false}, 0, record.data(), true,
            [](void* image, int16_t, void* data) {
                static_cast<std::vector<std::string>*>(data)->push_back(recordtext::GetScrambled(
                    static_cast<const uint8_t*>(image), zugang::kDepotUnterkontomerkmal, zugang::kShortTextWidth));
                return true;
            },
            &depots);
        // Anna's (and, the first time, Carl's access, stored before).
        ASSERT_FALSE(depots.empty());
        EXPECT_EQ(depots, std::vector<std::string>(depots.size(), depot));
        gCurrentDatabase->DeleteAllRecords(kEigenkontoFile);
        gCurrentDatabase->DeleteAllRecords(kZugangFile);
    }
}

} // namespace eigenkontoxmltest

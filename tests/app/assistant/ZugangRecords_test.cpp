// The stored bank-access records of the assistants in a database with the
// application's schema: every field at its offset as Python's sqlite3 reads
// the file (the protected fields decoded with the database's key table),
// adding versus rewriting by the set-up stage, the lists of unfinished and
// finished accesses, and the rows' texts from the application's resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../model/accounts/AccountTestSupport.h"
#include "UKontoAssistentHandler.h"
#include "UMapPopup.h"
#include "URecordTextFields.h"
#include "UZugangRecord.h"
#include "ZugangTestRecords.h"

namespace assistent_zugang_records_test {

using accounttest::AccountDatabaseTest;

class ZugangRecords : public AccountDatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        AccountDatabaseTest::SetUpTestSuite();
        // The maps are read in host order from their first load on, as the
        // program's start arranges before anything reads them.
        InitUMapPopup();
    }
    void SetUp() override
    {
        AccountDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        fSavedHandler = gHBCIOutputHandler;
        fKonto = new TKontoAssistentHandler();
        fKonto->InitKontoAssistentHandler(kKontoAssistentWindowView, kKontoAssistentNewZugang,
                                          kKontoAssistentFailure);
    }
    void TearDown() override
    {
        if (fKonto != nullptr)
            fKonto->Free();
        EXPECT_FALSE(IsAccountAssistantOpen());
        EXPECT_EQ(gHBCIOutputHandler, fSavedHandler) << "the output handler before the assistant is back";
        AccountDatabaseTest::TearDown();
    }
    void SetZugang(int32_t blz, const std::string& user, const std::string& kunde, const std::string& address,
                   int16_t verfahren, int32_t version)
    {
        fKonto->fBLZ = blz;
        fKonto->fBenutzerkennung = user;
        fKonto->fKundenID = kunde;
        fKonto->fServerAddress = address;
        fKonto->fVerfahren = verfahren;
        fKonto->fHBCIVersion = version;
    }
    // A record stored directly: owner, own-account id, stage, procedure.
    static void Store(int32_t owner, int32_t kontoID, int32_t stage, int32_t verfahren, int32_t blz,
                      const std::string& user, const std::string& address = "hbci.example.de")
    {
        assistenttest::StoreZugang(owner, kontoID, stage, verfahren, blz, user, address);
    }
    static std::vector<THBCICreateKontoItem*> Items(TItemList* list)
    {
        std::vector<THBCICreateKontoItem*> items;
        for (int32_t i = 1; i <= list->GetSize(); ++i)
            items.push_back(dynamic_cast<THBCICreateKontoItem*>(list->ItemAt(i)));
        return items;
    }
    static void FreeList(TItemList* list)
    {
        list->FreeAll();
    }
    // Every record of file 42 as Python reads the database file: one line
    // per record with its fields in offset order.
    std::string StoredRecords()
    {
        return RunPythonScript(R"PY(
import sqlite3, struct, sys
path, key = sys.stdin.read().split()
key = bytes.fromhex(key)
def protected(image, at):
    field = image[at:at + 256]
    n = field[0] ^ key[0]
    return bytes(field[i] ^ key[i] for i in range(1, n + 1)).decode('mac_roman')
def plain(image, at):
    return image[at:at + 256].split(b'\0')[0].decode('mac_roman')
db = sqlite3.connect('file:' + path + '?mode=ro', uri=True)
for (image,) in db.execute('SELECT image FROM "d:Bankzugaenge" ORDER BY pos'):
    i = lambda at: struct.unpack_from('<i', image, at)[0]
    print(len(image), i(2), i(6), protected(image, 10), plain(image, 266), protected(image, 522), i(778), i(782),
          i(1060), i(1064), image[794:798])
)PY",
                               fDatabase->Path() + " " + accounttest::HexOf(accounttest::TestFieldKeyTable()));
    }

    TKontoAssistentHandler* fKonto = nullptr;
    THBCIOutputHandler* fSavedHandler = nullptr;
};

TEST_F(ZugangRecords, TheStoredRecordHoldsEveryFieldAtItsOffset)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    SetUser(7);
    SetZugang(37040044, "Kennung 1", "Kunde-9", "https://fints.example.de/hbci", 150, 300);
    fKonto->SaveZugangStage(10);
    EXPECT_EQ(StoredRecords(), "1068 0 7 https://fints.example.de/hbci Kennung 1 Kunde-9 150 10 37040044 300 "
                               "b'\\x00RUE'\n");
}

TEST_F(ZugangRecords, SavingAStageAddsTheRecordOnceAndThenRewritesItsFields)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    SetUser(3);
    SetZugang(10020030, "anna", "anna", "old.example.de", 150, 220);
    fKonto->SaveZugangStage(10);
    fKonto->fServerAddress = "new.example.de";
    fKonto->fKundenID = "k-2";
    fKonto->SaveZugangStage(20);
    EXPECT_EQ(StoredRecords(), "1068 0 3 new.example.de anna k-2 150 20 10020030 220 b'\\x00RUE'\n");

    // A version chosen since is the same access: its record takes the
    // version, and no record of the old version stays behind.
    fKonto->fHBCIVersion = 300;
    fKonto->SaveZugangStage(30);
    EXPECT_EQ(StoredRecords(), "1068 0 3 new.example.de anna k-2 150 30 10020030 300 b'\\x00RUE'\n");

    // Another user id of the user's is another access beside the first,
    // both with own-account id 0.
    fKonto->fBenutzerkennung = "bert";
    fKonto->SaveZugangStage(10);
    const std::string stored = StoredRecords();
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 2) << stored;

    uint8_t record[kZugangRecordLength];
    EXPECT_EQ(fKonto->ReadZugangRecord(false, record), 0);
    EXPECT_EQ(GetRecordInt32(record, zugang::kZugangsart), 10);
    fKonto->DeleteZugangRecord(false);
    EXPECT_NE(fKonto->ReadZugangRecord(false, record), 0);
    fKonto->fBenutzerkennung = "anna";
    EXPECT_EQ(fKonto->ReadZugangRecord(false, record), 0);
}

TEST_F(ZugangRecords, TheUnfinishedListHoldsTheStagesOneToSeventyNineOfTheUser)
{
    SetUser(5);
    for (int32_t stage : {0, 1, 10, 79, 80, 90})
        Store(5, 0, stage, 150, 10020030, "user" + std::to_string(stage));
    Store(6, 0, 20, 150, 10020030, "other user");
    TItemList* list = fKonto->NewUnfinishedZugangList();
    std::vector<int32_t> stages;
    for (THBCICreateKontoItem* item : Items(list)) {
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->fShowStage);
        EXPECT_EQ(item->fOwner, 5);
        EXPECT_EQ(item->fServerAddress, "hbci.example.de") << "the protected address decodes";
        stages.push_back(item->fStage);
    }
    std::sort(stages.begin(), stages.end());
    EXPECT_EQ(stages, (std::vector<int32_t>{1, 10, 79}));
    FreeList(list);
}

TEST_F(ZugangRecords, TheFinishedListKeepsTheAccessRecordAndSkipsOtherProcedures)
{
    SetUser(2);
    // The per-account record of an access comes first; the access's own
    // record (own-account id 0) takes its place.
    Store(2, 41, 80, 150, 10020030, "anna", "konto.example.de");
    Store(2, 0, 80, 150, 10020030, "anna", "zugang.example.de");
    // A later per-account record does not replace the access's own.
    Store(2, 42, 80, 150, 10020030, "anna", "spaet.example.de");
    Store(2, 0, 80, 32, 10020030, "bert");
    Store(2, 0, 80, 5000, 10020030, "paypal");
    Store(2, 0, 80, 251, 10020030, "from251");
    Store(2, 0, 40, 150, 10020030, "unfinished");
    TItemList* list = fKonto->NewZugangList();
    std::vector<std::string> shown;
    for (THBCICreateKontoItem* item : Items(list)) {
        shown.push_back(item->fBenutzerkennung + "@" + item->fServerAddress);
        EXPECT_FALSE(item->fShowStage);
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"anna@zugang.example.de", "bert@hbci.example.de"}));
    FreeList(list);

    THBCICreateKontoItem* found = fKonto->FindZugang(10020030, "anna");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fKontoID, 0);
    found->Free();
    EXPECT_EQ(fKonto->FindZugang(10020030, "paypal"), nullptr);
    EXPECT_EQ(fKonto->FindZugang(10020031, "anna"), nullptr);
}

TEST_F(ZugangRecords, RowsShowBankCodeUserIdStageAndProcedureFromTheResources)
{
    // The maps are read in host order, as the program's start arranges.
    InitUMapPopup();
    SetUser(1);
    Store(1, 0, 80, 150, 37040044, "Kennung 1");
    TItemList* list = fKonto->NewZugangList();
    ASSERT_EQ(list->GetSize(), 1);
    auto* item = dynamic_cast<THBCICreateKontoItem*>(list->ItemAt(1));
    // The texts are Mac Roman: the dash is 0xD0, the u umlaut 0x9F.
    EXPECT_EQ(item->GetCellText(1), "370 400 44 \xD0 Kennung 1 mit Verfahren 150");
    item->fShowStage = true;
    EXPECT_EQ(item->GetCellText(1), "370 400 44 \xD0 Kennung 1 (Bankzugang \x9F" "ber den Kernel) mit Verfahren 150");
    item->fStage = 30;
    item->fVerfahren = 4711;
    EXPECT_EQ(item->GetCellText(1), "370 400 44 \xD0 Kennung 1 ()");
    FreeList(list);
}

} // namespace assistent_zugang_records_test

// The pages that administer a finished access, driven offscreen with the
// kernel started as the program starts it: the task choice by procedure
// and where each task leads, the key administration's choices per
// procedure family and its successors, the server-and-version page with
// and without 'cALL', the access change (nothing changed, a changed id
// the kernel is asked to move, the next page after a change, the manual
// page's refusal, the change the kernel reports through the output
// handler), the information pages, the deletion and the status protocol's
// lines and date fields, the access choice and 'cALL' on the own accounts.
// Previous on every working page leaves the stored records as they were.
// Against the scripted test bank's RDH side, with a key file the kernel
// made: the key change (keys generated, then sent) and the key test after
// it, the change's cancellation, the key lock with its reasons and the
// detached accounts (a suspected misuse locks unsigned after fetching the
// bank's keys and leaves the key file as it was), and the move to a new
// key file. Grabs of the task choices, a DDV key administration and the
// protocol list go to the artefacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "BridgeRequestRecords.h"
#include "BridgeTestAccounts.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "HBCITestBank.h"
#include "PythonScripts.h"
#include "RDHTestBankKeys.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFormatNumber.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIZugangChanges.h"
#include "UInMenue.h"
#include "UKontoMessenger.h"
#include "UProtokollHandler.h"
#include "UTEView.h"
#include "UZentavoAssistentAdmin.h"
#include "UZugangRecord.h"
#include "ui/FileDialogs.h"

namespace admin_pages_test {

namespace fs = std::filesystem;

using assistenttest::StoreZugang;

constexpr int32_t kBLZ = 10020030;

// A four-character identifier of a text of four characters.
uint32_t Id(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

// ---- decisions

TEST(AdminDecisions, EveryTaskAndKeyChoiceHasItsPage)
{
    struct Case {
        const char* item;
        int16_t task;
    };
    for (const Case& c : {Case{"INFO", 3411}, {"KEYS", 3402}, {"KONT", 3320}, {"STAT", 3433}, {"SYNC", 3403},
                          {"TANS", 3472}, {"VERS", 3425}, {"ZAND", 3448}, {"ZDEL", 3422}, {"KEYL", -1}})
        EXPECT_EQ(AdminTaskPanel(Id(c.item)), c.task) << c.item;

    struct Key {
        const char* item;
        int32_t procedure;
        int16_t readerClass;
        int16_t panel;
    };
    for (const Key& c : {Key{"DPIN", 150, 0, 3417}, {"CPIN", 1, 1, 3418}, {"CPIN", 1, 2, 3431}, {"CPIN", 205, 4, 3431},
                         {"KEYC", 11, 0, 3424}, {"KEYC", 150, 0, 3406}, {"KYCA", 20, 0, 3409}, {"KEYL", 150, 0, 3404},
                         {"BKEY", 150, 0, 3427}, {"INIB", 150, 0, 3421}, {"HASH", 150, 0, 3429},
                         {"ADEL", 1, 0, 3420}, {"MEDC", 150, 0, 3436}, {"SICH", 150, 0, 3443}, {"INFO", 150, 0, -1}})
        EXPECT_EQ(KeyAdminPanel(Id(c.item), c.procedure, c.readerClass), c.panel) << c.item << " " << c.readerClass;
}

TEST(AdminDecisions, KeyChangeFlagsAndLockReasons)
{
    struct Change {
        const char* item;
        bool signature, encryption;
    };
    for (const Change& c : {Change{"OSIG", true, false}, {"OCRP", false, true}, {"OBOT", true, true}, {"    ", true, true}}) {
        bool signature = false, encryption = false;
        KeyChangeFlags(Id(c.item), signature, encryption);
        EXPECT_EQ(signature, c.signature) << c.item;
        EXPECT_EQ(encryption, c.encryption) << c.item;
    }
    struct Lock {
        const char* item;
        int16_t reason;
    };
    for (const Lock& c : {Lock{"SKOM", 2}, {"SMIS", 4}, {"SSON", 3}, {"    ", 3}})
        EXPECT_EQ(KeyLockReason(Id(c.item)), c.reason) << c.item;
}

TEST(AdminDecisions, ProtocolLinesDropOneFinalFullStop)
{
    struct Case {
        int16_t code;
        const char* text;
        const char* line;
        int16_t level;
    };
    for (const Case& c : {Case{10, "Nachricht entgegengenommen.", "0010 Nachricht entgegengenommen", 1},
                          {20, "Auftrag ausgeführt", "0020 Auftrag ausgeführt", 1},
                          {999, "x", "0999 x", 1},
                          {1000, "y.", "1000 y", 2},
                          {3040, "Es liegen weitere Informationen vor.", "3040 Es liegen weitere Informationen vor", 2},
                          {8999, "z", "8999 z", 2},
                          {9000, "", "9000 ", 3},
                          {9050, "Die Nachricht enthält Fehler.", "9050 Die Nachricht enthält Fehler", 3},
                          {9210, "Wert nicht zulässig..", "9210 Wert nicht zulässig.", 3},
                          {10, ".", "0010 ", 1},
                          {10, "Punkt. Mitte", "0010 Punkt. Mitte", 1}}) {
        EXPECT_EQ(ProtokollLine(c.code, c.text), c.line) << c.code;
        EXPECT_EQ(ProtokollLevel(c.code), c.level) << c.code;
    }
}

// ---- the pages

class AdminPages : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        // The kernel's search for a key file is cancelled.
        ui::SetGetFileHook([](const ui::GetFileRequest&, std::vector<std::string>&) { return -128; });
        fSavedMessenger = gKontoMessenger;
        gKontoMessenger = &fOwn;
        fSavedNeighbours = GetEigenkontoNeighbours();
        SetEigenkontoNeighbours(&fUser);
    }
    void TearDown() override
    {
        AssistentWindowTest::TearDown();
        ui::SetGetFileHook(nullptr);
        gKontoMessenger = fSavedMessenger;
        SetEigenkontoNeighbours(fSavedNeighbours);
        for (TEigenkonto* account : fOwn.fAccounts)
            ReleaseEntity(account);
        fOwn.fAccounts.clear();
    }
    // An own account of the access with its own access record in file 42.
    TEigenkonto* OwnAccount(int32_t id, const std::string& user, int32_t verfahren = 150)
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->Insert(0);
        static_cast<void>(id);
        id = account->GetID();
        account->fZugangBLZ = kBLZ;
        account->fBenutzerkennung = user;
        account->fKundenID = user;
        account->fVerfahren = static_cast<int16_t>(verfahren);
        account->fZugangAdresse = "127.0.0.1:9";
        account->fHBCIVersion = 300;
        fOwn.fAccounts.push_back(account);
        StoreZugang(CurrentMenuUserID(), id, 80, verfahren, kBLZ, user, "127.0.0.1:9");
        return account;
    }
    // File 42 as Python reads it: "account user stage version" per record,
    // in store order.
    std::string Records()
    {
        return RunPythonScript(R"PY(
import sqlite3, struct, sys
path = sys.stdin.read().strip()
def plain(image, at):
    return image[at:at + 256].split(b'\0')[0].decode('mac_roman')
db = sqlite3.connect('file:' + path + '?mode=ro', uri=True)
for (image,) in db.execute('SELECT image FROM "d:Bankzugaenge" ORDER BY pos'):
    i = lambda at: struct.unpack_from('<i', image, at)[0]
    print(i(2), plain(image, 266), i(782), i(1064))
)PY",
                               fDatabase->Path());
    }
    // The assistant opened at `first` for the access anna of the bank with
    // HBCI version `version`.
    void StartWithVersion(int16_t first, int32_t version)
    {
        fKonto = new TKontoAssistentHandler();
        fKonto->InitKontoAssistentHandler(kKontoAssistentWindowView, first, kKontoAssistentFailure);
        fKonto->fVerfahren = 150;
        fKonto->fBLZ = kBLZ;
        fKonto->fBenutzerkennung = fKonto->fKundenID = "anna";
        fKonto->fHBCIVersion = version;
        fKonto->fServerAddress = "127.0.0.1:9";
        fKonto->Open();
        ASSERT_NE(fKonto->AssistentWindow(), nullptr);
    }
    bool Shown(const char* id)
    {
        TView* view = Item(Id(id));
        return view != nullptr && view->IsShown();
    }
    bool Active(const char* id)
    {
        TView* view = Item(Id(id));
        return view != nullptr && view->IsViewEnabled();
    }
    bool On(const char* id)
    {
        auto* radio = dynamic_cast<TRadio*>(Item(Id(id)));
        return radio != nullptr && radio->IsOn();
    }
    std::string Text(const char* id)
    {
        std::string text;
        if (auto* field = dynamic_cast<TStaticText*>(Item(Id(id))))
            field->GetText(text);
        return text;
    }
    // The dark pixels of `shot` (a grab of the window) right of a radio
    // button's mark, within its row: its title as drawn in full ink.
    int TitleInk(const QImage& shot, const char* id)
    {
        TView* radio = Item(Id(id));
        if (radio == nullptr)
            return -1;
        VRect window;
        Window()->GetFrame(window);
        const double scale = double(shot.width()) / double(window.right - window.left);
        VRect extent;
        radio->GetExtent(extent);
        const VPoint topLeft = radio->VPointToWindow(VPoint{extent.top, extent.left});
        int ink = 0;
        for (int y = int(topLeft.v * scale); y < int((topLeft.v + extent.bottom - extent.top) * scale); ++y)
            for (int x = int((topLeft.h + 20) * scale); x < int((topLeft.h + extent.right - extent.left) * scale); ++x)
                if (x < shot.width() && y < shot.height() && qGray(shot.pixel(x, y)) < 96)
                    ++ink;
        return ink;
    }

    bridgetest::TListedAccounts fOwn;
    bridgetest::TLoggedInUser fUser;
    TKontoMessenger* fSavedMessenger = nullptr;
    EigenkontoNeighbours* fSavedNeighbours = nullptr;
};

TEST_F(AdminPages, TheTaskChoiceOffersKeysOrTANsByProcedureAndEachTaskLeadsToItsPage)
{
    struct Case {
        int16_t verfahren;
        const char* grab;
        bool keys;
    };
    for (const Case& c : {Case{32, "assistant-admin-tasks-pintan", false}, {150, "assistant-admin-tasks-rdh", true}}) {
        SCOPED_TRACE(c.verfahren);
        ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminWhat, c.verfahren, "anna"));
        EXPECT_EQ(Shown("KEYS"), c.keys);
        EXPECT_EQ(Active("KEYS"), c.keys);
        EXPECT_EQ(Shown("TANS"), !c.keys);
        EXPECT_EQ(Active("TANS"), !c.keys);
        Grab(c.grab);
        fKonto->Close(false);
        fKonto = nullptr;
    }
    struct Task {
        const char* item;
        int16_t page;
    };
    for (const Task& t : {Task{"INFO", 3411}, {"KEYS", 3402}, {"KONT", 3320}, {"STAT", 3433}, {"SYNC", 3403},
                          {"VERS", 3425}, {"ZAND", 3448}, {"ZDEL", 3422}}) {
        SCOPED_TRACE(t.item);
        ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminWhat, 150, "anna"));
        Choose(Id(t.item));
        Click(kAssistentNext);
        EXPECT_EQ(Current(), t.page);
        fKonto->Close(false);
        fKonto = nullptr;
    }
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminWhat, 32, "anna"));
    Choose(Id("TANS"));
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3472);
}

TEST_F(AdminPages, TheKeyChoicesFollowTheProcedureFamily)
{
    // Choices not named keep their resource state: shown and active, but
    // 'DPIN' and 'CPIN', which are hidden until a family shows them.
    const std::vector<const char*> items{"DPIN", "CPIN", "KEYC", "KYCA", "KEYL", "BKEY",
                                         "INIB", "HASH", "ADEL", "MEDC", "SICH"};
    struct Case {
        int16_t verfahren;
        std::vector<const char*> shown;    // of DPIN and CPIN
        std::vector<const char*> inactive; // of the shown ones
        const char* chosen;
    };
    const Case cases[] = {
        {1, {"CPIN"}, {"CPIN", "KEYC", "KYCA", "INIB", "BKEY", "HASH", "MEDC", "SICH"}, "ADEL"},
        {11, {"CPIN"}, {}, "KEYL"},
        {205, {"CPIN"}, {"KEYC", "KYCA"}, "KEYL"},
        {206, {"CPIN"}, {"KEYC", "KYCA", "MEDC", "SICH"}, "KEYL"},
        {150, {"DPIN"}, {}, "KEYL"},
        {32, {}, {}, "KEYL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verfahren);
        ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminKeys, c.verfahren, "anna"));
        const QImage shot = GrabToolkitWindow(Window());
        for (const char* item : items) {
            const bool pinItem = std::string(item) == "DPIN" || std::string(item) == "CPIN";
            bool shown = !pinItem;
            for (const char* s : c.shown)
                shown = shown || std::string(s) == item;
            bool inactive = false;
            for (const char* s : c.inactive)
                inactive = inactive || std::string(s) == item;
            EXPECT_EQ(Shown(item), shown) << item;
            if (shown) {
                EXPECT_EQ(Active(item), !inactive) << item;
                // An inactive choice is drawn dimmed, so its title shows no
                // full ink; an active one's does.
                if (inactive)
                    EXPECT_EQ(TitleInk(shot, item), 0) << item;
                else
                    EXPECT_GT(TitleInk(shot, item), 40) << item;
            }
            EXPECT_EQ(On(item), std::string(item) == c.chosen) << item;
        }
        if (c.verfahren == 1)
            Grab("assistant-admin-keys-ddv");
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(AdminPages, ARejectedHashLeadsToItsPageAndOtherFailuresToTheFailurePage)
{
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminKeys, 150, "anna"));
    Choose(Id("HASH"));
    TAssistentPanel* page = fKonto->fCurrentPanel;
    struct Case {
        int32_t error;
        int16_t page;
    };
    for (const Case& c : {Case{-128, 3430}, {-50, 3305}, {-32507, 3305}}) {
        fKonto->SetNumValue(kAssistentErrorKey, c.error);
        EXPECT_EQ(page->GetTargetPanelID(kAssistentFailure), c.page) << c.error;
    }
    Choose(Id("KEYL"));
    fKonto->SetNumValue(kAssistentErrorKey, -128);
    EXPECT_EQ(page->GetTargetPanelID(kAssistentFailure), 3305);
    fKonto->DeleteValue(kAssistentErrorKey);
}

TEST_F(AdminPages, PreviousOnTheKeyPagesAsksNothingOfTheMediumOrTheBank)
{
    // Each of these would fail for an access without a medium; Previous
    // must not reach the kernel at all.
    for (const char* choice : {"INIB", "HASH", "ADEL", "DPIN"}) {
        SCOPED_TRACE(choice);
        ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminKeys, 150, "anna"));
        Choose(Id(choice));
        bridgetest::DialogSteps steps({});
        Click(kAssistentBack);
        EXPECT_EQ(Current(), assistpanel::kAdminWhat);
        EXPECT_TRUE(steps.fAlerts.empty());
        fKonto->Close(false);
        fKonto = nullptr;
    }
    // Next on the key lock, the key change and the key test talks to the
    // bank, which does not answer at the access's address; Previous does not.
    TEigenkonto* account = OwnAccount(7, "anna");
    for (int16_t pageID : {assistpanel::kAdminKeyLock, assistpanel::kAdminKeyChangeSend}) {
        SCOPED_TRACE(pageID);
        ASSERT_NO_FATAL_FAILURE(Start(pageID, 150, "anna"));
        const std::string before = Records();
        Click(kAssistentBack);
        EXPECT_EQ(Current(), assistpanel::kAdminKeys);
        EXPECT_EQ(Records(), before);
        fKonto->Close(false);
        fKonto = nullptr;

        ASSERT_NO_FATAL_FAILURE(Start(pageID, 150, "anna"));
        {
            // The kernel's questions for the medium are cancelled.
            const auto cancel = bridgetest::DialogSteps::Dismiss(Id("CNCL"));
            bridgetest::DialogSteps steps({cancel, cancel, cancel}, true);
            Click(kAssistentNext);
        }
        EXPECT_NE(Current(), pageID);
        EXPECT_NE(Current(), 3410) << "the work of a page failed but it went on";
        // A refused lock leaves the own accounts attached.
        EXPECT_EQ(Records(), before);
        EXPECT_EQ(account->fBenutzerkennung, "anna");
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(AdminPages, ServerAndVersionAreStoredOnNextOnlyAndCALLLeadsToTheAccounts)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        StoreZugang(CurrentMenuUserID(), 0, 80, 150, kBLZ, "anna", "127.0.0.1:9");
        const std::string before = Records();
        for (uint32_t button : {kAssistentBack, kAssistentNext}) {
            ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminVersion, 150, "anna"));
            auto* box = dynamic_cast<TCheckBox*>(Item(Id("cALL")));
            ASSERT_NE(box, nullptr);
            box->SetState(all, true);
            Type(Id("IP  "), "hbci.neu.example");
            auto* popup = dynamic_cast<TPopup*>(Item(Id("pVER")));
            ASSERT_NE(popup, nullptr);
            popup->EnableItem(2, true);
            popup->SetCurrentItem(2, true); // 2.1
            Click(button);
            if (button == kAssistentBack) {
                EXPECT_EQ(Current(), assistpanel::kAdminWhat);
                EXPECT_EQ(Records(), before);
            } else {
                EXPECT_EQ(Current(), all ? 3451 : 3410);
                uint8_t record[kZugangRecordLength];
                ASSERT_EQ(fKonto->ReadZugangRecord(false, record), 0);
                EXPECT_EQ(recordtext::GetScrambled(record, zugang::kAdresse, 255), "hbci.neu.example");
                EXPECT_EQ(Records(), "0 anna 80 210\n");
            }
            fKonto->Close(false);
            fKonto = nullptr;
        }
        DeleteZugangForUser(CurrentMenuUserID(), kBLZ, "anna");
    }
}

// 'cALL' writes the new address and version into the own accounts of the
// access; off, they keep theirs.
TEST_F(AdminPages, CALLWritesServerAndVersionIntoTheOwnAccountsOfTheAccessOnly)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    TEigenkonto* anna = OwnAccount(7, "anna");
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminVersion, 150, "anna"));
        auto* box = dynamic_cast<TCheckBox*>(Item(Id("cALL")));
        ASSERT_NE(box, nullptr);
        box->SetState(all, true);
        Type(Id("IP  "), "hbci.neu.example");
        auto* popup = dynamic_cast<TPopup*>(Item(Id("pVER")));
        ASSERT_NE(popup, nullptr);
        popup->EnableItem(2, true);
        popup->SetCurrentItem(2, true); // 2.1
        Click(kAssistentNext);
        EXPECT_EQ(Current(), all ? 3451 : 3410);
        EXPECT_EQ(anna->fZugangAdresse, all ? "hbci.neu.example" : "127.0.0.1:9");
        EXPECT_EQ(anna->fHBCIVersion, all ? 210 : 300);
        // File 42: the access's record has the new version either way.
        const std::string records = Records();
        EXPECT_NE(records.find(std::to_string(anna->GetID()) + " anna 80 210\n"), std::string::npos) << records;
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

// The access choice lists the finished accesses only; leaving it needs a
// chosen row (alert 4, the page stays) and Next takes the chosen access
// over, whose procedure then decides the task choice.
TEST_F(AdminPages, TheAccessChoiceNeedsARowAndTakesTheChosenAccess)
{
    StoreZugang(CurrentMenuUserID(), 0, 80, 150, kBLZ, "anna", "hbci.anna.example");
    StoreZugang(CurrentMenuUserID(), 0, 80, 32, kBLZ, "bert", "hbci.bert.example");
    StoreZugang(CurrentMenuUserID(), 0, 30, 150, kBLZ, "cleo", "hbci.cleo.example");
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminChooseZugang));
    auto* list = dynamic_cast<TItemListView*>(Item(Id("ITEM")));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->fItemList, nullptr);
    std::vector<std::string> users;
    int16_t bertRow = 0;
    for (int32_t i = 1; i <= list->fItemList->GetSize(); ++i) {
        auto* item = dynamic_cast<THBCICreateKontoItem*>(list->fItemList->ItemAt(i));
        ASSERT_NE(item, nullptr);
        users.push_back(item->fBenutzerkennung);
        if (item->fBenutzerkennung == "bert")
            bertRow = static_cast<int16_t>(i);
    }
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"anna", "bert"})) << "an unfinished access is not offered";
    ASSERT_NE(bertRow, 0);

    list->SelectNone(true);
    for (uint32_t button : {kAssistentNext, kAssistentBack}) {
        bridgetest::DialogSteps steps({});
        Click(button);
        ASSERT_EQ(steps.fAlerts.size(), 1u) << button;
        EXPECT_NE(steps.fAlerts[0].find("Bankzugang aus der Liste"), std::string::npos) << steps.fAlerts[0];
        EXPECT_EQ(Current(), assistpanel::kAdminChooseZugang);
    }

    list->SelectItemRow(bertRow, false, true, true);
    Click(kAssistentNext);
    EXPECT_EQ(Current(), assistpanel::kAdminWhat);
    EXPECT_EQ(fKonto->fBenutzerkennung, "bert");
    EXPECT_EQ(fKonto->fVerfahren, 32);
    EXPECT_EQ(fKonto->fServerAddress, "hbci.bert.example");
    EXPECT_TRUE(Shown("TANS"));
    EXPECT_FALSE(Shown("KEYS"));
}

TEST_F(AdminPages, AnAccessIsRewrittenOnNextOnlyWithItsChangedCustomerID)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    // The stored access at stage 80; the assistant names it with the same
    // ids: no kernel operation, the record is written again.
    StoreZugang(CurrentMenuUserID(), 0, 80, 150, kBLZ, "anna", "127.0.0.1:9");
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kZugangChanged, 150, "anna"));
    EXPECT_EQ(Text("BLZ "), "10020030");
    EXPECT_EQ(Text("BENU"), "anna");
    EXPECT_EQ(Text("KUND"), "anna");
    EXPECT_EQ(Text("HVER"), "300");
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3410);
    EXPECT_EQ(StoredStage(), 80);
    fKonto->Close(false);
    fKonto = nullptr;

    // Only the customer id differs from the stored one: the kernel is asked
    // to move the medium, which this access does not have.
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kZugangChanged, 150, "anna"));
    fKonto->fKundenID = "anna-k";
    const std::string before = Records();
    Click(kAssistentBack);
    EXPECT_EQ(Records(), before);
    fKonto->Close(false);
    fKonto = nullptr;

    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kZugangChanged, 150, "anna"));
    fKonto->fKundenID = "anna-k";
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3410);
    uint8_t record[kZugangRecordLength];
    ASSERT_EQ(fKonto->ReadZugangRecord(false, record), 0);
    EXPECT_EQ(recordtext::GetScrambled(record, zugang::kKundenID, 255), "anna-k");
}

TEST_F(AdminPages, AfterAChangeTheNextPageFollowsTheNamedValuesAndTheProcedure)
{
    struct Case {
        int16_t verfahren;
        bool blzChanged;
        int32_t bankKeyPanel; // -1 none
        int32_t continuePanel;
        int16_t next;
    };
    const Case cases[] = {
        {150, true, 3352, -1, 3352}, {150, true, -1, -1, 3449}, {150, false, 3352, -1, 3410},
        {150, true, -1, 3316, 3316}, {150, false, -1, 3316, 3316}, {1, false, -1, -1, 3451},
        {1, true, -1, -1, 3451},     {1, true, 3352, -1, 3352},   {32, true, -1, -1, 3410},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.verfahren) + (c.blzChanged ? " changed" : " same"));
        ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kZugangChanged, c.verfahren, "anna"));
        auto* page = dynamic_cast<TChangeZugangAssistentPanel*>(fKonto->fCurrentPanel);
        ASSERT_NE(page, nullptr);
        page->fBLZChanged = c.blzChanged;
        if (c.bankKeyPanel != -1)
            fKonto->SetNumValue("ChangedZugangBankKeyPanel", c.bankKeyPanel);
        if (c.continuePanel != -1)
            fKonto->SetNumValue("ChangedZugangContinuePanel", c.continuePanel);
        EXPECT_EQ(page->GetTargetPanelID(kAssistentNext), c.next);
        // A value that led is taken out.
        int32_t value = 0;
        if (c.next == c.bankKeyPanel)
            EXPECT_FALSE(fKonto->GetNumValue("ChangedZugangBankKeyPanel", value));
        if (c.next == c.continuePanel)
            EXPECT_FALSE(fKonto->GetNumValue("ChangedZugangContinuePanel", value));
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(AdminPages, TheManualChangeRefusesAnUnchangedAccessAndNamesTheOldOne)
{
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminChangeZugang, 150, "anna"));
    fKonto->SetNumValue("ChangedZugangBankKeyPanel", 3352);
    // Entering the page again drops the value a former page left.
    Click(kAssistentBack);
    Choose(Id("ZAND"));
    Click(kAssistentNext);
    ASSERT_EQ(Current(), assistpanel::kAdminChangeZugang);
    int32_t value = 0;
    EXPECT_FALSE(fKonto->GetNumValue("ChangedZugangBankKeyPanel", value));
    EXPECT_EQ(Text("BENU"), "anna");
    EXPECT_EQ(Text("KUND"), "anna");
    {
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
        EXPECT_EQ(Current(), assistpanel::kAdminChangeZugang);
        ASSERT_EQ(steps.fAlerts.size(), 1u);
        EXPECT_NE(steps.fAlerts[0].find("unver"), std::string::npos) << steps.fAlerts[0];
    }
    // Typed but left with Previous: the assistant keeps its access.
    Type(Id("KUND"), "anna-k");
    Click(kAssistentBack);
    EXPECT_EQ(Current(), assistpanel::kAdminWhat);
    EXPECT_EQ(fKonto->fKundenID, "anna");
    std::string old;
    EXPECT_FALSE(fKonto->GetValue("OldKundenID", old));

    Choose(Id("ZAND"));
    Click(kAssistentNext);
    Type(Id("KUND"), "anna-k");
    Click(kAssistentNext);
    // The typed access is the assistant's, the former one the "Old..."
    // values.
    EXPECT_EQ(fKonto->fKundenID, "anna-k");
    EXPECT_TRUE(fKonto->GetValue("OldKundenID", old));
    EXPECT_EQ(old, "anna");
    EXPECT_TRUE(fKonto->GetValue("OldBLZ", old));
    EXPECT_EQ(old, "10020030");
    EXPECT_TRUE(fKonto->GetNumValue("OldHBCIVersion", value));
    EXPECT_EQ(value, 300);
    EXPECT_EQ(Current(), 3410);
}

TEST_F(AdminPages, AnAccessTheKernelReportsChangedOpensTheChangePageWithTheOldValues)
{
    StoreZugang(CurrentMenuUserID(), 0, 80, 150, kBLZ, "anna", "127.0.0.1:9");
    InstallKontoAssistent();
    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    handler->InitHBCIOutputHandler();
    const bridgetest::Short bank("10020030"), user("anna"), oldKunde("anna"), newUser("anna2"), empty("");
    HBCICallbackRecord request = bridgetest::Request(47, bank, user);
    request.zugangChanged.oldKundenID = oldKunde;
    request.zugangChanged.oldHBCIVersion = 300;
    request.zugangChanged.newUserID = newUser;
    request.zugangChanged.newKundenID = empty;
    request.zugangChanged.newHBCIVersion = 300;
    EXPECT_EQ(handler->ZugangChanged(request), 0);
    ASSERT_NE(handler->PendingZugangChange(), nullptr);
    handler->RunZugangChangeAssistant();
    fKonto = OpenKontoAssistent();
    ASSERT_NE(fKonto, nullptr);
    EXPECT_EQ(Current(), assistpanel::kZugangChanged);
    EXPECT_EQ(Text("BENU"), "anna2");
    std::string value;
    EXPECT_TRUE(fKonto->GetValue("OldBLZ", value));
    EXPECT_EQ(value, "10020030");
    EXPECT_TRUE(fKonto->GetValue("OldBenutzerkennung", value));
    EXPECT_EQ(value, "anna");
    EXPECT_TRUE(fKonto->GetValue("OldKundenID", value));
    EXPECT_EQ(value, "anna");
    SetKontoAssistentStarter({});
    handler->Free();
}

TEST_F(AdminPages, TheInformationPagesShowTheAccessAndTheKernelsTexts)
{
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminInfo, 150, "anna"));
    EXPECT_EQ(Text("BLZ "), "100 200 30");
    EXPECT_EQ(Text("BENU"), "anna");
    EXPECT_TRUE(Shown("sBLZ"));
    struct Page {
        const char* view;
        bool upd;
    };
    for (const Page& p : {Page{"BPD ", false}, Page{"UPD ", true}}) {
        SCOPED_TRACE(p.view);
        Click(kAssistentNext);
        auto* view = dynamic_cast<TTEView*>(Item(Id(p.view)));
        ASSERT_NE(view, nullptr);
        int32_t length = 0;
        const int32_t first = p.upd ? assistkernel::UPDText(300, "10020030", "anna", nullptr, 0, length)
                                    : assistkernel::BPDText(300, "10020030", nullptr, 0, length);
        std::string expected;
        if (first == 0 && length > 0) {
            expected.resize(size_t(length));
            int32_t filled = 0;
            if (p.upd)
                assistkernel::UPDText(300, "10020030", "anna", expected.data(), length, filled);
            else
                assistkernel::BPDText(300, "10020030", expected.data(), length, filled);
            expected.resize(size_t(filled));
        }
        EXPECT_EQ(view->GetTextString(), expected);
    }
}

TEST_F(AdminPages, DeletingTheAccessDetachesItsAccountsAndRemovesItsRecord)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    TEigenkonto* account = OwnAccount(7, "anna");
    StoreZugang(CurrentMenuUserID(), 0, 80, 150, kBLZ, "anna", "127.0.0.1:9");
    StoreZugang(CurrentMenuUserID(), 0, 80, 150, kBLZ, "bert", "127.0.0.1:9");
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminDelete, 150, "anna"));
    const std::string before = Records();
    Click(kAssistentBack);
    EXPECT_EQ(Records(), before);
    EXPECT_EQ(account->fBenutzerkennung, "anna");
    Choose(Id("ZDEL"));
    Click(kAssistentNext);
    ASSERT_EQ(Current(), assistpanel::kAdminDelete);
    {
        bridgetest::DialogSteps steps({}, true);
        Click(kAssistentNext);
        EXPECT_TRUE(steps.fAlerts.empty()) << steps.fAlerts[0];
    }
    EXPECT_EQ(Current(), 3410);
    // The own account keeps its record without access data; the other
    // access stays.
    const std::string after = Records();
    EXPECT_EQ(after.find("anna"), std::string::npos) << after;
    EXPECT_NE(after.find("0 bert 80 300\n"), std::string::npos) << after;
    EXPECT_EQ(account->fBenutzerkennung, "");
}

TEST_F(AdminPages, TheDeletePageCanTurnToTheKeyLockWithoutDeleting)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    StoreZugang(CurrentMenuUserID(), 0, 80, 150, kBLZ, "anna", "127.0.0.1:9");
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminDelete, 150, "anna"));
    const std::string before = Records();
    Click(Id("KLOK"));
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    EXPECT_EQ(Current(), assistpanel::kAdminKeyLock);
    EXPECT_EQ(Records(), before);
}

// Each lock reason is a radio button with its title drawn beside it, the
// first one chosen; the page's grab goes to the artefacts.
TEST_F(AdminPages, TheLockPageShowsEachReasonBesideItsRadioButton)
{
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminKeyLock, 150, "anna"));
    const QImage shot = GrabToolkitWindow(Window());
    SaveToolkitArtefact(shot, "assistant-admin-key-lock.png");
    struct Reason {
        const char* id;
        std::u16string title;
        bool on;
    };
    for (const Reason& c : {Reason{"SKOM", u"Die Schlüssel sind kompromittiert", true},
                            Reason{"SMIS", u"Missbrauch wird vermutet", false},
                            Reason{"SSON", u"Ein anderer Grund", false}}) {
        SCOPED_TRACE(c.id);
        auto* radio = dynamic_cast<TRadio*>(Item(Id(c.id)));
        ASSERT_NE(radio, nullptr);
        EXPECT_TRUE(radio->IsShown());
        EXPECT_EQ(radio->IsOn(), c.on);
        std::string title;
        radio->GetTitle(title);
        EXPECT_TRUE(ControlTitleFromMacRoman(title) == c.title);
        EXPECT_GT(TitleInk(shot, c.id), 40) << "no title drawn beside the button";
    }
}

TEST_F(AdminPages, TheStatusProtocolShowsItsDatesFromVersion210AndListsEachEntry)
{
    struct Case {
        int32_t version;
        bool dates;
    };
    for (const Case& c : {Case{201, false}, {210, true}, {300, true}}) {
        SCOPED_TRACE(c.version);
        ASSERT_NO_FATAL_FAILURE(StartWithVersion(assistpanel::kAdminStatusprotokoll, c.version));
        for (const char* id : {"sSTR", "STRT", "sEND", "ENDE", "sTXT"})
            EXPECT_EQ(Shown(id), c.dates) << id;
        if (c.dates) {
            EXPECT_TRUE(Active("STRT"));
            EXPECT_TRUE(Active("ENDE"));
        }
        // Previous requests nothing: the access's address would not answer.
        bridgetest::DialogSteps steps({});
        Click(kAssistentBack);
        EXPECT_EQ(Current(), assistpanel::kAdminWhat);
        fKonto->Close(false);
        fKonto = nullptr;
    }

    // The list page's rows as the page adds the entries; the page after the
    // request is built without a request job as well.
    ASSERT_NO_FATAL_FAILURE(Start(assistpanel::kAdminStatusprotokoll, 150, "anna"));
    auto* page = dynamic_cast<TStatusprotokollAssistentPanel*>(fKonto->fCurrentPanel);
    ASSERT_NE(page, nullptr);
    TAssistentPanel* next = page->NewNextPanel();
    ASSERT_NE(next, nullptr);
    auto* list = dynamic_cast<THBCIProtokollView*>(next->FindSubView(Id("item")));
    ASSERT_NE(list, nullptr);
    struct Entry {
        int16_t code;
        const char* text;
        const char* line;
        int16_t level;
    };
    const Entry entries[] = {{10, "Nachricht entgegengenommen.", "0010 Nachricht entgegengenommen", 1},
                             {3040, "Es liegen weitere Informationen vor.", "3040 Es liegen weitere Informationen vor", 2},
                             {9050, "Die Nachricht enthaelt Fehler.", "9050 Die Nachricht enthaelt Fehler", 3},
                             {20, "Auftrag ausgefuehrt..", "0020 Auftrag ausgefuehrt.", 1}};
    for (const Entry& e : entries)
        page->AddProtokollItem(e.code, e.text, list);
    ASSERT_EQ(list->AllItems().size(), std::size(entries));
    for (size_t i = 0; i < std::size(entries); ++i) {
        EXPECT_EQ(list->AllItems()[i]->MacRomanBytes(), entries[i].line);
        EXPECT_EQ(list->AllItems()[i]->Kind(), entries[i].level);
    }
    fKonto->SetPanel(next);
    Grab("assistant-admin-status-protocol");
}


// ---- against the test bank

// A key-file access (RDH, HBCI 3.0) at the scripted test bank with its real
// RDH side: the bank holds its key pairs and the customer's active public
// keys, opens every envelope, checks every signature and takes the keys a
// key change sends. The key file is made through the kernel in a scratch
// folder and its keys generated there; the bank's public keys are put on it.
class AdminPagesTestBank : public AdminPages {
protected:
    static constexpr const char* kPassword = "geheim123";
    static constexpr const char* kBank = "10020030";
    // A key file of a concrete profile (150 names the family of key files).
    static constexpr int16_t kRDH2 = 152;

    void SetUp() override
    {
        AdminPages::SetUp();
        if (!PythonHasModule("cryptography"))
            GTEST_SKIP() << "python3-cryptography is not installed; the test bank's RDH side needs it";
        fFolder = fs::temp_directory_path() / ("admin-pages-test-bank-" + std::to_string(getpid()));
        fs::remove_all(fFolder);
        fs::create_directories(fFolder);
        ui::SetPutFileHook([this](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            ++fSaveRequests;
            answer.path = KeyFile(fSaveRequests).string();
            return 0;
        });
    }
    void TearDown() override
    {
        ui::SetPutFileHook(nullptr);
        AdminPages::TearDown();
        fs::remove_all(fFolder);
    }
    fs::path KeyFile(int number) const { return fFolder / ("key-" + std::to_string(number) + ".rdh"); }
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The bank's key pairs, made once a process.
    static const rdhtestbank::BankKeyPair& BankKey(char kind)
    {
        static const rdhtestbank::BankKeyPair signing(2048);
        static const rdhtestbank::BankKeyPair encryption(2048);
        return kind == 'S' ? signing : encryption;
    }
    // The access's registered medium.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> Medium(const std::string& user, int16_t verfahren)
    {
        return CRefCountingPtr_AC<CHBCIInternSicherheitsMedium>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
                280, CKreditinstitutsCode(kBank), CStr255_AC(user.c_str()), verfahren, 300));
    }
    // A new key file of `user` with active customer keys and the bank's
    // keys; its medium stays open.
    void MakeKeyAccess(const std::string& user, int16_t verfahren = kRDH2)
    {
        PanelSecret secret;
        secret.Assign(kPassword);
        {
            bridgetest::DialogSteps steps({}); // the kernel's removable-disk question
            ASSERT_EQ(assistkernel::CreateKeyFile(kBank, user, verfahren, secret.Span()), 0);
        }
        ASSERT_EQ(assistkernel::GenerateUserKeys(300, kBank, user, verfahren, true), 0);
        auto medium = Medium(user, verfahren);
        ASSERT_NE(medium.Get(), nullptr);
        medium->ActivateNeuerKundenSignierSchluessel(2);
        medium->ActivateNeuerKundenChiffrierSchluessel(2);
        rdhtestbank::SetBankKeys(*medium, kBank, medium->GetKundenChiffrierSchluessel(), BankKey('S'), BankKey('V'));
    }
    // A script whose bank knows its keys and the access's active ones.
    testbank::Script BankScript(const std::string& user, int16_t verfahren = kRDH2)
    {
        testbank::Script script(testbank::Transport::kTCP);
        script.BankKey('S', BankKey('S').privateDER).BankKey('V', BankKey('V').privateDER);
        rdhtestbank::AddCustomerKeys(script, *Medium(user, verfahren));
        return script;
    }
    void StartAtBank(int16_t page, const std::string& user, const testbank::HBCITestBank& bank,
                     int16_t verfahren = kRDH2)
    {
        Start(page, verfahren, user, [&] { fKonto->fServerAddress = bank.URL(); });
    }
    // Next, with the key file's password given whenever the kernel asks;
    // the texts of other questions (cancelled) and alerts noted.
    void NextAnswering()
    {
        std::vector<bridgetest::DialogSteps::Step> answers(8, [this](TWindow&, TDialogView& dialog) {
            if (auto* field = dynamic_cast<TStaticText*>(dialog.FindSubView(Id("PSWD")))) {
                field->SetText(kPassword, false);
                dialog.Dismiss(Id("OK  "));
                return;
            }
            std::string text;
            if (auto* shown = dynamic_cast<TStaticText*>(dialog.FindSubView(Id("TEXT"))))
                shown->GetText(text);
            fQuestions.push_back(text);
            dialog.Dismiss(Id("CNCL"));
        });
        bridgetest::DialogSteps steps(answers);
        Click(kAssistentNext);
        fAlerts.insert(fAlerts.end(), steps.fAlerts.begin(), steps.fAlerts.end());
        if (Current() == kKontoAssistentFailure)
            fAlerts.push_back("failure page: " + Text("TEXT"));
    }
    // The requests' opened inner messages holding `code`.
    static std::vector<std::string> Opened(const testbank::HBCITestBank& bank, const std::string& code)
    {
        std::vector<std::string> found;
        for (const testbank::RecordedEvent& event : bank.Events())
            if (event.kind == "PLAIN" && event.bytes.find(code + ":") != std::string::npos)
                found.push_back(event.bytes);
        return found;
    }

    fs::path fFolder;
    int fSaveRequests = 0;
    std::vector<std::string> fQuestions;
    std::vector<std::string> fAlerts;
};

// A key change generates the new key pairs from the mouse's movement, then
// sends both, signed with the old key; the bank takes them and the medium
// signs with the new signature key from then on, in the key test that
// follows too. Previous on the sending page asks the bank nothing.
TEST_F(AdminPagesTestBank, TheKeyChangeGeneratesAndSendsTheNewKeysOnNextOnly)
{
    ASSERT_NO_FATAL_FAILURE(MakeKeyAccess("kira"));
    auto medium = Medium("kira", kRDH2);
    const std::string oldSignier = rdhtestbank::NameText(medium->GetKundenSignierSchluesselName());
    testbank::Script script = BankScript("kira");
    script.Add("key change, opening").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().Signatures(1)
        .Encrypted(true).Value("HNSHK:11", oldSignier);
    script.Add("key change").Segments({"HKSAK", "HKSAK"}).MessageNumber(2).Signatures(1).Encrypted(true)
        .Value("HNSHK:11", oldSignier);
    script.AddDialogEnd("key change, end", 3);
    // The key test that follows: a dialog the bank opens only for the new
    // signature key, then the signature id taken from the bank.
    script.Add("key test").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().Signatures(1)
        .Encrypted(true);
    script.AddDialogEnd("key test, end", 2);
    script.Add("signature id").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA", "HKSYN"}).NewDialog().Signatures(0)
        .Encrypted(true).Value("HKSYN:1", "2").AnswerSegment("HISYN:0:4:HKSYN+0++42").SignAnswer();
    script.AddDialogEnd("signature id, end", 2);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    // The new keys come from the movement over the area: each move is an
    // event of the area to its page (the moves themselves are the seed
    // page's own test).
    ASSERT_NO_FATAL_FAILURE(StartAtBank(assistpanel::kAdminKeyChange, "kira", bank));
    EXPECT_FALSE(Item(kAssistentNext)->IsViewEnabled());
    TView* area = Item(Id("cntl"));
    ASSERT_NE(area, nullptr);
    for (int i = 0; i <= 50; ++i)
        fKonto->fCurrentPanel->DoEvent(area, 1);
    EXPECT_TRUE(Item(kAssistentNext)->IsViewEnabled());
    NextAnswering();
    ASSERT_EQ(Current(), assistpanel::kAdminKeyChangeSend) << (fAlerts.empty() ? "" : fAlerts.front());
    EXPECT_TRUE(medium->HasNeuerKundenSignierSchluessel());
    EXPECT_TRUE(medium->HasNeuerKundenChiffrierSchluessel());
    EXPECT_TRUE(bank.Requests().empty());

    Choose(Id("OBOT"));
    Click(kAssistentBack);
    EXPECT_EQ(Current(), assistpanel::kAdminKeys);
    EXPECT_TRUE(bank.Requests().empty());
    fKonto->Close(false);
    fKonto = nullptr;

    ASSERT_NO_FATAL_FAILURE(StartAtBank(assistpanel::kAdminKeyChangeSend, "kira", bank));
    Choose(Id("OBOT"));
    NextAnswering();
    EXPECT_EQ(Current(), 3407) << (fAlerts.empty() ? "" : fAlerts.front());
    ASSERT_EQ(Opened(bank, "HKSAK").size(), 1u);
    const std::string newSignier = rdhtestbank::NameText(medium->GetKundenSignierSchluesselName());
    EXPECT_NE(newSignier, oldSignier);
    EXPECT_TRUE(rdhtestbank::BankTook(bank, newSignier)) << newSignier;
    // The signature key the bank opened in the change is the medium's
    // active key now.
    const std::string sent = Opened(bank, "HKSAK").front();
    const HBCISecByteBlock* modulus = medium->GetKundenSignierSchluessel().fModulus.GetBlock();
    ASSERT_NE(modulus, nullptr);
    EXPECT_NE(sent.find(std::string(reinterpret_cast<const char*>(modulus->data()), modulus->size())),
              std::string::npos);
    EXPECT_TRUE(fQuestions.empty()) << fQuestions.front();

    // The key test at 3407 runs with the keys the bank took: the new
    // signature key is the active one, no new key is left for it.
    EXPECT_FALSE(medium->HasNeuerKundenSignierSchluessel());
    NextAnswering();
    EXPECT_EQ(Current(), 3410) << (fAlerts.empty() ? "" : fAlerts.front());
    EXPECT_TRUE(fAlerts.empty()) << fAlerts.front();
    EXPECT_EQ(rdhtestbank::NameText(medium->GetKundenSignierSchluesselName()), newSignier);
    // Its dialog is signed with the new key; the signature id that follows
    // is asked without a signature, the access having no system id.
    const std::vector<std::string> openings = Opened(bank, "HKIDN");
    ASSERT_EQ(openings.size(), 3u);
    EXPECT_NE(openings[1].find("HNSHK:"), std::string::npos);
    EXPECT_NE(openings[1].find(newSignier), std::string::npos) << newSignier;
    EXPECT_EQ(Opened(bank, "HKSYN").size(), 1u);
    bank.ExpectNoDeviation();
}

// Cancelling the key change resets the key pairs a change had begun: the
// medium's new keys are gone, its active keys stay; the bank hears nothing.
TEST_F(AdminPagesTestBank, CancellingTheKeyChangeResetsTheNewKeysOnTheMedium)
{
    ASSERT_NO_FATAL_FAILURE(MakeKeyAccess("kurt"));
    auto medium = Medium("kurt", kRDH2);
    const std::string active = rdhtestbank::NameText(medium->GetKundenSignierSchluesselName());
    ASSERT_EQ(assistkernel::GenerateUserKeys(300, kBank, "kurt", kRDH2, true), 0);
    ASSERT_TRUE(medium->HasNeuerKundenSignierSchluessel());
    ASSERT_TRUE(medium->HasNeuerKundenChiffrierSchluessel());
    testbank::HBCITestBank bank(BankScript("kurt"));
    ASSERT_TRUE(bank.Running());
    ASSERT_NO_FATAL_FAILURE(StartAtBank(assistpanel::kAdminKeyChangeSend, "kurt", bank));
    Click(kAssistentCancel);
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    EXPECT_FALSE(IsAccountAssistantOpen());
    fKonto = nullptr;
    EXPECT_FALSE(medium->HasNeuerKundenSignierSchluessel());
    EXPECT_FALSE(medium->HasNeuerKundenChiffrierSchluessel());
    EXPECT_EQ(rdhtestbank::NameText(medium->GetKundenSignierSchluesselName()), active);
    EXPECT_TRUE(bank.Requests().empty());
}

// A lock choice reaches the bank with its reason (the kernel's meaning of
// the page's codes 2 and 3); after the lock the own accounts of the
// access have lost their access data. A lock the bank refuses leaves them
// attached.
TEST_F(AdminPagesTestBank, TheLockSendsTheChosenReasonAndDetachesTheAccountsOnlyWhenTheBankLocked)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    struct Case {
        const char* user;
        const char* choice;
        const char* reason; // HKSSP's lock reason
        bool refused;
    };
    // One own account, attached to each case's access in turn.
    TEigenkonto* own = OwnAccount(7, "lena", kRDH2);
    for (const Case& c : {Case{"lena", "SKOM", "501", false}, Case{"lisa", "SSON", "999", false},
                          Case{"lutz", "SSON", "999", true}}) {
        SCOPED_TRACE(std::string(c.user) + " " + c.choice);
        ASSERT_NO_FATAL_FAILURE(MakeKeyAccess(c.user));
        if (own->fBenutzerkennung != c.user) {
            own->fZugangBLZ = kBLZ;
            own->fBenutzerkennung = own->fKundenID = c.user;
            own->fVerfahren = kRDH2;
            StoreZugang(CurrentMenuUserID(), own->GetID(), 80, kRDH2, kBLZ, c.user, "127.0.0.1:9");
        }
        testbank::Script script = BankScript(c.user);
        script.Add("lock, opening").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().Signatures(1)
            .Encrypted(true);
        testbank::Step& lock = script.Add("lock").Segments({"HKSSP"}).MessageNumber(2).Signatures(1)
                                   .Encrypted(true).Value("HKSSP:5", c.reason);
        if (c.refused)
            lock.AddReturnCode("9050").AddReturnCode("9210", "HKSSP");
        script.AddDialogEnd("lock, end", 3);
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        const std::string before = Records();

        ASSERT_NO_FATAL_FAILURE(StartAtBank(assistpanel::kAdminKeyLock, c.user, bank));
        Choose(Id(c.choice));
        NextAnswering();
        const std::string after = Records();
        if (c.refused) {
            EXPECT_EQ(Current(), kKontoAssistentFailure);
            EXPECT_EQ(own->fVerfahren, kRDH2);
            EXPECT_EQ(after, before);
            EXPECT_EQ(own->fBenutzerkennung, c.user);
        } else {
            EXPECT_EQ(Current(), 3410) << (fAlerts.empty() ? "" : fAlerts.front());
            EXPECT_EQ(own->fBenutzerkennung, "");
            EXPECT_EQ(after.find(c.user), std::string::npos) << after;
        }
        EXPECT_EQ(Opened(bank, "HKSSP").size(), 1u);
        bank.ExpectNoDeviation();
        fKonto->Close(false);
        fKonto = nullptr;
        fQuestions.clear();
        fAlerts.clear();
    }
}

// 'SMIS' passes the kernel's code 4, the lock of a medium that cannot be
// trusted any more: the kernel fetches the bank's keys first without
// writing the key file, then locks unsigned, naming the user's key 999 with
// reason "999"; the key file leaves the kernel's registry. The own accounts
// of the access have lost their access data afterwards.
TEST_F(AdminPagesTestBank, SuspectedMisuseLocksUnsignedAfterFetchingTheBankKeysAndDetachesTheAccounts)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    const std::string user = "mira";
    TEigenkonto* own = OwnAccount(7, user, kRDH2);
    ASSERT_NO_FATAL_FAILURE(MakeKeyAccess(user));
    auto medium = Medium(user, kRDH2);
    const std::string keyFile = ReadFile(KeyFile(fSaveRequests));
    testbank::Script script = BankScript(user);
    // The bank's public keys as it sends them, shaped as the file holds them.
    auto keySegment = [&](char kind, int number) {
        const CHBCIPublicKey& key = kind == 'S' ? medium->GetBankSignierSchluessel() : medium->GetBankChiffrierSchluessel();
        auto binary = [](const HBCISecByteBlock& block) {
            return "@" + std::to_string(block.size()) + "@" +
                   std::string(reinterpret_cast<const char*>(block.data()), block.size());
        };
        return "HIISA:" + std::to_string(number) + ":3:" + std::to_string(number + 1) + "+1+KEYS+1+224+280:" + kBank + ":" + kBank + ":" + kind +
               ":1:1+" + std::string(key.fVerwendung.GetValue().View()) + ":" +
               std::to_string(key.fOperationsmodus.GetValue()) + ":" + std::string(key.fCipher.GetValue().View()) +
               ":" + binary(*key.fModulus.GetBlock()) + ":" + std::string(key.fModulusMarker.GetValue().View()) +
               ":" + binary(*key.fExponent.GetBlock()) + ":" + std::string(key.fExponentMarker.GetValue().View());
    };
    script.Add("bank keys").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().Signatures(0)
        .Encrypted(false).GiveDialogId("KEYS").SignAnswer().AnswerSegment(keySegment('S', 3)).AnswerSegment(keySegment('V', 4));
    script.AddDialogEnd("bank keys, end", 2);
    script.Add("lock, opening").NewDialog().Signatures(0).Encrypted(true).SignAnswer();
    script.Add("lock").Segments({"HKSSP"}).MessageNumber(2).Signatures(0).Encrypted(true).SignAnswer()
        .Value("HKSSP:4", "280:" + std::string(kBank) + ":" + user + ":S:999:999").Value("HKSSP:5", "999");
    script.AddDialogEnd("lock, end", 3);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    ASSERT_NO_FATAL_FAILURE(StartAtBank(assistpanel::kAdminKeyLock, user, bank));
    Choose(Id("SMIS"));
    NextAnswering();
    EXPECT_EQ(Current(), 3410) << (fAlerts.empty() ? "" : fAlerts.front());
    EXPECT_TRUE(fQuestions.empty()) << fQuestions.front();
    EXPECT_EQ(Opened(bank, "HKSSP").size(), 1u);
    bank.ExpectNoDeviation();
    EXPECT_EQ(own->fBenutzerkennung, "");
    const std::string after = Records();
    EXPECT_EQ(after.find(user), std::string::npos) << after;
    EXPECT_EQ(ReadFile(KeyFile(fSaveRequests)), keyFile) << "the suspected key file was written";
    EXPECT_FALSE(CHBCIInternSicherheitsMedienRegistry::GetRegistry().Contains(medium.Get()))
        << "the suspected key file stays open";
}

// The move of a key-file access to a new key file (page 3439, which asks
// for no password): the page names the key-file family, and the kernel
// makes the new file for the old file's profile with the password it keeps
// for the open medium and changes the keys at the bank; the access, its
// record and its own accounts take the procedure the kernel answers, and
// the version, which the move leaves, keeps the page's own successor. A
// bank that breaks the change off makes the failure the page's result: the
// access, its accounts and the old file stay as they were and the new file
// is gone.
TEST_F(AdminPagesTestBank, AKeyFileMovesToANewFileWithTheOpenMediumsPasswordOrStaysWhenTheBankBreaksOff)
{
    constexpr int16_t kOldVerfahren = 152;
    // The family the page names becomes the old file's profile.
    constexpr int16_t kNewVerfahren = kOldVerfahren;
    // One own account, attached to each case's access in turn.
    TEigenkonto* own = OwnAccount(7, "mona", kOldVerfahren);
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        const std::string user = accepted ? "mona" : "moritz";
        if (own->fBenutzerkennung != user) {
            own->fBenutzerkennung = own->fKundenID = user;
            own->fVerfahren = kOldVerfahren;
            StoreZugang(CurrentMenuUserID(), own->GetID(), 80, kOldVerfahren, kBLZ, user, "127.0.0.1:9");
        }
        ASSERT_NO_FATAL_FAILURE(MakeKeyAccess(user, kOldVerfahren));
        const int oldFiles = fSaveRequests;
        const std::string oldFile = ReadFile(KeyFile(oldFiles));
        auto medium = Medium(user, kOldVerfahren);
        const std::string oldSignier = rdhtestbank::NameText(medium->GetKundenSignierSchluesselName());
        testbank::Script script = BankScript(user, kOldVerfahren);
        script.Add("key change, opening").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog()
            .Signatures(1).Encrypted(true).Value("HNSHK:11", oldSignier);
        testbank::Step& change = script.Add("key change").Segments({"HKSAK", "HKSAK"}).MessageNumber(2)
                                     .Signatures(1).Encrypted(true).Value("HNSHK:11", oldSignier);
        if (accepted)
            script.AddDialogEnd("key change, end", 3);
        else
            change.ReplaceReturnCodes().AddReturnCode("9800");
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());

        // Previous moves nothing.
        ASSERT_NO_FATAL_FAILURE(StartAtBank(3439, user, bank, kOldVerfahren));
        Click(kAssistentBack);
        EXPECT_EQ(Current(), assistpanel::kAdminMediumChange);
        EXPECT_TRUE(bank.Requests().empty());
        EXPECT_EQ(fSaveRequests, oldFiles);
        fKonto->Close(false);
        fKonto = nullptr;

        ASSERT_NO_FATAL_FAILURE(StartAtBank(3439, user, bank, kOldVerfahren));
        NextAnswering();
        EXPECT_EQ(fSaveRequests, oldFiles + 1) << "the kernel asks where the new file goes";
        EXPECT_EQ(ReadFile(KeyFile(oldFiles)), oldFile) << "the old file is left as it was";
        EXPECT_TRUE(fQuestions.empty()) << fQuestions.front();
        if (accepted) {
            EXPECT_EQ(Current(), 3357) << (fAlerts.empty() ? "" : fAlerts.front());
            EXPECT_EQ(fKonto->fVerfahren, kNewVerfahren);
            EXPECT_EQ(fKonto->fHBCIVersion, 300);
            EXPECT_EQ(own->fVerfahren, kNewVerfahren);
            uint8_t record[kZugangRecordLength];
            ASSERT_EQ(fKonto->ReadZugangRecord(false, record), 0);
            EXPECT_EQ(GetRecordInt32(record, zugang::kVerfahren), kNewVerfahren);
            EXPECT_EQ(GetRecordInt32(record, zugang::kZugangsart), 80);
            auto moved = Medium(user, kNewVerfahren);
            ASSERT_NE(moved.Get(), nullptr);
            EXPECT_NE(moved.Get(), medium.Get()) << "the new file is the access's medium";
            EXPECT_EQ(moved->GetSicherheitsverfahren(), kNewVerfahren);
            EXPECT_TRUE(rdhtestbank::BankTook(bank, rdhtestbank::NameText(moved->GetKundenSignierSchluesselName())));
            // The new file opens with the old file's password: the one the
            // kernel kept, as nobody typed one.
            ASSERT_TRUE(fs::exists(KeyFile(oldFiles + 1)));
            ASSERT_EQ(assistkernel::CloseMedium(kBank, user, kNewVerfahren), 0);
            bridgetest::DialogSteps password({[](TWindow&, TDialogView& dialog) {
                if (auto* field = dynamic_cast<TStaticText*>(dialog.FindSubView(Id("PSWD"))))
                    field->SetText(kPassword, false);
                dialog.Dismiss(Id("OK  "));
            }});
            EXPECT_EQ(assistkernel::OpenMedium(kBank, user, kNewVerfahren), 0);
            EXPECT_EQ(password.Done(), 1u);
        } else {
            EXPECT_EQ(Current(), kKontoAssistentFailure);
            EXPECT_EQ(fKonto->fVerfahren, kOldVerfahren);
            EXPECT_EQ(own->fVerfahren, kOldVerfahren);
            EXPECT_FALSE(fs::exists(KeyFile(oldFiles + 1))) << "the file made for the move is left";
            EXPECT_EQ(Medium(user, kOldVerfahren).Get(), medium.Get()) << "the old file stays the access's medium";
        }
        bank.ExpectNoDeviation();
        fKonto->Close(false);
        fKonto = nullptr;
        DeleteZugangForUser(CurrentMenuUserID(), kBLZ, user);
        fQuestions.clear();
        fAlerts.clear();
    }
}

} // namespace admin_pages_test

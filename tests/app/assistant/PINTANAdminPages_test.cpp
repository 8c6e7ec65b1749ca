// The PIN/TAN administration's pages and the PIN/TAN chip-card pages on
// the assistant's window offscreen, with the kernel started as the program
// starts it: the task buttons each procedure shows, dims or hides as the
// window has them; the task page's next pages with the kernel's own
// answers; the order pages left with Previous against a test bank that
// takes no request (its log stays empty, the medium's lists as they were)
// and with Next (the bank is asked); the TAN information handed from the
// request page to the text view; the list lock's number; a TAN read from a
// stored list; and the chip-card pages over emulated cards (the card type
// each accepts, the connections of service 3, the aliases, the set-up
// stage, the card that is full, the generator's PIN functions). Grabs of
// the task page for procedures 35 and 41 and of the information page go to
// the artefacts. The orders themselves go to the scripted test bank after
// a one-step synchronisation there has given the kernel the bank's and the
// user's parameters: each page's segment in the code the bank's PIN/TAN
// parameters name (FinTS or the older DK code), the TAN information's
// answer texts on the next page, the activation that drops the old list
// only when the bank took it, the list lock's number typed or taken from
// list 1 as the bank's parameters ask; the PIN typed into the kernel's
// password dialog from a timer of its event loop. The set-up's own pages
// at the test bank: the PIN change (the new PIN sent, then signing the next
// order only when the bank took it), the change of an access's procedure
// (stage and procedure written into file 42 and the own account only after
// the synchronisation, as Python's sqlite3 reads the database file), and
// the TAN-medium page (the media fetched, the choice always asked, a failed
// fetch still naming the medium).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "BridgeTestAccounts.h"
#include "PythonScripts.h"
#include "UEigenkonto.h"
#include "UKontoMessenger.h"
#include "BridgeDialogSteps.h"
#include "../../VODARUR/pintan/RecordedTwoStepBank.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIPINTANMedium.h"
#include "TrustPanelAnswer.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIZugangChanges.h"
#include "resources/ResourceManager.h"
#include "HBCITestBank.h"
#include "UAssistentKernelPINTANAdmin.h"
#include "TANListFileAnswer.h"
#include "UEditText.h"
#include "UPopup.h"
#include "UTEView.h"
#include "UZentavoAssistentPINTANAdmin.h"
#include "UZentavoAssistentPINTANChipcard.h"
#include "ui/FileDialogs.h"
#include "ui/Menus.h"

namespace pintan_admin_pages_test {

using assistenttest::AssistentWindowTest;
using assistkernel::CardConnection;
using assistkernel::TANEntry;
using assistkernel::TANListHead;
using ui::FourCC;
namespace fs = std::filesystem;

uint32_t Id(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

constexpr const char* kBank = "10020030";

// What the emulated cards saw.
struct CardLog {
    std::vector<std::string> aliases;
    std::vector<CardConnection> added;
    int changePIN = 0;
    int transportPIN = 0;
};

class PINTANAdminPages : public AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        static int sCase = 0;
        fUser = "ADMIN" + std::to_string(++sCase);
        fFolder = fs::temp_directory_path() / ("pintan-admin-" + std::to_string(getpid()));
        fs::create_directories(fFolder);
        SetWipedBufferObserver([this](const void* bytes, size_t size) {
            const auto* p = static_cast<const unsigned char*>(bytes);
            if (!std::all_of(p, p + size, [](unsigned char c) { return c == 0; }))
                ++fNotZero;
            ++fWiped;
        });
    }
    void TearDown() override
    {
        SetPINTANCardCalls({});
        SetWipedBufferObserver(nullptr);
        EXPECT_EQ(fNotZero, 0) << "a TAN buffer kept its contents";
        AssistentWindowTest::TearDown();
        std::error_code ignored;
        fs::remove_all(fFolder, ignored);
    }

    void StartAt(int16_t page, int16_t verfahren, const std::string& address = "127.0.0.1:9")
    {
        ASSERT_NO_FATAL_FAILURE(Start(page, verfahren, fUser, [&] { fKonto->fServerAddress = address; }));
    }

    // ---- the kernel's lists of the access

    void MakeListFile(int16_t verfahren)
    {
        std::string password = "dateipass1";
        const assistenttest::TANListFileAnswer answer((fFolder / ("tans-" + fUser)).string());
        ASSERT_EQ(assistkernel::CreateTANListFile(kBank, fUser, verfahren, password), 0);
    }
    void SetList(int16_t verfahren, int32_t number, const std::vector<std::string>& tans, bool activated,
                 const std::string& listNumber)
    {
        std::vector<TANEntry> buffer;
        for (const std::string& tan : tans) {
            TANEntry entry;
            entry.tan[0] = static_cast<unsigned char>(tan.size());
            std::copy(tan.begin(), tan.end(), entry.tan + 1);
            buffer.push_back(entry);
        }
        TANListHead head;
        head.activated = activated;
        head.day = 1;
        head.month = 12;
        head.year = 2026;
        head.number = listNumber;
        head.firstIndex = 1;
        head.count = static_cast<int32_t>(buffer.size());
        ASSERT_EQ(assistkernel::SetTANList(kBank, fUser, verfahren, number, head, buffer.data()), 0);
    }
    // "number:activated:count:first TAN" of each list, or the failure.
    std::string Lists(int16_t verfahren)
    {
        std::string all;
        for (int32_t number = 1; number <= 2; ++number) {
            std::vector<TANEntry> buffer(assistkernel::kTANCapacity);
            TANListHead head;
            const int32_t result = assistkernel::GetTANList(kBank, fUser, verfahren, number, head, buffer.data());
            all += result != 0 ? std::to_string(result)
                               : head.number + ":" + (head.activated ? "on" : "off") + ":" +
                                     std::to_string(head.count) + ":" +
                                     std::string(reinterpret_cast<const char*>(buffer[0].tan + 1), buffer[0].tan[0]);
            all += number == 1 ? " | " : "";
        }
        return all;
    }

    // ---- the task page

    struct State {
        bool shown;
        bool enabled;
    };
    State TaskState(const char* id)
    {
        TView* view = Item(Id(id));
        EXPECT_NE(view, nullptr) << id;
        if (view == nullptr)
            return {};
        return {view->IsShown(), view->IsViewEnabled()};
    }
    int16_t NextOf(const char* task)
    {
        Choose(Id(task));
        return fKonto->fCurrentPanel->GetTargetPanelID(kAssistentNext);
    }
    // Next as the button gives it; the card pages keep their button
    // disabled while no reader is listed, and the emulated card needs none.
    void Next()
    {
        Item(kAssistentNext)->SetViewEnabled(true, true);
        Click(kAssistentNext);
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    // Closes the assistant unless its last page closed it already.
    void Finish()
    {
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        if (IsAccountAssistantOpen())
            fKonto->Close(false);
        fKonto = nullptr;
    }
    // The current page's work as Next runs it.
    int32_t Work() { return fKonto->fCurrentPanel->DoPanelAction(true); }
    int32_t LastError()
    {
        int32_t error = 0;
        fKonto->GetNumValue(kAssistentErrorKey, error);
        return error;
    }

    // ---- emulated cards

    // A card of `type` in the reader "Leser 1" with `records` as its bank
    // connections; the log gets what the pages write.
    void InsertCard(int16_t type, std::vector<std::pair<CardConnection, bool>> records = {},
                    int32_t addResult = 0)
    {
        PINTANCardCalls calls;
        calls.readCard = [type](TChipcardAssistentPanel* page) {
            if (auto* konto = KontoOf(page))
                konto->fCardReaderName = "Leser 1";
            page->fCardType = type;
            return int32_t{0};
        };
        calls.readConnection = [records](std::string_view reader, int16_t number, CardConnection& connection,
                                         bool& empty) {
            EXPECT_EQ(reader, "Leser 1");
            if (number < 1 || size_t(number) > records.size())
                return int32_t{-32511};
            connection = records[size_t(number - 1)].first;
            empty = records[size_t(number - 1)].second;
            return int32_t{0};
        };
        calls.addConnection = [this, addResult](std::string_view, const CardConnection& connection, int16_t& number) {
            if (addResult != 0)
                return addResult;
            fCards.added.push_back(connection);
            number = 2;
            return int32_t{0};
        };
        calls.storeCardAlias = [this](std::string_view bank, std::string_view user, int32_t procedure,
                                      std::string_view reader) {
            fCards.aliases.push_back(std::string(bank) + " " + std::string(user) + " " + std::to_string(procedure) +
                                     " " + std::string(reader));
            return int32_t{0};
        };
        calls.storeTANRSAAlias = [this](std::string_view bank, std::string_view user, std::string_view cardBank,
                                        std::string_view cardUser, int32_t procedure, std::string_view reader) {
            fCards.aliases.push_back(std::string(bank) + " " + std::string(user) + " -> " + std::string(cardBank) +
                                     " " + std::string(cardUser) + " " + std::to_string(procedure) + " " +
                                     std::string(reader));
            return int32_t{0};
        };
        calls.changePIN = [this](std::string_view, std::string_view, int32_t) {
            ++fCards.changePIN;
            return int32_t{0};
        };
        calls.replaceTransportPIN = [this](std::string_view, std::string_view, int32_t) {
            ++fCards.transportPIN;
            return int32_t{0};
        };
        SetPINTANCardCalls(std::move(calls));
    }
    static CardConnection Connection(int32_t bank, int16_t service, const std::string& user)
    {
        CardConnection connection;
        connection.country = 280;
        connection.bankCode = bank;
        connection.service = service;
        connection.userID = user;
        return connection;
    }

    std::string fUser;
    fs::path fFolder;
    CardLog fCards;
    int fWiped = 0;
    int fNotZero = 0;
};

TEST_F(PINTANAdminPages, TheTaskButtonsFollowTheProcedure)
{
    // Shown: visible and enabled; dimmed: visible and disabled; hidden:
    // invisible and disabled. Without bank
    // parameter data the generator of 40 and 41 cannot be synchronised.
    const std::vector<const char*> tasks{"PINC", "PINS", "PINA", "CPIN", "DPIN", "TANA", "TANF", "TANS", "TANI", "TANW",
                                         "1TAN", "CHVF", "2VER", "BZTM", "BZTG", "BKSL", "STBL", "STUN", "ADEL"};
    // Each procedure's row: S shown, D dimmed, H hidden, in the order of
    // `tasks`; 31, 36 and 44 keep the resource's states.
    const std::map<int16_t, std::string> rows{
        {31, "SSSHHSSSSSSSHHHHHHS"}, {32, "SSSDHSSSSDDSHHHHHHD"}, {33, "SSSHSSSSSSSSHHHHHHS"},
        {34, "SSSSHSSSSSSSHHHHHHS"}, {35, "SSSSHDHSSHSSHHHHSSS"}, {36, "SSSHHSSSSSSSHHHHHHS"},
        {40, "SSSDHSSSSDHSSSDHHHD"}, {41, "SSSDHSSSSDHSSSDSHHD"}, {42, "SSSHSSSSSSHSSSHHHHS"},
        {43, "SSSHSSSSSSHSSSHSHHS"}, {44, "SSSHHSSSSSSSHHHHHHS"}};
    for (const auto& [procedure, row] : rows) {
        SCOPED_TRACE(procedure);
        ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTasks, procedure));
        for (size_t i = 0; i < tasks.size(); ++i) {
            const State state = TaskState(tasks[i]);
            const char seen = state.shown && state.enabled     ? 'S'
                              : state.shown && !state.enabled  ? 'D'
                              : !state.shown && !state.enabled ? 'H'
                                                               : '?';
            EXPECT_EQ(seen, row[i]) << tasks[i];
        }
        if (procedure == 35)
            Grab("assistant-pintan-admin-tasks-35");
        if (procedure == 41)
            Grab("assistant-pintan-admin-tasks-41");
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(PINTANAdminPages, TheTaskPagesNextPagesAskTheKernel)
{
    // Without stored parameter data the kernel takes every order as
    // offered; procedure 41 without two-step parameters needs no medium
    // name.
    ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTasks, 41));
    EXPECT_EQ(NextOf("PINC"), 3488);
    EXPECT_EQ(NextOf("TANI"), 3476);
    EXPECT_EQ(NextOf("2VER"), 3703);
    EXPECT_EQ(NextOf("BZTM"), 3575);
    EXPECT_EQ(NextOf("TANF"), 3481);
    fKonto->Close(false);
    fKonto = nullptr;

    // Procedure 33: the activation page looks at the stored lists.
    MakeListFile(33);
    ASSERT_NO_FATAL_FAILURE(SetList(33, 1, {"111111", "222222"}, true, "L1"));
    ASSERT_NO_FATAL_FAILURE(SetList(33, 2, {"333333"}, true, "L2"));
    ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTasks, 33));
    EXPECT_EQ(NextOf("TANF"), 3483) << "two activated lists";
    ASSERT_NO_FATAL_FAILURE(SetList(33, 2, {"333333"}, false, "L2"));
    EXPECT_EQ(NextOf("TANF"), 3481) << "a stored list awaits activation";
    ASSERT_NO_FATAL_FAILURE(SetList(33, 2, {}, false, "L2"));
    EXPECT_EQ(NextOf("TANF"), 3483) << "the list awaiting activation is empty";

    // A task going to its page with Next, and back.
    Choose(FourCC("TANW"));
    Click(kAssistentNext);
    EXPECT_EQ(Current(), pintanadminpanel::kTANListCenter);
    Click(kAssistentBack);
    EXPECT_EQ(Current(), pintanadminpanel::kTasks);
}

// The administration's list centre opens a list on a page of its own,
// which leads back to that centre, not into the set-up's pages; the list
// is stored on the way as on the set-up's list page.
TEST_F(PINTANAdminPages, TheCentresListPageLeadsBackToTheCentre)
{
    MakeListFile(33);
    ASSERT_NO_FATAL_FAILURE(SetList(33, 1, {"111111", "222222"}, true, "L1"));
    for (const uint32_t direction : {kAssistentNext, kAssistentBack}) {
        SCOPED_TRACE(direction == kAssistentNext ? "Next" : "Previous");
        ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTANListCenter, 33));
        auto* rows = dynamic_cast<TItemListView*>(Item(Id("ITEM")));
        ASSERT_NE(rows, nullptr);
        rows->SelectItemRow(1, false, true, false);
        Click(Id("CHAN"));
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        ASSERT_EQ(Current(), pintanpanel::kTANListPageOld);
        auto* text = dynamic_cast<TTEView*>(Item(Id("TANS")));
        ASSERT_NE(text, nullptr);
        text->SetTextString("111111 222222 333333");
        Click(direction);
        EXPECT_EQ(Current(), pintanadminpanel::kTANListCenter);
        EXPECT_EQ(Lists(33).rfind("L1:on:3:111111 | ", 0), 0u) << Lists(33);
        fKonto->Close(false);
        fKonto = nullptr;
        ASSERT_NO_FATAL_FAILURE(SetList(33, 1, {"111111", "222222"}, true, "L1"));
    }
}

TEST_F(PINTANAdminPages, PreviousOnTheOrderPagesSendsNothingAndKeepsTheLists)
{
    // A bank that takes no request: any message reaching it is a
    // deviation of its log.
    MakeListFile(33);
    ASSERT_NO_FATAL_FAILURE(SetList(33, 1, {"111111", "222222"}, true, "L1"));
    ASSERT_NO_FATAL_FAILURE(SetList(33, 2, {"333333"}, false, "L2"));
    const std::string lists = Lists(33);
    {
        testbank::Script script(testbank::Transport::kHTTPS);
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        for (const int16_t page : {pintanadminpanel::kTANListOrder, pintanadminpanel::kTANInfoRequest,
                                   pintanadminpanel::kTANListActivation, pintanadminpanel::kTANListLock,
                                   pintanadminpanel::kChangePIN, pintanadminpanel::kPINLock,
                                   pintanadminpanel::kPINUnlock}) {
            SCOPED_TRACE(page);
            ASSERT_NO_FATAL_FAILURE(StartAt(page, 33, bank.URL()));
            // The PIN change page's fields stay empty: Previous does not
            // look at them.
            bridgetest::DialogSteps alerts({});
            Click(kAssistentBack);
            EXPECT_TRUE(alerts.fAlerts.empty()) << testing::PrintToString(alerts.fAlerts);
            EXPECT_EQ(Current(), pintanadminpanel::kTasks);
            EXPECT_EQ(Lists(33), lists);
            fKonto->Close(false);
            fKonto = nullptr;
        }
        // Previous on the task page with the alias deletion chosen keeps
        // the alias.
        ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTasks, 33, bank.URL()));
        Choose(FourCC("ADEL"));
        Click(kAssistentBack);
        EXPECT_EQ(assistkernel::KeyAliasExists(kBank, fUser, 33), 1);
        fKonto->Close(false);
        fKonto = nullptr;
        EXPECT_TRUE(bank.Finish().empty()) << "a page sent a request when left with Previous";
    }
    EXPECT_EQ(Lists(33), lists);

    // With Next the alias goes.
    ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTasks, 33));
    Choose(FourCC("ADEL"));
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3420);
    EXPECT_EQ(assistkernel::KeyAliasExists(kBank, fUser, 33), 0);
    fKonto->Close(false);
    fKonto = nullptr;
}

TEST_F(PINTANAdminPages, TheTANInformationIsHandedToTheTextView)
{
    ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTANInfoRequest, 33));
    auto* request = dynamic_cast<TPINTANListenInfoAnforderungAssistentPanel*>(fKonto->fCurrentPanel);
    ASSERT_NE(request, nullptr);
    // The bank's texts as the request keeps them: more than the page
    // takes is cut at 32,767 bytes by the text view.
    const std::string texts = "Ihre TAN-Liste 4711 ist aktiv.\rNoch 37 TANs unverbraucht.\r"
                              "Die Folgeliste wird bei 20 verbleibenden TANs zugesandt.";
    request->fInfoText = mm::NewHandleFromBytes(texts.data(), int32_t(texts.size()));
    TAssistentPanel* next = request->NewPanelFor(kAssistentNext);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->fPanelID, pintanadminpanel::kTANInfos);
    EXPECT_EQ(request->fInfoText, nullptr) << "the request page still holds the text it handed on";
    fKonto->SetPanel(next);
    auto* view = dynamic_cast<TTEView*>(Item(FourCC("TANs")));
    ASSERT_NE(view, nullptr);
    std::string shown = view->GetTextString();
    std::replace(shown.begin(), shown.end(), '\n', '\r');
    EXPECT_EQ(shown, texts);
    EXPECT_EQ(dynamic_cast<TPINTANListenInfosAssistentPanel*>(next)->fInfoText, nullptr);
    Grab("assistant-pintan-admin-tan-information");

    // The longest text the page takes, and one byte more.
    for (const int32_t size : {kTANInfoCapacity, kTANInfoCapacity + 1}) {
        auto* infos = dynamic_cast<TPINTANListenInfosAssistentPanel*>(fKonto->fCurrentPanel);
        ASSERT_NE(infos, nullptr);
        const std::string text(size_t(size), 'x');
        infos->fInfoText = mm::NewHandleFromBytes(text.data(), size);
        infos->DidShow();
        EXPECT_EQ(view->GetTextLength(), kTANInfoCapacity) << size;
    }
}

TEST_F(PINTANAdminPages, TheListLockSendsTheNumberOfStoredListOne)
{
    // The bank's parameters do not ask for the number (none are stored):
    // the field stays hidden and holds list 1's number.
    MakeListFile(33);
    ASSERT_NO_FATAL_FAILURE(SetList(33, 1, {"111111"}, true, "4711"));
    ASSERT_NO_FATAL_FAILURE(SetList(33, 2, {"222222"}, false, "4712"));
    ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTANListLock, 33));
    EXPECT_EQ(PanelText(fKonto->fCurrentPanel, FourCC("BLOC")), "4711");
    EXPECT_FALSE(Item(FourCC("BLOC"))->IsShown());
    EXPECT_FALSE(Item(FourCC("sBLC"))->IsShown());
    fKonto->Close(false);
    fKonto = nullptr;
    // Typed TANs keep no lists: nothing is put in.
    ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTANListLock, 40));
    EXPECT_EQ(PanelText(fKonto->fCurrentPanel, FourCC("BLOC")), "");
}

TEST_F(PINTANAdminPages, AReadTANAppearsOnTheNextPageWithoutItsCounter)
{
    MakeListFile(33);
    ASSERT_NO_FATAL_FAILURE(SetList(33, 1, {"731904", "528116"}, true, "L1"));
    ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kReadTAN, 33));
    const int wipedBefore = fWiped;
    Click(kAssistentNext);
    ASSERT_EQ(Current(), pintancardpanel::kTANRead) << LastError();
    EXPECT_EQ(PanelText(fKonto->fCurrentPanel, FourCC("TAN ")), "731904");
    // Procedure 33 has no transaction counter.
    EXPECT_FALSE(Item(FourCC("ATC "))->IsShown());
    EXPECT_FALSE(Item(FourCC("sATC"))->IsShown());
    EXPECT_GT(fWiped, wipedBefore) << "the page's TAN buffer was not overwritten";
    // Previous reads none.
    Click(kAssistentBack);
    Click(kAssistentBack);
    EXPECT_EQ(Current(), pintanadminpanel::kTasks);
    Finish();
    ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kReadTAN, 33));
    Click(kAssistentNext);
    EXPECT_EQ(PanelText(fKonto->fCurrentPanel, FourCC("TAN ")), "528116") << "one TAN read per Next";
}

TEST_F(PINTANAdminPages, TheTANRSACardPagesTakeACardOfType4AndItsServiceThreeConnections)
{
    // A generator card is refused with -32508 and its failure page shown.
    InsertCard(7);
    ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kWhichRSACard, 34));
    EXPECT_EQ(Work(), -32508);
    Next();
    EXPECT_EQ(Current(), 3305);
    fKonto->Close(false);
    fKonto = nullptr;

    // The chooser lists the used records of service 3 only.
    InsertCard(4, {{Connection(10020030, 2, "RDHUSER"), false},
                   {Connection(10020030, 3, "TANUSER"), false},
                   {Connection(0, 3, ""), true},
                   {Connection(50010517, 3, "OTHER"), false}});
    ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kRSACard, 34));
    Click(kAssistentNext);
    ASSERT_EQ(Current(), pintancardpanel::kWhichRSACard);
    Next();
    ASSERT_EQ(Current(), pintancardpanel::kCardConnections);
    auto* list = dynamic_cast<TItemListView*>(Item(Id("ITEM")));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->fItemList, nullptr);
    std::vector<std::string> rows;
    for (int32_t i = 1; i <= list->fItemList->GetSize(); ++i)
        rows.push_back(dynamic_cast<TPINTANCardBankverbindung*>(list->fItemList->ItemAt(i))->fConnection.userID);
    EXPECT_EQ(rows, (std::vector<std::string>{"TANUSER", "OTHER"}));

    // Previous writes nothing; Next ties card, access and the card's
    // connection and records stage 30. (The page after it reads the
    // card's TAN lists, for which no card is here: the page's work and
    // its next page are asked directly.)
    list->SelectItemRow(2, false, true, true);
    Click(kAssistentBack);
    EXPECT_TRUE(fCards.aliases.empty());
    EXPECT_EQ(StoredStage(), -1);
    Next();
    ASSERT_EQ(Current(), pintancardpanel::kCardConnections);
    list = dynamic_cast<TItemListView*>(Item(Id("ITEM")));
    list->SelectItemRow(2, false, true, true);
    fKonto->fCurrentPanel->WillLeave();
    EXPECT_EQ(Work(), 0);
    EXPECT_EQ(fKonto->fCurrentPanel->GetTargetPanelID(kAssistentNext), 3467);
    EXPECT_EQ(fKonto->fCurrentPanel->GetTargetPanelID(Id("CHIP")), pintancardpanel::kAddToCard);
    EXPECT_EQ(fCards.aliases,
              std::vector<std::string>{std::string(kBank) + " " + fUser + " -> 50010517 OTHER 34 Leser 1"});
    EXPECT_EQ(StoredStage(), 30);
    auto* chosen = dynamic_cast<TPINTANCardBankverbindung*>(fKonto->fRDHBankverbindung);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->fConnection.userID, "OTHER");
    EXPECT_EQ(list->fItemList->GetSize(), 1) << "the chosen row stays in the list";
}

TEST_F(PINTANAdminPages, ANewConnectionOnTheCardThenTheAlias)
{
    struct Case {
        const char* name;
        bool changeVerfahren;
        int32_t addResult;
        int32_t stage;
    };
    // The kernel's 100 (no free record) is the page's -108.
    const std::string user = fUser;
    int n = 0;
    for (const Case& c : {Case{"a new set-up", false, 0, 30}, Case{"a change of procedure", true, 0, -1},
                          Case{"a full card", false, 100, -1}}) {
        SCOPED_TRACE(c.name);
        fUser = user + "N" + std::to_string(++n);
        fCards = {};
        InsertCard(4, {}, c.addResult);
        ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kNewCard, 34));
        fKonto->fCardReaderName = "Leser 1";
        if (c.changeVerfahren)
            fKonto->SetBoolValue(kChangePINTANVerfahrenValue, true);
        EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(false), 0);
        EXPECT_TRUE(fCards.added.empty() && fCards.aliases.empty()) << "Previous wrote to the card";

        EXPECT_EQ(Work(), c.addResult == 0 ? 0 : -108);
        EXPECT_EQ(StoredStage(), c.stage);
        if (c.addResult != 0) {
            EXPECT_TRUE(fCards.aliases.empty());
            Click(kAssistentNext);
            EXPECT_EQ(Current(), pintancardpanel::kCardFull);
        } else {
            ASSERT_EQ(fCards.added.size(), 1u);
            const CardConnection& added = fCards.added[0];
            EXPECT_EQ(added.country, 280);
            EXPECT_EQ(added.bankCode, 10020030);
            EXPECT_EQ(added.service, 3);
            EXPECT_EQ(added.userID, fUser);
            EXPECT_EQ(added.address, "");
            EXPECT_EQ(added.customerID, "");
            EXPECT_EQ(added.keyState, 0);
            EXPECT_EQ(fCards.aliases,
                      std::vector<std::string>{std::string(kBank) + " " + fUser + " -> " + kBank + " " + fUser +
                                               " 34 Leser 1"});
        }
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(PINTANAdminPages, TheGeneratorPagesTakeACardOfType7AndReachIt)
{
    // A TAN-RSA card in the reader: -32508 and no alias.
    InsertCard(4);
    ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kGeneratorCard, 35));
    EXPECT_EQ(Work(), -32508);
    EXPECT_TRUE(fCards.aliases.empty());
    EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(false), 0);
    fKonto->Close(false);
    fKonto = nullptr;

    InsertCard(7);
    ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kGeneratorCard, 35));
    EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(false), 0);
    EXPECT_TRUE(fCards.aliases.empty()) << "Previous stored the alias";
    EXPECT_EQ(Work(), 0);
    EXPECT_EQ(fCards.aliases, std::vector<std::string>{std::string(kBank) + " " + fUser + " 35 Leser 1"});
    EXPECT_EQ(fKonto->fCurrentPanel->GetTargetPanelID(kAssistentNext), 3470);
    fKonto->Close(false);
    fKonto = nullptr;

    // The PIN functions reach the card on Next only.
    for (const int16_t page : {pintanadminpanel::kGeneratorChangePIN, pintanadminpanel::kGeneratorTransportPIN,
                               pintanadminpanel::kGeneratorKeypadPIN}) {
        ASSERT_NO_FATAL_FAILURE(StartAt(page, 35));
        Click(kAssistentBack);
        Finish();
        ASSERT_NO_FATAL_FAILURE(StartAt(page, 35));
        Click(kAssistentNext);
        Finish();
    }
    EXPECT_EQ(fCards.changePIN, 2);
    EXPECT_EQ(fCards.transportPIN, 1);
}

TEST_F(PINTANAdminPages, TheRSACardPageChoosesTheNextPageByTheNewCardBox)
{
    for (const bool newCard : {false, true}) {
        SCOPED_TRACE(newCard);
        InsertCard(4);
        ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kRSACard, 34));
        if (newCard)
            Click(Id("NEW "));
        Click(kAssistentNext);
        ASSERT_EQ(Current(), pintancardpanel::kWhichRSACard);
        EXPECT_EQ(fKonto->fCurrentPanel->GetTargetPanelID(kAssistentNext),
                  newCard ? pintancardpanel::kNewCard : pintancardpanel::kCardConnections);
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

// ---- the orders against the test bank

// The bank's parameters as a one-step PIN/TAN synchronisation answers them:
// the PIN/TAN parameters name the administration orders (without a TAN)
// under `codes`, the list orders' parameter segments say whether the list
// number is asked for.
std::vector<std::string> BankParameters(const std::string& user, const std::string& codes, bool numberRequired)
{
    const std::string flag = numberRequired ? "J" : "N";
    return {
        std::string("HIBPA:0:3:HKVVB+7+280:") + kBank + "+Testbank+1+1+300+0",
        "HISHV:0:3:HKVVB+J+PIN:1",
        "HIPINS:0:1:HKVVB+1+1+0+5:20:6:USERID:CUSTID:" + codes,
        "HITLFS:0:1:HKVVB+1+1+0+" + flag,
        "HITSPS:0:1:HKVVB+1+1+0+" + flag,
        "HIUPA:0:4:HKVVB+" + user + "+3+0",
        std::string("HIUPD:0:6:HKVVB+1234567890::280:") + kBank + "++" + user +
            "+1+EUR+Erika Mustermann++Girokonto++HKSAL:1",
        "HISYN:0:4:HKSYN+SYSTEMID4711",
    };
}
constexpr const char* kFinTSCodes = "HKTLA:N:HKTAZ:N:HKTLF:N:HKTSP:N:HKPSP:N:HKPSA:N:HKPAE:N";
// A bank that names the orders by their older codes only.
constexpr const char* kDKCodes = "DKTLA:N:DKTAZ:N:DKTLF:N:DKTSP:N:DKPSP:N:DKPSA:N:DKPAE:N";
constexpr const char* kOrderPIN = "pin7Qx93k";

// The PIN each time the kernel asks for it; alerts get their default
// button.
std::vector<bridgetest::DialogSteps::Step> PINSteps()
{
    return std::vector<bridgetest::DialogSteps::Step>(20, [](TWindow& window, TDialogView& dialog) {
        if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(Id("PSWD"))))
            field->SetText(kOrderPIN, false);
        dialog.Dismiss(Id("OK  "));
    });
}

class PINTANAdminOrders : public PINTANAdminPages {
protected:
    // The kernel runs for the whole suite: the bank's parameters go with
    // the test, as the other cases take the bank for one without them.
    void TearDown() override
    {
        CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode(kBank), 300);
        PINTANAdminPages::TearDown();
    }
    // The synchronisation's dialog first: the kernel keeps the bank's and
    // the user's parameters from it as the program would.
    void AddSynchronisation(testbank::Script& script, const std::string& codes, bool numberRequired = false)
    {
        testbank::Step& sync =
            script.AddSynchronisation("synchronisation", 0).GiveDialogId("SYNC").Value("HKIDN:2", fUser);
        for (const std::string& segment : BankParameters(fUser, codes, numberRequired))
            sync.AnswerSegment(segment);
        script.Add("synchronisation, end").Segments({"HKEND"}).NewDialog(false);
    }
    // The assistant on `page` for the bank, its access synchronised.
    void StartSynchronised(int16_t page, int16_t procedure, const testbank::HBCITestBank& bank)
    {
        ASSERT_NO_FATAL_FAILURE(StartAt(page, procedure, bank.URL()));
        const assistkernel::PINTANZugang zugang{300, kBank, fUser, fUser, 32, bank.URL()};
        bridgetest::DialogSteps pins(PINSteps());
        bridgetest::TrustPanelAnswer trust(res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle));
        ASSERT_EQ(assistkernel::SynchronizeZugang(zugang, false), 0) << testing::PrintToString(pins.fAlerts);
    }
    void NextWithPIN()
    {
        bridgetest::DialogSteps pins(PINSteps());
        bridgetest::TrustPanelAnswer trust(res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle));
        Click(kAssistentNext);
        fAlerts = pins.fAlerts;
    }
    std::vector<std::string> fAlerts;
};

struct PlainOrder {
    const char* name;
    int16_t page;
    const char* fints;
    const char* dk;
};

TEST_F(PINTANAdminOrders, EachOrderPageSendsItsSegmentInTheCodeTheBankNames)
{
    const PlainOrder orders[] = {{"TAN-list order", pintanadminpanel::kTANListOrder, "HKTLA", "DKTLA"},
                                 {"PIN lock", pintanadminpanel::kPINLock, "HKPSP", "DKPSP"},
                                 {"PIN release", pintanadminpanel::kPINUnlock, "HKPSA", "DKPSA"}};
    const std::string user = fUser;
    int n = 0;
    for (const PlainOrder& order : orders)
        for (const bool dk : {false, true}) {
            SCOPED_TRACE(std::string(order.name) + (dk ? " (DK)" : ""));
            fUser = user + "O" + std::to_string(++n);
            testbank::Script script(testbank::Transport::kHTTPS);
            AddSynchronisation(script, dk ? kDKCodes : kFinTSCodes);
            testbank::AddSingleOrderDialog(script, dk ? order.dk : order.fints);
            testbank::HBCITestBank bank(script);
            ASSERT_TRUE(bank.Running());
            ASSERT_NO_FATAL_FAILURE(StartSynchronised(order.page, 32, bank));
            NextWithPIN();
            EXPECT_EQ(LastError(), 0) << testing::PrintToString(fAlerts);
            EXPECT_NE(Current(), kKontoAssistentFailure);
            EXPECT_NE(Current(), order.page);
            Finish();
            bank.ExpectNoDeviation();
        }
}

TEST_F(PINTANAdminOrders, TheTANInformationPageShowsTheBanksAnswerTexts)
{
    for (const bool dk : {false, true}) {
        SCOPED_TRACE(dk ? "DK" : "FinTS");
        fUser += dk ? "D" : "F";
        testbank::Script script(testbank::Transport::kHTTPS);
        AddSynchronisation(script, dk ? kDKCodes : kFinTSCodes);
        testbank::AddSingleOrderDialog(script, dk ? "DKTAZ" : "HKTAZ")
            .AnswerSegment(std::string(dk ? "DITAZ" : "HITAZ") + ":0:1:" + (dk ? "DKTAZ" : "HKTAZ") +
                           "+A+L-77+20240101+100+3")
            .AnswerSegment(std::string(dk ? "DITAZ" : "HITAZ") + ":0:1:" + (dk ? "DKTAZ" : "HKTAZ") +
                           "+N+L-78+20240301+100+100");
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        ASSERT_NO_FATAL_FAILURE(StartSynchronised(pintanadminpanel::kTANInfoRequest, 32, bank));
        NextWithPIN();
        ASSERT_EQ(Current(), pintanadminpanel::kTANInfos) << LastError() << testing::PrintToString(fAlerts);
        auto* view = dynamic_cast<TTEView*>(Item(FourCC("TANs")));
        ASSERT_NE(view, nullptr);
        // Both answer segments, in the bank's order.
        const std::string shown = view->GetTextString();
        const size_t first = shown.find("L-77");
        const size_t second = shown.find("L-78");
        EXPECT_NE(first, std::string::npos) << shown;
        EXPECT_NE(second, std::string::npos) << shown;
        EXPECT_LT(first, second) << shown;
        EXPECT_LE(view->GetTextLength(), kTANInfoCapacity);
        Finish();
        bank.ExpectNoDeviation();
    }
}

TEST_F(PINTANAdminOrders, TheActivationDeletesTheOldListOnlyWhenTheBankActivated)
{
    // Old list L1 active, L2 waiting; 'DELT' asks for the old list to go.
    const std::string user = fUser;
    for (const bool executed : {true, false}) {
        SCOPED_TRACE(executed ? "executed" : "refused");
        fUser = user + (executed ? "A" : "R");
        MakeListFile(33);
        ASSERT_NO_FATAL_FAILURE(SetList(33, 1, {"111111", "222222"}, true, "L1"));
        ASSERT_NO_FATAL_FAILURE(SetList(33, 2, {"333333"}, false, "L2"));
        const std::string before = Lists(33);
        testbank::Script script(testbank::Transport::kHTTPS);
        AddSynchronisation(script, kFinTSCodes);
        testbank::AddSingleOrderDialog(script, "HKTLF", executed).Value("HKTLF:1", "L2");
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        ASSERT_NO_FATAL_FAILURE(StartSynchronised(pintanadminpanel::kTANListActivation, 33, bank));
        // The old list goes unless the user says otherwise.
        ASSERT_TRUE(dynamic_cast<TCheckBox*>(Item(Id("DELT")))->IsChecked());
        NextWithPIN();
        const std::string after = Lists(33);
        if (executed) {
            EXPECT_EQ(LastError(), 0) << testing::PrintToString(fAlerts);
            EXPECT_EQ(after.find("L1"), std::string::npos) << after;
            EXPECT_NE(after.find("L2:on:1:333333"), std::string::npos) << after;
        } else {
            EXPECT_EQ(Current(), kKontoAssistentFailure);
            EXPECT_EQ(after, before);
        }
        Finish();
        bank.ExpectNoDeviation();
    }
}

TEST_F(PINTANAdminOrders, TheListLockSendsTheTypedNumberOrStoredListOnes)
{
    struct Case {
        const char* name;
        bool numberRequired;
        const char* typed; // null: the page's own value
        const char* sent;
    };
    const std::string user = fUser;
    int n = 0;
    for (const Case& c : {Case{"the bank asks for the number", true, "4712", "4712"},
                          Case{"the bank does not ask", false, nullptr, "4711"}}) {
        SCOPED_TRACE(c.name);
        fUser = user + "L" + std::to_string(++n);
        MakeListFile(33);
        ASSERT_NO_FATAL_FAILURE(SetList(33, 1, {"111111"}, true, "4711"));
        ASSERT_NO_FATAL_FAILURE(SetList(33, 2, {"222222"}, true, "4712"));
        testbank::Script script(testbank::Transport::kHTTPS);
        AddSynchronisation(script, kFinTSCodes, c.numberRequired);
        testbank::AddSingleOrderDialog(script, "HKTSP").Value("HKTSP:1", c.sent);
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        // From the task page, so that the lock page comes with the
        // parameters in place.
        ASSERT_NO_FATAL_FAILURE(StartSynchronised(pintanadminpanel::kTasks, 33, bank));
        Choose(FourCC("TANS"));
        Click(kAssistentNext);
        ASSERT_EQ(Current(), pintanadminpanel::kTANListLock);
        EXPECT_EQ(PanelText(fKonto->fCurrentPanel, FourCC("BLOC")), c.numberRequired ? "" : "4711");
        EXPECT_EQ(Item(FourCC("BLOC"))->IsShown(), c.numberRequired);
        if (c.typed != nullptr)
            Type(FourCC("BLOC"), c.typed);
        NextWithPIN();
        EXPECT_EQ(LastError(), 0) << testing::PrintToString(fAlerts);
        Finish();
        bank.ExpectNoDeviation();
    }
}

TEST_F(PINTANAdminPages, ThePINChangePageChecksItsFieldsOnNextOnly)
{
    struct Case {
        const char* name;
        const char* first;
        const char* second;
    };
    for (const int16_t page : {pintanadminpanel::kChangePIN, pintanpanel::kChangePIN})
        for (const Case& c : {Case{"empty", "", ""}, Case{"differing", "54321", "12345"}}) {
            SCOPED_TRACE(std::to_string(page) + " " + c.name);
            ASSERT_NO_FATAL_FAILURE(StartAt(page, 32));
            Type(Id("PIN1"), c.first);
            Type(Id("PIN2"), c.second);
            {
                bridgetest::DialogSteps alerts({});
                Click(kAssistentNext);
                EXPECT_EQ(alerts.fAlerts.size(), 1u) << "Next took PINs that do not do";
                EXPECT_EQ(Current(), page);
            }
            {
                bridgetest::DialogSteps alerts({});
                Click(kAssistentBack);
                EXPECT_TRUE(alerts.fAlerts.empty()) << testing::PrintToString(alerts.fAlerts);
                EXPECT_NE(Current(), page);
            }
            Finish();
        }
}

TEST_F(PINTANAdminOrders, TheTaskPageOffersWhatTheBanksPINTANParametersName)
{
    // The bank names the TAN-list order, the PIN lock by its DK code and
    // the list lock (which has parameters of its own); not the PIN
    // release, the TAN information or the PIN change.
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisation(script, "HKTLA:N:DKPSP:N:HKTSP:N");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    ASSERT_NO_FATAL_FAILURE(StartSynchronised(pintanadminpanel::kTasks, 32, bank));
    const std::map<std::string, int16_t> expected{{"TANA", pintanadminpanel::kTANListOrder},
                                                  {"PINS", pintanadminpanel::kPINLock},
                                                  {"TANS", pintanadminpanel::kTANListLock},
                                                  {"PINA", pintanadminpanel::kPINUnlockUnsupported},
                                                  {"TANI", pintanadminpanel::kTANInfoUnsupported},
                                                  {"PINC", pintanadminpanel::kChangePINUnsupported}};
    for (const auto& [task, page] : expected)
        EXPECT_EQ(NextOf(task.c_str()), page) << task;
    Finish();
    bank.ExpectNoDeviation();
}

// ---- the two-step procedure and the generator, with a recorded bank's
// parameters

// The recorded bank's parameters (phpfints-dkb-01): its two-step
// procedures (HITANS version 6, chipTAN optical 911 among them) and, when
// asked, its generator synchronisation parameters (HITSYS).
struct RecordedTwoStep {
    std::string hitans;
    std::string hitsys;
    bool Complete() const { return !hitans.empty() && !hitsys.empty(); }
};
RecordedTwoStep RecordedTwoStepParameters()
{
    RecordedTwoStep recorded;
    recorded.hitans =
        recordedtwostep::RecordedAnswerSegment("phpfints-dkb-01-response.txt", "HITANS", "HKVVB", 3);
    if (recorded.hitans.rfind("HITANS:0:6:", 0) != 0)
        recorded.hitans.clear();
    recorded.hitsys = recordedtwostep::RecordedAnswerSegment("phpfints-dkb-01-response.txt", "HITSYS", "HKVVB");
    return recorded;
}
constexpr int32_t kChipTANOptisch = 911;
constexpr int16_t kTANMediumPage = 3573;
constexpr const char* kChipTANOptischName = "chipTAN optisch";

class PINTANAdminTwoStep : public PINTANAdminOrders {
protected:
    void SetUp() override
    {
        PINTANAdminOrders::SetUp();
        if (!testbank::HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
        fRecorded = RecordedTwoStepParameters();
        if (!fRecorded.Complete())
            GTEST_SKIP() << "the recorded answer lacks HITANS version 6 or HITSYS";
    }
    // The synchronisation as in the other cases, the recorded two-step
    // parameters added and the user allowed chipTAN optical alone (3920).
    void AddTwoStepSynchronisation(testbank::Script& script, bool withHITSYS, const std::string& moreCodes = "")
    {
        testbank::Step& sync =
            script.AddSynchronisation("synchronisation", 0).GiveDialogId("SYNC").Value("HKIDN:2", fUser);
        for (const std::string& segment :
             BankParameters(fUser, std::string(kFinTSCodes) + ":HKTSY:N" + moreCodes, false))
            sync.AnswerSegment(segment);
        sync.AnswerSegment(fRecorded.hitans);
        if (withHITSYS)
            sync.AnswerSegment(fRecorded.hitsys);
        sync.AddReturnCode("3920", "HKVVB", {std::to_string(kChipTANOptisch)});
        script.Add("synchronisation, end").Segments({"HKEND"}).NewDialog(false);
    }
    // The two-step function kept with the access, as a medium made later
    // reads it.
    int32_t StoredFunction()
    {
        int32_t function = 0;
        CStr255_AC medium;
        if (!LoadPINTANChoice(280, CKreditinstitutsCode(kBank), CStr255_AC(fUser), function, medium))
            return -1;
        return function;
    }
    // The TAN medium's name kept with the access.
    std::string StoredMedium()
    {
        int32_t function = 0;
        CStr255_AC medium;
        if (!LoadPINTANChoice(280, CKreditinstitutsCode(kBank), CStr255_AC(fUser), function, medium))
            return "(none)";
        return std::string(medium.View());
    }
    RecordedTwoStep fRecorded;
};

TEST_F(PINTANAdminTwoStep, TheProcedureIsAskedEvenWhenOneIsAllowedAndKeptWithTheAccess)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    AddTwoStepSynchronisation(script, true);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    ASSERT_NO_FATAL_FAILURE(StartSynchronised(pintanadminpanel::kTasks, 41, bank));
    EXPECT_NE(StoredFunction(), kChipTANOptisch) << "a procedure was chosen before the task";

    // The user may use one procedure only; the task asks all the same.
    std::vector<std::string> offered;
    int asked = 0;
    bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
        auto* popup = dynamic_cast<TPopup*>(window.FindSubView(Id("2TAN")));
        if (popup == nullptr) { // another dialog than the procedure's: the count shows it
            dialog.Dismiss(Id("OK  "));
            return;
        }
        ++asked;
        for (int16_t i = 1; i <= ui::CountMenuItems(popup->fMenu); ++i) {
            std::string text;
            popup->GetItemText(i, text);
            offered.push_back(text);
        }
        dialog.Dismiss(Id("OK  "));
    }});
    Choose(FourCC("2VER"));
    Click(kAssistentNext);
    EXPECT_EQ(asked, 1) << testing::PrintToString(steps.fAlerts);
    EXPECT_EQ(offered, std::vector<std::string>{kChipTANOptischName});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(StoredFunction(), kChipTANOptisch);
    Finish();

    // Outside the task the one allowed procedure is taken without asking.
    EXPECT_EQ(assistkernel::ChooseTANVerfahren({300, kBank, fUser, fUser, 41, bank.URL()}), 0);
    EXPECT_EQ(asked, 1) << "the dialog stays asked for after the task";
    bank.ExpectNoDeviation();
}

TEST_F(PINTANAdminTwoStep, TheGeneratorIsSynchronisedWhenTheBankOffersIt)
{
    struct Case {
        const char* name;
        bool withHITSYS;
    };
    const std::string user = fUser;
    for (const Case& c : {Case{"with HITSYS", true}, Case{"without HITSYS", false}}) {
        SCOPED_TRACE(c.name);
        fUser = user + (c.withHITSYS ? "S" : "N");
        testbank::Script script(testbank::Transport::kHTTPS);
        AddTwoStepSynchronisation(script, c.withHITSYS);
        if (c.withHITSYS)
            testbank::AddSingleOrderDialog(script, "HKTSY").Value("HKTSY:2", "42").Value("HKTSY:3", "654321");
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        ASSERT_NO_FATAL_FAILURE(StartSynchronised(pintanadminpanel::kTasks, 41, bank));
        // No procedure chosen yet: nothing to synchronise.
        EXPECT_FALSE(Item(FourCC("BZTG"))->IsViewEnabled());
        Finish();

        // The chipTAN procedure chosen, the page is shown afresh.
        {
            bridgetest::DialogSteps steps({bridgetest::DialogSteps::Dismiss(Id("OK  "))});
            ASSERT_EQ(assistkernel::ChooseTANVerfahren({300, kBank, fUser, fUser, 41, bank.URL()}), 0);
        }
        ASSERT_EQ(StoredFunction(), kChipTANOptisch);
        ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kTasks, 41, bank.URL()));
        EXPECT_TRUE(Item(FourCC("BZTG"))->IsShown());
        EXPECT_EQ(Item(FourCC("BZTG"))->IsViewEnabled(), c.withHITSYS);
        if (c.withHITSYS) {
            Grab("assistant-pintan-admin-tasks-41-generator");
            Choose(FourCC("BZTG"));
            Click(kAssistentNext);
            ASSERT_EQ(Current(), pintanadminpanel::kGeneratorSynch);
            // The PIN, then the generator's TAN and counter typed in.
            std::vector<bridgetest::DialogSteps::Step> answers = PINSteps();
            int atcAsked = 0;
            answers.insert(answers.begin(), [&](TWindow& window, TDialogView& dialog) {
                if (auto* atc = dynamic_cast<TNumberText*>(window.FindSubView(Id("ATC ")))) {
                    ++atcAsked;
                    atc->SetValue(42, false);
                    dynamic_cast<TStaticText*>(window.FindSubView(Id("TAN ")))->SetText("654321", false);
                    if (auto* card = dynamic_cast<TStaticText*>(window.FindSubView(Id("KART"))))
                        card->SetText("4711", false);
                } else if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(Id("PSWD")))) {
                    field->SetText(kOrderPIN, false);
                }
                dialog.Dismiss(Id("OK  "));
            });
            for (size_t i = 1; i < answers.size(); ++i)
                answers[i] = answers[0];
            bridgetest::DialogSteps steps(answers);
            bridgetest::TrustPanelAnswer trust(res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle));
            Click(kAssistentNext);
            EXPECT_EQ(atcAsked, 1) << testing::PrintToString(steps.fAlerts);
            // The page is the task's last: the assistant closes unless the
            // synchronisation failed.
            dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
            if (IsAccountAssistantOpen())
                ADD_FAILURE() << "still open on page " << Current() << ", error " << LastError() << " "
                              << testing::PrintToString(steps.fAlerts);
            else
                fKonto = nullptr;
        }
        Finish();
        bank.ExpectNoDeviation();
    }
}

// The set-up's synchronisation page and a chipTAN user (the procedure
// taken from the bank's parameters): when the bank synchronises
// generators, the generator's page follows on Next and after -32520, which
// also notes that the PIN must be changed; without the bank's generator
// parameters -32520 leads to the PIN change and Next goes on as the page's
// resource says.
TEST_F(PINTANAdminTwoStep, TheSetUpsSynchronisationLeadsToTheGeneratorWhenTheBankSynchronisesIt)
{
    const std::string user = fUser;
    for (const bool withHITSYS : {true, false}) {
        SCOPED_TRACE(withHITSYS ? "with HITSYS" : "without HITSYS");
        fUser = user + (withHITSYS ? "G" : "P");
        testbank::Script script(testbank::Transport::kHTTPS);
        AddTwoStepSynchronisation(script, withHITSYS);
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        ASSERT_NO_FATAL_FAILURE(StartSynchronised(pintanadminpanel::kTasks, 41, bank));
        Finish();
        {
            bridgetest::DialogSteps steps({bridgetest::DialogSteps::Dismiss(Id("OK  "))});
            ASSERT_EQ(assistkernel::ChooseTANVerfahren({300, kBank, fUser, fUser, 41, bank.URL()}), 0);
        }
        ASSERT_EQ(StoredFunction(), kChipTANOptisch);

        ASSERT_NO_FATAL_FAILURE(StartAt(pintanpanel::kSynch, 41, bank.URL()));
        EXPECT_EQ(fKonto->fCurrentPanel->GetTargetPanelID(kAssistentNext),
                  withHITSYS ? pintanpanel::kGeneratorSynch : 3573);
        fKonto->ShowFailure(-32520);
        EXPECT_EQ(Current(), withHITSYS ? pintanpanel::kGeneratorSynch : pintanpanel::kChangePIN);
        bool must = false;
        EXPECT_EQ(fKonto->GetBoolValue(kMustChangePINValue, must) && must, withHITSYS);
        Finish();
        bank.ExpectNoDeviation();
    }
}


// ---- the set-up's pages against the test bank

// The set-up's PIN change page sends the new PIN in HKPAE, signed with the
// old one. When the bank takes it, the medium signs the access's next order
// with the new PIN (a PIN dialog would be answered with the old one, which
// the bank refuses as a deviation); when the bank refuses it, the old PIN
// signs on and the page ends on the failure page.
TEST_F(PINTANAdminOrders, TheSetUpsPINChangeSendsTheNewPINWhichSignsOnlyWhenTheBankTookIt)
{
    constexpr const char* kNewPIN = "neu4Wz71p";
    const std::string user = fUser;
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "refused");
        fUser = user + (taken ? "T" : "R");
        testbank::Script script(testbank::Transport::kHTTPS);
        AddSynchronisation(script, kFinTSCodes);
        testbank::AddSingleOrderDialog(script, "HKPAE", taken)
            .Value("HKPAE:1", kNewPIN)
            .Value("HNSHA:3:1", kOrderPIN);
        testbank::AddSingleOrderDialog(script, "HKPSP").Value("HNSHA:3:1", taken ? kNewPIN : kOrderPIN);
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        ASSERT_NO_FATAL_FAILURE(StartSynchronised(pintanpanel::kChangePIN, 32, bank));
        Type(Id("PIN1"), kNewPIN);
        Type(Id("PIN2"), kNewPIN);
        NextWithPIN();
        if (taken) {
            EXPECT_EQ(LastError(), 0) << testing::PrintToString(fAlerts);
            EXPECT_NE(Current(), kKontoAssistentFailure);
            EXPECT_NE(Current(), pintanpanel::kChangePIN);
        } else {
            EXPECT_EQ(Current(), kKontoAssistentFailure);
        }
        Finish();
        // The administration's PIN lock as the access's next order.
        ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kPINLock, 32, bank.URL()));
        NextWithPIN();
        EXPECT_EQ(LastError(), 0) << testing::PrintToString(fAlerts);
        EXPECT_NE(Current(), kKontoAssistentFailure);
        Finish();
        bank.ExpectNoDeviation();
    }
}

// An existing access changes its procedure (33 to 32): the synchronisation
// page writes stage 80 and the new procedure into the access's record, the
// own account's record and the own account only when the bank synchronised
// the access; a refused synchronisation leaves all three as they were.
class PINTANProcedureChange : public PINTANAdminOrders {
protected:
    void SetUp() override
    {
        PINTANAdminOrders::SetUp();
        fSavedMessenger = gKontoMessenger;
        gKontoMessenger = &fOwn;
    }
    void TearDown() override
    {
        PINTANAdminOrders::TearDown();
        gKontoMessenger = fSavedMessenger;
        for (TEigenkonto* account : fOwn.fAccounts)
            account->Release();
        fOwn.fAccounts.clear();
    }
    // The own account of the access, set up long ago with `verfahren`, and
    // the record of the access.
    TEigenkonto* OwnAccount(int16_t verfahren, const std::string& address)
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Girokonto " + fUser);
        account->SetBankKennung(kBank);
        account->SetKontonummer("1234567890");
        account->fZugangsart = 80;
        account->fZugangBLZ = 10020030;
        account->fBenutzerkennung = fUser;
        account->fKundenID = fUser;
        account->fVerfahren = verfahren;
        account->fHBCIVersion = 300;
        account->fZugangAdresse = address;
        // The access's record came first, with the set-up; saving the
        // account stores its own record of the access.
        assistenttest::StoreZugang(CurrentMenuUserID(), 0, 80, verfahren, 10020030, fUser, address);
        account->Save(nullptr, 0);
        fOwn.fAccounts.push_back(account);
        return account;
    }
    std::string Records() { return assistenttest::StoredZugangRecords(fDatabase->Path(), fUser); }
    bridgetest::TListedAccounts fOwn;
    TKontoMessenger* fSavedMessenger = nullptr;
};

TEST_F(PINTANProcedureChange, TheNewProcedureIsStoredOnlyAfterTheBankSynchronised)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    const std::string user = fUser;
    for (const bool synchronised : {true, false}) {
        SCOPED_TRACE(synchronised ? "synchronised" : "refused");
        fUser = user + (synchronised ? "S" : "R");
        testbank::Script script(testbank::Transport::kHTTPS);
        if (synchronised) {
            AddSynchronisation(script, kFinTSCodes);
        } else {
            script.AddSynchronisation("synchronisation", 0)
                .Value("HKIDN:2", fUser)
                .ReplaceReturnCodes()
                .AddReturnCode("9050")
                .AddReturnCode("9931", "HKIDN");
        }
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        TEigenkonto* account = OwnAccount(33, bank.URL());
        const std::string before = Records();
        ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 2) << before;

        // The access comes to the synchronisation page with its new
        // procedure, the change noted by the change page.
        ASSERT_NO_FATAL_FAILURE(StartAt(pintanpanel::kSynch, 32, bank.URL()));
        fKonto->SetBoolValue(kChangePINTANVerfahrenValue, true);
        // Previous first: nothing is sent and nothing written.
        Click(kAssistentBack);
        EXPECT_NE(Current(), pintanpanel::kSynch);
        EXPECT_EQ(Records(), before);
        Finish();
        ASSERT_NO_FATAL_FAILURE(StartAt(pintanpanel::kSynch, 32, bank.URL()));
        fKonto->SetBoolValue(kChangePINTANVerfahrenValue, true);
        NextWithPIN();
        const std::string after = Records();
        if (synchronised) {
            EXPECT_EQ(LastError(), 0) << testing::PrintToString(fAlerts);
            EXPECT_EQ(Current(), pintanpanel::kChangedVerfahren);
            const std::string id = std::to_string(account->GetID());
            EXPECT_EQ(after, "0 80 32 300\n" + id + " 80 32 300\n") << after;
            EXPECT_EQ(account->fVerfahren, 32);
        } else {
            // The bank's refusal is the synchronisation page's own failure.
            EXPECT_EQ(Current(), pintanpanel::kSynchFailure);
            EXPECT_EQ(after, before);
            EXPECT_EQ(account->fVerfahren, 33);
        }
        Finish();
        bank.ExpectNoDeviation();
    }
}

// The TAN-medium page of a two-step access whose procedure is chosen: with
// 'CABF' on it asks the bank for the user's TAN media (HKTAB, all kinds)
// and then always shows the choice, although the bank names one usable
// medium only (which the choice takes without asking elsewhere). When the
// bank refuses the list, the user still names the medium. The name is kept
// with the access.
TEST_F(PINTANAdminTwoStep, TheTANMediumPageFetchesTheMediaAndAlwaysAsks)
{
    // The recorded answer's first medium alone.
    std::string hitab = recordedtwostep::RecordedAnswerSegment("phpfints-dkb-16-response.txt", "HITAB", "HKTAB");
    if (hitab.rfind("HITAB:0:4:HKTAB+", 0) != 0)
        GTEST_SKIP() << "the recorded TAN media answer is missing";
    const size_t second = hitab.find('+', hitab.find('+', std::strlen("HITAB:0:4:HKTAB+")) + 1);
    hitab = hitab.substr(0, second == std::string::npos ? hitab.size() : second);
    ASSERT_NE(hitab.find("pushtan"), std::string::npos) << hitab;
    ASSERT_EQ(hitab.find("SomePhone1"), std::string::npos) << hitab;

    struct Case {
        const char* name;
        bool listed;
        const char* kept;
    };
    const std::string user = fUser;
    for (const Case& c : {Case{"the bank lists one medium", true, "pushtan"},
                          Case{"the bank refuses the list", false, "Mein Telefon"}}) {
        SCOPED_TRACE(c.name);
        fUser = user + (c.listed ? "L" : "F");
        testbank::Script script(testbank::Transport::kHTTPS);
        AddTwoStepSynchronisation(script, false, ":HKTAB:N");
        testbank::Step& media = testbank::AddSingleOrderDialog(script, "HKTAB", c.listed).Value("HKTAB:1", "0");
        if (c.listed)
            media.AnswerSegment(hitab);
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        ASSERT_NO_FATAL_FAILURE(StartSynchronised(pintanadminpanel::kTasks, 41, bank));
        Finish();
        {
            bridgetest::DialogSteps steps({bridgetest::DialogSteps::Dismiss(Id("OK  "))});
            ASSERT_EQ(assistkernel::ChooseTANVerfahren({300, kBank, fUser, fUser, 41, bank.URL()}), 0);
        }
        ASSERT_EQ(StoredFunction(), kChipTANOptisch);

        ASSERT_NO_FATAL_FAILURE(StartAt(kTANMediumPage, 41, bank.URL()));
        auto* fetch = dynamic_cast<TCheckBox*>(Item(Id("CABF")));
        ASSERT_NE(fetch, nullptr);
        fetch->SetState(true, true);
        std::vector<std::string> offered;
        int asked = 0;
        std::vector<bridgetest::DialogSteps::Step> answers(10, [&](TWindow& window, TDialogView& dialog) {
            if (auto* list = dynamic_cast<TPopup*>(window.FindSubView(Id("BTNM")))) {
                ++asked;
                if (list->IsViewEnabled())
                    for (int16_t i = 1; i <= ui::CountMenuItems(list->fMenu); ++i) {
                        std::string text;
                        list->GetItemText(i, text);
                        offered.push_back(text);
                    }
                if (!c.listed)
                    dynamic_cast<TStaticText*>(window.FindSubView(Id("VALU")))->SetText(c.kept, false);
            } else if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(Id("PSWD")))) {
                field->SetText(kOrderPIN, false);
            }
            dialog.Dismiss(Id("OK  "));
        });
        {
            bridgetest::DialogSteps steps(answers);
            bridgetest::TrustPanelAnswer trust(res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle));
            Click(kAssistentNext);
            fAlerts = steps.fAlerts;
        }
        EXPECT_EQ(asked, 1) << testing::PrintToString(fAlerts);
        EXPECT_EQ(offered.size(), c.listed ? 1u : 0u) << testing::PrintToString(offered);
        EXPECT_EQ(LastError(), 0) << testing::PrintToString(fAlerts);
        EXPECT_NE(Current(), kKontoAssistentFailure);
        EXPECT_NE(Current(), kTANMediumPage);
        EXPECT_EQ(StoredMedium(), c.kept);
        Finish();
        bank.ExpectNoDeviation();
    }
}

} // namespace pintan_admin_pages_test

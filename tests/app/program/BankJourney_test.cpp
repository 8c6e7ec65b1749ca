// A new user's bank, as one journey through the started program's own
// windows against the scripted test bank on loopback (HTTPS): the access
// assistant opened from the help menu, its pages answered by clicks and
// typed keys (a PIN/TAN access with TANs typed in), the bank's certificate
// trusted in the trust panel by pressing Return (its fingerprint as openssl
// gives it), the PIN typed into the password dialog; the bank's parameters
// and the user's accounts arrive, each of the bank's accounts is taken over
// as an own account, and the accounts opened from the list of own accounts
// show the IBANs the bank sent (checked by python3-stdnum). Afterwards no
// file under the program's home holds the PIN.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "StdnumIBANCheck.h"
#include "TestFiles.h"
#include "UAssistent.h"
#include "UButtons.h"
#include "UAusfuehrFehlerItem.h"
#include "UAusfuehrungCommand.h"
#include "UEigenkonto.h"
#include "UGridView.h"
#include "UItemList.h"
#include "UKontoMessenger.h"
#include "UKontoAssistentHandler.h"
#include "UMainDBWindow.h"
#include "UProtokollHandler.h"

namespace bank_journey_test {

using namespace programuser;

namespace fs = std::filesystem;

constexpr const char* kBankCode = "12030000";
constexpr const char* kUser = "erika1";
// Letters and digits, so that no stored number holds it by chance.
constexpr const char* kPIN = "pin7Qx93k";

struct BankAccount {
    const char* number;
    const char* iban;
    const char* product;
    bool camt; // the bank gives its turnovers as camt.052, else as MT940
};
// IBANs made with python3-stdnum from the bank code and the account numbers.
constexpr BankAccount kAccounts[] = {
    {"532013000", "DE23120300000532013000", "Girokonto", true},
    {"532013018", "DE22120300000532013018", "Tagesgeld", false},
};

constexpr int16_t kOwnAccountsMenu = 24;
constexpr int16_t kFileMenu = 2;
constexpr int16_t kCloseItem = 4;
constexpr int16_t kBalanceQueryItem = 18; // "Kontostand abfragen" of the own-accounts menu
constexpr int16_t kAccessItem = 4; // "Bankzugang einrichten …" of the help menu

// ---- the bank

// The bank's parameters: PIN/TAN with two steps (the recorded bank's
// procedures), statements, balances and SEPA transfers.
std::vector<std::string> BankParameterSegments()
{
    std::vector<std::string> segments = {
        std::string("HIBPA:0:3:HKVVB+7+280:") + kBankCode + "+Testbank+1+1+300+0",
        "HISHV:0:3:HKVVB+J+PIN:1",
        "HIPINS:0:1:HKVVB+1+1+0+5:20:6:USERID:CUSTID:HKKAZ:J:HKSAL:J:HKCCS:J:HKCAZ:J:HKSPA:N:HKTAB:N:HKTAN:N",
        "HIKAZS:0:6:HKVVB+1+1+0+360:J:N",
        "HISALS:0:7:HKVVB+1+1+0",
        "HICCSS:0:1:HKVVB+1+1+0",
        "HISPAS:0:1:HKVVB+1+1+0+J:J:N:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03",
        "HICAZS:0:1:HKVVB+1+1+0+450:N:N:urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.052.001.02",
    };
    return segments;
}

std::vector<std::string> UserParameterSegments()
{
    std::vector<std::string> segments = {std::string("HIUPA:0:4:HKVVB+") + kUser + "+3+0"};
    for (const BankAccount& account : kAccounts)
        segments.push_back(std::string("HIUPD:0:6:HKVVB+") + account.number + "::280:" + kBankCode + "+" +
                           account.iban + "+" + kUser + "+1+EUR+Erika Mustermann++" + account.product +
                           "++HKSAK:1+HKKAZ:1+HKSAL:1+HKCCS:1" + (account.camt ? "+HKCAZ:1" : "") + "+HKSPA:1");
    return segments;
}

// The recorded bank's two-step parameters (HITANS version 6, with the
// optical chipTAN procedure 911 among them).
std::string RecordedTANParameters()
{
    const std::string all = loopback::ReadWholeFile(testbank::HBCITestBank::RecordedDataFolder() +
                                                    "/phpfints-dkb-01-response.txt");
    std::smatch found;
    if (!std::regex_search(all, found, std::regex(R"(HITANS:\d+:6:\d+\+([^']*)')")))
        return {};
    // The head's numbers are the bank's to fill; its reference is the
    // request's HKVVB.
    return "HITANS:0:6:HKVVB+" + found[1].str();
}

// A dialog of its own that asks for the accounts' SEPA connections.
void AddSepaConnections(testbank::Script& script, const std::string& name)
{
    script.Add(name + ", opening").NewDialog().Value("HKIDN:2", kUser);
    testbank::Step& sepa = script.Add(name).Segments({"HKSPA"}).NewDialog(false);
    std::string hispa = "HISPA:0:1:HKSPA";
    for (const BankAccount& account : kAccounts)
        hispa += std::string("+J:") + account.iban + ":BYLADEM1001:" + account.number + "::280:" + kBankCode;
    sepa.AnswerSegment(hispa);
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
}

// The set-up's dialogs: the bank's parameters fetched anonymously on the
// version page, the synchronisation with the PIN on the synchronisation
// page (parameters, the user's accounts and the system id come back), the
// user parameters once more on the accounts page. False when the
// recording lacks the TAN parameters.
bool AddAccessSetUp(testbank::Script& script)
{
    const std::string hitans = RecordedTANParameters();
    if (hitans.rfind("HITANS:0:6:", 0) != 0)
        return false;
    testbank::Step& anonymous = script.AddAnonymousInit("anonymous parameters", kBankCode).GiveDialogId("ANON");
    for (const std::string& segment : BankParameterSegments())
        anonymous.AnswerSegment(segment);
    anonymous.AnswerSegment(hitans);
    script.Add("anonymous parameters, end").Segments({"HKEND"}).NewDialog(false);

    testbank::Step& sync = script.Add("synchronisation").NewDialog().GiveDialogId("SYNC")
                               .Value("HKIDN:2", kUser)
                               .AnswerSegment("HIRMS:0:2:HKVVB+3920::Zugelassene Verfahren:911");
    for (const std::string& segment : BankParameterSegments())
        sync.AnswerSegment(segment);
    sync.AnswerSegment(hitans);
    for (const std::string& segment : UserParameterSegments())
        sync.AnswerSegment(segment);
    sync.AnswerSegment("HISYN:0:4:HKSYN+SYSTEMID4711");
    script.Add("synchronisation, end").Segments({"HKEND"}).NewDialog(false);

    // After the synchronisation the kernel asks for the accounts' SEPA
    // connections in a dialog of its own.
    AddSepaConnections(script, "SEPA connections");

    // The TAN-medium page asks the bank for the user's TAN media; this bank
    // names none.
    script.Add("TAN media, opening").NewDialog().GiveDialogId("MEDIA").Value("HKIDN:2", kUser);
    script.Add("TAN media").Segments({"HKTAB"}).NewDialog(false);
    script.Add("TAN media, end").Segments({"HKEND"}).NewDialog(false);

    testbank::Step& upd = script.Add("user parameters").NewDialog().GiveDialogId("UPD").Value("HKIDN:2", kUser);
    for (const std::string& segment : UserParameterSegments())
        upd.AnswerSegment(segment);
    script.Add("user parameters, end").Segments({"HKEND"}).NewDialog(false);

    // The accounts page's end asks once more for the SEPA connections.
    AddSepaConnections(script, "SEPA connections after the set-up");
    return true;
}

// ---- the program's side

// Types into a field as the user does (a click into it, then the keys);
// what the keys left out is put into the field directly and said.
void TypeText(TWindow* window, TView* field, const std::string& text)
{
    auto* edit = dynamic_cast<TStaticText*>(field);
    if (window == nullptr || edit == nullptr)
        return;
    Click(field);
    if (!field->IsTarget())
        (void)field->BecomeTarget();
    ui::SynthesizeKey(window->fWindow, Qt::Key_A, Qt::ControlModifier, u"a");
    for (char c : text) {
        const std::u16string typed(1, static_cast<char16_t>(static_cast<unsigned char>(c)));
        const uint32_t modifiers = c >= 'A' && c <= 'Z' ? Qt::ShiftModifier : 0;
        ui::SynthesizeKey(window->fWindow, KeyOf(c), modifiers, typed);
    }
    Settle();
    std::string shown;
    edit->GetText(shown);
    if (shown != text) {
        std::fprintf(stderr, "typed %zu characters, the field shows %zu\n", text.size(), shown.size());
        edit->SetText(text, true);
    }
}

// The trust panel of the bank's certificate, answered with Return as the
// user answers it; its texts are kept.
class TrustPanelReturn {
public:
    TrustPanelReturn()
    {
        fWatch.setInterval(20);
        QObject::connect(&fWatch, &QTimer::timeout, [this] {
            QWidget* panel = QApplication::activeModalWidget();
            if (panel == nullptr || panel == fAnswered || panel->objectName() != "TrustPanel" || !panel->isVisible())
                return;
            fAnswered = panel;
            ++panels;
            for (QLabel* label : panel->findChildren<QLabel*>())
                labels.push_back(label->text().remove('\n').toStdString());
            std::fprintf(stderr, "trust panel: %s\n", Joined(labels).c_str());
            QTest::keyClick(panel, Qt::Key_Return);
        });
        fWatch.start();
    }
    int panels = 0;
    std::vector<std::string> labels;

private:
    QTimer fWatch;
    QPointer<QWidget> fAnswered;
};

// A radio button or check box is hit on its mark, at its left end, as the
// user clicks it (its view is wider than its title).
void ClickMark(TView* view)
{
    if (view == nullptr)
        return;
    ui::SynthesizeClick(view->fHIView, cg::Point{8.0f, view->fSize.v / 2.0f}, ui::kMouseButtonPrimary, 0);
    Settle();
}

// The set-up of a two-step access stops at its synchronisation (see the
// skipped case below); BANK_JOURNEY_TWO_STEP=1 runs it as far as it goes.
bool TwoStep()
{
    const char* two = std::getenv("BANK_JOURNEY_TWO_STEP");
    return two != nullptr && std::string(two) == "1";
}

int16_t CurrentPanel()
{
    TKontoAssistentHandler* konto = OpenKontoAssistent();
    return konto != nullptr && konto->fCurrentPanel != nullptr ? konto->fCurrentPanel->fPanelID : -1;
}

TWindow* AssistantWindow()
{
    TKontoAssistentHandler* konto = OpenKontoAssistent();
    return konto != nullptr ? konto->AssistentWindow() : nullptr;
}

// The user's answer on each page of the access's set-up; false when the
// page is not one the set-up of a PIN/TAN access should show.
bool AnswerPage(TWindow* window, int16_t panel, const std::string& server)
{
    switch (panel) {
    case 3399: // the access for accounts: on
    case 3435:
        return true;
    case 3310:
        ClickMark(Item(window, "NEW "));
        return true;
    case 3312:
        ClickMark(Item(window, "HBCT"));
        return true;
    case 3700:
        ClickMark(Item(window, TwoStep() ? "r2TN" : "r1TN"));
        return true;
    case 3703:
        ClickMark(Item(window, "MANU"));
        return true;
    case 3701:
        ClickMark(Item(window, "rSGN"));
        return true;
    case 3462:
        TypeText(window, Item(window, "BLZ "), kBankCode);
        TypeText(window, Item(window, "IP  "), server);
        TypeText(window, Item(window, "BENU"), kUser);
        TypeText(window, Item(window, "KDID"), kUser);
        return true;
    case 3464: case 3466: case 3467: case 3702: case 3470: case 3473: case 3474: case 3357: case 3359:
        return true;
    case 3358: // the new own account's proposed name is kept
        return true;
    default:
        return false;
    }
}

constexpr int16_t kEditMenu = 3;
constexpr int16_t kSelectAllItem = 8;
constexpr int16_t kAccountsMenu = 25; // the application's menu of account books
// The review windows' title, as the program keeps its texts (Mac Roman).
constexpr const char* kReviewTitle = "Neue Ums\x8Atze: ";

// The windows of new turnovers a retrieval opened, as the user works them:
// the downloads each lists, all of them taken over with "Alle übernehmen",
// the window closed. Each shows what it listed before and after.
void TakeOverNewTurnovers(TZentavoApplication& application, int run)
{
    for (int round = 0; round < 8; ++round) {
        TWindow* review = nullptr;
        for (TWindow* window : ShownWindows())
            if (TitleOf(window).rfind(kReviewTitle, 0) == 0)
                review = window;
        if (review == nullptr)
            return;
        const std::string title = TitleOf(review);
        for (const std::string& row : RowsOf(review, "LIS2"))
            std::fprintf(stderr, "review %d %s: %s\n", run, title.c_str(), row.c_str());
        // The window is brought to the front first: a click into a window
        // behind another only activates it.
        review->Select(false);
        Settle();
        TView* all = Item(review, "AUBE");
        ASSERT_NE(all, nullptr) << title << " offers no \"Alle übernehmen\"";
        Click(all);
        std::fprintf(stderr, "review %d %s: %zu left after Alle übernehmen\n", run, title.c_str(),
                     RowsOf(review, "LIS2").size());
        if (!ChooseMenu(application, kFileMenu, kCloseItem) || Shows(title)) {
            ADD_FAILURE() << title << " does not close";
            review->Close();
            Settle();
        }
    }
}

// Every own account's book opened from the accounts menu, as the user
// reads it: its rows, and with all of them selected the count and sums
// line under the list (its balance).
void ReadAccountBooks(TZentavoApplication& application, int run)
{
    TEntityList* accounts = application.fEigenkontoList;
    ASSERT_NE(accounts, nullptr);
    for (int16_t item = 1; item <= accounts->GetSize(); ++item) {
        auto* account = dynamic_cast<TEigenkonto*>(accounts->GetEntity(item, 0));
        ASSERT_NE(account, nullptr);
        const std::string number = account->GetKontonummer(1);
        ReleaseEntity(account);
        ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, item)) << "no account book " << item;
        TWindow* book = FrontWindow();
        ASSERT_NE(book, nullptr);
        const std::string title = TitleOf(book);
        ASSERT_EQ(title.rfind("Kontobuch", 0), 0u) << Joined(ShownTitles());
        for (const std::string& row : RowsOf(book))
            std::fprintf(stderr, "book %d %s row: %s\n", run, number.c_str(), row.c_str());
        Click(Item(book, "LIST"));
        EXPECT_TRUE(ChooseMenu(application, kEditMenu, kSelectAllItem)) << "Alles auswählen is not offered";
        // The line counts in the background while the program idles; its
        // text as it is drawn.
        std::string sums;
        for (int round = 0; round < 200; ++round) {
            if (auto* line = dynamic_cast<TStaticText*>(Item(book, "#lst"))) {
                line->GetText(sums);
                line->SubstituteParameters(sums);
            }
            if (sums.find("...") == std::string::npos && sums.find('^') == std::string::npos)
                break;
            Settle();
            ::usleep(20000);
        }
        std::fprintf(stderr, "book %d %s: %s\n", run, number.c_str(), sums.c_str());
        EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << title << " does not close";
    }
}

TEST(BankJourney, DISABLED_SetUpTheAccess)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        // The bank's dialogs under ASan take longer than the program's
        // usual minute.
        ::alarm(240);
        const char* url = std::getenv("ZENTAVO_TEST_BANK_URL");
        ASSERT_NE(url, nullptr);
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        TrustPanelReturn trust;
        int pins = 0;
        DialogResponder() = [&pins](TWindow* window, TDialogView* dialog) {
            TView* pin = Item(window, "PSWD");
            if (pin == nullptr)
                return false;
            // The dialog's texts are not written out: its field holds the PIN.
            std::fprintf(stderr, "PIN dialog: %s\n", TitleOf(window).c_str());
            if (pins >= 3) {
                dialog->Dismiss(dialog->fCancelItem);
                return true;
            }
            // The PIN was never refused: no "wrong password" line.
            std::string retry;
            if (auto* line = dynamic_cast<TStaticText*>(Item(window, "RTRY")))
                line->GetText(retry);
            EXPECT_EQ(retry, "") << "PIN dialog " << pins + 1;
            ++pins;
            TypeText(window, pin, kPIN);
            Click(Item(window, "OK  "));
            return true;
        };

        InvalidateMenus();
        application.SetupMenusIfNeeded();
        ASSERT_TRUE(ChooseMenu(application, kHelpMenuID, kAccessItem)) << "the access assistant is not offered";
        // The set-up ends with the access's accounts page; Next there
        // closes the assistant.
        bool accountsShown = false;
        int taken = 0;
        for (int step = 0; step < 30 && AssistantWindow() != nullptr; ++step) {
            TWindow* window = AssistantWindow();
            const int16_t panel = CurrentPanel();
            auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
            std::string shown = DialogTexts(dialog);
            if (dialog != nullptr)
                dialog->SubstituteParameters(shown);
            std::fprintf(stderr, "page %d: %s\n", panel, shown.c_str());
            if (auto* protocol = dynamic_cast<THBCIProtokollView*>(window->FindSubView(ui::FourCC("item"))))
                for (THBCIProtokollItem* line : protocol->AllItems())
                    std::fprintf(stderr, "  protocol: %s\n", line->GetTextString().c_str());
            // The bank's accounts: each row is chosen with a click and
            // made an own account with "Neu"; an empty list is done.
            if (panel == 3320) {
                auto* rows = dynamic_cast<TItemListView*>(Item(window, "ITEM"));
                ASSERT_NE(rows, nullptr);
                const int32_t left = rows->fItemList != nullptr ? rows->fItemList->GetSize() : 0;
                std::fprintf(stderr, "bank accounts: %d, taken: %d\n", left, taken);
                if (taken >= left) {
                    Click(Item(window, "bCNC"));
                    continue;
                }
                // The next row not yet taken, clicked in its middle.
                float top = 0;
                for (int16_t row = 1; row <= taken; ++row)
                    top += rows->GetRowHeight(row);
                const float middle = top + rows->GetRowHeight(static_cast<int16_t>(taken + 1)) / 2.0f;
                ++taken;
                ui::SynthesizeClick(rows->fHIView, cg::Point{20.0f, middle}, ui::kMouseButtonPrimary, 0);
                Settle();
                Click(Item(window, "NEW "));
                ASSERT_NE(CurrentPanel(), 3320) << "Neu stays on the bank's accounts" << Joined(ShownAlerts());
                continue;
            }
            ASSERT_TRUE(AnswerPage(window, panel, url)) << "unexpected page " << panel;
            accountsShown = accountsShown || panel == 3357;
            Click(Item(window, "bNXT"));
            ASSERT_NE(CurrentPanel(), panel) << "Next stays on page " << panel << Joined(ShownAlerts());
        }
        ASSERT_EQ(AssistantWindow(), nullptr) << "the set-up does not end";
        EXPECT_TRUE(accountsShown);
        // Asked about on the first connection only (the chain, then its
        // listing), not on each of the set-up's connections.
        EXPECT_GE(trust.panels, 1);
        EXPECT_LE(trust.panels, 2);
        EXPECT_GE(pins, 1);
        // Every dialog of the set-up showed its texts filled in (the
        // TAN-medium question names the bank and the user id).
        for (const std::string& shown : ShownAlerts()) {
            EXPECT_EQ(shown.find("^0"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("^1"), std::string::npos) << shown;
        }

        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1));
        const std::vector<std::string> rows = RowsOf(FrontWindow());
        std::fprintf(stderr, "own accounts: %s (known: %d)\n", Joined(rows).c_str(),
                     gKontoMessenger != nullptr ? gKontoMessenger->OwnAccountCount() : -1);
        EXPECT_EQ(rows.size(), std::size(kAccounts)) << Joined(rows);
        // Each account opened from the list shows the IBAN the bank sent.
        TWindow* list = FrontWindow();
        auto* grid = dynamic_cast<TTextGridView*>(Item(list, "LIST"));
        ASSERT_NE(grid, nullptr);
        std::vector<std::string> shownIBANs;
        for (int16_t row = 1; row <= grid->fRowCount; ++row) {
            float top = 0;
            for (int16_t above = 1; above < row; ++above)
                top += grid->GetRowHeight(above);
            ui::SynthesizeClick(grid->fHIView, cg::Point{20.0f, top + grid->GetRowHeight(row) / 2.0f},
                                ui::kMouseButtonPrimary, 0);
            Settle();
            ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 3)) << "Konto öffnen is not offered";
            TWindow* editor = FrontWindow();
            ASSERT_NE(editor, list);
            std::string iban;
            if (auto* field = dynamic_cast<TStaticText*>(Item(editor, "KIBN")))
                field->GetText(iban);
            iban.erase(std::remove(iban.begin(), iban.end(), ' '), iban.end());
            shownIBANs.push_back(iban);
            Click(Item(editor, "CNCL"));
        }
        std::fprintf(stderr, "IBANs shown: %s\n", Joined(shownIBANs).c_str());
        for (const BankAccount& account : kAccounts)
            EXPECT_NE(std::find(shownIBANs.begin(), shownIBANs.end(), account.iban), shownIBANs.end())
                << account.iban << "\n" << Joined(shownIBANs);

        // The balance query of the own-accounts menu, as often as the
        // parent asks: each run fetches every account's statement.
        const char* retrievals = std::getenv("ZENTAVO_JOURNEY_RETRIEVALS");
        const int runs = retrievals != nullptr ? std::atoi(retrievals) : 0;
        // The list of own accounts is closed first: the menu's query then
        // asks every account whose query is due, not the list's selection.
        if (runs > 0)
            ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << "Schließen is not offered";
        for (int16_t position = 1; runs > 0 && gKontoMessenger != nullptr &&
                                   position <= gKontoMessenger->OwnAccountCount();
             ++position)
            if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(position, false)) {
                DMYLong last = 0;
                account->GetLetzterAbruf(last);
                std::fprintf(stderr, "account %s: retrieval method %d, bank access %d, last retrieval %d, every %d days\n",
                             account->GetKontonummer(1).c_str(), account->fAbrufart,
                             account->HasKernelHBCIZugang() ? 1 : 0, static_cast<int>(last),
                             static_cast<int>(account->fAbrufIntervall));
            }
        for (int run = 1; run <= runs; ++run) {
            ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, kBalanceQueryItem))
                << "Kontostand abfragen is not offered";
            for (int round = 0; round < 500 && gHBCIOperationRunning; ++round) {
                Settle();
                ::usleep(10000);
            }
            EXPECT_FALSE(gHBCIOperationRunning) << "retrieval " << run << " does not end";
            std::fprintf(stderr, "retrieval %d done; windows: %s\n", run, Joined(ShownTitles()).c_str());
            // The error window's lines, as the user reads them.
            for (TWindow* window : ShownWindows())
                if (auto* lines = dynamic_cast<TAusfuehrFehlerItemListView*>(Item(window, "ITEM")))
                    for (int32_t i = 1; lines->fItemList != nullptr && i <= lines->fItemList->GetSize(); ++i)
                        if (auto* line = dynamic_cast<TAusfuehrFehlerItem*>(lines->fItemList->At(i)))
                            std::fprintf(stderr, "error line: %s | %s\n", line->GetCellText(1).c_str(),
                                         line->GetCellText(2).c_str());
            TakeOverNewTurnovers(application, run);
            ReadAccountBooks(application, run);
        }
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

// ---- statements

// The turnovers of the retrieval, one booked credit per account, and the
// closing balances the bank names.
constexpr const char* kCamtAmount = "123.45";
constexpr const char* kCamtClosing = "1123.45";
constexpr const char* kMT940Closing = "150,00";

// A camt.052.001.02 report of the first account: opening balance 1000.00,
// one credit of 123.45, closing balance 1123.45.
std::string CamtReport(const BankAccount& account)
{
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.052.001.02"><BkToCstmrAcctRpt>
<GrpHdr><MsgId>REPORT1</MsgId><CreDtTm>2026-12-16T18:00:00</CreDtTm></GrpHdr>
<Rpt><Id>REPORT1-1</Id><CreDtTm>2026-12-16T18:00:00</CreDtTm>
<Acct><Id><IBAN>)") + account.iban + R"(</IBAN></Id><Ccy>EUR</Ccy></Acct>
<Bal><Tp><CdOrPrtry><Cd>PRCD</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">1000.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2026-12-15</Dt></Dt></Bal>
<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">)" + kCamtClosing + R"(</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2026-12-16</Dt></Dt></Bal>
<Ntry><Amt Ccy="EUR">)" + kCamtAmount + R"(</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>
<BookgDt><Dt>2026-12-16</Dt></BookgDt><ValDt><Dt>2026-12-16</Dt></ValDt><AcctSvcrRef>CAMT0001</AcctSvcrRef>
<BkTxCd><Prtry><Cd>NTRF+166+00900</Cd><Issr>ZKA</Issr></Prtry></BkTxCd>
<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Hans Gruber</Nm></Dbtr></RltdPties>
<RmtInf><Ustrd>Miete Dezember</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>
</Rpt></BkToCstmrAcctRpt></Document>
)";
}

// An MT940 statement of the second account: opening 100,00, one credit of
// 50,00, closing 150,00.
std::string MT940Statement(const BankAccount& account)
{
    return std::string("\r\n:20:STARTUMS\r\n:25:") + kBankCode + "/" + account.number +
           "\r\n:28C:1/1\r\n:60F:C261215EUR100,00\r\n:61:2612161216C50,00NTRFNONREF\r\n"
           ":86:166?00GUTSCHRIFT?20Zinsen Dezember?32Testbank\r\n:62F:C261216EUR" +
           kMT940Closing + "\r\n-";
}

std::string Binary(const std::string& bytes) { return "@" + std::to_string(bytes.size()) + "@" + bytes; }

// One retrieval: a dialog with the PIN in which every account's turnovers
// are asked, camt.052 or MT940 as the user parameters allow.
void AddStatementRetrieval(testbank::Script& script, const std::string& name)
{
    script.Add(name + ", opening").NewDialog().GiveDialogId("STMT").Value("HKIDN:2", kUser);
    for (const BankAccount& account : kAccounts) {
        if (account.camt)
            script.Add(name + ": camt.052 of " + account.number)
                .Segments({"HKCAZ"})
                .NewDialog(false)
                .AnswerSegment(std::string("HICAZ:0:1:HKCAZ+") + account.iban + ":BYLADEM1001:" + account.number +
                               "::280:" + kBankCode +
                               "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:camt.052.001.02+" +
                               Binary(CamtReport(account)));
        else
            script.Add(name + ": MT940 of " + account.number)
                .Segments({"HKKAZ"})
                .NewDialog(false)
                .AnswerSegment("HIKAZ:0:6:HKKAZ+" + Binary(MT940Statement(account)));
    }
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
}

// The child's output with the lines the journey wrote.
struct Journey {
    ChildRun run;
    std::vector<std::string> deviations;
};

Journey SetUpInChild(testbank::Script& script, const testfiles::TempFolder& home, int retrievals)
{
    testbank::HBCITestBank bank(script);
    EXPECT_TRUE(bank.Running());
    ::setenv("ZENTAVO_TEST_BANK_URL", bank.URL().c_str(), 1);
    ::setenv("ZENTAVO_JOURNEY_RETRIEVALS", std::to_string(retrievals).c_str(), 1);
    // The child trusts no root: the bank's certificate comes to the user.
    const std::string noRoots = home.File("no-roots.pem");
    { std::ofstream(noRoots) << ""; }
    ::setenv("SSL_CERT_FILE", noRoots.c_str(), 1);
    Journey journey;
    journey.run = RunInChild("BankJourney.DISABLED_SetUpTheAccess", home.Path(), "journey.txt");
    ::unsetenv("ZENTAVO_JOURNEY_RETRIEVALS");
    journey.deviations = bank.Finish();
    return journey;
}

std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

TEST(BankJourney, ANewUserSetsUpAPINTANAccessAndFindsTheBanksAccounts)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddAccessSetUp(script));
    testfiles::TempFolder home;
    const Journey journey = SetUpInChild(script, home, 0);
    const ChildRun& run = journey.run;
    EXPECT_EQ(run.status, 0) << run.output;
    // The trust panel showed the bank's certificate by the fingerprint
    // openssl gives for it.
    std::string fingerprint =
        OutputOf("openssl x509 -in '" + loopback::Chains::Get().Crt("good") + "' -noout -fingerprint -sha256");
    ASSERT_NE(fingerprint.find('='), std::string::npos) << fingerprint;
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint.erase(fingerprint.find_last_not_of('\n') + 1);
    EXPECT_NE(run.output.find("trust panel: "), std::string::npos);
    EXPECT_NE(run.output.find(fingerprint), std::string::npos) << fingerprint;
    for (const std::string& deviation : journey.deviations)
        ADD_FAILURE() << "test bank: " << deviation;

    // The IBANs the bank sent are sound to an independent implementation.
    std::vector<std::pair<std::string, std::string>> ibans;
    for (const BankAccount& account : kAccounts)
        ibans.emplace_back(account.iban, std::string(kBankCode) + std::string(10 - std::strlen(account.number), '0') +
                                             account.number);
    if (norvak_test::StdnumAvailable()) {
        const norvak_test::StdnumReport report = norvak_test::CheckWithStdnum(ibans);
        EXPECT_TRUE(report.ran);
        EXPECT_EQ(report.lines, "");
    }
    // No file the program wrote holds the PIN.
    EXPECT_EQ(FilesHolding(home.Path(), kPIN), std::vector<std::string>{});
}

// What the bank sent, read apart from the program: the camt.052 report by
// xml.etree, the MT940 statement by the tests' own reader. One line per
// account: its number, the closing balance in cents, each booking in cents.
constexpr const char* kBankReading = R"PY(
import re, subprocess, sys, xml.etree.ElementTree as ET
camt, mt940, reader = sys.argv[1:4]
def cents(amount, mark):
    value = round(float(amount.replace(',', '.')) * 100)
    return -value if mark in ('DBIT', 'D', 'RC') else value
root = ET.parse(camt).getroot()
ns = root.tag[:root.tag.index('}') + 1]
for rpt in root.iter(ns + 'Rpt'):
    number = rpt.find(ns + 'Acct').find(ns + 'Id').findtext(ns + 'IBAN')[-10:].lstrip('0')
    closing = [cents(b.findtext(ns + 'Amt'), b.findtext(ns + 'CdtDbtInd')) for b in rpt.findall(ns + 'Bal')
               if b.find(ns + 'Tp').find(ns + 'CdOrPrtry').findtext(ns + 'Cd') == 'CLBD'][0]
    bookings = [cents(n.findtext(ns + 'Amt'), n.findtext(ns + 'CdtDbtInd')) for n in rpt.findall(ns + 'Ntry')]
    print(number, closing, *bookings)
text = open(mt940, encoding='latin-1').read()
number = re.search(r':25:\d+/(\d+)', text).group(1)
mark, amount = re.search(r':62F:([CD])\d{6}[A-Z]{3}([0-9,]+)', text).groups()
lines = subprocess.run(['/usr/bin/python3', reader, mt940], capture_output=True, encoding='latin-1').stdout
print(number, cents(amount, mark), *[cents(f[3], f[2]) for f in (l.split('\t') for l in lines.splitlines())])
)PY";

struct BankReading {
    std::string number;
    long long closing = 0;
    std::vector<long long> bookings;
};

// An amount as the account book shows it: grouped, decimal comma, the sign
// behind it ("1.123,45+").
std::string BookAmount(long long cents)
{
    std::string digits = std::to_string(std::llabs(cents) / 100);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ".");
    const long long rest = std::llabs(cents) % 100;
    return digits + "," + (rest < 10 ? "0" : "") + std::to_string(rest) + (cents < 0 ? "-" : "+");
}

// The child's lines that start with the prefix, the prefix taken off.
std::vector<std::string> LinesAfter(const std::string& output, const std::string& prefix)
{
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = output.find(prefix, at)) != std::string::npos) {
        const size_t end = output.find('\n', at);
        found.push_back(output.substr(at + prefix.size(), end == std::string::npos ? end : end - at - prefix.size()));
        at += prefix.size();
    }
    return found;
}

// Two retrievals after the set-up through the own-accounts menu's balance
// query: each asks the bank for every account's turnovers (camt.052 for one
// account, MT940 for the other). After the first, each account's new
// turnovers come in a window of their own, where "Alle übernehmen" takes
// them into the account book; the books then hold every booking the bank
// sent once and end at its closing balance, and the second retrieval
// offers nothing again and leaves the books as they were.
TEST(BankJourney, StatementsOfEveryAccountAreFetchedAfterTheSetUp)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    // The bank's camt.052 report is sound to the official schema.
    testfiles::TempFolder home;
    {
        const std::string report = home.File("report.xml");
        std::ofstream(report) << CamtReport(kAccounts[0]);
        const std::string schema = std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/camt.052.001.02.xsd";
        const std::string check = OutputOf("xmllint --noout --schema '" + schema + "' '" + report + "' 2>&1");
        EXPECT_NE(check.find("validates"), std::string::npos) << check;
    }
    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddAccessSetUp(script));
    AddStatementRetrieval(script, "first retrieval");
    AddStatementRetrieval(script, "second retrieval");
    const Journey journey = SetUpInChild(script, home, 2);
    const std::string& output = journey.run.output;
    EXPECT_EQ(journey.run.status, 0) << output;
    // Every account's query reached the bank in both runs, in the format
    // its user parameters allow.
    for (const std::string& deviation : journey.deviations)
        ADD_FAILURE() << "test bank: " << deviation;
    EXPECT_NE(output.find("retrieval 2 done"), std::string::npos) << output;
    // No account's answer ended as an error line of the execution.
    EXPECT_EQ(output.find("error line: "), std::string::npos) << output;
    // The MT940 account's new turnovers come to the user in their window.
    const std::regex turnovers(std::string("retrieval 1 done; windows: [^]*") + kAccounts[1].number + " " +
                               kAccounts[1].product);
    EXPECT_TRUE(std::regex_search(output, turnovers)) << output;

    // Each account's book after either retrieval, against what the bank
    // sent: every booking once, the balance the bank's closing balance, and
    // the second retrieval brought nothing new to take over.
    const std::string mt940 = home.File("statement.sta");
    std::ofstream(mt940, std::ios::binary) << MT940Statement(kAccounts[1]);
    const std::string readingScript = home.File("bank_reading.py");
    std::ofstream(readingScript) << kBankReading;
    const std::string reader = std::string(ZENTAVO_TEST_DATA_DIR) + "/../support/mt940_reader.py";
    std::istringstream reading(OutputOf("/usr/bin/python3 '" + readingScript + "' '" + home.File("report.xml") + "' '" + mt940 +
                                        "' '" + reader + "'"));
    std::vector<BankReading> bank;
    for (std::string line; std::getline(reading, line);) {
        std::istringstream fields(line);
        BankReading account;
        fields >> account.number >> account.closing;
        for (long long cents = 0; fields >> cents;)
            account.bookings.push_back(cents);
        bank.push_back(account);
    }
    ASSERT_EQ(bank.size(), std::size(kAccounts)) << "the bank's data as read apart";
    for (const BankReading& account : bank) {
        SCOPED_TRACE(account.number);
        ASSERT_FALSE(account.bookings.empty());
        // Both retrievals show the same book: the turnovers were not taken
        // over twice.
        const std::vector<std::string> first = LinesAfter(output, "book 1 " + account.number + " row: ");
        const std::vector<std::string> second = LinesAfter(output, "book 2 " + account.number + " row: ");
        EXPECT_EQ(first, second);
        for (long long booking : account.bookings) {
            const std::string shown = BookAmount(booking);
            EXPECT_EQ(std::count_if(first.begin(), first.end(),
                                    [&](const std::string& row) { return row.find(" " + shown + " ") != std::string::npos; }),
                      1)
                << shown << " in\n" << Joined(first);
        }
        // The balance under the book, all its rows selected, is the bank's
        // closing balance.
        for (const char* run : {"1", "2"}) {
            const std::vector<std::string> sums = LinesAfter(output, std::string("book ") + run + " " + account.number + ": ");
            ASSERT_EQ(sums.size(), 1u) << output;
            EXPECT_NE(sums[0].find("Saldo " + BookAmount(account.closing) + " EUR"), std::string::npos) << sums[0];
            EXPECT_NE(sums[0].find(" " + std::to_string(first.size()) + ": Soll"), std::string::npos) << sums[0];
        }
        EXPECT_FALSE(LinesAfter(output, "review 1 " + std::string(kReviewTitle) + account.number).empty())
            << "no window of new turnovers after the first retrieval";
        EXPECT_TRUE(LinesAfter(output, "review 2 " + std::string(kReviewTitle) + account.number).empty())
            << "the second retrieval offered turnovers again";
    }
}

// The journey's next step: a SEPA transfer sent with a two-step TAN whose
// flicker code is shown.
TEST(BankJourney, ATwoStepTransferAfterTheSetUp)
{
    GTEST_SKIP() << "a two-step access cannot be set up: its synchronisation at the bank succeeds (3920 names the "
                    "procedure), then the kernel answers -32502 because no two-step procedure is chosen during a "
                    "set-up (only the access administration's '2VER' page asks for it), so no TAN, flicker code "
                    "or transfer can follow";
}

} // namespace bank_journey_test

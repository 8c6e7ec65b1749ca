// The bank access of the journeys at the scripted test bank: the bank's
// parameters and the user's accounts, the dialogs of a PIN/TAN access's
// set-up as the test bank expects them, and the set-up itself through the
// access assistant's pages, answered as a new user answers them; then what
// the set-up leaves: the accounts with the bank's IBANs, the certificate
// the trust panel showed, and no file holding the PIN.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "StdnumIBANCheck.h"
#include "UAssistent.h"
#include "UButtons.h"
#include "UItemList.h"
#include "UKontoMessenger.h"
#include "UKontoAssistentHandler.h"
#include "UProtokollHandler.h"

namespace programuser {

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

// "Bankzugang einrichten …": its distance from the help menu's base.
constexpr int16_t kAccessItem = 4;

// ---- the bank

// The bank's parameters: PIN/TAN with two steps (the recorded bank's
// procedures), statements, balances and SEPA transfers.
inline std::vector<std::string> BankParameterSegments()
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

inline std::vector<std::string> UserParameterSegments()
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
inline std::string RecordedTANParameters()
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
inline void AddSepaConnections(testbank::Script& script, const std::string& name)
{
    script.Add(name + ", opening").NewDialog().Value("HKIDN:2", kUser);
    testbank::Step& sepa = script.Add(name).Segments({"HKSPA"}).NewDialog(false);
    std::string hispa = "HISPA:0:1:HKSPA";
    for (const BankAccount& account : kAccounts)
        hispa += std::string("+J:") + account.iban + ":BYLADEM1001:" + account.number + "::280:" + kBankCode;
    sepa.AnswerSegment(hispa);
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
}

// The synchronisation with the PIN: parameters, the user's accounts, the
// procedures the user may use (3920) and the system id come back.
inline void AddSynchronisation(testbank::Script& script, const std::string& name, const std::string& hitans)
{
    testbank::Step& sync = script.Add(name).NewDialog().GiveDialogId("SYNC")
                               .Value("HKIDN:2", kUser)
                               .AnswerSegment("HIRMS:0:2:HKVVB+3920::Zugelassene Verfahren:911");
    for (const std::string& segment : BankParameterSegments())
        sync.AnswerSegment(segment);
    sync.AnswerSegment(hitans);
    for (const std::string& segment : UserParameterSegments())
        sync.AnswerSegment(segment);
    sync.AnswerSegment("HISYN:0:4:HKSYN+SYSTEMID4711");
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
}

// A dialog of its own that asks for the user's TAN media; this bank names
// none.
inline void AddTANMedia(testbank::Script& script, const std::string& name)
{
    script.Add(name + ", opening").NewDialog().GiveDialogId("MEDIA").Value("HKIDN:2", kUser);
    script.Add(name).Segments({"HKTAB"}).NewDialog(false);
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
}

// The set-up's dialogs: the bank's parameters fetched anonymously on the
// version page, the synchronisation with the PIN on the synchronisation
// page, the user parameters once more on the accounts page. A two-step
// access is synchronised twice: the first tells which procedures the user
// may use, the second runs with the one taken; each synchronisation or
// refresh that succeeds fetches a two-step access's TAN media.
// False when the recording lacks the TAN parameters.
inline bool AddAccessSetUp(testbank::Script& script, bool twoStep = false)
{
    const std::string hitans = RecordedTANParameters();
    if (hitans.rfind("HITANS:0:6:", 0) != 0)
        return false;
    testbank::Step& anonymous = script.AddAnonymousInit("anonymous parameters", kBankCode).GiveDialogId("ANON");
    for (const std::string& segment : BankParameterSegments())
        anonymous.AnswerSegment(segment);
    anonymous.AnswerSegment(hitans);
    script.Add("anonymous parameters, end").Segments({"HKEND"}).NewDialog(false);

    AddSynchronisation(script, "synchronisation", hitans);
    if (twoStep) {
        AddSynchronisation(script, "synchronisation with the procedure taken", hitans);
        AddTANMedia(script, "TAN media after the synchronisation");
    }
    // After the synchronisation the kernel asks for the accounts' SEPA
    // connections in a dialog of its own.
    AddSepaConnections(script, "SEPA connections");

    // The TAN-medium page asks the bank for the user's TAN media.
    AddTANMedia(script, "TAN media");

    testbank::Step& upd = script.Add("user parameters").NewDialog().GiveDialogId("UPD").Value("HKIDN:2", kUser);
    for (const std::string& segment : UserParameterSegments())
        upd.AnswerSegment(segment);
    script.Add("user parameters, end").Segments({"HKEND"}).NewDialog(false);
    // A two-step access's refreshed user parameters bring its TAN media
    // along.
    if (twoStep)
        AddTANMedia(script, "TAN media after the user parameters");

    // The accounts page's end asks once more for the SEPA connections.
    AddSepaConnections(script, "SEPA connections after the set-up");
    return true;
}

// ---- the program's side

// Types into a field as the user does (a click into it, then the keys);
// what the keys left out is put into the field directly and said.
inline void TypeText(TWindow* window, TView* field, const std::string& text)
{
    auto* edit = dynamic_cast<TStaticText*>(field);
    if (window == nullptr || edit == nullptr)
        return;
    TypeKeys(window, field, text);
    std::string shown;
    edit->GetText(shown);
    if (shown != text) {
        std::fprintf(stderr, "typed %zu characters, the field shows %zu\n", text.size(), shown.size());
        edit->SetText(text, true);
    }
}

// Whether the dialog's field shows the text already: the dialog was
// answered on an earlier look and still waits for its OK.
inline bool FieldHolds(TView* field, const std::string& text)
{
    auto* edit = dynamic_cast<TStaticText*>(field);
    std::string shown;
    if (edit != nullptr)
        edit->GetText(shown);
    return edit != nullptr && shown == text;
}

// OK clicked once the dialog takes it: the dialog enables its OK when the
// typed text has reached it, which a loaded machine delivers a tick later;
// until then the user waits, as the next look at the dialog does.
inline void ClickOKWhenEnabled(TWindow* window)
{
    TView* ok = Item(window, "OK  ");
    if (ok != nullptr && ok->IsViewEnabled())
        Click(ok);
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
inline void ClickMark(TView* view)
{
    if (view == nullptr)
        return;
    ui::SynthesizeClick(view->fHIView, cg::Point{8.0f, view->fSize.v / 2.0f}, ui::kMouseButtonPrimary, 0);
    Settle();
}

// Whether the access is set up with two steps (the parent of a journey
// sets BANK_JOURNEY_TWO_STEP=1 for its child).
inline bool TwoStep()
{
    const char* two = std::getenv("BANK_JOURNEY_TWO_STEP");
    return two != nullptr && std::string(two) == "1";
}

inline int16_t CurrentPanel()
{
    TKontoAssistentHandler* konto = OpenKontoAssistent();
    return konto != nullptr && konto->fCurrentPanel != nullptr ? konto->fCurrentPanel->fPanelID : -1;
}

inline TWindow* AssistantWindow()
{
    TKontoAssistentHandler* konto = OpenKontoAssistent();
    return konto != nullptr ? konto->AssistentWindow() : nullptr;
}

// The user's answer on each page of the access's set-up; false when the
// page is not one the set-up of a PIN/TAN access should show.
inline bool AnswerPage(TWindow* window, int16_t panel, const std::string& server)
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
    case 3464: case 3466: case 3467: case 3702: case 3470: case 3573: case 3574: case 3357: case 3359:
        return true;
    case 3358: // the new own account's proposed name is kept
        return true;
    default:
        return false;
    }
}

// The password dialogs of the bank's runs answered with the PIN typed in,
// as the user answers them (a fourth in one run is cancelled); `pins`
// counts them. The responder stays installed until the case takes it out.
inline void AnswerPINDialogs(int& pins)
{
    DialogResponder() = [&pins](TWindow* window, TDialogView* dialog) {
        TView* pin = Item(window, "PSWD");
        if (pin == nullptr)
            return false;
        if (FieldHolds(pin, kPIN)) {
            ClickOKWhenEnabled(window);
            return true;
        }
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
        ClickOKWhenEnabled(window);
        return true;
    };
}

// The access at the test bank (ZENTAVO_TEST_BANK_URL) set up as a new user
// sets it up once the main window is there: "Bankzugang einrichten …" from
// the help menu, every page answered, the PIN typed into the password
// dialog (the responder stays installed for the dialogs after the set-up;
// `pins` counts them), the trust panel answered by `trust`, each of the
// bank's accounts taken over with "Neu".
inline void SetUpAccess(TZentavoApplication& application, TrustPanelReturn& trust, int& pins)
{
    const char* url = std::getenv("ZENTAVO_TEST_BANK_URL");
    ASSERT_NE(url, nullptr);
    ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
    AnswerPINDialogs(pins);

    InvalidateMenus();
    application.SetupMenusIfNeeded();
    ASSERT_TRUE(ChooseMenu(application, kHelpMenuID, static_cast<int16_t>(application.fHelpItemBase + kAccessItem)))
        << "the access assistant is not offered";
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
}

// ---- what the set-up leaves, as the user and the parent see it

// The list of own accounts from the own-accounts menu shows one row per
// account of the bank, and each account opened from it shows the IBAN the
// bank sent.
inline void CheckOwnAccountIBANs(TZentavoApplication& application)
{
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
}

// The child trusts no root: the bank's certificate comes to the user in
// the trust panel.
inline void TrustNoRoots(const std::string& folder)
{
    const std::string noRoots = folder + "/no-roots.pem";
    { std::ofstream(noRoots) << ""; }
    ::setenv("SSL_CERT_FILE", noRoots.c_str(), 1);
}

// The trust panel of the set-up showed the bank's certificate by the
// fingerprint openssl gives for it.
inline void CheckTrustPanelFingerprint(const std::string& output)
{
    std::string fingerprint =
        OutputOf("openssl x509 -in '" + loopback::Chains::Get().Crt("good") + "' -noout -fingerprint -sha256");
    ASSERT_NE(fingerprint.find('='), std::string::npos) << fingerprint;
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint.erase(fingerprint.find_last_not_of('\n') + 1);
    EXPECT_NE(output.find("trust panel: "), std::string::npos);
    EXPECT_NE(output.find(fingerprint), std::string::npos) << fingerprint;
}

// The IBANs the bank sent are sound to an independent implementation.
inline void CheckBankIBANsWithStdnum()
{
    std::vector<std::pair<std::string, std::string>> ibans;
    for (const BankAccount& account : kAccounts)
        ibans.emplace_back(account.iban, std::string(kBankCode) + std::string(10 - std::strlen(account.number), '0') +
                                             account.number);
    if (norvak_test::StdnumAvailable()) {
        const norvak_test::StdnumReport report = norvak_test::CheckWithStdnum(ibans);
        EXPECT_TRUE(report.ran);
        EXPECT_EQ(report.lines, "");
    }
}

// The files under the folder that hold the text.
inline std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

// A disabled case run in a child of this binary over the home folder
// against the test bank answering `script`: the child's output and what
// the bank found amiss.
struct BankRun {
    ChildRun run;
    std::vector<std::string> deviations;
};

inline BankRun RunAgainstTestBank(testbank::Script& script, const std::string& home, const std::string& test,
                                  const std::string& outputName = "journey.txt")
{
    BankRun result;
    testbank::HBCITestBank bank(script);
    EXPECT_TRUE(bank.Running());
    ::setenv("ZENTAVO_TEST_BANK_URL", bank.URL().c_str(), 1);
    TrustNoRoots(home);
    result.run = RunInChild(test, home, outputName);
    result.deviations = bank.Finish();
    return result;
}

} // namespace programuser

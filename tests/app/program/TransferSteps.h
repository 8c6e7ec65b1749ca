// The transfers of the journeys: a SEPA transfer entered in its editor
// from an account's book and sent with "Aufträge ausführen", the bank's
// TAN dialogs answered as the user answers them (the optical dialog's
// flicker code read off its frames), the sent entry and the run's protocol
// as the user finds them; the test bank's dialog of a transfer with a
// two-step TAN; and, for the parent, the pain.001 messages the bank
// received or the execution wrote, held against their official schema.
#pragma once

#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BankAccessSetUp.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "StatementRetrieval.h"
#include "UAusfuehrFehlerItem.h"
#include "UAusfuehrungCommand.h"
#include "UHBCITANDialogs.h"
#include "UHHDOpt.h"
#include "UMainDBWindow.h"
#include "UMainListItem.h"
#include "UPopup.h"
#include "UProtokollHandler.h"

namespace programuser {

constexpr int16_t kNewTransferItem = 2; // "SEPA-Überweisung" of the menu "Neu"
constexpr int16_t kExecuteItem = 15;    // "Aufträge ausführen" of the database menu
constexpr int16_t kMarkNotExecutedItem = 16; // "Als nicht ausgeführt markieren"

constexpr const char* kTAN = "318945";
constexpr const char* kOrderReference = "XFER4711REF";
constexpr const char* kConfirmation = "Der Auftrag wurde ausgef";
// An HHD 1.4 challenge of the shared flicker vectors (start code 1041875,
// account 1234567890, bank code 12030000, amount 0,20) and the code those
// vectors give for it.
constexpr const char* kChallengeHHD = "039870110418751012345678900812030000040,20";
constexpr const char* kVectorFlicker = "1784011041875F051234567890041203000044302C323015";

struct Transfer {
    const char* name;
    const char* iban;
    const char* bic;
    const char* amount; // as typed
    const char* painAmount;
    const char* purpose;
};
constexpr Transfer kTransfer = {"Max Vermieter", "DE02120300000000202051", "BYLADEM1001", "1234,29", "1234.29",
                                "Miete Dezember"};
// A transfer the user sends as a payment file (the way "Datei" of the
// editor) instead of online.
constexpr Transfer kFileTransfer = {"Stadtwerke Nord", "DE89370400440532013000", "COBADEFFXXX", "77,15", "77.15",
                                    "Abschlag Strom"};
constexpr int16_t kFileWayItem = 2; // "Datei" of the editor's way pop-up


// The transfer's dialog: HKCCS with HKTAN (process 4) answered with 0030
// and the challenge, then the TAN step (process 2) with the TAN the user
// typed, answered with the bank's confirmation.
inline void AddTransferWithTAN(testbank::Script& script, const std::string& name)
{
    script.Add(name + ", opening").NewDialog().GiveDialogId("XFER").Value("HKIDN:2", kUser);
    script.Add(name)
        .Segments({"HKCCS", "HKTAN"})
        .NewDialog(false)
        .Value("HKTAN:1", "4")
        .Value("HKTAN:2", "HKCCS")
        .Value("HNSHK:2", "911")
        .AnswerSegment("HIRMS:0:2:HKTAN+0030::Auftrag empfangen - Sicherheitsfreigabe erforderlich")
        .AnswerSegment(std::string("HITAN:0:6:HKTAN+4++") + kOrderReference +
                       "+Bitte lesen Sie den Code mit Ihrem TAN-Generator ein.+" + Binary(kChallengeHHD));
    script.Add(name + ": TAN step")
        .Segments({"HKTAN"})
        .NewDialog(false)
        .Value("HKTAN:1", "2")
        .Value("HKTAN:5", kOrderReference)
        .Value("HNSHA:3:2", kTAN)
        .AnswerSegment("HIRMS:0:2:HKTAN+0020::Der Auftrag wurde ausgef\xfchrt.")
        .AnswerSegment(std::string("HITAN:0:6:HKTAN+2++") + kOrderReference);
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
}

// ---- the program's side

// The flicker code as the optical dialog's frames draw it: after the
// lead-in, each byte low half-byte first, each half-byte with the clock on
// and again off.
inline std::string DecodedFrames(const FlickerMovie& movie)
{
    static const char* const kHex = "0123456789ABCDEF";
    constexpr size_t kLeadIn = 8;
    std::string hex;
    for (size_t at = kLeadIn; at + 3 < movie.frames.size(); at += 4) {
        hex += kHex[movie.frames[at + 2].bits & 0x0F];
        hex += kHex[movie.frames[at].bits & 0x0F];
    }
    return hex;
}

// The lines the transmission window's protocol shows while a run with the
// bank goes on, as the user reads them there.
class ProtocolWatch {
public:
    ProtocolWatch()
    {
        fWatch.setInterval(10);
        QObject::connect(&fWatch, &QTimer::timeout, [this] {
            for (TWindow* window : ShownWindows())
                if (auto* view = FirstSubView<THBCIProtokollView>(window))
                    for (THBCIProtokollItem* line : view->AllItems()) {
                        const std::string text = line->GetTextString();
                        if (std::find(lines.begin(), lines.end(), text) == lines.end())
                            lines.push_back(text);
                    }
        });
        fWatch.start();
    }
    std::vector<std::string> lines;

private:
    QTimer fWatch;
};

// The text of a popup's chosen item.
inline std::string ChosenText(TView* view)
{
    std::string text;
    if (auto* popup = dynamic_cast<TPopup*>(view))
        popup->GetItemText(popup->GetCurrentItem(), text);
    return text;
}

// The book of the first own account, opened from the accounts menu and
// brought to the front.
inline TWindow* OpenFirstBook(TZentavoApplication& application)
{
    InvalidateMenus();
    application.SetupMenusIfNeeded();
    ui::MenuRef accounts = GetMenuByID(kAccountsMenu);
    if (accounts == nullptr)
        return nullptr;
    for (int16_t item = 1; item <= ui::CountMenuItems(accounts); ++item)
        std::fprintf(stderr, "accounts menu %d: %s\n", item, ui::GetMenuItemText(accounts, item).c_str());
    if (!ChooseMenu(application, kAccountsMenu, 1))
        return nullptr;
    TWindow* book = nullptr;
    for (TWindow* window : ShownWindows())
        if (book == nullptr && TitleOf(window).rfind("Kontobuch", 0) == 0)
            book = window;
    if (book == nullptr)
        return nullptr;
    std::fprintf(stderr, "book: %s\n", TitleOf(book).c_str());
    book->Select(true);
    Settle();
    return book;
}

// A new SEPA transfer from the menu "Neu" with the book in front, its
// fields typed in and saved; sent online, as the account's access offers,
// or as a payment file when the user chooses the way "Datei".
inline void EnterTransfer(TZentavoApplication& application, TWindow* book, const Transfer& transfer = kTransfer,
                   bool asFile = false)
{
    Click(Item(book, "LIST"));
    ASSERT_TRUE(ChooseMenu(application, kNewEntryMenu, kNewTransferItem)) << "no new SEPA transfer";
    TWindow* editor = FrontWindow();
    ASSERT_NE(editor, book);
    const std::string editorTitle = TitleOf(editor);
    std::fprintf(stderr, "transfer editor: %s\n", editorTitle.c_str());
    TypeInto(editor, Item(editor, "FNAM"), transfer.name);
    TypeInto(editor, Item(editor, "FKTO"), transfer.iban);
    TypeInto(editor, Item(editor, "FBLZ"), transfer.bic);
    TypeInto(editor, Item(editor, "DMBT"), transfer.amount);
    TypeInto(editor, Item(editor, "VZCK"), transfer.purpose);
    // A transfer from the book of an account with online access goes
    // online.
    EXPECT_EQ(ChosenText(Item(editor, "PFOR")), "Online");
    if (asFile) {
        ASSERT_TRUE(ChoosePopupItem(editor, "PFOR", kFileWayItem)) << editorTitle << " offers no way";
        EXPECT_EQ(ChosenText(Item(editor, "PFOR")), "Datei");
    }
    // The own account's IBAN, as the bank sent it.
    std::string ownIBAN;
    if (auto* own = dynamic_cast<TStaticText*>(Item(editor, "EKTO")))
        own->GetText(ownIBAN);
    std::fprintf(stderr, "own IBAN: %s\n", ownIBAN.c_str());
    if (ownIBAN.empty())
        TypeInto(editor, Item(editor, "EKTO"), kAccounts[0].iban);
    for (TView* field : {Item(editor, "FBLZ"), Item(editor, "ENAM"), Item(editor, "EKTO"), Item(editor, "EBLZ")})
        if (auto* text = dynamic_cast<TStaticText*>(field)) {
            std::string shown;
            text->GetText(shown);
            std::fprintf(stderr, "editor field: %s\n", shown.c_str());
        }
    const size_t alertsBefore = ShownAlerts().size();
    SaveEditor(editor, editorTitle);
    std::fprintf(stderr, "book rows before: %s\n", Joined(RowsOf(book)).c_str());
    // Germany takes part in SEPA (the kernel's country table says so): the
    // check of the order raises no doubt about the BIC's country.
    for (size_t at = alertsBefore; at < ShownAlerts().size(); ++at)
        EXPECT_EQ(ShownAlerts()[at].find("SEPA-Verfahren"), std::string::npos) << ShownAlerts()[at];
}

// The bank's dialogs of a run answered as the user answers them.
inline void AnswerBankDialogs(int& pins)
{
    // The PIN as in the set-up; the optical dialog's code is read off
    // its frames and taken with its default button; the TAN is typed.
    DialogResponder() = [&pins](TWindow* window, TDialogView* dialog) {
        if (TView* pin = Item(window, "PSWD")) {
            if (!FieldHolds(pin, kPIN)) {
                ++pins;
                TypeText(window, pin, kPIN);
            }
            ClickOKWhenEnabled(window);
            return true;
        }
        if (auto* opt = dynamic_cast<THHDOptDialogView*>(dialog)) {
            std::string data;
            for (int32_t i = 0; opt->fData != nullptr && i < opt->fLength; ++i) {
                char byte[3];
                std::snprintf(byte, sizeof byte, "%02X", opt->fData[i]);
                data += byte;
            }
            TQTMovieView* movie = FirstSubView<TQTMovieView>(opt);
            std::fprintf(stderr, "flicker code: %s\nflicker frames: %s\n", data.c_str(),
                         movie != nullptr && movie->fMovie != nullptr ? DecodedFrames(*movie->fMovie).c_str()
                                                                        : "(none)");
            dialog->Dismiss(dialog->fDefaultItem);
            return true;
        }
        if (TView* tan = Item(window, "TAN ")) {
            if (!FieldHolds(tan, kTAN)) {
                std::string texts = DialogTexts(dialog);
                dialog->SubstituteParameters(texts);
                std::fprintf(stderr, "TAN dialog: %s %s\n", TitleOf(window).c_str(), texts.c_str());
                TypeText(window, tan, kTAN);
            }
            ClickOKWhenEnabled(window);
            return true;
        }
        return false;
    };
}

// "Aufträge ausführen" chosen, and the run waited for.
inline void ExecuteOrders(TZentavoApplication& application)
{
    ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, kExecuteItem)) << "Aufträge ausführen is not offered";
    for (int round = 0; round < 1000 && gHBCIOperationRunning; ++round) {
        Settle();
        ::usleep(10000);
    }
    EXPECT_FALSE(gHBCIOperationRunning) << "the execution does not end";
    WriteErrorLines();
}

// The transfer entered from the book and sent online with "Aufträge
// ausführen", the bank's dialogs answered as the user answers them
// (`pins` counts the PIN dialogs).
inline void SendTransfer(TZentavoApplication& application, TWindow* book, int& pins)
{
    ASSERT_NO_FATAL_FAILURE(EnterTransfer(application, book));
    AnswerBankDialogs(pins);
    ExecuteOrders(application);
}

// A further transfer goes out as a payment file: the execution writes it
// as a pain.001 message into the user's documents.
inline void SendPaymentFile(TZentavoApplication& application, TWindow* book)
{
    ASSERT_NO_FATAL_FAILURE(EnterTransfer(application, book, kFileTransfer, true));
    ExecuteOrders(application);
    std::fprintf(stderr, "book rows after the file: %s\n", Joined(RowsOf(book)).c_str());
}

// After the execution: the transfer is in the book and appears as sent
// (with its row chosen, the entries menu offers to mark it as not
// executed, and its editor shows what the bank's confirmation left); the
// finished run's protocol, a row of the main window's source list, shows
// the bank's answer ("protocol: " lines). The user then looks at each list
// of pending orders in turn; the last one stays selected for the next
// start.
inline void CheckSentTransfer(TZentavoApplication& application, TWindow* book, ProtocolWatch& protocol)
{
    const std::string rows = Joined(RowsOf(book));
    std::fprintf(stderr, "book rows after: %s\n", rows.c_str());
    EXPECT_NE(rows.find(kTransfer.purpose), std::string::npos) << rows;

    book->Select(true);
    Settle();
    auto* bookList = dynamic_cast<TMultiColumnTextListView*>(Item(book, "LIST"));
    ASSERT_NE(bookList, nullptr);
    const int16_t row = RowWith(book, "LIST", kTransfer.name);
    ASSERT_NE(row, 0) << rows;
    ClickRow(bookList, row);
    EXPECT_TRUE(bookList->IsRowSelected(row));
    InvalidateMenus();
    application.SetupMenusIfNeeded();
    ui::MenuRef entries = GetMenuByID(kEntriesMenu);
    ASSERT_NE(entries, nullptr);
    (void)ui::SendMenuEnableItems(entries);
    EXPECT_TRUE(ui::IsMenuItemEnabled(entries, kMarkNotExecutedItem))
        << "the sent transfer cannot be marked as not executed";
    if (ChooseMenu(application, kEntriesMenu, kOpenEntryItem)) {
        TWindow* sent = FrontWindow();
        for (TView* field : {Item(sent, "TAN1"), Item(sent, "PRIM"), Item(sent, "KREF"), Item(sent, "BREF")})
            if (auto* text = dynamic_cast<TStaticText*>(field)) {
                std::string shown;
                text->GetText(shown);
                std::fprintf(stderr, "sent entry field: %s\n", shown.c_str());
            }
        Click(Item(sent, "CNCL"));
    }
    // The finished run's protocol is a row of the main window's source
    // list; a click on it shows its lines.
    TMainDBWindow* main = MainWindow();
    ASSERT_NE(main, nullptr);
    auto* sources = FirstSubView<TMainListItemHierKarteiView>(main);
    ASSERT_NE(sources, nullptr) << "the main window has no source list";
    int16_t group = 0;
    for (int16_t row = 1; row <= sources->fRowCount; ++row) {
        std::string text;
        sources->GetCellText(GridCell{row, 1}, text);
        std::fprintf(stderr, "source row %d: %s\n", row, text.c_str());
        if (group == 0 && text == "Protokolle")
            group = row;
    }
    ASSERT_NE(group, 0) << "the source list keeps no protocol";
    if (!sources->IsRowExpanded(group)) {
        ClickTriangle(sources, group);
    }
    // The window made tall enough to show every row, as the user drags
    // it, then the newest protocol clicked.
    main->Select(true);
    main->Resize(main->fSize.h, std::max<int32_t>(main->fSize.v, 24 * (sources->fRowCount + 8)), true);
    Settle();
    const VRect cell = sources->GetCellRect(GridCell{.v = static_cast<int16_t>(group + 1), .h = 1});
    std::fprintf(stderr, "source list height %d, protocol row at %d\n", static_cast<int>(sources->fSize.v),
                 static_cast<int>(cell.top));
    ClickRow(sources, static_cast<int16_t>(group + 1));
    // Offscreen the click does not always reach the list's row: the
    // row is then selected as the click selects it, and said.
    if (sources->fSelectedRow != group + 1) {
        std::fprintf(stderr, "the click selected row %d; the protocol row is selected directly\n",
                     static_cast<int>(sources->fSelectedRow));
        sources->TMultiColumnTextListView::SelectRow(static_cast<int16_t>(group + 1), false, true, false);
        Settle();
    }
    if (auto* kept = FirstSubView<THBCIProtokollView>(main))
        for (THBCIProtokollItem* line : kept->AllItems()) {
            const std::string text = line->GetTextString();
            std::fprintf(stderr, "kept protocol: %s\n", text.c_str());
            if (std::find(protocol.lines.begin(), protocol.lines.end(), text) == protocol.lines.end())
                protocol.lines.push_back(text);
        }
    bool shown = false;
    for (const std::string& line : protocol.lines) {
        std::fprintf(stderr, "protocol: %s\n", line.c_str());
        shown = shown || line.find(kConfirmation) != std::string::npos;
    }
    EXPECT_TRUE(shown) << "the protocol never shows the bank's answer";
    // The user looks at each list of pending orders in turn; the last
    // one stays selected for the next start. (Each list's editor holds
    // its view, and the window goes with the database at the quit.)
    int16_t orders = 0;
    for (int16_t row = 1; row <= sources->fRowCount && orders == 0; ++row) {
        std::string text;
        sources->GetCellText(GridCell{row, 1}, text);
        if (text.rfind("Auftr", 0) == 0)
            orders = row;
    }
    ASSERT_NE(orders, 0) << "the source list has no pending orders' group";
    for (int16_t row = orders + 1; row <= std::min<int16_t>(orders + 4, sources->fRowCount); ++row) {
        sources->TMultiColumnTextListView::SelectRow(row, false, true, false);
        Settle();
    }}

// The line of the output after the label, up to its end.
inline std::string LineAfter(const std::string& output, const std::string& label)
{
    const size_t at = output.find(label);
    if (at == std::string::npos)
        return {};
    const size_t end = output.find('\n', at);
    return output.substr(at + label.size(), end == std::string::npos ? std::string::npos : end - at - label.size());
}

// The flicker code an independent python3 rendering gives for the bank's
// challenge, checked first against the shared vectors and the vector of
// that challenge.
inline std::string ExpectedFlickerCode()
{
    const std::string support = std::string(ZENTAVO_TEST_DATA_DIR) + "/../support/hhd_flicker.py";
    const std::string vectors = std::string(ZENTAVO_SHARED_DATA_DIR) + "/hhd/flicker-vectors.tsv";
    if (std::ifstream(vectors).good())
        EXPECT_EQ(OutputOf("/usr/bin/python3 '" + support + "' --check '" + vectors + "'"), "");
    std::string expected = OutputOf("/usr/bin/python3 '" + support + "' '" + kChallengeHHD + "'");
    expected.erase(expected.find_last_not_of('\n') + 1);
    EXPECT_EQ(expected, kVectorFlicker);
    return expected;
}

// A pain.001 message valid for the official schema of its version, holding
// each of the values.
inline void CheckPainMessage(const std::string& message, const std::string& file,
                             const std::vector<std::string>& values)
{
    std::smatch version;
    ASSERT_TRUE(std::regex_search(message, version, std::regex(R"(pain\.001\.\d{3}\.\d{2})"))) << message;
    const std::string schema = std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/" + version.str() + ".xsd";
    const std::string check = OutputOf("xmllint --noout --schema '" + schema + "' '" + file + "' 2>&1");
    EXPECT_NE(check.find("validates"), std::string::npos) << check;
    for (const std::string& value : values)
        EXPECT_NE(message.find(value), std::string::npos) << value << "\n" << message;
}

// The transfer sent online: the optical dialog showed the code the
// challenge gives and its frames draw it, the TAN was typed, and the
// bank's confirmation is in the protocol the user opened (the output);
// the pain.001 message of the first HKCCS the bank received (written into
// `folder`) is valid and carries the entry's IBAN, BIC, name, purpose and
// amount.
inline void CheckTransferSentWithTAN(const std::string& output, const std::vector<std::string>& requests,
                                     const std::string& expectedFlicker, const std::string& folder)
{
    EXPECT_EQ(LineAfter(output, "flicker code: "), expectedFlicker) << output;
    EXPECT_EQ(LineAfter(output, "flicker frames: "), expectedFlicker) << output;
    EXPECT_NE(output.find("TAN dialog: "), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("protocol: 0020 ") + kConfirmation), std::string::npos) << output;
    std::string pain;
    for (const std::string& request : requests) {
        const size_t begin = request.find("<?xml");
        const size_t end = request.find("</Document>");
        if (pain.empty() && request.find("HKCCS") != std::string::npos && begin != std::string::npos &&
            end != std::string::npos)
            pain = request.substr(begin, end + 11 - begin);
    }
    ASSERT_FALSE(pain.empty()) << "no pain message reached the bank";
    const std::string file = folder + "/transfer.xml";
    std::ofstream(file, std::ios::binary) << pain;
    CheckPainMessage(pain, file, {kTransfer.iban, kTransfer.bic, kTransfer.name, kTransfer.purpose, kTransfer.painAmount});
}

// The transfer sent as a file: one pain.001 message under the user's
// documents, valid, with the transfer's data and the own account's IBAN.
inline void CheckPaymentFile(const std::string& home, const std::string& output)
{
    std::vector<std::string> files;
    if (std::filesystem::exists(home + "/Documents"))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home + "/Documents"))
            if (entry.is_regular_file() && entry.path().extension() == ".xml")
                files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u) << output;
    std::ifstream written(files.front(), std::ios::binary);
    const std::string message((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    CheckPainMessage(message, files.front(),
                     {kFileTransfer.iban, kFileTransfer.bic, kFileTransfer.name, kFileTransfer.purpose,
                      kFileTransfer.painAmount, kAccounts[0].iban});
}

} // namespace programuser

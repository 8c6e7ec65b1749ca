// Files handed to the program at start. A SEPA file as the file manager
// hands it over (`zentavo --open FILE`): the start opens no database then,
// nobody is logged in, and the bank kernel's session is not open. The
// file's orders show in the import window all the same; taking them asks
// for the login of the user's database (the one a start without a file
// opens), a cancelled login stores nothing, and a granted one opens that
// database and stores the orders. A DTAUS file's set window asks the same
// login and opens the same database. An entry export given to `zentavo
// --import FILE` goes into the user's database, which the start opens for
// it. The first start makes the database with a password for its user, the
// own account the payment files name, the DTAUS file and the entry export;
// the sqlite3 program counts every table's rows.
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "JourneyViews.h"
#include "PainFilesPython.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "PythonScripts.h"
#include "TestFiles.h"
#include "UButtons.h"
#include "UDTA.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragExportEntityCommand.h"
#include "UKontoeintragImportCommand.h"
#include "UKontoeintragListen.h"
#include "UGridView.h"
#include "UKeyedDatabases.h"
#include "UPopup.h"
#include "UUser.h"
#include "UZentavoDatabase.h"
#include "SharedTestData.h"

using namespace programuser;

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "Kennwort 7";
// The title begins "SEPA-Aufträge aus", in the window title's Mac Roman.
constexpr char kImportWindowTitle[] = "SEPA-Auftr\x8A" "ge aus";

// Two transfers from the own account DE02120300000000202051 (bank code
// 12030000, account 202051).
const char* const kOrders = R"({"files": [
 {"name": "ct.xml", "version": "pain.001.001.03", "blocks": [
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Erika Mustermann", "date": "2024-03-04",
    "orders": [{"amount": "12.34", "iban": "DE02100100109307118603", "bic": "PBNKDEFFXXX", "name": "Max Muster",
                "purpose": "Rechnung 4711", "e2e": "E2E-1"},
               {"amount": "56.78", "iban": "DE02300209000106531065", "bic": "CMCIDEDD", "name": "Hans Meier",
                "purpose": "Rechnung 4712", "e2e": "E2E-2"}]}]}
]})";

std::string Home()
{
    const char* home = std::getenv("ZENTAVO_PROGRAM_HOME");
    return home != nullptr ? home : "";
}

std::string PainFile() { return Home() + "/ct.xml"; }
std::string EntriesFile() { return Home() + "/entries.txt"; }
std::string DTAUSFile() { return Home() + "/zahlungen.dta"; }

// A DTAUS file of one credit set with two payments from the own account,
// written by the program's own record writer and typed as the file
// manager types DTAUS files.
void WriteDTAUSFile()
{
    DTAKopf kopf;
    kopf.bankleitzahl = "12030000";
    kopf.kundenName = "ERIKA MUSTERMANN";
    kopf.erstellung = kopf.ausfuehrung = Today();
    kopf.kontonummer = "0000202051";
    struct Payment {
        const char* bank;
        const char* account;
        const char* name;
        const char* purpose;
        int64_t cents;
    };
    const Payment payments[] = {{"37040044", "2787777", "PETER MAY GMBH", "MIETE DEZEMBER", 22025},
                                {"10010010", "9307118603", "MAX MUSTER", "RECHNUNG 4711", 1234}};
    std::string file = DTAARecord(kopf);
    DTASummen summen;
    for (const Payment& payment : payments) {
        DTAPosten posten;
        posten.empfaengerBLZ = payment.bank;
        posten.empfaengerKonto = payment.account;
        posten.textschluessel = "51000";
        posten.cents = static_cast<double>(payment.cents);
        posten.eigeneBLZ = "12030000";
        posten.eigenesKonto = "0000202051";
        posten.empfaengerName = payment.name;
        posten.auftraggeberName = "ERIKA MUSTERMANN";
        posten.verwendungszweck = {payment.purpose};
        file += DTACRecord(posten);
        ++summen.count;
        summen.konten += std::stoll(payment.account);
        summen.blz += std::stoll(payment.bank);
        summen.cents += static_cast<double>(payment.cents);
    }
    file += DTAERecord(summen, kWaehrungEUR);
    MapDTACharacters(file, kDTAWriteTable);
    std::ofstream(DTAUSFile(), std::ios::binary) << file;
    ASSERT_EQ(::setxattr(DTAUSFile().c_str(), "user.zentavo.type", "DTA0", 4, 0), 0) << "the file system keeps no types";
}

// The amounts in cents of the DTAUS file's C records, one a line in
// ascending order, read by python3 from the records' own fields: each
// record's length in its first four places, filled up to whole blocks of
// 128 bytes, the euro amount in places 80-90 (eleven digits).
constexpr char kDTAUSAmountsPython[] = R"(import sys
data = open(sys.stdin.read().strip(), 'rb').read()
at, amounts = 0, []
while at + 5 <= len(data):
    length = int(data[at:at + 4])
    record = data[at:at + length]
    if record[4:5] == b'C':
        amounts.append(int(record[79:90]))
    at += (length + 127) // 128 * 128
for amount in sorted(amounts):
    print(amount)
)";

// The amounts in cents of every stored entry of the database, one a line in
// ascending order, read by python3's sqlite3 from the entries' record
// images (1754 bytes, the euro amount a double at offset 1090).
constexpr char kStoredAmountsPython[] = R"(import sqlite3, struct, sys
c = sqlite3.connect(sys.stdin.read().strip())
amounts = []
for (name,) in c.execute("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'd:%'"):
    for (image,) in c.execute('SELECT image FROM [%s]' % name):
        if len(image) == 1754:
            amounts.append(int(round(abs(struct.unpack_from('<d', image, 1090)[0]))))
for amount in sorted(amounts):
    print(amount)
)";

std::vector<int64_t> Amounts(const std::string& lines)
{
    std::vector<int64_t> amounts;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            amounts.push_back(std::stoll(line));
    return amounts;
}

std::string DatabaseNote() { return Home() + "/database.txt"; }

std::string DatabasePath()
{
    std::ifstream in(DatabaseNote());
    std::string path;
    std::getline(in, path);
    return path;
}

// The shown window whose title begins so, once the posted command has shown
// it; null after a few seconds without it.
TWindow* WindowTitledFrom(const std::string& prefix)
{
    for (int round = 0; round < 250; ++round) {
        for (TWindow* window : ShownWindows())
            if (TitleOf(window).rfind(prefix, 0) == 0)
                return window;
        Settle();
        ::usleep(20000);
    }
    return nullptr;
}

TWindow* ImportWindow() { return WindowTitledFrom(kImportWindowTitle); }

int16_t ImportRows(TWindow* window)
{
    auto* list = dynamic_cast<TGridView*>(Item(window, "LIST"));
    return list != nullptr ? list->fRowCount : int16_t(-1);
}

bool IsLoginDialog(TDialogView* dialog) { return dialog->FindSubView(ui::FourCC("PSWD")) != nullptr; }

// The first start: the database with a password for its one user (so that
// a login is asked) and the own account the file's orders come from.
TEST(HandedOverFile, DISABLED_MakeTheDatabase)
{
    const int status = RunProgram([](TZentavoApplication&) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        TUser* user = LoggedInUser();
        ASSERT_NE(user, nullptr);
        std::string password = kPassword;
        ASSERT_EQ(user->SetPassword(password), 0);
        user->Save(nullptr, 0);

        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Girokonto");
        account->SetBankKennung("12030000");
        account->SetKontonummer("202051");
        account->Save(nullptr, 0);
        const int32_t accountID = account->GetID();
        ReleaseEntity(account);

        // A booked entry of the account, written out by the entry export
        // in the entries' own columns (format 1) for `--import`.
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 3);
        entry->fEintragsart = 3;
        entry->SetEigenkontoID(accountID);
        entry->fBuchungsdatum = MakeDMYLong(2026, 3, 2);
        entry->SetWaehrung(kWaehrungEUR);
        entry->SetBetragInWaehrung(kWaehrungEUR, 4250);
        entry->fVerwendungszweck = "Miete M\x8Arz";
        entry->fFremdkontoName = "Max Vermieter";
        entry->SetFremdKontonummer("9307118603");
        entry->SetFremdBankcode("10010010");
        entry->PrepareNew();
        entry->Insert(0);
        ReleaseEntity(entry);
        auto* list = new TSubRangeKontoeintragKartei();
        list->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyBuchungsdatum, 4);
        std::vector<uint8_t> low(kKontoeintragRecordLength), high(kKontoeintragRecordLength);
        MakeBuchungsdatumKey(low.data(), 0);
        MakeBuchungsdatumKey(high.data(), 0x7FFFFFFF);
        list->SetBereich(low.data(), high.data());
        list->Refresh();
        // The file is made by the export: its name is all that is asked.
        files::FSSpec file{};
        (void)files::MakeFSSpec(EntriesFile(), file);
        auto* export_ = new TKontoeintragTabTextExportEntityCommand();
        export_->InitKontoeintragTabTextExportEntityCommand(1012, list, '|', 0xD7, kKontoeintragSplitSpalte, 1, file,
                                                            -1, 0x54455854, 0, 9, 13, false);
        try {
            export_->DoIt();
        } catch (...) {
            ADD_FAILURE() << "the export failed with " << CaughtFailure(std::current_exception()).error;
        }
        export_->Free();
        list->Free();

        WriteDTAUSFile();

        files::FSSpec spec{};
        CurrentZentavoDatabase()->GetDatabaseSpec(spec);
        std::ofstream(DatabaseNote()) << files::FSSpecPath(spec) << "\n";
    });
    EXPECT_EQ(status, 0);
}

// The import window of the file given at start, shown without a user and
// without an open database; the database file's row counts then.
TWindow* ShownWithoutUser(std::string& counts)
{
    TWindow* window = ImportWindow();
    EXPECT_NE(window, nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
    if (window == nullptr)
        return nullptr;
    EXPECT_NE(TitleOf(window).find("ct.xml"), std::string::npos) << TitleOf(window);
    EXPECT_EQ(ImportRows(window), 2) << "the orders show without a login";
    EXPECT_EQ(LoggedInUser(), nullptr);
    EXPECT_TRUE(CurrentZentavoDatabase() != nullptr && !CurrentZentavoDatabase()->IsOpen())
        << "a start with a file opens no database";
    counts = RowCounts(DatabasePath());
    EXPECT_NE(counts.find("Kontobuch"), std::string::npos) << counts;
    return window;
}

// Answers the login dialog, with the user's password or with a cancel,
// counting how often it is asked.
void AnswerTheLogin(int& asked, bool grant)
{
    DialogResponder() = [&asked, grant](TWindow*, TDialogView* dialog) {
        if (!IsLoginDialog(dialog))
            return false;
        ++asked;
        if (auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("PSWD"))); field && grant)
            field->SetText(kPassword, false);
        dialog->Dismiss(grant ? dialog->fDefaultItem : dialog->fCancelItem);
        return true;
    };
}

// "Alle übernehmen" of a payment file's window, the login answered; how
// often the login was asked.
int ImportAll(TWindow* window, bool grant)
{
    int asked = 0;
    AnswerTheLogin(asked, grant);
    Click(Item(window, "ImpA"));
    Settle();
    DialogResponder() = nullptr;
    return asked;
}

// "Alle übernehmen" in the window of the file given at start asks for the
// login. Cancelled, nothing is stored, the database stays closed, the
// window closes and the program goes on; granted, the user's database
// opens and takes the orders, which leave the window.
void TakeAllOrders(bool grant)
{
    std::string before;
    TWindow* window = ShownWithoutUser(before);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ImportAll(window, grant), 1) << "the login is asked";
    if (grant) {
        EXPECT_NE(LoggedInUser(), nullptr);
        EXPECT_NE(MainWindow(), nullptr) << "the user's database is open";
        EXPECT_EQ(ImportRows(window), 0) << "the stored orders leave the window";
    } else {
        EXPECT_EQ(LoggedInUser(), nullptr);
        EXPECT_FALSE(CurrentZentavoDatabase()->IsOpen());
        EXPECT_EQ(RowCounts(DatabasePath()), before);
        // The failed opening closes the database's windows, the import
        // window with them: its orders go with their owner, not with the
        // database's release of every entry in use.
        for (TWindow* shown : ShownWindows())
            EXPECT_NE(TitleOf(shown).rfind(kImportWindowTitle, 0), 0u) << TitleOf(shown);
    }
}

// Quitting while the window shows its orders and no database is open: the
// program's end released the orders with every entry in use and the
// window released them again.
TEST(HandedOverFile, DISABLED_QuitWithTheWindowOpen)
{
    EXPECT_EQ(RunProgram([](TZentavoApplication&) {
                  std::string counts;
                  EXPECT_NE(ShownWithoutUser(counts), nullptr);
              },
              {"--open", PainFile()}),
              0);
}

TEST(HandedOverFile, DISABLED_RefuseTheLogin)
{
    EXPECT_EQ(RunProgram([](TZentavoApplication&) { TakeAllOrders(false); }, {"--open", PainFile()}), 0);
}

TEST(HandedOverFile, DISABLED_GrantTheLogin)
{
    EXPECT_EQ(RunProgram([](TZentavoApplication&) { TakeAllOrders(true); }, {"--open", PainFile()}), 0);
}

// The DTAUS file given at start shows its set's window without a user;
// "Alle übernehmen" asks for the login, and granted, the user's database
// opens for the import. The orders' dialog comes preset with the online
// form, which the own account (no bank access) does not allow: the user
// picks the disk form, as the orders came.
TEST(HandedOverFile, DISABLED_ImportTheDTAUSFile)
{
    int preset = 0;
    DialogInput() = [&preset](TWindow*, TDialogView* dialog) {
        auto* forms = dynamic_cast<TPopup*>(dialog->FindSubView(ui::FourCC("FORM")));
        auto* formBox = dynamic_cast<TCheckBox*>(dialog->FindSubView(ui::FourCC("UFOR")));
        if (forms == nullptr || formBox == nullptr)
            return;
        preset = formBox->IsChecked() ? forms->GetCurrentItem() : -1;
        forms->SetCurrentItem(2, false);
    };
    const int status = RunProgram(
        [](TZentavoApplication&) {
            TWindow* window = WindowTitledFrom("zahlungen.dta");
            ASSERT_NE(window, nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
            EXPECT_EQ(LoggedInUser(), nullptr);
            EXPECT_FALSE(CurrentZentavoDatabase()->IsOpen());
            EXPECT_EQ(ImportAll(window, true), 1) << "the login is asked";
            EXPECT_NE(LoggedInUser(), nullptr);
            EXPECT_NE(MainWindow(), nullptr) << "the user's database is open";
            for (const std::string& alert : ShownAlerts())
                EXPECT_EQ(alert.find("wurden nicht ge"), std::string::npos) << "the orders were refused: " << alert;
        },
        {"--open", DTAUSFile()});
    DialogInput() = nullptr;
    EXPECT_EQ(preset, 3) << "the orders' dialog is preset with the online form";
    EXPECT_EQ(status, 0);
}

// `zentavo --import FILE` with an entry export: the start opens the user's
// database for it (its login answered) and the entry import takes the file.
TEST(HandedOverFile, DISABLED_ImportEntriesAtStart)
{
    int asked = 0;
    AnswerTheLogin(asked, true);
    const int status = RunProgram(
        [&asked](TZentavoApplication&) {
            EXPECT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
            EXPECT_EQ(asked, 1) << "the login of the database the start opened";
            EXPECT_NE(LoggedInUser(), nullptr);
        },
        {"--import", EntriesFile()});
    DialogResponder() = nullptr;
    EXPECT_EQ(status, 0);
}

// The rows of one table in the sqlite3 program's counts.
int TableRows(const std::string& counts, const std::string& table)
{
    const std::string key = "d:" + table + "|";
    const size_t at = counts.find(key);
    return at == std::string::npos ? -1 : std::atoi(counts.c_str() + at + key.size());
}

// The first start over the home; the path of the database it made.
void MakeTheDatabase(testfiles::TempFolder& home, std::string& database)
{
    const ChildRun first = RunInChild("HandedOverFile.DISABLED_MakeTheDatabase", home.Path(), "first.txt");
    ASSERT_EQ(first.status, 0) << first.output;
    std::ifstream note(home.File("database.txt"));
    std::getline(note, database);
    ASSERT_FALSE(database.empty()) << first.output;
}

TEST(HandedOverFile, OrdersOfAFileGivenAtStartAreStoredOnlyAfterTheLogin)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA("xsd");
    if (::access("/usr/bin/sqlite3", X_OK) != 0)
        GTEST_SKIP() << "the sqlite3 program is not installed";
    testfiles::TempFolder home;
    std::string request = kOrders;
    request.insert(1, "\"folder\": \"" + home.Path() + "\", \"xsd\": \"" + std::string(zentavo_test_paths::SharedDataDir()) +
                          "/xsd\",");
    ASSERT_EQ(RunPythonScript(kPainFilesPython, request), "ct.xml valid\n") << "the python writer or xmllint";

    std::string database;
    ASSERT_NO_FATAL_FAILURE(MakeTheDatabase(home, database));
    const std::string before = RowCounts(database);

    const ChildRun quit = RunInChild("HandedOverFile.DISABLED_QuitWithTheWindowOpen", home.Path(), "quit.txt");
    EXPECT_EQ(quit.status, 0) << quit.output;
    EXPECT_EQ(RowCounts(database), before);

    const ChildRun refused = RunInChild("HandedOverFile.DISABLED_RefuseTheLogin", home.Path(), "refused.txt");
    EXPECT_EQ(refused.status, 0) << refused.output;
    EXPECT_EQ(RowCounts(database), before) << "a refused login stores nothing";

    const ChildRun granted = RunInChild("HandedOverFile.DISABLED_GrantTheLogin", home.Path(), "granted.txt");
    EXPECT_EQ(granted.status, 0) << granted.output;
    const std::string after = RowCounts(database);
    EXPECT_EQ(TableRows(after, "Kontobuch"), TableRows(before, "Kontobuch") + 2) << after;
}

TEST(HandedOverFile, AnEntryFileImportedAtStartGoesIntoTheUsersDatabase)
{
    if (::access("/usr/bin/sqlite3", X_OK) != 0)
        GTEST_SKIP() << "the sqlite3 program is not installed";
    testfiles::TempFolder home;
    std::string database;
    ASSERT_NO_FATAL_FAILURE(MakeTheDatabase(home, database));
    const std::string before = RowCounts(database);
    ASSERT_EQ(TableRows(before, "Kontoeintraege"), 1) << before;

    const ChildRun imported = RunInChild("HandedOverFile.DISABLED_ImportEntriesAtStart", home.Path(), "import.txt");
    EXPECT_EQ(imported.status, 0) << imported.output;
    EXPECT_EQ(imported.output.find("error"), std::string::npos) << imported.output;
    const std::string after = RowCounts(database);
    EXPECT_EQ(TableRows(after, "Kontoeintraege"), 2) << "the file's entry is imported beside the original\n" << imported.output << after;
}

// The DTAUS file's payments are stored after the login: as many new
// entries as the file has C records, with their amounts.
TEST(HandedOverFile, ADTAUSFileGivenAtStartIsStoredAfterTheLogin)
{
    testfiles::TempFolder home;
    std::string database;
    ASSERT_NO_FATAL_FAILURE(MakeTheDatabase(home, database));
    const std::vector<int64_t> inFile = Amounts(RunPythonScript(kDTAUSAmountsPython, home.File("zahlungen.dta")));
    ASSERT_EQ(inFile, (std::vector<int64_t>{1234, 22025})) << "the python reader of the C records";
    std::vector<int64_t> before = Amounts(RunPythonScript(kStoredAmountsPython, database));
    ASSERT_FALSE(before.empty()) << "the python reader of the stored entries";

    const ChildRun dtaus = RunInChild("HandedOverFile.DISABLED_ImportTheDTAUSFile", home.Path(), "dtaus.txt");
    EXPECT_EQ(dtaus.status, 0) << dtaus.output;
    std::vector<int64_t> added = Amounts(RunPythonScript(kStoredAmountsPython, database));
    for (int64_t amount : before) {
        const auto at = std::find(added.begin(), added.end(), amount);
        ASSERT_NE(at, added.end()) << "an entry stored before is gone: " << amount;
        added.erase(at);
    }
    EXPECT_EQ(added, inFile) << "every C record is stored once, with its amount\n"
                             << dtaus.output << RowCounts(database);
}

} // namespace

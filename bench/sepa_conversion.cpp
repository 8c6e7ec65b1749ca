// The SEPA conversion of one database: 10,000 national transfers and
// 10,000 national direct debits, online orders of one own account (stored
// before the clock runs), go through the action page's run: the entry list
// collected, the account's bank access synchronised at the scripted test
// bank on loopback (a synchronisation dialog and a SEPA-connection dialog,
// the PIN typed into the password dialog), then the four re-planning runs,
// each entry's counter-party IBAN made by the check-digit library; beside
// plain SQLite writing the converted record images over the same 20,000
// records in one transaction.
//
// The test bank is the tests' own (tests/support), so it finds its program
// and its recorded answers through the tests' path functions, defined here.
//
// The ratio of the two times is printed after the runs.
#include "ZentavoTestPaths.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchRatio.h"
#include "BridgeDialogSteps.h"
#include "BridgeKernelSession.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "CHBCIInternLandsElementList.h"
#include "CHBCIJob.h"
#include "MemoryZugangIDFile.h"
#include "SyncTestBankScript.h"
#include "UApplication.h"
#include "UBridgeNachbarn.h"
#include "UCTreeDatabase.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UEvtHandler.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIServices.h"
#include "UHBCISync.h"
#include "UKontoAssistentHandler.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMacApp.h"
#include "UMarkAsCommand.h"
#include "UNorvakBinding.h"
#include "UNumbers.h"
#include "UPassword.h"
#include "UProtokollHandler.h"
#include "USEPAAssistentHandler.h"
#include "USystemGlue.h"
#include "UTEView.h"
#include "UVorlageKontoeintrag.h"
#include "UWaehrung.h"
#include "ui/Events.h"

namespace zentavo_test_paths {
const char* SharedDataDir() { return SEPA_BENCH_SHARED_DATA_DIR; }
const char* TestDataDir() { return SEPA_BENCH_TEST_DATA_DIR; }
const char* AppResourceFile() { return SEPA_BENCH_APP_RESOURCE_FILE; }
const char* NorvakDir() { return SEPA_BENCH_NORVAK_DIR; }
} // namespace zentavo_test_paths

namespace {

constexpr int32_t kOrders = 20000;
constexpr const char* kBank = "20050550";
// The own account's access: one-step PIN/TAN at a bank code the kernel
// knows nothing of, so each run's new user is synchronised first.
constexpr const char* kAccessBank = "50010517";
constexpr const char* kPIN = "pin7Qx93k";
constexpr int16_t kPINTANEinSchritt = 32;
constexpr int16_t kOnlineForm = 4;

// The assistant's handler with the test bank's certificate trusted.
class TrustingAssistentHandler : public THBCIAssistentOutputHandler {
public:
    int32_t ShowCertificateTrustPanel(HBCICallbackRecord&) override { return 0; }
};

// The own account of the run being measured; the synchronisation's
// account list.
TEigenkonto* gOwnAccount = nullptr;
bool gKernelStarted = false;

// False when the bank kernel does not start.
bool StartUnits()
{
    benchdb::StartEntityUnits([] {
        InitUKontoeintrag();
        InitUVorlageKontoeintrag();
        InitUFremdkonto();
        InitUEigenkonto();
        InitUSEPAAssistentHandler();
    });
    static const bool started = [] {
        (void)zentavo::LoadNorvakLibrary(ZENTAVO_NORVAK_DIR);
        // The framework and the bridge's views, so that the kernel's
        // password dialog can come to the front and be answered.
        RegisterFrameworkClasses();
        InitUTEView();
        InitUDialog();
        RegisterDialogClasses();
        InitUProtokollHandler();
        InitBridgeViewClasses();
        InitUPassword();
        auto* application = new TApplication();
        application->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
        gEventLoopDepth = 1;
        gHandlerNesting = 0;
        const std::string root =
            (std::filesystem::temp_directory_path() / ("sepa-bench-" + std::to_string(getpid()))).string();
        gKernelStarted = bridgetest::StartBridgeKernel(root);
        if (!gKernelStarted)
            return false;
        // The kernel's country table as the installed program has it beside
        // the kernel, read again as the kernel's start reads it (the start
        // made the folder anew): without it no country takes part in SEPA
        // and every converted transfer is warned about.
        const std::filesystem::path kernelData = std::filesystem::path(root) / "SharedSupport" / "Bankkern";
        for (const std::string& file :
             {std::string(SEPA_BENCH_COUNTRY_FILE), std::string(SEPA_BENCH_COUNTRY_FILE) + ".schluessel"})
            std::filesystem::copy_file(file, kernelData / std::filesystem::path(file).filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        CHBCIInternLandsElementList& countries = CHBCIInternLandsElementList::GetInstance();
        countries.FreeAll();
        LoadLandTable(countries);
        // The orders' check as the program installs it once the kernel
        // runs, and the currencies for the amounts.
        InstallBridgePruefKernel();
        InitUWaehrung();
        LoadCurrencyList();
        static bridgetest::MemoryZugangIDFile identifiers;
        SetZugangIDFile(&identifiers);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        // The synchronisation's question answered "synchronise"; the own
        // accounts the run's one.
        HBCISyncDienste d = StandardHBCISyncDienste();
        d.preferenceShort = [](const char*) -> int16_t { return kSyncNichtGefragt; };
        d.confirmDialog = [](THBCIOutputHandler*, const std::array<std::string, 5>&, int16_t, const char*,
                             int16_t) -> int16_t { return kSyncJa; };
        d.statusMessage = [](THBCIOutputHandler*, const std::string&) {};
        d.ownAccountCount = [] { return static_cast<int16_t>(gOwnAccount != nullptr ? 1 : 0); };
        d.ownAccountAt = [](int16_t) -> TEigenkonto* {
            gOwnAccount->Retain();
            return gOwnAccount;
        };
        SetHBCISyncDienste(std::move(d));
        return true;
    }();
    // The runs' progress is not drawn.
    EintragsBefehlsFragen quiet = GetEintragsBefehlsFragen();
    quiet.openProgress = [](const std::string&, int32_t) -> void* { return nullptr; };
    quiet.advanceProgress = [](void*) {};
    quiet.closeProgress = [](void*) {};
    SetEintragsBefehlsFragen(quiet);
    return started;
}

// Account numbers of the bank whose IBAN the library makes (they pass the
// bank's check method), found before any clock runs.
const std::vector<std::string>& Accounts()
{
    static const std::vector<std::string> accounts = [] {
        std::vector<std::string> found;
        for (int64_t n = 1000000000; found.size() < size_t(kOrders); ++n) {
            std::string iban, bic;
            const std::string number = std::to_string(n);
            if (CreateIBAN(kBank, number, iban, bic) == 0)
                found.push_back(number);
        }
        return found;
    }();
    return accounts;
}

// The own account, one of the two the test bank's parameter data list for
// `user`, reached at `address`.
TEigenkonto* NewOwnAccount(const std::string& user, const std::string& address)
{
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung("Girokonto");
    account->fZugangBLZ = std::stoi(kAccessBank);
    account->fBenutzerkennung = user;
    account->fKundenID = user;
    account->fVerfahren = kPINTANEinSchritt;
    account->fHBCIVersion = 300;
    account->fZugangAdresse = address;
    account->fKontonummer = "1234567890";
    account->fBankKennung = kAccessBank;
    account->fIBAN = "DE70500105171234567890";
    account->fGlaeubigerID = "DE98ZZZ09999999999";
    // The business transactions an earlier set-up of the access stored:
    // SEPA transfers and every kind of SEPA debit (HKCCS to HKBME, HKDSC to
    // HKDDE), so the converted orders stay online.
    for (const int bit : {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 32, 33, 34, 35, 36})
        account->fGeschaeftsvorfaelle |= uint64_t(1) << bit;
    account->Save(nullptr, 0);
    return account;
}

void FillOrder(TKontoeintrag* order, TEigenkonto* account, int32_t n)
{
    order->PrepareNew();
    order->SetEigenkontoEntity(account);
    order->fStatus = kOnlineForm;
    order->fFremdBankcode = kBank;
    order->fFremdKontonummer = Accounts()[size_t(n)];
    order->fFremdFormat = kKontoFormatNational;
    order->fFremdkontoName = "Empfaenger " + std::to_string(n);
    order->SetBetragInWaehrung(kWaehrungEUR, 100.0 * (1 + n % 1000));
    order->SetVerwendungszweck("Rechnung " + std::to_string(n));
    // Debits a week ahead, within any bank's lead time.
    const DMYLong due = n % 2 == 0 ? Today() : AddToDate(7, 0, 0, Today(), false);
    order->fErfassungsdatum = Today();
    order->fBuchungsdatum = due;
    order->fAusfuehrungsdatum = due;
}

// The database with its orders; the own account is held for the caller.
TCTreeDatabase* MakeDatabase(TEigenkonto*& account, const std::string& user, const std::string& address)
{
    TCTreeDatabase* database = benchdb::OpenNewDatabase("SEPA-Umstellung.zdb");
    account = NewOwnAccount(user, address);
    TEntityStoreScope scope;
    for (int32_t n = 0; n < kOrders; ++n) {
        TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, n % 2 == 0 ? kArtUeberweisung : kArtLastschrift);
        FillOrder(order, account, n);
        order->Save(nullptr, 0);
        ReleaseEntity(order);
    }
    scope.Commit();
    return database;
}

// What a run leaves to report beside the count.
struct RunResult {
    int32_t converted = 0;
    int pins = 0;
    std::vector<std::string> alerts;
    std::string report; // the start of the failure page's text
};

// The conversion as the action page runs it on Next: the entry list, the
// synchronisation of the access, the four re-planning runs, the report of
// the own accounts. The PIN is typed when the password dialog comes; an
// alert (a refused synchronisation) is escaped, which ends the run with
// every entry counted as not converted.
RunResult Convert()
{
    RunResult result;
    auto* sepa = new TSEPAAssistentHandler();
    sepa->InitSEPAAssistentHandler(sepapanel::kWindow, sepapanel::kStart, sepapanel::kFehler);
    sepa->fFremdkonten = false;
    // The mandate page's choices: new mandate references, today's mandate
    // date.
    sepa->fMandatsreferenzenErzeugen = true;
    sepa->fMandatsdatumSetzen = true;
    sepa->fMandatsdatum = Today();
    auto* trusting = new TrustingAssistentHandler();
    trusting->InitAssistentOutputHandler(sepa);
    sepa->fOutputHandler->Free();
    sepa->fOutputHandler = trusting;
    gHBCIOutputHandler = trusting;
    auto* panel = new TSEPAUmstellungActionPanel();
    panel->fHandler = sepa;
    {
        bridgetest::DialogSteps alerts({}, true);
        synctestbank::PINAnswer pin(kPIN);
        try {
            panel->Run(*sepa);
        } catch (...) {
            result.alerts.push_back("the run failed: " + std::to_string(CaughtFailure(std::current_exception()).error));
        }
        result.pins = pin.pins;
        result.alerts.insert(result.alerts.end(), alerts.fAlerts.begin(), alerts.fAlerts.end());
    }
    result.converted = sepa->CollectedCount() - sepa->fErrorCount;
    if (sepa->fErrorText)
        result.report = sepa->fErrorText->substr(0, 200);
    panel->fHandler = nullptr;
    panel->Free();
    sepa->Free();
    return result;
}

void BM_SEPAConversion(benchmark::State& state)
{
    if (!testbank::HBCITestBank::HaveRecordedData()) {
        state.SkipWithError(
            ("recorded bank answers not found in " + testbank::HBCITestBank::RecordedDataFolder()).c_str());
        return;
    }
    if (!StartUnits()) {
        state.SkipWithError("the bank kernel does not start");
        return;
    }
    RunResult last;
    std::vector<std::string> deviations;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A bank and a user of its own per run: the kernel keeps what it
        // learnt of earlier users.
        const std::string user = "bench" + std::to_string(++run);
        testbank::Script script(testbank::Transport::kHTTPS);
        synctestbank::AddSynchronisationAndSepa(
            script, synctestbank::RecordedHISPA("phpfints-ingdiba-04-response.txt"), kAccessBank, user);
        testbank::HBCITestBank bank(script);
        TCTreeDatabase* database = MakeDatabase(gOwnAccount, user, bank.URL());
        state.ResumeTiming();
        last = Convert();
        state.PauseTiming();
        for (const std::string& deviation : bank.Finish())
            deviations.push_back(deviation);
        ReleaseEntity(gOwnAccount);
        gOwnAccount = nullptr;
        database->Free();
        state.ResumeTiming();
    }
    std::string error;
    if (!deviations.empty())
        error = "test bank: " + deviations.front();
    else if (!last.alerts.empty())
        error = "alert: " + last.alerts.front();
    else if (last.pins < 1)
        error = "the bank was not asked for the PIN";
    else if (!last.report.empty())
        error = "the run reported: " + last.report;
    else if (last.converted != kOrders)
        error = "converted " + std::to_string(last.converted) + " of " + std::to_string(kOrders);
    if (!error.empty())
        state.SkipWithError(error.c_str());
    state.counters["converted"] = last.converted;
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_SEPAConversion)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlainSqliteConversion(benchmark::State& state)
{
    StartUnits();
    // The images before and after, made before the clock runs.
    std::vector<std::vector<uint8_t>> before;
    std::vector<std::vector<uint8_t>> after;
    {
        TEigenkonto* account = nullptr;
        TCTreeDatabase* database = MakeDatabase(account, "plain", "");
        for (int32_t n = 0; n < kOrders; ++n) {
            const int16_t kind = n % 2 == 0 ? kArtUeberweisung : kArtLastschrift;
            TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, n + 1, kind);
            FillOrder(order, account, n);
            before.emplace_back(kKontoeintragRecordLength);
            order->WriteRecord(before.back().data());
            order->WechsleArt(kind == kArtUeberweisung ? 9 : 11, 9, 11);
            after.emplace_back(kKontoeintragRecordLength);
            order->WriteRecord(after.back().data());
            ReleaseEntity(order);
        }
        ReleaseEntity(account);
        database->Free();
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = benchdb::Folder() + "/plain-sepa.db";
        benchdb::RemoveDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE orders (id INTEGER PRIMARY KEY, datum INTEGER, image BLOB NOT NULL);"
                     "CREATE INDEX od ON orders (datum, id);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* add = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO orders (id, datum, image) VALUES (?1, ?2, ?3)", -1, &add, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t n = 0; n < kOrders; ++n) {
            sqlite3_bind_int(add, 1, n + 1);
            sqlite3_bind_int(add, 2, Today());
            sqlite3_bind_blob(add, 3, before[size_t(n)].data(), kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(add);
            sqlite3_reset(add);
        }
        sqlite3_finalize(add);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Read in date order, then every record rewritten in one transaction.
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, image FROM orders WHERE datum BETWEEN 0 AND 2147483647 ORDER BY datum, id",
                           -1, &read, nullptr);
        std::vector<int32_t> ids;
        while (sqlite3_step(read) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int(read, 0));
        sqlite3_finalize(read);
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "UPDATE orders SET image = ?2 WHERE id = ?1", -1, &update, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const int32_t id : ids) {
            sqlite3_bind_int(update, 1, id);
            sqlite3_bind_blob(update, 2, after[size_t(id - 1)].data(), kKontoeintragRecordLength, SQLITE_STATIC);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_PlainSqliteConversion)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::InitEventCore();
    ui::InitApplication();
    const int result = benchratio::RunAndPrintRatio(argc, argv, "BM_SEPAConversion", "BM_PlainSqliteConversion",
                                                    "SEPA conversion / plain SQLite", "");
    if (gKernelStarted)
        bridgetest::StopBridgeKernel();
    return result;
}

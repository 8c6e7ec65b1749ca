// The SEPA XML import over the whole kernel: pain files written by an
// independent python writer (and judged by the official schemas) become one
// pending entry per order with the table's data and order types; a debit of
// another sequence type is named in the check text and left out; an invalid
// file shows its findings, then its entries; a file that is no payment file
// fails with alert 2706 naming it; the import window's selected entries
// leave it when imported; camt samples reach their accounts as turnovers
// that a python xml.etree reading of the same file gives, and a report in
// another currency stops the import after the accounts before it; the
// window's orders become stored orders through the re-planning dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ProgramOutput.h"
#include "AbrufDocumentTestSupport.h"
#include "HBCICryptSettings.h"
#include "ImportOrdersDialog.h"
#include "UKontoeintragServices.h"
#include "KernelFolderTestSupport.h"
#include "PainFilesPython.h"
#include "PythonScripts.h"
#include "TestFiles.h"
#include "UButtons.h"
#include "UControl.h"
#include "UDownloadKontoeintragKartei.h"
#include "UWindow.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UHBCIKernel.h"
#include "UKontoeintragArten.h"
#include "UKontoabgleich.h"
#include "UPaymentFileCommands.h"
#include "UPaymentFileImport.h"
#include "UZentavoCommandNeighbours.h"
#include "UUser.h"
#include "ZentavoKernelTestSupport.h"
#include "ZentavoTestPaths.h"
#include "files/FileSpecs.h"
#include "ui/Alerts.h"
#include "SharedTestData.h"

namespace UPaymentFileImport_test {

using namespace abrufdoctest;
namespace fs = std::filesystem;

// One imported entry as compared.
struct Imported {
    int16_t kind, orderType, state;
    double cents;
    std::string name, iban, bic, purpose, mandate, creditor, ownIBAN;
    DMYLong date, mandateDate;
};

// The import command with its windows kept as data.
class TQuietSepaImport : public TSepaXMLImportCommendWithOutUser {
    MA_DECLARE_CLASS(TQuietSepaImport)
public:
    void ShowCheckText(const std::string& text) override
    {
        checkText = text;
        shown.push_back("check");
    }
    void ShowImported(std::vector<TKontoeintrag*>& entries) override
    {
        shown.push_back("import");
        for (TKontoeintrag* e : entries) {
            imported.push_back({e->fEintragsart, e->fAuftragsart, e->fStatus, e->GetBetrag(kWaehrungEUR),
                                e->fFremdkontoName, e->fFremdKontonummer, e->fFremdBankcode, e->fVerwendungszweck,
                                e->fMandatsreferenz, e->fGlaeubigerID, e->fEigenKontonummer, e->fAusfuehrungsdatum,
                                e->fMandatsdatum});
            ReleaseEntity(e);
        }
        entries.clear();
    }
    std::string checkText;
    std::vector<std::string> shown;
    std::vector<Imported> imported;
};
MA_DEFINE_CLASS(TQuietSepaImport, TSepaXMLImportCommendWithOutUser)

// The import keeping the window's entries for the test.
class TKeepingSepaImport : public TQuietSepaImport {
    MA_DECLARE_CLASS(TKeepingSepaImport)
public:
    void ShowImported(std::vector<TKontoeintrag*>& entries) override
    {
        kept = std::move(entries);
        entries.clear();
    }
    std::vector<TKontoeintrag*> kept;
};
MA_DEFINE_CLASS(TKeepingSepaImport, TQuietSepaImport)

DMYLong Date(int year, int month, int day) { return MakeDMYLong(year, month, day); }

// The turnovers each review received; with `store` set they are stored as
// the review window's "Alle übernehmen" stores them.
struct CamtReview : AbrufReview {
    std::vector<std::tuple<DMYLong, int64_t>> rows;
    int32_t reviews = 0;
    bool store = false;
    void Review(TAbrufDocument&, TEigenkonto*, TDownloadKontoeintragKartei* list, bool, int32_t) override
    {
        ++reviews;
        std::vector<TKontoeintrag*> taken;
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TKontoeintrag* entry = list->EintragAt(i);
            // Balances and the corrections that reconcile them are no
            // turnovers of the file.
            if (entry->GetKind() == kArtSaldo || entry->GetKind() == kArtKontoauszug ||
                entry->fVerwendungszweck == res::GetIndString(kAbrufTurnoverTexts, 4))
                continue;
            rows.emplace_back(entry->fValutaDatum, std::llround(entry->GetBetragSigned(kWaehrungEUR)));
            if (store) {
                entry->Retain();
                taken.push_back(entry);
            }
        }
        for (TKontoeintrag* entry : taken) {
            entry->PrepareNew();
            entry->Save(nullptr, 0);
        }
        list->Free();
        for (TKontoeintrag* entry : taken)
            ReleaseEntity(entry);
    }
    void Clear()
    {
        rows.clear();
        reviews = 0;
    }
};

TAbrufDocument* gCamtDocument = nullptr;
void ImportIntoDocument(CHBCIJob* job, int32_t, const std::string& account, const std::string& bank)
{
    gCamtDocument->ImportPaymentFile(job, account, bank);
}

int gRunnerCalls = 0;
bool AcceptingRunner(int16_t, const std::vector<TKontoeintrag*>& entries, const PaymentImportPreset&,
                     std::vector<TKontoeintrag*>& made)
{
    ++gRunnerCalls;
    made = entries;
    return true;
}
bool LoginGranted() { return true; }

// Runs 2714 or 2715 over the window's entries; the failure's error (0 for
// none).
int32_t RunListImport(int16_t command, std::vector<TKontoeintrag*>& window, const std::vector<int32_t>& selected)
{
    auto* import = new TXMLSepaListImportCommand();
    import->InitXMLSepaListImportCommand(command, &window, selected);
    int32_t error = 0;
    try {
        import->DoIt();
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    import->Free();
    return error;
}
bool LoginRefused() { return false; }

// The booked entries of a camt file as python's xml.etree reads them:
// value date (booking date without one) and signed cents, one line each.
const char* const kCamtPython = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.stdin.readline().strip()).getroot()
ns = root.tag[:root.tag.index('}') + 1]
for ntry in root.iter(ns + 'Ntry'):
    sts = ntry.find(ns + 'Sts')
    if sts is None or sts.text.strip() != 'BOOK':
        continue
    amt = ntry.find(ns + 'Amt')
    cents = round(float(amt.text) * 100)
    if ntry.find(ns + 'CdtDbtInd').text.strip() == 'DBIT':
        cents = -cents
    date = None
    for tag in ('ValDt', 'BookgDt'):
        d = ntry.find(ns + tag)
        if d is not None:
            date = (d.findtext(ns + 'Dt') or d.findtext(ns + 'DtTm'))[:10]
            break
    y, m, d = date.split('-')
    print(int(y), int(m), int(d), cents)
# A report whose closing balance is not its opening balance plus its booked
# entries gets one balancing turnover of the difference on the closing day,
# as the booking days of the kernel make it.
for rpt in root.iter(ns + 'Rpt'):
    opening = closing = None
    for bal in rpt.findall(ns + 'Bal'):
        code = bal.find(ns + 'Tp').find(ns + 'CdOrPrtry').findtext(ns + 'Cd')
        cents = round(float(bal.find(ns + 'Amt').text) * 100)
        if bal.findtext(ns + 'CdtDbtInd') == 'DBIT':
            cents = -cents
        day = bal.find(ns + 'Dt').findtext(ns + 'Dt')
        if code in ('PRCD', 'OPBD'):
            opening = cents
        elif code in ('CLBD', 'CLAV') and closing is None:
            closing = (cents, day)
    if opening is None or closing is None:
        continue
    booked = 0
    for ntry in rpt.findall(ns + 'Ntry'):
        if ntry.findtext(ns + 'Sts', '').strip() != 'BOOK':
            continue
        c = round(float(ntry.find(ns + 'Amt').text) * 100)
        booked += -c if ntry.findtext(ns + 'CdtDbtInd').strip() == 'DBIT' else c
    diff = closing[0] - opening - booked
    if diff != 0:
        y, m, d = closing[1].split('-')
        print(int(y), int(m), int(d), diff)
)PY";

// The booked entries of the camt file as the python reading gives them.
std::vector<std::tuple<DMYLong, int64_t>> PythonCamtRows(const fs::path& path)
{
    std::vector<std::tuple<DMYLong, int64_t>> rows;
    std::istringstream lines(RunPythonScript(kCamtPython, path.string() + "\n"));
    int y, m, d;
    long long cents;
    while (lines >> y >> m >> d >> cents)
        rows.emplace_back(Date(y, m, d), cents);
    return rows;
}

class PaymentFileImportTest : public AbrufDocumentTest {
public:
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        if (IsSkipped())
            return;
        fOldConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fKernel.emplace(hbcitest::AppWithErrorLog());
        ASSERT_EQ(hbcitest::OpenKernelInFolder(fKernelFolder.Path()), 0);
        fOpened = true;
        fOldRunner = SetPaymentImportRunner(AcceptingRunner);
        fOldLogin = SetImportLoginProc(LoginGranted);
        gRunnerCalls = 0;
    }
    void TearDown() override
    {
        SetPaymentImportRunner(fOldRunner);
        SetImportLoginProc(fOldLogin);
        SetCamtItemsImport(nullptr);
        SetAbrufReview(nullptr);
        gCamtDocument = nullptr;
        if (fOpened)
            HBCIKernelClose();
        fKernel.reset();
        if (!fOldConfig.empty() || fOpened)
            HBCICryptSetConfigurationFolder(fOldConfig);
        AbrufDocumentTest::TearDown();
    }
    // Runs the import of the file; the failure's error (0 for none).
    int32_t Import(const std::string& path, TQuietSepaImport*& command)
    {
        files::FSSpec spec{};
        EXPECT_EQ(files::MakeFSSpec(path, spec), 0);
        command = new TQuietSepaImport();
        command->InitWithFile(cSepaXMLImport, spec);
        try {
            command->DoIt();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            fMessage = failure.message;
            return failure.error;
        }
        return 0;
    }
    std::map<std::string, std::string> WriteTable(const std::string& table)
    {
        std::string request = table;
        request.insert(1, "\"folder\": \"" + fFiles.Path() + "\", \"xsd\": \"" +
                           std::string(zentavo_test_paths::SharedDataDir()) + "/xsd\",");
        std::map<std::string, std::string> verdicts;
        std::istringstream lines(RunPythonScript(kPainFilesPython, request));
        std::string name, verdict;
        while (lines >> name >> verdict)
            verdicts[name] = verdict;
        return verdicts;
    }

    testfiles::TempFolder fConfig, fKernelFolder, fFiles;
    std::string fOldConfig;
    std::optional<hbcitest::ZentavoKernelScope> fKernel;
    bool fOpened = false;
    PaymentImportRunner fOldRunner = nullptr;
    ImportLoginProc fOldLogin = nullptr;
    int32_t fMessage = 0;
};

const char* const kOrders = R"({"files": [
 {"name": "ct.xml", "version": "pain.001.001.03", "blocks": [
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Erika Mustermann", "date": "2024-03-04",
    "orders": [{"amount": "12.34", "iban": "DE02100100109307118603", "bic": "PBNKDEFFXXX", "name": "Max Muster",
                "purpose": "Rechnung 4711", "e2e": "E2E-1"}]},
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Erika Mustermann", "date": "2024-03-05",
    "urgent": true, "orders": [{"amount": "1000.00", "iban": "DE02300209000106531065", "bic": "CMCIDEDD",
                "name": "Hans Meier", "purpose": "Eilig", "e2e": "E2E-2"}]}]},
 {"name": "ct-old.xml", "version": "pain.001.003.03", "invalid": true, "blocks": [
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Erika Mustermann", "date": "2024-04-01",
    "orders": [{"amount": "99.99", "iban": "DE02100500000054540402", "bic": "BELADEBEXXX", "name": "Anna Schmidt",
                "purpose": "Geschenk", "e2e": "E2E-3"}]}]},
 {"name": "dd.xml", "version": "pain.008.003.02", "blocks": [
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Verein eV", "date": "2024-05-02",
    "seq": "FRST", "creditor": "DE98ZZZ09999999999", "orders": [
     {"amount": "10.00", "iban": "DE02100100109307118603", "bic": "PBNKDEFFXXX", "name": "Mitglied Eins",
      "purpose": "Beitrag 1", "e2e": "DD-1", "mandate": "M-1", "mandateDate": "2023-01-15"}]},
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Verein eV", "date": "2024-05-03",
    "seq": "RCUR", "creditor": "DE98ZZZ09999999999", "orders": [
     {"amount": "20.00", "iban": "DE02300209000106531065", "bic": "CMCIDEDD", "name": "Mitglied Zwei",
      "purpose": "Beitrag 2", "e2e": "DD-2", "mandate": "M-2", "mandateDate": "2023-02-15"}]},
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Verein eV", "date": "2024-05-04",
    "seq": "FNAL", "creditor": "DE98ZZZ09999999999", "orders": [
     {"amount": "30.00", "iban": "DE02500105170137075030", "bic": "INGDDEFFXXX", "name": "Mitglied Drei",
      "purpose": "Beitrag 3", "e2e": "DD-3", "mandate": "M-3", "mandateDate": "2023-03-15"}]},
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Verein eV", "date": "2024-05-05",
    "seq": "OOFF", "creditor": "DE98ZZZ09999999999", "orders": [
     {"amount": "40.00", "iban": "DE02100500000054540402", "bic": "BELADEBEXXX", "name": "Einmal Zahler",
      "purpose": "Einmalig", "e2e": "DD-4", "mandate": "M-4", "mandateDate": "2023-04-15"}]}]}
]})";

TEST_F(PaymentFileImportTest, PainOrdersBecomePendingEntriesOfTheirOrderTypes)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA("xsd");
    const auto verdicts = WriteTable(kOrders);
    ASSERT_EQ(verdicts.size(), 3u) << "the python writer failed";
    ASSERT_EQ(verdicts.at("ct.xml"), "valid");
    ASSERT_EQ(verdicts.at("dd.xml"), "valid");
    ASSERT_EQ(verdicts.at("ct-old.xml"), "invalid");

    TQuietSepaImport* command = nullptr;
    ASSERT_EQ(Import(fFiles.File("ct.xml"), command), 0);
    EXPECT_EQ(command->shown, std::vector<std::string>{"import"}) << "a valid file shows no check text";
    ASSERT_EQ(command->imported.size(), 2u);
    const Imported& normal = command->imported[0];
    EXPECT_EQ(normal.kind, 9);
    EXPECT_EQ(normal.orderType, 35);
    EXPECT_EQ(normal.state, 2);
    EXPECT_DOUBLE_EQ(normal.cents, 1234);
    EXPECT_EQ(normal.name, "Max Muster");
    EXPECT_EQ(normal.iban, "DE02100100109307118603");
    EXPECT_EQ(normal.bic, "PBNKDEFFXXX");
    EXPECT_EQ(normal.purpose, "Rechnung 4711");
    EXPECT_EQ(normal.date, Date(2024, 3, 4));
    EXPECT_EQ(normal.ownIBAN, "DE02120300000000202051");
    EXPECT_EQ(command->imported[1].orderType, 45) << "URGP";
    EXPECT_DOUBLE_EQ(command->imported[1].cents, 100000);
    command->Free();

    ASSERT_EQ(Import(fFiles.File("dd.xml"), command), 0);
    ASSERT_EQ(command->imported.size(), 3u) << "the one-off debit is left out";
    const int16_t types[] = {39, 41, 43};
    const char* const mandates[] = {"M-1", "M-2", "M-3"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(command->imported[i].kind, 11);
        EXPECT_EQ(command->imported[i].orderType, types[i]);
        EXPECT_EQ(command->imported[i].mandate, mandates[i]);
        EXPECT_EQ(command->imported[i].creditor, "DE98ZZZ09999999999");
        EXPECT_DOUBLE_EQ(command->imported[i].cents, 1000.0 * double(i + 1));
        EXPECT_EQ(command->imported[i].date, Date(2024, 5, int(2 + i)));
        EXPECT_EQ(command->imported[i].mandateDate, Date(2023, int(1 + i), 15));
    }
    EXPECT_EQ(command->shown, (std::vector<std::string>{"check", "import"}));
    EXPECT_NE(command->checkText.find("Einmal Zahler"), std::string::npos) << command->checkText;
    command->Free();

    // An invalid but readable file: its findings, then its entries.
    ASSERT_EQ(Import(fFiles.File("ct-old.xml"), command), 0);
    EXPECT_EQ(command->shown, (std::vector<std::string>{"check", "import"}));
    EXPECT_NE(command->checkText.find("MsgId"), std::string::npos) << command->checkText;
    ASSERT_EQ(command->imported.size(), 1u);
    EXPECT_EQ(command->imported[0].name, "Anna Schmidt");
    command->Free();
}

TEST_F(PaymentFileImportTest, AFileThatIsNoPaymentFileFailsWithItsAlertNamingIt)
{
    std::ofstream(fFiles.File("notiz.txt")) << "Einkaufsliste\nBrot\n";
    TQuietSepaImport* command = nullptr;
    EXPECT_EQ(Import(fFiles.File("notiz.txt"), command), -208);
    EXPECT_EQ(fMessage, MakeMessageNumber(2706, -4));
    EXPECT_EQ(ui::GetParamText(0), "notiz.txt");
    EXPECT_TRUE(command->shown.empty());
    command->Free();
}

TEST_F(PaymentFileImportTest, ImportingTheSelectedRowsTakesThemOutOfTheWindow)
{
    std::vector<TKontoeintrag*> window;
    for (int i = 0; i < 4; ++i) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 9);
        entry->SetFremdkontoName("Zeile " + std::to_string(i));
        window.push_back(entry);
    }
    auto run = [&](int16_t command, const std::vector<int32_t>& selected) {
        return RunListImport(command, window, selected);
    };
    // Without a user a refused login leaves every row where it was.
    SetImportLoginProc(LoginRefused);
    if (LoggedInUser() == nullptr) {
        EXPECT_EQ(run(cSepaImportSelected, {1, 3}), 0);
        EXPECT_EQ(window.size(), 4u);
        EXPECT_EQ(gRunnerCalls, 0);
    }
    SetImportLoginProc(LoginGranted);
    EXPECT_EQ(run(cSepaImportSelected, {1, 3}), 0);
    EXPECT_EQ(gRunnerCalls, 1);
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(window[0]->fFremdkontoName, "Zeile 0");
    EXPECT_EQ(window[1]->fFremdkontoName, "Zeile 2");
    EXPECT_EQ(run(cSepaImportAll, {}), 0);
    EXPECT_TRUE(window.empty());
}

TEST_F(PaymentFileImportTest, CamtSamplesReachTheirAccountsAsThePythonReadingGivesThem)
{
    const fs::path folder = fs::path(zentavo_test_paths::SharedDataDir()) / "camt";
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(folder);
    CamtReview review;
    SetAbrufReview(&review);
    // The program's own import: into the accounts through the retrieval
    // document, with nothing installed.
    ASSERT_EQ(SetCamtItemsImport(nullptr), SetCamtItemsImport(nullptr));
    for (const char* name : {"hbci4java-test-camt-parse-05200102.xml", "hbci4java-test-camt-ruecklastschrift.xml"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        std::vector<std::tuple<DMYLong, int64_t>> expected = PythonCamtRows(path);
        ASSERT_FALSE(expected.empty());
        review = {};
        TQuietSepaImport* command = nullptr;
        EXPECT_EQ(Import(path.string(), command), 0) << fMessage;
        EXPECT_TRUE(command->imported.empty()) << "a camt file opens no import window";
        command->Free();
        EXPECT_GE(review.reviews, 1);
        std::sort(expected.begin(), expected.end());
        std::sort(review.rows.begin(), review.rows.end());
        EXPECT_EQ(review.rows, expected);
    }
}

TEigenkonto* gQueriedAccount = nullptr;
// The run of an executed camt query over the job's booking items, for the
// account the query was for.
void ImportAsQueryAnswer(CHBCIJob* job, int32_t, const std::string&, const std::string&)
{
    gCamtDocument->ImportBookingItemsJob(job, nullptr, gQueriedAccount, kAbrufMerge | kAbrufStoreRetrieval);
}

// A camt file's job answers for its booking items as a bank's camt answer
// does: its report reaches the queried account as python's xml.etree reads
// the file, the same answer again adds nothing, and an answer that holds
// reports of two accounts cannot be filed into the one queried (-32532).
TEST_F(PaymentFileImportTest, ACamtAnswersBookingItemsReachTheQueriedAccountOnce)
{
    const fs::path path =
        fs::path(zentavo_test_paths::SharedDataDir()) / "camt" / "hbci4java-test-camt-parse-05200102.xml";
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(path);
    std::vector<std::tuple<DMYLong, int64_t>> expected = PythonCamtRows(path);
    ASSERT_FALSE(expected.empty());
    std::sort(expected.begin(), expected.end());

    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung("Abgefragt");
    account->Save(nullptr, 0);
    gQueriedAccount = account;
    gCamtDocument = fDocument;
    SetCamtItemsImport(ImportAsQueryAnswer);
    CamtReview review;
    review.store = true;
    SetAbrufReview(&review);
    TQuietSepaImport* command = nullptr;
    EXPECT_EQ(Import(path.string(), command), 0) << fMessage;
    command->Free();
    EXPECT_EQ(review.reviews, 1);
    std::sort(review.rows.begin(), review.rows.end());
    EXPECT_EQ(review.rows, expected);

    review.Clear();
    EXPECT_EQ(Import(path.string(), command), 0) << fMessage;
    command->Free();
    EXPECT_TRUE(review.rows.empty()) << "the stored turnovers came again";

    // The same report twice, the second for another account.
    std::ifstream in(path);
    std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t from = document.find("<Rpt>");
    const size_t to = document.find("</Rpt>") + 6;
    ASSERT_NE(from, std::string::npos);
    std::string second = document.substr(from, to - from);
    second.replace(second.find("DE12345678901234567890"), 22, "DE02120300000000202051");
    document.insert(to, second);
    std::ofstream(fFiles.File("two-accounts.xml")) << document;
    review.Clear();
    EXPECT_EQ(Import(fFiles.File("two-accounts.xml"), command), -32532);
    command->Free();
    EXPECT_EQ(review.reviews, 0);
    SetAbrufReview(nullptr);
    gQueriedAccount = nullptr;
    ReleaseEntity(account);
    // The merge's matching engine, which the windows of a program release.
    ReleaseAbgleichHelper();
}

TEST_F(PaymentFileImportTest, AReportInAnotherCurrencyStopsAfterTheAccountsBeforeIt)
{
    // An outside sample in Swedish crowns stops before anything is imported.
    const fs::path sek = fs::path(zentavo_test_paths::SharedDataDir()) / "camt" / "genkgo-camt052.v2.xml";
    CamtReview review;
    SetAbrufReview(&review);
    gCamtDocument = fDocument;
    SetCamtItemsImport(ImportIntoDocument);
    if (shared_data::Have(sek)) {
        TQuietSepaImport* command = nullptr;
        EXPECT_EQ(Import(sek.string(), command), -32535);
        command->Free();
        EXPECT_EQ(review.reviews, 0);
    }

    auto report = [](const char* iban, const char* currency, const char* amount) {
        return std::string("<Rpt><Id>R</Id><CreDtTm>2024-03-01T10:00:00</CreDtTm><Acct><Id><IBAN>") + iban +
               "</IBAN></Id><Ccy>" + currency +
               "</Ccy></Acct><Ntry><Amt Ccy=\"" + currency + "\">" + amount +
               "</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-03-01</Dt></BookgDt>"
               "<ValDt><Dt>2024-03-01</Dt></ValDt><BkTxCd/></Ntry></Rpt>";
    };
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.052.001.02\">"
        "<BkToCstmrAcctRpt><GrpHdr><MsgId>M</MsgId><CreDtTm>2024-03-01T10:00:00</CreDtTm></GrpHdr>" +
        report("DE02120300000000202051", "EUR", "12.50") + report("DE02100100109307118603", "USD", "7.00") +
        "</BkToCstmrAcctRpt></Document>";
    std::ofstream(fFiles.File("two.xml")) << document;
    TQuietSepaImport* command = nullptr;
    EXPECT_EQ(Import(fFiles.File("two.xml"), command), -32535);
    command->Free();
    EXPECT_EQ(review.reviews, 1) << "the euro account was imported first";
    ASSERT_EQ(review.rows.size(), 1u);
    EXPECT_EQ(std::get<1>(review.rows[0]), 1250);
}

// The import window's orders through the real re-planning dialog: 2715
// confirmed stores the selected order as a pending order of its kind,
// form and order type with the file's amount, name, IBAN and BIC, and it
// leaves the window; cancelled, nothing is stored and the rows stay. Debits
// of one sequence type whose order type the form popup does not offer keep
// it rather than take the popup's first form.
class PaymentFileImportOrders : public PaymentFileImportTest {
public:
    void TearDown() override
    {
        fStage.Leave();
        for (TKontoeintrag* entry : fWindow)
            ReleaseEntity(entry);
        fWindow.clear();
        PaymentFileImportTest::TearDown();
    }
    // The orders of the file as the import window would hold them.
    void Read(const std::string& name)
    {
        for (TKontoeintrag* entry : fWindow)
            ReleaseEntity(entry);
        fWindow.clear();
        TKeepingSepaImport* command = nullptr;
        files::FSSpec spec{};
        ASSERT_EQ(files::MakeFSSpec(fFiles.File(name), spec), 0);
        command = new TKeepingSepaImport();
        command->InitWithFile(cSepaXMLImport, spec);
        try {
            command->DoIt();
        } catch (...) {
            ADD_FAILURE() << "the import failed: " << CaughtFailure(std::current_exception()).error;
        }
        fWindow = std::move(command->kept);
        command->Free();
    }
    int32_t Run(int16_t commandNumber, const std::vector<int32_t>& selected, const char* button)
    {
        fStage.Leave();
        fStage.fShown = {};
        fStage.Enter(importordersdialog::Code(button));
        return RunListImport(commandNumber, fWindow, selected);
    }
    importordersdialog::Stage fStage;
    std::vector<TKontoeintrag*> fWindow;
};

TEST_F(PaymentFileImportOrders, ConfirmedOrdersAreStoredAndLeaveTheWindowCancelledOnesStay)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA("xsd");
    const auto verdicts = WriteTable(kOrders);
    ASSERT_EQ(verdicts.size(), 3u) << "the python writer failed";
    Read("ct.xml");
    ASSERT_EQ(fWindow.size(), 2u);

    // Cancel: nothing stored, both rows stay.
    ASSERT_EQ(Run(cSepaImportSelected, {0}, "CNCL"), 0);
    EXPECT_TRUE(fStage.fShown.up);
    EXPECT_EQ(importordersdialog::Runs().calls, 1);
    EXPECT_FALSE(importordersdialog::Runs().answer);
    EXPECT_TRUE(importordersdialog::Runs().ids.empty());
    ASSERT_EQ(fWindow.size(), 2u);
    EXPECT_EQ(fWindow[0]->GetID(), 0) << "not stored";

    // OK on the first row: stored as the file says, the row leaves.
    ASSERT_EQ(Run(cSepaImportSelected, {0}, "OK  "), 0);
    EXPECT_TRUE(fStage.fShown.kindOn);
    EXPECT_EQ(fStage.fShown.kind, 9) << "the orders' kind";
    EXPECT_FALSE(fStage.fShown.stateUnchanged);
    EXPECT_TRUE(fStage.fShown.pending);
    EXPECT_TRUE(importordersdialog::Runs().answer);
    ASSERT_EQ(importordersdialog::Runs().ids.size(), 1u) << importordersdialog::ReportText();
    ASSERT_EQ(fWindow.size(), 1u);
    EXPECT_EQ(fWindow[0]->fFremdkontoName, "Hans Meier") << "the other row stays";
    TKontoeintrag* stored = GetKontoeintragByID(kKontobuchEintragType, importordersdialog::Runs().ids[0]);
    ASSERT_NE(stored, nullptr) << "the order is in the database";
    EXPECT_EQ(stored->GetKind(), 9);
    EXPECT_EQ(stored->GetStatus(), 2);
    EXPECT_EQ(stored->GetAuftragsart(), 35);
    EXPECT_TRUE(stored->IsPendingEntry());
    EXPECT_DOUBLE_EQ(stored->GetBetrag(kWaehrungEUR), 1234);
    EXPECT_EQ(stored->fFremdkontoName, "Max Muster");
    EXPECT_EQ(stored->fFremdKontonummer, "DE02100100109307118603");
    EXPECT_EQ(stored->fFremdBankcode, "PBNKDEFFXXX");
    EXPECT_EQ(stored->fVerwendungszweck, "Rechnung 4711");
    ReleaseEntity(stored);

    // A recurring debit alone whose execution day (in the file) lies before
    // its entry date (today): the re-planning refuses it and names it, and
    // it stays in the window instead of being lost.
    Read("dd.xml");
    ASSERT_EQ(fWindow.size(), 3u);
    ASSERT_EQ(Run(cSepaImportSelected, {1}, "OK  "), 0);
    EXPECT_TRUE(importordersdialog::Runs().answer);
    EXPECT_TRUE(importordersdialog::Runs().ids.empty());
    EXPECT_NE(importordersdialog::ReportText().find("Mitglied Zwei"), std::string::npos)
        << importordersdialog::ReportText();
    ASSERT_EQ(fWindow.size(), 3u);
    EXPECT_EQ(fWindow[1]->GetID(), 0) << "not stored";

    // Entered on its execution day it is stored; its order type 41 is no
    // item of the form popup, so the form stays off and the order keeps it
    // instead of taking the popup's first form.
    fWindow[1]->fBuchungsdatum = fWindow[1]->fAusfuehrungsdatum;
    ASSERT_EQ(Run(cSepaImportSelected, {1}, "OK  "), 0);
    EXPECT_EQ(fStage.fShown.kind, 11);
    EXPECT_FALSE(fStage.fShown.formOn);
    ASSERT_EQ(importordersdialog::Runs().ids.size(), 1u) << importordersdialog::ReportText();
    stored = GetKontoeintragByID(kKontobuchEintragType, importordersdialog::Runs().ids[0]);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetKind(), 11);
    EXPECT_EQ(stored->GetAuftragsart(), 41);
    EXPECT_EQ(stored->fMandatsreferenz, "M-2");
    EXPECT_DOUBLE_EQ(stored->GetBetrag(kWaehrungEUR), 2000);
    EXPECT_EQ(stored->fFremdKontonummer, "DE02300209000106531065");
    ReleaseEntity(stored);
    EXPECT_EQ(fWindow.size(), 2u);
    for (TKontoeintrag* entry : fWindow)
        ReleaseEntity(entry);
    fWindow.clear();
    EXPECT_EQ(importordersdialog::EntriesInUse(kKontobuchEintragType), 0) << "the import keeps no entry in use";
}

// A SEPA file that the file manager hands to the program: the program's file
// opening makes the import without user for that very file; its orders show
// without a login, but taking them (2714) and a camt file's turnovers ask for
// the login first, and a refused login leaves every table of the database
// file as it was. Granted, the orders are stored.
TEST_F(PaymentFileImportOrders, AHandedOverFileStoresNothingWhileTheLoginIsRefused)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA("xsd");
    const auto verdicts = WriteTable(kOrders);
    ASSERT_EQ(verdicts.size(), 3u) << "the python writer failed";

    ZentavoCommandNeighbours shellOnly;
    ZentavoCommandNeighbours* previous = SetZentavoCommandNeighbours(&shellOnly);
    InstallPaymentFileCommands();
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec(fFiles.File("ct.xml"), spec), 0);
    TCommand* made = CommandNeighbours().MakeSepaFileImportCommand(spec);
    SetZentavoCommandNeighbours(previous);
    auto* handed = dynamic_cast<TSepaXMLImportCommendWithOutUser*>(made);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->fCommandNumber, cSepaXMLImport);
    files::FSSpec given{};
    ASSERT_TRUE(handed->ChooseFileSpec(given));
    EXPECT_EQ(files::FSSpecPath(given), files::FSSpecPath(spec)) << "the given file, no dialog";
    made->Free();

    TUser* user = LoggedInUser();
    if (user != nullptr) {
        user->Retain();
        SetLoggedInUser(nullptr);
    }
    Read("ct.xml");
    ASSERT_EQ(fWindow.size(), 2u) << "the orders show without a login";
    const std::string before = RowCounts(fDatabase->Path());
    ASSERT_NE(before.find("Kontobuch"), std::string::npos) << before;

    SetImportLoginProc(LoginRefused);
    EXPECT_EQ(Run(cSepaImportAll, {}, "OK  "), 0);
    EXPECT_EQ(importordersdialog::Runs().calls, 0) << "no re-planning without the login";
    EXPECT_EQ(fWindow.size(), 2u);
    const fs::path camt = fs::path(zentavo_test_paths::SharedDataDir()) / "camt" /
                          "hbci4java-test-camt-parse-05200102.xml";
    if (fs::exists(camt)) {
        CamtReview review;
        SetAbrufReview(&review);
        TQuietSepaImport* command = nullptr;
        Import(camt.string(), command);
        command->Free();
        EXPECT_EQ(review.reviews, 0) << "no turnovers without the login";
        SetAbrufReview(nullptr);
    }
    EXPECT_EQ(RowCounts(fDatabase->Path()), before);

    SetImportLoginProc(LoginGranted);
    if (user != nullptr)
        SetLoggedInUser(user);
    ASSERT_EQ(Run(cSepaImportSelected, {0}, "OK  "), 0);
    EXPECT_EQ(importordersdialog::Runs().ids.size(), 1u) << importordersdialog::ReportText();
    EXPECT_NE(RowCounts(fDatabase->Path()), before) << "granted, the order is stored";
    EXPECT_EQ(fWindow.size(), 1u);
}

} // namespace UPaymentFileImport_test

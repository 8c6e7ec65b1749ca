// The financial status window from the program's resources: account rows
// of two to four lines, subtotal rows of one or two, the amounts drawn at
// the right edge, grabbed and read back by tesseract.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../framework/AlertWindowSupport.h"
#include "../../model/store/EntityUnitStart.h"
#include "ReportScreenTestSupport.h"
#include "FinanzStatusTestSupport.h"
#include "SummeTestSupport.h"
#include "UEigenkonto.h"
#include "UFinanzStatus.h"
#include "UNumbers.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"

// TearDown clears this flag, so a command that leaves it set can't affect the next test.
extern bool gHBCIOperationRunning;

namespace finanz_status_window_test {

// Runs the real command and window against replaced services: the lambdas accept the job, answer
// for two accounts and fix the date, so no bank is contacted.
class FinanzStatusWindow : public ReportScreenTest {
protected:
    static void SetUpTestSuite()
    {
        ReportScreenTest::SetUpTestSuite();
        InitUFinanzStatus();
    }
    void SetUp() override
    {
        ReportScreenTest::SetUp();
        entitytest::StartEntityUnit();
        InitUNumbers();
        InitUZentavoDialogItems();
        fView = summetest::NewSelectionView();
        // Starts from the standard services, so those not replaced below keep their standard
        // behaviour.
        FinanzStatusDienste d = StandardFinanzStatusDienste();
        // No statement-retrieval document in these runs.
        d.kernel.openAbrufDocument = [] {};
        d.kernel.executionMode = [] { return int16_t{0}; };
        d.kernel.kernelReset = [](bool) { return 0; };
        d.kernel.kernelExecute = [](int16_t) { return 0; };
        d.kernel.mapError = [](int32_t code) { return code; };
        // The job is only a non-null marker and must not be dereferenced. The replacements that
        // receive it ignore it, and findJobByRefCon returns the same value.
        d.kernel.jobCreate = [](int32_t, const unsigned char*) { return reinterpret_cast<CHBCIJob*>(uintptr_t{0x100}); };
        d.kernel.jobAddUser = [](CHBCIJob*, int32_t, const unsigned char*, const unsigned char*, const unsigned char*,
                                 int16_t, bool) { return 0; };
        d.kernel.jobQueue = [](CHBCIJob*) { return 0; };
        d.kernel.jobErlaubt = [](TEigenkonto*, const char*) { return true; };
        d.addSaldoAbfrage = [](CHBCIJob*, int32_t, const unsigned char*, int32_t, const unsigned char*,
                               const unsigned char*, bool) { return 0; };
        d.findJobByRefCon = [](int32_t) { return reinterpret_cast<CHBCIJob*>(uintptr_t{0x100}); };
        // Answers are numbered from 1. An index outside 1 and 2 returns -32511 and leaves the
        // record untouched.
        d.getSaldoAntwort = [](CHBCIJob*, int32_t, int32_t index, HBCISaldoRecord& r) -> int32_t {
            const struct {
                const char* konto;
                const char* waehrung;
                double saldo;
                bool extras;
            } rows[] = {{"1000001", "DEM", -200.25, true}, {"1000002", "EUR", 4321.09, false}};
            if (index < 1 || index > 2)
                return -32511;
            const auto& x = rows[index - 1];
            // extras switches on the pending balance and the credit line together, which makes the
            // first account's row four lines high and the second's two. The -1 means no booking
            // time.
            r = finanzstatustest::SaldoAntwort(x.konto, x.waehrung, x.saldo, x.extras, x.extras, -1);
            return 0;
        };
        d.findKonto = [this](const HBCISepaKontoverbindungRecord& k) -> TEigenkonto* {
            // The number carries its length in byte 0, so 7 is compared first and the digits start
            // at byte 1. Account 1000002 finds no account object.
            if (k.kontonummer[0] != 7 || std::memcmp(k.kontonummer + 1, "1000001", 7) != 0)
                return nullptr;
            // The caller gets a reference of its own, apart from the one TearDown releases.
            // fAccount is read through this at call time, so it may be created after the lambda.
            fAccount->Retain();
            return fAccount;
        };
        d.gespeicherterSaldo = [](TEigenkonto*, double& cents, DMYLong& date, WaehrungCode& currency) {
            cents = 0;
            date = 0;
            currency = kWaehrungEUR;
        };
        d.waehrungBekannt = [](WaehrungCode) { return true; };
        // Works in cents and rounds to whole ones: -20025 / 1.95583 is about -10238.6, so -10239,
        // which the window shows as 102,39-. Currencies other than DEM pass unchanged.
        d.inEuro = [](WaehrungCode c, double cents) { return c == kWaehrungDEM ? std::round(cents / 1.95583) : cents; };
        // A fixed day makes the date in the window's title predictable.
        d.today = [] { return MakeDMYLong(2026, 12, 16); };
        // The previous services are kept for TearDown. They must be put back because findKonto
        // captures this fixture.
        fPrevious = SetFinanzStatusDienste(d);
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(0, nullptr);
        fAccount->fKontonummer = "1000001";
        fAccount->fBankKennung = "12030000";
        fView->selection.push_back(fAccount);
    }
    void TearDown() override
    {
        // fWindow is still null if the test stopped before finding the window. The view goes
        // before the account, since its selection holds a plain pointer to it.
        if (fWindow != nullptr)
            fWindow->Close();
        SetFinanzStatusDienste(fPrevious);
        fView->Free();
        ReleaseEntity(fAccount);
        gHBCIOperationRunning = false;
        ReportScreenTest::TearDown();
    }

    summetest::TSelectionView* fView = nullptr;
    FinanzStatusDienste fPrevious;
    TEigenkonto* fAccount = nullptr;
    TWindow* fWindow = nullptr;
};

TEST_F(FinanzStatusWindow, RowsAsHighAsTheirLinesAndTheAmountsReadBack)
{
    TFinanzStatusCommand* command = NewFinanzStatusCommand(kFinanzStatusCommandNumber, fView);
    command->DoIt();
    command->Free();
    // The command is already freed here: the window outlives it and is found as the front window.
    fWindow = FindFrameworkWindow(ui::FrontWindow());
    ASSERT_NE(fWindow, nullptr);
    auto* list = dynamic_cast<TFinanzStatusItemListView*>(fWindow->FindSubView(res::MakeResType("ITEM")));
    ASSERT_NE(list, nullptr);
    // DEM row (4 lines), DEM subtotal (2), EUR row (2), EUR subtotal (2),
    // total (2: the euro total is convertible).
    ASSERT_EQ(list->fRowCount, 5);
    // Rows count from 1, the array from 0. A line takes 15 and each row 3 more, so four lines give
    // 63 and two give 33, plus the list's gap.
    const int16_t lines[] = {4, 2, 2, 2, 2};
    for (int16_t row = 1; row <= 5; ++row)
        EXPECT_EQ(list->GetRowHeight(row), lines[row - 1] * 15 + 3 + list->fRowGap) << row;
    std::string title;
    fWindow->GetTitle(title);
    EXPECT_NE(title.find("16.12.2026"), std::string::npos) << title;
    const QImage grab = GrabToolkitWindow(fWindow);
    SaveToolkitArtefact(grab, "finanzstatus.png");
    const std::string path = SaveArtefact(grab, "finanzstatus-large.png");
    const std::optional<std::string> read = ReadByOcr(path);
    // Without tesseract the test ends here as passed, with row heights and title already checked.
    if (!read) {
        std::printf("tesseract with its German data is not installed: the window is not read back\n");
        return;
    }
    // The DEM subtotal's second line in euro, and the EUR row's amount.
    EXPECT_NE(read->find("200,25-"), std::string::npos) << *read;
    EXPECT_NE(read->find("102,39-"), std::string::npos) << *read;
    // Amounts are read in German form with the sign behind: 4321.09 appears as 4.321,09+.
    EXPECT_NE(read->find("4.321,09+"), std::string::npos) << *read;
}

} // namespace finanz_status_window_test

// The securities sub-account characteristic of an own account, from a
// kernel that answers the bank and user parameter data from a table: the
// one fitting account of the user parameter data gives it, none asks the
// user to type it (dialog 2265), several let the user choose (dialog 2266,
// OK without a choice answered by alert 2255). The dialogs are driven
// offscreen by clicks and typing.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "AccountTestSupport.h"
#include "BankFieldTyping.h"
#include "EigenkontoBridgeFake.h"
#include "ListTestSupport.h"
#include "UControl.h"
#include "UEigenkonto.h"
#include "UItemList.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UZugangRecord.h"
#include "ui/Controls.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace eigenkontodepot {

// One account of the user parameter data with its job entries (none: an
// account without any).
struct DepotUPDRow {
    // Bank code and account number are kept as raw text, so a row can carry blanks, hyphens or
    // wrong letters and show how the account's code compares them with its own 37040044 and
    // 532013000.
    const char* bankCode;
    const char* kontonummer;
    // The answer expected when this row is the one candidate; each row has its own value, so a
    // wrong pick shows in the result.
    const char* merkmal;
    // An empty list and a list without the securities job differ: an account with no entries still
    // counts as a candidate, one with only HKSAL and HKKAZ does not.
    std::vector<std::string> jobs;
};

// The kernel with bank parameter data (when fBPD) and the accounts of the
// user parameter data; every question is recorded.
class DepotKernel : public eigenkontobridge::ProcedureKernel {
public:
    bool BPDExists(const EigenkontoZugang& zugang) override
    {
        fCalls.push_back("bpd " + std::to_string(zugang.hbciVersion) + " " + zugang.bankCode);
        return fBPD;
    }
    // The count is filled in even when fCountResult reports a failure, so a caller that ignored
    // the result would go on to the rows and fail the test.
    int32_t UPDGetAccountCount(const EigenkontoZugang& zugang, int16_t& count) override
    {
        fCalls.push_back("count " + zugang.userID);
        count = static_cast<int16_t>(fRows.size());
        return fCountResult;
    }
    // Takes the accounts from fRows instead of the base class's fUPD. Indexes start at 1, so index
    // 1 reads fRows[0]; index 0 or one past the last row makes at() throw. The customer id K-1 and
    // the currency EUR are the same for each row.
    int32_t UPDGetAccount(const EigenkontoZugang&, int16_t index, EigenkontoUPDEintrag& eintrag) override
    {
        fCalls.push_back("account " + std::to_string(index));
        const DepotUPDRow& row = fRows.at(static_cast<std::size_t>(index - 1));
        eintrag = {row.bankCode, row.kontonummer, "K-1", row.merkmal, "EUR"};
        return 0;
    }
    // Answers 0 when the row lists the segment. Neither job lookup adds to fCalls, which holds
    // only the bpd, count and account questions.
    int32_t UPDGetAccountJobByCode(const EigenkontoZugang&, int16_t index, std::string_view segment) override
    {
        for (const std::string& job : fRows.at(static_cast<std::size_t>(index - 1)).jobs)
            if (job == segment)
                return 0;
        return kEigenkontoKernelNoEntry;
    }
    // Job indexes start at 1 as well. For a row without jobs, index 1 already gives
    // kEigenkontoKernelNoEntry, which tells an account without any entries from one that merely
    // lacks a certain job.
    int32_t UPDGetAccountJob(const EigenkontoZugang&, int16_t index, int16_t jobIndex) override
    {
        const auto& jobs = fRows.at(static_cast<std::size_t>(index - 1)).jobs;
        return jobIndex >= 1 && static_cast<std::size_t>(jobIndex) <= jobs.size() ? 0 : kEigenkontoKernelNoEntry;
    }
    bool fBPD = true;
    int32_t fCountResult = 0;
    std::vector<DepotUPDRow> fRows;
    std::vector<std::string> fCalls;
};

// Clicks a control on its system control, a list row in the list's system
// view.
void DepotClick(TView* view)
{
    // A view that was not found arrives as null, stays null through the cast and fails the
    // assertion. The assertion leaves only this helper; the calling step goes on.
    auto* control = dynamic_cast<TCtlMgr*>(view);
    ASSERT_TRUE(control && control->fControl);
    auto* widget = static_cast<QWidget*>(ui::ControlWidget(control->fControl));
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(widget->width() / 2, widget->height() / 2));
}

// Rows count from 1. The click lands in the middle of the row: the heights of the rows above are
// added up, then half of its own. With rows 18 high, row 3 is clicked at 36 + 9 = 45.
void DepotClickRow(TItemListView* view, int16_t row)
{
    float v = 0;
    for (int16_t above = 1; above < row; ++above)
        v += view->GetRowHeight(above);
    v += view->GetRowHeight(row) / 2.0F;
    ui::SynthesizeClick(view->fHIView, cg::Point{10, v}, ui::kMouseButtonPrimary, 0);
}

void DepotType(TView* dialog, const char* keys)
{
    auto* field = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("TEXT")));
    ASSERT_NE(field, nullptr);
    banktest::TypeIntoField(field, keys);
}

// The item's text as drawn, with the dialog's parameters put in.
std::string DepotItemText(TDialogView* dialog, const char (&id)[5])
{
    // An item that is missing, or is no static text, leaves the text empty, so the comparison in
    // the test fails rather than the lookup. The substitution works on this copy of the text.
    std::string text;
    if (auto* item = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC(id))))
        item->GetText(text);
    dialog->SubstituteParameters(text);
    return text;
}

// Steps on the posed dialog, one each time it waits for the person again;
// an alert in front is recorded and answered with its default button.
class DepotDialogSteps {
public:
    // Has to be built before the call that opens the dialog, since that call returns only when the
    // dialog is closed. The timer keeps a pointer to this object, so it must stay where it is
    // until the destructor removes the timer.
    explicit DepotDialogSteps(std::vector<std::function<void(TDialogView*)>> steps) : fSteps(std::move(steps))
    {
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &fTimer);
    }
    ~DepotDialogSteps() { ui::RemoveEventLoopTimer(fTimer); }
    std::size_t Done() const { return fNext; }
    std::vector<std::string> fAlerts;

private:
    // One tick does at most one thing. An alert comes first because it lies over the dialog, and
    // no step runs while it is up; otherwise the next step runs on the dialog of the front window.
    static void Fire(ui::EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<DepotDialogSteps*>(data);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // An answered box can still be the active one at the next tick; without this check it
            // would be recorded and clicked twice. The QPointer turns null when the box is
            // destroyed, so a later box at the same address is not taken for it.
            if (box == self->fAnswered)
                return;
            self->fAnswered = box;
            self->fAlerts.push_back(box->text().toStdString());
            QTest::mouseClick(static_cast<QWidget*>(box->defaultButton()), Qt::LeftButton);
            return;
        }
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
        // A dismissed dialog that is still in front must not use up a step. Once the steps have
        // run out nothing more happens, so the last step has to close the dialog or its modal loop
        // goes on.
        if (!dialog || dialog->fDismissed || self->fNext >= self->fSteps.size())
            return;
        // The counter moves on before the step is called, so a tick that arrives while the step is
        // still running, for instance under an alert its click has opened, cannot run the same
        // step again.
        self->fSteps[self->fNext++](dialog);
    }
    std::vector<std::function<void(TDialogView*)>> fSteps;
    std::size_t fNext = 0;
    QPointer<QMessageBox> fAnswered;
    ui::EventLoopTimerRef fTimer = nullptr;
};

// Runs an account against DepotKernel and a database of its own for each test. The tests fill
// fKernel.fRows, call Determine, which blocks while a dialog is open, and then compare the answer
// with the account and with what Stored reads back.
class SecuritiesSubAccount : public ToolkitViewTest {
public:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        accounttest::OpenApplicationResources();
    }
    void SetUp() override
    {
        // The base class's SetUp is not called, though its TearDown is; app_ receives the account
        // tests' application here.
        listtest::MakeApplicationResourcesCurrent();
        auto* application = new accounttest::TAccountTestApplication();
        application->fUser = 1;
        app_ = application;
        listtest::StartTestApplication(app_);
        if (!storetest::HaveSqlite3Program())
            GTEST_SKIP() << "the sqlite3 program is not installed";
        fDatabase = listtest::OpenDatabaseKeepingResources();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        InitUEigenkonto();
        SetEigenkontoKernel(&fKernel);
    }
    void TearDown() override
    {
        // The kernel is a member of this fixture, so the pointer to it has to be withdrawn before
        // the fixture goes away. After a skipped SetUp this still runs, with fDatabase empty.
        SetEigenkontoKernel(nullptr);
        fDatabase.reset();
        ToolkitViewTest::TearDown();
    }
    // An unstored account set up so that its characteristic has to be determined: procedure 1 lies
    // in the HBCI range of the kernel fake, and the bullet stands for a value not yet known. An
    // empty string would not do, as it counts as determined. The caller releases the account.
    static TEigenkonto* NewKonto()
    {
        TEigenkonto* konto = eigenkontobridge::NewGiroKonto();
        konto->fVerfahren = 1;
        konto->fZugangsart = kKernelZugangsart;
        konto->fDepotUnterkontomerkmal = Bullet();
        return konto;
    }
    static std::string Bullet() { return std::string(1, static_cast<char>(kBulletChar)); }
    // The characteristic the account gives and the failure it raises.
    static std::pair<std::string, TMAException> Determine(TEigenkonto* konto)
    {
        // The placeholder survives only when the call throws, which keeps a failure apart from an
        // empty characteristic given as a valid answer. The failure starts zeroed, so error 0 and
        // message 0 together mean that nothing was thrown.
        std::string merkmal = "(none)";
        TMAException failure{};
        try {
            merkmal = konto->GetDepotUnterkontomerkmal();
        } catch (...) {
            failure = CaughtFailure(std::current_exception());
        }
        return {merkmal, failure};
    }
    // What the account's store holds as its characteristic.
    static std::string Stored(TEigenkonto* konto)
    {
        // Looks the account up by its id instead of trusting the object at hand. The text is
        // copied out before the record is released.
        TEigenkonto* read = GetEigenkontoByID(konto->GetID());
        if (!read)
            return "(not stored)";
        std::string merkmal = read->fDepotUnterkontomerkmal;
        ReleaseEntity(read);
        return merkmal;
    }

    DepotKernel fKernel;
    std::unique_ptr<entitytest::EntityDatabase> fDatabase;
};

// Accounts of the user parameter data around the one of the account: the
// same account under another bank code or number, and one whose job
// entries leave the securities job out; none of them is a candidate.
const std::vector<DepotUPDRow> kOtherAccounts = {
    {"10020500", "532013000", "91", {"HKWPD"}},
    {"37040044", "532013001", "92", {"HKWPD"}},
    {"37040044", "532013000", "93", {"HKSAL", "HKKAZ"}},
    {"3704OO44", "532013000", "94", {}},
};

TEST_F(SecuritiesSubAccount, WithoutADialog)
{
    struct Case {
        const char* name;
        int32_t version;
        std::string stored;
        bool bpd;
        int32_t countResult;
        std::vector<DepotUPDRow> rows;
        std::string merkmal;    // the answer; "(none)" for a failure
        int32_t error;          // the failure's code
        bool asked;             // the kernel was asked
        std::string storedAfter; // what the store then holds; empty: not stored
    };
    std::vector<DepotUPDRow> withSecurities = kOtherAccounts;
    // Blanks in the number do not matter: 532 013 000 is the account 532013000. This candidate
    // stands last, behind the four that must be passed over.
    withSecurities.push_back({"37040044", "532 013 000", "07", {"HKSAL", "HKWPD"}});
    std::vector<DepotUPDRow> withoutJobs = kOtherAccounts;
    // The candidate without job entries stands first, with blanks in the bank code and hyphens in
    // the number. The last of the other rows has no job entries either and is ruled out only by
    // the letters O in its bank code.
    withoutJobs.insert(withoutJobs.begin(), {"370 400 44", "532-013-000", "08", {}});
    const Case cases[] = {
        {"the one account with the securities job", 300, Bullet(), true, 0, withSecurities, "07", 0, true, "07"},
        {"the one account without any job entry", 300, Bullet(), true, 0, withoutJobs, "08", 0, true, "08"},
        {"version 210 has none and asks nothing", 210, Bullet(), true, 0, withSecurities, "", 0, false, ""},
        {"the stored characteristic", 300, "55", true, 0, withSecurities, "55", 0, false, ""},
        {"an empty stored one counts as determined", 300, "", true, 0, withSecurities, "", 0, false, ""},
        {"no bank parameter data", 300, Bullet(), false, 0, withSecurities, "(none)", -32503, true, ""},
        {"the kernel cannot list the accounts", 300, Bullet(), true, -32516, withSecurities, "(none)", -32516, true,
         ""},
    };
    for (const Case& c : cases) {
        // No DepotDialogSteps here: none of these cases may open a dialog, as nothing would answer
        // it.
        SCOPED_TRACE(c.name);
        fKernel.fBPD = c.bpd;
        fKernel.fCountResult = c.countResult;
        fKernel.fRows = c.rows;
        // The log has to be emptied for each case, since the checks below read its first two
        // entries and whether it is empty.
        fKernel.fCalls.clear();
        TEigenkonto* konto = NewKonto();
        konto->fHBCIVersion = c.version;
        konto->fDepotUnterkontomerkmal = c.stored;
        const auto [merkmal, failure] = Determine(konto);
        EXPECT_EQ(merkmal, c.merkmal);
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(!fKernel.fCalls.empty(), c.asked);
        // Bank parameter data are asked for before the accounts are counted. Without them the log
        // ends after the bpd question, so there is no second entry to check. The user id kunde
        // comes from NewGiroKonto.
        if (c.asked && c.bpd) {
            ASSERT_GE(fKernel.fCalls.size(), 2U);
            EXPECT_EQ(fKernel.fCalls[0], "bpd " + std::to_string(c.version) + " 37040044");
            EXPECT_EQ(fKernel.fCalls[1], "count kunde");
        }
        // Where nothing was determined the account must be untouched: still new, with the bullet,
        // the 55 or the empty text it started with. For version 210 the answer is empty while the
        // field keeps its bullet.
        if (c.storedAfter.empty()) {
            EXPECT_TRUE(konto->IsNew()) << "not stored";
            EXPECT_EQ(konto->fDepotUnterkontomerkmal, c.stored);
        } else {
            EXPECT_EQ(Stored(konto), c.storedAfter);
        }
        ReleaseEntity(konto);
    }
}

TEST_F(SecuritiesSubAccount, NoCandidateAsksTheUserToTypeIt)
{
    fKernel.fRows = kOtherAccounts;
    TEigenkonto* konto = NewKonto();
    std::string shownText, shownMerkmal;
    DepotDialogSteps steps({[&](TDialogView* dialog) {
        // Both texts are read before typing, which changes the field, and before OK, which closes
        // the dialog.
        shownText = DepotItemText(dialog, "lTXT");
        shownMerkmal = DepotItemText(dialog, "TEXT");
        DepotType(dialog, "D-4711");
        DepotClick(dialog->FindSubView(ui::FourCC("OK  ")));
    }});
    const auto [merkmal, failure] = Determine(konto);
    EXPECT_EQ(steps.Done(), 1U);
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, 0);
    // The field opens with 01 in it; the answer is D-4711 and not 01D-4711, so the typed text
    // takes the place of the suggestion.
    EXPECT_EQ(merkmal, "D-4711");
    EXPECT_NE(shownText.find(konto->GetBankKennung(1)), std::string::npos) << shownText;
    EXPECT_NE(shownText.find(konto->GetKontonummer(1)), std::string::npos) << shownText;
    // A caret left in the text would be a parameter that was not put in.
    EXPECT_EQ(shownText.find('^'), std::string::npos) << shownText;
    EXPECT_EQ(shownMerkmal, "01") << "the account's own sub-account characteristic";
    EXPECT_EQ(Stored(konto), "D-4711");
    EXPECT_TRUE(steps.fAlerts.empty());
    ReleaseEntity(konto);
}

TEST_F(SecuritiesSubAccount, SeveralCandidatesLetTheUserChoose)
{
    fKernel.fRows = kOtherAccounts;
    // Two candidates for different reasons: 05 has the securities job, 06 has no job entries at
    // all. The long name of the second makes the list's column width worth checking.
    fKernel.fRows.push_back({"37040044", "532013000", "05", {"HKWPD"}});
    fKernel.fRows.push_back({"37040044", "532013000", "06 Wertpapierdepot mit langem Namen", {}});
    TEigenkonto* konto = NewKonto();
    std::vector<std::string> rows;
    int16_t columnWidth = 0;
    int32_t widest = 0;
    bool stillOpen = false;
    std::string shownText;
    DepotDialogSteps steps({
        [&](TDialogView* dialog) {
            shownText = DepotItemText(dialog, "lTXT");
            auto* list = dynamic_cast<TItemListView*>(dialog->FindSubView(ui::FourCC("LIST")));
            ASSERT_NE(list, nullptr);
            for (int16_t row = 1; row <= list->fRowCount; ++row)
                rows.push_back(list->ItemOfRow(row)->GetCellText(1));
            columnWidth = list->GetColumnWidth(1);
            for (const std::string& text : rows)
                widest = std::max(widest, GetTextWidth(text, false, list->fTextStyle));
            // The alert this raises is answered by the timer, not by a step; the second step runs
            // only once the alert is gone and the dialog is in front again.
            DepotClick(dialog->FindSubView(ui::FourCC("OK  "))); // nothing chosen
        },
        [&](TDialogView* dialog) {
            // Reached only if the dialog was not dismissed by the OK without a choice.
            stillOpen = true;
            auto* list = dynamic_cast<TItemListView*>(dialog->FindSubView(ui::FourCC("LIST")));
            ASSERT_NE(list, nullptr);
            DepotClickRow(list, 1);
            DepotClick(dialog->FindSubView(ui::FourCC("OK  ")));
        },
    });
    const auto [merkmal, failure] = Determine(konto);
    EXPECT_EQ(steps.Done(), 2U);
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(rows, (std::vector<std::string>{"05", "06 Wertpapierdepot mit langem Namen"}));
    // The width follows the widest row but does not fall below 120: a widest text of 190 gives
    // 210, one of 80 gives 120 and not 100.
    EXPECT_EQ(columnWidth, std::max(widest + 20, 120)) << "the widest text and 20 points, at least the column";
    ASSERT_EQ(steps.fAlerts.size(), 1U) << "OK without a choice";
    EXPECT_EQ(steps.fAlerts[0], "Bitte wählen Sie ein Depot aus der Liste.");
    EXPECT_TRUE(stillOpen);
    EXPECT_NE(shownText.find(konto->GetKontonummer(1)), std::string::npos) << shownText;
    EXPECT_EQ(shownText.find('^'), std::string::npos) << shownText;
    EXPECT_EQ(merkmal, "05");
    EXPECT_EQ(Stored(konto), "05");
    ReleaseEntity(konto);
}

TEST_F(SecuritiesSubAccount, CancelLeavesTheAccountAsItWas)
{
    struct Case {
        const char* name;
        std::vector<DepotUPDRow> rows;
    };
    // Two candidates are needed for the choice, since a single one would be taken without a
    // dialog.
    std::vector<DepotUPDRow> several = kOtherAccounts;
    several.push_back({"37040044", "532013000", "05", {"HKWPD"}});
    several.push_back({"37040044", "532013000", "06", {"HKWPD"}});
    const Case cases[] = {{"typing", kOtherAccounts}, {"choosing", several}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fKernel.fRows = c.rows;
        TEigenkonto* konto = NewKonto();
        DepotDialogSteps steps({[&](TDialogView* dialog) { DepotClick(dialog->FindSubView(ui::FourCC("CNCL"))); }});
        const auto [merkmal, failure] = Determine(konto);
        EXPECT_EQ(steps.Done(), 1U);
        EXPECT_EQ(failure.error, 0);
        // A cancel carries a message but error 0, which sets it apart from a kernel failure such
        // as -32516 and from success, where both are 0.
        EXPECT_EQ(failure.message, 8519680) << "the cancel failure";
        // With the bullet still in place the characteristic stays undetermined.
        EXPECT_EQ(konto->fDepotUnterkontomerkmal, Bullet());
        EXPECT_TRUE(konto->IsNew()) << "not stored";
        ReleaseEntity(konto);
    }
}

} // namespace eigenkontodepot

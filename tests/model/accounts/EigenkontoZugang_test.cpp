// The bank access of an own account: the kinds of access as the kernel
// tells them, the access check, the retrieval schedule against due dates
// computed by Python's datetime, the retrieval stand, the count threshold
// and the alert counters under the account's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "EigenkontoBridgeFake.h"
#include "../store/EntityUnitStart.h"
#include "UEigenkonto.h"
#include "UNumbers.h"
#include "UPreferences.h"

namespace eigenkontozugang {

using eigenkontobridge::ProcedureKernel;
using eigenkontobridge::TMemoryPreferences;

// Answers the account's questions about the current run from two fields that a test sets directly.
// The busy answer is the same for whichever account is asked about.
class FixedRun : public EigenkontoRunInfo {
public:
    DMYLong GetRunDate() override { return fRunDate; }
    bool HasProgressWindowForKonto(TEigenkonto*) override { return fBusy; }
    DMYLong fRunDate = 0;
    bool fBusy = false;
};

// Copies the text out, so the handle can be disposed of afterwards. The length comes from the
// handle and not from a terminator, and a null handle reads as empty text, which stands for "no
// message" below.
std::string HandleText(mm::Handle handle)
{
    return handle ? std::string(*handle, static_cast<size_t>(mm::GetHandleSize(handle))) : std::string();
}

class OwnAccountAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        accounttest::OpenApplicationResources();
        entitytest::StartEntityUnit();
        fKonto = new TEigenkonto();
        fKonto->IEigenkonto(0, nullptr);
        // The name matters to the test of the alert counters, whose preference keys end in it.
        fKonto->SetBezeichnung("Giro");
        fKonto->SetBLZ(37040044);
        fKonto->SetKontonummer("532013000");
        // Run info and kernel are members of the fixture and only lent out. TearDown withdraws
        // both, since the pointers must not outlive the fixture.
        SetEigenkontoRunInfo(&fRun);
        SetEigenkontoKernel(&fKernel);
    }
    void TearDown() override
    {
        SetEigenkontoKernel(nullptr);
        SetEigenkontoRunInfo(nullptr);
        ReleaseEntity(fKonto);
    }

    FixedRun fRun;
    ProcedureKernel fKernel;
    TEigenkonto* fKonto = nullptr;
};

// HBCI and PayPal access are told apart by the procedure, but both require access kind 80.
TEST_F(OwnAccountAccess, KindsOfAccessAsTheKernelTellsThem)
{
    struct Case {
        int32_t zugangsart;
        int16_t verfahren;
        bool hbci;
        bool paypal;
    };
    // The rows sit on the edges: 250 is the last HBCI procedure and 251 belongs to neither kind,
    // 5000 and 5001 are PayPal. Kinds 0 and 81 fail even with a procedure that works under 80.
    const Case cases[] = {
        {80, 1, true, false},     {80, 250, true, false},  {80, 251, false, false}, {80, 5000, false, true},
        {80, 5001, false, true},  {80, 0, false, false},   {0, 1, false, false},    {81, 1, false, false},
        {81, 5000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zugangsart) + " " + std::to_string(c.verfahren));
        fKonto->fZugangsart = c.zugangsart;
        fKonto->fVerfahren = c.verfahren;
        EXPECT_EQ(fKonto->HasKernelHBCIZugang(), c.hbci);
        EXPECT_EQ(fKonto->HasKernelPayPalZugang(), c.paypal);
    }
    // The kernel's own entries, not started here, answer with an error:
    // no kernel access.
    SetEigenkontoKernel(nullptr);
    // The same pair as in the first row, which gave true, so the different answer can only come
    // from the changed kernel.
    fKonto->fZugangsart = 80;
    fKonto->fVerfahren = 1;
    EXPECT_FALSE(fKonto->HasKernelHBCIZugang());
}

TEST_F(OwnAccountAccess, TheAccessCheck)
{
    // Five characters over the limit of 30, so a cut shows in the kept id.
    const std::string longID(35, 'k');
    const std::string emptyIDMessage = res::GetIndString(kEigenkontoMessages, 4);
    // An empty text would make a refusal without any message look right in the comparison below,
    // so the test stops here in that case.
    ASSERT_FALSE(emptyIDMessage.empty());
    struct Case {
        const char* name;
        int32_t zugangsart;
        int16_t verfahren;
        std::string userID;
        std::string keptID;
        bool ok;
        bool cleared;
    };
    // The cut goes by the procedure and not by the access kind: kind 3 with procedure 1 is cut,
    // procedure 5000 is not. Without a procedure or a kind the account has no access, so the data
    // is cleared and the check still passes. An empty user id with both present is the one
    // refusal.
    const Case cases[] = {
        {"HBCI: the user id is cut to 30", 80, 1, longID, longID.substr(0, 30), true, false},
        {"payment service: not cut", 80, 5000, longID, longID, true, false},
        {"another access kind with an HBCI procedure: cut", 3, 1, longID, longID.substr(0, 30), true, false},
        {"no user id", 80, 1, "", "", false, false},
        {"no procedure: cleared", 80, 0, "kunde", "", true, true},
        {"no kind: cleared", 0, 1, "kunde", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is filled in again for each row, because a clearing row empties these fields
        // for the next one.
        fKonto->fZugangsart = c.zugangsart;
        fKonto->fVerfahren = c.verfahren;
        fKonto->fBenutzerkennung = c.userID;
        fKonto->fHBCIVersion = 300;
        fKonto->fZugangBLZ = 10020500;
        fKonto->fZugangAdresse = "https://bank.example/hbci";
        fKonto->fKundenID = "K1";
        fKonto->fDepotUnterkontomerkmal = "01";
        // Starts as null and stays so when there is nothing to report. A handle created by the
        // check belongs to the test, which disposes of it below.
        mm::Handle messages = nullptr;
        bool ok = true;
        fKonto->ValidateZugang(messages, ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(HandleText(messages), c.ok ? "" : emptyIDMessage);
        if (messages)
            mm::DisposeHandle(messages);
        EXPECT_EQ(fKonto->fBenutzerkennung, c.keptID);
        if (c.cleared) {
            EXPECT_EQ(fKonto->fHBCIVersion, 0);
            EXPECT_EQ(fKonto->fZugangBLZ, 0);
            EXPECT_EQ(fKonto->fVerfahren, 0);
            EXPECT_EQ(fKonto->fZugangsart, 0);
            EXPECT_EQ(fKonto->fZugangAdresse, "");
            EXPECT_EQ(fKonto->fKundenID, "");
            // The cleared value of this field is the single byte A5, not an empty string.
            EXPECT_EQ(fKonto->fDepotUnterkontomerkmal, "\xA5");
        } else {
            // Applies to the refused row as well: a failed check reports the problem but leaves
            // the access data as entered.
            EXPECT_EQ(fKonto->fKundenID, "K1");
            EXPECT_EQ(fKonto->fDepotUnterkontomerkmal, "01");
        }
    }
    // A message already there gets the new one on a line of its own.
    fKonto->fZugangsart = 80;
    fKonto->fVerfahren = 1;
    fKonto->fBenutzerkennung.clear();
    mm::Handle messages = nullptr;
    AppendStringToHandle(messages, "first", true, false);
    bool ok = true;
    fKonto->ValidateZugang(messages, ok);
    // The separator is a carriage return, not a line feed.
    EXPECT_EQ(HandleText(messages), "first\r" + emptyIDMessage);
    mm::DisposeHandle(messages);
}

// The due date and the day before it, by Python's datetime, for a last
// retrieval and an interval: "y m d y m d" per line.
std::vector<std::array<int, 6>> DueDatesByPython(const std::vector<std::array<int, 4>>& cases)
{
    // Statements are separated by line feeds, and the script must not contain a single quote,
    // because the shell command wraps it in single quotes.
    std::string script = "import datetime\n";
    // For 2024-2-27 and 3 days this prints "2024 3 1 2024 2 29": the leap day is counted, so the
    // due date is 1 March.
    for (const auto& c : cases)
        script += "d=datetime.date(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
                  std::to_string(c[2]) + ")+datetime.timedelta(days=" + std::to_string(c[3]) +
                  ");b=d-datetime.timedelta(days=1);print(d.year,d.month,d.day,b.year,b.month,b.day)\n";
    const std::string command = "/usr/bin/python3 -c '" + script + "'";
    std::vector<std::array<int, 6>> dates;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return dates;
    std::array<int, 6> d{};
    // Ends at the first line without six numbers or at the end of the output. If Python fails,
    // fewer dates come back than were asked for, and the caller notices by the count.
    while (fscanf(pipe, "%d %d %d %d %d %d", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]) == 6)
        dates.push_back(d);
    pclose(pipe);
    return dates;
}

TEST_F(OwnAccountAccess, ARetrievalIsDueWhenTheIntervalHasPassed)
{
    // Covers the leap day (2024 and 2000 against 2023), the turn of the year and an interval of 0,
    // which is due on the day of the last retrieval itself. With 2023-2-27 and 3 days the due date
    // is 2 March, a day later in the month than in 2024.
    const std::vector<std::array<int, 4>> cases = {
        {2024, 2, 27, 3}, {2023, 2, 27, 3}, {2024, 12, 30, 7}, {2024, 3, 1, 0}, {2000, 2, 28, 1}, {2024, 1, 31, 30},
    };
    const auto dates = DueDatesByPython(cases);
    // Must stop the test, not just report, as the loop reads one pair of dates for each case.
    ASSERT_EQ(dates.size(), cases.size()) << "/usr/bin/python3 did not answer";
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::to_string(c[0]) + "-" + std::to_string(c[1]) + "-" + std::to_string(c[2]) + " +" +
                     std::to_string(c[3]));
        fKonto->fLetzterAbruf = MakeDMYLong(c[0], c[1], c[2]);
        fKonto->fAbrufIntervall = static_cast<int16_t>(c[3]);
        fRun.fRunDate = MakeDMYLong(dates[i][0], dates[i][1], dates[i][2]);
        EXPECT_TRUE(fKonto->IsAbrufFaellig()) << "on the due date";
        fRun.fRunDate = MakeDMYLong(dates[i][3], dates[i][4], dates[i][5]);
        EXPECT_FALSE(fKonto->IsAbrufFaellig()) << "the day before";
    }
    // Never retrieved: always due.
    fKonto->fLetzterAbruf = 0;
    fKonto->fAbrufIntervall = 30;
    fRun.fRunDate = MakeDMYLong(1990, 1, 1);
    EXPECT_TRUE(fKonto->IsAbrufFaellig());
}

TEST_F(OwnAccountAccess, WhenARetrievalIsPossible)
{
    struct Case {
        const char* name;
        int32_t zugangsart;
        int16_t verfahren;
        int16_t abrufart;
        const char* account;
        bool busy;
        bool expected;
    };
    // The first row allows the retrieval, and each refusal changes one condition: method, account
    // number, progress window or access kind. Access through the payment service does without an
    // account number.
    const Case cases[] = {
        {"HBCI access with a method", 80, 1, 7, "532013000", false, true},
        {"no method", 80, 1, 0, "532013000", false, false},
        {"no account number", 80, 1, 7, "", false, false},
        {"a progress window works on it", 80, 1, 7, "532013000", true, false},
        {"payment-service access without number", 80, 5000, 20, "", false, true},
        {"access not run by the kernel", 3, 1, 7, "532013000", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fKonto->fZugangsart = c.zugangsart;
        fKonto->fVerfahren = c.verfahren;
        fKonto->fAbrufart = c.abrufart;
        fKonto->SetKontonummer(c.account);
        fRun.fBusy = c.busy;
        EXPECT_EQ(fKonto->IsAbrufMoeglich(), c.expected);
    }
}

TEST_F(OwnAccountAccess, TheRetrievalStandAndTheLastRetrieval)
{
    const DMYLong march = MakeDMYLong(2024, 3, 1);
    const DMYLong april = MakeDMYLong(2024, 4, 1);
    const DMYLong may = MakeDMYLong(2024, 5, 1);
    struct Case {
        const char* name;
        int16_t number;
        DMYLong stand;
        DMYLong retrieval;
        DMYLong expectStand;
        int16_t expectNumber;
        DMYLong expectLast;
    };
    // A stand that is not older is taken together with its number, so number 7 replaces 4 even on
    // the same day. With an older stand the number 6 is dropped along with the date, but the last
    // retrieval still moves on to May.
    const Case cases[] = {
        {"newer stand", 5, may, may, may, 5, may},
        {"older stand: only the last retrieval", 6, march, may, april, 4, may},
        {"same stand, new number", 7, april, april, april, 7, april},
        {"all equal", 4, april, april, april, 4, april},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set back for each row, because SetAbrufStand compares with the stored stand and the row
        // before may have moved it.
        fKonto->fStandDatum = april;
        fKonto->fStandDatumAbruf = april;
        fKonto->fStandNummer = 4;
        fKonto->fLetzterAbruf = april;
        fKonto->SetAbrufStand(c.number, false, c.stand, c.retrieval);
        EXPECT_EQ(fKonto->fStandDatum, c.expectStand);
        // Both stand dates must move together, or stay together when the stand is older.
        EXPECT_EQ(fKonto->fStandDatumAbruf, c.expectStand);
        EXPECT_EQ(fKonto->fStandNummer, c.expectNumber);
        EXPECT_EQ(fKonto->fLetzterAbruf, c.expectLast);
    }
    fKonto->SetLetzterAbruf(false, march);
    // The last retrieval stood at April, so this setter also takes an earlier date, unlike the
    // stand above.
    EXPECT_EQ(fKonto->fLetzterAbruf, march);
}

TEST_F(OwnAccountAccess, TheCountThreshold)
{
    struct Case {
        int16_t threshold;
        int32_t count;
        bool byDefault;
        bool expected;
    };
    // A threshold of 0 means none is set, and the default decides: 100 gives false, 0 gives true.
    // With threshold 3 the count alone decides, from 3 upwards, and the rows pass a default
    // opposite to the expected result.
    for (const Case& c : {Case{0, 100, false, false}, Case{0, 0, true, true}, Case{3, 2, true, false},
                          Case{3, 3, false, true}, Case{3, 4, false, true}}) {
        SCOPED_TRACE(std::to_string(c.threshold) + " " + std::to_string(c.count));
        fKonto->fAnzahlschwelle = c.threshold;
        EXPECT_EQ(fKonto->ReachesAnzahlschwelle(c.count, c.byDefault), c.expected);
    }
}

TEST_F(OwnAccountAccess, TheAlertCountersLiveInThePreferencesUnderTheAccountsName)
{
    // The global pointer is swapped for preferences that live only in this test and has to be
    // restored at the end, or it would point to a destroyed object. The checks are all EXPECT,
    // which do not leave the test early, so the restore is reached.
    TPreferences* saved = gPreferences;
    auto preferences = std::make_unique<TMemoryPreferences>();
    gPreferences = preferences.get();
    // A counter that was never written reads as 0.
    EXPECT_EQ(fKonto->GetDoppelteBuchungenAlertAnzahl(), 0);
    fKonto->SetDoppelteBuchungenAlertAnzahl(3);
    fKonto->SetAusgleichbuchungAlertAnzahl(5);
    // Comparing the whole map also shows that nothing else was written. The key is a fixed text, a
    // space and the account's name.
    EXPECT_EQ(preferences->fLongs, (std::map<std::string, int32_t>{{"Doppelte Buchungen Alert-Anzahl Giro", 3},
                                                                   {"Ausgleichbuchung Alert-Anzahl Giro", 5}}));
    EXPECT_EQ(fKonto->GetDoppelteBuchungenAlertAnzahl(), 3);
    EXPECT_EQ(fKonto->GetAusgleichbuchungAlertAnzahl(), 5);
    // The next lookup uses a key ending in "Giro neu", under which nothing has been stored.
    fKonto->SetBezeichnung("Giro neu");
    EXPECT_EQ(fKonto->GetDoppelteBuchungenAlertAnzahl(), 0) << "a renamed account starts afresh";
    gPreferences = saved;
}

} // namespace eigenkontozugang

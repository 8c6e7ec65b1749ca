// The camt export of an account book: reports that the official schema
// accepts and our own camt reader gives back entry by entry with their
// balances; a broken selection without balances; balance entries that add
// none in between; cheque numbers; the oldest-first order of a newest-first
// book; an account without BIC; an empty range and a report the schema
// would refuse, which write nothing and say why; and cancels and write
// failures that restore everything and leave an existing file as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "ExportTestSupport.h"
#include "UExportCamtCommand.h"
#include "UFailure.h"
#include "UKontobuchExport.h"
#include "files/SafeFile.h"
#include "ui/Alerts.h"

#include <iostream>

namespace UExportCamtCommand_test {

using namespace exporttest;

namespace {

// The command with a counting progress window.
class TTestCamtCommand : public TExportCamtCommand {
    MA_DECLARE_CLASS(TTestCamtCommand)
public:
    TIndicatorEvtHandler* MakeProgressIndicator() override
    {
        auto* progress = new CountingProgress();
        progress->cancelAt = cancelAt;
        lastProgress = progress;
        return progress;
    }
    int32_t cancelAt = 0;
    CountingProgress* lastProgress = nullptr;
};
MA_DEFINE_CLASS(TTestCamtCommand, TExportCamtCommand)

class CamtExport : public ExportTest {
public:
    // Runs the export; answers the failure (error, message), or nothing.
    std::optional<TMAException> Run(bool selectionOnly, int32_t cancelAt = 0)
    {
        auto* command = new TTestCamtCommand();
        command->cancelAt = cancelAt;
        command->InitExportCamtCommand(2500, &fBook, selectionOnly, 0, 0x54455854, Target());
        std::optional<TMAException> failure;
        try {
            command->DoIt();
            steps = command->fProgress != nullptr ? static_cast<CountingProgress*>(command->fProgress)->steps : -1;
        } catch (...) {
            failure = CaughtFailure(std::current_exception());
        }
        EXPECT_EQ(command->fJob, nullptr);
        EXPECT_EQ(command->fLastEntry, nullptr);
        command->Free();
        EXPECT_TRUE(KernelHoldsNoJob());
        return failure;
    }
    std::string Written()
    {
        const std::string bytes = ReadText(TargetPath());
        bool skipped = false;
        EXPECT_EQ(SchemaComplaints(bytes, skipped), "");
        if (skipped)
            std::cout << "schema check skipped: xmllint or the official camt schema is absent\n";
        return bytes;
    }
    int32_t steps = 0;
};

} // namespace

TEST_F(CamtExport, TheWholeBookGivesItsBookingsWithOpeningAndClosingBalance)
{
    TKontoeintrag* credit = Book(kArtGutschrift, Day(3), 10000, "Gehalt Juni\rPersonalnummer 7");
    credit->SetSepaReferenz("E2E-GEHALT");
    credit->SetKundenReferenz("KREF-1");
    credit->SetBankReferenz("BREF-1");
    credit->SetMandatsreferenz("MANDAT-7");
    credit->SetGlaeubigerID("DE98ZZZ09999999999");
    credit->Save(nullptr, 0);
    Book(kArtUeberweisung, Day(4), 2550, "Miete");
    Book(kArtSaldo, Day(5), 0, {}, 50000);
    Book(kArtGutschrift, Day(6), 1000, "Zinsen");

    ASSERT_FALSE(Run(false).has_value());
    EXPECT_EQ(steps, 4);
    const CamtReport report = ReadCamtReport(Written());
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.account, "DE02120300000000202051");
    EXPECT_EQ(report.bank, "BYLADEM1001");
    ASSERT_EQ(report.bookings.size(), 3u) << "the balance entry is no booking";
    const CamtBooking& first = report.bookings[0];
    EXPECT_EQ(first.cents, 10000);
    EXPECT_EQ(first.bookingDate, Day(3));
    EXPECT_EQ(first.valueDate, Day(3) + 1);
    EXPECT_EQ(first.references[kEndToEndReference], "E2E-GEHALT");
    EXPECT_EQ(first.references[kServicerReference], "BREF-1");
    EXPECT_EQ(first.references[kMandateReference], "MANDAT-7");
    EXPECT_EQ(first.references[kCreditorReference], "DE98ZZZ09999999999");
    EXPECT_EQ(first.codes[kBusinessCode], "835");
    ASSERT_EQ(first.purpose.size(), 2u);
    EXPECT_EQ(first.purpose[1], "Personalnummer 7");
    EXPECT_EQ(report.bookings[1].cents, -2550);
    EXPECT_EQ(report.bookings[2].cents, 1000);

    ASSERT_EQ(report.balances.size(), 2u) << "no balance in between";
    EXPECT_EQ(report.balances[0].kind, 0);
    // Counted back from the reported 500.00: before +100.00 and -25.50.
    EXPECT_EQ(report.balances[0].cents, 42550);
    EXPECT_EQ(report.balances[0].date, Day(3));
    EXPECT_EQ(report.balances[1].kind, 2);
    EXPECT_EQ(report.balances[1].cents, 51000);
    EXPECT_EQ(report.balances[1].date, Day(6));
}

TEST_F(CamtExport, ABrokenSelectionGivesTheSelectedBookingsWithoutBalances)
{
    Book(kArtGutschrift, Day(3), 10000, "a");
    Book(kArtGutschrift, Day(4), 2000, "b");
    Book(kArtGutschrift, Day(5), 300, "c");
    fBook.selected = {true, false, true};
    ASSERT_FALSE(Run(true).has_value());
    EXPECT_EQ(steps, 2);
    const CamtReport report = ReadCamtReport(Written());
    ASSERT_TRUE(report.found);
    ASSERT_EQ(report.bookings.size(), 2u);
    EXPECT_EQ(report.bookings[0].cents, 10000);
    EXPECT_EQ(report.bookings[1].cents, 300);
    EXPECT_TRUE(report.balances.empty());
}

TEST_F(CamtExport, ANewestFirstBookIsExportedOldestFirstWithItsChequeNumbers)
{
    TKontoeintrag* later = Book(kArtScheckAus, Day(9), 4200, "Scheck");
    later->fSchecknummer = 1;
    later->Save(nullptr, 0);
    Book(kArtGutschrift, Day(2), 100, "frueh");
    fBook.newestFirst = true;
    ASSERT_FALSE(Run(false).has_value());
    const CamtReport report = ReadCamtReport(Written());
    ASSERT_TRUE(report.found);
    ASSERT_EQ(report.bookings.size(), 2u);
    EXPECT_EQ(report.bookings[0].bookingDate, Day(2));
    EXPECT_EQ(report.bookings[1].cents, -4200);
    EXPECT_EQ(report.bookings[1].references[kChequeReference], "0000000000001");
}

// A report without bookings would be refused by the schema: nothing is
// written, and the user is told so by an alert of its own.
TEST_F(CamtExport, ARangeWithoutBookedEntriesWritesNoFileAndSaysSo)
{
    TKontoeintrag* pending = Book(kArtUeberweisung, Day(3), 100, "offen");
    pending->fGebuchtDatum = 0;
    pending->fValutaDatum = 0;
    pending->Save(nullptr, 0);
    const std::optional<TMAException> failure = Run(false);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->error, 0) << "an error 0 shows no alert";
    EXPECT_EQ(failure->message, MakeMessageNumber(kCamtNothingToExportAlert, -4));
    EXPECT_NE(::access(TargetPath().c_str(), F_OK), 0);
}

// Data of the user's that breaks the schema and cannot be mended without
// guessing: nothing is written, an existing report stays, and the alert
// shows the check's findings.
TEST_F(CamtExport, AReportTheSchemaWouldRefuseIsNotWrittenAndTheFindingsAreShown)
{
    fAccount->fBIC = "NOBIC";
    Book(kArtGutschrift, Day(3), 100, "x");
    const std::string old = "<alter Bericht/>";
    testfiles::WriteFile(TargetPath(), testfiles::Bytes(old.begin(), old.end()));
    ui::ParamText("", "", "", "");
    const std::optional<TMAException> failure = Run(false);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->error, 0);
    EXPECT_EQ(failure->message, MakeMessageNumber(kCamtInvalidReportAlert, -4));
    EXPECT_NE(ui::GetParamText(0).find("BIC"), std::string::npos) << ui::GetParamText(0);
    EXPECT_EQ(ReadText(TargetPath()), old);
}

// An account without BIC and with a long holder name: the report leaves the
// bank out and passes the schema.
TEST_F(CamtExport, AnAccountWithoutBICAndALongHolderIsExported)
{
    fAccount->fBIC.clear();
    fAccount->SetInhaber(std::string(200, 'E'));
    Book(kArtGutschrift, Day(3), 100, "x");
    ASSERT_FALSE(Run(false).has_value());
    const CamtReport report = ReadCamtReport(Written());
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.account, "DE02120300000000202051");
    EXPECT_EQ(report.bank, "");
    ASSERT_EQ(report.bookings.size(), 1u);
}

// A cancel at any step and a failing write: the failure is reported, the
// job is gone, the kernel reset, and the file that was there is kept.
TEST_F(CamtExport, CancelAndWriteFailureKeepTheExistingFile)
{
    for (int day = 1; day <= 5; ++day)
        Book(kArtGutschrift, Day(day), 100 * day, "x");
    const std::string old = "<alter Bericht/>";
    testfiles::WriteFile(TargetPath(), testfiles::Bytes(old.begin(), old.end()));

    for (int32_t cancelAt : {1, 3, 5}) {
        SCOPED_TRACE(cancelAt);
        const std::optional<TMAException> failure = Run(false, cancelAt);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, 0);
        EXPECT_EQ(failure->message, kExportCancelMessage);
        EXPECT_EQ(ReadText(TargetPath()), old);
    }

    files::SetWriteStepHook([](files::WriteStep step, const std::string&) {
        return step == files::WriteStep::kRename ? EIO : 0;
    });
    const std::optional<TMAException> failure = Run(false);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->error, 0);
    EXPECT_EQ(ReadText(TargetPath()), old);
}

TEST_F(CamtExport, WithoutListViewASelectionExportFailsAndFreesItself)
{
    fBook.hasView = false;
    auto* command = new TTestCamtCommand();
    try {
        command->InitExportCamtCommand(2500, &fBook, true, 0, 0, Target());
        ADD_FAILURE() << "no failure";
        command->Free();
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -108);
    }
}

} // namespace UExportCamtCommand_test

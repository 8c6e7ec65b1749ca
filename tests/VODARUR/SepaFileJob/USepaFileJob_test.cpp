// The SEPA-file job's camt writing: what the entries take is written as a
// report that the official schema accepts and our own camt reader gives
// back; nothing is written for an empty job (716); a failed write keeps the
// file that was there, and a writer killed at seeded moments leaves a whole
// report or none; wrong handles and a closed kernel are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../xml/XMLTestTools.h"
#include "FileStepTestTools.h"
#include "PythonScripts.h"
#include "SepaFileCamtTools.h"
#include "SharedTestData.h"
#include "USepaFileJob.h"
#include "files/SafeFile.h"

using vodarur::DMYLong;

namespace USepaFileJob_test {

namespace F = CamtItemField;
using namespace sepafilecamt;

namespace {

// The text sits beside the record because the record only points at it. A vector that grows moves
// its strings, and a short string's characters move with it, so record.purposeText is set only
// once the booking has its final place.
struct Booking {
    std::string purpose;
    HBCIBookingItemRecord record{};
};

// The amount is signed and in whole euros with cents, and the day is one of March 2024.
// purposeText stays null here, so whoever hands the record over must first point it at
// booking.purpose.
Booking MakeBooking(double amount, int day, std::string purpose, std::string endToEnd)
{
    Booking booking;
    booking.purpose = std::move(purpose);
    HBCIBookingItemRecord& r = booking.record;
    SetShort(r.ownAccount, "DE02120300000000202051");
    SetShort(r.ownBank, "BYLADEM1001");
    SetShort(r.ownName, "Erika Mustermann");
    SetShort(r.counterAccount, "DE02100100109307118603");
    SetShort(r.counterBank, "PBNKDEFFXXX");
    SetShort(r.counterName, "Max Mustermann");
    r.bookingDate = Packed(2024, 3, day);
    r.valueDate = Packed(2024, 3, day);
    SetShort(r.amounts[0].currency, "EUR");
    r.amounts[0].amount = amount;
    // size() counts bytes, not characters, so an umlaut in UTF-8 counts as two. The length is
    // taken after the text was moved in; the parameter is no longer usable by then.
    r.purposeLength = static_cast<int32_t>(booking.purpose.size());
    r.purposeWritten = r.purposeLength;
    SetShort(r.references[1], endToEnd);
    SetShort(r.codes[0], "GDDS");
    r.flags[1] = 1;
    return booking;
}

// The record does not say whether it is the opening or the closing balance; the caller says so
// with the last two arguments of HBCISepaFileAddBalance.
HBCISepaFileBalanceRecord MakeBalance(double amount, int day)
{
    HBCISepaFileBalanceRecord r{};
    SetShort(r.accountIBAN, "DE02120300000000202051");
    SetShort(r.accountBIC, "BYLADEM1001");
    SetShort(r.accountCurrency, "EUR");
    SetShort(r.balanceCurrency, "EUR");
    r.amount = amount;
    r.date = Packed(2024, 3, day);
    return r;
}

class SepaFileJobWrite : public sepafilecamt::OpenedKernelTest {
protected:
    void TearDown() override
    {
        // The hook outlives the test that set it, and a failed ASSERT leaves a test early. Cleared
        // here, it cannot make the writes of a later test fail.
        files::SetWriteStepHook({});
        OpenedKernelTest::TearDown();
    }
    // Hands over the bookings with an opening and a closing balance.
    CHBCIJob* JobWith(std::vector<Booking>& bookings, bool balances)
    {
        CHBCIJob* job = HBCINewSepaFileJobWithPath(Target().c_str());
        // ASSERT cannot stand in a function that returns a value, so a null job is recorded as a
        // failure and still handed back. The caller deletes the job.
        EXPECT_NE(job, nullptr);
        if (balances) {
            const HBCISepaFileBalanceRecord opening = MakeBalance(100.00, 1);
            // The pair 1, 0 marks the opening balance and 0, 1 the closing one; the read-back
            // checks the kinds that come of it.
            EXPECT_EQ(HBCISepaFileAddBalance(job, &opening, 1, 0), 0);
        }
        for (Booking& booking : bookings) {
            // Set only now, when the vector no longer grows. The bookings belong to the caller and
            // outlive the job's writing, so the pointer stays good until the report is there.
            booking.record.purposeText = booking.purpose.data();
            EXPECT_EQ(HBCISepaFileAddBookingItem(job, 13, &booking.record), 0);
        }
        if (balances) {
            // This is not what the bookings add up to: 100.00 - 12.34 + 500.00 gives 587.66. As
            // 75.50 is expected back, the job must pass on the balance it was given and not work
            // one out.
            const HBCISepaFileBalanceRecord closing = MakeBalance(75.50, 28);
            EXPECT_EQ(HBCISepaFileAddBalance(job, &closing, 0, 1), 0);
        }
        return job;
    }
};

} // namespace

TEST_F(SepaFileJobWrite, TheReportHoldsWhatWasHandedOverAndPassesTheSchema)
{
    std::vector<Booking> bookings;
    // The carriage return parts two purpose lines; the second must come back as a line of its own,
    // fPurposeLines[1]. The umlaut takes the text beyond ASCII.
    bookings.push_back(MakeBooking(-12.34, 5, "Miete März\rWohnung 3", "E2E-1"));
    bookings.push_back(MakeBooking(500.00, 6, "Gehalt", "E2E-2"));
    CHBCIJob* job = JobWith(bookings, true);
    ASSERT_EQ(HBCISepaFileWriteCamt(job), 0);
    HBCIJobDelete(job);

    const std::string bytes = ReadText(Target());
    ASSERT_FALSE(bytes.empty());
    // The schema check needs both the schema and xmllint. Without them the test still goes on to
    // the read-back, which needs neither.
    if (shared_data::Have(SchemaPath()) && xmltest::HaveXmlLint()) {
        const xmltest::CommandResult lint = xmltest::XmlLint(bytes, "--noout --schema " + SchemaPath());
        EXPECT_EQ(lint.status, 0) << lint.output;
    } else if (!xmltest::HaveXmlLint()) {
        std::cout << "schema check skipped: xmllint is absent\n";
    }

    ReadBack back(bytes);
    ASSERT_NE(back.List(), nullptr);
    CHBCIBookingItemList& list = *back.List();
    EXPECT_EQ(list.fAccount.View(), "DE02120300000000202051");
    EXPECT_EQ(list.fBank.View(), "BYLADEM1001");
    ASSERT_EQ(list.fItems.GetCount(), 2);
    // The reader counts in cents and numbers its items from 1: -12.34 comes back as -1234 and
    // 500.00 as 50000.
    EXPECT_EQ(list.fItems.At(1)->GetAmount(), -1234);
    EXPECT_EQ(list.fItems.At(2)->GetAmount(), 50000);
    EXPECT_EQ(list.fItems.At(1)->fReferences[F::kEndToEndId].View(), "E2E-1");
    EXPECT_EQ(list.fItems.At(1)->fBookingDate, DMYLong(Packed(2024, 3, 5)));
    // ASSERT, because the next line reads the element at index 1, which is out of range in a
    // shorter list.
    ASSERT_GE(list.fItems.At(1)->fPurposeLines.size(), 2u);
    EXPECT_EQ(list.fItems.At(1)->fPurposeLines[1].View(), "Wohnung 3");
    ASSERT_EQ(list.fBalances.GetCount(), 2);
    EXPECT_EQ(list.fBalances.At(1)->fKind, CHBCIBookingBalance::kOpening);
    EXPECT_EQ(list.fBalances.At(1)->fAmount, 10000);
    EXPECT_EQ(list.fBalances.At(2)->fKind, CHBCIBookingBalance::kClosing);
    EXPECT_EQ(list.fBalances.At(2)->fAmount, 7550);
}

TEST_F(SepaFileJobWrite, AJobWithNothingAddedWritesNoFile)
{
    CHBCIJob* job = HBCINewSepaFileJobWithPath(Target().c_str());
    ASSERT_NE(job, nullptr);
    // The refusal must come before the target is touched: access() answers 0 for a file that
    // exists, so any other answer shows that none was made.
    EXPECT_EQ(HBCISepaFileWriteCamt(job), kSepaFileNothingToWrite);
    EXPECT_NE(::access(Target().c_str(), F_OK), 0);
    HBCIJobDelete(job);
}

// The report used to be written in place after the old one was deleted, so
// a failed write lost both.
TEST_F(SepaFileJobWrite, AFailedWriteKeepsTheOldFileByteForByte)
{
    const std::string old = "<old report/>";
    testfiles::WriteFile(Target(), testfiles::Bytes(old.begin(), old.end()));
    // The old file is planted once, before the loop, so each round also builds on the previous one
    // having kept it. At kRename the new contents are already complete, yet the target must still
    // hold the old ones.
    for (files::WriteStep failing : {files::WriteStep::kWrite, files::WriteStep::kSync, files::WriteStep::kRename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        // The hook answers each step with an error number, 0 letting it pass. The ENOSPC given at
        // the failing step must come out unchanged as the result of HBCISepaFileWriteCamt.
        files::SetWriteStepHook([failing](files::WriteStep step, const std::string&) {
            return step == failing ? ENOSPC : 0;
        });
        std::vector<Booking> bookings;
        bookings.push_back(MakeBooking(1.00, 5, "x", "E"));
        CHBCIJob* job = JobWith(bookings, false);
        EXPECT_EQ(HBCISepaFileWriteCamt(job), ENOSPC);
        HBCIJobDelete(job);
        EXPECT_EQ(ReadText(Target()), old);
        // The temporary file beside the target must be gone after a failure that the writer lived
        // to handle, unlike after a kill.
        EXPECT_NE(::access((Target() + ".new").c_str(), F_OK), 0);
    }
}

TEST_F(SepaFileJobWrite, AnExistingReportIsReplacedNotAppendedTo)
{
    const std::string old(5000, 'x');
    testfiles::WriteFile(Target(), testfiles::Bytes(old.begin(), old.end()));
    std::vector<Booking> bookings;
    bookings.push_back(MakeBooking(1.00, 5, "x", "E"));
    CHBCIJob* job = JobWith(bookings, false);
    ASSERT_EQ(HBCISepaFileWriteCamt(job), 0);
    HBCIJobDelete(job);
    const std::string bytes = ReadText(Target());
    // The pattern is eleven x in a row. The new report has a single x as its purpose, so only
    // leftovers of the old 5000 could match.
    EXPECT_EQ(bytes.find('x' + std::string(10, 'x')), std::string::npos);
    // With 0 as the start, rfind can match only at the very beginning, so nothing may stand before
    // the XML declaration.
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
}

// Each trial folder's report: its number of entries as Python's XML
// parser counts them, "none" or "broken".
const char* const kCountEntries = R"PY(
import os, sys
import xml.etree.ElementTree as ET
root = sys.stdin.read().strip()
for name in sorted(os.listdir(root)):
    path = os.path.join(root, name, "report.xml")
    if not os.path.exists(path):
        print(name, "none")
        continue
    try:
        doc = ET.parse(path).getroot()
    except ET.ParseError:
        print(name, "broken")
        continue
    print(name, sum(1 for element in doc.iter() if element.tag.endswith("}Ntry")))
)PY";

// Reports of 150 bookings, to a new name and over an older report, killed
// at seeded moments of their writing: the name holds the older report, byte
// for byte, or a whole report that parses with all its entries, or nothing.
TEST_F(SepaFileJobWrite, AReportKilledAtAnyMomentOfItsWritingIsWholeOrNotThere)
{
    // Enough entries to make the report longer than two write pieces, so that a kill can fall
    // between pieces. The size is checked below before the trials begin.
    constexpr int kBookings = 150;
    constexpr useconds_t kStepPause = 3000;
    const std::string older = "<?xml version=\"1.0\"?><alt/>";
    filetest::KillTrials trials(9124, 8);
    SCOPED_TRACE("seed " + std::to_string(trials.Seed()));
    std::vector<Booking> bookings;
    // The day 1 + i % 28 stays a valid March day: i = 27 gives 28 and i = 28 gives 1 again. The
    // long purposes make the report bigger.
    for (int i = 0; i < kBookings; ++i)
        bookings.push_back(MakeBooking(1.00 + i, 1 + i % 28, "Rechnung " + std::to_string(i) + std::string(100, 'r'),
                                       "E2E-" + std::to_string(i)));
    const testfiles::TempFolder trialsFolder;
    // Makes the folder and fills a job for it, but writes no report; that happens in the child
    // process. The caller deletes the returned job.
    const auto write = [&](const std::string& folder) {
        std::filesystem::create_directories(folder);
        CHBCIJob* job = HBCINewSepaFileJobWithPath((folder + "/report.xml").c_str());
        for (Booking& booking : bookings) {
            booking.record.purposeText = booking.purpose.data();
            HBCISepaFileAddBookingItem(job, 13, &booking.record);
        }
        return job;
    };
    CHBCIJob* whole = write(trialsFolder.File("whole"));
    // An undisturbed run that must end with status 0; the time it took bounds the kill moments of
    // the trials. The child leaves by _exit, so it runs none of the exit handlers and test
    // teardown it shares with the parent.
    const filetest::WriterEnd end = filetest::RunWriterInChild(
        [&] { ::_exit(HBCISepaFileWriteCamt(whole) == 0 ? 0 : 1); }, kStepPause, std::chrono::microseconds(-1));
    // The child worked on its own copy of the job, so the parent's is still there to delete.
    HBCIJobDelete(whole);
    ASSERT_EQ(end.status, 0);
    ASSERT_GT(std::filesystem::file_size(trialsFolder.File("whole/report.xml")), 2 * files::kWritePiece);
    for (int trial = 1; trial <= trials.Count(); ++trial) {
        const std::string folder = trialsFolder.File("trial-" + std::to_string(trial));
        CHBCIJob* job = write(folder);
        // Even trials write over the older report, odd ones to a name that is still free.
        if (trial % 2 == 0)
            testfiles::WriteFile(folder + "/report.xml", testfiles::Bytes(older.begin(), older.end()));
        filetest::RunWriterInChild([&] { ::_exit(HBCISepaFileWriteCamt(job) == 0 ? 0 : 1); }, kStepPause,
                                   trials.MomentWithin(end.took));
        HBCIJobDelete(job);
        // The older report is taken out of the count: it is what was there.
        if (trial % 2 == 0 && ReadText(folder + "/report.xml") == older)
            std::filesystem::remove(folder + "/report.xml");
        // A killed writer cannot tidy up, so its report.xml.new may stay behind. Any other name in
        // the folder is a failure.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_TRUE(entry.path().filename() == "report.xml" || entry.path().filename() == "report.xml.new")
                << entry.path();
    }
    std::istringstream counts(RunPythonScript(kCountEntries, trialsFolder.Path()));
    int reports = 0;
    // The folder names hold no blanks, so each line reads as exactly one name and one count.
    for (std::string name, count; counts >> name >> count;) {
        ++reports;
        EXPECT_TRUE(count == "none" || count == std::to_string(kBookings)) << name << ": " << count;
    }
    // One line for each trial and one for the folder "whole". Without this, a script that printed
    // nothing would pass, as the loop above would check nothing.
    EXPECT_EQ(reports, trials.Count() + 1);
}

TEST_F(SepaFileJobWrite, OtherHandlesAndBadRecordsAreRefused)
{
    // An ordinary job, not a SEPA-file one. Its record arguments are good, so the 100 can only be
    // about the handle; a null handle gets the same answer.
    CHBCIJob* plain = HBCIJobCreate(300, CStr255_AC(""));
    ASSERT_NE(plain, nullptr);
    Booking booking = MakeBooking(1.00, 5, "x", "E");
    booking.record.purposeText = booking.purpose.data();
    const HBCISepaFileBalanceRecord balance = MakeBalance(1.0, 1);
    EXPECT_EQ(HBCISepaFileAddBookingItem(plain, 13, &booking.record), 100);
    EXPECT_EQ(HBCISepaFileAddBalance(plain, &balance, 1, 0), 100);
    EXPECT_EQ(HBCISepaFileWriteCamt(plain), 100);
    EXPECT_EQ(HBCISepaFileWriteCamt(nullptr), 100);
    HBCIJobDelete(plain);

    CHBCIJob* job = HBCINewSepaFileJobWithPath(Target().c_str());
    HBCISepaFileBalanceRecord infinite = MakeBalance(1.0, 1);
    // Dividing by zero gives infinity in IEEE arithmetic, an amount no report can express. The
    // handle is right this time, so the answer is 101, for the record.
    infinite.amount = 1.0 / 0.0;
    EXPECT_EQ(HBCISepaFileAddBalance(job, &infinite, 1, 0), 101);
    EXPECT_EQ(HBCISepaFileAddBookingItem(job, 13, nullptr), 101);
    HBCIJobDelete(job);
}

// A plain TEST without the fixture, so that no kernel is opened.
TEST(SepaFileJobClosed, EntriesAnswerNotStartedWhileTheKernelIsClosed)
{
    EXPECT_EQ(HBCINewSepaFileJobWithPath("/tmp/x.xml"), nullptr);
    // With an open kernel a null handle answers 100. Here it answers -32516, so the kernel's state
    // is asked before the handle.
    EXPECT_EQ(HBCISepaFileWriteCamt(nullptr), -32516);
}

} // namespace USepaFileJob_test

// The MT940 export of an account book, read back by our own MT940 parser:
// the balance frame (60F first, a 62M/60M pair at each balance entry, 62F
// last) and every booking's dates, signed amount, key and :86: fields for
// books of 1, 50 and 2,000 entries; a broken selection with opening 0 and
// the sum as closing balance; cheque numbers; purpose lines repeating a
// reference; the oldest-first order of a newest-first book; and cancels and
// write failures that restore the output handler, reset the kernel and keep
// an existing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "ProgramOutput.h"
#include "UExportKernel.h"
#include "UExportMT940Command.h"
#include "UFailure.h"
#include "UKeyedStore.h"

namespace UExportMT940Command_test {

using namespace exporttest;

namespace {

class TTestMT940Command : public TExportMT940Command {
    MA_DECLARE_CLASS(TTestMT940Command)
public:
    TIndicatorEvtHandler* MakeProgressIndicator() override
    {
        auto* progress = new CountingProgress();
        progress->cancelAt = cancelAt;
        return progress;
    }
    // The balance objects in the order they are made.
    void AddBalances(WaehrungCode currency, bool first, bool last, double amount, DMYLong date) override
    {
        if (last || !first)
            frame->push_back(last ? "62F_" : "62M_");
        if (first || !last)
            frame->push_back(first ? "60F_" : "60M_");
        TExportMT940Command::AddBalances(currency, first, last, amount, date);
    }
    int32_t cancelAt = 0;
    std::vector<std::string>* frame = nullptr;
};
MA_DEFINE_CLASS(TTestMT940Command, TExportMT940Command)

std::vector<MT940Field> OfKind(const std::vector<MT940Field>& fields, const std::string& kind)
{
    std::vector<MT940Field> found;
    for (const MT940Field& field : fields)
        if (field.kind == kind)
            found.push_back(field);
    return found;
}

std::string Tag(const MT940Field& info, const std::string& name)
{
    for (const auto& [tag, value] : info.tags)
        if (tag == name)
            return value;
    return {};
}

class MT940Export : public ExportTest {
public:
    void SetUp() override
    {
        ExportTest::SetUp();
        // A bridge stand-in: it records the progress window it was given
        // and whether the previous handler was put back.
        SetMT940OutputHandlerSwap([this](TIndicatorEvtHandler* progress) {
            ++installed;
            handlerProgress = progress;
            return std::function<void()>([this] { ++restored; });
        });
    }
    void TearDown() override
    {
        SetMT940OutputHandlerSwap({});
        ExportTest::TearDown();
    }
    std::optional<TMAException> Run(bool selectionOnly, int32_t cancelAt = 0)
    {
        auto* command = new TTestMT940Command();
        command->cancelAt = cancelAt;
        frame.clear();
        command->frame = &frame;
        command->InitExportMT940Command(2501, &fBook, selectionOnly, 0, 0x54455854, Target());
        std::optional<TMAException> failure;
        try {
            command->DoIt();
            auto* progress = static_cast<CountingProgress*>(command->fProgress);
            maximum = progress->GetMaximum();
            closed = progress->closed;
        } catch (...) {
            failure = CaughtFailure(std::current_exception());
        }
        EXPECT_EQ(command->fLastEntry, nullptr);
        command->Free();
        EXPECT_EQ(installed, restored) << "the previous output handler is back";
        EXPECT_TRUE(KernelHoldsNoJob());
        return failure;
    }
    std::vector<MT940Field> Written()
    {
        bool parsed = false;
        std::vector<MT940Field> fields = ReadMT940(ReadText(TargetPath()), parsed);
        EXPECT_TRUE(parsed);
        return fields;
    }

    int installed = 0;
    int restored = 0;
    TIndicatorEvtHandler* handlerProgress = nullptr;
    int32_t maximum = 0;
    bool closed = false;
    std::vector<std::string> frame;
};

} // namespace

// Books of several sizes with a balance entry after every 7th booking, SEPA
// references and purpose lines labelled as the entries label SEPA fields.
// One case per book size, so that each stays short under the sanitizers.
class MT940ExportOfABook : public MT940Export, public ::testing::WithParamInterface<int> {};

TEST_P(MT940ExportOfABook, BookingsAndTheBalanceFrameAreReadBackAsTheEntriesHoldThem)
{
    {
        const int size = GetParam();
        SCOPED_TRACE(size);
        for (TKontoeintrag* entry : fEntries)
            ReleaseEntity(entry);
        fEntries.clear();
        fBook.entries.clear();
        fDatabase->Database().DeleteAllRecords(kKontobuchEintragFile);

        std::vector<TKontoeintrag*> bookings;
        int balanceEntries = 0;
        double running = 0;
        // The book is stored in one commit: a sync per entry is what made
        // the large book slow, and the export reads what is committed.
        std::optional<TStoreTransaction> storing(std::in_place, *TKeyedStore::Current());
        for (int i = 0; i < size; ++i) {
            const DMYLong day = MakeDMYLong(2024, 1 + (i / 28) % 12, 1 + i % 28) + ((i / 336) << 16);
            if (i % 8 == 7) {
                // The balance the bookings reach from an opening of 10.00.
                Book(kArtSaldo, day, 0, {}, running + 1000);
                ++balanceEntries;
                continue;
            }
            const int16_t kind = i % 3 == 0 ? kArtUeberweisung : kArtGutschrift;
            TKontoeintrag* entry = Book(kind, day, 100 + i, "Rechnung " + std::to_string(i) +
                                                                  "\rEnde-zu-Ende-Referenz: R-" + std::to_string(i));
            entry->fFremdkontoName = "Firma " + std::to_string(i % 5);
            if (i % 2 == 0)
                entry->SetSepaReferenz("R-" + std::to_string(i));
            entry->Save(nullptr, 0);
            running += kind == kArtUeberweisung ? -(100 + i) : 100 + i;
            bookings.push_back(entry);
        }
        ASSERT_EQ(storing->Commit(), 0);
        storing.reset();
        ASSERT_FALSE(Run(false).has_value());
        EXPECT_EQ(maximum, 2 * size) << "the progress counts the kernel's callbacks too";
        EXPECT_EQ(handlerProgress != nullptr, true);

        // The balance objects handed to the statement: 60F first, a 62M/60M
        // pair at each balance entry, 62F last. The statement writes its
        // own day balances from them.
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(2 + 2 * balanceEntries));
        EXPECT_EQ(frame.front(), "60F_");
        EXPECT_EQ(frame.back(), "62F_");
        for (std::size_t i = 1; i + 1 < frame.size(); i += 2) {
            EXPECT_EQ(frame[i], "62M_");
            EXPECT_EQ(frame[i + 1], "60M_");
        }

        const std::vector<MT940Field> fields = Written();
        const std::vector<MT940Field> openings = OfKind(fields, "60F_");
        const std::vector<MT940Field> closings = OfKind(fields, "62F_");
        ASSERT_FALSE(openings.empty());
        ASSERT_FALSE(closings.empty());
        EXPECT_EQ(openings.front().amount, static_cast<int64_t>(fEntries.front()->GetKontostandVor() * 10));
        EXPECT_EQ(closings.back().amount, static_cast<int64_t>(fEntries.back()->GetKontostandBis() * 10));

        const std::vector<MT940Field> lines = OfKind(fields, "61__");
        const std::vector<MT940Field> infos = OfKind(fields, "86__");
        ASSERT_EQ(lines.size(), bookings.size());
        ASSERT_EQ(infos.size(), bookings.size());
        for (std::size_t i = 0; i < bookings.size(); ++i) {
            TKontoeintrag& entry = *bookings[i];
            SCOPED_TRACE(entry.fVerwendungszweck);
            EXPECT_EQ(lines[i].date, entry.GetBuchungsdatum());
            EXPECT_EQ(lines[i].valueDate, entry.GetValutaDatum());
            EXPECT_EQ(lines[i].amount, static_cast<int64_t>(entry.GetBetragSigned(kWaehrungEUR) * 10));
            EXPECT_EQ(lines[i].key, "NMSC") << "read back with the booking's N";
            EXPECT_EQ(infos[i].code, 835);
            EXPECT_EQ(infos[i].name, entry.fFremdkontoName);
            const std::string number = entry.fVerwendungszweck.substr(9, entry.fVerwendungszweck.find('\r') - 9);
            if (!entry.GetSepaReferenz().empty()) {
                EXPECT_EQ(Tag(infos[i], "EREF"), "R-" + number);
                EXPECT_EQ(infos[i].purpose.find("Referenz"), std::string::npos) << "the repeating line is gone";
            } else {
                EXPECT_EQ(Tag(infos[i], "EREF"), "") << "without references the purpose goes whole";
                EXPECT_NE(infos[i].purpose.find("Rechnung " + number), std::string::npos);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MT940ExportOfABook, ::testing::Values(1, 50, 2000));

TEST_F(MT940Export, ABrokenSelectionOpensAtZeroAndClosesWithTheSum)
{
    Book(kArtGutschrift, Day(3), 10000, "a");
    Book(kArtSaldo, Day(4), 0, {}, 99999);
    Book(kArtUeberweisung, Day(5), 2500, "b");
    Book(kArtGutschrift, Day(6), 300, "c");
    fBook.selected = {true, true, false, true};
    ASSERT_FALSE(Run(true).has_value());
    const std::vector<MT940Field> fields = Written();
    EXPECT_EQ(frame, (std::vector<std::string>{"60F_", "62F_"})) << "balance entries are skipped";
    ASSERT_FALSE(OfKind(fields, "60F_").empty());
    EXPECT_EQ(OfKind(fields, "60F_").front().amount, 0);
    ASSERT_FALSE(OfKind(fields, "62F_").empty());
    EXPECT_EQ(OfKind(fields, "62F_").back().amount, 10300 * 10);
    EXPECT_EQ(OfKind(fields, "61__").size(), 2u);
}

TEST_F(MT940Export, ChequesNewestFirstBooksAndRepeatedReferenceLines)
{
    struct Cheque {
        int16_t kind;
        double number;
        const char* key;
        int32_t code;
        const char* reference;
    };
    const Cheque cheques[] = {
        {kArtScheckAus, 1, "MSC", 835, ""},
        {kArtScheckEin, 1, "MSC", 835, ""},
        {kArtScheckAus, 2, "CHK", 1, "0000000000002"},
        {kArtScheckEin, 2, "CLR", 70, "0000000000002"},
    };
    // Newest first: the book lists the latest day first.
    for (int i = 3; i >= 0; --i) {
        TKontoeintrag* entry = Book(cheques[i].kind, Day(10 + i), 1000 + i, "Scheck");
        entry->fSchecknummer = cheques[i].number;
        entry->Save(nullptr, 0);
    }
    TKontoeintrag* labelled = Book(kArtGutschrift, Day(1), 500, "Miete\rEnde-zu-Ende-Referenz: M-1\rKundenreferenz: anders\rMandatsreferenz: MX-9");
    labelled->SetSepaReferenz("M-1");
    labelled->SetKundenReferenz("K-1");
    labelled->Save(nullptr, 0);
    fBook.newestFirst = true;
    ASSERT_FALSE(Run(false).has_value());

    const std::vector<MT940Field> fields = Written();
    const std::vector<MT940Field> lines = OfKind(fields, "61__");
    const std::vector<MT940Field> infos = OfKind(fields, "86__");
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE(lines[i - 1].date, lines[i].date) << "oldest first";
    EXPECT_EQ(lines[0].date, Day(1));
    EXPECT_EQ(Tag(infos[0], "EREF"), "M-1");
    EXPECT_EQ(Tag(infos[0], "KREF"), "K-1");
    EXPECT_EQ(Tag(infos[0], "MREF"), "MX-9") << "a labelled line of an unset tag becomes the tag";
    EXPECT_EQ(infos[0].purpose.find("Ende-zu-Ende"), std::string::npos) << "the repeated reference line is gone";
    EXPECT_EQ(infos[0].purpose.find("Mandatsreferenz"), std::string::npos);
    EXPECT_NE(infos[0].purpose.find("Kundenreferenz: anders"), std::string::npos) << "a differing one stays";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[1 + i].key, std::string("N") + cheques[i].key);
        EXPECT_EQ(infos[1 + i].code, cheques[i].code);
        EXPECT_EQ(lines[1 + i].reference, cheques[i].reference);
    }
}

// The export opens the kernel's session before it writes; a failed open
// (its alert shown by the opener) ends it silently with the file kept.
TEST_F(MT940Export, TheKernelSessionIsOpenedFirstAndAFailedOpenKeepsTheFile)
{
    Book(kArtGutschrift, Day(1), 100, "x");
    const std::string old = ":20:ALT\r\n";
    testfiles::WriteFile(TargetPath(), testfiles::Bytes(old.begin(), old.end()));
    int opened = 0;
    for (const int32_t answer : {-1, 0}) {
        SCOPED_TRACE(answer);
        SetExportKernelOpener([&opened, answer] {
            ++opened;
            return answer;
        });
        const std::optional<TMAException> failure = Run(false);
        SetExportKernelOpener({});
        if (answer != 0) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->error, 0);
            EXPECT_EQ(failure->message, kExportCancelMessage);
            EXPECT_EQ(ReadText(TargetPath()), old);
        } else {
            EXPECT_FALSE(failure.has_value());
            EXPECT_NE(ReadText(TargetPath()), old);
        }
    }
    EXPECT_EQ(opened, 2);
}

TEST_F(MT940Export, CancelAndWriteFailureRestoreEverythingAndKeepTheFile)
{
    for (int day = 1; day <= 4; ++day)
        Book(kArtGutschrift, Day(day), 100 * day, "x");
    const std::string old = ":20:ALT\r\n";
    testfiles::WriteFile(TargetPath(), testfiles::Bytes(old.begin(), old.end()));
    for (int32_t cancelAt : {1, 4}) {
        SCOPED_TRACE(cancelAt);
        const std::optional<TMAException> failure = Run(false, cancelAt);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, 0);
        EXPECT_EQ(failure->message, kExportCancelMessage);
        EXPECT_EQ(ReadText(TargetPath()), old);
    }
    files::SetWriteStepHook([](files::WriteStep step, const std::string&) {
        return step == files::WriteStep::kWrite ? ENOSPC : 0;
    });
    const std::optional<TMAException> failure = Run(false);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->error, 0);
    EXPECT_EQ(ReadText(TargetPath()), old);
    EXPECT_EQ(installed, 3);
}

// A day of a book as a statement retrieval leaves it after reconciling: the
// rent kept by hand and merged with the bank's credit of 123,45, the
// correction of 1.000,00 by which the book reaches the bank's opening
// balance, and the bank's opening (1.000,00) and closing (1.123,45)
// balances. On one day the book holds its rows in the order they were
// stored.
enum class Row { kKeptRent, kCorrection, kOpening, kClosing };
constexpr int64_t kBanksClosing = 112345;

class ReconciledDay : public MT940Export {
public:
    void BookTheDay(std::initializer_list<Row> order)
    {
        for (Row row : order)
            switch (row) {
            case Row::kKeptRent: Book(kArtGutschrift, Day(16), 12345, "Miete Dezember"); break;
            case Row::kCorrection: Book(kArtGutschrift, Day(16), 100000, "Ausgleichsbuchung"); break;
            case Row::kOpening: Book(kArtSaldo, Day(16), 0, {}, 100000); break;
            case Row::kClosing: Book(kArtSaldo, Day(16), 0, {}, kBanksClosing); break;
            }
    }

    // The exported statements hold the book's bookings and no others, each
    // reaches its closing balance from its opening balance by them, and the
    // last closes at the bank's balance: read by our parser (which would
    // add a balancing booking of its own where they do not) and by the
    // independent reader. (Where the balances handed to it do not fit, the
    // statement's writer itself adds a booking "Ausgleichsbuchung": hence
    // the bookings are compared with the book's.)
    void ExpectTheStatementsToBalance()
    {
        // The export writes the book's running balances: the book's own
        // balance after its last row comes first.
        EXPECT_EQ(static_cast<int64_t>(fEntries.back()->GetKontostandBis()), kBanksClosing);
        std::vector<int64_t> booked;
        std::string bookedLines;
        for (TKontoeintrag* entry : fEntries)
            if (entry->GetKind() != kArtSaldo) {
                booked.push_back(static_cast<int64_t>(entry->GetBetragSigned(kWaehrungEUR)));
                bookedLines += "61\t" + std::to_string(booked.back()) + "\n";
            }
        ASSERT_FALSE(Run(false).has_value());

        const std::vector<MT940Field> fields = Written();
        EXPECT_TRUE(OfKind(fields, "ausg").empty()) << "the parser balanced a statement itself";
        std::vector<int64_t> written;
        for (const MT940Field& line : OfKind(fields, "61__"))
            written.push_back(line.amount / 10);
        EXPECT_EQ(written, booked);
        int64_t running = 0;
        for (const MT940Field& field : fields) {
            const std::string kind = field.kind.substr(0, 2);
            if (kind == "60")
                running = field.amount;
            else if (kind == "61")
                running += field.amount;
            else if (kind == "62")
                EXPECT_EQ(field.amount, running) << field.kind;
        }
        ASSERT_FALSE(OfKind(fields, "62F_").empty());
        EXPECT_EQ(OfKind(fields, "62F_").back().amount, kBanksClosing * 10);

        const std::string reader = std::string(zentavo_test_paths::TestDataDir()) + "/../support/mt940_reader.py";
        const std::string frame = OutputOf("/usr/bin/python3 '" + reader + "' --frame '" + TargetPath() + "'");
        EXPECT_EQ(frame.find("unbalanced"), std::string::npos) << frame;
        std::string last;
        std::string bookings;
        std::istringstream lines(frame);
        for (std::string line; std::getline(lines, line);) {
            last = line;
            if (line.rfind("61\t", 0) == 0)
                bookings += line + "\n";
        }
        EXPECT_EQ(bookings, bookedLines) << frame;
        EXPECT_EQ(last, "62F\t" + std::to_string(kBanksClosing)) << frame;
    }
};

// The correction before the opening balance it leads to, the day's
// booking between the bank's two balances.
TEST_F(ReconciledDay, ItsStatementsBalanceAndCloseAtTheBanksBalance)
{
    BookTheDay({Row::kCorrection, Row::kOpening, Row::kKeptRent, Row::kClosing});
    ExpectTheStatementsToBalance();
}

// The day as a retrieval stores it: the kept rent is the oldest row; the
// correction, the bank's opening balance, its credit of the rent and its
// closing balance were numbered in that order when the statement was read.
// Merged with the credit, the rent took the credit's place in the day,
// between the bank's balances, and the book lists the day by those places,
// not by the rows' ages.
TEST_F(ReconciledDay, AsTheRetrievalStoresItItsStatementsBalance)
{
    TKontoeintrag* rent = Book(kArtGutschrift, Day(16), 12345, "Miete Dezember");
    BookTheDay({Row::kCorrection, Row::kOpening});
    TKontoeintrag* credit = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
    credit->PrepareNew();
    const int32_t creditsPlace = credit->GetID();
    ReleaseEntity(credit);
    BookTheDay({Row::kClosing});
    rent->fPosition = creditsPlace;
    rent->Save(nullptr, 0);
    const auto byPlace = [](TKontoeintrag* a, TKontoeintrag* b) { return a->GetPosition() < b->GetPosition(); };
    std::stable_sort(fEntries.begin(), fEntries.end(), byPlace);
    std::stable_sort(fBook.entries.begin(), fBook.entries.end(), byPlace);
    ASSERT_EQ(fEntries[2], rent) << "between the bank's balances";
    ExpectTheStatementsToBalance();
}

} // namespace UExportMT940Command_test

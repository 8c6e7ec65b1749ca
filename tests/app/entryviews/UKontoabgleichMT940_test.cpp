// The engine on real bookings: the complete statements of the shared MT940
// data, read with the kernel's parser. Their purposes and names compared
// pairwise by ours and by a second reading in python3 written from the
// description alone; and for each booking the order a user would have
// typed for it, among distractors, paired by both automatic passes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AbgleichTestEintrag.h"
#include "MT940Umsaetze.h"
#include "ProgramOutput.h"
#include "SharedTestData.h"

namespace abgleich_mt940_test {
namespace {

using namespace abgleichtest;
namespace fs = std::filesystem;

// Paths below the "mt940" folder of the shared test data. The four files together must give more
// than 20 bookings, because the fixture asserts that, so dropping one can stop the whole suite in
// SetUp.
const char* const kStatements[] = {
    "hbci4java/test-mt940-001.sta",
    "hbci4java/test-mt940-002.sta",
    "wolph-mt940/betterplace/sepa_mt9401.sta",
    "wolph-mt940/cmxl/mt940.sta",
};

// Reads the files in the order of the table and appends, so the list has the same order in each
// run. The test with perturbed orders relies on this, as it takes the first booking that
// qualifies.
std::vector<mt940umsaetze::Umsatz> AllBookings()
{
    std::vector<mt940umsaetze::Umsatz> all;
    for (const char* name : kStatements) {
        const fs::path path = fs::path(zentavo_test_paths::SharedDataDir()) / "mt940" / name;
        for (const auto& u : mt940umsaetze::ReadStatement(path.string()))
            all.push_back(u);
    }
    return all;
}

// Writes two lowercase digits per byte, so that a tab, a line break or a byte above 0x7F in a
// purpose cannot disturb the tab-separated lines for the model. The cast matters where char is
// signed: 0x9F would be negative and index before the table, with the cast it gives "9f". An empty
// text gives an empty field.
std::string Hex(std::string_view text)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        hex += digits[static_cast<uint8_t>(c) >> 4];
        hex += digits[static_cast<uint8_t>(c) & 15];
    }
    return hex;
}

// Loads the bookings anew for each test under a fixed today. googletest calls TearDown even when
// SetUp skips or fails, so TearDown may not rely on anything SetUp has done.
class RealBookings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZENTAVO_SKIP_WITHOUT_SHARED_DATA("mt940");
        InitUNumbers();
        // Must be the same day as the first line written for the python model: a date without a
        // year is completed against today, and two different days could give two different words.
        SetTodayForTesting([] { return MakeDMYLong(2024, 6, 1); });
        fBookings = AllBookings();
        ASSERT_GT(fBookings.size(), 20u) << "the statements gave too few bookings";
    }
    void TearDown() override
    {
        SetTodayForTesting({});
        // The automatic passes work through the shared helper, which keeps text signatures by
        // entry id. The next test uses the same ids for other texts, so the instance must go.
        ReleaseAbgleichHelper();
    }
    std::vector<mt940umsaetze::Umsatz> fBookings;
};

// The pairs in four cases by the first text's place, so that each stays
// short under the sanitizers.
constexpr size_t kPairSlices = 4;
// The parameter is the index of the first text a case begins with, from 0 to kPairSlices - 1.
class RealBookingPairs : public RealBookings, public ::testing::WithParamInterface<size_t> {};

// Both sides score the same list of pairs. The model answers with three integers per pair (score,
// strict score, similar as 0 or 1) in the order the pairs were written, so the loop below must
// walk the list in that same order.
TEST_P(RealBookingPairs, PurposesAndNamesScoreAsTheSecondReadingSays)
{
    std::vector<std::string> texts;
    for (const auto& u : fBookings) {
        texts.push_back(u.purpose);
        texts.push_back(u.name);
    }
    // std::unique drops equal neighbours, hence the sort. It also gives the four cases the same
    // list, without which their slices would not add up to all pairs.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::vector<std::pair<std::string, std::string>> pairs;
    // With 10 texts, case 1 takes the texts 1, 5 and 9 and pairs each with all 10, which makes 30
    // pairs. Over the four cases both (a, b) and (b, a) occur, which matters because the score
    // weighs the words of the second text.
    for (size_t i = GetParam(); i < texts.size(); i += kPairSlices)
        for (const std::string& b : texts)
            pairs.emplace_back(texts[i], b);
    // The process id keeps cases that run in parallel processes from overwriting each other's
    // input.
    const fs::path input = fs::temp_directory_path() / ("reconciliation_pairs_" + std::to_string(getpid()));
    {
        // The inner block closes and so flushes the stream before python opens the file.
        std::ofstream out(input, std::ios::binary);
        out << "2024-06-01\n";
        for (const auto& [a, b] : pairs)
            out << Hex(a) << '\t' << Hex(b) << '\n';
    }
    const std::string model = std::string(zentavo_test_paths::TestDataDir()) + "/../support/reconciliation_text_model.py";
    // Error output is merged into the answers, so that a traceback of the model shows up in the
    // assertion message below.
    const std::string answers = OutputOf("/usr/bin/python3 " + model + " < " + input.string() + " 2>&1");
    // Removed before any of the early exits below, so that neither a skip nor a failed assertion
    // leaves the file behind.
    fs::remove(input);
    if (answers.empty())
        GTEST_SKIP() << "/usr/bin/python3 is not available";
    std::istringstream in(answers);
    TAbgleichHelper helper;
    helper.InitAbgleichHelper();
    TestEintrag e1, e2;
    // Two different ids are needed: with equal ids the second text would be answered with the
    // signature of the first.
    e1.id = 1;
    e2.id = 2;
    int differences = 0;
    int positive = 0;
    for (const auto& [a, b] : pairs) {
        int32_t score = -1, strict = -1, similar = -1;
        // Fatal, since after one failed read the remaining answers could no longer be assigned to
        // their pairs.
        ASSERT_TRUE(in >> score >> strict >> similar) << "the model stopped: " << answers.substr(0, 400);
        // The two entries keep their ids while the texts change, and a cached signature is
        // returned whatever the text. Without this call all pairs would score like the first one.
        helper.ClearTextCaches();
        const int32_t ours = helper.TextScore(kTextZweck, e1, a, e2, b, false);
        const int32_t oursStrict = helper.TextScore(kTextZweck, e1, a, e2, b, true);
        const bool oursSimilar = helper.TextsSimilar(kTextZweck, e1, a, e2, b, 0.0);
        positive += ours > 0 && a != b;
        if (ours != score || oursStrict != strict || oursSimilar != (similar == 1)) {
            // Counts all differences but prints ten, so that a systematic error does not flood the
            // log.
            if (++differences <= 10)
                ADD_FAILURE() << "\"" << a << "\" / \"" << b << "\": " << ours << " " << oursStrict << " "
                              << oursSimilar << " against " << score << " " << strict << " " << similar;
        }
    }
    EXPECT_EQ(differences, 0) << "of " << pairs.size() << " pairs";
    // Guards against an agreement without content, such as both sides answering 0 for all
    // different texts.
    EXPECT_GT(positive, 0) << "some different texts share words";
}

INSTANTIATE_TEST_SUITE_P(Slices, RealBookingPairs, ::testing::Range<size_t>(0, kPairSlices));

// The end-to-end reference a SEPA purpose names after "EREF+", up to the
// end of its line.
std::string EndToEndReference(const std::string& purpose)
{
    const size_t at = purpose.find("EREF+");
    if (at == std::string::npos)
        return {};
    // In "EREF+RE-17\rKREF" the line ends at position 10, so 10 - 0 - 5 = 5 characters are taken,
    // "RE-17". Without an end character the count comes from npos and is huge, and substr then
    // takes the rest of the text.
    std::string reference = purpose.substr(at + 5, purpose.find_first_of("\r\n?", at + 5) - at - 5);
    while (!reference.empty() && reference.back() == ' ')
        reference.pop_back();
    return reference;
}

// What a user types for a booking: the name cut to 27 characters with
// umlauts spelled out, the account as the bank shows it, the reference,
// the purpose in lines of 27 characters.
TestEintrag OrderFor(const mt940umsaetze::Umsatz& u, int32_t id, DMYLong booked)
{
    // Pending from the day before the booking and due on the booking day. The amount is computed
    // from the cents exactly as in BookingFor, so that both doubles are equal and not merely
    // close.
    TestEintrag o = Auftrag(id, double(u.cents) / 100, AddToDate(-1, 0, 0, booked, false), booked,
                            u.cents < 0 ? 9 : 11);
    std::string name;
    for (const char c : u.name) {
        // The umlauts and the sharp s as Mac Roman bytes; small ones become capital pairs too.
        // Without the cast a signed char would be negative and match none of the cases.
        switch (static_cast<uint8_t>(c)) {
        case 0x80: case 0x8A: name += "AE"; break;
        case 0x85: case 0x9A: name += "OE"; break;
        case 0x86: case 0x9F: name += "UE"; break;
        case 0xA7: name += "SS"; break;
        default: name += c;
        }
    }
    // Cut after the umlauts are spelled out, so each of them uses two of the 27 places.
    o.name = name.substr(0, 27);
    o.referenz = EndToEndReference(u.purpose);
    o.hasFremdkonto = !u.account.empty();
    o.konto = u.account;
    o.bank = u.bank;
    o.format = u.account.size() > 2 && std::isalpha(static_cast<unsigned char>(u.account[0])) ? 2 : 1;
    const std::string purpose = u.purpose.substr(0, 255);
    // The 255 characters run out before the 14 lines do: the last line starts at 243 and holds 12
    // characters. The cuts fall inside words, so the match depends on joining the pieces across
    // "\r".
    for (size_t at = 0; at < purpose.size() && at < 14 * 27; at += 27)
        o.zweck += (at ? "\r" : "") + purpose.substr(at, 27);
    return o;
}

// The bank's side of the same booking: the name stays uncut with its umlaut bytes and the purpose
// has no added line breaks, in contrast to OrderFor.
TestEintrag BookingFor(const mt940umsaetze::Umsatz& u, int32_t id)
{
    const DMYLong booked = MakeDMYLong(u.year, u.month, u.day);
    TestEintrag b = Buchung(id, double(u.cents) / 100, booked, u.cents < 0 ? 8 : 7);
    b.name = u.name;
    b.zweck = u.purpose.substr(0, 255); // an entry holds at most 255
    b.buchungstext = u.postingText;
    b.referenz = EndToEndReference(u.purpose);
    b.hasFremdkonto = !u.account.empty();
    b.konto = u.account;
    b.bank = u.bank;
    b.format = u.account.size() > 2 && std::isalpha(static_cast<unsigned char>(u.account[0])) ? 2 : 1;
    return b;
}

// Per booking i there are four orders: its own with id 1000 + i and three distractors with ids
// from 2000, 3000 and 4000. The booking has id i + 1, so the right order is always the booking's
// id plus 999, for example 1004 for booking 5.
TEST_F(RealBookings, BothPassesPairEachOrderWithItsOwnBookingAmongDistractors)
{
    // Bookings that a user could not tell apart either (same amount, name
    // and purpose) are left out, and so are those without name and purpose,
    // which an order of the same amount for anyone else fits as well.
    std::vector<mt940umsaetze::Umsatz> distinct;
    for (const auto& u : fBookings) {
        if (u.cents == 0 || u.year == 0 || (u.name.empty() && u.purpose.empty()))
            continue;
        bool twin = false;
        // The date is not compared, so a payment repeated with the same text in another month
        // counts as a twin. Otherwise the order a month later could rightly belong to it.
        for (const auto& v : distinct)
            twin = twin || (v.cents == u.cents && v.name == u.name && v.purpose == u.purpose);
        if (!twin)
            distinct.push_back(u);
    }
    ASSERT_GT(distinct.size(), 10u);
    EXPECT_GT(std::count_if(distinct.begin(), distinct.end(),
                            [](const auto& u) { return !EndToEndReference(u.purpose).empty(); }),
              5)
        << "some bookings carry a reference";
    std::vector<TestEintrag> bookings, orders;
    DMYLong runDate = 0;
    for (size_t i = 0; i < distinct.size(); ++i) {
        bookings.push_back(BookingFor(distinct[i], int32_t(i + 1)));
        // The run date becomes the latest booking date, so that no booking's own order is due
        // after it.
        runDate = std::max(runDate, bookings.back().bookingDate);
    }
    for (size_t i = 0; i < distinct.size(); ++i) {
        const DMYLong booked = bookings[i].bookingDate;
        orders.push_back(OrderFor(distinct[i], int32_t(1000 + i), booked));
        // The same amount for another payee.
        TestEintrag other = Auftrag(int32_t(2000 + i), bookings[i].amount, bookings[i].pendingDate, booked);
        other.name = "ANDERER EMPFAENGER " + std::to_string(i);
        other.zweck = "RECHNUNG " + std::to_string(90000 + i);
        other.hasFremdkonto = true;
        other.konto = "DE02120300000000202051";
        orders.push_back(other);
        // The same payee with another amount.
        TestEintrag more = OrderFor(distinct[i], int32_t(3000 + i), booked);
        // Keeps the sign and stays clear of the booking's amount: -50 becomes -101, and 50 becomes
        // 101.
        more.amount = bookings[i].amount * 2 + (bookings[i].amount < 0 ? -1 : 1);
        orders.push_back(more);
        // The order a month later.
        const DMYLong later = AddToDate(0, 1, 0, booked, false);
        orders.push_back(OrderFor(distinct[i], int32_t(4000 + i), later));
    }
    for (const bool byLevel : {true, false}) {
        // Gives the second pass fresh text caches, so that it does not build on those of the
        // first.
        ReleaseAbgleichHelper();
        TestSicht view;
        view.runDate = runDate;
        view.stufe = 4;
        // The view holds pointers into the two vectors, which therefore must not grow from here
        // on.
        for (TestEintrag& b : bookings)
            view.buchungen.push_back(&b);
        for (TestEintrag& o : orders)
            view.eintraege.push_back(&o);
        std::vector<AbgleichEintrag*> pairedBookings, pairedOrders;
        if (byLevel)
            AutoPairByLevel(view, pairedBookings, pairedOrders);
        else
            AutoPairByScore(view, pairedBookings, pairedOrders);
        int own = 0;
        for (size_t k = 0; k < pairedBookings.size(); ++k) {
            const int32_t booking = pairedBookings[k]->GetID();
            const int32_t order = pairedOrders[k]->GetID();
            EXPECT_EQ(order, 999 + booking) << (byLevel ? "by level: " : "by score: ") << "booking " << booking
                                            << " went to order " << order;
            own += order == 999 + booking;
        }
        // The loop above checks just the pairs that were made; this count also finds a booking
        // left without an order.
        EXPECT_EQ(own, int(distinct.size())) << (byLevel ? "by level" : "by score");
    }
}

TEST_F(RealBookings, PerturbedOrdersScoreAsExpected)
{
    // The first booking with a name and a counter-party account.
    const mt940umsaetze::Umsatz* chosen = nullptr;
    for (const auto& u : fBookings)
        if (!chosen && !u.name.empty() && !u.account.empty() && !u.purpose.empty() && u.cents != 0)
            chosen = &u;
    ASSERT_TRUE(chosen);
    TestEintrag booking = BookingFor(*chosen, 1);
    const DMYLong booked = booking.bookingDate;
    // A change may alter the order and the booking. The level and the strict score are expected
    // separately because they test different things: an order pending five days before still
    // reaches level 7 but falls out of the strict window.
    struct Row {
        const char* what;
        void (*change)(TestEintrag& order, TestEintrag& booking);
        int16_t level;
        bool strictMatches;
    } const rows[] = {
        {"as typed", [](TestEintrag&, TestEintrag&) {}, 7, true},
        {"with the bank's reference on both", [](TestEintrag& o, TestEintrag& b) { o.referenz = b.referenz = "REF-1"; },
         7, true},
        {"without the reference", [](TestEintrag& o, TestEintrag&) { o.referenz.clear(); }, 7, true},
        {"pending five days before, lead 0",
         [](TestEintrag& o, TestEintrag& b) { o.pendingDate = AddToDate(-5, 0, 0, b.bookingDate, false); }, 7,
         false},
        {"pending five days before, lead 3",
         [](TestEintrag& o, TestEintrag& b) {
             o.pendingDate = AddToDate(-5, 0, 0, b.bookingDate, false);
             b.lead = 3;
         },
         7, true},
        {"due three working days later than booked",
         [](TestEintrag& o, TestEintrag& b) { o.dueDate = AddToDate(5, 0, 0, b.bookingDate, true); }, 1, true},
        {"another account", [](TestEintrag& o, TestEintrag&) { o.konto = "DE02120300000000202051"; }, 3, false},
        {"no account given", [](TestEintrag& o, TestEintrag&) { o.hasFremdkonto = false; }, 7, true},
    };
    for (const Row& r : rows) {
        // A fresh helper for each row, since the entries have the ids 1 and 2 in all rows and
        // their signatures would carry over.
        TAbgleichHelper helper;
        helper.InitAbgleichHelper();
        TestEintrag b = booking;
        TestEintrag o = OrderFor(*chosen, 2, booked);
        r.change(o, b);
        EXPECT_EQ(helper.MatchLevel(b, o, 7), r.level) << r.what;
        EXPECT_EQ(helper.Score(b, o, true, false) > 0, r.strictMatches) << r.what;
    }
}

} // namespace
} // namespace abgleich_mt940_test

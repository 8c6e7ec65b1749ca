// Reading a money card: purse records written byte by byte at the offsets
// of the kernel's record, the two logs merged into downloaded entries as a
// table, the counter-party lookups, and the card's own account found by its
// name or made once.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "StoredOwnAccounts.h"
#include "TestFiles.h"
#include "UEigenkonto.h"
#include "CommandFailure.h"
#include "UFailure.h"
#include "UGeldkarte.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"
#include "UZentavoDialogItems.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

namespace geldkarte_test {

// Builds purse records byte by byte, feeds them to GeldkarteAusBytes and compares what comes out
// as plain rows. RecordBytes writes the fields, the Geldkarte fixture supplies a standard record
// and the expected purpose texts, and Rows reduces the downloaded entries to comparable values.
// The merge tests go from bytes to entries directly, while the command test swaps in its own
// services and restores the previous ones at the end. The record is 262 bytes up to the first
// payment plus 15 payments of 62 bytes, 1192 in all.
constexpr std::size_t kRecordSize = 262 + 15 * 62;

// A purse record in the host's byte order, written at the documented
// offsets.
class RecordBytes {
public:
    // Starts with zeros throughout, so fields a test does not write read as zero counts, empty
    // strings and cleared flags.
    RecordBytes() : fBytes(kRecordSize, 0) {}
    void Double(std::size_t at, double v) { std::memcpy(&fBytes[at], &v, 8); }
    void Int32(std::size_t at, int32_t v) { std::memcpy(&fBytes[at], &v, 4); }
    void Int16(std::size_t at, int16_t v) { std::memcpy(&fBytes[at], &v, 2); }
    // Writes a length byte followed by the characters, with no terminator. The text must be at
    // most 255 characters and short enough for its field, because nothing here stops it from
    // running into the next one.
    void Str(std::size_t at, const std::string& s)
    {
        fBytes[at] = static_cast<uint8_t>(s.size());
        std::memcpy(&fBytes[at + 1], s.data(), s.size());
    }
    // Takes eight bytes: day, month, a two-byte year, then second before minute, and a two-byte
    // hour. The parameters come in the usual reading order, so the swap of second and minute
    // happens here.
    void Date(std::size_t at, int day, int month, int year, int hour, int minute, int second)
    {
        fBytes[at] = static_cast<uint8_t>(day);
        fBytes[at + 1] = static_cast<uint8_t>(month);
        Int16(at + 2, static_cast<int16_t>(year));
        fBytes[at + 4] = static_cast<uint8_t>(second);
        fBytes[at + 5] = static_cast<uint8_t>(minute);
        Int16(at + 6, static_cast<int16_t>(hour));
    }
    // The card number is stored as a double, which holds a ten-digit number exactly; the command
    // test later expects it back as the text "1234567890".
    void Card(double number, const std::string& currency, int32_t blz)
    {
        Double(0, number);
        Str(8, currency);
        Int32(54, blz);
    }
    // Entry i from 1 (the newest).
    void Load(int i, bool flag, double amount, double after, const std::string& account, int d, int m, int y, int hh,
              int mm, int ss)
    {
        // Entry 1 starts at 68, right behind the load count at 66. Entry 3 starts at 196 and ends
        // at 260, where the payment count lies, so a fourth load would overwrite payments.
        const std::size_t at = 4 + 64 * i;
        fBytes[at] = flag ? 1 : 0;
        Double(at + 4, amount);
        Double(at + 12, after);
        Str(at + 28, account);
        Date(at + 54, d, m, y, hh, mm, ss);
    }
    void Payment(int i, bool flag, double amount, const std::string& terminal, double after, int d, int m, int y,
                 int hh, int mm, int ss)
    {
        // Entry 1 starts at 262, right behind the payment count. Entry 15 starts at 1130 and ends
        // at 1192, the end of the record, so i must stay within 1 to 15.
        const std::size_t at = 200 + 62 * i;
        fBytes[at] = flag ? 1 : 0;
        Double(at + 6, amount);
        Str(at + 14, terminal);
        Double(at + 44, after);
        Date(at + 52, d, m, y, hh, mm, ss);
    }
    // Sets the counts independently of the entries written, which lets a test claim more entries
    // than a log can hold, or a negative number.
    void Counts(int16_t loads, int16_t payments)
    {
        Int16(66, loads);
        Int16(260, payments);
    }
    std::vector<uint8_t> fBytes;
};

// The fields of a GeldkarteBuchung that the tests check. The defaulted comparison also compares
// cents exactly, so amounts must already be whole cents.
struct Row {
    int16_t art;
    DMYLongValue datum;
    double cents;
    std::string zweck, fremdName;
    int32_t fremdBLZ;
    std::string fremdKonto;
    bool operator==(const Row&) const = default;
};

// Lets a failed comparison print readable rows in place of raw bytes; the test framework finds it
// because it lies in the same namespace as Row.
std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << r.art << " " << r.datum << " " << r.cents << " [" << r.zweck << "] [" << r.fremdName << "] "
               << r.fremdBLZ << " [" << r.fremdKonto << "]";
}

// Keeps the order of the entries, since the order of the merge is part of what the tests check.
std::vector<Row> Rows(const std::vector<GeldkarteBuchung>& list)
{
    std::vector<Row> rows;
    for (const GeldkarteBuchung& b : list)
        rows.push_back({b.art, b.datum, b.cents, b.zweck, b.fremdkontoName, b.fremdBLZ, b.fremdKontonummer});
    return rows;
}

class Geldkarte : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The resource file has to be open before the tests run, because Zweck reads its expected
        // texts from it.
        ASSERT_GT(res::OpenResFile(zentavo_test_paths::AppResourceFile()), 0);
        InitUZentavoDialogItems();
        ASSERT_TRUE(InitUNumbers());
    }
    // Takes the text from the string list kGeldkarteTexte and fills in ^0 and ^1, so the
    // expectations follow the wording of the resources. The tests use item 1 for a load with its
    // flag set, 2 for one without and 3 for a payment.
    static std::string Zweck(int16_t item, const std::string& time, const std::string& terminal = {})
    {
        std::string text = res::GetIndString(kGeldkarteTexte, item);
        ReplaceSubstring(text, "^0", time);
        ReplaceSubstring(text, "^1", terminal);
        return text;
    }
    // Two loads and two payments; the older load and the older payment at
    // the same date and time; the newer load after every payment.
    static RecordBytes TwoAndTwo()
    {
        RecordBytes r;
        r.Card(1234567890, "EUR", 10020030);
        r.Counts(2, 2);
        // The flag works in opposite ways in the two logs: a load with it set is expected as kind
        // 7 and one without as 8, whereas a payment with it set is expected as 8 and one without
        // as 7.
        r.Load(1, true, 50, 57.66, "1234567810020030", 10, 3, 2026, 12, 0, 0);
        r.Load(2, false, 20, 20, "UNBEKANNT", 5, 3, 2026, 10, 0, 0);
        r.Payment(1, false, 12.34, "SHOP1234", 7.66, 8, 3, 2026, 9, 0, 0);
        r.Payment(2, true, 0.5, "BAECKER", 19.5, 5, 3, 2026, 10, 0, 0);
        return r;
    }
};

TEST_F(Geldkarte, TheLogsMergeOldestFirstWithTheirBalances)
{
    GeldkarteDaten daten;
    ASSERT_TRUE(GeldkarteAusBytes(TwoAndTwo().fBytes, daten));
    EXPECT_EQ(daten.waehrung, "EUR");
    EXPECT_EQ(daten.blz, 10020030);
    const std::set<std::string> known = {"SHOP"};
    // The lookup knows only "SHOP", so "SHOP1234" can match only in shortened form, and "BAECKER"
    // stays without a counter-party name.
    const auto rows = Rows(GeldkarteBuchungen(daten, [&](const std::string& name) { return known.count(name) != 0; }));
    const std::vector<Row> expected = {
        // Same date and time: the load first, then its balance.
        {8, MakeDMYLong(2026, 3, 5), 2000, Zweck(2, "10:00:00"), "", 0, ""},
        {20, MakeDMYLong(2026, 3, 5), 2000, "", "", 0, ""},
        {8, MakeDMYLong(2026, 3, 5), 50, Zweck(3, "10:00:00", "BAECKER"), "", 0, ""},
        // "SHOP1234" is found again as "SHOP"; 12.34 is 1234 cents.
        {7, MakeDMYLong(2026, 3, 8), 1234, Zweck(3, "09:00:00", "SHOP1234"), "SHOP", 0, ""},
        {20, MakeDMYLong(2026, 3, 8), 766, "", "", 0, ""},
        // Newer than every payment: after the newest payment's balance; its
        // 16-character loading account gives account and bank code.
        {7, MakeDMYLong(2026, 3, 10), 5000, Zweck(1, "12:00:00"), "", 10020030, "12345678"},
        {20, MakeDMYLong(2026, 3, 10), 5766, "", "", 0, ""},
    };
    // Four log entries give seven rows: kind 20 is a balance, one after each load and one after
    // the newest payment. The older payment gets none, although its record carries 19.5.
    EXPECT_EQ(rows, expected);
}

TEST_F(Geldkarte, WithoutPaymentsEveryLoadHasItsBalanceAndNoFinalOne)
{
    RecordBytes r;
    r.Card(42, "EUR", 10020030);
    r.Counts(2, 0);
    r.Load(1, true, 10, 30, "1234567899999999", 2, 1, 2026, 8, 0, 0);
    r.Load(2, true, 20, 20, "", 1, 1, 2026, 8, 0, 0);
    GeldkarteDaten daten;
    ASSERT_TRUE(GeldkarteAusBytes(r.fBytes, daten));
    // An empty lookup is passed because there are no payments, and none of the expected rows has a
    // counter-party name.
    const auto rows = Rows(GeldkarteBuchungen(daten, {}));
    // 99999999 fails the range check: the account number alone.
    const std::vector<Row> expected = {
        {7, MakeDMYLong(2026, 1, 1), 2000, Zweck(1, "08:00:00"), "", 0, ""},
        {20, MakeDMYLong(2026, 1, 1), 2000, "", "", 0, ""},
        {7, MakeDMYLong(2026, 1, 2), 1000, Zweck(1, "08:00:00"), "", 0, "12345678"},
        {20, MakeDMYLong(2026, 1, 2), 3000, "", "", 0, ""},
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(Geldkarte, DamagedRecordsReadNoFurtherThanTheirLogs)
{
    RecordBytes r = TwoAndTwo();
    // Both counts exceed their logs, so reading has to stop at the 3 loads and 15 payments that
    // fit. Entries beyond the two written in each log are all zero and still count.
    r.Counts(300, 99);
    GeldkarteDaten daten;
    ASSERT_TRUE(GeldkarteAusBytes(r.fBytes, daten));
    EXPECT_EQ(daten.ladungen.size(), 3u);
    EXPECT_EQ(daten.zahlungen.size(), 15u);
    // Negative counts are read as empty logs and the record is still accepted. As daten is reused,
    // this also shows that the entries of the previous reading are dropped.
    r.Counts(-1, -5);
    ASSERT_TRUE(GeldkarteAusBytes(r.fBytes, daten));
    EXPECT_TRUE(daten.ladungen.empty() && daten.zahlungen.empty());
    // One byte less than the full size is enough for the record to be refused.
    const std::vector<uint8_t> shortRecord(kRecordSize - 1, 0);
    EXPECT_FALSE(GeldkarteAusBytes(shortRecord, daten));
    EXPECT_EQ(GeldkarteCents(12.34), 1234);
    // 0.29 times 100 comes to slightly less than 29 in a double, so cutting off the fraction would
    // give 28; the conversion has to round.
    EXPECT_EQ(GeldkarteCents(0.29), 29);
}

// The command over scripted services: the card's account is made once and
// found again by its eight-digit name on a later reading.
TEST_F(Geldkarte, ASecondReadingFindsTheAccountMadeByTheFirst)
{
    std::vector<std::string> asked, made;
    std::map<std::string, ausfuehrungtest::CountedAccount*> accounts;
    std::vector<std::vector<GeldkarteBuchung>> opened;
    uint32_t currency = 0;
    int releases = 0;
    int32_t readResult = 0;
    GeldkarteDienste d;
    // Fills daten even when readResult reports a failure, so the last part of the test shows that
    // the command goes by the result and not by the data.
    d.lesen = [&](GeldkarteDaten& daten) {
        GeldkarteAusBytes(TwoAndTwo().fBytes, daten);
        return readResult;
    };
    d.findEigenkonto = [&](const std::string& name) -> TEigenkonto* {
        asked.push_back(name);
        const auto found = accounts.find(name);
        return found == accounts.end() ? nullptr : found->second;
    };
    d.neuesEigenkonto = [&](const std::string& name, int32_t blz, const std::string& number, uint32_t waehrung) {
        // The comparison turns into "1" or "0" in the text, so the trailing 1 expected below means
        // that the currency code was that of EUR.
        made.push_back(name + "|" + std::to_string(blz) + "|" + number + "|" + std::to_string(waehrung == kWaehrungEUR));
        auto* account = ausfuehrungtest::NewCountedAccount({});
        accounts[name] = account;
        return account;
    };
    d.findFremdkonto = [](const std::string&) { return false; };
    d.kontoabgleich = [&](TEigenkonto*, const std::vector<GeldkarteBuchung>& list, uint32_t waehrung) {
        opened.push_back(list);
        currency = waehrung;
    };
    d.release = [&](TEigenkonto*) { ++releases; };
    // The services capture local variables by reference, so the previous ones must be put back
    // before this test returns.
    const GeldkarteDienste previous = SetGeldkarteDienste(d);
    const auto run = [] {
        auto* command = static_cast<TGeldkarteCommand*>(NewObjectOfClass(&TGeldkarteCommand::ClassRef()));
        command->InitGeldkarteCommand(1);
        return commandtest::DoItAndFree(command);
    };
    const std::string display = MakeGeldkarteKontoName("100 200 30", "1234567890");
    const std::string eight = MakeGeldkarteKontoName("10020030", "1234567890");
    EXPECT_LE(eight.size(), kGeldkarteKontoNameLaenge);
    EXPECT_EQ(run(), 0);
    // The name with the grouped bank code is tried first, then the eight-digit one. Neither exists
    // yet, so the account is made under the eight-digit name.
    EXPECT_EQ(asked, (std::vector<std::string>{display, eight}));
    EXPECT_EQ(made, (std::vector<std::string>{eight + "|10020030|1234567890|1"}));
    asked.clear();
    EXPECT_EQ(run(), 0);
    // The grouped name is still unknown on the second run, but the eight-digit one now finds the
    // account kept in the map.
    EXPECT_EQ(asked, (std::vector<std::string>{display, eight}));
    EXPECT_EQ(made.size(), 1u) << "no second account";
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].size(), 7u);
    EXPECT_EQ(currency, TextToWaehrungCode("EUR"));
    // One release for each run, whether the account was just made or found.
    EXPECT_EQ(releases, 2);
    // A failing card read creates nothing.
    readResult = -32516;
    made.clear();
    asked.clear();
    EXPECT_NE(run(), 0);
    EXPECT_TRUE(asked.empty() && made.empty());
    SetGeldkarteDienste(previous);
    // The map's accounts are dropped only after the services that hand them out have been
    // replaced.
    for (auto& [name, account] : accounts)
        account->Drop();
}

// The card's own account as the program makes it: only the entry kinds of
// bits 5 to 7, no online business transaction, the flag the editor shows
// inverted set; stored, it is found again by its name.
TEST(GeldkarteKonto, IsMadeWithoutOnlineTransactionsAndStored)
{
    testfiles::TempFolder folder;
    bridgetest::StoredOwnAccounts stored;
    stored.Open(folder.Path());
    // A fatal failure inside Open ends only that helper, so it has to be asked for here; Close
    // still runs afterwards.
    if (!HasFatalFailure()) {
        const std::string name = MakeGeldkarteKontoName("12345678", "1234567890");
        TEigenkonto* made = StandardGeldkarteDienste().neuesEigenkonto(name, 12345678, "1234567890", kWaehrungEUR);
        ASSERT_NE(made, nullptr);
        // Bits 5, 6 and 7 give 32 + 64 + 128 = 224.
        EXPECT_EQ(made->fEintragsarten, 224);
        EXPECT_EQ(made->fGeschaeftsvorfaelle, 0u);
        EXPECT_FALSE(made->IsOptionKWVO());
        // The use returned by the making is given back before the search; the found account brings
        // a use of its own, released below.
        ReleaseEntity(made);
        TEigenkonto* found = FindEigenkontoByName(name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->fEintragsarten, 224);
        EXPECT_EQ(found->fGeschaeftsvorfaelle, 0u);
        EXPECT_EQ(found->fKontonummer, "1234567890");
        ReleaseEntity(found);
    }
    stored.Close();
}

} // namespace geldkarte_test

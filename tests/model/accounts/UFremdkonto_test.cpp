// Counter-party accounts in the store: the record of a fully filled account
// read back by an independent script, the lookups, the automatic entry of
// the accounts of saved entries, mandate validity against Python's
// calendar, the e-mail rule, the IBANs derived from national accounts
// against python3-stdnum, and the SEPA identification check against
// xmllint with the official direct-debit schema's pattern.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "EntityCheckSupport.h"
#include "ProgramOutput.h"
#include "PythonScripts.h"
#include "StdnumIBANCheck.h"
#include "TestFiles.h"
#include "UFremdkonto.h"
#include "UNorvakBinding.h"
#include "UZugangRecord.h"
#include "ZentavoTestPaths.h"

namespace fremdkontotest {

using namespace accounttest;

// Packs a date as the year in the upper 16 bits, then one byte each for month and day, so
// comparing two packed values as numbers compares the dates. Date(2026, 1, 15) is 2026 * 65536 + 1
// * 256 + 15 = 132776207. Nothing is range-checked: a month or day above 255 would spill into the
// next part.
constexpr DMYLong Date(int32_t year, int32_t month, int32_t day) { return year * 65536 + month * 256 + day; }

// Decodes every field of the one stored record by its own offset table and
// prints one line per difference from the expected values (a JSON file).
constexpr const char* kRecordChecker = R"PY(
import json, sqlite3, struct, sys

path, expected_path, key_hex = sys.argv[1:4]
key = bytes.fromhex(key_hex)
expected = json.load(open(expected_path, encoding='utf-8'))
problems = []

def plain(img, off, n):
    raw = img[off:off + n + 1]
    if raw[n] != 0:
        problems.append('no zero byte after the text at %d' % off)
    return raw.split(b'\0', 1)[0].decode('mac_roman')

def scrambled(img, off, n):
    length = min(img[off] ^ key[0], n)
    return bytes(img[off + 1 + i] ^ key[1 + i] for i in range(length)).decode('mac_roman')

FIELDS = [
    ('id', 2, 'i'), ('Bezeichnung', 6, ('text', 31)), ('Bank', 38, ('text', 11)),
    ('Stripped', 50, ('text', 43)), ('Kontonummer', 94, ('scr', 43)), ('Inhaber', 138, ('text', 55)),
    ('Zusatz', 194, ('scr', 35)), ('Strasse', 230, ('scr', 35)), ('Ort', 266, ('scr', 35)),
    ('EMail', 302, ('scr', 127)), ('MandatsID', 430, ('scr', 35)), ('MandatsDatum', 466, 'i'),
    ('MandatGueltigAb', 470, 'i'), ('MandatGueltigBis', 474, 'i'), ('MandatLetzteNutzung', 478, 'i'),
]
ZERO = [(0, 2), (482, 256)]

db = sqlite3.connect(path)
rows = [bytes(r[0]) for r in db.execute('SELECT image FROM [d:Fremdkonten]')]
if len(rows) != 1:
    problems.append('%d records' % len(rows))
else:
    img = rows[0]
    if len(img) != 738:
        problems.append('record of %d bytes' % len(img))
    got = {}
    for name, off, kind in FIELDS:
        if isinstance(kind, tuple):
            got[name] = (plain if kind[0] == 'text' else scrambled)(img, off, kind[1])
        else:
            got[name] = struct.unpack_from('<' + kind, img, off)[0]
    for name, value in expected.items():
        if got.get(name) != value:
            problems.append('%s: got %r, want %r' % (name, got.get(name), value))
    for off, n in ZERO:
        if any(img[off:off + n]):
            problems.append('bytes %d..%d are not zero' % (off, off + n - 1))
sys.stdout.write(''.join(p + '\n' for p in problems))
)PY";

// Fixture for the tests that need the account store. NewKonto and Store supply accounts, and
// Stored reads the whole table back as sorted text for comparison. An entity obtained here or
// through a lookup is handed back with ReleaseEntity once the test has finished with it.
class CounterPartyAccounts : public AccountDatabaseTest {
public:
    void SetUp() override
    {
        // The date columns and their import read and write "dd.MM.yyyy".
        ASSERT_TRUE(InitUNumbers());
        // Runs after the number and date formats are ready. A failed ASSERT_TRUE above returns
        // from this function, so the base set-up is then skipped and Google Test does not run the
        // test body.
        AccountDatabaseTest::SetUp();
    }
    // Construction, IFremdkonto and PrepareNew run in this order before a field is set. The
    // account is not stored yet; that takes a call to Save. The caller must release the returned
    // entity.
    TFremdkonto* NewKonto()
    {
        auto* konto = new TFremdkonto();
        konto->IFremdkonto(0, nullptr);
        konto->PrepareNew();
        return konto;
    }
    // Stores an account and answers its id.
    int32_t Store(const std::string& name, const std::string& bank, const std::string& account,
                  const std::string& holder)
    {
        TFremdkonto* konto = NewKonto();
        konto->SetBezeichnung(name);
        konto->SetBankKennung(bank);
        konto->SetKontonummer(account);
        konto->SetInhaber(holder);
        konto->Save(nullptr, 0);
        // The id is copied out before the release, because the pointer must not be used
        // afterwards.
        const int32_t id = konto->GetID();
        ReleaseEntity(konto);
        return id;
    }
    // Identifying name and holder of every stored account, in id order.
    std::vector<std::string> Stored()
    {
        std::vector<std::string> out;
        // Asks for four bytes from offset 2 of the records, the place where the record checker
        // above also expects the id.
        for (const std::string& row : fDatabase->Rows("Fremdkonten", 2, 4)) {
            // The row is hex text of the id's bytes in stored order, lowest byte first, so parsing
            // it as one number gives the bytes reversed and the shifts below turn them round. Id
            // 258 is stored as 02 01 00 00, parses as 0x02010000 and becomes 0x00000102.
            const uint32_t raw = static_cast<uint32_t>(std::stoul(row, nullptr, 16));
            const int32_t id = static_cast<int32_t>(((raw & 0xFF) << 24) | ((raw & 0xFF00) << 8) |
                                                    ((raw >> 8) & 0xFF00) | (raw >> 24));
            TFremdkonto* konto = GetFremdkontoByID(id);
            // A row whose id the lookup cannot resolve is left out, so the result then has fewer
            // entries than the table has rows.
            if (!konto)
                continue;
            out.push_back(konto->GetBezeichnung() + "|" + konto->GetInhaber());
            ReleaseEntity(konto);
        }
        // The final order is that of the text, so expected lists must be written sorted by name
        // and holder, whatever order the accounts were stored in.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Checks the stored bytes in two independent ways: the Python script decodes the record from its
// own offset table, then the program loads the account again by id and must give back the same
// values.
TEST_F(CounterPartyAccounts, TheRecordOfAFullyFilledAccountHoldsEveryFieldAtItsOffset)
{
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "/usr/bin/python3 cannot import sqlite3";
    TFremdkonto* konto = NewKonto();
    konto->SetBezeichnung("Stadtwerke");
    konto->SetBankKennung("37040044");
    konto->SetKontonummer("0532-013 000");
    // The program's texts are Mac Roman, where \x9A is ö and \x9F is ü. The script decodes them
    // with mac_roman and compares them with the UTF-8 text of the JSON file.
    konto->SetInhaber("Stadtwerke K\x9Aln GmbH");
    konto->SetZusatz("Abteilung Abrechnung");
    konto->SetStrasse("Parkg\x9Frtel 24");
    konto->SetOrt("50823 K\x9Aln");
    konto->fEMail = "abrechnung@stadtwerke.example";
    konto->fMandatsID = "M-0007/2026";
    // The four mandate dates all differ, so two date fields exchanged in the record would show up
    // as differences.
    konto->fMandatsDatum = Date(2026, 1, 15);
    konto->fMandatGueltigAb = Date(2026, 2, 1);
    konto->fMandatGueltigBis = Date(2030, 12, 31);
    konto->fMandatLetzteNutzung = Date(2026, 11, 2);
    konto->Save(nullptr, 0);
    const int32_t id = konto->GetID();
    ASSERT_NE(id, 0);
    ReleaseEntity(konto);

    // "Stripped" is the account number without separators and leading zeros: "0532-013 000"
    // becomes "532013000", while "Kontonummer" keeps the text as entered. Dates are written as
    // packed integers, since the script unpacks them as plain 32-bit numbers.
    const std::string expected = R"({"id": )" + std::to_string(id) + R"(, "Bezeichnung": "Stadtwerke",
      "Bank": "37040044", "Stripped": "532013000", "Kontonummer": "0532-013 000",
      "Inhaber": "Stadtwerke Köln GmbH", "Zusatz": "Abteilung Abrechnung", "Strasse": "Parkgürtel 24",
      "Ort": "50823 Köln", "EMail": "abrechnung@stadtwerke.example", "MandatsID": "M-0007/2026",
      "MandatsDatum": )" + std::to_string(Date(2026, 1, 15)) + R"(, "MandatGueltigAb": )" +
                                 std::to_string(Date(2026, 2, 1)) + R"(, "MandatGueltigBis": )" +
                                 std::to_string(Date(2030, 12, 31)) + R"(, "MandatLetzteNutzung": )" +
                                 std::to_string(Date(2026, 11, 2)) + "}";
    const std::string expectedPath = fDatabase->Folder().File("expected.json");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before Python opens it. The script file below relies on the same.
    std::ofstream(expectedPath) << expected;
    const std::string scriptPath = fDatabase->Folder().File("check_record.py");
    std::ofstream(scriptPath) << kRecordChecker;
    // The key table goes along as hex because the script has to undo the scrambled fields itself:
    // key byte 0 covers the length byte, key byte 1 + i covers character i. With stderr merged
    // into the output, a Python traceback also makes the result non-empty and fails the test.
    const std::string problems = OutputOf("/usr/bin/python3 '" + scriptPath + "' '" + fDatabase->Path() + "' '" +
                                          expectedPath + "' " + HexOf(TestFieldKeyTable()) + " 2>&1");
    EXPECT_EQ(problems, "") << problems;

    TFremdkonto* again = GetFremdkontoByID(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetKontonummer(kKontoFormatNational), "0532-013 000");
    EXPECT_EQ(again->GetKontoformat(), kKontoFormatNational);
    EXPECT_EQ(again->fEMail, "abrechnung@stadtwerke.example");
    EXPECT_EQ(again->GetMandatsID(), "M-0007/2026");
    EXPECT_EQ(again->GetMandatLetzteNutzung(), Date(2026, 11, 2));
    std::string text;
    // Column 14 is the last use of the mandate, shown as "dd.MM.yyyy", which needs the formats
    // initialised in SetUp. Further down, column 1 is the identifying name and column 15 the id.
    again->GetColumnText(14, 0, text);
    EXPECT_EQ(text, "02.11.2026");
    again->GetColumnText(1, 0, text);
    EXPECT_EQ(text, "Stadtwerke");
    again->GetColumnText(15, 0, text);
    EXPECT_EQ(text, std::to_string(id));
    ReleaseEntity(again);
}

TEST_F(CounterPartyAccounts, LookupsFindExactlyTheStoredAccount)
{
    // The second account is there so that a lookup which merely returned some record could be told
    // from one that finds the right one.
    const int32_t id = Store("Vermieter", "37040044", "532013000", "Hausverwaltung Schmidt");
    Store("Versicherung", "10020500", "1234567", "Versicherung AG");

    EXPECT_EQ(GetFremdkontoByID(0), nullptr);
    EXPECT_EQ(GetFremdkontoByID(id + 1000), nullptr);
    EXPECT_EQ(FindFremdkontoByName(""), nullptr);

    struct Case {
        const char* name;
        bool found;
    };
    // A name matches as a whole and with its case: a prefix, a different capital and an extra
    // character must all find nothing.
    for (const Case& c : {Case{"Vermieter", true}, Case{"Verm", false}, Case{"vermieter", false},
                          Case{"Vermieter2", false}}) {
        TFremdkonto* konto = FindFremdkontoByName(c.name);
        EXPECT_EQ(konto != nullptr, c.found) << c.name;
        if (konto) {
            EXPECT_EQ(konto->GetID(), id);
            ReleaseEntity(konto);
        }
    }

    std::array<uint8_t, kFremdkontoRecordLength> record{};
    // Leading zeros and separators do not matter; the bank text does.
    EXPECT_EQ(FindFremdkontoRecordByAccount("37040044", "0532 013-000", record.data()), 0);
    // The lookup by account fills the caller's buffer with the raw record instead of creating an
    // entity, so there is nothing to release and the id is read from offset 2.
    EXPECT_EQ(GetRecordInt32(record.data(), 2), id);
    EXPECT_EQ(FindFremdkontoRecordByAccount("37040045", "532013000", record.data()), kStoreKeyNotFound);
    // The last digit is missing here, so the stripped number must match in full and not just as a
    // beginning.
    EXPECT_EQ(FindFremdkontoRecordByAccount("37040044", "53201300", record.data()), kStoreKeyNotFound);
}

// The duplicate name is caught at two levels: validation reports it with a message, and the store
// refuses the record by its unique key even when a save is tried regardless.
TEST_F(CounterPartyAccounts, ASecondAccountWithTheSameIdentifyingNameIsRefused)
{
    Store("Vermieter", "37040044", "532013000", "A");
    TFremdkonto* konto = NewKonto();
    konto->SetBezeichnung("Vermieter");
    // The holder differs and no bank or account number is set, so the identifying name is what the
    // two accounts have in common.
    konto->SetInhaber("B");
    const ValidationResult checked = ValidateEntity(konto);
    EXPECT_FALSE(checked.ok);
    EXPECT_NE(checked.messages.find(res::GetIndString(kFremdkontoMessages, 1)), std::string::npos) << checked.messages;
    EXPECT_EQ(SaveFailure(konto), kStoreDuplicateKey) << "key 2 is unique";
    ReleaseEntity(konto);
}

// The prefix that distinguishes automatically entered accounts from the user's own.
// AutoEnterFremdkonto may change the holder of an account whose name begins with it, but leaves
// one without it alone.
const std::string kMark(1, char(kBulletChar));

TEST_F(CounterPartyAccounts, AutomaticEntryLeavesUserAccountsAndUpdatesMarkedOnesThroughTheEntity)
{
    Store("Miete", "37040044", "532013000", "Vermieter");
    const int32_t marked = Store(kMark + "Alt GmbH", "10020500", "1234567", "Alt GmbH");

    // A window holds the marked account: the live entity must see the new
    // holder, and the change must be broadcast.
    TFremdkonto* live = GetFremdkontoByID(marked);
    ASSERT_NE(live, nullptr);
    std::vector<std::string> log;
    {
        // The inner block ends the registration before the log is compared, and the log is
        // declared outside it so that it outlives the receiver writing to it.
        ReceiverRegistration receiver("editor", &log);
        // The number matches the stored "532013000" despite its leading zero, but that account has
        // no mark, so its holder must remain "Vermieter".
        AutoEnterFremdkonto("Neuer Vermieter", "37040044", "0532013000");
        AutoEnterFremdkonto("Neu GmbH", "10020500", "1234567");
        // The same name again: nothing to do.
        AutoEnterFremdkonto("Neu GmbH", "10020500", "1234567");
    }
    EXPECT_EQ(live->GetInhaber(), "Neu GmbH");
    ReleaseEntity(live);
    // Three calls, one broadcast: the first meets a user account, the second changes the holder,
    // the third finds the holder already right.
    EXPECT_EQ(log, std::vector<std::string>{"editor EUPD " + std::to_string(marked)});
    // The update touches the holder alone. The identifying name keeps "Alt GmbH" although the
    // holder is now "Neu GmbH".
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Miete|Vermieter", kMark + "Alt GmbH|Neu GmbH"}));
}

TEST_F(CounterPartyAccounts, AutomaticEntryNumbersTakenNames)
{
    // Each call is a new account under a name already taken.
    for (int i = 0; i < 3; ++i)
        AutoEnterFremdkonto("Stadtwerke", "37040044", std::to_string(1000 + i));
    // The first entry gets the plain marked name, the next two get 1 and 2. The unnumbered one is
    // listed last because "|" sorts after the digits.
    EXPECT_EQ(Stored(), (std::vector<std::string>{kMark + "Stadtwerke1|Stadtwerke", kMark + "Stadtwerke2|Stadtwerke",
                                                  kMark + "Stadtwerke|Stadtwerke"}));

    // A name of 30 characters fills the field with the mark; from n = 10
    // on, the base gives up its last two characters.
    const std::string longName = "Gemeinschaftspraxis Dr. Muelle";
    ASSERT_EQ(longName.size(), 30u);
    for (int i = 0; i <= 10; ++i)
        AutoEnterFremdkonto(longName, "10020500", std::to_string(2000 + i));
    const std::string base = kMark + longName;
    // Eleven calls give one unnumbered name and the numbers 1 to 10. The marked base has 31
    // characters, the width of the name field, so "10" follows its first 29 and, below, "9"
    // follows its first 30; both names are again 31 long.
    TFremdkonto* tenth = FindFremdkontoByName(base.substr(0, 29) + "10");
    ASSERT_NE(tenth, nullptr);
    EXPECT_EQ(tenth->GetInhaber(), longName);
    ReleaseEntity(tenth);
    TFremdkonto* ninth = FindFremdkontoByName(base.substr(0, 30) + "9");
    ASSERT_NE(ninth, nullptr);
    ReleaseEntity(ninth);
    // Three entries for "Stadtwerke" and eleven for the long name.
    EXPECT_EQ(Stored().size(), 14u);
}

// The limit of a mandate by Python's own calendar: 36 months after the last
// use (the day kept, or the month's last day), a Saturday or Sunday moved
// to the Monday after; each line gives last use, date and whether valid.
constexpr const char* kMandateLimits = R"PY(
import calendar, datetime, sys
for line in sys.stdin:
    y, m, d = map(int, line.split())
    last = datetime.date(y, m, d)
    month = last.month - 1 + 36
    year = last.year + month // 12
    month = month % 12 + 1
    limit = datetime.date(year, month, min(last.day, calendar.monthrange(year, month)[1]))
    while limit.weekday() >= 5:
        limit += datetime.timedelta(days=1)
    for delta in range(-3, 4):
        day = limit + datetime.timedelta(days=delta)
        print(last.strftime('%Y %m %d'), day.strftime('%Y %m %d'), int(day <= limit))
)PY";

TEST_F(CounterPartyAccounts, MandateValidityAgreesWithPythonsCalendar)
{
    TFremdkonto* konto = NewKonto();
    // The stated case first: a Saturday limit moves to Monday 6 March 2017.
    konto->SetMandatLetzteNutzung(Date(2014, 3, 4));
    // The limit day itself still counts as valid, and the day after it does not.
    EXPECT_TRUE(konto->IsMandatGueltigAm(Date(2017, 3, 6)));
    EXPECT_FALSE(konto->IsMandatGueltigAm(Date(2017, 3, 7)));
    // 36 months on is 1 March 2017, a Wednesday, so this limit is not moved.
    konto->SetMandatLetzteNutzung(Date(2014, 3, 1));
    EXPECT_TRUE(konto->IsMandatGueltigAm(Date(2017, 3, 1)));
    EXPECT_FALSE(konto->IsMandatGueltigAm(Date(2017, 3, 2)));

    // The dates cover the month-end and weekend rules. From 29 February 2012 the limit falls in
    // February 2015, which has 28 days; the 28th is a Saturday, so it moves to Monday 2 March
    // 2015.
    const std::string output =
        RunPythonScript(kMandateLimits, "2014 3 4\n2014 3 1\n2012 2 29\n2013 8 31\n2016 10 29\n2020 5 31\n2023 12 30\n");
    ASSERT_FALSE(output.empty()) << "python3 did not run";
    std::istringstream lines(output);
    int ly, lm, ld, y, m, d, valid, count = 0;
    // Python prints months and days with a leading zero. The stream reads them as decimal by
    // default, so "08" arrives as 8 and not as a broken octal number.
    while (lines >> ly >> lm >> ld >> y >> m >> d >> valid) {
        konto->SetMandatLetzteNutzung(Date(ly, lm, ld));
        EXPECT_EQ(konto->IsMandatGueltigAm(Date(y, m, d)), valid != 0)
            << "last use " << ld << "." << lm << "." << ly << ", on " << d << "." << m << "." << y;
        ++count;
    }
    // Seven last uses with seven days each, from three before the limit to three after. The count
    // catches a read loop that stopped early on unexpected output.
    EXPECT_EQ(count, 49);

    // The validity range, without a last use.
    konto->SetMandatLetzteNutzung(0);
    // With the last use set to 0 the 36-month limit does not apply, and the two range dates decide
    // alone.
    konto->fMandatGueltigAb = Date(2026, 2, 1);
    konto->SetMandatGueltigBis(Date(2026, 6, 30));
    struct Case {
        DMYLong date;
        bool valid;
    };
    // Both ends of the range are valid days, the days just outside are not, and a date of 0 is
    // accepted.
    for (const Case& c : {Case{0, true}, Case{Date(2026, 1, 31), false}, Case{Date(2026, 2, 1), true},
                          Case{Date(2026, 6, 30), true}, Case{Date(2026, 7, 1), false}})
        EXPECT_EQ(konto->IsMandatGueltigAm(c.date), c.valid) << c.date;
    ReleaseEntity(konto);
}

TEST_F(CounterPartyAccounts, TheEMailRule)
{
    TFremdkonto* konto = NewKonto();
    struct Case {
        std::string text;
        bool valid;
    };
    // The two long addresses sit on either side of the limit, which equals the 127 characters that
    // the record reserves for the e-mail text.
    const std::vector<Case> cases{
        {"", true},
        {"erika@example.de", true},
        {"erika.m@example", false},      // no full stop after the at sign
        {"erika@example", false},
        {"erika @example.de", false},    // a blank
        {"erika.example.de", false},     // no at sign
        {"a@b." + std::string(123, 'c'), true},  // 127 characters
        {"a@b." + std::string(124, 'c'), false}, // 128 characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(konto->IsValidEMail(c.text), c.valid) << c.text;

    // The editor's rule and the stored field's are the same.
    konto->SetBezeichnung("Erika");
    // Assigned straight to the field, so nothing has checked the text before ValidateEntity sees
    // it.
    konto->fEMail = "erika@example";
    EXPECT_FALSE(ValidateEntity(konto).ok);
    ReleaseEntity(konto);
}

TEST_F(CounterPartyAccounts, ImportOfTheOwnColumns)
{
    TFremdkonto* konto = NewKonto();
    EXPECT_TRUE(konto->ImportFieldText(10, "M-1", nullptr));
    // A refused import returns false and must leave the field as it was, which is why the value is
    // still "M-1" after two failed attempts.
    EXPECT_FALSE(konto->ImportFieldText(10, "M_2", nullptr)) << "underscore is outside the SEPA set";
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the "2" would become part of the escape.
    EXPECT_FALSE(konto->ImportFieldText(10, "M\x8A" "2", nullptr)) << "umlaut";
    EXPECT_EQ(konto->GetMandatsID(), "M-1");
    EXPECT_TRUE(konto->ImportFieldText(11, "15.01.2026", nullptr));
    EXPECT_EQ(konto->GetMandatsDatum(), Date(2026, 1, 15));
    EXPECT_FALSE(konto->ImportFieldText(12, "31.02.x", nullptr));
    // An overlong e-mail is cut to 127 characters and accepted, not refused. The import does not
    // apply the e-mail rule either, as this text has no at sign.
    EXPECT_TRUE(konto->ImportFieldText(9, std::string(140, 'a'), nullptr));
    EXPECT_EQ(konto->fEMail.size(), 127u);
    EXPECT_TRUE(konto->ImportFieldText(4, "Inhaber", nullptr));
    EXPECT_EQ(konto->GetInhaber(), "Inhaber");
    // The id is column 15, and a column number beyond it is refused.
    EXPECT_FALSE(konto->ImportFieldText(16, "x", nullptr));
    ReleaseEntity(konto);
}

// Derives IBANs from a bank code and a national account number, then has python3-stdnum judge them
// against the same parts. Nothing is saved, so no store is opened.
TEST(CounterPartyIBAN, NationalAccountsGiveIBANsThatStdnumAccepts)
{
    if (!norvak_test::StdnumAvailable())
        GTEST_SKIP() << "python3-stdnum is not installed";
    // This test runs without the fixture, so it opens the resources and starts the entity unit
    // itself before creating an account.
    OpenApplicationResources();
    StartEntityUnit();
    const std::string folder = zentavo_test_paths::NorvakDir();
    // The folder is tested first, so no load is attempted with an empty path.
    if (folder.empty() || !zentavo::LoadNorvakLibrary(folder))
        GTEST_SKIP() << "the check-digit library is not built";
    struct Case {
        const char* bank;
        const char* account;
    };
    std::vector<std::pair<std::string, std::string>> made;
    for (const Case& c : {Case{"37040044", "532013000"}, Case{"50010517", "137075030"}, Case{"12030000", "202051"}}) {
        auto* konto = new TFremdkonto();
        konto->IFremdkonto(0, nullptr);
        konto->SetBankKennung(c.bank);
        konto->SetKontonummer(c.account);
        const std::string iban = konto->GetKontonummer(kKontoTargetCompactIBAN);
        // The result code belongs to the conversion requested just before, so it is read after
        // GetKontonummer; 0 means that an IBAN was produced.
        EXPECT_EQ(konto->fIBANErgebnis, 0) << c.bank;
        EXPECT_EQ(konto->GetKontonummer(kKontoFormatIBAN), iban);
        EXPECT_EQ(konto->GetKontonummer(kKontoFormatNational), c.account) << "the stored text is not converted";
        EXPECT_EQ(konto->fIBANErgebnis, 0);
        std::string account = c.account;
        // The national part of a German IBAN is the eight-digit bank code and the account number
        // padded to ten digits: "202051" becomes "0000202051". An account in the case list must
        // not exceed ten digits, or the unsigned subtraction wraps round.
        account.insert(0, 10 - account.size(), '0');
        made.emplace_back(iban, std::string(c.bank) + account);
        ReleaseEntity(konto);
    }
    const norvak_test::StdnumReport report = norvak_test::CheckWithStdnum(made);
    // Checked before the lines, because an empty report would also result if the script had not
    // run.
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.lines, "");
}

// Takes the expected verdicts from the schema instead of writing them into the cases, so program
// and schema are compared directly.
TEST(CounterPartySepaID, AgreesWithXmllintOnTheSchemasPattern)
{
    const std::string xsd = std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/pain.008.003.02.xsd";
    std::ifstream in(xsd);
    if (!in)
        GTEST_SKIP() << xsd << " is absent";
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    const std::string schemaText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t type = schemaText.find("name=\"RestrictedIdentificationSEPA1\"");
    ASSERT_NE(type, std::string::npos);
    // Plain text search: from the type's name to the next pattern element, then to its value
    // attribute. The 7 is the length of value=" and skips to the first character of the pattern,
    // which runs up to the closing quote.
    const std::size_t valueAt = schemaText.find("value=\"", schemaText.find("<xs:pattern", type)) + 7;
    const std::string pattern = schemaText.substr(valueAt, schemaText.find('"', valueAt) - valueAt);

    testfiles::TempFolder folder;
    const std::string schemaPath = folder.File("one.xsd");
    // A minimal schema with a single element, so that a document can consist of the identification
    // alone. The pattern is copied as raw XML text, so what was escaped in the source schema is
    // still escaped here.
    std::ofstream(schemaPath) << "<?xml version=\"1.0\"?>\n"
                                 "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                                 "<xs:element name=\"Id\"><xs:simpleType><xs:restriction base=\"xs:string\">"
                                 "<xs:pattern value=\""
                              << pattern << "\"/></xs:restriction></xs:simpleType></xs:element>\n</xs:schema>\n";

    // Texts in Mac Roman for the program, in UTF-8 (with "&" escaped) for
    // xmllint.
    struct Case {
        std::string macRoman;
        std::string utf8;
    };
    // The 35 and 36 character texts test the length limit from both sides; the others test single
    // characters outside plain letters and digits.
    const std::vector<Case> cases{
        {"M-0007", "M-0007"},
        {"Ref 1/2 (a).b,c'd+e?f:g", "Ref 1/2 (a).b,c'd+e?f:g"},
        {"M\x8A" "ller", "Müller"},
        {"A&B", "A&amp;B"},
        {"A_B", "A_B"},
        {"A|B", "A|B"},
        {std::string(35, 'X'), std::string(35, 'X')},
        {std::string(36, 'X'), std::string(36, 'X')},
        {" ", " "},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string doc = folder.File("doc" + std::to_string(i) + ".xml");
        // The UTF-8 text must already be escaped. A bare "&" would make the document malformed,
        // and xmllint would reject it for that and not because of the pattern.
        std::ofstream(doc) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Id>" << cases[i].utf8 << "</Id>\n";
        // Exit code 0 means valid, and everything else counts as invalid, including a schema that
        // xmllint cannot read. The cases the program accepts would then disagree and expose it.
        const bool schemaValid = std::system(("xmllint --noout --schema '" + schemaPath + "' '" + doc +
                                              "' >/dev/null 2>&1")
                                                 .c_str()) == 0;
        EXPECT_EQ(IsValidSepaIDOrEmpty(cases[i].macRoman), schemaValid) << cases[i].utf8;
    }
    // The empty text is accepted by the function's own rule, so it is checked here apart from the
    // comparison with the schema.
    EXPECT_TRUE(IsValidSepaIDOrEmpty(""));
}

} // namespace fremdkontotest

// Sort positions among the members of a collector (stored members read
// back from the database), immediate writes of the lock flag, the
// correction of a collective entry's amounts, and the change of kind with
// the counter-party's IBAN checked against python3-stdnum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "StdnumIBANCheck.h"
#include "UEigenkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragListen.h"
#include "UNorvakBinding.h"

namespace entrypositiontest {

using namespace entrytest;

// Byte offsets within the stored entry record. The tests read these places directly, so a value
// that was set only in memory cannot pass for a stored one.
constexpr int32_t kPositionOffset = 24;
constexpr int32_t kNotizOffset = 566;

// A stored entry of the order file with one use for the caller.
TKontoeintrag* StoredEntry(int16_t kind, int32_t collector, int32_t position)
{
    // Collector and position are set before the only Save, so the database holds them from the
    // first write. The caller gives the use back with ReleaseEntity.
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kind);
    entry->PrepareNew();
    entry->fSammlerID = collector;
    entry->fPosition = position;
    entry->Save(nullptr, 0);
    return entry;
}

// Reads the record by its ID from the database at each call, whatever position an entity in memory
// may have.
int32_t StoredPosition(int32_t id) { return Int32At(EntryDatabaseTest::StoredImage(kKontoeintragFile, id).data(), kPositionOffset); }

TEST_F(EntryDatabaseTest, PositionsAmongTheMembersOfACollector)
{
    struct Case {
        const char* what;
        std::vector<int32_t> members;
        // The place the entry is to take, counted from 1: with two members, 1 is the front, 2 lies
        // between them, and 3 would be behind the last.
        int16_t index;
        int32_t expected;
        // Positions of the stored members afterwards. They differ from members only where
        // SetzePosition had to move some to make room.
        std::vector<int32_t> membersAfter;
    };
    // Between two neighbours the middle is taken, with a half rounded up: 1000 and 1005 give
    // 1002.5, so 1003. For 1000 and 1001 that gives 1001, which is taken, so that member moves on
    // to 3000. Behind the last, index times 1000 is used if it is higher, otherwise the last plus
    // 1000: 4 gives 4000 after 3000, but 6000 after 5000. In the last case 2147482647 + 1000 is
    // 2147483647, the greatest int32_t, and that already counts as no room.
    const Case cases[] = {
        {"the middle of a gap", {1000, 2000}, 2, 1500, {1000, 2000}},
        {"a half goes upwards", {1000, 1005}, 2, 1003, {1000, 1005}},
        {"no gap moves the member on", {1000, 1001}, 2, 1001, {1000, 3000}},
        {"appending behind 3000 takes the index", {1000, 2000, 3000}, 4, 4000, {1000, 2000, 3000}},
        {"appending behind 5000 goes 1000 further", {1000, 3000, 5000}, 4, 6000, {1000, 3000, 5000}},
        {"the first of an empty list", {}, 1, 1000, {}},
        {"at the front", {1000, 2000}, 1, 500, {1000, 2000}},
        // No room behind the last: the members are numbered afresh and the
        // appended entry goes behind them.
        {"no room left", {1000, 2000, 2147482647}, 4, 4000, {1000, 2000, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKontoeintrag* collector = StoredEntry(kArtSammelauftrag, 0, 0);
        std::vector<int32_t> ids;
        for (int32_t position : c.members) {
            TKontoeintrag* member = StoredEntry(kArtUeberweisung, collector->GetID(), position);
            ids.push_back(member->GetID());
            // The members are stored and let go, so the list below has to read them back from the
            // database.
            ReleaseEntity(member);
        }
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
        entry->PrepareNew();
        // The entry names its collector in memory but is not saved. The list must therefore hold
        // the stored members only, which the check of its size confirms before a position is
        // computed.
        entry->fSammlerID = collector->GetID();
        TSammlerList* members = collector->GetSammlerMitglieder();
        ASSERT_EQ(members->GetSize(), static_cast<int32_t>(c.members.size()));
        // The entry is not stored yet, so false is passed. The test of a stored entry passes true
        // and then finds the position in the database.
        entry->SetzePosition(members, c.index, false);
        members->Free();
        EXPECT_EQ(entry->fPosition, c.expected);
        const Image image = WriteImage(entry, kKontoeintragRecordLength);
        EXPECT_EQ(Int32At(image.data(), kPositionOffset), c.expected) << "the image keeps the position";
        // The members are checked in the database, not in the list, because members that are moved
        // or numbered afresh have to be written by SetzePosition itself.
        for (size_t k = 0; k < ids.size(); ++k)
            EXPECT_EQ(StoredPosition(ids[k]), c.membersAfter[k]) << "member " << k + 1;
        ReleaseEntity(entry);
        ReleaseEntity(collector);
    }
}

TEST_F(EntryDatabaseTest, AStoredEntryTakesItsPositionIntoTheDatabase)
{
    TKontoeintrag* collector = StoredEntry(kArtSammelauftrag, 0, 0);
    TKontoeintrag* first = StoredEntry(kArtUeberweisung, collector->GetID(), 1000);
    TKontoeintrag* other = StoredEntry(kArtUeberweisung, 0, 0);
    // The entry was stored without a collector and is not saved again, so the list made next holds
    // only the member at 1000. Place 1 before it gives half of that, 500.
    other->fSammlerID = collector->GetID();
    TSammlerList* members = collector->GetSammlerMitglieder();
    other->SetzePosition(members, 1, true);
    members->Free();
    EXPECT_EQ(StoredPosition(other->GetID()), 500);
    // StorePosition writes at once, without a Save by the caller.
    other->StorePosition(777);
    EXPECT_EQ(StoredPosition(other->GetID()), 777);
    // The test never saves the entry under its new collector, yet it is counted, so fSammlerID has
    // reached the database along with the position.
    EXPECT_EQ(collector->GetSammlerMitgliederAnzahl(), 2);
    ReleaseEntity(other);
    ReleaseEntity(first);
    ReleaseEntity(collector);
}

TEST_F(EntryDatabaseTest, AnEntryWithoutCollectorHasPositionZero)
{
    TKontoeintrag* entry = StoredEntry(kArtUeberweisung, 0, 0);
    // 4000 is set first so that the zero below is seen to be written and is not just left over.
    entry->fPosition = 4000;
    entry->PositionAmEnde(true);
    EXPECT_EQ(entry->fPosition, 0);
    // No entry has this ID. A failed lookup has to give zero, not the 1000 that the first place in
    // an empty list would get.
    entry->fSammlerID = 987654;
    entry->fPosition = 4000;
    entry->PositionAmEnde(true);
    EXPECT_EQ(entry->fPosition, 0) << "a collector that is not there";
    ReleaseEntity(entry);
}

TEST_F(EntryDatabaseTest, TheLockFlagIsWrittenAtOnceOnlyWhenItChanges)
{
    TKontoeintrag* entry = StoredEntry(kArtUeberweisung, 0, 0);
    const int32_t id = entry->GetID();
    // The note serves as a tracer: it is changed in memory without a Save, so it turns up in the
    // database only if the whole entry has been written.
    entry->fNotiz = "not yet stored";
    // The flag is already false, so this call must not touch the database, and the stored note is
    // still empty.
    entry->SetGesperrt(false);
    EXPECT_EQ(Unscramble(StoredImage(kKontoeintragFile, id).data(), kNotizOffset, 255), "")
        << "the same value writes nothing";
    entry->SetGesperrt(true);
    const Image stored = StoredImage(kKontoeintragFile, id);
    // The lock flag is bit 0x1000 of the 16-bit word at offset 1002. Setting it stores the other
    // unsaved changes of the entry too, so a caller cannot hold those back.
    EXPECT_NE(Int16At(stored.data(), 1002) & 0x1000, 0);
    EXPECT_EQ(Unscramble(stored.data(), kNotizOffset, 255), "not yet stored") << "the whole entry is written";
    ReleaseEntity(entry);
}

using CollectiveTest = EntryCurrencyTest;

TEST_F(CollectiveTest, ACollectiveEntryTakesBothDeltasApart)
{
    TKontoeintrag* collector = NewKontoeintrag(kKontoeintragType, 0, kArtSammelauftrag);
    collector->PrepareNew();
    // The first amount belongs to the currency named, so this is 1000 EUR and 2000 DM. The pair
    // does not follow the rate of 1.95583, which would give 1955.83, so an amount derived from the
    // other one would be noticed.
    collector->SetBetraege(kWaehrungEUR, 1000, 2000);
    collector->Save(nullptr, 0);
    const int32_t id = collector->GetID();
    struct Case {
        const char* what;
        double dm, eur;
        double storedDM, storedEUR;
    };
    // The rows build on each other, since one collector goes through all of them: DM runs from
    // 2000 to -17558.3 and then to -17557.9, and EUR from 1000 to -9000.
    const Case cases[] = {
        {"deltas apart, not one from the other", -19558.3, -10000, 2000 - 19558.3, 1000 - 10000},
        {"a DM delta alone", 0.4, 0, 2000 - 19558.3 + 0.4, 1000 - 10000},
        {"no delta writes nothing", 0, 0, 2000 - 19558.3 + 0.4, 1000 - 10000},
    };
    for (const Case& c : cases) {
        // The name of the case goes into the note without a Save. After the loop the stored note
        // shows which call was the last to write: the second, because the third has no delta.
        collector->fNotiz = c.what;
        collector->KorrigiereSammler(c.dm, c.eur);
        const Image stored = StoredImage(kKontoeintragFile, id);
        // The DM amount lies at offset 516 and the EUR amount at 1090. Both are read from the
        // database, as KorrigiereSammler must store them by itself.
        EXPECT_DOUBLE_EQ(DoubleAt(stored.data(), 516), c.storedDM) << c.what;
        EXPECT_DOUBLE_EQ(DoubleAt(stored.data(), 1090), c.storedEUR) << c.what;
    }
    EXPECT_EQ(Unscramble(StoredImage(kKontoeintragFile, id).data(), kNotizOffset, 255), "a DM delta alone");

    // Here one delta is given and the other is converted: 195583 DM are 100000 EUR, so EUR goes
    // from -9000 to 91000. The call after it takes 100000 EUR away again, and DM has to return to
    // -17557.9.
    collector->KorrigiereSammlerInWaehrung(kWaehrungDEM, 195583);
    EXPECT_DOUBLE_EQ(collector->fBetragEUR, 1000 - 10000 + 100000);
    collector->KorrigiereSammlerInWaehrung(kWaehrungEUR, -100000);
    EXPECT_DOUBLE_EQ(collector->fBetragDM, 2000 - 19558.3 + 0.4);
    ReleaseEntity(collector);
}

TEST_F(CollectiveTest, ContributionsOfMembersByKind)
{
    struct Case {
        int16_t kind;
        double dm, eur, saldoDM, saldoEUR;
        double contributionDM, contributionEUR;
    };
    // A transfer counts as negative, a credit as positive and a balance not at all. A statement
    // contributes its amount less fSaldo: 39116.6 - 19558.3 is 19558.3. DM results are rounded to
    // whole numbers, so 19558.3 gives 19558 and 19558.5 gives 19559.
    const Case cases[] = {
        {kArtUeberweisung, 19558.3, 10000, 0, 0, -19558, -10000},
        {kArtGutschrift, 19558.5, 10000, 0, 0, 19559, 10000},
        {kArtSaldo, 19558.3, 10000, 5, 5, 0, 0},
        {kArtKontoauszug, 39116.6, 20000, 19558.3, 10000, 19558, 10000},
    };
    for (const Case& c : cases) {
        TKontoeintrag* member = NewKontoeintrag(kKontoeintragType, 0, c.kind);
        // The amounts are put straight into the fields and nothing is saved, as the contribution
        // is computed from the entry in memory.
        member->fBetragDM = c.dm;
        member->fBetragEUR = c.eur;
        member->fSaldoDM = c.saldoDM;
        member->fSaldoEUR = c.saldoEUR;
        EXPECT_EQ(member->GetBetragSigned(kWaehrungDEM), c.contributionDM) << c.kind;
        EXPECT_EQ(member->GetBetragSigned(kWaehrungEUR), c.contributionEUR) << c.kind;
        ReleaseEntity(member);
    }
}

TEST_F(CollectiveTest, MembersKnowTheirCollectorsKindAndLeaveAStatement)
{
    TKontoeintrag* statement = StoredEntry(kArtKontoauszug, 0, 0);
    TKontoeintrag* order = StoredEntry(kArtSammelauftrag, 0, 0);
    TKontoeintrag* member = StoredEntry(kArtUeberweisung, statement->GetID(), 1000);
    // Dates and fPrimanota are given values other than zero so that their clearing can be seen.
    member->fGebuchtDatum = MakeDMYLong(2024, 1, 2);
    member->fValutaDatum = MakeDMYLong(2024, 1, 2);
    member->fPrimanota = 12;
    // The kind asked for is that of the collector, found through fSammlerID, and not that of the
    // member, which is a transfer.
    EXPECT_TRUE(member->IsSammlerVonArt(kArtKontoauszug));
    EXPECT_FALSE(member->IsSammlerVonArt(kArtSammelauftrag));
    member->LoeseVomKontoauszug();
    EXPECT_EQ(member->fSammlerID, 0);
    EXPECT_EQ(member->fGebuchtDatum, 0);
    EXPECT_EQ(member->fValutaDatum, 0);
    EXPECT_EQ(member->fPrimanota, 0);
    // The ID is changed in memory only, and that is enough for LoeseVomKontoauszug to see an order
    // as the collector and leave the member in place.
    member->fSammlerID = order->GetID();
    member->LoeseVomKontoauszug();
    EXPECT_EQ(member->fSammlerID, order->GetID()) << "a collective order keeps its member";
    ReleaseEntity(member);
    ReleaseEntity(order);
    ReleaseEntity(statement);
}

TEST_F(EntryDatabaseTest, PermissionOfKindChannelAndOrderType)
{
    // One transfer answers all the cases. Kind, state and order type come from the arguments, so
    // the entry's own kind does not decide the result.
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    struct Case {
        bool accountBook;
        int16_t kind, state, orderType;
        bool allowed;
    };
    // Balances and credits are allowed in the account book and refused outside it. For a transfer
    // in state 4 the order type decides: 1 is allowed and 2 is not.
    const Case cases[] = {
        {true, kArtSaldo, 1, 0, true},   {false, kArtSaldo, 1, 0, false},
        {false, kArtSammler, 4, 0, false}, {false, kArtUeberweisung, 4, 1, true},
        {false, kArtGutschrift, 1, 0, false}, {true, kArtGutschrift, 1, 0, true},
        {false, kArtUeberweisung, 4, 2, false}, {false, kArtSepaUeberweisung, 3, 34, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry->IsStatusErlaubt(c.accountBook, nullptr, c.kind, c.state, c.orderType), c.allowed)
            << c.kind << "/" << c.state << "/" << c.orderType << (c.accountBook ? " in the book" : "");
    ReleaseEntity(entry);
}

// ---- kind changes

class KindChangeTest : public EntryAccountTest {
public:
    void SetUp() override
    {
        // The base class has to run first, since it provides fAccount. The creditor ID set here is
        // the one an entry takes over when it becomes a SEPA debit.
        EntryAccountTest::SetUp();
        if (fAccount)
            fAccount->fGlaeubigerID = "DE98ZZZ09999999999";
    }
    void TearDown() override
    {
        // The library is loaded for the whole process, so it is unloaded after each test and none
        // inherits it from the one before.
        zentavo::UnloadNorvakLibrary();
        EntryAccountTest::TearDown();
    }
    TKontoeintrag* NationalDebit(const char* bank, const char* account, bool repeating)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtLastschrift);
        // The entry is set up as a national debit: state 1 and format 1, both of which are
        // expected to be 2 after the change to SEPA. It is not saved, and the caller releases it.
        entry->PrepareNew();
        entry->SetEigenkontoEntity(fAccount);
        entry->fStatus = 1;
        entry->fWiederholung = repeating;
        entry->fFremdBankcode = bank;
        entry->fFremdKontonummer = account;
        entry->fFremdFormat = 1;
        entry->fBetragEUR = 5000;
        return entry;
    }
};

// What the computation of a change of kind gives.
struct KindChange {
    int16_t state = 0;
    int16_t orderType = 0;
    int32_t purpose = 0;
    bool changed = false;
    // -99 is none of the results the tests expect (0, 6 and -1), so a computation that sets no
    // result is noticed.
    int32_t result = -99;
    std::string account;
    std::string bank;
};

// Runs the computation alone and collects its output parameters. A test can then apply the change
// with WechsleArt and compare the entry with what was computed.
KindChange Compute(TKontoeintrag* entry, int16_t kind)
{
    KindChange c;
    entry->BerechneArtwechsel(kind, 0, 0, c.state, c.orderType, c.purpose, c.changed, c.result, c.account, c.bank);
    return c;
}

TEST_F(KindChangeTest, ANationalDebitBecomesASepaDebitWithTheIBANStdnumBuilds)
{
    if (!norvak_test::StdnumAvailable())
        GTEST_SKIP() << "python3-stdnum is not installed";
    // Building the IBAN needs the check-digit library; without it the result is 6, as the next
    // test shows. A missing library skips the test and does not fail it.
    const std::string folder = zentavo_test_paths::NorvakDir();
    if (folder.empty() || !zentavo::LoadNorvakLibrary(folder))
        GTEST_SKIP() << "the check-digit library is not built";
    struct Case {
        const char* bank;
        const char* account;
        bool repeating;
    };
    // Banks whose IBAN follows the standard rule; accounts that pass their
    // check method.
    const Case cases[] = {{"20050550", "1234567897", false}, {"12030000", "9876543217", true},
                          {"10220500", "1002003000", false}};
    // Each pair holds the IBAN and the bank code joined with the account number, 8 and 10 digits.
    // These are the 18 digits that follow the country code and check digits in a German IBAN.
    std::vector<std::pair<std::string, std::string>> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        TKontoeintrag* entry = NationalDebit(c.bank, c.account, c.repeating);
        const KindChange computed = Compute(entry, kArtSepaLastschrift);
        EXPECT_EQ(computed.result, 0);
        EXPECT_TRUE(computed.changed);
        EXPECT_EQ(computed.state, 2) << "state 1 becomes 2";
        const std::string& iban = computed.account;
        const std::string& bic = computed.bank;

        // The change is now applied to the same entry, which must arrive at the IBAN and BIC that
        // the computation gave before.
        entry->WechsleArt(kArtSepaLastschrift, 0, 0);
        EXPECT_EQ(entry->fEintragsart, kArtSepaLastschrift);
        EXPECT_EQ(entry->fFremdKontonummer, iban);
        EXPECT_EQ(entry->fFremdBankcode, bic);
        EXPECT_FALSE(bic.empty());
        EXPECT_EQ(entry->fFremdFormat, 2);
        EXPECT_EQ(entry->fStatus, 2);
        // A repeating debit gets sequence type 1, a single one type 4.
        EXPECT_EQ(entry->fSequenzTyp, c.repeating ? 1 : 4);
        EXPECT_EQ(entry->fGlaeubigerID, "DE98ZZZ09999999999") << "the own account's creditor id";
        // rfind with start 0 asks whether the text begins with the prefix. Only the entry's ID and
        // the hyphen are fixed; what comes after them is left open.
        EXPECT_EQ(entry->fSepaReferenz.rfind(std::to_string(entry->GetID()) + "-", 0), 0u)
            << "a fresh end-to-end reference: " << entry->fSepaReferenz;
        EXPECT_EQ(entry->fBetragEUR, 5000);
        made.emplace_back(iban, std::string(c.bank) + c.account);
        ReleaseEntity(entry);
    }
    // All the IBANs are checked in one run after the loop. An empty report means agreement only if
    // the check has run at all, so that is asserted first.
    const norvak_test::StdnumReport report = norvak_test::CheckWithStdnum(made);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.lines, "");
}

TEST_F(KindChangeTest, WithoutTheLibraryTheResultIsSix)
{
    // Unloaded here explicitly, so that the result does not depend on what was loaded before.
    zentavo::UnloadNorvakLibrary();
    TKontoeintrag* entry = NationalDebit("20050550", "1234567897", false);
    entry->fSepaReferenz = "SET-BEFORE";
    EXPECT_EQ(Compute(entry, kArtSepaLastschrift).result, 6);
    entry->WechsleArt(kArtSepaLastschrift, 0, 0);
    EXPECT_EQ(entry->fSepaReferenz, "SET-BEFORE") << "a reference that is set stays";
    ReleaseEntity(entry);
}

TEST_F(KindChangeTest, ASepaTransferWithAGermanIBANBecomesANationalTransfer)
{
    struct Case {
        const char* iban;
        int32_t result;
        const char* account;
        const char* bank;
    };
    // The IBANs were built with python3-stdnum's check digits.
    const Case cases[] = {{"DE39200505501234567897", 0, "1234567897", "20050550"},
                          {"DE55120300009876543217", 0, "9876543217", "12030000"},
                          {"GB29NWBK60161331926819", -1, "", ""}};
    for (const Case& c : cases) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtSepaUeberweisung);
        entry->fFremdKontonummer = c.iban;
        entry->fFremdBankcode = "BANKDEFFXXX";
        entry->fFremdFormat = 2;
        entry->fBetragEUR = 700;
        // No library is loaded for this direction, because both numbers are cut from the IBAN:
        // DE39 20050550 1234567897 gives the bank code from the first 8 digits after DE39 and the
        // account from the last 10. An IBAN of another country gives -1 and two empty texts.
        const KindChange computed = Compute(entry, kArtUeberweisung);
        EXPECT_TRUE(computed.changed) << c.iban;
        EXPECT_EQ(computed.result, c.result) << c.iban;
        EXPECT_EQ(computed.account, c.account) << c.iban;
        EXPECT_EQ(computed.bank, c.bank) << c.iban;
        // The change goes ahead even with result -1, and the British IBAN is then replaced by an
        // empty account. Callers who want to keep it have to look at the computed result first.
        entry->WechsleArt(kArtUeberweisung, 0, 0);
        EXPECT_EQ(entry->fEintragsart, kArtUeberweisung);
        EXPECT_EQ(entry->fFremdKontonummer, c.account) << "the texts are stored all the same";
        ReleaseEntity(entry);
    }
}

TEST_F(KindChangeTest, AmountsFollowTheSignOfTheNewKind)
{
    struct Case {
        int16_t from;
        double eur;
        int16_t to;
        double expected;
    };
    // Transfers, credits and debits hold a plain amount, while kArtUmsatz, kArtSammler and
    // kArtSammelauftrag hold a signed one. A transfer of 5000 therefore becomes -5000 in a
    // collective order, a turnover of -300 becomes a debit of 300, and between two signed kinds
    // the sign stays.
    const Case cases[] = {{kArtUeberweisung, 5000, kArtGutschrift, 5000},
                          {kArtUeberweisung, 5000, kArtSammelauftrag, -5000},
                          {kArtUmsatz, -300, kArtBelastung, 300},
                          {kArtUmsatz, 300, kArtBelastung, 300},
                          {kArtSammler, -300, kArtUmsatz, -300}};
    for (const Case& c : cases) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, c.from);
        entry->fBetragEUR = c.eur;
        // DM is simply twice the EUR amount, which is not the real rate, so the test would notice
        // if one amount were recomputed from the other.
        entry->fBetragDM = c.eur * 2;
        entry->WechsleArtMitBetrag(c.to);
        EXPECT_EQ(entry->fBetragEUR, c.expected) << c.from << " to " << c.to;
        EXPECT_EQ(entry->fBetragDM, c.expected * 2) << c.from << " to " << c.to;
        EXPECT_EQ(entry->GetAuslandExtension() != nullptr, c.to == kArtAuslandUeberweisung);
        ReleaseEntity(entry);
    }
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    // The extension for foreign payments is made on the change to that kind and dropped on the
    // change away from it, so a pointer to it must not be kept across a change of kind.
    entry->WechsleArtMitBetrag(kArtAuslandUeberweisung);
    ASSERT_NE(entry->GetAuslandExtension(), nullptr);
    entry->WechsleArtMitBetrag(kArtSepaUeberweisung);
    EXPECT_EQ(entry->GetAuslandExtension(), nullptr);
    ReleaseEntity(entry);
}

TEST_F(KindChangeTest, PurposeCodesAreMadeToFitTheKind)
{
    const int32_t sala = TextToPurposeCode("SALA");
    const int32_t rinp = TextToPurposeCode("RINP");
    const int32_t govt = TextToPurposeCode("GOVT");
    struct Case {
        int16_t kind;
        int32_t code;
        int32_t expected;
    };
    // Codes are translated where the kind has a counterpart: SALA becomes 2 in a national
    // transfer, and 1 becomes RINP in a SEPA transfer. A code that does not fit falls to 0, as 9
    // does in a transfer, but in a national debit 5 becomes 15. Codes that fit, such as 14 in that
    // debit or GOVT in a credit, stay as they are.
    const Case cases[] = {
        {kArtUeberweisung, sala, 2},   {kArtUeberweisung, 9, 0},     {kArtLastschrift, 5, 15},
        {kArtLastschrift, 14, 14},     {kArtGutschrift, 5, 0},       {kArtGutschrift, govt, govt},
        {kArtBelastung, 15, 15},       {kArtBelastung, 5, 0},        {kArtBelastung, rinp, rinp},
        {kArtSepaUeberweisung, 1, rinp}, {kArtSepaLastschrift, govt, govt}, {kArtUmsatz, 5, 0},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, c.kind);
        entry->fPurposeCode = c.code;
        entry->NormalisierePurposeCode();
        EXPECT_EQ(entry->fPurposeCode, c.expected) << c.kind << " " << c.code;
        ReleaseEntity(entry);
    }
}

} // namespace entrypositiontest

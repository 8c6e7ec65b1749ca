// Cancelling orders at the scripted test bank with the kernel composed as
// the program composes it: the access synchronised first, then the delete
// command's run of stock queries and deletions in dialogs of their own, the
// bank checking what the orders carry and answering with its stock. A
// connection the bank drops while the deletions go out leaves every
// affected entry failed through the kernel's status reports, and nothing
// is deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "StoredOwnAccounts.h"
#include "TestBankZugang.h"
#include "UAusfuehrung.h"
#include "LoeschAuftragTestSeite.h"
#include "UAusfuehrungLoeschen.h"
#include "UNumbers.h"

namespace bridge_loeschen_test_bank_test {

using namespace bridgetestbank;
using loeschtest::ErrorTextOf;

constexpr const char* kOwn = "1234567890";
constexpr const char* kPayee = "7654321";
constexpr const char* kPayeeBank = "10020030";
constexpr const char* kPayeeIBAN = "DE02120300000000202051";
// The own account's IBAN (python3-stdnum's for bank code 50010517 and the
// account) and BIC as the bank's SEPA connections give them.
constexpr const char* kOwnIBAN = "DE70500105171234567890";
constexpr const char* kOwnBIC = "INGDDEFFXXX";
const std::string kOwnSepa = std::string("HISPA:0:1:HKSPA+J:") + kOwnIBAN + ":" + kOwnBIC + ":" + kOwn + "::280:" + kBankCode;

// The bank's dated transfers, standing orders and dated collectives: stock
// queries (dated ones over a date range), deletions; the one-step
// procedure asks no TAN for them.
FurtherOrders DeletionOrders()
{
    FurtherOrders f;
    f.parameters = {"HITUBS:0:3:HKVVB+1+1+0+J", "HITULS:0:3:HKVVB+1+1+0", "HIDABS:0:3:HKVVB+1+1+0",
                    "HIDALS:0:3:HKVVB+1+1+0+0:90:N", "HITSBS:0:3:HKVVB+1+1+0+J", "HITSLS:0:3:HKVVB+1+1+0"};
    f.pinTan = ":HKTUB:N:HKTUL:N:HKDAB:N:HKDAL:N:HKTSB:N:HKTSL:N";
    f.allowed = "+HKTUB:1+HKTUL:1+HKDAB:1+HKDAL:1+HKTSB:1+HKTSL:1";
    return f;
}

// A pending order as the entry views hold it: a transfer of 100 euro to
// MEIER, purpose MIETE, text key 51.
class OrderEntry : public TestEntry {
public:
    std::string GetEigenkontoNummer(int16_t) override { return kOwn; }
    int32_t GetEigenkontoBLZNummer() override { return std::stoi(kBankCode); }
    std::string GetEigenkontoName() override { return "Erika Mustermann"; }
    std::string GetFremdKontonummer(int16_t format) override
    {
        return format == kKontoTargetCompactIBAN ? kPayeeIBAN : kPayee;
    }
    int32_t GetFremdBLZNummer() override { return std::stoi(kPayeeBank); }
    std::string GetFremdkontoName() override { return "MEIER"; }
    double GetBetrag(WaehrungCode) override { return fCents; }
    std::string GetTextschluessel() override { return "51"; }
    std::string GetSepaReferenz() override { return "E2E-2026-46"; }
    int16_t GetTerminSammelAnzahl() override { return fAnzahl; }
    int16_t fAnzahl = 0;
    // A direct debit's mandate: recurring, signed on 1 March 2025.
    std::string GetMandatsreferenz() override { return "MANDAT-0042"; }
    DMYLong GetMandatsdatum() override { return MakeDMYLong(2025, 3, 1); }
    int16_t GetSequenzTyp() override { return 2; }
    std::string GetGlaeubigerID() override { return "DE98ZZZ09999999999"; }
    std::string GetVerwendungszweck(int16_t line) override { return line == 1 ? "MIETE" : ""; }
    DMYLong GetTerminDatum() override { return fAusfuehrungsdatum; }
    double fCents = -10000;
    void GetTurnus(std::string& unit, int16_t& period, int16_t& day) override
    {
        unit = "M";
        period = 1;
        day = 5;
    }
};

// A held transfer as the bank's stock lists it.
std::string HeldTransfer(const std::string& date, const std::string& id, const std::string& amount = "100,")
{
    return std::string("HITUB:0:3:HKTUB+") + kOwn + "::280:" + kBankCode + "+" + kPayee + "::280:" + kPayeeBank +
           "+MEIER++" + amount + ":EUR+51+000+MIETE+" + date + "+" + id;
}

class LoeschenTestBank : public TestBankAccess, public loeschtest::RecordedLoeschAuftrag {
protected:
    // The kernel asks the program for the IBAN and BIC of the ordering
    // account of a SEPA order, which it finds among the stored accounts.
    void SetUp() override
    {
        TestBankAccess::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fOwn.Open(fRoot);
    }
    void TearDown() override
    {
        fOwn.Close();
        if (fDiensteInstalled) {
            SetLoeschDienste(fPreviousLoesch);
            SetAusfuehrungsDienste(fPreviousRun);
        }
        for (OrderEntry* entry : fOrders)
            ReleaseEntity(entry);
        TestBankAccess::TearDown();
    }

    // The synchronisation and SEPA connections the bank answers before the
    // cancellation's dialogs.
    void Begin(testbank::Script& script, const FurtherOrders& further = DeletionOrders(),
               std::string hispa = RecordedHISPA())
    {
        ASSERT_FALSE(hispa.empty());
        AddSynchronisationAndSepa(script, hispa, further);
    }
    // The own account at the bank, listed and stored among the program's
    // accounts with the IBAN and BIC the bank's SEPA connections give it.
    CountedAccount* OwnAccount(const std::string& url)
    {
        CountedAccount* account = AddAccount(kOwn, url);
        account->fIBAN = kOwnIBAN;
        account->fBIC = kOwnBIC;
        fOwn.List(account);
        bridgetest::StoredOwnAccounts::Store(account);
        return account;
    }
    // One dialog of the run: the opening, then each order in a message of
    // its own; the steps of the orders.
    static std::vector<testbank::Step*> Dialog(testbank::Script& script, const std::string& name,
                                               const std::vector<std::string>& codes)
    {
        script.Add(name + ", opening").NewDialog().GiveDialogId(name).Value("HKIDN:2", kUser);
        std::vector<testbank::Step*> orders;
        for (const std::string& code : codes)
            orders.push_back(&script.Add(name + ", " + code).Segments({code}).NewDialog(false));
        return orders;
    }
    static void DialogEnd(testbank::Script& script, const std::string& name)
    {
        script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
    }

    OrderEntry* Order(CountedAccount* account, int16_t kind, int16_t orderType, DMYLong date, const std::string& id)
    {
        entitytest::StartEntityUnit();
        auto* entry = new OrderEntry();
        entry->InitKontoeintrag(kKontoeintragType, 0, kind, nullptr);
        entry->fAccount = account;
        entry->fAuftragsart = orderType;
        entry->fAusfuehrungsdatum = date;
        entry->fZusatztext = id;
        fOrders.push_back(entry);
        return entry;
    }

    // The access synchronised, then the delete command's run over `orders`.
    void Run(const std::vector<OrderEntry*>& orders, bool search)
    {
        InstallServices();
        {
            PINAnswer answer;
            RunSynchronisationStep();
        }
        AusfuehrungsDienste run = StandardAusfuehrungsDienste();
        run.registerCID = [](uint32_t, int16_t, int32_t) {};
        run.unregisterCID = [](uint32_t, int16_t) {};
        run.openAbrufDocument = [] {};
        run.executionMode = [] { return int16_t{0}; };
        run.today = [] { return MakeDMYLong(2026, 2, 20); };
        run.preferenceShort = [](const char*) -> int16_t { return 0; };
        run.statusMessage = [](THBCIOutputHandler*, const std::string&) {};
        fPreviousRun = SetAusfuehrungsDienste(run);
        LoeschDienste d = StandardLoeschDienste();
        // The entries have no stored record: the bank's id stays in them.
        d.setBankAuftragsID = [](TKontoeintrag* entry, const std::string& id) { entry->fZusatztext = id; };
        fPreviousLoesch = SetLoeschDienste(d);
        fDiensteInstalled = true;

        fSearch = search;
        fRegistered.assign(orders.begin(), orders.end());
        TDeleteHBCITransfersAusfuehrungsCommand command;
        command.InitDeleteHBCITransfersAusfuehrungsCommand(this);
        {
            PINAnswer answer;
            command.Execute();
        }
        fFehler = command.fFehler;
    }

    std::vector<OrderEntry*> fOrders;
    std::vector<TDeleteHBCITransfersAusfuehrungsCommand::Fehler> fFehler;
    LoeschDienste fPreviousLoesch;
    AusfuehrungsDienste fPreviousRun;
    bool fDiensteInstalled = false;
    bridgetest::StoredOwnAccounts fOwn;
};

TEST_F(LoeschenTestBank, AStoredIdIsDeletedWithoutAStockQuery)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    Begin(script);
    Dialog(script, "deletions", {"HKTUL"})[0]->Value("HKTUL:1:1", kOwn).Value("HKTUL:9", "20260305").Value("HKTUL:10", "A-17");
    DialogEnd(script, "deletions");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    CountedAccount* account = OwnAccount(bank.URL());
    OrderEntry* order = Order(account, 2, 4, MakeDMYLong(2026, 3, 5), "A-17");

    Run({order}, false);

    bank.ExpectNoDeviation();
    for (const auto& f : fFehler)
        ADD_FAILURE() << f.text;
    EXPECT_EQ(fDeleted, std::vector<TKontoeintrag*>{order});
    EXPECT_TRUE(fKept.empty());
}

TEST_F(LoeschenTestBank, ASearchedOrderMissingFromTheStockKeepsItsOldId)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    Begin(script);
    // The bank holds another transfer of that day, not this one.
    Dialog(script, "stock", {"HKTUB"})[0]
        ->Value("HKTUB:1:1", kOwn)
        .Value("HKTUB:2", "20260305")
        .Value("HKTUB:3", "20260305")
        .AnswerSegment(HeldTransfer("20260305", "OTHER", "55,"));
    DialogEnd(script, "stock");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    CountedAccount* account = OwnAccount(bank.URL());
    OrderEntry* order = Order(account, 2, 4, MakeDMYLong(2026, 3, 5), "A-17");

    Run({order}, true);

    bank.ExpectNoDeviation();
    EXPECT_EQ(order->fZusatztext, "A-17");
    EXPECT_EQ(fKept, std::vector<TKontoeintrag*>{order});
    EXPECT_TRUE(fDeleted.empty());
    ASSERT_EQ(fFehler.size(), 1u);
    EXPECT_EQ(fFehler[0].text, ErrorTextOf(kLoeschNichtImBestand));
}

TEST_F(LoeschenTestBank, DatedTransfersShareOneStockQueryOverTheirRangeAndGoWithTheIdsFound)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    Begin(script);
    Dialog(script, "stock", {"HKTUB"})[0]
        ->Value("HKTUB:2", "20260301")
        .Value("HKTUB:3", "20260309")
        .AnswerSegment(HeldTransfer("20260309", "ID-9"))
        .AnswerSegment(HeldTransfer("20260301", "ID-1"))
        .AnswerSegment(HeldTransfer("20260305", "ID-5"));
    DialogEnd(script, "stock");
    const std::vector<testbank::Step*> deletions = Dialog(script, "deletions", {"HKTUL", "HKTUL", "HKTUL"});
    deletions[0]->Value("HKTUL:9", "20260305").Value("HKTUL:10", "ID-5");
    deletions[1]->Value("HKTUL:9", "20260301").Value("HKTUL:10", "ID-1");
    deletions[2]->Value("HKTUL:9", "20260309").Value("HKTUL:10", "ID-9");
    DialogEnd(script, "deletions");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    CountedAccount* account = OwnAccount(bank.URL());
    OrderEntry* fifth = Order(account, 2, 4, MakeDMYLong(2026, 3, 5), "");
    OrderEntry* first = Order(account, 2, 4, MakeDMYLong(2026, 3, 1), "");
    OrderEntry* ninth = Order(account, 2, 4, MakeDMYLong(2026, 3, 9), "");

    Run({fifth, first, ninth}, false);

    bank.ExpectNoDeviation();
    for (const auto& f : fFehler)
        ADD_FAILURE() << f.text;
    EXPECT_EQ(fDeleted, (std::vector<TKontoeintrag*>{fifth, first, ninth}));
    EXPECT_EQ(fifth->fZusatztext, "ID-5");
}

TEST_F(LoeschenTestBank, AStandingOrderMissingFromTheStockIsStillSentAndADomesticDebitIsRefused)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    Begin(script);
    // No standing order in the stock.
    Dialog(script, "stock", {"HKDAB"})[0]->Value("HKDAB:1:1", kOwn);
    DialogEnd(script, "stock");
    Dialog(script, "deletions", {"HKDAL"})[0]->Value("HKDAL:1:1", kOwn).Value("HKDAL:3", "MEIER");
    DialogEnd(script, "deletions");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    CountedAccount* account = OwnAccount(bank.URL());
    OrderEntry* standing = Order(account, 2, 6, MakeDMYLong(2026, 3, 5), "");
    OrderEntry* debit = Order(account, 3, 4, MakeDMYLong(2026, 3, 5), "");

    Run({standing, debit}, false);

    bank.ExpectNoDeviation();
    EXPECT_EQ(fDeleted, std::vector<TKontoeintrag*>{standing});
    EXPECT_EQ(fKept, std::vector<TKontoeintrag*>{debit});
    ASSERT_EQ(fFehler.size(), 1u);
    EXPECT_EQ(fFehler[0].entry, debit);
    EXPECT_EQ(fFehler[0].text, ErrorTextOf(kLoeschNichtMoeglich));
}

TEST_F(LoeschenTestBank, ACollectiveOfSumZeroIsSearchedAmongTheTransferCollectives)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    Begin(script);
    // The transfer collectives' stock (not the debit collectives'), empty.
    Dialog(script, "stock", {"HKTSB"})[0]->Value("HKTSB:1:1", kOwn).Value("HKTSB:2", "20260302");
    DialogEnd(script, "stock");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    CountedAccount* account = OwnAccount(bank.URL());
    OrderEntry* collective = Order(account, 16, 5, MakeDMYLong(2026, 3, 2), "");
    collective->fCents = 0;

    Run({collective}, false);

    bank.ExpectNoDeviation();
    EXPECT_EQ(fKept, std::vector<TKontoeintrag*>{collective});
    ASSERT_EQ(fFehler.size(), 1u);
    EXPECT_EQ(fFehler[0].text, ErrorTextOf(kLoeschNichtImBestand));
}

// A dated collective goes with its number of orders, its own date and its
// execution date besides the total and the stored id.
TEST_F(LoeschenTestBank, ADatedCollectiveGoesWithItsNumberOfOrdersAndDates)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    Begin(script);
    Dialog(script, "deletions", {"HKTSL"})[0]
        ->Value("HKTSL:1", "S-3")
        .Value("HKTSL:2:1", kOwn)
        .Value("HKTSL:3", "20260227")
        .Value("HKTSL:4", "20260309")
        .Value("HKTSL:5", "3")
        .Value("HKTSL:6", "300,:EUR");
    DialogEnd(script, "deletions");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    CountedAccount* account = OwnAccount(bank.URL());
    OrderEntry* collective = Order(account, 16, 5, MakeDMYLong(2026, 3, 9), "S-3");
    collective->fCents = -30000;
    collective->fAnzahl = 3;
    collective->fBuchungsdatum = MakeDMYLong(2026, 2, 27);

    Run({collective}, false);

    bank.ExpectNoDeviation();
    for (const auto& f : fFehler)
        ADD_FAILURE() << f.text;
    EXPECT_EQ(fDeleted, std::vector<TKontoeintrag*>{collective});
}

TEST_F(LoeschenTestBank, AConnectionDroppedWhileTheDomesticDeletionsGoOutLeavesEveryEntryFailedAndNothingDeleted)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    Begin(script);
    Dialog(script, "deletions", {"HKTUL"})[0]->DropAfterRead();
    script.Add("deletions again, opening").NewDialog().DropAfterRead();
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    CountedAccount* account = OwnAccount(bank.URL());
    OrderEntry* dated = Order(account, 2, 4, MakeDMYLong(2026, 3, 5), "A-1");
    OrderEntry* standing = Order(account, 2, 6, MakeDMYLong(2026, 3, 5), "A-2");

    Run({dated, standing}, false);

    bank.ExpectNoDeviation();
    EXPECT_TRUE(fDeleted.empty());
    EXPECT_EQ(std::set<TKontoeintrag*>(fKept.begin(), fKept.end()), (std::set<TKontoeintrag*>{dated, standing}));
    std::set<TKontoeintrag*> reported;
    for (const auto& f : fFehler) {
        reported.insert(f.entry);
        EXPECT_FALSE(f.text.empty());
    }
    EXPECT_EQ(reported, (std::set<TKontoeintrag*>{dated, standing}));
}

// The SEPA standing orders' stock query and deletion (of credit transfers
// or of direct debits), shaped after recorded banks; the bank wants no
// order data with a deletion.
FurtherOrders SepaStandingOrders(const std::string& query = "HKCDB", const std::string& deletion = "HKCDL",
                                 const std::string& formats = "")
{
    const std::string q = "HI" + query.substr(2) + "S", d = "HI" + deletion.substr(2) + "S";
    FurtherOrders f;
    f.parameters = {q + ":0:1:HKVVB+1+1+0+N" + formats, d + ":0:1:HKVVB+1+1+0+1:30:N:N" + formats};
    f.pinTan = ":" + query + ":N:" + deletion + ":N";
    f.allowed = "+" + query + ":1+" + deletion + ":1";
    return f;
}

struct SepaStanding {
    const char* name;
    int16_t kind;
    int16_t orderType;
    const char* query;
    const char* deletion;
    // The pain formats the bank names in the order's parameters (the
    // direct debits' are not those of the SEPA connections).
    const char* formats;
};

class SepaStandingLoeschenTestBank : public LoeschenTestBank, public ::testing::WithParamInterface<SepaStanding> {};

// Neither descriptor nor pain message goes out, only the ordering account
// as IBAN and BIC, the stored order id and the schedule (monthly on the 5th
// from 5 March); no stock query comes first.
TEST_P(SepaStandingLoeschenTestBank, GoesWithItsStoredIdAndItsSchedule)
{
    const SepaStanding& c = GetParam();
    const std::string seg = c.deletion;
    testbank::Script script(testbank::Transport::kHTTPS);
    Begin(script, SepaStandingOrders(c.query, c.deletion, c.formats), kOwnSepa);
    Dialog(script, "SEPA deletions", {seg})[0]
        ->Value(seg + ":1:1", kOwnIBAN)
        .Value(seg + ":1:2", kOwnBIC)
        .Value(seg + ":2", "")
        .Value(seg + ":3", "")
        .Value(seg + ":5", "D-46")
        .Value(seg + ":6:1", "20260305")
        .Value(seg + ":6:2", "M")
        .Value(seg + ":6:3", "1")
        .Value(seg + ":6:4", "5");
    DialogEnd(script, "SEPA deletions");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    CountedAccount* account = OwnAccount(bank.URL());
    OrderEntry* standing = Order(account, c.kind, c.orderType, MakeDMYLong(2026, 3, 5), "D-46");

    Run({standing}, false);

    bank.ExpectNoDeviation();
    for (const auto& f : fFehler)
        ADD_FAILURE() << f.text;
    // Sent without an error: neither kept nor deleted by the run itself;
    // the delete command deletes it with the rest of its list.
    EXPECT_TRUE(fKept.empty());
    EXPECT_TRUE(fDeleted.empty());
}

const SepaStanding kSepaStanding[] = {
    {"StandingOrder", 9, 46, "HKCDB", "HKCDL", ""},
    {"StandingCoreDebit", 11, 48, "HKDDB", "HKDDL", ":urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.008.001.02"},
};

INSTANTIATE_TEST_SUITE_P(BothKinds, SepaStandingLoeschenTestBank, ::testing::ValuesIn(kSepaStanding),
                         [](const ::testing::TestParamInfo<SepaStanding>& info) { return info.param.name; });

// The bank drops the connection on the SEPA deletion and again on the
// kernel's new attempt: the entry is kept with an error line that says so,
// and nothing is deleted.
TEST_F(LoeschenTestBank, AConnectionDroppedWhileTheSepaDeletionGoesOutLeavesTheEntryFailed)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    Begin(script, SepaStandingOrders(), kOwnSepa);
    Dialog(script, "SEPA deletions", {"HKCDL"})[0]->DropAfterRead();
    script.Add("SEPA deletions again, opening").NewDialog().DropAfterRead();
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    CountedAccount* account = OwnAccount(bank.URL());
    OrderEntry* standing = Order(account, 9, 46, MakeDMYLong(2026, 3, 5), "D-46");

    Run({standing}, false);

    bank.ExpectNoDeviation();
    EXPECT_TRUE(fDeleted.empty());
    EXPECT_EQ(fKept, std::vector<TKontoeintrag*>{standing});
    ASSERT_FALSE(fFehler.empty());
    for (const auto& f : fFehler) {
        EXPECT_EQ(f.entry, standing);
        EXPECT_FALSE(f.text.empty());
    }
}

} // namespace bridge_loeschen_test_bank_test

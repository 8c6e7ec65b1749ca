// The checks of orders: against the bank's and the target country's
// parameters (a fake kernel answers), the validation before storing, the
// check before execution, the creditor identifier against python3-stdnum,
// and the member ids of a collector.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../support/CreditorIdCases.h"
#include "EntryTestSupport.h"
#include "HBCIHostRecords.h"
#include "resources/MemoryManager.h"
#include "UEigenkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragPruefKernel.h"
#include "UDatabaseApplication.h"
#include "UNorvakBinding.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"
#include "StandInApplication.h"

namespace entrycheckstest {

using namespace entrytest;

// Country flags 2, 3 and 5 and numbers of the country table.
struct Land {
    bool flag2;
    bool flag3;
    bool flag5;
    int32_t number;
};

// Stands in for the online banking kernel. Each override hands back what the public fields hold,
// so a test shapes the bank and the countries by setting fields before it calls a check. The
// checks reach it through the global pointer set with SetKontoeintragPruefKernel, so the object
// must outlive its registration.
class FakePruefKernel : public KontoeintragPruefKernel {
public:
    // The outputs are filled even when fParameterResult reports a failure. That lets a test give 4
    // lines together with an error code and prove that the caller goes by the result and ignores
    // the lines.
    int32_t GetUeberweisungsParameter(const EintragBankZugang& bank, std::string_view segment, int16_t& lines,
                                      int16_t& width, std::string& textKeys) override
    {
        fBanks.push_back(bank.bankCode);
        fSegments.emplace_back(segment);
        lines = fLines;
        width = fWidth;
        textKeys = fKeys;
        return fParameterResult;
    }
    // As above, the records are handed out along with a failure code. The kernel failure case of
    // the credit transfers needs this: its record list has no entry for the target country, which
    // would add message 70 if the result were ignored.
    int32_t GetAuslandsZiellaender(const EintragBankZugang&, std::vector<HBCIZiellandRecord>& records) override
    {
        records = fZiellaender;
        return fZiellandResult;
    }
    bool IsSepaPurposeCodeErlaubt(const EintragBankZugang&, std::string_view, std::string_view) override
    {
        return fPurposeErlaubt;
    }
    int32_t GetLandNummer(std::string_view code) override { return Find(code).number; }
    bool IsLandFlag2Set(std::string_view code) override { return Find(code).flag2; }
    bool IsLandFlag3Set(std::string_view code) override { return Find(code).flag3; }
    bool IsLandFlag5Set(std::string_view code) override { return Find(code).flag5; }
    std::string GetGeschaeftsvorfallSegment(int16_t, int16_t, int16_t) override { return "HKCCS"; }
    bool IsOnlineBankingVerfuegbar() override { return fOnline; }

    // Returns a copy. A code that is not in fLaender, the empty one included, comes back with its
    // flags off and number 0, so an unknown country behaves like one that permits nothing, and no
    // entry is added to the map.
    Land Find(std::string_view code) const
    {
        const auto found = fLaender.find(std::string(code));
        return found == fLaender.end() ? Land{false, false, false, 0} : found->second;
    }

    // DE and FR have the three flags set, CH lacks flag5, and US has none. The tests choose BICs
    // by these differences: US for a country outside the area, CH for one that needs an address.
    // The number 250 of FR is what a target country record must carry in land to match the French
    // test account.
    std::map<std::string, Land> fLaender = {{"DE", {true, true, true, 280}},
                                            {"FR", {true, true, true, 250}},
                                            {"CH", {true, true, false, 756}},
                                            {"US", {false, false, false, 840}}};
    // A result of 0 means success. With the defaults the bank answers successfully but gives 0
    // lines, which the purpose format treats as no answer and replaces with its own default.
    int32_t fParameterResult = 0;
    int16_t fLines = 0;
    int16_t fWidth = 0;
    std::string fKeys;
    int32_t fZiellandResult = 0;
    std::vector<HBCIZiellandRecord> fZiellaender;
    bool fPurposeErlaubt = true;
    bool fOnline = true;
    // Bank codes in the order of the calls, so a test can tell which bank was asked, the own one
    // or the payee's.
    std::vector<std::string> fBanks;
    std::vector<std::string> fSegments;
};

std::string HandleText(mm::Handle handle)
{
    // The length comes from the handle, not from a terminating zero. A null handle gives an empty
    // string, so "no messages" compares equal to Erwartet({}). The handle stays with the caller,
    // who disposes of it.
    return handle ? std::string(*handle, static_cast<size_t>(mm::GetHandleSize(handle))) : std::string();
}

// A message of the list as a check writes it: the item, or an item with
// its placeholders filled.
struct Meldung {
    int16_t item;
    std::string p0;
    std::string p1;
    // Both constructors are implicit on purpose: the case tables can write 69 for a plain message
    // and {26, "1", "0"} for one with filled placeholders. They take int because a literal in
    // braces would otherwise have to fit the narrower type at each use.
    Meldung(int item) : item(static_cast<int16_t>(item)) {}
    Meldung(int item, std::string a, std::string b = {}) : item(static_cast<int16_t>(item)), p0(a), p1(b) {}
    std::string Text() const
    {
        std::string text = res::GetIndString(2303, item);
        // One non-empty value is enough to fill both placeholders. {34, "", euro} therefore
        // removes ^0 and puts the amount in place of ^1. With both values empty the text stays
        // exactly as it is in the resource.
        if (!p0.empty() || !p1.empty()) {
            ReplaceSubstring(text, "^0", p0);
            ReplaceSubstring(text, "^1", p1);
        }
        return text;
    }
};

std::string Erwartet(const std::vector<Meldung>& messages)
{
    // Messages are joined by a carriage return, with none at the end. Tests that compare against
    // this text check wording, number and order of the messages at once, so {68, 69} and {69, 68}
    // are different expectations.
    std::string text;
    for (const Meldung& m : messages) {
        if (!text.empty())
            text += '\r';
        text += m.Text();
    }
    return text;
}

HBCIZiellandRecord Zielland(int16_t land, int16_t maxName, int16_t maxPurpose, double limit1, const char* currency1,
                            double limit2, const char* currency2)
{
    // Zeroed first, so members that are not set here have a defined value. The limits are in whole
    // currency units while the checked amounts are in cents: a limit of 1000 holds for 100000 and
    // is exceeded by 100001.
    HBCIZiellandRecord record{};
    record.land = land;
    record.maxEmpfaenger = maxName;
    record.maxVerwendungszweck = maxPurpose;
    record.limit1 = limit1;
    // Copies exactly three bytes, without a terminating zero, so the argument must have at least
    // three characters.
    std::memcpy(record.waehrung1, currency1, 3);
    record.limit2 = limit2;
    std::memcpy(record.waehrung2, currency2, 3);
    return record;
}

// The tests' fixed today. Dates in the cases are chosen relative to it: 16 May 2024 is tomorrow,
// and 10 January 2024 is a mandate date in the past.
constexpr DMYLong kHeute = MakeDMYLong(2024, 5, 15);
// Used both for the own account and for the debits that Order() makes, so that an unchanged debit
// agrees with its account. A test provokes a creditor message by changing one side only.
constexpr const char* kGlaeubiger = "DE98ZZZ09999999999";

// Gives each test a fixed date, a fake kernel and a saved own account with online access. Order()
// builds entries on that account that pass the checks, and a test then spoils one value and looks
// at the messages. Checks take the kernel from a global pointer, which is why SetUp and TearDown
// must stay paired.
class EntryCheckTest : public EntryCurrencyTest {
public:
    void SetUp() override
    {
        EntryCurrencyTest::SetUp();
        // The base class may have skipped the test. Then fOwn stays null, and TearDown, which
        // gtest still runs, has to cope with that.
        if (IsSkipped())
            return;
        SetTodayForTesting([] { return kHeute; });
        SetKontoeintragPruefKernel(&fKernel);
        const std::string folder = zentavo_test_paths::NorvakDir();
        // False when there is no folder or the library does not load. Tests that depend on
        // creditor check digits ask this flag and skip.
        fNorvak = !folder.empty() && zentavo::LoadNorvakLibrary(folder);
        fOwn = new TEigenkonto();
        fOwn->IEigenkonto(0, nullptr);
        fOwn->PrepareNew();
        fOwn->SetBezeichnung("Girokonto");
        fOwn->SetBankKennung("37040044");
        fOwn->SetKontonummer("532013000");
        fOwn->fIBAN = "DE89370400440532013000";
        fOwn->fBIC = "COBADEFFXXX";
        fOwn->fGlaeubigerID = kGlaeubiger;
        fOwn->fZugangsart = kKernelZugangsart;
        // Sets every bit, so no business transaction is missing from the account and a refusal in
        // a test comes from the value that the test changed.
        fOwn->fGeschaeftsvorfaelle = ~uint64_t(0);
        // Several tests later change fields of fOwn without saving again and still expect the
        // checks to see the new values. They rely on the order working with this same object in
        // memory, not with a copy read from the database.
        fOwn->Save(nullptr, 0);
    }
    void TearDown() override
    {
        // The kernel is a member of the fixture and dies with it, so the global pointer is cleared
        // before anything else is torn down.
        SetKontoeintragPruefKernel(nullptr);
        if (fOwn)
            ReleaseEntity(fOwn);
        EntryCurrencyTest::TearDown();
    }

    // A SEPA order of the kind to a French account that passes every check.
    TKontoeintrag* Order(int16_t kind)
    {
        // The caller owns the result and gives it back with ReleaseEntity. The order is not saved
        // here; a test that needs a stored one calls PrepareNew and Save itself.
        TKontoeintrag* e = NewKontoeintrag(kKontoeintragType, 0, kind);
        e->SetEigenkontoID(fOwn->GetID());
        e->fEigenFormat = 2;
        // Status 4 is the online channel in these tests, 2 a file and 1 a form. Tests for the
        // other channels overwrite it.
        e->fStatus = 4;
        // Any kind other than a SEPA debit gets 34 here, and the counterparty below is in SEPA
        // format. National transfers must therefore reset the order type to 0, the foreign format
        // to 1, and the bank code and account number if the check looks at them.
        e->fAuftragsart = kind == kArtSepaLastschrift ? 36 : 34;
        e->fFremdFormat = 2;
        e->fFremdBankcode = "BNPAFRPPXXX";
        e->fFremdKontonummer = "FR1420041010050500013M02606";
        e->fFremdkontoName = "Erika Mustermann";
        e->fVerwendungszweck = "Rechnung 4711";
        // Amounts are in cents: 10000 is 100.00 EUR, far below the limits that the checks know.
        e->SetBetragInWaehrung(kWaehrungEUR, 10000);
        e->fBuchungsdatum = kHeute;
        // Mandate values belong to debits only. The sequence type 1 is a repeating mandate's type;
        // 4 is the one-off debit, for which other rules hold.
        if (kind == kArtSepaLastschrift) {
            e->fSequenzTyp = 1;
            e->fMandatsreferenz = "MANDAT-1";
            e->fMandatsdatum = MakeDMYLong(2024, 1, 10);
            e->fGlaeubigerID = kGlaeubiger;
        }
        return e;
    }

    FakePruefKernel fKernel;
    TEigenkonto* fOwn = nullptr;
    bool fNorvak = false;
};

// ---- the purpose-line format

TEST_F(EntryCheckTest, ThePurposeFormatIsTheBanksOnlineElseTheDefaultOfKindAndChannel)
{
    struct Case {
        const char* name;
        int16_t kind, orderType, channel;
        bool withAccount;
        int32_t kernelResult;
        // bankLines is what the fake kernel answers; lines and width after it are what the order
        // must report.
        int16_t bankLines;
        int16_t lines, width;
    };
    // The bank's answer counts only when the channel is 4, an own account is given, the kernel
    // returns 0 and the line count is not 0. Otherwise the default applies: 1 x 140 for SEPA
    // online or in a file, 2 x 35 for SEPA on a form and for the foreign transfer, 14 x 27 for a
    // national transfer in a file and 2 x 27 on a form.
    const Case cases[] = {
        {"bank gives 4 x 35 online", kArtSepaUeberweisung, 34, 4, true, 0, 4, 4, 35},
        {"bank gives 0 lines", kArtSepaUeberweisung, 34, 4, true, 0, 0, 1, 140},
        {"kernel failure", kArtSepaUeberweisung, 34, 4, true, -32516, 4, 1, 140},
        {"no own account", kArtSepaUeberweisung, 34, 4, false, 0, 4, 1, 140},
        {"SEPA transfer on a form", kArtSepaUeberweisung, 34, 1, true, 0, 4, 2, 35},
        {"foreign transfer", kArtAuslandUeberweisung, 30, 2, true, 0, 4, 2, 35},
        {"SEPA debit in a file", kArtSepaLastschrift, 36, 2, true, 0, 4, 1, 140},
        {"national transfer in a file", kArtUeberweisung, 0, 2, true, 0, 4, 14, 27},
        {"national transfer on a form", kArtUeberweisung, 0, 1, true, 0, 4, 2, 27},
    };
    // One order serves all cases because kind, order type, channel and account are passed as
    // arguments.
    TKontoeintrag* e = Order(kArtSepaUeberweisung);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fKernel.fParameterResult = c.kernelResult;
        fKernel.fLines = c.bankLines;
        fKernel.fWidth = 35;
        // Neither value is a possible format, so the comparison also shows that both outputs were
        // written.
        int16_t lines = -1, width = -1;
        e->GetVerwendungszweckFormatFor(lines, width, c.orderType, c.kind, c.channel, c.withAccount ? fOwn : nullptr);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(width, c.width);
    }
    // Must be an ASSERT: front() on an empty vector is undefined, so the test has to stop here.
    ASSERT_FALSE(fKernel.fBanks.empty());
    EXPECT_EQ(fKernel.fBanks.front(), "37040044") << "the own bank's code asks";
    ReleaseEntity(e);
}

// ---- credit transfers

TEST_F(EntryCheckTest, CreditTransfersAreCheckedAgainstCountryLimitsAndTargetCountries)
{
    struct Case {
        const char* name;
        int16_t orderType;
        std::string bic;
        // In cents. For order type 34 exactly 1250000 passes and 1250001 brings message 69, unless
        // the BIC is German. For type 30 the second step lies at 5000000: that amount gives only
        // 69, one cent more gives 68 and 69.
        double amount;
        std::string endToEnd;
        // Prepares the fake for the case, after its target country data has been emptied.
        std::function<void(FakePruefKernel&)> kernel;
        std::string purpose;
        std::vector<Meldung> messages;
        // Independent of the messages. Most findings here are warnings that leave ok true; a bad
        // end-to-end reference (91) and an exceeded country maximum (37) turn it false.
        bool ok;
    };
    const auto none = [](FakePruefKernel&) {};
    // The inner lambda captures by value, so the records live on in the case table after the
    // temporary vector is gone.
    const auto ziel = [](std::vector<HBCIZiellandRecord> records, int32_t result = 0) {
        return [=](FakePruefKernel& k) {
            k.fZiellaender = records;
            k.fZiellandResult = result;
        };
    };
    // Order type 31 is measured against the target country records. The limit whose currency
    // matches the order counts: with 0 USD first and 1000 EUR second, the second decides. A
    // purpose maximum of 0 is a real limit ("x" has 1 character, hence 26 with 1 and 0), while a
    // name maximum of 0 means none; "Erika Mustermann" has 16 characters and exceeds 5. An empty
    // list says nothing, but a list without the country gives 70.
    const std::vector<Case> cases = {
        {"SEPA at 12,500.00 EUR abroad", 34, "BNPAFRPPXXX", 1250000, "", none, "x", {}, true},
        {"SEPA a cent above", 34, "BNPAFRPPXXX", 1250001, "", none, "x", {69}, true},
        {"SEPA a cent above in Germany", 34, "COBADEFFXXX", 1250001, "", none, "x", {}, true},
        {"short BIC: no country", 34, "COBA", 1250001, "", none, "x", {69}, true},
        {"SEPA outside the area", 34, "CHASUS33XXX", 100, "", none, "x", {84}, true},
        {"bad end-to-end reference", 34, "BNPAFRPPXXX", 100, "/A", none, "x", {91}, false},
        {"foreign to a country without transfers", 30, "CHASUS33XXX", 100, "", none, "x", {67}, true},
        {"foreign at 50,000.00 EUR", 30, "BNPAFRPPXXX", 5000000, "", none, "x", {69}, true},
        {"foreign a cent above", 30, "BNPAFRPPXXX", 5000001, "", none, "x", {68, 69}, true},
        {"first maximum exceeded", 31, "BNPAFRPPXXX", 100001, "", ziel({Zielland(250, 0, 140, 1000, "EUR", 0, "USD")}),
         "x", {37}, false},
        {"first maximum held", 31, "BNPAFRPPXXX", 100000, "", ziel({Zielland(250, 0, 140, 1000, "EUR", 0, "USD")}),
         "x", {}, true},
        {"second maximum exceeded", 31, "BNPAFRPPXXX", 100001, "",
         ziel({Zielland(250, 0, 140, 0, "USD", 1000, "EUR")}), "x", {37}, false},
        {"purpose length 0", 31, "BNPAFRPPXXX", 100, "", ziel({Zielland(250, 0, 0, 1000, "EUR", 0, "USD")}), "x",
         {{26, "1", "0"}}, true},
        {"name length 0 never limits", 31, "BNPAFRPPXXX", 100, "",
         ziel({Zielland(250, 0, 140, 1000, "EUR", 0, "USD")}), "x", {}, true},
        {"name longer than its maximum", 31, "BNPAFRPPXXX", 100, "",
         ziel({Zielland(250, 5, 140, 1000, "EUR", 0, "USD")}), "x", {{89, "5"}}, true},
        {"the first matching record is used", 31, "BNPAFRPPXXX", 100, "",
         ziel({Zielland(276, 0, 0, 0, "EUR", 0, "EUR"), Zielland(250, 0, 140, 1000, "EUR", 0, "USD"),
               Zielland(250, 0, 0, 0, "EUR", 0, "EUR")}),
         "x", {}, true},
        {"no record of the country", 31, "BNPAFRPPXXX", 100, "", ziel({Zielland(276, 0, 140, 1000, "EUR", 0, "USD")}),
         "x", {70}, true},
        {"no records at all", 31, "BNPAFRPPXXX", 100, "", ziel({}), "x", {}, true},
        {"kernel failure ends after the amounts", 31, "BNPAFRPPXXX", 1250001, "",
         ziel({Zielland(276, 0, 140, 1000, "EUR", 0, "USD")}, -32516), "x", {69}, true},
    };
    TKontoeintrag* e = Order(kArtSepaUeberweisung);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's kernel is shared by the cases, and "none" sets nothing. Without this reset
        // a case would still see the records of the one before.
        fKernel.fZiellaender.clear();
        fKernel.fZiellandResult = 0;
        c.kernel(fKernel);
        mm::Handle messages = nullptr;
        // Starts false, so an expected true proves that the check itself set it.
        bool ok = false;
        e->CheckUeberweisungsDaten(fOwn, c.bic, ok, messages, c.endToEnd, "Erika Mustermann", c.purpose,
                                   kWaehrungEUR, c.amount, c.orderType, "FR1420041010050500013M02606");
        EXPECT_EQ(HandleText(messages), Erwartet(c.messages));
        EXPECT_EQ(ok, c.ok);
        mm::DisposeHandle(messages);
    }
    ReleaseEntity(e);
}

// ---- direct debits

TEST_F(EntryCheckTest, DirectDebitsAreCheckedForMandateCreditorAddressAndSequence)
{
    struct Case {
        const char* name;
        bool vorlage;
        // Receives each debit argument by reference after the loop has filled in valid values, so
        // a case names only what it spoils.
        std::function<void(std::string& bic, std::string& iban, std::string& address, std::string& creditor,
                           int16_t& sequence, DMYLong& mandateDate, std::string& reference, bool& repeat)>
            change;
        std::vector<Meldung> messages;
        bool ok;
    };
    using S = std::string;
    // Missing reference and date give one message each (85, 86), but none for a template. A date
    // one day after today gives 99. Only a reference with characters outside the permitted set
    // makes ok false; the other findings are warnings here, although PruefeAuftrag refuses an
    // order for some of them.
    const std::vector<Case> cases = {
        {"valid", false, [](S&, S&, S&, S&, int16_t&, DMYLong&, S&, bool&) {}, {}, true},
        {"no mandate", false, [](S&, S&, S&, S&, int16_t&, DMYLong& d, S& r, bool&) { r.clear(); d = 0; },
         {85, 86}, true},
        {"template without mandate", true, [](S&, S&, S&, S&, int16_t&, DMYLong& d, S& r, bool&) { r.clear(); d = 0; },
         {}, true},
        {"mandate reference out of the set", false, [](S&, S&, S&, S&, int16_t&, DMYLong&, S& r, bool&) { r = "M#1"; },
         {90}, false},
        {"mandate in the future", false,
         [](S&, S&, S&, S&, int16_t&, DMYLong& d, S&, bool&) { d = MakeDMYLong(2024, 5, 16); }, {99}, true},
        {"other creditor", false, [](S&, S&, S&, S& c, int16_t&, DMYLong&, S&, bool&) { c = "DE02ZZZ01234567890"; },
         {100, 101}, true},
        {"country without SEPA", false, [](S& b, S&, S&, S&, int16_t&, DMYLong&, S&, bool&) { b = "CHASUS33XXX"; },
         {84}, true},
        {"address needed", false,
         [](S& b, S& i, S&, S&, int16_t&, DMYLong&, S&, bool&) {
             // BIC and IBAN change together so that both name the same country. CH has flag5 off
             // and the address is empty, hence 108; France, with the flag on, gives the opposite
             // message 109 as soon as an address is passed.
             b = "UBSWCHZH80A";
             i = "CH9300762011623852957";
         },
         {108}, true},
        {"address given where none is needed", false,
         [](S&, S&, S& a, S&, int16_t&, DMYLong&, S&, bool&) { a = "\rRue 1\rParis\rFR"; }, {109}, true},
        {"sequence type missing", false, [](S&, S&, S&, S&, int16_t& s, DMYLong&, S&, bool&) { s = 0; }, {102}, true},
        {"repeating one-off", false,
         [](S&, S&, S&, S&, int16_t& s, DMYLong&, S&, bool& r) {
             // Type 4 is a one-off debit, which contradicts repetition.
             s = 4;
             r = true;
         },
         {103}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* e = Order(kArtSepaLastschrift);
        e->fIstVorlage = c.vorlage;
        std::string bic = "BNPAFRPPXXX", iban = "FR1420041010050500013M02606", address, creditor = kGlaeubiger;
        std::string reference = "MANDAT-1";
        int16_t sequence = 1;
        DMYLong mandateDate = MakeDMYLong(2024, 1, 10);
        bool repeat = false;
        c.change(bic, iban, address, creditor, sequence, mandateDate, reference, repeat);
        mm::Handle messages = nullptr;
        bool ok = false;
        // The mandate values go in as arguments. Changing the locals above is enough; the fields
        // of the order keep what Order() set.
        e->CheckLastschriftDaten(fOwn, bic, ok, messages, repeat, address, creditor, sequence, mandateDate, reference,
                                 "E2E-1", "Beitrag", kWaehrungEUR, 100, 36, iban);
        std::vector<Meldung> expected = c.messages;
        if (!fNorvak)
            // Without the check-digit library no creditor id passes.
            GTEST_SKIP() << "the check-digit library is not built";
        EXPECT_EQ(HandleText(messages), Erwartet(expected));
        EXPECT_EQ(ok, c.ok);
        mm::DisposeHandle(messages);
        ReleaseEntity(e);
    }
}

TEST_F(EntryCheckTest, ATemplateNeverAsksForMandateOrTheOwnCreditorId)
{
    // Changed in memory only. With no creditor identifier in the account and none in the
    // arguments, message 87 joins the two about the mandate. No identifier is left to verify, so
    // this test runs without the check-digit library.
    fOwn->fGlaeubigerID.clear();
    TKontoeintrag* e = Order(kArtSepaLastschrift);
    for (const bool vorlage : {false, true}) {
        SCOPED_TRACE(vorlage ? "template" : "order");
        e->fIstVorlage = vorlage;
        mm::Handle messages = nullptr;
        bool ok = false;
        e->CheckLastschriftDaten(fOwn, "BNPAFRPPXXX", ok, messages, false, "", "", 1, 0, "", "", "", kWaehrungEUR,
                                 100, 36, "FR1420041010050500013M02606");
        // The same call is made twice and only fIstVorlage differs: as an order it brings three
        // messages, as a template none. In both runs ok stays true.
        EXPECT_EQ(HandleText(messages), vorlage ? std::string() : Erwartet({85, 86, 87}));
        EXPECT_TRUE(ok);
        mm::DisposeHandle(messages);
    }
    ReleaseEntity(e);
}

TEST_F(EntryCheckTest, AMandateChangesWhenAStoredValueDiffersExceptForOneOffDebits)
{
    TKontoeintrag* e = Order(kArtSepaLastschrift);
    EXPECT_FALSE(e->IsMandatGeaendert(false)) << "stored and effective values agree";
    e->fGlaeubigerID = "DE02ZZZ01234567890";
    EXPECT_TRUE(e->IsMandatGeaendert(false)) << "the own account's creditor id differs from the stored one";
    // The differing creditor identifier is still in place, so the result turns false through the
    // sequence type alone.
    e->fSequenzTyp = 4;
    EXPECT_FALSE(e->IsMandatGeaendert(false)) << "a one-off debit";
    // Back to a type that is not one-off; otherwise the next expectation would hold for the wrong
    // reason.
    e->fSequenzTyp = 2;
    e->fGlaeubigerID.clear();
    EXPECT_FALSE(e->IsMandatGeaendert(false)) << "an empty stored value does not count";
    ReleaseEntity(e);
}

// ---- SEPA identifiers

TEST_F(EntryCheckTest, IdentifiersFollowTheirPatterns)
{
    TKontoeintrag* e = Order(kArtSepaLastschrift);
    EXPECT_TRUE(e->IsValidMandatsreferenz(""));
    EXPECT_TRUE(e->IsValidMandatsreferenz("MANDAT 1/2024"));
    // A byte outside ASCII. The hex escape ends at the n because n is not a hex digit; a letter
    // from a to f in its place would be read as part of the escape.
    EXPECT_FALSE(e->IsValidMandatsreferenz("M\xE4ndat"));
    // 36 characters, one more than the 35 that SEPA allows.
    EXPECT_FALSE(e->IsValidMandatsreferenz(std::string(36, 'A')));
    EXPECT_TRUE(e->IsValidEndToEndReferenz(""));
    EXPECT_TRUE(e->IsValidEndToEndReferenz("RE-4711/1"));
    // A single slash inside a reference is fine, as in RE-4711/1. One at the start or two in a row
    // are refused.
    EXPECT_FALSE(e->IsValidEndToEndReferenz("/RE"));
    EXPECT_FALSE(e->IsValidEndToEndReferenz("RE//1"));
    EXPECT_TRUE(e->IsValidGlaeubigerID("")) << "no creditor identifier";
    EXPECT_FALSE(e->IsValidGlaeubigerID("DE98ZZZ")) << "seven characters, even when the pattern fits";
    ReleaseEntity(e);
}

std::vector<CreditorCase> CreditorCasesByStdnum()
{
    // Each of the 40 rounds prints three lines of kind, identifier and verdict. The check digits
    // are computed over national part and country only, so exchanging the three characters of the
    // business code keeps an identifier valid. For the same reason the changed position is never
    // taken from indexes 4 to 6, where a change would go unnoticed. The fixed seed keeps the cases
    // the same from run to run, and exit code 3 reports that stdnum is missing.
    static const char* kScript = R"(
import random, sys
try:
    from stdnum.eu import at_02
    from stdnum.iso7064 import mod_97_10
except ImportError:
    sys.exit(3)
random.seed(103)
digits = "0123456789"
alnum = digits + "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
def made(country, code, national):
    check = mod_97_10.calc_check_digits(national + country)
    return country + check + code + national
for i in range(40):
    country = random.choice(["DE", "AT", "FR", "NL", "IT", "ES"])
    code = "".join(random.choice(alnum) for _ in range(3))
    national = "".join(random.choice(alnum if i % 2 else digits) for _ in range(random.choice([8, 11, 14])))
    ident = made(country, code, national)
    print("valid", ident, 1 if at_02.is_valid(ident) else 0)
    at = random.choice([2, 3] + list(range(7, len(ident))))
    pool = digits if ident[at] in digits else alnum
    changed = ident[:at] + random.choice([c for c in pool if c != ident[at]]) + ident[at + 1:]
    print("changed", changed, 1 if at_02.is_valid(changed) else 0)
    other = ident[:4] + "".join(random.choice(alnum) for _ in range(3)) + ident[7:]
    print("code", other, 1 if at_02.is_valid(other) else 0)
)";
    return CreditorCasesOfScript(kScript);
}

TEST_F(EntryCheckTest, CreditorIdentifiersAgreeWithStdnum)
{
    if (!fNorvak)
        GTEST_SKIP() << "the check-digit library is not built";
    const std::vector<CreditorCase> cases = CreditorCasesByStdnum();
    // An empty list means that the script delivered nothing, so there is no reference to compare
    // with.
    if (cases.empty())
        GTEST_SKIP() << "python3-stdnum is not installed";
    TKontoeintrag* e = Order(kArtSepaLastschrift);
    int changedInvalid = 0;
    for (const CreditorCase& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.id);
        EXPECT_EQ(e->IsValidGlaeubigerID(c.id), c.stdnumValid);
        // Kinds "valid" and "code" must be valid by stdnum too. This guards the generator: if it
        // produced wrong check digits, both sides could agree on invalid and the comparison would
        // prove little.
        if (c.kind != "changed")
            EXPECT_TRUE(c.stdnumValid) << "made with its check digits, whatever the business code";
        changedInvalid += c.kind == "changed" && !c.stdnumValid;
    }
    // Of 40 changed identifiers more than 30 must be invalid. Not all 40 are demanded: modulo 97
    // catches a digit replaced by another digit, but a letter replaced by a digit shortens the
    // converted number and can slip through.
    EXPECT_GT(changedInvalid, 30);
    ReleaseEntity(e);
}

// ---- the check before execution

TEST_F(EntryCheckTest, TheOrderCheckBeforeExecution)
{
    struct Case {
        const char* name;
        int16_t kind;
        // May change the order, the kernel or the own account. The first two are new for each
        // case; the account is shared and is restored after the loop body.
        std::function<void(TKontoeintrag&, FakePruefKernel&, TEigenkonto&)> change;
        std::vector<Meldung> messages;
        bool ok;
    };
    using E = TKontoeintrag;
    using K = FakePruefKernel;
    using A = TEigenkonto;
    // The euro value expected in message 34. 19558.3 pfennigs divided by the fixed rate 1.95583
    // are 10000 cents, so the DEM case is worth the same 100.00 EUR as the standard order.
    const std::string euro = CentsToWaehrungBetragStr(kWaehrungEUR, 10000);
    // A locked order and one already in the account book are refused without a message, so an
    // empty text does not mean that the order may go. A missing sequence type (102) or mandate
    // reference (85) refuses here, while CheckLastschriftDaten alone only warns. The online limit
    // is in cents: 5000 lies below the order's 10000.
    const std::vector<Case> cases = {
        {"valid transfer", kArtSepaUeberweisung, [](E&, K&, A&) {}, {}, true},
        {"valid debit", kArtSepaLastschrift, [](E&, K&, A&) {}, {}, true},
        {"locked", kArtSepaUeberweisung, [](E& e, K&, A&) { e.fGesperrt = true; }, {}, false},
        {"in the account book", kArtSepaUeberweisung, [](E& e, K&, A&) { e.fKontobuchDatum = kHeute; }, {}, false},
        {"to the own account", kArtSepaUeberweisung,
         [](E& e, K&, A&) {
             // BIC and IBAN of the own account from SetUp. Paying oneself brings a warning but is
             // not refused.
             e.fFremdBankcode = "COBADEFFXXX";
             e.fFremdKontonummer = "DE89370400440532013000";
         },
         {12}, true},
        {"amount 0", kArtSepaUeberweisung, [](E& e, K&, A&) { e.SetBetragInWaehrung(kWaehrungEUR, 0); }, {11}, false},
        {"amount 0 on a form", kArtSepaUeberweisung,
         [](E& e, K&, A&) {
             // On a form the amount may stay open, so 0 is accepted without message 11.
             e.fStatus = 1;
             e.SetBetragInWaehrung(kWaehrungEUR, 0);
         },
         {}, true},
        {"tomorrow's single order", kArtSepaUeberweisung,
         [](E& e, K&, A&) { e.fBuchungsdatum = MakeDMYLong(2024, 5, 16); }, {88}, true},
        {"DEM after 2001", kArtSepaUeberweisung,
         [](E& e, K&, A&) { e.SetBetragInWaehrung(kWaehrungDEM, 19558.3); }, {{34, "", euro}}, true},
        {"kernel not started", kArtSepaUeberweisung, [](E&, K& k, A&) { k.fOnline = false; }, {39}, false},
        {"account without online access", kArtSepaUeberweisung,
         [](E&, K&, A& a) { a.fZugangsart = 0; }, {{38, "Girokonto"}}, false},
        {"purpose code refused", kArtSepaUeberweisung, [](E&, K& k, A&) { k.fPurposeErlaubt = false; }, {40}, true},
        {"above the online limit", kArtSepaUeberweisung, [](E&, K&, A& a) { a.fZugangHoechstbetrag = 5000; }, {14},
         true},
        {"empty first purpose line", kArtSepaUeberweisung, [](E& e, K&, A&) { e.fVerwendungszweck = "  "; }, {56},
         true},
        {"no payee name", kArtSepaUeberweisung, [](E& e, K&, A&) { e.fFremdkontoName = " "; }, {10}, false},
        {"no executions left", kArtSepaUeberweisung, [](E& e, K&, A&) { e.fAnzahlAusfuehrungen = 0; }, {20}, false},
        {"debit without sequence type", kArtSepaLastschrift, [](E& e, K&, A&) { e.fSequenzTyp = 0; }, {102}, false},
        {"debit without mandate reference", kArtSepaLastschrift, [](E& e, K&, A&) { e.fMandatsreferenz.clear(); },
         {85}, false},
        {"debit of another creditor", kArtSepaLastschrift,
         [](E& e, K&, A&) { e.fGlaeubigerID = "DE02ZZZ01234567890"; }, {98, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePruefKernel kernel;
        SetKontoeintragPruefKernel(&kernel);
        // These are the two account fields that the cases touch. A new case that changes another
        // field of fOwn must have it saved here and restored below, or the change leaks into the
        // following cases.
        const int32_t zugang = fOwn->fZugangsart;
        const double limit = fOwn->fZugangHoechstbetrag;
        TKontoeintrag* e = Order(c.kind);
        c.change(*e, kernel, *fOwn);
        mm::Handle messages = nullptr;
        EXPECT_EQ(e->PruefeAuftrag(messages, kHeute), c.ok);
        EXPECT_EQ(HandleText(messages), Erwartet(c.messages));
        mm::DisposeHandle(messages);
        ReleaseEntity(e);
        fOwn->fZugangsart = zugang;
        fOwn->fZugangHoechstbetrag = limit;
    }
    // The last registered kernel was local to the loop and no longer exists, so the pointer goes
    // back to the fixture's.
    SetKontoeintragPruefKernel(&fKernel);
}

TEST_F(EntryCheckTest, WithoutOnlineBankingEveryOnlineOrderIsHeldBack)
{
    fKernel.fOnline = false;
    for (const int16_t kind : {kArtSepaUeberweisung, kArtSepaLastschrift, kArtSaldo}) {
        SCOPED_TRACE(kind);
        TKontoeintrag* e = Order(kind);
        mm::Handle messages = nullptr;
        EXPECT_FALSE(e->PruefeAuftrag(messages, kHeute));
        // Searched for instead of compared as a whole, because an order may have further messages
        // besides this one.
        EXPECT_NE(HandleText(messages).find(Meldung(39).Text()), std::string::npos);
        mm::DisposeHandle(messages);
        ReleaseEntity(e);
    }
    // The counter-check: a balance query passes once online banking is there, so the refusals
    // above come from the missing kernel and not from the kind.
    fKernel.fOnline = true;
    TKontoeintrag* balance = Order(kArtSaldo);
    mm::Handle messages = nullptr;
    EXPECT_TRUE(balance->PruefeAuftrag(messages, kHeute)) << "a balance query of an online account";
    EXPECT_EQ(HandleText(messages), "");
    mm::DisposeHandle(messages);
    ReleaseEntity(balance);
}

TEST_F(EntryCheckTest, ANationalAccountOfElevenCharactersIsRefused)
{
    TKontoeintrag* e = Order(kArtUeberweisung);
    // Turns the SEPA order into a national one in a file, with bank code and account number.
    // German account numbers have at most ten digits, so eleven give message 60.
    e->fStatus = 2;
    e->fAuftragsart = 0;
    e->fFremdFormat = 1;
    e->fFremdBankcode = "37040044";
    e->fFremdKontonummer = "12345678901";
    mm::Handle messages = nullptr;
    EXPECT_FALSE(e->PruefeAuftrag(messages, kHeute));
    EXPECT_NE(HandleText(messages).find(Meldung(60).Text()), std::string::npos);
    mm::DisposeHandle(messages);
    ReleaseEntity(e);
}

TEST(EntryCheckWords, OnlyBlanksCountAsEmpty)
{
    EXPECT_TRUE(IsNurLeerzeichen(""));
    EXPECT_TRUE(IsNurLeerzeichen("   "));
    EXPECT_FALSE(IsNurLeerzeichen(" a "));
    // A tab is not a blank, so a text made of one counts as content.
    EXPECT_FALSE(IsNurLeerzeichen("\t"));
}

// ---- validation

TEST_F(EntryCheckTest, ValidationCompletesAndChecksByKind)
{
    struct Case {
        const char* name;
        int16_t kind;
        std::function<void(TKontoeintrag&)> change;
        // expected must occur in the text and absent must not. Other messages are tolerated, so a
        // case stays valid when Validate reports something in addition.
        std::set<int16_t> expected;
        std::set<int16_t> absent;
        bool ok;
        // Looks at the order after Validate, because validation also completes and corrects
        // fields.
        std::function<void(TKontoeintrag&)> check;
    };
    const auto nothing = [](TKontoeintrag&) {};
    // Validate both repairs and refuses. A missing currency becomes DEM, a template flag on an
    // ordinary entry is cleared, and a booked standing order that does not repeat gets its base
    // order type; these leave a message but ok stays true. Contradictions, such as two executions
    // without repetition or a value date alone, are reported and make ok false.
    const std::vector<Case> cases = {
        {"balance without booking date", kArtSaldo,
         [](TKontoeintrag& e) {
             // Clears the status that Order() set, so that its completion to 1 can be seen.
             e.fStatus = 0;
             e.fValutaDatum = MakeDMYLong(2024, 5, 10);
         },
         {22}, {}, false,
         [](TKontoeintrag& e) {
             EXPECT_EQ(e.fValutaDatum, MakeDMYLong(2024, 5, 10)) << "the other dates stay";
             EXPECT_EQ(e.fStatus, 1) << "completions stay when the result is not ok";
             EXPECT_EQ(e.GetTypeCode(), kKontobuchEintragType);
         }},
        {"balance with booking date", kArtSaldo, [](TKontoeintrag& e) { e.fGebuchtDatum = MakeDMYLong(2024, 5, 10); },
         {}, {22}, true,
         [](TKontoeintrag& e) {
             // Order() had put today, 15 May, into this field. Equality with 10 May shows that the
             // booking date replaces it.
             EXPECT_EQ(e.fBuchungsdatum, e.fGebuchtDatum);
             EXPECT_EQ(e.fValutaDatum, e.fGebuchtDatum);
         }},
        {"two executions without repeating", kArtSepaUeberweisung,
         [](TKontoeintrag& e) { e.fAnzahlAusfuehrungen = 2; }, {55}, {}, false, nothing},
        {"no executions", kArtSepaUeberweisung, [](TKontoeintrag& e) { e.fAnzahlAusfuehrungen = 0; }, {55}, {}, false,
         nothing},
        {"no currency", kArtSepaUeberweisung, [](TKontoeintrag& e) { e.fWaehrung = 0; }, {43}, {}, true,
         [](TKontoeintrag& e) { EXPECT_EQ(e.fWaehrung, kWaehrungDEM); }},
        {"booked standing order", kArtSepaUeberweisung,
         [](TKontoeintrag& e) {
             e.fAuftragsart = 46;
             e.fGebuchtDatum = e.fValutaDatum = MakeDMYLong(2024, 5, 2);
             e.fKontobuchDatum = MakeDMYLong(2024, 5, 2);
         },
         {13}, {}, true, [](TKontoeintrag& e) { EXPECT_EQ(e.fAuftragsart, DauerAuftragsartToBase(46)); }},
        {"booked repeating standing order", kArtSepaUeberweisung,
         [](TKontoeintrag& e) {
             // The same booking as in the case before, but with executions still to come: message
             // 13 appears again and the result is no longer ok.
             e.fAuftragsart = 46;
             e.fWiederholung = true;
             e.fAnzahlAusfuehrungen = 3;
             e.fGebuchtDatum = e.fValutaDatum = MakeDMYLong(2024, 5, 2);
             e.fKontobuchDatum = MakeDMYLong(2024, 5, 2);
         },
         {13}, {}, false, nothing},
        {"only a value date", kArtSepaUeberweisung, [](TKontoeintrag& e) { e.fValutaDatum = kHeute; }, {21}, {}, false,
         nothing},
        {"payee BIC not in form", kArtSepaUeberweisung, [](TKontoeintrag& e) { e.fFremdBankcode = "BNP"; }, {63}, {},
         false, nothing},
        {"payee IBAN not in form", kArtSepaUeberweisung, [](TKontoeintrag& e) { e.fFremdKontonummer = "FR14XY"; },
         {61}, {}, false, nothing},
        {"payee bank code not in form", kArtUeberweisung,
         [](TKontoeintrag& e) {
             e.fStatus = 2;
             e.fAuftragsart = 0;
             e.fFremdFormat = 1;
             e.fFremdBankcode = "123";
             e.fFremdKontonummer = "1234567";
         },
         {58}, {}, false, nothing},
        {"DM and euro amounts apart", kArtSepaUeberweisung, [](TKontoeintrag& e) { e.fBetragEUR += 5; }, {35}, {},
         false, nothing},
        {"dated order without a date", kArtSepaUeberweisung, [](TKontoeintrag& e) { e.fAuftragsart = 38; }, {51}, {},
         false, nothing},
        {"standing order not repeating", kArtSepaUeberweisung, [](TKontoeintrag& e) { e.fAuftragsart = 46; },
         {50, 52}, {}, false, nothing},
        {"template stored as an order", kArtSepaUeberweisung, [](TKontoeintrag& e) { e.fIstVorlage = true; }, {17},
         {}, true, [](TKontoeintrag& e) { EXPECT_FALSE(e.fIstVorlage); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* e = Order(c.kind);
        c.change(*e);
        mm::Handle messages = nullptr;
        // Starts true, so a false result can only come from Validate.
        bool ok = true;
        e->Validate(messages, ok);
        const std::string text = HandleText(messages);
        for (const int16_t item : c.expected)
            EXPECT_NE(text.find(Meldung(item).Text()), std::string::npos) << "message " << item << " in: " << text;
        for (const int16_t item : c.absent)
            EXPECT_EQ(text.find(Meldung(item).Text()), std::string::npos) << "message " << item << " in: " << text;
        EXPECT_EQ(ok, c.ok) << text;
        c.check(*e);
        mm::DisposeHandle(messages);
        ReleaseEntity(e);
    }
}

// The application says who is logged in and whether that user administers.
class TLoggedInApplication : public TDatabaseApplication {
    MA_DECLARE_CLASS(TLoggedInApplication)
public:
    int32_t GetCurrentUserID() override { return user; }
    bool IsCurrentUserAdministrator() override { return administrator; }
    int32_t user = 0;
    bool administrator = false;
};
MA_DEFINE_CLASS(TLoggedInApplication, TDatabaseApplication)

TEST_F(EntryCheckTest, OnlyAnAdministratorKeepsAnotherUsersNameAsCreatorAndChanger)
{
    struct Case {
        const char* name;
        int32_t user;
        bool administrator;
        int32_t expected;
    };
    // User 3 validates an entry that names user 7. An ordinary user's own id replaces it, an
    // administrator leaves it, and with id 0, nobody logged in, there is nothing to put in its
    // place.
    const Case cases[] = {
        {"another user", 3, false, 3},
        {"an administrator", 3, true, 7},
        {"nobody logged in", 0, false, 7},
    };
    TEvtHandler* const saved = gApplication;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* application = new TLoggedInApplication();
        application->user = c.user;
        application->administrator = c.administrator;
        gApplication = application;
        TKontoeintrag* e = Order(kArtSepaUeberweisung);
        e->fAngelegtVon = 7;
        e->fGeaendertVon = 7;
        mm::Handle messages = nullptr;
        bool ok = true;
        e->Validate(messages, ok);
        EXPECT_EQ(e->fAngelegtVon, c.expected);
        EXPECT_EQ(e->fGeaendertVon, c.expected);
        mm::DisposeHandle(messages);
        ReleaseEntity(e);
        EndStandInApplication(application, saved);
    }
}

TEST_F(EntryCheckTest, TemplatesKeepTheirTypeCodeAndNeedNoExecutionDate)
{
    struct Case {
        const char* name;
        int16_t orderType;
        bool repeat;
        std::vector<Meldung> messages;
        bool ok;
    };
    // Order type 38 without a date gives message 51 for an ordinary order and nothing for a
    // template. The rule that a standing order must repeat (50, 52) holds for both.
    const Case cases[] = {
        {"dated transfer without a date", 38, false, {}, true},
        {"standing order not repeating", 46, false, {50, 52}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* e = Order(kArtSepaUeberweisung);
        // Type code and flag are set together. The flag alone on an ordinary entry would be
        // cleared with message 17.
        e->SetTypeCode(kVorlageKontoeintragType);
        e->fIstVorlage = true;
        e->fAuftragsart = c.orderType;
        e->fWiederholung = c.repeat;
        // Booking date and TAN belong to a single execution. They are filled here so that their
        // reset to 0 and -1 shows.
        e->fKontobuchDatum = kHeute;
        e->fTAN = 7;
        mm::Handle messages = nullptr;
        bool ok = true;
        e->Validate(messages, ok);
        EXPECT_EQ(HandleText(messages), Erwartet(c.messages));
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(e->GetTypeCode(), kVorlageKontoeintragType);
        EXPECT_TRUE(e->fIstVorlage);
        EXPECT_EQ(e->fKontobuchDatum, 0);
        EXPECT_EQ(e->fTAN, -1);
        EXPECT_EQ(e->fAusfuehrungsdatum, 0) << "a template keeps its execution open";
        mm::DisposeHandle(messages);
        ReleaseEntity(e);
    }
}

TEST_F(EntryCheckTest, TheSameDayOfMonthScheduleBecomesADaySpecificCode)
{
    struct Case {
        int16_t code;
        DMYLong first;
        int16_t expected;
    };
    // The results fit 100 + 31 * (code - 42) + (day - 1): code 42 on the 15th is 100 + 14 = 114,
    // code 44 on the 30th is 100 + 62 + 29 = 191. Without a date day 1 is taken, hence 100. Code
    // 42 on the 31st is the exception with 90, and 41 is not one of these schedules and stays.
    const Case cases[] = {{42, MakeDMYLong(2024, 1, 31), 90}, {42, MakeDMYLong(2024, 1, 15), 114}, {42, 0, 100},
                          {43, MakeDMYLong(2024, 1, 1), 131}, {44, MakeDMYLong(2024, 1, 30), 191}, {41, 0, 41}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.first));
        TKontoeintrag* e = Order(kArtUeberweisung);
        e->fTurnusCode = c.code;
        e->fAusfuehrungsdatum = c.first;
        // Order() sets today here. It is cleared so that the cases with first 0 really have no
        // date to go by.
        e->fBuchungsdatum = 0;
        e->ResolveMonatstagTurnus();
        EXPECT_EQ(e->fTurnusCode, c.expected);
        ReleaseEntity(e);
    }
}

TEST_F(EntryCheckTest, DMAndEuroAmountsDisagreeBeyondACent)
{
    TKontoeintrag* e = Order(kArtUeberweisung);
    // 19558.3 pfennigs are exactly 10000 cents at the rate 1.95583, so the two amounts start
    // without a difference.
    e->SetBetragInWaehrung(kWaehrungDEM, 19558.3);
    EXPECT_FALSE(e->IsBetragDMEURAbweichend());
    e->fBetragEUR += 1;
    EXPECT_FALSE(e->IsBetragDMEURAbweichend()) << "one cent is allowed";
    // Now two cents off in total, the first difference that counts.
    e->fBetragEUR += 1;
    EXPECT_TRUE(e->IsBetragDMEURAbweichend());
    // 195583 pfennigs are 100000 cents. The balance is held to the same tolerance, and 100002
    // exceeds it by one cent.
    e->fSaldoDM = 195583;
    e->fSaldoEUR = 100000;
    EXPECT_FALSE(e->IsSaldoDMEURAbweichend());
    e->fSaldoEUR = 100002;
    EXPECT_TRUE(e->IsSaldoDMEURAbweichend());
    ReleaseEntity(e);
}

TEST_F(EntryCheckTest, ACounterPartyBankDataCheckAloneTellsValidity)
{
    TKontoeintrag* e = Order(kArtSepaUeberweisung);
    EXPECT_TRUE(e->IsFremdBankverbindungGueltig());
    e->fFremdBankcode = "BNP";
    EXPECT_FALSE(e->IsFremdBankverbindungGueltig()) << "a BIC not in form";
    ReleaseEntity(e);
}

// ---- member ids

TEST_F(EntryCheckTest, TheMemberIdsOfACollectorInListOrder)
{
    TKontoeintrag* collector = Order(kArtSammelauftrag);
    collector->PrepareNew();
    // The collector is saved before its members, which refer to it by its id.
    collector->Save(nullptr, 0);
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        TKontoeintrag* member = Order(kArtSepaUeberweisung);
        member->PrepareNew();
        member->fSammlerID = collector->GetID();
        member->Save(nullptr, 0);
        ids.push_back(member->GetID());
        ReleaseEntity(member);
    }
    TReferenceArray* array = collector->GetMitgliederIDs();
    std::vector<int32_t> got;
    // TReferenceArray counts from 1, so the loop includes GetSize().
    for (int32_t i = 1; i <= array->GetSize(); ++i)
        got.push_back(array->IDAt(i));
    EXPECT_EQ(got, ids);
    // The array belongs to the caller and is freed here; the members themselves were released in
    // the loop above.
    array->Free();
    ReleaseEntity(collector);
}

} // namespace entrycheckstest

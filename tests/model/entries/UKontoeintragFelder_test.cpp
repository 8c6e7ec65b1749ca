// The entry's accessors: account identifications in every requested format
// for open, booked and unlinked entries, the bank-code caches, codes and
// text keys, the schedule, the references against python3-stdnum, the
// journal number of the bank text, and the purpose-format check.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../support/PythonScripts.h"
#include "../../support/ZentavoTestPaths.h"
#include "EntryTestSupport.h"
#include "KernelKeywordSupport.h"
#include "UEigenkonto.h"
#include "UFremdkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UNorvakBinding.h"

namespace entryfieldtest {

using namespace entrytest;

// The formats that the accessors can be asked for. The test below runs through all of them for
// linked and stored data alike, so a format added here needs an expectation in both branches.
constexpr int16_t kFormats[] = {0, 1, 2, 3, 1000, 1001, 1002, 2000, 3000};

// An own account and a counter-party account in the database, and entries
// that store other copies of their data.
class EntryFieldTest : public EntryDatabaseTest {
public:
    // Puts a German own account and a French counter-party into the database, which entries then
    // refer to by ID. NewEntry gives an entry its own copies with other names, banks and numbers,
    // so that the result of an accessor shows whether it came from the linked account or from the
    // copy.
    void SetUp() override
    {
        EntryDatabaseTest::SetUp();
        // The base may have skipped for want of a database. Its skip does not end this function,
        // so it is asked for here before anything is saved.
        if (IsSkipped())
            return;
        fOwn = new TEigenkonto();
        fOwn->IEigenkonto(0, nullptr);
        fOwn->PrepareNew();
        fOwn->SetBezeichnung("Girokonto");
        fOwn->SetBankKennung("37040044");
        fOwn->SetKontonummer("532013000");
        fOwn->fIBAN = "DE89370400440532013000";
        fOwn->fBIC = "COBADEFFXXX";
        // The account must be saved before its ID is put into an entry, since the entry holds the
        // ID and not the object.
        fOwn->Save(nullptr, 0);
        fCounter = new TFremdkonto();
        fCounter->IFremdkonto(0, nullptr);
        fCounter->PrepareNew();
        fCounter->SetBezeichnung("Erika Mustermann");
        fCounter->SetBankKennung("BNPAFRPPXXX");
        fCounter->SetKontonummer("FR1420041010050500013M02606");
        fCounter->Save(nullptr, 0);
    }
    void TearDown() override
    {
        ReleaseEntity(fOwn);
        ReleaseEntity(fCounter);
        EntryDatabaseTest::TearDown();
    }

    // An entry of the kind with stored copies that differ from the accounts.
    TKontoeintrag* NewEntry(int16_t kind, bool linked, bool booked)
    {
        // The caller releases the entry. The stored identifications are a German and a Swiss IBAN
        // with their BICs, both marked as format 2.
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kind);
        entry->fEigenBankcode = "DEUTDEFFXXX";
        entry->fEigenKontonummer = "DE44500105175407324931";
        entry->fEigenkontoName = "Altes Konto";
        entry->fEigenFormat = 2;
        entry->fFremdBankcode = "UBSWCHZH80A";
        entry->fFremdKontonummer = "CH9300762011623852957";
        entry->fFremdkontoName = "Alter Name";
        entry->fFremdFormat = 2;
        if (linked) {
            entry->SetEigenkontoID(fOwn->GetID());
            entry->SetFremdkontoID(fCounter->GetID(), false);
        }
        // A value date is what makes an entry booked in these tests. From then on it must show its
        // own copies, even though the link is still there.
        if (booked)
            entry->fValutaDatum = MakeDMYLong(2024, 3, 1);
        // Set once more after linking, so that all combinations end with the same stored format,
        // whatever setting the link did to it.
        entry->fFremdFormat = 2;
        return entry;
    }

    TEigenkonto* fOwn = nullptr;
    TFremdkonto* fCounter = nullptr;
};

TEST_F(EntryFieldTest, OpenEntriesShowTheLinkedAccountsBookedAndUnlinkedOnesTheirCopies)
{
    for (const bool booked : {false, true}) {
        for (const bool linked : {true, false}) {
            SCOPED_TRACE(std::string(booked ? "booked" : "open") + (linked ? ", linked" : ", unlinked"));
            TKontoeintrag* entry = NewEntry(kArtSepaUeberweisung, linked, booked);
            // Only an entry that is both linked and still open reads from the accounts. The other
            // three combinations share one set of expectations.
            const bool fromAccounts = linked && !booked;
            EXPECT_EQ(entry->GetEigenkontoName(), fromAccounts ? "Girokonto" : "Altes Konto");
            EXPECT_EQ(entry->GetFremdkontoName(), fromAccounts ? "Erika Mustermann" : "Alter Name");
            // A booked entry gives no counter-party account although its link is set, so callers
            // must expect null here.
            EXPECT_EQ(entry->GetFremdkonto() != nullptr, fromAccounts);
            for (const int16_t format : kFormats) {
                SCOPED_TRACE("format " + std::to_string(format));
                if (fromAccounts) {
                    // A SEPA kind asks the accounts for their IBAN form.
                    const int16_t asked = format == 0 ? 2 : format;
                    EXPECT_EQ(entry->GetEigenKontonummer(format), fOwn->GetKontonummer(asked));
                    EXPECT_EQ(entry->GetEigenBankcode(format), fOwn->GetBankKennung(asked));
                    EXPECT_EQ(entry->GetFremdKontonummer(format), fCounter->GetKontonummer(asked));
                    EXPECT_EQ(entry->GetFremdBankcode(format), fCounter->GetBankKennung(asked));
                    continue;
                }
                // The stored German IBAN gives its account number and bank
                // code to the national forms; the Swiss one gives nothing.
                const bool german = format == 1 || format == 1000 || format == 1001 || format == 1002;
                const bool asStored = format == 0 || format == 2 || format == 2000 || format == 3;
                EXPECT_EQ(entry->GetEigenKontonummer(format),
                          asStored ? "DE44500105175407324931" : german ? "5407324931" : "");
                EXPECT_EQ(entry->GetFremdKontonummer(format), asStored ? "CH9300762011623852957" : "");
                // Bank code and account number do not follow the same formats. Format 2000 gives
                // the IBAN but no bank code, and 1000 to 1002 give the account number without one.
                // Format 1 alone yields the national bank code, and 3000 yields nothing for
                // either.
                const bool bic = format == 0 || format == 2 || format == 3;
                EXPECT_EQ(entry->GetEigenBankcode(format), bic ? "DEUTDEFFXXX" : format == 1 ? "50010517" : "");
                EXPECT_EQ(entry->GetFremdBankcode(format), bic ? "UBSWCHZH80A" : "");
            }
            // The stored own bank code is a BIC, so the number 50010517 can come only from the
            // IBAN. The counter-party is French or Swiss in all combinations and gives 0.
            EXPECT_EQ(entry->GetEigenBLZNummer(), fromAccounts ? 37040044 : 50010517);
            EXPECT_EQ(entry->GetFremdBLZNummer(), 0);
            ReleaseEntity(entry);
        }
    }
}

TEST_F(EntryFieldTest, TheKindChoosesTheCounterPartyFormOfALinkedAccount)
{
    auto* iban = new TFremdkonto();
    iban->IFremdkonto(0, nullptr);
    iban->PrepareNew();
    iban->SetBezeichnung("Hans");
    iban->SetBankKennung("INGDDEFFXXX");
    iban->SetKontonummer("DE02500105170137075030");
    iban->Save(nullptr, 0);
    struct Case {
        int16_t kind;
        int16_t asked;
    };
    // Asked for format 0, the entry picks the form by its kind: 2 for a SEPA debit, 3 for a
    // foreign payment, and for the last kind 0 is passed on as it is. The expectation is read from
    // the account itself, so the test fixes the choice of form and not the text.
    for (const Case& c : {Case{kArtSepaLastschrift, 2}, Case{kArtAuslandUeberweisung, 3}, Case{kArtUmsatz, 0}}) {
        SCOPED_TRACE(c.kind);
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, c.kind);
        entry->SetFremdkontoID(iban->GetID(), false);
        EXPECT_EQ(entry->GetFremdKontonummer(0), iban->GetKontonummer(c.asked));
        EXPECT_EQ(entry->GetFremdBankcode(0), iban->GetBankKennung(c.asked));
        // Independent of the kind, the bank code number is taken from the German IBAN: DE02, then
        // 50010517, then the account number.
        EXPECT_EQ(entry->GetFremdBLZNummer(), 50010517);
        ReleaseEntity(entry);
    }
    ReleaseEntity(iban);
}

TEST_F(EntryFieldTest, BankCodesOutsideTheRangeCacheNoneAndAreNotParsedAgain)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    // The two codes lie just outside the accepted range: 09999999 is one below 10000000, and
    // 90000000 is already too high. Both must give 0.
    entry->fEigenBankcode = "09999999";
    entry->fEigenFormat = 1;
    entry->fFremdBankcode = "90000000";
    entry->fFremdFormat = 1;
    EXPECT_EQ(entry->GetEigenBLZNummer(), 0);
    EXPECT_EQ(entry->GetFremdBLZNummer(), 0);
    EXPECT_EQ(entry->fEigenBLZNummer, 0);
    // The fields are written directly here, past the setters. The 0 found before must stay, which
    // shows that none found is remembered apart from not yet looked at. Code that changes the text
    // has to go through SetFremdBankcode, or the old number lives on.
    entry->fEigenBankcode = "37040044";
    entry->fFremdBankcode = "37040044";
    EXPECT_EQ(entry->GetEigenBLZNummer(), 0) << "parsed again";
    EXPECT_EQ(entry->GetFremdBLZNummer(), 0) << "parsed again";
    entry->SetFremdBankcode("37040044");
    EXPECT_EQ(entry->GetFremdBLZNummer(), 37040044) << "a new text resets the cache";
    // Works the other way round as well: setting the number writes the matching text, so that the
    // two do not drift apart.
    entry->SetFremdBLZNummer(50010517);
    EXPECT_EQ(entry->fFremdBankcode, "50010517");
    EXPECT_EQ(entry->GetFremdBLZNummer(), 50010517);
    ReleaseEntity(entry);
}

TEST_F(EntryFieldTest, ACounterPartyBankCodeTypedInGroupsKeepsItsDigits)
{
    struct Case {
        int16_t kind;
        const char* typed;
        const char* stored;
        int16_t format;
    };
    // Blanks are dropped only if what remains is a complete bank code: "370 400 44" has eight
    // digits and is joined, "370 4004" has seven and stays as typed. The BIC with a blank is left
    // alone too. The format follows the kind of the entry and not the text, as the empty row shows
    // with 1.
    const Case cases[] = {
        {kArtUeberweisung, "370 400 44", "37040044", 1},
        {kArtUeberweisung, "3704 0044", "37040044", 1},
        {kArtUeberweisung, "370 4004", "370 4004", 1},
        {kArtUeberweisung, "37040044", "37040044", 1},
        {kArtSepaUeberweisung, "COBA DEFF", "COBA DEFF", 2},
        {kArtUmsatz, "", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, c.kind);
        entry->SetFremdBankcode(c.typed);
        EXPECT_EQ(entry->fFremdBankcode, c.stored);
        EXPECT_EQ(entry->GetFremdFormat(), c.format);
        ReleaseEntity(entry);
    }
}

TEST_F(EntryFieldTest, FreezingTheCounterPartyKeepsItsDataAndDropsTheLink)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtSepaUeberweisung);
    entry->SetFremdkontoID(fCounter->GetID(), false);
    // The account's data must be copied before the link is dropped, since afterwards the entry has
    // no way to reach it. The checks below then read the plain fields, where the linked account
    // can no longer stand in for a missing copy.
    entry->FreezeFremdkontoDaten();
    EXPECT_EQ(entry->fFremdkontoID, 0);
    EXPECT_EQ(entry->fFremdkontoName, "Erika Mustermann");
    EXPECT_EQ(entry->fFremdKontonummer, "FR1420041010050500013M02606");
    EXPECT_EQ(entry->fFremdBankcode, "BNPAFRPPXXX");
    EXPECT_EQ(entry->GetFremdFormat(), 2);
    EXPECT_TRUE(entry->HasFremdKontoangabe());
    EXPECT_TRUE(entry->HasFremdAngaben());
    ReleaseEntity(entry);
}

TEST_F(EntryFieldTest, TheExpectedBookingDateAddsTheLeadDaysOfTheKind)
{
    // The first element holds the lead days for transfers. It is saved before the entry is linked,
    // because the entry refers to the account by ID.
    fOwn->fTageB[0] = 2; // transfers
    fOwn->Save(nullptr, 0);
    const DMYLong thursday = MakeDMYLong(2024, 6, 13);
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    entry->fBuchungsdatum = thursday;
    // Thursday the 13th and four days is Monday the 17th.
    EXPECT_EQ(entry->GetErwartetesBuchungsdatum(), MakeDMYLong(2024, 6, 17)) << "four days without an account";
    entry->SetEigenkontoID(fOwn->GetID());
    // Two days after Thursday would be Saturday the 15th, and the expected date is the Monday
    // after it. That is the same date as without an account, so the next step starts from a
    // Tuesday, where two days end on Thursday the 13th and four would not.
    EXPECT_EQ(entry->GetErwartetesBuchungsdatum(), MakeDMYLong(2024, 6, 17)) << "Thursday and two lead days";
    entry->fBuchungsdatum = MakeDMYLong(2024, 6, 11);
    EXPECT_EQ(entry->GetErwartetesBuchungsdatum(), MakeDMYLong(2024, 6, 13));
    // With order type 6 the lead days play no part: the result is the execution date, although
    // booking date and account are still set.
    entry->fAuftragsart = 6; // standing order: its execution date
    entry->fAusfuehrungsdatum = MakeDMYLong(2024, 7, 1);
    EXPECT_EQ(entry->GetErwartetesBuchungsdatum(), MakeDMYLong(2024, 7, 1));
    ReleaseEntity(entry);
}

TEST_F(EntryFieldTest, ForeignPaymentsTakeTheOwnAddressFromTheOpenAccount)
{
    fOwn->SetZusatz("Abteilung 3");
    fOwn->SetStrasse("Hauptstr. 1");
    fOwn->SetOrt("Koeln");
    fOwn->Save(nullptr, 0);
    for (const bool booked : {false, true}) {
        SCOPED_TRACE(booked ? "booked" : "open");
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtAuslandUeberweisung);
        entry->SetAuslandEigenZusatz("Eigener Zusatz");
        entry->SetAuslandEigenStrasse("Eigene Strasse");
        entry->SetAuslandEigenOrt("Eigener Ort");
        // Sixty characters go in and 54 come back, so a longer bank name is cut and not refused.
        entry->SetAuslandBankName(std::string(60, 'n'));
        entry->SetEigenkontoID(fOwn->GetID());
        if (booked)
            entry->fValutaDatum = MakeDMYLong(2024, 3, 1);
        // The open entry must show the account's address although it has one of its own. Once
        // booked it shows its own, so a later change of the account does not alter a finished
        // payment.
        EXPECT_EQ(entry->GetAuslandEigenZusatz(), booked ? "Eigener Zusatz" : "Abteilung 3");
        EXPECT_EQ(entry->GetAuslandEigenStrasse(), booked ? "Eigene Strasse" : "Hauptstr. 1");
        EXPECT_EQ(entry->GetAuslandEigenOrt(), booked ? "Eigener Ort" : "Koeln");
        EXPECT_EQ(entry->GetAuslandBankName(), std::string(54, 'n'));
        ReleaseEntity(entry);
    }
    // A plain transfer has no foreign part. Setting a foreign field on it is without effect and
    // without error, and reading gives an empty name and the euro as the currency.
    TKontoeintrag* transfer = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    transfer->SetAuslandBankName("ohne Erweiterung");
    EXPECT_EQ(transfer->GetAuslandBankName(), "");
    EXPECT_EQ(transfer->GetAuslandKontoWaehrung(), kWaehrungEUR);
    ReleaseEntity(transfer);
}

// ---- codes, text keys and the schedule

TEST(EntryCodes, PurposeCodesAndTextKeys)
{
    // The plain tests from here on have no fixture, so each starts the entry units itself before
    // it creates an entry.
    StartEntryUnits();
    auto* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    struct IsoCase {
        int32_t code;
        const char* purpose;
        const char* iso;
    };
    // Number 2 is the one where the purpose text decides: Rente or Pension in any mix of case
    // gives PENS, other text gives SALA. The remaining numbers have one fixed code each, and 7 and
    // 0 have none.
    const IsoCase isoCases[] = {
        {2, "Rente Maerz", "PENS"}, {2, "rEnTe", "PENS"},    {2, "PENSION", "PENS"}, {2, "Gehalt", "SALA"},
        {1, "", "RINP"},            {3, "", "CBFF"},         {4, "", "CBFF"},        {5, "", "GOVT"},
        {6, "", "CHAR"},            {7, "", ""},             {0, "", ""},
    };
    for (const IsoCase& c : isoCases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.purpose);
        entry->fPurposeCode = c.code;
        entry->fVerwendungszweck = c.purpose;
        std::string iso;
        PurposeCodeToText(entry->GetISOPurposeCode(), iso);
        EXPECT_EQ(iso, c.iso);
        EXPECT_EQ(entry->GetTextschluesselCode(), c.code);
        EXPECT_EQ(entry->GetISOPurposeCodeText(), "") << "a national number is no ISO text";
    }
    struct NationalCase {
        const char* iso;
        int16_t number;
    };
    // The way back is not an exact inverse. Three ISO codes share the number 5, and CBFF gives 4
    // although 3 leads to CBFF as well. OTHR has no national number and gives 0, yet its ISO text
    // is kept.
    for (const NationalCase& c : {NationalCase{"BENE", 5}, NationalCase{"GOVT", 5}, NationalCase{"SSBE", 5},
                                  NationalCase{"CBFF", 4}, NationalCase{"CHAR", 6}, NationalCase{"PAYR", 2},
                                  NationalCase{"PENS", 2}, NationalCase{"SALA", 2}, NationalCase{"RINP", 1},
                                  NationalCase{"OTHR", 0}}) {
        entry->SetPurposeCodeText(c.iso);
        EXPECT_EQ(entry->GetTextschluesselCode(), c.number) << c.iso;
        EXPECT_EQ(entry->GetISOPurposeCodeText(), c.iso);
    }
    // Small letters are stored as capitals, one byte a letter with the first one highest: S 53, A
    // 41, L 4C, A 41. A text of three letters is no code and clears the value, so the SALA from
    // before must not remain.
    entry->SetPurposeCodeText("sala");
    EXPECT_EQ(entry->GetPurposeCodeValue(), 0x53414C41);
    EXPECT_EQ(entry->GetPurposeCode(), "SALA");
    entry->SetPurposeCodeText("GDD");
    EXPECT_EQ(entry->GetPurposeCodeValue(), 0);
    EXPECT_EQ(entry->GetPurposeCode(), "");

    // A standing order online with number 1 has no key addition.
    entry->fPurposeCode = 1;
    entry->fAuftragsart = 6;
    entry->fStatus = 4;
    EXPECT_EQ(entry->GetTextschluesselErgaenzung(0), "");
    entry->fStatus = 1;
    // Only the status differs from the case before. Away from the online channel the same order
    // has the addition "000".
    EXPECT_EQ(entry->GetTextschluesselErgaenzung(0), "000");
    // The number 1 is a single digit, but the text key is written with two.
    EXPECT_EQ(entry->GetTextschluessel().size(), 2u);
    ReleaseEntity(entry);
}

TEST(EntryCodes, TheScheduleOfEveryCode)
{
    StartEntryUnits();
    auto* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    entry->fAusfuehrungsdatum = MakeDMYLong(2024, 6, 13); // a Thursday
    struct Range {
        int16_t from;
        int16_t to;
        const char* unit;
        int16_t period;
        int16_t dayOffset; // the day is code - offset, or a fixed day when day is set
        int16_t day;
    };
    // Each block of thirty codes stands for days 1 to 30 at one interval, and the offset takes the
    // code back to the day: code 60 is every two months on day 60 - 49 = 11, code 115 every three
    // months on day 115 - 99 = 16. Day 99 marks the month end. Weekly codes carry no day, so it
    // comes from the execution date, where Thursday is 4.
    const Range ranges[] = {
        {1, 30, "M", 1, 0, 0},      {31, 32, "M", 1, 0, 99},    {40, 40, "W", 1, 0, 4},
        {41, 41, "W", 2, 0, 4},     {50, 79, "M", 2, 49, 0},    {80, 81, "M", 2, 0, 99},
        {90, 90, "M", 3, 0, 99},    {91, 91, "M", 6, 0, 99},    {92, 92, "M", 12, 0, 99},
        {100, 129, "M", 3, 99, 0},  {130, 130, "M", 3, 0, 99},  {131, 160, "M", 6, 130, 0},
        {161, 161, "M", 6, 0, 99},  {162, 191, "M", 12, 161, 0}, {192, 192, "M", 12, 0, 99},
    };
    // The loop also runs through the codes no range holds, such as 0, 33 to 39, 42 to 49 and 193
    // to 200. For these the expectation stays at an empty unit with period and day 0.
    for (int16_t code = 0; code <= 200; ++code) {
        std::string unit = "";
        int16_t period = 0;
        int16_t day = 0;
        for (const Range& r : ranges)
            if (code >= r.from && code <= r.to) {
                unit = r.unit;
                period = r.period;
                day = r.day != 0 ? r.day : static_cast<int16_t>(code - r.dayOffset);
            }
        entry->fTurnusCode = code;
        // The results start with values no schedule has, so a code for which GetTurnus leaves one
        // of them unwritten is noticed.
        std::string gotUnit = "x";
        int16_t gotPeriod = -1;
        int16_t gotDay = -1;
        entry->GetTurnus(gotUnit, gotPeriod, gotDay);
        EXPECT_EQ(gotUnit, unit) << code;
        EXPECT_EQ(gotPeriod, period) << code;
        EXPECT_EQ(gotDay, day) << code;
    }

    struct BankCase {
        const char* memo;
        const char* unit;
        int16_t period;
        int16_t day;
    };
    // A part counts only when a plus sign closes it. "M+3+15+" gives all three, "W+1+5" loses its
    // day, "M+3" its period, and "M" alone gives nothing. The blank after the colon belongs to the
    // marker, so "DAUERAUFTRAG:M" is not found.
    const BankCase bankCases[] = {
        {"Miete DAUERAUFTRAG: M+3+15+ weiter", "M", 3, 15},
        {"DAUERAUFTRAG: W+1+5", "W", 1, 0},
        {"DAUERAUFTRAG: M+3", "M", 0, 0},
        {"DAUERAUFTRAG: M", "", 0, 0},
        {"DAUERAUFTRAG:M+1+1+", "", 0, 0},
        {"", "", 0, 0},
    };
    // For an entry from the bank the schedule is read from the memo and no longer from the
    // schedule code, which still holds 200 from the loop above.
    entry->fVonBank = true;
    for (const BankCase& c : bankCases) {
        entry->fNotiz = c.memo;
        std::string unit;
        int16_t period = -1;
        int16_t day = -1;
        entry->GetTurnus(unit, period, day);
        EXPECT_EQ(unit, c.unit) << c.memo;
        EXPECT_EQ(period, c.period) << c.memo;
        EXPECT_EQ(day, c.day) << c.memo;
    }
    ReleaseEntity(entry);
}

TEST(EntryCodes, TheLastExecutionMovesOnByTheSchedule)
{
    StartEntryUnits();
    auto* entry = new TKontoeintrag();
    entry->InitKontoeintrag(kKontoeintragType, 0, kArtUeberweisung, nullptr);
    // Monthly on the 15th.
    entry->fTurnusCode = 15;
    entry->fAusfuehrungsdatum = MakeDMYLong(2024, 1, 15);
    entry->fBuchungsdatum = MakeDMYLong(2024, 1, 17);
    struct Case {
        bool repeats;
        int16_t count;
        DMYLong want;
    };
    // The first execution counts, so four monthly ones from 15 January end on 15 April. Counts of
    // 1 and 0 both stay on the first date, and without repetition the count is ignored. With 32767
    // there is no last date and the field becomes 0.
    for (const Case& c : {Case{false, 5, MakeDMYLong(2024, 1, 15)}, Case{true, 1, MakeDMYLong(2024, 1, 15)},
                          Case{true, 0, MakeDMYLong(2024, 1, 15)}, Case{true, 4, MakeDMYLong(2024, 4, 15)},
                          Case{true, 32767, 0}}) {
        entry->fWiederholung = c.repeats;
        entry->fAnzahlAusfuehrungen = c.count;
        entry->BerechneLetzteAusfuehrung();
        EXPECT_EQ(entry->fLetzteAusfuehrung, c.want) << c.repeats << " " << c.count;
    }
    entry->fWiederholung = false;
    // Three different dates are set, the 15th, 17th and 18th, so the result shows which one was
    // taken: with an account-book date present it is the booking date, not the execution date.
    entry->fKontobuchDatum = MakeDMYLong(2024, 1, 18);
    entry->BerechneLetzteAusfuehrung();
    EXPECT_EQ(entry->fLetzteAusfuehrung, MakeDMYLong(2024, 1, 17)) << "an account-book entry's booking date";
    ReleaseEntity(entry);
}

// ---- references

TEST(EntryReferences, StructuredReferencesAgreeWithStdnumOnEveryCheckDigit)
{
    if (!PythonHasModule("stdnum"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    StartEntryUnits();
    auto* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    // A fixed seed gives the same references in each run, so a mismatch can be repeated.
    std::mt19937 random(1107);
    std::ostringstream input;
    std::vector<bool> ours;
    for (int n = 0; n < 500; ++n) {
        std::string body;
        for (int i = 0; i < 12; ++i)
            body += static_cast<char>('0' + random() % 10);
        // Each body of twelve digits is tried with all ten check digits, of which the method
        // accepts exactly one. That makes 5000 references and tests refusal nine times as often as
        // acceptance.
        for (char check = '0'; check <= '9'; ++check) {
            const std::string reference = body + check;
            input << reference << '\n';
            ours.push_back(entry->IsStrukturierteReferenzGueltig(7, reference));
        }
    }
    // All references go to one Python process, one a line, and it answers with one line each in
    // the same order. The verdicts collected above are written in the same form, so a single
    // comparison of strings covers them all.
    const std::string output = RunPythonScript(R"PY(
import sys
from stdnum.iso7064 import mod_11_10
for line in sys.stdin:
    print(1 if mod_11_10.is_valid(line.strip()) else 0)
)PY",
                                               input.str());
    std::string expected;
    for (const bool valid : ours)
        expected += valid ? "1\n" : "0\n";
    EXPECT_EQ(output, expected);
    // Type 7 also refuses twelve digits in place of thirteen and a letter among them. Type 3 has
    // no check digit to test and takes any text.
    EXPECT_FALSE(entry->IsStrukturierteReferenzGueltig(7, "123456789012"));
    EXPECT_FALSE(entry->IsStrukturierteReferenzGueltig(7, "12345678901a3"));
    EXPECT_TRUE(entry->IsStrukturierteReferenzGueltig(3, "beliebig"));
    ReleaseEntity(entry);
}

TEST(EntryReferences, CreditorReferencesAgreeWithStdnum)
{
    if (!PythonHasModule("stdnum"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    StartEntryUnits();
    OpenApplicationResources();
    const std::string folder = zentavo_test_paths::NorvakDir();
    // The empty folder is tested first, so loading is tried only with a path. IsRFReferenz needs
    // this library for its check digits, and without it the comparison would say nothing about the
    // entry's own code.
    if (folder.empty() || !zentavo::LoadNorvakLibrary(folder))
        GTEST_SKIP() << "the check-digit library is not built";
    // References made with mod 97-10, right and off by one, plain and in
    // groups of four; stdnum judges each.
    const std::string made = RunPythonScript(R"PY(
import random
from stdnum.iso7064 import mod_97_10
from stdnum import iso11649
random.seed(1107)
chars = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'
for n in range(300):
    body = ''.join(random.choice(chars) for _ in range(random.randint(1, 21)))
    check = mod_97_10.calc_check_digits(body + 'RF')
    for digits in (check, '%02d' % ((int(check) + 1) % 100)):
        ref = 'RF' + digits + body
        grouped = ' '.join(ref[i:i + 4] for i in range(0, len(ref), 4))
        for text in (ref, grouped):
            print('%d\t%s' % (1 if iso11649.is_valid(text) else 0, text))
)PY",
                                             "");
    // With no output the loop below would not run once and none of its comparisons would be made.
    ASSERT_FALSE(made.empty());
    auto* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    std::istringstream lines(made);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // The line begins with the verdict of stdnum, then one tab, so the reference starts at the
        // third character. It may contain blanks and is therefore not read word by word.
        const bool valid = line[0] == '1';
        const std::string text = line.substr(2);
        EXPECT_EQ(entry->IsRFReferenz(text), valid) << text;
        ++count;
    }
    // 300 bodies, each with the right and the shifted check digits, each plain and in groups of
    // four: 300 * 2 * 2.
    EXPECT_EQ(count, 1200);
    // These fail by their form alone, before any check digit is computed: no body after the
    // digits, a missing digit, a wrong or small-letter prefix, and a letter in the check digits.
    // The last one has 26 characters without its blanks, one more than the 25 allowed.
    for (const char* refused : {"RF18", "RF1", "XX18539007547034", "rf18539007547034", "RFA8539007547034",
                                "RF18 5390 0754 7034 1234 5678 90"}) {
        EXPECT_FALSE(entry->IsRFReferenz(refused)) << refused;
        EXPECT_FALSE(entry->IsRFReferenzSyntax(refused)) << refused;
    }
    EXPECT_TRUE(entry->IsRFReferenz("RF18 5390 0754 7034"));
    ReleaseEntity(entry);
}

// ---- the bank text's journal number

TEST(EntryBankText, TheLastValidMarkerGivesTheJournalNumber)
{
    StartEntryUnits();
    auto* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
    struct Case {
        std::string text;
        int16_t position;
        const char* number;
        std::string without;
    };
    // Positions count from 1 and name the blank before the word: SEPA-UEBERWEISUNG has 17
    // characters, so the marker is at 18. Only the last marker is looked at. If its number is
    // missing the result is 0, even though an earlier marker has one. Eleven digits are too many
    // and count as no number. Cutting out the number leaves one blank, or the line break that
    // followed it.
    const Case cases[] = {
        {"SEPA-UEBERWEISUNG Primanota 123 Ende", 18, "123", "SEPA-UEBERWEISUNG Ende"},
        {"A Primanota 1 B Primanota 22 C", 16, "22", "A Primanota 1 B C"},
        {"GUTSCHRIFT Primanota 4711\rZeile 2", 11, "4711", "GUTSCHRIFT\rZeile 2"},
        {"GUTSCHRIFT Primanota 12345678901", 0, "", "GUTSCHRIFT Primanota 12345678901"},
        {"GUTSCHRIFT Primanota ", 0, "", "GUTSCHRIFT Primanota "},
        {"A Primanota 1 B Primanota ", 0, "", "A Primanota 1 B Primanota "},
        {"GUTSCHRIFT ohne Nummer", 0, "", "GUTSCHRIFT ohne Nummer"},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        entry->SetBankText(c.text);
        std::string number;
        int16_t after = 0;
        EXPECT_EQ(entry->FindePrimanota(number, after), c.position);
        // Number and end position mean something only when a marker was found. The marker is the
        // word with a blank on both sides, 9 + 2 = 11 characters, so the number starts 11 after
        // the position.
        if (c.position != 0) {
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(after, c.position + 11);
        }
        EXPECT_EQ(entry->GetPrimanota(), c.number);
        EXPECT_EQ(entry->GetBankTextOhnePrimanota(), c.without);
    }
    ReleaseEntity(entry);
}

// ---- purpose text

TEST(EntryPurpose, TheFormatCheckNamesLinesAndWidth)
{
    StartEntryUnits();
    OpenApplicationResources();
    const std::string fiveLines = "eins\rzwei\rdrei\rvier\rfuenf";
    std::string message;
    // Five lines against four allowed must fail. The message has to name both limits, which shows
    // that the placeholders of the text were filled in.
    EXPECT_FALSE(CheckVerwendungszweckFormat(false, 4, 27, fiveLines, message));
    EXPECT_NE(message.find('4'), std::string::npos) << message;
    EXPECT_NE(message.find("27"), std::string::npos) << message;
    EXPECT_EQ(message.find("^0"), std::string::npos) << message;
    // Success empties the message, which still held the text of the failure before.
    EXPECT_TRUE(CheckVerwendungszweckFormat(false, 5, 27, fiveLines, message));
    EXPECT_EQ(message, "");
    // 0 lines means no limit on their number, so the five lines pass.
    EXPECT_TRUE(CheckVerwendungszweckFormat(false, 0, 27, fiveLines, message));
    EXPECT_TRUE(CheckVerwendungszweckFormat(true, 1, 140, std::string(140, 'a'), message));
    EXPECT_FALSE(CheckVerwendungszweckFormat(true, 1, 140, std::string(141, 'a'), message));

    auto* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    // Sixty characters break into 27, 27 and 6, and the x after the carriage return makes the
    // fourth line. A transfer takes two, so the check fails until the status changes to one that
    // takes 14.
    entry->SetVerwendungszweck(std::string(60, 'z') + "\rx");
    EXPECT_EQ(entry->GetVerwendungszweck(1), std::string(27, 'z')) << "two lines of 27 for a transfer";
    EXPECT_EQ(entry->GetVerwendungszweckZeilenzahl(), 4);
    EXPECT_FALSE(entry->CheckVerwendungszweckZeile(message));
    entry->fStatus = 2; // a payment file takes 14 lines
    EXPECT_TRUE(entry->CheckVerwendungszweckZeile(message));
    ReleaseEntity(entry);
}

// ---- SEPA keyword lines

TEST(EntrySepaTags, KeywordLinesOfStoredTagsMoveIntoTheirFields)
{
    StartEntryUnits();
    // The kernel must be running before the keyword texts are asked for, and it stays alive to the
    // end of the test because the extraction works with the same texts.
    entrykerneltest::KernelWithStatements kernel;
    ASSERT_TRUE(kernel.Started()) << "the kernel was started already";
    // The keywords are taken from the kernel by number and not written out here, so the test
    // follows whatever wording the kernel uses.
    const std::string eref = entrykerneltest::KeywordText(3);
    const std::string mref = entrykerneltest::KeywordText(5);
    const std::string purp = entrykerneltest::KeywordText(10);
    const std::string svwz = entrykerneltest::KeywordText(11);
    ASSERT_NE(eref, "9013:3") << "the kernel's keyword texts are missing";
    struct Case {
        const char* name;
        std::string purpose;
        std::string keptPurpose;
        const char* endToEnd;
        const char* mandate;
        const char* purposeCode;
    };
    // A line moves into a field only if its keyword is one the entry keeps. Then it leaves the
    // purpose together with its line break, and lines before and after it stay. The purpose code
    // is stored in capitals, so "rent" becomes RENT. A short or unknown word before the colon is
    // free text, and a line not taken does not stop the search in the next one.
    const std::vector<Case> cases = {
        {"a reference and free text", eref + ": E2E-4711\rMiete Juni", "Miete Juni", "E2E-4711", "", ""},
        {"free text first", "Miete Juni\r" + mref + ": M-1\r" + purp + ": rent", "Miete Juni", "", "M-1", "RENT"},
        {"a keyword under three characters", "AB: x\r" + eref + ": E", "AB: x", "E", "", ""},
        {"a tag the entry does not keep", svwz + ": Miete", svwz + ": Miete", "", "", ""},
        {"no keyword before the colon", "Rechnung: 17", "Rechnung: 17", "", "", ""},
        {"nothing", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
        entry->SetVerwendungszweck(c.purpose);
        // Works on the entry in place: the purpose itself is shortened, so the original text is
        // gone after the call.
        entry->ExtractSepaTags();
        EXPECT_EQ(entry->fVerwendungszweck, c.keptPurpose);
        EXPECT_EQ(entry->GetSepaReferenz(), c.endToEnd);
        EXPECT_EQ(entry->fMandatsreferenz, c.mandate);
        EXPECT_EQ(entry->GetPurposeCode(), c.purposeCode);
        ReleaseEntity(entry);
    }

    // The kernel's one-line SEPA text measures the purpose of a single line.
    std::string message;
    EXPECT_TRUE(CheckVerwendungszweckFormat(true, 1, 140, std::string(140, 'a'), message));
    EXPECT_FALSE(CheckVerwendungszweckFormat(true, 1, 140, std::string(141, 'a'), message));
}

} // namespace entryfieldtest

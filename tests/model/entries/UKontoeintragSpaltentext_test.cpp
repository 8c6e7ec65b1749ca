// The entry's fields as texts and back: every field of every kind written
// as text and imported into a fresh entry gives the same record image; the
// code fields through tag texts and through numbers; the edge cases of the
// text forms; the import marks of the amount columns as one table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "UAuslandExtension.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragSpaltentext.h"
#include "UTagtextList.h"

namespace entrycolumntexttest {

using namespace entrytest;

// Two users by id and name, as the shell will answer.
class ZweiBenutzer : public BenutzerNamen {
public:
    // Ids 7 and 9 are the ones FilledEntry puts into fAngelegtVon and fGeaendertVon. For them the
    // two methods are inverse, so a user written as a name can be read back as its id. An unknown
    // id gives an empty name and an unknown name gives 0.
    std::string NameZuID(int32_t id) override { return id == 7 ? "Anna" : id == 9 ? "Bernd" : ""; }
    int32_t IDZuName(std::string_view name) override { return name == "Anna" ? 7 : name == "Bernd" ? 9 : 0; }
};

// The tag list is given up through its own FreeAll instead of delete. unique_ptr does not call the
// deleter for a null pointer, so no check is needed here.
struct TagListDeleter {
    void operator()(TTagtextList* list) const { list->FreeAll(); }
};
using TagList = std::unique_ptr<TTagtextList, TagListDeleter>;

// Builds the tag texts that ImportFieldText looks names up in. The caller owns the list, which
// must outlive the imports that are handed its raw pointer.
TagList EntryTags()
{
    auto* names = new TTagtextList();
    names->InitTagtextList();
    names->ReadTags(2300);
    return TagList(names);
}

// Adds the two named users to the currency fixture, since the user fields travel as texts too.
class EntryColumnTexts : public EntryCurrencyTest {
public:
    void SetUp() override
    {
        EntryCurrencyTest::SetUp();
        SetBenutzerNamen(&fBenutzer);
    }
    void TearDown() override
    {
        // The registered object is a member of this fixture, so it is taken out before the fixture
        // is destroyed. Otherwise the next test would start with a pointer to a dead object.
        SetBenutzerNamen(nullptr);
        EntryCurrencyTest::TearDown();
    }
    ZweiBenutzer fBenutzer;
};

// An entry of the kind with every field the kind keeps set to something
// other than its default.
TKontoeintrag* FilledEntry(int16_t kind)
{
    // The caller owns the entry and gives it back with ReleaseEntity.
    TKontoeintrag* e = NewKontoeintrag(kKontoeintragType, 0, kind);
    e->SetID(4711);
    // These kinds are given status 4 and the remaining ones status 1, so both values go through
    // the exchange.
    const bool order = kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 9 || kind == 10 || kind == 11;
    e->fStatus = order ? 4 : 1;
    e->fAuftragsart = kind == 2 ? 6 : kind == 9 ? 46 : kind == 11 ? 51 : kind == 10 ? 3 : 0;
    e->fPurposeCode = kind == 2 ? 2 : kind == 3 ? 13 : 0;
    e->fEigenBankcode = "37040044";
    e->fEigenKontonummer = "532013000";
    e->fEigenkontoName = "Erika Mustermann";
    // Kinds 9, 10 and 11 carry a BIC and an IBAN, the others a numeric bank code and account
    // number. Both forms must survive as text.
    if (kind == 9 || kind == 10 || kind == 11) {
        e->SetFremdBankcode("COBADEFFXXX");
        e->SetFremdKontonummer("DE89370400440532013000");
    } else {
        e->SetFremdBankcode("10020030");
        e->SetFremdKontonummer("1234567");
    }
    e->fFremdkontoName = "Max Mustermann";
    // Lines inside a text field are separated by \r. Purpose, address and note each hold one, so a
    // column that loses the line break shows up in the comparison.
    e->fVerwendungszweck = "Miete Mai\rWohnung 3";
    e->fBetragEUR = 12345;
    e->fBetragDM = 24145; // 123,45 EUR in DM, rounded to the cent
    // The date fields each get a day of their own. Two date columns that were swapped on import
    // would therefore change the image. MakeDMYLong takes year, month, day, in spite of its name.
    e->fErfassungsdatum = MakeDMYLong(2024, 5, 2);
    e->fBuchungsdatum = MakeDMYLong(2024, 5, 3);
    e->fAusgefuehrtDatum = MakeDMYLong(2024, 5, 4);
    e->fKontobuchDatum = MakeDMYLong(2024, 5, 5);
    e->fSkontoDatum = MakeDMYLong(2024, 5, 6);
    e->fGebuchtDatum = MakeDMYLong(2024, 5, 7);
    e->fValutaDatum = MakeDMYLong(2024, 5, 8);
    e->fSkontoAbsolut = true;
    // The two balance fields hold a discount on ordinary entries: 2,00 EUR is 3,91 DM. With
    // fSkontoAbsolut set it is an amount, not a percentage.
    e->fSaldoDM = 391;
    e->fSaldoEUR = 200;
    // These two kinds get a balance instead: 1000,00 EUR is 1955,83 DM.
    if (kind == 20 || kind == 22) {
        e->fSaldoDM = 195583;
        e->fSaldoEUR = 100000;
    }
    e->fWiederholung = true;
    e->fAnzahlAusfuehrungen = 12;
    // Code 105 is the quarterly schedule on the 6th: the codes from 100 count the days of a
    // three-month period, so 105 - 99 = 6.
    e->fTurnusCode = 105;
    e->fFremdAdresse = "Zusatz\rHauptstr. 1\r12345 Berlin\rDE";
    e->fErfassungsort = "Berlin";
    e->fSchecknummer = 4002;
    e->fNotiz = "Notiz\rzweite Zeile";
    e->fGesperrt = true;
    e->fTAN = 123456;
    e->fTANErweiterung = 42;
    e->fAngelegtVon = 7;
    e->fGeaendertVon = 9;
    e->fPrimanota = 9911;
    e->SetWaehrung(kWaehrungEUR);
    e->fZusatztext = "Zusatztext";
    e->fAusfuehrungsdatum = MakeDMYLong(2024, 5, 9);
    e->fLetzteAusfuehrung = MakeDMYLong(2025, 5, 10);
    e->fTerminSammelKennung = true;
    e->fVonBank = true;
    e->fZusatzkennzeichen = true;
    e->fSepaReferenz = "REF-2024/05";
    e->fMandatsreferenz = "MANDAT-1";
    e->fMandatsdatum = MakeDMYLong(2020, 2, 1);
    e->fSequenzTyp = 3;
    e->fGlaeubigerID = "DE98ZZZ09999999999";
    e->fBankReferenz = "BANKREF";
    e->fKundenReferenz = "KUNDENREF";
    e->fRueckgabeReferenz = "RUECK";
    e->fGegenbuchungAutomatisch = false;
    // GetAuslandExtension gives null for a kind without the foreign payment part, and the block is
    // then skipped. Fields 8001 to 8027 are the ones later compared for it.
    if (TAuslandExtension* x = e->GetAuslandExtension()) {
        x->fZahlungsart = 13;
        x->fEigenZusatz = "Eigen Zusatz";
        x->fBankName = "Bank of Somewhere";
        x->fBankLand = "US";
        x->fEntgeltKonto = "99887766";
        x->fEntgeltBankID = 37040044;
        x->fEntgeltWaehrung = kWaehrungEUR;
        x->fBankBIC = "CHASUS33";
        x->fFirmennummer = 1234;
        x->fWeisungsschluessel[0] = 2;
        x->fEntgeltregelung = 2;
        x->fReferenz = "AUSLANDREF";
        x->fZusatzcode = 1;
        x->fBundesland = 5;
        x->fOrdervermerk1 = "Vermerk";
    }
    return e;
}

// The field numbers in the order they are imported: 1 to 56, five single ones and 8001 to 8027, 88
// in all. Field 1, the kind, comes first, so the later columns meet an entry whose kind is already
// settled.
std::vector<int16_t> ExchangedFields()
{
    std::vector<int16_t> fields;
    for (int16_t f = 1; f <= 56; ++f)
        fields.push_back(f);
    for (int16_t f : {103, 5015, 5016, 5017, 5018})
        fields.push_back(f);
    for (int16_t f = 8001; f <= 8027; ++f)
        fields.push_back(f);
    return fields;
}

TEST_F(EntryColumnTexts, EveryFieldOfEveryKindSurvivesTheTextExchange)
{
    // A set day keeps the result from depending on when the test runs.
    SetTodayForTesting([] { return MakeDMYLong(2024, 5, 15); });
    TagList tags = EntryTags();
    for (int16_t kind : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 20, 22}) {
        // A fresh pair of entries is made for each format, so nothing left from format 3 can hide
        // a field that format 4 fails to carry.
        for (int16_t format : {3, 4}) {
            TKontoeintrag* original = FilledEntry(kind);
            TKontoeintrag* copy = NewKontoeintrag(kKontoeintragType, 0, kind);
            for (int16_t field : ExchangedFields()) {
                std::string text;
                original->GetColumnText(field, format, text);
                // These three may come out empty for a kind without a balance, and the import
                // takes 5015 only on balance entries. The column is then left out. For the other
                // fields an empty text must be accepted as well.
                if (field == 5015 || field == 5016 || field == 5017)
                    if (text.empty())
                        continue;
                EXPECT_TRUE(copy->ImportFieldText(field, text, tags.get()))
                    << "kind " << kind << " format " << format << " field " << field << " text \"" << text << "\"";
            }
            // The amount columns only leave marks while they are read, because their order is
            // free. This call settles currency and amounts from the marks, so it has to come after
            // the last column and before the image is written.
            EXPECT_TRUE(copy->CompleteImportBetraege()) << kind;
            copy->SetID(original->GetID());
            Image a = WriteImage(original, kKontoeintragRecordLength);
            Image b = WriteImage(copy, kKontoeintragRecordLength);
            // The change stamp is the writing's own.
            for (int32_t at = 1074; at < 1086; ++at)
                a[static_cast<size_t>(at)] = b[static_cast<size_t>(at)] = 0;
            // Only the first differing byte is reported, since one shifted field would otherwise
            // flood the output. Both images have the same length, so one size serves for both.
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i] != b[i]) {
                    ADD_FAILURE() << "kind " << kind << " format " << format << ": image differs at offset " << i;
                    break;
                }
            // The image covers the kKontoeintragRecordLength bytes of the entry record. The
            // foreign payment fields are therefore compared by their texts as well.
            if (kind == kArtAuslandUeberweisung) {
                for (int16_t field = 8001; field <= 8027; ++field) {
                    std::string x, y;
                    original->GetColumnText(field, format, x);
                    copy->GetColumnText(field, format, y);
                    EXPECT_EQ(x, y) << "foreign field " << field;
                }
            }
            ReleaseEntity(copy);
            ReleaseEntity(original);
        }
    }
}

TEST_F(EntryColumnTexts, CodeFieldsReadTagTextsAndNumbers)
{
    TagList tags = EntryTags();
    struct Case {
        const char* what;
        int16_t field;
        const char* text;
        bool ok;
        int16_t expected;
        // A pointer to member lets each row name the field it checks. It reaches int16_t members
        // only, which is what the code fields are.
        int16_t TKontoeintrag::*member;
    };
    // Where a row is refused, the expected value is the one a new entry of kind 2 starts with:
    // kind 2, status 1, schedule 1, sequence 0, count 1. A refusal must not leave a half-read
    // value behind.
    const Case cases[] = {
        {"kind by tag", 1, "SEPA-Lastschrift", true, 11, &TKontoeintrag::fEintragsart},
        {"kind by number", 1, "9", true, 9, &TKontoeintrag::fEintragsart},
        {"the old number 21 is kind 16", 1, "21", true, 16, &TKontoeintrag::fEintragsart},
        {"the old number 23 is kind 17", 1, "23", true, 17, &TKontoeintrag::fEintragsart},
        {"no kind 12", 1, "12", false, 2, &TKontoeintrag::fEintragsart},
        {"channel by tag", 2, "Datei", true, 2, &TKontoeintrag::fStatus},
        {"channel 5 refused", 2, "5", false, 1, &TKontoeintrag::fStatus},
        {"order type by tag", 3, "SEPA-Dauerauftrag", true, 46, &TKontoeintrag::fAuftragsart},
        {"schedule by tag", 25, "viertelj\x8A" "hrlich am 6.", true, 105, &TKontoeintrag::fTurnusCode},
        {"schedule by number", 25, "192", true, 192, &TKontoeintrag::fTurnusCode},
        {"empty schedule is 1", 25, "", true, 1, &TKontoeintrag::fTurnusCode},
        {"schedule 33 refused", 25, "33", false, 1, &TKontoeintrag::fTurnusCode},
        {"sequence by tag", 52, "Folgelastschrift", true, 2, &TKontoeintrag::fSequenzTyp},
        {"sequence 5 refused", 52, "5", false, 0, &TKontoeintrag::fSequenzTyp},
        {"empty execution count is 1", 24, "", true, 1, &TKontoeintrag::fAnzahlAusfuehrungen},
        {"execution count", 24, "7", true, 7, &TKontoeintrag::fAnzahlAusfuehrungen},
        {"negative execution count refused", 24, "-1", false, 1, &TKontoeintrag::fAnzahlAusfuehrungen},
    };
    for (const Case& c : cases) {
        // Every row gets a new entry, so an accepted value of one row cannot pass for the default
        // of the next.
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 2);
        EXPECT_EQ(entry->ImportFieldText(c.field, c.text, tags.get()), c.ok) << c.what;
        EXPECT_EQ(entry->*c.member, c.expected) << c.what;
        ReleaseEntity(entry);
    }
    // The tag texts the columns write are the ones the import takes.
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 11);
    entry->fSequenzTyp = 4;
    std::string text;
    // The same string serves for both columns. GetColumnText must replace its content, or the
    // second comparison would see both texts joined.
    entry->GetColumnText(52, 4, text);
    EXPECT_EQ(text, "Einmallastschrift");
    entry->GetColumnText(1, 4, text);
    EXPECT_EQ(text, "SEPA-Lastschrift");
    ReleaseEntity(entry);
}

TEST_F(EntryColumnTexts, PurposeCodesAndTanTexts)
{
    TagList tags = EntryTags();
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 2);
    // A two-character text that is neither tag nor valid number is the
    // text key with "000" appended.
    EXPECT_TRUE(entry->ImportFieldText(30, "52", tags.get()));
    // The same entry is used for all purpose codes, so the steps build on each other: the 5 read
    // from "56" is what the refused "51" must leave in place.
    EXPECT_EQ(entry->fPurposeCode, 1) << "52000 is class 1";
    EXPECT_TRUE(entry->ImportFieldText(30, "56", tags.get()));
    EXPECT_EQ(entry->fPurposeCode, 5);
    // "51" is no number the field takes, and its text key 51000 is class
    // 0, which the import does not take from a text key.
    EXPECT_FALSE(entry->ImportFieldText(30, "51", tags.get()));
    EXPECT_EQ(entry->fPurposeCode, 5) << "a refused text leaves the field";
    // Empty is not refused but sets the code back to 0.
    EXPECT_TRUE(entry->ImportFieldText(30, "", tags.get()));
    EXPECT_EQ(entry->fPurposeCode, 0);
    EXPECT_TRUE(entry->ImportFieldText(30, "Spende", tags.get()));
    EXPECT_EQ(entry->fPurposeCode, 6);
    EXPECT_FALSE(entry->ImportFieldText(30, "9", tags.get())) << "8 to 11 are no national codes";

    struct Tan {
        const char* text;
        bool ok;
        const char* back; // the text field 32 writes afterwards
    };
    // Up to six digits are a number and come back padded to six, so "42" gives "000042". "0123456"
    // has to be kept as characters, as a number would lose its leading zero. Refused rows expect
    // an empty text because a new entry has no TAN.
    const Tan tans[] = {
        {"", true, ""},
        {"123456", true, "123456"},
        {"42", true, "000042"},
        {"-1", true, ""},          // a plain number, the empty TAN
        {"AB12", true, "AB12"},    // packed, written back unchanged
        {"0123456", true, "0123456"}, // seven characters starting with 0
        {"X1Y2Z3W", true, "X1Y2Z3W"},
        {"ABCDEFGHI", false, ""},  // nine characters: refused
        {"ABCDEFGH", false, ""},   // eight
    };
    for (const Tan& t : tans) {
        TKontoeintrag* e = NewKontoeintrag(kKontoeintragType, 0, 2);
        EXPECT_EQ(e->ImportFieldText(32, t.text, tags.get()), t.ok) << t.text;
        std::string back;
        e->GetColumnText(32, 3, back);
        EXPECT_EQ(back, t.back) << t.text;
        ReleaseEntity(e);
    }
    // A packed TAN takes only an empty extension or -1.
    EXPECT_TRUE(entry->ImportFieldText(32, "AB12", tags.get()));
    EXPECT_FALSE(entry->ImportFieldText(33, "5", tags.get()));
    EXPECT_TRUE(entry->ImportFieldText(33, "-1", tags.get()));
    // Field numbers the import has no use for are answered with false instead of being passed
    // over. 143 is not among ExchangedFields either.
    EXPECT_FALSE(entry->ImportFieldText(143, "EUR 1,00", tags.get()));
    EXPECT_FALSE(entry->ImportFieldText(0, "x", tags.get()));
    EXPECT_FALSE(entry->ImportFieldText(999, "x", tags.get()));
    // A SEPA reference holds at most 35 characters, so this one is a single character too long.
    EXPECT_FALSE(entry->ImportFieldText(49, std::string(36, 'A'), tags.get())) << "36 characters";
    EXPECT_FALSE(entry->ImportFieldText(49, "/REF", tags.get())) << "a reference starting with /";
    ReleaseEntity(entry);
}

TEST_F(EntryColumnTexts, StatementPurposeAndTitles)
{
    TKontoeintrag* statement = NewKontoeintrag(kKontobuchEintragType, 0, kArtKontoauszug);
    // On a statement fSchecknummer holds the statement's number, shown as "Nr. 17" below.
    statement->fSchecknummer = 17;
    statement->fVerwendungszweck = "Mai\r2024";
    statement->fSaldoEUR = 150000;
    std::string text;
    // Format 1 builds a sentence from number, closing balance and purpose, with 150000 cents shown
    // as 1.500,00 and the sign behind. Format 3 gives the purpose alone.
    statement->GetColumnText(12, 1, text);
    // The line break \r is shown as the byte D7. The literal is split after it because a hex
    // escape runs on through following hex digits and would take in "2024".
    EXPECT_EQ(text, "Kontoauszug Nr. 17, neuer Saldo 1.500,00+ EUR Mai\xD7" "2024");
    statement->GetColumnText(12, 3, text);
    EXPECT_EQ(text, "Mai\xD7" "2024");
    statement->GetColumnTitle(13, text);
    EXPECT_EQ(text, "Betrag DM");
    statement->GetColumnTitle(5016, text);
    EXPECT_EQ(text, "Saldo DM");
    statement->GetColumnTitle(139, text);
    EXPECT_EQ(text, "Einnahme");
    // Two of the numbers are mapped to another field, and one that needs no mapping comes back as
    // it is.
    EXPECT_EQ(statement->MapFieldNo(5000), 71);
    EXPECT_EQ(statement->MapFieldNo(158), 70);
    EXPECT_EQ(statement->MapFieldNo(144), 144);
    ReleaseEntity(statement);
}

// A list writes a debit's amount with its kind's sign; read back, the
// stored amount is its size again, whatever the column order. A kind that
// keeps a sign of its own keeps the written one.
TEST_F(EntryColumnTexts, AnAmountWrittenWithItsKindsSignReadsBackAsStored)
{
    struct Case {
        int16_t kind;
        bool amountFirst;
        double stored;
    };
    // Kinds 2 and 9 are debits by their kind, so the minus in "-12,50" is dropped and 1250 is
    // stored. Kind 3 and kArtUmsatz have a sign of their own and store -1250.
    const Case cases[] = {
        {2, false, 1250},  {2, true, 1250},  {9, false, 1250},
        {3, false, -1250}, {kArtUmsatz, false, -1250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.amountFirst ? ", amount first" : ""));
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, c.kind);
        if (c.amountFirst)
            ASSERT_TRUE(entry->ImportFieldText(39, "-12,50", nullptr));
        entry->fEintragsart = c.kind;
        if (!c.amountFirst)
            ASSERT_TRUE(entry->ImportFieldText(39, "-12,50", nullptr));
        ASSERT_TRUE(entry->ImportFieldText(40, "EUR", nullptr));
        ASSERT_TRUE(entry->CompleteImportBetraege());
        EXPECT_EQ(entry->fBetragEUR, c.stored);
        std::string text;
        // The column puts the kind's sign back: 1250 on kind 2 and -1250 on kind 3 both read
        // "-12,50".
        entry->GetColumnText(39, 5, text);
        EXPECT_EQ(text, "-12,50") << "written again as it was";
        ReleaseEntity(entry);
    }
}

// The marks of the amount columns add up whatever their order; the
// currency column decides the currency; both amounts without it are
// refused.
TEST_F(EntryColumnTexts, ImportMarksOfTheAmountColumns)
{
    struct Column {
        int16_t field;
        const char* text;
    };
    // The columns are imported in the order of the vector. For a row that does not complete, the
    // amounts and the currency are not looked at.
    struct Case {
        const char* what;
        std::vector<Column> columns;
        bool completes;
        double dm, eur;
        WaehrungCode currency;
    };
    // A single amount is converted at 1.95583: 19558 / 1.95583 gives 10000 rounded, and 10000 *
    // 1.95583 gives 19558. With both amounts and a currency nothing is converted, so 195,58 stays
    // beside 99,00. Zeros for both amounts mark a row whose result depends on a rate.
    const Case cases[] = {
        {"DM alone", {{13, "195,58"}}, true, 19558, 10000, kWaehrungDEM},
        {"EUR prefix alone", {{13, "EUR 100,00"}}, true, 19558, 10000, kWaehrungEUR},
        {"euro column alone", {{39, "100,00"}}, true, 19558, 10000, kWaehrungEUR},
        {"another currency goes to the euro", {{13, "USD 108,00"}}, true, 0, 0, kWaehrungEUR},
        {"DM then EUR without currency", {{13, "195,58"}, {39, "99,00"}}, false, 19558, 9900, kWaehrungEUR},
        {"DM and EUR with currency DEM", {{13, "195,58"}, {39, "99,00"}, {40, "DEM"}}, true, 19558, 9900,
         kWaehrungDEM},
        {"currency first, then both", {{40, "eur"}, {13, "195,58"}, {39, "99,00"}}, true, 19558, 9900,
         kWaehrungEUR},
        {"EUR amount then currency EUR", {{13, "EUR 100,00"}, {40, "EUR"}}, true, 19558, 10000, kWaehrungEUR},
        {"DM amount with currency EUR", {{13, "195,58"}, {40, "EUR"}}, true, 19558, 10000, kWaehrungEUR},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtGutschrift);
        for (const Column& column : c.columns)
            ASSERT_TRUE(entry->ImportFieldText(column.field, column.text, nullptr)) << c.what << " " << column.text;
        EXPECT_EQ(entry->CompleteImportBetraege(), c.completes) << c.what;
        if (c.completes) {
            // The import marks live in the low byte of fWaehrung, beside the currency itself. They
            // must be gone before the entry is used or stored.
            EXPECT_EQ(entry->fWaehrung & 0xFFu, 0u) << c.what << ": the marks are cleared";
            EXPECT_EQ(entry->GetWaehrung(), c.currency) << c.what;
            if (c.dm != 0 || c.eur != 0) {
                EXPECT_EQ(entry->fBetragDM, c.dm) << c.what;
                EXPECT_EQ(entry->fBetragEUR, c.eur) << c.what;
            } else {
                // The dollar rate is not part of the test. What holds at any rate is that both
                // amounts are positive and that the DM amount is the larger one.
                EXPECT_GT(entry->fBetragEUR, 0) << c.what;
                EXPECT_GT(entry->fBetragDM, entry->fBetragEUR) << c.what;
            }
        }
        ReleaseEntity(entry);
    }
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtGutschrift);
    EXPECT_FALSE(entry->ImportFieldText(39, "DEM 1,00", nullptr)) << "the euro column takes no DM";
    EXPECT_FALSE(entry->ImportFieldText(40, "USD", nullptr));
    EXPECT_FALSE(entry->ImportFieldText(40, "", nullptr));
    EXPECT_TRUE(entry->ImportFieldText(13, "", nullptr)) << "an empty DM column is accepted unchanged";
    // Neither the refused texts nor the empty DM column may leave a mark, or
    // CompleteImportBetraege would count an amount that was never read.
    EXPECT_EQ(entry->fWaehrung & 0xFFu, 0u);
    EXPECT_FALSE(entry->ImportFieldText(22, "-1,00", nullptr)) << "a negative discount";
    ReleaseEntity(entry);
}

TEST_F(EntryColumnTexts, BalanceImportMovesAStatementsAmount)
{
    TKontoeintrag* statement = NewKontoeintrag(kKontobuchEintragType, 0, kArtKontoauszug);
    // Opening balance 1000,00 and amount 1500,00 in both currencies. Importing 1100,00 raises the
    // balance by 10000 cents, and the amount must follow by the same 10000, from 150000 to 160000.
    statement->fBetragEUR = 150000;
    statement->fSaldoEUR = 100000;
    statement->fSaldoDM = 195583;
    statement->fBetragDM = 293375;
    EXPECT_TRUE(statement->ImportFieldText(5015, "EUR 1.100,00", nullptr));
    EXPECT_EQ(statement->fSaldoEUR, 110000);
    EXPECT_EQ(statement->fBetragEUR, 160000) << "the correction stays closing less opening";
    EXPECT_EQ(statement->GetWaehrung(), kWaehrungEUR);
    // The balance lies in the fields that hold a discount on orders. The flag says that they
    // contain an amount and not a percentage.
    EXPECT_TRUE(statement->IsSkontoAbsolut());
    EXPECT_FALSE(statement->ImportFieldText(5015, "1.100,00", nullptr)) << "5015 needs a currency";
    EXPECT_FALSE(statement->ImportFieldText(5016, "EUR 1,00", nullptr)) << "5016 takes no currency";
    TKontoeintrag* transfer = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    EXPECT_FALSE(transfer->ImportFieldText(5015, "EUR 1,00", nullptr)) << "only balance entries";
    ReleaseEntity(transfer);
    ReleaseEntity(statement);
}

} // namespace entrycolumntexttest

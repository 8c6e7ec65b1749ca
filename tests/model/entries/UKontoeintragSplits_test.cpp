// Split lines as a whole: merge and share between entries, scaling,
// negation with a change of kind, the split text with its separators and
// its 255 characters; the filling of a counter entry; entries made from
// bank order data.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UKategorie.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragKategorie.h"

namespace entrysplittest {

using namespace entrytest;

// Fixture for the split lines of an entry. WithLines stores an entry together with its lines and
// keeps it in fEntries; StoredLines reads the lines back through the entry's own list, so a check
// sees what a method left on both entries and not just what it returned.
class SplitTest : public EntryCurrencyTest {
public:
    void TearDown() override
    {
        // The fixture holds one use of each entry made by WithLines and gives it back here, ahead
        // of the base class's teardown. A test that released such an entry itself would give the
        // same use back twice.
        for (TKontoeintrag* entry : fEntries)
            ReleaseEntity(entry);
        fEntries.clear();
        EntryCurrencyTest::TearDown();
    }

    // A stored entry with split lines (category id and amount in cents).
    TKontoeintrag* WithLines(int16_t kind, double dm, const std::map<int32_t, double>& lines)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kind);
        entry->PrepareNew();
        entry->fBetragDM = dm;
        // Half the DM amount, not the fixed euro rate, so the expected numbers stay whole: 40000
        // in DM gives 20000 in EUR.
        entry->fBetragEUR = dm / 2;
        entry->Save(nullptr, 0);
        for (const auto& [kategorie, amount] : lines) {
            // A line is made with the id of its entry, so the entry has to be prepared and saved
            // before this loop. The line object is released once stored; later reads go through
            // the entry's list.
            auto* line = new TKontoeintragKategorie();
            line->IKontoeintragKategorie(0, entry->GetID(), nullptr);
            line->PrepareNew();
            line->fKategorieID = kategorie;
            line->SetBetrag(kWaehrungEUR, amount);
            line->Save(nullptr, 0);
            ReleaseEntity(line);
        }
        fEntries.push_back(entry);
        return entry;
    }

    // The entry's lines by category, as stored.
    static std::map<int32_t, double> StoredLines(TKontoeintrag* entry)
    {
        // Amounts of lines that share a category are added up. The map therefore shows the total
        // per category, not how many lines it is spread over.
        std::map<int32_t, double> lines;
        TKontoeintragKategorieKartei* list = entry->GetKategorieSplits();
        // The list counts from 1 to GetSize() inclusive, and each line fetched from it is released
        // again inside the loop.
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            auto* line = static_cast<TKontoeintragKategorie*>(list->GetEntity(i, 0));
            lines[line->fKategorieID] += line->GetBetragIn(kWaehrungEUR);
            ReleaseEntity(line);
        }
        return lines;
    }

    std::vector<TKontoeintrag*> fEntries;
};

using LineMap = std::map<int32_t, double>;
// Plain ids carried by the lines. The tests that use them store no category record, so the
// operations tested with them work on the id alone.
constexpr int32_t kX = 41;
constexpr int32_t kY = 42;

TEST_F(SplitTest, MergingCombinesLinesOfOneCategory)
{
    // Mode 0 moves the lines over in full: 3000 joins the target's 1000 to make 4000, the 2000
    // arrives as a new line, and the source ends up empty. The differing entry amounts, 10000 and
    // 4000, do not scale anything.
    TKontoeintrag* source = WithLines(kArtGutschrift, 10000, {{kX, 3000}, {kY, 2000}});
    TKontoeintrag* target = WithLines(kArtGutschrift, 4000, {{kX, 1000}});
    target->UebernimmKategorieSplits(source, 0, 0);
    EXPECT_EQ(StoredLines(target), (LineMap{{kX, 4000}, {kY, 2000}}));
    EXPECT_EQ(StoredLines(source), LineMap{});
}

TEST_F(SplitTest, BalanceEntriesCollectorsAndUnknownModesTakeNothing)
{
    // The first four rows refuse because of the target's kind, in mode 0 as well as mode 1. The
    // last row has a kind that does take lines in mode 0, so there it is the mode 2 that is
    // refused.
    struct Case {
        int16_t kind;
        int16_t mode;
    };
    for (const Case& c : {Case{kArtSaldo, 0}, Case{kArtSammelauftrag, 0}, Case{kArtSammler, 1},
                          Case{kArtKontoauszug, 0}, Case{kArtGutschrift, 2}}) {
        TKontoeintrag* source = WithLines(kArtGutschrift, 10000, {{kX, 3000}});
        TKontoeintrag* target = WithLines(c.kind, 4000, {{kY, 1000}});
        // With the share 0.5 a refusal that failed in mode 1 would show on both sides, as half of
        // the 3000 would leave the source. Both entries must keep their lines exactly.
        target->UebernimmKategorieSplits(source, c.mode, 0.5);
        EXPECT_EQ(StoredLines(target), (LineMap{{kY, 1000}})) << c.kind << "/" << c.mode;
        EXPECT_EQ(StoredLines(source), (LineMap{{kX, 3000}})) << c.kind << "/" << c.mode;
    }
}

TEST_F(SplitTest, SharingGivesThePartWithTheSignsOfBothKinds)
{
    // Each row starts with 10000 on the source and 100 on the target. In the first two rows the
    // target's own line for kY is gone afterwards: mode 1 replaces the target's lines, where mode
    // 0 adds to them.
    struct Case {
        const char* what;
        int16_t sourceKind, targetKind;
        double sourceDM, targetDM;
        LineMap target, source;
    };
    const Case cases[] = {
        {"same signs", kArtGutschrift, kArtUmsatz, 20000, 5000, {{kX, 2500}}, {{kX, 7500}}},
        {"opposite signs", kArtUeberweisung, kArtGutschrift, 20000, 5000, {{kX, -2500}}, {{kX, 7500}}},
        {"no DM amount at the target", kArtGutschrift, kArtGutschrift, 20000, 0, {{kY, 100}}, {{kX, 10000}}},
        {"no DM amount at the source", kArtGutschrift, kArtGutschrift, 0, 5000, {{kY, 100}}, {{kX, 10000}}},
    };
    for (const Case& c : cases) {
        TKontoeintrag* source = WithLines(c.sourceKind, c.sourceDM, {{kX, 10000}});
        TKontoeintrag* target = WithLines(c.targetKind, c.targetDM, {{kY, 100}});
        // A quarter of 10000 is 2500, and 7500 stays with the source. Between a transfer and a
        // credit the share arrives as -2500, while the rest keeps its sign. If either entry has a
        // DM amount of 0, neither side changes.
        target->UebernimmKategorieSplits(source, 1, 0.25);
        EXPECT_EQ(StoredLines(target), c.target) << c.what;
        EXPECT_EQ(StoredLines(source), c.source) << c.what;
    }
}

TEST_F(SplitTest, ScalingFollowsAChangedAmount)
{
    struct Case {
        double newAmount, oldAmount;
        LineMap expected;
    };
    // The rows in turn: a difference of 0.00005 counts as no change; 15000 / 10000 scales by 1.5,
    // so 3000 becomes 4500 and -1000 becomes -1500; an old amount of 0 gives no ratio and leaves
    // the lines alone; a new amount of 0 sets the lines to 0 but keeps them.
    const Case cases[] = {
        {10000.00005, 10000, {{kX, 3000}, {kY, -1000}}},
        {15000, 10000, {{kX, 4500}, {kY, -1500}}},
        {5000, 0, {{kX, 3000}, {kY, -1000}}},
        {0, 10000, {{kX, 0}, {kY, 0}}},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = WithLines(kArtGutschrift, 20000, {{kX, 3000}, {kY, -1000}});
        entry->SkaliereKategorieBetraege(c.newAmount, c.oldAmount);
        EXPECT_EQ(StoredLines(entry), c.expected) << c.oldAmount << " to " << c.newAmount;
    }
}

TEST_F(SplitTest, AChangeToASignedKindNegatesTheLines)
{
    // A transfer holds its amount unsigned, a collective order holds it signed. The first change
    // therefore turns 10000 into -10000 and the lines with it, and the change to a debit turns
    // both back.
    TKontoeintrag* entry = WithLines(kArtUeberweisung, 10000, {{kX, 3000}, {kY, 2000}});
    entry->WechsleArtMitBetrag(kArtSammelauftrag);
    EXPECT_EQ(entry->fBetragDM, -10000);
    EXPECT_EQ(StoredLines(entry), (LineMap{{kX, -3000}, {kY, -2000}}));
    entry->WechsleArtMitBetrag(kArtBelastung);
    EXPECT_EQ(entry->fBetragDM, 10000);
    EXPECT_EQ(StoredLines(entry), (LineMap{{kX, 3000}, {kY, 2000}}));
    entry->WechsleArtMitBetrag(kArtGutschrift);
    EXPECT_EQ(StoredLines(entry), (LineMap{{kX, 3000}, {kY, 2000}})) << "between unsigned kinds nothing turns";
}

// A stored category with its amount rule; its id.
int32_t StoredKategorie(const char* name, int16_t mode, double value)
{
    auto* kategorie = new TKategorie();
    kategorie->IKategorie(0, 0, nullptr);
    kategorie->PrepareNew();
    kategorie->fBezeichnung = name;
    // The mode decides how the value is read. The test below uses mode 3, where the value is a
    // share, and mode 1, where it is a fixed amount.
    kategorie->fBetragsModus = mode;
    kategorie->fBetragsWert = value;
    kategorie->Save(nullptr, 0);
    // The id is read while the object is still held, because the pointer must not be used after
    // the release.
    const int32_t id = kategorie->GetID();
    ReleaseEntity(kategorie);
    return id;
}

TEST_F(SplitTest, CategoriesWithARuleRecomputeTheirLines)
{
    // The share is given in hundredths of a percent: 2500 of 10000 is a quarter, and a quarter of
    // the entry's 20000 EUR is the expected 5000.
    const int32_t quarter = StoredKategorie("Ein Viertel", 3, 2500);
    const int32_t fixed = StoredKategorie("Fest", 1, 700);
    // No category is stored under this id, so its line has no rule to follow and must keep its
    // 200.
    const int32_t missing = 999999;
    TKontoeintrag* entry = WithLines(kArtGutschrift, 40000, {{quarter, 100}, {fixed, 300}, {missing, 200}});
    // The same value WithLines has already set, spelled out because the quarter is taken from the
    // EUR amount; from the 40000 in DM it would be 10000.
    entry->fBetragEUR = 20000;
    entry->AktualisiereKategorieBetraege();
    EXPECT_EQ(StoredLines(entry), (LineMap{{quarter, 5000}, {fixed, 300}, {missing, 200}}))
        << "a fixed amount and a missing category stay";
}

TEST_F(SplitTest, TheSplitTextJoinsTheLinesAndStopsAt255Characters)
{
    TKontoeintrag* none = WithLines(kArtGutschrift, 100, {});
    // The old content shows that the method empties the text it is given, even for an entry
    // without lines.
    std::string text = "left over";
    none->GetKategorieText(2, text);
    EXPECT_EQ(text, "");

    LineMap many;
    for (int32_t k = 1; k <= 12; ++k)
        many[100 + k] = 1000.0 * k;
    TKontoeintrag* entry = WithLines(kArtGutschrift, 100, many);
    // The lines' own column texts, in the list's order.
    std::vector<std::string> parts;
    TKontoeintragKategorieKartei* list = entry->GetKategorieSplits();
    for (int32_t i = 1; i <= list->GetSize(); ++i) {
        TEntity* line = list->GetEntity(i, 0);
        std::string name;
        std::string amount;
        line->GetColumnText(1, 2, name);
        line->GetColumnText(2, 2, amount);
        parts.push_back(name + ": " + amount);
        ReleaseEntity(line);
    }
    ASSERT_EQ(parts.size(), 12u);
    for (int16_t format : {2, 0}) {
        // Format 2 puts a carriage return between the lines, format 0 the single character 0xD7.
        const std::string separator = format == 2 ? "\r" : "\xD7";
        std::string joined = parts[0];
        for (size_t i = 1; i < parts.size(); ++i)
            joined += separator + parts[i];
        // Without this the cut would go untested: if all twelve lines fitted, substr(0, 255) would
        // return the whole text and the comparison below would say nothing about the limit.
        ASSERT_GT(joined.size(), 255u) << "the lines must not fit";
        entry->GetKategorieText(format, text);
        // The cut falls at the 255th character wherever that is, even in the middle of a name or
        // an amount.
        EXPECT_EQ(text, joined.substr(0, 255)) << "format " << format;
        // The small entry repeats the first two lines of the large one, 101 with 1000 and 102 with
        // 2000. When everything fits, there is a separator between the lines and none at the end.
        const std::string two = parts[0] + separator + parts[1];
        TKontoeintrag* small = WithLines(kArtGutschrift, 100, {{101, 1000}, {102, 2000}});
        small->GetKategorieText(format, text);
        EXPECT_EQ(text, two) << "format " << format;
    }
}

TEST_F(SplitTest, TheAccountBooksEntriesAreNamedAsTheOthers)
{
    TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    TKontoeintrag* booked = NewKontoeintrag(kKontobuchEintragType, 0, kArtUeberweisung);
    std::string a;
    std::string b;
    order->GetTypeName(a);
    booked->GetTypeName(b);
    EXPECT_EQ(a, b);
    order->GetTypePluralName(a);
    booked->GetTypePluralName(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(booked->GetTypeCode(), kKontobuchEintragType) << "the type code stays";
    ReleaseEntity(order);
    ReleaseEntity(booked);
}

TEST_F(SplitTest, SmallQueriesByKind)
{
    // The flags stand in the order of the queries below. A collective order is not an order itself
    // but counts among the kinds with a collector, and a transfer passes IsGebuchterUmsatz
    // although IsUmsatzArt denies it.
    struct Case {
        int16_t kind;
        bool order, withCollector, turnover, signedAmount, bookedTurnover;
    };
    const Case cases[] = {
        {kArtUeberweisung, true, true, false, false, true}, {kArtScheckEin, true, true, false, false, true},
        {kArtUmsatz, false, false, true, true, true},       {kArtBelastung, false, false, true, false, true},
        {kArtSepaLastschrift, true, true, false, false, true}, {kArtSammelauftrag, false, true, false, true, true},
        {kArtSammler, false, false, false, true, false},    {kArtSaldo, false, false, false, true, false},
        {kArtKontoauszug, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, c.kind);
        entry->fValutaDatum = MakeDMYLong(2024, 1, 1);
        EXPECT_EQ(entry->IsAuftrag(), c.order) << c.kind;
        EXPECT_EQ(entry->IsAuftragsArtMitSammler(), c.withCollector) << c.kind;
        EXPECT_EQ(entry->IsUmsatzArt(), c.turnover) << c.kind;
        EXPECT_EQ(entry->IsBetragMitVorzeichen(), c.signedAmount) << c.kind;
        EXPECT_EQ(entry->IsGebuchterUmsatz(), c.bookedTurnover) << c.kind;
        // The mark overrides the kind: rows that were true before must turn false, the others stay
        // false.
        entry->fImportmarke = true;
        EXPECT_FALSE(entry->IsGebuchterUmsatz()) << "an import-marked entry is not booked";
        ReleaseEntity(entry);
    }
}

TEST_F(SplitTest, ACounterEntryIsFilledFromTheEntry)
{
    auto* giving = new TEigenkonto();
    // The accounts get their ids by hand and are never stored, so the filling has to work from the
    // objects passed in.
    giving->IEigenkonto(21, nullptr);
    auto* receiving = new TEigenkonto();
    receiving->IEigenkonto(22, nullptr);
    receiving->SetBezeichnung("Sparkonto");
    // An open entry describes its own account by the linked one.
    giving->SetBankKennung("20050550");
    giving->SetKontonummer("1234567897");
    giving->SetBezeichnung("Girokonto Hauptkonto");
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    entry->SetEigenkontoEntity(giving);
    entry->fEigenBankcode = "20050550";
    entry->fEigenKontonummer = "1234567897";
    // This name must not reach the counter entry. The check below expects the linked account's
    // "Girokonto Hauptkonto" instead.
    entry->fEigenkontoName = std::string(60, 'N');
    entry->fFremdFormat = 1;
    entry->fVerwendungszweck = "Umbuchung";
    // 1000 times 1.95583, left with its fraction on purpose: the amount has to arrive as it is,
    // without rounding.
    entry->fBetragDM = 1955.83;
    entry->fBetragEUR = 1000;
    entry->SetWaehrung(kWaehrungDEM);
    entry->fSkontoDatum = 5;
    entry->fSaldoDM = 6;
    entry->fSaldoEUR = 7;
    entry->fNotiz = "Notiz";
    entry->fSchecknummer = 42;
    entry->fAusfuehrungsdatum = 8;
    entry->fSepaReferenz = "EREF-1";
    TKontoeintrag* counter = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
    counter->fSepaReferenz = "KEEP";
    counter->FuelleGegenbuchung(entry, receiving);
    // The two sides swap roles: the giving account 21 becomes the other party of the counter
    // entry, and the receiving account 22 its own account.
    EXPECT_EQ(counter->fFremdkontoID, 21);
    EXPECT_TRUE(counter->fFremdIstEigenkonto);
    EXPECT_EQ(counter->fFremdBankcode, "20050550");
    EXPECT_EQ(counter->fFremdKontonummer, "1234567897");
    EXPECT_EQ(counter->fFremdkontoName, "Girokonto Hauptkonto");
    EXPECT_EQ(counter->fEigenkontoID, 22);
    EXPECT_EQ(counter->fEigenkontoName, "Sparkonto");
    EXPECT_EQ(counter->fVerwendungszweck, "Umbuchung");
    EXPECT_EQ(counter->fBetragDM, 1955.83);
    EXPECT_EQ(counter->fBetragEUR, 1000);
    EXPECT_EQ(counter->GetWaehrung(), kWaehrungDEM);
    EXPECT_EQ(counter->fSkontoDatum, 5);
    EXPECT_EQ(counter->fSaldoEUR, 7);
    EXPECT_EQ(counter->fNotiz, "Notiz");
    EXPECT_EQ(counter->fSchecknummer, 42);
    EXPECT_EQ(counter->fAusfuehrungsdatum, 8);
    EXPECT_EQ(counter->fSepaReferenz, "EREF-1");
    EXPECT_EQ(counter->fEintragsart, kArtGutschrift) << "the kind is the caller's";
    // Filled a second time, now with an empty reference: the value from the first filling must
    // survive, whereas "KEEP" was replaced by a filled one.
    entry->fSepaReferenz.clear();
    counter->FuelleGegenbuchung(entry, receiving);
    EXPECT_EQ(counter->fSepaReferenz, "EREF-1") << "an empty reference is not taken";
    counter->fIstGegenbuchung = true;
    counter->fGegenbuchungID = entry->GetID() + 1;
    EXPECT_TRUE(counter->IsVerknuepfteGegenbuchung());
    // A template does not count as linked, although the counter flag and the partner's id are
    // still set.
    counter->fIstVorlage = true;
    EXPECT_FALSE(counter->IsVerknuepfteGegenbuchung());
    ReleaseEntity(counter);
    ReleaseEntity(entry);
    ReleaseEntity(receiving);
    ReleaseEntity(giving);
}

// ---- entries from bank order data

TEST_F(SplitTest, SepaOrdersFromBankDataAreMadeButNotStored)
{
    // Taken before the first entry is made and compared after the last, so the one check at the
    // end covers all three functions.
    const int32_t before = gCurrentDatabase->RecordCount(kKontobuchEintragFile);
    Kontoverbindung connection;
    connection.kontonummer = "999";
    connection.bankleitzahl = "99999999";
    // 70 characters, of which the entry keeps the first 54.
    const std::string longName(70, 'x');
    // The amount comes in whole euros and is held in cents: 12.34 becomes 1234, and 12.34 *
    // 1.95583 = 24.13 gives 2413 in DM. The 0xD7 in the purpose text becomes a carriage return.
    TKontoeintrag* transfer = CreateSepaUeberweisungEintrag(
        4, 34, connection, "ignored", "DE39200505501234567897", "BANKDEFFXXX", longName, 12.34, "EUR",
        "Rechnung 1\xD7Kunde 7", "EREF-9", "SALA", MakeDMYLong(2024, 7, 1));
    EXPECT_EQ(transfer->fEintragsart, kArtSepaUeberweisung);
    EXPECT_EQ(transfer->GetTypeCode(), kKontobuchEintragType);
    EXPECT_FALSE(transfer->IsNew() && transfer->GetID() == 0) << "a new id";
    EXPECT_EQ(transfer->fStatus, 4);
    EXPECT_EQ(transfer->fAuftragsart, 34);
    EXPECT_EQ(transfer->fBetragEUR, 1234);
    EXPECT_EQ(transfer->fBetragDM, 2413) << "12.34 EUR are 24.13 DM";
    EXPECT_EQ(transfer->GetWaehrung(), kWaehrungEUR);
    EXPECT_EQ(transfer->fFremdKontonummer, "DE39200505501234567897");
    EXPECT_EQ(transfer->fFremdBankcode, "BANKDEFFXXX");
    EXPECT_EQ(transfer->fFremdkontoName, std::string(54, 'x'));
    EXPECT_EQ(transfer->fVerwendungszweck, "Rechnung 1\rKunde 7");
    EXPECT_EQ(transfer->fSepaReferenz, "EREF-9");
    EXPECT_EQ(transfer->fPurposeCode, TextToPurposeCode("SALA"));
    EXPECT_EQ(transfer->fEigenkontoID, 0) << "no own account for the connection";
    // The one date passed in fills all four date fields.
    for (DMYLong date : {transfer->fBuchungsdatum, transfer->fAusfuehrungsdatum, transfer->fLetzteAusfuehrung,
                         transfer->fKontobuchDatum})
        EXPECT_EQ(date, MakeDMYLong(2024, 7, 1));

    // Here the amount is in DM, so 0.5 becomes 50 in fBetragDM. The 0 after the two empty texts is
    // the missing date.
    TKontoeintrag* debit = CreateSepaLastschriftEintrag(
        4, 36, connection, "", "DE55120300009876543217", "", "Zahler", 0.5, "DEM", "Beitrag", "", "",
        0, "MANDAT-1", MakeDMYLong(2023, 1, 2), 0, 2, "DE98ZZZ09999999999", "Hauptstr. 1", "12345 Stadt", "DE");
    EXPECT_EQ(debit->fEintragsart, kArtSepaLastschrift);
    EXPECT_EQ(debit->fBetragDM, 50);
    EXPECT_EQ(debit->GetWaehrung(), kWaehrungDEM);
    EXPECT_EQ(debit->fMandatsreferenz, "MANDAT-1");
    EXPECT_EQ(debit->fMandatsdatum, MakeDMYLong(2023, 1, 2));
    EXPECT_EQ(debit->fSequenzTyp, 2);
    EXPECT_EQ(debit->fGlaeubigerID, "DE98ZZZ09999999999");
    // Street, town and country are passed separately and joined in one address field, so only the
    // presence of the street is checked and not the layout.
    EXPECT_NE(debit->fFremdAdresse.find("Hauptstr. 1"), std::string::npos);
    EXPECT_NE(debit->fKontobuchDatum, 0) << "without a date the entry keeps the one it was made with";

    TKontoeintrag* turnover = CreateUmsatzEintrag(nullptr);
    EXPECT_EQ(turnover->fEintragsart, kArtUmsatz);
    EXPECT_EQ(turnover->GetTypeCode(), kKontobuchEintragType);
    EXPECT_FALSE(turnover->fVerwendungszweck.empty()) << "the purpose text of a new turnover";
    EXPECT_EQ(gCurrentDatabase->RecordCount(kKontobuchEintragFile), before) << "nothing stored";
    ReleaseEntity(turnover);
    ReleaseEntity(debit);
    ReleaseEntity(transfer);
}

} // namespace entrysplittest

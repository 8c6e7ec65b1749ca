// The order of each pending entry: which kernel entry its kind, order type,
// collective choice and the account's retrieval mode call for, with which
// values in which order (one golden table over a recording kernel), the
// date ranges of account queries, the name split of foreign transfers and
// the single-booking wish of SEPA collective orders.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "UAusfuehrung.h"
#include "UAusfuehrungAuftraege.h"
#include "UKontoeintrag.h"
#include "UWaehrungCode.h"
#include "UZugangKeys.h"

namespace bridge_auftraege_test {

// Compares kernel calls as text: Werte supplies one full set of order values, BaueKernelAuftraege
// turns it into calls, and Render writes each call as a line that is checked against an expected
// string put together from shared pieces. Tables cover the order kinds and the account queries,
// and single tests cover what the text form hides or what depends on several inputs. The second
// half goes through an output handler whose kernel call is replaced by a recorder, so that
// entries, results and error lines are checked together.
constexpr int32_t Datum(int32_t y, int32_t m, int32_t d) { return y * 65536 + m * 256 + d; }
// Gives the packed date as the decimal text Render produces: the year times 65536, the month times
// 256, plus the day. 3 February 2026 becomes 132776451. Packed this way, dates compare as plain
// numbers.
std::string D(int32_t y, int32_t m, int32_t d) { return std::to_string(Datum(y, m, d)); }

// Tries text and whole number first; what remains must be a double, since std::get throws
// otherwise. Two decimals hide a small deviation in an amount, which is why the exact value has a
// test of its own.
std::string Render(const KernelAuftragsWert& value)
{
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    if (const auto* n = std::get_if<int32_t>(&value))
        return std::to_string(*n);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", std::get<double>(value));
    return buffer;
}

// "entry(a|b|c)" per call, joined by " ; ".
std::string Render(const std::vector<KernelAuftrag>& calls)
{
    std::string out;
    for (const KernelAuftrag& call : calls) {
        if (!out.empty())
            out += " ; ";
        // The reference stands between name and arguments, as in HBCIAddPayPalGetBalance@71(...),
        // so a wrong reference fails the comparison too.
        out += call.entry + "@" + std::to_string(call.refCon) + "(";
        // An empty argument leaves two bars next to each other, so its position still counts.
        for (size_t i = 0; i < call.args.size(); ++i)
            out += (i ? "|" : "") + Render(call.args[i]);
        out += ")";
    }
    return out;
}

// Fills the fields of all order kinds at once. The value an order sends is then visible in its
// line, and a value it sends without need shows up as well. Tests change single fields afterwards.
AuftragsWerte Werte(int16_t kind, int16_t orderType)
{
    AuftragsWerte w;
    w.refCon = 70;
    w.kind = kind;
    w.orderType = orderType;
    w.ownNummer = "1234567";
    w.ownBLZ = "12030000";
    w.ownSub = "01";
    w.ownName = "Eigen GmbH";
    w.ownIBAN = "DE02120300000000202051";
    w.partyNummer = "7654321";
    w.partyBLZ = "10020030";
    w.partyName = "Empfaenger";
    w.partyIBAN = "DE89370400440532013000";
    w.partyBIC = "COBADEFFXXX";
    w.betrag = 1234.29;
    w.waehrung = "EUR";
    w.key = "51";
    w.keyExt = "000";
    w.purpose = "Rechnung 4711";
    w.sepaRef = "E2E-1";
    w.purposeCode = "GDDS";
    w.termin = Datum(2026, 2, 3);
    w.ersteAusfuehrung = Datum(2026, 2, 1);
    w.letzteAusfuehrung = Datum(2027, 1, 1);
    w.turnusEinheit = "M";
    w.turnusIntervall = 1;
    w.turnusTag = 15;
    w.mandatsRef = "MANDAT-1";
    w.mandatsDatum = Datum(2025, 1, 1);
    w.sequenzTyp = 2;
    w.glaeubigerID = "DE98ZZZ09999999999";
    w.anschrift2 = "Hauptstr 1";
    w.anschrift3 = "10115 Berlin";
    w.anschriftLand = "DE";
    w.lastschriftVerfahren = 2;
    w.auftraggeber1 = "A1";
    w.auftraggeber2 = "A2";
    w.auftraggeber3 = "A3";
    w.adresse1 = "F1";
    w.adresse2 = "F2";
    w.adresse3 = "F3";
    w.adressLand = "FR";
    w.partyKontoAusland = "FR7630006000011234567890189";
    w.partyBankAusland = "AGRIFRPP";
    w.spalte8012 = "S8012";
    w.spalte8015 = "S8015";
    // Index 0 is left as it is. The others carry their own number, as text like e5 for 5 or as a
    // whole number like 116 for 16, so a mixed-up column can be read from the failed line.
    for (int i = 1; i < 28; ++i)
        w.ext[size_t(i)] = (i == 1 || i == 12 || i == 15 || (i >= 16 && i <= 19) || i == 21 || i == 24 || i == 25)
                               ? KernelAuftragsWert(int32_t(100 + i))
                               : KernelAuftragsWert("e" + std::to_string(i));
    w.hatKonto = true;
    // A threshold of 0 is what puts the 3 into the collective SEPA lines of the table below.
    w.einzelbuchungSchwelle = 0;
    return w;
}

// These pieces are initialised from top to bottom, so a piece must stand below the ones it is
// joined from.
const std::string OWN = "1234567|280|12030000";
const std::string PARTY = "7654321|280|10020030|Empfaenger";
const std::string SEPAPARTY = "DE89370400440532013000|COBADEFFXXX|Empfaenger";
const std::string MONEY = "1234.29|EUR";
const std::string TAIL = MONEY + "|51|000|Rechnung 4711";
const std::string SINGLE = OWN + "|01|" + PARTY + "|" + TAIL;
// Differs from SINGLE in one place: the own name stands between the bank and the sub-account.
const std::string ITEM = OWN + "|Eigen GmbH|01|" + PARTY + "|" + TAIL;
const std::string TERMIN = D(2026, 2, 3);
// First and last execution, then the unit, the interval and the day of the standing order.
const std::string PERIOD = D(2026, 2, 1) + "|" + D(2027, 1, 1) + "|M|1|15";
// The amount is argument 8 and the currency argument 9, counted from 0. The tests that read single
// arguments rely on this.
const std::string SEPA = OWN + "|01|Eigen GmbH|" + SEPAPARTY + "|" + MONEY + "|Rechnung 4711|E2E-1|GDDS";
const std::string MANDATE = "MANDAT-1|" + D(2025, 1, 1) + "|2|DE98ZZZ09999999999|Hauptstr 1|10115 Berlin|DE";

// The choices are the indices to switch on in SammlerWahl; an empty list leaves all of them off.
struct Row {
    int16_t kind, orderType;
    std::vector<int> choices;
    std::string expected; // empty: the entry is refused
};

// A set choice turns a single order into its collective form: kind 2, type 1 is a single transfer
// by itself and a collective item with choice 2. The choice index belongs to the order type, so
// type 4 of kind 2 listens to 0 and type 4 of kind 3 to 1. For collective debits the booking wish
// stands before the mandate, not at the end.
TEST(OrderSegments, EachKindAndOrderTypeCallsItsEntryWithItsGroupsInOrder)
{
    const std::vector<Row> rows = {
        {2, 1, {}, "HBCIAddEinzelUeberweisung@70(" + SINGLE + ")"},
        {2, 1, {2}, "HBCIAddSammelUeberweisungPosten@70(" + ITEM + ")"},
        {2, 3, {}, "HBCIAddSammelUeberweisungPosten@70(" + ITEM + ")"},
        {2, 4, {}, "HBCIAddTerminUeberweisung@70(" + SINGLE + "|" + TERMIN + ")"},
        {2, 4, {0}, "HBCIAddTerminSammelUeberweisungPosten@70(" + ITEM + "|" + TERMIN + ")"},
        {2, 5, {}, "HBCIAddTerminSammelUeberweisungPosten@70(" + ITEM + "|" + TERMIN + ")"},
        {2, 6, {}, "HBCIAddDauerauftrag@70(" + SINGLE + "|" + PERIOD + ")"},
        {2, 7, {}, "HBCIAddEilUeberweisung@70(" + SINGLE + ")"},
        {2, 7, {4}, "HBCIAddSammelEilUeberweisungPosten@70(" + ITEM + ")"},
        {2, 8, {}, "HBCIAddSammelEilUeberweisungPosten@70(" + ITEM + ")"},
        {2, 9, {}, "HBCIAddUmbuchung@70(" + SINGLE + ")"},
        {2, 10, {}, "HBCIAddUmbuchungReferenzKonto@70(" + SINGLE + ")"},
        {2, 2, {}, ""},
        {3, 1, {}, "HBCIAddEinzelLastschrift@70(" + SINGLE + ")"},
        {3, 1, {3}, "HBCIAddSammelLastschriftPosten@70(" + ITEM + ")"},
        {3, 3, {}, "HBCIAddSammelLastschriftPosten@70(" + ITEM + ")"},
        {3, 4, {1}, "HBCIAddTerminSammelLastschriftPosten@70(" + ITEM + "|" + TERMIN + ")"},
        {3, 5, {}, "HBCIAddTerminSammelLastschriftPosten@70(" + ITEM + "|" + TERMIN + ")"},
        // A dated single debit has no order of its own.
        {3, 4, {}, ""},
        {9, 30, {}, "HBCIAddEuroStandardUeberweisung@70(DE02120300000000202051|Eigen GmbH|" + SEPAPARTY.substr(0, 34) +
                        "|Empfaenger|" + MONEY + "|Rechnung 4711)"},
        {9, 31, {}, "HBCIAddAuslandsUeberweisungOhneMeldeteilIBAN@70(" + OWN +
                        "|Eigen GmbH|01|COBADEFFXXX|Empfaenger|DE89370400440532013000|" + MONEY + "|Rechnung 4711)"},
        {9, 32, {}, "HBCIAddEuroSTPUeberweisung@70(" + OWN + "|Eigen GmbH||01|A2|A3||" + SEPAPARTY + "|F1|F2|F3|||" +
                        MONEY + "|Rechnung 4711|0)"},
        {9, 33, {}, "HBCIAddEUUeberweisung@70(" + OWN + "|Eigen GmbH||01|A2|A3|||" + SEPAPARTY + "|F1|F2|F3|||" +
                        MONEY + "|Rechnung 4711|0)"},
        {9, 34, {}, "HBCIAddSepaEinzelUeberweisung@70(" + SEPA + ")"},
        {9, 34, {5}, "HBCIAddSepaSammelUeberweisung@70(" + SEPA + "|3)"},
        {9, 35, {}, "HBCIAddSepaSammelUeberweisung@70(" + SEPA + "|3)"},
        {9, 38, {}, "HBCIAddSepaTerminUeberweisung@70(" + SEPA + "|" + TERMIN + ")"},
        {9, 38, {8}, "HBCIAddSepaTerminSammelUeberweisung@70(" + SEPA + "|" + TERMIN + "|3)"},
        {9, 39, {}, "HBCIAddSepaTerminSammelUeberweisung@70(" + SEPA + "|" + TERMIN + "|3)"},
        {9, 44, {}, "HBCIAddSepaEinzelEilUeberweisung@70(" + SEPA + ")"},
        {9, 44, {11}, "HBCIAddSepaSammelEilUeberweisung@70(" + SEPA + "|3)"},
        {9, 45, {}, "HBCIAddSepaSammelEilUeberweisung@70(" + SEPA + "|3)"},
        {9, 46, {}, "HBCIAddSepaDauerauftrag@70(" + SEPA + "|" + PERIOD + ")"},
        {9, 47, {}, "HBCIAddSepaEinzelUmbuchung@70(" + SEPA + ")"},
        {9, 36, {}, ""},
        {11, 34, {}, "HBCIAddSepaEinzelLastschrift@70(" + SEPA + "|" + MANDATE + ")"},
        {11, 34, {6}, "HBCIAddSepaSammelLastschrift@70(" + SEPA + "|3|" + MANDATE + ")"},
        {11, 35, {}, "HBCIAddSepaSammelLastschrift@70(" + SEPA + "|3|" + MANDATE + ")"},
        {11, 36, {}, "HBCIAddSepaEinzelFirmenLastschrift@70(" + SEPA + "|" + MANDATE + ")"},
        {11, 36, {7}, "HBCIAddSepaSammelFirmenLastschrift@70(" + SEPA + "|3|" + MANDATE + ")"},
        {11, 37, {}, "HBCIAddSepaSammelFirmenLastschrift@70(" + SEPA + "|3|" + MANDATE + ")"},
        {11, 38, {}, "HBCIAddSepaTerminLastschrift@70(" + SEPA + "|" + TERMIN + "|" + MANDATE + ")"},
        {11, 38, {9}, "HBCIAddSepaTerminSammelLastschrift@70(" + SEPA + "|" + TERMIN + "|3|" + MANDATE + ")"},
        {11, 39, {}, "HBCIAddSepaTerminSammelLastschrift@70(" + SEPA + "|" + TERMIN + "|3|" + MANDATE + ")"},
        {11, 40, {}, "HBCIAddSepaTerminFirmenLastschrift@70(" + SEPA + "|" + TERMIN + "|" + MANDATE + ")"},
        {11, 40, {10}, "HBCIAddSepaTerminSammelFirmenLastschrift@70(" + SEPA + "|" + TERMIN + "|3|" + MANDATE + ")"},
        {11, 41, {}, "HBCIAddSepaTerminSammelFirmenLastschrift@70(" + SEPA + "|" + TERMIN + "|3|" + MANDATE + ")"},
        {11, 42, {}, "HBCIAddSepaTerminCor1Lastschrift@70(" + SEPA + "|" + TERMIN + "|" + MANDATE + ")"},
        {11, 42, {12}, "HBCIAddSepaTerminSammelCor1Lastschrift@70(" + SEPA + "|" + TERMIN + "|3|" + MANDATE + ")"},
        {11, 43, {}, "HBCIAddSepaTerminSammelCor1Lastschrift@70(" + SEPA + "|" + TERMIN + "|3|" + MANDATE + ")"},
        {11, 49, {}, "HBCIAddSepaDauerauftragLastschrift@70(" + SEPA + "|2|MANDAT-1|" + D(2025, 1, 1) +
                         "|2|DE98ZZZ09999999999|" + PERIOD + "|Hauptstr 1|10115 Berlin|DE)"},
        {11, 44, {}, ""},
        {10, 1, {}, ""},
        {5, 1, {}, ""},
    };
    for (const Row& row : rows) {
        // The braces start all choices at false, so nothing carries over from the row before.
        SammlerWahl choices{};
        for (int c : row.choices)
            choices[size_t(c)] = true;
        // New for each row, because a refused order must leave the list empty as well as return
        // its code.
        std::vector<KernelAuftrag> calls;
        const int32_t code = BaueKernelAuftraege(Werte(row.kind, row.orderType), Datum(2026, 1, 15), choices, {},
                                                 calls);
        SCOPED_TRACE("kind " + std::to_string(row.kind) + " type " + std::to_string(row.orderType));
        if (row.expected.empty()) {
            EXPECT_EQ(code, kAuftragsartUnbekannt);
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(Render(calls), row.expected);
        }
    }
}

// Reads the number itself, since the rendered text would also show 1234.29 for a value that is
// slightly off.
TEST(OrderSegments, TheAmountGoesOutExactToTheCent)
{
    std::vector<KernelAuftrag> calls;
    ASSERT_EQ(BaueKernelAuftraege(Werte(9, 34), 0, {}, {}, calls), 0);
    EXPECT_EQ(std::get<double>(calls.at(0).args.at(8)), 1234.29);
}

TEST(OrderSegments, ALongOwnNameIsSplitForTheForeignTransfersOnly)
{
    // One character more than the 35 that fit into the first name argument.
    const std::string name36 = std::string(35, 'N') + "X";
    for (int16_t type : {30, 32, 33, 31}) {
        AuftragsWerte w = Werte(9, type);
        w.ownName = name36;
        std::vector<KernelAuftrag> calls;
        ASSERT_EQ(BaueKernelAuftraege(w, 0, {}, {}, calls), 0);
        const auto& args = calls.at(0).args;
        // Types 32 and 33 have two name arguments: 35 characters go into argument 3 and the X into
        // argument 4. With a short name argument 4 is empty, as the table above shows.
        if (type == 32 || type == 33) {
            EXPECT_EQ(std::get<std::string>(args.at(3)), std::string(35, 'N')) << type;
            EXPECT_EQ(std::get<std::string>(args.at(4)), "X") << type;
        } else {
            // Types 30 and 31 pass the 36 characters whole, in argument 1 and argument 3.
            const size_t at = type == 30 ? 1 : 3;
            EXPECT_EQ(std::get<std::string>(args.at(at)), name36) << type;
        }
    }
}

// Of the 38 characters the first 35 are sent; XYZ appears nowhere in the call, unlike the split of
// types 32 and 33.
TEST(OrderSegments, AForeignPaymentRecordCutsTheNameAndSaysWhetherReportsFollow)
{
    for (bool reports : {false, true}) {
        AuftragsWerte w = Werte(10, 5);
        w.ownName = std::string(35, 'N') + "XYZ";
        // The argument is the reverse of this field: with report records the call says 0, without
        // them 1.
        w.hatMeldesaetze = reports;
        std::vector<KernelAuftrag> calls;
        ASSERT_EQ(BaueKernelAuftraege(w, 0, {}, {}, calls), 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].entry, "HBCIAddAuslandsUeberweisung");
        EXPECT_EQ(Render(calls),
                  "HBCIAddAuslandsUeberweisung@70(" + OWN + "|" + std::string(35, 'N') +
                      "|A1|01|A2|A3|e5|e14|S8015|e11|S8012|e13|FR7630006000011234567890189|AGRIFRPP|Empfaenger|F1|F2|"
                      "F3|FR|e6|e7|e8|e9|e10|e26|e27|116|117|118|119|e20|121|101|e22|e23|124|125|" +
                      (reports ? "0" : "1") + "|" + MONEY + "|Rechnung 4711|" + TERMIN + ")");
    }
    // The unscheduled record sends no date.
    std::vector<KernelAuftrag> calls;
    // Type 3 ends in 0 where type 5 sends the date, although the same date is set in the values.
    ASSERT_EQ(BaueKernelAuftraege(Werte(10, 3), 0, {}, {}, calls), 0);
    EXPECT_EQ(Render(calls.at(0).args.back()), "0");
}

// The mode goes to abrufart and the date to letzterAbruf, where 0 stands for no earlier retrieval.
// An empty text means that the mode is refused.
struct QueryRow {
    int16_t mode;
    int32_t last;
    std::string expected;
};

// Without an earlier retrieval the start depends on the mode: 7 begins at 0, 8 goes back 90 days,
// from 1 May to 31 January 2003, and 21 goes back one year. A known date is used as it is unless
// it lies after today.
TEST(OrderSegments, AccountQueriesTakeTheirRangeFromTheLastRetrieval)
{
    const int32_t today = Datum(2003, 5, 1);
    const std::string acc = OWN + "|01";
    const std::string T = std::to_string(today);
    const std::vector<QueryRow> rows = {
        // The currency changed to euro inside the range: two halves.
        {7, 0, "HBCIAddUmsatzAbfrage@70(" + acc + "||0|" + D(2001, 12, 31) + "|0) ; HBCIAddUmsatzAbfrage@70(" + acc +
                   "||" + D(2002, 1, 1) + "|" + T + "|0)"},
        {7, Datum(2002, 3, 1), "HBCIAddUmsatzAbfrage@70(" + acc + "||" + D(2002, 3, 1) + "|" + T + "|0)"},
        // A last retrieval after today starts the range today.
        {7, Datum(2003, 6, 1), "HBCIAddUmsatzAbfrage@70(" + acc + "||" + T + "|" + T + "|0)"},
        {10, Datum(2003, 6, 1), "HBCIAddSepaUmsatzAbfrage@70(" + acc + "|" + T + "|" + T + "|0)"},
        {10, Datum(2003, 4, 2), "HBCIAddSepaUmsatzAbfrage@70(" + acc + "|" + D(2003, 4, 2) + "|" + T + "|0)"},
        {8, 0, "HBCIAddKreditkartenUmsatzAbfrage@70(" + acc + "|" + D(2003, 1, 31) + "|" + T + ")"},
        {8, Datum(2003, 6, 1), "HBCIAddKreditkartenUmsatzAbfrage@70(" + acc + "|" + T + "|" + T + ")"},
        {5, 0, "HBCIAddNeueUmsatzAbfrage@70(" + acc + "||0)"},
        {9, 0, "HBCIAddSepaNeueUmsatzAbfrage@70(" + acc + "|0)"},
        {6, 0, "HBCIAddSaldoAbfrage@70(" + acc + "||0)"},
        {20, 0, "HBCIAddPayPalGetBalance@70(" + acc + ")"},
        // The balance part of the combined query carries the reference plus one.
        {21, 0, "HBCIAddPayPalGetBalance@71(" + acc + ") ; HBCIAddPayPalTransactionSearch@70(" + acc + "|" +
                    D(2002, 5, 1) + "|0)"},
        {21, Datum(2003, 2, 2), "HBCIAddPayPalGetBalance@71(" + acc + ") ; HBCIAddPayPalTransactionSearch@70(" + acc +
                                    "|" + D(2003, 2, 2) + "|0)"},
        {3, 0, ""},
        {1, 0, ""},
    };
    for (const QueryRow& row : rows) {
        // Kind 20 is the account query; here the retrieval mode picks the call, not the order
        // type.
        AuftragsWerte w = Werte(20, 0);
        w.abrufart = row.mode;
        w.letzterAbruf = row.last;
        w.kontoWaehrung = "EUR";
        // The date at which mode 7 splits. The first half ends the day before; a retrieval on 1
        // March 2002 lies behind it and needs one call only.
        w.waehrungSeit = Datum(2002, 1, 1);
        std::vector<KernelAuftrag> calls;
        const int32_t code = BaueKernelAuftraege(w, today, {}, {}, calls);
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        if (row.expected.empty()) {
            // Queries have a refusal code of their own, different from the one for unknown order
            // types.
            EXPECT_EQ(code, kAbrufartUnbekannt);
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(Render(calls), row.expected);
        }
    }
}

// The last argument is 3 for a threshold of 0, otherwise 2 when the number of entries reaches the
// threshold and 1 when it stays below.
TEST(OrderSegments, TheSingleBookingWishFollowsTheThreshold)
{
    struct Case {
        int16_t schwelle;
        bool merge;
        int16_t expected;
    };
    // Four collective entries (counter 13) and two single ones (counter 5).
    for (const Case& c : {Case{5, true, 2}, Case{5, false, 1}, Case{0, true, 3}, Case{6, true, 2}, Case{7, true, 1}}) {
        AuftragsWerte w = Werte(9, 35);
        w.einzelbuchungSchwelle = c.schwelle;
        SammlerWahl choices{};
        // Merging counts the single orders with the collective ones: 4 + 2 = 6 reaches the
        // thresholds 5 and 6 but not 7. Without it only 4 count, which misses 5.
        choices[5] = c.merge;
        AuftragsZaehler counts{};
        counts[13] = 4;
        counts[5] = 2;
        std::vector<KernelAuftrag> calls;
        ASSERT_EQ(BaueKernelAuftraege(w, 0, choices, counts, calls), 0);
        EXPECT_EQ(std::get<int32_t>(calls.at(0).args.back()), c.expected)
            << "threshold " << c.schwelle << " merge " << c.merge;
    }
    // With false as the first argument the answer is 3, although 5 and 10 are given.
    EXPECT_EQ(GetEinzelbuchung(false, 5, 10, 0, false), 3);
}

// ---------------------------------------------------------------------------
// Through the handler: an entry and its account, a recording kernel.

class LineCommand : public AusfuehrungsCommand {
public:
    // Keeps the text and the entry at the same index and marks a locking error with a suffix, so
    // one string comparison covers both text and lock.
    void AddFehler(TKontoeintrag* entry, const std::string& text, bool lock) override
    {
        fLines.push_back(text + (lock ? " locked" : ""));
        fEntries.push_back(entry);
    }
    // This and the other empty methods only satisfy the interface; the tests look at error lines
    // alone.
    void SetEntryAusgefuehrt(TKontoeintrag*, const std::string&, const std::string&, DMYLongValue) override {}
    void BookSammelauftrag(const std::vector<TKontoeintrag*>&, const std::string&, uint32_t, const std::string&,
                           const std::string&, DMYLongValue) override
    {
    }
    void AddWindow(TWindow*) override {}
    std::vector<std::string> fLines;
    std::vector<TKontoeintrag*> fEntries;
};

class CodeHandler : public THBCIAusfuehrungsOutputHandler {
public:
    // Replaces the readable message by the bare code, so the tests do not depend on message texts.
    void FormatMessageText(int32_t error, std::string& text) override { text = "code " + std::to_string(error); }
};

class EntryOrders : public ::testing::Test {
protected:
    // Starts from the standard services and replaces two of them, so whatever else the handler
    // uses behaves as usual.
    void SetUp() override
    {
        AusfuehrungsDienste d = StandardAusfuehrungsDienste();
        // Passes codes through unchanged, so the code a test sets is the one in the error line.
        d.mapError = [](int32_t code) { return code; };
        // Records the call first, then answers with the result at the same position in fResults,
        // starting over at its end. With no results given each call succeeds.
        d.addKernelAuftrag = [this](CHBCIJob*, const KernelAuftrag& call) {
            fCalls.push_back(call);
            return fResults.empty() ? 0 : fResults[(fCalls.size() - 1) % fResults.size()];
        };
        // The previous services are kept because the new ones capture this fixture and must not
        // stay installed after it.
        fPrevious = SetAusfuehrungsDienste(d);
        fHandler = new CodeHandler();
        fHandler->InitAusfuehrungsOutputHandler(&fCommand, false);
        fAccount = ausfuehrungtest::NewCountedAccount(ausfuehrungtest::ZugangWerte());
    }
    // The handler goes first, while the services and the command it was given still exist. The
    // account goes last, after the entries made for it.
    void TearDown() override
    {
        fHandler->Free();
        SetAusfuehrungsDienste(fPrevious);
        ReleaseAllKernelContexts();
        for (auto* entry : fEntries)
            ReleaseEntity(entry);
        fAccount->Drop();
    }
    ausfuehrungtest::TestEntry* Entry(int16_t kind, int16_t orderType)
    {
        // Noted here for release in TearDown, so tests do not free their entries.
        fEntries.push_back(ausfuehrungtest::NewTestEntry(fAccount, kind, orderType));
        return fEntries.back();
    }
    void Add(TKontoeintrag* entry, DMYLongValue today = Datum(2026, 1, 15))
    {
        // The context is built anew for each entry, with the date the test passes as today.
        TKontoSubmitContext context;
        context.account = fAccount;
        context.today = today;
        fHandler->AddAuftrag(entry, context);
    }
    LineCommand fCommand;
    CodeHandler* fHandler = nullptr;
    ausfuehrungtest::CountedAccount* fAccount = nullptr;
    std::vector<ausfuehrungtest::TestEntry*> fEntries;
    std::vector<KernelAuftrag> fCalls;
    std::vector<int32_t> fResults;
    AusfuehrungsDienste fPrevious;
};

// 123429 cents must arrive as 1234.29 with the currency beside it. The reference is the one
// KontoToKernelContext gives for this entry.
TEST_F(EntryOrders, TheEntrysCentsGoOutInCurrencyUnitsUnderItsOwnReference)
{
    auto* entry = Entry(9, 34);
    entry->SetWaehrung(kWaehrungEUR);
    entry->SetBetragInWaehrung(kWaehrungEUR, 123429);
    Add(entry);
    ASSERT_EQ(fCalls.size(), 1u);
    EXPECT_EQ(fCalls[0].entry, "HBCIAddSepaEinzelUeberweisung");
    EXPECT_EQ(fCalls[0].refCon, KontoToKernelContext(entry));
    EXPECT_EQ(std::get<double>(fCalls[0].args.at(8)), 1234.29);
    EXPECT_EQ(std::get<std::string>(fCalls[0].args.at(9)), "EUR");
    EXPECT_TRUE(fCommand.fLines.empty());
}

TEST_F(EntryOrders, AnEntryNoKernelEntryServesIsAnUnlockedErrorLineAndNoCall)
{
    // Kind 3 with type 4 and no collective choice is refused in the table above. Here that refusal
    // has to arrive as one line for this entry, without the locked suffix.
    auto* entry = Entry(3, 4);
    Add(entry);
    EXPECT_TRUE(fCalls.empty());
    EXPECT_EQ(fCommand.fLines, std::vector<std::string>{"code -32531"});
    EXPECT_EQ(fCommand.fEntries, std::vector<TKontoeintrag*>{entry});
}

TEST_F(EntryOrders, TheSecondHalfOfASplitQueryIsMadeOnlyWhenTheFirstSucceeded)
{
    // Mode 7 with a euro date inside the range gives the two calls of the query table.
    fAccount->fAbrufart = 7;
    fAccount->fWaehrung = kWaehrungEUR;
    fAccount->fEuroDatum = Datum(2002, 1, 1);
    for (int32_t first : {0, -32005}) {
        // Besides emptying the record this restarts the results, since the recorder picks them by
        // the number of calls so far.
        fCalls.clear();
        fCommand.fLines.clear();
        // In the second pass the first half fails, so the 0 waiting for the second half is not
        // used: one call and one error line.
        fResults = {first, 0};
        Add(Entry(20, 0), Datum(2003, 5, 1));
        EXPECT_EQ(fCalls.size(), first == 0 ? 2u : 1u);
        EXPECT_EQ(fCommand.fLines.size(), first == 0 ? 0u : 1u);
        if (first != 0)
            EXPECT_EQ(fCommand.fLines.at(0), "code -32005");
    }
}

} // namespace bridge_auftraege_test

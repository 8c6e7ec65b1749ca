// The per-kind orders of an execution and the handler operation that adds
// them to the account's job.
#include "UAusfuehrungAuftraege.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "UAuslandExtension.h"
#include "UAusfuehrung.h"
#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragMeldesatz.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"
#include "UZugangKeys.h"

namespace {

using Args = std::vector<KernelAuftragsWert>;

// The braces at each call build a list of variants, and the C++ type of a value picks its
// alternative: text, int32_t or double. The arguments carry no names, so their place in the vector
// is all that ties them to a kernel parameter.
void Append(Args& args, std::initializer_list<KernelAuftragsWert> values)
{
    args.insert(args.end(), values.begin(), values.end());
}

// The argument groups in the kernel's order.
void Own(Args& a, const AuftragsWerte& w) { Append(a, {w.ownNummer, w.ownLand, w.ownBLZ}); }
void Sub(Args& a, const AuftragsWerte& w) { a.emplace_back(w.ownSub); }
void Name(Args& a, const AuftragsWerte& w) { a.emplace_back(w.ownName); }
void Party(Args& a, const AuftragsWerte& w) { Append(a, {w.partyNummer, w.partyLand, w.partyBLZ, w.partyName}); }
void SepaParty(Args& a, const AuftragsWerte& w) { Append(a, {w.partyIBAN, w.partyBIC, w.partyName}); }
void Money(Args& a, const AuftragsWerte& w) { Append(a, {w.betrag, w.waehrung}); }
void Key(Args& a, const AuftragsWerte& w) { Append(a, {w.key, w.keyExt}); }
void Purpose(Args& a, const AuftragsWerte& w) { a.emplace_back(w.purpose); }
void Sepa(Args& a, const AuftragsWerte& w) { Append(a, {w.sepaRef, w.purposeCode}); }
void Date(Args& a, const AuftragsWerte& w) { a.emplace_back(w.termin); }
// The five schedule values of a standing order: first and last execution, then unit, interval and
// day. Callers append them after their basic groups.
void Period(Args& a, const AuftragsWerte& w)
{
    Append(a, {w.ersteAusfuehrung, w.letzteAusfuehrung, w.turnusEinheit, w.turnusIntervall, w.turnusTag});
}
// SepaArt appends this group last. The standing direct debit in Kind11 can't use it, because there
// the schedule stands between the creditor ID and the address.
void Mandate(Args& a, const AuftragsWerte& w)
{
    Append(a, {w.mandatsRef, w.mandatsDatum, w.sequenzTyp, w.glaeubigerID, w.anschrift2, w.anschrift3,
               w.anschriftLand});
}

// Domestic orders: own, sub, party, money, key, purpose; the items of
// collective orders carry the own name before the sub.
Args InlandArgs(const AuftragsWerte& w, bool withName)
{
    Args a;
    Own(a, w);
    if (withName)
        Name(a, w);
    Sub(a, w);
    Party(a, w);
    Money(a, w);
    Key(a, w);
    Purpose(a, w);
    return a;
}
Args Inland(const AuftragsWerte& w) { return InlandArgs(w, false); }
Args InlandSammel(const AuftragsWerte& w) { return InlandArgs(w, true); }

// SEPA orders: own, sub, name, sepaparty, money, purpose, sepa.
Args SepaBasis(const AuftragsWerte& w)
{
    // The sub-account comes before the name here, while InlandArgs puts the name before the
    // sub-account. Swapping the two would still compile, since both are texts.
    Args a;
    Own(a, w);
    Sub(a, w);
    Name(a, w);
    SepaParty(a, w);
    Money(a, w);
    Purpose(a, w);
    Sepa(a, w);
    return a;
}

// One row of a choice table. With {3, 1, 2}, type 3 matches whatever the choices are, and type 1
// matches when sammler[2] is set.
struct Regel {
    int16_t orderType;
    int16_t mergedType; // -1: none
    int16_t choice;     // the collective choice that merges mergedType
};

// Whether the order type matches a rule "t, or m merged (choice c)".
bool Passt(int16_t orderType, const Regel& r, const SammlerWahl& sammler)
{
    // The test for mergedType >= 0 comes before the lookup, so the choice of a rule without a
    // merged type is not read. That is why such rules can carry a plain 0 there.
    return orderType == r.orderType ||
           (r.mergedType >= 0 && orderType == r.mergedType && sammler[static_cast<size_t>(r.choice)]);
}

KernelAuftrag Call(const char* entry, int32_t refCon, Args args) { return {entry, refCon, std::move(args)}; }

// Maps the order types of kind 2 to one call each. A collective rule has to be tested before the
// single type it can absorb: type 1 with sammler[2] set becomes a collective item, and it reaches
// the t == 1 branch when that choice is off.
int32_t Kind2(const AuftragsWerte& w, const SammlerWahl& s, std::vector<KernelAuftrag>& calls)
{
    const int16_t t = w.orderType;
    Args a;
    if (Passt(t, {3, 1, 2}, s)) {
        calls.push_back(Call("HBCIAddSammelUeberweisungPosten", w.refCon, InlandSammel(w)));
    } else if (t == 1) {
        calls.push_back(Call("HBCIAddEinzelUeberweisung", w.refCon, Inland(w)));
    } else if (Passt(t, {5, 4, 0}, s)) {
        // Dated orders take the arguments of their undated form with the date appended behind the
        // purpose.
        a = InlandSammel(w);
        Date(a, w);
        calls.push_back(Call("HBCIAddTerminSammelUeberweisungPosten", w.refCon, std::move(a)));
    } else if (t == 4) {
        a = Inland(w);
        Date(a, w);
        calls.push_back(Call("HBCIAddTerminUeberweisung", w.refCon, std::move(a)));
    } else if (t == 6) {
        a = Inland(w);
        Period(a, w);
        calls.push_back(Call("HBCIAddDauerauftrag", w.refCon, std::move(a)));
    } else if (Passt(t, {8, 7, 4}, s)) {
        calls.push_back(Call("HBCIAddSammelEilUeberweisungPosten", w.refCon, InlandSammel(w)));
    } else if (t == 7) {
        calls.push_back(Call("HBCIAddEilUeberweisung", w.refCon, Inland(w)));
    } else if (t == 9) {
        calls.push_back(Call("HBCIAddUmbuchung", w.refCon, Inland(w)));
    } else if (t == 10) {
        calls.push_back(Call("HBCIAddUmbuchungReferenzKonto", w.refCon, Inland(w)));
    } else {
        // Returning here adds no call, and BaueKernelAuftraege passes the code on to its caller.
        return kAuftragsartUnbekannt;
    }
    return 0;
}

// Follows the scheme of Kind2 for kind 3, with its own choices: index 3 merges type 1 into the
// collective and index 1 merges the dated type 4. Kind2 uses 2 and 0 for the same type numbers, so
// the indexes must not be shared.
int32_t Kind3(const AuftragsWerte& w, const SammlerWahl& s, std::vector<KernelAuftrag>& calls)
{
    const int16_t t = w.orderType;
    if (Passt(t, {3, 1, 3}, s)) {
        calls.push_back(Call("HBCIAddSammelLastschriftPosten", w.refCon, InlandSammel(w)));
    } else if (t == 1) {
        calls.push_back(Call("HBCIAddEinzelLastschrift", w.refCon, Inland(w)));
    } else if (Passt(t, {5, 4, 1}, s)) {
        Args a = InlandSammel(w);
        Date(a, w);
        calls.push_back(Call("HBCIAddTerminSammelLastschriftPosten", w.refCon, std::move(a)));
    } else {
        return kAuftragsartUnbekannt;
    }
    return 0;
}

// Extends a rule with the kernel entry it leads to and the optional arguments of that entry.
struct SepaRegel {
    Regel regel;
    const char* entry;
    bool dated;
    // Counters of the collective and the single type; -1 for a single order.
    int16_t sammelZaehler, einzelZaehler;
};

// Walks the rules in list order and builds one call from the first that matches. A collective rule
// therefore has to precede the rule of its single type, otherwise merging would have no effect.
int32_t SepaArt(const AuftragsWerte& w, const SammlerWahl& s, const AuftragsZaehler& z,
                std::initializer_list<SepaRegel> regeln, bool mandate, std::vector<KernelAuftrag>& calls)
{
    for (const SepaRegel& r : regeln) {
        if (!Passt(w.orderType, r.regel, s))
            continue;
        Args a = SepaBasis(w);
        // The optional arguments have a fixed order: date, then single-booking wish, then mandate
        // group.
        if (r.dated)
            Date(a, w);
        if (r.sammelZaehler >= 0) {
            // The choice is read again because Passt also accepts the plain collective type with
            // merging off. For type 35 with threshold 5, 3 collective and 2 single orders, merging
            // counts 5 and gives 2, while no merging counts 3 and gives 1.
            const bool merge = s[static_cast<size_t>(r.regel.choice)];
            a.emplace_back(int32_t{GetEinzelbuchung(w.hatKonto, w.einzelbuchungSchwelle,
                                                     z[static_cast<size_t>(r.sammelZaehler)],
                                                     z[static_cast<size_t>(r.einzelZaehler)], merge)});
        }
        if (mandate)
            Mandate(a, w);
        calls.push_back(Call(r.entry, w.refCon, std::move(a)));
        return 0;
    }
    // The loop ended without a match, so no call was added.
    return kAuftragsartUnbekannt;
}

// Types with an argument layout of their own are handled in the switch, and the remaining SEPA
// transfers fall through to the rule table below it.
int32_t Kind9(const AuftragsWerte& w, const SammlerWahl& s, const AuftragsZaehler& z,
              std::vector<KernelAuftrag>& calls)
{
    std::string name1, name2;
    TeileName(w.ownName, name1, name2);
    const std::string empty;
    switch (w.orderType) {
    case 30:
        // This entry takes the own IBAN in place of the number, country and bank code group, and
        // it gets no sub-account.
        calls.push_back(Call("HBCIAddEuroStandardUeberweisung", w.refCon,
                             {w.ownIBAN, w.ownName, w.partyIBAN, w.partyBIC, w.partyName, w.betrag, w.waehrung,
                              w.purpose}));
        return 0;
    case 33: {
        Args a;
        Own(a, w);
        // The own name goes in as two fields of at most 35 and the remainder. Two empty texts
        // close this group, one more than type 32 has, so the two cases can't share the list.
        Append(a, {name1, name2, w.ownSub, w.auftraggeber2, w.auftraggeber3, empty, empty});
        SepaParty(a, w);
        Append(a, {w.adresse1, w.adresse2, w.adresse3, empty, empty});
        Money(a, w);
        Purpose(a, w);
        // The entry ends with a number. The explicit int32_t selects the integer alternative of
        // the variant.
        a.emplace_back(int32_t{0});
        calls.push_back(Call("HBCIAddEUUeberweisung", w.refCon, std::move(a)));
        return 0;
    }
    case 32: {
        Args a;
        Own(a, w);
        // One empty text here against two in type 33. From the party onward the two layouts agree.
        Append(a, {name1, name2, w.ownSub, w.auftraggeber2, w.auftraggeber3, empty});
        SepaParty(a, w);
        Append(a, {w.adresse1, w.adresse2, w.adresse3, empty, empty});
        Money(a, w);
        Purpose(a, w);
        a.emplace_back(int32_t{0});
        calls.push_back(Call("HBCIAddEuroSTPUeberweisung", w.refCon, std::move(a)));
        return 0;
    }
    case 31: {
        Args a;
        Own(a, w);
        // The party is spelled out because this entry wants BIC, name, IBAN, while SepaParty
        // yields IBAN, BIC, name.
        Append(a, {w.ownName, w.ownSub, w.partyBIC, w.partyName, w.partyIBAN});
        Money(a, w);
        Purpose(a, w);
        calls.push_back(Call("HBCIAddAuslandsUeberweisungOhneMeldeteilIBAN", w.refCon, std::move(a)));
        return 0;
    }
    case 46: {
        // A standing order has no single date and no booking wish, so it bypasses SepaArt and adds
        // the schedule directly to the SEPA base.
        Args a = SepaBasis(w);
        Period(a, w);
        calls.push_back(Call("HBCIAddSepaDauerauftrag", w.refCon, std::move(a)));
        return 0;
    }
    default: break;
    }
    // Each collective row stands above its single row. Type 34 with sammler[5] set stops at the
    // first row, and with it off goes on to the second. The last two numbers index the counters of
    // collective and single orders, and -1 leaves the booking wish out.
    return SepaArt(w, s, z,
                   {{{35, 34, 5}, "HBCIAddSepaSammelUeberweisung", false, 13, 5},
                    {{34, -1, 0}, "HBCIAddSepaEinzelUeberweisung", false, -1, -1},
                    {{39, 38, 8}, "HBCIAddSepaTerminSammelUeberweisung", true, 16, 8},
                    {{38, -1, 0}, "HBCIAddSepaTerminUeberweisung", true, -1, -1},
                    {{45, 44, 11}, "HBCIAddSepaSammelEilUeberweisung", false, 20, 11},
                    {{44, -1, 0}, "HBCIAddSepaEinzelEilUeberweisung", false, -1, -1},
                    {{47, -1, 0}, "HBCIAddSepaEinzelUmbuchung", false, -1, -1}},
                   false, calls);
}

int32_t Kind11(const AuftragsWerte& w, const SammlerWahl& s, const AuftragsZaehler& z,
               std::vector<KernelAuftrag>& calls)
{
    // Types 48 to 50 share one entry. What tells them apart for the kernel has to come from the
    // values, since the type number itself is not passed.
    if (w.orderType >= 48 && w.orderType <= 50) {
        Args a = SepaBasis(w);
        // The mandate data is split around the schedule: procedure, reference, date, sequence and
        // creditor come before it, and the address lines and country after it.
        Append(a, {w.lastschriftVerfahren, w.mandatsRef, w.mandatsDatum, w.sequenzTyp, w.glaeubigerID});
        Period(a, w);
        Append(a, {w.anschrift2, w.anschrift3, w.anschriftLand});
        calls.push_back(Call("HBCIAddSepaDauerauftragLastschrift", w.refCon, std::move(a)));
        return 0;
    }
    // Built like the table in Kind9, but with mandate set, so every call from it ends with the
    // mandate group. Types 34, 35, 38 and 39 occur in both tables with different choices, counters
    // and entries.
    return SepaArt(w, s, z,
                   {{{35, 34, 6}, "HBCIAddSepaSammelLastschrift", false, 14, 6},
                    {{34, -1, 0}, "HBCIAddSepaEinzelLastschrift", false, -1, -1},
                    {{37, 36, 7}, "HBCIAddSepaSammelFirmenLastschrift", false, 15, 7},
                    {{36, -1, 0}, "HBCIAddSepaEinzelFirmenLastschrift", false, -1, -1},
                    {{39, 38, 9}, "HBCIAddSepaTerminSammelLastschrift", true, 17, 9},
                    {{38, -1, 0}, "HBCIAddSepaTerminLastschrift", true, -1, -1},
                    {{41, 40, 10}, "HBCIAddSepaTerminSammelFirmenLastschrift", true, 18, 10},
                    {{40, -1, 0}, "HBCIAddSepaTerminFirmenLastschrift", true, -1, -1},
                    {{43, 42, 12}, "HBCIAddSepaTerminSammelCor1Lastschrift", true, 19, 12},
                    {{42, -1, 0}, "HBCIAddSepaTerminCor1Lastschrift", true, -1, -1}},
                   true, calls);
}

int32_t Kind10(const AuftragsWerte& w, std::vector<KernelAuftrag>& calls)
{
    // Foreign payments exist here as type 3, undated, and type 5, dated. Other types are turned
    // away before arguments are built.
    if (w.orderType != 3 && w.orderType != 5)
        return kAuftragsartUnbekannt;
    const auto& e = w.ext;
    Args a;
    Own(a, w);
    // A purely positional list that mixes own, party and extension fields, and the extension
    // numbers don't run in order: e[26] and e[27] follow e[10], and e[1] follows e[21]. The
    // closing flag is inverted, 0 when the entry has reporting records and 1 when it has none.
    Append(a, {w.ownName.substr(0, 35), w.auftraggeber1, w.ownSub, w.auftraggeber2, w.auftraggeber3, e[5], e[14],
               w.spalte8015, e[11], w.spalte8012, e[13], w.partyKontoAusland, w.partyBankAusland, w.partyName,
               w.adresse1, w.adresse2, w.adresse3, w.adressLand, e[6], e[7], e[8], e[9], e[10], e[26], e[27], e[16],
               e[17], e[18], e[19], e[20], e[21], e[1], e[22], e[23], e[24], e[25],
               int32_t{w.hatMeldesaetze ? 0 : 1}});
    Money(a, w);
    Purpose(a, w);
    // The date field is present for both types. Type 3 sends 0 even if the entry holds a date.
    a.emplace_back(w.orderType == 5 ? w.termin : int32_t{0});
    calls.push_back(Call("HBCIAddAuslandsUeberweisung", w.refCon, std::move(a)));
    return 0;
}

// Builds the retrieval queries of an own account. The account's retrieval mode selects the branch,
// and the order type plays no part.
int32_t Kind20(const AuftragsWerte& w, int32_t today, std::vector<KernelAuftrag>& calls)
{
    const std::string empty;
    // Gives each query its own copy of the leading arguments, since every call takes its vector
    // over by move.
    const auto account = [&]() {
        Args a;
        Own(a, w);
        Sub(a, w);
        return a;
    };
    const int32_t last = w.letzterAbruf;
    // A last retrieval later than today is cut to today so that the range doesn't start after its
    // end. A last retrieval of 0, meaning none, stays 0.
    const int32_t bisHeute = last > today ? today : last;
    switch (w.abrufart) {
    case 21: {
        // Without an earlier retrieval the search starts at a date stepped back from today, so
        // this query doesn't send 0 as its start.
        const int32_t start = last != 0 ? last : AddToDate(0, 0, -1, today, false);
        Args balance = account();
        // Two calls for one entry: the balance is pushed first and carries refCon + 1, so the two
        // calls have different contexts. The search keeps the entry's own value.
        calls.push_back(Call("HBCIAddPayPalGetBalance", w.refCon + 1, std::move(balance)));
        Args search = account();
        Append(search, {start, int32_t{0}});
        calls.push_back(Call("HBCIAddPayPalTransactionSearch", w.refCon, std::move(search)));
        return 0;
    }
    // As the sole call of this mode, the balance query uses the entry's refCon unchanged, unlike
    // in mode 21.
    case 20: calls.push_back(Call("HBCIAddPayPalGetBalance", w.refCon, account())); return 0;
    case 7: {
        const int32_t start = bisHeute;
        // Appends one query for a date range. It captures calls by reference, so running it twice
        // adds two calls in that order.
        const auto query = [&](int32_t from, int32_t to) {
            Args a = account();
            Append(a, {empty, from, to, int32_t{0}});
            calls.push_back(Call("HBCIAddUmsatzAbfrage", w.refCon, std::move(a)));
        };
        // An account now in EUR whose currency changed within the range is asked in two parts.
        // With a start on 1 March, a change on 10 March and today 20 March, the first range ends
        // one AddToDate step before the 10th and the second runs from the 10th to the 20th. A
        // change on the start date itself needs one query.
        if (w.kontoWaehrung == "EUR" && w.waehrungSeit > start && w.waehrungSeit <= today) {
            query(start, AddToDate(-1, 0, 0, w.waehrungSeit, false));
            query(w.waehrungSeit, today);
        } else {
            query(start, today);
        }
        return 0;
    }
    case 10: {
        Args a = account();
        // The same range as mode 7, but without the empty text in front and without a split at the
        // currency change.
        Append(a, {bisHeute, today, int32_t{0}});
        calls.push_back(Call("HBCIAddSepaUmsatzAbfrage", w.refCon, std::move(a)));
        return 0;
    }
    case 5: {
        Args a = account();
        // No dates are passed for new transactions, so the last retrieval has no influence on this
        // query.
        Append(a, {empty, int32_t{0}});
        calls.push_back(Call("HBCIAddNeueUmsatzAbfrage", w.refCon, std::move(a)));
        return 0;
    }
    case 9: {
        Args a = account();
        a.emplace_back(int32_t{0});
        calls.push_back(Call("HBCIAddSepaNeueUmsatzAbfrage", w.refCon, std::move(a)));
        return 0;
    }
    case 6: {
        Args a = account();
        Append(a, {empty, int32_t{0}});
        calls.push_back(Call("HBCIAddSaldoAbfrage", w.refCon, std::move(a)));
        return 0;
    }
    case 8: {
        // Credit card queries replace a missing last retrieval with a date stepped back by 90 from
        // today, where modes 7 and 10 pass 0 on as the start.
        const int32_t start = last == 0 ? AddToDate(-90, 0, 0, today, false) : bisHeute;
        Args a = account();
        Append(a, {start, today});
        calls.push_back(Call("HBCIAddKreditkartenUmsatzAbfrage", w.refCon, std::move(a)));
        return 0;
    }
    // A code of its own tells an unserved retrieval mode from an unserved order type. A mode of 0,
    // left when the entry has no account, ends here too.
    default: return kAbrufartUnbekannt;
    }
}

// The entry's amount in cents as currency units, to the cent.
double Einheiten(double cents) { return std::round(cents) / 100.0; }

// The variant has no string_view alternative, so the text is copied into a string that the values
// can own.
std::string ExtText(std::string_view text) { return std::string(text); }

} // namespace

int16_t GetEinzelbuchung(bool hatKonto, int16_t schwelle, int16_t sammelAnzahl, int16_t einzelAnzahl, bool merge)
{
    // Both conditions mean that no wish can be derived. A threshold of 0 counts as not set and
    // must leave here, because the comparison below would turn it into 2.
    if (!hatKonto || schwelle == 0)
        return 3;
    // The sum is formed in 32 bits, so two large 16-bit counts such as 20000 and 20000 give 40000
    // without overflowing.
    const int32_t n = int32_t{sammelAnzahl} + (merge ? int32_t{einzelAnzahl} : 0);
    return schwelle <= n ? 2 : 1;
}

// A name of exactly 35 stays whole in part1. part2 is written in both branches, so no earlier
// content survives. name must not be the same string as part1, which is overwritten before the
// rest is read.
void TeileName(const std::string& name, std::string& part1, std::string& part2)
{
    if (name.size() > 35) {
        part1 = name.substr(0, 35);
        part2 = name.substr(35);
    } else {
        part1 = name;
        part2.clear();
    }
}

int32_t BaueKernelAuftraege(const AuftragsWerte& werte, int32_t today, const SammlerWahl& sammler,
                            const AuftragsZaehler& zaehler, std::vector<KernelAuftrag>& calls)
{
    // The vector is emptied first, so a caller can reuse it without old calls being sent again.
    calls.clear();
    // Preset for kinds that have no case below. The other kinds overwrite it with their own
    // result.
    int32_t code = kAuftragsartUnbekannt;
    switch (werte.kind) {
    case 2: code = Kind2(werte, sammler, calls); break;
    case 3: code = Kind3(werte, sammler, calls); break;
    case 9: code = Kind9(werte, sammler, zaehler, calls); break;
    case 10: code = Kind10(werte, calls); break;
    case 11: code = Kind11(werte, sammler, zaehler, calls); break;
    case 20: code = Kind20(werte, today, calls); break;
    default: break;
    }
    // Keeps the promise that a non-zero code comes with no calls, whatever a branch had added
    // before it gave up.
    if (code != 0)
        calls.clear();
    return code;
}

// ---------------------------------------------------------------------------
// Reading the values from the entry and its own account.

namespace {

// The entry's own currency is just the starting point: the account decides which one the order may
// use, depending on kind and status. Without an account the entry's currency stands.
WaehrungCode AuftragsWaehrung(TKontoeintrag* entry, TEigenkonto* account)
{
    const WaehrungCode currency = entry->GetWaehrung();
    if (account == nullptr)
        return currency;
    return account->GetErlaubteWaehrung(currency, entry->GetKind(), entry->GetStatus(), 0);
}

std::string ColumnText(TKontoeintrag* entry, int16_t field)
{
    std::string text;
    entry->GetColumnText(field, 1, text);
    return text;
}

// Carries the state of the record walk through the untyped context pointer. code is a reference,
// so a result written during the walk reaches the caller's variable.
struct MeldesatzSchritt {
    int32_t& code;
    CHBCIJob* job;
    int32_t refCon;
};

// Callback for the list walk. Entities of another type are passed over, and context must point to
// a live MeldesatzSchritt.
void AttachMeldesatz(TEntity* entity, void* context)
{
    auto& step = *static_cast<MeldesatzSchritt*>(context);
    if (auto* record = dynamic_cast<TKontoeintragMeldesatz*>(entity); record != nullptr)
        AddMeldesatzStep(step.code, step.job, step.refCon, *record);
}

} // namespace

// Gathers all values up front, so the choice of the kernel call works without touching entry or
// account. entry must not be null, while its account may be.
AuftragsWerte LiesAuftragsWerte(TKontoeintrag* entry, DMYLongValue today)
{
    AuftragsWerte w;
    TEigenkonto* account = entry->GetEigenkonto();
    w.refCon = KontoToKernelContext(entry);
    w.kind = entry->GetKind();
    w.orderType = entry->GetAuftragsart();
    // The number passed selects the form of the account number: 1001 fills the plain number here,
    // and 2000 the IBAN below.
    w.ownNummer = entry->GetEigenkontoNummer(1001);
    w.ownLand = entry->GetLaenderkennzeichen();
    w.ownBLZ = BLZToStr(entry->GetEigenkontoBLZNummer());
    w.ownSub = entry->GetEigenkontoUnterkonto();
    w.ownName = entry->GetEigenkontoName();
    w.ownIBAN = entry->GetEigenkontoNummer(2000);
    // Without an account these fields keep their defaults, so GetEinzelbuchung answers 3 and
    // Kind20 finds no mode.
    if (account != nullptr) {
        w.hatKonto = true;
        w.abrufart = account->fAbrufart;
        w.einzelbuchungSchwelle = account->fAnzahlschwelle;
        DMYLong last = 0;
        account->GetLetzterAbruf(last);
        w.letzterAbruf = last;
        w.kontoWaehrung = WaehrungCodeToText(account->fWaehrung);
        w.waehrungSeit = account->fEuroDatum;
    }
    // Queries use account values alone, so amount, party and mandate are not read for them.
    if (w.kind == 20)
        return w;

    // The currency has to be settled before the amount, because GetBetrag is asked for the amount
    // in exactly this currency. An amount of 12345.4 cents then becomes 123.45.
    const WaehrungCode currency = AuftragsWaehrung(entry, account);
    w.waehrung = WaehrungCodeToText(currency);
    w.betrag = Einheiten(entry->GetBetrag(currency));
    w.key = entry->GetTextschluessel();
    w.keyExt = entry->GetTextschluesselErgaenzung(today);
    w.purpose = entry->GetVerwendungszweck(0);
    w.partyNummer = entry->GetFremdKontonummer(1001);
    w.partyLand = entry->GetFremdLaenderkennzeichen();
    w.partyBLZ = BLZToStr(entry->GetFremdBLZNummer());
    w.partyName = entry->GetFremdkontoName();
    w.partyIBAN = entry->GetFremdKontonummer(2000);
    w.partyBIC = entry->GetFremdBankcode(2);
    w.sepaRef = entry->GetSepaReferenz();
    w.purposeCode = entry->GetPurposeCode();
    w.termin = entry->GetTerminDatum();
    w.ersteAusfuehrung = entry->GetAusfuehrungsdatum();
    w.letzteAusfuehrung = entry->GetLetzteAusfuehrung();
    // GetTurnus writes to these two 16-bit variables. The fields are 32 bits wide because they go
    // to the kernel as such.
    int16_t period = 0, day = 0;
    entry->GetTurnus(w.turnusEinheit, period, day);
    w.turnusIntervall = period;
    w.turnusTag = day;
    w.mandatsRef = entry->GetMandatsreferenz();
    w.mandatsDatum = entry->GetMandatsdatum();
    w.sequenzTyp = entry->GetSequenzTyp();
    w.glaeubigerID = entry->GetGlaeubigerID();
    w.anschrift2 = entry->GetFremdAdresseStrasse();
    w.anschrift3 = entry->GetFremdAdresseOrt();
    w.anschriftLand = entry->GetFremdAdresseLand();
    w.lastschriftVerfahren = entry->GetSepaLastschriftTyp();
    w.auftraggeber1 = entry->GetAuslandEigenZusatz();
    w.auftraggeber2 = entry->GetAuslandEigenStrasse();
    w.auftraggeber3 = entry->GetAuslandEigenOrt();
    w.adresse1 = entry->GetFremdZusatz();
    w.adresse2 = entry->GetFremdStrasse();
    w.adresse3 = entry->GetFremdOrt();
    w.adressLand = entry->GetFremdLand();
    if (w.kind == 10) {
        w.partyKontoAusland = entry->GetFremdKontonummer(3000);
        w.partyBankAusland = entry->GetFremdBankcode(3);
        w.spalte8012 = ColumnText(entry, 8012);
        w.spalte8015 = ColumnText(entry, 8015);
        // Decides two things later: the flag in the foreign payment's argument list, and whether
        // AddAuftrag walks the records at all.
        w.hatMeldesaetze = !entry->HatKeineMeldesaetze();
        auto& e = w.ext;
        e[1] = entry->GetAuslandZahlungsart();
        e[2] = ExtText(entry->GetAuslandEigenZusatz());
        e[3] = ExtText(entry->GetAuslandEigenStrasse());
        e[4] = ExtText(entry->GetAuslandEigenOrt());
        e[5] = WaehrungCodeToText(entry->GetAuslandKontoWaehrung());
        e[6] = entry->GetAuslandBankName();
        e[7] = entry->GetAuslandBankZusatz();
        e[8] = entry->GetAuslandBankStrasse();
        e[9] = entry->GetAuslandBankOrt();
        e[10] = entry->GetAuslandBankLand();
        e[11] = entry->GetAuslandEntgeltKonto();
        e[12] = entry->GetAuslandEntgeltBankID();
        e[13] = WaehrungCodeToText(entry->GetAuslandEntgeltWaehrung());
        e[14] = entry->GetAuslandBankBIC();
        e[15] = entry->GetAuslandFirmennummer();
        // The four instruction keys go to the fields 16 to 19, as i starts at 1.
        for (int16_t i = 1; i <= 4; ++i)
            e[static_cast<size_t>(15 + i)] = entry->GetAuslandWeisungsschluessel(i);
        e[20] = entry->GetAuslandWeisungszusatz();
        e[21] = entry->GetAuslandEntgeltregelung();
        e[22] = entry->GetAuslandReferenz();
        e[23] = entry->GetAuslandAnsprechpartner();
        e[24] = entry->GetAuslandZusatzcode();
        e[25] = entry->GetAuslandBundesland();
        e[26] = entry->GetAuslandOrdervermerk(1);
        e[27] = entry->GetAuslandOrdervermerk(2);
    }
    return w;
}

void THBCIAusfuehrungsOutputHandler::AddAuftrag(TKontoeintrag* entry, TKontoSubmitContext& context)
{
    const AusfuehrungsDienste& d = GetAusfuehrungsDienste();
    int32_t code = 0;
    // Reading the entry can fail as well as calling the kernel. The catch turns both into a code,
    // so one bad entry doesn't end the caller's loop by exception.
    try {
        const AuftragsWerte werte = LiesAuftragsWerte(entry, context.today);
        // Value-initialised, so places that the context doesn't supply stay false, and the
        // counters below stay 0. The context's arrays must not be longer than these.
        SammlerWahl sammler{};
        std::copy(context.sammler.begin(), context.sammler.end(), sammler.begin());
        AuftragsZaehler zaehler{};
        std::copy(context.zaehler.begin(), context.zaehler.end(), zaehler.begin());
        std::vector<KernelAuftrag> calls;
        code = BaueKernelAuftraege(werte, context.today, sammler, zaehler, calls);
        for (const KernelAuftrag& call : calls) {
            // Stops at the first failed call. If the balance query of mode 21 is refused, its
            // transaction search is not added.
            if (code != 0)
                break;
            code = d.mapError(d.addKernelAuftrag(context.job, call));
        }
        // A foreign payment's reporting records follow it in list order.
        if (code == 0 && werte.kind == 10 && werte.hatMeldesaetze && entry->GetMeldesaetze() != nullptr) {
            // The records use the same refCon as the payment they belong to. The walk starts after
            // the payment itself was accepted.
            MeldesatzSchritt step{code, context.job, werte.refCon};
            entry->GetMeldesaetze()->EachEntityByIndex(true, &AttachMeldesatz, &step, 0);
        }
    } catch (...) {
        code = CaughtFailure(std::current_exception()).error;
    }
    // The failure becomes an error line of the running command, if there is one. The false asks
    // for no lock, so the entry stays available and the text gets no lock hint.
    if (code != 0 && fCommand != nullptr) {
        std::string text;
        FormatMessageText(code, text);
        fCommand->AddFehler(entry, text, false);
    }
}

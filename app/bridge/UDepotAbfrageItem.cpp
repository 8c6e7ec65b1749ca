/*
 * Turns one row of an MT535 or MT571 securities statement into text. DepotZeilenArtVon sorts the
 * row's object into one of four kinds, and DepotSpaltenText and DepotDetails branch on that kind
 * to read the fields through the depotobjekt helpers. The details reuse the column texts, so list
 * and details window agree on a value, and DetailListe gathers them as title and value pairs. An
 * absent field comes out as empty text, which the list shows as an empty cell and the details
 * leave out as a row. DepotDetailText then adapts the line breaks of a finished detail text to the
 * output format. Nothing is kept between calls.
 */
#include "UDepotAbfrageItem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "resources/ResourceManager.h"
#include "UFailure.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"

namespace {

using namespace depotobjekt;

// Upper limit for a column text, applied in DepotSpaltenText. Detail rows built from a column
// inherit it; rows read straight from a field do not.
constexpr std::size_t kMaxSpaltenText = 255;

// Appends a unit or currency with one blank; empty parts leave no blank.
std::string Mit(const std::string& text, const std::string& unit)
{
    // These two tests let calls be nested without checking the parts first: Mit(Mit("5", ""),
    // "EUR") gives "5 EUR", with no doubled or trailing blank.
    if (unit.empty())
        return text;
    if (text.empty())
        return unit;
    return text + " " + unit;
}

// The two formats that leave the program's own windows: they get plain amounts and, in
// DepotDetailText, a separator in place of carriage returns.
bool Export(int16_t format) { return format == kDepotFormatText || format == kDepotFormatXML; }

std::string Betrag(double units, int16_t format) { return Export(format) ? BetragToPlainStr(units) : BetragToStr(units); }

std::string Item(int16_t list, int16_t item) { return res::GetIndString(list, item); }

// Fills the placeholders ^0, ^1 and ^2 of a resource text in that order. A placeholder whose
// argument is left out is replaced by nothing, so a text with fewer placeholders can use the same
// call.
std::string Ersetze(std::string text, std::string_view a, std::string_view b = {}, std::string_view c = {})
{
    ReplaceSubstring(text, "^0", a);
    ReplaceSubstring(text, "^1", b);
    ReplaceSubstring(text, "^2", c);
    return text;
}

// A time of the form hhmmss as "hh:mm:ss".
std::string Uhrzeit(double value)
{
    // The time arrives as a number, so leading zeros are lost and have to be put back: 93005
    // splits into 9, 930 % 100 = 30 and 5, giving "09:30:05". A negative number or one with more
    // than six digits gives an empty text, which also keeps the result within the buffer.
    const long number = std::lround(value);
    if (number < 0 || number > 999999)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", number / 10000, number / 100 % 100, number % 100);
    return text;
}

// The date of a date object, and its time when it is a '98C_'.
std::string DatumMitZeit(DepotHandle dateObject)
{
    if (dateObject == 0)
        return {};
    std::string text = Text(dateObject, "date");
    // Both the class and the field are tested, so a date without a time stays a bare date instead
    // of gaining "00:00:00".
    if (Klasse(dateObject) == "98C_" && HatFeld(dateObject, "time"))
        text = Mit(text, Uhrzeit(Zahl(dateObject, "time")));
    return text;
}

// The amount in the given field with the currency from "curr" of the same object. The array
// reference accepts only four-character field codes, as a literal of another length does not
// compile. An absent field gives empty text, so it can be told apart from an amount of 0.
std::string BetragMitWaehrung(DepotHandle amount, const char (&field)[5], int16_t format)
{
    if (amount == 0 || !HatFeld(amount, field))
        return {};
    return Mit(Betrag(Zahl(amount, field), format), Text(amount, "curr"));
}

// Joins the up to four name lines of field 35B_. Empty lines are skipped before the separator is
// added, so a gap between lines never yields two separators in a row. Only the line format gets
// real line breaks.
std::string Name(DepotHandle object, int16_t format)
{
    const DepotHandle field = Suche(object, "35B_");
    const char separator = format == kDepotFormatZeilen ? '\r' : kDepotZeilenTrenner;
    std::string name;
    for (const auto& line : {Text(field, "lin1"), Text(field, "lin2"), Text(field, "lin3"), Text(field, "lin4")}) {
        if (line.empty())
            continue;
        if (!name.empty())
            name += separator;
        name += line;
    }
    return name;
}

// The two security numbers as "wkn / isin". When one is missing, the plain concatenation returns
// the other without the slash.
std::string Kennung(DepotHandle object)
{
    const DepotHandle field = Suche(object, "35B_");
    const std::string wkn = Text(field, "wkn_");
    const std::string isin = Text(field, "isin");
    if (!wkn.empty() && !isin.empty())
        return wkn + " / " + isin;
    return wkn + isin;
}

// The exchange rate text; empty for a rate of 1 between equal currencies.
std::string Kurs(double rate, std::string first, std::string second, bool found)
{
    if (!found)
        return {};
    // The placeholders are set before the comparison below, so two missing currencies count as
    // equal and a rate of 1 between them is dropped. With just one missing, a rate of 1 is still
    // shown, with "***" on that side.
    if (first.empty())
        first = "***";
    if (second.empty())
        second = "***";
    if (rate == 1.0 && first == second)
        return {};
    return Ersetze(Item(kDepotTexte, 4), KursToStr(rate), first, second);
}

// Columns 3 and 9 of an MT535 holding: the quantity and its unit, read or
// coded.
std::string Menge535(DepotHandle object, int16_t format, bool codes)
{
    const DepotHandle quantity = Suche(object, "93B_");
    if (quantity == 0)
        return {};
    std::string unit;
    // For type FAMT the quantity is an amount of money, so its unit is the currency, which stands
    // in the holding's 70E_ narrative and not in the quantity field. Without that narrative the
    // number stands alone.
    if (Text(quantity, "type") == "FAMT") {
        const DepotHandle narrative = Suche(object, "70E_");
        if (narrative != 0)
            unit = codes ? Text(narrative, "curr") : Abbildung(narrative, "curM");
    } else {
        unit = codes ? Text(quantity, "type") : Abbildung(quantity, "typM");
    }
    return Mit(Betrag(Zahl(quantity, "bala"), format), unit);
}

// Columns 4 and 10 of an MT535 holding: a percentage or an amount price.
std::string Preis535(DepotHandle object, int16_t format, bool codes)
{
    std::string text;
    // The percentage price 90A_ wins over the amount price 90B_ when both exist. The percent sign
    // follows the number directly, while a currency is set off by a blank; the qualifier comes
    // last in either case.
    DepotHandle price = Suche(object, "90A_");
    if (price != 0) {
        text = Betrag(Zahl(price, "pric"), format) + "%";
    } else {
        price = Suche(object, "90B_");
        if (price == 0)
            return {};
        text = Mit(Betrag(Zahl(price, "pric"), format), Text(price, "curr"));
    }
    return Mit(text, codes ? Text(price, "qual") : Abbildung(price, "quaM"));
}

// Columns 9 and 10 repeat 3 and 4 with the raw codes instead of their readable mappings. An
// unknown column number gives empty text.
std::string Bestand535(DepotHandle object, int16_t column, int16_t format)
{
    switch (column) {
    case 1: return Name(object, format);
    case 2: return Kennung(object);
    case 3: return Menge535(object, format, false);
    case 4: return Preis535(object, format, false);
    case 5: {
        // A plain date 98A_ takes precedence; only without it is 98C_, which can carry a time,
        // looked up.
        if (const DepotHandle date = Suche(object, "98A_"); date != 0)
            return Text(date, "date");
        return DatumMitZeit(Suche(object, "98C_"));
    }
    case 6: return BetragMitWaehrung(Objekt(object, "wer1"), "amon", format);
    case 7: return BetragMitWaehrung(Objekt(object, "stzi"), "amon", format);
    case 8: {
        const DepotHandle rate = Suche(object, "92B_");
        // The currencies are passed in reverse, cur2 as the first and cur1 as the second. The last
        // argument tells Kurs whether the field exists, so a missing rate gives empty text and not
        // a rate of 0.
        return Kurs(Zahl(rate, "rate"), Text(rate, "cur2"), Text(rate, "cur1"), rate != 0);
    }
    case 9: return Menge535(object, format, true);
    case 10: return Preis535(object, format, true);
    default: return {};
    }
}

// The last child of the C sequence that has a field of the class.
DepotHandle LetztesMit(DepotHandle statement, const char (&classCode)[5])
{
    const DepotHandle c = Objekt(statement, "csec");
    DepotHandle found = 0;
    // Children are counted from 1 up to and including n. The loop runs on after a hit, so a later
    // child replaces an earlier one.
    for (int32_t i = 1, n = AnzahlKinder(c); i <= n; ++i)
        if (const DepotHandle field = Suche(Kind(c, i), classCode); field != 0)
            found = field;
    return found;
}

// The closing row fills only the columns for account, date and total; the rest stay empty.
std::string Aufstellung535(DepotHandle object, int16_t column, int16_t format)
{
    const DepotHandle a = Objekt(object, "asec");
    switch (column) {
    case 1: {
        const std::string account = Text(Suche(a, "97A_"), "kont");
        // Without an account number the whole text is dropped, since the resource text would
        // otherwise show its wording with nothing in it.
        return account.empty() ? std::string() : Ersetze(Item(kDepotTexte, 3), account);
    }
    case 5: return DatumMitZeit(Objekt(a, "stic"));
    case 6: return BetragMitWaehrung(LetztesMit(object, "19A_"), "amon", format);
    default: return {};
    }
}

// Amount, currency and type, in this order. A quantity without a currency closes up to amount and
// type with one blank between them.
std::string Menge571(DepotHandle object, int16_t format, bool codes)
{
    const DepotHandle quantity = Suche(object, "35H_");
    if (quantity == 0)
        return {};
    return Mit(Mit(Betrag(Zahl(quantity, "stue"), format), Text(quantity, "curr")),
               codes ? Text(quantity, "type") : Abbildung(quantity, "typM"));
}

// MT571 holdings have no column 5: it falls to the default, and the details, which ask for columns
// 1 to 8, drop the empty row.
std::string Bestand571(DepotHandle object, int16_t column, int16_t format)
{
    switch (column) {
    case 1: return Name(object, format);
    case 2: return Kennung(object);
    case 3: return Menge571(object, format, false);
    case 4: {
        const DepotHandle price = Suche(object, "33B_");
        if (price == 0)
            return {};
        const std::string text = Mit(Betrag(Zahl(price, "prei"), format), Text(price, "curr"));
        const std::string code = Abbildung(price, "codM");
        // A mapped code of "%" is attached directly, as in the MT535 price, while other codes
        // follow after a blank. Column 10 shows the raw code and so always uses the blank.
        return code == "%" ? text + code : Mit(text, code);
    }
    case 6: return BetragMitWaehrung(Suche(object, "32H_"), "betr", format);
    case 7: {
        // The amount is taken from 34G_, and from 34H_ only when the first is absent.
        DepotHandle amount = Suche(object, "34G_");
        if (amount == 0)
            amount = Suche(object, "34H_");
        return BetragMitWaehrung(amount, "betr", format);
    }
    case 8: {
        const DepotHandle rate = Suche(object, "36__");
        std::string first = Text(Suche(object, "33B_"), "curr");
        // The rate's first currency is that of the price; if the price is missing or names none,
        // that of the quantity stands in.
        if (first.empty())
            first = Text(Suche(object, "35H_"), "curr");
        return Kurs(Zahl(rate, "kurs"), first, Text(Suche(object, "32H_"), "curr"), rate != 0);
    }
    case 9: return Menge571(object, format, true);
    case 10: {
        const DepotHandle price = Suche(object, "33B_");
        if (price == 0)
            return {};
        return Mit(Mit(Betrag(Zahl(price, "prei"), format), Text(price, "curr")), Text(price, "code"));
    }
    default: return {};
    }
}

std::string Aufstellung571(DepotHandle object, int16_t column, int16_t format)
{
    const DepotHandle a = Objekt(object, "asec");
    switch (column) {
    case 1: {
        const std::string number = Text(Suche(a, "83C_"), "numm");
        return number.empty() ? std::string() : Ersetze(Item(kDepotTexte, 3), number);
    }
    case 5: return Text(Suche(a, "67A_"), "date");
    case 6: return BetragMitWaehrung(LetztesMit(object, "34E_"), "betr", format);
    default: return {};
    }
}

// Removes line feeds but keeps carriage returns, which are the line breaks used in multi-line
// names and narratives here.
std::string OhneZeilenvorschub(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

// --- details

class DetailListe {
public:
    // Keeps just the handle, which Spalte needs to ask for column texts; the other methods work on
    // the values passed to them.
    explicit DetailListe(DepotHandle object) : fObject(object) {}

    void Ueberschrift(const std::string& title) { fRows.push_back({title, {}}); }
    void Leer() { Ueberschrift({}); }
    void Zeile(const std::string& title, const std::string& value)
    {
        // Line feeds go first, so a value made up only of them counts as empty too. Skipping empty
        // values here lets callers pass every field without testing it; headings and blank rows
        // take the other path because they have no value.
        std::string v = OhneZeilenvorschub(value);
        if (!v.empty())
            fRows.push_back({title, std::move(v)});
    }
    void Spalte(int16_t column) { Zeile(DepotSpaltenTitel(column), DepotSpaltenText(fObject, column, kDepotFormatListe)); }
    // Moves the rows out, so it has to be the last call on the list.
    std::vector<DepotDetail> Ergebnis() { return std::move(fRows); }

private:
    DepotHandle fObject;
    std::vector<DepotDetail> fRows;
};

void Narrative70C(DepotHandle object, DetailListe& list)
{
    const DepotHandle n = Suche(object, "70C_");
    if (n == 0)
        return;
    list.Zeile(Item(kDepot70CTitel, 1), Text(n, "schl"));
    list.Zeile(Item(kDepot70CTitel, 2), Abbildung(n, "verM"));
    list.Zeile(Item(kDepot70CTitel, 3), Text(n, "lage"));
    list.Zeile(Item(kDepot70CTitel, 4), Text(n, "spbi"));
    // Two storage lines share one title, so they are joined by a carriage return into a single
    // value.
    std::string spv = Text(n, "spv1");
    if (const std::string second = Text(n, "spv2"); !second.empty())
        spv += "\r" + second;
    list.Zeile(Item(kDepot70CTitel, 5), spv);
    list.Zeile(Item(kDepot70CTitel, 6), Text(n, "text"));
}

void Narrative70E(DepotHandle object, DetailListe& list)
{
    const DepotHandle n = Suche(object, "70E_");
    if (n == 0)
        return;
    // The counter ties each value to its title by position. It advances even when Zeile drops an
    // empty value, and the else branches advance it for fields not read at all. Without "mape",
    // for instance, title 7 is passed over and "zins" still gets title 8. A new row must therefore
    // go in at the same place as its title in the resource list.
    int16_t item = 1;
    const auto row = [&](const std::string& value) { list.Zeile(Item(kDepot70ETitel, item++), value); };
    row(Abbildung(n, "curM"));
    row(Abbildung(n, "werM"));
    row(Abbildung(n, "braM"));
    row(Abbildung(n, "cntM"));
    row(Text(n, "kauf"));
    row(Text(n, "fael"));
    if (HatFeld(n, "mape")) {
        // A price with no currency is a percentage, so the percent sign takes the currency's
        // place.
        const std::string currency = Text(n, "epcu");
        const std::string amount = BetragToStr(Zahl(n, "mape"));
        row(currency.empty() ? amount + "%" : amount + " " + currency);
    } else {
        ++item;
    }
    if (HatFeld(n, "zins"))
        row(BetragToStr(Zahl(n, "zins")) + "%");
    else
        ++item;
    row(Abbildung(n, "tksM"));
    row(Text(n, "tkvf"));
    row(Text(n, "tkve"));
    row(Text(n, "tkun"));
    row(Text(n, "tksy"));
    row(Text(n, "tkwk"));
    row(Text(n, "isin"));
    if (HatFeld(n, "mapb"))
        row(Mit(BetragToStr(Zahl(n, "mapb")), Text(n, "pbcu")));
    else
        ++item;
    row(Text(n, "text"));
}

void Narrative72(DepotHandle object, DetailListe& list)
{
    const DepotHandle n = Suche(object, "72__");
    if (n == 0)
        return;
    // Same counting as in Narrative70E: values and the titles in kDepot72Titel must keep the same
    // order, and "bpbe" uses up title 15 even when it is missing.
    int16_t item = 1;
    const auto row = [&](const std::string& value) { list.Zeile(Item(kDepot72Titel, item++), value); };
    row(Text(n, "text"));
    row(Abbildung(n, "codM"));
    // The readable currency is preferred; the raw code stands in when there is no mapping for it.
    std::string currency = Abbildung(n, "ccoM");
    row(currency.empty() ? Text(n, "curr") : currency);
    row(Abbildung(n, "werM"));
    row(Abbildung(n, "lanM"));
    row(Abbildung(n, "verM"));
    row(Abbildung(n, "braM"));
    row(Abbildung(n, "lscM"));
    row(Abbildung(n, "emiM"));
    row(Text(n, "speb"));
    row(Text(n, "spev"));
    row(Text(n, "symb"));
    row(Abbildung(n, "schM"));
    row(Text(n, "verf"));
    if (HatFeld(n, "bpbe"))
        row(Mit(BetragToStr(Zahl(n, "bpbe")), Text(n, "bpwa")));
    else
        ++item;
    row(Text(n, "vers"));
    row(Text(n, "unit"));
    row(Text(n, "wkn_"));
    row(Text(n, "isin"));
    row(Text(n, "fael"));
}

// Adds the rows of one sub-balance: quantity, its two qualifiers, place and narrative. The holding
// is passed along because a FAMT quantity takes its currency from the holding's 70E_ field, not
// from the sub-balance.
void Teilbestand(DepotHandle holding, DepotHandle sub, DetailListe& list)
{
    if (const DepotHandle balance = Suche(sub, "93C_"); balance != 0) {
        std::string unit;
        if (Text(balance, "type") == "FAMT")
            unit = Abbildung(Suche(holding, "70E_"), "curM");
        else
            unit = Abbildung(balance, "typM");
        list.Zeile(DepotSpaltenTitel(3), Mit(BetragToStr(Zahl(balance, "bala")), unit));
        list.Zeile(Item(kDepotDetailTitel, 5), Abbildung(balance, "codM"));
        list.Zeile(Item(kDepotDetailTitel, 6), Abbildung(balance, "quaM"));
    }
    if (const DepotHandle place = Suche(sub, "94C_"); place != 0)
        list.Zeile(Item(kDepotDetailTitel, 7), Abbildung(place, "cntM"));
    Narrative70C(sub, list);
}

} // namespace

// Needs two classes to agree: that of the message in "pars" and that of the object itself. A
// statement is its own message class, a holding is a B sequence; "571b" under an "m535" message,
// for example, is no known kind and yields empty texts and no details.
DepotZeilenArt DepotZeilenArtVon(DepotHandle object)
{
    const std::string own = Klasse(object);
    const std::string parser = Klasse(Objekt(object, "pars"));
    if (parser == "m535" && own == "m535")
        return DepotZeilenArt::mt535Aufstellung;
    if (parser == "m535" && own == "535b")
        return DepotZeilenArt::mt535Bestand;
    if (parser == "m571" && own == "m571")
        return DepotZeilenArt::mt571Aufstellung;
    if (parser == "m571" && own == "571b")
        return DepotZeilenArt::mt571Bestand;
    return DepotZeilenArt::keine;
}

std::string DepotSpaltenText(DepotHandle object, int16_t column, int16_t format)
{
    std::string text;
    switch (DepotZeilenArtVon(object)) {
    case DepotZeilenArt::mt535Bestand: text = Bestand535(object, column, format); break;
    case DepotZeilenArt::mt535Aufstellung: text = Aufstellung535(object, column, format); break;
    case DepotZeilenArt::mt571Bestand: text = Bestand571(object, column, format); break;
    case DepotZeilenArt::mt571Aufstellung: text = Aufstellung571(object, column, format); break;
    case DepotZeilenArt::keine: break;
    }
    // Line feeds are removed before the cut, so they do not use up any of the 255 characters.
    text = OhneZeilenvorschub(std::move(text));
    if (text.size() > kMaxSpaltenText)
        text.resize(kMaxSpaltenText);
    return text;
}

std::string DepotSpaltenTitel(int16_t column) { return Item(kDepotSpaltenTitel, column); }

std::vector<DepotDetail> DepotDetails(DepotHandle object)
{
    DetailListe list(object);
    switch (DepotZeilenArtVon(object)) {
    case DepotZeilenArt::mt535Bestand: {
        list.Ueberschrift(Item(kDepotDetailTitel, 1));
        list.Leer();
        // Columns 9 and 10 are left out, as they are only the coded forms of 3 and 4. The second
        // value "wer2" has no column of its own and is placed right after column 6, the first
        // value.
        for (int16_t column = 1; column <= 6; ++column)
            list.Spalte(column);
        const DepotHandle second = Objekt(object, "wer2");
        list.Zeile(Item(kDepotDetailTitel, 9), BetragMitWaehrung(second, "amon", kDepotFormatListe));
        list.Spalte(7);
        list.Spalte(8);
        list.Leer();
        list.Ueberschrift(Item(kDepotDetailTitel, 2));
        list.Leer();
        const DepotHandle subs = Objekt(object, "b1se");
        for (int32_t i = 1, n = AnzahlKinder(subs); i <= n; ++i) {
            Teilbestand(object, Kind(subs, i), list);
            // Each sub-balance closes with a blank row, which also sets the last one off from the
            // next heading.
            list.Leer();
        }
        list.Ueberschrift(Item(kDepotDetailTitel, 3));
        list.Leer();
        Narrative70E(object, list);
        break;
    }
    case DepotZeilenArt::mt535Aufstellung: {
        list.Ueberschrift(Item(kDepotTexte, 2));
        list.Leer();
        // Column 1 of a statement holds the account instead of a security's name, so it is given
        // its own title rather than going through Spalte.
        list.Zeile(Item(kDepotTexte, 6), DepotSpaltenText(object, 1, kDepotFormatListe));
        list.Spalte(5);
        list.Zeile(Item(kDepotDetailTitel, 8), DatumMitZeit(Objekt(Objekt(object, "asec"), "erst")));
        list.Spalte(6);
        break;
    }
    case DepotZeilenArt::mt571Bestand: {
        list.Ueberschrift(Item(kDepotDetailTitel, 1));
        list.Leer();
        for (int16_t column = 1; column <= 8; ++column)
            list.Spalte(column);
        list.Leer();
        list.Ueberschrift(Item(kDepotDetailTitel, 3));
        list.Leer();
        Narrative72(object, list);
        break;
    }
    case DepotZeilenArt::mt571Aufstellung: {
        list.Ueberschrift(Item(kDepotTexte, 2));
        list.Leer();
        list.Zeile(Item(kDepotTexte, 6), DepotSpaltenText(object, 1, kDepotFormatListe));
        list.Spalte(5);
        list.Zeile(Item(kDepotDetailTitel, 8), Text(Suche(Objekt(object, "asec"), "30__"), "date"));
        list.Spalte(6);
        list.Leer();
        list.Ueberschrift(Item(kDepotDetailTitel, 3));
        list.Leer();
        // The narrative comes from the first child of the C sequence, whereas the total in column
        // 6 comes from the last child that has a 34E_ field.
        Narrative72(Kind(Objekt(object, "csec"), 1), list);
        break;
    }
    case DepotZeilenArt::keine: break;
    }
    return list.Ergebnis();
}

// Carriage returns are kept for display and replaced by the separator for export, so that one
// detail value stays on one line there.
std::string DepotDetailText(const std::string& text, int16_t format)
{
    std::string result = text;
    if (Export(format))
        std::replace(result.begin(), result.end(), '\r', kDepotZeilenTrenner);
    return result;
}

#include "CHBCIMT940Field86DeutscheBank.h"

#include <array>
#include <string>

namespace {

// "RG" or "KD", then "NR" one to four characters after it.
bool HasNumberLabel(std::string_view text, std::string_view label)
{
    const std::size_t p = text.find(label);
    const std::size_t q = text.find("NR");
    if (p == std::string_view::npos || q == std::string_view::npos)
        return false;
    const auto distance = static_cast<std::ptrdiff_t>(q) - static_cast<std::ptrdiff_t>(p);
    return distance >= 1 && distance <= 4;
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts)
{
    for (std::string_view part : parts)
        if (text.find(part) != std::string_view::npos)
            return true;
    return false;
}

// The three words with umlauts, in the character set of the kernel's texts.
struct UmlautWords {
    std::string ueberweisung;
    std::string maerz;
    std::string fuer;
};

const UmlautWords& Umlauts()
{
    static const UmlautWords words{std::string(CStr255_AC::FromUTF8CString("ÜBERWEISUNG").View()),
                                   std::string(CStr255_AC::FromUTF8CString("MÄRZ").View()),
                                   std::string(CStr255_AC::FromUTF8CString("FÜR ").View())};
    return words;
}

} // namespace

int32_t CHBCIMT940Field86DeutscheBank::ClassifyNameLine(const CStr255_AC& text)
{
    CStr255_AC upper = text;
    CPascalStr_AC::UpperCase(upper);
    const std::string_view view = upper.View();
    const UmlautWords& umlauts = Umlauts();
    if (view.size() >= 2 && view[0] >= '0' && view[0] <= '9' && view[1] >= '0' && view[1] <= '9')
        return 0;
    for (std::string_view start : {"GA NR", "DEM ", "EUR ", "KTO ", "NR.", "DM ", "EC ", "EC-", "SCHECK"})
        if (view.starts_with(start))
            return 0;
    if (ContainsAny(view, {"LASTSCHRIFT", umlauts.ueberweisung, "UBERWEISUNG", "UEBERWEISUNG", "GUTSCHRIFT", "EINZUG",
                           "BELASTUNG", "ZUSENDUNG", "SPARPLAN", "ZAHLUNG", "GEMAESS ANLAGE", "ABRECHNUNG",
                           "SCHECKEINREICH", "RUNDFUNK VON", "KONTOABSCHLUSS", "ABSCHLUSSPOSTEN", "VORGELEGT",
                           "BELASTET", "ME0", "0000", "ID0", "ABSCHLAG"}))
        return 0;
    if (ContainsAny(view, {"EINKAUF BEI", "SAGT DANKE", "VIELEN DANK"}))
        return 1;
    if (ContainsAny(view, {"GELT FREMD", "UMBUCHUNG"}) || IsInvoiceNumberLine(upper) || IsCustomerNumberLine(upper))
        return 0;
    const std::array<std::string_view, 23> purposeWords = {
        "JANUAR", "FEBRUAR",   "MÄRZ",    "MAERZ",   "APRIL",    "MAI",      "JUNI",    "JULI",
        "AUGUST", "SEPTEMBER", "OKTOBER", "NOVEMBER", "DEZEMBER", "MIETE",   "HAUSGELD", "GEHALT",
        "RECHNUNG", "VERTRAG", "RATE",    "AUTOMAT",  "FÜR ",     "SALDO",   "AUSGLEICH"};
    for (std::string_view word : purposeWords) {
        std::string_view wanted = word;
        if (word == "MÄRZ")
            wanted = umlauts.maerz;
        else if (word == "FÜR ")
            wanted = umlauts.fuer;
        // A street or place named after the month is no month.
        if (word == "AUGUST" && ContainsAny(view, {"-AUGUST", "AUGUST-"}))
            continue;
        if (ContainsWord(upper, CStr255_AC(wanted)))
            return 1;
    }
    return 2;
}

bool CHBCIMT940Field86DeutscheBank::IsInvoiceNumberLine(const CStr255_AC& text)
{
    return HasNumberLabel(text.View(), "RG");
}

bool CHBCIMT940Field86DeutscheBank::IsCustomerNumberLine(const CStr255_AC& text)
{
    return HasNumberLabel(text.View(), "KD");
}

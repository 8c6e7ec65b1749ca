// The bank's booking text with its journal number, the counter-party's
// address block for a kind, the bank entities of both bank codes, the own
// account found from the stored texts, and a few readers.
#include <cstdlib>

#include "UBank.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UKonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UKontonummer.h"

namespace {

// The blanks on both sides belong to the marker, so the word inside a longer one does not match.
constexpr std::string_view kPrimanotaMarke = " Primanota ";
constexpr size_t kPrimanotaMax = 10;

std::string Gekuerzt(std::string text, size_t length) {
    if (text.size() > length)
        text.resize(length);
    return text;
}

} // namespace

void TKontoeintrag::SetBankText(std::string_view text) { fBankText = std::string(text.substr(0, kTextLength)); }

// Returns the 1-based position of the last marker, or 0 when there is no usable number. "Rent
// Primanota 4711 x" gives 5, with after at 16 and the number "4711".
int16_t TKontoeintrag::FindePrimanota(std::string& number, int16_t& after) {
    number.clear();
    after = 0;
    // Banks append the batch number; a marker further on wins.
    std::string t = fBankText;
    size_t last = std::string::npos;
    for (size_t p = t.find(kPrimanotaMarke); p != std::string::npos; p = t.find(kPrimanotaMarke)) {
        last = p;
        // Spoiling the marker in the copy moves the search on to the next one. One character
        // replaces another, so positions still fit fBankText.
        t[p] = '*';
    }
    if (last == std::string::npos)
        return 0;
    after = static_cast<int16_t>(last + 1 + kPrimanotaMarke.size());
    number = t.substr(last + kPrimanotaMarke.size());
    number = number.substr(0, number.find(' '));
    number = number.substr(0, number.find('\r'));
    // number and after may already be filled here, so callers must go by the returned position.
    if (number.empty() || number.size() > kPrimanotaMax)
        return 0;
    return static_cast<int16_t>(last + 1);
}

std::string TKontoeintrag::GetPrimanota() {
    std::string number;
    int16_t after = 0;
    return FindePrimanota(number, after) != 0 ? number : std::string();
}

std::string TKontoeintrag::GetBankTextOhnePrimanota() {
    std::string number;
    int16_t after = 0;
    const int16_t p = FindePrimanota(number, after);
    if (p == 0)
        return fBankText;
    // In the example above end is 16 + 4 = 20; the first 4 characters plus the rest from index 19
    // give "Rent x".
    const size_t end = static_cast<size_t>(after) + number.size(); // 1-based, the first character kept
    return fBankText.substr(0, static_cast<size_t>(p - 1)) + fBankText.substr(std::min(end - 1, fBankText.size()));
}

// Yields an address only for the kinds listed, cut to the field length; without an account, or for
// a SEPA transfer as IsSepaUeberweisung defines it, the text is empty.
std::string GetEmpfaengerTextFuer(TKonto* account, int16_t kind, int16_t orderType) {
    if (!account)
        return {};
    switch (kind) {
    case kArtScheckAus:
        return Gekuerzt(account->GetAnschriftZeilen(), kAdresseLength);
    case kArtSepaUeberweisung:
        if (IsSepaUeberweisung(kind, orderType))
            return {};
        return Gekuerzt(account->GetAuslandsAnschrift(false), kAdresseLength);
    case kArtAuslandUeberweisung:
        return Gekuerzt(account->GetAuslandsAnschrift(false), kAdresseLength);
    case kArtSepaLastschrift:
        return Gekuerzt(account->GetAuslandsAnschrift(true), kAdresseLength);
    default:
        return {};
    }
}

// A linked account supplies its present address; the stored text counts only without one.
std::string TKontoeintrag::GetEmpfaengerText() {
    if (TKonto* account = GetFremdkonto())
        return GetEmpfaengerTextFuer(account, fEintragsart, fAuftragsart);
    return fFremdAdresse;
}

// Null for a missing code. A bank found must be released by the caller, as GibtEs does.
TBank* TKontoeintrag::GetEigeneBank() {
    const int32_t code = GetEigenBLZNummer();
    return code > 0 ? GetBankByID(code) : nullptr;
}

TBank* TKontoeintrag::GetFremdeBank() {
    const int32_t code = GetFremdBLZNummer();
    return code > 0 ? GetBankByID(code) : nullptr;
}

// National texts fill the first pair of search arguments, all others the second.
TEigenkonto* TKontoeintrag::FindeEigenkontoNachTexten() {
    if (GetKontoFormat(fEigenBankcode, fEigenKontonummer) == kKontoFormatNational)
        return FindEigenkonto(fEigenBankcode, fEigenKontonummer, "", "");
    return FindEigenkonto("", "", fEigenBankcode, fEigenKontonummer);
}

TEigenkonto* TKontoeintrag::GetEigenkontoOderSuche() {
    if (TEigenkonto* account = GetEigenkonto()) {
        // Gives the caller a use of its own, apart from the one the entry holds.
        account->Retain();
        return account;
    }
    return FindeEigenkontoNachTexten();
}

// InitKontoauszug keeps the statement number in the same field, so other kinds answer 0.
double TKontoeintrag::GetScheckNummer() {
    return fEintragsart == kArtScheckAus || fEintragsart == kArtScheckEin ? fSchecknummer : 0;
}

double TKontoeintrag::GetFremdKontonummerWert() {
    const std::string digits = GetFremdKontonummer(kKontoTargetDigits);
    return digits.empty() ? 0 : std::strtod(digits.c_str(), nullptr);
}

int16_t TKontoeintrag::GetVerwendungszweckZeilenzahl() {
    int16_t lines = 0;
    int16_t width = 0;
    GetVerwendungszweckFormat(lines, width);
    return CountTextLines(width, fVerwendungszweck);
}

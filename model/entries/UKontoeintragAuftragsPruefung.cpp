// The checks of an order against what the own bank and the receiving
// country accept: the purpose-line format, SEPA and foreign transfers,
// SEPA direct debits with their mandates, and the SEPA identifiers. They
// take the order data as arguments, so that the stored entry and the
// editor's input are checked alike; they only report.
#include <algorithm>
#include <iterator>
#include <string>

#include "HBCIHostRecords.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragMeldungen.h"
#include "UKontoeintragPruefKernel.h"
#include "UKontoeintragServices.h"
#include "UBankleitzahl.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"
#include "UWaehrung.h"
#include "resources/ResourceManager.h"

namespace {

// Both limits are in cents and are compared with the amount that AuftragInEuro returns; exactly
// 1250000 or 5000000 is still within the limit.
constexpr double kGrenzeAusserhalbDE = 1250000;  // 12,500.00 EUR
constexpr double kGrenzeNichtSepa = 5000000;     // 50,000.00 EUR
// The one order type for which CheckUeberweisungsDaten consults the bank's list of target
// countries.
constexpr int16_t kAuslandMitZiellaendern = 31;

double AuftragInEuro(WaehrungCode currency, double cents) {
    // Without a currency table a foreign amount comes back unconverted, so the euro limits then
    // apply to its face value.
    if (currency == kWaehrungEUR || !gWaehrungKartei)
        return cents;
    return gWaehrungKartei->ConvertByCode(currency, kWaehrungEUR, true, cents);
}

// The currency of a target-country record: a length byte and three
// letters, or three letters and a zero byte.
WaehrungCode ZiellandWaehrung(const char (&field)[4]) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(field);
    // A length byte of 3 can't be confused with a letter, so it tells the two layouts apart: 03
    // 'E' 'U' 'R' and 'E' 'U' 'R' 00 both give EUR.
    if (bytes[0] == 3)
        return TextToWaehrungCode(std::string(field + 1, 3));
    std::string text;
    for (int i = 0; i < 3 && field[i] != 0; ++i)
        text += field[i];
    return TextToWaehrungCode(text);
}

// Dereferences the account unchecked; callers test it for null first.
EintragBankZugang BankZugangVon(TEigenkonto* account) {
    return {account->GetHBCIVersion(), account->GetLaenderkennzeichen(), account->GetBLZText()};
}

} // namespace

// Adds a message whose text has the placeholders ^0 and ^1 filled from the arguments. It takes no
// ok flag, so the message alone never makes an order fail.
void EintragWarnungMit(mm::Handle& messages, int16_t item, std::string_view p0, std::string_view p1) {
    std::string text = res::GetIndString(kEintragMeldungen, item);
    ReplaceSubstring(text, "^0", p0);
    ReplaceSubstring(text, "^1", p1);
    AppendStringToHandle(messages, text, true, false);
}

namespace {

// Upper-cases ASCII letters only, independent of the locale. A text shorter than two characters
// gives a shorter code, which callers must expect.
std::string GrossZwei(std::string_view text) {
    std::string code(text.substr(0, 2));
    for (char& c : code)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return code;
}

// The French overseas areas bank in France; these pairs share their banks.
bool IstFranzoesischesGebiet(std::string_view code) {
    static constexpr std::string_view kGebiete[] = {"GF", "GP", "MQ", "RE", "PF", "TF",
                                                    "YT", "NC", "BL", "MF", "PM", "WF"};
    return std::find(std::begin(kGebiete), std::end(kGebiete), code) != std::end(kGebiete);
}

bool IstLaenderpaar(std::string_view a, std::string_view b) {
    static constexpr std::string_view kPaare[][2] = {{"GB", "IE"}, {"GB", "JE"}, {"FR", "JE"}, {"GB", "GG"},
                                                     {"FR", "GG"}, {"GB", "IM"}, {"FI", "AX"}};
    // Each pair is listed once and tested in both directions. Pairs don't chain: GB-JE and GB-GG
    // are listed, yet JE with GG doesn't match.
    for (const auto& pair : kPaare)
        if ((pair[0] == a && pair[1] == b) || (pair[0] == b && pair[1] == a))
            return true;
    return false;
}

} // namespace

bool BICPasstZuIBAN(std::string_view bic, std::string_view iban) {
    // A missing BIC or IBAN leaves nothing to contradict, so a half-filled order passes.
    if (bic.empty() || iban.empty())
        return true;
    const std::string bicLand = BICToLaendercode(bic);
    const std::string ibanLand = GrossZwei(iban);
    if (bicLand == ibanLand)
        return true;
    // One side must be FR itself: FR with RE passes, but GP with RE doesn't, although both are in
    // the list.
    if ((bicLand == "FR" && IstFranzoesischesGebiet(ibanLand)) || (ibanLand == "FR" && IstFranzoesischesGebiet(bicLand)))
        return true;
    return IstLaenderpaar(bicLand, ibanLand);
}

bool IsSepaAdresspflichtKonto(std::string_view bic, std::string_view iban) {
    KontoeintragPruefKernel& kernel = GetKontoeintragPruefKernel();
    // A country demands an address when its flag 3 is set and its flag 5 is not. Flag 3 is the
    // same one whose absence raises warning 84 in the transfer and debit checks.
    const auto pflichtig = [&](const std::string& country) {
        return !country.empty() && kernel.IsLandFlag3Set(country) && !kernel.IsLandFlag5Set(country);
    };
    const std::string ibanCountry = GrossZwei(iban);
    // Either side is enough to demand the address. The size test keeps a single typed IBAN letter
    // from being looked up as a country.
    return pflichtig(BICToLaendercode(bic)) || (ibanCountry.size() == 2 && pflichtig(ibanCountry));
}

// The bridge tells once the kernel runs; until it is installed no order
// goes online.
std::string KontoeintragPruefKernel::GetGeschaeftsvorfallSegment(int16_t channel, int16_t kind, int16_t orderType) {
    return GeschaeftsvorfallSegment(channel, kind, orderType);
}

bool KontoeintragPruefKernel::IsOnlineBankingVerfuegbar() { return false; }

// ---- the purpose-line format

void TKontoeintrag::GetVerwendungszweckFormat(int16_t& lines, int16_t& width) {
    // The arguments run order type, kind, channel, while the kernel's segment call takes channel,
    // kind, order type. All are int16_t, so the compiler won't notice a swap.
    GetVerwendungszweckFormatFor(lines, width, fAuftragsart, fEintragsart, fStatus, GetEigenkonto());
}

void TKontoeintrag::GetVerwendungszweckFormatFor(int16_t& lines, int16_t& width, int16_t orderType, int16_t kind,
                                                 int16_t channel, TEigenkonto* account) {
    // Zeroed so that a kernel call which succeeds without supplying a format is recognised below
    // and falls through to the defaults. The width needs no start value because each default
    // branch sets it.
    lines = 0;
    int32_t result = -1;
    // The bank is asked only for channel 4 with an account; otherwise result stays -1 and the
    // defaults apply.
    if (account && channel == 4) {
        KontoeintragPruefKernel& kernel = GetKontoeintragPruefKernel();
        std::string keys;
        result = kernel.GetUeberweisungsParameter(BankZugangVon(account),
                                                  kernel.GetGeschaeftsvorfallSegment(channel, kind, orderType), lines,
                                                  width, keys);
    }
    // The bank's values stand when it gave any; a kernel failure is no
    // finding, the defaults serve.
    if (result == 0 && lines != 0)
        return;
    const bool sepaTransfer = IsSepaUeberweisung(kind, orderType);
    auto setze = [&](int16_t l, int16_t w) {
        lines = l;
        width = w;
    };
    // The order of the branches matters: the SEPA transfer test, which also looks at the order
    // type, comes before the test on the kind alone. An entry of kind kArtSepaUeberweisung that
    // fails the first test gets 2 lines of 35, not 1 of 140.
    if (sepaTransfer && channel == 1)
        setze(2, 35);
    else if (sepaTransfer)
        setze(1, 140);
    else if (kind == kArtSepaUeberweisung || kind == kArtAuslandUeberweisung)
        setze(2, 35);
    else if (kind == kArtSepaLastschrift)
        setze(1, 140);
    else if (channel == 2)
        setze(14, 27);
    else
        setze(2, 27);
}

// ---- credit transfers

void TKontoeintrag::CheckUeberweisungsDaten(TEigenkonto* account, std::string_view bic, bool& ok,
                                            mm::Handle& messages, std::string_view endToEnd,
                                            std::string_view payeeName, std::string_view purpose,
                                            WaehrungCode currency, double amount, int16_t orderType,
                                            std::string_view iban) {
    (void)iban;
    // Resets whatever the caller had in ok, so results of several checks must be combined outside.
    // Only the findings reported through EintragFehler are handed ok; the warnings leave it alone.
    ok = true;
    KontoeintragPruefKernel& kernel = GetKontoeintragPruefKernel();
    const std::string country = BICToLaendercode(bic);
    const bool sepa = IsSepaUeberweisungArt(orderType);
    if (sepa) {
        // An empty country, as from a missing BIC, is no finding here.
        if (!country.empty() && !kernel.IsLandFlag3Set(country))
            EintragWarnung(messages, 84);
        if (!IsValidEndToEndReferenz(endToEnd))
            EintragFehler(messages, ok, 91);
    } else if (!country.empty() && !kernel.IsLandFlag2Set(country)) {
        EintragWarnung(messages, 67);
    }
    const double euro = AuftragInEuro(currency, amount);
    if (euro > kGrenzeNichtSepa && !sepa)
        EintragWarnung(messages, 68);
    // Independent of the limit before it: a non-SEPA order of 60,000.00 EUR to FR (6000000 cents)
    // gets both warnings, a SEPA one only this. An empty country also counts as outside DE.
    if (euro > kGrenzeAusserhalbDE && country != "DE")
        EintragWarnung(messages, 69);

    // The general checks end here; what follows needs the bank's own country list and thus an
    // account.
    if (!account || orderType != kAuslandMitZiellaendern)
        return;
    std::vector<HBCIZiellandRecord> records;
    // A kernel failure is not held against the order; the country checks are simply skipped.
    if (kernel.GetAuslandsZiellaender(BankZugangVon(account), records) != 0)
        return;
    const int32_t number = kernel.GetLandNummer(country);
    // The first record for the country decides, and the return at the end of its checks keeps
    // warning 70 for countries without a record.
    for (const HBCIZiellandRecord& record : records) {
        if (record.land != number)
            continue;
        // Compared in the order's own currency, not in euros. The limits are in whole units and
        // the amount is in cents, so a limit of 12500 is exceeded from 1250001. A currency that
        // matches neither field has no limit here.
        if (currency == ZiellandWaehrung(record.waehrung1) && amount > 100 * record.limit1)
            EintragFehler(messages, ok, 37);
        else if (currency == ZiellandWaehrung(record.waehrung2) && amount > 100 * record.limit2)
            EintragFehler(messages, ok, 37);
        if (record.maxVerwendungszweck < static_cast<int64_t>(purpose.size()))
            EintragWarnungMit(messages, 26, "1", std::to_string(record.maxVerwendungszweck));
        // Zero means that the bank states no limit for the payee name.
        if (record.maxEmpfaenger > 0 && record.maxEmpfaenger < static_cast<int64_t>(payeeName.size()))
            EintragWarnungMit(messages, 89, std::to_string(record.maxEmpfaenger));
        return;
    }
    // An empty list says nothing about the country, so only a list with entries that lacks it
    // gives the warning.
    if (!records.empty())
        EintragWarnung(messages, 70);
}

// ---- SEPA direct debits

void MeldeSepaAdresse(mm::Handle& messages, std::string_view bic, std::string_view iban, std::string_view address) {
    if (bic.empty() && iban.empty())
        return;
    // Where the address is required, country and town must both be present; a missing street is
    // not reported. Where it isn't required, any one of the three parts triggers the warning.
    if (IsSepaAdresspflichtKonto(bic, iban)) {
        if (GetAdressLand(address).empty() || GetAdressOrt(address).empty())
            EintragWarnung(messages, 108);
    } else if (!address.empty() && (!GetAdressLand(address).empty() || !GetAdressOrt(address).empty() ||
                                    !GetAdressStrasse(address).empty())) {
        EintragWarnung(messages, 109);
    }
}

void TKontoeintrag::CheckLastschriftDaten(TEigenkonto* account, std::string_view bic, bool& ok,
                                          mm::Handle& messages, bool repeat, std::string_view address,
                                          std::string_view creditorID, int16_t sequenceType, DMYLong mandateDate,
                                          std::string_view mandateReference, std::string_view endToEnd,
                                          std::string_view purpose, WaehrungCode currency, double amount,
                                          int16_t orderType, std::string_view iban) {
    (void)purpose;
    (void)orderType;
    // As with transfers, ok starts afresh. Only a malformed end-to-end or mandate reference is
    // reported as an error; the other findings are warnings.
    ok = true;
    const std::string country = BICToLaendercode(bic);
    if (!country.empty() && !GetKontoeintragPruefKernel().IsLandFlag3Set(country))
        EintragWarnung(messages, 84);
    if (AuftragInEuro(currency, amount) > kGrenzeAusserhalbDE && country != "DE")
        EintragWarnung(messages, 69);
    if (!IsValidEndToEndReferenz(endToEnd))
        EintragFehler(messages, ok, 91);
    // A template may lack its reference: it falls through to the format test, which accepts an
    // empty text.
    if (!fIstVorlage && mandateReference.empty())
        EintragWarnung(messages, 85);
    else if (!IsValidMandatsreferenz(mandateReference))
        EintragFehler(messages, ok, 90);
    // For a template the date 0 reaches the second test, where it is never later than today.
    if (!fIstVorlage && mandateDate == 0)
        EintragWarnung(messages, 86);
    else if (mandateDate > Today())
        EintragWarnung(messages, 99);
    if (account) {
        const std::string own = account->GetGlaeubigerID();
        // With no identifier on the account, an order that carries one gets warning 100 as well as
        // 87.
        if (!fIstVorlage && own.empty())
            EintragWarnung(messages, 87);
        if (!creditorID.empty() && creditorID != own)
            EintragWarnung(messages, 100);
    }
    MeldeSepaAdresse(messages, bic, iban, address);
    if (!IsValidGlaeubigerID(creditorID))
        EintragWarnung(messages, 101);
    if (sequenceType == 0)
        EintragWarnung(messages, 102);
    if (repeat && (sequenceType == 3 || sequenceType == 4))
        EintragWarnung(messages, 103);
}

// ---- mandates and identifiers

bool TKontoeintrag::IsMandatGeaendert(bool fromEditor) {
    struct Mandat {
        std::string creditor;
        std::string reference;
        DMYLong date = 0;
        std::string bic;
        std::string account;
    };
    // The foreign account number goes through the same conversion as the editor's below, so a
    // different notation alone doesn't count as a change.
    const Mandat stored{fGlaeubigerID, fMandatsreferenz, fMandatsdatum, fFremdBankcode,
                        ConvertKontonummer(fFremdKontonummer, 2, 2000)};
    Mandat current;
    int16_t sequenceType = fSequenzTyp;
    // Without an open edit view, or with one of another type, the pointer is null and the getters
    // supply the current values.
    auto* view = fromEditor ? dynamic_cast<TEntityView*>(fEditView) : nullptr;
    if (view) {
        view->GetItemText(ui::FourCC("MCID"), current.creditor);
        view->GetItemText(ui::FourCC("MIID"), current.reference);
        current.date = view->GetNumber(ui::FourCC("MDAT"));
        view->GetItemText(ui::FourCC("FBLZ"), current.bic);
        std::string account;
        view->GetItemText(ui::FourCC("FKTO"), account);
        current.account = ConvertKontonummer(account, 2, 2000);
        // The field may be absent from the view; the stored sequence type then stands.
        if (view->FindSubView(ui::FourCC("MDIN")))
            sequenceType = static_cast<int16_t>(view->GetNumber(ui::FourCC("MDIN")));
    } else {
        current = {GetGlaeubigerID(), GetMandatsreferenz(), GetMandatsdatum(), GetFremdBankcode(2),
                   GetFremdKontonummer(2000)};
    }
    // Sequence type 4 reports no change, whatever the fields hold.
    if (sequenceType == 4)
        return false;
    // Filling in an empty field or clearing a filled one is not a change; only two different
    // non-empty values are. The date follows the same rule with 0 as empty.
    const auto differs = [](const std::string& a, const std::string& b) {
        return !a.empty() && !b.empty() && a != b;
    };
    return differs(stored.creditor, current.creditor) || differs(stored.reference, current.reference) ||
           (stored.date != 0 && current.date != 0 && stored.date != current.date) ||
           differs(stored.bic, current.bic) || differs(stored.account, current.account);
}

bool TKontoeintrag::IsValidMandatsreferenz(std::string_view text) {
    return text.empty() || IsSepaIdentificationText(text);
}

bool TKontoeintrag::IsValidEndToEndReferenz(std::string_view text) {
    return text.empty() || IsSepaReferenceText(text);
}

bool TKontoeintrag::IsValidGlaeubigerID(std::string_view text) {
    if (text.empty())
        return true;
    // Eight characters are the least that leave one after the business code, and they keep both
    // substr calls below within range.
    if (text.size() < 8 || !IsSepaCreditorIdText(text))
        return false;
    // The creditor business code (characters 5 to 7) takes no part in the
    // check digits.
    const std::string checked = std::string(text.substr(0, 4)) + std::string(text.substr(7));
    return CheckISO7064Number(checked) == 2;
}

// The editor's input check of an entry: the values straight from the edit
// view against the entry's stored data, the own account and the order
// rules, as messages of STR# 2303 one a line. The entry is left alone but
// for an empty planned date, which becomes today.
#include <cctype>

#include "UBank.h"
#include "UEigenkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragEditorView.h"
#include "UKontoeintragServices.h"
#include "UKontonummer.h"
#include "UTurnus.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace {

constexpr uint32_t EinItem(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint8_t>(code[3]);
}

constexpr int16_t kEinMeldungen = 2303;
// The ISO purpose codes of the structured creditor references.
constexpr int32_t EinCode(const char (&code)[5]) { return static_cast<int32_t>(EinItem(code)); }

bool EinIsMonatsende(int16_t code) { return code == 32 || code == 81 || code == 90 || code == 91 || code == 92; }

std::string EinTrim(const std::string& text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && text[start] == ' ')
        ++start;
    while (end > start && text[end - 1] == ' ')
        --end;
    return text.substr(start, end - start);
}

struct EinMeldungen {
    std::string& text;
    bool& error;
    void Melde(int16_t item, bool blocking = false) {
        if (!text.empty())
            text += '\r';
        text += res::GetIndString(kEinMeldungen, item);
        if (blocking)
            error = true;
    }
};

} // namespace

void TKontoeintrag::CheckViewInputRemarks(std::string& remarks, bool& error) { CheckViewInput(remarks, error); }

void TKontoeintrag::CheckViewInput(std::string& messages, bool& error) {
    messages.clear();
    error = false;
    KontoeintragEditorView* view = GetKontoeintragEditor(this);
    if (!view)
        return;
    KontoeintragEditorView& v = *view;
    EinMeldungen m{messages, error};
    const auto value = [&v](uint32_t item) { return v.HasItem(item) ? v.GetItemValue(item) : 0; };
    const auto enabled = [&v](uint32_t item) { return v.HasItem(item) && v.IsItemEnabled(item); };

    // 1. The check result starts as "not checked".
    int32_t pruefergebnis = 2;
    if (v.HasItem(EinItem("DPAF")) && v.GetItemValue(EinItem("DPAF")) == 0)
        fBuchungsdatum = Today();

    const int16_t channel = v.HasItem(EinItem("PFOR"))
                                ? static_cast<int16_t>((v.GetItemValue(EinItem("PFOR")) >> 8) & 0xFF)
                                : fStatus;
    const int16_t orderType =
        v.HasItem(EinItem("PFOR")) ? static_cast<int16_t>(v.GetItemValue(EinItem("PFOR")) & 0xFF) : fAuftragsart;
    int32_t purposeCode = fPurposeCode;
    if (v.HasItem(EinItem("PTSL")))
        purposeCode = v.GetItemValue(EinItem("PTSL"));
    else if (v.HasItem(EinItem("PPPC")))
        purposeCode = v.GetItemValue(EinItem("PPPC"));
    const int16_t textKey = IsTextschluesselKlasse(purposeCode) ? static_cast<int16_t>(purposeCode)
                                                                : ISOCodeToTextschluesselKlasse(purposeCode);
    WaehrungCode currency = GetWaehrung();
    const double amount = v.HasItem(EinItem("DMBT")) ? v.GetBetragItem(EinItem("DMBT"), currency)
                                                     : GetBetrag(currency);
    const bool vorlage = fIstVorlage;
    const bool kontobuch = IsKontobuchEintrag();
    const bool auftrag = IsAuftrag();
    const int16_t kind = fEintragsart;
    const bool sammelArt = kind == kArtSammelauftrag || kind == kArtSammler || kind == kArtSaldo ||
                           kind == kArtKontoauszug;

    // 2. The own account.
    std::string ownText;
    TEigenkonto* own = nullptr;
    bool amountZero = false;
    if (sammelArt) {
        own = GetEigenkonto();
    } else {
        ownText = v.GetItemText(EinItem("EKTO"));
        own = v.GetEigenkonto();
        amountZero = amount == 0;
    }

    // 3. The counter-party data.
    bool bankChanged = false, accountChanged = false, bankMissing = false, accountZero = false;
    bool sameAsOwn = false, nameMissing = false;
    std::string bankText;
    const bool counterParty = !IsGebucht() && kind != kArtScheckAus && kind != kArtUmsatz && !sammelArt;
    if (counterParty) {
        bankText = v.GetBankcodeItem(EinItem("FBLZ"));
        std::string account = v.GetItemText(EinItem("FKTO"));
        switch (GetFormatFuerEintrag(bankText, account)) {
        case 1: {
            bankChanged = bankText != GetFremdBankcode(1);
            account = ConvertKontonummer(account, 1, 1002);
            accountChanged = account != GetFremdKontonummer(1002);
            accountZero = IsZeroKontonummer(account);
            if (!accountZero && !IsKontonummerChars(account))
                m.Melde(59, true);
            if (account.size() > 10)
                m.Melde(60);
            if (TBank* bank = v.GetFremdBankEntity()) {
                if (!bank->CheckKontonummer(account))
                    pruefergebnis = 0;
            } else {
                bankMissing = true;
            }
            sameAsOwn = !bankMissing && !accountZero && bankText == v.GetBankcodeItem(EinItem("EBLZ")) &&
                        ConvertKontonummer(ownText, 1, 1002) == account;
            break;
        }
        case 2: {
            bankChanged = bankText != GetFremdBankcode(2);
            bankMissing = bankText.empty();
            account = ConvertKontonummer(account, 2, 2000);
            accountZero = account.empty();
            if (bankMissing && IsSepaUeberweisungOrLastschrift(kind, orderType) && IsBICfreiesIBANLand(account))
                bankMissing = false;
            accountChanged = account != GetFremdKontonummer(2000);
            if (!account.empty() && !IsValidIBANFormat(account))
                m.Melde(61, true);
            sameAsOwn = !account.empty() && ConvertKontonummer(ownText, 2, 2000) == account;
            break;
        }
        default: {
            bankChanged = bankText != GetFremdBankcode(3);
            accountChanged = account != GetFremdKontonummer(3);
            size_t nonBlank = 0;
            for (char c : account)
                if (c != ' ')
                    ++nonBlank;
            if (nonBlank > 34)
                m.Melde(62, true);
            break;
        }
        }
        nameMissing = v.GetItemText(EinItem("FNAM")).empty();
    }

    // 5. The own account's currencies: the other of DM and euro may stand in.
    if (auftrag && own && !own->IsWaehrungErlaubt(currency, kind, channel, 0)) {
        const WaehrungCode alternative = currency == kWaehrungDEM ? kWaehrungEUR : kWaehrungDEM;
        if (!own->IsWaehrungErlaubt(alternative, kind, channel, 0)) {
            m.Melde(44, true);
        } else {
            std::string text = res::GetIndString(kEinMeldungen, 34);
            const double converted =
                gWaehrungKartei ? gWaehrungKartei->ConvertByCode(currency, alternative, true, amount) : amount;
            const size_t at = text.find("^1");
            if (at != std::string::npos)
                text.replace(at, 2, CentsToWaehrungBetragStr(alternative, converted));
            if (!messages.empty())
                messages += '\r';
            messages += text;
        }
    }

    // 6. The booking and value dates.
    const DMYLong booked = value(EinItem("DGBH"));
    const DMYLong valued = value(EinItem("DWER"));
    if (kind != kArtSammler && kind != kArtSaldo && kind != kArtKontoauszug) {
        if ((booked == 0) != (valued == 0))
            m.Melde(21, true);
    } else if (booked == 0) {
        m.Melde(22, true);
    }

    // 8. What is missing; templates may leave it open.
    if (!vorlage) {
        if (!own)
            m.Melde(5);
        if (bankMissing && kind != kArtGutschrift && kind != kArtBelastung)
            m.Melde(4);
        if (accountZero && kind != kArtGutschrift && kind != kArtBelastung)
            m.Melde(6);
        if (amountZero)
            m.Melde(11);
    }

    // 9. The check digits; text key 6 carries no account to check.
    if (counterParty && !accountZero && textKey != 6) {
        if (pruefergebnis == 0)
            m.Melde(8);
        else if (pruefergebnis == 1)
            m.Melde(105);
    }

    // 10. The counter-party compared with what was stored.
    if (counterParty) {
        if (!vorlage && nameMissing)
            m.Melde(10);
        if (bankChanged && !accountChanged)
            m.Melde(2);
        if (!bankChanged && !bankText.empty() && accountChanged)
            m.Melde(107);
        if (sameAsOwn)
            m.Melde(12);
    }

    // 11. The purpose lines.
    const std::string purpose = v.GetItemText(EinItem("VZCK"));
    int16_t lines = 0;
    int16_t width = 0;
    GetVerwendungszweckFormat(lines, width);
    if (!kontobuch && !sammelArt) {
        std::string message;
        const bool sepa = IsSepaUeberweisung(kind, orderType) || kind == kArtSepaLastschrift;
        if (!CheckVerwendungszweckFormat(sepa, lines, width, purpose, message)) {
            if (!messages.empty())
                messages += '\r';
            messages += message;
        }
        if (!vorlage && (channel == 2 || channel == 3 || channel == 4) &&
            EinTrim(GetTextLine(1, width, purpose)).empty())
            m.Melde(56);
    }

    // 12. Structured references of national transfers.
    if (!kontobuch && kind == kArtUeberweisung) {
        if (!IsStrukturierteReferenzGueltig(textKey, purpose))
            m.Melde(36);
        if (enabled(EinItem("PTSL")) && textKey != 7 && IsStrukturierteReferenzGueltig(7, purpose))
            m.Melde(42);
    }
    // 13. Tax payments name their tax number first.
    if (enabled(EinItem("PPPC")) && !kontobuch &&
        (purposeCode == EinCode("CBFF") || purposeCode == EinCode("CBFR"))) {
        const bool form = purpose.size() > 4 && std::isdigit(static_cast<unsigned char>(purpose[0])) &&
                          std::isdigit(static_cast<unsigned char>(purpose[1])) &&
                          std::isdigit(static_cast<unsigned char>(purpose[2])) && purpose[3] == '/';
        if (!form)
            m.Melde(94);
    }
    // 14. RF creditor references.
    if (!kontobuch && IsSepaUeberweisungOrLastschrift(kind, orderType) && IsRFReferenzSyntax(purpose)) {
        if (!IsRFReferenz(purpose))
            m.Melde(95);
        else if (enabled(EinItem("PPPC")) && purposeCode != EinCode("IVPT"))
            m.Melde(106);
    }
    // 15. An order does not belong into the account book.
    if (!vorlage && kontobuch && auftrag)
        m.Melde(23);
    // 16. Text key 6 needs its third line.
    if (!kontobuch && kind == kArtUeberweisung && textKey == 6 && EinTrim(GetTextLine(3, width, purpose)).empty())
        m.Melde(41);

    // 18. to 21. Schedules.
    const bool termin = IsTerminAuftragsart(orderType);
    const bool dauer = IsDauerAuftragsart(orderType);
    if ((termin || dauer) && kontobuch)
        m.Melde(57);
    const bool repeat = v.HasItem(EinItem("MRFH")) ? v.GetItemFlag(EinItem("MRFH")) : fWiederholung;
    const DMYLong first = v.GetAusfuehrungsdatum();
    if (repeat) {
        const int16_t code = v.GetTurnusCode(first);
        DMYLong back = 0;
        AddTurnusToDate(-1, code, back, first);
        DMYLong again = 0;
        AddTurnusToDate(1, code, again, back);
        if (again != first)
            m.Melde(45, EinIsMonatsende(code));
    }
    if (termin && !fVonBank) {
        if (!vorlage && first == 0)
            m.Melde(51, true);
        else if (!repeat && first != 0 && !IsBankArbeitstag(first))
            m.Melde(49);
    }
    if (dauer && !fVonBank) {
        if (!repeat)
            m.Melde(50, true);
        if (first == 0)
            m.Melde(52, true);
    }
    // 22. The own account's limit.
    if (auftrag && own && !IsBetragImLimit(own, currency, amount, kind, channel, orderType))
        m.Melde(37, true);
}

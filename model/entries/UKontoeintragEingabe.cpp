// The editor's input check of an entry: the values straight from the edit
// view against the entry's stored data, the own account and the order
// rules, as messages of STR# 2303 one a line. The entry is left alone but
// for an empty planned date, which becomes today.
#include <cctype>
#include <cmath>

#include "UBank.h"
#include "UBankHolidays.h"
#include "UEigenkonto.h"
#include "UFremdkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragEditorView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragMeldungen.h"
#include "UKontoeintragPruefKernel.h"
#include "UKontoeintragServices.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"
#include "UTurnus.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace {

// Runs the input checks of an open entry editor in one pass and collects their results as text
// lines plus an error flag. CheckViewInput reads the controls by four-character ids, which EinItem
// packs into a number, and takes the entry's stored field where the view lacks some of them. The
// early steps fill flags and the check-digit result that later steps turn into messages, so the
// order of the steps matters both for the result and for the order of the lines. Messages go out
// through EinMeldungen, which writes straight into the caller's string and flag. The SEPA order
// checks report through an EinHandle, whose text is appended before it is freed.
constexpr uint32_t EinItem(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint8_t>(code[3]);
}

// Default list for Melde; the bare message numbers below are items of it.
constexpr int16_t kEinMeldungen = 2303;
// Used for one message, item 16, when the BIC does not fit the IBAN.
constexpr int16_t kEinKontoMeldungen = 2451;
// The ISO purpose codes of the structured creditor references.
constexpr int32_t EinCode(const char (&code)[5]) { return static_cast<int32_t>(EinItem(code)); }

// For these turnus codes message 45 blocks the entry; for other codes it is a mere remark.
// GetTurnus reports day 99 for all five, but also for 31, 80, 130, 161 and 192, so the day alone
// does not tell them apart.
bool EinIsMonatsende(int16_t code) { return code == 32 || code == 81 || code == 90 || code == 91 || code == 92; }

// Strips blanks at both ends, but no tabs or returns. A text of blanks alone gives an empty
// string: start runs up to end, and the second loop then has nothing left to do.
std::string EinTrim(const std::string& text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && text[start] == ' ')
        ++start;
    while (end > start && text[end - 1] == ' ')
        --end;
    return text.substr(start, end - start);
}

// Holds references, so the caller's string and flag must outlive it. Lines are added in the order
// of the calls.
struct EinMeldungen {
    std::string& text;
    bool& error;
    // A remark leaves the flag as it is, so it cannot take back an earlier blocking message. A
    // blocking item whose resource string is empty adds no line but still sets the flag.
    void Melde(int16_t item, bool blocking = false, int16_t list = kEinMeldungen) {
        Anhaengen(res::GetIndString(list, item));
        if (blocking)
            error = true;
    }
    void Anhaengen(std::string_view line) {
        if (line.empty())
            return;
        // The return goes before a line, not after it, so the list neither starts nor ends with an
        // empty line.
        if (!text.empty())
            text += '\r';
        text += line;
    }
};

// The order checks write into a handle; the editor's list is a string.
class EinHandle {
public:
    EinHandle() = default;
    // A copy would hold the same handle, and both destructors would dispose of it.
    EinHandle(const EinHandle&) = delete;
    EinHandle& operator=(const EinHandle&) = delete;
    ~EinHandle() { mm::DisposeHandle(fHandle); }
    // Given out as a reference so that the called check can put its own handle here; the
    // destructor then frees whatever was stored.
    mm::Handle& Get() { return fHandle; }
    // Takes the length from the handle's size, so the text needs no terminating zero. Without a
    // handle the result is empty.
    std::string Text() const {
        return fHandle ? std::string(*fHandle, static_cast<size_t>(mm::GetHandleSize(fHandle))) : std::string();
    }

private:
    mm::Handle fHandle = nullptr;
};

// All purpose lines of the edited text at the width, one a line.
std::string EinZweckZeilen(const std::string& purpose, int16_t lines, int16_t width) {
    std::string all;
    // At least one line is read even when the format gives a line count of 0.
    for (int16_t n = 1; n <= std::max<int16_t>(lines, 1); ++n) {
        const std::string line = GetTextLine(n, width, purpose);
        // Every line after the first gets its separator even if it is empty, which keeps the
        // position of the lines that follow.
        if (n > 1)
            all += '\r';
        all += line;
    }
    // Empty lines at the end are dropped, those in between stay: the lines "A", "", "B", "" become
    // "A", return, return, "B".
    while (!all.empty() && all.back() == '\r')
        all.pop_back();
    return all;
}

// What the bank's parameters allow for the order's segment: its text keys
// (two digits each; a key must start at the first digit of one) for
// national orders, its purpose codes for SEPA ones. A kernel that cannot
// answer ends the question without a message.
void EinBankparameter(TEigenkonto* own, int16_t kind, int16_t channel, int16_t orderType, int16_t textKey,
                      int32_t purposeCode, EinMeldungen& m) {
    KontoeintragPruefKernel& kernel = GetKontoeintragPruefKernel();
    const EintragBankZugang bank{own->GetHBCIVersion(), own->GetLaenderkennzeichen(), own->GetBLZText()};
    const std::string segment = kernel.GetGeschaeftsvorfallSegment(channel, kind, orderType);
    if (kind == kArtUeberweisung || kind == kArtLastschrift) {
        int16_t lines = 0;
        int16_t width = 0;
        std::string keys;
        if (kernel.GetUeberweisungsParameter(bank, segment, lines, width, keys) != 0 || keys.empty())
            return;
        std::string text;
        TextschluesselKlasseToText(textKey, kind, orderType, text, Today());
        // The first two characters are the key itself; what follows is its addition, which the
        // bank's list does not carry.
        const std::string key = text.substr(0, 2);
        bool found = false;
        // Steps by two so that a match starts at the first digit of a key. In "515253" the offsets
        // 0, 2 and 4 are compared, so "51" is found while "15", which sits at offset 1, is not. A
        // key text shorter than two characters skips the loop and ends in message 40.
        for (size_t at = 0; key.size() == 2 && at + 2 <= keys.size(); at += 2)
            found = found || keys.compare(at, 2, key) == 0;
        if (!found)
            m.Melde(40);
    } else if (kind == kArtSepaUeberweisung || kind == kArtSepaLastschrift) {
        // Stays empty when the value is no ISO code; the kernel is then asked about the order
        // without a purpose code.
        std::string code;
        if (IsISOPurposeCode(purposeCode))
            PurposeCodeToText(purposeCode, code);
        if (!kernel.IsSepaPurposeCodeErlaubt(bank, segment, code))
            m.Melde(40);
    }
}

} // namespace

void TKontoeintrag::CheckViewInputRemarks(std::string& remarks, bool& error) { CheckViewInput(remarks, error); }

// Needs an open editor for this entry; without one it leaves an empty list and no error. Earlier
// contents of both arguments are discarded, so a caller that gathers messages from several checks
// must save its own first.
void TKontoeintrag::CheckViewInput(std::string& messages, bool& error) {
    messages.clear();
    error = false;
    KontoeintragEditorView* view = GetKontoeintragEditor(this);
    if (!view)
        return;
    KontoeintragEditorView& v = *view;
    EinMeldungen m{messages, error};
    // A control the view does not have reads as 0, which the date checks below take as "no date".
    const auto value = [&v](uint32_t item) { return v.HasItem(item) ? v.GetItemValue(item) : 0; };
    // Used where a message makes sense just while the user can change the field it speaks of.
    const auto enabled = [&v](uint32_t item) { return v.HasItem(item) && v.IsItemEnabled(item); };

    // 1. The check result starts as "not checked".
    int32_t pruefergebnis = 2;
    // Changes the stored date but not the control, which still reads 0 in step 17; the maximum
    // with today's date evens that out there.
    if (v.HasItem(EinItem("DPAF")) && v.GetItemValue(EinItem("DPAF")) == 0)
        fBuchungsdatum = Today();

    // The control packs two numbers: the channel in bits 8 to 15 and the order type in the low
    // byte. The value 0x041E gives channel 4 and order type 30.
    const int16_t channel = v.HasItem(EinItem("PFOR"))
                                ? static_cast<int16_t>((v.GetItemValue(EinItem("PFOR")) >> 8) & 0xFF)
                                : fStatus;
    const int16_t orderType =
        v.HasItem(EinItem("PFOR")) ? static_cast<int16_t>(v.GetItemValue(EinItem("PFOR")) & 0xFF) : fAuftragsart;
    // Where the view has both controls, PTSL goes before PPPC; with neither the stored code
    // counts.
    int32_t purposeCode = fPurposeCode;
    if (v.HasItem(EinItem("PTSL")))
        purposeCode = v.GetItemValue(EinItem("PTSL"));
    else if (v.HasItem(EinItem("PPPC")))
        purposeCode = v.GetItemValue(EinItem("PPPC"));
    // The value may already be a text key or an ISO code that has to be translated. Later steps
    // test textKey, so both ways of entry meet the same rules.
    const int16_t textKey = IsTextschluesselKlasse(purposeCode) ? static_cast<int16_t>(purposeCode)
                                                                : ISOCodeToTextschluesselKlasse(purposeCode);
    WaehrungCode currency = GetWaehrung();
    const double amount = v.HasItem(EinItem("DMBT")) ? v.GetBetragItem(EinItem("DMBT"), currency)
                                                     : GetBetrag(currency);
    const bool vorlage = fIstVorlage;
    const bool kontobuch = IsKontobuchEintrag();
    const bool auftrag = IsAuftrag();
    const int16_t kind = fEintragsart;
    // These kinds have no single counter-party or purpose of their own, so steps 3, 7 and 11 and
    // the amount test pass them over.
    const bool sammelArt = kind == kArtSammelauftrag || kind == kArtSammler || kind == kArtSaldo ||
                           kind == kArtKontoauszug;

    // 2. The own account.
    std::string ownText;
    TEigenkonto* own = nullptr;
    // Stays false for the collective kinds, so message 11 cannot come up for them.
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
    // These flags are set just for a counter-party that is checked; otherwise they stay false and
    // the later steps remain silent.
    bool sameAsOwn = false, nameMissing = false;
    std::string bankText;
    // Booked entries are left out, as are the kinds that have no editable counter-party.
    const bool counterParty = !IsGebucht() && kind != kArtScheckAus && kind != kArtUmsatz && !sammelArt;
    if (counterParty) {
        bankText = v.GetBankcodeItem(EinItem("FBLZ"));
        std::string account = v.GetItemText(EinItem("FKTO"));
        // The branch follows from what was typed in both fields, not from the format stored with
        // the entry.
        switch (GetFormatFuerEintrag(bankText, account)) {
        case 1: {
            bankChanged = bankText != GetFremdBankcode(1);
            // The typed and the stored number are compared in the same form, so a different
            // spelling of one number is not taken for a change.
            account = ConvertKontonummer(account, 1, 1002);
            accountChanged = account != GetFremdKontonummer(1002);
            accountZero = IsZeroKontonummer(account);
            if (!accountZero && !IsKontonummerChars(account))
                m.Melde(59, true);
            // Measured after the conversion; more than ten characters give a remark and do not
            // block.
            if (account.size() > 10)
                m.Melde(60);
            // Only a failed check is recorded. A number that passes leaves the result at 2, and
            // without a bank entity there is nothing to check with, so message 4 takes the place
            // of one about check digits.
            if (TBank* bank = v.GetFremdBankEntity()) {
                if (!bank->CheckKontonummer(account))
                    pruefergebnis = 0;
            } else {
                bankMissing = true;
            }
            // Both bank and number must agree. Zero accounts are excluded, since two empty fields
            // would otherwise count as the same account.
            sameAsOwn = !bankMissing && !accountZero && bankText == v.GetBankcodeItem(EinItem("EBLZ")) &&
                        ConvertKontonummer(ownText, 1, 1002) == account;
            break;
        }
        case 2: {
            bankChanged = bankText != GetFremdBankcode(2);
            bankMissing = bankText.empty();
            account = ConvertKontonummer(account, 2, 2000);
            accountZero = account.empty();
            // SEPA orders to certain countries need no BIC. The test looks at the IBAN, so it must
            // follow the conversion above.
            if (bankMissing && IsSepaUeberweisungOrLastschrift(kind, orderType) && IsBICfreiesIBANLand(account))
                bankMissing = false;
            accountChanged = account != GetFremdKontonummer(2000);
            // A malformed IBAN blocks at once and leaves the result at 2, so step 9 adds no second
            // message. An empty account takes the other branch; accountZero then keeps step 9 from
            // reporting its CheckIBAN result.
            if (!account.empty() && !IsValidIBANFormat(account)) {
                m.Melde(61, true);
            } else {
                if (!BICPasstZuIBAN(bankText, account))
                    m.Melde(16, false, kEinKontoMeldungen);
                pruefergebnis = CheckIBAN(account);
            }
            // An IBAN contains the bank, so comparing the numbers is enough here.
            sameAsOwn = !account.empty() && ConvertKontonummer(ownText, 2, 2000) == account;
            break;
        }
        // Other formats set neither bankMissing nor accountZero; for foreign payments step 26 asks
        // for these fields instead.
        default: {
            bankChanged = bankText != GetFremdBankcode(3);
            accountChanged = account != GetFremdKontonummer(3);
            // Blanks used for grouping do not count towards the limit of 34 characters, the
            // longest an IBAN can be.
            size_t nonBlank = 0;
            for (char c : account)
                if (c != ' ')
                    ++nonBlank;
            if (IsValidIBANFormat(account))
                pruefergebnis = CheckIBAN(account);
            if (nonBlank > 34)
                m.Melde(62, true);
            break;
        }
        }
        nameMissing = v.GetItemText(EinItem("FNAM")).empty();
    }

    // 4. The channel and order type must be open to the own account.
    if (!IsGebucht()) {
        // own may be null at this call.
        if (!IsAuftragsartErlaubt(this, own, kind, orderType, channel))
            m.Melde(13, true);
    }

    // 5. The own account's currencies: the other of DM and euro may stand in.
    if (auftrag && own && !own->IsWaehrungErlaubt(currency, kind, channel, 0)) {
        // DM is tried as euro, any other currency as DM. If neither is allowed the entry is
        // blocked; if the alternative is, a remark names the converted amount.
        const WaehrungCode alternative = currency == kWaehrungDEM ? kWaehrungEUR : kWaehrungDEM;
        if (!own->IsWaehrungErlaubt(alternative, kind, channel, 0)) {
            m.Melde(44, true);
        } else {
            std::string text = res::GetIndString(kEinMeldungen, 34);
            // Without the currency file the amount is shown unconverted.
            const double converted =
                gWaehrungKartei ? gWaehrungKartei->ConvertByCode(currency, alternative, true, amount) : amount;
            // Melde cannot fill in a value, so the "^1" of the text is replaced here and the line
            // appended by hand. A text without the mark stays as it is.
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
        // A single entry has both dates or neither: a booking date without a value date, or the
        // reverse, gives message 21. Collective entries, balances and statements must have the
        // booking date.
        if ((booked == 0) != (valued == 0))
            m.Melde(21, true);
    } else if (booked == 0) {
        m.Melde(22, true);
    }

    // 7. The own account's limit of the channel.
    if (own && !sammelArt) {
        // Channels 3 and 4 each have their own limit, asked for in the currency of the order. An
        // amount equal to the limit passes.
        if ((channel == 3 && amount > own->GetHoechstbetragIn(currency)) ||
            (channel == 4 && amount > own->GetZugangHoechstbetragIn(currency)))
            m.Melde(14);
    }

    // 8. What is missing; templates may leave it open.
    if (!vorlage) {
        if (!own)
            m.Melde(5);
        // Credits and debits may lack the counter-party's bank and account, so neither 4 nor 6 is
        // raised for them.
        if (bankMissing && kind != kArtGutschrift && kind != kArtBelastung)
            m.Melde(4);
        if (accountZero && kind != kArtGutschrift && kind != kArtBelastung)
            m.Melde(6);
        if (amountZero)
            m.Melde(11);
    }

    // 9. The check digits; text key 6 carries no account to check.
    if (counterParty && !accountZero && textKey != 6) {
        // 0 stands for wrong check digits and 1 gets a message of its own; 2 means there is
        // nothing to report.
        if (pruefergebnis == 0)
            m.Melde(8);
        else if (pruefergebnis == 1)
            m.Melde(105);
    }

    // 10. The counter-party compared with what was stored.
    if (counterParty) {
        if (!vorlage && nameMissing)
            m.Melde(10);
        // Reports that just one half of the bank and account pair was changed. If both changed, or
        // neither, 2 and 107 stay out.
        if (bankChanged && !accountChanged)
            m.Melde(2);
        if (!bankChanged && !bankText.empty() && accountChanged)
            m.Melde(107);
        if (sameAsOwn)
            m.Melde(12);
    }

    // 11. The purpose lines.
    const std::string purpose = v.GetItemText(EinItem("VZCK"));
    // Fetched outside the condition below, because steps 16 and 23 need the width or the line
    // count for every kind.
    int16_t lines = 0;
    int16_t width = 0;
    GetVerwendungszweckFormat(lines, width);
    if (!kontobuch && !sammelArt) {
        std::string message;
        const bool sepa = IsSepaUeberweisung(kind, orderType) || kind == kArtSepaLastschrift;
        // The check supplies the text itself. It is appended without touching the error flag.
        if (!CheckVerwendungszweckFormat(sepa, lines, width, purpose, message)) {
            if (!messages.empty())
                messages += '\r';
            messages += message;
        }
        // On channels 2, 3 and 4 the first line must hold more than blanks; templates are
        // excepted.
        if (!vorlage && (channel == 2 || channel == 3 || channel == 4) &&
            EinTrim(GetTextLine(1, width, purpose)).empty())
            m.Melde(56);
    }

    // 12. Structured references of national transfers.
    if (!kontobuch && kind == kArtUeberweisung) {
        // The test accepts every text key but 7, so message 36 can come up for key 7 alone.
        if (!IsStrukturierteReferenzGueltig(textKey, purpose))
            m.Melde(36);
        // The reverse case: the purpose is a valid reference of key 7 while another key is chosen.
        if (enabled(EinItem("PTSL")) && textKey != 7 && IsStrukturierteReferenzGueltig(7, purpose))
            m.Melde(42);
    }
    // 13. Tax payments name their tax number first.
    if (enabled(EinItem("PPPC")) && !kontobuch &&
        (purposeCode == EinCode("CBFF") || purposeCode == EinCode("CBFR"))) {
        // Three digits, a slash and at least one more character: "123/4" passes, while "123/" is
        // too short.
        const bool form = purpose.size() > 4 && std::isdigit(static_cast<unsigned char>(purpose[0])) &&
                          std::isdigit(static_cast<unsigned char>(purpose[1])) &&
                          std::isdigit(static_cast<unsigned char>(purpose[2])) && purpose[3] == '/';
        if (!form)
            m.Melde(94);
    }
    // 14. RF creditor references.
    if (!kontobuch && IsSepaUeberweisungOrLastschrift(kind, orderType) && IsRFReferenzSyntax(purpose)) {
        // The text already has the shape of an RF reference, so a failure here means its check
        // digits are wrong. With correct digits the purpose code is examined instead.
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

    const bool termin = IsTerminAuftragsart(orderType);
    const bool dauer = IsDauerAuftragsart(orderType);
    const DMYLong first = v.GetAusfuehrungsdatum();
    const int16_t sequenceType = GetSequenzTypFromView();

    // 17. Lead times, and what the bank's parameters allow.
    if (own && !kontobuch) {
        int32_t earliest = 0;
        int32_t latest = 0;
        own->GetVorlaufzeiten(kind, channel, orderType, sequenceType, earliest, latest);
        // A standing order has its lead time counted from today, other orders from their planned
        // date.
        const DMYLong planned = dauer ? Today() : value(EinItem("DPAF"));
        // A planned date in the past, or none, counts as today.
        const DMYLong d = std::max(Today(), planned);
        int32_t days = DaysBetween(d, first);
        // For direct debits the bank holidays in between do not count: 5 days with 2 holidays
        // among them are compared as 3.
        if (kind == kArtSepaLastschrift)
            days -= CountBankHolidays(false, false, d, first);
        if (!vorlage) {
            if (days < earliest)
                m.Melde(46);
            else if (days > latest)
                m.Melde(47);
        }
        // The bank's parameters are asked for just on channel 4 and with an account whose access
        // runs through the kernel.
        if (channel == 4 && own->HasKernelHBCIZugang())
            EinBankparameter(own, kind, channel, orderType, textKey, purposeCode, m);
    }

    // 18. to 21. Schedules.
    if ((termin || dauer) && kontobuch)
        m.Melde(57);
    const bool repeat = v.HasItem(EinItem("MRFH")) ? v.GetItemFlag(EinItem("MRFH")) : fWiederholung;
    if (repeat) {
        const int16_t code = v.GetTurnusCode(first);
        // Goes one turnus back from the first date and one forward again. With a monthly turnus on
        // day 15, 15 March leads to 15 February and back to itself; a date off the schedule
        // returns as another one.
        DMYLong back = 0;
        AddTurnusToDate(-1, code, back, first);
        DMYLong again = 0;
        AddTurnusToDate(1, code, again, back);
        if (again != first)
            m.Melde(45, EinIsMonatsende(code));
    }
    // A missing date blocks, except in a template. The bank working day is asked for just without
    // repetition and does not block.
    if (termin && !fVonBank) {
        if (!vorlage && first == 0)
            m.Melde(51, true);
        else if (!repeat && first != 0 && !IsBankArbeitstag(first))
            m.Melde(49);
    }
    if (dauer && !fVonBank) {
        // Both conditions hold for templates too, and both messages can appear together.
        if (!repeat)
            m.Melde(50, true);
        if (first == 0)
            m.Melde(52, true);
    }
    // 22. The own account's limit.
    if (auftrag && own && !IsBetragImLimit(own, currency, amount, kind, channel, orderType))
        m.Melde(37, true);

    // 23. Split lines must add up to the amount.
    if (!HatKeineKategorieSplits()) {
        const double sum = GetKategorieSplits()->SumSplits(nullptr, currency);
        // Compared as whole cents, so rounding in floating point does not count: 99.6 and 100.4
        // are both taken as 100.
        if (std::llround(sum) != std::llround(amount))
            m.Melde(33);
    }

    // Gathered once for the SEPA and foreign checks below, which need the same texts.
    const std::string zeilen = EinZweckZeilen(purpose, lines, width);
    const std::string endToEnd = v.GetItemText(EinItem("EREF"));
    const std::string payeeName = v.GetItemText(EinItem("FNAM"));
    const std::string iban = ConvertKontonummer(v.GetItemText(EinItem("FKTO")), 2, 2000);
    const bool ownIbanEmpty = own && own->GetKontonummer(2000).empty();

    // 24. SEPA transfers.
    if (kind == kArtSepaUeberweisung && !kontobuch) {
        EinHandle found;
        // Starts as passed. The check's verdict can raise the error flag but not clear one set by
        // an earlier step.
        bool checkOk = true;
        CheckUeberweisungsDaten(own, bankText, checkOk, found.Get(), endToEnd, payeeName, zeilen, currency, amount,
                                orderType, iban);
        m.Anhaengen(found.Text());
        if (!checkOk)
            error = true;
        if ((orderType == 30 || IsSepaUeberweisung(kind, orderType)) && ownIbanEmpty)
            m.Melde(71);
        // Order types 32 and 33 also need the place of the own account and the name in ENAM.
        if ((orderType == 32 || orderType == 33) &&
            ((own && own->GetOrt().empty()) || v.GetItemText(EinItem("ENAM")).empty()))
            m.Melde(72);
    }

    // 25. SEPA direct debits and their mandates.
    if (kind == kArtSepaLastschrift && !kontobuch) {
        EinHandle found;
        bool checkOk = true;
        CheckLastschriftDaten(own, bankText, checkOk, found.Get(), repeat, v.GetItemText(EinItem("FANS")),
                              v.GetItemText(EinItem("MCID")), sequenceType, value(EinItem("MDAT")),
                              v.GetItemText(EinItem("MIID")), endToEnd, zeilen, currency, amount, orderType, iban);
        m.Anhaengen(found.Text());
        if (!checkOk)
            error = true;
        if (ownIbanEmpty)
            m.Melde(71);
        // The cast yields null when there is no linked counter-party or it is no TFremdkonto; the
        // mandate tests against the stored account are then skipped.
        if (auto* payee = dynamic_cast<TFremdkonto*>(v.GetFremdkonto()); payee && !IsFremdkontoAnders(payee)) {
            if (!payee->IsMandatGueltigAm(first))
                m.Melde(97);
            const std::string mandate = v.GetItemText(EinItem("MIID"));
            // Sequence type 4 must not reuse the mandate already stored with the account; an empty
            // mandate field is let through.
            if (sequenceType == 4 && !mandate.empty() && mandate == payee->GetMandatsID())
                m.Melde(104);
        }
        if (!vorlage && IsMandatGeaendert(true))
            m.Melde(98);
    }

    // 26. Foreign payments.
    if (kind == kArtAuslandUeberweisung && !kontobuch) {
        if (v.GetItemText(EinItem("EOrt")).empty() || v.GetItemText(EinItem("ENAM")).empty())
            m.Melde(72);
        if (own && own->fWaehrung == 0)
            m.Melde(75);
        const AuslandBankFelder bank = v.GetAuslandBank();
        // The three fee fields belong together: all filled or all empty. An account and a currency
        // without a bank id give 2 and so message 76.
        const int given = (bank.EntgeltKonto.empty() ? 0 : 1) + (bank.EntgeltBankID == 0 ? 0 : 1) +
                          (bank.EntgeltWaehrung == 0 ? 0 : 1);
        if (given == 1 || given == 2)
            m.Melde(76);
        const std::string address = v.GetItemText(EinItem("FANS"));
        if (payeeName.empty() || GetAdressOrt(address).empty() || GetAdressLand(address).empty())
            m.Melde(73);
        const int32_t zahlungsart = value(EinItem("PZHL"));
        // The payment kinds 20 to 23 and 30 to 33 need neither account nor bank.
        if (!((zahlungsart >= 20 && zahlungsart <= 23) || (zahlungsart >= 30 && zahlungsart <= 33))) {
            if (v.GetItemText(EinItem("FKTO")).empty())
                m.Melde(6);
            // Without a bank code the bank can be given by name, street and place, but then all
            // three are needed.
            if (bankText.empty() && (bank.Name.empty() || bank.Strasse.empty() || bank.Ort.empty()))
                m.Melde(79);
        }
    }
}

/*
 * Keeps an account's address, bank identifier and account number, and derives from the last two
 * whether they are national, IBAN or other. That format steers the conversions, so the setters
 * work it out again and renew the cached bank code; ImportFieldText leaves this to Validate. Two
 * checks share the message numbers: Validate works on the stored fields and adjusts some,
 * CheckViewInput reads the editor and leaves the fields alone. Bank lookups go through the
 * directory that InitUKonto sets; without one, GetBank answers nil. The edit fields at the end
 * check typed numbers and pass typed banks to the enclosing view.
 */
#include "UKonto.h"
#include "UKontoView.h"

#include <cctype>
#include <cstring>

#include "UObject.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UView.h"
#include "resources/ResourceManager.h"
#include "UNorvakBinding.h"

MA_DEFINE_CLASS(TKonto, TInMenueEntity)
MA_DEFINE_CLASS(TKontoEditText, TEditText)
MA_DEFINE_CLASS(TIBANKontoEditText, TEditText)
MA_DEFINE_CLASS(TNationalOrIBANKontoEditText, TEditText)
MA_DEFINE_CLASS(TIBANKontoOrOtherEditText, TEditText)
MA_DEFINE_CLASS(TKontoBLZText, TEFKontoBLZNumberText)
MA_DEFINE_CLASS(TKontoBankcodeText, TEFKontoBankcodeText)

namespace {

KontoBankDirectory* gKontoBankDirectory = nullptr;

constexpr char kLineBreak = '\r';

std::string Cut(std::string_view text, std::size_t length) { return std::string(text.substr(0, length)); }

// Appends item n of the account messages to a validation text handle,
// one line per message; the handle is made on first use.
void AppendKontoMessage(mm::Handle& messages, int16_t item) {
    std::string line = KontoMessage(item);
    // A line break goes in front only when text is there already: 10 bytes plus a message of 5
    // make 16, with the break at offset 10.
    int32_t size = messages ? mm::GetHandleSize(messages) : 0;
    if (size > 0)
        line.insert(line.begin(), kLineBreak);
    if (!messages) {
        messages = mm::NewHandle(0);
        FailNilHandle(messages);
    }
    mm::SetHandleSize(messages, size + static_cast<int32_t>(line.size()));
    if (mm::MemError() != 0)
        Failure(mm::MemError(), 0);
    // The handle is dereferenced after the resize, because resizing can move its block. The text
    // has no closing zero; its length is the size of the handle.
    std::memcpy(*messages + size, line.data(), line.size());
}

void AppendKontoLine(std::string& messages, int16_t item) {
    if (!messages.empty())
        messages += kLineBreak;
    messages += KontoMessage(item);
}

bool IsDigitsOnly(std::string_view text) {
    // An empty text counts as digits, so a caller that needs some has to check the length itself.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The editor's view as the account's bank view, if it is one.
KontoBankView* BankViewOf(TView* view) { return dynamic_cast<KontoBankView*>(view); }

// The first view above the field that shows the account's bank.
KontoBankView* EnclosingBankView(TView* field) {
    for (TView* view = field ? field->fSuperView : nullptr; view; view = view->fSuperView)
        if (auto* shower = BankViewOf(view))
            return shower;
    return nullptr;
}

} // namespace

void SetKontoBankDirectory(KontoBankDirectory* directory) { gKontoBankDirectory = directory; }
KontoBankDirectory* GetKontoBankDirectory() { return gKontoBankDirectory; }

std::string KontoMessage(int16_t item) { return res::GetIndString(kKontoMessages, item); }

// ---- fields

void TKonto::IKonto(uint32_t typeCode, int32_t id, TEntityList* ownerList) {
    fBezeichnung.clear();
    fInhaber.clear();
    fZusatz.clear();
    fStrasse.clear();
    fOrt.clear();
    fBankKennung.clear();
    fKontonummer.clear();
    fKontoformat = kKontoFormatNational;
    // -1 means that the code has not been read from the bank identifier yet; 0 is a finished
    // result, which GetBLZ stores for an unreadable one.
    fBLZCache = -1;
    InitInMenueEntity(typeCode, id, ownerList);
}

bool TKonto::ReportsMissingData() { return true; }

void TKonto::SetInhaber(std::string_view text) { fInhaber = Cut(text, kInhaberLength); }
std::string TKonto::GetInhaber() { return fInhaber; }
void TKonto::SetBezeichnung(std::string_view text) { fBezeichnung = Cut(text, kBezeichnungLength); }
std::string TKonto::GetBezeichnung() { return fBezeichnung; }
void TKonto::SetOrt(std::string_view text) { fOrt = Cut(text, kAddressLineLength); }

std::string TKonto::GetOrt() { return HasLaenderPrefix() ? fOrt.substr(3) : fOrt; }

std::string TKonto::GetOrtOhnePLZ() {
    std::string ort = GetOrt();
    // "10115 Berlin" gives "Berlin", while "1010 Wien" stays whole: its fifth character is a
    // blank, not a digit.
    if (ort.size() > 5 && IsDigitsOnly(std::string_view(ort).substr(0, 5)) && ort[5] == ' ')
        return ort.substr(6);
    return ort;
}

void TKonto::SetStrasse(std::string_view text) { fStrasse = Cut(text, kAddressLineLength); }
std::string TKonto::GetStrasse() { return fStrasse; }
void TKonto::SetZusatz(std::string_view text) { fZusatz = Cut(text, kAddressLineLength); }
std::string TKonto::GetZusatz() { return fZusatz; }

std::string TKonto::GetAnschrift() {
    // Five lines, the fourth left empty. Empty fields keep their line, so the town stays on the
    // fifth as long as the text fits into kAnschriftLength.
    std::string text = fInhaber + kLineBreak + fZusatz + kLineBreak + fStrasse + kLineBreak + kLineBreak + GetOrt();
    return Cut(text, kAnschriftLength);
}

bool TKonto::HasLaenderPrefix() {
    auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    // "AT-1010 Wien" has the prefix, and GetOrt answers "1010 Wien"; "D-10115 Berlin" has none,
    // since the hyphen must be the third character.
    return fOrt.size() >= 3 && fOrt[2] == '-' && capital(fOrt[0]) && capital(fOrt[1]);
}

std::string TKonto::GetLaendercode() {
    // The prefix entered with the town goes first, then the country of the BIC, then that of the
    // IBAN. For a national account the BIC comes from the bank directory.
    if (HasLaenderPrefix())
        return fOrt.substr(0, 2);
    const std::string bic = GetBankKennung(kKontoFormatIBAN);
    if (!bic.empty())
        return BICToLaendercode(bic);
    return IBANToLaendercode(GetKontonummer(kKontoFormatIBAN));
}

std::string TKonto::GetAuslandsAnschrift(bool check) {
    // With check set, the address is given just when BIC and IBAN call for it; otherwise the
    // answer is empty.
    if (check && !NeedsAddressForBICIBAN(GetBankKennung(kKontoFormatIBAN), GetKontonummer(kKontoTargetCompactIBAN)))
        return {};
    std::string text =
        std::string(1, kLineBreak) + fStrasse + kLineBreak + GetOrt() + kLineBreak + GetLaendercode();
    return Cut(text, kAnschriftLength);
}

std::string TKonto::GetAnschriftZeilen() {
    std::string text = fZusatz + kLineBreak + fStrasse + kLineBreak + GetOrt() + kLineBreak + GetLaendercode();
    return Cut(text, kAnschriftZeilenLength);
}

// ---- bank and account texts

TEntity* TKonto::GetBank() {
    // The bank comes with a use that the caller gives back with ReleaseEntity. nil stands for no
    // code, no directory or a lookup without result.
    const BLZ code = GetBLZ();
    if (code == kNoBLZ || !gKontoBankDirectory)
        return nullptr;
    return gKontoBankDirectory->GetBankByID(code);
}

std::string TKonto::GetBankKennung(int16_t target) {
    if (target == 0 || target == fKontoformat)
        return fBankKennung;
    switch (fKontoformat) {
    case kKontoFormatNational:
        if (target == kKontoFormatIBAN || target == kKontoFormatOther) {
            // A national code becomes a BIC through the directory, so an unknown bank gives an
            // empty text. GetBank does not lead back here, because GetBLZ parses the stored text
            // directly for a national account.
            TEntity* bank = GetBank();
            if (!bank)
                return {};
            std::string bic = gKontoBankDirectory->GetBankBIC(bank);
            ReleaseEntity(bank);
            return Cut(bic, kBankIdentifierLength);
        }
        return {};
    case kKontoFormatIBAN:
        if (target == kKontoFormatNational) {
            const std::string iban = GetKontonummer(kKontoTargetCompactIBAN);
            // A German IBAN has 22 characters: DE, two check digits, eight of bank code, ten of
            // account number. From DE89370400440532013000 this takes 37040044; IBANs of other
            // countries give an empty text.
            if (iban.size() == 22 && iban.compare(0, 2, "DE") == 0)
                return iban.substr(4, 8);
            return {};
        }
        return target == kKontoFormatOther ? fBankKennung : std::string();
    case kKontoFormatOther:
        return target == kKontoFormatIBAN ? fBankKennung : std::string();
    default:
        return {};
    }
}

void TKonto::SetBankKennung(std::string_view text) {
    fBankKennung = Cut(text, kBankIdentifierLength);
    // The cache belongs to the old text. The format rests on identifier and number together and is
    // settled before blanks are removed: "370 400 44", if taken as national, is stored as
    // "37040044".
    fBLZCache = -1;
    fKontoformat = CalcKontoformat(fBankKennung, fKontonummer);
    if (fKontoformat == kKontoFormatNational && fBankKennung.size() != 8)
        std::erase(fBankKennung, ' ');
}

void TKonto::SetBLZ(BLZ code) {
    fBankKennung = BLZToStr(code);
    // The code is known here, so the cache takes it directly and GetBLZ has nothing to parse for a
    // national account.
    fBLZCache = code;
    fKontoformat = CalcKontoformat(fBankKennung, fKontonummer);
}

BLZ TKonto::GetBLZ() {
    switch (fKontoformat) {
    case kKontoFormatNational:
        if (fBLZCache == -1) {
            BLZ code = 0;
            // An unreadable code is cached as 0, so it is parsed once and not again at the next
            // call.
            fBLZCache = ParseBLZ(fBankKennung, code, true) ? code : 0;
        }
        return fBLZCache;
    case kKontoFormatIBAN: {
        BLZ code = 0;
        // For an IBAN the code sits in the account number, so it is cut out anew at each call
        // instead of being answered from the cache.
        if (ParseBLZ(GetBankKennung(kKontoFormatNational), code, true)) {
            fBLZCache = code;
            return code;
        }
        return 0;
    }
    default:
        return 0;
    }
}

std::string TKonto::GetBLZText() { return BLZToStr(GetBLZ()); }

void TKonto::SetKontonummer(std::string_view text) {
    fKontonummer = Cut(text, kKontoTextLength);
    // GetBLZ also leaves the code of an IBAN in the cache. Without the reset, an account that
    // turns national would go on answering that old code.
    fBLZCache = -1;
    fKontoformat = CalcKontoformat(fBankKennung, fKontonummer);
}

std::string TKonto::GetKontonummer(int16_t target) { return ConvertKontonummer(fKontonummer, fKontoformat, target); }

std::string TKonto::GetKompaktKontonummer() {
    switch (fKontoformat) {
    case kKontoFormatNational:
        return GetKontonummer(kKontoTargetUnpadded);
    case kKontoFormatIBAN:
        return GetKontonummer(kKontoTargetCompactIBAN);
    default:
        return GetKontonummer(kKontoTargetCompactOther);
    }
}

int16_t TKonto::CalcKontoformat(std::string_view bank, std::string_view account) {
    // Both texts are cut here as the setters cut them, so editor input and stored text are judged
    // alike.
    return GetKontoFormat(bank.substr(0, kBankIdentifierLength), account.substr(0, kKontoTextLength));
}

int16_t TKonto::GetKontoformat() { return fKontoformat; }

// ---- entity operations

void TKonto::CopyFrom(TEntity* other) {
    TInMenueEntity::CopyFrom(other);
    // An entity of another class hands over only what the inherited part copies. Format and cache
    // travel with the texts they were derived from, so nothing has to be worked out again.
    if (auto* source = dynamic_cast<TKonto*>(other)) {
        fBezeichnung = source->fBezeichnung;
        fInhaber = source->fInhaber;
        fZusatz = source->fZusatz;
        fStrasse = source->fStrasse;
        fOrt = source->fOrt;
        fBankKennung = source->fBankKennung;
        fKontonummer = source->fKontonummer;
        fKontoformat = source->fKontoformat;
        fBLZCache = source->fBLZCache;
    }
}

void TKonto::GetColumnText(int16_t field, int16_t format, std::string& text) {
    switch (field) {
    case 1:
        text = std::to_string(GetID());
        break;
    case 2:
        text = fBezeichnung;
        break;
    case 3:
        // A national code is shown in its display form, other identifiers as stored. The town in
        // column 6 keeps its country prefix, unlike GetOrt.
        text = fKontoformat == kKontoFormatNational ? BLZToDisplayStr(GetBLZ()) : fBankKennung;
        break;
    case 4:
        text = fKontonummer;
        break;
    case 5:
        text = fInhaber;
        break;
    case 6:
        text = fOrt;
        break;
    case 7:
        TInMenueEntity::GetColumnText(kInMenuField, format, text);
        break;
    case 8:
        text = fZusatz;
        break;
    case 9:
        text = fStrasse;
        break;
    default:
        text.clear();
    }
}

bool TKonto::ImportFieldText(int16_t field, std::string_view text, void* context) {
    // The field numbers are those of GetColumnText; field 1, the id, is refused. Bank and number
    // are stored without deriving the format, so Validate has to follow before conversions are
    // used.
    switch (field) {
    case 2:
        if (text.empty())
            return false;
        fBezeichnung = Cut(text, kBezeichnungLength);
        return true;
    case 3: {
        std::string bank = Cut(text, kBankIdentifierLength);
        if (IsValidBICFormat(bank))
            for (char& c : bank)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        fBankKennung = bank;
        return true;
    }
    case 4:
        fKontonummer = Cut(text, kKontoTextLength);
        return true;
    case 5:
        fInhaber = Cut(text, kInhaberLength);
        return true;
    case 6:
        fOrt = Cut(text, kAddressLineLength);
        return true;
    case 7:
        return TInMenueEntity::ImportFieldText(kInMenuField, text, context);
    case 8:
        fZusatz = Cut(text, kAddressLineLength);
        return true;
    case 9:
        fStrasse = Cut(text, kAddressLineLength);
        return true;
    default:
        return false;
    }
}

void TKonto::Validate(mm::Handle& messages, bool& ok) {
    TInMenueEntity::Validate(messages, ok);
    // Imported fields may not match the stored format yet, so it is worked out before the branches
    // below rely on it.
    fBLZCache = -1;
    fKontoformat = CalcKontoformat(fBankKennung, fKontonummer);
    bool noBank = false, bicMissing = false, accountMissing = false, reportMissing = true;
    auto error = [&](int16_t item) {
        AppendKontoMessage(messages, item);
        ok = false;
    };
    auto warn = [&](int16_t item) { AppendKontoMessage(messages, item); };

    if (fKontoformat == kKontoFormatNational) {
        if (!fKontonummer.empty() && !IsKontonummerChars(fKontonummer))
            error(9);
        const std::string number = GetKontonummer(kKontoTargetDigits);
        // More than ten digits draw a warning, 16 excepted; the directory's check of the number is
        // skipped for 16 as well.
        if (number.size() > 10 && number.size() != 16)
            warn(10);
        BLZ code = 0;
        // A readable code is written back through SetBLZ, so the stored identifier takes the form
        // that BLZToStr gives it.
        if (ParseBLZ(fBankKennung, code, true))
            SetBLZ(code);
        else
            error(14);
        bool checkOk = true, notInDirectory = false;
        if (TEntity* bank = GetBank()) {
            checkOk = number.size() == 16 || gKontoBankDirectory->CheckKontonummer(bank, number);
            ReleaseEntity(bank);
        } else {
            noBank = true;
            // There is no bank either way, but message 7 is meant for a code that the lookup did
            // not find, not for one that is 0.
            notInDirectory = GetBLZ() != 0;
        }
        accountMissing = IsZeroKontonummer(std::string_view(number).substr(0, 10));
        if (!checkOk)
            warn(4);
        if (notInDirectory)
            warn(7);
        // With neither bank nor number, the whole block for missing data below is skipped,
        // including the step that fills in the holder.
        reportMissing = !(noBank && accountMissing);
    } else if (fKontoformat == kKontoFormatIBAN) {
        bicMissing = GetBankKennung(kKontoFormatIBAN).empty();
        if (!fBankKennung.empty() && !IsValidBICFormat(fBankKennung))
            error(17);
        accountMissing = fKontonummer.empty();
        if (bicMissing && !accountMissing && IsBICOptionalForIBAN(fKontonummer))
            bicMissing = false;
        // The countries of BIC and IBAN are compared only once the IBAN has valid syntax or is
        // empty.
        if (!fKontonummer.empty() && !IsValidIBANFormat(fKontonummer))
            error(11);
        else if (!IsBICCountryMatchingIBAN(GetBankKennung(kKontoFormatIBAN), GetKontonummer(kKontoFormatIBAN)))
            warn(16);
        const int32_t check = CheckIBAN(fKontonummer);
        if (check == 0)
            warn(12);
        else if (check == 1)
            warn(19);
    } else if (fKontoformat == kKontoFormatOther) {
        bicMissing = GetBankKennung(kKontoFormatOther).empty();
        accountMissing = GetKontonummer(kKontoFormatOther).empty();
        if (!fKontonummer.empty() && !IsValidIBANLength(fKontonummer))
            error(13);
    }
    const bool idMissing = fBezeichnung.empty();
    if (idMissing)
        error(6);
    const bool holderMissing = fInhaber.empty();
    if (reportMissing && ReportsMissingData()) {
        if (noBank)
            warn(1);
        if (bicMissing)
            warn(15);
        if (accountMissing)
            warn(2);
        if (holderMissing) {
            // A missing holder is replaced by the account's name: "Miete" without holder gets the
            // holder "Miete" and message 8. Without a name there is nothing to take over, so
            // message 3 is added instead.
            if (idMissing) {
                warn(3);
            } else {
                warn(8);
                fInhaber = Cut(fBezeichnung, kInhaberLength);
            }
        }
    }
}

void TKonto::CheckViewInputRemarks(std::string& remarks, bool& error) { CheckViewInput(remarks, error); }

void TKonto::CheckViewInput(std::string& messages, bool& error) {
    messages.clear();
    error = false;
    if (!fEditView)
        return;
    // The check works on what the editor shows; the account's own fields serve for comparison.
    const std::string b = ItemText(kKontoBLZItem);
    const std::string a = Cut(ItemText(kKontoNummerItem), kKontoTextLength);
    const int16_t f = CalcKontoformat(b, a);
    bool noBank = false, bicMissing = false, accountMissing = false;
    bool bankChanged = false, accountChanged = false;
    auto fail = [&](int16_t item) {
        AppendKontoLine(messages, item);
        error = true;
    };
    auto warn = [&](int16_t item) { AppendKontoLine(messages, item); };

    if (f == kKontoFormatNational) {
        // The stored text is asked for in the format of the input, so an account switched from
        // IBAN to national has its bank code compared with the one inside the old IBAN.
        bankChanged = b != GetBankKennung(kKontoFormatNational);
        accountChanged = a != GetKontonummer(kKontoFormatNational);
        if (!b.empty() && !IsBLZText(b))
            fail(14);
        if (!a.empty() && !IsKontonummerChars(a))
            fail(9);
        const std::string n = Cut(NormalizeKontonummer(a, true), kKontoTextLength);
        if (n.size() > 10 && n.size() != 16)
            warn(10);
        bool checkOk = true;
        // This is the bank that the view shows for the input; GetBank would still answer for the
        // stored identifier.
        TEntity* bank = ShownBank();
        if (bank && gKontoBankDirectory)
            checkOk = n.size() == 16 || gKontoBankDirectory->CheckKontonummer(bank, n);
        else
            noBank = true;
        accountMissing = IsZeroKontonummer(n);
        if (!checkOk)
            warn(4);
    } else if (f == kKontoFormatIBAN) {
        bicMissing = b.empty();
        bankChanged = b != GetBankKennung(kKontoFormatIBAN);
        accountChanged = a != GetKontonummer(kKontoFormatIBAN);
        accountMissing = a.empty();
        if (bicMissing && !a.empty() && IsBICOptionalForIBAN(a))
            bicMissing = false;
        if (!b.empty() && !IsValidBICFormat(b))
            fail(17);
        if (!a.empty() && !IsValidIBANFormat(a))
            fail(11);
        else if (!IsBICCountryMatchingIBAN(b, a))
            warn(16);
        const int32_t check = CheckIBAN(a);
        if (check == 0)
            warn(12);
        else if (check == 1)
            warn(19);
    } else if (f == kKontoFormatOther) {
        bicMissing = b.empty();
        bankChanged = b != GetBankKennung(kKontoFormatOther);
        accountMissing = a.empty();
        accountChanged = a != GetKontonummer(kKontoFormatOther);
        if (!a.empty() && !IsValidIBANLength(a))
            fail(13);
    }
    const bool holderMissing = ItemText(kKontoNameItem).empty();
    if (ItemText(kKontoIDItem).empty())
        fail(6);
    if (ReportsMissingData()) {
        if (noBank)
            warn(1);
        if (bicMissing)
            warn(15);
        if (accountMissing)
            warn(2);
        if (holderMissing)
            warn(3);
    }
    // A changed bank with the old number draws message 5, a changed number with the old bank
    // message 20, unless the BIC is missing. Changing both draws neither.
    if (bankChanged && !accountChanged)
        warn(5);
    if (!bankChanged && !bicMissing && accountChanged)
        warn(20);
}

// ---- editor exchange

std::string TKonto::ItemText(uint32_t identifier) {
    std::string text;
    if (TView* view = fEditView ? fEditView->FindSubView(identifier) : nullptr) {
        // The bank field answers with its identifier rather than through GetText. A missing view
        // or item gives an empty text, which the callers treat like an empty field.
        if (auto* bankField = dynamic_cast<TBankcodeText*>(view))
            text = bankField->GetBankIdentifier();
        else if (auto* item = dynamic_cast<TStaticText*>(view))
            item->GetText(text);
    }
    return text;
}

void TKonto::SetItemText(uint32_t identifier, const std::string& text) {
    if (auto* item = dynamic_cast<TStaticText*>(fEditView ? fEditView->FindSubView(identifier) : nullptr))
        item->SetText(text, false);
}

TEntity* TKonto::ShownBank() {
    KontoBankView* view = BankViewOf(fEditView);
    return view ? view->GetShownBank() : nullptr;
}

void TKonto::WriteToView() {
    TInMenueEntity::WriteToView();
    SetItemText(kKontoIDItem, fBezeichnung);
    if (KontoBankView* view = BankViewOf(fEditView)) {
        if (fKontoformat == kKontoFormatNational) {
            TEntity* bank = GetBank();
            view->SetShownBank(bank, true, false);
            // The alert is kept for a code that was given but led to no bank; an account without
            // code opens without it.
            if (bank)
                ReleaseEntity(bank);
            else if (GetBLZ() != 0)
                view->AddPendingAlert(kBankNotInDirectoryAlert, BLZToDisplayStr(GetBLZ()));
        } else {
            TEntity* bank =
                gKontoBankDirectory ? gKontoBankDirectory->FindBankByBIC(GetBankKennung(fKontoformat)) : nullptr;
            view->SetShownBank(bank, false, false);
            if (bank)
                ReleaseEntity(bank);
        }
    }
    // Written after the bank is shown, so the item ends up with the account's own identifier,
    // whatever SetShownBank may have put there.
    SetItemText(kKontoBLZItem, GetBankKennung(fKontoformat));
    SetItemText(kKontoNummerItem, GetKontonummer(fKontoformat));
    SetItemText(kKontoNameItem, fInhaber);
    // The town is shown with its prefix, because ReadFromView takes the item back into fOrt; with
    // GetOrt the prefix would be lost.
    SetItemText(kKontoOrtItem, fOrt);
    SetItemText(kKontoStrasseItem, fStrasse);
    SetItemText(kKontoZusatzItem, fZusatz);
}

void TKonto::ReadFromView() {
    TInMenueEntity::ReadFromView();
    if (!fEditView)
        return;
    fBezeichnung = Cut(ItemText(kKontoIDItem), kBezeichnungLength);
    // SetBankKennung still judges the new identifier together with the old number; after
    // SetKontonummer the format rests on the new pair.
    SetBankKennung(ItemText(kKontoBLZItem));
    SetKontonummer(ItemText(kKontoNummerItem));
    fKontoformat = CalcKontoformat(fBankKennung, fKontonummer);
    fInhaber = Cut(ItemText(kKontoNameItem), kInhaberLength);
    fOrt = Cut(ItemText(kKontoOrtItem), kAddressLineLength);
    fStrasse = Cut(ItemText(kKontoStrasseItem), kAddressLineLength);
    fZusatz = Cut(ItemText(kKontoZusatzItem), kAddressLineLength);
}

bool TKonto::IsModified() {
    if (TInMenueEntity::IsModified())
        return true;
    if (!fEditView)
        return false;
    const std::string bank = ItemText(kKontoBLZItem);
    const std::string account = ItemText(kKontoNummerItem);
    return ItemText(kKontoIDItem) != fBezeichnung || ItemText(kKontoNameItem) != fInhaber || bank != fBankKennung ||
           account != fKontonummer || CalcKontoformat(bank, Cut(account, kKontoTextLength)) != fKontoformat ||
           ItemText(kKontoOrtItem) != fOrt || ItemText(kKontoStrasseItem) != fStrasse ||
           ItemText(kKontoZusatzItem) != fZusatz;
}

// ---- account-text fields

namespace {

int32_t KontoFieldRefusal(int16_t item, int32_t result, std::string* message) {
    // The caller may pass no message string; the refusal code is returned all the same.
    if (message)
        *message = KontoMessage(item);
    return result;
}

// The enclosing view shows the bank of the typed code or BIC while the
// user types.
void ShowTypedBank(TView* field, TEntity* bank) {
    if (KontoBankView* view = EnclosingBankView(field))
        view->SetShownBank(bank, false, true);
}

// Whether the text has IBAN syntax; the field then shows it as
// NormalizeIBAN gives it (blanks kept, upper-cased).
bool ShowNormalizedIBAN(TEditText& field, const std::string& text) {
    std::string iban;
    // A text without IBAN syntax is left as typed. The field is rewritten just when normalizing
    // changed something, for instance lower-case letters.
    if (!NormalizeIBAN(text, false, iban))
        return false;
    if (iban != text)
        field.SetText(iban, true);
    return true;
}

} // namespace

int32_t TKontoEditText::ValidateText(const std::string& text, std::string* message) {
    if (const int32_t inherited = TEditText::ValidateText(text, message); inherited != 0)
        return inherited;
    if (text.empty())
        return 0;
    if (!IsKontonummerChars(text))
        return KontoFieldRefusal(9, 1, message);
    // The length counts after normalizing: 10 or 16 characters pass, 11 are refused.
    const std::size_t digits = NormalizeKontonummer(text, false).size();
    if (digits > 10 && digits != 16)
        return KontoFieldRefusal(10, kInvalidWithOwnAlert, message);
    return 0;
}

int32_t TIBANKontoEditText::ValidateText(const std::string& text, std::string* message) {
    if (const int32_t inherited = TEditText::ValidateText(text, message); inherited != 0)
        return inherited;
    if (text.empty())
        return 0;
    return ShowNormalizedIBAN(*this, text) ? 0 : KontoFieldRefusal(11, 1, message);
}

int32_t TNationalOrIBANKontoEditText::ValidateText(const std::string& text, std::string* message) {
    if (const int32_t inherited = TEditText::ValidateText(text, message); inherited != 0)
        return inherited;
    if (text.empty())
        return 0;
    // The IBAN attempt runs first because it also tidies the field; a text that fails it may still
    // pass as a national number.
    if (ShowNormalizedIBAN(*this, text) || IsKontonummerChars(text))
        return 0;
    return KontoFieldRefusal(18, 1, message);
}

int32_t TIBANKontoOrOtherEditText::ValidateText(const std::string& text, std::string* message) {
    if (const int32_t inherited = TEditText::ValidateText(text, message); inherited != 0)
        return inherited;
    // The result is not used: a text without IBAN syntax is accepted here as another kind of
    // number.
    ShowNormalizedIBAN(*this, text);
    return 0;
}

void TKontoBLZText::BankChanged(TBank* bank) { ShowTypedBank(this, bank); }

void TKontoBankcodeText::BankChanged(TBank* bank) { ShowTypedBank(this, bank); }

namespace {

// The accounts' view of the bank directory of data file 21.
class StoredBankDirectory final : public KontoBankDirectory {
public:
    // The leading :: picks the global lookup; without it the method would call itself without end.
    // The same holds for FindBankByBIC.
    TEntity* GetBankByID(BLZ code) override { return ::GetBankByID(code); }
    TEntity* FindBankByBIC(std::string_view bic) override { return ::FindBankByBIC(bic); }
    // The casts from here on are unchecked, so the entity passed in has to be a TBank.
    BLZ GetBankCode(TEntity* bank) override { return static_cast<TBank*>(bank)->GetBankleitzahl(); }
    std::string GetBankBIC(TEntity* bank) override { return static_cast<TBank*>(bank)->GetBIC(); }
    std::string GetBankNameAndSeat(TEntity* bank) override {
        auto* b = static_cast<TBank*>(bank);
        return b->GetName() + ", " + b->GetSitz();
    }
    bool CheckKontonummer(TEntity* bank, std::string_view account) override {
        return static_cast<TBank*>(bank)->CheckKontonummer(account);
    }
};

} // namespace

void InitUKonto() {
    RegisterClassName(TKontoEditText::ClassRef());
    RegisterClassName(TIBANKontoEditText::ClassRef());
    RegisterClassName(TNationalOrIBANKontoEditText::ClassRef());
    RegisterClassName(TIBANKontoOrOtherEditText::ClassRef());
    RegisterClassName(TKontoBLZText::ClassRef());
    RegisterClassName(TKontoBankcodeText::ClassRef());
    InitUKontoView();
    // SetKontoBankDirectory stores the bare pointer, so the directory is static and outlasts this
    // function.
    static StoredBankDirectory directory;
    SetKontoBankDirectory(&directory);
}

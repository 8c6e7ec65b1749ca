// The kernel's two questions for account data only the database knows: the
// account the bank charges for SMS TANs (from the order, the own accounts of
// the bank access, the access's user parameter data, every own account, or
// typed by the user), and the IBAN and BIC of an own account known to the
// kernel by its national data. With the dialogs that let the user choose or
// type the charge account.
#include "UHBCIKontoRequests.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UBank.h"
#include "UBankViews.h"
#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UEigenkontoKernel.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIKernelSources.h"
#include "UHBCIOutputHandler.h"
#include "UKontoMessenger.h"
#include "UKontonummer.h"
#include "UViewResources.h"
#include "UWindow.h"

MA_DEFINE_CLASS(TSMSKontoDialogView, TDialogView)
MA_DEFINE_CLASS(TSMSKontoBankcodeText, TEFKontoBankcodeText)
MA_DEFINE_CLASS(TSMSKontoPopup, TPopup)

namespace {

// The dialogs return this when they are left without a usable choice; GetSMSAbbuchungsKonto raises
// it as a failure and so answers it to the kernel.
constexpr int32_t kKontoRequestCancelled = -128;
constexpr int32_t kKontoNotFound = -32532;
// Stands in for a caught failure whose own code is 0.
constexpr int32_t kKontoForeignException = 11;
constexpr uint32_t kKontoDialogItem = ui::FourCC("DLOG");
constexpr uint32_t kKontoOKItem = ui::FourCC("OK  ");
constexpr uint32_t kKontoManualItem = ui::FourCC("manu");
constexpr uint32_t kKontoAccountItem = ui::FourCC("KKTO");
constexpr uint32_t kKontoBankItem = ui::FourCC("KBLZ");
constexpr uint32_t kKontoBankNameItem = ui::FourCC("KBNM");
constexpr uint32_t kKontoChooseBankItem = ui::FourCC("?   ");

std::string RecordText(const CStr255_AC& text)
{
    return std::string(text.View());
}

// A string of this type holds at most 255 bytes, so a longer text is cut. Taking the part from
// position 0 also works for an empty text.
void SetRecordText(CStr255_AC& target, std::string_view text)
{
    target = CStr255_AC(text.substr(0, 255));
}

// A null view or one that is no text field reads as empty text, so callers can pass the result of
// FindSubView unchecked.
std::string TextOfItem(TView* view)
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(view))
        field->GetText(text);
    return text;
}

// The window of a view resource with "^0" and "^1" the bank access; freed
// however the dialog ends.
struct KontoDialogWindow {
    TWindow* window;
    TDialogView* dialog = nullptr;
    KontoDialogWindow(int16_t viewID, std::string_view bankCode, std::string_view userID)
        : window(NewWindowFromViewResource(viewID, nullptr))
    {
        FailNil(window);
        dialog = dynamic_cast<TDialogView*>(window->FindSubView(kKontoDialogItem));
        // The destructor does not run when the constructor throws, so the window has to be freed
        // here before FailNil raises the failure.
        if (dialog == nullptr) {
            window->Free();
            FailNil(dialog);
        }
        dialog->SetParameter("^0", bankCode);
        dialog->SetParameter("^1", userID);
    }
    ~KontoDialogWindow() { window->Free(); }
    // A copy would free the same window twice.
    KontoDialogWindow(const KontoDialogWindow&) = delete;
    KontoDialogWindow& operator=(const KontoDialogWindow&) = delete;
};

} // namespace

// The whole record is zeroed, padding included, because the requests copy it to and from the
// kernel's record as raw bytes.
TKontoverbindungRec EmptyKontoverbindung()
{
    TKontoverbindungRec record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    return record;
}

// The account number decides the form: 123456 with bank code 10000000 and sub-account 01 gives
// "Kto. 123456, BLZ 10000000 01". A record without an account number shows its IBAN and BIC.
std::string KontoverbindungItemText(const TKontoverbindungRec& record)
{
    const std::string account = RecordText(record.kontonummer);
    if (account.empty())
        return "IBAN " + RecordText(record.iban) + " , BIC " + RecordText(record.bic);
    std::string text = "Kto. " + account + ", BLZ " + RecordText(record.bankleitzahl);
    if (const std::string sub = RecordText(record.unterkontomerkmal); !sub.empty())
        text += " " + sub;
    return text;
}

// ------------------------------------------------------------ the candidates

void AppendKontoRecord(std::vector<TKontoverbindungRec>& konten, const TKontoverbindungRec& record)
{
    konten.push_back(record);
}

// Fills the national and the international fields alike, so that the caller can hand over either
// form. The bank code is that of the access, which FindEigenkontoForRequest compares as well.
void AddEigenkontoRecord(std::vector<TKontoverbindungRec>& konten, TEigenkonto& konto)
{
    TKontoverbindungRec record = EmptyKontoverbindung();
    SetRecordText(record.kontonummer, konto.GetKontonummer(kKontoTargetDigits));
    record.laenderkennzeichen = konto.GetLaenderkennzeichen();
    SetRecordText(record.bankleitzahl, konto.GetZugangBLZText());
    SetRecordText(record.unterkontomerkmal, konto.GetUnterkontomerkmal());
    SetRecordText(record.iban, konto.GetKontonummer(kKontoTargetCompactIBAN));
    SetRecordText(record.bic, konto.GetBankKennung(2));
    AppendKontoRecord(konten, record);
}

namespace {

// Calls `body` with each own account of the global list, released after.
template <class Body>
void ForEachEigenkonto(Body body)
{
    if (gKontoMessenger == nullptr)
        return;
    for (int16_t k = 1; k <= gKontoMessenger->OwnAccountCount(); ++k) {
        // Positions start at 1. The use obtained here ends after the body, also when the body
        // throws, so a body that wants to keep the account must retain it.
        TEigenkonto* konto = gKontoMessenger->OwnAccountAt(k, true);
        if (konto == nullptr)
            continue;
        try {
            body(*konto);
        } catch (...) {
            konto->Release();
            throw;
        }
        konto->Release();
    }
}

} // namespace

// Both texts must match exactly. Matches are appended, so records already in the list stay.
void FindEigenkontoForRequest(std::string_view bankCode, std::string_view userID,
                              std::vector<TKontoverbindungRec>& konten)
{
    ForEachEigenkonto([&](TEigenkonto& konto) {
        if (konto.GetZugangBLZText() == bankCode && konto.GetBenutzerkennung() == userID)
            AddEigenkontoRecord(konten, konto);
    });
}

void AddAllEigenkontoRecords(std::vector<TKontoverbindungRec>& konten)
{
    ForEachEigenkonto([&](TEigenkonto& konto) { AddEigenkontoRecord(konten, konto); });
}

int32_t ReadUPDKonten(std::string_view bankCode, std::string_view userID, int32_t hbciVersion,
                      std::vector<TKontoverbindungRec>& konten)
{
    // The user parameter data is looked up under the same four values for the count and for each
    // entry, with 280 as the country.
    const EigenkontoZugang zugang{hbciVersion, 280, std::string(bankCode), std::string(userID)};
    EigenkontoKernel& kernel = GetEigenkontoKernel();
    int16_t count = 0;
    // Only a failing count is reported, with nothing appended. An entry that cannot be read is
    // skipped below, so one bad entry does not hide the others.
    if (const int32_t result = kernel.UPDGetAccountCount(zugang, count); result != 0)
        return result;
    for (int16_t index = 1; index <= count; ++index) {
        EigenkontoUPDEintrag eintrag;
        if (kernel.UPDGetAccount(zugang, index, eintrag) != 0)
            continue;
        if (eintrag.kontonummer.empty() || eintrag.bankCode.empty())
            continue;
        // An entry without a currency counts as EUR; one with another currency is left out.
        const std::string currency = eintrag.currency.empty() ? std::string("EUR") : eintrag.currency;
        if (currency != "EUR")
            continue;
        // IBAN and BIC stay empty in these records, since only the national fields are filled from
        // the entry.
        TKontoverbindungRec record = EmptyKontoverbindung();
        SetRecordText(record.kontonummer, eintrag.kontonummer);
        record.laenderkennzeichen = 280;
        SetRecordText(record.bankleitzahl, eintrag.bankCode);
        SetRecordText(record.unterkontomerkmal, eintrag.unterkontomerkmal);
        AppendKontoRecord(konten, record);
    }
    return 0;
}

// ------------------------------------------------------------ TSMSKontoPopup

void TSMSKontoPopup::SetKonten(const std::vector<TKontoverbindungRec>& konten)
{
    // Items keep the order of the list, so item k shows konten[k - 1]; ChooseKontoDialog relies on
    // this to find the chosen record. An empty list dims the popup and selects item 0.
    DeleteAllItems();
    for (const TKontoverbindungRec& record : konten)
        AppendItem(KontoverbindungItemText(record));
    SetDimmed(konten.empty(), false);
    SetCurrentItem(konten.empty() ? 0 : 1, false);
    Invalidate();
}

// ------------------------------------------------------------ TSMSKontoDialogView

void TSMSKontoDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position)
{
    // Has to be null before SetBank can run, because SetBank releases whatever non-null bank it
    // finds here.
    fBank = nullptr;
    TDialogView::InitFromResource(document, superview, record, length, position);
}

void TSMSKontoDialogView::Free()
{
    // Gives back the use of the bank. This comes before the inherited Free because SetBank still
    // looks up the dialog's fields.
    SetBank(nullptr, false, false);
    TDialogView::Free();
}

TBank* TSMSKontoDialogView::GetBank()
{
    return fBank;
}

void TSMSKontoDialogView::SetBank(TBank* bank, bool fill, bool redraw)
{
    // The new bank is retained before the old one is released, so setting the same bank again
    // cannot drop its last use in between.
    if (bank != nullptr)
        bank->Retain();
    if (fBank != nullptr)
        fBank->Release();
    fBank = bank;
    auto* code = dynamic_cast<TBankcodeText*>(FindSubView(kKontoBankItem));
    auto* name = dynamic_cast<TStaticText*>(FindSubView(kKontoBankNameItem));
    if (bank != nullptr) {
        if (code != nullptr) {
            // When the field takes both kinds of code, the account text decides: plain account
            // number characters call for the bank code, a valid IBAN for the BIC. With any other
            // text the field stays as it is.
            if (code->AcceptsBLZ() && code->AcceptsBIC()) {
                const std::string account = TextOfItem(FindSubView(kKontoAccountItem));
                if (IsKontonummerChars(account))
                    code->SetText(BLZToStr(bank->GetBankleitzahl()), redraw);
                else if (IsValidIBANFormat(account))
                    code->SetText(bank->GetBIC(), redraw);
            } else if (code->AcceptsBLZ()) {
                code->SetText(BLZToStr(bank->GetBankleitzahl()), redraw);
            } else {
                code->SetText(bank->GetBIC(), redraw);
            }
        }
        if (name != nullptr)
            name->SetText(bank->GetName() + ", " + bank->GetSitz(), redraw);
    } else {
        // The fill argument matters only here, when the bank is cleared: false keeps what the user
        // typed and empties just the bank name.
        if (code != nullptr && fill)
            code->SetText(std::string(), redraw);
        if (name != nullptr)
            name->SetText(std::string(), redraw);
    }
    // Selects the whole text, so that the next typing replaces it; the cast gives null when there
    // is no code field.
    if (auto* edit = dynamic_cast<TEditText*>(code))
        edit->SetSelection(0, 32767, redraw);
}

void TSMSKontoDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TDialogView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (view == nullptr)
        return;
    if (eventNumber == kButtonEvent && view->fIdentifier == kKontoChooseBankItem) {
        // The chosen bank arrives with a use that belongs to this method. SetBank takes its own,
        // so the first one is released right after.
        if (TBank* chosen = ChooseBankDialog(fBank, dynamic_cast<TWindow*>(GetWindow()))) {
            SetBank(chosen, true, true);
            chosen->Release();
        }
    } else if (eventNumber == kEventStoppedTarget && view->fIdentifier == kKontoAccountItem) {
        auto* code = dynamic_cast<TSMSKontoBankcodeText*>(FindSubView(kKontoBankItem));
        if (code == nullptr || !code->AcceptsBIC())
            return;
        std::string current;
        code->GetText(current);
        // A code already typed is validated but not replaced by one derived from the IBAN.
        if (!current.empty()) {
            std::string message;
            code->ValidateText(current, &message);
            return;
        }
        // With the code field still empty, the bank is derived from the IBAN just entered: DE89
        // 3704 0044 0532 0130 00 holds bank code 37040044, and the BIC of that bank is filled in.
        // Text that is no German IBAN, or an unknown bank, changes nothing.
        std::string iban, account, bankCode;
        NormalizeIBAN(TextOfItem(view), true, iban);
        if (!SplitGermanIBAN(iban, 1, account, bankCode))
            return;
        BLZ blz = kNoBLZ;
        if (!ParseBLZ(bankCode, blz, true))
            return;
        if (TBank* bank = GetBankByID(blz)) {
            code->SetText(bank->GetBIC(), true);
            SetBank(bank, false, true);
            bank->Release();
        }
    }
}

// Carries a bank found by the code field over to the dialog, which then shows its name. Inside a
// dialog of another class nothing happens.
void TSMSKontoBankcodeText::BankChanged(TBank* bank)
{
    if (auto* dialog = dynamic_cast<TSMSKontoDialogView*>(GetDialogView()))
        dialog->SetBank(bank, true, true);
}

// ------------------------------------------------------------ the dialogs

int32_t ChooseKontoDialog(std::string_view bankCode, std::string_view userID, bool internationalOnly,
                          const std::vector<TKontoverbindungRec>& konten, TKontoverbindungRec& chosen)
{
    // Kept outside the inner block, whose end frees the selection window; the dialog for typing an
    // account thus opens only after the first one is gone.
    uint32_t answer = 0;
    {
        KontoDialogWindow dialog(kSMSKontoChooseView, bankCode, userID);
        auto* popup = dynamic_cast<TSMSKontoPopup*>(dialog.window->FindSubView(ui::FourCC("smsp")));
        FailNil(popup);
        popup->SetKonten(konten);
        dialog.window->Open();
        answer = dialog.dialog->PoseModally();
        if (answer == kKontoOKItem) {
            const int16_t item = popup->GetCurrentItem();
            // Without records the popup stands at item 0, and OK then counts as cancelling instead
            // of reading before the start of the list.
            if (item < 1 || size_t(item) > konten.size())
                return kKontoRequestCancelled;
            chosen = konten[size_t(item - 1)];
            return 0;
        }
    }
    if (answer == kKontoManualItem)
        return EnterKontoDialog(bankCode, userID, internationalOnly, chosen);
    return kKontoRequestCancelled;
}

EnteredKonto ClassifyEnteredKonto(std::string_view bankText, std::string_view accountText)
{
    // The same limit of 43 characters as in EnterKontoDialog, so the text judged here is the text
    // that gets converted there.
    const std::string_view account = accountText.substr(0, 43);
    // An empty entry names no account: it would hand the kernel an empty
    // charge account as if one had been chosen.
    if (account.find_first_not_of(' ') == std::string_view::npos)
        return EnteredKonto::kInvalid;
    // The detected format alone is not enough: the characters must fit it too, otherwise the entry
    // is invalid.
    switch (GetKontoFormat(bankText, account)) {
    case kKontoFormatNational:
        if (IsKontonummerChars(account))
            return EnteredKonto::kNational;
        break;
    case kKontoFormatIBAN:
        if (IsValidIBANFormat(account))
            return EnteredKonto::kIBAN;
        break;
    default: break;
    }
    return EnteredKonto::kInvalid;
}

int32_t EnterKontoDialog(std::string_view bankCode, std::string_view userID, bool, TKontoverbindungRec& record)
{
    KontoDialogWindow dialog(kSMSKontoEnterView, bankCode, userID);
    if (auto* code = dynamic_cast<TEFKontoBankcodeText*>(dialog.window->FindSubView(kKontoBankItem))) {
        // The field takes both kinds of code, and it is told which field holds the account so that
        // the two can be judged together.
        code->AcceptBLZAndBIC();
        code->SetIBANFieldIdentifier(kKontoAccountItem);
    }
    dialog.window->Open();
    // An invalid entry shows the alert and asks again in the same window, with the typed text
    // still there. The loop ends with a valid account or with any answer other than OK.
    for (;;) {
        if (dialog.dialog->PoseModally() != kKontoOKItem)
            return kKontoRequestCancelled;
        std::string bank;
        if (auto* code = dynamic_cast<TBankcodeText*>(dialog.window->FindSubView(kKontoBankItem)))
            bank = code->GetBankIdentifier();
        const std::string account = TextOfItem(dialog.window->FindSubView(kKontoAccountItem)).substr(0, 43);
        switch (ClassifyEnteredKonto(bank, account)) {
        case EnteredKonto::kNational:
            // Only the fields of the form entered are written. The others keep what the caller put
            // into the record, which in GetSMSAbbuchungsKonto is the account the kernel passed in.
            SetRecordText(record.kontonummer,
                          ConvertKontonummer(account, kKontoFormatNational, kKontoTargetDigits));
            record.laenderkennzeichen = 280;
            SetRecordText(record.bankleitzahl, bank);
            return 0;
        case EnteredKonto::kIBAN:
            SetRecordText(record.iban, ConvertKontonummer(account, kKontoFormatIBAN, kKontoTargetCompactIBAN));
            SetRecordText(record.bic, bank);
            return 0;
        case EnteredKonto::kInvalid:
            StdAlert(kAlertKontoInvalid, nullptr);
            break;
        }
    }
}

// ------------------------------------------------------------ the requests

namespace {

// Made on first use and starting with the kernel's own source, so GetMessageOrderRecords works
// without any setup.
SMSKontoOrderSource& OrderSource()
{
    static SMSKontoOrderSource source = KernelSMSKontoOrderSource();
    return source;
}

} // namespace

void SetSMSKontoOrderSourceForTesting(SMSKontoOrderSource source)
{
    OrderSource() = source ? std::move(source) : KernelSMSKontoOrderSource();
}

int32_t GetMessageOrderRecords(void* message, std::vector<TKontoverbindungRec>& konten)
{
    return OrderSource()(message, konten);
}

int32_t THBCIOutputHandler::GetSMSAbbuchungsKonto(HBCICallbackRecord& request)
{
    try {
        HBCICallbackSMSKontoArgs& args = request.smsKonto;
        const std::string bankCode = std::string(CStr255_AC(request.bankCode).View());
        const std::string userID = std::string(CStr255_AC(request.userID).View());
        std::vector<TKontoverbindungRec> konten;
        // These two flags remember where the candidates came from, which decides below whether the
        // user is asked. Each later source is tried only while the list is still empty.
        bool fromOrder = true;
        bool singleAllowed = true;
        FailHBCIError(GetMessageOrderRecords(args.message, konten));
        if (konten.empty()) {
            fromOrder = false;
            FindEigenkontoForRequest(bankCode, userID, konten);
        }
        // The result is not looked at: a failure leaves the list empty, and the search goes on
        // with every own account.
        if (konten.empty())
            ReadUPDKonten(bankCode, userID, args.hbciVersion, konten);
        if (konten.empty()) {
            // An account from the full list has no tie to this bank access, so even a single one
            // is offered for choice and not taken silently.
            singleAllowed = false;
            AddAllEigenkontoRecords(konten);
        }
        TKontoverbindungRec answer = EmptyKontoverbindung();
        // Starts from the kernel's record, so fields not set below go back as they came. The raw
        // copy depends on both record types having the same layout.
        std::memcpy(static_cast<void*>(&answer), &args.konto, sizeof answer);
        // Three accounts from the order: the first is taken without asking. One own account
        // matching the access is taken too, while two open the choice. One account from the full
        // list also opens the choice, and an empty list leads to typing.
        if ((!konten.empty() && fromOrder) || (konten.size() == 1 && singleAllowed)) {
            const TKontoverbindungRec& first = konten.front();
            answer.iban = first.iban;
            answer.bic = first.bic;
            // With a non-zero flag only IBAN and BIC are replaced, and the national fields remain
            // those of the request.
            if (args.flag == 0) {
                answer.kontonummer = first.kontonummer;
                answer.laenderkennzeichen = first.laenderkennzeichen;
                answer.bankleitzahl = first.bankleitzahl;
                answer.unterkontomerkmal = first.unterkontomerkmal;
            }
        } else {
            const int32_t result = !konten.empty()
                                       ? ChooseKontoDialog(bankCode, userID, args.flag != 0, konten, answer)
                                       : EnterKontoDialog(bankCode, userID, args.flag != 0, answer);
            // Raising the failure skips the copy below, so a cancelled dialog leaves the kernel's
            // record untouched and the answer is -128.
            if (result != 0)
                Failure(result, 0);
        }
        std::memcpy(&args.konto, &answer, sizeof answer);
        return 0;
    } catch (...) {
        // A silent failure (code 0) must not reach the kernel as success
        // with an unset account.
        const TMAException failure = CaughtFailure(std::current_exception());
        return failure.error != 0 ? failure.error : kKontoForeignException;
    }
}

int32_t THBCIOutputHandler::GetInternationaleKontoverbindung(HBCICallbackRecord& request)
{
    HBCICallbackKontoverbindung& record = request.kontoverbindung.konto;
    TKontoverbindungRec konto = EmptyKontoverbindung();
    std::memcpy(static_cast<void*>(&konto), &record, sizeof konto);
    // Cleared before the search, so when no own account matches the kernel gets both fields back
    // empty and not with earlier contents.
    konto.iban = CStr255_AC();
    konto.bic = CStr255_AC();
    Kontoverbindung connection;
    connection.kontonummer = RecordText(konto.kontonummer);
    connection.laenderkennzeichen = konto.laenderkennzeichen;
    connection.bankleitzahl = RecordText(konto.bankleitzahl);
    connection.unterkontomerkmal = RecordText(konto.unterkontomerkmal);
    // The search goes by the national data alone: account number, country, bank code and
    // sub-account. A match comes with a use, which is released once its texts are copied.
    TEigenkonto* found = FindEigenkontoByKontoverbindung(connection);
    int32_t result = kKontoNotFound;
    if (found != nullptr) {
        SetRecordText(konto.bic, found->GetBankKennung(2));
        SetRecordText(konto.iban, found->GetKontonummer(kKontoTargetCompactIBAN));
        found->Release();
        result = 0;
    }
    // Written back in both cases; only the result tells whether IBAN and BIC were found.
    std::memcpy(&record, &konto, sizeof konto);
    return result;
}

void InitBridgeKontoViews()
{
    // Registered by name for views built from resources. ChooseKontoDialog fails when its window
    // holds no TSMSKontoPopup, so this has to come before the dialogs are used.
    RegisterClassName(TSMSKontoDialogView::ClassRef());
    RegisterClassName(TSMSKontoBankcodeText::ClassRef());
    RegisterClassName(TSMSKontoPopup::ClassRef());
}

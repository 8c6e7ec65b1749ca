/*
 * Turns payment files into orders and bookings. A checked DTAUS set becomes orders at once, while
 * the transfers or debits of a SEPA XML file wait in a window until the user imports all or some
 * of them; the booked items of a camt file go straight to their accounts. Both kinds of order pass
 * through one replaceable runner, by default the re-planning dialog, which reports back the orders
 * it made. The orders are reference counted and travel in plain vectors, so whoever holds such a
 * vector must hand it on or release it, also when a step fails. A user must be logged in before
 * anything is stored.
 */
#include "UPaymentFileImport.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "HBCISepaFileEntries.h"
#include "UAbrufDocument.h"
#include "UApplication.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIBookingItemKontoabfrage.h"
#include "UCTreeDatabase.h"
#include "UHBCIKernel.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UList.h"
#include "UButtons.h"
#include "UMapPopup.h"
#include "UPopup.h"
#include "UControl.h"
#include "UGeometry.h"
#include "UTEView.h"
#include "UUmdisponieren.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UToolboxUtilities.h"
#include "UNumbers.h"
#include "UUser.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "UZentavoDialogItems.h"
#include "ui/Alerts.h"

namespace {

// Null until SetImportLoginProc is called; RequireImportLogin then treats a missing user as a
// refused login.
ImportLoginProc gImportLogin = nullptr;
// Runs the orders of both the DTAUS and the SEPA list command. SetPaymentImportRunner keeps it
// from becoming null, so the commands call it without a test.
PaymentImportRunner gImportRunner = &RunPaymentImportOrders;
// A camt file's booked items go into their account through the retrieval
// document's run, as a bank's booking items do.
void ImportCamtIntoAccount(CHBCIJob* job, int32_t, const std::string& account, const std::string& bank)
{
    EnsureAbrufDocument()->ImportPaymentFile(job, account, bank);
}

// Called once for each account of a camt file; SetCamtItemsImport keeps it from becoming null.
CamtItemsImportProc gCamtImport = &ImportCamtIntoAccount;

constexpr int16_t kStatusZuSenden = 2;
// BuildEntries picks between this and the urgent type by the urgent flag of the transfer; debits
// get their type from DebitOrderType.
constexpr int16_t kOrderTypeSepa = 35;
constexpr int16_t kOrderTypeSepaUrgent = 45;
constexpr int16_t kDTAKindLines = 1; // list 2701 item 1: the first line of a credit set

// Reads a string whose first byte is its length: the bytes 3, 'A', 'B', 'C' give "ABC". No closing
// zero is needed, and a zeroed buffer gives an empty text.
std::string ShortText(const unsigned char* text)
{
    return std::string(reinterpret_cast<const char*>(text) + 1, text[0]);
}

// The order types of the sequence types 1 FRST, 2 RCUR and 3 FNAL; 0 for
// any other, which the import leaves out: no order type says how the bank
// is to collect it.
int16_t DebitOrderType(int16_t sequenceType)
{
    switch (sequenceType) {
    case 1: return 39;
    case 2: return 41;
    case 3: return 43;
    default: return 0;
    }
}

// The indexes from..to (inclusive) for all, else the selected ones within
// them, ascending and each once.
std::vector<int32_t> ChosenIndexes(bool all, const std::vector<int32_t>& selected, int32_t from, int32_t to)
{
    // The range is walked, not the selection, which is what makes the result ascending and free of
    // duplicates: selected 5, 2, 2, 9 within 1 to 6 gives 2, 5. A range whose end lies before its
    // start gives nothing.
    std::vector<int32_t> indexes;
    for (int32_t i = from; i <= to; ++i)
        if (all || std::find(selected.begin(), selected.end(), i) != selected.end())
            indexes.push_back(i);
    return indexes;
}

// Gives back one reference for each entry and empties the vector, so a second call on the same
// vector does nothing. The failure paths of this code rely on that.
void ReleaseEntries(std::vector<TKontoeintrag*>& entries)
{
    for (TKontoeintrag* entry : entries)
        if (entry != nullptr)
            ReleaseEntity(entry);
    entries.clear();
}

// The own account of an entry by IBAN and BIC, while a database is open.
void SetOwnAccount(TKontoeintrag& entry, const std::string& iban, const std::string& bic, const std::string& name)
{
    // The texts are set even without a user, because TXMLSepaListImportCommand::DoIt looks the
    // account up again from these very fields after the login. It passes the entry's own strings
    // back in, which the assignments leave unchanged.
    entry.fEigenKontonummer = iban;
    entry.fEigenBankcode = bic;
    entry.fEigenkontoName = name;
    if (LoggedInUser() == nullptr)
        return;
    // The lookup's reference is given back once the entry has been handed the account. When no own
    // account matches, the entry keeps just the texts.
    if (TEigenkonto* own = FindEigenkontoByBICIBAN(bic, iban)) {
        entry.SetEigenkontoEntity(own);
        ReleaseEntity(own);
    }
}

} // namespace

// Answers the procedure installed before, so that a caller can put it back.
ImportLoginProc SetImportLoginProc(ImportLoginProc proc)
{
    ImportLoginProc previous = gImportLogin;
    gImportLogin = proc;
    return previous;
}

// Returns only when a user is logged in or the login procedure reported success; otherwise it
// leaves through Failure with the cancel message. Callers therefore place it ahead of the work
// that stores or looks up anything.
void RequireImportLogin()
{
    if (LoggedInUser() != nullptr)
        return;
    // Without a user nothing may be stored: a file handed over by the file
    // manager would otherwise put orders into whichever database is open.
    if (gImportLogin == nullptr || !gImportLogin())
        Failure(0, kCancelMessage);
}

PaymentImportRunner SetPaymentImportRunner(PaymentImportRunner runner)
{
    PaymentImportRunner previous = gImportRunner;
    // Without a runner an import would end as if it had succeeded and
    // store nothing: none given means the re-planning.
    gImportRunner = runner != nullptr ? runner : &RunPaymentImportOrders;
    return previous;
}

// Null puts the default back, the import through the retrieval document, so that a camt file
// cannot end without its items being handed on.
CamtItemsImportProc SetCamtItemsImport(CamtItemsImportProc proc)
{
    CamtItemsImportProc previous = gCamtImport;
    gCamtImport = proc != nullptr ? proc : &ImportCamtIntoAccount;
    return previous;
}

// ---------------------------------------------------------------- DTAUS

MA_DEFINE_CLASS(TDTAListImportCommand, TCommand)

void TDTAListImportCommand::InitDTAListImportCommand(int16_t command, const DTACheckedSet& set,
                                                     const std::vector<int32_t>& selected)
{
    // Starting values only: ReadSetHeader decides the kind and the date anew when the entries are
    // made. The selected numbers are item indexes with the A item as 0, so grid row 2 arrives here
    // as 1, the first payment.
    fKind = kArtUeberweisung;
    fDate = 0;
    fFile = kKontobuchEintragType;
    InitCommand(command, nullptr, nullptr, nullptr);
    fSet = set;
    fSelected = selected;
}

std::string TDTAListImportCommand::TrimRight(const std::string& text)
{
    return TrimRightBlanks(text);
}

int16_t TDTAListImportCommand::TextKeyToOrderType(const std::string& textKey)
{
    return TextschluesselToKlasse(textKey);
}

// Decides for the whole set whether its orders are credits or debits and which date they carry.
// The set counts as debits of today until its first item says otherwise, and an empty set stays
// that way.
void TDTAListImportCommand::ReadSetHeader()
{
    fKind = kArtLastschrift;
    fDate = Today();
    if (fSet.items.empty())
        return;
    const std::string& first = fSet.items.front();
    // Only the first line of the item counts. Without a line break find answers npos and the whole
    // text is taken.
    const std::string line = first.substr(0, first.find('\r'));
    std::string templ = res::GetIndString(kDTAItemTexts, kDTAKindLines);
    // The resource text is cut at its first placeholder, so that just the fixed wording in front
    // of it is compared with the start of the line; what the check filled in behind it differs
    // from file to file.
    templ = templ.substr(0, templ.find('^'));
    if (line.compare(0, templ.size(), templ) == 0)
        fKind = kArtUeberweisung;
    // The creation date of the file wins over today when it is given; CreateEntryFromItem makes it
    // the execution date of each order.
    if (fSet.kopf.erstellung != 0)
        fDate = fSet.kopf.erstellung;
}

// Makes one order that is not yet stored; the caller owns it. With three payments the indexes 1 to
// 3 read posten[0] to posten[2], and 0 or 4 gives null, which MakeEntries leaves out. It uses
// fKind and fDate, so ReadSetHeader must have run.
TKontoeintrag* TDTAListImportCommand::CreateEntryFromItem(int32_t index)
{
    // Item 0 is the A item; C item i is posten[i - 1].
    if (index < 1 || static_cast<size_t>(index) > fSet.posten.size())
        return nullptr;
    const DTAPosten& p = fSet.posten[static_cast<size_t>(index - 1)];
    TKontoeintrag* entry = NewKontoeintrag(fFile, 0, fKind);
    FailNil(entry);
    // From here on the entry belongs to this method alone, so a failure in one of the setters has
    // to release it before it is passed on.
    try {
        entry->SetWaehrung(p.waehrung);
        entry->SetBetragInWaehrung(p.waehrung, p.cents);
        entry->SetTextschluesselCode(TextKeyToOrderType(p.textschluessel));
        entry->SetFremdkontoName(p.empfaengerName);
        entry->SetFremdKontonummer(p.empfaengerKonto);
        entry->SetFremdBankcode(p.empfaengerBLZ);
        entry->fEigenkontoName = p.auftraggeberName;
        entry->fEigenKontonummer = p.eigenesKonto;
        entry->fEigenBankcode = p.eigeneBLZ;
        // The search for the own account needs a logged-in user. Without one, or without a match,
        // the order keeps the bank code and account number as texts.
        if (LoggedInUser() != nullptr) {
            if (TEigenkonto* own = FindEigenkontoByBLZKonto(static_cast<BLZ>(std::stol(p.eigeneBLZ)), p.eigenesKonto)) {
                entry->SetEigenkontoEntity(own);
                ReleaseEntity(own);
            }
        }
        std::string purpose;
        // The break goes between the lines and not behind the last one, and blanks at each line's
        // end are dropped: "RENT  " and "MAY" become "RENT\rMAY".
        for (size_t i = 0; i < p.verwendungszweck.size(); ++i) {
            if (i > 0)
                purpose += '\r';
            purpose += TrimRight(p.verwendungszweck[i]);
        }
        entry->SetVerwendungszweck(purpose);
        entry->fAusfuehrungsdatum = fDate;
    } catch (...) {
        ReleaseEntity(entry);
        throw;
    }
    return entry;
}

std::vector<TKontoeintrag*> TDTAListImportCommand::MakeEntries()
{
    // Must come first: it sets the kind and date that each entry is created with, and that
    // GetPreset later offers in the dialog.
    ReadSetHeader();
    // The first (A) and the last (E) item are never payments.
    const auto itemCount = static_cast<int32_t>(fSet.items.size());
    // A set of five items gives the payments 1 to 3. With fewer than three items the end lies
    // below 1 and nothing is chosen, also for an empty set, where it is -2.
    const std::vector<int32_t> indexes = ChosenIndexes(fCommandNumber == cDTAImportAll, fSelected, 1, itemCount - 2);
    std::vector<TKontoeintrag*> entries;
    try {
        for (int32_t i : indexes)
            if (TKontoeintrag* entry = CreateEntryFromItem(i))
                entries.push_back(entry);
    } catch (...) {
        // The vector holds bare pointers, so the entries made before the failing one must be
        // released by hand.
        ReleaseEntries(entries);
        throw;
    }
    return entries;
}

// Valid only after MakeEntries, since the kind is read from the set's first item there.
PaymentImportPreset TDTAListImportCommand::GetPreset()
{
    PaymentImportPreset preset;
    preset.art = fKind;
    preset.form = kDTAImportForm;
    preset.file = fFile;
    return preset;
}

// The login comes before the entries are made, because the own accounts can be found only with a
// user and a refused login should leave nothing behind.
void TDTAListImportCommand::DoIt()
{
    RequireImportLogin();
    std::vector<TKontoeintrag*> entries = MakeEntries();
    try {
        std::vector<TKontoeintrag*> made;
        if (!entries.empty())
            gImportRunner(fCommandNumber, entries, GetPreset(), made);
    } catch (...) {
        ReleaseEntries(entries);
        throw;
    }
    // Each entry has one reference from its creation, and it is given back here whether or not the
    // entry became an order. The list of made entries is therefore not needed for the clean-up.
    ReleaseEntries(entries);
}

// ---------------------------------------------------------------- the orders

namespace {

// Packs four characters into a view identifier with the first one in the highest byte: "ART "
// gives 0x41525420. The array size of 5 lets the compiler refuse codes of another length, so
// shorter ones are filled up with a blank. The casts to uint8_t keep characters above 127 from
// spreading their sign into the other bytes.
constexpr uint32_t PfCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// A view that is missing or is no check box counts as off.
bool PfIsOn(TDialogView* dialog, const char (&id)[5])
{
    auto* box = dynamic_cast<TCheckBox*>(dialog->FindSubView(PfCode(id)));
    return box != nullptr && box->IsChecked();
}

void PfSetBox(TDialogView* dialog, uint32_t id, bool on)
{
    if (auto* box = dynamic_cast<TCheckBox*>(dialog->FindSubView(id))) {
        box->SetState(on, false);
        // The dialog's own handling, as if the user had clicked it.
        dialog->DoEvent(box, kCheckBoxEvent);
    }
}

} // namespace

// The re-planning over an import's entries instead of a list's selection:
// the entries are not yet stored, so each gets its id just before the
// re-planning changes and saves it, which then inserts it.
class TPaymentImportOrdersCommand : public TUmdisponierenCommand {
    MA_DECLARE_CLASS(TPaymentImportOrdersCommand)
public:
    // Each entry is retained for the list handed out, so that releasing that list does not use up
    // the reference held by the import.
    std::vector<TKontoeintrag*> GetEntries() override
    {
        std::vector<TKontoeintrag*> entries = fImported;
        for (TKontoeintrag* entry : entries)
            entry->Retain();
        return entries;
    }

    // Puts the import's settings over those of the base class, which is why the base setup runs
    // first. With kindAndForm the preset's kind and form are chosen for the user; without it the
    // dialog shows what the orders have in common.
    void SetupDialog(TDialogView* dialog) override
    {
        TUmdisponierenCommand::SetupDialog(dialog);
        if (fPreset.kindAndForm) {
            PfSetBox(dialog, PfCode("UART"), true);
            if (auto* kinds = dynamic_cast<TMapPopup*>(dialog->FindSubView(PfCode("ART ")))) {
                kinds->SetCurrentValue(fPreset.art, false);
                dialog->DoEvent(kinds, kPopupEvent);
            }
            // Read after the kind was set and its event handled, so the menu used for the lookup
            // is the one the dialog has for the new kind.
            auto* forms = dynamic_cast<TPopup*>(dialog->FindSubView(PfCode("FORM")));
            const int16_t item = forms != nullptr && forms->fMenuId > 0 ? LookupPMapSecond(fPreset.form, forms->fMenuId)
                                                                         : int16_t(0);
            // When the menu has no item for the preset form, the form box and popup stay as the
            // base setup left them.
            if (item > 0) {
                PfSetBox(dialog, PfCode("UFOR"), true);
                forms->SetCurrentItem(item, false);
            }
        } else if (auto* forms = dynamic_cast<TPopup*>(dialog->FindSubView(PfCode("FORM")));
                   forms != nullptr && forms->fMenuId > 0 && fCommonOrderType >= 0 && PfIsOn(dialog, "UFOR")) {
            // The orders keep the form and order type their file gave them:
            // the popup shows that item, and where it has none the form is
            // left unchanged rather than replaced by another.
            const int16_t own = LookupPMapSecond(static_cast<int16_t>(fCommonForm * 256 + fCommonOrderType), forms->fMenuId);
            // The key looked up holds the form in the upper byte and the order type in the lower
            // one: form 2 and order type 35 give 2 * 256 + 35 = 547. Orders that differ have -1
            // for both and do not get here.
            if (own > 0)
                forms->SetCurrentItem(own, false);
            else
                PfSetBox(dialog, PfCode("UFOR"), false);
        }
        // New orders, pending in the file the import names; the currency
        // stays the file's unless the user changes it.
        PfSetBox(dialog, PfCode("STAU"), false);
        // The file comes from the preset; both presets built in this code name
        // kKontobuchEintragType.
        PfSetBox(dialog, PfCode("MAKA"), fPreset.file != kKontoeintragType);
        PfSetBox(dialog, PfCode("UDM "), false);
        if (auto* currency = dynamic_cast<TPopup*>(dialog->FindSubView(PfCode("pTRG"))))
            currency->SetCurrentItem(1, false);
    }

    // Keeps the user's answer, because RunPaymentImportOrders reports it after DoIt has returned.
    // It stays false when the dialog is not reached.
    bool RunDialog() override
    {
        fConfirmed = TUmdisponierenCommand::RunDialog();
        return fConfirmed;
    }

    // An id of 0 marks an order that was never stored; an entry that has one is not prepared a
    // second time.
    void MarkEntry(TKontoeintrag* entry) override
    {
        if (entry->GetID() == 0)
            entry->PrepareNew();
        TUmdisponierenCommand::MarkEntry(entry);
        // Added only after the base class has taken the entry. If that fails, the entry is missing
        // from the made list and so stays in the import window for another try.
        fMade->push_back(entry);
    }

    // The entries are not retained and the made list is kept by address, so the caller must keep
    // both alive until the command is freed.
    void InitPaymentImportOrders(int16_t command, const std::vector<TKontoeintrag*>& entries,
                                 const PaymentImportPreset& preset, std::vector<TKontoeintrag*>& made)
    {
        fImported = entries;
        fPreset = preset;
        fMade = &made;
        // The orders' common form and order type, -1 when they differ.
        fCommonForm = entries.empty() ? int16_t(-1) : entries.front()->GetStatus();
        fCommonOrderType = entries.empty() ? int16_t(-1) : entries.front()->GetAuftragsart();
        // One difference sets both values to -1, and the entries after it can then no longer bring
        // a common value back: debits of the types 39 and 41 end with -1.
        for (TKontoeintrag* entry : entries)
            if (entry->GetStatus() != fCommonForm || entry->GetAuftragsart() != fCommonOrderType)
                fCommonForm = fCommonOrderType = -1;
        InitUmdisponierenCommand(command, nullptr);
    }

    std::vector<TKontoeintrag*> fImported;
    PaymentImportPreset fPreset;
    std::vector<TKontoeintrag*>* fMade = nullptr;
    int16_t fCommonForm = -1;
    int16_t fCommonOrderType = -1;
    bool fConfirmed = false;
};
MA_DEFINE_CLASS(TPaymentImportOrdersCommand, TUmdisponierenCommand)

bool RunPaymentImportOrders(int16_t command, const std::vector<TKontoeintrag*>& entries,
                            const PaymentImportPreset& preset, std::vector<TKontoeintrag*>& made)
{
    // Without entries no dialog appears, and the answer is the same as for a cancelled one.
    if (entries.empty())
        return false;
    auto* orders = new TPaymentImportOrdersCommand();
    try {
        orders->InitPaymentImportOrders(command, entries, preset, made);
        orders->DoIt();
    } catch (...) {
        orders->Free();
        throw;
    }
    // Read before the command is freed. True means that the dialog was confirmed; which orders
    // were really made is told by the made list alone.
    const bool confirmed = orders->fConfirmed;
    orders->Free();
    return confirmed;
}

// ---------------------------------------------------------------- SEPA XML

MA_DEFINE_CLASS(TSepaXMLImportCommend, TNoChangesCommand)

void TSepaXMLImportCommend::InitSepaXMLImportCommand(int16_t command)
{
    fFileName.clear();
    fPath.clear();
    fSkipped.clear();
    InitNoChangesCommand(command, nullptr, nullptr, nullptr);
}

// The one step that differs between the menu command and the command with a given file, which
// overrides it. False means that there is nothing to import, and DoIt then ends without a message.
bool TSepaXMLImportCommend::ChooseFileSpec(files::FSSpec& file)
{
    TApplication* application = TheApplication();
    if (application == nullptr)
        return false;
    TFSSpecList* chosen = nullptr;
    if (!application->ChooseDocumentToOpen(fCommandNumber, chosen) || chosen == nullptr)
        return false;
    bool found = false;
    struct First {
        files::FSSpec* target;
        bool* found;
    } first{&file, &found};
    // EachSpec visits the whole list, so the found flag keeps the first file when several were
    // chosen.
    chosen->EachSpec(
        [](const files::FSSpec& spec, void* data) {
            auto* f = static_cast<First*>(data);
            if (!*f->found) {
                *f->target = spec;
                *f->found = true;
            }
        },
        &first);
    chosen->Free();
    return found;
}

// Keeps the name for the window titles and the alert, and the path for the reading. An empty path
// counts as no choice.
bool TSepaXMLImportCommend::ChooseFile()
{
    files::FSSpec file{};
    if (!ChooseFileSpec(file))
        return false;
    fFileName = files::FSSpecName(file);
    fPath = files::FSSpecPath(file);
    return !fPath.empty();
}

// Turns the job's items, which count from 1, into orders and appends them to the caller's vector.
// Those appended before a failure stay there for the caller to release. Debits without a usable
// sequence type become lines of fSkipped instead.
void TSepaXMLImportCommend::BuildEntries(CHBCIJob* job, bool transfers, int32_t count,
                                         std::vector<TKontoeintrag*>& entries)
{
    fSkipped.clear();
    for (int32_t index = 1; index <= count; ++index) {
        HBCISepaKontoverbindungRecord konto{};
        // Room for the length byte and up to 255 characters. The buffers are zeroed for each item,
        // so a field that is not filled reads as empty and not as the text of the item before.
        unsigned char own[256]{}, iban[256]{}, bic[256]{}, name[256]{}, currency[256]{}, purpose[256]{},
            e2e[256]{}, code[256]{};
        double amount = 0;
        int32_t date = 0;
        int16_t orderType = 0;
        TKontoeintrag* entry = nullptr;
        if (transfers) {
            uint8_t urgent = 0;
            FailHBCIError(HBCISepaFileGetUeberweisung(job, index, &konto, own, iban, bic, name, &amount, currency,
                                                      purpose, e2e, code, &date, &urgent));
            orderType = urgent != 0 ? kOrderTypeSepaUrgent : kOrderTypeSepa;
            entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtSepaUeberweisung);
            FailNil(entry);
        } else {
            unsigned char mandate[256]{}, creditor[256]{}, a1[256]{}, a2[256]{}, land[256]{};
            int32_t mandateDate = 0;
            int16_t art = 0, sequence = 0;
            FailHBCIError(HBCISepaFileGetLastschrift(job, index, &konto, own, iban, bic, name, &amount, currency,
                                                     purpose, e2e, code, &date, mandate, &mandateDate, &art,
                                                     &sequence, creditor, a1, a2, land));
            orderType = DebitOrderType(sequence);
            // Tested before an entry is created, so that leaving the item out has nothing to
            // release.
            if (orderType == 0) {
                // Named in the check text so that the user knows what is
                // missing from the window.
                std::string line = res::GetIndString(kSepaImportTexts, 1);
                if (line.empty())
                    line = "^0: ^1";
                // Replaces the first occurrence of a two-character mark and ignores a mark the
                // text does not have. The fallback text has no ^2, so the mandate is not named
                // there.
                const auto put = [&line](const char* mark, const std::string& value) {
                    if (const size_t at = line.find(mark); at != std::string::npos)
                        line.replace(at, 2, value);
                };
                put("^0", ShortText(name));
                put("^1", CentsToBetragStr(amount * 100.0));
                put("^2", ShortText(mandate));
                fSkipped += line + "\r";
                continue;
            }
            entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtSepaLastschrift);
            FailNil(entry);
            entry->fMandatsreferenz = ShortText(mandate);
            entry->fMandatsdatum = mandateDate;
            entry->fSequenzTyp = sequence;
            entry->fGlaeubigerID = ShortText(creditor);
        }
        // Until it is in the vector the entry belongs to this loop. Appending it is the last step,
        // so the handler below never releases an entry that the caller also holds.
        try {
            entry->fStatus = kStatusZuSenden;
            entry->fAuftragsart = orderType;
            entry->SetWaehrung(kWaehrungEUR);
            // The file's amount is in euros and the entry takes cents: 12.5 becomes 1250.
            entry->SetBetragInWaehrung(kWaehrungEUR, amount * 100.0);
            entry->SetFremdkontoName(ShortText(name));
            entry->SetFremdKontonummer(ShortText(iban));
            entry->SetFremdBankcode(ShortText(bic));
            entry->SetVerwendungszweck(ShortText(purpose));
            entry->fKundenReferenz = ShortText(e2e);
            entry->fAusfuehrungsdatum = date;
            SetOwnAccount(*entry, ShortText(konto.iban), ShortText(konto.bic), ShortText(own));
            entries.push_back(entry);
        } catch (...) {
            ReleaseEntity(entry);
            throw;
        }
    }
}

// Booked items are stored right away, without the window in which orders wait, so the login is
// required here and not at a later import.
void TSepaXMLImportCommend::ImportCamt(CHBCIJob* job)
{
    RequireImportLogin();
    int32_t accounts = 0;
    FailHBCIError(HBCIGetBookingItemAccountCount(job, nullptr, 1, &accounts));
    for (int32_t i = 1; i <= accounts; ++i) {
        int32_t days = 0;
        // One length byte each, which leaves 35 characters for the account, 11 for the bank and 3
        // for the currency.
        unsigned char account[36]{}, bank[12]{}, currency[4]{};
        FailHBCIError(HBCIGetBookingItemAccount(job, nullptr, 1, i, &days, account, bank, currency));
        // Only accounts in euros are taken; another currency ends the import before the items of
        // that account are handed on.
        if (ShortText(currency) != "EUR")
            Failure(kSepaForeignCurrency, 0);
        gCamtImport(job, i, ShortText(account), ShortText(bank));
    }
}

// Shows what the file check found, in a read-only window titled with the file's name. Without the
// view resource the text is dropped and the import goes on.
void TSepaXMLImportCommend::ShowCheckText(const std::string& text)
{
    if (res::GetResource(res::MakeResType("view"), kSepaCheckTextView) == nullptr)
        return;
    TWindow* window = NewWindowFromViewResource(kSepaCheckTextView, nullptr);
    FailNil(window);
    try {
        std::string title;
        window->GetTitle(title);
        window->SetTitle(title + " " + fFileName);
        auto* view = dynamic_cast<TTEView*>(window->FindSubView(res::MakeResType("TEXT")));
        FailNil(view);
        view->SetTextString(text);
        view->SetReadOnly(true, false);
        window->Open();
        // Set last, so that a failure above cannot leave it pointing to the window freed below.
        fCheckWindow = window;
    } catch (...) {
        window->Free();
        throw;
    }
}

// Takes the entries over in every case: they end up in the window or are released, and the
// caller's vector comes back empty.
void TSepaXMLImportCommend::ShowImported(std::vector<TKontoeintrag*>& entries)
{
    if (res::GetResource(res::MakeResType("view"), kSepaImportedView) == nullptr) {
        ReleaseEntries(entries);
        return;
    }
    TWindow* window = nullptr;
    try {
        window = NewWindowFromViewResource(kSepaImportedView, nullptr);
        FailNil(window);

        auto* dialog = dynamic_cast<TSepaXMLImportedDialogView*>(window->FindSubView(res::MakeResType("DLOG")));
        FailNil(dialog);
        dialog->fList = dynamic_cast<TSepaImportListView*>(window->FindSubView(res::MakeResType("LIST")));
        FailNil(dialog->fList);
        std::string title;
        window->GetTitle(title);
        window->SetTitle(title + " " + fFileName);
        dialog->TakeEntries(entries);
        // Closing the database releases every entry still in use, the
        // window's orders too: it closes the window first, which releases
        // them as their owner. (At quit, and when the login that opens the
        // database for a file handed over at start is refused, the window
        // was left with freed orders.)
        if (gCurrentDatabase != nullptr)
            gCurrentDatabase->RegisterWindow(dialog);
        window->Open();
        fImportWindow = window;
    } catch (...) {
        // Before the window took them the entries are still ours.
        ReleaseEntries(entries);
        // Once TakeEntries has run, the vector is empty and the release above does nothing; the
        // orders are then given back by the dialog's own Free.
        if (window != nullptr)
            window->Free();
        throw;
    }
}

// Reads the chosen file and answers its orders, which the caller owns; a camt file answers none,
// as its items are already imported. The flag turns false when the check rejected the file or
// debits were left out. The job is deleted on each way out.
std::vector<TKontoeintrag*> TSepaXMLImportCommend::ReadSepaFile(bool& valid)
{
    valid = true;
    CHBCIJob* job = HBCINewSepaFileJob();
    // Null while the kernel is not open: the program opens it with a
    // database that has bank accesses, and a file handed over at start or
    // imported into a database without any needs it all the same (its
    // failure showed its own alert).
    if (job == nullptr) {
        if (OpenUHBCISession() != 0)
            Failure(0, kCancelMessage);
        job = HBCINewSepaFileJob();
    }
    if (job == nullptr)
        FailHBCIError(-32516);
    std::vector<TKontoeintrag*> entries;
    try {
        int32_t count = 0;
        uint8_t fileValid = 0;
        int16_t kind = 0;
        const int32_t result = HBCISepaFileReadFile(job, fPath.c_str(), &count, &fileValid, &kind);
        // Tested ahead of the general error check so that a file of another kind gets its own
        // alert, for which DoIt then supplies the file's name.
        if (result == kSepaFileUnknownFormat)
            Failure(kSepaNotAPaymentFile, MakeMessageNumber(kSepaUnknownFileAlert, -4));
        FailHBCIError(result);
        valid = fileValid != 0;
        std::string checkText;
        if (!valid) {
            // Asked twice: without a buffer for the length, then with one of that size for the
            // text. A length of 0 leaves the text empty, and no check window opens.
            uint32_t length = 0;
            FailHBCIError(HBCISepaFileGetCheckText(job, nullptr, 0, &length));
            checkText.assign(length, '\0');
            if (length > 0)
                FailHBCIError(HBCISepaFileGetCheckText(
                    job, reinterpret_cast<unsigned char*>(checkText.data()), length, &length));
        }
        if (kind == kSepaFileTransfers || kind == kSepaFileDebits) {
            BuildEntries(job, kind == kSepaFileTransfers, count, entries);
            if (!fSkipped.empty()) {
                // Starts the left-out debits on a line of their own when the check text does not
                // end with a break.
                if (!checkText.empty() && checkText.back() != '\r')
                    checkText += '\r';
                checkText += fSkipped;
                valid = false;
            }
            if (!checkText.empty())
                ShowCheckText(checkText);
        } else if (kind == kSepaFileCamt) {
            // Shown before the import, so that the user sees the text even if the login is refused
            // or an account fails.
            if (!checkText.empty())
                ShowCheckText(checkText);
            ImportCamt(job);
        } else {
            Failure(kSepaNoSuchResult, 0);
        }
    } catch (...) {
        ReleaseEntries(entries);
        HBCIJobDelete(job);
        throw;
    }
    // The orders hold copies of the job's texts, so the job is no longer needed.
    HBCIJobDelete(job);
    return entries;
}

void TSepaXMLImportCommend::DoIt()
{
    if (!ChooseFile())
        return;
    try {
        bool valid = true;
        std::vector<TKontoeintrag*> entries = ReadSepaFile(valid);
        // Empty after a camt file, or when each debit was left out; there is then nothing to show
        // in the window.
        if (entries.empty())
            return;
        ShowImported(entries);
    } catch (...) {
        // The failure is raised again with its own code and message. The file's name has to be set
        // before that, because the alert takes it for its ^0 when it is shown.
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error == kSepaNotAPaymentFile)
            ui::ParamText(fFileName, "", "", "");
        Failure(failure.error, failure.message);
    }
}

MA_DEFINE_CLASS(TSepaXMLImportCommendWithOutUser, TSepaXMLImportCommend)

void TSepaXMLImportCommendWithOutUser::InitWithFile(int16_t command, const files::FSSpec& file)
{
    fGivenFile = file;
    InitSepaXMLImportCommand(command);
}

// Answers the file handed over instead of asking for one; the rest of DoIt runs as for the menu
// command.
bool TSepaXMLImportCommendWithOutUser::ChooseFileSpec(files::FSSpec& file)
{
    file = fGivenFile;
    return true;
}

// ---------------------------------------------------------------- the import window's list

MA_DEFINE_CLASS(TXMLSepaListImportCommand, TCommand)

void TXMLSepaListImportCommand::InitXMLSepaListImportCommand(int16_t command, std::vector<TKontoeintrag*>* entries,
                                                             const std::vector<int32_t>& selected)
{
    InitCommand(command, nullptr, nullptr, nullptr);
    // The window's own vector and not a copy: DoIt removes the made orders from it, so it must
    // outlive the command.
    fEntries = entries;
    fSelected = selected;
}

PaymentImportPreset TXMLSepaListImportCommand::GetPreset()
{
    // The file's orders carry their kind and order type (urgent, sequence
    // type of a debit): the dialog offers them as they are.
    PaymentImportPreset preset;
    preset.art = kArtSepaUeberweisung;
    preset.form = kDTAImportForm;
    preset.file = kKontobuchEintragType;
    // Makes SetupDialog pass over the kind and form above and show the form and order type that
    // the orders share.
    preset.kindAndForm = false;
    return preset;
}

void TXMLSepaListImportCommand::DoIt()
{
    if (fEntries == nullptr)
        return;
    RequireImportLogin();
    // Here the indexes count from 0: three orders give 0 to 2, and an empty window gives 0 to -1,
    // which chooses nothing.
    const std::vector<int32_t> indexes = ChosenIndexes(fCommandNumber == cSepaImportAll, fSelected, 0,
                                                       static_cast<int32_t>(fEntries->size()) - 1);
    if (indexes.empty())
        return;
    // Borrowed pointers: the references stay with the window's vector while the runner works on
    // the orders.
    std::vector<TKontoeintrag*> taken;
    for (int32_t i : indexes)
        taken.push_back((*fEntries)[static_cast<size_t>(i)]);
    // Read before the login, the orders found no own account: they find it
    // now, by the IBAN and BIC the file gave.
    for (TKontoeintrag* entry : taken)
        if (entry->GetEigenkonto() == nullptr)
            SetOwnAccount(*entry, entry->fEigenKontonummer, entry->fEigenBankcode, entry->fEigenkontoName);
    // What became an order leaves the window, also when a later entry
    // failed; what the re-planning refused or a cancel left stays for
    // another try, so that no order is lost or stored twice.
    std::vector<TKontoeintrag*> made;
    // An entry is released only if it was still in the window's vector, so one reported twice
    // loses just the one reference the window held.
    const auto removeMade = [this, &made] {
        for (TKontoeintrag* entry : made) {
            const auto at = std::find(fEntries->begin(), fEntries->end(), entry);
            if (at == fEntries->end())
                continue;
            fEntries->erase(at);
            ReleaseEntity(entry);
        }
    };
    try {
        gImportRunner(fCommandNumber, taken, GetPreset(), made);
    } catch (...) {
        removeMade();
        throw;
    }
    removeMade();
}

// ---------------------------------------------------------------- the import window

namespace {

constexpr uint32_t kSepaImportAllButton = 0x496D7041;      // 'ImpA'
constexpr uint32_t kSepaImportSelectedButton = 0x496D7053; // 'ImpS'

// One row of the window: what identifies an order at a glance.
std::string RowText(TKontoeintrag& entry)
{
    std::string date;
    // A date of 0 means that the file gave none, and its place in the row stays blank.
    if (entry.fAusfuehrungsdatum != 0)
        date = DateToString(entry.fAusfuehrungsdatum);
    std::string text = entry.fFremdkontoName + "    " + entry.fFremdKontonummer + "  " + entry.fFremdBankcode + "    " +
                       CentsToBetragStr(entry.GetBetrag(kWaehrungEUR)) + " EUR    " + date + "\r";
    text += entry.fVerwendungszweck;
    return text;
}

} // namespace

MA_DEFINE_CLASS(TSepaImportListView, TMultilineTextView)

void TSepaImportListView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw)
{
    // The base class changes the selection first, so that HasSelection answers for the new one.
    // The dialog is unknown until TakeEntries has set it.
    TMultilineTextView::SetSelection(cells, extend, add, redraw);
    if (fDialogView != nullptr)
        fDialogView->SelectionChanged(HasSelection());
}

void TSepaImportListView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell)
{
    DrawItemLines(*this, context, rect, cell);
}

void TSepaImportListView::ShowEntries(const std::vector<TKontoeintrag*>& entries)
{
    // The new items are built completely before the shown rows are touched, so a failure here
    // leaves the list as it was.
    auto* list = new (std::nothrow) TList();
    FailNil(list);
    list->InitList();
    try {
        for (TKontoeintrag* entry : entries) {
            auto* item = new (std::nothrow) TMultilineTextItem();
            FailNil(item);
            item->InitMultilineTextItem();
            const std::string text = RowText(*entry);
            item->SetTextBytes(text.data(), static_cast<int32_t>(text.size()));
            list->InsertLast(item);
        }
    } catch (...) {
        list->FreeAll();
        throw;
    }
    // The rows change under the selection: it goes.
    SelectNone(false);
    // The old rows go before the item list is exchanged, and then one row is added for each new
    // item, so that rows and items keep the same count.
    if (fRowCount > 0)
        DeleteRows(1, fRowCount);
    SetItemList(list);
    // Two text lines a row: the order, then its purpose.
    const int16_t lineHeight = fLineHeight > 0 ? fLineHeight : int16_t(14);
    // With a line height of 14 a row is 2 * 14 + 4 = 32 high.
    for (size_t i = 0; i < entries.size(); ++i)
        AppendRows(1, static_cast<int16_t>(2 * lineHeight + 4));
    if (fDialogView != nullptr)
        fDialogView->SelectionChanged(HasSelection());
}

MA_DEFINE_CLASS(TSepaXMLImportedDialogView, TView)

void TSepaXMLImportedDialogView::Free()
{
    // The database forgets the dialog first, so that it does not come back to a view whose orders
    // are already released.
    if (gCurrentDatabase != nullptr)
        gCurrentDatabase->UnregisterWindow(this);
    ReleaseEntries(fEntries);
    TView::Free();
}

void TSepaXMLImportedDialogView::TakeEntries(std::vector<TKontoeintrag*>& entries)
{
    if (fList == nullptr)
        fList = dynamic_cast<TSepaImportListView*>(FindSubView(res::MakeResType("LIST")));
    // Fails while the entries still belong to the caller, which then releases them.
    FailNil(fList);
    // Set before the rows are shown, so that ShowEntries can already dim the button for the
    // selected orders.
    fList->fDialogView = this;
    fEntries = std::move(entries);
    // A vector that was moved from need not be empty by the standard; the caller's failure path
    // relies on finding it empty.
    entries.clear();
    fList->ShowEntries(fEntries);
}

// Only the button for the selected orders follows the selection; the one for all orders is not
// touched.
void TSepaXMLImportedDialogView::SelectionChanged(bool hasSelection)
{
    if (auto* button = dynamic_cast<TControl*>(FindSubView(kSepaImportSelectedButton)))
        button->SetDimmed(!hasSelection, true);
}

void TSepaXMLImportedDialogView::ImportEntries(int16_t command)
{
    // The login first: a refused one may close this window with the
    // database it tried to open, so nothing of the view is touched before.
    RequireImportLogin();
    std::vector<int32_t> selected;
    // Rows count from 1 and the entries from 0, so row 3 becomes index 2. For the import of all
    // orders the list stays empty and is not looked at.
    if (command == cSepaImportSelected && fList != nullptr)
        fList->EachSelectedRow(
            [](int16_t row, void* data) { static_cast<std::vector<int32_t>*>(data)->push_back(row - 1); },
            &selected);
    auto* import = new TXMLSepaListImportCommand();
    try {
        import->InitXMLSepaListImportCommand(command, &fEntries, selected);
        import->DoIt();
    } catch (...) {
        import->Free();
        throw;
    }
    import->Free();
    // The command has taken the made orders out of fEntries, so the rows are built anew and their
    // numbers match the entries again.
    if (fList != nullptr)
        fList->ShowEntries(fEntries);
}

void TSepaXMLImportedDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    auto* button = dynamic_cast<TView*>(source);
    if (eventNumber == kButtonEvent && button != nullptr) {
        if (button->fIdentifier == kSepaImportAllButton) {
            ImportEntries(cSepaImportAll);
            return;
        }
        if (button->fIdentifier == kSepaImportSelectedButton) {
            ImportEntries(cSepaImportSelected);
            return;
        }
    }
    // Events other than those of the two import buttons go on to the base class.
    TView::DoEvent(source, eventNumber);
}

void InitUPaymentFileImport()
{
    // The local static runs the registration on the first call only; later calls do nothing.
    static const bool registered = [] {
        RegisterClassName(TSepaImportListView::ClassRef());
        RegisterClassName(TSepaXMLImportedDialogView::ClassRef());
        RegisterClassName(TDTAListImportCommand::ClassRef());
        RegisterClassName(TSepaXMLImportCommend::ClassRef());
        RegisterClassName(TSepaXMLImportCommendWithOutUser::ClassRef());
        RegisterClassName(TXMLSepaListImportCommand::ClassRef());
        RegisterClassName(TPaymentImportOrdersCommand::ClassRef());
        InitUUmdisponieren();
        return true;
    }();
    (void)registered;
}

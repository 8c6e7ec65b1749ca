/*
 * Requests account statements online for own accounts, one queued job per account and a single
 * execution for them all. Running the command first narrows the accounts to those whose bank
 * permits one of two statement jobs, then settles format, note and number per account, queues the
 * jobs and lets the kernel run them. Kernel calls, dialogs and preferences go through one shared,
 * replaceable table of functions. A global flag keeps a second online run out, and both the normal
 * and the failing way out of the run reset the kernel and clear it.
 */
#include "UKontoauszug.h"

#include "CStr255_AC.h"
#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UEditText.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UHBCIKontoauszug.h"
#include "UList.h"
#include "UNumbers.h"
#include "UPreferences.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZugangKeys.h"

// True while an online operation of the bridge runs.
extern bool gHBCIOperationRunning;

MA_DEFINE_CLASS(TKontoauszugAuswahlView, TDialogView)
MA_DEFINE_CLASS(TKontoauszugCommand, TNoChangesCommand)

namespace {

constexpr int32_t kAuszugLand = 280;
constexpr int32_t kAuszugBusy = -50;
// Raised when the user leaves one of the dialogs without OK. The exception ends the run for all
// accounts, including those whose jobs are already queued, since execution starts only after the
// last one.
constexpr int32_t kAuszugCancel = -128;
constexpr int16_t kAuszugButtonEvent = 12;
constexpr int32_t kAuszugUeberParent = 2;

// The table is built on first use, so it does not depend on the order in which static objects of
// other files are set up.
KontoauszugDienste& AuszugDiensteRef()
{
    static KontoauszugDienste dienste = StandardKontoauszugDienste();
    return dienste;
}

// Yields null for a null context, for one that is not a view and for a view without such a window;
// callers must check.
TWindow* KontextFenster(TEvtHandler* context)
{
    auto* view = dynamic_cast<TView*>(context);
    return view != nullptr ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr;
}

// Closes the window when the scope ends, so early returns and exceptions in the dialog functions
// are covered too. Control values are read before the return, while the window still exists.
struct FensterSchliessen {
    TWindow* window;
    ~FensterSchliessen()
    {
        if (window != nullptr)
            window->Close();
    }
};

// The dialog window of a view resource placed over the context's window,
// with "^0" and "^1" of its texts replaced.
TWindow* DialogFenster(int16_t id, TEvtHandler* context, TEigenkonto* account)
{
    TWindow* window = NewWindowFromViewResource(id, nullptr);
    FailNil(window);
    if (TWindow* parent = KontextFenster(context); parent != nullptr)
        window->SetParentWindow(parent, kAuszugUeberParent);
    const std::string bank = BLZToStr(account->GetBLZ());
    const std::string number = account->GetKontonummer(1001);
    if (auto* text = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("TEXT"))); text != nullptr) {
        std::string t;
        text->GetText(t);
        ReplaceSubstring(t, "^0", bank);
        ReplaceSubstring(t, "^1", number);
        text->SetText(t, false);
    }
    return window;
}

} // namespace

// --- the choice panel

void TKontoauszugAuswahlView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position)
{
    TDialogView::InitFromResource(document, superview, record, length, position);
    fJahrErlaubt = false;
}

// Switches the panel between the newest statement and a single one. The year field needs both the
// single choice and fJahrErlaubt, so that flag must be set before this is called.
void TKontoauszugAuswahlView::ZeigeWahl(bool einzeln)
{
    const auto feld = [this](uint32_t label, uint32_t field, bool on) {
        if (auto* l = dynamic_cast<TControl*>(FindSubView(label)); l != nullptr)
            l->SetDimmed(!on, true);
        auto* f = dynamic_cast<TEditText*>(FindSubView(field));
        if (f == nullptr)
            return;
        f->SetDimmed(!on, true);
        f->SetViewEnabled(on, true);
    };
    feld(ui::FourCC("nums"), ui::FourCC("nume"), einzeln);
    feld(ui::FourCC("jahs"), ui::FourCC("jahr"), einzeln && fJahrErlaubt);
    TWindow* window = dynamic_cast<TWindow*>(GetWindow());
    if (window == nullptr)
        return;
    if (!einzeln) {
        // The keyboard target moves to the panel itself, so the number field just disabled does
        // not keep the input.
        window->SetTargetView(this, true);
        return;
    }
    if (auto* number = dynamic_cast<TEditText*>(FindSubView(ui::FourCC("nume"))); number != nullptr) {
        // Comes after the fields were enabled above; the whole number is selected so that typing
        // replaces it.
        window->SetTargetView(number, true);
        number->SetSelection(0, 32767, true);
    }
}

void TKontoauszugAuswahlView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    // The base class handles the event first; after that, only button events from the two choice
    // controls change the fields.
    TDialogView::DoEvent(source, eventNumber);
    if (eventNumber != kAuszugButtonEvent)
        return;
    auto* view = dynamic_cast<TView*>(source);
    if (view == nullptr)
        return;
    if (view->fIdentifier == ui::FourCC("neue"))
        ZeigeWahl(false);
    else if (view->fIdentifier == ui::FourCC("spec"))
        ZeigeWahl(true);
}

// --- services

KontoauszugDienste StandardKontoauszugDienste()
{
    KontoauszugDienste d;
    d.kernel = StandardOnlineBerichtKernel();
    // The kernel reports the two permissions as bytes, which become bools here. The result code is
    // returned unchecked, so the caller has to test it before relying on p.
    d.parameter = [](bool pdf, int32_t version, int32_t country, const unsigned char* bankCode,
                     KontoauszugParameter& p) {
        uint8_t number = 0, year = 0;
        const int32_t result =
            pdf ? HBCIGetKontoauszugsParameterPdf(version, country, bankCode, &number, &year, &p.anzahl, p.formate)
                : HBCIGetKontoauszugsParameter(version, country, bankCode, &number, &year, &p.anzahl, p.formate);
        p.nummerErlaubt = number != 0;
        p.jahrErlaubt = year != 0;
        return result;
    };
    // The PDF request has no format argument, so format is dropped on that branch.
    d.addAbfrage = [](CHBCIJob* job, bool pdf, int32_t refCon, const unsigned char* accountNumber, int32_t country,
                      const unsigned char* bankCode, const unsigned char* subAccount, int32_t format, int32_t number,
                      int32_t year) {
        return pdf ? HBCIAddKontoauszugsAbfragePdf(job, KernelRefCon(refCon), accountNumber, country, bankCode,
                                                   subAccount, number, year)
                   : HBCIAddKontoauszugsAbfrage(job, KernelRefCon(refCon), accountNumber, country, bankCode,
                                                subAccount, format, number, year);
    };
    d.nichtErlaubt = [](TEvtHandler* context, const std::string& name) {
        TWindow* window = KontextFenster(context);
        ShowAlert(kKontoauszugNichtErlaubtAlert, window != nullptr ? window->fWindow : nullptr, nullptr, name, "",
                  "", "");
    };
    d.auswahl = [](TEvtHandler* context, TEigenkonto* account, bool jahrErlaubt, int32_t& number, int32_t& year) {
        TWindow* window = DialogFenster(kKontoauszugAuswahlWindow, context, account);
        FensterSchliessen closer{window};
        auto* dialog = dynamic_cast<TKontoauszugAuswahlView*>(window->FindSubView(ui::FourCC("DLOG")));
        FailNil(dialog);
        dialog->fJahrErlaubt = jahrErlaubt;
        auto* jahr = dynamic_cast<TNumberText*>(dialog->FindSubView(ui::FourCC("jahr")));
        // The upper 16 bits of the date hold the year: a date whose upper half is 0x07E8 gives
        // 2024.
        if (jahrErlaubt && jahr != nullptr)
            jahr->SetValue(Today() >> 16, false);
        window->Open();
        dialog->ZeigeWahl(false);
        if (dialog->PoseModally() != ui::FourCC("OK  "))
            return false;
        auto* einer = dynamic_cast<TRadio*>(dialog->FindSubView(ui::FourCC("spec")));
        auto* nume = dynamic_cast<TNumberText*>(dialog->FindSubView(ui::FourCC("nume")));
        // If the single choice is off, number and year keep what the caller passed in, which is 0
        // for both in AddStatementJob. A missing field also counts as 0.
        if (einer != nullptr && einer->IsOn()) {
            number = nume != nullptr ? nume->GetValue() : 0;
            year = jahrErlaubt && jahr != nullptr ? jahr->GetValue() : 0;
        }
        return true;
    };
    d.mt940Hinweis = [](TEvtHandler* context, TEigenkonto* account, bool& nichtMehr) {
        TWindow* window = DialogFenster(kKontoauszugMT940Window, context, account);
        FensterSchliessen closer{window};
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
        FailNil(dialog);
        window->Open();
        if (dialog->PoseModally() != ui::FourCC("OK  "))
            return false;
        auto* dont = dynamic_cast<TCheckBox*>(dialog->FindSubView(ui::FourCC("DONT")));
        nichtMehr = dont != nullptr && dont->IsChecked();
        return true;
    };
    // Without preferences the answer is false, so the MT940 note appears every time.
    d.preference = [](const char* key) { return gPreferences != nullptr && gPreferences->GetBoolean(key, false); };
    d.setPreference = [](const char* key, bool value) {
        if (gPreferences == nullptr)
            return;
        // SetBoolean takes the value before the key, the reverse of GetBoolean's order. The change
        // is written out at once.
        gPreferences->SetBoolean(value, key);
        gPreferences->WritePreferences();
    };
    return d;
}

// Replaces the whole table and hands back the former one, so a caller can restore it later.
// Commands hold a reference to the table, not a copy, and would see an exchange in the middle of a
// run.
KontoauszugDienste SetKontoauszugDienste(KontoauszugDienste dienste)
{
    KontoauszugDienste previous = std::move(AuszugDiensteRef());
    AuszugDiensteRef() = std::move(dienste);
    return previous;
}

const KontoauszugDienste& GetKontoauszugDienste() { return AuszugDiensteRef(); }

// --- the command

void TKontoauszugCommand::InitKontoauszugCommand(int16_t command, TEvtHandler* context)
{
    // Set before the base initialisation, so that Free finds a defined value if that step fails.
    fKontoList = nullptr;
    InitNoChangesCommand(command, context, nullptr, nullptr);
}

void TKontoauszugCommand::InitKontoauszugCommandForKonto(int16_t command, TEvtHandler* context, TEigenkonto* account)
{
    InitKontoauszugCommand(command, context);
    FailNil(account);
    fKontoList = NewList();
    FailNil(fKontoList);
    // The list needs a reference of its own, because CollectAccounts releases rejected accounts
    // and Free releases the remaining ones.
    account->Retain();
    fKontoList->InsertLast(account);
}

void TKontoauszugCommand::Free()
{
    ReleaseOnlineKontoList(fKontoList);
    TNoChangesCommand::Free();
}

// Uses the account given at creation or else the context's selection. Accepted accounts move to a
// new list together with their reference, rejected ones are released and reported, and the old
// list is freed. A null or empty source leaves an empty list, never null, which AddJobs and DoIt
// count on.
void TKontoauszugCommand::CollectAccounts()
{
    const KontoauszugDienste& d = AuszugDiensteRef();
    TList* source = fKontoList != nullptr ? fKontoList : d.kernel.selectedKonten(fContext);
    fKontoList = NewList();
    FailNil(fKontoList);
    for (int32_t i = 1; source != nullptr && i <= source->GetSize(); ++i) {
        auto* account = static_cast<TEigenkonto*>(source->At(i));
        if (d.kernel.jobErlaubt(account, "HKEKP") || d.kernel.jobErlaubt(account, "HKEKA")) {
            fKontoList->InsertLast(account);
            continue;
        }
        // The alert comes after the account is out of every list: a failure
        // in it leaves nothing behind.
        const std::string name = account->GetBezeichnung();
        ReleaseEntity(account);
        d.nichtErlaubt(fContext, name);
    }
    if (source != nullptr)
        source->Free();
}

// False means the user declined. The wish not to see the note again is stored only after OK, so
// cancelling with the box ticked changes nothing.
bool TKontoauszugCommand::ConfirmMT940Note(TEigenkonto* account)
{
    const KontoauszugDienste& d = AuszugDiensteRef();
    if (d.preference(kKontoauszugNoMT940Alert))
        return true;
    bool nichtMehr = false;
    if (!d.mt940Hinweis(fContext, account, nichtMehr))
        return false;
    if (nichtMehr)
        d.setPreference(kKontoauszugNoMT940Alert, true);
    return true;
}

void TKontoauszugCommand::AddStatementJob(TEigenkonto* account)
{
    const KontoauszugDienste& d = AuszugDiensteRef();
    // The parameters are asked for with the bank code of the access, while the job below carries
    // the account's own.
    const CStr255_AC zugangBLZ(BLZToStr(account->GetZugangBLZ()));
    KontoauszugParameter p;
    bool pdf = d.kernel.jobErlaubt(account, "HKEKP");
    if (pdf)
        FailHBCIError(d.parameter(true, account->GetHBCIVersion(), kAuszugLand, zugangBLZ.Pascal(), p));
    // Reached when the PDF job is not permitted, with p still fresh, or when it offers no formats.
    // Clearing p drops the permissions of the PDF query, so they cannot mix with those of the
    // other job.
    if (p.anzahl <= 0) {
        pdf = false;
        p = KontoauszugParameter{};
        FailHBCIError(d.parameter(false, account->GetHBCIVersion(), kAuszugLand, zugangBLZ.Pascal(), p));
    }
    int16_t format = 0;
    // PDF wins wherever it stands among the first three formats; MT940 counts only while nothing
    // is chosen. MT940 followed by PDF ends as PDF, and PDF followed by MT940 stays PDF.
    for (int16_t i = 0; i < std::min<int16_t>(p.anzahl, 3); ++i)
        if (p.formate[i] == kKontoauszugFormatPDF)
            format = kKontoauszugFormatPDF;
        else if (p.formate[i] == kKontoauszugFormatMT940 && format == 0)
            format = kKontoauszugFormatMT940;
    if (format == 0)
        Failure(kKontoauszugKeinFormat, 0);
    if (format == kKontoauszugFormatMT940 && !ConfirmMT940Note(account))
        Failure(kAuszugCancel, 0);
    int32_t number = 0, year = 0;
    // Where the bank takes no statement number the dialog is skipped and number and year go out as
    // 0.
    if (p.nummerErlaubt && !d.auswahl(fContext, account, p.jahrErlaubt, number, year))
        Failure(kAuszugCancel, 0);
    CHBCIJob* job = NewOnlineBerichtJob(d.kernel, account);
    FailHBCIError(d.addAbfrage(job, pdf, KontoToKernelContext(account),
                               CStr255_AC(account->GetKontonummer(1001)).Pascal(), kAuszugLand,
                               CStr255_AC(BLZToStr(account->GetBLZ())).Pascal(),
                               CStr255_AC(account->GetUnterkontomerkmal()).Pascal(), pdf ? 0 : format, number, year));
    FailHBCIError(d.kernel.jobQueue(job));
}

void TKontoauszugCommand::AddJobs()
{
    for (int32_t i = 1; i <= fKontoList->GetSize(); ++i)
        AddStatementJob(static_cast<TEigenkonto*>(fKontoList->At(i)));
}

// The order matters: the accounts are filtered first, then all jobs are queued, and only then does
// one execution send them. With no account left, neither the document is opened nor the kernel
// executed.
void TKontoauszugCommand::DoIt()
{
    if (gHBCIOperationRunning)
        Failure(kAuszugBusy, 0);
    const KontoauszugDienste& d = AuszugDiensteRef();
    // Done before the flag is set, so a failure here leaves no run marked as active.
    FailHBCIError(d.kernel.kernelReset(false));
    gHBCIOperationRunning = true;
    try {
        CollectAccounts();
        AddJobs();
        if (fKontoList->GetSize() > 0) {
            d.kernel.openAbrufDocument();
            FailHBCIError(d.kernel.kernelExecute(d.kernel.executionMode()));
        }
    } catch (...) {
        // The same cleanup as on the normal path; without clearing the flag every later run would
        // end as busy.
        d.kernel.mapError(d.kernel.kernelReset(true));
        gHBCIOperationRunning = false;
        throw;
    }
    d.kernel.mapError(d.kernel.kernelReset(true));
    gHBCIOperationRunning = false;
}

TKontoauszugCommand* NewKontoauszugCommand(int16_t command, TEvtHandler* context, TEigenkonto* account)
{
    auto* result = static_cast<TKontoauszugCommand*>(NewObjectOfClass(&TKontoauszugCommand::ClassRef()));
    FailNil(result);
    try {
        if (account != nullptr)
            result->InitKontoauszugCommandForKonto(command, context, account);
        else
            result->InitKontoauszugCommand(command, context);
    } catch (...) {
        // Free releases whatever the failed initialisation had already stored, then the error goes
        // on to the caller.
        result->Free();
        throw;
    }
    return result;
}

// Only the panel is registered by name, as it comes out of a view resource; the command is created
// directly from its class reference.
void InitUKontoauszug() { RegisterClassName(TKontoauszugAuswahlView::ClassRef()); }

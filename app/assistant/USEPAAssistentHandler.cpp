/*
 * Converts stored national transfers, direct debits, templates and external accounts to their SEPA
 * forms under an assistant. The option pages write their choices into the TSEPAAssistentHandler as
 * they are left, and the action page reads them to collect matching entries into the handler's
 * four lists. It then synchronises the bank accesses of the collected online orders, converts the
 * external accounts and runs four re-planning commands, which fetch their entries and options from
 * the same handler. Error lines and the error count gather there too, until the failure page takes
 * the text. The lists hold their own uses of the entries, given back when the handler is freed.
 */
#include "USEPAAssistentHandler.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>

#include "UButtons.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UFremdkonto.h"
#include "UFremdkontoKartei.h"
#include "UHBCI.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UHBCISync.h"
#include "UHBCIZugangChanges.h"
#include "UIndicator.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragSpeicher.h"
#include "UMandatsIDDialog.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoCommandNeighbours.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TSEPAAssistentHandler, TKontoAssistentHandler)
MA_DEFINE_CLASS(TSEPAUmstellungFremdkontoPanel, TAssistentPanel)
MA_DEFINE_CLASS(TSEPAUmstellungUeberweisungenPanel, TAssistentPanel)
MA_DEFINE_CLASS(TSEPAUmstellungLastschriftenPanel, TAssistentPanel)
MA_DEFINE_CLASS(TSEPAUmstellungLastschriftMandatPanel, TAssistentPanel)
MA_DEFINE_CLASS(TSEPAUmstellungActionPanel, TAssistentPanel)
MA_DEFINE_CLASS(TSEPAUmstellungErrorPanel, TAssistentPanel)
MA_DEFINE_CLASS(TSepaUmdisponierenCommand, TUmdisponierenCommand)

namespace {

constexpr uint32_t Id(const char (&code)[5]) { return ui::FourCC(code); }

// The framework's silent failure: error 0 with message list 130, item 0.
constexpr int32_t kSilentFailureMessage = 8519680;
// The result of a run that raised nothing but left an error count or error text. It is nonzero so
// that the run doesn't pass for a plain success.
constexpr int32_t kNothingToSay = -50;
// SyncAccesses returns this in place of the framework's silent failure. Run then skips the
// question whether to go on and converts nothing.
constexpr int32_t kCancelled = -128;
constexpr int16_t kArtUeberweisungNational = 2;
constexpr int16_t kArtLastschriftNational = 3;
constexpr int16_t kArtSepaUeberweisungZiel = 9;
constexpr int16_t kArtSepaLastschriftZiel = 11;
// Compared with an entry's status: entries with another status need no synchronisation before the
// conversion.
constexpr int16_t kOnlineForm = 4;
// Every entry: the store orders the key's bytes as unsigned, so a negative
// bound would lie above every date; no entry has a date below 0.
constexpr int32_t kLowestKey = 0;
constexpr int32_t kHighestKey = 2147483647;
constexpr size_t kGlaeubigerIDLength = 35;

// A box that is missing from the page, or is no check box, counts as unchecked, so its option ends
// up off.
bool Checked(TView* panel, uint32_t id)
{
    auto* box = dynamic_cast<TCheckBox*>(panel->FindSubView(id));
    return box != nullptr && box->IsChecked();
}

bool RadioOn(TView* panel, uint32_t id)
{
    auto* radio = dynamic_cast<TRadio*>(panel->FindSubView(id));
    return radio != nullptr && radio->IsOn();
}

// Returns 0 when the cluster is missing. No row of SEPAClusterCode has radio 0, so the lookup
// gives -1 and the caller keeps its earlier code.
uint32_t ChosenIn(TView* panel, uint32_t cluster)
{
    auto* view = dynamic_cast<TCluster*>(panel->FindSubView(cluster));
    return view != nullptr ? view->GetSelectedRadio() : 0;
}

uint32_t IdOf(TMAObject* source)
{
    auto* view = dynamic_cast<TView*>(source);
    return view != nullptr ? view->fIdentifier : 0;
}

// Accepts null, so callers can pass the result of FindSubView straight in.
void Enable(TView* view, bool on)
{
    if (view == nullptr)
        return;
    view->SetViewEnabled(on, true);
    view->Activate(on);
}

// Null when the panel belongs to another kind of handler, so callers test the result before they
// use it.
TSEPAAssistentHandler* SEPAOf(TAssistentPanel* panel)
{
    return dynamic_cast<TSEPAAssistentHandler*>(panel->GetHandler());
}

// The swap empties the caller's vector before the first entry is released. Nothing reached during
// a release can find a stale pointer in it, and a second call has nothing left to give back.
void ReleaseAll(std::vector<TKontoeintrag*>& entries)
{
    std::vector<TKontoeintrag*> held;
    held.swap(entries);
    for (TKontoeintrag* entry : held)
        ReleaseEntity(entry);
}

void ReleaseAll(std::vector<TEigenkonto*>& accounts)
{
    std::vector<TEigenkonto*> held;
    held.swap(accounts);
    for (TEigenkonto* account : held)
        ReleaseEntity(account);
}

std::string DisplayName(TEntity* entity)
{
    std::string name;
    entity->GetDisplayName(name);
    return name;
}

// The access an own account's online orders go through.
struct Zugang {
    int32_t version = 0;
    int32_t country = 0;
    std::string bank;
    std::string user;
    // Compares all four fields, so the same user at the same bank still counts as a different
    // access when the protocol version differs.
    bool operator==(const Zugang&) const = default;
};

Zugang ZugangOf(TEigenkonto& account)
{
    return {account.GetHBCIVersion(), account.GetLaenderkennzeichen(), account.GetZugangBLZText(),
            account.GetBenutzerkennung()};
}

} // namespace

// Looks up the pair, not the radio alone: ABBG with LAS2 gives 11, while ENZG with LAS2 gives -1.
// The caller takes -1 to mean no choice, so it must never become a table value.
int16_t SEPAClusterCode(uint32_t cluster, uint32_t radio)
{
    struct Code {
        uint32_t cluster, radio;
        int16_t value;
    };
    static constexpr Code kCodes[] = {
        {Id("ENZG"), Id("LEC1"), 4},  {Id("ENZG"), Id("LECO"), 3}, {Id("ENZG"), Id("LES1"), 10},
        {Id("ENZG"), Id("LESO"), 9},  {Id("ABBG"), Id("LAB2"), 5}, {Id("ABBG"), Id("LAC1"), 4},
        {Id("ABBG"), Id("LACO"), 3},  {Id("ABBG"), Id("LAS1"), 10}, {Id("ABBG"), Id("LAS2"), 11},
        {Id("ABBG"), Id("LASO"), 9},
    };
    for (const Code& code : kCodes)
        if (code.cluster == cluster && code.radio == radio)
            return code.value;
    return -1;
}

// The order of the tests decides when more than one flag is set: once and first together give 4,
// not 1. With no flag set the result is -1, which the mandate page treats as no choice.
int16_t SEPASequenceValue(bool once, bool first, bool next, bool last)
{
    if (once)
        return 4;
    if (first)
        return 1;
    if (next)
        return 2;
    if (last)
        return 3;
    return -1;
}

// ---- the assistant

void TSEPAAssistentHandler::InitSEPAAssistentHandler(int16_t windowViewID, int16_t firstPanelID,
                                                     int16_t failurePanelID)
{
    // The defaults convert everything but leave mandate data alone. They are set before the base
    // initialiser runs, so nothing it starts can meet an option without a value.
    fFremdkonten = true;
    fUeberweisungenAktuell = true;
    fUeberweisungenTermin = true;
    fUeberweisungsVorlagen = true;
    fLastschriftenAktuell = true;
    fLastschriftenTermin = true;
    fLastschriftVorlagen = true;
    // These two defaults are the codes of the radios LESO in ENZG and LAS2 in ABBG. They stand as
    // long as the direct debit page reports no choice of its own.
    fEinzugsCode = 9;
    fAbbuchungsCode = 11;
    fMandatsdatumSetzen = false;
    fMandatsdatum = 0;
    fMandatsreferenzenErzeugen = false;
    fSequenzSetzen = false;
    fSequenz = 1;
    fErrorCount = 0;
    fErrorText.reset();
    InitKontoAssistentHandler(windowViewID, firstPanelID, failurePanelID);
}

// Gives back the uses taken while collecting, before the base class tears the handler down. The
// lists must not be used afterwards.
void TSEPAAssistentHandler::Free()
{
    ReleaseAll(fUeberweisungen);
    ReleaseAll(fUeberweisungsVorlagenListe);
    ReleaseAll(fLastschriften);
    ReleaseAll(fLastschriftVorlagenListe);
    fErrorText.reset();
    TKontoAssistentHandler::Free();
}

// Counts entries and templates over all four lists. External accounts are not part of it.
int32_t TSEPAAssistentHandler::CollectedCount() const
{
    return static_cast<int32_t>(fUeberweisungen.size() + fUeberweisungsVorlagenListe.size() + fLastschriften.size() +
                                fLastschriftVorlagenListe.size());
}

// Puts a carriage return between lines and none after the last: "A" and then "B" give "A\rB". A
// command's report already ends in one, so a line added after it is set off by an empty line. Even
// an empty line creates the text, and Run takes the mere presence of text as something to show.
void TSEPAAssistentHandler::AppendErrorLine(const std::string& line)
{
    if (!fErrorText)
        fErrorText.emplace();
    if (!fErrorText->empty())
        fErrorText->push_back('\r');
    fErrorText->append(line);
}

// ---- the option pages

void TSEPAUmstellungFremdkontoPanel::WillLeave()
{
    // The choice is stored whichever way the page is left, since no direction is known here.
    if (TSEPAAssistentHandler* sepa = SEPAOf(this))
        sepa->fFremdkonten = Checked(this, Id("FRMD"));
    TAssistentPanel::WillLeave();
}

void TSEPAUmstellungUeberweisungenPanel::WillLeave()
{
    if (TSEPAAssistentHandler* sepa = SEPAOf(this)) {
        sepa->fUeberweisungenAktuell = Checked(this, Id("GAKT"));
        sepa->fUeberweisungenTermin = Checked(this, Id("GTRM"));
        sepa->fUeberweisungsVorlagen = Checked(this, Id("GVRL"));
    }
    TAssistentPanel::WillLeave();
}

// The three boxes replace their options outright, whereas the two clusters change a code only when
// a known radio is selected. RedirectPanelID of the mandate page relies on the three flags being
// stored by then.
void TSEPAUmstellungLastschriftenPanel::WillLeave()
{
    if (TSEPAAssistentHandler* sepa = SEPAOf(this)) {
        sepa->fLastschriftenAktuell = Checked(this, Id("LAKT"));
        sepa->fLastschriftenTermin = Checked(this, Id("LTRM"));
        sepa->fLastschriftVorlagen = Checked(this, Id("LVRL"));
        // With LES1 selected the lookup gives 10, which replaces the default 9. With -1 the code
        // set earlier stays.
        if (const int16_t code = SEPAClusterCode(Id("ENZG"), ChosenIn(this, Id("ENZG"))); code != -1)
            sepa->fEinzugsCode = code;
        if (const int16_t code = SEPAClusterCode(Id("ABBG"), ChosenIn(this, Id("ABBG"))); code != -1)
            sepa->fAbbuchungsCode = code;
    }
    TAssistentPanel::WillLeave();
}

// ---- the mandate page

void TSEPAUmstellungLastschriftMandatPanel::DidShow()
{
    TAssistentPanel::DidShow();
    // Replays the check box event for both boxes, so the date field and the sequence radios match
    // the boxes as soon as the page appears. Without this they would keep their old enabling until
    // the user clicked.
    for (const uint32_t id : {Id("UMDT"), Id("UMSQ")})
        if (TView* box = FindSubView(id))
            DoEvent(box, kCheckBoxEvent);
}

// The base class handles the event first. After that the two check boxes control the fields that
// depend on them, and the button pIID opens the settings for mandate ids. DidShow calls this too,
// so the check box branches must work without a real click.
void TSEPAUmstellungLastschriftMandatPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TAssistentPanel::DoEvent(source, eventNumber);
    const uint32_t id = IdOf(source);
    if (eventNumber == kButtonEvent && id == Id("pIID")) {
        EditMandatsIDSettings(dynamic_cast<TWindow*>(GetWindow()));
    } else if (eventNumber == kCheckBoxEvent && id == Id("UMDT")) {
        TView* date = FindSubView(Id("LMDT"));
        const bool on = Checked(this, Id("UMDT"));
        Enable(date, on);
        if (date == nullptr)
            return;
        if (on) {
            // The text is selected only if the field accepted the focus, so that typing replaces
            // the whole date.
            if (date->BecomeTarget())
                if (auto* edit = dynamic_cast<TEditText*>(date))
                    edit->SetSelection(0, INT32_MAX, true);
        } else if (date->IsTarget()) {
            // A disabled field must not keep the keyboard focus, so it passes to the dialog.
            if (TView* dialog = GetDialogView())
                dialog->BecomeTarget();
        }
    } else if (eventNumber == kCheckBoxEvent && id == Id("UMSQ")) {
        const bool on = Checked(this, Id("UMSQ"));
        for (const uint32_t radio : {Id("ULON"), Id("ULFR"), Id("ULNX"), Id("ULLS")})
            Enable(FindSubView(radio), on);
    }
}

// Skips the mandate page when no kind of direct debit was chosen, as its settings would apply to
// nothing. This holds for Next only; other directions follow the base class.
int16_t TSEPAUmstellungLastschriftMandatPanel::RedirectPanelID(uint32_t direction)
{
    TSEPAAssistentHandler* sepa = SEPAOf(this);
    if (direction == kAssistentNext && sepa != nullptr && !sepa->fLastschriftenAktuell &&
        !sepa->fLastschriftenTermin && !sepa->fLastschriftVorlagen)
        return sepapanel::kAktion;
    return TAssistentPanel::RedirectPanelID(direction);
}

// Turns the page into options for the later commands. Values are stored even when their box is
// off, because the separate flags tell the commands whether to apply them.
void TSEPAUmstellungLastschriftMandatPanel::WillLeave()
{
    if (TSEPAAssistentHandler* sepa = SEPAOf(this)) {
        sepa->fMandatsdatumSetzen = Checked(this, Id("UMDT"));
        auto* date = dynamic_cast<TDateText*>(FindSubView(Id("LMDT")));
        const DMYLong chosen = date != nullptr ? date->GetDate() : 0;
        // An empty or missing date field yields 0, which is replaced by today, so the commands
        // never receive an empty mandate date from this page.
        sepa->fMandatsdatum = chosen != 0 ? chosen : Today();
        sepa->fMandatsreferenzenErzeugen = Checked(this, Id("UMID"));
        sepa->fSequenzSetzen = Checked(this, Id("UMSQ"));
        const int16_t sequence = SEPASequenceValue(RadioOn(this, Id("ULON")), RadioOn(this, Id("ULFR")),
                                                   RadioOn(this, Id("ULNX")), RadioOn(this, Id("ULLS")));
        // With no radio on there is nothing to set, so the request itself is withdrawn and
        // fSequenz keeps its earlier value.
        if (sequence != -1)
            sepa->fSequenz = sequence;
        else if (sepa->fSequenzSetzen)
            sepa->fSequenzSetzen = false;
    }
    TAssistentPanel::WillLeave();
}

// ---- the action page

void TSEPAUmstellungActionPanel::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                  int32_t length, int32_t& position)
{
    // Clearing drops the pointers without releasing them, so this is right only while the panel
    // holds no accounts yet.
    fToday = 0;
    fOhneIBAN.clear();
    fOhneGlaeubigerID.clear();
    TAssistentPanel::InitFromResource(document, superview, record, length, position);
}

// The panel took its own uses of the noted accounts, separate from the entries held by the
// handler, and gives them back here.
void TSEPAUmstellungActionPanel::Free()
{
    ReleaseAll(fOhneIBAN);
    ReleaseAll(fOhneGlaeubigerID);
    TAssistentPanel::Free();
}

TSEPAAssistentHandler* TSEPAUmstellungActionPanel::Assistant() { return SEPAOf(this); }

// Returns 0 on success and otherwise an error code. An exception from Run is turned into its code
// here, so it doesn't pass on to the page logic.
int32_t TSEPAUmstellungActionPanel::DoPanelAction(bool forward)
{
    TSEPAAssistentHandler* sepa = Assistant();
    // Previous goes back to the options: nothing is read or changed.
    if (!forward || sepa == nullptr)
        return 0;
    // A failure ends the run where it happened (what was converted stays
    // converted) and shows on the failure page with what was collected.
    try {
        return Run(*sepa);
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

// The order matters. Collecting comes first because the synchronisation walks the collected
// entries and the closing report needs the accounts noted on the way. The synchronisation comes
// before the first change, so a cancelled or refused one leaves all data unconverted.
int32_t TSEPAUmstellungActionPanel::Run(TSEPAAssistentHandler& run)
{
    TSEPAAssistentHandler* sepa = &run;
    // Fixed once for the run, so a change of day during the collection can't split entries by two
    // different dates.
    fToday = Today();
    if (sepa->fUeberweisungenAktuell || sepa->fUeberweisungenTermin || sepa->fLastschriftenAktuell ||
        sepa->fLastschriftenTermin)
        CollectEntries();
    if (sepa->fUeberweisungsVorlagen || sepa->fLastschriftVorlagen)
        CollectTemplates();

    bool convert = true;
    // Nonzero means the accesses could not all be synchronised. Button 1 of the alert converts
    // anyway; any other answer, or a cancelled synchronisation, ends the run with a message.
    if (const int16_t r = SyncAccesses(); r != 0) {
        TWindow* window = sepa->AssistentWindow();
        if (r != kCancelled &&
            ShowAlert(kSEPASyncFailedAlert, window != nullptr ? window->fWindow : nullptr, nullptr, "", "", "", "") ==
                1) {
            convert = true;
        } else {
            std::string message;
            if (sepa->fOutputHandler != nullptr)
                sepa->fOutputHandler->FormatMessageText(r, message);
            sepa->AppendErrorLine(message);
            // Nothing was converted, so all collected entries count as failed: 12 transfers and 3
            // templates give 15. Plain assignment is enough, as no conversion step has counted
            // anything yet.
            sepa->fErrorCount = sepa->CollectedCount();
            convert = false;
        }
    }
    if (convert) {
        if (sepa->fFremdkonten)
            ConvertFremdkonten();
        RunSEPAConversionCommands(*sepa);
        ReportEigenkonten();
    }
    // Text alone is enough for a nonzero result: an own account without an IBAN adds a line but
    // leaves the count at 0.
    return sepa->fErrorCount > 0 || sepa->fErrorText ? kNothingToSay : 0;
}

// Runs one command for each of the four lists, transfers and direct debits before their templates.
// The command number selects both the list and the target kind, so an empty list still goes
// through its command. A failure stops the remaining commands.
void RunSEPAConversionCommands(TSEPAAssistentHandler& sepa)
{
    for (const int16_t number : {kSEPAUeberweisungenCommand, kSEPALastschriftenCommand,
                                 kSEPAUeberweisungsVorlagenCommand, kSEPALastschriftVorlagenCommand}) {
        auto* command = new (std::nothrow) TSepaUmdisponierenCommand();
        FailNil(command);
        // Each run keeps its changes in one store commit, not one per
        // entry; a failure keeps what the run changed before it.
        TEintragSpeicherScope scope;
        try {
            command->InitSepaUmdisponierenCommand(number, &sepa);
            command->DoIt();
            command->Commit();
        } catch (...) {
            command->Free();
            // Kept before the commit below, which may fail itself. That second failure is dropped,
            // so the caller sees the one that ended the run.
            const std::exception_ptr failure = std::current_exception();
            try {
                scope.Commit();
            } catch (...) {
            }
            std::rethrow_exception(failure);
        }
        // Freed outside the try block, so a failure of the following commit can't lead to a second
        // Free.
        command->Free();
        scope.Commit();
    }
}

// Hands the caller a list over all booking dates from 0 to the highest 32-bit value, which the
// caller must free. If setting it up fails, the list is freed here.
TSubRangeKontoeintragKartei* TSEPAUmstellungActionPanel::NewEntryList()
{
    auto* list = new (std::nothrow) TSubRangeKontoeintragKartei();
    FailNil(list);
    try {
        list->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyBuchungsdatum, 4);
        // Both keys start as zeroed buffers of full record length, so bytes the date key doesn't
        // fill are defined when the range is set.
        std::array<uint8_t, kKontoeintragRecordLength> low{};
        std::array<uint8_t, kKontoeintragRecordLength> high{};
        MakeBuchungsdatumKey(low.data(), kLowestKey);
        MakeBuchungsdatumKey(high.data(), kHighestKey);
        list->SetBereich(low.data(), high.data());
    } catch (...) {
        list->Free();
        throw;
    }
    return list;
}

// Sorts stored entries into the handler's lists in a single walk. Kinds other than 2 and 3, and
// groups the user switched off, are passed over. Own accounts with missing data are noted in the
// same pass, for the report at the end.
void TSEPAUmstellungActionPanel::CollectEntries()
{
    TSEPAAssistentHandler* sepa = Assistant();
    if (sepa == nullptr)
        return;
    TSubRangeKontoeintragKartei* list = NewEntryList();
    // The callback captures nothing and receives only a context pointer, so the panel and the
    // handler travel in this struct. It lives on the stack and is valid only while the walk runs.
    struct Walk {
        TSEPAUmstellungActionPanel* panel;
        TSEPAAssistentHandler* sepa;
    } walk{this, sepa};
    try {
        list->EachEintrag(
            [](TEntity* entity, void* context) {
                auto& w = *static_cast<Walk*>(context);
                auto* entry = dynamic_cast<TKontoeintrag*>(entity);
                if (entry == nullptr)
                    return;
                // Strictly later than today: an order dated today counts as current and follows
                // the Aktuell option, one dated tomorrow follows the Termin option.
                const bool scheduled = entry->GetBuchungsdatum() > w.panel->fToday;
                const int16_t kind = entry->GetKind();
                if (kind == kArtUeberweisungNational &&
                    (scheduled ? w.sepa->fUeberweisungenTermin : w.sepa->fUeberweisungenAktuell)) {
                    // The vector needs a use of its own, because the entry must outlast the list,
                    // which is freed after the walk.
                    entry->Retain();
                    w.sepa->fUeberweisungen.push_back(entry);
                    w.panel->NoteEigenkontoIBAN(entry);
                } else if (kind == kArtLastschriftNational &&
                           (scheduled ? w.sepa->fLastschriftenTermin : w.sepa->fLastschriftenAktuell)) {
                    entry->Retain();
                    w.sepa->fLastschriften.push_back(entry);
                    w.panel->NoteEigenkontoCreditorID(entry);
                }
            },
            &walk);
    } catch (...) {
        list->Free();
        throw;
    }
    list->Free();
}

TVorlageKartei* TSEPAUmstellungActionPanel::NewTemplateList()
{
    auto* list = new (std::nothrow) TVorlageKartei();
    FailNil(list);
    try {
        list->InitVorlageKartei(nullptr);
        list->Refresh();
    } catch (...) {
        list->Free();
        throw;
    }
    return list;
}

// Unlike the walk over entries, GetEntity already hands over a use. A matching template therefore
// goes into the vector without Retain, and one that doesn't match is released. Adding a Retain
// here would leave a use that nobody gives back.
void TSEPAUmstellungActionPanel::CollectTemplates()
{
    TSEPAAssistentHandler* sepa = Assistant();
    if (sepa == nullptr)
        return;
    TVorlageKartei* list = NewTemplateList();
    try {
        const int32_t count = list->GetSize();
        // Positions in the list count from 1, so the last valid index is the count itself.
        for (int32_t index = 1; index <= count; ++index) {
            auto* entry = dynamic_cast<TKontoeintrag*>(list->GetEntity(index, 0));
            if (entry == nullptr)
                continue;
            if (entry->GetKind() == kArtUeberweisungNational && sepa->fUeberweisungsVorlagen) {
                sepa->fUeberweisungsVorlagenListe.push_back(entry);
                NoteEigenkontoIBAN(entry);
            } else if (entry->GetKind() == kArtLastschriftNational && sepa->fLastschriftVorlagen) {
                sepa->fLastschriftVorlagenListe.push_back(entry);
                NoteEigenkontoCreditorID(entry);
            } else {
                ReleaseEntity(entry);
            }
        }
    } catch (...) {
        list->Free();
        throw;
    }
    list->Free();
}

// Notes the entry's own account if it has no IBAN. The search keeps an account from being noted
// twice, so 20 transfers from one account lead to one line in the report. Entries without an own
// account are skipped.
void TSEPAUmstellungActionPanel::NoteEigenkontoIBAN(TKontoeintrag* entry)
{
    TEigenkonto* account = entry->GetEigenkonto();
    if (account == nullptr)
        return;
    if (account->GetKontonummer(kKontoFormatIBAN).empty() &&
        std::find(fOhneIBAN.begin(), fOhneIBAN.end(), account) == fOhneIBAN.end()) {
        account->Retain();
        fOhneIBAN.push_back(account);
    }
}

// Direct debits need the creditor identifier as well as the IBAN, so both are checked. An account
// that lacks both lands in both lists and gets two lines.
void TSEPAUmstellungActionPanel::NoteEigenkontoCreditorID(TKontoeintrag* entry)
{
    NoteEigenkontoIBAN(entry);
    TEigenkonto* account = entry->GetEigenkonto();
    if (account == nullptr)
        return;
    if (account->GetGlaeubigerID().substr(0, kGlaeubigerIDLength).empty() &&
        std::find(fOhneGlaeubigerID.begin(), fOhneGlaeubigerID.end(), account) == fOhneGlaeubigerID.end()) {
        account->Retain();
        fOhneGlaeubigerID.push_back(account);
    }
}

// Resets the kernel, then synchronises the accesses behind the collected online orders, transfers
// first. Templates are left out. The result is 0, kCancelled for a silent failure, or the error
// code; a failure ends the loop at once, and the closing reset follows in either case.
int16_t TSEPAUmstellungActionPanel::SyncAccesses()
{
    TSEPAAssistentHandler* sepa = Assistant();
    // If this reset fails, no access is contacted and its mapped error becomes the result.
    int32_t r = HBCIKernelMapError(HBCIKernelReset(false));
    if (r == 0 && sepa != nullptr) {
        try {
            std::optional<Zugang> remembered;
            // Declared outside the loops, so the answer and the first-message state belong to the
            // whole run and not to one access.
            int16_t answer = 0;
            bool firstMessage = true;
            THBCIOutputHandler* handler = sepa->fOutputHandler;
            for (std::vector<TKontoeintrag*>* list : {&sepa->fUeberweisungen, &sepa->fLastschriften})
                for (TKontoeintrag* entry : *list) {
                    if (entry->GetStatus() != kOnlineForm)
                        continue;
                    TEigenkonto* account = entry->GetEigenkonto();
                    if (account == nullptr)
                        continue;
                    // Keeps the account alive through the synchronisation and the account update
                    // that may follow, whatever happens to the entry's link to it.
                    account->Retain();
                    try {
                        const Zugang zugang = ZugangOf(*account);
                        // Compares with the access synchronised last, not with all earlier ones:
                        // orders on accesses A, A, B, A lead to three synchronisations.
                        // Neighbouring orders on one access share a single one.
                        if (!remembered || !(*remembered == zugang)) {
                            SyncBPDUPD(handler, entry, answer, firstMessage);
                            if (TUPDChangeRecord* change = handler->PendingUPDChange();
                                change != nullptr && (change->fChangeValue == 1 || change->fChangeValue == 2))
                                handler->UpdateKontenOfZugang(change->fBankCode, change->fUserID);
                            // Released after each synchronisation, used or not, so the next check
                            // can't pick up the change of a previous access.
                            handler->FreeUPDChangeRecord();
                            remembered = zugang;
                        }
                    } catch (...) {
                        ReleaseEntity(account);
                        throw;
                    }
                    ReleaseEntity(account);
                }
        } catch (...) {
            // A failure from outside the framework comes back as code 11.
            const TMAException failure = CaughtFailure(std::current_exception());
            // The framework's silent failure carries error 0, which would read as success. It is
            // replaced by kCancelled, so Run stops without asking.
            if (failure.error == 0 && failure.message == kSilentFailureMessage && r == 0)
                r = kCancelled;
            else
                r = failure.error;
        }
    }
    // Only whether the reset went through matters: the run's answer stands.
    (void)HBCIKernelReset(true);
    return static_cast<int16_t>(r);
}

// Passes every external account to ConvertFremdkonto behind a progress window. An account that is
// refused only adds to the errors and the loop goes on; an exception ends it, and accounts saved
// before it stay converted.
void TSEPAUmstellungActionPanel::ConvertFremdkonten()
{
    auto* list = new (std::nothrow) TFremdkontoByIDNameKartei();
    FailNil(list);
    // Declared before the try block and null at first, so the handler below knows whether there is
    // a progress object to free.
    TIndicatorEvtHandler* progress = nullptr;
    try {
        list->IFremdkontoByIDNameKartei(nullptr, false);
        const int32_t count = list->GetSize();
        progress = new (std::nothrow) TIndicatorEvtHandler();
        FailNil(progress);
        progress->InitIndicator(nullptr, false, 0);
        progress->SetMessage(res::GetString(kSEPAFremdkontenProgress), false);
        progress->SetRange(0, 0, count, false);
        progress->ShowProgressWindow();
        for (int32_t index = 1; index <= count; ++index) {
            TEntity* entity = list->GetEntity(index, 0);
            if (auto* account = dynamic_cast<TFremdkonto*>(entity)) {
                try {
                    // On an exception the inner handler releases the account and rethrows, which
                    // skips the release after this block. That keeps it to one release on either
                    // path, since account and entity are the same object.
                    ConvertFremdkonto(account);
                } catch (...) {
                    ReleaseEntity(account);
                    throw;
                }
            }
            if (entity != nullptr)
                ReleaseEntity(entity);
            // Steps for skipped entities too, because the range was set from the full count.
            progress->StepForward(true);
        }
        progress->CloseProgressWindow();
    } catch (...) {
        if (progress != nullptr)
            progress->Free();
        list->Free();
        throw;
    }
    progress->Free();
    list->Free();
}

// Touches only accounts still in the national format, so a second run leaves converted ones alone.
// Status 0 converts silently, status 1 converts but adds a line, and any other status adds a line,
// raises the error count and leaves the account unchanged.
void TSEPAUmstellungActionPanel::ConvertFremdkonto(TFremdkonto* account)
{
    TSEPAAssistentHandler* sepa = Assistant();
    if (sepa == nullptr || account->GetKontoformat() != kKontoFormatNational)
        return;
    // The IBAN, its status and the BIC are all read before the first setter runs, so they come
    // from the account while it is still national.
    const std::string iban = account->GetKontonummer(kKontoFormatIBAN);
    const int32_t status = account->fIBANErgebnis;
    const std::string bic = account->GetBankKennung(kKontoFormatIBAN);
    if (status != 0) {
        // The offset of 10 maps the status to a text item: status 1 picks item 11, and a status of
        // -2 would pick item 8.
        const std::string line = DisplayName(account) + ": " +
                                 res::GetIndString(kSEPAIBANStatusTexts, static_cast<int16_t>(status + 10));
        sepa->AppendErrorLine(line);
        if (status != 1) {
            ++sepa->fErrorCount;
            return;
        }
    }
    account->SetKontonummer(iban);
    account->SetBankKennung(bic);
    // The setters change the account in memory; this call stores it, after both values are in
    // place so that they are written together.
    account->Save(nullptr, 0);
}

// Adds one line for each noted account and missing item. The error count stays as it is, because
// these lines concern accounts and not refused entries.
void TSEPAUmstellungActionPanel::ReportEigenkonten()
{
    TSEPAAssistentHandler* sepa = Assistant();
    if (sepa == nullptr)
        return;
    for (TEigenkonto* account : fOhneIBAN)
        sepa->AppendErrorLine(DisplayName(account) + ": " +
                              res::GetIndString(kSEPAEigenkontoTexts, kSEPAEigenkontoOhneIBAN));
    for (TEigenkonto* account : fOhneGlaeubigerID)
        sepa->AppendErrorLine(DisplayName(account) + ": " +
                              res::GetIndString(kSEPAEigenkontoTexts, kSEPAEigenkontoOhneGlaeubigerID));
}

// ---- the failure page

void TSEPAUmstellungErrorPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TSEPAAssistentHandler* sepa = SEPAOf(this);
    if (sepa == nullptr)
        return;
    // Puts the count into the page's text in place of the marker ^7. It has to be set before the
    // NUMB view is redrawn below.
    if (sepa->fDialogView != nullptr)
        sepa->fDialogView->SetParameter("^7", std::to_string(sepa->fErrorCount));
    std::string text;
    if (sepa->fErrorText) {
        // The text is moved out of the handler, so it is shown once and doesn't reappear after a
        // later run. The error count is not reset here.
        text.swap(*sepa->fErrorText);
        sepa->fErrorText.reset();
    }
    if (auto* view = dynamic_cast<TTEView*>(FindSubView(Id("TEXT")))) {
        view->SetTextString(text);
        view->SetSelection(0, 0);
    }
    if (TView* count = FindSubView(Id("NUMB")))
        count->Invalidate();
}

// ---- the re-planning runs

void TSepaUmdisponierenCommand::InitSepaUmdisponierenCommand(int16_t commandNumber, TSEPAAssistentHandler* assistant)
{
    // The base initialiser comes first, so that the options set below are the ones that last.
    InitUmdisponierenCommand(commandNumber, nullptr);
    fAssistant = assistant;
    fChangeKind = true;
    // Transfers and their templates become kind 9, direct debits and theirs kind 11. The codes
    // chosen on the direct debit page are passed on separately below.
    fTargetKind = commandNumber == kSEPAUeberweisungenCommand || commandNumber == kSEPAUeberweisungsVorlagenCommand
                      ? kArtSepaUeberweisungZiel
                      : kArtSepaLastschriftZiel;
    // The whole series is converted, and the chosen mandate date is the
    // mandate's: the orders' execution dates stay as they are.
    fWholeSeries = true;
    // Without an assistant the mandate and code options stay as the base class set them, and
    // GetEntries returns nothing to convert.
    if (assistant != nullptr) {
        fChangeMandateDate = assistant->fMandatsdatumSetzen;
        fMandateDate = assistant->fMandatsdatum;
        fNewMandateReference = assistant->fMandatsreferenzenErzeugen;
        fChangeSequence = assistant->fSequenzSetzen;
        fSequence = assistant->fSequenz;
        fConversionA = assistant->fEinzugsCode;
        fConversionB = assistant->fAbbuchungsCode;
    }
}

void TSepaUmdisponierenCommand::Free()
{
    // The entries are the assistant's; the frame releases its own uses.
    fAssistant = nullptr;
    TUmdisponierenCommand::Free();
}

// Returns the handler's list that belongs to the command number, and an empty one for an unknown
// number or without an assistant. The handler's own vector is not changed, so CollectedCount still
// covers entries already converted.
std::vector<TKontoeintrag*> TSepaUmdisponierenCommand::GetEntries()
{
    std::vector<TKontoeintrag*> entries;
    if (fAssistant == nullptr)
        return entries;
    const std::vector<TKontoeintrag*>* list = nullptr;
    switch (fCommandNumber) {
    case kSEPAUeberweisungenCommand:
        list = &fAssistant->fUeberweisungen;
        break;
    case kSEPALastschriftenCommand:
        list = &fAssistant->fLastschriften;
        break;
    case kSEPAUeberweisungsVorlagenCommand:
        list = &fAssistant->fUeberweisungsVorlagenListe;
        break;
    case kSEPALastschriftVorlagenCommand:
        list = &fAssistant->fLastschriftVorlagenListe;
        break;
    default:
        return entries;
    }
    for (TKontoeintrag* entry : *list) {
        // Each returned entry carries an additional use for the frame to release. Without it, that
        // release would use up the handler's, and its Free would release the entry once too often.
        entry->Retain();
        entries.push_back(entry);
    }
    return entries;
}

// Passes the outcome to the assistant in place of a window. Refused entries are counted even when
// there is no report. The first report "A" leaves "A\r"; a second one "B" makes it "A\r\r\rB\r",
// so the reports of the separate commands stand apart.
void TSepaUmdisponierenCommand::ReportMarked(int32_t refused, TWindow*)
{
    if (fAssistant == nullptr)
        return;
    fAssistant->fErrorCount += refused;
    if (fReport == nullptr)
        return;
    if (!fAssistant->fErrorText)
        fAssistant->fErrorText.emplace();
    else
        fAssistant->fErrorText->append("\r\r");
    fAssistant->fErrorText->append(*fReport);
    fAssistant->fErrorText->push_back('\r');
}

// The assistant's pages have already asked for everything, so the command's dialog counts as
// confirmed at once. The two empty methods below keep it from being filled or read, which leaves
// the options from the initialiser in force.
bool TSepaUmdisponierenCommand::RunDialog() { return true; }
void TSepaUmdisponierenCommand::SetupDialog(TDialogView*) {}
void TSepaUmdisponierenCommand::ReadDialog(TDialogView*) {}

// ---- start

TSEPAAssistentHandler* OpenSEPAAssistent()
{
    // The assistant is freed here only if initialising or opening it fails. Afterwards the
    // returned pointer refers to the open assistant.
    auto* assistant = new (std::nothrow) TSEPAAssistentHandler();
    FailNil(assistant);
    try {
        assistant->InitSEPAAssistentHandler(sepapanel::kWindow, sepapanel::kStart, sepapanel::kFehler);
        assistant->Open();
    } catch (...) {
        assistant->Free();
        throw;
    }
    return assistant;
}

namespace {

constexpr int16_t kSEPAUmstellungCommand = 2062;

// The shell's menu command 2062 runs the assistant over the pages it names;
// every other assistant command goes on to the neighbours behind.
class SEPAAssistentNeighbours : public ForwardingCommandNeighbours {
public:
    void RunAssistant(int16_t command, int16_t first, int16_t middle, int16_t last) override
    {
        if (command != kSEPAUmstellungCommand) {
            fNext->RunAssistant(command, first, middle, last);
            return;
        }
        // A second start is ignored without a message, since account assistants share one global
        // output handler and only one may be open.
        if (IsAccountAssistantOpen())
            return;
        // The synchronisation before the run resets the kernel, whose
        // session the database's opening starts only when it holds bank
        // accesses; a failed start has shown its alert.
        if (OpenUHBCISession() != 0)
            return;
        auto* assistant = new (std::nothrow) TSEPAAssistentHandler();
        FailNil(assistant);
        try {
            // The three numbers of the menu command serve as window view, first page and failure
            // page, in that order. OpenSEPAAssistent passes its fixed constants in the same
            // places.
            assistant->InitSEPAAssistentHandler(first, middle, last);
            assistant->Open();
        } catch (...) {
            assistant->Free();
            throw;
        }
    }
};

} // namespace

void InstallSEPAAssistent()
{
    // Static, so the object outlives this call and is still there when a menu command arrives
    // later.
    static SEPAAssistentNeighbours neighbours;
    InstallForwardingNeighbours(neighbours);
}

// Registers the assistant and its page classes by name. It has to run before the pages are created
// from their view resources. The re-planning command is not among them, because it is created
// directly with new.
void InitUSEPAAssistentHandler()
{
    RegisterClassName(TSEPAAssistentHandler::ClassRef());
    RegisterClassName(TSEPAUmstellungFremdkontoPanel::ClassRef());
    RegisterClassName(TSEPAUmstellungUeberweisungenPanel::ClassRef());
    RegisterClassName(TSEPAUmstellungLastschriftenPanel::ClassRef());
    RegisterClassName(TSEPAUmstellungLastschriftMandatPanel::ClassRef());
    RegisterClassName(TSEPAUmstellungActionPanel::ClassRef());
    RegisterClassName(TSEPAUmstellungErrorPanel::ClassRef());
}

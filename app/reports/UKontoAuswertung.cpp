/*
 * Evaluates own accounts over a period and shows either a list of transactions with running sums
 * or a report by category. TKontoAuswertungCommand asks for the options, collects the accounts,
 * walks their booked and planned entries and sends each hit through AddEntry, which fills the
 * income and expense lists or, for the category report, a plain entry list. BuildDisplayList then
 * merges the lists into one sorted list with heading and sum rows, and FillAuswertungChart draws
 * that list. The subclass for the main window's panes reads its options from the pane and replaces
 * the pane's rows, while the base class asks in a dialog and opens a window. Lists change owner on
 * the way, and the command sets its pointer to nil at each handover so that Free does not release
 * them again.
 */
#include "UKontoAuswertung.h"

#include <algorithm>
#include <cmath>

#include "UCTreeDatabase.h"
#include "UControl.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEigenkontoKarteiView.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UKategorieReport.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UKontoverlauf.h"
#include "USearchDatePopup.h"
#include "USummeCommand.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Menus.h"

namespace {

constexpr int32_t kAwNilObject = -108;
constexpr int16_t kAwZeitraumEvent = 3900;
constexpr int16_t kAwKontoEvent = 11;
constexpr int16_t kAwCheckEvent = 4;
constexpr int16_t kAuswertungZeilenHoehe = 14;
constexpr uint8_t kAwFett = 1;

// The array bound of 5 accepts only literals of four characters plus the closing zero, so an
// identifier of the wrong length does not compile.
constexpr uint32_t AwId(const char (&code)[5])
{
    return ui::FourCC(code);
}

// True for rows that stand for a real entry, not for headings and sums. With kAlleBuchungen
// expenses carry kAuswertungEinnahme too, so the kind alone does not tell the direction of a
// payment.
bool IstEintrag(int16_t kind)
{
    return kind == kAuswertungEinnahme || kind == kAuswertungAusgabe;
}

} // namespace

MA_DEFINE_CLASS(TKontoAuswertungItem, TItem)
MA_DEFINE_CLASS(TKontoAuswertungItemList, TItemList)
MA_DEFINE_CLASS(TKontoAuswertungItemListView, TItemListView)
MA_DEFINE_CLASS(TKontoAuswertungDialogView, TView)
MA_DEFINE_CLASS(TKategorienAuswertungDialogView, TView)
MA_DEFINE_CLASS(TKontoAuswertungCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TMainItemKontoAuswertungCommand, TKontoAuswertungCommand)

// ---------------------------------------------------------------- rows

void TKontoAuswertungItem::InitKontoAuswertungItem(TEigenkonto* account, TKontoeintrag* entry, int16_t kind,
                                                   std::string_view text, DMYLong date, WaehrungCode currency)
{
    fKind = kind;
    fKonto = account;
    fDate = date;
    fWaehrung = currency;
    // Heading and sum rows come without an entry and keep these zeros; BuildDisplayList sets their
    // amounts after this call.
    fBetrag = fSumme = 0;
    fEntryID = fPosition = 0;
    fLineCount = 0;
    fShowDate = false;
    if (entry) {
        fBetrag = entry->GetZahlbetragSigned(currency, Today());
        // The expense block lists positive amounts: an entry of -50 is stored as 50. In the list
        // of all bookings the same entry arrives as kAuswertungEinnahme and keeps its -50.
        if (kind == kAuswertungAusgabe)
            fBetrag = std::fabs(fBetrag);
        fEntryID = entry->GetID();
        fPosition = entry->GetPosition();
    }
    fLineCount = FillRowLines(fLines, entry, text);
    // Two lines share one printed line, so 4 lines give 2 * 14 + 3 = 31, and a row with one line
    // or none still gets 17. Title and sum rows are one line taller. DrawCell steps by the same
    // height, so both must change together.
    int height = std::max(1, fLineCount / 2) * kAuswertungZeilenHoehe + 3;
    if (kind == kAuswertungTitel || kind == kAuswertungSumme || kind == kAuswertungAusgabenSumme)
        height += kAuswertungZeilenHoehe;
    InitItem(false, static_cast<int16_t>(height));
}

std::string TKontoAuswertungItem::Label() const
{
    return fLines[0] + fLines[1];
}

// Answers true for every command, also for those it ignores. Rows without an entry pass the ID 0
// on.
bool TKontoAuswertungItem::HandleCommand(TItemListView* view, int16_t command)
{
    if (command == kOpenItemCommand)
        OpenRowEntry(view, this, fEntryID);
    return true;
}

// A row's text depends on its kind: headings give one column, sums two, entries four (date,
// amount, purpose lines, running sum). Rows of a negative kind give no text.
void TKontoAuswertungItem::GetSortText(mm::Handle text)
{
    if (fKind < 0)
        return;
    std::string out;
    switch (fKind) {
    case kAuswertungTitel:
    case kAuswertungKopf:
    case kAuswertungAusgabenKopf:
        out = TabRow({Label()});
        break;
    case kAuswertungEinnahme:
    case kAuswertungAusgabe: {
        std::string lines;
        for (int16_t i = 0; i < fLineCount; ++i)
            lines += fLines[static_cast<size_t>(i)] + " ";
        out = TabRow({DateToString(fDate), CentsToPlainStr(fBetrag), lines, CentsToPlainStr(fSumme)});
        break;
    }
    case kAuswertungSumme:
    case kAuswertungAusgabenSumme:
        out = TabRow({fLines[0], CentsToPlainStr(fSumme)});
        break;
    case kAuswertungErgebnis:
        out = TabRow({Label(), CentsToPlainStr(fSumme)});
        break;
    default:
        break;
    }
    AppendItemText(text, out);
}

// Pads headings and sums to the four columns of the entry rows, so labels stand in the purpose
// column and totals in the column of the running sum. Entry rows fall through to GetSortText,
// which therefore fixes the export columns as well.
void TKontoAuswertungItem::GetExportText(mm::Handle text)
{
    if (fKind < 0)
        return;
    switch (fKind) {
    case kAuswertungTitel:
    case kAuswertungKopf:
    case kAuswertungAusgabenKopf:
        AppendItemText(text, TabRow({"", "", Label(), ""}));
        break;
    case kAuswertungSumme:
    case kAuswertungAusgabenSumme:
        AppendItemText(text, TabRow({"", "", fLines[0], CentsToPlainStr(fSumme)}));
        break;
    case kAuswertungErgebnis:
        AppendItemText(text, TabRow({"", "", Label(), CentsToPlainStr(fSumme)}));
        break;
    default:
        GetSortText(text);
        break;
    }
}

void TKontoAuswertungItem::DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t)
{
    if (!context || fKind < 0)
        return;
    // Draws one text at an offset from the cell's origin. Face and size are added to the style
    // passed in, so headings stay larger and bolder than the entries whatever style the list uses.
    auto field = [&](float x, float y, float width, int16_t justification, const std::string& text, uint8_t face,
                     int16_t larger) {
        TextStyle drawn = style;
        drawn.face = static_cast<uint8_t>(drawn.face | face);
        drawn.size = static_cast<int16_t>(drawn.size + larger);
        fDrawFace = 0;
        DrawText(context, CGRect{{rect.origin.x + x, rect.origin.y + y}, {width, kAuswertungZeilenHoehe + 3.0f}},
                 drawn, justification, text);
    };
    switch (fKind) {
    case kAuswertungTitel:
        field(0, 0, 555, 0, Label(), kAwFett, 2);
        break;
    case kAuswertungKopf:
    case kAuswertungAusgabenKopf:
        field(0, 0, 435, 0, Label(), kAwFett, 1);
        break;
    case kAuswertungSumme:
    case kAuswertungAusgabenSumme:
        field(0, 0, 435, 0, fLines[0], kAwFett, 1);
        field(440, 0, 115, 1, CentsToBetragStr(fSumme), kAwFett, 1);
        break;
    case kAuswertungErgebnis:
        field(0, 0, 410, 0, Label(), kAwFett, 2);
        field(415, 0, 140, 1, CentsToBetragStr(fSumme), kAwFett, 2);
        break;
    default:
        // Only the first entry of a day prints its date. ComputeSums sets the flag, so it has to
        // run before the rows are drawn.
        if (fShowDate)
            field(0, 0, 60, 0, DateToString(fDate), 0, 0);
        field(65, 0, 80, 1, CentsToBetragStr(fBetrag), 0, 0);
        for (int16_t pair = 0; pair < fLineCount / 2; ++pair)
            field(150, static_cast<float>(pair * kAuswertungZeilenHoehe), 320, 0,
                  fLines[static_cast<size_t>(2 * pair)] + " " + fLines[static_cast<size_t>(2 * pair + 1)], 0, 0);
        field(475, 0, 80, 1, CentsToBetragStr(fSumme), 0, 0);
        break;
    }
}

// ---------------------------------------------------------------- the list

void TKontoAuswertungItemList::InitKontoAuswertungItemList()
{
    InitItemList(false);
}

// The kind is compared first, so the numeric order of the kAuswertung constants decides where
// headings, entries and sums stand. BuildDisplayList relies on this, and renumbering a constant
// would move its rows. Within a kind the date, the account and the position in the account follow.
int16_t TKontoAuswertungItemList::Compare(TMAObject* a, TMAObject* b)
{
    if (a == b)
        return 0;
    auto* x = static_cast<TKontoAuswertungItem*>(a);
    auto* y = static_cast<TKontoAuswertungItem*>(b);
    return CompareRowKeys({{x->fKind, y->fKind},
                           {x->fDate, y->fDate},
                           {KontoIDOf(x->fKonto), KontoIDOf(y->fKonto)},
                           {x->fPosition, y->fPosition}});
}

// The list takes the new row only after it is fully set up; a failure before that frees the row
// here and is passed on.
void TKontoAuswertungItemList::AddEntryItem(TEigenkonto* account, WaehrungCode currency, int16_t kind,
                                            std::string_view text, DMYLong date, TKontoeintrag* entry)
{
    auto* item = new TKontoAuswertungItem();
    try {
        item->InitKontoAuswertungItem(account, entry, kind, text, date, currency);
    } catch (...) {
        item->Free();
        throw;
    }
    TSortedList::Insert(item);
}

// Walks the rows in sorted order and gives each the sum up to and including itself: amounts 100,
// 50 and 25 starting from 0 become 100, 150 and 175, and 175 is returned. Rows inserted later are
// not counted, so the list has to be complete. The first entry of each date is marked to show it.
double TKontoAuswertungItemList::ComputeSums(double sum)
{
    DMYLong lastDate = 0;
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* row = static_cast<TKontoAuswertungItem*>(At(i));
        sum += row->fBetrag;
        row->fSumme = sum;
        if (IstEintrag(row->fKind) && row->fDate != lastDate) {
            row->fShowDate = true;
            lastDate = row->fDate;
        }
    }
    return sum;
}

// Frees the rows before the list that leads to them. To keep the rows, empty the list with
// DeleteAll first, as BuildDisplayList does.
void TKontoAuswertungItemList::FreeWithItems()
{
    FreeAllElements();
    Free();
}

// ---------------------------------------------------------------- views

void TKontoAuswertungItemListView::Free()
{
    // The row list is reached through the view, so it has to go before the inherited Free ends the
    // view.
    FreeRowListOf(this);
    TItemListView::Free();
}

TCommand* TKontoAuswertungItemListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event)
{
    // A key that opens the selected rows is used up here and needs no command, hence nil; other
    // keys go to the inherited handling.
    if (OpenSelectedRows(this, character))
        return nullptr;
    return TItemListView::DoKeyCommand(character, keyCode, event);
}

namespace {

// Runs a fresh command on the pane at once, so the result is replaced before the event returns.
// The command is freed on success and on failure, and a failure still reaches the caller.
void RerunPane(TView* pane, bool transactions)
{
    auto* command = new TMainItemKontoAuswertungCommand();
    command->InitMainItemKontoAuswertungCommand(pane, transactions);
    try {
        command->DoIt();
    } catch (...) {
        command->Free();
        throw;
    }
    command->Free();
}

// The planned-entries box, the account popup and the period popup
// compute the pane again.
bool IsRerunEvent(TMAObject* source, int16_t eventNumber)
{
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return false;
    const uint32_t id = view->fIdentifier;
    // Number and identifier must both match, so the same event number from another control of the
    // pane does not start a new evaluation.
    return (eventNumber == kAwCheckEvent && id == AwId("EWTR")) ||
           (eventNumber == kAwKontoEvent && id == AwId("KONT")) ||
           (eventNumber == kAwZeitraumEvent && id == AwId("ZEIT"));
}

} // namespace

void TKontoAuswertungDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TView::DoEvent(source, eventNumber);
    // The chart panel's own events only redraw the chart from the rows present and end here; the
    // events tested below collect the entries again.
    if (DoChartPanelEvent(this, source, eventNumber, kKontoAuswertungChartWindow,
                          [this](TView* target, const std::string& title, bool inNewWindow, int16_t period) {
                              ShowChart(target, title, inNewWindow, period);
                          }))
        return;
    if (IsRerunEvent(source, eventNumber))
        RerunPane(this, true);
}

// The rows come from this panel, but the chart is looked up in the target, which can be another
// view. A missing list or chart raises a failure instead of leaving an empty drawing.
void TKontoAuswertungDialogView::ShowChart(TView* target, const std::string& title, bool inNewWindow, int16_t period)
{
    TItemListView* list = FindRowListView(this);
    if (!list || !list->fItemList)
        Failure(kAwNilObject, 0);
    auto* chart = dynamic_cast<TDateValueChartView*>(target ? target->FindSubView(AwId("CHRT")) : nullptr);
    if (!chart)
        Failure(kAwNilObject, 0);
    FillAuswertungChart(chart, list->fItemList, title, fBarChart, period);
    FinishChartDrawing(chart, inNewWindow);
}

void TKategorienAuswertungDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TView::DoEvent(source, eventNumber);
    // The same controls as in the transactions pane, but false asks for the category report.
    if (IsRerunEvent(source, eventNumber))
        RerunPane(this, false);
}

// ---------------------------------------------------------------- the chart

void FillAuswertungChart(TDateValueChartView* chart, TItemList* rows, const std::string& title, bool bars,
                         int16_t period)
{
    // First starts high and last at 0, so the first dated row replaces both.
    DMYLong first = 268435455, last = 0;
    const int32_t count = rows ? rows->GetSize() : 0;
    for (int32_t i = 1; i <= count; ++i) {
        auto* row = dynamic_cast<TKontoAuswertungItem*>(rows->At(i));
        if (!row || row->fKind < 0 || row->fDate == 0)
            continue;
        const int16_t kind = row->fKind;
        // Headings carry the start of the period and sums its end, so the axis covers the whole
        // period: with a single entry on 10 February, a report from 1 January to 31 March still
        // spans those three months. A start date of 0 is skipped above, and the entries decide
        // instead.
        if (kind == kAuswertungTitel || kind == kAuswertungKopf || kind == kAuswertungAusgabenKopf ||
            IstEintrag(kind))
            first = std::min(first, row->fDate);
        if (IstEintrag(kind) || kind == kAuswertungSumme || kind == kAuswertungAusgabenSumme ||
            kind == kAuswertungErgebnis)
            last = std::max(last, row->fDate);
    }
    // Both start as nil so that the handler below frees just the graphs already made.
    TDateValueGraph* income = nullptr;
    TDateValueGraph* expense = nullptr;
    try {
        for (TDateValueGraph** graph : {&income, &expense}) {
            if (bars) {
                // The graph is stored before it is initialised, so a failure in its Init still
                // finds it for freeing.
                auto* bar = new TDateValueBarGraph();
                *graph = bar;
                bar->InitDateValueBarGraph(period);
                if (period == 2)
                    bar->AddItem(0, first);
            } else {
                *graph = new TDateValueGraph();
                (*graph)->InitDateValueGraph();
            }
        }
        // Holds the latest row of each side until it is known whether another one follows on the
        // same day. Side 0 is income and side 1 expense.
        TKontoAuswertungItem* pending[2] = {nullptr, nullptr};
        auto add = [&](int side) {
            TKontoAuswertungItem* row = pending[side];
            // Expenses are stored as positive amounts and are turned here so that they run below
            // zero. With kAlleBuchungen every row is on side 0, signs included, and the second
            // graph gets no rows.
            const double sign = side == 0 ? 1 : -1;
            TDateValueGraph* graph = side == 0 ? income : expense;
            graph->AddItem(sign * (bars ? row->fBetrag : row->fSumme), row->fDate);
        };
        for (int32_t i = 1; i <= count; ++i) {
            auto* row = dynamic_cast<TKontoAuswertungItem*>(rows->At(i));
            if (!row || !IstEintrag(row->fKind))
                continue;
            const int side = row->fKind == kAuswertungEinnahme ? 0 : 1;
            // Bars take every row, lines only the last of each date, whose running sum is the
            // state at the end of that day. Income of 100 and 50 on one day gives two bar items,
            // 100 and 50, but a single line point at 150.
            if (pending[side] && (bars || pending[side]->fDate != row->fDate))
                add(side);
            pending[side] = row;
        }
        // The last row of each side has no successor to push it out, so it is added here.
        for (int side = 0; side < 2; ++side)
            if (pending[side])
                add(side);
        // The old graphs are dropped only once the new ones are complete, so a failure above
        // leaves the chart as it was. The new graphs are added outside the try, where the handler
        // can no longer free them.
        chart->ClearGraphs();
    } catch (...) {
        if (income)
            income->Free();
        if (expense)
            expense->Free();
        throw;
    }
    chart->AddGraph(income);
    chart->AddGraph(expense);
    chart->fDocumentName = title;
    chart->fFirstDate = first;
    chart->fLastDate = last;
    chart->RecalculateLayout();
}

// ---------------------------------------------------------------- the command

void TKontoAuswertungCommand::InitKontoAuswertungCommand(int16_t command, TEvtHandler* context)
{
    // The pointers are cleared before anything that can fail, because Free tests them to see what
    // there is to release.
    fDisplay = fEinnahmen = fAusgaben = nullptr;
    fEntries = fKonten = nullptr;
    fWaehrung = kWaehrungEUR;
    fStart = fEnd = 0;
    // Today is taken once, so the projections of all accounts work from the same day even if the
    // command runs past midnight.
    fHeute = Today();
    fNaechsterArbeitstag = AddToDate(1, 0, 0, fHeute, true);
    fModus = kEinnahmenUndAusgaben;
    fTransactions = true;
    fPlanned = false;
    InitNoChangesCommand(command, context, nullptr, nullptr);
    fEntries = NewList();
    for (TKontoAuswertungItemList** list : {&fDisplay, &fEinnahmen, &fAusgaben}) {
        *list = new TKontoAuswertungItemList();
        (*list)->InitKontoAuswertungItemList();
    }
}

void TKontoAuswertungCommand::InitKontoAuswertungCommandForKonto(int16_t command, TEvtHandler* context,
                                                                 TEigenkonto* account)
{
    InitKontoAuswertungCommand(command, context);
    FailNil(account);
    // A preset account list makes CollectAccounts return at once, so the selection in the context
    // is not asked. The extra use balances the release in Free.
    fKonten = NewList();
    account->Retain();
    fKonten->InsertLast(account);
}

void TKontoAuswertungCommand::Free()
{
    // Lists already handed to a window, a pane or the display list are nil by now and are skipped.
    for (TKontoAuswertungItemList** list : {&fDisplay, &fEinnahmen, &fAusgaben}) {
        if (*list)
            (*list)->FreeWithItems();
        *list = nullptr;
    }
    ReleaseKontoList(fEntries);
    fEntries = nullptr;
    ReleaseKontoList(fKonten);
    fKonten = nullptr;
    TNoChangesCommand::Free();
}

// Booked entries and planned occurrences both end here, so mode and kind of result are handled in
// one place.
void TKontoAuswertungCommand::AddEntry(TEigenkonto* account, TKontoeintrag* entry, std::string_view text,
                                       DMYLong date)
{
    // For the category report the entry itself is kept with a use of its own; text, date and mode
    // play no part yet. A planned entry is added once per occurrence and can therefore stand in
    // the list several times.
    if (!fTransactions) {
        entry->Retain();
        fEntries->InsertLast(entry);
        return;
    }
    // The direction comes from the kind of the entry, not from the sign of its amount.
    const bool income = entry->GetVorzeichenFuerArt(entry->GetKind()) > 0;
    if (!income) {
        // In the list of all bookings an expense gets the income kind: it keeps its negative
        // amount and sorts by date among the income instead of forming a block of its own.
        if (fModus != kNurEinnahmen)
            fAusgaben->AddEntryItem(account, fWaehrung,
                                    fModus == kAlleBuchungen ? kAuswertungEinnahme : kAuswertungAusgabe, text, date,
                                    entry);
    } else if (fModus != kNurAusgaben) {
        fEinnahmen->AddEntryItem(account, fWaehrung, kAuswertungEinnahme, text, date, entry);
    }
}

namespace {

// The entry walk calls plain functions with a data pointer, so this carries the command, the
// account and the end date to them. It lives on the caller's stack for the length of the walk.
struct AwWalk {
    TKontoAuswertungCommand* command;
    TEigenkonto* account;
    DMYLong end;
};

// The entry that brings the book to a balance the bank stated (an opening
// balance against a book that did not have it, a reconciliation) carries the
// correction marker as its first purpose line, as the balance history knows
// it. It moves the balance but is neither income nor expense: counted, the
// first import of a statement would show the whole opening balance as
// income.
bool IsBalanceCorrection(TKontoeintrag& entry)
{
    // The marker is read once, on the first call. An empty marker must not match, or every entry
    // with an empty first purpose line would count as a correction. Without a '\r' the whole
    // purpose is compared.
    static const std::string marker = res::GetIndString(kKopieMarkerListe, kKopieMarkerItem);
    const std::string& purpose = entry.fVerwendungszweck;
    return !marker.empty() && purpose.substr(0, purpose.find('\r')) == marker;
}

void AddBookedEntry(TEntity* entity, void* data)
{
    auto* walk = static_cast<AwWalk*>(data);
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    if (!entry || !entry->IsGebucht())
        return;
    const int16_t kind = entry->GetKind();
    // These kinds are left out of the booked amounts. The planned walk below leaves out only the
    // last two, so a kArtSammler entry can still count there.
    if (kind == kArtSammler || kind == kArtSaldo || kind == kArtKontoauszug)
        return;
    if (IsBalanceCorrection(*entry))
        return;
    // An entry without a posting date of its own is placed on its booking date.
    const DMYLong booked = entry->GetGebuchtDatum() != 0 ? entry->GetGebuchtDatum() : entry->GetBuchungsdatum();
    walk->command->AddEntry(walk->account, entry, entry->GetVerwendungszweck(0), booked);
}

void AddPlannedEntryOf(TEntity* entity, void* data)
{
    auto* walk = static_cast<AwWalk*>(data);
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    // A value date or a lock keeps an entry out of the projection.
    if (!entry || entry->GetValutaDatum() != 0 || entry->IsGesperrt())
        return;
    const int16_t kind = entry->GetKind();
    if (kind == kArtSaldo || kind == kArtKontoauszug)
        return;
    walk->command->AddPlannedEntry(walk->account, entry, walk->end);
}

} // namespace

void TKontoAuswertungCommand::LoadBookedEntries(TEigenkonto* account, DMYLong start, DMYLong end)
{
    AwWalk walk{this, account, end};
    EachKontoEntry(kKontobuchEintragType, account->GetID(), start, end, &AddBookedEntry, &walk);
}

void TKontoAuswertungCommand::LoadPlannedEntries(TEigenkonto* account, uint32_t fileKind, DMYLong end)
{
    AwWalk walk{this, account, end};
    // The walk begins at 0, not at the start of the period, because a recurring entry dated
    // earlier can still have occurrences inside it. ProjectOccurrences gets fStart to limit them.
    EachKontoEntry(fileKind, account->GetID(), 0, end, &AddPlannedEntryOf, &walk);
}

void TKontoAuswertungCommand::AddPlannedEntry(TEigenkonto* account, TKontoeintrag* entry, DMYLong end)
{
    // Calls back once per occurrence, so an entry with three occurrences in the period adds three
    // rows. The row stands on the booking date, while the purpose is worded for the text date,
    // which can differ.
    ProjectOccurrences(account, entry, fStart, end, fHeute, fNaechsterArbeitstag, false,
                       [&](DMYLong booking, DMYLong, DMYLong textDate) {
                           AddEntry(account, entry, entry->GetVerwendungszweckFuerDatum(textDate), booking);
                       });
}

void TKontoAuswertungCommand::CollectEntries()
{
    CollectAccounts();
    for (int32_t i = 1; fKonten && i <= fKonten->GetSize(); ++i) {
        auto* account = static_cast<TEigenkonto*>(fKonten->At(i));
        LoadBookedEntries(account, fStart, fEnd);
        // Planned entries matter only if the period reaches past today: with today 15 March, an
        // end of 15 March adds none and an end of 31 March adds them from both entry stores.
        if (fPlanned && fHeute < fEnd) {
            LoadPlannedEntries(account, kKontobuchEintragType, fEnd);
            LoadPlannedEntries(account, kKontoeintragType, fEnd);
        }
    }
}

void TKontoAuswertungCommand::DoIt()
{
    // The options come first because collecting depends on the period, the mode and the kind of
    // result. A refused dialog ends the command with nothing opened.
    if (!AskOptions())
        return;
    CollectEntries();
    if (fTransactions)
        ShowResult();
    else
        ShowCategoryReport();
}

std::string TKontoAuswertungCommand::PeriodTitle()
{
    std::string title = res::GetIndString(kKontoAuswertungTexte, 1);
    ReplaceSubstring(title, "^0", DateRangeToStr(fStart, fEnd));
    return title;
}

// Uses up the lists it merges, so it can run only once per command. Rows are inserted sorted, and
// their place follows from kind and date, not from the order of the calls here.
void TKontoAuswertungCommand::BuildDisplayList()
{
    auto row = [&](int16_t kind, int16_t item, DMYLong date, double amount) {
        auto* r = new TKontoAuswertungItem();
        std::string text = item == 1 ? PeriodTitle() : res::GetIndString(kKontoAuswertungTexte, item);
        r->InitKontoAuswertungItem(nullptr, nullptr, kind, text, date, fWaehrung);
        // Set after the Init, which clears both. A sum row thus has an amount of its own and would
        // be counted if ComputeSums ran over the list again.
        r->fBetrag = r->fSumme = amount;
        fDisplay->TSortedList::Insert(r);
    };
    auto move = [&](TKontoAuswertungItemList*& from) {
        for (int32_t i = 1; i <= from->GetSize(); ++i)
            fDisplay->TSortedList::Insert(from->At(i));
        // DeleteAll empties the list without freeing the rows, which now belong to fDisplay; then
        // the bare list can go. As the member is passed by reference, it becomes nil for Free.
        from->DeleteAll();
        from->Free();
        from = nullptr;
    };
    row(kAuswertungTitel, 1, fStart, 0);
    double einnahmen = 0, ausgaben = 0;
    if (fModus == kNurEinnahmen || fModus == kEinnahmenUndAusgaben) {
        row(kAuswertungKopf, 3, fStart, 0);
        // The sums are formed before the move, which ends the list. The same holds for the
        // expenses below.
        einnahmen = fEinnahmen->ComputeSums(0);
        move(fEinnahmen);
        row(kAuswertungSumme, 4, fEnd, einnahmen);
    }
    if (fModus == kNurAusgaben || fModus == kEinnahmenUndAusgaben) {
        row(kAuswertungAusgabenKopf, 5, fStart, 0);
        ausgaben = fAusgaben->ComputeSums(0);
        move(fAusgaben);
        row(kAuswertungAusgabenSumme, 6, fEnd, ausgaben);
    }
    // Both totals are positive here, so the result is their difference: income of 300 and expenses
    // of 120 give 180.
    if (fModus == kEinnahmenUndAusgaben)
        row(kAuswertungErgebnis, 2, fEnd, einnahmen - ausgaben);
    // Both lists go into one block with signed amounts, so +300 and -120 run to 300 and 180 if the
    // income comes first. The total row must follow the summing, or it would be added to itself.
    if (fModus == kAlleBuchungen) {
        row(kAuswertungKopf, 7, fStart, 0);
        move(fAusgaben);
        move(fEinnahmen);
        // Title and header carry no amount, so the sum runs over the entries.
        const double total = fDisplay->ComputeSums(0);
        row(kAuswertungSumme, 8, fEnd, total);
    }
}

TKategorieReportList* TKontoAuswertungCommand::BuildCategoryReport()
{
    auto* report = new TKategorieReportList();
    report->InitKategorieReportList(nullptr, kKontoAuswertungReportWindow);
    TKategorieReportController* controller = nullptr;
    try {
        const bool absolute = fModus != kAlleBuchungen;
        auto text = [](int16_t item) { return res::GetIndString(kKontoAuswertungTexte, item); };
        auto* title = new TSummeItem();
        title->InitSummeItem(report, 0, PeriodTitle());
        title->SetFace(kSummeFett);
        // The result row is made before the groups because their sum rows name it as their parent,
        // but it is inserted last so that it closes the report.
        auto* result = new TSummeBetragItem();
        result->InitSummeBetragItem(report, nullptr, 0, text(2));
        result->SetFace(kSummeFett);
        result->fSignSuffix = false;
        result->fShowAbsolute = false;
        // Appends a heading without an amount and the sum row after it, and returns the sum row,
        // which becomes the report's group row.
        auto group = [&](int16_t heading, int16_t sum) {
            auto* head = new TSummeItem();
            head->InitSummeItem(report, 1, text(heading));
            head->SetFace(kSummeFett);
            report->InsertLast(head);
            auto* row = new TSummeBetragItem();
            row->InitSummeBetragItem(report, result, 1, text(sum));
            row->SetFace(kSummeFett);
            row->fSignSuffix = false;
            row->fShowAbsolute = absolute;
            report->InsertLast(row);
            return row;
        };
        // With kAlleBuchungen neither group is made, and fIncome and fExpense stay nil.
        if (fModus == kNurEinnahmen || fModus == kEinnahmenUndAusgaben)
            report->fIncome = group(3, 4);
        if (fModus == kNurAusgaben || fModus == kEinnahmenUndAusgaben)
            report->fExpense = group(5, 6);
        report->InsertFirst(title);
        report->InsertLast(result);
        report->fOverall = result;
        controller = new TKategorieReportController();
        controller->InitKategorieReportController(report);
        // Duplicates are kept on purpose: a planned entry with three occurrences stands in the
        // list three times and has to count three times.
        controller->AddEntries(fEntries, false);
        controller->Free();
        // Cleared after freeing so that the handler does not free the controller twice.
        controller = nullptr;
    } catch (...) {
        if (controller)
            controller->Free();
        report->Free();
        throw;
    }
    // The amounts are in the rows now, so the entries are released early. A second call would find
    // no entries.
    ReleaseKontoList(fEntries);
    fEntries = nullptr;
    return report;
}

void TKontoAuswertungCommand::SetupListView(TItemListView* view)
{
    SetupRowListView(view, kKontoAuswertungDruckTexte);
}

void TKontoAuswertungCommand::ShowResult()
{
    BuildDisplayList();
    TKontoAuswertungItemList* rows = fDisplay;
    // The window gets the rows, so the command lets go of them before the call.
    fDisplay = nullptr;
    // The setup function captures a copy of the mode, not the command, so it does not depend on
    // the command's lifetime.
    const int16_t mode = fModus;
    OpenRowsWindow(kKontoAuswertungWindow, rows, fStart, fEnd, kKontoAuswertungDruckTexte, [mode](TWindow* window) {
        if (auto* panel = dynamic_cast<TKontoAuswertungDialogView*>(window->FindSubView(AwId("dlog"))))
            panel->fBarChart = mode != kAlleBuchungen;
        // Lines have no bar period to choose.
        if (mode == kAlleBuchungen)
            if (auto* button = dynamic_cast<TCtlMgr*>(window->FindSubView(AwId("pict"))))
                button->SetData(0, ui::FourCC("menu"), 0, nullptr);
    });
}

void TKontoAuswertungCommand::ShowCategoryReport()
{
    TKategorieReportList* report = BuildCategoryReport();
    OpenSummeWindow(report, PeriodTitle(), report->GetSize() > 0);
}

void TKontoAuswertungCommand::CollectAccounts()
{
    if (fKonten)
        return;
    // Without a preset list the selection of the account list counts. Another kind of context or
    // no selection raises a failure. The selected list is kept and released in Free.
    auto* view = dynamic_cast<TEntityTextGridView*>(fContext);
    TList* selected = view ? view->GetSelectedEntities() : nullptr;
    FailNil(selected);
    fKonten = selected;
}

bool TKontoAuswertungCommand::AskOptions()
{
    return PosePeriodDialog(kKontoAuswertungOptionen, fContext, 4, fHeute, fStart, fEnd, [this](TView* dialog) {
        const std::pair<uint32_t, int16_t> modes[] = {{AwId("EINN"), kNurEinnahmen},
                                                      {AwId("AUSG"), kNurAusgaben},
                                                      {AwId("ENAG"), kEinnahmenUndAusgaben},
                                                      {AwId("ALLE"), kAlleBuchungen}};
        // If no radio button is found or set, the mode from the Init stays; if several were set,
        // the last in this table would win.
        for (const auto& [id, mode] : modes)
            if (auto* radio = dynamic_cast<TCtlMgr*>(dialog->FindSubView(id)); radio && radio->GetValue() != 0)
                fModus = mode;
        auto checked = [&](uint32_t id, bool otherwise) {
            auto* box = dynamic_cast<TCtlMgr*>(dialog->FindSubView(id));
            return box ? box->GetValue() != 0 : otherwise;
        };
        // A dialog without these boxes gives transactions without planned entries, the same values
        // as in the Init.
        fTransactions = checked(AwId("TRNS"), true);
        fPlanned = checked(AwId("EWTR"), false);
    });
}

// ---------------------------------------------------------------- the main window's panes

void TMainItemKontoAuswertungCommand::InitMainItemKontoAuswertungCommand(TEvtHandler* pane, bool transactions)
{
    InitKontoAuswertungCommand(kKontoAuswertungCommandNumber, pane);
    // Set after the inherited Init, which always chooses transactions. AskOptions below leaves
    // this value alone.
    fTransactions = transactions;
}

void TMainItemKontoAuswertungCommand::CollectAccounts()
{
    if (fKonten)
        return;
    fKonten = NewList();
    // A context that is not a view leaves the list empty, and the result then has no entries.
    if (auto* pane = dynamic_cast<TView*>(fContext))
        CollectPaneAccounts(pane, fKonten);
}

bool TMainItemKontoAuswertungCommand::AskOptions()
{
    auto* pane = dynamic_cast<TView*>(fContext);
    if (!pane)
        return true;
    // Takes the options from the pane's controls without a dialog, so it cannot be cancelled and
    // always answers true.
    TakePaneRange(pane, fStart, fEnd);
    if (auto* output = dynamic_cast<TCtlMgr*>(pane->FindSubView(AwId("outp"))))
        fModus = std::clamp<int16_t>(output->GetValue(), kNurEinnahmen, kAlleBuchungen);
    if (auto* planned = dynamic_cast<TCtlMgr*>(pane->FindSubView(AwId("EWTR"))))
        fPlanned = planned->GetValue() != 0;
    return true;
}

void TMainItemKontoAuswertungCommand::ShowResult()
{
    auto* pane = dynamic_cast<TView*>(fContext);
    // The views are checked before BuildDisplayList, so an unsuitable pane fails while its old
    // rows are still in place.
    FailNil(pane);
    TItemListView* list = FindRowListView(pane);
    FailNil(list);
    auto* panel = dynamic_cast<TKontoAuswertungDialogView*>(pane);
    FailNil(panel);
    BuildDisplayList();
    // The pane's list takes the rows over, so the pointer is cleared at once and Free leaves them
    // alone.
    ReplacePaneRows(list, fDisplay);
    fDisplay = nullptr;
    SetupListView(list);
    // ShowChart reads this flag to choose between bars and lines, so it must be set first.
    panel->fBarChart = fModus != kAlleBuchungen;
    auto* mode = dynamic_cast<TCtlMgr*>(pane->FindSubView(AwId("picm")));
    if (fModus == kAlleBuchungen && mode)
        mode->SetVisible(false);
    if (gCurrentDatabase)
        if (TView* window = pane->GetWindow())
            gCurrentDatabase->RegisterWindow(window);
    // The panel is both source and target, so the chart is drawn in the pane itself. Without a
    // control for the bar period, 1 is used.
    panel->ShowChart(panel, "", false, mode ? mode->GetValue() : 1);
}

void TMainItemKontoAuswertungCommand::ShowCategoryReport()
{
    auto* pane = dynamic_cast<TView*>(fContext);
    FailNil(pane);
    auto* view = dynamic_cast<TSummeListView*>(pane->FindSubView(AwId("LIST")));
    FailNil(view);
    TKategorieReportList* report = BuildCategoryReport();
    if (view->fEntityList && view->fOwnsList) {
        TEntityList* previous = view->fEntityList;
        // The view lets go of the old list before it is freed, so it does not point to freed rows.
        // A list the view does not own is left to its owner.
        view->SetEntityList(nullptr, false);
        previous->Free();
    }
    view->SetEntityList(report, true);
    // The list needs its view before it can report the new number of rows to it.
    report->fListView = view;
    report->UpdateViewRowCount();
    if (report->GetSize() > 0)
        view->SelectRow(1, false, true, true);
}

namespace {

// The reports' commands of the own-account list, before the commands of
// the program's other parts.
class BerichtKontenlisteBefehle : public EigenkontoListCommands {
public:
    // Questions these reports cannot answer go on to the next provider; at the end of the chain
    // the answer is no.
    bool IsKernelStarted() override { return fNext != nullptr && fNext->IsKernelStarted(); }
    bool IsOnlineOperationRunning() override { return fNext != nullptr && fNext->IsOnlineOperationRunning(); }
    TCommand* MakeCommand(int16_t command, TEntityTextGridView* view, const std::vector<TEigenkonto*>& accounts,
                          bool commandKey) override
    {
        // The two report commands are answered here and the context view becomes their source of
        // accounts; other numbers go on down the chain, or give nil at its end.
        if (command == kKontoVerlaufCommandNumber) {
            auto* history = new TKontoVerlaufCommand();
            history->InitKontoVerlaufCommand(command, view);
            return history;
        }
        if (command == kKontoAuswertungCommandNumber) {
            auto* evaluation = new TKontoAuswertungCommand();
            evaluation->InitKontoAuswertungCommand(command, view);
            return evaluation;
        }
        return fNext != nullptr ? fNext->MakeCommand(command, view, accounts, commandKey) : nullptr;
    }
    EigenkontoListCommands* fNext = nullptr;
};

} // namespace

void InstallBerichtKontenlisteBefehle()
{
    // Static, because only its address is registered and must stay valid after this function
    // returns.
    static BerichtKontenlisteBefehle befehle;
    EigenkontoListCommands* current = GetEigenkontoListCommands();
    // If it is already the current provider, installing it again would make it its own successor,
    // and a forwarded command would call itself without end.
    if (current == &befehle)
        return;
    befehle.fNext = current;
    SetEigenkontoListCommands(&befehle);
}

void InitUKontoAuswertung()
{
    // Only the view classes are registered by name; rows, lists and commands are made with new in
    // this code.
    for (const TClassRef* ref : {&TKontoAuswertungItemListView::ClassRef(), &TKontoAuswertungDialogView::ClassRef(),
                                 &TKategorienAuswertungDialogView::ClassRef()})
        RegisterClassName(*ref);
    InitUDateValueChartView();
}

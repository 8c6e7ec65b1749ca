/*
 * Builds the balance history of one or more accounts and shows it as a row list and a chart. A
 * command's DoIt asks for the period, gathers booked rows and, when the period ends in the future,
 * projected rows for every account, closes the list with a total, and passes it to ShowResult. The
 * command variants differ in where accounts and period come from and where the result goes: a new
 * window, a pane or an overview chart. Balances hold only after sorting, because ComputeBalances
 * adds the amounts up in list order. Rows belong to the command's fItems until ShowResult gives
 * them to a list view; the overview chart leaves them with the command.
 */
#include "UKontoverlauf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "UControl.h"
#include "UCTreeDatabase.h"
#include "UDialog.h"
#include "UDocument.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragServices.h"
#include "UMainDBWindow.h"
#include "USearchDatePopup.h"
#include "UViewResources.h"
#include "UWaehrung.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

namespace {

constexpr int32_t kNilObjectFailure = -108;
constexpr int16_t kZeitraumEvent = 3900;
constexpr int16_t kKontoPopupEvent = 11;
constexpr int16_t kKnopfEvent = 3;
constexpr int16_t kReturnKey = 13;
constexpr int16_t kEnterKey = 3;
// Height of one text line in a row. Row height, the extra heading line and the step in DrawCell
// (12 + 3) are all based on it, so a change here must keep them equal or text runs out of its row.
constexpr int16_t kMarkerZeilenHoehe = 15;
constexpr uint8_t kBoldFace = 1;
constexpr uint8_t kItalicFace = 2;

constexpr uint32_t Id(const char (&code)[5])
{
    return ui::FourCC(code);
}

} // namespace

// Appends raw bytes without a terminator. With 10 bytes in the handle and 5 to add, the handle
// grows to 15 and the copy starts at offset 10.
void AppendItemText(mm::Handle handle, std::string_view bytes)
{
    const int32_t old = mm::GetHandleSize(handle);
    const int32_t size = old + static_cast<int32_t>(bytes.size());
    mm::SetHandleSize(handle, size);
    // The size is read back because growing the handle can fail; copying without this check would
    // write past the block.
    if (mm::GetHandleSize(handle) != size)
        Failure(kNilObjectFailure, 0);
    // The handle is dereferenced only now, since resizing may have moved its block. An empty view
    // is left out because its data pointer may be null.
    if (!bytes.empty())
        std::memcpy(*handle + old, bytes.data(), bytes.size());
}

// The fields joined by tabs and closed by a carriage return.
std::string TabRow(std::initializer_list<std::string_view> fields)
{
    std::string line;
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            line += '\t';
        line += field;
        first = false;
    }
    line += '\r';
    return line;
}

namespace {

// One shared text for all rows. It stays empty until LoadMarkerText has run, and
// InitKontoVerlaufItem then marks no row as a copy.
const std::string& MarkerText()
{
    static std::string marker;
    return marker;
}

void LoadMarkerText()
{
    const_cast<std::string&>(MarkerText()) = res::GetIndString(kKopieMarkerListe, kKopieMarkerItem);
}

DMYLong NaechsterArbeitstag(DMYLong today)
{
    return AddToDate(1, 0, 0, today, true);
}

} // namespace

// Looks in the book file first and then in the other entry file, as rows come from both. Id 0
// belongs to rows without an entry, such as opening and closing rows, and gives null. The caller
// must release the entry it gets.
TKontoeintrag* GetRowEntry(int32_t id)
{
    if (id == 0)
        return nullptr;
    if (TKontoeintrag* entry = GetKontoeintragByID(kKontobuchEintragType, id))
        return entry;
    return GetKontoeintragByID(kKontoeintragType, id);
}

namespace {

// A range of one account's top-level entries of a file by their entry date.
class KontoBereich {
public:
    // Both bounds carry the same account and a zero collector part, and differ only in the date.
    // The buffers start zeroed so that bytes the key function doesn't write can't disturb the
    // comparison.
    KontoBereich(uint32_t fileKind, int32_t accountID, DMYLong from, DMYLong to)
    {
        fList = new TSubRangeKontoeintragKartei();
        fList->InitSubRangeKontoeintragKartei(fileKind, kKontoeintragKeyKontoSammlerDatum, 12);
        fList->SetEntryFileKind(fileKind);
        std::vector<uint8_t> low(kKontoeintragRecordLength, 0), high(kKontoeintragRecordLength, 0);
        MakeKontoSammlerDatumKey(low.data(), accountID, 0, from, 0);
        MakeKontoSammlerDatumKey(high.data(), accountID, 0, to, 0);
        fList->SetBereich(low.data(), high.data());
    }
    ~KontoBereich() { fList->Free(); }
    // Copying is barred because two copies would free the same list.
    KontoBereich(const KontoBereich&) = delete;
    KontoBereich& operator=(const KontoBereich&) = delete;
    TSubRangeKontoeintragKartei* operator->() { return fList; }

private:
    TSubRangeKontoeintragKartei* fList = nullptr;
};

} // namespace

// Gives back one reference per account and then frees the list itself, so each account put into
// such a list must bring its own reference. A null list is accepted, and lists count from 1.
void ReleaseKontoList(TList* accounts)
{
    if (!accounts)
        return;
    for (int32_t i = 1; i <= accounts->GetSize(); ++i)
        ReleaseEntity(static_cast<TEntity*>(accounts->At(i)));
    accounts->Free();
}

void EachKontoEntry(uint32_t fileKind, int32_t accountID, DMYLong from, DMYLong to,
                    void (*proc)(TEntity* entity, void* data), void* data)
{
    KontoBereich range(fileKind, accountID, from, to);
    range->EachEintrag(proc, data);
}

// Opens the entry behind a row and then reports the row as changed, even when no entry was found.
// The reference is given back on the failure path too.
void OpenRowEntry(TItemListView* view, TItem* row, int32_t id)
{
    if (TKontoeintrag* entry = GetRowEntry(id)) {
        try {
            entry->OpenEditWindow(nullptr, false, nullptr);
        } catch (...) {
            ReleaseEntity(entry);
            throw;
        }
        ReleaseEntity(entry);
    }
    if (view)
        view->ItemChanged(row, false);
}

// ---------------------------------------------------------------- rows

MA_DEFINE_CLASS(TKontoVerlaufItem, TItem)
MA_DEFINE_CLASS(TKontoVerlaufItemList, TItemList)
MA_DEFINE_CLASS(TKontoVerlaufItemListView, TItemListView)
MA_DEFINE_CLASS(TKontoVerlaufDialogView, TView)
MA_DEFINE_CLASS(TVerlaufZeitraumDialogView, TDialogView)
MA_DEFINE_CLASS(TKontoVerlaufCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TMainItemKontoVerlaufCommand, TKontoVerlaufCommand)
MA_DEFINE_CLASS(TMainDBKontoVerlaufCommand, TKontoVerlaufCommand)
MA_DEFINE_CLASS(TMainDateValueChartView, TDateValueChartView)

void TKontoVerlaufItem::InitKontoVerlaufItem(TEigenkonto* account, TKontoeintrag* entry, bool balanceFlag,
                                             int16_t mode, std::string_view text, DMYLong valueDate,
                                             DMYLong bookingDate, WaehrungCode currency)
{
    fDisplayMode = mode;
    fKonto = account;
    fBuchungsdatum = bookingDate;
    fValutadatum = valueDate;
    fWaehrung = currency;
    fBetrag = fSaldo = 0;
    fEntryID = fPosition = 0;
    fLineCount = 0;
    for (std::string& line : fLines)
        line.clear();
    // A stated balance starts as unchecked, because its fBetrag still holds a balance and not a
    // movement. ComputeBalances later turns it into a confirmed zero or a difference.
    fState = balanceFlag ? kVerlaufSaldoOffen : kVerlaufSchlicht;
    if (entry) {
        // For a stated balance the balance itself is taken, otherwise the signed payment amount in
        // the wanted currency. Callers that pass no entry get 0 and set the amount themselves
        // afterwards.
        fBetrag = balanceFlag ? entry->GetSaldo(currency) : entry->GetZahlbetragSigned(currency, Today());
        fEntryID = entry->GetID();
        fPosition = entry->GetPosition();
    }
    fLineCount = FillRowLines(fLines, entry, text);
    // The marker is compared with the first line only. When the entry has a counterparty name,
    // that name fills the first line, so the marker is then not seen.
    if (fLineCount > 0 && !balanceFlag && !MarkerText().empty() && fLines[0] == MarkerText())
        fState = kVerlaufKopie;
    // Two stored lines share one drawn line. Four stored lines give 2 * 15 + 3 = 33, and a row
    // without text still gets 15 + 3 = 18 for its date and amount.
    InitItem(false, static_cast<int16_t>(std::max(1, fLineCount / 2) * kMarkerZeilenHoehe + 3));
}

// Puts the counterparty name first, cut into at most two pieces, then the text, broken at the same
// width, until the array is full. Anything longer is dropped here; the export therefore reads the
// entry again. Returns the number of lines used, rounded up to an even number.
int16_t FillRowLines(std::array<std::string, kVerlaufZeilen>& lines, TKontoeintrag* entry, std::string_view text)
{
    int16_t count = 0;
    for (std::string& line : lines)
        line.clear();
    if (entry) {
        const std::string name = entry->GetFremdkontoName();
        if (!name.empty()) {
            lines[0] = name.substr(0, kVerlaufZeilenBreite);
            count = 1;
            if (name.size() > static_cast<size_t>(kVerlaufZeilenBreite)) {
                lines[1] = name.substr(kVerlaufZeilenBreite, kVerlaufZeilenBreite);
                count = 2;
            }
        }
    }
    const int16_t textLines = CountTextLines(kVerlaufZeilenBreite, text);
    for (int16_t n = 1; n <= textLines && count < kVerlaufZeilen; ++n)
        lines[static_cast<size_t>(count++)] = GetTextLine(n, kVerlaufZeilenBreite, text);
    // Lines are read in pairs, so an odd count is raised by one: 3 becomes 4, and the fourth line
    // is the empty one cleared above.
    return static_cast<int16_t>(count + count % 2);
}

std::string TKontoVerlaufItem::Label() const
{
    return fLines[0] + fLines[1];
}

std::string TKontoVerlaufItem::KontoName() const
{
    return fKonto ? fKonto->GetBezeichnung() : std::string();
}

// Returns true for every command, which makes OpenSelectedRows raise the document's change count
// even for a row without an entry.
bool TKontoVerlaufItem::HandleCommand(TItemListView* view, int16_t command)
{
    if (command == kOpenItemCommand)
        OpenRowEntry(view, this, fEntryID);
    return true;
}

// Writes the row as the list shows it, so one row may give several lines. A group row writes its
// heading with the balance before that day's first entry and then the entry itself. Headings carry
// the balance in the fifth field, entries their amount in the fourth.
void TKontoVerlaufItem::GetSortText(mm::Handle text)
{
    const std::string date = DateToString(fBuchungsdatum);
    std::string out;
    if (fDisplayMode == kVerlaufErsterStart)
        out += TabRow({date, "", fLines[0], "", ""});
    if (fDisplayMode == kVerlaufErsterStart || fDisplayMode == kVerlaufStart) {
        out += TabRow({date, "", KontoName(), "", CentsToPlainStr(fBetrag)});
    } else {
        // Group and closing rows show fSaldo, not fBetrag. The closing row has no account, so its
        // own text stands in for the name.
        if (fDisplayMode == kVerlaufGruppenEintrag || fDisplayMode == kVerlaufSchluss)
            out += TabRow({date, "", fKonto ? KontoName() : fLines[0], "", CentsToPlainStr(fSaldo)});
        if (fDisplayMode != kVerlaufSchluss) {
            const std::string value = DateToString(fValutadatum);
            const std::string amount = CentsToPlainStr(fBetrag);
            if (fLineCount == 0)
                out += TabRow({date, value, "", amount, "", ""});
            // Only the first pair carries dates and amount; further pairs are continuation lines
            // with empty fields, so that adding up the column counts the amount once.
            for (int16_t pair = 0; pair < fLineCount / 2; ++pair) {
                const std::string joined = fLines[static_cast<size_t>(2 * pair)] + " " +
                                           fLines[static_cast<size_t>(2 * pair + 1)];
                out += pair == 0 ? TabRow({date, value, joined, amount, "", ""}) : TabRow({"", "", joined, "", "", ""});
            }
        }
    }
    AppendItemText(text, out);
}

// Writes at most one line of eight fields per row: account, booking date, value date, amount,
// counterparty name, bank code, account number and text. Unlike the sort text, a group row exports
// its entry without the balance heading, and the closing row exports nothing.
void TKontoVerlaufItem::GetExportText(mm::Handle text)
{
    const std::string date = DateToString(fBuchungsdatum);
    const std::string amount = CentsToPlainStr(fBetrag);
    std::string out;
    switch (fDisplayMode) {
    case kVerlaufErsterStart:
    case kVerlaufStart:
        out = TabRow({KontoName(), date, date, amount, "", "", "", fLines[0]});
        break;
    case kVerlaufGruppenEintrag:
    case kVerlaufEintrag: {
        const std::string value = DateToString(fValutadatum);
        // A difference row is computed and not a payment, so it is exported with its label and not
        // with the details of the entry that stated the balance.
        if (fState == kVerlaufSaldoDifferenz) {
            out = TabRow({KontoName(), date, value, amount, "", "", "", fLines[0]});
            break;
        }
        // The entry is loaded again because fLines is cut to the width and number of display
        // lines. If it can no longer be found, those stored lines are exported instead.
        if (TKontoeintrag* entry = GetRowEntry(fEntryID)) {
            try {
                // The text is asked for the booking date, since the text of a repeated order can
                // depend on the date of the occurrence.
                out = TabRow({KontoName(), date, value, amount, entry->GetFremdkontoName(),
                            entry->GetFremdBankcode(1), entry->GetFremdKontonummer(1),
                            ReturnToLozenge(entry->GetVerwendungszweckFuerDatum(fBuchungsdatum))});
            } catch (...) {
                ReleaseEntity(entry);
                throw;
            }
            ReleaseEntity(entry);
            break;
        }
        std::string lines;
        for (int16_t i = 0; i < fLineCount; ++i)
            lines += fLines[static_cast<size_t>(i)] + " ";
        out = TabRow({KontoName(), date, value, amount, "", "", "", lines});
        break;
    }
    default:
        break;
    }
    AppendItemText(text, out);
}

// Draws from the top down, moving y by one line after each heading. The lines drawn must match the
// height the row was given in InitKontoVerlaufItem plus the heading line that ComputeBalances
// adds.
void TKontoVerlaufItem::DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t)
{
    if (!context)
        return;
    const float lineHeight = static_cast<float>(kMarkerZeilenHoehe - 3);
    const bool future = fBuchungsdatum > Today();
    float y = rect.origin.y;
    auto field = [&](float x, float width, int16_t justification, const std::string& text, uint8_t face,
                     bool red) {
        TextStyle drawn = style;
        drawn.face = static_cast<uint8_t>(drawn.face | face);
        if (red)
            drawn.color = RGBColor{65535, 0, 0};
        const CGRect box{{rect.origin.x + x, y}, {width, lineHeight + 3}};
        fDrawFace = 0;
        DrawText(context, box, drawn, justification, text);
    };
    // Rows booked after today are set in italics to tell projected entries from booked ones.
    const uint8_t italic = future ? kItalicFace : 0;
    if (fDisplayMode == kVerlaufErsterStart) {
        field(0, 91, 0, DateToString(fBuchungsdatum), kBoldFace, false);
        field(90, 315, 0, fLines[0], kBoldFace, false);
        y += lineHeight + 3;
    }
    if (fDisplayMode == kVerlaufErsterStart || fDisplayMode == kVerlaufStart) {
        field(90, 315, 0, KontoName(), 0, false);
        field(432, 105, 1, CentsToSignedBetragStr(fBetrag), 0, false);
        return;
    }
    if (fDisplayMode == kVerlaufGruppenEintrag || fDisplayMode == kVerlaufSchluss) {
        const uint8_t face = static_cast<uint8_t>(kBoldFace | italic);
        field(0, 91, 0, DateToString(fBuchungsdatum), face, false);
        field(90, 315, 0, fKonto ? KontoName() : fLines[0], face, false);
        field(432, 105, 1, CentsToBetragStr(fSaldo), face, false);
        y += lineHeight + 3;
    }
    if (fDisplayMode == kVerlaufSchluss)
        return;
    // Every state but the plain one is drawn red, which covers copies and balance differences
    // alike.
    const bool red = fState != kVerlaufSchlicht;
    // Date and amount are drawn outside the loop below, so an entry without any text still shows
    // them.
    field(12, 78, 0, DateToString(fValutadatum), italic, red);
    field(432, 105, 1, CentsToBetragStr(fBetrag), italic, red);
    for (int16_t pair = 0; pair < fLineCount / 2; ++pair) {
        field(102, 330, 0,
              fLines[static_cast<size_t>(2 * pair)] + " " + fLines[static_cast<size_t>(2 * pair + 1)], italic,
              red);
        y += lineHeight + 3;
    }
}

// ---------------------------------------------------------------- the list

void TKontoVerlaufItemList::InitKontoVerlaufItemList()
{
    InitItemList(false);
}

// Gives the order on which the running balance rests. The display mode comes before the date, so
// opening rows and entries form separate blocks. Sorting must come before ComputeBalances(…,
// true), because that pass changes the modes.
int16_t TKontoVerlaufItemList::Compare(TMAObject* a, TMAObject* b)
{
    if (a == b)
        return 0;
    auto* x = static_cast<TKontoVerlaufItem*>(a);
    auto* y = static_cast<TKontoVerlaufItem*>(b);
    // Future rows follow their value days; past ones their order in the book.
    const bool future = x->fBuchungsdatum > Today();
    // The future flag is taken from x alone, which is enough: the value dates are reached only
    // when both booking dates are equal. For past rows both value keys are 0, and the position in
    // the book decides.
    return CompareRowKeys({{x->fDisplayMode, y->fDisplayMode},
                           {x->fBuchungsdatum, y->fBuchungsdatum},
                           {KontoIDOf(x->fKonto), KontoIDOf(y->fKonto)},
                           {future ? x->fValutadatum : 0, future ? y->fValutadatum : 0},
                           {x->fPosition, y->fPosition}});
}

// The first differing pair decides. With {1,1}, {5,3} the result is 1, and later pairs are not
// looked at. The 64-bit comparison avoids the overflow a subtraction could have.
int16_t CompareRowKeys(std::initializer_list<std::pair<int64_t, int64_t>> keys)
{
    for (const auto& [p, q] : keys)
        if (p != q)
            return p < q ? -1 : 1;
    return 0;
}

// Rows without an account count as account 0, so they can be compared and grouped like the others.
int32_t KontoIDOf(TEigenkonto* account)
{
    return account ? account->GetID() : 0;
}

// Makes a row and inserts it at its sorted place. A stated balance ignores the mode and text
// passed in: it gets the fixed label and the balance flag, so that ComputeBalances checks it
// against the sum.
void TKontoVerlaufItemList::AddEntryItem(TEigenkonto* account, WaehrungCode currency, int16_t mode,
                                         std::string_view text, DMYLong valueDate, DMYLong bookingDate,
                                         TKontoeintrag* entry)
{
    auto* item = new TKontoVerlaufItem();
    try {
        if (entry && entry->GetKind() == kArtSaldo)
            item->InitKontoVerlaufItem(account, entry, true, kVerlaufEintrag,
                                       res::GetIndString(kKontoVerlaufTexte, 4), valueDate, bookingDate, currency);
        else
            item->InitKontoVerlaufItem(account, entry, false, mode, text, valueDate, bookingDate, currency);
    } catch (...) {
        item->Free();
        throw;
    }
    // Rows that compare equal are distinct rows all the same.
    TSortedList::Insert(item);
}

// Walks the rows in list order and gives each the balance before its own amount, returning the
// balance after the last. It runs once per account without groups, to settle stated balances, and
// once over all accounts with groups, to mark the headings.
double TKontoVerlaufItemList::ComputeBalances(double runningSum, bool withGroups)
{
    int32_t lastAccount = 0;
    DMYLong lastDate = 1;
    bool firstStart = true;
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* row = static_cast<TKontoVerlaufItem*>(At(i));
        row->fSaldo = runningSum;
        if (row->fState == kVerlaufSaldoOffen) {
            // The tolerance of 0.004 lies below half a cent and absorbs rounding of the doubles. A
            // sum of 100.00 against a stated 100.003 is confirmed, while 100.01 is a difference.
            if (std::fabs(row->fSaldo - row->fBetrag) <= 0.004) {
                row->fBetrag = 0;
                row->fState = kVerlaufSaldoBestaetigt;
            } else {
                // The stated balance becomes the missing movement. With a sum of 100 and a stated
                // balance of 120 the row's amount becomes 20, and the sum goes on at 120. As the
                // state is changed too, the second pass adds these 20 like any other amount.
                row->fBetrag -= row->fSaldo;
                row->fState = kVerlaufSaldoDifferenz;
            }
        }
        runningSum += row->fBetrag;
        if (!withGroups || row->fState == kVerlaufSaldoBestaetigt)
            continue;
        // Only the first opening row gets the heading line, so with three accounts there is one
        // heading above three opening balances. The row grows by the height of that line.
        if (row->fDisplayMode == kVerlaufStart) {
            if (firstStart) {
                row->fDisplayMode = kVerlaufErsterStart;
                row->fRowHeight = static_cast<int16_t>(row->fRowHeight + kMarkerZeilenHoehe);
                firstStart = false;
            }
        } else if (row->fDisplayMode == kVerlaufEintrag) {
            const int32_t account = KontoIDOf(row->fKonto);
            // A new heading starts when either the day or the account changes. Three entries of
            // one account on one day give one group row and two plain ones, and the heading shows
            // the balance before the first of them.
            if (row->fBuchungsdatum != lastDate || account != lastAccount) {
                row->fDisplayMode = kVerlaufGruppenEintrag;
                row->fRowHeight = static_cast<int16_t>(row->fRowHeight + kMarkerZeilenHoehe);
                lastDate = row->fBuchungsdatum;
                lastAccount = account;
            }
        }
    }
    return runningSum;
}

namespace {

struct ErsterEintrag {
    static bool Jeder(TKontoeintrag*, void*) { return true; }
};

} // namespace

// Supplies the balance the history starts from, either as an opening row or, for a book that
// begins within the period, as its first stated balance. It must run before ComputeBalances, since
// the stated balances of the account are checked against this start.
void TKontoVerlaufItemList::AddStartBalance(TEigenkonto* account, WaehrungCode currency, DMYLong end, DMYLong start)
{
    // The balance is taken for the day before the start, because the entries of the start day are
    // rows of their own and would otherwise count twice.
    DMYLong day = AddToDate(-1, 0, 0, start, false);
    bool found = false;
    WaehrungCode balanceCurrency = currency;
    const double balance = CalcKontostand(account, day, found, AddToDate(-1, 0, 0, start, false), balanceCurrency);
    // With an open start there is no day to date an opening row with, so none is made.
    if (start != 0) {
        auto* item = new TKontoVerlaufItem();
        item->InitKontoVerlaufItem(account, nullptr, false, kVerlaufStart, res::GetIndString(kKontoVerlaufTexte, 1),
                                   start, start, currency);
        // CalcKontostand may report its balance in another currency through balanceCurrency. It is
        // then converted, as the amounts of the other rows are in the wanted currency.
        item->fBetrag = balanceCurrency == currency || !gWaehrungKartei
                            ? balance
                            : gWaehrungKartei->ConvertByCode(balanceCurrency, currency, true, balance);
        TSortedList::Insert(item);
    }
    // A known earlier balance is already the start; the book's own opening balance on top of it
    // would count the same money twice.
    if (balance != 0 || found)
        return;
    // A book that starts with an opening balance: that balance opens the
    // history when it lies within the period.
    KontoBereich book(kKontobuchEintragType, account->GetID(), 0, kOpenEndDate);
    TKontoeintrag* first = book->FirstEintragThat(&ErsterEintrag::Jeder, nullptr);
    if (!first)
        return;
    try {
        const DMYLong booked = first->GetBuchungsdatum();
        if (first->GetKind() == kArtSaldo && first->GetSaldo(currency) != 0 && booked >= start && booked <= end) {
            auto* item = new TKontoVerlaufItem();
            // The flag is false although the entry is a stated balance: this row has to bring the
            // amount into the sum and not be checked against it. The amount is therefore set by
            // hand below.
            item->InitKontoVerlaufItem(account, first, false, kVerlaufEintrag,
                                       first->GetVerwendungszweck(0), first->GetValutaDatum(), booked, currency);
            item->fBetrag = first->GetSaldo(currency);
            // The opening entry is a stated balance too: its own check
            // must come after it to confirm it.
            TSortedList::Insert(item);
            // Moves the new row in front of rows that compare equal. For an opening balance of 500
            // the sum then reaches 500 before the check row, which is confirmed. The other way
            // round the check row would add 500 as a difference and this row another 500, giving
            // 1000.
            for (int32_t i = IdentityIndexOf(item); i > 1 && Compare(At(i - 1), item) == 0; --i) {
                AtPut(i, At(i - 1));
                AtPut(i - 1, item);
            }
        }
    } catch (...) {
        ReleaseEntity(first);
        throw;
    }
    ReleaseEntity(first);
}

// Frees the rows and then the list. Use it only while the list still owns its rows, not after they
// were passed on.
void TKontoVerlaufItemList::FreeWithItems()
{
    FreeAllElements();
    Free();
}

// ---------------------------------------------------------------- list view and panel

void FreeRowListOf(TItemListView* view)
{
    if (gCurrentDatabase)
        gCurrentDatabase->UnregisterWindow(view);
    if (TItemList* rows = view->fItemList) {
        // The view lets go of the list before the rows are freed, so that nothing it does
        // meanwhile can reach freed rows.
        view->fItemList = nullptr;
        rows->FreeAllElements();
        rows->Free();
    }
}

// Returns true when the key was Return or Enter, even with nothing selected, so the key goes no
// further.
bool OpenSelectedRows(TItemListView* view, int16_t character)
{
    if (character != kReturnKey && character != kEnterKey)
        return false;
    view->EachSelectedItem(
        [](TItem* item, void* data) {
            auto* list = static_cast<TItemListView*>(data);
            // The document is marked as changed with a count of at least 1: from 4 it goes to 5,
            // from -3 to 1.
            if (item->HandleCommand(list, list->fOpenCommand))
                if (auto* document = dynamic_cast<TDocument*>(list->fDocument))
                    document->SetChangeCount(std::max<int32_t>(1, document->GetChangeCount() + 1));
        },
        view);
    return true;
}

void TKontoVerlaufItemListView::Free()
{
    FreeRowListOf(this);
    TItemListView::Free();
}

TCommand* TKontoVerlaufItemListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event)
{
    if (OpenSelectedRows(this, character))
        return nullptr;
    return TItemListView::DoKeyCommand(character, keyCode, event);
}

// Looks for the list from the superview first, because the list may stand beside the panel and not
// inside it. The export is posted as a command and does not run within this call.
void PostItemExport(TView* panel, bool onlySelected)
{
    TView* host = panel->fSuperView ? panel->fSuperView : panel;
    auto* list = dynamic_cast<TItemListView*>(host->FindSubView(Id("ITEM")));
    if (!list)
        list = dynamic_cast<TItemListView*>(panel->FindSubView(Id("ITEM")));
    FailNil(list);
    auto* command = new TExportItemCommand();
    command->InitExportItemCommand(list, kExportItemsCommand, onlySelected, kZentavoExportCreator);
    panel->PostCommand(command);
}

namespace {

// A source that is no control counts as value 1, which the callers take as the first choice.
int16_t ControlValue(TMAObject* source)
{
    auto* control = dynamic_cast<TCtlMgr*>(source);
    return control ? control->GetValue() : 1;
}

} // namespace

// A window for the chart alone; its title is the button's text and the
// panel window's title.
TWindow* NewChartWindow(TView* panel, TMAObject* source, int16_t viewID, std::string& title)
{
    TWindow* window = NewWindowFromViewResource(viewID, nullptr);
    if (!window)
        Failure(kNilObjectFailure, 0);
    if (auto* own = dynamic_cast<TWindow*>(panel->GetWindow()))
        own->GetTitle(title);
    // The title without the button's text is returned through the parameter and later names the
    // chart; only the window's title bar gets both.
    std::string button;
    if (auto* control = dynamic_cast<TCtlMgr*>(source))
        control->GetTitle(button);
    window->SetTitle(button.empty() ? title : button + " " + title);
    return window;
}

void FinishChartDrawing(TDateValueChartView* chart, bool inNewWindow)
{
    if (!chart->fPrintHandler) {
        auto* handler = new TStdPrintHandler();
        handler->InitStdPrintHandler(nullptr, chart, false, false);
    }
    if (inNewWindow)
        if (auto* window = dynamic_cast<TWindow*>(chart->GetWindow())) {
            // The window only grows to fit the chart. A window of 300 by 400 with content of 350
            // by 380 becomes 350 by 400.
            const VPoint wanted{static_cast<int32_t>(chart->fContentHeight), static_cast<int32_t>(chart->fContentWidth)};
            VPoint size = window->fSize;
            size.v = std::max(size.v, wanted.v);
            size.h = std::max(size.h, wanted.h);
            window->Resize(size.h, size.v, true);
        }
    chart->Invalidate();
}

TItemListView* FindRowListView(TView* panel)
{
    auto* list = dynamic_cast<TItemListView*>(panel->FindSubView(Id("ITEM")));
    if (!list && panel->fSuperView)
        list = dynamic_cast<TItemListView*>(panel->fSuperView->FindSubView(Id("ITEM")));
    return list;
}

// Handles the buttons that history panels have in common and returns true when one was recognised,
// so the caller can stop there. Drawing is left to the given function, because each panel fills
// its chart in its own way.
bool DoChartPanelEvent(TView* panel, TMAObject* source, int16_t eventNumber, int16_t chartWindow,
                       const ShowChartProc& show)
{
    auto* view = dynamic_cast<TView*>(source);
    if (!view || eventNumber != kKnopfEvent)
        return false;
    const uint32_t id = view->fIdentifier;
    if (id == Id("expa"))
        PostItemExport(panel, false);
    else if (id == Id("exps"))
        PostItemExport(panel, true);
    else if (id == Id("expm"))
        PostItemExport(panel, ControlValue(source) != 1);
    else if (id == Id("picm"))
        show(panel, "", false, ControlValue(source));
    else if (id == Id("pict")) {
        std::string title;
        TWindow* window = NewChartWindow(panel, source, chartWindow, title);
        show(window, title, true, ControlValue(source));
        // Opened last, after the chart has been filled and the window sized, so it appears
        // complete.
        window->Open();
    } else {
        return false;
    }
    return true;
}

void TKontoVerlaufDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TView::DoEvent(source, eventNumber);
    if (DoChartPanelEvent(this, source, eventNumber, kKontoVerlaufChartWindow,
                          [this](TView* target, const std::string& title, bool inNewWindow, int16_t mode) {
                              ShowChart(target, title, inNewWindow, mode);
                          }))
        return;
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return;
    const uint32_t id = view->fIdentifier;
    if ((eventNumber == kKontoPopupEvent && id == Id("KONT")) || (eventNumber == kZeitraumEvent && id == Id("ZEIT"))) {
        // A new account or period computes the whole history again at once. The command finds the
        // pane's controls through its context, and its ShowResult comes back to ShowChart of this
        // panel.
        auto* command = new TMainItemKontoVerlaufCommand();
        command->InitMainItemKontoVerlaufCommand(this);
        try {
            command->DoIt();
        } catch (...) {
            command->Free();
            throw;
        }
        command->Free();
    }
}

// The target says where the chart is, the panel itself or a new window; the rows are always sought
// from this panel. That way a separate chart window shows the rows already computed.
void TKontoVerlaufDialogView::ShowChart(TView* target, const std::string& title, bool inNewWindow, int16_t mode)
{
    auto* chart = dynamic_cast<TDateValueChartView*>(target ? target->FindSubView(Id("CHRT")) : nullptr);
    TItemListView* list = FindRowListView(this);
    if (!list || !list->fItemList || !chart)
        Failure(kNilObjectFailure, 0);
    FillVerlaufChart(chart, list->fItemList, title, fKreditlinie, mode);
    FinishChartDrawing(chart, inNewWindow);
}

void TVerlaufZeitraumDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    // The period is read before the event is passed on, so that whoever handles it next finds
    // fStart and fEnd up to date.
    if (eventNumber == kZeitraumEvent)
        TakePeriod();
    TDialogView::DoEvent(source, eventNumber);
}

// Without the popup both fields keep their values.
void TVerlaufZeitraumDialogView::TakePeriod()
{
    if (auto* popup = dynamic_cast<TSearchDatePopup*>(FindSubView(Id("ZEIT"))))
        popup->GetRange(fStart, fEnd);
}

// ---------------------------------------------------------------- the chart

void FillVerlaufChart(TDateValueChartView* chart, TItemList* rows, const std::string& title, double kreditlinie,
                      int16_t mode)
{
    // The mode chooses the curves: 2 draws one per account, 3 only the total, other values both.
    // Each curve adds up fBetrag in row order, so the rows must be sorted and their stated
    // balances settled beforehand.
    std::vector<cg::Color> colours;
    TDateValueGraph* total = nullptr;
    std::vector<TDateValueGraph*> graphs;
    std::vector<TEigenkonto*> accounts;
    try {
        if (mode != 2) {
            total = new TDateValueGraph();
            total->InitDateValueGraph();
            total->SetFillAlpha(0.3f);
            total->SetNegativeFillAlpha(0.3f);
            // The colours of the total go into the list first, so that the account colours chosen
            // below keep their distance from them as well as from each other.
            colours.push_back(total->fLineColour);
            colours.push_back(total->fNegativeLineColour);
            colours.push_back(total->fFillColour);
            colours.push_back(total->fNegativeFillColour);
        }
        const int32_t count = rows ? rows->GetSize() : 0;
        for (int32_t i = 1; i <= count; ++i) {
            auto* row = dynamic_cast<TKontoVerlaufItem*>(rows->At(i));
            if (!row)
                continue;
            // The closing row counts here too. Its amount is 0, so it leaves the sum alone but
            // carries the curve on to the closing date.
            if (total)
                total->AddCumulativeItem(row->fBetrag, row->fBuchungsdatum);
            if (mode == 3 || !row->fKonto)
                continue;
            // Accounts are told apart by pointer. Both vectors grow together, so an account's
            // index is also that of its graph.
            size_t at = std::find(accounts.begin(), accounts.end(), row->fKonto) - accounts.begin();
            if (at == accounts.size()) {
                auto* graph = new TDateValueGraph();
                graph->InitDateValueGraph();
                graph->fFilled = false;
                const cg::Color colour = NewDistinctColor(colours, 0, 65535, 0.8f, 10000);
                colours.push_back(colour);
                graph->SetLineColor(colour);
                graph->SetNegativeLineColor(colour);
                graph->fName = row->fKonto->GetBezeichnung();
                graphs.push_back(graph);
                accounts.push_back(row->fKonto);
            }
            graphs[at]->AddCumulativeItem(row->fBetrag, row->fBuchungsdatum);
        }
        chart->ClearGraphs();
        if (count > 0) {
            // The span of the axis is taken from the first and last row; the last is normally the
            // closing row, dated with the end of the period. Without rows the chart covers today
            // alone.
            chart->fFirstDate = static_cast<TKontoVerlaufItem*>(rows->At(1))->fBuchungsdatum;
            chart->fLastDate = static_cast<TKontoVerlaufItem*>(rows->At(count))->fBuchungsdatum;
        } else {
            chart->fFirstDate = chart->fLastDate = Today();
        }
        if (total) {
            // The pointer is cleared before the graph is handed over, because the handler below
            // frees whatever is still held here and must not free a graph the chart has taken. The
            // loop below removes each graph from the vector for the same reason.
            TDateValueGraph* adding = total;
            total = nullptr;
            chart->AddGraph(adding);
        }
        while (!graphs.empty()) {
            TDateValueGraph* graph = graphs.front();
            graphs.erase(graphs.begin());
            // A curve that stops early is continued level to the end: an account last moved on the
            // 10th at 250 gets another point of 250 on the last day. The strict comparison avoids
            // a second point on the same day.
            const int32_t n = graph->GetCount();
            if (n > 0 && graph->GetItem(n)->fDate < chart->fLastDate)
                graph->AppendItem(graph->GetItem(n)->fValue, chart->fLastDate);
            chart->AddGraph(graph);
        }
    } catch (...) {
        if (total)
            total->Free();
        for (TDateValueGraph* graph : graphs)
            graph->Free();
        throw;
    }
    chart->fShowLegend = mode != 3;
    chart->fDocumentName = title;
    chart->RecalculateLayout();
    // The credit limit is a positive amount but drawn below zero. A limit of 1000 gives a line at
    // -1000 if the curves span -1200 to 3000, and none if the lowest value is -200, so the line
    // does not stretch the scale.
    if (kreditlinie > 0 && -kreditlinie >= chart->fLowest && -kreditlinie <= chart->fHighest) {
        auto* line = new TDateValueGraph();
        line->InitDateValueGraph();
        line->fFilled = false;
        const cg::Color red = cg::ColorFromRGB16(65535, 0, 0, 0.9f);
        line->SetLineColor(red);
        line->SetNegativeLineColor(red);
        line->fLineWidth = 1;
        line->AppendItem(-kreditlinie, chart->fFirstDate);
        line->AppendItem(-kreditlinie, chart->fLastDate);
        line->fName = res::GetIndString(kKontoVerlaufTexte, 3);
        // Adding it at the front keeps it behind the balance curves, and the layout is computed
        // again because there is one more graph.
        chart->AddGraphFirst(line);
        chart->RecalculateLayout();
    }
}

// ---------------------------------------------------------------- the commands

void TKontoVerlaufCommand::InitKontoVerlaufCommand(int16_t command, TEvtHandler* context)
{
    // The pointers are cleared before anything can fail, since Free looks at both.
    fItems = nullptr;
    fKonten = nullptr;
    fWaehrung = kWaehrungEUR;
    fStart = fEnd = 0;
    // Today is fixed once per command, so that all planned entries of a run are projected from the
    // same day, even across midnight.
    fHeute = Today();
    fNaechsterArbeitstag = NaechsterArbeitstag(fHeute);
    InitNoChangesCommand(command, context, nullptr, nullptr);
    auto* items = new TKontoVerlaufItemList();
    items->InitKontoVerlaufItemList();
    fItems = items;
}

// Sets the account list beforehand, which makes CollectAccounts leave the context's selection
// alone. A null account gives an empty list and so a history without accounts.
void TKontoVerlaufCommand::InitKontoVerlaufCommandForKonto(int16_t command, TEvtHandler* context,
                                                           TEigenkonto* account)
{
    InitKontoVerlaufCommand(command, context);
    fKonten = NewList();
    if (account) {
        // Free releases every account in the list, so the caller's account needs a reference of
        // its own here.
        account->Retain();
        fKonten->InsertLast(account);
    }
}

// Frees the rows only if ShowResult has not passed them on; a ShowResult that gives them away must
// therefore set fItems to null.
void TKontoVerlaufCommand::Free()
{
    if (fItems)
        fItems->FreeWithItems();
    fItems = nullptr;
    ReleaseKontoList(fKonten);
    fKonten = nullptr;
    TNoChangesCommand::Free();
}

// Needs fStart, fEnd and fWaehrung from AskPeriod. Returns the sum of the credit limits in that
// currency, so limits of 1000 and 500 give one line at 1500 for the accounts together.
double TKontoVerlaufCommand::ComputeRows()
{
    CollectAccounts();
    double kreditlinie = 0;
    for (int32_t i = 1; fKonten && i <= fKonten->GetSize(); ++i) {
        auto* account = static_cast<TEigenkonto*>(fKonten->At(i));
        kreditlinie += account->GetKreditlimitIn(fWaehrung);
        LoadBookedEntries(account, fStart, fEnd);
        // Planned entries matter only for a period that reaches beyond today. They are read from
        // both files, as an entry in the book may also be still to come.
        if (fEnd > fHeute) {
            LoadPlannedEntries(account, kKontobuchEintragType, fEnd);
            LoadPlannedEntries(account, kKontoeintragType, fEnd);
        }
    }
    AddClosingItem();
    return kreditlinie;
}

// A refused period ends the command before any account is read.
void TKontoVerlaufCommand::DoIt()
{
    if (!AskPeriod())
        return;
    ShowResult(ComputeRows());
}

// An account list set earlier is kept. Otherwise the selection of the grid is taken over and
// released in Free; a context that is no such grid is a failure.
void TKontoVerlaufCommand::CollectAccounts()
{
    if (fKonten)
        return;
    auto* view = dynamic_cast<TEntityTextGridView*>(fContext);
    TList* selected = view ? view->GetSelectedEntities() : nullptr;
    FailNil(selected);
    fKonten = selected;
}

namespace {

struct BookedWalk {
    TKontoVerlaufItemList* list;
    TEigenkonto* account;
    WaehrungCode currency;
};

void AddBooked(TEntity* entity, void* data)
{
    auto* walk = static_cast<BookedWalk*>(data);
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    if (!entry || !entry->IsGebucht())
        return;
    // The date of actual booking comes first, and the entry's booking date stands in when there is
    // none.
    const DMYLong booked = entry->GetGebuchtDatum() != 0 ? entry->GetGebuchtDatum() : entry->GetBuchungsdatum();
    walk->list->AddEntryItem(walk->account, walk->currency, kVerlaufEintrag, entry->GetVerwendungszweck(0),
                             entry->GetValutaDatum(), booked, entry);
}

} // namespace

// Works in a list of its own, because a stated balance belongs to one account and can only be
// checked against that account's sum. In the common list the amounts of the other accounts would
// lie in between.
void TKontoVerlaufCommand::LoadBookedEntries(TEigenkonto* account, DMYLong start, DMYLong end)
{
    auto* temporary = new TKontoVerlaufItemList();
    temporary->InitKontoVerlaufItemList();
    try {
        {
            KontoBereich range(kKontobuchEintragType, account->GetID(), start, end);
            BookedWalk walk{temporary, account, fWaehrung};
            range->EachEintrag(&AddBooked, &walk);
        }
        temporary->AddStartBalance(account, fWaehrung, end, start);
        temporary->ComputeBalances(0, false);
    } catch (...) {
        temporary->FreeWithItems();
        throw;
    }
    // The rows join unsorted; the closing pass sorts them all at once.
    for (int32_t i = 1; i <= temporary->GetSize(); ++i) {
        auto* row = static_cast<TKontoVerlaufItem*>(temporary->At(i));
        // A confirmed balance has amount 0 and tells the reader nothing new, so it is dropped.
        // Differences stay as rows, since later balances depend on them.
        if (row->fState == kVerlaufSaldoBestaetigt)
            row->Free();
        else
            fItems->TList::InsertLast(row);
    }
    // The rows now belong to fItems or are freed, so the list is emptied without freeing its
    // elements, and then freed.
    temporary->DeleteAll();
    temporary->Free();
}

namespace {

struct PlannedWalk {
    TKontoVerlaufCommand* command;
    TEigenkonto* account;
    DMYLong end;
};

void AddPlanned(TEntity* entity, void* data)
{
    auto* walk = static_cast<PlannedWalk*>(data);
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    // Entries with a value date are left out here. Stated balances and account statements are
    // skipped below because they move no money.
    if (!entry || entry->GetValutaDatum() != 0)
        return;
    const int16_t kind = entry->GetKind();
    if (kind == kArtSaldo || kind == kArtKontoauszug)
        return;
    walk->command->AddPlannedEntry(walk->account, entry, walk->end);
}

} // namespace

void TKontoVerlaufCommand::LoadPlannedEntries(TEigenkonto* account, uint32_t fileKind, DMYLong end)
{
    // The range starts at 0 and not at fStart, because overdue entries and repeated orders that
    // began earlier can still fall into the period.
    KontoBereich range(fileKind, account->GetID(), 0, end);
    PlannedWalk walk{this, account, end};
    range->EachEintrag(&AddPlanned, &walk);
}

// Calls `add` once for each occurrence up to `end`, with the expected booking day, the value day
// and the day for the text. An occurrence already due is moved forward, as it can no longer be
// booked in the past.
void ProjectOccurrences(TEigenkonto* account, TKontoeintrag* entry, DMYLong start, DMYLong end, DMYLong today,
                        DMYLong nextWorkingDay, bool withValue,
                        const std::function<void(DMYLong booking, DMYLong value, DMYLong textDate)>& add)
{
    // An entry that does not repeat counts as one execution. A date of 0 ends the loop at once, so
    // an entry without a date gives nothing.
    int32_t count = entry->IsWiederholung() ? entry->GetAnzahlAusfuehrungen() : 1;
    DMYLong date = entry->GetDatumNachAuftragsart();
    const bool converted = entry->IsPendingEntry();
    while (count > 0 && date != 0 && date <= end) {
        const int16_t kind = entry->GetWirksameArt(date);
        DMYLong booking = date;
        // The account's booking delay for this kind is added to the order date; for a pending
        // entry the date is used as it is.
        if (!converted)
            booking = AddToDate(account->GetTageB(kind), 0, 0, date, true);
        const DMYLong textDate = booking;
        DMYLong value = 0;
        // Example: today is 10 March, the next working day 11 March and the start 1 March. A
        // booking day of 5 March becomes the value day and the text day, and the booking moves to
        // 11 March. If the start were 20 March, the booking would move there.
        if (booking <= today || booking <= start) {
            value = booking;
            booking = std::max(nextWorkingDay, start);
        } else if (withValue) {
            value = AddToDate(account->GetTageW(kind), 0, 0, booking, true);
        }
        // Tested again because the delay or the move may have carried the booking past the end
        // although the order date lies within it. The loop still goes on to the next date.
        if (booking <= end)
            add(booking, value, textDate);
        // An unlimited order isn't counted down; the end of the period stops it instead. An order
        // with 3 executions on 15 April, 15 May and 15 June gives two by 31 May, apart from any
        // booking delay.
        if (count != kUnbegrenztAusfuehrungen)
            --count;
        if (count <= 0)
            break;
        DMYLong next = 0;
        entry->NaechsteAusfuehrung(next, date);
        // A schedule that does not advance would never end.
        if (next <= date)
            break;
        date = next;
    }
}

// Each occurrence becomes its own row of the same entry, so a repeated order appears several times
// and every row opens that entry. Their final place comes from the sort in AddClosingItem.
void TKontoVerlaufCommand::AddPlannedEntry(TEigenkonto* account, TKontoeintrag* entry, DMYLong end)
{
    ProjectOccurrences(account, entry, fStart, end, fHeute, fNaechsterArbeitstag, true,
                       [&](DMYLong booking, DMYLong value, DMYLong textDate) {
                           fItems->AddEntryItem(account, fWaehrung, kVerlaufEintrag,
                                                entry->GetVerwendungszweckFuerDatum(textDate), value, booking,
                                                entry);
                       });
}

// Must run after all accounts are loaded. It sorts first, then computes balances and headings over
// all rows, and only then adds the closing row, which so stays out of both.
void TKontoVerlaufCommand::AddClosingItem()
{
    fItems->Sort();
    const double total = fItems->ComputeBalances(0, true);
    DMYLong date = fEnd;
    // With an open end the closing row takes the date of the last row, or today if there is none.
    if (date == 0)
        date = fItems->GetSize() > 0 ? static_cast<TKontoVerlaufItem*>(fItems->Last())->fBuchungsdatum : fHeute;
    auto* item = new TKontoVerlaufItem();
    item->InitKontoVerlaufItem(nullptr, nullptr, false, kVerlaufSchluss, res::GetIndString(kKontoVerlaufTexte, 2),
                               date, date, fWaehrung);
    // The total goes into fSaldo while fBetrag stays 0, so a later sum over the amounts, as in the
    // chart, is not doubled.
    item->fSaldo = total;
    fItems->TList::InsertLast(item);
}

// Replaces an open end by a fixed date counted from today, since unlimited orders would otherwise
// be projected without a useful limit. Then it puts the dates in order: 10 May to 3 May becomes 3
// May to 10 May.
void NormalizeRange(DMYLong& start, DMYLong& end)
{
    if (end == kOpenEndDate)
        end = AddToDate(0, 0, 5, Today(), false);
    if (end < start)
        std::swap(start, end);
}

// Returns false when the dialog is left without OK, and then `start` and `end` keep their values.
// `read` runs after OK while the window still exists, so callers can fetch further controls there.
bool PosePeriodDialog(int16_t viewID, TEvtHandler* context, int16_t rangeCode, DMYLong today, DMYLong& start,
                      DMYLong& end, const std::function<void(TView* dialog)>& read)
{
    TWindow* window = NewWindowFromViewResource(viewID, nullptr);
    if (!window)
        Failure(kNilObjectFailure, 0);
    // Closes the window on every way out, including a failure in `read` or a missing dialog view.
    struct Closer {
        TWindow* window;
        ~Closer() { window->Close(); }
    } closer{window};
    if (auto* view = dynamic_cast<TView*>(context))
        if (auto* parent = dynamic_cast<TWindow*>(view->GetWindow()))
            window->SetParentWindow(parent, 2);
    auto* dialog = dynamic_cast<TVerlaufZeitraumDialogView*>(window->FindSubView(Id("DLOG")));
    FailNil(dialog);
    if (auto* popup = dynamic_cast<TSearchDatePopup*>(dialog->FindSubView(Id("ZEIT"))))
        popup->SetRange(rangeCode, false, today, 0, 0);
    // Takes the preset period once by hand. If the user presses OK without touching the popup no
    // event is sent, and the fields would otherwise not hold the range shown.
    dialog->TakePeriod();
    if (dialog->PoseModally() != Id("OK  "))
        return false;
    start = dialog->fStart;
    end = dialog->fEnd;
    NormalizeRange(start, end);
    read(dialog);
    return true;
}

bool TKontoVerlaufCommand::AskPeriod()
{
    return PosePeriodDialog(kVerlaufZeitraumDialog, fContext, 6, fHeute, fStart, fEnd, [this](TView* dialog) {
        auto* currency = dynamic_cast<TCtlMgr*>(dialog->FindSubView(Id("WAHR")));
        // A dialog without the currency control means euro, as does the control's first choice.
        fWaehrung = !currency || currency->GetValue() == 1 ? kWaehrungEUR : kWaehrungDEM;
    });
}

void SetupRowListView(TItemListView* view, int16_t stringList)
{
    TextStyle style;
    // A pane computed again lets its previous handler go first.
    if (view->fPrintHandler)
        view->fPrintHandler->Free();
    NewStdHeaderFooterPrintHandler(nullptr, view, style, 50, 0, 50, 20, stringList);
    for (int16_t row = 1; row <= view->fRowCount; ++row)
        if (TItem* item = view->ItemOfRow(row))
            view->SetItemRowHeight(row, 1, item->GetItemID());
}

void TKontoVerlaufCommand::SetupListView(TItemListView* view)
{
    SetupRowListView(view, kKontoVerlaufDruckTexte);
}

// Takes over the rows in every case, so the caller must not free them afterwards, even after a
// failure. Until the list view has them they are freed here; later, closing the window takes care
// of them.
void OpenRowsWindow(int16_t viewID, TItemList* rows, DMYLong start, DMYLong end, int16_t stringList,
                    const std::function<void(TWindow* window)>& prepare)
{
    TWindow* window = NewWindowFromViewResource(viewID, nullptr);
    if (!window) {
        rows->FreeAllElements();
        rows->Free();
        Failure(kNilObjectFailure, 0);
    }
    auto* list = dynamic_cast<TItemListView*>(window->FindSubView(Id("ITEM")));
    if (!list) {
        rows->FreeAllElements();
        rows->Free();
        window->Close();
        Failure(kNilObjectFailure, 0);
    }
    // From here the list view owns the rows and frees them with the window.
    list->SetItemList(rows, false);
    try {
        // The caller's preparation runs before the window opens, so settings such as the credit
        // limit are there when the first event arrives.
        prepare(window);
        SetupRowListView(list, stringList);
    } catch (...) {
        window->Close();
        throw;
    }
    std::string title;
    window->GetTitle(title);
    window->SetTitle(title + " " + DateRangeToStr(start, end));
    if (gCurrentDatabase)
        gCurrentDatabase->RegisterWindow(window);
    window->Open();
}

void TKontoVerlaufCommand::ShowResult(double kreditlinie)
{
    TKontoVerlaufItemList* rows = fItems;
    // Cleared before the call because OpenRowsWindow also frees the rows when it fails; Free would
    // otherwise free them a second time.
    fItems = nullptr;
    OpenRowsWindow(kKontoVerlaufWindow, rows, fStart, fEnd, kKontoVerlaufDruckTexte, [kreditlinie](TWindow* window) {
        if (auto* panel = dynamic_cast<TKontoVerlaufDialogView*>(window->FindSubView(Id("dlog"))))
            panel->fKreditlinie = kreditlinie;
    });
}

// Exchanges the rows of a view that stays open. The old list is detached, then freed, and the old
// print handler goes before the new rows are set. Call SetupRowListView afterwards, since the view
// has no handler until then.
void ReplacePaneRows(TItemListView* list, TItemList* rows)
{
    TItemList* previous = list->fItemList;
    list->SetItemList(nullptr, false);
    if (previous) {
        previous->FreeAllElements();
        previous->Free();
    }
    if (list->fPrintHandler)
        list->fPrintHandler->Free();
    list->SetItemList(rows, false);
}

// ---- the main window's history pane

void CollectPaneAccounts(TView* pane, TList* accounts)
{
    TView* control = pane->FindSubView(Id("KONT"));
    // -1 stands for a pane without an account control and leads, like any negative choice, to all
    // accounts that count in the total. 0 means no account, and a positive number is an account
    // id.
    int32_t choice = -1;
    // Within this condition and its else branch `accounts` means the popup and hides the list
    // parameter; the lines below use the list again.
    if (auto* accounts = dynamic_cast<TEigenkontoPopup*>(control))
        choice = accounts->GetAccountID();
    else if (auto* popup = dynamic_cast<TCtlMgr*>(control))
        choice = popup->Get32BitValue();
    if (choice == 0)
        return;
    if (choice > 0) {
        // The reference obtained here passes to the list and is released with it. An unknown id
        // leaves the list empty and does not fall back to all accounts.
        if (TEigenkonto* account = GetEigenkontoByID(choice))
            accounts->InsertLast(account);
        return;
    }
    CollectKontenInSumme(accounts);
}

void CollectKontenInSumme(TList* accounts)
{
    if (!gKontoMessenger)
        return;
    for (int16_t i = 1; i <= gKontoMessenger->OwnAccountCount(); ++i)
        if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(i, true)) {
            // Accounts with the option keep their reference in the list; the others must be
            // released here, as nothing else holds on to them.
            if (account->IsOptionKSUM())
                accounts->InsertLast(account);
            else
                ReleaseEntity(account);
        }
}

// Without the period popup the range is 0 to 0, which asks for neither an opening row nor planned
// entries.
void TakePaneRange(TView* pane, DMYLong& start, DMYLong& end)
{
    start = end = 0;
    if (auto* popup = dynamic_cast<TSearchDatePopup*>(pane->FindSubView(Id("ZEIT"))))
        popup->GetRange(start, end);
    NormalizeRange(start, end);
}

void TMainItemKontoVerlaufCommand::InitMainItemKontoVerlaufCommand(TEvtHandler* pane)
{
    InitKontoVerlaufCommand(kKontoVerlaufCommandNumber, pane);
}

// Makes a list even when the context is no view, so the base class's reading of a grid selection
// doesn't come into play.
void TMainItemKontoVerlaufCommand::CollectAccounts()
{
    if (fKonten)
        return;
    fKonten = NewList();
    if (auto* pane = dynamic_cast<TView*>(fContext))
        CollectPaneAccounts(pane, fKonten);
}

// Reads the period from the pane's own controls, so nothing is asked and the command always goes
// on. The pane shows euro only.
bool TMainItemKontoVerlaufCommand::AskPeriod()
{
    if (auto* pane = dynamic_cast<TView*>(fContext))
        TakePaneRange(pane, fStart, fEnd);
    fWaehrung = kWaehrungEUR;
    return true;
}

void TMainItemKontoVerlaufCommand::ShowResult(double kreditlinie)
{
    auto* pane = dynamic_cast<TView*>(fContext);
    FailNil(pane);
    // List, mode control and panel may lie beside the pane, so they are sought from its superview.
    // All are checked before the rows are handed over; after a failure up to that point the
    // command still owns and frees them.
    TView* host = pane->fSuperView ? pane->fSuperView : pane;
    auto* list = dynamic_cast<TItemListView*>(host->FindSubView(Id("ITEM")));
    auto* mode = dynamic_cast<TCtlMgr*>(host->FindSubView(Id("picm")));
    if (!list || !mode)
        Failure(kNilObjectFailure, 0);
    auto* panel = dynamic_cast<TKontoVerlaufDialogView*>(pane);
    if (!panel)
        panel = dynamic_cast<TKontoVerlaufDialogView*>(host->FindSubView(Id("dlog")));
    FailNil(panel);
    panel->fKreditlinie = kreditlinie;
    // The view owns the rows from here, hence the cleared pointer. The chart is drawn last because
    // ShowChart reads the rows from the view.
    ReplacePaneRows(list, fItems);
    fItems = nullptr;
    SetupListView(list);
    if (gCurrentDatabase)
        if (TView* window = pane->GetWindow())
            gCurrentDatabase->RegisterWindow(window);
    panel->ShowChart(panel, "", false, mode->GetValue());
}

// ---- the overview chart

void TMainDBKontoVerlaufCommand::InitMainDBKontoVerlaufCommand(TEvtHandler* chart)
{
    InitKontoVerlaufCommand(kKontoVerlaufCommandNumber, chart);
}

void TMainDBKontoVerlaufCommand::CollectAccounts()
{
    if (fKonten)
        return;
    fKonten = NewList();
    CollectKontenInSumme(fKonten);
}

// A fixed span of seven days either side of today. As the end lies in the future, planned entries
// are always included.
bool TMainDBKontoVerlaufCommand::AskPeriod()
{
    fStart = AddToDate(-7, 0, 0, fHeute, false);
    fEnd = AddToDate(7, 0, 0, fHeute, false);
    fWaehrung = kWaehrungEUR;
    return true;
}

void TMainDBKontoVerlaufCommand::ShowResult(double kreditlinie)
{
    auto* chart = dynamic_cast<TDateValueChartView*>(fContext);
    FailNil(chart);
    // Mode 3 draws only the total and no legend. The graphs take amounts and dates from the rows,
    // so fItems stays with the command and goes when it is freed.
    FillVerlaufChart(chart, fItems, "", kreditlinie, 3);
    chart->Invalidate();
}

namespace {

// Runs the whole command within the call and reports the period it used. If it fails, `from` and
// `to` are left as they were.
void DrawOverviewHistory(TView* chart, DMYLong& from, DMYLong& to)
{
    auto* command = new TMainDBKontoVerlaufCommand();
    command->InitMainDBKontoVerlaufCommand(chart);
    try {
        command->DoIt();
        from = command->fStart;
        to = command->fEnd;
    } catch (...) {
        command->Free();
        throw;
    }
    command->Free();
}

} // namespace

// Has to run before a history window or pane is built from its view resource, because the view
// classes are found there by their registered names.
void InitUKontoverlauf()
{
    LoadMarkerText();
    for (const TClassRef* ref :
         {&TKontoVerlaufItemListView::ClassRef(), &TVerlaufZeitraumDialogView::ClassRef(),
          &TKontoVerlaufDialogView::ClassRef(), &TMainDateValueChartView::ClassRef()})
        RegisterClassName(*ref);
    // Hands the overview a function to call, so the code that draws there needs no knowledge of
    // the commands in this unit.
    SetBalanceHistoryDrawer(&DrawOverviewHistory);
}

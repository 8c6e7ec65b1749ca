/*
 * Sums account entries and account balances into rows and shows them in a list window. A command
 * first fills its TSummeEntityList with title, header and total rows, then gives the list away to
 * OpenSummeWindow, which attaches it to the window's view. Amounts are added at the lowest total
 * row and climb through fParent, so a parent row is created before its children but inserted after
 * them. The forecast command reuses the balance command's flow and first asks for a target date.
 * Entries and accounts are held with one use each, which the command's cleanup gives back.
 */
#include "USummeCommand.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEigenkontoKarteiView.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UHFPrintHandler.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragListen.h"
#include "USystemGlue.h"
#include "UViewResources.h"
#include "UWaehrung.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

// The five row classes build on each other and each adds columns behind those of its base: 1
// column for the name, then 2 with the count, 4 with the amounts, 6 with the Skonto amounts and 14
// with the blocked and remaining ones. Column numbers therefore mean the same in each of them.
MA_DEFINE_CLASS(TSummeItem, TEntity)
MA_DEFINE_CLASS(TSummeAnzahlItem, TSummeItem)
MA_DEFINE_CLASS(TSummeBetragItem, TSummeAnzahlItem)
MA_DEFINE_CLASS(TSummeBetragMitSkontoItem, TSummeBetragItem)
MA_DEFINE_CLASS(TSummeGesperrtItem, TSummeBetragMitSkontoItem)
MA_DEFINE_CLASS(TSummeList, TSortedList)
MA_DEFINE_CLASS(TSummeEntityList, TEntityList)
MA_DEFINE_CLASS(TSummeListView, TDragCopyEntityListView)
MA_DEFINE_CLASS(TSummeCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TSummeKontostandCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TCalcKontostandCommand, TSummeKontostandCommand)

namespace {

// Also raised when a window has no list view, the date dialog does not open or a command finds no
// selection, so it does not always mean that memory ran out.
constexpr int32_t kSummeMemFull = -108;
// Upper limit of leading blanks in the name column. At five blanks a level it is reached at level
// 6.
constexpr int16_t kMaxEinrueckung = 30;
constexpr uint32_t kSummeDateItem = 0x44415445; // 'DATE'
constexpr uint32_t kSummeDialogItem = 0x444C4F47;     // 'DLOG'
constexpr uint32_t kSummeOKItem = 0x4F4B2020;         // 'OK  '
// The date dialog stands over the window of the command's view.
constexpr int32_t kDialogOverParent = 2;

// Incremented before use, so the first row gets 1. The value 0 is left to the rows that NewEntity
// makes.
int32_t gNextSummeItemID = 0;

// Creates an object by its class reference and fails instead of returning null, so callers use the
// result without a test. The object still needs its own Init call afterwards.
template <typename T>
T* NewSummeObject()
{
    auto* object = static_cast<T*>(NewObjectOfClass(&T::ClassRef()));
    FailNil(object);
    return object;
}

void AmountText(TSummeBetragItem* row, int16_t format, double amount, std::string& text)
{
    row->FormatBetrag(text, format, amount);
}

} // namespace

int32_t NextSummeItemID() { return ++gNextSummeItemID; }

// ---- rows

void TSummeItem::InitSummeItem(TEntityList* owner, int16_t level, const std::string& name)
{
    // At most 255 bytes of the name are kept; a shorter or empty one stays as it is.
    fName = name.substr(0, 255);
    fLevel = level;
    // The theme's application font gives number, size and face.
    int16_t size = -1;
    uint8_t face = 0;
    // The call fills in size and face as well as returning the number, so both may be copied into
    // the style only after it.
    fStyle.fontNumber = GetFontNumber("A", size, face);
    fStyle.size = size;
    fStyle.face = face;
    GetStandardRGBColor(15, fStyle.color);
    IEntity(kSummeItemType, NextSummeItemID(), owner, kStoredEntityTag, false, true);
    SetReadOnly(true);
}

// Each row class copies its base's fields first and then its own. The cast lets a source of a less
// derived class pass: the receiver then takes over just the fields the two have in common.
void TSummeItem::CopyFrom(TEntity* other)
{
    TEntity::CopyFrom(other);
    if (auto* row = dynamic_cast<TSummeItem*>(other)) {
        fName = row->fName;
        fLevel = row->fLevel;
    }
}

void TSummeItem::GetColumnText(int16_t field, int16_t, std::string& text)
{
    text.clear();
    if (field == 1) {
        // Level 1 gives 5 blanks and level 3 gives 15; level 7 would give 35 and is cut to 30. The
        // lower bound matters too, as a negative level would turn into a huge length in the cast
        // to size_t.
        text.assign(static_cast<size_t>(std::clamp<int32_t>(fLevel * 5, 0, kMaxEinrueckung)), ' ');
        text += fName;
    }
}

void TSummeItem::GetColumnTitle(int16_t field, std::string& text)
{
    text = res::GetIndString(kSummeSpaltenTitel, field);
}

int16_t TSummeItem::GetColumnCount() { return 1; }

// Size and face go in as local copies, so whatever the lookup writes back to them is dropped. Only
// the font number changes, and a bold total row stays bold when the user picks another font.
void TSummeItem::SetFontName(const std::string& fontName)
{
    int16_t size = fStyle.size;
    uint8_t face = fStyle.face;
    fStyle.fontNumber = GetFontNumber(fontName, size, face);
}

void TSummeItem::SetFontNumber(int16_t fontNumber) { fStyle.fontNumber = fontNumber; }
void TSummeItem::SetFontSize(int16_t size) { fStyle.size = size; }
void TSummeItem::SetFace(uint8_t face) { fStyle.face = face; }
void TSummeItem::SetColor(const RGBColor& color) { fStyle.color = color; }

// The parent is the row this one is summed into, null for a row that stands at the top. No use of
// it is counted here, so it has to stay alive as long as entries are still being added below it.
void TSummeAnzahlItem::InitSummeAnzahlItem(TEntityList* owner, TSummeAnzahlItem* parent, int16_t level,
                                           const std::string& name)
{
    fCount = 0;
    fParent = parent;
    InitSummeItem(owner, level, name);
}

void TSummeAnzahlItem::CopyFrom(TEntity* other)
{
    TSummeItem::CopyFrom(other);
    if (auto* row = dynamic_cast<TSummeAnzahlItem*>(other)) {
        fCount = row->fCount;
        // The copy points to the same parent as its source, so anything added to the copy would
        // climb into that parent as well.
        fParent = row->fParent;
    }
}

void TSummeAnzahlItem::GetColumnText(int16_t field, int16_t format, std::string& text)
{
    if (field != 2) {
        TSummeItem::GetColumnText(field, format, text);
        return;
    }
    // A negative count marks a row for which a number of entries makes no sense, and its column
    // stays blank. The forecast's balance row sets -1 for this; a count of 0 is shown as "0".
    text = fCount < 0 ? std::string() : std::to_string(fCount);
}

int16_t TSummeAnzahlItem::GetColumnCount() { return 2; }

void TSummeAnzahlItem::AddEntry(TKontoeintrag*) { AddCount(1); }

// Climbs to the top of the parent chain. One entry added to a kind total whose parents are an
// account total and a grand total raises three counters by 1.
void TSummeAnzahlItem::AddCount(int16_t n)
{
    fCount += n;
    if (fParent)
        fParent->AddCount(n);
}

// The display defaults are signed amounts in the form chosen by fSignSuffix. The fields are set
// before the inherited init runs, which links the row to its parent and gives it its number.
void TSummeBetragItem::InitSummeBetragItem(TEntityList* owner, TSummeAnzahlItem* parent, int16_t level,
                                           const std::string& name)
{
    fShowAbsolute = false;
    fSignSuffix = true;
    fDEM = 0;
    fEUR = 0;
    InitSummeAnzahlItem(owner, parent, level, name);
}

void TSummeBetragItem::CopyFrom(TEntity* other)
{
    TSummeAnzahlItem::CopyFrom(other);
    if (auto* row = dynamic_cast<TSummeBetragItem*>(other)) {
        fShowAbsolute = row->fShowAbsolute;
        fSignSuffix = row->fSignSuffix;
        fDEM = row->fDEM;
        fEUR = row->fEUR;
    }
}

void TSummeBetragItem::GetColumnText(int16_t field, int16_t format, std::string& text)
{
    switch (field) {
    case 3:
        AmountText(this, format, fDEM, text);
        break;
    case 4:
        AmountText(this, format, fEUR, text);
        break;
    default:
        TSummeAnzahlItem::GetColumnText(field, format, text);
        break;
    }
}

int16_t TSummeBetragItem::GetColumnCount() { return 4; }

// Amounts are in cents. With fShowAbsolute the sign is dropped before formatting, so the signed
// form then gets a positive number. Formats other than 1 and 2 take the plain form and ignore
// fSignSuffix.
void TSummeBetragItem::FormatBetrag(std::string& text, int16_t format, double amount)
{
    if (fShowAbsolute && amount < 0)
        amount = -amount;
    if (format == 1 || format == 2)
        text = fSignSuffix ? CentsToSignedBetragStr(amount) : CentsToBetragStr(amount);
    else
        text = CentsToPlainStr(amount);
}

// Amount and count climb separately. A caller that uses AddBetrag alone, as the balance rows do,
// changes the sums of the parents but leaves their counts as they were.
void TSummeBetragItem::AddEntry(TKontoeintrag* entry)
{
    AddBetrag(entry->GetBetragSigned(kWaehrungDEM), entry->GetBetragSigned(kWaehrungEUR));
    AddCount(1);
}

void TSummeBetragItem::AddBetrag(double dem, double eur)
{
    // Sums never carry fractions of a cent, whatever the model supplies.
    fDEM += RoundDouble(dem);
    fEUR += RoundDouble(eur);
    // The unrounded amounts are passed on and each level rounds them for itself. As each level
    // rounds the same value, 1050.4 adds 1050 to the row and to its parents alike, and the totals
    // stay equal to the sum of their rows. A parent without amount columns ends the climb.
    if (auto* parent = dynamic_cast<TSummeBetragItem*>(fParent))
        parent->AddBetrag(dem, eur);
}

void TSummeBetragMitSkontoItem::InitSummeBetragMitSkontoItem(TEntityList* owner, TSummeAnzahlItem* parent,
                                                             int16_t level, const std::string& name)
{
    fSkontoDEM = 0;
    fSkontoEUR = 0;
    InitSummeBetragItem(owner, parent, level, name);
}

void TSummeBetragMitSkontoItem::CopyFrom(TEntity* other)
{
    TSummeBetragItem::CopyFrom(other);
    if (auto* row = dynamic_cast<TSummeBetragMitSkontoItem*>(other)) {
        fSkontoDEM = row->fSkontoDEM;
        fSkontoEUR = row->fSkontoEUR;
    }
}

void TSummeBetragMitSkontoItem::GetColumnText(int16_t field, int16_t format, std::string& text)
{
    switch (field) {
    case 5:
        AmountText(this, format, fSkontoDEM, text);
        break;
    case 6:
        AmountText(this, format, fSkontoEUR, text);
        break;
    default:
        TSummeBetragItem::GetColumnText(field, format, text);
        break;
    }
}

int16_t TSummeBetragMitSkontoItem::GetColumnCount() { return 6; }

void TSummeBetragMitSkontoItem::AddEntry(TKontoeintrag* entry)
{
    // Read once, so both currencies are valued for the same day even if midnight passes between
    // the two calls.
    const DMYLong today = Today();
    // The payable amount comes in currency units while the rows keep cents: 12.34 becomes 1234.
    // AddSkontoBetrag rounds the product, which removes the small error the multiplication may
    // leave.
    AddSkontoBetrag(100.0 * entry->GetZahlbetragEinheitenSigned(kWaehrungDEM, today),
                    100.0 * entry->GetZahlbetragEinheitenSigned(kWaehrungEUR, today));
    TSummeBetragItem::AddEntry(entry);
}

// Works as AddBetrag does for the Skonto pair. It climbs only as far as the parents have these
// fields, which is why the totals above a forecast row must be Skonto rows too.
void TSummeBetragMitSkontoItem::AddSkontoBetrag(double dem, double eur)
{
    fSkontoDEM += RoundDouble(dem);
    fSkontoEUR += RoundDouble(eur);
    if (auto* parent = dynamic_cast<TSummeBetragMitSkontoItem*>(fParent))
        parent->AddSkontoBetrag(dem, eur);
}

void TSummeGesperrtItem::InitSummeGesperrtItem(TEntityList* owner, TSummeAnzahlItem* parent, int16_t level,
                                               const std::string& name)
{
    fGesperrtDEM = fGesperrtEUR = fGesperrtSkontoDEM = fGesperrtSkontoEUR = 0;
    InitSummeBetragMitSkontoItem(owner, parent, level, name);
}

void TSummeGesperrtItem::CopyFrom(TEntity* other)
{
    TSummeBetragMitSkontoItem::CopyFrom(other);
    if (auto* row = dynamic_cast<TSummeGesperrtItem*>(other)) {
        fGesperrtDEM = row->fGesperrtDEM;
        fGesperrtEUR = row->fGesperrtEUR;
        fGesperrtSkontoDEM = row->fGesperrtSkontoDEM;
        fGesperrtSkontoEUR = row->fGesperrtSkontoEUR;
    }
}

// Columns 7 to 10 show the blocked part of columns 3 to 6, and columns 11 to 14 show what remains
// of them in the same order. Lower column numbers go to the base classes.
void TSummeGesperrtItem::GetColumnText(int16_t field, int16_t format, std::string& text)
{
    switch (field) {
    case 7:
        AmountText(this, format, fGesperrtDEM, text);
        break;
    case 8:
        AmountText(this, format, fGesperrtEUR, text);
        break;
    case 9:
        AmountText(this, format, fGesperrtSkontoDEM, text);
        break;
    case 10:
        AmountText(this, format, fGesperrtSkontoEUR, text);
        break;
    case 11:
        // The remaining amounts are worked out when drawn and stored nowhere, so they cannot fall
        // behind the sums. With 50000 cents in total and 12000 of them blocked, this column shows
        // the amount for 38000.
        AmountText(this, format, fDEM - fGesperrtDEM, text);
        break;
    case 12:
        AmountText(this, format, fEUR - fGesperrtEUR, text);
        break;
    case 13:
        AmountText(this, format, fSkontoDEM - fGesperrtSkontoDEM, text);
        break;
    case 14:
        AmountText(this, format, fSkontoEUR - fGesperrtSkontoEUR, text);
        break;
    default:
        TSummeBetragMitSkontoItem::GetColumnText(field, format, text);
        break;
    }
}

int16_t TSummeGesperrtItem::GetColumnCount() { return 14; }

// A blocked entry is counted in the ordinary sums first and then once more in the blocked ones.
// The blocked sums are thus a part of the totals, as the subtraction in columns 11 to 14 requires.
void TSummeGesperrtItem::AddEntry(TKontoeintrag* entry)
{
    TSummeBetragMitSkontoItem::AddEntry(entry);
    if (!entry->IsGesperrt())
        return;
    const DMYLong today = Today();
    AddGesperrtBetrag(entry->GetBetragSigned(kWaehrungDEM), entry->GetBetragSigned(kWaehrungEUR),
                      100.0 * entry->GetZahlbetragEinheitenSigned(kWaehrungDEM, today),
                      100.0 * entry->GetZahlbetragEinheitenSigned(kWaehrungEUR, today));
}

// All four amounts climb together in one call, rounded at each level like the other sums. Only the
// blocked part is passed here; the full amounts have already gone up by way of the inherited
// AddEntry.
void TSummeGesperrtItem::AddGesperrtBetrag(double dem, double eur, double skontoDEM, double skontoEUR)
{
    fGesperrtDEM += RoundDouble(dem);
    fGesperrtEUR += RoundDouble(eur);
    fGesperrtSkontoDEM += RoundDouble(skontoDEM);
    fGesperrtSkontoEUR += RoundDouble(skontoEUR);
    if (auto* parent = dynamic_cast<TSummeGesperrtItem*>(fParent))
        parent->AddGesperrtBetrag(dem, eur, skontoDEM, skontoEUR);
}

// ---- the sorted entries

void TSummeList::InitSummeList() { InitSortedList(); }

// Orders by account and within an account by kind, which brings the entries of a group next to
// each other. EachWithGroupBreaks depends on this order. Entries of the same account and kind
// count as equal. The casts are unchecked, so the list may hold nothing but TKontoeintrag objects.
int16_t TSummeList::Compare(TMAObject* a, TMAObject* b)
{
    auto* x = static_cast<TKontoeintrag*>(a);
    auto* y = static_cast<TKontoeintrag*>(b);
    const int32_t kontoX = x->GetEigenkontoID(), kontoY = y->GetEigenkontoID();
    // The IDs are compared, not subtracted, since a difference could overflow or be cut off in the
    // 16-bit result.
    if (kontoX != kontoY)
        return kontoX < kontoY ? -1 : 1;
    const int16_t artX = x->GetKind(), artY = y->GetKind();
    if (artX != artY)
        return artX < artY ? -1 : 1;
    return 0;
}

// Calls proc for each entry in list order and tells it whether an account or a kind begins. For
// account and kind pairs 7/2, 7/2, 7/5 and 9/5 the flags are true/true, false/false, false/true
// and true/true. There is no call after the last entry, so the caller closes the last group
// itself.
void TSummeList::EachWithGroupBreaks(GroupProc proc, void* data)
{
    // The start values stand for "no entry yet". This relies on -1 not being the ID of an account,
    // so that the first entry reports both breaks.
    int32_t previousKonto = -1;
    int32_t previousArt = -1;
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* entry = static_cast<TKontoeintrag*>(At(i));
        const int32_t konto = entry->GetEigenkontoID();
        const int32_t art = entry->GetKind();
        const bool newAccount = konto != previousKonto;
        // A new account starts a new group even if the kind stays the same; otherwise entries of
        // two accounts would end up in one kind total.
        const bool newGroup = newAccount || art != previousArt;
        previousKonto = konto;
        previousArt = art;
        proc(newAccount, newGroup, entry, data);
    }
}

// ---- the row list

void TSummeEntityList::InitSummeEntityList(TEntityList*, int16_t windowNumber)
{
    // Kept because GetSettingsKey uses it to tell the column layouts of the different sum windows
    // apart.
    fWindowNumber = windowNumber;
    InitEntityList(kSummeItemType, nullptr, true, true, true, 0, 0, TKeySpec{});
    SetReadOnly(true);
}

void TSummeEntityList::Free()
{
    // The prototype is one of the rows, which the list releases itself.
    if (fPrototype && IdentityIndexOf(fPrototype) > 0) {
        // With the pointer cleared the inherited cleanup finds no prototype and leaves the row to
        // the list. The record image is separate from the row and so has to be disposed of here.
        fPrototype = nullptr;
        DisposeRecordImage(fPrototypeRecord);
        fPrototypeRecord = nullptr;
    }
    TEntityList::Free();
}

// Rows are found by identity. Two rows may carry the same name, such as the same kind under two
// accounts, and must not be taken for each other.
int32_t TSummeEntityList::IndexOf(TMAObject* element) { return TList::IdentityIndexOf(element); }

// Returns the row itself and makes it the prototype, so no record is loaded for it. An index
// without a row falls through to the inherited lookup.
TEntity* TSummeEntityList::EntityAt(int32_t index)
{
    if (TEntity* row = ElementAt(index)) {
        // A prototype that is not among the rows belongs to nobody else and is disposed of before
        // the pointer is overwritten. One that is a row must survive, as the list still owns it.
        if (fPrototype && IdentityIndexOf(fPrototype) == 0)
            DisposePrototype();
        fPrototype = row;
        fPrototypeIndex = index;
        return row;
    }
    return TEntityList::EntityAt(index);
}

// Makes a blank row with the number 0 and draws none from the counter. Unlike NewSummeObject it
// may return null, which the caller has to expect.
TEntity* TSummeEntityList::NewEntity()
{
    auto* row = static_cast<TSummeItem*>(NewObjectOfClass(&TSummeItem::ClassRef()));
    if (row) {
        row->fLevel = 0;
        row->IEntity(kSummeItemType, 0, this, kStoredEntityTag, false, false);
        row->SetReadOnly(true);
    }
    return row;
}

void TSummeEntityList::GetColumnTitle(int16_t field, std::string& text)
{
    text = res::GetIndString(kSummeSpaltenTitel, field);
}

namespace {

struct ZeilenMass {
    int16_t height;
    int16_t baseline;
};

// Rounds each font measure to whole units and puts half of the leading above the text. Measures of
// 11.6, 3.2 and 2.6 become 12, 3 and 3, which gives a height of 18 and a baseline of 13. Adding
// 0.5 and cutting off rounds correctly only for values that are not negative.
ZeilenMass MeasureStyle(const TextStyle& style)
{
    const cg::FontMetrics metrics = cg::MeasureFont(FontOfStyle(style));
    const int32_t ascent = static_cast<int32_t>(metrics.ascent + 0.5f);
    const int32_t descent = static_cast<int32_t>(metrics.descent + 0.5f);
    const int32_t leading = static_cast<int32_t>(metrics.leading + 0.5f);
    return {static_cast<int16_t>(ascent + descent + leading), static_cast<int16_t>(ascent + leading / 2)};
}

} // namespace

// Selecting a row also moves its text style and its measures into the list view. Style, line
// height and baseline have to change together, or a bold or larger row would be placed with the
// measures of the row before it.
void TSummeEntityList::SetPrototype(int32_t index)
{
    TEntityList::SetPrototype(index);
    EnsurePrototype();
    auto* row = dynamic_cast<TSummeItem*>(fPrototype);
    if (!row || !fListView)
        return;
    // Each row is drawn in its own text style.
    fListView->fTextStyle = row->fStyle;
    fListView->fMeasuringStyle = row->fStyle;
    const ZeilenMass mass = MeasureStyle(row->fStyle);
    fListView->fLineHeight = mass.height;
    fListView->fBaseline = mass.baseline;
}

// Rebuilds the rows of the view from the list, one at a time because each has the height of its
// own style. It has to run after the list is attached and again after a change of font or size. A
// row of another class gets the view's current line height.
void TSummeEntityList::UpdateViewRowCount()
{
    if (!fListView)
        return;
    if (fListView->fRowCount > 0)
        fListView->DeleteRows(1, fListView->fRowCount);
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* row = dynamic_cast<TSummeItem*>(ElementAt(i));
        const int16_t height = row ? MeasureStyle(row->fStyle).height : fListView->fLineHeight;
        fListView->InsertRows(static_cast<int16_t>(fListView->fRowCount + 1), 1,
                              static_cast<int16_t>(height + fListView->fRowGap));
    }
    fListView->Invalidate();
}

// ---- the list view

void TSummeListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                      int32_t length, int32_t& position)
{
    // The inherited init runs first so that the settings below override what it has set.
    TDragCopyEntityListView::InitFromResource(document, superview, record, length, position);
    NewStdHeaderFooterPrintHandler(document, this, fTextStyle, 60, 0, 60, 40, kSummeDruckTexte);
    fSaveColumnSettings = true;
    fDrawRowSeparators = false;
    fDrawColumnSeparators = false;
    if (const cg::Color* background = GetStandardCGColor(0))
        SetBackgroundColor(background);
}

void TSummeListView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell)
{
    if (cell.h != 1 || !context) {
        TDragCopyEntityListView::DrawCell(context, rect, cell);
        return;
    }
    // The name column is plain text: no sort-column or selection shading.
    const float dx = static_cast<float>(fColumnGap) / 2, dy = static_cast<float>(fRowGap) / 2;
    // Takes half of the column and row gap off each side. In a cell of 100 by 20 with gaps of 4
    // and 2 the text area starts 2 to the right and 1 down and measures 96 by 18. The lower bound
    // keeps a cell narrower than its gap from getting a negative size.
    const CGRect inner{{rect.origin.x + dx, rect.origin.y + dy},
                       {std::max(0.0f, rect.size.width - 2 * dx), std::max(0.0f, rect.size.height - 2 * dy)}};
    std::string text;
    GetCellTextFor(text, 1, cell);
    DrawTextLine(context, text, inner, GetColumnJustification(cell));
}

// The rows are computed sums, so there is nothing to delete or to open. Both requests get the
// shared command that changes nothing.
TCommand* TSummeListView::MakeDeleteCommand(int16_t) { return gNoChangesCommand; }

TCommand* TSummeListView::MakeOpenCommand(int16_t) { return gNoChangesCommand; }

void TSummeListView::GetSettingsKey(ListSettingsKey& key)
{
    TDragCopyEntityListView::GetSettingsKey(key);
    // Each kind of sum window keeps its own column layout: every window of
    // the resources is called 'wind', so its number tells the kinds apart.
    if (auto* rows = dynamic_cast<TSummeEntityList*>(fEntityList))
        key.subKey = rows->fWindowNumber;
    else if (TWindow* window = dynamic_cast<TWindow*>(GetWindow()))
        key.subKey = static_cast<int32_t>(window->fIdentifier);
}

void TSummeListView::ApplyColumnSettings(const ListDisplaySettingsRecord& settings, bool redraw)
{
    // The inherited part is told not to redraw, because the rows still have their old fonts and
    // heights at this point.
    TDragCopyEntityListView::ApplyColumnSettings(settings, false);
    auto* rows = dynamic_cast<TSummeEntityList*>(fEntityList);
    if (!rows)
        return;
    // The stored font name begins with a length byte, followed by that many characters. An empty
    // name or a size of 0 leaves the rows' own values in place.
    const std::string fontName(reinterpret_cast<const char*>(settings.fontName + 1), settings.fontName[0]);
    for (int32_t i = 1; i <= rows->GetSize(); ++i) {
        if (auto* row = dynamic_cast<TSummeItem*>(rows->At(i))) {
            if (!fontName.empty())
                row->SetFontName(fontName);
            if (settings.fontSize > 0)
                row->SetFontSize(settings.fontSize);
        }
    }
    // New fonts and sizes change the row heights, so the view's rows have to be measured again.
    rows->UpdateViewRowCount();
    if (redraw)
        Invalidate();
}

// ---- shared by the commands

std::string SummeTitelZu(int16_t list, int16_t item, DMYLong date, TimeLong time)
{
    // The text may hold ^0 for the date and ^1 for the time. Other placeholders pass through
    // unchanged; the forecast title uses this and fills in ^2 afterwards.
    std::string title = res::GetIndString(list, item);
    ReplaceSubstring(title, "^0", DateToString(date));
    // A 24-hour clock: the formatter's "hh" would show 14:05 as 02:05.
    ReplaceSubstring(title, "^1", FormatTimeWithPattern("HH:mm", time));
    return title;
}

std::string SummeTitel(int16_t list, int16_t item) { return SummeTitelZu(list, item, Today(), CurrentTime()); }

// Takes over the list in success and in failure. The caller has to clear its own pointer before
// the call, or the rows would be released twice.
void OpenSummeWindow(TSummeEntityList* rows, const std::string& title, bool selectFirst)
{
    try {
        rows->OpenListWindow(title, false, nullptr);
        if (!rows->fListView)
            Failure(kSummeMemFull, 0);
        // The second argument makes the view the owner of the list, which the cleanup below checks
        // through fOwnsList. The row heights can be set up only after this step.
        rows->fListView->SetEntityList(rows, true);
        rows->UpdateViewRowCount();
        if (selectFirst && rows->GetSize() > 0)
            rows->fListView->SelectRow(1, false, true, true);
        // The rows are what the window is for: they take the commands (its
        // printing among them) from the start, not only after a click.
        if (auto* window = dynamic_cast<TWindow*>(rows->fListView->GetWindow()))
            window->SetTargetView(rows->fListView, false);
    } catch (...) {
        // A view that took the list frees it with its window.
        if (!rows->fListView || rows->fListView->fEntityList != rows || !rows->fListView->fOwnsList)
            rows->Free();
        throw;
    }
}

// Adds the brackets as soon as one of the two account columns is filled, and then prints both
// places: "Haus" with B and 17 gives "Haus (B; 17)", and with both empty it stays "Haus". The
// account must not be null.
std::string SummeKontoText(TEigenkonto* account)
{
    std::string text = account->GetBezeichnung();
    std::string bank, number;
    account->GetColumnText(2, 1, bank);
    account->GetColumnText(3, 1, number);
    if (!bank.empty() || !number.empty())
        text += " (" + bank + "; " + number + ")";
    return text;
}

// ---- the sums of the selected entries

void TSummeCommand::InitSummeCommand(int16_t command, TEvtHandler* view)
{
    // Both pointers are cleared before anything can fail, because Free looks at them even on a
    // half-built command.
    fEntries = nullptr;
    fRows = nullptr;
    try {
        InitNoChangesCommand(command, view, nullptr, nullptr);
        fEntries = NewSummeObject<TSummeList>();
        fEntries->InitSummeList();
        fRows = NewSummeObject<TSummeEntityList>();
        fRows->InitSummeEntityList(nullptr, kSummeWindow);
    } catch (...) {
        // A failed init frees the command itself. The caller must neither use nor free it again,
        // and NewSummeCommand therefore has no handler of its own.
        Free();
        throw;
    }
}

void TSummeCommand::Free()
{
    if (fEntries) {
        // The list holds one use of each entry, taken over from the selection. These are given
        // back before the list that leads to them goes away.
        ReleaseAllEntities(fEntries);
        fEntries->Free();
        fEntries = nullptr;
    }
    if (fRows) {
        fRows->Free();
        fRows = nullptr;
    }
    TNoChangesCommand::Free();
}

// The row is given fRows as its owner but is not inserted, so the caller has to insert or release
// it. This works only while fRows is set, that is, before the list is handed to the window.
TSummeItem* TSummeCommand::NewHeaderItem(int16_t level, const std::string& name)
{
    auto* row = NewSummeObject<TSummeItem>();
    row->InitSummeItem(fRows, level, name);
    return row;
}

TSummeGesperrtItem* TSummeCommand::NewTotalItem(TSummeAnzahlItem* parent, int16_t level, const std::string& name)
{
    auto* row = NewSummeObject<TSummeGesperrtItem>();
    row->InitSummeGesperrtItem(fRows, parent, level, name);
    return row;
}

namespace {

// State of one pass over the sorted entries. A total pointer that is not null stands for a row
// still being summed and not yet in the list. Whoever inserts the row clears the pointer, so the
// cleanup after a failure releases just the rows that no list holds.
struct SummeWalk {
    TSummeCommand* command;
    TSummeGesperrtItem* grandTotal;
    TSummeGesperrtItem* accountTotal = nullptr;
    TSummeGesperrtItem* kindTotal = nullptr;
};

// Totals stand below what they sum, so a group is closed only when the next one begins. Account 7
// with kinds 2 and 5 followed by account 9 with kind 2 gives header 7, kind 2, kind 5, total 7,
// header 9. FillRows then adds the open kind 2, total 9 and the grand total.
void SummeSchritt(bool newAccount, bool newGroup, TKontoeintrag* entry, void* data)
{
    auto& walk = *static_cast<SummeWalk*>(data);
    TSummeEntityList* rows = walk.command->fRows;
    // The kind total is closed before the account total, so that it lands above the account it
    // belongs to.
    if (newGroup && walk.kindTotal) {
        rows->InsertLast(walk.kindTotal);
        walk.kindTotal = nullptr;
    }
    if (newAccount) {
        if (walk.accountTotal) {
            rows->InsertLast(walk.accountTotal);
            walk.accountTotal = nullptr;
        }
        TEigenkonto* account = entry->GetEigenkonto();
        // An entry without an account still gets a group, under a fixed text from the resources.
        const std::string name = account ? SummeKontoText(account) : res::GetIndString(kSummeTexte, 4);
        TSummeItem* header = walk.command->NewHeaderItem(1, name);
        header->SetFace(kSummeFett | kSummeKursiv);
        rows->InsertLast(header);
        walk.accountTotal = walk.command->NewTotalItem(walk.grandTotal, 1, res::GetIndString(kSummeTexte, 3));
        walk.accountTotal->SetFace(kSummeFett | kSummeKursiv);
    }
    if (newGroup) {
        std::string kindText;
        entry->GetColumnText(1, 1, kindText);
        walk.kindTotal = walk.command->NewTotalItem(walk.accountTotal, 2, kindText);
    }
    // kindTotal is set here because the first entry reports a new group. This one call also raises
    // the account total and the grand total through the parent chain.
    walk.kindTotal->AddEntry(entry);
}

} // namespace

void TSummeCommand::DoIt()
{
    const std::string title = FillRows();
    TSummeEntityList* rows = fRows;
    // The list is given away before the window opens, since OpenSummeWindow also frees it on
    // failure. Otherwise this command's Free would release it again.
    fRows = nullptr;
    OpenSummeWindow(rows, title, false);
}

std::string TSummeCommand::FillRows()
{
    auto* view = dynamic_cast<TEntityTextGridView*>(fContext);
    TList* selection = view ? view->GetSelectedEntities() : nullptr;
    if (selection) {
        for (int32_t i = 1; i <= selection->GetSize(); ++i) {
            auto* entry = dynamic_cast<TKontoeintrag*>(selection->At(i));
            if (!entry)
                continue;
            // Entries of these two kinds are left out of the sums. Their use is given back at
            // once, as they never reach fEntries, whose contents Free releases.
            if (entry->GetKind() == kArtSaldo || entry->GetKind() == kArtKontoauszug)
                entry->Release();
            else
                fEntries->Insert(entry);
        }
        // Only the list object goes; the entries taken from it are now held by fEntries.
        selection->Free();
    }
    const std::string title = SummeTitel(kSummeTexte, 1);
    TSummeItem* titleRow = NewHeaderItem(0, title);
    titleRow->SetFace(kSummeFett);
    fRows->InsertLast(titleRow);
    // The grand total is created before the walk because the account totals need it as their
    // parent, yet it is inserted last.
    SummeWalk walk{this, NewTotalItem(nullptr, 0, res::GetIndString(kSummeTexte, 2))};
    walk.grandTotal->SetFace(kSummeFett);
    try {
        fEntries->EachWithGroupBreaks(&SummeSchritt, &walk);
    } catch (...) {
        // Totals that are still open are in no list yet, so freeing fRows would not reach them.
        ReleaseEntity(walk.kindTotal);
        ReleaseEntity(walk.accountTotal);
        ReleaseEntity(walk.grandTotal);
        throw;
    }
    // The last kind and the last account have no following break that would close them. With no
    // entries both pointers are null, and the window shows just the title and a grand total of
    // zero.
    if (walk.kindTotal)
        fRows->InsertLast(walk.kindTotal);
    if (walk.accountTotal)
        fRows->InsertLast(walk.accountTotal);
    fRows->InsertLast(walk.grandTotal);
    return title;
}

TSummeCommand* NewSummeCommand(int16_t command, TEvtHandler* entryListView)
{
    auto* result = NewSummeObject<TSummeCommand>();
    result->InitSummeCommand(command, entryListView);
    return result;
}

// ---- balances

void TSummeKontostandCommand::InitSummeKontostandCommand(int16_t command, TEvtHandler* view)
{
    fRows = nullptr;
    fKonten = nullptr;
    try {
        InitNoChangesCommand(command, view, nullptr, nullptr);
        fRows = NewSummeObject<TSummeEntityList>();
        fRows->InitSummeEntityList(nullptr, GetListID());
    } catch (...) {
        Free();
        throw;
    }
}

// Takes over one use of the account, also when it fails. The two steps are guarded separately:
// after a failure in the first the command has already freed itself and only the account is left
// to release, while the second has to free both.
void TSummeKontostandCommand::InitWithKonto(int16_t command, TEvtHandler* view, TEigenkonto* account)
{
    try {
        InitSummeKontostandCommand(command, view);
    } catch (...) {
        ReleaseEntity(account);
        throw;
    }
    try {
        fKonten = NewList();
        fKonten->InsertLast(account);
    } catch (...) {
        // The account did not get into the list if this is reached, so Free will not release it a
        // second time.
        ReleaseEntity(account);
        Free();
        throw;
    }
}

void TSummeKontostandCommand::InitWithSelection(int16_t command, TEvtHandler* view)
{
    InitSummeKontostandCommand(command, view);
    auto* grid = dynamic_cast<TEntityTextGridView*>(view);
    fKonten = grid ? grid->GetSelectedEntities() : nullptr;
    // A view that is no grid, or a grid that returns no list, ends in a failure. The command is
    // freed first, so the caller is left with nothing to clean up.
    if (!fKonten) {
        Free();
        Failure(kSummeMemFull, 0);
    }
}

void TSummeKontostandCommand::Free()
{
    if (fRows) {
        fRows->Free();
        fRows = nullptr;
    }
    if (fKonten) {
        ReleaseAllEntities(fKonten);
        fKonten->Free();
        fKonten = nullptr;
    }
    TNoChangesCommand::Free();
}

int16_t TSummeKontostandCommand::GetListID() { return kKontostandWindow; }

void TSummeKontostandCommand::GetTitle(std::string& text) { text = SummeTitel(kKontostandTexte, 9); }

void TSummeKontostandCommand::GetKontoText(TEigenkonto* account, std::string& text)
{
    text = SummeKontoText(account);
}

TSummeBetragItem* TSummeKontostandCommand::NewTotalItem(TSummeAnzahlItem* parent, int16_t level,
                                                        const std::string& name)
{
    auto* row = NewSummeObject<TSummeBetragItem>();
    row->InitSummeBetragItem(fRows, parent, level, name);
    return row;
}

TSummeItem* TSummeKontostandCommand::NewHeaderItem(int16_t level, const std::string& name)
{
    auto* row = NewSummeObject<TSummeItem>();
    row->InitSummeItem(fRows, level, name);
    return row;
}

// Adds one row for an account. In the forecast this step is replaced by a whole block of rows for
// the account.
void TSummeKontostandCommand::AddKonto(TEigenkonto* account, TSummeBetragItem* total)
{
    std::string text;
    GetKontoText(account, text);
    auto* row = NewSummeObject<TSummeBetragItem>();
    row->InitSummeBetragItem(fRows, total, 1, text);
    try {
        // The balance goes in through AddBetrag and is not written to the fields directly, because
        // only this way does it reach the total as well.
        row->AddBetrag(account->GetKontostandIn(kWaehrungDEM), account->GetKontostandIn(kWaehrungEUR));
        fRows->InsertLast(row);
    } catch (...) {
        ReleaseEntity(row);
        throw;
    }
}

void TSummeKontostandCommand::BuildRows()
{
    const std::string title = FillRows();
    TSummeEntityList* rows = fRows;
    // Cleared first for the same reason as in TSummeCommand::DoIt: the list changes hands even if
    // the window fails to open.
    fRows = nullptr;
    OpenSummeWindow(rows, title, false);
}

std::string TSummeKontostandCommand::FillRows()
{
    std::string title;
    GetTitle(title);
    TSummeItem* titleRow = NewHeaderItem(0, title);
    titleRow->SetFace(kSummeFett);
    fRows->InsertLast(titleRow);
    // Needed as the parent of the account rows and so made before them, though it is shown below
    // them. Until it is inserted only this method can release it.
    TSummeBetragItem* total = NewTotalItem(nullptr, 0, res::GetIndString(kKontostandTexte, 8));
    total->SetFace(kSummeFett);
    try {
        for (int32_t i = 1; fKonten && i <= fKonten->GetSize(); ++i)
            if (auto* account = dynamic_cast<TEigenkonto*>(fKonten->At(i)))
                AddKonto(account, total);
    } catch (...) {
        ReleaseEntity(total);
        throw;
    }
    fRows->InsertLast(total);
    return title;
}

void TSummeKontostandCommand::DoIt() { BuildRows(); }

TSummeKontostandCommand* NewSummeKontostandCommand(int16_t command, TEvtHandler* accountListView)
{
    auto* result = NewSummeObject<TSummeKontostandCommand>();
    result->InitWithSelection(command, accountListView);
    return result;
}

// ---- the forecast

void TCalcKontostandCommand::InitCalcWithSelection(int16_t command, TEvtHandler* view)
{
    // Set before the init call, since a failing init frees the command and nothing may be written
    // to it afterwards. The date is also what the dialog offers at first.
    fTargetDate = Today();
    InitWithSelection(command, view);
}

void TCalcKontostandCommand::InitCalcWithKonto(int16_t command, TEvtHandler* view, TEigenkonto* account)
{
    fTargetDate = Today();
    InitWithKonto(command, view, account);
}

int16_t TCalcKontostandCommand::GetListID() { return kKontostandCalcWindow; }

void TCalcKontostandCommand::GetTitle(std::string& text)
{
    text = SummeTitel(kKontostandTexte, 1);
    // The target date is known only after the dialog, so the title has to be built after
    // AskTargetDate, as DoIt does.
    ReplaceSubstring(text, "^2", DateToString(fTargetDate));
}

// Makes rows with Skonto columns throughout. AddKonto casts the results to that class without a
// check, so an override must not return a simpler row.
TSummeBetragItem* TCalcKontostandCommand::NewTotalItem(TSummeAnzahlItem* parent, int16_t level,
                                                       const std::string& name)
{
    auto* row = NewSummeObject<TSummeBetragMitSkontoItem>();
    row->InitSummeBetragMitSkontoItem(fRows, parent, level, name);
    return row;
}

void TCalcKontostandCommand::DoIt()
{
    // If the dialog is cancelled no rows are built, and the empty list stays with the command
    // until Free releases it.
    if (AskTargetDate())
        BuildRows();
}

namespace {

// Closes the dialog window on each way out of AskTargetDate, be it OK, cancel or a failure while
// looking up the dialog's parts.
struct DialogWindowClose {
    TWindow* window;
    ~DialogWindowClose()
    {
        if (window)
            window->Close();
    }
};

} // namespace

bool TCalcKontostandCommand::AskTargetDate()
{
    TWindow* window = NewWindowFromViewResource(kKontostandDateDialog, nullptr);
    if (!window)
        Failure(kSummeMemFull, 0);
    DialogWindowClose closer{window};
    if (auto* view = dynamic_cast<TView*>(fContext))
        if (auto* parent = dynamic_cast<TWindow*>(view->GetWindow()))
            window->SetParentWindow(parent, kDialogOverParent);
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kSummeDialogItem));
    FailNil(dialog);
    auto* field = dynamic_cast<TDateText*>(dialog->FindSubView(kSummeDateItem));
    FailNil(field);
    field->SetDate(fTargetDate, false);
    // Any answer but the OK item counts as cancel and leaves fTargetDate as it was.
    if (dialog->PoseModally() != kSummeOKItem)
        return false;
    fTargetDate = field->GetDate();
    // A date of 0 from the field stands for no date, and today takes its place.
    if (fTargetDate == 0)
        fTargetDate = Today();
    return true;
}

namespace {

struct SammelKontext {
    TSummeList* list;
};

void SammleEintrag(TEntity* entity, void* context)
{
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    if (!entry)
        return;
    const int16_t kind = entry->GetKind();
    if (kind == kArtSammler || kind == kArtSaldo || kind == kArtKontoauszug)
        return;
    // Only entries without a value date: a booked one is in the balance
    // the forecast starts from already.
    if (entry->GetValutaDatum() != 0)
        return;
    // The walk gives its use back after this step; the list keeps one.
    entry->Retain();
    static_cast<SammelKontext*>(context)->list->Insert(entry);
}

// Like SummeWalk, but for one section of one account, so it needs no account total. The section is
// the parent of the kind totals and has to be set before the walk starts. AddKonto fills the
// fields by position, so their order matters.
struct KontostandWalk {
    TCalcKontostandCommand* command;
    TSummeBetragItem* section;
    TSummeBetragItem* kindTotal = nullptr;
    DMYLong target;
};

// The account flag is ignored because CollectEntries picks the entries of a single account.
void KontostandSchritt(bool, bool newGroup, TKontoeintrag* entry, void* data)
{
    auto& walk = *static_cast<KontostandWalk*>(data);
    if (newGroup) {
        if (walk.kindTotal) {
            walk.command->fRows->InsertLast(walk.kindTotal);
            walk.kindTotal = nullptr;
        }
        std::string kindText;
        entry->GetColumnText(1, 1, kindText);
        walk.kindTotal = walk.command->NewTotalItem(walk.section, 3, kindText);
    }
    // A repeating entry is added once for each time it falls due up to the target date: three
    // times 50.00 adds 150.00 and raises the count by 3. With no execution by then the entry adds
    // nothing, though the row of its kind is still shown.
    const int16_t times = entry->ZaehleAusfuehrungenBis(walk.target);
    for (int16_t i = 0; i < times; ++i)
        walk.kindTotal->AddEntry(entry);
}

// Clears the caller's pointer as well, so the error path in AddKonto can call it again after the
// list is gone.
void FreeSummeList(TSummeList*& list)
{
    if (!list)
        return;
    ReleaseAllEntities(list);
    list->Free();
    list = nullptr;
}

} // namespace

// Returns a new sorted list that holds one use of each entry in it. The caller gives both back
// with FreeSummeList. A failure releases what has been gathered so far.
TSummeList* TCalcKontostandCommand::CollectEntries(TEigenkonto* account, uint32_t fileKind)
{
    auto* result = NewSummeObject<TSummeList>();
    result->InitSummeList();
    TSubRangeKontoeintragKartei* range = nullptr;
    try {
        range = NewSummeObject<TSubRangeKontoeintragKartei>();
        // The account's top-level entries by account, collective and date;
        // the step keeps those without a value date. The entry files have
        // no key over account, collective, value date and date, and this
        // range with that test selects the same entries.
        range->InitSubRangeKontoeintragKartei(fileKind, kKontoeintragKeyKontoSammlerDatum, 12);
        range->SetEntryFileKind(fileKind);
        std::vector<uint8_t> low(kKontoeintragRecordLength, 0), high(kKontoeintragRecordLength, 0);
        // Both keys name the same account and the collective 0; they differ in the date, which
        // runs from 0 up to the target date. Later entries are thus left out by the range itself.
        MakeKontoSammlerDatumKey(low.data(), account->GetID(), 0, 0, 0);
        MakeKontoSammlerDatumKey(high.data(), account->GetID(), 0, fTargetDate, 0);
        range->SetBereich(low.data(), high.data());
        SammelKontext context{result};
        range->EachEintrag(&SammleEintrag, &context);
        range->Free();
    } catch (...) {
        if (range)
            range->Free();
        FreeSummeList(result);
        throw;
    }
    return result;
}

// Adds the block of one account: a header, the balance it starts from, two sections with their
// kind totals, and the account total.
void TCalcKontostandCommand::AddKonto(TEigenkonto* account, TSummeBetragItem* total)
{
    std::string text;
    GetKontoText(account, text);
    TSummeItem* header = NewHeaderItem(1, text);
    header->SetFace(kSummeFett | kSummeKursiv);
    fRows->InsertLast(header);

    DMYLong date = 0;
    bool found = false;
    WaehrungCode currency = kWaehrungEUR;
    // The call also fills in date, found and currency, which are read below. Whether a balance was
    // found decides which of two texts names the row.
    const double balance = CalcKontostand(account, date, found, fTargetDate, currency);

    std::string name = res::GetIndString(kKontostandTexte, found ? 2 : 3);
    ReplaceSubstring(name, "^0", DateToString(date));
    // The row has no parent, so its amounts do not climb. They are added to the account total
    // further down, and a parent here would count them twice.
    auto* balanceRow = static_cast<TSummeBetragMitSkontoItem*>(NewTotalItem(nullptr, 1, name));
    balanceRow->SetFace(kSummeFett | kSummeKursiv);
    balanceRow->fCount = -1;
    const auto convert = [](WaehrungCode from, WaehrungCode to, double cents) {
        // Without the currency file the converted amount is 0, so the column of the other currency
        // shows zero.
        return gWaehrungKartei ? gWaehrungKartei->ConvertByCode(from, to, true, cents) : 0.0;
    };
    double dem = 0, eur = 0;
    if (currency == kWaehrungDEM) {
        dem = balance;
        eur = convert(kWaehrungDEM, kWaehrungEUR, balance);
    } else if (currency == kWaehrungEUR) {
        eur = balance;
        dem = convert(kWaehrungEUR, kWaehrungDEM, balance);
    } else {
        // A third currency is converted to EUR first, and the DEM amount is then derived from that
        // EUR amount rather than from the original balance.
        eur = convert(currency, kWaehrungEUR, balance);
        dem = convert(kWaehrungEUR, kWaehrungDEM, eur);
    }
    // The plain and the Skonto columns start from the same balance and drift apart only through
    // the entries added later.
    balanceRow->fDEM = balanceRow->fSkontoDEM = dem;
    balanceRow->fEUR = balanceRow->fSkontoEUR = eur;
    fRows->InsertLast(balanceRow);

    // These pointers are declared outside the try block so that the error path can reach them.
    // Each is cleared once its object is in the list or freed; what is still set there has no
    // other owner.
    TSummeBetragMitSkontoItem* accountTotal = nullptr;
    TSummeBetragItem* section = nullptr;
    TSummeList* entries = nullptr;
    KontostandWalk walk{this, nullptr, nullptr, fTargetDate};
    try {
        accountTotal =
            static_cast<TSummeBetragMitSkontoItem*>(NewTotalItem(total, 1, res::GetIndString(kKontostandTexte, 7)));
        // The account total begins with the balance and the sections add to it: 100000 cents and
        // entries of -20000 give 80000. Both calls also climb into the total over all accounts,
        // but neither changes a count.
        accountTotal->AddSkontoBetrag(dem, eur);
        accountTotal->AddBetrag(dem, eur);
        const struct {
            int16_t item;
            uint32_t fileKind;
        } sections[] = {{4, kKontobuchEintragType}, {5, kKontoeintragType}};
        // Runs the same steps for two entry files, each under its own header and with its own
        // section total.
        for (const auto& s : sections) {
            fRows->InsertLast(NewHeaderItem(2, res::GetIndString(kKontostandTexte, s.item)));
            section = NewTotalItem(accountTotal, 2, res::GetIndString(kKontostandTexte, 6));
            walk.section = section;
            entries = CollectEntries(account, s.fileKind);
            entries->EachWithGroupBreaks(&KontostandSchritt, &walk);
            // The entries can go before the rows are shown, because the totals keep only numbers
            // and no reference to an entry.
            FreeSummeList(entries);
            // Closes the last kind of this section. The pointer must be null before the next pass,
            // or the first break there would insert this row a second time under the wrong header.
            if (walk.kindTotal) {
                fRows->InsertLast(walk.kindTotal);
                walk.kindTotal = nullptr;
            }
            fRows->InsertLast(section);
            section = nullptr;
        }
    } catch (...) {
        FreeSummeList(entries);
        ReleaseEntity(walk.kindTotal);
        ReleaseEntity(section);
        ReleaseEntity(accountTotal);
        throw;
    }
    fRows->InsertLast(accountTotal);
}

TCalcKontostandCommand* NewCalcKontostandCommand(int16_t command, TEvtHandler* view, TEigenkonto* account)
{
    auto* result = NewSummeObject<TCalcKontostandCommand>();
    // With an account the command takes over the caller's use of it. With null it works on the
    // selection of the view, which then has to be a grid.
    if (account)
        result->InitCalcWithKonto(command, view, account);
    else
        result->InitCalcWithSelection(command, view);
    return result;
}

namespace {

// The entry list that asks: the first handler among the request's objects.
TEvtHandler* AnfragendeListe(const EintragsBefehl& request)
{
    for (TMAObject* object : request.objects)
        if (auto* handler = dynamic_cast<TEvtHandler*>(object))
            return handler;
    return nullptr;
}

TEigenkonto* AngefragtesKonto(const EintragsBefehl& request)
{
    for (TMAObject* object : request.objects)
        if (auto* account = dynamic_cast<TEigenkonto*>(object))
            return account;
    return nullptr;
}

// The own-account list's balances (2285) and forecast (2282), both over
// the list's selection; every other command goes on to what the program
// had installed before.
class KontostandListenBefehle : public EigenkontoListCommands {
public:
    explicit KontostandListenBefehle(EigenkontoListCommands* next) : fNext(next) {}
    // The next link may be null: the two questions are then answered with false, and a command
    // number unknown here yields no command.
    bool IsKernelStarted() override { return fNext && fNext->IsKernelStarted(); }
    bool IsOnlineOperationRunning() override { return fNext && fNext->IsOnlineOperationRunning(); }
    TCommand* MakeCommand(int16_t command, TEntityTextGridView* view, const std::vector<TEigenkonto*>& accounts,
                          bool commandKey) override
    {
        switch (command) {
        // Both commands fetch the selection from the view themselves and do not use the accounts
        // passed in.
        case kKontostandCommandNumber: return NewSummeKontostandCommand(command, view);
        case kKontostandForecastCommandNumber: return NewCalcKontostandCommand(command, view, nullptr);
        default: return fNext ? fNext->MakeCommand(command, view, accounts, commandKey) : nullptr;
        }
    }

private:
    EigenkontoListCommands* fNext;
};

void InstallKontostandListenBefehle()
{
    static KontostandListenBefehle* installed = nullptr;
    // Does nothing while this object is the one installed. If another handler has been put in
    // front since, a new link is placed before it and passes the other commands on, so none of the
    // handlers is lost.
    if (installed && GetEigenkontoListCommands() == installed)
        return;
    installed = new KontostandListenBefehle(GetEigenkontoListCommands());
    SetEigenkontoListCommands(installed);
}

} // namespace

void InitUSummeCommand()
{
    // Row numbers start again at 1, so this has to run before any sum window exists.
    gNextSummeItemID = 0;
    // The entry lists ask for their sums (2355) and for the forecast of
    // their own account (2356, the account handed over with one use).
    RegisterEintragsBefehl("TSummeCommand", [](const EintragsBefehl& request) -> TCommand* {
        return NewSummeCommand(request.command, AnfragendeListe(request));
    });
    RegisterEintragsBefehl("TCalcKontostandCommand", [](const EintragsBefehl& request) -> TCommand* {
        TEigenkonto* account = AngefragtesKonto(request);
        // A forecast asked for from an entry list needs that list's account; without one no
        // command is made. Passing null on would switch to the selection, which holds entries
        // there and not accounts.
        if (!account)
            return nullptr;
        return NewCalcKontostandCommand(request.command, AnfragendeListe(request), account);
    });
    InstallKontostandListenBefehle();
    RegisterClassName(TSummeListView::ClassRef());
}

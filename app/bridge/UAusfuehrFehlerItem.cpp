/*
 * Provides the rows of an error list, each with a text and, if there is one, the entry the error
 * is about. A row keeps a reference to its entry from initialisation to Free, so the entry can be
 * shown and opened while the list stands. Opening runs from the list view's key handling through
 * HandleCommand to a replaceable opener function. The list view owns its rows and frees them
 * together with the list.
 */
#include "UAusfuehrFehlerItem.h"

#include <vector>

#include "UCTreeDatabase.h"
#include "UCommand.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TAusfuehrFehlerItem, TItem)
MA_DEFINE_CLASS(TBTXAusfuehrFehlerItem, TAusfuehrFehlerItem)
MA_DEFINE_CLASS(TAusfuehrFehlerItemListView, TItemListView)

namespace {

// Holds the one opener that all rows share. It is created on first use and opens the entry's edit
// window unless SetFehlerEintragOeffner has replaced it.
FehlerEintragOeffner& Oeffner()
{
    static FehlerEintragOeffner opener = [](TKontoeintrag* entry) {
        entry->OpenEditWindow(nullptr, false, nullptr);
    };
    return opener;
}

// Replaces the first occurrence only and returns the text unchanged if the key is missing: "Konto
// ^1" with "^1" and "42" gives "Konto 42".
std::string Replace(std::string text, std::string_view key, const std::string& value)
{
    if (const size_t at = text.find(key); at != std::string::npos)
        text.replace(at, key.size(), value);
    return text;
}

} // namespace

// Returns the opener used until now, so that a caller can put it back later.
FehlerEintragOeffner SetFehlerEintragOeffner(FehlerEintragOeffner opener)
{
    FehlerEintragOeffner previous = Oeffner();
    Oeffner() = std::move(opener);
    return previous;
}

void TAusfuehrFehlerItem::InitAusfuehrFehlerItem(int16_t itemID, const std::string& text, TKontoeintrag* entry)
{
    InitItem(false, itemID);
    fText = text.substr(0, 255);
    fEntry = entry;
    // This reference is given back in Free. A row without an entry is allowed, and its second
    // column is empty.
    if (fEntry != nullptr)
        fEntry->Retain();
}

void TAusfuehrFehlerItem::Free()
{
    if (fEntry != nullptr) {
        TKontoeintrag* entry = fEntry;
        // The field is cleared before the release, so the row never points to an entry it no
        // longer holds.
        fEntry = nullptr;
        ReleaseEntity(entry);
    }
    TItem::Free();
}

// Column 1 is the error text and column 2 what it is about; others are empty. Entries of kind 20
// are described by bank code and account number instead of their display name.
std::string TAusfuehrFehlerItem::GetCellText(int16_t column)
{
    TItem::GetCellText(column);
    if (column == 1)
        return fText;
    if (column != 2 || fEntry == nullptr)
        return {};
    if (fEntry->GetKind() == 20) {
        std::string text = res::GetString(kKontostandFehlerText);
        text = Replace(text, "^0", fEntry->GetEigenBankcode(0));
        return Replace(text, "^1", fEntry->GetEigenKontonummer(0));
    }
    std::string name;
    fEntry->GetDisplayName(name);
    return name;
}

// Appends one line to what the handle already holds, with a tab between the columns and a return
// at the end. With 10 bytes present and a line of 8, the handle grows to 18 and the line starts at
// offset 10.
void TAusfuehrFehlerItem::GetSortText(mm::Handle text)
{
    const std::string line = GetCellText(1) + '\t' + GetCellText(2) + '\r';
    const int32_t old = mm::GetHandleSize(text);
    mm::SetHandleSize(text, old + static_cast<int32_t>(line.size()));
    // The new size is read back to notice a failed resize before anything is written past the end.
    if (mm::GetHandleSize(text) != old + static_cast<int32_t>(line.size()))
        Failure(-108, 0);
    std::copy(line.begin(), line.end(), *text + old);
}

void TAusfuehrFehlerItem::DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t column)
{
    // Two lines in one cell: the text, and below it, indented, what it is about.
    CGRect first = rect;
    first.size.width -= 4;
    DrawText(context, first, style, GetJustification(1, fText), GetCellText(1));
    const double lineHeight = style.size > 0 ? style.size + 2 : 14;
    CGRect second = rect;
    second.origin.x += 10;
    second.origin.y += lineHeight + 3;
    // The indent of 10 is taken off the width too, so both lines end at the same right edge: in a
    // cell 200 wide, at 0 + 196 and 10 + 186.
    second.size.width -= 4 + 10;
    const std::string about = GetCellText(2);
    DrawText(context, second, style, GetJustification(2, about), about);
    (void)column;
}

bool TAusfuehrFehlerItem::HandleCommand(TItemListView* view, int16_t command)
{
    if (command != kOpenItemCommand)
        return TItem::HandleCommand(view, command);
    if (fEntry != nullptr && fEntry->GetKind() != 20) {
        // The extra reference keeps the entry alive while the opener runs; it is given back on the
        // normal way and when the opener raises.
        fEntry->Retain();
        try {
            Oeffner()(fEntry);
        } catch (...) {
            ReleaseEntity(fEntry);
            throw;
        }
        ReleaseEntity(fEntry);
    }
    if (view != nullptr && view->fItemList != nullptr) {
        const int32_t row = view->fItemList->IdentityIndexOf(this);
        // Rows count from 1, so 0 or less means this item is not in the view's list. The row is
        // selected even if there was no entry to open.
        if (row > 0)
            view->SelectItemRow(static_cast<int16_t>(row), false, true, true);
    }
    return true;
}

void TBTXAusfuehrFehlerItem::InitBTXAusfuehrFehlerItem(const std::string& text, const std::string& shortText,
                                                       int32_t number, TKontoeintrag* entry)
{
    fNummer = number;
    fKurztext = shortText.substr(0, 31);
    InitAusfuehrFehlerItem(kAusfuehrFehlerItemID, text, entry);
}

bool TBTXAusfuehrFehlerItem::HandleCommand(TItemListView* view, int16_t command)
{
    // The open command is reported as not handled: such a row neither opens its entry nor changes
    // the selection.
    if (command == kOpenItemCommand)
        return false;
    return TAusfuehrFehlerItem::HandleCommand(view, command);
}

TCommand* TAusfuehrFehlerItemListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event)
{
    // 13 is Return and 3 is Enter; other keys keep the behaviour of the base class.
    if (character != 13 && character != 3)
        return TItemListView::DoKeyCommand(character, keyCode, event);
    // The rows are gathered first: opening one selects it alone, which
    // would end a walk over the selection after the first row.
    std::vector<TItem*> selected;
    EachSelectedItem([](TItem* item, void* data) { static_cast<std::vector<TItem*>*>(data)->push_back(item); },
                     &selected);
    for (TItem* item : selected)
        item->HandleCommand(this, fOpenCommand);
    return gNoChangesCommand;
}

void TAusfuehrFehlerItemListView::Free()
{
    TItemList* rows = fItemList;
    // The list is taken out of the view first, so the base class's Free can't reach rows that are
    // already gone.
    fItemList = nullptr;
    FreeFehlerListe(rows);
    if (gCurrentDatabase != nullptr)
        gCurrentDatabase->UnregisterWindow(this);
    TItemListView::Free();
}

// Raises if no object can be made. The new row belongs to the caller until it goes into a list
// that FreeFehlerListe clears.
TAusfuehrFehlerItem* NewAusfuehrFehlerItem(const std::string& text, TKontoeintrag* entry)
{
    auto* item = static_cast<TAusfuehrFehlerItem*>(NewObjectOfClass(&TAusfuehrFehlerItem::ClassRef()));
    FailNil(item);
    item->InitAusfuehrFehlerItem(kAusfuehrFehlerItemID, text, entry);
    return item;
}

TBTXAusfuehrFehlerItem* NewBTXAusfuehrFehlerItem(const std::string& text, const std::string& shortText,
                                                 int32_t number, TKontoeintrag* entry)
{
    auto* item = static_cast<TBTXAusfuehrFehlerItem*>(NewObjectOfClass(&TBTXAusfuehrFehlerItem::ClassRef()));
    FailNil(item);
    item->InitBTXAusfuehrFehlerItem(text, shortText, number, entry);
    return item;
}

void FreeFehlerListe(TItemList* list)
{
    if (list == nullptr)
        return;
    // Works from the last row to the first, as positions count from 1 and the size is the last
    // one. Each row leaves the list before it is freed, so the list never holds a dead row.
    while (list->GetSize() > 0) {
        TMAObject* item = list->At(list->GetSize());
        list->AtDelete(list->GetSize());
        item->Free();
    }
    list->Free();
}

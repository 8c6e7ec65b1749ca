/*
 * Offers matching accounts in a small window below a text field while the user types. On idle the
 * field compares its text with the last one handled and gives it to the matching list as a filter;
 * the list narrows itself or is rebuilt from the database, and the window is shown or hidden by
 * the number of hits. A pick in the list view, or an account dropped on the field, goes through
 * WaehleFremdkonto to the enclosing editor view. The field owns both the matching list and the
 * window, and the list view points back at the field, so these links must be cut before either
 * side goes.
 */
#include "UFremdkontoEditText.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "UCTreeDatabase.h"
#include "UContextMenu.h"
#include "UDialogTEView.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UKontoView.h"
#include "UKontoeintragEditorView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZugangRecord.h"
#include "UGeometry.h"
#include "UMacApp.h"
#include "UScroller.h"
#include "cf/MacRomanCase.h"
#include "resources/ResourceManager.h"
#include "ui/Drags.h"

MA_DEFINE_CLASS(TFremdkontoMatchingList, TIDReferenceList)
MA_DEFINE_CLASS(TFremdkontoMatchingListView, TFremdkontoKarteiChooserView)
MA_DEFINE_CLASS(TFremdkontoEditText, TEditText)

namespace {

// The holder-name key of data file 30 and where the name lies in a record.
const TKeySpec kNameKey{3, 56, kFremdkontoRecordLength, true};
constexpr int32_t kNameOffset = 138;
// The name takes bytes 138 to 192 of the record.
constexpr std::size_t kNameWidth = 55;
constexpr int32_t kIDOffset = 2;

constexpr uint32_t kEntityFlavor = 0x49544E45;  // 'ITNE'
constexpr uint32_t kAddressItem = 0x46414E53;  // 'FANS'

// Ticks are sixtieths of a second, so the field looks at its text about twice a second.
constexpr int32_t kIdleTicks = 30;
constexpr int16_t kDeleteMenuText = 2203;
constexpr int16_t kDeleteRecords = 1010;
constexpr int16_t kDeleteAlert = 2202;
// The down arrow's character code on the Mac. In the field it opens the suggestions or moves into
// them; on the list's last row it goes back to the first.
constexpr int16_t kShowAllKey = 31;
constexpr int16_t kUpKey = 30;
constexpr int16_t kEscapeKey = 27;
constexpr int16_t kClearKeyCode = 71;
// For a field 20 high the window's corner lies at 25 down and -5 across in the field's
// coordinates.
constexpr int32_t kWindowOffset = 5;

// The text as a record field holds it: up to its terminating zero.
std::string_view RecordName(const uint8_t* record) {
    const char* name = reinterpret_cast<const char*>(record + kNameOffset);
    // The bound keeps the read inside the field when a name fills all 55 bytes and has no
    // terminating zero.
    return std::string_view(name, strnlen(name, kNameWidth));
}

// The one 'ITNE' item of a drag: its type code and id; false for none or
// more than one.
bool DraggedEntity(ui::DragRef drag, uint32_t& typeCode, int32_t& id) {
    if (!drag)
        return false;
    static const std::string flavor = FlavorToMimeType(kEntityFlavor);
    const std::string* item = nullptr;
    for (const auto& [type, bytes] : drag->flavors) {
        if (type != flavor)
            continue;
        if (item)
            return false; // more than one item
        item = &bytes;
    }
    // The item is exactly four bytes of type code followed by four of id. On a false answer
    // neither output has been written.
    if (!item || item->size() != 8)
        return false;
    // Copied rather than cast, as the string's bytes need not be aligned for an integer.
    std::memcpy(&typeCode, item->data(), 4);
    std::memcpy(&id, item->data() + 4, 4);
    return true;
}

} // namespace

// The filter must already be in lower case, since just the name is lowered here: "ank" finds
// "Bankhaus", while "Bank" would find nothing. The match may lie anywhere in the name.
bool PasstZuFilter(std::string_view filter, std::string_view name) {
    if (filter.empty())
        return true;
    return cf::LowerCaseMacRoman(name).find(filter) != std::string::npos;
}

// ---------------------------------------------------------------- the matching list

void TFremdkontoMatchingList::InitFremdkontoMatchingList() {
    // With an empty filter the first SetFilter takes the full rebuild.
    fFilter.clear();
    InitIDReferenceList(kFremdkontoType, nullptr, true, true, false, kFremdkontoFile, kFremdkontoFile, kNameKey);
}

TEntity* TFremdkontoMatchingList::NewEntity() {
    auto* konto = new (std::nothrow) TFremdkonto();
    FailNil(konto);
    konto->IFremdkonto(0, this);
    return konto;
}

TEntity* TFremdkontoMatchingList::GetEntityByID(int32_t id, int16_t, int32_t& recordHandle) {
    // No record handle comes with the account, so -1 is answered; the type argument is ignored.
    recordHandle = -1;
    return GetFremdkontoByID(id);
}

// Narrowing is enough when the new text contains the old one: all names with "meier" are already
// among the hits for "mei". Going back from "meier" to "mei" needs a rebuild. So does a list above
// kFremdkontoEingrenzenBis, because narrowing fetches each account singly.
void TFremdkontoMatchingList::SetFilter(std::string_view text) {
    const std::string lowered = cf::LowerCaseMacRoman(text.substr(0, 255));
    if (!fFilter.empty() && GetSize() <= kFremdkontoEingrenzenBis && lowered.find(fFilter) != std::string::npos) {
        if (lowered == fFilter)
            return;
        fFilter = lowered;
        Eingrenzen();
        return;
    }
    fFilter = lowered;
    Neuaufbau();
}

// The selection is dropped first, while the rows it refers to still have their entries. Without a
// database the list ends up empty.
void TFremdkontoMatchingList::Neuaufbau() {
    if (fListView)
        fListView->SelectNone(false);
    ClearContents();
    if (gCurrentDatabase) {
        // One walk in the order of the name key, testing each record's name
        // as it passes.
        std::vector<uint8_t> record(kFremdkontoRecordLength);
        gCurrentDatabase->EachRecord(
            kFremdkontoFile, kNameKey, 0, record.data(), false,
            [](void* image, int16_t, void* context) {
                auto* list = static_cast<TFremdkontoMatchingList*>(context);
                const auto* bytes = static_cast<const uint8_t*>(image);
                if (PasstZuFilter(list->fFilter, RecordName(bytes)))
                    list->fReferences->Append(GetRecordInt32(bytes, kIDOffset));
                return true;
            },
            this);
    }
    // The walk appended to fReferences without telling the view, so the old rows are removed and
    // the row count is set afresh in one go.
    if (fListView) {
        fListView->DeleteRows(1, fListView->fRowCount);
        UpdateViewRowCount();
    }
}

void TFremdkontoMatchingList::Eingrenzen() {
    // Runs backwards because RemoveAt shifts the entries behind it: of five entries, removing the
    // third moves just the fourth and fifth, which have been tested already.
    for (int32_t i = GetSize(); i >= 1; --i) {
        TFremdkonto* konto = GetFremdkontoByID(IDAt(i));
        // An id whose account cannot be fetched keeps its place in the list.
        if (!konto)
            continue;
        const bool matches = PasstZuFilter(fFilter, konto->GetInhaber());
        ReleaseEntity(konto);
        if (!matches)
            RemoveAt(i, true);
    }
}

// ---------------------------------------------------------------- the list view

void TFremdkontoMatchingListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                   int32_t length, int32_t& position) {
    TFremdkontoKarteiChooserView::InitFromResource(document, superview, record, length, position);
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
    // Set by ZeigeAuswahl. While it is null, keys and double clicks behave as in the plain
    // chooser.
    fEingabefeld = nullptr;
    SetSortColumn(kFremdkontoRangeByName, true, false);
}

void TFremdkontoMatchingListView::GetSettingsKey(ListSettingsKey& key) {
    TFremdkontoKarteiChooserView::GetSettingsKey(key);
    // Apart from the chooser's columns.
    key.subKey = 2;
}

// The caller releases the account if one is returned.
TKonto* TFremdkontoMatchingListView::GetAusgewaehltesFremdkonto() {
    return HasSelection() ? dynamic_cast<TKonto*>(FirstSelectedEntity()) : nullptr;
}

// The account is fetched before the window is hidden, since hiding clears the selection. With
// nothing selected, null is passed on to the editor.
void TFremdkontoMatchingListView::Uebernehmen() {
    TFremdkontoEditText* field = fEingabefeld;
    if (!field)
        return;
    TKonto* account = GetAusgewaehltesFremdkonto();
    field->WaehleFremdkonto(account, true);
    if (account)
        ReleaseEntity(account);
    field->VerbergeAuswahl();
    field->BecomeTarget();
}

TCommand* TFremdkontoMatchingListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // Deleting goes through the context menu and its alert only.
    if (keyCode == kClearKeyCode || character == 8 || character == 127)
        return nullptr;
    if (!fEingabefeld)
        return TFremdkontoKarteiChooserView::DoKeyCommand(character, keyCode, event);
    switch (character) {
    // Enter (3) and Return (13) both take the selected account.
    case 3:
    case 13:
        Uebernehmen();
        return nullptr;
    case kShowAllKey:
        // With four rows, the down arrow on row 4 selects row 1.
        if (fRowCount > 0 && LastSelectedRow() == fRowCount) {
            SelectRow(1, false, true, true);
            RevealSelection(true);
            return nullptr;
        }
        break;
    case kUpKey:
    case kEscapeKey:
        // Escape goes back to the field from any row, the up arrow just from the first; on other
        // rows it moves the selection as usual.
        if (character == kEscapeKey || FirstSelectedRow() == 1) {
            TFremdkontoEditText* field = fEingabefeld;
            field->VerbergeAuswahl();
            field->BecomeTarget();
            return nullptr;
        }
        break;
    default:
        break;
    }
    return TFremdkontoKarteiChooserView::DoKeyCommand(character, keyCode, event);
}

bool TFremdkontoMatchingListView::BecomeTarget() {
    // The field loses the focus to the list: the list stays shown.
    if (fEingabefeld)
        fEingabefeld->fVerbergenBeiUebernahme = false;
    bool result = false;
    // While the inherited call moves the focus, the field is told that it stopped being the
    // target, and its DoEvent would hide the list. The flag must be set again after a failure too,
    // or the list would stay open when the field is left later.
    try {
        result = TFremdkontoKarteiChooserView::BecomeTarget();
    } catch (...) {
        if (fEingabefeld)
            fEingabefeld->fVerbergenBeiUebernahme = true;
        throw;
    }
    if (fEingabefeld)
        fEingabefeld->fVerbergenBeiUebernahme = true;
    return result;
}

TCommand* TFremdkontoMatchingListView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    if (event.clickCount == 2 && fEingabefeld) {
        // The inherited handling runs first so that the click can select its row. Its command is
        // freed, because the pick replaces it.
        TCommand* command = TFremdkontoKarteiChooserView::DoMouseCommand(point, event, tolerance);
        if (command)
            command->Free();
        Uebernehmen();
        return nullptr;
    }
    return TFremdkontoKarteiChooserView::DoMouseCommand(point, event, tolerance);
}

void TFremdkontoMatchingListView::SetupContextMenu(TContextMenuItemList* list) {
    if (!list || !fEntityList)
        return;
    auto* item = new TContextMenuItem();
    item->InitContextMenuItem(this, res::GetString(kDeleteMenuText), kDeleteRecords);
    item->fEnabled = true;
    list->InsertLast(item);
}

TCommand* TFremdkontoMatchingListView::MakeDeleteCommand(int16_t command) {
    if (!fEntityList || fEntityList->IsReadOnly())
        return nullptr;
    // The last command is committed before the question, so it stays committed even if the user
    // then cancels with item 2.
    CommitLastCommand();
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    if (ShowAlert(kDeleteAlert, window ? window->fWindow : nullptr, nullptr, std::string(), std::string(),
                  std::string(), std::string()) == 2)
        return nullptr;
    return TFremdkontoKarteiChooserView::MakeDeleteCommand(command);
}

// ---------------------------------------------------------------- the field

void TFremdkontoEditText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position) {
    TEditText::InitFromResource(document, superview, record, length, position);
    fLetzterText.clear();
    fInBearbeitung = false;
    fVerbergenBeiUebernahme = true;
    fAuswahlFenster = nullptr;
    fAuswahlListe = nullptr;
    fAuswahlAngehaengt = false;
    if (fIdentifier == kAddressItem)
        SetWrap(true, false);
    fTextOptions &= ~(uint32_t(1) << 31);
    // Belongs to the field, which frees it in Free.
    auto* list = new (std::nothrow) TFremdkontoMatchingList();
    FailNil(list);
    list->InitFremdkontoMatchingList();
    fTrefferliste = list;
    SetIdleFrequency(kIdleTicks, kIdleWhileTarget);
}

void TFremdkontoEditText::Free() {
    // The window goes first, because taking it down still detaches its view from fTrefferliste.
    FreeAuswahlFenster();
    if (fTrefferliste)
        fTrefferliste->Free();
    fTrefferliste = nullptr;
    TEditText::Free();
}

// The suggestions window goes with the field, shown or hidden: its view
// resource keeps it on close, child windows outlive their parent, and its
// list points back at the field.
void TFremdkontoEditText::FreeAuswahlFenster() {
    if (!fAuswahlFenster)
        return;
    // The list and the view are separated in both directions before the window is freed, so
    // neither keeps a pointer to something that is gone.
    if (fTrefferliste)
        fTrefferliste->SetListView(nullptr, false);
    if (fAuswahlListe)
        fAuswahlListe->fEingabefeld = nullptr;
    TWindow* window = fAuswahlFenster;
    // Cleared before the window is freed, so a call that comes back to the field meanwhile finds
    // no window.
    fAuswahlFenster = nullptr;
    fAuswahlListe = nullptr;
    fAuswahlAngehaengt = false;
    window->SetParentWindow(nullptr, 0);
    window->Free();
}

std::string TFremdkontoEditText::CurrentText() { return ShownFieldText(this); }

// Text set by the program counts as handled, so the next idle does not open suggestions for it.
void TFremdkontoEditText::SetText(const std::string& text, bool redraw) {
    TEditText::SetText(text, redraw);
    fLetzterText = text.substr(0, 255);
}

bool TFremdkontoEditText::IsAuswahlSichtbar() { return fAuswahlFenster != nullptr && fAuswahlAngehaengt; }

// Climbs to the nearest enclosing editor view and does nothing if there is none. A null account is
// passed on as it is.
void TFremdkontoEditText::WaehleFremdkonto(TKonto* account, bool) {
    for (TView* view = fSuperView; view; view = view->fSuperView)
        if (auto* editor = dynamic_cast<KontoeintragEditorView*>(view)) {
            editor->SetFremdkonto(account, std::string(), std::string(), std::string(), std::string());
            return;
        }
}

// The window is made at the first call and reused afterwards; hiding just detaches it.
void TFremdkontoEditText::ZeigeAuswahl() {
    auto* fieldWindow = dynamic_cast<TWindow*>(GetWindow());
    if (!fAuswahlFenster) {
        TWindow* window = NewWindowFromViewResource(kFremdkontoAuswahlView, nullptr);
        FailNil(window);
        auto* list = dynamic_cast<TFremdkontoMatchingListView*>(window->FindSubView(kFremdkontoAuswahlListe));
        if (!list) {
            window->Close();
            FailNil(nullptr);
        }
        // Just below the field, a little to its left, on the screen.
        const VPoint corner = QDPointToVPoint(VPointToGlobal(VPoint{fSize.v + kWindowOffset, -kWindowOffset}));
        window->MoveTo(corner.h, corner.v, false);
        // Field, list and view are linked before the window opens, so the view has its entries
        // from the start. It opens hidden; the block below shows it.
        list->fEingabefeld = this;
        fTrefferliste->SetListView(list, true);
        fAuswahlFenster = window;
        fAuswahlListe = list;
        window->Open();
        window->Show(false, false);
    }
    // Skipped while the window is already up, so a change of filter during typing does not reset
    // its scroll position.
    if (!fAuswahlAngehaengt) {
        if (TScroller* scroller = fAuswahlListe->GetScroller(true))
            scroller->ScrollTo(0, 0);
        if (fieldWindow)
            fAuswahlFenster->SetParentWindow(fieldWindow, 0);
        fAuswahlFenster->Show(true, true);
        fAuswahlAngehaengt = true;
        fAuswahlListe->ActivateTree(true);
        fAuswahlFenster->Invalidate();
    }
}

// Does nothing unless the window is shown, so callers need not check. Clearing the selection keeps
// an old row from being selected at the next showing.
void TFremdkontoEditText::VerbergeAuswahl() {
    if (!fAuswahlFenster || !fAuswahlAngehaengt)
        return;
    fAuswahlFenster->Show(false, true);
    fAuswahlFenster->SetParentWindow(nullptr, 0);
    fAuswahlAngehaengt = false;
    fAuswahlListe->SelectNone(true);
    fAuswahlListe->ActivateTree(false);
    fAuswahlFenster->Invalidate();
}

bool TFremdkontoEditText::DoIdle() {
    // Filtering and showing a window may let idle run again; the flag stops a second pass inside
    // the first, and both ways out reset it.
    if (fInBearbeitung)
        return false;
    fInBearbeitung = true;
    try {
        TEditText::DoIdle();
        if (GetAutoCompletionFK()) {
            const std::string text = CurrentText();
            // Opening takes at least three characters, but a list already shown follows shorter
            // texts as well: "me" refilters it, though it would not open it.
            if (text != fLetzterText && (IsAuswahlSichtbar() || text.size() > 2)) {
                fTrefferliste->SetFilter(text);
                if (fTrefferliste->GetSize() > 0)
                    ZeigeAuswahl();
                else
                    VerbergeAuswahl();
                // Noted after the work has succeeded, so a text whose filtering failed is tried
                // again at the next idle.
                fLetzterText = text;
            }
        }
    } catch (...) {
        fInBearbeitung = false;
        throw;
    }
    fInBearbeitung = false;
    return false;
}

TCommand* TFremdkontoEditText::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    if (IsAuswahlSichtbar()) {
        if (character == kEscapeKey) {
            VerbergeAuswahl();
            return nullptr;
        }
        if (character == kShowAllKey) {
            // The list's BecomeTarget keeps the window up while the focus moves. With no rows the
            // key is swallowed and the focus stays in the field.
            if (fAuswahlListe->fRowCount > 0 && fAuswahlListe->BecomeTarget()) {
                fAuswahlListe->SelectRow(1, false, true, true);
                fAuswahlListe->RevealSelection(true);
            }
            return nullptr;
        }
    } else if (character == kShowAllKey) {
        // The down arrow opens the list for a text of any length, even when nothing matches; an
        // empty text lists all accounts. Noting the text keeps the next idle from filtering again.
        const std::string text = CurrentText();
        fTrefferliste->SetFilter(text);
        ZeigeAuswahl();
        fLetzterText = text;
        return nullptr;
    }
    return TEditText::DoKeyCommand(character, keyCode, event);
}

void TFremdkontoEditText::DoEvent(TMAObject* source, int16_t eventNumber) {
    TEditText::DoEvent(source, eventNumber);
    // Leaving the field hides the suggestions, except while the list itself is taking the focus.
    if (eventNumber == kEventStoppedTarget && source == this && fVerbergenBeiUebernahme)
        VerbergeAuswahl();
}

void TFremdkontoEditText::Activate(bool active) {
    if (!active)
        VerbergeAuswahl();
    TEditText::Activate(active);
}

void TFremdkontoEditText::Closing() {
    VerbergeAuswahl();
    // Free makes the same call later and then finds no window left.
    FreeAuswahlFenster();
    TEditText::Closing();
}

bool TFremdkontoEditText::CanAcceptDrag(ui::DragRef drag) {
    if (fFieldEditor || IsReadOnly() || !drag)
        return false;
    uint32_t typeCode = 0;
    int32_t id = 0;
    // Both kinds of account are accepted; any other drag is left to the plain text field.
    if (DraggedEntity(drag, typeCode, id) && (typeCode == kFremdkontoType || typeCode == kEigenkontoType))
        return true;
    return TEditText::CanAcceptDrag(drag);
}

TCommand* TFremdkontoEditText::NewDropCommand(ui::DragRef drag) {
    if (!drag)
        return nullptr;
    uint32_t typeCode = 0;
    int32_t id = 0;
    if (DraggedEntity(drag, typeCode, id) && (typeCode == kFremdkontoType || typeCode == kEigenkontoType)) {
        // Pending work is committed before the drop changes the editor. The account is set at
        // once, so no command is returned.
        CommitLastCommand();
        TKonto* account = typeCode == kFremdkontoType ? static_cast<TKonto*>(GetFremdkontoByID(id))
                                                      : static_cast<TKonto*>(GetEigenkontoByID(id));
        WaehleFremdkonto(account, true);
        if (account)
            ReleaseEntity(account);
        return nullptr;
    }
    return TEditText::NewDropCommand(drag);
}

void InitUFremdkontoEditText() {
    // Registered by name so that view resources can create them. The matching list is missing here
    // because the field makes it directly with new.
    RegisterClassName(TFremdkontoEditText::ClassRef());
    RegisterClassName(TFremdkontoMatchingListView::ClassRef());
}

/*
 * Shows the entries of one own account within a date range, as a main window or inside a host
 * view, and prints and exports them. The book turns account, period and direction into low and
 * high keys of an index and refreshes itself; its view asks it for rows, and the option controls
 * feed changes back through SetRange. OpenBook ties the steps together: initialise, refresh, open
 * the window, select the newest row. A book holds one reference on its account and stands in a
 * shared registry until Free, which also stores its settings.
 */
#include "UKontobuch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "UEigenkonto.h"
#include "UExportCamtCommand.h"
#include "UExportMT940Command.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UButtons.h"
#include "UContextMenu.h"
#include "UKontostandabfrageCommand.h"
#include "UListItemCountAndSumView.h"
#include "UMenus.h"
#include "USearchDatePopup.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "UWaehrungCode.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

namespace {

// The offsets of the key fields in the entry record: the own account of
// keys 12 and 13, the booking date (key 12) and its negation (key 13).
constexpr int32_t kKeyKonto = 16;
constexpr int32_t kKeyDatum = 528;
// The index sorts upwards only as far as this code uses it; newest-first order comes from reading
// the negated date instead.
constexpr int32_t kKeyNegDatum = 1482;
constexpr int16_t kKeyAufsteigend = 12;
constexpr int16_t kKeyAbsteigend = 13;
constexpr int16_t kKeyLaenge = 12;
constexpr uint32_t kBookType = 0x4B4E5441; // 'KNTA'
// The negation of the largest 32-bit value, and so the lowest bound a negated date can need.
constexpr int32_t kSmallestPlusOne = -2147483647;

// The registry holds plain pointers and owns nothing: InitKontobuchkartei adds a book, Free takes
// it out. A book deleted without Free would leave a dangling entry.
std::vector<TKontobuchkartei*>& Books()
{
    static std::vector<TKontobuchkartei*> books;
    return books;
}

// The settings live in the account's record; show-negatives is the
// account's own colour flag. Storing saves the account.
class KontoSpeicher : public KontobuchEinstellungsSpeicher {
public:
    // Without an account the default setting is returned.
    KontobuchEinstellung Lies(TEigenkonto* account) override
    {
        KontobuchEinstellung setting;
        if (!account)
            return setting;
        setting.setting = account->fKontobuchSetting;
        setting.reference = account->fKontobuchDatum;
        setting.showNegatives = account->IsNegativFarbig();
        return setting;
    }
    // The colour flag in the setting is not written here. With a read-only database, or none open,
    // the new values live in the account object alone and are not saved.
    void Schreib(TEigenkonto* account, const KontobuchEinstellung& setting) override
    {
        if (!account)
            return;
        account->fKontobuchSetting = setting.setting;
        account->fKontobuchDatum = setting.reference;
        if (gCurrentDatabase && !gCurrentDatabase->IsReadOnly())
            account->Save(nullptr, 0);
    }
};

KontoSpeicher gKontoSpeicher;
KontobuchEinstellungsSpeicher* gSpeicher = &gKontoSpeicher;

// The program's windows of the books: the list window of view 2810 whose
// list view owns its book, or the views of 2811 inside a host.
class ProgrammFenster : public KontobuchFenster {
public:
    // The list view exists only after one of the two open calls, so the book is attached to it
    // afterwards. With a host the book becomes part of that view instead of getting a window.
    void Oeffne(TKontobuchkartei* book, TView* host) override
    {
        if (host)
            book->OpenChooserWindow(host, false, 0, false);
        else
            book->OpenListWindow(std::string(), false, nullptr);
        if (auto* view = dynamic_cast<TKontobuchKarteiView*>(book->fListView))
            view->SetEntityList(book, true);
    }
    void NachVorn(TKontobuchkartei* book) override { book->OpenListWindow(std::string(), false, nullptr); }
    void Schliesse(TKontobuchkartei* book) override
    {
        if (book->fListView)
            if (auto* window = dynamic_cast<TWindow*>(book->fListView->GetWindow()))
                window->Close();
    }
    // A row of 0 or less leaves the selection as it is; UpdateTitle passes -1 for this. The title
    // is set for main books only, because the window around an embedded book belongs to its host.
    void Zeige(TKontobuchkartei* book, int32_t row, const std::string& title) override
    {
        auto* view = dynamic_cast<TKontobuchKarteiView*>(book->fListView);
        if (!view)
            return;
        if (row > 0)
            view->SelectRow(static_cast<int16_t>(row), false, true, true);
        if (book->fMainBook)
            if (auto* window = dynamic_cast<TWindow*>(view->GetWindow()))
                window->SetTitle(title);
    }
};

ProgrammFenster gProgrammFenster;
KontobuchFenster* gFenster = &gProgrammFenster;

// The nearest view of the identifier around `from`: its own subviews
// first, then those of each view further out, so that a book inside the
// main window finds its own options and not another list's.
TView* FindNear(TView* from, uint32_t identifier)
{
    for (TView* around = from; around; around = around->fSuperView)
        if (TView* found = around->FindSubView(identifier))
            return found;
    return nullptr;
}

// Key records may be absent, in which case nothing is written.
void PutKey(void* image, int32_t offset, int32_t value)
{
    if (image)
        PutRecordInt32(static_cast<uint8_t*>(image), offset, value);
}

} // namespace

// A null store brings back the program's own one. The pointer is kept, not the object, so a
// replacement must outlive its use.
void SetKontobuchEinstellungsSpeicher(KontobuchEinstellungsSpeicher* store)
{
    gSpeicher = store ? store : &gKontoSpeicher;
}

KontobuchEinstellungsSpeicher& GetKontobuchEinstellungsSpeicher() { return *gSpeicher; }

// Works like the settings store: null restores the program's windows, and the caller keeps
// ownership of what it passes.
void SetKontobuchFenster(KontobuchFenster* windows) { gFenster = windows ? windows : &gProgrammFenster; }

// ---------------------------------------------------------------- decisions

uint16_t KontobuchSetting(bool descending, int16_t code, uint16_t stored)
{
    // A period picked by hand has no code to store, so the stored value is returned unchanged;
    // SaveSettings then sees no difference and writes nothing, the direction included.
    if (code == kKontobuchEigenerZeitraum)
        return stored;
    // The range code takes the low 15 bits and the direction is joined as a flag; LoadSettings
    // splits them the same way.
    return static_cast<uint16_t>((code & 0x7FFF) | (descending ? kKontobuchAbsteigend : 0));
}

// Rows count from 1, and 0 stands for an empty book. With 12 rows the newest is row 12 in
// ascending order and row 1 in descending order.
int32_t NeuesteZeile(int32_t rows, bool descending)
{
    if (rows <= 0)
        return 0;
    return descending ? 1 : rows;
}

// Row 0 means the drop hit no row. Categories go on the kinds not listed here; anything else is
// taken just by kinds 17 and 22.
bool KontobuchNimmtAblage(int16_t row, bool category, int16_t kind)
{
    if (row == 0)
        return false;
    if (category)
        return kind != 16 && kind != 17 && kind != 20 && kind != 22;
    return kind == 17 || kind == 22;
}

std::string KontostandabfrageText(std::string text, const std::string& accountName)
{
    const std::string name = accountName.substr(0, 31);
    // The search resumes behind the inserted name, so a name that itself contains "^0" is not
    // expanded again and the loop ends.
    for (size_t at = text.find("^0"); at != std::string::npos; at = text.find("^0", at + name.size()))
        text.replace(at, 2, name);
    return text;
}

int16_t KontobuchFarbe(bool showNegatives, int16_t column, int16_t kind, double euroValue)
{
    if (!showNegatives || (column != 13 && column != 39 && column != 40 && column != 143))
        return 0;
    // Written as a negated comparison so that zero and a value that is not a number stay
    // uncoloured too.
    if (!(euroValue < 0))
        return 0;
    return kind == 20 ? 32 : 31;
}

// The sign is judged by the euro value whichever amount column is drawn, so the columns of a row
// agree on their colour.
double KontobuchFarbwert(TKontoeintrag& entry)
{
    switch (entry.GetKind()) {
    case kArtSaldo: return entry.GetSaldo(kWaehrungEUR);
    case kArtKontoauszug: return entry.GetBalanceValue(kWaehrungEUR);
    default: return entry.GetBetragSigned(kWaehrungEUR);
    }
}

// Decides from the passed state alone which commands are enabled. The commands missing from the
// map keep what the base view decided, because DoSetupMenus applies the map after it.
std::map<int16_t, bool> KontobuchFreigaben(const KontobuchFreigabeLage& s)
{
    std::map<int16_t, bool> on;
    on[2342] = s.writable;
    on[2341] = s.writable && s.hasAccount && s.allowsStatement;
    on[2343] = s.writable;
    for (int16_t command : {2350, 2351, 2352, 2354})
        on[command] = s.selected > 0 && s.writable;
    on[2349] = on[2356] = true;
    // Needs at least two selected rows, whereas 2384 below needs exactly one.
    on[3230] = s.selected > 1 && s.writable;
    on[2384] = s.selected == 1;
    on[2651] = s.writable && !s.executionRunning;
    return on;
}

// ---------------------------------------------------------------- the book

MA_DEFINE_CLASS(TKontobuchkartei, TSubRangeKontoeintragKartei)

void TKontobuchkartei::InitKontobuchkartei(TEntity*, TEigenkonto* account)
{
    // The plain fields are set before the calls that can fail: OpenBook calls Free on a
    // half-initialised book, and Free reads fAccount.
    fShowNegatives = false;
    fMainBook = true;
    fAccount = nullptr;
    fDescending = false;
    fRangeCode = 0;
    fFrom = 0;
    fTo = kKontobuchBisImmer;
    fReference = Today();
    InitSubRangeKontoeintragKartei(kKontoeintragType, kKeyAufsteigend, kKeyLaenge);
    SetEntryFileKind(kBookType);
    // Until an account's settings are loaded the keys span all dates, in both the plain and the
    // negated form.
    PutKey(fKeyRecord, kKeyDatum, 0);
    PutKey(fKeyRecord, kKeyNegDatum, kSmallestPlusOne);
    PutKey(fHighKeyRecord, kKeyDatum, kKontobuchBisImmer);
    PutKey(fHighKeyRecord, kKeyNegDatum, 0);
    // The book takes over the caller's reference here; it does not retain the account itself.
    SetAccount(account);
    // Registered last, so other code does not find a book that is still being set up.
    Books().push_back(this);
}

void TKontobuchkartei::Free()
{
    // Must come first, since the settings are stored in the account that is released below. The
    // base class's Free comes last.
    SaveSettings();
    auto& books = Books();
    // For a book that never reached the registry std::remove finds nothing and the erase is empty.
    books.erase(std::remove(books.begin(), books.end(), this), books.end());
    if (fAccount) {
        ReleaseEntity(fAccount);
        fAccount = nullptr;
    }
    TSubRangeKontoeintragKartei::Free();
}

// Takes over one reference on the new account and gives back the one on the old. A null account is
// not treated as unchanged: it runs through LoadSettings and sets the keys to owner 0.
void TKontobuchkartei::SetAccount(TEigenkonto* account)
{
    if (account && account == fAccount)
        return;
    // The old account's settings have to be stored before fAccount changes, as SaveSettings writes
    // to whatever account is current.
    SaveSettings();
    if (fAccount)
        ReleaseEntity(fAccount);
    fAccount = account;
    LoadSettings();
}

void TKontobuchkartei::LoadSettings()
{
    const int32_t owner = fAccount ? fAccount->GetID() : 0;
    // Low and high key get the same account, which confines the range to that account's entries;
    // the dates then narrow it.
    PutKey(fKeyRecord, kKeyKonto, owner);
    PutKey(fHighKeyRecord, kKeyKonto, owner);
    if (!fAccount) {
        fShowNegatives = false;
        SetReferenceDate(true, Today());
        return;
    }
    const KontobuchEinstellung setting = GetKontobuchEinstellungsSpeicher().Lies(fAccount);
    fDescending = (setting.setting & kKontobuchAbsteigend) != 0;
    fRangeCode = static_cast<int16_t>(setting.setting & 0x7FFF);
    // Direction and range code must already be set, because this call computes the dates from
    // them. It is forced since the account has changed: equal dates would otherwise skip the
    // refresh and leave the old account's rows.
    SetReferenceDate(true, setting.reference);
    fShowNegatives = setting.showNegatives;
}

void TKontobuchkartei::SaveSettings()
{
    if (!fAccount)
        return;
    // The stored setting is read first so that its reference date and colour flag go back
    // unchanged when just the packed value is replaced.
    KontobuchEinstellung setting = GetKontobuchEinstellungsSpeicher().Lies(fAccount);
    const uint16_t wanted = KontobuchSetting(fDescending, fRangeCode, setting.setting);
    // Storing saves the account record, so a book closed without a change must not get that far.
    if (wanted == setting.setting)
        return;
    setting.setting = wanted;
    GetKontobuchEinstellungsSpeicher().Schreib(fAccount, setting);
}

// A date of 0 means today.
void TKontobuchkartei::SetReferenceDate(bool force, DMYLong date)
{
    fReference = date != 0 ? date : Today();
    RecomputeRange(force);
}

void TKontobuchkartei::RecomputeRange(bool force)
{
    DMYLong from = fFrom;
    DMYLong to = fTo;
    ComputeSearchDateRange(fRangeCode, from, to, fReference);
    // Without force, an unchanged range costs no refresh; RefreshAllKontobuchs relies on this.
    if (!force && from == fFrom && to == fTo)
        return;
    fFrom = from;
    fTo = to;
    ApplyRange();
    // The dates were computed here, so the controls have to be told. SetRange, which gets its
    // values from those controls, does not do this.
    if (auto* view = dynamic_cast<TKontobuchKarteiView*>(fListView))
        view->UpdateOptionView(true);
}

// Changes the book for the moment only; the settings reach the account when the book is freed or
// switches to another account.
void TKontobuchkartei::SetRange(bool descending, int16_t code, DMYLong from, DMYLong to)
{
    if (descending == fDescending && code == fRangeCode && from == fFrom && to == fTo)
        return;
    fDescending = descending;
    fRangeCode = code;
    fFrom = from;
    fTo = to;
    ApplyRange();
}

void TKontobuchkartei::ApplyRange()
{
    TKeySpec key;
    GetKeySpec(key);
    // Descending order swaps both index and bounds. A range of 100 to 200 becomes -200 to -100 in
    // the negated key, and reading that upwards yields 200 first. Both pairs are written each
    // time, so either index finds valid bounds.
    key.indexOffset = fDescending ? kKeyAbsteigend : kKeyAufsteigend;
    SetKeySpec(key);
    PutKey(fKeyRecord, kKeyDatum, fFrom);
    PutKey(fHighKeyRecord, kKeyDatum, fTo);
    // The negated dates of key 13; the largest date negates without
    // overflow, as every 32-bit value but the smallest does.
    PutKey(fKeyRecord, kKeyNegDatum, -fTo);
    PutKey(fHighKeyRecord, kKeyNegDatum, -fFrom);
    if (gCurrentDatabase)
        Refresh();
}

// With retain the caller gets a reference it must release; without it the pointer is borrowed and
// holds only while the book keeps the account.
TEigenkonto* TKontobuchkartei::GetAccount(bool retain)
{
    if (retain && fAccount)
        fAccount->Retain();
    return fAccount;
}

// Tests an entry against the same limits as the keys: right type, same account, and a booking date
// within the range, both ends included. A null entity or a book without an account gives false.
bool TKontobuchkartei::BelongsToBook(TEntity* entity)
{
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    if (!entry || entry->GetTypeCode() != GetTypeCode() || !fAccount)
        return false;
    if (entry->GetEigenkontoID() != fAccount->GetID())
        return false;
    const DMYLong date = entry->GetBuchungsdatum();
    return date >= fFrom && date <= fTo;
}

// The question goes through the list view, which hands it back to BelongsToBook. A book without
// such a view accepts nothing.
bool TKontobuchkartei::AcceptsEntity(TEntity* entity)
{
    auto* view = dynamic_cast<TKontobuchKarteiView*>(fListView);
    return view && view->BelongsToList(entity);
}

// ---------------------------------------------------- the list of all dates

MA_DEFINE_CLASS(TKontobuchListAllDates, TSubKontoeintragKartei)

void TKontobuchListAllDates::InitListAllDates(TEigenkonto* account)
{
    // Cleared first, because SetAccount below compares with it and releases it.
    fAccount = nullptr;
    // Reads the same ascending index as the book, but with a shorter key, and no date is ever put
    // into it.
    InitSubKontoeintragKartei(kBookType, nullptr, TKeySpec{kKeyAufsteigend, 8, kKontoeintragRecordLength, true});
    SetAccount(account);
}

// Unlike the book, this list retains the account itself, so the caller keeps its own reference.
void TKontobuchListAllDates::SetAccount(TEigenkonto* account)
{
    if (account && account == fAccount)
        return;
    if (fAccount)
        ReleaseEntity(fAccount);
    fAccount = account;
    if (fAccount)
        fAccount->Retain();
    PutKey(fKeyRecord, kKeyKonto, fAccount ? fAccount->GetID() : 0);
    if (gCurrentDatabase)
        Refresh();
}

void TKontobuchListAllDates::Free()
{
    // Setting no account is what releases the reference.
    SetAccount(nullptr);
    TSubKontoeintragKartei::Free();
}

// ------------------------------------------------------------------ the view

MA_DEFINE_CLASS(TKontobuchKarteiView, TKontoeintragKarteiView)

TKontobuchkartei* TKontobuchKarteiView::GetBook() { return dynamic_cast<TKontobuchkartei*>(fEntityList); }

TEigenkonto* TKontobuchKarteiView::GetAccount(bool retain)
{
    TKontobuchkartei* book = GetBook();
    return book ? book->GetAccount(retain) : nullptr;
}

bool TKontobuchKarteiView::BelongsToList(TEntity* entity)
{
    TKontobuchkartei* book = GetBook();
    return book && book->BelongsToBook(entity);
}

void TKontobuchKarteiView::DoSetupMenus()
{
    // The base view goes first so that the book's own decisions below override it.
    TKontoeintragKarteiView::DoSetupMenus();
    KontobuchFreigabeLage state;
    TKontobuchkartei* book = GetBook();
    state.writable = book && !book->IsReadOnly();
    state.hasAccount = book && book->fAccount;
    const EintragsAnsichtDienste& services = GetEintragsAnsichtDienste();
    // The services are optional hooks; an unset one counts as "not allowed" here and as "not
    // running" below.
    state.allowsStatement = state.hasAccount && services.accountAllowsKind &&
                            services.accountAllowsKind(book->fAccount, 22, 1);
    state.executionRunning = services.executionRunning && services.executionRunning();
    state.selected = GetFreigabeLage().selected;
    for (const auto& [command, enabled] : KontobuchFreigaben(state))
        EnableCommand(command, enabled);
    if (state.hasAccount)
        SetCommandText(kKontobuchKontostandBefehl, GetBalanceQueryText());
}

// The menu bar and the context menu share this text. It is empty without an account, which tells
// SetupContextMenu to leave the item out.
std::string TKontobuchKarteiView::GetBalanceQueryText()
{
    TKontobuchkartei* book = GetBook();
    if (!book || !book->fAccount)
        return {};
    return KontostandabfrageText(res::GetIndString(2650, 8), book->fAccount->GetBezeichnung());
}

TCommand* TKontobuchKarteiView::DoMenuCommand(int16_t command)
{
    TKontobuchkartei* book = GetBook();
    // Just the balance query of a book with an account is handled here; everything else goes to
    // the base view.
    if (command != kKontobuchKontostandBefehl || !book || !book->fAccount)
        return TKontoeintragKarteiView::DoMenuCommand(command);
    auto* query = new TKontostandabfrageCommand();
    // A failing initialiser frees the command itself.
    query->InitKontostandabfrageCommandForKonto(command, this, book->fAccount);
    // The key state is read at the moment the command is chosen.
    query->fFrageProtokoll = IsCommandKeyDown();
    return query;
}

void TKontobuchKarteiView::SetupContextMenu(TContextMenuItemList* list)
{
    TKontoeintragKarteiView::SetupContextMenu(list);
    if (!list)
        return;
    if (const std::string text = GetBalanceQueryText(); !text.empty()) {
        auto* item = new TContextMenuItem();
        item->InitContextMenuItem(this, text, kKontobuchKontostandBefehl);
        list->Insert(item);
    }
    auto* counterpart = new TContextMenuItem();
    counterpart->InitContextMenuItem(this, res::GetString(2308), kKontobuchGegenstueckBefehl);
    // Position 14 can be filled once 13 items stand before it; a shorter list gets the item at its
    // end. The balance item inserted above already counts.
    if (list->GetSize() >= 13)
        list->InsertBefore(14, counterpart);
    else
        list->Insert(counterpart);
}

bool TKontobuchKarteiView::CanDoCommand(int16_t command)
{
    // The same condition as in KontobuchFreigaben; the two have to be changed together.
    if (command == 2384)
        return GetFreigabeLage().selected == 1;
    return TKontoeintragKarteiView::CanDoCommand(command);
}

TCommand* TKontobuchKarteiView::MakeNewCommand(int16_t command)
{
    TKontobuchkartei* book = GetBook();
    if (!book || book->IsReadOnly())
        return nullptr;
    // The statement command receives a retained account, whereas the book and the view are passed
    // as they are.
    if (command == 2341)
        return MakeEintragsBefehl(EintragsBefehl{
            "TNewKontoauszugCommand", command, {GetWindow(), book->GetAccount(true), book, this}, {}, {}});
    return TKontoeintragKarteiView::MakeNewCommand(command);
}

TCommand* TKontobuchKarteiView::MakeExportCommand(int16_t, uint32_t, int16_t)
{
    auto* command = new TKontoeintragExportEntityCommand();
    try {
        command->InitKontoeintragExportEntityCommand(fDocument, fEntityList, this);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

TCommand* TKontobuchKarteiView::MakeMT940ExportCommand(int16_t command, const files::FSSpec& file, uint32_t creator)
{
    TKontobuchkartei* book = GetBook();
    if (!book)
        return nullptr;
    // The command gets a bare pointer, so the view holds the adapter for it. Starting another
    // export replaces the adapter, and the earlier command must not use it after that.
    fExportSicht = std::make_shared<KontobuchExportSicht>(book);
    auto* export_ = new TExportMT940Command();
    // A failing initialiser frees the command itself.
    export_->InitExportMT940Command(command, fExportSicht.get(), false, creator, 0x54455854, file);
    return export_;
}

TCommand* TKontobuchKarteiView::MakeCamtExportCommand(int16_t command, const files::FSSpec& file, uint32_t creator)
{
    TKontobuchkartei* book = GetBook();
    if (!book)
        return nullptr;
    fExportSicht = std::make_shared<KontobuchExportSicht>(book);
    auto* export_ = new TExportCamtCommand();
    export_->InitExportCamtCommand(command, fExportSicht.get(), false, creator, 0x54455854, file);
    return export_;
}

// ------------------------------------------------------ the exports' face

TEigenkonto* KontobuchExportSicht::GetEigenkonto() { return fBook->fAccount; }
bool KontobuchExportSicht::IsNewestFirst() { return fBook->fDescending; }
int32_t KontobuchExportSicht::GetSize() { return fBook->GetSize(); }
bool KontobuchExportSicht::HasListView() { return fBook->fListView != nullptr; }

// The row is checked against the view's own count first, since book and view may differ in size.
// Without a multi-column list view no row counts as selected.
bool KontobuchExportSicht::IsSelected(int32_t row)
{
    auto* view = dynamic_cast<TMultiColumnTextListView*>(fBook->fListView);
    return view && row <= view->fRowCount && view->IsRowSelected(static_cast<int16_t>(row));
}

int32_t KontobuchExportSicht::CountSelectedRows()
{
    int32_t count = 0;
    for (int32_t row = 1; row <= GetSize(); ++row)
        count += IsSelected(row) ? 1 : 0;
    return count;
}

// Counts the rows at which a selected block begins. Rows 2, 3 and 5 make two blocks and give
// false; an empty selection has none and gives true. Row 1 is tested apart because it has no
// predecessor.
bool KontobuchExportSicht::IsSelectionContiguous()
{
    int32_t blocks = 0;
    for (int32_t row = 1; row <= GetSize(); ++row)
        blocks += IsSelected(row) && (row == 1 || !IsSelected(row - 1)) ? 1 : 0;
    return blocks <= 1;
}

// Visits the rows in list order or from the last to the first; three rows backwards are 3, 2, 1.
// Each entity is released after its visit, also when the visitor throws, so a visitor that wants
// to keep one must retain it.
void KontobuchExportSicht::EachEntry(bool selectedOnly, bool backwards, const std::function<void(TKontoeintrag&)>& visit)
{
    const int32_t size = GetSize();
    for (int32_t n = 0; n < size; ++n) {
        const int32_t row = backwards ? size - n : n + 1;
        if (selectedOnly && !IsSelected(row))
            continue;
        TEntity* entity = fBook->GetEntity(row, 0);
        if (!entity)
            continue;
        try {
            if (auto* entry = dynamic_cast<TKontoeintrag*>(entity))
                visit(*entry);
        } catch (...) {
            ReleaseEntity(entity);
            throw;
        }
        ReleaseEntity(entity);
    }
}

void TKontobuchKarteiView::GetSettingsKey(ListSettingsKey& key)
{
    TKontoeintragKarteiView::GetSettingsKey(key);
    key.listKind = kKontobuchListKind;
    TKontobuchkartei* book = GetBook();
    // Makes the list settings separate for each account; 0 serves a book without one.
    key.subKey = book && book->fAccount ? book->fAccount->GetID() : 0;
}

int16_t TKontobuchKarteiView::DropRowForPoint(VPoint point, int16_t row)
{
    const int16_t found = TKontoeintragKarteiView::DropRowForPoint(point, row);
    // A point outside the rows becomes 0, which KontobuchNimmtAblage refuses.
    return found >= 1 && found <= fRowCount ? found : 0;
}

int16_t TKontobuchKarteiView::CellColour(GridCell cell)
{
    TKontobuchkartei* book = GetBook();
    if (!book || !book->fShowNegatives || cell.v < 1 || cell.v > book->GetSize())
        return 0;
    const int16_t column = GetColumnID(cell.h);
    // Asks with a value of -1 whether this column can be coloured at all. Most cells end here
    // without their entry being fetched.
    if (KontobuchFarbe(true, column, 0, -1) == 0)
        return 0;
    TEntity* entity = book->GetEntity(cell.v, 0);
    int16_t colour = 0;
    if (auto* entry = dynamic_cast<TKontoeintrag*>(entity))
        colour = KontobuchFarbe(true, column, entry->GetKind(), KontobuchFarbwert(*entry));
    if (entity)
        ReleaseEntity(entity);
    return colour;
}

void TKontobuchKarteiView::GetCellTextFor(std::string& text, int16_t purpose, GridCell cell)
{
    TKontoeintragKarteiView::GetCellTextFor(text, purpose, cell);
    const int16_t column = GetColumnID(cell.h);
    // Only the two amount columns of balance rows get a text of their own; the rest keep what the
    // base view supplied.
    if ((purpose != 1 && purpose != 2) || (column != 13 && column != 39) || !fEntityList)
        return;
    auto* entry = dynamic_cast<TKontoeintrag*>(fEntityList->fPrototype);
    // Column 13 shows the balance in DEM, column 39 in EUR, each rounded to whole cents before it
    // becomes text.
    if (entry && entry->GetKind() == kArtSaldo)
        text = CentsToSignedBetragStr(std::round(entry->GetSaldo(column == 13 ? kWaehrungDEM : kWaehrungEUR)));
}

void TKontobuchKarteiView::DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell)
{
    const int16_t colour = CellColour(cell);
    if (colour == 0) {
        TKontoeintragKarteiView::DrawCellText(context, rect, cell);
        return;
    }
    // The base view draws with the shared style, so its colour is swapped for this one cell and
    // put back; otherwise the cells that follow would be coloured as well.
    const RGBColor kept = fMeasuringStyle.color;
    GetStandardRGBColor(colour, fMeasuringStyle.color);
    TKontoeintragKarteiView::DrawCellText(context, rect, cell);
    fMeasuringStyle.color = kept;
}

// OpenBook composes the same title for a new window, with the same limit of 255 characters; keep
// both alike.
std::string TKontobuchKarteiView::GetTitle()
{
    std::string title = res::GetString(kKontobuchWindowID);
    TKontobuchkartei* book = GetBook();
    if (book && book->fAccount)
        title += book->fAccount->GetBezeichnung();
    if (title.size() > 255)
        title.resize(255);
    return title;
}

void TKontobuchKarteiView::UpdateTitle()
{
    TKontobuchkartei* book = GetBook();
    if (gFenster && book)
        gFenster->Zeige(book, -1, GetTitle());
}

void TKontobuchKarteiView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id)
{
    TKontoeintragKarteiView::EntityChanged(event, entity, typeCode, id);
    TKontobuchkartei* book = GetBook();
    if (!book || !book->fAccount || entity != book->fAccount)
        return;
    // A main book closes with its account. An embedded one is left to its host, and in either case
    // the title and settings of the deleted account are not touched any more.
    if (event == kEntityDeleted) {
        if (book->fMainBook && gFenster)
            gFenster->Schliesse(book);
        return;
    }
    UpdateTitle();
    const KontobuchEinstellung setting = GetKontobuchEinstellungsSpeicher().Lies(book->fAccount);
    // Only a changed reference date is taken over from the record. Range code and direction stay
    // as the open book has them.
    if (setting.reference != 0 && setting.reference != book->fReference)
        book->SetReferenceDate(true, setting.reference);
}

// Header and footer from items 6 to 11 of the book's own print texts (the
// entry lists' with the book's period in the header), the rows 40 points
// from the top and 60 from either side. The footer is
// drawn at the foot of the page: a margin of 40 there too keeps it off the
// last row (with none it printed over it). The columns are fitted to the
// page's width: a row is read across one line of one page.
void TKontobuchKarteiView::InstallPrintHandler()
{
    const int16_t items[kHFTextCount] = {6, 7, 8, 9, 10, 11};
    // The handler is created through its class reference and passed in, so that the book's own
    // placeholders and footer are used instead of the standard ones.
    auto* made = static_cast<TKontobuchPrintHandler*>(NewObjectOfClass(&TKontobuchPrintHandler::ClassRef()));
    FailNil(made);
    THeaderFooterPrintHandler* handler =
        NewHeaderFooterPrintHandler(fDocument, this, fTextStyle, 40, 60, 40, 60, kKontobuchDruckTexte, items, made);
    handler->fFitPageWidth = true;
    SetPrintHandler(handler);
}

MA_DEFINE_CLASS(TKontobuchPrintHandler, THeaderFooterPrintHandler)

namespace {

// The printed book's period: both dates, one of them, or all entries.
std::string KontobuchZeitraumText(const TKontobuchkartei& book)
{
    const bool from = book.fFrom != 0, to = book.fTo != kKontobuchBisImmer;
    // The text is picked by which ends are limited: both give 1, only a start 2, only an end 3,
    // neither 4. A start of 0 and an end of kKontobuchBisImmer count as open.
    std::string text = res::GetIndString(kKontobuchDruckTexte, from && to ? 1 : from ? 2 : to ? 3 : 4);
    ReplaceSubstring(text, "^0", from ? DateToString(book.fFrom) : std::string());
    ReplaceSubstring(text, "^1", to ? DateToString(book.fTo) : std::string());
    return text;
}

} // namespace

// Besides the window title the book's own placeholder: its period.
void TKontobuchPrintHandler::ExpandPlaceholders(std::string& text)
{
    auto* view = dynamic_cast<TKontobuchKarteiView*>(fView);
    TKontobuchkartei* book = view ? view->GetBook() : nullptr;
    const std::string titlePattern = res::GetIndString(kHFPlaceholderList, 1);
    // The title is filled in before the base handler runs, so that handler no longer finds this
    // placeholder and cannot put in its own value.
    if (view && !titlePattern.empty())
        ReplaceSubstring(text, titlePattern, view->GetTitle());
    if (book && text.find(kKontobuchZeitraumMuster) != std::string::npos)
        ReplaceSubstring(text, kKontobuchZeitraumMuster, KontobuchZeitraumText(*book));
    THeaderFooterPrintHandler::ExpandPlaceholders(text);
}

// The totals of all the book's rows (the balance rows add nothing to them)
// stand centred above the footer's line: beside its left and right texts
// they would run into them.
void TKontobuchPrintHandler::DrawFooter(cg::Context* context)
{
    THeaderFooterPrintHandler::DrawFooter(context);
    auto* view = dynamic_cast<TKontobuchKarteiView*>(fView);
    TKontobuchkartei* book = view ? view->GetBook() : nullptr;
    if (!book)
        return;
    EintragsSummen sums;
    // Goes through the whole book, not the selection, for each footer drawn. Balance and statement
    // rows are left out of the sums.
    KontobuchExportSicht(book).EachEntry(false, false, [&sums](TKontoeintrag& entry) {
        if (entry.GetKind() != kArtSaldo && entry.GetKind() != kArtKontoauszug)
            sums.Add(entry);
    });
    std::string totals = res::GetIndString(kKontobuchDruckTexte, 5);
    sums.PutInto(totals);
    DrawLine(context, totals, fStyles[kFooterCenter], kHFAlignCenter, 2, false);
}

void TKontobuchKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                            int32_t length, int32_t& position)
{
    TKontoeintragKarteiView::InitFromResource(document, superview, record, length, position);
    SetSortColumn(kKontobuchSortColumn, true, false);
}

// Checks the type only; whether the row under the pointer can take the entity is decided in
// NewDropCommand.
bool TKontobuchKarteiView::AcceptsDroppedEntity(const EntityReferenceRecord& reference)
{
    switch (reference.typeCode) {
    case 0x4B4E5441: // 'KNTA'
    case 0x4B4E5446: // 'KNTF'
    case 0x4B4F4E54: // 'KONT'
    case 0x4B415445: // 'KATE'
        return true;
    default: return false;
    }
}

TCommand* TKontobuchKarteiView::NewDropCommand(ui::DragRef drag)
{
    // A drag that mixes categories with other types does not count as categories and follows the
    // stricter row rule.
    const bool categories = DragHasOnlyType(drag, 0x4B415445);
    const int16_t row = fDropTargetRow;
    int16_t kind = 0;
    if (fEntityList && row >= 1 && row <= fEntityList->GetSize()) {
        if (TEntity* entity = fEntityList->GetEntity(row, 0)) {
            if (auto* entry = dynamic_cast<TKontoeintrag*>(entity))
                kind = entry->GetKind();
            // The entry is needed for its kind alone and is released before the command is made.
            ReleaseEntity(entity);
        }
    }
    if (!KontobuchNimmtAblage(row, categories, kind))
        return nullptr;
    return MakeEintragsBefehl(EintragsBefehl{categories ? "TDropKategorieInKontoeintragCommand" : "TInKontobuchDropCommand",
                                             420, {this}, {row}, {}, drag});
}

void TKontobuchKarteiView::Opening()
{
    TKontoeintragKarteiView::Opening();
    UpdateOptionView(false);
}

// Copies the book's state into the nearest period popup and check box; either may be missing. Note
// the order: fTo is passed before fFrom, while GetRange in the option view takes from first.
void TKontobuchKarteiView::UpdateOptionView(bool redraw)
{
    TKontobuchkartei* book = GetBook();
    if (!book)
        return;
    if (auto* range = dynamic_cast<TSearchDatePopup*>(FindNear(this, kKontobuchZeitraumID)))
        range->SetRange(book->fRangeCode, redraw, book->fReference, book->fTo, book->fFrom);
    if (auto* descending = dynamic_cast<TCheckBox*>(FindNear(this, kKontobuchAbsteigendID)))
        descending->SetState(book->fDescending, redraw);
}

void TKontobuchKarteiView::SelectNewestRow(bool redraw)
{
    TKontobuchkartei* book = GetBook();
    if (!book)
        return;
    // An empty book gives row 0, and the selection is then left alone.
    if (const int32_t row = NeuesteZeile(book->GetSize(), book->fDescending); row > 0)
        SelectRow(static_cast<int16_t>(row), false, redraw, true);
    if (redraw)
        Invalidate();
}

// ------------------------------------------------------------ the options

MA_DEFINE_CLASS(TKontobuchOptionView, TView)

void TKontobuchOptionView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TView::DoEvent(source, eventNumber);
    auto* control = dynamic_cast<TView*>(source);
    // Reacts to two events only: the check box being switched and the period popup reporting a new
    // range. Other events end with the base view.
    if (!control || !((eventNumber == kCheckBoxEvent && control->fIdentifier == kKontobuchAbsteigendID) ||
                      (eventNumber == kSearchDateRangeChanged && control->fIdentifier == kKontobuchZeitraumID)))
        return;
    auto* view = dynamic_cast<TKontobuchKarteiView*>(FindNear(this, 0x4C495354 /* 'LIST' */));
    TKontobuchkartei* book = view ? view->GetBook() : nullptr;
    if (!book)
        return;
    auto* descending = dynamic_cast<TCheckBox*>(FindSubView(kKontobuchAbsteigendID));
    int16_t code = book->fRangeCode;
    // The book's present values stand in for a control that is missing, so that SetRange does not
    // change what cannot be chosen.
    DMYLong from = book->fFrom, to = book->fTo;
    if (auto* range = dynamic_cast<TSearchDatePopup*>(FindSubView(kKontobuchZeitraumID))) {
        code = range->fCode;
        range->GetRange(from, to);
    }
    book->SetRange(descending ? descending->IsChecked() : book->fDescending, code, from, to);
    // After a new period or direction the old row number points at a different entry, so the
    // newest one is selected afresh.
    view->SelectNewestRow(true);
}

MA_DEFINE_CLASS(TKontobuchListAdorner, TListAdorner)

// ---------------------------------------------------------------- the window

MA_DEFINE_CLASS(TKontobuchWindow, TGridviewSavePosWindow)

TKontobuchkartei* TKontobuchWindow::GetBook()
{
    auto* view = dynamic_cast<TKontobuchKarteiView*>(FindSubView(0x4C495354 /* 'LIST' */));
    return view ? view->GetBook() : nullptr;
}

void TKontobuchWindow::MakePositionKey(WindowPositionRecord& record)
{
    TGridviewSavePosWindow::MakePositionKey(record);
    TKontobuchkartei* book = GetBook();
    // Window positions are kept per account; 0 stands for a window without one.
    record.entityID = book && book->fAccount ? book->fAccount->GetID() : 0;
}

void TKontobuchWindow::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TGridviewSavePosWindow::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    // The counter under the list sums the selection: it hears of each
    // change of it.
    if (eventNumber == kSummenAuswahlGeaendert && view && view->fIdentifier == 0x4C495354 /* 'LIST' */) {
        if (auto* sums = dynamic_cast<TListItemCountAndSumView*>(FindSubView(0x236C7374 /* '#lst' */)))
            sums->DoEvent(source, eventNumber);
        return;
    }
    if (eventNumber != 10 || !view || view->fIdentifier != 0x62666E64 /* 'bfnd' */)
        return;
    TCommand* command = DoMenuCommand(2046);
    // A null command or gNoChangesCommand means there is nothing to carry out and must not be
    // posted.
    if (command && command != gNoChangesCommand)
        PostCommand(command);
}

// ------------------------------------------------------------------ the unit

const std::vector<TKontobuchkartei*>& AlleKontobuecher() { return Books(); }

// Finds main books only. An embedded book of the same account is passed over, so both can be open
// at once. Accounts are compared as objects, not by ID.
TKontobuchkartei* FindKontobuchView(TEigenkonto* account)
{
    for (TKontobuchkartei* book : Books())
        if (book->fMainBook && account && book->fAccount == account)
            return book;
    return nullptr;
}

namespace {

// Takes over one reference on the account, which the book releases in Free. If a step fails, the
// book is freed and the exception passed on.
void OpenBook(TEigenkonto* account, TView* host, bool main)
{
    auto* book = new TKontobuchkartei();
    try {
        book->InitKontobuchkartei(nullptr, account);
    } catch (...) {
        book->Free();
        throw;
    }
    // Set after the initialiser, which presets true, and before Zeige, which uses it to decide
    // about the title.
    book->fMainBook = main;
    try {
        // The rows must be loaded before the newest one can be worked out from the book's size
        // below.
        book->Refresh();
        if (gFenster) {
            gFenster->Oeffne(book, host);
            std::string title = res::GetString(kKontobuchWindowID) + account->GetBezeichnung();
            if (title.size() > 255)
                title.resize(255);
            gFenster->Zeige(book, NeuesteZeile(book->GetSize(), book->fDescending), title);
        }
    } catch (...) {
        book->Free();
        throw;
    }
}

} // namespace

void OpenKontobuch(TEigenkonto* account)
{
    if (!account)
        return;
    if (TKontobuchkartei* open = FindKontobuchView(account)) {
        if (gFenster)
            gFenster->NachVorn(open);
        // The caller hands over its reference. Since the open book has its own, this one is given
        // back here.
        ReleaseEntity(account);
        return;
    }
    OpenBook(account, nullptr, true);
}

void OpenKontobuchInView(TEigenkonto* account, TView* host)
{
    if (!account)
        return;
    // Here the caller keeps its reference, so the book gets an extra one to take over.
    account->Retain();
    OpenBook(account, host, false);
}

namespace {

// The account book shown among the host's views, nil when none.
TKontobuchkartei* ShownKontobuch(TView* host, TKontobuchKarteiView*& view)
{
    view = host ? dynamic_cast<TKontobuchKarteiView*>(host->FindSubView(0x4C495354 /* 'LIST' */)) : nullptr;
    return view ? view->GetBook() : nullptr;
}

} // namespace

// Returns false and leaves the four results untouched when the host shows no book.
bool ShownKontobuchRange(TView* host, int16_t& code, int32_t& from, int32_t& to, bool& descending)
{
    TKontobuchKarteiView* view = nullptr;
    TKontobuchkartei* book = ShownKontobuch(host, view);
    if (!book)
        return false;
    code = book->fRangeCode;
    from = book->GetFromDate();
    to = book->GetToDate();
    descending = book->fDescending;
    return true;
}

void KontobuchTakesOverColours(TEigenkonto* account, TView* host)
{
    TKontobuchKarteiView* view = nullptr;
    TKontobuchkartei* book = ShownKontobuch(host, view);
    // Only the account's own book keeps a copy of its option.
    if (!book || !account || !book->fAccount || book->fAccount->GetID() != account->GetID())
        return;
    const bool red = account->IsNegativFarbig();
    // Redraws only on a real change. The flag is copied into the open book and nothing is saved
    // here.
    if (book->fShowNegatives == red)
        return;
    book->fShowNegatives = red;
    view->Invalidate();
}

void RefreshAllKontobuchs()
{
    // The loop runs over a copy, so a book added to the registry during a refresh does not
    // invalidate its iterators.
    const std::vector<TKontobuchkartei*> books = Books();
    for (TKontobuchkartei* book : books)
        book->RecomputeRange(false);
}

// Registers the classes by name and sets up the two helper views the book uses. The print handler
// is not among them: InstallPrintHandler creates it from its class reference.
void InitUKontobuch()
{
    RegisterClassName(TKontobuchkartei::ClassRef());
    RegisterClassName(TKontobuchListAllDates::ClassRef());
    RegisterClassName(TKontobuchKarteiView::ClassRef());
    RegisterClassName(TKontobuchWindow::ClassRef());
    InitUListItemCountAndSumView();
    InitUSearchDatePopup();
    RegisterClassName(TKontobuchOptionView::ClassRef());
    RegisterClassName(TKontobuchListAdorner::ClassRef());
}

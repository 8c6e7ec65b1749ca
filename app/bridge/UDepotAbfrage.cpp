#include "UDepotAbfrage.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "UBankleitzahl.h"
#include "CStr255_AC.h"
#include "UKontonummer.h"
#include "resources/ResourceManager.h"
#include "UDepotAbfrageItem.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UHBCIJobsForReuse.h"
#include "UHFPrintHandler.h"
#include "UList.h"
#include "UNumbers.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"
#include "UZentavoViews.h"
#include "UZugangKeys.h"

MA_DEFINE_CLASS(TRefCount, TMAObject)
MA_DEFINE_CLASS(TGObjectRefCount, TRefCount)
MA_DEFINE_CLASS(THBCIDepotAbfrageOutputHandler, THBCIOutputHandler)
MA_DEFINE_CLASS(TDepotAbfrageCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TDepotAbfrageCommandHBCI, TDepotAbfrageCommand)

namespace {

constexpr int32_t kDepotLand = 280;
constexpr int32_t kDepotKeinJob = -32512;
constexpr int32_t kDepotParamErr = -50;
constexpr int32_t kDepotMemFull = -108;
// Below this version the order carries no sub-account characteristic.
constexpr int32_t kUnterkontoAbVersion = 220;

DepotAbfrageDienste& DepotDiensteRef()
{
    static DepotAbfrageDienste dienste = StandardDepotAbfrageDienste();
    return dienste;
}

} // namespace

// --- reference counts

void TRefCount::InitRefCount() { fCount = 1; }

void TRefCount::AddRef() { ++fCount; }

void TRefCount::Release()
{
    if (--fCount <= 0)
        Free();
}

void TGObjectRefCount::InitGObjectRefCount(DepotHandle handle)
{
    fHandle = handle;
    InitRefCount();
}

void TGObjectRefCount::Free()
{
    depotobjekt::Loesche(fHandle);
    fHandle = 0;
    TRefCount::Free();
}

// --- rows and lists

namespace {

constexpr uint32_t kDepoType = 0x6465706F; // 'depo'
constexpr uint32_t kDedeType = 0x64656465; // 'dede'
constexpr int16_t kDepotListWindow = 3604;
constexpr int16_t kDepotDetailWindow = 3605;
constexpr uint8_t kFett = 1;
int32_t gNextDepotEntityID = 0;

// Rows are kept in the order they were added (their ids rise).
int16_t NachID(TMAObject* a, TMAObject* b)
{
    const int32_t x = static_cast<TEntity*>(a)->GetID(), y = static_cast<TEntity*>(b)->GetID();
    return x < y ? -1 : (x > y ? 1 : 0);
}

void NeueZeile(TEntity* row, uint32_t type, TEntityList* list)
{
    row->IEntity(type, NextDepotEntityID(), list, kStoredEntityTag, false, true);
    list->Insert(row);
    row->SetReadOnly(true);
    row->PrepareNew();
}

} // namespace

class TDepotAbfrageItem : public TEntity {
    MA_DECLARE_CLASS(TDepotAbfrageItem)
public:
    virtual void InitDepotAbfrageItem(TEntityList* list, DepotHandle object)
    {
        fObject = object;
        NeueZeile(this, kDepoType, list);
    }
    void GetColumnText(int16_t field, int16_t format, std::string& text) override
    {
        text = DepotSpaltenText(fObject, field, format);
    }
    void GetColumnTitle(int16_t field, std::string& text) override { text = DepotSpaltenTitel(field); }
    int16_t GetColumnCount() override { return kDepotSpaltenAnzahl; }
    int16_t GetStrListID() override { return kDepotSpaltenTitel; }
    bool IsModified() override { return false; }
    // The list shows its rows through a prototype that copies each one.
    void CopyFrom(TEntity* other) override
    {
        TEntity::CopyFrom(other);
        if (auto* row = dynamic_cast<TDepotAbfrageItem*>(other); row != nullptr) {
            fObject = row->fObject;
            fFace = row->fFace;
        }
    }
    void* NewRecordBuffer() override { return NewRecordImage(1); }
    // A row opens the details of its holding or statement in 'view' 3605.
    void OpenEditWindow(TEntityList* ownerList, bool, TWindow*) override
    {
        std::string title;
        GetDisplayName(title);
        OpenDepotDetails(ownerList != nullptr ? ownerList : fOwnerList, fObject, title);
    }
    void GetDisplayName(std::string& text) override
    {
        text = res::GetIndString(kDepotTexte, 5);
        ReplaceSubstring(text, "^0", DepotSpaltenText(fObject, 1, kDepotFormatListe));
    }
    DepotHandle fObject = 0;
    uint8_t fFace = 0;
};
MA_DEFINE_CLASS(TDepotAbfrageItem, TEntity)

class TDepotDetailItem : public TEntity {
    MA_DECLARE_CLASS(TDepotDetailItem)
public:
    virtual void InitDepotDetailItem(TEntityList* list, const DepotDetail& detail)
    {
        fTitel = detail.titel.substr(0, 255);
        fWert = detail.wert.substr(0, 255);
        fWert.erase(std::remove(fWert.begin(), fWert.end(), '\n'), fWert.end());
        // Headings are drawn bold on the standard colour 1.
        fFace = detail.Ueberschrift() ? kFett : 0;
        NeueZeile(this, kDedeType, list);
    }
    void GetColumnText(int16_t field, int16_t format, std::string& text) override
    {
        text = DepotDetailText(field == 1 ? fTitel : field == 2 ? fWert : std::string(), format);
    }
    void GetColumnTitle(int16_t field, std::string& text) override
    {
        text = res::GetIndString(kDepotDetailSpaltenTitel, field);
    }
    int16_t GetColumnCount() override { return 2; }
    bool IsModified() override { return false; }
    void CopyFrom(TEntity* other) override
    {
        TEntity::CopyFrom(other);
        if (auto* row = dynamic_cast<TDepotDetailItem*>(other); row != nullptr) {
            fTitel = row->fTitel;
            fWert = row->fWert;
            fFace = row->fFace;
        }
    }
    void* NewRecordBuffer() override { return NewRecordImage(1); }
    std::string fTitel, fWert;
    uint8_t fFace = 0;
};
MA_DEFINE_CLASS(TDepotDetailItem, TEntity)

// The rows of one statement, in memory and read-only; holds a reference on
// the statement while it lives.
class TDepotAbfrageEntityList : public TEntityList {
    MA_DECLARE_CLASS(TDepotAbfrageEntityList)
public:
    virtual void InitDepotAbfrageEntityList(TGObjectRefCount* holder, uint32_t type)
    {
        InitEntityList(type, nullptr, true, true, true, 0, 0, TKeySpec{});
        SetReadOnly(true);
        fHolder = holder;
    }
    void Free() override
    {
        TGObjectRefCount* holder = fHolder;
        fHolder = nullptr;
        TEntityList::Free();
        // The rows read the statement until they are gone.
        if (holder != nullptr)
            holder->Release();
    }
    int16_t Compare(TMAObject* a, TMAObject* b) override { return NachID(a, b); }
    // The rows are made again, each as high as its own style asks.
    void UpdateViewRowCount() override;
    // The prototype row, not in the list.
    TEntity* NewEntity() override;
    int16_t GetListWindowID() override { return fType == kDedeType ? kDepotDetailWindow : kDepotListWindow; }
    void GetColumnTitle(int16_t field, std::string& text) override
    {
        text = res::GetIndString(fType == kDedeType ? kDepotDetailSpaltenTitel : kDepotSpaltenTitel, field);
    }
    TGObjectRefCount* fHolder = nullptr;
    uint32_t fType = kDepoType;
};
MA_DEFINE_CLASS(TDepotAbfrageEntityList, TEntityList)

TEntity* TDepotAbfrageEntityList::NewEntity()
{
    TEntity* row = fType == kDedeType
                       ? static_cast<TEntity*>(NewObjectOfClass(&TDepotDetailItem::ClassRef()))
                       : static_cast<TEntity*>(NewObjectOfClass(&TDepotAbfrageItem::ClassRef()));
    if (row != nullptr) {
        row->IEntity(fType, 0, this, kStoredEntityTag, false, false);
        row->SetReadOnly(true);
    }
    return row;
}

namespace {

uint8_t DepotZeilenStil(TEntity* entity)
{
    if (auto* row = dynamic_cast<TDepotAbfrageItem*>(entity); row != nullptr)
        return row->fFace;
    if (auto* detail = dynamic_cast<TDepotDetailItem*>(entity); detail != nullptr)
        return detail->fFace;
    return 0;
}

} // namespace

namespace {

constexpr int16_t kDepotDruckTexte = 3606;
// Header and footer of the printout: 60 points above and below, 40 to the
// right of the rows.
constexpr int16_t kDepotDruckRandOben = 60, kDepotDruckRandLinks = 0, kDepotDruckRandUnten = 60,
                  kDepotDruckRandRechts = 40;
constexpr uint32_t kSpaltenEinstellung = 0x4353504C; // 'CSPL'
constexpr uint32_t kDetailsViewIdentifier = 0x444C4F47; // 'DLOG'
// Headings of the details stand on the standard colour 1.
constexpr int16_t kUeberschriftFarbe = 1;

// What both list views do once made from their resource: printing with the
// securities header and footer, the standard background, multi-line cells,
// and their layout kept per user and window.
void RichteDepotListeEin(TEntityTextGridView* view, TEvtHandler* document, bool stripes)
{
    view->fStripesChangeable = stripes;
    view->fStripedRows = stripes;
    NewStdHeaderFooterPrintHandler(document, view, view->fTextStyle, kDepotDruckRandOben, kDepotDruckRandLinks,
                                   kDepotDruckRandUnten, kDepotDruckRandRechts, kDepotDruckTexte);
    if (const cg::Color* background = GetStandardCGColor(0))
        view->SetBackgroundColor(background);
    view->fMultiLineChangeable = true;
    view->SetMultiLine(true);
    view->fAllColumnsWrap = true;
    view->fSaveColumnSettings = true;
}

// The standard key with the identifier of the window around the list, so
// the securities list and the details keep their layouts apart.
void DepotSettingsKey(TEntityTextGridView* view, ListSettingsKey& key)
{
    TView* window = view->GetWindow();
    key.subKey = window != nullptr ? static_cast<int32_t>(window->fIdentifier) : 0;
}

// Each row is drawn in its own face on the list's font.
template <typename Draw>
void ZeichneImZeilenStil(TEntityTextGridView* view, int16_t row, Draw draw)
{
    const TextStyle style = view->fMeasuringStyle;
    view->fMeasuringStyle.face = static_cast<uint8_t>(style.face | DepotZeilenStil(view->GetEntityAtRow(row)));
    draw();
    view->fMeasuringStyle = style;
}

// Every row as high as the list font in the row's own face asks, plus the
// view's row spacing.
void SetzeZeilenHoehen(TEntityTextGridView* view)
{
    for (int16_t row = 1; row <= view->fRowCount; ++row)
        view->SetRowHeight(
            row, 1,
            static_cast<int16_t>(DepotZeilenHoehe(view->fTextStyle, DepotZeilenStil(view->GetEntityAtRow(row))) +
                                 view->fRowGap));
}

// A new list font keeps each row's face (the closing row and the headings
// stay bold) and gives every row its height again.
void WendeSpaltenEinstellungAn(TDragCopyEntityListView* view, const ListDisplaySettingsRecord& settings, bool redraw)
{
    view->TDragCopyEntityListView::ApplyColumnSettings(settings, false);
    SetzeZeilenHoehen(view);
    if (redraw)
        view->Invalidate();
}

} // namespace

// The securities list: each row drawn in its own face, so the closing row
// stands out bold; striped rows, which the user may switch off.
class TDepotAbfrageListView : public TDragCopyEntityListView {
    MA_DECLARE_CLASS(TDepotAbfrageListView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override
    {
        TDragCopyEntityListView::InitFromResource(document, superview, record, length, position);
        RichteDepotListeEin(this, document, true);
    }
    void DrawRowCells(cg::Context* context, int16_t row, const CGRect& rect, int16_t firstColumn,
                      int16_t lastColumn) override
    {
        ZeichneImZeilenStil(this, row, [&] {
            TDragCopyEntityListView::DrawRowCells(context, row, rect, firstColumn, lastColumn);
        });
    }
    // Rows of a statement are never deleted.
    TCommand* MakeDeleteCommand(int16_t) override { return gNoChangesCommand; }
    void GetSettingsKey(ListSettingsKey& key) override
    {
        TDragCopyEntityListView::GetSettingsKey(key);
        DepotSettingsKey(this, key);
    }
    void ApplyColumnSettings(const ListDisplaySettingsRecord& settings, bool redraw) override
    {
        WendeSpaltenEinstellungAn(this, settings, redraw);
    }
};
MA_DEFINE_CLASS(TDepotAbfrageListView, TDragCopyEntityListView)

// The details of one row: field and value, headings bold on their own
// colour; no stripes, and a row opens nothing.
class TDepotDetailListView : public TDragCopyEntityListView {
    MA_DECLARE_CLASS(TDepotDetailListView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override
    {
        TDragCopyEntityListView::InitFromResource(document, superview, record, length, position);
        RichteDepotListeEin(this, document, false);
    }
    void DrawRowCells(cg::Context* context, int16_t row, const CGRect& rect, int16_t firstColumn,
                      int16_t lastColumn) override
    {
        ZeichneImZeilenStil(this, row, [&] {
            TDragCopyEntityListView::DrawRowCells(context, row, rect, firstColumn, lastColumn);
        });
    }
    void DrawRowBackground(cg::Context* context, int16_t row) override
    {
        if (context != nullptr && DepotZeilenStil(GetEntityAtRow(row)) != 0) {
            if (const cg::Color* colour = GetStandardCGColor(kUeberschriftFarbe)) {
                context->SetFillColor(*colour);
                context->FillRect(VRectToCGRect(GetRowsRect(row, 1)));
            }
        }
        TDragCopyEntityListView::DrawRowBackground(context, row);
    }
    TCommand* MakeDeleteCommand(int16_t) override { return gNoChangesCommand; }
    TCommand* MakeOpenCommand(int16_t) override { return gNoChangesCommand; }
    void GetSettingsKey(ListSettingsKey& key) override
    {
        TDragCopyEntityListView::GetSettingsKey(key);
        DepotSettingsKey(this, key);
    }
    void ApplyColumnSettings(const ListDisplaySettingsRecord& settings, bool redraw) override
    {
        WendeSpaltenEinstellungAn(this, settings, redraw);
    }
};
MA_DEFINE_CLASS(TDepotDetailListView, TDragCopyEntityListView)

// The details window's view: locked, as its rows are read-only, but its
// column settings stay at hand.
void TDepotDetailsEntityView::SetLocked(bool locked)
{
    TEntityViewWithNavigate::SetLocked(locked);
    if (TView* settings = FindSubView(kSpaltenEinstellung); settings != nullptr) {
        if (auto* control = dynamic_cast<TControl*>(settings))
            control->SetDimmed(false, true);
        settings->SetViewEnabled(true, true);
    }
}
MA_DEFINE_CLASS(TDepotDetailsEntityView, TEntityViewWithNavigate)

// Keyed like the other windows by user and view resource, so every
// securities list opens at the size the last one had.
void TSaveSizeWindow::MakePositionKey(WindowPositionRecord& record)
{
    TSavePosWindow::MakePositionKey(record);
    if (fViewResource != 0)
        record.viewID = static_cast<uint32_t>(fViewResource);
}

void TSaveSizeWindow::ViewsCreated(int16_t viewId)
{
    fViewResource = viewId;
    TSavePosWindow::ViewsCreated(viewId);
}

// Only the size and the state come back: the window stays where it was
// opened, and the size is taken as it was kept.
void TSaveSizeWindow::RestorePosition()
{
    if (WindowOptionKeyDown())
        return;
    VPoint location, size;
    int32_t extra = 0;
    GetSavedBounds(location, size, extra);
    Resize(size.h, size.v, false);
    RestoreExtra(extra);
}
MA_DEFINE_CLASS(TSaveSizeWindow, TSavePosWindow)

void TDepotAbfrageEntityList::UpdateViewRowCount()
{
    if (fListView != nullptr && fListView->fRowCount > 0)
        fListView->DeleteRows(1, static_cast<int16_t>(fListView->fRowCount));
    TEntityList::UpdateViewRowCount();
    if (fListView != nullptr)
        SetzeZeilenHoehen(fListView);
}

int16_t DepotZeilenHoehe(const TextStyle& listStyle, uint8_t face)
{
    TextStyle style = listStyle;
    style.face = static_cast<uint8_t>(style.face | face);
    const cg::FontMetrics metrics = cg::MeasureFont(FontOfStyle(style));
    return static_cast<int16_t>(std::lround(metrics.ascent) + std::lround(metrics.descent) +
                                std::lround(metrics.leading));
}

void InitUDepotAbfrage()
{
    gNextDepotEntityID = 0;
    RegisterClassName(TDepotAbfrageListView::ClassRef());
    RegisterClassName(TDepotDetailListView::ClassRef());
    RegisterClassName(TDepotDetailsEntityView::ClassRef());
    RegisterClassName(TSaveSizeWindow::ClassRef());
}

int32_t NextDepotEntityID() { return ++gNextDepotEntityID; }

TEntityList* NewDepotAbfrageEntityList(TGObjectRefCount* holder, const std::vector<DepotHandle>& rows)
{
    auto* list = static_cast<TDepotAbfrageEntityList*>(NewObjectOfClass(&TDepotAbfrageEntityList::ClassRef()));
    if (list == nullptr) {
        holder->Release();
        Failure(kDepotMemFull, 0);
    }
    list->InitDepotAbfrageEntityList(holder, kDepoType);
    try {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* row = static_cast<TDepotAbfrageItem*>(NewObjectOfClass(&TDepotAbfrageItem::ClassRef()));
            FailNil(row);
            row->InitDepotAbfrageItem(list, rows[i]);
            // The closing row stands for the whole statement.
            if (i + 1 == rows.size())
                row->fFace = kFett;
        }
    } catch (...) {
        list->Free();
        throw;
    }
    return list;
}

TEntityList* NewDepotDetailEntityList(TGObjectRefCount* holder, DepotHandle row)
{
    auto* list = static_cast<TDepotAbfrageEntityList*>(NewObjectOfClass(&TDepotAbfrageEntityList::ClassRef()));
    FailNil(list);
    holder->AddRef();
    list->fType = kDedeType;
    list->InitDepotAbfrageEntityList(holder, kDedeType);
    try {
        for (const DepotDetail& detail : DepotDetails(row)) {
            auto* item = static_cast<TDepotDetailItem*>(NewObjectOfClass(&TDepotDetailItem::ClassRef()));
            FailNil(item);
            item->InitDepotDetailItem(list, detail);
        }
    } catch (...) {
        list->Free();
        throw;
    }
    return list;
}

namespace {

// Opens the list's window and gives the list to it: closing the window
// frees the list and with it its reference on the statement.
TEntityList* OeffneDepotFenster(TEntityList* list, const std::string& title)
{
    try {
        list->OpenListWindow(title, false, nullptr);
        if (list->fListView != nullptr)
            list->fListView->SetEntityList(list, true);
    } catch (...) {
        list->Free();
        throw;
    }
    return list;
}

} // namespace

TEntityList* OpenDepotList(TGObjectRefCount* holder, const std::vector<DepotHandle>& rows, const std::string& title)
{
    TEntityList* list = OeffneDepotFenster(NewDepotAbfrageEntityList(holder, rows), title);
    // A long security name or a row of several lines is shown whole: the
    // rows grow to their contents once the window has its column widths.
    if (list->fListView != nullptr)
        list->fListView->FitAllRowHeights();
    return list;
}

namespace {

// The details stand 10 points right of and 20 below the bottom-left corner
// of their row's first cell, moved onto the screen where that is off it.
void PlaceBelowItsRow(TWindow* detailsWindow, TEntityList* owner, DepotHandle row)
{
    TEntityTextGridView* listView = owner->fListView;
    if (listView == nullptr)
        return;
    for (int32_t index = 1; index <= owner->GetSize() && index <= listView->fRowCount; ++index) {
        auto* item = dynamic_cast<TDepotAbfrageItem*>(owner->EntityAt(index));
        if (item == nullptr || item->fObject != row)
            continue;
        QDPoint topLeft = 0, bottomRight = 0;
        listView->VRectToGlobal(listView->GetCellRect({static_cast<int16_t>(index), 1}), topLeft, bottomRight);
        detailsWindow->MoveTo(QDPointH(topLeft) + 10, QDPointV(bottomRight) + 20, true);
        detailsWindow->ConstrainToScreen();
        return;
    }
}

} // namespace

TEntityList* OpenDepotDetails(TEntityList* ownerList, DepotHandle row, const std::string& title)
{
    auto* owner = dynamic_cast<TDepotAbfrageEntityList*>(ownerList);
    if (owner == nullptr || owner->fHolder == nullptr)
        Failure(kDepotMemFull, 0);
    TEntityList* details = OeffneDepotFenster(NewDepotDetailEntityList(owner->fHolder, row), title);
    // The rows are read-only: the view is locked, its column settings not.
    if (details->fListView != nullptr)
        if (TView* window = details->fListView->GetWindow(); window != nullptr) {
            if (auto* view = dynamic_cast<TDepotDetailsEntityView*>(window->FindSubView(kDetailsViewIdentifier)))
                view->SetLocked(true);
            if (auto* detailsWindow = dynamic_cast<TWindow*>(window))
                PlaceBelowItsRow(detailsWindow, owner, row);
        }
    return details;
}

bool IsDepotZeileFett(TEntityList* list, int32_t index)
{
    auto* row = dynamic_cast<TDepotAbfrageItem*>(list->EntityAt(index));
    return row != nullptr && row->fFace == kFett;
}

// --- handler

void THBCIDepotAbfrageOutputHandler::InitHBCIDepotAbfrageOutputHandler() { InitHBCIOutputHandler(); }

int32_t THBCIDepotAbfrageOutputHandler::EndExecution() { return 0; }

// --- services

DepotAbfrageDienste StandardDepotAbfrageDienste()
{
    DepotAbfrageDienste d;
    d.kernelReset = [](bool closeMedia) { return HBCIKernelReset(closeMedia); };
    d.kernelExecute = [](int16_t mode) { return HBCIKernelExecute(mode); };
    d.mapError = [](int32_t code) { return HBCIKernelMapError(code); };
    d.jobCreate = [](int32_t version, const unsigned char* address) { return GetHBCIJobKernel().jobCreate(version, address); };
    d.jobAddUser = [](CHBCIJob* job, int32_t country, const unsigned char* bankCode, const unsigned char* userID,
                      const unsigned char* kundenID, int16_t procedure, bool signer) {
        return GetHBCIJobKernel().jobAddUser(job, country, bankCode, userID, kundenID, procedure, signer);
    };
    d.addDepotAufstellung = [](CHBCIJob* job, int32_t refCon, const unsigned char* accountNumber, int32_t country,
                               const unsigned char* bankCode, const unsigned char* subAccount) {
        return DepotKernelAddAufstellung(job, refCon, accountNumber, country, bankCode, subAccount);
    };
    d.jobQueue = [](CHBCIJob* job) { return HBCIJobQueue(job); };
    d.findJobByRefCon = [](int32_t refCon) { return HBCIKernelFindJobByRefCon(refCon); };
    d.getDepotAufstellung = [](CHBCIJob* job, int32_t refCon, DepotHandle& handle) {
        return DepotKernelGetAufstellung(job, refCon, handle);
    };
    // The statement-retrieval document's opening, execution mode and
    // current account are the retrieval's: the program's start puts them in.
    // The own-account list: the accounts of its selected rows, one use each.
    d.selectedKonten = [](TEvtHandler* context) -> TList* {
        auto* view = dynamic_cast<TEntityTextGridView*>(context);
        return view != nullptr ? view->GetSelectedEntities() : nullptr;
    };
    d.openDepotList = [](TGObjectRefCount* holder, const std::vector<DepotHandle>& rows, const std::string& title) {
        OpenDepotList(holder, rows, title);
    };
    d.today = [] {
        return std::pair<std::string, std::string>(DateToString(Today()),
                                                   FormatTimeWithPattern("HH:mm", CurrentTime()));
    };
    return d;
}

const DepotAbfrageDienste& GetDepotAbfrageDienste() { return DepotDiensteRef(); }

DepotAbfrageDienste SetDepotAbfrageDienste(DepotAbfrageDienste dienste)
{
    DepotAbfrageDienste previous = std::move(DepotDiensteRef());
    DepotDiensteRef() = std::move(dienste);
    return previous;
}

// --- command

void TDepotAbfrageCommand::InitDepotAbfrageCommand(int16_t command, TEvtHandler* context)
{
    fKontoList = nullptr;
    fProtokollPending = false;
    InitNoChangesCommand(command, context, nullptr, nullptr);
}

TList* TDepotAbfrageCommand::GetKontoList()
{
    if (fKontoList == nullptr) {
        fKontoList = DepotDiensteRef().selectedKonten(fContext);
        if (fKontoList == nullptr)
            Failure(kDepotMemFull, 0);
    }
    return fKontoList;
}

void TDepotAbfrageCommand::ExecuteJobs() {}

void TDepotAbfrageCommand::ReadAllResults()
{
    TList* list = GetKontoList();
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        ReadResult(static_cast<TEigenkonto*>(list->At(i)));
}

void TDepotAbfrageCommand::ReadResult(TEigenkonto* account)
{
    DepotDiensteRef().openAbrufDocument();
    DepotDiensteRef().setAbrufKonto(account);
    DepotHandle statement = 0;
    // An account without a statement is left out; the others are shown.
    if (GetDepotObject(account, statement) == 0)
        ShowDepot(statement, account);
}

void TDepotAbfrageCommand::CreateAllJobs()
{
    TList* list = GetKontoList();
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        CreateJob(static_cast<TEigenkonto*>(list->At(i)));
}

void TDepotAbfrageCommand::CreateJob(TEigenkonto* account)
{
    if (account == nullptr)
        return;
    const DepotAbfrageDienste& d = DepotDiensteRef();
    CHBCIJob* job = d.jobCreate(account->GetHBCIVersion(), CStr255_AC(account->GetZugangAdresse()).Pascal());
    if (job == nullptr)
        Failure(kDepotKeinJob, 0);
    FailHBCIError(d.jobAddUser(job, kDepotLand, CStr255_AC(BLZToStr(account->GetZugangBLZ())).Pascal(),
                               CStr255_AC(account->GetBenutzerkennung()).Pascal(),
                               CStr255_AC(account->GetKundenID()).Pascal(), account->GetVerfahren(), true));
    const std::string subAccount =
        account->GetHBCIVersion() < kUnterkontoAbVersion ? std::string() : account->GetUnterkontomerkmal();
    FailHBCIError(d.addDepotAufstellung(job, KontoToKernelContext(account),
                                        CStr255_AC(account->GetKontonummer(kKontoFormatNational)).Pascal(),
                                        kDepotLand, CStr255_AC(BLZToStr(account->GetBLZ())).Pascal(),
                                        CStr255_AC(subAccount).Pascal()));
    FailHBCIError(d.jobQueue(job));
}

int32_t TDepotAbfrageCommand::GetDepotObject(TEigenkonto*, DepotHandle& statement)
{
    statement = 0;
    return kDepotParamErr;
}

std::vector<DepotHandle> DepotZeilen(DepotHandle statement)
{
    // Class and version must be there; their values are not used.
    for (const int32_t code : {depotobjekt::PruefeFeld(statement, "clas"), depotobjekt::PruefeFeld(statement, "vers")})
        if (code != 0)
            Failure(code, 0);
    if (depotobjekt::Objekt(statement, "asec") == 0)
        Failure(kDepotMemFull, 0);
    std::vector<DepotHandle> rows;
    if (const DepotHandle b = depotobjekt::Objekt(statement, "bsec"); b != 0) {
        for (int32_t i = 1, n = depotobjekt::AnzahlKinder(b); i <= n; ++i) {
            const DepotHandle holding = depotobjekt::Kind(b, i);
            if (holding == 0)
                Failure(kDepotMemFull, 0);
            rows.push_back(holding);
        }
    }
    rows.push_back(statement);
    return rows;
}

void TDepotAbfrageCommand::ShowDepot(DepotHandle statement, TEigenkonto* account)
{
    if (statement == 0)
        Failure(kDepotMemFull, 0);
    // The list owns the statement from here: a failure below deletes it.
    auto* holder = static_cast<TGObjectRefCount*>(NewObjectOfClass(&TGObjectRefCount::ClassRef()));
    if (holder == nullptr) {
        depotobjekt::Loesche(statement);
        Failure(kDepotMemFull, 0);
    }
    holder->InitGObjectRefCount(statement);
    std::vector<DepotHandle> rows;
    try {
        rows = DepotZeilen(statement);
    } catch (...) {
        holder->Release();
        throw;
    }
    std::string title = res::GetIndString(kDepotTexte, 1);
    const auto [date, time] = DepotDiensteRef().today();
    ReplaceSubstring(title, "^0", account != nullptr ? account->GetBezeichnung() : std::string());
    ReplaceSubstring(title, "^1", date);
    ReplaceSubstring(title, "^2", time);
    DepotDiensteRef().openDepotList(holder, rows, title);
}

void TDepotAbfrageCommand::Free()
{
    if (fKontoList != nullptr) {
        for (int32_t i = 1; i <= fKontoList->GetSize(); ++i) {
            auto* account = static_cast<TEntity*>(fKontoList->At(i));
            ReleaseKernelContext(account);
            ReleaseEntity(account);
        }
        fKontoList->Free();
        fKontoList = nullptr;
    }
    TNoChangesCommand::Free();
}

void TDepotAbfrageCommand::DoIt()
{
    if (gHBCIOperationRunning)
        Failure(kDepotParamErr, 0);
    const DepotAbfrageDienste& d = DepotDiensteRef();
    THBCIOutputHandler* previous = gHBCIOutputHandler;
    THBCIDepotAbfrageOutputHandler* handler = nullptr;
    const auto finishProtokoll = [&] {
        if (fProtokollPending && handler != nullptr) {
            fProtokollPending = false;
            handler->ProtokollFlush();
        }
    };
    try {
        handler = static_cast<THBCIDepotAbfrageOutputHandler*>(
            NewObjectOfClass(&THBCIDepotAbfrageOutputHandler::ClassRef()));
        FailNil(handler);
        handler->InitHBCIDepotAbfrageOutputHandler();
        gHBCIOutputHandler = handler;
        FailHBCIError(d.kernelReset(false));
        gHBCIOperationRunning = true;
        GetKontoList();
        ExecuteJobs();
        finishProtokoll();
    } catch (...) {
        try {
            finishProtokoll();
        } catch (...) {
            // The run's own failure is the one to report.
        }
        gHBCIOutputHandler = previous;
        if (handler != nullptr)
            handler->Free();
        d.kernelReset(true);
        gHBCIOperationRunning = false;
        throw;
    }
    // Every way out leaves the previous handler and a cleared flag: they are
    // restored before the final reset, whose failure is then reported.
    gHBCIOutputHandler = previous;
    handler->Free();
    gHBCIOperationRunning = false;
    FailHBCIError(d.kernelReset(true));
}

// --- the kernel's query

void TDepotAbfrageCommandHBCI::InitDepotAbfrageCommandHBCI(int16_t command, TEvtHandler* context)
{
    InitDepotAbfrageCommand(command, context);
}

void TDepotAbfrageCommandHBCI::InitForKonto(int16_t command, TEvtHandler* context, TEigenkonto* account)
{
    InitDepotAbfrageCommand(command, context);
    if (account == nullptr)
        Failure(kDepotMemFull, 0);
    fKontoList = NewList();
    FailNil(fKontoList);
    account->Retain();
    fKontoList->InsertLast(account);
}

void TDepotAbfrageCommandHBCI::ExecuteJobs()
{
    if (GetKontoList()->GetSize() == 0)
        return;
    CreateAllJobs();
    const DepotAbfrageDienste& d = DepotDiensteRef();
    d.openAbrufDocument();
    fProtokollPending = true;
    FailHBCIError(d.kernelExecute(d.executionMode()));
    ReadAllResults();
}

int32_t TDepotAbfrageCommandHBCI::GetDepotObject(TEigenkonto* account, DepotHandle& statement)
{
    statement = 0;
    const DepotAbfrageDienste& d = DepotDiensteRef();
    const int32_t refCon = KontoToKernelContext(account);
    CHBCIJob* job = d.findJobByRefCon(refCon);
    if (job == nullptr)
        return kDepotKeinJob;
    return d.mapError(d.getDepotAufstellung(job, refCon, statement));
}

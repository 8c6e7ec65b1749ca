// The reconciliation window, its lists and the run nobody sees.
#include "UKontoabgleichFenster.h"

#include <algorithm>
#include <tuple>
#include <cmath>
#include <map>
#include <memory>

#include "UAbgleichZeitraum.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UMenus.h"
#include "UViewResources.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMacApp.h"
#include "UPopup.h"
#include "UUnsortedKontoeintragList.h"
#include "UWindow.h"
#include "ui/Menus.h"

MA_DEFINE_CLASS(TCandidatesKontoEintragKartei, TSubKontoeintragKartei)
MA_DEFINE_CLASS(TAbgleichKontoEintragKarteiView, TKontoeintragIconKarteiView)
MA_DEFINE_CLASS(TDownloadKontoEintragKarteiView, TAbgleichKontoEintragKarteiView)
MA_DEFINE_CLASS(TAbgleichListAdorner, TListAdorner)
MA_DEFINE_CLASS(TBottomAbgleichListAdorner, TAbgleichListAdorner)
MA_DEFINE_CLASS(TNotAllEigenKontoPopup, TEigenkontoPopup)
MA_DEFINE_CLASS(TNoRecordEigenKontoPopup, TNotAllEigenKontoPopup)
MA_DEFINE_CLASS(TAbgleichSichtView, TView)
MA_DEFINE_CLASS(TAbgleichWindow, TSavePosWindow)

namespace {

constexpr uint32_t kAsk = 0x61736B20; // 'ask '
constexpr uint32_t kYes = 0x79657320; // 'yes '
constexpr int16_t kReturnKey = 13;
constexpr int16_t kEnterKey = 3;

// Amounts are held in cents.
int64_t FensterCents(double amount) { return std::llround(amount); }

} // namespace

// ================================================================ decisions

AbgleichKnoepfe AbgleichKnopfZustand(int32_t downloads, int32_t bookingsSelected, int32_t candidatesSelected) {
    const bool d = bookingsSelected > 0;
    const bool d1 = bookingsSelected == 1;
    const bool c = candidatesSelected > 0;
    const bool c1 = candidatesSelected == 1;
    const bool m = (d && c1) || (d1 && c);
    AbgleichKnoepfe k;
    k.alleEnabled = downloads > 0;
    k.verwerfenEnabled = d;
    k.uberShown = m;
    k.uebernehmenEnabled = d;
    k.verdShown = m;
    k.mergeEnabled = m;
    k.defaultButton = m ? kKnopfVERD : kKnopfUBED;
    return k;
}

int16_t AbgleichRangeCode(int16_t period) {
    if (period < 1 || period > 15 || period % 2 == 0)
        return 0;
    return static_cast<int16_t>(10 - (period - 1) / 2);
}

int16_t AbgleichPeriodCode(int16_t period) {
    switch (period) {
    case 1: return 4;
    case 3:
    case 5: return 6;
    case 7:
    case 9: return 8;
    case 11:
    case 13: return 10;
    case 15: return 12;
    default: return 0;
    }
}

bool PruefeUebernahmeMenge(int32_t& counter, int32_t adoptions, bool candidatesListed,
                           const std::function<int16_t()>& ask) {
    if (!candidatesListed)
        return false;
    bool refused = false;
    if (counter >= 0) {
        counter += adoptions;
        if (counter >= kMengeErsteFrage) {
            refused = ask() == 2;
            counter = -1;
        }
    } else {
        counter -= adoptions;
        if (counter <= -kMengeNachMerge) {
            refused = ask() == 2;
            counter = -1;
        }
    }
    return refused;
}

ErinnerungsPlan PlaneErinnerung(bool a, bool b, bool c, int32_t counter1, int32_t counter2) {
    ErinnerungsPlan plan;
    plan.show = (b && counter1 != -1) || (c && counter2 != -1);
    if (!plan.show)
        return plan;
    plan.offerDont = !a && !b && (!c || counter2 != 0);
    plan.showAusg = c;
    plan.showDppl = b;
    plan.bookingBoxesOn = !a;
    plan.balanceBoxesOn = a;
    return plan;
}

void ZaehleErinnerung(bool a, bool b, bool c, const ErinnerungsPlan& plan, bool dontChecked, int32_t& counter1,
                      int32_t& counter2) {
    // A counter at -1 means never again: it stays there, or a reminder the
    // user turned off would come back with the other part.
    if (b && counter1 != -1)
        counter1 = plan.offerDont && dontChecked ? -1 : counter1 + 1;
    if (c && counter2 != -1)
        counter2 = a || (plan.offerDont && dontChecked) ? -1 : counter2 + 1;
}

std::pair<int32_t, int32_t> TeileHoehenAenderung(int32_t delta) {
    // Rounded down also for a shrinking window, so that both parts always
    // add up to the change.
    const int32_t upper = static_cast<int32_t>(std::floor(delta / 2.0));
    return {upper, delta - upper};
}

void MoveViewUp(TView* view, int32_t height) {
    if (!view || height == 0)
        return;
    TView* super = view->fSuperView;
    const int32_t top = view->fLocation.v;
    if (!super) {
        view->MoveTo(view->fLocation.h, view->fLocation.v - height, true);
        return;
    }
    struct Lage {
        int32_t top;
        int32_t height;
    } lage{top, height};
    super->EachSubView(
        [](TView* sub, void* data) {
            auto* l = static_cast<Lage*>(data);
            if (sub->fLocation.v >= l->top)
                sub->MoveTo(sub->fLocation.h, sub->fLocation.v - l->height, true);
        },
        &lage);
}

// ================================================================ settings

namespace {

class FensterKontoDatenSpeicher final : public AbgleichKontoDaten {
public:
    struct Daten {
        int32_t reminder1 = 0;
        int32_t reminder2 = 0;
        DMYLong runDate = 0;
        int32_t start = 0;
        int32_t end = 0;
    };
    int16_t GetAbgleichAutomatik(TEigenkonto*) override { return 3; }
    int16_t GetAbgleichStufe(TEigenkonto*) override { return 0; }
    int32_t GetReminderCount1(TEigenkonto* a) override { return fDaten[Id(a)].reminder1; }
    int32_t GetReminderCount2(TEigenkonto* a) override { return fDaten[Id(a)].reminder2; }
    void SetReminderCount1(TEigenkonto* a, int32_t v) override { fDaten[Id(a)].reminder1 = v; }
    void SetReminderCount2(TEigenkonto* a, int32_t v) override { fDaten[Id(a)].reminder2 = v; }
    void StorePeriod(TEigenkonto* a, DMYLong run, int32_t start, int32_t end) override {
        Daten& d = fDaten[Id(a)];
        d.runDate = run;
        d.start = start;
        d.end = end;
    }

private:
    static int32_t Id(TEigenkonto* a) { return a ? a->GetID() : 0; }
    std::map<int32_t, Daten> fDaten;
};

FensterKontoDatenSpeicher gSpeicherKontoDaten;
AbgleichKontoDaten* gKontoDaten = nullptr;
AbgleichEinstellungen gEinstellungen;
ErinnerungsAntwort gErinnerungsAntwort = nullptr;
AbgleichFehlerMelder gFehlerMelder = nullptr;
std::vector<TEvtHandler*> gAbgleichFenster;

} // namespace

void SetAbgleichKontoDaten(AbgleichKontoDaten* data) { gKontoDaten = data; }
AbgleichKontoDaten& GetAbgleichKontoDaten() { return gKontoDaten ? *gKontoDaten : gSpeicherKontoDaten; }
AbgleichEinstellungen& GetAbgleichEinstellungen() { return gEinstellungen; }
void SetErinnerungsAntwort(ErinnerungsAntwort answer) { gErinnerungsAntwort = answer; }
void SetAbgleichFehlerMelder(AbgleichFehlerMelder report) { gFehlerMelder = report; }

std::vector<TEvtHandler*>& AbgleichFenster() { return gAbgleichFenster; }

void AbgleichFensterGeschlossen(TEvtHandler* window) {
    auto& list = gAbgleichFenster;
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
    if (list.empty())
        ReleaseAbgleichHelper();
}

// ================================================================ candidates

void TCandidatesKontoEintragKartei::InitCandidatesKontoEintragKartei() {
    InitSubKontoeintragKartei(kKontobuchEintragType, nullptr,
                              TKeySpec{1, 4, static_cast<int16_t>(kKontoeintragRecordLength), true});
    fAccountID = 0;
}

bool TCandidatesKontoEintragKartei::Accepts(TKontoeintrag* entry) {
    if (!entry || !entry->IsPendingEntry() || IsDownloadValueDated(entry))
        return false;
    if (fAccountID > 0) {
        int32_t id = entry->GetEigenkontoID();
        if (id == 0) {
            TEigenkonto* account = entry->GetEigenkonto();
            id = account ? account->GetID() : 0;
        }
        return id == fAccountID;
    }
    return true;
}

int16_t TCandidatesKontoEintragKartei::Compare(TMAObject* a, TMAObject* b) {
    auto* x = dynamic_cast<TKontoeintrag*>(a);
    auto* y = dynamic_cast<TKontoeintrag*>(b);
    if (!x || !y)
        return TSubKontoeintragKartei::Compare(a, b);
    const auto key = [](TKontoeintrag* e) {
        return std::tuple<int32_t, int32_t, int32_t, int32_t>(e->GetEigenkontoID(), e->GetSammlerID(),
                                                             static_cast<int32_t>(e->GetBuchungsdatum()), e->GetID());
    };
    const auto kx = key(x), ky = key(y);
    return kx < ky ? -1 : (ky < kx ? 1 : 0);
}

void TCandidatesKontoEintragKartei::SetAccountID(int32_t id) { fAccountID = id; }

TKontoeintrag* TCandidatesKontoEintragKartei::EintragAt(int32_t index) {
    if (index < 1 || index > GetSize())
        return nullptr;
    return dynamic_cast<TKontoeintrag*>(At(index));
}

void TCandidatesKontoEintragKartei::Detach(TKontoeintrag* entry) {
    Delete(entry);
    if (entry && entry->fOwnerList == this)
        entry->SetOwnerList(nullptr);
    UpdateViewRowCount();
}

void TCandidatesKontoEintragKartei::Refresh() {
    FreeAllElements();
    if (fAccountID > 0) {
        auto* range = new TSubRangeKontoeintragKartei();
        try {
            range->InitSubRangeKontoeintragKartei(kKontobuchEintragType, kKontoeintragKeyKontoSammlerDatum, 12);
            std::vector<uint8_t> low(kKontoeintragRecordLength, 0);
            std::vector<uint8_t> high(kKontoeintragRecordLength, 0);
            MakeKontoSammlerDatumKey(low.data(), fAccountID, 0, 0, 0);
            MakeKontoSammlerDatumKey(high.data(), fAccountID, 0, 0x7FFFFFFF, 0);
            range->SetBereich(low.data(), high.data());
            range->EachEintrag(
                [](TEntity* entity, void* context) {
                    auto* self = static_cast<TCandidatesKontoEintragKartei*>(context);
                    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
                    if (!entry || !self->Accepts(entry))
                        return;
                    entry->Retain();
                    self->Insert(entry);
                },
                this);
        } catch (...) {
            range->Free();
            throw;
        }
        range->Free();
    }
    UpdateViewRowCount();
}

// ================================================================ list views

void TAbgleichKontoEintragKarteiView::InitFromResource(TEvtHandler* document, TView* superview,
                                                       const uint8_t* record, int32_t length, int32_t& position) {
    TKontoeintragIconKarteiView::InitFromResource(document, superview, record, length, position);
    fSelectionFlag1 = false;
    fSelectionFlag2 = false;
    // The user's columns of each list come back with the next window, under
    // the list's own key: candidates and downloads are laid out apart.
    fSaveColumnSettings = true;
}

void TAbgleichKontoEintragKarteiView::InitAbgleichListe(TView* superview, VPoint location, VPoint size,
                                                        int16_t rows) {
    TextStyle style;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 12, black);
    InitMultiColumnTextListView(nullptr, superview, location, size, kSizeFixed, kSizeFixed, style, rows, 0, 0, 0,
                                false, false, 3, 100, true, false);
    fSelectionFlag1 = false;
    fSelectionFlag2 = false;
}

TAbgleichSichtView* TAbgleichKontoEintragKarteiView::GetAbgleichSicht() {
    for (TView* v = fSuperView; v; v = v->fSuperView)
        if (auto* sicht = dynamic_cast<TAbgleichSichtView*>(v))
            return sicht;
    return nullptr;
}

void TAbgleichKontoEintragKarteiView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) {
    TKontoeintragIconKarteiView::SetSelection(cells, extend, add, redraw);
    fChangedByProgram = false;
}

void TAbgleichKontoEintragKarteiView::SelectRow(int16_t row, bool add, bool redraw, bool reveal) {
    TAbgleichSichtView* sicht = GetAbgleichSicht();
    TKontoeintragIconKarteiView::SelectRow(row, add, redraw, reveal && sicht && sicht->fInteractive);
    fChangedByProgram = false;
}

TCommand* TAbgleichKontoEintragKarteiView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    if (character == kReturnKey || character == kEnterKey) {
        if (TAbgleichSichtView* sicht = GetAbgleichSicht())
            return sicht->PressDefaultButton();
        return nullptr;
    }
    return TKontoeintragIconKarteiView::DoKeyCommand(character, keyCode, event);
}

TCommand* TAbgleichKontoEintragKarteiView::MakeDeleteCommand(int16_t command) {
    if (SelectedRowCount() == 0)
        return nullptr;
    TAbgleichSichtView* sicht = GetAbgleichSicht();
    if (MergeAlert(kAlertKandidatenLoeschen, sicht ? sicht->GetWindow() : nullptr, {}) != 1)
        return nullptr;
    EintragsBefehl request;
    request.className = "TKontoeintragDeleteCommand";
    request.command = command;
    request.objects = {this, fEntityList};
    return MakeEintragsBefehl(request);
}

void TAbgleichKontoEintragKarteiView::GetSettingsKey(ListSettingsKey& key) {
    TKontoeintragIconKarteiView::GetSettingsKey(key);
    key.listKind = kAbgleichSettings;
    key.subKey = 1;
}

int32_t TAbgleichKontoEintragKarteiView::SelectedRowCount() {
    // Only the rows between the first and the last selected one can be
    // selected.
    int32_t n = 0;
    const int16_t first = FirstSelectedRow();
    if (first <= 0)
        return 0;
    const int16_t last = std::min(LastSelectedRow(), fRowCount);
    for (int16_t row = first; row <= last; ++row)
        if (IsRowSelected(row))
            ++n;
    return n;
}

bool TAbgleichKontoEintragKarteiView::SeveralRowsSelected() {
    const int16_t first = FirstSelectedRow();
    return first != 0 && first != LastSelectedRow();
}

bool IsPreNoted(TKontoeintrag* entry) { return entry && entry->IsPreNoted(); }

TCommand* TDownloadKontoEintragKarteiView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    if (event.clickCount >= 2) {
        if (TAbgleichSichtView* sicht = GetAbgleichSicht())
            return sicht->PressDefaultButton();
    }
    return TKontoeintragIconKarteiView::DoMouseCommand(point, event, tolerance);
}

TCommand* TDownloadKontoEintragKarteiView::MakeDeleteCommand(int16_t command) {
    if (!fEntityList || fEntityList->IsReadOnly() || SelectedRowCount() == 0)
        return nullptr;
    auto* discard = new TDeleteGebuchtTransfersCommand();
    discard->InitDeleteGebuchtTransfersCommand(command, nullptr, true, fEntityList, this);
    return discard;
}

void TDownloadKontoEintragKarteiView::GetSettingsKey(ListSettingsKey& key) {
    TAbgleichKontoEintragKarteiView::GetSettingsKey(key);
    key.subKey = 2;
}

void TDownloadKontoEintragKarteiView::PrepareRow(int16_t row, int16_t firstColumn, int16_t lastColumn) {
    TAbgleichKontoEintragKarteiView::PrepareRow(row, firstColumn, lastColumn);
    auto* entry = fEntityList ? dynamic_cast<TKontoeintrag*>(fEntityList->fPrototype) : nullptr;
    if (auto* downloads = dynamic_cast<TDownloadKontoeintragKartei*>(fEntityList))
        entry = downloads->EintragAt(row);
    if (IsPreNoted(entry))
        fMeasuringStyle.color = RGBColor{kVorgemerktGrau, kVorgemerktGrau, kVorgemerktGrau};
}

TEntityTextGridHeaderView* TDownloadKontoEintragKarteiView::GetHeaderView() {
    TView* window = GetWindow();
    return window ? dynamic_cast<TEntityTextGridHeaderView*>(window->FindSubView(kAbgleichKopf2)) : nullptr;
}

TListItemCountView* TDownloadKontoEintragKarteiView::GetCountView() {
    TView* window = GetWindow();
    return window ? dynamic_cast<TListItemCountView*>(window->FindSubView(kAbgleichZaehler2)) : nullptr;
}

// ================================================================ frames and popups

void TAbgleichListAdorner::SuperViewResized(VPoint delta, bool invalidate) {
    // Each frame carries its list: the scroller inside the frame grows by the
    // frame's share of a height change and every view below the frame (the
    // other list, the counters, the buttons) moves down by it, so that the
    // two frames' shares add up to the change whichever frame goes first.
    // A view lies inside by its left edge across, as the scroller may have
    // taken its width change before the frame.
    const int32_t share = HeightShare(delta.v);
    if (share != 0 && fSuperView) {
        struct Frame {
            TView* self;
            VRect bounds;
            int32_t share;
            bool invalidate;
        } frame{this, VRect{fLocation.v, fLocation.h, fLocation.v + fSize.v, fLocation.h + fSize.h}, share,
                invalidate};
        fSuperView->EachSubView(
            [](TView* sub, void* data) {
                const auto* f = static_cast<Frame*>(data);
                if (sub == f->self)
                    return;
                if (sub->fLocation.v >= f->bounds.bottom)
                    sub->MoveTo(sub->fLocation.h, sub->fLocation.v + f->share, f->invalidate);
                else if (sub->fLocation.v >= f->bounds.top && sub->fLocation.v + sub->fSize.v <= f->bounds.bottom &&
                         sub->fLocation.h >= f->bounds.left && sub->fLocation.h < f->bounds.right)
                    sub->Resize(sub->fSize.h, sub->fSize.v + f->share, f->invalidate);
            },
            &frame);
    }
    Resize(fSize.h + delta.h, fSize.v + share, invalidate);
}

TCommand* TAbgleichListAdorner::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    TMultiColumnTextListView* list = GetListView();
    if (list && !list->IsTarget()) {
        list->BecomeTarget();
        return nullptr;
    }
    return TListAdorner::DoMouseCommand(point, event, tolerance);
}

void TAbgleichListAdorner::SetListFocus(bool focused) {
    TListAdorner::SetListFocus(focused);
    if (focused)
        if (auto* list = dynamic_cast<TAbgleichKontoEintragKarteiView*>(GetListView()))
            list->fChangedByProgram = false;
}

void TNotAllEigenKontoPopup::LoadPopupMenu() {
    TEigenkontoPopup::LoadPopupMenu();
    if (ui::MenuRef menu = fMenu; menu && ui::CountMenuItems(menu) > 0)
        ui::DeleteMenuItem(menu, 1);
}

void TNotAllEigenKontoPopup::SetAccountID(int32_t id, bool redraw) {
    TEigenkontoPopup::SetAccountID(id <= 0 ? 0 : id, redraw);
    if (id > 0 && GetCurrentItem() == 1)
        SetCurrentItem(1, redraw);
}

int32_t TNotAllEigenKontoPopup::GetAccountID() {
    const int16_t item = GetCurrentItem();
    if (item <= 1)
        return 0;
    return TEigenkontoPopup::GetAccountID();
}

void TNoRecordEigenKontoPopup::SetAccountID(int32_t id, bool redraw) {
    fNoAccountItem = id == 0;
    TNotAllEigenKontoPopup::SetAccountID(id, redraw);
}

int32_t TNoRecordEigenKontoPopup::GetAccountID() {
    return fNoAccountItem ? 0 : TNotAllEigenKontoPopup::GetAccountID();
}

// ================================================================ the view

namespace {

// The engine's view of the two lists as the automatic passes read them.
class FensterPassSicht final : public AbgleichSicht {
public:
    struct Auswahl final : ZeilenAuswahl {
        TMultiColumnTextListView* list = nullptr;
        bool IsRowSelected(int32_t row) override { return list && list->IsRowSelected(static_cast<int16_t>(row)); }
        void SelectRow(int32_t row) override {
            if (list)
                list->SelectRow(static_cast<int16_t>(row), true, false, false);
        }
    };
    FensterPassSicht(TAbgleichSichtView& view) : fView(view) {
        for (int32_t i = 1; i <= view.fDownloads->GetSize(); ++i)
            Add(fBookings, fBookingPtrs, view.fDownloads->EintragAt(i));
        for (int32_t i = 1; i <= view.fCandidates->GetSize(); ++i)
            Add(fEntries, fEntryPtrs, view.fCandidates->EintragAt(i));
        fBookingRows.list = view.fDownloadView;
        fEntryRows.list = view.fCandidateView;
    }
    std::span<AbgleichEintrag* const> GetBuchungen() override { return fBookingPtrs; }
    std::span<AbgleichEintrag* const> GetEintraege() override { return fEntryPtrs; }
    ZeilenAuswahl& GetBuchungsAuswahl() override { return fBookingRows; }
    ZeilenAuswahl& GetEintragsAuswahl() override { return fEntryRows; }
    int16_t GetAbgleichStufe() override { return GetAbgleichKontoDaten().GetAbgleichStufe(fView.fOwnAccount); }
    uint32_t GetKontoWaehrung() override { return fView.GetKontoWaehrung(); }
    // Without a run date handed over, the engine's (today until an online
    // run sets one): the passes look only at entries due up to a few days
    // after it.
    DMYLong GetRunDate() override {
        return fView.fRunDate != 0 ? fView.fRunDate : GetAbgleichHelper()->GetRunDate();
    }
    AbgleichProtokoll* GetProtokoll() override { return nullptr; }

private:
    static void Add(std::vector<std::shared_ptr<AbgleichEintrag>>& held, std::vector<AbgleichEintrag*>& ptrs,
                    TKontoeintrag* entry) {
        held.push_back(AbgleichEintragOf(entry));
        ptrs.push_back(held.back().get());
    }
    TAbgleichSichtView& fView;
    std::vector<std::shared_ptr<AbgleichEintrag>> fBookings, fEntries;
    std::vector<AbgleichEintrag*> fBookingPtrs, fEntryPtrs;
    Auswahl fBookingRows, fEntryRows;
};

void FensterTranslate(const std::vector<AbgleichEintrag*>& from, std::vector<TKontoeintrag*>& to) {
    for (AbgleichEintrag* e : from)
        to.push_back(KontoeintragOf(*e));
}

TUnsortedKontoeintragList* FensterListOf(const std::vector<TKontoeintrag*>& entries) {
    auto* list = new TUnsortedKontoeintragList();
    list->InitUnsortedKontoeintragList();
    for (TKontoeintrag* entry : entries) {
        entry->Retain();
        list->Add(entry);
    }
    return list;
}

bool FensterIsCollector(TKontoeintrag* entry) { return entry && entry->GetKind() == kArtSammelauftrag; }

// The collector's single entries, one use each.
std::vector<TKontoeintrag*> FensterMembers(TKontoeintrag* collector) {
    std::vector<TKontoeintrag*> members;
    TSammlerList* list = collector->GetSammlerMitglieder();
    if (!list)
        return members;
    try {
        for (int32_t i = 1; i <= list->GetSize(); ++i)
            if (auto* member = dynamic_cast<TKontoeintrag*>(list->GetEntity(i, 0)))
                members.push_back(member);
    } catch (...) {
        list->Free();
        for (TKontoeintrag* m : members)
            ReleaseEntity(m);
        throw;
    }
    list->Free();
    return members;
}

void FensterReleaseAll(std::vector<TKontoeintrag*>& entries) {
    for (TKontoeintrag* e : entries)
        ReleaseEntity(e);
    entries.clear();
}

} // namespace

void TAbgleichSichtView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    fDownloads = nullptr;
    fCandidates = nullptr;
    fDownloadView = nullptr;
    fCandidateView = nullptr;
    fOwnAccount = nullptr;
    fHandleSelection = true;
    fEventsEnabled = true;
    fAdoptCounter = GetAbgleichEinstellungen().adoptCounter;
    fLastPartnerRow = 0;
    fAutoPair = true;
    fSavePeriod = true;
    fInteractive = fAfterRetrieval = fReminderA = fReminderB = fReminderC = false;
    TView::InitFromResource(document, superview, record, length, position);
}

void TAbgleichSichtView::InitAbgleichSichtView(TEigenkonto* account, TDownloadKontoeintragKartei* downloads,
                                               const AbgleichOeffnung& opening, bool interactive) {
    // A window made from its view resource brings both lists; a view made
    // without one makes its own.
    if (!fCandidateView)
        fCandidateView = dynamic_cast<TAbgleichKontoEintragKarteiView*>(FindSubView(kAbgleichListe));
    if (!fDownloadView)
        fDownloadView = dynamic_cast<TDownloadKontoEintragKarteiView*>(FindSubView(kAbgleichListe2));
    if (!fCandidateView) {
        InitView(nullptr, nullptr, VPoint{0, 0}, VPoint{520, 640}, kSizeFixed, kSizeFixed);
        fAdoptCounter = GetAbgleichEinstellungen().adoptCounter;
    }
    if (!fCandidateView) {
        auto* candidates = new TAbgleichKontoEintragKarteiView();
        candidates->InitAbgleichListe(this, VPoint{0, 0}, VPoint{300, 640}, 0);
        candidates->fIdentifier = kAbgleichListe;
        fCandidateView = candidates;
    }
    if (!fDownloadView) {
        auto* bookings = new TDownloadKontoEintragKarteiView();
        bookings->InitAbgleichListe(this, VPoint{0, 310}, VPoint{300, 640}, 0);
        bookings->fIdentifier = kAbgleichListe2;
        fDownloadView = bookings;
    }
    if (account)
        account->Retain();
    fOwnAccount = account;
    fDownloads = downloads;
    fDownloads->SetListView(fDownloadView, true);
    fCandidates = new TCandidatesKontoEintragKartei();
    fCandidates->InitCandidatesKontoEintragKartei();
    fCandidates->SetListView(fCandidateView, true);
    fCandidates->SetAccountID(account ? account->GetID() : 0);
    fRunDate = opening.runDate;
    fPeriodStart = opening.periodStart;
    fPeriodEnd = opening.periodEnd;
    fAutoPair = opening.autoPair;
    fSavePeriod = opening.savePeriod;
    fAfterRetrieval = opening.afterRetrieval;
    fReminderA = opening.reminderA;
    fReminderB = opening.reminderB;
    fReminderC = opening.reminderC;
    fInteractive = interactive;
    ApplyCriteria();
}

void TAbgleichSichtView::Free() {
    if (fOwnAccount)
        ReleaseEntity(fOwnAccount);
    fOwnAccount = nullptr;
    if (fCandidates) {
        fCandidates->SetListView(nullptr, false);
        fCandidates->Free();
    }
    fCandidates = nullptr;
    if (fDownloads) {
        fDownloads->SetListView(nullptr, false);
        fDownloads->Free();
    }
    fDownloads = nullptr;
    TView::Free();
}

bool TAbgleichSichtView::AcceptsEntity(TEntity* entity) {
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    return fCandidates && fCandidates->Accepts(entry);
}

int32_t TAbgleichSichtView::GetSichtKontoID() { return fOwnAccount ? fOwnAccount->GetID() : 0; }
int32_t TAbgleichSichtView::GetEigenkontoID() { return GetSichtKontoID(); }

WaehrungCode TAbgleichSichtView::GetKontoWaehrung() {
    return fOwnAccount ? fOwnAccount->GetKontowaehrung() : kWaehrungEUR;
}

int16_t TAbgleichSichtView::GetFirstSelectedDownloadRow() {
    return fDownloadView ? fDownloadView->FirstSelectedRow() : int16_t{0};
}

void TAbgleichSichtView::SelectDownloadRow(int16_t row, bool reveal) {
    if (!fDownloadView)
        return;
    fDownloadView->fChangedByProgram = true;
    fDownloadView->SelectRow(row, false, fInteractive, reveal);
}

void TAbgleichSichtView::RedrawDownloadRow(TKontoeintrag*) {
    if (fDownloadView && fInteractive)
        fDownloadView->Invalidate();
}

TWindow* TAbgleichSichtView::GetWindow() { return dynamic_cast<TWindow*>(TView::GetWindow()); }

void TAbgleichSichtView::ApplyCriteria() {
    if (!fCandidates)
        return;
    fCandidates->Refresh();
    if (fCandidateView && fInteractive)
        fCandidateView->Invalidate();
}

int16_t TAbgleichSichtView::GetRangeCode(bool& useRange) {
    const int16_t code = AbgleichRangeCode(fPeriod);
    useRange = true;
    return code;
}

int16_t TAbgleichSichtView::GetPeriodCode() { return AbgleichPeriodCode(fPeriod); }

void TAbgleichSichtView::SetPeriod(int16_t period) {
    fPeriod = period;
    ApplyCriteria();
}

std::vector<TKontoeintrag*> TAbgleichSichtView::SelectedBookings() {
    std::vector<TKontoeintrag*> out;
    if (fDownloadView && fDownloads)
        for (int16_t row = 1; row <= fDownloadView->fRowCount; ++row)
            if (fDownloadView->IsRowSelected(row))
                if (TKontoeintrag* e = fDownloads->EintragAt(row))
                    out.push_back(e);
    return out;
}

std::vector<TKontoeintrag*> TAbgleichSichtView::SelectedCandidates() {
    std::vector<TKontoeintrag*> out;
    if (fCandidateView && fCandidates)
        for (int16_t row = 1; row <= fCandidateView->fRowCount; ++row)
            if (fCandidateView->IsRowSelected(row))
                if (TKontoeintrag* e = fCandidates->EintragAt(row))
                    out.push_back(e);
    return out;
}

int32_t TAbgleichSichtView::FindBestCandidate(TKontoeintrag* booking) {
    if (!booking || booking->GetKind() == kArtSaldo || !fCandidates)
        return 0;
    TAbgleichHelper* helper = GetAbgleichHelper();
    auto b = AbgleichEintragOf(booking);
    int32_t best = 0;
    int32_t bestRow = 0;
    for (int32_t row = 1; row <= fCandidates->GetSize(); ++row) {
        auto c = AbgleichEintragOf(fCandidates->EintragAt(row));
        const int32_t score = helper->Score(*b, *c, false, false);
        if (score > best) {
            best = score;
            bestRow = row;
        }
        if (score >= kSichererScore)
            break;
    }
    return best >= kPartnerScore ? bestRow : 0;
}

int32_t TAbgleichSichtView::FindCollectorFor(std::span<TKontoeintrag* const> bookings) {
    if (bookings.empty() || !fCandidates)
        return 0;
    const DMYLong date = DownloadBuchungsdatum(bookings.front());
    const WaehrungCode currency = GetKontoWaehrung();
    int64_t sum = 0;
    for (TKontoeintrag* b : bookings)
        sum += FensterCents(b->GetBetragSigned(currency));
    TAbgleichHelper* helper = GetAbgleichHelper();
    for (int32_t row = 1; row <= fCandidates->GetSize(); ++row) {
        TKontoeintrag* candidate = fCandidates->EintragAt(row);
        auto c = AbgleichEintragOf(candidate);
        const DMYLong due = c->GetDueDate();
        if (std::abs(DaysBetween(date, due)) > 14)
            continue;
        if (FensterCents(candidate->GetBetragSigned(currency)) != sum)
            continue;
        // The first candidate of that date and sum decides.
        if (!FensterIsCollector(candidate) || candidate->GetSammlerMitgliederAnzahl() != static_cast<int32_t>(bookings.size()))
            return 0;
        std::vector<TKontoeintrag*> members = FensterMembers(candidate);
        std::vector<std::shared_ptr<AbgleichEintrag>> held;
        std::vector<AbgleichEintrag*> remaining;
        for (TKontoeintrag* m : members) {
            held.push_back(AbgleichEintragOf(m));
            remaining.push_back(held.back().get());
        }
        bool all = true;
        for (TKontoeintrag* booking : bookings) {
            auto b = AbgleichEintragOf(booking);
            int32_t bestScore = 0;
            size_t best = remaining.size();
            for (size_t i = 0; i < remaining.size(); ++i) {
                const int32_t score = helper->Score(*b, *remaining[i], true, false);
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                }
            }
            if (best == remaining.size()) {
                all = false;
                break;
            }
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
        }
        FensterReleaseAll(members);
        return all ? row : 0;
    }
    return 0;
}

int16_t TAbgleichSichtView::ButtonCommand(uint32_t button) {
    switch (button) {
    case kKnopfVERW: return kCmdVerwerfen;
    case kKnopfAVER: return kCmdAlleVerwerfen;
    case kKnopfUBER:
    case kKnopfUBED: return kCmdUebernehmen;
    case kKnopfAUBE: return kCmdAlleUebernehmen;
    case kKnopfVERS: return kCmdZusammenfuehren;
    case kKnopfVERD: return kCmdZusammenfuehrenD;
    default: return 0;
    }
}

void TAbgleichSichtView::DoEvent(TMAObject* source, int16_t eventNumber) {
    // The buttons' commands: without them a window that shows downloaded
    // turnovers (the review after a retrieval) gives the user no way to
    // take them over or discard them.
    if (auto* button = dynamic_cast<TControl*>(source);
        eventNumber == kButtonEvent && button && button->fSuperView == this) {
        if (const int16_t command = ButtonCommand(button->fIdentifier)) {
            RunReported(command);
            UpdateButtons();
            return;
        }
    }
    if (auto* sort = dynamic_cast<TPopup*>(source);
        eventNumber == kPopupEvent && sort && sort->fIdentifier == kAbgleichSortierung && fDownloads) {
        fDownloads->SetSortItem(sort->GetCurrentItem());
        return;
    }
    auto* list = dynamic_cast<TAbgleichKontoEintragKarteiView*>(source);
    if (eventNumber == kSelectionChangedEvent && list && (list == fDownloadView || list == fCandidateView)) {
        if (fHandleSelection && fEventsEnabled && !list->fChangedByProgram)
            SelectionChanged(list);
        UpdateButtons();
        return;
    }
    TView::DoEvent(source, eventNumber);
}

void TAbgleichSichtView::SelectionChanged(TAbgleichKontoEintragKarteiView* list) {
    fHandleSelection = false;
    try {
        if (list == fDownloadView)
            SyncFromBooking();
        else
            SyncFromCandidate();
    } catch (...) {
        fHandleSelection = true;
        throw;
    }
    fHandleSelection = true;
}

void TAbgleichSichtView::SyncFromBooking() {
    std::vector<TKontoeintrag*> selected = SelectedBookings();
    if (selected.empty())
        return;
    int32_t row = 0;
    if (selected.size() == 1) {
        row = FindBestCandidate(selected.front());
    } else {
        const DMYLong date = DownloadBuchungsdatum(selected.front());
        const WaehrungCode currency = GetKontoWaehrung();
        const bool negative = selected.front()->GetBetragSigned(currency) < 0;
        bool usable = true;
        for (TKontoeintrag* b : selected)
            if (!IsDownloadValueDated(b) || b->GetKind() == kArtSaldo || DownloadBuchungsdatum(b) != date ||
                (b->GetBetragSigned(currency) < 0) != negative)
                usable = false;
        if (usable)
            row = FindCollectorFor(selected);
    }
    fCandidateView->fChangedByProgram = true;
    if (row > 0) {
        fCandidateView->SelectRow(static_cast<int16_t>(row), false, fInteractive, true);
        if (selected.size() == 1)
            fLastPartnerRow = static_cast<int16_t>(row);
    } else {
        fCandidateView->SelectNone(fInteractive);
    }
    fCandidateView->fChangedByProgram = false;
}

void TAbgleichSichtView::SyncFromCandidate() {
    std::vector<TKontoeintrag*> selected = SelectedCandidates();
    if (selected.size() != 1)
        return;
    TKontoeintrag* candidate = selected.front();
    std::vector<std::shared_ptr<AbgleichEintrag>> held;
    std::vector<AbgleichEintrag*> bookings;
    for (int32_t i = 1; i <= fDownloads->GetSize(); ++i) {
        held.push_back(AbgleichEintragOf(fDownloads->EintragAt(i)));
        bookings.push_back(held.back().get());
    }
    TAbgleichHelper* helper = GetAbgleichHelper();
    auto c = AbgleichEintragOf(candidate);
    int32_t index = std::max<int32_t>(fLastPartnerRow, 1);
    int32_t best = 0;
    fDownloadView->fChangedByProgram = true;
    if (!bookings.empty() && helper->FindMatchFrom(*c, bookings, index, best)) {
        fDownloadView->SelectRow(static_cast<int16_t>(index), false, fInteractive, true);
    } else if (FensterIsCollector(candidate) && candidate->GetSammlerMitgliederAnzahl() > 1) {
        fDownloadView->SelectNone(fInteractive);
        std::vector<TKontoeintrag*> members = FensterMembers(candidate);
        FensterPassSicht::Auswahl exclusion;
        exclusion.list = fDownloadView;
        for (TKontoeintrag* member : members) {
            auto m = AbgleichEintragOf(member);
            int32_t score = 0;
            DMYLong date = 0;
            const int32_t row = helper->FindStrictBest(*m, bookings, &exclusion, score, date);
            if (row == 0) {
                fDownloadView->SelectNone(fInteractive);
                break;
            }
            fDownloadView->fChangedByProgram = true;
            fDownloadView->SelectRow(static_cast<int16_t>(row), true, fInteractive, false);
        }
        FensterReleaseAll(members);
    }
    fDownloadView->fChangedByProgram = false;
}

void TAbgleichSichtView::ShowButton(uint32_t id, bool shown, bool enabled) {
    auto* control = dynamic_cast<TControl*>(FindSubView(id));
    if (!control)
        return;
    control->Show(shown, fInteractive);
    control->SetDimmed(!enabled, fInteractive);
}

namespace {

// The buttons tell no, one and several selected rows apart, and they are
// updated on every selection, also on each pair the automatic pairing
// marks: 2 stands for several, found from the selection's first and last
// row without counting.
int32_t KeineEineOderMehrere(TAbgleichKontoEintragKarteiView* list) {
    if (!list)
        return 0;
    const int16_t first = list->FirstSelectedRow();
    if (first <= 0)
        return 0;
    return first == list->LastSelectedRow() ? 1 : 2;
}

} // namespace

AbgleichKnoepfe TAbgleichSichtView::UpdateButtons() {
    const AbgleichKnoepfe k = AbgleichKnopfZustand(fDownloads ? fDownloads->GetSize() : 0,
                                                   KeineEineOderMehrere(fDownloadView),
                                                   KeineEineOderMehrere(fCandidateView));
    ShowButton(kKnopfAUBE, true, k.alleEnabled);
    ShowButton(kKnopfAVER, true, k.alleEnabled);
    ShowButton(kKnopfVERW, true, k.verwerfenEnabled);
    ShowButton(kKnopfUBER, k.uberShown, k.uebernehmenEnabled);
    ShowButton(kKnopfUBED, !k.uberShown, k.uebernehmenEnabled);
    ShowButton(kKnopfVERS, !k.verdShown, k.mergeEnabled);
    ShowButton(kKnopfVERD, k.verdShown, k.mergeEnabled);
    fDefaultButton = k.defaultButton;
    for (TView* v = fSuperView; v; v = v->fSuperView)
        if (auto* dialog = dynamic_cast<TDialogView*>(v)) {
            dialog->fDefaultItem = k.defaultButton;
            break;
        }
    return k;
}

TCommand* TAbgleichSichtView::PressDefaultButton() {
    const AbgleichKnoepfe k = UpdateButtons();
    const bool merge = k.defaultButton == kKnopfVERD;
    if (merge ? !k.mergeEnabled : !k.uebernehmenEnabled)
        return nullptr;
    if (auto* button = dynamic_cast<TButton*>(FindSubView(k.defaultButton)))
        button->Flash();
    return DoMenuCommand(merge ? kCmdZusammenfuehrenD : kCmdUebernehmen);
}

bool TAbgleichSichtView::CheckAdoptionVolume(int32_t adoptions) {
    return PruefeUebernahmeMenge(fAdoptCounter, adoptions, fCandidates && fCandidates->GetSize() > 0,
                                 [this] { return MergeAlert(kAlertUebernahmeMenge, GetWindow(), {}); });
}

void TAbgleichSichtView::SelectAllDownloads() {
    const bool handle = fHandleSelection;
    fHandleSelection = false;
    fDownloads->UpdateViewRowCount();
    for (int16_t row = 1; row <= fDownloadView->fRowCount; ++row)
        fDownloadView->SelectRow(row, row > 1, false, false);
    fHandleSelection = handle;
}

TCommand* TAbgleichSichtView::MakeDiscardCommand(int16_t command) {
    return fDownloadView->MakeDeleteCommand(command);
}

TCommand* TAbgleichSichtView::MakeAdoptCommand(int16_t command) {
    auto* adopt = new TTransferUebernehmenCommand();
    adopt->InitTransferUebernehmenCommand(command, nullptr, this, fDownloads, fDownloadView);
    // A reconciliation nobody sees shows no progress window either.
    if (!fInteractive)
        adopt->fProgressThreshold = INT16_MAX;
    return adopt;
}

TCommand* TAbgleichSichtView::MakeMergeCommand(int16_t command) {
    std::vector<TKontoeintrag*> bookings = SelectedBookings();
    std::vector<TKontoeintrag*> candidates = SelectedCandidates();
    if (bookings.empty() || candidates.empty())
        return nullptr;
    const WaehrungCode currency = GetKontoWaehrung();
    int64_t sum = 0;
    for (TKontoeintrag* b : bookings)
        sum += FensterCents(b->GetBetragSigned(currency));
    TKontoeintrag* collector = nullptr;
    auto* entries = new TUnsortedKontoeintragList();
    entries->InitUnsortedKontoeintragList();
    if (candidates.size() == 1 && FensterIsCollector(candidates.front()) &&
        candidates.front()->GetSammlerMitgliederAnzahl() == static_cast<int32_t>(bookings.size()) &&
        FensterCents(candidates.front()->GetBetragSigned(currency)) == sum) {
        collector = candidates.front();
        collector->Retain();
        for (TKontoeintrag* member : FensterMembers(collector))
            entries->Add(member);
    } else {
        for (TKontoeintrag* c : candidates) {
            c->Retain();
            fCandidates->Detach(c);
            // The list's use goes with it.
            ReleaseEntity(c);
            entries->Add(c);
        }
    }
    auto* merge = new TMultiMergeCommand();
    merge->InitMultiMergeCommand(command, FensterListOf(bookings), false, this, this, fDownloads, collector, entries);
    fAdoptCounter = -1;
    fMerged = true;
    return merge;
}

TCommand* TAbgleichSichtView::DoMenuCommand(int16_t command) {
    switch (command) {
    case kCmdVerwerfen:
        return MakeDiscardCommand(command);
    case kCmdAlleVerwerfen:
        SelectAllDownloads();
        return MakeDiscardCommand(command);
    case kCmdUebernehmen: {
        const int32_t n = fDownloadView->SelectedRowCount();
        if (CheckAdoptionVolume(fLastPartnerRow > 0 ? fLastPartnerRow : n))
            return nullptr;
        return MakeAdoptCommand(command);
    }
    case kCmdAlleUebernehmen:
        if (CheckAdoptionVolume(fMerged ? fLastPartnerRow : kMengeErsteFrage))
            return nullptr;
        SelectAllDownloads();
        return MakeAdoptCommand(command);
    case kCmdZusammenfuehren:
    case kCmdZusammenfuehrenD:
        return MakeMergeCommand(command);
    case kCmdAutomatischUebernehmen:
        SelectAllDownloads();
        return MakeAdoptCommand(command);
    case kCmdEintraegeExport:
    case kCmdAbgleichExport:
        // The selected downloads, as the entry lists export theirs.
        return fDownloadView ? fDownloadView->MakeExportCommand(command, kAbgleichExportCreator, -1) : nullptr;
    default:
        return TView::DoMenuCommand(command);
    }
}

void TAbgleichSichtView::DoSetupMenus() {
    TView::DoSetupMenus();
    const bool any = fDownloads && fDownloads->GetSize() > 0;
    const bool booking = fDownloadView && fDownloadView->FirstSelectedRow() != 0;
    const bool candidate = fCandidateView && fCandidateView->FirstSelectedRow() != 0;
    EnableCommand(kCmdAlleVerwerfen, any);
    EnableCommand(kCmdAlleUebernehmen, any);
    EnableCommand(kCmdVerwerfen, booking);
    EnableCommand(kCmdUebernehmen, booking);
    EnableCommand(kCmdEintraegeExport, booking);
    EnableCommand(kCmdAbgleichExport, booking);
    EnableCommand(kCmdZusammenfuehrenD, booking && candidate);
}

void TAbgleichSichtView::RunCommand(TCommand* command) {
    if (!command)
        return;
    const bool events = fEventsEnabled;
    fEventsEnabled = false;
    try {
        command->DoIt();
        command->Commit();
    } catch (...) {
        fEventsEnabled = events;
        command->Free();
        throw;
    }
    command->Free();
    fEventsEnabled = events;
    fDownloads->UpdateViewRowCount();
    ApplyCriteria();
}

void TAbgleichSichtView::AutoPairByLevel(std::vector<TKontoeintrag*>& bookings,
                                         std::vector<TKontoeintrag*>& entries) {
    FensterPassSicht sicht(*this);
    std::vector<AbgleichEintrag*> b, e;
    ::AutoPairByLevel(sicht, b, e);
    FensterTranslate(b, bookings);
    FensterTranslate(e, entries);
}

void TAbgleichSichtView::AutoPairByScore(std::vector<TKontoeintrag*>& bookings,
                                         std::vector<TKontoeintrag*>& entries) {
    FensterPassSicht sicht(*this);
    std::vector<AbgleichEintrag*> b, e;
    ::AutoPairByScore(sicht, b, e);
    FensterTranslate(b, bookings);
    FensterTranslate(e, entries);
}

void TAbgleichSichtView::StartReconciliation() {
    fDownloads->SetSortMode(kDownloadSortDatum);
    fDownloads->Refresh();
    // The popup shows the order the list is in: by date, its last item.
    if (auto* sort = dynamic_cast<TPopup*>(FindSubView(kAbgleichSortierung)))
        sort->SetCurrentItem(4, false);
    if (fAutoPair) {
        std::vector<TKontoeintrag*> l1, l2;
        const int16_t automation = GetAbgleichKontoDaten().GetAbgleichAutomatik(fOwnAccount);
        const bool events = fEventsEnabled;
        fEventsEnabled = false;
        if (automation >= 2 && fCandidates->GetSize() > 0)
            AutoPairByLevel(l1, l2);
        if (automation >= 3 && fCandidates->GetSize() > 0)
            AutoPairByScore(l1, l2);
        fEventsEnabled = events;
        if (!l2.empty()) {
            // The merge holds its own uses; the entries leave the candidates
            // with the list's.
            TUnsortedKontoeintragList* bookings = FensterListOf(l1);
            TUnsortedKontoeintragList* entries = FensterListOf(l2);
            for (TKontoeintrag* entry : l2) {
                fCandidates->Detach(entry);
                ReleaseEntity(entry);
            }
            auto* merge = new TMultiMergeCommand();
            merge->InitMultiMergeCommand(kCmdAutomatischZusammenfuehren, bookings, true, this, this, fDownloads,
                                         nullptr, entries);
            fMerged = true;
            RunCommand(merge);
        }
    }
    if (fDownloadView->fRowCount > 0)
        SelectDownloadRow(1, false);
    if (fDownloads->HasBookedEntries() && fInteractive &&
        GetAbgleichKontoDaten().GetAbgleichAutomatik(fOwnAccount) == 4)
        AdoptAll();
}

void TAbgleichSichtView::AdoptAll() { RunReported(kCmdAutomatischUebernehmen); }

void TAbgleichSichtView::RunReported(int16_t command) {
    ++gHandlerNesting;
    try {
        RunCommand(DoMenuCommand(command));
    } catch (...) {
        --gHandlerNesting;
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error != 0) {
            if (gFehlerMelder)
                gFehlerMelder(failure.error, failure.message);
            else
                ErrorAlert(failure.error, failure.message);
        }
        return;
    }
    --gHandlerNesting;
}

bool TAbgleichSichtView::FinishReconciliation() {
    if (fDownloads && fDownloads->HasBookedEntries()) {
        if (fInteractive) {
            const uint32_t setting = GetAbgleichEinstellungen().remaining;
            if (setting == kAsk) {
                if (MergeAlert(kAlertRestbuchungen, GetWindow(), {}) == 2)
                    return false;
            } else if (setting == kYes) {
                AdoptAll();
                // A take-over that failed was taken back whole and told
                // in its alert: the window stays open with its turnovers
                // rather than closing over them unstored.
                if (fDownloads->HasBookedEntries())
                    return false;
            }
        } else {
            AdoptAll();
        }
    }
    if (fDownloads) {
        while (fDownloads->GetSize() > 0) {
            TKontoeintrag* entry = fDownloads->EintragAt(1);
            fDownloads->AtDelete(1);
            if (entry->fOwnerList == fDownloads)
                entry->SetOwnerList(nullptr);
            ReleaseEntity(entry);
        }
        fDownloads->UpdateViewRowCount();
    }
    if (fSavePeriod && fOwnAccount)
        GetAbgleichKontoDaten().StorePeriod(fOwnAccount, fRunDate, fPeriodStart, fPeriodEnd);
    if (fAdoptCounter != GetAbgleichEinstellungen().adoptCounter)
        GetAbgleichEinstellungen().adoptCounter = fAdoptCounter;
    return true;
}

bool TAbgleichSichtView::HasPendingReminder() { return (fReminderB || fReminderC) && fInteractive; }

void TAbgleichSichtView::ShowReminder() {
    AbgleichKontoDaten& data = GetAbgleichKontoDaten();
    int32_t c1 = data.GetReminderCount1(fOwnAccount);
    int32_t c2 = data.GetReminderCount2(fOwnAccount);
    const ErinnerungsPlan plan = PlaneErinnerung(fReminderA, fReminderB, fReminderC, c1, c2);
    if (plan.show) {
        const bool dont = ShowReconcileReminder(GetWindow(), fOwnAccount, plan);
        ZaehleErinnerung(fReminderA, fReminderB, fReminderC, plan, dont, c1, c2);
        data.SetReminderCount1(fOwnAccount, c1);
        data.SetReminderCount2(fOwnAccount, c2);
    }
    fReminderB = fReminderC = false;
}

// ================================================================ reminder dialog

namespace {

constexpr uint32_t kTeilAUSG = 0x41555347;
constexpr uint32_t kTeilDPPL = 0x4450504C;
constexpr uint32_t kTeilDONT = 0x444F4E54;

// Hides a part and moves what lies below it up by its height; the dialog
// shrinks by as much.
void HidePart(TWindow* window, TView* dialog, uint32_t id) {
    TView* part = dialog->FindSubView(id);
    if (!part)
        return;
    const int32_t height = part->fSize.v;
    const int32_t below = part->fLocation.v + height;
    part->Show(false, false);
    struct Lage {
        TView* part;
        int32_t below;
        int32_t height;
    } lage{part, below, height};
    part->fSuperView->EachSubView(
        [](TView* sub, void* data) {
            auto* l = static_cast<Lage*>(data);
            if (sub != l->part && sub->fLocation.v >= l->below)
                sub->MoveTo(sub->fLocation.h, sub->fLocation.v - l->height, false);
        },
        &lage);
    window->Resize(window->fSize.h, window->fSize.v - height, false);
}

void SetBox(TView* dialog, uint32_t id, bool on) {
    if (auto* box = dynamic_cast<TCtlMgr*>(dialog->FindSubView(id)))
        box->Set32BitValue(on ? 1 : 0, false);
}

} // namespace

TWindow* MakeErinnerungsDialog(const std::string& accountName, const ErinnerungsPlan& plan) {
    TWindow* window = NewWindowFromViewResource(kErinnerungView, nullptr);
    FailNil(window);
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kEditViewIdentifier));
    if (!dialog) {
        window->Close();
        FailNil(dialog);
    }
    dialog->SetParameter("^0", accountName);
    if (!plan.showAusg)
        HidePart(window, dialog, kTeilAUSG);
    if (!plan.showDppl)
        HidePart(window, dialog, kTeilDPPL);
    if (!plan.offerDont)
        HidePart(window, dialog, kTeilDONT);
    SetBox(dialog, 0x73425543, plan.bookingBoxesOn); // 'sBUC'
    SetBox(dialog, 0x73427563, plan.bookingBoxesOn); // 'sBuc'
    SetBox(dialog, 0x7353414C, plan.balanceBoxesOn); // 'sSAL'
    SetBox(dialog, 0x7353616C, plan.balanceBoxesOn); // 'sSal'
    return window;
}

namespace {

bool ZeigeErinnerungsDialog(TWindow* parent, const std::string& accountName, const ErinnerungsPlan& plan) {
    if (const int32_t error = InteractWithUser(false))
        Failure(error, 0);
    TWindow* window = MakeErinnerungsDialog(accountName, plan);
    bool dont = false;
    try {
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kEditViewIdentifier));
        if (parent)
            window->SetParentWindow(parent, 2);
        window->Open();
        dialog->PoseModally();
        if (auto* box = dynamic_cast<TCtlMgr*>(dialog->FindSubView(kTeilDONT)))
            dont = plan.offerDont && box->Get32BitValue() != 0;
    } catch (...) {
        window->Close();
        throw;
    }
    window->Close();
    return dont;
}

} // namespace

bool ShowReconcileReminder(TWindow* parent, TEigenkonto* account, const ErinnerungsPlan& plan) {
    std::string name;
    if (account)
        account->GetDisplayName(name);
    if (gErinnerungsAntwort)
        return gErinnerungsAntwort(plan, name);
    return ZeigeErinnerungsDialog(parent, name, plan);
}

// ================================================================ the window

TAbgleichSichtView* TAbgleichWindow::GetAbgleichSicht() {
    return dynamic_cast<TAbgleichSichtView*>(FindSubView(0x444C4F47)); // 'DLOG'
}

// Every window of the resources shares one identifier, so a key of user,
// identifier and account would give the review the size of the account's
// book when that was open before: the review's buttons then lay outside
// the window. The review keeps its place under its view resource.
void TAbgleichWindow::MakePositionKey(WindowPositionRecord& record) {
    TSavePosWindow::MakePositionKey(record);
    if (fViewResource != 0)
        record.viewID = static_cast<uint32_t>(fViewResource);
    TAbgleichSichtView* sicht = GetAbgleichSicht();
    record.entityID = sicht ? sicht->GetSichtKontoID() : 0;
}

void TAbgleichWindow::ViewsCreated(int16_t viewId) {
    fViewResource = viewId;
    TSavePosWindow::ViewsCreated(viewId);
}

void TAbgleichWindow::Opening() {
    TSavePosWindow::Opening();
    TAbgleichSichtView* sicht = GetAbgleichSicht();
    if (sicht)
        sicht->StartReconciliation();
    gAbgleichFenster.push_back(this);
    if (sicht && sicht->HasPendingReminder())
        DoEvent(this, kAbgleichErinnerungEvent);
}

void TAbgleichWindow::Activate(bool active) {
    TSavePosWindow::Activate(active);
    if (!active)
        return;
    for (uint32_t id : {kAbgleichListe, kAbgleichListe2})
        if (auto* list = dynamic_cast<TAbgleichKontoEintragKarteiView*>(FindSubView(id)))
            list->fChangedByProgram = false;
}

void TAbgleichWindow::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (eventNumber == kAbgleichErinnerungEvent) {
        fReminderPosted = true;
        return;
    }
    TSavePosWindow::DoEvent(source, eventNumber);
}

bool TAbgleichWindow::DoIdle() {
    const bool done = TSavePosWindow::DoIdle();
    if (fReminderPosted) {
        fReminderPosted = false;
        if (TAbgleichSichtView* sicht = GetAbgleichSicht(); sicht && sicht->HasPendingReminder())
            sicht->ShowReminder();
    }
    return done;
}

void TAbgleichWindow::Closing() {
    TAbgleichSichtView* sicht = GetAbgleichSicht();
    if (sicht && !sicht->FinishReconciliation())
        Failure(0, 0);
    AbgleichFensterGeschlossen(this);
    TSavePosWindow::Closing();
}

// ================================================================ unattended

void RunUnattendedReconciliation(TEigenkonto* account, TDownloadKontoeintragKartei* downloads,
                                 const AbgleichOeffnung& opening) {
    auto* sicht = new TAbgleichSichtView();
    try {
        sicht->InitAbgleichSichtView(account, downloads, opening, false);
    } catch (...) {
        sicht->Free();
        throw;
    }
    // The run counts as an open reconciliation window: the engine's caches
    // live until it ends.
    gAbgleichFenster.push_back(sicht);
    try {
        sicht->StartReconciliation();
        sicht->FinishReconciliation();
    } catch (...) {
        AbgleichFensterGeschlossen(sicht);
        sicht->Free();
        throw;
    }
    AbgleichFensterGeschlossen(sicht);
    sicht->Free();
}

void InitUKontoabgleichFenster() {
    RegisterClassName(TAbgleichSichtView::ClassRef());
    RegisterClassName(TNotAllEigenKontoPopup::ClassRef());
    RegisterClassName(TDownloadKontoEintragKarteiView::ClassRef());
    RegisterClassName(TAbgleichListAdorner::ClassRef());
    RegisterClassName(TBottomAbgleichListAdorner::ClassRef());
    RegisterClassName(TAbgleichWindow::ClassRef());
    RegisterClassName(TAbgleichKontoEintragKarteiView::ClassRef());
    RegisterClassName(TNoRecordEigenKontoPopup::ClassRef());
    RegisterClassName(TCandidatesKontoEintragKartei::ClassRef());
}

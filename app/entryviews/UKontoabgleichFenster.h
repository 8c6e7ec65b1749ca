// The reconciliation window: the downloaded bookings of one own account
// beside the entries the user already has, the selection of the best
// partner in the other list, the buttons that adopt, discard and merge,
// and the run that pairs, merges and adopts on its own when the window is
// not shown. The matching itself is the engine's (UKontoabgleich.h), the
// commands belong to the merge and adoption units.
//
// What the window decides without a screen (which buttons show, the
// adoption volume question, the period codes, the reminder's parts and
// counters, how a height change splits between the two lists) is kept in
// plain functions, so that it can be checked alone.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "UEntityView.h"
#include "UKontoMessenger.h"
#include "UKontoabgleich.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragListen.h"
#include "UMultiMergeCommand.h"
#include "UToolbarWindow.h"
#include "UTransferUebernehmenCommand.h"

class TDownloadKontoeintragKartei;
class TEigenkonto;
class TKontoeintrag;
class TUnsortedKontoeintragList;

// ---- identifiers and numbers

inline constexpr uint32_t kAbgleichListe = 0x4C495354;       // 'LIST' the candidates
inline constexpr uint32_t kAbgleichListe2 = 0x4C495332;      // 'LIS2' the downloads
inline constexpr uint32_t kAbgleichKopf2 = 0x48454132;       // 'HEA2'
inline constexpr uint32_t kAbgleichZaehler2 = 0x236C7332;    // '#ls2'
inline constexpr uint32_t kAbgleichSortierung = 0x534F5232;  // 'SOR2'
inline constexpr uint32_t kAbgleichKonto = 0x4B4F4E54;       // 'KONT'
inline constexpr uint32_t kKnopfUBER = 0x55424552;
inline constexpr uint32_t kKnopfUBED = 0x55424544;
inline constexpr uint32_t kKnopfAUBE = 0x41554245;
inline constexpr uint32_t kKnopfVERW = 0x56455257;
inline constexpr uint32_t kKnopfAVER = 0x41564552;
inline constexpr uint32_t kKnopfVERS = 0x56455253;
inline constexpr uint32_t kKnopfVERD = 0x56455244;
inline constexpr uint32_t kAbgleichSettings = 0x58426741;    // 'XBgA'

inline constexpr int16_t kCmdAbgleichExport = 3231;
// The entry lists' export command, and the creator of the files it writes.
inline constexpr int16_t kCmdEintraegeExport = 1012;
inline constexpr uint32_t kAbgleichExportCreator = 0x5A54566F; // 'ZTVo'
inline constexpr int16_t kCmdVerwerfen = 3226;
inline constexpr int16_t kCmdAlleVerwerfen = 3227;
inline constexpr int16_t kCmdUebernehmen = 3228;
inline constexpr int16_t kCmdAlleUebernehmen = 3229;
inline constexpr int16_t kCmdZusammenfuehren = 3230;
inline constexpr int16_t kCmdZusammenfuehrenD = 3233;
inline constexpr int16_t kCmdAutomatischUebernehmen = 3234;
inline constexpr int16_t kCmdAutomatischZusammenfuehren = 3237;

inline constexpr int16_t kAlertKandidatenLoeschen = 2309;
inline constexpr int16_t kAlertRestbuchungen = 3200;
inline constexpr int16_t kAlertUebernahmeMenge = 3213;
inline constexpr int16_t kErinnerungView = 3211;
inline constexpr int16_t kAbgleichErinnerungEvent = 61;
inline constexpr int16_t kAbgleichMenu = 42;

// The score from which a booking's best candidate is selected.
inline constexpr int32_t kPartnerScore = 150;
// Adoptions before the first question, and after a merge.
inline constexpr int32_t kMengeErsteFrage = 530;
inline constexpr int32_t kMengeNachMerge = 2650;

// ---- the decisions without a screen

struct AbgleichKnoepfe {
    bool alleEnabled = false;     // 'AUBE', 'AVER'
    bool verwerfenEnabled = false;// 'VERW'
    bool uberShown = false;       // 'UBER' (else 'UBED')
    bool uebernehmenEnabled = false;
    bool verdShown = false;       // 'VERD' (else 'VERS')
    bool mergeEnabled = false;
    uint32_t defaultButton = kKnopfUBED;
    bool operator==(const AbgleichKnoepfe&) const = default;
};
// The buttons for the rows in the downloads and the selected rows of both
// lists.
AbgleichKnoepfe AbgleichKnopfZustand(int32_t downloads, int32_t bookingsSelected, int32_t candidatesSelected);

// Range code (with its use-range flag) and period code of a period value;
// 0 for a value outside 1, 3 ... 15.
int16_t AbgleichRangeCode(int16_t period);
int16_t AbgleichPeriodCode(int16_t period);

// The question before many adoptions: the counter grows by the adoptions
// while it is not negative and asks at 530; after a merge (negative) it
// falls and asks at -2650. Nothing is counted while no candidate is
// listed. True: the user refused (answer 2).
bool PruefeUebernahmeMenge(int32_t& counter, int32_t adoptions, bool candidatesListed,
                           const std::function<int16_t()>& ask);

struct ErinnerungsPlan {
    bool show = false;
    bool offerDont = false;   // the do-not-show-again box
    bool showAusg = false;    // part 'AUSG'
    bool showDppl = false;    // part 'DPPL'
    bool bookingBoxesOn = false; // 'sBUC', 'sBuc'
    bool balanceBoxesOn = false; // 'sSAL', 'sSal'
    bool operator==(const ErinnerungsPlan&) const = default;
};
ErinnerungsPlan PlaneErinnerung(bool a, bool b, bool c, int32_t counter1, int32_t counter2);
// The counters after the dialog (only when it was shown).
void ZaehleErinnerung(bool a, bool b, bool c, const ErinnerungsPlan& plan, bool dontChecked, int32_t& counter1,
                      int32_t& counter2);

// A change of the window's height: what the upper list grows by (half,
// rounded down) and what the lower one takes.
std::pair<int32_t, int32_t> TeileHoehenAenderung(int32_t delta);

// Moves the view and the views below it within its superview up by the
// height.
void MoveViewUp(TView* view, int32_t height);

// ---- what the window keeps outside the records

// The own account's reconciliation settings, its reminder counters and the
// period values the reconciliation stores back; until the account record
// carries them they live here, per account id.
class AbgleichKontoDaten {
public:
    virtual ~AbgleichKontoDaten() = default;
    // 1 to 4.
    virtual int16_t GetAbgleichAutomatik(TEigenkonto* account) = 0;
    virtual int16_t GetAbgleichStufe(TEigenkonto* account) = 0;
    virtual int32_t GetReminderCount1(TEigenkonto* account) = 0;
    virtual int32_t GetReminderCount2(TEigenkonto* account) = 0;
    virtual void SetReminderCount1(TEigenkonto* account, int32_t value) = 0;
    virtual void SetReminderCount2(TEigenkonto* account, int32_t value) = 0;
    virtual void StorePeriod(TEigenkonto* account, DMYLong runDate, int32_t start, int32_t end) = 0;
};
// Nil: the in-memory store of this unit (automation 3, level 0).
void SetAbgleichKontoDaten(AbgleichKontoDaten* data);
AbgleichKontoDaten& GetAbgleichKontoDaten();

// The application's settings the reconciliation reads and writes: the
// adopted-bookings counter and what to do with bookings left at the end
// ('ask ', 'yes ' or anything else for nothing).
struct AbgleichEinstellungen {
    int32_t adoptCounter = 0;
    uint32_t remaining = 0x61736B20; // 'ask '
};
AbgleichEinstellungen& GetAbgleichEinstellungen();

// ---- the lists

// The account's pending entries that are not booked yet, loaded in memory
// by own account, collective id 0 and date.
class TCandidatesKontoEintragKartei : public TSubKontoeintragKartei {
    MA_DECLARE_CLASS(TCandidatesKontoEintragKartei)
public:
    void Refresh() override;
    void EntityAdded(TEntity*, bool, bool) override {}
    void EntityChanged(TEntity*, int32_t, bool) override {}
    void EntityRemoved(TEntity*, bool) override {}
    virtual void InitCandidatesKontoEintragKartei();
    virtual bool Accepts(TKontoeintrag* entry);
    // The candidates stand in the order of the key they are read by (own
    // account, collector, booking date), entries of one key by id.
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    // The account the list is loaded for (0: none).
    virtual void SetAccountID(int32_t id);
    TKontoeintrag* EintragAt(int32_t index);
    // Takes the entry out of the list (the caller gets its use).
    void Detach(TKontoeintrag* entry);

    int32_t fAccountID = 0;
};

// ---- the list views

class TAbgleichSichtView;

class TAbgleichKontoEintragKarteiView : public TKontoeintragIconKarteiView {
    MA_DECLARE_CLASS(TAbgleichKontoEintragKarteiView)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) override;
    void SelectRow(int16_t row, bool add, bool redraw, bool reveal) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    virtual bool SeveralRowsSelected();
    virtual int32_t SelectedRowCount();
    // Programmatic making (no resource).
    void InitAbgleichListe(TView* superview, VPoint location, VPoint size, int16_t rows);
    TAbgleichSichtView* GetAbgleichSicht();

    bool fChangedByProgram = false;
    bool fSelectionFlag1 = false;
    bool fSelectionFlag2 = false;
};

class TDownloadKontoEintragKarteiView : public TAbgleichKontoEintragKarteiView {
    MA_DECLARE_CLASS(TDownloadKontoEintragKarteiView)
public:
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    void PrepareRow(int16_t row, int16_t firstColumn, int16_t lastColumn) override;
    TEntityTextGridHeaderView* GetHeaderView() override;
    TListItemCountView* GetCountView() override;
};

// The row colour of a pre-noted booking (red, green and blue 40960).
inline constexpr uint16_t kVorgemerktGrau = 40960;
bool IsPreNoted(TKontoeintrag* entry);

// ---- the frames and popups

class TAbgleichListAdorner : public TListAdorner {
    MA_DECLARE_CLASS(TAbgleichListAdorner)
public:
    void SuperViewResized(VPoint delta, bool invalidate) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    void SetListFocus(bool focused) override;
    // The share of a height change this frame takes.
    virtual int32_t HeightShare(int32_t delta) { return TeileHoehenAenderung(delta).first; }
};

class TBottomAbgleichListAdorner : public TAbgleichListAdorner {
    MA_DECLARE_CLASS(TBottomAbgleichListAdorner)
public:
    int32_t HeightShare(int32_t delta) override { return TeileHoehenAenderung(delta).second; }
};

class TNotAllEigenKontoPopup : public TEigenkontoPopup {
    MA_DECLARE_CLASS(TNotAllEigenKontoPopup)
public:
    void LoadPopupMenu() override;
    void SetAccountID(int32_t id, bool redraw) override;
    int32_t GetAccountID() override;
    int16_t GetFixedItemCount() override { return 2; }
};

class TNoRecordEigenKontoPopup : public TNotAllEigenKontoPopup {
    MA_DECLARE_CLASS(TNoRecordEigenKontoPopup)
public:
    void SetAccountID(int32_t id, bool redraw) override;
    int32_t GetAccountID() override;
    bool fNoAccountItem = false;
};

// ---- the view

// What the opener hands over.
struct AbgleichOeffnung {
    DMYLong runDate = 0;
    int32_t periodStart = 0;
    int32_t periodEnd = 0;
    bool autoPair = true;
    bool savePeriod = true;
    bool afterRetrieval = false;
    bool reminderA = false;
    bool reminderB = false;
    bool reminderC = false;
};

class TAbgleichSichtView : public TView,
                           public TSichtView,
                           public AbgleichSichtFuerMerge,
                           public UebernahmeSicht {
    MA_DECLARE_CLASS(TAbgleichSichtView)
public:
    void Free() override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual int16_t GetMenuID() { return kAbgleichMenu; }
    virtual void ApplyCriteria();
    virtual int16_t GetRangeCode(bool& useRange);
    virtual int16_t GetPeriodCode();
    virtual int32_t FindBestCandidate(TKontoeintrag* booking);
    virtual int32_t FindCollectorFor(std::span<TKontoeintrag* const> bookings);
    virtual void StartReconciliation();
    // False: the user keeps the window open.
    virtual bool FinishReconciliation();
    virtual void SetPeriod(int16_t period);
    virtual void SetPeriodQuietly(int16_t period) { fPeriod = period; }
    virtual bool CheckAdoptionVolume(int32_t adoptions);
    virtual void AutoPairByLevel(std::vector<TKontoeintrag*>& bookings, std::vector<TKontoeintrag*>& entries);
    virtual void AutoPairByScore(std::vector<TKontoeintrag*>& bookings, std::vector<TKontoeintrag*>& entries);
    virtual void AdoptAll();
    // The command of a button of the window (0: none) and its run, at once
    // inside a nested command level; a failure is reported, not passed on.
    static int16_t ButtonCommand(uint32_t button);
    void RunReported(int16_t command);
    virtual bool HasPendingReminder();
    virtual void ShowReminder();

    // Made without a resource: both list views as subviews; the view keeps
    // one use of the account and takes over the downloads.
    virtual void InitAbgleichSichtView(TEigenkonto* account, TDownloadKontoeintragKartei* downloads,
                                       const AbgleichOeffnung& opening, bool interactive);
    // The buttons as the selections stand now (also shown on the buttons
    // when the window has them).
    AbgleichKnoepfe UpdateButtons();
    // Presses the default button when it is enabled.
    TCommand* PressDefaultButton();
    // Runs a command the way the window does: at once and committed.
    void RunCommand(TCommand* command);

    // TSichtView
    bool AcceptsEntity(TEntity* entity) override;
    TView* FindItem(uint32_t identifier) override { return FindSubView(identifier); }
    int32_t GetSichtID() override { return 0; }
    int32_t GetSichtKontoID() override;
    void SearchAgain() override { ApplyCriteria(); }
    void ColumnChanged(int16_t) override {}
    void KategorieSplitChanged(int32_t) override {}
    // Its lists are no saved view's result lists: no title click reaches it.
    void SortColumnClicked(int16_t) override {}
    // AbgleichSichtFuerMerge
    int32_t GetEigenkontoID() override;
    WaehrungCode GetKontoWaehrung() override;
    int16_t GetFirstSelectedDownloadRow() override;
    void SelectDownloadRow(int16_t row, bool reveal) override;
    void RedrawDownloadRow(TKontoeintrag* booking) override;
    TWindow* GetWindow() override;
    // UebernahmeSicht
    TEigenkonto* GetEigenkonto() override { return fOwnAccount; }
    bool IsInteractive() override { return fInteractive; }
    bool IsAfterRetrieval() override { return fAfterRetrieval; }

    TDownloadKontoeintragKartei* fDownloads = nullptr;
    TCandidatesKontoEintragKartei* fCandidates = nullptr;
    TDownloadKontoEintragKarteiView* fDownloadView = nullptr;
    TAbgleichKontoEintragKarteiView* fCandidateView = nullptr;
    DMYLong fRunDate = 0;
    int32_t fPeriodStart = 0;
    int32_t fPeriodEnd = 0;
    TEigenkonto* fOwnAccount = nullptr;
    bool fHandleSelection = true;
    bool fEventsEnabled = true;
    int16_t fPeriod = 0;
    int32_t fAdoptCounter = 0;
    int16_t fLastPartnerRow = 0;
    bool fAutoPair = true;
    bool fSavePeriod = true;
    bool fInteractive = false;
    bool fAfterRetrieval = false;
    bool fReminderA = false;
    bool fReminderB = false;
    bool fReminderC = false;
    bool fMerged = false;
    uint32_t fDefaultButton = kKnopfUBED;

private:
    void SelectionChanged(TAbgleichKontoEintragKarteiView* list);
    void SyncFromBooking();
    void SyncFromCandidate();
    void SelectAllDownloads();
    TCommand* MakeMergeCommand(int16_t command);
    TCommand* MakeAdoptCommand(int16_t command);
    TCommand* MakeDiscardCommand(int16_t command);
    void ShowButton(uint32_t id, bool shown, bool enabled);
    std::vector<TKontoeintrag*> SelectedBookings();
    std::vector<TKontoeintrag*> SelectedCandidates();
};

// ---- the window

class TAbgleichWindow : public TSavePosWindow {
    MA_DECLARE_CLASS(TAbgleichWindow)
public:
    void Opening() override;
    void Closing() override;
    void Activate(bool active) override;
    void MakePositionKey(WindowPositionRecord& record) override;
    void ViewsCreated(int16_t viewId) override;
    bool DoIdle() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    TAbgleichSichtView* GetAbgleichSicht();
    bool fReminderPosted = false;
    // The view resource the window was made from: its position is kept
    // under it, apart from the account's other windows.
    int16_t fViewResource = 0;
};

// The reconciliation windows open now, in opening order.
std::vector<TEvtHandler*>& AbgleichFenster();
// A window leaves the list; the last one releases the shared engine.
void AbgleichFensterGeschlossen(TEvtHandler* window);

// The run of a reconciliation nobody sees: the view is made, pairs,
// merges and adopts, and closes. Its only questions are the series
// proposals of the adoption. The downloads are taken over.
void RunUnattendedReconciliation(TEigenkonto* account, TDownloadKontoeintragKartei* downloads,
                                 const AbgleichOeffnung& opening);

// The reminder dialog: the parts shown by the plan, the account's name as
// ^0; answers the state of 'DONT'. A scripted answer replaces the dialog
// in tests (nil: the dialog).
using ErinnerungsAntwort = bool (*)(const ErinnerungsPlan& plan, const std::string& accountName);
void SetErinnerungsAntwort(ErinnerungsAntwort answer);
bool ShowReconcileReminder(TWindow* parent, TEigenkonto* account, const ErinnerungsPlan& plan);
// The dialog made from view 3211 with the parts of the plan, not shown.
TWindow* MakeErinnerungsDialog(const std::string& accountName, const ErinnerungsPlan& plan);

// Who is told of a failure that ended an adoption of all bookings (nil:
// the failure alert); a test records it instead.
using AbgleichFehlerMelder = void (*)(int32_t error, int32_t message);
void SetAbgleichFehlerMelder(AbgleichFehlerMelder report);

void InitUKontoabgleichFenster();

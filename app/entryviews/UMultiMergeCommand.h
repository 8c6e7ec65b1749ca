// The merge of downloaded bookings into the entries the user already has:
// each entry takes over the booking that belongs to it (dates, own account,
// amount, booking text and, by the merge options, purpose, counter-party
// and SEPA fields), and the booking leaves the list of downloads. Amounts
// that do not agree are settled by partial bookings, by dividing a larger
// booking (with a split entry and a difference entry for what is left)
// and by taking the remainder on request.
//
// Every record the command changes, creates or deletes is kept in its
// undo store as a record image first. The whole merge runs in one store
// scope, each pair in a scope of its own inside it: a cancel, a failure or
// a crash half-way leaves the database as before, and the command puts its
// records in memory back from the undo store.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "UCommand.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

// The SEPA fields an entry takes over from its booking (an order keeps a
// value of its own only where the bank's is empty).
inline constexpr int16_t kMergeSepaFelder[] = {3, 4, 5, 6, 10, 14, 15};

class TDownloadKontoeintragKartei;
class TEntityList;
class KategorieRegelAnwender;
class TKontoeintrag;
class TUnsortedKontoeintragList;
class TView;
class TWindow;

// The reconciliation view as the merge uses it: its own account and the
// rows of its downloads.
class AbgleichSichtFuerMerge {
public:
    virtual ~AbgleichSichtFuerMerge() = default;
    virtual int32_t GetEigenkontoID() = 0;
    virtual WaehrungCode GetKontoWaehrung() = 0;
    // The first selected row of the downloads list; 0 for none.
    virtual int16_t GetFirstSelectedDownloadRow() = 0;
    virtual void SelectDownloadRow(int16_t row, bool reveal) = 0;
    virtual void RedrawDownloadRow(TKontoeintrag* booking) = 0;
    virtual TWindow* GetWindow() = 0;
};

// Amount modes.
inline constexpr int16_t kMergeFragen = 0;
inline constexpr int16_t kMergeMehrere = 1;
inline constexpr int16_t kMergeGleicheSumme = 2;
inline constexpr int16_t kMergeOffeneSumme = 3;

// Undo actions.
enum MergeAktion : int16_t {
    kMergeGeaendert = 0,
    kMergeSammlerGeloescht = 1,
    kMergeGeteiltGespeichert = 2,
    kMergeGeteiltNeu = 3,
    kMergeBuchungNeu = 4,
    kMergeBuchungGespeichert = 5,
    kMergeTeilbuchungNeu = 6,
    kMergeTeilbuchungGespeichert = 7,
    kMergeVerknuepft = 8,
    kMergeSammlerTeil = 9,
};

struct MergeUndoSatz {
    TKontoeintrag* entry = nullptr; // one use held
    int16_t action = 0;
    bool restoreSplits = false;
    bool hadSplits = false;
    TEntityList* ownerList = nullptr;
    std::vector<uint8_t> image;
    bool stored = false;    // in the database when it was saved
    bool inDownloads = false;
    // The entry's split lines ('KOKA' images) as they were.
    std::vector<std::vector<uint8_t>> splits;
};

class TMultiMergeCommand : public TCommand {
    MA_DECLARE_CLASS(TMultiMergeCommand)
public:
    void Free() override;
    void Commit() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    bool ReferencesObject(TMAObject* object) override;

    // Takes over both lists and one use of the collector; on a refusal
    // (after its alert) frees itself and fails with code 0.
    virtual void InitMultiMergeCommand(int16_t command, TUnsortedKontoeintragList* bookings, bool automatic,
                                       TView* windowView, AbgleichSichtFuerMerge* view,
                                       TDownloadKontoeintragKartei* downloads, TKontoeintrag* collector,
                                       TUnsortedKontoeintragList* entries);
    virtual void KeepAsPartialBooking(TKontoeintrag* booking, TKontoeintrag* entry);
    virtual void MergeBookingIntoEntry(TKontoeintrag* booking, TKontoeintrag* entry, bool linked, bool copyAccount);
    virtual void BookEntryFromLargerBooking(TKontoeintrag* booking, TKontoeintrag* entry);
    virtual void MergeFields(TKontoeintrag* booking, TKontoeintrag* entry, bool copyAccount);
    virtual void FillEmptyFields(TKontoeintrag* booking, TKontoeintrag* entry);
    virtual void CopyFremdkonto(TKontoeintrag* booking, TKontoeintrag* entry);
    // −1 booking smaller, 0 fits, 1 booking larger, 2 take the remainder.
    virtual int16_t CompareAmounts(TKontoeintrag* booking, bool lastBooking, TKontoeintrag* entry);
    virtual void SaveForUndo(TKontoeintrag* entry, int16_t action, bool restoreSplits, bool hasSplits);
    // The single entries of a collector entry, each kept for undo.
    virtual void SaveCollectorParts(TKontoeintrag* entry);
    // The entry (with its parts) is linked to the split entry that holds
    // the rest of the booking it was paid from.
    virtual void LinkToSplit(int32_t splitID, TKontoeintrag* entry);
    virtual void DetachFromList(TKontoeintrag* booking);
    virtual void DeleteBooking(TKontoeintrag* booking, bool fromDatabase);
    // A new, stored entry for the part of the booking not used.
    virtual TKontoeintrag* MakeSplitEntry(TKontoeintrag* booking);
    virtual TKontoeintrag* GetTarget(TKontoeintrag* entry, int32_t position);
    virtual void ChooseMode();

    TUnsortedKontoeintragList* fBookings = nullptr;
    TUnsortedKontoeintragList* fEntries = nullptr;
    TKontoeintrag* fCollector = nullptr;
    TDownloadKontoeintragKartei* fDownloadList = nullptr;
    AbgleichSichtFuerMerge* fAbgleichSicht = nullptr;
    std::vector<MergeUndoSatz> fUndoStore;
    bool fReplacePurposeOfOrders = false;
    bool fReplacePurposeOfOthers = true;
    bool fReplaceNameOfOrders = false;
    bool fReplaceNameOfOthers = true;
    bool fKeepReplacedInMemo = false;
    int16_t fAmountMode = kMergeFragen;
    DMYLong fModeDate = 0;
    int16_t fFirstSelectedRow = 0;
    bool fTakeRemainder = false;
    WaehrungCode fCurrency = kWaehrungEUR;
    bool fAutomatic = false;
    TView* fWindowView = nullptr;
    KategorieRegelAnwender* fCategorizer = nullptr;

private:
    void Merge();
    void Cancel(int32_t message);
    // Puts every record of the undo store back in memory (the store scope
    // takes back the database), last to first, and empties the store.
    void RestoreMemory();
    void ClearUndoStore();
    void Write(TKontoeintrag* entry);
    void Remove(TKontoeintrag* entry);
    bool WasRemoved(TKontoeintrag* entry);
    void PutBackIntoDownloads(TKontoeintrag* booking);
    void MarkDifference(TKontoeintrag* booking);
    // A repeating entry about to take a booking first hands over its
    // execution: it becomes that single entry, the series goes on in a new
    // entry from the next date; what this makes is kept for undo.
    void SplitOffExecution(TKontoeintrag* entry);
    void Categorize(TKontoeintrag* entry);
    TWindow* DialogParent();
    // The entry the given one is linked to, one use for the caller; nil
    // without a link or record.
    TKontoeintrag* LinkedEntry(TKontoeintrag* entry);
    // Kept for undo with the action code (nothing without a link); answers
    // the linked entry's id, 0 without one.
    int32_t SaveLinkedEntry(TKontoeintrag* entry, int16_t action);
    void RestoreSplits(const MergeUndoSatz& saved);
    std::vector<TKontoeintrag*> Bookings();
    std::vector<TKontoeintrag*> Entries();
    // The pairs as the automatic pairing made them: booking k with entry k.
    std::vector<std::pair<TKontoeintrag*, TKontoeintrag*>> fPairs;
    std::vector<TKontoeintrag*> fOrder;
    std::vector<TKontoeintrag*> fEntryOrder;
    std::vector<TKontoeintrag*> fCreated;
    std::vector<TKontoeintrag*> fRemoved;
    std::vector<int32_t> fCreatedIDs;
};

// The modal text dialogs of the merge and the series proposal: the view
// resource's window with ^0 to ^3 replaced by the texts, over the parent
// window when one is given. 'OK  ' 1, 'CNCL' 2, 'OTH1' 3, 'OTH2' 4, any
// other 0.
int16_t ShowMergeDialog(int16_t viewID, TWindow* parent, const std::array<std::string, 4>& texts);

// Who answers the merge's dialogs and alerts instead of the user (a
// scripted user in tests); nil: the user.
struct MergeBenutzer {
    virtual ~MergeBenutzer() = default;
    virtual int16_t Dialog(int16_t viewID, const std::array<std::string, 4>& texts) = 0;
    virtual int16_t Alert(int16_t alertID, const std::array<std::string, 4>& texts) = 0;
};
void SetMergeBenutzer(MergeBenutzer* user);
// Alert with the four parameter texts; answers the button.
int16_t MergeAlert(int16_t alertID, TWindow* parent, const std::array<std::string, 4>& texts);

// Test seam: called before every write the merge and the take-over of
// downloads make (1, 2, ...); a failure it raises stands for a failing
// store.
using MergeSchreibPruefung = void (*)(int32_t write);
void SetMergeSchreibPruefung(MergeSchreibPruefung check);
// Counts one such write and runs the check.
void ZaehleMergeSchreiben();

// Registers the merge as the entry list views' command 3230.
void InitUMultiMergeCommand();
// The single entries of a collector entry (kind 16), one use each; none
// for any other entry.
std::vector<TKontoeintrag*> MergeTeile(TKontoeintrag* entry);
// The share of a part in the whole in thousandths.
int16_t MergeAnteil(int64_t part, int64_t whole);

// The sorting of entries the merge uses: by date (the booking date of a
// booking, the due date of an order), then by id.
int16_t CompareMergeEntries(TKontoeintrag* a, TKontoeintrag* b);
// "◊" between the memo and the new text when the memo is not empty.
void AppendToMemo(TKontoeintrag* entry, std::string_view text);

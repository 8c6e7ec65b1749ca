// Discarding and adopting downloaded bookings. Both commands act on the
// selected rows of the reconciliation's downloads list and leave undo,
// redo, the progress window and the bulk update to the entity layer's
// delete command: a discarded booking leaves the list and is never
// stored; an adopted one becomes a stored pending entry. An adoption (a
// whole statement with "Alle übernehmen") and its undo each write in one
// store scope: a statement is in the database whole or not at all.
// After a retrieval the adopted bookings pass through the category rules
// (in that scope), and each is examined for a recurring series, for which
// the user is offered a repeating entry.
#pragma once

#include <cstdint>
#include <vector>

#include "UEntityCommands.h"
#include "UNumbers.h"

class TEigenkonto;
class TKontoeintrag;
class TWindow;

// The reconciliation view as adoption uses it.
class UebernahmeSicht {
public:
    virtual ~UebernahmeSicht() = default;
    // The reconciled own account (no use given).
    virtual TEigenkonto* GetEigenkonto() = 0;
    virtual bool IsInteractive() = 0;
    // The reconciliation follows a retrieval run.
    virtual bool IsAfterRetrieval() = 0;
    virtual TWindow* GetWindow() = 0;
};

// What the series search reads and marks: the recurring mark of a
// booking, its transaction code and the own account's no-proposals flag,
// as their records keep them.
class SerienMerkmale {
public:
    virtual ~SerienMerkmale() = default;
    virtual bool HasRecurringMark(TKontoeintrag* entry) = 0;
    virtual void SetRecurringMark(TKontoeintrag* entry) = 0;
    virtual int16_t GetTransactionCode(TKontoeintrag* entry) = 0;
    virtual bool ProposesSeries(TEigenkonto* account) = 0;
    virtual void SetNoSeriesProposals(TEigenkonto* account) = 0;
};
// Nil: the records.
void SetSerienMerkmale(SerienMerkmale* marks);
SerienMerkmale& GetSerienMerkmale();

class TDeleteGebuchtTransfersCommand : public TDeleteEntityCommand {
    MA_DECLARE_CLASS(TDeleteGebuchtTransfersCommand)
public:
    void Free() override;
    void DoIt() override;
    void DeleteEntity(TEntity* entity) override;
    void RestoreEntity(TEntity* entity) override;
    virtual void InitDeleteGebuchtTransfersCommand(int16_t command, TEvtHandler* context, bool reveal,
                                                   TEntityList* list, TView* listView);
    // The row of the list view selected again after the command.
    void Reselect();

    int32_t fSavedRow = 0;
    bool fReveal = false;
};

class TTransferUebernehmenCommand : public TDeleteGebuchtTransfersCommand {
    MA_DECLARE_CLASS(TTransferUebernehmenCommand)
public:
    void Free() override;
    void Commit() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    std::string GetProgressMessage() override;
    std::string GetUndoProgressMessage() override;
    void DeleteEntity(TEntity* entity) override;
    void RestoreEntity(TEntity* entity) override;
    // 3228 adopts the selected bookings, 3229 those among the selection,
    // 3234 all (automatic). Refused with alert 3207 (failure code 0).
    virtual void InitTransferUebernehmenCommand(int16_t command, TEvtHandler* context, UebernahmeSicht* view,
                                                TEntityList* list, TView* listView);
    virtual void Categorize();
    virtual void DetectSeries();
    virtual void ProposeSeries(TKontoeintrag* earlier, TKontoeintrag* booking, int16_t periodType,
                               DMYLong expected);
    virtual void MakeSeriesEntry(TKontoeintrag* booking, int16_t intervalCode, TKontoeintrag* earlier, int16_t kind,
                                 DMYLong expected);

    std::vector<uint8_t> fStoredBefore;
    UebernahmeSicht* fAbgleichSicht = nullptr;
    int32_t fExamined = 0;
    bool fAutomatic = false;

private:
    // A selected booking as it was before the command wrote.
    struct Vorher {
        TEntity* entity = nullptr;
        std::vector<uint8_t> image;
        bool isNew = false;
        bool listed = false;
    };
    std::vector<Vorher> MerkeVorher();
    // The take-over (with the category rules after a retrieval) in one
    // store scope; a failure leaves database and downloads as before.
    void TakeOver(bool categorize);
    void ZurueckWieVorher(const std::vector<Vorher>& before);
    void WiederUebernommen(const std::vector<Vorher>& before);
    // The bookings as the last take-over found them; an undo gives them
    // back their records (a collector its kind and amount).
    std::vector<Vorher> fVorher;
    // A stored balance entry that a taken-over opening balance replaced:
    // deleted by the take-over, stored again by its undo.
    struct ErsetzterSaldo {
        int32_t id = 0;
        std::vector<uint8_t> image;
    };
    void DeleteReplacedBalances(TEntity* opening);
    void RestoreReplacedBalances();
    std::vector<ErsetzterSaldo> fErsetzteSalden;
    bool StoredBefore(TEntity* entity);
    void DetectSeriesOf(TKontoeintrag* booking);
};

// The booking text starts no series: cash machines and fees.
bool IsSerienAusschluss(std::string_view bookingText);

void InitUTransferUebernehmenCommand();

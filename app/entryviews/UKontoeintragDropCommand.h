// Entries, templates and categories moved between the lists by drag and
// drop: the drag source of entry rows and the drop commands the entry list
// views make for a drop into an account book, a statement, a saved view,
// the template list, and of categories onto an entry row. Every drop reads
// the dragged references, asks where the rules say so, changes each
// dropped entry so that it belongs to the target and saves it.
//
// Entity references are taken only from drags that started in this
// program: a reference offered by another process could name any record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UCommand.h"
#include "UEntityClipboard.h"
#include "UNumbers.h"
#include "UWindow.h"
#include "UWaehrungCode.h"

class SicherungsBild;
class TEigenkonto;
class TEntity;
class TEntityList;
class TKontoeintrag;
class TKontoeintragKategorie;
class TView;

inline constexpr int16_t kNichtAblegbarAlert = 2306;
inline constexpr int16_t kKontEintraegeAblegenAlert = 2311;
inline constexpr int16_t kOffeneEintraegeAblegenAlert = 2312;
inline constexpr int16_t kSammlerTeilAlert = 2313;
inline constexpr uint32_t kCommandKeyBit = 0x0100;
inline constexpr uint32_t kOptionKeyBit = 0x0800;

// Where a drop went: the view the drag came from (nil from elsewhere) and
// the row it was dropped on (0: not on a row).
struct DropOrt {
    TView* source = nullptr;
    int16_t row = 0;
};

// Drags entry and template rows: the rows stay in their list.
class TDragKontoeintragCommand : public TDragEntityCommand {
    MA_DECLARE_CLASS(TDragKontoeintragCommand)
public:
    virtual void InitDragKontoeintragCommand(EventInfo& event, TMultiColumnTextListView* view);
    bool IsMove() override { return false; }
    void GetEntityReference(TEntity* entity, uint32_t& flavorFlags, EntityReferenceRecord& reference) override;
};

class TKontoeintragDropCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TKontoeintragDropCommand)
public:
    void DoIt() override;
    virtual void InitKontoeintragDropCommand(int16_t command, TView* view, DropOrt location, ui::DragRef drag);
    virtual void DropEntity(uint32_t typeCode, int32_t id);
    virtual void ApplyToEntry(TKontoeintrag* entry);
    virtual bool CanDrop(uint32_t typeCode, TEntity* entity);
    virtual bool DropChangesEntry(TKontoeintrag* entry);
    virtual bool CommandKeyAtDrop();
    virtual bool OptionKeyAtDrop();
    // A new entry of the target list's type copied from the entry, not yet
    // stored; one use for the caller.
    virtual TKontoeintrag* MakeCopy(TKontoeintrag* entry);
    // Before the items are read (nothing here).
    virtual void PrepareDrop();

    // The references of the drag; none when it came from another program.
    std::vector<EntityReferenceRecord> DraggedReferences();
    // The target list's type code; 0 without a list.
    uint32_t TargetTypeCode();
    // The entry on the row of the target list with one use; nil for none.
    TKontoeintrag* EntryOnRow(int16_t row);
    // The steps of ApplyToEntry inside one stored change of the entry.
    void ChangeAndSave(TKontoeintrag* entry);
    // Inside ChangeAndSave: the entry becomes pending as of today, or
    // leaves the pending entries (each a new stored record).
    void MakePending(TKontoeintrag* entry);
    void MakeNotPending(TKontoeintrag* entry);

    bool fAskPending = true;
    bool fAskKont = true;
    ui::DragRef fDrag = nullptr;
    DropOrt fLocation;
    TEntityList* fTargetList = nullptr;
    int32_t fItemCount = 0;
    uint32_t fModifiers = 0;

private:
    SicherungsBild* fImage = nullptr;
};

class TInKontobuchDropCommand : public TKontoeintragDropCommand {
    MA_DECLARE_CLASS(TInKontobuchDropCommand)
public:
    void Free() override;
    void DoIt() override;
    bool CanDrop(uint32_t typeCode, TEntity* entity) override;
    bool DropChangesEntry(TKontoeintrag* entry) override;
    void ApplyToEntry(TKontoeintrag* entry) override;
    void PrepareDrop() override;
    virtual void InitInKontobuchDropCommand(int16_t command, TView* view, DropOrt location, ui::DragRef drag);
    virtual void AskDates(TKontoeintrag* entry);

    // The booking and value date from the date, the value-date days of the
    // account for the entry, a weekend moved to Monday.
    void SetzeBuchungAb(TKontoeintrag* entry, DMYLong date, TEigenkonto* account);
    // Steps (4) and (5): the dates asked for or found become the booking.
    void BucheMitDaten(TKontoeintrag* entry, bool datesFound);
    bool IstEigenesKonto(TKontoeintrag* entry, TEigenkonto* account);

    TKontoeintrag* fTarget = nullptr;
    TEigenkonto* fAccount = nullptr;
    bool fAskDates = false;
    bool fFirstToAsk = true;
    bool fSetAmount = false;
    DMYLong fBookingDate = 0;
    DMYLong fValueDate = 0;
    double fAmount = 0.0;
    WaehrungCode fCurrency = kWaehrungEUR;
};

// A drop into a statement: the entries join it at the drop row, in order.
class TInKontoauszugDropCommand : public TInKontobuchDropCommand {
    MA_DECLARE_CLASS(TInKontoauszugDropCommand)
public:
    void Free() override;
    void PrepareDrop() override;
    bool DropChangesEntry(TKontoeintrag*) override { return true; }
    void ApplyToEntry(TKontoeintrag* entry) override;
    virtual void InitInKontoauszugDropCommand(int16_t command, TView* view, DropOrt location, ui::DragRef drag,
                                              bool adjustDates);

    TEntityList* fStatementList = nullptr; // owned: the statement's entries
    bool fAdjustDates = false;
    TKontoeintrag* fStatement = nullptr;
};

// What a drop into a saved view needs of it: its criteria. The saved views
// live above the entry views; they hand their criteria over through this.
class SichtKriterien {
public:
    virtual ~SichtKriterien() = default;
    // -1: any account, 0: no account, else the own account's id.
    virtual int32_t GetKontoKriterium() = 0;
    // 0: any kind.
    virtual int16_t GetArtKriterium() = 0;
    // 0: any form.
    virtual int16_t GetFormKriterium() = 0;
    // 1: not after today, 2: after today, else any date.
    virtual int16_t GetDatumsModus() = 0;
};
// The criteria of the saved view shown by the window of the view, owned by
// the caller; nil when it shows none. Nil restores "none".
using SichtKriterienFinder = SichtKriterien* (*)(TView* view);
void SetSichtKriterienFinder(SichtKriterienFinder finder);

class TInSichtDropCommand : public TInKontobuchDropCommand {
    MA_DECLARE_CLASS(TInSichtDropCommand)
public:
    void Free() override;
    void PrepareDrop() override;
    bool CanDrop(uint32_t typeCode, TEntity* entity) override;
    bool DropChangesEntry(TKontoeintrag* entry) override;
    void ApplyToEntry(TKontoeintrag* entry) override;
    virtual void InitInSichtDropCommand(int16_t command, TView* view, DropOrt location, ui::DragRef drag);
    virtual void GetCriteria(TKontoeintrag* entry, int16_t& kind, int16_t& dateMode, int16_t& orderType,
                             int16_t& form);

    SichtKriterien* fSicht = nullptr; // owned
};

class TDropKategorieInKontoeintragCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TDropKategorieInKontoeintragCommand)
public:
    void DoIt() override;
    void Free() override;
    virtual void InitDropKategorieCommand(int16_t command, TView* view, int16_t dropRow, ui::DragRef drag);
    virtual void DropCategory(const EntityReferenceRecord& reference);
    virtual void AssignCategory(TKontoeintragKategorie*& split, int32_t categoryID);

    TKontoeintrag* fTarget = nullptr;
    ui::DragRef fDrag = nullptr;
    int16_t fDropRow = 0;
};

// A template for each dropped entry, reset to a fresh template and named.
class TDropInVorlageViewCommand : public TEntityPasteDropCommand {
    MA_DECLARE_CLASS(TDropInVorlageViewCommand)
public:
    void InitEntityPasteDropCommand(int16_t command, TView* view, uint32_t flavorType, const ui::Drag* drag,
                                    TViewDragCommand* source) override;
    bool AcceptsFlavorType(uint32_t expected, uint32_t dragged) override;
    void FillFromReference(TEntity*& entity, int32_t id, uint32_t flavorType) override;
};

// Resets a template made from an entry: frozen, unlinked, without owner,
// the account-book dates cleared, created today. Its name is proposed in
// the name dialog; false when the user cancelled it.
bool SetzeVorlageZurueck(TKontoeintrag* templ, TWindow* window);

void InitUKontoeintragDropCommand();

// Records on the clipboard and in drags: cut and copy put the record ids
// under the list's type code and a text line per record; paste and drop
// make new records from the ids they find; a drag carries per row its text
// line and an 8-byte reference (type code and id). Texts are TAB between
// fields and CR after each record, without quoting, so a TAB, CR or LF
// inside a field is written as one blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UEntityCommands.h"
#include "UMCTextListView.h"

namespace ui {
struct Drag;
}
class TViewDragCommand;

inline constexpr int16_t kCutCommand = 103;
inline constexpr int16_t kCopyCommand = 104;
inline constexpr int16_t kPasteCommand = 105;
inline constexpr int16_t kDropCommand = 420;
inline constexpr uint32_t kEntityReferenceFlavor = 0x454E5449; // 'ENTI'
inline constexpr uint32_t kTextFlavor = 0x54455854;            // 'TEXT'
inline constexpr uint32_t kStyleFlavor = 0x7374796C;           // 'styl'
// A dropped record of another kind.
inline constexpr int32_t kForeignRecordError = -1852;
inline constexpr int16_t kForeignRecordAlert = 1011;

// The 8 bytes of a dragged record, in the machine's byte order.
struct EntityReferenceRecord {
    uint32_t typeCode = 0;
    int32_t id = 0;
};
static_assert(sizeof(EntityReferenceRecord) == 8);

// One record as a text line: the texts TAB-separated, CR at the end; TAB,
// CR and LF inside a text become a blank.
void AppendRecordLine(std::string& text, const std::vector<std::string>& columns);

class TEntityCutCopyCommand : public TCommand {
    MA_DECLARE_CLASS(TEntityCutCopyCommand)
public:
    void Free() override;
    void Commit() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    virtual void InitEntityCutCopyCommand(int16_t command, TView* view, uint32_t flavorType);
    virtual void AppendEntityText(TEntity* entity);
    // The record to copy for a selected one (one more use); nil: none.
    virtual TEntity* GetEntityToCopy(TEntity* selected);
    virtual void WriteToPasteboard();

    std::vector<int32_t> fReferences;
    TCommand* fDeleteCommand = nullptr;
    std::string fText;
    uint32_t fFlavorType = 0;
    bool fOwnsReferences = true;
};

class TEntityPasteDropCommand : public TEntityCommandWithCheckConsistency {
    MA_DECLARE_CLASS(TEntityPasteDropCommand)
public:
    void Free() override;
    void Commit() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    bool ReferencesObject(TMAObject* object) override;
    // `drag` and `source` are the drop's (command 420): the drag's data and
    // the drag command that started it, when it is ours.
    virtual void InitEntityPasteDropCommand(int16_t command, TView* view, uint32_t flavorType, const ui::Drag* drag,
                                            TViewDragCommand* source);
    // Hook: may fill the new record from the referenced one or replace it.
    virtual void FillFromReference(TEntity*& entity, int32_t id, uint32_t flavorType);
    virtual void PasteFromPasteboard(uint32_t flavorType);
    virtual void DropFromDrag(uint32_t flavorType, const ui::Drag* drag, TViewDragCommand* source);
    virtual bool AcceptsFlavorType(uint32_t expected, uint32_t dragged);

    std::vector<TEntity*> fPrepared;
    TCommand* fMoveDeleteCommand = nullptr;

private:
    void PrepareRecord(int32_t id, uint32_t flavorType, int16_t command);
    void CountMoveChange(int32_t delta);
};

class TDragEntityCommand : public TDragRowCommand {
    MA_DECLARE_CLASS(TDragEntityCommand)
public:
    TCommand* NewResultCommand(bool handled) override;
    bool IsMoveInsideApplication() override;
    void AddRowDragItem(int16_t row) override;
    virtual TCommand* NewInternalDropCommand();
    virtual bool IsMove();
    virtual void InitDragEntityCommand(EventInfo& event, TMultiColumnTextListView* view, bool styledText,
                                       bool noMove);
    // The row's text line; empty when none could be made.
    virtual std::string GetDragText(TEntity* entity);
    virtual std::string GetStyleData();
    virtual void GetEntityReference(TEntity* entity, uint32_t& flavorFlags, EntityReferenceRecord& reference);

    bool fStyledText = false;
    bool fNoMove = true;
};

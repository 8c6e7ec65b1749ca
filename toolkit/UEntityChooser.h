// Choosing records in a modal dialog, and entering one new record after
// the other. TEntityChooser has a list open its window as a chooser, poses
// its dialog and collects the chosen records; in its list Return, Enter and
// a double click choose instead of opening a record. TChooserDlgWithNew
// adds a 'NEW ' button with its own Command-key letter; TContinueDlg is the
// editor of a new record whose 'CONT' stores it and starts the next one in
// the same window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UDialog.h"
#include "UEntityView.h"

class TEntity;
class TEntityList;
class TWindow;

// The event the list sends when its selection changed.
inline constexpr int16_t kListSelectionChangedEvent = 8;
// The Command-key symbol in button titles (system font).
inline constexpr uint8_t kCommandKeySymbol = 17;

class TEntityChooserDialogView;

class TEntityChooser : public TMAObject {
    MA_DECLARE_CLASS(TEntityChooser)
public:
    void Free() override;
    virtual void InitEntityChooser(TEntityList* list, std::vector<TEntity*>* chosen, bool ownsList, bool ownsChosen,
                                   bool releaseChosen, bool manageDefault, TWindow* callerWindow);
    virtual void FreeList();
    virtual void FreeChosen();
    virtual void SetChosen(std::vector<TEntity*>* chosen);
    virtual void SetList(TEntityList* list);
    virtual void BeforeChoose();
    virtual void CloseChooser();
    virtual void SelectInitialRow();
    virtual std::string GetPrompt();
    // Answers the identifier of the item that ended the dialog.
    virtual uint32_t Choose(int32_t initialRow);
    virtual void Notify(TMAObject* source, int16_t eventNumber);
    virtual void TakeChoice(uint32_t answer);
    virtual void UpdateDefaultButton();

    TDialogView* fChooserDialog = nullptr;
    TEntityList* fChooserList = nullptr;
    std::vector<TEntity*>* fChosen = nullptr;
    int32_t fInitialRow = 0;
    bool fOwnsChosen = false;
    bool fOwnsList = false;
    bool fReleaseChosen = false;
    bool fManageDefault = false;
    TWindow* fCallerWindow = nullptr;

protected:
    TEntityTextGridView* ListViewOfList();
};

class TEntityChooserDialogView : public TDialogView {
    MA_DECLARE_CLASS(TEntityChooserDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual void InitChooserDialogView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                       int16_t hDeterminer, int16_t vDeterminer, uint32_t defaultItem,
                                       uint32_t cancelItem, TEntityChooser* chooser);
    virtual void SetChooser(TEntityChooser* chooser);

    TEntityChooser* fChooser = nullptr;
};

class TEntityChooserListView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TEntityChooserListView)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    TCommand* MakeOpenCommand(int16_t command) override;
    // The text type-select matches for a row: the record's display name.
    std::string GetTypeSelectText(int16_t row) override;
    // The entity list view's initialiser with the same arguments.
    virtual void InitEntityChooserListView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                           int16_t hDeterminer, int16_t vDeterminer, const TextStyle& style,
                                           int16_t rows, int16_t rowHeight, int16_t rowGap, int16_t columnGap,
                                           bool rowSeparators, bool columnSeparators, int16_t columns,
                                           int16_t widthOrColumnsId, bool columnsSizable, bool rowDragAllowed);
};

class TChooserDlgWithNew : public TEntityChooserDialogView {
    MA_DECLARE_CLASS(TChooserDlgWithNew)
public:
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

class TContinueDlg : public TEntityView {
    MA_DECLARE_CLASS(TContinueDlg)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void Opening() override;
    void Dismiss(uint32_t identifier) override;
    virtual void SetContinueMode(bool continuing);
    virtual void PrepareContinue(TEntity* newEntity, TEntity* oldEntity);
    virtual void Continue();
};

// Whether the title's Command-key letter is the typed character: the
// first Command-key symbol followed by a letter equal to it, a-z taken as
// A-Z. A title that ends with the symbol has no letter.
bool MatchesCommandKeyLetter(std::string_view title, uint8_t typed);

// Unit starts: the dialogs can be named in view resources.
void InitUChooserDlgWithNew();
void InitUContinueDlg();

// User labels: a bevel-button popup whose menu lists texts the user keeps;
// choosing one puts its text into the edit field just before the popup, and
// the menu's last item opens a dialog in which the list is edited. The
// generic part, a popup that stuffs its chosen text into that field (at the
// end, or in place of the whole text), is a class of its own. The wrapping
// edit field lays its text out over several lines at its width.
#pragma once

#include <cstdint>
#include <string>

#include "UButtons.h"
#include "UEditText.h"
#include "UItemList.h"
#include "UTEView.h"

inline constexpr int16_t kLabelListDialog = 1160;
inline constexpr int16_t kLabelEditDialog = 1161;
inline constexpr int16_t kLabelTooLongAlert = 150;
inline constexpr size_t kMaxLabelLength = 31;

class TUserLabelItem : public TItem {
    MA_DECLARE_CLASS(TUserLabelItem)
public:
    // New, open and duplicate run the label dialog: accepted when confirmed.
    bool HandleCommand(TItemListView* view, int16_t command) override;
    std::string GetCellText(int16_t column) override;
    virtual void InitUserLabelItem(const std::string& text);
    // At most 31 characters.
    virtual void SetText(const std::string& text);

    std::string fLabel;
};

class TUserLabelList : public TItemList {
    MA_DECLARE_CLASS(TUserLabelList)
public:
    TItem* NewItem() override;
    virtual void InitUserLabelList();
};

class TStuffInEditTextPopup : public TBevelButton {
    MA_DECLARE_CLASS(TStuffInEditTextPopup)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    // The edit field just before the popup among its superview's subviews.
    virtual TEditText* GetTargetEditText();
    virtual void InitStuffInEditTextPopup(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                          int16_t vDeterminer, const std::string& title, int16_t menuId,
                                          int16_t contentType, int16_t contentId, int16_t kindIndex,
                                          bool appendMode);
    virtual void SetAppendMode(bool append);

    bool fAppendMode = false;
};

class TUserLabelPopup : public TStuffInEditTextPopup {
    MA_DECLARE_CLASS(TUserLabelPopup)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    virtual void EditLabels();
    virtual bool RunLabelDialog(TUserLabelList* list);
    // Called after the menu was rebuilt; subclasses store the labels.
    virtual void LabelsChanged(TUserLabelList* list);
};

class TTELabelTextInsertCmd : public THIInsertTextCommand {
    MA_DECLARE_CLASS(TTELabelTextInsertCmd)
public:
    virtual void InitTELabelTextInsertCmd(TTEView* editor, const std::string& text);
};

class TWrapEditText : public TEditText {
    MA_DECLARE_CLASS(TWrapEditText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual void InitWrapEditText(TView* superview, VPoint location, VPoint size, int16_t maximumLength, bool wrap);
};

// Registers the popups and the item list dialog (with its list view, which
// the label list dialog is made of).
void InitUUserLabelPopup();

// The dialogs of the header and footer print handler: the values dialog
// ('view' 1183: three texts with style buttons and placeholder icons that
// are clicked or dragged into a text), the font dialog (1181: font, size
// and face of one text), the margin dialog (1182: four margins in
// millimetres, inches or points) and the other-size dialog of the size
// popup (1180).
#pragma once

#include <cstdint>
#include <string>

#include "UButtons.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UOtherItemPopUp.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UViewDragCommand.h"

class THeaderFooterPrintHandler;

inline constexpr int16_t kHFOtherSizeView = 1180;
inline constexpr int16_t kHFFontView = 1181;
inline constexpr int16_t kHFMarginView = 1182;
inline constexpr int16_t kHFValuesView = 1183;

// Margin units of the margin dialog's 'UNIT' popup.
enum HFUnit : int16_t { kHFMillimetres = 1, kHFInches = 2, kHFPoints = 3 };

class THFValuesDialogView : public TDialogView {
    MA_DECLARE_CLASS(THFValuesDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    THeaderFooterPrintHandler* fHandler = nullptr;
};

class THFMarginDialogView : public TDialogView {
    MA_DECLARE_CLASS(THFMarginDialogView)
public:
    virtual void SetUnit(int16_t unit, bool redraw);
    // The margins rectangle (top, left, bottom, right; bottom and right
    // negated) from the unit's fields.
    virtual void GetMargins(int16_t unit, VRect& margins);
    virtual void SetMarginFields(const VRect& margins, int16_t unit, bool redraw);
    virtual int16_t PointsFromValue(int16_t unit, double value);
    virtual double ValueFromPoints(int16_t unit, int32_t points);

    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    THeaderFooterPrintHandler* fHandler = nullptr;
    int16_t fUnit = kHFMillimetres;
};

// Inserts placeholder n (item n of 'STR#' 1180) at the selection.
class THFInsertCommand : public THIInsertTextCommand {
    MA_DECLARE_CLASS(THFInsertCommand)
public:
    virtual void InitHFInsert(TTEView* view, int16_t placeholder);
};

// A placeholder icon: its identifier ends in the digit of its placeholder.
class THFICSView : public TIcon {
    MA_DECLARE_CLASS(THFICSView)
public:
    virtual void InitHFICSView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                               int16_t vDeterminer, int16_t iconId, uint8_t option);
    // The placeholder's pattern.
    std::string PlaceholderText();

    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
};

class THFIconDragCommand : public TViewDragCommand {
    MA_DECLARE_CLASS(THFIconDragCommand)
public:
    virtual void InitHFIconDrag(int16_t command, TView* view, const std::string& text, const EventInfo& event);

    void AddDragFlavors() override;
    TCommand* NewResultCommand(bool handled) override;
    bool TellViewTracking(bool starting, bool dragged) override;

    std::string fText;
};

// A text field that takes a dropped text at the end of its own.
class THFDropEditText : public TEditText {
    MA_DECLARE_CLASS(THFDropEditText)
public:
    bool CanAcceptDrag(ui::DragRef drag) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
};

class TFontFaceCluster : public TCluster {
    MA_DECLARE_CLASS(TFontFaceCluster)
public:
    virtual void SetFace(uint8_t face);
    virtual uint8_t GetFace();

    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

class TFontSizePopUp : public TOtherItemPopUp {
    MA_DECLARE_CLASS(TFontSizePopUp)
public:
    // The control's own value stays the chosen item; the size has names
    // of its own.
    virtual void SetSizeValue(int16_t size);
    virtual int16_t GetSizeValue();
    virtual void FontChanged(const std::string& fontName);

    void SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t item, bool redraw) override;
    bool AskCustomValue(std::string& text) override;
};

class TFontNamePopUp : public TOtherItemPopUp {
    MA_DECLARE_CLASS(TFontNamePopUp)
public:
    virtual void SetNameValue(const std::string& name);
    virtual std::string GetNameValue();

    void SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t item, bool redraw) override;
    // No item of the font menu asks for a value: the last is a font too.
    void SetCurrentItem(int16_t item, bool redraw) override;
    void SelectValueText(const std::string& text, int16_t& item) override;
    void RemoveCustomItem() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

void RegisterHFDialogClasses();

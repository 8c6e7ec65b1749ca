// Popup buttons that show a picture and act as a menu of actions: the
// menu pops up at the button, a chosen item is reported through the
// popup's control event and the button then shows no item again. The
// drawing goes through three hooks (normal, disabled, pressed), which the
// image variant fills with an image file of the resources named by the
// picture id.
#pragma once

#include <cstdint>

#include "UCGImageView.h"
#include "UPopup.h"
#include "cg/Images.h"

class TDisplayPopup : public TPopup {
    MA_DECLARE_CLASS(TDisplayPopup)
public:
    void Free() override;
    // The record's menu id serves as the picture id too.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    ui::HIViewRef NewHIView() override;
    void GetContentSize(VPoint& size) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    // Only the value range: the popup draws itself.
    void CreateControl(const CGRect& bounds, const std::string& title, int32_t value, int32_t minimum,
                       int32_t maximum, int16_t kind) override;
    int16_t GetMaximum() override;
    int16_t GetMinimum() override;
    int16_t GetValue() override;
    void SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t item, bool redraw) override;

    // 0 active, 255 dimmed.
    virtual void SetHilite(uint8_t state, bool redraw);
    virtual void InitDisplayPopup(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                  int16_t vDeterminer, int16_t menuId);
    virtual void SetDisplayData(cg::Image data, bool redraw);
    virtual void ClearPicture();
    // -1 shows none; another id loads its picture or raises the resource
    // failure.
    virtual void SetPictureID(int16_t id, bool redraw);
    // The picture of an id; none here.
    virtual cg::Image LoadPicture(int16_t id);
    virtual void DrawNormal(cg::Context* context);
    virtual void DrawDisabled(cg::Context* context);
    virtual void DrawPressed(cg::Context* context);
    virtual void WillPopUp();
    virtual void DidPopUp();
    virtual void NotifyChanged();

    cg::Image fDisplayData;
    int16_t fPictureId = -1;
    bool fPoppedUp = false;
    uint8_t fHilite = 0;
};

class TImageViewPopup : public TDisplayPopup {
    MA_DECLARE_CLASS(TImageViewPopup)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void ClearPicture() override;
    // Loads "<id>.tiff" of the application's resources.
    void SetPictureID(int16_t id, bool redraw) override;
    void DrawNormal(cg::Context* context) override;
    void DrawDisabled(cg::Context* context) override;
    void DrawPressed(cg::Context* context) override;

    virtual void InitImageViewPopup(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                    int16_t vDeterminer, int16_t menuId);
    virtual void DrawImage(cg::Context* context, bool disabled, bool pressed);

    TCGImageView* fImageView = nullptr;
};

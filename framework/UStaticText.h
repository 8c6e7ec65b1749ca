// Static texts, icons and pictures: labels that draw a text of up to 255
// characters in their inner area (wrapped, or one line with an ellipsis)
// with the dialog's parameters substituted; a label on white; an icon
// resource number for the toolkit's icon views; a picture resource shown
// in the control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "UControl.h"
#include "cg/Images.h"

inline constexpr int16_t kStaticTextEvent = 13;
inline constexpr int16_t kIconEvent = 7;
inline constexpr int16_t kPictureEvent = 10;

class TStaticText : public TControl {
    MA_DECLARE_CLASS(TStaticText)
public:
    // List -1: no text from a 'STR#' list.
    virtual void InitStaticText(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                int16_t vDeterminer, int16_t textList, int16_t textItem);
    // Puts the dialog's parameters into the text.
    virtual void SubstituteParameters(std::string& text);
    virtual void DrawText(cg::Context* context, const std::string& text, int16_t justification, const CGRect& rect);
    virtual void GetText(std::string& text);
    virtual void SetWrap(bool wrap, bool redraw);
    virtual void ReleaseText();
    virtual void SetJustification(int16_t justification, bool redraw);
    virtual void SetText(const std::string& text, bool redraw);

    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void GetOptimalBounds(CGRect& bounds) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void DrawDimmed(cg::Context* context, const cg::Shape* shape) override;

    int16_t fTextList = -1;
    int16_t fTextItem = 0;
    std::optional<std::string> fText; // nil: no text
    int16_t fJustification = 0;
    bool fWrap = true;
};

class TWhiteBackgroundStaticText : public TStaticText {
    MA_DECLARE_CLASS(TWhiteBackgroundStaticText)
public:
    virtual void InitWhiteBackgroundStaticText(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                               int16_t vDeterminer, int16_t textList, int16_t textItem);
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
};

class TIcon : public TControl {
    MA_DECLARE_CLASS(TIcon)
public:
    virtual void InitIcon(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                          int16_t iconId, uint8_t option);
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    uint8_t fOption = 0;
    int16_t fIconId = 0;
};

// 'PICT' resources hold PNG data.
class TPicture : public TControl {
    MA_DECLARE_CLASS(TPicture)
public:
    // Id -1: no picture.
    virtual void InitPicture(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                             int16_t vDeterminer, int16_t pictureId);
    virtual void ReleasePicture();
    virtual void SetPicture(cg::Image picture, bool redraw);

    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;

    int16_t fPictureId = -1;
    cg::Image fPicture;

private:
    void LoadPicture();
};

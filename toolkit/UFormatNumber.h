// Edit fields for numbers, amounts, dates and times as the user types
// them: numbers through a German number pattern (TFormatNumber and its
// integer and real kinds), a small left-to-right calculator (TCalcEditText),
// dates with completion and relative input (TDateText), times with and
// without seconds (TTimeText, TShTimeText), an integer that shows 0 as
// nothing (TZeroNumberText), and an integer stepped by little arrows
// beside it (TArrowNumberText, TStaticArrowNumberText, TLittleArrowsControl).
//
// Validation answers 0, or the error number with its message: 2 and 3 (and
// the framework's 4) with string list 300; the readable-text errors of the
// pattern fields (6, 8, 11) and of the date and time fields, and the
// calculator's 3000 and 3001, turn into 1 with the message from list 1070
// or 3000, so that the field shows its own text.
#pragma once

#include <cstdint>
#include <string>

#include "UControl.h"
#include "UEditText.h"
#include "UNumbers.h"

namespace cf {
class NumberFormatter;
}

inline constexpr int16_t kNumberFieldMessages = 1070;
inline constexpr int16_t kCalculatorMessages = 3000;
inline constexpr int32_t kPatternUnreadable = 6;
inline constexpr int32_t kLongintUnreadable = 8;
inline constexpr int32_t kRealUnreadable = 11;
inline constexpr int32_t kNotComputable = 3000;
inline constexpr int32_t kComputedOutOfRange = 3001;
// The events the little arrows send to their field.
inline constexpr int16_t kArrowUpEvent = 1070;
inline constexpr int16_t kArrowDownEvent = 1071;

class TFormatNumber : public TNumberText {
    MA_DECLARE_CLASS(TFormatNumber)
public:
    void Free() override;
    // The record holds the pattern after the number-text part; a field
    // with a pattern owns the formatter made from it.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int32_t ValidateText(const std::string& text, std::string* message) override;

    virtual void InitFormatNumber(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                                  int32_t maximum, cf::NumberFormatter* formatter, bool shared);
    virtual void SetPattern(const std::string& pattern);
    // The field takes the formatter (and owns it unless it is shared).
    virtual void SetFormatter(cf::NumberFormatter* formatter);
    virtual void ReleaseFormatter();
    virtual int32_t CheckRange(double value);
    virtual std::string GetErrorMessage(int32_t number);
    virtual int32_t ParseErrorNumber();

    cf::NumberFormatter* fFormatter = nullptr;
    bool fSharedFormatter = false;
};

class TLongintNumber : public TFormatNumber {
    MA_DECLARE_CLASS(TLongintNumber)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int32_t ParseErrorNumber() override;
    // Hides the number text's own value: the text is formatted.
    int32_t GetValue() override;
    void SetValue(int32_t value, bool redraw) override;

    virtual void InitLongintNumber(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                                   int32_t maximum, cf::NumberFormatter* formatter, bool shared);
};

class TRealNumber : public TFormatNumber {
    MA_DECLARE_CLASS(TRealNumber)
public:
    int32_t ParseErrorNumber() override;

    virtual void InitRealNumber(TView* superview, VPoint location, VPoint size, double value, int32_t minimum,
                                int32_t maximum, cf::NumberFormatter* formatter, bool shared);
    virtual double GetRealValue();
    virtual void SetRealValue(double value, bool redraw);
};

class TCalcEditText : public TFormatNumber {
    MA_DECLARE_CLASS(TCalcEditText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;

    virtual int32_t EvaluateText(const std::string& text, std::string* message);
    // Positions count from 1; `last` is the position of the last character.
    virtual bool ParseExpression(const std::string& text, int32_t& position, double& value, int32_t last);
    virtual bool ParseOperand(const std::string& text, int32_t& position, double& value, int32_t last);
    virtual void SkipSpaces(const std::string& text, int32_t& position, int32_t last);
    virtual void SetRealValue(double value, bool redraw);
    // Sees every operand and every intermediate result; a hook.
    virtual void ShowIntermediate(double value);
};

class TDateText : public TEditText {
    MA_DECLARE_CLASS(TDateText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int32_t ValidateText(const std::string& text, std::string* message) override;

    virtual void InitDateText(TView* superview, VPoint location, VPoint size, int16_t maximumLength);
    virtual DMYLong GetDate();
    virtual void SetDate(DMYLong date, bool redraw);
    // 0 accepted (the text may have been rewritten), 1 invalid.
    virtual int32_t NormalizeText(const std::string& text);
    virtual DMYLong GetBaseDate();
    virtual void SetToBaseDate(bool redraw);
    virtual void SetToDateOffset(int32_t days, int32_t months, int32_t years, bool weekend, DMYLong date,
                                 bool redraw);

    bool fCompleteDates = true;
    bool fReformat = true;
};

class TTimeText : public TEditText {
    MA_DECLARE_CLASS(TTimeText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;

    virtual void InitTimeText(TView* superview, VPoint location, VPoint size, int16_t maximumLength);
    virtual TimeLong GetTime();
    virtual void SetTime(TimeLong time, bool redraw);
    virtual int32_t NormalizeText(const std::string& text);
    virtual TimeLong GetBaseTime();
    virtual void SetToBaseTime(bool redraw);
    virtual void SetToTimeOffset(int16_t seconds, int16_t minutes, int16_t hours, TimeLong time, bool redraw);
};

class TShTimeText : public TEditText {
    MA_DECLARE_CLASS(TShTimeText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;

    virtual void InitShTimeText(TView* superview, VPoint location, VPoint size, int16_t maximumLength);
    virtual ShortTime GetShortTime();
    virtual void SetShortTime(ShortTime time, bool redraw);
    virtual int32_t NormalizeText(const std::string& text);
    virtual void SetToCurrentTime(bool redraw);
};

class TZeroNumberText : public TNumberText {
    MA_DECLARE_CLASS(TZeroNumberText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void InitNumberText(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                        int32_t maximum) override;
    void SetValue(int32_t value, bool redraw) override;
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

class TLittleArrowsControl;

class TArrowNumberText : public TNumberText {
    MA_DECLARE_CLASS(TArrowNumberText)
public:
    void Free() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SetViewEnabled(bool enabled, bool redraw) override;
    void SetDimmed(bool state, bool redraw) override;

    virtual void InitArrowNumberText(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                                     int32_t maximum);
    virtual void Increment();
    virtual void Decrement();
    virtual void CreateArrows();

    TLittleArrowsControl* fArrows = nullptr;

private:
    void StepTo(int64_t value);
};

// A value the user changes only with the arrows: the text stays disabled.
class TStaticArrowNumberText : public TArrowNumberText {
    MA_DECLARE_CLASS(TStaticArrowNumberText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SetViewEnabled(bool enabled, bool redraw) override;
};

inline constexpr int16_t kLittleArrowsSize = 19;
// More than this many ticks pass between two repeats of a held arrow.
inline constexpr uint32_t kArrowRepeatTicks = 10;

class TLittleArrowsControl : public TCtlMgr {
    MA_DECLARE_CLASS(TLittleArrowsControl)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;

    virtual void InitLittleArrows(TView* superview, VPoint location, TNumberText* numberText, VPoint size);
    // One step of a press held on a part (20 up, 21 down): the event goes
    // to the field at the press and then whenever more than 10 ticks have
    // passed since the last one.
    virtual void TrackArrows(int16_t part, bool press);

    TNumberText* fNumberText = nullptr; // not owned
    uint32_t fLastStep = 0;
};

// Registers every field class of the unit by name for view resources.
void InitUFormatNumber();

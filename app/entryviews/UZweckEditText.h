// Date placeholders in purpose texts: the 32-bit descriptor of a
// placeholder, its text for a reference date, the commands that insert the
// standard placeholders and the dialog that builds any other, and the
// purpose field of the entry editor, which keeps the placeholders as items.
//
// Descriptor: year, month and day offsets (signed bytes) in bits 0-7, 8-15
// and 16-23; the format byte in bits 24-31 (b0 to b7 below). A format byte
// of 0 is a placeholder not formatted yet.
#pragma once

#include <cstdint>
#include <string>

#include "UDialog.h"
#include "UFuDialog.h"
#include "UKontoeintrag.h"
#include "UNumbers.h"
#include "UWindow.h"

// Format bits.
inline constexpr uint8_t kPhNoSeparatorOrStyle0 = 0x01;   // b0
inline constexpr uint8_t kPhSlashOrStyle1 = 0x02;         // b1
inline constexpr uint8_t kPhFourDigitYear = 0x04;         // b2
inline constexpr uint8_t kPhTwoDigitDayOrYearFirst = 0x08; // b3
inline constexpr uint8_t kPhYear = 0x10;                  // b4
inline constexpr uint8_t kPhMonth = 0x20;                 // b5
inline constexpr uint8_t kPhDay = 0x40;                   // b6
inline constexpr uint8_t kPhNumeric = 0x80;               // b7

// The placeholder commands of the purpose field's menu.
inline constexpr int16_t kDateCommand = 2360;
inline constexpr int16_t kMonthCommand = 2361;
inline constexpr int16_t kNextMonthCommand = 2362;
inline constexpr int16_t kMonthYearCommand = 2363;
inline constexpr int16_t kNextMonthYearCommand = 2364;
inline constexpr int16_t kOthersCommand = 2365;
inline constexpr int16_t kOthersDialogView = 2340;
// A purpose text holds at most this many placeholders.
inline constexpr int16_t kMaxZweckPlatzhalter = kMaxPlatzhalter;

constexpr uint8_t FormatByteOf(int32_t descriptor) { return static_cast<uint8_t>(static_cast<uint32_t>(descriptor) >> 24); }
constexpr int8_t YearOffsetOf(int32_t descriptor) { return static_cast<int8_t>(descriptor & 0xFF); }
constexpr int8_t MonthOffsetOf(int32_t descriptor) { return static_cast<int8_t>((descriptor >> 8) & 0xFF); }
constexpr int8_t DayOffsetOf(int32_t descriptor) { return static_cast<int8_t>((descriptor >> 16) & 0xFF); }
constexpr int32_t MakeDescriptor(uint8_t format, int8_t days, int8_t months, int8_t years) {
    return static_cast<int32_t>((uint32_t{format} << 24) | (uint32_t{static_cast<uint8_t>(days)} << 16) |
                                (uint32_t{static_cast<uint8_t>(months)} << 8) | uint32_t{static_cast<uint8_t>(years)});
}

// The descriptor a menu command inserts; 0 for any other command.
void DescriptorForCommand(int16_t commandNumber, int32_t& descriptor);
// The date pattern of the descriptor's format byte.
std::string PlaceholderPattern(int32_t descriptor);
// The text of the placeholder for the reference date (Mac Roman).
void FormatPlaceholder(std::string& text, int32_t descriptor, DMYLong referenceDate);
// Format choices 1 (text form) to 7 of the dialog's 'FORM' popup.
void ApplyFormChoice(int16_t choice, int32_t& descriptor);
int16_t FormChoiceOf(int32_t descriptor);
// Cuts a text longer than maximumLength to it; items starting at or after
// the new end are dropped, items reaching beyond it shortened.
void ClipPlaceholders(std::string& text, int16_t maximumLength, TFuList* itemList);
// Sorts the table's records by start position.
void SortPlaceholderTable(TPlatzhalterListe& table);

// Who tells a purpose field the date its placeholders are written for: the
// entry editor around the field.
class ZweckDatumQuelle {
public:
    virtual ~ZweckDatumQuelle() = default;
    virtual DMYLong ZweckReferenzDatum() = 0;
};

class TZweckEditText;

// Closes a dialog's window however the dialog ended.
struct CloseWindowOnExit {
    TWindow* window;
    ~CloseWindowOnExit() {
        if (window)
            window->Close();
    }
};

// Inserts one of the standard placeholders at the field's selection.
class TPlaceholderCommand : public TFuInsertCommand {
    MA_DECLARE_CLASS(TPlaceholderCommand)
public:
    virtual void InitPlaceholderCommand(TZweckEditText* field, int16_t commandNumber, DMYLong referenceDate);
};
class TDateCommand : public TPlaceholderCommand {
    MA_DECLARE_CLASS(TDateCommand)
};
class TMonthCommand : public TPlaceholderCommand {
    MA_DECLARE_CLASS(TMonthCommand)
};
class TMonthYearCommand : public TPlaceholderCommand {
    MA_DECLARE_CLASS(TMonthYearCommand)
};

// Builds a placeholder in the dialog and inserts it; a run that ends
// without a new descriptor ends silently.
class TFuOthersCommand : public TFuInsertCommand {
    MA_DECLARE_CLASS(TFuOthersCommand)
public:
    virtual void InitFuOthersCommand(TWindow* window, TZweckEditText* field, DMYLong referenceDate,
                                     int16_t commandNumber);
};

class TFuOthersDialogView : public TDialogView {
    MA_DECLARE_CLASS(TFuOthersDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    virtual void SetupPlaceholderDialog(DMYLong referenceDate, int32_t descriptor);
    virtual int32_t ReadPlaceholderDialog();
    virtual void SetItemDimmed(uint32_t item, bool dimmed);
    virtual void UpdateOKButton();
    virtual void EnableForTextForm();
    virtual void EnableForNumericForm();
    virtual void EnableForForm();

    DMYLong fReferenceDate = 0;

private:
    bool IsOn(uint32_t item);
    void SetOn(uint32_t item, bool on);
    int32_t NumberOf(uint32_t item);
    void SetNumber(uint32_t item, int32_t value);
    int16_t FormChoice();
    void SelectRadio(uint32_t item);
    void ShowExample();
};

class TZweckEditText : public TFuEditText {
    MA_DECLARE_CLASS(TZweckEditText)
public:
    TCommand* DoMenuCommand(int16_t commandNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual void SetTextAndPlaceholders(const TPlatzhalterListe& table, const std::string& text, bool redraw);
    virtual void GetTextAndPlaceholders(TPlatzhalterListe& table, std::string& text);
    virtual void SetExpandedText(const std::string& text, DMYLong referenceDate, bool redraw);
    virtual void InitZweckEditText(TView* superview, VPoint location, VPoint size, int16_t maximumLength);
    // The date of the entry being edited; 0 when no editor tells one.
    virtual DMYLong GetReferenceDate();
    void DrawText(cg::Context* context, const std::string& text, int16_t justification, const CGRect& rect) override;

    // The placeholder-item commands of the field's editor work on this
    // list; nil while the field is not being edited.
    TFuHelper* EditingHelper();

    ZweckDatumQuelle* fDatumQuelle = nullptr;
    bool fNoTruncation = false;
};

// Registers the classes and makes the entries render their purpose texts
// with these placeholders.
void InitUZweckEditText();

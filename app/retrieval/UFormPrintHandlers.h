// The print handlers of the payment forms: one that shows its alert before
// the pages are counted (time to put the forms into the printer), one that
// moves the printout by the form's offsets, the form printer that fills
// the form's layout with one order per page (with the OCR line), its
// variant for the order open in an entry editor, and the output handler of
// an execution run that prints the paper orders grouped by form kind.
//
// Layout texts are filled by their identifiers: the first character says
// what ("v" a field text, "z" a purpose line, "o" the OCR line, "p" a text
// with «n» placeholders), the other three are the field number.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UNumbers.h"
#include "UObject.h"
#include "UPrinting.h"
#include "resources/MemoryManager.h"

class AusfuehrungsCommand;
class TKontoeintrag;
class TView;
struct TextStyle;

// Alerts and texts of the printing.
inline constexpr int16_t kOCRFontMissingAlert = 2902;
inline constexpr int16_t kFormAlertBase = 2928; // + kind
inline constexpr int16_t kMarkPrintedAlert = 2316;
inline constexpr int16_t kPrintErrorText = 2902;       // 'STR ': "^0" the reason
inline constexpr int16_t kOCRFontMissingText = 2905;   // 'STR '
inline constexpr int16_t kErrorTexts = 128;            // 'errs'
// The placeholder brackets of "p" texts (Mac Roman « and »).
inline constexpr char kPlaceholderOpen = '\xC7';
inline constexpr char kPlaceholderClose = '\xC8';
// The lozenge that stands for a line break in one-line fields.
inline constexpr char kLozenge = '\xD7';

class TAppendJobPrintHandler : public TStdPrintHandler {
    MA_DECLARE_CLASS(TAppendJobPrintHandler)
public:
    virtual void InitAppendJobPrintHandler(TEvtHandler* document, TView* view, int16_t alertID, bool fixedWidth,
                                           bool fixedHeight);
    // The alert first (when there is one), then the pages as always.
    void RecomputePages() override;

    int16_t fAlertID = -1;
};

class TOffsetPrintHandler : public TAppendJobPrintHandler {
    MA_DECLARE_CLASS(TOffsetPrintHandler)
public:
    virtual void InitOffsetPrintHandler(int16_t kind, TView* view, int16_t alertID);
    // The page's top-left corner moved by the offsets, in device units.
    virtual VPoint GetShiftedPageOrigin();
    virtual void ShiftSubviews(bool forward);
    // The subviews moved by the offsets for the print and back after it.
    TCommand* Print(int16_t command, bool& notCancelled) override;

    int16_t fFormKind = 0;
    int16_t fVerticalOffset = 0;
    int16_t fHorizontalOffset = 0;
};

class TVedaPrintHandler : public TOffsetPrintHandler {
    MA_DECLARE_CLASS(TVedaPrintHandler)
public:
    // Takes the orders (the handler releases them). Kind 4 activates the
    // OCR font first; a missing font asks alert 2902 and, unless its first
    // button is chosen, raises -30000. The handler is set up far enough to
    // be freed whatever fails.
    virtual void InitVedaPrintHandler(int16_t kind, std::vector<TKontoeintrag*> orders, DMYLong printDate);
    virtual std::string GetFieldText(TKontoeintrag* entry, int16_t field);
    virtual void ApplyFormTextStyle(TView* view, const TextStyle& style);
    virtual std::string GetPurposeLine(TKontoeintrag* entry, int16_t line);
    virtual bool NextPlaceholder(std::string_view text, int16_t& field, size_t& position, std::string& placeholder);
    // Fills the layout with the entry's texts.
    virtual void FillLayout(TKontoeintrag* entry);
    // The amount the amount fields show, in cents.
    virtual double GetPrintAmount(TKontoeintrag* entry);

    void Free() override;
    TCommand* Print(int16_t command, bool& notCancelled) override;
    int16_t GetLastPageNumber() override { return 32767; }
    std::string GetPrintTitle() override;
    void DrawPage(int16_t page) override;
    void FocusOnPage(int16_t page) override;

    std::vector<TKontoeintrag*> fOrders;
    DMYLong fPrintDate = 0;
    TView* fFormView = nullptr;
};

class TVedaViewPrintHandler : public TVedaPrintHandler {
    MA_DECLARE_CLASS(TVedaViewPrintHandler)
public:
    virtual void InitVedaViewPrintHandler(TKontoeintrag* entry, DMYLong printDate);
    std::string GetFieldText(TKontoeintrag* entry, int16_t field) override;
    std::string GetPurposeLine(TKontoeintrag* entry, int16_t line) override;
    double GetPrintAmount(TKontoeintrag* entry) override;
    TCommand* Print(int16_t command, bool& notCancelled) override;
};

class TPrintOutputHandler : public TMAObject {
    MA_DECLARE_CLASS(TPrintOutputHandler)
public:
    virtual void InitPrintOutputHandler(AusfuehrungsCommand* executor);
    virtual void PrintOrders(const std::vector<TKontoeintrag*>& orders);
    // Takes the uses of the entries.
    virtual void PrintOrderGroup(std::vector<TKontoeintrag*> entries);
    // The members of a collective order, each with one use for the caller.
    virtual std::vector<TKontoeintrag*> GetCollectiveMembers(TKontoeintrag* order);
    // The form printer of a group; tests put in their own.
    virtual TVedaPrintHandler* NewVedaPrintHandler();

    AusfuehrungsCommand* fExecutor = nullptr;
    DMYLong fPrintDate = 0;
};

// The OCR text of a field number and its mark: the text followed by the
// mark letter, or empty when the field's group is not to be printed. The
// field texts come from `field`.
std::string OCRLineText(int16_t number, const std::function<std::string(int16_t)>& field);

// Runs the page set-up of the kind's form printer and answers the chosen
// page format (the caller's), nil after a cancel.
mm::Handle RunFormPageSetup(int16_t kind);

// Lets the execution run print its paper orders with the forms.
void InstallFormPrintingForExecution();
// Lets the entry editor open the layout of its kind's form and print or
// preview its entry with it.
void InstallFormPrintingForEditor();

// The drawing view that every chart builds on: its whole content is drawn
// by DrawContent into a context whose origin is at the bottom left, y
// growing upwards, one unit per point. The same drawing serves the screen,
// a PDF file saved through command 4000, PDF data in memory and a PDF file
// made when the chart is dragged out. Texts are Mac Roman.
//
// The unit also holds the charts' colour operations: a colour as 16-bit
// components, a closeness test and random colours distinct from a list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UToolboxUtilities.h"
#include "UView.h"
#include "UViewDragCommand.h"
#include "cg/Context.h"

inline constexpr int16_t cSavePDFCommand = 4000;
inline constexpr int16_t kSavePDFString = 4000; // 'STR ': menu text and dialog prompt
inline constexpr int16_t cChartDragCommand = 410;

class TCGContextView : public TView {
    MA_DECLARE_CLASS(TCGContextView)
public:
    // A chart made in code: the view's initialiser, then what the resource
    // initialisation sets.
    virtual void InitCGContextView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                   int16_t hDeterminer, int16_t vDeterminer);

    void Free() override;
    TCommand* DoMenuCommand(int16_t command) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    void SetupContextMenu(TContextMenuItemList* list) override;

    virtual float MeasureText(std::string_view text, std::string_view fontName, float size);
    virtual void DrawText(std::string_view text, std::string_view fontName, const cg::Color& colour, float size,
                          float y, float x);
    // Alignment 0 left at x, -1 right in the box, 1 centred in the box.
    virtual void DrawTextAligned(int16_t alignment, std::string_view text, const cg::Color& colour, float size,
                                 std::string_view fontName, float boxWidth, float y, float x);
    // The angle in radians, counter-clockwise.
    virtual void DrawTextRotated(int16_t alignment, std::string_view text, const cg::Color& colour, float size,
                                 std::string_view fontName, float angle, float boxWidth, float y, float x);
    // Modes 0 fill, 1 even-odd fill, 2 stroke, 3 fill and stroke, 4 even-odd
    // fill and stroke; stroke colour and width only for 2 to 4.
    virtual void DrawRect(int16_t mode, const CGRect& rect, float lineWidth, const cg::Color& stroke,
                          const cg::Color& fill);
    virtual void DrawContent(const CGRect& rect);
    // One page of the view's size; the PDF's bytes.
    virtual std::string MakePDFData();
    // The save dialog; true with the chosen path.
    virtual bool AskPDFFile(std::string& path);
    // Writes the page beside the file and renames it over, so that a failed
    // write leaves a file that was there whole; then type 'PDF ', creator
    // four blanks.
    virtual void WritePDFFile(const std::string& path);

    // The document name, else the window's title, cut to 31 characters.
    std::string DefaultFileName();
    cg::Context* CurrentContext() const { return fContext; }

    cg::Context* fContext = nullptr;
    std::string fDocumentName; // Mac Roman, at most 255 characters
};

// The drag of a chart out of its view: when it starts, the chart is written
// as a PDF file into the program's private drag folder under its default
// file name (made unique there) and offered as the file's URL, with the PDF
// bytes beside it.
class TCoreGraphicsViewDragCommand : public TViewDragCommand {
    MA_DECLARE_CLASS(TCoreGraphicsViewDragCommand)
public:
    virtual void InitCoreGraphicsViewDragCommand(int16_t command, TCGContextView* view, const EventInfo& event);
    // Writes the file for the drag; 0 or the failure's code (11 without one).
    virtual int32_t WritePromisedFile(std::string& path);
    void AddDragFlavors() override;

    TCGContextView* fChart = nullptr;
    std::string fPromisedPath; // the file written for the last drag
    int32_t fPromiseResult = 0;
};

// The folder that dragged charts are written to: made once per process,
// private to the user.
std::string ChartDragFolder();

RGBColor GetCGColorRGB(const cg::Color& colour);
// Each component differs by less than the tolerance.
bool ColorsAreClose(const RGBColor& rgb, const cg::Color& colour, int32_t tolerance);
// Red, green and blue each base + a random number below range (16-bit
// arithmetic), drawn again while close to a colour of the list, at most
// nine draws in all.
cg::Color NewDistinctColor(const std::vector<cg::Color>& colours, uint16_t base, uint16_t range, float alpha,
                           int32_t tolerance);
// The generator behind NewDistinctColor starts again from the seed.
void SeedDistinctColors(uint32_t seed);

// Mac Roman text as the drawing calls take it.
std::u16string ChartText(std::string_view macRoman);

void InitUCGContextView();

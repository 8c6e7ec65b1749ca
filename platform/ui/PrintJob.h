// Printing: a print session with its page format and print settings, the
// print and page set-up dialogs, and the document and page steps that draw
// through a cg::Context on the printer's painter.
//
// Two kinds of printer: the PDF printer every machine has (its document is
// written to the settings' output file through platform/files), and the
// CUPS printers Qt offers when there are any. The page format and the
// settings flatten into byte blocks of ours, kept by documents between
// sessions; unflattening checks a block before it trusts it.
//
// Units: the adjusted paper and page rectangles are in points at the
// format's resolution (72 dots per inch gives points) divided by its scale,
// with the origin at the top-left of the imageable area. The page context
// draws in the same units with its origin at the paper's lower-left corner
// and y growing upwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cg/Context.h"
#include "ui/Events.h"

namespace ui {

inline constexpr OSStatus kPMCancel = 128;
inline constexpr OSStatus kPMGeneralError = -30870;
inline constexpr OSStatus kPMNoDefaultPrinter = -30872;
inline constexpr OSStatus kPMInvalidParameter = -30878;
inline constexpr OSStatus kPMNotImplemented = -30873;
// A page number that stands for "to the end".
inline constexpr uint32_t kPMPrintAllPages = 0xFFFFFFFFu;
// The name of the PDF printer.
inline constexpr const char* kPdfPrinterName = "PDF";

struct PMRect {
    double top = 0, left = 0, bottom = 0, right = 0;
};
struct PMResolution {
    double hRes = 72, vRes = 72;
};

struct PrintSession;
struct PageFormat;
struct PrintSettings;
using PMPrintSession = PrintSession*;
using PMPageFormat = PageFormat*;
using PMPrintSettings = PrintSettings*;

// Sessions. Without any printer (reached only through the test seam, as the
// PDF printer is always there) creating one answers kPMNoDefaultPrinter.
OSStatus PMCreateSession(PMPrintSession& session);
OSStatus PMRelease(PMPrintSession session);
OSStatus PMRelease(PMPageFormat format);
OSStatus PMRelease(PMPrintSettings settings);
OSStatus PMSessionError(PMPrintSession session);
OSStatus PMSessionSetError(PMPrintSession session, OSStatus error);
// The printer the session prints to: the settings' printer of the last
// validation, else the default one.
OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, std::string& printerName);
// The printer's highest resolution in dots per inch.
OSStatus PMPrinterGetPrinterResolution(const std::string& printerName, PMResolution& resolution);
// The printers there are: the PDF printer first, then the CUPS ones.
std::vector<std::string> PMAvailablePrinters();

// Page formats: paper, orientation, imageable area, resolution and scale.
OSStatus PMCreatePageFormat(PMPageFormat& format);
OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format);
// Brings the format in line with the current printer (a paper it has, the
// imageable area within its margins); `changed` tells whether it did.
OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, bool* changed);
OSStatus PMFlattenPageFormat(PMPageFormat format, std::vector<uint8_t>& data);
OSStatus PMUnflattenPageFormat(std::span<const uint8_t> data, PMPageFormat& format);
OSStatus PMGetAdjustedPaperRect(PMPageFormat format, PMRect& rect);
OSStatus PMGetAdjustedPageRect(PMPageFormat format, PMRect& rect);
OSStatus PMGetResolution(PMPageFormat format, PMResolution& resolution);
OSStatus PMSetResolution(PMPageFormat format, const PMResolution& resolution);
OSStatus PMGetScale(PMPageFormat format, double& scale);
OSStatus PMSetScale(PMPageFormat format, double scale);
// 1 portrait, 2 landscape.
OSStatus PMGetOrientation(PMPageFormat format, int16_t& orientation);
OSStatus PMSetOrientation(PMPageFormat format, int16_t orientation);
// The paper in points and the margins of the imageable area in points
// (top, left, bottom, right, each inward).
OSStatus PMSetPaper(PMPageFormat format, double width, double height, const PMRect& margins);

// Print settings: printer, copies, pages, page range, output file.
OSStatus PMCreatePrintSettings(PMPrintSettings& settings);
OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings);
OSStatus PMSessionValidatePrintSettings(PMPrintSession session, PMPrintSettings settings, bool* changed);
OSStatus PMFlattenPrintSettings(PMPrintSettings settings, std::vector<uint8_t>& data);
OSStatus PMUnflattenPrintSettings(std::span<const uint8_t> data, PMPrintSettings& settings);
OSStatus PMGetFirstPage(PMPrintSettings settings, uint32_t& first);
OSStatus PMGetLastPage(PMPrintSettings settings, uint32_t& last);
OSStatus PMSetFirstPage(PMPrintSettings settings, uint32_t first, bool lock);
OSStatus PMSetLastPage(PMPrintSettings settings, uint32_t last, bool lock);
OSStatus PMGetPageRange(PMPrintSettings settings, uint32_t& minimum, uint32_t& maximum);
OSStatus PMSetPageRange(PMPrintSettings settings, uint32_t minimum, uint32_t maximum);
OSStatus PMGetCopies(PMPrintSettings settings, uint32_t& copies);
OSStatus PMSetCopies(PMPrintSettings settings, uint32_t copies, bool lock);
OSStatus PMSetJobName(PMPrintSettings settings, std::u16string_view name);
OSStatus PMGetPrinterName(PMPrintSettings settings, std::string& name);
OSStatus PMSetPrinterName(PMPrintSettings settings, std::string_view name);
OSStatus PMGetOutputFile(PMPrintSettings settings, std::string& path);
OSStatus PMSetOutputFile(PMPrintSettings settings, std::string_view path);

// The dialogs, modal; `accepted` is false after a cancel. The settings and
// the format take what the user chose.
OSStatus PMSessionPrintDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format, bool& accepted);
OSStatus PMSessionPageSetupDialog(PMPrintSession session, PMPageFormat format, bool& accepted);

// The document and its pages. Begin answers the session's error; a page
// begun without a document is an error. The page context lives from
// BeginPage to EndPage.
OSStatus PMSessionBeginCGDocument(PMPrintSession session, PMPrintSettings settings, PMPageFormat format);
OSStatus PMSessionEndDocument(PMPrintSession session);
OSStatus PMSessionBeginPage(PMPrintSession session, PMPageFormat format);
OSStatus PMSessionEndPage(PMPrintSession session);
OSStatus PMSessionGetCGGraphicsContext(PMPrintSession session, cg::Context*& context);

// Test seam: a machine without printers (not even the PDF one).
void SetNoPrinterForTesting(bool noPrinter);

} // namespace ui

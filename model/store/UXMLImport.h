// The import's error log and tag-text lists as the model sees them. The log
// window (view 1021 with its styled log view 'LOGE') and the tag-text lists
// ('TAGs' resources) are classes of the toolkit; the reader reaches them
// through the two small hooks below, which the program sets at start and
// tests set to fakes. Without a hook, opening the log or loading a list
// fails with -108.
#pragma once

#include <cstdint>
#include <string_view>

class TMAObject;

// Resources of the import.
inline constexpr int16_t kXMLImportTextList = 1351;   // STR#: headers and messages of the log
inline constexpr int16_t kXMLImportProgressItem = 3;  // item of STR# 1352: the import's progress message
inline constexpr int16_t kXMLContinueView = 1020;     // the continue alert
inline constexpr int16_t kXMLLogView = 1021;          // the error log window

// Items of string list 1351 used by the driver and the log.
inline constexpr int16_t kXMLErrorHeaderItem = 1;     // "^1" line, "^2" path
inline constexpr int16_t kXMLWarningHeaderItem = 2;
inline constexpr int16_t kXMLDuplicateKeyItem = 3;
inline constexpr int16_t kXMLUnexpectedItem = 4;
inline constexpr int16_t kXMLUnexpectedTextItem = 5;  // "^1" the node's text
inline constexpr int16_t kXMLTooLongItem = 6;         // "^2" the room
inline constexpr int16_t kXMLTooLongTextItem = 7;     // "^1" the text, "^2" the room

// The error log window: a styled text view in a window of its own.
class XMLImportLog {
public:
    virtual ~XMLImportLog() = default;
    // Appends Mac Roman text at the end, plain or in italics (style 2).
    virtual void Append(std::string_view text, bool italic) = 0;
    // Opens the window and brings it to the front.
    virtual void Show() = 0;
    virtual bool IsShown() = 0;
    // Closes the window; the object itself stays until it is deleted, and
    // deleting it leaves the window as it is.
    virtual void Close() = 0;
};

// Builds the log window from view 1021: 'LOGE' becomes the log view, with
// standard background colour 0 and a print handler of its own. The reader
// deletes what it made when it is freed (closing the window unless it was
// shown). Raises -108 when the view or 'LOGE' is missing.
using XMLImportLogMaker = XMLImportLog* (*)();
void SetXMLImportLogMaker(XMLImportLogMaker maker);

// A new tag-text list loaded from 'TAGs' `resourceId`; a failure while
// loading frees the list and goes on.
using XMLTagListLoader = TMAObject* (*)(int16_t resourceId);
void SetXMLTagListLoader(XMLTagListLoader loader);

// Installs the toolkit's log window (view 1021 with its TLogErrorView) and
// its TTagtextList as the two hooks above.
void InitUXMLImport();

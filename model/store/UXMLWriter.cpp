/*
 * Turns nested elements, text and binary data into XML, drives a progress window and encrypts the
 * content of marked sections. Text and binary data first pass the IsEncrypted test and then reach
 * WriteEscapedBytes, as characters or as hexadecimal digits. The linear writer keeps a chain of
 * element records in which each parent knows its one open child. Starting a sibling, writing text
 * or adding a comment closes that child and frees its record, so a pointer to it must not be used
 * afterwards. Initialise first, then call WriteDocument, write the elements, and call
 * FinishDocument before Free.
 */
#include "UXMLWriter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "UEvtHandler.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UXMLPassword.h"
#include "UXMLUtils.h"
#include "cf/SecureMemory.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TXMLWriter, TMAObject)
MA_DEFINE_CLASS(TLinearXMLWriter, TXMLWriter)

namespace {

// Written through StartElement like any element name, which adds the surrounding angle brackets;
// the question marks therefore belong to the name.
constexpr std::string_view kXMLHeaderName = "?xml version=\"1.0\" encoding=\"x-mac-roman\"?";
constexpr uint8_t kCR = 0x0D, kTab = 0x09, kLF = 0x0A;
constexpr int32_t kProgressUpdateTicks = 5;

// Example: 0x0B is refused, while 0x09 and everything from 0x20 up, including the Mac Roman range
// above 0x7F, passes.
bool IsForbiddenControlByte(uint8_t byte) { return byte < 0x20 && byte != kTab && byte != kLF && byte != kCR; }

} // namespace

// ---- TXMLWriter

void TXMLWriter::InitXMLWriter(const files::FSSpec& target) {
    fTarget = target;
    fHasKey = false;
    fHeaderElement = nullptr;
    fRootElement = nullptr;
    fProgress = nullptr;
    fProgressCount = 0;
    Initialize();
}

void TXMLWriter::Free() {
    SecureWipe(fKey, sizeof fKey);
    fHasKey = false;
    // Has to run before the inherited Free, because it still needs fProgress.
    EndProgress();
    TMAObject::Free();
}

void TXMLWriter::SetKey(const uint8_t (&key)[16]) {
    // A key set before the first encrypted write keeps EncryptBlock from calling ObtainXMLKey.
    std::copy(key, key + 16, fKey);
    fHasKey = true;
}

bool TXMLWriter::HasKey() { return fHasKey; }

TXMLWriterElement* TXMLWriter::GetRootElement() { return fRootElement; }

void TXMLWriter::WriteDocument() {
    // The window must exist before the maximum is set, since SetProgressMaximum does nothing
    // without one.
    BeginProgress();
    SetProgressMaximum(CountItems());
}

int32_t TXMLWriter::CountItems() { return 0; }

// Only fills the bar; the window stays open until EndProgress, which Free calls.
void TXMLWriter::FinishDocument() { ProgressToEnd(); }

void TXMLWriter::WriteText(TXMLWriterElement* element, std::string_view text) {
    WriteTextBytes(element, text.data(), static_cast<int32_t>(text.size()));
}

void TXMLWriter::WriteTextBytes(TXMLWriterElement* element, const void* bytes, int32_t count) {
    if (IsEncrypted(element))
        WriteEncryptedBytes(element, bytes, count);
    else
        WriteEscapedBytes(element, bytes, count);
}

void TXMLWriter::WriteBinary(TXMLWriterElement* element, const void* bytes, int32_t count) {
    // Inside an encrypted section text and binary data take the same path, so the output does not
    // show which of the two was written.
    if (IsEncrypted(element))
        WriteEncryptedBytes(element, bytes, count);
    else
        WriteHexBytes(element, bytes, count);
}

TXMLWriterElement* TXMLWriter::StartElement(TXMLWriterElement*, std::string_view, bool) { return nullptr; }

TXMLWriterElement* TXMLWriter::StartEncryptedSection(TXMLWriterElement* parent, bool newLine) {
    if (IsEncrypted(parent))
        return parent;
    return StartElement(parent, res::GetIndString(kXMLSectionNameList, 1), newLine);
}

TXMLWriterElement* TXMLWriter::AddTextElement(TXMLWriterElement* parent, std::string_view name, bool newLine,
                                              std::string_view text) {
    // The element is returned still open, so more text can follow; its end tag appears when
    // something closes it.
    TXMLWriterElement* element = StartElement(parent, name, newLine);
    WriteText(element, text);
    return element;
}

// Goes the way of ordinary text, so in an encrypted section the CR is encrypted too.
void TXMLWriter::WriteLineBreak(TXMLWriterElement* element) { WriteText(element, "\r"); }

void TXMLWriter::WriteComment(TXMLWriterElement*, std::string_view) {}

void TXMLWriter::WriteEscapedBytes(TXMLWriterElement*, const void*, int32_t) {}

void TXMLWriter::WriteHexBytes(TXMLWriterElement* element, const void* bytes, int32_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (int32_t i = 0; i < count; ++i) {
        // Example: 0xA7 splits into 0xA and 0x7 and gives "A7".
        const char pair[2] = {kDigits[in[i] >> 4], kDigits[in[i] & 0x0F]};
        WriteEscapedBytes(element, pair, 2);
    }
}

void TXMLWriter::WriteEncryptedBytes(TXMLWriterElement* element, const void* bytes, int32_t count) {
    // The nothrow form turns a lack of memory into the kXMLNoMemory failure instead of a bad_alloc
    // exception.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(count) + 8]);
    if (!buffer)
        Failure(kXMLNoMemory, 0);
    // Goes in as the capacity, 28 for 20 input bytes, and comes back as the number of bytes to
    // write as digits.
    int32_t length = count + 8;
    EncryptBlock(bytes, count, buffer.get(), length);
    WriteHexBytes(element, buffer.get(), length);
}

void TXMLWriter::EncryptBlock(const void* bytes, int32_t count, uint8_t* output, int32_t& outputLength) {
    if (!HasKey())
        ObtainXMLKey(*this);
    EncryptBytes(bytes, count, output, outputLength);
}

void TXMLWriter::EncryptBytes(const void*, int32_t, uint8_t*, int32_t&) {}

int32_t TXMLWriter::DeriveKey(const uint8_t*, int32_t, uint8_t (&)[16]) { return 0; }

void TXMLWriter::EscapeChar(uint8_t byte, std::string& escaped) {
    switch (byte) {
    case '"': escaped = "&quot;"; break;
    case '&': escaped = "&amp;"; break;
    case '\'': escaped = "&apos;"; break;
    case '<': escaped = "&lt;"; break;
    case '>': escaped = "&gt;"; break;
    default:
        // A dropped byte leaves an empty string, which WriteEscapedBytes still passes on, so
        // WriteBytes must accept a count of 0.
        if (IsForbiddenControlByte(byte))
            escaped.clear();
        else
            escaped.assign(1, static_cast<char>(byte));
    }
}

bool TXMLWriter::IsEncrypted(TXMLWriterElement*) { return false; }

bool TXMLWriter::AskPassword(uint8_t (&password)[256]) {
    return AskXMLPassword(XMLPasswordQuestion::kNewPassword, password);
}

TIndicatorEvtHandler* OpenXMLProgress(int16_t messageItem) {
    auto* progress = static_cast<TIndicatorEvtHandler*>(NewObjectOfClass(&TIndicatorEvtHandler::ClassRef()));
    FailNil(progress);
    try {
        progress->InitIndicator(gApplication, true, kProgressUpdateTicks);
    } catch (...) {
        // A handler whose initialisation failed has no owner yet, so it is freed here before the
        // exception travels on.
        progress->Free();
        throw;
    }
    progress->SetMessage(res::GetIndString(kXMLProgressTextList, messageItem), false);
    progress->ShowProgressWindow();
    return progress;
}

void CloseXMLProgress(TIndicatorEvtHandler*& progress) {
    if (!progress)
        return;
    TIndicatorEvtHandler* closing = progress;
    // Cleared before the window closes, so code running meanwhile finds no progress, and a second
    // call does nothing.
    progress = nullptr;
    closing->CloseProgressWindow();
    closing->Free();
}

void TXMLWriter::BeginProgress() {
    // A second call keeps the existing window and only restarts the count.
    if (!fProgress)
        fProgress = OpenXMLProgress(1);
    fProgressCount = 0;
}

void TXMLWriter::EndProgress() { CloseXMLProgress(fProgress); }

void TXMLWriter::ReportProgress(std::string_view, int32_t index) {
    if (!fProgress)
        return;
    ++fProgressCount;
    // Indexes 0 to 9, 10, 20 and so on move the bar; 25 is only counted. Cancelling is noticed at
    // these indexes only, so it can take effect some items late.
    if (index < 10 || index % 10 == 0) {
        fProgress->SetValue(fProgressCount, true);
        if (fProgress->IsCancelled())
            FailXMLCancel();
    }
}

void TXMLWriter::ProgressToEnd() {
    if (fProgress)
        fProgress->SetValue(fProgress->GetMaximum(), true);
}

void TXMLWriter::SetProgressMaximum(int32_t count) {
    if (fProgress)
        fProgress->SetMaximum(count, true);
}

// ---- TLinearXMLWriter

void TLinearXMLWriter::InitLinearXMLWriter(const files::FSSpec& target) { InitXMLWriter(target); }

void TLinearXMLWriter::Free() {
    // Frees the whole chain from the header down, and must precede the inherited Free.
    CloseElement(fHeaderElement, false);
    TXMLWriter::Free();
}

void TLinearXMLWriter::WriteDocument() {
    // Starting a second header would overwrite fHeaderElement and lose the first record.
    if (!fHeaderElement)
        StartElement(nullptr, kXMLHeaderName, false);
    TXMLWriter::WriteDocument();
}

void TLinearXMLWriter::FinishDocument() {
    if (fHeaderElement)
        CloseOpenChild(fHeaderElement);
    TXMLWriter::FinishDocument();
}

void TLinearXMLWriter::PutLineAndIndent(int16_t depth) {
    WriteByte(kCR);
    for (int16_t i = 0; i < depth; ++i)
        WriteByte(kTab);
}

TXMLWriterElement* TLinearXMLWriter::StartElement(TXMLWriterElement* parent, std::string_view name, bool newLine) {
    // The old child's end tag must precede the new start tag, and NewElementRecord overwrites
    // fOpenChild, which would lose the old record.
    CloseOpenChild(parent);
    if (newLine)
        WriteByte(kCR);
    TXMLWriterElement* element = NewElementRecord(parent, name, newLine);
    // The depth is known only once the record exists, so the tabs come after it. A root element
    // directly under the header has depth 1 and gets one tab.
    if (newLine)
        for (int16_t i = 0; i < element->fDepth; ++i)
            WriteByte(kTab);
    WriteByte('<');
    // Taken from the record, so a name cut to 255 bytes is the same in both tags. It is not
    // escaped, so the caller must pass a valid XML name.
    PutRaw(element->fName);
    WriteByte('>');
    return element;
}

TXMLWriterElement* TLinearXMLWriter::StartEncryptedSection(TXMLWriterElement* parent, bool newLine) {
    if (IsEncrypted(parent))
        return parent;
    TXMLWriterElement* section = TXMLWriter::StartEncryptedSection(parent, newLine);
    if (!section)
        Failure(kXMLNoMemory, 0);
    // Elements started below inherit the mark. It governs text and binary data; tag names and
    // comments are still written as plain bytes.
    SetEncrypted(section, true);
    return section;
}

void TLinearXMLWriter::WriteComment(TXMLWriterElement* element, std::string_view text) {
    if (element)
        CloseOpenChild(element);
    std::string safe;
    safe.reserve(text.size() + 8);
    for (const char c : text) {
        // Dropped before the hyphen test, which looks at the output, so two hyphens separated only
        // by a dropped byte still get their blank.
        if (IsForbiddenControlByte(static_cast<uint8_t>(c)))
            continue;
        // "--" may not appear inside a comment, nor "-" before its end.
        if (c == '-' && !safe.empty() && safe.back() == '-')
            safe += ' ';
        safe += c;
    }
    // Example: "a--b-" becomes "a- -b- ".
    if (!safe.empty() && safe.back() == '-')
        safe += ' ';
    WriteByte(kCR);
    PutRaw("<!-- ");
    PutRaw(safe);
    PutRaw(" -->");
}

void TLinearXMLWriter::WriteEscapedBytes(TXMLWriterElement* element, const void* bytes, int32_t count) {
    CloseOpenChild(element);
    const auto* in = static_cast<const uint8_t*>(bytes);
    std::string escaped;
    for (int32_t i = 0; i < count; ++i) {
        EscapeChar(in[i], escaped);
        PutRaw(escaped);
    }
    // Puts the end tag directly behind the text, since a line break and tabs there would become
    // part of the content. This happens for an empty text too.
    if (element)
        element->fNewLine = false;
}

bool TLinearXMLWriter::IsEncrypted(TXMLWriterElement* element) { return element != nullptr && element->fEncrypted; }

void TLinearXMLWriter::WriteBytes(const void*, int32_t) {}

void TLinearXMLWriter::WriteByte(uint8_t byte) { WriteBytes(&byte, 1); }

TXMLWriterElement* TLinearXMLWriter::NewElementRecord(TXMLWriterElement* parent, std::string_view name,
                                                      bool newLine) {
    auto* element = new (std::nothrow) TXMLWriterElement();
    if (!element)
        Failure(kXMLNoMemory, 0);
    // No parent means the header element, from which all depths are counted.
    if (!parent) {
        fHeaderElement = element;
        element->fEncrypted = false;
        element->fDepth = 0;
    } else {
        parent->fOpenChild = element;
        element->fEncrypted = parent->fEncrypted;
        element->fDepth = static_cast<int16_t>(parent->fDepth + 1);
    }
    element->fParent = parent;
    element->fOpenChild = nullptr;
    element->fName.assign(name.substr(0, 255));
    element->fNewLine = newLine;
    return element;
}

void TLinearXMLWriter::SetEncrypted(TXMLWriterElement* element, bool encrypted) {
    if (element)
        element->fEncrypted = encrypted;
}

void TLinearXMLWriter::CloseElement(TXMLWriterElement* element, bool writeEndTag) {
    if (!element)
        return;
    // Innermost first, so end tags come out in nesting order; the call also clears fOpenChild
    // here.
    if (element->fOpenChild)
        CloseElement(element->fOpenChild, writeEndTag);
    if (writeEndTag) {
        // Example: an element a at depth 1 holding b with text "x", both on new lines, ends as b's
        // end tag right after the x, then CR, one tab and a's end tag.
        if (element->fNewLine && element->fDepth > 0)
            PutLineAndIndent(element->fDepth);
        PutRaw("</");
        PutRaw(element->fName);
        WriteByte('>');
    }
    // Both references are cleared before the delete, so neither the parent nor the writer keeps a
    // pointer to a freed record.
    if (element->fParent)
        element->fParent->fOpenChild = nullptr;
    if (element == fHeaderElement)
        fHeaderElement = nullptr;
    delete element;
}

void TLinearXMLWriter::CloseOpenChild(TXMLWriterElement* element) {
    if (element && element->fOpenChild)
        CloseElement(element->fOpenChild, true);
}

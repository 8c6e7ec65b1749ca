#include "UCFXMLReader.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "UFailure.h"
#include "UXMLImport.h"
#include "UXMLUtils.h"
#include "cf/TextEncoding.h"
#include "resources/MemoryManager.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TCFXMLReader, TXMLReader)

// ---- the document's bytes

// Bytes of the document, from memory or from an open file, handed to the
// parser with every lone CR turned into LF. One byte is looked ahead, across
// chunk ends, to tell a lone CR from the CR of a CR LF pair; the count of
// bytes is kept, so positions in the parser stay positions in the document.
struct CFXMLInput {
    std::vector<uint8_t> data; // the whole document, when given as bytes
    int16_t refNum = 0;        // the open file, when given as a file
    int32_t length = 0;
    size_t dataRead = 0;

    static constexpr size_t kChunk = 64 * 1024;
    std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(kChunk);
    size_t start = 0, end = 0;
    bool atEnd = false;
    bool readFailed = false;

    ~CFXMLInput() {
        if (refNum != 0)
            files::FSClose(refNum);
    }

    // Appends what the source still has to the buffer.
    void Fetch() {
        const size_t room = kChunk - end;
        if (refNum != 0) {
            int32_t count = static_cast<int32_t>(room);
            const files::OSErr error = files::FSRead(refNum, count, buffer.get() + end);
            end += static_cast<size_t>(std::max<int32_t>(count, 0));
            if (error != 0) {
                atEnd = true;
                readFailed = error != files::kEOFErr;
            }
        } else {
            const size_t count = std::min(room, data.size() - dataRead);
            if (count > 0)
                std::memcpy(buffer.get() + end, data.data() + dataRead, count);
            dataRead += count;
            end += count;
            if (count == 0)
                atEnd = true;
        }
    }

    // True when `want` bytes are buffered from `start` on.
    bool Ensure(size_t want) {
        while (end - start < want && !atEnd) {
            std::memmove(buffer.get(), buffer.get() + start, end - start);
            end -= start;
            start = 0;
            Fetch();
        }
        return end - start >= want;
    }

    // 1 + the line ends handed on so far, and the bytes.
    int32_t linesHanded = 1;
    int64_t bytesHanded = 0;

    // Back to the first byte, for a second read of the whole document.
    files::OSErr Rewind() {
        if (refNum != 0) {
            if (const files::OSErr error = files::SetFPos(refNum, 0); error != 0)
                return error;
        }
        dataRead = 0;
        start = end = 0;
        atEnd = readFailed = false;
        linesHanded = 1;
        bytesHanded = 0;
        return 0;
    }

    int Read(char* out, int capacity) {
        int n = 0;
        while (n < capacity && Ensure(1)) {
            const uint8_t byte = buffer[start];
            if (byte == '\r') {
                const bool pair = Ensure(2) && buffer[start + 1] == '\n';
                out[n++] = pair ? '\r' : '\n';
                linesHanded += pair ? 0 : 1;
            } else {
                out[n++] = static_cast<char>(byte);
                linesHanded += byte == '\n' ? 1 : 0;
            }
            ++start;
        }
        bytesHanded += n;
        return n == 0 && readFailed ? -1 : n;
    }
};

namespace {

constexpr int8_t kCFXMLReadPermission = 1;

// No DTD, no external entities, no network; entity expansion stays within
// the library's default limits (no XML_PARSE_HUGE).
constexpr int kCFXMLOptions = XML_PARSE_NONET;

int ReadCFXMLInput(void* context, char* buffer, int length) {
    return static_cast<CFXMLInput*>(context)->Read(buffer, length);
}

// The input belongs to the reader object, not to the parser.
int KeepCFXMLInput(void*) { return 0; }

// ---- nodes

struct CFXMLNodeRecord {
    int16_t type = 0;
    std::string text; // UTF-8 as the parser delivers it
    int32_t line = 0;
    int32_t location = 0;
    bool complete = false;
    bool warnedUnmapped = false;
    CFXMLNodeRecord* parent = nullptr;
    std::vector<std::unique_ptr<CFXMLNodeRecord>> children;
};

CFXMLNodeRecord* RecordOf(XMLNode node) { return static_cast<CFXMLNodeRecord*>(node); }

constexpr int16_t kCFDocumentNode = 1;
constexpr int16_t kCFProcessingInstructionNode = 4;
constexpr int16_t kCFCommentNode = 5;
constexpr int16_t kCFCDATANode = 7;
constexpr int16_t kCFDocumentTypeNode = 11;

// The node code of a reader node type; 0 for what is no node of the tree
// (attributes, end tags, the XML declaration ...).
int16_t CFNodeCode(int readerType) {
    switch (readerType) {
    case XML_READER_TYPE_ELEMENT:
        return kXMLElementNode;
    case XML_READER_TYPE_TEXT:
        return kXMLTextNode;
    case XML_READER_TYPE_CDATA:
        return kCFCDATANode;
    case XML_READER_TYPE_ENTITY_REFERENCE:
        return kXMLEntityReferenceNode;
    case XML_READER_TYPE_PROCESSING_INSTRUCTION:
        return kCFProcessingInstructionNode;
    case XML_READER_TYPE_COMMENT:
        return kCFCommentNode;
    case XML_READER_TYPE_DOCUMENT_TYPE:
        return kCFDocumentTypeNode;
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        return kXMLWhitespaceNode;
    default:
        return 0;
    }
}

std::string CFText(const xmlChar* text) { return text ? std::string(reinterpret_cast<const char*>(text)) : std::string(); }

// The next code point of well-formed UTF-8 (the parser delivers no other);
// a stray byte stands for itself.
char32_t NextCodePoint(std::string_view text, size_t& at) {
    const auto lead = static_cast<uint8_t>(text[at++]);
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t value = more == 3 ? lead & 0x07u : more == 2 ? lead & 0x0Fu : more == 1 ? lead & 0x1Fu : lead;
    while (more-- > 0 && at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80)
        value = (value << 6) | (static_cast<uint8_t>(text[at++]) & 0x3Fu);
    return value;
}

} // namespace

// ---- the parse

struct CFXMLParse {
    xmlTextReaderPtr reader = nullptr;
    const CFXMLInput* input = nullptr;
    std::unique_ptr<CFXMLNodeRecord> document;
    std::vector<CFXMLNodeRecord*> open; // elements begun and not ended, innermost last
    bool failed = false;
    std::string errorText; // the first error, UTF-8
    int errorLine = 0;

    ~CFXMLParse() {
        if (reader)
            xmlFreeTextReader(reader);
    }
};

namespace {

void NoteCFXMLError(void* context, xmlErrorPtr error) {
    auto* parse = static_cast<CFXMLParse*>(context);
    if (!error || error->level < XML_ERR_ERROR || !parse->errorText.empty())
        return;
    std::string message = error->message ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    parse->errorLine = error->line;
    parse->errorText = message.empty() ? std::string("?") : message;
    // When the input ends inside an element, the pull reader's parser
    // reports "extra content" on the line where it stopped consuming; the
    // fault is the premature end, on the input's last line, as a parse of
    // the whole document names it.
    const auto* parser = static_cast<const xmlParserCtxt*>(error->ctxt);
    if (error->code == XML_ERR_DOCUMENT_END && parser && parser->nameNr > 0 && parser->name && parse->input) {
        parse->errorLine = parse->input->linesHanded;
        parse->errorText = "Premature end of data in tag " + CFText(parser->name);
    }
}

// A UTF-8 text in Mac Roman; characters without a Mac Roman form become '?'.
std::string CFRomanText(std::string_view utf8) {
    std::string roman;
    for (size_t at = 0; at < utf8.size();) {
        const std::optional<uint8_t> byte = cf::UnicodeToMacRoman(NextCodePoint(utf8, at));
        roman.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return roman;
}

// "line: cause" in the words of the import's texts (kXMLLineAndCauseItem), at most
// `room` bytes; the cause in Mac Roman. Without a line the cause alone.
std::string CFLineAndCause(int32_t line, const std::string& cause, size_t room) {
    std::string text = cause;
    if (line > 0) {
        text = res::GetIndString(kXMLImportTextList, kXMLLineAndCauseItem);
        ReplaceSubstring(text, "^1", std::to_string(line));
        ReplaceSubstring(text, "^2", cause);
    }
    return text.substr(0, room);
}

// The parser's error: its line and its own description.
std::string CFErrorDescription(const CFXMLParse& parse, size_t room) {
    return CFLineAndCause(parse.errorLine, CFRomanText(parse.errorText.empty() ? std::string("?") : parse.errorText),
                          room);
}

} // namespace

void TCFXMLReader::InitCFXMLReader() {
    fInput = nullptr;
    fParser = nullptr;
    fAbortRequested = false;
    fParseDone = false;
    fDocumentTree = nullptr;
    fReportingUnmapped = false;
    InitXMLReader();
}

void TCFXMLReader::Free() {
    ReleaseParse();
    delete fInput;
    fInput = nullptr;
    TXMLReader::Free();
}

void TCFXMLReader::ReleaseParse() {
    delete fParser;
    fParser = nullptr;
    fDocumentTree = nullptr;
}

void TCFXMLReader::SetSourceFile(const files::FSSpec& file) {
    auto input = std::make_unique<CFXMLInput>();
    int16_t refNum = 0;
    FailOSErr(files::FSpOpenDF(file, kCFXMLReadPermission, refNum));
    input->refNum = refNum;
    int32_t length = 0;
    FailOSErr(files::GetEOF(refNum, length));
    input->length = length;
    delete fInput;
    fInput = input.release();
}

void TCFXMLReader::SetSourceData(const void* bytes, int32_t count) {
    auto input = std::unique_ptr<CFXMLInput>(new (std::nothrow) CFXMLInput());
    if (!input)
        Failure(kXMLNoMemory, 0);
    const auto* first = static_cast<const uint8_t*>(bytes);
    if (count > 0)
        input->data.assign(first, first + count);
    input->length = std::max<int32_t>(count, 0);
    delete fInput;
    fInput = input.release();
}

void TCFXMLReader::ReadDocument() {
    if (!fInput)
        Failure(kXMLNoMemory, 0);
    std::unique_ptr<CFXMLInput> input(fInput);
    fInput = nullptr;
    CheckWholeDocument(*input);
    FailOSErr(input->Rewind());
    SetProgressMaximum(input->length);

    auto parse = std::make_unique<CFXMLParse>();
    parse->reader = xmlReaderForIO(&ReadCFXMLInput, &KeepCFXMLInput, input.get(), nullptr, nullptr, kCFXMLOptions);
    if (!parse->reader)
        Failure(kXMLNoMemory, 0);
    parse->input = input.get();
    xmlTextReaderSetStructuredErrorHandler(parse->reader, &NoteCFXMLError, parse.get());
    fParser = parse.release();

    bool failed = false;
    try {
        RunParser();
        failed = fParser->failed;
    } catch (...) {
        ReleaseParse();
        throw;
    }
    ReleaseParse();
    if (failed)
        Failure(0, MakeMessageNumber(kXMLParseErrorItem, kXMLImportTextList));
}

bool TCFXMLReader::TakesRootElement(std::string_view) { return true; }

void TCFXMLReader::CheckWholeDocument(CFXMLInput& input) {
    CFXMLParse check;
    check.reader = xmlReaderForIO(&ReadCFXMLInput, &KeepCFXMLInput, &input, nullptr, nullptr, kCFXMLOptions);
    if (!check.reader)
        Failure(kXMLNoMemory, 0);
    check.input = &input;
    xmlTextReaderSetStructuredErrorHandler(check.reader, &NoteCFXMLError, &check);
    std::string root;
    int32_t rootLine = 0;
    int status = 0;
    // The reader frees each node once it has passed it: the check holds
    // no more of the document than the import does.
    while ((status = xmlTextReaderRead(check.reader)) == 1) {
        if (root.empty() && xmlTextReaderNodeType(check.reader) == XML_READER_TYPE_ELEMENT) {
            root = CFText(xmlTextReaderConstName(check.reader));
            xmlNodePtr current = xmlTextReaderCurrentNode(check.reader);
            const long line = current ? xmlGetLineNo(current) : -1;
            rootLine = static_cast<int32_t>(
                std::clamp<long>(line > 0 ? line : xmlTextReaderGetParserLineNumber(check.reader), 0, INT32_MAX));
        }
    }
    std::string description;
    if (status < 0) {
        description = CFErrorDescription(check, 255);
    } else if (!TakesRootElement(root)) {
        std::string cause = res::GetIndString(kXMLImportTextList, kXMLWrongRootItem);
        ReplaceSubstring(cause, "^1", CFRomanText(root));
        description = CFLineAndCause(rootLine, cause, 255);
    } else {
        return;
    }
    gExtraAlertText = description;
    Failure(kXMLDocumentUnreadable, 0);
}

bool TCFXMLReader::ReadNextNode() {
    if (fParseDone || !fParser)
        return false;
    CFXMLParse& parse = *fParser;
    const int status = fAbortRequested ? 0 : xmlTextReaderRead(parse.reader);
    if (status != 1) {
        fParseDone = true;
        parse.failed = status < 0;
        if (!parse.failed)
            parse.document->complete = true;
        parse.open.clear();
        return false;
    }
    const int readerType = xmlTextReaderNodeType(parse.reader);
    if (readerType == XML_READER_TYPE_END_ELEMENT) {
        if (!parse.open.empty()) {
            parse.open.back()->complete = true;
            parse.open.pop_back();
        }
        return true;
    }
    const int16_t code = CFNodeCode(readerType);
    if (code == 0)
        return true;
    auto record = std::unique_ptr<CFXMLNodeRecord>(new (std::nothrow) CFXMLNodeRecord());
    if (!record) {
        parse.errorText = res::GetIndString(kXMLImportTextList, kXMLNodeMemoryItem);
        parse.errorLine = 0;
        fParseDone = true;
        parse.failed = true;
        parse.open.clear();
        return false;
    }
    record->type = code;
    const bool named = code == kXMLElementNode || code == kXMLEntityReferenceNode ||
                       code == kCFProcessingInstructionNode || code == kCFDocumentTypeNode;
    record->text = CFText(named ? xmlTextReaderConstName(parse.reader) : xmlTextReaderConstValue(parse.reader));
    xmlNodePtr current = xmlTextReaderCurrentNode(parse.reader);
    long line = current ? xmlGetLineNo(current) : -1;
    if (line <= 0)
        line = xmlTextReaderGetParserLineNumber(parse.reader);
    record->line = static_cast<int32_t>(std::clamp<long>(line, 0, INT32_MAX));
    // The bytes handed to the parser so far: within a few kilobytes of the
    // node, which is all progress needs. (The library's own count converts
    // the unread rest of its buffer back to the document's encoding on
    // every call, which makes a long document quadratic.)
    record->location = static_cast<int32_t>(std::min<int64_t>(parse.input->bytesHanded, INT32_MAX));
    record->complete = code != kXMLElementNode || xmlTextReaderIsEmptyElement(parse.reader) == 1;
    CFXMLNodeRecord* parent = parse.open.empty() ? parse.document.get() : parse.open.back();
    record->parent = parent;
    CFXMLNodeRecord* added = record.get();
    parent->children.push_back(std::move(record));
    if (!added->complete)
        parse.open.push_back(added);
    return true;
}

void TCFXMLReader::RunParser() {
    if (!fParser)
        Failure(kXMLNoMemory, 0);
    fAbortRequested = false;
    fParseDone = false;
    fParser->document = std::make_unique<CFXMLNodeRecord>();
    fParser->document->type = kCFDocumentNode;
    fParser->document->line = 1;
    fDocumentTree = fParser->document.get();
    try {
        ImportChildren(fDocumentTree, nullptr);
    } catch (...) {
        fAbortRequested = true;
        fParseDone = true;
        throw;
    }
    while (ReadNextNode()) {
    }
    if (fParser->failed) {
        std::string message = res::GetIndString(kXMLImportTextList, kXMLParseErrorItem);
        const size_t room = message.size() + 2 < 255 ? 255 - message.size() - 2 : 0;
        message += "(" + CFErrorDescription(*fParser, room) + ")";
        LogMessage(mm::NewHandleFromBytes(message.data(), static_cast<int32_t>(message.size())), false, nullptr);
    }
}

XMLNode TCFXMLReader::GetXMLNode(XMLNode tree) { return tree; }

void TCFXMLReader::WaitUntilComplete(XMLNode tree) {
    while (tree && !fParseDone && !RecordOf(tree)->complete)
        ReadNextNode();
}

int32_t TCFXMLReader::CountChildren(XMLNode node) {
    if (!node)
        return 0;
    WaitUntilComplete(node);
    return static_cast<int32_t>(RecordOf(node)->children.size());
}

XMLNode TCFXMLReader::ChildAt(XMLNode node, int32_t index) {
    if (!node || index < 1)
        return nullptr;
    CFXMLNodeRecord* record = RecordOf(node);
    while (static_cast<size_t>(index) > record->children.size() && !fParseDone && !record->complete)
        ReadNextNode();
    return static_cast<size_t>(index) <= record->children.size() ? record->children[size_t(index - 1)].get() : nullptr;
}

void TCFXMLReader::DiscardNode(XMLNode node) {
    if (!node)
        return;
    WaitUntilComplete(node);
    CFXMLNodeRecord* record = RecordOf(node);
    if (!record->parent)
        return;
    auto& siblings = record->parent->children;
    const auto found = std::find_if(siblings.begin(), siblings.end(), [&](const auto& child) { return child.get() == record; });
    if (found != siblings.end())
        siblings.erase(found);
}

XMLNode TCFXMLReader::GetParent(XMLNode node) { return node ? RecordOf(node)->parent : nullptr; }

int32_t TCFXMLReader::GetLineNumber(XMLNode node) { return node ? RecordOf(node)->line : 0; }

int32_t TCFXMLReader::GetLocation(XMLNode node) { return node ? RecordOf(node)->location : 0; }

bool TCFXMLReader::GetNodeText(XMLNode node, int16_t& type, uint8_t* buffer, int32_t capacity, int32_t& count,
                               int16_t mode) {
    if (!node)
        Failure(kXMLNoMemory, 0);
    CFXMLNodeRecord* record = RecordOf(node);
    type = record->type;
    const std::string_view text = record->text;
    const int32_t capacityGiven = capacity;
    count = 0;
    bool unmapped = false;
    bool lastWasBreak = false;
    bool afterCR = false;

    auto emit = [&](uint8_t byte) {
        if (buffer && capacity > 0) {
            buffer[count++] = byte;
            --capacity;
        } else if (buffer && mode != kXMLRawText) {
            ReportTooLong(node, std::string(1, static_cast<char>(byte)), capacityGiven, true);
        }
    };

    for (size_t at = 0; at < text.size();) {
        const char32_t codePoint = NextCodePoint(text, at);
        // ASCII is its own Mac Roman form; only the rest needs the table.
        const std::optional<uint8_t> mapped =
            codePoint < 0x80 ? std::optional<uint8_t>(static_cast<uint8_t>(codePoint)) : cf::UnicodeToMacRoman(codePoint);
        if (!mapped)
            unmapped = true;
        const uint8_t byte = mapped ? *mapped : ' ';
        if (mode == kXMLRawText) {
            emit(byte);
            continue;
        }
        switch (byte) {
        case '\t':
            afterCR = false;
            break;
        case '\n':
            if (fLineEndStyle == 0)
                fLineEndStyle = 3;
            if (fLineEndStyle == 3 || (fLineEndStyle == 2 && afterCR)) {
                emit('\r');
                lastWasBreak = true;
            }
            afterCR = false;
            break;
        case '\r':
            if (fLineEndStyle == 0)
                fLineEndStyle = at < text.size() && text[at] == '\n' ? 2 : 1;
            if (fLineEndStyle == 1) {
                emit('\r');
                lastWasBreak = true;
            }
            afterCR = true;
            break;
        case ' ':
            if (mode == kXMLNormalisedText && !lastWasBreak)
                emit(' ');
            lastWasBreak = true;
            afterCR = false;
            break;
        default:
            emit(byte);
            lastWasBreak = false;
            afterCR = false;
        }
    }

    if (unmapped && !record->warnedUnmapped && !fReportingUnmapped) {
        record->warnedUnmapped = true;
        fReportingUnmapped = true;
        try {
            const std::string message = res::GetIndString(kXMLImportTextList, kXMLUnmappedCharsItem);
            LogMessage(mm::NewHandleFromBytes(message.data(), static_cast<int32_t>(message.size())), true, node);
        } catch (...) {
            fReportingUnmapped = false;
            throw;
        }
        fReportingUnmapped = false;
    }
    return true;
}

std::string TCFXMLReader::ResolveEntityReference(XMLNode, std::string_view name) {
    // The library has already replaced character references and the
    // predefined entities inside texts; a reference node that remains names
    // an entity of the document's own, whose text is not taken in.
    if (!name.empty() && name.front() == '#')
        return ResolveCharacterReference(name);
    return ResolvePredefinedEntity(name);
}

void InitUCFXMLReader() {
    RegisterClassName(TCFXMLReader::ClassRef());
    InitUXMLImport();
}

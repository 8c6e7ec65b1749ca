/*
 * Reads, writes and checks a whole XML document, made of a declaration, a skipped document type
 * declaration and a root element tree. Reading works out the character encoding from the first
 * bytes and the declaration, converts the stream to UTF-8 where needed, passes the prolog and
 * hands over to the root. Detection puts the stream position back, and the steps after it rely on
 * that. Failures do not leave ReadDocument as exceptions: their text is kept and comes out of
 * Validate. The document owns its root and deletes it when another takes its place.
 */
#include "CXMLDocument.h"

#include <algorithm>
#include <array>

#include "CException_AC.h"
#include "CHBCIElement.h"
#include "CXMLSequence.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "KernelErrorText.h"
#include "XMLCharReader.h"

namespace {

// Where the source needs converting, its declaration has to end within this many bytes, since
// detection sees no more of it.
constexpr int32_t kDetectionBytes = 512;
constexpr int32_t kGrowStep = 1024;

unsigned char ReadByteCXMLDocument(CRandomAccessStream_AC& stream)
{
    return static_cast<unsigned char>(stream.ReadChar());
}

// Up to four bytes at the position (fewer at the end of the data); the
// position is unchanged.
int32_t PeekBytes(CRandomAccessStream_AC& stream, std::array<unsigned char, 4>& bytes)
{
    const int32_t start = stream.GetPosition();
    int32_t count = 0;
    // The end of the data arrives as an exception, and count then holds what was read before it.
    // With three bytes left the answer is 3, and the last place keeps the zero the caller put
    // there.
    try {
        for (; count < 4; ++count)
            bytes[static_cast<std::size_t>(count)] = ReadByteCXMLDocument(stream);
    } catch (const CException_AC&) {
    }
    stream.SetPosition(start);
    return count;
}

std::string KernelErrorTextUTF8(int32_t code)
{
    // The kernel's text is a length-prefixed string in its own encoding, while the problem texts
    // collected here are UTF-8.
    CStr255_AC text;
    GetKernelErrorText(code, text);
    return CPascalStr_AC::ToUTF8StdString(text);
}

// ---------------------------------------------------------------------------
// Document type declarations

// Words, quoted literals and '%' up to '>', which is consumed.
bool SkipDeclarationWords(CRandomAccessStream_AC& stream)
{
    for (;;) {
        SkipXMLWhiteSpace(stream);
        if (!ReadXMLName(stream).empty())
            continue;
        const unsigned char c = ReadByteCXMLDocument(stream);
        if (c == '>')
            return true;
        if (c == '%')
            continue;
        // The quote is put back so that the literal is read as a whole. A ">" inside it then does
        // not end the declaration.
        if (c == '"' || c == '\'') {
            StepBack(stream);
            if (!ReadXMLQuotedValue(stream, nullptr))
                return false;
            continue;
        }
        // Any other sign ends the attempt somewhere inside the declaration; the caller puts the
        // position back.
        return false;
    }
}

// One markup declaration, comment, processing instruction or parameter-entity
// reference of an internal subset; false with the position unchanged when
// none can be skipped.
bool SkipInternalSubsetItem(CRandomAccessStream_AC& stream)
{
    if (SkipXMLComment(stream, nullptr) || SkipXMLProcessingInstruction(stream, nullptr, nullptr))
        return true;
    const int32_t start = stream.GetPosition();
    try {
        if (ReadByteCXMLDocument(stream) == '%') {
            // A reference such as %name; is passed over, not expanded.
            if (!ReadXMLName(stream).empty() && ReadByteCXMLDocument(stream) == ';')
                return true;
        } else {
            stream.SetPosition(start);
            // An element's content model holds parentheses and repetition signs that
            // SkipDeclarationWords does not accept, so everything up to ">" is taken unexamined,
            // and the extra byte read consumes the ">" itself.
            if (ReadXMLBytesEqual(stream, "<!ELEMENT")) {
                SkipXMLWhiteSpace(stream);
                if (!ReadXMLName(stream).empty()) {
                    ReadXMLUntil(stream, nullptr, '>', {});
                    ReadByteCXMLDocument(stream);
                    return true;
                }
            } else {
                for (const char* keyword : {"<!ENTITY", "<!NOTATION", "<!ATTLIST"}) {
                    // Each keyword is compared from the start of the item, because the comparison
                    // before it may have moved the position.
                    stream.SetPosition(start);
                    if (ReadXMLBytesEqual(stream, keyword)) {
                        if (SkipDeclarationWords(stream))
                            return true;
                        // The keyword matched but the rest did not, so the remaining keywords need
                        // no try.
                        break;
                    }
                }
            }
        }
    } catch (...) {
    }
    // Reached for unknown and malformed items and, through the catch, at the end of the data. The
    // caller takes false as the end of the list and then expects "]".
    stream.SetPosition(start);
    return false;
}

} // namespace

bool SkipXMLDoctype(CRandomAccessStream_AC& stream)
{
    const int32_t start = stream.GetPosition();
    // The exceptions thrown in this block do not leave the function. They lead to the one place
    // that restores the position and answers false, and the end of the data takes the same way.
    try {
        if (!ReadXMLBytesEqual(stream, "<!DOCTYPE"))
            throw CXMLReadException(nullptr, XMLParserError::kUnknownDtdSyntax);
        bool internalSubset = false;
        for (bool done = false; !done;) {
            SkipXMLWhiteSpace(stream);
            // The document's name and words such as PUBLIC and SYSTEM all pass as names; their
            // order is not checked.
            if (!ReadXMLName(stream).empty())
                continue;
            const unsigned char c = ReadByteCXMLDocument(stream);
            if (IsXMLWhiteSpace(c) || c == '%')
                continue;
            if (c == '"' || c == '\'') {
                StepBack(stream);
                if (!ReadXMLQuotedValue(stream, nullptr))
                    throw CXMLReadException(nullptr, XMLParserError::kUnknownDtdSyntax);
            } else if (c == '[') {
                // After "[" the closing ">" is still to come and is checked below the loop; in the
                // other case it has just been consumed.
                internalSubset = true;
                done = true;
            } else if (c == '>') {
                done = true;
            } else {
                throw CXMLReadException(nullptr, XMLParserError::kUnknownDtdSyntax);
            }
        }
        if (internalSubset) {
            // The white space goes first in each round, so it is also gone after the last item,
            // when "]" is expected.
            do
                SkipXMLWhiteSpace(stream);
            while (SkipInternalSubsetItem(stream));
            if (ReadByteCXMLDocument(stream) != ']')
                throw CXMLReadException(nullptr, XMLParserError::kUnknownDtdSyntax);
            SkipXMLWhiteSpace(stream);
            if (ReadByteCXMLDocument(stream) != '>')
                throw CXMLReadException(nullptr, XMLParserError::kUnknownDtdSyntax);
        }
        return true;
    } catch (...) {
        stream.SetPosition(start);
        return false;
    }
}

// ---------------------------------------------------------------------------
// CXMLDeclaration

CXMLDeclaration::CXMLDeclaration()
    : CXMLValue("xml", kPreserve), fVersion(new CXMLTextElement("version")),
      fEncoding(new CXMLTextElement("encoding")), fStandalone(new CXMLTextElement("standalone"))
{
    fEncoding->SetOptional(true);
    fStandalone->SetOptional(true);
    // The order of adding is the order of writing, and XML prescribes version, encoding,
    // standalone. The tag owns the three from here on; the members are just direct ways to them.
    AddAttribute(fVersion);
    AddAttribute(fEncoding);
    AddAttribute(fStandalone);
}

void CXMLDeclaration::WriteStartTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream)
{
    if (pretty) {
        for (int32_t i = 0; i < depth; ++i)
            stream.WriteChar('\t');
    }
    // The whole declaration is written here, which is why the end tag below is empty. The
    // inherited WriteContent still runs between the two and adds nothing as long as no text value
    // has been set.
    stream.WriteCString("<?");
    WriteEscapedXML(fName, stream);
    for (CXMLValue* attribute : GetAttributes())
        attribute->WriteAttribute(stream);
    stream.WriteCString("?>");
    if (pretty)
        stream.WriteChar('\n');
}

void CXMLDeclaration::WriteEndTag(bool, int32_t, CRandomAccessStream_AC&) {}

void CXMLDeclaration::Read(CRandomAccessStream_AC& stream)
{
    SkipXMLWhiteSpace(stream);
    // A document without a declaration ends here with an exception after bytes have been consumed,
    // so callers keep a start position of their own to return to.
    if (!ReadXMLBytesEqual(stream, "<?") || ReadXMLName(stream) != fName)
        throw CXMLReadException(this, XMLParserError::kUnknownSyntax);
    ReadAttributes(stream);
    SkipXMLWhiteSpace(stream);
    if (!ReadXMLBytesEqual(stream, "?>"))
        throw CXMLReadException(this, XMLParserError::kUnknownSyntax);
}

// ---------------------------------------------------------------------------
// CXMLSkipDtdElement

int32_t CXMLSkipDtdElement::GetApproxDataSize()
{
    return 0;
}

bool CXMLSkipDtdElement::IsEmpty()
{
    return true;
}

bool CXMLSkipDtdElement::Validate(std::string&)
{
    // CXMLDocument::Validate does not ask this node, so the answer does not count against a
    // document.
    return false;
}

std::string CXMLSkipDtdElement::GetName()
{
    return "ddt";
}

void CXMLSkipDtdElement::Read(CRandomAccessStream_AC& stream)
{
    // The result is dropped because a document need not have this part. One that cannot be skipped
    // stays in the stream, and a root read by CXMLTag::Read then fails on its "<!" as unknown
    // syntax.
    SkipXMLDoctype(stream);
}

// ---------------------------------------------------------------------------
// Conversion

std::unique_ptr<CRandomAccessStream_AC> ConvertXMLStreamToUTF8(CRandomAccessStream_AC& stream, int32_t count,
                                                               cf::CharsetID charset)
{
    const int32_t position = stream.GetPosition();
    const int32_t available = std::max(0, stream.GetSize() - position);
    // A count beyond the data is cut to what is left, so detection can ask for 512 bytes of a
    // document of 100.
    const int32_t length = std::clamp(count, 0, available);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length > 0)
        stream.Read(bytes.data(), length);
    // The last argument is true when only a front part was taken, which may end in the middle of a
    // character.
    const std::optional<std::string> utf8 = cf::ConvertCharsetToUTF8(bytes, charset, length < available);
    // The raw copy is zeroed before the result is looked at, so that the failure return cannot
    // pass it by.
    SecureWipe(bytes.data(), bytes.size());
    // Stream sizes are int32_t, so a longer text counts as a failure like one that does not
    // convert.
    if (!utf8 || utf8->size() > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    auto converted =
        std::make_unique<TempHBCISecByteBlockStream>(utf8->data(), static_cast<int32_t>(utf8->size()), kGrowStep);
    converted->SetPosition(0);
    return converted;
}

// ---------------------------------------------------------------------------
// CXMLDocument

CXMLDocument::CXMLDocument(const char* version, const char* encoding)
{
    // Marked explicitly, since null or empty arguments set no attribute, and it is setting one
    // that would otherwise mark the declaration.
    fDeclaration.MarkPresent();
    if (version != nullptr && version[0] != '\0')
        fDeclaration.fVersion->SetValueCString(version);
    if (encoding != nullptr && encoding[0] != '\0')
        fDeclaration.fEncoding->SetValueCString(encoding);
}

CXMLDocument::~CXMLDocument()
{
    delete fRoot;
}

int32_t CXMLDocument::GetApproxDataSize()
{
    int64_t size = fDeclaration.GetApproxDataSize();
    if (fRoot != nullptr)
        size += fRoot->GetApproxDataSize();
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

void CXMLDocument::Write(bool pretty, CRandomAccessStream_AC& stream)
{
    // The document type declaration is not kept, so a document read with one is written without
    // it.
    fDeclaration.WriteTopLevel(pretty, stream);
    if (fRoot != nullptr)
        fRoot->WriteTopLevel(pretty, stream);
}

bool CXMLDocument::Validate(std::string& errorText)
{
    bool valid = true;
    // A read failure comes first and makes the document invalid, whatever the partly filled tree
    // says.
    if (fReadError != nullptr) {
        AppendXMLErrorLine(errorText, *fReadError);
        valid = false;
    }
    // Named with its class, the call bypasses virtual dispatch: it checks presence and the
    // attributes, not a text value of the declaration.
    valid = fDeclaration.CXMLTag::Validate(errorText) && valid;
    if (fRoot != nullptr)
        valid = fRoot->Validate(errorText) && valid;
    return valid;
}

cf::CharsetID CXMLDocument::DetectBOMEncoding(CRandomAccessStream_AC& stream)
{
    std::array<unsigned char, 4> b{};
    const int32_t n = PeekBytes(stream, b);
    const int32_t start = stream.GetPosition();
    auto has = [&](std::initializer_list<unsigned char> prefix) {
        // The places behind n hold zeros that were never read. Without this test the three bytes
        // FF FE 00 would pass for the four-byte mark FF FE 00 00.
        if (static_cast<int32_t>(prefix.size()) > n)
            return false;
        return std::equal(prefix.begin(), prefix.end(), b.begin());
    };
    cf::CharsetID charset = cf::kCharsetNone;
    int32_t markLength = 0;
    if (has({0xEF, 0xBB, 0xBF})) {
        charset = cf::kCharsetUTF8, markLength = 3;
    } else if (has({0xFE, 0xFF})) {
        charset = cf::kCharsetUTF16BE, markLength = 2;
    } else if (has({0xFF, 0xFE, 0x00, 0x00})) {
        // Asked before UTF-16LE, whose two-byte mark is the beginning of this one.
        charset = cf::kCharsetUTF32LE, markLength = 4;
    } else if (has({0xFF, 0xFE}) && n >= 3 && (b[2] != 0x00 || n == 4)) {
        // FF FE followed by 00 and a fourth byte other than 00 still lands here. With just two
        // bytes, or with three ending in 00, the case stays undecided and no mark is skipped.
        charset = cf::kCharsetUTF16LE, markLength = 2;
    } else if (has({0x00, 0x00, 0xFE, 0xFF})) {
        charset = cf::kCharsetUTF32BE, markLength = 4;
    } else if (has({0x2B, 0x2F, 0x76}) && n == 4 && (b[3] == 0x38 || b[3] == 0x39 || b[3] == 0x2B || b[3] == 0x2F)) {
        charset = cf::kCharsetUTF7, markLength = 4;
    } else if (has({0xF7, 0x64, 0x4C})) {
        charset = cf::kCharsetUTF1, markLength = 3;
    } else if (has({0xDD, 0x73, 0x66, 0x73})) {
        charset = cf::kCharsetEBCDIC037, markLength = 4;
    } else if (has({0x0E, 0xFE, 0xFF})) {
        charset = cf::kCharsetSCSU, markLength = 3;
    } else if (has({0xFB, 0xEE, 0x28})) {
        // A fourth byte belongs to the mark only when it is 0xFF; otherwise it is already text and
        // stays unread.
        charset = cf::kCharsetBOCU1, markLength = n == 4 && b[3] == 0xFF ? 4 : 3;
    } else if (has({0x84, 0x31, 0x95, 0x33})) {
        charset = cf::kCharsetGB18030, markLength = 4;
    }
    // The position ends behind the mark, or where it was when there is none. Callers that need the
    // mark again have to go back themselves.
    stream.SetPosition(start + markLength);
    return charset;
}

cf::CharsetID CXMLDocument::DetectEncodingFromFirstBytes(CRandomAccessStream_AC& stream)
{
    std::array<unsigned char, 4> b{};
    // Unlike the mark detection, this leaves the position alone. The rows of the table all differ,
    // so their order has no effect.
    if (PeekBytes(stream, b) < 4)
        return cf::kCharsetNone;
    struct FirstBytes {
        std::array<unsigned char, 4> bytes;
        cf::CharsetID charset;
    };
    static constexpr FirstBytes kTable[] = {
        {{0x3C, 0x3F, 0x78, 0x6D}, cf::kCharsetUTF8},    {{0x00, 0x3C, 0x00, 0x3F}, cf::kCharsetUTF16BE},
        {{0x3C, 0x00, 0x3F, 0x00}, cf::kCharsetUTF16LE}, {{0x00, 0x00, 0x00, 0x3C}, cf::kCharsetUTF32BE},
        {{0x3C, 0x00, 0x00, 0x00}, cf::kCharsetUTF32LE}, {{0x4C, 0x6F, 0xA7, 0x94}, cf::kCharsetEBCDIC037},
    };
    for (const FirstBytes& entry : kTable) {
        if (entry.bytes == b)
            return entry.charset;
    }
    return cf::kCharsetNone;
}

cf::CharsetID CXMLDocument::DetectEncoding(CRandomAccessStream_AC& stream)
{
    const int32_t start = stream.GetPosition();
    cf::CharsetID charset = cf::kCharsetNone;
    try {
        charset = DetectBOMEncoding(stream);
        if (charset == cf::kCharsetNone)
            charset = DetectEncodingFromFirstBytes(stream);
        std::unique_ptr<CRandomAccessStream_AC> converted;
        // Unknown and UTF-8 bytes are read as they are. After a UTF-8 mark the position is already
        // behind it, so the declaration can be read at once.
        CRandomAccessStream_AC* source = &stream;
        if (charset != cf::kCharsetNone && charset != cf::kCharsetUTF8) {
            // From the mark on: in UTF-7 the mark's last byte already carries
            // bits of the next character. The converted mark is skipped.
            stream.SetPosition(start);
            converted = ConvertXMLStreamToUTF8(stream, kDetectionBytes, charset);
            if (converted == nullptr) {
                // Recognised but not convertible (UTF-1): reading then fails
                // with the encoding's own error instead of a syntax error.
                stream.SetPosition(start);
                return charset;
            }
            source = converted.get();
            DetectBOMEncoding(*source);
        }
        // A throw-away declaration, so that detection leaves the document's own untouched;
        // ReadProlog reads the same text again into that one.
        CXMLDeclaration declaration;
        declaration.Read(*source);
        const std::string name = declaration.fEncoding->GetValue();
        const cf::CharsetID declared = name.empty() ? cf::kCharsetNone : cf::CharsetFromIANAName(name);
        // The name UTF-16 says nothing about the byte order. If the bytes showed UTF16BE and the
        // declaration says UTF-16, the found order is kept; bytes that looked like UTF-8 with
        // ISO-8859-1 declared take the declared charset.
        const bool sameUTF16 = declared == cf::kCharsetUTF16 &&
                               (charset == cf::kCharsetUTF16BE || charset == cf::kCharsetUTF16LE);
        const bool sameUTF32 = declared == cf::kCharsetUTF32 &&
                               (charset == cf::kCharsetUTF32BE || charset == cf::kCharsetUTF32LE);
        if (declared != cf::kCharsetNone && !sameUTF16 && !sameUTF32)
            charset = declared;
    } catch (...) {
        charset = cf::kCharsetNone;
    }
    // Back in front of any mark, because ReadDocument converts from here and ReadProlog skips the
    // mark itself.
    stream.SetPosition(start);
    return charset;
}

void CXMLDocument::ReadProlog(CRandomAccessStream_AC& stream)
{
    // Called for its step over the mark only; the encoding is settled by now. Without it the
    // declaration would be looked for at the bytes of the mark.
    DetectBOMEncoding(stream);
    fDeclaration.Read(stream);
    // XML allows comments and processing instructions on both sides of the document type
    // declaration, hence the same step again below.
    SkipXMLMisc(&fDeclaration, stream);
    fDtd.Read(stream);
    SkipXMLMisc(&fDeclaration, stream);
}

void CXMLDocument::ReadDocument(CRandomAccessStream_AC& stream)
{
    // An error left from an earlier reading would make Validate fail for this one too.
    fReadError.reset();
    try {
        const cf::CharsetID charset = DetectEncoding(stream);
        // Declared outside the branch because source points to it until the root has been read.
        std::unique_ptr<CRandomAccessStream_AC> converted;
        CRandomAccessStream_AC* source = &stream;
        if (charset != cf::kCharsetNone && charset != cf::kCharsetUTF8) {
            converted = ConvertXMLStreamToUTF8(stream, stream.GetSize() - stream.GetPosition(), charset);
            if (converted == nullptr)
                throw CXMLReadException(&fDeclaration, XMLParserError::kEncoding);
            source = converted.get();
        }
        const int32_t start = source->GetPosition();
        try {
            ReadProlog(*source);
        } catch (...) {
            // No declaration: the defaults, and the root from the start.
            if (fDeclaration.fVersion->GetValueLength() == 0)
                fDeclaration.fVersion->SetValueCString("1.0");
            // A value read before the failure, or given to the constructor, stays; only an empty
            // one gets the default.
            if (fDeclaration.fEncoding->GetValueLength() == 0)
                fDeclaration.fEncoding->SetValueCString("UTF-8");
            source->SetPosition(start);
        }
        if (fRoot != nullptr)
            fRoot->Read(*source);
    } catch (const CXMLReadException& failure) {
        // This handler and the two after it turn the failure into a text and end it here. The tree
        // keeps what had been read up to then.
        fReadError = std::make_unique<std::string>(failure.GetErrorText());
    } catch (const CException_AC& failure) {
        fReadError = std::make_unique<std::string>(KernelErrorTextUTF8(failure.GetError()));
    } catch (...) {
        fReadError = std::make_unique<std::string>(KernelErrorTextUTF8(ACErr::kForeign));
    }
}

void CXMLDocument::Read(CRandomAccessStream_AC& stream)
{
    ReadDocument(stream);
}

void CXMLDocument::ReadRootNamespaces(CRandomAccessStream_AC& stream)
{
    auto* root = new CXMLSkipElement();
    // Added before reading, because CXMLTag::ReadAttributes stores values only in attributes that
    // exist and drops the rest. The names with a prefix are matched in full.
    for (const char* name : {"xmlns", "xmlns:xsi", "xsi:schemaLocation"})
        root->AddAttribute(new CXMLTextElement(name));
    // Pointers into the former root's tree are dead from here on. The new root is complete by
    // then, so a failure while building it leaves the document's root as it was.
    delete fRoot;
    fRoot = root;
    root->MarkPresent();
    ReadDocument(stream);
}

void CXMLDocument::SetRootElement(CXMLBaseType* root)
{
    // Setting the same root again must stop here, or the next line would delete the very tree that
    // is being set.
    if (root == fRoot)
        return;
    delete fRoot;
    fRoot = root;
    // Marked so that a root without content is written too. Null is allowed and leaves a document
    // of which only the declaration is written and validated.
    if (fRoot != nullptr)
        fRoot->MarkPresent();
}

void ReportXMLValidationLines(CHBCIElement& element, int32_t code, const std::string& text)
{
    // For "a\nb" the first round ends at 1, reports "a" and goes on at 2; the second finds no line
    // feed, takes the end 3, reports "b" and stops at 4. An empty text reports nothing, and a line
    // feed at the very end adds no empty line.
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(from, end - from);
        element.ReportError(code, CStr255_AC(), CStr255_AC::FromUTF8CString(line.c_str()));
        from = end + 1;
    }
}

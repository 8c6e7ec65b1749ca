/*
 * Turns single XML elements into bytes and back and words the messages about them. Write asks
 * MustWrite and then runs the start tag, content and end tag hooks of the concrete class in that
 * order; CXMLTag::Read handles tags and attributes itself and leaves the inside to ReadContent.
 * The present flag ties both directions together: setting a value marks the node and its
 * ancestors, and a marked node is written even when it holds nothing. Problem texts are looked up
 * by key, filled with element name and value, and appended line by line.
 */
#include "CXMLBaseType.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "HBCISecByteBlock.h"
#include "UHBCIText.h"
#include "XMLCharReader.h"
#include "XMLNodePool.h"
#include "cf/LocalizedStrings.h"

namespace {

constexpr std::size_t kMaxLocalizedTextBytes = 1023;

void WriteTabs(int32_t depth, CRandomAccessStream_AC& stream)
{
    for (int32_t i = 0; i < depth; ++i)
        stream.WriteChar('\t');
}

[[noreturn]] void Fail(CXMLBaseType* element, const char* key)
{
    throw CXMLReadException(element, key);
}

// The cast keeps bytes from 0x80 on positive where char is signed, so comparisons see 128 to 255
// and not negative numbers.
unsigned char ReadByte(CRandomAccessStream_AC& stream)
{
    return static_cast<unsigned char>(stream.ReadChar());
}

} // namespace

// ---------------------------------------------------------------------------
// Texts

std::string GetXMLLocalizedText(std::string_view key)
{
    // The lookup below needs the tables registered; doing it here frees callers from a start-up
    // order.
    RegisterHBCITextTables();
    // A text of exactly 1023 bytes still counts. One of 1024 is passed over and the key stands in
    // for it, so the reader gets a whole key rather than a cut text.
    if (const auto text = cf::FindLocalizedString(kHBCITextTable, key); text && text->size() <= kMaxLocalizedTextBytes)
        return std::string(*text);
    if (key.size() <= kMaxLocalizedTextBytes)
        return std::string(key);
    return {};
}

std::string ComposeXMLText(std::string_view key, std::initializer_list<std::string_view> values)
{
    // For the text "^1 in ^0" with the values A and B, places becomes (0,1), (6,0). B goes in at
    // 0, copying resumes at 2 with " in ", A follows, and the result is "B in A".
    const std::string text = GetXMLLocalizedText(key);
    // One pass over the text, so that a value holding "^n" stays as it is.
    std::vector<std::pair<std::size_t, std::size_t>> places; // position, value index
    std::size_t index = 0;
    for (const std::string_view value : values) {
        (void)value;
        const std::string placeholder = "^" + std::to_string(index);
        // A text may leave a placeholder out; its value is then dropped. A second occurrence of
        // the same placeholder stays as it stands.
        if (const std::size_t pos = text.find(placeholder); pos != std::string::npos)
            places.emplace_back(pos, index);
        ++index;
    }
    // A translation may name the values in another order than the call does. Unsorted, pos could
    // lie before from, and the unsigned difference below would wrap.
    std::sort(places.begin(), places.end());
    std::string out;
    std::size_t from = 0;
    for (const auto& [pos, valueIndex] : places) {
        out.append(text, from, pos - from);
        out += *(values.begin() + valueIndex);
        // Two is the length of "^" and one digit, so a call may pass ten values at most.
        from = pos + 2;
    }
    out.append(text, from);
    return out;
}

void AppendXMLErrorLine(std::string& errorText, std::string_view text)
{
    if (!errorText.empty())
        errorText += '\n';
    errorText += text;
}

void AppendXMLValidationError(CXMLBaseType* element, std::string& errorText, const char* key)
{
    // The name is asked from the element at once, so the element must not be null here, unlike in
    // the constructor below.
    AppendXMLErrorLine(errorText, ComposeXMLText(key, {element->GetName()}));
}

CXMLReadException::CXMLReadException(CXMLBaseType* element, const char* reasonKey)
    : fElement(element), fElementName(element != nullptr ? element->GetName() : std::string()),
      fReason(reasonKey != nullptr ? reasonKey : "")
{
}

std::string CXMLReadException::GetErrorText() const
{
    // A failure raised without an element gives an empty "^0". The reason is stored as a key and
    // translated only now, when the text is asked for.
    return ComposeXMLText(XMLParserError::kText, {fElementName, GetXMLLocalizedText(fReason)});
}

std::string NormalizeXMLWhiteSpace(std::string_view text, CXMLValue::WhiteSpaceMode mode)
{
    std::string out;
    out.reserve(text.size());
    switch (mode) {
    case CXMLValue::kPreserve:
        out = text;
        break;
    case CXMLValue::kReplace:
        for (const char c : text)
            out += IsXMLWhiteSpace(static_cast<unsigned char>(c)) ? ' ' : c;
        break;
    case CXMLValue::kCollapse: {
        // A blank is owed only once something has been written, and paid only when another
        // character follows. That drops blanks at both ends and joins runs: " a \t b " becomes "a
        // b".
        bool pendingBlank = false;
        for (const char c : text) {
            if (IsXMLWhiteSpace(static_cast<unsigned char>(c))) {
                pendingBlank = !out.empty();
                continue;
            }
            if (pendingBlank)
                out += ' ';
            pendingBlank = false;
            out += c;
        }
        break;
    }
    }
    return out;
}

// ---------------------------------------------------------------------------
// CXMLBaseType

CXMLBaseType::~CXMLBaseType() = default;

int32_t CXMLBaseType::GetApproxDataSize()
{
    return 0;
}

void CXMLBaseType::WriteTopLevel(bool pretty, CRandomAccessStream_AC& stream)
{
    Write(pretty, 0, stream);
}

void CXMLBaseType::Write(bool pretty, int32_t depth, CRandomAccessStream_AC& stream)
{
    // An absent, empty node leaves no trace, so a parent can call Write on its children without
    // asking first.
    if (!MustWrite())
        return;
    WriteStartTag(pretty, depth, stream);
    WriteContent(pretty, depth, stream);
    WriteEndTag(pretty, depth, stream);
}

// Empty hooks: a node class overrides the parts it has, and Write can still call all three.
void CXMLBaseType::WriteStartTag(bool, int32_t, CRandomAccessStream_AC&) {}
void CXMLBaseType::WriteContent(bool, int32_t, CRandomAccessStream_AC&) {}
void CXMLBaseType::WriteEndTag(bool, int32_t, CRandomAccessStream_AC&) {}
void CXMLBaseType::WriteAttribute(CRandomAccessStream_AC&) {}

bool CXMLBaseType::IsEmpty()
{
    return true;
}

void CXMLBaseType::MarkPresentEmpty()
{
    MarkPresent();
}

bool CXMLBaseType::ValidatePresence(std::string& errorText)
{
    if (IsPresent() || fOptional)
        return true;
    AppendXMLValidationError(this, errorText, "XMLValidationNotOptional");
    return false;
}

bool CXMLBaseType::Validate(std::string& errorText)
{
    return ValidatePresence(errorText);
}

std::string CXMLBaseType::GetName()
{
    return {};
}

bool CXMLBaseType::MustWrite()
{
    // Presence first: IsEmpty walks the subtree, and every level of a
    // document asks this again while it is written and sized.
    return IsPresent() || !IsEmpty();
}

bool CXMLBaseType::IsPresent()
{
    return fPresent;
}

void CXMLBaseType::MarkPresent()
{
    // The recursion makes the whole path down to a value set deep in the tree be written. A node
    // marked before it has a parent does not reach the one it gets later, which is why
    // AddAttribute marks the tag itself.
    fPresent = true;
    if (fParent != nullptr)
        fParent->MarkPresent();
}

const char* CXMLBaseType::GetNamespace()
{
    return "";
}

void CXMLBaseType::Read(CRandomAccessStream_AC&) {}
void CXMLBaseType::ReadAttributes(CRandomAccessStream_AC&) {}
void CXMLBaseType::ReadContent(CRandomAccessStream_AC&) {}

std::string CXMLBaseType::ReadTagName(CRandomAccessStream_AC& stream)
{
    return ReadXMLName(stream);
}

// ---------------------------------------------------------------------------
// CXMLTag

CXMLTag::CXMLTag(const char* name) : fName(name != nullptr ? name : "") {}

CXMLTag::~CXMLTag()
{
    // The vector holds plain pointers and frees nothing by itself. An attribute must therefore
    // come from new and belong to one tag only.
    for (CXMLValue* attribute : GetAttributes())
        delete attribute;
}

const std::vector<CXMLValue*>& CXMLTag::GetAttributes() const
{
    // One shared empty list for tags without attributes, so that the loops over GetAttributes need
    // no null test.
    static const std::vector<CXMLValue*> kNone;
    return fAttributes != nullptr ? *fAttributes : kNone;
}

int32_t CXMLTag::GetApproxDataSize()
{
    if (!MustWrite())
        return 0;
    // For the name "Doc" this is 2 * 3 + 6 = 12, against 11 bytes for <Doc></Doc>. Tabs and the
    // longer form of escaped characters are not counted. The sum is kept in 64 bits and capped at
    // the end, so that it cannot overflow.
    int64_t size = 2 * static_cast<int64_t>(fName.size()) + 6;
    if (fNamespace != nullptr)
        size += static_cast<int64_t>(std::strlen(fNamespace));
    for (CXMLValue* attribute : GetAttributes())
        size += attribute->GetApproxDataSize();
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

void CXMLTag::WriteOpeningTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream)
{
    if (pretty)
        WriteTabs(depth, stream);
    stream.WriteChar('<');
    WriteEscapedXML(fName, stream);
    // Both null and "" mean no namespace: a tag without one answers null, the base class "". A
    // child in its parent's namespace inherits the declaration, so it is written where the
    // namespace changes; without a parent the comparison is with "".
    const char* ns = GetNamespace();
    if (ns != nullptr && ns[0] != '\0') {
        const char* parentNs = fParent != nullptr ? fParent->GetNamespace() : "";
        if (parentNs == nullptr)
            parentNs = "";
        // Over this namespace's length only: a parent namespace that begins
        // with it counts as the same.
        if (std::strncmp(ns, parentNs, std::strlen(ns)) != 0) {
            stream.WriteCString(" xmlns=\"");
            WriteEscapedXML(ns, stream);
            stream.WriteChar('"');
        }
    }
    for (CXMLValue* attribute : GetAttributes())
        attribute->WriteAttribute(stream);
    stream.WriteChar('>');
}

void CXMLTag::WriteStartTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream)
{
    WriteOpeningTag(pretty, depth, stream);
}

void CXMLTag::WriteEndTag(bool pretty, int32_t, CRandomAccessStream_AC& stream)
{
    // No tabs in front, even when pretty: after a text they would become part of the value.
    stream.WriteCString("</");
    WriteEscapedXML(fName, stream);
    stream.WriteChar('>');
    if (pretty)
        stream.WriteChar('\n');
}

bool CXMLTag::IsEmpty()
{
    const auto& attributes = GetAttributes();
    // Without attributes all_of answers true, so a bare tag counts as empty and is written only
    // once it has been marked present.
    return std::all_of(attributes.begin(), attributes.end(), [](CXMLValue* a) { return a->IsEmpty(); });
}

bool CXMLTag::Validate(std::string& errorText)
{
    if (!IsPresent())
        return ValidatePresence(errorText);
    bool valid = true;
    // The call stands left of && so that it still runs after an earlier attribute has failed, and
    // every problem gets its text.
    for (CXMLValue* attribute : GetAttributes())
        valid = attribute->Validate(errorText) && valid;
    return valid;
}

std::string CXMLTag::GetName()
{
    return fName;
}

const char* CXMLTag::GetNamespace()
{
    return fNamespace;
}

bool CXMLTag::NameMatches(std::string_view readName) const
{
    // <ns:Doc> is taken for an element named Doc. The prefix is not compared with fNamespace.
    return readName == fName || GetXMLLocalName(readName) == fName;
}

void CXMLTag::Read(CRandomAccessStream_AC& stream)
{
    // Taken before the white space, so that an element that is not there leaves the stream exactly
    // as found for the next candidate.
    const int32_t start = stream.GetPosition();
    SkipXMLWhiteSpace(stream);
    if (ReadByte(stream) != '<')
        Fail(this, XMLParserError::kUnknownSyntax);
    const unsigned char second = ReadByte(stream);
    // Comments and processing instructions are not skipped at this point; a caller that allows
    // them has to pass them before calling Read.
    if (second == '!' || second == '?')
        Fail(this, XMLParserError::kUnknownSyntax);
    if (second == '/') { // the parent's end tag
        stream.SetPosition(start);
        return;
    }
    // The byte just read is the first one of the name and goes back for ReadTagName.
    StepBack(stream);
    if (!NameMatches(ReadTagName(stream))) { // another element follows
        stream.SetPosition(start);
        return;
    }
    ReadAttributes(stream);
    SkipXMLWhiteSpace(stream);
    const unsigned char close = ReadByte(stream);
    if (close == '/') {
        if (ReadByte(stream) != '>')
            Fail(this, XMLParserError::kMissingClosingSign);
        // Only the short form <a/> marks the element here. After a full start tag the marking
        // comes from ReadContent or from an attribute that was set.
        MarkPresentEmpty();
        return;
    }
    if (close != '>')
        Fail(this, XMLParserError::kUnknownSyntax);

    ReadContent(stream);
    SkipXMLWhiteSpace(stream);
    // Child elements that ReadContent did not take surface here: the next bytes are then not "</",
    // and reading fails.
    if (!ReadXMLBytesEqual(stream, "</"))
        Fail(this, XMLParserError::kMissingClosingTag);
    if (!NameMatches(ReadTagName(stream)))
        Fail(this, XMLParserError::kInvalidClosingTagName);
    SkipXMLWhiteSpace(stream);
    if (ReadByte(stream) != '>')
        Fail(this, XMLParserError::kMissingClosingSign);
}

void CXMLTag::ReadAttributes(CRandomAccessStream_AC& stream)
{
    for (;;) {
        SkipXMLWhiteSpace(stream);
        const std::string name = ReadXMLName(stream);
        // The end of the list is the first thing that is no name. That sign, "/" or ">" and in a
        // declaration "?", is left for the caller to judge.
        if (name.empty())
            return;
        SkipXMLWhiteSpace(stream);
        if (ReadByte(stream) != '=')
            Fail(this, XMLParserError::kAttributeNoEqualSign);
        SkipXMLWhiteSpace(stream);
        std::string value;
        if (!ReadXMLQuotedValue(stream, &value))
            Fail(this, XMLParserError::kAttributeNotQuoted);
        const std::string localName = GetXMLLocalName(name);
        // Values are stored only in attributes the tag already has; others are checked for syntax
        // and dropped. SetValue also marks the tag present through the parent link.
        for (CXMLValue* attribute : GetAttributes()) {
            if (attribute->GetName() == name || attribute->GetName() == localName) {
                attribute->SetValue(value.data(), static_cast<int32_t>(value.size()));
                break;
            }
        }
    }
}

void CXMLTag::ReadContent(CRandomAccessStream_AC& stream)
{
    // With null as the target the text is passed over and not kept. Classes with content override
    // this.
    ReadXMLText(stream, nullptr);
}

void CXMLTag::AddAttribute(CXMLValue* attribute)
{
    if (attribute == nullptr)
        return;
    if (fAttributes == nullptr)
        fAttributes = std::make_unique<std::vector<CXMLValue*>>();
    fAttributes->push_back(attribute);
    attribute->SetParent(this);
    if (attribute->IsPresent())
        MarkPresent();
}

// ---------------------------------------------------------------------------
// CXMLValue

CXMLValue::CXMLValue(const char* name, const char* value) : CXMLTag(name)
{
    SetValueCString(value);
}

CXMLValue::CXMLValue(const char* name, WhiteSpaceMode mode) : CXMLTag(name), fWhiteSpaceMode(mode) {}

CXMLValue::~CXMLValue()
{
    ReleaseValue();
}

void CXMLValue::ReleaseValue()
{
    // Wiped while the length is still known and before the memory returns to the pool, which may
    // give the same bytes to another node.
    if (fValue != nullptr && fWipe)
        SecureWipe(fValue, static_cast<std::size_t>(fValueLength));
    FreeXMLNode(fValue, static_cast<std::size_t>(fValueLength));
    fValue = nullptr;
    fValueLength = 0;
}

int32_t CXMLValue::GetApproxDataSize()
{
    if (!MustWrite())
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(int64_t{CXMLTag::GetApproxDataSize()} + fValueLength, INT32_MAX));
}

void CXMLValue::WriteContent(bool, int32_t, CRandomAccessStream_AC& stream)
{
    WriteEscapedXML(std::string_view(fValue != nullptr ? fValue : "", static_cast<std::size_t>(fValueLength)), stream);
}

void CXMLValue::WriteAttribute(CRandomAccessStream_AC& stream)
{
    // MustWrite is also true for an unmarked attribute that has content; the second test leaves
    // only marked ones. One marked without a value is written as name="".
    if (!MustWrite() || !IsPresent())
        return;
    stream.WriteChar(' ');
    WriteEscapedXML(fName, stream);
    stream.WriteCString("=\"");
    WriteContent(false, 0, stream);
    stream.WriteChar('"');
}

bool CXMLValue::IsEmpty()
{
    return fValueLength == 0 && CXMLTag::IsEmpty();
}

void CXMLValue::MarkPresentEmpty()
{
    // This drops an earlier value as well, so that <a/> read into a used node leaves it empty.
    SetValue(nullptr, 0);
}

void CXMLValue::ReadContent(CRandomAccessStream_AC& stream)
{
    std::string text;
    ReadXMLText(stream, &text);
    std::string value = NormalizeXMLWhiteSpace(text, fWhiteSpaceMode);
    // The value ends before the first zero byte, if the text holds one.
    if (const std::size_t zero = value.find('\0'); zero != std::string::npos)
        value.resize(zero);
    // Called for an empty text too, so <a></a> makes the element present with length 0.
    SetValue(value.data(), static_cast<int32_t>(value.size()));
}

void CXMLValue::SetValue(const void* bytes, int32_t length)
{
    // Copied before the old bytes go, which may be the ones given.
    // The bytes share the node pool with the nodes: a value is as short-lived
    // as its element and mostly a few bytes long.
    char* copy = nullptr;
    if (bytes != nullptr && length > 0) {
        copy = static_cast<char*>(AllocateXMLNode(static_cast<std::size_t>(length)));
        std::memcpy(copy, bytes, static_cast<std::size_t>(length));
    }
    ReleaseValue();
    fValue = copy;
    // Null bytes, a zero length and a negative one all end as no value with length 0.
    fValueLength = copy != nullptr ? length : 0;
    MarkPresent();
}

void CXMLValue::SetValueCString(const char* text)
{
    SetValue(text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
}

void CXMLValue::SetValueStr255(const CStr255_AC& text)
{
    const std::string utf8 = CPascalStr_AC::ToUTF8StdString(text);
    SetValue(utf8.data(), static_cast<int32_t>(utf8.size()));
}

std::string CXMLValue::GetValue() const
{
    return fValue != nullptr ? std::string(fValue, static_cast<std::size_t>(fValueLength)) : std::string();
}

CStr255_AC CXMLValue::GetValueStr255() const
{
    std::string roman = ConvertStdStringEncoding(GetValue(), cf::Encoding::UTF8, cf::Encoding::MacRoman);
    // Cut after the conversion, where a character is one byte. Cutting the UTF-8 form could split
    // a character.
    if (roman.size() > 255)
        roman.resize(255);
    return CStr255_AC(std::string_view(roman));
}

void CXMLValue::AppendPatternError(std::string& errorText, const char* pattern)
{
    // The pattern becomes a string_view measured to its zero byte, so it must not be null. The
    // same holds for relation and bound further down.
    AppendXMLErrorLine(errorText, ComposeXMLText("XMLValidationTextPattern", {GetName(), GetValue(), pattern}));
}

void CXMLValue::AppendEnumerationError(std::string& errorText)
{
    AppendXMLErrorLine(errorText, ComposeXMLText("XMLValidationTextEnumeration", {GetName(), GetValue()}));
}

void CXMLValue::AppendInvalidValueError(std::string& errorText, const char* reasonKey)
{
    // The reason is itself a key and is translated on its own before it goes in as "^2".
    AppendXMLErrorLine(errorText, ComposeXMLText("XMLValidationTextInvalidValue",
                                                 {GetName(), GetValue(), GetXMLLocalizedText(reasonKey)}));
}

void CXMLValue::AppendStringLengthError(std::string& errorText, uint32_t min, uint32_t max)
{
    // Both bounds form a single value: 1 and 35 arrive in "^2" as "1 - 35".
    const std::string range = std::to_string(min) + " - " + std::to_string(max);
    AppendXMLErrorLine(errorText, ComposeXMLText("XMLValidationTextStringLength", {GetName(), GetValue(), range}));
}

void CXMLValue::AppendNumberRestrictionError(std::string& errorText, const char* relation, const char* bound)
{
    AppendXMLErrorLine(errorText,
                       ComposeXMLText("XMLValidationTextNumberRestriction", {GetName(), GetValue(), relation, bound}));
}

void CXMLValue::AppendTotalDigitsError(std::string& errorText, int32_t digits)
{
    AppendXMLErrorLine(errorText, ComposeXMLText("XMLValidationTextTotalNumberOfDigits",
                                                 {GetName(), GetValue(), std::to_string(digits)}));
}

void CXMLValue::AppendFractionDigitsError(std::string& errorText, int32_t digits)
{
    AppendXMLErrorLine(errorText, ComposeXMLText("XMLValidationTextNumberOfFractions",
                                                 {GetName(), GetValue(), std::to_string(digits)}));
}

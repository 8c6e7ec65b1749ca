/*
 * Containers of an XML schema tree own their child nodes and pass sizing, writing, validating and
 * reading down to them. A sequence wraps its children in its own tag, while a choice and a
 * repeated element add no tag and work at their parent's depth. Reading relies on the stream
 * position: a child that throws or does not move it counts as not found, and the position is put
 * back before the next attempt. Places can hold null until reading or an access by index makes the
 * node, so the loops over them check for null. Problems of structure are mostly left for
 * validation, which collects them in one text.
 */
#include "CXMLSequence.h"

#include <algorithm>

#include "CException_AC.h"
#include "XMLCharReader.h"

namespace {

// Null nodes in these helpers are a sequence's children still to be made:
// absent, optional and empty.
int64_t SumOfEstimates(const std::vector<CXMLBaseType*>& nodes)
{
    // Added up in 64 bits, because several 32-bit estimates together could exceed INT32_MAX.
    // ClampSize brings the total back into range.
    int64_t sum = 0;
    for (CXMLBaseType* node : nodes) {
        if (node != nullptr)
            sum += node->GetApproxDataSize();
    }
    return sum;
}

int32_t ClampSize(int64_t size)
{
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// A place still to be made counts as empty, and so does a list without nodes.
bool AllEmpty(const std::vector<CXMLBaseType*>& nodes)
{
    return std::all_of(nodes.begin(), nodes.end(), [](CXMLBaseType* n) { return n == nullptr || n->IsEmpty(); });
}

bool ValidateAll(const std::vector<CXMLBaseType*>& nodes, std::string& errorText)
{
    bool valid = true;
    for (CXMLBaseType* node : nodes) {
        // Validate stands left of "&&" so that it runs even after an earlier node failed. The
        // other way round, only the first failing node would add its errors to the text.
        if (node != nullptr)
            valid = node->Validate(errorText) && valid;
    }
    return valid;
}

// Deleting a null place has no effect, so no check is needed. Nodes must come from new and belong
// to one list only.
void DeleteAll(std::vector<CXMLBaseType*>& nodes)
{
    for (CXMLBaseType* node : nodes)
        delete node;
    nodes.clear();
}

// True when the next bytes are "</"; the position is unchanged.
bool EndTagFollows(CRandomAccessStream_AC& stream)
{
    const int32_t position = stream.GetPosition();
    const bool follows = ReadXMLBytesEqual(stream, "</");
    stream.SetPosition(position);
    return follows;
}

// True when the next byte is '<' and the one after it is not '/'; the
// position is unchanged; false at the end of the data.
bool StartTagFollows(CRandomAccessStream_AC& stream)
{
    const int32_t position = stream.GetPosition();
    bool follows = false;
    // At the end of the data ReadChar throws before the assignment happens, so the result stays
    // false, even when a lone '<' is the last byte.
    try {
        follows = stream.ReadChar() == '<' && stream.ReadChar() != '/';
    } catch (const CException_AC&) {
    }
    stream.SetPosition(position);
    return follows;
}

// Appends a child to a container's owning list; the container becomes present
// with a present child.
void AdoptChild(CXMLBaseType& container, std::vector<CXMLBaseType*>& children, CXMLBaseType* child)
{
    children.push_back(child);
    child->SetParent(&container);
    if (child->IsPresent())
        container.MarkPresent();
}

// Appends a place whose node factories[place] makes on first use; the
// container keeps the class's table.
void AddPlaceOnDemand(std::vector<CXMLBaseType*>& places, const XMLElementFactory*& table,
                      const XMLElementFactory* factories)
{
    // The size of the list is the index of the new place, so the table must follow the order in
    // which children are added: with three places already there, factories[3] is used. A child
    // added ready-made takes up an index too. One table is kept per container, so each call must
    // pass the same one.
    if (factories == nullptr || factories[places.size()] == nullptr)
        return;
    table = factories;
    places.push_back(nullptr);
}

// The node at `index`, made now when it was still to be made: optional (the
// only kind made on demand), absent, and the container's own, so that the
// container's presence is unchanged.
CXMLBaseType* NodeAtPlace(CXMLBaseType& container, std::vector<CXMLBaseType*>& places,
                          const XMLElementFactory* table, std::size_t index)
{
    // An index past the end throws std::out_of_range. A node made here stays in its place, so
    // later calls return the same one and the container deletes it.
    CXMLBaseType* node = places.at(index);
    if (node != nullptr)
        return node;
    node = table[index]();
    if (node == nullptr)
        ThrowACMemFullError();
    node->SetOptional(true);
    places[index] = node;
    node->SetParent(&container);
    return node;
}

// The element is read into a temporary node and dropped with it; only the stream position moves.
void SkipOneElement(CRandomAccessStream_AC& stream)
{
    CXMLSkipElement skip;
    skip.Read(stream);
}

} // namespace

void SkipXMLCharacterData(CRandomAccessStream_AC& stream)
{
    ReadXMLText(stream, nullptr);
}

// ---------------------------------------------------------------------------
// CXMLSequence

CXMLSequence::CXMLSequence(const char* name) : CXMLTag(name) {}

CXMLSequence::~CXMLSequence()
{
    DeleteAll(fChildren);
}

int32_t CXMLSequence::GetApproxDataSize()
{
    if (!MustWrite())
        return 0;
    // The sequence's own tag is added to the children's sum before clamping. A sequence that need
    // not be written counts as 0.
    return ClampSize(int64_t{CXMLTag::GetApproxDataSize()} + SumOfEstimates(fChildren));
}

void CXMLSequence::WriteStartTag(bool pretty, int32_t depth, CRandomAccessStream_AC& stream)
{
    WriteOpeningTag(pretty, depth, stream);
    if (pretty)
        stream.WriteChar('\n');
}

void CXMLSequence::WriteContent(bool pretty, int32_t depth, CRandomAccessStream_AC& stream)
{
    // Children that were never made are passed over, so writing creates no nodes.
    for (CXMLBaseType* child : fChildren) {
        if (child != nullptr)
            child->Write(pretty, depth + 1, stream);
    }
    // Indents the line for the closing tag: at depth 2 the children are written at depth 3 and two
    // tabs follow them.
    if (pretty) {
        for (int32_t i = 0; i < depth; ++i)
            stream.WriteChar('\t');
    }
}

void CXMLSequence::WriteAttribute(CRandomAccessStream_AC& stream)
{
    for (CXMLBaseType* child : fChildren) {
        if (child != nullptr)
            child->WriteAttribute(stream);
    }
}

bool CXMLSequence::IsEmpty()
{
    return CXMLTag::IsEmpty() && AllEmpty(fChildren);
}

bool CXMLSequence::Validate(std::string& errorText)
{
    const bool base = CXMLTag::Validate(errorText);
    // An absent sequence does not check its children, so required children inside it raise no
    // errors. When it is present, the children are validated even if the base check failed.
    if (!IsPresent())
        return base;
    return ValidateAll(fChildren, errorText) && base;
}

void CXMLSequence::AddElement(CXMLBaseType* child)
{
    if (child != nullptr)
        AdoptChild(*this, fChildren, child);
}

void CXMLSequence::AddElementOnDemand(const XMLElementFactory* factories)
{
    AddPlaceOnDemand(fChildren, fFactories, factories);
}

// Can create the node although it is const, so a caller always gets a usable pointer. The sequence
// keeps ownership.
CXMLBaseType* CXMLSequence::GetElementAt(std::size_t index) const
{
    return NodeAtPlace(const_cast<CXMLSequence&>(*this), fChildren, fFactories, index);
}

void CXMLSequence::ReadContent(CRandomAccessStream_AC& stream)
{
    // Marked before any child is read, so a sequence whose reading fails halfway is still present
    // with what it has.
    MarkPresent();
    if (fLenient)
        ReadLenient(stream);
    else
        ReadStrict(stream);
    SkipXMLCharacterData(stream);
    if (fLenient) {
        // Passes over elements left after the last child until an end tag or the end of the data.
        // These may include elements already read, because a search from the start can leave the
        // position in front of them. A strict sequence leaves additional elements where they are.
        while (StartTagFollows(stream)) {
            SkipOneElement(stream);
            SkipXMLCharacterData(stream);
        }
    }
}

void CXMLSequence::ReadStrict(CRandomAccessStream_AC& stream)
{
    // Each child gets one call in list order, even if its element is not there. A failure passes
    // straight on to the caller.
    for (std::size_t i = 0; i < fChildren.size(); ++i) {
        SkipXMLCharacterData(stream);
        GetElementAt(i)->Read(stream);
    }
}

namespace {

// Reads the child at the first place from the position on where it stands,
// skipping other elements; false, at the end of the sequence, when it stands
// nowhere. Failures of the skipping pass on.
bool FindChild(CXMLBaseType& child, CRandomAccessStream_AC& stream)
{
    for (;;) {
        SkipXMLCharacterData(stream);
        const int32_t before = stream.GetPosition();
        bool failed = false;
        // A failure here only means that the child does not stand at this position. For content a,
        // b, c and a child c, two attempts fail and skip an element each, and the third reads c.
        try {
            child.Read(stream);
        } catch (...) {
            failed = true;
        }
        // A child may return without an exception and without reading anything, so success also
        // needs a changed position.
        if (!failed && stream.GetPosition() != before)
            return true;
        stream.SetPosition(before);
        // Tested before skipping, because this end tag belongs to the enclosing element and must
        // stay unread.
        if (EndTagFollows(stream))
            return false;
        SkipOneElement(stream);
    }
}

} // namespace

void CXMLSequence::ReadLenient(CRandomAccessStream_AC& stream)
{
    // Each child is looked for from where the previous one was found, and
    // then once more from the start, so that children in any order are found.
    const int32_t contentStart = stream.GetPosition();
    for (std::size_t i = 0; i < fChildren.size(); ++i) {
        CXMLBaseType* child = GetElementAt(i);
        // Example with children a, b and content b, a: a is found second, and the search for b
        // then meets the end tag. It starts again at contentStart and finds b, which leaves the
        // position in front of a.
        const int32_t searchStart = stream.GetPosition();
        if (FindChild(*child, stream))
            continue;
        stream.SetPosition(contentStart);
        // A search that already began at contentStart is not repeated. If the child is nowhere,
        // the position returns to searchStart, so the next child starts as if this one had not
        // been looked for.
        if (searchStart == contentStart || !FindChild(*child, stream))
            stream.SetPosition(searchStart);
    }
}

// ---------------------------------------------------------------------------
// CXMLChoice

CXMLChoice::CXMLChoice() : CXMLTag("") {}

CXMLChoice::~CXMLChoice()
{
    DeleteAll(fAlternatives);
}

int32_t CXMLChoice::GetApproxDataSize()
{
    if (!MustWrite())
        return 0;
    // Only the alternatives count, since a choice writes no tag.
    return ClampSize(SumOfEstimates(fAlternatives));
}

void CXMLChoice::WriteStartTag(bool, int32_t, CRandomAccessStream_AC&) {}

void CXMLChoice::WriteContent(bool pretty, int32_t depth, CRandomAccessStream_AC& stream)
{
    // The depth is passed on unchanged, so the chosen alternative is indented like a direct child
    // of the choice's parent.
    for (CXMLBaseType* alternative : fAlternatives) {
        if (alternative != nullptr)
            alternative->Write(pretty, depth, stream);
    }
}

void CXMLChoice::WriteEndTag(bool, int32_t, CRandomAccessStream_AC&) {}

void CXMLChoice::WriteAttribute(CRandomAccessStream_AC& stream)
{
    for (CXMLBaseType* alternative : fAlternatives) {
        if (alternative != nullptr)
            alternative->WriteAttribute(stream);
    }
}

bool CXMLChoice::IsEmpty()
{
    return AllEmpty(fAlternatives);
}

// Exactly one alternative must be present; none is accepted only when the choice is optional.
// Errors inside the alternatives are collected before that count, so the text can hold both kinds.
bool CXMLChoice::Validate(std::string& errorText)
{
    bool alternativesValid = true;
    for (CXMLBaseType* alternative : fAlternatives) {
        if (alternative == nullptr) // still to be made: absent
            continue;
        // A repeated alternative without occurrences is an absent one: its
        // minimum applies only once it is chosen.
        const auto* repeated = dynamic_cast<const CXMLMultipleOccurence*>(alternative);
        if (repeated != nullptr && repeated->GetElements().empty())
            continue;
        alternativesValid = alternative->Validate(errorText) && alternativesValid;
    }
    const auto present = std::count_if(fAlternatives.begin(), fAlternatives.end(),
                                       [](CXMLBaseType* a) { return a != nullptr && a->IsPresent(); });
    if (present == 1)
        return alternativesValid;
    if (present > 1) {
        AppendXMLValidationError(this, errorText, "XMLValidationBadChoiceMore");
        return false;
    }
    if (fOptional)
        return alternativesValid;
    AppendXMLValidationError(this, errorText, "XMLValidationBadChoiceNone");
    return false;
}

std::string CXMLChoice::GetName()
{
    // Without alternatives the parent's name stands in. Otherwise first and last are joined: A, B,
    // C give "A-C", and a single A gives "A-A". Asking for the name can create those two nodes.
    if (fAlternatives.empty())
        return fParent != nullptr ? fParent->GetName() : std::string();
    return GetAlternativeAt(0)->GetName() + "-" + GetAlternativeAt(fAlternatives.size() - 1)->GetName();
}

void CXMLChoice::Read(CRandomAccessStream_AC& stream)
{
    ReadContent(stream);
}

void CXMLChoice::ReadContent(CRandomAccessStream_AC& stream)
{
    bool anyRead = false;
    // Every alternative is tried, even after one was read, so that content holding A and then B
    // fills both and Validate can report too many. No match raises no error here either; Validate
    // reports it.
    for (std::size_t i = 0; i < fAlternatives.size(); ++i) {
        CXMLBaseType* alternative = GetAlternativeAt(i);
        const int32_t before = stream.GetPosition();
        bool read = false;
        try {
            SkipXMLCharacterData(stream);
            // Taken after the text is skipped, so that skipped text alone does not count as a read
            // alternative. On failure the position goes back to before that text.
            const int32_t start = stream.GetPosition();
            alternative->Read(stream);
            read = stream.GetPosition() != start;
        } catch (...) {
            read = false;
        }
        if (read)
            anyRead = true;
        else
            stream.SetPosition(before);
    }
    if (anyRead)
        SkipXMLCharacterData(stream);
}

void CXMLChoice::AddAlternative(CXMLBaseType* alternative)
{
    if (alternative == nullptr)
        return;
    // Set for each alternative, because those not chosen must be allowed to be absent.
    alternative->SetOptional(true);
    AdoptChild(*this, fAlternatives, alternative);
}

void CXMLChoice::AddAlternativeOnDemand(const XMLElementFactory* factories)
{
    AddPlaceOnDemand(fAlternatives, fFactories, factories);
}

CXMLBaseType* CXMLChoice::GetAlternativeAt(std::size_t index) const
{
    return NodeAtPlace(const_cast<CXMLChoice&>(*this), fAlternatives, fFactories, index);
}

// ---------------------------------------------------------------------------
// CXMLMultipleOccurence

CXMLMultipleOccurence::CXMLMultipleOccurence(Factory factory) : fFactory(factory) {}

CXMLMultipleOccurence::~CXMLMultipleOccurence()
{
    DeleteAll(fOccurrences);
}

int32_t CXMLMultipleOccurence::GetApproxDataSize()
{
    if (!MustWrite())
        return 0;
    return ClampSize(SumOfEstimates(fOccurrences));
}

void CXMLMultipleOccurence::WriteContent(bool pretty, int32_t depth, CRandomAccessStream_AC& stream)
{
    // No null check is needed: AddElement refuses null, and this list has no places made on
    // demand.
    for (CXMLBaseType* occurrence : fOccurrences)
        occurrence->Write(pretty, depth, stream);
}

void CXMLMultipleOccurence::WriteAttribute(CRandomAccessStream_AC& stream)
{
    for (CXMLBaseType* occurrence : fOccurrences)
        occurrence->WriteAttribute(stream);
}

bool CXMLMultipleOccurence::IsEmpty()
{
    return AllEmpty(fOccurrences);
}

void CXMLMultipleOccurence::AppendOccursError(std::string& errorText, const char* relation, int32_t bound)
{
    // The values are name, count, relation and bound: three occurrences with a maximum of two give
    // the name, "3", "<=" and "2".
    AppendXMLErrorLine(errorText, ComposeXMLText("XMLValidationMultipleOccurs",
                                                 {GetName(), std::to_string(fOccurrences.size()), relation,
                                                  std::to_string(bound)}));
}

bool CXMLMultipleOccurence::Validate(std::string& errorText)
{
    bool valid = true;
    const auto count = static_cast<int64_t>(fOccurrences.size());
    // The minimum is checked without asking for presence, which is why CXMLChoice::Validate leaves
    // out a list without occurrences. The occurrences themselves are validated even when their
    // number is wrong.
    if (count < fMinOccurs) {
        AppendOccursError(errorText, ">=", fMinOccurs);
        valid = false;
    } else if (count > fMaxOccurs) {
        AppendOccursError(errorText, "<=", fMaxOccurs);
        valid = false;
    }
    return ValidateAll(fOccurrences, errorText) && valid;
}

std::string CXMLMultipleOccurence::GetName()
{
    // The name comes from a throwaway element, so it is known before any occurrence exists.
    // Without a factory it is empty.
    const std::unique_ptr<CXMLBaseType> prototype(CreateElement());
    return prototype != nullptr ? prototype->GetName() : std::string();
}

const char* CXMLMultipleOccurence::GetNamespace()
{
    return fParent != nullptr ? fParent->GetNamespace() : "";
}

// The caller owns the new element. Null, from a missing factory or from the factory itself, makes
// Read raise the memory error.
CXMLBaseType* CXMLMultipleOccurence::CreateElement()
{
    return fFactory != nullptr ? fFactory() : nullptr;
}

void CXMLMultipleOccurence::Read(CRandomAccessStream_AC& stream)
{
    // Reads until an attempt fails or finds nothing. fMaxOccurs is not applied here; surplus
    // occurrences are kept and Validate reports them.
    for (;;) {
        SkipXMLCharacterData(stream);
        const int32_t before = stream.GetPosition();
        // Each attempt needs a fresh element. The pointer deletes the last, unused one on leaving
        // the loop; release hands a successful one to the list.
        std::unique_ptr<CXMLBaseType> occurrence(CreateElement());
        if (occurrence == nullptr)
            ThrowACMemFullError();
        try {
            occurrence->Read(stream);
        } catch (const CException_AC& failure) {
            // Data that ends inside the occurrence: what was read of it stays,
            // so that a cut document still gives its earlier content.
            if (failure.GetError() == ACErr::kEndOfData) {
                AddElement(occurrence.release());
                throw;
            }
            // Any other failure ends the repetition quietly, with the position in front of the
            // element that did not fit, for the next reader.
            stream.SetPosition(before);
            break;
        } catch (...) {
            stream.SetPosition(before);
            break;
        }
        // Without this check an element that reads nothing would be added again and again without
        // end.
        if (stream.GetPosition() == before)
            break;
        AddElement(occurrence.release());
    }
    SkipXMLCharacterData(stream);
}

void CXMLMultipleOccurence::AddElement(CXMLBaseType* occurrence)
{
    if (occurrence != nullptr)
        AdoptChild(*this, fOccurrences, occurrence);
}

// ---------------------------------------------------------------------------
// CXMLSkipElement

CXMLSkipElement::CXMLSkipElement() : CXMLSkipElement(0) {}

CXMLSkipElement::CXMLSkipElement(int32_t depth) : CXMLTag(""), fDepth(depth)
{
    fOptional = true;
}

std::string CXMLSkipElement::ReadTagName(CRandomAccessStream_AC& stream)
{
    std::string name = CXMLTag::ReadTagName(stream);
    // The first name read is kept; a later call still returns what it read but does not replace
    // it.
    if (fName.empty())
        fName = name;
    return name;
}

void CXMLSkipElement::ReadContent(CRandomAccessStream_AC& stream)
{
    for (;;) {
        SkipXMLCharacterData(stream);
        SkipXMLWhiteSpace(stream);
        // After text and white space only a tag may follow. Otherwise the position steps back onto
        // the offending character before the exception is thrown.
        if (stream.ReadChar() != '<') {
            StepBack(stream);
            throw CXMLReadException(this, XMLParserError::kUnknownSyntax);
        }
        const bool endTag = stream.ReadChar() == '/';
        // Undoes the two reads, so that either the end tag or the nested element is read from its
        // '<'.
        stream.SetPosition(stream.GetPosition() - 2);
        if (endTag)
            return;
        // Limits the recursion, as each level of nesting uses stack. Depth starts at 0, so the
        // deepest element accepted has depth kMaxXMLSkipDepth - 1, and a child inside it fails.
        if (fDepth + 1 >= kMaxXMLSkipDepth)
            throw CXMLReadException(this, XMLParserError::kNestingTooDeep);
        CXMLSkipElement nested(fDepth + 1);
        nested.Read(stream);
    }
}

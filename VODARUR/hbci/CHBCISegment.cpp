/*
 * Implements the common behaviour of HBCI segments: the segment head, orders, partly answered
 * queries, bank answers and collective orders. A segment holds its head as first member and the
 * concrete class appends its own elements, so the order of the AddElement calls fixes the
 * positions used for field names and element texts. Questions about status, error text and
 * matching answers go through a process-wide link to the message layer, with fixed fallbacks when
 * the link or the message is missing. Answers find their order through the same link and keep the
 * continuation index and answer count there. Collective orders share reference-counted items and
 * build their payload from them in Prepare, which PrepareOnce guards with a flag.
 */
#include "CHBCISegment.h"

#include <atomic>
#include <string>
#include <string_view>

#include "CHBCICallback.h"
#include "CHBCIJobAccess.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCIUser.h"
#include "UHBCIText.h"

namespace {

// Process-wide and not owned: nothing here deletes the link, so whoever installs it must keep it
// alive until it has been replaced or removed.
std::atomic<CHBCISegmentNachrichtLink*> gNachrichtLink{nullptr};

// The link and the message of `segment`, or nulls when either is missing.
struct MessageAccess {
    const CHBCISegmentNachrichtLink* link = nullptr;
    const CHBCINachricht* message = nullptr;
    explicit operator bool() const { return link != nullptr && message != nullptr; }
};

// Loads the link once and hands it out with the message, so a caller tests and uses the same
// pointer even if the link is exchanged in between. The message is a plain pointer as well; the
// result is meant for immediate use, not for storing.
MessageAccess AccessMessage(const CHBCISegment& segment)
{
    MessageAccess access;
    access.link = gNachrichtLink.load(std::memory_order_acquire);
    if (access.link != nullptr)
        access.message = segment.GetNachricht();
    return access;
}

// The index-th part (1-based) of `text` split at `separator`; the last part
// when there are fewer.
std::string_view NthPart(std::string_view text, char separator, int32_t index)
{
    std::size_t begin = 0;
    for (int32_t part = 1; part < index; ++part) {
        const std::size_t next = text.find(separator, begin);
        if (next == std::string_view::npos)
            break;
        begin = next + 1;
    }
    const std::size_t end = text.find(separator, begin);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// Copies `part` into the result, so the view may point into a buffer of the caller that ends with
// the call.
CStr255_AC WithSegmentName(const CHBCISegment& segment, bool withSegmentName, std::string_view part)
{
    std::string result;
    if (withSegmentName) {
        result.append(segment.GetLocalizedName().View());
        result.push_back('-');
    }
    result.append(part);
    return CStr255_AC(std::string_view(result));
}

} // namespace

CHBCISegmentNachrichtLink* SetSegmentNachrichtLink(CHBCISegmentNachrichtLink* link)
{
    // The release half publishes the link object's contents to threads that load the pointer with
    // acquire; the returned old pointer lets a caller put it back later.
    return gNachrichtLink.exchange(link, std::memory_order_acq_rel);
}

CHBCISegmentNachrichtLink* GetSegmentNachrichtLink()
{
    return gNachrichtLink.load(std::memory_order_acquire);
}

// The 4 passed to the base is the number of member slots and must match the AddElement calls in
// AddMembers. The reference number gets no starting value, unlike number and version.
CHBCISegmentHeader::CHBCISegmentHeader(CHBCIElement* parent, int32_t elementType, int32_t status,
                                       const char* segmentCode, int32_t segmentNumber, int32_t segmentVersion)
    : CHBCIMVEElement(parent, elementType, status, 4),
      fSegmentCode(this, ':', 0, 0, 6, segmentCode != nullptr ? segmentCode : ""),
      fSegmentNumber(this, ':', 0, 1, 3, segmentNumber),
      fSegmentVersion(this, ':', 0, 1, 3, segmentVersion),
      fBezugsSegmentNumber(this, ':', 1, 1, 3)
{
    AddMembers();
}

CHBCISegmentHeader::CHBCISegmentHeader(const CHBCISegmentHeader& other)
    : CHBCIMVEElement(other),
      fSegmentCode(other.fSegmentCode),
      fSegmentNumber(other.fSegmentNumber),
      fSegmentVersion(other.fSegmentVersion),
      fBezugsSegmentNumber(other.fBezugsSegmentNumber)
{
    // The list must hold this object's own members, so the copy registers them itself just as the
    // first constructor does.
    AddMembers();
}

CHBCISegmentHeader::~CHBCISegmentHeader() = default;

// The order is the written order code:number:version:reference. Changing it changes the head's
// format, and calling this twice on one head would register the members twice.
void CHBCISegmentHeader::AddMembers()
{
    AddElement(&fSegmentCode);
    AddElement(&fSegmentNumber);
    AddElement(&fSegmentVersion);
    AddElement(&fBezugsSegmentNumber);
}

void CHBCISegmentHeader::SetSegmentCode(const CStr255_AC& code)
{
    fSegmentCode.SetValue(code.Pascal());
}

// For code HKPRO in version 4 the line ends in "HKPRO-4" and a carriage return; the segment number
// is left out.
std::string CHBCISegmentHeader::GetDescription(const std::string& prefix) const
{
    std::string text = prefix;
    text.append(fSegmentCode.GetFieldName(false).View());
    text.append(": ");
    text.append(GetSegmentCode().View());
    text.push_back('-');
    text.append(std::to_string(GetSegmentVersion()));
    text.push_back('\r');
    return text;
}

// Each level adds the slots it needs to the capacity it was given. A date-range query with 3
// elements of its own asks for 3 + 2 dates + 2 continuation elements + 1 head = 8.
CHBCISegment::CHBCISegment(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                           int32_t segmentVersion, int32_t memberCapacity)
    : CHBCIMVEElement(parent, elementType, status, memberCapacity + 1),
      fHeader(this, '(', 0, segmentCode, 0, segmentVersion)
{
    AddElement(&fHeader);
}

// The prepared flag travels with the copy, so PrepareOnce does nothing on a copy of a prepared
// segment. A concrete class must therefore copy whatever its Prepare has built.
CHBCISegment::CHBCISegment(const CHBCISegment& other)
    : CHBCIMVEElement(other),
      MRefCountable_AC(),
      fHeader(other.fHeader),
      fAntwortCounter(other.fAntwortCounter),
      fPrepared(other.fPrepared)
{
    AddElement(&fHeader);
}

CHBCISegment& CHBCISegment::operator=(const CHBCISegment& other)
{
    if (this == &other)
        return *this;
    // Assigns through CHBCIElement and not through CHBCIMVEElement, so that this step leaves the
    // member list alone, which has to keep pointing at this object's own elements. Derived classes
    // assign their further elements themselves.
    CHBCIElement::operator=(other);
    // The head's own assignment operator is deleted, so its element part and the wanted members
    // are assigned one by one.
    static_cast<CHBCIElement&>(fHeader) = static_cast<const CHBCIElement&>(other.fHeader);
    fHeader.fSegmentCode = other.fHeader.fSegmentCode;
    fHeader.fSegmentNumber = other.fHeader.fSegmentNumber;
    fHeader.fBezugsSegmentNumber = other.fHeader.fBezugsSegmentNumber;
    fAntwortCounter = other.fAntwortCounter;
    fPrepared = other.fPrepared;
    return *this;
}

CHBCISegment::~CHBCISegment() = default;

CStr255_AC CHBCISegment::AsString() const
{
    return CStr255_AC();
}

// Turns the element into a (data element, group element) position and looks the name up by that
// position. `forReport` decides only whether the segment name is put in front.
CStr255_AC CHBCISegment::GetFieldNameForElement(const CHBCIElement* child, bool forReport) const
{
    if (child == this)
        return GetLocalizedName();
    if (child == nullptr)
        return CStr255_AC();
    int32_t de = 0;
    int32_t gd = 0;
    if (!GetElementPositionForFieldName(de, gd, child))
        return CStr255_AC();
    return GetFieldNameForPosition(de, gd, forReport);
}

std::string CHBCISegment::GetDescription(const std::string& prefix) const
{
    std::string text(GetLocalizedName().View());
    text.append(":\r");
    text.append(CHBCIMVEElement::GetDescription("   " + prefix));
    return text;
}

CHBCISegment* CHBCISegment::GetSegment()
{
    return this;
}

const CHBCISegment* CHBCISegment::GetSegment() const
{
    return this;
}

void CHBCISegment::Prepare() {}

int32_t CHBCISegment::GetBezugsIndex() const
{
    return 1;
}

void CHBCISegment::SetBezugsIndex(int32_t) {}

CStr255_AC CHBCISegment::GetErrorText() const
{
    if (const MessageAccess access = AccessMessage(*this))
        return access.link->GetErrorText(*access.message, *this);
    // A segment outside a message still gets a readable text, so callers such as
    // GetErrorTextForCode need no check of their own.
    return GetHBCIText(HBCISegmentText::kStatusGroup, HBCISegmentText::kNoErrorText);
}

CStr255_AC CHBCISegment::GetErrorTextForCode(int32_t code) const
{
    // These two codes bring no text of their own into the result; the return messages of the
    // segment's message decide instead.
    if (code == 0 || code == ACErr::kAssertion)
        return GetErrorText();
    CStr255_AC text = GetHBCIText(HBCISegmentText::kStatusGroup, HBCISegmentText::kErrorWithCode);
    const CStr255_AC errorText = GetHBCIErrorText(code);
    ReplacePlaceholder(text.Pascal(), errorText.Pascal(), "^0");
    return text;
}

int32_t CHBCISegment::GetInternExecutionStatus() const
{
    if (const MessageAccess access = AccessMessage(*this))
        return access.link->GetInternExecutionStatus(*access.message, *this);
    return HBCIExecutionStatus::kFailed;
}

// The fallback is "failed", so a segment without a message or link is never taken for executed;
// ReportExecutionStatus then goes down its error-text branch.
int32_t CHBCISegment::GetExecutionStatus() const
{
    if (const MessageAccess access = AccessMessage(*this))
        return access.link->GetExecutionStatus(*access.message, *this);
    return HBCIExecutionStatus::kFailed;
}

bool CHBCISegment::IsEinzelPostenInSammlerForRueckmeldungsParameter(const CStr255_AC&) const
{
    return false;
}

// The host only learns that a TAN was used: handing the TAN itself to the
// host as status text would put it into status lines and logs in clear.
void CHBCISegment::ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode)
{
    const int32_t status = GetExecutionStatus();
    CStr255_AC text;
    // The status decides before the error code is looked at: an executed order ignores
    // `errorCode`. Without a message and with code 0, the status is 3 and the text comes from
    // GetErrorText, that is 9003/22.
    if (status != HBCIExecutionStatus::kExecuted) {
        text = GetErrorTextForCode(errorCode);
    } else if (job != nullptr && job->IsPINTANJob()) {
        // The text stays empty when the first signature has no TAN, and likewise for executed
        // orders of other job types or without a job.
        const MessageAccess access = AccessMessage(*this);
        if (access && access.link->FirstSignatureHasTAN(*access.message))
            text = CStr255_AC(CHBCIProtokollHandler::kMaskedTAN);
    }
    ReportStatusToHost(job, status, text);
}

void CHBCISegment::ReportNotExecuted(CHBCIJobAccess* job)
{
    ReportStatusToHost(job, HBCIExecutionStatus::kNotExecuted,
                       GetHBCIText(HBCISegmentText::kElementGroup, HBCISegmentText::kNotExecuted));
}

void CHBCISegment::ReportStatusToHost(CHBCIJobAccess* job, int32_t status, const CStr255_AC& text)
{
    // These defaults are what the host receives when the job is null or has no user: country 0 and
    // "0" for both bank code and user ID.
    int32_t countryCode = 0;
    CKreditinstitutsCode bankCode("0");
    CStr255_AC userID("0");
    if (const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr) {
        countryCode = user->GetCountryCode();
        bankCode = user->GetBankCode();
        userID = user->GetUserID();
    }
    // The cast checks the concrete object, so the base class can tell the host about a collective
    // order without a virtual method for it.
    const bool isSammler = dynamic_cast<const CHBCISammlerAuftrag*>(this) != nullptr;
    CHBCICallback::GetInstance().ReportStatus(countryCode, bankCode, userID, GetRefCon(), IsExternRefCon(), status,
                                              isSammler, text);
}

void* CHBCISegment::GetRefCon() const
{
    return nullptr;
}

bool CHBCISegment::IsExternRefCon() const
{
    return false;
}

void CHBCISegment::SetAufsetzPunkt(const CStr255_AC&) {}

CHBCIAuftragsSegment* CHBCISegment::CreateFollowUpSegment()
{
    return nullptr;
}

CHBCISegment* CHBCISegment::CloneSegment() const
{
    return Clone();
}

// The flag is set after Prepare returns, so IsPrepared is still false while the data is being
// built, and a Prepare that throws can be tried again. Calling Prepare directly does not set the
// flag.
void CHBCISegment::PrepareOnce()
{
    if (fPrepared)
        return;
    Prepare();
    fPrepared = true;
}

// The table entry names the head and every data element, separated by '+',
// and the group elements of a group, separated by ':'. Positions beyond the
// entry take its last part, so a trailing repeated element keeps its name.
CStr255_AC CHBCISegment::GetFieldNameForPosition(int32_t de, int32_t gd, bool withSegmentName) const
{
    // Positions count from 1 with the head as 1. For an entry "Kopf+Konto:BLZ+Betrag", (2, 2)
    // gives "BLZ", (2, 0) the whole "Konto:BLZ", and (5, 0) the last part "Betrag".
    if (de > 0) {
        char entry[2048];
        if (FindHBCISegmentText(entry, sizeof entry, GetSegmentCode().Pascal(), GetSegmentVersion())) {
            std::string_view part = NthPart(entry, '+', de);
            if (gd > 0)
                part = NthPart(part, ':', gd);
            // `part` still points into the local `entry` buffer, so the text has to be built here,
            // before the buffer goes out of scope.
            return WithSegmentName(*this, withSegmentName, part);
        }
    }
    // (0, 0) stands for the segment itself, which has no position to show.
    if (de == 0 && gd == 0)
        return withSegmentName ? GetLocalizedName() : CStr255_AC();
    // Without a table entry the position serves as the name: (2, 3) becomes "2:3", or the segment
    // name, '-' and "2:3".
    std::string position = std::to_string(de);
    if (gd != 0) {
        position.push_back(':');
        position.append(std::to_string(gd));
    }
    return WithSegmentName(*this, withSegmentName, position);
}

// Uses a comma where the field-name fallback uses a colon: data element 3 gives "3", its second
// group element "3,2".
CStr255_AC CHBCISegment::GetElementPositionText(const CHBCIElement* element) const
{
    if (element == nullptr || element == this)
        return CStr255_AC();
    int32_t de = 0;
    int32_t gd = 0;
    if (!GetElementPosition(de, gd, element))
        return CStr255_AC();
    std::string text = std::to_string(de);
    if (gd != 0) {
        text.push_back(',');
        text.append(std::to_string(gd));
    }
    return CStr255_AC(std::string_view(text));
}

// Goes from position to element, the opposite way of GetElementPositionText. A position that leads
// to nothing or back to the segment itself gives an empty text, so callers cannot tell it from an
// empty element.
CStr255_AC CHBCISegment::GetElementText(int32_t de, int32_t gd) const
{
    int32_t remainingDE = de;
    int32_t remainingGD = gd;
    const CHBCIElement* element = FindElementForPosition(remainingDE, remainingGD);
    if (element == nullptr || element == this)
        return CStr255_AC();
    return element->AsString();
}

CStr255_AC CHBCISegment::GetLocalizedName() const
{
    return GetLocalizedSegmentName(GetSegmentCode());
}

CStr255_AC GetLocalizedSegmentName(const CStr255_AC& segmentCode)
{
    return GetHBCISegmentText(segmentCode.Pascal());
}

CHBCIAuftragsVisitorSegment::~CHBCIAuftragsVisitorSegment() = default;

CHBCIAuftragsSegment::CHBCIAuftragsSegment(CHBCIElement* parent, int32_t elementType, int32_t status,
                                           const char* segmentCode, int32_t segmentVersion, int32_t memberCapacity)
    : CHBCIAuftragsVisitorSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity)
{
}

// Copies the host's reference pointer, not what it points to. The original and the copy then share
// it, and neither frees it.
CHBCIAuftragsSegment::CHBCIAuftragsSegment(const CHBCIAuftragsSegment& other)
    : CHBCIAuftragsVisitorSegment(other), fRefCon(other.fRefCon), fExternRefCon(other.fExternRefCon)
{
}

CHBCIAuftragsSegment& CHBCIAuftragsSegment::operator=(const CHBCIAuftragsSegment& other)
{
    CHBCIAuftragsVisitorSegment::operator=(other);
    fRefCon = other.fRefCon;
    fExternRefCon = other.fExternRefCon;
    return *this;
}

CHBCIAuftragsSegment::~CHBCIAuftragsSegment() = default;

void* CHBCIAuftragsSegment::GetRefCon() const
{
    return fRefCon;
}

bool CHBCIAuftragsSegment::IsExternRefCon() const
{
    return fExternRefCon;
}

CStr255_AC CHBCIAuftragsSegment::GetGeschaeftsvorfallKennung() const
{
    return GetSegmentCode();
}

void CHBCIAuftragsSegment::SetRefCon(void* refCon, bool isExtern)
{
    fRefCon = refCon;
    fExternRefCon = isExtern;
}

bool CHBCIAuftragsSegment::MustCreateSammler() const
{
    return false;
}

bool CHBCIAuftragsSegment::UsesBankParameterOption() const
{
    return false;
}

bool CHBCIAuftragsSegment::IsPINAenderung() const
{
    return false;
}

bool CHBCIAuftragsSegment::NeedsAntwortSegment() const
{
    return false;
}

CHBCISegment* CHBCIAuftragsSegment::FindAntwortSegment() const
{
    if (const MessageAccess access = AccessMessage(*this))
        return access.link->FindAntwortSegment(*access.message, *this);
    return nullptr;
}

CHBCISegment* CHBCIAuftragsSegment::FindAntwortSegmentByIndex(int32_t antwortIndex) const
{
    if (const MessageAccess access = AccessMessage(*this))
        return access.link->FindAntwortSegmentByIndex(*access.message, *this, antwortIndex);
    return nullptr;
}

// Unlike the two searches above, this one does not pass the order on, so the segment found may
// answer another order of the same message. Callers that need the answer to this very order must
// use the other searches.
CHBCISegment* CHBCIAuftragsSegment::FindAntwortSegmentByCode(const CStr255_AC& segmentCode,
                                                             int32_t antwortIndex) const
{
    if (const MessageAccess access = AccessMessage(*this))
        return access.link->FindAntwortSegmentByCode(*access.message, segmentCode, antwortIndex);
    return nullptr;
}

// Only reserves the slots. The two elements are not appended here because the concrete class's own
// elements come before them and do not exist yet at this point.
CHBCIAufsetzSegment::CHBCIAufsetzSegment(CHBCIElement* parent, int32_t elementType, int32_t status,
                                         const char* segmentCode, int32_t segmentVersion, int32_t memberCapacity)
    : CHBCIAuftragsSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity + 2),
      fMaxEintraege(this, '+', 1, 1, 4),
      fAufsetzpunkt(this, '+', 1, 0, 35)
{
}

CHBCIAufsetzSegment::CHBCIAufsetzSegment(const CHBCIAufsetzSegment& other)
    : CHBCIAuftragsSegment(other),
      fMaxEintraege(other.fMaxEintraege),
      fAufsetzpunkt(other.fAufsetzpunkt),
      fBezugsIndex(other.fBezugsIndex)
{
    // The elements were copied from another segment, so their parent is set explicitly to the new
    // one.
    fMaxEintraege.SetParent(this);
    fAufsetzpunkt.SetParent(this);
}

CHBCIAufsetzSegment::~CHBCIAufsetzSegment() = default;

// A concrete class calls this once per constructor, the copy constructor included, after appending
// its own elements; otherwise the two fields are not in the member list or sit at the wrong
// position.
void CHBCIAufsetzSegment::AddAufsetzElements()
{
    AddElement(&fMaxEintraege);
    AddElement(&fAufsetzpunkt);
}

// A maximum of 0 entries would ask the bank for nothing; the bank rejects
// it, so it is caught before sending.
bool CHBCIAufsetzSegment::IsValid(bool checkFlag)
{
    bool valid = true;
    // Only a maximum that is set is checked: 0 or a negative number fails, 1 passes, and a missing
    // one is left to the general element checks.
    if (IsAvailable() && fMaxEintraege.IsAvailable() && fMaxEintraege.GetValue() < 1) {
        fMaxEintraege.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC(">0"),
                                         HBCISegmentText::kMaxEntriesBelowOne);
        valid = false;
    }
    // The base check stands on the left of && so that it runs even when the maximum was already
    // rejected, and one pass reports the errors of both.
    return CHBCIAuftragsSegment::IsValid(checkFlag) && valid;
}

int32_t CHBCIAufsetzSegment::GetBezugsIndex() const
{
    return fBezugsIndex;
}

// Answer segments also write here through CHBCIAntwortSegment::SetBezugsIndex. An order that is
// not derived from this class ignores the call and stays at 1.
void CHBCIAufsetzSegment::SetBezugsIndex(int32_t index)
{
    fBezugsIndex = index;
}

void CHBCIAufsetzSegment::SetAufsetzPunkt(const CStr255_AC& aufsetzPunkt)
{
    fAufsetzpunkt.SetValue(aufsetzPunkt.Pascal());
}

CHBCIBestandsAbfrageSegment::~CHBCIBestandsAbfrageSegment() = default;

CHBCIBestandsAbfrageWithDateRangeSegment::CHBCIBestandsAbfrageWithDateRangeSegment(
    CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode, int32_t segmentVersion,
    int32_t memberCapacity)
    : CHBCIBestandsAbfrageSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity + 2),
      fVonDatum(this, '+', 1),
      fBisDatum(this, '+', 1)
{
}

CHBCIBestandsAbfrageWithDateRangeSegment::CHBCIBestandsAbfrageWithDateRangeSegment(
    const CHBCIBestandsAbfrageWithDateRangeSegment& other)
    : CHBCIBestandsAbfrageSegment(other), fVonDatum(other.fVonDatum), fBisDatum(other.fBisDatum)
{
    fVonDatum.SetParent(this);
    fBisDatum.SetParent(this);
}

CHBCIBestandsAbfrageWithDateRangeSegment::~CHBCIBestandsAbfrageWithDateRangeSegment() = default;

// As with AddAufsetzElements, the concrete class calls this itself at the place where its format
// has the dates.
void CHBCIBestandsAbfrageWithDateRangeSegment::AddDateRangeElements()
{
    AddElement(&fVonDatum);
    AddElement(&fBisDatum);
}

void CHBCIBestandsAbfrageWithDateRangeSegment::MergeDateRange(const CHBCIBestandsAbfrageSegment& other)
{
    const auto* ranged = dynamic_cast<const CHBCIBestandsAbfrageWithDateRangeSegment*>(&other);
    if (ranged == nullptr)
        return;
    // Comparing the packed values relies on them growing with the date.
    const auto packed = [](const CHBCIDate& date) { return date.GetDate().GetLong(); };
    // The two ends are merged independently. A range from the 10th to the 20th merged with one
    // from the 5th to the 15th becomes the 5th to the 20th: the start moves back and the end
    // stays. Equal dates change nothing.
    if (!fVonDatum.IsAvailable()) {
        fVonDatum.SetDate(ranged->fVonDatum.GetDate());
    } else if (ranged->fVonDatum.IsAvailable() && packed(ranged->fVonDatum) < packed(fVonDatum)) {
        fVonDatum.SetDate(ranged->fVonDatum.GetDate());
    }
    if (!fBisDatum.IsAvailable()) {
        fBisDatum.SetDate(ranged->fBisDatum.GetDate());
    } else if (ranged->fBisDatum.IsAvailable() && packed(ranged->fBisDatum) > packed(fBisDatum)) {
        fBisDatum.SetDate(ranged->fBisDatum.GetDate());
    }
}

CHBCIAntwortSegment::CHBCIAntwortSegment(CHBCIElement* parent, int32_t elementType, int32_t status,
                                         const char* segmentCode, int32_t segmentVersion, int32_t memberCapacity)
    : CHBCISegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity)
{
}

CHBCIAntwortSegment::CHBCIAntwortSegment(const CHBCIAntwortSegment& other)
    : CHBCISegment(other), fAntwortIndex(other.fAntwortIndex)
{
}

CHBCIAntwortSegment& CHBCIAntwortSegment::operator=(const CHBCIAntwortSegment& other)
{
    CHBCISegment::operator=(other);
    fAntwortIndex = other.fAntwortIndex;
    return *this;
}

CHBCIAntwortSegment::~CHBCIAntwortSegment() = default;

// Asks the link anew on each call and stores nothing, so the result follows the message the answer
// currently belongs to.
CHBCISegment* CHBCIAntwortSegment::GetAuftragsSegment() const
{
    if (const MessageAccess access = AccessMessage(*this))
        return access.link->FindAuftragsSegment(*access.message, *this);
    return nullptr;
}

// An answer keeps no continuation index of its own; it reads and writes the one of its order, so
// several answers to one order see the same value.
int32_t CHBCIAntwortSegment::GetBezugsIndex() const
{
    const CHBCISegment* order = GetAuftragsSegment();
    return order != nullptr ? order->GetBezugsIndex() : 1;
}

void CHBCIAntwortSegment::SetBezugsIndex(int32_t index)
{
    if (CHBCISegment* order = GetAuftragsSegment())
        order->SetBezugsIndex(index);
}

bool CHBCIAntwortSegment::NeedsAcknowledgement() const
{
    return false;
}

// The order's counter starts at 0, so its first answer gets index 1 and the second gets 2. Call it
// once per answer, since a second call counts the same answer again. Without an order the index
// keeps its current value.
void CHBCIAntwortSegment::NextBezugsIndex()
{
    if (CHBCISegment* order = GetAuftragsSegment())
        fAntwortIndex = order->IncrementAntwortCounter();
}

void CHBCIAntwortSegment::Finish(CHBCIJob*) {}

// The items themselves are shared, not cloned, so a change to an item shows in both collective
// orders. List positions run from 1 to the count, here and in the loops below.
CHBCISammlerAuftrag::CHBCISammlerAuftrag(const CHBCISammlerAuftrag& other) : CHBCIAuftragsSegment(other)
{
    for (int32_t index = 1; index <= other.fEinzelPosten.GetCount(); ++index)
        fEinzelPosten.Add(other.fEinzelPosten.At(index));
}

// Runs before the list member is destroyed, so the items are still referenced while the loop
// touches them.
CHBCISammlerAuftrag::~CHBCISammlerAuftrag()
{
    for (int32_t index = 1; index <= fEinzelPosten.GetCount(); ++index) {
        CHBCIAuftragsSegment* item = fEinzelPosten.At(index);
        // Items taken over by a copy or added to another collective order later can have a
        // different parent; that link must survive the end of this object.
        if (item->GetParent() == this)
            item->SetParent(nullptr);
    }
}

// Without items only the order's own elements decide, so an empty collective order can be valid
// here.
bool CHBCISammlerAuftrag::IsValid(bool checkFlag)
{
    bool valid = true;
    for (int32_t index = 1; index <= fEinzelPosten.GetCount(); ++index) {
        if (!fEinzelPosten.At(index)->IsValid(checkFlag))
            valid = false;
    }
    if (!CHBCIAuftragsSegment::IsValid(checkFlag))
        valid = false;
    return valid;
}

void CHBCISammlerAuftrag::Prepare()
{
    // The payload has to be built first so that the base class's preparation already sees it.
    // Derived classes supply the content by overriding BuildSammlerData.
    BuildSammlerData();
    CHBCIAuftragsSegment::Prepare();
}

int32_t CHBCISammlerAuftrag::GetApproxDataSize() const
{
    // Sums in 64 bits: two items of 1,500,000,000 bytes would overflow 32 bits, but here the sum
    // is capped at INT32_MAX.
    const int64_t own = CHBCIAuftragsSegment::GetApproxDataSize();
    // After preparation the payload is part of the own elements, so adding the items would count
    // them twice. Before it, 200 bytes of own elements, a frame of 100 and three items of 300 give
    // 1200.
    if (IsPrepared())
        return static_cast<int32_t>(own);
    int64_t size = own + GetHeaderTrailerSize();
    for (int32_t index = 1; index <= fEinzelPosten.GetCount(); ++index)
        size += fEinzelPosten.At(index)->GetApproxDataSize();
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

void CHBCISammlerAuftrag::BuildSammlerData() {}

int32_t CHBCISammlerAuftrag::GetHeaderTrailerSize() const
{
    return 0;
}

CStr255_AC CHBCISammlerAuftrag::GetReferenzNummer()
{
    return CStr255_AC();
}

CHBCISammlerAuftrag* CHBCISammlerAuftrag::GetSammlerAuftrag()
{
    return this;
}

const CHBCISammlerAuftrag* CHBCISammlerAuftrag::GetSammlerAuftrag() const
{
    return this;
}

// Add the items before PrepareOnce: adding does not reset the prepared flag, so a later item would
// not get into the payload. Duplicates are not checked; an item added twice is listed twice.
void CHBCISammlerAuftrag::AddEinzelPosten(CHBCIAuftragsSegment* item)
{
    if (item == nullptr)
        return;
    fEinzelPosten.Add(item);
    item->SetParent(this);
}

// Compares addresses, not contents, so an equal clone is not found. The 0 for "not found" can go
// straight into GetEinzelPostenAt, which answers it with null.
int32_t CHBCISammlerAuftrag::GetEinzelPostenIndex(const CHBCIAuftragsSegment* item) const
{
    for (int32_t index = 1; index <= fEinzelPosten.GetCount(); ++index) {
        if (fEinzelPosten.At(index) == item)
            return index;
    }
    return 0;
}

CHBCIAuftragsSegment* CHBCISammlerAuftrag::GetEinzelPostenAt(int32_t index) const
{
    if (index < 1 || index > fEinzelPosten.GetCount())
        return nullptr;
    return fEinzelPosten.At(index);
}

CHBCIAuftragsSegmentEigenkonto::~CHBCIAuftragsSegmentEigenkonto() = default;

// Compares what the virtual GetEigenkontoData gives, so different kinds of account mix-ins can be
// compared. Two national accounts both have empty IBAN and BIC, which leaves the other four fields
// to decide; a national account does not match one that carries an IBAN.
bool CHBCIAuftragsSegmentEigenkonto::IsSameEigenkonto(const CHBCIAuftragsSegmentEigenkonto& other) const
{
    const TKontoverbindungRec mine = GetEigenkontoData();
    const TKontoverbindungRec theirs = other.GetEigenkontoData();
    const auto same = [](const CStr255_AC& a, const CStr255_AC& b) {
        return CStr255_AC::Compare(a.Pascal(), b.Pascal()) == 0;
    };
    return same(mine.iban, theirs.iban) && same(mine.bic, theirs.bic) && same(mine.kontonummer, theirs.kontonummer) &&
           mine.laenderkennzeichen == theirs.laenderkennzeichen && same(mine.bankleitzahl, theirs.bankleitzahl) &&
           same(mine.unterkontomerkmal, theirs.unterkontomerkmal);
}

CHBCIAuftragsSegmentEigenkontoNationalBase::~CHBCIAuftragsSegmentEigenkontoNationalBase() = default;

TKontoverbindungRec CHBCIAuftragsSegmentEigenkontoNationalBase::GetEigenkontoData() const
{
    const CHBCIKontoVerbindungElement& konto = GetEigenkonto();
    // The empty initialisation matters: IBAN and BIC are not filled below, and IsSameEigenkonto
    // compares them too.
    TKontoverbindungRec record{};
    const CStr255_AC number = konto.fKontonummer.GetValue();
    // Passing the number through CKontonummer gives the record the cleaned form instead of the
    // text as entered.
    record.kontonummer = CKontonummer(number.Pascal()).AsStr255();
    const CHBCICountryCode& country = konto.fKreditInstitut.fCountryCode;
    record.laenderkennzeichen = country.IsAvailable() ? country.GetValue() : 0;
    record.bankleitzahl = konto.fKreditInstitut.GetKreditinstitutsCode().AsStr255();
    record.unterkontomerkmal = konto.fUnterkontomerkmal.GetValue();
    return record;
}

// This mix-in is not an element itself, so the segment that owns the account has to be passed in
// as its parent.
CHBCIAuftragsSegmentEigenkontoNational::CHBCIAuftragsSegmentEigenkontoNational(CHBCISegment* parentSegment,
                                                                               int32_t elementType, int32_t status,
                                                                               bool withUnterkonto)
    : fEigenkonto(parentSegment, elementType, status, withUnterkonto)
{
}

// The plain copy constructor is deleted because it could not know the new segment; the copying
// segment must pass itself, or the account would not be tied to the copy.
CHBCIAuftragsSegmentEigenkontoNational::CHBCIAuftragsSegmentEigenkontoNational(
    const CHBCIAuftragsSegmentEigenkontoNational& other, CHBCISegment* parentSegment)
    : fEigenkonto(other.fEigenkonto)
{
    fEigenkonto.SetParent(parentSegment);
}

CHBCIAuftragsSegmentEigenkontoNational::~CHBCIAuftragsSegmentEigenkontoNational() = default;

CHBCIKontoVerbindungElement& CHBCIAuftragsSegmentEigenkontoNational::GetEigenkonto()
{
    return fEigenkonto;
}

const CHBCIKontoVerbindungElement& CHBCIAuftragsSegmentEigenkontoNational::GetEigenkonto() const
{
    return fEigenkonto;
}

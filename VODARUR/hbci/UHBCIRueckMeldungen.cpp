/*
 * Builds, resolves and files return messages. An element error enters through ReportElementError,
 * which makes a CHBCIRueckmeldung, gives it to the message link or else to the job, and then tells
 * the host. A return message held in a segment finds its order segment through FindBezugsSegment,
 * and the description and the error rules build on that lookup. The link and the key request probe
 * are process-wide pointers, so they have to be installed before references resolve or key
 * requests are recognised. Elements register the addresses of their own members, which is why the
 * constructors, copying ones included, do this anew for each object.
 */
#include "UHBCIRueckMeldungen.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "UHBCISegmentRegistration.h"

namespace {

using namespace HBCIElementArgs;
constexpr const char* kSourceUnit = "VODARUR/hbci/UHBCIRueckMeldungen";

// Users load this pointer once into a local and test that copy, so an exchange on another thread
// cannot turn it null between the test and the call. The atomic guards only the pointer: whoever
// installs a link keeps the object alive while it may still be in use.
std::atomic<CHBCIRueckmeldungNachrichtLink*> gNachrichtLink{nullptr};
std::atomic<HBCIPublicKeyRequestProbe> gPublicKeyRequestProbe{nullptr};

// Reads a leading decimal number as the C library's "%ld" does (blanks
// skipped, optional sign) from `text` starting at `pos`. Answers false when
// no digits follow; values beyond 32 bits saturate. `pos` ends after the
// number.
bool ReadDecimal(const std::string& text, std::size_t& pos, int32_t& value)
{
    // `pos` may equal the size: c_str() then points at the terminating zero, no digits are found
    // and the answer is false. That is how "3," ends up without a group element.
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(start, &end, 10);
    if (end == start)
        return false;
    pos += static_cast<std::size_t>(end - start);
    // strtoll itself stops at the 64-bit limits, so both ranges end here: "99999999999" becomes
    // 2147483647.
    if (parsed > INT32_MAX)
        value = INT32_MAX;
    else if (parsed < INT32_MIN)
        value = INT32_MIN;
    else
        value = static_cast<int32_t>(parsed);
    return true;
}

bool SegmentCodeIs(const CHBCISegment& segment, std::string_view code)
{
    // The view is compared within the same expression, so it stays valid even if GetSegmentCode()
    // returns a temporary.
    return segment.GetSegmentCode().View() == code;
}

// Whether `segment` is a request for the bank's public keys, with the key
// type it asks for.
bool IsPublicKeyRequest(const CHBCISegment& segment, unsigned char& keyType)
{
    const HBCIPublicKeyRequestProbe probe = gPublicKeyRequestProbe.load();
    // Cleared before the probe runs, so callers read 0 rather than an old value when no probe is
    // installed.
    keyType = 0;
    return probe != nullptr && probe(segment, keyType);
}

} // namespace

CHBCIRueckmeldungNachrichtLink* SetRueckmeldungNachrichtLink(CHBCIRueckmeldungNachrichtLink* link)
{
    // Swapping in one step hands the caller exactly the link it displaced, which it can put back
    // later.
    return gNachrichtLink.exchange(link);
}

CHBCIRueckmeldungNachrichtLink* GetRueckmeldungNachrichtLink()
{
    return gNachrichtLink.load();
}

HBCIPublicKeyRequestProbe SetPublicKeyRequestProbe(HBCIPublicKeyRequestProbe probe)
{
    return gPublicKeyRequestProbe.exchange(probe);
}

// The code is fixed at four digits, while reference and parameters are optional. The 4 passed to
// the base equals the number of members AppendMembers registers, so a new member affects both
// places. The list gets a prototype string from which later parameters are made.
CHBCIRueckmeldung::CHBCIRueckmeldung(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 4),
      fCode(this, ':', kMandatory, 4, 4),
      fBezugsElement(this, ':', kOptional, 0, kMaxBezugLength),
      fText(this, ':', kMandatory, 0, kMaxTextLength),
      fParameter(this, 0, kMaxParameterCount, new CHBCIString(nullptr, ':', kOptional, 0, kMaxParameterLength),
                 kMaxParameterCount)
{
    AppendMembers();
}

// Delegates first, so the members are already registered when the setters fill them.
CHBCIRueckmeldung::CHBCIRueckmeldung(CHBCIElement* parent, int32_t code, const CStr255_AC& text,
                                     const CStr255_AC& parameter)
    : CHBCIRueckmeldung(parent, HBCISyntax::kTypeGroupAsElement, kOptional)
{
    SetCode(code);
    SetText(text);
    AddParameter(parameter);
}

// fReported is not in the initialiser list and therefore starts as false, unlike in the
// assignment, which carries it over.
CHBCIRueckmeldung::CHBCIRueckmeldung(const CHBCIRueckmeldung& other)
    : CHBCIMVEElement(other),
      fCode(other.fCode),
      fBezugsElement(other.fBezugsElement),
      fText(other.fText),
      fParameter(other.fParameter)
{
    AppendMembers();
}

CHBCIRueckmeldung& CHBCIRueckmeldung::operator=(const CHBCIRueckmeldung& other)
{
    // Needed for more than speed: CopyParameterData empties the target list before reading the
    // source, so self-assignment would lose the parameters.
    if (this == &other)
        return *this;
    // Only the element's own state is assigned through the base. The registered member addresses
    // already belong to this object and stay as they are; the values follow one by one.
    CHBCIElement::operator=(other);
    fCode = other.fCode;
    fBezugsElement = other.fBezugsElement;
    fText = other.fText;
    CopyParameterData(other);
    fReported = other.fReported;
    return *this;
}

CHBCIRueckmeldung::~CHBCIRueckmeldung() = default;

// The order of these calls is code, reference, text, parameters, the same as in the constructor.
// Each constructor that does not delegate must call this exactly once.
void CHBCIRueckmeldung::AppendMembers()
{
    AddElement(&fCode);
    AddElement(&fBezugsElement);
    AddElement(&fText);
    AddElement(&fParameter);
}

void CHBCIRueckmeldung::CopyParameterData(const CHBCIRueckmeldung& other)
{
    fParameter.Reset();
    for (int32_t i = 1; i <= other.fParameter.GetCount(); ++i) {
        // The unique_ptr frees the new member if the assignment throws; release() hands it to the
        // list afterwards.
        std::unique_ptr<CHBCIString> member(fParameter.NewFromPrototype());
        *member = *other.fParameter.At(i);
        fParameter.AddMember(member.release());
    }
}

void CHBCIRueckmeldung::SetBezugsElement(const CStr255_AC& reference)
{
    fBezugsElement.SetValue(reference);
}

void CHBCIRueckmeldung::AddParameter(const CStr255_AC& parameter)
{
    std::unique_ptr<CHBCIString> member(fParameter.NewFromPrototype());
    member->SetValue(parameter);
    fParameter.AddMember(member.release());
}

void CHBCIRueckmeldung::GetBezugsPosition(int32_t& de, int32_t& gd) const
{
    de = 0;
    gd = 0;
    // Copied into a std::string because the short string is a temporary that is gone after this
    // statement, and because ReadDecimal needs terminated text.
    const std::string reference(GetBezugsElement().View());
    std::size_t pos = 0;
    if (!ReadDecimal(reference, pos, de))
        return;
    // The comma must follow the number directly. "3,2" stops at position 1, steps over the comma
    // and gives de = 3, gd = 2; "3" and "3 ,2" both give 3 and 0.
    if (pos >= reference.size() || reference[pos] != ',')
        return;
    ++pos;
    if (!ReadDecimal(reference, pos, gd))
        gd = 0;
}

CHBCISegment* CHBCIRueckmeldung::FindBezugsSegment() const
{
    CHBCIRueckmeldungNachrichtLink* link = gNachrichtLink.load();
    if (link == nullptr)
        return nullptr;
    // The cast also yields null when there is no segment above, or when the return message hangs
    // below some other kind of segment. Past this point the head must carry a reference segment
    // number, otherwise there is nothing to look up.
    const auto* returnSegment = dynamic_cast<const CHBCIRueckmeldungBaseSegment*>(GetSegment());
    if (returnSegment == nullptr || !returnSegment->GetHeader().HasBezugsSegmentNumber())
        return nullptr;
    return link->FindSegmentForReference(*returnSegment, returnSegment->GetBezugsSegmentNumber());
}

CStr255_AC CHBCIRueckmeldung::GetBezugsFieldName() const
{
    // Two lookups can fail here, the segment and then the element at the position. Both end at the
    // raw reference, so a reader still sees "3,2" instead of nothing.
    if (const CHBCISegment* segment = FindBezugsSegment()) {
        int32_t de = 0;
        int32_t gd = 0;
        GetBezugsPosition(de, gd);
        if (const CHBCIElement* element = segment->FindElementForPosition(de, gd))
            return element->GetFieldName(true);
    }
    return GetBezugsElement();
}

CStr255_AC CHBCIRueckmeldung::GetBezugsElementText() const
{
    const CHBCISegment* segment = FindBezugsSegment();
    if (segment == nullptr)
        return CStr255_AC();
    int32_t de = 0;
    int32_t gd = 0;
    GetBezugsPosition(de, gd);
    return segment->GetElementText(de, gd);
}

CStr255_AC CHBCIRueckmeldung::GetParameterText() const
{
    std::string joined;
    for (int32_t i = 1; i <= fParameter.GetCount(); ++i) {
        if (i > 1)
            joined += ", ";
        joined += fParameter.At(i)->GetValue().View();
        // Whatever lies beyond the limit would be cut off anyway. With parameters of 35 characters
        // the joined length runs 35, 72, 109 and so on to 257, so the loop ends after the seventh.
        if (joined.size() > CPascalStr_AC::kMaxLength)
            break;
    }
    return CStr255_AC(std::string_view(joined));
}

CStr255_AC CHBCIRueckmeldung::GetParameter(int32_t index) const
{
    if (index < 1 || index > fParameter.GetCount())
        return CStr255_AC();
    return fParameter.At(index)->GetValue();
}

// An out-of-range index gives an empty string, which has no digits and so ends as 0 too. Callers
// cannot tell a missing parameter from a real "0"; "12abc" gives 12.
int32_t CHBCIRueckmeldung::GetParameterNumber(int32_t index) const
{
    const std::string parameter(GetParameter(index).View());
    std::size_t pos = 0;
    int32_t value = 0;
    return ReadDecimal(parameter, pos, value) ? value : 0;
}

// Does not look at whether the code is an error at all: a success code gets true as well, so ask
// this only about error codes. Without a message link the answer is true.
bool CHBCIRueckmeldung::CountsAsError() const
{
    if (const CHBCISegment* segment = FindBezugsSegment()) {
        unsigned char keyType = 0;
        // For a key request the key type alone decides, whatever the code; the 9932 rule below is
        // not reached.
        if (IsPublicKeyRequest(*segment, keyType))
            return keyType != 'S';
    }
    if (GetCode() == HBCIRueckmeldungCode::kDialogInitSoftError) {
        CHBCIRueckmeldungNachrichtLink* link = gNachrichtLink.load();
        if (link != nullptr && link->IsInDialogInitAntwort(*this))
            return false;
    }
    return true;
}

// The rules hang on the referenced segment, so an unresolved reference is never tolerated. Code
// and segment are weighed together: 3050 on HKVVB is tolerated, 9050 on HKVVB is not.
bool CHBCIRueckmeldung::IsTolerated() const
{
    const CHBCISegment* segment = FindBezugsSegment();
    if (segment == nullptr)
        return false;
    const int32_t code = GetCode();
    if (SegmentCodeIs(*segment, "HKISA")) {
        unsigned char keyType = 0;
        // Without an installed probe this ends in false for HKISA, even for a success code.
        if (!IsPublicKeyRequest(*segment, keyType))
            return false;
        return keyType == 'S' || code < 1000;
    }
    // Only error codes are let through here; a success or warning code on HKEND falls through to
    // the final false, since HKEND is not in the list below.
    if (SegmentCodeIs(*segment, "HKEND") && HBCIRueckmeldungCode::IsError(code))
        return true;
    if (code < 1000 || HBCIRueckmeldungCode::IsWarning(code)) {
        for (std::string_view parameterSegment : {"HIBPA", "HIUPA", "HKVVB", "HKIDN"})
            if (SegmentCodeIs(*segment, parameterSegment))
                return true;
    }
    return false;
}

bool CHBCIRueckmeldung::IsErrorAt(int32_t de, int32_t gd) const
{
    if (!HBCIRueckmeldungCode::IsError(GetCode()))
        return false;
    // Position 0,0 is a wildcard, so it matches errors that do carry a reference. Other positions
    // must match exactly: reference "3" answers true for 3,0 but false for 3,1.
    if (de == 0 && gd == 0)
        return true;
    int32_t referenceDE = 0;
    int32_t referenceGD = 0;
    GetBezugsPosition(referenceDE, referenceGD);
    return referenceDE == de && referenceGD == gd;
}

// Example: code 9110, text "Falsch", parameter "X" and reference "3,2" with no link installed give
// "-9110 Falsch (X); 3,2", or the same without the dash in bank form. The end is what gets lost
// when the whole grows too long.
CStr255_AC CHBCIRueckmeldung::GetDescriptionText(bool bankForm) const
{
    std::string description = bankForm ? "" : "-";
    // to_string does not pad, so code 20 appears as "20", not "0020".
    description += std::to_string(GetCode());
    description += ' ';
    description += GetText().View();
    const CStr255_AC parameters = GetParameterText();
    if (!parameters.IsEmpty()) {
        description += " (";
        description += parameters.View();
        description += ')';
    }
    const CStr255_AC fieldName = GetBezugsFieldName();
    if (!fieldName.IsEmpty()) {
        description += "; ";
        description += fieldName.View();
    }
    const CStr255_AC elementText = GetBezugsElementText();
    if (!elementText.IsEmpty()) {
        description += " = ";
        description += elementText.View();
    }
    return CStr255_AC(std::string_view(description));
}

// The list owns a prototype return message from which its members can be made; its type and status
// match those AddRueckmeldung uses.
CHBCIRueckmeldungBaseSegment::CHBCIRueckmeldungBaseSegment(CHBCIElement* parent, int32_t status,
                                                           const char* segmentCode, int32_t segmentVersion)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, status, segmentCode, segmentVersion, 1),
      fRueckmeldungen(this, 1, kMaxRueckmeldungen,
                      new CHBCIRueckmeldung(nullptr, HBCISyntax::kTypeGroupAsElement, kOptional), 4)
{
    AddElement(&fRueckmeldungen);
}

CHBCIRueckmeldungBaseSegment::CHBCIRueckmeldungBaseSegment(const CHBCIRueckmeldungBaseSegment& other)
    : CHBCISegment(other), fRueckmeldungen(other.fRueckmeldungen)
{
    AddElement(&fRueckmeldungen);
}

CHBCIRueckmeldungBaseSegment::~CHBCIRueckmeldungBaseSegment() = default;

void CHBCIRueckmeldungBaseSegment::CopyRueckmeldungen(const CHBCIRueckmeldungBaseSegment& other)
{
    // The loop below reads the count anew on each pass, so appending a segment to itself would
    // keep moving its own end.
    if (&other == this)
        return;
    for (int32_t i = 1; i <= other.fRueckmeldungen.GetCount(); ++i)
        fRueckmeldungen.AddMember(new CHBCIRueckmeldung(*other.fRueckmeldungen.At(i)));
}

CHBCIRueckmeldung* CHBCIRueckmeldungBaseSegment::AddRueckmeldung(int32_t code, const CStr255_AC& text)
{
    auto rm = std::make_unique<CHBCIRueckmeldung>(nullptr, HBCISyntax::kTypeGroupAsElement, kOptional);
    rm->SetCode(code);
    rm->SetText(text);
    // The unique_ptr lets go only after AddMember has returned. The pointer handed back is for
    // further filling, not for deleting.
    fRueckmeldungen.AddMember(rm.get());
    return rm.release();
}

CHBCIRueckmeldung* CHBCIRueckmeldungBaseSegment::AddRueckmeldungWithParameter(int32_t code, const CStr255_AC& text,
                                                                              const CStr255_AC& parameter)
{
    CHBCIRueckmeldung* rm = AddRueckmeldung(code, text);
    rm->AddParameter(parameter);
    return rm;
}

void CHBCIRueckmeldungBaseSegment::AdoptRueckmeldung(CHBCIRueckmeldung* rm)
{
    if (rm != nullptr)
        fRueckmeldungen.AddMember(rm);
}

void CHBCIRueckmeldungBaseSegment::DeleteRueckmeldung(CHBCIRueckmeldung* rm)
{
    // The membership test comes first so that a return message owned elsewhere is not deleted.
    // After the call the caller's pointer is dangling.
    if (rm == nullptr || !fRueckmeldungen.GetMembers().Contains(rm))
        return;
    fRueckmeldungen.GetMembers().Remove(rm);
    delete rm;
}

bool CHBCIRueckmeldungBaseSegment::HasRueckmeldungsCode(int32_t code) const
{
    for (int32_t i = 1; i <= fRueckmeldungen.GetCount(); ++i)
        if (fRueckmeldungen.At(i)->GetCode() == code)
            return true;
    return false;
}

// Goes by the code range alone and does not ask CountsAsError, so a 9932 in the answer to a dialog
// initialisation is reported here too.
bool CHBCIRueckmeldungBaseSegment::HasError() const
{
    for (int32_t i = 1; i <= fRueckmeldungen.GetCount(); ++i)
        if (HBCIRueckmeldungCode::IsError(fRueckmeldungen.At(i)->GetCode()))
            return true;
    return false;
}

CHBCIRueckmeldung* CHBCIRueckmeldungBaseSegment::GetRueckmeldungAt(int32_t index) const
{
    if (index < 1 || index > fRueckmeldungen.GetCount())
        return nullptr;
    return fRueckmeldungen.At(index);
}

CHBCIRueckmeldungNachricht::CHBCIRueckmeldungNachricht(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIRueckmeldungBaseSegment(parent, kOptional, kSegmentCode, segmentVersion)
{
}

CHBCIRueckmeldungNachricht::~CHBCIRueckmeldungNachricht() = default;

// The defaulted copy constructor runs the base one, which registers the copied list. The caller
// owns the new object.
CHBCISegment* CHBCIRueckmeldungNachricht::Clone() const
{
    return new CHBCIRueckmeldungNachricht(*this);
}

CHBCISegment* CHBCIRueckmeldungNachricht::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIRueckmeldungNachricht(segmentVersion, parent);
}

CHBCIRueckmeldungSegment::CHBCIRueckmeldungSegment(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIRueckmeldungBaseSegment(parent, kOptional, kSegmentCode, segmentVersion)
{
}

CHBCIRueckmeldungSegment::~CHBCIRueckmeldungSegment() = default;

CHBCISegment* CHBCIRueckmeldungSegment::Clone() const
{
    return new CHBCIRueckmeldungSegment(*this);
}

CHBCISegment* CHBCIRueckmeldungSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIRueckmeldungSegment(segmentVersion, parent);
}

// The subject is limited to 35 characters and the text to 2048, which is why the text is a
// CHBCIText and not a short string.
CHBCIKreditInstitutsMeldung::CHBCIKreditInstitutsMeldung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 2),
      fBetreff(this, HBCISyntax::kElementEnd, kMandatory, 0, 35),
      fText(this, HBCISyntax::kElementEnd, kMandatory, 0, 2048)
{
    AddElement(&fBetreff);
    AddElement(&fText);
}

CHBCIKreditInstitutsMeldung::CHBCIKreditInstitutsMeldung(const CHBCIKreditInstitutsMeldung& other)
    : CHBCISegment(other), fBetreff(other.fBetreff), fText(other.fText)
{
    AddElement(&fBetreff);
    AddElement(&fText);
}

CHBCIKreditInstitutsMeldung::~CHBCIKreditInstitutsMeldung() = default;

CHBCISegment* CHBCIKreditInstitutsMeldung::Clone() const
{
    return new CHBCIKreditInstitutsMeldung(*this);
}

CHBCISegment* CHBCIKreditInstitutsMeldung::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIKreditInstitutsMeldung(segmentVersion, parent);
}

CHBCIBezugsnachricht::CHBCIBezugsnachricht(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2),
      fDialogID(this, HBCISyntax::kGroupElementEnd, kMandatory),
      fNachrichtenNummer(this, HBCISyntax::kGroupElementEnd, kMandatory, 1, 4)
{
    AddElement(&fDialogID);
    AddElement(&fNachrichtenNummer);
}

// Registers the copy's own two members, in the same order as the constructor above.
CHBCIBezugsnachricht::CHBCIBezugsnachricht(const CHBCIBezugsnachricht& other)
    : CHBCIMVEElement(other), fDialogID(other.fDialogID), fNachrichtenNummer(other.fNachrichtenNummer)
{
    AddElement(&fDialogID);
    AddElement(&fNachrichtenNummer);
}

CHBCIBezugsnachricht::~CHBCIBezugsnachricht() = default;

// Each entry pairs a segment code with the Create function that builds it, so a further segment
// class needs a Create of the same signature.
void RegisterHBCIRueckMeldungenSegments()
{
    RegisterSegment(CHBCIRueckmeldungNachricht::kSegmentCode, 2, 201, &CHBCIRueckmeldungNachricht::Create);
    RegisterSegment(CHBCIRueckmeldungSegment::kSegmentCode, 2, 201, &CHBCIRueckmeldungSegment::Create);
    RegisterSegment(CHBCIKreditInstitutsMeldung::kSegmentCode, 2, 201, &CHBCIKreditInstitutsMeldung::Create);
}

CHBCIRueckmeldungElementErrorSink& CHBCIRueckmeldungElementErrorSink::GetInstance()
{
    // Built on the first call; the language guarantees that concurrent first calls still create
    // just one sink.
    static CHBCIRueckmeldungElementErrorSink sink;
    return sink;
}

void CHBCIRueckmeldungElementErrorSink::ReportElementError(CHBCIElement& element, int32_t code,
                                                           const CStr255_AC& parameter, const CStr255_AC& text)
{
    CHBCISegment* segment = element.GetSegment();
    CHBCIJob* job = element.GetJob();

    auto rm = std::make_unique<CHBCIRueckmeldung>(&element, code, text, parameter);
    // Stays at this value when the element stands in no segment, which makes the link file at
    // message level.
    int32_t segmentNumber = HBCIRueckmeldungCode::kNoSegmentNumber;
    if (segment != nullptr) {
        rm->SetBezugsElement(segment->GetElementPositionText(&element));
        segmentNumber = segment->GetSegmentNumber();
    }

    bool filed = false;
    try {
        CHBCIRueckmeldungNachrichtLink* link = gNachrichtLink.load();
        // The link has first claim. On true the message owns the object, so release() must follow
        // or it would be deleted twice; on false it is untouched and can still go to the job.
        if (link != nullptr && link->AddToNachricht(element, rm.get(), segmentNumber)) {
            rm.release();
            filed = true;
        } else if (job != nullptr) {
            CHBCIRueckmeldung* taken = rm.release();
            // Set before the job is called, so a CException_AC thrown by the job is logged and the
            // host still hears of the error.
            filed = true;
            if (segment != nullptr)
                job->AddSegmentRueckmeldung(taken, segmentNumber);
            else
                job->AddGlobalRueckmeldung(taken);
        }
    } catch (const CException_AC& failure) {
        // Filing must not stop the reader that found the error; the host is
        // still told below.
        CHBCIProtokollHandler::GetInstance().LogCException(failure, kSourceUnit, __LINE__);
    }
    if (!filed)
        return;

    // With no job these stay at 0 and their defaults; a job without a user gives "0" for bank code
    // and user id instead.
    int32_t countryCode = 0;
    CKreditinstitutsCode bankCode;
    CStr255_AC userID;
    if (job != nullptr) {
        if (const CHBCIUser* user = job->GetUser()) {
            countryCode = user->GetCountryCode();
            bankCode = user->GetBankCode();
            userID = user->GetUserID();
        } else {
            bankCode = CKreditinstitutsCode("0");
            userID = CStr255_AC("0");
        }
    }
    // Uses the arguments and the element, not the return message, which by now belongs to the
    // message or job.
    CHBCICallback::GetInstance().Rueckmeldung(countryCode, bankCode, userID, kHBCIEigeneRueckmeldung, code, text,
                                              element.GetFieldName(true), element.AsString(), parameter);
}

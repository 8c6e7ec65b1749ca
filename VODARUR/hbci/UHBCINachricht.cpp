/*
 * Builds, signs, encrypts, writes and reads one HBCI message: a head, body segments and an end,
 * with optional signatures and an encryption envelope. When sending, PrepareBody numbers the
 * segments and turns them into bytes, Sign adds signatures over those bytes, Encrypt replaces the
 * bytes by HNVSK and HNVSD, and WriteMessage puts head and end around them. This order matters,
 * because each step works on the byte stream that the step before it left behind. Reading runs the
 * other way: a cursor walks through the segments, moves over to the decrypted text if there is an
 * envelope, and the signatures are checked last. Two link objects let segments and return codes
 * reach their message, and an answer held by its order serves the order's lookups.
 */
#include "UHBCINachricht.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "HBCISecByteBlock.h"
#include "HBCIWireTokenizer.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCIAusfuehrungsStatus.h"
#include "UHBCICryptCommon.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

namespace {
// A body that does not decrypt is the bank's problem to hear about (9900),
// whether the cipher found a bad padding or length or the key was unusable.
bool IsUndecryptableFailure(int32_t code)
{
    // ReadEncryptedPart rethrows the failure whatever this returns; the result just decides
    // whether the security error is reported at the message as well.
    return code == ACErr::kBadLength || code == ACErr::kAssertion || code == HBCICryptErr::kInvalidDataFormat ||
           code == HBCICryptErr::kInvalidArgument;
}


constexpr const char* kSourceNameNachricht = "VODARUR/hbci/UHBCINachricht";
using namespace HBCIElementArgs;
// Also the size of the stack buffer in CopyToOutput and of the area wiped there, so the three
// change together.
constexpr int32_t kOutputChunk = 1024;
constexpr int32_t kBodyGrowth = 1024;
constexpr int32_t kSignaturePartsGrowth = 256;

// Labels the protocol records; only ever incremented.
std::atomic<int32_t> gNachrichtCounter{0};

// Null until a factory is set; GetAuftragsKurzBeschreibung then returns an empty text.
HBCIAuftragsKurzBeschreibungFactory gKurzBeschreibungFactory = nullptr;

CStr255_AC Text9002(int16_t index)
{
    return GetHBCIText(HBCINachrichtErr::kTextGroup, index);
}

// text 9002/10 followed by the code of the segment found (nothing when none).
CStr255_AC SegmentExpectedText(const CHBCISegment* found)
{
    std::string text(Text9002(HBCINachrichtErr::kTextSegment).View());
    if (found != nullptr)
        text += found->GetSegmentCode().View();
    return CStr255_AC(text.c_str());
}

bool HasCodeNachricht(const CHBCISegment& segment, const char* code)
{
    return segment.GetSegmentCode().View() == std::string_view(code);
}

// The methods that deal with a message's orders use this to pass over the TAN segment, which
// accompanies an order and is not one itself.
bool IsTANSegment(const CHBCISegment& segment)
{
    return HasCodeNachricht(segment, HBCINachrichtCode::kTAN);
}

void Detach(CHBCIElement* element, const CHBCIElement* from)
{
    // Segments are reference-counted and may outlive their message, so the pointer back to it has
    // to go. An element that has since been given another parent keeps that one.
    if (element != nullptr && element->GetParent() == from)
        element->SetParent(nullptr);
}

// Writes the stream's whole content to `output` in pieces of kOutputChunk
// bytes. `allTaken` (when given) is set as soon as the last piece has been
// taken from the source, before it is handed to the output.
void CopyToOutput(CRandomAccessStream_AC& source, CRandomAccessStream_AC& output, bool* allTaken)
{
    // A source with its whole content in memory is written straight from there, any other is read
    // through the chunk. 2500 bytes go out as 1024, 1024 and 452. For an empty source the loop
    // does not run, so `allTaken` stays unset.
    const int32_t size = source.GetSize();
    const unsigned char* memory = source.GetBuffer();
    unsigned char chunk[kOutputChunk];
    // The chunk can hold plain message text, so it is wiped on every way out, including an
    // exception from Read or Write.
    struct Wipe {
        unsigned char* p;
        ~Wipe() { SecureWipe(p, kOutputChunk); }
    } wipe{chunk};
    source.SetPosition(0);
    for (int32_t position = 0; position < size;) {
        const int32_t length = std::min(kOutputChunk, size - position);
        const unsigned char* piece = nullptr;
        if (memory != nullptr) {
            piece = memory + position;
        } else {
            source.Read(chunk, length);
            piece = chunk;
        }
        position += length;
        // Set ahead of the Write on purpose of order: if that last Write fails, the receiver may
        // already have got everything, and WriteMessage must be able to tell this from an earlier
        // failure.
        if (allTaken != nullptr && position == size)
            *allTaken = true;
        output.Write(piece, length);
    }
}

void AppendStream(CRandomAccessStream_AC& source, CRandomAccessStream_AC& destination)
{
    // Writing goes on at the current position, so without this step the appended bytes could
    // overwrite what is already there.
    destination.SetPosition(destination.GetSize());
    CopyToOutput(source, destination, nullptr);
}

void WriteSegmentInto(const CHBCISegment& segment, CRandomAccessStream_AC& stream, int32_t& lastDataPosition)
{
    segment.Write(stream, lastDataPosition);
}

// Creates a segment by its code and insists on its class. The result belongs to nobody yet: the
// caller must put it into a counted pointer, a list or a unique_ptr before anything else can
// throw.
template <class T>
T* CreateTypedSegment(CHBCINachricht& message, const char* code, int32_t hbciVersion)
{
    CHBCISegment* segment = message.CreateSegment(code, hbciVersion);
    T* typed = dynamic_cast<T*>(segment);
    if (typed == nullptr) {
        delete segment; // still unadopted: nobody else holds it
        ThrowACError(ACErr::kMemFull);
    }
    return typed;
}

// The collective order that holds `segment` as an item, if any.
const CHBCISammlerAuftrag* EnclosingSammler(const CHBCISegment& segment)
{
    // The search starts at the parent, and a result equal to the segment itself is dropped, so
    // that a collective order does not count as an item of its own.
    const CHBCIElement* parent = segment.GetParent();
    const CHBCISammlerAuftrag* sammler = parent != nullptr ? parent->GetSammlerAuftrag() : nullptr;
    return sammler != &segment ? sammler : nullptr;
}

// Return codes are found by segment number, and an item inside a collective order is addressed
// through the order that holds it. For an item this gives the collective order's number plus the
// item; for any other segment its own number and a null item.
void ResolveItem(const CHBCISegment& segment, int32_t& segmentNumber, const CHBCISegment*& item)
{
    if (const CHBCISammlerAuftrag* sammler = EnclosingSammler(segment)) {
        segmentNumber = sammler->GetSegmentNumber();
        item = &segment;
    } else {
        segmentNumber = segment.GetSegmentNumber();
        item = nullptr;
    }
}

// Answers the questions a segment has about its message. It holds no state, so one shared object
// serves every message.
class NachrichtSegmentLink final : public CHBCISegmentNachrichtLink {
    // A query the bank confirmed without sending what was asked for.
    static bool LacksItsData(const CHBCINachricht& message, const CHBCISegment& segment, int32_t number,
                             const CHBCISegment* item)
    {
        // Items of a collective order are left out, and the data are looked for just when the
        // status says executed. GetErrorText and GetExecutionStatus both ask here, so that text
        // and status agree: such a query shows as failed and has the matching text.
        return item == nullptr && message.GetExecutionStatus(number, nullptr) == HBCIExecutionStatus::kExecuted &&
               HBCIAntwortDatenFehlen(message, segment);
    }

public:
    CStr255_AC GetErrorText(const CHBCINachricht& message, const CHBCISegment& segment) const override
    {
        int32_t number = 0;
        const CHBCISegment* item = nullptr;
        ResolveItem(segment, number, item);
        if (LacksItsData(message, segment, number, item))
            return HBCIAntwortDatenFehlenText(message, segment);
        return message.GetErrorText(number, item);
    }
    // Hands on the message's internal status as it is, without turning an executed query that
    // lacks its data into a failed one.
    int32_t GetInternExecutionStatus(const CHBCINachricht& message, const CHBCISegment& segment) const override
    {
        int32_t number = 0;
        const CHBCISegment* item = nullptr;
        ResolveItem(segment, number, item);
        return message.GetInternExecutionStatus(number, item);
    }
    int32_t GetExecutionStatus(const CHBCINachricht& message, const CHBCISegment& segment) const override
    {
        int32_t number = 0;
        const CHBCISegment* item = nullptr;
        ResolveItem(segment, number, item);
        if (LacksItsData(message, segment, number, item))
            return HBCIExecutionStatus::kFailed;
        return message.GetExecutionStatus(number, item);
    }
    // Looks at the first signature alone; without a signature or without its end the answer is
    // false.
    bool FirstSignatureHasTAN(const CHBCINachricht& message) const override
    {
        const CHBCISignature* signature = message.GetSignatureAt(1);
        const CHBCISignatureFooter* footer = signature != nullptr ? signature->GetSignatureFooter() : nullptr;
        return footer != nullptr && footer->fBenutzerdefinierteSignatur.fTAN.IsAvailable();
    }
    CHBCISegment* FindAntwortSegment(const CHBCINachricht& message, const CHBCIAuftragsSegment& order) const override
    {
        // The link takes a const message but hands out a changeable segment, while the const
        // lookup of the message returns a const one. The cast picks the other overload; the lookup
        // itself changes nothing here.
        return const_cast<CHBCINachricht&>(message).FindAntwortSegment(order);
    }
    CHBCISegment* FindAntwortSegmentByIndex(const CHBCINachricht& message, const CHBCIAuftragsSegment& order,
                                            int32_t antwortIndex) const override
    {
        return const_cast<CHBCINachricht&>(message).FindAntwortSegmentByIndex(order, antwortIndex);
    }
    CHBCISegment* FindAntwortSegmentByCode(const CHBCINachricht& message, const CStr255_AC& segmentCode,
                                           int32_t antwortIndex) const override
    {
        return const_cast<CHBCINachricht&>(message).FindAntwortSegmentByCode(segmentCode, antwortIndex);
    }
    // The number in an answer segment counts in the order message, so the search runs there and
    // not in the answer. An answer that refers to 3 yields the order's segment number 3; without
    // an order or a reference there is no result.
    CHBCISegment* FindAuftragsSegment(const CHBCINachricht& answerMessage,
                                      const CHBCIAntwortSegment& answer) const override
    {
        const CHBCINachricht* order = answerMessage.GetAuftragsNachricht();
        const int32_t number = answer.GetBezugsSegmentNumber();
        if (order == nullptr || number == kHBCISegmentNumberNotAvailable)
            return nullptr;
        return order->FindSegmentByNumber(number);
    }
    bool IsToBeSigned(const CHBCINachricht& message) const override { return message.IsToBeSigned(); }
    bool IsToBeEncrypted(const CHBCINachricht& message) const override { return message.IsToBeEncrypted(); }
};

class NachrichtRueckmeldungLink final : public CHBCIRueckmeldungNachrichtLink {
public:
    // In an answer the number points into the order it belongs to. A message without an order
    // holds return codes about itself, so there the number is looked up in the message's own
    // segments.
    CHBCISegment* FindSegmentForReference(const CHBCISegment& returnSegment, int32_t segmentNumber) const override
    {
        const CHBCINachricht* message = returnSegment.GetNachricht();
        if (message == nullptr || segmentNumber == kHBCISegmentNumberNotAvailable)
            return nullptr;
        if (const CHBCINachricht* order = message->GetAuftragsNachricht())
            return order->FindSegmentByNumber(segmentNumber);
        return message->FindSegmentByNumber(segmentNumber);
    }
    // False for an element outside a message and for a message that answers no order.
    bool IsInDialogInitAntwort(const CHBCIElement& element) const override
    {
        const CHBCINachricht* message = element.GetNachricht();
        const CHBCINachricht* order = message != nullptr ? message->GetAuftragsNachricht() : nullptr;
        return order != nullptr && order->IsDialogInitNachricht();
    }
    // The result tells who owns `rm` afterwards. With false it stays with the caller; with true it
    // has been handed over, and AddSegmentRueckmeldung either attaches or deletes it.
    bool AddToNachricht(CHBCIElement& element, CHBCIRueckmeldung* rm, int32_t segmentNumber) override
    {
        CHBCINachricht* message = element.GetNachricht();
        if (message == nullptr)
            return false;
        message->AddSegmentRueckmeldung(rm, segmentNumber);
        return true;
    }
};

} // namespace

// Returns the factory set before, so that a caller can put it back later. Null switches the short
// descriptions off.
HBCIAuftragsKurzBeschreibungFactory SetAuftragsKurzBeschreibungFactory(HBCIAuftragsKurzBeschreibungFactory factory)
{
    return std::exchange(gKurzBeschreibungFactory, factory);
}

// Created at the first call and kept until the program ends, so the reference may be stored.
CHBCISegmentNachrichtLink& GetHBCINachrichtSegmentLink()
{
    static NachrichtSegmentLink link;
    return link;
}

CHBCIRueckmeldungNachrichtLink& GetHBCINachrichtRueckmeldungLink()
{
    static NachrichtRueckmeldungLink link;
    return link;
}

// The size field has the same minimum and maximum length. WriteMessage depends on this fixed
// width: it measures the head before the size is known and writes it again with the size filled
// in.
CHBCINachrichtenKopf::CHBCINachrichtenKopf(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kMandatory, HBCINachrichtCode::kKopf, segmentVersion, 5)
    , fNachrichtenGroesse(this, kDE, kMandatory, kHBCINachrichtGroesseDigits, kHBCINachrichtGroesseDigits)
    , fHBCIVersion(this, kDE, kMandatory, 1, 3)
    , fDialogID(this, kDE, kMandatory)
    , fNachrichtenNummer(this, kDE, kMandatory, 1, 4)
    , fBezugsnachricht(this, HBCISyntax::kTypeGroupAsElement, kOptional)
{
    AddMembers();
    fNachrichtenGroesse.SetULongValue(0);
}

// The element list holds addresses of member fields, so the copy has to enter its own fields;
// addresses taken from `other` would point into the other object.
CHBCINachrichtenKopf::CHBCINachrichtenKopf(const CHBCINachrichtenKopf& other)
    : CHBCISegment(other)
    , fNachrichtenGroesse(other.fNachrichtenGroesse)
    , fHBCIVersion(other.fHBCIVersion)
    , fDialogID(other.fDialogID)
    , fNachrichtenNummer(other.fNachrichtenNummer)
    , fBezugsnachricht(other.fBezugsnachricht)
{
    AddMembers();
}

CHBCINachrichtenKopf::~CHBCINachrichtenKopf() = default;

// The order of these calls is the order of the fields on the wire: size, version, dialog id,
// message number, reference. It must match the layout of the HBCI message head.
void CHBCINachrichtenKopf::AddMembers()
{
    AddElement(&fNachrichtenGroesse);
    AddElement(&fHBCIVersion);
    AddElement(&fDialogID);
    AddElement(&fNachrichtenNummer);
    AddElement(&fBezugsnachricht);
}

CHBCISegment* CHBCINachrichtenKopf::Clone() const
{
    return new CHBCINachrichtenKopf(*this);
}

int32_t CHBCINachrichtenKopf::GetHBCIVersion() const
{
    return fHBCIVersion.GetValue();
}

// The dialog-id rules only bind the head of an answer: the bank must answer
// in the dialog the order was sent in, once that dialog has an id.
bool CHBCINachrichtenKopf::IsValid(bool checkFlag)
{
    const CHBCINachricht* message = GetNachricht();
    const CHBCINachricht* order = message != nullptr ? message->GetAuftragsNachricht() : nullptr;
    const CHBCINachrichtenKopf* orderHead = order != nullptr ? order->GetKopf() : nullptr;
    if (orderHead != nullptr) {
        const CStr255_AC orderID = orderHead->GetDialogID();
        // An empty id or "0" in the order means that the dialog was still being opened, so the
        // answer may bring any id. If the order was sent in dialog "4711", an answer naming "4712"
        // raises the error.
        if (orderID.Length() > 0 && orderID.View() != "0") {
            const CStr255_AC text = Text9002(HBCINachrichtErr::kTextValueNotAllowed);
            // The reference group is optional and is compared just when it is there; the head's
            // own dialog id below is compared in each case.
            if (fBezugsnachricht.IsAvailable() && fBezugsnachricht.GetDialogID().GetValue() != orderID)
                fBezugsnachricht.GetDialogID().ThrowError(HBCINachrichtErr::kValueNotAllowed, CStr255_AC(), text);
            if (fDialogID.GetValue() != orderID)
                fDialogID.ThrowError(HBCINachrichtErr::kValueNotAllowed, CStr255_AC(), text);
        }
    }
    return CHBCISegment::IsValid(checkFlag);
}

// Raises the error at the size field, so that it is this element the report names and not the
// whole head.
void CHBCINachrichtenKopf::ThrowSizeError(int32_t code, const CStr255_AC& parameter, const CStr255_AC& text)
{
    fNachrichtenGroesse.ThrowError(code, parameter, text);
}

CHBCINachrichtenAbschluss::CHBCINachrichtenAbschluss(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kMandatory, HBCINachrichtCode::kAbschluss, segmentVersion, 1)
    , fNachrichtenNummer(this, kDE, kMandatory, 1, 4)
{
    AddElement(&fNachrichtenNummer);
}

CHBCINachrichtenAbschluss::CHBCINachrichtenAbschluss(const CHBCINachrichtenAbschluss& other)
    : CHBCISegment(other)
    , fNachrichtenNummer(other.fNachrichtenNummer)
{
    // As in the head, the copy enters its own field and not that of `other`.
    AddElement(&fNachrichtenNummer);
}

CHBCINachrichtenAbschluss::~CHBCINachrichtenAbschluss() = default;

CHBCISegment* CHBCINachrichtenAbschluss::Clone() const
{
    return new CHBCINachrichtenAbschluss(*this);
}

CHBCISegment* CreateHBCINachrichtenKopf(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCINachrichtenKopf(segmentVersion, parent);
}

CHBCISegment* CreateHBCINachrichtenAbschluss(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCINachrichtenAbschluss(segmentVersion, parent);
}

// Ties segment versions to HBCI versions: the head has version 2 for 201 and version 3 for 220,
// the end version 1 for 201. The message constructor creates head and end by code, so this must
// have run before the first message is made.
void RegisterHBCINachrichtSegments()
{
    RegisterSegment(HBCINachrichtCode::kKopf, 2, 201, CreateHBCINachrichtenKopf);
    RegisterSegment(HBCINachrichtCode::kKopf, 3, 220, CreateHBCINachrichtenKopf);
    RegisterSegment(HBCINachrichtCode::kAbschluss, 1, 201, CreateHBCINachrichtenAbschluss);
}

// The serial number labels the message in the protocol; the first message of the process gets 1.
CHBCINachricht::CHBCINachricht(int32_t hbciVersion, CHBCIElement* parent)
    : CHBCIElement(parent, '<', kMandatory)
    , fSerialNumber(++gNachrichtCounter)
{
    // The version is passed in by hand, because GetHBCIVersion of the message reads the head,
    // which does not exist yet. The end comes second for the same reason: it is made for the
    // version the finished head reports.
    fKopf = CreateTypedSegment<CHBCINachrichtenKopf>(*this, HBCINachrichtCode::kKopf, hbciVersion);
    fKopf->SetHBCIVersionValue(hbciVersion);
    fAbschluss = CreateTypedSegment<CHBCINachrichtenAbschluss>(*this, HBCINachrichtCode::kAbschluss,
                                                               fKopf->GetHBCIVersion());
}

// The answer goes first, while the order's segments it may refer to still exist. The segments are
// then cut loose one by one, since somebody else may hold a reference to them and would be left
// with a pointer to a destroyed message.
CHBCINachricht::~CHBCINachricht()
{
    fAntwort.reset();
    DetachSegment(fKopf.Get());
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i)
        DetachSegment(fSegmente.At(i));
    DetachSegment(fAbschluss.Get());
    DetachSegment(fCryptHeader.Get());
    DetachSegment(fCryptData.Get());
    DetachSegment(fOwnHIRMG.Get());
    for (int32_t i = 1; i <= fOwnHIRMS.GetCount(); ++i)
        DetachSegment(fOwnHIRMS.At(i));
    fSignaturen.FreeAll();
}

void CHBCINachricht::DetachSegment(CHBCISegment* segment)
{
    Detach(segment, this);
}

// A missing optional segment does not count, a missing mandatory one does. A message without body
// segments is available as soon as head and end are.
bool CHBCINachricht::IsAvailable() const
{
    if (!fKopf->IsAvailable() || !fAbschluss->IsAvailable())
        return false;
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i) {
        const CHBCISegment* segment = fSegmente.At(i);
        if (!segment->IsOptional() && !segment->IsAvailable())
            return false;
    }
    return true;
}

CStr255_AC CHBCINachricht::AsString() const
{
    return CStr255_AC();
}

// Writes nothing. A message goes out through WriteMessage, which also deals with size, signatures,
// envelope and protocol.
void CHBCINachricht::Write(CRandomAccessStream_AC&, int32_t&) const {}

// An estimate that serves as the starting capacity of the body stream, not the size sent in the
// head. It is capped at INT32_MAX; WriteMessage computes the exact size from the written bytes.
int32_t CHBCINachricht::GetApproxDataSize() const
{
    int64_t size = fKopf->GetApproxDataSize() + fAbschluss->GetApproxDataSize();
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i)
        size += fSegmente.At(i)->GetApproxDataSize();
    size += SignatureHeadsApproxSize();
    size += SignatureEndsApproxSize();
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// In each line the check stands to the left of `&& valid`, so that it runs even after an earlier
// failure and every part can report its own errors. With the operands swapped, the first failure
// would silence all later parts.
bool CHBCINachricht::IsValid(bool checkFlag)
{
    bool valid = fKopf->IsValid(checkFlag);
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i)
        valid = fSegmente.At(i)->IsValid(checkFlag) && valid;
    for (int32_t i = 1; i <= fSignaturen.GetCount(); ++i)
        valid = fSignaturen.At(i)->IsValid(checkFlag) && valid;
    if (fCryptHeader)
        valid = fCryptHeader->IsValid(checkFlag) && valid;
    if (fCryptData)
        valid = fCryptData->IsValid(checkFlag) && valid;
    valid = fAbschluss->IsValid(checkFlag) && valid;
    return valid;
}

CHBCINachricht* CHBCINachricht::GetNachricht()
{
    return this;
}

const CHBCINachricht* CHBCINachricht::GetNachricht() const
{
    return this;
}

int32_t CHBCINachricht::GetHBCIVersion() const
{
    return fKopf->GetHBCIVersion();
}

bool CHBCINachricht::IsFlagClear(bool flag) const
{
    return !flag;
}

// Reads the next segment and sets `start` and `end` to its byte range in the stream. The readers
// need that range for the signed area, for the kept signature bytes and for the message size. The
// segment is not owned yet; null means there was none to read.
CHBCISegment* CHBCINachricht::ReadMessageSegment(CRandomAccessStream_AC& stream, int32_t& start, int32_t& end)
{
    CHBCISegment* segment = ReadNextSegment(stream, start, end, this);
    if (segment != nullptr) {
        segment->SetStatus(kMandatory);
        segment->SetParent(this);
    }
    return segment;
}

// The encryption head goes with the signatures: a head left behind would
// make WriteMessage leave out the signatures and send the new plain body
// under an envelope that no longer holds it.
void CHBCINachricht::PrepareBody(int32_t signatureCount)
{
    // The signatures belong to the old body bytes and would not fit the new ones, so they go
    // before anything else is done.
    fSignaturen.FreeAll();
    if (fCryptHeader) {
        DetachSegment(fCryptHeader.Get());
        fCryptHeader = nullptr;
    }
    if (fCryptData) {
        DetachSegment(fCryptData.Get());
        fCryptData = nullptr;
    }
    // The numbers are part of the text that gets signed, so they must be final before the body is
    // written. `signatureCount` must therefore be the number of signatures that will follow, not
    // the number present now.
    NumberSegments(signatureCount);
    // All segments are prepared before the size is estimated and the first one is written, so that
    // what preparation fills in is part of both.
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i)
        fSegmente.At(i)->PrepareOnce();
    auto body = std::make_unique<TempHBCISecByteBlockStream>(GetApproxDataSize(), kBodyGrowth);
    int32_t lastDataPosition = 0;
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i)
        WriteSegmentInto(*fSegmente.At(i), *body, lastDataPosition);
    fBodyStream = std::move(body);
    // -1 means that the body holds no HNVSD; Encrypt sets the real position, and LogBody decides
    // by it how to mask.
    fCryptDataOffset = -1;
}

int32_t CHBCINachricht::SignatureHeadsApproxSize() const
{
    int64_t size = 0;
    for (int32_t i = 1; i <= fSignaturen.GetCount(); ++i) {
        const CHBCISignature* signature = fSignaturen.At(i);
        // Kept bytes give the exact length; without them the head's own estimate is used.
        if (signature->HasHeaderBytes())
            size += signature->GetHeaderEnd() - signature->GetHeaderStart();
        else if (signature->GetSignatureHeader() != nullptr)
            size += signature->GetSignatureHeader()->GetApproxDataSize();
    }
    // Capped at a quarter of the range, so that the results for heads and ends can be added
    // without overflow.
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX / 4));
}

int32_t CHBCINachricht::SignatureEndsApproxSize() const
{
    int64_t size = 0;
    for (int32_t i = 1; i <= fSignaturen.GetCount(); ++i) {
        const CHBCISignature* signature = fSignaturen.At(i);
        // Works like the sum for the heads: the exact length of kept bytes, otherwise the estimate
        // of the segment.
        if (signature->HasFooterBytes())
            size += signature->GetFooterEnd() - signature->GetFooterStart();
        else if (signature->GetSignatureFooter() != nullptr)
            size += signature->GetSignatureFooter()->GetApproxDataSize();
    }
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX / 4));
}

// Heads go out in signature order, using the bytes that were signed when the
// signature kept them.
void CHBCINachricht::WriteSignatureHeads(CRandomAccessStream_AC& output) const
{
    int32_t lastDataPosition = output.GetPosition();
    for (int32_t i = 1; i <= fSignaturen.GetCount(); ++i) {
        const CHBCISignature* signature = fSignaturen.At(i);
        if (signature->HasHeaderBytes()) {
            CopyStreamRange(*signature->GetHeaderStream(), output, signature->GetHeaderStart(),
                            signature->GetHeaderEnd(), kOutputChunk, nullptr, nullptr);
            // Copied bytes do not pass through the segment's own Write, which keeps this position
            // up to date, so it is moved to the new end by hand before the next segment is
            // written.
            lastDataPosition = output.GetPosition();
        } else if (signature->GetSignatureHeader() != nullptr) {
            WriteSegmentInto(*signature->GetSignatureHeader(), output, lastDataPosition);
        }
    }
}

// Ends go out in reverse signature order so that each pair encloses the
// inner ones.
void CHBCINachricht::WriteSignatureEnds(CRandomAccessStream_AC& output) const
{
    int32_t lastDataPosition = output.GetPosition();
    // With two signatures the end of the second is written first, directly behind the body, and
    // the end of the first follows it.
    for (int32_t i = fSignaturen.GetCount(); i >= 1; --i) {
        const CHBCISignature* signature = fSignaturen.At(i);
        if (signature->HasFooterBytes()) {
            CopyStreamRange(*signature->GetFooterStream(), output, signature->GetFooterStart(),
                            signature->GetFooterEnd(), kOutputChunk, nullptr, nullptr);
            lastDataPosition = output.GetPosition();
        } else if (signature->GetSignatureFooter() != nullptr) {
            WriteSegmentInto(*signature->GetSignatureFooter(), output, lastDataPosition);
        }
    }
}

// The log must never show a PIN or TAN. Signature ends are masked by the
// protocol handler; in an encrypted body the ends lie inside the HNVSD data,
// which for PIN/TAN access are not really enciphered, so that payload is
// masked as well and its length prefix adjusted to the masked copy.
void CHBCINachricht::LogBody(CRandomAccessStream_AC& body) const
{
    // Outside a protocol section there is nowhere to log to, so no masked copy is made either.
    CHBCIProtokollHandler& log = CHBCIProtokollHandler::GetInstance();
    if (!log.IsInCryptedSection())
        return;
    const unsigned char* bytes = body.GetBuffer();
    const int32_t size = body.GetSize();
    // Without an envelope, without its position or without direct access to the bytes there is no
    // payload to pick out, so the body goes to the masking as a whole.
    if (!fCryptHeader || fCryptDataOffset < 0 || bytes == nullptr || fCryptDataOffset >= size) {
        log.WriteCryptedStreamMasked(body, true);
        return;
    }
    // The HNVSD's binary data: the first element from its start that
    // carries some.
    const std::span<const unsigned char> wire(bytes, static_cast<size_t>(size));
    HBCIWire::Tokenizer::Element element;
    // The search begins at the HNVSD and not at the start of the body, because the HNVSK before it
    // can carry binary data of its own, such as the enciphered message key.
    for (HBCIWire::Tokenizer tokens(wire, static_cast<size_t>(fCryptDataOffset));
         !tokens.AtEnd() && !element.binary.found;)
        element = tokens.Next();
    const HBCIWire::BinarySpan& payload = element.binary;
    if (!payload.found) {
        log.WriteCryptedStreamMasked(body, true);
        return;
    }
    try {
        // Masking can change the length, so the prefix is made anew. A payload of 120 bytes that
        // shrinks to 112 appears as "@112@" in the log, and the log stays readable as a segment.
        const HBCISecByteBlock masked = MaskPINTANInSignatureEnds(wire.subspan(payload.dataStart, payload.length));
        const std::string prefix = "@" + std::to_string(masked.size()) + "@";
        const size_t open = element.begin; // the at sign that opens the length
        TempHBCISecByteBlockStream copy(size + static_cast<int32_t>(prefix.size() + masked.size()), kBodyGrowth);
        copy.Write(bytes, static_cast<int32_t>(open));
        copy.Write(prefix.data(), static_cast<int32_t>(prefix.size()));
        if (!masked.empty())
            copy.Write(masked.data(), static_cast<int32_t>(masked.size()));
        // What follows the payload, at least the segment's terminator, is taken over unchanged.
        copy.Write(bytes + payload.End(), static_cast<int32_t>(static_cast<size_t>(size) - payload.End()));
        log.WriteCryptedStreamMasked(copy, true);
    } catch (const CException_AC&) {
        // Logging never breaks sending.
    }
}

// Sends the message once; in any state other than new the call does nothing. It needs a body
// prepared, signed and encrypted beforehand, or a message that was neither signed nor encrypted,
// whose body it prepares itself.
void CHBCINachricht::WriteMessage(CRandomAccessStream_AC& output)
{
    if (fState != HBCINachrichtState::kNew)
        return;
    // A message that was signed or encrypted once never goes out with less:
    // preparing its body here would drop signatures and envelope, so the
    // sender must prepare, sign and encrypt it anew.
    if (!fBodyStream) {
        if (fSignedCount > 0 || fEncryptedOnce)
            ThrowACError(ACErr::kAssertion);
        PrepareBody(0);
    }
    // fSignedCount keeps the highest number of signatures reached. If a message had two and was
    // prepared again but signed once, 1 is less than 2 and it is refused instead of going out with
    // one signature missing.
    if (fSignaturen.GetCount() < fSignedCount || (fEncryptedOnce && !fCryptHeader))
        ThrowACError(ACErr::kAssertion);

    // End and head are written into streams of their own, since the head must state the length of
    // everything and stands in front. At this point its size field still holds the old value, and
    // just its length matters.
    TempHBCISecByteBlockStream endStream(512, 50);
    int32_t lastDataPosition = 0;
    WriteSegmentInto(*fAbschluss, endStream, lastDataPosition);
    TempHBCISecByteBlockStream headStream(512, 128);
    lastDataPosition = 0;
    WriteSegmentInto(*fKopf, headStream, lastDataPosition);

    TempHBCISecByteBlockStream headsStream(SignatureHeadsApproxSize(), kSignaturePartsGrowth);
    TempHBCISecByteBlockStream endsStream(SignatureEndsApproxSize(), kSignaturePartsGrowth);
    // With an envelope the signatures are already inside the encrypted body; writing them here
    // would send them a second time in the clear.
    if (!fCryptHeader) {
        WriteSignatureHeads(headsStream);
        WriteSignatureEnds(endsStream);
    }

    // Added in 64 bits so that the check against INT32_MAX sees the true sum. A head of 120 bytes,
    // a body of 800 and an end of 11 give 931.
    const int64_t total = static_cast<int64_t>(headStream.GetSize()) + fBodyStream->GetSize() + endStream.GetSize() +
                          headsStream.GetSize() + endsStream.GetSize();
    if (total > INT32_MAX)
        ThrowACError(ACErr::kBadLength);
    fKopf->SetNachrichtenGroesse(static_cast<uint32_t>(total));
    // The head is written again over the measured one, now with the total. As the size field has a
    // fixed width, the length just counted stays right.
    headStream.SetSize(0);
    headStream.SetPosition(0);
    lastDataPosition = 0;
    WriteSegmentInto(*fKopf, headStream, lastDataPosition);

    CHBCIProtokollHandler& log = CHBCIProtokollHandler::GetInstance();
    log.BeginCryptedSection(kHBCIProtokollOutgoing, fSerialNumber);
    bool endTaken = false;
    // Each part is logged before it is sent, so the protocol also shows the part at which sending
    // failed.
    try {
        log.WriteCryptedStream(headStream);
        CopyToOutput(headStream, output, nullptr);
        log.WriteCryptedStream(headsStream);
        CopyToOutput(headsStream, output, nullptr);
        LogBody(*fBodyStream);
        CopyToOutput(*fBodyStream, output, nullptr);
        // The signature ends can carry PIN and TAN, which is why they take the masked way into the
        // log.
        log.WriteCryptedStreamMasked(endsStream, true);
        CopyToOutput(endsStream, output, nullptr);
        log.WriteCryptedStream(endStream);
        // This is the last part, so `endTaken` is true once all bytes have left the source, even
        // if this Write or the Flush then fails.
        CopyToOutput(endStream, output, &endTaken);
        output.Flush();
        fState = HBCINachrichtState::kWritten;
        // Kept until the write succeeded, so that a failed write can be
        // repeated with the same signed and encrypted bytes.
        fBodyStream.reset();
        fCryptDataOffset = -1;
    } catch (const CException_AC&) {
        // Up to this point a failure leaves the state new and the message can be sent again with
        // the same bytes. Once the end was handed out, the bank may have received the message, and
        // repeating it could run the orders twice.
        if (endTaken)
            fState = HBCINachrichtState::kWriteBroken;
        log.EndCryptedSection();
        throw;
    }
    log.EndCryptedSection();
}

// Besides clearing a message, this is used when reading fails a check, so that nobody can pick up
// segments of a message that was refused. Segments held elsewhere live on without a parent.
void CHBCINachricht::RemoveAllSegments()
{
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i)
        DetachSegment(fSegmente.At(i));
    fSegmente.FreeAll();
}

// Null if the message is empty or holds nothing but TAN segments.
CHBCISegment* CHBCINachricht::GetFirstAuftragsSegment() const
{
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i) {
        if (!IsTANSegment(*fSegmente.At(i)))
            return fSegmente.At(i);
    }
    return nullptr;
}

bool CHBCINachricht::IsToBeEncrypted() const
{
    return true;
}

bool CHBCINachricht::IsToBeSigned() const
{
    return true;
}

// Tells whether a received message without signature has to be reported. PIN/TAN and anonymous
// access expect no bank signature; for the others it depends on whether the medium holds key data
// of the bank. A medium that cannot be had counts as one without key data.
bool CHBCINachricht::MustBeSigned() const
{
    const CHBCIJob* job = GetJob();
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    if (user == nullptr || IsPINTANProcedureCode(user->GetSecurityProcedure()) || user->IsAnonym())
        return false;
    try {
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
        auto* messageMedium = dynamic_cast<CHBCINachrichtenMedium*>(medium.Get());
        return messageMedium != nullptr && messageMedium->HasBankChiffrierSchluesselDaten();
    } catch (const CException_AC&) {
        return false;
    }
}

bool CHBCINachricht::AcceptsHTTPError(const CStr255_AC&) const
{
    return false;
}

bool CHBCINachricht::MustBeEncrypted() const
{
    const CHBCIJob* job = GetJob();
    return job != nullptr && job->MustEncrypt(*this);
}

// Hook that Encrypt calls after the medium has filled the HNVSK; order messages complete the head
// there.
void CHBCINachricht::PrepareCryptHeader(CHBCIUser&) {}

// Throws if the user has no medium or one that cannot handle messages, so callers use the result
// without a check. The medium stays the user's property.
CHBCINachrichtenMedium& CHBCINachricht::GetNachrichtenMedium(CHBCIUser& user) const
{
    CHBCIInternSicherheitsMedium* medium = user.GetSicherheitsMedium();
    auto* messageMedium = dynamic_cast<CHBCINachrichtenMedium*>(medium);
    if (messageMedium == nullptr)
        ThrowACError(ACErr::kMemFull);
    return *messageMedium;
}

// The medium fills the head first, then the hook completes it. Until both have succeeded the
// unique_ptr holds the head, because either can throw; afterwards it passes to the caller.
CHBCISignatureHeader* CHBCINachricht::CreateSignatureHeader(CHBCIUser& user, int32_t signatureNumber)
{
    CHBCINachrichtenMedium& medium = GetNachrichtenMedium(user);
    std::unique_ptr<CHBCISignatureHeader> header(
        CreateTypedSegment<CHBCISignatureHeader>(*this, CHBCISignatureHeader::kSegmentCode, GetHBCIVersion()));
    medium.FillSignaturKopf(*header, user, signatureNumber);
    PrepareSignatureHeader(*header, user, signatureNumber);
    return header.release();
}

// Hook for the signature head, empty here like the one for the encryption head.
void CHBCINachricht::PrepareSignatureHeader(CHBCISignatureHeader&, CHBCIUser&, int32_t) {}

// Adds one signature over the prepared body. PrepareBody must have been given the total number of
// signatures before, since the segment numbers used here lie in the gaps it left.
void CHBCINachricht::Sign(CHBCIUser& user)
{
    if (const int32_t cancel = CHBCICallback::GetInstance().CheckCancel(); cancel != 0)
        ThrowACError(cancel);
    // Number of signatures already there. With two signatures and one body segment, the body has
    // number 4 and the message end 7: the first signature gets head 2 and end 6, the second head 3
    // and end 5.
    const int32_t k = fSignaturen.GetCount();
    CRefCountingPtr_AC<CHBCISignatureHeader> header(CreateSignatureHeader(user, k + 1));
    header->SetSegmentNumber(k + 2);
    CRefCountingPtr_AC<CHBCISignatureFooter> footer(
        CreateTypedSegment<CHBCISignatureFooter>(*this, CHBCISignatureFooter::kSegmentCode, GetHBCIVersion()));
    footer->SetSegmentNumber(fAbschluss->GetSegmentNumber() - (k + 1));
    // The end names the head it closes.
    if (!footer->fSicherheitskontrollReferenz.IsAvailable())
        footer->fSicherheitskontrollReferenz.SetValue(header->fSicherheitskontrollReferenz.GetValue());

    auto signature = std::make_unique<CHBCISignature>(this);
    signature->SetSignatureHeader(header.Get());
    signature->SetSignatureFooter(footer.Get());
    // The range handed over is the body alone, without the heads and ends of other signers, so
    // each signature can be checked independently of the others.
    if (fBodyStream)
        signature->Sign(user, *fBodyStream, 0, fBodyStream->GetSize());
    // Added after signing has succeeded; if it throws, the unfinished signature is destroyed and
    // the list stays as it was.
    fSignaturen.Add(signature.release());
    // PrepareBody empties the list but does not lower this count, which is how WriteMessage
    // notices a lost signature.
    fSignedCount = std::max(fSignedCount, fSignaturen.GetCount());
}

// Has each signature take back what it prepared. The signatures themselves stay in the list until
// PrepareBody frees them.
void CHBCINachricht::ResetSignatures()
{
    for (int32_t i = 1; i <= fSignaturen.GetCount(); ++i) {
        try {
            fSignaturen.At(i)->DiscardSignature();
        } catch (...) {
            // A medium that cannot undo its preparation must not stop the reset.
        }
    }
}

// Puts signature heads, body and signature ends together, encrypts them and makes HNVSK and HNVSD
// the new body. It has to come after the last Sign, because later signatures would no longer get
// into the envelope.
void CHBCINachricht::Encrypt(CHBCIUser& user)
{
    if (const int32_t cancel = CHBCICallback::GetInstance().CheckCancel(); cancel != 0)
        ThrowACError(cancel);
    CHBCINachrichtenMedium& medium = GetNachrichtenMedium(user);
    if (!fBodyStream)
        PrepareBody(fSignaturen.GetCount());

    if (fCryptHeader)
        DetachSegment(fCryptHeader.Get());
    // The head stays in the message after encryption: its presence tells WriteMessage that the
    // signatures are already inside the body.
    fCryptHeader = CreateSegment(HBCINachrichtCode::kCryptHeader, GetHBCIVersion());
    medium.FillVerschluesselungsKopf(*fCryptHeader);
    PrepareCryptHeader(user);

    CHBCISegment* dataSegment = CreateSegment(HBCINachrichtCode::kCryptData, GetHBCIVersion());
    // `content` is a second view of the segment that fCryptData holds from here on, so it is valid
    // until fCryptData is released below.
    auto* content = dynamic_cast<CHBCICryptDataContent*>(dataSegment);
    if (content == nullptr) {
        delete dataSegment;
        ThrowACError(ACErr::kMemFull);
    }
    fCryptData = dataSegment;

    TempHBCISecByteBlockStream heads(SignatureHeadsApproxSize(), kSignaturePartsGrowth);
    WriteSignatureHeads(heads);
    TempHBCISecByteBlockStream ends(SignatureEndsApproxSize(), kSignaturePartsGrowth);
    WriteSignatureEnds(ends);
    // Writing left the streams at their ends, so they are set back to the start before the medium
    // reads them.
    heads.SetPosition(0);
    fBodyStream->SetPosition(0);
    ends.SetPosition(0);
    // The order of the parts is the order in the plain text, and the reader expects the same one
    // after decryption: heads, body, ends.
    CRandomAccessStream_AC* parts[] = {&heads, fBodyStream.get(), &ends};
    // Added in 64 bits, so that a message that is too large ends in an error and not in a wrong
    // capacity.
    const int64_t capacity = static_cast<int64_t>(heads.GetSize()) + fBodyStream->GetSize() + ends.GetSize() + 128;
    if (capacity > INT32_MAX)
        ThrowACError(ACErr::kBadLength);
    TempHBCISecByteBlockStream encrypted(static_cast<int32_t>(capacity), kBodyGrowth);
    medium.EncryptNachricht(*fCryptHeader, parts, encrypted);
    content->GetVerschluesselteDaten().SetBlock(encrypted.DetachSecByteBlock());

    // The new body is built beside the old one, which was the source of the encryption. If
    // something throws before the exchange, the plain body is still in place.
    auto body = std::make_unique<TempHBCISecByteBlockStream>(
        fCryptHeader->GetApproxDataSize() + fCryptData->GetApproxDataSize(), kBodyGrowth);
    int32_t lastDataPosition = 0;
    WriteSegmentInto(*fCryptHeader, *body, lastDataPosition);
    // Taken between the two writes, so it is the place where the HNVSD begins; LogBody looks for
    // the payload from there.
    const int32_t dataOffset = body->GetPosition();
    WriteSegmentInto(*fCryptData, *body, lastDataPosition);
    fBodyStream = std::move(body);
    fCryptDataOffset = dataOffset;
    // Its bytes are now in the body stream, so the segment with its second copy of the encrypted
    // data is let go.
    DetachSegment(fCryptData.Get());
    fCryptData = nullptr;
    // From now on WriteMessage refuses to send this message without an encryption head.
    fEncryptedOnce = true;
}

// Decrypts the HNVSD into `output`, which stays positioned where the medium leaves it. It needs a
// job, whose medium holds the keys, and the HNVSK and HNVSD that were read before.
void CHBCINachricht::Decrypt(CRandomAccessStream_AC& output)
{
    CHBCIJob* job = GetJob();
    if (job == nullptr)
        ThrowACError(ACErr::kMemFull);
    // The counted pointer keeps the medium alive during decryption. A missing medium has an error
    // code of its own, so the caller can tell it from a message that lacks its parts.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
    if (!medium)
        ThrowACError(kHBCIErrNoSicherheitsMedium);
    auto* messageMedium = dynamic_cast<CHBCINachrichtenMedium*>(medium.Get());
    auto* content = dynamic_cast<CHBCICryptDataContent*>(fCryptData.Get());
    if (messageMedium == nullptr || content == nullptr || !fCryptHeader)
        ThrowACError(ACErr::kMemFull);
    HBCIReadStream data(content->GetVerschluesselteDaten().GetBlock());
    messageMedium->DecryptNachricht(*fCryptHeader, output, data);
}

// `from` and `to` enclose the body between the last signature head and the first signature end.
// The first bad signature ends the check. Without signatures the result is true; whether one was
// required is settled by ReportMissingProtection.
bool CHBCINachricht::VerifySignatures(CRandomAccessStream_AC& stream, int32_t from, int32_t to)
{
    for (int32_t i = 1; i <= fSignaturen.GetCount(); ++i) {
        if (!fSignaturen.At(i)->CheckSignatur(stream, from, to))
            return false;
    }
    return true;
}

bool CHBCINachricht::IsDialogInitNachricht() const
{
    return false;
}

// Writes the orders without the TAN segment at the current position of `output`. The segments are
// prepared first as in PrepareBody, since this may run before there is a body.
void CHBCINachricht::WriteAuftragsSegmente(CRandomAccessStream_AC& output)
{
    int32_t lastDataPosition = output.GetPosition();
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i) {
        CHBCISegment* segment = fSegmente.At(i);
        if (IsTANSegment(*segment))
            continue;
        segment->PrepareOnce();
        WriteSegmentInto(*segment, output, lastDataPosition);
    }
}

void CHBCINachricht::SetHBCIVersion(int32_t version)
{
    fKopf->SetHBCIVersionValue(version);
}

void CHBCINachricht::Evaluate()
{
    fState = HBCINachrichtState::kEvaluated;
}

// The message owns the answer and drops an earlier one, so a pointer from a previous call is dead
// afterwards. The answer gets the order's parent, not the order, as its parent, which puts both
// under the same job.
CHBCIAntwortNachricht* CHBCINachricht::CreateAntwortNachricht()
{
    CHBCIAntwortNachricht* answer = NewAntwortNachricht();
    if (answer == nullptr)
        ThrowACError(ACErr::kMemFull);
    fAntwort.reset(answer);
    answer->SetParent(GetParent());
    return answer;
}

// Searches the return codes attached to this message itself, first those for the whole message,
// then those for single segments. Codes that arrived in the answer are not covered here.
bool CHBCINachricht::HasRueckmeldung(int32_t code) const
{
    if (fOwnHIRMG && fOwnHIRMG->HasRueckmeldungsCode(code))
        return true;
    for (int32_t i = 1; i <= fOwnHIRMS.GetCount(); ++i) {
        if (fOwnHIRMS.At(i)->HasRueckmeldungsCode(code))
            return true;
    }
    return false;
}

bool CHBCINachricht::CanVerifyDelivery() const
{
    return true;
}

// Like the lookups below, this is passed on to the answer and gives null as long as there is none.
TemplateRefAutoList_AC<CHBCISegment>* CHBCINachricht::CreateFollowUpSegments()
{
    return fAntwort ? fAntwort->CreateFollowUpSegments() : nullptr;
}

CHBCISegment* CHBCINachricht::FindAntwortSegment(const CHBCISegment& orderSegment)
{
    return fAntwort ? fAntwort->FindAntwortSegment(orderSegment) : nullptr;
}

const CHBCISegment* CHBCINachricht::FindAntwortSegment(const CHBCISegment& orderSegment) const
{
    // The smart pointer does not pass on its own constness, so as_const is needed to reach the
    // lookup that returns a const segment.
    return fAntwort ? std::as_const(*fAntwort).FindAntwortSegment(orderSegment) : nullptr;
}

CHBCISegment* CHBCINachricht::FindAntwortSegmentByIndex(const CHBCISegment& orderSegment, int32_t index)
{
    return fAntwort ? fAntwort->FindAntwortSegmentByIndex(orderSegment, index) : nullptr;
}

const CHBCISegment* CHBCINachricht::FindAntwortSegmentByIndex(const CHBCISegment& orderSegment, int32_t index) const
{
    return fAntwort ? std::as_const(*fAntwort).FindAntwortSegmentByIndex(orderSegment, index) : nullptr;
}

CHBCISegment* CHBCINachricht::FindAntwortSegmentByCode(const CStr255_AC& code, int32_t index)
{
    return fAntwort ? fAntwort->FindAntwortSegmentByCode(code, index) : nullptr;
}

const CHBCISegment* CHBCINachricht::FindAntwortSegmentByCode(const CStr255_AC& code, int32_t index) const
{
    return fAntwort ? std::as_const(*fAntwort).FindAntwortSegmentByCode(code, index) : nullptr;
}

// Each description is followed by two carriage returns, the last one too, and TAN segments are
// passed over.
std::string CHBCINachricht::GetAuftragsBeschreibung() const
{
    std::string text;
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i) {
        const CHBCISegment* segment = fSegmente.At(i);
        if (IsTANSegment(*segment))
            continue;
        text += segment->GetDescription(std::string());
        text += "\r\r";
    }
    return text;
}

std::string CHBCINachricht::GetAuftragsKurzBeschreibung()
{
    std::string text;
    if (gKurzBeschreibungFactory == nullptr)
        return text;
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i) {
        auto* order = dynamic_cast<CHBCIAuftragsSegment*>(fSegmente.At(i));
        if (order == nullptr || IsTANSegment(*order))
            continue;
        // Every order gets a fresh description object, so nothing collected for one order gets
        // into the text of the next.
        std::unique_ptr<CHBCIAuftragsKurzBeschreibung> description = gKurzBeschreibungFactory();
        if (!description)
            continue;
        // The order is made known before the visit starts, so that the visit can already use it.
        description->SetAuftrag(*order);
        order->Accept(*description);
        text += description->GetText();
        text += "\r\r";
    }
    return text;
}

// The base message allows no segment at all; a derived class states which ones it takes.
bool CHBCINachricht::IsSegmentAllowed(CHBCISegment*)
{
    return false;
}

// Takes over `rm` in every case. The HIRMG is made with the first return code; if that fails, the
// return code is deleted, because the caller has already given it away.
void CHBCINachricht::AddRueckmeldung(CHBCIRueckmeldung* rm)
{
    if (rm == nullptr)
        return;
    if (!fOwnHIRMG) {
        try {
            fOwnHIRMG = CreateTypedSegment<CHBCIRueckmeldungNachricht>(
                *this, CHBCIRueckmeldungNachricht::kSegmentCode, GetHBCIVersion());
        } catch (const CException_AC&) {
            delete rm;
            return;
        }
    }
    fOwnHIRMG->AdoptRueckmeldung(rm);
}

// Collects the return codes for one segment number in one HIRMS. Two codes for segment 3 share a
// HIRMS, a code for segment 4 opens a second one. Without a number the code goes to the whole
// message. `rm` is taken over in each case.
void CHBCINachricht::AddSegmentRueckmeldung(CHBCIRueckmeldung* rm, int32_t segmentNumber)
{
    if (rm == nullptr)
        return;
    if (segmentNumber == kHBCISegmentNumberNotAvailable) {
        AddRueckmeldung(rm);
        return;
    }
    CHBCIRueckmeldungSegment* target = FindOwnHIRMS(segmentNumber);
    if (target == nullptr) {
        try {
            target = CreateTypedSegment<CHBCIRueckmeldungSegment>(*this, CHBCIRueckmeldungSegment::kSegmentCode,
                                                                  GetHBCIVersion());
        } catch (const CException_AC&) {
            delete rm;
            return;
        }
        target->SetBezugsSegmentNumber(segmentNumber);
        fOwnHIRMS.Add(target);
    }
    target->AdoptRueckmeldung(rm);
}

// Translates the position in the body, counted from 1, into the segment number. In an unsigned
// message position 1 is segment 2. A position outside the body puts the code at the whole message.
void CHBCINachricht::AddSegmentRueckmeldungByIndex(CHBCIRueckmeldung* rm, int32_t index)
{
    if (index >= 1 && index <= fSegmente.GetCount())
        AddSegmentRueckmeldung(rm, fSegmente.At(index)->GetSegmentNumber());
    else
        AddRueckmeldung(rm);
}

// Compares the size as text, leading zeros included. If the head says "000000000931" and 931 bytes
// were read, "931" is filled up with nine zeros and matches. The length check before the padding
// also keeps the subtraction from wrapping around.
void CHBCINachricht::CheckNachrichtenGroesse(int32_t receivedSize)
{
    const CStr255_AC declared = fKopf->GetNachrichtenGroesseText();
    std::string received = std::to_string(receivedSize);
    if (received.size() < declared.Length())
        received.insert(0, declared.Length() - received.size(), '0');
    if (received == declared.View())
        return;
    // The segments go before the error is raised, so that nothing of a message with a wrong size
    // can be evaluated.
    RemoveAllSegments();
    fKopf->ThrowSizeError(HBCINachrichtErr::kValueNotAllowed, CStr255_AC(received.c_str()),
                          Text9002(HBCINachrichtErr::kTextValueNotAllowed));
}

// Throws where the registration gives no segment, so callers need no null check. The new segment
// points to this message but is not yet held by it.
CHBCISegment* CHBCINachricht::CreateSegment(const char* code, int32_t hbciVersion)
{
    CHBCISegment* segment = CreateSegmentForHBCIVersion(code, hbciVersion, this);
    if (segment == nullptr)
        ThrowACError(ACErr::kMemFull);
    segment->SetStatus(kMandatory);
    segment->SetParent(this);
    return segment;
}

// A segment that is not allowed stays in the message and is reported as an error. With `numberIt`
// the first body segment gets 2, because the head has 1. Signatures are not considered here;
// NumberSegments sets the final numbers. Received segments are added without numbering, since
// references in the message rely on the bank's numbers.
void CHBCINachricht::AddSegment(CHBCISegment* segment, bool numberIt)
{
    if (segment == nullptr)
        return;
    fSegmente.Add(segment);
    if (numberIt)
        segment->SetSegmentNumber(fSegmente.GetCount() + 1);
    // The parent is set before the check, so that an error reported at the segment can find its
    // message.
    segment->SetParent(this);
    if (!IsSegmentAllowed(segment))
        segment->ReportErrorLong(HBCINachrichtErr::kSegmentNotAllowed, fKopf->GetNachrichtenNummer(),
                                 Text9002(HBCINachrichtErr::kTextSegment));
}

void CHBCINachricht::RemoveSegment(CHBCISegment* segment)
{
    if (segment == nullptr || !fSegmente.Contains(segment))
        return;
    // Must come before the list gives up its reference, which may be the last one and would
    // destroy the segment.
    DetachSegment(segment);
    fSegmente.RemoveAndRelease(segment);
}

// Positions count from 1 here and in the two lookups below; anything outside the list gives null.
CHBCISegment* CHBCINachricht::GetSegmentAt(int32_t index) const
{
    return index >= 1 && index <= fSegmente.GetCount() ? fSegmente.At(index) : nullptr;
}

CHBCISignature* CHBCINachricht::GetSignatureAt(int32_t index) const
{
    return index >= 1 && index <= fSignaturen.GetCount() ? fSignaturen.At(index) : nullptr;
}

CHBCIRueckmeldungSegment* CHBCINachricht::GetOwnHIRMSAt(int32_t index) const
{
    return index >= 1 && index <= fOwnHIRMS.GetCount() ? fOwnHIRMS.At(index) : nullptr;
}

CHBCIRueckmeldungSegment* CHBCINachricht::FindOwnHIRMS(int32_t segmentNumber) const
{
    for (int32_t i = 1; i <= fOwnHIRMS.GetCount(); ++i) {
        if (fOwnHIRMS.At(i)->GetBezugsSegmentNumber() == segmentNumber)
            return fOwnHIRMS.At(i);
    }
    return nullptr;
}

// Looks through head, body, end, signatures and envelope in this order, and the first segment with
// the number wins. The HNVSD is gone once encryption or decryption is done, so it can be found
// just in between.
CHBCISegment* CHBCINachricht::FindSegmentByNumber(int32_t number) const
{
    if (fKopf->GetSegmentNumber() == number)
        return fKopf.Get();
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i) {
        if (fSegmente.At(i)->GetSegmentNumber() == number)
            return fSegmente.At(i);
    }
    if (fAbschluss->GetSegmentNumber() == number)
        return fAbschluss.Get();
    for (int32_t i = 1; i <= fSignaturen.GetCount(); ++i) {
        const CHBCISignature* signature = fSignaturen.At(i);
        if (signature->GetSignatureHeader() != nullptr && signature->GetSignatureHeader()->GetSegmentNumber() == number)
            return signature->GetSignatureHeader();
        if (signature->GetSignatureFooter() != nullptr && signature->GetSignatureFooter()->GetSegmentNumber() == number)
            return signature->GetSignatureFooter();
    }
    if (fCryptHeader && fCryptHeader->GetSegmentNumber() == number)
        return fCryptHeader.Get();
    if (fCryptData && fCryptData->GetSegmentNumber() == number)
        return fCryptData.Get();
    return nullptr;
}

CHBCISegment* CHBCINachricht::FindSegmentByCode(const CStr255_AC& code) const
{
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i) {
        if (fSegmente.At(i)->GetSegmentCode() == code)
            return fSegmente.At(i);
    }
    return nullptr;
}

// Head and end both carry the message number and must agree, so they are set together.
void CHBCINachricht::SetNachrichtennummer(int32_t number)
{
    fKopf->SetNachrichtenNummer(number);
    fAbschluss->SetNachrichtenNummer(number);
}

// Leaves room for the signatures around the body. With one signature and two body segments the
// head is 1, the body 3 and 4 and the end 6; 2 and 5 stay free for the signature's head and end,
// and Sign computes the same two numbers.
void CHBCINachricht::NumberSegments(int32_t signatureCount)
{
    fKopf->SetSegmentNumber(1);
    int32_t number = signatureCount + 2;
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i)
        fSegmente.At(i)->SetSegmentNumber(number++);
    fAbschluss->SetSegmentNumber(signatureCount + number);
}

// Going back to new has the signatures undo their preparation. The body is not restored: after a
// successful write it is gone, so a message that was signed or encrypted must be prepared, signed
// and encrypted again before WriteMessage accepts it.
void CHBCINachricht::SetState(int32_t state)
{
    if (state == HBCINachrichtState::kNew && fState != HBCINachrichtState::kNew)
        ResetSignatures();
    fState = state;
}

// Empty while the message is new, even if its signature already holds a TAN, and empty too if the
// signature or its end is missing.
CSecureStr255_AC CHBCINachricht::GetTAN(int32_t signatureIndex) const
{
    const CHBCISignature* signature = GetSignatureAt(signatureIndex);
    if (fState == HBCINachrichtState::kNew || signature == nullptr || signature->GetSignatureFooter() == nullptr)
        return CSecureStr255_AC();
    return signature->GetSignatureFooter()->fBenutzerdefinierteSignatur.fTAN.GetSecureValue();
}

// Concerns the first signature of both messages; if either message lacks it or its end, nothing is
// changed.
void CHBCINachricht::CopyTAN(const CHBCINachricht& other)
{
    const CHBCISignature* mine = GetSignatureAt(1);
    const CHBCISignature* theirs = other.GetSignatureAt(1);
    if (mine == nullptr || theirs == nullptr || mine->GetSignatureFooter() == nullptr ||
        theirs->GetSignatureFooter() == nullptr)
        return;
    const CSecureStr255_AC tan = theirs->GetSignatureFooter()->fBenutzerdefinierteSignatur.fTAN.GetSecureValue();
    mine->GetSignatureFooter()->fBenutzerdefinierteSignatur.fTAN.SetValue(tan);
}

int32_t CHBCINachricht::GetLaenderkennzeichen() const
{
    const CHBCIJob* job = GetJob();
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    return user != nullptr ? user->GetCountryCode() : 0;
}

// Two cases are kept apart: without a job the code is empty, with a job that has no user it is
// "0". GetBenutzerkennung follows the same rule.
CKreditinstitutsCode CHBCINachricht::GetBankleitzahl() const
{
    const CHBCIJob* job = GetJob();
    if (job == nullptr)
        return CKreditinstitutsCode();
    const CHBCIUser* user = job->GetUser();
    return user != nullptr ? user->GetBankCode() : CKreditinstitutsCode("0");
}

CStr255_AC CHBCINachricht::GetBenutzerkennung() const
{
    const CHBCIJob* job = GetJob();
    if (job == nullptr)
        return CStr255_AC();
    const CHBCIUser* user = job->GetUser();
    return user != nullptr ? user->GetUserID() : CStr255_AC("0");
}

namespace {

// The records are copied byte-wise into and out of the wiping work block.
static_assert(std::is_trivially_copyable_v<TKontoverbindungRec>);

// Two records are the same account if IBAN and BIC agree, or if account number, country, bank code
// and sub-account agree. An empty IBAN or account number does not count as agreement; otherwise
// two accounts that both lack an IBAN would be merged.
bool IsSameEigenkontoRecord(const TKontoverbindungRec& known, const TKontoverbindungRec& added)
{
    if (added.iban.Length() > 0 && added.iban == known.iban && added.bic == known.bic)
        return true;
    return added.kontonummer.Length() > 0 && added.kontonummer == known.kontonummer &&
           added.laenderkennzeichen == known.laenderkennzeichen && added.bankleitzahl == known.bankleitzahl &&
           added.unterkontomerkmal == known.unterkontomerkmal;
}

} // namespace

// Collects the customer accounts of the orders, each once. `count` is the number found, not the
// number copied, so a call with null records tells the caller how much room is needed.
void CHBCINachricht::GetEigenkontoDaten(int32_t& count, int32_t maxCount, TKontoverbindungRec* records) const
{
    // Account data go into a wiping block: they are handed to the TAN dialog
    // and should not linger in freed memory.
    const int32_t capacity = std::max(fSegmente.GetCount(), 1);
    // There is a slot for every segment and each segment adds at most one record, so the block
    // cannot overflow. An empty message still gets one slot.
    HBCISecByteBlock work(static_cast<uint32_t>(capacity) * sizeof(TKontoverbindungRec));
    auto* collected = reinterpret_cast<TKontoverbindungRec*>(work.data());
    count = 0;
    for (int32_t i = 1; i <= fSegmente.GetCount(); ++i) {
        const CHBCISegment* segment = fSegmente.At(i);
        if (IsTANSegment(*segment))
            continue;
        const auto* eigenkonto = dynamic_cast<const CHBCIAuftragsSegmentEigenkonto*>(segment);
        if (eigenkonto == nullptr)
            continue;
        const TKontoverbindungRec record = eigenkonto->GetEigenkontoData();
        const bool known = std::any_of(collected, collected + count,
                                       [&](const TKontoverbindungRec& r) { return IsSameEigenkontoRecord(r, record); });
        if (!known)
            std::memcpy(&collected[count++], &record, sizeof record);
    }
    if (records != nullptr) {
        // With three accounts found and room for two, two records are copied and `count` stays 3.
        // A negative maxCount counts as 0.
        const int32_t copied = std::min(std::max(maxCount, 0), count);
        std::memcpy(records, collected, static_cast<size_t>(copied) * sizeof(TKontoverbindungRec));
    }
}

// Puts the received bytes into a protocol section under this message's serial number. ReadBody
// calls it after a good check, Read after a failure, so both kinds of message appear in the
// protocol.
void CHBCINachricht::LogIncoming(CRandomAccessStream_AC& input) const
{
    CHBCIProtokollHandler& log = CHBCIProtokollHandler::GetInstance();
    log.BeginCryptedSection(kHBCIProtokollIncoming, fSerialNumber);
    log.WriteCryptedStream(input);
    log.EndCryptedSection();
}

// Reads a message and makes sure that a failure leaves a trace: the error and the raw input are
// logged before the exception goes on to the caller.
void CHBCINachricht::Read(CRandomAccessStream_AC& stream)
{
    try {
        ReadBody(stream);
    } catch (const CException_AC& failure) {
        // A message that failed a late check (size, dialog id, signatures)
        // must not look completely read: state 4 would count as an answer.
        fState = HBCINachrichtState::kReading;
        CHBCIProtokollHandler::GetInstance().LogCException(failure, kSourceNameNachricht, __LINE__);
        LogIncoming(stream);
        throw;
    }
}

// Reads one message from the input's position:
//   HNHBK [HNVSK HNVSD -> decrypted: HNSHK* body HNSHA*] HNHBS
//   HNHBK HNSHK* body HNSHA* HNHBS
// The message's size is counted from where it starts in the input, so that
// several messages can follow each other in one input.
void CHBCINachricht::ReadBody(CRandomAccessStream_AC& input)
{
    fState = HBCINachrichtState::kReading;
    // Findings of an earlier read are cleared, so that the flags describe this message.
    fWasEncrypted = false;
    fMissingEncryption = false;
    fMissingSignature = false;
    const int32_t messageStart = input.GetPosition();

    ReadCursor cursor;
    cursor.stream = &input;
    ReadKopf(cursor);
    ReadNext(cursor);
    int32_t inputEnd = -1;
    // `inputEnd` is where the message ends in the input. It is fixed in the encrypted part,
    // because the cursor moves to the decrypted text there and its positions no longer say
    // anything about the input.
    if (cursor.segment && HasCodeNachricht(*cursor.segment, HBCINachrichtCode::kCryptHeader))
        inputEnd = ReadEncryptedPart(cursor);

    const int32_t signedStart = ReadSignatureHeads(cursor);
    ReadBodySegments(cursor);
    // The cursor now stands on the first segment after the body, so its start closes the signed
    // area. If the last signature head ends at 300 and the first signature end begins at 900,
    // bytes 300 to 900 are checked.
    const int32_t signedEnd = cursor.start;
    const int32_t endsRead = ReadSignatureEnds(cursor);
    TakeAbschluss(cursor);
    if (inputEnd < 0)
        inputEnd = cursor.end;

    fState = HBCINachrichtState::kRead;
    IsValid(true);
    CheckNachrichtenGroesse(inputEnd - messageStart);
    ReportMissingProtection();

    // The pairing is checked first, so that no signature without its end reaches the verification.
    // An unsigned message has 0 ends and 0 signatures and passes both conditions.
    if (EverySignatureClosed(endsRead) && VerifySignatures(*cursor.stream, signedStart, signedEnd)) {
        LogIncoming(input);
        // Set after logging, which may move the position, so that the next message can be read
        // from here.
        input.SetPosition(inputEnd);
        return;
    }
    // The body did not pass the check, so its segments are removed before the error is raised.
    RemoveAllSegments();
    ThrowError(HBCINachrichtErr::kSignatureInvalid, CStr255_AC(),
               Text9002(HBCINachrichtErr::kTextSignatureInvalid));
}

// Overwrites the cursor's segment and gives up its reference. A segment that is still needed must
// have been taken into the message before this call.
void CHBCINachricht::ReadNext(ReadCursor& cursor)
{
    cursor.segment = ReadMessageSegment(*cursor.stream, cursor.start, cursor.end);
}

// Replaces the head made by the constructor with the one received, so GetHBCIVersion reports the
// version of the received message from then on. Anything else at this place is an error that names
// the segment found.
void CHBCINachricht::ReadKopf(ReadCursor& cursor)
{
    ReadNext(cursor);
    auto* head = dynamic_cast<CHBCINachrichtenKopf*>(cursor.segment.Get());
    if (head == nullptr)
        ThrowError(HBCINachrichtErr::kSegmentExpected, CStr255_AC(HBCINachrichtCode::kKopf),
                   SegmentExpectedText(cursor.segment.Get()));
    DetachSegment(fKopf.Get());
    fKopf = head;
}

// On entry the cursor holds the HNVSK. On return it stands on the first segment of the decrypted
// text and reads from fPlainStream; the result is the end of the message in the input.
int32_t CHBCINachricht::ReadEncryptedPart(ReadCursor& cursor)
{
    CRandomAccessStream_AC& input = *cursor.stream;
    DetachSegment(fCryptHeader.Get());
    fCryptHeader = cursor.segment;

    ReadNext(cursor);
    if (dynamic_cast<CHBCICryptDataContent*>(cursor.segment.Get()) == nullptr)
        ThrowError(HBCINachrichtErr::kSegmentExpected, CStr255_AC(HBCINachrichtCode::kCryptData),
                   SegmentExpectedText(cursor.segment.Get()));
    fCryptData = cursor.segment;
    auto& content = dynamic_cast<CHBCICryptDataContent&>(*fCryptData);

    // The message end is read before decryption, because its bytes are needed below and its place
    // marks the end of the message in the input.
    ReadNext(cursor);
    if (dynamic_cast<CHBCINachrichtenAbschluss*>(cursor.segment.Get()) == nullptr)
        ThrowError(HBCINachrichtErr::kSegmentExpected, CStr255_AC(HBCINachrichtCode::kAbschluss),
                   SegmentExpectedText(cursor.segment.Get()));
    // The bytes of the message end are copied as they came and later put behind the decrypted
    // text. The text then looks like an unencrypted message without its head, and the same steps
    // can read both kinds.
    TempHBCISecByteBlockStream endBytes(512, 128);
    CopyStreamRange(input, endBytes, cursor.start, cursor.end, kOutputChunk, nullptr, nullptr);
    input.SetPosition(cursor.end);
    const int32_t inputEnd = cursor.end;

    const int64_t capacity = static_cast<int64_t>(content.GetVerschluesselteDaten().GetLength()) + endBytes.GetSize();
    // Kept in the message and not in a local variable: the signatures store pointers to this
    // stream for their heads and ends and need it when they are checked.
    fPlainStream = std::make_unique<TempHBCISecByteBlockStream>(
        static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX)), 4096);
    try {
        Decrypt(*fPlainStream);
    } catch (const CException_AC& failure) {
        CHBCIProtokollHandler::GetInstance().LogCException(failure, kSourceNameNachricht, __LINE__);
        // The extra report is for failures that point to the data or the key. Others, such as a
        // cancelled input, are passed on without it.
        if (IsUndecryptableFailure(failure.GetError()))
            ReportElementError(HBCINachrichtErr::kSecurity, CStr255_AC(), HBCINachrichtErr::kTextUndecryptable);
        throw;
    }
    fWasEncrypted = true;
    // Must be determined before the message end is appended, since afterwards the last byte would
    // be the terminator of that segment and tell nothing about the decrypted text.
    const int32_t decryptedSize = fPlainStream->GetSize();
    const unsigned char* plain = fPlainStream->GetBuffer();
    const bool endsWithTerminator =
        decryptedSize > 0 && plain != nullptr && plain[decryptedSize - 1] == HBCISyntax::kSegmentEnd;
    AppendStream(endBytes, *fPlainStream);
    fPlainStream->SetPosition(0);
    DetachSegment(fCryptData.Get());
    fCryptData = nullptr;

    cursor.stream = fPlainStream.get();
    try {
        ReadNext(cursor);
    } catch (const CException_AC& failure) {
        CHBCIProtokollHandler::GetInstance().LogCException(failure, kSourceNameNachricht, __LINE__);
        const int32_t code = failure.GetError();
        // A wrong key can give text that decrypts without error but makes no sense. If the first
        // segment cannot be read and the text did not end with a segment terminator either, this
        // is reported as a security error; with a proper terminator the reading error stands
        // alone.
        if ((code == ACErr::kEndOfData || code == ACErr::kAssertion || code == ACErr::kBadLength) &&
            !endsWithTerminator)
            ReportElementError(HBCINachrichtErr::kSecurity, CStr255_AC(), HBCINachrichtErr::kTextDecryptedGarbage);
        throw;
    }
    return inputEnd;
}

// Takes the signature heads in front of the body and returns where the body starts. Without any
// head this is the start of the current segment. The byte range of each head is kept, because a
// signature is checked against the bytes received and not against newly written ones.
int32_t CHBCINachricht::ReadSignatureHeads(ReadCursor& cursor)
{
    int32_t signedStart = cursor.start;
    while (auto* signatureHead = dynamic_cast<CHBCISignatureHeader*>(cursor.segment.Get())) {
        auto signature = std::make_unique<CHBCISignature>(this);
        signature->SetSignatureHeader(signatureHead);
        signature->SetHeaderBytes(cursor.stream, cursor.start, cursor.end, false);
        fSignaturen.Add(signature.release());
        signedStart = cursor.end;
        ReadNext(cursor);
    }
    return signedStart;
}

// Takes segments until the first signature end, the message end or the end of the data. In the
// last case the cursor holds null, and TakeAbschluss raises the error.
void CHBCINachricht::ReadBodySegments(ReadCursor& cursor)
{
    while (cursor.segment && dynamic_cast<CHBCISignatureFooter*>(cursor.segment.Get()) == nullptr &&
           dynamic_cast<CHBCINachrichtenAbschluss*>(cursor.segment.Get()) == nullptr) {
        AddSegment(cursor.segment.Get(), false);
        ReadNext(cursor);
    }
}

// Each end closes the head with its control reference; ends normally come
// in reverse order of the heads, so that position is tried first.
int32_t CHBCINachricht::ReadSignatureEnds(ReadCursor& cursor)
{
    int32_t endsRead = 0;
    try {
        const int32_t count = fSignaturen.GetCount();
        while (auto* footer = dynamic_cast<CHBCISignatureFooter*>(cursor.segment.Get())) {
            ++endsRead;
            const CStr255_AC reference = footer->fSicherheitskontrollReferenz.GetValue();
            auto refersTo = [&](const CHBCISignature* signature) {
                return signature->GetSignatureHeader() != nullptr &&
                       signature->GetSignatureHeader()->fSicherheitskontrollReferenz.GetValue() == reference;
            };
            // With two heads the first end is tried with signature 2 and the next with signature
            // 1. A third would ask for 0, which gives null and leads to the search through all
            // heads.
            CHBCISignature* target = GetSignatureAt(count - endsRead + 1);
            if (target == nullptr || !refersTo(target)) {
                target = nullptr;
                for (int32_t i = 1; i <= count && target == nullptr; ++i) {
                    if (refersTo(fSignaturen.At(i)))
                        target = fSignaturen.At(i);
                }
            }
            // An end that fits no head is counted but attached to nothing. Some head is then left
            // without an end, or there are more ends than heads, and EverySignatureClosed fails.
            if (target != nullptr) {
                target->SetSignatureFooter(footer);
                target->SetFooterBytes(cursor.stream, cursor.start, cursor.end, false);
            }
            ReadNext(cursor);
        }
    } catch (const CException_AC& failure) {
        CHBCIProtokollHandler::GetInstance().LogCException(failure, kSourceNameNachricht, __LINE__);
        // With signature heads read but ends unreadable, the body cannot be checked, so it is
        // removed.
        if (fSignaturen.GetCount() > 0)
            RemoveAllSegments();
        throw;
    }
    return endsRead;
}

// After the signature ends the message end must follow. Another segment or the end of the data is
// an error, and the body read so far is dropped.
void CHBCINachricht::TakeAbschluss(ReadCursor& cursor)
{
    auto* abschluss = dynamic_cast<CHBCINachrichtenAbschluss*>(cursor.segment.Get());
    if (abschluss == nullptr) {
        RemoveAllSegments();
        ThrowError(HBCINachrichtErr::kSegmentExpected, CStr255_AC(HBCINachrichtCode::kAbschluss),
                   SegmentExpectedText(cursor.segment.Get()));
    }
    DetachSegment(fAbschluss.Get());
    fAbschluss = abschluss;
}

// Reported at the job, not thrown: the host decides what an unprotected
// answer is worth.
void CHBCINachricht::ReportMissingProtection()
{
    // Without a job there is no rule to ask and nobody to report to.
    CHBCIJob* job = GetJob();
    if (job == nullptr)
        return;
    // PIN/TAN jobs are left out here; for signatures MustBeSigned makes the same exception. The
    // flags keep the finding for later questions, besides the report.
    if (!fWasEncrypted && MustBeEncrypted() && !job->IsPINTANJob()) {
        fMissingEncryption = true;
        job->ReportElementError(HBCINachrichtErr::kSecurity, CStr255_AC(), HBCINachrichtErr::kTextNotEncrypted);
    }
    if (fSignaturen.GetCount() == 0 && MustBeSigned()) {
        fMissingSignature = true;
        job->ReportElementError(HBCINachrichtErr::kSecurity, CStr255_AC(), HBCINachrichtErr::kTextNotSigned);
    }
}

// Every head must have found its end: a signature without end cannot be
// checked, and an end attached twice must not stand in for a missing one.
bool CHBCINachricht::EverySignatureClosed(int32_t endsRead) const
{
    // If two ends both name the first head, the count of 2 is right, but the second head still has
    // no end and the result is false. This is why both the count and each single head are checked.
    bool everyHeadClosed = endsRead == fSignaturen.GetCount();
    for (int32_t i = 1; i <= fSignaturen.GetCount() && everyHeadClosed; ++i)
        everyHeadClosed = fSignaturen.At(i)->GetSignatureFooter() != nullptr;
    return everyHeadClosed;
}

CHBCIAuftragsNachricht::CHBCIAuftragsNachricht(int32_t hbciVersion, CHBCIElement* parent)
    : CHBCINachricht(hbciVersion, parent)
{
}

CHBCIAuftragsNachricht::~CHBCIAuftragsNachricht() = default;

// Decides by class, not by code. AddSegment reports every other kind of segment as an error in an
// order message.
bool CHBCIAuftragsNachricht::IsSegmentAllowed(CHBCISegment* segment)
{
    return dynamic_cast<CHBCIAuftragsSegment*>(segment) != nullptr;
}

// Runs inside Encrypt after the medium has filled the head, so a missing head here means that the
// method was called out of turn.
void CHBCIAuftragsNachricht::PrepareCryptHeader(CHBCIUser& user)
{
    if (GetCryptHeader() == nullptr)
        ThrowACError(ACErr::kMemFull);
    GetNachrichtenMedium(user).CompleteVerschluesselungsKopf(*GetCryptHeader(), GetHBCIVersion(),
                                                             kHBCIZertifikatNachBankvorgabe);
}

// Runs inside CreateSignatureHeader after the medium's first filling, before Sign uses the head;
// it adds what depends on the HBCI version of the message.
void CHBCIAuftragsNachricht::PrepareSignatureHeader(CHBCISignatureHeader& header, CHBCIUser& user,
                                                    int32_t signatureNumber)
{
    (void)signatureNumber;
    GetNachrichtenMedium(user).CompleteSignaturKopf(header, GetHBCIVersion(), kHBCIZertifikatNachBankvorgabe);
}

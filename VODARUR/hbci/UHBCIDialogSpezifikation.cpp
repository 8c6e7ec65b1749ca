/*
 * Builds the messages that open, synchronise and close an HBCI dialog with a bank, and evaluates
 * the bank's answers to them. The segment classes come first; RegisterDialogSegments makes them
 * known, and the message constructors then create, fill and add them in sending order, a derived
 * class appending to what its base has built. An answer sorts received segments into its own slots
 * while they are being admitted; after that its signatures can be checked, and Evaluate stores
 * bank parameters, user parameters and bank keys, in that order. Single return codes are handled
 * apart from this in OnRueckmeldung, which may change the PIN, the system id or the stored user
 * parameters. Job, user, security medium and the UPD store are the shared state, so a job with a
 * user has to exist before an opening message is built.
 */
#include "UHBCIDialogSpezifikation.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CACSPthread.h"
#include "CHBCIJob.h"
#include "CHBCIPINTANHelper.h"
#include "CHBCIUPDAllgemein.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCISignature.h"
#include "CHBCIUPDStore.h"
#include "CHBCIUser.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

using namespace HBCIElementArgs;

namespace {

// The host's UPDsChanged callback returns this when the user cancels. TakeOverUPD turns it into
// true, and Evaluate throws the same number once its other work is done.
constexpr int32_t kUserCancel = 400;
constexpr int16_t kTextFaultyUPD = 4;
// Compared with a difference of two GetTicks values in TakeOverUPD; from 60 ticks on, a PIN/TAN
// job reconnects before its next message.
constexpr uint32_t kSlowAnswerTicks = 60;
constexpr std::string_view kUPDKontoCode = "HIUPD";
// The name parts of a bank key not known yet.
constexpr const char* kUnbekannt = "999";
// Used for both the number and the version of a key. Requests for unknown keys are filled with it,
// and AddBankKeyRequests treats a stored key name that has it in either place as not yet known.
constexpr int32_t kUnbekanntNummer = 999;
// Reported at the element itself by the IsValid methods, together with a text that lists the
// allowed values.
constexpr int32_t kValueNotAllowed = 9210;
constexpr const char* kDialogSourceName = "VODARUR/UHBCIDialogSpezifikation";
// The bank could not decrypt, or lacks the customer's keys to encrypt.
constexpr int32_t kKeinEntschluesseln = 9310;
constexpr int32_t kKeineKundenSchluessel = 9320;
constexpr int32_t kKeinChiffrierSchluessel = 9330;
constexpr int16_t kTextChiffrierSchluesselRefused = 2;
// Looked for at the segment that carried the customer's signature key, see
// HasErstSchluesselRueckmeldung20.
constexpr int32_t kSchluesselUebernommen = 20;
constexpr int16_t kTextSignierSchluesselRefused = 3;
constexpr int16_t kTextValueNotAllowed = 1;

// Validity rules of these segments apply only to a segment that holds any
// value: an empty one is judged by the group alone.
bool HoldsAnyValue(const CHBCIMVEElement& segment, std::initializer_list<const CHBCIElement*> members)
{
    (void)segment;
    // One filled member is enough. A segment in which only the customer id is set therefore counts
    // as used, and its range rules apply to the members still empty as well.
    for (const CHBCIElement* member : members) {
        if (member->IsAvailable())
            return true;
    }
    return false;
}

// Returns true when the value lies within low and high, both included. An empty element counts as
// outside: with the range 0 to 3, a 4 and a missing value both report 9210 with the text of
// allowed values. Callers therefore ask HoldsAnyValue first, so that an entirely empty segment
// gets no error from here.
bool ReportWhenOutside(CHBCINumber& element, int32_t low, int32_t high, const char* allowed)
{
    if (element.IsAvailable() && element.GetValue() >= low && element.GetValue() <= high)
        return true;
    element.ReportElementError(kValueNotAllowed, CStr255_AC(allowed), kTextValueNotAllowed);
    return false;
}

// Lets the message choose the segment version that belongs to its HBCI version, then checks that
// the class is the expected one. A missing segment or one of another class ends in a throw, so
// callers may use the result without a null check.
template <class Segment>
CRefCountingPtr_AC<Segment> CreateFor(CHBCINachricht& message, const char* code)
{
    CRefCountingPtr_AC<CHBCISegment> created(message.CreateSegment(code, message.GetHBCIVersion()));
    auto* typed = dynamic_cast<Segment*>(created.Get());
    if (typed == nullptr)
        ThrowACMemFullError();
    // The typed pointer takes its own reference while created still holds one, so the object
    // survives the end of this function.
    return CRefCountingPtr_AC<Segment>(typed);
}

// Compares codes, not classes, and is false for null. The IsSegmentAllowed methods rely on that
// and pass their argument on unchecked.
bool IsCode(const CHBCISegment* segment, const char* code)
{
    return segment != nullptr && segment->GetSegmentCode().View() == code;
}

} // namespace

// HKIDN --------------------------------------------------------------------

CHBCIDialogIdentifizierung::CHBCIDialogIdentifizierung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 5),
      fKreditInstitut(this, kDEG, kMandatory),
      fKundenID(this, kDE, kMandatory),
      fKundenSystemID(this, kDE, kMandatory),
      fKundenSystemStatus(this, kDE, kMandatory, 1, 1)
{
    // Registers the addresses of this object's own members, which is why the copy constructor has
    // to do it again for the copy.
    AddMembers();
}

CHBCIDialogIdentifizierung::CHBCIDialogIdentifizierung(const CHBCIDialogIdentifizierung& other)
    : CHBCIAuftragsSegment(other),
      fKreditInstitut(other.fKreditInstitut),
      fKundenID(other.fKundenID),
      fKundenSystemID(other.fKundenSystemID),
      fKundenSystemStatus(other.fKundenSystemStatus)
{
    AddMembers();
}

CHBCIDialogIdentifizierung::~CHBCIDialogIdentifizierung() = default;

// HBCI fields are told apart by their position in the segment, so the order of these calls is the
// order on the wire and must not be changed.
void CHBCIDialogIdentifizierung::AddMembers()
{
    AddElement(&fKreditInstitut);
    AddElement(&fKundenID);
    AddElement(&fKundenSystemID);
    AddElement(&fKundenSystemStatus);
}

CHBCISegment* CHBCIDialogIdentifizierung::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIDialogIdentifizierung(segmentVersion, parent);
}

// The range check runs before the group's check, and its result is joined with && only afterwards.
// That way the group is checked even when the status is out of range, and one pass reports both
// kinds of error.
bool CHBCIDialogIdentifizierung::IsValid(bool checkFlag)
{
    bool valid = true;
    if (HoldsAnyValue(*this, {&fKreditInstitut, &fKundenID, &fKundenSystemID, &fKundenSystemStatus}))
        valid = ReportWhenOutside(fKundenSystemStatus, 0, 1, "0, 1");
    return CHBCIAuftragsSegment::IsValid(checkFlag) && valid;
}

CHBCISegment* CHBCIDialogIdentifizierung::Clone() const
{
    return new CHBCIDialogIdentifizierung(*this);
}

// The dialog segments take part in the visitor interface but have nothing for a visitor to do; the
// same holds for the other order segments here.
void CHBCIDialogIdentifizierung::Accept(CHBCIAuftragsSegmentVisitor&) {}

// HKVVB --------------------------------------------------------------------

CHBCIDialogVerarbeitung::CHBCIDialogVerarbeitung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 6),
      fBPDVersion(this, kDE, kMandatory, 0, 3),
      fUPDVersion(this, kDE, kMandatory, 0, 3),
      fDialogSprache(this, kDE, kMandatory, 0, 3),
      fProduktName(this, kDE, kMandatory, 0, 25),
      fProduktVersion(this, kDE, kMandatory, 0, 5)
{
    AddMembers();
}

CHBCIDialogVerarbeitung::CHBCIDialogVerarbeitung(const CHBCIDialogVerarbeitung& other)
    : CHBCIAuftragsSegment(other),
      fBPDVersion(other.fBPDVersion),
      fUPDVersion(other.fUPDVersion),
      fDialogSprache(other.fDialogSprache),
      fProduktName(other.fProduktName),
      fProduktVersion(other.fProduktVersion)
{
    AddMembers();
}

CHBCIDialogVerarbeitung::~CHBCIDialogVerarbeitung() = default;

// Versions 2 and 3 of this segment share the same five fields, which is what allows
// SetVerarbeitungVersion to copy them one to one.
void CHBCIDialogVerarbeitung::AddMembers()
{
    AddElement(&fBPDVersion);
    AddElement(&fUPDVersion);
    AddElement(&fDialogSprache);
    AddElement(&fProduktName);
    AddElement(&fProduktVersion);
}

CHBCISegment* CHBCIDialogVerarbeitung::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIDialogVerarbeitung(segmentVersion, parent);
}

// As soon as one field is filled, the language must be there and lie between 0 and 3. A segment
// with product name but no language is reported; a wholly empty one is left to the group.
bool CHBCIDialogVerarbeitung::IsValid(bool checkFlag)
{
    bool valid = true;
    if (HoldsAnyValue(*this, {&fBPDVersion, &fUPDVersion, &fDialogSprache, &fProduktName, &fProduktVersion}))
        valid = ReportWhenOutside(fDialogSprache, 0, 3, "0 - 3");
    return CHBCIAuftragsSegment::IsValid(checkFlag) && valid;
}

CHBCISegment* CHBCIDialogVerarbeitung::Clone() const
{
    return new CHBCIDialogVerarbeitung(*this);
}

void CHBCIDialogVerarbeitung::Accept(CHBCIAuftragsSegmentVisitor&) {}

// HKEND --------------------------------------------------------------------

CHBCIDialogEndeSegment::CHBCIDialogEndeSegment(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 2),
      fDialogID(this, kDE, kMandatory)
{
    AddElement(&fDialogID);
}

CHBCIDialogEndeSegment::CHBCIDialogEndeSegment(const CHBCIDialogEndeSegment& other)
    : CHBCIAuftragsSegment(other), fDialogID(other.fDialogID)
{
    AddElement(&fDialogID);
}

CHBCIDialogEndeSegment::~CHBCIDialogEndeSegment() = default;

CHBCISegment* CHBCIDialogEndeSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIDialogEndeSegment(segmentVersion, parent);
}

CHBCISegment* CHBCIDialogEndeSegment::Clone() const
{
    return new CHBCIDialogEndeSegment(*this);
}

void CHBCIDialogEndeSegment::Accept(CHBCIAuftragsSegmentVisitor&) {}

// HKSYN --------------------------------------------------------------------

CHBCISynchronisierungSegment::CHBCISynchronisierungSegment(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 2),
      fModus(this, kDE, kMandatory, 1, 1)
{
    AddElement(&fModus);
}

CHBCISynchronisierungSegment::CHBCISynchronisierungSegment(const CHBCISynchronisierungSegment& other)
    : CHBCIAuftragsSegment(other), fModus(other.fModus)
{
    AddElement(&fModus);
}

CHBCISynchronisierungSegment::~CHBCISynchronisierungSegment() = default;

CHBCISegment* CHBCISynchronisierungSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCISynchronisierungSegment(segmentVersion, parent);
}

// The mode is the segment's sole member, so the range check runs just when it is filled; a missing
// mode is left to the group's check. A 3, for example, is reported with the text "0 - 2".
bool CHBCISynchronisierungSegment::IsValid(bool checkFlag)
{
    bool valid = true;
    if (HoldsAnyValue(*this, {&fModus}))
        valid = ReportWhenOutside(fModus, 0, 2, "0 - 2");
    return CHBCIAuftragsSegment::IsValid(checkFlag) && valid;
}

CHBCISegment* CHBCISynchronisierungSegment::Clone() const
{
    return new CHBCISynchronisierungSegment(*this);
}

void CHBCISynchronisierungSegment::Accept(CHBCIAuftragsSegmentVisitor&) {}

// HISYN --------------------------------------------------------------------

CHBCISynchronisierungAntwortSegment::CHBCISynchronisierungAntwortSegment(int32_t segmentVersion,
                                                                         CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 5),
      fKundenSystemID(this, kDE, kOptional),
      fNachrichtennummer(this, kDE, kOptional, 0, 4),
      fSignaturID(this, kDE, kOptional, 0, 16),
      fSignaturID2(this, kDE, kOptional, 0, 16)
{
    AddMembers();
}

CHBCISynchronisierungAntwortSegment::CHBCISynchronisierungAntwortSegment(
    const CHBCISynchronisierungAntwortSegment& other)
    : CHBCIAntwortSegment(other),
      fKundenSystemID(other.fKundenSystemID),
      fNachrichtennummer(other.fNachrichtennummer),
      fSignaturID(other.fSignaturID),
      fSignaturID2(other.fSignaturID2)
{
    AddMembers();
}

CHBCISynchronisierungAntwortSegment::~CHBCISynchronisierungAntwortSegment() = default;

// Also used by the copy constructor. It asks for the segment version, so the base class must have
// been constructed or copied before, as it is in both constructors.
void CHBCISynchronisierungAntwortSegment::AddMembers()
{
    AddElement(&fKundenSystemID);
    AddElement(&fNachrichtennummer);
    AddElement(&fSignaturID);
    // The second signature id exists from version 4 on. In a version 3 segment the member is still
    // constructed, but it is not registered as a field of the group.
    if (GetSegmentVersion() >= 4)
        AddElement(&fSignaturID2);
}

CHBCISegment* CHBCISynchronisierungAntwortSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCISynchronisierungAntwortSegment(segmentVersion, parent);
}

// The message number is optional and may be missing, but a number that is present must be at least
// 1: a 0 is reported with the text ">0" and makes the segment invalid.
bool CHBCISynchronisierungAntwortSegment::IsValid(bool checkFlag)
{
    bool valid = true;
    if (fNachrichtennummer.IsAvailable() && fNachrichtennummer.GetValue() <= 0) {
        fNachrichtennummer.ReportElementError(kValueNotAllowed, CStr255_AC(">0"), kTextValueNotAllowed);
        valid = false;
    }
    return CHBCIAntwortSegment::IsValid(checkFlag) && valid;
}

CHBCISegment* CHBCISynchronisierungAntwortSegment::Clone() const
{
    return new CHBCISynchronisierungAntwortSegment(*this);
}

// Has to run before an opening message is built: CHBCIDialogInitNachricht fetches HKVVB through
// CreateRegisteredSegment and throws when it does not get the expected class. HKVVB needs both its
// versions here, since a 3.0 dialog may send either of them.
void RegisterDialogSegments()
{
    RegisterSegment(HBCIDialogCode::kIdentifizierung, 2, 201, &CHBCIDialogIdentifizierung::Create);
    RegisterSegment(HBCIDialogCode::kVerarbeitung, 2, 201, &CHBCIDialogVerarbeitung::Create);
    RegisterSegment(HBCIDialogCode::kVerarbeitung, 3, 300, &CHBCIDialogVerarbeitung::Create);
    RegisterSegment(HBCIDialogCode::kEnde, 1, 201, &CHBCIDialogEndeSegment::Create);
    RegisterSegment(HBCIDialogCode::kSynchronisierung, 2, 201, &CHBCISynchronisierungSegment::Create);
    RegisterSegment(HBCIDialogCode::kSynchronisierung, 3, 300, &CHBCISynchronisierungSegment::Create);
    RegisterSegment(HBCIDialogCode::kSynchronisierungAntwort, 3, 201, &CHBCISynchronisierungAntwortSegment::Create);
    RegisterSegment(HBCIDialogCode::kSynchronisierungAntwort, 4, 300, &CHBCISynchronisierungAntwortSegment::Create);
    // The general UPD belong to the opening answer; the account segments
    // come with the account information.
    RegisterSegment(CHBCIUPDAllgemein::kSegmentCode, 2, 201, &CHBCIUPDAllgemein::Create);
    RegisterSegment(CHBCIUPDAllgemein::kSegmentCode, 3, 300, &CHBCIUPDAllgemein::Create);
    RegisterSegment(CHBCIUPDAllgemein::kSegmentCode, 4, 300, &CHBCIUPDAllgemein::Create);
}

// Init messages ------------------------------------------------------------

CHBCIDialogBaseInitNachricht::CHBCIDialogBaseInitNachricht(int32_t hbciVersion, CHBCIJob* job, int32_t countryCode,
                                                           const CKreditinstitutsCode& bankCode,
                                                           const CStr255_AC& kundenID,
                                                           const CStr255_AC& kundenSystemID,
                                                           bool withKundenSystemID)
    : CHBCIAuftragsNachricht(hbciVersion, job)
{
    // An opening message has no dialog id yet: it goes out with "0" and starts the message count
    // at 1. The bank assigns the real id in its answer.
    GetKopf()->SetDialogID(CStr255_AC("0"));
    SetNachrichtennummer(1);
    // The identification is added by this base constructor, so it stands before whatever a derived
    // constructor adds.
    fIdentifizierung = CreateFor<CHBCIDialogIdentifizierung>(*this, HBCIDialogCode::kIdentifizierung);
    AddSegment(fIdentifizierung.Get(), true);
    fIdentifizierung->fKreditInstitut.fCountryCode.SetValue(countryCode);
    fIdentifizierung->fKreditInstitut.fBankCode.SetValue(bankCode.AsStr255().Pascal());
    fIdentifizierung->fKundenID.SetValue(kundenID.Pascal());
    // Without a system id the field holds "0" and the status below becomes 0; the two have to
    // agree. The temporary "0" string lives until the end of this statement, so its pointer is
    // valid for the whole SetValue call.
    fIdentifizierung->fKundenSystemID.SetValue(withKundenSystemID ? kundenSystemID.Pascal()
                                                                  : CStr255_AC("0").Pascal());
    fIdentifizierung->fKundenSystemStatus.SetValue(withKundenSystemID ? 1 : 0);
}

CHBCIDialogBaseInitNachricht::~CHBCIDialogBaseInitNachricht() = default;

bool CHBCIDialogBaseInitNachricht::CanVerifyDelivery() const
{
    return false;
}

bool CHBCIDialogBaseInitNachricht::IsSegmentAllowed(CHBCISegment* segment)
{
    return IsCode(segment, HBCIDialogCode::kIdentifizierung) || CHBCIAuftragsNachricht::IsSegmentAllowed(segment);
}

namespace {

// The HKVVB version a FinTS 3.0 dialog sends: 3 when the bank's stored
// parameters (or a remembered working variant) say 3.0, else 2.
int32_t VerarbeitungVersionFor(int32_t hbciVersion, const CHBCIJob* job)
{
    // Versions other than 300 are decided by the number alone: 220 gives 2, a higher one than 300
    // gives 3. Just 300 itself needs the look at the stored parameters below.
    if (hbciVersion != 300)
        return hbciVersion >= 300 ? 3 : 2;
    // Without a user there is no bank to look up, so the lower version is taken.
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    if (user == nullptr)
        return 2;
    const int32_t inUse =
        CHBCIBPDListElementList::GetInstance().GetHBCIVersionInUse(user->GetCountryCode(), user->GetBankCode(), 300);
    return inUse >= 300 ? 3 : 2;
}

} // namespace

// Adds the processing segment to the identification and, on request, one segment for each bank key
// known by name. The base constructor runs first and copes with a missing job; the check for job
// and user comes here, before either is used.
CHBCIDialogInitNachricht::CHBCIDialogInitNachricht(int32_t hbciVersion, CHBCIJob* job, int32_t countryCode,
                                                   const CKreditinstitutsCode& bankCode, const CStr255_AC& kundenID,
                                                   const CStr255_AC& kundenSystemID, bool withKundenSystemID,
                                                   bool withBankKeys, int32_t bpdVersion, int32_t updVersion,
                                                   int32_t dialogSprache)
    : CHBCIDialogBaseInitNachricht(hbciVersion, job, countryCode, bankCode, kundenID, kundenSystemID,
                                   withKundenSystemID)
{
    if (job == nullptr || job->GetUser() == nullptr)
        ThrowACMemFullError();
    CHBCIInternSicherheitsMedium* medium = nullptr;
    // An anonymous user gets no medium, and without one the request for bank keys at the end is
    // skipped even if withBankKeys is set.
    if (!job->GetUser()->IsAnonym())
        medium = job->GetUser()->GetSicherheitsMedium();
    // Created by explicit version and not through CreateFor, because the segment version need not
    // follow from the HBCI version: a 300 message may carry HKVVB 2.
    const int32_t version = VerarbeitungVersionFor(hbciVersion, job);
    CRefCountingPtr_AC<CHBCISegment> created(CreateRegisteredSegment(HBCIDialogCode::kVerarbeitung, version, this));
    auto* vvb = dynamic_cast<CHBCIDialogVerarbeitung*>(created.Get());
    if (vvb == nullptr)
        ThrowACMemFullError();
    // Kept besides the message's own list, so that SetVerarbeitungVersion can exchange the segment
    // and CHBCIKundenErstSchluesselNachricht can take it out again.
    fVerarbeitung = vvb;
    AddSegment(vvb, true);
    vvb->fBPDVersion.SetValue(bpdVersion);
    vvb->fUPDVersion.SetValue(updVersion);
    vvb->fDialogSprache.SetValue(dialogSprache);
    // The elements take 25 and 5 characters; a longer product text must not
    // make every opening invalid.
    CStr255_AC name = GetHBCIProductName();
    CStr255_AC productVersion = GetHBCIProductVersion();
    // The first byte of a Pascal string is its length, so lowering it cuts the text without moving
    // a character. A name of 30 characters gets the length 25; one of 12 keeps its 12.
    name.Pascal()[0] = std::min<unsigned char>(name.Pascal()[0], 25);
    productVersion.Pascal()[0] = std::min<unsigned char>(productVersion.Pascal()[0], 5);
    vvb->fProduktName.SetValue(name.Pascal());
    vvb->fProduktVersion.SetValue(productVersion.Pascal());
    if (withBankKeys && medium != nullptr)
        AddBankKeyRequests(*medium, job->GetUser()->GetSecurityProcedure());
}

// Asks the bank for its current signature and encryption keys by naming the ones the medium holds.
// The medium is asked for each name in turn, and a key it cannot name is passed over, so the
// message may end up with two, one or no requests.
void CHBCIDialogInitNachricht::AddBankKeyRequests(CHBCIInternSicherheitsMedium& medium, int32_t procedure)
{
    using KeyName = CHBCISchluesselName& (CHBCIInternSicherheitsMedium::*)();
    // The order matters: index 0 is the signature key and index 1 the encryption key, in this
    // table as in fBankKeyRequest and, counted from 1, in GetBankKeyRequest.
    const KeyName names[2] = {&CHBCIInternSicherheitsMedium::GetBankSignierSchluesselName,
                              &CHBCIInternSicherheitsMedium::GetBankChiffrierSchluesselName};
    for (int32_t position = 0; position < 2; ++position) {
        const CHBCISchluesselName* name = nullptr;
        try {
            name = &(medium.*names[position])();
        } catch (const CException_AC& failure) {
            // A key the medium does not hold (yet) cannot be asked for by name.
            if (failure.GetError() == HBCIMediumErr::kBankSchluesselMissing ||
                failure.GetError() == HBCIMediumErr::kNotSupported)
                continue;
            // Other failures, such as a medium that cannot be read, are passed on and abort the
            // construction of the message.
            throw;
        }
        // A name with the placeholder as number or version does not identify a real key.
        // CHBCIDialogErstSchluesselAnforderung is the message that asks with such names on
        // purpose.
        if (name->fSchluesselNummer.GetValue() == kUnbekanntNummer ||
            name->fSchluesselVersion.GetValue() == kUnbekanntNummer)
            continue;
        CRefCountingPtr_AC<CHBCIAnforderungPublicKey> hkisa =
            CreateFor<CHBCIAnforderungPublicKey>(*this, HBCIPublicKeyCode::kAnforderung);
        hkisa->fSchluesselName.SetSchluesselName(*name);
        hkisa->fSicherheitsprofil.fVerfahren.SetValue(GetVerfahrenText(procedure).Pascal());
        hkisa->fSicherheitsprofil.fVersion.SetValue(GetVerfahrenVersion(procedure));
        // A repeated call replaces the earlier request for the same key, so the message does not
        // ask for it twice.
        if (fBankKeyRequest[position])
            RemoveSegment(fBankKeyRequest[position].Get());
        AddSegment(hkisa.Get(), true);
        fBankKeyRequest[position] = hkisa;
    }
}

// Positions count from 1: 1 is the signature key, 2 the encryption key. Other positions give null,
// and so does a key that was not requested.
CHBCIAnforderungPublicKey* CHBCIDialogInitNachricht::GetBankKeyRequest(int32_t position) const
{
    return position == 1 || position == 2 ? fBankKeyRequest[position - 1].Get() : nullptr;
}

CHBCIDialogInitNachricht::~CHBCIDialogInitNachricht() = default;

bool CHBCIDialogInitNachricht::IsDialogInitNachricht() const
{
    return true;
}

bool CHBCIDialogInitNachricht::IsSegmentAllowed(CHBCISegment* segment)
{
    return IsCode(segment, HBCIDialogCode::kVerarbeitung) || IsCode(segment, "HKISA") ||
           CHBCIDialogBaseInitNachricht::IsSegmentAllowed(segment);
}

CHBCIAntwortNachricht* CHBCIDialogInitNachricht::NewAntwortNachricht()
{
    return new CHBCIDialogInitAntwortNachricht(GetHBCIVersion(), GetParent(), this);
}

// Exchanges the processing segment for one of another version and keeps its values, so that an
// opening can be repeated in the other variant. Without such a segment, or when it already has the
// version, nothing happens.
void CHBCIDialogInitNachricht::SetVerarbeitungVersion(int32_t segmentVersion)
{
    CHBCIDialogVerarbeitung* old = fVerarbeitung.Get();
    if (old == nullptr || old->GetSegmentVersion() == segmentVersion)
        return;
    CRefCountingPtr_AC<CHBCISegment> created(
        CreateRegisteredSegment(HBCIDialogCode::kVerarbeitung, segmentVersion, this));
    auto* vvb = dynamic_cast<CHBCIDialogVerarbeitung*>(created.Get());
    if (vvb == nullptr)
        ThrowACMemFullError();
    // The values are copied while the old segment is still in the message; the checks above have
    // already thrown if no replacement could be made, so a failure leaves the message as it was.
    vvb->fBPDVersion = old->fBPDVersion;
    vvb->fUPDVersion = old->fUPDVersion;
    vvb->fDialogSprache = old->fDialogSprache;
    vvb->fProduktName = old->fProduktName;
    vvb->fProduktVersion = old->fProduktVersion;
    // Holds the old segment through the exchange: RemoveSegment and the assignment to
    // fVerarbeitung each give up a reference, and without this one the object could vanish in
    // between.
    CRefCountingPtr_AC<CHBCIDialogVerarbeitung> keepOld(old);
    RemoveSegment(old);
    fVerarbeitung = vvb;
    AddSegment(vvb, true);
}

// The anonymous customer id goes out with system id "0", status 0 and no named bank keys. The last
// argument is the dialog language 1.
CHBCIDialogInitAnonym::CHBCIDialogInitAnonym(int32_t hbciVersion, CHBCIJob* job, int32_t countryCode,
                                             const CKreditinstitutsCode& bankCode, int32_t bpdVersion,
                                             int32_t updVersion)
    : CHBCIDialogInitNachricht(hbciVersion, job, countryCode, bankCode, CStr255_AC(kHBCIAnonymKundenID),
                               CStr255_AC("0"), false, false, bpdVersion, updVersion, 1)
{
}

// An anonymous opening that asks for both bank keys before the medium knows either of them. Its
// answer class differs from the normal one: it checks signatures with the key just received and
// stores the keys with a reset.
CHBCIDialogErstSchluesselAnforderung::CHBCIDialogErstSchluesselAnforderung(int32_t hbciVersion, CHBCIJob* job,
                                                                           int32_t countryCode,
                                                                           const CKreditinstitutsCode& bankCode,
                                                                           int32_t bpdVersion, int32_t updVersion)
    : CHBCIDialogInitAnonym(hbciVersion, job, countryCode, bankCode, bpdVersion, updVersion)
{
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    const int32_t procedure = user != nullptr ? user->GetSecurityProcedure() : 0;
    // 'S' asks for the signature key and 'V' for the encryption key. Both requests are sent,
    // whatever the medium may already hold.
    for (const unsigned char keyType : {static_cast<unsigned char>('S'), static_cast<unsigned char>('V')}) {
        CRefCountingPtr_AC<CHBCIAnforderungPublicKey> hkisa =
            CreateFor<CHBCIAnforderungPublicKey>(*this, HBCIPublicKeyCode::kAnforderung);
        // The name has to be complete although the key is unknown, so user part, number and
        // version are all filled with 999.
        hkisa->fSchluesselName.SetSchluesselName(countryCode, bankCode.Pascal(), CStr255_AC(kUnbekannt).Pascal(),
                                                 keyType, kUnbekanntNummer, kUnbekanntNummer);
        hkisa->fSicherheitsprofil.fVerfahren.SetValue(GetVerfahrenText(procedure).Pascal());
        hkisa->fSicherheitsprofil.fVersion.SetValue(GetVerfahrenVersion(procedure));
        AddSegment(hkisa.Get(), true);
        // Uses the same slots as AddBankKeyRequests, so GetBankKeyRequest finds these requests
        // too. The slots are empty here because the anonymous constructor passed false for the
        // bank keys.
        fBankKeyRequest[keyType == 'S' ? 0 : 1] = hkisa;
    }
}

CHBCIAnforderungPublicKey* CHBCIDialogErstSchluesselAnforderung::GetSchluesselAnforderung(int32_t position) const
{
    return GetBankKeyRequest(position);
}

CHBCIAntwortNachricht* CHBCIDialogErstSchluesselAnforderung::NewAntwortNachricht()
{
    return new CHBCIDialogErstSchluesselAntwortNachricht(GetHBCIVersion(), GetParent(), this);
}

namespace {

// Gives "0" when there is no job or no medium, the value that also stands for "no system id yet"
// in the identification.
CStr255_AC KundenSystemIDOf(const CHBCIJob* job)
{
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job != nullptr ? job->GetSicherheitsMedium() : nullptr;
    return medium ? medium->GetKundenSystemID() : CStr255_AC("0");
}

// Gives 0 without a job or user. Like KundenSystemIDOf it has to accept null, since it is called
// while the arguments of a base constructor are put together, before that constructor checks the
// job.
int32_t ProcedureOf(const CHBCIJob* job)
{
    return job != nullptr && job->GetUser() != nullptr ? job->GetUser()->GetSecurityProcedure() : 0;
}

} // namespace

// Hands the customer's own first public keys to the bank. It lets the base class build a normal
// opening, takes the processing segment out again and adds one segment per key, signature key
// first.
CHBCIKundenErstSchluesselNachricht::CHBCIKundenErstSchluesselNachricht(int32_t hbciVersion, CHBCIJob* job,
                                                                       int32_t countryCode,
                                                                       const CKreditinstitutsCode& bankCode,
                                                                       const CStr255_AC& kundenID)
    : CHBCIDialogInitNachricht(hbciVersion, job, countryCode, bankCode, kundenID, KundenSystemIDOf(job),
                               ProcedureSendsKundenSystemID(ProcedureOf(job)), false,
                               job != nullptr ? job->GetBPDVersion() : 0, job != nullptr ? job->GetUPDVersion() : 0, 1)
{
    // The job needs no check here: the base constructor has already thrown if it or its user is
    // missing.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
    if (!medium)
        ThrowACMemFullError();
    // The message that hands over the first keys holds the identification
    // and the keys alone: banks answer one that carries HKVVB as well with
    // 9800, unable to parse it.
    RemoveSegment(fVerarbeitung.Get());
    // The member must be cleared along with the removal. SetVerarbeitungVersion takes null as "no
    // such segment" and then leaves the message alone.
    fVerarbeitung = nullptr;
    const int32_t procedure = ProcedureOf(job);
    // Builds one key segment from a key name and a public key of the medium and returns it, so
    // that both key members can be set by the same steps. The procedure is captured and so is the
    // same for both.
    auto add = [&](const CHBCISchluesselName& name, const CHBCIPublicKey& key, int32_t refCon) {
        CRefCountingPtr_AC<CHBCIAenderungPublicKey> hksak =
            CreateFor<CHBCIAenderungPublicKey>(*this, HBCIAenderungPublicKeyCode::kAenderung);
        hksak->fRefCon = refCon;
        hksak->fSicherheitsprofil.fVerfahren.SetValue(GetVerfahrenText(procedure).Pascal());
        hksak->fSicherheitsprofil.fVersion.SetValue(GetVerfahrenVersion(procedure));
        hksak->SetSchluessel(name, key);
        AddSegment(hksak.Get(), true);
        return hksak;
    };
    // This segment is remembered because HasErstSchluesselZertifikat and
    // HasErstSchluesselRueckmeldung20 judge the whole handover by the signature key.
    fSignierSchluessel = add(medium->GetKundenSignierSchluesselName(), medium->GetKundenSignierSchluessel(),
                             CHBCIAenderungPublicKey::kRefConSignatur);
    fChiffrierSchluessel = add(medium->GetKundenChiffrierSchluesselName(), medium->GetKundenChiffrierSchluessel(),
                               CHBCIAenderungPublicKey::kRefConChiffrier);
}

bool CHBCIKundenErstSchluesselNachricht::IsSegmentAllowed(CHBCISegment* segment)
{
    return IsCode(segment, HBCIAenderungPublicKeyCode::kAenderung) || CHBCIDialogInitNachricht::IsSegmentAllowed(segment);
}

CHBCIAntwortNachricht* CHBCIKundenErstSchluesselNachricht::NewAntwortNachricht()
{
    return new CHBCIKundenErstSchluesselAntwortNachricht(GetHBCIVersion(), GetParent(), this);
}

bool CHBCIKundenErstSchluesselNachricht::HasErstSchluesselZertifikat() const
{
    return fSignierSchluessel && fSignierSchluessel->fZertifikat.IsAvailable();
}

// True when the answer holds code 20 for the segment with the signature key. Before an answer
// exists it is false, so a caller cannot tell "not yet answered" from "not accepted" by this
// result alone.
bool CHBCIKundenErstSchluesselNachricht::HasErstSchluesselRueckmeldung20() const
{
    const CHBCIAntwortNachricht* answer = GetAntwortNachricht();
    return answer != nullptr && fSignierSchluessel &&
           answer->HasRueckmeldungForSegment(kSchluesselUebernommen, *fSignierSchluessel, 0, 0);
}

// A normal opening with the synchronisation segment added at its end. What the answer's Evaluate
// does with the returned ids depends on the mode set here.
CHBCISynchronisierungNachricht::CHBCISynchronisierungNachricht(
    int32_t hbciVersion, CHBCIJob* job, int32_t countryCode, const CKreditinstitutsCode& bankCode,
    const CStr255_AC& kundenID, const CStr255_AC& kundenSystemID, bool withKundenSystemID, bool withBankKeys,
    int32_t bpdVersion, int32_t updVersion, int32_t dialogSprache, int32_t modus)
    : CHBCIDialogInitNachricht(hbciVersion, job, countryCode, bankCode, kundenID, kundenSystemID,
                               withKundenSystemID, withBankKeys, bpdVersion, updVersion, dialogSprache)
{
    fSynchronisierung = CreateFor<CHBCISynchronisierungSegment>(*this, HBCIDialogCode::kSynchronisierung);
    fSynchronisierung->fModus.SetValue(modus);
    AddSegment(fSynchronisierung.Get(), true);
}

// Gives -1, which is none of the modes 0 to 2, when there is no synchronisation segment.
int32_t CHBCISynchronisierungNachricht::GetModus() const
{
    return fSynchronisierung ? fSynchronisierung->fModus.GetValue() : -1;
}

// A request for the signature id goes unsigned while the system id is still "0". The answer
// follows this decision: its MustBeEncrypted asks this method and does not insist on encryption
// for an unsigned request.
bool CHBCISynchronisierungNachricht::IsToBeSigned() const
{
    if (GetModus() == HBCISyncMode::kSignaturID && fIdentifizierung &&
        fIdentifizierung->fKundenSystemID.GetValue().View() == "0")
        return false;
    return CHBCIDialogInitNachricht::IsToBeSigned();
}

bool CHBCISynchronisierungNachricht::IsSegmentAllowed(CHBCISegment* segment)
{
    return IsCode(segment, HBCIDialogCode::kSynchronisierung) || CHBCIDialogInitNachricht::IsSegmentAllowed(segment);
}

CHBCIAntwortNachricht* CHBCISynchronisierungNachricht::NewAntwortNachricht()
{
    return new CHBCISynchronisierungAntwortNachricht(GetHBCIVersion(), GetParent(), this);
}

// When the signature id itself is to be synchronised, the medium's own count cannot be relied on.
// A fixed id is therefore set first, and the base class signs afterwards; the reverse order would
// sign with the old id. The id sent by the bank replaces it in the answer's Evaluate.
void CHBCISynchronisierungNachricht::Sign(CHBCIUser& user)
{
    if (GetModus() == HBCISyncMode::kSignaturID) {
        CHBCIJob* job = GetJob();
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            job != nullptr ? job->GetSicherheitsMedium() : nullptr;
        if (!medium)
            ThrowACMemFullError();
        medium->SetSignaturID(CStr255_AC(kHBCISyncSignaturID));
    }
    CHBCIDialogInitNachricht::Sign(user);
}

// Answers ------------------------------------------------------------------

CHBCIDialogInitAntwortNachricht::CHBCIDialogInitAntwortNachricht(int32_t hbciVersion, CHBCIElement* parent,
                                                                 CHBCINachricht* initNachricht)
    : CHBCIAntwortNachricht(hbciVersion, parent, initNachricht)
{
}

CHBCIDialogInitAntwortNachricht::~CHBCIDialogInitAntwortNachricht() = default;

// Drops this class's own references together with the segments. Otherwise a second parse into the
// same object would mix new segments with old ones, and a leftover fSecondUPDAllgemein would
// report good user parameters as faulty.
void CHBCIDialogInitAntwortNachricht::RemoveAllSegments()
{
    fBPDAllgemein = nullptr;
    fBPDSegmente.FreeAll();
    fUPDAllgemein = nullptr;
    fUPDKonten.FreeAll();
    fBankSignierSchluessel = nullptr;
    fBankChiffrierSchluessel = nullptr;
    fSecondUPDAllgemein = false;
    CHBCIAntwortNachricht::RemoveAllSegments();
}

// Does more than answer the question: a segment that belongs to an opening answer is also put into
// its slot here, from which the later steps read it. It should be asked once per segment, since a
// second call with the same HIUPA would count it as a second one.
bool CHBCIDialogInitAntwortNachricht::IsSegmentAllowed(CHBCISegment* segment)
{
    // The general bank parameters are tested before the other parameter segments, so they land in
    // their own slot and not in the list.
    if (auto* hibpa = dynamic_cast<CHBCIBPDAllgemein*>(segment)) {
        fBPDAllgemein = hibpa;
        return true;
    }
    if (dynamic_cast<CHBCIBPDSegment*>(segment) != nullptr) {
        fBPDSegmente.Add(segment);
        return true;
    }
    // Signature and encryption key have a slot each. If the bank sends two keys of one kind, the
    // later one replaces the earlier.
    if (auto* hiisa = dynamic_cast<CHBCIUebermittlungPublicKey*>(segment)) {
        (hiisa->IsSignaturSchluessel() ? fBankSignierSchluessel : fBankChiffrierSchluessel) = hiisa;
        return true;
    }
    if (auto* hiupa = dynamic_cast<CHBCIUPDAllgemein*>(segment)) {
        // The later segment wins the slot, but the flag makes TakeOverUPD report the parameters as
        // faulty after storing them.
        if (fUPDAllgemein)
            fSecondUPDAllgemein = true;
        fUPDAllgemein = hiupa;
        return true;
    }
    // The account segments' class belongs to the account information.
    if (segment != nullptr && segment->GetSegmentCode().View() == kUPDKontoCode) {
        fUPDKonten.Add(segment);
        return true;
    }
    return CHBCIAntwortNachricht::IsSegmentAllowed(segment);
}

// The order is deliberate. Bank and user parameters are stored before the keys, because
// TakeOverBankKeys throws when the keys are refused. A cancelling user is remembered and raised
// last, so the cancellation does not discard what the bank has already delivered.
void CHBCIDialogInitAntwortNachricht::Evaluate()
{
    CHBCIAntwortNachricht::Evaluate();
    fBankKeysReceived = fBankSignierSchluessel || fBankChiffrierSchluessel;
    TakeOverBPD();
    const bool cancelled = TakeOverUPD();
    if (fBankKeysReceived)
        TakeOverBankKeys();
    if (cancelled)
        ThrowACError(kUserCancel);
}

// With one of these codes the bank says that it could not use the keys, so its answer may come in
// plain text. Without this exception that answer would be refused and its reason lost.
bool CHBCIDialogInitAntwortNachricht::MustBeEncrypted() const
{
    for (const int32_t code : {kKeinEntschluesseln, kKeineKundenSchluessel, kKeinChiffrierSchluessel}) {
        if (HasRueckmeldung(code))
            return false;
    }
    return CHBCIAntwortNachricht::MustBeEncrypted();
}

// Tries the known bank key first. If that fails and the answer brings a new signature key, the
// signatures are tested against that key instead. Success on the second way is recorded in
// fSignedWithNewBankKey, and AcceptBankKeys then has the medium decide about the key.
bool CHBCIDialogInitAntwortNachricht::VerifySignatures(CRandomAccessStream_AC& stream, int32_t from, int32_t to)
{
    // Reset on each call, so that the result of an earlier check does not decide about keys
    // received now.
    fSignedWithNewBankKey = false;
    std::optional<CException_AC> kept;
    try {
        if (CHBCIAntwortNachricht::VerifySignatures(stream, from, to))
            return true;
    } catch (const CException_AC& failure) {
        CHBCIProtokollHandler::GetInstance().LogCException(failure, kDialogSourceName, __LINE__);
        // Kept and not thrown at once, since the new key may still explain the signature. It is
        // thrown further down if that way fails too.
        kept = failure;
    }
    if (!fBankSignierSchluessel) {
        if (kept)
            throw CException_AC(*kept);
        return false;
    }
    // The bank may sign its answer with the key it is handing over.
    const CHBCIPublicKey& newKey = fBankSignierSchluessel->fPublicKey;
    // Records whether a signature names the new key. The loop stops at the first one that does not
    // verify, but that one's header has been looked at by then.
    bool namedNewKey = false;
    bool allVerified = true;
    for (int32_t i = 1; i <= GetSignatureCount() && allVerified; ++i) {
        CHBCISignature* signature = GetSignatureAt(i);
        const CHBCISignatureHeader* header = signature->GetSignatureHeader();
        if (header != nullptr && header->fSchluesselName.IsEqual(fBankSignierSchluessel->fSchluesselName))
            namedNewKey = true;
        allVerified = signature->CheckSignaturWithKey(stream, from, to, newKey);
    }
    if (allVerified) {
        fSignedWithNewBankKey = true;
        return true;
    }
    // If no signature named the new key, the first failure is the real reason and is thrown again.
    // If one did, the signature just does not match that key, and the plain false says so.
    if (!namedNewKey && kept)
        throw CException_AC(*kept);
    return false;
}

// Each received key is judged by the bank's return code for the segment that requested it. Both
// are looked at before the result is returned, so the user gets a message for each refused key.
// AcceptBankKeys is asked only when neither was refused.
bool CHBCIDialogInitAntwortNachricht::CheckReceivedBankKeys()
{
    bool accepted = true;
    auto refuse = [this, &accepted](int16_t text) {
        CHBCICallback::GetInstance().Message(GetLaenderkennzeichen(), GetBankleitzahl(), GetBenutzerkennung(),
                                             GetHBCIText(HBCIAntwortText::kGroup, text), 0);
        accepted = false;
    };
    // With no key there is nothing to accept. TakeOverBankKeys takes this false for a refusal, so
    // Evaluate calls it only after a key has arrived.
    if (!fBankChiffrierSchluessel && !fBankSignierSchluessel)
        return false;
    if (fBankChiffrierSchluessel && StatusOf(*fBankChiffrierSchluessel) != HBCIExecutionStatus::kExecuted)
        refuse(kTextChiffrierSchluesselRefused);
    if (fBankSignierSchluessel && StatusOf(*fBankSignierSchluessel) != HBCIExecutionStatus::kExecuted)
        refuse(kTextSignierSchluesselRefused);
    return accepted && AcceptBankKeys();
}

// A signature made with the bank key already known vouches for the new keys, and they are accepted
// without a question. An answer without signature, or one signed with the very key it delivers,
// has no such proof, so the medium decides.
bool CHBCIDialogInitAntwortNachricht::AcceptBankKeys()
{
    if (GetSignatureCount() == 0 || fSignedWithNewBankKey)
        return CheckBankKeysWithMedium();
    return true;
}

// Lets the medium decide about the received key. Derived classes call it directly where the
// shortcut of AcceptBankKeys does not apply.
bool CHBCIDialogInitAntwortNachricht::CheckBankKeysWithMedium()
{
    const CHBCIJob* job = GetJob();
    const bool pintan = job != nullptr && job->IsPINTANJob();
    // Two unsigned keys for a key medium prove nothing about their sender.
    if (fBankSignierSchluessel && fBankChiffrierSchluessel && GetSignatureCount() == 0 && !pintan)
        return false;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job != nullptr ? job->GetSicherheitsMedium() : nullptr;
    if (!medium)
        ThrowACMemFullError();
    // One key is put forward for the decision: the signature key if there is one, else the
    // encryption key. The caller has made sure that at least one of the two is present.
    CHBCIUebermittlungPublicKey* offered =
        fBankSignierSchluessel ? fBankSignierSchluessel.Get() : fBankChiffrierSchluessel.Get();
    // Holds pointers into the received segment, not copies. The slots keep that segment alive for
    // the length of the call below.
    const HBCIBankSchluesselDaten keyData{&offered->fSchluesselName, &offered->fPublicKey};
    const CHBCINachricht* init = GetAuftragsNachricht();
    return medium->AcceptBankSchluessel(&keyData, init != nullptr ? init->GetHBCIVersion() : GetHBCIVersion());
}

// Throws if the keys are refused; otherwise it compares them with the medium's keys and stores
// them unless nothing has changed.
void CHBCIDialogInitAntwortNachricht::TakeOverBankKeys()
{
    if (!CheckReceivedBankKeys())
        ThrowACError(HBCIMediumErr::kBankSchluesselMissing);
    CHBCIJob* job = GetJob();
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job != nullptr ? job->GetSicherheitsMedium() : nullptr;
    if (!medium)
        ThrowACMemFullError();
    // Becomes false just when an encryption key came and equals the stored one in name and value.
    // Storing is skipped if the signature key matches as well. Example: same encryption key, new
    // signature version: changed is false, the names differ, and both keys are stored.
    bool changed = true;
    // Comparisons that fail (no stored key yet) leave the keys to be stored.
    if (fBankChiffrierSchluessel) {
        try {
            if (medium->GetBankChiffrierSchluesselName().IsEqual(fBankChiffrierSchluessel->fSchluesselName))
                changed = !medium->GetBankChiffrierSchluessel().IsEqual(fBankChiffrierSchluessel->fPublicKey);
        } catch (const CException_AC&) {
        }
    }
    if (fBankSignierSchluessel) {
        try {
            if (medium->GetBankSignierSchluesselName().IsEqual(fBankSignierSchluessel->fSchluesselName) && !changed &&
                medium->GetBankSignierSchluessel().IsEqual(fBankSignierSchluessel->fPublicKey)) {
                // Evaluate has set this from the segments received. It is taken back here, so that
                // keys the medium already had do not count as newly received.
                fBankKeysReceived = false;
                return;
            }
        } catch (const CException_AC&) {
        }
    }
    StoreBankKeys(*medium);
}

// A key that was not received is handed over as null, which is different from an empty key record.
// The records hold pointers into the segments and are needed only during the call.
void CHBCIDialogInitAntwortNachricht::HandBankKeysTo(CHBCIInternSicherheitsMedium& medium, bool reset)
{
    HBCIBankSchluesselDaten encryption;
    HBCIBankSchluesselDaten signature;
    if (fBankChiffrierSchluessel)
        encryption = {&fBankChiffrierSchluessel->fSchluesselName, &fBankChiffrierSchluessel->fPublicKey};
    if (fBankSignierSchluessel)
        signature = {&fBankSignierSchluessel->fSchluesselName, &fBankSignierSchluessel->fPublicKey};
    medium.SetBankPublicKeys(fBankChiffrierSchluessel ? &encryption : nullptr, reset,
                             fBankSignierSchluessel ? &signature : nullptr, reset);
}

// Overridden by the first key answer, which passes true for the reset. That flag is the one
// difference between the two.
void CHBCIDialogInitAntwortNachricht::StoreBankKeys(CHBCIInternSicherheitsMedium& medium)
{
    HandBankKeysTo(medium, false);
}

// A signature is demanded once both keys are there and the job does not use PIN/TAN. With a single
// key there may be none with which the bank could sign, or none to check it by.
bool CHBCIDialogErstSchluesselAntwortNachricht::MustBeSigned() const
{
    const CHBCIJob* job = GetJob();
    return fBankSignierSchluessel && fBankChiffrierSchluessel && !(job != nullptr && job->IsPINTANJob());
}

// There is no earlier bank key to check against, so the key delivered in the same answer is used.
// This shows that the sender holds the private key, not who the sender is; that question is left
// to AcceptBankKeys. A signature without a delivered signature key fails.
bool CHBCIDialogErstSchluesselAntwortNachricht::VerifySignatures(CRandomAccessStream_AC& stream, int32_t from,
                                                                 int32_t to)
{
    for (int32_t i = 1; i <= GetSignatureCount(); ++i) {
        if (!fBankSignierSchluessel ||
            !GetSignatureAt(i)->CheckSignaturWithKey(stream, from, to, fBankSignierSchluessel->fPublicKey))
            return false;
    }
    return true;
}

// Goes past the base class's shortcut for signed answers: a first key has no known predecessor
// that could vouch for it, so the medium is asked even when the signature was correct.
bool CHBCIDialogErstSchluesselAntwortNachricht::AcceptBankKeys()
{
    return CheckBankKeysWithMedium();
}

void CHBCIDialogErstSchluesselAntwortNachricht::StoreBankKeys(CHBCIInternSicherheitsMedium& medium)
{
    HandBankKeysTo(medium, true);
}

bool CHBCIKundenErstSchluesselAntwortNachricht::MustBeEncrypted() const
{
    return false;
}

// The answer may come unencrypted, but then it has to be signed. If it was encrypted, the base
// class's rule applies.
bool CHBCIKundenErstSchluesselAntwortNachricht::MustBeSigned() const
{
    return !WasEncrypted() || CHBCIDialogInitAntwortNachricht::MustBeSigned();
}

bool CHBCIKundenErstSchluesselAntwortNachricht::VerifySignatures(CRandomAccessStream_AC& stream, int32_t from,
                                                                 int32_t to)
{
    fSignatureRefused = false;
    // Only the bank key the user has confirmed counts here: no key this
    // answer could carry may vouch for it.
    bool verified = false;
    // Calls the class above the opening answer by name, on purpose. The direct base class would
    // fall back to a key delivered in this very answer.
    try {
        verified = CHBCIAntwortNachricht::VerifySignatures(stream, from, to);
    } catch (const CException_AC& failure) {
        CHBCIProtokollHandler::GetInstance().LogCException(failure, kDialogSourceName, __LINE__);
    }
    // A failure that was thrown and one that was returned look the same from here on; the
    // exception itself goes to the log alone.
    fSignatureRefused = !verified;
    return verified;
}

namespace {

namespace InitCode {
constexpr int32_t kPINFalsch = 9931;
constexpr int32_t kPINUngueltig = 9942;
// The same number as kKeinChiffrierSchluessel. It is read as a forgotten PIN only if the job's
// medium is a PIN/TAN one, while MustBeEncrypted reacts to the number in either case.
constexpr int32_t kPINVergessen1 = 9330;
constexpr int32_t kPINVergessen2 = 9340;
constexpr int32_t kErlaubteVerfahren = 3920;
constexpr int32_t kBenutzerUngueltig = 3345;
constexpr int32_t kTANMedien = 3940;
constexpr int32_t kZugangsdatenGeaendert = 3072;
constexpr int32_t kNurFinTS30 = 9185;
} // namespace InitCode

namespace InitText {
constexpr int16_t kBenutzerUngueltig = 14;
constexpr int16_t kZugangsdatenGeaendert = 18;
} // namespace InitText

constexpr int32_t kRDHChipkarteProcedure = 11;
// Longer names are skipped in OnRueckmeldung, not cut, because a cut name would no longer be the
// one the bank knows.
constexpr size_t kMaxTANMediumName = 32;
// Customer ids are cut to this length before they go to the host's ZugangChanged callback.
constexpr size_t kMaxCallbackKundenID = 31;

// HBCI return codes beginning with 9 are errors; 0xxx are successes and 3xxx warnings. So 9931
// counts and 3920 does not.
bool IsFehlerCode(int32_t code)
{
    return code >= 9000 && code <= 9999;
}

bool Contains(const CStr255_AC& text, std::string_view part)
{
    return text.View().find(part) != std::string_view::npos;
}

// Copies code, text and parameters, so that the message can be kept in the store after the answer
// is gone. Parameters count from 1 in the source and from 0 in the copy.
CHBCIUPDRueckmeldung CopyOf(const CHBCIRueckmeldung& rm)
{
    CHBCIUPDRueckmeldung copy;
    copy.code = rm.GetCode();
    copy.text = rm.GetText();
    for (int32_t i = 1; i <= rm.GetParameterCount(); ++i)
        copy.parameter.push_back(rm.GetParameter(i));
    return copy;
}

// A kept message with parameters and a received one without count as equal:
// a bank that leaves the list out has not changed it.
bool Differs(const CHBCIUPDRueckmeldung& kept, const CHBCIUPDRueckmeldung& received)
{
    // Looks at the parameters alone, not at the text. Kept {A, B} and received {} count as equal,
    // kept {} and received {B} differ by size, and {A, B} against {B, A} differs because the order
    // counts.
    if (received.parameter.empty() && !kept.parameter.empty())
        return false;
    if (kept.parameter.size() != received.parameter.size())
        return true;
    for (size_t i = 0; i < kept.parameter.size(); ++i) {
        if (kept.parameter[i].View() != received.parameter[i].View())
            return true;
    }
    return false;
}

// Shorter texts stay whole, since substr stops at the end of the text.
CStr255_AC Cut(const CStr255_AC& text, size_t length)
{
    return CStr255_AC(text.View().substr(0, length));
}

// Turns a host callback's result into an exception, so that a host that refuses a change stops the
// evaluation.
void RaiseUnlessZero(int32_t result)
{
    if (result != 0)
        ThrowACError(result);
}

} // namespace

// This class reacts first and the base class afterwards. If OnRueckmeldung throws because the host
// refused a change, the base class does not get to see the message. Without a job there is nothing
// to react to, and the base class alone handles it.
void CHBCIDialogInitAntwortNachricht::HandleRueckmeldung(CHBCIRueckmeldungSegment* returnSegment,
                                                         CHBCIRueckmeldung* rm)
{
    if (rm != nullptr && GetJob() != nullptr)
        OnRueckmeldung(returnSegment, *rm);
    CHBCIAntwortNachricht::HandleRueckmeldung(returnSegment, rm);
}

// Reacts to single return codes of the bank. The tests are independent of each other, so one
// message can set off several of them. The caller has already made sure that the job is not null.
void CHBCIDialogInitAntwortNachricht::OnRueckmeldung(CHBCIRueckmeldungSegment* returnSegment, CHBCIRueckmeldung& rm)
{
    CHBCIJob* job = GetJob();
    const CHBCIUser* user = job->GetUser();
    if (user == nullptr)
        return;
    const int32_t code = rm.GetCode();
    const int32_t procedure = user->GetSecurityProcedure();
    const bool pintan = IsPINTANProcedureCode(procedure);
    const int32_t version = job->GetHBCIVersion();
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
    // Stays null for procedures without PIN/TAN and for a medium of another class; the PIN steps
    // below test it for that reason. The raw pointer is valid as long as medium above holds its
    // reference.
    auto* pintanMedium = pintan ? dynamic_cast<CHBCIPINTANHelper*>(medium.Get()) : nullptr;
    const CHBCIUPDZugang zugang{user->GetCountryCode(), user->GetBankCode(), user->GetUserID(), version};
    CHBCICallback& host = CHBCICallback::GetInstance();
    auto tellUser = [&](int16_t index) {
        host.Message(zugang.countryCode, zugang.bankCode, zugang.userID,
                     GetHBCIText(HBCIAntwortText::kGroup, index), 0);
    };

    // A refused PIN must not be offered again, not even from the host's copy.
    if (code == InitCode::kPINFalsch || code == InitCode::kPINUngueltig ||
        (IsFehlerCode(code) && IsFehlerAtField(returnSegment, &rm, CStr255_AC("HNSHA"), 4, 1))) {
        if (pintanMedium != nullptr)
            pintanMedium->SetPIN(CSecureStr255_AC());
    }
    if ((code == InitCode::kPINVergessen1 || code == InitCode::kPINVergessen2) && pintanMedium != nullptr)
        pintanMedium->ForgetPIN();

    CHBCIUPDStore* store = GetHBCIUPDStore();
    if (code == InitCode::kErlaubteVerfahren && store != nullptr) {
        // The list of allowed procedures can arrive before the bank has sent user parameters. An
        // entry with version 0 is then created to hold it, with segment version 3 from HBCI 300 on
        // and 2 below, in line with the registrations above.
        if (!store->HasElement(zugang)) {
            CHBCIUPDAllgemein hiupa(version >= 300 ? 3 : 2, nullptr);
            hiupa.fBenutzerkennung.SetValue(zugang.userID.Pascal());
            hiupa.fUPDVersion.SetValue(0);
            hiupa.fUPDVerwendung.SetValue(1);
            store->AddElement(zugang, hiupa);
        }
        const CHBCIUPDRueckmeldung received = CopyOf(rm);
        const CHBCIUPDRueckmeldung* kept = store->GetRueckmeldung3920(zugang);
        // Banks may repeat this list in each dialog. The store is marked as changed only when the
        // list really differs, so a mere repetition does not cause a write.
        if (kept == nullptr || Differs(*kept, received)) {
            store->SetRueckmeldung3920(zugang, received);
            store->SetChanged();
        }
    }
    if (code == InitCode::kBenutzerUngueltig)
        tellUser(InitText::kBenutzerUngueltig);
    if (code == InitCode::kTANMedien && pintan && Contains(rm.GetText(), "TAN-Medien") && store != nullptr) {
        // Names already in the list are left as they are, so a medium's other data are not
        // overwritten and none is entered twice. A user without such a list in the store is
        // skipped.
        if (std::vector<CHBCIUPDTANMedium>* medien = store->FindUPD2SchrittTANMedien(zugang)) {
            for (int32_t i = 1; i <= rm.GetParameterCount(); ++i) {
                const CStr255_AC name = rm.GetParameter(i);
                if (name.View().size() > kMaxTANMediumName)
                    continue;
                const bool known = std::any_of(medien->begin(), medien->end(), [&](const CHBCIUPDTANMedium& m) {
                    return m.name.View() == name.View();
                });
                if (!known)
                    medien->push_back(CHBCIUPDTANMedium{name, 'A', 1});
            }
        }
    }
    if (code == InitCode::kZugangsdatenGeaendert && rm.GetParameterCount() >= 1) {
        const CStr255_AC newUserID = rm.GetParameter(1);
        // With a single parameter the new user id serves as customer id too. Parameters {"A"} give
        // A and A, {"A", "B"} give A and B.
        const CStr255_AC newKundenID = rm.GetParameter(rm.GetParameterCount() >= 2 ? 2 : 1);
        // The bank may go on sending this code after the change has been made. Comparing with the
        // user's present data keeps the host from being asked again.
        if (newUserID.View() != user->GetUserID().View() || newKundenID.View() != user->GetKundenID().View()) {
            CStr255_AC text = GetHBCIText(HBCIAntwortText::kGroup, InitText::kZugangsdatenGeaendert);
            ReplacePlaceholder(text.Pascal(), newUserID.Pascal(), "^0");
            ReplacePlaceholder(text.Pascal(), newKundenID.Pascal(), "^1");
            host.MessageText(text.Pascal(), false);
            RaiseUnlessZero(host.ZugangChanged(zugang.countryCode, zugang.bankCode, zugang.userID,
                                               Cut(user->GetKundenID(), kMaxCallbackKundenID).Pascal(), version,
                                               newUserID.Pascal(), Cut(newKundenID, kMaxCallbackKundenID).Pascal(),
                                               version));
        }
    }
    // The bank insists on version 300. The host is told of a change in which the ids stay the same
    // and just the version differs; a dialog that already uses 300 is left alone, since there
    // would be nothing to change.
    if (code == InitCode::kNurFinTS30 && version != 300) {
        const CStr255_AC kundenID = Cut(user->GetKundenID(), kMaxCallbackKundenID);
        RaiseUnlessZero(host.ZugangChanged(zugang.countryCode, zugang.bankCode, zugang.userID, kundenID.Pascal(),
                                           version, zugang.userID.Pascal(), kundenID.Pascal(), 300));
    }
    // No single code stands for a rejected system id, so an error code is combined with the word
    // in the bank's text, and only for procedures that need such an id. The user is told in either
    // case, also when the card keeps its id.
    if (IsFehlerCode(code) && NeedsKundenSystemID(procedure) && Contains(rm.GetText(), "Kundensystem-ID")) {
        // The card keeps its system id itself; every other medium starts over.
        if (procedure != kRDHChipkarteProcedure && medium)
            medium->ResetKundenSystemID();
        tellUser(HBCIAntwortText::kKundenSystemID);
    }
}

// Replaces the stored bank parameters with the received ones. An answer without the general
// segment leaves the stored set untouched, even if single parameter segments came along.
void CHBCIDialogInitAntwortNachricht::TakeOverBPD()
{
    fBPDTakenOver = false;
    if (!fBPDAllgemein)
        return;
    const CHBCINachricht* init = GetAuftragsNachricht();
    const int32_t version = init != nullptr ? init->GetHBCIVersion() : 0;
    const CHBCIJob* job = GetJob();
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    int32_t country = 0;
    CKreditinstitutsCode bankCode("0");
    CStr255_AC userID;
    // The user's own country and bank code are the key, the same pair that VerarbeitungVersionFor
    // uses to look the parameters up. The bank's own statement is used only when there is no job
    // at all; a job without user keeps 0 and "0".
    if (user != nullptr) {
        country = user->GetCountryCode();
        bankCode = user->GetBankCode();
        userID = user->GetUserID();
    } else if (job == nullptr) {
        country = fBPDAllgemein->fKreditInstitut.fCountryCode.GetValue();
        bankCode = fBPDAllgemein->fKreditInstitut.GetKreditinstitutsCode();
    }
    std::vector<CHBCISegment*> segments;
    for (int32_t i = 1; i <= fBPDSegmente.GetCount(); ++i)
        segments.push_back(fBPDSegmente.At(i));
    fBPDTakenOver = true;
    CHBCIBPDListElementList::GetInstance().ReplaceBPD(country, bankCode, version, userID, fBPDAllgemein.Get(),
                                                      segments);
}

// The received segment names the order segment it answers, and that segment's status is returned.
// With no order message the status is failed, so keys and user parameters from such an answer are
// not taken over.
int32_t CHBCIDialogInitAntwortNachricht::StatusOf(const CHBCISegment& segment) const
{
    // An answer has no verdict of its own: the bank's return messages judge
    // the order segment the received one refers to.
    const CHBCINachricht* order = GetAuftragsNachricht();
    if (order == nullptr)
        return HBCIExecutionStatus::kFailed;
    return order->GetExecutionStatus(segment.GetBezugsSegmentNumber(), nullptr);
}

// Stores the received user parameters and returns true only if the user cancelled when told about
// them. Faulty parameters are reported to the user but give false, so Evaluate goes on with the
// bank keys.
bool CHBCIDialogInitAntwortNachricht::TakeOverUPD()
{
    fUPDTakenOver = false;
    CHBCIUPDStore* store = GetHBCIUPDStore();
    auto reportFaulty = [this] {
        CHBCICallback::GetInstance().Message(GetLaenderkennzeichen(), GetBankleitzahl(), GetBenutzerkennung(),
                                             GetHBCIText(HBCIAntwortText::kGroup, kTextFaultyUPD), 0);
        return false;
    };
    if (!fUPDAllgemein || store == nullptr)
        return false;
    if (StatusOf(*fUPDAllgemein) != HBCIExecutionStatus::kExecuted)
        return reportFaulty();

    fUPDTakenOver = true;
    store->SetChanged();
    // Country and bank code are taken from the identification that was sent, not from the answer.
    // Without such a message they stay at their defaults and the version is 0.
    const auto* init = dynamic_cast<const CHBCIDialogBaseInitNachricht*>(GetAuftragsNachricht());
    const CHBCIDialogIdentifizierung* hkidn = init != nullptr ? init->GetIdentifizierung() : nullptr;
    CHBCIUPDZugang zugang;
    if (hkidn != nullptr) {
        zugang.countryCode = hkidn->fKreditInstitut.fCountryCode.GetValue();
        zugang.bankCode = hkidn->fKreditInstitut.GetKreditinstitutsCode();
    }
    zugang.hbciVersion = init != nullptr ? init->GetHBCIVersion() : 0;

    // The anonymous user id would collide with a real one of ten nines.
    if (fUPDAllgemein->fBenutzerkennung.GetValue().View() == kHBCIAnonymKundenID)
        fUPDAllgemein->fBenutzerkennung.SetValue(CStr255_AC(std::string(30, '9')).Pascal());
    const CHBCIJob* job = GetJob();
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    // The user's own id wins over the one the bank returned. OnRueckmeldung looks entries up by
    // the user's id, so another spelling from the bank would lead to a second entry for the same
    // user.
    if (user != nullptr && user->GetUserID().View() != fUPDAllgemein->fBenutzerkennung.GetValue().View())
        fUPDAllgemein->fBenutzerkennung.SetValue(user->GetUserID().Pascal());
    zugang.userID = fUPDAllgemein->fBenutzerkennung.GetValue();

    std::vector<CHBCISegment*> konten;
    for (int32_t i = 1; i <= fUPDKonten.GetCount(); ++i)
        konten.push_back(fUPDKonten.At(i));
    // An entry that is new counts as one change, so the host hears of it. For a known entry the
    // comparison below sets the number.
    int32_t changes = 1;
    if (store->HasElement(zugang)) {
        store->SetUPDAllgemein(zugang, *fUPDAllgemein);
        bool changed = false;
        // The comparison has to come before ClearKonten, which drops the old accounts it needs.
        // The new ones are added further down.
        changes = store->CompareKonten(zugang, konten, changed);
        store->ClearKonten(zugang);
        if (changed)
            store->MarkChanged(zugang);
    } else {
        store->AddElement(zugang, *fUPDAllgemein);
    }
    bool faulty = false;
    // Accounts are judged one by one. One that the bank did not confirm is left out and makes the
    // set faulty, while the others are still stored.
    for (CHBCISegment* konto : konten) {
        if (StatusOf(*konto) == HBCIExecutionStatus::kExecuted)
            store->AddKonto(zugang, *konto);
        else
            faulty = true;
    }
    if (faulty || fSecondUPDAllgemein)
        return reportFaulty();
    // Nothing has changed, so the host is not bothered with a question.
    if (changes < 1)
        return false;

    // The start is kept unsigned: if GetTicks is 32 bits wide too, the difference stays right when
    // the counter wraps. From 0xFFFFFFF0 to 0x30 it is 0x40, which is 64 and above the limit of
    // 60.
    const uint32_t start = GetTicks();
    const int32_t result =
        CHBCICallback::GetInstance().UPDsChanged(GetLaenderkennzeichen(), GetBankleitzahl(), GetBenutzerkennung(), changes);
    // A user who took long over it may have let the bank's connection time out.
    if (GetTicks() - start >= kSlowAnswerTicks && job != nullptr && job->IsPINTANJob())
        GetJob()->SetReconnectBeforeNextNachricht(true);
    // Other results of the callback are not treated as errors; the parameters are already stored
    // at this point.
    return result == kUserCancel;
}

void CHBCISynchronisierungAntwortNachricht::RemoveAllSegments()
{
    fHISYN = nullptr;
    CHBCIDialogInitAntwortNachricht::RemoveAllSegments();
}

// A second synchronisation segment is refused outright, so it cannot replace the ids of the first.
// Other segments are sorted by the base class.
bool CHBCISynchronisierungAntwortNachricht::IsSegmentAllowed(CHBCISegment* segment)
{
    if (auto* hisyn = dynamic_cast<CHBCISynchronisierungAntwortSegment*>(segment)) {
        if (fHISYN)
            return false; // only the first one counts
        fHISYN = hisyn;
        return true;
    }
    return CHBCIDialogInitAntwortNachricht::IsSegmentAllowed(segment);
}

// A request that went out unsigned also gets its answer in plain text, so none may be demanded to
// be encrypted. IsToBeSigned gives the same result here as at sending time as long as the
// request's mode and system id are unchanged.
bool CHBCISynchronisierungAntwortNachricht::MustBeEncrypted() const
{
    const auto* sync = dynamic_cast<const CHBCISynchronisierungNachricht*>(GetAuftragsNachricht());
    if (sync != nullptr && !sync->IsToBeSigned())
        return false;
    return CHBCIDialogInitAntwortNachricht::MustBeEncrypted();
}

// Stores the id the bank has sent, provided the order was executed. This comes before the base
// class's Evaluate, which may throw because of refused keys or a cancelling user; the new id would
// then be lost although the bank has already issued it.
void CHBCISynchronisierungAntwortNachricht::Evaluate()
{
    auto* sync = dynamic_cast<CHBCISynchronisierungNachricht*>(GetAuftragsNachricht());
    if (fHISYN && sync != nullptr &&
        StatusOf(*fHISYN) == HBCIExecutionStatus::kExecuted) {
        CHBCIJob* job = GetJob();
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            job != nullptr ? job->GetSicherheitsMedium() : nullptr;
        const int32_t modus = sync->GetModus();
        // Only the modes that bring an id for the medium need one. The message number is not
        // stored here and stays readable in the segment.
        if (modus != HBCISyncMode::kNachrichtennummer && !medium)
            ThrowACMemFullError();
        if (modus == HBCISyncMode::kKundenSystemID)
            medium->SetKundenSystemID(fHISYN->fKundenSystemID.GetValue());
        else if (modus == HBCISyncMode::kSignaturID)
            medium->SetSignaturID(fHISYN->fSignaturID.GetValue());
    }
    CHBCIDialogInitAntwortNachricht::Evaluate();
}

// Dialog end ---------------------------------------------------------------

CHBCIDialogEndeNachricht::CHBCIDialogEndeNachricht(int32_t hbciVersion, CHBCIJob* job, const CStr255_AC& dialogID,
                                                   int32_t nummer)
    : CHBCIAuftragsNachricht(hbciVersion, job)
{
    // The dialog id stands both in the message head and in the segment, and both must name the
    // dialog that is being closed. The message number comes from the caller, as it continues the
    // count of that dialog.
    GetKopf()->SetDialogID(dialogID);
    SetNachrichtennummer(nummer);
    CRefCountingPtr_AC<CHBCIDialogEndeSegment> end = CreateFor<CHBCIDialogEndeSegment>(*this, HBCIDialogCode::kEnde);
    end->fDialogID.SetValue(dialogID.Pascal());
    AddSegment(end.Get(), true);
}

bool CHBCIDialogEndeNachricht::CanVerifyDelivery() const
{
    return false;
}

CHBCIAntwortNachricht* CHBCIDialogEndeNachricht::NewAntwortNachricht()
{
    return new CHBCIDialogEndeAntwortNachricht(GetHBCIVersion(), GetParent(), this);
}

// The closing answer is accepted unsigned and, by the next method, unencrypted. This lowers what
// is demanded of it; it does not forbid either.
bool CHBCIDialogEndeAntwortNachricht::MustBeSigned() const
{
    return false;
}

bool CHBCIDialogEndeAntwortNachricht::MustBeEncrypted() const
{
    return false;
}

// Passes the message on with its origin unchanged but marked as tolerated: a complaint about the
// closing of a dialog does not undo what was done in it.
int32_t CHBCIDialogEndeAntwortNachricht::ReportRueckmeldung(HBCIRueckmeldungArt art, int32_t code,
                                                            const CStr255_AC& text, const CStr255_AC& fieldName,
                                                            const CStr255_AC& elementText,
                                                            const CStr255_AC& parameters)
{
    return CHBCIAntwortNachricht::ReportRueckmeldung({.fromBank = art.fromBank, .tolerated = true}, code, text,
                                                     fieldName, elementText, parameters);
}

// What a job passes ---------------------------------------------------------

bool ProcedureSendsKundenSystemID(int32_t procedure)
{
    return procedure != 1 && procedure != 100 && procedure != 102;
}

// The opposite default: a procedure not listed here does not ask for bank keys. Procedure 11 sends
// a system id and asks for keys, procedure 1 does neither.
bool ProcedureRequestsBankKeys(int32_t procedure)
{
    switch (procedure) {
    case 10: case 11: case 20: case 150: case 152: case 160: case 170:
    case 203: case 205: case 206: case 207: case 208: case 209: case 227: case 229:
        return true;
    default:
        return false;
    }
}

namespace {

struct InitArguments {
    int32_t country = 0;
    CKreditinstitutsCode bankCode;
    CStr255_AC kundenID;
    CStr255_AC kundenSystemID = CStr255_AC("0");
    bool withKundenSystemID = false;
    bool withBankKeys = false;
};

// Gathers what both factory functions below take from the job, and throws if the job has no user.
// Without a medium the system id stays "0".
InitArguments ArgumentsOf(CHBCIJob& job)
{
    CHBCIUser* user = job.GetUser();
    if (user == nullptr)
        ThrowACMemFullError();
    InitArguments args;
    args.country = user->GetCountryCode();
    args.bankCode = user->GetBankCode();
    args.kundenID = user->GetKundenID();
    if (CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job.GetSicherheitsMedium())
        args.kundenSystemID = medium->GetKundenSystemID();
    // Depends on the procedure alone, not on the id. A user whose system id is still "0" can
    // therefore go out with status 1, the case that IsToBeSigned of the synchronisation looks for.
    args.withKundenSystemID = ProcedureSendsKundenSystemID(user->GetSecurityProcedure());
    args.withBankKeys = ProcedureRequestsBankKeys(user->GetSecurityProcedure());
    return args;
}

} // namespace

// Returns a new message that refers to the job by pointer, so the job has to outlive it. The
// parameter versions are read from the job at this moment; later changes do not reach the message.
CHBCIDialogInitNachricht* NewDefaultDialogInitNachricht(CHBCIJob& job)
{
    const InitArguments args = ArgumentsOf(job);
    return new CHBCIDialogInitNachricht(job.GetHBCIVersion(), &job, args.country, args.bankCode, args.kundenID,
                                        args.kundenSystemID, args.withKundenSystemID, args.withBankKeys,
                                        job.GetBPDVersion(), job.GetUPDVersion(), 1);
}

// The same opening data with the mode added. The mode is not checked here: a value outside 0 to 2
// comes to light in the segment's IsValid.
CHBCISynchronisierungNachricht* NewSynchronisierungNachricht(CHBCIJob& job, int32_t modus)
{
    const InitArguments args = ArgumentsOf(job);
    return new CHBCISynchronisierungNachricht(job.GetHBCIVersion(), &job, args.country, args.bankCode, args.kundenID,
                                              args.kundenSystemID, args.withKundenSystemID, args.withBankKeys,
                                              job.GetBPDVersion(), job.GetUPDVersion(), 1, modus);
}

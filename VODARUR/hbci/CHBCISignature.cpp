/*
 * Holds the security envelope of a message: the head segment, the end segment, their element
 * groups, and the object that pairs one head with one end. The groups and segments keep their
 * elements as members and hand the addresses to AddElement in wire order, so every constructor,
 * the copying ones included, does that registering for its own members. Before signing, a setter
 * for the access procedure fills the head. Sign then writes the head once into a kept buffer and
 * passes the signature and the body range to the signer's security medium. Checking runs through
 * the medium of the job instead.
 */
#include "CHBCISignature.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace {

using namespace HBCIElementArgs;

// The head is written once into its own buffer when it is signed; this is
// enough for any head without a certificate, larger ones grow in steps.
constexpr int32_t kHeaderBytesCapacity = 512;
constexpr int32_t kHeaderBytesGrowth = 128;

// Wraps a plain literal in the string class that SetValue takes, so the setters below can pass
// codes such as "6" directly.
void SetText(CHBCIText& element, const char* text)
{
    element.SetValue(CStr255_AC(text));
}

} // namespace

// The last three arguments preset usage, algorithm and designation. The signature head passes "1",
// 999 and "1", values that IsValid accepts, so a head whose hash algorithm was not set later still
// passes these three checks.
CHBCIHashalgorithmus::CHBCIHashalgorithmus(CHBCIElement* parent, int32_t elementType, int32_t status,
                                           const char* usage, int32_t algorithm, const char* designation)
    : CHBCIMVEElement(parent, elementType, status, 4)
    , fVerwendung(this, kGE, kMandatory, 1, 3, usage)
    , fAlgorithmus(this, kGE, kMandatory, 1, 3, algorithm)
    , fBezeichner(this, kGE, kMandatory, 1, 3, designation)
    , fWert(this, kGE, kOptional, 0, 512, false)
{
    AddElement(&fVerwendung);
    AddElement(&fAlgorithmus);
    AddElement(&fBezeichner);
    AddElement(&fWert);
}

// The copied members are new objects at new addresses, so they are registered here again, in the
// same order as in the other constructor. A member added to the class has to go into both lists.
CHBCIHashalgorithmus::CHBCIHashalgorithmus(const CHBCIHashalgorithmus& other)
    : CHBCIMVEElement(other)
    , fVerwendung(other.fVerwendung)
    , fAlgorithmus(other.fAlgorithmus)
    , fBezeichner(other.fBezeichner)
    , fWert(other.fWert)
{
    AddElement(&fVerwendung);
    AddElement(&fAlgorithmus);
    AddElement(&fBezeichner);
    AddElement(&fWert);
}

CHBCIHashalgorithmus::~CHBCIHashalgorithmus() = default;

// The results are collected with &= instead of returning at the first failure, so a group with
// several wrong values has them all reported. With usage "2" and algorithm 2, both checks report
// and the result is false.
bool CHBCIHashalgorithmus::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        valid &= CheckValueOneOf(fVerwendung, {"1"}, "1");
        valid &= CheckValueOneOf(fAlgorithmus, {1, 3, 4, 5, 6, 999}, "1, 3, 4, 5, 6, 999");
        valid &= CheckValueOneOf(fBezeichner, {"1"}, "1");
    }
    // Called whatever the value checks gave, so the general checks report their findings too.
    if (!CHBCIMVEElement::IsValid(checkFlag))
        valid = false;
    return valid;
}

// Nothing is preset here. SetCommonSettings later supplies usage and algorithm but not the
// operation mode, which has to be set separately because IsValid refuses a missing one.
CHBCISignaturalgorithmus::CHBCISignaturalgorithmus(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 3)
    , fVerwendung(this, kGE, kMandatory, 1, 3)
    , fAlgorithmus(this, kGE, kMandatory, 1, 3)
    , fOperationsmodus(this, kGE, kMandatory, 1, 3)
{
    AddElement(&fVerwendung);
    AddElement(&fAlgorithmus);
    AddElement(&fOperationsmodus);
}

CHBCISignaturalgorithmus::CHBCISignaturalgorithmus(const CHBCISignaturalgorithmus& other)
    : CHBCIMVEElement(other)
    , fVerwendung(other.fVerwendung)
    , fAlgorithmus(other.fAlgorithmus)
    , fOperationsmodus(other.fOperationsmodus)
{
    AddElement(&fVerwendung);
    AddElement(&fAlgorithmus);
    AddElement(&fOperationsmodus);
}

CHBCISignaturalgorithmus::~CHBCISignaturalgorithmus() = default;

// The two accepted algorithm texts are the ones the head's setters write: "1" from SetDDVSignatur,
// "10" from SetRDHSignatur and SetPINTANSignatur. A new procedure with another code needs an entry
// here as well.
bool CHBCISignaturalgorithmus::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        valid &= CheckValueOneOf(fVerwendung, {"6"}, "6");
        valid &= CheckValueOneOf(fAlgorithmus, {"1", "10"}, "1, 10");
        valid &= CheckValueOneOf(fOperationsmodus, {16, 17, 18, 19, 999}, "16, 17, 18, 19, 999");
    }
    if (!CHBCIMVEElement::IsValid(checkFlag))
        valid = false;
    return valid;
}

// Both elements are marked hidden during construction, before a caller can put a PIN or TAN into
// them.
CHBCIPINTAN::CHBCIPINTAN(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 2)
    , fPIN(this, kGE, kMandatory, 0, 99)
    , fTAN(this, kGE, kOptional, 0, 35)
{
    fPIN.SetHidden(true);
    fTAN.SetHidden(true);
    AddElement(&fPIN);
    AddElement(&fTAN);
}

CHBCIPINTAN::CHBCIPINTAN(const CHBCIPINTAN& other)
    : CHBCIMVEElement(other), fPIN(other.fPIN), fTAN(other.fTAN)
{
    // Secrets stay hidden in every copy, whatever the original says.
    fPIN.SetHidden(true);
    fTAN.SetHidden(true);
    AddElement(&fPIN);
    AddElement(&fTAN);
}

CHBCIPINTAN::~CHBCIPINTAN() = default;

// The base class receives the segment version first, because AddMembers asks for it to decide
// whether the profile goes on the wire. Area "1" and the hash values "1", 999 and "1" are preset.
CHBCISignatureHeader::CHBCISignatureHeader(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 10)
    , fSicherheitsprofil(this, kDEG, kMandatory)
    , fSicherheitsfunktion(this, kDE, kMandatory, 0, 3)
    , fSicherheitskontrollReferenz(this, kDE, kMandatory, 0, 14)
    , fBereich(this, kDE, kMandatory, 0, 3, "1")
    , fRolle(this, kDE, kMandatory, 0, 3)
    , fSicherheitsidentifikation(this, kDEG, kMandatory)
    , fSicherheitsreferenzNummer(this, kDE, kMandatory, 0, 16)
    , fSicherheitsdatum(this, kDEG, kMandatory)
    , fHashalgorithmus(this, kDEG, kMandatory, "1", 999, "1")
    , fSignaturalgorithmus(this, kDEG, kMandatory)
    , fSchluesselName(this, kDEG, kMandatory)
    , fZertifikat(this, kDEG, kOptional)
{
    AddMembers();
}

// The base copy comes first and brings the segment version along, so AddMembers makes the same
// choice about the profile as it did for the original.
CHBCISignatureHeader::CHBCISignatureHeader(const CHBCISignatureHeader& other)
    : CHBCISegment(other)
    , fSicherheitsprofil(other.fSicherheitsprofil)
    , fSicherheitsfunktion(other.fSicherheitsfunktion)
    , fSicherheitskontrollReferenz(other.fSicherheitskontrollReferenz)
    , fBereich(other.fBereich)
    , fRolle(other.fRolle)
    , fSicherheitsidentifikation(other.fSicherheitsidentifikation)
    , fSicherheitsreferenzNummer(other.fSicherheitsreferenzNummer)
    , fSicherheitsdatum(other.fSicherheitsdatum)
    , fHashalgorithmus(other.fHashalgorithmus)
    , fSignaturalgorithmus(other.fSignaturalgorithmus)
    , fSchluesselName(other.fSchluesselName)
    , fZertifikat(other.fZertifikat)
{
    AddMembers();
}

CHBCISignatureHeader::~CHBCISignatureHeader() = default;

// The order of the calls is the order on the wire. Version 3 registers eleven elements, beginning
// with fSicherheitsfunktion; version 4 registers twelve, beginning with the profile.
void CHBCISignatureHeader::AddMembers()
{
    // The profile exists in every version so that media can always fill it,
    // but only version 4 and later put it on the wire.
    if (GetSegmentVersion() > 3)
        AddElement(&fSicherheitsprofil);
    else
        fSicherheitsprofil.SetParent(this);
    AddElement(&fSicherheitsfunktion);
    AddElement(&fSicherheitskontrollReferenz);
    AddElement(&fBereich);
    AddElement(&fRolle);
    AddElement(&fSicherheitsidentifikation);
    AddElement(&fSicherheitsreferenzNummer);
    AddElement(&fSicherheitsdatum);
    AddElement(&fHashalgorithmus);
    AddElement(&fSignaturalgorithmus);
    AddElement(&fSchluesselName);
    AddElement(&fZertifikat);
}

CHBCISegment* CHBCISignatureHeader::Clone() const
{
    return new CHBCISignatureHeader(*this);
}

// These value checks look at elements that are present. An absent one passes them and is left to
// the base check, which knows which elements are mandatory.
bool CHBCISignatureHeader::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        // Compares the exact text, so "0" is refused while a reference such as "10" passes.
        if (fSicherheitskontrollReferenz.IsAvailable() && fSicherheitskontrollReferenz.GetValue().View() == "0") {
            ReportValueNotAllowed(fSicherheitskontrollReferenz, "<> 0");
            valid = false;
        }
        if (fBereich.IsAvailable())
            valid &= CheckValueOneOf(fBereich, {"1"}, "1");
        if (fRolle.IsAvailable())
            valid &= CheckValueOneOf(fRolle, {"1", "3", "4"}, "1, 3, 4");
    }
    if (!CHBCISegment::IsValid(checkFlag))
        valid = false;
    return valid;
}

void CHBCISignatureHeader::SetSicherheitsdatum(const DMYLong& date, const TimeLong& time)
{
    SetText(fSicherheitsdatum.fQualifier, "1");
    fSicherheitsdatum.fDatum.SetDate(date);
    fSicherheitsdatum.fZeit.SetTime(time);
}

// Profile version and key kind must be set before this call. The security function is worked out
// first, so if it throws, the rest of the head has not been touched. The card identification is
// removed because the party identification takes its place.
void CHBCISignatureHeader::SetRDHSignatur(const CStr255_AC& identification, bool sender)
{
    SetSicherheitsfunktion();
    SetCommonSettings("10", sender);
    fSicherheitsidentifikation.fKartenID.SetBlock(nullptr);
    fSicherheitsidentifikation.fPartyID.SetValue(identification);
}

// Profile version 7 with key kind 'S' gives 2 and with 'D' gives 1. Version 10 gives 2 and version
// 1 gives 1 without looking at the key kind.
int32_t CHBCISignatureHeader::SicherheitsfunktionFor(int32_t profileVersion, unsigned char keyKind)
{
    switch (profileVersion) {
    case 3: case 4: case 6: case 7: case 8: case 9:
        if (keyKind == 'S')
            return 2;
        if (keyKind == 'D')
            return 1;
        // Any other key kind leaves the switch here and ends in the throw below, just like an
        // unknown version.
        break;
    case 2: case 5: case 10:
        return 2;
    case 1:
        return 1;
    default:
        // 0, versions above 10 and a profile without version name no
        // procedure this kernel signs with.
        break;
    }
    ThrowACError(kHBCIErrUnsupportedSicherheitsfunktion);
}

// Reads the profile and the key name of this head, so both must be filled beforehand. On a throw
// the old value of fSicherheitsfunktion stays.
void CHBCISignatureHeader::SetSicherheitsfunktion()
{
    fSicherheitsfunktion.SetValue(
        SicherheitsfunktionFor(fSicherheitsprofil.fVersion.GetValue(), fSchluesselName.fSchluesselArt.GetValue()));
}

void CHBCISignatureHeader::SetDDVSignatur(HBCISecByteBlock* cid, bool sender)
{
    // Take the block before anything else so it is never lost.
    fSicherheitsidentifikation.fKartenID.SetBlock(cid);
    // Fixed at 2 here; the profile and the key kind are not consulted, unlike in SetRDHSignatur.
    fSicherheitsfunktion.SetValue(2);
    SetCommonSettings("1", sender);
    // Emptied so that a party identification from an earlier setup does not stay beside the card
    // identification.
    fSicherheitsidentifikation.fPartyID.SetValue(CStr255_AC());
}

// Differs from SetRDHSignatur in leaving fSicherheitsfunktion alone: the value it held before the
// call remains until the medium sets its own.
void CHBCISignatureHeader::SetPINTANSignatur(const CStr255_AC& identification, bool sender)
{
    SetCommonSettings("10", sender);
    fSicherheitsidentifikation.fKartenID.SetBlock(nullptr);
    fSicherheitsidentifikation.fPartyID.SetValue(identification);
}

// Shared by the three procedure setters. The hash algorithm code, the operation mode, the head's
// own role and the key name are not touched, so they keep their earlier values.
void CHBCISignatureHeader::SetCommonSettings(const char* algorithm, bool sender)
{
    SetText(fSignaturalgorithmus.fVerwendung, "6");
    SetText(fSignaturalgorithmus.fAlgorithmus, algorithm);
    SetText(fHashalgorithmus.fVerwendung, "1");
    SetText(fHashalgorithmus.fBezeichner, "1");
    fHashalgorithmus.fWert.SetBlock(nullptr);
    // This is the role inside the identification group: "1" for the sender, "2" otherwise. The
    // head's own fRolle is a different element with the accepted values "1", "3" and "4".
    SetText(fSicherheitsidentifikation.fRolle, sender ? "1" : "2");
    SetText(fBereich, "1");
}

CHBCISignatureFooter::CHBCISignatureFooter(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 3)
    , fSicherheitskontrollReferenz(this, kDE, kMandatory, 0, 14)
    , fValidierungsresultat(this, kDE, kOptional, 0, 512, false)
    , fBenutzerdefinierteSignatur(this, kDEG, kOptional)
{
    AddMembers();
}

CHBCISignatureFooter::CHBCISignatureFooter(const CHBCISignatureFooter& other)
    : CHBCISegment(other)
    , fSicherheitskontrollReferenz(other.fSicherheitskontrollReferenz)
    , fValidierungsresultat(other.fValidierungsresultat)
    , fBenutzerdefinierteSignatur(other.fBenutzerdefinierteSignatur)
{
    AddMembers();
}

CHBCISignatureFooter::~CHBCISignatureFooter() = default;

void CHBCISignatureFooter::AddMembers()
{
    AddElement(&fSicherheitskontrollReferenz);
    AddElement(&fValidierungsresultat);
    AddElement(&fBenutzerdefinierteSignatur);
}

CHBCISegment* CHBCISignatureFooter::Clone() const
{
    return new CHBCISignatureFooter(*this);
}

// Suppose stream A is owned. Setting B deletes A, and B is owned as the caller says. Setting A
// again with newOwned false changes the range but keeps the ownership. Setting null deletes A and
// leaves nothing to free.
void CHBCISignature::KeptBytes::Set(CRandomAccessStream_AC* newStream, int32_t newStart, int32_t newEnd,
                                    bool newOwned)
{
    // The comparison with newStream prevents deleting the very stream that is stored again a few
    // lines below.
    if (owned && stream != nullptr && stream != newStream)
        delete stream;
    // Setting the same owned stream again keeps it owned; dropping the flag
    // would leak it.
    owned = newOwned || (owned && stream == newStream);
    // Overwritten after owned has been worked out, because that step still compares with the old
    // pointer.
    stream = newStream;
    start = newStart;
    end = newEnd;
}

CHBCISignature::KeptBytes::~KeptBytes()
{
    if (owned)
        delete stream;
}

CHBCISignature::CHBCISignature(CHBCIElement* parent) : CHBCIElement(parent, HBCISyntax::kTypeNone, kOptional) {}

CHBCISignature::~CHBCISignature()
{
    // Segments may outlive the signature in other holders; they must not
    // point back at it.
    fSigner.Reset();
    // The setters clear the segment's parent pointer before letting go of it; the counted pointers
    // alone would just drop their reference.
    SetSignatureFooter(nullptr);
    SetSignatureHeader(nullptr);
}

bool CHBCISignature::IsAvailable() const
{
    return fHeader && fFooter && fHeader->IsAvailable() && fFooter->IsAvailable();
}

CStr255_AC CHBCISignature::AsString() const
{
    return CStr255_AC();
}

void CHBCISignature::Read(CRandomAccessStream_AC&) {}

void CHBCISignature::Write(CRandomAccessStream_AC&, int32_t&) const {}

int32_t CHBCISignature::GetApproxDataSize() const
{
    return 0;
}

// A signature with a head but no end, or the reverse, is not available. Its one segment is then
// not checked here and the base check alone decides.
bool CHBCISignature::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        if (!fHeader->IsValid(checkFlag))
            valid = false;
        if (!fFooter->IsValid(checkFlag))
            valid = false;
    }
    if (!CHBCIElement::IsValid(checkFlag))
        valid = false;
    return valid;
}

// There are three outcomes: a medium, null with anonymous set to true, or a throw. Callers have to
// test the flag before they use the pointer.
CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> CHBCISignature::CheckingMedium(bool& anonymous) const
{
    anonymous = false;
    const CHBCIJob* job = GetJob();
    if (job == nullptr)
        ThrowACError(100);
    // A job without a user is not taken as anonymous; it goes on and needs a medium like any
    // other.
    const CHBCIUser* user = job->GetUser();
    if (user != nullptr && user->IsAnonym()) {
        anonymous = true;
        return nullptr;
    }
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
    if (!medium)
        ThrowACError(100);
    return medium;
}

bool CHBCISignature::CheckSignatur(CRandomAccessStream_AC& stream, int32_t start, int32_t end)
{
    bool anonymous = false;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = CheckingMedium(anonymous);
    // In this case the medium is null and the stream is not read.
    if (anonymous)
        return true;
    return medium->CheckSignatur(*this, stream, start, end);
}

bool CHBCISignature::CheckSignaturWithKey(CRandomAccessStream_AC& stream, int32_t start, int32_t end,
                                          const CHBCIPublicKey& publicKey)
{
    bool anonymous = false;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = CheckingMedium(anonymous);
    if (anonymous)
        return true;
    return medium->CheckSignaturWithKey(*this, stream, start, end, publicKey);
}

// Head and medium are tested before anything is changed, so a throw from these tests leaves an
// earlier signer and earlier head bytes in place. If writing or signing fails later, the signer is
// already stored and DiscardSignature can reach its medium.
void CHBCISignature::Sign(CHBCIUser& signer, CRandomAccessStream_AC& body, int32_t start, int32_t length)
{
    if (!fHeader)
        ThrowACError(100);
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(signer.GetSicherheitsMedium());
    if (!medium)
        ThrowACError(100);
    // Only a signer with a medium is kept, so that discarding a signature
    // whose signing never started has nothing to undo.
    fSigner = &signer;

    // Held by a unique_ptr so that the buffer is freed if writing the head throws.
    auto headerStream = std::make_unique<TempHBCISecByteBlockStream>(kHeaderBytesCapacity, kHeaderBytesGrowth);
    int32_t lastDataPosition = 0;
    fHeader->Write(*headerStream, lastDataPosition);
    // Read before release(), because headerStream is null afterwards.
    const int32_t size = headerStream->GetSize();
    // The signature owns the buffer from here on. An owned buffer from an earlier Sign is deleted
    // by this call.
    SetHeaderBytes(headerStream.release(), 0, size, true);

    // Has to follow SetHeaderBytes: the call passes the body range but no head bytes, which the
    // medium takes from the signature.
    medium->SignNachricht(*this, body, start, length);
}

// Asks the signer for its medium afresh and does nothing if there is none. Signer and head bytes
// are kept, so a second call reaches the medium again.
void CHBCISignature::DiscardSignature()
{
    if (!fSigner)
        return;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(fSigner->GetSicherheitsMedium());
    if (medium)
        medium->DiscardSignature(*this);
}

// Setting the head that is already held returns at once, without touching its parent.
void CHBCISignature::SetSignatureHeader(CHBCISignatureHeader* header)
{
    if (header == fHeader.Get())
        return;
    // A head that another holder has adopted in the meantime keeps its new parent.
    if (fHeader && fHeader->GetParent() == this)
        fHeader->SetParent(nullptr);
    // Comes after the detaching above, since this assignment may release the last reference to the
    // old head.
    fHeader = header;
    if (header != nullptr)
        header->SetParent(this);
}

// Follows the same rules as SetSignatureHeader, for the end segment.
void CHBCISignature::SetSignatureFooter(CHBCISignatureFooter* footer)
{
    if (footer == fFooter.Get())
        return;
    if (fFooter && fFooter->GetParent() == this)
        fFooter->SetParent(nullptr);
    fFooter = footer;
    if (footer != nullptr)
        footer->SetParent(this);
}

// Just the pointer is kept, so a stream passed with owned false must live as long as the signature
// refers to it.
void CHBCISignature::SetHeaderBytes(CRandomAccessStream_AC* stream, int32_t start, int32_t end, bool owned)
{
    fHeaderBytes.Set(stream, start, end, owned);
}

void CHBCISignature::SetFooterBytes(CRandomAccessStream_AC* stream, int32_t start, int32_t end, bool owned)
{
    fFooterBytes.Set(stream, start, end, owned);
}

CHBCISegment* CreateHBCISignatureHeader(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCISignatureHeader(segmentVersion, parent);
}

CHBCISegment* CreateHBCISignatureFooter(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCISignatureFooter(segmentVersion, parent);
}

// Head and end versions go in pairs, 3 with 1 and 4 with 2. The step from 3 to 4 is also where
// AddMembers starts to put the profile on the wire.
void RegisterHBCISignatureSegments()
{
    RegisterSegment(CHBCISignatureHeader::kSegmentCode, 3, 201, CreateHBCISignatureHeader);
    RegisterSegment(CHBCISignatureHeader::kSegmentCode, 4, 300, CreateHBCISignatureHeader);
    RegisterSegment(CHBCISignatureFooter::kSegmentCode, 1, 201, CreateHBCISignatureFooter);
    RegisterSegment(CHBCISignatureFooter::kSegmentCode, 2, 300, CreateHBCISignatureFooter);
}

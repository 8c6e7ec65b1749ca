/*
 * Answers what a numeric security procedure code means and supplies the base behaviour of a
 * security medium. A code is looked up in one static table; the resulting profile text and version
 * are then mapped to operation mode and hash algorithm, which the medium writes into encryption
 * and signature heads. Card, key and cryptographic operations here are neutral defaults: they do
 * nothing, answer empty or false, or throw. The medium and the process-wide registry work together
 * when a procedure changes, because media with the same country, bank and user must not conflict.
 * Certificate choice and optional profile lists also depend on the bank parameter data.
 */
#include "CHBCIInternSicherheitsMedium.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCICertificateParameters.h"
#include "CHBCISignature.h"
#include "HBCISecByteBlock.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCIText.h"

namespace {

// Null until SetInstance is called, so users of GetInstance have to test the result. The atomic
// protects only the pointer value: the registry behind it is not owned here, and replacing it
// deletes nothing.
std::atomic<CHBCIInternSicherheitsMedienList*> gMedienList{nullptr};

// Profile versions that asking for throws -32001.
constexpr int32_t kFamilyVersion = -32001;

// One row per code. The text and version together form the profile that OperationsmodusForProfile
// and HashAlgorithmusForProfile switch on; code 160, for example, gives "RDH" and 10. The name
// index selects an entry of text list 9011, and codes 0 and 6000 share index 1.
struct ProcedureRow {
    int16_t code;
    const char* text;
    int32_t version;
    int32_t aliasKind;
    int16_t nameIndex;
};

// Every procedure code the kernel knows.
constexpr std::array<ProcedureRow, 31> kProcedures{{
    {0, "", kHBCIUndefinedLong, 0, 1},
    {1, "DDV", 1, 1, 2},
    {10, "RDH", 1, 11, 3},
    {11, "RDH", 1, 10, 4},
    {20, "RDH", kFamilyVersion, 20, 5},
    {32, "PIN", 1, 0, 6},
    {33, "PIN", 1, 33, 7},
    {34, "PIN", 1, 34, 8},
    {35, "PIN", 1, 35, 9},
    {40, "PIN", 1, 35, 10},
    {41, "PIN", 2, 35, 11},
    {42, "PIN", 1, 33, 12},
    {43, "PIN", 2, 33, 13},
    {100, "DDV", kFamilyVersion, 1, 14},
    {102, "DDV", 2, 1, 15},
    {150, "RDH", kFamilyVersion, 11, 16},
    {152, "RDH", 2, 11, 17},
    {160, "RDH", 10, 11, 18},
    {170, "RAH", 10, 11, 19},
    {203, "RDH", 3, 20, 20},
    {205, "RDH", 5, 20, 21},
    {206, "RDH", 6, 20, 22},
    {207, "RDH", 7, 20, 23},
    {208, "RDH", 8, 20, 24},
    {209, "RDH", 9, 20, 25},
    {227, "RAH", 7, 20, 26},
    {229, "RAH", 9, 20, 27},
    {250, "", kFamilyVersion, 0, 28},
    {5000, "", kHBCIUndefinedLong, 90, 29},
    {5001, "", kHBCIUndefinedLong, 90, 30},
    {6000, "", kHBCIUndefinedLong, 0, 1},
}};

// Returns a pointer into the static table, valid for the whole run, or null for an unknown code.
// The 16-bit row code is widened for the comparison, so a large argument is not truncated into a
// false match.
const ProcedureRow* FindProcedure(int32_t procedure)
{
    for (const ProcedureRow& row : kProcedures)
        if (row.code == procedure)
            return &row;
    return nullptr;
}

bool IsSECCOSCode(int32_t p)
{
    // Code 204 lies between accepted values but is excluded, as is 228. The family code 20 is left
    // out too; IsSECCOSProcedure adds it.
    return p == 203 || (p >= 205 && p <= 209) || p == 227 || p == 229;
}

bool TextIs(const CStr255_AC& text, const char* literal)
{
    return CStr255_AC::CompareCString(text, literal) == 0;
}

// The HBCI version of a head: that of its message, or the one its segment
// version belongs to when it has no message yet.
int32_t HBCIVersionOfHead(const CHBCISegment& head, int32_t firstFinTSSegmentVersion)
{
    // Zero means that no version is known yet. The caller's threshold then decides: with threshold
    // 3, segment version 3 gives 300 and segment version 2 gives 220.
    const int32_t version = head.GetHBCIVersion();
    if (version != 0)
        return version;
    return head.GetSegmentVersion() >= firstFinTSSegmentVersion ? 300 : 220;
}

} // namespace

// ---------------------------------------------------------------------------
// Procedure codes.

CStr255_AC GetVerfahrenText(int32_t procedure)
{
    // Unknown codes give the same empty text as known codes without a profile text, such as 0 or
    // 250, so an empty result does not prove that a code is unknown.
    const ProcedureRow* row = FindProcedure(procedure);
    return CStr255_AC(row != nullptr ? row->text : "");
}

// Three outcomes have to be told apart: a concrete version, kHBCIUndefinedLong for an unknown code
// or one without a version, and an exception for the family codes 20, 100, 150 and 250. A family
// covers several versions, so callers that may hold such a code must be ready for the throw.
int32_t GetVerfahrenVersion(int32_t procedure)
{
    const ProcedureRow* row = FindProcedure(procedure);
    if (row == nullptr)
        return kHBCIUndefinedLong;
    if (row->version == kFamilyVersion)
        ThrowACError(ACErr::kBadLength);
    return row->version;
}

// The mapping is not symmetric across a family: 10 gives 11 and 11 gives 10, while 160 and 170
// both give 11. Unknown codes give 0, just as the known codes 0, 32, 250 and 6000 do.
int32_t ProcedureToAliasKind(int32_t procedure)
{
    const ProcedureRow* row = FindProcedure(procedure);
    return row != nullptr ? row->aliasKind : 0;
}

CStr255_AC GetVerfahrenName(int32_t procedure)
{
    const ProcedureRow* row = FindProcedure(procedure);
    return row != nullptr ? GetHBCIText(9011, row->nameIndex) : CStr255_AC();
}

int32_t GetVerschluesselungsAlgorithmusForProcedure(int32_t procedure)
{
    // The three codes answering 14 are exactly the table rows whose text is "RAH". Everything else
    // gets 13, unknown codes included, so a new "RAH" row has to be added here as well.
    return procedure == 170 || procedure == 227 || procedure == 229 ? 14 : 13;
}

bool IsChipCardProcedure(int32_t p)
{
    // Combines the DDV codes, 11, and the SECCOS codes with their family code 20, and also accepts
    // 250 itself. PIN codes and the file procedures 10, 150, 152, 160 and 170 answer false.
    return IsDDVProcedure(p) || p == 11 || p == 20 || IsSECCOSCode(p) || p == 250;
}

bool IsDDVProcedure(int32_t p)
{
    return p == 1 || p == 100 || p == 102;
}

bool IsRDHProcedure(int32_t p)
{
    return IsRDHFileProcedure(p) || p == 11 || IsSECCOSProcedure(p);
}

bool IsRDHFileProcedure(int32_t p)
{
    // Code 170 has the text "RAH" but counts as an RDH file procedure here. It therefore also
    // takes part in the RDH conflict rule of IsCompatibleWith.
    return p == 10 || p == 150 || p == 152 || p == 160 || p == 170;
}

bool IsRDHChipCardProcedure(int32_t p)
{
    return p == 11;
}

bool IsRDHCardProcedure(int32_t p)
{
    return p == 11;
}

bool IsSECCOSProcedure(int32_t p)
{
    return p == 20 || IsSECCOSCode(p);
}

bool IsPINTANProcedure(int32_t p)
{
    // The accepted codes are 32 to 35 and 40 to 43; the gap from 36 to 39 answers false.
    return (p >= 32 && p <= 35) || IsTwoStepTANProcedure(p);
}

bool IsTwoStepTANProcedure(int32_t p)
{
    return p >= 40 && p <= 43;
}

bool UsesCertificates(int32_t p)
{
    // Each of these four codes has a concrete version in the table. CertificateKindFromBPD relies
    // on this: once past this test, its GetVerfahrenVersion call cannot hit a family code and
    // throw.
    return p == 203 || p == 206 || p == 207 || p == 227;
}

bool NeedsKundenSystemID(int32_t p)
{
    // This is a range test rather than a table lookup. PIN and RDH codes up to 250 answer true,
    // the DDV codes 1, 100 and 102 false, and so do 0, 5000, 5001 and 6000.
    return p >= 1 && p <= 250 && !IsDDVProcedure(p);
}

// The family codes 20, 100, 150 and 250 match every member of their group, and any other value
// matches only itself. Family 150 accepts 170, for example, while family 10 does not accept 150.
// The relation is directional, so the arguments must not be swapped.
bool IsSameProcedureFamily(int32_t family, int32_t p)
{
    switch (family) {
    case 20:
        return IsSECCOSProcedure(p);
    case 100:
        return IsDDVProcedure(p);
    case 150:
        return IsRDHFileProcedure(p);
    case 250:
        return IsChipCardProcedure(p);
    default:
        return p == family;
    }
}

// Maps a profile and a key kind to the operation mode. Profile "RDH" 10 gives 19 for 'S' and 2 for
// 'V', but throws for 'D' because that column is 0. An unknown text or version leaves all three
// columns at 0 and ends in the same exception, so a caller never receives 0 as a mode.
int32_t OperationsmodusForProfile(const CStr255_AC& text, int32_t p, unsigned char kind, int32_t purpose,
                                  int32_t hbciVersion)
{
    if (kind != 'S' && kind != 'V' && kind != 'D')
        ThrowACError(ACErr::kBadLength);
    // Columns: 'S', 'V', 'D'; 0 marks a combination without a mode.
    struct Modes {
        int32_t s, v, d;
    };
    Modes modes{0, 0, 0};
    if (TextIs(text, "DDV") && (p == 1 || p == 2)) {
        modes = {999, 2, 0};
    } else if (TextIs(text, "PIN") && (p == 1 || p == 2)) {
        modes = {16, 2, 0};
    } else if (TextIs(text, "RDH")) {
        switch (p) {
        // The only entry that depends on purpose and HBCI version. For kind 'V', purpose 4 with
        // version 220 gives 16, whereas version 300, or any other purpose, gives 2.
        case 1: modes = {16, purpose == 4 && hbciVersion < 300 ? 16 : 2, 0}; break;
        case 2: modes = {17, 2, 0}; break;
        case 3: modes = {18, 18, 17}; break;
        case 5: case 8: modes = {18, 18, 0}; break;
        case 6: modes = {18, 18, 18}; break;
        case 7: modes = {19, 18, 19}; break;
        case 9: modes = {19, 18, 0}; break;
        case 10: modes = {19, 2, 0}; break;
        default: break;
        }
    } else if (TextIs(text, "RAH")) {
        switch (p) {
        case 7: modes = {19, 18, 19}; break;
        case 9: modes = {19, 18, 0}; break;
        case 10: modes = {19, 2, 0}; break;
        default: break;
        }
    }
    // The kind was checked on entry, so the last branch can only mean 'D'.
    const int32_t mode = kind == 'S' ? modes.s : kind == 'V' ? modes.v : modes.d;
    if (mode == 0)
        ThrowACError(ACErr::kBadLength);
    return mode;
}

// The key kind matters only for "RDH" version 3: 'S' gives 1, 'D' gives 999, and 'V' leaves the
// switch and throws. Other supported profiles ignore the kind and do not validate it. A result of
// 999 is a regular return value here, not an error.
int32_t HashAlgorithmusForProfile(const CStr255_AC& text, int32_t p, unsigned char kind)
{
    if (TextIs(text, "DDV")) {
        if (p == 1)
            return 999;
        if (p == 2)
            return 3;
    } else if (TextIs(text, "PIN")) {
        if (p == 1 || p == 2)
            return 999;
    } else if (TextIs(text, "RDH")) {
        switch (p) {
        case 1: case 2: return 999;
        case 3:
            if (kind == 'S')
                return 1;
            if (kind == 'D')
                return 999;
            break;
        case 4: case 5: return 1;
        case 6: case 8: return 3;
        case 7: case 9: case 10: return 6;
        default: break;
        }
    } else if (TextIs(text, "RAH")) {
        if (p == 7 || p == 9 || p == 10)
            return 6;
    }
    ThrowACError(ACErr::kBadLength);
}

bool HasBPDForBank(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode)
{
    return CHBCIBPDListElementList::GetInstance().FindBank(countryCode, bankCode, hbciVersion) != nullptr;
}

bool BPDSupportsProcedure(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                          int32_t procedure)
{
    // Checked before the version lookup, so a bank without parameter data gets a plain false even
    // for a family code. For a bank that has data, a family code such as 20 makes
    // GetVerfahrenVersion throw.
    if (!HasBPDForBank(hbciVersion, countryCode, bankCode))
        return false;
    const int32_t version = GetVerfahrenVersion(procedure);
    const CHBCIBPDSicherheitsverfahren* procedures =
        CHBCIBPDListElementList::GetInstance().GetBPDSicherheitsverfahren(countryCode, bankCode, hbciVersion);
    return procedures != nullptr && procedures->IsVerfahrenVersionSupported(GetVerfahrenText(procedure), version);
}

// Removes one entry and keeps the order of the rest. An index past the end, or a count larger than
// the array, changes nothing.
void RemoveSecurityProfileAt(HBCISecurityProfileList& list, uint16_t index)
{
    if (index >= list.count || list.count > HBCISecurityProfileList::kCapacity)
        return;
    // Moves the tail down by one and clears the freed slot. Removing index 1 from {10, 11, 203}
    // gives {10, 203, 0} with a count of 2. The destination starts before the source, which is the
    // overlap std::copy permits.
    std::copy(list.codes + index + 1, list.codes + list.count, list.codes + index);
    list.codes[list.count - 1] = 0;
    --list.count;
}

// ---------------------------------------------------------------------------
// The medium.

CHBCIInternSicherheitsMedium::CHBCIInternSicherheitsMedium()
    : CHBCIInternSicherheitsMedium(0, CKreditinstitutsCode(), CStr255_AC(), 0)
{
}

CHBCIInternSicherheitsMedium::CHBCIInternSicherheitsMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                           const CStr255_AC& userID, int16_t procedure)
    : fCountryCode(countryCode),
      fBankCode(bankCode),
      fUserID(userID),
      fProcedure(procedure),
      fSignierZertifikat(nullptr, HBCISyntax::kTypeGroupAsElement, 1),
      fChiffrierZertifikat(nullptr, HBCISyntax::kTypeGroupAsElement, 1),
      fDZertifikat(nullptr, HBCISyntax::kTypeGroupAsElement, 1)
{
}

CHBCIInternSicherheitsMedium::~CHBCIInternSicherheitsMedium()
{
    // The medium owns the identifier it caches, so CreatePhysicalOfflineIdent must return a block
    // allocated with new that nobody else frees. Deleting null is harmless when none was ever
    // created.
    delete fPhysicalIdent;
}

// Orders by country, then bank code, then user ID, and reduces the result to -1, 0 or 1. A result
// of 0 means the same access whatever the procedure; IsCompatibleWith depends on the procedure
// being left out here.
int16_t CHBCIInternSicherheitsMedium::CompareZugang(const CHBCIInternSicherheitsMedium& a,
                                                    const CHBCIInternSicherheitsMedium& b)
{
    if (a.fCountryCode != b.fCountryCode)
        return a.fCountryCode < b.fCountryCode ? -1 : 1;
    int order = CStr255_AC::Compare(a.fBankCode, b.fBankCode);
    if (order == 0)
        order = CStr255_AC::Compare(a.fUserID, b.fUserID);
    return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

// Refines CompareZugang with the procedure, so media of one access lie next to each other in this
// order. Since the procedure is part of the key, changing it can move a medium, which is why
// SetSicherheitsverfahren calls Resort.
int16_t CHBCIInternSicherheitsMedium::Compare(const CHBCIInternSicherheitsMedium& a,
                                              const CHBCIInternSicherheitsMedium& b)
{
    const int16_t order = CompareZugang(a, b);
    if (order != 0)
        return order;
    return static_cast<int16_t>(a.fProcedure < b.fProcedure ? -1 : a.fProcedure > b.fProcedure ? 1 : 0);
}

// Replaces the three fields that CompareZugang reads. Unlike SetSicherheitsverfahren, it neither
// calls Resort nor checks IsUsable, so whoever changes a registered medium has to see to both.
void CHBCIInternSicherheitsMedium::SetZugangFields(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                   const CStr255_AC& userID)
{
    fCountryCode = countryCode;
    fBankCode = bankCode;
    fUserID = userID;
}

bool CHBCIInternSicherheitsMedium::IsSamePhysicalMedium(CHBCIInternSicherheitsMedium& other)
{
    // Two media without a procedure are not treated as the same, even though their codes are
    // equal.
    if (fProcedure == 0 || fProcedure != other.fProcedure)
        return false;
    const HBCISecByteBlock* mine = GetPhysicalOfflineIdent();
    const HBCISecByteBlock* theirs = other.GetPhysicalOfflineIdent();
    // The sizes must be compared first, because this form of std::equal reads as many bytes from
    // the second block as the first one has. A missing identifier on either side means not the
    // same.
    return mine != nullptr && theirs != nullptr && mine->size() == theirs->size() &&
           std::equal(mine->begin(), mine->end(), theirs->begin());
}

// Two distinct media of one access conflict if they have the same procedure or if both use RDH
// procedures. Codes 10 and 203 therefore exclude each other, while 10 and 33 may coexist. Media of
// different accesses never conflict.
bool CHBCIInternSicherheitsMedium::IsCompatibleWith(const CHBCIInternSicherheitsMedium& other) const
{
    if (&other == this || CompareZugang(*this, other) != 0)
        return true;
    if (fProcedure == other.fProcedure)
        return false;
    return !(IsRDHProcedure(fProcedure) && IsRDHProcedure(other.fProcedure));
}

bool CHBCIInternSicherheitsMedium::IsUsable()
{
    CHBCIInternSicherheitsMedienList* registry = CHBCIInternSicherheitsMedienList::GetInstance();
    if (registry == nullptr)
        return true;
    // The list may contain this medium itself, since IsCompatibleWith accepts its own address.
    // Without a registry there is nothing to conflict with, and the medium counts as usable.
    for (const CHBCIInternSicherheitsMedium* other : registry->GetSameZugangMedia(*this))
        if (!IsCompatibleWith(*other))
            return false;
    return true;
}

HBCISecByteBlock* CHBCIInternSicherheitsMedium::CreatePhysicalOfflineIdent()
{
    return nullptr;
}

// Creates the identifier on first use and returns the cached block afterwards. The medium keeps
// ownership, so callers must not delete it. Null means no identifier is available; exceptions of
// type CException_AC do not leave this method.
const HBCISecByteBlock* CHBCIInternSicherheitsMedium::GetPhysicalOfflineIdent()
{
    if (fNoIdent)
        return nullptr;
    if (fPhysicalIdent == nullptr) {
        try {
            fPhysicalIdent = CreatePhysicalOfflineIdent();
        } catch (const CException_AC& failure) {
            // A real error is remembered and stops further attempts for the life of the flag.
            // Error 0 sets no flag, so the next call tries again; the same holds when creation
            // returns null without throwing.
            if (failure.GetError() != 0)
                fNoIdent = true;
            return nullptr;
        }
    }
    return fPhysicalIdent;
}

// From here on, the defaults for media without card texts or a customer system ID: getters answer
// empty and setters discard the value, so a value that was set cannot be read back.
CStr255_AC CHBCIInternSicherheitsMedium::GetKartenText1() { return CStr255_AC(); }
CStr255_AC CHBCIInternSicherheitsMedium::GetKartenText2() { return CStr255_AC(); }
void CHBCIInternSicherheitsMedium::SetKartenText1(const CStr255_AC&) {}
void CHBCIInternSicherheitsMedium::SetKartenText2(const CStr255_AC&) {}
CStr255_AC CHBCIInternSicherheitsMedium::GetKundenSystemID() { return CStr255_AC(); }
void CHBCIInternSicherheitsMedium::SetKundenSystemID(const CStr255_AC&) {}
void CHBCIInternSicherheitsMedium::ResetKundenSystemID() {}

namespace {

CHBCICryptHeader& AsCryptHeader(CHBCISegment& segment)
{
    // The reference cast would throw std::bad_cast; the pointer form lets a wrong segment type be
    // reported as the library's own error instead.
    auto* header = dynamic_cast<CHBCICryptHeader*>(&segment);
    if (header == nullptr)
        ThrowACMemFullError();
    return *header;
}

} // namespace

// Writes profile, mode and algorithm into an encryption head. For procedure 160 this is "RDH", 10,
// mode 2 and algorithm 13. The fields are set one after another, so an exception from the mode
// lookup leaves the profile fields already changed.
void CHBCIInternSicherheitsMedium::FillVerschluesselungsKopf(CHBCISegment& segment)
{
    CHBCICryptHeader& header = AsCryptHeader(segment);
    // Encryption heads from segment version 3 on count as version 300; signature heads use 4 as
    // their threshold. This matters only while the head has no HBCI version of its own.
    const int32_t version = HBCIVersionOfHead(header, 3);
    constexpr int32_t purpose = HBCIVerfahrenZweck::kVerschluesselungsKopf;
    header.fSicherheitsprofil.fVerfahren.SetValue(GetVerfahrenText(purpose, version));
    header.fSicherheitsprofil.fVersion.SetValue(GetVerfahrenVersion(purpose, version));
    header.fVerschluesselungsalgorithmus.fOperationsmodus.SetValue(GetOperationsmodus(purpose, 'V', version));
    header.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(GetVerschluesselungsAlgorithmus());
}

// Chooses which certificate, if any, belongs in a head, following the bank's parameters.
// Procedures without certificates leave at once, before the parameter data is searched.
char CHBCIInternSicherheitsMedium::CertificateKindFromBPD(bool encryptionHead, int32_t hbciVersion, int32_t level,
                                                          bool force)
{
    if (!UsesCertificates(fProcedure))
        return kHBCIZertifikatsartKeine;
    // The cast gives null both when the bank has no such parameter segment and when the found
    // object has another type. Either way no certificate is chosen.
    auto* parameters = dynamic_cast<CHBCIBPDZertifikatssteuerung*>(
        CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfall(fCountryCode, fBankCode, hbciVersion,
                                                                     CStr255_AC(CHBCIBPDZertifikatssteuerung::kSegmentCode)));
    if (parameters == nullptr)
        return kHBCIZertifikatsartKeine;
    // The :: is needed here because the member functions of the same name hide the global ones.
    const CStr255_AC text = ::GetVerfahrenText(fProcedure);
    const int32_t version = ::GetVerfahrenVersion(fProcedure);
    // The flag the owning message would give is not settled; no message asks for it.
    return encryptionHead
               ? parameters->GetVerschluesselungsZertifikatsart(text, version, level, force, false,
                                                                GetZertifikatsOption())
               : parameters->GetSignaturZertifikatsart(text, version, level, force);
}

namespace {

void CopyCertificate(CHBCISchluesselZertifikat& target, const CHBCISchluesselZertifikat& certificate)
{
    // An unavailable certificate leaves the target as it was; it does not clear it. A head that
    // already carries a certificate therefore keeps it.
    if (certificate.IsAvailable())
        target = certificate;
}

} // namespace

void CHBCIInternSicherheitsMedium::CopyCertificateOfKind(char kind, CHBCISchluesselZertifikat& target)
{
    switch (kind) {
    case 'D': CopyCertificate(target, GetDZertifikat()); break;
    case 'S': CopyCertificate(target, GetSignierZertifikat()); break;
    case 'V': CopyCertificate(target, GetChiffrierZertifikat()); break;
    // Covers kinds other than the three above, for which the head stays unchanged.
    default: break;
    }
}

void CHBCIInternSicherheitsMedium::AddVerschluesselungsZertifikat(CHBCICryptHeader& header, int32_t hbciVersion,
                                                                  int32_t level, bool force)
{
    CopyCertificateOfKind(CertificateKindFromBPD(true, hbciVersion, level, force), header.fZertifikat);
}

// The counterpart of FillVerschluesselungsKopf for signatures, adding the hash algorithm.
// Procedure 160 gives "RDH", 10, mode 19 and hash 6. The user and the last argument are not used
// by this default.
void CHBCIInternSicherheitsMedium::FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser&, int32_t)
{
    const int32_t version = HBCIVersionOfHead(header, 4);
    constexpr int32_t purpose = HBCIVerfahrenZweck::kSignaturKopf;
    header.fSicherheitsprofil.fVerfahren.SetValue(GetVerfahrenText(purpose, version));
    header.fSicherheitsprofil.fVersion.SetValue(GetVerfahrenVersion(purpose, version));
    header.fSignaturalgorithmus.fOperationsmodus.SetValue(GetOperationsmodus(purpose, 'S', version));
    header.fHashalgorithmus.fAlgorithmus.SetValue(GetHashAlgorithmus(purpose, 'S', version));
}

void CHBCIInternSicherheitsMedium::AddSignaturZertifikat(CHBCISignatureHeader& header, int32_t hbciVersion,
                                                         int32_t level, bool force)
{
    CopyCertificateOfKind(CertificateKindFromBPD(false, hbciVersion, level, force), header.fZertifikat);
}

CStr255_AC CHBCIInternSicherheitsMedium::NextSignaturID() { return CStr255_AC(); }
CStr255_AC CHBCIInternSicherheitsMedium::GetSignaturID() { return CStr255_AC(); }
void CHBCIInternSicherheitsMedium::SetSignaturID(const CStr255_AC&) {}
// The message operations below do nothing by default: no output is written and no error raised. A
// caller cannot tell from the call itself that no encryption or signing took place.
void CHBCIInternSicherheitsMedium::EncryptNachricht(CHBCISegment&, std::span<CRandomAccessStream_AC* const>,
                                                    CRandomAccessStream_AC&)
{
}
void CHBCIInternSicherheitsMedium::DecryptNachricht(CHBCISegment&, CRandomAccessStream_AC&, CRandomAccessStream_AC&)
{
}
void CHBCIInternSicherheitsMedium::SignNachricht(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t) {}
void CHBCIInternSicherheitsMedium::FillPINTAN(CHBCISignature&) {}
void CHBCIInternSicherheitsMedium::AfterSignatur(bool) {}

bool CHBCIInternSicherheitsMedium::CheckSignatur(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t)
{
    // The default never confirms a signature, so a medium without its own check cannot make a
    // message count as verified.
    return false;
}

bool CHBCIInternSicherheitsMedium::CheckSignaturWithKey(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t,
                                                        const CHBCIPublicKey&)
{
    return false;
}

void CHBCIInternSicherheitsMedium::SetBankPublicKeys(const HBCIBankSchluesselDaten*, bool,
                                                     const HBCIBankSchluesselDaten*, bool)
{
}

CSecureStr255_AC CHBCIInternSicherheitsMedium::AskPassword(int32_t, int32_t, int32_t, int32_t)
{
    return CSecureStr255_AC();
}

// Calls MakeAccessible only when needed. The state is not queried again afterwards, so
// MakeAccessible has to throw if it fails; AssertVerified follows the same pattern.
void CHBCIInternSicherheitsMedium::AssertAccessible()
{
    if (!IsAccessible())
        MakeAccessible();
}

void CHBCIInternSicherheitsMedium::AssertVerified()
{
    if (!IsVerified())
        MakeVerified();
}

void CHBCIInternSicherheitsMedium::AssertAccessibleAndVerified()
{
    // Access comes first: if it throws, verification is not attempted.
    AssertAccessible();
    AssertVerified();
}

bool CHBCIInternSicherheitsMedium::IsAccessible() { return false; }
void CHBCIInternSicherheitsMedium::MakeAccessible() {}
bool CHBCIInternSicherheitsMedium::IsVerified() { return false; }
void CHBCIInternSicherheitsMedium::MakeVerified() {}
void CHBCIInternSicherheitsMedium::MakeNotVerified() {}
void CHBCIInternSicherheitsMedium::DeleteMedium() {}

bool CHBCIInternSicherheitsMedium::NeedsEjectAlert()
{
    return IsAccessible();
}

namespace {

// Being marked noreturn lets the functions below, which return references, end without a return
// statement.
[[noreturn]] void NotSupported()
{
    ThrowACError(HBCIMediumErr::kNotSupported);
}

} // namespace

CHBCISchluesselName& CHBCIInternSicherheitsMedium::GetKundenChiffrierSchluesselName() { NotSupported(); }
CHBCISchluesselName& CHBCIInternSicherheitsMedium::GetKundenSignierSchluesselName() { NotSupported(); }
CHBCISchluesselName& CHBCIInternSicherheitsMedium::GetKundenDSchluesselName() { NotSupported(); }
CHBCISchluesselName& CHBCIInternSicherheitsMedium::GetNeuerKundenChiffrierSchluesselName() { NotSupported(); }
CHBCISchluesselName& CHBCIInternSicherheitsMedium::GetNeuerKundenSignierSchluesselName() { NotSupported(); }
CHBCISchluesselName& CHBCIInternSicherheitsMedium::GetBankChiffrierSchluesselName() { NotSupported(); }
CHBCISchluesselName& CHBCIInternSicherheitsMedium::GetBankSignierSchluesselName() { NotSupported(); }

// The status queries report a missing customer key, unlike the name and key getters, which report
// an unsupported operation. Callers can tell the two cases apart by the error code.
int32_t CHBCIInternSicherheitsMedium::GetKundenSignierSchluesselStatus()
{
    ThrowACError(HBCIMediumErr::kKundenSchluesselMissing);
}

int32_t CHBCIInternSicherheitsMedium::GetKundenChiffrierSchluesselStatus()
{
    ThrowACError(HBCIMediumErr::kKundenSchluesselMissing);
}

int32_t CHBCIInternSicherheitsMedium::GetKundenDSchluesselStatus()
{
    ThrowACError(HBCIMediumErr::kKundenSchluesselMissing);
}

CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetKundenSignierSchluessel() { NotSupported(); }
CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetKundenChiffrierSchluessel() { NotSupported(); }
CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetKundenDSchluessel() { NotSupported(); }
CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetNeuerKundenSignierSchluessel() { NotSupported(); }
CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetNeuerKundenChiffrierSchluessel() { NotSupported(); }

namespace {

// Writes the mode into the key that was passed and returns that same object, so the change
// outlasts the call and is visible to other users of the key. Both arguments are evaluated
// beforehand; if the key or the mode lookup throws, no key is modified.
CHBCIPublicKey& WithMode(CHBCIPublicKey& key, int32_t mode)
{
    key.fOperationsmodus.SetValue(mode);
    return key;
}

} // namespace

CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetKundenSignierSchluesselWithModus(int32_t purpose, int32_t version)
{
    return WithMode(GetKundenSignierSchluessel(), GetOperationsmodus(purpose, 'S', version));
}

CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t version)
{
    return WithMode(GetKundenChiffrierSchluessel(), GetOperationsmodus(purpose, 'V', version));
}

CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetKundenDSchluesselWithModus(int32_t purpose, int32_t version)
{
    return WithMode(GetKundenDSchluessel(), GetOperationsmodus(purpose, 'D', version));
}

CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetNeuerKundenSignierSchluesselWithModus(int32_t purpose,
                                                                                       int32_t version)
{
    return WithMode(GetNeuerKundenSignierSchluessel(), GetOperationsmodus(purpose, 'S', version));
}

CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetNeuerKundenChiffrierSchluesselWithModus(int32_t purpose,
                                                                                         int32_t version)
{
    return WithMode(GetNeuerKundenChiffrierSchluessel(), GetOperationsmodus(purpose, 'V', version));
}

CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetBankSignierSchluessel() { NotSupported(); }
CHBCIPublicKey& CHBCIInternSicherheitsMedium::GetBankChiffrierSchluessel() { NotSupported(); }
CHBCISchluesselZertifikat& CHBCIInternSicherheitsMedium::GetSignierZertifikat() { return fSignierZertifikat; }
CHBCISchluesselZertifikat& CHBCIInternSicherheitsMedium::GetChiffrierZertifikat() { return fChiffrierZertifikat; }
CHBCISchluesselZertifikat& CHBCIInternSicherheitsMedium::GetDZertifikat() { return fDZertifikat; }
bool CHBCIInternSicherheitsMedium::GetZertifikatsOption() { return false; }

bool CHBCIInternSicherheitsMedium::HasBankChiffrierSchluessel()
{
    try {
        const CHBCISchluesselName& name = GetBankChiffrierSchluesselName();
        // A number or version of 999 marks a key name without a real key, so either one is enough
        // to answer false.
        return name.fSchluesselNummer.GetValue() != 999 && name.fSchluesselVersion.GetValue() != 999;
    } catch (const CException_AC& failure) {
        // Only the missing-key error is turned into false. Other failures go on to the caller, so
        // they are not mistaken for an absent key.
        if (failure.GetError() == HBCIMediumErr::kBankSchluesselMissing)
            return false;
        throw;
    }
}

bool CHBCIInternSicherheitsMedium::HasNeuerKundenSignierSchluessel() { return false; }
bool CHBCIInternSicherheitsMedium::HasNeuerKundenChiffrierSchluessel() { return false; }

// Proposes number and version for the next customer key, with the profile version as the lowest
// key number. With profile 10, a current key 10 version 5 leads to 10 version 6. The profile
// lookup lies outside the try block, so a family code still throws to the caller.
void CHBCIInternSicherheitsMedium::NextKeyNumber(int32_t purpose, bool signatureKey, int32_t& version,
                                                 int32_t& number, int32_t hbciVersion)
{
    const int32_t profile = GetVerfahrenVersion(purpose, hbciVersion);
    // These preset results stand when the current key name cannot be read: the first key gets the
    // profile version as its number and version 1.
    version = 1;
    number = profile;
    int32_t current = 0;
    int32_t currentVersion = 0;
    try {
        const CHBCISchluesselName& name =
            signatureKey ? GetKundenSignierSchluesselName() : GetKundenChiffrierSchluesselName();
        current = name.fSchluesselNummer.GetValue();
        currentVersion = name.fSchluesselVersion.GetValue();
    } catch (const CException_AC&) {
        return;
    }
    // The number never falls below the current one: with profile 10 and current number 12, it
    // stays 12 and only the version rises.
    number = std::max(profile, current);
    version = currentVersion;
    if (number == current) {
        version = currentVersion + 1;
        // Versions end at 998, which keeps 999 free as the marker that HasBankChiffrierSchluessel
        // tests. Version 997 still becomes 998; from 998 on, the number rises by one and the
        // version restarts at 1, so 10/998 becomes 11/1.
        if (currentVersion > 997) {
            number = current + 1;
            version = 1;
        }
    }
}

void CHBCIInternSicherheitsMedium::GetNextKundenSignierSchluesselNummer(int32_t& version, int32_t& number,
                                                                        int32_t hbciVersion)
{
    NextKeyNumber(2, true, version, number, hbciVersion);
}

void CHBCIInternSicherheitsMedium::GetNextKundenChiffrierSchluesselNummer(int32_t& version, int32_t& number,
                                                                          int32_t hbciVersion)
{
    NextKeyNumber(1, false, version, number, hbciVersion);
}

// Determines the numbers first and hands them to CreateKundenSignierSchluessel. Creation is empty
// in this base, so here the call yields no key.
void CHBCIInternSicherheitsMedium::GenerateKundenSignierSchluessel(int32_t hbciVersion)
{
    int32_t version = 0;
    int32_t number = 0;
    GetNextKundenSignierSchluesselNummer(version, number, hbciVersion);
    CreateKundenSignierSchluessel(version, number);
}

void CHBCIInternSicherheitsMedium::GenerateKundenChiffrierSchluessel(int32_t hbciVersion)
{
    int32_t version = 0;
    int32_t number = 0;
    GetNextKundenChiffrierSchluesselNummer(version, number, hbciVersion);
    CreateKundenChiffrierSchluessel(version, number);
}

// Creating, resetting and activating keys have no effect by default, whereas the hash getters at
// the end of this group throw because they have no neutral value to return.
void CHBCIInternSicherheitsMedium::CreateKundenSignierSchluessel(int32_t, int32_t) {}
void CHBCIInternSicherheitsMedium::CreateKundenChiffrierSchluessel(int32_t, int32_t) {}
void CHBCIInternSicherheitsMedium::ResetNeuerKundenSignierSchluessel() {}
void CHBCIInternSicherheitsMedium::ResetNeuerKundenChiffrierSchluessel() {}
void CHBCIInternSicherheitsMedium::ResetKundenSignierSchluessel() {}
void CHBCIInternSicherheitsMedium::ResetKundenChiffrierSchluessel() {}
void CHBCIInternSicherheitsMedium::ResetBankSignierSchluessel() {}
void CHBCIInternSicherheitsMedium::ResetBankChiffrierSchluessel() {}
void CHBCIInternSicherheitsMedium::ActivateNeuerKundenSignierSchluessel(int32_t) {}
void CHBCIInternSicherheitsMedium::ActivateNeuerKundenChiffrierSchluessel(int32_t) {}
void CHBCIInternSicherheitsMedium::FinishSchluesselAenderung() {}
HBCISecByteBlock* CHBCIInternSicherheitsMedium::GetKundenSignierSchluesselHash(int32_t) { NotSupported(); }
HBCISecByteBlock* CHBCIInternSicherheitsMedium::GetNeuerKundenSignierSchluesselHash(int32_t) { NotSupported(); }
HBCISecByteBlock* CHBCIInternSicherheitsMedium::GetBankSchluesselHash(int32_t) { NotSupported(); }

// Computes the hash of a bank key and lets the application decide whether it is right. Only a
// callback result of 0 counts as acceptance. Missing key data answers false, but a key without
// exponent or modulus throws.
bool CHBCIInternSicherheitsMedium::VerifyBankSchluesselHash(const HBCIBankSchluesselDaten* keyData,
                                                            int32_t hbciVersion, bool flag)
{
    if (keyData == nullptr || keyData->publicKey == nullptr || keyData->name == nullptr)
        return false;
    const CHBCIPublicKey& key = *keyData->publicKey;
    const int32_t profile = GetVerfahrenVersion(HBCIVerfahrenZweck::kSchluesselHash, hbciVersion);
    const std::unique_ptr<HBCISecByteBlock> hash(ComputePublicKeyHashRDH(key, hbciVersion, profile, flag));
    const HBCISecByteBlock* exponent = key.fExponent.GetBlock();
    const HBCISecByteBlock* modulus = key.fModulus.GetBlock();
    if (exponent == nullptr || modulus == nullptr)
        ThrowACMemFullError();
    const CHBCISchluesselName& name = *keyData->name;
    const CStr255_AC keyUserID = name.fUserID.GetValue();
    const CStr255_AC profileText = GetVerfahrenText(HBCIVerfahrenZweck::kSchluesselHash, hbciVersion);
    HBCICallbackKeyHash request;
    request.keyUserID = keyUserID;
    request.keyNumber = name.fSchluesselNummer.GetValue();
    request.keyVersion = name.fSchluesselVersion.GetValue();
    request.hbciVersion = hbciVersion;
    // The spans do not own their bytes: they point into the computed hash and the key's own
    // blocks. Hash and key must therefore stay alive and unchanged until the callback returns.
    request.hash = std::span<const uint8_t>(hash->data(), hash->size());
    request.exponent = std::span<const uint8_t>(exponent->data(), exponent->size());
    request.modulus = std::span<const uint8_t>(modulus->data(), modulus->size());
    request.profile = profileText;
    request.profileVersion = profile;
    return CHBCICallback::GetInstance().VerifyIniHash(fCountryCode, fBankCode, fUserID, request) == 0;
}

bool CHBCIInternSicherheitsMedium::AcceptBankSchluessel(const HBCIBankSchluesselDaten*, int32_t)
{
    return false;
}

int32_t CHBCIInternSicherheitsMedium::GetHashAlgorithmusCode()
{
    return 999;
}

// Changes the procedure as a trial that is undone on conflict. If another medium of the same
// access uses 203, switching this one from 33 to 10 restores 33 and throws kConflict, because both
// would be RDH. Setting the current value again returns before anything is checked.
void CHBCIInternSicherheitsMedium::SetSicherheitsverfahren(int16_t procedure)
{
    if (procedure == fProcedure)
        return;
    CHBCIInternSicherheitsMedienList* registry = CHBCIInternSicherheitsMedienList::GetInstance();
    // Asked while the old procedure is still in place. When an alias exists, access is obtained
    // before anything changes, so a failure there leaves the medium as it was.
    const bool hasAlias = registry != nullptr && registry->HasKeyAlias(*this);
    if (hasAlias)
        AssertAccessible();
    const int16_t old = fProcedure;
    fProcedure = procedure;
    // The procedure is part of the order defined by Compare, so the registry is resorted right
    // after the change and before IsUsable queries it. The rollback below has to resort again for
    // the same reason.
    if (registry != nullptr)
        registry->Resort();
    if (!IsUsable()) {
        fProcedure = old;
        if (registry != nullptr)
            registry->Resort();
        ThrowACError(HBCIMediumErr::kConflict);
    }
    // Done last, so the alias is renewed only for a procedure that passed the conflict check.
    if (hasAlias)
        SetNewAlias();
}

// The default offers just the current procedure and discards whatever the list held. The code is
// entered directly, not through AddSecurityProfile, so a medium without a procedure yields one
// entry with code 0.
void CHBCIInternSicherheitsMedium::GetSecurityProfiles(int32_t, HBCISecurityProfileList& list, bool, bool)
{
    list = HBCISecurityProfileList{};
    list.count = 1;
    list.codes[0] = static_cast<uint16_t>(fProcedure);
}

// With the check switched on, a code the bank does not support is silently left out. The check can
// also throw for family codes, because BPDSupportsProcedure looks up their version.
void CHBCIInternSicherheitsMedium::AddSecurityProfileChecked(bool check, int32_t hbciVersion, int16_t code,
                                                             HBCISecurityProfileList& list)
{
    if (check)
        AddSecurityProfileIfInBPD(hbciVersion, code, list);
    else
        AddSecurityProfile(code, list);
}

void CHBCIInternSicherheitsMedium::AddSecurityProfileIfInBPD(int32_t hbciVersion, int16_t code,
                                                             HBCISecurityProfileList& list)
{
    if (BPDSupportsProcedure(hbciVersion, fCountryCode, fBankCode, code))
        AddSecurityProfile(code, list);
}

// Appends a code and so keeps the order of insertion. Code 0 and codes already listed are ignored,
// even when the list is full; only a new code that no longer fits throws.
void CHBCIInternSicherheitsMedium::AddSecurityProfile(int16_t code, HBCISecurityProfileList& list)
{
    uint16_t position = 0;
    if (code == 0 || FindSecurityProfile(code, list, position))
        return;
    if (list.count > HBCISecurityProfileList::kCapacity - 1)
        ThrowACMemFullError();
    list.codes[list.count++] = static_cast<uint16_t>(code);
}

// On success, position holds the index of the match; without one it equals the count, which is not
// a valid index. A count beyond the capacity throws before any element is read.
bool CHBCIInternSicherheitsMedium::FindSecurityProfile(int16_t code, const HBCISecurityProfileList& list,
                                                       uint16_t& position)
{
    if (list.count > HBCISecurityProfileList::kCapacity)
        ThrowACError(ACErr::kBadLength);
    for (position = 0; position < list.count; ++position)
        if (list.codes[position] == static_cast<uint16_t>(code))
            return true;
    return false;
}

// Moves an existing code to index 0 and shifts those before it. A code that is missing, zero or
// already first changes nothing, so this never adds an entry.
void CHBCIInternSicherheitsMedium::MoveSecurityProfileToFront(int16_t code, HBCISecurityProfileList& list)
{
    if (list.count > HBCISecurityProfileList::kCapacity)
        ThrowACError(ACErr::kBadLength);
    uint16_t position = 0;
    if (code == 0 || !FindSecurityProfile(code, list, position) || position == 0)
        return;
    // Shifts the entries before the match up by one, overwriting the match itself. For {10, 11,
    // 203, 33} and code 203, position is 2 and the result is {203, 10, 11, 33}. Copying backward
    // is necessary because the ranges overlap towards higher indexes.
    std::copy_backward(list.codes, list.codes + position, list.codes + position + 1);
    list.codes[0] = static_cast<uint16_t>(code);
}

// The default ignores purpose and HBCI version and uses only the medium's procedure. The ::
// selects the global function, since the plain name would find this member.
CStr255_AC CHBCIInternSicherheitsMedium::GetVerfahrenText(int32_t, int32_t)
{
    return ::GetVerfahrenText(fProcedure);
}

int32_t CHBCIInternSicherheitsMedium::GetVerfahrenVersion(int32_t, int32_t)
{
    return ::GetVerfahrenVersion(fProcedure);
}

// Takes text and version from the member functions rather than straight from the table, passing
// purpose and HBCI version along. Procedure 0 has no profile, so the lookup ends in an exception.
int32_t CHBCIInternSicherheitsMedium::GetOperationsmodus(int32_t purpose, unsigned char keyKind, int32_t hbciVersion)
{
    return OperationsmodusForProfile(GetVerfahrenText(purpose, hbciVersion), GetVerfahrenVersion(purpose, hbciVersion),
                                     keyKind, purpose, hbciVersion);
}

int32_t CHBCIInternSicherheitsMedium::GetVerschluesselungsAlgorithmus()
{
    return GetVerschluesselungsAlgorithmusForProcedure(fProcedure);
}

int32_t CHBCIInternSicherheitsMedium::GetHashAlgorithmus(int32_t purpose, unsigned char keyKind, int32_t hbciVersion)
{
    return HashAlgorithmusForProfile(GetVerfahrenText(purpose, hbciVersion), GetVerfahrenVersion(purpose, hbciVersion),
                                     keyKind);
}

void CHBCIInternSicherheitsMedium::ResetSessionState() {}
void CHBCIInternSicherheitsMedium::SetNewAlias() {}
CStr255_AC CHBCIInternSicherheitsMedium::GetCardReaderName() { return CStr255_AC(); }
int16_t CHBCIInternSicherheitsMedium::GetRDHVersion() { return fRDHVersion; }
void CHBCIInternSicherheitsMedium::SetRDHVersion(int16_t version) { fRDHVersion = version; }

void CHBCIInternSicherheitsMedium::ChangeZugang(int32_t, int32_t, const CKreditinstitutsCode&, const CStr255_AC&,
                                                const CStr255_AC&)
{
    // Changing the access data is refused by default, so the medium keeps its old country, bank
    // and user.
    ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
}

void CHBCIInternSicherheitsMedium::DiscardSignature(CHBCISignature&) {}

// Copies a saved secret from the old display name to the new one without deleting the old entry.
// Nothing happens if the old secret is missing or empty.
void CHBCIInternSicherheitsMedium::CopySavedSecureText(const CStr255_AC& savedSecretName,
                                                       const CStr255_AC& oldDisplayName,
                                                       const CStr255_AC& newDisplayName)
{
    CHBCICallback& host = CHBCICallback::GetInstance();
    CSecureStr255_AC oldSecret;
    if (host.GetSavedSecureText(oldSecret, savedSecretName, oldDisplayName) != 0 || oldSecret.IsEmpty())
        return;
    CSecureStr255_AC newSecret;
    // A non-empty secret already stored under the new name wins and is not overwritten. An empty
    // one counts as absent and is replaced.
    if (host.GetSavedSecureText(newSecret, savedSecretName, newDisplayName) == 0 && !newSecret.IsEmpty())
        return;
    host.InsertSavedSecureText(oldSecret, savedSecretName, newDisplayName);
}

// ---------------------------------------------------------------------------
// Registry interface.

CHBCIInternSicherheitsMedienList* CHBCIInternSicherheitsMedienList::GetInstance()
{
    return gMedienList.load();
}

void CHBCIInternSicherheitsMedienList::SetInstance(CHBCIInternSicherheitsMedienList* registry)
{
    // Ownership does not pass to this pointer, and the previous registry is not deleted. Whoever
    // destroys a registry should first store null or a successor here, or GetInstance returns a
    // dangling pointer.
    gMedienList.store(registry);
}

std::vector<CHBCIInternSicherheitsMedium*> CHBCIInternSicherheitsMedienList::GetSameZugangMedia(
    const CHBCIInternSicherheitsMedium&)
{
    // With this default no other media are known, so IsUsable finds no conflict.
    return {};
}

void CHBCIInternSicherheitsMedienList::Resort() {}

bool CHBCIInternSicherheitsMedienList::HasKeyAlias(const CHBCIInternSicherheitsMedium&)
{
    return false;
}

void CHBCIInternSicherheitsMedienList::RemoveSicherheitsMedium(CHBCIInternSicherheitsMedium&) {}

// Lets callers pass the result of GetInstance straight in: without a registry the answer is null
// instead of a call through a null pointer.
CHBCIInternSicherheitsMedium* GetSicherheitsMediumForUser(CHBCIInternSicherheitsMedienList* registry,
                                                          const CHBCIUser& user, int32_t hbciVersion)
{
    return registry != nullptr ? registry->FindSicherheitsMediumForUser(user, hbciVersion) : nullptr;
}

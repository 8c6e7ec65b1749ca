/*
 * Holds the keys of one RDH bank access as a segment of six groups and moves them between memory
 * and the key file. Contents that are read become a new segment in fKeys; getters, signing and
 * deciphering work on it, and methods that create, activate, store or reset keys change it and
 * then write the file. A customer key is generated into a "new" group and later swapped with the
 * active one. Emptied groups keep a placeholder name instead of disappearing. The chooser class
 * runs the same path backwards, taking its access from the file it opened.
 */
#include "CHBCIInternRDHFile.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCISignature.h"
#include "HBCICryptEntries.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptRDH.h"
#include "UHBCIText.h"

namespace {

using namespace HBCIElementArgs;
using Group = CHBCIInternSchluesselSegment::Group;

constexpr int32_t kMaxPrivateKeyLength = 2147483647;
// SetNewAlias stores and GetStoredFileAlias looks up under this kind, so both must use the same
// value or a stored alias is not found.
constexpr int32_t kFileAliasKind = 11;
// Used both to generate a key and to fill the exponent of its public key, so the two agree.
constexpr unsigned char kStandardExponent[] = {0x01, 0x00, 0x01};
constexpr int16_t kSavedSecretGroup = 9004;
constexpr int16_t kSavedSecretIndex = 1;
constexpr int16_t kPasswordPrompt = 40;

// A public key without any value.
void ClearPublicKey(CHBCIPublicKey& key)
{
    // Element positions count from 1. Members that are not a CHBCIBaseElement are passed over.
    for (int32_t i = 1; i <= key.GetElementCount(); ++i)
        if (auto* member = dynamic_cast<CHBCIBaseElement*>(key.GetElementAt(i)))
            member->SetNotAvailable();
}

// One row of the table below, which is indexed by Group, so its rows must stay in the order of
// that enum. The last two rows carry number and version 999, the pair by which a missing bank key
// is recognised later.
struct PlaceholderName {
    // True puts the user id "999" into the name, false the medium's own user id.
    bool bankUser;
    unsigned char kind;
    int32_t number;
    int32_t version;
};

// The names reset keys get, by group.
constexpr PlaceholderName kPlaceholders[CHBCIInternSchluesselSegment::kGroupCount] = {
    {false, 'S', 1, 1}, {false, 'V', 1, 1}, {false, 'S', 1, 0},
    {false, 'V', 1, 0}, {true, 'S', 999, 999}, {true, 'V', 999, 999},
};

} // namespace

// ---------------------------------------------------------------------------

CHBCIInternSchluessel::CHBCIInternSchluessel(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 4),
      fState(this, kGE, kMandatory, 2, 2, 0),
      fName(this, kNested, kMandatory),
      fPublicKey(this, kNested, kOptional),
      fPrivateKey(this, kGE, kOptional, 0, kMaxPrivateKeyLength)
{
    ClearPublicKey(fPublicKey);
    AddMembers();
}

// Copies the values and then registers this object's own members with its base, because AddMembers
// works with member addresses and those differ for each object.
CHBCIInternSchluessel::CHBCIInternSchluessel(const CHBCIInternSchluessel& other)
    : CHBCIMVEElement(other),
      fState(other.fState),
      fName(other.fName),
      fPublicKey(other.fPublicKey),
      fPrivateKey(other.fPrivateKey)
{
    AddMembers();
}

// Assigns the four values only. The base part is left as it is, so a key in a segment's array
// stays that segment's element when CopyKeysFrom or ActivateKey overwrites it.
CHBCIInternSchluessel& CHBCIInternSchluessel::operator=(const CHBCIInternSchluessel& other)
{
    if (this != &other) {
        fState = other.fState;
        fName = other.fName;
        fPublicKey = other.fPublicKey;
        fPrivateKey = other.fPrivateKey;
    }
    return *this;
}

CHBCIInternSchluessel::~CHBCIInternSchluessel() = default;

// Runs once per object, from either constructor. Assignment must not call it, since the members
// are registered by then.
void CHBCIInternSchluessel::AddMembers()
{
    AddElement(&fState);
    AddElement(&fName);
    AddElement(&fPublicKey);
    AddElement(&fPrivateKey);
}

bool CHBCIInternSchluessel::IsValid(bool checkFlag)
{
    if (fState.IsAvailable() && (fState.GetValue() < 0 || fState.GetValue() > 2)) {
        fState.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC("0 - 2"),
                                  HBCIElementErr::kTextValueNotAllowed);
        return false;
    }
    // GetState also gives 0 when the state element is not available, so a key without a state
    // passes as an empty one.
    return GetState() == HBCIKeyState::kNone || CHBCIMVEElement::IsValid(checkFlag);
}

// Leaves a named but empty key: the public key's values and the private key are dropped, while the
// name still says which access the group belongs to. The state ends as none, so a caller that
// wants another one has to set it afterwards, as StoreBankKey does.
void CHBCIInternSchluessel::SetPlaceholder(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                           const CStr255_AC& userID, unsigned char keyKind, int32_t number,
                                           int32_t version)
{
    fState.SetValue(HBCIKeyState::kNone);
    fName.SetSchluesselName(countryCode, bankCode, userID, keyKind, number, version);
    ClearPublicKey(fPublicKey);
    fPrivateKey.SetBlock(nullptr);
}

CHBCIInternSchluesselSegment::CHBCIInternSchluesselSegment(int32_t segmentVersion)
    : CHBCISegment(nullptr, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, kGroupCount),
      fKeys{{this, kDEG, kMandatory}, {this, kDEG, kMandatory}, {this, kDEG, kMandatory},
            {this, kDEG, kMandatory}, {this, kDEG, kMandatory}, {this, kDEG, kMandatory}}
{
    // Registers the keys in the order of Group, the same order the copy constructor uses.
    for (CHBCIInternSchluessel& key : fKeys)
        AddElement(&key);
}

CHBCIInternSchluesselSegment::CHBCIInternSchluesselSegment(const CHBCIInternSchluesselSegment& other)
    : CHBCISegment(other),
      fKeys{other.fKeys[0], other.fKeys[1], other.fKeys[2], other.fKeys[3], other.fKeys[4], other.fKeys[5]}
{
    for (CHBCIInternSchluessel& key : fKeys) {
        // The copied keys were built from keys belonging to the other segment, so they are given
        // this one as parent before they are registered.
        key.SetParent(this);
        AddElement(&key);
    }
}

CHBCIInternSchluesselSegment::~CHBCIInternSchluesselSegment() = default;

CHBCISegment* CHBCIInternSchluesselSegment::Clone() const
{
    return new CHBCIInternSchluesselSegment(*this);
}

void CHBCIInternSchluesselSegment::CopyKeysFrom(const CHBCIInternSchluesselSegment& other)
{
    for (int32_t i = 0; i < kGroupCount; ++i)
        fKeys[i] = other.fKeys[i];
}

// The segment is first written to memory because the check value is computed over its finished
// bytes. Segment and check value then go to the stream in one write.
void WriteKeyFileContents(const CHBCIInternSchluesselSegment& keys, CRandomAccessStream_AC& stream)
{
    TempHBCISecByteBlockStream segment(0, 4096);
    int32_t lastDataPosition = 0;
    keys.Write(segment, lastDataPosition);
    const std::unique_ptr<HBCISecByteBlock> bytes(segment.DetachSecByteBlock());
    AppendContentsCheck(*bytes);
    stream.Write(bytes->data(), int32_t(bytes->size()));
}

// Parses into a segment of its own, so a failure leaves the caller's keys untouched. If the
// segment ends at byte 900, contents of 900 bytes are taken without a check value, while contents
// of 932 bytes must end with the matching 32 bytes of SHA-256.
CHBCIInternSchluesselSegment* ReadKeyFileContents(const HBCISecByteBlock& contents)
{
    auto segment = std::make_unique<CHBCIInternSchluesselSegment>(1);
    int32_t segmentEnd = 0;
    // Decrypting with a wrong password yields arbitrary bytes that can fail anywhere in the
    // parser, so every CException_AC from reading is turned into the one wrong-password error.
    try {
        HBCIReadStream stream(contents);
        segment->Read(stream);
        segmentEnd = stream.GetPosition();
    } catch (const CException_AC&) {
        ThrowACError(HBCIMediumErr::kWrongPassword);
    }
    // The check value after the segment; files written before it existed
    // end with the segment.
    if (size_t(segmentEnd) != contents.size() && !EndsWithContentsCheck(contents, size_t(segmentEnd)))
        ThrowACError(HBCIMediumErr::kWrongPassword);
    // Reading can also finish without an exception and leave errors marked in the element tree,
    // hence this second look. The name of the encryption key has to be valid because
    // IsFileOfZugang takes the file's access from it.
    if (HBCIElementTreeHasReadError(*segment) ||
        CStr255_AC::CompareCString(segment->GetSegmentCode(), CHBCIInternSchluesselSegment::kSegmentCode) != 0 ||
        !segment->GetKey(CHBCIInternSchluesselSegment::kKundenChiffrier).fName.IsValid(false))
        ThrowACError(HBCIMediumErr::kWrongPassword);
    return segment.release();
}

// ---------------------------------------------------------------------------

CHBCIInternRDHFile::CHBCIInternRDHFile(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                       const CStr255_AC& userID, int16_t procedure)
    : CHBCIInternFile(countryCode, bankCode, userID, GetHBCIText(kSavedSecretGroup, kSavedSecretIndex),
                      kPasswordPrompt, procedure),
      fKeys(new CHBCIInternSchluesselSegment(1))
{
}

CHBCIInternRDHFile::~CHBCIInternRDHFile() = default;

CHBCIInternSicherheitsMedium* CHBCIInternRDHFile::Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                         const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIInternRDHFile(countryCode, bankCode, userID, procedure);
}

// Gives a reference into the segment held by fKeys. ReadContents and MakeNotVerified replace that
// segment, so the reference must not be kept across them. The group is looked up only after
// AssertAccessible for the same reason.
CHBCIInternSchluessel& CHBCIInternRDHFile::ActiveKey(Group group, int32_t missingCode)
{
    AssertAccessible();
    CHBCIInternSchluessel& key = Key(group);
    if (key.GetState() != HBCIKeyState::kActive)
        ThrowACError(missingCode);
    return key;
}

// Accepts each state except none, so a key that is generated but not yet active passes. ActiveKey
// would refuse it.
CHBCIInternSchluessel& CHBCIInternRDHFile::PresentKey(Group group)
{
    AssertAccessible();
    CHBCIInternSchluessel& key = Key(group);
    if (key.GetState() == HBCIKeyState::kNone)
        ThrowACError(HBCIMediumErr::kKundenSchluesselMissing);
    return key;
}

CHBCISchluesselName& CHBCIInternRDHFile::GetKundenSignierSchluesselName()
{
    return ActiveKey(CHBCIInternSchluesselSegment::kKundenSignier, HBCIMediumErr::kKundenSchluesselMissing).fName;
}

CHBCISchluesselName& CHBCIInternRDHFile::GetKundenChiffrierSchluesselName()
{
    return ActiveKey(CHBCIInternSchluesselSegment::kKundenChiffrier, HBCIMediumErr::kKundenSchluesselMissing).fName;
}

CHBCISchluesselName& CHBCIInternRDHFile::GetNeuerKundenSignierSchluesselName()
{
    return PresentKey(CHBCIInternSchluesselSegment::kNeuerKundenSignier).fName;
}

CHBCISchluesselName& CHBCIInternRDHFile::GetNeuerKundenChiffrierSchluesselName()
{
    return PresentKey(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier).fName;
}

CHBCISchluesselName& CHBCIInternRDHFile::GetBankSignierSchluesselName()
{
    return ActiveKey(CHBCIInternSchluesselSegment::kBankSignier, HBCIMediumErr::kBankSchluesselMissing).fName;
}

CHBCISchluesselName& CHBCIInternRDHFile::GetBankChiffrierSchluesselName()
{
    return ActiveKey(CHBCIInternSchluesselSegment::kBankChiffrier, HBCIMediumErr::kBankSchluesselMissing).fName;
}

// Reports the state instead of throwing for a missing key: 0 for none, 1 for generated, 2 for
// active.
int32_t CHBCIInternRDHFile::GetKundenSignierSchluesselStatus()
{
    AssertAccessible();
    return Key(CHBCIInternSchluesselSegment::kKundenSignier).GetState();
}

int32_t CHBCIInternRDHFile::GetKundenChiffrierSchluesselStatus()
{
    AssertAccessible();
    return Key(CHBCIInternSchluesselSegment::kKundenChiffrier).GetState();
}

CHBCIPublicKey& CHBCIInternRDHFile::GetKundenSignierSchluessel()
{
    return ActiveKey(CHBCIInternSchluesselSegment::kKundenSignier, HBCIMediumErr::kKundenSchluesselMissing)
        .fPublicKey;
}

CHBCIPublicKey& CHBCIInternRDHFile::GetKundenChiffrierSchluessel()
{
    return ActiveKey(CHBCIInternSchluesselSegment::kKundenChiffrier, HBCIMediumErr::kKundenSchluesselMissing)
        .fPublicKey;
}

CHBCIPublicKey& CHBCIInternRDHFile::GetNeuerKundenSignierSchluessel()
{
    return PresentKey(CHBCIInternSchluesselSegment::kNeuerKundenSignier).fPublicKey;
}

CHBCIPublicKey& CHBCIInternRDHFile::GetNeuerKundenChiffrierSchluessel()
{
    return PresentKey(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier).fPublicKey;
}

namespace {

// Recognises a missing bank key by number and version both being 999, not by its state.
// StoreBankKey can leave such a placeholder in state active: the name getters then return it,
// while the key getters still report the bank key as missing.
CHBCIPublicKey& StoredBankKey(CHBCIInternSchluessel& key)
{
    if (key.fName.fSchluesselNummer.GetValue() == 999 && key.fName.fSchluesselVersion.GetValue() == 999)
        ThrowACError(HBCIMediumErr::kBankSchluesselMissing);
    return key.fPublicKey;
}

} // namespace

CHBCIPublicKey& CHBCIInternRDHFile::GetBankSignierSchluessel()
{
    AssertAccessible();
    return StoredBankKey(Key(CHBCIInternSchluesselSegment::kBankSignier));
}

CHBCIPublicKey& CHBCIInternRDHFile::GetBankChiffrierSchluessel()
{
    AssertAccessible();
    return StoredBankKey(Key(CHBCIInternSchluesselSegment::kBankChiffrier));
}

// Also true after an activation that replaced an existing key, because ActivateKey parks the old
// key in this group.
bool CHBCIInternRDHFile::HasNeuerKundenSignierSchluessel()
{
    AssertAccessible();
    return Key(CHBCIInternSchluesselSegment::kNeuerKundenSignier).GetState() != HBCIKeyState::kNone;
}

bool CHBCIInternRDHFile::HasNeuerKundenChiffrierSchluessel()
{
    AssertAccessible();
    return Key(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier).GetState() != HBCIKeyState::kNone;
}

// Signs with the active customer signature key and puts the result into the signature's footer.
// The header must already hold the algorithms and the control reference, since they are read from
// it here.
void CHBCIInternRDHFile::SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                                       int32_t length)
{
    CHBCIInternSchluessel& key =
        ActiveKey(CHBCIInternSchluesselSegment::kKundenSignier, HBCIMediumErr::kKundenSchluesselMissing);
    CHBCISignatureHeader* header = signature.GetSignatureHeader();
    CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    if (header == nullptr || footer == nullptr || key.fPrivateKey.GetBlock() == nullptr)
        ThrowACMemFullError();
    // The hash function takes an end position, not a length: start 120 and length 300 cover the
    // bytes from 120 up to 420.
    const std::unique_ptr<HBCISecByteBlock> hash(ComputeSignatureHash(signature, body, start, start + length));
    HBCICryptAddEntropy();
    HBCIReadStream privateKey(*key.fPrivateKey.GetBlock());
    footer->fValidierungsresultat.SetBlock(
        CreateSignatureRDH(header->fSignaturalgorithmus.fOperationsmodus.GetValue(), *hash, privateKey,
                           RSAHashCode(header->fHashalgorithmus.fAlgorithmus.GetValue())));
    // The footer repeats the header's control reference, which ties the two together.
    footer->fSicherheitskontrollReferenz.SetValue(header->fSicherheitskontrollReferenz.GetValue());
}

// Puts a received bank key into the group or, without usable data and if asked to, a placeholder.
// Returns whether the group was touched, so the caller can write the file once for both keys. The
// comparison picks the stored key by the usage in keyData, so that usage has to fit the group.
bool CHBCIInternRDHFile::StoreBankKey(Group group, const HBCIBankSchluesselDaten* keyData, bool reset)
{
    CHBCIInternSchluessel& key = Key(group);
    if (keyData != nullptr && keyData->name != nullptr && keyData->publicKey != nullptr) {
        // Has to come before SetState: the comparison goes through ActiveKey, which treats a bank
        // key that is not active as missing.
        const bool same = IsSameBankSchluessel(*keyData);
        key.SetState(HBCIKeyState::kActive);
        if (!same) {
            key.fName = *keyData->name;
            key.fPublicKey = *keyData->publicKey;
        }
        return true;
    }
    if (!reset)
        return false;
    const PlaceholderName& placeholder = kPlaceholders[group];
    key.SetPlaceholder(GetCountryCode(), GetBankCode(), CStr255_AC("999"), placeholder.kind, placeholder.number,
                       placeholder.version);
    // SetPlaceholder has just set the state to none. ResetGroup leaves it that way, but here the
    // placeholder becomes active, so its name can be read through the bank name getters.
    key.SetState(HBCIKeyState::kActive);
    return true;
}

void CHBCIInternRDHFile::SetBankPublicKeys(const HBCIBankSchluesselDaten* encryptionKey, bool resetEncryption,
                                           const HBCIBankSchluesselDaten* signatureKey, bool resetSignature)
{
    AssertAccessible();
    bool changed = StoreBankKey(CHBCIInternSchluesselSegment::kBankChiffrier, encryptionKey, resetEncryption);
    // The call stands left of the || so that it runs even when the first key has already changed.
    // The other way round, short-circuiting would skip the signature key.
    changed = StoreBankKey(CHBCIInternSchluesselSegment::kBankSignier, signatureKey, resetSignature) || changed;
    if (changed)
        WriteFile(true);
}

// Puts a new segment in place of the old one instead of leaving fKeys null, because Key()
// dereferences it without a check.
void CHBCIInternRDHFile::MakeNotVerified()
{
    ForgetFile();
    fKeys = new CHBCIInternSchluesselSegment(1);
}

// Generates a key pair into newGroup and writes the file. The active key stays in use until
// ActivateKey swaps the two. A key already waiting in newGroup is replaced.
void CHBCIInternRDHFile::CreateKey(Group newGroup, Group activeGroup, const char* usage, int32_t version,
                                   int32_t number)
{
    AssertAccessible();
    HBCICryptAddTimeEntropy();
    HBCICryptAddEntropy();
    bool exact = true;
    const uint32_t bits = GetKeyLengthBits(exact);
    const HBCISecByteBlock exponent(kStandardExponent, sizeof kStandardExponent);
    TempHBCISecByteBlockStream privateKey(100, 100);
    std::unique_ptr<HBCISecByteBlock> modulus;
    try {
        modulus.reset(GenerateKeyRDH(exponent, privateKey, bits, exact));
    } catch (const CException_AC&) {
        ThrowACMemFullError();
    }
    if (!modulus)
        ThrowACMemFullError();
    // The group is touched only now that generation has succeeded, so a failure above leaves a key
    // already waiting there as it was.
    CHBCIInternSchluessel& key = Key(newGroup);
    key.fPrivateKey.SetBlock(privateKey.DetachSecByteBlock());
    // Starts from an empty public key so that no element of the key formerly in this group
    // survives next to the new modulus and exponent.
    key.fPublicKey = CHBCIPublicKey(nullptr, HBCISyntax::kTypeNestedGroup, kOptional);
    key.fPublicKey.fVerwendung.SetValue(CStr255_AC(usage));
    key.fPublicKey.fModulus.SetBlock(modulus.release());
    key.fPublicKey.fExponent.SetData(kStandardExponent, sizeof kStandardExponent);
    key.SetState(HBCIKeyState::kGenerated);
    // Bank, user and key kind come from the active key's name; only version and number are
    // replaced. The copy must come first, or it would overwrite the two new values.
    key.fName = Key(activeGroup).fName;
    key.fName.fSchluesselVersion.SetValue(version);
    key.fName.fSchluesselNummer.SetValue(number);
    WriteFile(true);
}

// Usage "6" marks the signature key and "5" the encryption key, the same "5" that
// IsSameBankSchluessel tests for.
void CHBCIInternRDHFile::CreateKundenSignierSchluessel(int32_t version, int32_t number)
{
    CreateKey(CHBCIInternSchluesselSegment::kNeuerKundenSignier, CHBCIInternSchluesselSegment::kKundenSignier, "6",
              version, number);
}

void CHBCIInternRDHFile::CreateKundenChiffrierSchluessel(int32_t version, int32_t number)
{
    CreateKey(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier, CHBCIInternSchluesselSegment::kKundenChiffrier,
              "5", version, number);
}

// Replaces the group by its placeholder, in state none, and writes the file. For
// kNeuerKundenSignier the name gets the medium's user id, kind 'S', number 1 and version 0; for
// kBankChiffrier it gets user "999", kind 'V' and 999 for both.
void CHBCIInternRDHFile::ResetGroup(Group group, bool force)
{
    AssertAccessible();
    const PlaceholderName& placeholder = kPlaceholders[group];
    Key(group).SetPlaceholder(GetCountryCode(), GetBankCode(),
                              placeholder.bankUser ? CStr255_AC("999") : GetUserID(), placeholder.kind,
                              placeholder.number, placeholder.version);
    WriteFile(force);
}

void CHBCIInternRDHFile::ResetNeuerKundenSignierSchluessel()
{
    ResetGroup(CHBCIInternSchluesselSegment::kNeuerKundenSignier, true);
}

void CHBCIInternRDHFile::ResetNeuerKundenChiffrierSchluessel()
{
    ResetGroup(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier, true);
}

void CHBCIInternRDHFile::ResetKundenSignierSchluessel()
{
    ResetGroup(CHBCIInternSchluesselSegment::kKundenSignier, false);
}

void CHBCIInternRDHFile::ResetKundenChiffrierSchluessel()
{
    ResetGroup(CHBCIInternSchluesselSegment::kKundenChiffrier, false);
}

void CHBCIInternRDHFile::ResetBankSignierSchluessel()
{
    ResetGroup(CHBCIInternSchluesselSegment::kBankSignier, true);
}

void CHBCIInternRDHFile::ResetBankChiffrierSchluessel()
{
    ResetGroup(CHBCIInternSchluesselSegment::kBankChiffrier, true);
}

// Swaps the generated key with the active one, so the old key is kept rather than lost. With
// states 2 (active group) and 1 (new group), the states are the same afterwards but the keys have
// changed places, and a second call would swap them back. With an active group in state 0, the new
// group ends in state 0.
void CHBCIInternRDHFile::ActivateKey(Group newGroup, Group activeGroup)
{
    AssertAccessible();
    CHBCIInternSchluessel& fresh = Key(newGroup);
    // Without a generated key nothing happens: no error and no write.
    if (fresh.GetState() != HBCIKeyState::kGenerated)
        return;
    CHBCIInternSchluessel& active = Key(activeGroup);
    // A full copy is needed because the next line overwrites the active key.
    const CHBCIInternSchluessel previous(active);
    active = fresh;
    active.SetState(HBCIKeyState::kActive);
    fresh = previous;
    fresh.SetState(previous.GetState() != HBCIKeyState::kNone ? HBCIKeyState::kGenerated : HBCIKeyState::kNone);
    WriteFile(true);
}

void CHBCIInternRDHFile::ActivateNeuerKundenSignierSchluessel(int32_t)
{
    ActivateKey(CHBCIInternSchluesselSegment::kNeuerKundenSignier, CHBCIInternSchluesselSegment::kKundenSignier);
}

void CHBCIInternRDHFile::ActivateNeuerKundenChiffrierSchluessel(int32_t)
{
    ActivateKey(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier, CHBCIInternSchluesselSegment::kKundenChiffrier);
}

HBCISecByteBlock* CHBCIInternRDHFile::GetKundenSignierSchluesselHash(int32_t hbciVersion)
{
    return ComputePublicKeyHashRDH(GetKundenSignierSchluessel(), hbciVersion,
                                   GetVerfahrenVersion(HBCIVerfahrenZweck::kSchluesselHash, hbciVersion), true);
}

HBCISecByteBlock* CHBCIInternRDHFile::GetNeuerKundenSignierSchluesselHash(int32_t hbciVersion)
{
    return ComputePublicKeyHashRDH(GetNeuerKundenSignierSchluessel(), hbciVersion,
                                   GetVerfahrenVersion(HBCIVerfahrenZweck::kSchluesselHash, hbciVersion), true);
}

HBCISecByteBlock* CHBCIInternRDHFile::GetBankSchluesselHash(int32_t hbciVersion)
{
    return BankKeyHash(hbciVersion);
}

// A key equal to the stored one is accepted without looking at its hash; for a different one
// VerifyBankSchluesselHash decides. The key is not stored here, that is the work of
// SetBankPublicKeys.
bool CHBCIInternRDHFile::AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion)
{
    if (keyData == nullptr || keyData->name == nullptr || keyData->publicKey == nullptr)
        return false;
    if (IsSameBankSchluessel(*keyData))
        return true;
    return VerifyBankSchluesselHash(keyData, hbciVersion, true);
}

// Name and key must both match, so the same modulus under a new version number counts as another
// key.
bool CHBCIInternRDHFile::IsSameBankSchluessel(const HBCIBankSchluesselDaten& keyData)
{
    AssertAccessible();
    if (keyData.name == nullptr || keyData.publicKey == nullptr)
        return false;
    // Usage "5" selects the encryption key; anything else is compared with the signature key.
    const bool encryption = CStr255_AC::CompareCString(keyData.publicKey->fVerwendung.GetValue(), "5") == 0;
    try {
        const CHBCISchluesselName& name =
            encryption ? GetBankChiffrierSchluesselName() : GetBankSignierSchluesselName();
        const CHBCIPublicKey& key = encryption ? GetBankChiffrierSchluessel() : GetBankSignierSchluessel();
        return name.IsEqual(*keyData.name) && key.IsEqual(*keyData.publicKey);
    } catch (const CException_AC& failure) {
        // A missing stored key is an ordinary "not the same". Other errors, such as an
        // inaccessible file, go on to the caller.
        if (failure.GetError() == HBCIMediumErr::kBankSchluesselMissing)
            return false;
        throw;
    }
}

// Numbers 10 and 10 give 10, while 10 and 2, or 1 and 1, give 0. A missing key or an unverified
// file gives 0 as well, because the exception is swallowed, so 0 does not tell the reasons apart.
int32_t CHBCIInternRDHFile::GetProfileFromKeyNumbers()
{
    try {
        AssertAccessibleAndVerified();
        const int32_t signature = GetKundenSignierSchluesselName().fSchluesselNummer.GetValue();
        const int32_t encryption = GetKundenChiffrierSchluesselName().fSchluesselNummer.GetValue();
        if (signature == encryption && (signature == 2 || signature == 10))
            return signature;
    } catch (const CException_AC&) {
    }
    return 0;
}

// Builds the list of profiles from the HBCI version, the key numbers and the length of the active
// signature key, then moves the preferred ones to the front. Without an active key, profile stays
// 0 and neither length flag is set, so the list depends on the version and on what
// AddSecurityProfileChecked lets in.
void CHBCIInternRDHFile::GetSecurityProfiles(int32_t hbciVersion, HBCISecurityProfileList& list, bool flag, bool all)
{
    list = HBCISecurityProfileList{};
    int32_t profile = 0;
    bool shortKey = false;
    bool longKey = false;
    int16_t first = 0;
    int16_t second = 0;
    // With flag false, a file that is not open is simply left out of the decision. With flag true
    // it has to be accessible and verified, or the call throws.
    if (flag || IsAccessible()) {
        AssertAccessibleAndVerified();
        CHBCIInternSchluessel& signature = Key(CHBCIInternSchluesselSegment::kKundenSignier);
        if (signature.GetState() == HBCIKeyState::kActive) {
            profile = GetProfileFromKeyNumbers();
            const HBCISecByteBlock* modulus = signature.fPublicKey.fModulus.GetBlock();
            if (modulus == nullptr)
                ThrowACMemFullError();
            const uint32_t bits = GetKeyBitsRDH(*modulus);
            // A key of 768 bits is short and one of 1024 bits is long. Lengths from 769 to 1023
            // are neither, which leaves both kinds of profile possible.
            shortKey = bits < 769;
            longKey = bits > 1023;
            if (profile == 10 && longKey) {
                first = 170;
                second = 160;
            } else if (profile == 2 && longKey) {
                first = 152;
            } else if (profile == 0) {
                first = longKey ? 152 : shortKey ? 10 : 0;
            }
        }
    }
    const bool check = HasBPDForBank(hbciVersion, GetCountryCode(), GetBankCode());
    // Key numbers that name no profile restrict nothing, so they have the same effect as asking
    // for all.
    const bool everyProfile = all || profile == 0;
    if (hbciVersion >= 300 && !shortKey) {
        if (everyProfile || profile == 10) {
            AddSecurityProfileChecked(check, hbciVersion, 170, list);
            AddSecurityProfileChecked(check, hbciVersion, 160, list);
        }
        if (everyProfile || profile == 2)
            AddSecurityProfileChecked(check, hbciVersion, 152, list);
    }
    // Profile 10 is never added for a long key. For other keys it is added up to version 220, for
    // a short key in every version, and above 220 otherwise only when the list is still empty.
    // Without a key, version 300 therefore gets 10 only if none of 170, 160 and 152 was added.
    if (!longKey && !(hbciVersion > 220 && !shortKey && list.count > 0))
        AddSecurityProfileChecked(check, hbciVersion, 10, list);
    // The second choice is moved first and the first choice after it, so that the first one ends
    // at the head: 170 before 160 for profile 10.
    MoveSecurityProfileToFront(second, list);
    MoveSecurityProfileToFront(first, list);
}

void CHBCIInternRDHFile::SetNewAlias()
{
    StoreFileAlias(kFileAliasKind);
}

// The new file is created and verified before any key is copied, and written once its names are
// right. An unchanged access returns at once, before the user is asked anything.
void CHBCIInternRDHFile::ChangeZugang(int32_t, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                      const CStr255_AC& userID, const CStr255_AC&)
{
    if (countryCode == GetCountryCode() && bankCode == GetBankCode() &&
        CStr255_AC::Compare(userID, GetUserID()) == 0)
        return;
    const CSecureStr255_AC password = GetCachedPassword();
    const int32_t answer = CHBCICallback::GetInstance().AlertText(
        GetCountryCode(), GetBankCode(), GetUserID(), 2, GetHBCIText(9000, 33), true);
    if (answer != 0)
        ThrowACError(answer);
    std::string path;
    const int32_t resolved = ResolveFileAlias(path);
    if (resolved != 0)
        ThrowACError(resolved);

    auto* target = dynamic_cast<CHBCIInternRDHFile*>(CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
        countryCode, bankCode, userID, GetSicherheitsverfahren(), 0));
    if (target == nullptr)
        ThrowACMemFullError();
    // Holds a reference to the new medium until the end of the method, also when one of the steps
    // below throws.
    CRefCountingPtr_AC<CHBCIInternRDHFile> newMedium(target);
    newMedium->SetRDHVersion(3);
    newMedium->CreateFile(password, path.c_str(), true);
    CopySavedSecureText(GetSavedSecretName(), GetDisplayName(), newMedium->GetDisplayName());
    newMedium->AssertAccessibleAndVerified();
    AssertAccessible();
    // Must come before the loop: the copy brings along the names with the old access, which the
    // loop then replaces.
    newMedium->fKeys->CopyKeysFrom(*fKeys);
    // Only the four customer keys are named after the customer's access. If their names kept the
    // old one, IsFileOfZugang would not recognise the new file as belonging to its medium. The
    // bank keys keep their names.
    for (Group group : {CHBCIInternSchluesselSegment::kKundenSignier, CHBCIInternSchluesselSegment::kKundenChiffrier,
                        CHBCIInternSchluesselSegment::kNeuerKundenSignier,
                        CHBCIInternSchluesselSegment::kNeuerKundenChiffrier}) {
        CHBCISchluesselName& name = newMedium->Key(group).fName;
        name.fBank.fCountryCode.SetValue(countryCode);
        name.fBank.fBankCode.SetValue(bankCode);
        name.fUserID.SetValue(userID);
    }
    if (!(bankCode == GetBankCode())) {
        ResetBankSignierSchluessel();
        ResetBankChiffrierSchluessel();
    }
    newMedium->WriteFile(true);
}

// Uses the active encryption key only; a former key parked in the "new" group is not tried.
HBCISecByteBlock* CHBCIInternRDHFile::DecipherSessionKey(int32_t algorithm, int32_t mode,
                                                         const HBCISecByteBlock& cryptogram)
{
    CHBCIInternSchluessel& key =
        ActiveKey(CHBCIInternSchluesselSegment::kKundenChiffrier, HBCIMediumErr::kKundenSchluesselMissing);
    if (key.fPrivateKey.GetBlock() == nullptr)
        ThrowACError(HBCIMediumErr::kKundenSchluesselMissing);
    HBCIReadStream privateKey(*key.fPrivateKey.GetBlock());
    return DecryptKeyRDH(algorithm, mode, cryptogram, privateKey);
}

void CHBCIInternRDHFile::WriteContents(CRandomAccessStream_AC& stream)
{
    WriteKeyFileContents(*fKeys, stream);
}

// Takes what is left from the current position to the end, not the whole stream. fKeys changes
// only when parsing succeeds, so contents that are refused leave the present keys in place.
void CHBCIInternRDHFile::ReadContents(CRandomAccessStream_AC& stream)
{
    const int32_t length = stream.GetSize() - stream.GetPosition();
    HBCISecByteBlock contents(static_cast<uint32_t>(std::max(length, 0)));
    if (length > 0)
        stream.Read(contents.data(), length);
    fKeys = ReadKeyFileContents(contents);
}

std::string CHBCIInternRDHFile::KnownContentsStart()
{
    // The head as the segment writes it, code, number and version: the
    // first cipher block of every key file.
    const CHBCIInternSchluesselSegment empty(1);
    TempHBCISecByteBlockStream head(0, 1024);
    int32_t lastDataPosition = 0;
    empty.Write(head, lastDataPosition);
    // Takes at most 8 bytes, fewer if the head were shorter.
    return std::string(reinterpret_cast<const char*>(head.GetBuffer()),
                       std::min<size_t>(size_t(head.GetSize()), 8));
}

// Runs the full parser and throws the result away; fKeys is not touched, so contents can be tested
// without loading them.
bool CHBCIInternRDHFile::AreContentsWhole(const HBCISecByteBlock& contents)
{
    try {
        const CRefCountingPtr_AC<CHBCIInternSchluesselSegment> keys(ReadKeyFileContents(contents));
        return true;
    } catch (const CException_AC&) {
        return false;
    }
}

bool CHBCIInternRDHFile::GetStoredFileAlias(HBCISecByteBlock& alias)
{
    return FindStoredFileAlias(kFileAliasKind, alias);
}

// Looks at the encryption key's name whatever its state, so a file whose encryption key was reset
// is still recognised: the placeholder carries the same access.
bool CHBCIInternRDHFile::IsFileOfZugang()
{
    AssertAccessible();
    const CHBCISchluesselName& name = Key(CHBCIInternSchluesselSegment::kKundenChiffrier).fName;
    return name.fBank.fCountryCode.GetValue() == GetCountryCode() &&
           name.fBank.GetKreditinstitutsCode() == GetBankCode() &&
           CStr255_AC::Compare(name.fUserID.GetValue(), GetUserID()) == 0;
}

// Copies the key values into this medium's own segment, so later changes to either medium do not
// reach the other.
void CHBCIInternRDHFile::AdoptFrom(CHBCIInternRDHFile& other)
{
    AdoptFileState(other);
    fKeys->CopyKeysFrom(*other.fKeys);
}

// ---------------------------------------------------------------------------

CHBCIInternRDHFileChooseAnyFile::CHBCIInternRDHFileChooseAnyFile()
    : CHBCIInternRDHFile(0, CKreditinstitutsCode(), CStr255_AC(), 150)
{
}

CHBCIInternRDHFileChooseAnyFile::~CHBCIInternRDHFileChooseAnyFile() = default;

// Instead of comparing, it moves the medium to the access found in the file. It has no false
// result: an access that is already taken makes SetZugang throw.
bool CHBCIInternRDHFileChooseAnyFile::IsFileOfZugang()
{
    const CHBCISchluesselName& name = Key(CHBCIInternSchluesselSegment::kKundenChiffrier).fName;
    SetZugang(name.fBank.fCountryCode.GetValue(), name.fBank.GetKreditinstitutsCode(), name.fUserID.GetValue());
    return true;
}

void CHBCIInternRDHFileChooseAnyFile::SetZugang(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID)
{
    // Kept as copies, since the fields themselves are overwritten before it is known whether the
    // new access can be used.
    const int32_t oldCountry = GetCountryCode();
    const CKreditinstitutsCode oldBank = GetBankCode();
    const CStr255_AC oldUser = GetUserID();
    CHBCIInternSicherheitsMedienList* registry = CHBCIInternSicherheitsMedienList::GetInstance();
    SetZugangFields(countryCode, bankCode, userID);
    // The list is sorted again because the medium's access has changed under it. The way back
    // below needs the same step for the same reason.
    if (registry != nullptr)
        registry->Resort();
    if (!IsUsable()) {
        SetZugangFields(oldCountry, oldBank, oldUser);
        if (registry != nullptr)
            registry->Resort();
        ThrowACError(HBCIMediumErr::kConflict);
    }
    AssertAccessible();
    // Both active customer names get the access. When it comes from the encryption key's name,
    // this brings the signature key's name into line with it. The change is made in memory only.
    for (Group group : {CHBCIInternSchluesselSegment::kKundenChiffrier, CHBCIInternSchluesselSegment::kKundenSignier}) {
        CHBCISchluesselName& name = Key(group).fName;
        name.fBank.fCountryCode.SetValue(countryCode);
        name.fBank.fBankCode.SetValue(bankCode);
        name.fUserID.SetValue(userID);
    }
}

int32_t HBCIRDHFileChooseAnyFile(int32_t* countryCode, unsigned char* bankCode, unsigned char* userID)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry("HBCIRDHFileChooseAnyFile", [&] {
        if (countryCode == nullptr || bankCode == nullptr || userID == nullptr)
            ThrowACMemFullError();
        CHBCIInternSicherheitsMedienRegistry& registry = CHBCIInternSicherheitsMedienRegistry::GetRegistry();
        CRefCountingPtr_AC<CHBCIInternRDHFileChooseAnyFile> chooser(new CHBCIInternRDHFileChooseAnyFile());
        // The chooser is registered only while the file is being opened. It is removed on success
        // and on failure alike, and before the lookup below, because by then it has the same
        // access as the medium being looked up.
        registry.Add(chooser.Get());
        try {
            chooser->MakeAccessible();
        } catch (...) {
            registry.Remove(chooser.Get());
            throw;
        }
        registry.Remove(chooser.Get());
        *countryCode = chooser->GetCountryCode();
        // The results are filled in before the key checks below, so they can hold the file's
        // access even when the call ends with a missing-key error.
        CStr255_AC::Assign(bankCode, chooser->GetBankCode().AsStr255());
        CStr255_AC::Assign(userID, chooser->GetUserID());

        auto* medium = dynamic_cast<CHBCIInternRDHFile*>(registry.GetSicherheitsMedium(
            chooser->GetCountryCode(), chooser->GetBankCode(), chooser->GetUserID(), 150, 0));
        if (medium == nullptr)
            ThrowACMemFullError();
        // From here on the medium has its own copy of the keys, and the chooser can go when this
        // block ends.
        medium->AdoptFrom(*chooser);
        const CHBCISchluesselName& bankKey =
            medium->GetKeys().GetKey(CHBCIInternSchluesselSegment::kBankChiffrier).fName;
        if (bankKey.fSchluesselNummer.GetValue() == 999 && bankKey.fSchluesselVersion.GetValue() == 999)
            ThrowACError(HBCIMediumErr::kBankSchluesselMissing);
        // Called for their check alone: each throws when the customer key is not active, and the
        // names they return are not used.
        medium->GetKundenSignierSchluesselName();
        medium->GetKundenChiffrierSchluesselName();
    });
}

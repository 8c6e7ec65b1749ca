/*
 * Keeps the API credentials of a PayPal access in a password-protected file and gives callers C
 * entries to create, verify, open and delete it. The entries run through PayPalMediumEntry, and
 * all but the delete entry fetch their medium from the registry with PayPalMediumOf. The three
 * credential fields are the shared state: ReplaceCredentials sets them and then calls CreateFile,
 * WriteContents turns them into one record, and ReadContents fills them again from the file's
 * contents. They may therefore be empty or stale until AssertAccessible has opened the file.
 * Message signing and encryption are no part of this medium, so those overrides are empty or
 * return constants.
 */
#include "UPayPalSicherheitsMedium.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "UHBCIKernel.h"
#include "UHBCIText.h"

using namespace HBCIElementArgs;

namespace {

constexpr const char* kPayPalMediumSource = "VODARUR/PayPal/UPayPalSicherheitsMedium";
constexpr int16_t kDescriptionGroup = 9004;
constexpr int16_t kDescriptionIndex = 10;
constexpr int16_t kPasswordPrompt = 40;
constexpr int32_t kPayPalAlertKindError = 2;

// A null block stands for a value the record does not hold and becomes an empty string. This
// reverses WriteContents, which stores an empty signature or password as a null block.
CSecureStr255_AC SecureOf(const HBCISecByteBlock* block)
{
    return block != nullptr ? CSecureStr255_AC(*block) : CSecureStr255_AC();
}

// The new block belongs to whoever receives it; WriteContents passes it straight to SetBlock and
// does not delete it.
HBCISecByteBlock* BlockOf(const CStr255_AC& text)
{
    const std::string_view bytes = text.View();
    return new HBCISecByteBlock(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
}

// A short string of the caller made empty, length byte and every character.
void WipeShortString(unsigned char* text)
{
    // The caller's buffer must really be 256 bytes long: the length byte and 255 characters are
    // cleared even when the string holds 3 characters. Null is skipped because the entries set up
    // their wiping before they check their arguments.
    if (text != nullptr)
        std::memset(text, 0, 256);
}

// Wipes the caller's short strings however the entry ends.
class WipeOnExit {
public:
    // Keeps the pointers, not copies of the strings, so the buffers must outlive this object.
    WipeOnExit(std::initializer_list<unsigned char*> texts) : fTexts(texts) {}
    ~WipeOnExit()
    {
        for (unsigned char* text : fTexts)
            WipeShortString(text);
    }
    // A copy would clear the buffers at its own end, possibly while the entry still reads them.
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::vector<unsigned char*> fTexts;
};

// Runs an entry's body under the kernel's guard, but only once a kernel state exists; otherwise
// the refusal is logged and returned without calling the body. Bodies return nothing and report
// failure by throwing, which the guard turns into the entry's result code.
template <class Body>
int32_t PayPalMediumEntry(const char* name, Body&& body)
{
    if (GetKernelState() == nullptr) {
        KernelLogFailure(ACErr::kNotStarted, 0, name, kPayPalMediumSource, __LINE__);
        return ACErr::kNotStarted;
    }
    return GuardKernelEntry(name, std::forward<Body>(body));
}

// Finds the medium by country, bank code, user ID and procedure. A null user ID, a failed lookup
// and a medium of another class all end in the same exception, so callers get a usable reference
// or none. The reference holds no count of its own; a caller that needs the medium to stay alive
// wraps it in a CRefCountingPtr_AC.
CPayPalSicherheitsMedium& PayPalMediumOf(const unsigned char* userID, int32_t procedure)
{
    if (userID == nullptr)
        ThrowACMemFullError();
    auto* medium = dynamic_cast<CPayPalSicherheitsMedium*>(
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
            kPayPalCountryCode, CKreditinstitutsCode(kPayPalBankCode), CStr255_AC(userID),
            static_cast<int16_t>(procedure), 0));
    if (medium == nullptr)
        ThrowACMemFullError();
    return *medium;
}

// Equal lengths are checked first, so the comparison stays inside both strings. The extra byte is
// the length byte in front: two 8-character values are compared over 9 bytes.
bool SameSecret(const CSecureStr255_AC& a, const CSecureStr255_AC& b)
{
    return a.Length() == b.Length() && std::memcmp(a.Pascal(), b.Pascal(), size_t(a.Length()) + 1) == 0;
}

} // namespace

// ---------------------------------------------------------------------------

CHBCIInternPayPalApiCredentialSegment::CHBCIInternPayPalApiCredentialSegment(int32_t segmentVersion)
    : CHBCISegment(nullptr, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 4),
      fFiller(this, kDE, kMandatory, 0, kFillerLength),
      fUserName(this, kDE, kMandatory, 0, kMaxValueLength),
      fSignature(this, kDE, kOptional, 0, kMaxValueLength),
      fPassword(this, kDE, kOptional, 0, kMaxValueLength)
{
    // The order of these calls is the order of the fields in the record, so changing it would
    // change the file format and make existing files unreadable.
    AddElement(&fFiller);
    AddElement(&fUserName);
    AddElement(&fSignature);
    AddElement(&fPassword);
}

CHBCIInternPayPalApiCredentialSegment::CHBCIInternPayPalApiCredentialSegment(
    const CHBCIInternPayPalApiCredentialSegment& other)
    : CHBCISegment(other),
      fFiller(other.fFiller),
      fUserName(other.fUserName),
      fSignature(other.fSignature),
      fPassword(other.fPassword)
{
    // The copied elements are registered anew with this segment as their parent. The clone's tree
    // then refers to its own four members and does not depend on the source, which may be
    // destroyed first.
    for (CHBCIBinaryElement* element : {&fFiller, &fUserName, &fSignature, &fPassword}) {
        element->SetParent(this);
        AddElement(element);
    }
}

CHBCIInternPayPalApiCredentialSegment::~CHBCIInternPayPalApiCredentialSegment() = default;

CHBCISegment* CHBCIInternPayPalApiCredentialSegment::Clone() const
{
    return new CHBCIInternPayPalApiCredentialSegment(*this);
}

// Parses the bytes strictly and answers each kind of damage with the wrong-password code. Contents
// decrypted with a wrong password look like a broken record, so the two cases cannot be told apart
// here.
CHBCIInternPayPalApiCredentialSegment* ReadPayPalCredentialContents(const HBCISecByteBlock& contents)
{
    auto segment = std::make_unique<CHBCIInternPayPalApiCredentialSegment>(1);
    // The trailing-bytes failure thrown inside this block is caught below as well and leaves with
    // the same code.
    try {
        HBCIReadStream stream(contents);
        segment->Read(stream);
        // Nothing may follow the record: what does is not ours.
        if (stream.GetPosition() != stream.GetSize())
            ThrowACError(HBCIMediumErr::kWrongPassword);
    } catch (const CException_AC&) {
        ThrowACError(HBCIMediumErr::kWrongPassword);
    }
    // Reading can leave an error noted in the element tree without throwing, so the tree is asked
    // too. Code and version must match what WriteContents writes; a new record version needs a
    // change in both places.
    if (HBCIElementTreeHasReadError(*segment) ||
        CStr255_AC::CompareCString(segment->GetSegmentCode(), CHBCIInternPayPalApiCredentialSegment::kSegmentCode) !=
            0 ||
        segment->GetSegmentVersion() != 1)
        ThrowACError(HBCIMediumErr::kWrongPassword);
    // The user name must be there; no value may exceed 255 bytes.
    if (!segment->fUserName.IsAvailable() || !segment->fUserName.IsValid(false) ||
        !segment->fSignature.IsValid(false) || !segment->fPassword.IsValid(false))
        ThrowACError(HBCIMediumErr::kWrongPassword);
    // Until this point the unique_ptr frees the segment on each failure; from here the caller owns
    // it.
    return segment.release();
}

// ---------------------------------------------------------------------------

CPayPalSicherheitsMedium::CPayPalSicherheitsMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                   const CStr255_AC& userID, int16_t procedure)
    : CHBCIInternFile(countryCode, bankCode, userID, GetHBCIText(kDescriptionGroup, kDescriptionIndex),
                      kPasswordPrompt, procedure),
      fApiUserName(userID)
{
}

CPayPalSicherheitsMedium::~CPayPalSicherheitsMedium()
{
    fSignature.Wipe();
    fPassword.Wipe();
}

CHBCIInternSicherheitsMedium* CPayPalSicherheitsMedium::Create(int32_t countryCode,
                                                               const CKreditinstitutsCode& bankCode,
                                                               const CStr255_AC& userID, int16_t procedure)
{
    return new CPayPalSicherheitsMedium(countryCode, bankCode, userID, procedure);
}

// The file must be opened before the field is copied, because the field may still be empty until
// ReadContents has run. The call can therefore prompt for the password or throw.
CSecureStr255_AC CPayPalSicherheitsMedium::GetSignature()
{
    AssertAccessible();
    return fSignature;
}

CSecureStr255_AC CPayPalSicherheitsMedium::GetPassword()
{
    AssertAccessible();
    return fPassword;
}

void CPayPalSicherheitsMedium::ReplaceCredentials(const CSecureStr255_AC& signature, const CSecureStr255_AC& password,
                                                  const CSecureStr255_AC& mediumPassword, const char* path)
{
    // The password is judged before anything changes, so a refused one
    // leaves the old file and its place as they were.
    if (mediumPassword.Length() < kHBCIKeyFileMinPassword) {
        CHBCICallback::GetInstance().AlertText(GetCountryCode(), GetBankCode(), GetUserID(), kPayPalAlertKindError,
                                               GetHBCIText(HBCIKeyFileText::kAlertGroup,
                                                           HBCIKeyFileText::kPasswordTooShort),
                                               false);
        ThrowACError(HBCIMediumErr::kWrongPassword);
    }
    std::string oldPath;
    // The old place is looked up before CreateFile, which replaces the stored place; afterwards it
    // could no longer be found out and the old file could not be removed.
    const bool hadFile = ResolveFileAlias(oldPath) == 0;
    // These copies hold what is in memory now, which may be empty if the medium was never opened.
    // The rollback below restores exactly that.
    const CSecureStr255_AC oldSignature = fSignature;
    const CSecureStr255_AC oldPassword = fPassword;
    const CStr255_AC oldUserName = fApiUserName;
    // CreateFile gets the record from WriteContents, which reads the fields, so all three are set
    // first. The name must be the access's own user ID, or IsFileOfZugang would reject the new
    // file.
    fSignature = signature;
    fPassword = password;
    fApiUserName = GetUserID();
    try {
        // The new file goes to a place of its own; its place is stored only
        // after it was written whole (CreateFile's last step).
        CreateFile(mediumPassword, path, false);
    } catch (...) {
        // Whatever was thrown, the fields go back to their old values and the same exception
        // travels on to the caller.
        fSignature = oldSignature;
        fPassword = oldPassword;
        fApiUserName = oldUserName;
        // The file state (path, digest) now names the failed new file; the
        // medium forgets it and opens the old file through its place.
        ForgetFile();
        throw;
    }
    std::string newPath;
    // Deletion needs a previous file and a different new place. If both paths were equal, for
    // example when the caller names the existing file again, deleting the old path would remove
    // the file just written.
    if (hadFile && ResolveFileAlias(newPath) == 0 && newPath != oldPath) {
        // The old file held the old credentials; the new one replaces it.
        CFile_AC old;
        // The result is ignored on purpose: the new file is already in force, and a leftover old
        // file does not undo the change.
        old.SetPath(oldPath);
        (void)old.Delete();
    }
}

// A fixed value: the setter below discards what it is given, so a stored ID can never be read
// back.
CStr255_AC CPayPalSicherheitsMedium::GetKundenSystemID()
{
    return CStr255_AC("1");
}

void CPayPalSicherheitsMedium::SetKundenSystemID(const CStr255_AC&) {}
void CPayPalSicherheitsMedium::FillSignaturKopf(CHBCISignatureHeader&, CHBCIUser&, int32_t) {}
void CPayPalSicherheitsMedium::FillVerschluesselungsKopf(CHBCISegment&) {}

// Does not count up. It gives the same "1" as GetSignaturID, however often it is called.
CStr255_AC CPayPalSicherheitsMedium::NextSignaturID()
{
    return CStr255_AC("1");
}

CStr255_AC CPayPalSicherheitsMedium::GetSignaturID()
{
    return CStr255_AC("1");
}

void CPayPalSicherheitsMedium::SetSignaturID(const CStr255_AC&) {}
void CPayPalSicherheitsMedium::EncryptNachricht(CHBCISegment&, std::span<CRandomAccessStream_AC* const>,
                                                CRandomAccessStream_AC&)
{
}
void CPayPalSicherheitsMedium::DecryptNachricht(CHBCISegment&, CRandomAccessStream_AC&, CRandomAccessStream_AC&) {}
void CPayPalSicherheitsMedium::SignNachricht(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t) {}

bool CPayPalSicherheitsMedium::CheckSignatur(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t)
{
    return true;
}

bool CPayPalSicherheitsMedium::HasBankChiffrierSchluessel()
{
    return false;
}

// Must use the same alias kind as GetStoredFileAlias, or the place stored here would not be found
// when the file is next opened.
void CPayPalSicherheitsMedium::SetNewAlias()
{
    StoreFileAlias(kPayPalAliasKind);
}

bool CPayPalSicherheitsMedium::GetStoredFileAlias(HBCISecByteBlock& alias)
{
    return FindStoredFileAlias(kPayPalAliasKind, alias);
}

void CPayPalSicherheitsMedium::WriteContents(CRandomAccessStream_AC& stream)
{
    // Version 1 is the version ReadPayPalCredentialContents insists on.
    CHBCIInternPayPalApiCredentialSegment record(1);
    record.fFiller.SetBlock(NewRandomBlock(CHBCIInternPayPalApiCredentialSegment::kFillerLength));
    record.fUserName.SetBlock(BlockOf(fApiUserName));
    // An empty signature or password is stored as a missing optional element, not as an element of
    // length zero. The user name above is mandatory and is set in any case.
    record.fSignature.SetBlock(fSignature.IsEmpty() ? nullptr : BlockOf(fSignature));
    record.fPassword.SetBlock(fPassword.IsEmpty() ? nullptr : BlockOf(fPassword));
    // Write demands this position by reference; its value is not used here.
    int32_t lastDataPosition = 0;
    record.Write(stream, lastDataPosition);
}

void CPayPalSicherheitsMedium::ReadContents(CRandomAccessStream_AC& stream)
{
    // Takes the rest of the stream from its current position. A negative difference is raised to 0
    // first, since -1 converted to uint32_t would ask for a block of 4294967295 bytes.
    const int32_t length = stream.GetSize() - stream.GetPosition();
    HBCISecByteBlock contents(static_cast<uint32_t>(std::max(length, 0)));
    if (length > 0)
        stream.Read(contents.data(), length);
    // The record is read and checked completely before a field changes, so refused contents leave
    // the present values in place.
    const std::unique_ptr<CHBCIInternPayPalApiCredentialSegment> record(ReadPayPalCredentialContents(contents));
    // The copied blocks are owned here and may be null for a missing value, which SecureOf turns
    // into an empty string.
    const std::unique_ptr<HBCISecByteBlock> user(record->fUserName.CopyBlock());
    const std::unique_ptr<HBCISecByteBlock> signature(record->fSignature.CopyBlock());
    const std::unique_ptr<HBCISecByteBlock> password(record->fPassword.CopyBlock());
    fApiUserName = SecureOf(user.get());
    fSignature = SecureOf(signature.get());
    fPassword = SecureOf(password.get());
}

// Tells whether the loaded record belongs to this access. Before a file is read the answer is
// true, because the constructor sets the name to the user ID.
bool CPayPalSicherheitsMedium::IsFileOfZugang()
{
    return CStr255_AC::Compare(fApiUserName, GetUserID()) == 0;
}

std::string CPayPalSicherheitsMedium::KnownContentsStart()
{
    // The record's code: the first cipher block of every credential file.
    return CHBCIInternPayPalApiCredentialSegment::kSegmentCode;
}

// Parses the contents as a trial and throws the record away, leaving the medium's fields alone.
// Kernel exceptions mean "not whole"; exceptions of other types pass through.
bool CPayPalSicherheitsMedium::AreContentsWhole(const HBCISecByteBlock& contents)
{
    try {
        const std::unique_ptr<CHBCIInternPayPalApiCredentialSegment> record(ReadPayPalCredentialContents(contents));
        return true;
    } catch (const CException_AC&) {
        return false;
    }
}

// ---------------------------------------------------------------------------

int32_t HBCIPayPalMediumCreate(const unsigned char* userID, unsigned char* signature, unsigned char* password,
                               int32_t procedure, unsigned char* mediumPassword, const char* filePath)
{
    // Set up before the kernel check and the null checks, so the strings are also cleared when the
    // entry refuses to work.
    const WipeOnExit wipe{signature, password, mediumPassword};
    return PayPalMediumEntry("VODARUR/PayPal HBCIPayPalMediumCreate", [&] {
        if (signature == nullptr || password == nullptr || mediumPassword == nullptr)
            ThrowACMemFullError();
        CPayPalSicherheitsMedium& medium = PayPalMediumOf(userID, procedure);
        // Keeps the medium alive during the replacement, even if the registry lets go of it
        // meanwhile.
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> held(&medium);
        // The secrets are copied into secure strings here, so clearing the caller's buffers at the
        // end does not touch the stored values.
        medium.ReplaceCredentials(CSecureStr255_AC(signature), CSecureStr255_AC(password),
                                  CSecureStr255_AC(mediumPassword), filePath);
    });
}

int32_t HBCIPayPalMediumVerify(const unsigned char* userID, unsigned char* signature, unsigned char* password,
                               int32_t procedure)
{
    const WipeOnExit wipe{signature, password};
    return PayPalMediumEntry("VODARUR/PayPal HBCIPayPalMediumVerify", [&] {
        if (signature == nullptr || password == nullptr)
            ThrowACMemFullError();
        CPayPalSicherheitsMedium& medium = PayPalMediumOf(userID, procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> held(&medium);
        // Declared after the holder, so it is destroyed before it: the medium leaves the registry
        // while a reference still counts, and the holder drops that reference last. It also runs
        // when opening the file throws.
        struct RemoveOnExit {
            CPayPalSicherheitsMedium& medium;
            ~RemoveOnExit() { CHBCIInternSicherheitsMedienRegistry::GetRegistry().Remove(&medium); }
        } remove{medium};
        // The first getter opens the file. The key-file error code serves here as the answer for a
        // mismatch, and the password is compared only if the signature agrees.
        if (!SameSecret(medium.GetSignature(), CSecureStr255_AC(signature)) ||
            !SameSecret(medium.GetPassword(), CSecureStr255_AC(password)))
            ThrowACError(HBCIMediumErr::kNotAKeyFile);
    });
}

// Hands no credentials back. Unlike the verify entry, it does not take the medium out of the
// registry.
int32_t HBCIPayPalMediumOpen(const unsigned char* userID, int32_t procedure)
{
    return PayPalMediumEntry("VODARUR/PayPal HBCIPayPalMediumOpen", [&] {
        PayPalMediumOf(userID, procedure).AssertAccessible();
    });
}

int32_t HBCIPayPalMediumDelete(const unsigned char* userID, int32_t procedure)
{
    return PayPalMediumEntry("VODARUR/PayPal HBCIPayPalMediumDelete", [&] {
        if (userID == nullptr)
            ThrowACMemFullError();
        const CStr255_AC bankCode(kPayPalBankCode);
        // Works on the stored place directly and does not fetch or open a medium, so no medium
        // password is needed.
        const int32_t result = HBCIMediumAliasDelete(kPayPalCountryCode, bankCode.Pascal(), userID,
                                                     static_cast<int16_t>(procedure));
        // The code is thrown, not returned, because the body has no result and failures leave
        // through the guard.
        if (result != 0)
            ThrowACError(result);
    });
}

// Has to run before the entries above ask for a medium the registry does not hold yet, since the
// registry makes PayPal media through this function.
void InstallPayPalMediumFactory()
{
    SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kPayPal, &CPayPalSicherheitsMedium::Create);
}

/*
 * Builds, copies, checks and registers the segments of the encryption envelope and runs a message
 * body through its cipher. For sending with an RSA key, the head gets its identification and
 * algorithm, CreateSessionKey makes a key for that algorithm, EncipherSessionKeyRDH stores it
 * enciphered in the head, and EncryptNachrichtBody writes the ciphertext. Receiving runs the other
 * way, through DecipherSessionKeyRDH and DecryptNachrichtBody. The head's algorithm code links
 * these steps: each of the enciphering and deciphering functions reads it again, so it must be set
 * before the first of them and stay unchanged until the last.
 */
#include "UHBCICryptEnvelope.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "CException_AC.h"
#include "CHBCIProtokollHandler.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptRDH.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace {

using namespace HBCIElementArgs;

// Bodies are copied into and out of the ciphers in pieces of this size when
// the stream is not in memory.
constexpr int32_t kCipherChunkSize = 1024;
// The largest binary element: the HNVSD holds the whole message body.
constexpr int32_t kMaxEncryptedDataLength = 2147483647;

void SetTextCryptEnvelope(CHBCIText& element, const char* text)
{
    element.SetValue(CStr255_AC(text));
}

// The helpers below treat everything that is not AES-256 as triple DES, so this test is what keeps
// other codes away from them. A further algorithm has to be added here, in SessionKeyLength, in
// both stream factories, in CreateSessionKey and in the list that
// CHBCIVerschluesselungsalgorithmus::IsValid accepts.
bool IsKnownAlgorithm(int32_t algorithm)
{
    return algorithm == HBCICryptAlgorithm::kTwoKeyTripleDES || algorithm == HBCICryptAlgorithm::kAES256;
}

// Reads the code from the head, which on receipt holds whatever the bank sent. Callers run it
// before they change a head or write output, so a refused algorithm leaves both untouched.
int32_t RequireKnownAlgorithm(const CHBCICryptHeader& header)
{
    const int32_t algorithm = header.GetAlgorithmus();
    if (!IsKnownAlgorithm(algorithm))
        ThrowACError(ACErr::kBadLength);
    return algorithm;
}

// Expects a code that has passed RequireKnownAlgorithm; any code but 14 gets the 16 bytes of
// triple DES.
uint32_t SessionKeyLength(int32_t algorithm)
{
    return algorithm == HBCICryptAlgorithm::kAES256 ? kHBCISessionKeyLengthAES : kHBCISessionKeyLengthDES;
}

// The stream writes its ciphertext to `target`, which must therefore outlive it. As in
// SessionKeyLength, the code must have been checked before, since the last return serves every
// code but 14.
std::unique_ptr<CTransformStream> NewEncryptStream(int32_t algorithm, CStream_AC& target,
                                                   const HBCISecByteBlock& key)
{
    if (algorithm == HBCICryptAlgorithm::kAES256)
        return std::make_unique<CCBC_AES256_EncryptStream>(target, key);
    return std::make_unique<CCBC_DES_EncryptStream>(target, key);
}

// Counterpart of NewEncryptStream; the two must choose the same cipher for the same code, or
// messages written by one could not be read by the other.
std::unique_ptr<CTransformStream> NewDecryptStream(int32_t algorithm, CStream_AC& target,
                                                   const HBCISecByteBlock& key)
{
    if (algorithm == HBCICryptAlgorithm::kAES256)
        return std::make_unique<CCBC_AES256_DecryptStream>(target, key);
    return std::make_unique<CCBC_DES_DecryptStream>(target, key);
}

// Overwrites output[start, current end of what was written) with zeros and
// gives the stream its old size and position back. Best effort: the caller
// is already failing and passes its own failure on.
void DiscardPartialPlaintext(CRandomAccessStream_AC& output, int32_t start, int32_t oldSize) noexcept
{
    try {
        // The stream position marks the end of what the cipher wrote: with start 100 and position
        // 1124, the 1024 bytes from 100 to 1123 are overwritten. This holds only while nobody else
        // moves the position between the cipher's end and this call.
        const int32_t written = output.GetPosition() - start;
        if (written > 0) {
            const HBCISecByteBlock zeros(static_cast<uint32_t>(written));
            // Overwriting comes before cutting, because shortening a stream alone need not erase
            // the bytes in the storage beneath it.
            output.SetPosition(start);
            output.Write(zeros.data(), written);
        }
        // The stream is cut only if it grew. When the plaintext went into the middle of a longer
        // stream, the size stays, and the bytes that stood there before are not brought back.
        if (output.GetSize() > oldSize)
            output.SetSize(oldSize);
        output.SetPosition(start);
    } catch (...) {
        // A stream that refuses to be cleaned keeps what it has; the failure
        // that brought us here is the one to report.
    }
}

// Key records name the message the key belongs to; a head that cannot
// tell its number is recorded under 0 rather than failing the message.
int32_t MessageNumberForKeyRecord(const CHBCICryptHeader& header) noexcept
{
    try {
        return GetCryptHeaderNachrichtenNummer(header);
    } catch (...) {
        return 0;
    }
}

} // namespace

// Usage, operation mode and IV parameter start with values; algorithm, enciphered key and key
// parameter do not and must be filled before the group is complete. The 7 handed to the base
// matches the seven elements added below.
CHBCIVerschluesselungsalgorithmus::CHBCIVerschluesselungsalgorithmus(CHBCIElement* parent, int32_t elementType,
                                                                     int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 7)
    , fVerwendung(this, kGE, kMandatory, 0, 3, "2")
    , fOperationsmodus(this, kGE, kMandatory, 0, 3, 2)
    , fAlgorithmus(this, kGE, kMandatory, 0, 3)
    , fSchluessel(this, kGE, kMandatory, 0, 512, false)
    , fSchluesselParameter(this, kGE, kMandatory, 0, 3)
    , fIVParameter(this, kGE, kMandatory, 0, 3, "1")
    , fIVWert(this, kGE, kOptional, 0, 512, false)
{
    // The order of these calls is the order of the elements in the group, so it must follow the
    // wire form, not convenience.
    AddElement(&fVerwendung);
    AddElement(&fOperationsmodus);
    AddElement(&fAlgorithmus);
    AddElement(&fSchluessel);
    AddElement(&fSchluesselParameter);
    AddElement(&fIVParameter);
    AddElement(&fIVWert);
}

// The copy adds its own members, in the same order as the constructor above. An element added to
// the group has to appear in both initializer lists and both sequences of AddElement calls.
CHBCIVerschluesselungsalgorithmus::CHBCIVerschluesselungsalgorithmus(const CHBCIVerschluesselungsalgorithmus& other)
    : CHBCIMVEElement(other)
    , fVerwendung(other.fVerwendung)
    , fOperationsmodus(other.fOperationsmodus)
    , fAlgorithmus(other.fAlgorithmus)
    , fSchluessel(other.fSchluessel)
    , fSchluesselParameter(other.fSchluesselParameter)
    , fIVParameter(other.fIVParameter)
    , fIVWert(other.fIVWert)
{
    AddElement(&fVerwendung);
    AddElement(&fOperationsmodus);
    AddElement(&fAlgorithmus);
    AddElement(&fSchluessel);
    AddElement(&fSchluesselParameter);
    AddElement(&fIVParameter);
    AddElement(&fIVWert);
}

CHBCIVerschluesselungsalgorithmus::~CHBCIVerschluesselungsalgorithmus() = default;

bool CHBCIVerschluesselungsalgorithmus::IsValid(bool checkFlag)
{
    bool valid = true;
    // An absent group skips the value checks; whether it may be absent is left to the base check
    // below.
    if (IsAvailable()) {
        // `&=` evaluates its right side even when `valid` is already false, so usage "3" together
        // with algorithm 99 gives two reports. With `&&` the first would hide the second.
        valid &= CheckPresentValueOneOf(fVerwendung, {"2"}, "2");
        valid &= CheckPresentValueOneOf(fOperationsmodus, {2, 16, 17, 18}, "2, 16, 17, 18");
        valid &= CheckPresentValueOneOf(fAlgorithmus, {HBCICryptAlgorithm::kTwoKeyTripleDES,
                                                        HBCICryptAlgorithm::kAES256},
                                         "13, 14");
        valid &= CheckPresentValueOneOf(fSchluesselParameter, {"5", "6"}, "5, 6");
    }
    // Called on its own rather than behind `valid &&`, so that the base checks run and report even
    // after a wrong value above.
    if (!CHBCIMVEElement::IsValid(checkFlag))
        valid = false;
    return valid;
}

CHBCICryptHeader::CHBCICryptHeader(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 9)
    , fSicherheitsprofil(this, kDEG, kMandatory)
    , fSicherheitsfunktion(this, kDE, kMandatory, 0, 3, "4")
    , fRolle(this, kDE, kMandatory, 0, 3, "1")
    , fSicherheitsidentifikation(this, kDEG, kMandatory)
    , fSicherheitsdatum(this, kDEG, kMandatory)
    , fVerschluesselungsalgorithmus(this, kDEG, kMandatory)
    , fSchluesselName(this, kDEG, kMandatory)
    , fKomprimierungsfunktion(this, kDE, kMandatory, 0, 3, "0")
    , fZertifikat(this, kDEG, kOptional)
{
    // Set only here; the copy constructor relies on the base for the segment number.
    SetSegmentNumber(kSegmentNumber);
    AddMembers();
}

CHBCICryptHeader::CHBCICryptHeader(const CHBCICryptHeader& other)
    : CHBCISegment(other)
    , fSicherheitsprofil(other.fSicherheitsprofil)
    , fSicherheitsfunktion(other.fSicherheitsfunktion)
    , fRolle(other.fRolle)
    , fSicherheitsidentifikation(other.fSicherheitsidentifikation)
    , fSicherheitsdatum(other.fSicherheitsdatum)
    , fVerschluesselungsalgorithmus(other.fVerschluesselungsalgorithmus)
    , fSchluesselName(other.fSchluesselName)
    , fKomprimierungsfunktion(other.fKomprimierungsfunktion)
    , fZertifikat(other.fZertifikat)
{
    // The base is constructed first, so AddMembers can already ask it for the segment version and
    // give the copy the same layout as the original.
    AddMembers();
}

CHBCICryptHeader::~CHBCICryptHeader() = default;

// Shared by both constructors. Version 3 gets nine elements; version 2 gets eight, with the
// profile tied to the head as its parent but not part of the sequence, so filling it does not
// change what is sent.
void CHBCICryptHeader::AddMembers()
{
    // Every version holds the profile so that media can always fill it, but
    // only version 3 puts it on the wire.
    if (GetSegmentVersion() >= 3)
        AddElement(&fSicherheitsprofil);
    else
        fSicherheitsprofil.SetParent(this);
    AddElement(&fSicherheitsfunktion);
    AddElement(&fRolle);
    AddElement(&fSicherheitsidentifikation);
    AddElement(&fSicherheitsdatum);
    AddElement(&fVerschluesselungsalgorithmus);
    AddElement(&fSchluesselName);
    AddElement(&fKomprimierungsfunktion);
    AddElement(&fZertifikat);
}

CHBCISegment* CHBCICryptHeader::Clone() const
{
    return new CHBCICryptHeader(*this);
}

bool CHBCICryptHeader::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        valid &= CheckPresentValueOneOf(fSicherheitsfunktion, {"4", "998"}, "4, 998");
        valid &= CheckPresentValueOneOf(fKomprimierungsfunktion, {"0"}, "0");
        // This is the head's own role element, not the one inside the identification group that
        // SetPartyCode sets to "1" or "2".
        valid &= CheckPresentValueOneOf(fRolle, {"1", "4"}, "1, 4");
    }
    if (!CHBCISegment::IsValid(checkFlag))
        valid = false;
    return valid;
}

void CHBCICryptHeader::SetSicherheitsdatum(const DMYLong& date, const TimeLong& time)
{
    SetTextCryptEnvelope(fSicherheitsdatum.fQualifier, "1");
    fSicherheitsdatum.fDatum.SetDate(date);
    fSicherheitsdatum.fZeit.SetTime(time);
}

void CHBCICryptHeader::SetPartyCode(bool sender)
{
    SetTextCryptEnvelope(fSicherheitsidentifikation.fRolle, sender ? "1" : "2");
}

// Sets key parameter, party code, card identity and party identification together, so that nothing
// of an earlier identification by another medium remains in them. The security function is left as
// it is, which on a new head is "4".
void CHBCICryptHeader::SetPublicKeyIdentification(const CStr255_AC& identification, bool sender)
{
    SetTextCryptEnvelope(fVerschluesselungsalgorithmus.fSchluesselParameter, "6");
    SetPartyCode(sender);
    fSicherheitsidentifikation.fKartenID.SetBlock(nullptr);
    fSicherheitsidentifikation.fPartyID.SetValue(identification);
}

void CHBCICryptHeader::SetCardIdentification(HBCISecByteBlock* cardIdentity, bool sender)
{
    // Take the block before anything else so that it is never lost.
    fSicherheitsidentifikation.fKartenID.SetBlock(cardIdentity);
    SetTextCryptEnvelope(fVerschluesselungsalgorithmus.fSchluesselParameter, "5");
    SetPartyCode(sender);
    fSicherheitsidentifikation.fPartyID.SetValue(CStr255_AC());
}

// The only one of the three identification setters that changes the security function. Key
// parameter "5" is shared with the chip cards, so the function "998" is what tells the two apart.
void CHBCICryptHeader::SetSymmetricKeyIdentification(const CStr255_AC& identification, bool sender)
{
    SetTextCryptEnvelope(fSicherheitsfunktion, "998");
    SetTextCryptEnvelope(fVerschluesselungsalgorithmus.fSchluesselParameter, "5");
    SetPartyCode(sender);
    fSicherheitsidentifikation.fKartenID.SetBlock(nullptr);
    fSicherheitsidentifikation.fPartyID.SetValue(identification);
}

CHBCICryptData::CHBCICryptData(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, 1)
    , fVerschluesselteDaten(this, kDE, kMandatory, 0, kMaxEncryptedDataLength, false)
{
    SetSegmentNumber(kSegmentNumber);
    AddElement(&fVerschluesselteDaten);
}

// The content interface is default-constructed, not copied; the copy answers
// GetVerschluesselteDaten with its own element.
CHBCICryptData::CHBCICryptData(const CHBCICryptData& other)
    : CHBCISegment(other), CHBCICryptDataContent(), fVerschluesselteDaten(other.fVerschluesselteDaten)
{
    AddElement(&fVerschluesselteDaten);
}

CHBCICryptData::~CHBCICryptData() = default;

CHBCISegment* CHBCICryptData::Clone() const
{
    return new CHBCICryptData(*this);
}

CHBCISegment* CreateHBCICryptHeader(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCICryptHeader(segmentVersion, parent);
}

CHBCISegment* CreateHBCICryptData(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCICryptData(segmentVersion, parent);
}

void RegisterHBCICryptSegments()
{
    // Both head versions use one factory, because the constructor takes the segment version and
    // AddMembers derives the layout from it. The third argument is the HBCI version from which the
    // segment version applies, 201 standing for 2.01 and 300 for 3.0.
    RegisterSegment(CHBCICryptHeader::kSegmentCode, 2, 201, CreateHBCICryptHeader);
    RegisterSegment(CHBCICryptHeader::kSegmentCode, 3, 300, CreateHBCICryptHeader);
    RegisterSegment(CHBCICryptData::kSegmentCode, 1, 201, CreateHBCICryptData);
}

HBCISecByteBlock* CreateSessionKey(int32_t algorithm)
{
    switch (algorithm) {
    case HBCICryptAlgorithm::kTwoKeyTripleDES:
        // DES keys need parity bits and must not be weak, so they have their own generator; for
        // AES any 32 random bytes will do.
        return NewDESKey();
    case HBCICryptAlgorithm::kAES256:
        return NewRandomKeyBlock();
    default:
        ThrowACError(ACErr::kBadLength);
    }
}

void EncipherSessionKeyRDH(CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey,
                           const HBCISecByteBlock& modulus, const HBCISecByteBlock& exponent)
{
    const int32_t algorithm = RequireKnownAlgorithm(header);
    // Catches a key made for another algorithm than the head names: a 16-byte key with a head set
    // to 14 is refused, as 32 bytes are expected.
    if (sessionKey.size() != SessionKeyLength(algorithm))
        ThrowACError(ACErr::kBadLength);
    // The cryptogram is computed before SetBlock runs, so if the RSA step throws, the head keeps
    // the key element it had.
    header.GetSchluessel().SetBlock(
        EncryptKeyRDH(algorithm, header.GetOperationsmodus(), sessionKey, modulus, exponent));
}

HBCISecByteBlock* DecipherSessionKeyRDH(const CHBCICryptHeader& header, CRandomAccessStream_AC& privateKey)
{
    const HBCISecByteBlock* cryptogram = header.GetSchluessel().GetBlock();
    // Tested before the algorithm, so a head that lacks the key and also names an unknown
    // algorithm reports the missing key.
    if (cryptogram == nullptr || cryptogram->empty())
        ThrowACError(ACErr::kMemFull);
    const int32_t algorithm = RequireKnownAlgorithm(header);
    return DecryptKeyRDH(algorithm, header.GetOperationsmodus(), *cryptogram, privateKey);
}

// The head must already name the algorithm that `sessionKey` was made for. The key is recorded
// before the first byte is encrypted, so it is in the log even when copying a part fails later.
void EncryptNachrichtBody(const CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey,
                          std::span<CRandomAccessStream_AC* const> parts, CRandomAccessStream_AC& output)
{
    const int32_t algorithm = RequireKnownAlgorithm(header);
    if (std::find(parts.begin(), parts.end(), nullptr) != parts.end())
        ThrowACError(ACErr::kMemFull);
    // The cipher checks the key length when it is made, before any output.
    const std::unique_ptr<CTransformStream> cipher = NewEncryptStream(algorithm, output, sessionKey);
    RecordOutgoingSessionKey(header, sessionKey);
    // All parts pass through one cipher, so blocks and chaining run across their borders and
    // padding is added only at the end. Parts of 10 and 20 bytes under triple DES make 30 bytes,
    // padded to 32, not 16 and 24 separately.
    for (CRandomAccessStream_AC* part : parts)
        CopyStreamRange(*part, *cipher, 0, part->GetSize(), kCipherChunkSize, nullptr, nullptr);
    // The last block is padded and written here, so that a failure shows
    // instead of being swallowed by the destructor.
    cipher->Finish();
}

void DecryptNachrichtBody(const CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey,
                          CRandomAccessStream_AC& encryptedData, CRandomAccessStream_AC& output)
{
    const int32_t algorithm = RequireKnownAlgorithm(header);
    // Made outside the try block: a wrong key length throws here before any output exists, so
    // nothing needs cleaning. The pointer is not const as in EncryptNachrichtBody, because the
    // handler below has to end the cipher early.
    std::unique_ptr<CTransformStream> cipher = NewDecryptStream(algorithm, output, sessionKey);
    // Plaintext reaches `output` while the ciphertext is still being read, and bad padding shows
    // only at the end. Position and size must therefore be noted before the first copy, or the
    // cleanup would not know what to remove.
    const int32_t start = output.GetPosition();
    const int32_t oldSize = output.GetSize();
    try {
        CopyStreamRange(encryptedData, *cipher, 0, encryptedData.GetSize(), kCipherChunkSize, nullptr, nullptr);
        // Checks and removes the padding; a wrong key or damaged data fail
        // here with their code rather than passing as plaintext.
        cipher->Finish();
    } catch (...) {
        // An unfinished cipher still writes its held-back bytes when it
        // ends, so it must end before the output is cleaned.
        cipher.reset();
        // Does not throw itself, so the rethrow below still passes on the cipher's or stream's
        // original failure.
        DiscardPartialPlaintext(output, start, oldSize);
        throw;
    }
    // Only a key that really decrypted the answer is worth recording.
    RecordIncomingSessionKey(header, sessionKey);
}

void RecordOutgoingSessionKey(const CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey) noexcept
{
    try {
        CHBCIProtokollHandler::GetInstance().WriteOutgoingSessionKey(MessageNumberForKeyRecord(header), &sessionKey);
    } catch (...) {
        // Recording is a side matter; the message goes out regardless.
    }
}

void RecordIncomingSessionKey(const CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey) noexcept
{
    try {
        CHBCIProtokollHandler::GetInstance().WriteIncomingSessionKey(MessageNumberForKeyRecord(header), &sessionKey);
    } catch (...) {
        // Recording is a side matter; the message goes out regardless.
    }
}

// Walks from the head to its message and on to the message head. A result of 0 covers three cases
// that callers cannot tell apart: no message, a message without a head, and a head whose number is
// not set.
int32_t GetCryptHeaderNachrichtenNummer(const CHBCICryptHeader& header)
{
    const CHBCINachricht* message = header.GetNachricht();
    if (message == nullptr || message->GetKopf() == nullptr)
        return 0;
    const int32_t number = message->GetKopf()->GetNachrichtenNummer();
    // Turns the element's marker for a missing value into 0, so that the marker is not taken for a
    // message number in the protocol log.
    return number == CHBCINumber::kNotAvailable ? 0 : number;
}

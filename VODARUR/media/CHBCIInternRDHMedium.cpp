#include "CHBCIInternRDHMedium.h"

#include <memory>
#include <vector>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCISignature.h"
#include "DMYLong.h"
#include "HBCICryptEntries.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCICryptRDH.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace {

constexpr int32_t kCopyPiece = 1024;
// Role of the security supplier: the issuer of the order.
constexpr const char* kRolleErfasser = "1";

void ThrowIfFailedRDHMedium(int32_t code)
{
    if (code != 0)
        ThrowACError(code);
}


// Writes [from, to) of `source` into `target`, in pieces.
void CopyRange(CRandomAccessStream_AC& source, int32_t from, int32_t to, CStream_AC& target)
{
    if (from < 0 || to < from)
        ThrowACError(ACErr::kInvalidArgument);
    source.SetPosition(from);
    std::vector<unsigned char> piece(kCopyPiece);
    for (int32_t position = from; position < to;) {
        const int32_t length = std::min(kCopyPiece, to - position);
        source.Read(piece.data(), length);
        target.Write(piece.data(), length);
        position += length;
    }
}

} // namespace

CHBCICryptHeader& CryptHeaderOf(CHBCISegment& segment)
{
    auto* header = dynamic_cast<CHBCICryptHeader*>(&segment);
    if (header == nullptr)
        ThrowACMemFullError();
    return *header;
}


CHBCIInternRDHMedium::CHBCIInternRDHMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                           const CStr255_AC& userID, int16_t procedure)
    : CHBCIInternSicherheitsMedium(countryCode, bankCode, userID, procedure)
{
}

CHBCIInternRDHMedium::~CHBCIInternRDHMedium() = default;

CStr255_AC CHBCIInternRDHMedium::GetKundenSystemID()
{
    CStr255_AC systemID;
    ThrowIfFailedRDHMedium(CHBCICallback::GetInstance().GetKundenSystemID(GetCountryCode(), GetBankCode(), GetUserID(),
                                                                 systemID));
    return systemID;
}

void CHBCIInternRDHMedium::SetKundenSystemID(const CStr255_AC& systemID)
{
    ThrowIfFailedRDHMedium(
        CHBCICallback::GetInstance().SetKundenSystemID(GetCountryCode(), GetBankCode(), GetUserID(), systemID));
}

void CHBCIInternRDHMedium::ResetKundenSystemID()
{
    SetKundenSystemID(CStr255_AC("0"));
}

CStr255_AC CHBCIInternRDHMedium::NextSignaturID()
{
    CStr255_AC signaturID;
    ThrowIfFailedRDHMedium(CHBCICallback::GetInstance().NextSignaturID(GetCountryCode(), GetBankCode(), GetUserID(),
                                                              GetUserID(), signaturID));
    return signaturID;
}

CStr255_AC CHBCIInternRDHMedium::GetSignaturID()
{
    CStr255_AC signaturID;
    ThrowIfFailedRDHMedium(CHBCICallback::GetInstance().GetSignaturID(GetCountryCode(), GetBankCode(), GetUserID(),
                                                             GetUserID(), signaturID));
    return signaturID;
}

void CHBCIInternRDHMedium::SetSignaturID(const CStr255_AC& signaturID)
{
    ThrowIfFailedRDHMedium(CHBCICallback::GetInstance().SetSignaturID(GetCountryCode(), GetBankCode(), GetUserID(),
                                                             GetUserID(), signaturID));
}

void CHBCIInternRDHMedium::FillVerschluesselungsKopf(CHBCISegment& segment)
{
    CHBCIInternSicherheitsMedium::FillVerschluesselungsKopf(segment);
    CHBCICryptHeader& header = CryptHeaderOf(segment);
    header.SetPublicKeyIdentification(GetKundenSystemID(), true);
    header.SetSicherheitsdatum(DMYLong::Today(), TimeLong::Now());
    header.fSchluesselName = GetBankChiffrierSchluesselName();
}

void CHBCIInternRDHMedium::FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference)
{
    CHBCIInternSicherheitsMedium::FillSignaturKopf(header, user, controlReference);
    header.fSchluesselName = GetKundenSignierSchluesselName();
    header.SetRDHSignatur(GetKundenSystemID(), true);
    header.SetSicherheitsdatum(DMYLong::Today(), TimeLong::Now());
    header.fSicherheitskontrollReferenz.SetValue(CStr255_AC::FromLong(controlReference));
    header.fSicherheitsreferenzNummer.SetValue(NextSignaturID());
    // The one signer of a key-file access signs as the issuer; the element is
    // mandatory, and a head without it makes the whole message invalid.
    header.fRolle.SetValue(CStr255_AC(kRolleErfasser).Pascal());
}

void CHBCIInternRDHMedium::EncryptNachricht(CHBCISegment& segment, std::span<CRandomAccessStream_AC* const> parts,
                                            CRandomAccessStream_AC& output)
{
    CHBCICryptHeader& header = CryptHeaderOf(segment);
    const std::unique_ptr<HBCISecByteBlock> sessionKey(CreateSessionKey(header.GetAlgorithmus()));
    EncipherSessionKey(header, *sessionKey);
    // Records the key in the protocol log ("OSKE") when that is on.
    EncryptNachrichtBody(header, *sessionKey, parts, output);
}

void CHBCIInternRDHMedium::DecryptNachricht(CHBCISegment& segment, CRandomAccessStream_AC& output,
                                            CRandomAccessStream_AC& encryptedData)
{
    CHBCICryptHeader& header = CryptHeaderOf(segment);
    if (HasNeuerKundenChiffrierSchluessel() &&
        header.fSchluesselName.IsEqual(GetNeuerKundenChiffrierSchluesselName())) {
        ActivateNeuerKundenChiffrierSchluessel(5);
        ResetNeuerKundenChiffrierSchluessel();
    }
    const HBCISecByteBlock* cryptogram = header.GetSchluessel().GetBlock();
    if (cryptogram == nullptr || cryptogram->empty())
        ThrowACMemFullError();
    const std::unique_ptr<HBCISecByteBlock> sessionKey(
        DecipherSessionKey(header.GetAlgorithmus(), header.GetOperationsmodus(), *cryptogram));
    if (!sessionKey)
        ThrowACMemFullError();
    // Records the key in the protocol log ("ISKE") when that is on.
    DecryptNachrichtBody(header, *sessionKey, encryptedData, output);
}

int32_t CHBCIInternRDHMedium::RSAHashCode(int32_t headHashCode)
{
    return headHashCode == 6 ? HBCIHashCode::kSHA256 : headHashCode;
}

HBCISecByteBlock* CHBCIInternRDHMedium::BankKeyHash(int32_t hbciVersion)
{
    const int32_t profile = GetVerfahrenVersion(HBCIVerfahrenZweck::kSchluesselHash, hbciVersion);
    try {
        return ComputePublicKeyHashRDH(GetBankSignierSchluessel(), hbciVersion, profile, true);
    } catch (const CException_AC&) {
        return ComputePublicKeyHashRDH(GetBankChiffrierSchluessel(), hbciVersion, profile, true);
    }
}

HBCISecByteBlock* CHBCIInternRDHMedium::ComputeSignatureHash(CHBCISignature& signature, CRandomAccessStream_AC& stream,
                                                             int32_t start, int32_t end)
{
    CHBCISignatureHeader* header = signature.GetSignatureHeader();
    if (header == nullptr || !signature.HasHeaderBytes())
        ThrowACMemFullError();
    const int32_t headCode = header->fHashalgorithmus.fAlgorithmus.GetValue();
    HBCISecByteBlock* digest = HashSignedBytes(signature, stream, start, end, RSAHashCode(headCode));
    if (headCode == 6) {
        const std::unique_ptr<HBCISecByteBlock> first(digest);
        return HashBlock(*first, HBCIHashCode::kSHA256);
    }
    return digest;
}

HBCISecByteBlock* CHBCIInternRDHMedium::HashSignedBytes(CHBCISignature& signature, CRandomAccessStream_AC& stream,
                                                       int32_t start, int32_t end, int32_t hashCode)
{
    if (!signature.HasHeaderBytes())
        ThrowACMemFullError();
    const std::unique_ptr<CHashStream> hash(CreateHashStream(hashCode));
    if (!hash)
        ThrowACMemFullError();
    CopyRange(*signature.GetHeaderStream(), signature.GetHeaderStart(), signature.GetHeaderEnd(), *hash);
    CopyRange(stream, start, end, *hash);
    return hash->GetHash();
}

bool CHBCIInternRDHMedium::CheckSignaturWithKey(CHBCISignature& signature, CRandomAccessStream_AC& stream,
                                                int32_t start, int32_t end, const CHBCIPublicKey& publicKey)
{
    CHBCISignatureHeader* header = signature.GetSignatureHeader();
    CHBCISignatureFooter* footer = signature.GetSignatureFooter();
    if (header == nullptr || footer == nullptr)
        ThrowACMemFullError();
    const HBCISecByteBlock* value = footer->fValidierungsresultat.GetBlock();
    const HBCISecByteBlock* modulus = publicKey.fModulus.GetBlock();
    const HBCISecByteBlock* exponent = publicKey.fExponent.GetBlock();
    if (value == nullptr || modulus == nullptr || exponent == nullptr)
        return false;
    const std::unique_ptr<HBCISecByteBlock> hash(ComputeSignatureHash(signature, stream, start, end));
    const int32_t headCode = header->fHashalgorithmus.fAlgorithmus.GetValue();
    return CheckSignatureRDH(header->fSignaturalgorithmus.fOperationsmodus.GetValue(), *value, *hash, *modulus,
                             *exponent, RSAHashCode(headCode));
}

bool CHBCIInternRDHMedium::CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                                         int32_t end)
{
    return CheckSignaturWithKey(signature, stream, start, end, GetBankSignierSchluessel());
}

void CHBCIInternRDHMedium::CompleteSignaturKopf(CHBCISignatureHeader& header, int32_t hbciVersion,
                                                const HBCIKopfZertifikat& zertifikat)
{
    AddSignaturZertifikat(header, hbciVersion, zertifikat.level1 ? 1 : 0, zertifikat.force);
}

void CHBCIInternRDHMedium::CompleteVerschluesselungsKopf(CHBCISegment& cryptHeader, int32_t hbciVersion,
                                                         const HBCIKopfZertifikat& zertifikat)
{
    AddVerschluesselungsZertifikat(CryptHeaderOf(cryptHeader), hbciVersion, zertifikat.level1 ? 1 : 0,
                                   zertifikat.force);
}

bool CHBCIInternRDHMedium::HasBankChiffrierSchluesselDaten()
{
    try {
        return HasBankChiffrierSchluessel();
    } catch (const CException_AC&) {
        return false;
    }
}

uint32_t CHBCIInternRDHMedium::GetKeyLengthBits(bool& exact)
{
    exact = true;
    return GetVerfahrenVersion(HBCIVerfahrenZweck::kSignaturKopf, 300) == 1 ? 768 : 2048;
}

void CHBCIInternRDHMedium::EncipherSessionKey(CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey)
{
    const CHBCIPublicKey& bankKey = GetBankChiffrierSchluessel();
    const HBCISecByteBlock* modulus = bankKey.fModulus.GetBlock();
    const HBCISecByteBlock* exponent = bankKey.fExponent.GetBlock();
    if (modulus == nullptr || exponent == nullptr)
        ThrowACError(HBCIMediumErr::kBankSchluesselMissing);
    EncipherSessionKeyRDH(header, sessionKey, *modulus, *exponent);
}

HBCISecByteBlock* CHBCIInternRDHMedium::CreateSessionKey(int32_t algorithm)
{
    HBCICryptAddTimeEntropy();
    HBCICryptAddEntropy();
    if (algorithm == 14)
        return NewRandomKeyBlock();
    if (algorithm == 13)
        return NewDESKey();
    ThrowACError(ACErr::kBadLength);
}

HBCISecByteBlock* CHBCIInternRDHMedium::DecipherSessionKey(int32_t, int32_t, const HBCISecByteBlock&)
{
    return nullptr;
}

void CHBCIInternRDHMedium::SetPassword(const CSecureStr255_AC&) {}

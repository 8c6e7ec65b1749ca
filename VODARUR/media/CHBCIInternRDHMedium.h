// The base of the RSA media (key files and RDH chip cards): the message key
// of every encrypted message, made new per message and enciphered with the
// bank's public encryption key; the message body through the triple-DES
// (algorithm 13) or AES-256 (algorithm 14) stream; the signature and
// encryption heads with the customer system id and the key names; the
// signature check with the bank's signature key. Signature id and customer
// system id are kept by the host (callbacks 3 to 6).
//
// The medium also answers the message layer's medium interface, so that a
// message signs and encrypts through it directly.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCIInternSicherheitsMedium.h"
#include "HBCISecByteBlock.h"
#include "UHBCINachricht.h"

class CHBCICryptHeader;

class CHBCIInternRDHMedium : public CHBCIInternSicherheitsMedium, public CHBCINachrichtenMedium {
public:
    CHBCIInternRDHMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         int16_t procedure);
    ~CHBCIInternRDHMedium() override;

    // Through the host (callbacks 5 and 6); its failures are thrown.
    CStr255_AC GetKundenSystemID() override;
    void SetKundenSystemID(const CStr255_AC& systemID) override;
    void ResetKundenSystemID() override;
    // Through the host (callbacks 3 and 4); the next id is the stored one
    // plus one, -32510 at the limit.
    CStr255_AC NextSignaturID() override;
    CStr255_AC GetSignaturID() override;
    void SetSignaturID(const CStr255_AC& signaturID) override;

    // The base values, then the customer system id as identification, the
    // time stamp and the bank's encryption key name.
    void FillVerschluesselungsKopf(CHBCISegment& header) override;
    // The base values, then the active signature key name, the customer
    // system id, the time stamp, the control reference and the next
    // signature id.
    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference) override;
    // A new message key for the head's algorithm, enciphered by the head's
    // operation mode with the bank's encryption key; the body through the
    // algorithm's cipher stream. -32001 for other algorithms.
    void EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override;
    // An answer to the new encryption key activates it first; the message
    // key comes from DecipherSessionKey (none: 100).
    void DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                          CRandomAccessStream_AC& encryptedData) override;
    bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                       int32_t end) override;
    bool CheckSignaturWithKey(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start, int32_t end,
                              const CHBCIPublicKey& publicKey) override;

    // CHBCINachrichtenMedium: the certificate additions and whether the
    // bank's encryption key is known.
    void CompleteSignaturKopf(CHBCISignatureHeader& header, int32_t hbciVersion,
                              const HBCIKopfZertifikat& zertifikat) override;
    void CompleteVerschluesselungsKopf(CHBCISegment& cryptHeader, int32_t hbciVersion,
                                       const HBCIKopfZertifikat& zertifikat) override;
    bool HasBankChiffrierSchluesselDaten() override;

    // The operations the RSA media add.
    // RSA key length of new keys: 768 bits for profile version 1, else 2048.
    virtual uint32_t GetKeyLengthBits(bool& exact);
    // Enciphers the message key into the head with the bank's encryption key.
    virtual void EncipherSessionKey(CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey);
    // A new message key for algorithm 13 or 14 (owned by the caller).
    virtual HBCISecByteBlock* CreateSessionKey(int32_t algorithm);
    // The message key of an answer, deciphered with the customer's
    // encryption key; null when the medium cannot (the base).
    virtual HBCISecByteBlock* DecipherSessionKey(int32_t algorithm, int32_t mode, const HBCISecByteBlock& cryptogram);
    // Changes the medium's secret; nothing here.
    virtual void SetPassword(const CSecureStr255_AC& password);

    // The hash a signature covers: the kept head bytes and [start, end) of
    // the stream, by the head's hash algorithm (6: SHA-256 of SHA-256).
    static HBCISecByteBlock* ComputeSignatureHash(CHBCISignature& signature, CRandomAccessStream_AC& stream,
                                                  int32_t start, int32_t end);

    // The kept head bytes and [start, end) of the stream hashed with
    // `hashCode`; 100 without head bytes.
    static HBCISecByteBlock* HashSignedBytes(CHBCISignature& signature, CRandomAccessStream_AC& stream,
                                             int32_t start, int32_t end, int32_t hashCode);

protected:
    // The hash code the RSA procedures take for a head's code (6 as 3).
    static int32_t RSAHashCode(int32_t headHashCode);
    // The key-letter hash of the bank's signature key, or of its encryption
    // key when the signature key is missing.
    HBCISecByteBlock* BankKeyHash(int32_t hbciVersion);
};

// The encryption head a medium is handed; 100 for another segment.
CHBCICryptHeader& CryptHeaderOf(CHBCISegment& segment);

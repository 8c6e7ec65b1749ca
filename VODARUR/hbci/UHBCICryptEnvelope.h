// The encryption envelope of a message: the encryption head HNVSK, which
// names procedure, parties, key and the enciphered message key, and the
// encrypted data HNVSD, which carries the whole encrypted message body; the
// encryption-algorithm group of the head; and the steps with which the
// security media make, encipher and use a message (session) key.
//
// Wire forms (segment number 998 and 999 are fixed for the envelope):
//   HNVSK:998:3+profile+function+role+identification+date+algorithm+
//         keyname+compression[+certificate]'      (FinTS 3.0)
//   HNVSK:998:2+function+role+...'                 (up to HBCI 2.2, no profile)
//   HNVSD:999:1+@n@<n encrypted bytes>'
//
// The body cipher is CBC with a zero IV: two-key triple DES (algorithm 13,
// 16-byte key, padding zeros and a count byte) or AES-256 (algorithm 14,
// 32-byte key, padding 80 00 .. 00). Session keys live only in wiping
// blocks; a decryption that fails leaves no plaintext behind in the output.
//
// Failures are thrown as CException_AC: -32001 an encryption algorithm other
// than 13 and 14 or a key of the wrong length; 100 a head without an
// enciphered key; -32527 a ciphertext whose length or padding is wrong (a
// wrong key or damaged data); the RSA codes of EncryptKeyRDH/DecryptKeyRDH.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCIMVEElement.h"
#include "CHBCISegment.h"
#include "CStr255_AC.h"
#include "CStream_AC.h"
#include "DMYLong.h"
#include "HBCISecByteBlock.h"
#include "UHBCINachricht.h"

// Encryption-algorithm codes of the head.
namespace HBCICryptAlgorithm {
inline constexpr int32_t kTwoKeyTripleDES = 13;
inline constexpr int32_t kAES256 = 14;
} // namespace HBCICryptAlgorithm

// Key lengths of the message keys by algorithm.
inline constexpr uint32_t kHBCISessionKeyLengthDES = 16;
inline constexpr uint32_t kHBCISessionKeyLengthAES = 32;

// Encryption algorithm: usage, operation mode, algorithm, enciphered key,
// key parameter identifier, IV parameter identifier, IV value. A new group
// carries usage "2", mode 2 and IV parameter "1".
class CHBCIVerschluesselungsalgorithmus : public CHBCIMVEElement {
public:
    CHBCIVerschluesselungsalgorithmus(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIVerschluesselungsalgorithmus(const CHBCIVerschluesselungsalgorithmus& other);
    ~CHBCIVerschluesselungsalgorithmus() override;

    // When the group is present: usage other than "2", mode other than 2,
    // 16, 17, 18, algorithm other than 13, 14 and key parameter other than
    // "5", "6" are each reported as 9210 with the accepted values (all
    // checks run); then the group checks. True only when all pass.
    bool IsValid(bool checkFlag) override;

    CHBCIString fVerwendung;
    CHBCINumber fOperationsmodus;
    CHBCINumber fAlgorithmus;
    CHBCIBinaryElement fSchluessel;
    CHBCIString fSchluesselParameter;
    CHBCIString fIVParameter;
    CHBCIBinaryElement fIVWert;
};

// HNVSK: segment version 2 up to HBCI 2.2, 3 from FinTS 3.0; only version 3
// carries the security profile on the wire. A new head has number 998,
// function "4", role "1" and compression "0".
class CHBCICryptHeader : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "HNVSK";
    static constexpr int32_t kSegmentNumber = 998;

    CHBCICryptHeader(int32_t segmentVersion, CHBCIElement* parent);
    CHBCICryptHeader(const CHBCICryptHeader& other);
    ~CHBCICryptHeader() override;

    CHBCISegment* Clone() const override;
    // When the head is present: function other than "4", "998", role other
    // than "1", "4" and compression other than "0" are each reported as 9210
    // with the accepted values (all checks run); then the segment's group
    // checks, which include the algorithm group's. True only when all pass.
    bool IsValid(bool checkFlag) override;

    // Security date qualifier "1" (time stamp) with date and time.
    virtual void SetSicherheitsdatum(const vodarur::DMYLong& date, const vodarur::TimeLong& time);
    // RSA media: key parameter "6", party code "1" for the sender else "2",
    // no card identity, the party identification.
    virtual void SetPublicKeyIdentification(const CStr255_AC& identification, bool sender);
    // Chip cards with symmetric keys: key parameter "5", party code by
    // sender, the card identity (ownership taken; null removes it), no party
    // identification.
    virtual void SetCardIdentification(HBCISecByteBlock* cardIdentity, bool sender);
    // PIN/TAN: function "998", key parameter "5", party code by sender, no
    // card identity, the party identification.
    virtual void SetSymmetricKeyIdentification(const CStr255_AC& identification, bool sender);

    // The algorithm code (13, 14 or whatever was received).
    int32_t GetAlgorithmus() const { return fVerschluesselungsalgorithmus.fAlgorithmus.GetValue(); }
    int32_t GetOperationsmodus() const { return fVerschluesselungsalgorithmus.fOperationsmodus.GetValue(); }
    // The enciphered key element.
    CHBCIBinaryElement& GetSchluessel() { return fVerschluesselungsalgorithmus.fSchluessel; }
    const CHBCIBinaryElement& GetSchluessel() const { return fVerschluesselungsalgorithmus.fSchluessel; }

    CHBCISicherheitsprofil fSicherheitsprofil;
    CHBCIString fSicherheitsfunktion;
    CHBCIString fRolle;
    CHBCISchluesselIdentifikation fSicherheitsidentifikation;
    CHBCISicherheitsdatum fSicherheitsdatum;
    CHBCIVerschluesselungsalgorithmus fVerschluesselungsalgorithmus;
    CHBCISchluesselName fSchluesselName;
    CHBCIString fKomprimierungsfunktion;
    CHBCISchluesselZertifikat fZertifikat;

private:
    // Appends the members in wire order; the profile only from version 3.
    void AddMembers();
    void SetPartyCode(bool sender);
};

// HNVSD: segment version 1 for every HBCI version, number 999; one binary
// element with the encrypted body.
class CHBCICryptData : public CHBCISegment, public CHBCICryptDataContent {
public:
    static constexpr const char* kSegmentCode = "HNVSD";
    static constexpr int32_t kSegmentNumber = 999;

    CHBCICryptData(int32_t segmentVersion, CHBCIElement* parent);
    CHBCICryptData(const CHBCICryptData& other);
    ~CHBCICryptData() override;

    CHBCISegment* Clone() const override;
    CHBCIBinaryElement& GetVerschluesselteDaten() override { return fVerschluesselteDaten; }

    CHBCIBinaryElement fVerschluesselteDaten;
};

// Registry factories (one per code, serving every registered version) and
// the registration: HNVSK 2 from HBCI 2.01 and 3 from FinTS 3.0, HNVSD 1
// from HBCI 2.01.
CHBCISegment* CreateHBCICryptHeader(int32_t segmentVersion, CHBCIElement* parent);
CHBCISegment* CreateHBCICryptData(int32_t segmentVersion, CHBCIElement* parent);
void RegisterHBCICryptSegments();

// A new random message key for the algorithm, owned by the caller:
// 13 gives 16 bytes (two odd-parity DES keys, neither weak, different),
// 14 gives 32 bytes. Other algorithms throw -32001.
HBCISecByteBlock* CreateSessionKey(int32_t algorithm);

// Enciphers `sessionKey` with the bank's public key (modulus, exponent) by
// the head's algorithm and operation mode (mode 2: at least 96 bytes, mode
// 18: the modulus length) and stores the cryptogram as the head's key
// element. Unknown algorithms throw -32001 before anything is changed; the
// RSA failures of EncryptKeyRDH pass.
void EncipherSessionKeyRDH(CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey,
                           const HBCISecByteBlock& modulus, const HBCISecByteBlock& exponent);

// The message key of a received head, deciphered with the customer's
// private key (DER in the stream) by the head's algorithm and mode; a new
// block owned by the caller (16 bytes for 13, 32 for 14). A head without key
// data throws 100, an unknown algorithm -32001; a cryptogram that is not
// one for this key throws the RSA failure of DecryptKeyRDH.
HBCISecByteBlock* DecipherSessionKeyRDH(const CHBCICryptHeader& header, CRandomAccessStream_AC& privateKey);

// Encrypts the concatenation of `parts` (each whole, from position 0 to its
// size, in order; a null part throws 100) with `sessionKey` by the head's
// algorithm and writes the ciphertext, with its final padded block, at
// `output`'s position. 13 and 14 only (else -32001); a key of the wrong
// length throws -32001. Nothing is written before these checks pass.
// Once they pass, the key is recorded in the protocol log as the outgoing
// session key of the head's message (RecordOutgoingSessionKey), so every
// medium that encrypts through here has its keys recorded without doing
// it itself.
void EncryptNachrichtBody(const CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey,
                          std::span<CRandomAccessStream_AC* const> parts, CRandomAccessStream_AC& output);

// Decrypts the whole of `encryptedData` (position 0 to its size) with
// `sessionKey` by the head's algorithm into `output` at its position and
// removes the padding. An unknown algorithm or a wrong key length throws
// -32001 before anything is written. A ciphertext whose length is not a
// multiple of the block size, or whose padding is wrong (count byte 0 or
// above the block size for 13, no 80 marker for 14; in practice a wrong key
// or damaged data), throws -32527; the bytes written until then are
// overwritten with zeros and cut off again, so no partial plaintext stays.
// After a successful decryption the key is recorded in the protocol log as
// the incoming session key of the head's message (RecordIncomingSessionKey).
void DecryptNachrichtBody(const CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey,
                          CRandomAccessStream_AC& encryptedData, CRandomAccessStream_AC& output);

// The number of the message that holds the head (from its message head);
// 0 when the head belongs to no message. Session keys are recorded in the
// protocol log under this number.
int32_t GetCryptHeaderNachrichtenNummer(const CHBCICryptHeader& header);

// Record a message key in the protocol log ("OSKE" / "ISKE") under the
// number of the head's message; the protocol handler encrypts it for the
// protocol reader and writes nothing while logging is off or no protocol
// key is configured. Never fail. EncryptNachrichtBody and
// DecryptNachrichtBody call them; a medium that encrypts or decrypts a body
// by other means calls them itself.
void RecordOutgoingSessionKey(const CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey) noexcept;
void RecordIncomingSessionKey(const CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey) noexcept;

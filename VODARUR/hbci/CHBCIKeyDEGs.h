// The groups that name, carry, date and certify keys (key name, public key,
// security date, security identification, certificate) and the key kind
// element. Signature and encryption heads, key-management orders and the key
// records of the security media are built from them. Reading, writing and
// positions are those of every group; IsValid adds the value checks of the
// group (error 9210 on the member concerned, all checks run) before the
// group's own checks.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIMVEElement.h"
#include "CKreditinstitutsCode.h"

// Key kind: 'D', 'S' (signature) or 'V' (encryption).
class CHBCISchluesselArt : public CHBCIChar {
public:
    using CHBCIChar::CHBCIChar;
    CHBCISchluesselArt(const CHBCISchluesselArt& other) = default;
    CHBCISchluesselArt& operator=(const CHBCISchluesselArt& other) = default;
    ~CHBCISchluesselArt() override;

    // Another character than D, S or V: 9210 ("D, S, V"); then the
    // character checks.
    bool IsValid(bool checkFlag) override;
    // 'S'.
    void SetDefaultValue() override;
};

// Key name: bank, user identification, key kind, key number, key version.
class CHBCISchluesselName : public CHBCIMVEElement {
public:
    CHBCISchluesselName(CHBCIElement* parent, int32_t elementType, int32_t status);
    // Key number and version stay not available.
    CHBCISchluesselName(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t countryCode,
                        const unsigned char* bankCode, const unsigned char* userID, unsigned char keyKind);
    CHBCISchluesselName(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t countryCode,
                        const unsigned char* bankCode, const unsigned char* userID, unsigned char keyKind,
                        int32_t keyNumber, int32_t keyVersion);
    CHBCISchluesselName(const CHBCISchluesselName& other);
    CHBCISchluesselName& operator=(const CHBCISchluesselName& other);
    ~CHBCISchluesselName() override;

    virtual void SetSchluesselName(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                   unsigned char keyKind, int32_t keyNumber, int32_t keyVersion);
    // The values of `other`, this element's place in its segment kept.
    void SetSchluesselName(const CHBCISchluesselName& other);

    // Equal country code numbers and equal normalised bank codes.
    bool IsSameBank(int32_t countryCode, const CKreditinstitutsCode& bankCode) const;
    // Country code, bank code (normalised), user identification, key kind,
    // key number and key version all equal.
    bool IsEqual(const CHBCISchluesselName& other) const;
    bool operator!=(const CHBCISchluesselName& other) const { return !IsEqual(other); }

    CHBCIKreditInstitutElement fBank;
    CHBCIIdentifikation fUserID;
    CHBCISchluesselArt fSchluesselArt;
    CHBCINumber fSchluesselNummer;
    CHBCINumber fSchluesselVersion;

private:
    void AddMembers();
};

// Public key: usage, operation mode, cipher, modulus, modulus marker,
// exponent, exponent marker. A new key carries mode 16, cipher "10",
// markers "12"/"13" and the exponent 65537.
class CHBCIPublicKey : public CHBCIMVEElement {
public:
    CHBCIPublicKey(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIPublicKey(const CHBCIPublicKey& other);
    CHBCIPublicKey& operator=(const CHBCIPublicKey& other);
    ~CHBCIPublicKey() override;

    // Usage 5 or 6, mode 2/16/17/18/19, cipher 10, markers 12 and 13, the
    // standard exponent; then the group checks.
    bool IsValid(bool checkFlag) override;
    // The exponent is 01 00 01 after any number of zero bytes.
    virtual bool HasStandardExponent() const;

    // Usage, mode, cipher, markers, modulus and exponent bytes all equal.
    bool IsEqual(const CHBCIPublicKey& other) const;
    bool operator!=(const CHBCIPublicKey& other) const { return !IsEqual(other); }

    CHBCIString fVerwendung;
    CHBCINumber fOperationsmodus;
    CHBCIString fCipher;
    CHBCIBinaryElement fModulus;
    CHBCIString fModulusMarker;
    CHBCIBinaryElement fExponent;
    CHBCIString fExponentMarker;

private:
    void AddMembers();
};

// Security date: qualifier, optional date and time.
class CHBCISicherheitsdatum : public CHBCIMVEElement {
public:
    CHBCISicherheitsdatum(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISicherheitsdatum(CHBCIElement* parent, int32_t elementType, int32_t status, const char* qualifier);
    CHBCISicherheitsdatum(const CHBCISicherheitsdatum& other);
    ~CHBCISicherheitsdatum() override;

    // Qualifier 1 or 6; then the group checks.
    bool IsValid(bool checkFlag) override;

    CHBCIString fQualifier;
    CHBCIDate fDatum;
    CHBCITime fZeit;
};

// Security identification: role of the party, card identification, party
// identification.
class CHBCISchluesselIdentifikation : public CHBCIMVEElement {
public:
    CHBCISchluesselIdentifikation(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISchluesselIdentifikation(const CHBCISchluesselIdentifikation& other);
    ~CHBCISchluesselIdentifikation() override;

    // Role 1 or 2; then the group checks.
    bool IsValid(bool checkFlag) override;

    CHBCIString fRolle;
    CHBCIBinaryElement fKartenID;
    CHBCIIdentifikation fPartyID;
};

// Certificate: type (one digit) and content.
class CHBCISchluesselZertifikat : public CHBCIMVEElement {
public:
    CHBCISchluesselZertifikat(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISchluesselZertifikat(const CHBCISchluesselZertifikat& other);
    CHBCISchluesselZertifikat& operator=(const CHBCISchluesselZertifikat& other);
    ~CHBCISchluesselZertifikat() override;

    // Type 1, 2 or 3; then the group checks.
    bool IsValid(bool checkFlag) override;

    CHBCINumber fTyp;
    CHBCIBinaryElement fInhalt;
};

// The hash of a public key as the key exchange compares it, computed from a key
// group as received or stored: its modulus and exponent elements. A key whose
// modulus or exponent holds no data throws 100; otherwise the failures of
// ComputeKeyHashRDH. Lives beside the group so the cryptography stays below
// the wire syntax.
HBCISecByteBlock* ComputePublicKeyHashRDH(const CHBCIPublicKey& publicKey, int32_t hbciVersion,
                                          int32_t profileVersion, bool sha256);

// Signature head (HNSHK) and signature end (HNSHA) of a signed message, the
// algorithm groups and the PIN/TAN group that only they carry, and
// CHBCISignature, which pairs one head with its end, keeps the bytes of the
// head as written (or received) and hands signing and checking to the
// security medium of the bank access.
//
// A message writes all heads after its own head and all ends, in reverse
// order, before its end; each head/end pair therefore encloses the inner
// pairs. The head is written once when the signature is computed and those
// very bytes are sent, so that what was signed and what travels are the same.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIElement.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCIMVEElement.h"
#include "CHBCISegment.h"
#include "CHBCIUser.h"
#include "CStr255_AC.h"
#include "DMYLong.h"
#include "MRefCountable_AC.h"

class CHBCIPublicKey;
class HBCISecByteBlock;

// Failure of SetSicherheitsfunktion for a profile version or key kind that
// gives no security function.
inline constexpr int32_t kHBCIErrUnsupportedSicherheitsfunktion = -32001;

// Hash algorithm: usage, algorithm code, parameter designation and the
// optional parameter value.
class CHBCIHashalgorithmus : public CHBCIMVEElement {
public:
    CHBCIHashalgorithmus(CHBCIElement* parent, int32_t elementType, int32_t status, const char* usage,
                         int32_t algorithm, const char* designation);
    CHBCIHashalgorithmus(const CHBCIHashalgorithmus& other);
    ~CHBCIHashalgorithmus() override;

    // When the group is present: usage "1", algorithm 1, 3, 4, 5, 6 or
    // 999, designation "1"; any other value, a missing one included, is
    // reported as 9210 with the accepted values. Then the group checks.
    bool IsValid(bool checkFlag) override;

    CHBCIString fVerwendung;
    CHBCINumber fAlgorithmus;
    CHBCIString fBezeichner;
    CHBCIBinaryElement fWert;
};

// Signature algorithm: usage, algorithm, operation mode.
class CHBCISignaturalgorithmus : public CHBCIMVEElement {
public:
    CHBCISignaturalgorithmus(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISignaturalgorithmus(const CHBCISignaturalgorithmus& other);
    ~CHBCISignaturalgorithmus() override;

    // When the group is present: usage "6", algorithm "1" or "10",
    // operation mode 16 to 19 or 999; any other value, a missing one
    // included, is reported as 9210 with the accepted values. Then the
    // group checks.
    bool IsValid(bool checkFlag) override;

    CHBCIString fVerwendung;
    CHBCIString fAlgorithmus;
    CHBCINumber fOperationsmodus;
};

// The user-defined signature of PIN/TAN access: PIN and optional TAN, both
// hidden (their text forms are asterisks) and wiped when cleared or freed.
class CHBCIPINTAN : public CHBCIMVEElement {
public:
    CHBCIPINTAN(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIPINTAN(const CHBCIPINTAN& other);
    ~CHBCIPINTAN() override;

    CHBCISecureString fPIN;
    CHBCISecureString fTAN;
};

// HNSHK: version 3 up to HBCI 2.2, version 4 from FinTS 3.0. Only version 4
// and later carry the security profile on the wire.
class CHBCISignatureHeader : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "HNSHK";

    CHBCISignatureHeader(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISignatureHeader(const CHBCISignatureHeader& other);
    ~CHBCISignatureHeader() override;

    CHBCISegment* Clone() const override;
    // When the head is present: a control reference "0" ("<> 0"), an area
    // other than "1" ("1") and a role other than "1", "3" or "4"
    // ("1, 3, 4") are each reported as 9210 and make the head invalid; all
    // checks run. Then the group checks, which include the hash and
    // signature algorithm checks.
    bool IsValid(bool checkFlag) override;

    // Qualifier "1", the date and the time.
    virtual void SetSicherheitsdatum(const vodarur::DMYLong& date, const vodarur::TimeLong& time);
    // SetSicherheitsfunktion, then the RSA settings with this identification.
    virtual void SetRDHSignatur(const CStr255_AC& identification, bool sender);
    // The security function from the profile's procedure version and the key
    // name's key kind; throws -32001 when they give none.
    virtual void SetSicherheitsfunktion();
    // Chip-card (DDV) settings: function 2, signature algorithm 6/1, the card
    // identification `cid` (ownership taken, null removes it), no party
    // identification.
    virtual void SetDDVSignatur(HBCISecByteBlock* cid, bool sender);
    // The RSA settings only; the PIN/TAN medium sets the function itself.
    virtual void SetPINTANSignatur(const CStr255_AC& identification, bool sender);

    // The security function a profile version and key kind give:
    // versions 3, 4, 6, 7, 8, 9 need key kind 'S' (2) or 'D' (1); versions
    // 2, 5, 10 give 2; version 1 gives 1. Every other combination throws
    // -32001.
    static int32_t SicherheitsfunktionFor(int32_t profileVersion, unsigned char keyKind);

    CHBCISicherheitsprofil fSicherheitsprofil;
    CHBCINumber fSicherheitsfunktion;
    CHBCIString fSicherheitskontrollReferenz;
    CHBCIString fBereich;
    CHBCIString fRolle;
    CHBCISchluesselIdentifikation fSicherheitsidentifikation;
    CHBCINumberString fSicherheitsreferenzNummer;
    CHBCISicherheitsdatum fSicherheitsdatum;
    CHBCIHashalgorithmus fHashalgorithmus;
    CHBCISignaturalgorithmus fSignaturalgorithmus;
    CHBCISchluesselName fSchluesselName;
    CHBCISchluesselZertifikat fZertifikat;

private:
    // Appends the members in wire order; the profile only above version 3.
    void AddMembers();
    // Signature algorithm 6/`algorithm`, hash usage and designation "1"
    // without parameter value, party qualifier by sender, area "1".
    void SetCommonSettings(const char* algorithm, bool sender);
};

// HNSHA: version 1 up to HBCI 2.2, version 2 from FinTS 3.0; the same
// members in both.
class CHBCISignatureFooter : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "HNSHA";

    CHBCISignatureFooter(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISignatureFooter(const CHBCISignatureFooter& other);
    ~CHBCISignatureFooter() override;

    CHBCISegment* Clone() const override;

    CHBCIString fSicherheitskontrollReferenz;
    CHBCIBinaryElement fValidierungsresultat;
    CHBCIPINTAN fBenutzerdefinierteSignatur;

private:
    void AddMembers();
};

// One signature of a message: its head and end segments, where their bytes
// lie, and the bank access that signed. The message writes head and end
// itself; the signature only supplies the kept head bytes.
class CHBCISignature : public CHBCIElement {
public:
    explicit CHBCISignature(CHBCIElement* parent);
    CHBCISignature(const CHBCISignature&) = delete;
    CHBCISignature& operator=(const CHBCISignature&) = delete;
    // Deletes owned byte streams, releases signer, end and head.
    ~CHBCISignature() override;

    // Head and end both present and available.
    bool IsAvailable() const override;
    // Empty: a signature has no text of its own.
    CStr255_AC AsString() const override;
    // Nothing: the message reads and writes head and end.
    void Read(CRandomAccessStream_AC& stream) override;
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // When available, head and end are both checked; then the element check.
    bool IsValid(bool checkFlag) override;

    // Checks the signature over [start, end) of the stream and the kept head
    // bytes through the job's medium. True at once for an anonymous access;
    // no job or no medium throws 100; the medium's failures pass.
    virtual bool CheckSignatur(CRandomAccessStream_AC& stream, int32_t start, int32_t end);
    // The same against `publicKey` instead of the stored bank key.
    virtual bool CheckSignaturWithKey(CRandomAccessStream_AC& stream, int32_t start, int32_t end,
                                      const CHBCIPublicKey& publicKey);
    // Stores the signer, writes the head into owned bytes and lets the
    // signer's medium sign those bytes and body[start, start + length).
    // No head or no medium throws 100 (-32500 from an access without one)
    // and keeps no signer; the medium's failures pass.
    virtual void Sign(CHBCIUser& signer, CRandomAccessStream_AC& body, int32_t start, int32_t length);
    // The signer's medium drops what it prepared for this signature; nothing
    // without signer.
    virtual void DiscardSignature();

    // Holds a reference to the new segment, releases the old one and makes
    // the signature its parent. Null detaches.
    void SetSignatureHeader(CHBCISignatureHeader* header);
    void SetSignatureFooter(CHBCISignatureFooter* footer);
    // Where the head (end) lies: [start, end) of `stream`; an owned stream is
    // deleted with the signature or when a different one replaces it (the
    // same stream set again stays owned).
    void SetHeaderBytes(CRandomAccessStream_AC* stream, int32_t start, int32_t end, bool owned);
    void SetFooterBytes(CRandomAccessStream_AC* stream, int32_t start, int32_t end, bool owned);

    CHBCISignatureHeader* GetSignatureHeader() const { return fHeader.Get(); }
    CHBCISignatureFooter* GetSignatureFooter() const { return fFooter.Get(); }
    CHBCIUser* GetSigner() const { return fSigner.Get(); }
    CRandomAccessStream_AC* GetHeaderStream() const { return fHeaderBytes.stream; }
    int32_t GetHeaderStart() const { return fHeaderBytes.start; }
    int32_t GetHeaderEnd() const { return fHeaderBytes.end; }
    CRandomAccessStream_AC* GetFooterStream() const { return fFooterBytes.stream; }
    int32_t GetFooterStart() const { return fFooterBytes.start; }
    int32_t GetFooterEnd() const { return fFooterBytes.end; }
    bool HasHeaderBytes() const { return fHeaderBytes.stream != nullptr; }
    bool HasFooterBytes() const { return fFooterBytes.stream != nullptr; }

private:
    struct KeptBytes {
        CRandomAccessStream_AC* stream = nullptr;
        int32_t start = 0;
        int32_t end = 0;
        bool owned = false;

        KeptBytes() = default;
        KeptBytes(const KeptBytes&) = delete;
        KeptBytes& operator=(const KeptBytes&) = delete;
        void Set(CRandomAccessStream_AC* newStream, int32_t newStart, int32_t newEnd, bool newOwned);
        ~KeptBytes();
    };

    // The medium that checks this signature: that of the job's first access.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> CheckingMedium(bool& anonymous) const;

    CRefCountingPtr_AC<CHBCISignatureHeader> fHeader;
    KeptBytes fHeaderBytes;
    CRefCountingPtr_AC<CHBCISignatureFooter> fFooter;
    KeptBytes fFooterBytes;
    CRefCountingPtr_AC<CHBCIUser> fSigner;
};

// Factories for the segment registry: one per code, serving every version.
CHBCISegment* CreateHBCISignatureHeader(int32_t segmentVersion, CHBCIElement* parent);
CHBCISegment* CreateHBCISignatureFooter(int32_t segmentVersion, CHBCIElement* parent);
// Registers HNSHK (3 from HBCI 2.01, 4 from FinTS 3.0) and HNSHA (1 from
// HBCI 2.01, 2 from FinTS 3.0).
void RegisterHBCISignatureSegments();

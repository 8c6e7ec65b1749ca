// Opening and ending a dialog: the identification (HKIDN) and processing
// preparation (HKVVB) segments, the dialog-end segment (HKEND), the
// synchronisation segments (HKSYN, HISYN), the initialisation messages
// (personal, anonymous, first request of the bank's keys, synchronisation),
// the dialog-end message, and the answers that take over what the bank sent
// at the start of a dialog (bank parameter data, customer system id,
// signature id).
#pragma once

#include <cstdint>

#include "CHBCIAenderungPublicKey.h"
#include "CHBCIAnforderungPublicKey.h"
#include "CHBCIBaseElements.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCIDEGs.h"
#include "CHBCISegment.h"
#include "CHBCIUPDAllgemein.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "MRefCountable_AC.h"
#include "TemplateList_AC.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCINachricht.h"

class CHBCIJob;

namespace HBCIDialogCode {
inline constexpr const char* kIdentifizierung = "HKIDN";
inline constexpr const char* kVerarbeitung = "HKVVB";
inline constexpr const char* kEnde = "HKEND";
inline constexpr const char* kSynchronisierung = "HKSYN";
inline constexpr const char* kSynchronisierungAntwort = "HISYN";
} // namespace HBCIDialogCode

// The customer id and system id an anonymous dialog sends.
inline constexpr const char* kHBCIAnonymKundenID = "9999999999";
// Synchronisation modes.
namespace HBCISyncMode {
inline constexpr int32_t kKundenSystemID = 0;
inline constexpr int32_t kNachrichtennummer = 1;
inline constexpr int32_t kSignaturID = 2;
} // namespace HBCISyncMode
// The signature id a mode-2 synchronisation is signed with.
inline constexpr const char* kHBCISyncSignaturID = "9999999999999999";

// HKIDN, segment version 2 for every HBCI version.
class CHBCIDialogIdentifizierung : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = HBCIDialogCode::kIdentifizierung;
    CHBCIDialogIdentifizierung(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIDialogIdentifizierung(const CHBCIDialogIdentifizierung& other);
    ~CHBCIDialogIdentifizierung() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    // A status other than 0 or 1 (or none) in a segment that holds any
    // value: 9210 "0, 1" (9002:1) at the status; then the group's checks.
    bool IsValid(bool checkFlag) override;
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCIKreditInstitutElement fKreditInstitut;
    CHBCIIdentifikation fKundenID;
    CHBCIIdentifikation fKundenSystemID;
    CHBCINumber fKundenSystemStatus;

private:
    void AddMembers();
};

// HKVVB: version 2 for HBCI 2.x, 3 for FinTS 3.0.
class CHBCIDialogVerarbeitung : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = HBCIDialogCode::kVerarbeitung;
    CHBCIDialogVerarbeitung(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIDialogVerarbeitung(const CHBCIDialogVerarbeitung& other);
    ~CHBCIDialogVerarbeitung() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    // A language outside 0 to 3 (or none): 9210 "0 - 3" (9002:1).
    bool IsValid(bool checkFlag) override;
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCINumber fBPDVersion;
    CHBCINumber fUPDVersion;
    CHBCINumber fDialogSprache;
    CHBCIString fProduktName;
    CHBCIString fProduktVersion;

private:
    void AddMembers();
};

// HKEND, version 1 for every HBCI version.
class CHBCIDialogEndeSegment : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = HBCIDialogCode::kEnde;
    CHBCIDialogEndeSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIDialogEndeSegment(const CHBCIDialogEndeSegment& other);
    ~CHBCIDialogEndeSegment() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCIIdentifikation fDialogID;
};

// HKSYN: version 2 for HBCI 2.x, 3 for FinTS 3.0.
class CHBCISynchronisierungSegment : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = HBCIDialogCode::kSynchronisierung;
    CHBCISynchronisierungSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISynchronisierungSegment(const CHBCISynchronisierungSegment& other);
    ~CHBCISynchronisierungSegment() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    // A mode outside 0 to 2 (or none): 9210 "0 - 2" (9002:1).
    bool IsValid(bool checkFlag) override;
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCINumber fModus;
};

// HISYN: version 3 (three elements) for HBCI 2.x, 4 (a second signature id)
// for FinTS 3.0.
class CHBCISynchronisierungAntwortSegment : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = HBCIDialogCode::kSynchronisierungAntwort;
    CHBCISynchronisierungAntwortSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISynchronisierungAntwortSegment(const CHBCISynchronisierungAntwortSegment& other);
    ~CHBCISynchronisierungAntwortSegment() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    // A message number present and not above 0: 9210 ">0" (9002:1).
    bool IsValid(bool checkFlag) override;
    CHBCISegment* Clone() const override;

    CHBCIIdentifikation fKundenSystemID;
    CHBCINumber fNachrichtennummer;
    CHBCINumberString fSignaturID;
    CHBCINumberString fSignaturID2;

private:
    void AddMembers();
};

// Registers HKIDN, HKVVB, HKEND, HKSYN and HISYN.
void RegisterDialogSegments();

// The message that holds HKIDN.
class CHBCIDialogBaseInitNachricht : public CHBCIAuftragsNachricht {
public:
    // Dialog id "0", message number 1; HKIDN with the bank, customer id and,
    // with `withKundenSystemID`, the system id and status 1, else "0" and 0.
    CHBCIDialogBaseInitNachricht(int32_t hbciVersion, CHBCIJob* job, int32_t countryCode,
                                 const CKreditinstitutsCode& bankCode, const CStr255_AC& kundenID,
                                 const CStr255_AC& kundenSystemID, bool withKundenSystemID);
    ~CHBCIDialogBaseInitNachricht() override;
    bool CanVerifyDelivery() const override;
    bool IsSegmentAllowed(CHBCISegment* segment) override;
    CHBCIDialogIdentifizierung* GetIdentifizierung() const { return fIdentifizierung.Get(); }

protected:
    CRefCountingPtr_AC<CHBCIDialogIdentifizierung> fIdentifizierung;
};

// HKIDN and HKVVB: the opening of a personal dialog.
class CHBCIDialogInitNachricht : public CHBCIDialogBaseInitNachricht {
public:
    // 100 without job or bank access; -32500 for a personal access without
    // medium. HKVVB is version 3 under FinTS 3.0 only when the bank has
    // stored FinTS 3.0 parameters (or remembered that variant), else 2.
    CHBCIDialogInitNachricht(int32_t hbciVersion, CHBCIJob* job, int32_t countryCode,
                             const CKreditinstitutsCode& bankCode, const CStr255_AC& kundenID,
                             const CStr255_AC& kundenSystemID, bool withKundenSystemID, bool withBankKeys,
                             int32_t bpdVersion, int32_t updVersion, int32_t dialogSprache);
    ~CHBCIDialogInitNachricht() override;
    bool IsDialogInitNachricht() const override;
    bool IsSegmentAllowed(CHBCISegment* segment) override;
    CHBCIAntwortNachricht* NewAntwortNachricht() override;
    CHBCIDialogVerarbeitung* GetVerarbeitung() const { return fVerarbeitung.Get(); }
    // The HKISA of key position 1 (signature key) or 2; null when none.
    CHBCIAnforderungPublicKey* GetBankKeyRequest(int32_t position) const;
    // Replaces HKVVB by one of `segmentVersion` with the same values.
    void SetVerarbeitungVersion(int32_t segmentVersion);

protected:
    // An HKISA for each bank key the medium knows by a real number and
    // version, signature key first; keys it lacks are left out.
    void AddBankKeyRequests(CHBCIInternSicherheitsMedium& medium, int32_t procedure);

    CRefCountingPtr_AC<CHBCIDialogVerarbeitung> fVerarbeitung;
    CRefCountingPtr_AC<CHBCIAnforderungPublicKey> fBankKeyRequest[2];
};

// The anonymous opening: customer id 9999999999, system id "0", status 0.
class CHBCIDialogInitAnonym : public CHBCIDialogInitNachricht {
public:
    CHBCIDialogInitAnonym(int32_t hbciVersion, CHBCIJob* job, int32_t countryCode,
                          const CKreditinstitutsCode& bankCode, int32_t bpdVersion, int32_t updVersion);
};

// The first request of the bank's keys: the anonymous opening with an HKISA
// for the signature key (first) and one for the encryption key, both named
// by user id, number and version 999 since the keys are not known yet.
class CHBCIDialogErstSchluesselAnforderung : public CHBCIDialogInitAnonym {
public:
    CHBCIDialogErstSchluesselAnforderung(int32_t hbciVersion, CHBCIJob* job, int32_t countryCode,
                                         const CKreditinstitutsCode& bankCode, int32_t bpdVersion,
                                         int32_t updVersion);
    CHBCIAnforderungPublicKey* GetSchluesselAnforderung(int32_t position) const;
    CHBCIAntwortNachricht* NewAntwortNachricht() override;
};

// The opening that hands the bank the customer's first public keys: an HKSAK
// for the signature key, then one for the encryption key, as the medium of
// the job's access holds them.
class CHBCIKundenErstSchluesselNachricht : public CHBCIDialogInitNachricht {
public:
    CHBCIKundenErstSchluesselNachricht(int32_t hbciVersion, CHBCIJob* job, int32_t countryCode,
                                       const CKreditinstitutsCode& bankCode, const CStr255_AC& kundenID);
    bool IsSegmentAllowed(CHBCISegment* segment) override;
    CHBCIAntwortNachricht* NewAntwortNachricht() override;
    // The HKSAK of the signature key; null before it is made.
    CHBCIAenderungPublicKey* GetErstSchluesselSegment() const { return fSignierSchluessel.Get(); }
    // Whether that HKSAK carries a certificate (a bank that asks for an INI
    // letter does not need one then).
    bool HasErstSchluesselZertifikat() const;
    // Whether the bank answered that HKSAK with 0020 (keys taken).
    bool HasErstSchluesselRueckmeldung20() const;

private:
    CRefCountingPtr_AC<CHBCIAenderungPublicKey> fSignierSchluessel;
    CRefCountingPtr_AC<CHBCIAenderungPublicKey> fChiffrierSchluessel;
};

// The synchronisation opening: init plus HKSYN with the mode.
class CHBCISynchronisierungNachricht : public CHBCIDialogInitNachricht {
public:
    CHBCISynchronisierungNachricht(int32_t hbciVersion, CHBCIJob* job, int32_t countryCode,
                                   const CKreditinstitutsCode& bankCode, const CStr255_AC& kundenID,
                                   const CStr255_AC& kundenSystemID, bool withKundenSystemID, bool withBankKeys,
                                   int32_t bpdVersion, int32_t updVersion, int32_t dialogSprache, int32_t modus);
    // False for a mode-2 synchronisation of a system id "0".
    bool IsToBeSigned() const override;
    bool IsSegmentAllowed(CHBCISegment* segment) override;
    CHBCIAntwortNachricht* NewAntwortNachricht() override;
    // Mode 2 signed: the medium's signature id becomes 9999999999999999
    // before the signature (100 without medium).
    void Sign(CHBCIUser& user) override;
    int32_t GetModus() const;
    CHBCISynchronisierungSegment* GetSynchronisierung() const { return fSynchronisierung.Get(); }

private:
    CRefCountingPtr_AC<CHBCISynchronisierungSegment> fSynchronisierung;
};

// The answer to any opening: takes over the bank parameter data.
class CHBCIDialogInitAntwortNachricht : public CHBCIAntwortNachricht {
public:
    CHBCIDialogInitAntwortNachricht(int32_t hbciVersion, CHBCIElement* parent, CHBCINachricht* initNachricht);
    ~CHBCIDialogInitAntwortNachricht() override;
    void RemoveAllSegments() override;
    bool IsSegmentAllowed(CHBCISegment* segment) override;
    // The base evaluation, then the BPD, UPD and bank-key takeover; 400
    // when the host cancelled on being told of changed UPD.
    void Evaluate() override;
    // Not expected encrypted when the bank says it could not decrypt or
    // lacks the customer's keys (9310, 9320, 9330).
    bool MustBeEncrypted() const override;
    // The check with the stored bank key first; when it fails and a new
    // signature key came, every signature must verify with the new key.
    bool VerifySignatures(CRandomAccessStream_AC& stream, int32_t from, int32_t to) override;
    bool IsSignedWithNewBankKey() const { return fSignedWithNewBankKey; }
    bool HasTakenOverBPD() const { return fBPDTakenOver; }
    bool HasTakenOverUPD() const { return fUPDTakenOver; }
    bool HasReceivedBankKeys() const { return fBankKeysReceived; }
    // The received bank keys (HIISA) by kind; null when not received.
    CHBCIUebermittlungPublicKey* GetBankSignierSchluessel() const { return fBankSignierSchluessel.Get(); }
    CHBCIUebermittlungPublicKey* GetBankChiffrierSchluessel() const { return fBankChiffrierSchluessel.Get(); }

protected:
    // Reacts to the codes of an opening answer before the base handling,
    // when the answer belongs to a job.
    void HandleRueckmeldung(CHBCIRueckmeldungSegment* returnSegment, CHBCIRueckmeldung* rm) override;
    void OnRueckmeldung(CHBCIRueckmeldungSegment* returnSegment, CHBCIRueckmeldung& rm);
    void TakeOverBPD();
    // The execution status of a received segment.
    int32_t StatusOf(const CHBCISegment& segment) const;
    // Answers whether the host cancelled when told of changed UPD.
    bool TakeOverUPD();
    // Stores the received bank keys in the job's medium unless they are the
    // ones it holds; -32507 when they are not acceptable, 100 without medium.
    void TakeOverBankKeys();
    // Both received keys executed and acceptable; 9001:2 / 9001:3 tell the
    // host of a refused encryption / signature key.
    bool CheckReceivedBankKeys();
    // Keys under a signature made with the known bank key need no further
    // check; others go to the medium (the key letter).
    virtual bool AcceptBankKeys();
    virtual bool CheckBankKeysWithMedium();
    virtual void StoreBankKeys(CHBCIInternSicherheitsMedium& medium);
    // The medium is handed both keys, each replacing the stored one with
    // `reset`.
    void HandBankKeysTo(CHBCIInternSicherheitsMedium& medium, bool reset);

    CRefCountingPtr_AC<CHBCIBPDAllgemein> fBPDAllgemein;
    TemplateRefAutoList_AC<CHBCISegment> fBPDSegmente;
    CRefCountingPtr_AC<CHBCIUPDAllgemein> fUPDAllgemein;
    CRefCountingPtr_AC<CHBCIUebermittlungPublicKey> fBankSignierSchluessel;
    CRefCountingPtr_AC<CHBCIUebermittlungPublicKey> fBankChiffrierSchluessel;
    TemplateRefAutoList_AC<CHBCISegment> fUPDKonten;
    bool fSecondUPDAllgemein = false;
    bool fBPDTakenOver = false;
    bool fUPDTakenOver = false;
    bool fBankKeysReceived = false;
    bool fSignedWithNewBankKey = false;
};

// The answer to the first request of the bank's keys: its signatures can
// only be checked with the key it carries, and the key letter decides.
class CHBCIDialogErstSchluesselAntwortNachricht : public CHBCIDialogInitAntwortNachricht {
public:
    using CHBCIDialogInitAntwortNachricht::CHBCIDialogInitAntwortNachricht;
    // Signed when both keys came to a key-medium access.
    bool MustBeSigned() const override;
    // Every signature verifies with the received signature key; a signature
    // without such a key fails, an answer without signatures passes.
    bool VerifySignatures(CRandomAccessStream_AC& stream, int32_t from, int32_t to) override;

protected:
    bool AcceptBankKeys() override;
    void StoreBankKeys(CHBCIInternSicherheitsMedium& medium) override;
};

// The answer to the customer's first keys. The bank cannot encrypt it yet:
// the keys it would encrypt for are the ones this message hands over, not
// active before the bank has answered. It counts only when it is signed
// and its signature verifies with the bank key the user confirmed.
class CHBCIKundenErstSchluesselAntwortNachricht : public CHBCIDialogInitAntwortNachricht {
public:
    using CHBCIDialogInitAntwortNachricht::CHBCIDialogInitAntwortNachricht;
    bool MustBeEncrypted() const override;
    // Unencrypted, it must be signed (a lone HIRMG included).
    bool MustBeSigned() const override;
    // With the stored bank signature key only.
    bool VerifySignatures(CRandomAccessStream_AC& stream, int32_t from, int32_t to) override;
    // Whether the answer was read to its end and its signature refused:
    // the bank's answer, not taken, rather than an answer never read.
    bool IsSignatureRefused() const { return fSignatureRefused; }

private:
    bool fSignatureRefused = false;
};

// The answer to a synchronisation: holds the first HISYN and takes over the
// customer system id (mode 0) or the signature id (mode 2).
class CHBCISynchronisierungAntwortNachricht : public CHBCIDialogInitAntwortNachricht {
public:
    using CHBCIDialogInitAntwortNachricht::CHBCIDialogInitAntwortNachricht;
    void RemoveAllSegments() override;
    bool IsSegmentAllowed(CHBCISegment* segment) override;
    bool MustBeEncrypted() const override;
    void Evaluate() override;
    CHBCISynchronisierungAntwortSegment* GetSynchronisierungAntwort() const { return fHISYN.Get(); }

private:
    CRefCountingPtr_AC<CHBCISynchronisierungAntwortSegment> fHISYN;
};

// The dialog end: HKEND with the dialog id.
class CHBCIDialogEndeNachricht : public CHBCIAuftragsNachricht {
public:
    CHBCIDialogEndeNachricht(int32_t hbciVersion, CHBCIJob* job, const CStr255_AC& dialogID, int32_t nummer);
    bool CanVerifyDelivery() const override;
    CHBCIAntwortNachricht* NewAntwortNachricht() override;
};

// The answer to a dialog end: accepted unsigned and unencrypted; every
// return message reaches the host as a notice.
class CHBCIDialogEndeAntwortNachricht : public CHBCIAntwortNachricht {
public:
    using CHBCIAntwortNachricht::CHBCIAntwortNachricht;
    bool MustBeSigned() const override;
    bool MustBeEncrypted() const override;
    int32_t ReportRueckmeldung(HBCIRueckmeldungArt art, int32_t code, const CStr255_AC& text,
                               const CStr255_AC& fieldName, const CStr255_AC& elementText,
                               const CStr255_AC& parameters) override;
};

// What a job passes to its init message: the access's country, bank code,
// customer id, the medium's customer system id ("0" without medium), the
// two procedure flags and the stored BPD and UPD versions.
CHBCIDialogInitNachricht* NewDefaultDialogInitNachricht(CHBCIJob& job);
CHBCISynchronisierungNachricht* NewSynchronisierungNachricht(CHBCIJob& job, int32_t modus);
// With-customer-system-id: not a DDV procedure (1, 100, 102).
bool ProcedureSendsKundenSystemID(int32_t procedure);
// With-bank-keys: a key-medium procedure.
bool ProcedureRequestsBankKeys(int32_t procedure);

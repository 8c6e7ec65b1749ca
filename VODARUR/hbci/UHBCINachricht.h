// Messages: the unit that travels between the kernel and the bank.
//
// A message is its head (HNHBK), its body segments, optional signatures
// (each an HNSHK/HNSHA pair), an optional encryption envelope (HNVSK, HNVSD)
// and its end (HNHBS), written as one byte sequence:
//
//   plain:      HNHBK(1) HNSHK(2..n+1) body(n+2..n+1+m) HNSHA(n+2+m..2n+1+m,
//               ends in reverse order of their heads) HNHBS(2n+2+m)
//   encrypted:  HNHBK(1) HNVSK(998) HNVSD(999) HNHBS(2n+2+m), the HNVSD data
//               holding exactly the plain form's bytes between head and end.
//
// The head's size element always carries 12 digits and equals the number of
// bytes actually written, head and end included.
//
// CHBCINachricht builds, numbers, signs, encrypts, writes and reads
// messages; CHBCIAuftragsNachricht is the outgoing order message. The bank's
// answer, CHBCIAntwortNachricht, derives from CHBCINachricht and lives in
// UHBCIAntwortNachricht, which also defines the execution-status and
// error-text operations declared here (GetInternExecutionStatus,
// GetExecutionStatus, GetErrorText, GetInternErrorText,
// GetInternNachrichtStatus, GetNachrichtStatus, GetNachrichtErrorText,
// GetInternNachrichtErrorText) and NewAntwortNachricht, which makes that
// class; this unit defines everything else declared here.
//
// Everything here runs on the dialog thread of the message's job.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "CHBCIBaseElements.h"
#include "CHBCIElement.h"
#include "CHBCISegment.h"
#include "CHBCISignature.h"
#include "CHBCIUser.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "CStream_AC.h"
#include "HBCISecByteBlockStream.h"
#include "MRefCountable_AC.h"
#include "TemplateList_AC.h"
#include "UHBCIRueckMeldungen.h"

class CHBCIAntwortNachricht;
class CHBCIJob;
class CHBCINachricht;

// Segment codes of the message frame and the encryption envelope.
namespace HBCINachrichtCode {
inline constexpr const char* kKopf = "HNHBK";
inline constexpr const char* kAbschluss = "HNHBS";
inline constexpr const char* kCryptHeader = "HNVSK";
inline constexpr const char* kCryptData = "HNVSD";
inline constexpr const char* kTAN = "HKTAN";
} // namespace HBCINachrichtCode

// Segment numbers of the encryption envelope.
inline constexpr int32_t kHBCICryptHeaderSegmentNumber = 998;
inline constexpr int32_t kHBCICryptDataSegmentNumber = 999;
// Digits of the message-size element.
inline constexpr int32_t kHBCINachrichtGroesseDigits = 12;

// Message states.
namespace HBCINachrichtState {
inline constexpr int32_t kNew = 0;         // may be (re)written
inline constexpr int32_t kWriteBroken = 1; // the end may have reached the bank
inline constexpr int32_t kWritten = 2;
inline constexpr int32_t kReading = 3;     // also after a failed read
inline constexpr int32_t kRead = 4;
inline constexpr int32_t kEvaluated = 5;
} // namespace HBCINachrichtState

// Return-message codes and texts (group 9002 of "HBCIText") of messages.
namespace HBCINachrichtErr {
inline constexpr int32_t kValueNotAllowed = 9210;   // size or dialog id, text 1
inline constexpr int32_t kSegmentExpected = 9120;   // text 10 + found code
inline constexpr int32_t kSecurity = 9900;          // texts 23, 24, 31, 32
inline constexpr int32_t kSignatureInvalid = 9340;  // text 11
inline constexpr int32_t kSegmentNotAllowed = 3900; // text 10, parameter the message number
inline constexpr int16_t kTextGroup = 9002;
inline constexpr int16_t kTextValueNotAllowed = 1;
inline constexpr int16_t kTextSegment = 10;
inline constexpr int16_t kTextSignatureInvalid = 11;
inline constexpr int16_t kTextNotEncrypted = 23;
inline constexpr int16_t kTextNotSigned = 24;
inline constexpr int16_t kTextUndecryptable = 31;
inline constexpr int16_t kTextDecryptedGarbage = 32;
} // namespace HBCINachrichtErr

// Record names of the protocol log.
inline constexpr const char* kHBCIProtokollOutgoing = "OHBC";
inline constexpr const char* kHBCIProtokollIncoming = "IHBC";

// The encryption data segment (HNVSD) as the message uses it: the one
// binary element that holds the encrypted bytes. The cryptography unit's
// HNVSD class implements it; the message finds it with a dynamic_cast.
class CHBCICryptDataContent {
public:
    virtual ~CHBCICryptDataContent() = default;
    virtual CHBCIBinaryElement& GetVerschluesselteDaten() = 0;
};

// What a message asks of the security medium of a bank access beyond
// signing and checking (virtuals of CHBCIInternSicherheitsMedium). Media derive from
// CHBCIInternSicherheitsMedium and from this interface; the message finds it
// with a dynamic_cast. A medium without it cannot take part in signing or
// encryption: the message then fails with 100 rather than sending heads the
// medium never filled.
// What a message asks of the certificate in a head it completes: the
// certificate level 1 rather than 0, and a certificate even where the bank's
// parameters do not oblige one.
struct HBCIKopfZertifikat {
    bool level1 = false;
    bool force = false;
};
// A certificate only as the bank's parameters ask for it.
inline constexpr HBCIKopfZertifikat kHBCIZertifikatNachBankvorgabe{};

class CHBCINachrichtenMedium {
public:
    virtual ~CHBCINachrichtenMedium() = default;
    // Fills a new HNSHK for signature `signatureNumber` (1-based) of `user`.
    virtual void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t signatureNumber) = 0;
    // Adds certificate data where the procedure asks for it; may do nothing.
    virtual void CompleteSignaturKopf(CHBCISignatureHeader& header, int32_t hbciVersion,
                                      const HBCIKopfZertifikat& zertifikat) = 0;
    // Fills a new HNVSK (key names, algorithm, parties).
    virtual void FillVerschluesselungsKopf(CHBCISegment& cryptHeader) = 0;
    virtual void CompleteVerschluesselungsKopf(CHBCISegment& cryptHeader, int32_t hbciVersion,
                                               const HBCIKopfZertifikat& zertifikat) = 0;
    // Encrypts the concatenation of `parts` (whole streams, in order) for
    // `cryptHeader` into `output`; may complete the head (message key).
    virtual void EncryptNachricht(CHBCISegment& cryptHeader, std::span<CRandomAccessStream_AC* const> parts,
                                  CRandomAccessStream_AC& output) = 0;
    // Decrypts `encryptedData` (a whole stream) of a received HNVSD for the
    // received head into `output`. Undecryptable data throw -32001 or -32003.
    virtual void DecryptNachricht(CHBCISegment& cryptHeader, CRandomAccessStream_AC& output,
                                  CRandomAccessStream_AC& encryptedData) = 0;
    // Whether the medium holds the bank's encryption key data (asking for
    // them does not fail).
    virtual bool HasBankChiffrierSchluesselDaten() = 0;
};

// The brief description of one order for the TAN dialog, filled by the
// order segment's visitor operation. The PIN/TAN subsystem provides it
// through SetAuftragsKurzBeschreibungFactory; without a factory orders have
// no brief description.
class CHBCIAuftragsKurzBeschreibung : public CHBCIAuftragsSegmentVisitor {
public:
    // The order about to be visited: what every order tells of itself,
    // before its own operation adds the rest.
    virtual void SetAuftrag(const CHBCIAuftragsSegment& /*order*/) {}
    virtual std::string GetText() const = 0;
};
using HBCIAuftragsKurzBeschreibungFactory = std::unique_ptr<CHBCIAuftragsKurzBeschreibung> (*)();
HBCIAuftragsKurzBeschreibungFactory SetAuftragsKurzBeschreibungFactory(HBCIAuftragsKurzBeschreibungFactory factory);

// HNHBK: size, HBCI version, dialog id, message number, reference message.
// Segment version 2 for HBCI 2.0.1 and 2.1, 3 from HBCI 2.2.
class CHBCINachrichtenKopf : public CHBCISegment {
public:
    CHBCINachrichtenKopf(int32_t segmentVersion, CHBCIElement* parent);
    CHBCINachrichtenKopf(const CHBCINachrichtenKopf& other);
    ~CHBCINachrichtenKopf() override;

    CHBCISegment* Clone() const override;
    // For the head of an answer whose order message has a head with a
    // dialog id other than "0": a reference message's dialog id and the
    // head's own dialog id must equal the order's, else 9210 (9002/1) is
    // thrown at the offending element (-32003). Then the group checks.
    bool IsValid(bool checkFlag) override;

    // Reports 9210-type errors at the size element and throws -32003.
    [[noreturn]] virtual void ThrowSizeError(int32_t code, const CStr255_AC& parameter, const CStr255_AC& text);

    int32_t GetHBCIVersion() const override;
    void SetHBCIVersionValue(int32_t version) { fHBCIVersion.SetValue(version); }
    // The size as written (12 digits), or empty before a message is written.
    CStr255_AC GetNachrichtenGroesseText() const { return fNachrichtenGroesse.GetValue(); }
    void SetNachrichtenGroesse(uint32_t size) { fNachrichtenGroesse.SetULongValue(size); }
    CStr255_AC GetDialogID() const { return fDialogID.GetValue(); }
    void SetDialogID(const CStr255_AC& dialogID) { fDialogID.SetValue(dialogID); }
    int32_t GetNachrichtenNummer() const { return fNachrichtenNummer.GetValue(); }
    void SetNachrichtenNummer(int32_t number) { fNachrichtenNummer.SetValue(number); }
    CHBCIBezugsnachricht& GetBezugsnachricht() { return fBezugsnachricht; }
    const CHBCIBezugsnachricht& GetBezugsnachricht() const { return fBezugsnachricht; }

    CHBCINumberString fNachrichtenGroesse;
    CHBCINumber fHBCIVersion;
    CHBCIIdentifikation fDialogID;
    CHBCINumber fNachrichtenNummer;
    CHBCIBezugsnachricht fBezugsnachricht;

private:
    void AddMembers();
};

// HNHBS: the message number; segment version 1 for every HBCI version.
class CHBCINachrichtenAbschluss : public CHBCISegment {
public:
    CHBCINachrichtenAbschluss(int32_t segmentVersion, CHBCIElement* parent);
    CHBCINachrichtenAbschluss(const CHBCINachrichtenAbschluss& other);
    ~CHBCINachrichtenAbschluss() override;

    CHBCISegment* Clone() const override;

    int32_t GetNachrichtenNummer() const { return fNachrichtenNummer.GetValue(); }
    void SetNachrichtenNummer(int32_t number) { fNachrichtenNummer.SetValue(number); }

    CHBCINumber fNachrichtenNummer;
};

// Registry factories and the registration of HNHBK and HNHBS.
CHBCISegment* CreateHBCINachrichtenKopf(int32_t segmentVersion, CHBCIElement* parent);
CHBCISegment* CreateHBCINachrichtenAbschluss(int32_t segmentVersion, CHBCIElement* parent);
void RegisterHBCINachrichtSegments();

// The message layer's answers to the segments and to the return messages;
// the kernel's start (HBCIKernelWiring) installs them.
CHBCISegmentNachrichtLink& GetHBCINachrichtSegmentLink();
CHBCIRueckmeldungNachrichtLink& GetHBCINachrichtRueckmeldungLink();

class CHBCINachricht : public CHBCIElement {
public:
    // A new message for `hbciVersion` below `parent` (its job, usually):
    // head and end created through the registry, state 0, the next serial
    // number. A missing registration throws -32515, a wrong class 100.
    CHBCINachricht(int32_t hbciVersion, CHBCIElement* parent);
    CHBCINachricht(const CHBCINachricht&) = delete;
    CHBCINachricht& operator=(const CHBCINachricht&) = delete;
    // Detaches and releases every segment, deletes signatures and answer.
    ~CHBCINachricht() override;

    // Head, end and every mandatory body segment available.
    bool IsAvailable() const override;
    CStr255_AC AsString() const override;
    // Reads one received message from the stream's position; see the .cpp.
    // Bad protocol data are reported as return messages; structural faults,
    // a wrong size, a dialog-id mismatch and bad signatures throw -32003;
    // missing segments 100; truncated input the stream's 301. The state
    // stays 3 after any failure.
    void Read(CRandomAccessStream_AC& stream) override;
    // Nothing: messages are written with WriteMessage.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // Head, body, signatures, envelope and end are all checked.
    bool IsValid(bool checkFlag) override;
    CHBCINachricht* GetNachricht() override;
    const CHBCINachricht* GetNachricht() const override;
    int32_t GetHBCIVersion() const override;

    virtual bool IsFlagClear(bool flag) const;
    // The next registered segment, parented here and mandatory; `start` and
    // `end` get its byte range. The caller takes the first reference.
    virtual CHBCISegment* ReadMessageSegment(CRandomAccessStream_AC& stream, int32_t& start, int32_t& end);
    // Deletes the signatures and the encryption envelope, numbers for
    // `signatureCount` signatures, prepares and writes the body into a new
    // body stream.
    virtual void PrepareBody(int32_t signatureCount);
    // Writes the whole message (state 0 only) and logs it as "OHBC". The
    // prepared body is used up by a successful write and kept after a failed
    // one. A message that was ever signed or encrypted is refused (-32003)
    // when it now has fewer signatures or no envelope, or no prepared body:
    // the sender prepares, signs and encrypts it anew. Others without a
    // prepared body are prepared unsigned here.
    virtual void WriteMessage(CRandomAccessStream_AC& output);
    // Whether a body is prepared and not yet used up by a write.
    bool HasPreparedBody() const { return fBodyStream != nullptr; }
    // The most signatures the message was given, and whether it was ever
    // encrypted: the least protection it may go out with.
    int32_t GetSignedCount() const { return fSignedCount; }
    bool WasEverEncrypted() const { return fEncryptedOnce; }
    // Detaches and releases every body segment.
    virtual void RemoveAllSegments();
    // The first body segment whose code is not HKTAN; null without.
    virtual CHBCISegment* GetFirstAuftragsSegment() const;
    virtual bool IsToBeEncrypted() const;
    virtual bool IsToBeSigned() const;
    // Whether a received message must have carried a signature / must have
    // been encrypted.
    virtual bool MustBeSigned() const;
    virtual bool MustBeEncrypted() const;
    // Whether an HTTP reply whose status reports an error is still read and
    // evaluated as this answer, given the reply's Content-Type value (upper
    // case); false: the error ends the receive.
    virtual bool AcceptsHTTPError(const CStr255_AC& contentType) const;
    // Hook after the medium filled the encryption head; empty.
    virtual void PrepareCryptHeader(CHBCIUser& user);
    // An HNSHK filled by the user's medium for that signature.
    virtual CHBCISignatureHeader* CreateSignatureHeader(CHBCIUser& user, int32_t signatureNumber);
    // Hook after the medium filled a signature head; empty.
    virtual void PrepareSignatureHeader(CHBCISignatureHeader& header, CHBCIUser& user, int32_t signatureNumber);
    // Adds one signature of `user` (heads in call order).
    virtual void Sign(CHBCIUser& user);
    // Lets the media drop every prepared signature; never fails.
    virtual void ResetSignatures();
    // Encrypts head-less body and signatures into HNVSK/HNVSD.
    virtual void Encrypt(CHBCIUser& user);
    // Decrypts the received HNVSD into `output`.
    virtual void Decrypt(CRandomAccessStream_AC& output);
    // Every signature over [from, to) of the stream; true when all verify.
    virtual bool VerifySignatures(CRandomAccessStream_AC& stream, int32_t from, int32_t to);
    virtual bool IsDialogInitNachricht() const;
    // PrepareOnce and Write of every body segment that is not HKTAN.
    virtual void WriteAuftragsSegmente(CRandomAccessStream_AC& output);
    virtual void SetHBCIVersion(int32_t version);
    // State 5.
    virtual void Evaluate();
    // NewAntwortNachricht, kept (replacing an earlier answer); none throws 100.
    virtual CHBCIAntwortNachricht* CreateAntwortNachricht();
    // Execution status and error texts of a segment or item (defined with
    // the answer message).
    virtual int32_t GetInternExecutionStatus(int32_t segmentNumber, const CHBCISegment* item) const;
    virtual int32_t GetExecutionStatus(int32_t segmentNumber, const CHBCISegment* item) const;
    virtual CStr255_AC GetErrorText(int32_t segmentNumber, const CHBCISegment* item) const;
    virtual CStr255_AC GetInternErrorText(int32_t segmentNumber, const CHBCISegment* item) const;
    // A return message with this code in the own HIRMG or any own HIRMS.
    virtual bool HasRueckmeldung(int32_t code) const;
    virtual bool CanVerifyDelivery() const;
    // Forwarded to the answer; none without one. The list returned by
    // CreateFollowUpSegments belongs to the caller.
    virtual TemplateRefAutoList_AC<CHBCISegment>* CreateFollowUpSegments();
    virtual CHBCISegment* FindAntwortSegment(const CHBCISegment& orderSegment);
    virtual const CHBCISegment* FindAntwortSegment(const CHBCISegment& orderSegment) const;
    virtual CHBCISegment* FindAntwortSegmentByIndex(const CHBCISegment& orderSegment, int32_t index);
    virtual const CHBCISegment* FindAntwortSegmentByIndex(const CHBCISegment& orderSegment, int32_t index) const;
    virtual CHBCISegment* FindAntwortSegmentByCode(const CStr255_AC& code, int32_t index);
    virtual const CHBCISegment* FindAntwortSegmentByCode(const CStr255_AC& code, int32_t index) const;
    // Descriptions of the non-HKTAN body segments, each followed by CR CR.
    virtual std::string GetAuftragsBeschreibung() const;
    virtual std::string GetAuftragsKurzBeschreibung();
    // Whether the body admits `segment`; false in the base.
    virtual bool IsSegmentAllowed(CHBCISegment* segment);
    // A new answer for this message: a CHBCIAntwortNachricht for the
    // message's HBCI version, below this message's parent, answering it
    // (defined with the answer message).
    virtual CHBCIAntwortNachricht* NewAntwortNachricht();
    // Files the kernel's own return message (taking ownership; null is
    // ignored) at message level / for a segment number / for a body index.
    virtual void AddRueckmeldung(CHBCIRueckmeldung* rm);
    virtual void AddSegmentRueckmeldung(CHBCIRueckmeldung* rm, int32_t segmentNumber);
    virtual void AddSegmentRueckmeldungByIndex(CHBCIRueckmeldung* rm, int32_t index);
    // Message status and texts (defined with the answer message).
    virtual int32_t GetInternNachrichtStatus() const;
    virtual int32_t GetNachrichtStatus() const;
    virtual CStr255_AC GetNachrichtErrorText() const;
    virtual CStr255_AC GetInternNachrichtErrorText() const;
    // The head's size text against `receivedSize`; a difference empties the
    // body and throws 9210 (-32003) with the padded received size.
    virtual void CheckNachrichtenGroesse(int32_t receivedSize);

    // A registry segment for `code` under `hbciVersion`, mandatory, child of
    // the message, not in the body. -32515 when not registered, 100 when the
    // factory gives none. The caller takes the first reference.
    CHBCISegment* CreateSegment(const char* code, int32_t hbciVersion);
    // Appends (holding a reference), numbers when asked, parents, then asks
    // IsSegmentAllowed: a refused segment stays and gets warning 3900.
    void AddSegment(CHBCISegment* segment, bool numberIt);
    void RemoveSegment(CHBCISegment* segment);
    CHBCISegment* FindSegmentByNumber(int32_t number) const;
    CHBCISegment* FindSegmentByCode(const CStr255_AC& code) const;
    void SetNachrichtennummer(int32_t number);
    // Head 1, body n+2..., end after the ends of n signatures.
    void NumberSegments(int32_t signatureCount);
    // 0 from another state resets the signatures first.
    void SetState(int32_t state);
    int32_t GetState() const { return fState; }
    // The TAN of the end of signature `signatureIndex` (1-based); empty out
    // of range, without end, or in state 0.
    CSecureStr255_AC GetTAN(int32_t signatureIndex) const;
    void CopyTAN(const CHBCINachricht& other);
    int32_t GetLaenderkennzeichen() const;
    CKreditinstitutsCode GetBankleitzahl() const;
    CStr255_AC GetBenutzerkennung() const;
    // Distinct own-account records of the non-HKTAN orders; `count` gets
    // their number, the first min(maxCount, count) go to `records`.
    void GetEigenkontoDaten(int32_t& count, int32_t maxCount, TKontoverbindungRec* records) const;

    CHBCINachrichtenKopf* GetKopf() const { return fKopf.Get(); }
    CHBCINachrichtenAbschluss* GetAbschluss() const { return fAbschluss.Get(); }
    int32_t GetSegmentCount() const { return fSegmente.GetCount(); }
    // 1-based; null out of range.
    CHBCISegment* GetSegmentAt(int32_t index) const;
    int32_t GetSignatureCount() const { return fSignaturen.GetCount(); }
    // 1-based; null out of range.
    CHBCISignature* GetSignatureAt(int32_t index) const;
    CHBCISegment* GetCryptHeader() const { return fCryptHeader.Get(); }
    bool WasEncrypted() const { return fWasEncrypted; }
    int32_t GetSerialNumber() const { return fSerialNumber; }
    CHBCIAntwortNachricht* GetAntwortNachricht() const { return fAntwort.get(); }
    // The order message of an answer; null for any other message.
    CHBCINachricht* GetAuftragsNachricht() const { return fAuftragsNachricht; }
    // The kernel's own HIRMG (null before the first) and HIRMS.
    CHBCIRueckmeldungNachricht* GetOwnHIRMG() const { return fOwnHIRMG.Get(); }
    int32_t GetOwnHIRMSCount() const { return fOwnHIRMS.GetCount(); }
    // 1-based; null out of range.
    CHBCIRueckmeldungSegment* GetOwnHIRMSAt(int32_t index) const;
    CHBCIRueckmeldungSegment* FindOwnHIRMS(int32_t segmentNumber) const;
    // After Read: whether the answer lacked an encryption (non-PIN/TAN job)
    // or a signature that MustBeEncrypted / MustBeSigned required. An answer
    // that lacks required protection must not count as the bank's verdict
    // that orders were executed.
    bool IsMissingRequiredEncryption() const { return fMissingEncryption; }
    bool IsMissingRequiredSignature() const { return fMissingSignature; }
    bool IsSecuredAsRequired() const { return !fMissingEncryption && !fMissingSignature; }

protected:
    // The answer's constructor names the message it answers.
    void SetAuftragsNachricht(CHBCINachricht* orderMessage) { fAuftragsNachricht = orderMessage; }
    // The medium interface of `user`'s medium; -32500 without medium for a
    // non-anonymous access, 100 for an anonymous one or a medium without it.
    CHBCINachrichtenMedium& GetNachrichtenMedium(CHBCIUser& user) const;

private:
    // Prepared head or end bytes of a signature, else the segment written.
    void WriteSignatureHeads(CRandomAccessStream_AC& output) const;
    void WriteSignatureEnds(CRandomAccessStream_AC& output) const;
    int32_t SignatureHeadsApproxSize() const;
    int32_t SignatureEndsApproxSize() const;
    void DetachSegment(CHBCISegment* segment);
    // Reading a received message, stage by stage (ReadBody). The cursor is
    // the segment just read, the stream it came from and its byte range.
    struct ReadCursor {
        CRandomAccessStream_AC* stream = nullptr;
        CRefCountingPtr_AC<CHBCISegment> segment;
        int32_t start = 0;
        int32_t end = 0;
    };
    void ReadBody(CRandomAccessStream_AC& input);
    void ReadNext(ReadCursor& cursor);
    void ReadKopf(ReadCursor& cursor);
    // HNVSK HNVSD HNHBS: decrypts and leaves the cursor on the first plain
    // segment; answers the input position after the HNHBS.
    int32_t ReadEncryptedPart(ReadCursor& cursor);
    // Answers the end of the last signature head (the signed range's start).
    int32_t ReadSignatureHeads(ReadCursor& cursor);
    void ReadBodySegments(ReadCursor& cursor);
    // Answers the number of signature ends read.
    int32_t ReadSignatureEnds(ReadCursor& cursor);
    void TakeAbschluss(ReadCursor& cursor);
    void ReportMissingProtection();
    bool EverySignatureClosed(int32_t endsRead) const;
    void LogIncoming(CRandomAccessStream_AC& input) const;
    void LogBody(CRandomAccessStream_AC& body) const;

    std::unique_ptr<TempHBCISecByteBlockStream> fBodyStream;
    CRefCountingPtr_AC<CHBCIRueckmeldungNachricht> fOwnHIRMG;
    TemplateRefAutoList_AC<CHBCIRueckmeldungSegment> fOwnHIRMS;
    int32_t fState = HBCINachrichtState::kNew;
    CRefCountingPtr_AC<CHBCINachrichtenKopf> fKopf;
    CRefCountingPtr_AC<CHBCINachrichtenAbschluss> fAbschluss;
    TemplateRefAutoList_AC<CHBCISegment> fSegmente;
    TemplateAutoList_AC<CHBCISignature> fSignaturen;
    CRefCountingPtr_AC<CHBCISegment> fCryptHeader;
    CRefCountingPtr_AC<CHBCISegment> fCryptData;
    std::unique_ptr<CHBCIAntwortNachricht> fAntwort;
    int32_t fSerialNumber;
    bool fWasEncrypted = false;
    // Where the HNVSD starts in an encrypted body stream (for the log).
    int32_t fCryptDataOffset = -1;
    // The decrypted bytes of a received message; the signatures read point
    // into them.
    std::unique_ptr<TempHBCISecByteBlockStream> fPlainStream;
    CHBCINachricht* fAuftragsNachricht = nullptr;
    bool fMissingEncryption = false;
    bool fMissingSignature = false;
    int32_t fSignedCount = 0;
    bool fEncryptedOnce = false;
};

// The outgoing order message: admits order segments only and lets the
// medium complete signature and encryption heads.
class CHBCIAuftragsNachricht : public CHBCINachricht {
public:
    CHBCIAuftragsNachricht(int32_t hbciVersion, CHBCIElement* parent);
    ~CHBCIAuftragsNachricht() override;

    bool IsSegmentAllowed(CHBCISegment* segment) override;
    // An encryption head must exist (else 100).
    void PrepareCryptHeader(CHBCIUser& user) override;
    void PrepareSignatureHeader(CHBCISignatureHeader& header, CHBCIUser& user, int32_t signatureNumber) override;
};

// The PayPal client as the kernel sees it: a job that the application
// creates, fills, queues and executes like a bank's, a bank access with bank
// code "PayPal", an order message that carries exactly one request of the
// service and nothing else, and an answer message that turns the service's
// reply into the kernel's answer model (an answer segment with the return
// messages HIRMG and HIRMS that a bank would have sent).
//
// The run knows no dialog initialisation, synchronisation or dialog end:
// it connects, sends each message and reads its answer, and disconnects.
// Requests go by HTTPS POST to one of four endpoints (live or sandbox,
// signature or certificate credentials), settings of the kernel that
// default to the service's published hosts. With certificate credentials
// (procedure 5001) the connection presents the access's API certificate
// and key, kept in the password store, as TLS client certificate; without
// one the run fails with -32508 before it connects.
//
// The API credentials reach the protocol only masked: the request is logged
// with Username, Password and Signature replaced by "x".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "CHBCIJob.h"
#include "CHBCISegment.h"
#include "CHBCIUser.h"
#include "HBCIKernelWiring.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCINachricht.h"
#include "UHBCIRueckMeldungen.h"

class CHBCIDialog;

namespace PayPalErr {
inline constexpr int32_t kCredentialsMismatch = -32508; // also: no API certificate for 5001
inline constexpr int32_t kNoPayPalUser = -32512;
} // namespace PayPalErr

// The endpoint URL for live or sandbox and for signature (procedure 5000)
// or certificate credentials; SetPayPalEndpoint with an empty URL restores
// the default. Path "/2.0/".
CStr255_AC GetPayPalEndpoint(bool live, bool signatureCredentials);
void SetPayPalEndpoint(bool live, bool signatureCredentials, const CStr255_AC& url);

// Where the API certificate of a certificate access lies: the password
// store's generic entry of this service, its account the API user name; its
// secret the certificate and its unencrypted private key in PEM form.
inline constexpr const char* kPayPalCertificateService = "Zentavo PayPal API certificate";

class CPayPalUser : public CHBCIUser {
public:
    CPayPalUser(const CStr255_AC& userID, int16_t procedure);
    ~CPayPalUser() override;

    // Copies of the attached medium's values: -32500 without medium, 100
    // for a medium of another kind.
    CSecureStr255_AC GetSignature() const;
    CSecureStr255_AC GetPassword() const;
    const CStr255_AC& GetApiUserName() const { return fApiUserName; }

private:
    CStr255_AC fApiUserName;
};

class CPayPalAntwortSegment;
class CPayPalAntwortNachricht;

// Base of the requests. Built with the request's method name as segment
// code and version 93; its one-time preparation copies the credentials
// from the job's PayPal access when the request carries them (-32512 when
// the job has none). The request writes its own document as its body.
class CPayPalAuftragsSegment : public CHBCIAuftragsSegment {
public:
    static constexpr int32_t kSegmentVersion = 93;

    CPayPalAuftragsSegment(CHBCIElement* parent, const char* segmentCode);
    ~CPayPalAuftragsSegment() override;

    int32_t GetApproxDataSize() const override;
    // A request is no HBCI segment on the wire: its head (a method name
    // longer than a segment code may be) is never written, so only what the
    // subclass writes is checked, by the subclass; true here.
    bool IsValid(bool checkFlag) override;
    void Prepare() override;
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    virtual bool NeedsCredentials() const;
    virtual void SetCredentials(const CPayPalUser& user);
    // The answer segment of this request, parented to `answer`; the caller
    // takes the first reference.
    virtual CPayPalAntwortSegment* NewAntwortSegment(CPayPalAntwortNachricht& answer) = 0;
};

// Base of the answers: reads the whole reply body (the subclass) and files
// the return messages through AddStatusRueckmeldungen.
class CPayPalAntwortSegment : public CHBCIAntwortSegment {
public:
    CPayPalAntwortSegment(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    ~CPayPalAntwortSegment() override;

    int32_t GetApproxDataSize() const override;
    // As for the request: the subclass checks what it read; true here.
    bool IsValid(bool checkFlag) override;
    CHBCISegment* Clone() const override;

    // Adds HIRMG and HIRMS to the answer message this segment belongs to:
    // with `code` above 999 HIRMG 9050 (9002:30), else 0010 (9014:`textIndex`);
    // HIRMS for the request with `code` and 9014:`textIndex`; then the
    // service's errors (AddServiceErrors). 100 without answer message or
    // job, or when the segments made are of another class.
    void AddStatusRueckmeldungen(int32_t code, int16_t textIndex);
    // Why the reply could not be read, for the protocol; empty here.
    virtual std::string GetReadFailureText() const;

protected:
    // The service's errors of the reply, each through
    // AddPayPalErrorRueckmeldungen with `hirms` and `code`; none here.
    virtual void AddServiceErrors(CHBCIRueckmeldungSegment& hirms, int32_t code);
};

// The HIRMS-level code and text index of an acknowledgement ("Failure",
// "Success", …); `hasAck` false: none was sent, and then `hasFault` tells
// whether a Fault came instead.
struct PayPalAckStatus {
    int32_t code;
    int16_t textIndex;
};
PayPalAckStatus PayPalStatusOfAck(bool hasAck, std::string_view ack, bool hasFault);

// The return messages of one error of the service into `hirms`: text
// 9014:8 below 9000, else 9014:7, "^0" the error code and "^1" the long
// message (each cut to 255 characters), in pieces of at most 80 characters
// with code 3900 below 9000, else 9900. Error code "11002" turns the first
// piece into 3040 with the continuation point (the answer segment's code and
// the decimal number of its reference object). An error without code and
// message adds nothing.
void AddPayPalErrorRueckmeldungen(CPayPalAntwortSegment& answer, CHBCIRueckmeldungSegment& hirms, int32_t code,
                                  std::string_view errorCode, std::string_view longMessage);

class CPayPalAuftragsNachricht : public CHBCIAuftragsNachricht {
public:
    CPayPalAuftragsNachricht(int32_t hbciVersion, CHBCIElement* parent);
    ~CPayPalAuftragsNachricht() override;

    bool IsValid(bool checkFlag) override;
    // The body alone: the request's own document, logged masked as "OHBC".
    void PrepareBody(int32_t signatureCount) override;
    void WriteMessage(CRandomAccessStream_AC& output) override;
    bool MustBeSigned() const override;
    bool MustBeEncrypted() const override;
    CHBCIAntwortNachricht* NewAntwortNachricht() override;

private:
    std::unique_ptr<TempHBCISecByteBlockStream> fBody;
};

class CPayPalAntwortNachricht : public CHBCIAntwortNachricht {
public:
    CPayPalAntwortNachricht(int32_t hbciVersion, CHBCIElement* parent, CHBCINachricht* orderMessage);
    ~CPayPalAntwortNachricht() override;

    // The reply body becomes the request's answer segment with its return
    // messages; the body is logged as "IHBC" in every case.
    void Read(CRandomAccessStream_AC& stream) override;
    bool IsValid(bool checkFlag) override;
    // An XML reply is read although the HTTP status reports an error.
    bool AcceptsHTTPError(const CStr255_AC& contentType) const override;
};

class CPaypalAuftragsJob : public CHBCIAuftragsJob {
public:
    static constexpr int32_t kHBCIVersion = 201;

    explicit CPaypalAuftragsJob(bool live);
    ~CPaypalAuftragsJob() override;

    void Run(CHBCIDialog& dialog) override;
    bool NeedsSignatures() override;
    bool NeedsEncryption() override;
    // One message per request, in order; the host's cancel is thrown.
    void BuildNachrichten() override;
    CHBCINachricht* NewAuftragsNachricht() override;
    bool UsesPINTAN() const override;
    bool UsesBase64() const override;
    CStr255_AC GetContentType() const override;
    // Fixes the endpoint from the procedure and live flag, then attaches the
    // access as the base does.
    void AddUser(CHBCIUser* user) override;
    // The answer with this index to the request of the reference value,
    // follow-up pages included: each of them goes in a message of its own,
    // so they are looked for in every message of the job.
    CHBCISegment* FindAntwortForRefCon(void* refCon, bool isExtern, int32_t antwortIndex) const override;
    // The service numbers no messages: a failed exchange is not followed by
    // a synchronisation, which would post a bank's messages to the service.
    // 0, the number is unknown.
    int32_t SyncNachrichtennummer(CHBCIJobDialogData& data) override;
    // Nothing the job sends is signed or encrypted, the follow-up of a
    // search included, which the kernel secures when it makes it.
    bool MustSign(const CHBCINachricht& message) const override;
    bool MustEncrypt(const CHBCINachricht& message) const override;

    bool IsLive() const { return fLive; }

private:
    // With certificate credentials the dialog's connection presents the
    // API certificate; -32508 when the password store has none.
    void PresentClientCertificate(CHBCIDialog& dialog);

    bool fLive;
};

extern "C" {
// A new PayPal job in the kernel's created jobs; null when it cannot be made
// (also when the kernel is not open).
CHBCIJob* HBCINewPayPalJob(uint8_t live);
// Adds the PayPal access (user id, procedure 5000 or 5001) to a PayPal job:
// 0; 100 for a null or other job; -32516 when the kernel is not open; a
// kernel failure's code (-32500 without an open medium); -32000 otherwise.
int32_t HBCIAddPayPalUser(CHBCIJob* job, const unsigned char* userID, int32_t procedure);
}

// The PayPal client's part of the kernel's start: the medium factory.
std::span<const HBCIKernelRegistration> PayPalKernelRegistrations();

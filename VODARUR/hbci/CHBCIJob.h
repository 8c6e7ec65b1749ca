// The job as the protocol core sees it: the root element of its order
// segments and messages (every element reaches it through GetJob), its bank
// access, its own return messages, the creation of order segments through
// the segment registry and the limits by which an order job groups its
// orders into messages. The banking kernel derives the running job (dialog,
// messages, signing) from these classes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CHBCIElement.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIJobAccess.h"
#include "CHBCISegment.h"
#include "CHBCIUser.h"
#include "CStr255_AC.h"
#include "MRefCountable_AC.h"
#include "TemplateList_AC.h"

class CHBCINachricht;
class CHBCIRueckmeldung;
class CHBCIAuftragsSegmentCollector;
class CHBCISammlerCollector;

// Security procedure codes of PIN/TAN: 32 to 35 and 40 to 43.
constexpr bool IsPINTANProcedureCode(int32_t procedure)
{
    return (procedure >= 32 && procedure <= 35) || (procedure >= 40 && procedure <= 43);
}

// Limits of one order message, from what the bank's parameters give.
// Message size: kilobytes * 1024 - 3072; none (0 or below) gives
// kHBCINoMessageSizeLimit; a size beyond the 32-bit range is capped there too.
inline constexpr int32_t kHBCINoMessageSizeLimit = 2147479552; // 0x7FFFF000
inline constexpr int32_t kHBCIDefaultMaxAuftraege = 995;
int32_t HBCIMessageSizeLimitFromKB(int32_t maxKilobytes);
// Orders of one code per message / single items per collective order:
// 0, the not-available marker (INT32_MIN), negative values and values above
// 995 give 995.
int32_t HBCIMaxAuftraegeFromBank(int32_t bankValue);

// Error codes of the order job.
inline constexpr int32_t kHBCIErrNotEnoughTANs = -32517;
inline constexpr int32_t kHBCIRueckmeldungNotEnoughTANs = 9900;
inline constexpr int16_t kHBCITextNotEnoughTANs = 25; // 9002/25: "^0" needed, "^1" available

class CHBCIJob : public CHBCIElement, public virtual CHBCIJobAccess {
public:
    // hbciVersion: 201, 210, 220 or 300.
    explicit CHBCIJob(int32_t hbciVersion);
    CHBCIJob(const CHBCIJob&) = delete;
    CHBCIJob& operator=(const CHBCIJob&) = delete;
    // Releases the segment-level and message-level return messages, then
    // the order segments and the bank access.
    ~CHBCIJob() override;

    // A job is always available, has no text form, reads and writes
    // nothing and has size 0; it is valid when a bank access is set.
    bool IsAvailable() const override;
    CStr255_AC AsString() const override;
    void Read(CRandomAccessStream_AC& stream) override;
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    bool IsValid(bool checkFlag) override;
    CHBCIJob* GetJob() override;
    const CHBCIJob* GetJob() const override;
    int32_t GetHBCIVersion() const override;

    // Whether the bank access uses a PIN/TAN procedure; false without one.
    bool UsesPINTAN() const override;
    // Whether `message` gets signatures / is encrypted (for an answer:
    // whether it must have been); the base asks the message itself.
    virtual bool IsNachrichtToBeSigned(const CHBCINachricht& message) const;
    virtual bool IsNachrichtToBeEncrypted(const CHBCINachricht& message) const;
    // Files `rm` (taking ownership) in the job's own HIRMG, made through the
    // registry for the job's HBCI version on first use. Null does nothing.
    virtual void AddGlobalRueckmeldung(CHBCIRueckmeldung* rm);
    // Files `rm` (taking ownership) in the job's own HIRMS for that segment
    // number, made on first use; kHBCISegmentNumberNotAvailable files it as
    // AddGlobalRueckmeldung does. Null does nothing.
    virtual void AddSegmentRueckmeldung(CHBCIRueckmeldung* rm, int32_t segmentNumber);
    // The order segment for `segmentCode` in the highest version the job can
    // use: the version the bank's parameters give (BankSegmentVersion), then
    // the version registered for the job's HBCI version, then the registered
    // versions from the highest down. The job becomes its parent, it is
    // mandatory and unadopted (the caller takes the first reference). Null
    // when no version can be created.
    CHBCIAuftragsSegment* NewAuftragsSegment(const CStr255_AC& segmentCode) override;
    // Appends `segment` to the job's orders (holding a reference) and makes
    // the job its parent. Null does nothing.
    virtual void AddAuftragsSegment(CHBCIAuftragsSegment* segment);
    // With index 1 the first order with that reference object and flag;
    // with another index the first such order that has at least that many
    // answers. Null when none.
    virtual CHBCIAuftragsSegment* FindAuftragsSegment(void* refCon, bool isExtern, int32_t antwortIndex) const;
    // The answer with that index of the order FindAuftragsSegment finds;
    // null when either is missing.
    virtual CHBCISegment* FindAntwortForRefCon(void* refCon, bool isExtern, int32_t antwortIndex) const;
    // The segment version of `segmentCode` that the bank's parameters
    // offer; 0 when they name none. The base knows no parameters.
    virtual int32_t BankSegmentVersion(const CStr255_AC& segmentCode) const;

    // The job's bank access; null without one.
    CHBCIUser* GetUser() const override { return fUser.Get(); }
    // Takes a reference to `user` (null removes the access).
    void SetUser(CHBCIUser* user);
    // The security medium of the bank access; null without access or
    // medium. The returned pointer holds its own reference.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> GetSicherheitsMedium() const override;
    // UsesPINTAN, answered from the procedure code.
    bool IsPINTANJob() const override;

    int32_t GetErrorCode() const { return fErrorCode; }
    void SetErrorCode(int32_t code) { fErrorCode = code; }

    int32_t GetAuftragsSegmentCount() const { return fAuftragsSegmente.GetCount(); }
    // 1-based; null outside 1..count.
    CHBCIAuftragsSegment* GetAuftragsSegmentAt(int32_t index) const;

    // The job's own HIRMG (null before the first message-level return
    // message) and its HIRMS for a segment number (null when none).
    CHBCISegment* GetJobHIRMG() const { return fJobHIRMG.Get(); }
    CHBCISegment* GetJobHIRMS(int32_t segmentNumber) const;
    int32_t GetJobHIRMSCount() const { return fJobHIRMSList.GetCount(); }

protected:
    int32_t fHBCIVersion;
    CRefCountingPtr_AC<CHBCIUser> fUser;
    TemplateRefAutoList_AC<CHBCIAuftragsSegment> fAuftragsSegmente;
    CRefCountingPtr_AC<CHBCISegment> fJobHIRMG;
    TemplateRefAutoList_AC<CHBCISegment> fJobHIRMSList;
    int32_t fErrorCode = 0;
};

// The job that carries the application's orders and groups them into
// messages within the bank's limits.
class CHBCIAuftragsJob : public CHBCIJob, public CHBCIAuftragsJobAccess {
public:
    explicit CHBCIAuftragsJob(int32_t hbciVersion);
    ~CHBCIAuftragsJob() override;

    // Byte budget of one message; the base: no limit from the bank
    // (kHBCINoMessageSizeLimit).
    virtual int32_t GetMaxNachrichtenGroesse() const;
    // Most orders of the segment's kind in one message; the base: 995.
    int32_t GetMaxAuftraege(const CHBCIAuftragsSegment& segment) const override;
    // Most single items in one collective order of that kind; the base: 995.
    int32_t GetMaxSammlerPosten(const CHBCISammlerAuftrag& sammler) const override;

    using CollectorList = std::vector<std::unique_ptr<CHBCIAuftragsSegmentCollector>>;

    // Distributes the job's orders: orders that travel in collective orders
    // go to collective-order collectors, the others and then the collective
    // orders to order-segment collectors (each of which becomes one
    // message); asks the host whether to cancel after each step (its code
    // is thrown). When the collectors need more TANs (one per TAN-per-order
    // collector) than the PIN/TAN medium can give, reports 9900 (9002/25)
    // and throws -32517; otherwise the medium counts them as used.
    // Appends the collectors to `collectors` in message order.
    void CollectAuftragsSegmente(CollectorList& collectors);
};

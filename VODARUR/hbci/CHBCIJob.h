// The job as the protocol core sees it: the root element of its order
// segments and messages (every element reaches it through GetJob), its bank
// access, its own return messages, the creation of order segments through
// the segment registry and the limits by which an order job groups its
// orders into messages. The banking kernel derives the running job (dialog,
// messages, signing) from these classes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CException_AC.h"
#include "CHBCIElement.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIJobAccess.h"
#include "CHBCISegment.h"
#include "CHBCIUser.h"
#include "CStr255_AC.h"
#include "MRefCountable_AC.h"
#include "TemplateList_AC.h"
#include "UHBCINachricht.h"

class CException_AC;
class CHBCIDialog;
class CHBCINachricht;
class CHBCIPINTANHelper;
class CHBCIRueckmeldung;
class CHBCIAuftragsSegmentCollector;
class CHBCISammlerCollector;
class CHBCIBPDGeschaeftsVorfall;
class CHBCITAN2SchrittSegment;
class CHBCITAN2SchrittAntwortSegment;
class CHBCITAN2SchrittVerfahrensParameter;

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

// The record of one dialog run: the dialog, the dialog id ("0" until the
// first answer names one) and the message counter of the dialog.
struct CHBCIJobDialogData {
    CHBCIDialog* dialog = nullptr;
    CStr255_AC dialogID = CStr255_AC("0");
    int32_t counter = 0;
};

// Creates the connection of a job's dialog; the kernel's transport layer
// installs it. Null answers 100 from NewDialog.
using HBCIDialogFactory = CHBCIDialog* (*)(CHBCIJob& job, const CStr255_AC& bankAddress);
HBCIDialogFactory SetHBCIDialogFactory(HBCIDialogFactory factory);

// Checks the server address of a job whose bank access was just added and
// may change it (the kernel's known addresses); installed by the kernel,
// none by default. Its failures pass out of AddUser.
using HBCIJobAddressCheck = void (*)(CHBCIJob& job);
HBCIJobAddressCheck SetHBCIJobAddressCheck(HBCIJobAddressCheck check);

// The kernel's own product name and version, sent in every HKVVB; set by the
// kernel's open.
void SetHBCIProductIdentification(const CStr255_AC& name, const CStr255_AC& version);
CStr255_AC GetHBCIProductName();
CStr255_AC GetHBCIProductVersion();

class CHBCIJob : public CHBCIElement, public virtual CHBCIJobAccess {
public:
    using CHBCIJobDialogData = ::CHBCIJobDialogData;
    using CHBCIElement::ReportError;

    // hbciVersion: 201, 210, 220 or 300; bankAddress: host name or URL of
    // the bank's server.
    explicit CHBCIJob(int32_t hbciVersion, const CStr255_AC& bankAddress = CStr255_AC());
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
    virtual bool MustSign(const CHBCINachricht& message) const;
    virtual bool MustEncrypt(const CHBCINachricht& message) const;

    // The dialog run (UHBCIJob.cpp).
    // False only for jobs that talk to no bank.
    virtual bool IsBankJob() const;
    // The last message number the bank processed, asked in a dialog of its
    // own (mode 1); 0 when it could not be learnt.
    virtual int32_t SyncNachrichtennummer(CHBCIJobDialogData& data);
    // The dialog loop on the dialog thread: opening, orders, end, closing.
    virtual void Run(CHBCIDialog& dialog);
    // A new connection for this job (the installed factory); 100 without.
    virtual CHBCIDialog* NewDialog();
    // Some order message must be signed / encrypted; without order messages
    // the init message decides.
    virtual bool NeedsSignatures();
    virtual bool NeedsEncryption();
    // The dialog-initialisation message of this job (UHBCIDialogSpezifikation).
    virtual CHBCINachricht* NewDialogInitNachricht();
    // Distributes the order segments into order messages; nothing here.
    virtual void BuildNachrichten();
    virtual CHBCINachricht* NewAuftragsNachricht();
    virtual bool UsesBase64() const;
    virtual CStr255_AC GetContentType() const;
    virtual bool IsEmpty() const;
    // Attaches a medium for the job's HBCI version when the access has none
    // and makes it the job's bank access / appends it to the signers; the
    // bank access's address is then checked (SetHBCIJobAddressCheck).
    virtual void AddUser(CHBCIUser* user);
    virtual void AddSigner(CHBCIUser* user);

    // Preparation on the main thread.
    // Clears the error code, builds and prepares the messages; answers
    // IsValid.
    bool Prepare();
    void PrepareNachrichten(bool withInit);
    // Prepares, signs (when it must) the init message with the bank access.
    void PrepareDialogInitNachricht();
    void SignAll();
    void SignBy(CHBCIUser& signer);
    // Signs `message` by every signer when it must be signed.
    void SignNachricht(CHBCINachricht& message);
    void SignNachrichtBy(CHBCINachricht& message, CHBCIUser& signer);
    void EncryptNachrichten(bool withInit);
    void ResetSignatures();
    // The message made ready to be written again with the protection it had:
    // prepared, signed by every signer and encrypted anew as the job decides.
    void PrepareAgain(CHBCINachricht& message);
    void ReportAuftragsStatus(int32_t code);
    // Turns a failure into return messages: on `message` (9000 when its
    // outcome is unknown, 9900 otherwise), else to the host as 9900.
    void ReportError(CHBCINachricht* message, const CException_AC& failure);
    // A message that stays unsent after the run stopped: it is told why
    // (the stopping failure, or the bank's refusal of the dialog in the
    // bank's words; when it stopped before anything was sent, that a
    // message could not be made) and its prepared signatures are dropped.
    void ReportNotSent(CHBCINachricht& message);
    // Every init, order and end answer in turn, true at the first that has it.
    bool HasRueckmeldung(int32_t code) const;
    // An error (9000-9999) for the init message's segment `segmentCode` at
    // (de, gd); gd 0 means the data element without group element.
    bool HasErrorForSegment(const CStr255_AC& segmentCode, int32_t de, int32_t gd) const;
    // Every segment, head, end and signature of the init message executed;
    // `strict` also asks the message's own and its answer's statuses.
    bool IsDialogInitOK(bool strict) const;
    int32_t GetBPDVersion() const;
    int32_t GetUPDVersion() const;

    CHBCINachricht* GetDialogInitNachricht();
    CHBCINachricht* GetDialogEndeNachricht() const { return fEndeNachricht.get(); }
    int32_t GetNachrichtenCount() const { return fNachrichten.GetCount(); }
    CHBCINachricht* GetNachrichtAt(int32_t index) const;
    int32_t GetSignerCount() const { return fSigners.GetCount(); }
    // 1-based; null outside 1..count.
    CHBCIUser* GetSignerAt(int32_t index) const
    {
        return index >= 1 && index <= fSigners.GetCount() ? fSigners.At(index) : nullptr;
    }
    const CStr255_AC& GetBankAddress() const { return fBankAddress; }
    void SetBankAddress(const CStr255_AC& address) { fBankAddress = address; }
    void SetReconnectBeforeNextNachricht(bool value) { fReconnectBeforeNext = value; }
    bool GetReconnectBeforeNextNachricht() const { return fReconnectBeforeNext; }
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
    // Whether the job's orders take their options from the bank's
    // parameters; a job that writes SEPA files for no bank answers false.
    virtual bool UsesBankParameters() const { return true; }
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

    // Two-step TAN in the send loop (UHBCIJob.cpp).
    // Process 1: the order hash goes ahead in a TAN message of its own, the
    // order follows with the TAN. Process 2: the order travels with an
    // HKTAN of process 4, the TAN follows in an HKTAN of process 2.
    void RunTANProzess1(CHBCIJobDialogData& data, CHBCINachricht& order);
    void RunTANProzess2(CHBCIJobDialogData& data, CHBCINachricht& order);
    // One TAN step for `order`; `hktan` gets the HKTAN sent (none when no
    // message was made). The base sends one TAN message.
    virtual void SendTANSchritt(CHBCIJobDialogData& data, int32_t prozess, CHBCINachricht& order,
                                CRefCountingPtr_AC<CHBCITAN2SchrittSegment>& hktan);
    // One TAN message bound to `order`, holding only the HKTAN. When the
    // bank executed the HKTAN the PIN/TAN interface makes it the current
    // TAN step with `tanNeeded`. Answers the HKTAN's execution status.
    int32_t SendTANNachricht(CHBCIJobDialogData& data, int32_t prozess, CHBCINachricht& order,
                             CRefCountingPtr_AC<CHBCITAN2SchrittSegment>& hktan, bool tanNeeded);
    // Builds the HKTAN for `prozess` from the bank's two-step parameters and
    // adds it, numbered, to `target`. The target holds it.
    CHBCITAN2SchrittSegment* NewTANSegment(int32_t prozess, CHBCINachricht& target, CHBCINachricht& order);
    virtual void SetTANListennummer(int32_t prozess, const CHBCITAN2SchrittVerfahrensParameter& parameter,
                                    CHBCITAN2SchrittSegment& hktan);
    void SetTANMedium(int32_t prozess, const CHBCITAN2SchrittVerfahrensParameter& parameter,
                      CHBCITAN2SchrittSegment& hktan);
    // The segment the TAN step is for: the message's first segment other
    // than HKTAN; null without.
    virtual CHBCISegment* GetTANBezugsSegment(const CHBCINachricht& order) const;
    // Whether the HITAN matches the HKTAN's order hash; with `withHashFlag`
    // the bank's parameters of the HKTAN's version decide whether both must
    // carry it (-32503 without them), otherwise neither may.
    bool CheckAuftragsHash(const CHBCITAN2SchrittSegment& hktan, const CHBCITAN2SchrittAntwortSegment& hitan,
                           bool withHashFlag) const;
    // Carries the outcome of the TAN step (`tanMessage`, or none when it
    // was never sent) into the answer of `order`.
    void MergeTANAntwort(CHBCINachricht& order, CHBCINachricht* tanMessage);
    // Files 9900 (9002/1) with `parameter` as the job's verdict on a TAN step
    // after `answer` dropped its return messages, and fails with -32003.
    [[noreturn]] void FailTANStep(CHBCIAntwortNachricht* answer, const CStr255_AC& parameter);
    // Every segment of `message` tells the host it is not executed yet.
    void ReportSegmentsPending(CHBCINachricht& message);

protected:
    // The steps of the dialog run.
    void Connect(CHBCIJobDialogData& data);
    void OpenDialog(CHBCIJobDialogData& data);
    void SendInitNachricht(CHBCIJobDialogData& data);
    void SendNachrichten(CHBCIJobDialogData& data, bool& ok);
    void SendAuftragsNachricht(CHBCIJobDialogData& data, CHBCINachricht& message);
    void SendAndReceive(CHBCIJobDialogData& data, CHBCINachricht& message);
    void SendDialogEnde(CHBCIJobDialogData& data);
    // Status line `group`/`index` with "^0".."^2" replaced, for the access.
    void StatusLine(int16_t group, int16_t index, bool detail, const CStr255_AC& p0 = CStr255_AC(),
                    const CStr255_AC& p1 = CStr255_AC(), const CStr255_AC& p2 = CStr255_AC()) const;
    // A new order message holding `segments` (a follow-up or continuation
    // list), prepared, signed and encrypted; null without segments.
    CHBCINachricht* NewNachrichtFor(TemplateRefAutoList_AC<CHBCISegment>* segments);
    CHBCINachricht* NewFolgeNachricht(CHBCINachricht& message);
    CHBCINachricht* NewFortsetzungsNachricht(CHBCINachricht& message);
    // Prepares, signs and encrypts a dialog message as the job decides.
    void SecureNachricht(CHBCINachricht& message);
    // The same for an order or TAN message: prepared for every signer,
    // signed by each and encrypted as the job decides.
    void SecureForSigners(CHBCINachricht& message);
    bool AnyNachrichtNeeds(bool (CHBCIJob::*rule)(const CHBCINachricht&) const);
    // The PIN/TAN interface of the access's medium; null when there is none.
    CHBCIPINTANHelper* GetPINTANHelper() const;
    // Whether the message can be checked against the bank's last message
    // number (order messages can, init and end messages cannot).
    bool CanCheckByNummer(const CHBCINachricht& message) const;
    // Notes why the run stops, once: a failure with its own code stands for
    // itself; otherwise the bank's refusal in `message`'s answer, if it sent
    // one.
    void NoteStop(const CException_AC* failure, const CHBCINachricht* message);

    int32_t fHBCIVersion;
    CRefCountingPtr_AC<CHBCIUser> fUser;
    TemplateRefAutoList_AC<CHBCIUser> fSigners;
    TemplateRefAutoList_AC<CHBCIUser> fSignedBy;
    TemplateRefAutoList_AC<CHBCIAuftragsSegment> fAuftragsSegmente;
    std::unique_ptr<CHBCINachricht> fInitNachricht;
    TemplateAutoList_AC<CHBCINachricht> fNachrichten;
    std::unique_ptr<CHBCINachricht> fEndeNachricht;
    bool fReconnectBeforeNext = false;
    // The TAN messages of the current TAN step; freed when the step ends.
    TemplateAutoList_AC<CHBCINachricht> fTANNachrichten;
    CRefCountingPtr_AC<CHBCISegment> fJobHIRMG;
    TemplateRefAutoList_AC<CHBCISegment> fJobHIRMSList;
    int32_t fErrorCode = 0;
    CStr255_AC fBankAddress;
    // Why the current run stopped (see NoteStop); cleared when it starts.
    bool fStopped = false;
    std::optional<CException_AC> fStopFailure;
    CStr255_AC fStopRefusal;
};

// The job that carries the application's orders and groups them into
// messages within the bank's limits.
class CHBCIAuftragsJob : public CHBCIJob, public CHBCIAuftragsJobAccess {
public:
    explicit CHBCIAuftragsJob(int32_t hbciVersion, const CStr255_AC& bankAddress = CStr255_AC());
    ~CHBCIAuftragsJob() override;

    // Distributes the orders into order messages (CollectAuftragsSegmente),
    // one message per collector.
    void BuildNachrichten() override;
    // No order segment.
    bool IsEmpty() const override;

    // Byte budget of one message; the base: no limit from the bank
    // (kHBCINoMessageSizeLimit).
    virtual int32_t GetMaxNachrichtenGroesse() const;
    // Most orders of the segment's kind in one message; the base: 995.
    int32_t GetMaxAuftraege(const CHBCIAuftragsSegment& segment) const override;
    // Most single items in one collective order of that kind: what the
    // bank's parameters of its code and version allow, else 995.
    int32_t GetMaxSammlerPosten(const CHBCISammlerAuftrag& sammler) const override;
    const CHBCIBPDGeschaeftsVorfall* FindParameterOf(const CHBCIAuftragsSegment& segment) const;
    // The highest version of the code's parameter segment in the user's
    // bank's parameters; 0 without user or such a segment.
    int32_t BankSegmentVersion(const CStr255_AC& segmentCode) const override;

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

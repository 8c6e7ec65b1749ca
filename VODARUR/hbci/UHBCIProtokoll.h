// The bank's status protocol: for each message or order it received from
// the customer, the return message it gave and when. The kernel asks for it
// with the order HKPRO; the bank answers with one HIPRO per entry; its
// parameters for this transaction are HIPROS.
//
// Two kernel entries serve the host: HBCIRunProtokollAnforderung runs one
// HKPRO in a job of its own and hands out the job, HBCIGetProtokollEintrag
// reads the job's entries one by one (1, 2, 3, ... until -32511).
#pragma once

#include <cstdint>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCISegment.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "UHBCIRueckMeldungen.h"

class CHBCIJob;
class CHBCIAuftragsJob;
class CHBCIProtokollAnforderung;

// No status-protocol entry with the asked index.
inline constexpr int32_t kHBCIErrNoProtokollEintrag = -32511;
// The reference object by which the entries find the HKPRO in its job.
inline constexpr uintptr_t kHBCIProtokollRefCon = 1;

// The visitor operation for status-protocol orders. A visitor over order
// segments that wants to see them derives from this as well.
class CHBCIProtokollAnforderungVisitor {
public:
    virtual ~CHBCIProtokollAnforderungVisitor() = default;
    virtual void VisitProtokollAnforderung(CHBCIProtokollAnforderung& order) = 0;
};

// HKPRO: the status-protocol order; from segment version 3 on with a date
// range, always with the maximum number of entries and the continuation
// point.
class CHBCIProtokollAnforderung : public CHBCIAufsetzSegment {
public:
    static constexpr const char* kSegmentCode = "HKPRO";

    CHBCIProtokollAnforderung(CHBCIElement* parent, int32_t segmentVersion);
    CHBCIProtokollAnforderung(const CHBCIProtokollAnforderung& other);
    CHBCIProtokollAnforderung& operator=(const CHBCIProtokollAnforderung&) = delete;
    ~CHBCIProtokollAnforderung() override;

    CHBCISegment* Clone() const override;
    // Calls VisitProtokollAnforderung when the visitor offers it.
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    // Whether the segment version carries the date range on the wire.
    bool HasDateRange() const { return fHasDateRange; }

    CHBCIDate fVonDatum;
    CHBCIDate fBisDatum;

private:
    void AddMembers();

    bool fHasDateRange;
};

// HIPRO: one entry of the status protocol.
class CHBCIProtokollSegment : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = "HIPRO";

    CHBCIProtokollSegment(CHBCIElement* parent, int32_t segmentVersion);
    CHBCIProtokollSegment(const CHBCIProtokollSegment& other);
    CHBCIProtokollSegment& operator=(const CHBCIProtokollSegment&) = delete;
    ~CHBCIProtokollSegment() override;

    CHBCISegment* Clone() const override;

    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    // "date time text": the date and time in their display forms and the
    // return message's text, cut after 255 characters.
    CStr255_AC GetEintragText() const;

    CHBCIBezugsnachricht fBezugsnachricht;
    CHBCINumber fBezugsSegment;
    CHBCIDate fDatum;
    CHBCITime fZeit;
    CHBCIRueckmeldung fRueckmeldung;

private:
    void AddMembers();
};

// HIPROS: the bank's parameters for HKPRO; nothing beyond the common ones,
// the security class from segment version 4 on.
class CHBCIBPDProtokollAnforderung : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIPROS";

    CHBCIBPDProtokollAnforderung(CHBCIElement* parent, int32_t segmentVersion);
    CHBCIBPDProtokollAnforderung(const CHBCIBPDProtokollAnforderung& other);
    ~CHBCIBPDProtokollAnforderung() override;

    CHBCISegment* Clone() const override;

    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
};

// Registers HKPRO, HIPRO and HIPROS (segment versions 2, 3, 4 for HBCI 2.01,
// 2.1 and FinTS 3.0) and maps HKPRO to HIPROS in the parameter data store;
// called once by the kernel's initialisation.
void RegisterHBCIProtokollSegments();

// What the status-protocol entry needs of the kernel's run machinery: the
// steps every job entry takes, each answering 0 or a kernel code (or null)
// as the kernel's own entries do. The kernel installs its implementation
// when it starts.
class CHBCIKernelJobRunner {
public:
    virtual ~CHBCIKernelJobRunner() = default;
    // Finds or creates the security medium of the bank access in the media
    // registry; false when there is none.
    virtual bool FindSicherheitsMedium(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                       const CStr255_AC& userID, uint16_t securityProcedure) = 0;
    // Ends the previous run and clears the execution list, keeping the
    // security media open.
    virtual int32_t ResetKernel() = 0;
    // A new order job in the kernel's job list, which owns it; null on
    // failure.
    virtual CHBCIAuftragsJob* NewAuftragsJob(int32_t hbciVersion, const char* bankAddress) = 0;
    virtual int32_t AddUser(CHBCIJob& job, int32_t countryCode, const char* bankCode, const char* userID,
                            const char* customerID, uint16_t securityProcedure) = 0;
    // Moves the job to the execution list.
    virtual int32_t QueueJob(CHBCIJob& job) = 0;
    // Runs every queued job in one dialog-controller run.
    virtual int32_t ExecuteQueued() = 0;
};

// Installs the runner (not owned; null removes it) and answers the previous
// one.
CHBCIKernelJobRunner* SetKernelJobRunner(CHBCIKernelJobRunner* runner);

// Kernel entry: runs one status-protocol request for the bank access.
// In: HBCI version, country code, bank code and user id (C strings),
// customer id (C string, at most 31 characters used; null or empty takes
// the user id), security procedure, bank address (C string), from-date and
// to-date (packed DMYLong values, 0 for none). Out: *job the executed job,
// which stays in the kernel's job lists with the entries until the host
// deletes it; cleared on every failure.
// Answers 0, -32516 before the kernel is started, 100 for a missing
// argument, medium, runner or job, the failing step's code, the job's error
// code (-32003 without one) when the order was not executed, another kernel
// failure's code, or -32000 for any other failure.
int32_t HBCIRunProtokollAnforderung(int32_t hbciVersion, int32_t countryCode, const char* bankCode,
                                    const char* userID, const char* customerID, uint16_t securityProcedure,
                                    const char* bankAddress, int32_t vonDatum, int32_t bisDatum, CHBCIJob** job);

// Kernel entry: entry `index` (from 1) of a job HBCIRunProtokollAnforderung
// handed out. Out: *code the entry's return-message code, text (a short
// string of 256 bytes) "date time text". Answers 0, -32516 before the
// kernel is started, 100 without job or out arguments, -32511 for an index
// without entry (0 and past the last), a kernel failure's code or -32000;
// on failure *code is 0 and the text empty.
int32_t HBCIGetProtokollEintrag(CHBCIJob* job, int32_t index, int16_t* code, unsigned char* text);

// Segments: the units of an HBCI message. A segment is a data element group
// of type '\'' whose first member is the segment head
//   code:number:version[:reference segment number]
// and which ends with '\''. Every concrete segment of the kernel derives
// from one of the bases here:
//   CHBCIAuftragsSegment        an order that a job sends
//   CHBCIAufsetzSegment         an order the bank may answer in parts
//   CHBCIBestandsAbfrage...     list queries (with or without a date range)
//   CHBCIAntwortSegment         an answer that refers to an order
//   CHBCISammlerAuftrag         a collective order that carries single items
// and, as a second base, one of the own-account mix-ins.
//
// Segments are reference counted. Several answers of a segment (execution
// status, error text, the bank's answers to an order, the answer's order)
// come from the message that holds it; the message layer answers them
// through the CHBCISegmentNachrichtLink it installs. Without a message, or
// before the message layer installed its link, the defaults apply: status 3,
// error text 9003/22, no answers.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIMVEElement.h"
#include "CStr255_AC.h"
#include "HBCIHostRecords.h"
#include "MRefCountable_AC.h"
#include "TemplateList_AC.h"

class CHBCIJob;
class CHBCIJobAccess;
class CHBCINachricht;
class CHBCISegment;
class CHBCIAuftragsSegment;
class CHBCIAntwortSegment;

// A segment number that is not available (no reference segment, no number).
inline constexpr int32_t kHBCISegmentNumberNotAvailable = INT32_MIN;

// Execution status of an order or message.
namespace HBCIExecutionStatus {
inline constexpr int32_t kNotExecuted = 0;
inline constexpr int32_t kExecuted = 1;
inline constexpr int32_t kOpen = 2;
inline constexpr int32_t kFailed = 3;
} // namespace HBCIExecutionStatus

// Localized texts the segments use (group 9002/9003 of "HBCIText").
namespace HBCISegmentText {
inline constexpr int16_t kElementGroup = 9002;
inline constexpr int16_t kMaxEntriesBelowOne = 1; // 9002/1
inline constexpr int16_t kNotExecuted = 34;       // 9002/34
inline constexpr int16_t kStatusGroup = 9003;
inline constexpr int16_t kErrorWithCode = 21;     // 9003/21, "^0" = error text of the code
inline constexpr int16_t kNoErrorText = 22;       // 9003/22
} // namespace HBCISegmentText

// The segment head: code (0-6 characters), number and version (up to 3
// digits each) and, in answers, the number of the segment it refers to.
// Written HKPRO:3:4 or, with a reference, HIRMS:4:2:3.
class CHBCISegmentHeader : public CHBCIMVEElement {
public:
    // segmentCode: a C string (null counts as empty); number and version
    // as given (0 for a new segment).
    CHBCISegmentHeader(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                       int32_t segmentNumber, int32_t segmentVersion);
    // Copies all four members.
    CHBCISegmentHeader(const CHBCISegmentHeader& other);
    CHBCISegmentHeader& operator=(const CHBCISegmentHeader&) = delete;
    ~CHBCISegmentHeader() override;

    // prefix, field name of the code element, ": ", code, "-", version, CR.
    std::string GetDescription(const std::string& prefix) const override;

    CStr255_AC GetSegmentCode() const { return fSegmentCode.GetValue(); }
    void SetSegmentCode(const CStr255_AC& code);
    int32_t GetSegmentNumber() const { return fSegmentNumber.GetValue(); }
    void SetSegmentNumber(int32_t number) { fSegmentNumber.SetValue(number); }
    int32_t GetSegmentVersion() const { return fSegmentVersion.GetValue(); }
    void SetSegmentVersion(int32_t version) { fSegmentVersion.SetValue(version); }
    // kHBCISegmentNumberNotAvailable when the head carries no reference.
    int32_t GetBezugsSegmentNumber() const { return fBezugsSegmentNumber.GetValue(); }
    void SetBezugsSegmentNumber(int32_t number) { fBezugsSegmentNumber.SetValue(number); }
    bool HasBezugsSegmentNumber() const { return fBezugsSegmentNumber.IsAvailable(); }

    CHBCIString fSegmentCode;
    CHBCINumber fSegmentNumber;
    CHBCINumber fSegmentVersion;
    CHBCINumber fBezugsSegmentNumber;

private:
    void AddMembers();
};


// What segments ask of the message that holds them. The message layer
// implements it once and installs it with SetSegmentNachrichtLink; every
// call gets the message the segment belongs to (never null).
class CHBCISegmentNachrichtLink {
public:
    virtual ~CHBCISegmentNachrichtLink() = default;

    // Error text of `segment` from the return messages of `message`.
    virtual CStr255_AC GetErrorText(const CHBCINachricht& message, const CHBCISegment& segment) const = 0;
    // Status from the kernel's own return messages.
    virtual int32_t GetInternExecutionStatus(const CHBCINachricht& message, const CHBCISegment& segment) const = 0;
    // Status from the bank's answer; 1 means executed without error.
    virtual int32_t GetExecutionStatus(const CHBCINachricht& message, const CHBCISegment& segment) const = 0;
    // Whether the first signature of `message` carries a non-empty TAN.
    // Only the fact is asked: the TAN itself never leaves the message.
    virtual bool FirstSignatureHasTAN(const CHBCINachricht& message) const = 0;
    // In the answer to `message` (the order message of `order`): the first
    // answer segment referring to the order's number; the one with that
    // answer index; any answer segment with that code and answer index.
    // Null without an answer.
    virtual CHBCISegment* FindAntwortSegment(const CHBCINachricht& message,
                                             const CHBCIAuftragsSegment& order) const = 0;
    virtual CHBCISegment* FindAntwortSegmentByIndex(const CHBCINachricht& message, const CHBCIAuftragsSegment& order,
                                                    int32_t antwortIndex) const = 0;
    virtual CHBCISegment* FindAntwortSegmentByCode(const CHBCINachricht& message, const CStr255_AC& segmentCode,
                                                   int32_t antwortIndex) const = 0;
    // For an answer segment in `answerMessage`: the segment of the order
    // message it answers whose number equals the answer's reference segment
    // number; null when the message is no answer or no segment matches.
    virtual CHBCISegment* FindAuftragsSegment(const CHBCINachricht& answerMessage,
                                              const CHBCIAntwortSegment& answer) const = 0;
    // The message's own decisions (used by jobs that do not decide
    // themselves).
    virtual bool IsToBeSigned(const CHBCINachricht& message) const = 0;
    virtual bool IsToBeEncrypted(const CHBCINachricht& message) const = 0;
};

// Installs the message layer's link for the whole process (null removes
// it) and answers the previous one. Not owned. Installed once at kernel
// initialisation, before any dialog thread runs.
CHBCISegmentNachrichtLink* SetSegmentNachrichtLink(CHBCISegmentNachrichtLink* link);
CHBCISegmentNachrichtLink* GetSegmentNachrichtLink();

class CHBCISegment : public CHBCIMVEElement, public MRefCountable_AC {
public:
    // segmentCode: a C string that lives as long as the segment's class
    // (the registry's code constants). The group gets capacity + 1 slots so
    // the head fits; the head (number 0, this version) is the first member.
    CHBCISegment(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                 int32_t segmentVersion, int32_t memberCapacity);
    // Copies the element fields, the head, the answer counter and the
    // prepared flag; the reference count starts fresh. The concrete class
    // appends its members after the head.
    CHBCISegment(const CHBCISegment& other);
    // Copies the element flags of segment and head, the segment code,
    // number and reference number, the answer counter and the prepared flag;
    // the target keeps its own segment version.
    CHBCISegment& operator=(const CHBCISegment& other);
    ~CHBCISegment() override;

    // A segment has no text form of its own: empty.
    CStr255_AC AsString() const override;
    // From the localized segment table: the segment itself gives the
    // localized segment name, a member the name of its position; a foreign
    // element an empty text.
    CStr255_AC GetFieldNameForElement(const CHBCIElement* child, bool forReport) const override;
    // Localized name, ":" and CR, then the members' descriptions with
    // "   " in front of the prefix.
    std::string GetDescription(const std::string& prefix) const override;
    CHBCISegment* GetSegment() override;
    const CHBCISegment* GetSegment() const override;

    // One-time preparation before writing (collective and SEPA orders
    // build their data here). Empty.
    virtual void Prepare();
    // Continuation index of the order; 1.
    virtual int32_t GetBezugsIndex() const;
    virtual void SetBezugsIndex(int32_t index);
    // Error text from the return messages of the segment's message;
    // 9003/22 without message.
    virtual CStr255_AC GetErrorText() const;
    // Codes other than 0 and -32003: 9003/21 with "^0" replaced by the
    // code's error text; otherwise GetErrorText.
    virtual CStr255_AC GetErrorTextForCode(int32_t code) const;
    // Status from the kernel's own return messages; 3 without message.
    virtual int32_t GetInternExecutionStatus() const;
    // Status from the bank's answer; 3 without message.
    virtual int32_t GetExecutionStatus() const;
    // Whether a return-message parameter names one of the single items of
    // a collective order; false.
    virtual bool IsEinzelPostenInSammlerForRueckmeldungsParameter(const CStr255_AC& parameter) const;
    // Tells the host the execution status of this order. With status 1 on
    // a PIN/TAN access the text is the TAN mask when the message was signed
    // with a TAN (the TAN itself is never handed out); status other than 1
    // gives GetErrorTextForCode(errorCode). A null job counts as a job
    // without bank access.
    virtual void ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode);
    virtual void* GetRefCon() const;
    virtual bool IsExternRefCon() const;
    // A new copy of the concrete segment.
    virtual CHBCISegment* Clone() const = 0;
    // Stores the bank's continuation point; nothing.
    virtual void SetAufsetzPunkt(const CStr255_AC& aufsetzPunkt);
    // An order that must follow this answer; null.
    virtual CHBCIAuftragsSegment* CreateFollowUpSegment();
    // Clone().
    virtual CHBCISegment* CloneSegment() const;

    // Runs Prepare once.
    void PrepareOnce();
    bool IsPrepared() const { return fPrepared; }

    // Field name of (data element, group element) from the localized
    // segment table; see the .cpp for the fallbacks.
    CStr255_AC GetFieldNameForPosition(int32_t de, int32_t gd, bool withSegmentName) const;
    // "de" or "de,gd" of a member; empty for the segment itself or a
    // foreign element.
    CStr255_AC GetElementPositionText(const CHBCIElement* element) const;
    // AsString of the element at (de, gd), or empty.
    CStr255_AC GetElementText(int32_t de, int32_t gd) const;
    // Localized segment name, or the code.
    CStr255_AC GetLocalizedName() const;
    // Tells the host that this order was not executed (status 0, 9002/34).
    void ReportNotExecuted(CHBCIJobAccess* job);

    CHBCISegmentHeader& GetHeader() { return fHeader; }
    const CHBCISegmentHeader& GetHeader() const { return fHeader; }
    CStr255_AC GetSegmentCode() const { return fHeader.GetSegmentCode(); }
    int32_t GetSegmentNumber() const { return fHeader.GetSegmentNumber(); }
    void SetSegmentNumber(int32_t number) { fHeader.SetSegmentNumber(number); }
    int32_t GetSegmentVersion() const { return fHeader.GetSegmentVersion(); }
    void SetSegmentVersion(int32_t version) { fHeader.SetSegmentVersion(version); }
    int32_t GetBezugsSegmentNumber() const { return fHeader.GetBezugsSegmentNumber(); }
    void SetBezugsSegmentNumber(int32_t number) { fHeader.SetBezugsSegmentNumber(number); }

    // Number of answers the bank sent for this segment so far.
    int32_t GetAntwortCounter() const { return fAntwortCounter; }
    // Counts one more answer and answers the new count.
    int32_t IncrementAntwortCounter() { return ++fAntwortCounter; }

protected:
    // Sends one status report to the host through the callback.
    void ReportStatusToHost(CHBCIJobAccess* job, int32_t status, const CStr255_AC& text);

    CHBCISegmentHeader fHeader;
    int32_t fAntwortCounter = 0;
    bool fPrepared = false;
};

// Localized name of a segment code from "HBCISegment"; the code itself when
// the table has no entry.
CStr255_AC GetLocalizedSegmentName(const CStr255_AC& segmentCode);

// The visitor over order segments. The units that define visitable orders
// add one operation per order class here; the PIN/TAN subsystem implements
// it to describe an order briefly.
class CHBCIInternSepaUeberweisung;
class CHBCIInternSepaLastschrift;
class CHBCIEinzelUeberweisung;
class CHBCIEinzelLastschrift;
class CHBCIUmbuchung;
class CHBCIEilUeberweisung;
class CHBCIUmbuchungReferenzKonto;
class CHBCILastschriftRueckgabe;
class CHBCISammelTransfer;
class CHBCIDTAUSSammlerAuftrag;
class CHBCISaldenabfrage;
class CHBCIDatumsKontoabfrage;
class CHBCINeueKontoabfrage;
class CHBCIKreditkartenKontoabfrage;
class CHBCIEinzelTerminUeberweisung;
class CHBCIBestandAbfrageEinzelTerminUeberweisung;
class CHBCILoeschungEinzelTerminUeberweisung;
class CHBCIBestandAbfrageSammelTerminTransfer;
class CHBCILoeschungTerminSammelTransfer;
class CHBCIDauerauftragUeberweisung;
class CHBCIBestandAbfrageDauerauftragUeberweisung;
class CHBCILoeschungDauerauftragUeberweisung;
class CHBCISepaDauerauftragUeberweisung;
class CHBCIBestandAbfrageSepaDauerauftragUeberweisung;
class CHBCILoeschungSepaDauerauftragUeberweisung;
class CHBCISepaEinzelUeberweisung;
class CHBCISepaEinzelEilUeberweisung;
class CHBCISepaEinzelUmbuchung;
class CHBCISepaEinzelLastschrift;
class CHBCISepaEinzelFirmenLastschrift;
class CHBCIBaseDTAZVSammelTransfer;
class CHBCIDTAZVSammlerAuftrag;
class CHBCIEuroStandardUeberweisung;
class CHBCIAuslandsUeberweisungOhneMeldeteil;
class CHBCIDepotAufstellungAbfrage;
class CHBCIFreitextMeldung;
class CHBCISepaKontoabfrageZeitraum;
class CHBCISepaKontoabfrageNeue;
class CHBCISepaSammelUeberweisung;
class CHBCISepaSammelEilUeberweisung;
class CHBCISepaSammelLastschrift;
class CHBCISepaSammelFirmenLastschrift;
class CHBCISepaEinzelTerminUeberweisung;
class CHBCISepaEinzelTerminLastschrift;
class CHBCISepaEinzelTerminCor1Lastschrift;
class CHBCISepaEinzelTerminFirmenLastschrift;
class CHBCISepaSammelTerminUeberweisung;
class CHBCISepaSammelTerminLastschrift;
class CHBCISepaSammelTerminCor1Lastschrift;
class CHBCISepaSammelTerminFirmenLastschrift;
class CHBCISepaBestandAbfrageEinzelTerminUeberweisung;
class CHBCISepaBestandAbfrageEinzelTerminLastschrift;
class CHBCISepaBestandAbfrageEinzelTerminFirmenLastschrift;
class CHBCISepaBestandAbfrageSammelTerminUeberweisung;
class CHBCISepaBestandAbfrageSammelTerminLastschrift;
class CHBCISepaBestandAbfrageSammelTerminFirmenLastschrift;
class CHBCISepaDeleteEinzelTerminUeberweisung;
class CHBCISepaDeleteEinzelTerminLastschrift;
class CHBCISepaDeleteEinzelTerminFirmenLastschrift;
class CHBCISepaDeleteSammelTerminUeberweisung;
class CHBCISepaDeleteSammelTerminLastschrift;
class CHBCISepaDeleteSammelTerminFirmenLastschrift;

class CHBCIAuftragsSegmentVisitor {
public:
    virtual ~CHBCIAuftragsSegmentVisitor() = default;
    // Stored SEPA credit transfers (IHKCCS) and direct debits (IHKCDS).
    virtual void VisitInternSepaUeberweisung(CHBCIInternSepaUeberweisung& /*order*/) {}
    virtual void VisitInternSepaLastschrift(CHBCIInternSepaLastschrift& /*order*/) {}
    // SEPA single orders (HKCCS, HKCSU, HKCUM, HKCDS, HKBDS).
    virtual void VisitSepaEinzelUeberweisung(CHBCISepaEinzelUeberweisung& /*order*/) {}
    virtual void VisitSepaEinzelEilUeberweisung(CHBCISepaEinzelEilUeberweisung& /*order*/) {}
    virtual void VisitSepaEinzelUmbuchung(CHBCISepaEinzelUmbuchung& /*order*/) {}
    virtual void VisitSepaEinzelLastschrift(CHBCISepaEinzelLastschrift& /*order*/) {}
    virtual void VisitSepaEinzelFirmenLastschrift(CHBCISepaEinzelFirmenLastschrift& /*order*/) {}
    // SEPA collective orders (HKCCM, HKCMU, HKCDD, HKBDD).
    virtual void VisitSepaSammelUeberweisung(CHBCISepaSammelUeberweisung& /*order*/) {}
    virtual void VisitSepaSammelEilUeberweisung(CHBCISepaSammelEilUeberweisung& /*order*/) {}
    virtual void VisitSepaSammelLastschrift(CHBCISepaSammelLastschrift& /*order*/) {}
    virtual void VisitSepaSammelFirmenLastschrift(CHBCISepaSammelFirmenLastschrift& /*order*/) {}
    // Dated SEPA single orders (HKCSE, HKDSE, HKDSC, HKBSE).
    virtual void VisitSepaEinzelTerminUeberweisung(CHBCISepaEinzelTerminUeberweisung& /*order*/) {}
    virtual void VisitSepaEinzelTerminLastschrift(CHBCISepaEinzelTerminLastschrift& /*order*/) {}
    virtual void VisitSepaEinzelTerminCor1Lastschrift(CHBCISepaEinzelTerminCor1Lastschrift& /*order*/) {}
    virtual void VisitSepaEinzelTerminFirmenLastschrift(CHBCISepaEinzelTerminFirmenLastschrift& /*order*/) {}
    // Dated SEPA collective orders (HKCME, HKDME, HKDMC, HKBME).
    virtual void VisitSepaSammelTerminUeberweisung(CHBCISepaSammelTerminUeberweisung& /*order*/) {}
    virtual void VisitSepaSammelTerminLastschrift(CHBCISepaSammelTerminLastschrift& /*order*/) {}
    virtual void VisitSepaSammelTerminCor1Lastschrift(CHBCISepaSammelTerminCor1Lastschrift& /*order*/) {}
    virtual void VisitSepaSammelTerminFirmenLastschrift(CHBCISepaSammelTerminFirmenLastschrift& /*order*/) {}
    // Stock queries of dated SEPA single orders (HKCSB, HKDBS, HKBBS).
    virtual void VisitSepaBestandAbfrageEinzelTerminUeberweisung(CHBCISepaBestandAbfrageEinzelTerminUeberweisung& /*order*/) {}
    virtual void VisitSepaBestandAbfrageEinzelTerminLastschrift(CHBCISepaBestandAbfrageEinzelTerminLastschrift& /*order*/) {}
    virtual void VisitSepaBestandAbfrageEinzelTerminFirmenLastschrift(CHBCISepaBestandAbfrageEinzelTerminFirmenLastschrift& /*order*/) {}
    // Stock queries of dated SEPA collective orders (HKCMB, HKDMB, HKBMB).
    virtual void VisitSepaBestandAbfrageSammelTerminUeberweisung(CHBCISepaBestandAbfrageSammelTerminUeberweisung& /*order*/) {}
    virtual void VisitSepaBestandAbfrageSammelTerminLastschrift(CHBCISepaBestandAbfrageSammelTerminLastschrift& /*order*/) {}
    virtual void VisitSepaBestandAbfrageSammelTerminFirmenLastschrift(CHBCISepaBestandAbfrageSammelTerminFirmenLastschrift& /*order*/) {}
    // Deletions of dated SEPA single orders (HKCSL, HKDSL, HKBSL).
    virtual void VisitSepaDeleteEinzelTerminUeberweisung(CHBCISepaDeleteEinzelTerminUeberweisung& /*order*/) {}
    virtual void VisitSepaDeleteEinzelTerminLastschrift(CHBCISepaDeleteEinzelTerminLastschrift& /*order*/) {}
    virtual void VisitSepaDeleteEinzelTerminFirmenLastschrift(CHBCISepaDeleteEinzelTerminFirmenLastschrift& /*order*/)
    {
    }
    // Deletions of dated SEPA collective orders (HKCML, HKDML, HKBML).
    virtual void VisitSepaDeleteSammelTerminUeberweisung(CHBCISepaDeleteSammelTerminUeberweisung& /*order*/) {}
    virtual void VisitSepaDeleteSammelTerminLastschrift(CHBCISepaDeleteSammelTerminLastschrift& /*order*/) {}
    virtual void VisitSepaDeleteSammelTerminFirmenLastschrift(CHBCISepaDeleteSammelTerminFirmenLastschrift& /*order*/)
    {
    }
    // Single domestic orders (HKUEB, HKLAS, HKUMB, HKEIL, DKURK, HKLSW).
    virtual void VisitEinzelUeberweisung(CHBCIEinzelUeberweisung& /*order*/) {}
    virtual void VisitEinzelLastschrift(CHBCIEinzelLastschrift& /*order*/) {}
    virtual void VisitUmbuchung(CHBCIUmbuchung& /*order*/) {}
    virtual void VisitEilUeberweisung(CHBCIEilUeberweisung& /*order*/) {}
    virtual void VisitUmbuchungReferenzKonto(CHBCIUmbuchungReferenzKonto& /*order*/) {}
    virtual void VisitLastschriftRueckgabe(CHBCILastschriftRueckgabe& /*order*/) {}
    // Items of domestic collective orders and the collective orders
    // (HKSUB, HKSLA, HKDTE) that carry them.
    virtual void VisitSammelTransfer(CHBCISammelTransfer& /*item*/) {}
    virtual void VisitDTAUSSammlerAuftrag(CHBCIDTAUSSammlerAuftrag& /*order*/) {}
    // Account queries: balance (HKSAL), turnovers (HKKAZ, HKKAN) and
    // credit-card turnovers (DKKKU).
    virtual void VisitSaldenabfrage(CHBCISaldenabfrage& /*order*/) {}
    virtual void VisitDatumsKontoabfrage(CHBCIDatumsKontoabfrage& /*order*/) {}
    virtual void VisitNeueKontoabfrage(CHBCINeueKontoabfrage& /*order*/) {}
    virtual void VisitKreditkartenKontoabfrage(CHBCIKreditkartenKontoabfrage& /*order*/) {}
    // camt turnovers of a period (HKCAZ) and not yet fetched (HKCAN).
    virtual void VisitSepaKontoabfrageZeitraum(CHBCISepaKontoabfrageZeitraum& /*order*/) {}
    virtual void VisitSepaKontoabfrageNeue(CHBCISepaKontoabfrageNeue& /*order*/) {}
    // Dated single transfers (HKTUE, HKTUB, HKTUL); stock queries and
    // deletions of dated collective orders (HKTSB, HKSLB, HKTSL, HKSLL),
    // whose collectors visit as DTAUS collectors.
    virtual void VisitEinzelTerminUeberweisung(CHBCIEinzelTerminUeberweisung& /*order*/) {}
    virtual void VisitBestandAbfrageEinzelTerminUeberweisung(CHBCIBestandAbfrageEinzelTerminUeberweisung& /*order*/) {}
    virtual void VisitLoeschungEinzelTerminUeberweisung(CHBCILoeschungEinzelTerminUeberweisung& /*order*/) {}
    virtual void VisitBestandAbfrageSammelTerminTransfer(CHBCIBestandAbfrageSammelTerminTransfer& /*order*/) {}
    virtual void VisitLoeschungTerminSammelTransfer(CHBCILoeschungTerminSammelTransfer& /*order*/) {}
    // National standing orders (HKDAE, HKDAB, HKDAL).
    virtual void VisitDauerauftragUeberweisung(CHBCIDauerauftragUeberweisung& /*order*/) {}
    virtual void VisitBestandAbfrageDauerauftragUeberweisung(CHBCIBestandAbfrageDauerauftragUeberweisung& /*order*/) {}
    virtual void VisitLoeschungDauerauftragUeberweisung(CHBCILoeschungDauerauftragUeberweisung& /*order*/) {}
    // SEPA standing orders (HKCDE, HKCDB, HKCDL).
    virtual void VisitSepaDauerauftragUeberweisung(CHBCISepaDauerauftragUeberweisung& /*order*/) {}
    virtual void VisitBestandAbfrageSepaDauerauftragUeberweisung(
        CHBCIBestandAbfrageSepaDauerauftragUeberweisung& /*order*/)
    {
    }
    virtual void VisitLoeschungSepaDauerauftragUeberweisung(CHBCILoeschungSepaDauerauftragUeberweisung& /*order*/) {}
    // Foreign payments: DTAZV and EuroSTP items (IHKAUB, IHKSTP) and their
    // collective orders (HKAUB, HKSTP), HKESU and HKAOM.
    virtual void VisitDTAZVSammelTransfer(CHBCIBaseDTAZVSammelTransfer& /*item*/) {}
    virtual void VisitDTAZVSammlerAuftrag(CHBCIDTAZVSammlerAuftrag& /*order*/) {}
    virtual void VisitEuroStandardUeberweisung(CHBCIEuroStandardUeberweisung& /*order*/) {}
    virtual void VisitAuslandsUeberweisungOhneMeldeteil(CHBCIAuslandsUeberweisungOhneMeldeteil& /*order*/) {}
    // Securities account statement query (HKWPD) and free-text message (HKKDM).
    virtual void VisitDepotAufstellungAbfrage(CHBCIDepotAufstellungAbfrage& /*order*/) {}
    virtual void VisitFreitextMeldung(CHBCIFreitextMeldung& /*order*/) {}
};

class CHBCIAuftragsVisitorSegment : public CHBCISegment {
public:
    using CHBCISegment::CHBCISegment;
    CHBCIAuftragsVisitorSegment(const CHBCIAuftragsVisitorSegment& other) = default;
    CHBCIAuftragsVisitorSegment& operator=(const CHBCIAuftragsVisitorSegment& other) = default;
    ~CHBCIAuftragsVisitorSegment() override;

    // Calls the visitor's operation for the concrete class with itself.
    virtual void Accept(CHBCIAuftragsSegmentVisitor& visitor) = 0;
};

class CHBCIAuftragsSegment : public CHBCIAuftragsVisitorSegment {
public:
    CHBCIAuftragsSegment(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                         int32_t segmentVersion, int32_t memberCapacity);
    CHBCIAuftragsSegment(const CHBCIAuftragsSegment& other);
    CHBCIAuftragsSegment& operator=(const CHBCIAuftragsSegment& other);
    ~CHBCIAuftragsSegment() override;

    void* GetRefCon() const override;
    bool IsExternRefCon() const override;

    // The business-transaction code: the segment code unless the order
    // stands for another one.
    virtual CStr255_AC GetGeschaeftsvorfallKennung() const;
    virtual void SetRefCon(void* refCon, bool isExtern);
    // True when the order travels inside a collective order; false.
    virtual bool MustCreateSammler() const;
    // Order-specific option that the bank parameters of the order's code
    // decide; false.
    virtual bool UsesBankParameterOption() const;
    // True for orders that change the PIN; false.
    virtual bool IsPINAenderung() const;
    // True for queries whose data are mandatory in the answer: the bank's
    // confirmation without them is no result (UHBCIAusfuehrungsStatus.h);
    // false.
    virtual bool NeedsAntwortSegment() const;

    // The bank's answers to this order, from the answer of its message;
    // null without message, answer or match.
    CHBCISegment* FindAntwortSegment() const;
    CHBCISegment* FindAntwortSegmentByIndex(int32_t antwortIndex) const;
    CHBCISegment* FindAntwortSegmentByCode(const CStr255_AC& segmentCode, int32_t antwortIndex) const;

protected:
    void* fRefCon = nullptr;
    bool fExternRefCon = false;
};

// An order the bank may answer in parts. The concrete query appends
// fMaxEintraege and fAufsetzpunkt after its own elements (AddAufsetzElements).
class CHBCIAufsetzSegment : public CHBCIAuftragsSegment {
public:
    // Reserves two more member slots than memberCapacity.
    CHBCIAufsetzSegment(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                        int32_t segmentVersion, int32_t memberCapacity);
    // Copies both elements' values and the index; the copy appends them
    // itself like the original.
    CHBCIAufsetzSegment(const CHBCIAufsetzSegment& other);
    ~CHBCIAufsetzSegment() override;

    // A maximum number of entries below 1 is reported as 9210 (">0",
    // 9002/1) and makes the segment invalid; then the group checks.
    bool IsValid(bool checkFlag) override;
    int32_t GetBezugsIndex() const override;
    void SetBezugsIndex(int32_t index) override;
    void SetAufsetzPunkt(const CStr255_AC& aufsetzPunkt) override;

    // Appends the maximum number of entries and the continuation point.
    void AddAufsetzElements();

    CHBCINumber fMaxEintraege;
    CHBCIString fAufsetzpunkt;

protected:
    int32_t fBezugsIndex = 1;
};

// Base of stock queries (standing orders, dated orders and the like).
class CHBCIBestandsAbfrageSegment : public CHBCIAufsetzSegment {
public:
    using CHBCIAufsetzSegment::CHBCIAufsetzSegment;
    CHBCIBestandsAbfrageSegment(const CHBCIBestandsAbfrageSegment& other) = default;
    ~CHBCIBestandsAbfrageSegment() override;

    // True when `other` is of the same concrete class and made for the
    // same ordering account.
    virtual bool IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const = 0;
    // Takes the other query's date range into this one.
    virtual void MergeDateRange(const CHBCIBestandsAbfrageSegment& other) = 0;
};

// A stock query with an optional from-date and to-date, appended by the
// concrete class (AddDateRangeElements).
class CHBCIBestandsAbfrageWithDateRangeSegment : public CHBCIBestandsAbfrageSegment {
public:
    // Reserves two more member slots than memberCapacity.
    CHBCIBestandsAbfrageWithDateRangeSegment(CHBCIElement* parent, int32_t elementType, int32_t status,
                                             const char* segmentCode, int32_t segmentVersion,
                                             int32_t memberCapacity);
    CHBCIBestandsAbfrageWithDateRangeSegment(const CHBCIBestandsAbfrageWithDateRangeSegment& other);
    ~CHBCIBestandsAbfrageWithDateRangeSegment() override;

    // Widens this range by the other's: the earlier from-date and the later
    // to-date; an unset date here takes the other's. Queries of another
    // kind leave this one unchanged.
    void MergeDateRange(const CHBCIBestandsAbfrageSegment& other) override;

    // Appends the from-date and the to-date.
    void AddDateRangeElements();

    CHBCIDate fVonDatum;
    CHBCIDate fBisDatum;
};

// An answer of the bank that refers to an order segment.
class CHBCIAntwortSegment : public CHBCISegment {
public:
    CHBCIAntwortSegment(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                        int32_t segmentVersion, int32_t memberCapacity);
    CHBCIAntwortSegment(const CHBCIAntwortSegment& other);
    CHBCIAntwortSegment& operator=(const CHBCIAntwortSegment& other);
    ~CHBCIAntwortSegment() override;

    // The continuation index of the order this answers; 1 without one.
    int32_t GetBezugsIndex() const override;
    // Sets it on that order; nothing without one.
    void SetBezugsIndex(int32_t index) override;

    // True when the bank expects an acknowledgement order; false.
    virtual bool NeedsAcknowledgement() const;
    // Counts this answer on its order and takes the new count as its
    // answer index; nothing without order.
    virtual void NextBezugsIndex();
    // Post-processing for the job after its answer message was evaluated;
    // empty.
    virtual void Finish(CHBCIJob* job);

    // The order segment this answers (through the answer message); null
    // when any step is missing.
    CHBCISegment* GetAuftragsSegment() const;

    int32_t GetAntwortIndex() const { return fAntwortIndex; }
    void SetAntwortIndex(int32_t index) { fAntwortIndex = index; }

protected:
    int32_t fAntwortIndex = 1;
};

// A collective order: an order segment that carries single orders (items)
// and holds one reference on each. The payment-order units derive the
// concrete collective orders.
class CHBCISammlerAuftrag : public CHBCIAuftragsSegment {
public:
    using CHBCIAuftragsSegment::CHBCIAuftragsSegment;
    // Shares the items of `other` (one more reference each); they keep
    // their parent.
    CHBCISammlerAuftrag(const CHBCISammlerAuftrag& other);
    // Leaves the items without parent (others may still hold them), then
    // releases them.
    ~CHBCISammlerAuftrag() override;

    CHBCISammlerAuftrag* GetSammlerAuftrag() override;
    const CHBCISammlerAuftrag* GetSammlerAuftrag() const override;

    // Every item is checked with the same flag, also after a failure; valid
    // only when all items and the order's own elements are.
    bool IsValid(bool checkFlag) override;
    // Builds the payload from the items (BuildSammlerData).
    void Prepare() override;
    // Once prepared the size of the own elements (payload included); before,
    // the items' estimates, the payload's frame and the own elements.
    int32_t GetApproxDataSize() const override;

    // Writes the payload from the items into the payload element; nothing
    // here.
    virtual void BuildSammlerData();
    // Bytes the payload needs besides the items; 0 here.
    virtual int32_t GetHeaderTrailerSize() const;
    // The collective order's reference text; empty here.
    virtual CStr255_AC GetReferenzNummer();
    // Takes the collective order's own data from the job and the first item.
    virtual void InitFromEinzelPosten(CHBCIJob* job, CHBCIAuftragsSegment* firstItem) = 0;
    // True when the collective order accepts the item.
    virtual bool CanAddEinzelPosten(const CHBCIAuftragsSegment* item) const = 0;
    // Appends the item, takes a reference and becomes its parent. Null does
    // nothing.
    virtual void AddEinzelPosten(CHBCIAuftragsSegment* item);

    int32_t GetEinzelPostenCount() const { return fEinzelPosten.GetCount(); }
    // 1-based position of exactly this item; 0 when it is not one.
    int32_t GetEinzelPostenIndex(const CHBCIAuftragsSegment* item) const;
    // 1-based; null outside 1..count.
    CHBCIAuftragsSegment* GetEinzelPostenAt(int32_t index) const;

protected:
    TemplateRefAutoList_AC<CHBCIAuftragsSegment> fEinzelPosten;
};

// Second base of order segments that carry the ordering account.
class CHBCIAuftragsSegmentEigenkonto {
public:
    virtual ~CHBCIAuftragsSegmentEigenkonto();
    virtual TKontoverbindungRec GetEigenkontoData() const = 0;
    // All six fields equal (IBAN, BIC, account number, country code, bank
    // code, sub-account feature).
    virtual bool IsSameEigenkonto(const CHBCIAuftragsSegmentEigenkonto& other) const;
};

class CHBCIAuftragsSegmentEigenkontoNationalBase : public CHBCIAuftragsSegmentEigenkonto {
public:
    ~CHBCIAuftragsSegmentEigenkontoNationalBase() override;
    // The account element's cleaned account number, country code (0 when
    // not available), bank code and sub-account feature; IBAN and BIC empty.
    TKontoverbindungRec GetEigenkontoData() const override;
    virtual CHBCIKontoVerbindungElement& GetEigenkonto() = 0;
    virtual const CHBCIKontoVerbindungElement& GetEigenkonto() const = 0;
};

// Holds the ordering account; the concrete segment appends fEigenkonto
// where its format puts it.
class CHBCIAuftragsSegmentEigenkontoNational : public CHBCIAuftragsSegmentEigenkontoNationalBase {
public:
    CHBCIAuftragsSegmentEigenkontoNational(CHBCISegment* parentSegment, int32_t elementType, int32_t status,
                                           bool withUnterkonto);
    // Copies the account; its parent becomes `parentSegment` (the copy).
    CHBCIAuftragsSegmentEigenkontoNational(const CHBCIAuftragsSegmentEigenkontoNational& other,
                                           CHBCISegment* parentSegment);
    CHBCIAuftragsSegmentEigenkontoNational(const CHBCIAuftragsSegmentEigenkontoNational&) = delete;
    CHBCIAuftragsSegmentEigenkontoNational& operator=(const CHBCIAuftragsSegmentEigenkontoNational&) = delete;
    ~CHBCIAuftragsSegmentEigenkontoNational() override;

    CHBCIKontoVerbindungElement& GetEigenkonto() override;
    const CHBCIKontoVerbindungElement& GetEigenkonto() const override;

protected:
    CHBCIKontoVerbindungElement fEigenkonto;
};

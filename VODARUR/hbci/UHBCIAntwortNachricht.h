// The bank's answer to one outgoing message.
//
// The order message creates its answer (NewAntwortNachricht) and keeps it;
// the dialog fills it with the reading operation of CHBCINachricht. While it
// is read the answer sorts its segments: the bank's message-level return
// messages (HIRMG, the last one read wins), the segment-level return messages
// (HIRMS, each referring to one segment of the order message by its reference
// segment number), the bank's free-text messages (HIKIM) and the answer
// segments proper. Every segment also stays in the body of the message.
//
// Evaluate then hands the return messages and bank messages to the host,
// reacts to the codes that need the kernel's attention (blocked access,
// rejected customer system id, blocked PIN) and gives the answer segments to
// the job. The answer further builds the continuation orders (code 3040) and
// the acknowledgement orders its segments ask for, moves answer segments
// between answers in the two-step TAN procedure and answers the job's and
// the segments' questions about return messages.
//
// Everything here runs on the dialog thread of the answer's job.
#pragma once

#include <cstdint>

#include "CHBCICallback.h"
#include "CHBCISegment.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "MRefCountable_AC.h"
#include "TemplateList_AC.h"
#include "UHBCINachricht.h"
#include "UHBCIRueckMeldungen.h"

// Localized texts (group 9001 of "HBCIText") the answer shows to the user.
namespace HBCIAntwortText {
inline constexpr int16_t kGroup = 9001;
inline constexpr int16_t kIncomplete = 9;        // the answer lacks a usable verdict
inline constexpr int16_t kKundenSystemID = 10;   // the bank refused the customer system id
inline constexpr int16_t kZugangGesperrt = 11;   // the access is blocked
inline constexpr int16_t kPINGesperrt = 12;      // the PIN is blocked
} // namespace HBCIAntwortText

// Return-message codes the answer reacts to.
namespace HBCIAntwortCode {
inline constexpr int32_t kSignatureReset = 3910;     // PIN/TAN: signatures must be made anew
inline constexpr int32_t kZugangGesperrt = 9390;
inline constexpr int32_t kPINTANAliasInvalid1 = 9941;
inline constexpr int32_t kPINTANAliasInvalid2 = 9991;
inline constexpr int32_t kPINGesperrt = 9955;
inline constexpr int32_t kHighestSuccess = 999;
inline constexpr int32_t kTANRequired = 30;          // kept by RemoveErfolgsRueckmeldungen
} // namespace HBCIAntwortCode

// Removes the stored PIN/TAN key alias of one bank access (the PIN/TAN
// subsystem installs it; it swallows its own failures). Without an installed
// remover nothing is removed.
using HBCIPINTANKeyAliasRemover = void (*)(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                           const CStr255_AC& userID);
// Installs `remover` (null removes it) and answers the previous one.
// Installed once at kernel initialisation, before any dialog thread runs.
HBCIPINTANKeyAliasRemover SetPINTANKeyAliasRemover(HBCIPINTANKeyAliasRemover remover);

class CHBCIAntwortNachricht : public CHBCINachricht {
public:
    // The message construction for `hbciVersion` below `parent` (the job of
    // the order message), answering `orderMessage` (not owned; may be null
    // for an answer read on its own). Empty lists, not incomplete.
    CHBCIAntwortNachricht(int32_t hbciVersion, CHBCIElement* parent, CHBCINachricht* orderMessage);
    ~CHBCIAntwortNachricht() override;

    // The head's HBCI version; the order message's when the head has none.
    int32_t GetHBCIVersion() const override;
    // Releases the sorted lists and the HIRMG, then empties the body.
    void RemoveAllSegments() override;
    // As the message, except that an answer carrying nothing but its HIRMG
    // need not be signed when it was not encrypted, and need not be
    // encrypted: banks answer so when they could not read the order.
    bool MustBeSigned() const override;
    bool MustBeEncrypted() const override;
    // Reports the return messages and bank messages, delivers the answer
    // segments to the job (100 without job), then state 5.
    void Evaluate() override;
    // The code in any HIRMS, in the HIRMG, or among the kernel's own return
    // messages of this answer.
    bool HasRueckmeldung(int32_t code) const override;
    // The continuation orders asked for by 3040 return messages: per 3040
    // with a non-empty continuation point a copy of the order segment it
    // refers to, carrying that point and the next reference index. Null
    // when no 3040 asks for one; otherwise a new list owned by the caller
    // (it may be empty when the order segments are not found). A copy that
    // cannot be made throws 100.
    TemplateRefAutoList_AC<CHBCISegment>* CreateFollowUpSegments() override;
    // The first answer segment whose reference segment number is the order
    // segment's number; null when none.
    CHBCISegment* FindAntwortSegment(const CHBCISegment& orderSegment) override;
    const CHBCISegment* FindAntwortSegment(const CHBCISegment& orderSegment) const override;
    // The same, also matching the answer index.
    CHBCISegment* FindAntwortSegmentByIndex(const CHBCISegment& orderSegment, int32_t index) override;
    const CHBCISegment* FindAntwortSegmentByIndex(const CHBCISegment& orderSegment, int32_t index) const override;
    // The first answer segment with that code and answer index.
    CHBCISegment* FindAntwortSegmentByCode(const CStr255_AC& code, int32_t index) override;
    const CHBCISegment* FindAntwortSegmentByCode(const CStr255_AC& code, int32_t index) const override;
    // Sorts a received segment: HIRMG, HIRMS, HIKIM and answer segments are
    // allowed and filed; anything else is refused (the message then files
    // warning 3900 and keeps it in the body).
    bool IsSegmentAllowed(CHBCISegment* segment) override;
    // An answer has no verdict of its own: always 2.
    int32_t GetNachrichtStatus() const override;

    // Reports every not yet reported return message of the HIRMG and then of
    // each HIRMS to the host and reacts to it (HandleRueckmeldung). Sets the
    // incomplete flag when the HIRMG is missing or empty, or when the HIRMG
    // or an HIRMS is itself marked failed by the kernel's own checks. With
    // `silent` the flag is cleared again; otherwise an incomplete answer is
    // told to the user (9001/9).
    virtual void ReportRueckmeldungen(bool silent);
    // Hands one return message to the host for the job's bank access;
    // answers the host's result.
    virtual int32_t ReportRueckmeldung(HBCIRueckmeldungArt art, int32_t code, const CStr255_AC& text,
                                       const CStr255_AC& fieldName, const CStr255_AC& elementText,
                                       const CStr255_AC& parameters);
    // Marks `rm` reported and reacts to its code. `returnSegment` is the
    // HIRMS that holds it, null for the HIRMG.
    virtual void HandleRueckmeldung(CHBCIRueckmeldungSegment* returnSegment, CHBCIRueckmeldung* rm);
    // Every HIKIM that the kernel's own checks left intact goes to the host.
    virtual void ReportKreditinstitutsMeldungen();
    // Finish of every answer segment with the job, in reading order; 100
    // without job.
    virtual void DeliverAntwortSegmente();
    // Moves every answer segment of `other` whose code differs from
    // `excludedCode` into this answer, pointing it at this answer's order
    // segment of the matching order code.
    virtual void AdoptAntwortSegments(CHBCIAntwortNachricht& other, const CStr255_AC& excludedCode);
    // Whether an HIRMS for an order segment with `segmentCode` holds `code`
    // at (de, gd) (0/0 matches anywhere) and, unless `textPart` is empty,
    // with a text containing it.
    virtual bool HasRueckmeldungForSegmentCode(int32_t code, const CStr255_AC& segmentCode, int32_t de, int32_t gd,
                                               const CStr255_AC& textPart) const;
    // Whether an HIRMS for `orderSegment` holds `code` at (de, gd).
    virtual bool HasRueckmeldungForSegment(int32_t code, const CHBCISegment& orderSegment, int32_t de,
                                           int32_t gd) const;
    // Whether the first HIRMS for that segment number holds an error.
    virtual bool HasFehlerForSegment(int32_t segmentNumber) const;
    // Whether the first HIRMS for `orderSegment` holds any return message.
    virtual bool HasRueckmeldungenForSegment(const CHBCISegment& orderSegment) const;
    // Deletes the first return message with `code` from the first HIRMS for
    // `orderSegment` that holds the code.
    virtual void RemoveRueckmeldung(int32_t code, const CHBCISegment& orderSegment);
    // Takes `returnSegment` out of the HIRMS list and releases it when it
    // was there.
    virtual void RemoveRueckmeldungSegment(CHBCIRueckmeldungSegment* returnSegment);
    // Deletes the success return messages (0-999 except 0030) of every HIRMS
    // that refers to an order segment other than HKTAN.
    virtual void RemoveErfolgsRueckmeldungen();
    // The acknowledgement orders the answer segments ask for; null when none
    // asks, otherwise a new list owned by the caller.
    virtual TemplateRefAutoList_AC<CHBCISegment>* CreateAcknowledgementSegments();
    // Files an answer segment and gives it the next answer index of its
    // order segment.
    virtual void AddAntwortSegment(CHBCIAntwortSegment* segment);

    // The segment of the order message that `answerSegment` refers to; null
    // without order message or match.
    CHBCISegment* GetAuftragsSegment(const CHBCIAntwortSegment& answerSegment) const;
    // The first HIRMS referring to that segment number; null when none.
    CHBCIRueckmeldungSegment* FindRueckmeldungSegment(int32_t segmentNumber) const;
    // Whether an HIRMS for an order segment with `segmentCode` holds an
    // error at (de, gd) (0/0 matches anywhere).
    bool HasFehlerAtPosition(const CStr255_AC& segmentCode, int32_t de, int32_t gd) const;
    // Whether the HIRMS hold at least one error and every error is tolerated.
    bool IsEveryFehlerTolerated() const;
    // Whether `rm` of `returnSegment` is an error exactly at (de, gd) of an
    // order segment with `segmentCode`.
    bool IsFehlerAtField(const CHBCIRueckmeldungSegment* returnSegment, const CHBCIRueckmeldung* rm,
                         const CStr255_AC& segmentCode, int32_t de, int32_t gd) const;

    // Whether this answer may confirm that orders were executed: it must
    // carry the protection its dialog requires. An answer that is neither
    // signed nor encrypted where the procedure asks for both, or that the
    // reader found lacking a required signature or encryption, can only be
    // trusted for what it rejects; anyone on the line could have written it.
    bool CanConfirmExecution() const;

    bool IsIncomplete() const { return fIncomplete; }
    CHBCIRueckmeldungNachricht* GetRueckmeldungNachricht() const { return fRueckmeldungNachricht.Get(); }
    int32_t GetRueckmeldungSegmentCount() const { return fRueckmeldungSegmente.GetCount(); }
    // 1-based; null out of range.
    CHBCIRueckmeldungSegment* GetRueckmeldungSegmentAt(int32_t index) const;
    int32_t GetKreditInstitutsMeldungCount() const { return fKreditInstitutsMeldungen.GetCount(); }
    CHBCIKreditInstitutsMeldung* GetKreditInstitutsMeldungAt(int32_t index) const;
    int32_t GetAntwortSegmentCount() const { return fAntwortSegmente.GetCount(); }
    CHBCIAntwortSegment* GetAntwortSegmentAt(int32_t index) const;

protected:
    void SetIncomplete(bool incomplete) { fIncomplete = incomplete; }

private:
    // The HIRMS is matched to a segment of the order message; never for a
    // reference that is not available.
    CHBCISegment* FindMatchedOrderSegment(const CHBCIRueckmeldungSegment& returnSegment) const;
    bool IsMatchedTo(const CHBCIRueckmeldungSegment& returnSegment, const CHBCISegment& orderSegment) const;

    CRefCountingPtr_AC<CHBCIRueckmeldungNachricht> fRueckmeldungNachricht;
    TemplateRefAutoList_AC<CHBCIRueckmeldungSegment> fRueckmeldungSegmente;
    TemplateRefAutoList_AC<CHBCIKreditInstitutsMeldung> fKreditInstitutsMeldungen;
    TemplateRefAutoList_AC<CHBCIAntwortSegment> fAntwortSegmente;
    bool fIncomplete = false;
};

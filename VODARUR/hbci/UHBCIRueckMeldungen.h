// Return messages: the bank's verdicts on a message (HIRMG) and on single
// order segments (HIRMS), the bank's free-text message (HIKIM), and the
// reference to an earlier message. The kernel files its own findings about an
// outgoing message (element errors) as return messages of the same classes,
// so local and bank-side errors are evaluated, described and shown alike.
//
// A return message carries a four-digit code (below 1000 success, 3000-3999
// warning, 9000-9999 error), optionally the position of the data element it
// concerns ("3" or "3,2": data element, and group element when one is
// meant), a text and up to ten parameters.
//
// Resolving a reference needs the message that holds the return message and,
// for an answer, the order message it answers. That belongs to the message
// layer, which installs a CHBCIRueckmeldungNachrichtLink; until one is
// installed return messages behave as if they stood in no message.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIElement.h"
#include "CHBCIElementList.h"
#include "CHBCIMVEElement.h"
#include "CHBCISegment.h"
#include "CStr255_AC.h"

class CHBCIRueckmeldung;

// The ranges and single codes of return messages the kernel gives meaning to.
namespace HBCIRueckmeldungCode {
// The bank has nothing to deliver for a query (no entries).
inline constexpr int32_t kNoEntries = 3010;
inline constexpr int32_t kContinuation = 3040;
inline constexpr int32_t kMessageNotProcessed = 9000;
inline constexpr int32_t kPartlyFailed = 9050;
inline constexpr int32_t kDialogInitSoftError = 9932;
// The segment number that means "not available" when filing by segment.
inline constexpr int32_t kNoSegmentNumber = INT32_MIN;

constexpr bool IsSuccess(int32_t code) { return code >= 0 && code < 1000; }
constexpr bool IsWarning(int32_t code) { return code >= 3000 && code <= 3999; }
constexpr bool IsError(int32_t code) { return code >= 9000 && code <= 9999; }
} // namespace HBCIRueckmeldungCode

// What return messages need of the messages that hold them; implemented by
// the message layer and installed process-wide.
class CHBCIRueckmeldungNachrichtLink {
public:
    virtual ~CHBCIRueckmeldungNachrichtLink() = default;
    // The segment with `segmentNumber` that the return messages of
    // `returnSegment` refer to: looked up in the message that holds
    // `returnSegment`, or, when that message is an answer, in the order
    // message it answers. Null when there is no such message or segment.
    virtual CHBCISegment* FindSegmentForReference(const CHBCISegment& returnSegment, int32_t segmentNumber) const = 0;
    // Whether `element` stands in the answer to a dialog initialisation.
    virtual bool IsInDialogInitAntwort(const CHBCIElement& element) const = 0;
    // Files the kernel's own return message `rm` about `element` with the
    // message above `element`: under `segmentNumber`, or at message level
    // for kNoSegmentNumber. True when a message took `rm` (it owns it then);
    // false, with `rm` untouched, when `element` has no message.
    virtual bool AddToNachricht(CHBCIElement& element, CHBCIRueckmeldung* rm, int32_t segmentNumber) = 0;
};

// Installs the link (not owned; null removes it) and answers the previous one.
CHBCIRueckmeldungNachrichtLink* SetRueckmeldungNachrichtLink(CHBCIRueckmeldungNachrichtLink* link);
CHBCIRueckmeldungNachrichtLink* GetRueckmeldungNachrichtLink();

// Tells whether `segment` is a request for the bank's public keys and, when
// it is, which key type it asks for ('S' the signature key). Installed by the
// key media; without it no segment counts as such a request.
using HBCIPublicKeyRequestProbe = bool (*)(const CHBCISegment& segment, unsigned char& keyType);
HBCIPublicKeyRequestProbe SetPublicKeyRequestProbe(HBCIPublicKeyRequestProbe probe);

// One return message.
class CHBCIRueckmeldung : public CHBCIMVEElement {
public:
    static constexpr int32_t kMaxTextLength = 80;
    static constexpr int32_t kMaxBezugLength = 7;
    static constexpr int32_t kMaxParameterCount = 10;
    static constexpr int32_t kMaxParameterLength = 35;

    // All members empty.
    CHBCIRueckmeldung(CHBCIElement* parent, int32_t elementType, int32_t status);
    // Type '(', optional; `parameter` becomes the first parameter even when
    // empty (an empty one is carried but not written).
    CHBCIRueckmeldung(CHBCIElement* parent, int32_t code, const CStr255_AC& text, const CStr255_AC& parameter);
    // Code, reference, text and parameters; the copy is not reported.
    CHBCIRueckmeldung(const CHBCIRueckmeldung& other);
    // Element flags, code, reference, text, parameters and reported flag.
    CHBCIRueckmeldung& operator=(const CHBCIRueckmeldung& other);
    ~CHBCIRueckmeldung() override;

    int32_t GetCode() const { return fCode.GetValue(); }
    void SetCode(int32_t code) { fCode.SetValue(code); }
    CStr255_AC GetBezugsElement() const { return fBezugsElement.GetValue(); }
    // An empty text clears the reference.
    void SetBezugsElement(const CStr255_AC& reference);
    CStr255_AC GetText() const { return fText.GetValue(); }
    void SetText(const CStr255_AC& text) { fText.SetValue(text); }
    // Appends one parameter (a new member of the parameter list).
    void AddParameter(const CStr255_AC& parameter);
    int32_t GetParameterCount() const { return fParameter.GetCount(); }

    bool IsReported() const { return fReported; }
    void SetReported(bool reported) { fReported = reported; }

    // The reference parsed as "%ld,%ld": both 0 first; an empty or
    // unparsable reference leaves them 0, a lone number sets only `de`.
    void GetBezugsPosition(int32_t& de, int32_t& gd) const;
    // The order segment the return message refers to: only for return
    // messages of an HIRMS whose reference segment number is available, and
    // only through the message layer; null otherwise.
    CHBCISegment* FindBezugsSegment() const;
    // The field name (with segment name) of the referenced element; the raw
    // reference when there is no referenced segment or element.
    CStr255_AC GetBezugsFieldName() const;
    // AsString of the referenced element; empty without one.
    CStr255_AC GetBezugsElementText() const;
    // The parameters joined by ", ", at most 255 characters.
    CStr255_AC GetParameterText() const;
    // Parameter `index` (from 1); empty when out of range.
    CStr255_AC GetParameter(int32_t index) const;
    // Parameter `index` read as a leading decimal number; 0 when empty,
    // without a number or out of range.
    int32_t GetParameterNumber(int32_t index) const;
    // Whether an error code of this return message counts as an error of
    // the message (a signature-key request and 9932 in the answer to a
    // dialog initialisation do not).
    bool CountsAsError() const;
    // Whether this return message may stand beside 9050 without failing the
    // order.
    bool IsTolerated() const;
    // An error (9000-9999) anywhere (de = gd = 0) or at that position.
    bool IsErrorAt(int32_t de, int32_t gd) const;
    // "code text (parameters); field name = element text", led by "-" when
    // `bankForm` is false (the kernel's own return messages); the optional
    // parts only when not empty; at most 255 characters.
    CStr255_AC GetDescriptionText(bool bankForm) const;

    CHBCINumber& GetCodeElement() { return fCode; }
    CHBCIString& GetBezugsElementElement() { return fBezugsElement; }
    CHBCIString& GetTextElement() { return fText; }
    CHBCIElementList<CHBCIString>& GetParameterList() { return fParameter; }
    const CHBCIElementList<CHBCIString>& GetParameterList() const { return fParameter; }

private:
    void AppendMembers();
    // Empties the parameter list and appends a copy of every parameter of
    // `other`, each made from this list's prototype.
    void CopyParameterData(const CHBCIRueckmeldung& other);

    CHBCINumber fCode;
    CHBCIString fBezugsElement;
    CHBCIString fText;
    CHBCIElementList<CHBCIString> fParameter;
    bool fReported = false;
};

// The common base of HIRMG and HIRMS: the head and one list of 1 to 99
// return messages.
class CHBCIRueckmeldungBaseSegment : public CHBCISegment {
public:
    static constexpr int32_t kMaxRueckmeldungen = 99;

    CHBCIRueckmeldungBaseSegment(CHBCIElement* parent, int32_t status, const char* segmentCode,
                                 int32_t segmentVersion);
    CHBCIRueckmeldungBaseSegment(const CHBCIRueckmeldungBaseSegment& other);
    ~CHBCIRueckmeldungBaseSegment() override;

    // Appends copies of all return messages of `other`.
    void CopyRueckmeldungen(const CHBCIRueckmeldungBaseSegment& other);
    // A new return message with that code and text, appended; the segment
    // owns it.
    CHBCIRueckmeldung* AddRueckmeldung(int32_t code, const CStr255_AC& text);
    CHBCIRueckmeldung* AddRueckmeldungWithParameter(int32_t code, const CStr255_AC& text,
                                                    const CStr255_AC& parameter);
    // Takes `rm` (made elsewhere) into the list; null does nothing.
    void AdoptRueckmeldung(CHBCIRueckmeldung* rm);
    // Removes `rm` from the list and deletes it; null or a foreign return
    // message does nothing.
    void DeleteRueckmeldung(CHBCIRueckmeldung* rm);
    bool HasRueckmeldungsCode(int32_t code) const;
    // Any return message with a code from 9000 to 9999.
    bool HasError() const;

    int32_t GetRueckmeldungCount() const { return fRueckmeldungen.GetCount(); }
    // 1-based; null out of range.
    CHBCIRueckmeldung* GetRueckmeldungAt(int32_t index) const;
    CHBCIElementList<CHBCIRueckmeldung>& GetRueckmeldungen() { return fRueckmeldungen; }
    const CHBCIElementList<CHBCIRueckmeldung>& GetRueckmeldungen() const { return fRueckmeldungen; }

private:
    CHBCIElementList<CHBCIRueckmeldung> fRueckmeldungen;
};

// HIRMG: the return messages about the whole message.
class CHBCIRueckmeldungNachricht : public CHBCIRueckmeldungBaseSegment {
public:
    static constexpr const char* kSegmentCode = "HIRMG";

    CHBCIRueckmeldungNachricht(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIRueckmeldungNachricht(const CHBCIRueckmeldungNachricht& other) = default;
    ~CHBCIRueckmeldungNachricht() override;

    CHBCISegment* Clone() const override;

    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
};

// HIRMS: the return messages about the segment named by the head's
// reference segment number.
class CHBCIRueckmeldungSegment : public CHBCIRueckmeldungBaseSegment {
public:
    static constexpr const char* kSegmentCode = "HIRMS";

    CHBCIRueckmeldungSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIRueckmeldungSegment(const CHBCIRueckmeldungSegment& other) = default;
    ~CHBCIRueckmeldungSegment() override;

    CHBCISegment* Clone() const override;

    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
};

// HIKIM: a free-text message of the bank with a subject.
class CHBCIKreditInstitutsMeldung : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "HIKIM";

    CHBCIKreditInstitutsMeldung(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIKreditInstitutsMeldung(const CHBCIKreditInstitutsMeldung& other);
    ~CHBCIKreditInstitutsMeldung() override;

    CHBCISegment* Clone() const override;

    CStr255_AC GetBetreff() const { return fBetreff.GetValue(); }
    // The text may be longer than a short string.
    const CHBCIText& GetTextElement() const { return fText; }
    CHBCIString& GetBetreffElement() { return fBetreff; }
    CHBCIText& GetTextElement() { return fText; }

    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

private:
    CHBCIString fBetreff;
    CHBCIText fText;
};

// The reference to an earlier message: dialog id and message number.
class CHBCIBezugsnachricht : public CHBCIMVEElement {
public:
    CHBCIBezugsnachricht(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIBezugsnachricht(const CHBCIBezugsnachricht& other);
    ~CHBCIBezugsnachricht() override;

    CHBCIIdentifikation& GetDialogID() { return fDialogID; }
    const CHBCIIdentifikation& GetDialogID() const { return fDialogID; }
    CHBCINumber& GetNachrichtenNummer() { return fNachrichtenNummer; }
    const CHBCINumber& GetNachrichtenNummer() const { return fNachrichtenNummer; }

private:
    CHBCIIdentifikation fDialogID;
    CHBCINumber fNachrichtenNummer;
};

// Registers HIRMG, HIRMS and HIKIM (segment version 2 from HBCI 2.01) with
// the segment registry; called once by the kernel's initialisation.
void RegisterHBCIRueckMeldungenSegments();

// Turns element errors into return messages: each report becomes a
// CHBCIRueckmeldung that refers to the element's position in its segment,
// is filed with the element's message (through the message link) or job, and
// is handed to the host through CHBCICallback. An element with neither
// message nor job above it reports nothing. Install it with
// SetElementErrorSink(&CHBCIRueckmeldungElementErrorSink::GetInstance()).
class CHBCIRueckmeldungElementErrorSink : public CHBCIElementErrorSink {
public:
    static CHBCIRueckmeldungElementErrorSink& GetInstance();

    void ReportElementError(CHBCIElement& element, int32_t code, const CStr255_AC& parameter,
                            const CStr255_AC& text) override;
};

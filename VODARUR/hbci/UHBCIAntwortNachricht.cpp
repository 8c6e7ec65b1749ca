/*
 * Sorts the segments of a bank's answer into typed lists, reports what they say to the host and
 * matches them to the order message they answer. IsSegmentAllowed fills the lists; Evaluate then
 * works through them in a fixed order: return messages, bank messages, answer segments for the
 * job, and last the base class. The queries, removals and follow-up builders read the same lists
 * and find the order segment by the number a return or answer segment refers to. Lists count from
 * 1, and references are held while the host or the job is called, because a reaction may change
 * the lists.
 */
#include "UHBCIAntwortNachricht.h"

#include <atomic>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "UHBCIText.h"

namespace {

// Shared by all answers of the process and null until one is installed. It is atomic because it
// can be exchanged while an answer reads it.
std::atomic<HBCIPINTANKeyAliasRemover> gPINTANKeyAliasRemover{nullptr};

// Guards the lookups by number: a segment that carries the not-available value refers to no order
// segment, so that value must not be searched for in the order message.
bool HasAvailableReference(const CHBCISegment& segment)
{
    return segment.GetBezugsSegmentNumber() != kHBCISegmentNumberNotAvailable;
}

// Position test of the queries: 0/0 asks for any position.
bool IsAtPosition(const CHBCIRueckmeldung& rm, int32_t de, int32_t gd)
{
    if (de == 0 && gd == 0)
        return true;
    int32_t rmDE = 0;
    int32_t rmGD = 0;
    rm.GetBezugsPosition(rmDE, rmGD);
    return rmDE == de && rmGD == gd;
}

bool CodeEquals(const CStr255_AC& a, std::string_view b)
{
    return a.View() == b;
}

} // namespace

// Returns the remover that was installed before, so that a caller can put it back later.
HBCIPINTANKeyAliasRemover SetPINTANKeyAliasRemover(HBCIPINTANKeyAliasRemover remover)
{
    return gPINTANKeyAliasRemover.exchange(remover);
}

CHBCIAntwortNachricht::CHBCIAntwortNachricht(int32_t hbciVersion, CHBCIElement* parent,
                                             CHBCINachricht* orderMessage)
    : CHBCINachricht(hbciVersion, parent)
{
    SetAuftragsNachricht(orderMessage);
}

// Gives up the typed references before the base class is destroyed.
CHBCIAntwortNachricht::~CHBCIAntwortNachricht()
{
    fRueckmeldungNachricht.Reset();
    fRueckmeldungSegmente.FreeAll();
    fKreditInstitutsMeldungen.FreeAll();
    fAntwortSegmente.FreeAll();
}

// The answer's own head decides when it names a version above 0. Otherwise the order's version
// stands in, and without an order the result is the head's value, or 0 when there is no head.
int32_t CHBCIAntwortNachricht::GetHBCIVersion() const
{
    const CHBCINachrichtenKopf* kopf = GetKopf();
    const int32_t version = kopf != nullptr ? kopf->GetHBCIVersion() : 0;
    if (version > 0)
        return version;
    if (const CHBCINachricht* order = GetAuftragsNachricht())
        return order->GetHBCIVersion();
    return version;
}

// The typed lists hold references of their own, so they are emptied together with the base class's
// segments. Otherwise the searches here would still find segments the message has given up.
void CHBCIAntwortNachricht::RemoveAllSegments()
{
    fRueckmeldungNachricht.Reset();
    fRueckmeldungSegmente.FreeAll();
    fKreditInstitutsMeldungen.FreeAll();
    fAntwortSegmente.FreeAll();
    CHBCINachricht::RemoveAllSegments();
}

// An unencrypted answer that consists of nothing but the message-level return segment needs no
// signature. Once it came encrypted, or holds a second segment, the base class's rule applies.
bool CHBCIAntwortNachricht::MustBeSigned() const
{
    if (GetSegmentCount() == 1 && fRueckmeldungNachricht.Get() != nullptr && !WasEncrypted())
        return false;
    return CHBCINachricht::MustBeSigned();
}

// Unlike the signature rule this does not ask WasEncrypted: a lone message-level return segment is
// accepted in plain form either way.
bool CHBCIAntwortNachricht::MustBeEncrypted() const
{
    if (GetSegmentCount() == 1 && fRueckmeldungNachricht.Get() != nullptr)
        return false;
    return CHBCINachricht::MustBeEncrypted();
}

// The return messages come first, so the host has heard the bank's errors before a job works on
// the data. Without a job the delivery throws; by then the messages have been reported, but the
// base class's evaluation does not run.
void CHBCIAntwortNachricht::Evaluate()
{
    ReportRueckmeldungen(false);
    ReportKreditinstitutsMeldungen();
    DeliverAntwortSegmente();
    CHBCINachricht::Evaluate();
}

// Looks at the segment-level messages, then the message-level ones, and leaves the rest to the
// base class.
bool CHBCIAntwortNachricht::HasRueckmeldung(int32_t code) const
{
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        if (fRueckmeldungSegmente.At(i)->HasRueckmeldungsCode(code))
            return true;
    }
    if (const CHBCIRueckmeldungNachricht* hirmg = fRueckmeldungNachricht.Get();
        hirmg != nullptr && hirmg->HasRueckmeldungsCode(code))
        return true;
    return CHBCINachricht::HasRueckmeldung(code);
}

// Builds one copy of an order segment for each continuation message that carries a restart point
// and refers to a segment of the order. The caller owns the returned list. Null means that no
// continuation message had a restart point.
TemplateRefAutoList_AC<CHBCISegment>* CHBCIAntwortNachricht::CreateFollowUpSegments()
{
    std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> result;
    const CHBCINachricht* order = GetAuftragsNachricht();
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        const CHBCIRueckmeldungSegment* hirms = fRueckmeldungSegmente.At(i);
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            const CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            if (rm->GetCode() != HBCIRueckmeldungCode::kContinuation)
                continue;
            const CStr255_AC aufsetzPunkt = rm->GetParameter(1);
            if (aufsetzPunkt.IsEmpty())
                continue;
            // The list is made before the order segment is looked up, so a restart point without a
            // matching order segment gives an empty list and not null. Callers must cope with
            // both.
            if (!result)
                result = std::make_unique<TemplateRefAutoList_AC<CHBCISegment>>();
            CHBCISegment* orderSegment = order != nullptr && HasAvailableReference(*hirms)
                                             ? order->FindSegmentByNumber(hirms->GetBezugsSegmentNumber())
                                             : nullptr;
            if (orderSegment == nullptr)
                continue;
            // The holder keeps the copy alive should anything below throw.
            CRefCountingPtr_AC<CHBCISegment> copy(orderSegment->CloneSegment());
            if (copy.Get() == nullptr)
                ThrowACMemFullError();
            copy->SetAufsetzPunkt(aufsetzPunkt);
            // The copy counts one further than the segment it repeats: an order segment with index
            // 2 gives a follow-up with index 3. The order segment itself stays as it was.
            copy->SetBezugsIndex(orderSegment->GetBezugsIndex() + 1);
            result->Add(copy.Get());
        }
    }
    return result.release();
}

CHBCISegment* CHBCIAntwortNachricht::FindAntwortSegment(const CHBCISegment& orderSegment)
{
    // The search lives in the const overload. Casting the const away is allowed because this
    // object is not const here.
    return const_cast<CHBCISegment*>(std::as_const(*this).FindAntwortSegment(orderSegment));
}

// Compares only the number the answer refers to, so with several answers to one order segment the
// first in the list wins. The search by index tells them apart.
const CHBCISegment* CHBCIAntwortNachricht::FindAntwortSegment(const CHBCISegment& orderSegment) const
{
    const int32_t number = orderSegment.GetSegmentNumber();
    for (int32_t i = 1; i <= fAntwortSegmente.GetCount(); ++i) {
        CHBCIAntwortSegment* answer = fAntwortSegmente.At(i);
        if (answer->GetBezugsSegmentNumber() == number)
            return answer;
    }
    return nullptr;
}

CHBCISegment* CHBCIAntwortNachricht::FindAntwortSegmentByIndex(const CHBCISegment& orderSegment, int32_t index)
{
    return const_cast<CHBCISegment*>(std::as_const(*this).FindAntwortSegmentByIndex(orderSegment, index));
}

// Both the segment number and the answer index must match; null when no answer has this pair.
const CHBCISegment* CHBCIAntwortNachricht::FindAntwortSegmentByIndex(const CHBCISegment& orderSegment,
                                                                     int32_t index) const
{
    const int32_t number = orderSegment.GetSegmentNumber();
    for (int32_t i = 1; i <= fAntwortSegmente.GetCount(); ++i) {
        CHBCIAntwortSegment* answer = fAntwortSegmente.At(i);
        if (answer->GetBezugsSegmentNumber() == number && answer->GetAntwortIndex() == index)
            return answer;
    }
    return nullptr;
}

CHBCISegment* CHBCIAntwortNachricht::FindAntwortSegmentByCode(const CStr255_AC& code, int32_t index)
{
    return const_cast<CHBCISegment*>(std::as_const(*this).FindAntwortSegmentByCode(code, index));
}

// Goes by the answer's own code and index and ignores the reference, so it also finds answers
// whose reference fits no order segment.
const CHBCISegment* CHBCIAntwortNachricht::FindAntwortSegmentByCode(const CStr255_AC& code, int32_t index) const
{
    for (int32_t i = 1; i <= fAntwortSegmente.GetCount(); ++i) {
        CHBCIAntwortSegment* answer = fAntwortSegmente.At(i);
        if (answer->GetSegmentCode() == code && answer->GetAntwortIndex() == index)
            return answer;
    }
    return nullptr;
}

// More than a test: an accepted segment is filed in its typed list at once, so asking twice about
// the same segment would file it twice. The first class that fits decides; a segment of none of
// them is refused and leaves the lists unchanged.
bool CHBCIAntwortNachricht::IsSegmentAllowed(CHBCISegment* segment)
{
    if (segment == nullptr)
        return false;
    if (auto* hirmg = dynamic_cast<CHBCIRueckmeldungNachricht*>(segment)) {
        // There is one place for the message-level segment, so a later one replaces an earlier
        // one.
        fRueckmeldungNachricht = hirmg;
        return true;
    }
    if (auto* hirms = dynamic_cast<CHBCIRueckmeldungSegment*>(segment)) {
        fRueckmeldungSegmente.Add(hirms);
        return true;
    }
    if (auto* hikim = dynamic_cast<CHBCIKreditInstitutsMeldung*>(segment)) {
        fKreditInstitutsMeldungen.Add(hikim);
        return true;
    }
    if (auto* answer = dynamic_cast<CHBCIAntwortSegment*>(segment)) {
        AddAntwortSegment(answer);
        return true;
    }
    return false;
}

// The status is open whatever the return messages say; the results are read through the queries
// below.
int32_t CHBCIAntwortNachricht::GetNachrichtStatus() const
{
    return HBCIExecutionStatus::kOpen;
}

// Tells the host each return message not yet marked as reported, first the message-level ones,
// then those tied to segments, and notes in fIncomplete whether a part is missing or was not
// executed. `silent` holds back only the closing text about an incomplete answer; the single
// messages are still reported.
void CHBCIAntwortNachricht::ReportRueckmeldungen(bool silent)
{
    if (CHBCIRueckmeldungNachricht* hirmg = fRueckmeldungNachricht.Get(); hirmg == nullptr) {
        fIncomplete = true;
    } else {
        // Keep the segment alive while the host is asked: a reaction may
        // empty the answer.
        CRefCountingPtr_AC<CHBCIRueckmeldungNachricht> holder(hirmg);
        if (hirmg->GetRueckmeldungCount() == 0 ||
            hirmg->GetInternExecutionStatus() != HBCIExecutionStatus::kExecuted)
            fIncomplete = true;
        // 9050 ("partly failed") at the head of the message-level messages is
        // only as bad as the errors it summarises.
        bool only9050Before = true;
        bool everyFehlerToleratedKnown = false;
        bool everyFehlerTolerated = false;
        for (int32_t k = 1; k <= hirmg->GetRueckmeldungCount(); ++k) {
            CHBCIRueckmeldung* rm = hirmg->GetRueckmeldungAt(k);
            if (rm->IsReported())
                continue;
            const int32_t code = rm->GetCode();
            bool tolerated = false;
            // With 9050 followed by other codes, 9050 is tolerated when the segment-level errors
            // all are. When a different code is reported before it, only9050Before is false and
            // 9050 counts in full. The answer of IsEveryFehlerTolerated is worked out at most once
            // per call.
            if (code == HBCIRueckmeldungCode::kPartlyFailed && only9050Before) {
                if (!everyFehlerToleratedKnown) {
                    everyFehlerTolerated = IsEveryFehlerTolerated();
                    everyFehlerToleratedKnown = true;
                }
                tolerated = everyFehlerTolerated;
            }
            if (code != HBCIRueckmeldungCode::kPartlyFailed)
                only9050Before = false;
            ReportRueckmeldung({.fromBank = true, .tolerated = tolerated}, code, rm->GetText(), CStr255_AC(),
                               CStr255_AC(), rm->GetParameterText());
            // Null stands for "no segment": the tests for errors at a certain field then fail, and
            // only the code decides the reaction.
            HandleRueckmeldung(nullptr, rm);
        }
    }

    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        // This holder serves the same purpose as the one above: the segment and its messages stay
        // valid while the host is called.
        CRefCountingPtr_AC<CHBCIRueckmeldungSegment> hirms(fRueckmeldungSegmente.At(i));
        if (hirms->GetInternExecutionStatus() != HBCIExecutionStatus::kExecuted)
            fIncomplete = true;
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            if (rm->IsReported())
                continue;
            ReportRueckmeldung({.fromBank = true, .tolerated = rm->IsTolerated()}, rm->GetCode(), rm->GetText(),
                               rm->GetBezugsFieldName(), rm->GetBezugsElementText(), rm->GetParameterText());
            HandleRueckmeldung(hirms.Get(), rm);
        }
    }

    // Clearing the flag here also keeps the findings of a silent pass out of a later one that is
    // not silent.
    if (silent) {
        fIncomplete = false;
        return;
    }
    if (fIncomplete)
        CHBCICallback::GetInstance().Message(GetLaenderkennzeichen(), GetBankleitzahl(), GetBenutzerkennung(),
                                             GetHBCIText(HBCIAntwortText::kGroup, HBCIAntwortText::kIncomplete), 0);
}

int32_t CHBCIAntwortNachricht::ReportRueckmeldung(HBCIRueckmeldungArt art, int32_t code,
                                                  const CStr255_AC& text, const CStr255_AC& fieldName,
                                                  const CStr255_AC& elementText, const CStr255_AC& parameters)
{
    return CHBCICallback::GetInstance().Rueckmeldung(GetLaenderkennzeichen(), GetBankleitzahl(),
                                                     GetBenutzerkennung(), art, code, text,
                                                     fieldName, elementText, parameters);
}

// Reacts to a single return message after it was reported. `returnSegment` supplies the link to
// the order segment and is null for message-level messages.
void CHBCIAntwortNachricht::HandleRueckmeldung(CHBCIRueckmeldungSegment* returnSegment, CHBCIRueckmeldung* rm)
{
    if (rm == nullptr)
        return;
    // Set before the reactions run, so that another pass over the answer skips this message.
    rm->SetReported(true);

    auto tellUser = [this](int16_t textIndex) {
        CHBCICallback::GetInstance().Message(GetLaenderkennzeichen(), GetBankleitzahl(), GetBenutzerkennung(),
                                             GetHBCIText(HBCIAntwortText::kGroup, textIndex), 0);
    };

    // The customer system id travels in data element 4 of the identification.
    if (IsFehlerAtField(returnSegment, rm, CStr255_AC("HKIDN"), 4, 0))
        tellUser(HBCIAntwortText::kKundenSystemID);

    // An error at the signature head's element 7 (the signer's key) means
    // the access is blocked, whatever code the bank chose.
    const int32_t code = IsFehlerAtField(returnSegment, rm, CStr255_AC("HNSHK"), 7, 0)
                             ? HBCIAntwortCode::kZugangGesperrt
                             : rm->GetCode();
    // An error at the signer's key takes the blocked branch even if its own code has a branch
    // here; that other branch is then not taken.
    switch (code) {
    case HBCIAntwortCode::kSignatureReset: {
        // The signatures are reset only for a PIN/TAN job that still has its order message;
        // otherwise the code has no effect here.
        const CHBCIJob* job = GetJob();
        if (job != nullptr && job->IsPINTANJob()) {
            if (CHBCINachricht* order = GetAuftragsNachricht())
                order->ResetSignatures();
        }
        break;
    }
    case HBCIAntwortCode::kZugangGesperrt:
        tellUser(HBCIAntwortText::kZugangGesperrt);
        break;
    case HBCIAntwortCode::kPINTANAliasInvalid1:
    case HBCIAntwortCode::kPINTANAliasInvalid2:
        // Loaded once into a local, so an exchange to null on another thread cannot come between
        // the test and the call.
        if (HBCIPINTANKeyAliasRemover remover = gPINTANKeyAliasRemover.load())
            remover(GetLaenderkennzeichen(), GetBankleitzahl(), GetBenutzerkennung());
        break;
    case HBCIAntwortCode::kPINGesperrt:
        tellUser(HBCIAntwortText::kPINGesperrt);
        break;
    default:
        break;
    }
}

void CHBCIAntwortNachricht::ReportKreditinstitutsMeldungen()
{
    for (int32_t i = 1; i <= fKreditInstitutsMeldungen.GetCount(); ++i) {
        // The holder also covers the text: `text` is a reference into this segment and its bytes
        // are handed to the host.
        CRefCountingPtr_AC<CHBCIKreditInstitutsMeldung> hikim(fKreditInstitutsMeldungen.At(i));
        // A bank message that did not reach the executed state is passed over without a report.
        if (hikim->GetInternExecutionStatus() != HBCIExecutionStatus::kExecuted)
            continue;
        const CHBCIText& text = hikim->GetTextElement();
        CHBCICallback::GetInstance().BankMessage(GetLaenderkennzeichen(), GetBankleitzahl(), GetBenutzerkennung(),
                                                 hikim->GetBetreff(),
                                                 reinterpret_cast<const char*>(text.GetData()), text.GetLength());
    }
}

void CHBCIAntwortNachricht::DeliverAntwortSegmente()
{
    CHBCIJob* job = GetJob();
    if (job == nullptr)
        ThrowACMemFullError();
    for (int32_t i = 1; i <= fAntwortSegmente.GetCount(); ++i) {
        // The count is read anew on each pass and the holder keeps the current answer alive, so
        // the loop still ends properly if Finish shortens the list.
        CRefCountingPtr_AC<CHBCIAntwortSegment> answer(fAntwortSegmente.At(i));
        answer->Finish(job);
    }
}

// Moves the answer segments of another answer into this one, except those with the excluded code,
// and lets them refer to this answer's order message. Adopting from itself does nothing.
void CHBCIAntwortNachricht::AdoptAntwortSegments(CHBCIAntwortNachricht& other, const CStr255_AC& excludedCode)
{
    if (&other == this)
        return;
    // Collected first and moved afterwards: taking entries out of the other list while walking it
    // by index would skip neighbours. These holders also keep each segment alive between leaving
    // one list and being used in the other.
    std::vector<CRefCountingPtr_AC<CHBCIAntwortSegment>> moving;
    for (int32_t i = 1; i <= other.fAntwortSegmente.GetCount(); ++i) {
        CHBCIAntwortSegment* answer = other.fAntwortSegmente.At(i);
        if (!(answer->GetSegmentCode() == excludedCode))
            moving.emplace_back(answer);
    }

    const CHBCINachricht* order = GetAuftragsNachricht();
    for (const auto& answer : moving) {
        // The order an answer segment belongs to carries its code with the
        // bank's "I" turned into the customer's "K" (HIUEB answers HKUEB).
        CStr255_AC orderCode = answer->GetSegmentCode();
        // The Pascal form holds the length at index 0, so index 2 is the second character. The
        // length test keeps the write inside the text.
        if (orderCode.Length() >= 2)
            orderCode.Pascal()[2] = 'K';
        if (order != nullptr) {
            const CHBCISegment* referenced = HasAvailableReference(*answer)
                                                 ? order->FindSegmentByNumber(answer->GetBezugsSegmentNumber())
                                                 : nullptr;
            // A reference that already leads to an order segment of the right code is kept. Should
            // a HIUEB refer to number 3 while number 3 of this order is a HKIDN, it gets the
            // number of the order's HKUEB. Without such a segment the old number stays.
            if (referenced == nullptr || !(referenced->GetSegmentCode() == orderCode)) {
                if (const CHBCISegment* match = order->FindSegmentByCode(orderCode))
                    answer->SetBezugsSegmentNumber(match->GetSegmentNumber());
            }
        }
        AddSegment(answer.Get(), false);
        other.fAntwortSegmente.RemoveAndRelease(answer.Get());
    }
}

// Looks for a code at a position in the messages that refer to order segments of one kind.
// Position 0/0 accepts any position and an empty `textPart` any text; otherwise the text must
// contain that part exactly, upper and lower case included.
bool CHBCIAntwortNachricht::HasRueckmeldungForSegmentCode(int32_t code, const CStr255_AC& segmentCode, int32_t de,
                                                          int32_t gd, const CStr255_AC& textPart) const
{
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        const CHBCIRueckmeldungSegment* hirms = fRueckmeldungSegmente.At(i);
        const CHBCISegment* orderSegment = FindMatchedOrderSegment(*hirms);
        if (orderSegment == nullptr || !(orderSegment->GetSegmentCode() == segmentCode))
            continue;
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            const CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            if (rm->GetCode() != code || !IsAtPosition(*rm, de, gd))
                continue;
            if (textPart.IsEmpty() || rm->GetText().View().find(textPart.View()) != std::string_view::npos)
                return true;
        }
    }
    return false;
}

// Ties the messages to this very order segment and not to its code, so two orders of the same kind
// in one message are told apart.
bool CHBCIAntwortNachricht::HasRueckmeldungForSegment(int32_t code, const CHBCISegment& orderSegment, int32_t de,
                                                      int32_t gd) const
{
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        const CHBCIRueckmeldungSegment* hirms = fRueckmeldungSegmente.At(i);
        if (!IsMatchedTo(*hirms, orderSegment))
            continue;
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            const CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            if (rm->GetCode() == code && IsAtPosition(*rm, de, gd))
                return true;
        }
    }
    return false;
}

// Judges by the first return segment with this number, and is false when there is none.
bool CHBCIAntwortNachricht::HasFehlerForSegment(int32_t segmentNumber) const
{
    const CHBCIRueckmeldungSegment* hirms = FindRueckmeldungSegment(segmentNumber);
    return hirms != nullptr && hirms->HasError();
}

// The first return segment matched to the order segment settles the answer; one without messages
// counts as none.
bool CHBCIAntwortNachricht::HasRueckmeldungenForSegment(const CHBCISegment& orderSegment) const
{
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        const CHBCIRueckmeldungSegment* hirms = fRueckmeldungSegmente.At(i);
        if (IsMatchedTo(*hirms, orderSegment))
            return hirms->GetRueckmeldungCount() > 0;
    }
    return false;
}

// Deletes at most one message, the first with this code. It returns straight after the deletion,
// since `rm` and the indexes can no longer be relied on.
void CHBCIAntwortNachricht::RemoveRueckmeldung(int32_t code, const CHBCISegment& orderSegment)
{
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        CHBCIRueckmeldungSegment* hirms = fRueckmeldungSegmente.At(i);
        if (!IsMatchedTo(*hirms, orderSegment) || !hirms->HasRueckmeldungsCode(code))
            continue;
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            if (rm->GetCode() == code) {
                hirms->DeleteRueckmeldung(rm);
                return;
            }
        }
    }
}

void CHBCIAntwortNachricht::RemoveRueckmeldungSegment(CHBCIRueckmeldungSegment* returnSegment)
{
    if (returnSegment != nullptr)
        fRueckmeldungSegmente.RemoveAndRelease(returnSegment);
}

// Drops the success messages of the matched order segments, so that errors and other higher codes
// remain.
void CHBCIAntwortNachricht::RemoveErfolgsRueckmeldungen()
{
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        CHBCIRueckmeldungSegment* hirms = fRueckmeldungSegmente.At(i);
        const auto* orderSegment = dynamic_cast<const CHBCIAuftragsSegment*>(FindMatchedOrderSegment(*hirms));
        // The cast gives null both when no order segment matches and when the match is not an
        // order in this sense; such messages are kept, and so are those of the TAN segment.
        if (orderSegment == nullptr || CodeEquals(orderSegment->GetSegmentCode(), HBCINachrichtCode::kTAN))
            continue;
        // Runs backwards because a deletion moves the later entries down. Going forwards, deleting
        // entry 1 of 3 would put the old entry 2 in its place, and the next step would pass over
        // it.
        for (int32_t k = hirms->GetRueckmeldungCount(); k >= 1; --k) {
            CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            const int32_t code = rm->GetCode();
            // The range includes 0 and kHighestSuccess itself. The request for a TAN lies outside
            // the deletion although it may fall in the range, because it still has to be acted on.
            if (code >= 0 && code <= HBCIAntwortCode::kHighestSuccess && code != HBCIAntwortCode::kTANRequired)
                hirms->DeleteRueckmeldung(rm);
        }
    }
}

// Gathers the acknowledgements for answers that ask for one. The caller owns the list; null means
// none asked. As the list is made before the acknowledgement, it can be empty when
// CreateFollowUpSegment gave null.
TemplateRefAutoList_AC<CHBCISegment>* CHBCIAntwortNachricht::CreateAcknowledgementSegments()
{
    std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> result;
    for (int32_t i = 1; i <= fAntwortSegmente.GetCount(); ++i) {
        CHBCIAntwortSegment* answer = fAntwortSegmente.At(i);
        if (!answer->NeedsAcknowledgement())
            continue;
        if (!result)
            result = std::make_unique<TemplateRefAutoList_AC<CHBCISegment>>();
        CRefCountingPtr_AC<CHBCISegment> acknowledgement(answer->CreateFollowUpSegment());
        if (acknowledgement.Get() != nullptr)
            result->Add(acknowledgement.Get());
    }
    return result.release();
}

void CHBCIAntwortNachricht::AddAntwortSegment(CHBCIAntwortSegment* segment)
{
    if (segment == nullptr)
        return;
    fAntwortSegmente.Add(segment);
    segment->NextBezugsIndex();
}

// Leads from an answer back to its order segment; null without an order message, without a
// reference, or when the number is not found there.
CHBCISegment* CHBCIAntwortNachricht::GetAuftragsSegment(const CHBCIAntwortSegment& answerSegment) const
{
    const CHBCINachricht* order = GetAuftragsNachricht();
    if (order == nullptr || !HasAvailableReference(answerSegment))
        return nullptr;
    return order->FindSegmentByNumber(answerSegment.GetBezugsSegmentNumber());
}

// Compares bare numbers and needs no order message. Unlike the matched lookups it does not sort
// out the not-available value, so asking for that value finds a return segment without a
// reference.
CHBCIRueckmeldungSegment* CHBCIAntwortNachricht::FindRueckmeldungSegment(int32_t segmentNumber) const
{
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        CHBCIRueckmeldungSegment* hirms = fRueckmeldungSegmente.At(i);
        if (hirms->GetBezugsSegmentNumber() == segmentNumber)
            return hirms;
    }
    return nullptr;
}

// Position and error are both judged by IsErrorAt, so the 0/0 wildcard of IsAtPosition does not
// come from here.
bool CHBCIAntwortNachricht::HasFehlerAtPosition(const CStr255_AC& segmentCode, int32_t de, int32_t gd) const
{
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        const CHBCIRueckmeldungSegment* hirms = fRueckmeldungSegmente.At(i);
        const CHBCISegment* orderSegment = FindMatchedOrderSegment(*hirms);
        if (orderSegment == nullptr || !(orderSegment->GetSegmentCode() == segmentCode))
            continue;
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            if (hirms->GetRueckmeldungAt(k)->IsErrorAt(de, gd))
                return true;
        }
    }
    return false;
}

// True only when there is at least one segment-level error and all of them are tolerated. Without
// errors it is false, so a lone 9050 is not played down. Message-level errors are not looked at.
bool CHBCIAntwortNachricht::IsEveryFehlerTolerated() const
{
    bool anyFehler = false;
    for (int32_t i = 1; i <= fRueckmeldungSegmente.GetCount(); ++i) {
        const CHBCIRueckmeldungSegment* hirms = fRueckmeldungSegmente.At(i);
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            const CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            if (!HBCIRueckmeldungCode::IsError(rm->GetCode()))
                continue;
            if (!rm->IsTolerated())
                return false;
            anyFehler = true;
        }
    }
    return anyFehler;
}

bool CHBCIAntwortNachricht::IsFehlerAtField(const CHBCIRueckmeldungSegment* returnSegment,
                                            const CHBCIRueckmeldung* rm, const CStr255_AC& segmentCode, int32_t de,
                                            int32_t gd) const
{
    if (returnSegment == nullptr || rm == nullptr || GetAuftragsNachricht() == nullptr)
        return false;
    if (!HBCIRueckmeldungCode::IsError(rm->GetCode()))
        return false;
    int32_t rmDE = 0;
    int32_t rmGD = 0;
    rm->GetBezugsPosition(rmDE, rmGD);
    // Both parts must be equal; 0 is an ordinary value here and no wildcard, so 4/0 does not match
    // an error at 4/1.
    if (rmDE != de || rmGD != gd)
        return false;
    const CHBCISegment* orderSegment = FindMatchedOrderSegment(*returnSegment);
    return orderSegment != nullptr && orderSegment->GetSegmentCode() == segmentCode;
}

bool CHBCIAntwortNachricht::CanConfirmExecution() const
{
    if (!IsSecuredAsRequired())
        return false;
    // Past the first test, a signature or encryption is enough on its own. An answer with neither
    // can confirm only when the base class does not expect both.
    if (GetSignatureCount() > 0 || WasEncrypted())
        return true;
    // The message's own expectations, without the allowance for a lone
    // HIRMG: that allowance lets the bank reject what it could not read,
    // it must not let anybody confirm an order.
    return !(CHBCINachricht::MustBeSigned() && CHBCINachricht::MustBeEncrypted());
}

// The index counts from 1; 0, negative values and anything past the count give null, so callers
// can probe freely.
CHBCIRueckmeldungSegment* CHBCIAntwortNachricht::GetRueckmeldungSegmentAt(int32_t index) const
{
    return index >= 1 && index <= fRueckmeldungSegmente.GetCount() ? fRueckmeldungSegmente.At(index) : nullptr;
}

CHBCIKreditInstitutsMeldung* CHBCIAntwortNachricht::GetKreditInstitutsMeldungAt(int32_t index) const
{
    return index >= 1 && index <= fKreditInstitutsMeldungen.GetCount() ? fKreditInstitutsMeldungen.At(index)
                                                                         : nullptr;
}

CHBCIAntwortSegment* CHBCIAntwortNachricht::GetAntwortSegmentAt(int32_t index) const
{
    return index >= 1 && index <= fAntwortSegmente.GetCount() ? fAntwortSegmente.At(index) : nullptr;
}

// The common way from a return segment to the order segment it speaks about. The queries by code
// and by segment rely on it, so a change here reaches them and the removals too.
CHBCISegment* CHBCIAntwortNachricht::FindMatchedOrderSegment(const CHBCIRueckmeldungSegment& returnSegment) const
{
    const CHBCINachricht* order = GetAuftragsNachricht();
    if (order == nullptr || !HasAvailableReference(returnSegment))
        return nullptr;
    return order->FindSegmentByNumber(returnSegment.GetBezugsSegmentNumber());
}

bool CHBCIAntwortNachricht::IsMatchedTo(const CHBCIRueckmeldungSegment& returnSegment,
                                        const CHBCISegment& orderSegment) const
{
    // Compares addresses: a segment with the same number in some other message does not match, and
    // neither does a return segment without a reference.
    return FindMatchedOrderSegment(returnSegment) == &orderSegment;
}

CHBCIAntwortNachricht* CHBCINachricht::NewAntwortNachricht()
{
    // The message being answered passes itself as the order, which is what later allows references
    // in the answer to be resolved.
    return new CHBCIAntwortNachricht(GetHBCIVersion(), GetParent(), this);
}

/*
 * Turns the return messages gathered for an order message into an execution status, kExecuted,
 * kFailed or kOpen, and into the error text that belongs to it. The free functions scan one HIRMG
 * or HIRMS; the CHBCINachricht methods choose which one to scan and fall back from segment level
 * to message level when it gives no verdict. The Intern methods use the message's own HIRMG and
 * HIRMS, the others those of the bank's answer. kOpen stands for an unknown outcome. The last
 * functions detect a query that was answered without its data and word the text for that case.
 */
#include "UHBCIAusfuehrungsStatus.h"

#include <cstdio>

#include "UHBCIAntwortNachricht.h"
#include "UHBCINachricht.h"
#include "UHBCIText.h"

namespace {

using namespace HBCIExecutionStatus;
using HBCIAusfuehrungsStatus::kNoVerdict;

constexpr bool IsEinzelPostenCode(int32_t code)
{
    return code == HBCIAusfuehrungsStatus::kEinzelPostenAbgelehnt ||
           code == HBCIAusfuehrungsStatus::kEinzelPostenNichtAusgefuehrt;
}

// Includes kWriteBroken, because a write that broke off may still have delivered the message.
constexpr bool IsSentOrAnswered(int32_t state)
{
    return state == HBCINachrichtState::kWriteBroken || state == HBCINachrichtState::kWritten ||
           state == HBCINachrichtState::kRead || state == HBCINachrichtState::kEvaluated;
}

// Unlike IsSentOrAnswered this leaves out kWriteBroken: a broken write is not a completed one, so
// the kernel's own status starts from kFailed there, while the status without a bank verdict is
// kOpen.
constexpr bool IsCompleteState(int32_t state)
{
    return state == HBCINachrichtState::kWritten || state == HBCINachrichtState::kRead ||
           state == HBCINachrichtState::kEvaluated;
}

// Without a verdict of the bank: open once the message may have reached the
// bank, failed before.
int32_t NachrichtFallback(const CHBCINachricht& message)
{
    return IsSentOrAnswered(message.GetState()) ? kOpen : kFailed;
}

// "Executed" from an answer that could have been written by anybody on the
// line is no verdict at all.
int32_t Confirmed(int32_t status, const CHBCIAntwortNachricht& answer)
{
    // Only kExecuted is lowered, to kOpen. kFailed passes unchanged, since a rejection counts even
    // without the required protection.
    return status == kExecuted && !answer.CanConfirmExecution() ? kOpen : status;
}

// 9002/35: the data were not delivered, "^0" the bank's return texts.
constexpr int16_t kTextDataMissingGroup = 9002;
constexpr int16_t kTextDataMissing = 35;
// 9003/52: the separator between texts of one line.
constexpr int16_t kTextSeparatorGroup = 9003;
constexpr int16_t kTextSeparator = 52;

} // namespace

// One error anywhere makes the result kFailed, and later successes do not lift it.
// kMessageNotProcessed ends the scan with kOpen even after an error. Without either, startStatus
// comes back, so the caller decides what silence means.
int32_t HBCIInternStatusOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& segment, int32_t startStatus)
{
    int32_t result = startStatus;
    for (int32_t k = 1; k <= segment.GetRueckmeldungCount(); ++k) {
        const int32_t code = segment.GetRueckmeldungAt(k)->GetCode();
        if (code == HBCIRueckmeldungCode::kMessageNotProcessed)
            return kOpen;
        if (HBCIRueckmeldungCode::IsError(code))
            result = kFailed;
    }
    return result;
}

// Answers kNoVerdict when no entry decides, for example when the HIRMG holds nothing but errors
// that do not count; the caller then judges by the message state.
int32_t HBCINachrichtVerdictOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& hirmg, bool cryptError)
{
    int32_t verdict = kNoVerdict;
    for (int32_t k = 1; k <= hirmg.GetRueckmeldungCount(); ++k) {
        const CHBCIRueckmeldung* rm = hirmg.GetRueckmeldungAt(k);
        const int32_t code = rm->GetCode();
        if (code == HBCIRueckmeldungCode::kMessageNotProcessed)
            return kOpen;
        if (HBCIRueckmeldungCode::IsError(code) && rm->CountsAsError()) {
            // kPartlyFailed says that some orders failed, not which, so at message level it reads
            // as kExecuted and the HIRMS must name the failed ones. It never replaces an earlier
            // verdict, whereas any other counted error does: success, kPartlyFailed, other error
            // gives kExecuted, kExecuted, kFailed.
            if (code != HBCIRueckmeldungCode::kPartlyFailed)
                verdict = kFailed;
            else if (verdict == kNoVerdict)
                verdict = cryptError ? kFailed : kExecuted;
        } else if (verdict == kNoVerdict &&
                   (HBCIRueckmeldungCode::IsSuccess(code) || HBCIRueckmeldungCode::IsWarning(code))) {
            verdict = kExecuted;
        }
    }
    return verdict;
}

// An item is named when at least one parameter of the return message matches it; the item itself
// does the comparing. A message without parameters names none.
bool HBCIRueckmeldungNamesEinzelPosten(const CHBCIRueckmeldung& rm, const CHBCISegment& item)
{
    for (int32_t p = 1; p <= rm.GetParameterCount(); ++p) {
        if (item.IsEinzelPostenInSammlerForRueckmeldungsParameter(rm.GetParameter(p)))
            return true;
    }
    return false;
}

// Judges one order, or with `item` a single entry of a collective order. kNoVerdict means the
// HIRMS settles nothing and the caller has to ask the message level.
int32_t HBCISegmentVerdictOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& hirms, const CHBCISegment* item)
{
    int32_t verdict = kExecuted;
    bool decided = false;
    bool success = false;
    for (int32_t k = 1; k <= hirms.GetRueckmeldungCount(); ++k) {
        const CHBCIRueckmeldung* rm = hirms.GetRueckmeldungAt(k);
        const int32_t code = rm->GetCode();
        if (code == HBCIRueckmeldungCode::kMessageNotProcessed)
            return kOpen;
        if (HBCIRueckmeldungCode::IsError(code)) {
            verdict = rm->CountsAsError() ? kFailed : kExecuted;
        } else if (IsEinzelPostenCode(code) && item != nullptr) {
            // The code reports that some entries were refused. If this item is among those named,
            // it failed whatever else is said; if not, the message speaks for the item and counts
            // as a decision. Without an item the code is treated like any other below.
            if (HBCIRueckmeldungNamesEinzelPosten(*rm, *item))
                return kFailed;
            decided = true;
            if (verdict == kFailed)
                break;
        } else if (HBCIRueckmeldungCode::IsWarning(code)) {
            decided = true;
        } else if (HBCIRueckmeldungCode::IsSuccess(code)) {
            decided = true;
            success = true;
        }
    }
    // A success next to a counted error is contradictory, so the outcome is left open. Warnings do
    // not set `success`: a warning with an error gives kFailed, code 20 with an error gives kOpen.
    if (verdict == kFailed)
        return success ? kOpen : kFailed;
    return decided ? kExecuted : kNoVerdict;
}

// The last error supplies the text, while HBCINachrichtErrorTextOfRueckmeldungen keeps the first.
// kMessageNotProcessed overrides both ways.
CStr255_AC HBCIInternErrorTextOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& segment)
{
    CStr255_AC text;
    for (int32_t k = 1; k <= segment.GetRueckmeldungCount(); ++k) {
        const CHBCIRueckmeldung* rm = segment.GetRueckmeldungAt(k);
        const int32_t code = rm->GetCode();
        if (code == HBCIRueckmeldungCode::kMessageNotProcessed)
            return rm->GetDescriptionText(false);
        if (HBCIRueckmeldungCode::IsError(code))
            text = rm->GetDescriptionText(false);
    }
    return text;
}

CStr255_AC HBCINachrichtErrorTextOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& hirmg)
{
    // 9000 is decisive wherever it stands, so the first other error is only
    // kept until the scan is through.
    CStr255_AC text;
    for (int32_t k = 1; k <= hirmg.GetRueckmeldungCount(); ++k) {
        const CHBCIRueckmeldung* rm = hirmg.GetRueckmeldungAt(k);
        const int32_t code = rm->GetCode();
        if (code == HBCIRueckmeldungCode::kMessageNotProcessed)
            return rm->GetDescriptionText(true);
        if (text.IsEmpty() && HBCIRueckmeldungCode::IsError(code) && code != HBCIRueckmeldungCode::kPartlyFailed)
            text = rm->GetDescriptionText(true);
    }
    return text;
}

// `decided` tells the caller that an empty text is final, because the bank did pronounce on this
// order. Errors alone leave it false, but then the text normally speaks for itself.
CStr255_AC HBCISegmentErrorTextOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& hirms, const CHBCISegment* item,
                                                bool& decided)
{
    decided = false;
    CStr255_AC text;
    for (int32_t k = 1; k <= hirms.GetRueckmeldungCount(); ++k) {
        const CHBCIRueckmeldung* rm = hirms.GetRueckmeldungAt(k);
        const int32_t code = rm->GetCode();
        if (code == HBCIRueckmeldungCode::kMessageNotProcessed) {
            decided = true;
            return rm->GetDescriptionText(true);
        }
        if (HBCIRueckmeldungCode::IsError(code)) {
            // An error that does not count only fills an empty text and cannot displace one that
            // does: with uncounted A, counted B, uncounted C the result is B.
            if (rm->CountsAsError() || text.IsEmpty())
                text = rm->GetDescriptionText(true);
        } else if (IsEinzelPostenCode(code) && item != nullptr) {
            decided = true;
            if (HBCIRueckmeldungNamesEinzelPosten(*rm, *item))
                text = rm->GetDescriptionText(true);
        } else if (HBCIRueckmeldungCode::IsWarning(code) || HBCIRueckmeldungCode::IsSuccess(code)) {
            decided = true;
        }
    }
    return text;
}

// Starts from the message state and lets the kernel's own return messages only worsen it.
int32_t CHBCINachricht::GetInternNachrichtStatus() const
{
    const int32_t defaultStatus = IsCompleteState(GetState()) ? kExecuted : kFailed;
    const CHBCIRueckmeldungNachricht* hirmg = GetOwnHIRMG();
    if (hirmg == nullptr || hirmg->GetRueckmeldungCount() == 0)
        return defaultStatus;
    return HBCIInternStatusOfRueckmeldungen(*hirmg, defaultStatus);
}

int32_t CHBCINachricht::GetInternExecutionStatus(int32_t segmentNumber, const CHBCISegment* /*item*/) const
{
    if (const CHBCIRueckmeldungSegment* hirms = FindOwnHIRMS(segmentNumber);
        hirms != nullptr && hirms->GetRueckmeldungCount() > 0) {
        // Starting from kExecuted means any other result comes from an actual entry. A segment
        // without complaint still inherits the message's status, so a message that was never
        // written is not reported as executed.
        const int32_t status = HBCIInternStatusOfRueckmeldungen(*hirms, kExecuted);
        if (status != kExecuted)
            return status;
    }
    return GetInternNachrichtStatus();
}

// Without a usable HIRMG verdict the message state decides: kOpen once something may have been
// sent, otherwise kFailed. Segment-level errors matter here only when they concern the encryption
// envelope.
int32_t CHBCINachricht::GetNachrichtStatus() const
{
    const CHBCIAntwortNachricht* answer = GetAntwortNachricht();
    if (answer == nullptr)
        return NachrichtFallback(*this);
    // The bank could not take the encryption envelope apart.
    const bool cryptError = answer->HasFehlerForSegment(kHBCICryptDataSegmentNumber) ||
                            answer->HasFehlerForSegment(kHBCICryptHeaderSegmentNumber);
    const CHBCIRueckmeldungNachricht* hirmg = answer->GetRueckmeldungNachricht();
    // A refused envelope means the orders inside were not read, so this is a definite failure even
    // without an HIRMG.
    if (hirmg == nullptr)
        return cryptError ? kFailed : NachrichtFallback(*this);
    if (hirmg->GetRueckmeldungCount() == 0)
        return NachrichtFallback(*this);
    const int32_t verdict = HBCINachrichtVerdictOfRueckmeldungen(*hirmg, cryptError);
    if (verdict == kNoVerdict)
        return NachrichtFallback(*this);
    return Confirmed(verdict, *answer);
}

// Relies on the incomplete flag, which ReportRueckmeldungen sets, so the answer should have been
// evaluated before this is asked.
int32_t CHBCINachricht::GetExecutionStatus(int32_t segmentNumber, const CHBCISegment* item) const
{
    const CHBCIAntwortNachricht* answer = GetAntwortNachricht();
    if (answer == nullptr)
        return GetNachrichtStatus();
    if (answer->IsIncomplete())
        return kOpen;
    const CHBCIRueckmeldungSegment* hirms = answer->FindRueckmeldungSegment(segmentNumber);
    if (hirms == nullptr) {
        // A return segment without a valid reference may be about any order.
        for (int32_t i = 1; i <= answer->GetRueckmeldungSegmentCount(); ++i) {
            if (answer->GetRueckmeldungSegmentAt(i)->GetBezugsSegmentNumber() == 0)
                return kOpen;
        }
        return GetNachrichtStatus();
    }
    const int32_t verdict = HBCISegmentVerdictOfRueckmeldungen(*hirms, item);
    // The HIRMS exists but decides nothing, so the message-level verdict applies to this order
    // too.
    if (verdict == kNoVerdict)
        return GetNachrichtStatus();
    return Confirmed(verdict, *answer);
}

CStr255_AC CHBCINachricht::GetInternNachrichtErrorText() const
{
    const CHBCIRueckmeldungNachricht* hirmg = GetOwnHIRMG();
    return hirmg != nullptr ? HBCIInternErrorTextOfRueckmeldungen(*hirmg) : CStr255_AC();
}

CStr255_AC CHBCINachricht::GetInternErrorText(int32_t segmentNumber, const CHBCISegment* /*item*/) const
{
    CStr255_AC text;
    if (const CHBCIRueckmeldungSegment* hirms = FindOwnHIRMS(segmentNumber))
        text = HBCIInternErrorTextOfRueckmeldungen(*hirms);
    if (text.IsEmpty())
        text = GetInternNachrichtErrorText();
    return text;
}

CStr255_AC CHBCINachricht::GetNachrichtErrorText() const
{
    const CHBCIAntwortNachricht* answer = GetAntwortNachricht();
    const CHBCIRueckmeldungNachricht* hirmg = answer != nullptr ? answer->GetRueckmeldungNachricht() : nullptr;
    return hirmg != nullptr ? HBCINachrichtErrorTextOfRueckmeldungen(*hirmg) : CStr255_AC();
}

// Looks at the HIRMS first, then the bank's HIRMG, then the kernel's own messages.
CStr255_AC CHBCINachricht::GetErrorText(int32_t segmentNumber, const CHBCISegment* item) const
{
    const CHBCIAntwortNachricht* answer = GetAntwortNachricht();
    const CHBCIRueckmeldungSegment* hirms =
        answer != nullptr ? answer->FindRueckmeldungSegment(segmentNumber) : nullptr;
    if (hirms != nullptr) {
        bool decided = false;
        CStr255_AC text = HBCISegmentErrorTextOfRueckmeldungen(*hirms, item, decided);
        // A decided but empty text is returned as it is. An order confirmed by its HIRMS would
        // otherwise show a message-level error caused by another order.
        if (decided || !text.IsEmpty())
            return text;
    }
    CStr255_AC text = GetNachrichtErrorText();
    if (text.IsEmpty())
        text = GetInternErrorText(segmentNumber, item);
    return text;
}

// Appends to `said`, so repeated calls build one line, such as "0020 text (parameters)", with the
// separator only between entries.
void HBCIAppendBankDescription(std::string& said, const CHBCIRueckmeldung& rm)
{
    if (!said.empty())
        said += GetHBCIText(kTextSeparatorGroup, kTextSeparator).View();
    // The code as the bank sends it, four digits.
    char code[8];
    // Pads short codes with zeros, so 20 becomes "0020".
    std::snprintf(code, sizeof code, "%04d", static_cast<int>(rm.GetCode()));
    said += code;
    said += ' ';
    said += rm.GetText().View();
    if (const CStr255_AC parameters = rm.GetParameterText(); !parameters.IsEmpty()) {
        said += " (";
        said += parameters.View();
        said += ')';
    }
}

// True only when an answer exists, the order expects an answer segment, none refers to it, and the
// bank did not report kNoEntries for it. An empty result announced by the bank is therefore not
// missing data. Position 0/0 accepts that code anywhere in the segment.
bool HBCIAntwortDatenFehlen(const CHBCINachricht& message, const CHBCISegment& order)
{
    const auto* query = dynamic_cast<const CHBCIAuftragsSegment*>(&order);
    const CHBCIAntwortNachricht* answer = message.GetAntwortNachricht();
    if (query == nullptr || !query->NeedsAntwortSegment() || answer == nullptr)
        return false;
    return message.FindAntwortSegment(order) == nullptr &&
           !answer->HasRueckmeldungForSegment(HBCIRueckmeldungCode::kNoEntries, order, 0, 0);
}

// Quotes every return message for the order, successes included, since they may be the bank's only
// explanation. With nothing to quote, the general text about an incomplete answer is used instead
// of one with an empty placeholder.
CStr255_AC HBCIAntwortDatenFehlenText(const CHBCINachricht& message, const CHBCISegment& order)
{
    std::string said;
    const CHBCIAntwortNachricht* answer = message.GetAntwortNachricht();
    if (const CHBCIRueckmeldungSegment* hirms =
            answer != nullptr ? answer->FindRueckmeldungSegment(order.GetSegmentNumber()) : nullptr) {
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k)
            HBCIAppendBankDescription(said, *hirms->GetRueckmeldungAt(k));
    }
    if (said.empty())
        return GetHBCIText(HBCIAntwortText::kGroup, HBCIAntwortText::kIncomplete);
    CStr255_AC text = GetHBCIText(kTextDataMissingGroup, kTextDataMissing);
    ReplacePlaceholder(text.Pascal(), CStr255_AC(std::string_view(said)).Pascal(), "^0");
    return text;
}

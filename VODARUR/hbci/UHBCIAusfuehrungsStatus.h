// Execution status and error texts of messages and orders.
//
// After an exchange the kernel tells the host for every order whether the
// bank executed it (HBCIExecutionStatus: 0 not executed, 1 executed, 2 the
// outcome stays open, 3 failed) and why not. Two sources decide: the return
// messages the kernel filed itself while building, writing or reading a
// message (its own HIRMG/HIRMS) and the bank's return messages in the answer.
// The operations of CHBCINachricht that answer this (GetInternNachrichtStatus,
// GetInternExecutionStatus, GetNachrichtStatus, GetExecutionStatus and the
// four error texts) are defined in UHBCIAusfuehrungsStatus.cpp on top of the
// scans below, which read one return segment each.
//
// Code classes: 0-999 success, 3000-3999 warning, 9000-9999 error. 9000
// ("message not processed") leaves the outcome open wherever it occurs.
// Errors the return message itself does not count (CountsAsError) never fail
// an order on their own. 3210 and 3220 name single items of a collective
// order in their parameters.
//
// An answer that lacks the protection its dialog requires can reject orders
// but never confirm them: where its return messages would say "executed" the
// outcome stays open (CHBCIAntwortNachricht::CanConfirmExecution).
//
// A query exists for its data: confirmed by the bank but answered without
// them (CHBCIAuftragsSegment::NeedsAntwortSegment) it has failed.
#pragma once

#include <cstdint>
#include <string>

#include "CHBCISegment.h"
#include "CStr255_AC.h"
#include "UHBCIRueckMeldungen.h"

namespace HBCIAusfuehrungsStatus {
// The scanned return messages decide nothing; the caller falls back.
inline constexpr int32_t kNoVerdict = -1;
// Codes by which the bank names single items of a collective order.
inline constexpr int32_t kEinzelPostenAbgelehnt = 3210;
inline constexpr int32_t kEinzelPostenNichtAusgefuehrt = 3220;
} // namespace HBCIAusfuehrungsStatus

// The kernel's own return messages of one segment (HIRMG or HIRMS):
// `startStatus` unless an error is among them (3), 9000 anywhere gives 2.
int32_t HBCIInternStatusOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& segment, int32_t startStatus);

// The bank's message-level verdict from its HIRMG: 9000 gives 2 at once; a
// counted error other than 9050 gives 3; a counted 9050 gives 3 when the
// bank rejected the encryption (`cryptError`), else 1, unless a verdict is
// already there; the first success or warning gives 1 unless a verdict is
// there. kNoVerdict when nothing decides.
int32_t HBCINachrichtVerdictOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& hirmg, bool cryptError);

// The bank's verdict on one order from its HIRMS; `item` is the single item
// of a collective order the question is about, or null. Answers 1, 2, 3, or
// kNoVerdict when only the message-level verdict can decide (no success or
// warning and no counted error among the return messages).
int32_t HBCISegmentVerdictOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& hirms, const CHBCISegment* item);

// Whether a return message of code 3210/3220 names `item` in any of its
// parameters.
bool HBCIRueckmeldungNamesEinzelPosten(const CHBCIRueckmeldung& rm, const CHBCISegment& item);

// The kernel's own error text of one segment: the description (kernel form,
// led by "-") of a 9000, else of the last error; empty without error.
CStr255_AC HBCIInternErrorTextOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& segment);

// The bank's message-level error text from its HIRMG: the description of a
// 9000, else of the first error other than 9050; empty without one.
CStr255_AC HBCINachrichtErrorTextOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& hirmg);

// The bank's error text of one order from its HIRMS. `decided` tells
// whether the return messages settle the text (a success or warning among
// them, or a 9000): then the text stands even when empty; otherwise an empty
// text lets the caller fall back to the message-level texts.
CStr255_AC HBCISegmentErrorTextOfRueckmeldungen(const CHBCIRueckmeldungBaseSegment& hirms, const CHBCISegment* item,
                                                bool& decided);

// Appends what the bank said in `rm` (its four-digit code, text and
// parameters) to `said`, after the kernel's separator (9003/52) when `said`
// holds something already.
void HBCIAppendBankDescription(std::string& said, const CHBCIRueckmeldung& rm);

// Whether `order`, an order of `message` whose data are mandatory, lacks
// them in the answer: no answer segment refers to it and the bank did not
// say that there are none (3010). False without an answer.
bool HBCIAntwortDatenFehlen(const CHBCINachricht& message, const CHBCISegment& order);

// The result text of such an order: 9002/35 with the bank's return texts
// for it, 9001/9 when it sent none.
CStr255_AC HBCIAntwortDatenFehlenText(const CHBCINachricht& message, const CHBCISegment& order);

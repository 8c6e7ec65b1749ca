// The dialog run of a job: opening with the init message (and the second
// try with the other HKVVB version), the order messages with their
// follow-ups and continuations, the dialog end, the message-number check
// that decides whether an order whose exchange broke reached the bank, and
// the preparation, signing and encryption before the run.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIDialog.h"
#include "CHBCIJob.h"
#include "CHBCIPINTANHelper.h"
#include "CHBCIPINTANListenFreischaltung.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCISchluesselSperrung.h"
#include "CHBCITAN2SchrittSegment.h"
#include "CHBCIUPDStore.h"
#include "HBCIJobLoopSteps.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCIAusfuehrungsStatus.h"
#include "UHBCIJob.h"
#include "UHBCIDialogSpezifikation.h"
#include "UHBCINachricht.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

namespace {

// Plain pointer, unlike the atomic dialog factory below. Null means that AddUser runs no address
// check.
HBCIJobAddressCheck gAddressCheck = nullptr;

constexpr const char* kSourceName = "VODARUR/UHBCIJob";

// Texts of the run (group 9001, 9002, 9003 of "HBCIText").
constexpr int16_t kStatusGroup = 9003;
constexpr int16_t kTextConnect = 20;
constexpr int16_t kTextConnectDetail = 56;
constexpr int16_t kTextOpen = 15;
constexpr int16_t kTextOpenAgain = 42;
constexpr int16_t kTextSendOrder = 16;
constexpr int16_t kTextSendEnd = 18;
constexpr int16_t kTextReceive = 19;
constexpr int16_t kTextSync = 31;
constexpr int16_t kAnswerGroup = 9001;
constexpr int16_t kTextNewBPD = 7;
constexpr int16_t kTextNewUPD = 8;
constexpr int16_t kErrorGroup = 9002;
constexpr int16_t kTextFailure = 15;
constexpr int16_t kTextCancelled = 16;
constexpr int16_t kTextNotSent = 17;
constexpr int16_t kTextRefused = 36;

// Used by ReportError when a message is in state kWriteBroken, and by MergeTANAntwort when the TAN
// step gave no usable verdict: the order may or may not have been carried out.
constexpr int32_t kCodeOutcomeUnknown = 9000;
constexpr int32_t kCodeFailed = 9900;
// When this code is in an evaluated answer, HBCIFinishExchange throws, so the job sends nothing
// more. During the opening it can also lead to the second try in OpenDialog.
constexpr int32_t kCodeDialogEnded = 9800;

// Atomic, so the factory can be exchanged while another thread calls NewDialog. Null until a
// factory has been set.
std::atomic<HBCIDialogFactory> gDialogFactory{nullptr};
CStr255_AC gProductName;
CStr255_AC gProductVersion;

// Turns the user's cancel into an exception, so the catch blocks that handle broken exchanges
// handle it too. ReportError recognises kCancelled and gives it a text of its own.
void ThrowWhenCancelledJob()
{
    if (const int32_t code = CHBCICallback::GetInstance().CheckCancel(); code != 0)
        ThrowACError(code);
}

void LogFailure(const CException_AC& failure, int32_t line)
{
    CHBCIProtokollHandler::GetInstance().LogCException(failure, kSourceName, line);
}

// The bank's own words for refusing a message: its errors about single
// segments first, then those about the whole message; its general "partly
// failed" only when it said nothing else.
CStr255_AC RefusalText(const CHBCIAntwortNachricht& answer)
{
    std::string said;
    std::string general;
    auto collect = [&](const CHBCIRueckmeldungBaseSegment& segment) {
        for (int32_t k = 1; k <= segment.GetRueckmeldungCount(); ++k) {
            const CHBCIRueckmeldung* rm = segment.GetRueckmeldungAt(k);
            // Successes and warnings in the answer are no reason for a refusal, so they are left
            // out of the text.
            if (!HBCIRueckmeldungCode::IsError(rm->GetCode()))
                continue;
            HBCIAppendBankDescription(rm->GetCode() == HBCIRueckmeldungCode::kPartlyFailed ? general : said, *rm);
        }
    };
    for (int32_t i = 1; i <= answer.GetRueckmeldungSegmentCount(); ++i)
        collect(*answer.GetRueckmeldungSegmentAt(i));
    if (const CHBCIRueckmeldungNachricht* hirmg = answer.GetRueckmeldungNachricht())
        collect(*hirmg);
    // With nothing but the general code in the answer, its text is used after all. With no error
    // at all the result is empty, which NoteStop takes as "the bank gave no reason".
    return CStr255_AC(std::string_view(said.empty() ? general : said));
}

void LogLine(const char* format, int32_t number)
{
    CHBCIProtokollHandler& log = CHBCIProtokollHandler::GetInstance();
    if (!log.IsLoggingOn())
        return;
    char line[64];
    std::snprintf(line, sizeof line, format, number);
    log.WriteCString(line, 0, false);
}

} // namespace

// Returns the factory that was in use before, so a caller can put it back afterwards.
HBCIDialogFactory SetHBCIDialogFactory(HBCIDialogFactory factory)
{
    return gDialogFactory.exchange(factory);
}

void SetHBCIProductIdentification(const CStr255_AC& name, const CStr255_AC& version)
{
    gProductName = name;
    gProductVersion = version;
}

CStr255_AC GetHBCIProductName()
{
    return gProductName;
}

CStr255_AC GetHBCIProductVersion()
{
    return gProductVersion;
}

bool CHBCIJob::IsBankJob() const
{
    return true;
}

// A factory that was never set and a factory that returns null end in the same exception, so the
// result is never null.
CHBCIDialog* CHBCIJob::NewDialog()
{
    const HBCIDialogFactory factory = gDialogFactory.load();
    CHBCIDialog* dialog = factory != nullptr ? factory(*this, fBankAddress) : nullptr;
    if (dialog == nullptr)
        ThrowACMemFullError();
    return dialog;
}

// Some order message asks for it; without order messages the init message
// decides.
bool CHBCIJob::AnyNachrichtNeeds(bool (CHBCIJob::*rule)(const CHBCINachricht&) const)
{
    // GetDialogInitNachricht makes the init message if it does not exist yet, so this question can
    // create it. That is why the method is not const.
    if (fNachrichten.GetCount() == 0) {
        CHBCINachricht* init = GetDialogInitNachricht();
        return init != nullptr && (this->*rule)(*init);
    }
    // The lists of this class count from 1 to GetCount(), both included; the loops in the other
    // methods do the same.
    for (int32_t i = 1; i <= fNachrichten.GetCount(); ++i) {
        if ((this->*rule)(*fNachrichten.At(i)))
            return true;
    }
    return false;
}

bool CHBCIJob::NeedsSignatures()
{
    return AnyNachrichtNeeds(&CHBCIJob::MustSign);
}

bool CHBCIJob::NeedsEncryption()
{
    return AnyNachrichtNeeds(&CHBCIJob::MustEncrypt);
}

// The default opening. The anonymous, first-key and synchronisation jobs below return other
// messages here. OpenDialog calls it again for its second try, so it has to return a new object at
// each call.
CHBCINachricht* CHBCIJob::NewDialogInitNachricht()
{
    return NewDefaultDialogInitNachricht(*this);
}

// Empty by default. Prepare calls it just before the bodies are made, so a job that builds its
// order messages late can do so here.
void CHBCIJob::BuildNachrichten() {}

// Makes the empty message that NewNachrichtFor fills with follow-up or continuation segments.
CHBCINachricht* CHBCIJob::NewAuftragsNachricht()
{
    return new CHBCIAuftragsNachricht(fHBCIVersion, this);
}

bool CHBCIJob::UsesBase64() const
{
    return true;
}

CStr255_AC CHBCIJob::GetContentType() const
{
    return CStr255_AC("application/octet-stream");
}

bool CHBCIJob::IsEmpty() const
{
    return false;
}

namespace {

// Finds out whether the user has a medium by asking for it: the one error that says there is none
// leads to attaching one, and other errors go on to the caller. An anonymous user is left without
// a medium.
void AttachMediumWhenMissing(CHBCIUser& user, int32_t hbciVersion)
{
    if (user.IsAnonym())
        return;
    try {
        (void)user.GetSicherheitsMedium();
    } catch (const CException_AC& failure) {
        if (failure.GetError() != kHBCIErrNoSicherheitsMedium)
            throw;
        user.AttachSicherheitsMedium(hbciVersion);
    }
}

} // namespace

// Returns the check that was in use before, so a caller can put it back afterwards.
HBCIJobAddressCheck SetHBCIJobAddressCheck(HBCIJobAddressCheck check)
{
    const HBCIJobAddressCheck previous = gAddressCheck;
    gAddressCheck = check;
    return previous;
}

// The medium is attached before the user becomes the job's user, so a failure there leaves the job
// as it was. The address check comes last because it looks at the job with its user in place; when
// it throws, the user is already set.
void CHBCIJob::AddUser(CHBCIUser* user)
{
    if (user == nullptr)
        ThrowACMemFullError();
    AttachMediumWhenMissing(*user, fHBCIVersion);
    SetUser(user);
    if (gAddressCheck != nullptr)
        gAddressCheck(*this);
}

// Signers are kept apart from the job's user. Order messages are signed by the signers, while
// init, synchronisation and dialog end messages are signed by the user alone.
void CHBCIJob::AddSigner(CHBCIUser* user)
{
    if (user == nullptr)
        ThrowACMemFullError();
    AttachMediumWhenMissing(*user, fHBCIVersion);
    fSigners.Add(user);
}

// Made on first request and kept. OpenDialog replaces the object for its second try, so a pointer
// fetched before OpenDialog must be fetched again after it.
CHBCINachricht* CHBCIJob::GetDialogInitNachricht()
{
    if (!fInitNachricht)
        fInitNachricht.reset(NewDialogInitNachricht());
    return fInitNachricht.get();
}

// The index counts from 1. An index outside the list gives null instead of an error.
CHBCINachricht* CHBCIJob::GetNachrichtAt(int32_t index) const
{
    if (index < 1 || index > fNachrichten.GetCount())
        return nullptr;
    return fNachrichten.At(index);
}

// Gives 0 when the job has no user yet, since the version is looked up by the user's country and
// bank.
int32_t CHBCIJob::GetBPDVersion() const
{
    if (fUser.Get() == nullptr)
        return 0;
    return CHBCIBPDListElementList::GetInstance().GetBPDVersion(fUser->GetCountryCode(), fUser->GetBankCode(),
                                                                fHBCIVersion);
}

// Gives 0 without a user and also without a UPD store, so a program that sets no store still gets
// a usable number for the opening.
int32_t CHBCIJob::GetUPDVersion() const
{
    if (fUser.Get() == nullptr)
        return 0;
    const CHBCIUPDStore* store = GetHBCIUPDStore();
    return store != nullptr ? store->GetUPDVersion(fUser->GetCountryCode(), fUser->GetBankCode(),
                                                   fUser->GetUserID(), fHBCIVersion)
                            : 0;
}

// Clears the error of an earlier run, builds the messages and makes their bodies. The init message
// is left to PrepareDialogInitNachricht; signing and encryption are separate steps that must
// follow.
bool CHBCIJob::Prepare()
{
    fErrorCode = 0;
    BuildNachrichten();
    PrepareNachrichten(false);
    return IsValid(true);
}

// PrepareBody is told how many signatures will follow, and the signing methods must then add that
// many. With three signers an order message that must be signed gets 3, the init message 1, an
// unsigned message 0.
void CHBCIJob::PrepareNachrichten(bool withInit)
{
    if (withInit) {
        if (CHBCINachricht* init = GetDialogInitNachricht())
            init->PrepareBody(MustSign(*init) ? 1 : 0);
    }
    for (int32_t i = 1; i <= fNachrichten.GetCount(); ++i) {
        CHBCINachricht* message = fNachrichten.At(i);
        message->PrepareBody(MustSign(*message) ? fSigners.GetCount() : 0);
        // Asked after each message, so a cancel during a long batch takes effect before the next
        // body is made.
        ThrowWhenCancelledJob();
    }
}

// Makes the body and the single signature of the user. Encryption follows separately through
// EncryptNachrichten(true), because the envelope has to go around the signed content.
void CHBCIJob::PrepareDialogInitNachricht()
{
    CHBCINachricht* init = GetDialogInitNachricht();
    if (init == nullptr)
        ThrowACMemFullError();
    const bool sign = MustSign(*init);
    init->PrepareBody(sign ? 1 : 0);
    if (sign && fUser.Get() != nullptr)
        SignNachrichtBy(*init, *fUser);
}

// Starts the list of signers over before signing. Run calls this a second time when new bank keys
// arrived, and without the reset each signer would be entered twice.
void CHBCIJob::SignAll()
{
    fSignedBy.FreeAll();
    for (int32_t i = 1; i <= fSigners.GetCount(); ++i)
        SignBy(*fSigners.At(i));
}

// One signer goes over all order messages. The signer is entered in fSignedBy even when no message
// had to be signed.
void CHBCIJob::SignBy(CHBCIUser& signer)
{
    for (int32_t i = 1; i <= fNachrichten.GetCount(); ++i) {
        CHBCINachricht* message = fNachrichten.At(i);
        if (MustSign(*message))
            message->Sign(signer);
    }
    fSignedBy.Add(&signer);
}

// The counterpart of SignBy: one message gets the signatures of all signers, in the order of the
// list. It expects a body prepared for that many signatures.
void CHBCIJob::SignNachricht(CHBCINachricht& message)
{
    if (!MustSign(message))
        return;
    for (int32_t i = 1; i <= fSigners.GetCount(); ++i)
        message.Sign(*fSigners.At(i));
}

void CHBCIJob::SignNachrichtBy(CHBCINachricht& message, CHBCIUser& signer)
{
    message.Sign(signer);
}

// Messages are encrypted with the job's user, whoever signed them, so a job without a user cannot
// continue here. Signatures must be in place before this step.
void CHBCIJob::EncryptNachrichten(bool withInit)
{
    if (fUser.Get() == nullptr)
        ThrowACMemFullError();
    if (withInit) {
        if (CHBCINachricht* init = GetDialogInitNachricht(); init != nullptr && MustEncrypt(*init))
            init->Encrypt(*fUser);
    }
    for (int32_t i = 1; i <= fNachrichten.GetCount(); ++i) {
        CHBCINachricht* message = fNachrichten.At(i);
        if (MustEncrypt(*message))
            message->Encrypt(*fUser);
    }
}

void CHBCIJob::ResetSignatures()
{
    for (int32_t i = 1; i <= fNachrichten.GetCount(); ++i)
        fNachrichten.At(i)->ResetSignatures();
}

// The body, the signatures and the envelope are made again together, so the
// message goes out as well protected as it was prepared before the run.
void CHBCIJob::PrepareAgain(CHBCINachricht& message)
{
    // The init message is recognised by its address, since it gets one signature by the user while
    // order messages get one from each signer.
    const bool isInit = &message == fInitNachricht.get();
    const bool sign = MustSign(message);
    // The count must match the signing just below: with two signers an order message gets 2, the
    // init message 1, an unsigned message 0.
    message.PrepareBody(sign ? (isInit ? 1 : fSigners.GetCount()) : 0);
    if (sign) {
        if (isInit && fUser.Get() != nullptr)
            message.Sign(*fUser);
        else
            SignNachricht(message);
    }
    // Comes last, so the envelope holds the new body together with its new signatures.
    if (MustEncrypt(message) && fUser.Get() != nullptr)
        message.Encrypt(*fUser);
}

// Body, signature and envelope for the messages that belong to the dialog itself: the second init
// message, the synchronisation and the dialog end. They carry one signature, the user's. Messages
// for all signers go through SecureForSigners instead.
void CHBCIJob::SecureNachricht(CHBCINachricht& message)
{
    const bool sign = MustSign(message);
    message.PrepareBody(sign ? 1 : 0);
    if (sign && fUser.Get() != nullptr)
        message.Sign(*fUser);
    if (MustEncrypt(message) && fUser.Get() != nullptr)
        message.Encrypt(*fUser);
}

void CHBCIJob::ReportAuftragsStatus(int32_t code)
{
    // Code 0 reports a status without clearing an error that was noted earlier.
    if (code != 0)
        fErrorCode = code;
    for (int32_t i = 1; i <= fAuftragsSegmente.GetCount(); ++i)
        fAuftragsSegmente.At(i)->ReportExecutionStatus(this, code);
}

// Chooses a text by the kind of failure, then reports it on the message, or through the callback
// when no message is concerned. The message's state decides the code, so callers must settle the
// state before they call this.
void CHBCIJob::ReportError(CHBCINachricht* message, const CException_AC& failure)
{
    CStr255_AC text = GetHBCIText(kErrorGroup, kTextFailure);
    const int32_t code = failure.GetError();
    // A cancel by the user gets its own text and is not entered in fErrorCode.
    if (code == ACErr::kCancelled) {
        text = GetHBCIText(kErrorGroup, kTextCancelled);
    } else if (code != 0) {
        // The last error with a code becomes the job's error. Run saves and restores this field
        // around the dialog end for that reason.
        fErrorCode = code;
        // The error's own text takes the place of "^0" in the general failure text.
        ReplacePlaceholder(text.Pascal(), GetHBCIErrorText(code).Pascal(), "^0");
    } else if (failure.GetSubCode() == 0) {
        // Code 0 with sub-code 0 is what ReportNotSent passes when no cause was noted; the text
        // then says that the message was not sent.
        text = GetHBCIText(kErrorGroup, kTextNotSent);
    } else {
        ReplacePlaceholder(text.Pascal(), GetHBCIErrorText(0).Pascal(), "^0");
    }
    if (message != nullptr) {
        // kWriteBroken means that bytes may have reached the bank, so the user reads "outcome
        // unknown" (9000) and not "failed" (9900), which could lead to the order being sent twice.
        const int32_t rmCode =
            message->GetState() == HBCINachrichtState::kWriteBroken ? kCodeOutcomeUnknown : kCodeFailed;
        message->ReportError(rmCode, CStr255_AC(), text);
        return;
    }
    if (fUser.Get() != nullptr)
        CHBCICallback::GetInstance().Rueckmeldung(fUser->GetCountryCode(), fUser->GetBankCode(), fUser->GetUserID(),
                                                  kHBCIEigeneRueckmeldung, kCodeFailed, text, CStr255_AC(),
                                                  CStr255_AC(), CStr255_AC());
    else
        CHBCICallback::GetInstance().Rueckmeldung(0, CKreditinstitutsCode(), CStr255_AC(), kHBCIEigeneRueckmeldung,
                                                  kCodeFailed, text, CStr255_AC(), CStr255_AC(), CStr255_AC());
}

// Keeps the first cause that stopped the run, for the orders that can no longer go out. An error
// with a code wins; otherwise the bank's words from the message's answer are taken; a failure with
// code 0 is kept when the bank said nothing.
void CHBCIJob::NoteStop(const CException_AC* failure, const CHBCINachricht* message)
{
    // Later failures are consequences of the first one and must not replace it.
    if (fStopped)
        return;
    fStopped = true;
    if (failure != nullptr && failure->GetError() != 0) {
        fStopFailure = *failure;
        return;
    }
    // Reached, for example, when the bank ended the dialog: HBCIFinishExchange then throws code 0,
    // and the answer tells more than the exception does.
    if (const CHBCIAntwortNachricht* answer = message != nullptr ? message->GetAntwortNachricht() : nullptr)
        fStopRefusal = RefusalText(*answer);
    if (fStopRefusal.IsEmpty() && failure != nullptr)
        fStopFailure = *failure;
}

// Called for each order message that is left over after the run was stopped. It passes on the
// cause kept by NoteStop, first the bank's words, then the failure.
void CHBCIJob::ReportNotSent(CHBCINachricht& message)
{
    if (!fStopRefusal.IsEmpty()) {
        CStr255_AC text = GetHBCIText(kErrorGroup, kTextRefused);
        ReplacePlaceholder(text.Pascal(), fStopRefusal.Pascal(), "^0");
        message.ReportError(kCodeFailed, CStr255_AC(), text);
    } else {
        // Without a cause of its own (code 0) the text says that the
        // message could not be made.
        ReportError(&message, fStopFailure.value_or(CException_AC(0, 0)));
    }
    // The signatures were made for a sending that did not take place, so they are dropped and the
    // message has to be signed anew before it can go out.
    message.ResetSignatures();
}

// Fills "^0" to "^2" in the text and shows it to the user; the last argument of Message is 1 for a
// detail line and 0 for a main line. It works without a user too, with empty bank data, because a
// job may connect before it has one.
void CHBCIJob::StatusLine(int16_t group, int16_t index, bool detail, const CStr255_AC& p0, const CStr255_AC& p1,
                          const CStr255_AC& p2) const
{
    CStr255_AC text = GetHBCIText(group, index);
    ReplacePlaceholder(text.Pascal(), p0.Pascal(), "^0");
    ReplacePlaceholder(text.Pascal(), p1.Pascal(), "^1");
    ReplacePlaceholder(text.Pascal(), p2.Pascal(), "^2");
    if (fUser.Get() != nullptr)
        CHBCICallback::GetInstance().Message(fUser->GetCountryCode(), fUser->GetBankCode(), fUser->GetUserID(), text,
                                             detail ? 1 : 0);
    else
        CHBCICallback::GetInstance().Message(0, CKreditinstitutsCode(), CStr255_AC(), text, detail ? 1 : 0);
}

// Looks at the answers to the init message, the order messages and the dialog end. Answers to TAN
// messages count just as far as MergeTANAntwort has copied their codes into the order's answer.
bool CHBCIJob::HasRueckmeldung(int32_t code) const
{
    auto answers = [code](const CHBCINachricht* message) {
        return message != nullptr && message->GetAntwortNachricht() != nullptr &&
               message->GetAntwortNachricht()->HasRueckmeldung(code);
    };
    if (answers(fInitNachricht.get()))
        return true;
    for (int32_t i = 1; i <= fNachrichten.GetCount(); ++i) {
        if (answers(fNachrichten.At(i)))
            return true;
    }
    return answers(fEndeNachricht.get());
}

// Tells whether the bank objected to one place in one segment of the init message. The bank names
// the segment by number, so the number is first turned back into a segment of the sent message and
// its code is compared.
bool CHBCIJob::HasErrorForSegment(const CStr255_AC& segmentCode, int32_t de, int32_t gd) const
{
    const CHBCINachricht* init = fInitNachricht.get();
    const CHBCIAntwortNachricht* answer = init != nullptr ? init->GetAntwortNachricht() : nullptr;
    if (answer == nullptr)
        return false;
    for (int32_t i = 1; i <= answer->GetRueckmeldungSegmentCount(); ++i) {
        const CHBCIRueckmeldungSegment* hirms = answer->GetRueckmeldungSegmentAt(i);
        const CHBCISegment* segment = init->FindSegmentByNumber(hirms->GetBezugsSegmentNumber());
        // A reference to a number that the init message does not contain is passed over.
        if (segment == nullptr || !(segment->GetSegmentCode() == segmentCode))
            continue;
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            const CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            int32_t rmDE = 0;
            int32_t rmGD = 0;
            rm->GetBezugsPosition(rmDE, rmGD);
            // The position must match exactly: an error at element 1, group element 3 is not found
            // by asking for (1, 0). OpenDialog therefore asks for both.
            if (rm->GetCode() >= 9000 && rm->GetCode() <= 9999 && rmDE == de && rmGD == gd)
                return true;
        }
    }
    return false;
}

// Demands that the bank executed each part of the init message: segments, head, end and
// signatures. With strict set, the program's own verdict must agree as well, and the answer must
// exist with all its segments evaluated as executed.
bool CHBCIJob::IsDialogInitOK(bool strict) const
{
    const CHBCINachricht* init = fInitNachricht.get();
    if (init == nullptr)
        return false;
    auto executed = [init, strict](const CHBCISegment* segment) {
        // A part that the message does not have cannot fail, so null counts as executed.
        if (segment == nullptr)
            return true;
        const int32_t number = segment->GetSegmentNumber();
        if (init->GetExecutionStatus(number, nullptr) != HBCIExecutionStatus::kExecuted)
            return false;
        return !strict || init->GetInternExecutionStatus(number, nullptr) == HBCIExecutionStatus::kExecuted;
    };
    for (int32_t i = 1; i <= init->GetSegmentCount(); ++i) {
        if (!executed(init->GetSegmentAt(i)))
            return false;
    }
    if (!executed(init->GetKopf()) || !executed(init->GetAbschluss()))
        return false;
    for (int32_t i = 1; i <= init->GetSignatureCount(); ++i) {
        const CHBCISignature* signature = init->GetSignatureAt(i);
        if (!executed(signature->GetSignatureHeader()) || !executed(signature->GetSignatureFooter()))
            return false;
    }
    // The answer is checked for itself too, since a faulty answer does not show in the status of
    // the sent segments.
    if (strict) {
        const CHBCIAntwortNachricht* answer = init->GetAntwortNachricht();
        if (answer == nullptr)
            return false;
        for (int32_t i = 1; i <= answer->GetSegmentCount(); ++i) {
            const CHBCISegment* segment = answer->GetSegmentAt(i);
            if (answer->GetInternExecutionStatus(segment->GetSegmentNumber(), nullptr) !=
                HBCIExecutionStatus::kExecuted)
                return false;
        }
    }
    return true;
}

// Null means that the job does not work with PIN and TAN, whether the medium is of another kind or
// could not be obtained. The pointer holds no reference of its own, so it must not be kept beyond
// the life of the medium.
CHBCIPINTANHelper* CHBCIJob::GetPINTANHelper() const
{
    try {
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = GetSicherheitsMedium();
        return dynamic_cast<CHBCIPINTANHelper*>(medium.Get());
    } catch (const CException_AC&) {
        return nullptr;
    }
}

// Tells SendAndReceive whether the synchronisation with the bank's last message number may be used
// to settle what became of this message.
bool CHBCIJob::CanCheckByNummer(const CHBCINachricht& message) const
{
    return message.CanVerifyDelivery();
}

// Shows a main line and a detail line, then connects. A failure is reported without a message,
// because nothing has been sent that could carry it, and is then passed on to end the opening.
void CHBCIJob::Connect(CHBCIJobDialogData& data)
{
    const CStr255_AC bankCode = fUser.Get() != nullptr ? fUser->GetBankCode().AsStr255() : CStr255_AC();
    const CStr255_AC userID = fUser.Get() != nullptr ? fUser->GetUserID() : CStr255_AC();
    StatusLine(kStatusGroup, kTextConnect, false, data.dialog->GetConnectionString(), bankCode, userID);
    StatusLine(kStatusGroup, kTextConnectDetail, true, fUser.Get() != nullptr ? fUser->GetKundenID() : CStr255_AC(),
               CStr255_AC::FromLong(fUser.Get() != nullptr ? fUser->GetSecurityProcedure() : 0));
    try {
        data.dialog->Connect();
    } catch (const CException_AC& failure) {
        ReportError(nullptr, failure);
        throw;
    }
}

void CHBCIJob::SendInitNachricht(CHBCIJobDialogData& data)
{
    CHBCINachricht* init = GetDialogInitNachricht();
    if (init == nullptr)
        ThrowACMemFullError();
    try {
        (void)GetSicherheitsMedium();
    } catch (...) {
        // Asked only so that a medium is attached; the send tells what fails.
    }
    try {
        // The dialog ID and the number go into the head before SendAndReceive, which reads the
        // number back for its check after a broken exchange.
        init->GetKopf()->SetDialogID(data.dialogID);
        // Counted up before use: with the counter at 0, as OpenDialog sets it for the second try,
        // the init message gets number 1.
        init->SetNachrichtennummer(++data.counter);
        SendAndReceive(data, *init);
    } catch (const CException_AC& failure) {
        LogFailure(failure, __LINE__);
        throw;
    }
}

// Sends the init message and, when a FinTS 3.0 bank turned down the HKVVB segment or ended the
// dialog, tries once more with the other segment version. Other failures go on unchanged. A
// failure in the second try is final.
void CHBCIJob::OpenDialog(CHBCIJobDialogData& data)
{
    // The failure is copied out of the catch block, because the decision about a second try is
    // made after it and may still have to throw it.
    std::optional<CException_AC> failure;
    bool vvbRefused = false;
    try {
        if (GetDialogInitNachricht() == nullptr)
            ThrowACMemFullError();
        StatusLine(kStatusGroup, kTextOpen, false, CStr255_AC::FromLong(fHBCIVersion));
        SendInitNachricht(data);
        const CStr255_AC vvb(HBCIDialogCode::kVerarbeitung);
        // An error on the segment version shows up either at that group element (1, 3) or at the
        // element as a whole (1, 0). SendInitNachricht does not throw for such an answer, so it
        // has to be looked for.
        if (HasErrorForSegment(vvb, 1, 3) || HasErrorForSegment(vvb, 1, 0)) {
            vvbRefused = true;
            // Serves to reach the catch below; vvbRefused keeps the real reason.
            ThrowACError(0);
        }
        return;
    } catch (const CException_AC& caught) {
        failure = caught;
    }

    auto* init = dynamic_cast<CHBCIDialogInitNachricht*>(fInitNachricht.get());
    // Without an answer nothing is known about the bank's opinion of HKVVB, so a broken connection
    // does not lead to a second try. The cast gives null for init messages of another type, which
    // have no second try either.
    const bool fallback = fHBCIVersion == 300 && init != nullptr && init->GetAntwortNachricht() != nullptr &&
                          init->GetVerarbeitung() != nullptr &&
                          (vvbRefused || init->GetAntwortNachricht()->HasRueckmeldung(kCodeDialogEnded));
    if (!fallback)
        throw *failure;

    // FinTS 3.0 banks differ in the HKVVB version they take: one more try
    // on a new connection with the other one.
    const int32_t failedVersion = init->GetVerarbeitung()->GetSegmentVersion();
    fInitNachricht.reset(NewDialogInitNachricht());
    auto* retry = dynamic_cast<CHBCIDialogInitNachricht*>(fInitNachricht.get());
    if (retry == nullptr)
        ThrowACMemFullError();
    // Version 2 is followed by 3, and 3 or another version by 2.
    retry->SetVerarbeitungVersion(failedVersion == 2 ? 3 : 2);
    // The new message has no body, signature or envelope yet; what was prepared before the run
    // belonged to the replaced one.
    SecureNachricht(*retry);
    // The second try is a new dialog for the bank: new connection, dialog ID "0" and numbering
    // from the start. Keeping the old ID or counter would make the head contradict that.
    data.dialog->Disconnect();
    data.dialogID = CStr255_AC("0");
    data.counter = 0;
    try {
        Connect(data);
    } catch (const CException_AC& caught) {
        LogFailure(caught, __LINE__);
        throw;
    }
    StatusLine(kStatusGroup, kTextOpenAgain, false, CStr255_AC::FromLong(fHBCIVersion));
    SendInitNachricht(data);
    // The version is remembered for this bank when the opening succeeded, so a second try that
    // failed as well leaves the setting alone.
    if (IsDialogInitOK(false) && fUser.Get() != nullptr) {
        // HKVVB version 3 is noted as variant 300, version 2 as 220.
        const int32_t variant = retry->GetVerarbeitung()->GetSegmentVersion() == 3 ? 300 : 220;
        CHBCIBPDListElementList::GetInstance().SetHBCIVersionInUse(fUser->GetCountryCode(), fUser->GetBankCode(),
                                                                   fHBCIVersion, variant);
    }
}

// Runs the whole dialog: opening, orders, dialog end, closing. Failures derived from CException_AC
// in the first three phases are caught here and kept in ok and the stop fields, so the result is
// read from the messages and fErrorCode. The orders must have been prepared, signed and encrypted
// before.
void CHBCIJob::Run(CHBCIDialog& dialog)
{
    CHBCIJobDialogData data;
    data.dialog = &dialog;
    bool ok = true;
    // The stop fields belong to one run; a cause left from an earlier run would be reported for
    // orders of this one.
    fStopped = false;
    fStopFailure.reset();
    fStopRefusal = CStr255_AC();

    // Opening.
    bool initMade = false;
    try {
        CHBCINachricht* init = GetDialogInitNachricht();
        if (init == nullptr)
            ThrowACMemFullError();
        // Checked before the connection is made, so an unprepared init message costs no dialog
        // with the bank.
        if (!init->IsValid(true))
            ThrowACError(ACErr::kAssertion);
        // From here on a failure counts as the reason why the orders stay behind; before it the
        // catch below sets fStopped alone.
        initMade = true;
        Connect(data);
        OpenDialog(data);
        try {
            // Fetched again, because OpenDialog may have replaced the init message and the old
            // pointer would then be dangling.
            init = fInitNachricht.get();
            if (init == nullptr || init->GetAntwortNachricht() == nullptr)
                ThrowACMemFullError();
            auto* initAnswer = dynamic_cast<CHBCIDialogInitAntwortNachricht*>(init->GetAntwortNachricht());
            auto* initMessage = dynamic_cast<CHBCIDialogInitNachricht*>(init);
            if (initAnswer != nullptr) {
                if (initAnswer->HasReceivedBankKeys()) {
                    // New bank keys: the orders are made anew under them,
                    // signatures included, never with less than before.
                    PrepareNachrichten(false);
                    // Must come after the new bodies and before the encryption, as each step works
                    // on the result of the one before.
                    SignAll();
                    EncryptNachrichten(false);
                }
                const CHBCIDialogVerarbeitung* vvb =
                    initMessage != nullptr ? initMessage->GetVerarbeitung() : nullptr;
                // A version of 0 in the sent HKVVB says that there was no BPD before, so the first
                // delivery gives no "new data" line; a sent version 12 with newer data does.
                if (initAnswer->HasTakenOverBPD() && vvb != nullptr && vvb->fBPDVersion.GetValue() != 0)
                    StatusLine(kAnswerGroup, kTextNewBPD, true);
                if (initAnswer->HasTakenOverUPD() && vvb != nullptr && vvb->fUPDVersion.GetValue() != 0)
                    StatusLine(kAnswerGroup, kTextNewUPD, true);
            }
            ok = IsDialogInitOK(false);
        } catch (const CException_AC& failure) {
            ReportError(nullptr, failure);
            throw;
        }
        // No exception, but the bank did not accept the init message: the orders get the bank's
        // own words as the reason.
        if (!ok)
            NoteStop(nullptr, fInitNachricht.get());
    } catch (const CException_AC& failure) {
        LogFailure(failure, __LINE__);
        ok = false;
        // Without an init message nothing was made to be sent; otherwise the
        // orders learn what ended the opening.
        if (initMade)
            NoteStop(&failure, fInitNachricht.get());
        else
            fStopped = true;
    }

    // Orders.
    try {
        // Called even when the opening failed. With ok false nothing is sent, but each order
        // message is still reported as not sent and gets its segment status.
        SendNachrichten(data, ok);
    } catch (const CException_AC& failure) {
        LogFailure(failure, __LINE__);
        ok = false;
    }

    // End: never changes the job's result.
    if (ok) {
        // ReportError can set fErrorCode while the dialog end fails. The orders are decided by
        // then, so the value from before is put back.
        const int32_t savedError = fErrorCode;
        try {
            SendDialogEnde(data);
        } catch (const CException_AC& failure) {
            LogFailure(failure, __LINE__);
        }
        fErrorCode = savedError;
    }

    // Closing.
    for (int32_t i = 1; i <= fSigners.GetCount(); ++i) {
        // The media of the signers are reset whether or not the run succeeded. The first failure
        // is logged and ends the loop.
        try {
            fSigners.At(i)->ResetMediumAfterJob();
        } catch (const CException_AC& failure) {
            LogFailure(failure, __LINE__);
            break;
        }
    }
    // Also reached after a failed opening or a broken order, so the connection is not left open.
    dialog.Disconnect();
}

// Takes the next number of the dialog. Failures while the message is made are reported here;
// failures of the exchange are reported inside SendAndReceive, so that call stands outside the try
// block to avoid a second report.
void CHBCIJob::SendDialogEnde(CHBCIJobDialogData& data)
{
    try {
        fEndeNachricht.reset(new CHBCIDialogEndeNachricht(fHBCIVersion, this, data.dialogID, ++data.counter));
        SecureNachricht(*fEndeNachricht);
    } catch (const CException_AC& failure) {
        if (fEndeNachricht)
            ReportError(fEndeNachricht.get(), failure);
        throw;
    }
    StatusLine(kStatusGroup, kTextSendEnd, false);
    SendAndReceive(data, *fEndeNachricht);
}

// Sends the order messages one after the other, by the TAN procedure that applies, and adds the
// messages that an answer calls for. After the first failure ok turns false and the rest is
// reported as not sent.
void CHBCIJob::SendNachrichten(CHBCIJobDialogData& data, bool& ok)
{
    CHBCIPINTANHelper* pintan = GetPINTANHelper();
    // The count is read anew in each pass, so messages inserted during the loop are sent in the
    // same run.
    for (int32_t i = 1; i <= fNachrichten.GetCount(); ++i) {
        CHBCINachricht* message = fNachrichten.At(i);
        if (ok) {
            try {
                // The two-step way needs three things: a PIN/TAN medium, a message that needs a
                // TAN, and an active two-step procedure. Otherwise the message goes out directly.
                const bool twoStep = pintan != nullptr && pintan->NeedsTAN(*message) &&
                                     pintan->IsTwoStepActive(fHBCIVersion);
                if (twoStep && pintan->IsTANProzess1(fHBCIVersion)) {
                    RunTANProzess1(data, *message);
                } else if (twoStep && pintan->IsTANProzess2(fHBCIVersion)) {
                    RunTANProzess2(data, *message);
                } else {
                    // Set before sending, so segments that the bank never answers do not keep a
                    // status from earlier.
                    ReportSegmentsPending(*message);
                    SendAuftragsNachricht(data, *message);
                }
                // Example: message 1 leads to follow-up F and continuation C. F is inserted at
                // place 2, then C at place 2, so the order of sending becomes 1, C, F and then the
                // old message 2.
                for (auto make : {&CHBCIJob::NewFolgeNachricht, &CHBCIJob::NewFortsetzungsNachricht}) {
                    CHBCINachricht* next = nullptr;
                    try {
                        next = (this->*make)(*message);
                    } catch (const CException_AC& failure) {
                        LogFailure(failure, __LINE__);
                        // Reported on the answer and not on the order, because the order itself
                        // was exchanged and only the work on its answer failed.
                        ReportError(message->GetAntwortNachricht(), failure);
                        throw;
                    }
                    // Each goes right after the current message, so a
                    // continuation precedes the follow-up made before it.
                    if (next != nullptr)
                        fNachrichten.InsertAt(i + 1, next);
                }
            } catch (const CException_AC& failure) {
                LogFailure(failure, __LINE__);
                // The message that failed has been reported where the failure arose; what is noted
                // here serves the messages after it.
                NoteStop(&failure, message);
                ok = false;
            }
        } else {
            ReportNotSent(*message);
        }
        // Done for sent and unsent messages alike, so the status of each order segment is told
        // once its message is finished.
        HBCIReportSegmentStatus(*this, *message);
        try {
            // The medium is told after each message, including those not sent, that the signature
            // work is over. A failure here is logged and does not stop the orders behind it.
            if (CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = GetSicherheitsMedium())
                medium->AfterSignatur(false);
        } catch (const CException_AC& failure) {
            LogFailure(failure, __LINE__);
        }
    }
}

// Completes the head and sends. Body, signatures and envelope must already be there; the validity
// check stops a message that was not prepared before it goes out.
void CHBCIJob::SendAuftragsNachricht(CHBCIJobDialogData& data, CHBCINachricht& message)
{
    message.GetKopf()->SetDialogID(data.dialogID);
    message.SetNachrichtennummer(++data.counter);
    if (!message.IsValid(true))
        ThrowACError(ACErr::kAssertion);
    StatusLine(kStatusGroup, kTextSendOrder, false);
    SendAndReceive(data, message);
}

// Marks the segments as not executed until an answer says otherwise.
void CHBCIJob::ReportSegmentsPending(CHBCINachricht& message)
{
    for (int32_t k = 1; k <= message.GetSegmentCount(); ++k)
        message.GetSegmentAt(k)->ReportNotExecuted(this);
}

// ---------------------------------------------------------------------------
// Two-step TAN

namespace {

constexpr int32_t kErrNoPINTAN = -32502;
// Thrown when a TAN step does not fit together: an invalid TAN message, or a HITAN that
// contradicts its HKTAN.
constexpr int32_t kErrInvalid = -32003;
// The bank waits for a TAN. In process 1 the order is then sent with it; in process 2 the TAN
// follows in a message of its own.
constexpr int32_t kCodeTANRequired = 30;
// The bank wants no TAN for this order. In process 1 the order is sent without one; in process 2
// it has already been dealt with.
constexpr int32_t kCodeNoSCANeeded = 3076;
constexpr int32_t kCodeMissing = 9160;
constexpr int16_t kTextTANStepError = 1;        // 9002/1
constexpr int16_t kTextNoClearance = 26;        // 9002/26
constexpr int16_t kTextTANStepStatus1 = 27;     // 9002/27
constexpr int16_t kTextTANStepStatus2 = 28;     // 9002/28
constexpr int16_t kTextTANNeverSent = 29;       // 9002/29
constexpr int16_t kTextPartlyFailed = 30;       // 9002/30
constexpr int16_t kTextSendTAN = 17;            // 9003/17
constexpr int16_t kTextHKTANVersionUnusable = 67; // 9003/67
// Stands in for the medium name when the order is itself the request for the list of media, since
// a name need not be known at that point.
constexpr std::string_view kMediumUnknown = "unknown";
constexpr std::string_view kTANMediumListOrder = "HKTAB";

CHBCIPINTANHelper& RequirePINTAN(CHBCIPINTANHelper* helper)
{
    if (helper == nullptr)
        ThrowACError(kErrNoPINTAN);
    return *helper;
}

// The cast gives null when the bank sent no answer segment or one of another type, so callers have
// to test the result before use.
CHBCITAN2SchrittAntwortSegment* HITANOf(const CHBCITAN2SchrittSegment& hktan)
{
    return dynamic_cast<CHBCITAN2SchrittAntwortSegment*>(hktan.FindAntwortSegmentByIndex(1));
}

// The answer's return messages are taken back, so that the kernel's own
// verdict on the TAN step is the only one left.
void DropRueckmeldungen(CHBCIAntwortNachricht* answer)
{
    if (answer == nullptr)
        return;
    // The first entry is removed until none is left, because the indexes move up with each
    // removal.
    while (answer->GetRueckmeldungSegmentCount() > 0)
        answer->RemoveRueckmeldungSegment(answer->GetRueckmeldungSegmentAt(1));
    // The segment itself stays in the answer, but empty. MergeTANAntwort recognises that state and
    // reports the outcome as unknown.
    if (CHBCIRueckmeldungNachricht* hirmg = answer->GetRueckmeldungNachricht()) {
        while (hirmg->GetRueckmeldungCount() > 0)
            hirmg->DeleteRueckmeldung(hirmg->GetRueckmeldungAt(1));
    }
}

// Cut to 255 characters, the most a CStr255_AC can hold; the bank's references in the text can
// have any length.
CStr255_AC Concat(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (std::string_view part : parts)
        text += part;
    return CStr255_AC(std::string_view(text).substr(0, 255));
}

} // namespace

// Process 1: a TAN message announces the order first, then the order itself goes out, with the TAN
// or without one if the bank asks for none. If the announcement is not accepted the order gets an
// error and is not sent, yet the run goes on with the next message.
void CHBCIJob::RunTANProzess1(CHBCIJobDialogData& data, CHBCINachricht& order)
{
    CHBCIPINTANHelper& pintan = RequirePINTAN(GetPINTANHelper());
    // Separates two kinds of failure: before the order's exchange it is reported here, after that
    // SendAndReceive has already reported it on the order.
    bool orderExchanged = false;
    try {
        CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan;
        SendTANNachricht(data, 1, order, hktan, true);
        ReportSegmentsPending(order);
        // The bank did not carry out the HKTAN, so there is no clearance to send the order with.
        if (!hktan || hktan->GetExecutionStatus() != HBCIExecutionStatus::kExecuted) {
            order.ReportError(kCodeFailed, CStr255_AC("Sicherheitsfreigabe erforderlich"),
                              GetHBCIText(kErrorGroup, kTextNoClearance));
        } else {
            CHBCINachricht* tanMessage = hktan->GetNachricht();
            CHBCIAntwortNachricht* tanAnswer = tanMessage != nullptr ? tanMessage->GetAntwortNachricht() : nullptr;
            const bool needsTAN = tanAnswer != nullptr && tanAnswer->HasRueckmeldung(kCodeTANRequired);
            const bool noSCA = tanAnswer != nullptr && tanAnswer->HasRueckmeldung(kCodeNoSCANeeded);
            if (needsTAN || noSCA) {
                if (needsTAN) {
                    // The user may take long over the TAN; the order goes
                    // out on a new connection.
                    data.dialog->Disconnect();
                    const CHBCITAN2SchrittAntwortSegment* hitan = HITANOf(*hktan);
                    // FailTANStep always throws, so hitan is not null in the check that follows.
                    if (hitan == nullptr)
                        FailTANStep(tanAnswer, CStr255_AC("TAN-Segment: Nicht vorhanden"));
                    // In process 1 the order has not been sent yet. The hash ties the bank's
                    // clearance to this order, so a different hash must stop it.
                    if (!CheckAuftragsHash(*hktan, *hitan, true))
                        FailTANStep(tanAnswer, CStr255_AC("TAN-Segment: Auftragshash nicht richtig"));
                } else {
                    // Takes the TAN segment away from the helper before the order is signed, as no
                    // TAN belongs to this order.
                    pintan.SetTANSegment(nullptr, false);
                }
                // Body, signatures and envelope are made anew here, because what the helper holds
                // for the TAN was settled just above.
                SecureForSigners(order);
                orderExchanged = true;
                SendAuftragsNachricht(data, order);
            } else {
                // The HKTAN was executed but neither known code came back. Without knowing whether
                // a TAN is wanted, the order stays unsent.
                order.ReportError(kCodeMissing, CStr255_AC(), GetHBCIText(kErrorGroup, kTextNoClearance));
            }
        }
    } catch (const CException_AC& failure) {
        // The helper must not keep a pointer to an HKTAN of this order, and the TAN messages are
        // no longer needed. The same two steps stand at the normal end.
        pintan.SetTANSegment(nullptr, false);
        fTANNachrichten.FreeAll();
        LogFailure(failure, __LINE__);
        if (!orderExchanged)
            ReportError(&order, failure);
        throw;
    }
    pintan.SetTANSegment(nullptr, false);
    fTANNachrichten.FreeAll();
}

// Process 2: the order goes out together with an HKTAN of process 4, and the TAN follows in a
// second message that refers to the bank's reference. The verdict of the second message is then
// merged into the order's answer, so the caller sees one result.
void CHBCIJob::RunTANProzess2(CHBCIJobDialogData& data, CHBCINachricht& order)
{
    CHBCIPINTANHelper& pintan = RequirePINTAN(GetPINTANHelper());
    bool orderExchanged = false;
    CHBCINachricht* tanMessage = nullptr;
    try {
        // NewTANSegment adds the HKTAN to the order message itself, since target and order are the
        // same here. It must happen before SecureForSigners, or the segment would be outside the
        // signed body.
        CRefCountingPtr_AC<CHBCITAN2SchrittSegment> t1(NewTANSegment(4, order, order));
        SecureForSigners(order);
        orderExchanged = true;
        SendAuftragsNachricht(data, order);
        ReportSegmentsPending(order);

        CHBCIAntwortNachricht* answer = order.GetAntwortNachricht();
        const CHBCITAN2SchrittAntwortSegment* h1 = HITANOf(*t1);
        if (h1 == nullptr || t1->GetExecutionStatus() != HBCIExecutionStatus::kExecuted) {
            // The bank's success codes speak of the receipt. Without a usable HITAN no TAN can
            // follow, so they are removed and the merge marks the order as failed.
            if (answer != nullptr)
                answer->RemoveErfolgsRueckmeldungen();
            MergeTANAntwort(order, nullptr);
        } else {
            if (!CheckAuftragsHash(*t1, *h1, false))
                FailTANStep(answer, CStr255_AC("TAN-Segment: Auftragshash nicht richtig"));
            // Hands the accepted HKTAN to the helper, so the TAN can be asked for when the second
            // message is signed.
            pintan.SetTANSegment(t1.Get(), true);
            if (answer == nullptr) {
                MergeTANAntwort(order, nullptr);
            } else if (answer->HasRueckmeldung(kCodeTANRequired)) {
                data.dialog->Disconnect();
                // Until the TAN is accepted the order is not carried out, so "success" must not
                // remain in its answer.
                answer->RemoveErfolgsRueckmeldungen();
                CRefCountingPtr_AC<CHBCITAN2SchrittSegment> t2;
                // Goes through SendTANSchritt and not directly to SendTANNachricht, so that the
                // TAN list job can send two TANs here.
                SendTANSchritt(data, 2, order, t2);
                tanMessage = t2 ? t2->GetNachricht() : nullptr;
                if (!t2) {
                    MergeTANAntwort(order, nullptr);
                } else {
                    CHBCIAntwortNachricht* tanAnswer =
                        tanMessage != nullptr ? tanMessage->GetAntwortNachricht() : nullptr;
                    const bool executed = t2->GetExecutionStatus() == HBCIExecutionStatus::kExecuted;
                    if (executed) {
                        // The reference that was sent must come back unchanged. Another one would
                        // mean that the verdict belongs to a different order.
                        const std::string sent(t2->GetAuftragsreferenz().View());
                        if (const CHBCITAN2SchrittAntwortSegment* h2 = HITANOf(*t2)) {
                            const std::string got(h2->GetAuftragsreferenz().View());
                            if (sent != got)
                                FailTANStep(tanAnswer, Concat({"TAN-Segment: Auftragsreferenz ", sent, " ungleich ",
                                                               got}));
                            if (!CheckAuftragsHash(*t2, *h2, false))
                                FailTANStep(tanAnswer, CStr255_AC("Auftragshash nicht richtig"));
                        } else {
                            // Reported, but the bank's verdict still counts.
                            DropRueckmeldungen(tanAnswer);
                            AddGlobalRueckmeldung(new CHBCIRueckmeldung(
                                nullptr, kCodeFailed, GetHBCIText(kErrorGroup, kTextTANStepError),
                                Concat({"TAN-Segment: Auftragsreferenz ", sent, " ungleich ''"})));
                        }
                    }
                    // Must come before the answer segments are taken over, while the return
                    // messages are still in the TAN answer.
                    MergeTANAntwort(order, tanMessage);
                    // The results of the order, such as data requested from the bank, arrive in
                    // the answer to the TAN message. They are moved into the order's answer, where
                    // the follow-up steps look for them.
                    if (executed && tanAnswer != nullptr) {
                        answer->AdoptAntwortSegments(*tanAnswer, CStr255_AC(HBCITAN2SchrittCode::kAntwort));
                        order.CopyTAN(*tanMessage);
                    }
                }
            } else if (answer->HasRueckmeldung(kCodeNoSCANeeded)) {
                // The bank carried the order out without a TAN: its answer
                // stands, and marking it "TAN not sent" would invite a resend.
            } else {
                answer->RemoveErfolgsRueckmeldungen();
                MergeTANAntwort(order, nullptr);
            }
        }
    } catch (const CException_AC& failure) {
        // Done first, so the helper lets go of the HKTAN before the merge and the clearing of the
        // TAN messages.
        pintan.SetTANSegment(nullptr, false);
        LogFailure(failure, __LINE__);
        if (!orderExchanged)
            ReportError(&order, failure);
        try {
            // The order may have been received already, so its answer still gets the verdict. A
            // second failure is only logged; the bare throw below passes on the first one.
            MergeTANAntwort(order, tanMessage);
        } catch (const CException_AC& mergeFailure) {
            LogFailure(mergeFailure, __LINE__);
        }
        // Not earlier, as tanMessage points into this list and the merge reads it.
        fTANNachrichten.FreeAll();
        throw;
    }
    pintan.SetTANSegment(nullptr, false);
    fTANNachrichten.FreeAll();
}

// Like SecureNachricht, but with one signature from each signer, as order and TAN messages need
// it. The count given to PrepareBody and the signatures made by SignNachricht both come from
// fSigners.
void CHBCIJob::SecureForSigners(CHBCINachricht& message)
{
    message.PrepareBody(MustSign(message) ? fSigners.GetCount() : 0);
    SignNachricht(message);
    if (MustEncrypt(message) && fUser.Get() != nullptr)
        message.Encrypt(*fUser);
}

// Never returns, and the callers count on that. It removes the bank's return messages, puts an
// error of its own in their place and throws.
void CHBCIJob::FailTANStep(CHBCIAntwortNachricht* answer, const CStr255_AC& parameter)
{
    DropRueckmeldungen(answer);
    AddGlobalRueckmeldung(
        new CHBCIRueckmeldung(nullptr, kCodeFailed, GetHBCIText(kErrorGroup, kTextTANStepError), parameter));
    ThrowACError(kErrInvalid);
}

// The normal TAN step is one message, with no further TAN wanted after it. The TAN list job
// replaces this with two.
void CHBCIJob::SendTANSchritt(CHBCIJobDialogData& data, int32_t prozess, CHBCINachricht& order,
                              CRefCountingPtr_AC<CHBCITAN2SchrittSegment>& hktan)
{
    SendTANNachricht(data, prozess, order, hktan, false);
}

// Builds, secures and sends one message with an HKTAN. The result is 1 or 0 from the helper if the
// HKTAN was executed, otherwise its status. The callers here judge by the status of hktan instead.
int32_t CHBCIJob::SendTANNachricht(CHBCIJobDialogData& data, int32_t prozess, CHBCINachricht& order,
                                   CRefCountingPtr_AC<CHBCITAN2SchrittSegment>& hktan, bool tanNeeded)
{
    // Cleared first, so a failure before the new segment exists does not leave the segment of an
    // earlier step in the caller's hands.
    hktan = nullptr;
    CHBCIPINTANHelper& pintan = RequirePINTAN(GetPINTANHelper());
    auto* message = new CHBCITANNachricht(fHBCIVersion, this, &order);
    // The list keeps the message after this method returns, because the callers reach it and its
    // answer through hktan. It is cleared when the TAN process ends.
    fTANNachrichten.Add(message);
    bool exchanged = false;
    try {
        hktan = NewTANSegment(prozess, *message, order);
        message->GetKopf()->SetDialogID(data.dialogID);
        message->SetNachrichtennummer(++data.counter);
        if (!message->IsValid(true))
            ThrowACError(kErrInvalid);
        SecureForSigners(*message);
        StatusLine(kStatusGroup, kTextSendTAN, false);
        exchanged = true;
        SendAndReceive(data, *message);
    } catch (const CException_AC& failure) {
        // From the exchange on, SendAndReceive does the reporting; this covers the failures while
        // the message was made.
        if (!exchanged)
            ReportError(message, failure);
        throw;
    }
    const int32_t status = hktan->GetExecutionStatus();
    if (status == HBCIExecutionStatus::kExecuted)
        return pintan.SetTANSegment(hktan.Get(), tanNeeded) ? 1 : 0;
    return status;
}

// Builds the HKTAN for one step and adds it to target, which is the TAN message, or the order
// itself in process 4. The process decides which fields are set, the bank's parameters decide
// which of them are required, and the segment version decides which exist.
CHBCITAN2SchrittSegment* CHBCIJob::NewTANSegment(int32_t prozess, CHBCINachricht& target, CHBCINachricht& order)
{
    CHBCIPINTANHelper& pintan = RequirePINTAN(GetPINTANHelper());
    if (fUser.Get() == nullptr)
        ThrowACError(kErrNoPINTAN);
    const int32_t funktion = pintan.GetSicherheitsfunktion(fHBCIVersion);
    CHBCIBPDTAN2SchrittSegment* parameters =
        FindTAN2SchrittParameter(fUser->GetCountryCode(), fUser->GetBankCode(), fHBCIVersion, funktion);
    const int32_t version = parameters->GetSegmentVersion();
    // The helper can handle HKTAN up to version 4, while the bank's parameters ask for a newer
    // one. The user is told why before the step fails.
    if (pintan.IsLimitedToHKTANBelow5() && version > 4) {
        StatusLine(kStatusGroup, kTextHKTANVersionUnusable, false);
        ThrowACError(kErrNoPINTAN);
    }
    const CHBCITAN2SchrittVerfahrensParameter* verfahren = parameters->FindVerfahren(funktion);
    if (verfahren == nullptr)
        ThrowACMemFullError();
    // The counted pointer holds the segment while its fields are set, so an exception on the way
    // frees it. After AddSegment the target message holds it, and the plain pointer can be
    // returned.
    CRefCountingPtr_AC<CHBCISegment> created(CreateRegisteredSegment(HBCITAN2SchrittCode::kAuftrag, version, this));
    auto* hktan = dynamic_cast<CHBCITAN2SchrittSegment*>(created.Get());
    if (hktan == nullptr)
        ThrowACMemFullError();

    hktan->SetTANProzess(prozess);
    if (prozess == 1 || prozess == 2)
        hktan->SetWeitereTANFolgt(false);
    // Refers to the order the bank already knows, by the reference the helper kept from the
    // earlier HITAN.
    if (prozess == 2 || prozess == 3)
        hktan->SetAuftragsreferenz(pintan.GetAuftragsreferenz());
    SetTANListennummer(prozess, *verfahren, *hktan);
    // In process 1 the bank sees the HKTAN before the order, so the hash is what identifies the
    // order. In the other processes the order travels itself or is named by its reference.
    if (prozess == 1 && parameters->IsAuftragsHashRequired())
        hktan->SetAuftragsHashFrom(order, parameters->GetHashAlgorithmus());
    if ((prozess == 1 || prozess == 3 || prozess == 4) && verfahren->IsSMSAbbuchungskontoRequired()) {
        TKontoverbindungRec konto{};
        // The user chooses the account to be charged for the SMS. A result other than 0, such as a
        // cancel, ends the step with that code.
        const int32_t result = CHBCICallback::GetInstance().GetSMSAbbuchungsKonto(
            fUser->GetCountryCode(), fUser->GetBankCode(), fUser->GetUserID(), fHBCIVersion, &order, true, konto);
        if (result != 0)
            ThrowACError(result);
        hktan->SetSMSAbbuchungskonto(konto);
    }
    // The segment code of the order exists in HKTAN from version 5 on. It has to be set before
    // SetTANMedium, which reads it back.
    if ((prozess == 1 || prozess == 4) && version >= 5) {
        if (const CHBCISegment* bezug = GetTANBezugsSegment(order))
            hktan->SetSegmentkennung(bezug->GetSegmentCode());
        if (prozess == 1 && verfahren->IsAuftraggeberkontoRequired())
            hktan->SetAuftraggeberkontoFrom(order);
    }
    SetTANMedium(prozess, *verfahren, *hktan);
    if (prozess == 1 && version != 1 && verfahren->IsChallengeKlasseRequired())
        hktan->FillChallengeKlasse(order);
    // Added once all fields are filled, so a failure above leaves no half-made HKTAN in the
    // message.
    target.AddSegment(hktan, true);
    return hktan;
}

// A number is required if the user has more than one active list, the bank asks for it and the
// process is 1, 2 or 3. With one active list the helper is still asked, but may leave the number
// out.
void CHBCIJob::SetTANListennummer(int32_t prozess, const CHBCITAN2SchrittVerfahrensParameter& parameter,
                                  CHBCITAN2SchrittSegment& hktan)
{
    CHBCIPINTANHelper& pintan = RequirePINTAN(GetPINTANHelper());
    const bool required = parameter.GetAnzahlAktiveTANListen() > 1 && parameter.IsTANListennummerRequired() &&
                          prozess >= 1 && prozess <= 3;
    hktan.SetTANListennummer(pintan.GetTANListennummer(fHBCIVersion, required));
}

void CHBCIJob::SetTANMedium(int32_t prozess, const CHBCITAN2SchrittVerfahrensParameter& parameter,
                            CHBCITAN2SchrittSegment& hktan)
{
    CHBCIPINTANHelper& pintan = RequirePINTAN(GetPINTANHelper());
    // Required under the same kind of rule as the list number, but for the processes 1, 3 and 4:
    // process 2 refers to an order whose medium is already settled.
    const bool required = parameter.IsTANMediumRequired() && parameter.GetAnzahlAktiveTANMedien() > 1 &&
                          (prozess == 1 || prozess == 3 || prozess == 4);
    // Asking for the list of media cannot depend on knowing a medium, so a fixed name goes out and
    // the user is not asked.
    if (required && hktan.GetSegmentkennung().View() == kTANMediumListOrder)
        hktan.SetTANMedium(CStr255_AC(kMediumUnknown));
    else
        hktan.SetTANMedium(pintan.GetTANMediumName(fHBCIVersion, required));
}

// The segment whose code the HKTAN names: the first order segment of the message.
CHBCISegment* CHBCIJob::GetTANBezugsSegment(const CHBCINachricht& order) const
{
    return order.GetFirstAuftragsSegment();
}

// Where the bank's rules demand a hash, both segments must have one and they must be equal. Where
// they do not, neither may have one. Process 2 passes false, so a HITAN that comes back with a
// hash fails there.
bool CHBCIJob::CheckAuftragsHash(const CHBCITAN2SchrittSegment& hktan, const CHBCITAN2SchrittAntwortSegment& hitan,
                                 bool withHashFlag) const
{
    bool required = false;
    if (withHashFlag) {
        if (fUser.Get() == nullptr)
            ThrowACError(HBCITAN2SchrittErr::kKeinHITANS);
        required = IsTAN2SchrittAuftragsHashRequired(fUser->GetCountryCode(), fUser->GetBankCode(), fHBCIVersion,
                                                      hktan.GetSegmentVersion());
    }
    if (required)
        return hktan.HasAuftragsHash() && hitan.HasAuftragsHash() && IsSameAuftragsHash(hktan, hitan);
    return !hktan.HasAuftragsHash() && !hitan.HasAuftragsHash();
}

// Brings the verdict of the TAN step into the answer of the order, so that the order's status
// reflects both messages. Without a TAN message the order counts as failed. The codes are added
// first and the answer is reported at the end.
void CHBCIJob::MergeTANAntwort(CHBCINachricht& order, CHBCINachricht* tanMessage)
{
    CHBCIAntwortNachricht* answer = order.GetAntwortNachricht();
    if (answer == nullptr) {
        // Without an answer there is nothing to merge into, and the order goes back to the state
        // of a message not yet sent.
        order.SetState(HBCINachrichtState::kNew);
        return;
    }
    CHBCIAntwortNachricht* tanAnswer = tanMessage != nullptr ? tanMessage->GetAntwortNachricht() : nullptr;
    // An error on the HKTAN as a whole (position 0, 0) means that the TAN was refused. It outranks
    // the other return messages below.
    const bool tanFailed =
        tanAnswer != nullptr && tanAnswer->HasFehlerAtPosition(CStr255_AC(HBCITAN2SchrittCode::kAuftrag), 0, 0);
    if (CHBCISegment* auftrag = order.GetFirstAuftragsSegment()) {
        // The request for a TAN has been dealt with and must not remain as the order's last word.
        answer->RemoveRueckmeldung(kCodeTANRequired, *auftrag);
        CHBCIRueckmeldungSegment* hirms = answer->FindRueckmeldungSegment(auftrag->GetSegmentNumber());
        // The bank may have said nothing about this segment. A HIRMS that refers to its number is
        // then made, so the verdict below has a place to go.
        if (hirms == nullptr) {
            CRefCountingPtr_AC<CHBCISegment> made(CreateSegmentForHBCIVersion("HIRMS", fHBCIVersion, answer));
            hirms = dynamic_cast<CHBCIRueckmeldungSegment*>(made.Get());
            if (hirms == nullptr)
                ThrowACMemFullError();
            answer->AddSegment(hirms, true);
            hirms->SetBezugsSegmentNumber(auftrag->GetSegmentNumber());
        }
        // The HKTAN is taken to be the first segment of the TAN message, and its number finds the
        // bank's verdict on it.
        const CHBCISegment* tanSegment = tanMessage != nullptr ? tanMessage->GetSegmentAt(1) : nullptr;
        auto add = [&](int32_t code, int16_t text) { hirms->AddRueckmeldung(code, GetHBCIText(kErrorGroup, text)); };
        if (tanMessage == nullptr) {
            // The bank does not carry out an order whose TAN never came, so the state "perhaps
            // received" can be given up and the error is a definite one.
            if (order.GetState() == HBCINachrichtState::kWriteBroken)
                order.SetState(HBCINachrichtState::kNew);
            add(kCodeFailed, kTextTANNeverSent);
        } else if (tanSegment != nullptr) {
            CHBCIRueckmeldungSegment* tanHIRMS =
                tanAnswer != nullptr ? tanAnswer->FindRueckmeldungSegment(tanSegment->GetSegmentNumber()) : nullptr;
            CHBCIRueckmeldungNachricht* tanHIRMG =
                tanAnswer != nullptr ? tanAnswer->GetRueckmeldungNachricht() : nullptr;
            if (tanFailed) {
                add(kCodeFailed, kTextNoClearance);
            } else if (tanHIRMS != nullptr) {
                // Holds the segment while its return messages are copied and it is removed from
                // the TAN answer. The removal keeps them from being reported twice, once by each
                // answer.
                CRefCountingPtr_AC<CHBCIRueckmeldungSegment> holder(tanHIRMS);
                hirms->CopyRueckmeldungen(*tanHIRMS);
                tanAnswer->RemoveRueckmeldungSegment(tanHIRMS);
            } else if (tanHIRMG != nullptr && tanHIRMG->GetRueckmeldungCount() == 0) {
                // The bank's verdict on the TAN step was set aside (a HITAN
                // check failed or was missing): the order must not pass as
                // executed on an empty answer.
                add(kCodeOutcomeUnknown, kTextTANStepStatus2);
            } else if (tanHIRMG != nullptr) {
                // With no verdict on the HKTAN segment, the one on the whole message counts: an
                // error refuses the order, anything else is copied.
                if (tanHIRMG->HasError())
                    add(kCodeFailed, kTextNoClearance);
                else
                    hirms->CopyRueckmeldungen(*tanHIRMG);
            } else {
                // No return messages at all, so the status of the message decides: 3 means refused
                // (9900), 2 and 1 leave the outcome open (9000), and other values add nothing.
                switch (tanMessage->GetNachrichtStatus()) {
                case 3:
                    add(kCodeFailed, kTextNoClearance);
                    break;
                case 2:
                    add(kCodeOutcomeUnknown, kTextTANStepStatus2);
                    break;
                case 1:
                    add(kCodeOutcomeUnknown, kTextTANStepStatus1);
                    break;
                default:
                    break;
                }
            }
        }
    }
    // An answer that was not read completely has nothing reliable to report.
    if (tanAnswer != nullptr && tanAnswer->GetState() > HBCINachrichtState::kReading)
        tanAnswer->ReportRueckmeldungen(false);
    // Codes may have been added to an answer without a HIRMG. One is made with the general "partly
    // failed", so the message as a whole points to the details in the segments.
    if (answer->GetRueckmeldungNachricht() == nullptr) {
        CRefCountingPtr_AC<CHBCISegment> made(CreateSegmentForHBCIVersion("HIRMG", fHBCIVersion, answer));
        auto* hirmg = dynamic_cast<CHBCIRueckmeldungNachricht*>(made.Get());
        if (hirmg == nullptr)
            ThrowACMemFullError();
        answer->AddSegment(hirmg, true);
        hirmg->AddRueckmeldung(HBCIRueckmeldungCode::kPartlyFailed, GetHBCIText(kErrorGroup, kTextPartlyFailed));
    }
    answer->ReportRueckmeldungen(false);
}

// Takes over the list it is given, and frees it on every way out. A null or empty list gives no
// message, which is the usual case of an answer that calls for nothing more.
CHBCINachricht* CHBCIJob::NewNachrichtFor(TemplateRefAutoList_AC<CHBCISegment>* segments)
{
    std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> owned(segments);
    if (!owned || owned->GetCount() == 0)
        return nullptr;
    std::unique_ptr<CHBCINachricht> message(NewAuftragsNachricht());
    if (!message)
        ThrowACMemFullError();
    message->SetParent(this);
    for (int32_t i = 1; i <= owned->GetCount(); ++i)
        message->AddSegment(owned->At(i), true);
    // The message is made during the run, after the preparation of the others, so it has to be
    // secured here to pass the check in SendAuftragsNachricht.
    SecureForSigners(*message);
    return message.release();
}

// Makes the message that acknowledges something in the answer, or null when the answer asks for no
// acknowledgement.
CHBCINachricht* CHBCIJob::NewFolgeNachricht(CHBCINachricht& message)
{
    CHBCIAntwortNachricht* answer = message.GetAntwortNachricht();
    if (answer == nullptr)
        return nullptr;
    return NewNachrichtFor(answer->CreateAcknowledgementSegments());
}

// Makes the message that fetches the rest when the bank delivered its data in part, or null when
// the answer is complete.
CHBCINachricht* CHBCIJob::NewFortsetzungsNachricht(CHBCINachricht& message)
{
    CHBCIAntwortNachricht* answer = message.GetAntwortNachricht();
    if (answer == nullptr)
        return nullptr;
    return NewNachrichtFor(answer->CreateFollowUpSegments());
}

// One exchange: send, receive, evaluate. A failure is kept instead of thrown at once, so that the
// state of the message can be settled and reported first; HBCIFinishExchange throws it at the end.
// After a broken exchange the bank's last message number shows, where possible, whether the
// message arrived.
void CHBCIJob::SendAndReceive(CHBCIJobDialogData& data, CHBCINachricht& message)
{
    std::optional<CException_AC> kept;
    CHBCIDialog& dialog = *data.dialog;

    // Works with dialog data of its own, so the ID and counter of the broken dialog are not
    // changed. The connection is shared, though, and is a new one afterwards.
    auto numberCheck = [&]() {
        CHBCIJobDialogData fresh;
        fresh.dialog = data.dialog;
        return SyncNachrichtennummer(fresh);
    };
    // Read before anything can fail, to be compared later with the number the bank reports.
    const int32_t ownNumber = message.GetKopf()->GetNachrichtenNummer();

    // Send.
    try {
        LogLine("Send Nachricht %ld", message.GetSerialNumber());
        ThrowWhenCancelledJob();
        if (fReconnectBeforeNext) {
            // Cleared before the disconnect, so the request holds for one message.
            fReconnectBeforeNext = false;
            dialog.Disconnect();
        }
        // A message whose prepared bytes were used up goes out again only
        // signed and encrypted anew.
        if (message.GetState() == HBCINachrichtState::kNew && !message.HasPreparedBody() &&
            (message.GetSignedCount() > 0 || message.WasEverEncrypted()))
            PrepareAgain(message);
        dialog.SendNachricht(message);
    } catch (const CException_AC& failure) {
        LogFailure(failure, __LINE__);
        kept = failure;
        // The bytes went out and the failure came after that, so the arrival is uncertain.
        if (message.GetState() == HBCINachrichtState::kWritten)
            message.SetState(HBCINachrichtState::kWriteBroken);
        if (message.GetState() == HBCINachrichtState::kWriteBroken && CanCheckByNummer(message)) {
            const int32_t last = numberCheck();
            // Example with own number 3: if the bank reports 2, the message did not arrive and
            // becomes kNew; if it reports 3, it did arrive; 0 means that the check gave no result.
            // In the last two cases kWriteBroken stays.
            if (last != 0 && last != ownNumber)
                message.SetState(HBCINachrichtState::kNew);
        }
        // After the number check, because the state decides between the codes 9000 and 9900.
        ReportError(&message, failure);
    }

    // Receive.
    if (!kept && message.GetState() == HBCINachrichtState::kWritten) {
        CHBCIAntwortNachricht* answer = nullptr;
        try {
            StatusLine(kStatusGroup, kTextReceive, false);
            answer = message.CreateAntwortNachricht();
            LogLine("Receive Nachricht %ld", answer->GetSerialNumber());
            dialog.ReceiveNachricht(*answer);
        } catch (const CException_AC& failure) {
            LogFailure(failure, __LINE__);
            kept = failure;
            if (CanCheckByNummer(message)) {
                const int32_t last = numberCheck();
                message.SetState(last == 0 || last == ownNumber ? HBCINachrichtState::kWriteBroken
                                                                : HBCINachrichtState::kNew);
            } else {
                message.SetState(HBCINachrichtState::kNew);
            }
            // Keeps HBCIFinishExchange from evaluating an answer that is not complete; it takes
            // answers in state kRead alone.
            if (answer != nullptr)
                answer->SetState(HBCINachrichtState::kReading);
            ReportError(&message, failure);
        }
    }

    // Evaluate.
    if (CHBCIAntwortNachricht* answer = message.GetAntwortNachricht();
        answer != nullptr && answer->GetState() == HBCINachrichtState::kRead)
        data.dialogID = answer->GetKopf()->GetDialogID();
    // Throws if something was kept or the bank ended the dialog, so a normal return means that the
    // dialog can go on.
    HBCIFinishExchange(*this, message, std::move(kept), kSourceName);
}

// Evaluates an answer that was read completely, then throws what was kept from the exchange.
// Errors the bank reports on an order do not throw by themselves; they stay in the answer, and
// later orders still go out.
void HBCIFinishExchange(CHBCIJob& job, CHBCINachricht& message, std::optional<CException_AC> kept,
                        const char* source)
{
    CHBCIAntwortNachricht* answer = message.GetAntwortNachricht();
    if (answer != nullptr && answer->GetState() == HBCINachrichtState::kRead) {
        try {
            answer->Evaluate();
            // A cancel during the evaluation is handled like a failure of it.
            ThrowWhenCancelledJob();
        } catch (const CException_AC& failure) {
            CHBCIProtokollHandler::GetInstance().LogCException(failure, source, __LINE__);
            job.ReportError(answer, failure);
            // Set back, so an answer whose evaluation broke off does not pass as evaluated,
            // neither in the test below nor elsewhere.
            answer->SetState(HBCINachrichtState::kRead);
            kept = failure;
        }
    }

    // The bank ended the dialog: nothing more goes out.
    if (answer != nullptr && answer->GetState() == HBCINachrichtState::kEvaluated &&
        answer->HasRueckmeldung(kCodeDialogEnded))
        kept = CException_AC(0, 0);
    // For a dialog ended by the bank this is code 0 with sub-code 0, which makes NoteStop look for
    // the reason in the answer.
    if (kept)
        throw CException_AC(*kept);
}

void HBCIReportNotSent(CHBCIJob& job, CHBCINachricht& message)
{
    job.ReportNotSent(message);
}

// Code 0 says that no further error is added; the segments report the status they have by now.
void HBCIReportSegmentStatus(CHBCIJob& job, CHBCINachricht& message)
{
    for (int32_t k = 1; k <= message.GetSegmentCount(); ++k)
        message.GetSegmentAt(k)->ReportExecutionStatus(&job, 0);
}

// Asks the bank, in a separate dialog, for the last message number it received. It returns 0 when
// that could not be found out, and callers take 0 as "unknown". Failures are logged and not
// thrown, as this runs inside the handling of another failure.
int32_t CHBCIJob::SyncNachrichtennummer(CHBCIJobDialogData& data)
{
    int32_t result = 0;
    try {
        std::unique_ptr<CHBCISynchronisierungNachricht> sync(
            NewSynchronisierungNachricht(*this, HBCISyncMode::kNachrichtennummer));
        // Made before the old connection is dropped, so a failure in signing does not cost the
        // connection.
        SecureNachricht(*sync);
        data.dialog->Disconnect();
        Connect(data);
        StatusLine(kStatusGroup, kTextSync, false);
        sync->GetKopf()->SetDialogID(data.dialogID);
        sync->SetNachrichtennummer(++data.counter);
        // Sent directly and not through SendAndReceive, which would start another number check if
        // this exchange broke too.
        data.dialog->SendNachricht(*sync);
        auto* answer = dynamic_cast<CHBCISynchronisierungAntwortNachricht*>(sync->CreateAntwortNachricht());
        if (answer == nullptr)
            ThrowACMemFullError();
        StatusLine(kStatusGroup, kTextReceive, false);
        data.dialog->ReceiveNachricht(*answer);
        data.dialogID = answer->GetKopf()->GetDialogID();
        answer->Evaluate();
        const CHBCISynchronisierungSegment* hksyn = sync->GetSynchronisierung();
        const CHBCISynchronisierungAntwortSegment* hisyn = answer->GetSynchronisierungAntwort();
        // The number counts if the bank executed the request and the field is filled; otherwise
        // the result stays 0.
        if (hksyn != nullptr && hisyn != nullptr &&
            sync->GetExecutionStatus(hksyn->GetSegmentNumber(), nullptr) == HBCIExecutionStatus::kExecuted &&
            hisyn->fNachrichtennummer.IsAvailable())
            result = hisyn->fNachrichtennummer.GetValue();
        // The bank has closed the dialog already, so no dialog end is sent.
        if (answer->HasRueckmeldung(kCodeDialogEnded))
            return result;
        // Number 2, because the synchronisation message was the first of this dialog. The result
        // is already set, so a failure from here on does not lose it.
        CHBCIDialogEndeNachricht end(fHBCIVersion, this, data.dialogID, 2);
        SecureNachricht(end);
        StatusLine(kStatusGroup, kTextSendEnd, false);
        data.dialog->SendNachricht(end);
        CHBCIAntwortNachricht* endAnswer = end.CreateAntwortNachricht();
        StatusLine(kStatusGroup, kTextReceive, false);
        data.dialog->ReceiveNachricht(*endAnswer);
        endAnswer->Evaluate();
    } catch (const CException_AC& failure) {
        LogFailure(failure, __LINE__);
    }
    return result;
}

namespace {
// Null until a store is set; GetUPDVersion then answers 0.
std::atomic<CHBCIUPDStore*> gUPDStore{nullptr};
} // namespace

// Returns the store that was in use before, so a caller can put it back afterwards.
CHBCIUPDStore* SetHBCIUPDStore(CHBCIUPDStore* store)
{
    return gUPDStore.exchange(store);
}

CHBCIUPDStore* GetHBCIUPDStore()
{
    return gUPDStore.load();
}

// The jobs of other dialogs ------------------------------------------------

CHBCIAnonymJob::CHBCIAnonymJob(int32_t hbciVersion, const CStr255_AC& bankAddress)
    : CHBCIAuftragsJob(hbciVersion, bankAddress)
{
}

// Shared by the anonymous job and the first-key request, whose openings take the same arguments
// and differ in type. It needs the user for country and bank, so SetAnonymUser or AddUser must
// come first.
template <class Opening>
CHBCINachricht* CHBCIAnonymJob::NewAnonymOpening()
{
    const CHBCIUser* user = GetUser();
    if (user == nullptr)
        ThrowACMemFullError();
    return new Opening(fHBCIVersion, this, user->GetCountryCode(), user->GetBankCode(), GetBPDVersion(),
                       GetUPDVersion());
}

CHBCINachricht* CHBCIAnonymJob::NewDialogInitNachricht()
{
    return NewAnonymOpening<CHBCIDialogInitAnonym>();
}

CHBCINachricht* CHBCIErstschluesselanforderungJob::NewDialogInitNachricht()
{
    return NewAnonymOpening<CHBCIDialogErstSchluesselAnforderung>();
}

// Neither signs nor encrypts, for any message, so PrepareBody is told 0 signatures throughout.
bool CHBCIAnonymJob::MustSign(const CHBCINachricht&) const
{
    return false;
}

bool CHBCIAnonymJob::MustEncrypt(const CHBCINachricht&) const
{
    return false;
}

bool CHBCIAnonymJob::IsEmpty() const
{
    return false;
}

// Ignores signers on purpose: the list stays empty, which fits messages that are never signed.
void CHBCIAnonymJob::AddSigner(CHBCIUser*) {}

// Makes a user from bank data alone and passes it through AddUser, which attaches no medium to an
// anonymous user but does run the address check.
void CHBCIAnonymJob::SetAnonymUser(int32_t countryCode, const CKreditinstitutsCode& bankCode, uint16_t procedure)
{
    CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUserAnonym(countryCode, bankCode, procedure));
    AddUser(user.Get());
}

CHBCINachricht* CHBCIErstschluesselSendungJob::NewDialogInitNachricht()
{
    const CHBCIUser* user = GetUser();
    if (user == nullptr)
        ThrowACMemFullError();
    return new CHBCIKundenErstSchluesselNachricht(fHBCIVersion, this, user->GetCountryCode(), user->GetBankCode(),
                                                  user->GetKundenID());
}

// The dialog end goes out unsigned; the other messages follow the general rule.
bool CHBCIErstschluesselSendungJob::MustSign(const CHBCINachricht& message) const
{
    if (dynamic_cast<const CHBCIDialogEndeNachricht*>(&message) != nullptr)
        return false;
    return CHBCIJob::MustSign(message);
}

CHBCISchluesselSperreJob::CHBCISchluesselSperreJob(int32_t hbciVersion, const CStr255_AC& bankAddress,
                                                   bool ohneSignatur)
    : CHBCIAuftragsJob(hbciVersion, bankAddress), fOhneSignatur(ohneSignatur)
{
}

bool CHBCISchluesselSperreJob::IsDDV() const
{
    return fUser.Get() != nullptr && IsDDVProcedure(fUser->GetSecurityProcedure());
}

// Depends on the bank's answer, so the result can change in the middle of a run: false while the
// init message and the order are made, true for the dialog end once the lock was carried out.
// MustSign and MustEncrypt change with it.
bool CHBCISchluesselSperreJob::IsGesperrt() const
{
    const CHBCIAuftragsSegment* first = GetAuftragsSegmentAt(1);
    return first != nullptr && first->GetSegmentCode() == CStr255_AC(HBCISchluesselSperreCode::kSperrung) &&
           first->GetExecutionStatus() == HBCIExecutionStatus::kExecuted;
}

// Once the keys are locked, the dialog end is not signed, and with DDV nothing is. Without the
// test for the lock, the dialog end would be signed with a key that the bank no longer accepts.
bool CHBCISchluesselSperreJob::MustSign(const CHBCINachricht& message) const
{
    if (fOhneSignatur)
        return false;
    if (IsGesperrt())
        return !IsDDV() && dynamic_cast<const CHBCIDialogEndeNachricht*>(&message) == nullptr;
    return CHBCIAuftragsJob::MustSign(message);
}

// After the lock, the dialog end is the one message still encrypted, and not with DDV. Example
// without DDV: the dialog end that follows an executed lock goes out encrypted but unsigned.
bool CHBCISchluesselSperreJob::MustEncrypt(const CHBCINachricht& message) const
{
    if (fOhneSignatur && IsDDV())
        return false;
    if (IsGesperrt())
        return !IsDDV() && dynamic_cast<const CHBCIDialogEndeNachricht*>(&message) != nullptr;
    return CHBCIAuftragsJob::MustEncrypt(message);
}

bool CHBCISchluesselSperreJob::IsEmpty() const
{
    return false;
}

CHBCISynchronisierungJob::CHBCISynchronisierungJob(int32_t hbciVersion, const CStr255_AC& bankAddress,
                                                   int32_t modus)
    : CHBCIJob(hbciVersion, bankAddress), fModus(modus)
{
}

// Here the synchronisation is the opening message itself, whereas SyncNachrichtennummer sends one
// as a side dialog.
CHBCINachricht* CHBCISynchronisierungJob::NewDialogInitNachricht()
{
    return NewSynchronisierungNachricht(*this, fModus);
}

// When the signature ID is being synchronised and the customer system ID is still "0", messages go
// out unsigned. The init message is read from the field and not made on request, so before it
// exists the general rule applies.
bool CHBCISynchronisierungJob::MustSign(const CHBCINachricht& message) const
{
    if (fModus == HBCISyncMode::kSignaturID) {
        const auto* init = dynamic_cast<const CHBCIDialogBaseInitNachricht*>(fInitNachricht.get());
        if (init != nullptr && init->GetIdentifizierung() != nullptr &&
            init->GetIdentifizierung()->fKundenSystemID.GetValue().View() == "0")
            return false;
    }
    return CHBCIJob::MustSign(message);
}

// ---------------------------------------------------------------------------
// TAN-list activation with two-step TAN

namespace {

constexpr int16_t kTextTANListe = 44;  // 9003/44
constexpr int16_t kTextZweiteTAN = 45; // 9003/45
void* const kFreischaltungRefCon = reinterpret_cast<void*>(1);

// The TAN dialog names the list the TAN is taken from.
void NameTANListe(CHBCIPINTANHelper& pintan, int16_t text)
{
    // Fills in the name if the number is empty, so a list number that is already set stays.
    CHBCITAN2SchrittSegment* current = pintan.GetTANSegment();
    if (current != nullptr && current->GetTANListennummer().View().empty())
        current->SetTANListennummer(GetHBCIText(kStatusGroup, text));
}

} // namespace

// Activating a TAN list takes two TANs, so the step sends two TAN messages: the first announces
// that another TAN follows, the second closes the step. If the first is not executed, its hktan is
// left for RunTANProzess2 to judge.
void CHBCIJobPINTAN2SchrittTANListe::SendTANSchritt(CHBCIJobDialogData& data, int32_t prozess,
                                                    CHBCINachricht& order,
                                                    CRefCountingPtr_AC<CHBCITAN2SchrittSegment>& hktan)
{
    CHBCIPINTANHelper& pintan = RequirePINTAN(GetPINTANHelper());
    NameTANListe(pintan, kTextTANListe);
    SendTANNachricht(data, prozess, order, hktan, true);
    if (!hktan || hktan->GetExecutionStatus() != HBCIExecutionStatus::kExecuted)
        return;
    NameTANListe(pintan, kTextZweiteTAN);
    // Sets the flag for the second message and takes it back on leaving, also when sending throws.
    // A flag left standing would make later HKTANs take the wrong list number.
    struct ZweiteTAN {
        bool& flag;
        explicit ZweiteTAN(bool& f) : flag(f) { flag = true; }
        ~ZweiteTAN() { flag = false; }
    } zweite(fZweiteTAN);
    SendTANNachricht(data, prozess, order, hktan, false);
}

// For the second TAN the number comes from the activation order, that is, from the list being
// activated, and not from the helper. Without such an order segment the number is left unset.
void CHBCIJobPINTAN2SchrittTANListe::SetTANListennummer(int32_t prozess,
                                                        const CHBCITAN2SchrittVerfahrensParameter& parameter,
                                                        CHBCITAN2SchrittSegment& hktan)
{
    if (!fZweiteTAN) {
        CHBCIAuftragsJob::SetTANListennummer(prozess, parameter, hktan);
        return;
    }
    const auto* freischaltung =
        dynamic_cast<const CHBCIPINTANListenFreischaltung*>(FindAuftragsSegment(kFreischaltungRefCon, false, 1));
    if (freischaltung != nullptr)
        hktan.SetTANListennummer(freischaltung->GetTANListennummer());
}

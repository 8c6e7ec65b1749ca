/*
 * Runs the life of a card in a reader: queued card events lead to DetectCard, which connects,
 * builds a card object, looks for its applications and either reuses a known card or registers the
 * new one. Transmit is the way commands reach the card, and it reconnects when the connection was
 * dropped. The reader's lock guards the card pointer and connection state on these paths, while
 * the registry is told which reader became current. Cards marked unmanaged belong to the reader;
 * the others are left to the card handler when released.
 */
#include "UHBCISCReader.h"

#include <atomic>
#include <string>

#include "CCallbackHandler.h"
#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIProtokollHandler.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardApp.h"
#include "UHBCISmartCardHandler.h"
#include "UHBCIText.h"

namespace {
std::atomic<CHBCISCReaderRegistry*> gRegistry{nullptr};

void LogLineSCReader(const std::string& line)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(line.c_str(), 1, false);
}

std::string TextOf(const CStr255_AC& text)
{
    return std::string(text.View());
}

bool ContainsText(const CStr255_AC& name, const CStr255_AC& label)
{
    // An empty label would be found in every name, so it is ruled out first.
    return !label.IsEmpty() && name.View().find(label.View()) != std::string_view::npos;
}
} // namespace

CHBCISCReaderRegistry* SetSCReaderRegistry(CHBCISCReaderRegistry* registry)
{
    return gRegistry.exchange(registry);
}

CHBCISCReaderRegistry* GetSCReaderRegistry()
{
    return gRegistry.load();
}

uint16_t GetHelperReaderClass(int16_t application)
{
    return application == kTANApplication ? 8 : 2;
}

uint16_t GetHelperClassMask(int16_t application)
{
    return application == kTANApplication ? 12 : 3;
}

CHBCISCReader::CHBCISCReader(const CStr255_AC& readerName) : fReaderName(readerName) {}

CHBCISCReader::~CHBCISCReader()
{
    ReleaseCard();
}

void CHBCISCReader::ClearStateFlagIfSet()
{
    // The card is released even when the flag is already clear; only the flag change is
    // conditional.
    ReleaseCard();
    CHBCIAyncEventHandler::ClearStateFlagIfSet();
}

int32_t CHBCISCReader::HandleAsyncEvent(const CAsyncEventRec& event, bool& handled)
{
    switch (event.fKind) {
    case kEventError: {
        LogLineSCReader("CHBCISCReader::HandleAsyncEvent Error " + std::to_string(event.fValue) + " " +
                TextOf(GetDisplayName()));
        OnError(event.fValue);
        CHBCISCReaderRegistry* registry = GetSCReaderRegistry();
        // A shown alert settles the error and answers 0. With alerts off, no registry or a
        // callback running, the code goes back to the caller of ProcessAsyncEvents instead.
        if (registry != nullptr && registry->AreAlertsOn() && !CCallbackHandler::GetInstance().IsInCallback()) {
            ShowError(event.fValue);
            return 0;
        }
        return event.fValue;
    }
    case kEventCardInserted:
    case kEventLookForCard: {
        // The event being handled has already left the queue, so a pending one is newer and
        // decides. An insertion directly followed by a removal therefore starts no detection.
        if (IsCardEventPending() || fDetecting)
            return 0;
        SetCardPresent(true);
        // Resets the active state and tells any card still held about the reset before detection
        // begins.
        SetConnected(false);
        const int32_t code = DetectCard();
        if (code == 0) {
            if (CHBCISCReaderRegistry* registry = GetSCReaderRegistry())
                registry->MakeCurrentReader(this);
            // Only a reported insertion posts its failure; a mere look may fail quietly. The
            // posted error has kind 1, outside the card mask 28, so it waits for a call whose mask
            // includes it.
            handled = true;
        } else if (event.fKind == kEventCardInserted) {
            PostError(code);
        }
        return 0;
    }
    case kEventCardRemoved:
        handled = true;
        if (IsCardEventPending())
            return 0;
        SetCardPresent(false);
        CardRemoved();
        return 0;
    case kEventReaderDisappeared:
        handled = true;
        LogLineSCReader("CHBCISCReader::HandleAsyncEvent ReaderDisappeared  " + TextOf(GetDisplayName()));
        ClearStateFlagIfSet();
        return 0;
    case kEventReaderReappeared:
        handled = true;
        LogLineSCReader("CHBCISCReader::HandleAsyncEvent ReaderReappeared  " + TextOf(GetDisplayName()));
        // While this event is being dispatched, the ProcessAsyncEvents call inside Refresh answers
        // 0 at once. The delayed look stays queued for a later pass.
        return Refresh(true);
    default:
        return 0;
    }
}

int32_t CHBCISCReader::ShowError(int32_t code)
{
    CStr255_AC text = GetHBCIText(9000, 28);
    const CStr255_AC errorText = GetHBCIErrorText(code);
    ReplacePlaceholder(text, errorText, "^0");
    const CStr255_AC keyName = GetKeyName();
    ReplacePlaceholder(text, keyName, "^1");
    const int32_t answer = CHBCICallback::GetInstance().AlertText(0, CKreditinstitutsCode(), CStr255_AC(), 2, text, false);
    if (answer != 0)
        THROW_AC_ERROR(answer);
    return 0;
}

int32_t CHBCISCReader::Attach(bool delayed)
{
    // Registers before refreshing, because an undelayed Refresh may detect a card and make this
    // reader current right away.
    if (CHBCISCReaderRegistry* registry = GetSCReaderRegistry())
        registry->AddReader(GetKeyName(), this);
    const int32_t code = Refresh(delayed);
    if (HasCard()) {
        if (CHBCISCReaderRegistry* registry = GetSCReaderRegistry())
            registry->MakeCurrentReader(this);
    }
    return code;
}

int32_t CHBCISCReader::Refresh(bool delayed)
{
    // Only the call that finds the events inactive posts a look, 60 ticks (one second) later if
    // delayed. Further calls just work off the card events already queued.
    if (!GetStateFlag()) {
        SetStateFlagIfClear();
        if (!fDetecting)
            PostEvent(kEventLookForCard, delayed ? 60 : 0);
    }
    bool handled = false;
    return ProcessAsyncEvents(kCardEventMask, handled);
}

CStr255_AC CHBCISCReader::GetReaderName() const
{
    return fReaderName;
}

CStr255_AC CHBCISCReader::GetKeyName() const
{
    return CStr255_AC::Concat(GetNamePrefix(), GetReaderName());
}

CStr255_AC CHBCISCReader::WithCardSuffix(CStr255_AC name) const
{
    // HasCard decides at the time of the call, so display names change with the card, while key
    // names stay the same and suit registration.
    if (!HasCard())
        return name;
    name = CStr255_AC::Concat(name, GetHBCIText(9003, 52));
    // The card's description comes with the applications that have one.
    return name;
}

CStr255_AC CHBCISCReader::GetDisplayName() const
{
    return WithCardSuffix(GetKeyName());
}

CStr255_AC CHBCISCReader::GetClassName(uint16_t readerClass) const
{
    return CStr255_AC::Concat(GetKeyName(), GetClassLabel(readerClass));
}

CStr255_AC CHBCISCReader::GetClassDisplayName(uint16_t readerClass) const
{
    return WithCardSuffix(GetClassName(readerClass));
}

CStr255_AC CHBCISCReader::GetNoClassName() const
{
    return CStr255_AC::Concat(GetKeyName(), GetHBCIText(9003, 61));
}

CStr255_AC CHBCISCReader::GetNoClassDisplayName() const
{
    return WithCardSuffix(GetNoClassName());
}

CStr255_AC CHBCISCReader::GetSecondaryName() const
{
    return CStr255_AC::Concat(GetKeyName(), GetHBCIText(9003, 62));
}

CStr255_AC CHBCISCReader::GetNamePrefix() const
{
    return {};
}

CStr255_AC CHBCISCReader::GetClassLabel(uint16_t readerClass) const
{
    switch (readerClass) {
    case kClass1:
        // Class 1 gets a label only when the reader also offers class 2 and the two must be told
        // apart. Otherwise the empty label never matches in GetClassFromName.
        return (fClassFlags & kClass2) != 0 ? GetHBCIText(9003, 57) : CStr255_AC();
    case kClass2:
        return GetHBCIText(9003, 58);
    case kClass4:
        return GetHBCIText(9003, 59);
    case kClass8:
        return GetHBCIText(9003, 60);
    default:
        return {};
    }
}

uint16_t CHBCISCReader::GetClassMask(int16_t application) const
{
    return fClassFlags & GetHelperClassMask(application);
}

bool CHBCISCReader::SupportsApplication(int16_t application) const
{
    return GetBestClass(application) != 0;
}

uint16_t CHBCISCReader::GetClassFromName(const CStr255_AC& name)
{
    // The fallback for a name without a label prefers 2, then 1, 8 and 4: flags 5 give 1, flags 12
    // give 8. A label that does match wins, even if the answer is then 0 because the reader lacks
    // that class.
    uint16_t best = 0;
    for (uint16_t candidate : {kClass2, kClass1, kClass8, kClass4}) {
        if ((fClassFlags & candidate) != 0) {
            best = candidate;
            break;
        }
    }
    if (ContainsText(name, GetHBCIText(9003, 58)))
        return fClassFlags & kClass2;
    if (ContainsText(name, GetHBCIText(9003, 57)))
        return fClassFlags & kClass1;
    if (ContainsText(name, GetHBCIText(9003, 59)))
        return fClassFlags & kClass4;
    if (ContainsText(name, GetHBCIText(9003, 60))) {
        if ((fClassFlags & kClass8) != 0)
            return kClass8;
        if ((fClassFlags & kClass4) != 0) {
            // Flags 5 become 9: class 4 is swapped for 8 and class 1 stays. The change is lasting,
            // so later calls of GetBestClass see class 8.
            fClassFlags = static_cast<uint16_t>((fClassFlags & ~(kClass4 | kClass8)) | kClass8);
            return kClass8;
        }
        return 0;
    }
    return best;
}

uint16_t CHBCISCReader::GetBestClass(int16_t application) const
{
    // The two kinds of application never share a class: flags 5 give 4 for TAN and 1 for
    // signatures, and flags 8 give 0 for signatures.
    if (application == kTANApplication) {
        if ((fClassFlags & kClass8) != 0)
            return kClass8;
        return (fClassFlags & kClass4) != 0 ? kClass4 : 0;
    }
    if ((fClassFlags & kClass2) != 0)
        return kClass2;
    return (fClassFlags & kClass1) != 0 ? kClass1 : 0;
}

uint16_t CHBCISCReader::ChooseClass(int16_t application, uint16_t wantedClass) const
{
    // Every wanted bit must be offered. Wanting 3 from a reader with flags 1 falls back to the
    // best class, 1.
    if (wantedClass != 0 && (fClassFlags & wantedClass) == wantedClass)
        return wantedClass;
    return GetBestClass(application);
}

void CHBCISCReader::AttachCard(CHBCISmartCard* card)
{
    CLockedSection section(*this);
    SetCard(card);
    if (card != nullptr)
        card->SetReader(this);
}

void CHBCISCReader::SetCard(CHBCISmartCard* card)
{
    CLockedSection section(*this);
    // Without this test, setting the same unmanaged card again would delete it in ReleaseCard and
    // then store the dead pointer.
    if (card == fCard)
        return;
    ReleaseCard();
    fCard = card;
}

void CHBCISCReader::ReleaseCard()
{
    CLockedSection section(*this);
    CHBCISmartCard* card = fCard;
    if (card == nullptr)
        return;
    // Cleared before the card is touched, so a call back into this reader during the teardown
    // finds no card to release twice.
    fCard = nullptr;
    // A card that has meanwhile been attached to another reader keeps its link to that one.
    if (card->HasReader() && &card->GetReader() == this)
        card->ClearReader();
    if (card->IsUnmanaged()) {
        card->Close();
        delete card;
    }
}

void CHBCISCReader::ClearCard()
{
    CLockedSection section(*this);
    // Drops the pointer only: the card is neither closed nor deleted, and its link to this reader
    // stays.
    fCard = nullptr;
}

void CHBCISCReader::ForgetCard(CHBCISmartCard* card)
{
    CLockedSection section(*this);
    // The comparison protects a different card that has taken the slot since.
    if (fCard == card)
        fCard = nullptr;
}

bool CHBCISCReader::HasCard() const
{
    return fCard != nullptr;
}

CHBCISmartCard& CHBCISCReader::GetCard() const
{
    if (fCard == nullptr)
        THROW_AC_ERROR(-32564);
    return *fCard;
}

CHBCISmartCard& CHBCISCReader::GetOrDetectCard()
{
    CLockedSection section(*this);
    if (!HasCard()) {
        const int32_t code = ConnectCard();
        // A failure code is ignored if a card is there all the same. The reference points to a
        // card the reader may later release, so it must not be kept past that.
        if (code != 0 && !HasCard())
            THROW_AC_ERROR(code);
    }
    return GetCard();
}

int32_t CHBCISCReader::ConnectCard()
{
    CLockedSection section(*this);
    SetConnected(false);
    int32_t code = ConnectReader();
    if (code == 0) {
        SetConnected(true);
        // A Transmit during detection can arrive here; without the fDetecting test it would call
        // DetectCard again, which throws when re-entered.
        if (!HasCard() && !fDetecting)
            code = DetectCard();
    }
    // Events become active even after a failed connect, so the next Refresh posts no look of its
    // own.
    SetStateFlagIfClear();
    return code;
}

void CHBCISCReader::SetConnected(bool connected)
{
    CLockedSection section(*this);
    fConnected = connected;
    // Both directions count as a card reset, so connecting also clears the active mark; Transmit
    // sets it only after a successful exchange.
    fCardActive = false;
    if (fCard != nullptr)
        fCard->OnCardReset();
}

int32_t CHBCISCReader::Transmit(const HBCISecByteBlock& command, HBCISecByteBlock& response, uint16_t& sw,
                                bool retry)
{
    CLockedSection section(*this);
    sw = 0;
    try {
        if (!IsConnected()) {
            const int32_t code = ConnectCard();
            if (code != 0)
                THROW_AC_ERROR(code);
        }
        TransmitRaw(command, response, sw, 2, retry);
        SetCardPresent(true);
        SetCardActive(true);
        return 0;
    } catch (const CException_AC& failure) {
        // Dropping the connection makes the next Transmit go through ConnectCard again.
        SetConnected(false);
        // This is the code GetCard raises when there is no card, so only this failure marks the
        // slot empty.
        if (failure.GetError() == -32564)
            SetCardPresent(false);
        return failure.GetError();
    } catch (...) {
        SetConnected(false);
        return -32550;
    }
}

int32_t CHBCISCReader::VerifyClass2(uint8_t, uint8_t, uint8_t, uint8_t, const CStr255_AC&, uint8_t, uint16_t& sw)
{
    // The base refuses without contacting the card; a reader with a keypad has to override these
    // three methods.
    sw = 0;
    return ACErr::kBadLength;
}

int32_t CHBCISCReader::ChangeReferenceDataClass2(uint8_t, uint8_t, uint8_t, uint8_t, const CSecureStr255_AC&, uint8_t,
                                                 uint8_t, const CStr255_AC&, uint8_t, uint16_t& sw)
{
    sw = 0;
    return ACErr::kBadLength;
}

int32_t CHBCISCReader::ResetRetryCounterClass2(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, const CStr255_AC&,
                                               uint8_t, uint16_t& sw)
{
    sw = 0;
    return ACErr::kBadLength;
}

int32_t CHBCISCReader::WakeCard()
{
    // B2 is READ RECORD in ISO 7816-4. Response and status word are dropped, so a card that
    // rejects the command still counts as reached and the answer is 0.
    std::unique_ptr<HBCISecByteBlock> apdu = BuildAPDU(0x00, 0xB2, 0x00, 0x00, nullptr, 0, kAPDUAsNeeded, nullptr);
    HBCISecByteBlock response;
    uint16_t sw = 0;
    return Transmit(*apdu, response, sw, true);
}

void CHBCISCReader::MakeCardNotVerified()
{
    CLockedSection section(*this);
    if (fCard != nullptr)
        fCard->MakeNotVerified();
}

bool CHBCISCReader::IsCardEventPending() const
{
    // Looks at the front only; a card event behind an event of another kind does not count.
    const uint16_t kind = FrontEventKind();
    return kind == kEventCardInserted || kind == kEventLookForCard || kind == kEventCardRemoved;
}

int32_t CHBCISCReader::DetectCard()
{
    const CStr255_AC skipPrefix = GetHBCIText(9017, 2);
    // A missing text comes back as its key; a reader is never named so.
    if (!skipPrefix.IsEmpty() && skipPrefix.View() != "9017:2" && GetReaderName().View().starts_with(skipPrefix.View()))
        return 0;

    CLockedSection section(*this);
    // Thrown outside the try block, so re-entry reaches the caller as an exception, not as an
    // answered code.
    if (fDetecting)
        THROW_AC_ERROR(ACErr::kInvalidArgument);
    struct ClearDetecting {
        bool& flag;
        ~ClearDetecting() { flag = false; }
    } clearDetecting{fDetecting};
    fDetecting = true;

    CHBCISmartCard* card = nullptr;
    try {
        const int32_t code = ConnectReader();
        if (code != 0)
            THROW_AC_ERROR(code);
        // The old card goes only after the connect succeeded; a failed connect leaves it in place.
        ReleaseCard();
        card = new CHBCISmartCard();
        // The link to the reader must exist before the card is examined, since the card has no
        // other way to its reader.
        AttachCard(card);
        // Without class 1 or 2 the card is not examined or registered. Marked unmanaged, it is
        // deleted by ReleaseCard.
        if (GetBestClass(kSignatureApplication) == 0) {
            card->SetUnmanaged(true);
            return 0;
        }
        if (CHBCIProtokollHandler::GetInstance().IsLoggingOn())
            card->ReadATR();
        card->DetectApplications();
        CHBCISmartCardApp* first = card->GetFirstApplication();
        if (first == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        CHBCISmartCardHandler& handler = CHBCISmartCardHandler::GetInstance();
        CHBCISmartCard* known = first->HasCardID()
                                    ? handler.FindCardWithApplicationOfType(first->GetType(), first->GetCID())
                                    : nullptr;
        if (known != nullptr && known != card) {
            // Takes over the object already kept for the same application type and card ID.
            // SetCard thereby releases the new card, which isn't marked unmanaged here, so it is
            // closed and deleted by hand below.
            AttachCard(known);
            known->OnCardReset();
            card->Close();
            delete card;
        } else {
            handler.AddCard(card);
        }
        return 0;
    } catch (const CException_AC& failure) {
        if (card != nullptr) {
            // The slot may already hold the known card, which must survive; only the new card is
            // undone. After a failed connect there is none, and nothing is cleaned up.
            if (fCard == card)
                ReleaseCard();
            card->Close();
            delete card;
        }
        return failure.GetError();
    }
}

void CHBCISCReader::CardRemoved()
{
    CLockedSection section(*this);
    // Released first, so SetConnected finds no card left to notify.
    ReleaseCard();
    SetConnected(false);
}

void CHBCISCReaderShLib::TransmitRaw(const HBCISecByteBlock& command, HBCISecByteBlock& response, uint16_t& sw,
                                     int32_t protocol, bool retry)
{
    if (command.size() > kMaxCommandLength)
        THROW_AC_ERROR(ACErr::kMemFull);
    HBCISecByteBlock buffer(kResponseBufferSize);
    uint32_t received = kResponseBufferSize;
    const int32_t code = TransmitBytes(command.data(), static_cast<uint32_t>(command.size()), buffer.data(), received,
                                       protocol, retry);
    if (code != 0)
        THROW_AC_ERROR(code);
    // The length comes from the concrete reader and is used as an index below, so it is checked at
    // both ends; the lower limit is the two status bytes.
    if (received < 2 || received > kResponseBufferSize)
        THROW_AC_ERROR(ACErr::kEndOfData);
    response.CleanNew(received - 2);
    if (received > 2)
        response.SetBytes(buffer.data(), received - 2, 0);
    // The last two bytes form the status word, high byte first: 12 bytes ending in 90 00 give 10
    // data bytes and 0x9000. It is set last, so a failure above leaves sw untouched.
    sw = static_cast<uint16_t>((buffer[received - 2] << 8) | buffer[received - 1]);
}

// The card reader: one object per reader the smart-card service reports.
// It holds at most one card object for the card in its slot, knows which
// reader classes it offers (1 no keypad, 2 PIN entry on the reader, 4 and 8
// TAN generators), turns card and reader events into card detection and
// serialises every command exchange under its own lock.
//
// Locks: a thread may take the registry, then a reader, then the list of
// open cards, never the other way round.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CACSPthread.h"
#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"
#include "UHBCIAyncEventHandler.h"

class CATR;
class CHBCISmartCard;
class CHBCISCReader;

// What a reader needs of the reader registry.
class CHBCISCReaderRegistry {
public:
    virtual ~CHBCISCReaderRegistry() = default;
    virtual void AddReader(const CStr255_AC& keyName, CHBCISCReader* reader) = 0;
    // Makes the reader the current one (after a card was detected in it).
    virtual void MakeCurrentReader(CHBCISCReader* reader) = 0;
    // Errors of card detection may be shown as alerts.
    virtual bool AreAlertsOn() const = 0;
    // Refreshes every reader and its card; does nothing while a refresh runs.
    virtual int32_t RefreshReaders(bool force) = 0;
    // The lock around the reader set; the card status watch reads the set
    // under it. Null when the registry has none.
    virtual CRecursiveMutex* GetReaderSetLock() { return nullptr; }
    // The readers in the set's order; the caller holds GetReaderSetLock.
    virtual std::vector<CHBCISCReader*> GetReaders() { return {}; }
    // A failure of the card status watch, for the registry's own queue.
    virtual void PostRegistryError(int32_t /*code*/) {}
    // The smart-card service stopped or vanished (-32631, -32630): every
    // context is dropped and every reader's events are stopped.
    virtual void OnServiceLost(int32_t /*code*/) {}
};
// The registry in use (none until one is installed); answers the one replaced.
CHBCISCReaderRegistry* SetSCReaderRegistry(CHBCISCReaderRegistry* registry);
CHBCISCReaderRegistry* GetSCReaderRegistry();

// Application 35 is the TAN application; every other number the signature
// applications (the kernel uses 250).
inline constexpr int16_t kTANApplication = 35;
inline constexpr int16_t kSignatureApplication = 250;
// The class a card application asks the registry for: 8 for the TAN
// application, otherwise 2.
uint16_t GetHelperReaderClass(int16_t application);
// 12 for the TAN application, otherwise 3.
uint16_t GetHelperClassMask(int16_t application);

class CHBCISCReader : public CHBCIAyncEventHandler {
public:
    static constexpr uint16_t kEventCardInserted = 4;
    static constexpr uint16_t kEventLookForCard = 8;
    static constexpr uint16_t kEventCardRemoved = 16;
    static constexpr uint16_t kEventReaderDisappeared = 32;
    static constexpr uint16_t kEventReaderReappeared = 64;
    static constexpr uint16_t kCardEventMask = kEventCardInserted | kEventLookForCard | kEventCardRemoved;

    static constexpr uint16_t kClass1 = 1;
    static constexpr uint16_t kClass2 = 2;
    static constexpr uint16_t kClass4 = 4;
    static constexpr uint16_t kClass8 = 8;

    explicit CHBCISCReader(const CStr255_AC& readerName);
    ~CHBCISCReader() override;

    // The base's state flag says whether the reader's events are active;
    // stopping them lets go of the card first.
    void ClearStateFlagIfSet() override;

    int32_t HandleAsyncEvent(const CAsyncEventRec& event, bool& handled) override;
    // Alert 9000:28 with the code's error text and the reader's key name.
    int32_t ShowError(int32_t code) override;

    virtual int32_t Attach(bool delayed);
    virtual int32_t Refresh(bool delayed);
    virtual CStr255_AC GetReaderName() const;
    virtual CStr255_AC GetKeyName() const;
    virtual CStr255_AC GetDisplayName() const;
    virtual CStr255_AC GetClassName(uint16_t readerClass) const;
    virtual CStr255_AC GetClassDisplayName(uint16_t readerClass) const;
    virtual CStr255_AC GetNoClassName() const;
    virtual CStr255_AC GetNoClassDisplayName() const;
    virtual CStr255_AC GetSecondaryName() const;
    virtual CStr255_AC GetNamePrefix() const;
    virtual CStr255_AC GetClassLabel(uint16_t readerClass) const;
    virtual bool IsSelected() const { return fSelected; }
    virtual void SetSelected(bool selected) { fSelected = selected; }
    virtual uint16_t GetClassMask(int16_t application) const;
    virtual bool SupportsApplication(int16_t application) const;
    // The class whose label the name holds; class 8 asked of a reader that
    // offers only 4 turns the reader's class 4 into 8.
    virtual uint16_t GetClassFromName(const CStr255_AC& name);
    virtual uint16_t GetBestClass(int16_t application) const;
    virtual uint16_t ChooseClass(int16_t application, uint16_t wantedClass) const;
    virtual bool IsClass3() const { return false; }
    virtual void AttachCard(CHBCISmartCard* card);
    virtual void SetCard(CHBCISmartCard* card);
    // Lets go of the card; an unmanaged card is closed and destroyed.
    virtual void ReleaseCard();
    virtual void ClearCard();
    virtual void ForgetCard(CHBCISmartCard* card);
    virtual bool HasCard() const;
    virtual CHBCISmartCard& GetCard() const; // -32564 when none
    virtual CHBCISmartCard& GetOrDetectCard();
    virtual int32_t ConnectCard();
    virtual int32_t ConnectReader() = 0;
    virtual bool IsConnected() const { return fConnected; }
    virtual void SetConnected(bool connected);
    virtual bool IsCardPresent() { return fCardPresent.GetValue(); }
    virtual void SetCardPresent(bool present) { fCardPresent.SetValue(present); }
    // The card's answer to reset, or null.
    virtual std::unique_ptr<CATR> GetATR() = 0;
    virtual bool IsCardActive() const { return fCardActive; }
    virtual void SetCardActive(bool active) { fCardActive = active; }
    // Never throws: kernel failures come back as their code, anything else as
    // -32550.
    virtual int32_t Transmit(const HBCISecByteBlock& command, HBCISecByteBlock& response, uint16_t& sw, bool retry);
    virtual void TransmitRaw(const HBCISecByteBlock& command, HBCISecByteBlock& response, uint16_t& sw,
                             int32_t protocol, bool retry) = 0;
    // PIN entry on the reader's keypad; the base has none (-32001). The PIN
    // type is the format of the card's VERIFY (1 to 5); an empty old PIN is
    // typed on the keypad too.
    virtual int32_t VerifyClass2(uint8_t reference, uint8_t type, uint8_t minLength, uint8_t maxLength,
                                 const CStr255_AC& displayText, uint8_t timeout, uint16_t& sw);
    virtual int32_t ChangeReferenceDataClass2(uint8_t reference, uint8_t type, uint8_t oldMin, uint8_t oldMax,
                                              const CSecureStr255_AC& oldPin, uint8_t newMin, uint8_t newMax,
                                              const CStr255_AC& displayText, uint8_t timeout, uint16_t& sw);
    virtual int32_t ResetRetryCounterClass2(uint8_t p1, uint8_t p2, uint8_t oldMin, uint8_t oldMax, uint8_t newMin,
                                            uint8_t newMax, const CStr255_AC& displayText, uint8_t timeout,
                                            uint16_t& sw);
    virtual int32_t WakeCard();
    virtual void MakeCardNotVerified();
    virtual bool IsCardEventPending() const;
    virtual int32_t DetectCard();
    virtual void CardRemoved();
    virtual void OnError(int32_t /*code*/) {}

    uint16_t GetClassFlags() const { return fClassFlags; }
    void SetClassFlags(uint16_t flags) { fClassFlags = flags; }
    bool IsSecondaryInterface() const { return fSecondaryInterface; }
    void SetSecondaryInterface(bool secondary) { fSecondaryInterface = secondary; }
    bool IsDetecting() const { return fDetecting; }

private:
    CStr255_AC WithCardSuffix(CStr255_AC name) const;

    CStr255_AC fReaderName;
    CHBCISmartCard* fCard = nullptr;
    bool fConnected = false;
    CAtomicProperty<bool> fCardPresent{true};
    bool fCardActive = false;
    bool fSelected = false;
    uint16_t fClassFlags = 0;
    bool fDetecting = false;
    bool fSecondaryInterface = false;
};

// Adds the raw command exchange on top of the concrete reader's transmit.
class CHBCISCReaderShLib : public CHBCISCReader {
public:
    // The longest command: 4 header bytes, 3 length bytes, 65535 data bytes
    // and 2 length bytes.
    static constexpr uint32_t kMaxCommandLength = 65544;
    static constexpr uint32_t kResponseBufferSize = 0xFFFF;

    using CHBCISCReader::CHBCISCReader;

    // 100 for a command longer than kMaxCommandLength, before anything is
    // sent; 301 for an answer without status word.
    void TransmitRaw(const HBCISecByteBlock& command, HBCISecByteBlock& response, uint16_t& sw, int32_t protocol,
                     bool retry) override;

protected:
    // The concrete exchange: `receiveLength` is the buffer's size on entry
    // and the answer's length on return; answers 0 or a kernel code.
    virtual int32_t TransmitBytes(const uint8_t* command, uint32_t commandLength, uint8_t* receive,
                                  uint32_t& receiveLength, int32_t protocol, bool retry) = 0;
};

// The card reader of the smart-card service. Every service call for one
// reader runs on that reader's worker thread: callers pack the arguments into
// call data, queue them and wait. One process-wide watch thread waits for
// card and reader changes of all readers and posts them as events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CACSObjectThread.h"
#include "CACSPthread.h"
#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"
#include "pcsc/PCSC.h"
#include "UHBCISCReader.h"

class CTLVObject;

class CHBCISCReaderShLibPCSC : public CHBCISCReaderShLib, public MACSThreadObject {
public:
    class CSCConnectCallData : public CACSCallData {
    public:
        CSCConnectCallData(uint32_t shareMode, uint32_t disposition, uint32_t third)
            : fShareMode(shareMode), fDisposition(disposition), fThird(third)
        {
        }
        uint32_t fShareMode;
        uint32_t fDisposition;
        uint32_t fThird;
    };
    class CSCDisconnectCallData : public CACSCallData {
    public:
        explicit CSCDisconnectCallData(uint32_t disposition) : fDisposition(disposition) {}
        uint32_t fDisposition;
    };
    class CSCStatusCallData : public CACSCallData {
    public:
        CSCStatusCallData(bool* present, HBCISecByteBlock* atr) : fPresent(present), fATR(atr) {}
        bool* fPresent;
        HBCISecByteBlock* fATR;
    };
    class CSCTransmitCallData : public CACSCallData {
    public:
        CSCTransmitCallData(const uint8_t* send, uint32_t sendLength, uint8_t* receive, uint32_t* receiveLength,
                            int32_t protocol, bool retry)
            : fSend(send), fSendLength(sendLength), fReceive(receive), fReceiveLength(receiveLength),
              fProtocol(protocol), fRetry(retry)
        {
        }
        const uint8_t* fSend;
        uint32_t fSendLength;
        uint8_t* fReceive;
        uint32_t* fReceiveLength;
        int32_t fProtocol;
        bool fRetry;
    };
    class CSCControlCallData : public CACSCallData {
    public:
        CSCControlCallData(uint32_t code, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                           uint32_t outputSize, uint32_t* returned)
            : fCode(code), fInput(input), fInputLength(inputLength), fOutput(output), fOutputSize(outputSize),
              fReturned(returned)
        {
        }
        uint32_t fCode;
        const uint8_t* fInput;
        uint32_t fInputLength;
        uint8_t* fOutput;
        uint32_t fOutputSize;
        uint32_t* fReturned;
    };
    class CSCGetAttribCallData : public CACSCallData {
    public:
        CSCGetAttribCallData(uint32_t attribute, uint8_t* buffer, uint32_t* length)
            : fAttribute(attribute), fBuffer(buffer), fLength(length)
        {
        }
        uint32_t fAttribute;
        uint8_t* fBuffer;
        uint32_t* fLength;
    };

    class CSCardThread;
    class CSCardThreadPollChanges;

    // The attribute texts, in the order the reader keeps them.
    enum AttributeText : int {
        kVendorName,
        kIFDType,
        kIFDVersion,
        kIFDSerialNo,
        kFriendlyNameA,
        kSystemNameA,
        kFriendlyNameW,
        kSystemNameW,
        kFriendlyName,
        kSystemName,
        kCTM,
        kCTT,
        kCTSV,
        kDD,
        kAttributeTextCount
    };

    explicit CHBCISCReaderShLibPCSC(const CStr255_AC& readerName);
    ~CHBCISCReaderShLibPCSC() override;

    // The kernel code of a service result; logs "PC/SC ERROR" lines when asked.
    static int32_t MapPCSCError(pcsc::Result result, const char* call, bool log);

    // Reader base.
    int32_t Attach(bool delayed) override;
    int32_t ConnectReader() override;
    bool IsCardPresent() override;
    std::unique_ptr<CATR> GetATR() override;
    void MakeCardNotVerified() override;
    void CardRemoved() override;
    void OnError(int32_t code) override;
    // The base's state flag is the events-active flag: clearing it stops the
    // reader's events, setting it starts the watch.
    void ClearStateFlagIfSet() override;
    void SetStateFlagIfClear() override;
    bool GetStateFlag() const override;

    virtual void StopEvents();
    virtual int32_t StartEvents();
    virtual void ClearEventsActive();
    virtual bool AreEventsActive() const;

    // Worker thread.
    std::string GetThreadName() override;
    void PostRun() override;
    void HandleCanceledCall() override;
    virtual void CloseConnection();

    // Marshalled service calls.
    virtual int32_t EstablishContext();
    virtual int32_t ReleaseContext();
    virtual int32_t MarshalConnect(uint32_t shareMode, uint32_t disposition, uint32_t third);
    virtual int32_t SCConnect(uint32_t shareMode, uint32_t disposition, uint32_t third);
    virtual int32_t EnsureConnected(uint32_t shareMode, uint32_t disposition, uint32_t third);
    virtual int32_t SCDisconnect(bool call, uint32_t disposition);
    virtual int32_t SCStatus(bool& present, HBCISecByteBlock* atr);
    virtual int32_t MarshalTransmit(const uint8_t* send, uint32_t sendLength, uint8_t* receive,
                                    uint32_t& receiveLength, int32_t protocol, bool retry);
    virtual int32_t SCControl(uint32_t code, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                              uint32_t outputSize, uint32_t& returned);
    virtual int32_t SCGetAttrib(uint32_t attribute, uint8_t* buffer, uint32_t& length);
    virtual int32_t ControlTransmit(uint32_t code, const uint8_t* command, uint32_t commandLength,
                                    HBCISecByteBlock* response, uint16_t& sw);
    virtual int32_t ControlTransmitUnlocked(uint32_t code, const uint8_t* command, uint32_t commandLength,
                                            HBCISecByteBlock* response, uint16_t& sw);

    // What the reader can do, learnt once when it is attached.
    virtual std::unique_ptr<HBCISecByteBlock> RequestFeatures();
    virtual const CTLVObject* GetFeatures();
    virtual std::unique_ptr<HBCISecByteBlock> GetAttribute(uint32_t attribute);
    virtual void ReadManufacturerData();
    virtual void DetermineReaderClass();
    virtual void OnClassChanged() {}
    virtual void LogReaderProperties();

    // PIN entry on the keypad: part 10 (start/finish before direct), the
    // MCT channel, Secoder boxing and CT-BCS passthrough, in that order.
    struct SecurePINEntry {
        uint8_t reference = 0;
        uint8_t type = 0;
        uint8_t minLength = 0; // of the PIN to verify, or the old PIN
        uint8_t maxLength = 0;
        CSecureStr255_AC oldPIN; // empty: typed on the keypad
        uint8_t newMin = 0;
        uint8_t newMax = 0;
        CStr255_AC displayText;
        uint8_t timeout = 30;
    };
    int32_t VerifyClass2(uint8_t reference, uint8_t type, uint8_t minLength, uint8_t maxLength,
                         const CStr255_AC& displayText, uint8_t timeout, uint16_t& sw) override;
    int32_t ChangeReferenceDataClass2(uint8_t reference, uint8_t type, uint8_t oldMin, uint8_t oldMax,
                                      const CSecureStr255_AC& oldPin, uint8_t newMin, uint8_t newMax,
                                      const CStr255_AC& displayText, uint8_t timeout, uint16_t& sw) override;
    int32_t ResetRetryCounterClass2(uint8_t p1, uint8_t p2, uint8_t oldMin, uint8_t oldMax, uint8_t newMin,
                                    uint8_t newMax, const CStr255_AC& displayText, uint8_t timeout,
                                    uint16_t& sw) override;
    virtual int32_t VerifyPartTen(const SecurePINEntry& entry, uint16_t& sw);
    virtual int32_t VerifyMCT(const SecurePINEntry& entry, uint16_t& sw);
    virtual int32_t VerifyBoxing(const SecurePINEntry& entry, uint16_t& sw);
    virtual int32_t VerifyCTBCS(const SecurePINEntry& entry, uint16_t& sw);
    virtual int32_t ModifyPartTen(const SecurePINEntry& entry, uint16_t& sw);
    virtual int32_t ModifyMCT(const SecurePINEntry& entry, uint16_t& sw);
    virtual int32_t ModifyBoxing(const SecurePINEntry& entry, uint16_t& sw);
    virtual int32_t ModifyCTBCS(const SecurePINEntry& entry, uint16_t& sw);
    virtual int32_t ResetRetryCounterPartTen(uint8_t p1, uint8_t p2, uint8_t oldMin, uint8_t oldMax, uint8_t newMin,
                                             uint8_t newMax, uint8_t timeout, uint16_t& sw);
    // Follows the keys pressed on the reader and tells the host how many
    // digits were typed; ends after `validations` validation keys (0), on
    // the reader's cancel key (400) or when no key came for `seconds`
    // (-32592). 100 without the key feature.
    virtual int32_t WaitForKeys(uint16_t validations, uint32_t seconds);
    // The part 10 PIN_VERIFY_STRUCTURE and PIN_MODIFY_STRUCTURE. A PIN type
    // outside 1 to 5: -32001; a variable length on a reader that needs a
    // fixed one: 512.
    HBCISecByteBlock BuildVerifyStructure(uint8_t reference, uint8_t type, uint8_t minLength, uint8_t maxLength,
                                          uint8_t timeout) const;
    HBCISecByteBlock BuildModifyStructure(uint8_t ins, uint8_t p1, uint8_t p2, uint8_t type, uint8_t oldMin,
                                          uint8_t oldMax, uint8_t newMin, uint8_t newMax,
                                          const CSecureStr255_AC& oldPIN, uint8_t messageIndex,
                                          uint8_t timeout) const;

    // Secoder readers.
    virtual int32_t ReadSecoderInfo();
    virtual bool NeedsSecoderBoxing() const { return !fMCT; }
    virtual int32_t SecoderCommand(uint8_t command, const uint8_t* data, uint32_t length, HBCISecByteBlock* response,
                                   uint16_t& sw, bool& good);
    virtual int32_t SecoderCommand_MCT(uint8_t command, const uint8_t* data, uint32_t length,
                                       HBCISecByteBlock* response, uint16_t& sw, bool& good);
    virtual int32_t SecoderCommand_Boxing(uint8_t command, const uint8_t* data, uint32_t length,
                                          HBCISecByteBlock* response, uint16_t& sw, bool& good);
    virtual int32_t SecoderCommandWithData(const uint8_t* data, uint16_t length, HBCISecByteBlock* response,
                                           uint16_t& sw, bool& good);
    virtual int32_t SecoderCommandWithFixedData(HBCISecByteBlock* response, uint16_t& sw, bool& good);
    virtual int32_t SecoderCommandMode(bool first, bool second, HBCISecByteBlock* response, uint16_t& sw,
                                       bool& good);
    virtual int32_t SecoderSelectApplication(const CStr255_AC& application, HBCISecByteBlock* response, uint16_t& sw,
                                             bool& good);
    virtual int32_t SecoderSelectDefaultApplication(HBCISecByteBlock* response, uint16_t& sw, bool& good);

    // State read by the registry and by tests.
    pcsc::Context GetContext() const { return fContext.load(); }
    pcsc::Handle GetCardHandle() const { return fCardHandle.load(); }
    bool IsDirect() const { return fDirect; }
    bool HasPINEntry() const { return fPINEntry; }
    bool HasDirectPINEntry() const { return fDirectPINEntry; }
    bool HasIndirectPINEntry() const { return fIndirectPINEntry; }
    bool HasMCT() const { return fMCT; }
    uint32_t GetMCTControlCode() const { return fMCTControlCode; }
    bool HasMCTUniversal() const { return fMCTUniversal; }
    bool HasCTBCSPassthrough() const { return fCTBCSPassthrough; }
    bool HasSecoderBoxing() const { return fSecoderBoxing; }
    bool IsSecoderPresent() const { return fSecoderPresent; }
    uint16_t GetSecoderVersion() const { return fSecoderVersion; }
    CStr255_AC GetSecoderVersionText() const { return fSecoderVersionText; }
    uint16_t GetChipTANVersion() const { return fChipTANVersion; }
    uint8_t GetMinPINSize() const { return fMinPINSize; }
    uint8_t GetMaxPINSize() const { return fMaxPINSize; }
    CStr255_AC GetFirmwareID() const { return fFirmwareID; }
    bool HasPPDUOverControl() const { return fPPDUOverControl; }
    bool HasPPDUOverTransmit() const { return fPPDUOverTransmit; }
    uint16_t GetVendorID() const { return fVendorID; }
    uint16_t GetProductID() const { return fProductID; }
    uint32_t GetCCIDEscapeControlCode() const { return fCCIDEscapeControlCode; }
    int32_t GetCTVersion() const { return fCTVersion; }
    CStr255_AC GetAttributeText(AttributeText which) const { return fAttributeTexts[which]; }
    // The events-active flag alone, as the watch reads it.
    bool IsWatched() const { return fEventsActive.GetValue(); }

protected:
    int32_t TransmitBytes(const uint8_t* command, uint32_t commandLength, uint8_t* receive, uint32_t& receiveLength,
                          int32_t protocol, bool retry) override;

    // Worker operations: each runs on the reader's worker thread.
    virtual int32_t ThreadEstablishContext(CACSCallData* data);
    virtual int32_t ThreadReleaseContext(CACSCallData* data);
    virtual int32_t ThreadConnect(CACSCallData* data);
    virtual int32_t ThreadDisconnect(CACSCallData* data);
    virtual int32_t ThreadStatus(CACSCallData* data);
    virtual int32_t SCTransmit(CACSCallData* data);
    virtual int32_t ThreadControl(CACSCallData* data);
    virtual int32_t ThreadGetAttrib(CACSCallData* data);

private:
    int32_t Marshal(int32_t (CHBCISCReaderShLibPCSC::*operation)(CACSCallData*), CACSCallData* data);
    int32_t MarshalAndRecover(int32_t (CHBCISCReaderShLibPCSC::*operation)(CACSCallData*), CACSCallData* data);
    int32_t ExchangeControl(uint32_t code, const uint8_t* command, uint32_t commandLength, HBCISecByteBlock* response,
                            uint16_t& sw);
    void ForgetCardHandle();
    bool NameBeginsWithText(int16_t group, int16_t index) const;
    void ReadProperties(uint32_t code);
    // The control code of a part 10 feature; 0 when the reader lacks it.
    uint32_t FeatureControlCode(uint16_t tag);
    // A PIN template for a fixed length on the readers that need one.
    HBCISecByteBlock FixedLengthTemplate(uint8_t minLength, uint8_t maxLength) const;
    using EntryWay = int32_t (CHBCISCReaderShLibPCSC::*)(const SecurePINEntry&, uint16_t&);
    // Runs the ways of PIN entry the reader has, in their order.
    int32_t RunPINEntry(const SecurePINEntry& entry, uint16_t& sw, const char* operation, EntryWay partTen,
                        EntryWay mct, EntryWay boxing, EntryWay ctbcs);
    // The CT-BCS command through the MCT channel, boxed or passed through.
    int32_t SendCTBCS(const SecurePINEntry& entry, bool modify, int way, uint16_t& sw);
    int32_t PartTenEntry(const HBCISecByteBlock& structure, uint16_t startTag, uint16_t finishTag,
                         uint16_t directTag, uint16_t validations, uint8_t timeout, uint16_t& sw);

    std::atomic<pcsc::Context> fContext{0};
    std::atomic<pcsc::Handle> fCardHandle{0};
    std::atomic<bool> fDirect{false};
    CTLVObject* fFeatures = nullptr;
    bool fFeaturesAsked = false;
    CTLVObject* fProperties = nullptr;
    uint8_t fMinPINSize = 0;
    uint8_t fMaxPINSize = 0;
    CStr255_AC fFirmwareID;
    bool fPPDUOverControl = false;
    bool fPPDUOverTransmit = false;
    uint32_t fCCIDEscapeControlCode = 0;
    bool fPINEntry = false;
    bool fDirectPINEntry = false;
    bool fIndirectPINEntry = false;
    bool fMCT = false;
    uint32_t fMCTControlCode = 0;
    bool fMCTUniversal = false;
    uint32_t fMCTUniversalControlCode = 0;
    bool fSecoderBoxing = false;
    bool fCTBCSPassthrough = false;
    CStr255_AC fAttributeTexts[kAttributeTextCount];
    int32_t fCTVersion = 0;
    uint16_t fVendorID = 0;
    uint16_t fProductID = 0;
    bool fSecoderPresent = false;
    uint16_t fSecoderVersion = 0;
    CStr255_AC fSecoderVersionText;
    uint16_t fChipTANVersion = 0;
    CAtomicProperty<bool> fEventsActive{false};
};

// The context of one thread that owns a service context of its own.
class CHBCISCReaderShLibPCSC::CSCardThread : public CACSPthread {
public:
    ~CSCardThread() override;

    virtual int32_t EstablishWatchContext();
    virtual void ReleaseWatchContext();
    virtual void OnWatchStopped() {}
    virtual int32_t StartWatch();
    // Joins the thread, releasing every level of the registry's lock that
    // the caller holds for the time of the join; a thread that cannot be
    // woken from its wait is abandoned instead.
    virtual void StopWatch();
    // StopWatch, true when the thread was abandoned: the object then belongs
    // to its thread and must not be touched after the call.
    bool StopWatchTellingAbandon();
    // 0 when the thread is not inside its blocking wait, or has left it
    // since the call began.
    virtual int32_t CancelWait();

    pcsc::Context GetWatchContext() const { return fContext.load(); }

protected:
    std::atomic<pcsc::Context> fContext{0};
    // Held by the loop while it sits in the service's status wait.
    CRecursiveMutex fInCallLock;
    // Signalled when the loop leaves the status wait; CancelWait waits on it.
    CACSCondition fLeftCall;
    // Counts the waits the loop has left. A cancel that reaches the service
    // before the wait can be cancelled is lost and the loop may enter its
    // next wait before the canceller sees it out; having left once after the
    // request is enough, as the loop reads its stop and rebuild flags before
    // it waits again.
    std::atomic<uint32_t> fWaitsLeft{0};
    // Set while Run works; StopWatch waits for it to fall before it joins,
    // so the join itself never waits on a thread that needs a lock.
    std::atomic<bool> fLoopActive{false};
    CACSCondition fLoopEnded;
};

class CHBCISCReaderShLibPCSC::CSCardThreadPollChanges : public CSCardThread {
public:
    static constexpr uint16_t kMaxWatched = 16;
    static constexpr uint32_t kWaitMilliseconds = 10000;

    CSCardThreadPollChanges();

    // The singleton, created on first use; null once it was abandoned.
    static CSCardThreadPollChanges* GetInstance();
    // The singleton when it exists, without creating it.
    static CSCardThreadPollChanges* PeekInstance();

    void Run() override;
    void OnWatchStopped() override;
    virtual int32_t Watch(CHBCISCReader* reader);
    virtual int32_t RequestRebuild();
    virtual pcsc::ReaderState* GetStateArray();
    virtual bool BuildStateArray();

    uint16_t GetWatchedCount() const { return fCount.load(); }

private:
    CAtomicProperty<bool> fRebuildNeeded{false};
    pcsc::ReaderState fStates[kMaxWatched];
    char fNames[kMaxWatched][256] = {};
    std::atomic<uint16_t> fCount{0};
};

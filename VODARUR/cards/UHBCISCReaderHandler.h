// The registry of card readers: finds the readers the smart-card service
// reports, creates one reader object per reader and keeps it for the life of
// the process, finds readers by name, keeps the current reader, builds the
// six lists of reader names by class for the application and polls the
// readers' event queues.
//
// Its lock (the object's own) guards the reader set, the name map and the
// lists. Lookups from any thread take it; discovery builds its new lists
// before it swaps them in under it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "CHBCIProtokollHandler.h"
#include "CException_AC.h"
#include "CStr255_AC.h"
#include "KernelEntry.h"
#include "UHBCIAyncEventHandler.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCard.h"
#include "pcsc/PCSC.h"

class CKreditinstitutsCode;

// The part of a reader name from the card-description separator on is not
// part of the reader's name.
CStr255_AC NormalizeReaderName(const CStr255_AC& name);

class CHBCISCReaderHandler : public CHBCIAyncEventHandler, public CHBCISCReaderRegistry {
public:
    // The list kinds and their order.
    static constexpr std::array<uint16_t, 6> kListKinds = {1, 2, 4, 8, 16, 32};

    // A registry of its own (tests); the process uses GetInstance.
    CHBCISCReaderHandler();
    ~CHBCISCReaderHandler() override;

    // Created on first use and installed as the readers' registry.
    static CHBCISCReaderHandler& GetInstance();

    // The registry's own list of the kind, valid until the next discovery;
    // 101 for another kind.
    virtual const std::vector<CStr255_AC>& GetReaderList(uint16_t kind);
    int32_t RefreshReaders(bool delayed) override;
    void AddReader(const CStr255_AC& keyName, CHBCISCReader* reader) override;
    virtual void MapReaderName(CHBCISCReader* reader, const CStr255_AC& name);
    virtual bool IsKnownReader(const CStr255_AC& name);
    virtual CHBCISCReader& GetReader(const CStr255_AC& name);
    virtual CHBCISCReader& GetReaderAndClass(const CStr255_AC& name, uint16_t& readerClass);
    virtual CHBCISmartCard& GetReaderCard(const CStr255_AC& name);
    virtual CHBCISmartCard& GetReaderCardAndClass(const CStr255_AC& name, uint16_t& readerClass);
    virtual CHBCISCReader& ChooseReaderForCard(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                               const CStr255_AC& userID, int16_t procedure,
                                               ChipkartenTyp applicationType, const CStr255_AC& mediumName,
                                               CHBCISCReader* presetReader, uint16_t presetClass,
                                               int16_t mediumChangeState, uint16_t& readerClass);
    virtual bool HasCurrentReader() const;
    virtual CHBCISCReader* GetCurrentReader() const;
    virtual void SetCurrentReader(CHBCISCReader* reader);
    virtual void MakeAllCardsNotVerified();
    virtual void StopEvents();
    virtual void Shutdown();
    // Works off the readers' and the registry's events at most every 30
    // ticks (240 while no reader offers class 1 or 2).
    virtual int32_t Poll(bool& changed);
    virtual void DiscoverReaders(bool delayed);
    virtual CHBCISCReader* CreatePCSCReader(const CStr255_AC& name, bool delayed);

    // The reader name to offer the application for its choice.
    CStr255_AC ChooseReaderName(int16_t application, const CStr255_AC& name);
    // A copy of the list of the kind that no discovery frees; kept until
    // the same kind is asked again.
    const std::vector<CStr255_AC>& CopyReaderList(uint16_t kind);
    void ClearChangedFlag() { fChanged.store(false); }
    bool HasChanged() const { return fChanged.load(); }

    int32_t HandleAsyncEvent(const CAsyncEventRec& event, bool& handled) override;

    // Reader registry interface.
    void MakeCurrentReader(CHBCISCReader* reader) override { SetCurrentReader(reader); }
    bool AreAlertsOn() const override { return fAlertsOn.load(); }
    CRecursiveMutex* GetReaderSetLock() override { return &GetMutex(); }
    std::vector<CHBCISCReader*> GetReaders() override;
    void PostRegistryError(int32_t code) override { PostError(code); }
    void OnServiceLost(int32_t code) override;

    // The shared context used only to list readers.
    pcsc::Context GetListingContext() const { return fListingContext.load(); }
    void ReleaseListingContext();

private:
    static size_t ListIndex(uint16_t kind);
    bool HasPCSCReaders();
    // Counts the readers and, when `names` is given, collects their names.
    int32_t ListPCSCReaders(pcsc::Context context, uint32_t& count, std::vector<CStr255_AC>* names);
    std::vector<CStr255_AC> GetPCSCReaderNames();
    CHBCISCReader* FindReader(const CStr255_AC& normalized);
    void DropContexts();

    std::vector<CHBCISCReader*> fReaders;
    std::map<CStr255_AC, CHBCISCReader*> fNames;
    std::array<std::vector<CStr255_AC>, 6> fLists;
    std::array<std::vector<CStr255_AC>, 6> fHandedOut;
    uint32_t fLastPoll = 0;
    bool fPolledOnce = false;
    std::atomic<bool> fRefreshing{false};
    std::atomic<CHBCISCReader*> fCurrentReader{nullptr};
    std::atomic<bool> fAlertsOn{false};
    std::atomic<bool> fChanged{false};
    std::atomic<pcsc::Context> fListingContext{0};
};

// Kernel entries of the reader registry. Strings are 256-byte
// length-prefixed strings.
// Keeps the protocol open for a kernel entry unless a callback into the
// application runs.
class OptionalProtokollScope {
public:
    OptionalProtokollScope();

private:
    std::optional<CHBCIProtokollScope> fScope;
};

// The frame of the card applications' entries: kernel started, the protocol
// kept open, a kernel failure logged with the unit and the entry's line.
template <class Body>
int32_t RunCardEntry(const char* entry, const char* unit, int line, Body body)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    OptionalProtokollScope scope;
    return GuardKernelEntry(entry, [&] {
        try {
            body();
        } catch (const CException_AC& failure) {
            KernelLogFailure(failure.GetError(), failure.GetSubCode(), nullptr, unit, line);
            throw;
        }
    });
}

int32_t HBCIReaderRefresh();
int32_t HBCIReaderGetList(int16_t kind, int16_t* count, const unsigned char** names);
int32_t HBCIReaderChoose(int16_t application, unsigned char* readerName);
int32_t HBCIReaderNormalizeName(unsigned char* readerName);
int32_t HBCIReaderGetClass(const unsigned char* readerName, int16_t application, int16_t* readerClass,
                           int16_t* bestClass);
int32_t HBCIReaderPoll(unsigned char* changed, unsigned char* errorText);

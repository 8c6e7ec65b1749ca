// The process-wide list of open cards. Readers add the cards they detect;
// the security media ask it for an application by name or by type on the
// card with a given card identification record (CID).
//
// The list has a lock of its own, held only to change or copy the list and
// never while the registry or a card is called; lock order: registry,
// reader, card list. A search works on a copy of the list and a card leaves
// the list (its Close) only when no search is running, so a card a search
// looks at is never destroyed under it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"
#include "UHBCISmartCard.h"

class CHBCISmartCardApp;

class CHBCISmartCardHandler {
public:
    static CHBCISmartCardHandler& GetInstance();

    CHBCISmartCardHandler() = default;
    CHBCISmartCardHandler(const CHBCISmartCardHandler&) = delete;
    CHBCISmartCardHandler& operator=(const CHBCISmartCardHandler&) = delete;
    // Marks the card teardown, then closes and destroys the cards still listed.
    virtual ~CHBCISmartCardHandler();

    virtual void AddCard(CHBCISmartCard* card);
    // Removes the first entry for the card; waits until no search runs.
    virtual void RemoveCard(CHBCISmartCard* card);
    // The four searches refresh the reader registry first, then take the
    // first answer in list order.
    virtual bool HasNamedApplication(const CStr255_AC& name, const HBCISecByteBlock& cid);
    virtual CHBCISmartCardApp& GetNamedApplication(const CStr255_AC& name, const HBCISecByteBlock& cid); // 100
    virtual bool HasApplicationOfType(ChipkartenTyp type, const HBCISecByteBlock& cid);
    virtual CHBCISmartCardApp& GetApplicationOfType(ChipkartenTyp type, const HBCISecByteBlock& cid); // 100

    // The card that holds an application of the type with the CID, without
    // refreshing the registry (a reader asks while it detects a card).
    CHBCISmartCard* FindCardWithApplicationOfType(ChipkartenTyp type, const HBCISecByteBlock& cid);
    int32_t GetCount();

private:
    template <class Find>
    CHBCISmartCardApp* Search(Find find);
    static void RefreshRegistry();

    std::mutex fLock;
    std::condition_variable fNoSearch;
    std::vector<CHBCISmartCard*> fCards; // under fLock
    int32_t fSearches = 0;               // under fLock
};

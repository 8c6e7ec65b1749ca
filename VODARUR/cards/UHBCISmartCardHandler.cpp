/*
 * Keeps the list of open cards and searches it for applications. A public search refreshes the
 * readers first, so that newly detected cards are listed before Search copies the list. Search and
 * RemoveCard share the counter fSearches, which holds back removal while a copy is in use.
 */
#include "UHBCISmartCardHandler.h"

#include <algorithm>

#include "CException_AC.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCardApp.h"

CHBCISmartCardHandler& CHBCISmartCardHandler::GetInstance()
{
    static CHBCISmartCardHandler instance;
    return instance;
}

CHBCISmartCardHandler::~CHBCISmartCardHandler()
{
    SetCardTeardown();
    std::vector<CHBCISmartCard*> cards;
    {
        // The lock covers only the copying, because closing a card can lead back to RemoveCard,
        // which takes the same lock.
        std::lock_guard lock(fLock);
        cards = fCards;
    }
    for (CHBCISmartCard* card : cards) {
        if (card == nullptr)
            continue;
        card->Close();
        delete card;
    }
    std::lock_guard lock(fLock);
    fCards.clear();
}

void CHBCISmartCardHandler::AddCard(CHBCISmartCard* card)
{
    std::lock_guard lock(fLock);
    fCards.push_back(card);
}

void CHBCISmartCardHandler::RemoveCard(CHBCISmartCard* card)
{
    std::unique_lock lock(fLock);
    // Waiting releases fLock, so running searches can end and count down. A search's callback must
    // not remove a card on its own thread: it would wait for itself.
    fNoSearch.wait(lock, [this] { return fSearches == 0; });
    const auto found = std::find(fCards.begin(), fCards.end(), card);
    if (found != fCards.end())
        fCards.erase(found);
}

int32_t CHBCISmartCardHandler::GetCount()
{
    std::lock_guard lock(fLock);
    return static_cast<int32_t>(fCards.size());
}

void CHBCISmartCardHandler::RefreshRegistry()
{
    // Without a registry the list is searched as it stands.
    if (CHBCISCReaderRegistry* registry = GetSCReaderRegistry()) {
        const int32_t code = registry->RefreshReaders(false);
        if (code != 0)
            THROW_AC_ERROR(code);
    }
}

template <class Find>
CHBCISmartCardApp* CHBCISmartCardHandler::Search(Find find)
{
    std::vector<CHBCISmartCard*> cards;
    {
        std::lock_guard lock(fLock);
        cards = fCards;
        // Counted under the same lock as the copy, so no card can leave the list between the two.
        ++fSearches;
    }
    // The destructor counts down on every way out, also when find throws; otherwise RemoveCard
    // would wait forever.
    struct EndSearch {
        CHBCISmartCardHandler& handler;
        ~EndSearch()
        {
            std::lock_guard lock(handler.fLock);
            if (--handler.fSearches == 0)
                handler.fNoSearch.notify_all();
        }
    } endSearch{*this};
    for (CHBCISmartCard* card : cards) {
        if (card == nullptr)
            continue;
        if (CHBCISmartCardApp* app = find(*card))
            return app;
    }
    return nullptr;
}

bool CHBCISmartCardHandler::HasNamedApplication(const CStr255_AC& name, const HBCISecByteBlock& cid)
{
    RefreshRegistry();
    return Search([&](CHBCISmartCard& card) { return card.FindApplication(name, cid); }) != nullptr;
}

CHBCISmartCardApp& CHBCISmartCardHandler::GetNamedApplication(const CStr255_AC& name, const HBCISecByteBlock& cid)
{
    RefreshRegistry();
    CHBCISmartCardApp* app = Search([&](CHBCISmartCard& card) { return card.FindApplication(name, cid); });
    if (app == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    return *app;
}

bool CHBCISmartCardHandler::HasApplicationOfType(ChipkartenTyp type, const HBCISecByteBlock& cid)
{
    RefreshRegistry();
    // Refreshing is left to this caller, since FindCardWithApplicationOfType is also used during
    // card detection and does not refresh.
    return FindCardWithApplicationOfType(type, cid) != nullptr;
}

CHBCISmartCardApp& CHBCISmartCardHandler::GetApplicationOfType(ChipkartenTyp type, const HBCISecByteBlock& cid)
{
    RefreshRegistry();
    CHBCISmartCardApp* app =
        Search([&](CHBCISmartCard& card) { return card.FindApplicationOfTypeAndCID(type, cid); });
    if (app == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    return *app;
}

CHBCISmartCard* CHBCISmartCardHandler::FindCardWithApplicationOfType(ChipkartenTyp type, const HBCISecByteBlock& cid)
{
    CHBCISmartCardApp* app =
        Search([&](CHBCISmartCard& card) { return card.FindApplicationOfTypeAndCID(type, cid); });
    return app != nullptr ? &app->GetCard() : nullptr;
}

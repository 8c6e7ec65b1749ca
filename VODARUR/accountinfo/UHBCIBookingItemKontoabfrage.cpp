/*
 * Answers the host's queries for the booked or pending items of a job, by account, day and item.
 * An entry clears its plain outputs, then finds the list inside the kernel guard, either from the
 * first answer to the order or from a file job, and reads from it. An answer builds each list on
 * first request and keeps it. Building walks the answers to the same order with one creator and
 * then finishes the list; the booked list is also matched against the pending one.
 */
#include "UHBCIBookingItemKontoabfrage.h"

#include "CException_AC.h"
#include "CHBCIBookingDaysCreator.h"
#include "CHBCIJob.h"
#include "KernelEntry.h"

namespace {

constexpr const char* kSourceName = "VODARUR/UHBCIBookingItemKontoabfrage";

// The list the entries read, or null with the result the entry answers.
struct FoundList {
    // Not owned: the answer or the file job keeps the list.
    CHBCIBookingItemsList* list = nullptr;
    // Stands when neither an answer nor a file job matches.
    int32_t result = HBCIBookingErr::kNoSuchItem;
    bool fileJobWithoutPending = false;
};

// Any nonzero `booked` selects the booked items. The throws rely on the callers running this
// inside GuardKernelEntry.
FoundList FindBookingItems(CHBCIJob* job, void* refCon, uint8_t booked)
{
    if (!IsKernelStarted())
        ThrowACError(ACErr::kNotStarted);
    if (job == nullptr)
        ThrowACMemFullError();
    FoundList found;
    // A null reference belongs to no order (a file job has none).
    if (refCon != nullptr) {
        // Index 1 asks for the first answer, because CollectItems only walks forward from where it
        // starts. An answer of another class gives null here, and the job is then tried as a file
        // job.
        if (auto* answer = dynamic_cast<CHBCIAntwortBookingItemKontoabfrage*>(job->FindAntwortForRefCon(refCon, true, 1))) {
            found.list = booked != 0 ? answer->GetBookedItems() : answer->GetPendingItems();
            found.result = found.list != nullptr ? 0 : HBCIBookingErr::kNoSuchItem;
            return found;
        }
    }
    if (auto* fileJob = dynamic_cast<CHBCIBookingItemsFileJob*>(job)) {
        if (booked != 0) {
            found.list = fileJob->GetBookedBookingItems();
            found.result = found.list != nullptr ? 0 : HBCIBookingErr::kNoSuchItem;
        } else {
            // The list stays null: the account count turns this into success with 0 accounts,
            // while the other entries answer kNoSuchItem.
            found.fileJobWithoutPending = true;
        }
    }
    return found;
}

} // namespace

CHBCIAntwortBookingItemKontoabfrage::CHBCIAntwortBookingItemKontoabfrage(CHBCIElement* parent, int32_t elementType,
                                                                         int32_t status, const char* segmentCode,
                                                                         int32_t segmentVersion,
                                                                         int32_t memberCapacity)
    : CHBCIAntwortSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity)
{
}

// The built lists are not copied; the copy builds its own on first request.
CHBCIAntwortBookingItemKontoabfrage::CHBCIAntwortBookingItemKontoabfrage(
    const CHBCIAntwortBookingItemKontoabfrage& other)
    : CHBCIAntwortSegment(other)
{
}

CHBCIAntwortBookingItemKontoabfrage::~CHBCIAntwortBookingItemKontoabfrage()
{
    // Resetting by hand fixes the order, pending before booked, however the members are declared.
    fPendingItems.reset();
    fBookedItems.reset();
}

CHBCISegment* CHBCIAntwortBookingItemKontoabfrage::FindOrderSegment() const
{
    return GetAuftragsSegment();
}

std::unique_ptr<CHBCIBookingDaysCreator> CHBCIAntwortBookingItemKontoabfrage::NewCreator()
{
    // Generic items ask for the creator of code 0 instead of that of the data centre. The raw
    // pointer is owned from here on.
    std::unique_ptr<CHBCIBookingDaysCreator> creator(NewBookingDaysCreator(UsesGenericItems() ? 0 : GetDataCentreCode()));
    if (!creator)
        ThrowACMemFullError();
    return creator;
}

std::unique_ptr<CHBCIBookingItemsList> CHBCIAntwortBookingItemKontoabfrage::CollectItems(
    AddItems add, CHBCIBookingDaysCreator& creator)
{
    auto list = std::make_unique<CHBCIBookingItemsList>();
    const CHBCIJob* job = GetJob();
    const CHBCISegment* order = FindOrderSegment();
    if (job == nullptr || order == nullptr)
        ThrowACMemFullError();
    // Each answer adds its own items to the shared list. Starting at index 1 with three answers,
    // the loop handles 1, 2 and 3 and ends when the lookup of 4 gives null; an answer of another
    // class ends it as well.
    CHBCIAntwortBookingItemKontoabfrage* answer = this;
    while (answer != nullptr) {
        (answer->*add)(*list, creator);
        answer = dynamic_cast<CHBCIAntwortBookingItemKontoabfrage*>(
            job->FindAntwortForRefCon(order->GetRefCon(), order->IsExternRefCon(), answer->GetAntwortIndex() + 1));
    }
    return list;
}

CHBCIBookingItemsList* CHBCIAntwortBookingItemKontoabfrage::GetBookedItems()
{
    // If building throws, the member stays empty and the next call tries again. Once built, the
    // list does not take in answers that arrive later.
    if (!fBookedItems)
        fBookedItems = BuildItems(true);
    return fBookedItems.get();
}

CHBCIBookingItemsList* CHBCIAntwortBookingItemKontoabfrage::GetPendingItems()
{
    if (!fPendingItems)
        fPendingItems = BuildItems(false);
    return fPendingItems.get();
}

std::unique_ptr<CHBCIBookingItemsList> CHBCIAntwortBookingItemKontoabfrage::BuildItems(bool booked)
{
    if (GetJob() == nullptr || FindOrderSegment() == nullptr)
        ThrowACMemFullError();
    std::unique_ptr<CHBCIBookingDaysCreator> creator = NewCreator();
    std::unique_ptr<CHBCIBookingItemsList> list =
        CollectItems(booked ? &CHBCIAntwortBookingItemKontoabfrage::AddBookedItems
                            : &CHBCIAntwortBookingItemKontoabfrage::AddPendingItems,
                     *creator);
    if (booked) {
        list->FinishBooked(*creator);
        // Builds the pending list if it does not exist yet, with a creator of its own. The pending
        // branch must not ask for the booked list in turn, or the two would recurse without end.
        list->MatchNotBooked(*creator, GetPendingItems());
    } else {
        list->FinishNotBooked(*creator);
    }
    return list;
}

// ---- the host entries

int32_t HBCIGetBookingItemAccountCount(CHBCIJob* job, void* refCon, uint8_t booked, int32_t* count)
{
    // Cleared outside the guard, so the host reads 0 even when the call fails.
    if (count != nullptr)
        *count = 0;
    return GuardKernelEntry(kSourceName, [&]() -> int32_t {
        const FoundList found = FindBookingItems(job, refCon, booked);
        if (found.fileJobWithoutPending)
            return 0;
        if (found.list == nullptr)
            return found.result;
        if (count != nullptr)
            *count = found.list->GetAccountCount();
        return 0;
    });
}

int32_t HBCIGetBookingItemAccount(CHBCIJob* job, void* refCon, uint8_t booked, int32_t accountIndex,
                                  int32_t* dayCount, unsigned char* account, unsigned char* bankCode,
                                  unsigned char* currency)
{
    if (dayCount != nullptr)
        *dayCount = 0;
    // A length byte of 0 makes each short string empty.
    for (unsigned char* text : {account, bankCode, currency})
        if (text != nullptr)
            text[0] = 0;
    return GuardKernelEntry(kSourceName, [&]() -> int32_t {
        const FoundList found = FindBookingItems(job, refCon, booked);
        if (found.list == nullptr)
            return HBCIBookingErr::kNoSuchItem;
        return found.list->GetAccount(accountIndex, dayCount, account, bankCode, currency);
    });
}

int32_t HBCIGetBookingItemDay(CHBCIJob* job, void* refCon, uint8_t booked, int32_t accountIndex, int32_t dayIndex,
                              int32_t* itemCount, HBCIBookingBalanceRecord* opening,
                              HBCIBookingBalanceRecord* closing)
{
    if (itemCount != nullptr)
        *itemCount = 0;
    // An all-zero record means no balance, which is what the host sees after a failure.
    if (opening != nullptr)
        *opening = HBCIBookingBalanceRecord{};
    if (closing != nullptr)
        *closing = HBCIBookingBalanceRecord{};
    return GuardKernelEntry(kSourceName, [&]() -> int32_t {
        const FoundList found = FindBookingItems(job, refCon, booked);
        if (found.list == nullptr)
            return HBCIBookingErr::kNoSuchItem;
        return found.list->GetListInfo(accountIndex, dayIndex, itemCount, opening, closing);
    });
}

int32_t HBCIGetBookingItem(CHBCIJob* job, void* refCon, uint8_t booked, int32_t accountIndex, int32_t dayIndex,
                           int32_t itemIndex, const unsigned char* separator, HBCIBookingItemRecord* record)
{
    // Unlike the other entries, nothing is cleared first: the record brings in the caller's text
    // buffers and their capacities, which clearing would lose.
    return GuardKernelEntry(kSourceName, [&]() -> int32_t {
        const FoundList found = FindBookingItems(job, refCon, booked);
        if (found.list == nullptr)
            return HBCIBookingErr::kNoSuchItem;
        // Checked after the search, so a missing list answers kNoSuchItem even when the record is
        // null.
        if (record == nullptr)
            ThrowACError(ACErr::kInvalidArgument);
        return found.list->GetItemRecord(accountIndex, dayIndex, itemIndex, separator, *record);
    });
}

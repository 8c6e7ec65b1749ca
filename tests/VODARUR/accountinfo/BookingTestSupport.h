// Shared by the booking-item tests: short strings and line lists from plain
// text, items and balances made in one call, records with text buffers, and
// a job whose camt answers hand out given reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIBookingDaysCreator.h"
#include "CHBCIBookingItem.h"
#include "CHBCIBookingItemGeneric.h"
#include "CHBCIJob.h"
#include "UHBCIBookingItemKontoabfrage.h"
#include "UHBCIText.h"

namespace booking_test {

inline CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

inline std::vector<std::string> Plain(const CHBCIBookingLines& lines)
{
    std::vector<std::string> plain;
    for (const CStr255_AC& line : lines)
        plain.emplace_back(line.View());
    return plain;
}

inline CHBCIBookingLines Lines(const std::vector<std::string>& plain)
{
    CHBCIBookingLines lines;
    for (const std::string& line : plain)
        lines.push_back(S(line));
    return lines;
}

inline vodarur::DMYLong Day(int day, int month = 3, int year = 2024)
{
    return vodarur::DMYLong(static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day));
}

inline CHBCIBookingItem* NewItem(const vodarur::DMYLong& date, int64_t cents, bool booked = true)
{
    auto* item = new CHBCIBookingItemGeneric();
    item->fOwnAccount = S("DE02120300000000202051");
    item->fOwnBank = S("BYLADEM1001");
    item->fBookingDate = date;
    item->fAmounts[0].currency = S("EUR");
    item->fAmounts[0].cents = cents;
    item->SetBooked(booked);
    return item;
}

inline CHBCIBookingBalance* NewBalance(const vodarur::DMYLong& date, int64_t cents, int32_t kind,
                                       const char* currency = "EUR")
{
    auto* balance = new CHBCIBookingBalance();
    balance->fDate = date;
    balance->fAmount = cents;
    balance->fKind = kind;
    balance->fCurrency = S(currency);
    return balance;
}

inline CHBCIBookingItemList* NewList(const char* currency = "EUR")
{
    return new CHBCIBookingItemList(S("DE02120300000000202051"), S("BYLADEM1001"), S(currency));
}

// A record whose two text buffers hold `capacity` characters each.
struct RecordWithTexts {
    explicit RecordWithTexts(int32_t capacity = 2048) : purpose(static_cast<std::size_t>(capacity) + 1, '#'),
                                                       info(static_cast<std::size_t>(capacity) + 1, '#')
    {
        record.purposeLength = capacity;
        record.purposeText = purpose.data();
        record.infoLength = capacity;
        record.infoText = info.data();
    }
    std::string Purpose() const { return std::string(purpose.data(), static_cast<std::size_t>(record.purposeWritten)); }
    std::string Info() const { return std::string(info.data(), static_cast<std::size_t>(record.infoWritten)); }

    HBCIBookingItemRecord record{};
    std::vector<char> purpose;
    std::vector<char> info;
};

// A double of a packed record by value: the record's doubles sit at 4-byte
// offsets, where a reference to them would be misaligned.
inline double Units(double value)
{
    return value;
}

inline std::string Field(const unsigned char* field)
{
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

// The order of a camt query, a job that finds its answers by their index,
// and camt answers that hand out the reports they were given (items made by
// the booking-days creator), counting how often they were asked.
class FakeOrder : public CHBCIAuftragsSegment {
public:
    explicit FakeOrder(CHBCIElement* parent) : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, 0, "HKCAZ", 1, 0)
    {
    }
    CHBCISegment* Clone() const override { return new FakeOrder(*this); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
};

// A camt answer of the order: adds the booked report it was given (items
// made by the creator) and counts how often it was asked.
class FakeAnswer : public CHBCIAntwortBookingItemKontoabfrage {
public:
    FakeAnswer(CHBCIElement* parent, CHBCIAuftragsSegment* order, int32_t index)
        : CHBCIAntwortBookingItemKontoabfrage(parent, HBCISyntax::kSegmentEnd, 1, "HICAZ", 1, 0), fOrder(order)
    {
        SetAntwortIndex(index);
    }
    CHBCISegment* Clone() const override { return new FakeAnswer(*this); }

    void AddBookedItems(CHBCIBookingItemsList& accounts, CHBCIBookingDaysCreator& creator) override
    {
        ++bookedReads;
        if (failWith != 0)
            ThrowACError(failWith);
        accounts.AddItemList(MakeReport(creator, booked));
    }
    void AddPendingItems(CHBCIBookingItemsList& accounts, CHBCIBookingDaysCreator& creator) override
    {
        ++pendingReads;
        if (!pending.empty())
            accounts.AddItemList(MakeReport(creator, pending, pendingOpening, pendingCurrency.c_str()));
    }
    bool UsesGenericItems() override { return false; }
    int16_t GetDataCentreCode() override { return 12; }

    struct Entry {
        int day;
        int64_t cents;
    };
    std::vector<Entry> booked;
    std::vector<Entry> pending;
    int64_t pendingOpening = 0;
    // Another currency makes the pending report one of another account.
    std::string pendingCurrency = "EUR";
    int bookedReads = 0;
    int pendingReads = 0;
    int32_t failWith = 0;

protected:
    CHBCISegment* FindOrderSegment() const override { return fOrder; }

private:
    static CHBCIBookingItemList* MakeReport(CHBCIBookingDaysCreator& creator, const std::vector<Entry>& entries,
                                            int64_t opening = 0, const char* currency = "EUR")
    {
        auto list = std::unique_ptr<CHBCIBookingItemList>(NewList(currency));
        for (const Entry& entry : entries) {
            CHBCIBookingItem* item = creator.NewBookingItem();
            item->fOwnAccount = list->fAccount;
            item->fOwnBank = list->fBank;
            item->fBookingDate = Day(entry.day);
            item->fAmounts[0] = {S("EUR"), entry.cents};
            item->SetBooked(true);
            item->fPurposeLines = Lines({"Karte TAN 123456"});
            list->AddItem(item);
        }
        if (opening != 0)
            list->fBalances.Add(NewBalance(Day(entries.front().day), opening, CHBCIBookingBalance::kOpening));
        return list.release();
    }

    CHBCIAuftragsSegment* fOrder;
};

// The job finds the answers of the one order by their index.
class FakeJob : public CHBCIJob {
public:
    FakeJob() : CHBCIJob(300), order(this) {}
    ~FakeJob() override { answers.clear(); }

    CHBCISegment* FindAntwortForRefCon(void* refCon, bool isExtern, int32_t index) const override
    {
        ++lookups;
        if (refCon != &reference || !isExtern || index < 1 || index > static_cast<int32_t>(answers.size()))
            return nullptr;
        return answers[static_cast<std::size_t>(index - 1)].get();
    }

    FakeAnswer& AddAnswer()
    {
        answers.push_back(std::make_unique<FakeAnswer>(this, &order, static_cast<int32_t>(answers.size() + 1)));
        return *answers.back();
    }

    int reference = 0;
    FakeOrder order;
    std::vector<std::unique_ptr<FakeAnswer>> answers;
    mutable int lookups = 0;
};

} // namespace booking_test

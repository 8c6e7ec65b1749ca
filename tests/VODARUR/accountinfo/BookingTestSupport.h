// Shared by the booking-item tests: short strings and line lists from plain
// text, items and balances made in one call, and records with text buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CHBCIBookingItem.h"
#include "CHBCIBookingItemGeneric.h"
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

} // namespace booking_test

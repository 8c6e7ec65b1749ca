// TAN lists for the tests of the TAN storage on signature cards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardAppGDTANStore.h"

// `count` six-digit TANs from `seed` on, many with leading zeros.
inline std::vector<CardTANItem> NumberedTANs(size_t count, uint32_t seed)
{
    std::vector<CardTANItem> items(count);
    for (size_t i = 0; i < count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>((seed + i * 7919) % 1000000));
        items[i].tan = CSecureStr255_AC(text);
    }
    return items;
}

inline HBCISecByteBlock Packed(const std::vector<CardTANItem>& items)
{
    HBCISecByteBlock block;
    PackTANs(items, block);
    return block;
}

// The TANs of `block`.
inline std::vector<CardTANItem> Unpacked(const HBCISecByteBlock& block)
{
    std::vector<CardTANItem> items;
    UnpackTANs(block, items);
    return items;
}

// Writes two lists of `firstCount` and `secondCount` TANs as lists 0 and 1
// and expects both back whole, and a middle run of the second across the
// store and both entries.
inline void ExpectTwoListsKeptApart(CHBCISmartCardAppGD23& app, size_t firstCount, size_t secondCount)
{
    const std::vector<CardTANItem> first = NumberedTANs(firstCount, 3);
    const std::vector<CardTANItem> second = NumberedTANs(secondCount, 500003);
    app.WriteTANList(0, Packed(first));
    app.WriteTANList(1, Packed(second));
    HBCISecByteBlock output;
    app.ReadTANList(0, 0, static_cast<int16_t>(firstCount - 1), output);
    EXPECT_TRUE(SameTANs(Unpacked(output), first));
    app.ReadTANList(1, 0, static_cast<int16_t>(secondCount - 1), output);
    EXPECT_TRUE(SameTANs(Unpacked(output), second));
    app.ReadTANList(1, 30, 70, output);
    EXPECT_TRUE(SameTANs(Unpacked(output), std::vector<CardTANItem>(second.begin() + 30, second.begin() + 71)));
}

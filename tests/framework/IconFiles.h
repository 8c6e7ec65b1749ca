// Icon files written byte by byte for the image tests: entries of square
// 32-bit bitmaps of one colour each, in the order given.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "TestFiles.h"

// Appends the low `count` bytes of `value`, lowest first: 40 with count 4 becomes 28 00 00 00 in
// hex.
inline void PutLE(testfiles::Bytes& out, uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Colours are 0xRRGGBB, opaque.
inline testfiles::Bytes IconFile(const std::vector<std::pair<int, uint32_t>>& entries) {
    std::vector<testfiles::Bytes> images;
    for (auto [side, colour] : entries) {
        testfiles::Bytes image;
        PutLE(image, 40, 4);
        PutLE(image, static_cast<uint32_t>(side), 4);
        PutLE(image, static_cast<uint32_t>(side * 2), 4); // colour rows and mask rows
        PutLE(image, 1, 2);
        PutLE(image, 32, 2);
        // The six header fields left at zero include the compression, so the pixels are stored
        // plainly.
        for (int i = 0; i < 6; ++i)
            PutLE(image, 0, 4);
        for (int i = 0; i < side * side; ++i)
            PutLE(image, 0xFF000000u | colour, 4); // BGRA in memory
        // A mask row has one bit per pixel and is padded to whole 32-bit words: side 16 takes 4
        // bytes, side 33 takes 8.
        const int maskRow = ((side + 31) / 32) * 4;
        image.insert(image.end(), static_cast<size_t>(maskRow * side), 0);
        images.push_back(std::move(image));
    }
    testfiles::Bytes file;
    PutLE(file, 0, 2);
    PutLE(file, 1, 2);
    PutLE(file, static_cast<uint32_t>(entries.size()), 2);
    // Image data starts after the 6-byte header and one 16-byte entry per image, so with two
    // entries the first offset is 38.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const int side = entries[i].first;
        // A byte cannot hold 256, and the icon format writes that size as 0.
        file.push_back(static_cast<uint8_t>(side >= 256 ? 0 : side));
        file.push_back(static_cast<uint8_t>(side >= 256 ? 0 : side));
        file.push_back(0);
        file.push_back(0);
        PutLE(file, 1, 2);
        PutLE(file, 32, 2);
        PutLE(file, static_cast<uint32_t>(images[i].size()), 4);
        PutLE(file, offset, 4);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const testfiles::Bytes& image : images)
        file.insert(file.end(), image.begin(), image.end());
    return file;
}


// View and window records as a 'view' resource stores them (big-endian),
// for tests that read a record without a resource file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UView.h"

struct ViewRecordBytes {
    std::vector<uint8_t> bytes;

    void Put(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void PutCode(const char (&code)[5]) { Put(ui::FourCC(code), 4); }
    void PutText(const std::string& text) {
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        if ((text.size() + 1) % 2 != 0)
            bytes.push_back(0);
    }
    // The fixed part and class text, with the bit-field byte in the order
    // the readers use once a record is converted (vertical determiner in
    // bits 0 to 2, horizontal in 3 to 5, shown 6, enabled 7).
    void PutView(const char (&identifier)[5], VPoint location, VPoint size, const std::string& classText = "",
                 const char (&viewType)[5] = "view") {
        PutCode("    ");
        PutCode(identifier);
        Put(static_cast<uint32_t>(location.v), 4);
        Put(static_cast<uint32_t>(location.h), 4);
        Put(static_cast<uint32_t>(size.v), 4);
        Put(static_cast<uint32_t>(size.h), 4);
        bytes.push_back(static_cast<uint8_t>(0xC0 | (kSizeFixed << 3) | kSizeFixed));
        bytes.push_back(0);
        PutCode(viewType);
        PutText(classText);
    }
    // The window part: flags A closable 0x80, resizable 0x40, modal 0x20,
    // free on close 0x08; flags B fill screen 0x80, stagger 0x40, keep on
    // screen 0x20, centre vertically 0x10, centre horizontally 0x08.
    void PutWindow(int32_t definitionId, uint8_t flagsA, uint8_t flagsB, const std::string& title) {
        Put(static_cast<uint16_t>(definitionId), 2);
        bytes.push_back(flagsA);
        bytes.push_back(flagsB);
        PutCode("WIND");
        PutText(title);
    }
};

// The kernel's side of the securities tests: statements parsed from SWIFT
// text as the depot query parses them, the program's readable texts of
// coded fields, and whether a statement object still lives.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "UDepotAbfrageKernel.h"

namespace depottest {

// Parses the text as MT535 (or MT571); 0 and the error on failure.
DepotHandle ParseStatement(const std::string& text, bool mt535, int32_t& error);
// Answers the objects' requests for readable texts from the table (field
// code to text) while alive.
class MappedTexts {
public:
    explicit MappedTexts(std::map<std::string, std::string> texts);
    ~MappedTexts();
    MappedTexts(const MappedTexts&) = delete;
    MappedTexts& operator=(const MappedTexts&) = delete;
};
bool Lives(DepotHandle object);
void DeleteAll();

} // namespace depottest

// The kernel's country table as the account routines ask it, in plain
// types: only LandTableLookups.cpp includes the kernel's header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The country's no-BIC date (year * 65536 + month * 256 + day), 0 when the
// table has none or does not hold the code, or the kernel is not started.
int32_t LandTableDate(std::string_view countryCode);
// The country is in the payment area (its third yes/no flag).
bool LandTableInPaymentArea(std::string_view countryCode);
// The country is in the economic area (its fifth yes/no flag).
bool LandTableInEconomicArea(std::string_view countryCode);
// The entries in table order (1..LandTableCount): the country's name, its
// two-letter code, and the short text the table keeps for a name; 0 and
// empty texts while the kernel is not started.
int16_t LandTableCount();
std::string LandTableName(int16_t index);
std::string LandTableCode(int16_t index);
std::string LandTableShortText(std::string_view name);

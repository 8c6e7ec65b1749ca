/*
 * Adapts plain C++ texts to the kernel's country calls, which take and give a text as a 256-byte
 * buffer whose first byte is its length. Arguments go through LandCodeArgument and text answers
 * come back through LandTableOut, while the count, date and flags pass through unchanged.
 */
#include "LandTableLookups.h"

#include <array>

#include "CHBCIInternLandsElementList.h"

namespace {

// The kernel's lookups take the code as a length-prefixed text.
std::array<unsigned char, 256> LandCodeArgument(std::string_view code)
{
    std::array<unsigned char, 256> text{};
    // The length has to fit in one byte, so a longer text is cut rather than letting the length
    // wrap round.
    code = code.substr(0, 255);
    text[0] = static_cast<unsigned char>(code.size());
    for (std::size_t i = 0; i < code.size(); ++i)
        text[i + 1] = static_cast<unsigned char>(code[i]);
    return text;
}

} // namespace

int32_t LandTableDate(std::string_view countryCode)
{
    return GetLandDatum(LandCodeArgument(countryCode).data());
}

bool LandTableInPaymentArea(std::string_view countryCode)
{
    return IsLandFlag3Set(LandCodeArgument(countryCode).data());
}

bool LandTableInEconomicArea(std::string_view countryCode)
{
    return IsLandFlag5Set(LandCodeArgument(countryCode).data());
}

namespace {

std::string LandTableOut(const unsigned char* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

} // namespace

int16_t LandTableCount()
{
    return GetLandAnzahl();
}

std::string LandTableName(int16_t index)
{
    std::array<unsigned char, 256> text{};
    GetLandNameByIndex(index, false, text.data());
    return LandTableOut(text.data());
}

std::string LandTableCode(int16_t index)
{
    std::array<unsigned char, 256> text{};
    GetLandNameByIndex(index, true, text.data());
    const std::string withCode = LandTableOut(text.data());
    // The code is taken from the end of the text: one ending in "DE" gives "DE", and one shorter
    // than two characters gives an empty text.
    return withCode.size() >= 2 ? withCode.substr(withCode.size() - 2) : std::string();
}

std::string LandTableShortText(std::string_view name)
{
    std::array<unsigned char, 256> text{};
    GetLandKurztext(LandCodeArgument(name).data(), text.data());
    return LandTableOut(text.data());
}

/*
 * Reads two of the kernel's text files whole and cuts one value out of each. Failure travels as an
 * empty string: a file that cannot be opened reads as empty text, and empty text gives an empty
 * answer in both public readers. The clock-rate parser works on text handed to it, so it needs no
 * file and touches no shared state.
 */
#include "cf/SystemInfo.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace cf {

namespace {

std::string ReadWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::string HardwareModel()
{
    std::string text = ReadWhole("/sys/devices/virtual/dmi/id/product_name");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string CPUFrequencyFromCpuInfo(std::string_view cpuInfo)
{
    size_t at = 0;
    while (at < cpuInfo.size()) {
        size_t end = cpuInfo.find('\n', at);
        if (end == std::string_view::npos)
            end = cpuInfo.size();
        const std::string_view line = cpuInfo.substr(at, end - at);
        // After a last line without a line feed this goes one past the size, which ends the loop.
        at = end + 1;
        if (line.rfind("cpu MHz", 0) != 0)
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return {};
        size_t digit = colon + 1;
        while (digit < line.size() && line[digit] == ' ')
            ++digit;
        // Whole MHz and up to three decimals, read as digits so that no
        // locale decides the decimal separator.
        uint64_t hertz = 0;
        bool any = false;
        // Stopping at nine digits keeps the product with 1000000 within 64 bits.
        while (digit < line.size() && line[digit] >= '0' && line[digit] <= '9' && hertz < 100000000) {
            hertz = hertz * 10 + uint64_t(line[digit++] - '0');
            any = true;
        }
        if (!any)
            return {};
        uint64_t fraction = 0;
        int places = 0;
        if (digit < line.size() && line[digit] == '.') {
            ++digit;
            while (digit < line.size() && line[digit] >= '0' && line[digit] <= '9' && places < 3) {
                fraction = fraction * 10 + uint64_t(line[digit++] - '0');
                ++places;
            }
        }
        // Pads to three decimals: 2400.5 has fraction 5 and needs 500, giving 2400500000. Further
        // decimals are dropped.
        while (places++ < 3)
            fraction *= 10;
        return std::to_string(hertz * 1000000 + fraction * 1000);
    }
    return {};
}

std::string CPUFrequencyText()
{
    return CPUFrequencyFromCpuInfo(ReadWhole("/proc/cpuinfo"));
}

} // namespace cf

// Writes the resource source of the application's DTA byte maps from the
// kernel's DTA character table, so that the payment files the application
// writes and reads map characters exactly as the kernel's own DTAUS writer
// does: 'STR ' 2710 maps Mac OS Roman text into the DTA character set,
// 'STR ' 2711 and 2712 map the bytes of a file back. Each map is 256 bytes,
// byte b standing at offset b.
//
// Usage: dta_tables OUTPUT.json
#include <cstdio>
#include <string>

#include "UHBCIText.h"
#include "files/SafeFile.h"

namespace {

std::string HexOf(unsigned char (*map)(unsigned char))
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int b = 0; b < 256; ++b) {
        const unsigned char mapped = map(static_cast<unsigned char>(b));
        hex += digits[mapped >> 4];
        hex += digits[mapped & 15];
    }
    return hex;
}

std::string Entry(int id, const char* name, const std::string& hex, bool last)
{
    return "    {\"type\": \"STR \", \"id\": " + std::to_string(id) + ", \"name\": \"" + name +
           "\", \"fields\": [{\"hex\": \"" + hex + "\"}]}" + (last ? "\n" : ",\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dta_tables OUTPUT.json\n");
        return 2;
    }
    const std::string fromDTA = HexOf(CharFromDTA);
    std::string text = "{\n  \"resources\": [\n";
    text += Entry(2710, "DTA schreiben", HexOf(CharToDTA), false);
    text += Entry(2711, "DTAUS1 lesen", fromDTA, false);
    text += Entry(2712, "DTAUS0 lesen", fromDTA, true);
    text += "  ]\n}\n";
    const int error =
        files::ReplaceFile(argv[1], reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (error != 0) {
        std::fprintf(stderr, "dta_tables: cannot write %s (errno %d)\n", argv[1], error);
        return 1;
    }
    return 0;
}

/*
 * Copies plain strings and amounts into the kernel's own string and item types, runs its DTAUS
 * writer or character conversion on them, and returns the resulting bytes.
 */
#include "KernelDTARecords.h"

#include "CHBCIDTAWriter.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIText.h"

namespace kerneldta {

namespace {

CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

} // namespace

std::string CRecord(const Posten& p)
{
    DTAUSPosten k;
    k.empfaengerBankleitzahl = S(p.empfaengerBLZ);
    k.empfaengerKontonummer = S(p.empfaengerKonto);
    k.textschluessel = S(p.textschluessel);
    k.ergaenzung = S(p.ergaenzung);
    k.cents = p.cents;
    k.dem = p.dem;
    k.auftraggeberBankleitzahl = S(p.eigeneBLZ);
    k.auftraggeberKontonummer = S(p.eigenesKonto);
    k.empfaengerName1 = S(p.empfaengerName1);
    k.empfaengerName2 = S(p.empfaengerName2);
    k.auftraggeberName1 = S(p.auftraggeberName1);
    k.auftraggeberName2 = S(p.auftraggeberName2);
    for (const std::string& line : p.verwendungszweck)
        k.verwendungszweck.push_back(S(line));
    TempHBCISecByteBlockStream stream(1024, 1024);
    WriteDTAUSPosten(stream, k);
    // The position after writing serves as the record's length; passing it explicitly keeps a zero
    // byte in the record from ending the string early.
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), size_t(stream.GetPosition()));
}

std::string CharacterTable(bool toDTA)
{
    std::string table(256, ' ');
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b)
        table[size_t(b)] = static_cast<char>(toDTA ? CharToDTA(static_cast<unsigned char>(b))
                                                   : CharFromDTA(static_cast<unsigned char>(b)));
    return table;
}

} // namespace kerneldta

// The purse record crosses here from the kernel's layout into the program's
// plain values; the kernel's date types stay in this source.
#include <algorithm>
#include <cstring>

#include "HBCIGeldKarteRecord.h"
#include "UGeldkarte.h"
#include "UHBCIChipCardEntries.h"

namespace {

// Year, month and day take separate bit ranges, so comparing the numbers compares the dates: 15
// March 2024 becomes 132645647, and any day in April 2024 is larger.
int32_t Datum(const SimpleDMYLong& d) { return (int32_t{d.year} << 16) | (d.month << 8) | d.day; }
// Packed in the same way: 13:05:09 becomes 853257.
int32_t Zeit(const SimpleTimeLong& t) { return (int32_t{t.hour} << 16) | (t.minute << 8) | t.second; }

// The length byte is limited to the N - 1 characters that the field can hold, so a damaged length
// does not read into the next field.
template <std::size_t N>
std::string Text(const TemplatePascalStr<N>& text)
{
    const unsigned char* bytes = text.Pascal();
    return std::string(reinterpret_cast<const char*>(bytes + 1), std::min<std::size_t>(bytes[0], N - 1));
}

void Uebernehme(const GeldKarteRecord& record, GeldkarteDaten& daten)
{
    // Clears the target first, so that entries of an earlier read do not stay in front of the new
    // ones.
    daten = {};
    daten.kartennummer = record.kartennummer;
    daten.waehrung = Text(record.waehrung);
    daten.blz = record.bankleitzahl;
    // A damaged count reads no further than the log.
    const int ladungen = std::clamp<int>(record.anzahlLadeEintraege, 0, GeldKarteRecord::kMaxLadeEintraege);
    const int zahlungen = std::clamp<int>(record.anzahlAbbuchungsEintraege, 0, GeldKarteRecord::kMaxAbbuchungsEintraege);
    // The kernel's order is kept, on which the merge in GeldkarteBuchungen depends.
    for (int i = 0; i < ladungen; ++i) {
        const GeldKarteLadeEintrag& e = record.ladeEintraege[i];
        daten.ladungen.push_back({e.zweiteBoerse != 0, e.betrag, e.saldoDanach, Text(e.konto), Datum(e.datum), Zeit(e.zeit)});
    }
    for (int i = 0; i < zahlungen; ++i) {
        const GeldKarteAbbuchungsEintrag& e = record.abbuchungsEintraege[i];
        daten.zahlungen.push_back(
            {e.zweiteBoerse != 0, e.betrag, Text(e.terminal), e.saldoDanach, Datum(e.datum), Zeit(e.zeit)});
    }
}

} // namespace

// On a failure the caller's data stays as it was.
int32_t GeldkarteLesen(GeldkarteDaten& daten)
{
    GeldKarteRecord record;
    const int32_t result = HBCIGeldKarteRead(&record);
    if (result == 0)
        Uebernehme(record, daten);
    return result;
}

bool GeldkarteAusBytes(std::span<const uint8_t> bytes, GeldkarteDaten& daten)
{
    if (bytes.size() < sizeof(GeldKarteRecord))
        return false;
    GeldKarteRecord record;
    // Copied instead of viewed in place, because the bytes need not be aligned for the record.
    // Bytes beyond the record's size are ignored.
    std::memcpy(static_cast<void*>(&record), bytes.data(), sizeof record);
    Uebernehme(record, daten);
    return true;
}

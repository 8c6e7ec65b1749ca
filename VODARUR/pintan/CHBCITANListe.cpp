/*
 * Keeps a medium's TAN list, hands out its unused TANs and turns the list into bytes and back.
 * ReadTANListFile fills the entries from an imported text file; the two Take methods mark an entry
 * used in memory before they return its TAN, and storing the list is left to the caller. Append
 * and Read share one byte layout and must change together. Read goes through ByteReader, which
 * throws kNotAKeyFile as soon as a field does not fit. An entry's index is not stored: it is
 * firstIndex plus the entry's place in tans, so gaps in the numbering need entries too.
 */
#include "CHBCITANListe.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include "CException_AC.h"
#include "CHBCIInternSicherheitsMedium.h"

using vodarur::DMYLong;

namespace {

// A bounded walk over stored bytes; running past the end means the bytes
// are no TAN list.
class ByteReader {
public:
    // Both arguments are kept by reference: they must outlive the reader, and each read moves the
    // caller's own position.
    ByteReader(const HBCISecByteBlock& bytes, size_t& position) : fBytes(bytes), fPosition(position) {}

    uint8_t Byte()
    {
        Need(1);
        return fBytes[fPosition++];
    }
    // A flag byte: 0 or 1, nothing else.
    bool Flag()
    {
        const uint8_t value = Byte();
        if (value > 1)
            ThrowACError(HBCIMediumErr::kNotAKeyFile);
        return value == 1;
    }
    int32_t Long()
    {
        // Highest byte first, as AppendLong writes it: 00 00 01 2C gives 300. The bytes are
        // widened to unsigned before the shift, so a set top bit does not run into a sign.
        Need(4);
        const uint32_t value = (uint32_t(fBytes[fPosition]) << 24) | (uint32_t(fBytes[fPosition + 1]) << 16) |
                               (uint32_t(fBytes[fPosition + 2]) << 8) | uint32_t(fBytes[fPosition + 3]);
        fPosition += 4;
        return static_cast<int32_t>(value);
    }
    // A length-prefixed text of at most `maxLength` characters.
    void Text(unsigned char* shortString, int32_t maxLength)
    {
        const uint8_t length = Byte();
        // The limit also protects the caller's buffer, which must hold maxLength characters and
        // the length byte.
        if (length > maxLength)
            ThrowACError(HBCIMediumErr::kNotAKeyFile);
        Need(length);
        shortString[0] = length;
        std::memcpy(shortString + 1, fBytes.data() + fPosition, length);
        fPosition += length;
    }

private:
    void Need(size_t count) const
    {
        // The position is compared first because the unsigned subtraction would wrap around if it
        // lay past the end.
        if (fPosition > fBytes.size() || fBytes.size() - fPosition < count)
            ThrowACError(HBCIMediumErr::kNotAKeyFile);
    }

    const HBCISecByteBlock& fBytes;
    size_t& fPosition;
};

// `bytes` must not point into `out`, since the resize can move its storage.
void AppendBytes(HBCISecByteBlock& out, const unsigned char* bytes, size_t count)
{
    const size_t old = out.size();
    out.resize(old + count);
    if (count > 0)
        std::memcpy(out.data() + old, bytes, count);
}

void AppendLong(HBCISecByteBlock& out, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    AppendBytes(out, bytes, 4);
}

void AppendText(HBCISecByteBlock& out, const unsigned char* shortString)
{
    // The length byte goes along with the characters, so a text of three takes four bytes.
    AppendBytes(out, shortString, size_t(shortString[0]) + 1);
}

int32_t PackDate(const DMYLong& date)
{
    // Year in the upper 16 bits, then month, then day: 7 March 2024 becomes 0x07E80307. A date of
    // zeros packs to 0, which IsEmpty relies on.
    return (int32_t(uint16_t(date.year)) << 16) | (int32_t(date.month) << 8) | int32_t(date.day);
}

DMYLong UnpackDate(int32_t packed)
{
    SimpleDMYLong plain;
    plain.year = static_cast<int16_t>(uint32_t(packed) >> 16);
    plain.month = static_cast<uint8_t>(packed >> 8);
    plain.day = static_cast<uint8_t>(packed);
    return DMYLong(plain);
}

bool IsAlphanumeric(uint8_t c)
{
    // Fixed ASCII ranges, independent of the locale; a byte of an umlaut therefore separates
    // tokens.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The index numbers an import takes: up to nine digits, so that the range
// stays far inside 32 bits.
bool ParseIndex(std::string_view token, int32_t& index)
{
    if (token.empty() || token.size() > 9)
        return false;
    int32_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    index = value;
    return true;
}

} // namespace

bool CHBCITANListe::IsEmpty() const
{
    // firstIndex does not count here, and a list whose TANs are all used is still not empty.
    return tans.empty() && !activated && PackDate(date) == 0 && number.IsEmpty();
}

void CHBCITANListe::Clear()
{
    *this = CHBCITANListe();
}

bool CHBCITANListe::TakeNextTAN(int32_t& index, CSecureStr255_AC& tan)
{
    for (size_t i = 0; i < tans.size(); ++i) {
        // Gaps carry an empty TAN and are passed over. With firstIndex 10, the third entry is
        // reported as index 12.
        if (!tans[i].used && !tans[i].tan.IsEmpty()) {
            tans[i].used = true;
            tan = tans[i].tan;
            index = firstIndex + static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

bool CHBCITANListe::TakeTANAt(int32_t index, CSecureStr255_AC& tan)
{
    // Computed in 64 bits, so an extreme index cannot overflow. With firstIndex 10 and five
    // entries, 14 gives offset 4 and is found, while 15 gives 5 and is refused.
    const int64_t offset = int64_t(index) - firstIndex;
    if (offset < 0 || offset >= static_cast<int64_t>(tans.size()))
        return false;
    HBCITANListeEintrag& entry = tans[static_cast<size_t>(offset)];
    if (entry.used || entry.tan.IsEmpty())
        return false;
    entry.used = true;
    tan = entry.tan;
    return true;
}

int32_t CHBCITANListe::CountUnused() const
{
    // The same test as in TakeNextTAN, so the count is the number of calls that would still
    // succeed.
    return static_cast<int32_t>(
        std::count_if(tans.begin(), tans.end(), [](const HBCITANListeEintrag& e) { return !e.used && !e.tan.IsEmpty(); }));
}

void CHBCITANListe::Append(HBCISecByteBlock& out) const
{
    // The order and width of these fields are the stored format. A list with no TANs and no number
    // takes 14 bytes: flag, date, one length byte, first index and count.
    const unsigned char flag = activated ? 1 : 0;
    AppendBytes(out, &flag, 1);
    AppendLong(out, PackDate(date));
    AppendText(out, number.Pascal());
    AppendLong(out, firstIndex);
    AppendLong(out, static_cast<int32_t>(tans.size()));
    for (const HBCITANListeEintrag& entry : tans) {
        AppendText(out, entry.tan.Pascal());
        const unsigned char used = entry.used ? 1 : 0;
        AppendBytes(out, &used, 1);
    }
}

CHBCITANListe CHBCITANListe::Read(const HBCISecByteBlock& bytes, size_t& position)
{
    // The reader moves `position` field by field, so after an exception it stands somewhere inside
    // the list.
    ByteReader reader(bytes, position);
    CHBCITANListe list;
    list.activated = reader.Flag();
    list.date = UnpackDate(reader.Long());
    unsigned char text[256] = {};
    reader.Text(text, kTANListNumberMaxLength);
    list.number = CStr255_AC(text);
    list.firstIndex = reader.Long();
    const int32_t count = reader.Long();
    // Checked before the resize, so that a damaged count cannot ask for a negative or huge number
    // of entries.
    if (count < 0 || count > kTANListCapacity)
        ThrowACError(HBCIMediumErr::kNotAKeyFile);
    list.tans.resize(static_cast<size_t>(count));
    for (HBCITANListeEintrag& entry : list.tans) {
        reader.Text(text, kTANMaxLength);
        entry.tan = CSecureStr255_AC(text);
        entry.used = reader.Flag();
    }
    std::memset(text, 0, sizeof text);
    return list;
}

int32_t ReadTANListFile(std::span<const uint8_t> bytes, int32_t capacity, int32_t& firstIndex,
                        std::vector<HBCITANListeEintrag>& tans)
{
    // Set up front, so that an error return leaves an empty list starting at 1.
    firstIndex = 1;
    tans.clear();
    // The map puts the pairs in index order, whatever their order in the file, and shows up
    // repeated indexes.
    std::map<int32_t, CSecureStr255_AC> byIndex;
    bool expectIndex = true;
    int32_t index = 0;
    for (size_t i = 0; i < bytes.size();) {
        if (!IsAlphanumeric(bytes[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < bytes.size() && IsAlphanumeric(bytes[end]))
            ++end;
        const std::string_view token(reinterpret_cast<const char*>(bytes.data() + i), end - i);
        i = end;
        if (expectIndex) {
            // Indexes are compared as numbers, so "7" and "007" count as the same one and the file
            // is refused.
            if (!ParseIndex(token, index) || byIndex.count(index) != 0)
                return HBCITANListErr::kFileUnpaired;
        } else {
            if (token.size() > static_cast<size_t>(kTANMaxLength))
                return HBCITANListErr::kFileUnpaired;
            byIndex.emplace(index, CSecureStr255_AC(token.data(), static_cast<int32_t>(token.size())));
        }
        expectIndex = !expectIndex;
    }
    // The file ended after an index whose TAN is missing.
    if (!expectIndex)
        return HBCITANListErr::kFileUnpaired;
    if (byIndex.empty())
        return HBCITANListErr::kRangeInvalid;
    const int32_t low = byIndex.begin()->first;
    // Indexes 5, 6 and 9 give a range of 5. The check comes before the resize because two
    // far-apart indexes would otherwise demand a huge list.
    const int64_t range = int64_t(byIndex.rbegin()->first) - low + 1;
    if (range > capacity)
        return HBCITANListErr::kRangeInvalid;
    tans.resize(static_cast<size_t>(range));
    // Everything starts as a used gap; the loop below then frees the places that have a TAN, here
    // 5, 6 and 9, and leaves 7 and 8 as gaps.
    for (HBCITANListeEintrag& gap : tans)
        gap.used = true;
    for (auto& [at, tan] : byIndex) {
        HBCITANListeEintrag& entry = tans[static_cast<size_t>(at - low)];
        entry.tan = tan;
        entry.used = false;
    }
    firstIndex = low;
    return 0;
}

void CopyToTANListEntry(const HBCITANListeEintrag& from, TANListEntry& to)
{
    // Clears the whole record first, so that nothing of an earlier, longer TAN stays behind a
    // shorter one.
    std::memset(to.tan, 0, sizeof to.tan);
    const uint8_t length = std::min<uint8_t>(from.tan.Pascal()[0], kTANMaxLength);
    to.tan[0] = length;
    std::memcpy(to.tan + 1, from.tan.Pascal() + 1, length);
    to.used = from.used ? 1 : 0;
}

HBCITANListeEintrag CopyFromTANListEntry(const TANListEntry& from)
{
    HBCITANListeEintrag entry;
    // The length byte can claim up to 255 characters, but the record holds 99, so it is cut to
    // that before the copy.
    const uint8_t length = std::min<uint8_t>(from.tan[0], kTANMaxLength);
    entry.tan = CSecureStr255_AC(from.tan + 1, length);
    entry.used = from.used != 0;
    return entry;
}

/*
 * Keeps bank access identifiers in fixed-length byte records and moves these between memory and
 * the current database. The accessors translate single fields at fixed offsets, so a caller fills
 * in the key fields, passes the record to a file operation and reads the other fields from the
 * result. The database-backed file turns store exceptions into result codes. Callers reach it
 * through GetZugangIDFile, which prefers an installed replacement.
 */
#include "UZugangIDRecord.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UFieldEncodings.h"

namespace {

// Builds a length-prefixed string: the count goes into byte 0 and the text follows from byte 1.
// Text beyond the width is cut, so "ABCDE" with width 3 gives the count 3 and "ABC". The width
// must fit both the one-byte count and the string's buffer.
ShortString ShortOf(std::string_view text, size_t width)
{
    ShortString s{};
    const size_t length = std::min(text.size(), width);
    s[0] = static_cast<uint8_t>(length);
    std::memcpy(s.data() + 1, text.data(), length);
    return s;
}

std::string TextOf(const ShortString& s)
{
    return std::string(reinterpret_cast<const char*>(s.data() + 1), s[0]);
}

int32_t GetInt32At(const uint8_t* bytes, int32_t offset)
{
    // Copied bytewise because a field's offset need not be aligned for a 32-bit access. The value
    // keeps the machine's byte order in the record, here and in PutInt32At.
    int32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

void PutInt32At(uint8_t* bytes, int32_t offset, int32_t value)
{
    std::memcpy(bytes + offset, &value, sizeof value);
}

// The store's failures come as framework failures; "no such record" is
// the store's 100 or 101.
template <class Body>
int32_t GuardStore(Body&& body)
{
    try {
        body();
        return 0;
    } catch (...) {
        // Exceptions stop here, so the file operations can report by return value alone.
        return CaughtFailure(std::current_exception()).error;
    }
}

// Looks up gCurrentDatabase at each operation and holds no state of its own, so a change of
// database takes effect at the next call. Without a database the operations answer -1.
class TDatabaseZugangIDFile final : public ZugangIDFile {
public:
    int32_t Read(ZugangIDRecord& record, int32_t keyLength) override
    {
        if (gCurrentDatabase == nullptr)
            return -1;
        // The copy brings the key to the store and receives the record found; the caller's record
        // is overwritten only on success.
        ZugangIDRecord found = record;
        int32_t position = 0;
        const TKeySpec key{1, static_cast<int16_t>(keyLength), kZugangIDSatzLaenge, true};
        const int32_t result =
            GuardStore([&] { gCurrentDatabase->ReadRecord(kZugangIDDatei, key, 0, position, found.bytes); });
        if (result == 0)
            record = found;
        // Both of the store's codes for a missing record reach the caller as 100.
        return result == 101 ? 100 : result;
    }
    int32_t Add(const ZugangIDRecord& record) override
    {
        if (gCurrentDatabase == nullptr)
            return -1;
        int32_t position = 0;
        return GuardStore([&] { gCurrentDatabase->AddRecord(kZugangIDDatei, position, record.bytes); });
    }
    int32_t Rewrite(const ZugangIDRecord& record, int32_t keyLength) override
    {
        if (gCurrentDatabase == nullptr)
            return -1;
        // The search key comes from the new record itself, so this call cannot change the key
        // bytes it searches by; Replace can, as it takes the old key separately.
        ZugangIDRecord old = record;
        const TKeySpec key{1, static_cast<int16_t>(keyLength), kZugangIDSatzLaenge, true};
        const int32_t result =
            GuardStore([&] { gCurrentDatabase->RewriteRecord(kZugangIDDatei, key, old.bytes, record.bytes); });
        return result == 101 ? 100 : result;
    }
    int32_t ReadMatching(const ZugangIDRecord& key, int32_t keyLength, std::vector<ZugangIDRecord>& found) override
    {
        if (gCurrentDatabase == nullptr)
            return -1;
        // The callback captures nothing, so what it needs travels through the context pointer. The
        // struct only refers to the arguments and lives on this stack frame, so it serves for the
        // duration of the walk.
        struct Walk {
            const ZugangIDRecord& key;
            int32_t keyLength;
            std::vector<ZugangIDRecord>& found;
        } walk{key, keyLength, found};
        ZugangIDRecord buffer;
        // File 48 holds a handful of records per access: a walk over all
        // of them is as cheap as a ranged one.
        const TKeySpec all{1, kSignaturIDKeyLength, kZugangIDSatzLaenge, false};
        // Emptied first so that earlier contents never mix with the matches. After a failure
        // midway it may hold the matches gathered until then.
        found.clear();
        const int32_t result = GuardStore([&] {
            gCurrentDatabase->EachRecord(
                kZugangIDDatei, all, 0, buffer.bytes, false,
                [](void* record, int16_t, void* context) {
                    auto& w = *static_cast<Walk*>(context);
                    const auto* bytes = static_cast<const uint8_t*>(record);
                    // Compares raw key bytes from the start of the key; a length of 0 matches
                    // every record visited.
                    if (std::memcmp(bytes + zugangidsatz::kKeyStart, w.key.bytes + zugangidsatz::kKeyStart,
                                    w.keyLength) == 0) {
                        ZugangIDRecord copy;
                        std::memcpy(copy.bytes, bytes, sizeof copy.bytes);
                        w.found.push_back(copy);
                    }
                    return true;
                },
                &walk);
        });
        // Here 101 counts as success, with nothing found.
        return result == 101 ? 0 : result;
    }
    int32_t Replace(const ZugangIDRecord& old, const ZugangIDRecord& record) override
    {
        if (gCurrentDatabase == nullptr)
            return -1;
        // The whole key of the old record selects the target, so the new record may carry a
        // different key.
        ZugangIDRecord buffer = old;
        const TKeySpec key{1, kSignaturIDKeyLength, kZugangIDSatzLaenge, true};
        const int32_t result =
            GuardStore([&] { gCurrentDatabase->RewriteRecord(kZugangIDDatei, key, buffer.bytes, record.bytes); });
        return result == 101 ? 100 : result;
    }
};

// Not owned: whoever installs a file keeps it alive until another one, or null, is installed.
ZugangIDFile* gInstalledZugangIDFile = nullptr;

} // namespace

int32_t ZugangIDRecord::Land() const { return GetInt32At(bytes, zugangidsatz::kLand); }
void ZugangIDRecord::SetLand(int32_t country) { PutInt32At(bytes, zugangidsatz::kLand, country); }
int32_t ZugangIDRecord::BLZ() const { return GetInt32At(bytes, zugangidsatz::kBLZ); }
void ZugangIDRecord::SetBLZ(int32_t bankCode) { PutInt32At(bytes, zugangidsatz::kBLZ, bankCode); }

std::string ZugangIDRecord::Benutzerkennung() const
{
    ShortString s{};
    FieldToStr(bytes + zugangidsatz::kBenutzerkennung, s, zugangidsatz::kTextWidth);
    return TextOf(s);
}

void ZugangIDRecord::SetBenutzerkennung(std::string_view userID)
{
    // An id longer than the field is cut without notice, so reading it back can give a shorter
    // text than was set.
    StrToField(ShortOf(userID, zugangidsatz::kTextWidth), bytes + zugangidsatz::kBenutzerkennung, zugangidsatz::kTextWidth);
}

std::string ZugangIDRecord::KundenSystemID() const
{
    ShortString s{};
    FieldToStr(bytes + zugangidsatz::kKundenSystemID, s, zugangidsatz::kTextWidth);
    return TextOf(s);
}

void ZugangIDRecord::SetKundenSystemID(std::string_view id)
{
    StrToField(ShortOf(id, zugangidsatz::kTextWidth), bytes + zugangidsatz::kKundenSystemID, zugangidsatz::kTextWidth);
}

std::string ZugangIDRecord::SignaturID() const
{
    ShortString s{};
    // This field has its own encoding and width. Reader and writer must keep using the scrambled
    // pair of conversions, or stored ids become unreadable.
    ScrambledFieldToStr(bytes + zugangidsatz::kSignaturID, s, zugangidsatz::kSignaturIDWidth);
    return TextOf(s);
}

void ZugangIDRecord::SetSignaturID(std::string_view id)
{
    StrToScrambledField(ShortOf(id, zugangidsatz::kSignaturIDWidth), bytes + zugangidsatz::kSignaturID,
                        zugangidsatz::kSignaturIDWidth);
}

ZugangIDFile& DatabaseZugangIDFile()
{
    // Built at the first call and shared from then on.
    static TDatabaseZugangIDFile file;
    return file;
}

ZugangIDFile* SetZugangIDFile(ZugangIDFile* file)
{
    // Handing back the previous pointer, which may be null, lets a caller restore it afterwards.
    ZugangIDFile* previous = gInstalledZugangIDFile;
    gInstalledZugangIDFile = file;
    return previous;
}

ZugangIDFile& GetZugangIDFile()
{
    return gInstalledZugangIDFile != nullptr ? *gInstalledZugangIDFile : DatabaseZugangIDFile();
}

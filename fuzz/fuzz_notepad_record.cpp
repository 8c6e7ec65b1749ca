// A notepad record of a SECCOS card as the card answers READ RECORD. The
// reader fills the connection, marks the record empty or invalid, or fails
// with a kernel code (-32563 for malformed objects, 301 or -32001 for a
// header it cannot read); a record it accepted builds back into one that
// reads the same once its texts lost their blank edges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CException_AC.h"
#include "UHBCISmartCardAppNotepad.h"

namespace {
bool SameBytes(const HBCISecByteBlock& a, const HBCISecByteBlock& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const HBCISecByteBlock record(data, static_cast<uint32_t>(size));
    CardBankVerbindung read;
    NotepadRecordValues values;
    bool empty = false;
    bool invalid = false;
    try {
        ParseNotepadRecordBytes(record, read, values, empty, invalid);
    } catch (const CException_AC& failure) {
        const int32_t code = failure.GetError();
        if (code != -32563 && code != 301 && code != -32001)
            std::abort();
        return 0;
    }
    if (invalid || (size > 0 && data[0] == 0x00))
        return 0;
    // Only values that fit their fields survive a round trip.
    if (read.countryCode < 0 || read.countryCode > 999 || read.bankCode < 0 || read.userID.Length() > 30 ||
        values.keyData.size() > 1024)
        return 0;
    for (const CSchluesselInfo& key : values.keys)
        if (key.fNummer < 0 || key.fNummer > 999 || key.fVersion < 0 || key.fVersion > 999)
            return 0;
    // Texts lose their NUL, 0xFF and blank edges on the first write; from
    // then on writing and reading again changes nothing.
    read.securityProfile = 1;
    const auto roundTrip = [](const CardBankVerbindung& in, const NotepadRecordValues& inValues,
                              CardBankVerbindung& out, NotepadRecordValues& outValues) {
        bool outEmpty = false;
        bool outInvalid = false;
        ParseNotepadRecordBytes(BuildNotepadRecord(in, inValues), out, outValues, outEmpty, outInvalid);
        if (outInvalid)
            std::abort();
        out.securityProfile = 1;
    };
    CardBankVerbindung once;
    NotepadRecordValues onceValues;
    roundTrip(read, values, once, onceValues);
    CardBankVerbindung twice;
    NotepadRecordValues twiceValues;
    roundTrip(once, onceValues, twice, twiceValues);
    if (twice.bankCode != once.bankCode || !(twice.userID == once.userID) ||
        !(twice.customerID == once.customerID) || !(twice.commAddress == once.commAddress) ||
        !SameBytes(BuildNotepadRecord(twice, twiceValues), BuildNotepadRecord(once, onceValues)))
        std::abort();
    for (int i = 0; i < 3; ++i)
        if (twiceValues.keys[i].fNummer != values.keys[i].fNummer)
            std::abort();
    return 0;
}

/*
 * Keeps two TAN lists and the access they belong to in a file, and hands out TANs from them.
 * ReadContents parses the bytes into fListen and the fFile members, which IsFileOfZugang compares
 * with the medium's own access; WriteContents turns the state back into bytes. Methods that take
 * or change a TAN work on fListen in memory and then call WriteFile, which has to come before the
 * TAN is returned. The lists must be loaded before such a change, since a write replaces both of
 * them.
 */
#include "CHBCIInternTANFile.h"

#include <algorithm>
#include <cstring>

#include "CException_AC.h"
#include "UHBCIText.h"

namespace {

// The contents' mark, which is also their format: "ZTL2" contents end with
// their check value, "ZTL1" contents (written before it) end with the lists.
constexpr size_t kMagicLength = 4;
constexpr unsigned char kContentsMagic[kMagicLength] = {'Z', 'T', 'L', '2'};
constexpr unsigned char kUncheckedContentsMagic[kMagicLength] = {'Z', 'T', 'L', '1'};
// The file's password is asked and saved like a key file's.
constexpr int16_t kSavedPasswordIndex = 1; // 9004:1
constexpr int16_t kPasswordPrompt = 40;    // 9003:40

void Need(const HBCISecByteBlock& bytes, size_t position, size_t count)
{
    // The first test keeps the unsigned subtraction from wrapping. With 10 bytes, position 8 and
    // count 3, 2 bytes are left and the contents are refused.
    if (position > bytes.size() || bytes.size() - position < count)
        ThrowACError(HBCIMediumErr::kNotAKeyFile);
}

CStr255_AC ReadText(const HBCISecByteBlock& bytes, size_t& position)
{
    // The length byte is checked before it is read, then the text it announces. A length of 3 at
    // position 8 reads bytes 9 to 11 and leaves `position` at 12.
    Need(bytes, position, 1);
    const size_t length = bytes[position];
    Need(bytes, position + 1, length);
    const CStr255_AC text(std::string_view(reinterpret_cast<const char*>(bytes.data() + position + 1), length));
    position += 1 + length;
    return text;
}

void AppendRaw(HBCISecByteBlock& out, const unsigned char* bytes, size_t count)
{
    // `bytes` must not point into `out`, because the resize may move its buffer.
    const size_t old = out.size();
    out.resize(old + count);
    std::memcpy(out.data() + old, bytes, count);
}

void AppendCountryCode(HBCISecByteBlock& out, int32_t countryCode)
{
    // Most significant byte first, as GetLongBE reads it back: 280 becomes 00 00 01 18.
    const auto country = static_cast<uint32_t>(countryCode);
    const unsigned char countryBytes[4] = {uint8_t(country >> 24), uint8_t(country >> 16), uint8_t(country >> 8),
                                           uint8_t(country)};
    AppendRaw(out, countryBytes, 4);
}

// The access and the lists after the mark, to the end of `bytes`.
HBCITANFileContents ReadContentsBody(const HBCISecByteBlock& bytes)
{
    Need(bytes, 0, kMagicLength + 4);
    HBCITANFileContents contents;
    contents.countryCode = bytes.GetLongBE(kMagicLength);
    size_t position = kMagicLength + 4;
    contents.bankCode = ReadText(bytes, position);
    contents.userID = ReadText(bytes, position);
    for (CHBCITANListe& list : contents.listen)
        list = CHBCITANListe::Read(bytes, position);
    // The lists must end exactly at the last byte; left-over bytes mean these are not such
    // contents.
    if (position != bytes.size())
        ThrowACError(HBCIMediumErr::kNotAKeyFile);
    return contents;
}

} // namespace

HBCITANFileContents ReadTANFileContents(const HBCISecByteBlock& bytes)
{
    Need(bytes, 0, kMagicLength);
    // The older mark has no check value to compare, so only the structure of the body is tested.
    if (std::memcmp(bytes.data(), kUncheckedContentsMagic, kMagicLength) == 0)
        return ReadContentsBody(bytes);
    // The size test has to precede the subtraction below, which would wrap for contents shorter
    // than the check value.
    if (std::memcmp(bytes.data(), kContentsMagic, kMagicLength) != 0 || bytes.size() < kHBCIContentsCheckLength)
        ThrowACError(HBCIMediumErr::kNotAKeyFile);
    const size_t checked = bytes.size() - kHBCIContentsCheckLength;
    if (!EndsWithContentsCheck(bytes, checked))
        ThrowACError(HBCIMediumErr::kNotAKeyFile);
    // The body is passed on without its check value, as ReadContentsBody refuses anything after
    // the lists.
    return ReadContentsBody(HBCISecByteBlock(bytes.data(), uint32_t(checked)));
}

void AppendTANFileContents(const HBCITANFileContents& contents, HBCISecByteBlock& out)
{
    // Built in a block of its own, so that bytes already in `out` do not get into the check value.
    HBCISecByteBlock written;
    AppendRaw(written, kContentsMagic, kMagicLength);
    AppendCountryCode(written, contents.countryCode);
    // A Pascal string begins with its length byte, and the added 1 copies it too: "ABC" gives 03
    // 41 42 43, the form ReadText expects.
    AppendRaw(written, contents.bankCode.Pascal(), size_t(contents.bankCode.Pascal()[0]) + 1);
    AppendRaw(written, contents.userID.Pascal(), size_t(contents.userID.Pascal()[0]) + 1);
    for (const CHBCITANListe& list : contents.listen)
        list.Append(written);
    AppendContentsCheck(written);
    AppendRaw(out, written.data(), written.size());
}

CHBCIInternTANFile::CHBCIInternTANFile(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                       const CStr255_AC& userID, int16_t procedure)
    : CHBCIPINTANMedium<CHBCIInternFile>(countryCode, bankCode, userID,
                                         GetHBCIText(HBCIPINTANText::kSavedSecretGroup, kSavedPasswordIndex),
                                         kPasswordPrompt, procedure)
{
}

CHBCIInternTANFile::~CHBCIInternTANFile() = default;

CHBCIInternSicherheitsMedium* CHBCIInternTANFile::Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                         const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIInternTANFile(countryCode, bankCode, userID, procedure);
}

size_t CHBCIInternTANFile::ListSlot(int32_t listNumber)
{
    if (listNumber != 1 && listNumber != 2)
        ThrowACError(HBCITANListErr::kBadLength);
    return static_cast<size_t>(listNumber - 1);
}

CHBCITANListe& CHBCIInternTANFile::GetTANListe(int32_t listNumber)
{
    // The number is checked first, so a wrong one throws before the file is opened. The reference
    // returned is the live list; changes made through it reach the file only with the next
    // WriteFile.
    const size_t slot = ListSlot(listNumber);
    AssertAccessible();
    return fListen[slot];
}

void CHBCIInternTANFile::SetTANListe(int32_t listNumber, const CHBCITANListe& list)
{
    // GetTANListe makes the file accessible before the assignment, so the other list is loaded and
    // survives the write.
    GetTANListe(listNumber) = list;
    WriteFile(true);
}

void CHBCIInternTANFile::ClearTANListe(int32_t listNumber)
{
    GetTANListe(listNumber).Clear();
    // Slot 0 is empty by now, so the swap moves list 2 to the front and leaves the empty list in
    // slot 1.
    if (listNumber == 1)
        std::swap(fListen[0], fListen[1]);
    WriteFile(true);
}

void CHBCIInternTANFile::WriteContents(CRandomAccessStream_AC& stream)
{
    HBCITANFileContents contents;
    contents.countryCode = GetCountryCode();
    contents.bankCode = GetBankCode().AsStr255();
    contents.userID = GetUserID();
    contents.listen = fListen;
    HBCISecByteBlock bytes;
    AppendTANFileContents(contents, bytes);
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void CHBCIInternTANFile::ReadContents(CRandomAccessStream_AC& stream)
{
    // Reads from the stream's current position to its end. A length of zero or less gives an empty
    // block, which ReadTANFileContents refuses.
    const int32_t length = stream.GetSize() - stream.GetPosition();
    HBCISecByteBlock bytes(static_cast<uint32_t>(std::max(length, 0)));
    if (length > 0)
        stream.Read(bytes.data(), length);
    // Parsing finishes before any member is assigned, so refused contents leave lists and access
    // as they were.
    HBCITANFileContents contents = ReadTANFileContents(bytes);
    fFileCountryCode = contents.countryCode;
    fFileBankCode = contents.bankCode;
    fFileUserID = contents.userID;
    fListen = std::move(contents.listen);
}

std::string CHBCIInternTANFile::KnownContentsStart()
{
    // The mark and the access's country code: the first cipher block of
    // every file this medium writes.
    HBCISecByteBlock start;
    // These eight bytes must match the start of what AppendTANFileContents writes, in value and
    // order.
    AppendRaw(start, kContentsMagic, kMagicLength);
    AppendCountryCode(start, GetCountryCode());
    return std::string(reinterpret_cast<const char*>(start.data()), start.size());
}

bool CHBCIInternTANFile::AreContentsWhole(const HBCISecByteBlock& contents)
{
    // A trial parse whose result is dropped; the medium's own lists stay untouched.
    try {
        (void)ReadTANFileContents(contents);
        return true;
    } catch (const CException_AC&) {
        return false;
    }
}

bool CHBCIInternTANFile::IsFileOfZugang()
{
    // Compares against what the last ReadContents stored, so the file must have been read first;
    // all three parts have to match.
    return fFileCountryCode == GetCountryCode() && fFileBankCode == GetBankCode().AsStr255() &&
           fFileUserID == GetUserID();
}

bool CHBCIInternTANFile::GetStoredFileAlias(HBCISecByteBlock& alias)
{
    // The alias kind comes from the procedure and must be the same here as in SetNewAlias, or a
    // stored alias would not be found.
    return FindStoredFileAlias(ProcedureToAliasKind(GetSicherheitsverfahren()), alias);
}

void CHBCIInternTANFile::SetNewAlias()
{
    StoreFileAlias(ProcedureToAliasKind(GetSicherheitsverfahren()));
}

CSecureStr255_AC CHBCIInternTANFile::TakeNextTAN()
{
    AssertAccessible();
    for (CHBCITANListe& list : fListen) {
        if (!list.activated)
            continue;
        int32_t index = 0;
        CSecureStr255_AC tan;
        // An activated list that has no TAN left falls through to the next one. The write comes
        // before the return, so if it throws, the TAN is not handed out.
        if (list.TakeNextTAN(index, tan)) {
            WriteFile(true);
            return tan;
        }
    }
    ThrowACError(HBCITANListErr::kNoTAN);
}

CSecureStr255_AC CHBCIInternTANFile::ObtainTAN(CHBCINachricht&)
{
    // If no TAN is left this throws, and the reservation stays counted. TakeNextTAN itself does
    // not touch the reservation.
    CSecureStr255_AC tan = TakeNextTAN();
    ConsumeReservedTAN();
    return tan;
}

CHBCITANListe* CHBCIInternTANFile::FindActivatedList(const CStr255_AC& number)
{
    AssertAccessible();
    for (CHBCITANListe& list : fListen)
        if (list.activated && (number.IsEmpty() || list.number == number))
            return &list;
    return nullptr;
}

CSecureStr255_AC CHBCIInternTANFile::ObtainIndexedTAN(CHBCINachricht&, const HBCITAN2SchrittVerfahren&,
                                                      const HBCITAN2SchrittAntwort& antwort)
{
    CSecureStr255_AC tan;
    // The pointer leads into fListen, so the TAN is marked used in the list that WriteFile then
    // saves.
    CHBCITANListe* list = FindActivatedList(antwort.tanListennummer);
    // No fitting list and no usable TAN at that index give the same error, before anything is
    // written.
    if (list == nullptr || !list->TakeTANAt(antwort.tanIndex, tan))
        ThrowACError(HBCITANListErr::kNoTAN);
    WriteFile(true);
    ConsumeReservedTAN();
    return tan;
}

CStr255_AC CHBCIInternTANFile::GetOwnTANListennummer()
{
    const CHBCITANListe* list = FindActivatedList(CStr255_AC());
    return list != nullptr ? list->number : CStr255_AC();
}

void CHBCIInternTANFile::ReturnTAN(const CSecureStr255_AC& tan)
{
    for (CHBCITANListe& list : fListen) {
        for (HBCITANListeEintrag& entry : list.tans) {
            // Frees the first used entry with this text, in either list, activated or not. Without
            // a match nothing changes and the file is not written.
            if (entry.used && entry.tan == tan) {
                entry.used = false;
                WriteFile(true);
                return;
            }
        }
    }
}

void CHBCIInternTANFile::ConsumeReservedTAN()
{
    // The job reserved its TANs before sending; one taken from the list is
    // no longer counted twice.
    AddUsedTANs(-1);
}

int32_t CHBCIInternTANFile::CountOwnTANs() const
{
    // Counts fListen as it stands, without opening the file. Lists not activated are left out: 10
    // unused TANs in an activated list and 50 in another give 10.
    int32_t count = 0;
    for (const CHBCITANListe& list : fListen)
        if (list.activated)
            count += list.CountUnused();
    return count;
}

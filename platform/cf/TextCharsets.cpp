// The one unit that includes ICU: only SCSU, BOCU-1 and collation go through it, every
// other charset through iconv.
#include "cf/TextCharsets.h"
#include "cf/TextEncoding.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <vector>

namespace cf {
namespace {

// None marks a charset that can be looked up by name but whose conversion gives no value.
enum class Converter : uint8_t { Iconv, ICU, None };

struct CharsetEntry {
    std::string_view name;          // preferred IANA name
    std::string_view aliases;       // further names, separated by '|'
    Converter converter;
    // Null exactly where the converter is None. It can differ from the IANA name: windows-1252 is
    // opened as CP1252.
    const char* converterName;      // the name iconv or ICU knows it by
};

// Indexed by CharsetID: the first entries are the fixed identifiers of the header.
constexpr std::array kCharsets = {
    CharsetEntry{"UTF-8", "UTF8|csUTF8", Converter::Iconv, "UTF-8"},
    CharsetEntry{"UTF-16", "UTF16|csUTF16|ISO-10646-UCS-2", Converter::Iconv, "UTF-16"},
    CharsetEntry{"UTF-16BE", "csUTF16BE", Converter::Iconv, "UTF-16BE"},
    CharsetEntry{"UTF-16LE", "csUTF16LE", Converter::Iconv, "UTF-16LE"},
    CharsetEntry{"UTF-32", "csUTF32|ISO-10646-UCS-4", Converter::Iconv, "UTF-32"},
    CharsetEntry{"UTF-32BE", "csUTF32BE", Converter::Iconv, "UTF-32BE"},
    CharsetEntry{"UTF-32LE", "csUTF32LE", Converter::Iconv, "UTF-32LE"},
    CharsetEntry{"UTF-7", "csUTF7|UNICODE-1-1-UTF-7", Converter::Iconv, "UTF-7"},
    CharsetEntry{"ISO-10646-UTF-1", "csISO10646UTF1|UTF-1", Converter::None, nullptr},
    CharsetEntry{"IBM037", "cp037|ebcdic-cp-us|ebcdic-cp-ca|ebcdic-cp-wt|ebcdic-cp-nl|csIBM037", Converter::Iconv, "IBM037"},
    CharsetEntry{"SCSU", "csSCSU", Converter::ICU, "SCSU"},
    CharsetEntry{"BOCU-1", "csBOCU1|csBOCU-1", Converter::ICU, "BOCU-1"},
    CharsetEntry{"GB18030", "csGB18030", Converter::Iconv, "GB18030"},
    CharsetEntry{"ISO-8859-1", "ISO_8859-1|ISO_8859-1:1987|latin1|l1|IBM819|CP819|iso-ir-100|csISOLatin1", Converter::Iconv, "ISO-8859-1"},
    CharsetEntry{"ISO-8859-2", "ISO_8859-2|latin2|l2|iso-ir-101|csISOLatin2", Converter::Iconv, "ISO-8859-2"},
    CharsetEntry{"ISO-8859-3", "ISO_8859-3|latin3|l3|iso-ir-109|csISOLatin3", Converter::Iconv, "ISO-8859-3"},
    CharsetEntry{"ISO-8859-4", "ISO_8859-4|latin4|l4|iso-ir-110|csISOLatin4", Converter::Iconv, "ISO-8859-4"},
    CharsetEntry{"ISO-8859-5", "ISO_8859-5|cyrillic|iso-ir-144|csISOLatinCyrillic", Converter::Iconv, "ISO-8859-5"},
    CharsetEntry{"ISO-8859-6", "ISO_8859-6|arabic|iso-ir-127|csISOLatinArabic", Converter::Iconv, "ISO-8859-6"},
    CharsetEntry{"ISO-8859-7", "ISO_8859-7|greek|greek8|iso-ir-126|csISOLatinGreek", Converter::Iconv, "ISO-8859-7"},
    CharsetEntry{"ISO-8859-8", "ISO_8859-8|hebrew|iso-ir-138|csISOLatinHebrew", Converter::Iconv, "ISO-8859-8"},
    CharsetEntry{"ISO-8859-9", "ISO_8859-9|latin5|l5|iso-ir-148|csISOLatin5", Converter::Iconv, "ISO-8859-9"},
    CharsetEntry{"ISO-8859-10", "latin6|l6|iso-ir-157|csISOLatin6", Converter::Iconv, "ISO-8859-10"},
    CharsetEntry{"ISO-8859-13", "csISO885913", Converter::Iconv, "ISO-8859-13"},
    CharsetEntry{"ISO-8859-14", "latin8|l8|iso-ir-199|csISO885914", Converter::Iconv, "ISO-8859-14"},
    CharsetEntry{"ISO-8859-15", "ISO_8859-15|Latin-9|csISO885915", Converter::Iconv, "ISO-8859-15"},
    CharsetEntry{"ISO-8859-16", "ISO_8859-16|latin10|l10|iso-ir-226|csISO885916", Converter::Iconv, "ISO-8859-16"},
    CharsetEntry{"US-ASCII", "ASCII|ANSI_X3.4-1968|iso-ir-6|ISO646-US|us|IBM367|cp367|csASCII", Converter::Iconv, "ASCII"},
    CharsetEntry{"windows-1250", "cswindows1250", Converter::Iconv, "CP1250"},
    CharsetEntry{"windows-1251", "cswindows1251", Converter::Iconv, "CP1251"},
    CharsetEntry{"windows-1252", "cswindows1252", Converter::Iconv, "CP1252"},
    CharsetEntry{"windows-1253", "cswindows1253", Converter::Iconv, "CP1253"},
    CharsetEntry{"windows-1254", "cswindows1254", Converter::Iconv, "CP1254"},
    CharsetEntry{"windows-1257", "cswindows1257", Converter::Iconv, "CP1257"},
    CharsetEntry{"macintosh", "mac|csMacintosh|x-mac-roman", Converter::Iconv, "MACINTOSH"},
    CharsetEntry{"IBM850", "cp850|850|csPC850Multilingual", Converter::Iconv, "IBM850"},
    CharsetEntry{"IBM437", "cp437|437|csPC8CodePage437", Converter::Iconv, "IBM437"},
    CharsetEntry{"IBM273", "CP273|csIBM273", Converter::Iconv, "IBM273"},
    CharsetEntry{"IBM500", "CP500|ebcdic-cp-be|ebcdic-cp-ch|csIBM500", Converter::Iconv, "IBM500"},
    CharsetEntry{"KOI8-R", "csKOI8R", Converter::Iconv, "KOI8-R"},
    CharsetEntry{"KOI8-U", "csKOI8U", Converter::Iconv, "KOI8-U"},
    CharsetEntry{"GBK", "CP936|MS936|windows-936|csGBK", Converter::Iconv, "GBK"},
    CharsetEntry{"GB2312", "csGB2312", Converter::Iconv, "GB2312"},
    CharsetEntry{"Big5", "csBig5", Converter::Iconv, "BIG5"},
    CharsetEntry{"Shift_JIS", "MS_Kanji|csShiftJIS", Converter::Iconv, "SHIFT_JIS"},
    CharsetEntry{"EUC-JP", "Extended_UNIX_Code_Packed_Format_for_Japanese|csEUCPkdFmtJapanese", Converter::Iconv, "EUC-JP"},
    CharsetEntry{"ISO-2022-JP", "csISO2022JP", Converter::Iconv, "ISO-2022-JP"},
    CharsetEntry{"EUC-KR", "csEUCKR", Converter::Iconv, "EUC-KR"},
};

// Folds only A to Z and leaves other bytes alone, so the result does not depend on the process
// locale.
bool EqualIgnoringASCIICase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Compares whole pieces between the bars, so a prefix of an alias does not match. With
// "UTF8|csUTF8" and "csutf8" the first piece fails on length and the second matches.
bool NameListHolds(std::string_view list, std::string_view name)
{
    while (!list.empty()) {
        // Without a further bar this is npos, and substr then takes the whole rest as the last
        // piece.
        const std::size_t bar = list.find('|');
        if (EqualIgnoringASCIICase(list.substr(0, bar), name))
            return true;
        if (bar == std::string_view::npos)
            break;
        list.remove_prefix(bar + 1);
    }
    return false;
}

// Owns one iconv descriptor and closes it on every way out of a conversion. Copying is deleted
// because two owners would close the same descriptor twice.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : fHandle(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (Valid())
            iconv_close(fHandle);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    // iconv_open reports failure as (iconv_t)-1, not as null, so a null test would not detect it.
    bool Valid() const { return fHandle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return fHandle; }

private:
    iconv_t fHandle;
};

// Converts in rounds through a fixed buffer, because the length of the result is not known
// beforehand. iconv moves the input pointer and the remaining count itself, so each round resumes
// where the last one stopped; 10000 bytes of output take at least three rounds of 4096 before the
// flush.
std::optional<std::string> ConvertWithIconv(std::string_view bytes, const char* from, bool leadingPart)
{
    IconvHandle handle("UTF-8", from);
    if (!handle.Valid())
        return std::nullopt;
    std::string out;
    // iconv takes a non-const pointer but does not write to the input, hence the cast.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::array<char, 4096> chunk{};
    // One more round with no input flushes a stateful charset (UTF-7).
    for (bool flushing = false;;) {
        char* outPtr = chunk.data();
        std::size_t outLeft = chunk.size();
        const std::size_t result = flushing ? iconv(handle.Get(), nullptr, nullptr, &outPtr, &outLeft)
                                            : iconv(handle.Get(), &in, &inLeft, &outPtr, &outLeft);
        // Saved at once, since the append below may allocate and change errno.
        const int error = errno;
        // Appended before the result is looked at: a round that ends in an error has still written
        // the characters before it.
        out.append(chunk.data(), static_cast<std::size_t>(outPtr - chunk.data()));
        if (result == static_cast<std::size_t>(-1)) {
            // The buffer is full, which is no failure. The next round repeats the same kind of
            // call, converting or flushing, with an empty buffer.
            if (error == E2BIG)
                continue;
            // EINVAL: a character cut off at the end of the input.
            if (!(error == EINVAL && leadingPart))
                return std::nullopt;
        }
        if (flushing)
            return out;
        // Reached when the input is used up, or when a leading part ends inside a character. Those
        // last bytes are then left out.
        flushing = true;
    }
}

// Converts in two steps, charset to UTF-16 and UTF-16 to UTF-8, each with a buffer large enough to
// need no rounds.
std::optional<std::string> ConvertWithICU(std::string_view bytes, const char* from, bool leadingPart)
{
    // Keeps the UTF-16 buffer countable in int32_t: the largest size let through is 1073741807
    // bytes, and twice that plus 16 is 2147483630 units, just below INT32_MAX.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2 - 16))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(from, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Declared only after the open has succeeded, so that every later return closes a real
    // converter.
    struct Closer {
        UConverter* c;
        ~Closer() { ucnv_close(c); }
    } closer{converter};
    // By default ICU puts a substitution character in place of bad bytes and goes on. The stop
    // callback turns them into an error, which keeps this path as strict as the iconv one.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;

    // SCSU and BOCU-1 give at most one code point, two UTF-16 units, per byte.
    std::vector<UChar> text(bytes.size() * 2 + 16);
    UChar* target = text.data();
    const char* source = bytes.data();
    // Without flushing, a sequence cut off at the end stays in the converter.
    ucnv_toUnicode(converter, &target, text.data() + text.size(), &source, bytes.data() + bytes.size(), nullptr,
                   !leadingPart, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU has moved target past the last unit written, so the difference is the length of the
    // text.
    const auto units = static_cast<int32_t>(target - text.data());

    int32_t utf8Length = 0;
    // The first call has no room and only measures. ICU answers with a buffer overflow status that
    // is expected here; empty text measures 0 without that error.
    u_strToUTF8(nullptr, 0, &utf8Length, text.data(), units, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::string out(static_cast<std::size_t>(utf8Length), '\0');
    // ICU functions return at once when entered with a failed status, so the overflow left by the
    // measuring call must be cleared before the real one.
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), utf8Length, nullptr, text.data(), units, &status);
    if (U_FAILURE(status)) // an unpaired surrogate has no UTF-8 form
        return std::nullopt;
    return out;
}

} // namespace

// The index of the first matching entry is the identifier, so the table order must agree with the
// constants of the header: "latin1" is found at index 13, which is kCharsetISOLatin1. New entries
// belong after the fixed ones.
CharsetID CharsetFromIANAName(std::string_view name)
{
    for (std::size_t i = 0; i < kCharsets.size(); ++i) {
        if (EqualIgnoringASCIICase(kCharsets[i].name, name) || NameListHolds(kCharsets[i].aliases, name))
            return static_cast<CharsetID>(i);
    }
    return kCharsetNone;
}

// The view points at a string literal of the table and stays valid for the life of the program.
std::string_view CharsetIANAName(CharsetID charset)
{
    // The sign is tested before the cast, which would turn -1 (kCharsetNone) into a huge index.
    if (charset < 0 || static_cast<std::size_t>(charset) >= kCharsets.size())
        return {};
    return kCharsets[static_cast<std::size_t>(charset)].name;
}

// Looks up the entry and hands its converter name to the matching library. Both paths share the
// same contract, so callers need not know which one ran.
std::optional<std::string> ConvertCharsetToUTF8(std::string_view bytes, CharsetID charset, bool leadingPart)
{
    if (charset < 0 || static_cast<std::size_t>(charset) >= kCharsets.size())
        return std::nullopt;
    const CharsetEntry& entry = kCharsets[static_cast<std::size_t>(charset)];
    switch (entry.converter) {
    case Converter::Iconv:
        return ConvertWithIconv(bytes, entry.converterName, leadingPart);
    case Converter::ICU:
        return ConvertWithICU(bytes, entry.converterName, leadingPart);
    case Converter::None:
        break;
    }
    return std::nullopt;
}

int CompareLocalizedText(std::u16string_view a, std::u16string_view b) {
    // One collator for the process; the framework compares on the main thread.
    static UCollator* collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* opened = ucol_open("de", &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    if (collator) {
        const UCollationResult order =
            ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                         reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
        // Decides only when the collation sees a difference. A precomposed U+00FC and the pair
        // U+0075 U+0308 collate equal and go on to the code units, where 0x00FC against 0x0075
        // gives 1.
        if (order != UCOL_EQUAL)
            return order == UCOL_LESS ? -1 : 1;
    }
    return CompareUTF16(a, b);
}

} // namespace cf

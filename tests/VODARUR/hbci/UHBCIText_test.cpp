/*
 * Tests the character conversion between Mac OS Roman and the two wire formats, the lookup of
 * kernel texts by key, the filling of placeholders and the contents of the text tables. The
 * conversion tests go through all 256 byte values and compare them with iconv, except where a map
 * of deliberate deviations gives the answer. The lookup tests rely on a missing key coming back as
 * the key itself. The last tests walk through a list of cited keys and through the tables, so that
 * a missing, unsorted or unconvertible entry is noticed.
 */
#include "UHBCIText.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KernelStringTables.h"
#include "cf/LocalizedStrings.h"

namespace UHBCIText_test {

namespace {

// One byte converted by the C library's iconv, an implementation independent
// of ours; std::nullopt when iconv has no single-byte answer.
std::optional<uint8_t> IconvByte(const char* from, const char* to, std::string_view in)
{
    // iconv_open expects the target first and the source second, the reverse of this function's
    // parameters.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // iconv takes a pointer to non-const characters and moves it forward, so it works on a copy.
    std::string input(in);
    char* inPtr = input.data();
    std::size_t inLeft = input.size();
    // Room for more than one byte, so a longer result shows up as a wrong length and not as a lack
    // of space.
    char out[8];
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Closed before the result is judged, so both returns below leave no descriptor open.
    iconv_close(cd);
    // A result counts only if there was no error, the whole input was used and exactly one byte
    // came out.
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 1)
        return std::nullopt;
    return static_cast<uint8_t>(out[0]);
}

// Opens and closes a converter just to learn whether this iconv knows the character set; the name
// is not known to every implementation.
bool HaveIconvMacintosh()
{
    iconv_t cd = iconv_open("MACINTOSH", "ISO-8859-1");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

// The Mac OS Roman byte of one character written in UTF-8.
uint8_t Mac(const char* utf8)
{
    const std::optional<uint8_t> b = IconvByte("UTF-8", "MACINTOSH", utf8);
    // EXPECT is used because ASSERT needs a function that returns void. On failure the test is
    // already marked as failed, and 0 merely lets it go on.
    EXPECT_TRUE(b.has_value()) << utf8;
    return b.value_or(0);
}

std::optional<uint8_t> LatinToMac(uint8_t b)
{
    return IconvByte("ISO-8859-1", "MACINTOSH", std::string(1, static_cast<char>(b)));
}

std::optional<uint8_t> MacToLatin(uint8_t b)
{
    return IconvByte("MACINTOSH", "ISO-8859-1", std::string(1, static_cast<char>(b)));
}

// Adds every character of `chars` (UTF-8, one character per entry) mapped to `target`.
void AddMacFolds(std::map<uint8_t, uint8_t>& map, const std::vector<const char*>& chars, uint8_t target)
{
    // A character that is listed twice keeps the target given last.
    for (const char* c : chars)
        map[Mac(c)] = target;
}

class CharacterTables : public ::testing::Test {
protected:
    // Skipping in SetUp also keeps the test body from running, so the bodies can call Mac without
    // checking for the character set again.
    void SetUp() override
    {
        if (!HaveIconvMacintosh())
            GTEST_SKIP() << "iconv has no MACINTOSH character set";
    }
};

TEST_F(CharacterTables, CharFromHBCIAgreesWithIconvOutsideItsExceptions)
{
    // Bytes for which the kernel deliberately differs from iconv or iconv may have no answer.
    // Control characters become blanks except line feed and carriage return.
    std::map<uint8_t, uint8_t> exceptions;
    for (int b = 0x00; b < 0x20; ++b)
        if (b != 0x0A && b != 0x0D)
            exceptions[static_cast<uint8_t>(b)] = ' ';
    // Covers DEL, the upper control range and the no-break space at 0xA0.
    for (int b = 0x7F; b <= 0xA0; ++b)
        exceptions[static_cast<uint8_t>(b)] = ' ';
    for (uint8_t b : {0xA4, 0xA6, 0xAA, 0xB2, 0xB3, 0xB9, 0xBC, 0xBD, 0xBE, 0xDE, 0xF0, 0xFE})
        exceptions[b] = ' ';
    // The soft hyphen of ISO 8859-1 arrives as an en dash. The four letters and signs below are
    // replaced by a similar ASCII character.
    exceptions[0xAD] = Mac("–");
    exceptions[0xD0] = 'D';
    exceptions[0xD7] = 'x';
    exceptions[0xDD] = 'Y';
    exceptions[0xFD] = 'y';

    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<uint8_t>(i);
        if (auto it = exceptions.find(b); it != exceptions.end()) {
            EXPECT_EQ(CharFromHBCI(b), it->second) << "byte " << i;
            continue;
        }
        const std::optional<uint8_t> expected = LatinToMac(b);
        // A byte without a Mac OS Roman form must be listed as an exception, so no value goes
        // unchecked.
        ASSERT_TRUE(expected.has_value()) << "byte " << i << " has no Mac OS Roman form and no exception";
        EXPECT_EQ(CharFromHBCI(b), *expected) << "byte " << i;
    }
}

TEST_F(CharacterTables, CharToHBCIAgreesWithIconvOutsideItsExceptions)
{
    std::map<uint8_t, uint8_t> exceptions;
    for (int b = 0x00; b < 0x20; ++b)
        if (b != 0x0A && b != 0x0D)
            exceptions[static_cast<uint8_t>(b)] = ' ';
    // Besides DEL, the backquote, the vertical bar and the tilde become blanks although they are
    // printable ASCII. The map is consulted before the repertoire, which would let them through.
    for (uint8_t b : {0x7F, 0x60, 0x7C, 0x7E})
        exceptions[b] = ' ';
    // Accented letters lose their accent but keep their case. Ä, Ö, Ü, their small forms and ß are
    // missing from these lists because the wire format has them.
    AddMacFolds(exceptions, {"Å", "À", "Ã", "Â", "Á", "Æ"}, 'A');
    AddMacFolds(exceptions, {"á", "à", "â", "ã", "å", "æ"}, 'a');
    AddMacFolds(exceptions, {"Ç"}, 'C');
    AddMacFolds(exceptions, {"ç"}, 'c');
    AddMacFolds(exceptions, {"É", "Ê", "Ë", "È"}, 'E');
    AddMacFolds(exceptions, {"é", "è", "ê", "ë"}, 'e');
    AddMacFolds(exceptions, {"Í", "Î", "Ï", "Ì"}, 'I');
    AddMacFolds(exceptions, {"í", "ì", "î", "ï", "ı"}, 'i');
    AddMacFolds(exceptions, {"Ñ"}, 'N');
    AddMacFolds(exceptions, {"ñ"}, 'n');
    AddMacFolds(exceptions, {"Ø", "Õ", "Œ", "Ó", "Ô", "Ò"}, 'O');
    AddMacFolds(exceptions, {"ó", "ò", "ô", "õ", "ø", "œ"}, 'o');
    AddMacFolds(exceptions, {"Ú", "Û", "Ù"}, 'U');
    AddMacFolds(exceptions, {"ú", "ù", "û"}, 'u');
    AddMacFolds(exceptions, {"Ÿ"}, 'Y');
    AddMacFolds(exceptions, {"ÿ"}, 'y');
    AddMacFolds(exceptions, {"•", "·"}, '.');
    AddMacFolds(exceptions, {"–", "—"}, '-');
    AddMacFolds(exceptions, {"“", "”", "„"}, '"');
    AddMacFolds(exceptions, {"‘", "’"}, '\'');
    AddMacFolds(exceptions, {"‚"}, ',');
    AddMacFolds(exceptions, {"‹"}, '<');
    AddMacFolds(exceptions, {"›"}, '>');
    AddMacFolds(exceptions, {"⁄"}, '/');

    // The German wire repertoire: what iconv yields inside it goes out as is.
    std::set<uint8_t> repertoire = {0x0A, 0x0D, 0xC4, 0xD6, 0xDC, 0xE4, 0xF6, 0xFC, 0xDF, 0xA7};
    for (int c = 0x20; c < 0x7F; ++c)
        repertoire.insert(static_cast<uint8_t>(c));

    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<uint8_t>(i);
        if (auto it = exceptions.find(b); it != exceptions.end()) {
            EXPECT_EQ(CharToHBCI(0, b), it->second) << "byte " << i;
            continue;
        }
        const std::optional<uint8_t> latin = MacToLatin(b);
        const uint8_t expected = latin && repertoire.count(*latin) ? *latin : ' ';
        EXPECT_EQ(CharToHBCI(0, b), expected) << "byte " << i;
    }
}

TEST_F(CharacterTables, CharToDTAAgreesWithIconvOutsideItsExceptions)
{
    std::map<uint8_t, uint8_t> exceptions;
    // Umlauts and ß take the places of ASCII brackets, backslash and tilde. Both cases share one
    // code, so the case of an umlaut is lost.
    AddMacFolds(exceptions, {"Ä", "ä"}, '[');
    AddMacFolds(exceptions, {"Ö", "ö"}, '\\');
    AddMacFolds(exceptions, {"Ü", "ü"}, ']');
    AddMacFolds(exceptions, {"ß"}, '~');
    // Unlike in CharToHBCI, small letters fold to capitals too: é becomes E here and e there.
    AddMacFolds(exceptions, {"Å", "Á", "À", "Â", "Ã", "å", "á", "à", "â", "ã", "Æ", "æ"}, 'A');
    AddMacFolds(exceptions, {"Ç", "ç"}, 'C');
    AddMacFolds(exceptions, {"É", "È", "Ê", "Ë", "é", "è", "ê", "ë"}, 'E');
    AddMacFolds(exceptions, {"Í", "Ì", "Î", "Ï", "í", "ì", "î", "ï", "ı"}, 'I');
    AddMacFolds(exceptions, {"Ñ", "ñ"}, 'N');
    AddMacFolds(exceptions, {"Ó", "Ò", "Ô", "Õ", "Ø", "Œ", "ó", "ò", "ô", "õ", "ø", "œ"}, 'O');
    AddMacFolds(exceptions, {"Ú", "Ù", "Û", "ú", "ù", "û"}, 'U');
    AddMacFolds(exceptions, {"Ÿ", "ÿ"}, 'Y');
    AddMacFolds(exceptions, {"•", "·"}, '.');
    AddMacFolds(exceptions, {"–", "—"}, '-');
    AddMacFolds(exceptions, {"⁄"}, '/');
    AddMacFolds(exceptions, {"‚"}, ',');

    // The characters that pass unchanged. Brackets, backslash and tilde are missing and turn into
    // blanks, so such a character in the input cannot be taken for an umlaut later.
    const std::string_view kept = " $%&*+,-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<uint8_t>(i);
        if (auto it = exceptions.find(b); it != exceptions.end()) {
            EXPECT_EQ(CharToDTA(b), it->second) << "byte " << i;
            continue;
        }
        const std::optional<uint8_t> latin = MacToLatin(b);
        uint8_t expected = ' ';
        // Small letters are raised by their distance from a: for c the distance is 2, which gives
        // C.
        if (latin && *latin >= 'a' && *latin <= 'z')
            expected = static_cast<uint8_t>(*latin - 'a' + 'A');
        else if (latin && *latin != 0 && kept.find(static_cast<char>(*latin)) != std::string_view::npos)
            expected = *latin;
        EXPECT_EQ(CharToDTA(b), expected) << "byte " << i;
    }
}

TEST_F(CharacterTables, CharFromDTAChangesOnlyTheNationalPositions)
{
    // Four positions are turned back into capital umlauts and ß. The other 252 bytes, including
    // those above 0x7F, must come through unchanged.
    const std::map<uint8_t, uint8_t> exceptions = {
        {'[', Mac("Ä")}, {'\\', Mac("Ö")}, {']', Mac("Ü")}, {'~', Mac("ß")}};
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<uint8_t>(i);
        const auto it = exceptions.find(b);
        EXPECT_EQ(CharFromDTA(b), it != exceptions.end() ? it->second : b) << "byte " << i;
    }
}

TEST_F(CharacterTables, GermanWireTextSurvivesTheRoundTrip)
{
    // Every wire character of the German repertoire comes back unchanged
    // after a trip through the kernel's own character set.
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<uint8_t>(c);
        // Backquote, vertical bar and tilde are left out because CharToHBCI turns them into
        // blanks. The string holds the wire bytes of the umlauts, ß and the section sign.
        const bool german = b == 0x0A || b == 0x0D || (b >= 0x20 && b < 0x7F && b != '`' && b != '|' && b != '~') ||
                            std::string_view("\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xA7").find(static_cast<char>(b)) != std::string_view::npos;
        if (german) {
            // For ü the way is 0xFC to 0x9F and back to 0xFC.
            EXPECT_EQ(CharToHBCI(0, CharFromHBCI(b)), b) << "byte " << c;
        }
    }
}

TEST_F(CharacterTables, EdgeCasesOfTheFourTables)
{
    // Together with the line for CharFromDTA below: ü goes out as a closing bracket and returns as
    // Ü, so this pair of tables does not restore the case.
    EXPECT_EQ(CharToDTA(Mac("ü")), ']');
    EXPECT_EQ(CharToDTA(Mac("é")), 'E');
    EXPECT_EQ(CharFromDTA(']'), Mac("Ü"));
    EXPECT_EQ(CharFromDTA(CharToDTA('a')), 'A');
    EXPECT_EQ(CharToHBCI(0, Mac("ü")), 0xFC);
    EXPECT_EQ(CharToHBCI(0, Mac("é")), 'e');
    // The expected byte is written out here, which checks the table without relying on iconv for
    // the value.
    EXPECT_EQ(CharFromHBCI(0xFC), 0x9F);
    // Set numbers other than 0 use the one set there is.
    EXPECT_EQ(CharToHBCI(7, Mac("é")), 'e');
}

std::string Str(const CStr255_AC& s)
{
    return std::string(s.View());
}

// Converts an expected text from this source's UTF-8 to the encoding in which GetHBCIText answers.
std::string MacRoman(std::string_view utf8)
{
    return ConvertStdStringEncoding(std::string(utf8), cf::Encoding::UTF8, cf::Encoding::MacRoman);
}

TEST(HBCITextLookup, GroupIndexKeysAnswerTheTextOrTheKey)
{
    // The two numbers are joined with a colon to form the key, here 9002:12.
    EXPECT_EQ(Str(GetHBCIText(9002, 12)), "Falsches Trennzeichen.");
    // Umlauts arrive in the kernel's own encoding.
    EXPECT_EQ(Str(GetHBCIText(9002, 3)), MacRoman("Pflichtfeld fehlt."));
    EXPECT_EQ(Str(GetHBCIText(9000, 11)), MacRoman("Das Passwort ist zu kurz. Es muss mindestens 8 Zeichen lang sein."));
    // A missing key comes back as the key itself, never empty.
    EXPECT_EQ(Str(GetHBCIText(9002, 999)), "9002:999");
    // A negative group is written with its sign, so the key is still unambiguous.
    EXPECT_EQ(Str(GetHBCIText(-5, 0)), "-5:0");
    EXPECT_EQ(Str(GetHBCITextUTF8(9002, 999)), "9002:999");
    // This form answers in UTF-16 and follows the same rule for a missing key.
    EXPECT_EQ(CopyHBCITextCF(9002, 999), u"9002:999");
}

TEST(HBCITextLookup, Utf8AndTextObjectForms)
{
    const std::string utf8 = Str(GetHBCITextUTF8(9002, 22));
    EXPECT_EQ(utf8, "Der Betrag überschreitet das Limit des Kontos.");
    // The two forms hold the same text in different bytes: ü takes two bytes in UTF-8 and one in
    // Mac OS Roman.
    EXPECT_EQ(Str(GetHBCIText(9002, 22)), MacRoman(utf8));
    EXPECT_EQ(Str(LoadHBCIText(9002, 22, cf::Encoding::UTF8)), utf8);
    EXPECT_EQ(CopyHBCITextCF(9002, 22), u"Der Betrag überschreitet das Limit des Kontos.");
}

TEST(HBCITextLookup, ArbitraryKeys)
{
    // The caller gives the whole key as one string, and the result is in Mac OS Roman as with
    // GetHBCIText.
    EXPECT_EQ(Str(GetHBCITextByKey(CStr255_AC("9002:12"))), "Falsches Trennzeichen.");
    // A missing key is its own default, which is converted like any text.
    EXPECT_EQ(Str(GetHBCITextByKey(CStr255_AC("kein Schlüssel"))), MacRoman("kein Schlüssel"));
    // A key that is not UTF-8 is answered unchanged.
    EXPECT_EQ(Str(GetHBCITextByKey(CStr255_AC("\x9F\xFF"))), "\x9F\xFF");
    // A null key is accepted and gives an empty text.
    EXPECT_EQ(Str(GetHBCITextByKey(nullptr)), "");

    EXPECT_EQ(Str(GetHBCISegmentText(CStr255_AC("HNHBK"))), "Nachrichtenkopf");
    EXPECT_EQ(Str(GetHBCISegmentText(CStr255_AC("HIRMS"))), MacRoman("Rückmeldungen zu Segmenten"));
    // An unknown segment code is shown as it is, so a message built from it still names the
    // segment.
    EXPECT_EQ(Str(GetHBCISegmentText(CStr255_AC("HXYZW"))), "HXYZW");
    // Segment keys are Mac OS Roman: 0x9F is ü.
    EXPECT_EQ(Str(GetHBCISegmentText(CStr255_AC("\x9F"))), "\x9F");
}

TEST(HBCITextLookup, SegmentDescriptions)
{
    char buffer[2048];
    // The arguments are the buffer, its size in bytes, the segment code and the version. The
    // result is a C string and not a string with a length byte.
    ASSERT_TRUE(FindHBCISegmentText(buffer, sizeof buffer, CStr255_AC("HNHBS"), 1));
    EXPECT_STREQ(buffer, "Segmentkennung:Segmentnummer:Segmentversion:Bezugssegment+Nachrichtennummer");

    ASSERT_TRUE(FindHBCISegmentText(buffer, sizeof buffer, CStr255_AC("HIKIM"), 2));
    // Measured first, so the limits below follow the table and need no change when the description
    // is edited.
    const std::size_t length = std::strlen(buffer);

    // A version the table lacks: false and an empty buffer.
    std::memset(buffer, 'x', sizeof buffer);
    // The buffer was filled with x before the call, so the empty string proves that the function
    // wrote the terminator itself.
    EXPECT_FALSE(FindHBCISegmentText(buffer, sizeof buffer, CStr255_AC("HNHBS"), 7));
    EXPECT_STREQ(buffer, "");

    // The text and its terminator must fit.
    std::memset(buffer, 'x', sizeof buffer);
    // A size equal to the length leaves no room for the terminator. The call fails and empties the
    // buffer instead of handing out a shortened text.
    EXPECT_FALSE(FindHBCISegmentText(buffer, static_cast<int32_t>(length), CStr255_AC("HIKIM"), 2));
    EXPECT_STREQ(buffer, "");
    // One byte more is exactly enough.
    EXPECT_TRUE(FindHBCISegmentText(buffer, static_cast<int32_t>(length + 1), CStr255_AC("HIKIM"), 2));
    EXPECT_EQ(std::strlen(buffer), length);

    // No buffer: nothing is written.
    buffer[0] = 'x';
    // With a size of 0 not even a terminator may be written, so the x has to survive.
    EXPECT_FALSE(FindHBCISegmentText(buffer, 0, CStr255_AC("HIKIM"), 2));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_FALSE(FindHBCISegmentText(nullptr, 10, CStr255_AC("HIKIM"), 2));

    // Only the characters the length byte counts belong to the code.
    unsigned char code[] = {5, 'H', 'N', 'H', 'B', 'S', 'X', 'X'};
    EXPECT_TRUE(FindHBCISegmentText(buffer, sizeof buffer, code, 1));
}

TEST(HBCITextLookup, SegmentDescriptionsNameEveryPosition)
{
    // Number of '+' parts: the head and one per data element.
    const struct {
        const char* code;
        int32_t version;
        int parts;
    } cases[] = {
        {"HNHBK", 2, 6}, {"HNHBK", 3, 6}, {"HNHBS", 1, 2},  {"HNSHK", 3, 12}, {"HNSHK", 4, 13},
        {"HNSHA", 1, 4}, {"HNSHA", 2, 4}, {"HIRMG", 2, 2},  {"HIRMS", 2, 2},  {"HIKIM", 2, 3},
    };
    for (const auto& c : cases) {
        char buffer[2048];
        ASSERT_TRUE(FindHBCISegmentText(buffer, sizeof buffer, CStr255_AC(c.code), c.version)) << c.code;
        // Starts at 1 because n plus signs separate n + 1 parts. HNHBS version 1 has a single plus
        // sign and therefore two parts.
        int parts = 1;
        for (const char* p = buffer; *p; ++p)
            parts += *p == '+';
        EXPECT_EQ(parts, c.parts) << c.code << ":" << c.version;
        // The head's four group elements come first.
        EXPECT_EQ(std::string_view(buffer).substr(0, std::strcspn(buffer, "+")),
                  "Segmentkennung:Segmentnummer:Segmentversion:Bezugssegment");
    }
}

TEST(HBCITextLookup, ErrorTexts)
{
    EXPECT_EQ(Str(GetHBCIErrorText(824)), MacRoman("Zeitüberschreitung bei der Verbindung."));
    EXPECT_EQ(Str(GetHBCIErrorText(-32516)), "Der Bankkern ist nicht gestartet.");
    // A code without an entry shows the code.
    EXPECT_EQ(Str(GetHBCIErrorText(12345)), "12345");
    EXPECT_EQ(Str(GetHBCIErrorText(-32767)), "-32767");

    // The family -131072 + n shares one entry that shows n as a signed 16-bit number.
    EXPECT_EQ(Str(GetHBCIErrorText(-131072 + 37)), "Systemfehler 37.");
    EXPECT_EQ(Str(GetHBCIErrorText(-131072)), "Systemfehler 0.");
    EXPECT_EQ(Str(GetHBCIErrorText(-65537)), "Systemfehler -1.");
    EXPECT_EQ(Str(GetHBCIErrorText(-131072 + 40000)), "Systemfehler -25536.");
    // Just outside the family: the code itself is the key.
    EXPECT_EQ(Str(GetHBCIErrorText(-131072 - 1)), "-131073");
    EXPECT_EQ(Str(GetHBCIErrorText(-65536)), "-65536");
}

TEST(Placeholders, OnlyTheFirstOccurrenceIsReplaced)
{
    CStr255_AC text("a ^1 b ^1 c");
    // A caller whose text holds the same placeholder twice needs a second call.
    ReplacePlaceholder(text, CStr255_AC("XY"), "^1");
    EXPECT_EQ(Str(text), "a XY b ^1 c");

    CStr255_AC unchanged("nothing here ^2");
    ReplacePlaceholder(unchanged, CStr255_AC("XY"), "^1");
    EXPECT_EQ(Str(unchanged), "nothing here ^2");
    // An empty or null placeholder matches nothing and leaves the text alone; otherwise the value
    // could end up in front of the text.
    ReplacePlaceholder(unchanged, CStr255_AC("XY"), "");
    ReplacePlaceholder(unchanged, CStr255_AC("XY"), nullptr);
    EXPECT_EQ(Str(unchanged), "nothing here ^2");

    CStr255_AC removed("[^0]");
    // A null value counts as empty, so the placeholder just disappears.
    ReplacePlaceholder(removed, nullptr, "^0");
    EXPECT_EQ(Str(removed), "[]");

    CStr255_AC number("^3 TANs");
    ReplacePlaceholderNumber(number, -42, "^3");
    EXPECT_EQ(Str(number), "-42 TANs");
}

TEST(Placeholders, ResultIsCutAfter255Characters)
{
    const std::string tail(200, 't');
    CStr255_AC text(std::string_view("^0" + tail));
    // The text has 202 characters. Replacing two of them by 100 gives 300, so the last 45 are
    // dropped and 155 of the 200 t remain.
    ReplacePlaceholder(text, CStr255_AC(std::string_view(std::string(100, 'r'))), "^0");
    ASSERT_EQ(text.Length(), 255);
    EXPECT_EQ(Str(text), std::string(100, 'r') + std::string(155, 't'));
}

TEST(Placeholders, FillingAKernelText)
{
    // The text is a copy that the caller fills step by step; each call replaces one placeholder in
    // it.
    CStr255_AC text = GetHBCIText(9002, 25);
    ReplacePlaceholderNumber(text, 3, "^0");
    ReplacePlaceholderNumber(text, 1, "^1");
    EXPECT_EQ(Str(text), MacRoman("Es werden 3 TANs benötigt, aber nur 1 sind verfügbar."));
}

// The "HBCIText" keys the kernel cites, with the placeholders its callers fill.
struct CitedKey {
    int16_t group;
    int16_t index;
    // Each character stands for one placeholder; an empty string means that none is required.
    const char* placeholders; // e.g. "01": the text must hold "^0" and "^1"
};

// Entries are checked one by one, so their order does not matter. Numbers that are not listed,
// such as 9000:13, are not checked, and a key the kernel starts to use has to be added by hand.
constexpr CitedKey kCitedKeys[] = {
    // Alerts.
    {9000, 1, ""}, {9000, 2, ""}, {9000, 3, "0"}, {9000, 4, "0"}, {9000, 5, ""}, {9000, 6, ""}, {9000, 7, ""},
    {9000, 8, ""}, {9000, 9, ""}, {9000, 10, ""}, {9000, 11, ""}, {9000, 12, "0"}, {9000, 14, "01"},
    {9000, 15, ""}, {9000, 16, ""}, {9000, 20, "01"}, {9000, 21, "0"}, {9000, 22, "01"}, {9000, 28, "01"},
    {9000, 29, "0"}, {9000, 30, "0"}, {9000, 31, "01"}, {9000, 32, ""}, {9000, 33, ""}, {9000, 34, "0"},
    {9000, 35, "0"}, {9000, 36, "0"}, {9000, 38, "0"},
    // Messages during a dialog.
    {9001, 1, ""}, {9001, 2, ""}, {9001, 3, ""}, {9001, 4, ""}, {9001, 5, "0"}, {9001, 6, "0"}, {9001, 7, ""},
    {9001, 8, ""}, {9001, 9, ""}, {9001, 10, ""}, {9001, 11, ""}, {9001, 12, ""}, {9001, 14, ""},
    {9001, 15, "0"}, {9001, 18, "01"}, {9001, 19, ""},
    // Element checks and the kernel's own return messages.
    {9002, 1, ""}, {9002, 2, ""}, {9002, 3, ""}, {9002, 4, ""}, {9002, 5, ""}, {9002, 6, ""}, {9002, 7, ""},
    {9002, 8, ""}, {9002, 9, "0"}, {9002, 10, ""}, {9002, 11, ""}, {9002, 12, ""}, {9002, 13, ""},
    {9002, 14, ""}, {9002, 15, "0"}, {9002, 16, ""}, {9002, 17, ""}, {9002, 18, ""}, {9002, 19, ""},
    {9002, 20, ""}, {9002, 21, ""}, {9002, 22, ""}, {9002, 23, ""}, {9002, 24, ""}, {9002, 25, "01"},
    {9002, 26, ""}, {9002, 27, ""}, {9002, 28, ""}, {9002, 29, ""}, {9002, 30, ""}, {9002, 31, ""},
    {9002, 32, ""}, {9002, 34, ""}, {9002, 35, "0"}, {9002, 36, "0"},
    // Element texts, status lines, prompts, file names.
    {9003, 2, "01"}, {9003, 3, ""}, {9003, 4, ""}, {9003, 5, ""}, {9003, 6, ""}, {9003, 7, ""}, {9003, 9, ""},
    {9003, 10, ""}, {9003, 11, ""}, {9003, 12, ""}, {9003, 13, ""}, {9003, 14, ""}, {9003, 15, "0"},
    {9003, 16, ""}, {9003, 17, ""}, {9003, 18, ""}, {9003, 19, ""}, {9003, 20, "012"}, {9003, 21, "0"},
    {9003, 22, ""}, {9003, 23, ""}, {9003, 24, ""}, {9003, 26, ""}, {9003, 27, ""}, {9003, 28, ""},
    {9003, 29, ""}, {9003, 30, ""}, {9003, 31, ""}, {9003, 33, ""}, {9003, 39, ""}, {9003, 40, ""},
    {9003, 42, "0"}, {9003, 44, ""}, {9003, 45, ""}, {9003, 46, ""}, {9003, 47, ""}, {9003, 48, ""},
    {9003, 49, ""}, {9003, 50, ""}, {9003, 52, ""}, {9003, 56, "01"}, {9003, 57, ""}, {9003, 58, ""},
    {9003, 59, ""}, {9003, 60, ""}, {9003, 61, ""}, {9003, 62, ""}, {9003, 63, ""}, {9003, 64, ""},
    {9003, 65, ""}, {9003, 66, ""}, {9003, 67, ""}, {9003, 68, ""}, {9003, 69, ""}, {9003, 70, ""},
    // Names of saved secrets.
    {9004, 1, ""}, {9004, 3, ""}, {9004, 4, ""}, {9004, 5, ""}, {9004, 8, ""}, {9004, 9, ""}, {9004, 10, ""},
    // Security procedure names.
    {9011, 1, ""}, {9011, 2, ""}, {9011, 3, ""}, {9011, 4, ""}, {9011, 5, ""}, {9011, 6, ""}, {9011, 7, ""},
    {9011, 8, ""}, {9011, 9, ""}, {9011, 10, ""}, {9011, 11, ""}, {9011, 12, ""}, {9011, 13, ""},
    {9011, 14, ""}, {9011, 15, ""}, {9011, 16, ""}, {9011, 17, ""}, {9011, 18, ""}, {9011, 19, ""},
    {9011, 20, ""}, {9011, 21, ""}, {9011, 22, ""}, {9011, 23, ""}, {9011, 24, ""}, {9011, 25, ""},
    {9011, 26, ""}, {9011, 27, ""}, {9011, 28, ""}, {9011, 29, ""}, {9011, 30, ""},
};

TEST(CitedKeys, EveryCitedKeyHasAUsableText)
{
    for (const CitedKey& k : kCitedKeys) {
        const std::string key = std::to_string(k.group) + ":" + std::to_string(k.index);
        // The lookup below goes straight to the tables, so they must be registered by then. The
        // call is repeated for each key and in other tests and must tolerate that.
        RegisterHBCITextTables();
        ASSERT_TRUE(cf::FindLocalizedString(kHBCITextTable, key).has_value()) << key << " missing";
        // Found and expressible in both encodings the kernel asks for.
        const std::string text = Str(GetHBCIText(k.group, k.index));
        // A text equal to its key means that the lookup fell back. The entry is known to exist at
        // this point, so the cause must lie in converting it.
        EXPECT_NE(text, key) << key << " not expressible in Mac OS Roman";
        EXPECT_NE(Str(GetHBCITextUTF8(k.group, k.index)), key) << key << " too long in UTF-8";
        // For "01" the text must contain both ^0 and ^1. A placeholder in the text that is not
        // listed here is not reported.
        for (const char* p = k.placeholders; *p; ++p) {
            const std::string placeholder = std::string("^") + *p;
            EXPECT_NE(text.find(placeholder), std::string::npos) << key << " lacks " << placeholder;
        }
    }
}

TEST(CitedKeys, FileNamesAreUsableInPaths)
{
    for (int16_t index : {4, 5, 6, 7, 9, 10, 63}) {
        const std::string name = Str(GetHBCITextUTF8(9003, index));
        EXPECT_FALSE(name.empty());
        // A slash would split the name into two path components.
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        // Without this check a missing name would pass unnoticed, because the key is neither empty
        // nor contains a slash.
        EXPECT_NE(name, "9003:" + std::to_string(index));
    }
}

TEST(CitedKeys, EveryTableValueFitsTheKernelsEncoding)
{
    for (const cf::LocalizedStringTable& table : KernelStringTables()) {
        for (const cf::LocalizedStringEntry& e : table.entries) {
            // An empty result means that at least one character has no Mac OS Roman form, in which
            // case the lookup could not deliver the text.
            const std::optional<std::string> mac = cf::ConvertText(e.value, cf::Encoding::UTF8, cf::Encoding::MacRoman);
            ASSERT_TRUE(mac.has_value()) << table.name << " " << e.key << " has a character Mac OS Roman lacks";
            // Segment descriptions are read into large buffers; the rest are short strings.
            if (table.name != kHBCISegmentTable || e.key.find(':') == std::string_view::npos) {
                // A length byte cannot count beyond 255. Measured after conversion, since umlauts
                // take fewer bytes then. Segment names, whose keys have no colon, fall under this
                // limit too.
                EXPECT_LE(mac->size(), 255u) << table.name << " " << e.key;
            }
        }
    }
}

TEST(KernelTables, TablesAreSortedUniqueAndValidUtf8)
{
    int tables = 0;
    RegisterHBCITextTables();
    for (const cf::LocalizedStringTable& table : KernelStringTables()) {
        ++tables;
        // Stops the test here, so the loop below has at least one entry to check in each table.
        ASSERT_FALSE(table.entries.empty()) << table.name;
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            const cf::LocalizedStringEntry& e = table.entries[i];
            EXPECT_FALSE(e.key.empty()) << table.name;
            if (i > 0) {
                // Strictly less proves two things at once: the keys ascend, and no key occurs
                // twice.
                EXPECT_LT(table.entries[i - 1].key, e.key) << table.name << " not sorted at " << e.key;
            }
            EXPECT_TRUE(cf::DecodeText(e.value, cf::Encoding::UTF8).has_value()) << table.name << " " << e.key;
            // Every entry is found again through the lookup.
            const auto found = cf::FindLocalizedString(table.name, e.key);
            ASSERT_TRUE(found.has_value()) << table.name << " " << e.key;
            // Comparing the value as well shows that the lookup found this entry and not a
            // neighbouring one.
            EXPECT_EQ(*found, e.value);
        }
    }
    // The three protocol tables and the texts of the printed statement pages.
    EXPECT_EQ(tables, 4);
}

TEST(KernelTables, TheThreeTablesAnswerThroughThePlatformLookup)
{
    RegisterHBCITextTables();
    EXPECT_EQ(cf::FindLocalizedString("HBCIText", "9002:12"), "Falsches Trennzeichen.");
    // The same key in another table is another entry.
    EXPECT_FALSE(cf::FindLocalizedString("HBCIError", "9002:12").has_value());
    // The default is given but must not appear, as the key exists.
    EXPECT_EQ(cf::CopyLocalizedString("HBCIError", u"824", u"default"), u"Zeitüberschreitung bei der Verbindung.");
    EXPECT_EQ(cf::LocalizedStringUTF8("HBCISegment", "HNHBK", "-"), "Nachrichtenkopf");
}

} // namespace

}  // namespace UHBCIText_test

// The helper's reader of payment QR payloads, on payloads written by hand
// from the payment code's rules, and compared with the program's own reader
// of pasted transfer texts on the fields both read.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EPCPayload.h"
#include "KernelEntry.h"
#include "UParseUeberweisung.h"
#include "cf/TextEncoding.h"

using pixavor::EPCError;
using pixavor::EPCPayload;
using pixavor::ReadEPCPayload;

namespace {

// Hands the string's own memory over as bytes, without a copy, so the span is valid only while
// `bytes` lives. The length comes from size(), and bytes above 0x7F, such as 0xE4 in an ISO 8859-1
// name, arrive unchanged.
EPCError Read(const std::string& bytes, EPCPayload& payload) {
    return ReadEPCPayload(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                          payload);
}

// One payload with the fields it must give. `bytes` is in the character set that the payload
// itself names, while the texts in `expected` are UTF-8 throughout. Two tests share these cases.
struct Readable {
    const char* what;
    std::string bytes;
    EPCPayload expected;
};

// From `bic` on, the arguments follow the order of the payload's lines, except that name precedes
// IBAN and the amount is already in cents. The texts must be given in UTF-8 even when `set` names
// another character set.
EPCPayload Fields(int32_t version, int32_t set, std::string bic, std::string name, std::string iban, int64_t cents,
                  std::string purpose, std::string reference, std::string remittance, std::string information = "") {
    EPCPayload p;
    p.version = version;
    p.characterSet = set;
    p.bic = std::move(bic);
    p.name = std::move(name);
    p.iban = std::move(iban);
    // Fixed for every case: a payload with an empty amount line is also expected to report EUR,
    // together with 0 cents.
    p.currency = "EUR";
    // Whole cents, so the comparison is exact: "EUR12.3" stands for 1230, because a single decimal
    // counts tenths, and "EUR0.01" for 1.
    p.cents = cents;
    p.purposeCode = std::move(purpose);
    p.referenceText = std::move(reference);
    p.remittanceInformation = std::move(remittance);
    p.information = std::move(information);
    return p;
}

const std::vector<Readable>& ReadableCases() {
    // Built once, on the first call, and shared by reference afterwards. A letter from a to f, or
    // a digit, right after a hex escape would be taken as part of that escape, which is why the c
    // in "B\xE4\x63ker" is itself written as \x63.
    static const std::vector<Readable> cases = {
        {"version 001 with BIC, UTF-8, remittance text",
         "BCD\n001\n1\nSCT\nBHBLDEHHXXX\nFranz M\xC3\xBCller\nDE71110220330123456789\nEUR12.3\nGDDS\n\nRechnung 4711",
         Fields(1, 1, "BHBLDEHHXXX", "Franz M\xC3\xBCller", "DE71110220330123456789", 1230, "GDDS", "",
                "Rechnung 4711")},
        {"version 002 without BIC, structured reference, CR LF",
         "BCD\r\n002\r\n1\r\nSCT\r\n\r\nRed Cross\r\nBE72000000001616\r\nEUR0.01\r\nCHAR\r\nRF18539007547034",
         Fields(2, 1, "", "Red Cross", "BE72000000001616", 1, "CHAR", "RF18539007547034", "")},
        {"ISO 8859-1 text, the amount with one cent fraction",
         "BCD\n002\n2\nSCT\n\nB\xE4\x63ker Gr\xFC\xDF\nDE02120300000000202051\nEUR0.29\n\n\nBr\xF6tchen f\xFCr M\xE4rz",
         Fields(2, 2, "", "B\xC3\xA4\x63ker Gr\xC3\xBC\xC3\x9F", "DE02120300000000202051", 29, "", "",
                "Br\xC3\xB6tchen f\xC3\xBCr M\xC3\xA4rz")},
        {"the largest amount and a note to the payer, line break at the end",
         "BCD\n002\n1\nSCT\nCOBADEFF\nGro\xC3\x9F GmbH\nDE89370400440532013000\nEUR999999999.99\n\n\nKauf\nDanke\n",
         Fields(2, 1, "COBADEFF", "Gro\xC3\x9F GmbH", "DE89370400440532013000", 99999999999, "", "", "Kauf",
                "Danke")},
        {"a whole amount, no amount line content, reference and remittance both",
         "BCD\n002\n1\nSCT\n\nA\nAT611904300234573201\n\n\nRF712348231\nauch Text",
         Fields(2, 1, "", "A", "AT611904300234573201", 0, "", "RF712348231", "auch Text")},
        {"whole euros", "BCD\n002\n1\nSCT\n\nA\nAT611904300234573201\nEUR12",
         Fields(2, 1, "", "A", "AT611904300234573201", 1200, "", "", "")},
        {"ISO 8859-5 name", "BCD\n002\n5\nSCT\n\n\xB8\xD2\xD0\xDD\nDE89370400440532013000\nEUR5",
         Fields(2, 5, "", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "DE89370400440532013000", 500, "", "", "")},
        {"ISO 8859-15 euro sign", "BCD\n002\n8\nSCT\n\nCaf\xE9 \xA4\nDE89370400440532013000\nEUR1.5",
         Fields(2, 8, "", "Caf\xC3\xA9 \xE2\x82\xAC", "DE89370400440532013000", 150, "", "", "")},
    };
    return cases;
}

TEST(EPCPayloads, AreReadFieldByField) {
    for (const Readable& c : ReadableCases()) {
        SCOPED_TRACE(c.what);
        // A new payload for each case, so a field that the reader fails to set cannot pass with
        // the value of the case before.
        EPCPayload read;
        // A refused payload ends the whole test here, since its fields would say nothing about the
        // reader.
        ASSERT_EQ(Read(c.bytes, read), EPCError::None);
        EXPECT_EQ(read.version, c.expected.version);
        EXPECT_EQ(read.characterSet, c.expected.characterSet);
        EXPECT_EQ(read.bic, c.expected.bic);
        EXPECT_EQ(read.name, c.expected.name);
        EXPECT_EQ(read.iban, c.expected.iban);
        EXPECT_EQ(read.currency, c.expected.currency);
        EXPECT_EQ(read.cents, c.expected.cents);
        EXPECT_EQ(read.purposeCode, c.expected.purposeCode);
        EXPECT_EQ(read.referenceText, c.expected.referenceText);
        EXPECT_EQ(read.remittanceInformation, c.expected.remittanceInformation);
        EXPECT_EQ(read.information, c.expected.information);
    }
}

TEST(EPCPayloads, AreRefusedWithTheirReason) {
    // The first four lines: tag, version, character set and identification. The text added next
    // starts on the BIC line.
    const std::string head = "BCD\n002\n1\nSCT\n";
    // Starts with a line break, so head + tail leaves the BIC line empty, and head + "COBADEFF1" +
    // tail fills it. The last four characters are the amount "EUR1"; the amount cases cut them off
    // with substr and put their own in place.
    const std::string tail = "\nName\nDE89370400440532013000\nEUR1";
    struct Refused {
        const char* what;
        std::string bytes;
        EPCError error;
    };
    const std::vector<Refused> cases = {
        {"no service tag", "BCX\n002\n1\nSCT\n" + tail, EPCError::NoServiceTag},
        {"empty", "", EPCError::NoServiceTag},
        {"lower-case tag", "bcd\n002\n1\nSCT\n" + tail, EPCError::NoServiceTag},
        {"unknown version", "BCD\n003\n1\nSCT\n" + tail, EPCError::UnknownVersion},
        {"character set 9", "BCD\n002\n9\nSCT\n" + tail, EPCError::UnknownCharacterSet},
        {"character set 0", "BCD\n002\n0\nSCT\n" + tail, EPCError::UnknownCharacterSet},
        {"instant identification", "BCD\n002\n1\nINST\n" + tail, EPCError::UnknownIdentification},
        {"more than 331 bytes", head + tail + "\n\n\n" + std::string(300, 'x'), EPCError::TooLong},
        {"too few lines", head + "\nName", EPCError::BadLines},
        {"too many lines", head + tail + "\n\n\n\n\nx", EPCError::BadLines},
        {"version 001 without BIC", "BCD\n001\n1\nSCT\n" + tail, EPCError::BadBIC},
        {"a BIC of 9 characters", head + "COBADEFF1" + tail, EPCError::BadBIC},
        {"no name", head + "\n\nDE89370400440532013000", EPCError::BadName},
        {"a name of 71 characters", head + "\n" + std::string(71, 'n') + "\nDE89370400440532013000",
         EPCError::BadName},
        {"an IBAN with blanks", head + "\nName\nDE89 3704 0044 0532 0130 00", EPCError::BadIBAN},
        {"invalid UTF-8", head + "\nM\xFCller\nDE89370400440532013000", EPCError::BadEncoding},
        {"amount without currency", head + tail.substr(0, tail.size() - 4) + "12.50", EPCError::BadAmount},
        {"amount in another currency", head + tail.substr(0, tail.size() - 4) + "USD12.50", EPCError::BadAmount},
        {"amount with a comma", head + tail.substr(0, tail.size() - 4) + "EUR12,50", EPCError::BadAmount},
        {"amount with three decimals", head + tail.substr(0, tail.size() - 4) + "EUR1.234", EPCError::BadAmount},
        {"amount zero", head + tail.substr(0, tail.size() - 4) + "EUR0.00", EPCError::BadAmount},
        {"amount too large", head + tail.substr(0, tail.size() - 4) + "EUR1000000000", EPCError::BadAmount},
        {"amount with a bare point", head + tail.substr(0, tail.size() - 4) + "EUR12.", EPCError::BadAmount},
        {"amount negative", head + tail.substr(0, tail.size() - 4) + "EUR-5", EPCError::BadAmount},
        {"purpose of five characters", head + tail + "\nGDDSX", EPCError::BadPurpose},
        {"reference of 36 characters", head + tail + "\n\n" + std::string(36, 'R'), EPCError::BadReference},
        {"remittance of 141 characters", head + tail + "\n\n\n" + std::string(141, 'T'), EPCError::BadRemittance},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        EPCPayload read;
        // Filled beforehand to show that a refusal also clears the payload, so a caller who reuses
        // one cannot find old fields in it.
        read.name = "left over";
        EXPECT_EQ(Read(c.bytes, read), c.error);
        EXPECT_EQ(read.name, "");
    }
    // 331 bytes exactly are still read: every field at its longest.
    std::string longest = head + "\n" + std::string(70, 'N') + "\nDE89370400440532013000\nEUR1\nGDDS\n" +
                          std::string(35, 'R') + "\n" + std::string(140, 'T') + "\n";
    // The text so far has 296 bytes, which leaves 331 - 296 = 35 for the last line. It must not
    // grow past the limit: the subtraction is unsigned and would wrap to a huge count.
    longest += std::string(pixavor::kMaxEPCPayload - longest.size(), 'i');
    ASSERT_EQ(longest.size(), pixavor::kMaxEPCPayload);
    EPCPayload read;
    EXPECT_EQ(Read(longest, read), EPCError::None);
    EXPECT_EQ(read.information.size(), 35u);
    // The same payload with one byte more, 332 in all, is refused.
    EXPECT_EQ(Read(longest + "i", read), EPCError::TooLong);
}

// The program's reader of pasted transfer texts reads the same payloads in
// Mac Roman; it joins reference and remittance with the separator given.
TEST(EPCPayloads, AgreeWithTheTransferTextReader) {
    const std::string separator = " / ";
    // The reader's IBAN check answers only inside a started kernel.
    SetKernelStarted(true);
    // Counts the cases that got as far as the comparison, since the loop passes over some without
    // failing.
    int compared = 0;
    for (const Readable& c : ReadableCases()) {
        SCOPED_TRACE(c.what);
        EPCPayload read;
        ASSERT_EQ(Read(c.bytes, read), EPCError::None);
        // The text reader takes Mac Roman: the payload's own bytes for
        // ASCII, converted otherwise; payloads it cannot hold are left out.
        std::string utf8 = c.bytes;
        // Set 1 is UTF-8 already. Sets 2 and 8 are ISO 8859-1 and ISO 8859-15; for another set
        // `from` would be wrong, but the loop goes on to the next case before using it.
        if (read.characterSet != 1) {
            const cf::Encoding from = read.characterSet == 2 ? cf::Encoding::ISOLatin1 : cf::Encoding::ISOLatin9;
            if (read.characterSet != 2 && read.characterSet != 8)
                continue;
            utf8 = cf::ConvertText(c.bytes, from, cf::Encoding::UTF8).value();
        }
        // Gives no value when the text has a character that Mac Roman lacks.
        const std::optional<std::string> macRoman = cf::ConvertText(utf8, cf::Encoding::UTF8, cf::Encoding::MacRoman);
        if (!macRoman)
            continue;
        HBCIParsedUeberweisung parsed;
        ParseUeberweisungText(*macRoman, separator, parsed);
        // Brings a field of the text reader back to UTF-8, the form in which the payload reader
        // gives its texts.
        auto text = [](const CStr255_AC& field) {
            return cf::ConvertText(std::string(field.View()), cf::Encoding::MacRoman, cf::Encoding::UTF8).value();
        };
        EXPECT_EQ(text(parsed.iban), read.iban);
        EXPECT_EQ(text(parsed.bic), read.bic);
        EXPECT_EQ(text(parsed.name), read.name);
        // The text reader gives euros as a fraction, which has to be rounded: 0.29 * 100 is
        // slightly below 29 in binary floating point, and cutting it off would give 28.
        EXPECT_EQ(std::llround(parsed.amount * 100), read.cents);
        EXPECT_EQ(text(parsed.currency), read.currency);
        EXPECT_EQ(text(parsed.purposeCode), read.purposeCode);
        std::string joined = read.referenceText;
        // The separator stands only between two texts that are both there: "RF712348231" and "auch
        // Text" give "RF712348231 / auch Text", while a reference alone stays as it is.
        if (!joined.empty() && !read.remittanceInformation.empty())
            joined += separator;
        joined += read.remittanceInformation;
        EXPECT_EQ(text(parsed.remittance), joined);
        ++compared;
    }
    // Undoes the start above, so that tests run later in this process do not find the kernel
    // started.
    SetKernelStarted(false);
    // Guards against a test that passes because it skipped nearly everything. Of the eight cases
    // the ISO 8859-5 one is left out for its set, so at most seven count.
    EXPECT_GE(compared, 6);
}

} // namespace

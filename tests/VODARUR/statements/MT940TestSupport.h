// Shared by the MT940 tests: parsers made through the factories as the
// kernel makes them, fed from text, and the bookings they built in a plain
// form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "CHBCIMT940Parser.h"
#include "CHBCIMT942Parser.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"

namespace mt940test {

namespace fs = std::filesystem;

// NewParser asks for its object by type code, so the factories must be registered before a parser
// is made.
inline void RegisterFactories()
{
    CGOInitialize();
    auto& registry = CGObjectFactoryHandler::GetInstance();
    registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
    registry.RegisterFactory(&CHBCIMT940ObjectFactory::GetInstance());
    registry.RegisterFactory(&CHBCIMT942ObjectFactory::GetInstance());
}

template <class Parser = CHBCIMT940Parser>
std::unique_ptr<Parser> NewParser(tGOType code = GOType("m940"))
{
    // The object stays owned here until the cast has shown that it is of the wanted class. On a
    // mismatch it is deleted at return and the caller gets null.
    std::unique_ptr<CGObject> made(CreateGObject(code, code, nullptr));
    auto* parser = dynamic_cast<Parser*>(made.get());
    if (parser != nullptr)
        made.release();
    return std::unique_ptr<Parser>(parser);
}

// Parses the bytes; true when the parse did not fail.
inline bool ParseInto(CHBCIMT940Parser& parser, const std::string& data)
{
    // Empty data gets a buffer of one NUL byte, so that the stream has a byte to point at. The
    // limit below is taken from data and stays 0, so the parser sees an empty input and not that
    // byte.
    const std::string bytes = data.empty() ? std::string(1, '\0') : data;
    HBCIReadStream input(bytes.data(), static_cast<int32_t>(bytes.size()));
    CLimitedStream limited(input, static_cast<int32_t>(data.size()));
    try {
        parser.Parse(limited);
        return true;
    } catch (const CException_AC&) {
        // Only the kernel's own exception counts as a failed parse; others pass through to the
        // test.
        return false;
    }
}

inline std::unique_ptr<CHBCIMT940Parser> Parse(const std::string& data)
{
    // The result of ParseInto is dropped: a failed parse still returns the parser with what it
    // holds. Tests that need to know call ParseInto themselves.
    auto parser = NewParser();
    if (parser)
        ParseInto(*parser, data);
    return parser;
}

inline std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps the CR LF line ends and any odd bytes as they are. A file that cannot be
    // opened gives an empty text, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline fs::path SharedMT940(const std::string& name)
{
    return fs::path(zentavo_test_paths::SharedDataDir()) / "mt940" / name;
}

inline std::string Text(const CGObjectFields& object, tGOType field)
{
    return object.GetValAsStdString(field);
}

// A booking as the application reads it.
struct Booking {
    int32_t date = 0; // packed booking date
    int32_t valueDate = 0;
    // In thousandths, negative for a debit: 12,34 is 12340.
    int64_t amount = 0;
    std::string reference;
    std::string purpose;
    bool balancing = false;
};

// Gives an expected date in the same packed form as the dates of Booking, so the two compare as
// plain numbers.
inline int32_t Packed(int year, int month, int day)
{
    return vodarur::DMYLong(static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)).GetLong();
}

// Walks the booking days and then the bookings of each day, both numbered from 1. The list is
// therefore in day order, which need not be message order. Without a "buta" object it is empty.
inline std::vector<Booking> Bookings(CHBCIMT940Parser& parser)
{
    std::vector<Booking> bookings;
    auto* days = dynamic_cast<CGObjectTree*>(parser.GetObject(GOType("buta")));
    if (days == nullptr)
        return bookings;
    for (int32_t d = 1; d <= days->CountChildren(); ++d) {
        const CGObjectTree* day = days->GetChild(d);
        for (int32_t b = 1; b <= day->CountChildren(); ++b) {
            const auto* booking = dynamic_cast<const CGObjectPublic*>(day->GetChild(b));
            Booking plain;
            plain.balancing = booking->GetBool(GOType("ausg"));
            // A booking without its :61: line keeps zero dates and amount.
            if (const CGObjectPublic* line = booking->GetObject(GOType("61__"))) {
                plain.date = line->GetDMYLong(GOType("buch")).GetLong();
                plain.valueDate = line->GetDMYLong(GOType("wert")).GetLong();
                plain.amount = line->GetLongLong(GOType("betr"));
                plain.reference = Text(*line, GOType("refe"));
            }
            if (const CGObjectPublic* details = booking->GetObject(GOType("86__")))
                plain.purpose = Text(*details, GOType("vzwe"));
            // Checks on each call that a booking hangs under the day of its own booking date. A
            // mismatch fails the test, but the list is still completed.
            EXPECT_EQ(plain.date, day->GetDMYLong(GOType("buch")).GetLong());
            bookings.push_back(plain);
        }
    }
    return bookings;
}

// The children of the parser with the class code.
inline std::vector<const CGObjectTree*> FieldsOf(const CHBCIMT940Parser& parser, const std::string& code)
{
    // The pointers belong to the parser and hold only as long as it lives. The code is the
    // four-character form, such as "61__" for :61:.
    std::vector<const CGObjectTree*> found;
    const tGOType wanted = GOTypeFromString(CStr255_AC(code.c_str()));
    for (int32_t i = 1; i <= parser.CountChildren(); ++i)
        if (parser.GetChild(i)->GetGOType(GOType("clas")) == wanted)
            found.push_back(parser.GetChild(i));
    return found;
}

class MT940Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterFactories();
        SetKernelStarted(true);
    }
    // Also runs after a failed assertion, so the started state does not leak into the next test.
    void TearDown() override { SetKernelStarted(false); }
};

} // namespace mt940test

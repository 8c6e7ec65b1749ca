// Statement text comes from banks and files: the character readers must take
// any bytes. The first bytes choose the parameters of the reads; every read
// and every derived operation runs over the rest. The only failures allowed
// are the two parse failures (-32545, 301), after which the input stands
// where the read began; results never exceed 255 bytes. The value objects'
// text setters read the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CCharsReaders.h"
#include "CException_AC.h"
#include "CGObjectIntegral.h"
#include "HBCISecByteBlockStream.h"

namespace {

template <class Body>
void Checked(CRandomAccessStream_AC& input, Body&& body)
{
    const int32_t start = input.GetPosition();
    try {
        body();
    } catch (const CException_AC& failure) {
        if (failure.GetError() != -32545 && failure.GetError() != 301)
            std::abort();
        if (input.GetPosition() != start)
            std::abort();
    }
    input.SetPosition(start);
}

void CheckLength(const CStr255_AC& text)
{
    if (text.Length() > 255)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 400)
        return 0;
    const uint8_t minimum = data[0] % 20;
    const uint8_t maximum = data[1] % 40;
    const auto rule = static_cast<int16_t>(data[2] % 3);
    const auto scale = static_cast<int16_t>(data[3] % 2 ? 100 : 1000);
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);

    static const CStr255_AC kLineBreaks("\r\n");
    static const CStr255_AC kStrings[] = {CStr255_AC("?2"), CStr255_AC("?20"), CStr255_AC(":86:"),
                                          CStr255_AC("EREF+"), CStr255_AC("@@")};
    CCharsReaderString colon(CStr255_AC(":"));
    CCharsReaderLengthAnd digits(minimum, maximum, &gCharsReaderDigits);
    CCharsReaderDecimal decimal(rule, ',', 2, '.');
    CCharsReaderStringList strings(kStrings, 5);
    CCharsReaderFilterSet filter(&kLineBreaks);
    CCharsReaderFlags upper = gCharsReaderUpperCaseDigits;
    upper.SetFilter(&filter);
    CCharsReaderOr either(&strings, &decimal);
    CCharsReaderRepeatReader repeat(minimum, maximum, &either);
    CCharsReaderSequence1Optional2Mandatory tag(&colon, &digits);
    CCharsReaderSequence line;
    line.Add(&repeat);
    line.Add(&upper);
    CCharsReaderAll rest;
    CCharsReaderLength length(minimum, maximum);
    CCharsReaderAndNot notColon(&length, &colon);
    CCharsReaderEOF end;
    std::vector<CGObjectCharsReader*> readers = {&digits, &decimal, &strings, &filter, &upper,  &either,
                                                 &repeat, &tag,     &line,    &rest,   &length, &notColon,
                                                 &end,    &gCharsReaderNoLineBreakNoAt};

    // Every failed try of a scan is an exception: three starting points and
    // short scans keep a run short.
    const uint8_t scan = data[1] % 16;
    HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
    const auto textSize = static_cast<int32_t>(text.size());
    for (int32_t step = 0; step < 3; ++step) {
        input.SetPosition(textSize * step / 3);
        for (CGObjectCharsReader* reader : readers) {
            Checked(input, [&] { CheckLength(reader->Read(input)); });
            Checked(input, [&] { reader->SkipTo(input, scan); });
            Checked(input, [&] {
                CStr255_AC match;
                CheckLength(reader->ReadUpTo(input, scan, &match));
            });
            Checked(input, [&] { reader->SkipPast(input, scan); });
        }
        Checked(input, [&] { colon.ReadDecimal(input, minimum, maximum, rule, ',', 3, '.'); });
        Checked(input, [&] { colon.ReadScaledDecimal(input, minimum, maximum, rule, ',', 30, scale); });
        Checked(input, [&] { colon.ReadNumber(input, minimum, maximum); });
        Checked(input, [&] { colon.ReadLineBreak(input, maximum); });
        Checked(input, [&] { CheckLength(colon.ReadUpToLineBreak(input, maximum)); });
        Checked(input, [&] { CheckLength(colon.ReadUpToString(input, kStrings[2], maximum)); });
        const int32_t before = input.GetPosition();
        if (line.TryRead(input) && input.GetPosition() < before)
            std::abort();
    }

    // The value objects read texts of at most 255 bytes.
    const std::string valueText = text.substr(0, 255);
    CGObjectDouble number;
    number.SetValAsStdString(valueText);
    (void)number.GetValAsString();
    (void)number.GetLong();
    CGObjectDMYLong date;
    date.SetValAsStdString(valueText);
    (void)date.GetValAsString();
    CGObjectString<31> string;
    string.SetValAsStdString(valueText);
    (void)string.GetDouble();
    (void)string.GetDMYLong();
    (void)string.GetGOType();
    CGObjectLongLong big;
    big.SetValAsStdString(valueText);
    (void)big.GetDouble();
    return 0;
}

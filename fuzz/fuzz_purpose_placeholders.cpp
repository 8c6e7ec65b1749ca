// A purpose text and its placeholder table come from the entry's stored
// record, which may be damaged: any table over any text rendered for any
// valid date gives a text of at most 255 characters and at most six
// placeholders, and a well-formed table keeps every placeholder inside the
// rendered text. Input: 4 bytes of date, the 62-byte table as the entry
// stores it, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "UEintragDienste.h"
#include "UNumbers.h"
#include "UZweckEditText.h"

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
}

int16_t Int16At(const uint8_t* p) {
    int16_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Items in order, apart from each other and inside the text.
bool WellFormed(const TPlatzhalterListe& runs, size_t textLength) {
    int32_t end = 0;
    for (int16_t i = 0; i < runs.Anzahl; ++i) {
        const TPlatzhalter& r = runs.Eintraege[static_cast<size_t>(i)];
        if (r.Position < end || r.Laenge <= 0 || static_cast<size_t>(r.Position + r.Laenge) > textLength)
            return false;
        end = r.Position + r.Laenge;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitUNumbers();
    InitUZweckEditText();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 4 + 62;
    if (size < kHeader || size > kHeader + 255)
        return 0;
    const DMYLong date = MakeDMYLong(1900 + (data[0] | data[1] << 8) % 300, 1 + data[2] % 12, 1 + data[3] % 28);
    TPlatzhalterListe runs{};
    runs.Anzahl = Int16At(data + 4);
    for (size_t i = 0; i < runs.Eintraege.size(); ++i) {
        const uint8_t* r = data + 6 + 10 * i;
        TPlatzhalter& run = runs.Eintraege[i];
        run.Position = Int16At(r);
        run.Laenge = Int16At(r + 2);
        run.Code = Int16At(r + 4);
        std::memcpy(&run.Flags, r + 6, sizeof run.Flags);
    }
    const std::string text(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
    TPlatzhalterListe in = runs;
    in.Anzahl = std::max<int16_t>(0, std::min<int16_t>(in.Anzahl, kMaxPlatzhalter));
    const bool wellFormed = WellFormed(in, text.size());

    const std::string rendered = GetZweckRenderer()->Render(text, runs, date);
    Require(rendered.size() <= 255);
    Require(runs.Anzahl >= 0 && runs.Anzahl <= kMaxPlatzhalter);
    if (wellFormed)
        for (int16_t i = 0; i < runs.Anzahl; ++i) {
            const TPlatzhalter& r = runs.Eintraege[static_cast<size_t>(i)];
            Require(r.Position >= 0 && r.Laenge >= 0 && static_cast<size_t>(r.Position + r.Laenge) <= rendered.size());
        }
    return 0;
}

// The SEPA keyword lines of a purpose text ("EREF: ..." and the like), as
// statements deliver them, move into the entry's own fields; the keywords
// are the kernel's localized texts, asked through its purpose-field object.
#include <algorithm>
#include <utility>
#include <vector>

#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "USepaStichworte.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int16_t kPruefMeldungen = 2303;
constexpr int16_t kZweckFormatMeldung = 26;

std::string ErsetzeMarke(std::string text, std::string_view marke, std::string_view wert) {
    const size_t at = text.find(marke);
    if (at != std::string::npos)
        text.replace(at, marke.size(), wert);
    return text;
}

} // namespace

std::string TKontoeintrag::GetVerwendungszweckZeileMitTag(int16_t line, SepaStichwortTabelle* keywords,
                                                          int16_t& tag) {
    tag = 0;
    std::string text = GetTextLine(line, kTextLength, fVerwendungszweck);
    const size_t colon = text.find(": ");
    // A keyword has at least three characters before its ": ".
    if (colon == std::string::npos || colon < 3 || !keywords)
        return text;
    const int16_t number = keywords->TagNummer(std::string_view(text).substr(0, colon));
    if (number != 0) {
        tag = number;
        text.erase(0, colon + 2);
    }
    return text;
}

void TKontoeintrag::ExtractSepaTags() {
    SepaStichwortTabelle& keywords = GetSepaStichwortTabelle();
    // Everything is read first, so that a kernel failure leaves the entry
    // as it was.
    std::vector<std::pair<int16_t, std::string>> fields;
    std::string kept;
    const int16_t count = CountTextLines(kTextLength, fVerwendungszweck);
    for (int16_t i = 1; i <= count; ++i) {
        int16_t tag = 0;
        std::string rest = GetVerwendungszweckZeileMitTag(i, &keywords, tag);
        if (IsEintragSepaTag(tag)) {
            fields.emplace_back(tag, std::move(rest));
            continue;
        }
        if (!kept.empty())
            kept += '\r';
        kept += GetTextLine(i, kTextLength, fVerwendungszweck);
    }
    for (const auto& [tag, value] : fields)
        SetSepaFeld(tag, value);
    fVerwendungszweck = kept.substr(0, kTextLength);
}

bool CheckVerwendungszweckFormat(bool sepa, int16_t lines, int16_t width, std::string_view text,
                                 std::string& message) {
    message.clear();
    const std::string_view purpose = text.substr(0, kTextLength);
    if (lines <= 0)
        return true;
    bool fits = false;
    if (lines == 1 && sepa) {
        fits = SepaEinzeiligerText(purpose).size() <= static_cast<size_t>(std::max<int16_t>(width, 0));
    } else {
        fits = GetTextLine(static_cast<int16_t>(lines + 1), width, purpose).empty();
    }
    if (fits)
        return true;
    message = ErsetzeMarke(ErsetzeMarke(res::GetIndString(kPruefMeldungen, kZweckFormatMeldung), "^0",
                                        std::to_string(lines)),
                           "^1", std::to_string(width));
    return false;
}

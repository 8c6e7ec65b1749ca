#include "USystemGlue.h"

#include "cf/TextCharsets.h"
#include "cf/TextEncoding.h"
#include "ui/Attention.h"

int CompareStr255(std::string_view a, std::string_view b) {
    // Mac Roman decoding never fails: every byte has a character.
    const std::u16string wideA = cf::DecodeText(a.substr(0, 255), cf::Encoding::MacRoman).value_or(u"");
    const std::u16string wideB = cf::DecodeText(b.substr(0, 255), cf::Encoding::MacRoman).value_or(u"");
    return cf::CompareLocalizedText(wideA, wideB);
}

void RequestUserAttention() { ui::RequestAttention(); }

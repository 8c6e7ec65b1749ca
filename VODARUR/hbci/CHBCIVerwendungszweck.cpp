#include "CHBCIVerwendungszweck.h"

#include <string_view>

#include "UHBCIText.h"

namespace {

constexpr char kLineEnd = '\r';

bool IsBlankLine(std::string_view line)
{
    return line.find_first_not_of(' ') == std::string_view::npos;
}

} // namespace

void InsertPurposeLines(CHBCIElement& reporter, CHBCIElementListCore& lines, const char* text, int16_t maxLines,
                        uint8_t maxLineLength, void (*setLine)(CHBCIElement& line, const CStr255_AC& value))
{
    lines.SetMaximumCount(maxLines);
    if (text == nullptr)
        return;

    const std::size_t lineLength = maxLineLength == 0 ? 1 : maxLineLength;
    const char* rest = text;
    while (*rest != '\0') {
        // A line ends at a CR, at the end of the text or when it is full; a
        // CR right after a full line belongs to it, so that a text already
        // broken at the line length gives no empty lines in between.
        std::size_t counted = 0;
        while (counted + 1 < lineLength && rest[counted] != '\0' && rest[counted] != kLineEnd)
            ++counted;
        std::string_view line;
        std::size_t consumed = 0;
        if (rest[counted] == kLineEnd) {
            line = std::string_view(rest, counted);
            consumed = counted + 1;
        } else if (rest[counted] == '\0') {
            line = std::string_view(rest, counted);
            consumed = counted;
        } else {
            line = std::string_view(rest, counted + 1);
            consumed = counted + 1;
            if (rest[consumed] == kLineEnd)
                ++consumed;
        }

        // Full before the line is looked at: whatever is left is too much,
        // even when it would be blank.
        const int32_t held = lines.GetMemberCount();
        if (held >= maxLines) {
            CStr255_AC message = GetHBCIText(HBCIElementErr::kTextGroup, HBCIPurposeErr::kTextTooManyLines);
            ReplacePlaceholderNumber(message, held, "^0");
            reporter.ReportError(HBCIPurposeErr::kTooManyLines, CStr255_AC(), message);
            return;
        }

        if (!IsBlankLine(line)) {
            CHBCIElement* member = lines.NewFromPrototype();
            try {
                setLine(*member, CStr255_AC(line));
            } catch (...) {
                delete member;
                throw;
            }
            lines.AppendMember(member);
        }
        rest += consumed;
    }
}

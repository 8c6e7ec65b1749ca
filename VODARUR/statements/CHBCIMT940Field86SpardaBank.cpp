/*
 * Reads purpose texts in which SEPA tags may stand anywhere and be split by a line break.
 * ParseSEPATags looks at the first two purpose lines for a posting text and the rest of a name,
 * then hands the remaining lines to ParseSEPATagsFrom, which joins them into one text and cuts it
 * at each identifier that ReadSplitTagId recognises. Posting text and name are stored only after
 * the tags were read without failure. The two ResolveCounterAccount methods cover entries without
 * such tags, taking the posting text from ?32 or the name from a free-text line, before the base
 * class goes on.
 */
#include "CHBCIMT940Field86SpardaBank.h"

#include <array>
#include <memory>
#include <string>

#include "CGOInterface.h"
#include "HBCISecByteBlockStream.h"

namespace {

constexpr tGOType k8632 = GOType("8632");
constexpr tGOType k86UNMT940Field86SpardaBank = GOType("86UN");
constexpr tGOType kNameMT940Field86SpardaBank = GOType("name");
constexpr tGOType kButeMT940Field86SpardaBank = GOType("bute");
constexpr tGOType kValuMT940Field86SpardaBank = GOType("valu");
constexpr tGOType k86fvMT940Field86SpardaBank = GOType("86fv");
constexpr tGOType k86lvMT940Field86SpardaBank = GOType("86lv");
constexpr tGOType k8633 = GOType("8633");
constexpr tGOType kSVWZSpardaBank = GOType("SVWZ");
constexpr tGOType kSE86MT940Field86SpardaBank = GOType("SE86");
constexpr std::size_t kMaxValue = 255;

// Reads one tag identifier and its "+" at `at`, the characters of the
// line-break text passed over inside it; before it (for tags after the
// first) and after it one line break or one blank may stand. More than one
// line break in all is no identifier. On success `end` is behind it.
bool ReadSplitTagId(const std::string& text, std::size_t at, const std::string& lineBreak, bool separatorBefore,
                    std::size_t& end, CStr255_AC& id)
{
    // Counts the breaks before and after the identifier; those inside it are counted per
    // candidate, and the two together may not exceed one.
    int breaks = 0;
    const auto skipSeparator = [&](std::size_t& q) {
        // At the end of the text q equals its size, which compare accepts and answers with no
        // match.
        if (!lineBreak.empty() && text.compare(q, lineBreak.size(), lineBreak) == 0) {
            q += lineBreak.size();
            ++breaks;
        } else if (q < text.size() && text[q] == ' ') {
            ++q;
        }
    };
    const auto isBreakChar = [&](char c) { return lineBreak.find(c) != std::string::npos; };
    std::size_t start = at;
    if (separatorBefore)
        skipSeparator(start);
    for (int32_t index = 1; index <= SEPATagCatalogue::kCount; ++index) {
        const std::string wanted = std::string(SEPATagCatalogue::IdOf(index).View()) + "+";
        std::size_t q = start;
        int inside = 0;
        bool matched = true;
        for (std::size_t c = 0; c < wanted.size(); ++c) {
            // A break before the first letter is the separator's business, hence c > 0. In "SV",
            // line break, "WZ+" the break is passed over before the "W" and counted once, however
            // many characters it has.
            if (c > 0 && q < text.size() && isBreakChar(text[q])) {
                ++inside;
                while (q < text.size() && isBreakChar(text[q]))
                    ++q;
            }
            if (q >= text.size() || text[q] != wanted[c]) {
                matched = false;
                break;
            }
            ++q;
        }
        if (!matched)
            continue;
        const int before = breaks;
        skipSeparator(q);
        if (inside + breaks > 1) {
            // The next identifier is tried from the same start, so the breaks counted behind this
            // one must be taken back.
            breaks = before;
            continue;
        }
        end = q;
        id = SEPATagCatalogue::IdOf(index);
        return true;
    }
    return false;
}

bool StartsWithSEPA(std::string_view text)
{
    return text.starts_with("SEPA-") || text.starts_with("SEPA ");
}

CStr255_AC TrimmedMT940Field86SpardaBank(CStr255_AC text)
{
    CPascalStr_AC::Trim(text);
    return text;
}

} // namespace

bool CHBCIMT940Field86SpardaBank::ResolveCounterAccount()
{
    // Without purpose lines these banks put the posting text into ?32.
    for (int32_t index = 1; index <= CountChildren(); ++index) {
        const CGObjectTree* child = GetChild(index);
        if (child->GetClass() != k8632)
            continue;
        // With purpose lines present ?32 keeps its normal role. Without them its text moves to the
        // posting text, and the name is cleared so that the same text does not stand as
        // counter-party.
        if (GetLong(k86fvMT940Field86SpardaBank) == 0) {
            SetString(kNameMT940Field86SpardaBank, CStr255_AC());
            SetString(kButeMT940Field86SpardaBank, TrimmedMT940Field86SpardaBank(child->GetValAsString(kValuMT940Field86SpardaBank)));
        }
        break;
    }
    return CHBCIMT940Field86::ResolveCounterAccount();
}

bool CHBCIMT940Field86SpardaBank::ResolveCounterAccountInLines()
{
    // A single child is left alone. Otherwise the first free-text line becomes the name if it can
    // be one, and is deleted so that the base class does not read it again as purpose.
    if (CountChildren() > 1 && GetChild(1)->IsKindOf(k86UNMT940Field86SpardaBank)) {
        CGObjectTree* first = GetChild(1);
        const CStr255_AC text = TrimmedMT940Field86SpardaBank(static_cast<const CGObjectTree*>(first)->GetValAsString(kValuMT940Field86SpardaBank));
        if (ClassifyNameLine(text) == 2) {
            SetString(kNameMT940Field86SpardaBank, text);
            delete first;
        }
    }
    return CHBCIMT940Field86::ResolveCounterAccountInLines();
}

bool CHBCIMT940Field86SpardaBank::BreakPurposeText() const
{
    return false;
}

bool CHBCIMT940Field86SpardaBank::ParseSEPATags()
{
    try {
        const int32_t f = GetLong(k86fvMT940Field86SpardaBank);
        if (f == 0 || !IsPurposeLineAt(f))
            return false;
        const CStr255_AC first = static_cast<const CGObjectTree*>(GetChild(f))->GetValAsString(kValuMT940Field86SpardaBank);
        CStr255_AC posting;
        CStr255_AC name;
        int32_t from = f;
        // With the posting text in the first line the tags start in the second. If it stands in
        // the second line, the first holds the rest of the name and the tags start in the third.
        // With neither, the tags must start in the first line itself.
        if (StartsWithSEPA(first.View())) {
            posting = first;
            CPascalStr_AC::TrimRight(posting);
            from = f + 1;
        } else {
            if (!IsPurposeLineAt(f + 1))
                return false;
            const CStr255_AC second = static_cast<const CGObjectTree*>(GetChild(f + 1))->GetValAsString(kValuMT940Field86SpardaBank);
            if (StartsWithSEPA(second.View())) {
                posting = TrimmedMT940Field86SpardaBank(second);
                bool has32 = false;
                bool has33 = false;
                for (int32_t index = 1; index <= CountChildren(); ++index) {
                    has32 = has32 || GetChild(index)->GetClass() == k8632;
                    has33 = has33 || GetChild(index)->GetClass() == k8633;
                }
                // The first line continues a name only if ?32 began one and no ?33 has already
                // continued it.
                if (!has32 || has33)
                    return false;
                // The rest of a long name stands in the first line.
                CStr255_AC rest = first;
                CPascalStr_AC::ReduceLeadingBlanks(rest);
                CPascalStr_AC::TrimRight(rest);
                name = CStr255_AC::Concat(GetValAsString(kNameMT940Field86SpardaBank), rest);
                from = f + 2;
            }
        }
        const bool found = ParseSEPATagsFrom(from);
        // Stored only now, so a text that turns out not to hold tags leaves posting text and name
        // as they were.
        if (found) {
            if (!posting.IsEmpty())
                SetString(kButeMT940Field86SpardaBank, posting);
            if (!name.IsEmpty())
                SetString(kNameMT940Field86SpardaBank, name);
        }
        return found;
    } catch (const CException_AC&) {
        return false;
    }
}

bool CHBCIMT940Field86SpardaBank::ParseSEPATagsFrom(int32_t first)
{
    try {
        const int32_t last = GetLong(k86lvMT940Field86SpardaBank);
        if (last < first)
            return false;
        const std::unique_ptr<TempHBCISecByteBlockStream> stream = PurposeLinesAsStream(first, last, true);
        if (!stream)
            return false;
        const std::string text(reinterpret_cast<const char*>(stream->GetBuffer()),
                               static_cast<std::size_t>(stream->GetSize()));
        const std::string lineBreak(LineSeparator().View());
        std::size_t position = 0;
        CStr255_AC id;
        if (!ReadSplitTagId(text, 0, lineBreak, false, position, id))
            return false;
        CHBCISWIFTParser& parser = *GetParserOrFail();
        for (;;) {
            // The added "_" brings a three-letter identifier to the four characters of a code, as
            // in "BIC_".
            const tGOType code = GOTypeFromString(CStr255_AC::ConcatChar(id, '_'));
            // A tag already stored makes this a second one with the same identifier; the error
            // ends the reading with false.
            if (GetPointer(code) != 0)
                ThrowACError(ReaderErr::kNoMatch);
            std::unique_ptr<CGObject> made(CreateGObject(parser.GetObjectFactoryID(), code, nullptr));
            auto* tag = dynamic_cast<CHBCIMT940Field86SEPATag*>(made.get());
            if (tag == nullptr)
                ThrowACMemFullError();
            made.release();
            SetAutoObject(code, tag);
            tag->SetObject(kSE86MT940Field86SpardaBank, this);
            // The value runs up to the next identifier or the end.
            std::size_t valueEnd = position;
            std::size_t next = std::string::npos;
            CStr255_AC nextId;
            // Tries an identifier at each position, its separator included, so the separator does
            // not end up in the value. In "EREF+123 KREF+4" the value starts at 5, the blank at 8
            // begins the next identifier, and the value is "123"; reading goes on at 14.
            for (; valueEnd < text.size(); ++valueEnd)
                if (ReadSplitTagId(text, valueEnd, lineBreak, true, next, nextId))
                    break;
            // Checked before the line breaks are taken out, so their characters count as well.
            if (valueEnd - position > kMaxValue)
                ThrowACError(ReaderErr::kNoMatch);
            std::string value = text.substr(position, valueEnd - position);
            // Line breaks fall out of the value, except in SVWZ when the lines are to be kept
            // apart.
            if (!(code == kSVWZSpardaBank && GetBool(GOType("lins"))) && !lineBreak.empty())
                for (std::size_t at = value.find(lineBreak); at != std::string::npos; at = value.find(lineBreak, at))
                    value.erase(at, lineBreak.size());
            CStr255_AC piece{std::string_view(value)};
            if (!TakeAccountFromPurposeText(code, piece)) {
                TempHBCISecByteBlockStream tagText(256, 256);
                tagText.WritePString(piece);
                // Back to the start, since Parse reads from the current position.
                tagText.SetPosition(0);
                tag->Parse(tagText);
            }
            if (valueEnd >= text.size())
                break;
            // An identifier at the very end puts position at the text's size; the next round then
            // stores an empty value and stops.
            position = next;
            id = nextId;
        }
        return true;
    } catch (const CException_AC&) {
        return false;
    }
}

int32_t CHBCIMT940Field86SpardaBank::ClassifyNameLine(const CStr255_AC& text)
{
    static constexpr std::array<const char*, 12> kNotNames = {
        "ZS/RE.ABSCHLUSS", "DIVIDENDE", "BAREINZAHLUNG", "GA NR", "GESCH", "RECHNUNGSABSCHL",
        "LOSGEWINN",       "EC ",       "UMBUCHUNG",     "GUTSCHRIFT", "EC-", "SCHECK"};
    CStr255_AC upper = text;
    CPascalStr_AC::UpperCase(upper);
    const std::string_view view = upper.View();
    // Only the beginning counts here, so a name that merely contains one of these words is still
    // accepted.
    for (const char* start : kNotNames)
        if (view.starts_with(start))
            return 0;
    // One leading digit is enough to refuse the line.
    if (!view.empty() && view[0] >= '0' && view[0] <= '9')
        return 0;
    if (ContainsWord(upper, CStr255_AC("GAA")))
        return 0;
    return 2;
}

/*
 * Turns 'TAGs' resources into tag entries and looks them up by text or by number. ParseTagResource
 * decodes the bytes, ReadTagEntries loads and releases the resource around it, and ReadTags fills
 * the sorted list. List texts and looked-up texts both pass through TagLookupForm, so that a
 * search compares like with like.
 */
#include "UTagtextList.h"

#include <vector>

#include "UFailure.h"
#include "UKeyGridView.h"
#include "UNumbers.h"
#include "USystemGlue.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TTagText, TMAObject)
MA_DEFINE_CLASS(TTagtextList, TSortedList)

namespace {

constexpr uint32_t kTagResourceType = 0x54414773; // 'TAGs'

// The second cut keeps the result within 51 characters even if upper-casing lengthens the text.
std::string TagLookupForm(std::string_view text) {
    return UpperCaseMacRoman(text.substr(0, kTagTextMaxLength)).substr(0, kTagTextMaxLength);
}

// The wanted text is the left operand, so the sign means the same as in Compare; a search that
// ordered differently from the sort would miss entries.
int16_t CompareTagWithText(TMAObject* element, void* userData) {
    const auto* wanted = static_cast<const std::string*>(userData);
    const int c = CompareStr255(*wanted, static_cast<TTagText*>(element)->fText);
    return static_cast<int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0);
}

} // namespace

void TTagText::InitTagText(int16_t tag, std::string_view text) {
    fTag = tag;
    fText.assign(text.substr(0, kTagTextMaxLength));
}

int16_t TTagtextList::Compare(TMAObject* a, TMAObject* b) {
    const int c = CompareStr255(static_cast<TTagText*>(a)->fText, static_cast<TTagText*>(b)->fText);
    return static_cast<int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0);
}

void TTagtextList::InitTagtextList() { InitSortedList(); }

int16_t TTagtextList::FindTag(std::string_view text) {
    std::string wanted = TagLookupForm(text);
    auto* found = static_cast<TTagText*>(SearchElement(&CompareTagWithText, &wanted));
    return found ? found->fTag : -1;
}

// The list is sorted by text, so a tag needs a walk from item 1; of several words with one tag,
// the first in collation order is given, upper-cased.
void TTagtextList::GetTagText(int16_t tag, std::string& text) {
    text.clear();
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* item = static_cast<TTagText*>(At(i));
        if (item->fTag == tag) {
            text = item->fText;
            return;
        }
    }
}

// Appends to the entries. For the bytes 00 01 00 1E 02 and two letters the tag is 30 and the text
// ends at 7, so the position is padded to 8; a missing pad byte after the last entry is accepted.
bool ParseTagResource(const uint8_t* data, int32_t length, std::vector<TagEntry>& entries) {
    if (length < 2)
        return false;
    const int16_t count = static_cast<int16_t>((data[0] << 8) | data[1]);
    int32_t at = 2;
    for (int16_t i = 0; i < count; ++i) {
        if (at + 3 > length)
            return false;
        TagEntry entry;
        entry.tag = static_cast<int16_t>((data[at] << 8) | data[at + 1]);
        const int32_t textLength = data[at + 2];
        if (at + 3 + textLength > length)
            return false;
        entry.text.assign(reinterpret_cast<const char*>(data + at + 3), static_cast<size_t>(textLength));
        entries.push_back(std::move(entry));
        at += 3 + textLength;
        if (at % 2 != 0)
            ++at;
    }
    return true;
}

namespace {
// The entries of 'TAGs' `id`; raises when the resource is missing. The
// resource is released on every path: the entries are copied out first.
bool ReadTagEntries(int16_t id, std::vector<TagEntry>& entries) {
    mm::Handle tags = res::GetResource(kTagResourceType, id);
    if (!tags) {
        const int32_t error = res::ResError();
        Failure(error ? error : res::resNotFound, 0);
    }
    // Locked while the parser reads through the raw pointer, then put back into its earlier state.
    const uint8_t state = mm::HGetState(tags);
    mm::HLock(tags);
    const bool whole = ParseTagResource(reinterpret_cast<const uint8_t*>(*tags), mm::GetHandleSize(tags), entries);
    mm::HSetState(tags, state);
    res::ReleaseResource(tags);
    return whole;
}
} // namespace

std::string GetTAGsText(int16_t tag, int16_t id) {
    std::vector<TagEntry> entries;
    ReadTagEntries(id, entries);
    for (const TagEntry& entry : entries)
        if (entry.tag == tag)
            return entry.text;
    return {};
}

void TTagtextList::ReadTags(int16_t id) {
    std::vector<TagEntry> entries;
    const bool whole = ReadTagEntries(id, entries);
    // The entries before a fault are inserted first; only then does a short resource raise.
    for (const TagEntry& entry : entries) {
        auto* item = new TTagText();
        item->InitTagText(entry.tag, TagLookupForm(entry.text));
        Insert(item);
    }
    if (!whole)
        Failure(res::mapReadErr, 0);
}

bool TextToBoolean(std::string_view text, bool& value, TTagtextList* tags) {
    if (text.empty()) {
        value = false;
        return true;
    }
    // A tag other than 30 or 31 does not end the reading: "1" with tag 12 is still true as a
    // number.
    if (tags) {
        const int16_t tag = tags->FindTag(text);
        if (tag == kTagFalse || tag == kTagTrue) {
            value = tag == kTagTrue;
            return true;
        }
    }
    int16_t number = 0;
    if (StringToInteger(text, number) && (number == 0 || number == 1)) {
        value = number == 1;
        return true;
    }
    return false;
}

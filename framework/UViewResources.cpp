/*
 * Builds view trees from the bytes of a resource and opens windows from them. ReadViewResource
 * walks the records with one shared position, picks a superview for each and asks the creator to
 * make the view; an include record goes back through the creator for another resource.
 * ReadViewRecord turns a single record into an object and lets that object read its own fields,
 * which moves the position on. Short data and unknown classes are raised through Failure, and the
 * catch blocks free what was built before passing the failure on.
 */
#include "UViewResources.h"

#include <algorithm>
#include <string>
#include <vector>

#include "UFailure.h"
#include "UMacApp.h"
#include "UObject.h"
#include "UView.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

namespace {

int32_t ReadBE32UViewResources(const uint8_t* p) {
    // The bytes are widened to unsigned first, since shifting a set top bit into a signed int
    // would overflow.
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 8) | p[3]);
}
int16_t ReadBE16UViewResources(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

// Stored: vertical determiner in bits 7 to 5, horizontal in 4 to 2, shown
// bit 1, enabled bit 0; the readers want them the other way round.
uint8_t ConvertViewFlags(uint8_t stored) {
    // Stored 0x2B holds vertical 1, horizontal 2, shown and enabled. It becomes 1 + (2 << 3) +
    // 0x40 + 0x80 = 0xD1.
    return static_cast<uint8_t>(((stored >> 5) & 7) | (((stored >> 2) & 7) << 3) | ((stored & 2) ? 0x40 : 0) |
                                ((stored & 1) ? 0x80 : 0));
}

constexpr uint32_t kIncludeType = ui::FourCC("incl");
constexpr uint32_t kOffsetIncludeType = ui::FourCC("inc@");

// The superview a record names, starting at the view made last.
TView* FindNamedSuperView(uint32_t identifier, TView* lastView, TView* root) {
    // Searches upward first, so when identifiers repeat, the nearest enclosing view wins over one
    // elsewhere in the tree.
    for (TView* v = lastView; v; v = v->fSuperView)
        if (v->fIdentifier == identifier)
            return v;
    if (!root)
        return nullptr;
    if (TView* found = (lastView ? lastView : root)->FindSubView(identifier))
        return found;
    // A sibling branch of the last view: the whole tree.
    return root->FindSubView(identifier);
}

// Help numbers after the class name: "Name:list.item" or "Name:list".
void ParseHelpNumbers(const std::string& text, int16_t& list, int16_t& item) {
    // Reads leading digits and stops at the first other character, so "12a" gives 12 and text
    // without leading digits gives 0. Checking the cap at each digit also keeps a long number from
    // overflowing: "40000" gives 32767.
    auto number = [](const std::string& digits) {
        int32_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + (c - '0');
            if (value > 32767)
                return int16_t{32767};
        }
        return static_cast<int16_t>(value);
    };
    if (text.empty())
        return;
    const size_t point = text.find('.');
    if (point == std::string::npos) {
        // Without a point the item keeps the value the caller gave it.
        list = number(text);
        return;
    }
    list = number(text.substr(0, point));
    item = number(text.substr(point + 1));
}

} // namespace

void AdvanceStreamPtr(int32_t& position, int32_t n) { position += n + (n & 1); }

void SkipFieldsAndString(const uint8_t* data, int32_t length, int32_t& position, int32_t fixedSize) {
    // One byte beyond the fixed part must be there, or the length byte read next would lie outside
    // the data.
    if (!data || position < 0 || fixedSize < 0 || length - position < fixedSize + 1)
        Failure(-192, 0);
    const int32_t textLength = data[position + fixedSize];
    if (length - position < fixedSize + 1 + textLength)
        Failure(-192, 0);
    // A fixed part of 30 with 4 characters takes 30 + 1 + 4 = 35 bytes, so the position moves by
    // 36.
    AdvanceStreamPtr(position, fixedSize + 1 + textLength);
    // A last record may lack its pad byte: the stream ends at the data's end.
    position = std::min(position, length);
}

TView* ReadViewRecord(TEvtHandler* document, TView* superview, const uint8_t* data, int32_t length,
                      int32_t& position) {
    // Both the fixed part and the length byte after it must fit before either is read; the text
    // itself is checked once its length is known.
    if (!data || position < 0 || length - position < kViewRecordFixedPart + 1)
        Failure(-192, 0);
    const uint8_t* record = data + position;
    const int32_t textLength = record[kViewRecordFixedPart];
    if (length - position < kViewRecordFixedPart + 1 + textLength)
        Failure(-192, 0);
    const std::string classText(reinterpret_cast<const char*>(record + kViewRecordFixedPart + 1),
                                static_cast<size_t>(textLength));
    int16_t helpList = -1, helpItem = 0;
    TMAObject* object = nullptr;
    // An empty name selects the class by the four-byte view type at offset 26; otherwise the text
    // names it. "Name:128.5" gives class Name, help list 128 and item 5.
    if (classText.empty()) {
        object = NewObjectFromViewType(static_cast<uint32_t>(ReadBE32UViewResources(record + 26)));
    } else {
        const size_t colon = classText.find(':');
        const std::string className = classText.substr(0, colon);
        if (colon != std::string::npos)
            ParseHelpNumbers(classText.substr(colon + 1), helpList, helpItem);
        object = CreateObjectByClassName(className);
        // Only a class that is not registered gets this error and has its name put in the alert
        // text. A registered class that produced no object falls through to FailNil.
        if (!object && !FindClassByName(className)) {
            gExtraAlertText = className;
            Failure(kUnregisteredClassError, 0);
        }
    }
    auto* view = dynamic_cast<TView*>(object);
    if (object && !view)
        object->Free(); // a registered class that is no view
    FailNil(view);
    // A window whose reader fails has freed itself; other views are freed
    // here.
    const bool freesItself = dynamic_cast<TWindow*>(view) != nullptr;
    try {
        view->InitFromResource(document, superview, data, length, position);
    } catch (...) {
        if (!freesItself)
            view->Free();
        throw;
    }
    // Once reading has succeeded, a window no longer frees itself, so from here a failure frees
    // any kind of view.
    try {
        view->fHelpList = helpList;
        view->fHelpItem = helpItem;
        view->AttachHIView();
    } catch (...) {
        view->Free();
        throw;
    }
    return view;
}

TView* ReadViewResource(TEvtHandler* creator, TEvtHandler* document, TView* superview, int16_t resourceId,
                        VPoint offset) {
    mm::Handle resource = res::GetResource(res::MakeResType("view"), resourceId);
    FailNilResource(resource);
    // A copy of our own: records are converted in place and the reader may
    // read further resources meanwhile.
    const auto* bytes = reinterpret_cast<const uint8_t*>(*resource);
    std::vector<uint8_t> data(bytes, bytes + mm::GetHandleSize(resource));
    res::ReleaseResource(resource);
    if (data.size() < 2)
        Failure(-192, 0);
    const int32_t length = static_cast<int32_t>(data.size());
    // The first two bytes hold the record count; with zero or a negative count the loop does not
    // run and the result is nil.
    const int16_t count = ReadBE16UViewResources(data.data());
    int32_t position = 2;
    TView* first = nullptr;
    TView* lastView = superview;
    // root is the tree searched for named superviews, and given is the parent for records that
    // name none. Both start as the caller's superview; without one, root becomes the first view
    // made that has no superview, and given stays nil unless the first view is a window.
    TView* root = superview;
    TView* given = superview;
    uint32_t lastIdentifier = kNoIdentifier;
    TView* chosen = superview;
    try {
        for (int16_t i = 1; i <= count; ++i) {
            if (length - position < kViewRecordFixedPart)
                Failure(-192, 0);
            uint8_t* record = data.data() + position;
            // Done once per record, before the creator sees it, since converting the byte a second
            // time would scramble it.
            record[24] = ConvertViewFlags(record[24]);
            const uint32_t identifier = static_cast<uint32_t>(ReadBE32UViewResources(record));
            if (identifier == kNoIdentifier)
                chosen = given;
            else if (identifier != lastIdentifier)
                chosen = FindNamedSuperView(identifier, lastView, root);
            lastIdentifier = identifier;

            const uint32_t type = static_cast<uint32_t>(ReadBE32UViewResources(record + 26));
            TView* made = nullptr;
            if (type == kIncludeType || type == kOffsetIncludeType) {
                const int32_t size = type == kIncludeType ? kIncludeRecordSize : kOffsetIncludeRecordSize;
                if (length - position < size)
                    Failure(-192, 0);
                // Both include kinds hold the resource number at offset 30. The longer one adds a
                // vertical offset at 32 and a horizontal one at 36, which makes its 40 bytes.
                const int16_t includeId = ReadBE16UViewResources(record + 30);
                const VPoint includeOffset =
                    type == kIncludeType ? VPoint{} : VPoint{ReadBE32UViewResources(record + 32), ReadBE32UViewResources(record + 36)};
                made = creator->CreateViewsFromResource(document, chosen, includeId, includeOffset);
                position += size;
            } else {
                // The position goes by reference and is moved past the record by the reading;
                // includes are stepped over by their fixed size instead.
                made = creator->CreateViewFromRecord(document, chosen, data.data(), length, position);
            }
            lastView = made;
            // A nil view ends the reading without a failure, and the views made so far are still
            // returned.
            if (!made)
                break;
            // Moves just the direct children of given; deeper views keep their place relative to
            // their parent. This comes before given can change below, so a window made first is
            // not shifted itself.
            if ((offset.v != 0 || offset.h != 0) && given && made->fSuperView == given)
                made->MoveTo(made->fLocation.h + offset.h, made->fLocation.v + offset.v, false);
            if (i == 1) {
                first = made;
                if (!superview && dynamic_cast<TWindow*>(made))
                    given = made;
            }
            if (!root && !made->fSuperView)
                root = made;
        }
    } catch (...) {
        if (first)
            first->Free();
        throw;
    }
    // Sizes are adjusted after the last record, when the subviews are in place.
    if (first)
        first->AdjustSize();
    return first;
}

TWindow* NewWindowFromViewResource(int16_t resourceId, TEvtHandler* document) {
    // With neither a target nor an application there is no handler to ask, and the call fails.
    TEvtHandler* creator = gTarget ? gTarget : gApplication;
    if (!creator)
        Failure(-108, 0);
    TView* first = creator->CreateViewsFromResource(document, nullptr, resourceId, VPoint{});
    auto* window = dynamic_cast<TWindow*>(first);
    if (!window) {
        if (first)
            first->Free();
        return nullptr;
    }
    try {
        if (window->fWindow) {
            const cg::Rect content = ui::GetWindowContentBounds(window->fWindow);
            window->Resize(static_cast<int32_t>(content.size.width), static_cast<int32_t>(content.size.height), false);
        }
        // A tag that matches no subview leaves the window's target as it was.
        if (window->fWindowTag != kNoIdentifier)
            if (TView* target = window->FindSubView(window->fWindowTag))
                window->SetTargetView(target, false);
        // Called last, so that an override finds the window already sized and its target set. A
        // failure in it still frees the window.
        window->ViewsCreated(resourceId);
    } catch (...) {
        window->Free();
        throw;
    }
    return window;
}

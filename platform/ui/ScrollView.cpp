/*
 * Keeps one state record per scroll view and carries changes in both directions between the
 * content view and the Qt scroll bars. Changes of information or frame reach ScrollViewHandler and
 * then Relayout, whose LayoutOnce questions the content, places content and bars, and copies the
 * content's numbers into the bars. The other way, a bar's value change runs through UserMovedBar
 * and goes to the content as a scroll request. The settingBars flag keeps the first direction from
 * setting off the second, and busy keeps layouts from nesting. In the two-element arrays index 0
 * is vertical and index 1 horizontal.
 */
#include "ui/ScrollView.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <map>

#include "ui/Theme.h"

namespace ui {
namespace {

struct ScrollState {
    uint32_t options = 0;
    bool autoHide = false;
    HIViewRef bars[2] = {nullptr, nullptr}; // vertical, horizontal
    QScrollBar* widgets[2] = {nullptr, nullptr};
    // While busy is set, a layout is running for this view; a request made in that time only sets
    // again, and Relayout picks it up afterwards.
    bool busy = false;
    bool again = false;
    bool settingBars = false;
    // What the content said last.
    cg::Size image;
    cg::Size viewSize;
    cg::Point origin;
};

// Entries of a std::map stay where they are when others are added or removed, so a ScrollState
// pointer holds until its own scroll view is erased.
std::map<HIViewRef, ScrollState>& StatesScrollView() {
    static std::map<HIViewRef, ScrollState> states;
    return states;
}

// Leads from a bar to its scroll view, and membership here is also what makes a view count as a
// bar.
std::map<HIViewRef, HIViewRef>& BarOwners() {
    static std::map<HIViewRef, HIViewRef> owners;
    return owners;
}

ScrollState* StateOfScrollView(HIViewRef view) {
    auto it = StatesScrollView().find(view);
    return it == StatesScrollView().end() ? nullptr : &it->second;
}

HIViewRef ContentOf(HIViewRef scrollView) {
    for (HIViewRef sub : HIViewGetSubviews(scrollView))
        if (GetControlKind(sub) != kControlKindScrollBar)
            return sub;
    return nullptr;
}

float BarWidth() {
    const int16_t width = ThemeScrollBarWidth();
    return width > 0 ? width : 15.0f;
}

void SendScrollTo(HIViewRef content, cg::Point origin) {
    auto event = NewEvent(kEventClassScrollable, kEventScrollableScrollTo);
    event->Set(kEventParamScrollOrigin, typeHIPoint, origin);
    SendEventToEventTargetWithoutPropagation(event, HIViewGetEventTarget(content));
}

void LayoutOnce(HIViewRef scrollView, ScrollState& s) {
    const HIViewRef content = ContentOf(scrollView);
    bool have = false;
    if (content) {
        auto info = NewEvent(kEventClassScrollable, kEventScrollableGetInfo);
        if (SendEventToEventTargetWithoutPropagation(info, HIViewGetEventTarget(content)) == noErr) {
            cg::Size line;
            have = info->Get(kEventParamImageSize, typeHISize, s.image) == noErr &&
                   info->Get(kEventParamViewSize, typeHISize, s.viewSize) == noErr &&
                   info->Get(kEventParamScrollOrigin, typeHIPoint, s.origin) == noErr;
            // The line size is optional: without it the bars keep their single step and the layout
            // still counts as answered.
            if (have && info->Get(kEventParamLineSize, typeHISize, line) == noErr)
                for (int d = 0; d < 2; ++d)
                    if (s.widgets[d])
                        s.widgets[d]->setSingleStep(std::max(1, static_cast<int>(d == 0 ? line.height : line.width)));
        }
    }
    // A missing or partial answer may already have overwritten some of the fields, so all three
    // are cleared; the ranges below then come out as 0.
    if (!have) {
        s.image = s.viewSize = cg::Size{};
        s.origin = cg::Point{};
    }
    const bool exceeds[2] = {s.image.height > s.viewSize.height, s.image.width > s.viewSize.width};
    const cg::Rect frame = HIViewGetFrame(scrollView);
    const float bar = BarWidth();
    // A bar shorter than its two arrows cannot scroll: one line of text a
    // little taller than a field's text area gets none of its own.
    const bool room[2] = {frame.size.height >= 2 * bar, frame.size.width >= 2 * bar};
    // Without auto-hide a bar shows whatever the content answered; with it, a failed answer hides
    // the bar too.
    bool show[2];
    for (int d = 0; d < 2; ++d)
        show[d] = s.bars[d] && (!s.autoHide || (have && exceeds[d] && room[d]));
    // A shown bar takes its width from the other direction: a 200 by 100 frame with 15 wide bars,
    // both shown, leaves the content 185 by 85, puts the vertical bar at x 185 and the horizontal
    // one at y 85, and leaves the 15 by 15 corner empty.
    const float width = std::max(0.0f, frame.size.width - (show[0] ? bar : 0));
    const float height = std::max(0.0f, frame.size.height - (show[1] ? bar : 0));
    if (content) {
        // The frame is set only when it differs, since a new frame can make the content report a
        // change and so ask for one more round.
        const cg::Rect old = HIViewGetFrame(content);
        if (old.origin.x != 0 || old.origin.y != 0 || old.size.width != width || old.size.height != height)
            HIViewSetFrame(content, cg::Rect{{0, 0}, {width, height}});
    }
    const cg::Rect barFrames[2] = {cg::Rect{{frame.size.width - bar, 0}, {bar, height}},
                                   cg::Rect{{0, frame.size.height - bar}, {width, bar}}};
    const float values[2] = {s.origin.y, s.origin.x};
    // A bar's value is the content's origin, so its range is what does not fit: an image 500 high
    // in a view 200 high gives 0 to 300 with a page step of 200. An image smaller than the view
    // gives a negative number, which is raised to 0 below.
    const float ranges[2] = {s.image.height - s.viewSize.height, s.image.width - s.viewSize.width};
    const float pages[2] = {s.viewSize.height, s.viewSize.width};
    for (int d = 0; d < 2; ++d) {
        if (!s.bars[d])
            continue;
        HIViewSetFrame(s.bars[d], barFrames[d]);
        // Changing the range or value makes the Qt bar emit valueChanged, which calls
        // UserMovedBar; the flag makes it return, so the layout's own numbers are not sent back as
        // a scroll.
        s.settingBars = true;
        s.widgets[d]->setGeometry(0, 0, static_cast<int>(std::lround(barFrames[d].size.width)),
                                  static_cast<int>(std::lround(barFrames[d].size.height)));
        // The range goes in before the value because a Qt bar cuts its value to the current range:
        // with the old range 0 to 100, a new value of 250 would end as 100.
        s.widgets[d]->setRange(0, std::max(0, static_cast<int>(std::lround(ranges[d]))));
        s.widgets[d]->setPageStep(std::max(1, static_cast<int>(std::lround(pages[d]))));
        s.widgets[d]->setValue(static_cast<int>(std::lround(values[d])));
        s.settingBars = false;
        // The event goes out on a real change only, and after the view has been switched, so a
        // handler that asks finds the new visibility.
        if (HIViewIsVisible(s.bars[d]) != show[d]) {
            HIViewSetVisible(s.bars[d], show[d]);
            auto changed = NewEvent(kEventClassControl, kEventControlVisibilityChanged);
            HIViewRef barView = s.bars[d];
            changed->Set(kEventParamDirectObject, typeHIViewRef, barView);
            SendEventToEventTargetWithoutPropagation(changed, HIViewGetEventTarget(barView));
        }
    }
}

// The content and the bars answer each other's changes: layouts asked for
// while one runs are done after it, a few rounds at most.
void Relayout(HIViewRef scrollView) {
    ScrollState* s = StateOfScrollView(scrollView);
    if (!s)
        return;
    if (s->busy) {
        s->again = true;
        return;
    }
    s->busy = true;
    // A first round may show the vertical bar, which narrows the content; if the content then
    // reports a new height, again is set and the second round lays out with the new numbers. The
    // limit ends the case where each round undoes the last.
    for (int round = 0; round < 4; ++round) {
        s->again = false;
        LayoutOnce(scrollView, *s);
        // The layout sends events whose handlers may destroy the scroll view, so the state is
        // looked up again before its flags are touched.
        s = StateOfScrollView(scrollView);
        if (!s || !s->again)
            break;
    }
    if (s)
        s->busy = false;
}

OSStatus ScrollViewHandler(EventHandlerCallRef, const EventRef& event, void* userData) {
    auto* scrollView = static_cast<HIViewRef>(userData);
    if (event->Class() == kEventClassHIObject) {
        if (ScrollState* s = StateOfScrollView(scrollView)) {
            // The bars were created by HIScrollViewCreate and are given back here. Each leaves the
            // owner map first, so that it no longer counts as a bar of this view when it is
            // released.
            for (HIViewRef bar : s->bars)
                if (bar) {
                    BarOwners().erase(bar);
                    ReleaseSystemView(bar);
                }
            StatesScrollView().erase(scrollView);
        }
        return eventNotHandledErr;
    }
    Relayout(scrollView);
    // A frame change goes on to whoever else listens.
    return event->Class() == kEventClassScrollable ? noErr : eventNotHandledErr;
}

void UserMovedBar(HIViewRef scrollView, int direction, int value) {
    ScrollState* s = StateOfScrollView(scrollView);
    if (!s || s->settingBars)
        return;
    const HIViewRef content = ContentOf(scrollView);
    if (!content)
        return;
    // Only the moved direction changes; the other keeps the value the content last gave. The new
    // origin is stored before the event is sent, so a layout started by the content's answer can
    // still overwrite it.
    cg::Point origin = s->origin;
    (direction == 0 ? origin.y : origin.x) = static_cast<float>(value);
    s->origin = origin;
    SendScrollTo(content, origin);
}

// The content leaves the wheel unhandled, so it comes up to the scroll
// view, which turns it into a move of its bar in the wheel's direction, as
// long as that bar has somewhere to go.
class WheelToBar : public QObject {
public:
    WheelToBar(HIViewRef scrollView, QObject* parent) : QObject(parent), fScrollView(scrollView) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        const ScrollState* s = StateOfScrollView(fScrollView);
        if (!s)
            return false;
        // The larger part of the movement picks the bar, and a tie goes to the vertical one: (0,
        // -120) moves the vertical bar, (-120, 30) the horizontal one.
        const QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
        QScrollBar* bar = s->widgets[std::abs(angle.x()) > std::abs(angle.y()) ? 1 : 0];
        if (!bar || bar->maximum() <= bar->minimum())
            return false;
        // The bar turns the wheel into steps itself, and its valueChanged then takes the same path
        // as a drag.
        QCoreApplication::sendEvent(bar, event);
        return true;
    }

private:
    HIViewRef fScrollView;
};

} // namespace

OSStatus HIScrollViewCreate(uint32_t options, HIViewRef& view) {
    view = nullptr;
    if (!(options & (kHIScrollViewOptionsVertScroll | kHIScrollViewOptionsHorizScroll)))
        return paramErr;
    HIViewRef scrollView = CreateSystemView();
    ScrollState& s = StatesScrollView()[scrollView];
    s.options = options;
    const uint32_t wanted[2] = {kHIScrollViewOptionsVertScroll, kHIScrollViewOptionsHorizScroll};
    for (int d = 0; d < 2; ++d) {
        if (!(options & wanted[d]))
            continue;
        HIViewRef bar = CreateSystemView();
        // The bar is registered before it becomes a subview, because ContentOf takes the first
        // subview that is not in the owner map for the content.
        BarOwners()[bar] = scrollView;
        HIViewSetVisible(bar, false);
        HIViewAddSubview(scrollView, bar);
        auto* widget = new QScrollBar(d == 0 ? Qt::Vertical : Qt::Horizontal, static_cast<QWidget*>(NativeWidget(bar)));
        widget->show();
        // The lambda keeps the view reference and the direction, not the state, so UserMovedBar
        // looks the state up afresh on each change.
        QObject::connect(widget, &QScrollBar::valueChanged,
                         [scrollView, d](int value) { UserMovedBar(scrollView, d, value); });
        s.bars[d] = bar;
        s.widgets[d] = widget;
    }
    auto* widget = static_cast<QWidget*>(NativeWidget(scrollView));
    widget->installEventFilter(new WheelToBar(scrollView, widget));
    static const EventTypeSpec types[] = {{kEventClassScrollable, kEventScrollableInfoChanged},
                                          {kEventClassControl, kEventControlBoundsChanged},
                                          {kEventClassHIObject, kEventHIObjectDestruct}};
    InstallEventHandler(HIViewGetEventTarget(scrollView), &ScrollViewHandler, types, scrollView, nullptr);
    view = scrollView;
    return noErr;
}

OSStatus HIScrollViewSetScrollBarAutoHide(HIViewRef view, bool autoHide) {
    ScrollState* s = StateOfScrollView(view);
    if (!s)
        return paramErr;
    if (s->autoHide != autoHide) {
        s->autoHide = autoHide;
        Relayout(view);
    }
    return noErr;
}

bool HIScrollViewGetScrollBarAutoHide(HIViewRef view) {
    const ScrollState* s = StateOfScrollView(view);
    return s && s->autoHide;
}

OSStatus HIScrollViewNavigate(HIViewRef view, uint32_t action) {
    ScrollState* s = StateOfScrollView(view);
    if (!s)
        return paramErr;
    const HIViewRef content = ContentOf(view);
    if (!content)
        return noErr;
    // The sizes are those of the last layout. With an image of 500 and a view of 200 the bottom is
    // 300, so paging down from 150 gives 350 and is cut to 300, while paging up gives -50 and is
    // cut to 0.
    const float bottom = std::max(0.0f, s->image.height - s->viewSize.height);
    cg::Point origin = s->origin;
    switch (action) {
    case kHIScrollViewScrollToTop: origin.y = 0; break;
    case kHIScrollViewScrollToBottom: origin.y = bottom; break;
    case kHIScrollViewPageUp: origin.y -= s->viewSize.height; break;
    case kHIScrollViewPageDown: origin.y += s->viewSize.height; break;
    default: return paramErr;
    }
    origin.y = std::clamp(origin.y, 0.0f, bottom);
    SendScrollTo(content, origin);
    // The origin asked for is not stored here: the layout asks the content where it really went
    // and sets the bars to that.
    Relayout(view);
    return noErr;
}

FourCharCode GetControlKind(HIViewRef view) {
    return BarOwners().count(view) ? kControlKindScrollBar : FourCharCode{0};
}

OSStatus GetScrollBarValues(HIViewRef bar, int32_t& value, int32_t& maximum) {
    auto it = BarOwners().find(bar);
    if (it == BarOwners().end())
        return paramErr;
    const ScrollState* s = StateOfScrollView(it->second);
    for (int d = 0; d < 2; ++d)
        if (s && s->bars[d] == bar) {
            value = s->widgets[d]->value();
            maximum = s->widgets[d]->maximum();
            return noErr;
        }
    return paramErr;
}

OSStatus SynthesizeScrollBarDrag(HIViewRef bar, int32_t value) {
    auto it = BarOwners().find(bar);
    if (it == BarOwners().end())
        return paramErr;
    ScrollState* s = StateOfScrollView(it->second);
    for (int d = 0; d < 2; ++d)
        if (s && s->bars[d] == bar) {
            // With settingBars off this counts as the user's move and reaches the content through
            // UserMovedBar. Qt cuts the value to the bar's range, and a value equal to the present
            // one emits nothing, so no scroll is sent.
            s->widgets[d]->setValue(value);
            return noErr;
        }
    return paramErr;
}

} // namespace ui

#include "UZentavoViews.h"

#include "UDialog.h"
#include "UFailure.h"
#include "UEntityClipboard.h"
#include "UWindow.h"

MA_DEFINE_CLASS(TCenterView, TView)
MA_DEFINE_CLASS(TDragCopyEntityListView, TEntityTextGridView)
MA_DEFINE_CLASS(TRelSubViewView, TView)
MA_DEFINE_CLASS(TCloseWindowButton, TButton)
MA_DEFINE_CLASS(TEditTextToWindowTitle, TEditText)
MA_DEFINE_CLASS(TWrapEditTextToWindowTitle, TEditTextToWindowTitle)

namespace {

constexpr int32_t kTitelTakt = 10;

} // namespace

void TCenterView::SuperViewResized(VPoint delta, bool invalidate) {
    TView::SuperViewResized(delta, invalidate);
    Center(invalidate);
}

void TCenterView::Center(bool invalidate) {
    if (!fSuperView)
        return;
    MoveTo((fSuperView->fSize.h - fSize.h) / 2, (fSuperView->fSize.v - fSize.v) / 2, invalidate);
}

void TRelSubViewView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    TView::InitFromResource(document, superview, record, length, position);
    if (fSuperView) {
        fSuperLage = fSuperView->fLocation;
        fSuperLageBekannt = true;
    }
}

void TRelSubViewView::SuperViewMoved(bool invalidate) {
    TView::SuperViewMoved(invalidate);
    if (!fSuperView)
        return;
    const VPoint now = fSuperView->fLocation;
    if (fSuperLageBekannt) {
        int32_t width = fSize.h;
        int32_t height = fSize.v;
        if (fSizeDeterminer[1] == kSizeVariable)
            width += now.h - fSuperLage.h;
        if (fSizeDeterminer[0] == kSizeVariable)
            height += now.v - fSuperLage.v;
        if (width != fSize.h || height != fSize.v)
            Resize(width, height, invalidate);
    }
    fSuperLage = now;
    fSuperLageBekannt = true;
}

void TCloseWindowButton::DoEvent(TMAObject* source, int16_t eventNumber) {
    TButton::DoEvent(source, eventNumber);
    if (source != this || eventNumber != fEventNumber)
        return;
    auto* dialog = dynamic_cast<TDialogView*>(GetDialogView());
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    if (!dialog || !window || !dialog->fDismissed || dialog->fDismisser != fIdentifier)
        return;
    auto* close = new (std::nothrow) TCloseWindowCommand();
    FailNil(close);
    close->InitCloseWindowCommand(kCloseCommand, window);
    if (gApplication)
        gApplication->PostCommand(close);
    else
        close->Free();
}

void TEditTextToWindowTitle::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                              int32_t length, int32_t& position) {
    TEditText::InitFromResource(document, superview, record, length, position);
    SetIdleFrequency(kTitelTakt, kIdleAlways);
}

void TEditTextToWindowTitle::TitleFromText() {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    if (!window)
        return;
    std::string text;
    GetText(text);
    if (!text.empty())
        window->SetTitle(text);
}

bool TEditTextToWindowTitle::DoIdle() {
    TitleFromText();
    return TEditText::DoIdle();
}

int32_t TEditTextToWindowTitle::ValidateText(const std::string& text, std::string* message) {
    const int32_t result = TEditText::ValidateText(text, message);
    if (result == 0 && !text.empty())
        TitleFromText();
    return result;
}

void TWrapEditTextToWindowTitle::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                  int32_t length, int32_t& position) {
    TEditTextToWindowTitle::InitFromResource(document, superview, record, length, position);
    fWrap = true;
}

namespace {
constexpr int16_t kDragCopyCopyCommand = 104;
}

void TDragCopyEntityListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position) {
    TEntityTextGridView::InitFromResource(document, superview, record, length, position);
    SetRowDragAllowed(true);
}

void TDragCopyEntityListView::DoSetupMenus() {
    TEntityTextGridView::DoSetupMenus();
    EnableCommand(kDragCopyCopyCommand, HasSelection());
}

TCommand* TDragCopyEntityListView::MakeCutCopyCommand(int16_t command) {
    if (command != kDragCopyCopyCommand || !fEntityList || !HasSelection())
        return TEntityTextGridView::MakeCutCopyCommand(command);
    auto* copy = static_cast<TEntityCutCopyCommand*>(NewObjectOfClass(&TEntityCutCopyCommand::ClassRef()));
    FailNil(copy);
    try {
        copy->InitEntityCutCopyCommand(command, this, fEntityList->GetTypeCode());
    } catch (...) {
        copy->Free();
        throw;
    }
    return copy;
}

void InitUZentavoViews() {
    RegisterClassName(TDragCopyEntityListView::ClassRef());
    RegisterClassName(TEditTextToWindowTitle::ClassRef());
    RegisterClassName(TWrapEditTextToWindowTitle::ClassRef());
    RegisterClassName(TCloseWindowButton::ClassRef());
    RegisterClassName(TCenterView::ClassRef());
    RegisterClassName(TRelSubViewView::ClassRef());
}

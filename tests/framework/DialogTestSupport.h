// Dialogs made in code for the dialog and field tests: a movable modal
// window from its record with a dialog view that records the events of its
// items, and edit texts and number texts placed in it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UDialog.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UTEView.h"
#include "UWindow.h"
#include "WindowRecords.h"

class TRecordingDialog : public TDialogView {
    MA_DECLARE_CLASS(TRecordingDialog)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override {
        events.emplace_back(source, eventNumber);
        TDialogView::DoEvent(source, eventNumber);
    }
    std::vector<std::pair<TMAObject*, int16_t>> events;

    bool Saw(TMAObject* source, int16_t number) const {
        for (const auto& [s, n] : events)
            if (s == source && n == number)
                return true;
        return false;
    }
};

class DialogTest : public PlainApplicationTest {
protected:
    static void SetUpTestSuite() {
        PlainApplicationTest::SetUpTestSuite();
        InitUTEView();
        // The dialog unit starts once per program, but the framework's
        // tables were just made anew (and other tests may have emptied the
        // class registry): its registrations are made again.
        InitUDialog();
        RegisterDialogClasses();
    }
    void TearDown() override {
        if (window_ && FindFrameworkWindow(window_->fWindow) == window_)
            window_->Free();
        window_ = nullptr;
        PlainApplicationTest::TearDown();
    }
    // A movable modal window (definition 1043) of 200 x 320 with the dialog
    // filling it.
    TRecordingDialog* MakeDialog(const char (&defaultItem)[5], const char (&cancelItem)[5], bool freeOnClose = false) {
        ViewRecordBytes record;
        record.PutView("wind", VPoint{80, 80}, VPoint{200, 320});
        record.PutWindow(1043, static_cast<uint8_t>(0x80 | (freeOnClose ? 0x08 : 0)), 0, "Dialog");
        window_ = new TWindow();
        int32_t position = 0;
        window_->InitFromResource(nullptr, nullptr, record.bytes.data(), static_cast<int32_t>(record.bytes.size()),
                                  position);
        window_->AttachHIView();
        auto* dialog = new TRecordingDialog();
        dialog->InitDialogView(nullptr, window_, VPoint{}, VPoint{200, 320}, kSizeFixed, kSizeFixed,
                               ui::FourCC(defaultItem), ui::FourCC(cancelItem));
        dialog->AttachHIView();
        return dialog;
    }
    static TEditText* AddField(TView* dialog, const char (&identifier)[5], VPoint location, int16_t maximumLength) {
        auto* field = new TEditText();
        field->InitEditText(dialog, location, VPoint{22, 140}, maximumLength);
        field->fIdentifier = ui::FourCC(identifier);
        field->AttachHIView();
        return field;
    }
    static TNumberText* AddNumber(TView* dialog, const char (&identifier)[5], VPoint location, int32_t value,
                                  int32_t minimum, int32_t maximum) {
        auto* field = new TNumberText();
        field->InitNumberText(dialog, location, VPoint{22, 140}, value, minimum, maximum);
        field->fIdentifier = ui::FourCC(identifier);
        field->AttachHIView();
        return field;
    }
    static std::string TextOf(TStaticText* text) {
        std::string value;
        text->GetText(value);
        return value;
    }
    static std::string StoredTextOf(TStaticText* text) {
        std::string value;
        text->TStaticText::GetText(value);
        return value;
    }

    TWindow* window_ = nullptr;
};

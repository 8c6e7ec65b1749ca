// The entry commands' own dialogs on screen (offscreen unless
// ZENTAVO_TEST_QPA names a display): once the dialog is up, its window is
// grabbed (saved as a PNG under the test artefacts when named), the test
// looks at it and types into it, and then a button is clicked.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <initializer_list>

#include "UBetragFelder.h"
#include "UControl.h"
#include "UDialog.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UMacApp.h"
#include "UTEView.h"
#include "UWindow.h"
#include "ZentavoTestPaths.h"
#include "cg/Context.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace dialogaufbildschirm {

inline bool OnRealScreen() {
    const char* platform = getenv("ZENTAVO_TEST_QPA");
    return platform && *platform && std::string_view(platform) != "offscreen";
}

// The classes the dialogs' views are made of, and the test's own, each
// started in the order given; a failure fails the test.
inline bool StarteKlassen(std::initializer_list<void (*)()> own) {
    try {
        RegisterFrameworkClasses();
        InitUTEView();
        InitUDialog();
        RegisterDialogClasses();
        InitUFormatNumber();
        InitUBetragFelder();
        for (void (*start)() : own)
            start();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        ADD_FAILURE() << "the view classes do not start: " << failure.error << "/" << failure.message;
        return false;
    }
    return true;
}

struct Auftritt {
    std::string name;
    std::function<void(TDialogView*)> look;
    std::function<void(TDialogView*)> type;
    uint32_t button = ui::FourCC("OK  ");
    bool grabbed = false;
    bool saved = false;
};

struct Buehne {
    Auftritt* auftritt = nullptr;
    TWindow* window = nullptr;
    TDialogView* dialog = nullptr;
    // A window shown without a dialog (a report), kept for the test.
    TWindow* ohneDialog = nullptr;
    ui::EventLoopTimerRef timer = nullptr;
    ui::EventLoopTimerRef suche = nullptr;
};
inline Buehne& Jetzt() {
    static Buehne buehne;
    return buehne;
}

// The commands' "dialog shown" hook.
inline void BeiDialog(TWindow* window, TDialogView* dialog) {
    Buehne& b = Jetzt();
    if (!dialog) {
        b.ohneDialog = window;
        return;
    }
    b.window = window;
    b.dialog = dialog;
    ui::InstallEventLoopTimer(
        0.05, 0,
        [](ui::EventLoopTimerRef, void*) {
            Buehne& b = Jetzt();
            Auftritt& a = *b.auftritt;
            QApplication::processEvents();
            std::unique_ptr<cg::Bitmap> grab = ui::GrabWindow(b.window->fWindow, OnRealScreen());
            a.grabbed = grab != nullptr && grab->Width() > 0;
            if (grab && !a.name.empty())
                a.saved = grab->SavePNG(std::string(zentavo_test_paths::TestArtefactDir()) + "/" + a.name + ".png");
            if (a.look)
                a.look(b.dialog);
            if (a.type)
                a.type(b.dialog);
            auto* button = dynamic_cast<TControl*>(b.dialog->FindSubView(a.button));
            ui::SynthesizeClick(button->fHIView, cg::Point{20, 10}, ui::kMouseButtonPrimary, 0);
        },
        nullptr, &b.timer);
}

// For a dialog that no hook announces: the front shown window with a dialog
// view, once the modal loop runs, is taken as BeiDialog takes its dialog.
inline void BeimVorderstenDialog() {
    ui::InstallEventLoopTimer(
        0.05, 0,
        [](ui::EventLoopTimerRef, void*) {
            for (ui::WindowRef ref : ui::WindowListFrontToBack()) {
                TWindow* window = FindFrameworkWindow(ref);
                if (!window || !window->IsShown())
                    continue;
                if (auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")))) {
                    BeiDialog(window, dialog);
                    return;
                }
            }
            ADD_FAILURE() << "no dialog is shown";
        },
        nullptr, &Jetzt().suche);
}

// Takes the stage for the test's scene; Raeume gives it back.
inline void Betrete(Auftritt* auftritt) {
    Jetzt() = Buehne{};
    Jetzt().auftritt = auftritt;
}
inline void Raeume() {
    Buehne& b = Jetzt();
    if (b.timer)
        ui::RemoveEventLoopTimer(b.timer);
    if (b.suche)
        ui::RemoveEventLoopTimer(b.suche);
    if (b.ohneDialog)
        b.ohneDialog->Free();
    b = Buehne{};
}

} // namespace dialogaufbildschirm

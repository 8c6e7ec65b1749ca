// The program as a user meets it, inside a test: the program is started in a
// process of its own (this test binary run afresh on one disabled case),
// through the same composition its entry installs, on a home folder of the
// test; the case then uses the program's windows through the framework's
// own event path: menus chosen as the user chooses them, clicks into views
// and keys typed into the focused field. The start assistant is answered
// first, as a user who keeps to what it proposes. Every alert the program
// shows is answered with its default button and written to the output, so
// that the parent sees what the user saw.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDialog>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UBankCodeData.h"
#include "UCTreeDatabase.h"
#include "UHBCI.h"
#include "UKeyedDatabases.h"
#include "UKontoAssistentHandler.h"
#include "UMainBlock.h"
#include "UMenus.h"
#include "UNorvakBinding.h"
#include "UProgramStart.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UEntityView.h"
#include "UGridView.h"
#include "UMCTextListView.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UView.h"
#include "UWindow.h"
#include "UZentavoApplication.h"
#include "ZentavoKernel.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"
#include "ui/FileDialogs.h"
#include "ui/Menus.h"
#include "ui/Views.h"
#include "ui/WindowMenuBar.h"

namespace programuser {

// What a child's run left: its exit status and everything it wrote.
struct ChildRun {
    int status = -1;
    std::string output;
};

// Starts the disabled case `test` ("Suite.DISABLED_Name") in a new process
// of this binary over the home folder, its output into the home's file
// `outputName`. The child leads a process group of its own, so that a
// case that kills it takes whatever it started along.
inline pid_t StartInChild(const std::string& test, const std::string& home, const std::string& outputName)
{
    const std::string outputPath = home + "/" + outputName;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::setenv("ZENTAVO_PROGRAM_HOME", home.c_str(), 1);
        // The filter names the one case; a shard of CTest's would drop it.
        ::unsetenv("GTEST_TOTAL_SHARDS");
        ::unsetenv("GTEST_SHARD_INDEX");
        const std::string filter = "--gtest_filter=" + test;
        ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Waits for a child StartInChild started and reads what it wrote.
inline ChildRun WaitForChild(pid_t child, const std::string& home, const std::string& outputName)
{
    ChildRun run;
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(home + "/" + outputName, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// Runs the disabled case `test` in a new process of this binary over the
// home folder until it ends.
inline ChildRun RunInChild(const std::string& test, const std::string& home, const std::string& outputName)
{
    return WaitForChild(StartInChild(test, home, outputName), home, outputName);
}

// The alerts the program showed, as the user read them.
inline std::vector<std::string>& ShownAlerts()
{
    static std::vector<std::string> alerts;
    return alerts;
}

// A case's own answer to a dialog of the program (the PIN and TAN dialogs
// of a bank run): true when it answered; the others get the default item.
inline std::function<bool(TWindow*, TDialogView*)>& DialogResponder()
{
    static std::function<bool(TWindow*, TDialogView*)> responder;
    return responder;
}

// The shown windows of the framework whose dialog a modal loop may wait for.
inline std::vector<TWindow*> ShownModalDialogs()
{
    std::vector<TWindow*> shown;
    for (ui::WindowRef window : ui::WindowListFrontToBack())
        if (TWindow* object = FindFrameworkWindow(window); object != nullptr && object->IsShown())
            shown.push_back(object);
    return shown;
}

// The texts a dialog shows, for the output.
inline std::string DialogTexts(TView* view)
{
    std::string texts;
    view->EachSubView(
        [](TView* sub, void* out) {
            if (auto* text = dynamic_cast<TTEView*>(sub)) {
                *static_cast<std::string*>(out) += " [" + text->GetTextString() + "]";
            } else if (auto* label = dynamic_cast<TStaticText*>(sub)) {
                std::string shown;
                label->GetText(shown);
                *static_cast<std::string*>(out) += " [" + shown + "]";
            }
            *static_cast<std::string*>(out) += DialogTexts(sub);
        },
        &texts);
    return texts;
}

// What the case does in a dialog the program waits for before it is
// answered (ticks a box, types a name); none leaves the dialog as shown.
inline std::function<void(TWindow*, TDialogView*)>& DialogInput()
{
    static std::function<void(TWindow*, TDialogView*)> input;
    return input;
}

// The last dialog answered, as title and texts: one that comes back the
// same without the user doing anything else is given up. A menu chosen in
// between forgets it, as the same dialog asked again for new work is no
// refusal.
inline std::string& LastDialogShown()
{
    static std::string shown;
    return shown;
}

// While true, the print dialog is answered with Drucken as shown (the
// printer and file it proposes); otherwise it is cancelled.
inline bool& PrintDialogsAccepted()
{
    static bool accepted = false;
    return accepted;
}

// The password a first start gives the administrator of its new database;
// a later start's login is answered with it.
inline constexpr char kAdministratorPassword[] = "Kennwort 7";

// While true, the login of the database the start assistant opens is
// answered with the administrator's password.
inline bool& AnsweringStartLogin()
{
    static bool answering = false;
    return answering;
}

inline bool AnswerStartLogin(TDialogView* dialog)
{
    auto* password = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("PSWD")));
    if (!AnsweringStartLogin() || password == nullptr)
        return false;
    std::fprintf(stderr, "login answered with the administrator's password\n");
    password->SetText(kAdministratorPassword, false);
    dialog->Dismiss(dialog->fDefaultItem);
    return true;
}

// Answers every alert with its default button for as long as it lives.
class AlertAnswerer {
public:
    AlertAnswerer()
    {
        watch_.setInterval(20);
        QObject::connect(&watch_, &QTimer::timeout, [] {
            // A dialog of the program's own that a modal loop waits for:
            // answered with its default item, as Return answers it.
            for (TWindow* window : ShownModalDialogs())
                if (auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
                    dialog != nullptr && dialog->fModalState != nullptr && !dialog->fDismissed) {
                    if (DialogResponder() && DialogResponder()(window, dialog))
                        return;
                    if (AnswerStartLogin(dialog))
                        return;
                    std::string title;
                    window->GetTitle(title);
                    // The texts as the dialog draws them, its parameters put in.
                    std::string texts = DialogTexts(dialog);
                    dialog->SubstituteParameters(texts);
                    ShownAlerts().push_back("dialog: " + title + " " + texts);
                    std::fprintf(stderr, "dialog: %s %s\n", title.c_str(), texts.c_str());
                    if (DialogInput())
                        DialogInput()(window, dialog);
                    // A dimmed default item (input with errors) leaves the
                    // cancel item; so does a dialog that comes back the same
                    // after its default item a few times (a name the program
                    // keeps refusing), as a user gives up.
                    std::string& lastShown = LastDialogShown();
                    static int sameInARow = 0;
                    sameInARow = title + texts == lastShown ? sameInARow + 1 : 0;
                    lastShown = title + texts;
                    TView* standard = dialog->FindSubView(dialog->fDefaultItem);
                    const bool usable = standard != nullptr && standard->IsViewEnabled() && sameInARow < 2;
                    try {
                        dialog->Dismiss(usable ? dialog->fDefaultItem : dialog->fCancelItem);
                    } catch (...) {
                    }
                    return;
                }
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A dialog of the platform's own (a file or print dialog) the
            // case did not ask for is cancelled, as the user closes it.
            // Other platform dialogs (the trust panel, the password dialog)
            // are the case's to answer.
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                box == nullptr && other != nullptr && other->isVisible() && PrintDialogsAccepted() &&
                other->inherits("QAbstractPrintDialog")) {
                ShownAlerts().push_back("platform dialog accepted: QPrintDialog");
                std::fprintf(stderr, "platform dialog accepted: %s\n", other->metaObject()->className());
                other->accept();
                return;
            }
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                box == nullptr && other != nullptr && other->isVisible() &&
                (other->inherits("QFileDialog") || other->inherits("QAbstractPrintDialog") ||
                 other->inherits("QPageSetupDialog"))) {
                ShownAlerts().push_back(std::string("platform dialog: ") + other->metaObject()->className());
                std::fprintf(stderr, "platform dialog: %s\n", other->metaObject()->className());
                other->reject();
                return;
            }
            if (box == nullptr || !box->isVisible() || box->buttons().isEmpty())
                return;
            const std::string text = (box->text() + " | " + box->informativeText()).toStdString();
            ShownAlerts().push_back(text);
            std::fprintf(stderr, "alert: %s\n", text.c_str());
            QAbstractButton* button = box->defaultButton() != nullptr ? static_cast<QAbstractButton*>(box->defaultButton())
                                                                      : box->buttons().first();
            button->click();
        });
        watch_.start();
    }

private:
    QTimer watch_;
};

// ---- what the user does and sees

// Lets the program take the events that wait: posted events, timers,
// drawing.
inline void Settle()
{
    for (int i = 0; i < 8; ++i)
        QApplication::processEvents();
}

inline std::string TitleOf(TWindow* window)
{
    std::string title;
    if (window != nullptr)
        window->GetTitle(title);
    return title;
}

// The framework windows that are shown, front to back.
inline std::vector<TWindow*> ShownWindows()
{
    std::vector<TWindow*> shown;
    for (ui::WindowRef window : ui::WindowListFrontToBack())
        if (TWindow* object = FindFrameworkWindow(window); object != nullptr && object->IsShown())
            shown.push_back(object);
    return shown;
}

inline std::vector<std::string> ShownTitles()
{
    std::vector<std::string> titles;
    for (TWindow* window : ShownWindows())
        titles.push_back(TitleOf(window));
    return titles;
}

inline TWindow* FrontWindow()
{
    const std::vector<TWindow*> shown = ShownWindows();
    return shown.empty() ? nullptr : shown.front();
}

// Chooses the menu's item as the user does: the menus are set up as opening
// the menu sets them up, then the item's command goes its way.
inline bool ChooseMenu(TZentavoApplication& application, int16_t menuID, int16_t item)
{
    LastDialogShown().clear();
    InvalidateMenus();
    application.SetupMenusIfNeeded();
    ui::MenuRef menu = GetMenuByID(menuID);
    if (menu == nullptr)
        return false;
    (void)ui::SendMenuEnableItems(menu);
    if (!ui::IsMenuItemEnabled(menu, item))
        return false;
    const ui::OSStatus status = ui::ChooseMenuItem(menu, item);
    Settle();
    if (status != ui::noErr)
        std::fprintf(stderr, "menu %d item %d: not taken (%d)\n", menuID, item, static_cast<int>(status));
    return status == ui::noErr;
}

inline void Click(TView* view)
{
    if (view == nullptr)
        return;
    ui::SynthesizeClick(view->fHIView, cg::Point{view->fSize.h / 2.0f, view->fSize.v / 2.0f},
                        ui::kMouseButtonPrimary, 0);
    Settle();
}

// A click in the middle of a list's row, through the mouse path the
// user's click takes.
inline void ClickRow(TGridView* list, int16_t row)
{
    const VRect cell = list->GetCellRect(GridCell{.v = row, .h = 1});
    ui::SynthesizeClick(list->fHIView,
                        cg::Point{static_cast<float>(cell.left + 10), static_cast<float>((cell.top + cell.bottom) / 2)},
                        ui::kMouseButtonPrimary, 0);
    Settle();
}

inline TView* Item(TWindow* window, const char (&code)[5])
{
    return window != nullptr ? window->FindSubView(ui::FourCC(code)) : nullptr;
}

// The Qt key a typed character comes with.
inline int KeyOf(char c)
{
    if (c >= 'a' && c <= 'z')
        return Qt::Key_A + (c - 'a');
    if (c >= 'A' && c <= 'Z')
        return Qt::Key_A + (c - 'A');
    if (c >= '0' && c <= '9')
        return Qt::Key_0 + (c - '0');
    switch (c) {
    case ' ': return Qt::Key_Space;
    case ',': return Qt::Key_Comma;
    case '.': return Qt::Key_Period;
    case '-': return Qt::Key_Minus;
    default: return Qt::Key_unknown;
    }
}

// Clicks into the field and types the text over what it held. Offscreen
// the platform hands synthetic keys to the window's focused native widget,
// which a field made target by the click does not always own yet: what the
// keys left out is put into the field through its dialog, as a paste would,
// and said in the output.
// A click into the field, then the keys of the text over what it held.
inline void TypeKeys(TWindow* window, TView* field, const std::string& text)
{
    Click(field);
    if (!field->IsTarget())
        (void)field->BecomeTarget();
    ui::SynthesizeKey(window->fWindow, Qt::Key_A, Qt::ControlModifier, u"a");
    for (char c : text) {
        const std::u16string typed(1, static_cast<char16_t>(static_cast<unsigned char>(c)));
        const uint32_t modifiers = c >= 'A' && c <= 'Z' ? Qt::ShiftModifier : 0;
        ui::SynthesizeKey(window->fWindow, KeyOf(c), modifiers, typed);
    }
    Settle();
}

inline void TypeInto(TWindow* window, TView* field, const std::string& text)
{
    if (window == nullptr || field == nullptr)
        return;
    TypeKeys(window, field, text);
    auto* dialog = dynamic_cast<TEntityView*>(field->GetDialogView());
    if (dialog == nullptr)
        return;
    std::string shown;
    dialog->GetItemText(field->fIdentifier, shown);
    if (shown != text) {
        std::fprintf(stderr, "typed \"%s\", the field shows \"%s\"\n", text.c_str(), shown.c_str());
        dialog->SetItemText(field->fIdentifier, text, true);
        dialog->DoEvent(field, kEditTextEvent);
    }
}

inline void PressKey(TWindow* window, int key, uint32_t modifiers = 0, const std::u16string& text = u"")
{
    if (window != nullptr)
        ui::SynthesizeKey(window->fWindow, key, modifiers, text);
    Settle();
}

// The start assistant while it is open, the page it shows and an item of
// its window.
inline TAssistentHandler* StartAssistant()
{
    return OpenKontoAssistent();
}

inline int16_t StartAssistantPage()
{
    TAssistentHandler* assistant = StartAssistant();
    return assistant != nullptr && assistant->fCurrentPanel != nullptr ? assistant->fCurrentPanel->fPanelID : 0;
}

inline TView* StartAssistantItem(uint32_t id)
{
    TAssistentHandler* assistant = StartAssistant();
    return assistant != nullptr && assistant->fDialogView != nullptr ? assistant->fDialogView->FindSubView(id) : nullptr;
}

// The database a first start makes, where the program keeps its databases.
inline std::string StartDatabasePath()
{
    return GetDatabaseFolder() + "/" + kDefaultDatabaseName;
}

// Lets the program work until `done` holds or a few seconds have passed.
inline bool SettleUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end)
        Settle();
    return done();
}

// One page of the start assistant answered as a user who keeps to what it
// proposes: past the welcome, a new empty database saved as
// Datenbank/Zentavo.zdb, its administrator "Verwalter" with the password
// above; at a later start the remembered database, its login answered.
// False when the page is none of these.
inline bool AnswerStartPage()
{
    const int16_t page = StartAssistantPage();
    std::fprintf(stderr, "start assistant: page %d\n", page);
    TView* next = StartAssistantItem(kAssistentNext);
    switch (page) {
    case 3521:
        Click(next);
        return true;
    case 3522:
        ui::SetPutFileHook([](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = StartDatabasePath();
            return 0;
        });
        Click(next);
        ui::SetPutFileHook(nullptr);
        return true;
    case 3523:
        for (const auto& [id, text] : {std::pair{ui::FourCC("NAME"), "Verwalter"},
                                       std::pair{ui::FourCC("PIN1"), kAdministratorPassword},
                                       std::pair{ui::FourCC("PIN2"), kAdministratorPassword}})
            if (auto* field = dynamic_cast<TStaticText*>(StartAssistantItem(id)))
                field->SetText(text, true);
        Click(next);
        return true;
    case 3520:
        AnsweringStartLogin() = true;
        Click(next);
        (void)SettleUntil([] { return gCurrentDatabase != nullptr && gCurrentDatabase->IsOpen(); });
        AnsweringStartLogin() = false;
        return true;
    default:
        return false;
    }
}

inline void TakeTheStartAssistant()
{
    for (int pages = 0; pages < 6 && StartAssistant() != nullptr; ++pages)
        if (!AnswerStartPage())
            return;
}

// Whether the program's start is answered before the case runs; a case of
// the start itself turns it off.
inline bool& AnswersTheStart()
{
    static bool answers = true;
    return answers;
}

constexpr int16_t kFileMenu = 2;
constexpr int16_t kQuitItem = 11;
constexpr int16_t kQuitCommand = 36;

inline std::function<void(TZentavoApplication&)>& Drive()
{
    static std::function<void(TZentavoApplication&)> drive;
    return drive;
}

// Starts the program as its entry does over the home the parent gave, with
// the command line's arguments (`--open FILE` as the file manager starts
// it), runs `drive` once its event loop runs, and quits as the user quits;
// the main block's status.
inline int RunProgram(const std::function<void(TZentavoApplication&)>& drive,
                      const std::vector<std::string>& arguments = {})
{
    const char* home = std::getenv("ZENTAVO_PROGRAM_HOME");
    if (home == nullptr)
        return -1;
    // A window the case does not answer would wait for ever.
    ::alarm(60);
    ::setenv("HOME", home, 1);
    ::setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
    // Offscreen unless the parent runs the journey on an X server.
    const char* platform = std::getenv("ZENTAVO_TEST_QPA");
    ::setenv("QT_QPA_PLATFORM", platform != nullptr && *platform != 0 ? platform : "offscreen", 1);
    static char name[] = "zentavo";
    static std::vector<std::string> given;
    static std::vector<char*> argv;
    given = arguments;
    argv = {name};
    for (std::string& argument : given)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;
    (void)zentavo::LoadNorvakLibrary(ZENTAVO_NORVAK_DIR);
    ui::InitApplication(1, argv.data());
    ui::ShowMenusInDocumentWindows(true);
    if (res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE) < 0)
        return -2;
    InstallProgramStart();
    // Should the new database's offer to choose a bank-code file come, it
    // is declined, as a user may.
    SetBankCodeAlertProc([](int16_t) -> int16_t { return 2; });
    AlertAnswerer answerer;
    Drive() = drive;
    MainBlockSteps steps = ProgramMainBlockSteps();
    // The case runs inside the program's own event loop, as the user's
    // input would, and quits through the menu as the user does.
    steps.run = [](TZentavoApplication& application) {
        QTimer::singleShot(0, [&application] {
            if (AnswersTheStart())
                TakeTheStartAssistant();
            Drive()(application);
            if (!ChooseMenu(application, kFileMenu, kQuitItem))
                if (TCommand* quit = application.DoMenuCommand(kQuitCommand))
                    application.PerformCommand(quit);
        });
        application.Run();
    };
    steps.showFailure = [](int32_t error, int32_t message) {
        std::fprintf(stderr, "the program failed: error %d, message %d\n", error, message);
    };
    const int status = RunMainBlock(argc, argv.data(), steps);
    CloseUHBCI();
    StopZentavoKernel();
    // The test program lies beside the program's data as the installed
    // program does: the standard forms are always found.
    for (const std::string& alert : ShownAlerts())
        EXPECT_EQ(alert.find("Standardformularen"), std::string::npos) << alert;
    return status;
}


} // namespace programuser

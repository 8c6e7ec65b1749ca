// The open and save dialogs on Qt widgets (offscreen), driven as a user
// would: the save dialog's format menu renames the file being edited, and
// the open dialog hides the files its request refuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <iostream>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ui/Alerts.h"
#include "ui/FileDialogs.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, deleted with its contents when the object goes. If it could
// not be made the path is empty, which is why tests assert on Path() before they use it.
class DialogFolder {
public:
    DialogFolder() {
        char pattern[] = "/tmp/zentavo-dialogs-XXXXXX";
        // mkdtemp writes the chosen name over the six X in place, so the pattern has to be a
        // writable array, and on success that array is the path.
        fPath = mkdtemp(pattern) ? pattern : "";
    }
    ~DialogFolder() {
        // The overload with an error code reports failure without throwing, as an exception must
        // not leave a destructor.
        std::error_code ignored;
        fs::remove_all(fPath, ignored);
    }
    // Creates the file as well as naming it. The temporary stream closes at the end of its
    // statement, so the byte is on disk before the path is returned.
    std::string File(const std::string& name) const {
        std::ofstream(fPath + "/" + name) << "x";
        return fPath + "/" + name;
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// Runs `script` on the file dialog once it is shown, from inside its loop.
void WhenTheDialogShows(std::function<void(QFileDialog&)> script) {
    // PutFile and GetFile return only once their dialog is closed, so the script has to be armed
    // before the call and must itself accept or reject the dialog. The timer fires inside the
    // dialog's own event loop.
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, script = std::move(script)] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            // Stopped before the script runs: a script may spin the event loop itself, as the wait
            // for the folder's entries does, and another tick would then start it a second time.
            // The timer is inside its own signal here, so it is deleted later and not at once.
            poll->stop();
            poll->deleteLater();
            script(*dialog);
            return;
        }
    });
    poll->start(10);
}

// The names the dialog's list shows in its current folder.
QStringList ShownNames(QFileDialog& dialog) {
    QStringList names;
    // The list is found by the object name Qt's widget dialog gives it. Without it the answer is
    // an empty list, which callers see as "nothing shown yet".
    auto* list = dialog.findChild<QListView*>("listView");
    if (!list || !list->model())
        return names;
    // The model is a tree of folders, so rows are counted below the list's root index, the folder
    // on show, and not at the top of the model.
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names << list->model()->index(row, 0, root).data().toString();
    return names;
}

// Gives the dialog tests one application for the whole process, created when the suite starts
// unless there is one already.
class FileDialogs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt picks its platform plugin while the application is created, so the variable must be
        // set first. It replaces a value from the environment, so no display is needed.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!ui::HasApplication())
            ui::InitApplication();
    }
};

// The dialog's texts come from resources in Mac Roman (0x80 is Ä, 0x86 Ü,
// 0x9F ü) and show as the characters they are; the name given back to the
// program is Mac Roman again, the chosen path UTF-8 as the file system has it.
TEST_F(FileDialogs, PickingAFormatRenamesTheFileBeingEdited) {
    DialogFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    ui::PutFileRequest request;
    request.prompt = "\x80nderungen sichern unter:";
    request.folder = folder.Path();
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "be" of the word would be read as part of \x86.
    request.defaultName = "\x86" "berweisungen.txt";
    request.formats = {"Text f\x9Fr Tabellen", "XML", "camt.052"};
    std::vector<std::pair<int32_t, std::string>> picks;
    // The name comes in and goes out through the same reference, so it is recorded before it is
    // rewritten. Formats count from 0: picking 1 (XML) turns the stem plus ".txt" into the stem
    // plus ".xml".
    request.formatChosen = [&](int32_t format, std::string& name) {
        picks.emplace_back(format, name);
        name = fs::path(name).stem().string() + (format == 1 ? ".xml" : ".txt");
    };
    QStringList menu;
    QString nameAfterPick;
    QString title;
    WhenTheDialogShows([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        auto* formats = dialog.findChild<QComboBox*>("fileTypeCombo");
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        if (!formats || !name) {
            ADD_FAILURE() << "the dialog has no format menu or name field";
            // Each way out of a script closes the dialog, otherwise PutFile would keep waiting and
            // the test would hang instead of failing.
            dialog.reject();
            return;
        }
        for (int i = 0; i < formats->count(); ++i)
            menu << formats->itemText(i);
        formats->setFocus();
        // One step down moves from the first format, index 0, to "XML", index 1.
        QTest::keyClick(formats, Qt::Key_Down);
        // Read before Return is pressed, since Return accepts the dialog and ends it.
        nameAfterPick = name->text();
        QTest::keyClick(name, Qt::Key_Return);
    });
    ui::PutFileAnswer answer;
    ASSERT_EQ(ui::PutFile(request, answer), 0);
    // The menu shows the names alone.
    EXPECT_EQ(menu, (QStringList{"Text für Tabellen", "XML", "camt.052"}));
    EXPECT_EQ(title, "Änderungen sichern unter:");
    // Exactly one entry: the callback runs for the user's pick and not for the format the menu
    // starts with.
    EXPECT_EQ(picks, (std::vector<std::pair<int32_t, std::string>>{{1, "\x86" "berweisungen.txt"}}));
    EXPECT_EQ(nameAfterPick, "Überweisungen.xml");
    EXPECT_EQ(answer.path, folder.Path() + "/Überweisungen.xml");
    EXPECT_EQ(answer.format, 1);
    EXPECT_FALSE(answer.replacing);
}

// Without a folder of their own the dialogs start in the folder the
// program set (its documents folder), and Qt's own texts are German.
TEST_F(FileDialogs, TheDialogsStartInTheProgramsFolderAndSpeakGerman) {
    DialogFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // The start folder outlives this test, so it is set back to the empty string once both dialogs
    // have run.
    ui::SetFileDialogStartFolder(folder.Path());
    struct Seen {
        QString folder;
        QStringList buttons;
    };
    const auto look = [](Seen& seen) {
        // `look` only arms the timer and returns; the script fills `seen` later, so the object
        // passed in has to live until the dialog has closed.
        WhenTheDialogShows([&seen](QFileDialog& dialog) {
            seen.folder = dialog.directory().absolutePath();
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                if (qobject_cast<QPushButton*>(button))
                    seen.buttons << button->text().remove('&');
            dialog.reject();
        });
    };
    Seen saving, opening;
    // A script serves one dialog, so each call gets its own `look` just before it. Both scripts
    // reject, and a dialog closed that way answers -128.
    look(saving);
    ui::PutFileRequest put;
    put.defaultName = "Umsaetze.txt";
    ui::PutFileAnswer answer;
    EXPECT_EQ(ui::PutFile(put, answer), -128);
    look(opening);
    std::vector<std::string> paths;
    EXPECT_EQ(ui::GetFile(ui::GetFileRequest{}, paths), -128);
    ui::SetFileDialogStartFolder("");
    EXPECT_EQ(saving.folder.toStdString(), folder.Path());
    EXPECT_EQ(opening.folder.toStdString(), folder.Path());
    // Button texts depend on an installed translation file, so only they are left out without it;
    // the folders have been checked by then.
    if (!fs::exists("/usr/share/qt6/translations/qtbase_de.qm")) {
        std::cout << "Qt's German translations are not installed: the buttons are not read\n";
        return;
    }
    EXPECT_TRUE(saving.buttons.contains("Speichern")) << saving.buttons.join(", ").toStdString();
    EXPECT_TRUE(saving.buttons.contains("Abbrechen")) << saving.buttons.join(", ").toStdString();
    EXPECT_TRUE(opening.buttons.contains("Öffnen")) << opening.buttons.join(", ").toStdString();
}

// Characters that some file system refuses become '-', a line break included, while umlauts stay.
// "a:b" gives "a-b", but a colon before a blank gives " - ", as in "Zentavo-DB - Haushalt". A
// leading dot is dropped, so a title cannot make a hidden file, and an empty title stays empty.
TEST(FileNames, TitlesBecomeNamesEveryFileSystemTakes) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zentavo-DB: Haushalt", "Zentavo-DB - Haushalt"},
        {"Konto 1/2", "Konto 1-2"},
        {"a:b*c?d\"e<f>g|h\\i", "a-b-c-d-e-f-g-h-i"},
        {".versteckt", "versteckt"},
        {"Umsätze März", "Umsätze März"},
        {"Zeile\nneu", "Zeile-neu"},
        {"", ""},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(ui::FileNameFromTitle(title), name) << title;
}

TEST_F(FileDialogs, TheOpenDialogHidesTheFilesItsRequestRefuses) {
    DialogFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    folder.File("Brief.txt");
    folder.File("Tabelle.dat");
    // A folder with the refused extension: were `accept` asked about folders, this one would
    // vanish from the list and could not be entered.
    fs::create_directory(folder.Path() + "/Ordner.dat");
    ui::GetFileRequest request;
    request.title = "Textdatei \x9A" "ffnen"; // Mac Roman, as the resources hold it
    std::vector<std::string> asked;
    // Each path asked about is recorded, so the test can tell a file that was refused from a
    // folder that was never asked about.
    request.accept = [&](const std::string& path) {
        asked.push_back(path);
        return fs::path(path).extension() != ".dat";
    };
    QString title;
    QStringList shown;
    WhenTheDialogShows([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        dialog.setDirectory(QString::fromStdString(folder.Path()));
        // The folder's entries arrive from a background reader.
        if (!QTest::qWaitFor([&] { return ShownNames(dialog).contains("Brief.txt"); }, 5000))
            ADD_FAILURE() << "the folder's files never showed";
        shown = ShownNames(dialog);
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        if (name) {
            QTest::keyClicks(name, "Brief.txt");
            QTest::keyClick(name, Qt::Key_Return);
        } else {
            ADD_FAILURE() << "the dialog has no name field";
            dialog.reject();
        }
    });
    std::vector<std::string> paths;
    ASSERT_EQ(ui::GetFile(request, paths), 0);
    EXPECT_EQ(title, "Textdatei öffnen");
    // Sorted because the order in which the dialog lists its entries is not under test.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Brief.txt", "Ordner.dat"})) << "folders are never hidden";
    EXPECT_NE(std::find(asked.begin(), asked.end(), folder.Path() + "/Tabelle.dat"), asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), folder.Path() + "/Ordner.dat"), asked.end());
    EXPECT_EQ(paths, std::vector<std::string>{folder.Path() + "/Brief.txt"});
}

} // namespace

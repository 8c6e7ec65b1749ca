// What the window checks share: the output of a program, the modal alert a
// timer finds, reads, grabs and answers, and the text tesseract reads from a
// grab (when it is installed with its German data).
#pragma once

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ProgramOutput.h"
#include "UFailure.h"
#include "cf/TextEncoding.h"

inline std::string MacRoman(const char* utf8) {
    return cf::ConvertText(utf8, cf::Encoding::UTF8, cf::Encoding::MacRoman).value_or("?");
}

struct SeenAlert {
    bool shown = false;
    QString text, explanation;
    QStringList buttons;
    int32_t handlerNesting = 0;
    QImage image;
};

// Runs `show` while a timer waits for the modal box, records it and sends
// it `key`. Answers what `show` answered.
template <class Show>
auto WithAlert(Show show, int key, SeenAlert& seen) {
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || seen.shown)
            return;
        seen.shown = true;
        seen.text = box->text();
        seen.explanation = box->informativeText();
        for (QAbstractButton* button : box->buttons())
            seen.buttons << button->text();
        seen.handlerNesting = gHandlerNesting;
        seen.image = box->grab().toImage();
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        // Letter keys carry their text, as typing does.
        const QString text = key >= Qt::Key_A && key <= Qt::Key_Z ? QString(QChar(key)).toLower() : QString();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
    });
    watch.start();
    return show();
}

// Asked once per test program.
inline bool HasGermanOcr() {
    static const bool has = [] {
        struct stat info;
        return stat("/usr/bin/tesseract", &info) == 0 &&
               OutputOf("/usr/bin/tesseract --list-langs 2>&1").find("deu") != std::string::npos;
    }();
    return has;
}

// Saves the grab, three times larger (tesseract reads screen text far more
// reliably so), as the named test artefact; answers its path.
inline std::string SaveArtefact(const QImage& image, const std::string& name) {
    const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + name;
    std::filesystem::create_directories(ZENTAVO_TEST_ARTEFACT_DIR);
    const QImage large = image.scaled(image.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    EXPECT_TRUE(large.save(QString::fromStdString(path))) << path;
    return path;
}

// The text tesseract reads from the saved grab; nothing without its German
// data.
inline std::optional<std::string> ReadByOcr(const std::string& path) {
    if (!HasGermanOcr())
        return std::nullopt;
    // Tesseract's worker threads spin for long on a busy machine; one is enough.
    return OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout -l deu --psm 6 2>/dev/null");
}

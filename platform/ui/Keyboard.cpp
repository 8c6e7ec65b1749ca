/*
 * Reports modifier keys, the left mouse button, script codes and text direction in the Mac's terms
 * from what Qt knows. Modifier flags become bits of a KeyMap through SetKey, and IsKeyInMap reads
 * them back with the same layout. Locale questions go through a QLocale, built from a name or
 * taken from the input method or the system. The live queries check for an application first and
 * have an answer without one.
 */
#include "ui/Keyboard.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>
#include <QString>

namespace ui {
namespace {

// Key code 55 sets bit 7 of byte 6. The code is not checked here; it must be from 0 to 127.
void SetKey(KeyMap& map, int keyCode) { map[static_cast<size_t>(keyCode / 8)] |= static_cast<uint8_t>(1u << (keyCode % 8)); }

int16_t ScriptOf(const QLocale& locale) {
    switch (locale.script()) {
    case QLocale::JapaneseScript: return 1;
    case QLocale::TraditionalHanScript: return 2;
    case QLocale::KoreanScript:
    case QLocale::HangulScript: return 3;
    case QLocale::ArabicScript: return 4;
    case QLocale::HebrewScript: return 5;
    case QLocale::GreekScript: return 6;
    case QLocale::CyrillicScript: return 7;
    case QLocale::DevanagariScript: return 9;
    case QLocale::ThaiScript: return 21;
    case QLocale::SimplifiedHanScript: return 25;
    default: return 0;
    }
}

int16_t DirectionOf(const QLocale& locale) {
    return locale.textDirection() == Qt::RightToLeft ? kTextDirectionRightToLeft : kTextDirectionLeftToRight;
}

QLocale LocaleOf(std::string_view name) {
    // The length is passed because a string_view need not end in a null.
    return QLocale(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace

KeyMap KeyMapOfModifiers(uint32_t qtModifiers) {
    const auto modifiers = Qt::KeyboardModifiers::fromInt(static_cast<int>(qtModifiers));
    KeyMap map{};
    if (modifiers.testFlag(Qt::ControlModifier))
        SetKey(map, kKeyCommand);
    if (modifiers.testFlag(Qt::ShiftModifier))
        SetKey(map, kKeyShift);
    if (modifiers.testFlag(Qt::AltModifier))
        SetKey(map, kKeyOption);
    if (modifiers.testFlag(Qt::MetaModifier))
        SetKey(map, kKeyControl);
    return map;
}

KeyMap CurrentKeyMap() {
    if (!QGuiApplication::instance())
        return KeyMap{};
    return KeyMapOfModifiers(static_cast<uint32_t>(QGuiApplication::queryKeyboardModifiers().toInt()));
}

bool IsKeyInMap(const KeyMap& map, int keyCode) {
    // The range is tested before the index: 16 bytes hold the codes 0 to 127, and others count as
    // not pressed.
    return keyCode >= 0 && keyCode < 128 && (map[static_cast<size_t>(keyCode / 8)] & (1u << (keyCode % 8))) != 0;
}

bool IsMouseButtonDown() {
    return QGuiApplication::instance() && QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

int16_t ScriptOfLocale(std::string_view localeName) { return ScriptOf(LocaleOf(localeName)); }

int16_t KeyboardScript() {
    if (QGuiApplication::instance() && QGuiApplication::inputMethod())
        return ScriptOf(QGuiApplication::inputMethod()->locale());
    return ScriptOf(QLocale::system());
}

int16_t TextDirectionOfLocale(std::string_view localeName) { return DirectionOf(LocaleOf(localeName)); }

int16_t SystemTextDirection() { return DirectionOf(QLocale::system()); }

} // namespace ui

// Keyboard, mouse and text direction as far as Linux can tell a program.
// The key map knows only the modifier keys: a desktop gives a program no
// state of the other keys while it has no key event. The keyboard script is
// that of the input method's language; the desktop, not the program, picks
// the keyboard layout, so it cannot be switched from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ui {

// One bit per Mac key code: bit (code mod 8) of byte (code div 8).
using KeyMap = std::array<uint8_t, 16>;
inline constexpr int kKeyCommand = 55; // Ctrl
inline constexpr int kKeyShift = 56;
inline constexpr int kKeyOption = 58;  // Alt
inline constexpr int kKeyControl = 59; // Meta

// `qtModifiers` is a Qt::KeyboardModifiers value.
KeyMap KeyMapOfModifiers(uint32_t qtModifiers);
// The modifier keys held now; an empty map without a running application.
KeyMap CurrentKeyMap();
bool IsKeyInMap(const KeyMap& map, int keyCode);
// Whether the left mouse button is down as the application's events tell.
bool IsMouseButtonDown();

// Script codes: 0 Roman, 1 Japanese, 2 traditional Chinese, 3 Korean,
// 4 Arabic, 5 Hebrew, 6 Greek, 7 Cyrillic, 9 Devanagari, 21 Thai,
// 25 simplified Chinese; other writing systems count as Roman.
int16_t ScriptOfLocale(std::string_view localeName);
// The script of the input method's language (the system locale when no
// application runs).
int16_t KeyboardScript();

// Text directions: 0 default, 1 left to right, -1 right to left.
inline constexpr int16_t kTextDirectionDefault = 0;
inline constexpr int16_t kTextDirectionLeftToRight = 1;
inline constexpr int16_t kTextDirectionRightToLeft = -1;
int16_t TextDirectionOfLocale(std::string_view localeName);
// The direction of the system locale's language.
int16_t SystemTextDirection();

} // namespace ui

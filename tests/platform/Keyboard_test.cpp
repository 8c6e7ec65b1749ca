// The key map of the modifier keys, the script codes and the text direction
// of languages.
#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>
#include <algorithm>
#include <vector>

#include "ui/Keyboard.h"

namespace {

// Each case checks the whole map, so a modifier that set a wrong key besides its own would fail.
// The keypad modifier has no key and adds nothing.
TEST(KeyMaps, ModifiersSetTheirMacKeyCodesOnly) {
    struct Case {
        uint32_t modifiers;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {0, {}},
        {Qt::ControlModifier, {55}},
        {Qt::AltModifier, {58}},
        {Qt::ShiftModifier, {56}},
        {Qt::MetaModifier, {59}},
        {Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, {55, 58}},
    };
    for (const Case& c : cases) {
        const ui::KeyMap map = ui::KeyMapOfModifiers(c.modifiers);
        // The loop goes one step past both ends of the 128 keys: -1 and 128 must answer false and
        // not reach outside the map.
        for (int code = -1; code <= 128; ++code) {
            const bool expected = std::find(c.keys.begin(), c.keys.end(), code) != c.keys.end();
            EXPECT_EQ(ui::IsKeyInMap(map, code), expected) << "modifiers " << c.modifiers << " key " << code;
        }
    }
    // Key 55 is bit 7 of byte 6, key 58 bit 2 of byte 7.
    const ui::KeyMap map = ui::KeyMapOfModifiers(Qt::ControlModifier | Qt::AltModifier);
    // A key's byte is its code / 8 and its bit is code % 8, counted from the lowest: 55 = 6 * 8 +
    // 7 gives 0x80, 58 = 7 * 8 + 2 gives 0x04.
    EXPECT_EQ(map[6], 0x80);
    EXPECT_EQ(map[7], 0x04);
}

TEST(KeyMaps, ScriptsAndDirectionsOfLanguages) {
    struct Case {
        const char* locale;
        int16_t script;
        int16_t direction;
    };
    // Direction is 1 for left to right and -1 for right to left. The region can decide the script:
    // zh_TW gives 2, zh_CN 25. Languages share one, as fa_IR does with ar_EG, and an unknown
    // locale falls back to script 0, left to right.
    const Case cases[] = {
        {"de_DE", 0, 1}, {"en_US", 0, 1}, {"ja_JP", 1, 1}, {"zh_TW", 2, 1}, {"ko_KR", 3, 1},  {"ar_EG", 4, -1},
        {"he_IL", 5, -1}, {"el_GR", 6, 1}, {"ru_RU", 7, 1}, {"hi_IN", 9, 1}, {"th_TH", 21, 1}, {"zh_CN", 25, 1},
        {"fa_IR", 4, -1}, {"sr_RS", 7, 1}, {"xx", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::ScriptOfLocale(c.locale), c.script) << c.locale;
        EXPECT_EQ(ui::TextDirectionOfLocale(c.locale), c.direction) << c.locale;
    }
}

} // namespace

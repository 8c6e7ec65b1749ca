// The name dialog of saved views, templates and evaluations: a name of at
// most 31 characters and whether the thing shows in its menu.
#pragma once

#include <cstdint>
#include <string>

class TWindow;

inline constexpr int16_t kNamensDialogView = 2048;
inline constexpr int16_t kNamensAlert = 2049;
inline constexpr size_t kNamensLaenge = 31;

// True when the name may be taken.
using NamensPruefung = bool (*)(const std::string& name, void* context);

// Posed over the parent until cancelled or confirmed with a name that is
// not empty and that `valid` (may be nil) accepts; every refused name shows
// alert 2049 and the dialog stays. With `noMenu` the menu box is dimmed
// and the flag cleared. True when confirmed: `name` (cut to 31) and
// `inMenu` are then the dialog's.
bool AskNameDialog(TWindow* parent, std::string& name, bool& inMenu, void* context, NamensPruefung valid,
                   bool noMenu);

// The program's menus in a document window's own bar: the desktop has no
// one global menu bar, so every document window shows the menus above its
// toolbar. Between the windows and the menus of the platform layer.
#pragma once

namespace ui {

struct Window;
using WindowRef = Window*;

// Whether new document windows get the bar: the program turns it on at
// its start; off, windows are as wide and tall as their content and
// toolbar alone (the framework's own tests measure them so).
void ShowMenusInDocumentWindows(bool shown);
// Gives a new document window a bar of the program's menus, when turned
// on and once the menu bar holds any.
void AttachMenuBarToWindow(WindowRef window);
// The menu bar (a QWidget*) above the top bar, shown; nil takes it away.
// The content bounds stay where they are.
void SetWindowMenuBar(WindowRef window, void* widget);
void* GetWindowMenuBar(WindowRef window);

} // namespace ui

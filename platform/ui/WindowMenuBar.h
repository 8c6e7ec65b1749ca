// The program's menus in a document window's own bar: the desktop has no
// one global menu bar, so every document window shows the menus above its
// toolbar. Between the windows and the menus of the platform layer.
#pragma once

namespace ui {

struct Window;
using WindowRef = Window*;

// Gives a new document window a bar of the program's menus, once the menu
// bar holds any.
void AttachMenuBarToWindow(WindowRef window);
// The menu bar (a QWidget*) above the top bar, shown; nil takes it away.
// The content bounds stay where they are.
void SetWindowMenuBar(WindowRef window, void* widget);
void* GetWindowMenuBar(WindowRef window);

} // namespace ui

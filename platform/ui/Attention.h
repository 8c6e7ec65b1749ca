// Asking for the user's attention.
#pragma once

namespace ui {

// Marks the program's active (or first) window as asking for attention until
// the user activates it; nothing without a window. Answers whether a window
// was marked.
bool RequestAttention();

} // namespace ui

// The system clipboard (QClipboard) by MIME type. Putting adds a type to
// what the clipboard holds unless it is cleared first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ui {

// 0, or -50 when there is no application object.
int32_t ClearClipboard();
int32_t PutClipboardBytes(const std::string& mimeType, std::span<const uint8_t> data);
bool ClipboardHasType(const std::string& mimeType);
std::optional<std::vector<uint8_t>> GetClipboardBytes(const std::string& mimeType);
// Counts every change of the clipboard's contents, by us or by another
// program, since the first call; 0 when there is no application object.
int32_t ClipboardChangeCount();

} // namespace ui

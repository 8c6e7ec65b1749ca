// Desktop entry files in the freedesktop.org format, as far as the
// autostart folders need them: the program an entry starts (the first
// argument of its "Exec" key, with the key's quoting and escapes undone)
// and one boolean key of ours. Only the group "[Desktop Entry]" counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace files {

struct DesktopEntry {
    std::optional<std::string> program; // none without "Exec" or a readable first argument
    std::optional<bool> flag;           // the boolean key: "true" or "false", else none
};

// Any text is taken; none when it has no "[Desktop Entry]" group.
std::optional<DesktopEntry> ReadDesktopEntry(std::string_view text, std::string_view flagKey);
// An application entry named `name` that starts `program`, with the boolean
// key. The program's path is quoted, and its quotes, backslashes, dollar
// signs and backquotes escaped, so that a path with blanks or shell
// characters starts that one program and reads back unchanged.
std::string WriteDesktopEntry(const std::string& name, const std::string& program, std::string_view flagKey,
                              bool flag);

} // namespace files

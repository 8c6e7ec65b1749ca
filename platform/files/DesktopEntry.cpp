/*
 * Reads the program and one true/false flag from the text of a desktop entry, and writes a small
 * entry holding both. An Exec value carries two layers: command-line quoting with doubled percent
 * signs, and around that the string escapes of entry values. Reading takes off the outer layer
 * first, and writing puts it on last. The two directions must change together.
 */
#include "files/DesktopEntry.h"

namespace files {

namespace {

constexpr const char* kGroupHeader = "[Desktop Entry]";
// Characters that make the desktop's command line quote an argument.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

// The string escapes of a desktop entry value: \s \n \t \r \\.
std::string UnescapeValue(std::string_view value)
{
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case '\\': text += '\\'; break;
        // An unknown escape keeps its backslash, so the quoting rules of Exec still see it
        // afterwards.
        default:
            text += '\\';
            text += value[i];
        }
    }
    return text;
}

std::string EscapeValue(std::string_view text)
{
    std::string value;
    for (const char c : text) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    // The reader strips blanks after the equals sign, so a leading space survives only as \s. A
    // leading tab has already become \t.
    if (!value.empty() && value.front() == ' ')
        value.replace(0, 1, "\\s");
    return value;
}

// The program of a command line (its first argument), after the value's
// own escapes are undone; "%%" stands for "%".
std::optional<std::string> ProgramOfExec(std::string_view exec)
{
    std::string program;
    size_t i = 0;
    if (!exec.empty() && exec[0] == '"') {
        for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
            // Inside quotes a backslash escapes only these four characters: \$ gives $, while \a
            // stays as two characters.
            if (exec[i] == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                ++i;
            program += exec[i];
        }
        if (i == exec.size())
            return std::nullopt; // no closing quote
    } else {
        // Without quotes the program ends at the first blank, and the arguments after it are
        // dropped.
        for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i)
            program += exec[i];
    }
    std::string unpercented;
    // "50%%" becomes "50%". A single percent sign stays as it is.
    for (size_t k = 0; k < program.size(); ++k) {
        unpercented += program[k];
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%')
            ++k;
    }
    // An empty pair of quotes or a leading blank ends up here, as no program is named.
    if (unpercented.empty())
        return std::nullopt;
    return unpercented;
}

std::string ExecOfProgram(const std::string& path)
{
    std::string exec;
    // A path with no reserved character is written bare.
    if (path.find_first_of(kReservedInExec) == std::string::npos) {
        exec = path;
    } else {
        exec = "\"";
        for (const char c : path) {
            // The path /opt/a $b becomes "/opt/a \$b" in quotes. The value escapes later double
            // that backslash.
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                exec += '\\';
            exec += c;
        }
        exec += '"';
    }
    std::string percented;
    // Done for bare and quoted paths alike, since percent signs introduce field codes in an Exec
    // line: /opt/50% becomes /opt/50%%.
    for (const char c : exec) {
        percented += c;
        if (c == '%')
            percented += '%';
    }
    return percented;
}

} // namespace

std::optional<DesktopEntry> ReadDesktopEntry(std::string_view text, std::string_view flagKey)
{
    DesktopEntry entry;
    bool inGroup = false;
    bool seenGroup = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a line break end is npos, and substr then takes the whole rest, so an
        // unterminated last line is read too.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Any other header turns reading off, so the Exec of a desktop action's group is not
            // mistaken for the program's. The header may recur, and reading then resumes.
            inGroup = line == kGroupHeader;
            seenGroup = seenGroup || inGroup;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        if (key == "Exec") {
            // The last Exec line wins, and one that names no program clears an earlier one.
            entry.program = ProgramOfExec(UnescapeValue(value));
        } else if (key == flagKey) {
            if (value == "true")
                entry.flag = true;
            else if (value == "false")
                entry.flag = false;
            else
                entry.flag.reset();
        }
    }
    // Null means the group is missing altogether; an entry with neither key is still returned,
    // with its fields unset.
    if (!seenGroup)
        return std::nullopt;
    return entry;
}

std::string WriteDesktopEntry(const std::string& name, const std::string& program, std::string_view flagKey,
                              bool flag)
{
    // The flag key is written as given, so it must be a plain key without line breaks or an equals
    // sign. An empty name falls back to the program's path.
    return std::string(kGroupHeader) + "\nType=Application\nName=" + EscapeValue(name.empty() ? program : name) +
           "\nExec=" + EscapeValue(ExecOfProgram(program)) + "\n" + std::string(flagKey) + "=" +
           (flag ? "true" : "false") + "\n";
}

} // namespace files

// The open and save dialogs and the file manager: the desktop's, or the
// answers a test installs. The results are paths; -128 when the user cancelled.
// Paths and name patterns are UTF-8, as the file system has them; the texts
// a dialog shows (prompt, title, default name, format names) are Mac Roman,
// as the resources and window titles hold them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

inline constexpr int32_t kUserCanceledErr = -128;

struct PutFileRequest {
    std::string prompt;
    std::string defaultName;
    std::string folder; // empty: the dialog's own choice
    // Name patterns of the kind being saved, "*.zvb" for instance; empty: any.
    // Unused when the dialog has a format menu.
    std::vector<std::string> filters;
    // The entries of the dialog's format menu; none: no menu. The entry
    // shown first is `initialFormat` (from 0).
    std::vector<std::string> formats;
    int32_t initialFormat = 0;
    // Called when the user picks a format (its index from 0), with the file
    // name being edited (Mac Roman), which it may change; the dialog shows
    // the new name. A name with characters Mac Roman lacks comes as an empty
    // text and stays as it is in the dialog.
    std::function<void(int32_t format, std::string& fileName)> formatChosen;
};
struct PutFileAnswer {
    std::string path;
    bool replacing = false; // a file of that name is there and the user agreed to replace it
    int32_t format = -1;    // the format chosen last (from 0); -1 without a format menu
};
struct GetFileRequest {
    std::string prompt;
    std::string title; // the dialog's window title; empty: its default
    // Name patterns per file kind, "*.zvb" for instance; empty: all files.
    std::vector<std::string> filters;
    bool multiple = false;
    // Files (never folders) for which this answers false are not shown;
    // none: all files that match the patterns.
    std::function<bool(const std::string& path)> accept;
};

// The folder the save and open dialogs show first when their request names
// none: the program's documents folder, which the program's start sets.
void SetFileDialogStartFolder(std::string folder);
const std::string& FileDialogStartFolder();

// `name` made into a file name that every Linux file system and desktop
// takes: no folder separator, no colon or other character that file
// managers and other systems refuse ("Zentavo-DB: Haushalt" becomes
// "Zentavo-DB - Haushalt"); an empty name stays empty.
std::string FileNameFromTitle(std::string_view name);

// Runs the save dialog: 0 with the chosen path, or -128.
int32_t PutFile(const PutFileRequest& request, PutFileAnswer& answer);
// Runs the open dialog: 0 with at least one path, or -128.
int32_t GetFile(const GetFileRequest& request, std::vector<std::string>& paths);

// Opens the folder in the desktop's file manager (through the desktop's URL
// handler, never a shell): 0, or -36 when nothing could show it.
int32_t RevealInFileManager(const std::string& folder);
// Opens the file or folder with the program the desktop gives it, the same
// way: 0, or -36 when nothing could open it.
int32_t OpenWithDesktop(const std::string& path);

// No program of the desktop opens URLs, or none took the URL handed to it.
inline constexpr int32_t kNoURLLauncher = -666;

// 0 when the desktop has a program that opens URLs, -666 when none is found.
int32_t FindURLLauncher();
// Hands the URL to the desktop's browser or mail program (through the
// desktop's URL handler, as one argument, never a shell): 0, or -666 when no
// program took it.
int32_t LaunchURL(const std::string& url);

// Test seams: while set, they answer instead of the dialogs.
using PutFileHook = std::function<int32_t(const PutFileRequest&, PutFileAnswer&)>;
using GetFileHook = std::function<int32_t(const GetFileRequest&, std::vector<std::string>&)>;
void SetPutFileHook(PutFileHook hook);
void SetGetFileHook(GetFileHook hook);
using RevealHook = std::function<int32_t(const std::string& folder)>;
void SetRevealHook(RevealHook hook);
using OpenHook = std::function<int32_t(const std::string& path)>;
void SetOpenHook(OpenHook hook);
// Answers for the URL launcher: FindURLLauncher asks it with an empty URL.
using URLLauncherHook = std::function<int32_t(const std::string& url)>;
void SetURLLauncherHook(URLLauncherHook hook);

} // namespace ui

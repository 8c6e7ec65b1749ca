// The recent databases at the top of menu 18: the reminder items of the
// databases opened before, each by its name, above the menu's fixed items;
// choosing one opens it through an open-documents event to ourselves, the
// menu's last item empties the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UObject.h"

class TCommand;

// One reminder item as the menu reads it: its name (none: unnamed) and the
// database file it stands for (empty: no alias).
struct ZVMemoMenuItem {
    std::optional<std::string> name;
    std::string aliasPath;
};

// The reminder items, kept by the reminder unit; the menu only reads them
// and empties them.
class ZVMemoItemSource {
public:
    virtual ~ZVMemoItemSource() = default;
    virtual std::vector<ZVMemoMenuItem> ZVMemoCopyItems() = 0;
    virtual void ZVMemoClearItems() = 0;
};

// Installs the reminder items (nil: none); answers the previous source.
ZVMemoItemSource* SetZVMemoItemSource(ZVMemoItemSource* source);

// What choosing an item does with its file: an open-documents event to
// ourselves, or, with the option key held, the file shown in the file
// manager. The program's answers are the real ones; tests put theirs.
struct RecentDatabaseActions {
    int16_t (*openDatabase)(const std::string& path) = nullptr;
    int16_t (*revealDatabase)(const std::string& path) = nullptr;
    bool (*optionKeyDown)() = nullptr;
};
void SetRecentDatabaseActions(const RecentDatabaseActions& actions);

class TRecentDatabaseController : public TMAObject {
    MA_DECLARE_CLASS(TRecentDatabaseController)
public:
    virtual void InitRecentDatabaseController();
    virtual void Rebuild();
    // Always nil: the item's action is done here.
    virtual TCommand* ChooseItem(int16_t item);

    std::optional<std::vector<ZVMemoMenuItem>> fItems;
    void* fMenu = nullptr;
    int16_t fFixedItemCount = 0;
};

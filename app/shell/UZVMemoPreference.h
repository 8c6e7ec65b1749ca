// The reminder items: for each database that was closed, how many orders
// are due and the day that count refers to. They live in the reminder
// program's own preference domain under "Items", an array of dictionaries:
//
//   "Name"     text     the database file's name without extension
//   "NextDate" date     the day the count refers to, 0:00 GMT (absent: none)
//   "Count"    number   the number of due orders (32 bits)
//   "PathHash" number   PathHashOfText of the database file's path: the
//                       item's identity, at most one item per hash
//   "Alias"    data     the database file's alias (its path's bytes)
//   "Shown"    boolean  whether the reminder program showed the item
//
// The reminder program is a process of its own that reads and writes the
// same key, so every read loads the domain's file afresh and every write
// reaches the file at once; the last writer wins. A value of the wrong
// kind reads as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cf/Preferences.h"
#include "resources/MemoryManager.h"

namespace ui {
class Menu;
using MenuRef = Menu*;
} // namespace ui

using MemoItem = cf::PreferenceMap;
using MemoItems = cf::PreferenceArray;

// The reminder program's identifier: its preference domain and its job.
inline constexpr const char* kMemoIdentifier = "org.zentavo.ZentavoMemo";
inline constexpr const char* kMemoItemsKey = "Items";
inline constexpr const char* kMemoNameKey = "Name";
inline constexpr const char* kMemoNextDateKey = "NextDate";
inline constexpr const char* kMemoCountKey = "Count";
inline constexpr const char* kMemoPathHashKey = "PathHash";
inline constexpr const char* kMemoAliasKey = "Alias";
inline constexpr const char* kMemoShownKey = "Shown";

// The fixed 32-bit hash of a path that identifies a database's item: FNV-1a
// (offset basis 2166136261, prime 16777619) over the path's bytes, taken as
// a signed number. The reminder program computes the same, so the
// constants must never change.
int32_t PathHashOfText(std::string_view text);

// Class methods only; there are no instances.
class ZVMemoPreference {
public:
    ZVMemoPreference() = delete;

    // The stored items; none when "Items" is absent or no array. Copies are
    // values, so the caller's copy can always be changed: `mutableContainers`
    // is kept for the callers that ask for it.
    static std::optional<MemoItems> copyTransferItemsithContainerMutable(bool mutableContainers);
    static std::optional<MemoItems> copyTransferItems();
    static std::optional<MemoItems> copyMutableTransferItems();
    // Sets "Items" (none removes the key) and writes the domain.
    static void saveItems(const std::optional<MemoItems>& items);
    // Stores every item except those with the item's path hash (items
    // without a readable hash stay, elements that are no dictionaries go).
    // Nothing happens for an item without a path hash.
    static void deleteItem(const MemoItem& item);
    // As deleteItem, with the item appended at the end.
    static void updateItem(const MemoItem& item);

    static const MemoItem* itemFromItemArrayAtIndex(const MemoItems& items, size_t index);
    static std::optional<std::string> nameFromItem(const MemoItem& item);
    static std::optional<cf::PreferenceDate> nextDateFromItem(const MemoItem& item);
    static std::optional<std::string> nextDateStringFromItem(const MemoItem& item);
    static std::optional<int32_t> transferCountFromItem(const MemoItem& item);
    // The count when the item has a next date not later than `date` and
    // either `showAgain` is set or the item was not shown yet.
    static std::optional<int32_t> transferCountFromItemAndForDateAndWithShown(const MemoItem& item,
                                                                             cf::PreferenceDate date,
                                                                             bool showAgain);
    static std::optional<int32_t> pathHashFromItem(const MemoItem& item);
    static std::optional<std::vector<uint8_t>> aliasDataFromItem(const MemoItem& item);
    // "Shown" as a boolean; a number counts as well (not 0: shown).
    static bool wasShownFromItem(const MemoItem& item);
    static void setWasShownForItem(bool shown, MemoItem& item);
    // The day as "dd.MM.yyyy" (the medium date style of the program's
    // locale), no time.
    static std::optional<std::string> dateToString(const std::optional<cf::PreferenceDate>& date);
    // Opens the database the item's alias leads to with the program at
    // `applicationPath`, in a process of its own; false when the item has
    // no alias, the alias leads nowhere or the program cannot be started.
    static bool openAliasFromItemWithApplication(const MemoItem& item, const std::string& applicationPath);
    // Seconds from now until the next midnight of the system's time zone.
    static double timeTilMidNight();
    // The same from the moment `now` (seconds since 1970).
    static double timeTilMidNightFrom(double now);
};

// The program's entry points.
std::optional<MemoItems> ZVMemoCopyItems();
std::optional<std::string> ZVMemoItemName(const MemoItems& items, size_t index);
// A new handle with the item's alias bytes (the caller disposes of it);
// nil without an alias or memory.
mm::Handle ZVMemoItemAliasHandle(const MemoItems& items, size_t index);
void ZVMemoClearItems();
void ZVMemoUpdateItem(const std::optional<std::string>& name, const std::optional<cf::PreferenceDate>& nextDate,
                      std::optional<int32_t> count, std::optional<int32_t> pathHash,
                      const std::optional<std::vector<uint8_t>>& alias, std::optional<bool> shown);

// The result of the walk over the waiting orders: when orders are due
// (dated today or earlier, or undated) their number and the latest of their
// days (today when an undated one is among them); otherwise the number of
// orders on the earliest later day and that day; 0 and no day without any.
struct MemoDueOrders {
    int32_t count = 0;
    int32_t nextDate = 0; // DMYLong, 0: none
};
// One step of the walk over the orders in the order of their days; false
// when the walk stops at this order (it is then not counted).
bool AddMemoDueOrder(MemoDueOrders& due, int32_t today, int32_t date, bool locked);

// The menu of recent databases: the items' names stand at its top, above
// `fixedCount` items of its own. Removes the names there, then inserts one
// per stored item, in the items' order; an item without a name, or one
// whose name has no Mac Roman form of at most 255 bytes, shows as "-".
void RebuildMemoMenuItems(ui::MenuRef menu, int16_t fixedCount);

// Called after a database's item was written, so that the menu of recent
// databases follows; nil: nothing is called.
using MemoItemsChanged = void (*)();
void SetMemoItemsChanged(MemoItemsChanged changed);

// Test seam: the program whose starting opens an item's database (argv:
// program, file); nil restores starting a detached process.
using MemoOpenProc = bool (*)(const std::string& program, const std::string& file);
void SetMemoOpenProc(MemoOpenProc proc);

/*
 * Maintains a list of reminder items in the preferences shared with a separate reminder program,
 * one item per database, found by a hash of the database's path. WriteMemoItem walks the
 * database's orders by date, counts those that are due or next, and stores the result through
 * ZVMemoUpdateItem, which replaces the earlier item with the same hash. The accessors of
 * ZVMemoPreference read single values and treat a missing or wrongly typed one as absent. The free
 * functions wrap them for callers that work with an index, among them the menu of recent
 * databases. Two replaceable function pointers handle change notices and opening files.
 */
#include "UZVMemoPreference.h"

#include <array>
#include <ctime>
#include <exception>
#include <memory>

#include "UDockTile.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UNumbers.h"
#include "UZentavoDatabase.h"
#include "cf/Calendar.h"
#include "cf/DateFormatter.h"
#include "cf/TextEncoding.h"
#include "files/FileItems.h"
#include "files/FileSpecs.h"
#include "ui/Menus.h"
#include "ui/OpenWith.h"

namespace {

// Optional; WriteMemoItem tests it for null before the call.
MemoItemsChanged gItemsChanged = nullptr;

// Turns the result code into a success flag: 0 means that the file was opened.
bool OpenWithDetachedProcess(const std::string& program, const std::string& file)
{
    return ui::OpenFileWithProgram(program, file) == 0;
}

// Holds a function at all times, since SetMemoOpenProc puts this default back when given null.
// openAliasFromItemWithApplication relies on that and calls it untested.
MemoOpenProc gOpenProc = &OpenWithDetachedProcess;

// Seconds between 1970 and 2001, the start of absolute times.
constexpr int64_t kAbsoluteTimeEpoch = 978307200;

// Gives null both for a missing key and for a value of another type, so callers need one test. The
// pointer leads into the item and holds only as long as that entry is neither changed nor removed.
template <class T>
const T* ValueOf(const MemoItem& item, std::string_view key)
{
    const auto found = item.find(key);
    return found != item.end() ? std::get_if<T>(&found->second) : nullptr;
}

// A 32-bit number: the width written is 32 bits, but the reminder program
// may store a number of another width; one that does not fit is absent.
std::optional<int32_t> Int32Of(const MemoItem& item, std::string_view key)
{
    const auto found = item.find(key);
    if (found == item.end())
        return std::nullopt;
    const std::optional<int64_t> number = cf::IntegerOfValue(found->second);
    // The range is tested before the cast. A stored 4294967296 would otherwise be cut to 0 and
    // pass for a real count or hash.
    if (!number || *number < INT32_MIN || *number > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(*number);
}

// Every read loads the file afresh: the reminder program writes it too.
cf::Preferences MemoDomain()
{
    return cf::Preferences(kMemoIdentifier);
}

// The stored items except those with `pathHash` (elements that are no
// dictionaries dropped); then `added` at the end when given.
void StoreItemsWithout(int32_t pathHash, const MemoItem* added)
{
    // The list is built anew and written back whole. Updating hash 1 in a list with hashes 1, 2, 3
    // stores 2, 3, 1, so the item updated last stands at the end. Should several items share the
    // hash, they all go.
    MemoItems kept;
    if (const std::optional<MemoItems> stored = ZVMemoPreference::copyMutableTransferItems()) {
        for (const cf::PreferenceValue& element : *stored) {
            const auto* item = std::get_if<MemoItem>(&element);
            if (item == nullptr)
                continue;
            // An item without a readable hash cannot be matched, so it is kept.
            const std::optional<int32_t> hash = ZVMemoPreference::pathHashFromItem(*item);
            if (hash && *hash == pathHash)
                continue;
            kept.push_back(*item);
        }
    }
    if (added != nullptr)
        kept.push_back(*added);
    ZVMemoPreference::saveItems(kept);
}

// Carried through the walk as its untyped context. today has the same packed form as the entries'
// dates, so the two can be compared as plain numbers.
struct WalkState {
    MemoDueOrders due;
    int32_t today;
};

// The walk ends at the first entry for which this returns true, while AddMemoDueOrder returns true
// to go on; hence the negation.
bool StopsWalk(TKontoeintrag* entry, void* context)
{
    auto& walk = *static_cast<WalkState*>(context);
    return !AddMemoDueOrder(walk.due, walk.today, static_cast<int32_t>(entry->GetBuchungsdatum()), entry->IsGesperrt());
}

} // namespace

// The 32-bit FNV-1a hash of the bytes. It identifies a database's item in the stored list, so a
// change to the calculation would leave items already stored unmatched. The result is signed and
// may be negative: an empty text gives -2128831035.
int32_t PathHashOfText(std::string_view text)
{
    uint32_t hash = 2166136261u;
    for (const char byte : text) {
        // The cast keeps a byte above 127 from being extended with its sign, which would alter the
        // upper 24 bits as well. The order, first xor and then multiply, is part of the hash.
        hash ^= static_cast<uint8_t>(byte);
        hash *= 16777619u;
    }
    return static_cast<int32_t>(hash);
}

// ---------------------------------------------------------------- reading and writing

std::optional<MemoItems> ZVMemoPreference::copyTransferItemsithContainerMutable(bool)
{
    // The flag has no effect: both kinds of copy are lists of the caller's own and can be changed
    // freely. A missing key and a value that is no array both give nothing, whereas an empty array
    // gives an empty list.
    cf::Preferences domain = MemoDomain();
    std::optional<cf::PreferenceValue> value = domain.Get(kMemoItemsKey);
    if (!value)
        return std::nullopt;
    auto* items = std::get_if<MemoItems>(&*value);
    if (items == nullptr)
        return std::nullopt;
    return std::move(*items);
}

std::optional<MemoItems> ZVMemoPreference::copyTransferItems()
{
    return copyTransferItemsithContainerMutable(false);
}

std::optional<MemoItems> ZVMemoPreference::copyMutableTransferItems()
{
    return copyTransferItemsithContainerMutable(true);
}

// No list and an empty list differ: the first removes the key, the second stores an empty array.
// Synchronize then writes the change out, so that the reminder program can see it.
void ZVMemoPreference::saveItems(const std::optional<MemoItems>& items)
{
    cf::Preferences domain = MemoDomain();
    if (items)
        domain.Set(kMemoItemsKey, *items);
    else
        domain.Remove(kMemoItemsKey);
    domain.Synchronize();
}

// Only the hash of the given item counts; its other values need not match the stored ones. Without
// a hash nothing is changed.
void ZVMemoPreference::deleteItem(const MemoItem& item)
{
    if (const std::optional<int32_t> hash = pathHashFromItem(item))
        StoreItemsWithout(*hash, nullptr);
}

// Replaces the stored item as a whole or adds it when there is none with its hash. An item without
// a hash is not stored.
void ZVMemoPreference::updateItem(const MemoItem& item)
{
    if (const std::optional<int32_t> hash = pathHashFromItem(item))
        StoreItemsWithout(*hash, &item);
}

// ---------------------------------------------------------------- the item's values

const MemoItem* ZVMemoPreference::itemFromItemArrayAtIndex(const MemoItems& items, size_t index)
{
    // An index past the end and an element that is no dictionary both give null. The pointer leads
    // into the given list, so it must not be used after that list is gone or changed.
    return index < items.size() ? std::get_if<MemoItem>(&items[index]) : nullptr;
}

std::optional<std::string> ZVMemoPreference::nameFromItem(const MemoItem& item)
{
    const auto* name = ValueOf<std::string>(item, kMemoNameKey);
    return name != nullptr ? std::optional<std::string>(*name) : std::nullopt;
}

// The stored day is taken as it is: the program writes whole days at 0:00
// GMT, and the reminder program is the only other writer.
std::optional<cf::PreferenceDate> ZVMemoPreference::nextDateFromItem(const MemoItem& item)
{
    const auto* date = ValueOf<cf::PreferenceDate>(item, kMemoNextDateKey);
    return date != nullptr ? std::optional<cf::PreferenceDate>(*date) : std::nullopt;
}

// An item without a date passes through as an empty optional and gives no text.
std::optional<std::string> ZVMemoPreference::nextDateStringFromItem(const MemoItem& item)
{
    return dateToString(nextDateFromItem(item));
}

std::optional<int32_t> ZVMemoPreference::transferCountFromItem(const MemoItem& item)
{
    return Int32Of(item, kMemoCountKey);
}

// The count is given only when the item is due at the date. With a next date of 10 May, asking for
// 9 May gives nothing and asking for 10 or 12 May gives the count. An item already shown counts
// only with showAgain.
std::optional<int32_t> ZVMemoPreference::transferCountFromItemAndForDateAndWithShown(const MemoItem& item,
                                                                                    cf::PreferenceDate date,
                                                                                    bool showAgain)
{
    const std::optional<cf::PreferenceDate> next = nextDateFromItem(item);
    if (!next || *next > date)
        return std::nullopt;
    if (!showAgain && wasShownFromItem(item))
        return std::nullopt;
    return transferCountFromItem(item);
}

std::optional<int32_t> ZVMemoPreference::pathHashFromItem(const MemoItem& item)
{
    return Int32Of(item, kMemoPathHashKey);
}

std::optional<std::vector<uint8_t>> ZVMemoPreference::aliasDataFromItem(const MemoItem& item)
{
    const auto* alias = ValueOf<std::vector<uint8_t>>(item, kMemoAliasKey);
    return alias != nullptr ? std::optional<std::vector<uint8_t>>(*alias) : std::nullopt;
}

// A flag stored as a number is accepted too, with 0 as false and anything else as true. A missing
// value or one of another kind means not shown.
bool ZVMemoPreference::wasShownFromItem(const MemoItem& item)
{
    const auto found = item.find(kMemoShownKey);
    if (found == item.end())
        return false;
    if (const auto* flag = std::get_if<bool>(&found->second))
        return *flag;
    const std::optional<int64_t> number = cf::IntegerOfValue(found->second);
    return number && *number != 0;
}

// Changes just the item passed in. To last, it has to be stored afterwards with updateItem or
// saveItems.
void ZVMemoPreference::setWasShownForItem(bool shown, MemoItem& item)
{
    item[kMemoShownKey] = shown;
}

std::optional<std::string> ZVMemoPreference::dateToString(const std::optional<cf::PreferenceDate>& date)
{
    if (!date)
        return std::nullopt;
    // Made once at the first call with a date and then shared by later calls.
    static const std::unique_ptr<cf::DateFormatter> formatter = cf::DateFormatter::Create(u"dd.MM.yyyy");
    if (!formatter)
        return std::nullopt;
    // The stored date counts seconds from 1970 and the formatter from 2001, so the difference is
    // taken off: 978393600 becomes 86400, one day after the start of 2001.
    const std::u16string text =
        formatter->Format(static_cast<double>(date->time_since_epoch().count() - kAbsoluteTimeEpoch));
    // The pattern makes digits and dots only.
    return std::string(text.begin(), text.end());
}

// Returns false when the item has no alias data, when it is empty, when it cannot be resolved, or
// when the program cannot be started.
bool ZVMemoPreference::openAliasFromItemWithApplication(const MemoItem& item, const std::string& applicationPath)
{
    const std::optional<std::vector<uint8_t>> alias = aliasDataFromItem(item);
    if (!alias || alias->empty())
        return false;
    std::string resolved;
    bool wasAlias = false;
    // The data is handed over as text because WriteMemoItem stores the bytes of the database's
    // path there. The result 0 means that a target was found.
    if (files::ResolveAlias(std::string(alias->begin(), alias->end()), resolved, wasAlias) != 0)
        return false;
    return gOpenProc(applicationPath, resolved);
}

double ZVMemoPreference::timeTilMidNight()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The nanoseconds are added as a fraction, so the wait is not rounded to whole seconds.
    return timeTilMidNightFrom(static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9);
}

// Hour 24 of today in the system's time zone is the next midnight; mktime
// finds it across a change of daylight saving time as well.
double ZVMemoPreference::timeTilMidNightFrom(double now)
{
    // The calendar calculation works on whole seconds, but the difference at the end uses the full
    // time. At 22:30:00.5 on a day without a clock change the result is 5399.5.
    const auto seconds = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    local.tm_hour = 24;
    local.tm_min = 0;
    local.tm_sec = 0;
    // A negative value makes mktime find out whether daylight saving time applies at midnight. The
    // value left by localtime_r describes the present moment and could be an hour off on the day
    // of a change.
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    return static_cast<double>(midnight) - now;
}

// ---------------------------------------------------------------- entry points

std::optional<MemoItems> ZVMemoCopyItems()
{
    return ZVMemoPreference::copyTransferItems();
}

std::optional<std::string> ZVMemoItemName(const MemoItems& items, size_t index)
{
    const MemoItem* item = ZVMemoPreference::itemFromItemArrayAtIndex(items, index);
    return item != nullptr ? ZVMemoPreference::nameFromItem(*item) : std::nullopt;
}

// Returns null when there is no item at the index and also when the item has no alias. Empty alias
// data is not treated as missing and asks for a handle of length 0.
mm::Handle ZVMemoItemAliasHandle(const MemoItems& items, size_t index)
{
    const MemoItem* item = ZVMemoPreference::itemFromItemArrayAtIndex(items, index);
    if (item == nullptr)
        return nullptr;
    const std::optional<std::vector<uint8_t>> alias = ZVMemoPreference::aliasDataFromItem(*item);
    if (!alias)
        return nullptr;
    return mm::NewHandleFromBytes(alias->data(), static_cast<int32_t>(alias->size()));
}

// Removes the key altogether, so a following ZVMemoCopyItems gives nothing and not an empty list.
void ZVMemoClearItems()
{
    ZVMemoPreference::saveItems(std::nullopt);
}

// A value not given is left out of the new item and is not taken over from the stored one, because
// the old item is replaced whole. Callers must therefore pass all they want to keep, and without
// pathHash nothing is stored.
void ZVMemoUpdateItem(const std::optional<std::string>& name, const std::optional<cf::PreferenceDate>& nextDate,
                      std::optional<int32_t> count, std::optional<int32_t> pathHash,
                      const std::optional<std::vector<uint8_t>>& alias, std::optional<bool> shown)
{
    MemoItem item;
    if (name)
        item[kMemoNameKey] = *name;
    if (nextDate)
        item[kMemoNextDateKey] = *nextDate;
    if (count)
        item[kMemoCountKey] = *count;
    if (pathHash)
        item[kMemoPathHashKey] = *pathHash;
    if (alias)
        item[kMemoAliasKey] = *alias;
    if (shown)
        item[kMemoShownKey] = *shown;
    ZVMemoPreference::updateItem(item);
}

// ---------------------------------------------------------------- the due orders

bool AddMemoDueOrder(MemoDueOrders& due, int32_t today, int32_t date, bool locked)
{
    // Expects the entries in ascending order of date and returns false once later ones cannot
    // count any more. Locked entries are passed over without ending the walk.
    if (locked)
        return true;
    // An entry without a date counts as due today. As nextDate is then today, no earlier due date
    // replaces it and a future date ends the walk.
    if (date == 0) {
        due.nextDate = today;
        ++due.count;
    } else if (date <= today) {
        // Everything up to today is counted together, and nextDate becomes the latest of these
        // dates. With today 10 May, entries of 8, 10 and 12 May give a count of 2 and 10 May; the
        // third ends the walk.
        ++due.count;
        if (date > due.nextDate)
            due.nextDate = date;
    } else if (due.nextDate == 0 || due.nextDate == date) {
        // A future date counts only if nothing was due before, and then all entries of that same
        // day count. With today 10 May, entries of 12, 12 and 15 May give a count of 2 and 12 May.
        ++due.count;
        due.nextDate = date;
    } else {
        return false;
    }
    return true;
}

// Failures do not leave this method. One that occurs before the item is stored leaves the earlier
// item in place.
void TZentavoDatabase::WriteMemoItem()
{
    // Declared outside the try block so that the handler can free it.
    TSubRangeKontoeintragKartei* list = nullptr;
    try {
        list = new TSubRangeKontoeintragKartei();
        list->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyBuchungsdatum, 4);
        std::array<uint8_t, kKontoeintragRecordLength> low{};
        std::array<uint8_t, kKontoeintragRecordLength> high{};
        // The range starts at 0 to take in the entries without a date. These come first in the
        // walk, as AddMemoDueOrder needs them to.
        MakeBuchungsdatumKey(low.data(), 0);
        MakeBuchungsdatumKey(high.data(), INT32_MAX);
        list->SetBereich(low.data(), high.data());
        WalkState walk{{}, static_cast<int32_t>(Today())};
        // The entry at which the walk stopped is handed back and has to be released. Null means
        // that the walk reached the end of the range.
        if (TKontoeintrag* stopped = list->FirstEintragThat(&StopsWalk, &walk))
            ReleaseEntity(stopped);
        list->Free();
        // Cleared after the list is freed, so that a failure further down does not make the
        // handler free it a second time.
        list = nullptr;

        files::FSSpec spec{};
        GetDatabaseSpec(spec);
        // Shortened before it is used, so that the hash and the stored path bytes are made from
        // the same text.
        const std::string path = files::FSSpecPath(spec).substr(0, 2048);
        // Without a path there is no hash to identify the item by, so the handler is entered and
        // nothing is stored.
        if (path.empty())
            Failure(-108, 0);
        // Stays empty when no order counted. The item is stored even then, with a count of 0, and
        // so replaces an older one that still announced orders.
        std::optional<cf::PreferenceDate> nextDate;
        if (walk.due.nextDate != 0) {
            const int32_t day = walk.due.nextDate;
            // The packed day holds the year above bit 16, then the month and the day in one byte
            // each: 0x07E8050A is 2024, 5, 10. The calendar gives seconds from 2001, and adding
            // the epoch turns them into seconds from 1970.
            const double absolute = cf::AbsoluteTimeOfDate({day >> 16, (day >> 8) & 0xFF, day & 0xFF});
            nextDate = cf::PreferenceDate(std::chrono::seconds(static_cast<int64_t>(absolute) + kAbsoluteTimeEpoch));
        }
        // The shown flag is reset to false, so the rewritten item counts as not yet shown.
        ZVMemoUpdateItem(GetDatabaseBaseName(), nextDate, walk.due.count, PathHashOfText(path),
                         std::vector<uint8_t>(path.begin(), path.end()), false);
        // Both notices follow the storing, so that whoever reads the items in response finds the
        // new ones.
        PostDockTilePrefChanged();
        if (gItemsChanged != nullptr)
            gItemsChanged();
    } catch (...) {
        // The reminder is a convenience: the close goes on without it.
        if (list != nullptr)
            list->Free();
        (void)CaughtFailure(std::current_exception());
    }
}

// ---------------------------------------------------------------- menu of recent databases

void RebuildMemoMenuItems(ui::MenuRef menu, int16_t fixedCount)
{
    if (menu == nullptr)
        return;
    // The fixed items stand at the end of the menu, so deletion takes the first item each time.
    // With 5 items and fixedCount 2, item 1 is deleted three times.
    while (ui::CountMenuItems(menu) > fixedCount)
        ui::DeleteMenuItem(menu, 1);
    const std::optional<MemoItems> items = ZVMemoCopyItems();
    if (!items)
        return;
    // Menu positions are 16-bit numbers, which bounds the index as well as the list's size does.
    for (size_t index = 0; index < items->size() && index < INT16_MAX; ++index) {
        // An item without a usable name still gets a line. Leaving it out would shift the
        // following ones, and menu item n would no longer stand for the stored item n - 1.
        std::string text = "-";
        if (const std::optional<std::string> name = ZVMemoItemName(*items, index)) {
            const std::optional<std::string> roman =
                cf::ConvertText(*name, cf::Encoding::UTF8, cf::Encoding::MacRoman);
            // A name that cannot be converted or takes more than 255 bytes keeps the dash.
            if (roman && roman->size() <= 255)
                text = *roman;
        }
        // The text goes in after the item with this number, 0 being the top. The stored items thus
        // keep their order and stay ahead of the fixed ones.
        ui::InsertMenuItemText(menu, text, static_cast<int16_t>(index));
    }
}

// Replaces the earlier receiver, since one is held at a time; null turns the notice off.
void SetMemoItemsChanged(MemoItemsChanged changed)
{
    gItemsChanged = changed;
}

// Null brings back the default way of opening and does not switch opening off.
void SetMemoOpenProc(MemoOpenProc proc)
{
    gOpenProc = proc != nullptr ? proc : &OpenWithDetachedProcess;
}
